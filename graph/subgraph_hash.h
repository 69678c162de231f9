#ifndef TAVREL_GRAPH_SUBGRAPH_HASH_H
#define TAVREL_GRAPH_SUBGRAPH_HASH_H

#include <cstdint>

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

    // The same hash for a small fragment given by itself, under LANES code
    // sets at once (what fingerprints need for every fragment): vertices are
    // 0 .. vertex_count - 1, edge i joins ends[2i] and ends[2i + 1]; the codes
    // of vertex v and of edge e in set l are vertex_codes[LANES * v + l] and
    // edge_codes[LANES * e + l]. For every set, hashes[l] and different[l]
    // are what getHash and getDifferentCodesCount give with these codes. At
    // most LANES_MAX_VERTICES vertices and twice as many edges.
    enum
    {
        LANES = 4,
        LANES_MAX_VERTICES = 16
    };
    static void getHashLanes(int vertex_count, const uint32_t *vertex_codes, int edge_count, const int *ends,
                             const uint32_t *edge_codes, int max_iterations, uint32_t *hashes, int *different);
    // The same with the codes of vertex v and edge e read from the rows
    // vertex_ids[v] and edge_ids[e] of larger tables: no copy per fragment.
    static void getHashLanes(int vertex_count, const uint32_t *vertex_codes, const int *vertex_ids, int edge_count,
                             const int *ends, const uint32_t *edge_codes, const int *edge_ids, int max_iterations,
                             uint32_t *hashes, int *different);
    // The same for a fragment listed in the order it was grown, whose edges
    // then need no ends of their own: in a tree (fewer edges than vertices)
    // edge i joins vertex i + 1 to the earlier vertex ends[2i]; in a ring
    // (as many edges as vertices) vertex i follows vertex i - 1 round the
    // ring, edge i joins vertices i and i + 1 and the last edge closes the
    // ring at vertex 0. ends[2i + 1] is never read, nor ends at all for a ring.
    static void getGrownHashLanes(int vertex_count, const uint32_t *vertex_codes, const int *vertex_ids,
                                  int edge_count, const int *ends, const uint32_t *edge_codes, const int *edge_ids,
                                  int max_iterations, uint32_t *hashes, int *different);
    // Two grown fragments of one shape (the same counts and the same ends) at
    // once, fragment f with its rows vertex_ids[f] and edge_ids[f] (never
    // null): hashes and different get 2 * LANES values, those of fragment 0
    // first. On a processor with 256-bit vectors this costs about what one
    // fragment does.
    static void getGrownHashLanesPair(int vertex_count, const uint32_t *vertex_codes, const int *const *vertex_ids,
                                      int edge_count, const int *ends, const uint32_t *edge_codes,
                                      const int *const *edge_ids, int max_iterations, uint32_t *hashes,
                                      int *different);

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
