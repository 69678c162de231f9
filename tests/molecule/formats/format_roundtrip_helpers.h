#ifndef TAVREL_TESTS_MOLECULE_FORMATS_FORMAT_ROUNDTRIP_HELPERS_H
#define TAVREL_TESTS_MOLECULE_FORMATS_FORMAT_ROUNDTRIP_HELPERS_H

// One molecule written by each of our writers and read back by our own
// reader of that format, for the round-trip and fault tests.

#include <cstdlib>
#include <string>

#include "foundation/array.h"
#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/formats/gzip_scanner.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/formats/molecule_cml_loader.h"
#include "molecule/formats/molecule_cml_saver.h"
#include "molecule/formats/molfile_loader.h"
#include "molecule/formats/molfile_saver.h"
#include "molecule/formats/qcm_loader.h"
#include "molecule/formats/qcm_saver.h"
#include "molecule/molecule.h"
#include "molecule/molecule_arom.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/canonical_smiles_saver.h"
#include "molecule/smiles/smiles_loader.h"
#include "molecule/smiles/smiles_saver.h"
#include "tests/molecule/formats/format_test_helpers.h"

namespace tavrel_test
{
   enum class Fmt
   {
      SMILES,
      CANSMILES,
      MOL2000,
      MOL3000,
      MOL3000_GZ,
      MOL2000_GZ,
      CML,
      CMF,
      QCM
   };

   inline const char *fmtName(Fmt f)
   {
      switch (f)
      {
      case Fmt::SMILES: return "SMILES";
      case Fmt::CANSMILES: return "canonical SMILES";
      case Fmt::MOL2000: return "Molfile V2000";
      case Fmt::MOL3000: return "Molfile V3000";
      case Fmt::MOL2000_GZ: return "Molfile V2000 gzip";
      case Fmt::MOL3000_GZ: return "Molfile V3000 gzip";
      case Fmt::CML: return "CML";
      case Fmt::CMF: return "CMF";
      case Fmt::QCM: return "QCM";
      }
      return "?";
   }

   inline std::string asString(const tavrel::Array<char> &buf)
   {
      return std::string(buf.data() == nullptr ? "" : buf.data(), buf.size());
   }

   inline void loadAny(const std::string &text, tavrel::Molecule &mol)
   {
      tavrel::BufferScanner scanner(text.data(), (int)text.size());
      tavrel::MoleculeAutoLoader loader(scanner);
      loader.loadMolecule(mol);
   }

   inline void loadAnyQuery(const std::string &text, tavrel::QueryMolecule &mol)
   {
      tavrel::BufferScanner scanner(text.data(), (int)text.size());
      tavrel::MoleculeAutoLoader loader(scanner);
      loader.loadQueryMolecule(mol);
   }

   inline std::string canonicalOf(tavrel::Molecule &mol)
   {
      tavrel::Molecule copy;
      copy.clone(mol, nullptr, nullptr, 0);
      tavrel::MoleculeAromatizer::aromatizeBonds(copy);
      tavrel::Array<char> buf;
      tavrel::ArrayOutput out(buf);
      tavrel::CanonicalSmilesSaver saver(out);
      saver.saveMolecule(copy);
      return asString(buf);
   }

   // The molecule's text (or bytes) in the format.
   inline std::string writeAs(tavrel::Molecule &mol, Fmt f)
   {
      tavrel::Array<char> buf;
      tavrel::ArrayOutput out(buf);
      switch (f)
      {
      case Fmt::SMILES: {
         tavrel::SmilesSaver saver(out);
         saver.saveMolecule(mol);
         break;
      }
      case Fmt::CANSMILES:
         return canonicalOf(mol);
      case Fmt::MOL2000:
      case Fmt::MOL2000_GZ:
      case Fmt::MOL3000:
      case Fmt::MOL3000_GZ: {
         tavrel::MolfileSaver saver(out);
         saver.mode = (f == Fmt::MOL2000 || f == Fmt::MOL2000_GZ) ? tavrel::MolfileSaver::MODE_2000
                                                                  : tavrel::MolfileSaver::MODE_3000;
         saver.saveMolecule(mol);
         if (f == Fmt::MOL2000_GZ || f == Fmt::MOL3000_GZ)
            return gzipOf(asString(buf));
         break;
      }
      case Fmt::CML: {
         tavrel::MoleculeCmlSaver saver(out);
         saver.saveMolecule(mol);
         break;
      }
      case Fmt::CMF: {
         tavrel::CmfSaver saver(out);
         // the record holds highlighting when asked to, as canonical SMILES does
         saver.save_highlighting = true;
         saver.saveMolecule(mol);
         if (mol.have_xyz)
            saver.saveXyz(out);
         break;
      }
      case Fmt::QCM: {
         tavrel::QcmSaver saver(out);
         saver.save_xyz = mol.have_xyz;
         saver.save_bond_dirs = true;
         saver.save_highlighting = true;
         saver.saveMolecule(mol);
         break;
      }
      }
      return asString(buf);
   }

   // Reads what writeAs wrote, with our own reader of that format.
   inline void readAs(const std::string &text, Fmt f, tavrel::Molecule &mol)
   {
      tavrel::BufferScanner scanner(text.data(), (int)text.size());
      switch (f)
      {
      case Fmt::SMILES:
      case Fmt::CANSMILES: {
         tavrel::SmilesLoader loader(scanner);
         loader.loadMolecule(mol);
         break;
      }
      case Fmt::MOL2000:
      case Fmt::MOL3000: {
         tavrel::MolfileLoader loader(scanner);
         loader.loadMolecule(mol);
         break;
      }
      case Fmt::MOL2000_GZ:
      case Fmt::MOL3000_GZ: {
         tavrel::GZipScanner gz(scanner);
         tavrel::MolfileLoader loader(gz);
         loader.loadMolecule(mol);
         break;
      }
      case Fmt::CML: {
         tavrel::MoleculeCmlLoader loader(scanner);
         loader.loadMolecule(mol);
         break;
      }
      case Fmt::CMF: {
         tavrel::CmfLoader loader(scanner);
         loader.loadMolecule(mol);
         if (!scanner.isEOF())
            loader.loadXyz(scanner);
         break;
      }
      case Fmt::QCM: {
         tavrel::QcmLoader loader(scanner);
         loader.loadMolecule(mol);
         break;
      }
      }
   }

   inline std::string writeQueryAs(tavrel::QueryMolecule &mol, Fmt f)
   {
      tavrel::Array<char> buf;
      tavrel::ArrayOutput out(buf);
      switch (f)
      {
      case Fmt::SMILES: {
         tavrel::SmilesSaver saver(out);
         saver.saveQueryMolecule(mol);
         break;
      }
      case Fmt::MOL2000:
      case Fmt::MOL3000: {
         tavrel::MolfileSaver saver(out);
         saver.mode = f == Fmt::MOL2000 ? tavrel::MolfileSaver::MODE_2000 : tavrel::MolfileSaver::MODE_3000;
         saver.saveQueryMolecule(mol);
         break;
      }
      default:
         throw tavrel::Exception("no query writer for %s", fmtName(f));
      }
      return asString(buf);
   }

   inline void readQueryAs(const std::string &text, Fmt f, tavrel::QueryMolecule &mol)
   {
      tavrel::BufferScanner scanner(text.data(), (int)text.size());
      if (f == Fmt::SMILES)
      {
         tavrel::SmilesLoader loader(scanner);
         loader.loadQueryMolecule(mol);
      }
      else
      {
         tavrel::MolfileLoader loader(scanner);
         loader.loadQueryMolecule(mol);
      }
   }
   // Whether the fuzz tests also compare the canonical SMILES of each
   // re-read (ZELTO_FUZZ_STRICT=1): some classes of difference are still
   // open, so the default run checks only that every text reads back.
   inline bool strictReread()
   {
      const char *v = getenv("ZELTO_FUZZ_STRICT");
      return v != nullptr && v[0] == '1';
   }

   // Every writer (canonical SMILES among them) on a molecule one of our
   // readers accepted, and what it wrote read back by our own reader of
   // that format: "" when each writer either refuses the molecule or writes
   // what reads back, else the writer and the error. With compare, the
   // canonical SMILES of each re-read too: the formats that hold the whole
   // structure must give it back unchanged (canonical SMILES itself being a
   // fixed point); the Molfile and CML writers lose stereo of a structure
   // without coordinates or its groups, so their re-read only has to give a
   // canonical form at all.
   inline std::string rereadFailure(tavrel::Molecule &mol, bool compare = strictReread())
   {
      std::string before;
      bool canonical = true;
      try
      {
         before = canonicalOf(mol);
      }
      catch (const tavrel::Exception &)
      {
         // a polymer, or a structure the aromaticity model refuses
         canonical = false;
      }
      const Fmt writers[] = {Fmt::SMILES, Fmt::CANSMILES, Fmt::MOL2000, Fmt::MOL3000, Fmt::CML, Fmt::CMF, Fmt::QCM};
      for (Fmt f : writers)
      {
         std::string text;
         try
         {
            text = writeAs(mol, f);
         }
         catch (const tavrel::Exception &)
         {
            continue;
         }
         tavrel::Molecule back;
         try
         {
            readAs(text, f, back);
         }
         catch (const tavrel::Exception &e)
         {
            return std::string(fmtName(f)) + ": " + e.message() + "\n" + text;
         }
         if (!canonical || !compare)
            continue;
         std::string after;
         try
         {
            after = canonicalOf(back);
         }
         catch (const tavrel::Exception &e)
         {
            return std::string(fmtName(f)) + " re-read, canonical SMILES: " + e.message() + "\n" + text;
         }
         bool whole = f == Fmt::CANSMILES || f == Fmt::CMF || f == Fmt::QCM;
         if (whole && after != before)
            return std::string(fmtName(f)) + " re-read: canonical " + before + " -> " + after + "\n" + text;
      }
      return "";
   }
} // namespace tavrel_test

#endif
