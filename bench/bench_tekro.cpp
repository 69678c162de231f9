// Reaction index records and reaction candidates. Reactions are assembled
// from the drug-like corpus (two reactants, one product; every fourth one
// mapped by the automapper), prepared with the index's sizes (25/8 words,
// extra bits) after the shared dictionary has filled up.
//
// BM_Prepare: reactions per second on one core, p50 and p99 per record, the
// map check's share of the time (the check timed on its own over the same
// reactions) and heap allocations per record after warm-up.
// BM_MatchBinary: one stored candidate through the substructure, SMARTS or
// exact engine, warm dictionary: p50 and p99 per candidate and heap
// allocations per candidate after two warm-up passes; the decoding of the
// record alone for comparison.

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
#include "reaction/crf_loader.h"
#include "reaction/reaction.h"
#include "reaction/reaction_auto_loader.h"
#include "reaction/reaction_automapper.h"
#include "reaction/reaction_smiles_loader.h"
#include "reaction/reaction_smiles_saver.h"
#include "search_core/tekro_exact.h"
#include "search_core/tekro_index.h"
#include "search_core/tekro_substructure.h"
#include "search_core/zelto_context.h"

using namespace tavrel;

namespace
{
   using Clock = std::chrono::steady_clock;

   double usSince(Clock::time_point t0)
   {
      return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
   }

   std::vector<std::string> corpusReactions()
   {
      // single-component molecules only, so each stays one reaction molecule
      std::vector<std::string> mols;
      for (const std::string &s : tavrel_bench::corpusWords("drug_like.smi"))
         if (s.find('.') == std::string::npos)
            mols.push_back(s);
      std::vector<std::string> res;
      for (size_t i = 0; i + 2 < mols.size(); i += 3)
      {
         std::string text = mols[i] + "." + mols[i + 1] + ">>" + mols[i + 2];
         if (res.size() % 4 == 3)
         {
            Reaction rxn;
            BufferScanner scanner(text.c_str());
            RSmilesLoader loader(scanner);
            loader.loadReaction(rxn);
            try
            {
               ReactionAutomapper mapper(rxn);
               mapper.automap(ReactionAutomapper::MAP_DISCARD);
               Array<char> buf;
               ArrayOutput out(buf);
               RSmilesSaver saver(out);
               saver.saveReaction(rxn);
               text.assign(buf.data(), buf.size());
            }
            catch (const Exception &)
            {
            }
         }
         res.push_back(text);
      }
      return res;
   }

   std::vector<std::string> &reactions()
   {
      static std::vector<std::string> res = corpusReactions();
      return res;
   }

   struct Stored
   {
      std::string crf;
      int hash;
   };

   ZeltoContext &filledContext()
   {
      static ZeltoContext *ctx = [] {
         ZeltoContext *c = tavrel_bench::newIndexContext(41, {true, 25, 0, 0, 8});
         TekroIndex rec;
         rec.context = c;
         rec.skip_fingerprint = true;
         tavrel_bench::fillDictionary(rec, reactions());
         return c;
      }();
      return *ctx;
   }

   std::vector<Stored> &stored()
   {
      static std::vector<Stored> res = [] {
         std::vector<Stored> r;
         TekroIndex rec;
         rec.context = &filledContext();
         NullOutput out;
         for (const std::string &s : reactions())
         {
            BufferScanner scanner(s.c_str());
            rec.prepare(scanner, out, nullptr);
            r.push_back({std::string(rec.getCrf().data(), rec.getCrf().size()), rec.getHash()});
         }
         return r;
      }();
      return res;
   }

   void percentiles(benchmark::State &state, std::vector<double> &us)
   {
      std::sort(us.begin(), us.end());
      state.counters["p50_us"] = us[us.size() / 2];
      state.counters["p99_us"] = us[us.size() * 99 / 100];
   }

   void BM_Prepare(benchmark::State &state)
   {
      ZeltoContext &ctx = filledContext();
      std::vector<std::string> &texts = reactions();

      // the map check alone, over the reactions as prepare has them then
      static double check_us = [&] {
         double total = 0;
         Reaction rxn;
         for (const std::string &s : texts)
         {
            ReactionAutoLoader loader(s.c_str());
            loader.loadReaction(rxn);
            Reaction::checkForConsistency(rxn);
            Clock::time_point t0 = Clock::now();
            ReactionAutomapper mapper(rxn);
            mapper._checkAtomMapping(true, false, true);
            total += usSince(t0);
         }
         return total;
      }();

      TekroIndex rec;
      rec.context = &ctx;
      NullOutput out;
      std::vector<double> us;
      auto pass = [&](bool timed) {
         for (const std::string &s : texts)
         {
            Clock::time_point t0 = Clock::now();
            BufferScanner scanner(s.c_str());
            rec.prepare(scanner, out, nullptr);
            if (timed)
               us.push_back(usSince(t0));
         }
      };
      pass(false);

      long allocs = 0, passes = 0;
      for (auto _ : state)
      {
         long a0 = g_allocs.load();
         g_count_allocs = true;
         pass(true);
         g_count_allocs = false;
         allocs += g_allocs.load() - a0;
         passes++;
      }
      double total_us = 0;
      for (double u : us)
         total_us += u;
      double n = (double)passes * (double)texts.size();
      state.counters["reactions_per_s"] = n / (total_us / 1e6);
      state.counters["map_check_share"] = check_us * (double)passes / total_us;
      state.counters["allocs_per_record"] = (double)allocs / n;
      percentiles(state, us);
   }
   BENCHMARK(BM_Prepare)->Iterations(3)->Unit(benchmark::kMillisecond);

   enum
   {
      KIND_SUB,
      KIND_SMARTS,
      KIND_EXACT_SELF,
      KIND_EXACT_OTHER,
      // the record's decoding alone, into one reused reaction
      KIND_DECODE
   };

   void BM_MatchBinary(benchmark::State &state)
   {
      const int kind = (int)state.range(0);
      ZeltoContext &ctx = filledContext();
      std::vector<Stored> &records = stored();

      TekroSubstructure sub(ctx);
      TekroExact exact(ctx);
      if (kind == KIND_SUB)
         sub.loadQuery("C(=O)N.c1ccccc1>>");
      else if (kind == KIND_SMARTS)
         sub.loadSMARTS("[#6][#7]>>[#6;R][#8]");
      else
      {
         exact.setParameters("ALL");
         exact.loadQuery(reactions()[0].c_str());
      }

      std::vector<double> us;
      long allocs = 0;
      int hits = 0;
      Reaction decoded;
      auto pass = [&](bool timed) {
         for (size_t i = 0; i < records.size(); i++)
         {
            // the exact engine's own candidates share its hash: the query
            // is each record's own reaction, loaded outside the timing
            if (kind == KIND_EXACT_SELF)
               exact.loadQuery(reactions()[i].c_str());
            const Stored &r = records[i];
            long a0 = g_allocs.load();
            g_count_allocs = timed;
            Clock::time_point t0 = Clock::now();
            BufferScanner scanner(r.crf.data(), (int)r.crf.size());
            bool found;
            if (kind == KIND_DECODE)
            {
               CrfLoader loader(ctx.cmf_dict, scanner);
               loader.loadReaction(decoded);
               found = true;
            }
            else if (kind == KIND_SUB || kind == KIND_SMARTS)
               found = sub.matchBinary(scanner);
            else
               found = exact.matchBinary(scanner);
            double t = usSince(t0);
            g_count_allocs = false;
            if (timed)
            {
               us.push_back(t);
               allocs += g_allocs.load() - a0;
               hits += found;
            }
         }
      };
      pass(false);
      pass(false);
      long passes = 0;
      for (auto _ : state)
      {
         pass(true);
         passes++;
      }
      double n = (double)passes * (double)records.size();
      state.counters["allocs_per_candidate"] = (double)allocs / n;
      state.counters["hit_share"] = hits / n;
      percentiles(state, us);
   }
   BENCHMARK(BM_MatchBinary)
       ->Arg(KIND_SUB)
       ->Arg(KIND_SMARTS)
       ->Arg(KIND_EXACT_SELF)
       ->Arg(KIND_EXACT_OTHER)
       ->Arg(KIND_DECODE)
       ->ArgName("sub_smarts_exactself_exactother_decode")
       ->Iterations(3)
       ->Unit(benchmark::kMillisecond);
} // namespace
