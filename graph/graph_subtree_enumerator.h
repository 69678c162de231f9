#ifndef TAVREL_GRAPH_GRAPH_SUBTREE_ENUMERATOR_H
#define TAVREL_GRAPH_GRAPH_SUBTREE_ENUMERATOR_H

#include "foundation/array.h"
#include "foundation/list.h"
#include "foundation/obj_array.h"
#include "foundation/pool.h"
#include "foundation/reusable_obj.h"
#include "graph/graph.h"

namespace tavrel
{

class Filter;

// Reverse search over the subtrees of a graph within vertex-count bounds:
// every subtree is generated only from its parent (the subtree without the
// leaf whose edge has the largest graph edge index) and reported once, in
// post-order. The handler cannot stop the enumeration.
class GraphSubtreeEnumerator
{
public:
   explicit GraphSubtreeEnumerator(Graph &graph);
   ~GraphSubtreeEnumerator();

   GraphSubtreeEnumerator(const GraphSubtreeEnumerator &) = delete;
   GraphSubtreeEnumerator &operator=(const GraphSubtreeEnumerator &) = delete;

   const Filter *vertex_filter;

   // The mappings are indexed by graph vertex and graph edge and give the
   // position in the subtree in order of addition, or -1; valid only during
   // the call.
   void (*cb_handle_graph)(Graph &graph, const int *v_mapping, const int *e_mapping, void *context);
   int (*cb_maximal_criterion_value)(Graph &graph, const int *v_mapping, const int *e_mapping,
                                     void *context);

   // Report only subtrees whose one-vertex extensions all have another
   // criterion value.
   bool handle_maximal;

   int min_vertices;
   int max_vertices;
   void *context;

   void process();

protected:
   void _reverseSearch(int vertex, int value);
   void _updateDfsFront(int vertex);
   int _fCIS();
   void _leafEdges(int &top_vertex, int &top_edge, int &second_edge);
   int _criterionValue();

   Graph &_graph;

   TAVREL_POOL_MEMBER(Graph, _subtree);
   TAVREL_POOL_MEMBER(Array<int>, _v_mapping);
   TAVREL_POOL_MEMBER(Array<int>, _e_mapping);
   TAVREL_POOL_MEMBER(Array<int>, _inv_e_mapping);
   TAVREL_POOL_MEMBER(VertexEdgePool, _pool);
   TAVREL_POOL_MEMBER(ObjArray<List<VertexEdge>>, _dfs_front);
};

} // namespace tavrel

#endif
