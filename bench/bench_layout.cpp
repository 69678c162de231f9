// Two-dimensional layout of whole molecules: the public corpora one molecule
// at a time (throughput, median and 99th percentile, the slowest 1% by
// name), generated chains, fused rings, macrocycles and cages of 20 to 200
// atoms, many components meeting at one atom, and the refinement budget of
// the molecule entry (20) against none. Reports the allocations per layout
// once the scratch pools are warm. Then the entries themselves: one
// MoleculeLayout per SMILES molecule of the corpus (graph built, laid out,
// written back), and reactions of two 50-atom molecules through
// ReactionLayout, which gives its molecules no refinement budget.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "layout/layout_test_molecule.h"
#include "layout/molecule_layout.h"
#include "layout/molecule_layout_graph.h"
#include "layout/reaction_layout.h"
#include "molecule/molecule.h"
#include "molecule/molecule_builders.h"
#include "reaction/reaction.h"

using namespace tavrel;

#include "alloc_counter.h"
#include "bench_corpus.h"

namespace
{
   struct Named
   {
      std::string name;
      std::unique_ptr<Molecule> mol;
   };

   void addNamed(const std::vector<tavrel_test::CorpusRecord> &records, std::vector<Named> &mols)
   {
      for (const tavrel_test::CorpusRecord &r : records)
      {
         Named n;
         n.name = r.name;
         n.mol.reset(new Molecule());
         tavrel_test::buildRecord(r, *n.mol);
         mols.push_back(std::move(n));
      }
   }

   std::vector<Named> &corpus()
   {
      static std::vector<Named> mols;
      if (mols.empty())
      {
         std::vector<tavrel_test::CorpusRecord> records = tavrel_test::readSmilesCorpus();
         std::vector<tavrel_test::CorpusRecord> sdf = tavrel_test::readSdfCorpus();
         records.insert(records.end(), sdf.begin(), sdf.end());
         addNamed(records, mols);
      }
      return mols;
   }

   // One layout as the molecule entry runs it, on a graph object kept
   // between calls so that only the layout's own work is measured.
   void layoutOnce(MoleculeLayoutGraph &graph, Molecule &mol, int max_iterations)
   {
      graph.makeOnGraph(mol);
      graph.max_iterations = max_iterations;
      graph.layout(mol, 1.0f, nullptr, false);
   }

   void reportAllocs(benchmark::State &state)
   {
      state.counters["allocs_per_layout"] =
          benchmark::Counter((double)g_allocs.load() / (double)(state.iterations() > 0 ? state.iterations() : 1));
   }

   using tavrel_test::chain;

   // Linearly fused six-rings, about n atoms.
   void fused(Molecule &m, int n)
   {
      tavrel_test::acene(m, (n - 2) / 4);
   }

   void macrocycle(Molecule &m, int n)
   {
      tavrel_test::addRing(m, n, 6, 1);
   }

   // Two rings of n / 2 atoms joined atom by atom.
   void cage(Molecule &m, int n)
   {
      int a = tavrel_test::addRing(m, n / 2, 6, 1), b = tavrel_test::addRing(m, n / 2, 6, 1);
      for (int i = 0; i < n / 2; i++)
         m.addBond(a + i, b + i, 1);
   }

   // A benzene atom carrying k - 1 ethyl groups: k components at one atom.
   void crowded(Molecule &m, int k)
   {
      int ring = tavrel_test::addRing(m, 6, 6, 4);
      for (int i = 0; i + 1 < k; i++)
      {
         int a = m.addAtom(6), b = m.addAtom(6);
         m.addBond(ring, a, 1);
         m.addBond(a, b, 1);
      }
   }
} // namespace

static void BM_LayoutCorpus(benchmark::State &state)
{
   std::vector<Named> &mols = corpus();
   MoleculeLayoutGraph graph;

   // one timed pass for the distribution, which also warms the pools
   std::vector<std::pair<double, size_t>> times;
   for (size_t i = 0; i < mols.size(); i++)
   {
      auto t0 = std::chrono::steady_clock::now();
      layoutOnce(graph, *mols[i].mol, 20);
      times.push_back({std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count(), i});
   }
   std::vector<std::pair<double, size_t>> sorted = times;
   std::sort(sorted.begin(), sorted.end());
   state.counters["p50_us"] = sorted[sorted.size() / 2].first;
   state.counters["p99_us"] = sorted[sorted.size() * 99 / 100].first;

   static bool printed = false;
   if (!printed)
   {
      printed = true;
      fprintf(stderr, "slowest 1%% of %zu layouts:\n", sorted.size());
      for (size_t k = sorted.size() - std::max<size_t>(1, sorted.size() / 100); k < sorted.size(); k++)
         fprintf(stderr, "  %8.0f us  %s (%d atoms)\n", sorted[k].first, mols[sorted[k].second].name.c_str(),
                 mols[sorted[k].second].mol->vertexCount());
   }

   g_allocs = 0;
   g_count_allocs = true;
   size_t i = 0;
   for (auto _ : state)
   {
      layoutOnce(graph, *mols[i % mols.size()].mol, 20);
      i++;
   }
   g_count_allocs = false;
   state.SetItemsProcessed(state.iterations());
   reportAllocs(state);
}
BENCHMARK(BM_LayoutCorpus)->Unit(benchmark::kMicrosecond);

template <void (*Build)(Molecule &, int)> static void BM_LayoutGenerated(benchmark::State &state)
{
   Molecule mol;
   Build(mol, (int)state.range(0));
   MoleculeLayoutGraph graph;
   layoutOnce(graph, mol, 20);

   g_allocs = 0;
   g_count_allocs = true;
   for (auto _ : state)
      layoutOnce(graph, mol, 20);
   g_count_allocs = false;
   state.counters["atoms"] = mol.vertexCount();
   reportAllocs(state);
}
BENCHMARK_TEMPLATE(BM_LayoutGenerated, chain)->Arg(20)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_LayoutGenerated, fused)->Arg(20)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_LayoutGenerated, macrocycle)
    ->Arg(20)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_LayoutGenerated, cage)->Arg(20)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_LayoutGenerated, crowded)->DenseRange(6, 9)->Unit(benchmark::kMicrosecond);

static void BM_LayoutRefinementBudget(benchmark::State &state)
{
   std::vector<Named> &mols = corpus();
   MoleculeLayoutGraph graph;
   const int max_iterations = (int)state.range(0);
   for (Named &n : mols)
      layoutOnce(graph, *n.mol, max_iterations);

   size_t i = 0;
   for (auto _ : state)
   {
      layoutOnce(graph, *mols[i % mols.size()].mol, max_iterations);
      i++;
   }
   state.SetItemsProcessed(state.iterations());
   state.counters["max_iterations"] = max_iterations;
}
BENCHMARK(BM_LayoutRefinementBudget)->Arg(20)->Arg(0)->Unit(benchmark::kMicrosecond);

namespace
{
   std::vector<Named> &smilesCorpus()
   {
      static std::vector<Named> mols;
      if (mols.empty())
         addNamed(tavrel_test::readSmilesCorpus(), mols);
      return mols;
   }

   void entryOnce(Molecule &mol, int max_iterations)
   {
      MoleculeLayout layout(mol);
      layout.max_iterations = max_iterations;
      layout.make();
   }

   using tavrel_bench::percentile;
} // namespace

// The molecule entry as the highlighted results call it, with its default
// budget (arg 20) and with none (arg 0, what the reaction layout gives).
static void BM_MoleculeLayoutEntryCorpus(benchmark::State &state)
{
   std::vector<Named> &mols = smilesCorpus();
   const int max_iterations = (int)state.range(0);

   std::vector<double> times;
   std::vector<std::pair<double, size_t>> by_molecule;
   for (size_t i = 0; i < mols.size(); i++)
   {
      auto t0 = std::chrono::steady_clock::now();
      entryOnce(*mols[i].mol, max_iterations);
      double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
      times.push_back(us);
      by_molecule.push_back({us, i});
   }
   state.counters["p50_us"] = percentile(times, 0.5);
   state.counters["p99_us"] = percentile(times, 0.99);
   state.counters["max_us"] = percentile(times, 1.0);
   std::sort(by_molecule.begin(), by_molecule.end());
   static int printed = -1;
   if (printed != max_iterations)
   {
      printed = max_iterations;
      fprintf(stderr, "entry, max_iterations %d, slowest 3:\n", max_iterations);
      for (size_t k = by_molecule.size() - 3; k < by_molecule.size(); k++)
         fprintf(stderr, "  %8.0f us  %s (%d atoms)\n", by_molecule[k].first,
                 mols[by_molecule[k].second].name.c_str(), mols[by_molecule[k].second].mol->vertexCount());
   }

   g_allocs = 0;
   g_count_allocs = true;
   size_t i = 0;
   for (auto _ : state)
   {
      entryOnce(*mols[i % mols.size()].mol, max_iterations);
      i++;
   }
   g_count_allocs = false;
   state.SetItemsProcessed(state.iterations());
   reportAllocs(state);
}
BENCHMARK(BM_MoleculeLayoutEntryCorpus)->Arg(20)->Arg(0)->Unit(benchmark::kMicrosecond);

// Four tri-tert-butylmethyl groups on one carbon (53 atoms): crowded enough
// that the refinement keeps finding close atoms.
static void branched(Molecule &m, int)
{
   tavrel_test::loadSmilesText("C(C(C(C)(C)C)(C(C)(C)C)C(C)(C)C)(C(C(C)(C)C)(C(C)(C)C)C(C)(C)C)"
                               "(C(C(C)(C)C)(C(C)(C)C)C(C)(C)C)C(C(C)(C)C)(C(C)(C)C)C(C)(C)C",
                               m);
}

// A reactant and a product of 50 atoms each, at the reaction layout's
// defaults (no refinement budget); arg 1 gives them the molecule entry's
// budget of 20 for comparison.
template <void (*Build)(Molecule &, int)> static void BM_ReactionLayout50(benchmark::State &state)
{
   Molecule mol;
   Build(mol, 50);
   Reaction rxn;
   rxn.addReactantCopy(mol, nullptr, nullptr);
   rxn.addProductCopy(mol, nullptr, nullptr);
   const bool budget = state.range(0) != 0;

   auto once = [&] {
      ReactionLayout layout(rxn);
      if (budget)
         layout.max_iterations = 20;
      layout.make();
   };

   std::vector<double> times;
   for (int k = 0; k < 20; k++)
   {
      auto t0 = std::chrono::steady_clock::now();
      once();
      times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
   }
   state.counters["p50_us"] = percentile(times, 0.5);
   state.counters["p99_us"] = percentile(times, 0.99);

   g_allocs = 0;
   g_count_allocs = true;
   for (auto _ : state)
      once();
   g_count_allocs = false;
   state.counters["atoms"] = mol.vertexCount();
   reportAllocs(state);
}
BENCHMARK_TEMPLATE(BM_ReactionLayout50, chain)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ReactionLayout50, fused)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ReactionLayout50, macrocycle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ReactionLayout50, cage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ReactionLayout50, branched)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
