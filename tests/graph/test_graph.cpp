/*
 * Checks Graph from single edits up to derived data: neighbour order and index reuse, filtering,
 * copies and merges with their index mappings, path search, and the cached edge topologies and
 * components. Vertices and edges live in slots; a removed one leaves a hole, and freed slots are
 * handed out again last freed first, so many expected numbers depend on the exact order of adds
 * and removes in a test. Small helpers turn a graph's iteration into vectors that can be compared
 * whole.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "graph/filter.h"
#include "graph/graph.h"
#include "graph/graph_builders.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::addVertices;
using tavrel_test::toVector;
using tavrel_test::messageOf;

namespace
{

// Pairs of neighbour vertex and joining edge, in the order of the vertex's list.
typedef std::vector<std::pair<int, int>> NeiList;

NeiList neighbors(const Graph &g, int v)
{
   NeiList res;
   const Vertex &vertex = g.getVertex(v);
   // Here i is a position in the neighbour list, neither a vertex nor an edge index; it has to go
   // through neiVertex() or neiEdge() to become one.
   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      res.push_back(std::make_pair(vertex.neiVertex(i), vertex.neiEdge(i)));
   return res;
}

std::vector<int> vertices(const Graph &g)
{
   std::vector<int> res;
   // vertexEnd() bounds the slots and is not the number of vertices, so stepping with vertexNext()
   // is what skips holes.
   for (int i = g.vertexBegin(); i != g.vertexEnd(); i = g.vertexNext(i))
      res.push_back(i);
   return res;
}

std::vector<int> edges(const Graph &g)
{
   std::vector<int> res;
   for (int i = g.edgeBegin(); i != g.edgeEnd(); i = g.edgeNext(i))
      res.push_back(i);
   return res;
}

// 0-1 (edge 0), 1-2 (edge 1), 2-0 (edge 2)
void makeTriangle(Graph &g)
{
   addVertices(g, 3);
   g.addEdge(0, 1);
   g.addEdge(1, 2);
   g.addEdge(2, 0);
}


} // namespace

TEST(GraphTest, NewGraphIsEmpty)
{
   Graph g;
   EXPECT_EQ(0, g.vertexBegin());
   EXPECT_EQ(0, g.vertexEnd());
   EXPECT_EQ(0, g.vertexCount());
   EXPECT_EQ(0, g.edgeBegin());
   EXPECT_EQ(0, g.edgeEnd());
   EXPECT_EQ(0, g.edgeCount());
}

TEST(GraphTest, TriangleNeighbourOrderAndLookups)
{
   Graph g;
   makeTriangle(g);

   EXPECT_EQ((NeiList{{1, 0}, {2, 2}}), neighbors(g, 0));
   EXPECT_EQ((NeiList{{0, 0}, {2, 1}}), neighbors(g, 1));
   // The order is that of adding, not of vertex numbers: edge 1 brought neighbour 1 before edge 2
   // brought neighbour 0.
   EXPECT_EQ((NeiList{{1, 1}, {0, 2}}), neighbors(g, 2));

   EXPECT_EQ(2, g.findEdgeIndex(2, 0));
   EXPECT_EQ(2, g.findEdgeIndex(0, 2));
   EXPECT_TRUE(g.haveEdge(1, 0));

   const Vertex &v0 = g.getVertex(0);
   EXPECT_EQ(2, v0.degree());
   // The find methods return list positions, comparable with neiBegin() and neiNext(), or -1 when
   // the vertex or edge is not in the list.
   EXPECT_EQ(v0.neiBegin(), v0.findNeiVertex(1));
   EXPECT_EQ(v0.neiNext(v0.neiBegin()), v0.findNeiEdge(2));
   EXPECT_EQ(-1, v0.findNeiVertex(0));
   EXPECT_EQ(-1, v0.findNeiEdge(1));

   EXPECT_EQ(2, g.getEdge(2).begin);
   EXPECT_EQ(0, g.getEdge(2).end);
   g.swapEdgeEnds(2);
   EXPECT_EQ(0, g.getEdge(2).begin);
   EXPECT_EQ(2, g.getEdge(2).end);
   // Neighbour lists do not follow the edge's orientation.
   EXPECT_EQ((NeiList{{1, 0}, {2, 2}}), neighbors(g, 0));
}

TEST(GraphTest, NeiEndIsSharedByAllVertices)
{
   Graph g;
   makeTriangle(g);
   g.addVertex();
   const Vertex &v3 = g.getVertex(3);
   EXPECT_EQ(v3.neiBegin(), v3.neiEnd());
   // The end marker is a position in a node pool common to the whole graph, so even a vertex
   // without neighbours has the same one.
   EXPECT_EQ(g.getVertex(0).neiEnd(), v3.neiEnd());
}

TEST(GraphTest, ReaddedEdgeReusesIndexAndGoesToTail)
{
   Graph g;
   makeTriangle(g);

   g.removeEdge(0);
   EXPECT_EQ((NeiList{{2, 2}}), neighbors(g, 0));
   EXPECT_EQ((NeiList{{2, 1}}), neighbors(g, 1));
   EXPECT_FALSE(g.hasEdge(0));
   EXPECT_EQ((std::vector<int>{1, 2}), edges(g));
   // The hole is at the front while slot 2 is still in use, so the end stays at 3 although two
   // edges remain.
   EXPECT_EQ(3, g.edgeEnd());

   // The index comes from the freed slot but the list entries are new, so edge 0 now stands behind
   // edges 2 and 1 in the lists of its ends.
   EXPECT_EQ(0, g.addEdge(0, 1));
   EXPECT_EQ((NeiList{{2, 2}, {1, 0}}), neighbors(g, 0));
   EXPECT_EQ((NeiList{{2, 1}, {0, 0}}), neighbors(g, 1));
}

TEST(GraphTest, RemoveVertexFreesEdgesInListOrder)
{
   Graph g;
   addVertices(g, 4);
   g.addEdge(0, 1);
   g.addEdge(0, 2);
   g.addEdge(0, 3);

   // Walks the list of vertex 0, which is (1, 0), (2, 1), (3, 2), and so frees edges 0, 1 and 2 in
   // that order.
   g.removeVertex(0);
   EXPECT_EQ(0, g.edgeCount());
   EXPECT_EQ(0, g.getVertex(1).degree());

   // The edge of the last list entry was freed last, so it is reused first.
   EXPECT_EQ(2, g.addEdge(1, 2));
   EXPECT_EQ(1, g.addEdge(2, 3));
   EXPECT_EQ(0, g.addEdge(1, 3));
   EXPECT_EQ(0, g.addVertex());
}

TEST(GraphTest, VertexHolesAreSkipped)
{
   Graph g;
   addVertices(g, 4);
   g.removeVertex(1);

   EXPECT_EQ(3, g.vertexCount());
   EXPECT_EQ(4, g.vertexEnd());
   EXPECT_FALSE(g.hasVertex(1));
   EXPECT_TRUE(g.hasVertex(2));
   EXPECT_EQ((std::vector<int>{0, 2, 3}), vertices(g));
   // hasVertex() answers false for a hole but throws for an index outside the slots, so it cannot
   // serve as a range check. Reading a hole through getVertex() is a different error again.
   EXPECT_THROW(g.hasVertex(g.vertexEnd()), ArrayError);
   EXPECT_THROW(g.getVertex(1), PoolError);
}

TEST(GraphTest, AddEdgeRefusals)
{
   Graph g;
   addVertices(g, 6);
   g.addEdge(5, 2);

   EXPECT_EQ("graph: can't have loop-edge on vertex 3",
             messageOf<Graph::Error>([&] { g.addEdge(3, 3); }));
   EXPECT_EQ("graph: already have edge between vertices 2 and 5",
             messageOf<Graph::Error>([&] { g.addEdge(2, 5); }));
   EXPECT_EQ("graph: already have edge between vertices 5 and 2",
             messageOf<Graph::Error>([&] { g.addEdge(5, 2); }));

   // A bad end is refused before anything changes, whichever side it is on.
   g.removeVertex(4);
   EXPECT_THROW(g.addEdge(0, 4), PoolError);
   EXPECT_THROW(g.addEdge(4, 0), PoolError);
   EXPECT_THROW(g.addEdge(0, 9), ArrayError);
   EXPECT_EQ(1, g.edgeCount());
   EXPECT_EQ(0, g.getVertex(0).degree());
   // Index 1 is the next unused one, which shows that the refused calls did not use up an edge
   // slot.
   EXPECT_EQ(1, g.addEdge(0, 1));

   // The two errors tell an index that was never handed out (ArrayError) from one that was freed
   // (PoolError).
   EXPECT_THROW(g.removeEdge(7), ArrayError);
   g.removeEdge(1);
   EXPECT_THROW(g.removeEdge(1), PoolError);
   EXPECT_THROW(g.removeVertex(4), PoolError);
}

TEST(GraphTest, ClearAndRemoveAllEdgesRestartIndices)
{
   Graph g;
   makeTriangle(g);
   g.removeVertex(1);

   // Restarts edge numbering while the vertex hole stays. Without the restart, the next edge would
   // take index 1, the slot freed last with vertex 1, instead of 0.
   g.removeAllEdges();
   EXPECT_EQ(0, g.edgeCount());
   EXPECT_EQ(0, g.edgeEnd());
   EXPECT_EQ((std::vector<int>{0, 2}), vertices(g));
   EXPECT_EQ(0, g.getVertex(0).degree());
   EXPECT_EQ(0, g.getVertex(2).degree());
   EXPECT_EQ(0, g.addEdge(2, 0));

   // Taken before clear() to show that vertex and edge numbering restart there while the size of
   // the node pool does not.
   int nei_end = g.getVertex(0).neiEnd();
   g.clear();
   EXPECT_EQ(0, g.vertexCount());
   EXPECT_EQ(0, g.vertexEnd());
   EXPECT_EQ(0, g.addVertex());
   EXPECT_EQ(1, g.addVertex());
   EXPECT_EQ(0, g.addEdge(0, 1));
   // The shared node pool keeps its slots.
   EXPECT_EQ(nei_end, g.getVertex(0).neiEnd());
}

TEST(GraphTest, FilterVerticesAndEdges)
{
   Graph g;
   addVertices(g, 5);
   g.addEdge(0, 1);
   g.addEdge(1, 2);
   g.addEdge(2, 3);
   g.removeVertex(3);
   g.addEdge(0, 4);

   // Vertex 3 is a hole whose flag would pass the first comparison, so a filter that looked at
   // flags alone would wrongly list it.
   int vflags[] = {-1, 7, -1, 7, 2};
   Array<int> res;

   // A null flag array keeps every existing vertex, whatever the type and value.
   Graph::filterVertices(g, 0, Graph::FILTER_KEEP_NOT_EQUAL, -1, res);
   EXPECT_EQ((std::vector<int>{0, 1, 2, 4}), toVector(res));
   Graph::filterVertices(g, vflags, Graph::FILTER_KEEP_NOT_EQUAL, -1, res);
   EXPECT_EQ((std::vector<int>{1, 4}), toVector(res));
   Graph::filterVertices(g, vflags, Graph::FILTER_KEEP_EQUAL, -1, res);
   EXPECT_EQ((std::vector<int>{0, 2}), toVector(res));
   // A type that is neither of the two constants also keeps everything that exists, without an
   // error.
   Graph::filterVertices(g, vflags, 7, -1, res);
   EXPECT_EQ((std::vector<int>{0, 1, 2, 4}), toVector(res));

   // Edge 2 was freed with vertex 3 and reused by 0-4.
   int eflags[] = {5, -1, 5};
   Graph::filterEdges(g, eflags, Graph::FILTER_KEEP_EQUAL, 5, res);
   EXPECT_EQ((std::vector<int>{0, 2}), toVector(res));
}

// --- copies, subgraphs, merging ---------------------------------------------

TEST(GraphCopyTest, CloneCompactsIndices)
{
   Graph src;
   addVertices(src, 5);
   src.addEdge(0, 2);
   src.addEdge(2, 4);
   src.removeVertex(1);
   src.removeVertex(3);

   Graph copy;
   copy.addVertex(); // cleared by the copy
   Array<int> mapping;
   copy.cloneGraph(src, &mapping);

   EXPECT_EQ((std::vector<int>{0, 1, 2}), vertices(copy));
   // Surviving vertices 0, 2 and 4 are numbered 0, 1 and 2 in ascending order, and removed ones
   // read -1. Edge 2-4 therefore becomes 1-2.
   EXPECT_EQ((std::vector<int>{0, -1, 1, -1, 2}), toVector(mapping));
   EXPECT_EQ(2, copy.edgeCount());
   EXPECT_EQ(0, copy.getEdge(0).begin);
   EXPECT_EQ(1, copy.getEdge(0).end);
   EXPECT_EQ(1, copy.getEdge(1).begin);
   EXPECT_EQ(2, copy.getEdge(1).end);
}

TEST(GraphCopyTest, CopyOrdersNeighboursBySourceEdgeIndex)
{
   Graph src;
   addVertices(src, 7);
   for (int i = 1; i <= 6; i++)
      src.addEdge(0, i); // edges 0..5
   // Edge 5 is freed last and so reused first: 0-3 becomes edge 5 and 0-6 becomes edge 2, which
   // puts the list order and the index order at odds.
   src.removeEdge(2);
   src.removeEdge(5);
   EXPECT_EQ(5, src.addEdge(0, 3));
   EXPECT_EQ(2, src.addEdge(0, 6));
   EXPECT_EQ((NeiList{{1, 0}, {2, 1}, {4, 3}, {5, 4}, {3, 5}, {6, 2}}), neighbors(src, 0));

   Graph copy;
   Array<int> mapping;
   copy.cloneGraph(src, &mapping);

   // The copy adds edges by ascending source index, so edge 2 (to vertex 6) moves from the tail to
   // third place. Neighbour order is thus not preserved by a copy once slots have been reused.
   EXPECT_EQ((NeiList{{1, 0}, {2, 1}, {6, 2}, {4, 3}, {5, 4}, {3, 5}}), neighbors(copy, 0));
}

TEST(GraphCopyTest, MakeSubgraphMapsAndRefusesRepeats)
{
   Graph src;
   makeTriangle(src);
   src.addVertex();
   src.addEdge(3, 0); // edge 3

   Graph sub;
   Array<int> list, mapping;
   // The order of the list sets the new numbers: 3 becomes 0, 0 becomes 1 and 1 becomes 2, while
   // the unlisted vertex 2 maps to -1.
   list.push(3);
   list.push(0);
   list.push(1);
   sub.makeSubgraph(src, list, &mapping);

   EXPECT_EQ((std::vector<int>{1, 2, -1, 0}), toVector(mapping));
   // Source edges 0 (0-1) and 3 (3-0) in ascending index order.
   EXPECT_EQ(2, sub.edgeCount());
   EXPECT_EQ(1, sub.getEdge(0).begin);
   EXPECT_EQ(2, sub.getEdge(0).end);
   EXPECT_EQ(0, sub.getEdge(1).begin);
   EXPECT_EQ(1, sub.getEdge(1).end);

   list.clear();
   // Vertices 2 and 1 are copied before the second 2 is met, so the call fails with two vertices
   // in place.
   list.push(2);
   list.push(1);
   list.push(2);
   EXPECT_EQ("graph: makeSubgraph(): repeated vertex #2",
             messageOf<Graph::Error>([&] { sub.makeSubgraph(src, list, 0); }));
   // The copies made before the failure stay.
   EXPECT_EQ(2, sub.vertexCount());
}

TEST(GraphCopyTest, MakeSubgraphByFilter)
{
   Graph src;
   makeTriangle(src);
   src.addVertex();
   src.addEdge(3, 0);

   int flags[] = {1, 0, 1, 1};
   Filter filter(flags, Filter::EQUAL, 1);

   Graph sub;
   Array<int> out, mapping;
   sub.makeSubgraph(src, filter, &out, &mapping);
   // The two outputs are inverses: out gives the source vertex for a new index, mapping the new
   // index for a source vertex.
   EXPECT_EQ((std::vector<int>{0, 2, 3}), toVector(out));
   EXPECT_EQ((std::vector<int>{0, -1, 1, 2}), toVector(mapping));
   EXPECT_EQ(2, sub.edgeCount()); // 2-0 and 3-0

   Graph sub2;
   // Both outputs are optional and may be null.
   sub2.makeSubgraph(src, filter, 0, 0);
   EXPECT_EQ(3, sub2.vertexCount());
   EXPECT_EQ(2, sub2.edgeCount());
}

TEST(GraphCopyTest, MergeWithSubgraphEdgeLists)
{
   Graph src;
   makeTriangle(src);

   Array<int> all;
   all.push(0);
   all.push(1);
   all.push(2);

   Graph target;
   // One vertex is already there, so the merged ones start at 1, while edge numbering still starts
   // at 0.
   target.addVertex();
   Array<int> mapping, edge_mapping;

   // Null edge list: every edge between copied vertices.
   target._mergeWithSubgraph(src, all, 0, &mapping, &edge_mapping);
   EXPECT_EQ((std::vector<int>{1, 2, 3}), toVector(mapping));
   EXPECT_EQ((std::vector<int>{0, 1, 2}), toVector(edge_mapping));
   EXPECT_EQ(3, target.edgeCount());

   // Empty edge list: no edge at all.
   Graph target2;
   Array<int> none;
   // edge_mapping still holds 0, 1, 2 from the merge above; the call resets it to -1 for every
   // source edge, even though it adds none.
   target2._mergeWithSubgraph(src, all, &none, 0, &edge_mapping);
   EXPECT_EQ(3, target2.vertexCount());
   EXPECT_EQ(0, target2.edgeCount());
   EXPECT_EQ((std::vector<int>{-1, -1, -1}), toVector(edge_mapping));

   // Listed edges in list order; an edge leaving the copied vertices fails
   // after the earlier ones were added.
   Graph target3;
   Array<int> two, list;
   two.push(1);
   two.push(2);
   // With vertices 1 and 2 copied to 0 and 1, edge 1 (1-2) is added as 0-1. Edge 2 (2-0) then maps
   // to 1 and -1, which gives the pair in the message.
   list.push(1);
   list.push(2);
   EXPECT_EQ("graph: _mergeWithSubgraph: edge 2 maps to (1, -1)",
             messageOf<Graph::Error>([&] { target3._mergeWithSubgraph(src, two, &list, 0, 0); }));
   EXPECT_EQ(1, target3.edgeCount());
}

TEST(GraphCopyTest, MergeWithAppends)
{
   Graph a, b;
   makeTriangle(a);
   makeTriangle(b);
   Array<int> mapping;
   a.mergeWith(b, &mapping);
   EXPECT_EQ(6, a.vertexCount());
   EXPECT_EQ(6, a.edgeCount());
   EXPECT_EQ((std::vector<int>{3, 4, 5}), toVector(mapping));
   // Vertex 3 is the copy of vertex 0 of b, whose list (1, 0), (2, 2) is shifted by the three
   // vertices and three edges that a already had.
   EXPECT_EQ((NeiList{{4, 3}, {5, 5}}), neighbors(a, 3));
}

TEST(GraphCopyTest, MakeEdgeSubgraph)
{
   Graph src;
   makeTriangle(src);
   src.addVertex();
   src.addEdge(3, 0);

   Array<int> vlist, elist, mapping, edge_mapping;
   vlist.push(3);
   vlist.push(0);
   vlist.push(2);
   elist.push(3);
   elist.push(2);

   Graph sub;
   // Both lists set the new order. Edge 3 (3-0) comes first and becomes 0-1; edge 2 (2-0) follows
   // as 2-1, keeping its direction although the end has the lower number.
   sub.makeEdgeSubgraph(src, vlist, elist, &mapping, &edge_mapping);
   EXPECT_EQ((std::vector<int>{1, -1, 2, 0}), toVector(mapping));
   EXPECT_EQ((std::vector<int>{-1, -1, 1, 0}), toVector(edge_mapping));
   EXPECT_EQ(0, sub.getEdge(0).begin);
   EXPECT_EQ(1, sub.getEdge(0).end);
   EXPECT_EQ(2, sub.getEdge(1).begin);
   EXPECT_EQ(1, sub.getEdge(1).end);

   vlist.push(0);
   EXPECT_EQ("graph: makeEdgeSubgraph(): repeated vertex #0",
             messageOf<Graph::Error>([&] { sub.makeEdgeSubgraph(src, vlist, elist, 0, 0); }));

   // An edge to a vertex outside the list cannot be added.
   vlist.clear();
   vlist.push(0);
   vlist.push(1);
   elist.clear();
   elist.push(1);
   EXPECT_THROW(sub.makeEdgeSubgraph(src, vlist, elist, 0, 0), Exception);
}

TEST(GraphCopyTest, CloneKeepIndices)
{
   Graph src;
   addVertices(src, 8);
   src.addEdge(0, 2); // 0
   src.addEdge(2, 5); // 1
   src.addEdge(0, 5); // 2
   src.addEdge(6, 7); // 3
   src.addEdge(5, 6); // 4
   src.removeEdge(1);
   for (int v : {1, 3, 4, 6, 7})
      src.removeVertex(v);
   // Vertices 0, 2, 5; edges 0 (0-2) and 2 (0-5); vertex end 8.
   ASSERT_EQ((std::vector<int>{0, 2}), edges(src));

   Graph copy;
   copy._cloneGraph_KeepIndices(src);
   EXPECT_EQ((std::vector<int>{0, 2, 5}), vertices(copy));
   // The copy ends right after the last used vertex, 5: holes between used slots are reproduced,
   // the trailing ones 6 and 7 are not.
   EXPECT_EQ(6, copy.vertexEnd());
   EXPECT_EQ((std::vector<int>{0, 2}), edges(copy));
   EXPECT_EQ(3, copy.edgeEnd());
   EXPECT_EQ((NeiList{{2, 0}, {5, 2}}), neighbors(copy, 0));
   EXPECT_EQ((NeiList{{0, 2}}), neighbors(copy, 5));
   EXPECT_EQ(0, copy.getEdge(2).begin);
   EXPECT_EQ(5, copy.getEdge(2).end);

   // Holes were freed in ascending order: the highest is reused first.
   EXPECT_EQ(4, copy.addVertex());
   EXPECT_EQ(3, copy.addVertex());
   EXPECT_EQ(1, copy.addEdge(2, 5));

   EXPECT_EQ("graph: can not _clone_KeepIndices into a non-empty graph",
             messageOf<Graph::Error>([&] { copy._cloneGraph_KeepIndices(src); }));

   Graph used;
   // The graph counts no vertices, so it passes the non-empty check, but its freed slots remain.
   // The first vertex added would get slot 1, the last one freed, instead of 0, so the target has
   // to be new or cleared, not merely emptied by removals.
   addVertices(used, 2);
   used.removeVertex(0);
   used.removeVertex(1);
   EXPECT_EQ("graph: _clone_KeepIndices: unexpected vertex index",
             messageOf<Graph::Error>([&] { used._cloneGraph_KeepIndices(src); }));
}

TEST(GraphCopyTest, FindMappedEdgeAndBuildEdgeMapping)
{
   Graph g1, g2;
   makeTriangle(g1);
   addVertices(g2, 4);
   g2.addEdge(3, 2); // 0
   g2.addEdge(1, 2); // 1

   // Edge 0 of g1 (0-1) lands on 2 and 3, joined in g2 by edge 0, stored as 3-2: direction does
   // not matter. Edge 1 has an unmapped end and gives -1.
   int mapping[] = {2, 3, -1};
   EXPECT_EQ(0, Graph::findMappedEdge(g1, g2, 0, mapping));
   EXPECT_EQ(-1, Graph::findMappedEdge(g1, g2, 1, mapping));

   int mapping2[] = {2, 3, 1};
   EXPECT_EQ(1, Graph::findMappedEdge(g1, g2, 2, mapping2));
   EXPECT_EQ(-1, Graph::findMappedEdge(g1, g2, 1, mapping2)); // 3-1 not adjacent

   Array<int> map_arr, edge_mapping;
   for (int m : {2, 3, -1})
      map_arr.push(m);
   edge_mapping.clear_resize(3);
   // The marker 100 shows that buildEdgeMapping() writes just the entries it finds a partner for.
   // The caller must size the array and preset it if a missing partner is to be recognised.
   for (int i = 0; i < 3; i++)
      edge_mapping[i] = 100;
   g2.buildEdgeMapping(g1, map_arr, &edge_mapping);
   EXPECT_EQ((std::vector<int>{0, 100, 100}), toVector(edge_mapping));
}

// --- connectivity and paths -------------------------------------------------

TEST(GraphPathTest, Connectivity)
{
   Graph one;
   one.addVertex();
   EXPECT_TRUE(Graph::isConnected(one));
   EXPECT_TRUE(Graph::isTree(one));

   Graph two;
   addVertices(two, 2);
   EXPECT_FALSE(Graph::isConnected(two));
   two.addEdge(0, 1);
   EXPECT_TRUE(Graph::isConnected(two));

   Graph path;
   addVertices(path, 4);
   path.addEdge(0, 1);
   path.addEdge(1, 2);
   path.addEdge(2, 3);
   EXPECT_TRUE(Graph::isTree(path));
   EXPECT_TRUE(Graph::isChain_AssumingConnected(path));

   Graph tri;
   makeTriangle(tri);
   EXPECT_FALSE(Graph::isTree(tri));

   Graph star;
   addVertices(star, 4);
   star.addEdge(0, 1);
   star.addEdge(0, 2);
   star.addEdge(0, 3);
   EXPECT_TRUE(Graph::isTree(star));
   // The centre has three neighbours, which a chain does not allow, though the star is a tree.
   EXPECT_FALSE(Graph::isChain_AssumingConnected(star));

   // Holes do not count: vertices 0, 2, 3 joined through 2.
   Graph holes;
   addVertices(holes, 4);
   holes.addEdge(0, 2);
   holes.addEdge(2, 3);
   holes.removeVertex(1);
   EXPECT_TRUE(Graph::isConnected(holes));
   holes.removeEdge(1);
   EXPECT_FALSE(Graph::isConnected(holes));
}

TEST(GraphPathTest, FindPath)
{
   Graph one;
   one.addVertex();
   Array<int> path;
   // A leftover entry, to show that the search empties the array even when source and target are
   // the same and no edge is needed.
   path.push(42);
   EXPECT_TRUE(one.findPath(0, 0, path));
   EXPECT_EQ(0, path.size());

   // Square 0-1-2-3-0: edges 0 (0-1), 1 (1-2), 2 (2-3), 3 (3-0).
   Graph sq;
   addVertices(sq, 4);
   sq.addEdge(0, 1);
   sq.addEdge(1, 2);
   sq.addEdge(2, 3);
   sq.addEdge(3, 0);
   ASSERT_TRUE(sq.findPath(0, 2, path));
   // Searched from 2, whose list is (1, 1), (3, 2): 0 is reached through 1.
   EXPECT_EQ((std::vector<int>{0, 1}), toVector(path));
   // The search now starts from 0, whose list is (1, 0), (3, 3), and again goes through 1. The
   // result holds edge indices in walking order from the first argument to the second.
   ASSERT_TRUE(sq.findPath(2, 0, path));
   EXPECT_EQ((std::vector<int>{1, 0}), toVector(path));

   Graph two;
   addVertices(two, 3);
   two.addEdge(0, 1);
   EXPECT_FALSE(two.findPath(0, 2, path));
   EXPECT_EQ(0, path.size());
}

// A search clears only what it met: searches over graphs large and small, found, not found and stopped
// early at the source, one after another, answer as each would alone.
TEST(GraphTest, FindPathRepeatedOverOtherGraphs)
{
   // a path 0-1-...-19 and a separate triangle 20-21-22
   Graph big;
   addVertices(big, 23);
   for (int i = 0; i + 1 < 20; i++)
      big.addEdge(i, i + 1);
   // Edges 0 to 18 form the path and these three are 19, 20 and 21, so going from 20 to 22 takes
   // the single edge 21.
   big.addEdge(20, 21);
   big.addEdge(21, 22);
   big.addEdge(22, 20);

   Graph sq;
   addVertices(sq, 4);
   sq.addEdge(0, 1);
   sq.addEdge(1, 2);
   sq.addEdge(2, 3);
   sq.addEdge(3, 0);

   Array<int> path;
   // Repeating the mixed sequence puts each kind of search after the others, so marks left by a
   // failed or early-ending one would spoil a later answer.
   for (int round = 0; round < 3; round++)
   {
      SCOPED_TRACE(round);
      ASSERT_TRUE(big.findPath(0, 19, path));
      EXPECT_EQ(19, path.size());
      EXPECT_FALSE(big.findPath(5, 21, path));
      ASSERT_TRUE(big.findPath(20, 22, path));
      EXPECT_EQ((std::vector<int>{21}), toVector(path));
      ASSERT_TRUE(sq.findPath(0, 2, path));
      EXPECT_EQ((std::vector<int>{0, 1}), toVector(path));
      ASSERT_TRUE(big.findPath(3, 2, path));
      EXPECT_EQ((std::vector<int>{2}), toVector(path));
      ASSERT_TRUE(sq.findPath(2, 0, path));
      EXPECT_EQ((std::vector<int>{1, 0}), toVector(path));
   }
}

// --- caches -----------------------------------------------------------------

TEST(GraphCacheTest, TopologyAndComponents)
{
   Graph g;
   makeTriangle(g);
   g.addVertex();
   g.addEdge(3, 0); // edge 3, pendant
   addVertices(g, 2);
   g.addEdge(4, 5); // edge 4, second component

   EXPECT_EQ(EDGE_TOPOLOGY_RING, g.getEdgeTopology(0));
   EXPECT_EQ(EDGE_TOPOLOGY_RING, g.getEdgeTopology(1));
   EXPECT_EQ(EDGE_TOPOLOGY_RING, g.getEdgeTopology(2));
   EXPECT_EQ(EDGE_TOPOLOGY_CHAIN, g.getEdgeTopology(3));
   EXPECT_EQ(EDGE_TOPOLOGY_CHAIN, g.getEdgeTopology(4));
   EXPECT_TRUE(g.vertexInRing(0));
   EXPECT_FALSE(g.vertexInRing(3));

   EXPECT_EQ(2, g.countComponents());
   // Components are numbered by their first vertex in ascending order: the triangle with its
   // pendant is 0 and the pair 4-5 is 1.
   EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 1, 1}), toVector(g.getDecomposition()));
   EXPECT_EQ(4, g.countComponentVertices(0));
   EXPECT_EQ(4, g.countComponentEdges(0));
   EXPECT_EQ(1, g.countComponentEdges(1));

   // An added vertex is a component of its own.
   g.addVertex();
   // Reading between the edits also matters: it fills the caches, so a result that was not
   // refreshed would show up after the next change.
   EXPECT_EQ(3, g.countComponents());

   // Any edge change recomputes.
   g.removeEdge(1);
   EXPECT_EQ(EDGE_TOPOLOGY_CHAIN, g.getEdgeTopology(0));
   EXPECT_FALSE(g.vertexInRing(0));
   // Removing 1-2 opens the ring but leaves 1 and 2 joined through 0, so the number of components
   // stays at 3.
   EXPECT_EQ(3, g.countComponents());
   EXPECT_EQ(2, g.vertexComponent(6));
   g.addEdge(6, 5);
   EXPECT_EQ(2, g.countComponents());
}

// Ring edges against their definition: an edge is a ring edge exactly when
// its ends stay joined without it. Random graphs with holes, several
// components and multiple ring systems; then rings far deeper than a call
// per vertex could follow.
TEST(GraphCacheTest, TopologyIsWhetherTheEndsStayJoined)
{
   // The fixed seed makes every run see the same graphs, so a failing round number can be
   // reproduced.
   std::mt19937 rng(17);
   for (int round = 0; round < 60; round++)
   {
      SCOPED_TRACE(round);
      Graph g;
      const int n = 4 + (int)(rng() % 30);
      addVertices(g, n);
      const int m = (int)(rng() % (2 * n));
      for (int i = 0; i < m; i++)
      {
         const int a = (int)(rng() % n), b = (int)(rng() % n);
         // addEdge() throws on loops and repeated edges, so such draws are dropped and a graph may
         // end up with fewer than m edges.
         if (a != b && g.findEdgeIndex(a, b) < 0)
            g.addEdge(a, b);
      }
      if (round % 3 == 0)
         g.removeVertex((int)(rng() % n));
      for (int e = g.edgeBegin(); e != g.edgeEnd(); e = g.edgeNext(e))
      {
         // breadth-first from one end without the edge
         const Edge &edge = g.getEdge(e);
         // Sized by the slot end and not by the vertex count, because after a removal the indices
         // can run past the count.
         std::vector<char> seen(g.vertexEnd(), 0);
         std::vector<int> queue{edge.begin};
         seen[edge.begin] = 1;
         for (size_t q = 0; q < queue.size(); q++)
         {
            const Vertex &v = g.getVertex(queue[q]);
            for (int j = v.neiBegin(); j != v.neiEnd(); j = v.neiNext(j))
               if (v.neiEdge(j) != e && !seen[v.neiVertex(j)])
               {
                  seen[v.neiVertex(j)] = 1;
                  queue.push_back(v.neiVertex(j));
               }
         }
         // If the far end was still reached, another route exists and the edge lies on a ring;
         // this recomputation is what the cached answer is held against.
         EXPECT_EQ(seen[edge.end] ? EDGE_TOPOLOGY_RING : EDGE_TOPOLOGY_CHAIN, g.getEdgeTopology(e)) << e;
      }
   }

   // one ring of 200,000 vertices with a tail of 100,000
   Graph big;
   const int ring = 200000, tail = 100000;
   addVertices(big, ring + tail);
   for (int i = 0; i + 1 < ring + tail; i++)
      big.addEdge(i, i + 1);
   // Closes the ring: 199,999 path edges plus this one make 200,000 ring edges. The edges from
   // vertex 199,999 onwards into the tail are chain edges.
   big.addEdge(ring - 1, 0);
   int ring_edges = 0;
   for (int e = big.edgeBegin(); e != big.edgeEnd(); e = big.edgeNext(e))
      ring_edges += big.getEdgeTopology(e) == EDGE_TOPOLOGY_RING;
   EXPECT_EQ(ring, ring_edges);
}

TEST(GraphCacheTest, LoaderSetTopologies)
{
   Graph g;
   makeTriangle(g);

   g.setEdgeTopology(0, EDGE_TOPOLOGY_CHAIN);
   g.setEdgeTopology(1, EDGE_TOPOLOGY_CHAIN);
   g.setEdgeTopology(2, EDGE_TOPOLOGY_CHAIN);
   // Without this call the values set above would not be taken as valid. Once it is made they are
   // returned as given, even though a triangle's edges are really ring edges.
   g.validateEdgeTopologies();
   EXPECT_EQ(EDGE_TOPOLOGY_CHAIN, g.getEdgeTopology(0));

   // Setting an index beyond the known ones extends the array and fills the gap, 3 and 4, with -1.
   // It does not require that the edge exists.
   g.setEdgeTopology(5, EDGE_TOPOLOGY_RING);
   EXPECT_EQ(-1, g.getEdgeTopology(3));
   EXPECT_EQ(-1, g.getEdgeTopology(4));
   EXPECT_EQ(EDGE_TOPOLOGY_RING, g.getEdgeTopology(5));

   g.addVertex();
   // Adding an edge discards the values set by hand; the next read computes all of them, so edge 0
   // turns from chain to ring.
   g.addEdge(3, 0);
   EXPECT_EQ(EDGE_TOPOLOGY_RING, g.getEdgeTopology(0));
   EXPECT_EQ(EDGE_TOPOLOGY_CHAIN, g.getEdgeTopology(3));
}

TEST(GraphCacheTest, HolesReadAsMinusOne)
{
   Graph g;
   addVertices(g, 4);
   g.addEdge(0, 1); // 0
   g.addEdge(1, 2); // 1
   g.addEdge(2, 3); // 2
   // Takes edges 0 and 1 along, leaving vertex 0 alone and 2-3 joined: two components, with -1 in
   // the place of the hole.
   g.removeVertex(1);

   EXPECT_EQ(EDGE_TOPOLOGY_CHAIN, g.getEdgeTopology(2));
   EXPECT_EQ(-1, g.getEdgeTopology(0));
   EXPECT_EQ(2, g.countComponents());
   EXPECT_EQ((std::vector<int>{0, -1, 1, 1}), toVector(g.getDecomposition()));
   EXPECT_EQ(1, g.countComponentVertices(0));
   EXPECT_EQ(2, g.countComponentVertices(1));
   EXPECT_THROW(g.countComponentEdges(2), ArrayError);
}

// The edges of a whole structure laid out at once give the graph of adding
// them one by one: indices, ends, neighbour orders, what later edits and
// removals see, and the error and partial graph of a bad edge.
TEST(GraphTest, EdgesGivenAtOnceEqualEdgesAddedInTurn)
{
   struct Case
   {
      const char *name;
      int vertices;
      std::vector<int> removed; // vertices taken out before the edges
      // Flat pairs of begin and end, one pair per edge: {0, 1, 1, 2} stands for 0-1 and 1-2.
      std::vector<int> ends;
   };
   // From "loop" on, each case has a bad edge at its end. In "loop", 0-1 goes in before 2-2 fails,
   // so both ways must leave 0-1 behind.
   const Case cases[] = {
       {"one edge", 2, {}, {0, 1}},
       {"ring and branch, ends in any order", 6, {}, {0, 1, 1, 2, 2, 3, 3, 4, 4, 0, 5, 2}},
       {"star", 5, {}, {0, 1, 2, 0, 0, 3, 4, 0}},
       {"isolated vertices between", 7, {}, {6, 0, 3, 6}},
       {"with holes", 5, {1, 3}, {0, 2, 4, 2}},
       {"loop", 3, {}, {0, 1, 2, 2}},
       {"second edge between two", 4, {}, {0, 1, 1, 2, 2, 1}},
       {"second edge, reversed", 3, {}, {0, 1, 1, 0}},
       {"end past the vertices", 3, {}, {0, 1, 1, 3}},
       {"end at a hole", 4, {2}, {0, 1, 1, 2}},
       {"negative end", 3, {}, {0, -1}},
   };
   // Writes out neighbour order, edge indices and edge directions as text, so that one comparison
   // covers them all. A single edge 0-1 gives "0: 1/0;1: 0/0; 0-1".
   auto describe = [](Graph &g) {
      std::string res;
      for (int v : vertices(g))
      {
         res += std::to_string(v) + ":";
         for (auto &p : neighbors(g, v))
            res += " " + std::to_string(p.first) + "/" + std::to_string(p.second);
         res += ";";
      }
      for (int e : edges(g))
         res += " " + std::to_string(g.getEdge(e).begin) + "-" + std::to_string(g.getEdge(e).end);
      return res;
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      Graph one, all;
      for (Graph *g : {&one, &all})
      {
         // a graph used before, cleared, as a reader's reused molecule is
         addVertices(*g, 3);
         // Clearing keeps the slots of the node pool, so the bulk call has to lay out its lists
         // over a pool that is not fresh.
         g->addEdge(0, 1);
         g->addEdge(2, 1);
         g->clear();
         addVertices(*g, c.vertices);
         for (int v : c.removed)
            g->removeVertex(v);
      }
      int count = (int)c.ends.size() / 2;
      std::string error_one, error_all;
      // Each way gets its own try block, so that after a failure both graphs can still be compared
      // in their partial state.
      try
      {
         for (int i = 0; i < count; i++)
            one.addEdge(c.ends[2 * i], c.ends[2 * i + 1]);
      }
      catch (Exception &e)
      {
         error_one = e.message();
      }
      try
      {
         all.addEdgesToEdgeless(c.ends.data(), count);
      }
      catch (Exception &e)
      {
         error_all = e.message();
      }
      EXPECT_EQ(error_one, error_all);
      EXPECT_EQ(describe(one), describe(all));
      EXPECT_EQ(one.edgeCount(), all.edgeCount());

      // both keep working alike: one more edge, a removal, the rings
      if (error_one.empty() && c.vertices - (int)c.removed.size() >= 2)
      {
         // These edits use the lists as ordinary ones: the new vertex is linked to the first
         // existing one, then edge 0 is unlinked from both its ends. Links laid out wrongly by the
         // bulk call would surface here.
         for (Graph *g : {&one, &all})
         {
            int v = g->addVertex();
            g->addEdge(v, g->vertexBegin());
            g->removeEdge(0);
         }
         EXPECT_EQ(describe(one), describe(all));
         EXPECT_EQ(one.sssrCount(), all.sssrCount());
      }
   }

   Graph g;
   addVertices(g, 2);
   g.addEdge(0, 1);
   int ends[] = {1, 0};
   // The graph must have no edges when this method is called; with 0-1 present it throws.
   EXPECT_THROW(g.addEdgesToEdgeless(ends, 1), Graph::Error);
}
