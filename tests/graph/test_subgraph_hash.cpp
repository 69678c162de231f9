/*
 * Checks a hash of a graph, or of listed vertices and edges, that must not depend on numbering.
 * Vertex codes start from a callback and are refined for max_iterations rounds from the
 * neighbours' codes and the edge codes; the final codes then go through a quadratic term and are
 * summed modulo 2^32. Expected values come from fixed numbers, from the same formula written out
 * in the test, or from comparing two runs. The callbacks read their codes through the context
 * pointer, so the Codes object has to outlive the calls that use it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "foundation/array.h"
#include "foundation/exception.h"
#include "graph/graph.h"
#include "graph/subgraph_hash.h"
#include "graph/graph_builders.h"

using namespace tavrel;
using tavrel_test::build;

namespace {

// Codes given per vertex / edge index through the context.
struct Codes
{
    std::vector<int> vertex;
    std::vector<int> edge;
    // Counted by the callbacks below, to show how often the hash asks for a code.
    int vertex_calls = 0;
    int edge_calls = 0;
};

int vertexCode(Graph &, int v, void *ctx)
{
    Codes *c = (Codes *)ctx;
    c->vertex_calls++;
    return c->vertex[v];
}

int edgeCode(Graph &, int e, void *ctx)
{
    Codes *c = (Codes *)ctx;
    c->edge_calls++;
    return c->edge[e];
}

void fill(Array<int> &a, const std::vector<int> &v)
{
    a.clear();
    for (int x : v)
        a.push(x);
}

} // namespace

TEST(SubgraphHash, WorkedExamples)
{
    struct Row
    {
        int n;
        std::vector<std::pair<int, int>> edges;
        bool callbacks;
        std::vector<int> vcodes;
        std::vector<int> ecodes;
        int iterations; // -100: keep the default
        int hash;
        int distinct;
    };
    // In the first row no round runs, so the hash is 6 * (6 + 6849) + 29 plus 8 * (8 + 6849) + 29,
    // that is 41159 + 54885 = 96044. In the second, one round turns the codes into 53452 and 49982
    // before the same sum is taken and wraps.
    const Row rows[] = {
        {2, {{0, 1}}, true, {6, 8}, {1}, 0, 96044, 2},
        {2, {{0, 1}}, true, {6, 8}, {1}, 1, 1768768856, 2},
        {2, {{0, 1}}, false, {}, {}, 2, 760534094, 1},
        {3, {{0, 1}, {1, 2}, {2, 0}}, true, {6, 6, 6}, {1, 1, 1}, -100, 1099802833, 1},
        {0, {}, true, {}, {}, 5, 0, 0},
        {0, {}, true, {}, {}, -3, 0, 0},
    };

    for (const Row &row : rows)
    {
        Graph g;
        build(g, row.n, row.edges);
        Codes codes{row.vcodes, row.ecodes};
        SubgraphHash h(g);
        // The default number of rounds is the vertex count, read before a row overrides it.
        EXPECT_EQ(row.n, h.max_iterations);
        if (row.callbacks)
        {
            h.cb_vertex_code = vertexCode;
            h.cb_edge_code = edgeCode;
            h.context = &codes;
        }
        if (row.iterations != -100)
            h.max_iterations = row.iterations;
        h.calc_different_codes_count = true;
        EXPECT_EQ(row.hash, h.getHash()) << "row with " << row.n << " vertices, it " << row.iterations;
        EXPECT_EQ(row.distinct, h.getDifferentCodesCount());
    }
}

TEST(SubgraphHash, CallbackCallCounts)
{
    Graph g;
    build(g, 3, {{0, 1}, {1, 2}});
    Codes codes{{1, 2, 3}, {4, 5}};
    SubgraphHash h(g);
    h.cb_vertex_code = vertexCode;
    h.cb_edge_code = edgeCode;
    h.context = &codes;
    h.max_iterations = 4;
    h.getHash();
    // A vertex code is fetched once, as the starting value, but an edge code is asked for again in
    // each of the 4 rounds.
    EXPECT_EQ(3, codes.vertex_calls);
    EXPECT_EQ(2 * 4, codes.edge_calls);
}

TEST(SubgraphHash, InvariantUnderRenumbering)
{
    // A fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; round++)
    {
        int n = 1 + rng() % 9;
        std::vector<std::pair<int, int>> edges;
        for (int a = 0; a < n; a++)
            for (int b = a + 1; b < n; b++)
                if (rng() % 3 == 0)
                    edges.push_back({a, b});
        std::vector<int> vcode(n);
        // Codes from -1 to 2 cover negative values and make equal codes frequent.
        for (int &c : vcode)
            c = (int)(rng() % 4) - 1;
        std::vector<int> ecode(edges.size());
        // Values up to 200000014 push the products past 32 bits, so the comparison also covers
        // wrapped sums.
        for (int &c : ecode)
            c = (int)(rng() % 3) * 100000007;

        Graph g1;
        build(g1, n, edges);
        Codes c1{vcode, ecode};

        // Permute vertices, shuffle edge order and flip edge ends.
        std::vector<int> perm(n);
        for (int i = 0; i < n; i++)
            perm[i] = i;
        std::shuffle(perm.begin(), perm.end(), rng);
        std::vector<int> eorder(edges.size());
        for (size_t i = 0; i < edges.size(); i++)
            eorder[i] = (int)i;
        std::shuffle(eorder.begin(), eorder.end(), rng);

        Graph g2;
        for (int i = 0; i < n; i++)
            g2.addVertex();
        Codes c2{std::vector<int>(n), std::vector<int>(edges.size())};
        // perm[i] is the new index of vertex i, and its code has to move along with it.
        for (int i = 0; i < n; i++)
            c2.vertex[perm[i]] = vcode[i];
        for (int k : eorder)
        {
            int a = perm[edges[k].first], b = perm[edges[k].second];
            if (rng() % 2)
                std::swap(a, b);
            // Edges are added in shuffled order, so the code is stored under the index addEdge
            // returns, not under k.
            int e = g2.addEdge(a, b);
            c2.edge[e] = ecode[k];
        }

        SubgraphHash h1(g1), h2(g2);
        h1.cb_vertex_code = h2.cb_vertex_code = vertexCode;
        h1.cb_edge_code = h2.cb_edge_code = edgeCode;
        h1.context = &c1;
        h2.context = &c2;
        h1.calc_different_codes_count = h2.calc_different_codes_count = true;
        // Both graphs have n vertices and so run the same default number of rounds, which the
        // comparison depends on.
        ASSERT_EQ(h1.getHash(), h2.getHash()) << "round " << round;
        ASSERT_EQ(h1.getDifferentCodesCount(), h2.getDifferentCodesCount());
    }
}

TEST(SubgraphHash, ListedIndicesCountEachTime)
{
    Graph g;
    build(g, 3, {{0, 1}, {1, 2}});
    Codes codes{{5, 7, 11}, {1, 2}};
    SubgraphHash h(g);
    h.cb_vertex_code = vertexCode;
    h.cb_edge_code = edgeCode;
    h.context = &codes;
    h.max_iterations = 0;

    Array<int> v, e;
    fill(v, {0, 1});
    fill(e, {});
    // The contribution of one final code, in unsigned arithmetic so that overflow wraps as the
    // hash does.
    auto term = [](unsigned c) { return c * (c + 6849u) + 29u; };
    EXPECT_EQ((int)(term(5) + term(7)), h.getHash(v, e));
    // Vertex 1 is listed twice and counts twice: 34299 + 2 * 48021 = 130341.
    fill(v, {1, 0, 1});
    EXPECT_EQ((int)(term(5) + 2 * term(7)), h.getHash(v, e));

    // An edge listed twice doubles its contribution to both ends.
    h.max_iterations = 1;
    fill(v, {0, 1});
    fill(e, {0, 0});
    unsigned k = 1 + 1721;
    // Both ends use the other's code from before the round: 5 + 2 * (49 + 30 * 1722) = 103423, and
    // 96489 for the other end.
    unsigned c0 = 5 + 2 * (7u * 7u + (7u + 23u) * k);
    unsigned c1 = 7 + 2 * (5u * 5u + (5u + 23u) * k);
    EXPECT_EQ((int)(term(c0) + term(c1)), h.getHash(v, e));

    // A listed vertex without listed edges keeps its initial code; the
    // order of the lists does not matter.
    h.max_iterations = 6;
    fill(v, {2, 0, 1});
    fill(e, {0});
    int a = h.getHash(v, e);
    Array<int> v2, e2;
    fill(v2, {1, 0});
    fill(e2, {0});
    SubgraphHash single(g);
    single.cb_vertex_code = vertexCode;
    single.cb_edge_code = edgeCode;
    single.context = &codes;
    single.max_iterations = 6;
    int pair = single.getHash(v2, e2);
    // Vertex 2 has no listed edge, so its code stays 11 through 6 rounds and adds 75489 to the
    // hash of the pair alone.
    EXPECT_EQ((int)((unsigned)pair + term(11)), a);
}

TEST(SubgraphHash, WholeGraphWithHolesMatchesUsedLists)
{
    Graph g;
    build(g, 5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}});
    g.removeVertex(2);
    // Codes are looked up by slot. Removing vertex 2 took edges 1 and 2 along, so the entries 3,
    // 20 and 30 go unused.
    Codes codes{{1, 2, 3, 4, 5}, {10, 20, 30, 40, 50}};

    SubgraphHash h(g);
    EXPECT_EQ(5, h.max_iterations); // slots, holes included
    h.cb_vertex_code = vertexCode;
    h.cb_edge_code = edgeCode;
    h.context = &codes;

    Array<int> v, e;
    for (int i = g.vertexBegin(); i != g.vertexEnd(); i = g.vertexNext(i))
        v.push(i);
    for (int i = g.edgeBegin(); i != g.edgeEnd(); i = g.edgeNext(i))
        e.push(i);
    EXPECT_EQ(4, v.size());
    EXPECT_EQ(3, e.size());
    // The call without lists must cover just the used slots, and both calls run 5 rounds.
    EXPECT_EQ(h.getHash(v, e), h.getHash());
}

TEST(SubgraphHash, DistinctCountKeptByNonCountingCallsAndFailures)
{
    Graph g;
    build(g, 3, {{0, 1}});
    Codes codes{{1, 2, 3}, {0}};
    SubgraphHash h(g);
    h.cb_vertex_code = vertexCode;
    h.context = &codes;
    h.max_iterations = 0;
    // Zero until a counting run has finished.
    EXPECT_EQ(0, h.getDifferentCodesCount());

    h.calc_different_codes_count = true;
    h.getHash();
    EXPECT_EQ(3, h.getDifferentCodesCount());

    Array<int> v, e;
    fill(v, {0, 0});
    fill(e, {});
    h.calc_different_codes_count = false;
    // Without the flag the call still hashes but leaves the earlier count of 3 alone.
    h.getHash(v, e);
    EXPECT_EQ(3, h.getDifferentCodesCount());

    // A vertex listed twice counts once.
    h.calc_different_codes_count = true;
    h.getHash(v, e);
    EXPECT_EQ(1, h.getDifferentCodesCount());

    // Vertices 0 and 1 are valid and 3 is not, so the call fails partway and must not store a
    // partial count.
    fill(v, {0, 1, 3});
    try
    {
        h.getHash(v, e);
        FAIL() << "expected an array error";
    }
    catch (ArrayError &err)
    {
        EXPECT_EQ(std::string("array: invalid index 3 (size=3)"), err.message());
    }
    EXPECT_EQ(1, h.getDifferentCodesCount());

    fill(v, {0, 1});
    fill(e, {5});
    h.max_iterations = 1;
    // An edge index outside the graph fails as well, and the count from the last successful run
    // remains.
    EXPECT_THROW(h.getHash(v, e), Exception);
    EXPECT_EQ(1, h.getDifferentCodesCount());
}
