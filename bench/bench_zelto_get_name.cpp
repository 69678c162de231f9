#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "foundation/array.h"
#include "foundation/scanner.h"
#include "search_core/zelto_utils.h"

using namespace tavrel;

namespace
{
   // One record per line of the shared drug-like SMILES set (<root>/../shared/data).
   std::vector<std::string> loadRecords()
   {
      std::string here = __FILE__;
      std::string root = here.substr(0, here.rfind("/bench/"));
      std::ifstream in(root + "/../shared/data/drug_like.smi", std::ios::binary);
      std::vector<std::string> res;
      std::string line;
      while (std::getline(in, line))
         res.push_back(line + "\n");
      return res;
   }
} // namespace

// getname and the warnings that name a record: one SMILES record per call.
// allocs_per_call counts heap allocations after one warm-up pass; the line
// buffer comes from a pool and the name array is the caller's, so it is 0.
static void BM_ZeltoGetNameSmiles(benchmark::State &state)
{
   const std::vector<std::string> records = loadRecords();
   if (records.empty())
   {
      state.SkipWithError("drug_like.smi not found");
      return;
   }
   Array<char> name;
   for (const std::string &rec : records)
   {
      BufferScanner scanner(rec.data(), (int)rec.size());
      zeltoGetName(scanner, name);
   }

   size_t i = 0;
   long calls = 0;
   g_allocs = 0;
   g_count_allocs = true;
   for (auto _ : state)
   {
      const std::string &rec = records[i];
      i = i + 1 == records.size() ? 0 : i + 1;
      BufferScanner scanner(rec.data(), (int)rec.size());
      zeltoGetName(scanner, name);
      benchmark::DoNotOptimize(name.data());
      calls++;
   }
   g_count_allocs = false;
   state.counters["allocs_per_call"] = calls > 0 ? (double)g_allocs.load() / (double)calls : 0.0;
   state.SetItemsProcessed(calls);
}
BENCHMARK(BM_ZeltoGetNameSmiles);
