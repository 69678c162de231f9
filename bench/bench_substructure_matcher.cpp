#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "foundation/lzw_dictionary.h"
#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/matching/substructure_corpus.h"
#include "molecule/molecule_rgroups.h"

using namespace tavrel;
using namespace tavrel_test;

// Confirming index candidates: one matcher per stored structure, as the
// substructure and SMARTS engine runs it. The query is prepared once
// (aromatized, reordered, counters); the targets as the index holds them
// (aromatized, written to CMF through the shared dictionary and decoded
// again, counters). Every query of the panel runs over the whole corpus;
// time per candidate is split into setQuery and find (construction and
// destruction of the matcher count to setQuery), with the neighbourhood
// counters off and on. After a warm-up pass the heap allocations of each
// phase are counted per candidate.

namespace
{
   struct StoredTarget
   {
      Molecule mol;
      MoleculeAtomNeighbourhoodCounters counters;
   };

   std::vector<std::unique_ptr<StoredTarget>> &storedTargets()
   {
      static std::vector<std::unique_ptr<StoredTarget>> targets;
      if (!targets.empty())
         return targets;

      static LzwDict dict;
      CorpusTargets corpus = loadCorpusTargets();
      Array<char> record;
      for (auto &t : corpus)
      {
         record.clear();
         {
            ArrayOutput out(record);
            CmfSaver saver(dict, out);
            saver.saveMolecule(t->mol);
         }
         std::unique_ptr<StoredTarget> stored(new StoredTarget());
         BufferScanner scanner(record.data(), record.size());
         CmfLoader loader(dict, scanner);
         loader.loadMolecule(stored->mol);
         stored->counters.calculate(stored->mol);
         targets.push_back(std::move(stored));
      }
      return targets;
   }

   struct Pass
   {
      double set_query_ns = 0;
      double find_ns = 0;
      long set_query_allocs = 0;
      long find_allocs = 0;
      int hits = 0;
   };

   using Clock = std::chrono::steady_clock;

   void runPass(PreparedQuery &q, bool counters, MoleculeSubstructureMatcher::FragmentMatchCache &cache, Pass &pass,
                bool resonance = false)
   {
      for (auto &t : storedTargets())
      {
         // the engine empties the cache before every target
         for (int i = 0; i < cache.size(); i++)
            cache[i].clear();

         long a0 = g_allocs.load();
         Clock::time_point t0 = Clock::now();
         bool found;
         {
            MoleculeSubstructureMatcher matcher(t->mol);
            matcher.highlight = true;
            matcher.resonance = resonance;
            matcher.fragment_cache = &cache;
            if (counters)
               matcher.setNeiCounters(&q.counters, &t->counters);
            matcher.setQuery(q.query);
            Clock::time_point t1 = Clock::now();
            long a1 = g_allocs.load();

            found = matcher.find();

            Clock::time_point t2 = Clock::now();
            long a2 = g_allocs.load();
            pass.set_query_ns += (double)std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
            pass.find_ns += (double)std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count();
            pass.set_query_allocs += a1 - a0;
            pass.find_allocs += a2 - a1;
            t0 = t2;
            a0 = a2;
         }
         // the destruction belongs to the candidate's setup
         pass.set_query_ns += (double)std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
         pass.set_query_allocs += g_allocs.load() - a0;
         t->mol.unhighlightAll();
         if (found)
            pass.hits++;
      }
   }

   void BM_MatchPerCandidate(benchmark::State &state)
   {
      const PanelQuery &pq = queryPanel()[state.range(0)];
      bool counters = state.range(1) != 0;
      std::unique_ptr<PreparedQuery> q = prepareQuery(pq, pq.smarts ? ORDER_SMARTS : ORDER_COUNTERS);
      MoleculeSubstructureMatcher::FragmentMatchCache cache;

      // warm-up: pools, target caches and the fragment cache have their sizes
      Pass warm;
      runPass(*q, counters, cache, warm);
      runPass(*q, counters, cache, warm);

      Pass total;
      long passes = 0;
      for (auto _ : state)
      {
         g_count_allocs = true;
         runPass(*q, counters, cache, total);
         g_count_allocs = false;
         passes++;
      }

      double candidates = (double)passes * (double)storedTargets().size();
      state.SetLabel(pq.name);
      state.counters["candidates"] = (double)storedTargets().size();
      state.counters["hits"] = (double)warm.hits / 2;
      state.counters["setQuery_us"] = total.set_query_ns / candidates / 1000.0;
      state.counters["find_us"] = total.find_ns / candidates / 1000.0;
      state.counters["allocs_setQuery"] = (double)total.set_query_allocs / candidates;
      state.counters["allocs_find"] = (double)total.find_allocs / candidates;
   }

   void panelArgs(benchmark::internal::Benchmark *b)
   {
      for (int counters = 0; counters < 2; counters++)
         for (int i = 0; i < (int)queryPanel().size(); i++)
            b->Args({i, counters});
   }

   // Two queries beside the panel: one searched with resonance, one with
   // R-group definitions.
   std::unique_ptr<PreparedQuery> extraQuery(int which)
   {
      if (which == 0)
         return prepareQuery("C(=O)[O-]", false, ORDER_COUNTERS);

      // an aryl ring carrying Cl, O or N, or nothing, on one site
      std::unique_ptr<PreparedQuery> q = prepareQuery("c1ccc([*:1])cc1", false, ORDER_AS_WRITTEN);
      RGroup &rg = q->query.rgroups.getRGroup(1);
      for (const char *text : {"Cl", "O", "N"})
      {
         std::unique_ptr<PreparedQuery> f = prepareQuery(text, false, ORDER_AS_WRITTEN);
         QueryMolecule *fragment = new QueryMolecule();
         fragment->clone(f->query, nullptr, nullptr, 0);
         fragment->addAttachmentPoint(1, 0);
         rg.fragments.add(fragment);
      }
      rg.occurrence.push(0xFFFF);
      q->counters.calculate(q->query);
      return q;
   }

   void BM_MatchPerCandidateExtra(benchmark::State &state)
   {
      int which = (int)state.range(0);
      bool counters = state.range(1) != 0;
      std::unique_ptr<PreparedQuery> q = extraQuery(which);
      bool resonance = which == 0;
      MoleculeSubstructureMatcher::FragmentMatchCache cache;

      Pass warm;
      runPass(*q, counters, cache, warm, resonance);
      runPass(*q, counters, cache, warm, resonance);

      Pass total;
      long passes = 0;
      for (auto _ : state)
      {
         g_count_allocs = true;
         runPass(*q, counters, cache, total, resonance);
         g_count_allocs = false;
         passes++;
      }

      double candidates = (double)passes * (double)storedTargets().size();
      state.SetLabel(which == 0 ? "carboxylate, resonance" : "aryl R-group");
      state.counters["candidates"] = (double)storedTargets().size();
      state.counters["hits"] = (double)warm.hits / 2;
      state.counters["setQuery_us"] = total.set_query_ns / candidates / 1000.0;
      state.counters["find_us"] = total.find_ns / candidates / 1000.0;
      state.counters["allocs_setQuery"] = (double)total.set_query_allocs / candidates;
      state.counters["allocs_find"] = (double)total.find_allocs / candidates;
   }

   BENCHMARK(BM_MatchPerCandidateExtra)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"query", "counters"})
       ->Iterations(3)->Unit(benchmark::kMillisecond);

   BENCHMARK(BM_MatchPerCandidate)->Apply(panelArgs)->ArgNames({"query", "counters"})->Iterations(3)
       ->Unit(benchmark::kMillisecond);
} // namespace
