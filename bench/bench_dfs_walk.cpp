#include <benchmark/benchmark.h>

#include "graph/dfs_walk.h"
#include "graph/graph.h"

using namespace tavrel;

namespace
{

// A molecule-like 50-vertex graph: a backbone of fused and separate
// six-membered rings with short side chains.
void buildGraph(Graph &g)
{
   const int n = 50;
   for (int i = 0; i < n; i++)
      g.addVertex();
   for (int i = 0; i + 1 < 40; i++)
      g.addEdge(i, i + 1);
   // rings: 0-5, 5-10 (fused pair), 15-20, 25-30, 33-38
   g.addEdge(0, 5);
   g.addEdge(5, 10);
   g.addEdge(15, 20);
   g.addEdge(25, 30);
   g.addEdge(33, 38);
   // side chains on the remaining ten vertices
   for (int i = 40; i < n; i++)
      g.addEdge(i, (i - 40) * 4 + 1);
}

void BM_DfsWalkCalcMapping(benchmark::State &state)
{
   Graph g;
   buildGraph(g);
   Array<int> mapping;

   for (auto _ : state)
   {
      DfsWalk walk(g);
      walk.walk();
      walk.calcMapping(mapping);
      benchmark::DoNotOptimize(mapping.data());
   }
}
BENCHMARK(BM_DfsWalkCalcMapping);

void BM_DfsWalkCalcMappingRanks(benchmark::State &state)
{
   Graph g;
   buildGraph(g);
   Array<int> mapping;
   int ranks[50];
   for (int i = 0; i < 50; i++)
      ranks[i] = (i * 37) % 50;

   for (auto _ : state)
   {
      DfsWalk walk(g);
      walk.vertex_ranks = ranks;
      walk.walk();
      walk.calcMapping(mapping);
      benchmark::DoNotOptimize(mapping.data());
   }
}
BENCHMARK(BM_DfsWalkCalcMappingRanks);

} // namespace
