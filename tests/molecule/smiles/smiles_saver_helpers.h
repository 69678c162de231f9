#ifndef TAVREL_TESTS_MOLECULE_SMILES_SMILES_SAVER_HELPERS_H
#define TAVREL_TESTS_MOLECULE_SMILES_SMILES_SAVER_HELPERS_H

// Writing structures as SMILES in tests, and reading the text back to
// compare it with what was written.

#include <string>
#include <vector>

#include "foundation/output.h"
#include "molecule/smiles/smiles_saver.h"
#include "molecule/molecule_compare.h"
#include "smiles_test_helpers.h"
#include "test_support.h"

namespace tavrel_test
{
   // Writer options of a table row.
   enum SaverFlags
   {
      SAV_IGNORE_H = 1,          // ignore_hydrogens
      SAV_CANONIZE = 2,          // canonize_chiralities
      SAV_NO_BLOCK = 4,          // write_extended_block off
      SAV_JOINED_RSITES = 8,     // separate_rsites off
      SAV_NO_RSITE_NUMBERS = 16, // write_rsite_numbers off
      SAV_SMARTS = 32,           // smarts_mode
      SAV_IGNORE_BAD_H = 64      // ignore_invalid_hcount
   };

   inline void applySaverFlags(tavrel::SmilesSaver &saver, int flags)
   {
      saver.ignore_hydrogens = (flags & SAV_IGNORE_H) != 0;
      saver.canonize_chiralities = (flags & SAV_CANONIZE) != 0;
      saver.write_extended_block = (flags & SAV_NO_BLOCK) == 0;
      saver.separate_rsites = (flags & SAV_JOINED_RSITES) == 0;
      saver.write_rsite_numbers = (flags & SAV_NO_RSITE_NUMBERS) == 0;
      saver.smarts_mode = (flags & SAV_SMARTS) != 0;
      saver.ignore_invalid_hcount = (flags & SAV_IGNORE_BAD_H) != 0;
   }

   inline std::string text(const tavrel::Array<char> &buf)
   {
      return std::string(buf.data(), buf.data() + buf.size());
   }

   // The SMILES of a molecule; written atoms and components when asked.
   inline std::string saveSmiles(tavrel::Molecule &mol, int flags = 0, std::vector<int> *written = nullptr,
                                 const int *ranks = nullptr, int *components = nullptr)
   {
      tavrel::Array<char> buf;
      tavrel::ArrayOutput out(buf);
      tavrel::SmilesSaver saver(out);
      applySaverFlags(saver, flags);
      saver.vertex_ranks = ranks;
      saver.saveMolecule(mol);
      if (written != nullptr)
         *written = toVector(saver.writtenAtoms());
      if (components != nullptr)
         *components = saver.writtenComponents();
      return text(buf);
   }

   inline std::string saveSmiles(tavrel::QueryMolecule &qmol, int flags = 0, std::vector<int> *written = nullptr,
                                 const int *ranks = nullptr)
   {
      tavrel::Array<char> buf;
      tavrel::ArrayOutput out(buf);
      tavrel::SmilesSaver saver(out);
      applySaverFlags(saver, flags);
      saver.vertex_ranks = ranks;
      saver.saveQueryMolecule(qmol);
      if (written != nullptr)
         *written = toVector(saver.writtenAtoms());
      return text(buf);
   }

   // The text, or the message of the writer's exception.
   template <typename M> std::string saveOrError(M &mol, int flags = 0)
   {
      try
      {
         return saveSmiles(mol, flags);
      }
      catch (const tavrel::Exception &e)
      {
         return e.message();
      }
   }

   // Writes the molecule, reads the text back and compares the two; "" when
   // they are the same molecule.
   inline std::string roundTrip(tavrel::Molecule &mol, int save_flags = 0, const int *ranks = nullptr,
                                int compare_flags = CMP_GROUPS_AS_SETS)
   {
      std::vector<int> written;
      std::string smiles = saveSmiles(mol, save_flags, &written, ranks);
      tavrel::Molecule back;
      try
      {
         loadSmiles(smiles, back);
      }
      catch (const tavrel::Exception &e)
      {
         return smiles + ": " + e.message();
      }
      tavrel::Array<int> arr;
      for (int a : written)
         arr.push(a);
      std::string diff = compareMolecules(mol, back, mappingFromWritten(arr, mol.vertexEnd()), compare_flags);
      return diff.empty() ? "" : smiles + ": " + diff;
   }
} // namespace tavrel_test

#endif
