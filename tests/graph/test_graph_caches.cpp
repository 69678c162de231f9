/*
 * Tests the data that Graph computes on demand and keeps: edge topologies, smallest rings and
 * connected components. Most tests query a graph so that its caches fill, change it and query
 * again. The answer must then match a graph that never computed anything or, where an operation
 * keeps a cache, still be the old one. Snapshot gathers the answers so that two graphs can be
 * compared in one step. Edge topologies stand apart from the ring data: a stored value may
 * contradict the rings without changing them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "graph/graph_builders.h"

using namespace tavrel;
using tavrel_test::EdgeList;
using tavrel_test::build;

namespace
{

// Keeps the list's own order, which several tests compare exactly. The walk goes through next()
// because list positions need not be consecutive.
std::vector<int> toVector(const List<int> &list)
{
   std::vector<int> res;
   for (int i = list.begin(); i != list.end(); i = list.next(i))
      res.push_back(list[i]);
   return res;
}

// Everything the caches answer, for used vertices and edges only.
struct Snapshot
{
   // One value per used edge, in iteration order and without its index, so comparing makes sense
   // for graphs that went through the same steps.
   std::vector<int> topology;
   std::vector<std::vector<int>> ring_edges;
   std::vector<std::vector<int>> ring_vertices;
   // First the size of the smallest ring through the vertex, then the number of rings through it;
   // both are 0 off the rings.
   std::vector<std::pair<int, int>> ring_size_and_count;
   std::vector<int> components;
   std::vector<std::pair<int, int>> component_sizes;

   bool operator==(const Snapshot &o) const
   {
      return topology == o.topology && ring_edges == o.ring_edges && ring_vertices == o.ring_vertices &&
             ring_size_and_count == o.ring_size_and_count && components == o.components &&
             component_sizes == o.component_sizes;
   }
};

// GoogleTest finds this overload through the argument's namespace and calls it when a comparison
// fails, so the message shows two counts instead of raw bytes.
void PrintTo(const Snapshot &s, std::ostream *os)
{
   *os << "rings " << s.ring_edges.size() << ", components " << s.component_sizes.size();
}

// Asking is what fills the caches, so a call whose result is ignored still has an effect. With
// with_topology false the edge topologies stay unread, for graphs that hold planted values.
Snapshot snapshot(Graph &g, bool with_topology = true)
{
   Snapshot s;
   if (with_topology)
      for (int e = g.edgeBegin(); e != g.edgeEnd(); e = g.edgeNext(e))
         s.topology.push_back(g.getEdgeTopology(e));
   for (int i = 0; i < g.sssrCount(); i++)
   {
      s.ring_edges.push_back(toVector(g.sssrEdges(i)));
      s.ring_vertices.push_back(toVector(g.sssrVertices(i)));
   }
   for (int v = g.vertexBegin(); v != g.vertexEnd(); v = g.vertexNext(v))
   {
      s.ring_size_and_count.push_back({g.vertexSmallestRingSize(v), g.vertexCountSSSR(v)});
      s.components.push_back(g.vertexComponent(v));
   }
   for (int c = 0; c < g.countComponents(); c++)
      s.component_sizes.push_back({g.countComponentVertices(c), g.countComponentEdges(c)});
   return s;
}

// Triangle 0-1-2 (edges 0, 1, 2), pendant 3 on 0 (edge 3), the separate
// edge 4-5 (edge 4) and the isolated vertex 6.
void buildFixture(Graph &g)
{
   build(g, 7, {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {4, 5}});
}

// Edges 0 to 5 form the first ring. Edge 4, (4, 5), is shared and closes the second ring together
// with edges 6 to 10.
const EdgeList kNaphthalene = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0},
                               {4, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 5}};

} // namespace

TEST(GraphCachesTest, NoEdges)
{
   Graph g;
   build(g, 3, {});
   EXPECT_EQ(0, g.sssrCount());
   EXPECT_EQ(3, g.countComponents());
   for (int v = 0; v < 3; v++)
   {
      EXPECT_EQ(0, g.vertexSmallestRingSize(v));
      EXPECT_EQ(0, g.vertexCountSSSR(v));
      // Components are numbered in vertex order, so with no edges component v is just vertex v.
      EXPECT_EQ(v, g.vertexComponent(v));
      EXPECT_EQ(1, g.countComponentVertices(v));
      EXPECT_EQ(0, g.countComponentEdges(v));
   }
   EXPECT_THROW(g.sssrEdges(0), ArrayError);

   Graph empty;
   EXPECT_EQ(0, empty.sssrCount());
   EXPECT_EQ(0, empty.countComponents());
}

TEST(GraphCachesTest, TriangleWithPendant)
{
   Graph g;
   build(g, 4, {{0, 1}, {1, 2}, {2, 0}, {3, 0}});

   // Ring edges give 1; the pendant edge lies on no cycle and gives 2.
   EXPECT_EQ((std::vector<int>{1, 1, 1, 2}), snapshot(g).topology);
   EXPECT_TRUE(g.vertexInRing(0));
   EXPECT_FALSE(g.vertexInRing(3));

   ASSERT_EQ(1, g.sssrCount());
   EXPECT_EQ((std::vector<int>{2, 1, 0}), toVector(g.sssrEdges(0)));
   // edge 2 (2, 0) gives 2 and 0, edge 1 (1, 2) adds 1
   EXPECT_EQ((std::vector<int>{2, 0, 1}), toVector(g.sssrVertices(0)));
   EXPECT_EQ((std::vector<std::pair<int, int>>{{3, 1}, {3, 1}, {3, 1}, {0, 0}}), snapshot(g).ring_size_and_count);

   EXPECT_EQ(1, g.countComponents());
   EXPECT_EQ(4, g.countComponentVertices(0));
   // The three triangle edges plus the pendant, which belongs to the component though not to the
   // ring.
   EXPECT_EQ(4, g.countComponentEdges(0));
   EXPECT_THROW(g.sssrVertices(1), ArrayError);
   EXPECT_THROW(g.vertexSmallestRingSize(4), ArrayError);
}

TEST(GraphCachesTest, FusedAndSpiroRings)
{
   Graph naphthalene;
   build(naphthalene, 10, kNaphthalene);
   ASSERT_EQ(2, naphthalene.sssrCount());
   EXPECT_EQ((std::vector<int>{5, 4, 3, 2, 1, 0}), toVector(naphthalene.sssrEdges(0)));
   // Edge 4 appears in both lists, so its ends 4 and 5 are the two vertices counted twice below.
   EXPECT_EQ((std::vector<int>{4, 10, 9, 8, 7, 6}), toVector(naphthalene.sssrEdges(1)));
   for (int v = 0; v < 10; v++)
   {
      SCOPED_TRACE(v);
      EXPECT_EQ(6, naphthalene.vertexSmallestRingSize(v));
      EXPECT_EQ(v == 4 || v == 5 ? 2 : 1, naphthalene.vertexCountSSSR(v));
   }
   std::set<int> ring0, ring1;
   for (int v : toVector(naphthalene.sssrVertices(0)))
      ring0.insert(v);
   for (int v : toVector(naphthalene.sssrVertices(1)))
      ring1.insert(v);
   EXPECT_EQ((std::set<int>{0, 1, 2, 3, 4, 5}), ring0);
   EXPECT_EQ((std::set<int>{4, 5, 6, 7, 8, 9}), ring1);

   // spiro: a four-ring and a triangle share vertex 0; the smaller wins
   Graph spiro;
   build(spiro, 6, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {4, 5}, {5, 0}});
   ASSERT_EQ(2, spiro.sssrCount());
   EXPECT_EQ(3, spiro.vertexSmallestRingSize(0));
   EXPECT_EQ(2, spiro.vertexCountSSSR(0));
   // Vertex 2 lies on the square only, so the triangle at vertex 0 must not affect it.
   EXPECT_EQ(4, spiro.vertexSmallestRingSize(2));
   EXPECT_EQ(3, spiro.vertexSmallestRingSize(5));
}

TEST(GraphCachesTest, GraphIndicesAcrossHoles)
{
   // Triangle 2-4-6 built among removed vertices and edges.
   Graph g;
   build(g, 8, {{0, 1}, {2, 4}, {1, 3}, {4, 6}, {6, 2}, {5, 7}});
   // This takes edge 0 along, and removing vertex 3 takes edge 2. With edge 5 gone too, edges 1, 3
   // and 4 remain, and the answers must use these indices, not the positions 0, 1 and 2 among the
   // remaining edges.
   g.removeVertex(0);
   g.removeVertex(3);
   g.removeEdge(5);

   ASSERT_EQ(1, g.sssrCount());
   std::vector<int> edges = toVector(g.sssrEdges(0));
   EXPECT_EQ((std::set<int>{1, 3, 4}), std::set<int>(edges.begin(), edges.end()));
   std::vector<int> vertices = toVector(g.sssrVertices(0));
   EXPECT_EQ((std::set<int>{2, 4, 6}), std::set<int>(vertices.begin(), vertices.end()));
   EXPECT_EQ(3, g.vertexSmallestRingSize(6));
   EXPECT_EQ(0, g.vertexSmallestRingSize(1));
   EXPECT_EQ(0, g.vertexSmallestRingSize(7));
   EXPECT_EQ(EDGE_TOPOLOGY_RING, g.getEdgeTopology(4));
   // components {1}, {2, 4, 6}, {5}, {7}
   EXPECT_EQ(4, g.countComponents());
   // With vertex 0 gone, vertex 1 opens component 0 and the triangle becomes component 1.
   EXPECT_EQ(1, g.vertexComponent(2));
   EXPECT_EQ(3, g.countComponentEdges(1));
}

TEST(GraphCachesTest, InvalidationTable)
{
   // Each case: caches computed after setup, topology entries then planted
   // with a value no computation gives, then the operation. A dropped cache
   // must answer as a graph that never computed anything.
   struct Case
   {
      std::string name;
      std::function<void(Graph &)> setup;
      std::function<void(Graph &)> op;
      // When true, the planted topologies must be gone after op; when false, each one must survive
      // it.
      bool drops_topology;
   };
   auto none = [](Graph &) {};
   const std::vector<Case> cases = {
       {"addEdge closing a ring", none, [](Graph &g) { g.addEdge(3, 1); }, true},
       {"addEdge joining components", none, [](Graph &g) { g.addEdge(3, 4); }, true},
       {"removeEdge opening the ring", none, [](Graph &g) { g.removeEdge(1); }, true},
       {"removeEdge splitting a component", none, [](Graph &g) { g.removeEdge(3); }, true},
       {"removeVertex", none, [](Graph &g) { g.removeVertex(0); }, true},
       {"removeAllEdges", none, [](Graph &g) { g.removeAllEdges(); }, true},
       {"clear", none, [](Graph &g) { g.clear(); }, true},
       {"clear and rebuild", none, [](Graph &g) { g.clear(); build(g, 3, {{0, 1}, {1, 2}, {2, 0}}); }, true},
       // a new vertex keeps the edge topology but not the ring and
       // component data, which would not cover it
       {"addVertex in a new slot", none, [](Graph &g) { g.addVertex(); }, false},
       {"addVertex in the slot of a ring vertex",
        [](Graph &g) {
           // Frees vertex slot 2 before the caches are computed, so that addVertex is the only
           // change they go through.
           g.removeEdge(3);
           g.removeVertex(2);
        },
        [](Graph &g) { EXPECT_EQ(2, g.addVertex()); },
        false},
   };

   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      Graph g;
      buildFixture(g);
      c.setup(g);
      // The result is ignored: the call fills the caches, so that op has something to drop.
      snapshot(g);
      for (int e = g.edgeBegin(); e != g.edgeEnd(); e = g.edgeNext(e))
         g.setEdgeTopology(e, 7);
      // Declares the planted values valid, so a later read returns 7 unless op dropped them.
      g.validateEdgeTopologies();

      c.op(g);

      // Takes the same steps but is not queried before op, so it has no earlier answers to fall
      // back on.
      Graph fresh;
      buildFixture(fresh);
      c.setup(fresh);
      c.op(fresh);

      // Topology is left out here, since a planted 7 that was rightly kept would differ from the
      // computed value.
      EXPECT_EQ(snapshot(fresh, false), snapshot(g, false));
      if (c.drops_topology)
         EXPECT_EQ(snapshot(fresh).topology, snapshot(g).topology);
      else
         for (int e = g.edgeBegin(); e != g.edgeEnd(); e = g.edgeNext(e))
            EXPECT_EQ(7, g.getEdgeTopology(e));
   }
}

TEST(GraphCachesTest, AddedVertexIsItsOwnComponentOnNoRing)
{
   // Square 0-1-2-3 with a triangle 2-3-4; vertex 4 removed and its slot
   // reused after the caches were computed.
   Graph g;
   build(g, 5, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {2, 4}, {4, 3}});
   ASSERT_EQ(2, g.sssrCount());
   EXPECT_EQ(3, g.vertexSmallestRingSize(4));
   // Edges 4 and 5 go with the vertex, which opens the triangle and leaves the square as the only
   // ring.
   g.removeVertex(4);
   ASSERT_EQ(1, g.sssrCount());
   ASSERT_EQ(1, g.countComponents());

   EXPECT_EQ(4, g.addVertex());
   EXPECT_EQ(2, g.countComponents());
   EXPECT_EQ(1, g.vertexComponent(4));
   EXPECT_EQ(1, g.countComponentVertices(1));
   EXPECT_EQ(0, g.countComponentEdges(1));
   // This slot had ring size 3 before the removal; a value left over from then would show here.
   EXPECT_EQ(0, g.vertexSmallestRingSize(4));
   EXPECT_EQ(0, g.vertexCountSSSR(4));

   // No free slot is left, so the vertex is appended, past the indices in use when the caches were
   // last computed.
   EXPECT_EQ(5, g.addVertex());
   EXPECT_EQ(3, g.countComponents());
   EXPECT_EQ(2, g.vertexComponent(5));
   EXPECT_EQ(0, g.vertexSmallestRingSize(5));
   EXPECT_EQ(1, g.sssrCount());
   EXPECT_EQ(4, g.vertexSmallestRingSize(0));
}

TEST(GraphCachesTest, OperationsThatKeepTheCaches)
{
   Graph g;
   build(g, 4, {{0, 1}, {1, 2}, {2, 0}, {3, 0}});
   ASSERT_EQ((std::vector<int>{2, 0, 1}), toVector(g.sssrVertices(0)));
   g.getEdgeTopology(0);
   g.countComponents();

   // swapping the ends of edge 2 would start a recomputed vertex list with
   // 0; the kept cache still starts with 2
   g.swapEdgeEnds(2);
   EXPECT_EQ((std::vector<int>{2, 0, 1}), toVector(g.sssrVertices(0)));
   Graph swapped;
   build(swapped, 4, {{0, 1}, {1, 2}, {0, 2}, {3, 0}});
   // Edge 2 is (0, 2) here and gives 0 and 2, then edge 1 adds 1. The graph above would return
   // this order had the swap dropped its ring cache.
   EXPECT_EQ((std::vector<int>{0, 2, 1}), toVector(swapped.sssrVertices(0)));

   // a stored topology replaces the computed one without invalidating
   g.setEdgeTopology(3, EDGE_TOPOLOGY_RING);
   EXPECT_EQ(EDGE_TOPOLOGY_RING, g.getEdgeTopology(3));
   EXPECT_EQ(EDGE_TOPOLOGY_RING, g.getEdgeTopology(0));
   // The answer follows the edge topologies, not the ring cache: the stored value on edge 3 puts
   // vertex 3 on a ring, while the ring count stays 1.
   EXPECT_TRUE(g.vertexInRing(3));
   EXPECT_EQ(1, g.sssrCount());
}

TEST(GraphCachesTest, LoaderStoredTopology)
{
   Graph g;
   build(g, 3, {{0, 1}, {1, 2}, {2, 0}});
   // values a computation would never give come back untouched
   g.setEdgeTopology(0, EDGE_TOPOLOGY_CHAIN);
   g.setEdgeTopology(1, EDGE_TOPOLOGY_CHAIN);
   g.setEdgeTopology(2, EDGE_TOPOLOGY_RING);
   // Nothing was computed before, so this is what makes the stored values count as complete; the
   // reads below return them instead of computing.
   g.validateEdgeTopologies();
   EXPECT_EQ(EDGE_TOPOLOGY_CHAIN, g.getEdgeTopology(0));
   EXPECT_EQ(EDGE_TOPOLOGY_CHAIN, g.getEdgeTopology(1));
   // Both edges at vertex 1 are stored as chain, so it is reported off the rings although the
   // triangle runs through it.
   EXPECT_FALSE(g.vertexInRing(1));
   // the ring cache is computed on its own
   EXPECT_EQ(1, g.sssrCount());

   // one more edge recomputes every topology
   g.addVertex();
   // The new vertex alone would leave the topologies in place; adding the edge drops them. The
   // edge gets index 3 and lies on no cycle.
   g.addEdge(3, 2);
   EXPECT_EQ(EDGE_TOPOLOGY_RING, g.getEdgeTopology(0));
   EXPECT_EQ(EDGE_TOPOLOGY_RING, g.getEdgeTopology(1));
   EXPECT_EQ(EDGE_TOPOLOGY_CHAIN, g.getEdgeTopology(3));

   // entries below a stored index are added without a value
   Graph h;
   build(h, 3, {{0, 1}, {1, 2}, {2, 0}});
   h.getEdgeTopology(0);
   // The computed entries cover edges 0 to 2, so storing at 5 grows the array to six entries.
   // Indices 3 and 4 are filled with -1, and 6 is past the end.
   h.setEdgeTopology(5, EDGE_TOPOLOGY_RING);
   EXPECT_EQ(-1, h.getEdgeTopology(3));
   EXPECT_EQ(-1, h.getEdgeTopology(4));
   EXPECT_EQ(EDGE_TOPOLOGY_RING, h.getEdgeTopology(5));
   EXPECT_THROW(h.getEdgeTopology(6), ArrayError);
}

TEST(GraphCachesTest, CloneKeepingIndicesDropsEverything)
{
   Graph source;
   build(source, 5, {{0, 1}, {1, 2}, {2, 0}, {3, 4}});
   // Edge 3 goes with the vertex, leaving the triangle, the isolated vertex 4 and a hole at index
   // 3 that the clone must keep.
   source.removeVertex(3);

   Graph g;
   // computed on the empty graph
   EXPECT_EQ(0, g.sssrCount());
   EXPECT_EQ(0, g.countComponents());
   // From here the caches count as valid while holding nothing. If cloning left one standing, the
   // queries below would still answer for the empty graph.
   g.validateEdgeTopologies();

   g._cloneGraph_KeepIndices(source);
   EXPECT_EQ(EDGE_TOPOLOGY_RING, g.getEdgeTopology(2));
   EXPECT_EQ(1, g.sssrCount());
   EXPECT_EQ((std::vector<int>{2, 1, 0}), toVector(g.sssrEdges(0)));
   EXPECT_EQ(2, g.countComponents());
   EXPECT_EQ(1, g.vertexComponent(4));
   EXPECT_EQ(0, g.vertexSmallestRingSize(4));
}

TEST(GraphCachesTest, RepeatedComputationsReuseRingStorage)
{
   // rings recomputed many times over one graph keep their answers
   Graph g;
   build(g, 10, kNaphthalene);
   for (int round = 0; round < 50; round++)
   {
      ASSERT_EQ(2, g.sssrCount());
      ASSERT_EQ(2, g.vertexCountSSSR(4));
      // Edge 10 is (9, 5), and without it the second ring is open. The loop relies on addEdge
      // below getting index 10 back from the freed slot; otherwise the next round would not remove
      // the same edge.
      g.removeEdge(10);
      ASSERT_EQ(1, g.sssrCount());
      ASSERT_EQ(0, g.vertexSmallestRingSize(9));
      g.addEdge(9, 5);
   }
}
