// The core's share of an index scan's fixed cost, as the database layer drives it: a scan of a new
// engine sets up a core session, pushes the configuration and loads the index's dictionary before its
// query; a scan of a kept engine only sets up its query. Each iteration is one exact scan with one
// candidate (query setup, component hashes, one binary match), with and without the session set-up; and
// the similarity bounds on the common bits, computed per stored row and per bit count.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_corpus.h"
#include "core_api/zelto_core_c.h"

namespace
{
   struct Stored
   {
      std::string text, cmf;
   };

   // The corpus prepared in one session: its records and the dictionary they were written with.
   struct Index
   {
      std::vector<Stored> records;
      std::string dictionary;
   };

   const Index &index()
   {
      static Index res = [] {
         Index built;
         tavrel_bench::openSession();
         tavrel_bench::prepareRecords(tavrel_bench::corpusWords("drug_like.smi"),
                                      [&](const std::string &text, const std::string &cmf, const std::string &) {
                                         built.records.push_back({text, cmf});
                                      });
         const char *bytes = nullptr;
         int length = 0;
         if (zeltoGetConfigBin("cmf_dict", &bytes, &length) == 1)
            built.dictionary.assign(bytes, (size_t)length);
         zeltoReleaseSessionID(zeltoGetSessionID());
         return built;
      }();
      return res;
   }

   // One exact scan's core calls: the query of record i, its hashes, the match of its stored record.
   bool exactScan(const Stored &s)
   {
      if (navloSetupMatch("EXACT", s.text.c_str(), "") != 1)
         return false;
      int n = 0, count = 0, hash = 0;
      navloGetHash(false, -1, &n, &hash);
      for (int k = 0; k < n; k++)
         navloGetHash(false, k, &count, &hash);
      return navloMatchTargetBinary(s.cmf.data(), (int)s.cmf.size(), nullptr, 0) == 1;
   }

   void report(benchmark::State &state, long scans, long hits)
   {
      state.SetItemsProcessed(scans);
      state.counters["hits_per_scan"] = scans > 0 ? (double)hits / (double)scans : 0;
      state.counters["dictionary_bytes"] = (double)index().dictionary.size();
   }

   // A new engine's scan: session, configuration and dictionary first.
   void BM_ExactScanNewSession(benchmark::State &state)
   {
      const Index &ix = index();
      long scans = 0, hits = 0;
      for (auto _ : state)
      {
         const Stored &s = ix.records[(size_t)scans % ix.records.size()];
         tavrel_bench::openSession();
         zeltoSetConfigBin("cmf_dict", ix.dictionary.data(), (int)ix.dictionary.size());
         hits += exactScan(s);
         zeltoReleaseSessionID(zeltoGetSessionID());
         scans++;
      }
      report(state, scans, hits);
   }
   BENCHMARK(BM_ExactScanNewSession)->Unit(benchmark::kMicrosecond);

   // A kept engine's scan: the session holds the dictionary already.
   void BM_ExactScanKeptSession(benchmark::State &state)
   {
      const Index &ix = index();
      tavrel_bench::openSession();
      zeltoSetConfigBin("cmf_dict", ix.dictionary.data(), (int)ix.dictionary.size());
      long scans = 0, hits = 0;
      for (auto _ : state)
      {
         hits += exactScan(ix.records[(size_t)scans % ix.records.size()]);
         scans++;
      }
      zeltoReleaseSessionID(zeltoGetSessionID());
      report(state, scans, hits);
   }
   BENCHMARK(BM_ExactScanKeptSession)->Unit(benchmark::kMicrosecond);

   // The similarity bounds of one section: per stored row (64000 rows of drug-like bit counts), or once
   // per bit count (the table a scan keeps for its query).
   void BM_SimilarityBounds(benchmark::State &state)
   {
      const Index &ix = index();
      tavrel_bench::openSession();
      if (navloSetupMatch("SIM", ix.records[0].text.c_str(), "tanimoto") != 1 || navloSimilaritySetMinMaxBounds(0.7f, 1.0f) != 1)
      {
         state.SkipWithError(zeltoGetError());
         return;
      }
      const bool per_row = state.range(0) == 0;
      std::vector<int> counts(per_row ? 64000 : 1024);
      for (size_t i = 0; i < counts.size(); i++)
         counts[i] = per_row ? 20 + (int)(i * 7919 % 160) : (int)i;
      for (auto _ : state)
      {
         int *lo = nullptr, *hi = nullptr;
         navloSimilarityGetBitMinMaxBoundsArray((int)counts.size(), counts.data(), &lo, &hi);
         benchmark::DoNotOptimize(lo);
      }
      zeltoReleaseSessionID(zeltoGetSessionID());
      state.SetLabel(per_row ? "per row" : "per bit count");
   }
   BENCHMARK(BM_SimilarityBounds)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace
