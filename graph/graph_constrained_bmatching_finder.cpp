/*
 * Solves the edge multiplicity problem as a flow on a skew-symmetric network that the constructor
 * lays out once. Flow runs from the source through a single arc to a root, down the nested set
 * vertices to the graph vertices, and over the edge arcs into the mirrored half. The arc indices
 * stored during construction are how the capacity setters later reach the network. Set and node
 * arcs start at capacity 0 and edge arcs at 1, so capacities have to be set before findMatching,
 * which fills the arrays behind the result getters.
 */
#include "graph/graph_constrained_bmatching_finder.h"

#include "graph/skew_symmetric_flow_finder.h"

namespace tavrel
{

IMPL_ERROR(GraphConstrainedBMatchingFinder, "b-matching finder")

GraphConstrainedBMatchingFinder::GraphConstrainedBMatchingFinder(const Graph &g,
                                                   const ObjArray<Array<int>> &nodes_per_set,
                                                   const Array<int> *nodes_per_set_parents)
    : _g(g), TAVREL_POOL_MEMBER_INIT(_network), TAVREL_POOL_MEMBER_INIT(_edges_graph_to_net),
      TAVREL_POOL_MEMBER_INIT(_vertices_graph_to_net), TAVREL_POOL_MEMBER_INIT(_vertices_capacity_arc_per_set),
      TAVREL_POOL_MEMBER_INIT(_constraint_sets), TAVREL_POOL_MEMBER_INIT(_edge_matching_multiplicity),
      TAVREL_POOL_MEMBER_INIT(_node_incident_edges_count), _source_edge(-1)
{
   int sets_count = nodes_per_set.size();

   // Pooled objects come back with their previous user's contents. Free
   // slots get -1 so that a stray index fails instead of reaching some
   // unrelated part of the network.
   _edges_graph_to_net.resize(_g.edgeEnd());
   _edges_graph_to_net.fffill();
   // Only sized here, like the incident edge counts below: the values mean nothing until
   // findMatching writes them.
   _edge_matching_multiplicity.resize(_g.edgeEnd());
   _vertices_graph_to_net.resize(_g.vertexEnd());
   _vertices_graph_to_net.fffill();
   _node_incident_edges_count.resize(_g.vertexEnd());

   _constraint_sets.resize(sets_count);
   for (int i = 0; i < sets_count; i++)
   {
      _constraint_sets[i].vertex = -1;
      _constraint_sets[i].capacity_arc = -1;
   }

   _vertices_capacity_arc_per_set.clear();
   for (int i = 0; i < sets_count; i++)
   {
      Array<int> &arcs = _vertices_capacity_arc_per_set.push();
      // One slot per graph vertex lets a set and vertex pair be looked up without a search; a slot
      // left at -1 means the set does not list that vertex.
      arcs.resize(_g.vertexEnd());
      arcs.fffill();
   }

   _network.clear();
   int source = _network.addVertex();
   _network.setSource(source);
   int root = _network.addVertex();
   _source_edge = _network.addArc(source, root, 0);

   // The order matters: the arcs added by the last two steps join network vertices that the first
   // two have recorded.
   _createVertices();
   _createSets(sets_count, root, nodes_per_set_parents);
   _connectVerticesWithSets(nodes_per_set);
   _createEdges();
}

void GraphConstrainedBMatchingFinder::_createVertices()
{
   for (int v = _g.vertexBegin(); v != _g.vertexEnd(); v = _g.vertexNext(v))
      _vertices_graph_to_net[v] = _network.addVertex();
}

void GraphConstrainedBMatchingFinder::_createSets(int n, int root, const Array<int> *nodes_per_set_parents)
{
   // A parent chain longer than the number of sets runs in a cycle, and
   // building it would recurse without end.
   if (nodes_per_set_parents != nullptr)
   {
      for (int i = 0; i < n; i++)
      {
         int steps = 0;
         // An acyclic chain has at most n - 1 parents. With two sets that name each other, the
         // walk from set 0 goes 1, 0, 1 and throws on the third step.
         for (int p = (*nodes_per_set_parents)[i]; p != -1; p = (*nodes_per_set_parents)[p])
            if (++steps > n)
               throw Error("parent sets of node set %d form a cycle", i);
      }
   }

   for (int i = 0; i < n; i++)
      _createSet(i, root, nodes_per_set_parents);
}

void GraphConstrainedBMatchingFinder::_createSet(int idx, int root, const Array<int> *nodes_per_set_parents)
{
   // Already built, either by the caller's loop or as the parent of an earlier set.
   if (_constraint_sets[idx].vertex != -1)
      return;

   int v = _network.addVertex();
   int from = root;

   if (nodes_per_set_parents != nullptr)
   {
      int parent = (*nodes_per_set_parents)[idx];
      if (parent != -1)
      {
         // The parent's vertex is the tail of this set's arc, so it must exist first. With parents
         // {1, -1}, building set 0 also builds set 1, and the later call for set 1 returns at
         // once.
         _createSet(parent, root, nodes_per_set_parents);
         from = _constraint_sets[parent].vertex;
      }
   }

   ConstraintSet &set = _constraint_sets[idx];
   set.vertex = v;
   set.capacity_arc = _network.addArc(from, v, 0);
}

void GraphConstrainedBMatchingFinder::_connectVerticesWithSets(const ObjArray<Array<int>> &nodes_per_set)
{
   for (int i = 0; i < nodes_per_set.size(); i++)
   {
      const Array<int> &nodes = nodes_per_set[i];
      int set_vertex = _constraint_sets[i].vertex;
      Array<int> &arcs = _vertices_capacity_arc_per_set[i];

      for (int j = 0; j < nodes.size(); j++)
      {
         int node = nodes[j];
         int net_vertex = _vertices_graph_to_net[node];

         if (net_vertex == -1)
            throw Error("node set %d lists vertex %d that is not in the graph", i, node);

         // A vertex listed by several sets gets an arc from each, so its supplies add up. If one
         // set lists it twice, only the last arc is recorded and the earlier one stays at capacity
         // 0.
         arcs[node] = _network.addArc(set_vertex, net_vertex, 0);
      }
   }
}

void GraphConstrainedBMatchingFinder::_createEdges()
{
   for (int e = _g.edgeBegin(); e != _g.edgeEnd(); e = _g.edgeNext(e))
   {
      const Edge &edge = _g.getEdge(e);
      int from = _vertices_graph_to_net[edge.begin];
      // The arc ends at the mirror of the second vertex, so a unit on it uses capacity at one end
      // of the edge, and its symmetric counterpart does the same at the other end.
      int to = _network.getSymmetricVertex(_vertices_graph_to_net[edge.end]);

      _edges_graph_to_net[e] = _network.addArc(from, to, 1);
   }
}

int GraphConstrainedBMatchingFinder::_nodeCapacityArc(int node, int set_id) const
{
   int arc = _vertices_capacity_arc_per_set[set_id][node];

   // Stops a vertex that the set does not list before -1 is used as an arc index.
   if (arc == -1)
      throw Error("node has no arc to the specified set");
   return arc;
}

void GraphConstrainedBMatchingFinder::setNodeCapacity(int node, int capacity, int set_id)
{
   _network.setArcCapacity(_nodeCapacityArc(node, set_id), capacity);
}

int GraphConstrainedBMatchingFinder::getNodeCapacity(int node, int set_id) const
{
   return _network.getArcCapacity(_nodeCapacityArc(node, set_id));
}

void GraphConstrainedBMatchingFinder::setNodeSetCapacity(int set_id, int capacity)
{
   // This arc carries the supply of the set and of the sets nested in it: a parent capacity of 3
   // holds two children of capacity 2 to 3 in total.
   _network.setArcCapacity(_constraint_sets[set_id].capacity_arc, capacity);
}

int GraphConstrainedBMatchingFinder::getNodeSetCapacity(int set_id) const
{
   return _network.getArcCapacity(_constraint_sets[set_id].capacity_arc);
}

void GraphConstrainedBMatchingFinder::setMaxEdgeMultiplicity(int edge, int capacity)
{
   _network.setArcCapacity(_edges_graph_to_net[edge], capacity);
}

int GraphConstrainedBMatchingFinder::getMaxEdgeMultiplicity(int edge) const
{
   return _network.getArcCapacity(_edges_graph_to_net[edge]);
}

bool GraphConstrainedBMatchingFinder::findMatching(int n)
{
   // every matched edge end is a unit on each side of the symmetric network
   _network.setArcCapacity(_source_edge, 2 * n);

   int flow;
   {
      SkewSymmetricFlowFinder flow_finder(_network);
      flow_finder.process();

      // The loop below adds to these counts, so the totals of the previous call must go first.
      _node_incident_edges_count.zerofill();

      for (int e = _g.edgeBegin(); e != _g.edgeEnd(); e = _g.edgeNext(e))
      {
         int m = flow_finder.getArcValue(_edges_graph_to_net[e]);
         const Edge &edge = _g.getEdge(e);

         _edge_matching_multiplicity[e] = m;
         _node_incident_edges_count[edge.begin] += m;
         _node_incident_edges_count[edge.end] += m;
      }

      flow = flow_finder.getArcValue(_source_edge);
      // A chosen edge takes two units from the source, one per end, so an odd total cannot stand
      // for whole edges.
      if (flow % 2 != 0)
         throw Error("algorithmic error: flow should be even");
   }

   // For n = 3 the source arc allows 6 units; a flow of 4 means only two edges fit and gives
   // false. The multiplicities found are kept in that case too.
   return flow / 2 == n;
}

int GraphConstrainedBMatchingFinder::getEdgeMultiplicity(int edge) const
{
   return _edge_matching_multiplicity[edge];
}

int GraphConstrainedBMatchingFinder::getNodeIncidentEdgesCount(int node) const
{
   return _node_incident_edges_count[node];
}

} // namespace tavrel
