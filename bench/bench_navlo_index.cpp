// Molecule index record preparation over the drug-like corpus with the
// index's sizes (25/15/10/8 words, extra bits), after the shared dictionary
// has filled up. One core: molecules per second, p50 and p99 per record,
// the fingerprint's share of the time and the heap allocations per record
// after warm-up; again per record with cold caches, as a single-row insert
// meets them. 1, 2, 4 and 8 threads over one context and one lock: rate
// and the share of wall time during which the dictionary lock is held (the
// compact step timed on its own, summed over the records, over threads times
// wall time). Then the exact engine's stored match per candidate, for equal
// and unequal pairs, with and without the timeout.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "alloc_counter.h"
#include "bench_corpus.h"
#include "cold_caches.h"
#include "foundation/os_sync_wrapper.h"
#include "foundation/output.h"
#include "foundation/profiling.h"
#include "foundation/scanner.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/molecule_arom.h"
#include "search_core/navlo_exact.h"
#include "search_core/navlo_index.h"
#include "search_core/zelto_context.h"

using namespace tavrel;

namespace
{
   std::vector<std::string> &corpus()
   {
      static std::vector<std::string> res = tavrel_bench::corpusWords("drug_like.smi");
      return res;
   }

   ZeltoContext &filledContext()
   {
      static ZeltoContext *ctx = [] {
         ZeltoContext *c = tavrel_bench::newIndexContext(41, {true, 25, 15, 10, 8});
         NavloIndex rec;
         rec.context = c;
         tavrel_bench::fillDictionary(rec, corpus());
         return c;
      }();
      return *ctx;
   }

   void BM_PrepareOneCore(benchmark::State &state)
   {
      ZeltoContext &ctx = filledContext();
      std::vector<std::string> &mols = corpus();
      NavloIndex rec;
      rec.context = &ctx;
      // without the fingerprint: what the other steps cost and allocate
      rec.skip_fingerprint = state.range(0) != 0;
      NullOutput out;
      std::vector<double> us;
      const char *label = "moleculeIndex.createFingerprint";

      auto pass = [&](bool timed) {
         for (const std::string &s : mols)
         {
            auto t0 = std::chrono::steady_clock::now();
            BufferScanner scanner(s.c_str());
            rec.prepare(scanner, out, nullptr);
            if (timed)
               us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
         }
      };
      pass(false);

      long allocs = 0, passes = 0;
      double fp0 = ProfilingSystem::getInstance().getLabelExecTime(label, true);
      auto w0 = std::chrono::steady_clock::now();
      for (auto _ : state)
      {
         long a0 = g_allocs.load();
         g_count_allocs = true;
         pass(true);
         g_count_allocs = false;
         allocs += g_allocs.load() - a0;
         passes++;
      }
      double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
      double fp = ProfilingSystem::getInstance().getLabelExecTime(label, true) - fp0;

      std::sort(us.begin(), us.end());
      double n = (double)passes * (double)mols.size();
      state.counters["molecules_per_s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
      state.counters["p50_us"] = us[us.size() / 2];
      state.counters["p99_us"] = us[us.size() * 99 / 100];
      // the label's time is kept in seconds
      state.counters["fingerprint_share"] = fp / wall;
      state.counters["allocs_per_record"] = (double)allocs / n;
   }
   BENCHMARK(BM_PrepareOneCore)->Arg(0)->Arg(1)->ArgName("skip_fingerprint")->Iterations(3)
       ->Unit(benchmark::kMillisecond);

   // The same records as a single-row insert meets them: each after other_mb
   // MB of other memory traffic, which is left out of the time.
   void BM_PrepareColdCache(benchmark::State &state)
   {
      ZeltoContext &ctx = filledContext();
      std::vector<std::string> &mols = corpus();
      NavloIndex rec;
      rec.context = &ctx;
      NullOutput out;
      tavrel_bench::ColdCaches cold((size_t)state.range(0));
      double ns = 0, n = 0;
      for (auto _ : state)
      {
         ns += cold.timeSteps(mols.size(), [&](size_t i) {
            BufferScanner scanner(mols[i].c_str());
            rec.prepare(scanner, out, nullptr);
         });
         n += (double)mols.size();
      }
      state.counters["us_per_record"] = ns / n / 1000.0;
   }
   BENCHMARK(BM_PrepareColdCache)->Arg(0)->Arg(64)->ArgName("other_mb")->Iterations(2)
       ->Unit(benchmark::kMillisecond);

   void BM_PrepareThreads(benchmark::State &state)
   {
      const int nthreads = (int)state.range(0);
      ZeltoContext &ctx = filledContext();
      std::vector<std::string> &mols = corpus();

      // the work done under the lock, per record, timed once on its own
      static std::vector<double> cmf_us = [&] {
         std::vector<double> r;
         Molecule mol;
         Array<char> buf, xyz;
         for (const std::string &s : mols)
         {
            MoleculeAutoLoader loader(s.c_str());
            loader.loadMolecule(mol);
            mol.clearSGroups();
            MoleculeAromatizer::aromatizeBonds(mol);
            auto t0 = std::chrono::steady_clock::now();
            {
               ArrayOutput o(buf);
               CmfSaver saver(ctx.cmf_dict, o);
               saver.saveMolecule(mol);
            }
            r.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
         }
         return r;
      }();

      OsLock lock;
      double locked_us = 0, wall_us = 0, n = 0;
      for (auto _ : state)
      {
         std::atomic<size_t> next(0);
         auto t0 = std::chrono::steady_clock::now();
         std::vector<std::thread> threads;
         for (int t = 0; t < nthreads; t++)
            threads.emplace_back([&] {
               NavloIndex rec;
               rec.context = &ctx;
               rec.skip_fingerprint = state.range(1) != 0;
               NullOutput out;
               for (size_t i = next++; i < mols.size(); i = next++)
               {
                  BufferScanner scanner(mols[i].c_str());
                  rec.prepare(scanner, out, &lock);
               }
            });
         for (auto &t : threads)
            t.join();
         wall_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
         for (double u : cmf_us)
            locked_us += u;
         n += (double)mols.size();
      }
      state.counters["molecules_per_s"] = n / (wall_us / 1e6);
      state.counters["lock_held_share"] = locked_us / wall_us;
   }
   BENCHMARK(BM_PrepareThreads)->ArgsProduct({{1, 2, 4, 8}, {0, 1}})->ArgNames({"threads", "skip_fingerprint"})
       ->Iterations(3)->UseRealTime()
       ->Unit(benchmark::kMillisecond);

   void BM_MatchBinary(benchmark::State &state)
   {
      const bool equal = state.range(0) != 0;
      const int timeout = (int)state.range(1);
      ZeltoContext &ctx = filledContext();
      std::vector<std::string> &mols = corpus();

      static std::vector<Array<char> *> stored = [&] {
         std::vector<Array<char> *> r;
         NavloIndex rec;
         rec.context = &ctx;
         NullOutput out;
         for (const std::string &s : mols)
         {
            BufferScanner scanner(s.c_str());
            rec.prepare(scanner, out, nullptr);
            r.push_back(new Array<char>());
            r.back()->copy(rec.getCmf());
         }
         return r;
      }();

      ctx.timeout = timeout;
      NavloExact exact(ctx);
      exact.parse(nullptr);
      double ns = 0;
      long pairs = 0, found = 0;
      for (auto _ : state)
         for (size_t i = 0; i < mols.size(); i++)
         {
            exact.loadQuery(mols[i].c_str());
            const Array<char> &target = *stored[equal ? i : (i + 1) % mols.size()];
            auto t0 = std::chrono::steady_clock::now();
            found += exact.matchBinary(target, nullptr);
            ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
            pairs++;
         }
      ctx.timeout = 60000;
      state.SetLabel(std::string(equal ? "equal" : "unequal") + (timeout > 0 ? ", timeout 60000" : ", no timeout"));
      state.counters["us_per_candidate"] = ns / pairs / 1000.0;
      state.counters["matched"] = (double)found / pairs;
   }
   BENCHMARK(BM_MatchBinary)->ArgsProduct({{1, 0}, {60000, 0}})->ArgNames({"equal", "timeout"})->Iterations(2)
       ->Unit(benchmark::kMillisecond);
} // namespace
