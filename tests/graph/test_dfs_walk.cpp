/*
 * Checks the exact step sequence DfsWalk produces and the queries built on it, on graphs small
 * enough to trace by hand. The options (ranks, classes, ignored vertices, forced roots) are set
 * first, then walk() fills the sequence, and only then do calcMapping, isClosure, numBranches and
 * numOpenings have something to describe. A step either visits a vertex or closes a ring by naming
 * a vertex already visited. Waiting vertices are taken from the end, so without options the later
 * neighbour goes first. sequence() and visitOrder() turn the results into vectors for comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "graph/dfs_walk.h"
#include "graph/graph.h"
#include "graph/graph_builders.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::build;
using tavrel_test::toVector;

namespace
{

// Vertex, the vertex it was reached from, and the edge used; a root has -1 for the last two.
typedef std::vector<std::tuple<int, int, int>> Seq;

Seq sequence(const DfsWalk &walk)
{
   Seq res;
   const Array<DfsWalk::SeqElem> &seq = walk.getSequence();
   for (int i = 0; i < seq.size(); i++)
      res.push_back(std::make_tuple(seq[i].vertex, seq[i].from_vertex, seq[i].from_edge));
   return res;
}

// Vertices in the order of their visit steps (closure steps skipped).
std::vector<int> visitOrder(const DfsWalk &walk)
{
   Array<int> mapping;
   walk.calcMapping(mapping);
   // Sized for the case that every index was visited. Removed and ignored vertices map to -1 and
   // get no place, so the tail is cut off at n below.
   std::vector<int> order(mapping.size(), -1);
   int n = 0;
   for (int v = 0; v < mapping.size(); v++)
      if (mapping[v] >= 0)
      {
         // Inverts the mapping: vertex v with number k goes to place k. The numbers run from 0
         // without gaps, which the final resize relies on.
         order[mapping[v]] = v;
         n++;
      }
   order.resize(n);
   return order;
}

} // namespace

TEST(DfsWalkTest, Triangle)
{
   Graph g;
   build(g, 3, {{0, 1}, {1, 2}, {2, 0}});

   DfsWalk walk(g);
   walk.walk();

   // From 0 both 1 and 2 wait, and 2 is taken first. Vertex 1 then hangs on 2 instead of 0, and
   // the last step returns to 0 over edge 0 as a closure.
   EXPECT_EQ((Seq{{0, -1, -1}, {2, 0, 2}, {1, 2, 1}, {0, 1, 0}}), sequence(walk));

   Array<int> mapping;
   walk.calcMapping(mapping);
   // Closure steps get no number: 0, 2, 1 are visited as 0, 1, 2, so vertex 1 maps to 2.
   EXPECT_EQ((std::vector<int>{0, 2, 1}), toVector(mapping));

   EXPECT_TRUE(walk.isClosure(0));
   EXPECT_FALSE(walk.isClosure(1));
   EXPECT_FALSE(walk.isClosure(2));
   // An opening is counted at the vertex a closure comes back to, here 0; the closure also counts
   // as a branch of vertex 1, where it starts.
   EXPECT_EQ(1, walk.numOpenings(0));
   EXPECT_EQ(0, walk.numOpenings(1));
   for (int v = 0; v < 3; v++)
      EXPECT_EQ(1, walk.numBranches(v)) << v;

   Array<int> closing;
   walk.getNeighborsClosing(0, closing);
   EXPECT_EQ((std::vector<int>{1}), toVector(closing));
   walk.getNeighborsClosing(1, closing);
   EXPECT_EQ(0, closing.size());

   // Valid indices are 0 to 2 for edges and vertices alike, so 3 is the first one out of range.
   EXPECT_THROW(walk.isClosure(3), ArrayError);
   EXPECT_THROW(walk.numBranches(3), ArrayError);
}

// Two rings sharing vertex 2: a waiting vertex is re-parented twice, each
// time taking a branch from its old parent.
TEST(DfsWalkTest, ReparentingAndTwoClosures)
{
   Graph g;
   build(g, 5, {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {4, 2}});

   DfsWalk walk(g);
   walk.walk();

   // Vertex 1 first waits under 0 and moves to 2; vertex 3 first waits under 2 and moves to 4.
   // Edges 0 and 3, their first links, become the closures back to 0 and 2.
   EXPECT_EQ((Seq{{0, -1, -1}, {2, 0, 2}, {4, 2, 5}, {3, 4, 4}, {2, 3, 3}, {1, 2, 1}, {0, 1, 0}}),
             sequence(walk));

   std::vector<int> branches, openings;
   for (int v = 0; v < 5; v++)
   {
      branches.push_back(walk.numBranches(v));
      openings.push_back(walk.numOpenings(v));
   }
   // Vertex 2 keeps two branches, to 4 and to 1, after losing the one to 3. For vertices 1 and 3
   // the single branch is the closure.
   EXPECT_EQ((std::vector<int>{1, 1, 2, 1, 1}), branches);
   EXPECT_EQ((std::vector<int>{1, 0, 1, 0, 0}), openings);

   for (int e = 0; e < 6; e++)
      EXPECT_EQ(e == 0 || e == 3, walk.isClosure(e)) << e;

   Array<int> closing;
   walk.getNeighborsClosing(2, closing);
   EXPECT_EQ((std::vector<int>{3}), toVector(closing));

   Array<int> mapping;
   walk.calcMapping(mapping);
   EXPECT_EQ((std::vector<int>{0, 4, 1, 3, 2}), toVector(mapping));
}

TEST(DfsWalkTest, PathAndStar)
{
   Graph path;
   build(path, 3, {{0, 1}, {1, 2}});
   DfsWalk pw(path);
   pw.walk();
   EXPECT_EQ((Seq{{0, -1, -1}, {1, 0, 0}, {2, 1, 1}}), sequence(pw));
   EXPECT_FALSE(pw.isClosure(0));
   EXPECT_FALSE(pw.isClosure(1));

   Graph star;
   build(star, 4, {{0, 1}, {0, 2}, {0, 3}});
   DfsWalk sw(star);
   sw.walk();
   EXPECT_EQ((std::vector<int>{0, 3, 2, 1}), visitOrder(sw));
   EXPECT_EQ(3, sw.numBranches(0));
}

TEST(DfsWalkTest, Ranks)
{
   Graph star;
   build(star, 4, {{0, 1}, {0, 2}, {0, 3}});

   const int ranks[] = {0, 5, 3, 4};
   DfsWalk walk(star);
   walk.vertex_ranks = ranks;
   walk.walk();
   // Lower ranks go first: vertices 2, 3, 1 have ranks 3, 4, 5.
   EXPECT_EQ((std::vector<int>{0, 2, 3, 1}), visitOrder(walk));

   // The lowest rank is the first root; among equal ranks the lower index.
   const int ranks2[] = {4, 3, 1, 1};
   DfsWalk walk2(star);
   walk2.vertex_ranks = ranks2;
   walk2.walk();
   // Vertices 2 and 3 share rank 1, so 2 is the root. Vertex 0 follows despite its rank 4, because
   // ranks only order candidates and 3 can be reached only through 0.
   EXPECT_EQ((std::vector<int>{2, 0, 3, 1}), visitOrder(walk2));

   // Equal ranks keep neighbour-list order, so the later neighbour is
   // visited first, as without ranks.
   const int ranks3[] = {0, 7, 7, 7};
   DfsWalk walk3(star);
   walk3.vertex_ranks = ranks3;
   walk3.walk();
   EXPECT_EQ((std::vector<int>{0, 3, 2, 1}), visitOrder(walk3));
}

TEST(DfsWalkTest, RanksWithManyCandidates)
{
   // More candidates than the short-list sort handles: distinct ranks must
   // still give ascending-rank visits.
   Graph star;
   star.addVertex();
   for (int i = 1; i <= 14; i++)
   {
      star.addVertex();
      star.addEdge(0, i);
   }
   // A permutation of 0 to 14 with the centre at rank 0, so the i-th visited vertex must have rank
   // i.
   const int ranks[] = {0, 9, 3, 14, 1, 7, 12, 5, 2, 11, 8, 13, 4, 10, 6};

   DfsWalk walk(star);
   walk.vertex_ranks = ranks;
   walk.walk();

   std::vector<int> order = visitOrder(walk);
   ASSERT_EQ(15u, order.size());
   for (int i = 0; i < 15; i++)
      EXPECT_EQ(i, ranks[order[i]]) << i;
}

TEST(DfsWalkTest, Classes)
{
   Graph g;
   build(g, 4, {{0, 1}, {0, 2}, {0, 3}});
   // Only a vertex of class -1 can start a tree, so the walk begins at 2 although 0 has a lower
   // index.
   const int classes[] = {1, 1, -1, 1};

   DfsWalk walk(g);
   walk.vertex_classes = classes;
   walk.walk();
   EXPECT_EQ((std::vector<int>{2, 0, 1, 3}), visitOrder(walk));
   // Vertices 1 and 3 share the class of 0 and are visited in list order, the reverse of the walk
   // without classes.
   EXPECT_EQ((Seq{{2, -1, -1}, {0, 2, 1}, {1, 0, 0}, {3, 0, 2}}), sequence(walk));

   // Neighbours of another class go after the parent's own class, in
   // reverse list order.
   Graph g2;
   build(g2, 5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}});
   const int classes2[] = {-1, 2, 5, 5, 2};
   DfsWalk w2(g2);
   w2.vertex_classes = classes2;
   w2.walk();
   // 0 has no class: plain order.
   EXPECT_EQ((std::vector<int>{0, 4, 3, 2, 1}), visitOrder(w2));

   Graph g3;
   build(g3, 6, {{5, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}});
   const int classes3[] = {2, 2, 5, 5, 2, -1};
   DfsWalk w3(g3);
   w3.vertex_classes = classes3;
   w3.walk();
   // Candidates of 0 sorted: 5, 2, 3 (other classes), then 4, 1 (own class
   // reversed); visited from the end: 1, 4, 3, 2.
   EXPECT_EQ((std::vector<int>{5, 0, 1, 4, 3, 2}), visitOrder(w3));

   // With no vertex of class -1 there is no root, and the walk ends with an empty sequence instead
   // of an error.
   const int all_classed[] = {0, 0, 1, 2};
   DfsWalk w4(g);
   w4.vertex_classes = all_classed;
   w4.walk();
   EXPECT_EQ(0, w4.getSequence().size());
}

TEST(DfsWalkTest, RanksAndClassesTogetherFail)
{
   Graph g;
   build(g, 2, {{0, 1}});
   const int ranks[] = {0, 1};
   const int classes[] = {-1, -1};

   DfsWalk walk(g);
   // Leaves a two-step sequence behind, so the check after the failed walk can tell whether it was
   // disturbed.
   walk.walk();
   ASSERT_EQ(2, walk.getSequence().size());

   walk.vertex_ranks = ranks;
   walk.vertex_classes = classes;
   try
   {
      walk.walk();
      FAIL() << "no exception";
   }
   catch (DfsWalk::Error &e)
   {
      EXPECT_STREQ("DFS walk: you can not specify both vertex_ranks and vertex_classes",
                   e.message());
   }
   // Raised before anything was touched.
   EXPECT_EQ(2, walk.getSequence().size());
}

TEST(DfsWalkTest, ComponentsIgnoredAndHoles)
{
   Graph g;
   build(g, 6, {{0, 1}, {2, 3}, {3, 4}, {4, 5}});
   // Also drops edge 0. The other indices keep their values, so the sequence still names edges 1
   // and 3 and the mapping has a hole at 1.
   g.removeVertex(1);
   g.removeEdge(2); // 3-4

   DfsWalk walk(g);
   walk.walk();
   // Trees start at the lowest unvisited index: 0, 2, 4.
   EXPECT_EQ((Seq{{0, -1, -1}, {2, -1, -1}, {3, 2, 1}, {4, -1, -1}, {5, 4, 3}}), sequence(walk));

   Array<int> mapping;
   walk.calcMapping(mapping);
   EXPECT_EQ((std::vector<int>{0, -1, 1, 2, 3, 4}), toVector(mapping));

   Graph path;
   build(path, 3, {{0, 1}, {1, 2}});
   // A nonzero entry leaves the vertex out. Without vertex 1 nothing links 0 and 2, so both become
   // roots.
   const int ignored[] = {0, 1, 0};
   DfsWalk iw(path);
   iw.ignored_vertices = ignored;
   iw.walk();
   EXPECT_EQ((Seq{{0, -1, -1}, {2, -1, -1}}), sequence(iw));
   iw.calcMapping(mapping);
   EXPECT_EQ((std::vector<int>{0, -1, 1}), toVector(mapping));
}

TEST(DfsWalkTest, ForcedRoot)
{
   Graph path;
   build(path, 3, {{0, 1}, {1, 2}});

   DfsWalk walk(path);
   walk.mustBeRootVertex(2);
   walk.walk();
   // Vertex 2 is not entered from 1 although they are neighbours. It starts its own tree, and edge
   // 1 becomes a closure from 2 back to 1.
   EXPECT_EQ((Seq{{0, -1, -1}, {1, 0, 0}, {2, -1, -1}, {1, 2, 1}}), sequence(walk));
   EXPECT_TRUE(walk.isClosure(1));
   EXPECT_EQ(1, walk.numBranches(2));
   EXPECT_EQ(1, walk.numOpenings(1));

   // The mark survives a second walk.
   walk.walk();
   // Without the mark the path would give three steps. Four also shows that the second walk
   // replaces the sequence rather than adding to it.
   EXPECT_EQ(4, walk.getSequence().size());

   EXPECT_THROW(walk.mustBeRootVertex(3), ArrayError);
}
