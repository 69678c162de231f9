// The blocks of a graph by their edges: which edges go together, that every
// edge is in one block, the order of a walk that stops.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "graph/edge_blocks.h"
#include "graph/graph.h"
#include "graph_builders.h"

using namespace tavrel;
using tavrel_test::addVertices;

namespace
{
   struct Blocks
   {
      std::vector<std::vector<int>> found;
      int stop_after = -1;

      static bool take(const int *edges, int count, void *context)
      {
         Blocks &self = *static_cast<Blocks *>(context);
         std::vector<int> block(edges, edges + count);
         std::sort(block.begin(), block.end());
         self.found.push_back(block);
         return (int)self.found.size() != self.stop_after;
      }
   };

   std::vector<std::vector<int>> sorted(std::vector<std::vector<int>> blocks)
   {
      std::sort(blocks.begin(), blocks.end());
      return blocks;
   }
} // namespace

TEST(EdgeBlocks, RingsJoinedAtAnAtomOrAlongABondOrByABridge)
{
   // a bow tie (two triangles at vertex 2), a bridge from 4 to 5, a square
   // 5-6-7-8 with the diagonal 5-7, a lone vertex 9 and a removed vertex 10
   Graph g;
   addVertices(g, 11);
   const int pairs[][2] = {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {4, 2}, {4, 5},
                           {5, 6}, {6, 7}, {7, 8}, {8, 5}, {5, 7}, {10, 0}};
   for (const auto &p : pairs)
      g.addEdge(p[0], p[1]);
   g.removeVertex(10);

   Blocks b;
   EXPECT_TRUE(forEachEdgeBlock(g, Blocks::take, &b));
   const std::vector<std::vector<int>> expected = {{0, 1, 2}, {3, 4, 5}, {6}, {7, 8, 9, 10, 11}};
   EXPECT_EQ(expected, sorted(b.found));

   // the callback's false ends the walk
   Blocks first;
   first.stop_after = 1;
   EXPECT_FALSE(forEachEdgeBlock(g, Blocks::take, &first));
   EXPECT_EQ(1u, first.found.size());

   Graph empty;
   Blocks none;
   EXPECT_TRUE(forEachEdgeBlock(empty, Blocks::take, &none));
   EXPECT_TRUE(none.found.empty());
}

TEST(EdgeBlocks, AChainOfRingsFarDeeperThanTheStack)
{
   // 50,000 squares in a row, each joined to the next by a bridge
   const int squares = 50000;
   Graph g;
   addVertices(g, 4 * squares);
   for (int s = 0; s < squares; s++)
   {
      const int a = 4 * s;
      g.addEdge(a, a + 1);
      g.addEdge(a + 1, a + 2);
      g.addEdge(a + 2, a + 3);
      g.addEdge(a + 3, a);
      if (s + 1 < squares)
         g.addEdge(a + 2, a + 4);
   }
   Blocks b;
   EXPECT_TRUE(forEachEdgeBlock(g, Blocks::take, &b));
   int rings = 0, bridges = 0;
   for (const auto &block : b.found)
   {
      rings += block.size() == 4;
      bridges += block.size() == 1;
   }
   EXPECT_EQ(squares, rings);
   EXPECT_EQ(squares - 1, bridges);
   EXPECT_EQ(2 * squares - 1, (int)b.found.size());
}
