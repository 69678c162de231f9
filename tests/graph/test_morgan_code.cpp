/*
 * Checks Morgan codes against hand-computed values. A code starts as the vertex degree, and one
 * iteration replaces it with coeff times the old code plus the old codes of the neighbours. The
 * tests read results through a helper that skips unused vertex slots, or index the raw array when
 * the slots themselves matter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "graph/morgan_code.h"
#include "graph/graph_builders.h"

using namespace tavrel;
using tavrel_test::build;

namespace
{

std::vector<int> codesOf(const Graph &g, int coeff, int iterations)
{
   Array<int> codes;
   MorganCode(g).calculate(codes, coeff, iterations);
   std::vector<int> res;
   for (int i = g.vertexBegin(); i != g.vertexEnd(); i = g.vertexNext(i))
      res.push_back(codes[i]);
   return res;
}

} // namespace

TEST(MorganCodeTest, SmallGraphs)
{
   Graph path;
   build(path, 3, {{0, 1}, {1, 2}});
   EXPECT_EQ((std::vector<int>{1, 2, 1}), codesOf(path, 3, 0));
   // A negative iteration count acts like zero and leaves the plain degrees.
   EXPECT_EQ((std::vector<int>{1, 2, 1}), codesOf(path, 3, -2));
   EXPECT_EQ((std::vector<int>{5, 8, 5}), codesOf(path, 3, 1));
   // Second iteration uses the first one's codes only: 3*5+8, 3*8+5+5.
   EXPECT_EQ((std::vector<int>{23, 34, 23}), codesOf(path, 3, 2));

   Graph tri;
   build(tri, 3, {{0, 1}, {1, 2}, {2, 0}});
   // In a triangle each iteration multiplies the code by 3 + 2: 2 * 5^7 = 156250.
   EXPECT_EQ((std::vector<int>{156250, 156250, 156250}), codesOf(tri, 3, 7));

   Graph lone;
   build(lone, 1, {});
   EXPECT_EQ((std::vector<int>{0}), codesOf(lone, 3, 0));
   EXPECT_EQ((std::vector<int>{0}), codesOf(lone, 11, 5));
}

TEST(MorganCodeTest, HolesDoNotDisturbUsedVertices)
{
   Graph g;
   build(g, 5, {{0, 2}, {2, 4}});
   g.removeVertex(1);
   g.removeVertex(3);

   Array<int> codes;
   MorganCode(g).calculate(codes, 3, 1);
   // The array has a slot per vertex index, holes included, so a code is found under its vertex's
   // own index.
   ASSERT_EQ(5, codes.size());
   EXPECT_EQ(5, codes[0]);
   EXPECT_EQ(8, codes[2]);
   EXPECT_EQ(5, codes[4]);
}

TEST(MorganCodeTest, WrapsModulo32Bits)
{
   // In K4 every code becomes 6 times the previous one: 3 * 6^k mod 2^32.
   Graph k4;
   build(k4, 4, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}});

   for (int k : {12, 13, 20, 31})
   {
      // Reduced after each step, so 64 bits suffice. For k = 12 it ends at 2235379712, which the
      // cast to int32_t turns into -2059587584.
      uint64_t expected = 3;
      for (int i = 0; i < k; i++)
         expected = (expected * 6) % 4294967296ULL;

      std::vector<int> codes = codesOf(k4, 3, k);
      for (int c : codes)
         EXPECT_EQ((int32_t)(uint32_t)expected, c) << "iterations " << k;
   }
}
