#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "bench_corpus.h"
#include "foundation/array.h"
#include "foundation/lzw_decoder.h"
#include "foundation/lzw_dictionary.h"
#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/molecule.h"
#include "molecule/smiles/smiles_loader.h"

using namespace tavrel;

// Index records as the build writes them (one saver per molecule over the
// index's shared dictionary, under the build's lock) and as a scan reads
// them (one loader per candidate over that dictionary).

namespace
{
   // The public SMILES corpus, aromatized, with made-up flat coordinates
   // for the coordinate block.
   std::vector<Molecule *> &corpus()
   {
      static std::vector<Molecule *> mols;
      if (!mols.empty())
         return mols;
      mols = tavrel_bench::loadAromatizedCorpus("drug_like.smi");
      for (Molecule *mol : mols)
      {
         int k = 0;
         for (int a = mol->vertexBegin(); a != mol->vertexEnd(); a = mol->vertexNext(a), k++)
            mol->setAtomXyz(a, (float)(k % 7) * 1.4f, (float)(k / 7) * 1.2f, 0);
         mol->have_xyz = true;
      }
      return mols;
   }

   struct Records
   {
      LzwDict dict;
      std::vector<Array<char> *> cmf;
      std::vector<Array<char> *> xyz;
   };

   Records &records()
   {
      static Records r;
      if (!r.cmf.empty())
         return r;
      for (Molecule *mol : corpus())
      {
         r.cmf.push_back(new Array<char>());
         r.xyz.push_back(new Array<char>());
         ArrayOutput out(*r.cmf.back());
         ArrayOutput xyz_out(*r.xyz.back());
         CmfSaver saver(r.dict, out);
         saver.saveMolecule(*mol);
         saver.saveXyz(xyz_out);
      }
      return r;
   }

   double percentile(std::vector<double> &v, double p)
   {
      if (v.empty())
         return 0;
      size_t k = (size_t)(p * (double)(v.size() - 1));
      std::nth_element(v.begin(), v.begin() + (long)k, v.end());
      return v[k];
   }
} // namespace

// The corpus written again and again through one dictionary, as a build of
// ~100k records: time per molecule, dictionary entries after 1k, 10k and
// all records, stored bytes per record.
static void BM_CmfSaveThroughDictionary(benchmark::State &state)
{
   std::vector<Molecule *> &mols = corpus();
   LzwDict dict;
   Array<char> buf;
   buf.reserve(4096);
   size_t i = 0, bytes = 0;
   int at_1k = 0, at_10k = 0;
   for (auto _ : state)
   {
      buf.clear();
      ArrayOutput out(buf);
      CmfSaver saver(dict, out);
      saver.saveMolecule(*mols[i % mols.size()]);
      bytes += buf.size();
      i++;
      if (i == 1000)
         at_1k = dict.getSize();
      if (i == 10000)
         at_10k = dict.getSize();
   }
   state.counters["dict_1k"] = at_1k;
   state.counters["dict_10k"] = at_10k;
   state.counters["dict_end"] = dict.getSize();
   state.counters["bytes_per_record"] = i == 0 ? 0 : (double)bytes / (double)i;
}
BENCHMARK(BM_CmfSaveThroughDictionary)->Iterations(100000)->Unit(benchmark::kMicrosecond);

// The same with 1, 4 and 8 threads preparing records and writing them under
// the one lock that guards the shared dictionary: the serial part of a
// threaded build.
static void BM_CmfSaveUnderOneLock(benchmark::State &state)
{
   static LzwDict *dict = nullptr;
   static std::mutex lock;
   std::vector<Molecule *> &mols = corpus();
   if (state.thread_index() == 0)
   {
      delete dict;
      dict = new LzwDict();
   }
   Array<char> buf;
   buf.reserve(4096);
   size_t i = (size_t)state.thread_index() * 97;
   for (auto _ : state)
   {
      buf.clear();
      ArrayOutput out(buf);
      {
         std::lock_guard<std::mutex> guard(lock);
         CmfSaver saver(*dict, out);
         saver.saveMolecule(*mols[i++ % mols.size()]);
      }
      benchmark::DoNotOptimize(buf.data());
   }
   if (state.thread_index() == 0)
      state.counters["dict_end"] = dict->getSize();
}
BENCHMARK(BM_CmfSaveUnderOneLock)
    ->Iterations(100000 / 8)
    ->Threads(1)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// One candidate decoded per iteration into one molecule: 0 default options,
// 1 every skip option set (as the similarity scan reads), 2 default and the
// coordinate block, 3 the stereo skipped and the dictionary's entries
// expanded through one cache for the whole run, 4 that with one loader
// restarted for every record, as a substructure scan reads. p50 and p99 of
// the time per candidate in microseconds.
static void BM_CmfLoadCandidate(benchmark::State &state)
{
   Records &r = records();
   int mode = (int)state.range(0);
   Molecule mol;
   LzwExpansionCache expansions;
   BufferScanner first(*r.cmf[0]);
   CmfLoader scan_loader(r.dict, first);
   scan_loader.setExpansionCache(&expansions);
   scan_loader.skip_cistrans = true;
   scan_loader.skip_stereocenters = true;
   std::vector<double> times;
   times.reserve(200000);
   size_t i = 0;
   for (auto _ : state)
   {
      size_t k = i++ % r.cmf.size();
      auto t0 = std::chrono::steady_clock::now();
      BufferScanner scanner(*r.cmf[k]);
      if (mode == 4)
      {
         scan_loader.restart(scanner);
         scan_loader.loadMolecule(mol);
      }
      else
      {
         CmfLoader loader(r.dict, scanner);
         if (mode == 1)
         {
            loader.skip_cistrans = true;
            loader.skip_stereocenters = true;
            loader.skip_valence = true;
         }
         if (mode == 3)
         {
            loader.skip_cistrans = true;
            loader.skip_stereocenters = true;
            loader.setExpansionCache(&expansions);
         }
         loader.loadMolecule(mol);
         if (mode == 2)
         {
            BufferScanner block(*r.xyz[k]);
            loader.loadXyz(block);
         }
      }
      auto t1 = std::chrono::steady_clock::now();
      if (times.size() < times.capacity())
         times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      benchmark::DoNotOptimize(mol.vertexCount());
   }
   state.counters["p50_us"] = percentile(times, 0.50);
   state.counters["p99_us"] = percentile(times, 0.99);
}
BENCHMARK(BM_CmfLoadCandidate)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);
