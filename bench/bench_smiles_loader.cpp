/*
 * Measures how fast SMILES text is parsed and how many heap allocations a parse costs. Each
 * benchmark gathers its texts, either a corpus read from disk or one generated fused ring system,
 * and hands them to a shared runner templated on the target type. The runner parses every text
 * once as a warm-up, then switches the global allocation counter on around the timed loop and
 * cycles through the texts, one parse per iteration.
 */
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "foundation/scanner.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/smiles_loader.h"

using namespace tavrel;

namespace
{
   // The SMILES of every line of the shared drug-like set (<root>/../shared/data).
   std::vector<std::string> loadCorpus()
   {
      std::string here = __FILE__;
      std::string root = here.substr(0, here.rfind("/bench/"));
      std::ifstream in(root + "/../shared/data/drug_like.smi", std::ios::binary);
      std::vector<std::string> res;
      std::string line;
      // Only the text before the first tab is kept; a line without a tab is kept whole, since find
      // then gives npos.
      while (std::getline(in, line))
         res.push_back(line.substr(0, line.find('\t')));
      return res;
   }

   std::string ringLabel(int i)
   {
      return i < 10 ? std::to_string(i) : "%" + std::to_string(i);
   }

   // A linear acene of n fused benzene rings (4n + 2 atoms), 2 <= n <= 98.
   std::string acene(int n)
   {
      // Rings 2 to n open along one edge and close in reverse order along the other: n = 3 gives
      // c1ccc2cc3ccccc3cc2c1, 14 atoms.
      std::string s = "c1ccc" + ringLabel(2);
      for (int i = 3; i <= n; i++)
         s += "cc" + ringLabel(i);
      s += "ccccc" + ringLabel(n);
      for (int i = n - 1; i >= 2; i--)
         s += "cc" + ringLabel(i);
      return s + "c1";
   }

   template <typename Target> void load(const std::string &text, Target &target, bool smarts)
   {
      BufferScanner scanner(text.data(), (int)text.size());
      SmilesLoader loader(scanner);
      // The branch is chosen at compile time, so a Molecule target ignores the smarts flag.
      if constexpr (std::is_same<Target, Molecule>::value)
         loader.loadMolecule(target);
      else if (smarts)
         loader.loadSMARTS(target);
      else
         loader.loadQueryMolecule(target);
   }

   // allocs_per_molecule counts heap allocations after one warm-up pass over
   // the texts, with one reused target.
   template <typename Target> void runOver(benchmark::State &state, const std::vector<std::string> &texts, bool smarts)
   {
      // An empty list has to stop here, since the timed loop reads texts[0] before it compares the
      // index with the size.
      if (texts.empty())
      {
         state.SkipWithError("no input (drug_like.smi not found?)");
         return;
      }
      Target target;
      for (const std::string &t : texts)
         load(t, target, smarts);

      size_t i = 0;
      long loads = 0;
      g_allocs = 0;
      g_count_allocs = true;
      for (auto _ : state)
      {
         load(texts[i], target, smarts);
         benchmark::DoNotOptimize(target.vertexCount());
         i = i + 1 == texts.size() ? 0 : i + 1;
         loads++;
      }
      g_count_allocs = false;
      state.counters["allocs_per_molecule"] = loads > 0 ? (double)g_allocs.load() / (double)loads : 0.0;
      state.counters["molecules_per_s"] = benchmark::Counter((double)loads, benchmark::Counter::kIsRate);
   }
} // namespace

static void BM_SmilesLoaderCorpusMolecule(benchmark::State &state)
{
   // Static because the library may call this function several times while it settles the
   // iteration count; the file is then read on the first call only.
   static const std::vector<std::string> corpus = loadCorpus();
   runOver<Molecule>(state, corpus, false);
}
BENCHMARK(BM_SmilesLoaderCorpusMolecule);

static void BM_SmilesLoaderCorpusSmarts(benchmark::State &state)
{
   static const std::vector<std::string> corpus = loadCorpus();
   runOver<QueryMolecule>(state, corpus, true);
}
BENCHMARK(BM_SmilesLoaderCorpusSmarts);

// Fused ring systems: the cycle basis of the aromatic-bond step dominates.
static void BM_SmilesLoaderAcene(benchmark::State &state)
{
   std::vector<std::string> texts = {acene((int)state.range(0))};
   runOver<Molecule>(state, texts, false);
   state.counters["atoms"] = (double)(4 * state.range(0) + 2);
}
BENCHMARK(BM_SmilesLoaderAcene)->Arg(10)->Arg(40)->Arg(98);
