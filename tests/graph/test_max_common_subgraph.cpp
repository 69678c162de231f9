/*
 * Tests the exact and approximate searches for a largest common subgraph, the random number
 * generator behind them, the storage and ordering of solutions, and the substructure search built
 * on top. Labelled tests build LGraph objects, register them in a Labels table that reaches the
 * conditions as userdata, run a search and read its solution maps. The maps are indexed by the
 * first graph and hold -1 where nothing is matched. Validity is judged by isCommonSubgraph and the
 * size of exact results by an independent brute force. Some tests drive the inner steps directly,
 * always in the order createRegraph, setMapping, parse.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/cancellation_handler.h"
#include "foundation/exception.h"
#include "graph/graph.h"
#include "graph/max_common_subgraph.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::toVector;

namespace
{

// A graph with vertex and edge labels; the conditions look the labels up by
// graph, because the searches may ask with the two graphs exchanged.
struct LGraph
{
   Graph g;
   // Indexed by vertex number, which relies on a new graph numbering its vertices 0, 1, 2 in the
   // order they are added.
   std::vector<int> vlab;
   std::vector<int> elab;

   // Edges without a given label get 0: three edges with labels {1} end up as {1, 0, 0}.
   LGraph(const std::vector<int> &vertex_labels, const std::vector<std::pair<int, int>> &edges,
          const std::vector<int> &edge_labels = {})
   {
      for (size_t i = 0; i < vertex_labels.size(); i++)
         g.addVertex();
      vlab = vertex_labels;
      for (size_t i = 0; i < edges.size(); i++)
      {
         int e = g.addEdge(edges[i].first, edges[i].second);
         // The table is sized by the index that addEdge returned, so labels stay right even if
         // edge numbers do not follow the input order.
         if ((int)elab.size() <= e)
            elab.resize(e + 1, 0);
         elab[e] = i < edge_labels.size() ? edge_labels[i] : 0;
      }
   }
};

struct Labels
{
   // Holds addresses, not copies. A registered LGraph must stay alive and in place while a search
   // uses the table, and later changes to its labels are seen at once.
   std::map<const Graph *, const LGraph *> by_graph;
   void add(const LGraph &lg)
   {
      by_graph[&lg.g] = &lg;
   }
};

bool vertexLabelsEqual(Graph &g1, Graph &g2, const int *, int v1, int v2, void *userdata)
{
   // v1 belongs to g1 whichever graph that is, so each side is looked up by its own address. An
   // unregistered graph makes at() throw instead of adding a null entry.
   Labels &l = *(Labels *)userdata;
   return l.by_graph.at(&g1)->vlab[v1] == l.by_graph.at(&g2)->vlab[v2];
}

bool edgeLabelsEqual(Graph &g1, Graph &g2, int e1, int e2, void *userdata)
{
   Labels &l = *(Labels *)userdata;
   return l.by_graph.at(&g1)->elab[e1] == l.by_graph.at(&g2)->elab[e2];
}

// Both conditions share the one userdata pointer, so the labels object must outlive every search
// run on mcs.
void useLabels(MaxCommonSubgraph &mcs, Labels &labels, const LGraph &a, const LGraph &b)
{
   labels.add(a);
   labels.add(b);
   mcs.cb_vertex_condition = vertexLabelsEqual;
   mcs.cb_edge_condition = edgeLabelsEqual;
   mcs.userdata = &labels;
}

// Expects an empty graph, because edges are added by the numbers 0 to n - 1. Edge i joins i and i
// + 1, and the last one closes the ring: for n = 6, edge 5 joins 5 and 0.
Graph &ring(Graph &g, int n)
{
   for (int i = 0; i < n; i++)
      g.addVertex();
   for (int i = 0; i < n; i++)
      g.addEdge(i, (i + 1) % n);
   return g;
}

// Any negative entry counts as unmapped, not just -1.
int countMapped(const Array<int> &map)
{
   int n = 0;
   for (int i = 0; i < map.size(); i++)
      if (map[i] >= 0)
         n++;
   return n;
}

// Checks that a solution is a real common subgraph: injective vertex map,
// every mapped edge joins the images of its ends, labels agree.
::testing::AssertionResult isCommonSubgraph(const LGraph &a, const LGraph &b, const Array<int> &vm,
                                             const Array<int> &em)
{
   // Two empty maps pass this check, so callers that need a real match test the counts as well.
   std::set<int> images;
   for (int v = 0; v < vm.size(); v++)
   {
      if (vm[v] < 0)
         continue;
      if (!images.insert(vm[v]).second)
         return ::testing::AssertionFailure() << "vertex image " << vm[v] << " used twice";
      if (a.vlab[v] != b.vlab[vm[v]])
         return ::testing::AssertionFailure() << "vertex label differs at " << v;
   }
   for (int e = 0; e < em.size(); e++)
   {
      if (em[e] < 0)
         continue;
      const Edge &ea = a.g.getEdge(e);
      const Edge &eb = b.g.getEdge(em[e]);
      // An unmapped end gives -1 here, which equals no vertex number, so a mapped edge with an
      // unmapped end is refused below.
      int ib = vm[ea.begin], ie = vm[ea.end];
      // Edges have no direction, so either pairing of the ends is accepted.
      if (!((ib == eb.begin && ie == eb.end) || (ib == eb.end && ie == eb.begin)))
         return ::testing::AssertionFailure() << "edge " << e << " not carried by its ends";
      if (a.elab[e] != b.elab[em[e]])
         return ::testing::AssertionFailure() << "edge label differs at " << e;
   }
   return ::testing::AssertionSuccess();
}

// --- brute force: largest connected edge set of a that embeds into b --------

bool embeds(const LGraph &a, const LGraph &b, const std::vector<int> &edges)
{
   // Only the ends of the chosen edges need a place in b; other vertices of a play no part.
   std::set<int> vs;
   for (int e : edges)
   {
      vs.insert(a.g.getEdge(e).begin);
      vs.insert(a.g.getEdge(e).end);
   }
   std::vector<int> order(vs.begin(), vs.end());
   std::map<int, int> map;
   std::set<int> used;

   // Backtracking: places order[k] on each free vertex of b with the same label and recurses. It
   // succeeds once every vertex is placed, so an empty edge set embeds at once.
   std::function<bool(size_t)> rec = [&](size_t k) -> bool {
      if (k == order.size())
         return true;
      int v = order[k];
      for (int w = b.g.vertexBegin(); w != b.g.vertexEnd(); w = b.g.vertexNext(w))
      {
         if (used.count(w) || a.vlab[v] != b.vlab[w])
            continue;
         bool ok = true;
         for (int e : edges)
         {
            const Edge &ed = a.g.getEdge(e);
            // Gives the far end of the edge, or -1 when the edge does not touch v.
            int other = ed.begin == v ? ed.end : (ed.end == v ? ed.begin : -1);
            // An edge whose far end has no place yet is skipped now and checked when that end is
            // placed, so each edge is tested once both images are known.
            if (other == -1 || !map.count(other))
               continue;
            // Only edges of the chosen set must exist in b. Extra edges between the images are
            // ignored, so the match need not be induced.
            int f = b.g.findEdgeIndex(w, map[other]);
            if (f == -1 || b.elab[f] != a.elab[e])
            {
               ok = false;
               break;
            }
         }
         if (!ok)
            continue;
         map[v] = w;
         used.insert(w);
         if (rec(k + 1))
            return true;
         // Both records are undone together; otherwise w would stay blocked or later edges would
         // be checked against a stale image.
         map.erase(v);
         used.erase(w);
      }
      return false;
   };
   return rec(0);
}

bool connectedEdges(const Graph &g, const std::vector<int> &edges)
{
   if (edges.empty())
      return true;
   std::set<int> reached;
   // Starts from one end of the first edge and spreads until a full pass adds nothing. Each
   // repeated pass has added a vertex, so the loop ends.
   reached.insert(g.getEdge(edges[0]).begin);
   bool grew = true;
   while (grew)
   {
      grew = false;
      for (int e : edges)
      {
         const Edge &ed = g.getEdge(e);
         bool b = reached.count(ed.begin) > 0, n = reached.count(ed.end) > 0;
         // Exactly one end is reached, so this edge extends the set; with none or both there is
         // nothing to add yet.
         if (b != n)
         {
            reached.insert(ed.begin);
            reached.insert(ed.end);
            grew = true;
         }
      }
   }
   // After the last pass an edge has both ends reached or neither, so looking at one end is
   // enough.
   for (int e : edges)
      if (!reached.count(g.getEdge(e).begin))
         return false;
   return true;
}

// Tries every non-empty subset of a's edges as a bit mask, so the work doubles with each edge and
// the shift needs fewer than 32 of them. Returns 0 when not even one edge fits.
int bruteForceMaxEdges(const LGraph &a, const LGraph &b)
{
   // Bit i of the mask stands for all[i], not for edge i, so gaps in the edge numbering do no
   // harm.
   std::vector<int> all;
   for (int e = a.g.edgeBegin(); e != a.g.edgeEnd(); e = a.g.edgeNext(e))
      all.push_back(e);
   int best = 0;
   for (unsigned mask = 1; mask < (1u << all.size()); mask++)
   {
      std::vector<int> edges;
      for (size_t i = 0; i < all.size(); i++)
         if (mask & (1u << i))
            edges.push_back(all[i]);
      // A subset that cannot beat the best is dropped before the costly embedding test.
      if ((int)edges.size() <= best || !connectedEdges(a.g, edges))
         continue;
      if (embeds(a, b, edges))
         best = (int)edges.size();
   }
   return best;
}

// Two vertices joined by one edge read as "labels 0 1; edges 0-1:0", with the edge label after the
// colon.
std::string describe(const LGraph &lg)
{
   std::string s = "labels";
   for (int v : lg.vlab)
      s += " " + std::to_string(v);
   s += "; edges";
   for (int e = lg.g.edgeBegin(); e != lg.g.edgeEnd(); e = lg.g.edgeNext(e))
      s += " " + std::to_string(lg.g.getEdge(e).begin) + "-" + std::to_string(lg.g.getEdge(e).end) + ":" +
           std::to_string(lg.elab[e]);
   return s;
}

// Draws the vertex labels first, then decides on each pair i < j, so there are no loops or double
// edges. An edge label is drawn only for an accepted pair, hence changing p shifts all later
// draws.
LGraph randomGraph(std::mt19937 &rng, int n, double p, int vlabels, int elabels)
{
   std::vector<int> vl(n);
   for (int i = 0; i < n; i++)
      vl[i] = (int)(rng() % vlabels);
   std::vector<std::pair<int, int>> edges;
   std::vector<int> el;
   std::uniform_real_distribution<double> u(0.0, 1.0);
   for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++)
         if (u(rng) < p)
         {
            edges.push_back({i, j});
            el.push_back((int)(rng() % elabels));
         }
   return LGraph(vl, edges, el);
}

// Answers false to the first after_polls questions and true from then on. With 0 the very first
// poll cancels; with 1 the second does.
class FlagCancellation : public CancellationHandler
{
public:
   explicit FlagCancellation(int after_polls) : polls(0), _after(after_polls)
   {
   }
   bool isCancelled() override
   {
      return ++polls > _after;
   }
   const char *cancelledRequestMessage() override
   {
      return "stop requested";
   }
   // Includes the poll that cancelled, so tests can tell exactly how often the search asked.
   int polls;

private:
   int _after;
};

} // namespace

// ---------------------------------------------------------------------------
// Generator

TEST(MaxCommonSubgraphGenerator, InitialTableAndConstants)
{
   Graph a, b;
   // Two empty graphs are enough here, because the constructor alone prepares the generator.
   MaxCommonSubgraph mcs(a, b);
   ASSERT_EQ(97, mcs._rand_u.size());
   // The comparisons are exact, with no tolerance, so the start state must agree to the last bit.
   EXPECT_EQ(0.8164307475090027, mcs._rand_u[0]);
   EXPECT_EQ(0.2284901738166809, mcs._rand_u[1]);
   EXPECT_EQ(0.7363513708114624, mcs._rand_u[2]);
   EXPECT_EQ(0.021602869033813477, mcs._rand_c);
   EXPECT_EQ(0.45623308420181274, mcs._rand_cd);
   EXPECT_EQ(0.9999998211860657, mcs._rand_cm);
   EXPECT_EQ(96, mcs._rand_i97);
   EXPECT_EQ(32, mcs._rand_j97);
}

// The published check of this generator: after 20000 numbers, the next six
// times 2^24 are these integers.
TEST(MaxCommonSubgraphGenerator, ReproducesPublishedSequence)
{
   Graph a, b;
   MaxCommonSubgraph mcs(a, b);
   // This is 2^24 = 16777216, which fits an int and turns each draw into an integer that can be
   // compared exactly.
   const int scale = 4096 * 4096;
   // The draws are thrown away, but they must happen: the expected values begin at draw 20001.
   for (int i = 0; i < 20000; i++)
      mcs._randomIndex(scale);
   const int expected[6] = {6533892, 14220222, 7275067, 6172232, 8354498, 10633180};
   for (int i = 0; i < 6; i++)
      EXPECT_EQ(expected[i], mcs._randomIndex(scale)) << "draw " << i;
}

TEST(MaxCommonSubgraphGenerator, EveryObjectStartsFromTheSameSequence)
{
   Graph a, b;
   MaxCommonSubgraph m1(a, b), m2(a, b);
   // Advancing m1 before m3 is created shows that the state belongs to the object. A shared state
   // would let m3 start 50 draws later than m2.
   for (int i = 0; i < 50; i++)
      m1._randomIndex(1000);
   MaxCommonSubgraph m3(a, b);
   for (int i = 0; i < 200; i++)
   {
      int v = m2._randomIndex(17);
      ASSERT_EQ(v, m3._randomIndex(17));
      // Results lie in 0 to 16 for a bound of 17; the bound itself is excluded.
      ASSERT_GE(v, 0);
      ASSERT_LT(v, 17);
   }
}

// ---------------------------------------------------------------------------
// Frame: trivial cases, records, ordering

TEST(MaxCommonSubgraphTrivial, TwoEmptyGraphs)
{
   Graph a, b;
   MaxCommonSubgraph mcs(a, b);
   mcs.findExactMCS();
   EXPECT_EQ(0, mcs.exact_solution_count);
   Array<int> vm, em;
   // Stale entries show that the reader empties its outputs even when there is no solution.
   vm.push(5);
   em.push(7);
   mcs.getMaxSolutionMap(&vm, &em);
   EXPECT_EQ(0, vm.size());
   EXPECT_EQ(0, em.size());
}

TEST(MaxCommonSubgraphTrivial, OneVertexCases)
{
   struct Case
   {
      const char *name;
      std::vector<int> first;  // vertex labels of the first graph (no edges)
      std::vector<int> second; // vertex labels of the second graph
      int expect_records;
      int from, to; // the mapped pair when a record is expected
   };
   // Where several vertices fit, the lowest number wins: label 7 against {1, 7, 7} maps to vertex
   // 1, not 2.
   const Case cases[] = {
       {"one vs three, lowest accepted", {7}, {1, 7, 7}, 1, 0, 1},
       {"one vs three, none accepted", {7}, {1, 2, 3}, 0, -1, -1},
       {"three vs one, lowest accepted", {1, 7, 7}, {7}, 1, 1, 0},
       {"three vs one, none accepted", {1, 2, 3}, {7}, 0, -1, -1},
       {"one vs empty", {7}, {}, 0, -1, -1},
       {"empty vs one", {}, {7}, 0, -1, -1},
       {"one vs one", {7}, {7}, 1, 0, 0},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      LGraph a(c.first, {}), b(c.second, {});
      // an edge in the larger graph must not change anything
      if (c.second.size() == 3)
         b.g.addEdge(0, 2), b.elab.push_back(0);
      if (c.first.size() == 3)
         a.g.addEdge(0, 2), a.elab.push_back(0);
      Labels labels;
      MaxCommonSubgraph mcs(a.g, b.g);
      useLabels(mcs, labels, a, b);
      mcs.findExactMCS();
      // Must be an ASSERT, since the code below reads the first record.
      ASSERT_EQ(c.expect_records, mcs.exact_solution_count);
      ObjArray<Array<int>> vms, ems;
      mcs.getSolutionMaps(&vms, &ems);
      ASSERT_EQ(c.expect_records, vms.size());
      if (c.expect_records == 0)
         continue;
      // The edge list is empty even where the first graph was given an edge above.
      EXPECT_EQ(0, ems[0].size());
      ASSERT_EQ(a.g.vertexEnd(), vms[0].size());
      // For {1, 7, 7} against {7} the expected map is {-1, 0, -1}.
      for (int v = 0; v < vms[0].size(); v++)
         EXPECT_EQ(v == c.from ? c.to : -1, vms[0][v]);
   }
}

// With a one-vertex second graph the condition is asked as (second, first).
TEST(MaxCommonSubgraphTrivial, RolesExchangedForOneVertexSecondGraph)
{
   Graph a, b;
   for (int i = 0; i < 3; i++)
      a.addVertex();
   b.addVertex();
   struct Ctx
   {
      Graph *a, *b;
      bool order_ok = true;
   } ctx{&a, &b};
   MaxCommonSubgraph mcs(a, b);
   mcs.userdata = &ctx;
   // Accepting only vertex 2 forces the search past two refusals, so the argument order is checked
   // on more than one call.
   mcs.cb_vertex_condition = [](Graph &g1, Graph &g2, const int *, int v1, int v2, void *ud) {
      Ctx &c = *(Ctx *)ud;
      if (&g1 != c.b || &g2 != c.a || v1 != 0)
         c.order_ok = false;
      return v2 == 2;
   };
   mcs.findExactMCS();
   EXPECT_TRUE(ctx.order_ok);
   Array<int> vm;
   // A null edge output is accepted and skipped.
   mcs.getMaxSolutionMap(&vm, nullptr);
   EXPECT_EQ((std::vector<int>{-1, -1, 0}), toVector(vm));
}

TEST(MaxCommonSubgraphTrivial, HolesInFirstGraphReadMinusOne)
{
   Graph a, b;
   for (int i = 0; i < 4; i++)
      a.addVertex();
   a.removeVertex(0);
   a.removeVertex(1);
   a.removeVertex(3); // only vertex 2 remains; the end index stays 4
   for (int i = 0; i < 3; i++)
      b.addVertex();
   MaxCommonSubgraph mcs(a, b);
   mcs.findExactMCS();
   Array<int> vm, em;
   mcs.getMaxSolutionMap(&vm, &em);
   // No condition is set, so vertex 2 takes the lowest vertex of b. The three removed vertices
   // keep their places in the map, which is as long as the end index.
   EXPECT_EQ((std::vector<int>{-1, -1, 0, -1}), toVector(vm));
   EXPECT_EQ(0, em.size());
}

namespace
{
// Record of nv vertex entries and ne edge entries with the first mv vertices
// and me edges mapped.
void makeRecord(Array<int> &rec, int nv, int ne, int mv, int me)
{
   // The layout is the two lengths, then the vertex entries, then the edge entries. With nv = 3,
   // ne = 2, mv = 2, me = 1 the record is 3, 2, 0, 1, -1, 0, -1.
   rec.clear();
   rec.push(nv);
   rec.push(ne);
   for (int i = 0; i < nv; i++)
      rec.push(i < mv ? i : -1);
   for (int i = 0; i < ne; i++)
      rec.push(i < me ? i : -1);
}
} // namespace

TEST(MaxCommonSubgraphFrame, RingsSolutionTerm)
{
   Array<int> ring3, chain3, chain2;
   makeRecord(ring3, 6, 6, 3, 3);  // three edges on three vertices
   makeRecord(chain3, 6, 6, 4, 3); // three edges on four vertices
   makeRecord(chain2, 6, 6, 3, 2); // two edges on three vertices
   // Mapped edges less mapped vertices gives 0 for the ring and -1 for both chains, and the higher
   // value goes first. A positive result means the first argument belongs after the second.
   EXPECT_GT(MaxCommonSubgraph::ringsSolutionTerm(chain3, ring3, nullptr), 0);
   EXPECT_LT(MaxCommonSubgraph::ringsSolutionTerm(ring3, chain3, nullptr), 0);
   // equal term (-1): more edges first
   EXPECT_LT(MaxCommonSubgraph::ringsSolutionTerm(chain3, chain2, nullptr), 0);
   EXPECT_GT(MaxCommonSubgraph::ringsSolutionTerm(chain2, chain3, nullptr), 0);
   EXPECT_EQ(0, MaxCommonSubgraph::ringsSolutionTerm(chain2, chain2, nullptr));
}

TEST(MaxCommonSubgraphFrame, SortOrdersRecordsAndReadersSplitThem)
{
   Graph a, b;
   MaxCommonSubgraph mcs(a, b);
   Array<int> v, e;
   // chain2, chain3, ring3 in this order; sorted: ring3, chain3, chain2
   const int shapes[3][2] = {{3, 2}, {4, 3}, {3, 3}};
   // The vertex and edge lists differ in length, 5 and 4, so a record split at the wrong place
   // would show up in the sizes below.
   for (auto &s : shapes)
   {
      v.clear();
      e.clear();
      for (int i = 0; i < 5; i++)
         v.push(i < s[0] ? 10 + i : -1);
      for (int i = 0; i < 4; i++)
         e.push(i < s[1] ? 20 + i : -1);
      mcs._addSolutionMap(v, e);
   }
   mcs._sortSolutionMaps();

   ObjArray<Array<int>> vms, ems;
   mcs.getSolutionMaps(&vms, &ems);
   ASSERT_EQ(3, vms.size());
   const int expect[3][2] = {{3, 3}, {4, 3}, {3, 2}};
   for (int i = 0; i < 3; i++)
   {
      EXPECT_EQ(5, vms[i].size());
      EXPECT_EQ(4, ems[i].size());
      EXPECT_EQ(expect[i][0], countMapped(vms[i]));
      EXPECT_EQ(expect[i][1], countMapped(ems[i]));
   }

   // a null vertex output fills only the edge list
   ObjArray<Array<int>> only_edges;
   // Asking for one list alone must give the same edge lists in the same order as asking for both.
   mcs.getSolutionMaps(nullptr, &only_edges);
   ASSERT_EQ(3, only_edges.size());
   EXPECT_EQ(toVector(ems[2]), toVector(only_edges[2]));

   // a caller's comparator reverses the order
   mcs.cb_solution_compare = [](Array<int> &x, Array<int> &y, void *) {
      return -MaxCommonSubgraph::ringsSolutionTerm(x, y, nullptr);
   };
   mcs._sortSolutionMaps();
   Array<int> best_v, best_e;
   mcs.getMaxSolutionMap(&best_v, &best_e);
   EXPECT_EQ(3, countMapped(best_v));
   EXPECT_EQ(2, countMapped(best_e));
}

TEST(MaxCommonSubgraphFrame, EdgeColorConditionAsksAllFourVertexPairs)
{
   LGraph a({1, 2}, {{0, 1}}), b({2, 1}, {{0, 1}});
   Labels labels;
   MaxCommonSubgraph mcs(a.g, b.g);
   useLabels(mcs, labels, a, b);
   // only the crossed orientation matches
   EXPECT_TRUE(mcs._getEdgeColorCondition(a.g, b.g, 0, 0));
   // Vertex 0 of a has label 1, which no longer occurs in b, so neither orientation can work. The
   // table holds a pointer to b, so no new registration is needed.
   b.vlab = {2, 2};
   EXPECT_FALSE(mcs._getEdgeColorCondition(a.g, b.g, 0, 0));
   // Restores the crossed match, so that the edge label alone can cause the next refusal.
   b.vlab = {2, 1};
   b.elab[0] = 5;
   EXPECT_FALSE(mcs._getEdgeColorCondition(a.g, b.g, 0, 0));
}

// ---------------------------------------------------------------------------
// Exact search

TEST(MaxCommonSubgraphExact, SingleEdgeOrientation)
{
   struct Case
   {
      const char *name;
      std::vector<int> a_labels, b_labels;
      std::vector<int> expect;
   };
   const Case cases[] = {
       {"same orientation", {1, 2}, {1, 2}, {0, 1}},
       {"crossed orientation", {1, 2}, {2, 1}, {1, 0}},
       {"both fit, begin to begin", {1, 1}, {1, 1}, {0, 1}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      // two vertices each, so that the search itself runs
      LGraph a(c.a_labels, {{0, 1}}), b(c.b_labels, {{0, 1}});
      Labels labels;
      MaxCommonSubgraph mcs(a.g, b.g);
      useLabels(mcs, labels, a, b);
      mcs.findExactMCS();
      // When both orientations fit, one record is stored, not two.
      ASSERT_EQ(1, mcs.exact_solution_count);
      EXPECT_FALSE(mcs.exact_stopped);
      Array<int> vm, em;
      mcs.getMaxSolutionMap(&vm, &em);
      EXPECT_EQ(c.expect, toVector(vm));
      EXPECT_EQ((std::vector<int>{0}), toVector(em));
   }
}

TEST(MaxCommonSubgraphExact, MatchesBruteForceOnRandomPairs)
{
   std::mt19937 rng(20261221);
   int nontrivial = 0;
   for (int iter = 0; iter < 400; iter++)
   {
      // Both graphs get 2 to 6 vertices. Two vertices are the minimum here, so every pair reaches
      // the real search and not the one-vertex shortcut.
      int n1 = 2 + (int)(rng() % 5), n2 = 2 + (int)(rng() % 5);
      int vl = 1 + (int)(rng() % 2), el = 1 + (int)(rng() % 2);
      LGraph a = randomGraph(rng, n1, 0.5, vl, el);
      LGraph b = randomGraph(rng, n2, 0.5, vl, el);
      // Limits the brute force to 2^9 - 1 = 511 edge subsets. The second graph needs no such
      // limit, because subsets are taken from the first one.
      if (a.g.edgeCount() > 9)
         continue;
      SCOPED_TRACE("pair " + std::to_string(iter));

      Labels labels;
      MaxCommonSubgraph mcs(a.g, b.g);
      useLabels(mcs, labels, a, b);
      try
      {
         mcs.findExactMCS();
      }
      catch (Exception &e)
      {
         // Prints both graphs, so a failing pair can be rebuilt by hand.
         FAIL() << e.message() << ": " << describe(a) << " / " << describe(b);
      }
      ASSERT_FALSE(mcs.exact_stopped);

      ObjArray<Array<int>> vms, ems;
      mcs.getSolutionMaps(&vms, &ems);
      ASSERT_EQ(mcs.exact_solution_count, vms.size());
      // The largest edge count is taken over all solutions, because the first record need not have
      // it: the ordering prefers rings, so a triangle comes before a chain of four edges.
      int best = 0;
      for (int s = 0; s < vms.size(); s++)
      {
         ASSERT_TRUE(isCommonSubgraph(a, b, vms[s], ems[s])) << "solution " << s;
         int me = countMapped(ems[s]);
         if (me > best)
            best = me;
      }
      int expect = bruteForceMaxEdges(a, b);
      ASSERT_EQ(expect, best) << describe(a) << " / " << describe(b);
      if (expect >= 2)
         nontrivial++;
   }
   // Guards against a run in which nearly all pairs share at most one edge and the comparison
   // proves little.
   EXPECT_GT(nontrivial, 100);
}

// A triangle and a three-edge star have pairwise compatible edge pairs; the
// stored record must still be a real common subgraph (a two-edge path).
TEST(MaxCommonSubgraphExact, TriangleAgainstStarGivesConsistentMaps)
{
   LGraph tri({0, 0, 0}, {{0, 1}, {1, 2}, {2, 0}});
   LGraph star({0, 0, 0, 0}, {{0, 1}, {0, 2}, {0, 3}});
   Labels labels;
   MaxCommonSubgraph mcs(tri.g, star.g);
   useLabels(mcs, labels, tri, star);
   mcs.findExactMCS();
   ASSERT_GE(mcs.exact_solution_count, 1);
   Array<int> vm, em;
   mcs.getMaxSolutionMap(&vm, &em);
   EXPECT_TRUE(isCommonSubgraph(tri, star, vm, em));
   // Any two edges touch in both graphs, yet three edges cannot fit: the triangle closes on three
   // vertices while the star needs four. Two edges on three vertices are the most possible.
   EXPECT_EQ(2, countMapped(em));
   EXPECT_EQ(3, countMapped(vm));
}

TEST(MaxCommonSubgraphExact, NoPointsAndLonePoints)
{
   // no edge pair at all: nothing stored, no descent
   {
      Graph a, b;
      // Graph b gets no edge, so no edge of a has a partner.
      for (int i = 0; i < 3; i++)
         a.addVertex(), b.addVertex();
      a.addEdge(0, 1);
      MaxCommonSubgraph mcs(a, b);
      MaxCommonSubgraph::ReGraph regraph(mcs);
      MaxCommonSubgraph::ReCreation creation(regraph, mcs);
      creation.createRegraph();
      EXPECT_EQ(0, regraph._points.size());
      // The result of setMapping tells parse whether the search is unseeded, so the two calls must
      // come in this order.
      regraph.parse(creation.setMapping());
      EXPECT_EQ(0, regraph._solutions.size());
      EXPECT_EQ(0, regraph._iterations);
      mcs.findExactMCS();
      EXPECT_EQ(0, mcs.exact_solution_count);
      EXPECT_FALSE(mcs.exact_stopped);
   }
   // points without neighbours are one-point solutions; the later one
   // replaces the earlier because they share the second-graph edge
   {
      LGraph a({0, 0, 0, 0}, {{0, 1}, {2, 3}});
      LGraph b({0, 0, 0}, {{0, 1}});
      Labels labels;
      MaxCommonSubgraph mcs(a.g, b.g);
      useLabels(mcs, labels, a, b);
      // Both edges of a can only pair with edge 0 of b, so they exclude each other and a single
      // record survives.
      mcs.findExactMCS();
      ASSERT_EQ(1, mcs.exact_solution_count);
      Array<int> vm, em;
      mcs.getMaxSolutionMap(&vm, &em);
      EXPECT_EQ((std::vector<int>{-1, -1, 0, 1}), toVector(vm));
      EXPECT_EQ((std::vector<int>{-1, 0}), toVector(em));
   }
}

TEST(MaxCommonSubgraphExact, IterationLimit)
{
   Graph a, b;
   ring(a, 6);
   ring(b, 7);

   // count the descents of the complete search
   int needed;
   {
      // Runs the inner steps by hand, because the number of descents is kept in the ReGraph and
      // not in the search object.
      MaxCommonSubgraph mcs(a, b);
      MaxCommonSubgraph::ReGraph regraph(mcs);
      MaxCommonSubgraph::ReCreation creation(regraph, mcs);
      creation.createRegraph();
      ASSERT_TRUE(creation.setMapping());
      regraph.parse(true);
      needed = regraph._iterations;
      ASSERT_FALSE(regraph._stopped);
   }
   // Makes sure that the limit of needed - 1 used below still allows some descents and differs
   // from the limit of 0.
   ASSERT_GT(needed, 2);

   MaxCommonSubgraph full(a, b);
   full.findExactMCS();
   Array<int> full_v, full_e;
   full.getMaxSolutionMap(&full_v, &full_e);
   // A six-ring cannot close inside a seven-ring, so the best match is a path of five edges.
   EXPECT_EQ(5, countMapped(full_e));

   // exactly enough descents: complete, not stopped, same answer
   MaxCommonSubgraph exact_limit(a, b);
   // The limit is inclusive: a search that needs exactly this many descents is complete.
   exact_limit.exact_max_iterations = needed;
   exact_limit.findExactMCS();
   EXPECT_FALSE(exact_limit.exact_stopped);
   EXPECT_EQ(full.exact_solution_count, exact_limit.exact_solution_count);
   Array<int> v, e;
   exact_limit.getMaxSolutionMap(&v, &e);
   EXPECT_EQ(toVector(full_v), toVector(v));

   MaxCommonSubgraph short_limit(a, b);
   // One descent fewer is enough to set the flag, even if the best solution was already found.
   short_limit.exact_max_iterations = needed - 1;
   short_limit.findExactMCS();
   EXPECT_TRUE(short_limit.exact_stopped);

   // a limit of 0 stops at the first descent; only the one-point solutions
   // offered before it could be stored, and a 6-ring offers none
   MaxCommonSubgraph zero(a, b);
   zero.exact_max_iterations = 0;
   zero.findExactMCS();
   EXPECT_TRUE(zero.exact_stopped);
   EXPECT_EQ(0, zero.exact_solution_count);

   // a later complete run on the same object clears the flag, also one
   // that needs no search
   zero.exact_max_iterations = -1;
   zero.findExactMCS();
   EXPECT_FALSE(zero.exact_stopped);
   // Sets the flag again, so the next run has something to clear. The limit is still in force
   // then, but a one-vertex graph is answered without any descent.
   short_limit.findExactMCS();
   ASSERT_TRUE(short_limit.exact_stopped);
   Graph one, other;
   one.addVertex();
   ring(other, 3);
   short_limit.setGraphs(one, other);
   short_limit.findExactMCS();
   EXPECT_FALSE(short_limit.exact_stopped);
   EXPECT_EQ(1, short_limit.exact_solution_count);
}

TEST(MaxCommonSubgraphExact, SolutionCallbackStopsTheSearch)
{
   Graph a, b;
   ring(a, 5);
   ring(b, 6);
   struct Ctx
   {
      int calls = 0;
      std::vector<int> shown;
   } ctx;
   MaxCommonSubgraph mcs(a, b);
   mcs.exact_solution_userdata = &ctx;
   // The exact search fills only the edge map and passes null for the other two pointers.
   // Returning 0 asks it to stop.
   mcs.cb_exact_solution = [](void *first, int *edge_map, void *third, void *context) {
      Ctx &c = *(Ctx *)context;
      EXPECT_EQ(nullptr, first);
      EXPECT_EQ(nullptr, third);
      c.calls++;
      // The first graph has five edges, so exactly five entries are read. They are copied because
      // the comparison happens after the search.
      c.shown.assign(edge_map, edge_map + 5);
      return 0;
   };
   mcs.findExactMCS();
   EXPECT_TRUE(mcs.exact_stopped);
   EXPECT_EQ(1, ctx.calls);
   // The solution shown to the callback is kept although the search stopped right there.
   ASSERT_EQ(1, mcs.exact_solution_count);
   Array<int> vm, em;
   mcs.getMaxSolutionMap(&vm, &em);
   EXPECT_EQ(ctx.shown, toVector(em));
}

TEST(MaxCommonSubgraphExact, SolutionListDominance)
{
   MaxCommonSubgraph::ReGraph regraph;
   regraph.setSizes(8, 8);
   // Rebuilds a bit set from a list of positions. It must be zeroed first, since the same three
   // sets are reused for every step.
   auto sets = [](std::initializer_list<int> bits, int size, Dbitset &out) {
      out.resize(size);
      out.zeroFill();
      for (int b : bits)
         out.set(b);
   };
   Dbitset p, g1, g2;
   regraph._unseeded = true;

   sets({0, 1, 2}, 8, p), sets({0, 1, 2}, 8, g1), sets({0, 1, 2}, 8, g2);
   regraph._solution(p, g1, g2);
   ASSERT_EQ(1, regraph._solutions.size());

   // smaller and covered: not stored
   sets({3, 4}, 8, p), sets({0, 1}, 8, g1), sets({5, 6}, 8, g2);
   // Edges {0, 1} lie inside the stored {0, 1, 2}. Being covered in the first graph is enough,
   // although {5, 6} is new in the second.
   regraph._solution(p, g1, g2);
   EXPECT_EQ(1, regraph._solutions.size());

   // same size, same first-graph edges: replaces the stored one
   sets({5, 6, 7}, 8, p), sets({0, 1, 2}, 8, g1), sets({3, 4, 5}, 8, g2);
   regraph._solution(p, g1, g2);
   ASSERT_EQ(1, regraph._solutions.size());
   const MaxCommonSubgraph::Solution &s = regraph._solutions[regraph._solutions.begin()];
   // Bit 5 occurs only in the newer second-graph set, so it tells the two candidates apart.
   EXPECT_TRUE(s.edges_g2.get(5));
   EXPECT_EQ(3, s.edge_count);

   // smaller, not covered: goes after the larger one
   sets({0}, 8, p), sets({6}, 8, g1), sets({7}, 8, g2);
   // Neither 6 nor 7 occurs in the stored edge sets {0, 1, 2} and {3, 4, 5}, so this small
   // solution adds something new.
   regraph._solution(p, g1, g2);
   ASSERT_EQ(2, regraph._solutions.size());
   int second = regraph._solutions.next(regraph._solutions.begin());
   EXPECT_EQ(1, regraph._solutions[second].edge_count);

   // seeded: a larger set that does not contain a stored one is dropped
   regraph._unseeded = false;
   sets({1, 2, 3, 4}, 8, p), sets({3, 4, 5, 6}, 8, g1), sets({0, 1, 2, 3}, 8, g2);
   // The points {1, 2, 3, 4} include neither {5, 6, 7} nor {0}, so even four edges do not earn a
   // place.
   regraph._solution(p, g1, g2);
   EXPECT_EQ(2, regraph._solutions.size());
}

TEST(MaxCommonSubgraphExact, InputMapSeeds)
{
   // a: 0-1-2-3 path, labels all 0; b: 0-1-2 path plus isolated 3
   LGraph a({0, 0, 0, 0}, {{0, 1}, {1, 2}, {2, 3}});
   LGraph b({0, 0, 0, 0}, {{0, 1}, {1, 2}});
   struct Case
   {
      const char *name;
      std::vector<int> input;
      bool expect_unseeded;
   };
   // A seed needs an edge pair that agrees with the map. Vertex 3 of b has no edges, and 0 and 2
   // are not adjacent in b, so those maps leave the search unseeded. Mapping 2 to 1 and 3 to 2
   // pairs edge 2-3 with edge 1-2.
   const Case cases[] = {
       {"no map", {}, true},
       {"nothing mapped", {-1, -1, -1, -1}, true},
       {"one vertex without matching neighbours", {-1, -1, -1, 3}, true},
       {"two vertices adjacent only in the first graph", {0, 2, -1, -1}, true},
       {"one vertex with neighbours", {-1, 1, -1, -1}, false},
       {"two adjacent vertices", {-1, -1, 1, 2}, false},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      Labels labels;
      MaxCommonSubgraph mcs(a.g, b.g);
      useLabels(mcs, labels, a, b);
      for (int v : c.input)
         mcs.exact_input_map.push(v);
      // These helpers serve only to read the result of setMapping; findExactMCS below runs on its
      // own from the same input map.
      MaxCommonSubgraph::ReGraph regraph(mcs);
      MaxCommonSubgraph::ReCreation creation(regraph, mcs);
      creation.createRegraph();
      EXPECT_EQ(c.expect_unseeded, creation.setMapping());

      // the seeded search keeps only solutions that contain a seed
      mcs.findExactMCS();
      ObjArray<Array<int>> vms, ems;
      mcs.getSolutionMaps(&vms, &ems);
      ASSERT_GT(vms.size(), 0);
      for (int s = 0; s < vms.size(); s++)
      {
         EXPECT_TRUE(isCommonSubgraph(a, b, vms[s], ems[s]));
         // In an unseeded run the input map does not bind the solutions, so nothing is compared
         // with it.
         if (!c.expect_unseeded)
            for (size_t v = 0; v < c.input.size(); v++)
            {
               if (c.input[v] >= 0)
               {
                  EXPECT_EQ(c.input[v], vms[s][(int)v]) << "solution " << s << " vertex " << v;
               }
            }
      }
   }
}

TEST(MaxCommonSubgraphExact, InputMappingIncorrect)
{
   LGraph a({0, 0, 0}, {{0, 1}, {1, 2}}, {0, 1});
   LGraph b({0, 0, 0}, {{0, 1}, {1, 2}}, {1, 1});
   Labels labels;
   MaxCommonSubgraph mcs(a.g, b.g);
   useLabels(mcs, labels, a, b);
   // 0-1 in a is label 0, its image 0-1 in b is label 1
   mcs.exact_input_map.push(0);
   mcs.exact_input_map.push(1);
   mcs.exact_input_map.push(-1);
   try
   {
      // An input pair whose edge is missing in b is tolerated, as the previous test shows. An edge
      // that exists but fails its condition is an error.
      mcs.findExactMCS();
      FAIL() << "no error";
   }
   catch (MaxCommonSubgraph::Error &e)
   {
      EXPECT_STREQ("MCS: input mapping incorrect", e.message());
   }
   // After the error the object holds no solution and the reader returns empty maps.
   EXPECT_EQ(0, mcs.exact_solution_count);
   Array<int> vm;
   mcs.getMaxSolutionMap(&vm, nullptr);
   EXPECT_EQ(0, vm.size());
}

// A seed made of edges that touch no other seed edge: its record must map
// the ends of every mapped edge, and it must not win over nothing with an
// empty vertex map.
TEST(MaxCommonSubgraphExact, DisjointSeedKeepsVertexAndEdgeMapsConsistent)
{
   LGraph a({0, 0, 0, 0}, {{0, 1}, {2, 3}});
   LGraph b({0, 0, 0, 0, 0}, {{0, 1}, {2, 3}});
   Labels labels;
   MaxCommonSubgraph mcs(a.g, b.g);
   useLabels(mcs, labels, a, b);
   // Both edges are mapped with their ends crossed, 0-1 onto 1-0 and 2-3 onto 3-2, so falling back
   // to matching numbers would be noticed.
   const int input[4] = {1, 0, 3, 2};
   for (int v : input)
      mcs.exact_input_map.push(v);
   mcs.findExactMCS();
   ASSERT_GE(mcs.exact_solution_count, 1);
   Array<int> vm, em;
   mcs.getMaxSolutionMap(&vm, &em);
   // All four ends are present although the two edges share no vertex and lie in separate parts.
   EXPECT_EQ((std::vector<int>{1, 0, 3, 2}), toVector(vm));
   EXPECT_EQ((std::vector<int>{0, 1}), toVector(em));
   EXPECT_TRUE(isCommonSubgraph(a, b, vm, em));
}

TEST(MaxCommonSubgraphExact, Cancellation)
{
   Graph a, b;
   ring(a, 8);
   ring(b, 9);
   // poll 0 is before the resolution graph is built; later polls come
   // every tenth descent
   for (int after : {0, 1})
   {
      SCOPED_TRACE(after);
      FlagCancellation handler(after);
      // Installs the handler for this scope, so each round of the loop starts with its own handler
      // and poll count.
      AutoCancellationHandler guard(handler);
      MaxCommonSubgraph mcs(a, b);
      try
      {
         mcs.findExactMCS();
         FAIL() << "not cancelled";
      }
      catch (MaxCommonSubgraph::Error &e)
      {
         EXPECT_STREQ("MCS: mcs search was cancelled: stop requested", e.message());
      }
      // The search asks no further once it has been told to stop.
      EXPECT_EQ(after + 1, handler.polls);
      ObjArray<Array<int>> vms;
      mcs.getSolutionMaps(&vms, nullptr);
      // Partial results of a cancelled exact search are not kept.
      EXPECT_EQ(0, vms.size());
   }
}

TEST(MaxCommonSubgraphExact, SolutionListsOfSubAndSuper)
{
   LGraph a({0, 1, 0}, {{0, 1}, {1, 2}});
   LGraph b({5, 0, 1, 0}, {{1, 2}, {2, 3}});
   Labels labels;
   MaxCommonSubgraph mcs(a.g, b.g);
   labels.add(a);
   labels.add(b);
   mcs.cb_vertex_condition = vertexLabelsEqual;
   mcs.userdata = &labels;
   MaxCommonSubgraph::ReGraph regraph(mcs);
   MaxCommonSubgraph::ReCreation creation(regraph, mcs);
   creation.createRegraph();
   // The solution lists are read from the ReGraph, so parse must have run before them.
   regraph.parse(creation.setMapping());
   ObjArray<Array<int>> vl, el;
   creation.getSolutionListsSub(vl, el);
   ASSERT_GE(vl.size(), 1);
   // Holds vertex numbers of the first graph. The second reader gives numbers of the other graph,
   // where vertex 0 with label 5 fits nothing, so the same solution reads 1, 2, 3.
   EXPECT_EQ((std::vector<int>{0, 1, 2}), toVector(vl[0]));
   EXPECT_EQ((std::vector<int>{0, 1}), toVector(el[0]));
   creation.getSolutionListsSuper(vl, el);
   EXPECT_EQ((std::vector<int>{1, 2, 3}), toVector(vl[0]));
   EXPECT_EQ((std::vector<int>{0, 1}), toVector(el[0]));
}

// ---------------------------------------------------------------------------
// Approximate search

namespace
{
struct ApproxResult
{
   int error;
   int count;
   std::vector<std::vector<int>> vmaps;
   std::vector<std::vector<int>> emaps;
   // Compares the error, the count and the maps in their order, so two runs are equal only if they
   // stored the same solutions in the same sequence.
   bool operator==(const ApproxResult &o) const
   {
      return error == o.error && count == o.count && vmaps == o.vmaps && emaps == o.emaps;
   }
};

// Copies everything out, so a result can still be compared after the search object has run again
// or is gone.
ApproxResult readApprox(MaxCommonSubgraph &mcs)
{
   ApproxResult r;
   r.error = mcs.approximate_error;
   r.count = mcs.approximate_solution_count;
   ObjArray<Array<int>> vms, ems;
   mcs.getSolutionMaps(&vms, &ems);
   for (int i = 0; i < vms.size(); i++)
   {
      r.vmaps.push_back(toVector(vms[i]));
      r.emaps.push_back(toVector(ems[i]));
   }
   return r;
}

// Ring of ring_size with a tail, all labels 0 except a few 1s.
LGraph decoratedRing(int ring_size, int tail, int shift)
{
   std::vector<int> labels(ring_size + tail, 0);
   // The remainder keeps the mark on the ring, never on the tail: shift 3 in a ring of 6 marks
   // vertex 3.
   labels[shift % ring_size] = 1;
   std::vector<std::pair<int, int>> edges;
   for (int i = 0; i < ring_size; i++)
      edges.push_back({i, (i + 1) % ring_size});
   // The first tail vertex hangs on ring vertex 0 and each later one on its predecessor. For a
   // ring of 6 and a tail of 2 the edges are 0-6 and 6-7, eight edges in all.
   for (int t = 0; t < tail; t++)
      edges.push_back({t == 0 ? 0 : ring_size + t - 1, ring_size + t});
   return LGraph(labels, edges);
}

ApproxResult runApprox(const LGraph &a, const LGraph &b, bool randomize, bool standard_rand)
{
   Labels labels;
   // The casts are needed because the constructor takes non-const graphs. A new object per call
   // means that each run starts from the same generator state.
   MaxCommonSubgraph mcs(const_cast<Graph &>(a.g), const_cast<Graph &>(b.g));
   useLabels(mcs, labels, a, b);
   mcs.randomize = randomize;
   mcs.use_standard_rand = standard_rand;
   mcs.findApproximateMCS();
   return readApprox(mcs);
}
} // namespace

TEST(MaxCommonSubgraphApproximate, IdenticalGraphsAreReproducedCompletely)
{
   LGraph a = decoratedRing(6, 2, 3);
   LGraph b = decoratedRing(6, 2, 3);
   ApproxResult r = runApprox(a, b, false, false);
   // An error of 0 means that every edge of the first graph is reproduced.
   EXPECT_EQ(0, r.error);
   ASSERT_EQ(1, r.count);
   EXPECT_EQ(8, (int)r.vmaps[0].size());
   int mapped_edges = 0;
   for (int e : r.emaps[0])
      mapped_edges += e >= 0;
   // Six ring edges and two tail edges must all be mapped.
   EXPECT_EQ(8, mapped_edges);
}

TEST(MaxCommonSubgraphApproximate, ResultsAreValidAndSolutionsSorted)
{
   std::mt19937 rng(7);
   for (int iter = 0; iter < 60; iter++)
   {
      SCOPED_TRACE(iter);
      // Sizes run from 3 to 8, with two vertex labels and a single edge label.
      LGraph a = randomGraph(rng, 3 + (int)(rng() % 6), 0.4, 2, 1);
      LGraph b = randomGraph(rng, 3 + (int)(rng() % 6), 0.4, 2, 1);
      Labels labels;
      MaxCommonSubgraph mcs(a.g, b.g);
      useLabels(mcs, labels, a, b);
      mcs.approximate_iterations = 50;
      mcs.findApproximateMCS();
      ObjArray<Array<int>> vms, ems;
      mcs.getSolutionMaps(&vms, &ems);
      ASSERT_EQ(mcs.approximate_solution_count, vms.size());
      ASSERT_GE(mcs.approximate_error, 0);
      // Shared by all solutions of one run, so a vertex of the first graph that appears in two
      // records fails the insert below.
      std::set<int> used_vertices;
      for (int s = 0; s < vms.size(); s++)
      {
         ASSERT_TRUE(isCommonSubgraph(a, b, vms[s], ems[s])) << "solution " << s;
         // A lone matched vertex is not reported as a solution.
         EXPECT_GE(countMapped(ems[s]), 1);
         // components are disjoint
         for (int v = 0; v < vms[s].size(); v++)
         {
            if (vms[s][v] >= 0)
            {
               EXPECT_TRUE(used_vertices.insert(v).second);
            }
         }
      }
   }
}

TEST(MaxCommonSubgraphApproximate, TwoFragmentsGiveTwoRecords)
{
   // labels make each fragment fit in one place only
   LGraph a({1, 2, 3, 4}, {{0, 1}, {2, 3}});
   LGraph b({4, 3, 9, 2, 1}, {{0, 1}, {3, 4}, {1, 2}});
   ApproxResult r = runApprox(a, b, false, false);
   // The label pairs 1-2 and 3-4 each occur on one edge of b, giving 0 to 4, 1 to 3 and 2 to 1, 3
   // to 0. Nothing joins the two parts in a, hence two records.
   ASSERT_EQ(2, r.count);
   // Both records have two vertices and one edge, so the test does not rely on which comes first.
   std::set<std::vector<int>> maps(r.vmaps.begin(), r.vmaps.end());
   EXPECT_EQ(1u, maps.count({4, 3, -1, -1}));
   EXPECT_EQ(1u, maps.count({-1, -1, 1, 0}));
}

TEST(MaxCommonSubgraphApproximate, GraphWithFewerMatchableVerticesBecomesFirst)
{
   // b has more vertices, but only two of them can be paired, against three
   // of a: b becomes the store's first graph
   LGraph a({1, 2, 1}, {{0, 1}, {1, 2}});
   LGraph b({1, 2, 7, 7, 7}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}});
   Labels labels;
   MaxCommonSubgraph mcs(a.g, b.g);
   useLabels(mcs, labels, a, b);
   {
      MaxCommonSubgraph::AdjMatricesStore store(mcs, 5);
      // All three vertices of a have a partner in b, while only the first two of b have one in a.
      // The label 7 vertices are left out of the sizes below.
      store.create(a.g, b.g);
      EXPECT_TRUE(store.swapped);
      EXPECT_EQ(2, store.firstSize);
      EXPECT_EQ(3, store.secondSize);
   }
   {
      // equal numbers keep the order, whatever the totals
      LGraph c({1, 2, 8}, {{0, 1}, {1, 2}});
      labels.add(c);
      MaxCommonSubgraph::AdjMatricesStore store(mcs, 5);
      // Each graph has two vertices with a partner, so b stays first although it has five vertices
      // and c three.
      store.create(b.g, c.g);
      EXPECT_FALSE(store.swapped);
   }

   mcs.findApproximateMCS();
   ASSERT_EQ(1, mcs.approximate_solution_count);
   Array<int> vm, em;
   mcs.getMaxSolutionMap(&vm, &em);
   // maps stay indexed by the search's first graph
   ASSERT_EQ(3, vm.size());
   ASSERT_EQ(2, em.size());
   // Label 2 occurs once in each graph, so this pair is certain. Vertices 0 and 2 of a both have
   // label 1 and either may take the other place, so only the count is checked.
   EXPECT_EQ(1, vm[1]);
   EXPECT_EQ(2, countMapped(vm));
   EXPECT_EQ(1, countMapped(em));
   EXPECT_TRUE(isCommonSubgraph(a, b, vm, em));
}

TEST(MaxCommonSubgraphApproximate, FixedPairsAlone)
{
   Graph a, b;
   ring(a, 4);
   ring(b, 4);
   MaxCommonSubgraph mcs(a, b);
   // Every vertex is fixed one step round the ring, which leaves nothing for the search to choose.
   // The approximate search reads the same input map as the exact one.
   const int input[4] = {1, 2, 3, 0};
   for (int v : input)
      mcs.exact_input_map.push(v);
   mcs.findApproximateMCS();
   EXPECT_EQ(0, mcs.approximate_error);
   ASSERT_EQ(1, mcs.approximate_solution_count);
   Array<int> vm, em;
   mcs.getMaxSolutionMap(&vm, &em);
   EXPECT_EQ((std::vector<int>{1, 2, 3, 0}), toVector(vm));
   // The rotation carries each ring edge onto the next, for example 3-0 onto 0-1.
   EXPECT_EQ(4, countMapped(em));
}

TEST(MaxCommonSubgraphApproximate, DeterministicWithoutStandardRand)
{
   LGraph a = decoratedRing(6, 3, 1);
   LGraph b = decoratedRing(7, 2, 4);
   ApproxResult first = runApprox(a, b, false, false);
   EXPECT_TRUE(first == runApprox(a, b, false, false));
   // randomize reaches only the process-wide generator
   EXPECT_TRUE(first == runApprox(a, b, true, false));
}

TEST(MaxCommonSubgraphApproximate, OwnGeneratorLeavesProcessRandAlone)
{
   LGraph a = decoratedRing(6, 3, 1);
   LGraph b = decoratedRing(7, 2, 4);
   srand(12345);
   int r1 = rand(), r2 = rand();
   // Seeding again with the same value replays r1 and r2. After drawing the first, the next rand()
   // must be r2 unless a search drew or reseeded in between.
   srand(12345);
   int s1 = rand();
   runApprox(a, b, false, false);
   runApprox(a, b, true, false);
   EXPECT_EQ(r1, s1);
   EXPECT_EQ(r2, rand());
}

TEST(MaxCommonSubgraphApproximate, GeneratorStateCarriesOverOnOneObject)
{
   LGraph a = decoratedRing(5, 0, 0);
   LGraph b = decoratedRing(5, 0, 0);
   Labels labels;
   MaxCommonSubgraph mcs(a.g, b.g);
   useLabels(mcs, labels, a, b);
   mcs.findApproximateMCS();
   MaxCommonSubgraph fresh(a.g, b.g);
   // A table entry that differs from a fresh object shows that the run advanced the state, so a
   // second search on this object continues the sequence.
   EXPECT_NE(fresh._rand_u[96], mcs._rand_u[96]);
}

TEST(MaxCommonSubgraphApproximate, ConcurrentRunsAgreeWithSequentialOnes)
{
   LGraph a = decoratedRing(6, 3, 1);
   LGraph b = decoratedRing(7, 2, 4);
   // Runs with the standard generator must also be unaffected by other threads.
   for (bool standard : {false, true})
   {
      SCOPED_TRACE(standard);
      ApproxResult expect = runApprox(a, b, false, standard);
      // Sized before the threads start, and each thread writes only its own slot, so no lock is
      // needed. The slots are read after all joins.
      std::vector<ApproxResult> results(4);
      std::vector<std::thread> threads;
      for (int t = 0; t < 4; t++)
         threads.emplace_back([&, t] {
            for (int k = 0; k < 5; k++)
            {
               ApproxResult r = runApprox(a, b, false, standard);
               if (k == 0 || !(r == results[t]))
                  results[t] = r;
            }
         });
      for (auto &th : threads)
         th.join();
      for (int t = 0; t < 4; t++)
         EXPECT_TRUE(expect == results[t]) << "thread " << t;
   }
}

TEST(MaxCommonSubgraphApproximate, RefinementEndsAfterTheStartState)
{
   // K4 against a ring: the error stays above 0, so only the limit or the
   // callback can end the refinement
   LGraph a({0, 0, 0, 0}, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}});
   LGraph b({0, 0, 0, 0, 0, 0}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}});
   struct Case
   {
      const char *name;
      int iterations;
      int callback_result;
   };
   const Case cases[] = {{"zero iterations", 0, 1}, {"callback says stop", 1000, 0}};
   ApproxResult first;
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      Labels labels;
      MaxCommonSubgraph mcs(a.g, b.g);
      useLabels(mcs, labels, a, b);
      mcs.approximate_iterations = c.iterations;
      // First counts the calls and second is the value the callback returns: 1 to go on, 0 to
      // stop.
      std::pair<int, int> ctx(0, c.callback_result);
      mcs.exact_solution_userdata = &ctx;
      mcs.cb_exact_solution = [](void *, int *, void *, void *context) {
         auto &cc = *(std::pair<int, int> *)context;
         cc.first++;
         return cc.second;
      };
      mcs.findApproximateMCS();
      // With an iteration limit of 0 the start state is still offered to the callback.
      EXPECT_EQ(1, ctx.first); // the start state only
      EXPECT_GT(mcs.approximate_error, 0);
      // The first case is kept as reference; the second must match it in error, count and maps.
      ApproxResult r = readApprox(mcs);
      // both keep the greedy start
      if (&c == &cases[0])
         first = r;
      else
         EXPECT_TRUE(first == r);
   }
}

TEST(MaxCommonSubgraphApproximate, CancellationKeepsPreviousSolutions)
{
   // K4 cannot be reproduced in a ring, so the error never reaches 0
   LGraph a({0, 0, 0, 0}, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}});
   LGraph b({0, 0, 0, 0, 0, 0}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}});
   Labels labels;
   MaxCommonSubgraph mcs(a.g, b.g);
   useLabels(mcs, labels, a, b);
   mcs.findApproximateMCS();
   ApproxResult before = readApprox(mcs);
   ASSERT_GT(before.error, 0);

   // Created after the first search, so that one runs undisturbed and only the second is
   // cancelled, at its first poll.
   FlagCancellation handler(0);
   AutoCancellationHandler guard(handler);
   try
   {
      mcs.findApproximateMCS();
      FAIL() << "not cancelled";
   }
   catch (MaxCommonSubgraph::Error &e)
   {
      EXPECT_STREQ("MCS: mcs search was cancelled: stop requested", e.message());
   }
   EXPECT_EQ(1, handler.polls);
   // The approximate search leaves error, count and maps as they were when cancelled, whereas a
   // cancelled exact search ends with none.
   EXPECT_TRUE(before == readApprox(mcs));
}

// ---------------------------------------------------------------------------
// SubstructureMcs

namespace
{
// Exposes the choice made by the constructor: which graph is searched for, and whether that is the
// second one.
class ProbeSubstructureMcs : public SubstructureMcs
{
public:
   using SubstructureMcs::SubstructureMcs;
   bool inverted() const
   {
      return _invert;
   }
   Graph *sub() const
   {
      return _sub;
   }
};

bool labelsEqualSub(Graph &g1, Graph &g2, const int *, int v1, int v2, void *userdata)
{
   // The third argument is passed as null because the label comparison ignores it.
   return vertexLabelsEqual(g1, g2, nullptr, v1, v2, userdata);
}
} // namespace

TEST(SubstructureMcs, OrderOfGraphs)
{
   struct Case
   {
      const char *name;
      int v1, e1, v2, e2;
      bool invert;
   };
   // Vertex counts decide first and edge counts only on a tie. With both equal the second graph
   // becomes the one searched for, which the tests below rely on.
   const Case cases[] = {
       {"fewer vertices", 3, 2, 4, 3, false},
       {"fewer vertices, more edges", 3, 3, 4, 2, false},
       {"same vertices, fewer edges", 4, 2, 4, 3, false},
       {"equal counts", 4, 3, 4, 3, true},
       {"more vertices", 5, 4, 4, 3, true},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      Graph g1, g2;
      for (int i = 0; i < c.v1; i++)
         g1.addVertex();
      for (int i = 0; i < c.v2; i++)
         g2.addVertex();
      // The order matters: the first three edges need just three vertices and the fourth needs
      // vertex 3, so every case uses only vertices that exist.
      const std::pair<int, int> pool[] = {{0, 1}, {1, 2}, {0, 2}, {2, 3}, {3, 4}};
      for (int i = 0; i < c.e1; i++)
         g1.addEdge(pool[i].first, pool[i].second);
      for (int i = 0; i < c.e2; i++)
         g2.addEdge(pool[i].first, pool[i].second);
      ProbeSubstructureMcs s(g1, g2);
      EXPECT_EQ(c.invert, s.inverted());
      EXPECT_EQ(c.invert ? &g2 : &g1, s.sub());
   }
}

TEST(SubstructureMcs, MapIsIndexedByTheFirstGraph)
{
   // equal counts: graph2 is searched in graph1
   LGraph g1({1, 2, 3}, {{0, 1}, {1, 2}});
   LGraph g2({3, 2, 1}, {{0, 1}, {1, 2}});
   Labels labels;
   labels.add(g1);
   labels.add(g2);
   ProbeSubstructureMcs s(g1.g, g2.g);
   s.cb_match_vertex = labelsEqualSub;
   s.userdata = &labels;
   ASSERT_TRUE(s.inverted());
   Array<int> map;
   ASSERT_TRUE(s.searchSubstructure(&map));
   // Labels 1, 2, 3 sit at 2, 1, 0 in the second graph. This map reads the same in both
   // directions, so the larger graph below is what shows the indexing.
   EXPECT_EQ((std::vector<int>{2, 1, 0}), toVector(map));

   // the smaller graph first
   LGraph small({2, 3}, {{0, 1}});
   labels.add(small);
   ProbeSubstructureMcs t(small.g, g2.g);
   t.cb_match_vertex = labelsEqualSub;
   t.userdata = &labels;
   ASSERT_FALSE(t.inverted());
   ASSERT_TRUE(t.searchSubstructure(&map));
   // Label 2 is at vertex 1 of the larger graph and label 3 at vertex 0.
   EXPECT_EQ((std::vector<int>{1, 0}), toVector(map));

   // the larger graph first: entries of unmatched vertices are negative
   LGraph big({9, 3, 2, 1}, {{0, 1}, {1, 2}, {2, 3}});
   labels.add(big);
   ProbeSubstructureMcs u(big.g, g1.g);
   u.cb_match_vertex = labelsEqualSub;
   u.userdata = &labels;
   ASSERT_TRUE(u.inverted());
   ASSERT_TRUE(u.searchSubstructure(&map));
   // Four entries, one per vertex of the first graph, although the search ran from the smaller
   // second one. Label 9 has no partner and stays negative.
   ASSERT_EQ(4, map.size());
   EXPECT_LT(map[0], 0);
   EXPECT_EQ(2, map[1]);
   EXPECT_EQ(1, map[2]);
   EXPECT_EQ(0, map[3]);
}

TEST(SubstructureMcs, NoEmbeddingAndNullMap)
{
   LGraph g1({1, 2}, {{0, 1}});
   LGraph g2({1, 1, 1}, {{0, 1}, {1, 2}});
   Labels labels;
   labels.add(g1);
   labels.add(g2);
   SubstructureMcs s(g1.g, g2.g);
   s.cb_match_vertex = labelsEqualSub;
   s.userdata = &labels;
   Array<int> map;
   map.push(42);
   EXPECT_FALSE(s.searchSubstructure(&map));
   // A failed search leaves the caller's map untouched.
   EXPECT_EQ((std::vector<int>{42}), toVector(map));

   // Label 2 was the obstacle. Without a vertex condition any vertices match, so the single edge
   // fits on the path.
   s.cb_match_vertex = nullptr;
   EXPECT_TRUE(s.searchSubstructure(nullptr));
   EXPECT_TRUE(s.searchSubstructure(&map));
   // The old entry is replaced, not appended to, leaving one entry per vertex of the first graph.
   EXPECT_EQ(2, map.size());
}

TEST(SubstructureMcs, UnsetGraphs)
{
   // The default constructor sets no graphs, and the search must report that with an exception
   // even when no map is wanted.
   SubstructureMcs s;
   try
   {
      s.searchSubstructure(nullptr);
      FAIL() << "no error";
   }
   catch (MaxCommonSubgraph::Error &e)
   {
      EXPECT_STREQ("MCS: internal AAM error: not initialized sub-mcs graphs", e.message());
   }
}
