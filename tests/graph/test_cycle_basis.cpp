/*
 * Checks the cycles that SimpleCycleBasis and CycleBasis find in small graphs. The first is bound
 * to a graph when constructed and needs create() before its cycles are read; the second takes the
 * graph in create(), so one object can serve several graphs in turn. Helpers copy the cycles into
 * plain vectors of edge indices, which the tests either compare exactly, order included, or judge
 * by properties: closed simple walks, independence and total length. Exact expectations name edges
 * by their position in the edge lists, so reordering a list invalidates the numbers expected for
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graph/cycle_basis.h"
#include "graph/graph.h"
#include "graph/simple_cycle_basis.h"
#include "graph/graph_builders.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::EdgeList;
using tavrel_test::build;
using tavrel_test::toVector;

namespace
{

// One inner vector per cycle, holding edge indices in walking order; comparing two of these is
// therefore sensitive to cycle order, starting edge and direction.
typedef std::vector<std::vector<int>> Cycles;

Cycles simpleBasis(const Graph &g)
{
   SimpleCycleBasis basis(g);
   basis.create();
   Cycles res;
   for (int i = 0; i < basis.cycleCount(); i++)
      res.push_back(toVector(basis.cycleEdges(i)));
   return res;
}

Cycles cycles(const CycleBasis &basis)
{
   Cycles res;
   for (int i = 0; i < basis.cycleCount(); i++)
      res.push_back(toVector(basis.cycleEdges(i)));
   return res;
}

// Each cycle must be a closed walk over distinct edges that visits every
// vertex at most once.
void expectSimpleClosedWalk(const Graph &g, const std::vector<int> &cycle)
{
   // The next lines read cycle[0] and cycle[1], so a shorter cycle has to stop here. A failed
   // ASSERT returns from this helper only; the calling test goes on with its next cycle.
   ASSERT_GE(cycle.size(), 3u);
   std::set<int> edges(cycle.begin(), cycle.end());
   EXPECT_EQ(cycle.size(), edges.size());

   const Edge &first = g.getEdge(cycle[0]);
   const Edge &second = g.getEdge(cycle[1]);
   // the start is the end of the first edge not shared with the second
   int start = (first.begin == second.begin || first.begin == second.end) ? first.end : first.begin;
   // In the cube's cycle {3, 2, 1, 0}, edge 3 (3-0) shares vertex 3 with edge 2 (2-3), so the walk
   // starts at 0 and runs 0, 3, 2, 1, 0.
   int cur = start;
   std::set<int> seen;
   for (int e : cycle)
   {
      const Edge &edge = g.getEdge(e);
      // Fatal, because the step below picks the other end of the edge only if cur is one of its
      // ends; after a break the position would mean nothing.
      ASSERT_TRUE(edge.begin == cur || edge.end == cur) << "edge " << e << " does not continue the walk";
      // The vertex is recorded before stepping on, so the start is inserted once at the beginning
      // and the final return to it is left to the check after the loop, not counted as a repeat.
      EXPECT_TRUE(seen.insert(cur).second);
      cur = edge.begin == cur ? edge.end : edge.begin;
   }
   EXPECT_EQ(start, cur);
}

// Rank over the two-element field of the cycles' edge sets.
int rankOverGF2(const Graph &g, const Cycles &cs)
{
   std::vector<std::vector<bool>> rows;
   for (const auto &c : cs)
   {
      // Columns are raw edge indices up to edgeEnd(), so a removed edge merely leaves a column of
      // zeros. Toggling makes an edge listed twice cancel out, as addition modulo 2 requires.
      std::vector<bool> row(g.edgeEnd(), false);
      for (int e : c)
         row[e] = !row[e];
      rows.push_back(row);
   }
   int rank = 0;
   // Gauss-Jordan elimination: rank is both the number of pivots found so far and the row where
   // the next pivot goes. A column with no set bit from that row down adds nothing to the rank.
   for (int col = 0; col < g.edgeEnd() && rank < (int)rows.size(); col++)
   {
      int pivot = -1;
      for (int r = rank; r < (int)rows.size(); r++)
         if (rows[r][col])
         {
            pivot = r;
            break;
         }
      if (pivot < 0)
         continue;
      std::swap(rows[rank], rows[pivot]);
      // The pivot row has been swapped into position rank, and adding it modulo 2 (the != below)
      // clears this column in the other rows, above as well as below.
      for (int r = 0; r < (int)rows.size(); r++)
         if (r != rank && rows[r][col])
            for (int k = 0; k < g.edgeEnd(); k++)
               rows[r][k] = rows[r][k] != rows[rank][k];
      rank++;
   }
   return rank;
}

int totalLength(const Cycles &cs)
{
   int n = 0;
   for (const auto &c : cs)
      n += (int)c.size();
   return n;
}

// Edges 0-3 form one face, 4-7 the opposite face, and 8-11 join vertex k to vertex k + 4.
const EdgeList kCube = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                        {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// All ten pairs of five vertices. The scrambled order matters, since the expected cycles refer to
// these positions.
const EdgeList kK5 = {{3, 0}, {3, 2}, {0, 2}, {1, 4}, {3, 4}, {2, 1}, {1, 0}, {3, 1}, {0, 4}, {2, 4}};

// Edge 4 (4-5) is shared by both rings, which is why its index turns up in both expected cycles.
const EdgeList kFused = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0},
                         {4, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 5}};

// Fused six-rings A-B-C and a five-ring D, atoms numbered ring by ring.
EdgeList steroidSkeleton()
{
   // Neighbouring rings share the edges 4-5, 8-9 and 12-13. With 20 edges on 17 vertices there are
   // 20 - 17 + 1 = 4 independent cycles.
   return {{0, 1},   {1, 2},   {2, 3},   {3, 4},   {4, 5},   {5, 0},   {4, 6},  {6, 7},
           {7, 8},   {8, 9},   {9, 5},   {8, 10},  {10, 11}, {11, 12}, {12, 13}, {13, 9},
           {12, 14}, {14, 15}, {15, 16}, {16, 13}};
}

} // namespace

TEST(SimpleCycleBasisTest, WorkedBases)
{
   struct Case
   {
      std::string name;
      int vertices;
      EdgeList edges;
      Cycles expected;
   };
   const std::vector<Case> cases = {
       {"triangle", 3, {{0, 1}, {1, 2}, {2, 0}}, {{2, 1, 0}}},
       {"square with diagonal", 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}}, {{4, 1, 0}, {4, 3, 2}}},
       {"fused six-rings", 10, kFused, {{5, 4, 3, 2, 1, 0}, {4, 10, 9, 8, 7, 6}}},
       // the greedy pass leaves one tree cycle; the search from vertex 1
       // replaces it by the face 0-1-5-4 before 2-3-7-6 is ever seen
       {"cube", 8, kCube, {{3, 2, 1, 0}, {7, 6, 5, 4}, {3, 11, 7, 8}, {1, 10, 5, 9}, {9, 4, 8, 0}}},
       // documented behaviour on this dense cage: the sixth cycle repeats
       // the triangle 0-3-4 of the fourth
       {"K5", 5, kK5, {{1, 2, 0}, {7, 4, 3}, {2, 6, 5}, {0, 4, 8}, {1, 4, 9}, {8, 4, 0}}},
       {"single ring", 5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}}, {{4, 3, 2, 1, 0}}},
   };

   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      Graph g;
      build(g, c.vertices, c.edges);
      EXPECT_EQ(c.expected, simpleBasis(g));
   }
}

TEST(SimpleCycleBasisTest, K5RepeatsARing)
{
   Graph g;
   build(g, 5, kK5);
   Cycles cs = simpleBasis(g);
   ASSERT_EQ(6u, cs.size());
   // Six cycles but rank 5: {0, 4, 8} and {8, 4, 0} are the same edge set, so their rows cancel.
   // Each one still has to be a proper closed walk.
   EXPECT_EQ(5, rankOverGF2(g, cs));
   for (const auto &c : cs)
      expectSimpleClosedWalk(g, c);
}

TEST(SimpleCycleBasisTest, KernelVectorBackSubstitution)
{
   // rows (1 1 0) and (0 1 1): u for row 2 is (1 1 1), orthogonal to both
   ObjArray<Array<bool>> a;
   const bool rows[3][3] = {{true, true, false}, {false, true, true}, {false, false, true}};
   for (const auto &r : rows)
   {
      Array<bool> &row = a.push();
      for (bool b : r)
         row.push(b);
   }
   Array<bool> u;
   u.clear_resize(3);
   // Working back from u[2] = 1, row 1 (0 1 1) forces u[1] = 1, and row 0 (1 1 0) then forces u[0]
   // = 1.
   SimpleCycleBasis::constructKernelVector(u, a, 2);
   EXPECT_TRUE(u[0] && u[1] && u[2]);

   // entries left of a row's diagonal are not read
   a[1][0] = true;
   SimpleCycleBasis::constructKernelVector(u, a, 2);
   EXPECT_TRUE(u[0] && u[1] && u[2]);

   // a smaller i clears the entries above it
   SimpleCycleBasis::constructKernelVector(u, a, 1);
   // Now u[1] = 1 is the starting entry and row 0 again gives u[0] = 1. Since u still held (1 1 1)
   // from the previous call, a false u[2] shows that the old value was overwritten.
   EXPECT_TRUE(u[0]);
   EXPECT_TRUE(u[1]);
   EXPECT_FALSE(u[2]);
}

TEST(SimpleCycleBasisTest, MoleculeLikeBasesAreMinimalAndIndependent)
{
   struct Case
   {
      std::string name;
      int vertices;
      EdgeList edges;
      int total_length;
   };

   // adamantane: bridgeheads 0, 2, 4, 6; methylenes 1, 3, 5, 7, 8, 9
   const EdgeList adamantane = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0},
                                {0, 7}, {7, 6}, {6, 8}, {8, 2}, {6, 9}, {9, 4}};
   // 3 x 4 grid of squares
   EdgeList grid;
   // Four rows of five vertices give 16 horizontal and 15 vertical edges, hence 31 - 20 + 1 = 12
   // cycles, one per square.
   for (int r = 0; r < 4; r++)
      for (int c = 0; c < 5; c++)
      {
         int v = r * 5 + c;
         if (c < 4)
            grid.push_back({v, v + 1});
         if (r < 3)
            grid.push_back({v, v + 5});
      }
   // hexagonal prism: two six-rings joined by six rungs
   EdgeList prism;
   // 18 edges on 12 vertices leave 7 independent cycles: the six side squares and just one
   // hexagon, because the other hexagon is the sum of those seven modulo 2.
   for (int i = 0; i < 6; i++)
   {
      prism.push_back({i, (i + 1) % 6});
      prism.push_back({6 + i, 6 + (i + 1) % 6});
      prism.push_back({i, 6 + i});
   }

   const std::vector<Case> cases = {
       {"cube", 8, kCube, 5 * 4},
       {"steroid", 17, steroidSkeleton(), 6 * 3 + 5},
       {"adamantane", 10, adamantane, 3 * 6},
       {"grid", 20, grid, 12 * 4},
       {"hexagonal prism", 12, prism, 6 * 4 + 6},
   };

   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      Graph g;
      build(g, c.vertices, c.edges);
      Cycles cs = simpleBasis(g);
      // This form of the count holds only for a connected graph, as each case here is; adamantane
      // gives 12 - 10 + 1 = 3, one fewer than its four six-rings.
      int expected_count = g.edgeCount() - g.vertexCount() + 1;
      EXPECT_EQ(expected_count, (int)cs.size());
      EXPECT_EQ(expected_count, rankOverGF2(g, cs));
      EXPECT_EQ(c.total_length, totalLength(cs));
      for (const auto &cycle : cs)
         expectSimpleClosedWalk(g, cycle);
   }
}

TEST(CycleBasisTest, NoCyclesInForests)
{
   Graph empty;
   CycleBasis basis;
   basis.create(empty);
   EXPECT_EQ(0, basis.cycleCount());

   Graph tree;
   build(tree, 5, {{0, 1}, {1, 2}, {1, 3}, {3, 4}});
   basis.create(tree);
   EXPECT_EQ(0, basis.cycleCount());
   for (int v = 0; v < 5; v++)
      EXPECT_FALSE(basis.containsVertex(v));
   // Indices outside the graph, negative or too large, are expected to answer false and not to
   // raise an error.
   EXPECT_FALSE(basis.containsVertex(-1));
   EXPECT_FALSE(basis.containsVertex(100));
}

TEST(CycleBasisTest, ComponentsInDecomposerOrder)
{
   struct Case
   {
      std::string name;
      int vertices;
      EdgeList edges;
      Cycles expected;
      std::vector<int> ring_vertices;
   };
   const std::vector<Case> cases = {
       {"triangle", 3, {{0, 1}, {1, 2}, {2, 0}}, {{2, 1, 0}}, {0, 1, 2}},
       {"triangle with pendant", 4, {{0, 1}, {1, 2}, {2, 0}, {2, 3}}, {{2, 1, 0}}, {0, 1, 2}},
       // the ring closed first by the block search comes first
       {"triangles joined by a bridge",
        6,
        {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {4, 5}, {5, 3}},
        {{6, 5, 4}, {2, 1, 0}},
        {0, 1, 2, 3, 4, 5}},
       {"spiro", 5, {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {4, 2}}, {{5, 4, 3}, {2, 1, 0}}, {0, 1, 2, 3, 4}},
       {"fused six-rings", 10, kFused, {{5, 4, 3, 2, 1, 0}, {4, 10, 9, 8, 7, 6}}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
       {"cube", 8, kCube, {{3, 2, 1, 0}, {7, 6, 5, 4}, {3, 11, 7, 8}, {1, 10, 5, 9}, {9, 4, 8, 0}}, {0, 1, 2, 3, 4, 5, 6, 7}},
       {"K5", 5, kK5, {{1, 2, 0}, {7, 4, 3}, {2, 6, 5}, {0, 4, 8}, {1, 4, 9}, {8, 4, 0}}, {0, 1, 2, 3, 4}},
   };

   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      Graph g;
      build(g, c.vertices, c.edges);
      CycleBasis basis;
      basis.create(g);
      EXPECT_EQ(c.expected, cycles(basis));
      std::vector<int> ring_vertices;
      // Vertices are gathered in the graph's own iteration order, so ring_vertices in the cases
      // must be listed that way. In the pendant case vertex 3 has an edge but lies on no cycle, so
      // it is absent.
      for (int v = g.vertexBegin(); v != g.vertexEnd(); v = g.vertexNext(v))
         if (basis.containsVertex(v))
            ring_vertices.push_back(v);
      EXPECT_EQ(c.ring_vertices, ring_vertices);
   }
}

TEST(CycleBasisTest, GraphIndicesAcrossHoles)
{
   // Triangle 1-2-3 (edges 1, 2, 3) and the bridge 4-5 (edge 4), with vertex
   // 0 and its edge 0 removed.
   Graph g;
   build(g, 6, {{0, 5}, {1, 2}, {2, 3}, {3, 1}, {4, 5}});
   g.removeVertex(0);

   CycleBasis basis;
   basis.create(g);
   // The cycle must carry the graph's own edge indices 3, 2, 1; numbering the surviving edges
   // afresh from 0 would give different values.
   EXPECT_EQ((Cycles{{3, 2, 1}}), cycles(basis));
   EXPECT_TRUE(basis.containsVertex(1));
   EXPECT_FALSE(basis.containsVertex(0));
   EXPECT_FALSE(basis.containsVertex(4));

}

TEST(CycleBasisTest, RecreateReplacesEverything)
{
   Graph fused;
   build(fused, 10, kFused);
   Graph triangle;
   build(triangle, 3, {{0, 1}, {1, 2}, {2, 0}});

   CycleBasis basis;
   basis.create(fused);
   ASSERT_EQ(2, basis.cycleCount());
   basis.create(triangle);
   EXPECT_EQ((Cycles{{2, 1, 0}}), cycles(basis));
   // Vertex 5 was on both rings of the first graph and does not exist in the second, so a mark
   // left from the earlier create() would show here.
   EXPECT_FALSE(basis.containsVertex(5));
}

TEST(CycleBasisTest, RingCountIsCyclomaticNumber)
{
   // steroid skeleton, a separate cube and an isolated vertex
   Graph g;
   build(g, 17, steroidSkeleton());
   // Read before the cube is added, so that cube vertex k becomes base + k; this relies on
   // addVertex() handing out consecutive indices from there.
   int base = g.vertexEnd();
   for (int i = 0; i < 8; i++)
      g.addVertex();
   for (const auto &e : kCube)
      g.addEdge(base + e.first, base + e.second);
   // An isolated vertex raises both n and c by one, so it must leave the number of cycles
   // unchanged.
   g.addVertex();

   CycleBasis basis;
   basis.create(g);
   // m - n + c = (20 + 12) - (17 + 8 + 1) + 3
   EXPECT_EQ(9, basis.cycleCount());
   Cycles cs = cycles(basis);
   // Rank equal to the cycle count means no cycle is a combination of others: 4 from the skeleton
   // and 5 from the cube, whose lengths add up to 23 + 20 = 43.
   EXPECT_EQ(9, rankOverGF2(g, cs));
   EXPECT_EQ(6 * 3 + 5 + 5 * 4, totalLength(cs));
}
