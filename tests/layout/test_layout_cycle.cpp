/*
 * Builds layout cycles from edge lists or from paired vertex and edge arrays and checks the walk
 * they hold, their canonical form, set containment and sort order. The helpers copy a cycle into
 * plain vectors for comparison, and expectWalk tests the link between its two lists: edge k must
 * join vertex k to the next one. Sorting needs each cycle's Morgan code calculated beforehand,
 * because the comparison works on pool indices and the stored codes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/list.h"
#include "foundation/obj_pool.h"
#include "graph/graph_builders.h"
#include "layout/layout_test_graph.h"
#include "layout/molecule_layout_graph.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::build;
using tavrel_test::errorOf;
using tavrel_test::TestLayoutGraph;

typedef MoleculeLayoutGraph::Cycle Cycle;

namespace
{

std::vector<int> verticesOf(const Cycle &c)
{
   std::vector<int> res;
   for (int i = 0; i < c.vertexCount(); i++)
      res.push_back(c.getVertex(i));
   return res;
}

// Uses the vertex count as the edge count too, since a closed ring has as many edges as vertices.
std::vector<int> edgesOf(const Cycle &c)
{
   std::vector<int> res;
   for (int i = 0; i < c.vertexCount(); i++)
      res.push_back(c.getEdge(i));
   return res;
}

// Returns its argument so that it can be called inside a constructor call; the vertex and edge
// lists need separate arrays there, because both are filled before the constructor runs.
Array<int> &fill(Array<int> &a, const std::vector<int> &v)
{
   a.clear();
   for (int x : v)
      a.push(x);
   return a;
}

// Every edge k joins vertex k and vertex k + 1 (mod n) in g.
void expectWalk(const Graph &g, const Cycle &c)
{
   int n = c.vertexCount();
   for (int k = 0; k < n; k++)
   {
      const Edge &e = g.getEdge(c.getEdge(k));
      // The cyclic read covers the closing edge: with four vertices, k = 3 compares edge 3 with
      // vertices 3 and 0.
      int a = c.getVertex(k), b = c.getVertexCyclic(k + 1);
      EXPECT_TRUE((e.begin == a && e.end == b) || (e.begin == b && e.end == a)) << "edge position " << k;
   }
}

} // namespace

// Edge 0 is stored as 0-1 in one graph and as 1-0 in the other. The walk must start at 0 in both,
// because edge 1 goes on from vertex 1.
TEST(LayoutCycleTest, TriangleFromEdgeListEitherWay)
{
   TestLayoutGraph forward;
   build(forward, 3, {{0, 1}, {1, 2}, {2, 0}});
   TestLayoutGraph first_reversed;
   build(first_reversed, 3, {{1, 0}, {1, 2}, {2, 0}});

   for (TestLayoutGraph *g : {&forward, &first_reversed})
   {
      List<int> edges;
      edges.add(0);
      edges.add(1);
      edges.add(2);
      Cycle c(edges, *g);
      EXPECT_EQ((std::vector<int>{0, 1, 2}), verticesOf(c));
      EXPECT_EQ((std::vector<int>{0, 1, 2}), edgesOf(c));
      EXPECT_EQ(2, c.maxVertexIndex());
      expectWalk(*g, c);
   }
}

TEST(LayoutCycleTest, FromGraphRingsInAnyListOrder)
{
   // the ring lists of the graph's smallest rings build proper walks
   TestLayoutGraph g;
   build(g, 10, tavrel_test::petersen(5, 2));
   // Without this the loop could pass with no ring checked.
   ASSERT_GT(g.sssrCount(), 0);
   for (int i = 0; i < g.sssrCount(); i++)
   {
      Cycle c(g.sssrEdges(i), g);
      EXPECT_EQ(g.sssrEdges(i).size(), c.vertexCount());
      expectWalk(g, c);
   }
}

TEST(LayoutCycleTest, CanonizeStartsAtTheSmallestVertex)
{
   struct Case
   {
      std::vector<int> in, out;
   };
   // With the smallest vertex at either end of the list the direction is fixed, not chosen by
   // neighbours. So {0, 3, 5} and {0, 5, 3}, the same ring, turn into each other, and a second
   // call would turn the list round again.
   const std::vector<Case> cases = {
       {{4, 2, 7, 9}, {2, 4, 9, 7}}, // toward the smaller neighbour in the list
       {{4, 2, 1, 9}, {1, 2, 4, 9}}, // 2 before 1 in the list is the smaller
       {{4, 9, 1, 2}, {1, 2, 4, 9}}, // 2 after it: kept
       {{0, 5, 3}, {0, 3, 5}},       // at the front: always reversed
       {{0, 3, 5}, {0, 5, 3}},
       {{5, 3, 0}, {0, 5, 3}}, // at the back: always kept
       {{8}, {8}},
       {{3, 1}, {1, 3}},
   };

   for (const Case &tc : cases)
   {
      int n = (int)tc.in.size();
      // the ring on these vertices; edge k joins in[k] and in[k + 1]
      TestLayoutGraph g;
      build(g, 10, {});
      std::vector<int> in_edges;
      for (int k = 0; k < n && n > 1; k++)
      {
         int a = tc.in[k], b = tc.in[(k + 1) % n];
         // For {3, 1} the second step finds the edge added by the first, so both positions name
         // one edge.
         int e = g.findEdgeIndex(a, b);
         in_edges.push_back(e != -1 ? e : g.addEdge(a, b));
      }
      // A single vertex has no edge in g; the number only keeps both lists the same length.
      if (n == 1)
         in_edges.push_back(7);

      Array<int> v, e;
      Cycle c(fill(v, tc.in), fill(e, in_edges));
      c.canonize();
      EXPECT_EQ(tc.out, verticesOf(c));
      if (n > 2)
         expectWalk(g, c);
   }
}

TEST(LayoutCycleTest, EmptyCycle)
{
   Cycle empty;
   EXPECT_EQ(0, empty.vertexCount());
   // Zero is also the answer for a cycle holding just vertex 0, so only vertexCount tells an empty
   // cycle apart.
   EXPECT_EQ(0, empty.maxVertexIndex());
   EXPECT_EQ("array: invalid index 0 (size=0)", errorOf([&] { empty.canonize(); }));
   EXPECT_EQ("array: invalid index 3 (size=0)", errorOf([&] { empty.getVertexCyclic(3); }));

   Array<int> v, e;
   Cycle tri(fill(v, {0, 1, 2}), fill(e, {0, 1, 2}));
   EXPECT_TRUE(tri.contains(empty));
   EXPECT_FALSE(empty.contains(tri));
   EXPECT_TRUE(empty.contains(empty));

   // an empty list of edges empties both lists
   TestLayoutGraph g;
   List<int> none;
   tri.copy(none, g);
   EXPECT_EQ(0, tri.vertexCount());
}

TEST(LayoutCycleTest, ContainsComparesVertexSets)
{
   // Both arrays are refilled for each cycle, so the checks below hold only if a cycle keeps its
   // own copy.
   Array<int> v, e;
   Cycle ring(fill(v, {1, 2, 3, 4}), fill(e, {0, 1, 2, 3}));
   Cycle other_walk(fill(v, {3, 1, 4, 2}), fill(e, {9, 8, 7, 6}));
   Cycle part(fill(v, {4, 2, 1}), fill(e, {0, 0, 0}));
   Cycle beyond(fill(v, {1, 2, 5}), fill(e, {0, 1, 2}));
   Cycle outside(fill(v, {1, 2, 0}), fill(e, {0, 1, 2}));

   EXPECT_TRUE(ring.contains(other_walk));
   EXPECT_TRUE(other_walk.contains(ring));
   EXPECT_TRUE(ring.contains(part));
   EXPECT_FALSE(part.contains(ring));
   EXPECT_FALSE(ring.contains(beyond)); // 5 > the largest vertex of ring
   EXPECT_FALSE(ring.contains(outside));
   EXPECT_EQ(4, ring.maxVertexIndex());
}

TEST(LayoutCycleTest, SortOrderBySizeRankThenMorganCode)
{
   TestLayoutGraph g;
   for (int i = 0; i < 12; i++)
      g.addLayoutVertex(i, LAYOUT_NOT_DRAWN);
   for (int v = g.vertexBegin(); v != g.vertexEnd(); v = g.vertexNext(v))
      g.vertexRecord(v).morgan_code = 10 * (v + 1);
   // one vertex with a code that wraps the sum past 2^31
   g.vertexRecord(11).morgan_code = 2147483600;

   // The sort moves indices into this pool, not the cycles themselves.
   ObjPool<Cycle> pool;
   struct SortCase
   {
      int size;
      int first_vertex;
      const char *name;
   };
   // sizes with their place in the drawing order
   const std::vector<SortCase> sort_cases = {{10, 0, "10"}, {3, 0, "3"},  {9, 0, "9"},  {4, 0, "4"},  {8, 0, "8"},
                                    {7, 0, "7"},   {5, 0, "5"},  {6, 0, "6a"}, {6, 1, "6b"}, {6, 6, "6c"},
                                    {11, 0, "11"}, {12, 0, "12"}};
   Array<int> order;
   for (const SortCase &s : sort_cases)
   {
      Array<int> v, e;
      for (int i = 0; i < s.size; i++)
      {
         v.push((s.first_vertex + i) % 12);
         e.push(i);
      }
      int idx = pool.add(v, e);
      pool[idx].calcMorganCode(g);
      order.push(idx);
   }

   // 6c holds vertex 11: its sum wraps negative and sorts last of the six-rings
   order.qsort(Cycle::compare_cb, &pool);

   // Names are looked up by pool index, which works because the cycles were added to a fresh pool
   // in the order of sort_cases.
   std::vector<std::string> names;
   for (int i = 0; i < order.size(); i++)
      names.push_back(sort_cases[order[i]].name);
   EXPECT_EQ((std::vector<std::string>{"6b", "6a", "6c", "5", "7", "8", "4", "3", "9", "10", "11", "12"}), names);

   EXPECT_EQ(10 + 20 + 30 + 40 + 50 + 60, pool[order[1]].getMorganCode());
   EXPECT_LT(pool[order[2]].getMorganCode(), 0);
}
