/*
 * Tracks, for each query bond, whether the search has laid it on an aromatic target bond, and
 * tests a finished embedding against the Kekule structures of the matched target part. The fix and
 * unfix methods write the shared state array as the search advances and backs out; match() only
 * reads it. match() copies the matched bonds into a scratch molecule, turns aromatic bonds that
 * lost their ring into single ones, then fixes the asked orders one by one. Enumerating the
 * structures is the costly step, so it waits until a bond needs it.
 */
#include "molecule/matching/molecule_arom_match.h"

#include "foundation/obj.h"
#include "graph/filter.h"
#include "graph/spanning_tree.h"
#include "molecule/molecule_dearom.h"
#include "molecule/query_molecule.h"

namespace tavrel
{

IMPL_ERROR(AromaticityMatcher, "AromaticityMatcher")

AromaticityMatcher::AromaticityMatcher(QueryMolecule &query, BaseMolecule &molecule)
    : _query(query),
      _base(molecule),
      TAVREL_POOL_MEMBER_INIT(_matching_edges_state),
      TAVREL_POOL_MEMBER_INIT(_molecule_copy),
      _submolecule(nullptr)
{
   // Pooled storage may come with earlier contents. Starting from size 0 makes validateQuery()
   // below fill the whole array with _FREE instead of keeping stale states.
   _matching_edges_state.clear();
   _molecule_copy.clear();

   if (molecule.isQueryMolecule())
   {
      // _query_copy owns the new molecule; _submolecule merely points at whichever of the two
      // copies is in use and must not be deleted.
      _query_copy.reset(molecule.neu());
      _submolecule = _query_copy.get();
   }
   else
      _submolecule = &_molecule_copy;

   validateQuery();
}

AromaticityMatcher::~AromaticityMatcher()
{
}

bool AromaticityMatcher::isNecessary(QueryMolecule &query)
{
   for (int e = query.edgeBegin(); e != query.edgeEnd(); e = query.edgeNext(e))
   {
      if (!query.aromaticity.canBeAromatic(e))
         continue;

      QueryMolecule::Bond &bond = query.getBond(e);
      // An order of 1 or 2 is enough of a reason: such a bond could be laid on an aromatic one and
      // would then need a Kekule structure to back it.
      if (bond.possibleValue(QueryMolecule::BOND_ORDER, 1) || bond.possibleValue(QueryMolecule::BOND_ORDER, 2))
         return true;
   }

   MoleculeRGroups &rgroups = query.rgroups;
   int n_rgroups = rgroups.getRGroupCount();
   // R-groups are numbered from 1. The recursive call also looks into the R-groups that a fragment
   // has itself.
   for (int i = 1; i <= n_rgroups; i++)
   {
      PtrPool<BaseMolecule> &frags = rgroups.getRGroup(i).fragments;
      // a plain fragment carries no can-be-aromatic marks
      for (int j = frags.begin(); j != frags.end(); j = frags.next(j))
         if (frags[j]->isQueryMolecule() && isNecessary(frags[j]->asQueryMolecule()))
            return true;
   }

   return false;
}

void AromaticityMatcher::validateQuery()
{
   int old_size = _matching_edges_state.size();
   // States are indexed by bond index, so the array needs edgeEnd() entries, not the number of
   // bonds: indices can have gaps. It grows but does not shrink.
   int new_size = _query.edgeEnd();
   if (new_size > old_size)
      _matching_edges_state.expandFill(new_size, _FREE);
}

bool AromaticityMatcher::canFixQueryBond(int query_edge_idx, bool aromatic)
{
   // A bond past the end of the array was added after the last validateQuery() and counts as free.
   // fixQueryBond() has no such fallback, so validateQuery() must run before that bond is fixed.
   int state = query_edge_idx < _matching_edges_state.size() ? _matching_edges_state[query_edge_idx] : _FREE;

   if (state != _FREE)
      return state == (aromatic ? _AROMATIC : _NON_AROMATIC);

   if (aromatic)
      return _query.aromaticity.canBeAromatic(query_edge_idx);
   // A free bond can be fixed non-aromatic without a look at the query; only the aromatic state
   // needs the query's can-be-aromatic mark.
   return true;
}

void AromaticityMatcher::fixQueryBond(int query_edge_idx, bool aromatic)
{
   int new_state = aromatic ? _AROMATIC : _NON_AROMATIC;
   int &state = _matching_edges_state[query_edge_idx];

   // Fixing a bond again in the same state does nothing. Changing the state needs unfixQueryBond()
   // first; otherwise the two sides of the search disagree and this throws.
   if (state != _FREE && state != new_state)
      throw Error("bond has already been fixed with another state");
   state = new_state;
}

void AromaticityMatcher::unfixQueryBond(int query_edge_idx)
{
   _matching_edges_state[query_edge_idx] = _FREE;
}

void AromaticityMatcher::unfixNeighbourQueryBond(int query_atom_idx)
{
   // Frees the bonds to mapped and unmapped neighbours alike; for a bond that was not fixed the
   // write changes nothing.
   const Vertex &vertex = _query.getVertex(query_atom_idx);
   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      unfixQueryBond(vertex.neiEdge(i));
}

bool AromaticityMatcher::match(const int *core_sub, const int *core_super)
{
   // Most embeddings fix no bond that needs a Kekule order: accept them
   // without building anything.
   bool need_full_test = false;
   for (int e = _query.edgeBegin(); e != _query.edgeEnd(); e = _query.edgeNext(e))
   {
      if (e >= _matching_edges_state.size() || _matching_edges_state[e] != _AROMATIC)
         continue;
      // A bond without an order constraint takes the aromatic bond as it is, and so does one that
      // asks for the aromatic order itself. Neither needs a Kekule structure.
      if (!_query.getBond(e).hasConstraint(QueryMolecule::BOND_ORDER))
         continue;
      if (_query.getBondOrder(e) == AROMATIC_BOND_ORDER)
         continue;
      need_full_test = true;
      break;
   }
   if (!need_full_test)
      return true;

   TAVREL_POOL_LOCAL(Array<int>, mapping);
   TAVREL_POOL_LOCAL(Array<int>, edges);
   TAVREL_POOL_LOCAL(Array<int>, base_edges_mask);
   TAVREL_POOL_LOCAL(Array<int>, external_conn);
   TAVREL_POOL_LOCAL(Array<int>, aromatic_edge_flags);
   TAVREL_POOL_LOCAL(Array<int>, is_edge_in_aromatic_cycle);

   // The position in mapping matters: further down, mapping[v] is read as the target atom behind
   // vertex v of the copy.
   mapping.clear();
   for (int v = _query.vertexBegin(); v != _query.vertexEnd(); v = _query.vertexNext(v))
      if (core_sub[v] >= 0)
         mapping.push(core_sub[v]);

   edges.clear();
   // Marks the target bonds covered by a query bond. A target bond between two matched atoms that
   // has no query bond stays 0, and so counts as external at both its ends.
   base_edges_mask.clear_resize(_base.edgeEnd());
   base_edges_mask.zerofill();
   for (int e = _query.edgeBegin(); e != _query.edgeEnd(); e = _query.edgeNext(e))
   {
      const Edge &edge = _query.getEdge(e);
      int beg = core_sub[edge.begin];
      int end = core_sub[edge.end];
      if (beg < 0 || end < 0)
         continue;

      int target_edge = _base.findEdgeIndex(beg, end);
      if (target_edge == -1)
         throw Error("(AromaticityMatcher::match) target edge wasn't found");
      edges.push(target_edge);
      base_edges_mask[target_edge] = 1;
   }

   BaseMolecule &sub = *_submolecule;
   sub.makeEdgeSubmolecule(_base, mapping, edges, nullptr, BaseMolecule::SKIP_ALL);

   // What the copy's atoms are bonded to outside the matched part.
   external_conn.clear_resize(sub.vertexEnd());
   external_conn.zerofill();
   for (int v = sub.vertexBegin(); v != sub.vertexEnd(); v = sub.vertexNext(v))
   {
      const Vertex &vertex = _base.getVertex(mapping[v]);
      for (int k = vertex.neiBegin(); k != vertex.neiEnd(); k = vertex.neiNext(k))
      {
         int e = vertex.neiEdge(k);
         if (base_edges_mask[e])
            continue;
         int order = _base.getBondOrder(e);
         // An outside aromatic bond counts as 1, since its Kekule order is not known here. An atom
         // with one aromatic and one double bond outside gets 1 + 2 = 3; an order of 0 or below
         // adds nothing.
         if (order == AROMATIC_BOND_ORDER)
            external_conn[v] += 1;
         else if (order > 0)
            external_conn[v] += order;
      }
   }

   // An aromatic bond of the copy on no cycle of aromatic bonds lost its
   // ring with the unmatched atoms: it can have no Kekule order there.
   aromatic_edge_flags.clear_resize(sub.edgeEnd());
   aromatic_edge_flags.zerofill();
   for (int e = sub.edgeBegin(); e != sub.edgeEnd(); e = sub.edgeNext(e))
      if (sub.getBondOrder(e) == AROMATIC_BOND_ORDER)
         aromatic_edge_flags[e] = 1;

   // Holds 0 for a bond on no aromatic cycle, 1 for one on such a cycle and, after the next loop,
   // 2 for an aromatic bond that was made single.
   is_edge_in_aromatic_cycle.clear_resize(sub.edgeEnd());
   is_edge_in_aromatic_cycle.zerofill();
   {
      // The tree walks aromatic bonds alone, so a ring closed through a non-aromatic bond does not
      // count as a cycle.
      Filter aromatic_edges(aromatic_edge_flags.data(), Filter::EQUAL, 1);
      SpanningTree tree(sub, nullptr, &aromatic_edges);
      tree.markAllEdgesInCycles(is_edge_in_aromatic_cycle.data(), 1);
   }

   // A chain of four atoms matched inside benzene copies three aromatic bonds and no ring: all
   // three become single and get mark 2. Matching the six-membered ring leaves its bonds aromatic
   // with mark 1.
   for (int e = sub.edgeBegin(); e != sub.edgeEnd(); e = sub.edgeNext(e))
   {
      if (aromatic_edge_flags[e] != 1 || is_edge_in_aromatic_cycle[e] == 1)
         continue;
      if (sub.isQueryMolecule())
         sub.asQueryMolecule().resetBond(e, new QueryMolecule::Bond(QueryMolecule::BOND_ORDER, 1));
      else
         sub.asMolecule().setBondOrder(e, 1, false);
      is_edge_in_aromatic_cycle[e] = 2;
   }

   TAVREL_POOL_LOCAL(DearomatizationsStorage, dearomatizations);
   // built when the first bond asks for a Kekule order, once per call
   Obj<Dearomatizer> dearomatizer;
   Obj<DearomatizationMatcher> dearomatization_matcher;

   for (int e = sub.edgeBegin(); e != sub.edgeEnd(); e = sub.edgeNext(e))
   {
      const Edge &edge = sub.getEdge(e);
      int query_beg = core_super[mapping[edge.begin]];
      int query_end = core_super[mapping[edge.end]];
      int query_edge = (query_beg >= 0 && query_end >= 0) ? _query.findEdgeIndex(query_beg, query_end) : -1;
      if (query_edge == -1)
         throw Error("(AromaticityMatcher::match) query edge wasn't found");

      if (_matching_edges_state[query_edge] != _AROMATIC)
         continue;

      QueryMolecule::Bond &qbond = _query.getBond(query_edge);
      // The query bond accepts an aromatic ring bond directly, so no structure has to agree with
      // it. This must come before the test of mark 2, which would reject the embedding.
      if (qbond.possibleValuePair(QueryMolecule::BOND_ORDER, AROMATIC_BOND_ORDER, QueryMolecule::BOND_TOPOLOGY,
                                  EDGE_TOPOLOGY_RING))
         continue;

      if (is_edge_in_aromatic_cycle[e] == 2)
         return false;

      if (!qbond.hasNoConstraintExcept(QueryMolecule::BOND_ORDER, QueryMolecule::BOND_TOPOLOGY))
         throw Error("Only bond with order and topology constraints are supported");

      bool can_be_single =
          qbond.possibleValuePair(QueryMolecule::BOND_ORDER, 1, QueryMolecule::BOND_TOPOLOGY, EDGE_TOPOLOGY_RING);
      bool can_be_double =
          qbond.possibleValuePair(QueryMolecule::BOND_ORDER, 2, QueryMolecule::BOND_TOPOLOGY, EDGE_TOPOLOGY_RING);
      // A bond that may be single as well as double fits either order, so it puts no condition on
      // the Kekule structure.
      if (can_be_single == can_be_double)
         continue;

      if (dearomatization_matcher.get() == nullptr)
      {
         dearomatizer.create(sub, external_conn.data());
         dearomatizer->enumerateDearomatizations(dearomatizations);
         dearomatization_matcher.create(dearomatizations, sub, external_conn.data());
      }

      // every later bond is tested against the structures that agree with
      // the orders fixed so far
      int order = can_be_single ? 1 : 2;
      // Benzene has two Kekule structures. Fixing one bond as double leaves one of them, in which
      // the adjacent bonds are single; a neighbour that also asks for double then fails here.
      // Testing the bonds separately would accept both.
      if (!dearomatization_matcher->isAbleToFixBond(e, order))
         return false;
      dearomatization_matcher->fixBond(e, order);
   }

   return true;
}

} // namespace tavrel
