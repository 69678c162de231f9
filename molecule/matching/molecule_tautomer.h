#ifndef TAVREL_MOLECULE_MATCHING_MOLECULE_TAUTOMER_H
#define TAVREL_MOLECULE_MATCHING_MOLECULE_TAUTOMER_H

#include "foundation/array.h"
#include "foundation/obj.h"
#include "foundation/ptr_array.h"
#include "foundation/reusable_obj.h"
#include "molecule/molecule_dearom.h"

namespace tavrel
{
   class BaseMolecule;
   class GraphDecomposer;

   // One tautomer rule: the conditions on the two end atoms of a
   // hydrogen-shift chain. Rule n sits in slot n - 1 of a rule list and is
   // selected by bit n - 1 of a search's rule set. An empty element list
   // matches no atom.
   struct TautomerRule
   {
      Array<int> beg_elements; // atomic numbers allowed at the begin end
      Array<int> end_elements; // atomic numbers allowed at the other end
      int beg_aromaticity;     // -1 any atom, 1 aromatic, 0 non-aromatic
      int end_aromaticity;

      // Whether a chain from first to last fits the rule in either
      // orientation. A partner aromaticity is 1 when the atom paired with
      // that end in the other molecule is aromatic; last may be -1 (open end).
      bool check(BaseMolecule &molecule, int first, int last, char first_partner_arom,
                 char last_partner_arom) const;

      // An open chain end (negative index) counts as aromatic.
      static bool atomInAromaticRing(BaseMolecule &molecule, int atom);
   };

   class MoleculeTautomerUtils
   {
   public:
      // Per atom index: the hydrogens the atom could carry if its bonds to
      // alkali and alkaline-earth metals were hydrogens and its charge were
      // neutralised by one.
      static void countHReplacements(BaseMolecule &molecule, Array<int> &counts);

      // Highlights in g2 the chain atoms and bonds and, when core_2 is given,
      // the matched atoms and the bonds the query has between them. Attached
      // bonds are never highlighted.
      static void highlightChains(BaseMolecule &g1, BaseMolecule &g2, const Array<int> &chains_2,
                                  const int *core_2);

      static bool _isRepMetal(int elem);
   };

   // The state of one tautomer search. g2 is the target's superstructure in
   // substructure mode and the target itself in exact mode.
   class TautomerSearchContext
   {
   public:
      TautomerSearchContext(BaseMolecule &g1_, BaseMolecule &g2_, GraphDecomposer &decomposer1_,
                            GraphDecomposer &decomposer2_, const PtrArray<TautomerRule> &rules_list_);
      virtual ~TautomerSearchContext();

      TautomerSearchContext(const TautomerSearchContext &) = delete;
      TautomerSearchContext &operator=(const TautomerSearchContext &) = delete;

      BaseMolecule &g1;
      BaseMolecule &g2;

      GraphDecomposer &decomposer1;
      GraphDecomposer &decomposer2;

      TAVREL_POOL_MEMBER(Array<int>, h_rep_count_1);
      TAVREL_POOL_MEMBER(Array<int>, h_rep_count_2);

      const PtrArray<TautomerRule> &rules_list;

      bool force_hydrogens;
      bool ring_chain;
      int rules;
      bool substructure;

      // Rule test of a finished chain; null allows every chain.
      bool (*cb_check_rules)(TautomerSearchContext &context, int first1, int first2, int last1, int last2);

      // Exact mode: hydrogen-shift chains one match may use; 0 is no limit.
      int max_chains;

      TAVREL_POOL_MEMBER(DearomatizationsStorage, dearomatizations);

      TAVREL_POOL_MEMBER(Array<int>, core_1);
      TAVREL_POOL_MEMBER(Array<int>, core_2);

      int core_1_size;

      TAVREL_POOL_MEMBER(Array<int>, chains_2);

      // The chain being checked in substructure mode, indexed by chain label.
      TAVREL_POOL_MEMBER(Array<int>, edges_1);
      TAVREL_POOL_MEMBER(Array<int>, edges_2);
      TAVREL_POOL_MEMBER(Array<int>, edge_types_2);
      TAVREL_POOL_MEMBER(Array<int>, n1);
      TAVREL_POOL_MEMBER(Array<int>, n2);

      Obj<Dearomatizer> dearomatizer;
      Obj<DearomatizationMatcher> dearomatization_matcher;
   };

   class TautomerMatcher
   {
   public:
      // The atom test shared by chain atoms: same element, no pseudo-atoms
      // or R-sites, and an isotope the query atom accepts.
      static bool matchAtomsTau(BaseMolecule &g1, BaseMolecule &g2, int n1, int n2);
   };
} // namespace tavrel

#endif
