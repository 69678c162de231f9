/*
 * Checks cached neighbour blocks and the vertex list built from a graph. setGraph binds the graph
 * and drops earlier data, and blocks and the list are then built on first request. Cached data
 * does not follow later changes to the graph, so setGraph must be called again after one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/exception.h"
#include "graph/graph.h"
#include "graph/graph_fast_access.h"

using namespace tavrel;

namespace {

// Copies the block at once, so the result does not depend on the data arrays staying put during
// later calls.
std::vector<int> block(GraphFastAccess &fa, int v)
{
    int count;
    const int *p = fa.getVertexNeiVertices(v, count);
    return std::vector<int>(p, p + count);
}

std::vector<int> edgeBlock(GraphFastAccess &fa, int v)
{
    int count;
    const int *p = fa.getVertexNeiEdges(v, count);
    return std::vector<int>(p, p + count);
}

} // namespace

TEST(GraphFastAccess, BlocksFollowNeighbourListOrderNotIndexOrder)
{
    Graph g;
    for (int i = 0; i < 4; i++)
        g.addVertex();
    int e03 = g.addEdge(0, 3);
    int e01 = g.addEdge(0, 1);
    int e20 = g.addEdge(2, 0);

    GraphFastAccess fa;
    fa.setGraph(g);
    // Neighbours appear in the order the edges were added, and edge 2-0 counts for vertex 0
    // although it was added from the other end.
    EXPECT_EQ((std::vector<int>{3, 1, 2}), block(fa, 0));
    EXPECT_EQ((std::vector<int>{e03, e01, e20}), edgeBlock(fa, 0));
    EXPECT_EQ((std::vector<int>{0}), block(fa, 3));

    EXPECT_EQ(e20, fa.findEdgeIndex(0, 2));
    EXPECT_EQ(e20, fa.findEdgeIndex(2, 0));
    EXPECT_EQ(-1, fa.findEdgeIndex(1, 3));
    EXPECT_EQ(-1, fa.findEdgeIndex(1, 1));
}

TEST(GraphFastAccess, OffsetsStayValidWhileOtherBlocksAreBuilt)
{
    // The enumerator walks one block by offset while its tests build others.
    Graph g;
    for (int i = 0; i < 40; i++)
        g.addVertex();
    for (int i = 1; i < 40; i++)
        g.addEdge(0, i);
    for (int i = 1; i + 1 < 40; i++)
        g.addEdge(i, i + 1);

    GraphFastAccess fa;
    fa.setGraph(g);
    int count;
    // An offset is held instead of a pointer because building other blocks in the loop may move
    // the data, while positions within it stay the same.
    int offset = fa.prepareVertexNeiVertices(0, count);
    ASSERT_EQ(39, count);
    for (int j = 0; j < count; j++)
    {
        int w = fa.getVertexNeiVertiex(offset, j);
        EXPECT_EQ(j + 1, w);
        int c2;
        fa.getVertexNeiVertices(w, c2); // grows the data arrays
        // Vertices 1 and 39 end the chain and have degree 2, and those between have 3.
        EXPECT_EQ(g.getVertex(w).degree(), c2);
    }
}

TEST(GraphFastAccess, IsolatedVertexGetsEmptyBlockBuiltOnce)
{
    Graph g;
    g.addVertex();
    g.addVertex();
    g.addVertex();
    g.addEdge(0, 1);

    GraphFastAccess fa;
    fa.setGraph(g);
    // The odd start value proves that the call writes the count even when there are no neighbours.
    int count = -5;
    int off2 = fa.prepareVertexNeiVertices(2, count);
    EXPECT_EQ(0, count);
    EXPECT_GE(off2, 0);
    // Building a later block must not rebuild vertex 2 at a new start.
    block(fa, 0);
    EXPECT_EQ(off2, fa.prepareVertexNeiVertices(2, count));
    EXPECT_EQ(0, count);
}

TEST(GraphFastAccess, VertexListSkipsHolesAndIsBuiltLazily)
{
    Graph g;
    for (int i = 0; i < 5; i++)
        g.addVertex();
    g.addEdge(0, 4);
    g.removeVertex(1);
    g.removeVertex(3);

    GraphFastAccess fa;
    fa.setGraph(g);
    EXPECT_EQ(0, fa.vertexCount());

    int count;
    const int *list = fa.prepareVertices(count);
    ASSERT_EQ(3, count);
    EXPECT_EQ(0, list[0]);
    EXPECT_EQ(2, list[1]);
    EXPECT_EQ(4, list[2]);
    EXPECT_EQ(3, fa.vertexCount());
    // The argument is a position in the list, not a graph index: position 2 holds vertex 4.
    EXPECT_EQ(4, fa.getVertex(2));

    // A hole has no neighbour list in the graph.
    EXPECT_THROW(fa.prepareVertexNeiVerticesAndEdges(1), PoolError);
}

TEST(GraphFastAccess, VertexAddedAfterSetGraphNeedsRebinding)
{
    Graph g;
    g.addVertex();
    g.addVertex();
    g.addEdge(0, 1);

    GraphFastAccess fa;
    fa.setGraph(g);
    EXPECT_EQ((std::vector<int>{1}), block(fa, 0));

    int v = g.addVertex();
    g.addEdge(v, 0);
    int count;
    try
    {
        fa.getVertexNeiVertices(v, count);
        FAIL() << "expected an array error";
    }
    catch (ArrayError &e)
    {
        // The new vertex has index 2, but the tables were sized for the two vertices present at
        // setGraph.
        EXPECT_EQ(std::string("array: invalid index 2 (size=2)"), e.message());
    }
    EXPECT_THROW(fa.findEdgeIndex(-1, 0), ArrayError);
    // The cached block of vertex 0 is stale until rebinding.
    EXPECT_EQ((std::vector<int>{1}), block(fa, 0));

    fa.setGraph(g);
    EXPECT_EQ((std::vector<int>{1, 2}), block(fa, 0));
    EXPECT_EQ((std::vector<int>{0}), block(fa, v));
    int n;
    fa.prepareVertices(n);
    EXPECT_EQ(3, n);
}

TEST(GraphFastAccess, ReboundToSmallerGraphForgetsOldData)
{
    Graph big;
    for (int i = 0; i < 6; i++)
        big.addVertex();
    for (int i = 0; i + 1 < 6; i++)
        big.addEdge(i, i + 1);
    Graph small;
    small.addVertex();
    small.addVertex();

    GraphFastAccess fa;
    fa.setGraph(big);
    int count;
    fa.prepareVertices(count);
    block(fa, 1);
    fa.setGraph(small);
    EXPECT_EQ(0, fa.vertexCount());
    // Vertex 1 had neighbours 0 and 2 in the larger graph, so an old block would be visible here.
    EXPECT_EQ((std::vector<int>{}), block(fa, 1));
    // Index 2 was valid for the larger graph and must now be out of range.
    EXPECT_THROW(fa.prepareVertexNeiVerticesAndEdges(2), ArrayError);
    fa.prepareVertices(count);
    EXPECT_EQ(2, count);
}
