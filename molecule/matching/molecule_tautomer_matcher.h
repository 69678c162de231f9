#ifndef TAVREL_MOLECULE_MATCHING_MOLECULE_TAUTOMER_MATCHER_H
#define TAVREL_MOLECULE_MATCHING_MOLECULE_TAUTOMER_MATCHER_H

#include "foundation/auto_ptr.h"
#include "foundation/exception.h"
#include "foundation/obj.h"
#include "foundation/ptr_array.h"
#include "graph/graph_decomposer.h"
#include "molecule/matching/molecule_tautomer.h"
#include "molecule/matching/molecule_tautomer_superstructure.h"

namespace tavrel
{
   class BaseMolecule;
   class Molecule;

   // Tautomer search of one target: exact (the whole target, hydrogens may
   // move along hydrogen-shift chains) or substructure (over the target's
   // superstructure, whose attached bonds let rings open and close).
   class MoleculeTautomerMatcher
   {
   public:
      DECL_ERROR;

      MoleculeTautomerMatcher(Molecule &target, bool substructure);
      ~MoleculeTautomerMatcher();

      MoleculeTautomerMatcher(const MoleculeTautomerMatcher &) = delete;
      MoleculeTautomerMatcher &operator=(const MoleculeTautomerMatcher &) = delete;

      // The list must outlive every find and must not change during one.
      void setRulesList(const PtrArray<TautomerRule> *rules_list);
      void setRules(int rules_set, bool force_hydrogens, bool ring_chain);
      // In substructure mode the query is read at every find, so it must
      // outlive the finds and stay unchanged.
      void setQuery(BaseMolecule &query);

      bool find();

      // Per atom of the query given to setQuery: the atom of the searched
      // structure (superstructure atoms in substructure mode), -1 none, -3
      // an ignored hydrogen.
      const int *getQueryMapping();

      static void parseConditions(const char *tautomer_text, int &rules, bool &force_hydrogens, bool &ring_chain);

      static int countNonHydrogens(BaseMolecule &molecule);

      bool highlight;

   protected:
      static bool _checkRules(TautomerSearchContext &context, int first1, int first2, int last1, int last2);

      bool _substructure;
      bool _force_hydrogens;
      bool _ring_chain;
      int _rules;

      const PtrArray<TautomerRule> *_rules_list;

      AutoPtr<TautomerSearchContext> _context;

      Molecule &_target;

      // exact mode: the copy searched; substructure mode: unused
      AutoPtr<BaseMolecule> _query;

      // substructure mode: the caller's query, copied afresh by each find
      BaseMolecule *_query_source;

      Obj<TautomerSuperStructure> _target_super;

      BaseMolecule *_supermol;

      Obj<GraphDecomposer> _query_decomposer;
      Obj<GraphDecomposer> _target_decomposer;

      // A substructure search writes released chains into the query it
      // searches, so every find searches a fresh copy of the query.
      AutoPtr<BaseMolecule> _searched_query;
      Obj<GraphDecomposer> _searched_decomposer;
   };
} // namespace tavrel

#endif
