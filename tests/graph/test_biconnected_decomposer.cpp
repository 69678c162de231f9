#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "graph/biconnected_decomposer.h"
#include "graph/filter.h"
#include "graph/graph.h"
#include "graph/graph_builders.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::EdgeList;
using tavrel_test::build;
using tavrel_test::toVector;

namespace
{

std::vector<std::vector<int>> blocks(const Graph &g, const BiconnectedDecomposer &d)
{
   std::vector<std::vector<int>> res;
   Filter filter;
   Array<int> vertices;
   for (int i = 0; i < d.componentsCount(); i++)
   {
      d.getComponent(i, filter);
      filter.collectGraphVertices(g, vertices);
      res.push_back(toVector(vertices));
      // the block's own list, sorted, is the same set in the same order
      Array<int> listed;
      d.getComponentVertices(i, listed);
      EXPECT_EQ(res.back(), toVector(listed)) << "block " << i;
   }
   return res;
}

// Vertex -> blocks it heads, for every head.
std::map<int, std::vector<int>> heads(const Graph &g, const BiconnectedDecomposer &d)
{
   std::map<int, std::vector<int>> res;
   for (int v = g.vertexBegin(); v != g.vertexEnd(); v = g.vertexNext(v))
   {
      if (!d.isArticulationPoint(v))
      {
         EXPECT_EQ(0, d.getIncomingCount(v));
         continue;
      }
      res[v] = toVector(d.getIncomingComponents(v));
      EXPECT_EQ((int)res[v].size(), d.getIncomingCount(v));
   }
   return res;
}

struct BlockCase
{
   std::string name;
   int vertices;
   EdgeList edges;
   std::vector<std::vector<int>> blocks;
   std::map<int, std::vector<int>> heads;
};

} // namespace

TEST(BiconnectedDecomposerTest, BlocksAndHeadsInClosingOrder)
{
   const std::vector<BlockCase> cases = {
       {"empty", 0, {}, {}, {}},
       {"isolated vertex", 1, {}, {}, {}},
       {"single edge", 2, {{0, 1}}, {{0, 1}}, {{0, {0}}}},
       {"triangle", 3, {{0, 1}, {1, 2}, {2, 0}}, {{0, 1, 2}}, {{0, {0}}}},
       {"two triangles sharing vertex 2",
        5,
        {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {4, 2}},
        {{2, 3, 4}, {0, 1, 2}},
        {{2, {0}}, {0, {1}}}},
       {"path", 3, {{0, 1}, {1, 2}}, {{1, 2}, {0, 1}}, {{1, {0}}, {0, {1}}}},
       // the bridge is a block of its own, closed between the two rings
       {"triangles joined by a bridge",
        6,
        {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {4, 5}, {5, 3}},
        {{3, 4, 5}, {2, 3}, {0, 1, 2}},
        {{3, {0}}, {2, {1}}, {0, {2}}}},
       // the second search starts at the lowest vertex of the second part
       {"two components",
        6,
        {{3, 4}, {0, 1}, {1, 2}, {2, 0}, {4, 5}},
        {{0, 1, 2}, {4, 5}, {3, 4}},
        {{0, {0}}, {4, {1}}, {3, {2}}}},
       // a star: the centre (root) heads all three bridges
       {"star", 4, {{0, 1}, {0, 2}, {0, 3}}, {{0, 1}, {0, 2}, {0, 3}}, {{0, {0, 1, 2}}}},
   };

   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      Graph g;
      build(g, c.vertices, c.edges);
      BiconnectedDecomposer d(g);
      EXPECT_EQ((int)c.blocks.size(), d.decompose());
      EXPECT_EQ((int)c.blocks.size(), d.componentsCount());
      EXPECT_EQ(c.blocks, blocks(g, d));
      EXPECT_EQ(c.heads, heads(g, d));
      // a second run changes nothing
      EXPECT_EQ((int)c.blocks.size(), d.decompose());
      EXPECT_EQ(c.blocks, blocks(g, d));
   }
}

TEST(BiconnectedDecomposerTest, VertexComponents)
{
   Graph g;
   build(g, 6, {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {4, 2}});
   BiconnectedDecomposer d(g);
   d.decompose();

   Array<int> comps;
   comps.push(77);

   // a head lists only the blocks it heads, not the block above it
   d.getVertexComponents(2, comps);
   EXPECT_EQ(std::vector<int>({0}), toVector(comps));
   d.getVertexComponents(0, comps);
   EXPECT_EQ(std::vector<int>({1}), toVector(comps));
   d.getVertexComponents(1, comps);
   EXPECT_EQ(std::vector<int>({1}), toVector(comps));
   d.getVertexComponents(4, comps);
   EXPECT_EQ(std::vector<int>({0}), toVector(comps));
   // vertex 5 is isolated
   d.getVertexComponents(5, comps);
   EXPECT_TRUE(toVector(comps).empty());
   EXPECT_FALSE(d.isArticulationPoint(5));
}

TEST(BiconnectedDecomposerTest, NonHeadRaisesNamingTheVertex)
{
   Graph g;
   build(g, 3, {{0, 1}, {1, 2}, {2, 0}});
   BiconnectedDecomposer d(g);
   d.decompose();

   try
   {
      d.getIncomingComponents(2);
      FAIL() << "no error";
   }
   catch (const BiconnectedDecomposer::Error &e)
   {
      EXPECT_STREQ("biconnected_decomposer: vertex 2 is not articulation point", e.message());
   }

   Filter filter;
   EXPECT_THROW(d.getComponent(1, filter), ArrayError);
}

TEST(BiconnectedDecomposerTest, HolesKeepGraphIndices)
{
   // Square 1-3-5-7 with a tail 7-8, built around removed vertices.
   Graph g;
   build(g, 9, {{1, 3}, {3, 5}, {5, 7}, {7, 1}, {7, 8}});
   g.removeVertex(0);
   g.removeVertex(4);
   g.removeVertex(6);

   BiconnectedDecomposer d(g);
   EXPECT_EQ(2, d.decompose());
   // the tail block closes first (search 1, 3, 5, 7, 8), at vertex 7
   EXPECT_EQ((std::vector<std::vector<int>>{{7, 8}, {1, 3, 5, 7}}), blocks(g, d));
   EXPECT_EQ((std::map<int, std::vector<int>>{{7, {0}}, {1, {1}}}), heads(g, d));
}

TEST(BiconnectedDecomposerTest, DeepRingNeedsNoRecursion)
{
   const int n = 200000;
   Graph g;
   for (int i = 0; i < n; i++)
      g.addVertex();
   for (int i = 0; i < n; i++)
      g.addEdge(i, (i + 1) % n);

   BiconnectedDecomposer d(g);
   EXPECT_EQ(1, d.decompose());
   Filter filter;
   d.getComponent(0, filter);
   EXPECT_EQ(n, filter.count(g));
}

TEST(BiconnectedDecomposerTest, PooledListsStartEmpty)
{
   // A decomposer taking the pooled members of an earlier one sees none of
   // its blocks.
   {
      Graph g;
      build(g, 4, {{0, 1}, {1, 2}, {2, 3}});
      BiconnectedDecomposer d(g);
      EXPECT_EQ(3, d.decompose());
   }
   Graph g;
   build(g, 2, {});
   BiconnectedDecomposer d(g);
   EXPECT_EQ(0, d.componentsCount());
   EXPECT_EQ(0, d.decompose());
   EXPECT_FALSE(d.isArticulationPoint(0));
   EXPECT_FALSE(d.isArticulationPoint(1));
}
