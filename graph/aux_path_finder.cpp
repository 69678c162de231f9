/*
 * Searches backwards from the far end, so the links left behind already run forward and a shortest
 * path can be written without reversing it.
 */
#include "graph/aux_path_finder.h"

#include "graph/simple_cycle_basis.h"

namespace tavrel
{

AuxPathFinder::AuxPathFinder(AuxiliaryGraph &graph, int max_size) : _graph(graph)
{
   _queue.setLength(max_size);
   _prev.clear_resize(max_size);
}

AuxPathFinder::~AuxPathFinder()
{
}

bool AuxPathFinder::find(Array<int> &vertices, Array<int> &edges, int from, int to)
{
   _queue.clear();
   _prev.fffill();
   vertices.clear();
   edges.clear();

   // the link of `to` only marks it as reached
   _queue.push(to);
   _prev[to] = from;

   while (!_queue.isEmpty())
   {
      int y = _queue.pop();
      const Vertex &vertex = _graph.getVertexAndBuild(y);

      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      {
         int z = vertex.neiVertex(i);

         // Any link other than -1 means already reached, so each vertex is queued at most once.
         if (_prev[z] != -1)
            continue;

         if (z == from)
         {
            _prev[from] = y;

            // With from = 5, _prev[5] = 2 and _prev[2] = 7 = to, vertices becomes 5, 2, 7.
            for (int c = from; c != to; c = _prev[c])
            {
               vertices.push(c);
               edges.push(_graph.findEdgeIndex(c, _prev[c]));
            }
            vertices.push(to);
            return true;
         }

         _queue.push(z);
         _prev[z] = y;
      }
   }

   return false;
}

} // namespace tavrel
