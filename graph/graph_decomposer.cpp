#include "graph/graph_decomposer.h"

#include "graph/filter.h"
#include "graph/graph.h"

namespace tavrel
{

TAVREL_IMPLEMENT_ERROR(GraphDecomposer, "Graph decomposer")

GraphDecomposer::GraphDecomposer(const Graph &graph)
    : _graph(graph), _components_count(0), TAVREL_POOL_MEMBER_INIT(_component_ids),
      TAVREL_POOL_MEMBER_INIT(_component_vertices_count),
      TAVREL_POOL_MEMBER_INIT(_component_edges_count)
{
   // The per-vertex array is stale until the first decompose().
   _component_ids.clear();
   _component_vertices_count.clear();
   _component_edges_count.clear();
}

GraphDecomposer::~GraphDecomposer() {}

int GraphDecomposer::decompose(const Filter *filter, const Filter *edge_filter)
{
   _component_vertices_count.clear();
   _component_edges_count.clear();

   // Holes get -1 even on a graph without vertices, so no stale number can
   // be read back.
   _component_ids.clear_resize(_graph.vertexEnd());
   _component_ids.fffill();
   _components_count = 0;

   if (_graph.vertexCount() < 1)
      return 0;

   TAVREL_POOL_LOCAL(Array<int>, queue);
   queue.clear_resize(_graph.vertexEnd());

   // every vertex before the last seed has its component already, so the search for the next
   // seed goes on from there: one pass over the vertices in all
   int next_seed = _graph.vertexBegin();
   while (true)
   {
      int seed = -1;

      for (int i = next_seed; i != _graph.vertexEnd(); i = _graph.vertexNext(i))
      {
         if (filter != 0 && !filter->valid(i))
            continue;
         if (_component_ids[i] == -1)
         {
            seed = i;
            break;
         }
      }

      if (seed == -1)
         break;
      next_seed = seed;

      const int comp = _components_count;
      int head = 0;
      int tail = 0;

      queue[tail++] = seed;

      while (head < tail)
      {
         int v = queue[head++];

         while (_component_vertices_count.size() <= comp)
         {
            _component_vertices_count.push(0);
            _component_edges_count.push(0);
         }

         _component_ids[v] = comp;
         _component_vertices_count[comp]++;

         const Vertex &vertex = _graph.getVertex(v);

         for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         {
            int nei = vertex.neiVertex(j);

            if (filter != 0 && !filter->valid(nei))
               continue;
            if (edge_filter != 0 && !edge_filter->valid(vertex.neiEdge(j)))
               continue;

            // -2: queued, not yet numbered. Counting the edge while the other
            // end is still waiting counts every edge exactly once.
            if (_component_ids[nei] == -1)
            {
               queue[tail++] = nei;
               _component_ids[nei] = -2;
            }

            if (_component_ids[nei] == -2)
               _component_edges_count[comp]++;
         }
      }

      _components_count++;
   }

   return _components_count;
}

int GraphDecomposer::getComponentsCount() const
{
   return _components_count;
}

const Array<int> &GraphDecomposer::getDecomposition() const
{
   return _component_ids;
}

int GraphDecomposer::getComponent(int vertex) const
{
   return _component_ids[vertex];
}

int GraphDecomposer::getComponentVerticesCount(int component) const
{
   return _component_vertices_count[component];
}

int GraphDecomposer::getComponentEdgesCount(int component) const
{
   return _component_edges_count[component];
}

} // namespace tavrel
