/*
 * Checks the plane geometry under the layout graph on small hand-made drawings: how two edges
 * meet, whether a vertex lies on an edge, chains bent into arcs, sideways shifts, and the angle
 * occupied around a vertex. A test places points and edges, calls a geometry helper, then reads
 * positions, types or the returned value back. The drawing types are input as well as output,
 * because undrawn vertices or edges of certain types change the answer. Arc calls need both chain
 * ends placed beforehand, since the curve is fitted between them. Exceptions are compared as text,
 * with "<no exception>" standing for a normal return.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "layout/layout_test_graph.h"
#include "layout/molecule_layout_graph.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::drawGraph;
using tavrel_test::errorOf;
using tavrel_test::Points;
using tavrel_test::TestLayoutGraph;

namespace
{

const double PI = 3.14159265358979323846;

// A chain of n vertices 0..n-1 between fixed ends 0 and n-1.
void chainGraph(TestLayoutGraph &g, int n, float chord)
{
   // Needs n of at least 2. The inner vertices share the origin until a curve places them, so only
   // the two ends carry real positions.
   Points p(n, {0.f, 0.f});
   p[n - 1] = {chord, 0.f};
   tavrel_test::Edges e;
   // Gives n - 1 edges, where edge i joins vertices i and i + 1; the arc test relies on this
   // numbering when it checks edge i by index.
   for (int i = 0; i + 1 < n; i++)
      e.push_back({i, i + 1});
   drawGraph(g, p, e, LAYOUT_NOT_DRAWN);
   // The ends get a type of their own so that a test can tell them from the inner vertices, which
   // must take the type passed to the curve while the ends keep LAYOUT_BOUNDARY.
   g.vertexRecord(0).type = LAYOUT_BOUNDARY;
   g.vertexRecord(n - 1).type = LAYOUT_BOUNDARY;
}

void identityChain(Array<int> &chain, int n)
{
   // The same array is reused for one chain length after another, so entries of the previous
   // length have to go first.
   chain.clear();
   for (int i = 0; i < n; i++)
      chain.push(i);
}

// Positive when b lies left of the line from o to a: o (0, 0), a (1, 0), b (0, 1) gives 1 * 1 - 0
// * 0 = 1. Divided by the length of o-a, it is the signed distance of b from that line.
float cross(const Vec2f &o, const Vec2f &a, const Vec2f &b)
{
   return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

} // namespace

TEST(LayoutGeometryTest, IntersectionCodes)
{
   struct Case
   {
      const char *name;
      Points points; // edge 1 is points 0-1, edge 2 is points 2-3
      int code;
   };
   // The codes depend on which edge comes first: 222 and 223 mean an end of edge 1 touches edge 2,
   // 224 and 225 the reverse. In the borderline case the lines meet halfway along edge 2 but at
   // 0.01 of the unit-long edge 1, which yields 5 and not the plain crossing code 23.
   const std::vector<Case> cases = {
       {"apart", {{0, 0}, {1, 0}, {0, 1}, {1, 1.5f}}, 1},
       {"lines cross beyond the first edge", {{0, 0}, {1, 0}, {2, -1}, {2, 1}}, 1},
       {"lines cross beyond the second edge", {{0, 0}, {2, 0}, {1, 0.5f}, {1, 2}}, 1},
       {"parallel apart", {{0, 0}, {1, 0}, {0, 0.5f}, {1, 0.5f}}, 1},
       {"collinear behind", {{0, 0}, {1, 0}, {-2, 0}, {-1, 0}}, 1},
       {"collinear ahead", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 1},
       {"collinear overlap", {{0, 0}, {1, 0}, {0.5f, 0}, {2, 0}}, 3},
       {"collinear overlap from behind", {{0, 0}, {1, 0}, {-1, 0}, {0.5f, 0}}, 3},
       {"collinear inside, sharing the begin", {{0, 0}, {1, 0}, {0, 0}, {0.5f, 0}}, 3},
       {"same edge", {{0, 0}, {1, 0}, {0, 0}, {1, 0}}, 4},
       {"same edge reversed", {{0, 0}, {1, 0}, {1, 0}, {0, 0}}, 4},
       {"vertical same edge", {{0, 0}, {0, 1}, {0, 1}, {0, 0}}, 4},
       {"collinear end to end, away", {{0, 0}, {1, 0}, {1, 0}, {2, 0}}, 21},
       {"collinear begin to begin, away", {{0, 0}, {1, 0}, {0, 0}, {-1, 0}}, 21},
       {"corner", {{0, 0}, {1, 0}, {1, 0}, {1, 1}}, 21},
       {"cross", {{0, 0}, {1, 1}, {0, 1}, {1, 0}}, 23},
       {"begin on the second", {{0.5f, 0}, {0.5f, 1}, {0, 0}, {1, 0}}, 222},
       {"end on the second", {{0.5f, 1}, {0.5f, 0}, {0, 0}, {1, 0}}, 223},
       {"second begin on the first", {{0, 0}, {1, 0}, {0.5f, 0}, {0.5f, 1}}, 224},
       {"second end on the first", {{0, 0}, {1, 0}, {0.5f, 1}, {0.5f, 0}}, 225},
       {"borderline: t1 exactly at the window edge", {{0, 0}, {1, 0}, {0.01f, -1}, {0.01f, 1}}, 5},
   };

   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      TestLayoutGraph g;
      drawGraph(g, c.points, {{0, 1}, {2, 3}}, LAYOUT_INTERNAL);
      EXPECT_EQ(c.code, g._calcIntersection(0, 1));
   }

   // an undrawn end of either edge
   for (int v = 0; v < 4; v++)
   {
      TestLayoutGraph g;
      drawGraph(g, {{0, 0}, {1, 1}, {0, 1}, {1, 0}}, {{0, 1}, {2, 3}}, LAYOUT_INTERNAL);
      // These diagonals of a unit square give 23 when fully drawn, as in the "cross" case, so a
      // result of 0 can only come from the one vertex hidden here.
      g.vertexRecord(v).type = LAYOUT_NOT_DRAWN;
      EXPECT_EQ(0, g._calcIntersection(0, 1)) << v;
   }
}

TEST(LayoutGeometryTest, VertexOnEdge)
{
   struct Case
   {
      float x, y;
      bool on_horizontal;
   };
   // The pairs bracket the tolerance from both sides: 0.04 off the edge still counts and 0.06 does
   // not. The same holds past the ends, where 1.04 is accepted and 1.06 refused.
   const std::vector<Case> cases = {{0.5f, 0.04f, true},  {0.5f, 0.06f, false}, {1.04f, 0, true},
                                    {1.06f, 0, false},    {-0.04f, 0, true},    {-0.06f, 0, false},
                                    {0.5f, -0.04f, true}, {2, 0, false}};

   for (const Case &c : cases)
   {
      TestLayoutGraph g;
      // a horizontal edge, the same edge turned vertical, and a point-like one
      drawGraph(g, {{0, 0}, {1, 0}, {c.x, c.y}, {0, 1}, {-c.y, c.x}, {0.1f, 0.1f}, {0.1f, 0.1f}}, {},
                LAYOUT_INTERNAL);
      EXPECT_EQ(c.on_horizontal, g._isVertexOnEdge(2, 0, 1)) << c.x << ", " << c.y;
      // Vertex 4 is vertex 2 turned by 90 degrees, (x, y) to (-y, x), so (0.5, 0.04) becomes
      // (-0.04, 0.5) and must get the same answer against the vertical edge.
      EXPECT_EQ(c.on_horizontal, g._isVertexOnEdge(4, 0, 3)) << c.x << ", " << c.y;
   }

   // a slanted edge, and an edge shorter than the tolerance
   TestLayoutGraph g;
   drawGraph(g, {{0, 0}, {1, 1}, {0.52f, 0.5f}, {0.6f, 0.5f}, {0.1f, 0.1f}, {0.12f, 0.1f}}, {}, LAYOUT_INTERNAL);
   // Distance is measured square to the slanted edge: (0.52, 0.5) is 0.02 / sqrt(2), about 0.014,
   // away, while (0.6, 0.5) is about 0.071 away.
   EXPECT_TRUE(g._isVertexOnEdge(2, 0, 1));
   EXPECT_FALSE(g._isVertexOnEdge(3, 0, 1));
   // With vertex 4 as both ends the edge has no direction, so plain distance to the point decides:
   // 0.02 is near enough, about 1.27 is not.
   EXPECT_TRUE(g._isVertexOnEdge(5, 4, 4));
   EXPECT_FALSE(g._isVertexOnEdge(1, 4, 4));
}

TEST(LayoutGeometryTest, VertexOnSomeDrawnEdge)
{
   TestLayoutGraph g;
   drawGraph(g, {{0, 0}, {2, 0}, {1, 0.01f}, {1, 1}}, {{0, 1}, {2, 3}}, LAYOUT_INTERNAL);
   EXPECT_TRUE(g._isVertexOnSomeEdge(2));
   EXPECT_FALSE(g._isVertexOnSomeEdge(3)); // its own edge does not count

   for (int type : {LAYOUT_NOT_DRAWN, LAYOUT_CROSSING, LAYOUT_PENDING})
   {
      // Only the type of edge 0 changes while the positions stay put, so the answer turns on the
      // type alone. Vertex 2 still lies 0.01 from that edge.
      g.edgeRecord(0).type = type;
      EXPECT_FALSE(g._isVertexOnSomeEdge(2)) << type;
   }
   g.edgeRecord(0).type = LAYOUT_BOUNDARY;
   EXPECT_TRUE(g._isVertexOnSomeEdge(2));
}

TEST(LayoutGeometryTest, UnitStepAtAnAngle)
{
   Vec2f p;
   // The step starts at the second argument, heads for the third and is turned counter-clockwise
   // by the angle. From (1, 1) toward (4, 1), a turn of 90 degrees ends at (1, 2): the length is
   // 1, not the distance of 3.
   TestLayoutGraph::_calculatePos((float)(PI / 2), Vec2f(1, 1), Vec2f(4, 1), p);
   EXPECT_NEAR(1, p.x, 1e-6);
   EXPECT_NEAR(2, p.y, 1e-6);

   TestLayoutGraph::_calculatePos((float)(-PI / 4), Vec2f(0, 0), Vec2f(0, 0.01f), p);
   EXPECT_NEAR(std::sqrt(0.5), p.x, 1e-6);
   EXPECT_NEAR(std::sqrt(0.5), p.y, 1e-6);

   EXPECT_EQ("Vec2f: zero length",
             errorOf([&] { TestLayoutGraph::_calculatePos(0, Vec2f(1, 1), Vec2f(1, 1), p); }));
}

TEST(LayoutGeometryTest, RegularArcsOverTheirWholeRange)
{
   Array<int> chain;

   for (int n = 3; n <= 12; n++)
   {
      identityChain(chain, n);
      int drawn = 0;

      for (int step = 0; step < 40; step++)
      {
         // Runs from coinciding ends at step 0 to 39/40 of the full chain length, so the chord
         // stays below n - 1. For n = 5 and step 10 it is 4 * 10 / 40 = 1.
         float chord = (n - 1) * step / 40.f;
         SCOPED_TRACE(testing::Message() << "n " << n << " chord " << chord);

         for (bool ccw : {true, false})
         {
            TestLayoutGraph g;
            chainGraph(g, n, chord);
            // turn the chord so the frame change is exercised
            float ang = 0.7f;
            g.getPos(n - 1).set(2 + chord * std::cos(ang), -1 + chord * std::sin(ang));
            g.getPos(0).set(2, -1);

            bool ok;
            // ok is assigned only if the call returns, so the exception branch below has to leave
            // the iteration before ok is read.
            std::string err = errorOf([&] { ok = g._drawRegularCurve(chain, 0, n - 1, 1.f, ccw, LAYOUT_INTERNAL); });
            if (err != "<no exception>")
            {
               EXPECT_EQ("layout_graph: there are no roots", err);
               EXPECT_GE(n, 6) << "short chains always fit";
               continue;
            }
            ASSERT_TRUE(ok);
            // Counts the arcs that were really drawn; without it a sweep in which each attempt
            // threw would pass for n of 6 and more.
            drawn++;

            const Vec2f b = g.getPos(0), e = g.getPos(n - 1);
            Vec2f mid((b.x + e.x) / 2, (b.y + e.y) / 2);
            Vec2f axis(e.x - b.x, e.y - b.y);
            for (int i = 0; i + 1 < n; i++)
            {
               EXPECT_NEAR(1.0, Vec2f::dist(g.getPos(i), g.getPos(i + 1)), 1e-4) << "edge " << i;
               EXPECT_EQ(LAYOUT_INTERNAL, g.getLayoutEdge(i).type);
            }
            for (int i = 1; i + 1 < n; i++)
            {
               EXPECT_EQ(LAYOUT_INTERNAL, g.getLayoutVertex(i).type);
               // Side and mirror checks need a usable chord direction: at step 0 the chord is 0
               // and the divisions below would fail. At n = 4, step 1, the chord is 0.075 and the
               // checks run.
               if (chord > 0.05f)
               {
                  float side = cross(b, e, g.getPos(i));
                  EXPECT_TRUE(ccw ? side > 0 : side < 0) << "vertex " << i;
                  // the mirror of vertex i about the chord's bisector is vertex n-1-i
                  Vec2f pi = g.getPos(i), pj = g.getPos(n - 1 - i);
                  // The axis is not normalised, its length is the chord, so the division turns the
                  // dot product into a signed distance from the midpoint. Mirrored vertices have
                  // opposite values; for odd n the middle vertex pairs with itself and must sit at
                  // about 0.
                  float ti = Vec2f::dot(Vec2f(pi.x - mid.x, pi.y - mid.y), axis) / chord;
                  float tj = Vec2f::dot(Vec2f(pj.x - mid.x, pj.y - mid.y), axis) / chord;
                  EXPECT_NEAR(ti, -tj, 1e-4);
                  EXPECT_NEAR(cross(b, e, pi) / chord, cross(b, e, pj) / chord, 1e-4);
               }
            }
            EXPECT_EQ(LAYOUT_BOUNDARY, g.getLayoutVertex(0).type);
            EXPECT_EQ(LAYOUT_BOUNDARY, g.getLayoutVertex(n - 1).type);
         }
      }
      EXPECT_GT(drawn, 0) << n;

      // a chain cannot span n - 1 lengths or more: refused, nothing moves
      for (float chord : {(float)(n - 1), (float)n + 3})
      {
         TestLayoutGraph g;
         chainGraph(g, n, chord);
         // A marker position, since an untouched vertex at the origin could not be told from one
         // that was moved there.
         g.getPos(1).set(7, 7);
         EXPECT_FALSE(g._drawRegularCurve(chain, 0, n - 1, 1.f, true, LAYOUT_INTERNAL));
         EXPECT_EQ(7.f, g.getLayoutVertex(1).pos.x);
         EXPECT_EQ(LAYOUT_NOT_DRAWN, g.getLayoutVertex(1).type);
         EXPECT_EQ(LAYOUT_NOT_DRAWN, g.getLayoutEdge(0).type);
      }

      // just under the limit: a very flat arc
      TestLayoutGraph g;
      // For n = 3 the chord is 1.99 and the apex rises sqrt(1 - 0.995 * 0.995), about 0.1. The
      // chord lies on the x axis, so y is the height of the arc.
      chainGraph(g, n, n - 1 - 0.01f);
      ASSERT_TRUE(g._drawRegularCurve(chain, 0, n - 1, 1.f, true, LAYOUT_INTERNAL));
      for (int i = 1; i + 1 < n; i++)
         EXPECT_LT(g.getPos(i).y, 0.5f);
   }
}

TEST(LayoutGeometryTest, ArcsOfKnownShape)
{
   Array<int> chain;

   // three vertices over a unit chord: an equilateral apex, left when ccw
   identityChain(chain, 3);
   for (bool ccw : {true, false})
   {
      TestLayoutGraph g;
      chainGraph(g, 3, 1);
      ASSERT_TRUE(g._drawRegularCurve(chain, 0, 2, 1.f, ccw, LAYOUT_BOUNDARY));
      EXPECT_NEAR(0.5, g.getPos(1).x, 1e-5);
      EXPECT_NEAR(ccw ? 0.8660254 : -0.8660254, g.getPos(1).y, 1e-5);
   }
   float x, y;
   TestLayoutGraph::_findAngles(1, 1.f, x, y);
   EXPECT_NEAR(PI / 3, x, 1e-5);

   // four vertices over a unit chord: a square
   identityChain(chain, 4);
   // The ends sit at (0, 0) and (1, 0), and a counter-clockwise curve bulges to the left, so the
   // two inner vertices become the upper corners.
   TestLayoutGraph sq;
   chainGraph(sq, 4, 1);
   ASSERT_TRUE(sq._drawRegularCurve(chain, 0, 3, 1.f, true, LAYOUT_BOUNDARY));
   EXPECT_NEAR(0, sq.getPos(1).x, 1e-5);
   EXPECT_NEAR(1, sq.getPos(1).y, 1e-5);
   EXPECT_NEAR(1, sq.getPos(2).x, 1e-5);
   EXPECT_NEAR(1, sq.getPos(2).y, 1e-5);
   TestLayoutGraph::_findAngles(2, 1.f, x, y);
   EXPECT_NEAR(PI / 2, x, 1e-5);

   // a bond length other than 1, and a chain given through a mapping
   TestLayoutGraph mapped;
   // Chain entries 0, 1, 2, 3 stand for vertices 0, 3, 1, 2. The ends are therefore vertices 0 and
   // 2, three apart, and with bond length 3 the result is a square below the x axis, because ccw
   // is false.
   drawGraph(mapped, {{0, 0}, {9, 9}, {3, 0}, {9, 9}}, {{0, 3}, {3, 1}, {1, 2}}, LAYOUT_BOUNDARY);
   Array<int> map;
   for (int v : {0, 3, 1, 2})
      map.push(v);
   identityChain(chain, 4);
   ASSERT_TRUE(mapped._drawRegularCurveEx(chain, 0, 3, 3.f, false, LAYOUT_INTERNAL, map));
   EXPECT_NEAR(0, mapped.getPos(3).x, 1e-4);
   EXPECT_NEAR(-3, mapped.getPos(3).y, 1e-4);
   EXPECT_NEAR(3, mapped.getPos(1).x, 1e-4);
   EXPECT_NEAR(-3, mapped.getPos(1).y, 1e-4);
}

TEST(LayoutGeometryTest, AngleScanEnds)
{
   float x, y;
   // Chord functions without a sign change anywhere: short chains have no
   // lower limit of their own, yet the scan must end.
   struct Case
   {
      int k;
      float ratio;
   };
   // A chain with k inner vertices has k + 1 bonds, so its ends can be at most k + 1 bond lengths
   // apart. A ratio of 3 for k = 0 exceeds that, and the negative ratios are no distance at all.
   for (const Case &c : std::vector<Case>{{0, 3.f}, {1, -5.f}, {2, -4.f}, {4, -3.f}, {7, -20.f}})
      EXPECT_EQ("layout_graph: there are no roots", errorOf([&] { TestLayoutGraph::_findAngles(c.k, c.ratio, x, y); }))
          << c.k;

   // ends that coincide: the chain closes into a polygon
   TestLayoutGraph::_findAngles(3, 0.f, x, y);
   // Three inner vertices mean four bonds, closing into a square with 90 degree corners; four
   // inner vertices below give a pentagon with 108.
   EXPECT_NEAR(PI / 2, x, 1e-5);
   TestLayoutGraph::_findAngles(4, 0.f, x, y);
   EXPECT_NEAR(3 * PI / 5, x, 1e-5);
}

TEST(LayoutGeometryTest, ShiftEdgeSideways)
{
   TestLayoutGraph g;
   drawGraph(g, {{0, 0}, {2, 0}, {1, 1}, {1, 1}}, {{0, 1}, {2, 3}}, LAYOUT_INTERNAL);
   g._shiftEdge(0, 0.5f); // to the right of 0 -> 1
   // The edge runs along +x, so its right side is -y and both ends drop by 0.5 with x unchanged.
   EXPECT_NEAR(0, g.getPos(0).x, 1e-6);
   EXPECT_NEAR(-0.5, g.getPos(0).y, 1e-6);
   EXPECT_NEAR(2, g.getPos(1).x, 1e-6);
   EXPECT_NEAR(-0.5, g.getPos(1).y, 1e-6);

   g._shiftEdge(1, 0.5f); // no length, no direction: nothing moves
   EXPECT_EQ(1.f, g.getPos(2).x);
   EXPECT_EQ(1.f, g.getPos(3).y);
   EXPECT_FALSE(std::isnan(g.getPos(2).x));
}

TEST(LayoutGeometryTest, OccupiedAngle)
{
   // a regular hexagon whose ring edges are its border: the interior angle
   for (unsigned seed : tavrel_test::seeds())
   {
      // Reseeding rand before the drawing is checked demands the same angle and neighbours for
      // each seed in the list.
      srand(seed);
      TestLayoutGraph g;
      drawGraph(g, tavrel_test::regularPolygon(6), tavrel_test::ringEdges(6), LAYOUT_BOUNDARY);
      for (int v = 0; v < 6; v++)
      {
         int first = -1, second = -1;
         float a = g.calculateAngle(v, first, second);
         EXPECT_NEAR(2 * PI / 3, a, 1e-4) << "vertex " << v;
         // counter-clockwise from first to second through the ring's inside
         EXPECT_EQ((v + 1) % 6, first) << v;
         EXPECT_EQ((v + 5) % 6, second) << v;
      }
   }

   // no border at all: every gap is outside, the first one in angle order is left free
   TestLayoutGraph star;
   drawGraph(star, {{0, 0}, {1, 0}, {0, 1}, {-1, 0}}, {{0, 1}, {0, 2}, {0, 3}}, LAYOUT_INTERNAL);
   int first = -1, second = -1;
   float a = star.calculateAngle(0, first, second);
   // The gaps are 90, 90 and 180 degrees. The one from 0 to 90 stays free, although it is not the
   // largest, leaving 270 occupied from vertex 2 round to vertex 1.
   EXPECT_NEAR(3 * PI / 2, a, 1e-4);
   EXPECT_EQ(2, first);
   EXPECT_EQ(1, second);

   // inside a drawn square every gap is inside: the smallest gap is left free
   const float c100 = (float)std::cos(100 * PI / 180), s100 = (float)std::sin(100 * PI / 180);
   for (unsigned seed : tavrel_test::seeds())
   {
      srand(seed);
      TestLayoutGraph inner;
      drawGraph(inner, {{-3, -3}, {3, -3}, {3, 3}, {-3, 3}}, tavrel_test::ringEdges(4), LAYOUT_BOUNDARY);
      // The square holds indices 0 to 3, so the centre is 4 and the spokes are 5 to 8 in list
      // order; the expected indices below depend on this order of adding.
      int centre = inner.addLayoutVertex(4, LAYOUT_INTERNAL);
      const Points spokes = {{0, -1}, {1, 0}, {-1, 0}, {c100, s100}};
      for (const auto &pt : spokes)
      {
         int v = inner.addLayoutVertex(9, LAYOUT_INTERNAL);
         inner.getPos(v).set(pt.first, pt.second);
         inner.addLayoutEdge(centre, v, 0, LAYOUT_INTERNAL);
      }
      a = inner.calculateAngle(centre, first, second);
      // Going round from 0 degrees the gaps are 100, 80, 90 and 90. Leaving the 80 free gives 280
      // degrees, counter-clockwise from vertex 7 to vertex 8.
      EXPECT_NEAR(2 * PI - 80 * PI / 180, a, 1e-4);
      EXPECT_EQ(7, first);  // at 180 degrees
      EXPECT_EQ(8, second); // at 100 degrees

      // a lone neighbour bounds the sector on both sides
      int tail = inner.addLayoutVertex(9, LAYOUT_INTERNAL);
      inner.getPos(tail).set(2, 2);
      int tip = inner.addLayoutVertex(9, LAYOUT_INTERNAL);
      inner.getPos(tip).set(2.5f, 2);
      inner.addLayoutEdge(tail, tip, 0, LAYOUT_INTERNAL);
      EXPECT_EQ(0.f, inner.calculateAngle(tail, first, second));
      EXPECT_EQ(tip, first);
      EXPECT_EQ(tip, second);
   }

   // two vertices: nothing occupied, the other vertex on both sides
   TestLayoutGraph two;
   drawGraph(two, {{0, 0}, {1, 0}}, {{0, 1}});
   // first and second still hold indices from the previous drawing, so the call must overwrite
   // them even when the angle is 0.
   EXPECT_EQ(0.f, two.calculateAngle(1, first, second));
   EXPECT_EQ(0, first);
   EXPECT_EQ(0, second);
   EXPECT_EQ(0.f, two.calculateAngle(0, first, second));
   EXPECT_EQ(1, first);
   EXPECT_EQ(1, second);
}
