/*
 * Checks a search for edge multiplicities of a given total, limited by a maximum per edge, a
 * capacity per node and set, and a capacity per set. The usual course is to build a graph and its
 * sets, construct a finder, set the node and set capacities, which start at 0, call findMatching
 * with the total, then read multiplicities and node counts back. One unit on an edge uses two
 * units of set capacity, one per end, and that doubling explains many of the expected numbers.
 * Network layout is checked through an inspector, and random problems are compared with an
 * exhaustive search.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "graph/graph_constrained_bmatching_finder.h"
#include "graph/graph_builders.h"
#include "test_support.h"

namespace tavrel
{

// White-box view of the finder's network layout.
struct GraphConstrainedBMatchingFinderInspector
{
   // Keeps a reference, so the finder must outlive the inspector. Values are read at the time of
   // the call and follow later capacity changes and searches.
   explicit GraphConstrainedBMatchingFinderInspector(const GraphConstrainedBMatchingFinder &f) : finder(f)
   {
   }

   const SkewSymmetricNetwork &network() const
   {
      return finder._network;
   }
   int sourceArc() const
   {
      return finder._source_edge;
   }
   // Gives the first vertex of the pair that stands for v. The second is one higher: graph vertex
   // 0 of the path maps to 4, and its symmetric partner is 5.
   int netVertex(int v) const
   {
      return finder._vertices_graph_to_net[v];
   }
   int edgeArc(int e) const
   {
      return finder._edges_graph_to_net[e];
   }
   int setVertex(int s) const
   {
      return finder._constraint_sets[s].vertex;
   }
   int setArc(int s) const
   {
      return finder._constraint_sets[s].capacity_arc;
   }
   // Yields -1 when set s does not itself list v. Membership through a child set does not count,
   // as NestedSets shows for the empty parent set 2.
   int nodeArc(int s, int v) const
   {
      return finder._vertices_capacity_arc_per_set[s][v];
   }

   const GraphConstrainedBMatchingFinder &finder;
};

} // namespace tavrel

using namespace tavrel;
using tavrel_test::build;
using tavrel_test::messageOf;

namespace
{

// Clears first, so one container can be refilled for several cases within a test. An empty inner
// list still produces a set, which NestedSets relies on for its parent.
void fillSets(ObjArray<Array<int>> &sets, const std::vector<std::vector<int>> &lists)
{
   sets.clear();
   for (const auto &list : lists)
   {
      Array<int> &set = sets.push();
      for (int v : list)
         set.push(v);
   }
}

// One row per arc, and the row's position is the arc's index. Reordering rows therefore changes
// what is being checked.
struct ExpectedArc
{
   int from;
   int to;
   int capacity;
};

// The size check comes first because the loop indexes the network by row number. A failed ASSERT
// here leaves only this helper, and the calling test goes on.
void expectArcs(const SkewSymmetricNetwork &net, const std::vector<ExpectedArc> &arcs)
{
   ASSERT_EQ((int)arcs.size(), net.g().edgeCount());
   for (int a = 0; a < (int)arcs.size(); a++)
   {
      EXPECT_EQ(arcs[a].from, net.g().getEdge(a).begin) << "arc " << a;
      EXPECT_EQ(arcs[a].to, net.g().getEdge(a).end) << "arc " << a;
      // The type is asked from the arc's begin vertex, so this also pins the direction of travel
      // along it.
      EXPECT_EQ(1, net.getArcType(a, arcs[a].from)) << "arc " << a;
      EXPECT_EQ(arcs[a].capacity, net.getArcCapacity(a)) << "arc " << a;
   }
}

// Results come in the graph's iteration order, which matches edge indices in the graphs passed
// here because none of them has had an edge removed.
std::vector<int> multiplicities(const Graph &g, const GraphConstrainedBMatchingFinder &f)
{
   std::vector<int> result;
   for (int e = g.edgeBegin(); e != g.edgeEnd(); e = g.edgeNext(e))
      result.push_back(f.getEdgeMultiplicity(e));
   return result;
}

// A node's count adds up the multiplicities at that node. For the path with multiplicities {1, 1}
// the counts are {1, 2, 1}.
std::vector<int> counts(const Graph &g, const GraphConstrainedBMatchingFinder &f)
{
   std::vector<int> result;
   for (int v = g.vertexBegin(); v != g.vertexEnd(); v = g.vertexNext(v))
      result.push_back(f.getNodeIncidentEdgesCount(v));
   return result;
}

// Path 0-1-2 with one set of all three vertices, node capacities 1, set capacity 3.
struct PathFixture : public ::testing::Test
{
   // Runs before every TEST_F on a fresh fixture, so changes made by one test cannot reach
   // another.
   void SetUp() override
   {
      build(g, 3, {{0, 1}, {1, 2}});
      fillSets(sets, {{0, 1, 2}});
   }

   void setCapacities(GraphConstrainedBMatchingFinder &f)
   {
      // Node capacities of 1 let a vertex take one edge end. The set's 3 covers one edge, which
      // costs 2, but not two edges, which cost 4.
      for (int v = 0; v < 3; v++)
         f.setNodeCapacity(v, 1, 0);
      f.setNodeSetCapacity(0, 3);
   }

   Graph g;
   ObjArray<Array<int>> sets;
};

} // namespace

TEST_F(PathFixture, NetworkLayout)
{
   GraphConstrainedBMatchingFinder f(g, sets, nullptr);
   GraphConstrainedBMatchingFinderInspector in(f);
   const SkewSymmetricNetwork &net = in.network();

   // Two pairs come first (0/1 and 2/3), then a pair for each of the three graph vertices and one
   // for the set: 4 + 6 + 2 = 12.
   EXPECT_EQ(12, net.g().vertexCount());
   EXPECT_EQ(0, net.getSource());
   EXPECT_EQ(0, in.sourceArc());
   EXPECT_EQ(4, in.netVertex(0));
   EXPECT_EQ(6, in.netVertex(1));
   EXPECT_EQ(8, in.netVertex(2));
   EXPECT_EQ(10, in.setVertex(0));
   // Arc indices go up in steps of two because each arc is stored with its symmetric one. The
   // order is source arc, set arc, node arcs, edge arcs, giving 2 * (1 + 1 + 3 + 2) = 14 arcs.
   EXPECT_EQ(2, in.setArc(0));
   EXPECT_EQ(4, in.nodeArc(0, 0));
   EXPECT_EQ(6, in.nodeArc(0, 1));
   EXPECT_EQ(8, in.nodeArc(0, 2));
   EXPECT_EQ(10, in.edgeArc(0));
   EXPECT_EQ(12, in.edgeArc(1));

   // every arc is followed by its symmetric arc; all capacities start at 0
   // except the edges' maximum multiplicity 1
   expectArcs(net, {{0, 2, 0},  {3, 1, 0},  {2, 10, 0}, {11, 3, 0}, {10, 4, 0},
                    {5, 11, 0}, {10, 6, 0}, {7, 11, 0}, {10, 8, 0}, {9, 11, 0},
                    {4, 7, 1},  {6, 5, 1},  {6, 9, 1},  {8, 7, 1}});

   setCapacities(f);
   // Arcs 5 and 3 are the symmetric arcs of node arc 4 and set arc 2. Reading them shows that
   // setting a capacity reaches both halves of a pair.
   EXPECT_EQ(1, net.getArcCapacity(5));
   EXPECT_EQ(3, net.getArcCapacity(3));
   EXPECT_EQ(3, f.getNodeSetCapacity(0));
   EXPECT_EQ(1, f.getNodeCapacity(2, 0));
   EXPECT_EQ(1, f.getMaxEdgeMultiplicity(1));

   ASSERT_TRUE(f.findMatching(1));
   // The source arc's capacity comes from the requested total, two units for each unit of
   // matching, so a target of 1 leaves 2 here.
   EXPECT_EQ(2, net.getArcCapacity(in.sourceArc()));
}

TEST_F(PathFixture, Matchings)
{
   GraphConstrainedBMatchingFinder f(g, sets, nullptr);
   setCapacities(f);

   // A target of 0 succeeds with an empty matching.
   EXPECT_TRUE(f.findMatching(0));
   EXPECT_EQ((std::vector<int>{0, 0}), multiplicities(g, f));
   EXPECT_EQ((std::vector<int>{0, 0, 0}), counts(g, f));

   EXPECT_TRUE(f.findMatching(1));
   EXPECT_EQ((std::vector<int>{1, 0}), multiplicities(g, f));
   EXPECT_EQ((std::vector<int>{1, 1, 0}), counts(g, f));

   // a smaller matching is still reported
   EXPECT_FALSE(f.findMatching(2));
   // Both edges meet at vertex 1, whose capacity of 1 admits just one of them, so the total stops
   // at 1.
   EXPECT_EQ((std::vector<int>{1, 0}), multiplicities(g, f));
   EXPECT_EQ((std::vector<int>{1, 1, 0}), counts(g, f));

   // capacities survive the calls; each call starts from scratch
   EXPECT_EQ(1, f.getNodeCapacity(1, 0));
   f.setNodeCapacity(1, 2, 0);
   EXPECT_FALSE(f.findMatching(2)); // four edge ends exceed the set's 3
   f.setNodeSetCapacity(0, 4);
   // Two edges use 2 * 2 = 4 units of the set, which is now exactly its capacity, and vertex 1 may
   // take both of its ends.
   EXPECT_TRUE(f.findMatching(2));
   EXPECT_EQ((std::vector<int>{1, 1}), multiplicities(g, f));
   EXPECT_EQ((std::vector<int>{1, 2, 1}), counts(g, f));
   // Asking for less than the previous call found must clear the earlier result, not keep it.
   EXPECT_TRUE(f.findMatching(0));
   EXPECT_EQ((std::vector<int>{0, 0}), multiplicities(g, f));
}

TEST(GraphConstrainedBMatchingTest, FourCycle)
{
   Graph g;
   build(g, 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
   ObjArray<Array<int>> sets;
   fillSets(sets, {{0, 1, 2, 3}});

   GraphConstrainedBMatchingFinder f(g, sets, nullptr);
   for (int v = 0; v < 4; v++)
      f.setNodeCapacity(v, 1, 0);
   f.setNodeSetCapacity(0, 10);

   // The second round repeats the first after a failed search for 3. Getting edge 0 alone again
   // shows that leftover flow does not influence a new call.
   for (int round = 0; round < 2; round++)
   {
      EXPECT_TRUE(f.findMatching(1));
      EXPECT_EQ((std::vector<int>{1, 0, 0, 0}), multiplicities(g, f));

      // the second augmentation pushes edge 0's flow back
      EXPECT_TRUE(f.findMatching(2));
      EXPECT_EQ((std::vector<int>{0, 1, 0, 1}), multiplicities(g, f));
      EXPECT_EQ((std::vector<int>{1, 1, 1, 1}), counts(g, f));

      // A total of 3 needs six edge ends, while four vertices of capacity 1 offer four. The set's
      // 10 is not the limit here.
      EXPECT_FALSE(f.findMatching(3));
      EXPECT_EQ((std::vector<int>{1, 1, 1, 1}), counts(g, f));
   }
}

TEST(GraphConstrainedBMatchingTest, EdgeMultiplicityTakesTwoUnitsOfSetCapacity)
{
   Graph g;
   build(g, 2, {{0, 1}});
   ObjArray<Array<int>> sets;
   fillSets(sets, {{0, 1}});

   GraphConstrainedBMatchingFinder f(g, sets, nullptr);
   f.setNodeCapacity(0, 2, 0);
   f.setNodeCapacity(1, 2, 0);
   f.setMaxEdgeMultiplicity(0, 2);
   EXPECT_EQ(2, f.getMaxEdgeMultiplicity(0));

   f.setNodeSetCapacity(0, 4);
   EXPECT_TRUE(f.findMatching(2));
   EXPECT_EQ((std::vector<int>{2}), multiplicities(g, f));
   EXPECT_EQ((std::vector<int>{2, 2}), counts(g, f));

   // The first unit uses 2 of the 3 and the second would need 4 in all, so the odd unit of set
   // capacity stays unused and the multiplicity drops to 1.
   f.setNodeSetCapacity(0, 3);
   EXPECT_FALSE(f.findMatching(2));
   EXPECT_EQ((std::vector<int>{1}), multiplicities(g, f));
   EXPECT_EQ((std::vector<int>{1, 1}), counts(g, f));
}

TEST(GraphConstrainedBMatchingTest, NestedSets)
{
   Graph g;
   build(g, 2, {{0, 1}});
   ObjArray<Array<int>> sets;
   fillSets(sets, {{0}, {1}, {}});
   // Entry i names the parent of set i, and -1 marks a set without one. Sets 0 and 1 both hang
   // below set 2, which lists no vertices of its own.
   Array<int> parents;
   parents.push(2);
   parents.push(2);
   parents.push(-1);

   GraphConstrainedBMatchingFinder f(g, sets, &parents);
   GraphConstrainedBMatchingFinderInspector in(f);

   // set 0 gets its vertex pair before its parent, the parent's arc comes first
   EXPECT_EQ(14, in.network().g().vertexCount());
   EXPECT_EQ(8, in.setVertex(0));
   EXPECT_EQ(10, in.setVertex(2));
   EXPECT_EQ(12, in.setVertex(1));
   EXPECT_EQ(2, in.setArc(2));
   EXPECT_EQ(4, in.setArc(0));
   EXPECT_EQ(6, in.setArc(1));
   expectArcs(in.network(), {{0, 2, 0},  {3, 1, 0},  {2, 10, 0}, {11, 3, 0}, {10, 8, 0},
                             {9, 11, 0}, {10, 12, 0}, {13, 11, 0}, {8, 4, 0}, {5, 9, 0},
                             {12, 6, 0}, {7, 13, 0}, {4, 7, 1},   {6, 5, 1}});
   EXPECT_EQ(-1, in.nodeArc(0, 1));
   EXPECT_EQ(-1, in.nodeArc(2, 0));

   f.setNodeCapacity(0, 1, 0);
   f.setNodeCapacity(1, 1, 1);
   f.setNodeSetCapacity(0, 1);
   f.setNodeSetCapacity(1, 1);

   // Both ends of the edge draw on the parent through different children. With 1 unit there the
   // edge cannot be taken, although each child alone has enough.
   f.setNodeSetCapacity(2, 1);
   EXPECT_FALSE(f.findMatching(1));
   EXPECT_EQ((std::vector<int>{0}), multiplicities(g, f));
   EXPECT_EQ((std::vector<int>{0, 0}), counts(g, f));

   f.setNodeSetCapacity(2, 2);
   EXPECT_TRUE(f.findMatching(1));
   EXPECT_EQ((std::vector<int>{1}), multiplicities(g, f));

   // a child's own capacity still binds
   f.setNodeSetCapacity(1, 0);
   EXPECT_FALSE(f.findMatching(1));
}

TEST(GraphConstrainedBMatchingTest, VertexInTwoSets)
{
   Graph g;
   build(g, 2, {{0, 1}});
   ObjArray<Array<int>> sets;
   fillSets(sets, {{0, 1}, {0}});

   GraphConstrainedBMatchingFinder f(g, sets, nullptr);
   // Vertex 0 gets one unit through each of its two sets, and the two add up to the 2 edge ends it
   // needs for multiplicity 2. Vertex 1 gets both units through set 0.
   f.setNodeCapacity(0, 1, 0);
   f.setNodeCapacity(0, 1, 1);
   f.setNodeCapacity(1, 2, 0);
   f.setNodeSetCapacity(0, 10);
   f.setNodeSetCapacity(1, 10);
   f.setMaxEdgeMultiplicity(0, 2);

   EXPECT_TRUE(f.findMatching(2));
   EXPECT_EQ((std::vector<int>{2}), multiplicities(g, f));
   EXPECT_EQ((std::vector<int>{2, 2}), counts(g, f));

   // with only one of the two supplies, vertex 0 takes one edge end
   f.setNodeCapacity(0, 0, 1);
   EXPECT_FALSE(f.findMatching(2));
   EXPECT_EQ((std::vector<int>{1}), multiplicities(g, f));
}

TEST(GraphConstrainedBMatchingTest, CapacityErrors)
{
   Graph g;
   build(g, 3, {{0, 1}, {1, 2}});
   ObjArray<Array<int>> sets;
   fillSets(sets, {{0, 1}, {2}});

   GraphConstrainedBMatchingFinder f(g, sets, nullptr);
   // Vertex 2 belongs to set 1 only, so this call is valid, while the same vertex with set 0 is
   // refused below.
   f.setNodeCapacity(2, 1, 1);

   const std::string msg = "b-matching finder: node has no arc to the specified set";
   EXPECT_EQ(msg, messageOf<GraphConstrainedBMatchingFinder::Error>([&] { f.setNodeCapacity(2, 5, 0); }));
   EXPECT_EQ(msg, messageOf<GraphConstrainedBMatchingFinder::Error>([&] { f.getNodeCapacity(0, 1); }));
   // The refused call for set 0 must leave the capacity stored for set 1 as it was.
   EXPECT_EQ(1, f.getNodeCapacity(2, 1));
   EXPECT_EQ(0, f.getNodeCapacity(0, 0));
   EXPECT_EQ(0, f.getNodeCapacity(1, 0));

   EXPECT_EQ("skew symmetric network: capacity can't be negative",
             messageOf<SkewSymmetricNetwork::Error>([&] { f.setNodeSetCapacity(0, -1); }));
   // A rejected negative value leaves the previous capacity in place.
   EXPECT_EQ(0, f.getNodeSetCapacity(0));

   EXPECT_EQ("array: invalid index 2 (size=2)", messageOf<ArrayError>([&] { f.setNodeSetCapacity(2, 1); }));
   EXPECT_EQ("array: invalid index 3 (size=3)", messageOf<ArrayError>([&] { f.getNodeCapacity(3, 0); }));
   EXPECT_EQ("array: invalid index 2 (size=2)", messageOf<ArrayError>([&] { f.getMaxEdgeMultiplicity(2); }));
}

TEST(GraphConstrainedBMatchingTest, RefusedInputs)
{
   Graph g;
   build(g, 3, {{0, 1}, {1, 2}});
   ObjArray<Array<int>> sets;

   struct ParentsCase
   {
      std::vector<int> parents;
      // The lowest set whose chain of parents never ends is reported, even if it is not on the
      // cycle itself. With parents {1, 2, 1}, sets 1 and 2 form the cycle, but set 0 leads into it
      // and is named.
      int reported_set;
   };
   const ParentsCase cycles[] = {{{0}, 0}, {{1, 0}, 0}, {{-1, 2, 1}, 1}, {{1, 2, 1}, 0}};
   for (const ParentsCase &c : cycles)
   {
      // Each set lists the valid vertex 0, so the parents are the only reason for a refusal.
      std::vector<std::vector<int>> lists(c.parents.size(), std::vector<int>{0});
      fillSets(sets, lists);
      Array<int> parents;
      for (int p : c.parents)
         parents.push(p);
      EXPECT_EQ("b-matching finder: parent sets of node set " + std::to_string(c.reported_set) +
                    " form a cycle",
                messageOf<GraphConstrainedBMatchingFinder::Error>(
                    [&] { GraphConstrainedBMatchingFinder f(g, sets, &parents); }));
   }

   // a vertex listed twice in one set would need a second arc between the same vertices
   fillSets(sets, {{0, 1, 0}});
   EXPECT_EQ("skew symmetric network: both directions arcs are not supported",
             messageOf<SkewSymmetricNetwork::Error>([&] { GraphConstrainedBMatchingFinder f(g, sets, nullptr); }));

   fillSets(sets, {{0, 3}});
   EXPECT_EQ("array: invalid index 3 (size=3)",
             messageOf<ArrayError>([&] { GraphConstrainedBMatchingFinder f(g, sets, nullptr); }));

   // a free vertex slot has no network vertex
   Graph holes;
   build(holes, 3, {{0, 2}});
   // Removing vertex 1 leaves index 2 in use, so indices below the highest one are not all valid.
   // Set 1 below names the gap.
   holes.removeVertex(1);
   fillSets(sets, {{0, 2}, {1}});
   EXPECT_EQ("b-matching finder: node set 1 lists vertex 1 that is not in the graph",
             messageOf<GraphConstrainedBMatchingFinder::Error>(
                 [&] { GraphConstrainedBMatchingFinder f(holes, sets, nullptr); }));

   // without the stray entry the graph with a hole works
   fillSets(sets, {{0, 2}});
   GraphConstrainedBMatchingFinder f(holes, sets, nullptr);
   f.setNodeCapacity(0, 1, 0);
   f.setNodeCapacity(2, 1, 0);
   f.setNodeSetCapacity(0, 2);
   EXPECT_TRUE(f.findMatching(1));
   EXPECT_EQ(1, f.getEdgeMultiplicity(0));
   EXPECT_EQ(1, f.getNodeIncidentEdgesCount(0));
   EXPECT_EQ(1, f.getNodeIncidentEdgesCount(2));
}

TEST(GraphConstrainedBMatchingTest, PooledStateDoesNotLeakIntoTheNextFinder)
{
   Graph big;
   build(big, 4, {{0, 1}, {1, 2}, {2, 3}});
   ObjArray<Array<int>> big_sets;
   fillSets(big_sets, {{0, 1, 2, 3}, {0, 1, 2, 3}});
   {
      // The inner scope ends this finder's life before the next is built, which is what allows its
      // objects to be reused.
      GraphConstrainedBMatchingFinder f(big, big_sets, nullptr);
      for (int v = 0; v < 4; v++)
         f.setNodeCapacity(v, 1, 0);
      f.setNodeSetCapacity(0, 10);
      EXPECT_TRUE(f.findMatching(2));
   }

   // the next finder takes the same pooled objects back
   Graph small;
   build(small, 4, {{0, 1}, {2, 3}});
   ObjArray<Array<int>> small_sets;
   fillSets(small_sets, {{0}, {1}});

   GraphConstrainedBMatchingFinder f(small, small_sets, nullptr);
   GraphConstrainedBMatchingFinderInspector in(f);
   // The smaller problem needs 2 * (2 + 4 + 2) = 16 vertices and 2 * (1 + 2 + 2 + 2) = 14 arcs.
   // Leftovers from the larger one would raise these numbers.
   EXPECT_EQ(16, in.network().g().vertexCount());
   EXPECT_EQ(14, in.network().g().edgeCount());
   // In the earlier problem both sets listed vertices 0 and 1, so a stale table entry would show
   // up as an arc index instead of -1.
   EXPECT_EQ(-1, in.nodeArc(0, 1));
   EXPECT_EQ(-1, in.nodeArc(1, 0));
   EXPECT_EQ("b-matching finder: node has no arc to the specified set",
             messageOf<GraphConstrainedBMatchingFinder::Error>([&] { f.setNodeCapacity(1, 1, 0); }));

   // nothing of the earlier capacities remains
   EXPECT_EQ(0, f.getNodeCapacity(0, 0));
   EXPECT_EQ(0, f.getNodeSetCapacity(0));
   EXPECT_TRUE(f.findMatching(0));
   EXPECT_FALSE(f.findMatching(1));
   EXPECT_EQ((std::vector<int>{0, 0}), multiplicities(small, f));

   // two finders alive at once hold distinct objects
   GraphConstrainedBMatchingFinder other(big, big_sets, nullptr);
   for (int v = 0; v < 4; v++)
      other.setNodeCapacity(v, 1, 1);
   other.setNodeSetCapacity(1, 10);
   f.setNodeCapacity(0, 1, 0);
   f.setNodeCapacity(1, 1, 1);
   f.setNodeSetCapacity(0, 1);
   f.setNodeSetCapacity(1, 1);
   // The searches run alternately on two live finders with different capacities, so shared state
   // would spoil one of the results. Vertices 2 and 3 of the small graph are in no set, which
   // keeps its edge 1 at 0.
   EXPECT_TRUE(other.findMatching(2));
   EXPECT_TRUE(f.findMatching(1));
   EXPECT_EQ((std::vector<int>{1, 0}), multiplicities(small, f));
   EXPECT_EQ((std::vector<int>{1, 0, 1}), multiplicities(big, other));
}

namespace
{

struct RandomProblem
{
   int n = 0;
   std::vector<std::pair<int, int>> edges;
   std::vector<int> node_capacity;
   std::vector<int> max_multiplicity;
   int set_capacity = 0;
};

// Largest total multiplicity under the node capacities, the maximum
// multiplicities and the set capacity (two edge ends per unit).
int bruteForceMaximum(const RandomProblem &p, size_t edge, std::vector<int> &load, int total)
{
   if (edge == p.edges.size())
      return total;
   // Zero is always admissible, because the caller has already kept every limit. With maximum
   // multiplicities of 0 or more, -1 is therefore replaced before the return.
   int best = -1;
   for (int m = 0; m <= p.max_multiplicity[edge]; m++)
   {
      int a = p.edges[edge].first, b = p.edges[edge].second;
      // A larger m only adds load, so the first one that breaks a limit ends the loop. For one
      // edge with maximum 2, node capacities 2 and set capacity 3, m = 1 costs 2 and passes, m = 2
      // costs 4 and stops, giving 1.
      if (load[a] + m > p.node_capacity[a] || load[b] + m > p.node_capacity[b] ||
          2 * (total + m) > p.set_capacity)
         break;
      load[a] += m;
      load[b] += m;
      int r = bruteForceMaximum(p, edge + 1, load, total + m);
      if (r > best)
         best = r;
      // The load vector is shared by the whole recursion and must be restored before the next m is
      // tried.
      load[a] -= m;
      load[b] -= m;
   }
   return best;
}

} // namespace

TEST(GraphConstrainedBMatchingTest, AgreesWithBruteForceOnRandomProblems)
{
   // The fixed seed gives the same problems on every run, so a reported round can be reproduced.
   std::mt19937 rng(7051);

   for (int round = 0; round < 400; round++)
   {
      RandomProblem p;
      p.n = 2 + (int)(rng() % 5);
      // At most 7 edges with multiplicities up to 2 keep the exhaustive search to 3^7 = 2187
      // combinations or fewer.
      for (int a = 0; a < p.n; a++)
         for (int b = a + 1; b < p.n; b++)
            if (rng() % 100 < 45 && p.edges.size() < 7)
               p.edges.push_back(std::make_pair(a, b));
      for (int v = 0; v < p.n; v++)
         p.node_capacity.push_back((int)(rng() % 3));
      for (size_t e = 0; e < p.edges.size(); e++)
         p.max_multiplicity.push_back((int)(rng() % 3));
      p.set_capacity = (int)(rng() % 14);

      Graph g;
      build(g, p.n, p.edges);
      ObjArray<Array<int>> sets;
      std::vector<int> all;
      for (int v = 0; v < p.n; v++)
         all.push_back(v);
      fillSets(sets, {all});

      GraphConstrainedBMatchingFinder f(g, sets, nullptr);
      for (int v = 0; v < p.n; v++)
         f.setNodeCapacity(v, p.node_capacity[v], 0);
      for (size_t e = 0; e < p.edges.size(); e++)
         f.setMaxEdgeMultiplicity((int)e, p.max_multiplicity[e]);
      f.setNodeSetCapacity(0, p.set_capacity);

      std::vector<int> load(p.n, 0);
      int maximum = bruteForceMaximum(p, 0, load, 0);

      // Going one past the maximum covers the first total that must be refused. The same finder
      // serves all targets, so restarting between calls is exercised too.
      for (int target = 0; target <= maximum + 1; target++)
      {
         bool result = f.findMatching(target);
         ASSERT_EQ(target <= maximum, result) << "round " << round << " target " << target;

         int total = 0;
         for (size_t e = 0; e < p.edges.size(); e++)
         {
            int m = f.getEdgeMultiplicity((int)e);
            ASSERT_GE(m, 0);
            ASSERT_LE(m, p.max_multiplicity[e]);
            total += m;
         }
         for (int v = 0; v < p.n; v++)
            ASSERT_LE(f.getNodeIncidentEdgesCount(v), p.node_capacity[v]);
         ASSERT_LE(2 * total, p.set_capacity);
         // A failed search may leave a smaller matching. It must still respect the limits checked
         // above, but only success fixes its total.
         if (result)
         {
            ASSERT_EQ(target, total);
         }
      }
   }
}
