/*
 * Lists simple cycles by closing paths: for each edge outside the spanning forest, the search
 * follows simple paths from the edge's second end back to its first. A finished edge joins the
 * searched graph, so later edges find the cycles that also run through earlier ones. The path
 * lives on explicit stacks instead of recursion, and the vertex flags shared by the searches must
 * be zero again whenever one ends.
 */
#include "graph/cycle_enumerator.h"

#include <algorithm>

#include "foundation/cancellation_handler.h"
#include "foundation/reusable_obj.h"
#include "graph/filter.h"
#include "graph/graph.h"
#include "graph/spanning_tree.h"

namespace tavrel
{

TAVREL_IMPLEMENT_ERROR(CycleEnumerator, "cycle enumerator")

CycleEnumerator::CycleEnumerator(Graph &graph)
    : min_length(0), max_length(graph.vertexCount()), context(0), vertex_filter(0),
      cb_check_vertex(0), cb_handle_cycle(0), _graph(graph), _cancellation(nullptr), _steps(0)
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
   TAVREL_POOL_LOCAL(Array<int>, next_neighbour);

   // the path finder leaves every flag cleared again, so one fill serves all non-tree edges
   flags.clear_resize(_graph.vertexEnd());
   flags.zerofill();
   _cancellation = getCancellationHandler();
   _steps = 0;

   for (int i = 0; i < spt.nonTreeEdgeCount(); i++)
   {
      const SpanningTree::ExtEdge ext = spt.nonTreeEdge(i);
      bool accepted = true;

      // The path finder tests only the vertices it adds, so the two ends it starts from are tested
      // here.
      if (cb_check_vertex != 0)
         accepted = cb_check_vertex(_graph, ext.graph_beg, context) &&
                    cb_check_vertex(_graph, ext.graph_end, context);

      // False from the path finder means that the handler stopped it, which this method reports as
      // true.
      if (accepted && !_pathFinder(spt, ext.graph_beg, ext.graph_end, ext.graph_edge, vertices,
                                   edges, flags, next_neighbour))
         return true;

      // later searches may run through this edge, also when it was skipped
      spt.addEdge(ext.tree_beg, ext.tree_end, ext.graph_edge);
   }

   return false;
}

bool CycleEnumerator::_pathFinder(const SpanningTree &spt, int ext_v1, int ext_v2, int edge,
                                  Array<int> &vertices, Array<int> &edges, Array<int> &flags,
                                  Array<int> &next_neighbour)
{
   // The tree graph has its own numbering: vertices, edges and flags use graph indices, while
   // next_neighbour holds positions in the tree graph.
   const Graph &tree = spt.treeGraph();

   vertices.clear();
   edges.clear();
   next_neighbour.clear();

   vertices.push(ext_v1);
   vertices.push(ext_v2);
   flags[ext_v1] = 1;
   flags[ext_v2] = 1;
   edges.push(edge);

   // per path vertex after the first, the neighbour of the tree graph to try next; the path is extended
   // through the neighbours in their order, each tried once per visit of the vertex
   next_neighbour.push(tree.getVertex(spt.treeVertex(ext_v2)).neiBegin());

   while (true)
   {
      if (vertices.size() < 2)
      {
         flags[ext_v1] = 0;
         return true;
      }

      // the number of paths can grow exponentially with the graph
      if (_cancellation != nullptr && (++_steps & 1023) == 0 && _cancellation->isCancelled())
      {
         for (int k = 0; k < vertices.size(); k++)
            flags[vertices[k]] = 0;
         throw Error("%s", _cancellation->cancelledRequestMessage());
      }

      int x = vertices.top();
      bool extended = false;

      // A path of max_length vertices may still close, as a cycle has as many edges as vertices.
      // It may also grow by one vertex, which is then taken off again without being expanded.
      if (vertices.size() <= max_length)
      {
         const Vertex &tv = tree.getVertex(spt.treeVertex(x));

         for (int i = next_neighbour.top(); i != tv.neiEnd(); i = tv.neiNext(i))
         {
            // Stored before a push, while the top still belongs to x, so that the scan resumes
            // behind this neighbour after backtracking.
            next_neighbour.top() = tv.neiNext(i);

            int w = spt.graphVertex(tv.neiVertex(i));
            int d = spt.graphEdge(tv.neiEdge(i));

            // With forest edges 0-1 and 0-2 and the outside edge 1-2, the path 1, 2 grows to 1, 2,
            // 0, and neighbour 1 of vertex 0 closes a cycle of length 3.
            if (vertices.size() >= 3 && w == ext_v1)
            {
               if (min_length == 0 || min_length <= vertices.size())
               {
                  edges.push(d);
                  if (cb_handle_cycle != 0 && !cb_handle_cycle(_graph, vertices, edges, context))
                  {
                     for (int k = 0; k < vertices.size(); k++)
                        flags[vertices[k]] = 0;
                     return false;
                  }
                  edges.pop();
               }
               continue;
            }

            if (flags[w] || (cb_check_vertex != 0 && !cb_check_vertex(_graph, w, context)))
               continue;

            edges.push(d);
            vertices.push(w);
            flags[w] = 1;
            next_neighbour.push(tree.getVertex(spt.treeVertex(w)).neiBegin());
            extended = true;
            break;
         }
      }

      if (extended)
         continue;

      if (edges.size() > 0)
         edges.pop();
      vertices.pop();
      next_neighbour.pop();
      flags[x] = 0;
   }
}

} // namespace tavrel
