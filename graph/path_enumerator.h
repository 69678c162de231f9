#ifndef TAVREL_GRAPH_PATH_ENUMERATOR_H
#define TAVREL_GRAPH_PATH_ENUMERATOR_H

#include "foundation/array.h"
#include "foundation/exception.h"

namespace tavrel
{

class Graph;

// Depth-first enumeration of the simple paths from a start vertex to an end
// vertex that have at least one vertex between the two; the direct edge is
// never a result. A handler that returns false stops the run.
class PathEnumerator
{
public:
   // Raised when the session's cancellation handler stops the run.
   DECL_ERROR;

   PathEnumerator(Graph &graph, int begin, int end);
   ~PathEnumerator();

   PathEnumerator(const PathEnumerator &) = delete;
   PathEnumerator &operator=(const PathEnumerator &) = delete;

   void process();

   // Largest number of vertices on a path, both ends included.
   int max_length;

   void *context;

   bool (*cb_check_vertex)(Graph &graph, int v_idx, void *context);
   bool (*cb_check_edge)(Graph &graph, int e_idx, void *context);
   bool (*cb_handle_path)(Graph &graph, const Array<int> &vertices, const Array<int> &edges,
                          void *context);

protected:
   Graph &_graph;
   int _begin;
   int _end;
};

} // namespace tavrel

#endif
