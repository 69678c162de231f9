#ifndef TAVREL_MOLECULE_MATCHING_MOLECULE_SUBSTRUCTURE_MATCHER_H
#define TAVREL_MOLECULE_MATCHING_MOLECULE_SUBSTRUCTURE_MATCHER_H

#include "foundation/array.h"
#include "foundation/auto_ptr.h"
#include "foundation/exception.h"
#include "foundation/obj.h"
#include "foundation/obj_array.h"
#include "foundation/red_black.h"
#include "foundation/reusable_obj.h"
#include "foundation/vec3f.h"
#include "graph/embedding_enumerator.h"
#include "graph/embeddings_storage.h"
#include "molecule/matching/molecule_arom_match.h"
#include "molecule/matching/molecule_pi_systems_matcher.h"
#include "molecule/molecule_3d_constraints.h"
#include "molecule/query_molecule.h"

namespace tavrel
{

class BaseMolecule;
class Graph;
class Molecule;
class MoleculeAtomNeighbourhoodCounters;

// Finds embeddings of a query molecule in one target (a Molecule, or a
// QueryMolecule used as a target) and accepts or rejects each by stereo,
// aromaticity and 3D rules. The embedding enumerator does the backtracking;
// this class decides which atom pairs, bond pairs and complete embeddings
// are admissible.
//
// One matcher serves one target: construct it, set the options, optionally
// setNeiCounters, then setQuery, optionally fix / ignore*Atom, find, and any
// number of findNext. find runs once per setQuery. Mappings, the embeddings
// store and the target's highlighting stay readable while the matcher lives.
//
// When the query needs explicit target hydrogens, the target's implicit
// hydrogens become atoms while find or findNext runs; with
// remove_unfolded_h they are taken out again on every way out of the call,
// an error or a cancellation included.
class MoleculeSubstructureMatcher
{
public:
   DECL_ERROR;

   // Evaluation flags of matchQueryAtom and matchQueryBond.
   enum : unsigned int
   {
      CHECK_CHARGE = 0x1,
      CHECK_VALENCE = 0x2,
      CHECK_BOND_ORDER = 0x4,
      // The answer of a node whose check is switched off; inverted under
      // every negation, so a switched-off check always holds.
      SKIPPED_IS_TRUE = 0x1000,
      ALL_FLAGS = 0xFFFFFFFFu
   };

   // Per target atom: recursive-fragment SMARTS text -> 1 (matches there)
   // or 0; under the empty text, which no fragment has, an aromatic atom's
   // bond-order sum in the target's Kekulé form. Owned by the caller, who
   // empties it whenever the target changes.
   using FragmentMatchCache = ObjArray<RedBlackStringMap<int, true>>;

   using EmbeddingCallback = bool (*)(Graph &query, Graph &target, const int *query_mapping, const int *target_mapping,
                                      void *context);

   explicit MoleculeSubstructureMatcher(BaseMolecule &target);
   ~MoleculeSubstructureMatcher();

   MoleculeSubstructureMatcher(const MoleculeSubstructureMatcher &) = delete;
   MoleculeSubstructureMatcher &operator=(const MoleculeSubstructureMatcher &) = delete;

   // --- options, set before setQuery and find ---------------------------

   // The query atom with the lowest index is never dropped as an ignorable
   // hydrogen (a recursive fragment pins that atom).
   bool anchor_first_atom;
   bool aromaticity_check;
   bool resonance;
   GraphVertexEquivalence *equivalence_handler;
   FragmentMatchCache *fragment_cache;
   bool highlight;
   bool keep_target_implicit_h;
   bool keep_query_hydrogens;
   bool remove_unfolded_h;
   // 0 none, 1 rigid fit, 2 fit allowing rotation about single bonds.
   int geometry_mode;
   float rms_limit;
   bool all_embeddings;
   bool distinct_embeddings;
   bool distinct_by_edges;
   bool keep_embeddings;
   // Sees every accepted embedding; false stops the search.
   EmbeddingCallback embedding_callback;
   void *embedding_context;
   // Pairs of each find tried before the neighbourhood counters are asked
   // (0: from the first); the answers and embeddings are the same either way.
   int pairs_before_counters;

   // What setQuery and find work out from the query alone. A scan that
   // matches one query against many targets fills it once with
   // analyseQuery and gives it to each matcher (query_analysis); it must
   // be filled again whenever the query changes.
   // What a query atom's constraint tree says about a target atom's element
   // and aromaticity alone, as bit masks: a target atom outside them fails
   // the tree, so most pairs are turned away before it is walked.
   struct AtomFilter
   {
      // atomic numbers 0..127; a target number beyond them is left to the tree
      unsigned long long elements[2];
      // bit 0: aromatic (1) allowed, bit 1: aliphatic (2) allowed
      int aromaticity;
      // the masks are all the tree asks: an atom inside them passes it
      bool exact;
      bool reads_aromaticity;
      // QueryMolecule::getAtomMinH
      int min_h;
   };
   // The filter of one query atom.
   static void makeAtomFilter(QueryMolecule &query, int atom, AtomFilter &out);
   enum
   {
      FILTER_FAILS,   // the tree fails on the atom
      FILTER_PASSES,  // the atom is inside the masks; the tree decides
      FILTER_DECIDES, // the tree holds on the atom (an exact filter)
      FILTER_UNKNOWN  // a number or aromaticity the masks do not cover
   };
   // The filter on one atom of a Molecule target.
   static int testAtomFilter(const AtomFilter &filter, BaseMolecule &target, int atom);

   struct QueryAnalysis
   {
      const QueryMolecule *query = nullptr;
      bool keep_query_hydrogens = false;
      bool anchor_first_atom = false;
      // query atoms the enumerator leaves out
      Array<int> skipped;
      // per query atom: 1 when a 3D feature uses it
      Array<int> atoms_in_3d;
      // whether target hydrogens must become atoms (for a Molecule target)
      bool unfold_target_h = false;
      bool aromaticity_needed = false;
      // some bond carries a stereo-care flag
      bool stereo_care_bonds = true;
      // per query atom index (entries of removed atoms pass everything)
      Array<AtomFilter> atom_filters;
   };
   static void analyseQuery(QueryMolecule &query, bool keep_query_hydrogens, bool anchor_first_atom,
                            QueryAnalysis &out);
   // Used by setQuery when made for its query with this matcher's
   // keep_query_hydrogens and anchor_first_atom; otherwise ignored.
   const QueryAnalysis *query_analysis;

   // --- the search ------------------------------------------------------

   // Read-only, not owned; the pair test uses them only when both are set.
   void setNeiCounters(const MoleculeAtomNeighbourhoodCounters *query_counters,
                       const MoleculeAtomNeighbourhoodCounters *target_counters);

   // The query must outlive the matcher unless it has R-group definitions
   // (then a working copy is searched).
   void setQuery(QueryMolecule &query);
   QueryMolecule &getQuery();

   // The target object was emptied and refilled since the last setQuery:
   // ready for find on its new contents with the same query and options,
   // keeping what was worked out from the query (with a query analysis
   // given, the enumerator's view of the query). The caller empties the
   // fragment cache. An R-group query is set up again.
   void targetChanged();

   // With all_embeddings off: true when an accepted embedding stopped the
   // search. With it on: true when some embedding was accepted.
   bool find();
   // Continues behind the embedding that stopped the previous call; true
   // when another accepted embedding stopped it.
   bool findNext();

   bool fix(int query_atom_idx, int target_atom_idx);
   void ignoreQueryAtom(int idx);
   void ignoreTargetAtom(int idx);

   const int *getQueryMapping();
   const int *getTargetMapping();

   GraphEmbeddingsStorage &getEmbeddingsStorage();

   // --- shared with the other substructure-style searches ---------------

   static bool needCoords(int geometry_mode, QueryMolecule &query);

   // Atom order in which a SMARTS query is searched.
   static void makeTransposition(BaseMolecule &mol, Array<int> &transposition_out);

   // marks needs one entry per atom index of the molecule.
   static void markIgnoredHydrogens(BaseMolecule &mol, int *marks, int unmarked_value, int mark_value);
   static void markIgnoredQueryHydrogens(QueryMolecule &query, int *marks, int unmarked_value, int mark_value);
   static bool shouldUnfoldTargetHydrogens(QueryMolecule &query, bool keep_query_hydrogens);

   // Hooks of the enumerator's edge-added and vertex-removed callbacks;
   // nothing happens without an aromaticity matcher.
   static void addBond(Graph &subgraph, Graph &supergraph, int sub_idx, int super_idx, AromaticityMatcher *am);
   static void removeAtom(Graph &subgraph, int sub_idx, AromaticityMatcher *am);

   // Coordinate callback of the 3D matchers.
   static void getAtomPos(Graph &graph, int vertex_idx, Vec3f &pos);

   // Whether one target atom (bond) satisfies a query atom's (bond's)
   // constraint tree. ATOM_DEGREE, ATOM_BOND_ORDER_SUM and ATOM_FRAGMENT
   // need a Molecule target; a fragment needs the cache.
   static bool matchQueryAtom(QueryMolecule::Atom *query, BaseMolecule &target, int super_idx,
                              FragmentMatchCache *fmcache, unsigned int flags);
   static bool matchQueryBond(QueryMolecule::Bond *query, BaseMolecule &target, int sub_idx, int super_idx,
                              AromaticityMatcher *am, unsigned int flags);

   // The state of a search over an R-group query: the query core with the
   // fragments merged so far, and the decision taken for every site.
   class MarkushContext
   {
   public:
      MarkushContext(QueryMolecule &query, BaseMolecule &target);

      MarkushContext(const MarkushContext &) = delete;
      MarkushContext &operator=(const MarkushContext &) = delete;

      TAVREL_POOL_MEMBER(QueryMolecule, working_query);
      // per atom of working_query: -1 for the given query's atoms, else the
      // level at which it was merged in
      Array<int> atom_level;
      // R-sites still to decide; the entries below level hold the decision
      // (an R-group number, or -1 for a site left empty)
      Array<int> site_list;
      int level;
   };

   // Null unless the current query has R-group definitions.
   MarkushContext *getMarkushContext();

protected:
   BaseMolecule &_target;
   QueryMolecule *_query;
   // the query given to setQuery (_query is its working copy for R-groups)
   QueryMolecule *_given_query;

   const MoleculeAtomNeighbourhoodCounters *_query_nei_counters;
   const MoleculeAtomNeighbourhoodCounters *_target_nei_counters;

   Obj<EmbeddingEnumerator> _ee;
   Obj<Molecule3dConstraintsChecker> _3d_constraint_checker;
   Obj<AromaticityMatcher> _am;
   Obj<MoleculePiSystemsMatcher> _pi_systems_matcher;
   AutoPtr<MarkushContext> _markush;

   // The store lives in the scratch pools (a fresh one would allocate its
   // map per candidate); _embeddings_storage_created stands for its
   // existence.
   TAVREL_POOL_MEMBER(GraphEmbeddingsStorage, _embeddings_storage);
   bool _embeddings_storage_created;
   // the last find turned the target away before the enumeration
   bool _rejected_by_elements;
   // a pair was fixed before the search
   bool _pinned;
   int _pairs_before_counters;
   bool _targetHasFilterElements();

   bool _unfold_target_h;
   bool _aromaticity_needed;
   // True once an embedding passed every acceptance check in this call.
   bool _accepted;

   // per query atom: 1 when a 3D feature uses it
   TAVREL_POOL_MEMBER(Array<int>, _atoms_in_3d);
   // per query atom of the query given to setQuery; used only for a Molecule
   // target and a query without R-groups (a working copy changes its atoms)
   TAVREL_POOL_MEMBER(Array<AtomFilter>, _atom_filters);
   bool _use_atom_filters;
   bool _query_stereo_care;
   // per query atom: 1 when its neighbourhood counters hold nothing that a
   // target atom passing its filter could lack, so the counter test is left out
   TAVREL_POOL_MEMBER(Array<char>, _counters_pass);
   void _prepareCounterShortcut();
   // per target atom: 1 for a hydrogen that unfolding added
   TAVREL_POOL_MEMBER(Array<int>, _h_added);
   // per target atom: hydrogens claimed by empty R-sites
   TAVREL_POOL_MEMBER(Array<int>, _h_taken);

   static bool _matchAtoms(Graph &subgraph, Graph &supergraph, const int *core_sub, int sub_idx, int super_idx,
                           void *userdata);
   static bool _matchBonds(Graph &subgraph, Graph &supergraph, int sub_idx, int super_idx, void *userdata);
   static void _removeAtom(Graph &subgraph, int sub_idx, void *userdata);
   static void _addBond(Graph &subgraph, Graph &supergraph, int sub_idx, int super_idx, void *userdata);
   static int _embedding(Graph &subgraph, Graph &supergraph, int *core_sub, int *core_super, void *userdata);

   int _embedding_common(int *core_sub, int *core_super);

   // R-group step: fills the next undecided site with every allowed
   // fragment in turn (then leaves it empty) and searches on.
   int _embedding_markush(int *core_sub, int *core_super);
   bool _attachRGroupAndContinue(int *core_sub, int *core_super, BaseMolecule *fragment, bool two_attachment_points,
                                 int att_idx1, int att_idx2, int rgroup_idx, bool rest_h);
   bool _checkRGroupConditions();

   bool _checkComponents(const int *core_sub, int sub_idx, int super_idx);
   bool _checkAffineFit(const int *core_sub, int sub_idx, int super_idx);
   bool _checkConformationFit(const int *core_sub);

   static bool _isSingleBond(Graph &graph, int edge_idx);

   // Hydrogen unfolding and its undoing; the removal goes in the exact
   // reverse of the creation order, so that unfolding again (findNext)
   // gives every hydrogen and bond the index it had.
   void _unfoldTargetHydrogens();
   void _removeUnfoldedHydrogens();
   class _UnfoldedHydrogensGuard;

   // owner: the matcher whose target is searched, which keeps the prepared
   // fragment searches; null builds a new search for every fragment check.
   static bool _matchQueryAtomNode(QueryMolecule::Atom *query, BaseMolecule &target, int super_idx,
                                   FragmentMatchCache *fmcache, MoleculeSubstructureMatcher *owner,
                                   unsigned int flags);
   static bool _matchRecursiveFragment(QueryMolecule::Atom &node, BaseMolecule &target, int super_idx,
                                       FragmentMatchCache *fmcache, MoleculeSubstructureMatcher *owner);
   // The bond-order sum of an aromatic target atom whose bonds do not tell
   // it, as the target's Kekulé form gives it; -1 when the target has none.
   static int _kekuleConnectivity(Molecule &target, int atom, FragmentMatchCache *fmcache);

   // One prepared search per recursive fragment met on this matcher's
   // target, set up on its first check and only rewound for the next target
   // atom; borrowed from a pool on first use, given back with the matcher.
   class _FragmentSearches;
   _FragmentSearches *_fragment_searches;
   int _fragment_searches_idx;
   bool _searchFragment(QueryMolecule &fragment, int super_idx);
   void _dropFragmentSearches();
   void _releaseFragmentSearches();
   static _ReusableVariablesPool<_FragmentSearches> &_fragmentSearchesPool();
   // Ready for find again with the query and target of the last setQuery.
   void _rewind(const QueryAnalysis &analysis);

   static bool _shouldUnfoldTargetHydrogens(QueryMolecule &query, bool is_fragment, bool keep_query_hydrogens);
   static bool _shouldUnfoldTargetHydrogens_A(QueryMolecule::Atom *atom, bool keep_query_hydrogens);

   static int _compare(int &i1, int &i2, void *context);
   static long long _transpositionKey(BaseMolecule &mol, int atom);
};

} // namespace tavrel

#endif
