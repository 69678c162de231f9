#include "graph/edge_blocks.h"

#include "foundation/reusable_obj.h"
#include "graph/graph.h"

namespace tavrel
{

bool forEachEdgeBlock(const Graph &graph, bool (*cb_block)(const int *edges, int count, void *context),
                      void *context)
{
   const int nv = graph.vertexEnd();
   TAVREL_POOL_LOCAL(Array<int>, order);
   TAVREL_POOL_LOCAL(Array<int>, low);
   // per level: vertex, edge from its parent, next neighbour position
   TAVREL_POOL_LOCAL(Array<int>, stack);
   // the edges met and not yet given to a block
   TAVREL_POOL_LOCAL(Array<int>, edges);
   order.clear_resize(nv);
   order.fffill();
   low.clear_resize(nv);
   stack.clear_resize(3 * nv);
   edges.clear();
   int counter = 0;

   for (int root = graph.vertexBegin(); root != graph.vertexEnd(); root = graph.vertexNext(root))
   {
      if (order[root] >= 0)
         continue;
      int top = 0;
      stack[0] = root;
      stack[1] = -1;
      stack[2] = graph.getVertex(root).neiBegin();
      order[root] = low[root] = counter++;
      while (top >= 0)
      {
         int *level = stack.data() + 3 * top;
         const int v = level[0];
         const Vertex &vertex = graph.getVertex(v);
         if (level[2] != vertex.neiEnd())
         {
            const int i = level[2];
            level[2] = vertex.neiNext(i);
            const int x = vertex.neiVertex(i), e = vertex.neiEdge(i);
            if (e == level[1])
               continue;
            if (order[x] < 0)
            {
               edges.push(e);
               order[x] = low[x] = counter++;
               top++;
               stack[3 * top] = x;
               stack[3 * top + 1] = e;
               stack[3 * top + 2] = graph.getVertex(x).neiBegin();
            }
            else if (order[x] < order[v])
            {
               // an edge back to an ancestor, met once from below
               edges.push(e);
               if (order[x] < low[v])
                  low[v] = order[x];
            }
            continue;
         }
         if (--top < 0)
            break;
         const int parent = stack[3 * top];
         if (low[v] < low[parent])
            low[parent] = low[v];
         if (low[v] < order[parent])
            continue;
         // nothing below v reaches above its parent: the edges from the one
         // to v on are a block
         const int tree_edge = level[1];
         int first = edges.size() - 1;
         while (edges[first] != tree_edge)
            first--;
         const bool go_on = cb_block(edges.data() + first, edges.size() - first, context);
         edges.resize(first);
         if (!go_on)
            return false;
      }
   }
   return true;
}

} // namespace tavrel
