/*
 * Measures ring perception and enumeration on three fixed skeletons: cached topology, smallest
 * rings and components, then connected subtrees and cycles up to a size limit. Each benchmark
 * builds its graph once from an edge list chosen by the first argument. The cache benchmark edits
 * the graph in each iteration to force recomputation, while the enumerators count their results
 * through a callback and a context pointer.
 */
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "graph/cycle_enumerator.h"
#include "graph/graph.h"
#include "graph/graph_subtree_enumerator.h"
#include "graph/graph_builders.h"

using namespace tavrel;
using tavrel_test::EdgeList;
using tavrel_test::build;
using tavrel_test::vertexCountOf;

namespace
{

// Heavy-atom skeletons.
const EdgeList kNaphthalene = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0},
                               {4, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 5}};

// Gonane (rings A, B, C six-membered, D five-membered) with the two angular
// methyls and a short side chain at C17.
const EdgeList kSteroid = {{0, 1},   {1, 2},   {2, 3},   {3, 4},   {4, 5},   {5, 0},   {4, 6},
                           {6, 7},   {7, 8},   {8, 9},   {9, 5},   {8, 10},  {10, 11}, {11, 12},
                           {12, 13}, {13, 9},  {12, 14}, {14, 15}, {15, 16}, {16, 13}, {5, 17},
                           {13, 18}, {16, 19}, {19, 20}, {20, 21}};

// Two four-rings, 0 to 3 and 4 to 7, joined by four edges: 8 vertices and 12 edges.
const EdgeList kCubane = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// Indexed together with kNames by the first benchmark argument, so both arrays must keep the same
// order.
const EdgeList *kMolecules[] = {&kNaphthalene, &kSteroid, &kCubane};
const char *kNames[] = {"naphthalene", "steroid", "cubane"};

// Drops every cache without changing the graph: the last edge added is at
// the tail of both its neighbour lists and gets its index back.
void invalidate(Graph &g, const EdgeList &edges)
{
   // Assumes the edges were added in list order with none removed, so the highest index belongs to
   // edges.back(). For cubane this takes out edge 11, between 3 and 7, and adds it again.
   int last = g.edgeEnd() - 1;
   g.removeEdge(last);
   g.addEdge(edges.back().first, edges.back().second);
}

// Bit flags, so one argument can select several caches; ALL is 1 + 2 + 4.
enum
{
   TOPOLOGY = 1,
   SSSR = 2,
   COMPONENTS = 4,
   ALL = 7
};

void BM_RingCaches(benchmark::State &state)
{
   const EdgeList &edges = *kMolecules[state.range(0)];
   const int what = (int)state.range(1);
   Graph g;
   build(g, vertexCountOf(edges), edges);
   state.SetLabel(kNames[state.range(0)]);

   for (auto _ : state)
   {
      // Without this, iterations after the first would just read cached results.
      invalidate(g, edges);
      int sum = 0;
      if (what & TOPOLOGY)
         for (int e = g.edgeBegin(); e != g.edgeEnd(); e = g.edgeNext(e))
            sum += g.getEdgeTopology(e);
      if (what & SSSR)
         sum += g.sssrCount() + g.vertexSmallestRingSize(0);
      if (what & COMPONENTS)
         sum += g.countComponents();
      benchmark::DoNotOptimize(sum);
   }
}
BENCHMARK(BM_RingCaches)->ArgsProduct({{0, 1, 2}, {TOPOLOGY, SSSR, COMPONENTS, ALL}});

void countSubtree(Graph &, const int *, const int *, void *context)
{
   ++*(long *)context;
}

void BM_Subtrees(benchmark::State &state)
{
   const EdgeList &edges = *kMolecules[state.range(0)];
   Graph g;
   build(g, vertexCountOf(edges), edges);
   state.SetLabel(kNames[state.range(0)]);
   long count = 0;

   for (auto _ : state)
   {
      // Restarted in each iteration, so the reported counter is the result of one enumeration and
      // not a sum that grows with the iteration count.
      count = 0;
      GraphSubtreeEnumerator se(g);
      se.min_vertices = 1;
      se.max_vertices = (int)state.range(1);
      se.cb_handle_graph = countSubtree;
      se.context = &count;
      se.process();
      benchmark::DoNotOptimize(count);
   }
   state.counters["subtrees"] = (double)count;
}
BENCHMARK(BM_Subtrees)->ArgsProduct({{0, 1, 2}, {5, 7}});

bool countCycle(Graph &, const Array<int> &, const Array<int> &, void *context)
{
   ++*(long *)context;
   return true;
}

void BM_Cycles(benchmark::State &state)
{
   const EdgeList &edges = *kMolecules[state.range(0)];
   Graph g;
   build(g, vertexCountOf(edges), edges);
   state.SetLabel(kNames[state.range(0)]);
   long count = 0;

   for (auto _ : state)
   {
      count = 0;
      CycleEnumerator ce(g);
      // The limit matters most for cubane, whose graph has six cycles of length 8 besides those of
      // length 4 and 6. Naphthalene's outer cycle has length 10 and lies beyond both limits.
      ce.max_length = (int)state.range(1);
      ce.cb_handle_cycle = countCycle;
      ce.context = &count;
      ce.process();
      benchmark::DoNotOptimize(count);
   }
   state.counters["cycles"] = (double)count;
}
BENCHMARK(BM_Cycles)->ArgsProduct({{0, 1, 2}, {6, 8}});

} // namespace
