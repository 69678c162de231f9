// Confirmation of index candidates by the substructure, SMARTS and tautomer
// engines: every drug-like corpus molecule stored through the index record
// with the index's sizes (25/15/10/8 words, extra bits) and a warm shared
// dictionary; the candidates of a query are the stored records that pass
// its screen (fingerprint bits, or the hydrogen-free formula for exact
// tautomer queries), each confirmed by one matchBinary. Reported per query:
// candidates per second, p50 and p99 per candidate of the whole call and of
// each "match.*" timer, and heap allocations per candidate after warm-up.
// The two alanine queries show what skipping the stereo marks of stored
// records saves in "match.cmf".

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "foundation/lzw_decoder.h"
#include "foundation/profiling.h"
#include "foundation/scanner.h"
#include "molecule/formats/cmf_loader.h"
#include "search_core/navlo_substructure.h"
#include "search_core/navlo_tautomer.h"
#include "search_core/navlo_test_corpus.h"

using namespace tavrel;

namespace
{
   struct Store
   {
      ZeltoContext ctx{43};
      std::vector<std::string> smiles;
      std::vector<navlo_test::StoredRecord> records;
      std::vector<std::string> heavy_gross;
   };

   Store &store()
   {
      static Store *s = [] {
         Store *st = new Store();
         navlo_test::configure(st->ctx);
         for (const navlo_test::Entry &e : navlo_test::corpus())
            st->smiles.push_back(e.smiles);
         // the dictionary grows until every record is written with known
         // entries, as in a long-lived index
         int size = -1;
         while (size != st->ctx.cmf_dict.getSize())
         {
            size = st->ctx.cmf_dict.getSize();
            st->records = navlo_test::storeAll(st->ctx, st->smiles);
         }
         for (const navlo_test::StoredRecord &r : st->records)
            st->heavy_gross.push_back(r.loaded ? navlo_test::heavyFormula(r.gross) : "");

         navlo_test::setUsualTautomerRules(st->ctx);
         return st;
      }();
      return *s;
   }

   enum Kind
   {
      SUB,
      SMARTS,
      TAU_SUB,
      TAU_EXACT
   };

   struct Query
   {
      const char *name;
      Kind kind;
      const char *text;
      const char *options;
   };

   const std::vector<Query> &queries()
   {
      static const std::vector<Query> q = {
          {"benzene", SUB, "c1ccccc1", ""},
          {"drug-sized", SUB, "COc1cc(CN2CCC(Nc3nc4ccccc4s3)CC2)c(OC)c2ccccc12", ""},
          // passes many screens, embeds nowhere, and every partial
          // embedding has its mirror images
          {"symmetric miss", SUB, "CC(C)(C)CC(C)(C)C", ""},
          {"alanine, no stereo", SUB, "NC(C)C(=O)O", ""},
          {"alanine, chiral", SUB, "N[C@@H](C)C(=O)O", ""},
          {"resonance amide", SUB, "C(=O)N", "RES"},
          {"SMARTS acid", SMARTS, "[C;$(C(=O)[OH1]),$(C(=O)[O-])]", ""},
          {"SMARTS lactam", SMARTS, "[#7;R][#6;R]=O", ""},
          {"SMARTS oxa/thiadiazole", SMARTS, "c1[o,s]ncn1", ""},
          {"SMARTS ring N by carbonyl", SMARTS, "[#7;R]~[#6](=O)", ""},
          {"SMARTS carboxylic acid", SMARTS, "[CX3](=O)[OX2H1]", ""},
          {"tautomer sub pyridone", TAU_SUB, "O=C1C=CC=CN1", "TAU R*"},
          {"tautomer sub amide", TAU_SUB, "CC(=O)N", "TAU R*"},
          {"tautomer exact", TAU_EXACT, "COc1cc(CN2CCC(Nc3nc4ccccc4s3)CC2)c(OC)c2ccccc12", "TAU R*"},
          // nearly every record passes the screen; the per-atom fragment
          // check decides
          {"SMARTS non-amide NH (recursive)", SMARTS, "[NX3;H2,H1;!$(NC=O)]", ""},
          // hit-heavy ones, with benzene and three SMARTS above
          {"pyridine", SUB, "c1ccncc1", ""},
          {"acid", SUB, "C(=O)O", ""},
          {"sulfonamide", SUB, "S(=O)(=O)N", ""},
          {"naphthalene", SUB, "c1ccc2ccccc2c1", ""},
          {"indole", SUB, "c1ccc2[nH]ccc2c1", ""},
          // a halogen on a benzene ring: nearly every record is a candidate
          {"SMARTS aryl halide", SMARTS, "[Cl,Br,I]c1ccccc1", ""},
      };
      return q;
   }

   double percentile(std::vector<double> v, int p)
   {
      if (v.empty())
         return 0;
      std::sort(v.begin(), v.end());
      return v[std::min(v.size() - 1, v.size() * p / 100)];
   }

   // A substructure or SMARTS query set up, and the stored records that
   // pass its screen.
   std::vector<int> setUpAndScreen(NavloSubstructure &sub, const Query &q)
   {
      Store &st = store();
      sub.parse(q.options);
      if (q.kind == SMARTS)
         sub.loadSMARTS(q.text);
      else
         sub.loadQuery(q.text);
      std::vector<int> candidates;
      for (size_t i = 0; i < st.records.size(); i++)
         if (st.records[i].loaded && navlo_test::screenPasses(sub.getQueryFingerprint(), st.records[i].fingerprint))
            candidates.push_back((int)i);
      return candidates;
   }

   void BM_Candidates(benchmark::State &state)
   {
      const Query &q = queries()[state.range(0)];
      Store &st = store();
      ProfilingSystem &prof = ProfilingSystem::getInstance();

      NavloSubstructure sub(st.ctx);
      NavloTautomer tau(st.ctx);
      std::vector<int> candidates;
      if (q.kind == SUB || q.kind == SMARTS)
      {
         sub.parse(q.options);
         if (q.kind == SMARTS)
            sub.loadSMARTS(q.text);
         else
            sub.loadQuery(q.text);
      }
      else
      {
         q.kind == TAU_SUB ? tau.parseSub(q.options) : tau.parseExact(q.options);
         tau.loadQuery(q.text);
      }
      for (size_t i = 0; i < st.records.size(); i++)
      {
         const navlo_test::StoredRecord &r = st.records[i];
         if (!r.loaded)
            continue;
         bool pass = false;
         if (q.kind == SUB || q.kind == SMARTS)
            pass = navlo_test::screenPasses(sub.getQueryFingerprint(), r.fingerprint);
         else if (q.kind == TAU_SUB)
            pass = navlo_test::screenPasses(tau.getQueryFingerprint(), r.fingerprint);
         else
            pass = st.heavy_gross[i] == tau.getQueryGross();
         if (pass)
            candidates.push_back((int)i);
      }

      auto match = [&](int i) {
         const Array<char> &cmf = st.records[i].cmf;
         return (q.kind == SUB || q.kind == SMARTS) ? sub.matchBinary(cmf) : tau.matchBinary(cmf);
      };
      // warm-up: pools, caches and the matcher's scratch objects
      for (int i : candidates)
         match(i);

      const char *labels[] = {"match.cmf", "match.init_target", "match.embedding"};
      std::vector<double> wall;
      std::vector<std::vector<double>> by_label(3);
      long allocs = 0, n = 0, hits = 0;
      double total_us = 0;
      for (auto _ : state)
         for (int i : candidates)
         {
            unsigned long long before[3];
            for (int k = 0; k < 3; k++)
               before[k] = prof.getLabelValue(labels[k], true);
            long a0 = g_allocs.load();
            g_count_allocs = true;
            auto t0 = std::chrono::steady_clock::now();
            hits += match(i);
            double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
            g_count_allocs = false;
            allocs += g_allocs.load() - a0;
            wall.push_back(us);
            total_us += us;
            for (int k = 0; k < 3; k++)
               by_label[k].push_back((double)(prof.getLabelValue(labels[k], true) - before[k]));
            n++;
         }

      state.SetLabel(q.name);
      state.counters["candidates"] = (double)candidates.size();
      // how much the screen can reject: set bits of the query fingerprint
      if (q.kind == SUB || q.kind == SMARTS)
      {
         const unsigned char *fp = sub.getQueryFingerprint();
         int bits = 0;
         for (int i = 0; i < navlo_test::fingerprintSize(st.ctx.fingerprint_params); i++)
            bits += __builtin_popcount(fp[i]);
         state.counters["query_fp_bits"] = bits;
      }
      state.counters["hit_share"] = n > 0 ? (double)hits / n : 0;
      state.counters["candidates_per_s"] = total_us > 0 ? n / (total_us / 1e6) : 0;
      state.counters["p50_us"] = percentile(wall, 50);
      state.counters["p99_us"] = percentile(wall, 99);
      const char *short_names[] = {"cmf", "init", "emb"};
      for (int k = 0; k < 3; k++)
      {
         state.counters[std::string(short_names[k]) + "_p50_us"] = percentile(by_label[k], 50);
         state.counters[std::string(short_names[k]) + "_p99_us"] = percentile(by_label[k], 99);
      }
      state.counters["allocs_per_candidate"] = n > 0 ? (double)allocs / n : 0;
   }
   BENCHMARK(BM_Candidates)->DenseRange(0, 20)->ArgName("query")->Iterations(3)->Unit(benchmark::kMillisecond);

   // One candidate's confirmation split into stages, each measured alone
   // over all candidates of a query, so that the difference between two
   // stages is what the later one adds: 0 the LZW decoding of the record's
   // bytes, 1 the record decoded into a reused molecule (with the engine's
   // skip options), 2 that and the target's neighbourhood counters, 3 the
   // whole matchBinary (decoding, counters, matcher setup and search), 4 the
   // decoding of stage 1 with the dictionary's entries expanded through one
   // cache for the whole scan, 5 that through one reader for the whole scan,
   // as the engine decodes, 6 stage 5 and the target's preparation as the
   // engine makes it (counters to be worked out on demand). Stage 3 less
   // stage 6 is the matcher's setup and search. Queries 8 to 11 are the
   // hit-heavy ones of a substructure scan, with 0, 4, 5 and 6; 12 and 13
   // indole and the aryl halide SMARTS.
   void BM_VerifyStages(benchmark::State &state)
   {
      static const int picked[] = {0, 1, 6, 7, 8, 9, 10, 14, 15, 16, 17, 18, 19, 20};
      const Query &q = queries()[picked[state.range(0)]];
      const int stage = (int)state.range(1);
      Store &st = store();

      NavloSubstructure sub(st.ctx);
      std::vector<int> candidates = setUpAndScreen(sub, q);
      // none of these queries has stereo marks: the engine skips them

      Molecule mol;
      MoleculeAtomNeighbourhoodCounters counters;
      LzwExpansionCache expansions;
      BufferScanner first(st.records[candidates.empty() ? 0 : candidates[0]].cmf);
      CmfLoader scan_loader(st.ctx.cmf_dict, first);
      scan_loader.setExpansionCache(&expansions);
      scan_loader.skip_cistrans = true;
      scan_loader.skip_stereocenters = true;
      long sink = 0;
      for (auto _ : state)
         for (int i : candidates)
         {
            const Array<char> &cmf = st.records[i].cmf;
            BufferScanner scanner(cmf);
            if (stage == 0)
            {
               LzwDecoder decoder(st.ctx.cmf_dict, scanner);
               LzwScanner codes(decoder);
               while (!codes.isEOF())
                  sink += codes.readByte();
            }
            else if (stage <= 2 || stage == 4)
            {
               CmfLoader loader(st.ctx.cmf_dict, scanner);
               loader.skip_cistrans = true;
               loader.skip_stereocenters = true;
               if (stage == 4)
                  loader.setExpansionCache(&expansions);
               loader.loadMolecule(mol);
               if (stage == 2)
                  counters.calculate(mol);
               sink += mol.vertexCount();
            }
            else if (stage >= 5)
            {
               scan_loader.restart(scanner);
               scan_loader.loadMolecule(mol);
               if (stage == 6)
                  counters.calculateOnDemand(mol);
               sink += mol.vertexCount();
            }
            else
               sink += sub.matchBinary(cmf);
         }
      benchmark::DoNotOptimize(sink);
      static const char *stages[] = {"lzw",         "decode", "decode+counters", "matchBinary", "decode, scan's cache",
                                     "decode, scan's reader", "decode+init, scan's reader"};
      state.SetLabel(std::string(q.name) + ", " + stages[stage]);
      state.counters["candidates"] = (double)candidates.size();
      // CPU time per candidate, in microseconds
      state.counters["us_per_candidate"] =
          benchmark::Counter((double)candidates.size() * 1e-6,
                             benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
   }
   BENCHMARK(BM_VerifyStages)
       ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {0, 1, 2, 3, 4, 5, 6}})
       ->ArgNames({"query", "stage"})
       ->MinTime(0.3)
       // on a shared machine the fastest repetition is the least disturbed
       ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
       ->Unit(benchmark::kMillisecond);

   // The engine's decoding step over every stored record, with the stereo
   // marks skipped (a query without stereo) or restored.
   void BM_StereoDecode(benchmark::State &state)
   {
      const bool skip = state.range(0) != 0;
      Store &st = store();
      Molecule mol;
      double us = 0;
      long n = 0;
      for (auto _ : state)
         for (const navlo_test::StoredRecord &r : st.records)
         {
            if (!r.loaded)
               continue;
            auto t0 = std::chrono::steady_clock::now();
            BufferScanner scanner(r.cmf);
            CmfLoader loader(st.ctx.cmf_dict, scanner);
            loader.skip_cistrans = skip;
            loader.skip_stereocenters = skip;
            loader.loadMolecule(mol);
            us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
            n++;
         }
      state.SetLabel(skip ? "stereo skipped" : "stereo restored");
      state.counters["us_per_record"] = us / n;
   }
   BENCHMARK(BM_StereoDecode)->Arg(1)->Arg(0)->ArgName("skip")->Iterations(5)->Unit(benchmark::kMillisecond);
} // namespace
