#ifndef TAVREL_GRAPH_SUBGRAPH_HASH_H
#define TAVREL_GRAPH_SUBGRAPH_HASH_H

#include "foundation/array.h"

namespace tavrel {

class Graph;

// Numbering-independent 32-bit hash of a graph or of a chosen set of its
// vertices and edges. Vertex and edge codes come from the caller; structure is
// folded in by neighbourhood refinement. The values are stored in indexes, so
// the constants and the wrapping arithmetic must never change.
class SubgraphHash
{
public:
    explicit SubgraphHash(Graph &graph);

    // Default: the graph's vertex end at construction (holes included).
    int max_iterations;
    bool calc_different_codes_count;
    void *context;

    int (*cb_vertex_code)(Graph &graph, int vertex, void *context);
    int (*cb_edge_code)(Graph &graph, int edge, void *context);

    // Both ends of every listed edge must be listed vertices.
    int getHash(const Array<int> &vertices, const Array<int> &edges);
    int getHash();

    // Result of the last call made with calc_different_codes_count set.
    int getDifferentCodesCount() const;

private:
    int _getVertexCode(int vertex);
    int _getEdgeCode(int edge);

    Graph &_graph;
    int _different_codes_count;

    SubgraphHash(const SubgraphHash &);
    SubgraphHash &operator=(const SubgraphHash &);
};

} // namespace tavrel

#endif
