/*
 * Walks the graph depth first with an explicit stack instead of recursion and hands over a path
 * each time the end vertex is reached. The vertex and edge stacks, the on-path flags and the
 * per-depth blocks of tried marks move in step: going deeper extends them and backing up undoes
 * it. Callbacks and max_length have to be set between construction and process.
 */
#include "graph/path_enumerator.h"

#include <algorithm>

#include "foundation/cancellation_handler.h"
#include "foundation/reusable_obj.h"
#include "graph/graph.h"

namespace tavrel
{

IMPL_ERROR(PathEnumerator, "path enumerator");

PathEnumerator::PathEnumerator(Graph &graph, int begin, int end)
    : max_length(graph.vertexCount()), context(0), cb_check_vertex(0), cb_check_edge(0),
      cb_handle_path(0), _graph(graph), _begin(begin), _end(end)
{
}

PathEnumerator::~PathEnumerator()
{
}

void PathEnumerator::process()
{
   TAVREL_POOL_LOCAL(Array<int>, vertices);
   TAVREL_POOL_LOCAL(Array<int>, edges);
   TAVREL_POOL_LOCAL(Array<int>, flags);
   TAVREL_POOL_LOCAL(Array<int>, visited_vertices);

   vertices.clear();
   edges.clear();
   flags.clear_resize(_graph.vertexEnd());
   flags.zerofill();

   flags[_begin] = 1;
   vertices.push(_begin);

   // One block of tried-position marks per path position; positions are
   // node indices of the graph's shared neighbour pool.
   const int block = _graph.getVertex(_begin).neiEnd();
   int offset = 0;

   visited_vertices.clear_resize(block);
   visited_vertices.zerofill();

   CancellationHandler *cancellation = getCancellationHandler();
   unsigned steps = 0;

   while (vertices.size() > 0)
   {
      if (cancellation != nullptr && (++steps & 1023) == 0 && cancellation->isCancelled())
         throw Error("%s", cancellation->cancelledRequestMessage());

      int v = vertices.top();
      bool extended = false;

      // Extending adds one vertex, so the stack must be below the limit first: with max_length 4,
      // a stack of 3 can still take the end vertex, while a stack of 4 only backs up.
      if (vertices.size() < max_length)
      {
         const Vertex &vertex = _graph.getVertex(v);

         for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
         {
            if (visited_vertices[offset + i])
               continue;
            // Marked before the checks, so a rejected neighbour is not tried again when the walk
            // comes back to this position and rescans from neiBegin.
            visited_vertices[offset + i] = 1;

            int w = vertex.neiVertex(i);
            int e = vertex.neiEdge(i);

            if (flags[w])
               continue;
            if (cb_check_vertex != 0 && !cb_check_vertex(_graph, w, context))
               continue;
            if (cb_check_edge != 0 && !cb_check_edge(_graph, e, context))
               continue;

            if (w == _end && vertices.size() >= 2)
            {
               vertices.push(w);
               edges.push(e);
               if (cb_handle_path != 0 && !cb_handle_path(_graph, vertices, edges, context))
                  return;
               vertices.pop();
               edges.pop();
               continue;
            }

            vertices.push(w);
            edges.push(e);
            flags[w] = 1;
            offset += block;
            if (visited_vertices.size() < offset + block)
               visited_vertices.resize(offset + block);
            // An earlier branch at this depth may have left marks in the block, and they would
            // hide neighbours of the new vertex.
            std::fill(visited_vertices.data() + offset, visited_vertices.data() + offset + block, 0);
            extended = true;
            break;
         }
      }

      if (extended)
         continue;

      // The start vertex was pushed without an edge, so edges is already empty when it goes.
      if (edges.size() > 0)
         edges.pop();
      vertices.pop();
      flags[v] = 0;
      offset -= block;
   }
}

} // namespace tavrel
