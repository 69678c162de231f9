#include "graph/cycle_basis.h"

#include "foundation/exception.h"
#include "foundation/reusable_obj.h"
#include "graph/biconnected_decomposer.h"
#include "graph/filter.h"
#include "graph/graph.h"
#include "graph/simple_cycle_basis.h"

namespace tavrel
{

CycleBasis::CycleBasis() : _cycle_count(0)
{
}

CycleBasis::~CycleBasis()
{
}

int CycleBasis::cycleCount() const
{
   return _cycle_count;
}

const Array<int> &CycleBasis::cycleEdges(int index) const
{
   if (index < 0 || index >= _cycle_count)
      throw Exception("cycle basis: no cycle #%d of %d", index, _cycle_count);
   return _cycles[index];
}

Array<int> &CycleBasis::_newCycle()
{
   if (_cycle_count == _cycles.size())
      _cycles.push();
   Array<int> &cycle = _cycles[_cycle_count++];
   cycle.clear();
   return cycle;
}

// A block whose every vertex has two edges in it is one ring, and its basis
// is that ring as the short cycle basis gives it: from the begin of the
// block's lowest-numbered edge round to its end, then that edge. Found without
// building the subgraph and the basis machinery, which most rings of a
// molecule would cost.
bool CycleBasis::_addLoneRing(const Graph &graph, const Array<int> &block, const Filter &filter)
{
   if (block.size() < 3)
      return false;

   int lowest = -1;
   for (int i = 0; i < block.size(); i++)
   {
      const Vertex &vertex = graph.getVertex(block[i]);
      int degree = 0;
      for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         if (filter.valid(vertex.neiVertex(j)))
         {
            degree++;
            if (lowest == -1 || vertex.neiEdge(j) < lowest)
               lowest = vertex.neiEdge(j);
         }
      if (degree != 2)
         return false;
   }

   const Edge &closing = graph.getEdge(lowest);
   Array<int> &cycle = _newCycle();
   int cur = closing.begin;
   int came_by = lowest;
   for (int steps = 0; cur != closing.end; steps++)
   {
      if (steps >= block.size())
         throw Exception("cycle basis: a block of two-edge vertices is not a ring");
      _cycle_vertices.findOrInsert(cur);
      const Vertex &vertex = graph.getVertex(cur);
      for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
      {
         int e = vertex.neiEdge(j);
         if (e != came_by && filter.valid(vertex.neiVertex(j)))
         {
            cycle.push(e);
            came_by = e;
            cur = vertex.neiVertex(j);
            break;
         }
      }
   }
   _cycle_vertices.findOrInsert(closing.end);
   cycle.push(lowest);
   return true;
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

   _cycle_count = 0;
   _cycle_vertices.clear();

   Filter filter;

   for (int i = 0; i < components; i++)
   {
      decomposer.getComponent(i, filter);

      // subgraph vertex k is graph vertex mapping_out[k]; the block's own
      // list, as a scan of the whole graph per block grows with the square
      // of the number of rings
      decomposer.getComponentVertices(i, mapping_out);

      // a bridge (a simple graph has one edge between two vertices)
      if (mapping_out.size() <= 2)
         continue;
      if (_addLoneRing(graph, mapping_out, filter))
         continue;

      subgraph.makeSubgraph(graph, mapping_out, 0);

      SimpleCycleBasis basis(subgraph);
      basis.create();

      for (int j = 0; j < basis.cycleCount(); j++)
      {
         const Array<int> &src = basis.cycleEdges(j);
         Array<int> &cycle = _newCycle();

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
