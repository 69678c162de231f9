/*
 * Checks how GraphEmbeddingsStorage decides whether an embedding of one graph in another is new,
 * and what it keeps for those it accepts. The fixture supplies a triangle and a three-vertex path;
 * the tests hand addEmbedding a mapping array, indexed by subgraph vertex and holding supergraph
 * vertices, look at its bool result, and then read the stored lists back by embedding index.
 * Vertex and edge lists are compared as multisets, so their order is not tested but a repeated
 * entry would show. Option fields are set before the first embedding goes in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "foundation/exception.h"
#include "graph/embeddings_storage.h"
#include "graph/graph.h"
#include "graph/graph_builders.h"

using namespace tavrel;
using tavrel_test::build;

namespace {

// A list getter returns the data and writes the length through its reference argument; this
// pointer type lets one helper serve both vertices and edges.
typedef const int *(GraphEmbeddingsStorage::*ListGetter)(int, int &) const;

std::multiset<int> asSet(const GraphEmbeddingsStorage &s, ListGetter get, int index)
{
    // The getter sets n, so the call needs a statement of its own before p + n is formed.
    int n;
    const int *p = (s.*get)(index, n);
    return std::multiset<int>(p, p + n);
}

std::multiset<int> verticesOf(const GraphEmbeddingsStorage &s, int index)
{
    return asSet(s, &GraphEmbeddingsStorage::getVertices, index);
}

std::multiset<int> edgesOf(const GraphEmbeddingsStorage &s, int index)
{
    return asSet(s, &GraphEmbeddingsStorage::getEdges, index);
}

class EmbeddingsStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Edge indices follow the order of these lists: in the triangle 0 is 0-1, 1 is 1-2 and 2
        // is 2-0. The edge sets expected in the tests rely on that.
        build(triangle, 3, {{0, 1}, {1, 2}, {2, 0}});
        build(path3, 3, {{0, 1}, {1, 2}});
    }

    Graph triangle;
    Graph path3;
};

} // namespace

TEST_F(EmbeddingsStorageTest, PathInTriangleByVerticesOrByEdges)
{
    // Same three vertices; the first uses edges 0-1, 1-2, the second 1-2, 2-0.
    int m1[] = {0, 1, 2};
    int m2[] = {1, 2, 0};

    for (bool by_edges : {false, true})
    {
        GraphEmbeddingsStorage s;
        s.unique_by_edges = by_edges;
        EXPECT_TRUE(s.addEmbedding(triangle, path3, m1));
        // By vertices both mappings give the set {0, 1, 2}, so the second is refused. By edges
        // they give {0, 1} and {1, 2}, so it is new.
        EXPECT_EQ(by_edges, s.addEmbedding(triangle, path3, m2)) << by_edges;
        EXPECT_EQ(by_edges ? 2 : 1, s.count());
        // Comparing by edges is enough to have the edges stored, without save_edges; in the
        // by-vertices round the list reads as empty.
        EXPECT_EQ(by_edges ? 2u : 0u, edgesOf(s, 0).size());
        if (by_edges)
        {
            EXPECT_EQ((std::multiset<int>{0, 1}), edgesOf(s, 0));
            EXPECT_EQ((std::multiset<int>{1, 2}), edgesOf(s, 1));
        }
    }
}

TEST_F(EmbeddingsStorageTest, AutomorphicRingEmbeddingsAreOne)
{
    int id[] = {0, 1, 2};
    int rot[] = {2, 0, 1};
    int refl[] = {0, 2, 1};
    // All three mappings cover the whole triangle. The rotation, for example, sends edges 0, 1, 2
    // to 2, 0, 1, which is the same set, so neither way of comparing can tell them apart.
    for (bool by_edges : {false, true})
    {
        GraphEmbeddingsStorage s;
        s.unique_by_edges = by_edges;
        EXPECT_TRUE(s.addEmbedding(triangle, triangle, id));
        EXPECT_FALSE(s.addEmbedding(triangle, triangle, rot));
        EXPECT_FALSE(s.addEmbedding(triangle, triangle, refl));
        EXPECT_EQ(1, s.count());
    }
}

TEST_F(EmbeddingsStorageTest, NoUniquenessCheckStoresDuplicates)
{
    GraphEmbeddingsStorage s;
    s.check_uniqueness = false;
    int m[] = {0, 1, 2};
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(s.addEmbedding(triangle, path3, m));
    EXPECT_EQ(3, s.count());
}

TEST_F(EmbeddingsStorageTest, CollidingKeysAreChainedAndCompared)
{
    // Set hash h(x) = x*134775813+1: {a, b} and {c, d} collide when
    // h(a)^h(b) == h(c)^h(d). Find such sets among small vertex numbers.
    auto h = [](unsigned x) { return x * 134775813u + 1u; };
    // A negative a doubles as the "not found yet" flag that ends the three outer loops; the
    // innermost one does not test it and needs the break.
    int a = -1, b = -1, c = -1, d = -1;
    for (int i = 0; i < 64 && a < 0; i++)
        for (int j = i + 1; j < 64 && a < 0; j++)
            for (int k = 0; k < 64 && a < 0; k++)
                for (int l = k + 1; l < 64; l++)
                    if ((k != i || l != j) && (h(i) ^ h(j)) == (h(k) ^ h(l)))
                    {
                        a = i, b = j, c = k, d = l;
                        break;
                    }
    ASSERT_GE(a, 0) << "no colliding pair found";

    Graph super;
    // Neither graph has edges, so the sets differ by their vertices alone, and 64 vertices cover
    // every number the search can yield.
    build(super, 64, {});
    Graph sub;
    build(sub, 2, {});
    GraphEmbeddingsStorage s;
    int m1[] = {a, b};
    int m2[] = {c, d};
    int m3[] = {d, c};
    int m4[] = {b, a};
    EXPECT_TRUE(s.addEmbedding(super, sub, m1));
    EXPECT_TRUE(s.addEmbedding(super, sub, m2));
    // Duplicates of both chain members are found through the chain.
    EXPECT_FALSE(s.addEmbedding(super, sub, m3));
    EXPECT_FALSE(s.addEmbedding(super, sub, m4));
    EXPECT_EQ(2, s.count());
    EXPECT_EQ((std::multiset<int>{c, d}), verticesOf(s, 1));
}

TEST_F(EmbeddingsStorageTest, UnmappedVerticesAndHolesInMapping)
{
    Graph sub;
    build(sub, 4, {{0, 1}, {1, 2}, {2, 3}});
    // Leaves slot 2 as a hole and takes edges 1-2 and 2-3 with it, so 0-1 is the one edge still to
    // be mapped.
    sub.removeVertex(2);

    GraphEmbeddingsStorage s;
    s.save_mapping = true;
    s.save_edges = true;
    int m[] = {1, 0, 12345, -3};
    EXPECT_TRUE(s.addEmbedding(triangle, sub, m));

    int n;
    const int *map = s.getMappingSub(0, n);
    // The mapping is returned as it was given, one entry per vertex slot including the hole. The
    // 12345 at the hole is kept but not used as a vertex, and -3 counts as unmapped.
    ASSERT_EQ(4, n);
    EXPECT_EQ((std::vector<int>{1, 0, 12345, -3}), std::vector<int>(map, map + n));
    EXPECT_EQ((std::multiset<int>{0, 1}), verticesOf(s, 0));
    EXPECT_EQ((std::multiset<int>{0}), edgesOf(s, 0));
}

TEST_F(EmbeddingsStorageTest, EmbeddingWithoutMappedVertexCounts)
{
    GraphEmbeddingsStorage s;
    EXPECT_TRUE(s.isEmpty());
    int none[] = {-1, -2, -3};
    EXPECT_TRUE(s.addEmbedding(triangle, path3, none));
    EXPECT_EQ(1, s.count());
    EXPECT_FALSE(s.isEmpty());
    // Starts at a value the getter must overwrite, so that a length left unset would be noticed.
    int n = -1;
    s.getVertices(0, n);
    EXPECT_EQ(0, n);
    // A second empty embedding is a duplicate of the first.
    EXPECT_FALSE(s.addEmbedding(triangle, path3, none));
}

TEST_F(EmbeddingsStorageTest, UnmappableEdgeFailsAndLeavesStoreUnchanged)
{
    Graph super;
    build(super, 3, {{0, 1}});
    GraphEmbeddingsStorage s;
    s.save_edges = true;
    s.save_mapping = true;
    // Path edge 1-2 is skipped because vertex 2 is unmapped; 0-1 falls on the one edge of super.
    int good[] = {0, 1, -1};
    EXPECT_TRUE(s.addEmbedding(super, path3, good));

    int bad[] = {0, 1, 2}; // path edge 1-2 has no partner
    try
    {
        s.addEmbedding(super, path3, bad);
        FAIL() << "expected an error";
    }
    catch (GraphEmbeddingsStorage::Error &e)
    {
        EXPECT_EQ(std::string("embeddings storage: Edge should be mapped"), e.message());
    }
    EXPECT_EQ(1, s.count());

    // The failed embedding left nothing behind: no duplicate of it is found
    // and the store keeps working.
    int other[] = {1, 0, -1};
    // Covers the vertices {0, 1} just as the first embedding does, hence a duplicate.
    EXPECT_FALSE(s.addEmbedding(super, path3, other));
    int bad_subset[] = {0, -1, 2};
    // Vertices 0 and 2 are not adjacent in the path, so no edge has both ends mapped and none is
    // required in super.
    EXPECT_TRUE(s.addEmbedding(super, path3, bad_subset));
    int third[] = {2, -1, -1};
    EXPECT_TRUE(s.addEmbedding(super, path3, third));
    EXPECT_EQ(3, s.count());
    int n;
    EXPECT_EQ((std::multiset<int>{2}), verticesOf(s, 2));
    s.getEdges(2, n);
    EXPECT_EQ(0, n);
    // Index 2 reads back its own vertex, edge and mapping data, which shows that the failed call
    // did not shift what was stored after it.
    const int *map = s.getMappingSub(2, n);
    EXPECT_EQ((std::vector<int>{2, -1, -1}), std::vector<int>(map, map + n));
}

TEST_F(EmbeddingsStorageTest, BadIndexAndClear)
{
    GraphEmbeddingsStorage s;
    int m[] = {0, 1, 2};
    s.addEmbedding(triangle, path3, m);
    int n;
    try
    {
        s.getVertices(1, n);
        FAIL() << "expected an array error";
    }
    catch (ArrayError &e)
    {
        EXPECT_EQ(std::string("array: invalid index 1 (size=1)"), e.message());
    }
    EXPECT_THROW(s.getEdges(-1, n), ArrayError);
    EXPECT_THROW(s.getMappingSub(1, n), ArrayError);

    s.clear();
    EXPECT_EQ(0, s.count());
    EXPECT_TRUE(s.isEmpty());
    // The same mapping is new again, so clear() also drops what duplicates are looked up in.
    EXPECT_TRUE(s.addEmbedding(triangle, path3, m));
    EXPECT_EQ(1, s.count());
}
