#ifndef TAVREL_TESTS_MOLECULE_MATCHING_MATCHING_TEST_HELPERS_H
#define TAVREL_TESTS_MOLECULE_MATCHING_MATCHING_TEST_HELPERS_H

// Small fixtures of the matching tests: molecules and queries from text,
// one-call searches, and query trees built node by node.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "molecule/matching/molecule_substructure_matcher.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/smiles_test_helpers.h"

namespace tavrel_test
{
   inline std::unique_ptr<tavrel::Molecule> molecule(const std::string &smiles)
   {
      std::unique_ptr<tavrel::Molecule> mol(new tavrel::Molecule());
      loadSmiles(smiles, *mol);
      return mol;
   }

   inline std::unique_ptr<tavrel::QueryMolecule> query(const std::string &text, bool smarts = false)
   {
      std::unique_ptr<tavrel::QueryMolecule> q(new tavrel::QueryMolecule());
      loadSmiles(text, *q, smarts ? SMI_SMARTS : SMI_QUERY);
      return q;
   }

   // Options of a one-call search.
   struct SearchSetup
   {
      bool all_embeddings = false;
      bool distinct = false;
      bool distinct_by_edges = false;
      bool highlight = false;
      bool keep_query_hydrogens = false;
      bool aromaticity_check = true;
      int geometry_mode = 0;
      float rms_limit = 0;
   };

   // Accepted embeddings are counted through the callback.
   inline bool countingCallback(tavrel::Graph &, tavrel::Graph &, const int *, const int *, void *context)
   {
      (*(int *)context)++;
      return true;
   }

   inline void applySetup(tavrel::MoleculeSubstructureMatcher &m, const SearchSetup &s)
   {
      m.all_embeddings = s.all_embeddings;
      m.distinct_embeddings = s.distinct;
      m.distinct_by_edges = s.distinct_by_edges;
      m.highlight = s.highlight;
      m.keep_query_hydrogens = s.keep_query_hydrogens;
      m.aromaticity_check = s.aromaticity_check;
      m.geometry_mode = s.geometry_mode;
      m.rms_limit = s.rms_limit;
   }

   // Whether the query hits the target; both as given (no aromatization).
   inline bool hits(tavrel::QueryMolecule &q, tavrel::BaseMolecule &target, const SearchSetup &s = SearchSetup())
   {
      tavrel::MoleculeSubstructureMatcher::FragmentMatchCache cache;
      tavrel::MoleculeSubstructureMatcher m(target);
      applySetup(m, s);
      m.fragment_cache = &cache;
      m.setQuery(q);
      return m.find();
   }

   inline bool hits(const std::string &q, const std::string &target, bool smarts = false)
   {
      auto qm = query(q, smarts);
      auto t = molecule(target);
      return hits(*qm, *t);
   }

   // Number of embeddings the callback sees with all_embeddings on.
   inline int countEmbeddings(tavrel::QueryMolecule &q, tavrel::BaseMolecule &target, SearchSetup s = SearchSetup())
   {
      tavrel::MoleculeSubstructureMatcher::FragmentMatchCache cache;
      tavrel::MoleculeSubstructureMatcher m(target);
      s.all_embeddings = true;
      applySetup(m, s);
      int count = 0;
      m.fragment_cache = &cache;
      m.embedding_callback = countingCallback;
      m.embedding_context = &count;
      m.setQuery(q);
      m.find();
      return count;
   }

   // Everything a search must leave as it was: atoms with hydrogens and
   // charges, bonds, stereo and the atom index range in use.
   inline std::string moleculeState(tavrel::Molecule &mol)
   {
      return atomsText(mol) + " | " + bondsText(mol) + " | " + extrasText(mol);
   }
} // namespace tavrel_test

#endif
