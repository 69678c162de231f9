// Results that may need a drawing. The highlighted Molfile of the substructure
// engine per SMILES target of the corpus (query "C", so nearly every target
// hits), split into the first call (layout and writing) and a second call on
// the now drawn target (writing only), with the layout's share as their
// difference per target. Then the atom mapper's DISCARD mode with its
// Rxnfile result per reaction: textbook reactions, and reactions of two
// molecules of about 50 atoms, whose drawing runs without a refinement
// budget. Each reports p50/p99 in microseconds and the heap allocations per
// call once the scratch pools are warm.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "foundation/array.h"
#include "search_core/navlo_substructure.h"
#include "search_core/navlo_test_corpus.h"
#include "search_core/tekro_aam.h"
#include "search_core/tekro_test_reactions.h"
#include "search_core/zelto_context.h"

using namespace tavrel;

#include "alloc_counter.h"
#include "bench_corpus.h"

namespace
{
   using Clock = std::chrono::steady_clock;

   double usSince(Clock::time_point t0)
   {
      return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
   }

   using tavrel_bench::percentile;

   std::vector<std::string> corpusSmiles()
   {
      std::vector<std::string> res;
      for (const navlo_test::Entry &e : navlo_test::corpus())
         res.push_back(e.smiles);
      return res;
   }
} // namespace

static void BM_HighlightedMolfileCorpus(benchmark::State &state)
{
   ZeltoContext ctx(0);
   navlo_test::configure(ctx);
   NavloSubstructure sub(ctx);
   sub.parse("");
   sub.loadQuery("C");
   std::vector<std::string> corpus = corpusSmiles();
   Array<char> out;

   std::vector<double> first, second, layout;
   long calls = 0, allocs_first = 0, allocs_second = 0;
   for (auto _ : state)
   {
      // pass 0 warms the pools; pass 1 is measured
      for (int pass = 0; pass < 2; pass++)
         for (const std::string &smiles : corpus)
         {
            try
            {
               sub.loadTarget(smiles.c_str());
               if (!sub.matchLoadedTarget())
                  continue;
            }
            catch (const Exception &)
            {
               continue;
            }
            bool measured = pass == 1;
            long a0 = g_allocs.load();
            g_count_allocs = measured;
            auto t0 = Clock::now();
            try
            {
               sub.getHighlightedTarget(out);
            }
            catch (const Exception &)
            {
               g_count_allocs = false;
               continue;
            }
            double full = usSince(t0);
            long a1 = g_allocs.load();
            t0 = Clock::now();
            sub.getHighlightedTarget(out);
            double write = usSince(t0);
            g_count_allocs = false;
            if (!measured)
               continue;
            calls++;
            allocs_first += a1 - a0;
            allocs_second += g_allocs.load() - a1;
            first.push_back(full);
            second.push_back(write);
            layout.push_back(full - write);
            benchmark::DoNotOptimize(out.data());
         }
   }
   state.counters["targets"] = (double)calls;
   state.counters["total_p50_us"] = percentile(first, 0.5);
   state.counters["total_p99_us"] = percentile(first, 0.99);
   state.counters["layout_p50_us"] = percentile(layout, 0.5);
   state.counters["layout_p99_us"] = percentile(layout, 0.99);
   state.counters["write_p50_us"] = percentile(second, 0.5);
   state.counters["write_p99_us"] = percentile(second, 0.99);
   state.counters["allocs_per_call"] = calls > 0 ? (double)allocs_first / (double)calls : 0;
   state.counters["allocs_per_write"] = calls > 0 ? (double)allocs_second / (double)calls : 0;
}
BENCHMARK(BM_HighlightedMolfileCorpus)->Iterations(1)->Unit(benchmark::kMillisecond);

namespace
{
   // Reactions of two corpus molecules of 45 to 55 atoms each: the two
   // reactants come out unchanged, and one of them joined to nothing else.
   std::vector<std::string> bigReactions()
   {
      std::vector<std::string> big;
      for (const std::string &s : tekro_test::drugLike(55))
      {
         Molecule mol;
         BufferScanner scanner(s.c_str());
         SmilesLoader loader(scanner);
         loader.loadMolecule(mol);
         if (mol.vertexCount() >= 45)
            big.push_back(s);
      }
      std::vector<std::string> res;
      for (size_t i = 0; i + 1 < big.size() && res.size() < 12; i += 2)
      {
         res.push_back(big[i] + "." + big[i + 1] + ">>" + big[i] + "." + big[i + 1]);
         res.push_back(big[i] + "." + big[i + 1] + ">>" + big[i + 1]);
      }
      return res;
   }
} // namespace

// Arg 0: textbook reactions; 1: two molecules of about 50 atoms.
static void BM_AamDiscard(benchmark::State &state)
{
   std::vector<std::string> reactions = state.range(0) == 0 ? tekro_test::mappedReactions() : bigReactions();
   TekroAAM aam;
   Array<char> out;
   std::vector<double> map_us, result_us, total_us;
   long calls = 0, allocs = 0, failed = 0;
   for (auto _ : state)
   {
      for (int pass = 0; pass < 2; pass++)
         for (const std::string &text : reactions)
         {
            aam.loadReaction(text.c_str());
            bool measured = pass == 1;
            long a0 = g_allocs.load();
            g_count_allocs = measured;
            auto t0 = Clock::now();
            double mapped;
            try
            {
               aam.parse("DISCARD");
               mapped = usSince(t0);
               aam.getResult(out);
            }
            catch (const Exception &)
            {
               g_count_allocs = false;
               failed += measured;
               continue;
            }
            double total = usSince(t0);
            g_count_allocs = false;
            if (!measured)
               continue;
            calls++;
            allocs += g_allocs.load() - a0;
            map_us.push_back(mapped);
            result_us.push_back(total - mapped);
            total_us.push_back(total);
            benchmark::DoNotOptimize(out.data());
         }
   }
   state.counters["reactions"] = (double)calls;
   state.counters["failed"] = (double)failed;
   state.counters["total_p50_us"] = percentile(total_us, 0.5);
   state.counters["total_p99_us"] = percentile(total_us, 0.99);
   state.counters["total_max_us"] = percentile(total_us, 1.0);
   state.counters["automap_p50_us"] = percentile(map_us, 0.5);
   state.counters["result_p50_us"] = percentile(result_us, 0.5);
   state.counters["result_p99_us"] = percentile(result_us, 0.99);
   state.counters["allocs_per_call"] = calls > 0 ? (double)allocs / (double)calls : 0;
}
BENCHMARK(BM_AamDiscard)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
