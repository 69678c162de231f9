/*
 * Tests GraphAffineMatcher, which decides whether the mapped vertices of one graph can be laid
 * onto those of another by a turn, a uniform scale and a shift, within a limit. A test registers
 * coordinates for its graphs in a global map; run() then builds a fresh matcher whose callback
 * reads that map and counts its calls. The cases cover which pairs are compared, how the limit
 * applies, and what NaN coordinates or a throwing callback lead to.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "foundation/array.h"
#include "foundation/transform3f.h"
#include "foundation/vec3f.h"
#include "graph/graph.h"
#include "graph/graph_affine_matcher.h"

using namespace tavrel;

namespace
{

// The callback has no context argument, so coordinates are looked up by graph.
std::map<const Graph *, std::vector<Vec3f>> g_coords;
int g_calls = 0;

// Both lookups use at(), so an unregistered graph or a vertex without a point throws
// std::out_of_range instead of adding an empty entry. CallbackErrorPropagates depends on that.
void getXyz(Graph &graph, int v, Vec3f &pos)
{
   g_calls++;
   pos = g_coords.at(&graph).at(v);
}

class GraphAffineMatcherTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      g_coords.clear();
      g_calls = 0;
   }
   // The fixture's graphs are destroyed after this runs, so their addresses do not stay behind as
   // keys.
   void TearDown() override { g_coords.clear(); }

   // Adds one vertex per point (no edges: the matcher never reads them).
   static void points(Graph &g, const std::vector<Vec3f> &pts)
   {
      for (size_t i = 0; i < pts.size(); i++)
         g.addVertex();
      // Assignment replaces earlier points, so a graph can be registered again, even a new local
      // one that gets the address of a destroyed one.
      g_coords[&g] = pts;
   }

   static std::vector<Vec3f> moved(const std::vector<Vec3f> &pts, float scale)
   {
      // an arbitrary turn, a scale and a shift
      Transform3f t;
      t.rotation(0.3f, -1.f, 0.7f, 1.1f);
      std::vector<Vec3f> res;
      for (const Vec3f &p : pts)
      {
         Vec3f q = p;
         // Scaling before the shift leaves the shift at its full (4, -2, 7.5).
         q.scale(scale);
         q.transformPoint(t);
         q.add(Vec3f(4.f, -2.f, 7.5f));
         res.push_back(q);
      }
      return res;
   }

   static bool run(Graph &sub, Graph &super, const std::vector<int> &mapping, float limit,
                   const Array<int> *fixed = nullptr)
   {
      // The matcher gets a bare pointer, so the mapping must live until match() returns. A null
      // fixed list means that all mapped vertices are compared.
      GraphAffineMatcher m(sub, super, mapping.data());
      m.cb_get_xyz = getXyz;
      m.fixed_vertices = fixed;
      return m.match(limit);
   }

   Graph sub, super;
};

// Four points whose best fit keeps a residual of exactly h at every pair:
// the x pair is lifted by h, the y pair lowered by h.
const float kH = 0.5f;
const std::vector<Vec3f> kCross = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
// The products x*x and y*y sum to 2 each over the pairs and the z terms cancel, so the best
// rotation is the identity, the least-squares scale is 4 / 4 = 1 and the shift is zero. That
// leaves 0.5 in z at each point.
const std::vector<Vec3f> kCrossLifted = {{1, 0, kH}, {-1, 0, kH}, {0, 1, -kH}, {0, -1, -kH}};

TEST_F(GraphAffineMatcherTest, MissingCallbackIsAnError)
{
   points(sub, {{0, 0, 0}});
   points(super, {{0, 0, 0}});
   std::vector<int> mapping = {0};
   // Built by hand because run() would set the callback.
   GraphAffineMatcher m(sub, super, mapping.data());

   try
   {
      m.match(1.f);
      // FAIL() returns from the test rather than throwing, so the catch below does not see it.
      FAIL() << "no error";
   }
   catch (GraphAffineMatcher::Error &e)
   {
      EXPECT_STREQ("graph affine matcher: cb_get_xyz not set", e.message());
   }
}

TEST_F(GraphAffineMatcherTest, NothingToCompareIsAMatchWithoutReadingCoordinates)
{
   points(sub, {{0, 0, 0}, {1, 0, 0}});
   points(super, {{5, 5, 5}, {9, 9, 9}});

   std::vector<int> unmapped = {-1, -3};
   std::vector<int> mapped = {0, 1};
   Array<int> empty;
   Array<int> only_unmapped;
   // Vertex 1 is the one that the half mapping leaves at -1, so list and mapping together select
   // nothing.
   only_unmapped.push(1);

   EXPECT_TRUE(run(sub, super, unmapped, 0.f));
   EXPECT_TRUE(run(sub, super, mapped, 0.f, &empty));
   std::vector<int> half = {0, -1};
   EXPECT_TRUE(run(sub, super, half, 0.f, &only_unmapped));
   EXPECT_EQ(0, g_calls);
}

TEST_F(GraphAffineMatcherTest, OnePointIsATranslation)
{
   points(sub, {{1, 2, 3}, {0, 0, 0}});
   points(super, {{-7, 40, 0.5f}});
   std::vector<int> mapping = {0, -1};

   EXPECT_TRUE(run(sub, super, mapping, 1e-4f));
}

TEST_F(GraphAffineMatcherTest, UniformScaleIsAbsorbed)
{
   // two points 1 apart onto two points 2 apart
   points(sub, {{0, 0, 0}, {1, 0, 0}});
   // The direction turns from x to y as well, so the fit needs scale 2, a quarter turn and a shift
   // at once.
   points(super, {{3, 3, 3}, {3, 5, 3}});
   std::vector<int> mapping = {0, 1};

   EXPECT_TRUE(run(sub, super, mapping, 0.001f));
}

TEST_F(GraphAffineMatcherTest, MovedAndScaledCopyMatches)
{
   std::vector<Vec3f> shape = {{0, 0, 0}, {1.5f, 0, 0}, {2, 1.4f, 0}, {3.5f, 1.2f, 0.9f}, {1, -1, 1}};
   points(sub, shape);
   points(super, moved(shape, 1.3f));
   std::vector<int> mapping = {0, 1, 2, 3, 4};

   EXPECT_TRUE(run(sub, super, mapping, 1e-3f));
}

TEST_F(GraphAffineMatcherTest, MirrorImageDoesNotMatch)
{
   // a chiral tetrahedron against its reflection: no rotation carries one
   // onto the other
   std::vector<Vec3f> shape = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
   // The legs 1, 2 and 3 all differ, so the shape has no mirror symmetry that would let a rotation
   // reproduce the reflection.
   std::vector<Vec3f> mirror = shape;
   for (Vec3f &p : mirror)
      p.z = -p.z;
   points(sub, shape);
   points(super, moved(mirror, 1.f));
   std::vector<int> mapping = {0, 1, 2, 3};

   EXPECT_FALSE(run(sub, super, mapping, 0.5f));
}

TEST_F(GraphAffineMatcherTest, LimitBoundsTheSumOfSquaredDeviations)
{
   points(sub, kCross);
   points(super, kCrossLifted);
   std::vector<int> mapping = {0, 1, 2, 3};

   // err = 4 h^2, so the bound on the sum is 2 h
   struct Case
   {
      // With h = 0.5 the sum is 1, so limits 0.5 and 0.99 fail and 1.01 passes. A negative limit
      // answers like its absolute value, as a squared limit does.
      float limit;
      bool expected;
   } cases[] = {
       {kH, false}, {2 * kH * 0.99f, false}, {2 * kH * 1.01f, true}, {-2 * kH * 1.01f, true}, {-kH, false},
   };

   for (const Case &c : cases)
      EXPECT_EQ(c.expected, run(sub, super, mapping, c.limit)) << "limit " << c.limit;
}

TEST_F(GraphAffineMatcherTest, FixedVerticesChooseThePairs)
{
   // vertex 4 is far off; only the fixed list decides whether it counts
   std::vector<Vec3f> shape = kCross;
   shape.push_back({0, 0, 1});
   std::vector<Vec3f> target = kCross;
   target.push_back({0, 0, 10});
   points(sub, shape);
   points(super, target);
   std::vector<int> mapping = {0, 1, 2, 3, 4};

   Array<int> without_far;
   for (int v : {3, 0, 2, 1})
      without_far.push(v);
   // These three form a triangle of base 2 and height 1 in one graph, height 10 in the other, so
   // no uniform scale fits.
   Array<int> with_far;
   for (int v : {0, 1, 4})
      with_far.push(v);

   EXPECT_TRUE(run(sub, super, mapping, 1e-3f, &without_far));
   EXPECT_FALSE(run(sub, super, mapping, 1e-3f, &with_far));
   EXPECT_FALSE(run(sub, super, mapping, 1e-3f));
}

TEST_F(GraphAffineMatcherTest, VertexListedTwiceCountsTwice)
{
   points(sub, kCross);
   points(super, kCrossLifted);
   std::vector<int> mapping = {0, 1, 2, 3};

   Array<int> twice;
   for (int i = 0; i < 2; i++)
      for (int v = 0; v < 4; v++)
         twice.push(v);

   // err = 8 h^2: sqrt(8) h = 2.83 h
   EXPECT_FALSE(run(sub, super, mapping, 2.7f * kH, &twice));
   EXPECT_TRUE(run(sub, super, mapping, 2.9f * kH, &twice));
   // Two runs, two graphs and eight list entries make 32 reads: a repeated vertex is read again.
   EXPECT_EQ(2 * 2 * 8, g_calls);
}

TEST_F(GraphAffineMatcherTest, EveryNegativeMappingIsUnmapped)
{
   points(sub, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
   points(super, {{0, 0, 0}, {2, 0, 0}, {0, 50, 3}});

   for (int unmapped : {-1, -2, -3, -100})
   {
      std::vector<int> mapping = {0, 1, unmapped};
      EXPECT_TRUE(run(sub, super, mapping, 1e-3f)) << unmapped;
      // The third point now lies about 50 from the first instead of 1, while the second pair asks
      // for scale 2.
      mapping[2] = 2;
      EXPECT_FALSE(run(sub, super, mapping, 1e-3f)) << unmapped;
   }
}

TEST_F(GraphAffineMatcherTest, CoordinateThatIsNotANumberGivesFalse)
{
   const float nan = std::numeric_limits<float>::quiet_NaN();
   std::vector<int> mapping = {0, 1, 2};

   struct Case
   {
      const char *name;
      int sub_vertex;   // -1: none
      int super_vertex; // -1: none
      int axis;
   } cases[] = {{"subgraph x", 1, -1, 0}, {"subgraph z", 0, -1, 2}, {"supergraph y", -1, 2, 1}};

   for (const Case &c : cases)
   {
      std::vector<Vec3f> a = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
      std::vector<Vec3f> b = a;
      if (c.sub_vertex >= 0)
         (&a[c.sub_vertex].x)[c.axis] = nan;
      if (c.super_vertex >= 0)
         (&b[c.super_vertex].x)[c.axis] = nan;
      Graph g1, g2;
      points(g1, a);
      points(g2, b);
      // The limit is huge, so false can only come from the NaN, not from the size of a deviation.
      EXPECT_FALSE(run(g1, g2, mapping, 1e6f)) << c.name;
   }

   // a vertex that is not mapped is never read
   std::vector<Vec3f> a = {{0, 0, 0}, {1, 0, 0}, {nan, nan, nan}};
   points(sub, a);
   points(super, {{0, 0, 0}, {1, 0, 0}});
   std::vector<int> partial = {0, 1, -1};
   EXPECT_TRUE(run(sub, super, partial, 1e-3f));
}

TEST_F(GraphAffineMatcherTest, CallbackErrorPropagates)
{
   points(sub, {{0, 0, 0}});
   Graph other;
   other.addVertex(); // no coordinates registered: the lookup throws
   std::vector<int> mapping = {0};

   EXPECT_THROW(run(sub, other, mapping, 1.f), std::out_of_range);
   // the matcher is usable afterwards
   points(other, {{2, 2, 2}});
   // The graph now has two vertices but one point; only vertex 0 is mapped, so vertex 1 is not
   // looked up.
   EXPECT_TRUE(run(sub, other, mapping, 1e-4f));
}

} // namespace
