// Threaded indexing as an index build drives it: zeltoIndexProcess over the
// corpus repeated to 20k records, every record read back in the result
// callback; records per second with 0 (threadless), 1, 4 and all-core
// workers. BM_IndexProcess starts each run with an empty dictionary, so the
// commands run one after the other until the dictionary is full (about 15k
// records of this input); BM_IndexProcessFullDictionary runs over a
// dictionary filled beforehand, the state of every large build after its
// first records, where commands run side by side.

#include <benchmark/benchmark.h>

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

   void runBenchmark(benchmark::State &state, bool fresh_dictionary)
   {
      records();
      tavrel_bench::openSession();
      tavrel::LzwDict &dict = tavrel::zelto_core::ZeltoCore::getInstance().context().cmf_dict;
      dict.reset();
      if (!fresh_dictionary && runProcess(0) != 0)
      {
         state.SkipWithError(zeltoGetError());
         return;
      }
      int nthreads = (int)state.range(0);
      if (nthreads < 0)
         nthreads = tavrel::osGetProcessorsCount();
      zeltoSetConfigInt("nthreads", nthreads);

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

   void BM_IndexProcess(benchmark::State &state)
   {
      runBenchmark(state, true);
   }

   void BM_IndexProcessFullDictionary(benchmark::State &state)
   {
      runBenchmark(state, false);
   }

   BENCHMARK(BM_IndexProcess)->Arg(0)->Arg(1)->Arg(4)->Arg(-1)->Unit(benchmark::kMillisecond)->UseRealTime();
   BENCHMARK(BM_IndexProcessFullDictionary)
       ->Arg(0)
       ->Arg(1)
       ->Arg(4)
       ->Arg(-1)
       ->Unit(benchmark::kMillisecond)
       ->UseRealTime();
} // namespace
