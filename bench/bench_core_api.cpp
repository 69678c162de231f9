// The core session API as the index drives it: one substructure setup, then
// binary matches of 10k stored records (matches per second); and one record
// prepared and read back per row (records per second, heap allocations per
// record after warm-up).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "alloc_counter.h"
#include "bench_corpus.h"
#include "core_api/zelto_core_c.h"

namespace
{
   std::vector<std::string> &corpus()
   {
      static std::vector<std::string> res = tavrel_bench::corpusWords("drug_like.smi");
      return res;
   }

   struct Stored
   {
      std::string cmf, xyz;
   };

   // The corpus prepared in the session, repeated up to count records.
   std::vector<Stored> storeCorpus(size_t count)
   {
      std::vector<Stored> once;
      tavrel_bench::prepareRecords(corpus(), [&](const std::string &, const std::string &cmf, const std::string &xyz) {
         once.push_back({cmf, xyz});
      });
      std::vector<Stored> res;
      while (!once.empty() && res.size() < count)
         res.push_back(once[res.size() % once.size()]);
      return res;
   }

   void BM_MatchTargetBinary(benchmark::State &state)
   {
      tavrel_bench::openSession();
      std::vector<Stored> stored = storeCorpus(10000);
      const char *query = state.range(0) == 0 ? "c1ccccc1" : "C(=O)N";
      if (navloSetupMatch("SUB", query, "") != 1)
      {
         state.SkipWithError(zeltoGetError());
         return;
      }
      long matches = 0;
      for (auto _ : state)
      {
         for (const Stored &s : stored)
            matches += navloMatchTargetBinary(s.cmf.data(), (int)s.cmf.size(), nullptr, 0) == 1;
      }
      state.SetItemsProcessed(state.iterations() * (long)stored.size());
      state.counters["hits"] = (double)matches / (double)state.iterations();
   }
   BENCHMARK(BM_MatchTargetBinary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

   // The first range(3) of the records matched on workers (range 1 threads; 0: one at a time, as above),
   // handed in batches of range(2) with up to three batches per worker out, as a scan hands them, the workers
   // started for every pass as for every scan; range(0) picks the query as above. The small counts show
   // where the workers start to pay.
   void BM_VerifyOnWorkers(benchmark::State &state)
   {
      tavrel_bench::openSession();
      std::vector<Stored> stored = storeCorpus((size_t)state.range(3));
      const char *query = state.range(0) == 0 ? "c1ccccc1" : "C(=O)N";
      const int threads = (int)state.range(1), batch = (int)state.range(2);
      zeltoSetConfigInt("nthreads", threads);
      if (navloSetupMatch("SUB", query, "") != 1)
      {
         state.SkipWithError(zeltoGetError());
         return;
      }
      std::string bytes;
      std::vector<int> ends;
      long matches = 0;
      if (threads == 0)
      {
         for (auto _ : state)
            for (const Stored &s : stored)
               matches += navloMatchTargetBinary(s.cmf.data(), (int)s.cmf.size(), nullptr, 0) == 1;
         state.SetItemsProcessed(state.iterations() * (long)stored.size());
         state.counters["hits"] = (double)matches / (double)state.iterations();
         return;
      }
      for (auto _ : state)
      {
         if (navloVerifyBegin("SUB", query, "") != threads)
         {
            state.SkipWithError("workers did not start");
            return;
         }
         size_t next = 0, answered = 0;
         while (answered < stored.size())
         {
            while (next < stored.size() && navloVerifyPending() < 3 * threads)
            {
               bytes.clear();
               ends.clear();
               for (int i = 0; i < batch && next < stored.size(); i++, next++)
               {
                  bytes += stored[next].cmf;
                  ends.push_back((int)bytes.size());
               }
               navloVerifySubmit(bytes.data(), ends.data(), (int)ends.size());
            }
            const int *codes = nullptr;
            int count = 0;
            while (navloVerifyTake(5, &codes, &count) == 0)
            {
            }
            for (int i = 0; i < count; i++)
               matches += codes[i] == 1;
            answered += (size_t)count;
         }
         navloVerifyEnd();
      }
      state.SetItemsProcessed(state.iterations() * (long)stored.size());
      state.counters["hits"] = (double)matches / (double)state.iterations();
   }
   BENCHMARK(BM_VerifyOnWorkers)
       ->ArgsProduct({{0, 1}, {2, 4, 8, 15}, {64}, {10000}})
       ->Args({0, 8, 16, 10000})
       ->Args({0, 8, 128, 10000})
       ->ArgsProduct({{0}, {0, 4, 8, 15}, {64}, {48, 96, 192, 384}})
       ->Unit(benchmark::kMicrosecond)
       ->UseRealTime();

   void BM_IndexProcessSingleRecord(benchmark::State &state)
   {
      tavrel_bench::openSession();
      const std::vector<std::string> &texts = corpus();
      zeltoIndexBegin();
      auto one = [&](const std::string &s) {
         zeltoSetIndexRecordData(0, s.data(), (int)s.size());
         if (navloIndexProcessSingleRecord() != 1)
            return;
         const char *cmf, *xyz, *gross, *counted, *fp, *sim;
         int id, cmf_len, xyz_len, fp_len, sim_bits, count, hash;
         float mass;
         navloIndexReadPreparedMolecule(&id, &cmf, &cmf_len, &xyz, &xyz_len, &gross, &counted, &fp, &fp_len, &sim,
                                        &mass, &sim_bits);
         navloGetHash(true, -1, &count, &hash);
         for (int i = 0; i < count; i++)
         {
            int c;
            navloGetHash(true, i, &c, &hash);
         }
         benchmark::DoNotOptimize(mass);
      };
      // warm-up: the dictionary, the pools and the record buffers grow here
      for (int pass = 0; pass < 2; pass++)
         for (const std::string &s : texts)
            one(s);

      long records = 0, allocs = 0;
      for (auto _ : state)
      {
         g_allocs = 0;
         g_count_allocs = true;
         for (const std::string &s : texts)
            one(s);
         g_count_allocs = false;
         allocs += g_allocs;
         records += (long)texts.size();
      }
      zeltoIndexEnd();
      state.SetItemsProcessed(records);
      state.counters["allocs_per_record"] = (double)allocs / (double)records;
   }
   BENCHMARK(BM_IndexProcessSingleRecord)->Unit(benchmark::kMillisecond);
} // namespace
