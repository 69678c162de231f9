/*
 * Checks the lane forms of SubgraphHash, which hash one fragment under LANES sets of codes in a
 * single call, against slower or simpler ways to the same numbers. The first two tests compare
 * getHashLanes with a graph hash run once per lane. The grown-fragment test then takes
 * getHashLanes as its reference for getGrownHashLanes, and the single grown call as a reference
 * for the pair call, so a failure in the earlier tests makes the later ones hard to read. The last
 * test covers sizes that must throw. The generators have fixed seeds, so a failing round comes
 * back on the next run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/array.h"
#include "foundation/exception.h"
#include "graph/graph.h"
#include "graph/subgraph_hash.h"

using namespace tavrel;

namespace
{
   // Travels through the hash's void context pointer to the two callbacks below. It borrows both
   // code tables, which must stay alive until getHash has returned.
   struct LaneCodes
   {
      const std::vector<uint32_t> *vertex;
      const std::vector<uint32_t> *edge;
      int lane;
   };

   // Codes are stored row by row, one row of LANES values per vertex, so lane 1 of vertex 2 sits
   // at 2 * LANES + 1. The cast to int only changes the type the callback must return; getHash's
   // result is cast back to uint32_t before it is compared.
   int vertexCode(Graph &, int v, void *ctx)
   {
      LaneCodes *c = (LaneCodes *)ctx;
      return (int)(*c->vertex)[SubgraphHash::LANES * v + c->lane];
   }

   // Same row layout as vertexCode, with the edge index as the row. It matches the lane call only
   // because the edges are added to the graph in the order of the ends list.
   int edgeCode(Graph &, int e, void *ctx)
   {
      LaneCodes *c = (LaneCodes *)ctx;
      return (int)(*c->edge)[SubgraphHash::LANES * e + c->lane];
   }
   // the lanes against the graph hash of each lane's codes
   void expectLanesAreGraphHashes(int n, const std::vector<int> &ends, int iterations, std::mt19937 &rng,
                                  const std::string &what)
   {
      Graph g;
      for (int i = 0; i < n; i++)
         g.addVertex();
      // The ends list holds two entries per edge, so edge i joins ends[2 * i] and ends[2 * i + 1].
      const int ne = (int)ends.size() / 2;
      for (int i = 0; i < ne; i++)
         g.addEdge(ends[2 * i], ends[2 * i + 1]);

      // few distinct codes so that equal codes (and collisions of the
      // different-codes count) do occur; large ones for the wrapping
      std::vector<uint32_t> vcodes(SubgraphHash::LANES * n), ecodes(SubgraphHash::LANES * ne);
      for (uint32_t &c : vcodes)
         c = (rng() % 2) ? rng() % 3 : rng();
      // Half of the edge codes on average are 0 to 2 and the rest are the largest 32-bit value.
      // With no edges the table is empty and ne is 0, a case the lane call has to accept.
      for (uint32_t &c : ecodes)
         c = (rng() % 2) ? rng() % 3 : (uint32_t)-1;

      uint32_t hashes[SubgraphHash::LANES];
      int different[SubgraphHash::LANES];
      // One call fills the results of every lane; the loop below redoes the work lane by lane
      // through the graph.
      SubgraphHash::getHashLanes(n, vcodes.data(), ne, ends.data(), ecodes.data(), iterations, hashes, different);

      for (int lane = 0; lane < SubgraphHash::LANES; lane++)
      {
         // A new context and a new hash object for each lane, so nothing carries over from the
         // previous one. The context is declared first and therefore outlives the hash that points
         // to it.
         LaneCodes ctx{&vcodes, &ecodes, lane};
         SubgraphHash h(g);
         h.cb_vertex_code = vertexCode;
         h.cb_edge_code = edgeCode;
         h.context = &ctx;
         h.max_iterations = iterations;
         // Has to be set before getHash, because the count compared below is read after that run.
         h.calc_different_codes_count = true;
         // A failed ASSERT leaves only this helper, not the test that called it, so later rounds
         // still run and report. The message names the round or shape and the lane.
         ASSERT_EQ((uint32_t)h.getHash(), hashes[lane]) << what << " lane " << lane;
         ASSERT_EQ(h.getDifferentCodesCount(), different[lane]) << what << " lane " << lane;
      }
   }
} // namespace

// Every lane must give what the graph hash gives with that lane's codes:
// fingerprints store bits derived from these values.
TEST(SubgraphHashLanes, EachLaneIsTheGraphHash)
{
   std::mt19937 rng(11);
   for (int round = 0; round < 400; round++)
   {
      // From 1 to 9 vertices, so a lone vertex without edges turns up as well.
      const int n = 1 + (int)(rng() % 9);
      std::vector<int> ends;
      // Each pair a < b is visited once, so there are no loops and no doubled edges, but the graph
      // may be disconnected or have many cycles. The list grows by two entries per edge, so the
      // size test stops it at 2 * LANES_MAX_VERTICES edges, the count above which the last test
      // expects a throw.
      for (int a = 0; a < n; a++)
         for (int b = a + 1; b < n; b++)
            if (rng() % 3 == 0 && (int)ends.size() < 4 * SubgraphHash::LANES_MAX_VERTICES)
            {
               // the lane form takes either end first
               if (rng() % 2)
                  ends.insert(ends.end(), {b, a});
               else
                  ends.insert(ends.end(), {a, b});
            }
      // Zero to five iterations; zero checks the result when no refinement round is run.
      expectLanesAreGraphHashes(n, ends, (int)(rng() % 6), rng, "round " + std::to_string(round));
   }
}

// The shapes a fingerprint hashes: trees up to 7 atoms and rings up to 8, for
// (edges + 1) / 2 iterations.
TEST(SubgraphHashLanes, FingerprintShapesAreTheGraphHash)
{
   std::mt19937 rng(12);
   for (int round = 0; round < 50; round++)
   {
      for (int n = 1; n <= 8; n++)
      {
         std::vector<int> tree, ring;
         for (int v = 1; v < n; v++)
         {
            // Any earlier vertex can be the parent, which keeps the graph connected and free of
            // cycles. Vertex 1 always hangs on vertex 0, since rng() % 1 is 0.
            int parent = (int)(rng() % v);
            tree.insert(tree.end(), {parent, v});
         }
         // The n >= 3 in the loop condition leaves the ring empty for smaller sizes, where n = 2
         // would list the same edge twice, as 0-1 and 1-0.
         for (int v = 0; n >= 3 && v < n; v++)
            ring.insert(ring.end(), {v, (v + 1) % n});
         const std::string what = std::to_string(n) + " atoms, round " + std::to_string(round);
         // A tree has n - 1 edges, so (edges + 1) / 2 is n / 2 rounded down, while a ring has n
         // edges. For n = 5 the tree gets 2 iterations and the ring 3; for n = 1 the tree gets
         // none.
         expectLanesAreGraphHashes(n, tree, (n - 1 + 1) / 2, rng, "tree of " + what);
         if (n >= 3)
            expectLanesAreGraphHashes(n, ring, (n + 1) / 2, rng, "ring of " + what);
      }
   }
}

// A fragment listed as it was grown, with its codes read through id tables,
// alone or in a pair with another of its shape, hashes as the same fragment
// given by its ends: trees (edge i joins vertex
// i + 1 to an earlier one) and rings, of the fingerprint's sizes and beyond,
// with the fingerprint's iteration counts and others. The later end of a
// tree edge is never read, nor the ends of a ring.
TEST(SubgraphHashLanes, GrownFragmentsHashAsTheirEnds)
{
   std::mt19937 rng(13);
   for (int round = 0; round < 40; round++)
      for (int n = 1; n <= SubgraphHash::LANES_MAX_VERTICES; n++)
         for (int ring = 0; ring < 2; ring++)
         {
            if (ring && n < 3)
               continue;
            const int ne = ring ? n : n - 1;
            std::vector<int> ends, grown;
            for (int i = 0; i < ne; i++)
            {
               // In a ring of 4, edge 3 joins 3 to 0. In a tree, edge 2 joins vertex 3 to one of 0
               // to 2.
               const int a = ring ? i : (int)(rng() % (i + 1)), b = ring ? (i + 1) % n : i + 1;
               ends.insert(ends.end(), {a, b});
               // The later end is replaced by -1, which is no vertex, so code that came to depend
               // on it would not go unnoticed as easily as with a valid number.
               grown.insert(grown.end(), {a, -1});
            }
            // the fragment's rows scattered over larger tables
            const int rows = 3 * n + 5;
            // Vertex i takes a row from its own block of three, in falling order: with n = 4,
            // vertex 0 gets 9 to 11 and vertex 3 gets 0 to 2, out of 17 rows. Rows are thus
            // distinct and never in fragment order, except for a lone vertex. The spare entry in
            // edge_ids keeps that array non-empty when a single vertex has no edges.
            std::vector<int> vertex_ids(n), edge_ids(ne + 1);
            for (int i = 0; i < n; i++)
               vertex_ids[i] = 3 * (n - 1 - i) + (int)(rng() % 3);
            for (int i = 0; i < ne; i++)
               edge_ids[i] = 3 * i + (int)(rng() % 3);
            std::vector<uint32_t> vtable(SubgraphHash::LANES * rows), etable(SubgraphHash::LANES * rows);
            for (uint32_t &c : vtable)
               c = (rng() % 2) ? rng() % 3 : rng();
            for (uint32_t &c : etable)
               c = rng() % 5;
            // Copies the chosen rows into dense tables where row i belongs to vertex or edge i,
            // the form getHashLanes reads. Both calls then see the same codes by different routes.
            std::vector<uint32_t> vcodes, ecodes;
            for (int i = 0; i < n; i++)
               vcodes.insert(vcodes.end(), vtable.begin() + SubgraphHash::LANES * vertex_ids[i],
                             vtable.begin() + SubgraphHash::LANES * (vertex_ids[i] + 1));
            for (int i = 0; i < ne; i++)
               ecodes.insert(ecodes.end(), etable.begin() + SubgraphHash::LANES * edge_ids[i],
                             etable.begin() + SubgraphHash::LANES * (edge_ids[i] + 1));

            // The fingerprint's own count first, then a random one from 0 to 4.
            for (int iterations : {(ne + 1) / 2, (int)(rng() % 5)})
            {
               uint32_t want[SubgraphHash::LANES], got[SubgraphHash::LANES];
               int want_different[SubgraphHash::LANES], got_different[SubgraphHash::LANES];
               SubgraphHash::getHashLanes(n, vcodes.data(), ne, ends.data(), ecodes.data(), iterations, want,
                                          want_different);
               // A null ends pointer says the fragment is a ring, whose edges follow from the
               // vertex order alone.
               SubgraphHash::getGrownHashLanes(n, vtable.data(), vertex_ids.data(), ne,
                                               ring ? nullptr : grown.data(), etable.data(), edge_ids.data(),
                                               iterations, got, got_different);
               // and beside another fragment of its shape, on other rows, in
               // either half of a pair
               std::vector<int> other_vertices(n), other_edges(ne + 1);
               // These rows are drawn freely and may repeat, so two vertices can share one row of
               // codes. They stay below rows, the size of both tables.
               for (int i = 0; i < n; i++)
                  other_vertices[i] = (int)(rng() % rows);
               for (int i = 0; i < ne; i++)
                  other_edges[i] = (int)(rng() % rows);
               uint32_t other[SubgraphHash::LANES];
               int other_different[SubgraphHash::LANES];
               SubgraphHash::getGrownHashLanes(n, vtable.data(), other_vertices.data(), ne,
                                               ring ? nullptr : grown.data(), etable.data(), other_edges.data(),
                                               iterations, other, other_different);
               // The two fragments of a pair share the size, the ends and the code tables; only
               // the row ids differ. The swapped arrays put the same fragments in the opposite
               // halves, to show that a result does not depend on its position.
               const int *vertex_ids_pair[2] = {vertex_ids.data(), other_vertices.data()};
               const int *edge_ids_pair[2] = {edge_ids.data(), other_edges.data()};
               const int *vertex_ids_swapped[2] = {other_vertices.data(), vertex_ids.data()};
               const int *edge_ids_swapped[2] = {other_edges.data(), edge_ids.data()};
               // Results for a pair lie end to end: the first fragment's lanes from 0, the
               // second's from LANES.
               uint32_t pair[2 * SubgraphHash::LANES], swapped[2 * SubgraphHash::LANES];
               int pair_different[2 * SubgraphHash::LANES], swapped_different[2 * SubgraphHash::LANES];
               SubgraphHash::getGrownHashLanesPair(n, vtable.data(), vertex_ids_pair, ne,
                                                   ring ? nullptr : grown.data(), etable.data(), edge_ids_pair,
                                                   iterations, pair, pair_different);
               SubgraphHash::getGrownHashLanesPair(n, vtable.data(), vertex_ids_swapped, ne,
                                                   ring ? nullptr : grown.data(), etable.data(), edge_ids_swapped,
                                                   iterations, swapped, swapped_different);
               for (int lane = 0; lane < SubgraphHash::LANES; lane++)
               {
                  const std::string what = std::string(ring ? "ring" : "tree") + " of " + std::to_string(n) +
                                           ", round " + std::to_string(round) + ", " +
                                           std::to_string(iterations) + " iterations, lane " +
                                           std::to_string(lane);
                  ASSERT_EQ(want[lane], got[lane]) << what;
                  ASSERT_EQ(want_different[lane], got_different[lane]) << what;
                  const int second = SubgraphHash::LANES + lane;
                  ASSERT_EQ(want[lane], pair[lane]) << what << ", first of a pair";
                  ASSERT_EQ(want_different[lane], pair_different[lane]) << what << ", first of a pair";
                  // The second fragment is held against its own single grown call, not against
                  // getHashLanes.
                  ASSERT_EQ(other[lane], pair[second]) << what << ", second of a pair";
                  ASSERT_EQ(other_different[lane], pair_different[second]) << what << ", second of a pair";
                  ASSERT_EQ(want[lane], swapped[second]) << what << ", second of a pair";
                  ASSERT_EQ(want_different[lane], swapped_different[second]) << what << ", second of a pair";
                  ASSERT_EQ(other[lane], swapped[lane]) << what << ", first of a pair";
               }
            }
         }
}

// Each call breaks one limit: one vertex too many, one edge too many, a negative vertex count, and
// a grown fragment of 3 vertices with 4 edges. The last one passes null id arrays, so the refusal
// has to come before any id is read.
TEST(SubgraphHashLanes, OversizedFragmentsAreRefused)
{
   // Both arrays are sized for the largest count passed below, 2 * LANES_MAX_VERTICES + 1, so the
   // counts alone are out of range and not the input buffers.
   std::vector<uint32_t> codes(SubgraphHash::LANES * (2 * SubgraphHash::LANES_MAX_VERTICES + 1), 0);
   std::vector<int> ends(2 * (2 * SubgraphHash::LANES_MAX_VERTICES + 1), 0);
   uint32_t hashes[SubgraphHash::LANES];
   int different[SubgraphHash::LANES];
   EXPECT_THROW(SubgraphHash::getHashLanes(SubgraphHash::LANES_MAX_VERTICES + 1, codes.data(), 0, ends.data(),
                                           codes.data(), 1, hashes, different),
                Exception);
   EXPECT_THROW(SubgraphHash::getHashLanes(1, codes.data(), 2 * SubgraphHash::LANES_MAX_VERTICES + 1, ends.data(),
                                           codes.data(), 1, hashes, different),
                Exception);
   EXPECT_THROW(SubgraphHash::getHashLanes(-1, codes.data(), 0, ends.data(), codes.data(), 1, hashes, different),
                Exception);
   // a grown fragment is a tree or a ring: more edges than vertices are neither
   EXPECT_THROW(SubgraphHash::getGrownHashLanes(3, codes.data(), nullptr, 4, ends.data(), codes.data(), nullptr, 2,
                                                hashes, different),
                Exception);
}
