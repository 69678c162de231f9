#ifndef TAVREL_GRAPH_EDGE_BLOCKS_H
#define TAVREL_GRAPH_EDGE_BLOCKS_H

namespace tavrel
{

class Graph;

// The blocks (biconnected parts) of a graph, each as the list of its edges:
// a bridge is a block of one edge, every other block holds the edges of a
// set of rings joined along edges. One depth-first search, linear in the
// graph and without a call per vertex, so that a huge structure cannot
// exhaust the stack. The callback sees each block once; when it answers
// false the walk stops there and the call answers false.
bool forEachEdgeBlock(const Graph &graph, bool (*cb_block)(const int *edges, int count, void *context),
                      void *context);

} // namespace tavrel

#endif
