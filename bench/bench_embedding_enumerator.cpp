// One embedding enumerator per target over a few thousand molecule-sized
// graphs, as an index scan runs it; reports the time per target and the
// allocations per target once the scratch pools are warm.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "graph/embedding_enumerator.h"
#include "graph/graph.h"

using namespace tavrel;

#include "alloc_counter.h"

namespace {

// Molecule-like graphs: 5- and 6-rings joined by bonds or fused, with side
// chains; no vertex has more than four neighbours.
class Library
{
public:
    // Grows each graph from one ring until it reaches a target of 12 to 41 vertices. The last step
    // may overshoot: a six-ring added at 40 vertices ends at 46. The fixed seed keeps the graphs
    // the same from run to run.
    explicit Library(int count)
    {
        std::mt19937 rng(2026);
        for (int i = 0; i < count; i++)
        {
            std::unique_ptr<Graph> g(new Graph());
            int target_size = 12 + rng() % 30;
            addRing(*g, -1, 5 + rng() % 2);
            while (g->vertexCount() < target_size)
            {
                int anchor = pickAnchor(*g, rng);
                if (anchor < 0)
                    break;
                // Out of ten draws, two attach a ring by a bond, one fuses a ring, and seven add a
                // single vertex.
                int r = rng() % 10;
                if (r < 2)
                    addRing(*g, anchor, 5 + rng() % 2);
                else if (r < 3)
                    fuseRing(*g, anchor, rng);
                else
                    g->addEdge(anchor, g->addVertex());
            }
            graphs.push_back(std::move(g));
        }
    }

    std::vector<std::unique_ptr<Graph>> graphs;

private:
    // Draws up to 20 random vertices and returns one with fewer than three edges, or -1, which
    // ends the growth of that graph. No vertex is ever removed, so the indices below vertexEnd()
    // are all in use. One more edge leaves the chosen vertex with at most three.
    static int pickAnchor(Graph &g, std::mt19937 &rng)
    {
        for (int tries = 0; tries < 20; tries++)
        {
            int v = rng() % g.vertexEnd();
            if (g.getVertex(v).degree() < 3)
                return v;
        }
        return -1;
    }

    // Builds a path of size new vertices and closes it. A negative anchor leaves the ring
    // unattached, as needed for the first one.
    static void addRing(Graph &g, int anchor, int size)
    {
        int first = g.addVertex();
        int prev = first;
        for (int i = 1; i < size; i++)
        {
            int v = g.addVertex();
            g.addEdge(prev, v);
            prev = v;
        }
        g.addEdge(prev, first);
        if (anchor >= 0)
            g.addEdge(anchor, first);
    }

    // A new six-ring sharing the edge of anchor to one of its ring neighbours.
    static void fuseRing(Graph &g, int anchor, std::mt19937 &rng)
    {
        const Vertex &v = g.getVertex(anchor);
        int other = -1;
        // A neighbour with fewer than three edges is accepted on a coin flip, and the last one
        // accepted wins. If none is, the graph stays unchanged and the caller draws again. The
        // Vertex reference is used only here, before new vertices are added.
        for (int j = v.neiBegin(); j != v.neiEnd(); j = v.neiNext(j))
            if (g.getVertex(v.neiVertex(j)).degree() < 3 && rng() % 2 == 0)
                other = v.neiVertex(j);
        if (other < 0)
            return;
        int prev = anchor;
        // Four new vertices together with anchor and other make the six-ring; the existing edge
        // between those two is its shared side.
        for (int i = 0; i < 4; i++)
        {
            int w = g.addVertex();
            g.addEdge(prev, w);
            prev = w;
        }
        g.addEdge(prev, other);
    }
};

Library &library()
{
    // Built on the first call and then shared by both benchmarks, so they scan identical targets.
    static Library lib(4000);
    return lib;
}

// ud points to the embeddings counter of runScan.
int countEmbedding(Graph &, Graph &, int *, int *, void *ud)
{
    ++*(long *)ud;
    return 1;
}

// Kind 0 has seven vertices and seven edges. The other query is the path 0-1-2-3 with vertex 4
// branching off at 1.
void makeQuery(Graph &q, int kind)
{
    if (kind == 0)
    {
        // Six-ring with one substituent: all embeddings.
        for (int i = 0; i < 7; i++)
            q.addVertex();
        for (int i = 0; i < 6; i++)
            q.addEdge(i, (i + 1) % 6);
        q.addEdge(0, 6);
    }
    else
    {
        // Branched chain of five.
        for (int i = 0; i < 5; i++)
            q.addVertex();
        q.addEdge(0, 1);
        q.addEdge(1, 2);
        q.addEdge(2, 3);
        q.addEdge(1, 4);
    }
}

void runScan(benchmark::State &state, bool first_only)
{
    Library &lib = library();
    Graph query;
    makeQuery(query, (int)state.range(0));
    long embeddings = 0;

    auto one = [&](Graph &target) {
        EmbeddingEnumerator ee(target);
        ee.setSubgraph(query);
        if (!first_only)
        {
            ee.cb_embedding = countEmbedding;
            ee.userdata = &embeddings;
        }
        // Without a callback, a zero result from process() is the only thing counted, so a target
        // adds at most one.
        if (!ee.process())
            embeddings++;
    };

    // Warm the scratch pools over the whole library.
    for (auto &g : lib.graphs)
        one(*g);

    // The warm-up pass went through the same lambda and counted its embeddings, so the total has
    // to start again from zero.
    embeddings = 0;
    size_t i = 0;
    long targets = 0;
    g_allocs = 0;
    g_count_allocs = true;
    for (auto _ : state)
    {
        one(*lib.graphs[i]);
        // Wraps around the library. A run that stops partway through a round weights the averages
        // towards the earlier graphs.
        if (++i == lib.graphs.size())
            i = 0;
        targets++;
    }
    g_count_allocs = false;

    state.SetItemsProcessed(targets);
    state.counters["allocs_per_target"] =
        benchmark::Counter((double)g_allocs.load() / (double)(targets > 0 ? targets : 1));
    state.counters["embeddings_per_target"] =
        benchmark::Counter((double)embeddings / (double)(targets > 0 ? targets : 1));
}

void BM_EnumerateAll(benchmark::State &state)
{
    runScan(state, false);
}

void BM_FirstEmbedding(benchmark::State &state)
{
    runScan(state, true);
}

} // namespace

BENCHMARK(BM_EnumerateAll)->Arg(0)->Arg(1);
BENCHMARK(BM_FirstEmbedding)->Arg(0)->Arg(1);
