#include "graph/shortest_path_finder.h"

#include "graph/graph.h"

namespace tavrel
{

ShortestPathFinder::ShortestPathFinder(const Graph &graph)
    : check_vertex_context(0), cb_check_vertex(0), check_edge_context(0), cb_check_edge(0),
      _graph(graph)
{
   // A ring queue of n slots holds n - 1 entries; one spare slot lets the
   // search hold every vertex, so even a one-vertex graph can be searched.
   _queue.setLength(_graph.vertexEnd() + 1);
   _prev.clear_resize(_graph.vertexEnd());
}

ShortestPathFinder::~ShortestPathFinder()
{
}

bool ShortestPathFinder::find(Array<int> &vertices, Array<int> &edges, int u, int v)
{
   _prev.fffill();
   _queue.clear();
   vertices.clear();
   edges.clear();

   // Searched backwards from v, so the links lead from u towards v. The
   // link of v only marks it as reached.
   _prev[v] = u;
   _queue.push(v);

   while (!_queue.isEmpty())
   {
      int x = _queue.pop();
      const Vertex &vertex = _graph.getVertex(x);

      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      {
         int w = vertex.neiVertex(i);

         if (cb_check_edge != 0 && !cb_check_edge(_graph, vertex.neiEdge(i), check_edge_context))
            continue;
         if (cb_check_vertex != 0 && !cb_check_vertex(_graph, w, check_vertex_context))
            continue;
         if (_prev[w] >= 0)
            continue;

         _prev[w] = x;

         if (w == u)
         {
            for (int c = u; c != v; c = _prev[c])
            {
               vertices.push(c);
               edges.push(_graph.findEdgeIndex(c, _prev[c]));
            }
            vertices.push(v);
            return true;
         }

         _queue.push(w);
      }
   }

   return false;
}

} // namespace tavrel
