/*
 * Runs CycleEnumerator over small hand-built graphs and compares the cycles it reports with lists
 * or counts worked out by hand. A Collector travels through the enumerator's untyped context
 * pointer; collect copies a reported cycle into it, and checkVertex logs the vertices it is asked
 * about. The callbacks, bounds and filter are set before process() runs, and the Collector has to
 * outlive that call. process() gives false when the search runs to its end and true when the
 * handler stops it. Expected lists fix the start vertex, direction and order of reports, so a
 * different spanning forest or neighbour order would change them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "foundation/cancellation_handler.h"
#include "graph/cycle_enumerator.h"
#include "graph/filter.h"
#include "graph/graph.h"
#include "graph/graph_builders.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::EdgeList;
using tavrel_test::build;

namespace
{

// Vertices first, then edges, with equal lengths: edge i joins vertex i to vertex i + 1, and the
// last edge leads back to the first vertex.
typedef std::pair<std::vector<int>, std::vector<int>> Cycle;

struct Collector
{
   std::vector<Cycle> cycles;
   // A negative value lets the run go on; a positive n makes collect return false on its n-th
   // cycle.
   int stop_after = -1;
   // No vertex has index -1, so the default accepts whatever vertex is asked about.
   int reject_vertex = -1;
   std::vector<int> vertex_calls;
};

bool collect(Graph &, const Array<int> &vertices, const Array<int> &edges, void *context)
{
   Collector *c = (Collector *)context;
   // The arrays are copied element by element, so the stored cycle does not depend on the
   // enumerator's buffers after the callback returns.
   c->cycles.emplace_back(std::vector<int>(vertices.data(), vertices.data() + vertices.size()),
                          std::vector<int>(edges.data(), edges.data() + edges.size()));
   return c->stop_after < 0 || (int)c->cycles.size() < c->stop_after;
}

bool checkVertex(Graph &, int v, void *context)
{
   Collector *c = (Collector *)context;
   c->vertex_calls.push_back(v);
   return v != c->reject_vertex;
}

// Edge indices follow list order: 0-1 is 0, 1-2 is 1, 2-3 is 2, 3-0 is 3 and the diagonal 0-2 is
// 4. The expected edge lists below rest on this numbering.
const EdgeList kSquareDiagonal = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}};

// Two squares, 0-1-2-3 and 4-5-6-7, with vertex i joined to i + 4.
const EdgeList kCube = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                        {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

} // namespace

TEST(CycleEnumeratorTest, NoCycleCallsNothing)
{
   Graph empty;
   CycleEnumerator ce(empty);
   Collector c;
   ce.context = &c;
   ce.cb_handle_cycle = collect;
   ce.cb_check_vertex = checkVertex;
   EXPECT_FALSE(ce.process());

   Graph tree;
   build(tree, 4, {{0, 1}, {1, 2}, {1, 3}});
   CycleEnumerator ct(tree);
   ct.context = &c;
   ct.cb_handle_cycle = collect;
   ct.cb_check_vertex = checkVertex;
   EXPECT_FALSE(ct.process());
   EXPECT_TRUE(c.cycles.empty());
   // In a tree no edge closes a cycle, so no search starts and even the vertex check is not
   // called.
   EXPECT_TRUE(c.vertex_calls.empty());
}

TEST(CycleEnumeratorTest, TriangleAndCheckOrder)
{
   Graph g;
   build(g, 3, {{0, 1}, {1, 2}, {2, 0}});
   CycleEnumerator ce(g);
   Collector c;
   ce.context = &c;
   ce.cb_handle_cycle = collect;
   ce.cb_check_vertex = checkVertex;
   EXPECT_FALSE(ce.process());
   // Edge 2 (2-0) closes the ring, so the report starts at vertex 2, crosses that edge to 0 and
   // returns through 1: edges 2, 0, 1.
   EXPECT_EQ((std::vector<Cycle>{{{2, 0, 1}, {2, 0, 1}}}), c.cycles);
   EXPECT_EQ(std::vector<int>({2, 0, 1}), c.vertex_calls);
}

TEST(CycleEnumeratorTest, SquareWithDiagonalAndLengthBounds)
{
   struct Case
   {
      int min_length;
      int max_length;
      std::vector<Cycle> expected;
   };
   // Closed by edge 3 (3-0). The two triangles are both closed by the diagonal, edge 4, and
   // therefore start with 2, 0.
   const Cycle square = {{3, 0, 1, 2}, {3, 0, 1, 2}};
   const Cycle tri1 = {{2, 0, 1}, {4, 0, 1}};
   const Cycle tri2 = {{2, 0, 3}, {4, 3, 2}};
   // Both bounds are inclusive, as the case 3..3 shows by keeping the triangles. A maximum of -1
   // means that the enumerator's own default is left in place.
   const std::vector<Case> cases = {
       {0, -1, {square, tri1, tri2}},
       {0, 3, {tri1, tri2}},
       {4, -1, {square}},
       {3, 3, {tri1, tri2}},
       {0, 2, {}},
   };

   for (const auto &c : cases)
   {
      SCOPED_TRACE(testing::Message() << c.min_length << " " << c.max_length);
      Graph g;
      build(g, 4, kSquareDiagonal);
      CycleEnumerator ce(g);
      Collector col;
      ce.context = &col;
      ce.cb_handle_cycle = collect;
      ce.min_length = c.min_length;
      if (c.max_length >= 0)
         ce.max_length = c.max_length;
      EXPECT_FALSE(ce.process());
      EXPECT_EQ(c.expected, col.cycles);
   }
}

TEST(CycleEnumeratorTest, HandlerStops)
{
   Graph g;
   build(g, 4, kSquareDiagonal);
   CycleEnumerator ce(g);
   Collector c;
   // The first report makes the size 1, and 1 < 1 is false, so collect asks to stop and two of the
   // three cycles stay unreported.
   c.stop_after = 1;
   ce.context = &c;
   ce.cb_handle_cycle = collect;
   EXPECT_TRUE(ce.process());
   EXPECT_EQ(1u, c.cycles.size());

   // without a handler the run goes to the end
   CycleEnumerator silent(g);
   EXPECT_FALSE(silent.process());
}

TEST(CycleEnumeratorTest, RejectedVerticesLieOnNoCycle)
{
   // Rejecting vertex 1 leaves only the triangle 0-2-3.
   const Cycle tri2 = {{2, 0, 3}, {4, 3, 2}};
   {
      Graph g;
      build(g, 4, kSquareDiagonal);
      CycleEnumerator ce(g);
      Collector c;
      c.reject_vertex = 1;
      ce.context = &c;
      ce.cb_handle_cycle = collect;
      ce.cb_check_vertex = checkVertex;
      EXPECT_FALSE(ce.process());
      EXPECT_EQ(std::vector<Cycle>{tri2}, c.cycles);
   }
   {
      Graph g;
      build(g, 4, kSquareDiagonal);
      Filter filter;
      // The filter has to cover indices up to vertexEnd() before one is hidden. No check callback
      // is set here, so the filter alone keeps vertex 1 out.
      filter.initAll(g.vertexEnd());
      filter.hide(1);
      CycleEnumerator ce(g);
      Collector c;
      ce.context = &c;
      ce.cb_handle_cycle = collect;
      ce.vertex_filter = &filter;
      EXPECT_FALSE(ce.process());
      ASSERT_EQ(1u, c.cycles.size());
      // Compared as a set, so this case does not depend on the start vertex or the direction.
      std::set<int> vertices(c.cycles[0].first.begin(), c.cycles[0].first.end());
      EXPECT_EQ((std::set<int>{0, 2, 3}), vertices);
   }
   {
      // Non-tree edges 2-0 (edge 2) and then 3-0 (edge 4); the second
      // search runs through the first one, added to the forest after its
      // own search.
      Graph g;
      build(g, 4, {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 0}});
      CycleEnumerator ce(g);
      Collector c;
      c.reject_vertex = 1;
      ce.context = &c;
      ce.cb_handle_cycle = collect;
      ce.cb_check_vertex = checkVertex;
      EXPECT_FALSE(ce.process());
      EXPECT_EQ((std::vector<Cycle>{{{3, 0, 2}, {4, 2, 3}}}), c.cycles);
      // The first search asks 2, 0, 1 and fails at 1. The second asks 3, 0, 1, then reaches 2 over
      // edge 2 and asks about 1 again from there. A refusal is not remembered between or within
      // searches, so the callback must cope with repeated questions.
      EXPECT_EQ(std::vector<int>({2, 0, 1, 3, 0, 1, 2, 1}), c.vertex_calls);
   }
}

TEST(CycleEnumeratorTest, DisjointRingsInNonTreeEdgeOrder)
{
   Graph g;
   build(g, 7, {{4, 5}, {5, 6}, {6, 4}, {0, 1}, {1, 2}, {2, 3}, {3, 0}});
   CycleEnumerator ce(g);
   Collector c;
   ce.context = &c;
   ce.cb_handle_cycle = collect;
   EXPECT_FALSE(ce.process());
   // the forest reaches the square (lowest vertices) first
   EXPECT_EQ((std::vector<Cycle>{{{3, 0, 1, 2}, {6, 3, 4, 5}}, {{6, 4, 5}, {2, 0, 1}}}), c.cycles);
}

TEST(CycleEnumeratorTest, EveryCycleExactlyOnce)
{
   struct Case
   {
      int vertices;
      EdgeList edges;
      int max_length;
      size_t count;
   };
   const EdgeList k4 = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
   // Two six-rings sharing edge 4-5 (index 4). Their outer boundary is a third cycle of length 10,
   // which a maximum of 8 removes.
   const EdgeList naphthalene = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0},
                                 {4, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 5}};
   const std::vector<Case> cases = {
       {4, k4, -1, 7},          // 4 triangles, 3 squares
       {8, kCube, -1, 28},      // 6 faces, 16 hexagons, 6 octagons
       {8, kCube, 4, 6},
       {8, kCube, 6, 22},
       {10, naphthalene, -1, 3},
       {10, naphthalene, 8, 2},
   };

   for (const auto &c : cases)
   {
      SCOPED_TRACE(testing::Message() << c.vertices << " " << c.max_length);
      Graph g;
      build(g, c.vertices, c.edges);
      CycleEnumerator ce(g);
      Collector col;
      ce.context = &col;
      ce.cb_handle_cycle = collect;
      if (c.max_length >= 0)
         ce.max_length = c.max_length;
      ce.process();
      EXPECT_EQ(c.count, col.cycles.size());

      std::set<std::vector<int>> edge_sets;
      for (const auto &cycle : col.cycles)
      {
         const auto &vs = cycle.first;
         const auto &es = cycle.second;
         ASSERT_EQ(vs.size(), es.size());
         // Checks that each reported edge really joins its two neighbours in the vertex list; the
         // modulo takes the last edge back to the first vertex.
         for (size_t i = 0; i < es.size(); i++)
            EXPECT_EQ(es[i], g.findEdgeIndex(vs[i], vs[(i + 1) % vs.size()]));
         // A set as large as the list means no vertex repeats, so the cycle is simple.
         EXPECT_EQ(vs.size(), std::set<int>(vs.begin(), vs.end()).size());
         // Sorted edge indices are the same whatever the start or direction, so a failed insert
         // means that one cycle was reported twice.
         std::vector<int> sorted = es;
         std::sort(sorted.begin(), sorted.end());
         EXPECT_TRUE(edge_sets.insert(sorted).second);
      }
   }
}

TEST(CycleEnumeratorTest, CallbackExceptionPassesThrough)
{
   Graph g;
   build(g, 4, kSquareDiagonal);
   CycleEnumerator ce(g);
   // A lambda without captures converts to a plain function pointer. It ignores its context, which
   // is why none is set.
   ce.cb_handle_cycle = [](Graph &, const Array<int> &, const Array<int> &, void *) -> bool {
      throw std::runtime_error("stop");
   };
   EXPECT_THROW(ce.process(), std::runtime_error);

   // A fresh enumerator on the same graph still finds all three cycles, so the exception left the
   // graph usable.
   CycleEnumerator again(g);
   Collector c;
   again.context = &c;
   again.cb_handle_cycle = collect;
   again.process();
   EXPECT_EQ(3u, c.cycles.size());
}

// The enumeration polls the session's handler: a fired handler stops it with its message and leaves
// the enumerator usable, and without one the same enumeration reports every short cycle.
TEST(CycleEnumeratorTest, FiredCancellationHandlerStopsTheEnumeration)
{
   // a ladder of 400 squares: many cycles through every rung
   const int rungs = 401;
   EdgeList edges;
   for (int i = 0; i < rungs; i++)
   {
      // Rung i joins vertices 2i and 2i + 1; the rails join them to the same side of the next
      // rung.
      edges.push_back({2 * i, 2 * i + 1});
      if (i + 1 < rungs)
      {
         edges.push_back({2 * i, 2 * i + 2});
         edges.push_back({2 * i + 1, 2 * i + 3});
      }
   }
   Graph g;
   tavrel_test::build(g, 2 * rungs, edges);
   int found = 0;
   CycleEnumerator ce(g);
   // A cycle around k squares in a row has 2k + 2 edges, so a limit of 12 admits k up to 5.
   ce.max_length = 12;
   ce.context = &found;
   ce.cb_handle_cycle = [](Graph &, const Array<int> &, const Array<int> &, void *ctx) {
      ++*(int *)ctx;
      return true;
   };
   {
      TimeoutCancellationHandler fired(1);
      // Waits until the 1 ms limit has passed, so the handler has already fired when process()
      // starts and the outcome does not depend on machine speed.
      while (!fired.isCancelled())
         ;
      AutoCancellationHandler guard(fired);
      EXPECT_EQ("cycle enumerator: The operation timed out: 1 ms",
                tavrel_test::messageOf<CycleEnumerator::Error>([&] { ce.process(); }));
   }
   // The cancelled run may have counted cycles before it stopped. The guard's scope has ended by
   // now, so the same enumerator runs without the fired handler.
   found = 0;
   EXPECT_FALSE(ce.process());
   // cycles of 1 to 5 squares in a row: 400 + 399 + 398 + 397 + 396
   EXPECT_EQ(1990, found);
}
