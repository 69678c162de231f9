#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "molecule/matching/molecule_tautomer_matcher.h"
#include "molecule/matching/substructure_corpus.h"
#include "molecule/smiles/smiles_loader.h"
#include "molecule/query_molecule.h"

using namespace tavrel;
using namespace tavrel_test;

// Tautomer match per pair, as the tautomer engine runs it: one matcher per
// target. Exact mode on keto/enol pairs whose targets sit at 40, 41 and 81
// atoms plus bonds (the steps of the chain limit); substructure mode for a
// few queries over the corpus. After a warm-up pass the heap allocations per
// pair are counted.

namespace
{
   using Clock = std::chrono::steady_clock;

   template <typename M> void load(const std::string &smiles, M &mol, bool query)
   {
      BufferScanner scanner(smiles.data(), (int)smiles.size());
      SmilesLoader loader(scanner);
      if (query)
         loader.loadQueryMolecule((QueryMolecule &)mol);
      else
         loader.loadMolecule((Molecule &)mol);
      mol.aromatize();
   }

   struct Totals
   {
      double ns = 0;
      long allocs = 0;
      int hits = 0;
   };

   bool matchOnce(Molecule &target, BaseMolecule &query, bool substructure, Totals &totals)
   {
      long a0 = g_allocs.load();
      Clock::time_point t0 = Clock::now();
      bool found;
      {
         MoleculeTautomerMatcher matcher(target, substructure);
         matcher.setQuery(query);
         found = matcher.find();
      }
      totals.ns += (double)std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
      totals.allocs += g_allocs.load() - a0;
      if (found)
         totals.hits++;
      return found;
   }

   // keto query, enol target; the chain lengths give 40, 41 and 81 atoms plus bonds
   void BM_ExactPair(benchmark::State &state)
   {
      int size = (int)state.range(0);
      std::string keto, enol;
      if (size == 40)
      {
         // cyclononadecanone: 20 atoms, 20 bonds
         keto = "O=C1" + std::string(18, 'C') + "1";
         enol = "OC1=C" + std::string(17, 'C') + "1";
      }
      else
      {
         // 21 or 41 atoms in a chain
         int carbons = (size == 41) ? 18 : 38;
         keto = "CC(=O)" + std::string(carbons, 'C');
         enol = "C=C(O)" + std::string(carbons, 'C');
      }
      Molecule query, target;
      load(keto, query, false);
      load(enol, target, false);
      state.counters["atoms_plus_bonds"] = target.vertexCount() + target.edgeCount();

      Totals warm;
      matchOnce(target, query, false, warm);
      matchOnce(target, query, false, warm);

      Totals total;
      long pairs = 0;
      for (auto _ : state)
      {
         g_count_allocs = true;
         matchOnce(target, query, false, total);
         g_count_allocs = false;
         pairs++;
      }
      state.counters["hit"] = warm.hits / 2;
      state.counters["us_per_pair"] = total.ns / (double)pairs / 1000.0;
      state.counters["allocs_per_pair"] = (double)total.allocs / (double)pairs;
   }
   BENCHMARK(BM_ExactPair)->Arg(40)->Arg(41)->Arg(81);

   const char *const sub_queries[] = {"C=C(O)C", "CC(=O)N", "OC1=NC=CC=C1", "C=CO"};

   void BM_SubstructureOverCorpus(benchmark::State &state)
   {
      static CorpusTargets corpus = loadCorpusTargets();
      QueryMolecule query;
      load(std::string(sub_queries[state.range(0)]), query, true);

      Totals warm;
      for (auto &t : corpus)
         matchOnce(t->mol, query, true, warm);

      Totals total;
      long passes = 0;
      for (auto _ : state)
      {
         g_count_allocs = true;
         for (auto &t : corpus)
            matchOnce(t->mol, query, true, total);
         g_count_allocs = false;
         passes++;
      }
      double pairs = (double)passes * (double)corpus.size();
      state.SetLabel(sub_queries[state.range(0)]);
      state.counters["hits"] = warm.hits;
      state.counters["us_per_pair"] = total.ns / pairs / 1000.0;
      state.counters["allocs_per_pair"] = (double)total.allocs / pairs;
   }
   BENCHMARK(BM_SubstructureOverCorpus)->DenseRange(0, 3)->Iterations(1);
} // namespace
