/*
 * Checks EmbeddingEnumerator by comparing its callbacks, return values and mapping arrays with an
 * exhaustive search and with small cases worked out by hand. In the randomized tests the same
 * fixes and exclusions go to the enumerator, to BruteForce, which tries complete assignments, and
 * to Tracker, which checks the callback pairing and collects embeddings for a set comparison.
 * Setup order matters: graphs are built first, callbacks are attached before any fix whose events
 * must be seen, and the subgraph is set before fixes and exclusions. Other tests log exact
 * callback sequences, or check stopping, resuming, restarting, cancellation and allocations.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/cancellation_handler.h"
#include "foundation/exception.h"
#include "graph/embedding_enumerator.h"
#include "graph/graph.h"
#include "graph/graph_builders.h"

using namespace tavrel;
using tavrel_test::EdgeList;
using tavrel_test::build;

// Allocation counting for the warm-pool test.
#include "alloc_counter.h"

namespace {

// Differs from the -1 and -3 that the enumerator's mapping arrays use, so a raw array value that
// leaks into a result cannot pass for an excluded vertex. BruteForce and Tracker::key both write
// it, which lets their vectors be compared directly.
const int NOT_MAPPED = -9;

// ---------------------------------------------------------------------------
// Brute force over all maps of the listed subgraph vertices.

struct BruteForce
{
    // The caller fills the graphs, vertex list, exclusions and fixes before run(); the search only
    // reads them.
    const Graph *sub;
    const Graph *super;
    std::vector<int> sub_vertices; // used, not excluded
    // Applies to vertices without a fix only; rec() lets a fixed pair keep its partner.
    std::set<int> excluded_super;
    std::map<int, int> fixed;
    bool many_to_one = false;
    // Each entry is indexed by subgraph vertex and is vertexEnd() long, so gaps left by removed
    // vertices hold NOT_MAPPED.
    std::set<std::vector<int>> result;

    std::vector<int> map;
    // A use count rather than a flag, because with many_to_one several subgraph vertices may hold
    // the same supergraph vertex at once.
    std::vector<int> used;

    // With no vertices to place, rec(0) reaches the leaf at once and records one all-NOT_MAPPED
    // map, so an empty search counts as one embedding.
    void run()
    {
        map.assign(sub->vertexEnd(), NOT_MAPPED);
        used.assign(super->vertexEnd(), 0);
        rec(0);
    }

    // Runs on complete assignments only. Supergraph edges without a subgraph counterpart are not
    // looked at, so the embeddings need not be induced.
    bool edgesOk() const
    {
        for (int e = sub->edgeBegin(); e != sub->edgeEnd(); e = sub->edgeNext(e))
        {
            const Edge &ed = sub->getEdge(e);
            int a = map[ed.begin], b = map[ed.end];
            // An end that is not in sub_vertices was excluded, so its edges demand nothing.
            if (a == NOT_MAPPED || b == NOT_MAPPED)
                continue;
            // The a == b test matters for many_to_one: two vertices may share a partner, but not
            // when an edge joins them.
            if (a == b || !super->haveEdge(a, b))
                return false;
        }
        return true;
    }

    // Places sub_vertices[k], then recurses for the rest. Nothing is pruned by edges on the way
    // down, which keeps the reference simple but limits it to tiny graphs: 5 vertices into 7 give
    // 7*6*5*4*3 = 2520 leaves, or 7^5 = 16807 with many_to_one.
    void rec(size_t k)
    {
        if (k == sub_vertices.size())
        {
            if (edgesOk())
                result.insert(map);
            return;
        }
        int v = sub_vertices[k];
        auto fx = fixed.find(v);
        for (int w = super->vertexBegin(); w != super->vertexEnd(); w = super->vertexNext(w))
        {
            // A fixed vertex goes through the same loop but accepts just its own partner, so fixes
            // need no separate setup of map and used.
            if (fx != fixed.end() && fx->second != w)
                continue;
            if (fx == fixed.end() && excluded_super.count(w))
                continue;
            if (!many_to_one && used[w])
                continue;
            map[v] = w;
            used[w]++;
            rec(k + 1);
            // Must mirror the increment above, otherwise later siblings would see this partner as
            // taken.
            used[w]--;
            map[v] = NOT_MAPPED;
        }
    }
};

// ---------------------------------------------------------------------------
// Callback tracker: checks the pairing of the callbacks and collects the
// embeddings.

struct Tracker
{
    Graph *sub = nullptr;
    Graph *super = nullptr;
    std::set<int> excluded_sub;
    std::vector<int> added;   // per sub vertex: partner added through cb_vertex_add, or -1
    // Set by matchVertex and cleared by vertexAdd or by a failure remove; -1 means no pair is
    // under test.
    int candidate = -1;       // sub vertex whose pair test is running
    int candidate2 = -1;
    // Edges accepted for the current candidate and not yet settled by a vertex_add or
    // vertex_remove.
    int pending_edges = 0;
    int failure_removes = 0;
    int vertex_adds = 0;
    std::set<std::vector<int>> embeddings;
    int embedding_calls = 0;
    int stop_at = -1;         // return 0 from the stop_at-th embedding (1-based)
    std::vector<std::string> errors;

    // Must run before the first callback, since the callbacks index added by subgraph vertex. The
    // size is vertexEnd(), not the vertex count, because indices may have gaps.
    void init(Graph &g1, Graph &g2)
    {
        sub = &g1;
        super = &g2;
        added.assign(g1.vertexEnd(), -1);
    }

    // Collects messages instead of ending the run; the tests assert that the list is empty
    // afterwards and print the first entry. The cap keeps a broken search from filling memory.
    void error(const std::string &s)
    {
        if (errors.size() < 10)
            errors.push_back(s);
    }

    // Translates the enumerator's array into the form BruteForce stores: excluded vertices hold -3
    // there but NOT_MAPPED here.
    std::vector<int> key(const int *core_sub) const
    {
        std::vector<int> m(sub->vertexEnd(), NOT_MAPPED);
        for (int v = sub->vertexBegin(); v != sub->vertexEnd(); v = sub->vertexNext(v))
            if (!excluded_sub.count(v))
                m[v] = core_sub[v];
        return m;
    }

    // Relies on attach() having stored a Tracker pointer as userdata, so that tracker has to
    // outlive the calls.
    static Tracker &of(void *ud)
    {
        return *(Tracker *)ud;
    }

    // Accepts each pair, so only the structure of the graphs decides the search. A previous
    // candidate may be dropped silently if none of its edges were accepted; with accepted edges it
    // must first be settled by vertex_add or vertex_remove.
    static bool matchVertex(Graph &, Graph &, const int *, int v1, int v2, void *ud)
    {
        Tracker &t = of(ud);
        if (t.candidate != -1 && t.pending_edges > 0)
            t.error("pair test started while edges of another candidate are pending");
        t.candidate = v1;
        t.candidate2 = v2;
        t.pending_edges = 0;
        return true;
    }

    static void edgeAdd(Graph &g1, Graph &g2, int e1, int e2, void *ud)
    {
        Tracker &t = of(ud);
        const Edge &a = g1.getEdge(e1);
        const Edge &b = g2.getEdge(e2);
        // Either end may be the candidate, as randomEdges stores edges in both directions.
        if (a.begin != t.candidate && a.end != t.candidate)
            t.error("edge_add for an edge not at the candidate");
        if (b.begin != t.candidate2 && b.end != t.candidate2)
            t.error("edge_add for a super edge not at the candidate");
        t.pending_edges++;
    }

    static void vertexAdd(Graph &, Graph &, int v1, int v2, void *ud)
    {
        Tracker &t = of(ud);
        if (v1 != t.candidate || v2 != t.candidate2)
            t.error("vertex_add without its pair test");
        // A second add without a remove in between would mean that a level was not undone before
        // its next candidate.
        if (t.added[v1] != -1)
            t.error("vertex_add twice");
        t.added[v1] = v2;
        // Ends the pair test, so that a later vertex_remove for v1 is read as an undo and not as a
        // failed candidate.
        t.candidate = -1;
        t.pending_edges = 0;
        t.vertex_adds++;
    }

    // The same callback carries two events: releasing a candidate that failed after some accepted
    // edges, and undoing a pair that was added. pending_edges tells them apart, since vertexAdd
    // resets it to 0.
    static void vertexRemove(Graph &, int v1, void *ud)
    {
        Tracker &t = of(ud);
        if (t.candidate == v1 && t.pending_edges > 0)
        {
            // A candidate failed after accepted edges.
            t.failure_removes++;
            t.candidate = -1;
            t.pending_edges = 0;
            // added[v1] stays as it is, because the failed candidate never got a vertex_add.
            return;
        }
        if (t.added[v1] == -1)
            t.error("vertex_remove for a vertex neither added nor pending");
        t.added[v1] = -1;
    }

    // Checks that each subgraph vertex is either excluded (-3) or mapped to the very partner
    // announced by vertex_add, then records the embedding. Returns 1 to go on and 0 to stop.
    static int embedding(Graph &g1, Graph &g2, int *core_sub, int *core_super, void *ud)
    {
        Tracker &t = of(ud);
        t.embedding_calls++;
        for (int v = g1.vertexBegin(); v != g1.vertexEnd(); v = g1.vertexNext(v))
        {
            if (t.excluded_sub.count(v))
            {
                if (core_sub[v] != -3)
                    t.error("excluded vertex not -3");
                continue;
            }
            if (core_sub[v] < 0)
                t.error("unmapped vertex in an embedding");
            else if (t.added[v] != core_sub[v])
                t.error("embedding pair without vertex_add");
        }
        (void)g2;
        (void)core_super;
        // insert() reports false for a map that is already in the set, so duplicates show here
        // although the set itself would hide them.
        if (!t.embeddings.insert(t.key(core_sub)).second)
            t.error("embedding reported twice");
        // With the default -1 this is never true, since embedding_calls is at least 1 by now.
        if (t.stop_at == t.embedding_calls)
            return 0;
        return 1;
    }

    // Leaves cb_match_edge untouched. Has to come before fix(), which reports its pairs through
    // the same callbacks; a fix made earlier would be missing from added.
    void attach(EmbeddingEnumerator &ee)
    {
        ee.cb_match_vertex = matchVertex;
        ee.cb_edge_add = edgeAdd;
        ee.cb_vertex_add = vertexAdd;
        ee.cb_vertex_remove = vertexRemove;
        ee.cb_embedding = embedding;
        ee.userdata = this;
    }
};

// A hole of -1 means that no vertex is removed.
struct RandomCase
{
    int sub_n = 0;
    EdgeList sub_edges;
    int sub_hole = -1;
    int super_n = 0;
    EdgeList super_edges;
    int super_hole = -1;
};

// Visits each unordered pair once, so there are no loops and no duplicate edges. With n = 5 there
// are 10 pairs, so 50 percent gives about 5 edges.
EdgeList randomEdges(std::mt19937 &rng, int n, int percent)
{
    EdgeList e;
    for (int a = 0; a < n; a++)
        for (int b = a + 1; b < n; b++)
            if ((int)(rng() % 100) < percent)
            {
                // Random direction and, below, random order, so that the search cannot lean on
                // sorted edges or on begin being the smaller index.
                if (rng() % 2)
                    e.push_back({a, b});
                else
                    e.push_back({b, a});
            }
    std::shuffle(e.begin(), e.end(), rng);
    return e;
}

// Removing a vertex after building leaves a gap in the index range, so loops have to step with
// vertexNext(). A one-vertex graph with hole 0 ends up empty.
void buildWithHole(Graph &g, int n, const EdgeList &edges, int hole)
{
    build(g, n, edges);
    if (hole >= 0)
        g.removeVertex(hole);
}

} // namespace

// ---------------------------------------------------------------------------

TEST(EmbeddingEnumerator, MatchesBruteForceOnRandomGraphs)
{
    // A constant seed makes a failing round number reproducible.
    std::mt19937 rng(12345);
    int nonempty = 0;
    for (int round = 0; round < 3000; round++)
    {
        // The periods 4, 3 and 5 share no factor, so each combination of the three options turns
        // up within 60 rounds. Round 43, for example, has all three: 43 % 4 = 3, 43 % 3 = 1, 43 %
        // 5 = 3.
        bool m2o = round % 4 == 3;
        bool with_fixes = round % 3 == 1;
        bool with_excl = round % 5 >= 3;

        RandomCase c;
        // Sizes are 1 to 5 and 1 to 7, small enough for the brute force and with cases where the
        // subgraph is larger than the supergraph.
        c.sub_n = 1 + rng() % 5;
        c.super_n = 1 + rng() % 7;
        c.sub_edges = randomEdges(rng, c.sub_n, 50);
        c.super_edges = randomEdges(rng, c.super_n, 45);
        if (rng() % 4 == 0)
            c.sub_hole = rng() % c.sub_n;
        if (rng() % 4 == 0)
            c.super_hole = rng() % c.super_n;

        Graph sub, super;
        buildWithHole(sub, c.sub_n, c.sub_edges, c.sub_hole);
        buildWithHole(super, c.super_n, c.super_edges, c.super_hole);

        EmbeddingEnumerator ee(super);
        ee.allow_many_to_one = m2o;
        Tracker t;
        t.init(sub, super);
        t.attach(ee);
        ee.setSubgraph(sub);

        BruteForce bf;
        bf.sub = &sub;
        bf.super = &super;
        bf.many_to_one = m2o;

        // Exclusions and fixes in one pass in index order, as users do it.
        std::set<int> used_super;
        for (int v = sub.vertexBegin(); v != sub.vertexEnd(); v = sub.vertexNext(v))
        {
            if (with_excl && rng() % 4 == 0)
            {
                ee.ignoreSubgraphVertex(v);
                t.excluded_sub.insert(v);
                continue;
            }
            if (with_fixes && rng() % 3 == 0)
            {
                int w = rng() % c.super_n;
                // w may be the removed vertex, which is no valid partner.
                if (!super.hasVertex(w))
                    continue;
                // Expected: refused when either side is taken or an edge to
                // an already fixed neighbour is missing.
                bool expect = !used_super.count(w) && !bf.excluded_super.count(w);
                const Vertex &vx = sub.getVertex(v);
                // Only neighbours that are already fixed matter here; the others are checked when
                // the search places them.
                for (int j = vx.neiBegin(); j != vx.neiEnd(); j = vx.neiNext(j))
                {
                    auto f = bf.fixed.find(vx.neiVertex(j));
                    if (f != bf.fixed.end() && !super.haveEdge(f->second, w))
                        expect = false;
                }
                // The expectation ignores m2o on purpose of the rule it states: a supergraph
                // vertex held by one fix is refused for another fix even in many-to-one rounds.
                bool got = ee.fix(v, w);
                ASSERT_EQ(expect, got) << "round " << round;
                if (got)
                {
                    bf.fixed[v] = w;
                    used_super.insert(w);
                }
            }
        }
        // Comes after the fixes and skips their partners, so no fixed pair is excluded afterwards.
        if (with_excl)
            for (int w = super.vertexBegin(); w != super.vertexEnd(); w = super.vertexNext(w))
                if (!used_super.count(w) && rng() % 5 == 0)
                {
                    ee.ignoreSupergraphVertex(w);
                    bf.excluded_super.insert(w);
                }

        // Fixed vertices belong in the list too; rec() pins them to their partner.
        for (int v = sub.vertexBegin(); v != sub.vertexEnd(); v = sub.vertexNext(v))
            if (!t.excluded_sub.count(v))
                bf.sub_vertices.push_back(v);
        bf.run();

        // True means the search was exhausted, which is expected as the tracker's callback returns
        // 1 each time.
        EXPECT_TRUE(ee.process()) << "round " << round;
        ASSERT_TRUE(t.errors.empty()) << "round " << round << ": " << t.errors[0];
        // The call count is compared besides the sets because a set alone would hide a repeated
        // embedding.
        ASSERT_EQ(bf.result.size(), (size_t)t.embedding_calls) << "round " << round;
        ASSERT_EQ(bf.result, t.embeddings) << "round " << round;
        if (!bf.result.empty())
            nonempty++;

        // After the run only the fixed pairs remain added.
        for (int v = sub.vertexBegin(); v != sub.vertexEnd(); v = sub.vertexNext(v))
        {
            auto f = bf.fixed.find(v);
            ASSERT_EQ(f == bf.fixed.end() ? -1 : f->second, t.added[v]) << "round " << round;
        }
        // A finished search stays finished.
        EXPECT_FALSE(ee.processNext());
    }
    // The generator must produce a fair share of cases with embeddings.
    EXPECT_GT(nonempty, 600);
}

// One enumerator restarted again and again on one pair of graphs, each run
// with its own fixed pair and exclusions (or the same ones as the run
// before): each run finds what a fresh search finds, whichever placement
// walk it keeps or makes anew.
TEST(EmbeddingEnumerator, RestartsWithOtherFixesMatchBruteForce)
{
    std::mt19937 rng(777);
    int nonempty = 0;
    for (int round = 0; round < 400; round++)
    {
        RandomCase c;
        c.sub_n = 2 + rng() % 4;
        c.super_n = 3 + rng() % 5;
        c.sub_edges = randomEdges(rng, c.sub_n, 60);
        c.super_edges = randomEdges(rng, c.super_n, 55);
        Graph sub, super;
        buildWithHole(sub, c.sub_n, c.sub_edges, -1);
        buildWithHole(super, c.super_n, c.super_edges, -1);

        EmbeddingEnumerator ee(super);
        ee.setSubgraph(sub);
        int fix_v = -1, fix_w = -1, skip_v = -1;
        for (int run = 0; run < 6; run++)
        {
            // Has to drop the fixes and exclusions of the run before: the brute force below starts
            // without them, so a leftover would show as a difference.
            if (run > 0)
                ee.restart();
            // every other run keeps the previous run's setup
            if (run % 2 == 0)
            {
                // About one setup in three has no fix, written as -1.
                fix_v = rng() % 3 == 0 ? -1 : (int)(rng() % c.sub_n);
                fix_w = (int)(rng() % c.super_n);
                skip_v = rng() % 3 == 0 ? (int)(rng() % c.sub_n) : -1;
                // A vertex cannot be both fixed and excluded, so the fix wins.
                if (skip_v == fix_v)
                    skip_v = -1;
            }
            Tracker t;
            t.init(sub, super);
            // Needed before fix() in each run, since userdata still points to the tracker of the
            // previous run.
            t.attach(ee);

            BruteForce bf;
            bf.sub = &sub;
            bf.super = &super;
            // The brute force gets the pair only if the enumerator accepted it, so both work from
            // the same setup.
            if (fix_v >= 0 && ee.fix(fix_v, fix_w))
                bf.fixed[fix_v] = fix_w;
            if (skip_v >= 0)
            {
                ee.ignoreSubgraphVertex(skip_v);
                t.excluded_sub.insert(skip_v);
            }
            for (int v = sub.vertexBegin(); v != sub.vertexEnd(); v = sub.vertexNext(v))
                if (!t.excluded_sub.count(v))
                    bf.sub_vertices.push_back(v);
            bf.run();

            EXPECT_TRUE(ee.process()) << "round " << round << " run " << run;
            ASSERT_TRUE(t.errors.empty()) << "round " << round << " run " << run << ": " << t.errors[0];
            ASSERT_EQ(bf.result, t.embeddings) << "round " << round << " run " << run;
            if (!bf.result.empty())
                nonempty++;
        }
    }
    // There are 400 * 6 = 2400 runs, so at least one in eight must have an embedding.
    EXPECT_GT(nonempty, 300);
}

TEST(EmbeddingEnumerator, ExcludingFrontierVertexAfterFixKeepsSearchSound)
{
    // Subgraph path 0-1-2; fixing 1 marks 0 and 2 as frontier, then 2 is
    // excluded. Vertex 0 must still be mapped in every embedding.
    Graph sub, super;
    build(sub, 3, {{0, 1}, {1, 2}});
    build(super, 4, {{0, 1}, {1, 2}, {2, 3}});

    EmbeddingEnumerator ee(super);
    Tracker t;
    t.init(sub, super);
    t.attach(ee);
    ee.setSubgraph(sub);
    ASSERT_TRUE(ee.fix(1, 1));
    ee.ignoreSubgraphVertex(2);
    t.excluded_sub.insert(2);
    // Only vertex 0 is left: 1 is fixed and 2 is excluded.
    EXPECT_EQ(1, ee.countUnmappedSubgraphVertices());
    EXPECT_TRUE(ee.process());
    ASSERT_TRUE(t.errors.empty()) << t.errors[0];
    // Supergraph vertex 1 has the neighbours 0 and 2, so these are the two places for subgraph
    // vertex 0.
    std::set<std::vector<int>> expected = {{0, 1, NOT_MAPPED}, {2, 1, NOT_MAPPED}};
    EXPECT_EQ(expected, t.embeddings);

    // The only frontier vertex excluded: the rest is a new component that
    // starts from every free supergraph vertex.
    Graph sub2;
    // Vertex 2 has no edges, so it is not reached from the fixed vertex 0.
    build(sub2, 3, {{0, 1}});
    EmbeddingEnumerator ee2(super);
    Tracker t2;
    t2.init(sub2, super);
    t2.attach(ee2);
    ee2.setSubgraph(sub2);
    ASSERT_TRUE(ee2.fix(0, 1));
    ee2.ignoreSubgraphVertex(1);
    t2.excluded_sub.insert(1);
    EXPECT_TRUE(ee2.process());
    ASSERT_TRUE(t2.errors.empty()) << t2.errors[0];
    // Supergraph vertex 1 is taken by the fix; 0, 2 and 3 remain for the isolated vertex, whether
    // adjacent to 1 or not.
    std::set<std::vector<int>> expected2 = {
        {1, NOT_MAPPED, 0}, {1, NOT_MAPPED, 2}, {1, NOT_MAPPED, 3}};
    EXPECT_EQ(expected2, t2.embeddings);
}

// When nothing is left to place, the search still has exactly one result and must report it once,
// without adding a vertex.
TEST(EmbeddingEnumerator, TrivialSubgraphsReportOneEmbedding)
{
    Graph super;
    build(super, 3, {{0, 1}});

    // No vertices; all excluded; all fixed.
    for (int mode = 0; mode < 3; mode++)
    {
        Graph sub;
        build(sub, mode == 0 ? 0 : 2, mode == 0 ? EdgeList{} : EdgeList{{0, 1}});
        EmbeddingEnumerator ee(super);
        ee.setSubgraph(sub);
        if (mode == 1)
        {
            ee.ignoreSubgraphVertex(0);
            ee.ignoreSubgraphVertex(1);
        }
        if (mode == 2)
        {
            ASSERT_TRUE(ee.fix(0, 1));
            ASSERT_TRUE(ee.fix(1, 0));
        }
        int calls = 0;
        // Attached after the fixes, so their own vertex_add calls are not counted and any
        // increment would come from process().
        ee.cb_vertex_add = [](Graph &, Graph &, int, int, void *ud) { ++*(int *)ud; };
        ee.userdata = &calls;
        int before = calls;
        EXPECT_FALSE(ee.process()) << mode; // stopped at the embedding
        EXPECT_EQ(before, calls);
        // Asked twice, because the end must hold on repeated calls and not bring the single
        // embedding back.
        EXPECT_FALSE(ee.processNext());
        EXPECT_FALSE(ee.processNext());
    }
}

TEST(EmbeddingEnumerator, EmbeddingCountsOfSmallCases)
{
    struct Row
    {
        const char *name;
        int sub_n;
        EdgeList sub;
        int super_n;
        EdgeList super;
        bool m2o;
        int count;
    };
    // Counts are of ordered maps. Path in triangle: 3! = 6. Edge in square: 4 edges * 2 directions
    // = 8. Star in path with sharing: the centre on 1 lets each of 3 leaves choose 0 or 2, giving
    // 2^3 = 8, and the centre on either end gives 1 more, 10 in all. Two points in edge gives 2
    // because a supergraph edge between unconnected vertices is allowed.
    const Row rows[] = {
        {"triangle in path", 3, {{0, 1}, {1, 2}, {2, 0}}, 3, {{0, 1}, {1, 2}}, false, 0},
        {"path in triangle", 3, {{0, 1}, {1, 2}}, 3, {{0, 1}, {1, 2}, {2, 0}}, false, 6},
        {"edge in square", 2, {{0, 1}}, 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, false, 8},
        {"two points in edge", 2, {}, 2, {{0, 1}}, false, 2},
        {"star in path", 4, {{0, 1}, {0, 2}, {0, 3}}, 3, {{0, 1}, {1, 2}}, false, 0},
        {"star in path, many to one", 4, {{0, 1}, {0, 2}, {0, 3}}, 3, {{0, 1}, {1, 2}}, true, 10},
        {"edge on one edge, many to one", 2, {{0, 1}}, 2, {{0, 1}}, true, 2},
        {"bigger than super", 3, {}, 2, {}, false, 0},
    };
    for (const Row &r : rows)
    {
        Graph sub, super;
        build(sub, r.sub_n, r.sub);
        build(super, r.super_n, r.super);
        EmbeddingEnumerator ee(super);
        ee.allow_many_to_one = r.m2o;
        ee.setSubgraph(sub);
        int count = 0;
        ee.userdata = &count;
        ee.cb_embedding = [](Graph &, Graph &, int *, int *, void *ud) {
            ++*(int *)ud;
            return 1;
        };
        // True also for the rows with count 0: the result says that the search ran to its end, not
        // that something was found.
        EXPECT_TRUE(ee.process()) << r.name;
        EXPECT_EQ(r.count, count) << r.name;
    }
}

TEST(EmbeddingEnumerator, DisconnectedComponentsStartFromAllFreeVertices)
{
    // Two isolated subgraph vertices into a path: the second component takes
    // every free vertex in index order, adjacent ones included.
    Graph sub, super;
    build(sub, 2, {});
    build(super, 3, {{0, 1}, {1, 2}});
    EmbeddingEnumerator ee(super);
    ee.setSubgraph(sub);
    std::vector<std::pair<int, int>> seen;
    ee.userdata = &seen;
    ee.cb_embedding = [](Graph &, Graph &, int *core, int *, void *ud) {
        ((std::vector<std::pair<int, int>> *)ud)->push_back({core[0], core[1]});
        return 1;
    };
    EXPECT_TRUE(ee.process());
    // Compared as a vector, so the order of discovery is checked as well as the content.
    std::vector<std::pair<int, int>> expected = {{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}};
    EXPECT_EQ(expected, seen);
}

namespace {

struct Log
{
    std::vector<std::string> entries;
    // Read at each edge test, so a test can switch it between calls.
    bool reject_edge = false;

    void add(const std::string &s)
    {
        entries.push_back(s);
    }
};

// Entries put the subgraph index first, then the supergraph index. The lambdas capture nothing, so
// that they can serve as plain callback pointers, and reach the log through userdata; changing
// userdata alone would break their cast.
void attachLog(EmbeddingEnumerator &ee, Log &log)
{
    ee.userdata = &log;
    ee.cb_match_vertex = [](Graph &, Graph &, const int *, int a, int b, void *ud) {
        ((Log *)ud)->add("match " + std::to_string(a) + "," + std::to_string(b));
        return true;
    };
    // Logs before answering, so a rejected edge leaves a "medge" entry with no "eadd" after it.
    ee.cb_match_edge = [](Graph &, Graph &, int a, int b, void *ud) {
        Log *l = (Log *)ud;
        l->add("medge " + std::to_string(a) + "," + std::to_string(b));
        return !l->reject_edge;
    };
    ee.cb_edge_add = [](Graph &, Graph &, int a, int b, void *ud) {
        ((Log *)ud)->add("eadd " + std::to_string(a) + "," + std::to_string(b));
    };
    ee.cb_vertex_add = [](Graph &, Graph &, int a, int b, void *ud) {
        ((Log *)ud)->add("vadd " + std::to_string(a) + "," + std::to_string(b));
    };
    ee.cb_vertex_remove = [](Graph &, int a, void *ud) {
        ((Log *)ud)->add("vrem " + std::to_string(a));
    };
    ee.cb_embedding = [](Graph &, Graph &, int *, int *, void *ud) {
        ((Log *)ud)->add("embedding");
        return 1;
    };
}

} // namespace

TEST(EmbeddingEnumerator, CallbackOrderAroundPartialFailureAndUndo)
{
    // Subgraph triangle; supergraph 0-1, 1-2, 0-3 has no triangle. Sub 2's
    // neighbours are (1, e1), (0, e2), so its parent is 1.
    Graph sub, super;
    build(sub, 3, {{0, 1}, {1, 2}, {2, 0}});
    build(super, 4, {{0, 1}, {1, 2}, {0, 3}});
    EmbeddingEnumerator ee(super);
    Log log;
    attachLog(ee, log);
    ee.setSubgraph(sub);
    EXPECT_TRUE(ee.process());

    // Supergraph edges are numbered 0-1 = 0, 1-2 = 1, 0-3 = 2. "medge 0,2" is thus subgraph edge
    // 0-1 tried on 0-3. The missing edge 0-2 gives no "medge" entry, as there is no supergraph
    // edge to ask about; "vrem 2" follows because one edge had been accepted.
    std::vector<std::string> expected_prefix = {
        "match 0,0", "vadd 0,0",
        "match 1,1", "medge 0,0", "eadd 0,0", "vadd 1,1",
        // sub 2 on super 2: edge to 1 accepted, edge to 0 missing
        "match 2,2", "medge 1,1", "eadd 1,1", "vrem 2",
        // level exhausted: undo sub 1
        "vrem 1",
        "match 1,3", "medge 0,2", "eadd 0,2", "vadd 1,3",
        // sub 2: candidates are neighbours of 3, only 0 which is mapped
        "vrem 1",
        "vrem 0",
    };
    // An assert rather than an expect, since the range taken below would run past the end of a
    // shorter log.
    ASSERT_GE(log.entries.size(), expected_prefix.size());
    EXPECT_EQ(expected_prefix,
              std::vector<std::string>(log.entries.begin(), log.entries.begin() + expected_prefix.size()));
    for (auto &e : log.entries)
        EXPECT_NE("embedding", e);
}

TEST(EmbeddingEnumerator, RejectedEdgeAfterAcceptedOneReleasesCandidate)
{
    // Sub 2 has two mapped neighbours when tested; the first edge is accepted,
    // the second rejected by cb_match_edge.
    Graph sub, super;
    build(sub, 3, {{0, 1}, {1, 2}, {2, 0}});
    build(super, 3, {{0, 1}, {1, 2}, {2, 0}});
    EmbeddingEnumerator ee(super);
    Log log;
    attachLog(ee, log);
    ee.setSubgraph(sub);
    ASSERT_TRUE(ee.fix(0, 0));
    ASSERT_TRUE(ee.fix(1, 1));
    // Drops the entries of the two fixes, so the log starts with the search.
    log.entries.clear();

    // Reject the second edge only.
    struct State
    {
        Log *log;
        int edge_calls;
    } st{&log, 0};
    // The callbacks from attachLog cast userdata to Log, so all six are replaced together with it.
    ee.userdata = &st;
    ee.cb_match_vertex = [](Graph &, Graph &, const int *, int a, int b, void *ud) {
        ((State *)ud)->log->add("match " + std::to_string(a) + "," + std::to_string(b));
        return true;
    };
    ee.cb_match_edge = [](Graph &, Graph &, int a, int b, void *ud) {
        State *s = (State *)ud;
        s->log->add("medge " + std::to_string(a) + "," + std::to_string(b));
        // False on the second call only. The counter is not reset per candidate, so it counts
        // across the whole search.
        return ++s->edge_calls != 2;
    };
    ee.cb_edge_add = [](Graph &, Graph &, int a, int b, void *ud) {
        ((State *)ud)->log->add("eadd " + std::to_string(a) + "," + std::to_string(b));
    };
    ee.cb_vertex_add = [](Graph &, Graph &, int a, int b, void *ud) {
        ((State *)ud)->log->add("vadd " + std::to_string(a) + "," + std::to_string(b));
    };
    ee.cb_vertex_remove = [](Graph &, int a, void *ud) {
        ((State *)ud)->log->add("vrem " + std::to_string(a));
    };
    ee.cb_embedding = [](Graph &, Graph &, int *, int *, void *ud) {
        ((State *)ud)->log->add("embedding");
        return 1;
    };
    EXPECT_TRUE(ee.process());
    // Only subgraph vertex 2 is open, and only supergraph vertex 2 is free. Edge 1 is accepted,
    // edge 2 is rejected, and the release follows. There is no "vrem" for 0 or 1, because fixed
    // pairs are not undone by the search.
    std::vector<std::string> expected = {"match 2,2", "medge 1,1", "eadd 1,1", "medge 2,2", "vrem 2"};
    EXPECT_EQ(expected, log.entries);
}

TEST(EmbeddingEnumerator, FrontierPruningAsksNoCallbackAtExhaustedLevel)
{
    // A star centre (three leaves) placed on a vertex with at most two free
    // neighbours leaves a level that is exhausted at once.
    Graph sub, super;
    build(sub, 4, {{0, 1}, {0, 2}, {0, 3}});
    build(super, 3, {{0, 1}, {1, 2}});
    EmbeddingEnumerator ee(super);
    Log log;
    attachLog(ee, log);
    ee.setSubgraph(sub);
    EXPECT_TRUE(ee.process());
    // Centre on 1: three open leaves face the two free neighbours 0 and 2, so the level is given
    // up before any "match" for a leaf. On 0 or 2 there is just one free neighbour.
    std::vector<std::string> expected = {"match 0,0", "vadd 0,0", "vrem 0", "match 0,1", "vadd 0,1",
                                         "vrem 0",    "match 0,2", "vadd 0,2", "vrem 0"};
    EXPECT_EQ(expected, log.entries);
}

TEST(EmbeddingEnumerator, ExcludedSupergraphFrontierVertexIsNotCounted)
{
    // Fixing the star centre marks both supergraph leaves; one is then
    // excluded, so two subgraph frontier vertices face one free supergraph
    // vertex and the search ends without testing a candidate.
    Graph sub, super;
    build(sub, 3, {{0, 1}, {0, 2}});
    build(super, 3, {{0, 1}, {0, 2}});
    EmbeddingEnumerator ee(super);
    Log log;
    attachLog(ee, log);
    ee.setSubgraph(sub);
    ASSERT_TRUE(ee.fix(0, 0));
    ee.ignoreSupergraphVertex(2);
    // fix() logged its own pair; only what process() does counts here.
    log.entries.clear();
    EXPECT_TRUE(ee.process());
    EXPECT_TRUE(log.entries.empty());
}

TEST(EmbeddingEnumerator, FixAndUnsafeFix)
{
    Graph sub, super;
    build(sub, 3, {{0, 1}, {1, 2}});
    build(super, 4, {{0, 1}, {1, 2}, {2, 3}});
    EmbeddingEnumerator ee(super);
    Log log;
    attachLog(ee, log);

    // Before setSubgraph() each of these calls must throw. FAIL() is reached only if the call
    // returns normally.
    try
    {
        ee.fix(0, 0);
        FAIL();
    }
    catch (EmbeddingEnumerator::Error &e)
    {
        EXPECT_EQ(std::string("embedding enumerator: subgraph not set"), e.message());
    }
    EXPECT_THROW(ee.unsafeFix(0, 0), EmbeddingEnumerator::Error);
    try
    {
        ee.ignoreSubgraphVertex(0);
        FAIL();
    }
    catch (EmbeddingEnumerator::Error &e)
    {
        EXPECT_EQ(std::string("embedding enumerator: no subgraph"), e.message());
    }
    EXPECT_THROW(ee.processStart(), EmbeddingEnumerator::Error);
    EXPECT_THROW(ee.countUnmappedSubgraphVertices(), EmbeddingEnumerator::Error);
    EXPECT_THROW(ee.countUnmappedSubgraphEdges(), EmbeddingEnumerator::Error);

    ee.setSubgraph(sub);
    EXPECT_TRUE(ee.fix(0, 0));
    EXPECT_FALSE(ee.fix(0, 1));      // subgraph vertex taken
    EXPECT_FALSE(ee.fix(2, 0));      // supergraph vertex taken
    EXPECT_FALSE(ee.unsafeFix(2, 0));
    log.entries.clear();
    // Pair test: edge 0-1 of the subgraph needs 0-3 in the supergraph.
    EXPECT_FALSE(ee.fix(1, 3));
    EXPECT_EQ((std::vector<std::string>{"match 1,3"}), log.entries);
    log.entries.clear();
    log.reject_edge = true;
    EXPECT_FALSE(ee.fix(1, 1)); // edge rejected: nothing accepted, nothing released
    EXPECT_EQ((std::vector<std::string>{"match 1,1", "medge 0,0"}), log.entries);
    log.reject_edge = false;

    ee.ignoreSupergraphVertex(3);
    EXPECT_FALSE(ee.unsafeFix(2, 3)); // excluded
    ee.ignoreSubgraphVertex(2);
    // Subgraph vertex 2 was just excluded, so it is refused although supergraph vertex 2 is free.
    EXPECT_FALSE(ee.unsafeFix(2, 2));
    log.entries.clear();
    EXPECT_TRUE(ee.unsafeFix(1, 2)); // no pair test, so no callbacks (and no edge 0-2 needed)
    EXPECT_TRUE(log.entries.empty());

    EXPECT_EQ(0, ee.countUnmappedSubgraphVertices());
    // An edge counts only if both its ends are unmapped. Subgraph edge 0-1 is mapped and 1-2
    // touches the excluded vertex; in the supergraph each of the three edges touches 0, 2 or 3.
    EXPECT_EQ(0, ee.countUnmappedSubgraphEdges());
    EXPECT_EQ(1, ee.countUnmappedSupergraphVertices()); // 1; 3 is excluded
    EXPECT_EQ(0, ee.countUnmappedSupergraphEdges());
    // Without an embedding callback the search stops at the first embedding, and process() returns
    // false.
    ee.cb_embedding = nullptr;
    EXPECT_FALSE(ee.process()); // the fixed pairs are the one embedding
    // The pairs stay readable after the stop; -3 marks excluded vertices on both sides.
    EXPECT_EQ(2, ee.getSubgraphMapping()[1]);
    EXPECT_EQ(-3, ee.getSubgraphMapping()[2]);
    EXPECT_EQ(-3, ee.getSupergraphMapping()[3]);
}

TEST(EmbeddingEnumerator, UnmappedCountsBeforeSearch)
{
    Graph sub, super;
    build(sub, 4, {{0, 1}, {1, 2}, {2, 3}});
    build(super, 5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}});
    EmbeddingEnumerator ee(super);
    ee.setSubgraph(sub);
    ASSERT_TRUE(ee.fix(1, 1)); // marks sub 0, 2 and super 0, 2 as frontier
    ee.ignoreSubgraphVertex(3);
    // Frontier vertices still count as unmapped: 0 and 2 remain, while 1 is fixed and 3 excluded.
    EXPECT_EQ(2, ee.countUnmappedSubgraphVertices());
    EXPECT_EQ(0, ee.countUnmappedSubgraphEdges());
    EXPECT_EQ(4, ee.countUnmappedSupergraphVertices());
    // The cycle has 5 edges, and two of them touch the fixed vertex 1, which leaves 2-3, 3-4 and
    // 4-0.
    EXPECT_EQ(3, ee.countUnmappedSupergraphEdges());
}

namespace {

struct StopState
{
    int calls = 0;
    // 0 means never stop; k means stop at embeddings k, 2k, 3k and so on.
    int stop_every = 0;
    std::vector<std::vector<int>> seen;
};

int recordAndMaybeStop(Graph &g1, Graph &, int *core, int *, void *ud)
{
    StopState *s = (StopState *)ud;
    s->calls++;
    // Takes a copy, because the enumerator goes on changing the array after the callback returns.
    s->seen.push_back(std::vector<int>(core, core + g1.vertexEnd()));
    return (s->stop_every > 0 && s->calls % s->stop_every == 0) ? 0 : 1;
}

} // namespace

TEST(EmbeddingEnumerator, StopAndResumeVisitEveryEmbeddingOnce)
{
    Graph sub, super;
    build(sub, 3, {{0, 1}, {1, 2}});
    // A 5-cycle with the chord 0-2 has degrees 3, 2, 3, 2, 2. A middle vertex of degree d gives
    // d*(d-1) paths, so there are 6+2+6+2+2 = 18 embeddings.
    build(super, 5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {0, 2}});

    StopState all;
    {
        EmbeddingEnumerator ee(super);
        ee.setSubgraph(sub);
        ee.cb_embedding = recordAndMaybeStop;
        ee.userdata = &all;
        EXPECT_TRUE(ee.process());
    }
    ASSERT_GT(all.calls, 4);

    for (int k : {1, 2, 3})
    {
        StopState st;
        st.stop_every = k;
        EmbeddingEnumerator ee(super);
        ee.setSubgraph(sub);
        ee.cb_embedding = recordAndMaybeStop;
        ee.userdata = &st;
        ee.processStart();
        int stops = 0;
        // processNext() returns true when the callback stopped the search and false once nothing
        // is left, so the loop body runs once per stop.
        while (ee.processNext())
        {
            stops++;
            // The mapping arrays hold the embedding that stopped the search.
            ASSERT_EQ(st.seen.back(), std::vector<int>(ee.getSubgraphMapping(),
                                                        ee.getSubgraphMapping() + sub.vertexEnd()));
            const int *core2 = ee.getSupergraphMapping();
            // The two arrays must be inverse to each other on the mapped vertices.
            for (int v = 0; v < 3; v++)
                EXPECT_EQ(v, core2[st.seen.back()[v]]);
        }
        // With 18 embeddings there are 18, 9 and 6 stops for k = 1, 2 and 3. Here the last
        // embedding is itself a stop, and only the call after it returns false.
        EXPECT_EQ(all.calls / k, stops) << k;
        // Stopping must change neither the set of embeddings nor their order.
        EXPECT_EQ(all.seen, st.seen) << k;
        int calls = st.calls;
        EXPECT_FALSE(ee.processNext());
        // An extra call after the end must not report an embedding again.
        EXPECT_EQ(calls, st.calls);
    }

    // process() with a stop at the first embedding returns false.
    StopState first;
    first.stop_every = 1;
    EmbeddingEnumerator ee(super);
    ee.setSubgraph(sub);
    ee.cb_embedding = recordAndMaybeStop;
    ee.userdata = &first;
    EXPECT_FALSE(ee.process());
    EXPECT_EQ(1, first.calls);
}

TEST(EmbeddingEnumerator, NewSubgraphAfterStopExcludesPreviousPartners)
{
    Graph sub1, sub2, super;
    build(sub1, 2, {{0, 1}});
    build(sub2, 1, {});
    build(super, 4, {{0, 1}, {1, 2}, {2, 3}});

    EmbeddingEnumerator ee(super);
    ee.setSubgraph(sub1);
    // No embedding callback is set, so the search halts with its pairs still in place; the next
    // setSubgraph() relies on that state.
    EXPECT_FALSE(ee.process()); // stops at 0->0, 1->1
    EXPECT_EQ(0, ee.getSubgraphMapping()[0]);
    EXPECT_EQ(1, ee.getSubgraphMapping()[1]);

    ee.setSubgraph(sub2);
    // The partners held at the stop become excluded for the next subgraph, while vertices that
    // were merely marked are free again.
    EXPECT_EQ(-3, ee.getSupergraphMapping()[0]);
    EXPECT_EQ(-3, ee.getSupergraphMapping()[1]);
    EXPECT_EQ(-1, ee.getSupergraphMapping()[2]); // frontier mark cleared
    std::vector<int> partners;
    ee.userdata = &partners;
    ee.cb_embedding = [](Graph &, Graph &, int *core, int *, void *ud) {
        ((std::vector<int> *)ud)->push_back(core[0]);
        return 1;
    };
    EXPECT_TRUE(ee.process());
    // 0 and 1 are excluded, so the single vertex can only go on 2 or 3.
    EXPECT_EQ((std::vector<int>{2, 3}), partners);
}

TEST(EmbeddingEnumerator, ValidateMakesNewSupergraphVerticesCandidates)
{
    Graph sub, super;
    build(sub, 2, {{0, 1}});
    build(super, 2, {{0, 1}});
    EmbeddingEnumerator ee(super);
    // Added after the enumerator was constructed, so validate() has to take it in before the
    // mapping is read or a search begins.
    int v = super.addVertex();
    super.addEdge(1, v);
    ee.validate();
    EXPECT_EQ(-1, ee.getSupergraphMapping()[v]);
    ee.setSubgraph(sub);
    int count = 0;
    ee.userdata = &count;
    ee.cb_embedding = [](Graph &, Graph &, int *, int *, void *ud) {
        ++*(int *)ud;
        return 1;
    };
    EXPECT_TRUE(ee.process());
    // The supergraph is now a path with the two edges 0-1 and 1-v, and each takes the subgraph
    // edge in 2 directions. Without the new vertex the count would be 2.
    EXPECT_EQ(4, count);
}

TEST(EmbeddingEnumerator, ManyToOneRules)
{
    // Path 0-1-2 onto a single edge: 0 and 2 share a partner, adjacent
    // vertices never do. cb_allow_many_to_one is asked for both sharers.
    Graph sub, super;
    build(sub, 3, {{0, 1}, {1, 2}});
    build(super, 3, {{0, 1}});
    {
        EmbeddingEnumerator ee(super);
        ee.allow_many_to_one = true;
        ee.setSubgraph(sub);
        std::vector<std::vector<int>> seen;
        ee.userdata = &seen;
        ee.cb_embedding = [](Graph &, Graph &, int *core, int *, void *ud) {
            ((std::vector<std::vector<int>> *)ud)->push_back({core[0], core[1], core[2]});
            return 1;
        };
        EXPECT_TRUE(ee.process());
        // Supergraph vertex 2 is isolated, so it cannot hold any vertex of the path; that leaves
        // the two directions of the single edge.
        std::vector<std::vector<int>> expected = {{0, 1, 0}, {1, 0, 1}};
        EXPECT_EQ(expected, seen);
    }
    {
        // Only sub vertex 2 may share, and nobody may share with it.
        EmbeddingEnumerator ee(super);
        ee.allow_many_to_one = true;
        ee.setSubgraph(sub);
        ee.ignoreSupergraphVertex(2);
        struct St
        {
            int embeddings = 0;
            std::vector<int> asked;
        } st;
        ee.userdata = &st;
        ee.cb_allow_many_to_one = [](Graph &, int v, void *ud) {
            ((St *)ud)->asked.push_back(v);
            // Sharing needs a yes from both sides. Vertex 2 agrees but the current holder, 0 or 1,
            // does not, so no embedding arises.
            return v == 2;
        };
        ee.cb_embedding = [](Graph &, Graph &, int *, int *, void *ud) {
            ((St *)ud)->embeddings++;
            return 1;
        };
        EXPECT_TRUE(ee.process());
        EXPECT_EQ(0, st.embeddings);
        // Sub 2 is tried on the partners of 0 and of 1 (each asks for 2, then
        // for the holder), never on the excluded vertex 2.
        EXPECT_EQ((std::vector<int>{2, 0, 2, 1, 2, 1, 2, 0}), st.asked);
    }
}

namespace {

// Supergraph vertices 1..n-1 form one class, 0 is its own class.
class StarEquivalence : public GraphVertexEquivalence
{
public:
    int prepared = 0;
    // A balance: fixVertex adds one and unfixVertex takes one away, so 0 after the search means
    // that the calls were paired.
    int fixed = 0;
    bool heuristic = true;

    void prepare() override
    {
        prepared++;
    }
    int getVertexClass(int v) override
    {
        return v == 0 ? 0 : 1;
    }
    void fixVertex(int) override
    {
        fixed++;
    }
    void unfixVertex(int) override
    {
        fixed--;
    }
    bool useHeuristic() override
    {
        return heuristic;
    }
};

} // namespace

TEST(EmbeddingEnumerator, EquivalenceClassesPruneInterchangeableCandidates)
{
    Graph sub, super;
    build(sub, 2, {{0, 1}});
    build(super, 5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}});

    for (bool heuristic : {true, false})
    {
        EmbeddingEnumerator ee(super);
        StarEquivalence eq;
        eq.heuristic = heuristic;
        // The handler stays registered in both passes; only the answer of useHeuristic() differs.
        ee.setEquivalenceHandler(&eq);
        ee.setSubgraph(sub);
        std::vector<std::pair<int, int>> seen;
        ee.userdata = &seen;
        ee.cb_embedding = [](Graph &, Graph &, int *core, int *, void *ud) {
            ((std::vector<std::pair<int, int>> *)ud)->push_back({core[0], core[1]});
            return 1;
        };
        EXPECT_TRUE(ee.process());
        EXPECT_EQ(1, eq.prepared);
        EXPECT_EQ(0, eq.fixed);
        if (heuristic)
        {
            // Leaves 1 to 4 are interchangeable, so only the first is tried: once for subgraph
            // vertex 1 with the centre on 0, once for subgraph vertex 0. Without the heuristic, 4
            // edges * 2 directions = 8 embeddings come out.
            std::vector<std::pair<int, int>> expected = {{0, 1}, {1, 0}};
            EXPECT_EQ(expected, seen);
        }
        else
            EXPECT_EQ(8u, seen.size());
    }
}

// ---------------------------------------------------------------------------
// Cancellation

namespace {

class CountingHandler : public CancellationHandler
{
public:
    int calls = 0;
    int cancel_from_call = 1; // 1-based call that first answers true; 0 never

    bool isCancelled() override
    {
        calls++;
        // Once true it stays true, since calls only grows. With cancel_from_call = 3 the first two
        // polls answer false.
        return cancel_from_call > 0 && calls >= cancel_from_call;
    }
    const char *cancelledRequestMessage() override
    {
        return "stop now";
    }
};

// Counts nothing itself: it returns 1 so that the search runs through all embeddings, while the
// accepted pairs are counted in cb_vertex_add.
int countAdds(Graph &, Graph &, int *, int *, void *)
{
    return 1;
}

} // namespace

TEST(EmbeddingEnumerator, CancellationIsPolledEveryHundredSteps)
{
    Graph sub, super;
    build(sub, 3, {{0, 1}, {1, 2}});
    // Starts without edges; the loops below add all 12*11/2 = 66, so any injective placement works
    // and the search is long enough for many polls.
    build(super, 12, {});
    for (int i = 0; i < 12; i++)
        for (int j = i + 1; j < 12; j++)
            super.addEdge(i, j);

    {
        // Never cancels: steps = 2 x accepted pairs (each level is undone).
        CountingHandler h;
        h.cancel_from_call = 0;
        // Has to be in place before the enumerator is constructed, as the last block of this test
        // shows.
        AutoCancellationHandler guard(h);
        EmbeddingEnumerator ee(super);
        ee.setSubgraph(sub);
        int adds = 0;
        ee.userdata = &adds;
        ee.cb_embedding = countAdds;
        ee.cb_vertex_add = [](Graph &, Graph &, int, int, void *ud) { ++*(int *)ud; };
        EXPECT_TRUE(ee.process());
        int steps = 2 * adds;
        ASSERT_GT(steps, 300);
        // Polls fall on steps 0, 100, 200 and so on. Here 12 + 12*11 + 12*11*10 = 1464 pairs make
        // 2928 steps, so (2928 - 1) / 100 + 1 = 30 polls.
        EXPECT_EQ((steps - 1) / 100 + 1, h.calls);
    }
    {
        // Already cancelled: the first step fails.
        CountingHandler h;
        AutoCancellationHandler guard(h);
        EmbeddingEnumerator ee(super);
        ee.setSubgraph(sub);
        int adds = 0;
        ee.userdata = &adds;
        ee.cb_embedding = countAdds;
        ee.cb_vertex_add = [](Graph &, Graph &, int, int, void *ud) { ++*(int *)ud; };
        try
        {
            ee.process();
            FAIL() << "expected a timeout";
        }
        catch (EmbeddingEnumerator::TimeoutException &e)
        {
            EXPECT_EQ(std::string("embedding enumerator timeout: stop now"), e.message());
        }
        // The first pair is already added when the first poll happens, hence one add and not zero.
        EXPECT_EQ(1, adds);
        EXPECT_EQ(1, h.calls);
    }
    {
        // Cancels at the third poll: the failure comes at step 200.
        CountingHandler h;
        h.cancel_from_call = 3;
        AutoCancellationHandler guard(h);
        EmbeddingEnumerator ee(super);
        ee.setSubgraph(sub);
        ee.cb_embedding = countAdds;
        EXPECT_THROW(ee.process(), EmbeddingEnumerator::TimeoutException);
        EXPECT_EQ(3, h.calls);
    }
    {
        // A search that ends before its first step asks nothing; a handler
        // installed after construction is not seen.
        CountingHandler h;
        Graph empty;
        // Constructed before the guard on purpose of the comparison below: it runs a full search
        // without polling the handler.
        EmbeddingEnumerator late(super);
        AutoCancellationHandler guard(h);
        EmbeddingEnumerator ee(super);
        ee.setSubgraph(empty);
        // False because the empty subgraph's one embedding stops a search that has no embedding
        // callback.
        EXPECT_FALSE(ee.process());
        EXPECT_EQ(0, h.calls);
        late.setSubgraph(sub);
        late.cb_embedding = countAdds;
        EXPECT_TRUE(late.process());
        EXPECT_EQ(0, h.calls);
    }
}

// ---------------------------------------------------------------------------
// Warm pools: no allocation per target.

TEST(EmbeddingEnumerator, NoAllocationOnWarmPools)
{
    std::mt19937 rng(99);
    std::vector<Graph *> targets;
    for (int i = 0; i < 50; i++)
    {
        Graph *g = new Graph();
        int n = 10 + rng() % 20;
        for (int v = 0; v < n; v++)
            g->addVertex();
        // Linking each vertex to an earlier one gives a connected tree with n-1 edges; 10 to 29
        // vertices per target.
        for (int v = 1; v < n; v++)
            g->addEdge(v, rng() % v);
        for (int k = 0; k < 3; k++)
        {
            int a = rng() % n, b = rng() % n;
            // Skips loops and edges that exist already, so a target gets at most three extra
            // edges.
            if (a != b && !g->haveEdge(a, b))
                g->addEdge(a, b);
        }
        targets.push_back(g);
    }
    Graph query;
    // A star: vertex 1 is the centre and 0, 2 and 3 are its leaves.
    build(query, 4, {{0, 1}, {1, 2}, {1, 3}});

    long total = 0;
    auto scan = [&]() {
        for (Graph *t : targets)
        {
            // A new enumerator for each target, so the memory being reused must outlive a single
            // enumerator.
            EmbeddingEnumerator ee(*t);
            ee.setSubgraph(query);
            ee.userdata = &total;
            ee.cb_embedding = [](Graph &, Graph &, int *, int *, void *ud) {
                ++*(long *)ud;
                return 1;
            };
            ee.process();
        }
    };
    g_allocs = 0;
    g_count_allocs = true;
    scan(); // warm-up: the pools grow, which the counter must see
    // Switched off before the checks, so that allocations made by the test framework are not
    // counted.
    g_count_allocs = false;
    // Also proves that the counter works; without it the zero expected below could come from a
    // counter that sees nothing.
    EXPECT_GT(g_allocs.load(), 0);
    long warm_total = total;
    g_allocs = 0;
    g_count_allocs = true;
    scan();
    g_count_allocs = false;
    EXPECT_EQ(0, g_allocs.load());
    // Both scans must find the same number of embeddings, which shows that the second one did the
    // full work without allocating.
    EXPECT_EQ(2 * warm_total, total);
    EXPECT_GT(warm_total, 0);

    for (Graph *g : targets)
        delete g;
}
