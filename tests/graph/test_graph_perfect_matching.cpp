#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "foundation/cancellation_handler.h"
#include "graph/graph_perfect_matching.h"
#include "graph/graph_builders.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::build;
using tavrel_test::messageOf;

namespace
{

// Six-cycle: edge i joins i and (i + 1) mod 6.
void buildSixCycle(Graph &g)
{
   build(g, 6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}});
}

// Exposes the free count and lets a test forbid vertices and edges.
class ProbeMatching : public GraphPerfectMatching
{
public:
   ProbeMatching(const Graph &g, int flags) : GraphPerfectMatching(g, flags)
   {
   }

   bool checkVertex(int v) override
   {
      return v != banned_vertex;
   }
   bool checkEdge(int e) override
   {
      return e != banned_edge;
   }

   int freeCount() const
   {
      return _freeCount;
   }

   int banned_vertex = -1;
   int banned_edge = -1;
};

std::vector<int> matchedEdges(const Graph &g, const GraphPerfectMatching &m)
{
   std::vector<int> result;
   for (int e = g.edgeBegin(); e != g.edgeEnd(); e = g.edgeNext(e))
      if (m.isEdgeMatching(e))
         result.push_back(e);
   return result;
}

// The vertex reached by the last step of the stored path.
int pathEnd(const Graph &g, const GraphPerfectMatching &m)
{
   const int *p = m.getPath();
   int v = p[0];
   for (int i = 1; i < m.getPathSize(); i++)
      v = g.getVertex(v).neiVertex(p[i]);
   return v;
}

std::vector<int> pathVertices(const Graph &g, const GraphPerfectMatching &m)
{
   const int *p = m.getPath();
   std::vector<int> result{p[0]};
   for (int i = 1; i < m.getPathSize(); i++)
      result.push_back(g.getVertex(result.back()).neiVertex(p[i]));
   return result;
}

} // namespace

TEST(GraphPerfectMatchingTest, SixCycleFollowsVertexSetAndNeighbourOrder)
{
   Graph g;
   buildSixCycle(g);
   ProbeMatching m(g, 0);

   // first augmenting path: from vertex 0 along its first neighbour entry
   ASSERT_TRUE(m.findAlternatingPath());
   EXPECT_EQ((std::vector<int>{0, 1}), pathVertices(g, m));
   m.processPath();
   EXPECT_EQ((std::vector<int>{0}), matchedEdges(g, m));

   // next: vertex 2 reaches 5 through 1 and 0, shifting edge 0 away
   ASSERT_TRUE(m.findAlternatingPath());
   EXPECT_EQ((std::vector<int>{2, 1, 0, 5}), pathVertices(g, m));
   m.processPath();
   EXPECT_EQ((std::vector<int>{1, 5}), matchedEdges(g, m));

   ASSERT_TRUE(m.findMatching());
   EXPECT_EQ((std::vector<int>{0, 2, 4}), matchedEdges(g, m));
   EXPECT_EQ(0, m.freeCount());
   for (int v = 0; v < 6; v++)
      EXPECT_TRUE(m.isVertexInMatching(v)) << v;
}

TEST(GraphPerfectMatchingTest, SixCycleFromScratch)
{
   Graph g;
   buildSixCycle(g);
   GraphPerfectMatching m(g, 0);

   EXPECT_TRUE(m.findMatching());
   EXPECT_EQ((std::vector<int>{0, 2, 4}), matchedEdges(g, m));
}

TEST(GraphPerfectMatchingTest, OddFreeCountFailsAtOnceAndChangesNothing)
{
   // triangle: three uncovered vertices
   Graph g;
   build(g, 3, {{0, 1}, {1, 2}, {2, 0}});
   ProbeMatching m(g, 0);
   EXPECT_FALSE(m.findMatching());
   EXPECT_TRUE(matchedEdges(g, m).empty());
   EXPECT_EQ(3, m.freeCount());

   // a 4-path whose vertex 3 is forbidden leaves three vertices to cover
   Graph p;
   build(p, 4, {{0, 1}, {1, 2}, {2, 3}});
   ProbeMatching pm(p, 0);
   pm.banned_vertex = 3;
   EXPECT_FALSE(pm.findMatching());
   EXPECT_TRUE(matchedEdges(p, pm).empty());
}

TEST(GraphPerfectMatchingTest, EmptyVertexSetIsMatched)
{
   Graph g;
   build(g, 3, {{0, 1}, {1, 2}});
   GraphPerfectMatching m(g, GraphPerfectMatching::EXTERNAL_VERTICES_SET);
   m.setVerticesSetPtr(nullptr, 0);
   EXPECT_TRUE(m.findMatching());
   EXPECT_TRUE(matchedEdges(g, m).empty());
}

TEST(GraphPerfectMatchingTest, UnreachableVertexFails)
{
   // 0-1 plus 2-3-4-5 star-ish: 3 is joined to 2, 4 and 5, so one of them stays
   Graph g;
   build(g, 6, {{0, 1}, {2, 3}, {3, 4}, {3, 5}});
   ProbeMatching m(g, 0);
   EXPECT_FALSE(m.findMatching());
   EXPECT_EQ(2, m.freeCount());
}

TEST(GraphPerfectMatchingTest, ProcessPathOfOneEdge)
{
   Graph g;
   build(g, 2, {{0, 1}});
   ProbeMatching m(g, 0);

   int entries[2] = {0, g.getVertex(0).findNeiVertex(1)};
   m.setPath(entries, 2);
   int before = m.freeCount();
   m.processPath();

   EXPECT_TRUE(m.isEdgeMatching(0));
   EXPECT_TRUE(m.isVertexInMatching(0));
   EXPECT_TRUE(m.isVertexInMatching(1));
   EXPECT_EQ(before - 2, m.freeCount());

   // the same path again starts and ends with a matched edge: it takes the
   // edge out and uncovers both ends
   m.processPath();
   EXPECT_FALSE(m.isEdgeMatching(0));
   EXPECT_FALSE(m.isVertexInMatching(0));
   EXPECT_FALSE(m.isVertexInMatching(1));
   EXPECT_EQ(before, m.freeCount());
}

TEST(GraphPerfectMatchingTest, TargetedPathRoundTheRingShiftsEveryEdge)
{
   Graph g;
   buildSixCycle(g);
   ProbeMatching m(g, 0);
   ASSERT_TRUE(m.findMatching());
   ASSERT_EQ((std::vector<int>{0, 2, 4}), matchedEdges(g, m));

   // edge 0 = (0, 1) is matched: the other way round the ring alternates
   ASSERT_TRUE(m.findAlternatingPath(0, 1, false, false));
   EXPECT_EQ((std::vector<int>{0, 5, 4, 3, 2, 1}), pathVertices(g, m));

   // save and replay the path, as the dearomatizer does
   std::vector<int> saved(m.getPath(), m.getPath() + m.getPathSize());

   m.setEdgeMatching(0, false);
   EXPECT_EQ(2, m.freeCount());
   m.setPath(saved.data(), (int)saved.size());
   m.processPath();

   EXPECT_EQ((std::vector<int>{1, 3, 5}), matchedEdges(g, m));
   EXPECT_EQ(0, m.freeCount());
   for (int v = 0; v < 6; v++)
      EXPECT_TRUE(m.isVertexInMatching(v)) << v;
}

TEST(GraphPerfectMatchingTest, TargetedPathHonoursLastState)
{
   Graph g;
   buildSixCycle(g);
   GraphPerfectMatching m(g, 0);
   ASSERT_TRUE(m.findMatching()); // edges 0, 2, 4

   // 0-5-4-3 starts and ends unmatched, 0-1-2-3 starts and ends matched
   ASSERT_TRUE(m.findAlternatingPath(0, 3, false, false));
   EXPECT_EQ((std::vector<int>{0, 5, 4, 3}), pathVertices(g, m));
   ASSERT_TRUE(m.findAlternatingPath(0, 3, true, true));
   EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), pathVertices(g, m));

   // reaching 3 with the wrong last state does not count
   EXPECT_FALSE(m.findAlternatingPath(0, 3, false, true));
   EXPECT_EQ(1, m.getPathSize());
}

TEST(GraphPerfectMatchingTest, FailedTargetedSearchLeavesOnlyStartVertex)
{
   Graph g;
   build(g, 3, {{0, 1}, {1, 2}});
   GraphPerfectMatching m(g, 0);

   // nothing is matched, so no path can start with a matched edge
   EXPECT_FALSE(m.findAlternatingPath(0, 2, true, false));
   ASSERT_EQ(1, m.getPathSize());
   EXPECT_EQ(0, m.getPath()[0]);

   // a later search is not hindered by marks of the failed one
   EXPECT_TRUE(m.findAlternatingPath(0, 1, false, false));
   EXPECT_EQ(1, pathEnd(g, m));
}

TEST(GraphPerfectMatchingTest, SetEdgeMatchingRefusals)
{
   Graph g;
   buildSixCycle(g);
   ProbeMatching m(g, 0);
   m.setEdgeMatching(0, true);
   EXPECT_EQ(-2, m.freeCount());

   const std::string msg = "graph perfect matching: setEdgeMatching: internal error";

   // edge 1 shares vertex 1 with the matched edge 0
   EXPECT_EQ(msg, messageOf<GraphPerfectMatching::Error>([&] { m.setEdgeMatching(1, true); }));
   // edge 3 = (3, 4) has uncovered ends
   EXPECT_EQ(msg, messageOf<GraphPerfectMatching::Error>([&] { m.setEdgeMatching(3, false); }));
   // edge 1 = (1, 2) with 1 covered and 2 not
   EXPECT_EQ(msg, messageOf<GraphPerfectMatching::Error>([&] { m.setEdgeMatching(1, false); }));

   // edges 0 and 2 matched: edge 1 has both ends covered but is not in the
   // matching, so taking it out is refused and nothing changes
   m.setEdgeMatching(2, true);
   EXPECT_EQ(msg, messageOf<GraphPerfectMatching::Error>([&] { m.setEdgeMatching(1, false); }));
   EXPECT_EQ((std::vector<int>{0, 2}), matchedEdges(g, m));
   for (int v = 0; v < 4; v++)
      EXPECT_TRUE(m.isVertexInMatching(v)) << v;
   EXPECT_EQ(-4, m.freeCount());

   m.setEdgeMatching(0, false);
   EXPECT_EQ((std::vector<int>{2}), matchedEdges(g, m));
   EXPECT_FALSE(m.isVertexInMatching(0));
   EXPECT_FALSE(m.isVertexInMatching(1));
   EXPECT_EQ(-2, m.freeCount());
}

TEST(GraphPerfectMatchingTest, ResetWithOwnAndCallerBuffer)
{
   Graph g;
   buildSixCycle(g);

   GraphPerfectMatching own(g, 0);
   ASSERT_TRUE(own.findMatching());
   own.reset();
   EXPECT_TRUE(matchedEdges(g, own).empty());
   for (int v = 0; v < 6; v++)
      EXPECT_FALSE(own.isVertexInMatching(v));
   // the matching can be found again after reset
   EXPECT_TRUE(own.findMatching());

   unsigned char bits[1] = {0};
   GraphPerfectMatching ext(g, GraphPerfectMatching::EXTERNAL_MATCHING_EDGES);
   ext.setMatchingEdgesPtr(bits);
   ASSERT_TRUE(ext.findMatching());
   EXPECT_EQ(bits, ext.getEdgesState());
   EXPECT_EQ(0x15, bits[0]); // edges 0, 2, 4

   EXPECT_EQ("graph perfect matching: reset: internal error",
             messageOf<GraphPerfectMatching::Error>([&] { ext.reset(); }));
   for (int v = 0; v < 6; v++)
      EXPECT_FALSE(ext.isVertexInMatching(v)) << v;
   EXPECT_EQ(0x15, bits[0]); // the caller's buffer is not touched
}

TEST(GraphPerfectMatchingTest, RemoveVertexAndSetAllVertices)
{
   Graph g;
   buildSixCycle(g);
   ProbeMatching m(g, 0);
   ASSERT_TRUE(m.findMatching()); // 0, 2, 4

   m.removeVertexFromMatching(3); // takes out edge 2 = (2, 3)
   EXPECT_EQ((std::vector<int>{0, 4}), matchedEdges(g, m));
   EXPECT_FALSE(m.isVertexInMatching(2));
   EXPECT_FALSE(m.isVertexInMatching(3));
   m.removeVertexFromMatching(3); // nothing left at 3
   EXPECT_EQ((std::vector<int>{0, 4}), matchedEdges(g, m));

   // the free count is recounted by findMatching; the path from 2 starts
   // along 2's first neighbour entry (edge 1) and shifts the ring
   EXPECT_TRUE(m.findMatching());
   EXPECT_EQ((std::vector<int>{1, 3, 5}), matchedEdges(g, m));

   // an edge that fails checkEdge is not taken out
   m.banned_edge = 3;
   m.removeVertexFromMatching(4);
   EXPECT_EQ((std::vector<int>{1, 3, 5}), matchedEdges(g, m));

   m.reset();
   m.setAllVerticesInMatching();
   for (int v = 0; v < 6; v++)
      EXPECT_TRUE(m.isVertexInMatching(v));
   EXPECT_TRUE(matchedEdges(g, m).empty());
   EXPECT_TRUE(m.findMatching()); // nothing is left to cover
   EXPECT_TRUE(matchedEdges(g, m).empty());
}

TEST(GraphPerfectMatchingTest, ChecksRestrictPaths)
{
   Graph g;
   buildSixCycle(g);
   ProbeMatching m(g, 0);
   m.banned_edge = 0;
   ASSERT_TRUE(m.findMatching());
   EXPECT_EQ((std::vector<int>{1, 3, 5}), matchedEdges(g, m));

   // a forbidden vertex is neither covered nor counted
   Graph p;
   build(p, 3, {{0, 1}, {1, 2}});
   ProbeMatching pm(p, 0);
   pm.banned_vertex = 1;
   EXPECT_FALSE(pm.findMatching());
   pm.banned_vertex = 2;
   EXPECT_TRUE(pm.findMatching());
   EXPECT_EQ((std::vector<int>{0}), matchedEdges(p, pm));
}

TEST(GraphPerfectMatchingTest, CallerMappingAndVertexSet)
{
   // square 0-1-2-3-0; edge 0 takes no part, the others share packed bits
   Graph g;
   build(g, 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
   int mapping[4] = {-1, 2, 0, 1};
   int set[4] = {0, 1, 2, 3};
   unsigned char bits[1] = {0};

   ProbeMatching m(g, GraphPerfectMatching::EXTERNAL_MATCHING_EDGES |
                        GraphPerfectMatching::EXTERNAL_EDGES_MAPPING |
                        GraphPerfectMatching::EXTERNAL_VERTICES_SET);
   m.setMatchingEdgesPtr(bits);
   m.setEdgesMappingPtr(mapping);
   m.setVerticesSetPtr(set, 4);

   ASSERT_TRUE(m.findMatching());
   EXPECT_TRUE(m.isEdgeMatching(1));
   EXPECT_TRUE(m.isEdgeMatching(3));
   EXPECT_FALSE(m.isEdgeMatching(2));
   EXPECT_EQ(0x06, bits[0]); // bits 2 (edge 1) and 1 (edge 3)

   // vertex 0 lists the unused edge 0 first; the matched edge 3 is taken out
   m.removeVertexFromMatching(0);
   EXPECT_EQ(0x04, bits[0]);
   EXPECT_FALSE(m.isVertexInMatching(0));
   EXPECT_FALSE(m.isVertexInMatching(3));
   EXPECT_TRUE(m.isVertexInMatching(1));

   // with edge 2 matched instead, a targeted search from 0 to 1 cannot take
   // edge 0 and goes the long way round
   m.setEdgeMatching(1, false);
   m.setEdgeMatching(2, true);
   ASSERT_TRUE(m.findAlternatingPath(0, 1, false, false));
   EXPECT_EQ((std::vector<int>{0, 3, 2, 1}), pathVertices(g, m));

   // only the vertices of the set are matched: the pair 2, 1 alone
   int pair[2] = {2, 1};
   ProbeMatching fresh(g, GraphPerfectMatching::EXTERNAL_VERTICES_SET);
   fresh.setVerticesSetPtr(pair, 2);
   ASSERT_TRUE(fresh.findMatching());
   EXPECT_EQ((std::vector<int>{1}), matchedEdges(g, fresh));
   EXPECT_FALSE(fresh.isVertexInMatching(0));
   EXPECT_FALSE(fresh.isVertexInMatching(3));
}

TEST(GraphPerfectMatchingTest, ProcessPathRejectsBadPaths)
{
   Graph g;
   build(g, 3, {{0, 1}, {1, 2}});
   GraphPerfectMatching m(g, 0);

   m.setPath(nullptr, 0);
   EXPECT_EQ("array: invalid index 0 (size=0)", messageOf<ArrayError>([&] { m.processPath(); }));

   int one[1] = {0};
   m.setPath(one, 1);
   EXPECT_EQ("array: invalid index 1 (size=1)", messageOf<ArrayError>([&] { m.processPath(); }));

   // 0-1-2 with both edges unmatched does not alternate
   int at0 = g.getVertex(0).findNeiVertex(1);
   int at1 = g.getVertex(1).findNeiVertex(2);
   int bad[3] = {0, at0, at1};
   m.setPath(bad, 3);
   EXPECT_EQ("graph perfect matching: processPath: invalid alternating path",
             messageOf<GraphPerfectMatching::Error>([&] { m.processPath(); }));
}

TEST(GraphPerfectMatchingTest, PathWithUnmappedFirstEdgeIsRejected)
{
   Graph g;
   build(g, 2, {{0, 1}});
   int mapping[1] = {-1};
   GraphPerfectMatching m(g, GraphPerfectMatching::EXTERNAL_EDGES_MAPPING);
   m.setEdgesMappingPtr(mapping);

   int entries[2] = {0, g.getVertex(0).findNeiVertex(1)};
   m.setPath(entries, 2);
   EXPECT_EQ("graph perfect matching: processPath: invalid alternating path",
             messageOf<GraphPerfectMatching::Error>([&] { m.processPath(); }));
   EXPECT_EQ("graph perfect matching: setEdgeMatching: internal error",
             messageOf<GraphPerfectMatching::Error>([&] { m.setEdgeMatching(0, true); }));
   EXPECT_FALSE(m.isVertexInMatching(0));
   EXPECT_FALSE(m.findMatching());
}

namespace
{

bool bruteForcePerfect(int n, const std::vector<std::pair<int, int>> &edges, unsigned used)
{
   int v = 0;
   while (v < n && (used & (1u << v)))
      v++;
   if (v == n)
      return true;
   for (const auto &e : edges)
   {
      int u = (e.first == v) ? e.second : (e.second == v ? e.first : -1);
      if (u < 0 || (used & (1u << u)))
         continue;
      if (bruteForcePerfect(n, edges, used | (1u << v) | (1u << u)))
         return true;
   }
   return false;
}

} // namespace

TEST(GraphPerfectMatchingTest, AgreesWithBruteForceOnRandomGraphs)
{
   std::mt19937 rng(20261221);
   int found = 0;

   for (int round = 0; round < 600; round++)
   {
      int n = 1 + (int)(rng() % 10);
      double density = 0.15 + 0.6 * (double)(rng() % 100) / 100.0;
      std::vector<std::pair<int, int>> edges;

      for (int a = 0; a < n; a++)
         for (int b = a + 1; b < n; b++)
            if ((double)(rng() % 1000) / 1000.0 < density)
               edges.push_back((rng() & 1) ? std::make_pair(a, b) : std::make_pair(b, a));

      // shuffle the order the edges are added in, which fixes neighbour order
      for (int i = (int)edges.size() - 1; i > 0; i--)
         std::swap(edges[i], edges[rng() % (i + 1)]);

      Graph g;
      build(g, n, edges);
      GraphPerfectMatching m(g, 0);

      bool expected = bruteForcePerfect(n, edges, 0);
      bool result = m.findMatching();
      ASSERT_EQ(expected, result) << "round " << round << " n " << n;

      if (result)
      {
         found++;
         // the bits form a perfect matching
         std::vector<int> degree(n, 0);
         for (int e = g.edgeBegin(); e != g.edgeEnd(); e = g.edgeNext(e))
            if (m.isEdgeMatching(e))
            {
               degree[g.getEdge(e).begin]++;
               degree[g.getEdge(e).end]++;
            }
         for (int v = 0; v < n; v++)
         {
            ASSERT_EQ(1, degree[v]) << "round " << round;
            ASSERT_TRUE(m.isVertexInMatching(v));
         }
      }
   }
   // both outcomes were exercised
   EXPECT_GT(found, 50);
   EXPECT_LT(found, 550);
}

// The path search polls the session's handler: a handler that has fired stops a long search with its
// message, and without one the same search completes.
TEST(GraphPerfectMatchingTest, FiredCancellationHandlerStopsTheSearch)
{
   Graph g;
   build(g, 6000, tavrel_test::chain(6000));
   {
      TimeoutCancellationHandler fired(1);
      while (!fired.isCancelled())
         ;
      AutoCancellationHandler guard(fired);
      GraphPerfectMatching m(g, 0);
      EXPECT_EQ("graph perfect matching: The operation timed out: 1 ms",
                messageOf<GraphPerfectMatching::Error>([&] { m.findMatching(); }));
   }
   GraphPerfectMatching m(g, 0);
   EXPECT_TRUE(m.findMatching());
}
