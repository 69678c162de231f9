/*
 * Checks the spanning forest built by a depth-first walk over a graph, with optional vertex and
 * edge filters. The constructor does the walk: edges that reach a new vertex go into a separate
 * tree graph with its own compact indices, and edges that close a cycle are kept aside as non-tree
 * edges. Marking cycle edges afterwards relies on both parts, and the tests compare its output
 * with an array prefilled with another value, so untouched entries show. Mapping between tree and
 * graph indices is tested on graphs with holes.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "graph/filter.h"
#include "graph/graph.h"
#include "graph/spanning_tree.h"
#include "graph/graph_builders.h"

using namespace tavrel;
using tavrel_test::build;

namespace
{

// Exposes the discovery numbers, which only the walk itself reads.
class SpanningTreeProbe : public SpanningTree
{
public:
   using SpanningTree::SpanningTree;

   // Takes a tree index, not a graph index; the numbers start at 1.
   int discovery(int tree_vertex) const { return _depth_counters[tree_vertex]; }
};

std::vector<int> marks(Graph &g, SpanningTree &tree, int fill = 2)
{
   // Sized by edgeEnd(), so holes have entries too. The fill value differs from the mark 1 and
   // survives wherever no cycle edge is found.
   std::vector<int> res(g.edgeEnd(), fill);
   tree.markAllEdgesInCycles(res.data(), 1);
   return res;
}

std::vector<int> ext(const SpanningTree::ExtEdge &e)
{
   return {e.tree_beg, e.tree_end, e.graph_beg, e.graph_end, e.graph_edge};
}

} // namespace

TEST(SpanningTreeTest, EmptyAndAcyclicGraphs)
{
   Graph empty;
   SpanningTree t0(empty, 0, 0);
   EXPECT_EQ(0, t0.treeGraph().vertexCount());
   EXPECT_EQ(0, t0.nonTreeEdgeCount());
   // Without edges nothing is written, so a null array will do here.
   t0.markAllEdgesInCycles(0, 1);

   Graph forest;
   build(forest, 6, {{0, 1}, {1, 2}, {4, 3}});
   SpanningTree t1(forest, 0, 0);
   EXPECT_EQ(6, t1.treeGraph().vertexCount());
   EXPECT_EQ(3, t1.treeGraph().edgeCount());
   EXPECT_EQ(0, t1.nonTreeEdgeCount());
   // All three entries keep the 7, as a forest has no cycles.
   EXPECT_EQ((std::vector<int>{7, 7, 7}), marks(forest, t1, 7));
}

TEST(SpanningTreeTest, Triangle)
{
   Graph g;
   build(g, 3, {{0, 1}, {1, 2}, {2, 0}});

   SpanningTreeProbe tree(g, 0, 0);
   const Graph &t = tree.treeGraph();

   ASSERT_EQ(2, t.edgeCount());
   EXPECT_EQ(0, t.getEdge(0).begin);
   EXPECT_EQ(1, t.getEdge(0).end);
   EXPECT_EQ(1, t.getEdge(1).begin);
   EXPECT_EQ(2, t.getEdge(1).end);
   EXPECT_EQ(0, tree.graphEdge(0));
   EXPECT_EQ(1, tree.graphEdge(1));
   EXPECT_EQ(1, tree.discovery(0));
   EXPECT_EQ(2, tree.discovery(1));
   EXPECT_EQ(3, tree.discovery(2));

   ASSERT_EQ(1, tree.nonTreeEdgeCount());
   // The walk goes 0, 1, 2, and edge 2 then leads back from 2 to 0. Tree and graph indices agree
   // because the graph has no holes.
   EXPECT_EQ((std::vector<int>{2, 0, 2, 0, 2}), ext(tree.nonTreeEdge(0)));
   EXPECT_EQ((std::vector<int>{1, 1, 1}), marks(g, tree));

   // A pendant edge is a tree edge and stays unmarked.
   g.addVertex();
   g.addEdge(3, 0);
   SpanningTree tree2(g, 0, 0);
   EXPECT_EQ((std::vector<int>{1, 1, 1, 2}), marks(g, tree2));
}

TEST(SpanningTreeTest, Filters)
{
   Graph g;
   build(g, 3, {{0, 1}, {1, 2}, {2, 0}});

   Filter vf;
   vf.initAll(3);
   vf.hide(2);
   SpanningTree tv(g, &vf, 0);
   EXPECT_EQ(2, tv.treeGraph().vertexCount());
   EXPECT_EQ(1, tv.treeGraph().edgeCount());
   EXPECT_EQ(0, tv.nonTreeEdgeCount());
   // A hidden vertex gets no tree vertex and maps to -1; both edges at it drop out, so no cycle is
   // left.
   EXPECT_EQ(-1, tv.treeVertex(2));
   EXPECT_EQ((std::vector<int>{2, 2, 2}), marks(g, tv));

   Filter ef;
   ef.initAll(3);
   // Hiding the closing edge keeps all three vertices but turns the triangle into a chain.
   ef.hide(2);
   SpanningTree te(g, 0, &ef);
   EXPECT_EQ(3, te.treeGraph().vertexCount());
   EXPECT_EQ(2, te.treeGraph().edgeCount());
   EXPECT_EQ(0, te.nonTreeEdgeCount());
   EXPECT_EQ((std::vector<int>{2, 2, 2}), marks(g, te));
}

TEST(SpanningTreeTest, SeparateComponentsContinueNumbering)
{
   Graph g;
   build(g, 6, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}});

   SpanningTreeProbe tree(g, 0, 0);
   // The first triangle used 1 to 3, and the counter isn't reset for the next component.
   EXPECT_EQ(4, tree.discovery(3));
   EXPECT_EQ(2, tree.nonTreeEdgeCount());
   EXPECT_EQ((std::vector<int>{5, 3, 5, 3, 5}), ext(tree.nonTreeEdge(1)));
   EXPECT_EQ((std::vector<int>{1, 1, 1, 1, 1, 1}), marks(g, tree));
}

// Two rings joined by a chain, with a pendant and holes in both pools.
TEST(SpanningTreeTest, RingAndChainEdgesWithHoles)
{
   Graph g;
   build(g, 11,
         {{0, 1},
          {1, 2},
          {2, 0},
          {2, 3},
          {3, 10},
          {3, 4},
          {4, 5},
          {5, 6},
          {6, 7},
          {7, 4},
          {7, 8},
          {1, 9}});
   g.removeVertex(10); // edge 4 becomes a hole
   g.removeEdge(11);   // 1-9; vertex 9 stays, isolated

   SpanningTree tree(g, 0, 0);
   EXPECT_EQ(10, tree.treeGraph().vertexCount());
   EXPECT_EQ(3, tree.treeVertex(3));
   EXPECT_EQ(9, tree.treeVertex(9));
   EXPECT_EQ(9, tree.graphVertex(9));

   // The rings are edges 0-2 and 6-9. Chain edges 3 and 5, the pendant 10 and the holes 4 and 11
   // keep the fill value 0.
   std::vector<int> m = marks(g, tree, 0);
   //                     0  1  2  3  4  5  6  7  8  9 10 11
   EXPECT_EQ((std::vector<int>{1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0}), m);

   // A vertex hole below the others: tree indices stay compact.
   Graph h;
   build(h, 4, {{1, 2}, {2, 3}, {3, 1}});
   h.removeVertex(0);
   SpanningTree ht(h, 0, 0);
   EXPECT_EQ(3, ht.treeGraph().vertexCount());
   // Graph vertices 1, 2, 3 become tree vertices 0, 1, 2, so the two kinds of index must not be
   // mixed.
   EXPECT_EQ(0, ht.treeVertex(1));
   EXPECT_EQ(2, ht.treeVertex(3));
   EXPECT_EQ(3, ht.graphVertex(2));
   EXPECT_EQ((std::vector<int>{1, 1, 1}), marks(h, ht));
}

TEST(SpanningTreeTest, AddEdge)
{
   Graph g;
   build(g, 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});

   SpanningTree tree(g, 0, 0);
   ASSERT_EQ(1, tree.nonTreeEdgeCount());
   const SpanningTree::ExtEdge e = tree.nonTreeEdge(0);
   EXPECT_EQ(3, e.graph_edge);

   // This closes the cycle inside the tree graph. The new tree edge gets index 3 after the three
   // walked ones and maps back to graph edge 3.
   tree.addEdge(e.tree_beg, e.tree_end, e.graph_edge);
   EXPECT_EQ(4, tree.treeGraph().edgeCount());
   EXPECT_EQ(3, tree.graphEdge(3));

   // The pair is joined now, so a repeat is a duplicate edge; the next call is refused as a loop.
   EXPECT_THROW(tree.addEdge(e.tree_beg, e.tree_end, e.graph_edge), Graph::Error);
   EXPECT_THROW(tree.addEdge(1, 1, 0), Graph::Error);
}

TEST(SpanningTreeTest, PooledTreesDoNotLeakIntoEachOther)
{
   Graph big;
   build(big, 5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {0, 2}});
   {
      // The inner scope destroys this tree before the next one is built, so leftovers in reused
      // storage would show up in the counts below.
      SpanningTree t(big, 0, 0);
      // Five connected vertices need 4 tree edges, which leaves 2 of the 6.
      EXPECT_EQ(2, t.nonTreeEdgeCount());
   }
   Graph small;
   build(small, 2, {{0, 1}});
   SpanningTree t(small, 0, 0);
   EXPECT_EQ(2, t.treeGraph().vertexCount());
   EXPECT_EQ(1, t.treeGraph().edgeCount());
   EXPECT_EQ(0, t.nonTreeEdgeCount());
}
