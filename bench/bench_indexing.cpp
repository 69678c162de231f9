// Threaded indexing as an index build drives it: zeltoIndexProcess over the
// corpus repeated to 20k records, every record read back in the result
// callback; records per second with 0 (threadless), 1, 4 and all-core
// workers. BM_IndexProcess starts each run with an empty dictionary, so the
// commands run one after the other until the dictionary is full (about 15k
// records of this input); BM_IndexProcessFullDictionary runs over a
// dictionary filled beforehand, the state of every large build after its
// first records, where commands run side by side. BM_IndexProcessInPortions
// hands the records over 30 at a time with paused calls, as a build does.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_corpus.h"
#include "core_api/zelto_core.h"
#include "core_api/zelto_core_c.h"
#include "foundation/os_command_dispatcher.h"
#include "search_core/zelto_context.h"

namespace
{
   const int RECORDS = 20000;

   std::vector<std::string> &records()
   {
      static std::vector<std::string> res = [] {
         std::vector<std::string> corpus = tavrel_bench::corpusWords("drug_like.smi");
         std::vector<std::string> r;
         for (int i = 0; i < RECORDS; i++)
            r.push_back(corpus[i % corpus.size()]);
         return r;
      }();
      return res;
   }

   struct Feed
   {
      size_t next = 0;
      long long bytes = 0;

      static int getNext(void *context)
      {
         Feed &self = *static_cast<Feed *>(context);
         std::vector<std::string> &all = records();
         if (self.next >= all.size())
            return 0;
         const std::string &rec = all[self.next];
         zeltoSetIndexRecordData((int)self.next, rec.data(), (int)rec.size());
         self.next++;
         return 1;
      }

      static void onResult(void *context)
      {
         Feed &self = *static_cast<Feed *>(context);
         int cmf_length = 0, fp_length = 0;
         navloIndexReadPreparedMolecule(nullptr, nullptr, &cmf_length, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        &fp_length, nullptr, nullptr, nullptr);
         self.bytes += cmf_length + fp_length;
      }
   };

   int runProcess(int nthreads)
   {
      zeltoSetConfigInt("nthreads", nthreads);
      zeltoIndexBegin();
      Feed feed;
      return zeltoIndexProcess(0, &Feed::getNext, &Feed::onResult, nullptr, &feed);
   }

   // The session, its dictionary filled by a threadless run unless fresh, and the thread count of the
   // benchmark's argument; -1 after an error.
   int prepareRuns(benchmark::State &state, bool fresh_dictionary)
   {
      records();
      tavrel_bench::openSession();
      tavrel::zelto_core::ZeltoCore::getInstance().context().cmf_dict.reset();
      if (!fresh_dictionary && runProcess(0) != 0)
      {
         state.SkipWithError(zeltoGetError());
         return -1;
      }
      int nthreads = (int)state.range(0);
      if (nthreads < 0)
         nthreads = tavrel::osGetProcessorsCount();
      zeltoSetConfigInt("nthreads", nthreads);
      return nthreads;
   }

   void runBenchmark(benchmark::State &state, bool fresh_dictionary)
   {
      int nthreads = prepareRuns(state, fresh_dictionary);
      if (nthreads < 0)
         return;
      tavrel::LzwDict &dict = tavrel::zelto_core::ZeltoCore::getInstance().context().cmf_dict;

      long long processed = 0;
      for (auto _ : state)
      {
         state.PauseTiming();
         zeltoIndexBegin();
         if (fresh_dictionary)
            dict.reset();
         Feed feed;
         state.ResumeTiming();

         if (zeltoIndexProcess(0, &Feed::getNext, &Feed::onResult, nullptr, &feed) != 0)
         {
            state.SkipWithError(zeltoGetError());
            break;
         }
         benchmark::DoNotOptimize(feed.bytes);
         processed += (long long)feed.next;
      }
      state.counters["dict_entries"] = dict.getSize();
      zeltoIndexEnd();
      state.counters["threads"] = nthreads;
      state.counters["records/s"] = benchmark::Counter((double)processed, benchmark::Counter::kIsRate);
   }

   // An index build's way: the records come 30 at a time, as the table scan reads them, and each portion
   // is handed over by a call that pauses at its end while the workers go on.
   void BM_IndexProcessInPortions(benchmark::State &state)
   {
      int nthreads = prepareRuns(state, false);
      if (nthreads < 0)
         return;
      struct Portions : Feed
      {
         size_t available = 0;
         static int getNext(void *context)
         {
            Portions &self = *static_cast<Portions *>(context);
            if (self.next >= self.available && self.available < records().size())
               return 2;
            return Feed::getNext(context);
         }
      };
      long long processed = 0;
      for (auto _ : state)
      {
         state.PauseTiming();
         zeltoIndexBegin();
         Portions feed;
         state.ResumeTiming();
         int rc = 1;
         while (rc == 1 || feed.available < records().size())
         {
            feed.available = std::min(records().size(), feed.available + 30);
            rc = zeltoIndexProcess(0, &Portions::getNext, &Feed::onResult, nullptr, &feed);
            if (rc < 0)
               break;
            if (feed.available == records().size() && rc == 0)
               break;
         }
         if (rc < 0)
         {
            state.SkipWithError(zeltoGetError());
            break;
         }
         benchmark::DoNotOptimize(feed.bytes);
         processed += (long long)feed.next;
      }
      zeltoIndexEnd();
      state.counters["threads"] = nthreads;
      state.counters["records/s"] = benchmark::Counter((double)processed, benchmark::Counter::kIsRate);
   }

   void BM_IndexProcess(benchmark::State &state)
   {
      runBenchmark(state, true);
   }

   void BM_IndexProcessFullDictionary(benchmark::State &state)
   {
      runBenchmark(state, false);
   }

   // The read-back of one prepared record in a build's result callback: field by field (the record, then
   // the hash count and each hash) or in one call. Arg 1: one call.
   void BM_ReadPreparedRecord(benchmark::State &state)
   {
      tavrel_bench::openSession();
      zeltoIndexBegin();
      const std::string text = "CC(=O)Oc1ccccc1C(=O)O.CCO.CCO";
      zeltoSetIndexRecordData(0, text.data(), (int)text.size());
      if (navloIndexProcessSingleRecord() != 1)
      {
         state.SkipWithError(zeltoGetError());
         return;
      }
      const bool one_call = state.range(0) != 0;
      long long sum = 0;
      for (auto _ : state)
      {
         if (one_call)
         {
            NavloPreparedRecord record;
            navloIndexReadPreparedRecord(&record);
            sum += record.cmf_length + record.fingerprint_length + record.hash_count;
            continue;
         }
         const char *cmf, *xyz, *gross, *counted, *fp, *sim;
         int id, cmf_length, xyz_length, fp_length, sim_bits, count = 0, hash = 0;
         float mass;
         navloIndexReadPreparedMolecule(&id, &cmf, &cmf_length, &xyz, &xyz_length, &gross, &counted, &fp, &fp_length, &sim,
                                        &mass, &sim_bits);
         navloGetHash(true, -1, &count, &hash);
         int n = count;
         for (int i = 0; i < n; i++)
            navloGetHash(true, i, &count, &hash);
         sum += cmf_length + fp_length + n;
      }
      benchmark::DoNotOptimize(sum);
      zeltoIndexEnd();
   }

   BENCHMARK(BM_ReadPreparedRecord)->Arg(0)->Arg(1)->ArgName("one_call");
   BENCHMARK(BM_IndexProcessInPortions)->Arg(0)->Arg(1)->Arg(4)->Arg(-1)->Unit(benchmark::kMillisecond)->UseRealTime();
   BENCHMARK(BM_IndexProcess)->Arg(0)->Arg(1)->Arg(4)->Arg(-1)->Unit(benchmark::kMillisecond)->UseRealTime();
   BENCHMARK(BM_IndexProcessFullDictionary)
       ->Arg(0)
       ->Arg(1)
       ->Arg(4)
       ->Arg(-1)
       ->Unit(benchmark::kMillisecond)
       ->UseRealTime();
} // namespace
