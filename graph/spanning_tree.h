#ifndef TAVREL_GRAPH_SPANNING_TREE_H
#define TAVREL_GRAPH_SPANNING_TREE_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/reusable_obj.h"
#include "graph/graph.h"

namespace tavrel
{

class Filter;

// Depth-first spanning forest of a graph restricted by optional vertex and
// edge filters. The forest is a separate graph over compact tree vertex
// indices; every non-tree edge is kept in the order found.
class SpanningTree
{
public:
   TAVREL_DECLARE_ERROR;

   // A non-tree edge: tree_beg is the end discovered later (the descendant),
   // tree_end its ancestor.
   struct ExtEdge
   {
      int tree_beg;
      int tree_end;
      int graph_beg;
      int graph_end;
      int graph_edge;
   };

   SpanningTree(Graph &graph, const Filter *vertex_filter, const Filter *edge_filter);
   ~SpanningTree();

   SpanningTree(const SpanningTree &) = delete;
   SpanningTree &operator=(const SpanningTree &) = delete;

   // Writes value into marks[e] for every graph edge e that lies on a cycle
   // of the filtered graph; other entries are left alone.
   void markAllEdgesInCycles(int *marks, int value);

   // Adds an edge between two tree vertices standing for graph edge
   // graph_edge. The tree is no longer a forest afterwards.
   void addEdge(int tree_beg, int tree_end, int graph_edge);

   const Graph &treeGraph() const { return _tree; }

   int nonTreeEdgeCount() const { return _edges_list.size(); }
   const ExtEdge &nonTreeEdge(int i) const { return _edges_list[i]; }

   int treeVertex(int graph_vertex) const { return _inv_mapping[graph_vertex]; }
   int graphVertex(int tree_vertex) const { return _mapping[tree_vertex]; }
   int graphEdge(int tree_edge) const { return _edge_mapping[tree_edge]; }

protected:
   struct StackElem
   {
      const Vertex *vertex;
      int tree_vertex;
      int nei_pos;
      int parent;
   };

   void _build();

   Graph &_graph;
   const Filter *_vertex_filter;
   const Filter *_edge_filter;

   TAVREL_POOL_MEMBER(Array<ExtEdge>, _edges_list);
   TAVREL_POOL_MEMBER(Array<int>, _depth_counters);
   TAVREL_POOL_MEMBER(Graph, _tree);
   TAVREL_POOL_MEMBER(Array<int>, _mapping);
   TAVREL_POOL_MEMBER(Array<int>, _inv_mapping);
   TAVREL_POOL_MEMBER(Array<int>, _edge_mapping);
   TAVREL_POOL_MEMBER(Array<StackElem>, _stack);

   int _visit_counter;
};

} // namespace tavrel

#endif
