// Fingerprint build per molecule over the drug-like corpus with the index's
// sizes (ordinary 25, any 15, tautomer 10, similarity 8 words): "full" with the
// tautomer block, "full" without it (tau_size 0) and "sim". Reports molecules
// per second, the heap allocations per molecule after a warm-up pass and, on
// stderr, the slowest 1% of the molecules; "full" again with cold caches, as a
// single-row insert meets it. Then exact find per equal pair (a molecule and a
// renumbered copy) and per unequal pair (neighbours in the file).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "alloc_counter.h"
#include "cold_caches.h"
#include "molecule/matching/molecule_exact_matcher.h"
#include "molecule/matching/molecule_fingerprint.h"
#include "molecule/matching/substructure_corpus.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   CorpusTargets &targets()
   {
      static CorpusTargets t = loadCorpusTargets();
      return t;
   }

   struct Mode
   {
      const char *name;
      const char *type;
      MoleculeFingerprintParameters params;
   };

   const Mode MODES[] = {
       {"full", "full", {true, 25, 15, 10, 8}},
       {"full, tau_size 0", "full", {true, 25, 15, 0, 8}},
       {"sim", "sim", {true, 25, 15, 10, 8}},
   };

   void BM_FingerprintPerMolecule(benchmark::State &state)
   {
      const Mode &mode = MODES[state.range(0)];
      CorpusTargets &ts = targets();
      std::vector<double> ns(ts.size(), 0);

      auto pass = [&](bool timed) {
         for (size_t i = 0; i < ts.size(); i++)
         {
            auto t0 = std::chrono::steady_clock::now();
            MoleculeFingerprintBuilder builder(ts[i]->mol, mode.params);
            builder.parseFingerprintType(mode.type, false);
            builder.process();
            benchmark::DoNotOptimize(builder.get()[0]);
            if (timed)
               ns[i] += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
         }
      };

      pass(false);
      pass(false);

      long allocs = 0, passes = 0;
      for (auto _ : state)
      {
         long a0 = g_allocs.load();
         g_count_allocs = true;
         pass(true);
         g_count_allocs = false;
         allocs += g_allocs.load() - a0;
         passes++;
      }

      double molecules = (double)passes * (double)ts.size();
      state.SetLabel(mode.name);
      state.counters["molecules_per_s"] = benchmark::Counter(molecules, benchmark::Counter::kIsRate);
      state.counters["allocs_per_molecule"] = (double)allocs / molecules;

      std::vector<size_t> order(ts.size());
      for (size_t i = 0; i < order.size(); i++)
         order[i] = i;
      std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ns[a] > ns[b]; });
      size_t slowest = std::max<size_t>(1, ts.size() / 100);
      fprintf(stderr, "slowest 1%% for %s:\n", mode.name);
      for (size_t k = 0; k < slowest; k++)
         fprintf(stderr, "  %8.1f us  %s\n", ns[order[k]] / passes / 1000.0, ts[order[k]]->smiles.c_str());
   }

   BENCHMARK(BM_FingerprintPerMolecule)->DenseRange(0, 2)->ArgName("mode")->Iterations(5)
       ->Unit(benchmark::kMillisecond);

   // A single-row insert meets the fingerprint with caches that the server's
   // own work has refilled: each molecule here comes after other_mb MB of
   // other memory traffic, which is left out of the time.
   void BM_FingerprintColdCache(benchmark::State &state)
   {
      const Mode &mode = MODES[0];
      CorpusTargets &ts = targets();
      tavrel_bench::ColdCaches cold((size_t)state.range(0));
      double ns = 0, molecules = 0;
      for (auto _ : state)
      {
         ns += cold.timeSteps(ts.size(), [&](size_t i) {
            MoleculeFingerprintBuilder builder(ts[i]->mol, mode.params);
            builder.parseFingerprintType(mode.type, false);
            builder.process();
            benchmark::DoNotOptimize(builder.get()[0]);
         });
         molecules += (double)ts.size();
      }
      state.counters["us_per_molecule"] = ns / molecules / 1000.0;
   }

   BENCHMARK(BM_FingerprintColdCache)->Arg(0)->Arg(64)->ArgName("other_mb")->Iterations(2)
       ->Unit(benchmark::kMillisecond);

   void BM_ExactFind(benchmark::State &state)
   {
      const bool equal = state.range(0) != 0;
      CorpusTargets &ts = targets();
      std::mt19937 rng(5);
      std::vector<std::unique_ptr<Molecule>> copies;
      for (auto &t : ts)
      {
         std::vector<int> atoms;
         for (int v = t->mol.vertexBegin(); v != t->mol.vertexEnd(); v = t->mol.vertexNext(v))
            atoms.push_back(v);
         std::shuffle(atoms.begin(), atoms.end(), rng);
         Array<int> list;
         for (int v : atoms)
            list.push(v);
         copies.emplace_back(new Molecule());
         copies.back()->makeSubmolecule(t->mol, list, nullptr, 0);
      }

      long found = 0, pairs = 0;
      double ns = 0;
      for (auto _ : state)
      {
         auto t0 = std::chrono::steady_clock::now();
         for (size_t i = 0; i < ts.size(); i++)
         {
            Molecule &q = equal ? *copies[i] : *copies[(i + 1) % ts.size()];
            MoleculeExactMatcher matcher(q, ts[i]->mol);
            matcher.match_flags = MoleculeExactMatcher::MATCH_ALL;
            found += matcher.find();
            pairs++;
         }
         ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
      }
      state.SetLabel(equal ? "equal pairs" : "unequal pairs");
      state.counters["us_per_pair"] = ns / pairs / 1000.0;
      state.counters["matched"] = (double)found / pairs;
   }

   BENCHMARK(BM_ExactFind)->DenseRange(0, 1)->ArgName("equal")->Iterations(3)->Unit(benchmark::kMillisecond);
} // namespace
