#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "foundation/vec3f.h"
#include "graph/edge_rotation_matcher.h"
#include "graph/graph.h"
#include "graph/graph_affine_matcher.h"

using namespace tavrel;

namespace
{

// The callbacks have no context argument, so data are looked up by graph.
std::map<const Graph *, std::vector<Vec3f>> g_coords;
std::set<int> g_rigid_edges;
int g_calls = 0;

void getXyz(Graph &graph, int v, Vec3f &pos)
{
   g_calls++;
   pos = g_coords.at(&graph).at(v);
}

bool canRotate(Graph &, int edge)
{
   return g_rigid_edges.count(edge) == 0;
}

// Turns the points of `side` about the line through a and b (right-handed
// about b - a) by angle radians.
void turn(std::vector<Vec3f> &pts, int a, int b, const std::vector<int> &side, double angle)
{
   double px = pts[a].x, py = pts[a].y, pz = pts[a].z;
   double kx = pts[b].x - px, ky = pts[b].y - py, kz = pts[b].z - pz;
   double len = std::sqrt(kx * kx + ky * ky + kz * kz);
   kx /= len, ky /= len, kz /= len;
   double c = std::cos(angle), s = std::sin(angle);

   for (int v : side)
   {
      double x = pts[v].x - px, y = pts[v].y - py, z = pts[v].z - pz;
      double dot = kx * x + ky * y + kz * z;
      double cx = ky * z - kz * y, cy = kz * x - kx * z, cz = kx * y - ky * x;
      pts[v].set((float)(px + x * c + cx * s + kx * dot * (1 - c)),
                 (float)(py + y * c + cy * s + ky * dot * (1 - c)),
                 (float)(pz + z * c + cz * s + kz * dot * (1 - c)));
   }
}

// A rigid motion: a turn about an oblique axis through the origin, then a shift.
std::vector<Vec3f> moved(std::vector<Vec3f> pts)
{
   std::vector<int> all;
   for (size_t i = 0; i < pts.size(); i++)
      all.push_back((int)i);
   pts.push_back(Vec3f(0, 0, 0));
   pts.push_back(Vec3f(0.4f, -0.8f, 0.45f));
   int o = (int)pts.size() - 2;
   turn(pts, o, o + 1, all, 2.3);
   pts.resize(pts.size() - 2);
   for (Vec3f &p : pts)
      p.add(Vec3f(-3.f, 8.f, 1.5f));
   return pts;
}

struct Options
{
   bool equalize = false;
   bool use_can_rotate = false;
};

class EdgeRotationMatcherTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      g_coords.clear();
      g_rigid_edges.clear();
      g_calls = 0;
   }
   void TearDown() override
   {
      g_coords.clear();
      g_rigid_edges.clear();
   }

   static void build(Graph &g, const std::vector<Vec3f> &pts, std::initializer_list<std::pair<int, int>> edges)
   {
      for (size_t i = 0; i < pts.size(); i++)
         g.addVertex();
      for (const auto &e : edges)
         g.addEdge(e.first, e.second);
      g_coords[&g] = pts;
   }

   static std::vector<int> identity(const Graph &g)
   {
      std::vector<int> res;
      for (int i = 0; i < g.vertexEnd(); i++)
         res.push_back(i);
      return res;
   }

   static bool run(Graph &sub, Graph &super, const std::vector<int> &mapping, float limit, float tolerance,
                   Options opt = Options())
   {
      EdgeRotationMatcher m(sub, super, mapping.data());
      m.cb_get_xyz = getXyz;
      if (opt.use_can_rotate)
         m.cb_can_rotate = canRotate;
      m.equalize_edges = opt.equalize;
      return m.match(limit, tolerance);
   }

   static bool runAffine(Graph &sub, Graph &super, const std::vector<int> &mapping, float limit)
   {
      GraphAffineMatcher m(sub, super, mapping.data());
      m.cb_get_xyz = getXyz;
      return m.match(limit);
   }

   Graph sub, super;
};

// A branched, non-planar chain of seven vertices:
//   0 - 1 - 2 - 3 - 4 - 5
//               |
//               6
// edge indices: 0-1 e0, 1-2 e1, 2-3 e2, 3-4 e3, 4-5 e4, 3-6 e5.
const std::vector<Vec3f> kChain = {{0, 0, 0},       {1.5f, 0, 0},       {2.0f, 1.4f, 0},  {3.5f, 1.4f, 0.3f},
                                   {4.0f, 2.8f, 0.9f}, {5.5f, 2.6f, 1.5f}, {3.8f, 0.4f, 1.2f}};
#define CHAIN_EDGES {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {3, 6}}

// Far sides of the chain bonds (the end vertex included).
const std::vector<int> kBeyond12 = {2, 3, 4, 5, 6};
const std::vector<int> kBeyond23 = {3, 4, 5, 6};
const std::vector<int> kBeyond34 = {4, 5};

TEST_F(EdgeRotationMatcherTest, MissingCallbackIsAnError)
{
   build(sub, {{0, 0, 0}}, {});
   build(super, {{0, 0, 0}}, {});
   std::vector<int> mapping = {0};
   EdgeRotationMatcher m(sub, super, mapping.data());

   try
   {
      m.match(1.f, 1.f);
      FAIL() << "no error";
   }
   catch (EdgeRotationMatcher::Error &e)
   {
      EXPECT_STREQ("edge rotation matcher: cb_get_xyz not specified", e.message());
   }
}

TEST_F(EdgeRotationMatcherTest, NoEdgeIsAMatchWithoutReadingCoordinates)
{
   Graph one, two;
   build(one, {{0, 0, 0}}, {});
   build(two, {{0, 0, 0}, {1, 0, 0}}, {});
   build(super, {{9, 9, 9}, {50, 0, 0}}, {{0, 1}});
   std::vector<int> mapping = {0, 1};

   EXPECT_TRUE(run(one, super, mapping, 0.f, 0.f));
   EXPECT_TRUE(run(two, super, mapping, 0.f, 0.f));
   EXPECT_EQ(0, g_calls);
}

TEST_F(EdgeRotationMatcherTest, TurnedChainBondsMatchOnlyWithRotation)
{
   struct Turn
   {
      int from, to;
      const std::vector<int> *side;
      double angle;
   };

   const std::vector<std::pair<const char *, std::vector<Turn>>> cases = {
       {"same conformation", {}},
       {"one bond turned", {{2, 3, &kBeyond23, 2.1}}},
       {"one bond turned backwards", {{2, 3, &kBeyond23, -1.3}}},
       {"two bonds turned", {{1, 2, &kBeyond12, 0.9}, {3, 4, &kBeyond34, -2.6}}},
   };

   for (const auto &c : cases)
   {
      std::vector<Vec3f> target = kChain;
      for (const Turn &t : c.second)
         turn(target, t.from, t.to, *t.side, t.angle);

      Graph g1, g2;
      build(g1, kChain, CHAIN_EDGES);
      build(g2, moved(target), CHAIN_EDGES);
      std::vector<int> mapping = identity(g1);

      EXPECT_TRUE(run(g1, g2, mapping, 0.02f, 0.f)) << c.first;
      // a rigid fit only succeeds when nothing was turned
      bool rigid = c.second.empty();
      EXPECT_EQ(rigid, runAffine(g1, g2, mapping, 0.02f * std::sqrt(7.f))) << c.first;
   }
}

TEST_F(EdgeRotationMatcherTest, OnlyAcceptedBondsTurn)
{
   std::vector<Vec3f> target = kChain;
   turn(target, 2, 3, kBeyond23, 2.1);
   build(sub, kChain, CHAIN_EDGES);
   build(super, moved(target), CHAIN_EDGES);
   std::vector<int> mapping = identity(sub);
   Options opt;
   opt.use_can_rotate = true;

   g_rigid_edges = {0, 4};
   EXPECT_TRUE(run(sub, super, mapping, 0.02f, 0.f, opt));
   g_rigid_edges = {2}; // the turned bond
   EXPECT_FALSE(run(sub, super, mapping, 0.02f, 0.f, opt));
}

TEST_F(EdgeRotationMatcherTest, WalkStopsAtAnUnmappedVertex)
{
   // the part beyond vertex 2 is only moved by the first alignment
   std::vector<Vec3f> target = kChain;
   turn(target, 2, 3, kBeyond23, 2.1);
   build(sub, kChain, CHAIN_EDGES);
   build(super, moved(target), CHAIN_EDGES);
   std::vector<int> mapping = identity(sub);

   EXPECT_TRUE(run(sub, super, mapping, 0.02f, 0.f));
   mapping[2] = -1;
   EXPECT_FALSE(run(sub, super, mapping, 0.5f, 0.f));
   // without the far part the rest matches again
   mapping[3] = mapping[4] = mapping[5] = mapping[6] = -1;
   EXPECT_TRUE(run(sub, super, mapping, 0.02f, 0.f));
}

TEST_F(EdgeRotationMatcherTest, WithoutRotatableEdgeTheAffineRuleDecides)
{
   // Points whose best fit leaves a deviation of 0.5 at each of 4 pairs: the
   // sum of squares is 1, the root-mean-square 0.5. The affine rule compares
   // the sum with limit squared and ignores the tolerance.
   const std::vector<Vec3f> square = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1.5f, 0.5f, 0}};
   const std::vector<Vec3f> lifted = {{1, 0, 0.5f}, {0, 1, -0.5f}, {-1, 0, 0.5f}, {0, -1, -0.5f}};

   struct Case
   {
      const char *name;
      std::vector<std::pair<int, int>> edges;
      std::vector<int> mapping;
      std::set<int> rigid;
   } cases[] = {
       {"ring only", {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, {0, 1, 2, 3, -1}, {}},
       {"bridge to an unmapped vertex", {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}}, {0, 1, 2, 3, -1}, {}},
       {"bridges rejected", {{0, 1}, {1, 2}, {2, 3}, {0, 4}}, {0, 1, 2, 3, -1}, {0, 1, 2}},
   };

   for (const Case &c : cases)
   {
      Graph g1, g2;
      for (int i = 0; i < 5; i++)
         g1.addVertex();
      for (const auto &e : c.edges)
         g1.addEdge(e.first, e.second);
      for (int i = 0; i < 4; i++)
         g2.addVertex();
      g_coords[&g1] = square;
      g_coords[&g2] = lifted;
      g_rigid_edges = c.rigid;
      Options opt;
      opt.use_can_rotate = true;
      // equalization does not apply on this road either
      opt.equalize = true;

      EXPECT_FALSE(run(g1, g2, c.mapping, 0.6f, 100.f, opt)) << c.name;
      EXPECT_FALSE(run(g1, g2, c.mapping, 0.99f, 0.f, opt)) << c.name;
      EXPECT_TRUE(run(g1, g2, c.mapping, 1.01f, 0.f, opt)) << c.name;
   }
}

TEST_F(EdgeRotationMatcherTest, OneEdgeOfDifferentLength)
{
   // L = 1.5 onto M = 1: the root-mean-square is 0.5 / sqrt(2) = 0.354
   build(sub, {{2, 1, 0}, {2, 2.5f, 0}}, {{0, 1}});
   build(super, {{0, 0, 0}, {0.6f, 0, 0.8f}}, {{0, 1}});
   std::vector<int> mapping = {0, 1};
   Options eq;
   eq.equalize = true;

   EXPECT_TRUE(run(sub, super, mapping, 0.3f, 0.06f));
   EXPECT_FALSE(run(sub, super, mapping, 0.3f, 0.04f));
   EXPECT_TRUE(run(sub, super, mapping, 1e-4f, 0.f, eq));
}

TEST_F(EdgeRotationMatcherTest, EqualizedEdgesAbsorbAUniformScale)
{
   std::vector<Vec3f> big = kChain;
   for (Vec3f &p : big)
      p.scale(2.f);
   build(sub, big, CHAIN_EDGES);
   build(super, moved(kChain), CHAIN_EDGES);
   std::vector<int> mapping = identity(sub);
   Options eq;
   eq.equalize = true;

   EXPECT_TRUE(run(sub, super, mapping, 0.02f, 0.f, eq));
   EXPECT_FALSE(run(sub, super, mapping, 0.5f, 0.f));
}

TEST_F(EdgeRotationMatcherTest, ZeroLengthSupergraphEdgesLeaveTheScale)
{
   // the mapped pair is not a supergraph edge; the only edge has length 0
   build(sub, {{0, 0, 0}, {1.5f, 0, 0}}, {{0, 1}});
   build(super, {{0, 0, 0}, {0, 1, 0}, {4, 4, 4}, {4, 4, 4}}, {{2, 3}});
   std::vector<int> mapping = {0, 1};
   Options eq;
   eq.equalize = true;

   EXPECT_FALSE(run(sub, super, mapping, 0.3f, 0.04f, eq));
   EXPECT_TRUE(run(sub, super, mapping, 0.3f, 0.06f, eq));
}

TEST_F(EdgeRotationMatcherTest, OppositeFirstEdgeIsTurnedOntoItsImage)
{
   // a half turn about z reverses the first edge exactly
   std::vector<Vec3f> flipped = kChain;
   for (Vec3f &p : flipped)
      p.set(-p.x + 7.f, -p.y - 1.f, p.z + 2.f);

   Graph pair_sub, pair_super;
   build(pair_sub, {{5, 5, 5}, {6.5f, 5, 5}}, {{0, 1}});
   build(pair_super, {{0, 0, 0}, {-1.5f, 0, 0}}, {{0, 1}});
   std::vector<int> pair_mapping = {0, 1};
   EXPECT_TRUE(run(pair_sub, pair_super, pair_mapping, 1e-4f, 0.f));

   build(sub, kChain, CHAIN_EDGES);
   build(super, flipped, CHAIN_EDGES);
   EXPECT_TRUE(run(sub, super, identity(sub), 0.02f, 0.f));
}

TEST_F(EdgeRotationMatcherTest, OnlyTheTurnOfTheEdgeItselfIsApplied)
{
   // Vertex 2 lies on the line of the first edge, so that edge finds no turn
   // (the target of 2 is off the line). The far side must then stay as the
   // alignment left it: the remaining deviation is that of vertex 2 alone,
   // distance 1, a root-mean-square of sqrt(1/3) = 0.577.
   build(sub, {{10, 0, 0}, {11, 0, 0}, {12, 0, 0}}, {{0, 1}, {1, 2}});
   build(super, {{0, 0, 0}, {1, 0, 0}, {1.5f, 0.8660254f, 0}}, {{0, 1}, {1, 2}});
   std::vector<int> mapping = {0, 1, 2};

   EXPECT_TRUE(run(sub, super, mapping, 0.6f, 0.f));
   EXPECT_FALSE(run(sub, super, mapping, 0.55f, 0.f));
}

TEST_F(EdgeRotationMatcherTest, EveryNegativeMappingIsUnmapped)
{
   build(sub, {{0, 0, 0}, {1.5f, 0, 0}, {2, 1.4f, 0}, {3, 3, 3}}, {{0, 1}, {1, 2}, {1, 3}});
   build(super, moved({{0, 0, 0}, {1.5f, 0, 0}}), {{0, 1}});

   for (int unmapped : {-1, -2, -3})
   {
      std::vector<int> mapping = {0, 1, unmapped, -1};
      EXPECT_TRUE(run(sub, super, mapping, 1e-3f, 0.f)) << unmapped;
      mapping = {0, 1, -1, unmapped};
      EXPECT_TRUE(run(sub, super, mapping, 1e-3f, 0.f)) << unmapped;
   }
}

TEST_F(EdgeRotationMatcherTest, CoincidentFirstEdgeEndsAreAnError)
{
   std::vector<Vec3f> zeros(7, Vec3f(0, 0, 0));
   build(sub, zeros, CHAIN_EDGES);
   build(super, kChain, CHAIN_EDGES);

   try
   {
      run(sub, super, identity(sub), 1.f, 1.f);
      FAIL() << "no error";
   }
   catch (EdgeRotationMatcher::Error &e)
   {
      EXPECT_STREQ("edge rotation matcher: error calling RotationVecVec()", e.message());
   }
}

TEST_F(EdgeRotationMatcherTest, CoordinateThatIsNotANumberGivesFalse)
{
   const float nan = std::numeric_limits<float>::quiet_NaN();

   struct Case
   {
      const char *name;
      bool in_super;
      int vertex;
      bool equalize;
   } cases[] = {
       {"first edge start", false, 0, false},
       {"first edge end", false, 1, false},
       {"far vertex", false, 5, false},
       {"image", true, 4, false},
       {"image, equalized", true, 2, true},
   };

   for (const Case &c : cases)
   {
      std::vector<Vec3f> a = kChain, b = moved(kChain);
      (c.in_super ? b : a)[c.vertex].y = nan;
      Graph g1, g2;
      build(g1, a, CHAIN_EDGES);
      build(g2, b, CHAIN_EDGES);
      Options opt;
      opt.equalize = c.equalize;
      EXPECT_FALSE(run(g1, g2, identity(g1), 1e6f, 1e6f, opt)) << c.name;
   }

   // the rigid road: a ring
   Graph ring, ring_image;
   build(ring, {{0, 0, 0}, {1, 0, 0}, {0, 1, nan}}, {{0, 1}, {1, 2}, {2, 0}});
   build(ring_image, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1}, {1, 2}, {2, 0}});
   EXPECT_FALSE(run(ring, ring_image, {0, 1, 2}, 1e6f, 1e6f));

   // an unmapped vertex still spoils the mean edge length
   std::vector<Vec3f> a = kChain;
   a[6].x = nan;
   build(sub, a, CHAIN_EDGES);
   build(super, moved(kChain), CHAIN_EDGES);
   std::vector<int> mapping = identity(sub);
   mapping[6] = -1;
   EXPECT_TRUE(run(sub, super, mapping, 0.02f, 0.f));
   Options eq;
   eq.equalize = true;
   EXPECT_FALSE(run(sub, super, mapping, 1e6f, 1e6f, eq));
}

TEST_F(EdgeRotationMatcherTest, EqualWeightsGoToTheLaterNeighbour)
{
   // The first edge 0 - 1 lies on the z axis and already sits on its image.
   // Both neighbours 2 and 3 of vertex 1 have targets 1 away from the axis,
   // so they tie; 4 hangs on 2. All other bonds are rigid. Turning onto 3
   // leaves 2 and 4 off (root-mean-square sqrt(6/5) = 1.10); turning onto 2
   // leaves only 3 off (sqrt(2/5) = 0.63).
   const std::vector<Vec3f> shape = {{0, 0, -1}, {0, 0, 0}, {1, 0, 0.5f}, {0, 1, 0.5f}, {1, 1, 0.5f}};
   const std::vector<Vec3f> target = {{0, 0, -1}, {0, 0, 0}, {1, 0, 0.5f}, {-1, 0, 0.5f}, {1, 1, 0.5f}};
   std::vector<int> mapping = {0, 1, 2, 3, 4};
   Options opt;
   opt.use_can_rotate = true;

   // 3 is the later neighbour of 1
   Graph later3, later3_image;
   build(later3, shape, {{0, 1}, {1, 2}, {1, 3}, {2, 4}});
   build(later3_image, target, {{0, 1}, {1, 2}, {1, 3}, {2, 4}});
   g_rigid_edges = {1, 2, 3};
   EXPECT_FALSE(run(later3, later3_image, mapping, 1.f, 0.f, opt));
   EXPECT_TRUE(run(later3, later3_image, mapping, 1.2f, 0.f, opt));

   // 2 is the later neighbour of 1
   Graph later2, later2_image;
   build(later2, shape, {{0, 1}, {1, 3}, {1, 2}, {2, 4}});
   build(later2_image, target, {{0, 1}, {1, 3}, {1, 2}, {2, 4}});
   EXPECT_TRUE(run(later2, later2_image, mapping, 0.7f, 0.f, opt));
   EXPECT_FALSE(run(later2, later2_image, mapping, 0.6f, 0.f, opt));
}

TEST_F(EdgeRotationMatcherTest, RingEdgesNeverTurn)
{
   // A flat five-ring 0..4 with the chain 0 - 5 - 6. In the target vertex 6
   // is turned about the bridge 0 - 5 and ring vertex 2 is lifted by 0.8 out
   // of the ring plane. The ring stays rigid, so the deviation left is that of
   // vertex 2 alone: sqrt(0.64 / 7) = 0.302.
   std::vector<Vec3f> ring;
   for (int i = 0; i < 5; i++)
      ring.push_back(Vec3f(1.2f * std::cos(i * 1.2566371f), 1.2f * std::sin(i * 1.2566371f), 0));
   ring.push_back(Vec3f(2.7f, 0, 0));
   ring.push_back(Vec3f(3.2f, 1.4f, 0.3f));

   std::vector<Vec3f> target = ring;
   turn(target, 0, 5, {6}, 1.7);
   target[2].z += 0.8f;

   build(sub, ring, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {0, 5}, {5, 6}});
   build(super, moved(target), {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {0, 5}, {5, 6}});

   EXPECT_TRUE(run(sub, super, identity(sub), 0.31f, 0.f));
   EXPECT_FALSE(run(sub, super, identity(sub), 0.29f, 0.f));
}

} // namespace
