#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "molecule/matching/fused_rings.h"
#include "molecule/matching/matching_test_helpers.h"
#include "molecule/matching/molecule_tautomer_matcher.h"

using namespace tavrel;
using tavrel_test::acene;

// Tautomer substructure search against linear acenes of 5 to 100 rings: the plain acene (no chain can end
// in it) and a hydroxyacene (chains end at the hydroxyl), with the query CCCC, as the per-row search runs
// it. Each size prints its time and the growth exponent against the size before it: time ~ rings^k.

namespace
{
   double searchSeconds(const std::string &target_smiles, bool *found)
   {
      auto query = tavrel_test::query("CCCC");
      query->aromatize();
      auto target = tavrel_test::molecule(target_smiles);
      target->aromatize();
      auto t0 = std::chrono::steady_clock::now();
      MoleculeTautomerMatcher matcher(*target, true);
      matcher.setQuery(*query);
      *found = matcher.find();
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
   }

   const int SIZES[] = {5, 10, 20, 30, 40, 60, 80, 100};

   void BM_TautomerAcene(benchmark::State &state, bool hydroxy)
   {
      const int n = (int)state.range(0);
      const std::string target = (hydroxy ? "O" : "") + acene(n);
      bool found = false;
      for (auto _ : state)
         benchmark::DoNotOptimize(searchSeconds(target, &found));
      state.counters["rings"] = n;
      state.counters["found"] = found ? 1 : 0;
   }

   // One pass over the sizes, for the growth table.
   void BM_TautomerAceneGrowth(benchmark::State &state)
   {
      for (auto _ : state)
      {
      for (bool hydroxy : {false, true})
      {
         printf("%s: rings, seconds, growth exponent against the size before\n", hydroxy ? "hydroxyacene" : "acene");
         double prev = 0;
         int prev_n = 0;
         for (int n : SIZES)
         {
            bool found = false;
            double best = 1e9;
            for (int i = 0; i < 3; i++)
               best = std::min(best, searchSeconds((hydroxy ? "O" : "") + acene(n), &found));
            if (prev > 0)
               printf("  %3d  %10.6f  %5.2f%s\n", n, best, std::log(best / prev) / std::log((double)n / prev_n),
                      found ? "  found" : "");
            else
               printf("  %3d  %10.6f      -%s\n", n, best, found ? "  found" : "");
            prev = best;
            prev_n = n;
         }
      }
      fflush(stdout);
      }
   }
} // namespace

BENCHMARK(BM_TautomerAceneGrowth)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_CAPTURE(BM_TautomerAcene, acene, false)->Arg(5)->Arg(10)->Arg(20)->Arg(30)->Arg(40)->Arg(60)->Arg(80)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TautomerAcene, hydroxyacene, true)->Arg(5)->Arg(10)->Arg(20)->Arg(30)->Arg(40)->Arg(60)->Arg(80)->Arg(100)->Unit(benchmark::kMillisecond);
