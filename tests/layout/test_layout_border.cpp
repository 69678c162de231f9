/*
 * Checks, on small hand-placed graphs, how the outer border of a drawing is found, walked and
 * split, and how points are told to lie inside or outside it. The tests build on one another: a
 * ray against one segment, points against a boundary, a cycle or an outline, then the border walk,
 * its split at two vertices, and the callback that marks a border among enumerated cycles. Element
 * types are the shared state: the border calls depend on which edges are LAYOUT_BOUNDARY, so these
 * must be set, by hand or by the callback, before a border is asked for.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "graph/cycle_enumerator.h"
#include "layout/layout_test_graph.h"
#include "layout/molecule_layout_graph.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::drawGraph;
using tavrel_test::errorOf;
using tavrel_test::Points;
using tavrel_test::seeds;
using tavrel_test::TestLayoutGraph;
using tavrel_test::toVector;

typedef MoleculeLayoutGraph::Cycle Cycle;

namespace
{

std::vector<int> cycleVertices(const Cycle &c)
{
   std::vector<int> res;
   for (int i = 0; i < c.vertexCount(); i++)
      res.push_back(c.getVertex(i));
   return res;
}

// Edge i of the cycle joins vertices i and i + 1, and the modulo closes the ring from the last
// vertex to the first. Consecutive vertices must therefore be adjacent in g, since the edge
// indices are looked up there.
void ringCycle(const TestLayoutGraph &g, const std::vector<int> &vertices, Cycle &c)
{
   Array<int> v, e;
   for (size_t i = 0; i < vertices.size(); i++)
   {
      v.push(vertices[i]);
      e.push(g.findEdgeIndex(vertices[i], vertices[(i + 1) % vertices.size()]));
   }
   c.copy(v, e);
}

// Two hexagons sharing edge 0-1: the first above the x axis, the second its mirror.
void bicycle(TestLayoutGraph &g)
{
   Points p = tavrel_test::regularPolygon(6);
   // Vertices 6 to 9 mirror 2 to 5 in that order, so the second ring runs 0, 1, 6, 7, 8, 9. Its
   // five new edges get indices 6 to 10, and the shared edge 0-1 keeps index 0.
   for (int i = 2; i < 6; i++)
      p.push_back({p[i].first, -p[i].second});
   tavrel_test::Edges e = tavrel_test::ringEdges(6);
   for (auto pr : tavrel_test::Edges{{1, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 0}})
      e.push_back(pr);
   // Left undrawn so that a test can tell which types the border callback itself has set.
   drawGraph(g, p, e, LAYOUT_NOT_DRAWN);
}

} // namespace

TEST(LayoutBorderTest, RayAgainstSegment)
{
   struct Case
   {
      const char *name;
      float dx, dy;
      Vec2f a, b;
      // Expected results without and with the end check. With it, -1 replaces the answer when a
      // segment end lies on the ray's line, even behind the origin; collinear segments give -1
      // only in the row lying on the origin itself.
      int plain, checked;
   };
   const Vec2f p(0, 0);
   // The rows bracket the tolerance: an end 0.00005 off the line counts as touching it, one 0.0002
   // off does not. The same slack applies along the ray, so a collinear segment ending 0.00005
   // behind the origin is still a hit.
   const std::vector<Case> cases = {
       {"crosses ahead", 1, 0, {1, -1}, {1, 1}, 1, 1},
       {"crosses behind", 1, 0, {-1, -1}, {-1, 1}, 0, 0},
       {"passes beside", 1, 0, {1, 1}, {1, 2}, 0, 0},
       {"passes beside, other end", 1, 0, {1, -2}, {1, -1}, 0, 0},
       {"through an end ahead", 1, 0, {1, 0}, {1, 1}, 1, -1},
       {"through an end behind", 1, 0, {-1, 0}, {-1, 1}, 0, -1},
       {"end just inside the tolerance", 1, 0, {1, 0.00005f}, {1, 1}, 1, -1},
       {"end just outside the tolerance", 1, 0, {1, 0.0002f}, {1, 1}, 0, 0},
       {"far end within the tolerance", 1, 0, {1, -1}, {1, 0.00005f}, 1, -1},
       {"collinear ahead", 1, 0, {2, 0}, {3, 0}, 1, 1},
       {"collinear behind", 1, 0, {-3, 0}, {-2, 0}, 0, 0},
       {"collinear just behind the origin", 1, 0, {-3, 0}, {-0.00005f, 0}, 1, 1},
       {"collinear across the origin", 1, 0, {-1, 0}, {1, 0}, 1, 1},
       {"collinear on the origin", 1, 0, {0, 0}, {0.00005f, 0}, 1, -1},
       {"parallel off the line", 1, 0, {0, 1}, {1, 1}, 0, 0},
       {"vertical ray, collinear ahead", 0, 1, {0, 2}, {0, 3}, 1, 1},
       {"slanted ray crosses", 0.6f, 0.8f, {0, 5}, {5, 0}, 1, 1},
   };

   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.plain, TestLayoutGraph::_isRayIntersectWithCheck(c.dx, c.dy, p, c.a, c.b, false));
      EXPECT_EQ(c.checked, TestLayoutGraph::_isRayIntersectWithCheck(c.dx, c.dy, p, c.a, c.b, true));
   }
}

TEST(LayoutBorderTest, PointLocationInAUnitSquare)
{
   struct Case
   {
      Vec2f p;
      bool outside;
   };
   const std::vector<Case> cases = {
       {{10, 10}, true}, {{-7, 0.3f}, true}, {{0.5f, 3}, true}, {{0.5f, 0.5f}, false}, {{0.8f, 0.3f}, false}};

   // The expected answers are the same for each seed: where a point lies must not depend on the
   // state of rand().
   for (unsigned seed : seeds())
   {
      srand(seed);
      // the square's vertices stored out of order: the mapped test goes through a mapping
      TestLayoutGraph g;
      drawGraph(g, {{1, 1}, {0, 0}, {0, 1}, {1, 0}}, {{1, 3}, {3, 0}, {0, 2}, {2, 1}});
      Cycle square;
      // In walking order the stored positions are (0, 0), (1, 0), (1, 1), (0, 1).
      ringCycle(g, {1, 3, 0, 2}, square);
      Cycle numbered; // the same ring in another graph's numbering 0..3
      Array<int> v, e, map;
      for (int i = 0; i < 4; i++)
      {
         v.push(i);
         e.push(i);
      }
      numbered.copy(v, e);
      // Entry i is the vertex of g that stands for vertex i of the numbered cycle: 0 maps to 1, 1
      // to 3, 2 to 0 and 3 to 2. Used without the map, the order 0, 1, 2, 3 would join opposite
      // corners of the square.
      for (int x : {1, 3, 0, 2})
         map.push(x);

      for (const Case &c : cases)
      {
         SCOPED_TRACE(testing::Message() << "seed " << seed << " point " << c.p.x << ", " << c.p.y);
         EXPECT_EQ(c.outside, g._isPointOutside(c.p));
         EXPECT_EQ(c.outside, g._isPointOutsideCycle(square, c.p));
         EXPECT_EQ(c.outside, g._isPointOutsideCycleEx(numbered, c.p, map));
      }

      // an empty cycle encloses nothing
      Cycle none;
      EXPECT_TRUE(g._isPointOutsideCycle(none, Vec2f(0.5f, 0.5f)));
      EXPECT_TRUE(g._isPointOutsideCycleEx(none, Vec2f(0.5f, 0.5f), map));

      // an outline, once there, is consulted instead of the boundary: empty, nothing is inside
      g.outline().create();
      EXPECT_TRUE(g._isPointOutside(Vec2f(0.5f, 0.5f)));
      for (const Vec2f &pt : {Vec2f(0, 0), Vec2f(3, 0), Vec2f(3, 3), Vec2f(0, 3)})
         g.outline()->push(pt);
      // (2, 2) lies beyond the unit square but within the 3 by 3 outline, so only the outline can
      // make it an inside point.
      EXPECT_FALSE(g._isPointOutside(Vec2f(2, 2)));
      EXPECT_TRUE(g._isPointOutside(Vec2f(4, 2)));
   }
}

TEST(LayoutBorderTest, NoBorderEdges)
{
   srand(5);
   TestLayoutGraph g;
   drawGraph(g, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, tavrel_test::ringEdges(4), LAYOUT_INTERNAL);
   EXPECT_TRUE(g._isPointOutside(Vec2f(0.5f, 0.5f)));

   // The cycle starts with marker values, 7 and 8, which are no elements of this graph: finding
   // them afterwards shows that a graph without border edges leaves the caller's cycle untouched.
   Array<int> v, e;
   v.push(7);
   e.push(8);
   Cycle border(v, e);
   g._getBorder(border);
   EXPECT_EQ(std::vector<int>{7}, cycleVertices(border));

   Array<int> lv, le, rv, re;
   // With no border, even an existing vertex such as 0 counts as non-boundary, and the split
   // throws.
   EXPECT_EQ("layout_graph: border division by non-boundary vertex",
             errorOf([&] { g._splitBorder(0, 1, lv, le, rv, re); }));
}

TEST(LayoutBorderTest, CorruptedBorders)
{
   // a border that stops: vertex 2 has one border edge
   TestLayoutGraph path;
   drawGraph(path, {{0, 0}, {1, 0}, {2, 0}}, {{0, 1}, {1, 2}});

   // a tail into a ring whose walk never comes back to the tail: the tail edge
   // takes the freed slot 0 and sits behind the ring in vertex 0's list
   TestLayoutGraph lollipop;
   drawGraph(lollipop, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, -1}}, tavrel_test::ringEdges(4));
   lollipop.removeEdge(0);
   ASSERT_EQ(0, lollipop.addLayoutEdge(4, 0, 0, LAYOUT_BOUNDARY));
   lollipop.addLayoutEdge(0, 1, 0, LAYOUT_BOUNDARY);

   // the ring walked first, then the tail back to vertex 0 again
   TestLayoutGraph tail_last;
   drawGraph(tail_last, {{-1, -1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 1}});

   for (TestLayoutGraph *g : {&path, &lollipop, &tail_last})
   {
      Cycle border;
      EXPECT_EQ("layout_graph: corrupted border", errorOf([&] { g->_getBorder(border); }));
      // A failed walk must hand back no partial border.
      EXPECT_EQ(0, border.vertexCount());
   }
}

TEST(LayoutBorderTest, BorderStartsAtItsSmallestVertex)
{
   // the walk starts on edge 2-3, the first border edge in index order
   TestLayoutGraph g;
   drawGraph(g, tavrel_test::regularPolygon(5), {{2, 3}, {3, 4}, {4, 0}, {0, 1}, {1, 2}, {0, 2}});
   // The chord 0-2 is taken off the border; otherwise vertices 0 and 2 would have three border
   // edges each and the walk could branch.
   g.edgeRecord(5).type = LAYOUT_INTERNAL;
   Cycle border;
   g._getBorder(border);
   ASSERT_EQ(5, border.vertexCount());
   EXPECT_EQ(0, border.getVertex(0));
   for (int i = 0; i < 5; i++)
   {
      const Edge &edge = g.getEdge(border.getEdge(i));
      int a = border.getVertex(i), b = border.getVertexCyclic(i + 1);
      // Edges are stored with either end first, so both directions are accepted; what must hold is
      // that border edge i joins border vertices i and i + 1.
      EXPECT_TRUE((edge.begin == a && edge.end == b) || (edge.begin == b && edge.end == a)) << i;
      EXPECT_NE(5, border.getEdge(i));
   }
}

TEST(LayoutBorderTest, SplitBorder)
{
   TestLayoutGraph g;
   drawGraph(g, tavrel_test::regularPolygon(6), tavrel_test::ringEdges(6));
   // This becomes vertex 6, which exists but lies off the border, for the refusal at the end.
   g.addLayoutVertex(6, LAYOUT_INTERNAL);

   Array<int> lv, le, rv, re, lv2, le2, rv2, re2;
   g._splitBorder(1, 4, lv, le, rv, re);
   // Swapping the two ends must give the same two parts in the same order, because the split
   // follows the border's own direction and not the order of the arguments.
   g._splitBorder(4, 1, lv2, le2, rv2, re2);

   // the border runs 0, 5, 4, 3, 2, 1 from its smallest vertex
   EXPECT_EQ((std::vector<int>{4, 3, 2, 1}), toVector(lv));
   EXPECT_EQ((std::vector<int>{3, 2, 1}), toVector(le));
   EXPECT_EQ((std::vector<int>{1, 0, 5, 4}), toVector(rv));
   EXPECT_EQ((std::vector<int>{0, 5, 4}), toVector(re));
   EXPECT_EQ(toVector(lv), toVector(lv2));
   EXPECT_EQ(toVector(le), toVector(le2));
   EXPECT_EQ(toVector(rv), toVector(rv2));
   EXPECT_EQ(toVector(re), toVector(re2));

   // Splitting at a single vertex gives one part of that vertex alone and one that is the whole
   // ring, with vertex 3 at both ends: seven vertices, six edges. The arrays still hold the
   // earlier split and must be refilled, not appended to.
   g._splitBorder(3, 3, lv, le, rv, re);
   EXPECT_EQ((std::vector<int>{3}), toVector(lv));
   EXPECT_TRUE(toVector(le).empty());
   EXPECT_EQ((std::vector<int>{3, 2, 1, 0, 5, 4, 3}), toVector(rv));
   EXPECT_EQ(6, re.size());

   EXPECT_EQ("layout_graph: border division by non-boundary vertex",
             errorOf([&] { g._splitBorder(1, 6, lv, le, rv, re); }));
}

TEST(LayoutBorderTest, EnclosingCycleOfAFusedBicycle)
{
   for (unsigned seed : seeds())
   {
      srand(seed);
      TestLayoutGraph g;
      bicycle(g);

      // one hexagon leaves the other's vertices outside: rejected, nothing marked
      Array<int> v, e;
      for (int i = 0; i < 6; i++)
      {
         v.push(i);
         e.push(i);
      }
      // For the callback, true goes with a rejected cycle, so the enumeration can go on to the
      // next one.
      EXPECT_TRUE(TestLayoutGraph::_border_cb(g, v, e, &g));
      for (int i = g.vertexBegin(); i != g.vertexEnd(); i = g.vertexNext(i))
         EXPECT_EQ(LAYOUT_NOT_DRAWN, g.getLayoutVertex(i).type);

      CycleEnumerator cycles(g);
      cycles.context = &g;
      cycles.cb_handle_cycle = TestLayoutGraph::_border_cb;
      EXPECT_TRUE(cycles.process()) << "stopped at the outer ring";

      for (int i = g.vertexBegin(); i != g.vertexEnd(); i = g.vertexNext(i))
         EXPECT_EQ(LAYOUT_BOUNDARY, g.getLayoutVertex(i).type) << i;
      // Edge 0, shared by both hexagons, runs inside the outer ring and becomes internal, though
      // both its ends stay on the border.
      for (int i = g.edgeBegin(); i != g.edgeEnd(); i = g.edgeNext(i))
         EXPECT_EQ(i == 0 ? LAYOUT_INTERNAL : LAYOUT_BOUNDARY, g.getLayoutEdge(i).type) << i;

      // the border is now the outer ring; its split and the point tests follow it
      Cycle border;
      g._getBorder(border);
      EXPECT_EQ((std::vector<int>{0, 5, 4, 3, 2, 1, 6, 7, 8, 9}), cycleVertices(border));
      EXPECT_FALSE(g._isPointOutside(Vec2f(0.5f, -0.8f)));
      EXPECT_FALSE(g._isPointOutside(Vec2f(0.5f, 0.8f)));
      EXPECT_TRUE(g._isPointOutside(Vec2f(3, 0)));

      Cycle upper;
      ringCycle(g, {0, 1, 2, 3, 4, 5}, upper);
      // The lower hexagon's interior is inside the whole drawing but outside the upper ring taken
      // alone.
      EXPECT_TRUE(g._isPointOutsideCycle(upper, Vec2f(0.5f, -0.8f)));
      EXPECT_FALSE(g._isPointOutsideCycle(upper, Vec2f(0.5f, 0.8f)));
   }
}
