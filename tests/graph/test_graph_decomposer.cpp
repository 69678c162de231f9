/*
 * Checks the splitting of a graph into connected components, with and without vertex and edge
 * filters. After decompose, the vertex-to-component table and the per-component counts describe
 * the latest run, so tests read them after each call and reuse one decomposer to show that old
 * results vanish. Components are numbered from 0 in order of their lowest vertex, and vertices
 * left out get -1.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "graph/filter.h"
#include "graph/graph.h"
#include "graph/graph_decomposer.h"
#include "graph/graph_builders.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::build;
using tavrel_test::toVector;

namespace
{

// Asks for edge or vertex counts of the last run, indexed by component number.
std::vector<int> counts(const GraphDecomposer &d, bool edges)
{
   std::vector<int> res;
   for (int c = 0; c < d.getComponentsCount(); c++)
      res.push_back(edges ? d.getComponentEdgesCount(c) : d.getComponentVerticesCount(c));
   return res;
}

} // namespace

TEST(GraphDecomposerTest, EmptyGraph)
{
   Graph g;
   GraphDecomposer d(g);
   EXPECT_EQ(0, d.decompose(0, 0));
   EXPECT_EQ(0, d.getComponentsCount());
   EXPECT_THROW(d.getComponentVerticesCount(0), ArrayError);
}

TEST(GraphDecomposerTest, NumberedByLowestVertex)
{
   // The same components whatever order the edges come in.
   for (int order = 0; order < 2; order++)
   {
      Graph g;
      if (order == 0)
         build(g, 6, {{0, 3}, {3, 5}, {1, 4}});
      else
         build(g, 6, {{4, 1}, {5, 3}, {3, 0}});

      GraphDecomposer d(g);
      EXPECT_EQ(3, d.decompose(0, 0));
      // Vertices 0, 3 and 5 form component 0, vertices 1 and 4 component 1, and the isolated
      // vertex 2 gets its own component with no edges.
      EXPECT_EQ((std::vector<int>{0, 1, 2, 0, 1, 0}), toVector(d.getDecomposition()));
      EXPECT_EQ((std::vector<int>{3, 2, 1}), counts(d, false));
      EXPECT_EQ((std::vector<int>{2, 1, 0}), counts(d, true));
      EXPECT_EQ(1, d.getComponent(4));
      EXPECT_THROW(d.getComponent(6), ArrayError);
      EXPECT_THROW(d.getComponentEdgesCount(3), ArrayError);
   }
}

TEST(GraphDecomposerTest, RingCountsEveryEdgeOnce)
{
   Graph g;
   build(g, 6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}});
   g.addVertex();
   g.addEdge(6, 2);
   g.addEdge(6, 4);

   GraphDecomposer d(g);
   EXPECT_EQ(1, d.decompose(0, 0));
   EXPECT_EQ(7, d.getComponentVerticesCount(0));
   // Six ring edges and two from vertex 6 make 8. Counting from both ends would give 16.
   EXPECT_EQ(8, d.getComponentEdgesCount(0));
}

TEST(GraphDecomposerTest, FiltersAndRepeatedRuns)
{
   Graph g;
   build(g, 6, {{0, 3}, {3, 5}, {1, 4}});
   GraphDecomposer d(g);

   Filter vf;
   vf.initAll(6);
   // Hiding vertex 3 also disables its edges to 0 and 5, so both become single components and only
   // edge 1-4 is still counted.
   vf.hide(3);
   EXPECT_EQ(4, d.decompose(&vf, 0));
   EXPECT_EQ((std::vector<int>{0, 1, 2, -1, 1, 3}), toVector(d.getDecomposition()));
   EXPECT_EQ((std::vector<int>{1, 2, 1, 1}), counts(d, false));
   EXPECT_EQ((std::vector<int>{0, 1, 0, 0}), counts(d, true));

   Filter ef;
   // This filter is sized by the 3 edges, not by vertices. With every edge hidden, each vertex
   // stands alone.
   ef.initNone(3);
   EXPECT_EQ(6, d.decompose(0, &ef));
   EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), toVector(d.getDecomposition()));
   EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0}), counts(d, true));

   // Back to no filter: nothing of the earlier runs remains.
   EXPECT_EQ(3, d.decompose(0, 0));
   EXPECT_EQ((std::vector<int>{3, 2, 1}), counts(d, false));
   EXPECT_EQ((std::vector<int>{2, 1, 0}), counts(d, true));
}

TEST(GraphDecomposerTest, HolesAreNeverSeeds)
{
   Graph g;
   build(g, 7, {{1, 2}, {4, 5}, {5, 6}});
   g.removeVertex(0);
   g.removeVertex(3);

   GraphDecomposer d(g);
   EXPECT_EQ(2, d.decompose(0, 0));
   // Removed slots keep their place in the table as -1 and do not use up a component number.
   EXPECT_EQ((std::vector<int>{-1, 0, 0, -1, 1, 1, 1}), toVector(d.getDecomposition()));
   EXPECT_EQ((std::vector<int>{2, 3}), counts(d, false));

   // All vertices gone: no components and no stale numbers.
   for (int v : {1, 2, 4, 5, 6})
      g.removeVertex(v);
   EXPECT_EQ(0, d.decompose(0, 0));
   EXPECT_EQ((std::vector<int>{-1, -1, -1, -1, -1, -1, -1}), toVector(d.getDecomposition()));
}
