// Maximum common subgraph searches as the reaction atom mapper runs them:
// the exact search bounded at 50000 descents, then, when it stopped, the
// approximate search at its default 1000 iterations per vertex. The graphs
// are molecule-like: fused rings with side chains, labelled atoms and bonds.

#include <benchmark/benchmark.h>

#include <random>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "graph/max_common_subgraph.h"

using namespace tavrel;

namespace
{

const int MAPPER_EXACT_ITERATIONS = 50000;

// A graph with its labels kept beside it: atom is indexed by vertex number and bond by edge
// number. The atom labels stay aligned only while addVertex hands out 0, 1, 2 and so on, so
// vertices must be added through addAtom.
struct Molecule
{
   Graph g;
   std::vector<int> atom;
   std::vector<int> bond;

   int addAtom(int label)
   {
      atom.push_back(label);
      return g.addVertex();
   }
   void addBond(int a, int b, int order)
   {
      int e = g.addEdge(a, b);
      if ((int)bond.size() <= e)
         bond.resize(e + 1);
      bond[e] = order;
   }
};

// A chain of fused six-rings with substituents, about `atoms` atoms; the
// seed varies labels and where the side chains sit.
void buildMolecule(Molecule &m, int atoms, unsigned seed)
{
   std::mt19937 rng(seed);
   // Each ring adds four atoms to the two starting ones: 64 atoms give 8 rings with 2 + 8 * 4 = 34
   // atoms, and the loop at the end adds the other 30 as side chains.
   int rings = atoms / 8 > 0 ? atoms / 8 : 1;

   int a = m.addAtom(0), b = m.addAtom(0);
   m.addBond(a, b, 1);
   for (int r = 0; r < rings; r++)
   {
      // Walks from b over four new atoms and back to a, which closes a six-ring on the bond a-b.
      int prev = b;
      for (int i = 0; i < 4; i++)
      {
         int v = m.addAtom(rng() % 6 == 0 ? 1 : 0);
         m.addBond(prev, v, (i % 2) + 1);
         prev = v;
      }
      m.addBond(prev, a, 1);
      a = prev;
      // The last two atoms of the ring are bonded and have consecutive numbers, so they serve as
      // the shared bond of the next ring. After the first ring (0..5) a is 5 and b is 4.
      b = prev - 1;
   }
   while (m.g.vertexCount() < atoms)
   {
      // Drawn before the new atom exists, so an atom cannot be bonded to itself. Earlier side
      // atoms can be drawn too, which lets chains grow and branch.
      int anchor = (int)(rng() % m.g.vertexCount());
      int label = (int)(rng() % 3);
      int v = m.addAtom(label);
      m.addBond(anchor, v, label == 2 ? 2 : 1);
   }
}

// Finds the labels that belong to a graph by its address, so the callbacks work whichever graph
// comes first. A graph other than m1's own object, even a copy of it, is taken for m2.
struct Labels
{
   const Molecule *m1;
   const Molecule *m2;
   const Molecule &of(const Graph &g) const
   {
      return &g == &m1->g ? *m1 : *m2;
   }
};

bool atomsMatch(Graph &g1, Graph &g2, const int *, int v1, int v2, void *userdata)
{
   Labels &l = *(Labels *)userdata;
   return l.of(g1).atom[v1] == l.of(g2).atom[v2];
}

bool bondsMatch(Graph &g1, Graph &g2, int e1, int e2, void *userdata)
{
   Labels &l = *(Labels *)userdata;
   return l.of(g1).bond[e1] == l.of(g2).bond[e2];
}

void configure(MaxCommonSubgraph &mcs, Labels &labels)
{
   mcs.cb_vertex_condition = atomsMatch;
   mcs.cb_edge_condition = bondsMatch;
   // Only the address is stored here, so labels must outlive the search.
   mcs.userdata = &labels;
   mcs.exact_max_iterations = MAPPER_EXACT_ITERATIONS;
}

void BM_ExactMcsAtMapperLimit(benchmark::State &state)
{
   Molecule m1, m2;
   buildMolecule(m1, (int)state.range(0), 1);
   buildMolecule(m2, (int)state.range(0) + 4, 2);
   Labels labels{&m1, &m2};
   int stopped = 0, runs = 0;
   for (auto _ : state)
   {
      // A new object for each run keeps results from carrying over; its construction is part of
      // the measured time.
      MaxCommonSubgraph mcs(m1.g, m2.g);
      configure(mcs, labels);
      mcs.findExactMCS();
      stopped += mcs.exact_stopped;
      runs++;
      benchmark::DoNotOptimize(mcs.exact_solution_count);
   }
   state.counters["stopped_share"] = runs > 0 ? (double)stopped / runs : 0.0;
}
BENCHMARK(BM_ExactMcsAtMapperLimit)->Arg(8)->Arg(16)->Arg(32)->Arg(48)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_ApproximateMcsDefaultIterations(benchmark::State &state)
{
   Molecule m1, m2;
   buildMolecule(m1, (int)state.range(0), 3);
   buildMolecule(m2, (int)state.range(0) + 4, 4);
   Labels labels{&m1, &m2};
   long long error = 0;
   int runs = 0;
   for (auto _ : state)
   {
      MaxCommonSubgraph mcs(m1.g, m2.g);
      configure(mcs, labels);
      mcs.findApproximateMCS();
      error += mcs.approximate_error;
      runs++;
   }
   state.counters["mean_error"] = runs > 0 ? (double)error / runs : 0.0;
}
BENCHMARK(BM_ApproximateMcsDefaultIterations)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// The mapper's sequence on one reactant/product pair.
void BM_MapperSequence(benchmark::State &state)
{
   Molecule m1, m2;
   buildMolecule(m1, (int)state.range(0), 5);
   buildMolecule(m2, (int)state.range(0), 6);
   Labels labels{&m1, &m2};
   for (auto _ : state)
   {
      MaxCommonSubgraph mcs(m1.g, m2.g);
      configure(mcs, labels);
      mcs.findExactMCS();
      // The approximate search runs only if the exact one hit its limit, so the time per pair can
      // include both.
      if (mcs.exact_stopped)
         mcs.findApproximateMCS();
      Array<int> v_map, e_map;
      mcs.getMaxSolutionMap(&v_map, &e_map);
      benchmark::DoNotOptimize(v_map.data());
   }
}
BENCHMARK(BM_MapperSequence)->Arg(12)->Arg(24)->Arg(40)->Unit(benchmark::kMillisecond);

} // namespace
