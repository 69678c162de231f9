/*
 * Times canonical numbering of highly symmetric graphs of growing size. Each benchmark hands an
 * edge list to runCanonical, which builds the graph once and then repeats the search and the
 * reading of its numbering in the timed loop. The search ranks vertex orders through
 * compareMapped, whose working vectors live in one CompareScratch passed as the context, so their
 * capacity is reused between calls.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/array.h"
#include "graph/automorphism_search.h"
#include "graph/graph.h"
#include "graph/graph_builders.h"

using namespace tavrel;
using tavrel_test::EdgeList;
using tavrel_test::build;
using tavrel_test::hypercube;
using tavrel_test::petersen;
using tavrel_test::ring;
using tavrel_test::vertexCountOf;

namespace
{

// linear chain of fused hexagons (acene)
EdgeList acene(int rings)
{
   // top row 0..2r, bottom row 2r+1..4r+1, rungs every second atom
   EdgeList e;
   // Atoms in one row: 3 rings give 7, so the top row is 0..6, the bottom row 7..13, and the rungs
   // at 0, 2, 4 and 6 bring the total to 16 edges.
   int top = 2 * rings + 1;
   for (int i = 0; i + 1 < top; i++)
   {
      e.push_back({i, i + 1});
      e.push_back({top + i, top + i + 1});
   }
   for (int i = 0; i < top; i += 2)
      e.push_back({i, top + i});
   return e;
}

// Orders compared by the neighbour positions of each position in turn; equal
// exactly when the two orders describe the same graph.
struct CompareScratch
{
   std::vector<int> pos_a, pos_b;
   std::vector<int> nei_a, nei_b;
};

int compareMapped(Graph &g, const Array<int> &order, const Array<int> &best, const void *context)
{
   CompareScratch &s = *(CompareScratch *)context;
   int n = order.size();
   // Indexed by vertex id, so sized by vertexEnd() and not by n. Entries from earlier calls stay,
   // so every neighbour of an ordered vertex must itself be in the order.
   s.pos_a.resize(g.vertexEnd());
   s.pos_b.resize(g.vertexEnd());
   for (int i = 0; i < n; i++)
   {
      s.pos_a[order[i]] = i;
      s.pos_b[best[i]] = i;
   }
   for (int i = 0; i < n; i++)
   {
      const Vertex &va = g.getVertex(order[i]);
      const Vertex &vb = g.getVertex(best[i]);
      // Equal degrees also guarantee that the two neighbour lists below have the same length.
      if (va.degree() != vb.degree())
         return va.degree() - vb.degree();
      s.nei_a.clear();
      s.nei_b.clear();
      for (int j = va.neiBegin(); j != va.neiEnd(); j = va.neiNext(j))
         s.nei_a.push_back(s.pos_a[va.neiVertex(j)]);
      for (int j = vb.neiBegin(); j != vb.neiEnd(); j = vb.neiNext(j))
         s.nei_b.push_back(s.pos_b[vb.neiVertex(j)]);
      // Neighbours come in storage order; sorting makes the comparison depend on the positions
      // alone.
      std::sort(s.nei_a.begin(), s.nei_a.end());
      std::sort(s.nei_b.begin(), s.nei_b.end());
      // The first difference decides, with the sign reversed: lists {1, 4} and {2, 3} give 2 - 1 =
      // 1, so the smaller position ranks higher.
      for (size_t k = 0; k < s.nei_a.size(); k++)
         if (s.nei_a[k] != s.nei_b[k])
            return s.nei_b[k] - s.nei_a[k];
   }
   return 0;
}

void runCanonical(benchmark::State &state, const EdgeList &edges)
{
   Graph g;
   int n = vertexCountOf(edges);
   build(g, n, edges);

   CompareScratch scratch;
   AutomorphismSearch as;
   as.cb_compare_mapped = compareMapped;
   as.context = &scratch;
   Array<int> numbering;

   for (auto _ : state)
   {
      as.process(g);
      as.getCanonicalNumbering(numbering);
      benchmark::DoNotOptimize(numbering.data());
   }
   state.counters["vertices"] = n;
}

} // namespace

static void BM_Cubane(benchmark::State &state)
{
   runCanonical(state, hypercube(3));
}
BENCHMARK(BM_Cubane);

static void BM_Dodecahedrane(benchmark::State &state)
{
   runCanonical(state, petersen(10, 2));
}
BENCHMARK(BM_Dodecahedrane);

static void BM_Tesseract(benchmark::State &state)
{
   runCanonical(state, hypercube(4));
}
BENCHMARK(BM_Tesseract);

static void BM_Prism(benchmark::State &state)
{
   runCanonical(state, petersen((int)state.range(0), 1));
}
BENCHMARK(BM_Prism)->Arg(6)->Arg(30);

static void BM_Ring(benchmark::State &state)
{
   runCanonical(state, ring((int)state.range(0)));
}
BENCHMARK(BM_Ring)->Arg(6)->Arg(60)->Arg(240);

static void BM_Acene(benchmark::State &state)
{
   runCanonical(state, acene((int)state.range(0)));
}
BENCHMARK(BM_Acene)->Arg(3)->Arg(20);
