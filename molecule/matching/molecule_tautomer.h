#ifndef TAVREL_MOLECULE_MATCHING_MOLECULE_TAUTOMER_H
#define TAVREL_MOLECULE_MATCHING_MOLECULE_TAUTOMER_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/obj.h"
#include "foundation/ptr_array.h"
#include "foundation/reusable_obj.h"
#include "molecule/molecule_dearom.h"

namespace tavrel
{
   class BaseMolecule;
   class CancellationHandler;
   class Graph;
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
      // Raised when the session's cancellation handler stops the search.
      TAVREL_DECLARE_EXCEPTION(TimeoutException);

      // The most atoms one hydrogen-shift chain may have. Every step of a
      // chain may branch, so without a bound the chains through a large fused
      // ring system multiply with its size.
      static const int MAX_CHAIN_ATOMS = 11;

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

      // Called at every step of the chain searches; asks the session's
      // handler (taken at construction) once every so many steps.
      void pollCancellation()
      {
         if (_cancellation != nullptr && (++_poll_steps & POLL_MASK) == 0)
            _checkCancelled();
      }

      // Substructure mode: per g2 atom, the fewest bonds to an end of a bond
      // that is not aromatic (computed once per context), and to an atom of
      // the preliminary embedding's image (computed per embedding). A chain
      // must step over such bonds before it may end.
      const Array<int> &plainBondDistances();
      void computeImageDistances(const Array<int> &core2);
      TAVREL_POOL_MEMBER(Array<int>, image_distances);
      // false from the start of each preliminary embedding's check
      bool image_distances_ready;

   private:
      static const unsigned POLL_MASK = 63;
      void _checkCancelled();
      void _distancesFrom(Array<int> &dist);

      CancellationHandler *_cancellation;
      unsigned _poll_steps;
      bool _plain_distances_ready;
      TAVREL_POOL_MEMBER(Array<int>, _plain_distances);
      TAVREL_POOL_MEMBER(Array<int>, _bfs_queue);
   };

   // One embedding step of a tautomer search: completes the mapping that the
   // chains found so far leave open. Like EmbeddingEnumerator::process,
   // findMatch returns false when a match was found.
   class TautomerMatcher
   {
   public:
      explicit TautomerMatcher(TautomerSearchContext &context);
      TautomerMatcher(TautomerSearchContext &context, int label, int chain_count);
      virtual ~TautomerMatcher();

      TautomerMatcher(const TautomerMatcher &) = delete;
      TautomerMatcher &operator=(const TautomerMatcher &) = delete;

      bool findMatch();

      void addPair(int n1, int n2, int arom_bond_idx2, int bond_order);
      void restore();

      bool nextPair(int &n1, int &n2, int &h_difference, int prev_n1, int prev_n2);
      bool isFeasiblePair(int n1, int n2, int &h_difference);

      // The atom test shared by chain atoms: same element, no pseudo-atoms
      // or R-sites, and an isotope the query atom accepts.
      static bool matchAtomsTau(BaseMolecule &g1, BaseMolecule &g2, int n1, int n2);

      static bool matchBondsTau(Graph &subgraph, Graph &supergraph, int n1, int n2, void *userdata);
      static bool matchBondsTauSub(Graph &subgraph, Graph &supergraph, int n1, int n2, void *userdata);

      static bool fixBondsNotInChains(TautomerSearchContext &context, const int *core1, const int *core2);

   protected:
      bool _checkInterPathBonds();

      static bool _matchAtoms(Graph &subgraph, Graph &supergraph, const int *core_sub, int sub_idx, int super_idx,
                              void *userdata);
      static bool _matchAtomsEx(Graph &subgraph, Graph &supergraph, const int *core_sub, int sub_idx,
                                int super_idx, void *userdata);
      static int _preliminaryEmbedding(Graph &g1, Graph &g2, int *core1, int *core2, void *userdata);
      static int _remainderEmbedding(Graph &g1, Graph &g2, int *core1, int *core2, void *userdata);

      TautomerSearchContext &_context;

      int _label;
      int _last_n1;
      int _last_n2;
      int _fixed_bond;
      int _chain_count;
   };

   // Exact mode: grows one hydrogen-shift chain pair by pair, depth first.
   // The chain is the stack of finders; enumeratePaths returns false when a
   // match was found further down.
   class TautomerChainFinder
   {
   public:
      TautomerChainFinder(TautomerSearchContext &context, int h_difference, int label, int chain_count);
      TautomerChainFinder(TautomerChainFinder &parent);
      virtual ~TautomerChainFinder();

      TautomerChainFinder &operator=(const TautomerChainFinder &) = delete;

      void addPair(int n1, int n2, bool zero_bond, int arom_bond_idx2, int arom_bond_order);
      void restore();

      bool nextPair(int &n1, int &n2, int &pos1, int &pos2, int prev_pos1, int prev_pos2);

      // 0: no step; 1: the chain goes on through the pair; -1: it may end there.
      int isFeasiblePair(int n1, int n2, bool &zero_bond, int &arom_bond_idx2, int &arom_bond_order);

      bool enumeratePaths();

   protected:
      TautomerSearchContext &_context;

      int _prev_n1;
      int _prev_n2;
      int _fixed_bond;
      int _path_length;
      int _bond_type;
      bool _zero_bond_used;
      int _label;
      int _first_n1;
      int _first_n2;
      int _chain_count;
   };

   // Substructure mode: decides whether hydrogen shifts in the target
   // explain the bond-order differences of one preliminary embedding. Every
   // step of a chain and every chain is a copy made by its parent; check
   // returns false when a match was found.
   class TautomerChainChecker
   {
   public:
      DECL_ERROR;

      TautomerChainChecker(TautomerSearchContext &context, const Array<int> &core1, const Array<int> &core2,
                           int label);
      TautomerChainChecker(TautomerChainChecker &parent);
      virtual ~TautomerChainChecker();

      TautomerChainChecker &operator=(const TautomerChainChecker &) = delete;

      bool check();

      void addPair(int n1, int n2);
      void restore();

      bool releaseChain();
      void restoreChain();

      bool nextStartingPair(int &n1, int &n2);
      bool isFeasibleStartingPair(int n1, int n2, int &h_difference);

      bool nextPair(int &n1, int &n2, int &pos);

      // bit 0: the chain may continue through the pair; bit 1: it may end there
      int isFeasiblePair(int n1, int n2, TautomerChainChecker &continuing, TautomerChainChecker &ending);

   protected:
      bool _checkInterPathBonds();
      bool _matchAromatizedQuery();

      static bool _matchAromBonds(Graph &subgraph, Graph &supergraph, int sub_idx, int super_idx, void *userdata);
      static void _addBond(Graph &subgraph, Graph &supergraph, int sub_idx, int super_idx, void *userdata);
      static void _removeAtom(Graph &subgraph, int sub_idx, void *userdata);
      static int _embedding(Graph &subgraph, Graph &supergraph, int *core_sub, int *core_super, void *userdata);

      TautomerSearchContext &_context;

      int _path_length;
      int _bond_type;
      int _chain_length;
      int _release_delta;
      bool _zero_bond_used;
      bool _query_bond_seen;
      bool _plain_bond_seen;
      int _label;

      const Array<int> &_core1;
      const Array<int> &_core2;

      int _unmatched_bonds;

      int _prev_n1;
      int _prev_n2;
      int _prev_edge1;
      int _prev_edge2;
      int _prev_edge_order;

      int _first_n1;
      int _first_n2;
   };
} // namespace tavrel

#endif
