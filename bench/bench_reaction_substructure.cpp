#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "bench_corpus.h"
#include "foundation/array.h"
#include "foundation/lzw_dictionary.h"
#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/molecule.h"
#include "reaction/crf_loader.h"
#include "reaction/crf_saver.h"
#include "reaction/query_reaction.h"
#include "reaction/reaction.h"
#include "reaction/reaction_smiles_loader.h"
#include "reaction/reaction_substructure_matcher.h"

using namespace tavrel;

// Confirming reaction scan candidates: one ReactionSubstructureMatcher per
// stored reaction, as the reaction substructure and SMARTS engine runs it
// (highlighting on). The query is read, transposed and, unless SMARTS,
// aromatized once; the targets are corpus reactions (two reactants, one
// product; unmapped, or with map numbers linking the first reactant and the
// product) written to CRF through the index's shared dictionary and decoded
// through it again. Time and heap allocations per candidate cover the
// matcher's construction, setQuery, find and destruction, counted after two
// warm-up passes.

namespace
{
   // mapped: the first atoms of the first reactant and of the product carry
   // the same numbers 1, 2, ..., so that the pairing follows map numbers
   std::vector<std::unique_ptr<Reaction>> &storedTargets(bool mapped)
   {
      static std::vector<std::unique_ptr<Reaction>> all[2];
      std::vector<std::unique_ptr<Reaction>> &targets = all[mapped ? 1 : 0];
      if (!targets.empty())
         return targets;

      static LzwDict dict;
      std::vector<Molecule *> mols = tavrel_bench::loadAromatizedCorpus("drug_like.smi");
      std::vector<Array<char> *> records;
      for (size_t i = 0; i + 2 < mols.size(); i += 3)
      {
         Reaction rxn;
         rxn.addReactantCopy(*mols[i], nullptr, nullptr);
         rxn.addReactantCopy(*mols[i + 1], nullptr, nullptr);
         int p = rxn.addProductCopy(*mols[i + 2], nullptr, nullptr);
         if (mapped)
         {
            int r = rxn.begin();
            int n = std::min(rxn.getAAMArray(r).size(), rxn.getAAMArray(p).size());
            for (int a = 0; a < n; a++)
            {
               rxn.getAAMArray(r)[a] = a + 1;
               rxn.getAAMArray(p)[a] = a + 1;
            }
         }
         records.push_back(new Array<char>());
         ArrayOutput out(*records.back());
         CrfSaver saver(dict, out);
         saver.saveReaction(rxn);
      }
      // decoded once the dictionary holds every record's entries
      for (Array<char> *record : records)
      {
         std::unique_ptr<Reaction> rxn(new Reaction());
         BufferScanner scanner(record->data(), record->size());
         CrfLoader loader(dict, scanner);
         loader.loadReaction(*rxn);
         targets.push_back(std::move(rxn));
         delete record;
      }
      for (Molecule *m : mols)
         delete m;
      return targets;
   }

   struct QueryCase
   {
      const char *name;
      const char *text;
      bool smarts;
   };

   const QueryCase QUERIES[] = {
       {"benzene reactant", "c1ccccc1>>", false},
       {"acid to amide", "C(=O)O>>C(=O)N", false},
       {"mapped acid to amide", "[C:1](=O)O>>[C:1](=O)N", false},
       {"pyridine and amine", "c1ccncc1.CN>>", false},
       {"aryl halide product", ">>Clc1ccccc1", false},
       {"SMARTS C-N to C-O", "[#6][#7]>>[#6][#8]", true},
       {"SMARTS recursive", "[C;$(C(=O)[OH1])]>>[c;R]", true},
       // a symmetric piece beside a molecule that no target holds
       {"benzene and absent chain", "c1ccccc1.CCCCCCCCCCCC>>", false},
       {"benzene and absent silane", "c1ccccc1.C[Si]>>", false},
       {"t-butyl and absent CF3CF3", "CC(C)(C)C.FC(F)(F)C(F)(F)F>>", false},
   };

   struct Pass
   {
      double ns = 0;
      double max_ns = 0;
      long allocs = 0;
      int hits = 0;
   };

   using Clock = std::chrono::steady_clock;

   void unhighlight(Reaction &rxn)
   {
      for (int i = rxn.begin(); i != rxn.end(); i = rxn.next(i))
         rxn.getMolecule(i).unhighlightAll();
   }

   void runPass(QueryReaction &query, bool smarts, bool mapped, Pass &pass)
   {
      for (auto &t : storedTargets(mapped))
      {
         long a0 = g_allocs.load();
         Clock::time_point t0 = Clock::now();
         bool found;
         {
            ReactionSubstructureMatcher matcher(*t);
            matcher.highlight = true;
            matcher.smarts_aam_check = smarts;
            matcher.setQuery(query);
            found = matcher.find();
         }
         double ns = (double)std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
         pass.ns += ns;
         pass.max_ns = std::max(pass.max_ns, ns);
         pass.allocs += g_allocs.load() - a0;
         if (found)
         {
            pass.hits++;
            unhighlight(*t);
         }
      }
   }

   void BM_ReactionMatchPerCandidate(benchmark::State &state)
   {
      const QueryCase &qc = QUERIES[state.range(0)];
      bool mapped = state.range(1) != 0;
      QueryReaction query;
      {
         QueryReaction raw;
         std::string text(qc.text);
         BufferScanner scanner(text.data(), (int)text.size());
         RSmilesLoader loader(scanner);
         loader.smarts_mode = qc.smarts;
         loader.loadQueryReaction(raw);
         query.makeTransposedForSubstructure(raw);
         if (!qc.smarts)
            query.aromatize();
      }

      Pass warm;
      runPass(query, qc.smarts, mapped, warm);
      runPass(query, qc.smarts, mapped, warm);

      Pass total;
      long passes = 0;
      for (auto _ : state)
      {
         g_count_allocs = true;
         runPass(query, qc.smarts, mapped, total);
         g_count_allocs = false;
         passes++;
      }

      double candidates = (double)passes * (double)storedTargets(mapped).size();
      state.SetLabel(std::string(qc.name) + (mapped ? ", mapped targets" : ""));
      state.counters["candidates"] = (double)storedTargets(mapped).size();
      state.counters["hits"] = (double)warm.hits / 2;
      state.counters["match_us"] = total.ns / candidates / 1000.0;
      state.counters["max_us"] = total.max_ns / 1000.0;
      state.counters["allocs"] = (double)total.allocs / candidates;
   }

   void queryArgs(benchmark::internal::Benchmark *b)
   {
      for (int mapped = 0; mapped < 2; mapped++)
         for (int i = 0; i < (int)(sizeof(QUERIES) / sizeof(QUERIES[0])); i++)
            b->Args({i, mapped});
   }
} // namespace

BENCHMARK(BM_ReactionMatchPerCandidate)->Apply(queryArgs)->Unit(benchmark::kMillisecond);
