/*
 * Checks the shortest path finder for exact paths, tie-breaking, failure results and the order of
 * its callbacks. The search runs backwards from the requested end to the start, which explains the
 * expected ties and call logs, while the returned lists read from start to end. A finder is bound
 * to one graph and reused for many searches, some of them after the graph or the callbacks have
 * changed.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "graph/graph.h"
#include "graph/shortest_path_finder.h"
#include "graph/graph_builders.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::EdgeList;
using tavrel_test::build;
using tavrel_test::toVector;

namespace
{

struct Rejects
{
   // The index to refuse, vertex or edge alike, since one callback serves both checks; -1 refuses
   // nothing and leaves pure logging.
   int item;
   std::vector<int> calls;
};

bool rejectItem(const Graph &, int idx, void *context)
{
   Rejects *r = (Rejects *)context;
   r->calls.push_back(idx);
   return idx != r->item;
}

} // namespace

TEST(ShortestPathFinderTest, PathsInBothDirections)
{
   Graph g;
   build(g, 4, {{0, 1}, {1, 2}, {2, 3}});
   ShortestPathFinder finder(g);
   Array<int> vertices, edges;

   ASSERT_TRUE(finder.find(vertices, edges, 0, 3));
   EXPECT_EQ(std::vector<int>({0, 1, 2, 3}), toVector(vertices));
   EXPECT_EQ(std::vector<int>({0, 1, 2}), toVector(edges));

   // The second search replaces the first one's results. Swapping the ends reverses both lists, as
   // the path is unique.
   ASSERT_TRUE(finder.find(vertices, edges, 3, 0));
   EXPECT_EQ(std::vector<int>({3, 2, 1, 0}), toVector(vertices));
   EXPECT_EQ(std::vector<int>({2, 1, 0}), toVector(edges));
}

TEST(ShortestPathFinderTest, TieBrokenByNeighbourOrderFromTheEnd)
{
   // The search starts at 2, whose list is (1, 3): 1 reaches 0 first.
   Graph g;
   build(g, 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
   ShortestPathFinder finder(g);
   Array<int> vertices, edges;

   ASSERT_TRUE(finder.find(vertices, edges, 0, 2));
   EXPECT_EQ(std::vector<int>({0, 1, 2}), toVector(vertices));
   EXPECT_EQ(std::vector<int>({0, 1}), toVector(edges));

   // with 2-3 re-added it is the last entry of 2: 3 comes first now
   g.removeEdge(1);
   // Edge 1-2 now stands last in the list of vertex 2, which becomes (3, 1), so the search gets to
   // 0 through 3 and the path uses edges 3 and 2.
   g.addEdge(1, 2);
   ShortestPathFinder finder2(g);
   ASSERT_TRUE(finder2.find(vertices, edges, 0, 2));
   EXPECT_EQ(std::vector<int>({0, 3, 2}), toVector(vertices));
   EXPECT_EQ(std::vector<int>({3, 2}), toVector(edges));
}

TEST(ShortestPathFinderTest, NoPathLeavesListsEmpty)
{
   Graph g;
   build(g, 5, {{0, 1}, {1, 2}, {3, 4}});
   ShortestPathFinder finder(g);
   Array<int> vertices, edges;
   // Stale entries show that a failed search empties both lists instead of leaving them untouched.
   vertices.push(9);
   edges.push(9);

   EXPECT_FALSE(finder.find(vertices, edges, 0, 4));
   EXPECT_EQ(0, vertices.size());
   EXPECT_EQ(0, edges.size());

   // the same vertex twice is no path either
   EXPECT_FALSE(finder.find(vertices, edges, 1, 1));
   EXPECT_EQ(0, vertices.size());
   EXPECT_EQ(0, edges.size());
}

TEST(ShortestPathFinderTest, SingleVertexSlot)
{
   Graph g;
   g.addVertex();
   ShortestPathFinder finder(g);
   Array<int> vertices, edges;
   // Start and end coincide, which counts as no path even when the graph has a single vertex.
   EXPECT_FALSE(finder.find(vertices, edges, 0, 0));
}

TEST(ShortestPathFinderTest, EveryVertexFitsTheQueue)
{
   // A star whose end is the centre queues every other vertex at once.
   Graph g;
   g.addVertex();
   for (int i = 1; i < 6; i++)
      g.addEdge(0, g.addVertex());
   ShortestPathFinder finder(g);
   Array<int> vertices, edges;
   // Edges 0 to 4 lead from the centre to vertices 1 to 5, so vertex 5 is the last neighbour
   // looked at and edge 4 is the answer.
   ASSERT_TRUE(finder.find(vertices, edges, 5, 0));
   EXPECT_EQ(std::vector<int>({5, 0}), toVector(vertices));
   EXPECT_EQ(std::vector<int>({4}), toVector(edges));
}

TEST(ShortestPathFinderTest, EdgeAndVertexChecks)
{
   Graph g;
   build(g, 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
   ShortestPathFinder finder(g);
   Array<int> vertices, edges;

   // edge 0 is the only way from 0 to 1 in one step; the detour remains
   Rejects edge_rule = {0, {}};
   finder.cb_check_edge = rejectItem;
   finder.check_edge_context = &edge_rule;
   ASSERT_TRUE(finder.find(vertices, edges, 0, 1));
   EXPECT_EQ(std::vector<int>({0, 3, 2, 1}), toVector(vertices));

   // rejecting vertex 3 as well cuts the detour
   Rejects vertex_rule = {3, {}};
   finder.cb_check_vertex = rejectItem;
   finder.check_vertex_context = &vertex_rule;
   // From 1 the search gets to 2 and no further: edge 0 is refused on one side and vertex 3 on the
   // other.
   EXPECT_FALSE(finder.find(vertices, edges, 0, 1));

   // the edge check comes first; rejected edges never reach the vertex check
   edge_rule.calls.clear();
   vertex_rule.calls.clear();
   edge_rule.item = 1;   // edge 1-2
   vertex_rule.item = -1;
   ASSERT_TRUE(finder.find(vertices, edges, 0, 2));
   EXPECT_EQ(std::vector<int>({0, 3, 2}), toVector(vertices));
   // from 2: edge 1 (rejected), edge 2 -> 3; from 3: edge 2 -> 2 (reached,
   // still checked), edge 3 -> 0 found
   EXPECT_EQ(std::vector<int>({1, 2, 2, 3}), edge_rule.calls);
   EXPECT_EQ(std::vector<int>({3, 2, 0}), vertex_rule.calls);
}

TEST(ShortestPathFinderTest, StartMustPassTheVertexCheck)
{
   Graph g;
   build(g, 3, {{0, 1}, {1, 2}, {2, 0}});
   ShortestPathFinder finder(g);
   Array<int> vertices, edges;
   Rejects rule = {0, {}};
   finder.cb_check_vertex = rejectItem;
   finder.check_vertex_context = &rule;

   // The search comes from 1, so the refused vertex 0 is its target, and neither edge 0 nor the
   // way through 2 may enter it.
   EXPECT_FALSE(finder.find(vertices, edges, 0, 1));
   // the end, where the search starts, needs no check
   rule.item = 1;
   ASSERT_TRUE(finder.find(vertices, edges, 0, 1));
   EXPECT_EQ(std::vector<int>({0, 1}), toVector(vertices));
}

TEST(ShortestPathFinderTest, RingWithOneEdgeRemovedAtATime)
{
   const int n = 6;
   Graph g;
   g.addVertex();
   for (int i = 1; i < n; i++)
      g.addEdge(i - 1, g.addVertex());
   g.addEdge(n - 1, 0);

   // Built once before the loop edits the graph, so a search has to work on the graph as it stands
   // at the time of the call.
   ShortestPathFinder finder(g);
   Array<int> vertices, edges;

   for (int e = 0; e < n; e++)
   {
      SCOPED_TRACE(e);
      // A copy, because the ends are still needed after the edge has been removed.
      const Edge edge = g.getEdge(e);
      g.removeEdge(e);
      ASSERT_TRUE(finder.find(vertices, edges, edge.begin, edge.end));
      // Without edge e the ring is a chain between that edge's two ends, so the path must take all
      // 6 vertices and the 5 remaining edges.
      EXPECT_EQ(n, vertices.size());
      EXPECT_EQ(n - 1, edges.size());
      EXPECT_EQ(edge.begin, vertices[0]);
      EXPECT_EQ(edge.end, vertices.top());
      for (int k = 0; k < edges.size(); k++)
      {
         EXPECT_NE(e, edges[k]);
         // Edge k has to join vertices k and k + 1, which ties the two lists together.
         EXPECT_EQ(edges[k], g.findEdgeIndex(vertices[k], vertices[k + 1]));
      }
      // The freed slot is reused, so e names the same ring edge again and the next round starts
      // from the full ring.
      EXPECT_EQ(e, g.addEdge(edge.begin, edge.end));
   }
}

TEST(ShortestPathFinderTest, HolesInVertexPool)
{
   Graph g;
   build(g, 6, {{0, 2}, {2, 4}, {4, 5}, {0, 5}});
   g.removeVertex(1);
   g.removeVertex(3);
   ShortestPathFinder finder(g);
   Array<int> vertices, edges;
   ASSERT_TRUE(finder.find(vertices, edges, 2, 5));
   // 2-0-5 and 2-4-5 are equally short, so just the length is checked.
   EXPECT_EQ(3, vertices.size());
   // Slots run from 0 to 5. An index beyond them is an error, not a search that returns false.
   EXPECT_THROW(finder.find(vertices, edges, 0, 6), ArrayError);
}
