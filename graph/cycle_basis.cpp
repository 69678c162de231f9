#include "graph/cycle_basis.h"

#include "foundation/reusable_obj.h"
#include "graph/biconnected_decomposer.h"
#include "graph/filter.h"
#include "graph/graph.h"
#include "graph/simple_cycle_basis.h"

namespace tavrel
{

CycleBasis::CycleBasis()
{
}

CycleBasis::~CycleBasis()
{
}

int CycleBasis::cycleCount() const
{
   return _cycles.size();
}

const Array<int> &CycleBasis::cycleEdges(int index) const
{
   return _cycles[index];
}

bool CycleBasis::containsVertex(int vertex) const
{
   return _cycle_vertices.find(vertex) != -1;
}

void CycleBasis::create(const Graph &graph)
{
   TAVREL_POOL_LOCAL(Array<int>, mapping_out);
   TAVREL_POOL_LOCAL(Graph, subgraph);

   BiconnectedDecomposer decomposer(graph);
   int components = decomposer.decompose();

   _cycles.clear();
   _cycle_vertices.clear();

   Filter filter;

   for (int i = 0; i < components; i++)
   {
      decomposer.getComponent(i, filter);

      // subgraph vertex k is graph vertex mapping_out[k]
      subgraph.makeSubgraph(graph, filter, &mapping_out, 0);

      // a bridge
      if (subgraph.edgeCount() <= 1)
         continue;

      SimpleCycleBasis basis(subgraph);
      basis.create();

      for (int j = 0; j < basis.cycleCount(); j++)
      {
         const Array<int> &src = basis.cycleEdges(j);
         Array<int> &cycle = _cycles.push();

         for (int k = 0; k < src.size(); k++)
         {
            const Edge &edge = subgraph.getEdge(src[k]);
            int b = mapping_out[edge.begin];
            int e = mapping_out[edge.end];

            _cycle_vertices.findOrInsert(b);
            _cycle_vertices.findOrInsert(e);
            cycle.push(graph.findEdgeIndex(b, e));
         }
      }
   }
}

} // namespace tavrel
