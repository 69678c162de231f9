#ifndef TAVREL_GRAPH_AUX_PATH_FINDER_H
#define TAVREL_GRAPH_AUX_PATH_FINDER_H

#include "foundation/array.h"
#include "foundation/queue.h"

namespace tavrel
{

class AuxiliaryGraph;

// Breadth-first search in the two-layer graph of the minimum cycle basis,
// which is built only as far as the search reaches.
class AuxPathFinder
{
public:
   // max_size bounds the auxiliary vertex indices.
   AuxPathFinder(AuxiliaryGraph &graph, int max_size);
   ~AuxPathFinder();

   AuxPathFinder(const AuxPathFinder &) = delete;
   AuxPathFinder &operator=(const AuxPathFinder &) = delete;

   // Searches from `to` until `from` is reached; the path is written from
   // `from` to `to`.
   bool find(Array<int> &vertices, Array<int> &edges, int from, int to);

private:
   Queue<int> _queue;
   Array<int> _prev;
   AuxiliaryGraph &_graph;
};

} // namespace tavrel

#endif
