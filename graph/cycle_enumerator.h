#ifndef TAVREL_GRAPH_CYCLE_ENUMERATOR_H
#define TAVREL_GRAPH_CYCLE_ENUMERATOR_H

#include "foundation/array.h"
#include "foundation/exception.h"

namespace tavrel
{

class CancellationHandler;
class Graph;
class Filter;
class SpanningTree;

// Enumerates the simple cycles of a graph from a spanning forest: each cycle
// is reported once, while the last of its non-tree edges is processed. A
// handler that returns false stops the run.
class CycleEnumerator
{
public:
   // Raised when the session's cancellation handler stops the enumeration.
   TAVREL_DECLARE_ERROR;

   explicit CycleEnumerator(Graph &graph);
   ~CycleEnumerator();

   CycleEnumerator(const CycleEnumerator &) = delete;
   CycleEnumerator &operator=(const CycleEnumerator &) = delete;

   // 0: no lower bound.
   int min_length;
   int max_length;

   void *context;

   const Filter *vertex_filter;

   bool (*cb_check_vertex)(Graph &graph, int v_idx, void *context);
   // The arrays are valid only during the call: edge i joins vertex i and
   // vertex i + 1, the last edge closes the cycle.
   bool (*cb_handle_cycle)(Graph &graph, const Array<int> &vertices, const Array<int> &edges,
                           void *context);

   // True when the handler stopped the enumeration.
   bool process();

protected:
   bool _pathFinder(const SpanningTree &spt, int ext_v1, int ext_v2, int edge, Array<int> &vertices,
                    Array<int> &edges, Array<int> &flags, Array<int> &next_neighbour);

   Graph &_graph;
   CancellationHandler *_cancellation;
   unsigned _steps;
};

} // namespace tavrel

#endif
