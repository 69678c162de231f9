#include "graph/cycle_enumerator.h"

#include <algorithm>

#include "foundation/reusable_obj.h"
#include "graph/filter.h"
#include "graph/graph.h"
#include "graph/spanning_tree.h"

namespace tavrel
{

CycleEnumerator::CycleEnumerator(Graph &graph)
    : min_length(0), max_length(graph.vertexCount()), context(0), vertex_filter(0),
      cb_check_vertex(0), cb_handle_cycle(0), _graph(graph)
{
}

CycleEnumerator::~CycleEnumerator()
{
}

bool CycleEnumerator::process()
{
   SpanningTree spt(_graph, vertex_filter, 0);

   if (spt.nonTreeEdgeCount() == 0)
      return false;

   TAVREL_POOL_LOCAL(Array<int>, vertices);
   TAVREL_POOL_LOCAL(Array<int>, edges);
   TAVREL_POOL_LOCAL(Array<int>, flags);
   TAVREL_POOL_LOCAL(Array<int>, visited_vertices);

   for (int i = 0; i < spt.nonTreeEdgeCount(); i++)
   {
      const SpanningTree::ExtEdge ext = spt.nonTreeEdge(i);
      bool accepted = true;

      if (cb_check_vertex != 0)
         accepted = cb_check_vertex(_graph, ext.graph_beg, context) &&
                    cb_check_vertex(_graph, ext.graph_end, context);

      if (accepted && !_pathFinder(spt, ext.graph_beg, ext.graph_end, ext.graph_edge, vertices,
                                   edges, flags, visited_vertices))
         return true;

      // later searches may run through this edge, also when it was skipped
      spt.addEdge(ext.tree_beg, ext.tree_end, ext.graph_edge);
   }

   return false;
}

bool CycleEnumerator::_pathFinder(const SpanningTree &spt, int ext_v1, int ext_v2, int edge,
                                  Array<int> &vertices, Array<int> &edges, Array<int> &flags,
                                  Array<int> &visited_vertices)
{
   const Graph &tree = spt.treeGraph();

   vertices.clear();
   edges.clear();
   flags.clear_resize(_graph.vertexEnd());
   flags.zerofill();

   vertices.push(ext_v1);
   vertices.push(ext_v2);
   flags[ext_v1] = 1;
   flags[ext_v2] = 1;
   edges.push(edge);

   // One block of tried-position marks per path level; positions are node
   // indices of the forest graph's shared neighbour pool.
   const int block = tree.getVertex(spt.treeVertex(ext_v1)).neiEnd();
   int offset = 0;

   visited_vertices.clear_resize(block);
   visited_vertices.zerofill();

   while (true)
   {
      if (vertices.size() < 2)
         return true;

      int x = vertices.top();
      bool extended = false;

      if (vertices.size() <= max_length)
      {
         const Vertex &tv = tree.getVertex(spt.treeVertex(x));

         for (int i = tv.neiBegin(); i != tv.neiEnd(); i = tv.neiNext(i))
         {
            if (visited_vertices[offset + i])
               continue;
            visited_vertices[offset + i] = 1;

            int w = spt.graphVertex(tv.neiVertex(i));
            int d = spt.graphEdge(tv.neiEdge(i));

            if (vertices.size() >= 3 && w == ext_v1)
            {
               if (min_length == 0 || min_length <= vertices.size())
               {
                  edges.push(d);
                  if (cb_handle_cycle != 0 && !cb_handle_cycle(_graph, vertices, edges, context))
                     return false;
                  edges.pop();
               }
               continue;
            }

            if (flags[w] || (cb_check_vertex != 0 && !cb_check_vertex(_graph, w, context)))
               continue;

            edges.push(d);
            vertices.push(w);
            flags[w] = 1;
            offset += block;
            if (visited_vertices.size() < offset + block)
               visited_vertices.resize(offset + block);
            std::fill(visited_vertices.data() + offset, visited_vertices.data() + offset + block, 0);
            extended = true;
            break;
         }
      }

      if (extended)
         continue;

      if (edges.size() > 0)
         edges.pop();
      vertices.pop();
      flags[x] = 0;
      offset -= block;
   }
}

} // namespace tavrel
