#ifndef TAVREL_GRAPH_SHORTEST_PATH_FINDER_H
#define TAVREL_GRAPH_SHORTEST_PATH_FINDER_H

#include "foundation/array.h"
#include "foundation/queue.h"

namespace tavrel
{

class Graph;

// Breadth-first search for one path with the fewest edges between two
// vertices, optionally restricted by vertex and edge checks. Edges may be
// removed and added between calls; vertices may not be added.
class ShortestPathFinder
{
public:
   explicit ShortestPathFinder(const Graph &graph);
   ~ShortestPathFinder();

   ShortestPathFinder(const ShortestPathFinder &) = delete;
   ShortestPathFinder &operator=(const ShortestPathFinder &) = delete;

   // Fills the vertices from u to v (both included) and the edges between
   // them; false with both lists empty when there is no path (u == v
   // included).
   bool find(Array<int> &vertices, Array<int> &edges, int u, int v);

   void *check_vertex_context;
   bool (*cb_check_vertex)(const Graph &graph, int v_idx, void *context);

   void *check_edge_context;
   bool (*cb_check_edge)(const Graph &graph, int e_idx, void *context);

private:
   Queue<int> _queue;
   Array<int> _prev;
   const Graph &_graph;
};

} // namespace tavrel

#endif
