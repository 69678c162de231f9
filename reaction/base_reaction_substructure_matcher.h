#ifndef TAVREL_REACTION_BASE_REACTION_SUBSTRUCTURE_MATCHER_H
#define TAVREL_REACTION_BASE_REACTION_SUBSTRUCTURE_MATCHER_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/obj.h"
#include "foundation/ptr_array.h"
#include "foundation/red_black.h"
#include "foundation/reusable_obj.h"
#include "graph/embedding_enumerator.h"
#include "molecule/matching/molecule_arom_match.h"

namespace tavrel
{

class BaseMolecule;
class BaseReaction;
class Graph;
class Molecule;
class Reaction;
class ReactionAtomNeighbourhoodCounters;

// Lays a query reaction onto a target reaction: every reactant and product
// of the query gets a different target molecule of the same role, every such
// pair an atom embedding, and the map numbers of the two reactions must agree
// across the pairs. Catalysts take no part.
//
// The search is a stack of pair states, each enumerating the embeddings of
// one query molecule into the free target molecules of its role. One side
// (the one with fewer candidate pairings) is paired freely; the molecules of
// the other side are mostly reached through the map numbers of the pairs
// already made, with one atom pair fixed in advance.
//
// What an atom or a bond pair means comes from the hooks, set by the derived
// matchers. One matcher serves one target and one find; construct it on the
// stack (the destructor is not virtual).
class BaseReactionSubstructureMatcher
{
protected:
   class _Matcher;

public:
   DECL_ERROR;

   using MatchAtomsHook = bool (*)(BaseReaction &query, Reaction &target, int query_mol, int query_atom,
                                   int target_mol, int target_atom, void *context);
   using MatchBondsHook = bool (*)(BaseReaction &query, Reaction &target, int query_mol, int query_bond,
                                   int target_mol, int target_bond, AromaticityMatcher *am, void *context);
   using RemoveAtomHook = void (*)(BaseMolecule &query_mol, int query_atom, AromaticityMatcher *am);
   using AddBondHook = void (*)(BaseMolecule &query_mol, Molecule &target_mol, int query_bond, int target_bond,
                                AromaticityMatcher *am);
   using PrepareHook = bool (*)(BaseReaction &query, Reaction &target, void *context);
   using PrepareEeHook = bool (*)(EmbeddingEnumerator &ee, BaseMolecule &query_mol, Molecule &target_mol,
                                  void *context);

   explicit BaseReactionSubstructureMatcher(Reaction &target);
   ~BaseReactionSubstructureMatcher();

   BaseReactionSubstructureMatcher(const BaseReactionSubstructureMatcher &) = delete;
   BaseReactionSubstructureMatcher &operator=(const BaseReactionSubstructureMatcher &) = delete;

   void setQuery(BaseReaction &query);
   // Optional atom pre-filter; used only when both are given. Not owned.
   void setNeiCounters(const ReactionAtomNeighbourhoodCounters *query_counters,
                       const ReactionAtomNeighbourhoodCounters *target_counters);

   // Runs once per matcher.
   bool find();

   // After a successful find.
   int getTargetMoleculeIndex(int query_molecule_idx);
   // Per query atom index its target atom, or a negative value.
   const int *getQueryMoleculeMapping(int query_molecule_idx);

   bool highlight;
   bool aromaticity_check;

   MatchAtomsHook match_atoms;
   MatchBondsHook match_bonds;
   RemoveAtomHook remove_atom;
   AddBondHook add_bond;
   PrepareHook prepare;
   PrepareEeHook prepare_ee;
   void *context;

   bool stereo_check;

   Reaction &target;

   // Chosen by find: ROLE_REACTANT or ROLE_PRODUCT.
   int first_side;
   int second_side;

   BaseReaction *query;

   const ReactionAtomNeighbourhoodCounters *query_nei_counters;
   const ReactionAtomNeighbourhoodCounters *target_nei_counters;

protected:
   // A state's mode and the result of _Matcher::nextPair.
   enum
   {
      STEP_FIRST_SIDE = 0,
      STEP_SECOND_SIDE_ANCHORED = 1,
      STEP_SECOND_SIDE = 2,
      STEP_REJECTED = 3,
      STEP_EXHAUSTED = 4,
      STEP_COMPLETE = 5
   };

   // One level of the pairing search. A state enumerates the embeddings of
   // current_molecule_1 into current_molecule_2 (trying the free target
   // molecules of its role in slot order) and records in addPair the pair
   // that the state below it found.
   class _Matcher
   {
   public:
      explicit _Matcher(BaseReactionSubstructureMatcher &owner);
      ~_Matcher();

      _Matcher(const _Matcher &) = delete;
      _Matcher &operator=(const _Matcher &) = delete;

      // Drops the enumerator and the aromaticity matcher: nothing of the
      // finished search stays referenced.
      void release();

      int nextPair();
      bool addPair(int mol1, int mol2, const Array<int> &core1, const Array<int> &core2, bool from_first_side);
      void restore();

      bool stereo_check;
      int current_molecule_1;
      int current_molecule_2;
      // after an accepted embedding, the enumerator's mappings
      Array<int> _current_core_1;
      Array<int> _current_core_2;

      BaseReactionSubstructureMatcher *owner;
      Obj<AromaticityMatcher> arom_matcher;
      Obj<EmbeddingEnumerator> enumerator;

      int mode;
      int paired_molecule_1;
      int paired_molecule_2;

      // the current enumerator gave an accepted embedding already
      bool embedded;

   private:
      int _nextPair();
      int _anchorCheck();
      bool _initEnumerator(BaseMolecule &mol_1, Molecule &mol_2);

      static bool _matchAtoms(Graph &subgraph, Graph &supergraph, const int *core_sub, int sub_idx, int super_idx,
                              void *userdata);
      static bool _matchBonds(Graph &subgraph, Graph &supergraph, int sub_idx, int super_idx, void *userdata);
      static void _removeAtom(Graph &subgraph, int sub_idx, void *userdata);
      static void _addBond(Graph &subgraph, Graph &supergraph, int sub_idx, int super_idx, void *userdata);
      static int _embedding(Graph &subgraph, Graph &supergraph, int *core_sub, int *core_super, void *userdata);

      // keys this state entered into the owner's first-side map table
      Array<int> _mapped_aams;
   };

   using IntMap = RedBlackMap<int, int>;
   using MatcherStack = PtrArray<_Matcher>;

   // With map numbers on only one of the two reactions, the answer may
   // depend on which target molecule each query molecule took, never on the
   // embeddings: the search then tries one embedding per molecule pair.
   virtual bool _checkAAM();

   // No map number can link two pairs: the query's or the target's
   // reactants and products carry none.
   bool _pairsIndependent();

   // Per map number on the side's molecules: the slot holding its one atom,
   // or -(k - 1) for a number carried by k atoms.
   void _initMap(BaseReaction &reaction, int side, IntMap &aam_map);
   void _highlight();

   // A state built on this matcher, from the spare ones when there are.
   _Matcher *_newMatcher();
   void _pushMatcher(_Matcher *m);
   // Pops, releases and keeps the top state as a spare.
   void _dropTopMatcher();
   void _keepSpare(_Matcher *m);

   // Live states, bottom to top; the matcher owns them.
   TAVREL_POOL_MEMBER(MatcherStack, _matchers);
   // Released states kept only for their buffers; they hold no reference to
   // any molecule or matcher.
   TAVREL_POOL_MEMBER(MatcherStack, _spare_matchers);
   TAVREL_POOL_MEMBER(IntMap, _aam_to_second_side_1);
   TAVREL_POOL_MEMBER(IntMap, _aam_to_second_side_2);
   TAVREL_POOL_MEMBER(Array<int>, _molecule_core_1);
   TAVREL_POOL_MEMBER(Array<int>, _molecule_core_2);
   TAVREL_POOL_MEMBER(IntMap, _aam_core_first_side);

   // Set by find from _pairsIndependent: later pairs depend only on which
   // target molecules the earlier ones took, so when they fail, another
   // embedding of an earlier pair into the same molecule cannot help.
   bool _independent_pairs;
};

} // namespace tavrel

#endif
