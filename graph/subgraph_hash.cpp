#include "graph/subgraph_hash.h"

#include <cstdint>
#include <cstring>

#include "foundation/cancellation_handler.h"
#include "foundation/exception.h"
#include "foundation/reusable_obj.h"
#include "graph/graph.h"

namespace tavrel {

// All arithmetic is done on uint32_t: the stored values are defined as
// wrapping 32-bit two's-complement sums and products, which unsigned
// arithmetic reproduces bit for bit without signed-overflow UB.
typedef uint32_t hash_u32;

SubgraphHash::SubgraphHash(Graph &graph)
    : max_iterations(graph.vertexEnd()),
      calc_different_codes_count(false),
      context(nullptr),
      cb_vertex_code(nullptr),
      cb_edge_code(nullptr),
      _graph(graph),
      _different_codes_count(0)
{
}

int SubgraphHash::_getVertexCode(int vertex)
{
    if (cb_vertex_code == nullptr)
        return 0;
    return cb_vertex_code(_graph, vertex, context);
}

int SubgraphHash::_getEdgeCode(int edge)
{
    if (cb_edge_code == nullptr)
        return 0;
    return cb_edge_code(_graph, edge, context);
}

int SubgraphHash::getDifferentCodesCount() const
{
    return _different_codes_count;
}

int SubgraphHash::getHash()
{
    TAVREL_POOL_LOCAL(Array<int>, vertices);
    TAVREL_POOL_LOCAL(Array<int>, edges);

    vertices.clear();
    edges.clear();
    for (int v = _graph.vertexBegin(); v != _graph.vertexEnd(); v = _graph.vertexNext(v))
        vertices.push(v);
    for (int e = _graph.edgeBegin(); e != _graph.edgeEnd(); e = _graph.edgeNext(e))
        edges.push(e);

    return getHash(vertices, edges);
}

int SubgraphHash::getHash(const Array<int> &vertices, const Array<int> &edges)
{
    TAVREL_POOL_LOCAL(Array<int>, codes);
    TAVREL_POOL_LOCAL(Array<int>, oldcodes);

    int n = _graph.vertexEnd();
    codes.resize(n);
    oldcodes.resize(n);

    const int nv = vertices.size();
    const int ne = edges.size();

    // The checked access validates every listed vertex once, before its
    // callback sees it; afterwards the raw pointers are safe for all
    // iterations.
    for (int i = 0; i < nv; i++)
    {
        int v = vertices[i];
        int &slot = codes[v];
        slot = _getVertexCode(v);
    }

    const int *vlist = vertices.data();
    const int *elist = edges.data();
    int *cur = codes.data();
    int *prev = oldcodes.data();

    // the caller may ask for as many iterations as there are edges; every iteration walks all edges
    CancellationHandler *cancellation = getCancellationHandler();
    for (int iter = 0; iter < max_iterations; iter++)
    {
        if (cancellation != nullptr && (iter & 15) == 15 && cancellation->isCancelled())
            throw Exception("subgraph hash: %s", cancellation->cancelledRequestMessage());
        for (int i = 0; i < nv; i++)
            prev[vlist[i]] = cur[vlist[i]];

        for (int i = 0; i < ne; i++)
        {
            int e = elist[i];
            const Edge &edge = _graph.getEdge(e);
            int a = edge.begin;
            int b = edge.end;
            hash_u32 k = (hash_u32)_getEdgeCode(e) + 1721u;
            hash_u32 pa = (hash_u32)prev[a];
            hash_u32 pb = (hash_u32)prev[b];

            cur[a] = (int)((hash_u32)cur[a] + pb * pb + (pb + 23u) * k);
            cur[b] = (int)((hash_u32)cur[b] + pa * pa + (pa + 23u) * k);
        }
    }

    hash_u32 hash = 0;
    for (int i = 0; i < nv; i++)
    {
        hash_u32 c = (hash_u32)cur[vlist[i]];
        hash += c * (c + 6849u) + 29u;
    }

    if (calc_different_codes_count)
    {
        // The previous-code array is free now; reuse it as one mark per vertex.
        int *mark = prev;
        for (int i = 0; i < nv; i++)
            mark[vlist[i]] = 0;

        int count = 0;
        for (int i = 0; i < nv; i++)
        {
            int v = vlist[i];
            if (mark[v] != 0)
                continue;
            count++;
            int code = cur[v];
            for (int j = 0; j < nv; j++)
                if (cur[vlist[j]] == code)
                    mark[vlist[j]] = 1;
        }
        _different_codes_count = count;
    }

    return (int)hash;
}

namespace
{
    // one vertex or edge under all code sets; the vector extension keeps the
    // four sets in one register and wraps like uint32_t
    typedef hash_u32 lanes_u32 __attribute__((vector_size(16)));
    static_assert(sizeof(lanes_u32) == SubgraphHash::LANES * sizeof(hash_u32), "one register per vertex");

    inline lanes_u32 loadLanes(const hash_u32 *p)
    {
        lanes_u32 r;
        memcpy(&r, p, sizeof(r));
        return r;
    }
} // namespace

// The lanes multiply in every step: without SSE4.1 each vector product takes
// several instructions, so processors that have it get a clone of their own.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
__attribute__((target_clones("sse4.1", "default")))
#endif
void SubgraphHash::getHashLanes(int vertex_count, const uint32_t *vertex_codes, int edge_count, const int *ends,
                                const uint32_t *edge_codes, int max_iterations, uint32_t *hashes, int *different)
{
    if (vertex_count < 0 || vertex_count > LANES_MAX_VERTICES)
        throw Exception("subgraph hash: %d vertices in a lane fragment", vertex_count);
    if (edge_count < 0 || edge_count > 2 * LANES_MAX_VERTICES)
        throw Exception("subgraph hash: %d edges in a lane fragment", edge_count);

    // an iteration adds to every code the terms of its neighbours' codes of
    // the iteration before: the terms are summed apart and added at its end
    lanes_u32 cur[LANES_MAX_VERTICES];
    lanes_u32 add[LANES_MAX_VERTICES];
    for (int v = 0; v < vertex_count; v++)
    {
        cur[v] = loadLanes(vertex_codes + LANES * v);
        add[v] = lanes_u32{0, 0, 0, 0};
    }

    // p * p + (p + 23) * k is p * (p + k) + 23 * k in wrapping arithmetic:
    // one product per edge end instead of two
    lanes_u32 k[LANES_MAX_VERTICES * 2];
    lanes_u32 k23[LANES_MAX_VERTICES * 2];
    for (int i = 0; i < edge_count; i++)
    {
        k[i] = loadLanes(edge_codes + LANES * i) + 1721u;
        k23[i] = k[i] * 23u;
    }

    for (int iter = 0; iter < max_iterations; iter++)
    {
        for (int i = 0; i < edge_count; i++)
        {
            int a = ends[2 * i];
            int b = ends[2 * i + 1];
            lanes_u32 pa = cur[a];
            lanes_u32 pb = cur[b];

            add[a] += pb * (pb + k[i]) + k23[i];
            add[b] += pa * (pa + k[i]) + k23[i];
        }
        for (int v = 0; v < vertex_count; v++)
        {
            cur[v] += add[v];
            add[v] = lanes_u32{0, 0, 0, 0};
        }
    }

    lanes_u32 hash = {0, 0, 0, 0};
    typedef int lanes_i32 __attribute__((vector_size(16)));
    lanes_i32 count = {0, 0, 0, 0};
    for (int v = 0; v < vertex_count; v++)
    {
        lanes_u32 c = cur[v];
        hash += c * (c + 6849u) + 29u;

        // a code is counted at its first vertex; comparisons give -1 per lane
        lanes_i32 seen = {0, 0, 0, 0};
        for (int w = 0; w < v; w++)
            seen |= (lanes_i32)(cur[w] == c);
        count -= (seen == 0);
    }

    for (int l = 0; l < LANES; l++)
    {
        hashes[l] = hash[l];
        different[l] = count[l];
    }
}

} // namespace tavrel
