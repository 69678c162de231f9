// Similarity and gross formula engines over the drug-like corpus with the
// index's sizes (25/15/10/8 words, extra bits) and a dictionary that has
// stopped growing. Per stored candidate: matchBinary for each metric
// (candidates per second, p50 and p99 per call, heap allocations per
// candidate after warm-up); per text row: calc; the common-bit bounds for
// 64,000 bit counts (one section) per metric; checkGross per shadow row.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "bench_corpus.h"
#include "foundation/output.h"
#include "foundation/scanner.h"
#include "search_core/navlo_gross.h"
#include "search_core/navlo_index.h"
#include "search_core/navlo_similarity.h"
#include "search_core/zelto_context.h"

using namespace tavrel;

namespace
{
   const char *METRICS[] = {"tanimoto", "tversky 0.9 0.1", "euclid-sub"};

   struct Corpus
   {
      std::vector<std::string> smiles;
      std::vector<Array<char> *> cmf;
      std::vector<std::string> gross;
      ZeltoContext *ctx;
   };

   Corpus &corpus()
   {
      static Corpus *res = [] {
         Corpus *c = new Corpus();
         c->smiles = tavrel_bench::corpusWords("drug_like.smi");

         c->ctx = tavrel_bench::newIndexContext(43, {true, 25, 15, 10, 8});
         NavloIndex rec;
         rec.context = c->ctx;
         NullOutput out;
         // the kept records decode through the full dictionary as they
         // would from a finished index
         tavrel_bench::fillDictionary(rec, c->smiles);
         for (const std::string &s : c->smiles)
         {
            BufferScanner scanner(s.c_str());
            rec.prepare(scanner, out, nullptr);
            Array<char> *cmf = new Array<char>();
            cmf->copy(rec.getCmf());
            c->cmf.push_back(cmf);
            c->gross.push_back(rec.getGrossString());
         }
         return c;
      }();
      return *res;
   }

   void report(benchmark::State &state, std::vector<double> &us, double n, long allocs)
   {
      std::sort(us.begin(), us.end());
      state.counters["candidates_per_s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
      state.counters["p50_us"] = us[us.size() / 2];
      state.counters["p99_us"] = us[us.size() * 99 / 100];
      state.counters["allocs_per_candidate"] = (double)allocs / n;
   }

   // Times call(item) for every item: one warm-up pass, then one timed pass
   // an iteration with only that pass's allocations counted.
   template <typename Items, typename Call>
   void measurePerItem(benchmark::State &state, const Items &items, size_t sample_room, Call call)
   {
      std::vector<double> us;
      long allocs = 0;
      double n = 0;
      auto pass = [&](bool timed) {
         double sum = 0;
         for (const auto &item : items)
         {
            auto t0 = std::chrono::steady_clock::now();
            sum += call(item);
            if (timed)
               us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
         }
         benchmark::DoNotOptimize(sum);
      };
      pass(false);
      // room for every sample, so that only the engine's allocations count
      us.reserve(sample_room);
      for (auto _ : state)
      {
         long a0 = g_allocs.load();
         g_count_allocs = true;
         pass(true);
         g_count_allocs = false;
         allocs += g_allocs.load() - a0;
         n += (double)items.size();
      }
      report(state, us, n, allocs);
   }

   void BM_SimilarityMatchBinary(benchmark::State &state)
   {
      Corpus &c = corpus();
      NavloSimilarity sim(*c.ctx);
      sim.loadQuery(c.smiles[0].c_str());
      sim.setMetrics(METRICS[state.range(0)]);
      sim.lower_bound = 0.5f;
      sim.upper_bound = 1.0f;

      measurePerItem(state, c.cmf, c.smiles.size() * 64, [&](Array<char> *cmf) { return sim.matchBinary(*cmf); });
   }
   BENCHMARK(BM_SimilarityMatchBinary)->DenseRange(0, 2)->ArgName("metric")->Iterations(3)
       ->Unit(benchmark::kMillisecond);

   void BM_SimilarityCalcText(benchmark::State &state)
   {
      Corpus &c = corpus();
      NavloSimilarity sim(*c.ctx);
      sim.loadQuery(c.smiles[0].c_str());
      sim.setMetrics(METRICS[state.range(0)]);

      measurePerItem(state, c.smiles, c.smiles.size() * 64, [&](const std::string &s) { return sim.calc(s.c_str()); });
   }
   BENCHMARK(BM_SimilarityCalcText)->Arg(0)->ArgName("metric")->Iterations(3)->Unit(benchmark::kMillisecond);

   // One section's bit counts, as the core's bounds-array call gets them.
   void BM_SimilarityBounds(benchmark::State &state)
   {
      Corpus &c = corpus();
      NavloSimilarity sim(*c.ctx);
      sim.loadQuery(c.smiles[0].c_str());
      sim.setMetrics(METRICS[state.range(0)]);
      sim.lower_bound = 0.7f;
      sim.upper_bound = 0.85f;

      std::mt19937 rng(7);
      std::uniform_int_distribution<int> bits(0, 512);
      std::vector<int> counts(64000), lo(64000), hi(64000);
      for (int &x : counts)
         x = bits(rng);

      for (auto _ : state)
      {
         for (size_t i = 0; i < counts.size(); i++)
         {
            lo[i] = sim.getLowerBound(counts[i]);
            hi[i] = sim.getUpperBound(counts[i]);
         }
         benchmark::DoNotOptimize(lo.data());
         benchmark::DoNotOptimize(hi.data());
      }
      state.counters["bit_counts_per_s"] =
          benchmark::Counter((double)state.iterations() * (double)counts.size(), benchmark::Counter::kIsRate);
   }
   BENCHMARK(BM_SimilarityBounds)->DenseRange(0, 2)->ArgName("metric")->Unit(benchmark::kMicrosecond);

   void BM_CheckGross(benchmark::State &state)
   {
      Corpus &c = corpus();
      NavloGross gross(*c.ctx);
      gross.parseQuery(state.range(0) == 0 ? ">= C20 N3 O2" : "<= C30 H40 N5 O5 S Cl");

      measurePerItem(state, c.gross, c.smiles.size() * 64,
                     [&](const std::string &g) { return gross.checkGross(g.c_str()); });
   }
   BENCHMARK(BM_CheckGross)->Arg(0)->Arg(1)->ArgName("leq")->Iterations(20)->Unit(benchmark::kMillisecond);
} // namespace
