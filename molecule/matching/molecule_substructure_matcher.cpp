/*
 * Searches a target molecule for places where a query molecule fits, by driving a graph
 * enumeration and judging its proposals through static callbacks. setQuery() or targetChanged()
 * prepares the enumerator, find() runs the search and findNext() carries it on. Pairs of atoms and
 * bonds are judged as they are proposed, element masks ahead of the constraint trees; a complete
 * mapping then goes through stereo, aromaticity, geometry and uniqueness checks. Recursive
 * fragments inside atom constraints run through nested matchers whose verdicts are cached per
 * target atom. Implicit hydrogens may become real atoms of the target during a call and are taken
 * out again unless remove_unfolded_h is off.
 */
#include "molecule/matching/molecule_substructure_matcher.h"

#include <cmath>
#include <cstring>

#include "graph/edge_rotation_matcher.h"
#include "graph/filter.h"
#include "graph/graph_affine_matcher.h"
#include "graph/graph_decomposer.h"
#include "foundation/bitarray.h"
#include "molecule/matching/molecule_atom_neighbourhood_counters.h"
#include "molecule/molecule.h"
#include "molecule/molecule_dearom.h"

namespace tavrel
{

IMPL_ERROR(MoleculeSubstructureMatcher, "molecule substructure matcher")

// Takes the unfolded target hydrogens out again on every way out of a
// search call; on the normal way finish() does it, so that its errors reach
// the caller.
class MoleculeSubstructureMatcher::_UnfoldedHydrogensGuard
{
public:
   // Starts disarmed, because the guard is built before the unfolding: a call that unfolds
   // nothing, or whose unfolding throws, must not trigger a removal based on marks an earlier call
   // left in _h_added.
   explicit _UnfoldedHydrogensGuard(MoleculeSubstructureMatcher &matcher) : _matcher(matcher), _armed(false)
   {
   }

   // Errors of the removal are swallowed, since an exception leaving a destructor would end the
   // program through std::terminate.
   ~_UnfoldedHydrogensGuard()
   {
      if (!_armed)
         return;
      try
      {
         _matcher._removeUnfoldedHydrogens();
      }
      catch (...)
      {
         // an exception is already on its way out
      }
   }

   // An armed copy would start the removal a second time, so copying is ruled out.
   _UnfoldedHydrogensGuard(const _UnfoldedHydrogensGuard &) = delete;
   _UnfoldedHydrogensGuard &operator=(const _UnfoldedHydrogensGuard &) = delete;

   void arm()
   {
      _armed = true;
   }

   void finish()
   {
      if (!_armed)
         return;
      // Disarmed before the removal, not after it: if the removal throws, the destructor finds the
      // guard off and does not start it again.
      _armed = false;
      _matcher._removeUnfoldedHydrogens();
   }

private:
   MoleculeSubstructureMatcher &_matcher;
   bool _armed;
};

// Binds the matcher to one target for its whole life; a search is possible only after setQuery().
// The pooled arrays are emptied below because a pool may hand them over with earlier contents.
MoleculeSubstructureMatcher::MoleculeSubstructureMatcher(BaseMolecule &target)
    : anchor_first_atom(false),
      aromaticity_check(true),
      resonance(false),
      equivalence_handler(nullptr),
      fragment_cache(nullptr),
      highlight(false),
      keep_target_implicit_h(false),
      keep_query_hydrogens(false),
      remove_unfolded_h(true),
      geometry_mode(0),
      rms_limit(0),
      all_embeddings(false),
      distinct_embeddings(false),
      distinct_by_edges(false),
      keep_embeddings(false),
      embedding_callback(nullptr),
      embedding_context(nullptr),
      pairs_before_counters(0),
      query_analysis(nullptr),
      _target(target),
      _query(nullptr),
      _given_query(nullptr),
      _query_nei_counters(nullptr),
      _target_nei_counters(nullptr),
      TAVREL_POOL_MEMBER_INIT(_embeddings_storage),
      _embeddings_storage_created(false),
      _rejected_by_elements(false),
      _pinned(false),
      _pairs_before_counters(0),
      _unfold_target_h(false),
      _aromaticity_needed(false),
      _accepted(false),
      TAVREL_POOL_MEMBER_INIT(_atoms_in_3d),
      TAVREL_POOL_MEMBER_INIT(_atom_filters),
      _use_atom_filters(false),
      _query_stereo_care(true),
      TAVREL_POOL_MEMBER_INIT(_counters_pass),
      TAVREL_POOL_MEMBER_INIT(_h_added),
      TAVREL_POOL_MEMBER_INIT(_h_taken),
      _fragment_searches(nullptr),
      _fragment_searches_idx(-1)
{
   _embeddings_storage.clear();
   _atoms_in_3d.clear();
   _atom_filters.clear();
   _counters_pass.clear();
   _h_added.clear();
   _h_taken.clear_resize(target.vertexEnd());
   _h_taken.zerofill();
}

MoleculeSubstructureMatcher::~MoleculeSubstructureMatcher()
{
   _releaseFragmentSearches();
}

// The shortcut table is derived from the query counters and the atom filters, so a new target
// pointer alone leaves it as it is. The test compares addresses: query counters refilled in place
// do not trigger a rebuild here, whereas setQuery() makes one regardless.
void MoleculeSubstructureMatcher::setNeiCounters(const MoleculeAtomNeighbourhoodCounters *query_counters,
                                                 const MoleculeAtomNeighbourhoodCounters *target_counters)
{
   bool changed = query_counters != _query_nei_counters;
   _query_nei_counters = query_counters;
   _target_nei_counters = target_counters;
   // the same counters are handed over again for every target
   if (changed)
      _prepareCounterShortcut();
}

// Radius 0 of a stored atom counts the atom's own element class; everything
// else is about its bonds and neighbours. A query atom without bonds that
// count, whose own class every target atom through its filter shares (or is
// a hydrogen, which has no counters), cannot fail the test.
void MoleculeSubstructureMatcher::_prepareCounterShortcut()
{
   // An empty table is the fallback. _matchAtoms() checks the index against its size, so without
   // filters or query counters no pair is excused by it.
   _counters_pass.clear();
   if (_query == nullptr || !_use_atom_filters || _query_nei_counters == nullptr)
      return;
   QueryMolecule &query = *_query;
   _counters_pass.clear_resize(_atom_filters.size());
   _counters_pass.zerofill();
   const unsigned long long hydrogen = 1ULL << 1;
   const unsigned long long c = 1ULL << 6, n = 1ULL << 7, o = 1ULL << 8;
   for (int i = query.vertexBegin(); i != query.vertexEnd(); i = query.vertexNext(i))
   {
      if (i >= _atom_filters.size())
         break;
      if (!_query_nei_counters->isStored(i))
      {
         _counters_pass[i] = 1;
         continue;
      }
      const MoleculeAtomNeighbourhoodCounters::Counters &counters = _query_nei_counters->get(i);
      const MoleculeAtomNeighbourhoodCounters::CountersPerRadius &r0 = counters.per_radius[0];
      const MoleculeAtomNeighbourhoodCounters::CountersPerRadius &r1 = counters.per_radius[1];
      // A demand on neighbours or bonds keeps the atom out of the shortcut, because its filter
      // says nothing about the surroundings of a target atom.
      if (r1.carbon != 0 || r1.other_element != 0 || r1.nitrogen != 0 || r1.oxygen != 0 || r1.branched != 0 ||
          r1.bond_order_sum != 0 || r0.branched != 0 || r0.bond_order_sum != 0)
         continue;
      const AtomFilter &filter = _atom_filters[i];
      // Hydrogen is masked out first. A filter of carbon or hydrogen with r0.carbon 1 leaves low
      // equal to c and passes, while one of carbon or nitrogen leaves bit 7 set in low & ~c and
      // goes to the full test.
      unsigned long long low = filter.elements[0] & ~hydrogen;
      bool high = filter.elements[1] != 0;
      if (r0.carbon > 1 || r0.nitrogen > 1 || r0.oxygen > 1 || r0.other_element > 1)
         continue;
      if (r0.carbon != 0 && (high || (low & ~c) != 0))
         continue;
      if (r0.nitrogen != 0 && (high || (low & ~n) != 0))
         continue;
      if (r0.oxygen != 0 && (high || (low & ~o) != 0))
         continue;
      // For another element the condition turns round: it is enough that the mask admits none of
      // carbon, nitrogen and oxygen, and bits in the high word do no harm.
      if (r0.other_element != 0 && (low & (c | n | o)) != 0)
         continue;
      _counters_pass[i] = 1;
   }
}

// For an R-group query this is the working copy, not the object given to setQuery().
QueryMolecule &MoleculeSubstructureMatcher::getQuery()
{
   if (_query == nullptr)
      throw Error("query not set");
   return *_query;
}

// Rebuilds everything that depends on the query. The nested fragment searches go first, as they
// are keyed by the addresses of the previous query's fragments. The query is kept by pointer, so
// it must outlive the searches, and so must an analysis supplied through query_analysis.
void MoleculeSubstructureMatcher::setQuery(QueryMolecule &query)
{
   _dropFragmentSearches();
   _given_query = &query;

   // An R-group query is searched site by site over a working copy.
   if (query.rgroups.getRGroupCount() > 0)
   {
      _markush.reset(new MarkushContext(query, _target));
      _query = &_markush->working_query;
   }
   else
   {
      _markush.reset(nullptr);
      _query = &query;
   }

   QueryMolecule &searched = *_query;

   // a working copy of an R-group query is new for every target
   const QueryAnalysis *analysis = query_analysis;
   // A ready-made analysis counts when it was made from the very object being searched and under
   // the same two options; otherwise one is computed below. It has to describe the present
   // contents of the query, which this test cannot see.
   if (analysis != nullptr && (analysis->query != &searched || analysis->keep_query_hydrogens != keep_query_hydrogens ||
                               analysis->anchor_first_atom != anchor_first_atom))
      analysis = nullptr;
   // own_analysis lives until this function returns, so what later calls read is copied into
   // members. For the same reason targetChanged() can take its short way only with an analysis
   // supplied from outside.
   TAVREL_POOL_LOCAL(QueryAnalysis, own_analysis);
   if (analysis == nullptr)
   {
      analyseQuery(searched, keep_query_hydrogens, anchor_first_atom, own_analysis);
      analysis = &own_analysis;
   }

   _atoms_in_3d.copy(analysis->atoms_in_3d);
   _query_stereo_care = analysis->stereo_care_bonds;
   // Filters are indexed by the atoms of a query that stays fixed, which the working copy of an
   // R-group search does not. A target that is itself a query need not have one definite element
   // per atom to look up in a mask.
   _use_atom_filters = !_target.isQueryMolecule() && _markush.get() == nullptr;
   if (_use_atom_filters)
      _atom_filters.copy(analysis->atom_filters);
   else
      _atom_filters.clear();
   _prepareCounterShortcut();
   _unfold_target_h = !keep_target_implicit_h && analysis->unfold_target_h && !_target.isQueryMolecule();
   _aromaticity_needed = analysis->aromaticity_needed;

   // The enumerator gets this object as raw userdata and hands it back to the static callbacks, so
   // the matcher must stay at its address while a search is set up.
   _ee.free();
   _ee.create(_target);
   _ee->cb_match_vertex = _matchAtoms;
   _ee->cb_match_edge = _matchBonds;
   _ee->cb_vertex_remove = _removeAtom;
   _ee->cb_edge_add = _addBond;
   _ee->cb_embedding = _embedding;
   _ee->userdata = this;
   _ee->setSubgraph(searched);

   // The skipped atoms stay without a partner, so code that reads core_sub has to cope with
   // negative entries, as _checkComponents() does.
   for (int i = 0; i < analysis->skipped.size(); i++)
      _ee->ignoreSubgraphVertex(analysis->skipped[i]);

   // Clearing this flag permits the next find(), which refuses to run while the storage of an
   // earlier one counts as created.
   _embeddings_storage_created = false;
   _pinned = false;
}

// Readies the matcher for new contents of the same target object. The short way rewinds the
// enumerator and keeps the filters and the counter shortcut, which depend on the query side alone;
// it needs an outside analysis that still fits the query and the options. An R-group query goes
// through setQuery(), since its working copy is made per target. Pins made with fix() have to be
// made again afterwards.
void MoleculeSubstructureMatcher::targetChanged()
{
   if (_given_query == nullptr)
      throw Error("no query");
   const QueryAnalysis *analysis = query_analysis;
   if (_markush.get() != nullptr || analysis == nullptr || analysis->query != _query ||
       analysis->keep_query_hydrogens != keep_query_hydrogens || analysis->anchor_first_atom != anchor_first_atom)
   {
      setQuery(*_given_query);
      return;
   }
   _unfold_target_h = !keep_target_implicit_h && analysis->unfold_target_h && !_target.isQueryMolecule();
   // The fragment searches are rewound with the target's new contents at
   // their next check, like the enumerator here.
   _rewind(*analysis);
}

// Collects what a search must know about a query without looking at a target, so that one result
// can serve many targets. The per-atom arrays are sized to vertexEnd() and indexed by atom, gaps
// included.
void MoleculeSubstructureMatcher::analyseQuery(QueryMolecule &query, bool keep_query_hydrogens, bool anchor_first_atom,
                                               QueryAnalysis &out)
{
   out.query = &query;
   out.keep_query_hydrogens = keep_query_hydrogens;
   out.anchor_first_atom = anchor_first_atom;

   TAVREL_POOL_LOCAL(Array<int>, ignored);
   ignored.clear_resize(query.vertexEnd());
   if (keep_query_hydrogens)
      ignored.zerofill();
   else
      markIgnoredQueryHydrogens(query, ignored.data(), 0, 1);

   // The first atom is the one a caller pins to a target atom, so it has to take part in the
   // search: a fragment that begins with a plain hydrogen would otherwise lose its anchor.
   if (anchor_first_atom && query.vertexCount() > 0)
      ignored[query.vertexBegin()] = 0;

   out.atoms_in_3d.clear_resize(query.vertexEnd());
   out.atoms_in_3d.zerofill();
   if (query.spatial_constraints.begin() != query.spatial_constraints.end())
   {
      Molecule3dConstraintsChecker checker(query.spatial_constraints);
      checker.markUsedAtoms(out.atoms_in_3d.data(), 1);
   }

   out.skipped.clear();
   // An atom used by a 3D feature stays in even if it is marked as ignorable, since its position
   // is measured. R-sites are left out whatever the marks say.
   for (int i = query.vertexBegin(); i != query.vertexEnd(); i = query.vertexNext(i))
      if ((ignored[i] && !out.atoms_in_3d[i]) || query.isRSite(i))
         out.skipped.push(i);

   out.stereo_care_bonds = false;
   for (int e = query.edgeBegin(); e != query.edgeEnd() && !out.stereo_care_bonds; e = query.edgeNext(e))
      out.stereo_care_bonds = query.bondStereoCare(e);

   out.unfold_target_h = shouldUnfoldTargetHydrogens(query, keep_query_hydrogens);
   out.aromaticity_needed = AromaticityMatcher::isNecessary(query);

   out.atom_filters.clear_resize(query.vertexEnd());
   // Gaps in the numbering get a filter that passes everything and decides nothing, so that no
   // entry is left undefined; the entries of real atoms are overwritten by the loop after this
   // one.
   for (int i = 0; i < query.vertexEnd(); i++)
   {
      AtomFilter &filter = out.atom_filters[i];
      filter.elements[0] = filter.elements[1] = ~0ULL;
      filter.aromaticity = 3;
      filter.exact = false;
      filter.reads_aromaticity = false;
      filter.min_h = 0;
   }
   for (int i = query.vertexBegin(); i != query.vertexEnd(); i = query.vertexNext(i))
      makeAtomFilter(query, i, out.atom_filters[i]);
}

namespace
{
   // Target atoms (element, aromaticity) a node can accept: a superset, and
   // the very set when exact. kinds: 1 the node reads the element, 2 the
   // aromaticity.
   struct NodeSet
   {
      // One bit per atomic number from 0 to 127: number 17 is bit 17 of word 0, number 92 is bit
      // 28 of word 1.
      unsigned long long elements[2];
      // Bit 0 stands for the value 1 of getAtomAromaticity() and bit 1 for the value 2, so 3 sets
      // no limit.
      int aromaticity;
      bool exact;
      int kinds;
      // Kept apart from the mask: a node that accepts both values has mask 3 and yet reads the
      // property, and an unusual value must then go to the tree.
      bool reads_aromaticity;
   };

   void everything(NodeSet &set, bool exact)
   {
      set.elements[0] = set.elements[1] = ~0ULL;
      set.aromaticity = 3;
      set.exact = exact;
      set.kinds = 0;
      set.reads_aromaticity = false;
   }

   // Works bottom-up over the constraint tree. A result may admit too much but must not leave out
   // an atom the tree accepts, because _matchAtoms() rejects on it without consulting the tree. A
   // node the masks cannot express therefore widens to everything and gives up exact.
   void nodeSet(QueryMolecule::Atom *node, NodeSet &out)
   {
      switch (node->type)
      {
      case QueryMolecule::OP_NONE:
         everything(out, true);
         return;
      case QueryMolecule::ATOM_ELEMENT:
         everything(out, true);
         out.elements[0] = out.elements[1] = 0;
         // The range is clipped to what the masks can hold, since value_max may lie beyond 127 and
         // the index would leave the array. A range of 6 to 8 sets bits 6, 7 and 8 of word 0.
         for (int v = node->value_min < 0 ? 0 : node->value_min; v <= node->value_max && v < 128; v++)
            out.elements[v >> 6] |= 1ULL << (v & 63);
         out.kinds = 1;
         return;
      case QueryMolecule::ATOM_AROMATIC:
         everything(out, true);
         out.aromaticity = (node->valueWithinRange(1) ? 1 : 0) | (node->valueWithinRange(2) ? 2 : 0);
         out.kinds = 2;
         out.reads_aromaticity = true;
         return;
      case QueryMolecule::OP_AND:
         everything(out, true);
         // Picture a set as a rectangle of elements by aromaticity values. Two rectangles
         // intersect in a rectangle, so exact survives as long as the children have it. Without
         // children the full set remains, in line with the tree walk, where an empty AND holds.
         for (int i = 0; i < node->children.size(); i++)
         {
            NodeSet child;
            nodeSet(node->child(i), child);
            out.elements[0] &= child.elements[0];
            out.elements[1] &= child.elements[1];
            out.aromaticity &= child.aromaticity;
            out.exact = out.exact && child.exact;
            out.kinds |= child.kinds;
            out.reads_aromaticity = out.reads_aromaticity || child.reads_aromaticity;
         }
         return;
      case QueryMolecule::OP_OR: {
         if (node->children.size() == 0)
         {
            // accepts nothing
            everything(out, true);
            out.elements[0] = out.elements[1] = 0;
            out.aromaticity = 0;
            return;
         }
         everything(out, true);
         out.elements[0] = out.elements[1] = 0;
         out.aromaticity = 0;
         bool same_elements = true, same_aromaticity = true;
         NodeSet first;
         for (int i = 0; i < node->children.size(); i++)
         {
            NodeSet child;
            nodeSet(node->child(i), child);
            if (i == 0)
               first = child;
            // Children that agree on one property unite to a full rectangle. Carbon with value 1
            // or nitrogen with value 2 agree on neither: the masks become {6, 7} and 3, which
            // would also admit carbon with value 2, so that union is not exact.
            same_elements = same_elements && child.elements[0] == first.elements[0] &&
                            child.elements[1] == first.elements[1];
            same_aromaticity = same_aromaticity && child.aromaticity == first.aromaticity;
            out.elements[0] |= child.elements[0];
            out.elements[1] |= child.elements[1];
            out.aromaticity |= child.aromaticity;
            out.exact = out.exact && child.exact;
            out.kinds |= child.kinds;
            out.reads_aromaticity = out.reads_aromaticity || child.reads_aromaticity;
         }
         // a union of sets that read both the element and the aromaticity
         // is only bounded by the union of their masks, unless they agree on
         // one of the two
         if (out.kinds == 3 && !same_elements && !same_aromaticity)
            out.exact = false;
         return;
      }
      case QueryMolecule::OP_NOT: {
         NodeSet child;
         nodeSet(node->child(0), child);
         // the complement is known when the child's set is exact and reads
         // one property only
         if (!child.exact || child.kinds == 3)
         {
            // The complement of a set that is too wide would be too narrow and could turn away
            // atoms the tree accepts, so the answer falls back to everything.
            everything(out, false);
            return;
         }
         everything(out, true);
         out.reads_aromaticity = child.reads_aromaticity;
         if (child.kinds == 1)
         {
            out.elements[0] = ~child.elements[0];
            out.elements[1] = ~child.elements[1];
         }
         else if (child.kinds == 2)
            out.aromaticity = 3 & ~child.aromaticity;
         else
         {
            // the child accepts everything
            out.elements[0] = out.elements[1] = 0;
            out.aromaticity = 0;
         }
         out.kinds = child.kinds;
         return;
      }
      default:
         // Charges, ring properties, fragments and the like leave no trace in the masks, so the
         // tree has to judge them.
         everything(out, false);
         return;
      }
   }
} // namespace

// Element and aromaticity read as the tree reads them; a number beyond the
// masks or an unusual aromaticity value is left to the tree.
int MoleculeSubstructureMatcher::testAtomFilter(const AtomFilter &filter, BaseMolecule &target, int atom)
{
   int number = target.getAtomNumber(atom);
   if (number < 0 || number >= 128)
      return FILTER_UNKNOWN;
   if (((filter.elements[number >> 6] >> (number & 63)) & 1) == 0)
      return FILTER_FAILS;
   // A filter that concerns the element alone skips the aromaticity lookup, and an unusual
   // aromaticity value then does not matter to it.
   if (filter.aromaticity != 3 || filter.reads_aromaticity)
   {
      int arom = target.getAtomAromaticity(atom);
      if (arom != 1 && arom != 2)
         return FILTER_UNKNOWN;
      if (((filter.aromaticity >> (arom - 1)) & 1) == 0)
         return FILTER_FAILS;
   }
   // FILTER_DECIDES spares the caller the walk over the tree. FILTER_PASSES says no more than that
   // the atom lies inside the masks, with other constraints still open.
   return filter.exact ? FILTER_DECIDES : FILTER_PASSES;
}

void MoleculeSubstructureMatcher::makeAtomFilter(QueryMolecule &query, int atom, AtomFilter &out)
{
   NodeSet set;
   nodeSet(&query.getAtom(atom), set);
   out.elements[0] = set.elements[0];
   out.elements[1] = set.elements[1];
   out.aromaticity = set.aromaticity;
   out.exact = set.exact;
   out.reads_aromaticity = set.reads_aromaticity;
   out.min_h = query.getAtomMinH(atom);
}

// Pins a query atom to a target atom ahead of find(). The enumerator is created in setQuery(), so
// that must come first, here as for the ignore and mapping calls below. A pin that succeeds also
// makes find() skip its pass over the target's elements; a later pin that fails does not undo
// that.
bool MoleculeSubstructureMatcher::fix(int query_atom_idx, int target_atom_idx)
{
   bool fixed = _ee->fix(query_atom_idx, target_atom_idx);
   _pinned = _pinned || fixed;
   return fixed;
}

void MoleculeSubstructureMatcher::ignoreQueryAtom(int idx)
{
   _ee->ignoreSubgraphVertex(idx);
}

void MoleculeSubstructureMatcher::ignoreTargetAtom(int idx)
{
   _ee->ignoreSupergraphVertex(idx);
}

const int *MoleculeSubstructureMatcher::getQueryMapping()
{
   return _ee->getSubgraphMapping();
}

const int *MoleculeSubstructureMatcher::getTargetMapping()
{
   return _ee->getSupergraphMapping();
}

// Belongs to the latest find(). Asking before one, or after a new setQuery() or targetChanged(),
// is an error.
GraphEmbeddingsStorage &MoleculeSubstructureMatcher::getEmbeddingsStorage()
{
   if (!_embeddings_storage_created)
      throw ObjError("no object");
   return _embeddings_storage;
}

bool MoleculeSubstructureMatcher::needCoords(int geometry_mode, QueryMolecule &query)
{
   return geometry_mode != 0 || query.spatial_constraints.haveConstraints();
}

// Returns whether an embedding was accepted. A normal search stops at the first one, and
// findNext() can go on from there; with all_embeddings set the search goes on past accepted
// embeddings unless the callback ends it.
bool MoleculeSubstructureMatcher::find()
{
   if (_query == nullptr)
      throw Error("no query");

   QueryMolecule &query = *_query;

   // A query without coordinates is the caller's mistake, whereas a target without them is simply
   // no match. Both exits come before the unfolding, so the target is still untouched.
   if (geometry_mode != 0)
   {
      if (!query.have_xyz)
         throw Error("cannot do 3D match without XYZ in the query");
      if (!_target.have_xyz)
         return false;
   }

   _UnfoldedHydrogensGuard guard(*this);
   if (_unfold_target_h)
   {
      // The guard is armed only after the unfolding has returned, when _h_added describes this
      // call's hydrogens. With remove_unfolded_h off they stay in the target and the guard remains
      // disarmed.
      _unfoldTargetHydrogens();
      if (remove_unfolded_h)
         guard.arm();
      // Follows the unfolding, because the enumerator was set up on the target before these atoms
      // were added to it.
      _ee->validate();
   }

   // Query atoms that are equivalent as a graph can still be told apart by a 3D constraint or a
   // stereocentre, so the handler is withheld in those cases.
   bool use_equivalence = !query.spatial_constraints.haveConstraints() && query.stereocenters.size() == 0;
   _ee->setEquivalenceHandler(use_equivalence ? equivalence_handler : nullptr);

   _h_taken.clear_resize(_target.vertexEnd());
   _h_taken.zerofill();

   // made for this call's target contents
   _am.free();
   // Left out when the query does not need it; the bond callbacks take a null matcher to mean that
   // no aromaticity bookkeeping is wanted.
   if (aromaticity_check && _aromaticity_needed)
      _am.create(query, _target);

   _pi_systems_matcher.free();
   if (resonance && !_target.isQueryMolecule())
      _pi_systems_matcher.create(_target.asMolecule());

   // without features every embedding passes the checker
   _3d_constraint_checker.free();
   if (query.spatial_constraints.begin() != query.spatial_constraints.end())
      _3d_constraint_checker.create(query.spatial_constraints);

   // Permits one find() per set-up, since setQuery() and _rewind() are what clear the flag. If
   // this throws, an armed guard still takes the unfolded hydrogens out.
   if (_embeddings_storage_created)
      throw ObjError("create(): already have object");
   _embeddings_storage.clear();
   _embeddings_storage.unique_by_edges = distinct_by_edges;
   _embeddings_storage.check_uniqueness = distinct_embeddings;
   _embeddings_storage.save_edges = keep_embeddings;
   _embeddings_storage.save_mapping = keep_embeddings;
   _embeddings_storage_created = true;

   _accepted = false;
   // Refilled here and not in findNext(), which carries on with what is left of the allowance.
   _pairs_before_counters = pairs_before_counters;
   // a target without the elements some query atom needs ends the search
   // as the enumeration would, without one embedding; a pinned search (a
   // recursive atom checked at one target atom) is short, and the pass over
   // the target would cost more than it saves
   _rejected_by_elements = _use_atom_filters && !_pinned && !_targetHasFilterElements();
   // process() returns false when _embedding() has asked to stop. A target turned away by its
   // elements counts as not stopped, so a normal search then reports no match.
   bool stopped = !_rejected_by_elements && !_ee->process();

   guard.finish();

   // Without a store, "some embedding was accepted" is the only trace an
   // exhaustive search leaves, so it decides both ways.
   if (all_embeddings)
      return _accepted;
   return stopped;
}

// Resumes the enumeration behind the last embedding. Hydrogens removed at the end of the previous
// call are unfolded again first. The mapping built so far refers to atoms by index, so it stays
// valid only if they return to their old slots, which is why _removeUnfoldedHydrogens() is
// particular about its order.
bool MoleculeSubstructureMatcher::findNext()
{
   if (_query == nullptr)
      throw Error("no query");

   _UnfoldedHydrogensGuard guard(*this);
   // With remove_unfolded_h off the hydrogens of the previous call are still
   // there, and unfolding again would forget which atoms they are.
   if (_unfold_target_h && remove_unfolded_h)
   {
      _unfoldTargetHydrogens();
      guard.arm();
   }

   _accepted = false;
   // No enumeration was started for a target turned away by its elements, so there is none to
   // resume.
   bool found = !_rejected_by_elements && _ee->processNext();

   guard.finish();
   return found;
}

// Every query atom still to be placed must go to a target atom inside its
// filter's element mask; testAtomFilter leaves atoms whose number the masks
// do not hold to the tree, so such an atom could stand for any of them. One
// pass over the target's atoms turns away, for example, every halogen-free
// target of an aryl halide query before any pair is tried.
bool MoleculeSubstructureMatcher::_targetHasFilterElements()
{
   // find() calls this after the unfolding, so hydrogens that became atoms count as present; a
   // query atom that needs element 1 could otherwise be turned away wrongly.
   unsigned long long present[2] = {0, 0};
   for (int v = _target.vertexBegin(); v != _target.vertexEnd(); v = _target.vertexNext(v))
   {
      int number = _target.getAtomNumber(v);
      if (number < 0 || number >= 128)
         return true;
      present[number >> 6] |= 1ULL << (number & 63);
   }
   QueryMolecule &query = *_query;
   const int *core1 = _ee->getSubgraphMapping();
   int filters = _atom_filters.size();
   for (int i = query.vertexBegin(); i != query.vertexEnd() && i < filters; i = query.vertexNext(i))
   {
      // placed by a fixed pair, or left out of the search
      if (core1[i] != -1 && core1[i] != -2)
         continue;
      const AtomFilter &filter = _atom_filters[i];
      // No overlap in either word means that no target atom has an element this query atom
      // accepts. With hydrogen and carbon present, bits 1 and 6 are set, and a filter for 17 alone
      // meets neither.
      if ((filter.elements[0] & present[0]) == 0 && (filter.elements[1] & present[1]) == 0)
         return false;
   }
   return true;
}

void MoleculeSubstructureMatcher::_unfoldTargetHydrogens()
{
   _target.asMolecule().unfoldHydrogens(&_h_added, -1, false);
}

void MoleculeSubstructureMatcher::_removeUnfoldedHydrogens()
{
   TAVREL_POOL_LOCAL(Array<int>, to_remove);
   to_remove.clear();

   // Unfolding walks the atoms in index order and appends each atom's
   // hydrogens to its neighbour list, so this walk lists them in creation
   // order.
   int marked_end = _h_added.size();
   for (int v = _target.vertexBegin(); v != _target.vertexEnd(); v = _target.vertexNext(v))
   {
      // An added hydrogen is reached from the atom it hangs on, so it is passed over as a starting
      // point and gets listed once. Atoms at or beyond marked_end have no mark and count as
      // original.
      if (v < marked_end && _h_added[v])
         continue;
      const Vertex &vertex = _target.getVertex(v);
      for (int k = vertex.neiBegin(); k != vertex.neiEnd(); k = vertex.neiNext(k))
      {
         int nei = vertex.neiVertex(k);
         if (nei < marked_end && _h_added[nei])
            to_remove.push(nei);
      }
   }

   if (to_remove.size() == 0)
      return;

   // The pools hand out the most recently freed slot first: removing in
   // reverse creation order gives every slot back where it came from.
   for (int i = 0, j = to_remove.size() - 1; i < j; i++, j--)
   {
      // Hydrogens created in slots 5, 6 and 7 are removed as 7, 6, 5. Slot 5 is then the most
      // recently freed one and the first to be given out at the next unfolding.
      int tmp = to_remove[i];
      to_remove[i] = to_remove[j];
      to_remove[j] = tmp;
   }
   _target.removeAtoms(to_remove);
}

// --- enumerator callbacks ---------------------------------------------------

bool MoleculeSubstructureMatcher::_matchAtoms(Graph &, Graph &, const int *core_sub, int sub_idx, int super_idx,
                                              void *userdata)
{
   // Each test below is a veto on the proposed pair, and the first failure ends it. Masks and
   // counts come ahead of the component check and the tree walk, while the neighbourhood counters
   // and the affine fit come last, so that most of the cost falls on pairs that have already
   // passed the rest.
   MoleculeSubstructureMatcher &self = *(MoleculeSubstructureMatcher *)userdata;
   QueryMolecule &query = *self._query;
   BaseMolecule &target = self._target;

   // A 3D feature measures real atoms, never a hydrogen the search made up.
   if (self._unfold_target_h && sub_idx < self._atoms_in_3d.size() &&
       self._atoms_in_3d[sub_idx] && super_idx < self._h_added.size() && self._h_added[super_idx])
      return false;

   unsigned int flags = ALL_FLAGS;
   // inside a pi-system charges and valences belong to the placement that
   // checkEmbedding chooses
   MoleculePiSystemsMatcher *pi_systems = self._pi_systems_matcher.get();
   if (pi_systems != nullptr && pi_systems->isAtomInPiSystem(super_idx))
      flags &= ~(CHECK_CHARGE | CHECK_VALENCE);

   const AtomFilter *filter = nullptr;
   if (self._use_atom_filters && sub_idx < self._atom_filters.size())
      filter = &self._atom_filters[sub_idx];

   // Compares the fewest hydrogens the query atom needs with the most the target atom can have: 3
   // against 2 rejects the pair. A negative maximum lets it through, and pseudo-atoms and R-sites
   // are not asked for one.
   int min_h = filter != nullptr ? filter->min_h : query.getAtomMinH(sub_idx);
   if (min_h > 0 && !target.isPseudoAtom(super_idx) && !target.isRSite(super_idx))
   {
      int max_h = target.getAtomMaxH(super_idx);
      if (max_h >= 0 && min_h > max_h)
         return false;
   }

   bool decided = false;
   bool filtered = false;
   if (filter != nullptr)
   {
      int outcome = testAtomFilter(*filter, target, super_idx);
      if (outcome == FILTER_FAILS)
         return false;
      // FILTER_UNKNOWN leaves both flags false: the tree is walked, and the counter shortcut,
      // whose reasoning rests on the element mask, is not applied to this pair.
      filtered = outcome != FILTER_UNKNOWN;
      decided = outcome == FILTER_DECIDES;
   }

   if (!self._checkComponents(core_sub, sub_idx, super_idx))
      return false;

   // an R-group search merges and removes fragments as it goes: a search
   // prepared for one could outlive it
   MoleculeSubstructureMatcher *owner = self._markush.get() == nullptr ? &self : nullptr;
   if (!decided &&
       !_matchQueryAtomNode(&query.getAtom(sub_idx), target, super_idx, self.fragment_cache, owner, flags))
      return false;

   // The types are compared as ordered values, so the target's must rank at least as high as the
   // query's. The arrangement around the centre is left to the checks on the complete embedding.
   if (query.stereocenters.getType(sub_idx) > target.stereocenters.getType(super_idx))
      return false;

   // A pair the counters reject leads to no embedding, so leaving them out
   // changes the work and nothing else. Most hits are found in fewer pairs
   // than it takes to work the target's counters out: they are asked only
   // once a search has tried that many.
   bool counters_pass = filtered && sub_idx < self._counters_pass.size() && self._counters_pass[sub_idx] != 0;
   if (!counters_pass && self._query_nei_counters != nullptr && self._target_nei_counters != nullptr)
   {
      // The allowance is used up by pairs that get this far without the shortcut. With
      // pairs_before_counters set to 3, three of them go on untested and the fourth is the first
      // to reach testSubstructure().
      if (self._pairs_before_counters > 0)
         self._pairs_before_counters--;
      else if (!self._query_nei_counters->testSubstructure(*self._target_nei_counters, sub_idx, super_idx,
                                                           pi_systems == nullptr))
         return false;
   }

   // Mode 1 fits coordinates while the mapping grows and prunes at a single pair; mode 2 waits for
   // the complete embedding in _embedding_common().
   if (self.geometry_mode == 1 && !self._checkAffineFit(core_sub, sub_idx, super_idx))
      return false;

   return true;
}

// Query atoms with the same positive component number must land in one connected component of the
// target, and atoms with different numbers in different ones. Zero, or an index past the array,
// makes no demand. With the numbers 1, 1 and 2, the first two atoms must share a target component
// and the third must lie outside it. Comparing a new atom with those already placed is enough, as
// the relation is symmetric.
bool MoleculeSubstructureMatcher::_checkComponents(const int *core_sub, int sub_idx, int super_idx)
{
   QueryMolecule &query = *_query;
   const Array<int> &components = query.components;

   int component = sub_idx < components.size() ? components[sub_idx] : 0;
   if (component <= 0)
      return true;

   int target_component = _target.vertexComponent(super_idx);

   for (int j = query.vertexBegin(); j != query.vertexEnd(); j = query.vertexNext(j))
   {
      if (j == sub_idx || core_sub[j] < 0)
         continue;
      int other = j < components.size() ? components[j] : 0;
      if (other <= 0)
         continue;

      bool same_target_component = _target.vertexComponent(core_sub[j]) == target_component;
      if ((other == component) != same_target_component)
         return false;
   }
   return true;
}

// Tests whether the atoms placed so far, together with the new pair, can be laid over each other
// by their coordinates.
bool MoleculeSubstructureMatcher::_checkAffineFit(const int *core_sub, int sub_idx, int super_idx)
{
   QueryMolecule &query = *_query;

   TAVREL_POOL_LOCAL(Array<int>, mapping);
   mapping.clear_resize(query.vertexEnd());
   if (mapping.size() > 0)
      memcpy(mapping.data(), core_sub, sizeof(int) * (size_t)mapping.size());
   // The pair on trial goes into a copy of the mapping, since core_sub belongs to the enumerator
   // and may not be changed by a check.
   mapping[sub_idx] = super_idx;

   GraphAffineMatcher matcher(query, _target, mapping.data());
   matcher.cb_get_xyz = getAtomPos;

   // n is the size of the whole set to be fitted, not the number of atoms placed so far, so the
   // bound stays the same during a search. With rms_limit 0.5 and four atoms it is 0.5 * 2 = 1.0.
   int n = query.vertexCount();
   if (query.fixed_atoms.size() > 0)
   {
      matcher.fixed_vertices = &query.fixed_atoms;
      n = query.fixed_atoms.size();
   }

   // the matcher bounds the summed squared deviation
   return matcher.match(rms_limit * sqrtf((float)n));
}

// A bond inside a pi-system can have another order in another resonance form, so its order test is
// suspended. Topology and the remaining bond constraints still apply.
bool MoleculeSubstructureMatcher::_matchBonds(Graph &, Graph &, int sub_idx, int super_idx, void *userdata)
{
   MoleculeSubstructureMatcher &self = *(MoleculeSubstructureMatcher *)userdata;
   unsigned int flags = ALL_FLAGS;
   MoleculePiSystemsMatcher *pi_systems = self._pi_systems_matcher.get();
   if (pi_systems != nullptr && pi_systems->isBondInPiSystem(super_idx))
      flags &= ~CHECK_BOND_ORDER;
   return matchQueryBond(&self._query->getBond(sub_idx), self._target, sub_idx, super_idx, self._am.get(), flags);
}

// Counterpart of _addBond() for backtracking. If the record were not undone, the aromaticity
// matcher would judge later pairs by a mapping that has been given up.
void MoleculeSubstructureMatcher::_removeAtom(Graph &subgraph, int sub_idx, void *userdata)
{
   MoleculeSubstructureMatcher &self = *(MoleculeSubstructureMatcher *)userdata;
   removeAtom(subgraph, sub_idx, self._am.get());
}

void MoleculeSubstructureMatcher::_addBond(Graph &subgraph, Graph &supergraph, int sub_idx, int super_idx,
                                           void *userdata)
{
   MoleculeSubstructureMatcher &self = *(MoleculeSubstructureMatcher *)userdata;
   addBond(subgraph, supergraph, sub_idx, super_idx, self._am.get());
}

// Records whether the query bond now lies on an aromatic target bond. matchQueryBond() feels these
// records through canFixQueryBond(), so the bookkeeping has to follow each step of the
// enumeration.
void MoleculeSubstructureMatcher::addBond(Graph &, Graph &supergraph, int sub_idx, int super_idx,
                                          AromaticityMatcher *am)
{
   if (am == nullptr)
      return;
   BaseMolecule &target = static_cast<BaseMolecule &>(supergraph);
   am->fixQueryBond(sub_idx, target.getBondOrder(super_idx) == AROMATIC_BOND_ORDER);
}

void MoleculeSubstructureMatcher::removeAtom(Graph &, int sub_idx, AromaticityMatcher *am)
{
   if (am == nullptr)
      return;
   am->unfixNeighbourQueryBond(sub_idx);
}

void MoleculeSubstructureMatcher::getAtomPos(Graph &graph, int vertex_idx, Vec3f &pos)
{
   pos.copy(static_cast<BaseMolecule &>(graph).getAtomXyz(vertex_idx));
}

bool MoleculeSubstructureMatcher::_isSingleBond(Graph &graph, int edge_idx)
{
   return static_cast<BaseMolecule &>(graph).getBondOrder(edge_idx) == 1;
}

// A return value of 1 lets the enumeration go on and 0 ends it. While an R-group search has not
// reached the end of its site list, the mapping is an intermediate one and is passed to the
// R-group step in place of the final checks.
int MoleculeSubstructureMatcher::_embedding(Graph &, Graph &, int *core_sub, int *core_super, void *userdata)
{
   MoleculeSubstructureMatcher &self = *(MoleculeSubstructureMatcher *)userdata;
   MarkushContext *markush = self._markush.get();
   if (markush != nullptr && markush->level < markush->site_list.size())
      return self._embedding_markush(core_sub, core_super);
   return self._embedding_common(core_sub, core_super);
}

// Judges a complete mapping. A failed check returns 1, meaning look further, and since storing,
// highlighting, _accepted and the callback come after the checks, it does not count as a hit.
int MoleculeSubstructureMatcher::_embedding_common(int *core_sub, int *core_super)
{
   QueryMolecule &query = *_query;

   // without stereocentres or stereo-care bonds in the query (the given
   // one, not a working copy) both checks hold
   bool plain = _markush.get() == nullptr;
   if ((!plain || query.stereocenters.size() > 0) &&
       !MoleculeStereocenters::checkSub(query.stereocenters, _target.stereocenters, core_sub, false))
      return 1;

   if ((!plain || _query_stereo_care) && !MoleculeCisTrans::checkSub(query, _target, core_sub))
      return 1;

   if (!MoleculeAlleneStereo::checkSub(query, _target, core_sub))
      return 1;

   if (_3d_constraint_checker.get() != nullptr && !_3d_constraint_checker->check(_target, core_sub))
      return 1;

   // For an aromatic target bond, matchQueryBond() established no more than that the query bond
   // could become aromatic. Whether such bonds work out together can be told only now that the
   // mapping is complete.
   if (_am.get() != nullptr && !_am->match(core_sub, core_super))
      return 1;

   if (_pi_systems_matcher.get() != nullptr && !_pi_systems_matcher->checkEmbedding(query, core_sub))
      return 1;

   if (geometry_mode == 2 && !_checkConformationFit(core_sub))
      return 1;

   if (_markush.get() != nullptr && !_checkRGroupConditions())
      return 1;

   // Comes after the other checks, so that a rejected mapping does not enter the storage and stand
   // in the way of a later one as a duplicate. A refusal by the storage is handled like a failed
   // check.
   if ((distinct_embeddings || keep_embeddings) && !_embeddings_storage.addEmbedding(_target, query, core_sub))
      return 1;

   if (highlight)
      _target.highlightSubmolecule(query, core_sub, true);

   // Set ahead of the callback, because a callback that returns false ends the search even under
   // all_embeddings, and find() must still report the hit.
   _accepted = true;

   if (embedding_callback != nullptr && !embedding_callback(query, _target, core_sub, core_super, embedding_context))
      return 0;

   return all_embeddings ? 1 : 0;
}

// Fits a complete embedding by its coordinates while allowing turns about single bonds. The pieces
// are fitted one after another, and one that fails rejects the embedding.
bool MoleculeSubstructureMatcher::_checkConformationFit(const int *core_sub)
{
   QueryMolecule &query = *_query;

   // Each connected piece of the embedding may turn on its own.
   Filter mapped(core_sub, Filter::GREATER, -1);
   GraphDecomposer decomposer(query);
   int n_components = decomposer.decompose(&mapped, nullptr);
   const Array<int> &decomposition = decomposer.getDecomposition();

   TAVREL_POOL_LOCAL(Array<int>, component_mapping);

   for (int c = 0; c < n_components; c++)
   {
      // fffill() sets the entries to -1, so atoms of other pieces, and query atoms without a
      // partner, are absent from the mapping this matcher gets.
      component_mapping.clear_resize(query.vertexEnd());
      component_mapping.fffill();
      for (int v = query.vertexBegin(); v != query.vertexEnd(); v = query.vertexNext(v))
         if (decomposition[v] == c)
            component_mapping[v] = core_sub[v];

      EdgeRotationMatcher matcher(query, _target, component_mapping.data());
      matcher.cb_get_xyz = getAtomPos;
      matcher.cb_can_rotate = _isSingleBond;
      matcher.equalize_edges = true;
      if (!matcher.match(rms_limit, 0.1f))
         return false;
   }
   return true;
}

// --- constraint evaluation --------------------------------------------------

bool MoleculeSubstructureMatcher::matchQueryAtom(QueryMolecule::Atom *query, BaseMolecule &target, int super_idx,
                                                 FragmentMatchCache *fmcache, unsigned int flags)
{
   // Without an owner there are no prepared searches to borrow, so a recursive fragment not found
   // in the cache gets a temporary matcher of its own.
   return _matchQueryAtomNode(query, target, super_idx, fmcache, nullptr, flags);
}

bool MoleculeSubstructureMatcher::_matchQueryAtomNode(QueryMolecule::Atom *query, BaseMolecule &target,
                                                      int super_idx, FragmentMatchCache *fmcache,
                                                      MoleculeSubstructureMatcher *owner, unsigned int flags)
{
   // The answer for a test the flags have switched off. A NOT flips it, so that such a test does
   // not cause a rejection by itself: starting from true, a charge test under one NOT answers
   // false, which the NOT turns into true; under two it answers true again.
   bool skipped = (flags & SKIPPED_IS_TRUE) != 0;

   switch (query->type)
   {
   case QueryMolecule::OP_NONE:
      return true;
   case QueryMolecule::OP_AND:
      for (int i = 0; i < query->children.size(); i++)
         if (!_matchQueryAtomNode(query->child(i), target, super_idx, fmcache, owner, flags))
            return false;
      return true;
   case QueryMolecule::OP_OR:
      for (int i = 0; i < query->children.size(); i++)
         if (_matchQueryAtomNode(query->child(i), target, super_idx, fmcache, owner, flags))
            return true;
      return false;
   case QueryMolecule::OP_NOT:
      return !_matchQueryAtomNode(query->child(0), target, super_idx, fmcache, owner, flags ^ SKIPPED_IS_TRUE);
   case QueryMolecule::ATOM_ELEMENT:
      return query->valueWithinRange(target.getAtomNumber(super_idx));
   case QueryMolecule::ATOM_PSEUDO_LABEL:
      return target.isPseudoAtom(super_idx) && query->label.size() > 0 &&
             strcmp(target.getPseudoAtom(super_idx), query->label.data()) == 0;
   case QueryMolecule::ATOM_RSITE:
      return true;
   case QueryMolecule::ATOM_CHARGE:
      if (!(flags & CHECK_CHARGE))
         return skipped;
      return query->valueWithinRange(target.getAtomCharge(super_idx));
   case QueryMolecule::ATOM_ISOTOPE:
      return query->valueWithinRange(target.getAtomIsotope(super_idx));
   case QueryMolecule::ATOM_RADICAL: {
      // Pseudo-atoms and R-sites fail, and so does an atom whose radical cannot be determined.
      // Under a NOT these cases therefore match. The valence test below works the same way.
      if (target.isPseudoAtom(super_idx) || target.isRSite(super_idx))
         return false;
      int radical = target.getAtomRadical_NoThrow(super_idx, -1);
      return radical != -1 && query->valueWithinRange(radical);
   }
   case QueryMolecule::ATOM_VALENCE: {
      if (!(flags & CHECK_VALENCE))
         return skipped;
      if (target.isPseudoAtom(super_idx) || target.isRSite(super_idx))
         return false;
      int valence = target.getAtomValence_NoThrow(super_idx, -1);
      return valence != -1 && query->valueWithinRange(valence);
   }
   case QueryMolecule::ATOM_DEGREE: {
      // Implicit hydrogens count as connections, so the way hydrogens are stored does not change
      // the result: a methyl carbon gives 1 + 3 with implicit ones and 4 + 0 with drawn ones.
      int degree = target.getVertex(super_idx).degree();
      if (!target.isPseudoAtom(super_idx) && !target.isRSite(super_idx))
         degree += target.asMolecule().getImplicitH(super_idx);
      return query->valueWithinRange(degree);
   }
   case QueryMolecule::ATOM_BOND_ORDER_SUM: {
      int conn = target.asMolecule().getAtomConnectivity_NoThrow(super_idx, -1);
      // an aromatic atom counts as in the molecule's Kekulé form, whatever notation it came in
      if (conn == -1 && target.getAtomAromaticity(super_idx) == 1)
         conn = _kekuleConnectivity(target.asMolecule(), super_idx, fmcache);
      return conn != -1 && query->valueWithinRange(conn);
   }
   case QueryMolecule::ATOM_H_COUNT:
      if (target.isPseudoAtom(super_idx) || target.isRSite(super_idx))
         return false;
      return query->valueWithinRange(target.getAtomTotalH(super_idx));
   case QueryMolecule::ATOM_SUBSTITUENT_COUNT:
      return query->valueWithinRange(target.getAtomSubstCount(super_idx));
   case QueryMolecule::ATOM_RING_COUNT:
      return query->valueWithinRange(target.vertexCountSSSR(super_idx));
   case QueryMolecule::ATOM_MIN_RING_SIZE:
      return query->valueWithinRange(target.vertexSmallestRingSize(super_idx));
   case QueryMolecule::ATOM_RING_BOND_COUNT:
   case QueryMolecule::ATOM_RING_BONDS_DRAWN:
      return query->valueWithinRange(target.getAtomRingBondsCount(super_idx));
   case QueryMolecule::ATOM_UNSATURATED:
      return !target.isSaturatedAtom(super_idx);
   case QueryMolecule::ATOM_FRAGMENT:
      // The flags are not handed on. The fragment is matched under the settings of its own
      // matcher, so the cached verdict does not depend on which tests this pair had switched off.
      return _matchRecursiveFragment(*query, target, super_idx, fmcache, owner);
   case QueryMolecule::ATOM_AROMATIC:
      return query->valueWithinRange(target.getAtomAromaticity(super_idx));
   case QueryMolecule::ATOM_HIGHLIGHTED:
      return query->valueWithinRange(target.isAtomHighlighted(super_idx) ? 1 : 0);
   default:
      throw Error("bad query atom type: %d", query->type);
   }
}

namespace
{
   // Per atom, the bond-order sum (implicit hydrogens included) that the first Kekulé form of the
   // molecule gives an aromatic atom whose bonds do not tell it; -1 for every other atom and for an
   // atom of a group that has no Kekulé form.
   void kekuleConnectivities(Molecule &mol, Array<int> &out)
   {
      int v_end = mol.vertexEnd();
      out.clear_resize(v_end);
      // Sets the entries to -1, which stays the answer for atoms skipped further down and for the
      // whole molecule if the search for a form fails.
      out.fffill();
      TAVREL_POOL_LOCAL(Array<int>, doubles);
      TAVREL_POOL_LOCAL(Array<char>, in_form);
      doubles.clear_resize(v_end);
      doubles.zerofill();
      in_form.clear_resize(v_end);
      in_form.zerofill();

      TAVREL_POOL_LOCAL(DearomatizationsStorage, forms);
      forms.clear();
      try
      {
         Dearomatizer dearomatizer(mol, nullptr);
         dearomatizer.findFirstDearomatizations(forms);
      }
      catch (Dearomatizer::TimeoutException &)
      {
         // Caught ahead of the general handler, so that running out of time is not mistaken for a
         // molecule without a form; the caller would then cache -1 for its aromatic atoms.
         throw;
      }
      catch (Exception &)
      {
         // no form to count by: the atoms stay without a sum
         return;
      }

      for (int g = 0; g < forms.getGroupsCount(); g++)
      {
         if (forms.getGroupDearomatizationsCount(g) == 0)
            continue;
         const int *bonds = forms.getGroupBonds(g);
         // Form 0 of the group is the one counted. A set bit j makes bond j of the group a double
         // bond and adds one to both of its ends.
         const byte *bits = forms.getGroupDearomatization(g, 0);
         for (int j = 0; j < forms.getGroupBondsCount(g); j++)
         {
            const Edge &edge = mol.getEdge(bonds[j]);
            in_form[edge.begin] = in_form[edge.end] = 1;
            if (bitGetBit(bits, j))
            {
               doubles[edge.begin]++;
               doubles[edge.end]++;
            }
         }
      }

      for (int v = mol.vertexBegin(); v != v_end; v = mol.vertexNext(v))
      {
         // Atoms outside these groups, and atoms whose own bonds already tell the sum, keep -1.
         if (in_form[v] == 0 || mol.getAtomConnectivity_NoThrow(v, -1) != -1)
            continue;
         // an aromatic bond is single in the form unless it is one of the atom's doubles
         int conn = doubles[v];
         // A ring carbon with two aromatic bonds, one of them double in the form, starts at 1 and
         // reaches 1 + 1 + 1 = 3; with one implicit hydrogen the result is 4. A ring nitrogen
         // without a double bond starts at 0, reaches 2 and gives 3 with its hydrogen.
         const Vertex &vertex = mol.getVertex(v);
         for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
         {
            int order = mol.getBondOrder(vertex.neiEdge(i));
            if (order == AROMATIC_BOND_ORDER)
               conn++;
            else if (order != -1)
               conn += order;
         }
         // An attachment point stands for a bond that is not drawn, so each one found on the atom
         // adds 1.
         for (int k = 1; k <= mol.attachmentPointCount(); k++)
         {
            int atom;
            for (int a = 0; (atom = mol.getAttachmentPoint(k, a)) != -1; a++)
               if (atom == v)
                  conn++;
         }
         // A hydrogen count set on the atom takes precedence over one derived from the sum. If the
         // count comes out negative there is no meaningful total, and the atom keeps -1.
         int h = mol.isImplicitHSet(v) ? mol.getImplicitH_NoThrow(v, -1) : mol.calcImplicitHForConnectivity(v, conn);
         out[v] = h < 0 ? -1 : conn + h;
      }
   }
} // namespace

int MoleculeSubstructureMatcher::_kekuleConnectivity(Molecule &target, int atom, FragmentMatchCache *fmcache)
{
   // The sums of all atoms come out of one search for a form: with a cache they are worked out once
   // per target and kept under the empty text, which no fragment uses.
   if (fmcache != nullptr && fmcache->size() > atom)
   {
      const int *known = (*fmcache)[atom].at2("");
      if (known != nullptr)
         return *known;
   }
   TAVREL_POOL_LOCAL(Array<int>, sums);
   kekuleConnectivities(target, sums);
   if (fmcache != nullptr)
   {
      fmcache->expand(target.vertexEnd());
      // Files the sums of the aromatic atoms in one go, -1 included, so that a molecule without a
      // form is not searched again for its next atom. The at2() test avoids inserting a key twice.
      for (int v = target.vertexBegin(); v != target.vertexEnd(); v = target.vertexNext(v))
         if (target.getAtomAromaticity(v) == 1 && (*fmcache)[v].at2("") == nullptr)
            (*fmcache)[v].insert("", sums[v]);
   }
   return sums[atom];
}

// Tells whether the fragment can be embedded with its first atom on super_idx. The cache is
// required even for a fragment without a text, because nested matchers need it in turn for
// fragments inside the fragment.
bool MoleculeSubstructureMatcher::_matchRecursiveFragment(QueryMolecule::Atom &node, BaseMolecule &target,
                                                          int super_idx, FragmentMatchCache *fmcache,
                                                          MoleculeSubstructureMatcher *owner)
{
   if (fmcache == nullptr)
      throw Error("unexpected 'fragment' constraint");

   QueryMolecule *fragment = node.fragment.get();
   if (fragment == nullptr || fragment->vertexCount() == 0)
      throw Error("empty fragment");

   // The SMARTS text is the cache key; a fragment without one is searched
   // at every evaluation.
   TAVREL_POOL_LOCAL(Array<char>, key);
   key.clear();
   const Array<char> &text = fragment->fragment_smarts;
   for (int i = 0; i < text.size() && text[i] != 0; i++)
      key.push(text[i]);
   // Tested before the terminator is appended, after which the key would have a length in any
   // case.
   bool cached = key.size() > 0;
   key.push(0);

   if (cached)
   {
      // Verdicts are filed under the target atom and the text and under nothing else, so a cache
      // must not be carried over to other target contents.
      fmcache->expand(super_idx + 1);
      const int *value = (*fmcache)[super_idx].at2(key.data());
      if (value != nullptr)
         return *value != 0;
   }

   bool result;
   // The owner's prepared searches are bound to its own target, hence the address test. Fragments
   // with R-groups are kept out, as setQuery() would search a working copy and the prepared
   // analysis would not fit it.
   if (owner != nullptr && &owner->_target == &target && fragment->rgroups.getRGroupCount() == 0)
      result = owner->_searchFragment(*fragment, super_idx);
   else
   {
      MoleculeSubstructureMatcher matcher(target.asMolecule());
      matcher.anchor_first_atom = true;
      matcher.fragment_cache = fmcache;
      matcher.setQuery(*fragment);
      if (!matcher.fix(fragment->vertexBegin(), super_idx))
         result = false;
      else
         result = matcher.find();
   }

   // The slot is looked up afresh and not remembered from above, because the nested search may
   // have expanded the cache in the meantime.
   if (cached)
      (*fmcache)[super_idx].insert(key.data(), result ? 1 : 0);

   return result;
}

// Matchers kept ready for the fragments of one query and found by fragment address. The object
// itself is borrowed from a pool, so its allocations can serve later matchers too.
class MoleculeSubstructureMatcher::_FragmentSearches
{
public:
   struct Entry
   {
      // Declared ahead of matcher, which points to it through query_analysis: members are
      // destroyed in reverse order, so the matcher goes first.
      QueryAnalysis analysis;
      Obj<MoleculeSubstructureMatcher> matcher;
   };

   // entries below used are live; the others (and the analyses' arrays)
   // are kept for the next borrower
   PtrArray<Entry> entries;
   int used = 0;
   RedBlackMap<const QueryMolecule *, int> index;
};

// Runs the fragment with its first atom pinned to super_idx. The first call for a fragment pays
// for the analysis and the set-up; later calls rewind the same matcher and pin it elsewhere.
bool MoleculeSubstructureMatcher::_searchFragment(QueryMolecule &fragment, int super_idx)
{
   if (_fragment_searches == nullptr)
   {
      _fragment_searches = &_fragmentSearchesPool().getVacant(_fragment_searches_idx);
      _fragment_searches->used = 0;
      _fragment_searches->index.clear();
   }
   _FragmentSearches &searches = *_fragment_searches;

   _FragmentSearches::Entry *entry;
   const int *slot = searches.index.at2(&fragment);
   if (slot != nullptr)
   {
      entry = searches.entries[*slot];
      // The matcher still carries the pin and the mapping of its last search, so it has to be
      // rewound before a new atom can be pinned.
      entry->matcher->_rewind(entry->analysis);
   }
   else
   {
      if (searches.used == searches.entries.size())
         searches.entries.add(new _FragmentSearches::Entry());
      entry = searches.entries[searches.used];
      // a setup that failed half-way may have left one
      entry->matcher.free();
      // Analysed with query hydrogens not kept and the first atom as anchor, the very settings the
      // matcher below has. setQuery() compares them and would analyse the fragment a second time
      // if they differed.
      analyseQuery(fragment, false, true, entry->analysis);
      MoleculeSubstructureMatcher &m = entry->matcher.create(_target.asMolecule());
      m.anchor_first_atom = true;
      m.fragment_cache = fragment_cache;
      m.query_analysis = &entry->analysis;
      m.setQuery(fragment);
      // Registered last. If the set-up throws, used and index still describe finished entries
      // alone, and the half-made matcher is freed when its slot is tried again.
      searches.index.insert(&fragment, searches.used);
      searches.used++;
   }

   MoleculeSubstructureMatcher &m = entry->matcher.ref();
   if (!m.fix(fragment.vertexBegin(), super_idx))
      return false;
   return m.find();
}

// Brings the matcher back to the state in which setQuery() leaves it, without building a new
// enumerator. The skipped atoms are declared again after the restart, just as they are after
// creation.
void MoleculeSubstructureMatcher::_rewind(const QueryAnalysis &analysis)
{
   _ee->restart();
   for (int i = 0; i < analysis.skipped.size(); i++)
      _ee->ignoreSubgraphVertex(analysis.skipped[i]);
   _embeddings_storage_created = false;
   _pinned = false;
}

// Frees the matchers, which are bound to this target and to fragments of the current query, but
// keeps the entries, so that the arrays of their analyses can be filled again.
void MoleculeSubstructureMatcher::_dropFragmentSearches()
{
   if (_fragment_searches == nullptr)
      return;
   _FragmentSearches &searches = *_fragment_searches;
   for (int i = 0; i < searches.used; i++)
      searches.entries[i]->matcher.free();
   searches.used = 0;
   searches.index.clear();
}

// Emptied before it goes back to the pool, because the next borrower may work on another target
// and must not find matchers tied to this one.
void MoleculeSubstructureMatcher::_releaseFragmentSearches()
{
   if (_fragment_searches == nullptr)
      return;
   _dropFragmentSearches();
   _fragment_searches = nullptr;
   _fragmentSearchesPool().release(_fragment_searches_idx);
}

_ReusableVariablesPool<MoleculeSubstructureMatcher::_FragmentSearches> &MoleculeSubstructureMatcher::
    _fragmentSearchesPool()
{
   static ThreadSafeStaticObj<_ReusableVariablesPool<_FragmentSearches>> pool;
   return pool.ref();
}

bool MoleculeSubstructureMatcher::matchQueryBond(QueryMolecule::Bond *query, BaseMolecule &target, int sub_idx,
                                                 int super_idx, AromaticityMatcher *am, unsigned int flags)
{
   switch (query->type)
   {
   case QueryMolecule::OP_NONE:
      return true;
   case QueryMolecule::OP_AND:
      for (int i = 0; i < query->children.size(); i++)
         if (!matchQueryBond(query->child(i), target, sub_idx, super_idx, am, flags))
            return false;
      return true;
   case QueryMolecule::OP_OR:
      for (int i = 0; i < query->children.size(); i++)
         if (matchQueryBond(query->child(i), target, sub_idx, super_idx, am, flags))
            return true;
      return false;
   case QueryMolecule::OP_NOT:
      return !matchQueryBond(query->child(0), target, sub_idx, super_idx, am, flags ^ SKIPPED_IS_TRUE);
   case QueryMolecule::BOND_ORDER:
      // The answer for a suspended order test; as with atoms, the NOT case flips the bit on the
      // way down.
      if (!(flags & CHECK_BOND_ORDER))
         return (flags & SKIPPED_IS_TRUE) != 0;
      if (am != nullptr)
      {
         // An aromatic target bond is decided by whether the query bond may
         // still become aromatic; its Kekule order is checked on the whole
         // embedding.
         if (target.getBondOrder(super_idx) == AROMATIC_BOND_ORDER)
            return am->canFixQueryBond(sub_idx, true);
         // A target bond that is not aromatic needs the opposite: the query bond must still be
         // free to stay non-aromatic. After that its order is compared as usual.
         if (!am->canFixQueryBond(sub_idx, false))
            return false;
      }
      return target.possibleBondOrder(super_idx, query->value);
   case QueryMolecule::BOND_TOPOLOGY:
      return target.getEdgeTopology(super_idx) == query->value;
   case QueryMolecule::ATOM_HIGHLIGHTED:
      return (target.isBondHighlighted(super_idx) ? 1 : 0) == query->value;
   default:
      throw Error("bad query bond type: %d", query->type);
   }
}

// --- query hydrogens ----------------------------------------------------------

// A plain hydrogen that the search may leave out: the target keeps its
// hydrogens implicit, and nothing else about the neighbour depends on it.
static bool _isPlainHydrogen(BaseMolecule &mol, int atom)
{
   return mol.getAtomNumber(atom) == 1 && mol.possibleAtomIsotope(atom, 0);
}

static bool _hasCisTransBond(BaseMolecule &mol, int atom)
{
   const Vertex &vertex = mol.getVertex(atom);
   for (int k = vertex.neiBegin(); k != vertex.neiEnd(); k = vertex.neiNext(k))
      if (mol.cis_trans.getParity(vertex.neiEdge(k)) != 0)
         return true;
   return false;
}

// Writes marks for the indices 0 to vertexEnd() - 1, so the caller's array must be at least that
// long. Gaps in the numbering get unmarked_value.
void MoleculeSubstructureMatcher::markIgnoredHydrogens(BaseMolecule &mol, int *marks, int unmarked_value,
                                                       int mark_value)
{
   int n = mol.vertexEnd();
   for (int i = 0; i < n; i++)
      marks[i] = unmarked_value;

   bool is_query = mol.isQueryMolecule();

   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      if (!_isPlainHydrogen(mol, i))
         continue;
      // A recursive fragment puts a condition on the hydrogen itself, which a mere hydrogen count
      // on its neighbour could not express.
      if (is_query && mol.asQueryMolecule().getAtom(i).hasConstraint(QueryMolecule::ATOM_FRAGMENT))
         continue;

      const Vertex &vertex = mol.getVertex(i);
      // Only a hydrogen with exactly one neighbour can be reduced to that neighbour's hydrogen
      // count; a lone or bridging one has to stay an atom.
      if (vertex.degree() != 1)
         continue;

      int nei = vertex.neiVertex(vertex.neiBegin());
      // When two plain hydrogens are bonded to each other both stay, as otherwise nothing of the
      // pair would be left to search for.
      if (_isPlainHydrogen(mol, nei))
         continue;
      // At a stereocentre, and likewise next to a cis-trans bond below, the hydrogen can be one of
      // the positions that define the arrangement, so it has to be mapped.
      if (mol.stereocenters.exists(nei))
         continue;
      if (_hasCisTransBond(mol, nei))
         continue;

      marks[i] = mark_value;
   }
}

// The order of the two steps matters: the 3D pass takes back marks that the first one has set.
void MoleculeSubstructureMatcher::markIgnoredQueryHydrogens(QueryMolecule &query, int *marks, int unmarked_value,
                                                            int mark_value)
{
   markIgnoredHydrogens(query, marks, unmarked_value, mark_value);

   // a hydrogen that a 3D feature measures must be matched
   if (query.spatial_constraints.begin() == query.spatial_constraints.end())
      return;
   Molecule3dConstraintsChecker checker(query.spatial_constraints);
   checker.markUsedAtoms(marks, unmarked_value);
}

bool MoleculeSubstructureMatcher::shouldUnfoldTargetHydrogens(QueryMolecule &query, bool keep_query_hydrogens)
{
   return _shouldUnfoldTargetHydrogens(query, false, keep_query_hydrogens);
}

// Tells whether some query atom may need a hydrogen that the target holds as a mere count. The
// conditions have to agree with markIgnoredHydrogens(): a hydrogen that stays in the search needs
// a target atom to land on. Fragments inside atom constraints and R-group fragments are examined
// as well.
bool MoleculeSubstructureMatcher::_shouldUnfoldTargetHydrogens(QueryMolecule &query, bool is_fragment,
                                                               bool keep_query_hydrogens)
{
   int first_atom = query.vertexBegin();

   for (int i = query.vertexBegin(); i != query.vertexEnd(); i = query.vertexNext(i))
   {
      if (query.isRSite(i))
         continue;

      if (query.possibleAtomNumberAndIsotope(i, 1, 0))
      {
         const Vertex &vertex = query.getVertex(i);

         if (vertex.degree() > 1)
            continue;
         // An unbonded atom has no neighbour whose hydrogen count could stand in for it.
         if (vertex.degree() == 0)
            return true;

         int bond = vertex.neiEdge(vertex.neiBegin());
         // A terminal hydrogen hangs on a single chain bond, so an atom behind a multiple or ring
         // bond cannot stand for one. A negative order passes this test.
         if (query.getBondOrder(bond) > 1 || query.getBondTopology(bond) == EDGE_TOPOLOGY_RING)
            continue;

         // one single chain bond: the atom may stand for a target hydrogen
         // that has to be an atom to be matched
         if (query.getAtomNumber(i) == -1)
            return true;
         // The first atom of a fragment gets pinned, so it takes part in the search even as a
         // plain hydrogen; analyseQuery() clears its ignore mark for the same reason.
         if (is_fragment && i == first_atom)
            return true;
         if (keep_query_hydrogens)
            return true;

         // These are the neighbours for which markIgnoredHydrogens() keeps the hydrogen in the
         // search.
         int nei = vertex.neiVertex(vertex.neiBegin());
         if (query.stereocenters.exists(nei))
            return true;
         if (_hasCisTransBond(query, nei))
            return true;
      }

      if (_shouldUnfoldTargetHydrogens_A(&query.getAtom(i), keep_query_hydrogens))
         return true;
   }

   MoleculeRGroups &rgroups = query.rgroups;
   int n_rgroups = rgroups.getRGroupCount();
   // R-group numbers start at 1. Their fragments may take part in a match, so a hydrogen in one of
   // them calls for unfolding just like one in the query proper.
   for (int i = 1; i <= n_rgroups; i++)
   {
      PtrPool<BaseMolecule> &frags = rgroups.getRGroup(i).fragments;
      for (int j = frags.begin(); j != frags.end(); j = frags.next(j))
         if (frags[j]->isQueryMolecule() &&
             _shouldUnfoldTargetHydrogens(frags[j]->asQueryMolecule(), is_fragment, keep_query_hydrogens))
            return true;
   }

   return false;
}

bool MoleculeSubstructureMatcher::_shouldUnfoldTargetHydrogens_A(QueryMolecule::Atom *atom, bool keep_query_hydrogens)
{
   if (atom->type == QueryMolecule::ATOM_FRAGMENT)
      return _shouldUnfoldTargetHydrogens(atom->fragment.ref(), true, keep_query_hydrogens);

   if (atom->type == QueryMolecule::OP_AND || atom->type == QueryMolecule::OP_OR ||
       atom->type == QueryMolecule::OP_NOT)
   {
      // A NOT is descended into as well, since the verdict on a negated fragment also depends on
      // hydrogens being present as atoms.
      for (int i = 0; i < atom->children.size(); i++)
         if (_shouldUnfoldTargetHydrogens_A(atom->child(i), keep_query_hydrogens))
            return true;
   }

   return false;
}

// --- search order of SMARTS queries -------------------------------------------

// Higher ranks are rarer in drug-like structures and go first.
static int _frequencyRank(int number)
{
   // Ranks have to stay within 0 to 12: _transpositionKey() subtracts them from 12 and has room
   // for 16 values.
   switch (number)
   {
   case 6:
      return 0;
   case 1:
      return 1;
   case 8:
      return 2;
   case 7:
      return 3;
   case 15:
      return 4;
   case 9:
      return 5;
   case 16:
      return 6;
   case 14:
      return 7;
   case 17:
      return 8;
   case 35:
      return 9;
   case 53:
      return 10;
   case 85:
      return 11;
   default:
      return 12;
   }
}

static bool _hasRingBond(BaseMolecule &mol, int atom)
{
   const Vertex &vertex = mol.getVertex(atom);
   for (int k = vertex.neiBegin(); k != vertex.neiEnd(); k = vertex.neiNext(k))
      if (mol.getEdgeTopology(vertex.neiEdge(k)) == EDGE_TOPOLOGY_RING)
         return true;
   return false;
}

// The order is decided by a few properties of each atom; they are computed once per atom, not per comparison,
// because a query atom's element and pseudo-atom tests walk its constraint tree and a huge query would spend
// seconds in the sort's comparisons. Lower keys go first: pseudo-atoms, then rarer elements (hydrogen, carbon and
// unknown atoms last), then ring atoms, then higher frequency ranks, then higher degrees.
void MoleculeSubstructureMatcher::makeTransposition(BaseMolecule &mol, Array<int> &transposition_out)
{
   Array<long long> keys;
   // Indexed by atom number. Gaps are left unset, which does no harm because the sort looks up
   // only the atoms listed in transposition_out.
   keys.clear_resize(mol.vertexEnd());
   transposition_out.clear();
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      transposition_out.push(i);
      keys[i] = _transpositionKey(mol, i);
   }
   transposition_out.qsort(_compare, &keys);
}

long long MoleculeSubstructureMatcher::_transpositionKey(BaseMolecule &mol, int atom)
{
   int number = mol.getAtomNumber(atom);
   long long key = mol.isPseudoAtom(atom) ? 0 : 1;
   // Each step shifts the key and appends a field, so earlier fields outweigh later ones. A ring
   // carbon runs 1, 3, 6 and ends at 6 * 16 + 12 = 108; a chain nitrogen runs 1, 2, 5 and ends at
   // 5 * 16 + 9 = 89, so the nitrogen goes first.
   key = key * 2 + ((number == 1 || number == 6 || number == -1) ? 1 : 0);
   key = key * 2 + (_hasRingBond(mol, atom) ? 0 : 1);
   key = key * 16 + (12 - _frequencyRank(number));
   // A higher degree has to give a lower key, hence the subtraction: degree 3 gives 2147483644 and
   // degree 1 gives 2147483646. The value stays below 2^32 and cannot run into the fields above
   // it.
   return (key << 32) + (0x7fffffffLL - mol.getVertex(atom).degree());
}

int MoleculeSubstructureMatcher::_compare(int &i1, int &i2, void *context)
{
   const Array<long long> &keys = *(const Array<long long> *)context;
   // Compared and not subtracted, because a 64-bit difference cut down to int could lose its sign.
   long long k1 = keys[i1], k2 = keys[i2];
   return k1 < k2 ? -1 : (k1 > k2 ? 1 : 0);
}

} // namespace tavrel
