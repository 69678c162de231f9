#ifndef TAVREL_GRAPH_BICONNECTED_DECOMPOSER_H
#define TAVREL_GRAPH_BICONNECTED_DECOMPOSER_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/ptr_array.h"
#include "foundation/reusable_obj.h"
#include "graph/graph.h"

namespace tavrel
{

class Filter;

// Biconnected components (blocks) of a graph, a bridge being a block of its
// own. Blocks are numbered in the order in which the depth-first search
// closes them; every block is headed by exactly one vertex, the one through
// which the search entered it (articulation points and search roots).
class BiconnectedDecomposer
{
public:
   TAVREL_DECLARE_ERROR;

   explicit BiconnectedDecomposer(const Graph &graph);
   virtual ~BiconnectedDecomposer();

   BiconnectedDecomposer(const BiconnectedDecomposer &) = delete;
   BiconnectedDecomposer &operator=(const BiconnectedDecomposer &) = delete;

   // Returns the number of blocks.
   int decompose();

   int componentsCount() const;

   // Points the filter at the vertex flags of block idx; the filter stays
   // valid until the next call (the flags are shared by all blocks).
   void getComponent(int idx, Filter &filter) const;
   // The vertices of block idx in ascending order, in time of the block's size.
   void getComponentVertices(int idx, Array<int> &vertices) const;

   // True when the vertex heads at least one block.
   bool isArticulationPoint(int idx) const;
   int getIncomingCount(int idx) const;
   // Blocks headed by the vertex, in ascending order.
   const Array<int> &getIncomingComponents(int idx) const;
   // The blocks headed by the vertex, or else the lowest block containing
   // it; empty for a vertex on no edge.
   void getVertexComponents(int idx, Array<int> &components) const;

protected:
   const Graph &_graph;

   TAVREL_POOL_MEMBER(PtrArray<Array<int>>, _components);
   TAVREL_POOL_MEMBER(Array<int>, _dfs_order);
   TAVREL_POOL_MEMBER(Array<int>, _lowest_order);
   TAVREL_POOL_MEMBER(PtrArray<Array<int>>, _component_lists);
   TAVREL_POOL_MEMBER(Array<Array<int> *>, _component_ids);
   TAVREL_POOL_MEMBER(Array<Edge>, _edges_stack);
   // per vertex the block that first took it (-1 none) and the last block that took it, plus one
   Array<int> _first_block;
   Array<int> _taken_by;
   // the vertex marks behind the filter of getComponent: those of block _filter_block
   mutable Array<int> _filter_flags;
   mutable int _filter_block;

   int _cur_order;

   void _closeBlock(int u, int v);
   void _take(int block, Array<int> &list, int vertex);
};

} // namespace tavrel

#endif
