#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "layout/layout_test_graph.h"
#include "layout/molecule_layout_graph.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::drawGraph;
using tavrel_test::Edges;
using tavrel_test::errorOf;
using tavrel_test::Points;
using tavrel_test::TestLayoutGraph;

namespace
{

Points outlineOf(TestLayoutGraph &g)
{
   g._buildOutline();
   Points res;
   const Array<Vec2f> &o = g.outline().ref();
   for (int i = 0; i < o.size(); i++)
      res.push_back({o[i].x, o[i].y});
   return res;
}

void expectPoints(const Points &expected, const Points &actual, float tol = 1e-5f)
{
   ASSERT_EQ(expected.size(), actual.size());
   for (size_t i = 0; i < expected.size(); i++)
   {
      EXPECT_NEAR(expected[i].first, actual[i].first, tol) << "point " << i;
      EXPECT_NEAR(expected[i].second, actual[i].second, tol) << "point " << i;
   }
}

// Twice the signed area; negative for a clockwise polygon.
double signedArea(const Points &p)
{
   double a = 0;
   for (size_t i = 0; i < p.size(); i++)
   {
      const auto &u = p[i], &v = p[(i + 1) % p.size()];
      a += (double)u.first * v.second - (double)v.first * u.second;
   }
   return a;
}

} // namespace

TEST(LayoutOutlineTest, ConvexRingClockwiseFromItsLowestVertex)
{
   // a hexagon standing on a vertex, its vertices numbered out of ring order
   const std::vector<int> ring = {3, 0, 5, 1, 4, 2};
   Points p(6);
   const double pi = 3.14159265358979323846;
   for (int k = 0; k < 6; k++)
      p[ring[k]] = {(float)std::cos(-pi / 2 + k * pi / 3), (float)std::sin(-pi / 2 + k * pi / 3)};
   Edges e;
   for (int k = 0; k < 6; k++)
      e.push_back({ring[k], ring[(k + 1) % 6]});

   TestLayoutGraph g;
   drawGraph(g, p, e);
   Points expected;
   // counter-clockwise ring order reversed: clockwise from the bottom vertex
   for (int k = 0; k < 6; k++)
      expected.push_back(p[ring[(6 - k) % 6]]);
   expectPoints(expected, outlineOf(g));
   EXPECT_LT(signedArea(expected), 0);

   // a second build overwrites the outline in place
   expectPoints(expected, outlineOf(g));
}

TEST(LayoutOutlineTest, LowestVertexTieGoesToTheSmallerIndex)
{
   // a regular pentagon with its base on the x axis, numbered counter-clockwise
   Points p = tavrel_test::regularPolygon(5);
   TestLayoutGraph g;
   drawGraph(g, p, tavrel_test::ringEdges(5));
   expectPoints({p[0], p[4], p[3], p[2], p[1]}, outlineOf(g));

   // the same drawing numbered from the right end of the base
   Points q = {p[1], p[2], p[3], p[4], p[0]};
   TestLayoutGraph h;
   drawGraph(h, q, tavrel_test::ringEdges(5));
   Points out = outlineOf(h);
   ASSERT_EQ(5u, out.size());
   EXPECT_EQ(p[1], out[0]);
   EXPECT_LT(signedArea(out), 0);
}

TEST(LayoutOutlineTest, CrossingEdges)
{
   struct Case
   {
      const char *name;
      Points points;
      Edges edges;
      Points outline;
   };
   const std::vector<Case> cases = {
       // the crossing lies inside: the outline is the square
       {"square with both diagonals",
        {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
        {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3}},
        {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
       // a four-ring drawn with its diagonals as edges: two triangles meeting at the crossing
       {"four-ring drawn crossed",
        {{0, 0}, {1, 1}, {1, 0}, {0, 1}},
        {{0, 1}, {1, 2}, {2, 3}, {3, 0}},
        {{0, 0}, {0, 1}, {0.5f, 0.5f}, {1, 1}, {1, 0}, {0.5f, 0.5f}}},
       // "1293.mol" as drawn in the pattern library, with its stored outline
       {"1293.mol",
        tavrel_test::drawing1293(),
        tavrel_test::edges1293(),
        {{0.0f, 0.0f},
         {-0.940215f, 0.340581f},
         {-1.956171f, 0.363857f},
         {-0.957260f, 1.109905f},
         {-0.983873f, 2.311095f},
         {-0.553083f, 1.411770f},
         {0.442365f, 1.117740f},
         {0.861581f, 0.308624f}}},
       // Arriving at vertex 3 through the crossing, the way back (toward the
       // crossing point) and the edge's far end differ in angle by more than
       // the tolerance; the walk must still not turn back along its edge.
       {"way back after a crossing",
        {{6.05f, 1.52f}, {6.48f, 3.06f}, {2, 3.5f}, {1, 3}},
        {{0, 1}, {0, 2}, {1, 3}, {2, 3}},
        {{6.05f, 1.52f}, {2.978420f, 3.021661f}, {1, 3}, {2, 3.5f}, {2.978420f, 3.021661f}, {6.48f, 3.06f}}},
       // Edges 3-4 and 1-4 meet at vertex 4, which rounding reports as a
       // crossing a few millionths away from it.
       {"no crossing at a shared vertex",
        {{7.25f, 2.82f}, {0, 0}, {9.57f, 3.15f}, {2.5f, 3}, {4.54f, 5.18f}},
        {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 4}, {2, 4}, {3, 4}},
        {{0, 0}, {2.625186f, 2.995256f}, {2.5f, 3}, {4.54f, 5.18f}, {9.57f, 3.15f}, {7.25f, 2.82f}}},
   };

   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      TestLayoutGraph g;
      drawGraph(g, c.points, c.edges, LAYOUT_CROSSING);
      expectPoints(c.outline, outlineOf(g));
   }
}

TEST(LayoutOutlineTest, PointLocationFollowsTheOutline)
{
   for (unsigned seed : tavrel_test::seeds())
   {
      srand(seed);

      // the crossed four-ring, its edges all inside: only the outline bounds it
      TestLayoutGraph g;
      drawGraph(g, {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, tavrel_test::ringEdges(4), LAYOUT_INTERNAL);
      EXPECT_TRUE(g._isPointOutside(Vec2f(0.2f, 0.5f)));
      g._buildOutline();
      EXPECT_FALSE(g._isPointOutside(Vec2f(0.2f, 0.5f)));
      EXPECT_FALSE(g._isPointOutside(Vec2f(0.8f, 0.45f)));
      EXPECT_TRUE(g._isPointOutside(Vec2f(0.5f, 0.85f))); // in the notch above the crossing
      EXPECT_TRUE(g._isPointOutside(Vec2f(0.5f, 0.15f)));
      EXPECT_TRUE(g._isPointOutside(Vec2f(2, 2)));

      // "1293.mol" with no border edges: the lobe between atoms 0, 2 and the
      // crossing and the six-ring are inside by the outline alone
      TestLayoutGraph m;
      drawGraph(m, tavrel_test::drawing1293(), tavrel_test::edges1293(), LAYOUT_CROSSING);
      m._buildOutline();
      EXPECT_FALSE(m._isPointOutside(Vec2f(-1.28f, 0.6f)));
      EXPECT_FALSE(m._isPointOutside(Vec2f(0.0f, 0.6f)));
      EXPECT_TRUE(m._isPointOutside(Vec2f(-1.5f, 1.5f)));
      EXPECT_TRUE(m._isPointOutside(Vec2f(1.0f, 1.5f)));
   }
}

TEST(LayoutOutlineTest, SmallAndBrokenDrawings)
{
   TestLayoutGraph empty;
   EXPECT_TRUE(outlineOf(empty).empty());

   TestLayoutGraph lone;
   drawGraph(lone, {{2, 3}}, {});
   expectPoints({{2, 3}}, outlineOf(lone));

   // a dead end is walked out and back
   TestLayoutGraph stick;
   drawGraph(stick, {{0, 1}, {1, 0}}, {{0, 1}});
   expectPoints({{1, 0}, {0, 1}}, outlineOf(stick));

   // two vertices on one spot: no direction between them
   TestLayoutGraph twin;
   drawGraph(twin, {{0, 0}, {1, 1}, {1, 1}}, {{0, 1}, {1, 2}, {2, 0}});
   EXPECT_EQ("Vec2f: zero length", errorOf([&] { twin._buildOutline(); }));

   // Three edges through one crossing point: the walk circles without
   // reaching its start and stops at its bound.
   TestLayoutGraph concurrent;
   drawGraph(concurrent, {{1, 0}, {1, 1}, {2.5f, 0}, {2.5f, 2}, {1.5f, 2}, {1, 1.5f}},
             {{0, 2}, {0, 4}, {1, 2}, {1, 3}, {2, 3}, {2, 5}, {4, 5}});
   EXPECT_EQ("layout_graph: outline walk does not close", errorOf([&] { concurrent._buildOutline(); }));
   EXPECT_EQ(2 * 7 * 8, concurrent.outline()->size());
}
