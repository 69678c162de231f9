/*
 * Builds molecules from text or SD files and puts them into reactions, and moves per-atom and
 * per-bond values between vectors and the library's arrays. The add functions parse into a local
 * molecule, add a copy of it under the wanted role and return the result of that call, which tests
 * use as the slot index for setting map numbers or marks.
 */
#ifndef TAVREL_TESTS_REACTION_REACTION_TEST_HELPERS_H
#define TAVREL_TESTS_REACTION_REACTION_TEST_HELPERS_H

// Molecules from SMILES, SMARTS and SD files for the reaction tests, and the
// per-slot arrays of a reaction as vectors.

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/scanner.h"
#include "molecule/formats/molfile_loader.h"
#include "molecule/formats/sdf_loader.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/smiles_loader.h"
#include "reaction/base_reaction.h"
#include "test_support.h"

namespace tavrel_test
{
   // Every record of an SD file, read by the Molfile reader.
   inline std::vector<std::unique_ptr<tavrel::Molecule>> sdfMolecules(const std::string &path)
   {
      // Binary mode keeps the line ends as they are in the file, so the reader sees the same bytes
      // on every platform.
      std::ifstream in(path, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      std::string text = ss.str();
      tavrel::BufferScanner scanner(text.data(), (int)text.size());
      tavrel::SdfLoader sdf(scanner);
      std::vector<std::unique_ptr<tavrel::Molecule>> res;
      while (!sdf.isEOF())
      {
         // readNext puts one record into sdf.data, and the inner scanner reads from there, so the
         // molecule has to be loaded before the next round replaces the record.
         sdf.readNext();
         tavrel::BufferScanner record(sdf.data);
         tavrel::MolfileLoader loader(record);
         std::unique_ptr<tavrel::Molecule> mol(new tavrel::Molecule());
         loader.loadMolecule(*mol);
         res.push_back(std::move(mol));
      }
      return res;
   }

   inline void loadSmiles(const std::string &text, tavrel::Molecule &mol)
   {
      tavrel::BufferScanner scanner(text.data(), (int)text.size());
      tavrel::SmilesLoader loader(scanner);
      loader.loadMolecule(mol);
   }

   inline void loadSmarts(const std::string &text, tavrel::QueryMolecule &mol)
   {
      // Queries go through loadSMARTS into a QueryMolecule, while loadSmiles fills a plain
      // Molecule by loadMolecule.
      tavrel::BufferScanner scanner(text.data(), (int)text.size());
      tavrel::SmilesLoader loader(scanner);
      loader.loadSMARTS(mol);
   }

   // Adds a copy of the molecule of the text with the role (1, 2 or 4).
   inline int addSmiles(tavrel::BaseReaction &rxn, int role, const std::string &text)
   {
      tavrel::Molecule mol;
      loadSmiles(text, mol);
      // Any role other than reactant or product falls through to the catalyst call. The two null
      // arguments mean that no index mappings are asked for.
      if (role == tavrel::BaseReaction::ROLE_REACTANT)
         return rxn.addReactantCopy(mol, nullptr, nullptr);
      if (role == tavrel::BaseReaction::ROLE_PRODUCT)
         return rxn.addProductCopy(mol, nullptr, nullptr);
      return rxn.addCatalystCopy(mol, nullptr, nullptr);
   }

   inline int addSmarts(tavrel::BaseReaction &rxn, int role, const std::string &text)
   {
      tavrel::QueryMolecule mol;
      loadSmarts(text, mol);
      if (role == tavrel::BaseReaction::ROLE_REACTANT)
         return rxn.addReactantCopy(mol, nullptr, nullptr);
      if (role == tavrel::BaseReaction::ROLE_PRODUCT)
         return rxn.addProductCopy(mol, nullptr, nullptr);
      return rxn.addCatalystCopy(mol, nullptr, nullptr);
   }

   inline void setArray(tavrel::Array<int> &arr, const std::vector<int> &values)
   {
      // The old contents are dropped, so the array ends up exactly as long as values. For a
      // reaction's arrays that means one value for each atom or bond, in index order.
      arr.clear();
      for (int v : values)
         arr.push(v);
   }

   inline std::vector<int> slots(tavrel::BaseReaction &rxn)
   {
      std::vector<int> res;
      // Slot numbers need not be consecutive once a molecule has been removed, so the walk uses
      // next() and not a count.
      for (int i = rxn.begin(); i != rxn.end(); i = rxn.next(i))
         res.push_back(i);
      return res;
   }
} // namespace tavrel_test

#endif
