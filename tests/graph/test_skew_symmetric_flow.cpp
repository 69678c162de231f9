/*
 * Checks a network whose vertices and arcs come in symmetric pairs, and the flow finder that runs
 * on it. Vertices 2i and 2i + 1 are partners, and adding u->v also adds the arc from v's partner
 * to u's partner with the same capacity. The network tests pin down indices, error texts and the
 * state left after a refused call. The flow tests build a network, run the finder over it and
 * compare arc values, using the net outflow at single vertices to confirm that flow is conserved.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/skew_symmetric_flow_finder.h"
#include "graph/skew_symmetric_network.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::messageOf;

namespace
{

void addPairs(SkewSymmetricNetwork &net, int pairs)
{
   // In an empty network this gives vertices 0 to 2 * pairs - 1, with partners next to each other.
   for (int i = 0; i < pairs; i++)
      net.addVertex();
}

// Value of the arcs leaving v minus the arcs entering it.
int divergence(const SkewSymmetricNetwork &net, const SkewSymmetricFlowFinder &flow, int v)
{
   const Vertex &vertex = net.g().getVertex(v);
   int result = 0;
   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
   {
      int e = vertex.neiEdge(i);
      // Type 1 means the arc begins at v and counts as outflow, type 0 that it ends there. An
      // inner vertex must sum to zero, the source to a positive total and the sink to its
      // negative.
      result += net.getArcType(e, v) == 1 ? flow.getArcValue(e) : -flow.getArcValue(e);
   }
   return result;
}

// s = 0 (sink 1), a = 2 (3), b = 4 (5); arcs 0..5.
void buildSab(SkewSymmetricNetwork &net, int middle_capacity)
{
   net.clear();
   addPairs(net, 3);
   net.setSource(0);
   // With partners the arcs are 0->2 and 3->1 (0, 1), 2->5 and 4->3 (2, 3), 0->4 and 5->1 (4, 5).
   // They form two mirrored routes, 0-2-5-1 and 0-4-3-1.
   net.addArc(0, 2, 2);
   net.addArc(2, 5, middle_capacity);
   net.addArc(0, 4, 2);
}

} // namespace

TEST(SkewSymmetricNetworkTest, VertexPairsAndSource)
{
   SkewSymmetricNetwork net;
   EXPECT_EQ(-1, net.getSource());

   int w = -1;
   EXPECT_EQ(0, net.addVertex(&w));
   EXPECT_EQ(1, w);
   EXPECT_EQ(2, net.addVertex(&w));
   EXPECT_EQ(3, w);
   EXPECT_EQ(2, net.getSymmetricVertex(3));
   EXPECT_EQ(3, net.getSymmetricVertex(2));
   EXPECT_EQ(1, net.getSymmetricVertex(0));
   EXPECT_EQ(4, net.addVertex());
   EXPECT_EQ(6, net.g().vertexCount());

   EXPECT_EQ("array: invalid index 6 (size=6)",
             messageOf<ArrayError>([&] { net.getSymmetricVertex(6); }));
}

TEST(SkewSymmetricNetworkTest, ArcAndItsSymmetricArc)
{
   SkewSymmetricNetwork net;
   addPairs(net, 2);

   ASSERT_EQ(0, net.addArc(0, 2, 5));
   ASSERT_EQ(2, net.g().edgeCount());

   EXPECT_EQ(0, net.g().getEdge(0).begin);
   EXPECT_EQ(2, net.g().getEdge(0).end);
   // The partner of 0->2 swaps the ends and replaces both by their symmetric vertices: 2 becomes
   // 3, 0 becomes 1, giving 3->1.
   EXPECT_EQ(3, net.g().getEdge(1).begin);
   EXPECT_EQ(1, net.g().getEdge(1).end);
   EXPECT_EQ(5, net.getArcCapacity(1));

   EXPECT_EQ(1, net.getSymmetricArc(0));
   EXPECT_EQ(0, net.getSymmetricArc(1));

   EXPECT_EQ(1, net.getArcType(0, 0));
   EXPECT_EQ(0, net.getArcType(0, 2));
   EXPECT_EQ(1, net.getArcType(1, 3));
   EXPECT_EQ(0, net.getArcType(1, 1));
   EXPECT_EQ("skew symmetric network: invalid edge passed in getArcType method",
             messageOf<SkewSymmetricNetwork::Error>([&] { net.getArcType(0, 1); }));

   // 0->3 comes with 2->1; the capacity is stored as given
   EXPECT_EQ(2, net.addArc(0, 3, -3));
   EXPECT_EQ(2, net.g().getEdge(3).begin);
   EXPECT_EQ(1, net.g().getEdge(3).end);
   EXPECT_EQ(-3, net.getArcCapacity(3));
}

TEST(SkewSymmetricNetworkTest, RefusedArcs)
{
   SkewSymmetricNetwork net;
   addPairs(net, 2);
   net.addArc(0, 2, 5);

   const std::string msg = "skew symmetric network: both directions arcs are not supported";
   // The stored pair joins 0 with 2 and 1 with 3, so a new arc between either couple is refused
   // whichever way it points.
   const int refused[][2] = {{2, 0}, {0, 2}, {3, 1}, {1, 3}};
   for (const auto &arc : refused)
   {
      EXPECT_EQ(msg, messageOf<SkewSymmetricNetwork::Error>([&] { net.addArc(arc[0], arc[1], 1); }))
          << arc[0] << "->" << arc[1];
      EXPECT_EQ(2, net.g().edgeCount());
   }

   // into the vertex's own symmetric vertex: the graph's duplicate-edge error,
   // raised before anything is added
   EXPECT_EQ("graph: already have edge between vertices 2 and 3",
             messageOf<Graph::Error>([&] { net.addArc(2, 3, 1); }));
   EXPECT_EQ(2, net.g().edgeCount());

   // The same case without earlier arcs: mirroring 0->1 gives 0->1 again, so the pair would need
   // one edge twice.
   SkewSymmetricNetwork fresh;
   addPairs(fresh, 1);
   EXPECT_EQ("graph: already have edge between vertices 0 and 1",
             messageOf<Graph::Error>([&] { fresh.addArc(0, 1, 1); }));
   EXPECT_EQ(0, fresh.g().edgeCount());
   // and the network stays usable, arc indices still in pairs from 0
   fresh.addVertex();
   // Index 0 shows that the refused arc left no slot occupied, which would have shifted the
   // numbering.
   EXPECT_EQ(0, fresh.addArc(0, 2, 1));
   EXPECT_EQ(1, fresh.getSymmetricArc(0));

   EXPECT_EQ("graph: can't have loop-edge on vertex 0",
             messageOf<Graph::Error>([&] { net.addArc(0, 0, 1); }));
   // The network has vertices 0 to 3, so 4 fails the index check before any arc is added.
   EXPECT_EQ("array: invalid index 4 (size=4)", messageOf<ArrayError>([&] { net.addArc(0, 4, 1); }));
   EXPECT_EQ(2, net.g().edgeCount());
}

TEST(SkewSymmetricNetworkTest, CapacityIsKeptSymmetric)
{
   SkewSymmetricNetwork net;
   addPairs(net, 2);
   net.addArc(0, 2, 5);

   // Set through the symmetric arc on purpose: either index of a pair changes both capacities.
   net.setArcCapacity(1, 7);
   EXPECT_EQ(7, net.getArcCapacity(0));
   EXPECT_EQ(7, net.getArcCapacity(1));

   EXPECT_EQ("skew symmetric network: capacity can't be negative",
             messageOf<SkewSymmetricNetwork::Error>([&] { net.setArcCapacity(0, -1); }));
   // A refused value must leave both arcs of the pair as they were.
   EXPECT_EQ(7, net.getArcCapacity(0));
   EXPECT_EQ(7, net.getArcCapacity(1));

   net.setArcCapacity(0, 0);
   EXPECT_EQ(0, net.getArcCapacity(1));
}

TEST(SkewSymmetricNetworkTest, ClearStartsAfresh)
{
   SkewSymmetricNetwork net;
   addPairs(net, 3);
   net.setSource(0);
   net.addArc(0, 2, 1);
   net.addArc(2, 5, 1);

   // Also forgets the source and restarts the vertex and arc numbering at 0.
   net.clear();
   EXPECT_EQ(0, net.g().vertexCount());
   EXPECT_EQ(0, net.g().edgeCount());
   EXPECT_EQ(-1, net.getSource());
   EXPECT_EQ("array: invalid index 0 (size=0)", messageOf<ArrayError>([&] { net.getSymmetricVertex(0); }));
   EXPECT_EQ("array: invalid index 0 (size=0)", messageOf<ArrayError>([&] { net.getArcCapacity(0); }));

   int w = -1;
   EXPECT_EQ(0, net.addVertex(&w));
   EXPECT_EQ(1, w);
}

TEST(SkewSymmetricNetworkTest, RemoveArcAndVertex)
{
   SkewSymmetricNetwork net;
   addPairs(net, 3);
   net.addArc(0, 2, 1); // arcs 0, 1
   net.addArc(2, 5, 1); // arcs 2, 3: 2->5 and 4->3

   net.removeArc(2, 0); // either orientation
   EXPECT_EQ(2, net.g().edgeCount());
   EXPECT_FALSE(net.g().hasEdge(0));
   EXPECT_FALSE(net.g().hasEdge(1));

   // the freed slots are reused, the symmetric arc first freed last
   EXPECT_EQ(1, net.addArc(0, 2, 4));
   EXPECT_EQ(0, net.getSymmetricArc(1));
   EXPECT_EQ(4, net.getArcCapacity(0));

   // Arc 2 ends at 5 and arc 3 begins at 4, so removing the vertex pair takes both, while arcs 0
   // and 1 remain.
   net.removeVertex(4); // and 5 with it, taking arcs 2 and 3
   EXPECT_EQ(4, net.g().vertexCount());
   EXPECT_EQ(2, net.g().edgeCount());
   EXPECT_FALSE(net.g().hasVertex(5));
}

TEST(SkewSymmetricFlowFinderTest, NoSpareCapacityAtSource)
{
   SkewSymmetricNetwork net;
   buildSab(net, 1);
   // These two calls also zero the partner arcs 1 and 5. The middle arcs keep capacity 1, but
   // nothing can leave the source to use it.
   net.setArcCapacity(0, 0);
   net.setArcCapacity(4, 0);

   SkewSymmetricFlowFinder flow(net);
   flow.process();
   for (int e = 0; e < 6; e++)
      EXPECT_EQ(0, flow.getArcValue(e)) << e;
   EXPECT_EQ("array: invalid index 6 (size=6)", messageOf<ArrayError>([&] { flow.getArcValue(6); }));
}

TEST(SkewSymmetricFlowFinderTest, SabNetwork)
{
   // The source arcs hold 2 units, so the middle arcs set the limit: 1 leaves spare capacity at
   // the source, 2 uses it up.
   for (int middle : {1, 2})
   {
      SkewSymmetricNetwork net;
      buildSab(net, middle);

      SkewSymmetricFlowFinder flow(net);
      flow.process();
      for (int e = 0; e < 6; e++)
         EXPECT_EQ(middle, flow.getArcValue(e)) << "arc " << e << " middle " << middle;
      // Both mirrored routes carry middle units, so the source sends out twice that amount and the
      // sink takes it in.
      EXPECT_EQ(2 * middle, divergence(net, flow, 0));
      EXPECT_EQ(-2 * middle, divergence(net, flow, 1));
      for (int v = 2; v < 6; v++)
         EXPECT_EQ(0, divergence(net, flow, v));

      // a second run continues from the flow it holds and finds nothing more
      flow.process();
      for (int e = 0; e < 6; e++)
         EXPECT_EQ(middle, flow.getArcValue(e));
   }
}

TEST(SkewSymmetricFlowFinderTest, ArcAndSymmetricArcOnOnePath)
{
   // source 0 (sink 1), r = 2 (3), x = 4 (5). The only way from r to its
   // symmetric vertex runs over x, so every path uses arc 0 (0->2) and its
   // symmetric arc 1 (3->1) in the same sense.
   struct Case
   {
      int source_capacity;
      int expected;
   };
   // The expected value is the capacity rounded down to an even number, because a route and its
   // mirror both draw on arc 0.
   const Case cases[] = {{1, 0}, {2, 2}, {3, 2}, {4, 4}, {5, 4}};

   for (const Case &c : cases)
   {
      SkewSymmetricNetwork net;
      addPairs(net, 3);
      net.setSource(0);
      ASSERT_EQ(0, net.addArc(0, 2, c.source_capacity));
      ASSERT_EQ(2, net.addArc(2, 4, 10)); // symmetric 5->3
      ASSERT_EQ(4, net.addArc(4, 3, 10)); // symmetric 2->5

      SkewSymmetricFlowFinder flow(net);
      flow.process();

      // a single spare unit cannot serve both arcs of the pair, and an odd
      // capacity leaves one unit unused
      EXPECT_EQ(c.expected, flow.getArcValue(0)) << c.source_capacity;
      EXPECT_EQ(c.expected, flow.getArcValue(1)) << c.source_capacity;
      // The routes 0-2-4-3-1 and 0-2-5-3-1 share arcs 0 and 1 and part in between. Capacity 5
      // therefore gives 4 on the shared arcs and 2 on either branch.
      EXPECT_EQ(c.expected / 2, flow.getArcValue(2)) << c.source_capacity;
      EXPECT_EQ(c.expected / 2, flow.getArcValue(4)) << c.source_capacity;
      EXPECT_EQ(c.expected, divergence(net, flow, 0));
      for (int v = 2; v < 6; v++)
         EXPECT_EQ(0, divergence(net, flow, v));
   }
}
