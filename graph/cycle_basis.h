#ifndef TAVREL_GRAPH_CYCLE_BASIS_H
#define TAVREL_GRAPH_CYCLE_BASIS_H

#include "foundation/array.h"
#include "foundation/obj_array.h"
#include "foundation/red_black.h"

namespace tavrel
{

class Filter;
class Graph;

// Smallest set of smallest rings of a whole graph: the short cycle basis of
// every biconnected component with two or more edges, in the decomposer's
// component order, as edge indices of the graph.
class CycleBasis
{
public:
   CycleBasis();
   ~CycleBasis();

   CycleBasis(const CycleBasis &) = delete;
   CycleBasis &operator=(const CycleBasis &) = delete;

   // Replaces the content with the cycles of the graph.
   void create(const Graph &graph);

   int cycleCount() const;
   const Array<int> &cycleEdges(int index) const;

   // True when the vertex is an end of an edge of some cycle.
   bool containsVertex(int vertex) const;

private:
   Array<int> &_newCycle();
   bool _addLoneRing(const Graph &graph, const Array<int> &block, const Filter &filter);

   // the first _cycle_count arrays are the cycles; the rest keep their
   // buffers for the next create
   ObjArray<Array<int>> _cycles;
   int _cycle_count;
   RedBlackSet<int> _cycle_vertices;
};

} // namespace tavrel

#endif
