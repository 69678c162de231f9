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
    // One vertex or edge under all code sets of F fragments; the vector
    // extension keeps them in one register (two halves for two fragments)
    // and wraps like uint32_t.
    template <int F> struct Lanes
    {
        typedef hash_u32 u32 __attribute__((vector_size(16 * F)));
        typedef int i32 __attribute__((vector_size(16 * F)));
    };
    static_assert(sizeof(Lanes<1>::u32) == SubgraphHash::LANES * sizeof(hash_u32), "one register per vertex");

    // row i of every fragment (rows i themselves without ids)
    template <int F>
    __attribute__((always_inline)) inline void loadLanes(const hash_u32 *codes, const int *const *ids, int i,
                                                         typename Lanes<F>::u32 &out)
    {
        static_assert(F == 1 || F == 2, "one or two fragments");
        typename Lanes<1>::u32 row[F];
        // a pair always has its ids
        for (int f = 0; f < F; f++)
            memcpy(&row[f], codes + SubgraphHash::LANES * (F == 2 || ids[f] != nullptr ? ids[f][i] : i), 16);
        // the halves joined in registers: two stores read back as one wider
        // load would stall the processor's store forwarding
        if constexpr (F == 1)
            out = row[0];
        else
            out = __builtin_shufflevector(row[0], row[F - 1], 0, 1, 2, 3, 4, 5, 6, 7);
    }
} // namespace

#if defined(__GNUC__) && !defined(__clang__)
#define TAVREL_LANES_UNROLL _Pragma("GCC unroll 16")
#else
#define TAVREL_LANES_UNROLL
#endif

namespace
{
    // How a fragment's edges are given: by their ends, or by the order in
    // which the fragment was grown (see getGrownHashLanes), which fixes
    // every end of a ring and the later end of every tree edge.
    enum
    {
        FORM_ENDS,
        FORM_GROWN
    };

    // The body of getHashLanes for F fragments of one shape at once; with
    // the sizes known at compile time (the fingerprint's trees and rings) the
    // loops unroll and the codes stay in registers, which halves the time of
    // a fragment.
    template <int NV, int NE, int IT, int FORM, int F>
    __attribute__((always_inline)) inline void hashLanesBody(int vertex_count, const uint32_t *vertex_codes,
                                                             const int *const *vertex_ids, int edge_count,
                                                             const int *ends, const uint32_t *edge_codes,
                                                             const int *const *edge_ids, int max_iterations,
                                                             uint32_t *hashes, int *different)
    {
        typedef typename Lanes<F>::u32 lanes_u32;
        typedef typename Lanes<F>::i32 lanes_i32;
        const int nv = NV >= 0 ? NV : vertex_count;
        const int ne = NE >= 0 ? NE : edge_count;
        const int iterations = IT >= 0 ? IT : max_iterations;
        const lanes_u32 zero = {};
        // the id tables in registers, not read again through the caller's array
        const int *vids[F], *eids[F];
        for (int f = 0; f < F; f++)
        {
            vids[f] = vertex_ids[f];
            eids[f] = edge_ids[f];
        }

        // an iteration adds to every code the terms of its neighbours' codes of
        // the iteration before: the terms are summed apart and added at its end
        lanes_u32 cur[SubgraphHash::LANES_MAX_VERTICES];
        lanes_u32 add[SubgraphHash::LANES_MAX_VERTICES];
        TAVREL_LANES_UNROLL
        for (int v = 0; v < nv; v++)
        {
            loadLanes<F>(vertex_codes, vids, v, cur[v]);
            add[v] = zero;
        }

        // p * p + (p + 23) * k is p * (p + k) + 23 * k in wrapping arithmetic:
        // one product per edge end instead of two
        lanes_u32 k[SubgraphHash::LANES_MAX_VERTICES * 2];
        lanes_u32 k23[SubgraphHash::LANES_MAX_VERTICES * 2];
        int a[SubgraphHash::LANES_MAX_VERTICES * 2];
        int b[SubgraphHash::LANES_MAX_VERTICES * 2];
        TAVREL_LANES_UNROLL
        for (int i = 0; i < ne; i++)
        {
            loadLanes<F>(edge_codes, eids, i, k[i]);
            k[i] += 1721u;
            k23[i] = k[i] * 23u;
            if (FORM == FORM_GROWN)
            {
                // with the counts known this is fixed but for a tree's earlier ends
                a[i] = ne == nv ? i : ends[2 * i];
                b[i] = i + 1 < nv ? i + 1 : 0;
            }
            else
            {
                a[i] = ends[2 * i];
                b[i] = ends[2 * i + 1];
            }
        }

        // the iterations stay a loop: unrolled, they would multiply the code
        // that one molecule's fragments run through, and a single insert
        // meets that code cold
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 1
#endif
        for (int iter = 0; iter < iterations; iter++)
        {
            TAVREL_LANES_UNROLL
            for (int i = 0; i < ne; i++)
            {
                lanes_u32 pa = cur[a[i]];
                lanes_u32 pb = cur[b[i]];

                add[a[i]] += pb * (pb + k[i]) + k23[i];
                add[b[i]] += pa * (pa + k[i]) + k23[i];
            }
            TAVREL_LANES_UNROLL
            for (int v = 0; v < nv; v++)
            {
                cur[v] += add[v];
                add[v] = zero;
            }
        }

        lanes_u32 hash = zero;
        lanes_i32 count = (lanes_i32)zero;
        TAVREL_LANES_UNROLL
        for (int v = 0; v < nv; v++)
        {
            lanes_u32 c = cur[v];
            hash += c * (c + 6849u) + 29u;

            // a code is counted at its first vertex; comparisons give -1 per lane
            lanes_i32 seen = (lanes_i32)zero;
            TAVREL_LANES_UNROLL
            for (int w = 0; w < v; w++)
                seen |= (lanes_i32)(cur[w] == c);
            count -= (seen == 0);
        }

        TAVREL_LANES_UNROLL

        for (int l = 0; l < F * SubgraphHash::LANES; l++)
        {
            hashes[l] = hash[l];
            different[l] = count[l];
        }
    }
} // namespace

namespace
{
    template <int FORM, int F>
    __attribute__((always_inline)) inline void hashLanes(int vertex_count, const uint32_t *vertex_codes,
                                                         const int *const *vertex_ids, int edge_count,
                                                         const int *ends, const uint32_t *edge_codes,
                                                         const int *const *edge_ids, int max_iterations,
                                                         uint32_t *hashes, int *different)
    {
        if (vertex_count < 0 || vertex_count > SubgraphHash::LANES_MAX_VERTICES)
            throw Exception("subgraph hash: %d vertices in a lane fragment", vertex_count);
        if (edge_count < 0 || edge_count > 2 * SubgraphHash::LANES_MAX_VERTICES)
            throw Exception("subgraph hash: %d edges in a lane fragment", edge_count);
        if (FORM == FORM_GROWN && edge_count > vertex_count)
            throw Exception("subgraph hash: %d edges in a grown fragment of %d vertices", edge_count, vertex_count);

#define TAVREL_LANES_CASE(NV, NE)                                                                                 \
    case (NV) * 64 + (NE):                                                                                        \
        if (max_iterations == ((NE) + 1) / 2)                                                                     \
        {                                                                                                         \
            hashLanesBody<NV, NE, ((NE) + 1) / 2, FORM, F>(vertex_count, vertex_codes, vertex_ids, edge_count,     \
                                                           ends, edge_codes, edge_ids, max_iterations, hashes,    \
                                                           different);                                            \
            return;                                                                                               \
        }                                                                                                         \
        break;
        // the shapes of fingerprint fragments: trees up to 7 atoms, rings up to 8, with their own iteration counts
        switch (vertex_count * 64 + edge_count)
        {
            TAVREL_LANES_CASE(1, 0)
            TAVREL_LANES_CASE(2, 1)
            TAVREL_LANES_CASE(3, 2)
            TAVREL_LANES_CASE(4, 3)
            TAVREL_LANES_CASE(5, 4)
            TAVREL_LANES_CASE(6, 5)
            TAVREL_LANES_CASE(7, 6)
            TAVREL_LANES_CASE(3, 3)
            TAVREL_LANES_CASE(4, 4)
            TAVREL_LANES_CASE(5, 5)
            TAVREL_LANES_CASE(6, 6)
            TAVREL_LANES_CASE(7, 7)
            TAVREL_LANES_CASE(8, 8)
        default:
            break;
        }
#undef TAVREL_LANES_CASE
        hashLanesBody<-1, -1, -1, FORM, F>(vertex_count, vertex_codes, vertex_ids, edge_count, ends,
                                                edge_codes, edge_ids, max_iterations, hashes, different);
    }
} // namespace

// The lanes multiply in every step: without SSE4.1 each vector product takes
// several instructions, so processors that have it get a variant of their own,
// chosen once at run time. Plain target variants and a dispatch of our own link
// with every compiler (an ifunc of target_clones does not with all of them).
#if defined(__GNUC__) && defined(__x86_64__)
#define TAVREL_LANES_DISPATCH 1
#endif

namespace
{
#define TAVREL_LANES_PARAMS                                                                                      \
    int vertex_count, const uint32_t *vertex_codes, const int *const *vertex_ids, int edge_count, const int *ends, \
        const uint32_t *edge_codes, const int *const *edge_ids, int max_iterations, uint32_t *hashes, int *different
#define TAVREL_LANES_ARGS                                                                                         \
    vertex_count, vertex_codes, vertex_ids, edge_count, ends, edge_codes, edge_ids, max_iterations, hashes, different

    template <int FORM, int F> void hashLanesDefault(TAVREL_LANES_PARAMS)
    {
        hashLanes<FORM, F>(TAVREL_LANES_ARGS);
    }

#ifdef TAVREL_LANES_DISPATCH
    template <int FORM, int F> __attribute__((target("sse4.1"))) void hashLanesSse41(TAVREL_LANES_PARAMS)
    {
        hashLanes<FORM, F>(TAVREL_LANES_ARGS);
    }

    template <int FORM, int F> __attribute__((target("avx2"))) void hashLanesAvx2(TAVREL_LANES_PARAMS)
    {
        hashLanes<FORM, F>(TAVREL_LANES_ARGS);
    }

    enum LanesIsa
    {
        LANES_DEFAULT,
        LANES_SSE41,
        LANES_AVX2
    };

    LanesIsa lanesIsa()
    {
        static const LanesIsa isa = [] {
            __builtin_cpu_init();
            if (__builtin_cpu_supports("avx2"))
                return LANES_AVX2;
            if (__builtin_cpu_supports("sse4.1"))
                return LANES_SSE41;
            return LANES_DEFAULT;
        }();
        return isa;
    }
#endif

    template <int FORM, int F> void hashLanesDispatch(TAVREL_LANES_PARAMS)
    {
#ifdef TAVREL_LANES_DISPATCH
        switch (lanesIsa())
        {
        case LANES_AVX2:
            hashLanesAvx2<FORM, F>(TAVREL_LANES_ARGS);
            return;
        case LANES_SSE41:
            hashLanesSse41<FORM, F>(TAVREL_LANES_ARGS);
            return;
        default:
            break;
        }
#endif
        hashLanesDefault<FORM, F>(TAVREL_LANES_ARGS);
    }
#undef TAVREL_LANES_PARAMS
#undef TAVREL_LANES_ARGS
} // namespace

void SubgraphHash::getHashLanes(int vertex_count, const uint32_t *vertex_codes, int edge_count, const int *ends,
                                const uint32_t *edge_codes, int max_iterations, uint32_t *hashes, int *different)
{
    const int *none[1] = {nullptr};
    hashLanesDispatch<FORM_ENDS, 1>(vertex_count, vertex_codes, none, edge_count, ends, edge_codes, none,
                                    max_iterations, hashes, different);
}

void SubgraphHash::getHashLanes(int vertex_count, const uint32_t *vertex_codes, const int *vertex_ids, int edge_count,
                                const int *ends, const uint32_t *edge_codes, const int *edge_ids, int max_iterations,
                                uint32_t *hashes, int *different)
{
    const int *vids[1] = {vertex_ids}, *eids[1] = {edge_ids};
    hashLanesDispatch<FORM_ENDS, 1>(vertex_count, vertex_codes, vids, edge_count, ends, edge_codes, eids,
                                    max_iterations, hashes, different);
}

void SubgraphHash::getGrownHashLanes(int vertex_count, const uint32_t *vertex_codes, const int *vertex_ids,
                                     int edge_count, const int *ends, const uint32_t *edge_codes, const int *edge_ids,
                                     int max_iterations, uint32_t *hashes, int *different)
{
    const int *vids[1] = {vertex_ids}, *eids[1] = {edge_ids};
    hashLanesDispatch<FORM_GROWN, 1>(vertex_count, vertex_codes, vids, edge_count, ends, edge_codes, eids,
                                     max_iterations, hashes, different);
}

void SubgraphHash::getGrownHashLanesPair(int vertex_count, const uint32_t *vertex_codes, const int *const *vertex_ids,
                                         int edge_count, const int *ends, const uint32_t *edge_codes,
                                         const int *const *edge_ids, int max_iterations, uint32_t *hashes,
                                         int *different)
{
    hashLanesDispatch<FORM_GROWN, 2>(vertex_count, vertex_codes, vertex_ids, edge_count, ends, edge_codes, edge_ids,
                                     max_iterations, hashes, different);
}

} // namespace tavrel
