#ifndef ZELTO_TESTS_SEARCH_CORE_NAVLO_TEST_CORPUS_H
#define ZELTO_TESTS_SEARCH_CORE_NAVLO_TEST_CORPUS_H

// A configured context and the drug-like corpus with its reference
// properties, shared by the exact-engine and index-record tests.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/molecule.h"
#include "molecule/smiles/canonical_smiles_saver.h"
#include "search_core/zelto_context.h"

namespace navlo_test
{
   inline std::string dataPath(const char *file)
   {
      std::string here = __FILE__;
      return here.substr(0, here.rfind("/tests/")) + "/../shared/data/" + file;
   }

   // The index's usual configuration: sizes 25/15/10/8 with the extra bits.
   inline void configure(tavrel::ZeltoContext &ctx, tavrel::MoleculeFingerprintParameters params = {true, 25, 15, 10, 8})
   {
      ctx.treat_x_as_pseudoatom.set(false);
      ctx.ignore_closing_bond_direction_mismatch.set(false);
      ctx.fingerprint_params = params;
   }

   struct Entry
   {
      std::string smiles, id, formula;
      int total_h = 0, components = 0;
      double mass = 0;
   };

   inline std::vector<Entry> corpus()
   {
      std::ifstream in(dataPath("drug_like.props.tsv"));
      std::vector<Entry> res;
      std::string line;
      std::getline(in, line);
      while (std::getline(in, line))
      {
         std::vector<std::string> f;
         std::stringstream ss(line);
         std::string cell;
         while (std::getline(ss, cell, '\t'))
            f.push_back(cell);
         if (f.size() < 10)
            continue;
         Entry e;
         e.id = f[0];
         e.smiles = f[1];
         e.total_h = std::stoi(f[3]);
         e.formula = f[5];
         e.mass = std::stod(f[6]);
         e.components = std::stoi(f[8]);
         res.push_back(e);
      }
      return res;
   }

   inline std::string canonical(tavrel::Molecule &mol)
   {
      tavrel::Array<char> buf;
      tavrel::ArrayOutput out(buf);
      tavrel::CanonicalSmilesSaver saver(out);
      saver.saveMolecule(mol);
      return std::string(buf.data(), buf.size());
   }

   inline void decode(tavrel::ZeltoContext &ctx, const tavrel::Array<char> &cmf, tavrel::Molecule &mol)
   {
      tavrel::BufferScanner scanner(cmf);
      tavrel::CmfLoader loader(ctx.cmf_dict, scanner);
      loader.loadMolecule(mol);
   }
} // namespace navlo_test

#endif
