/*
 * Checks the state a layout refinement works on: positions copied from a graph, the energy, height
 * and squared distance computed from them, and the moves that derive one state from another. A
 * state is filled from the graph or from another state before anything is measured, and its
 * positions reach the graph only through applyToGraph. Moves read a source state and write their
 * result into the state they are called on, so one source can serve many trials. The last test
 * runs such a trial loop and counts its allocations.
 */
#include <gtest/gtest.h>

#include <vector>

#include "alloc_counter.h"
#include "graph/filter.h"
#include "layout/layout_test_graph.h"
#include "layout/molecule_layout_graph.h"
#include "layout/refinement_state.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::drawGraph;
using tavrel_test::errorOf;
using tavrel_test::Points;
using tavrel_test::TestLayoutGraph;

namespace
{

void expectAt(const RefinementState &s, int v, float x, float y)
{
   EXPECT_NEAR(x, s.layout[v].x, 1e-5) << "vertex " << v;
   EXPECT_NEAR(y, s.layout[v].y, 1e-5) << "vertex " << v;
}

} // namespace

// Energy adds the inverse squared distance of each pair of vertices, and height is the y extent.
// Pairs that nearly coincide take a fixed 5e6 instead: at 0.005 apart the plain formula would give
// only 1 / 0.000025 = 40000.
TEST(RefinementStateTest, EnergyAndHeight)
{
   struct Case
   {
      const char *name;
      Points points;
      double energy;
      float height;
   };
   // For the three vertices the squared distances are 4, 1 and 5, hence 0.25 + 1 + 0.2. The last
   // two cases lie far from y = 0, so a height measured from the origin instead of between the
   // extremes would fail.
   const std::vector<Case> cases = {
       {"one vertex", {{3, 4}}, 0, 0},
       {"coincident pair", {{1, 1}, {1, 1}}, 5e6, 0},
       {"nearly coincident pair", {{1, 1}, {1.005f, 1}}, 5e6, 0},
       {"unit distance", {{0, 0}, {0, 1}}, 1, 1},
       {"three vertices", {{0, 0}, {2, 0}, {0, 1}}, 0.25 + 1 + 0.2, 1},
       {"drawn high above", {{0, 2000}, {1, 2005}, {2, 2003}}, 1 / 26.0 + 1 / 13.0 + 1 / 5.0, 5},
       {"drawn far below", {{0, -3000}, {5, -2990}}, 1 / 125.0, 10},
   };

   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      TestLayoutGraph g;
      drawGraph(g, c.points, {});
      RefinementState s(g);
      s.copyFromGraph();
      s.calcEnergy();
      s.calcHeight();
      // The tolerance is relative, 50 for an energy of 5e6, with a small absolute part for the
      // case whose energy is zero.
      EXPECT_NEAR(c.energy, s.energy, 1e-5 * c.energy + 1e-9);
      EXPECT_FLOAT_EQ(c.height, s.height);
   }

   // A graph without vertices must give plain zeros, with no leftover start value of a minimum or
   // maximum search.
   TestLayoutGraph empty;
   RefinementState s(empty);
   s.copyFromGraph();
   s.calcEnergy();
   s.calcHeight();
   EXPECT_EQ(0, s.energy);
   EXPECT_EQ(0, s.height);
}

TEST(RefinementStateTest, FillApplyAndCopyOverHoles)
{
   TestLayoutGraph g;
   drawGraph(g, {{0, 0}, {5, 5}, {1, 0}, {1, 2}}, {});
   // Removing vertex 1 leaves a gap in the numbering. The layout is indexed by vertex number, so
   // it still needs 4 entries for 3 vertices.
   g.removeVertex(1);

   RefinementState s(g);
   s.copyFromGraph();
   ASSERT_EQ(4, s.layout.size());
   s.calcDistance(0, 3);
   EXPECT_FLOAT_EQ(5, s.dist_sq);
   s.calcEnergy();
   s.calcHeight();

   RefinementState t(g);
   t.copy(s);
   EXPECT_EQ(s.dist_sq, t.dist_sq);
   EXPECT_EQ(s.energy, t.energy);
   EXPECT_EQ(s.height, t.height);

   t.layout[2].set(7, 8);
   t.applyToGraph();
   EXPECT_EQ(7.f, g.getPos(2).x);
   EXPECT_EQ(8.f, g.getPos(2).y);
   EXPECT_EQ(1.f, g.getPos(3).x);

   // One past the last entry must raise the array's own error.
   EXPECT_EQ("array: invalid index 4 (size=4)", errorOf([&] { s.calcDistance(0, 4); }));
}

TEST(RefinementStateTest, Moves)
{
   // 0 - 1 is the bond the branch moves hinge on; 2 and 3 hang on 1
   TestLayoutGraph g;
   drawGraph(g, {{1, 1}, {2, 1}, {3, 1}, {2, 2}}, {{0, 1}, {1, 2}, {1, 3}});
   std::vector<int> side = {1, 0, 0, 0}; // vertex 0 passes the filter and stays
   Filter fixed0(side.data(), Filter::EQUAL, 1);
   std::vector<int> all = {1, 1, 1, 1};
   Filter everyone(all.data(), Filter::EQUAL, 1);

   RefinementState src(g), res(g);
   src.copyFromGraph();

   res.rotateLayout(src, 0, 0);
   for (int v = 0; v < 4; v++)
      expectAt(res, v, src.layout[v].x, src.layout[v].y);

   // Positive angles turn counterclockwise, in degrees: vertex 3 lies (1, 1) from the pivot, which
   // becomes (-1, 1), so it lands on (0, 2).
   res.rotateLayout(src, 0, 90);
   expectAt(res, 0, 1, 1);
   expectAt(res, 1, 1, 2);
   expectAt(res, 2, 1, 3);
   expectAt(res, 3, 0, 2);

   // The result starts again from src, not from the rotation above. Vertex 2 lies (1, 0) from the
   // pivot at (2, 1) and turns clockwise to (0, -1), giving (2, 0).
   res.rotateBranch(fixed0, src, 1, -90);
   expectAt(res, 0, 1, 1);
   expectAt(res, 1, 2, 1);
   expectAt(res, 2, 2, 0);
   expectAt(res, 3, 3, 1);

   // mirror across the line through 0 and 1 (y = 1), and across a slanted one
   res.flipBranch(fixed0, src, 0, 1);
   expectAt(res, 3, 2, 0);
   expectAt(res, 2, 3, 1);
   res.flipBranch(fixed0, src, 0, 3); // the line y = x
   expectAt(res, 2, 1, 3);
   expectAt(res, 1, 1, 2);
   // With every vertex held by the filter, the flip must reproduce the source.
   res.flipBranch(everyone, src, 0, 1);
   for (int v = 0; v < 4; v++)
      expectAt(res, v, src.layout[v].x, src.layout[v].y);

   // the bond 0-1 of length 1 becomes 0.4 long, whichever end stays
   std::vector<int> keep1 = {0, 1, 1, 1};
   // This filter holds all but vertex 0, so now the other end of the bond moves.
   Filter fixed1(keep1.data(), Filter::EQUAL, 1);
   for (Filter *f : {&fixed0, &fixed1})
   {
      // Each unit shortens this bond by a tenth: 1 - 6 * 0.1 = 0.4, and -5 below gives 1 + 0.5 =
      // 1.5.
      res.stretchBranch(*f, src, 0, 1, 6);
      EXPECT_NEAR(0.4f, Vec2f::dist(res.layout[0], res.layout[1]), 1e-6);
      // the moved side keeps its shape
      EXPECT_NEAR(1.f, Vec2f::dist(res.layout[1], res.layout[2]), 1e-6);
      EXPECT_NEAR(1.f, Vec2f::dist(res.layout[1], res.layout[3]), 1e-6);
   }
   res.stretchBranch(fixed0, src, 0, 1, -5); // negative: longer
   EXPECT_NEAR(1.5f, Vec2f::dist(res.layout[0], res.layout[1]), 1e-6);

   // the moves read their source only
   expectAt(src, 2, 3, 1);
}

TEST(RefinementStateTest, TooSmallEdgeLeavesTheStateAsItWas)
{
   TestLayoutGraph g;
   drawGraph(g, {{1, 1}, {1, 1.0000002f}, {3, 1}}, {});
   std::vector<int> all = {1, 1, 1};
   Filter everyone(all.data(), Filter::EQUAL, 1);

   RefinementState src(g), res(g);
   src.copyFromGraph();
   // Five entries for a graph of three vertices: a move that resized or wrote its result before
   // checking the edge would show.
   res.layout.clear_resize(5);
   for (int i = 0; i < 5; i++)
      res.layout[i].set((float)i, (float)-i);

   EXPECT_EQ("refinement: too small edge", errorOf([&] { res.flipBranch(everyone, src, 0, 1); }));
   EXPECT_EQ("refinement: too small edge", errorOf([&] { res.stretchBranch(everyone, src, 1, 0, 3); }));
   ASSERT_EQ(5, res.layout.size());
   for (int i = 0; i < 5; i++)
      expectAt(res, i, (float)i, (float)-i);

   // just long enough for a flip
   g.getPos(1).set(1, 1.0001f);
   // The source holds its own positions, so the changed graph must be copied again before the flip
   // sees the longer edge.
   src.copyFromGraph();
   EXPECT_EQ("<no exception>", errorOf([&] { res.flipBranch(everyone, src, 0, 1); }));
   EXPECT_EQ(3, res.layout.size());
}

TEST(RefinementStateTest, TrialMovesAllocateNothingAfterWarmUp)
{
   TestLayoutGraph g;
   drawGraph(g, tavrel_test::regularPolygon(12), tavrel_test::ringEdges(12));
   std::vector<int> side(12, 0);
   for (int i = 0; i < 6; i++)
      side[i] = 1;
   // Vertices 0 to 5 stay and 6 to 11 move, which makes 5-6 the hinge of the branch moves below.
   Filter branch(side.data(), Filter::EQUAL, 1);

   auto trials = [&] {
      // The states are built inside the lambda, so their construction is part of what the second
      // run counts.
      RefinementState best(g), cur(g), trial(g);
      best.copyFromGraph();
      best.calcEnergy();
      for (int k = 0; k < 8; k++)
      {
         // Each move overwrites trial from best, so the energy below is that of the stretch alone.
         trial.rotateLayout(best, 0, 90);
         trial.rotateBranch(branch, best, 5, -30);
         trial.flipBranch(branch, best, 5, 6);
         trial.stretchBranch(branch, best, 5, 6, 1);
         trial.calcEnergy();
         trial.calcHeight();
         trial.calcDistance(0, 11);
         cur.copy(trial);
         if (cur.energy < best.energy)
            best.copy(cur);
      }
      best.applyToGraph();
   };

   trials(); // warm-up fills the scratch pools
   g_allocs = 0;
   g_count_allocs = true;
   trials();
   // Counting stops before the assertion, so that only the trial run is measured.
   g_count_allocs = false;
   EXPECT_EQ(0, g_allocs.load());
}
