#ifndef TAVREL_GRAPH_GRAPH_CONSTRAINED_BMATCHING_FINDER_H
#define TAVREL_GRAPH_GRAPH_CONSTRAINED_BMATCHING_FINDER_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/obj_array.h"
#include "foundation/reusable_obj.h"
#include "foundation/reusable_obj_array.h"
#include "graph/graph.h"
#include "graph/skew_symmetric_network.h"

namespace tavrel
{

// Chooses a multiplicity for every edge so that the multiplicities sum to a
// requested number and the edge ends at every vertex respect the capacities
// of the node sets that list it. Sets may be nested: a child set's supply
// counts against its parent's capacity.
//
// The problem is built once into a skew-symmetric network; only capacities
// change afterwards, and every findMatching call solves it from the zero flow.
class GraphConstrainedBMatchingFinder
{
public:
   DECL_ERROR;

   // Set i of nodes_per_set lists graph vertices; entry i of nodes_per_set_parents
   // (which may be null) is the parent set of set i, or -1.
   GraphConstrainedBMatchingFinder(const Graph &g, const ObjArray<Array<int>> &nodes_per_set,
                           const Array<int> *nodes_per_set_parents);

   GraphConstrainedBMatchingFinder(const GraphConstrainedBMatchingFinder &) = delete;
   GraphConstrainedBMatchingFinder &operator=(const GraphConstrainedBMatchingFinder &) = delete;

   void setNodeCapacity(int node, int capacity, int set_id);
   int getNodeCapacity(int node, int set_id) const;

   void setNodeSetCapacity(int set_id, int capacity);
   int getNodeSetCapacity(int set_id) const;

   void setMaxEdgeMultiplicity(int edge, int capacity);
   int getMaxEdgeMultiplicity(int edge) const;

   // True when the edge multiplicities can sum to exactly n.
   bool findMatching(int n);

   // Results of the last findMatching.
   int getEdgeMultiplicity(int edge) const;
   int getNodeIncidentEdgesCount(int node) const;

   struct ConstraintSet
   {
      int vertex;
      int capacity_arc;
   };

private:
   // Read-only access to the network layout for white-box tests.
   friend struct GraphConstrainedBMatchingFinderInspector;

   void _createVertices();
   void _createSets(int n, int root, const Array<int> *nodes_per_set_parents);
   void _createSet(int idx, int root, const Array<int> *nodes_per_set_parents);
   void _connectVerticesWithSets(const ObjArray<Array<int>> &nodes_per_set);
   void _createEdges();

   int _nodeCapacityArc(int node, int set_id) const;

   const Graph &_g;

   using IntArrays = ReusableObjArray<Array<int>>;

   TAVREL_POOL_MEMBER(SkewSymmetricNetwork, _network);
   TAVREL_POOL_MEMBER(Array<int>, _edges_graph_to_net);
   TAVREL_POOL_MEMBER(Array<int>, _vertices_graph_to_net);
   TAVREL_POOL_MEMBER(IntArrays, _vertices_capacity_arc_per_set);
   TAVREL_POOL_MEMBER(Array<ConstraintSet>, _constraint_sets);
   TAVREL_POOL_MEMBER(Array<int>, _edge_matching_multiplicity);
   TAVREL_POOL_MEMBER(Array<int>, _node_incident_edges_count);

   int _source_edge;
};

} // namespace tavrel

#endif
