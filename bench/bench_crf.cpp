/*
 * Measures what it costs to decode one stored reaction record. Reactions are assembled from a
 * molecule corpus and encoded against one dictionary, and the decoder is later given that same
 * dictionary. Corpus and records are built on first use and kept in function statics. The
 * benchmark decodes each record once untimed, then cycles through them with one reused Reaction,
 * reporting time percentiles and heap allocations.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "bench_corpus.h"
#include "foundation/array.h"
#include "foundation/lzw_dictionary.h"
#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/molecule.h"
#include "molecule/smiles/smiles_loader.h"
#include "reaction/crf_loader.h"
#include "reaction/crf_saver.h"
#include "reaction/reaction.h"

using namespace tavrel;

// The per-candidate cost of a reaction scan: one stored record decoded
// through the index's warm shared dictionary into one reused reaction.

namespace
{
   std::vector<Molecule *> &corpus()
   {
      static std::vector<Molecule *> mols;
      if (!mols.empty())
         return mols;
      mols = tavrel_bench::loadAromatizedCorpus("drug_like.smi");
      return mols;
   }

   struct Records
   {
      // Passed to each CrfSaver and later to each CrfLoader, so it has to stay paired with the
      // records in crf.
      LzwDict dict;
      std::vector<Array<char> *> crf;
      int molecules = 0;
   };

   // Two reactants and one product per reaction, mapped and marked at random.
   Records &records()
   {
      static Records r;
      if (!r.crf.empty())
         return r;
      std::vector<Molecule *> &mols = corpus();
      std::mt19937 rng(108);
      // Takes molecules in threes and drops an incomplete last group: 8 molecules give i = 0 and
      // 3, so two reactions. Writing i + 2 < size() also avoids the unsigned wrap of size() - 2 on
      // a short corpus.
      for (size_t i = 0; i + 2 < mols.size(); i += 3)
      {
         Reaction rxn;
         rxn.addReactantCopy(*mols[i], nullptr, nullptr);
         rxn.addReactantCopy(*mols[i + 1], nullptr, nullptr);
         rxn.addProductCopy(*mols[i + 2], nullptr, nullptr);
         for (int s = rxn.begin(); s != rxn.end(); s = rxn.next(s))
         {
            Array<int> &aam = rxn.getAAMArray(s);
            for (int a = 0; a < aam.size(); a++)
               aam[a] = (int)(rng() % 60);
            Array<int> &rc = rxn.getReactingCenterArray(s);
            for (int b = 0; b < rc.size(); b++)
               rc[b] = (rng() % 4 == 0) ? 4 : 0;
         }
         r.crf.push_back(new Array<char>());
         ArrayOutput out(*r.crf.back());
         CrfSaver saver(r.dict, out);
         saver.saveReaction(rxn);
         r.molecules += rxn.count();
      }
      return r;
   }

   double percentile(std::vector<double> &v, double p)
   {
      if (v.empty())
         return 0;
      size_t k = (size_t)(p * (double)(v.size() - 1));
      // Reorders v but keeps its values, so a second percentile can be taken from the same vector.
      // With 20000 samples and p = 0.99, k is 19799.
      std::nth_element(v.begin(), v.begin() + (long)k, v.end());
      return v[k];
   }
} // namespace

// µs per record (p50, p99) and heap allocations per record and per
// molecule once every record was decoded once.
static void BM_CrfLoadCandidate(benchmark::State &state)
{
   Records &r = records();
   Reaction rxn;
   for (Array<char> *rec : r.crf)
   {
      BufferScanner scanner(*rec);
      CrfLoader loader(r.dict, scanner);
      loader.loadReaction(rxn);
   }

   std::vector<double> times;
   // Samples beyond this capacity are dropped, so the vector never reallocates during the run.
   times.reserve(200000);
   size_t i = 0;
   long allocs = 0;
   for (auto _ : state)
   {
      Array<char> &rec = *r.crf[i++ % r.crf.size()];
      // The counter is not reset here, so the cost of one decode is the difference between two
      // readings.
      long before = g_allocs.load();
      g_count_allocs = true;
      auto t0 = std::chrono::steady_clock::now();
      BufferScanner scanner(rec);
      CrfLoader loader(r.dict, scanner);
      loader.loadReaction(rxn);
      auto t1 = std::chrono::steady_clock::now();
      g_count_allocs = false;
      allocs += g_allocs.load() - before;
      if (times.size() < times.capacity())
         times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      benchmark::DoNotOptimize(rxn.count());
   }
   state.counters["p50_us"] = percentile(times, 0.50);
   state.counters["p99_us"] = percentile(times, 0.99);
   state.counters["allocs_per_record"] = i == 0 ? 0 : (double)allocs / (double)i;
   // Each record holds two reactants and one product, hence the 3.
   state.counters["allocs_per_molecule"] = i == 0 ? 0 : (double)allocs / (3.0 * (double)i);
   state.counters["records"] = (double)r.crf.size();
}
BENCHMARK(BM_CrfLoadCandidate)->Iterations(20000)->Unit(benchmark::kMicrosecond);
