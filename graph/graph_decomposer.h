#ifndef TAVREL_GRAPH_GRAPH_DECOMPOSER_H
#define TAVREL_GRAPH_GRAPH_DECOMPOSER_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/reusable_obj.h"

namespace tavrel
{

class Graph;
class Filter;

// Connected components of a graph under optional vertex and edge filters.
// Components are numbered in ascending order of their lowest vertex index,
// so the numbering does not depend on the neighbour-list order.
class GraphDecomposer
{
public:
   TAVREL_DECLARE_ERROR;

   explicit GraphDecomposer(const Graph &graph);
   ~GraphDecomposer();

   GraphDecomposer(const GraphDecomposer &) = delete;
   GraphDecomposer &operator=(const GraphDecomposer &) = delete;

   // Either filter may be null. Every call starts afresh.
   int decompose(const Filter *filter, const Filter *edge_filter);

   int getComponentsCount() const;

   // Per vertex index: the component number, -1 outside the vertex filter
   // and at holes.
   const Array<int> &getDecomposition() const;
   int getComponent(int vertex) const;

   int getComponentVerticesCount(int component) const;
   int getComponentEdgesCount(int component) const;

protected:
   const Graph &_graph;
   int _components_count;

   TAVREL_POOL_MEMBER(Array<int>, _component_ids);
   TAVREL_POOL_MEMBER(Array<int>, _component_vertices_count);
   TAVREL_POOL_MEMBER(Array<int>, _component_edges_count);
};

} // namespace tavrel

#endif
