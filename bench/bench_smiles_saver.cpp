/*
 * Measures writing molecules as SMILES, with the parsing done before the timed loop. The corpus
 * benchmarks share one routine that writes every molecule in each iteration, optionally with a
 * rank array computed for each; a separate benchmark writes a single fused ring system over and
 * over. Both paths reuse one output buffer, cleared before each molecule, and the parsed corpus is
 * kept for later calls.
 */
#include <benchmark/benchmark.h>

#include "alloc_counter.h"

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/molecule.h"
#include "molecule/smiles/smiles_loader.h"
#include "molecule/smiles/smiles_saver.h"

using namespace tavrel;

namespace
{

// The drug-like corpus, loaded once: the SQL conversion writes one such
// molecule per row.
std::vector<std::unique_ptr<Molecule>> &corpus()
{
   static std::vector<std::unique_ptr<Molecule>> mols;
   if (!mols.empty())
      return mols;
   std::string here = __FILE__;
   std::ifstream in(here.substr(0, here.rfind("/bench/")) + "/../shared/data/drug_like.smi");
   std::string line;
   while (std::getline(in, line))
   {
      std::string text = line.substr(0, line.find('\t'));
      mols.emplace_back(new Molecule());
      BufferScanner scanner(text.data(), (int)text.size());
      SmilesLoader loader(scanner);
      loader.loadMolecule(*mols.back());
   }
   return mols;
}

// A linear acene of n fused rings: every ring bond joins two lowercase
// atoms, so the writer builds the cycle basis for its aromatic-bond rule.
std::unique_ptr<Molecule> acene(int n)
{
   auto ring = [](int k) { return k < 10 ? std::to_string(k) : "%" + std::to_string(k); };
   // For n = 3 the pieces join to c1ccc2cc3ccccc3cc2c1. With n = 2 both loops are skipped and
   // c1ccc2ccccc2c1 remains, so the atom count is 4n + 2 in either case.
   std::string text = "c1ccc2";
   for (int k = 3; k <= n; k++)
      text += "cc" + ring(k);
   text += "cccc";
   for (int k = n; k >= 3; k--)
      text += "c" + ring(k) + "c";
   text += "c2c1";
   std::unique_ptr<Molecule> mol(new Molecule());
   BufferScanner scanner(text.data(), (int)text.size());
   SmilesLoader loader(scanner);
   loader.loadMolecule(*mol);
   return mol;
}

void saveAll(benchmark::State &state, const int *(*ranks)(Molecule &))
{
   auto &mols = corpus();
   Array<char> buf;
   buf.reserve(1 << 16);
   long bytes = 0, allocs = 0;
   for (auto _ : state)
   {
      // Reset in every pass, so the reported count is that of the last pass alone, while bytes
      // adds up over all passes.
      g_allocs = 0;
      g_count_allocs = true;
      for (auto &mol : mols)
      {
         buf.clear();
         ArrayOutput out(buf);
         SmilesSaver saver(out);
         // The ranks are computed inside the timed and counted region, so their cost is part of
         // the result.
         if (ranks != nullptr)
            saver.vertex_ranks = ranks(*mol);
         saver.saveMolecule(*mol);
         bytes += buf.size();
      }
      g_count_allocs = false;
      allocs = g_allocs;
   }
   state.SetItemsProcessed(state.iterations() * (long)mols.size());
   state.SetBytesProcessed(bytes);
   state.counters["allocs_per_pass"] = (double)allocs;
}

void BM_SaveCorpus(benchmark::State &state)
{
   saveAll(state, nullptr);
}
BENCHMARK(BM_SaveCorpus);

// Ranks in the reverse of the atom order, as a canonical writer hands them.
const int *reverseRanks(Molecule &mol)
{
   // Shared between calls: the returned pointer is good only until the next call, which overwrites
   // the values and may move them. For a vertexEnd of 3 the ranks are 3, 2, 1.
   static std::vector<int> ranks;
   ranks.resize(mol.vertexEnd());
   for (int i = 0; i < (int)ranks.size(); i++)
      ranks[i] = (int)ranks.size() - i;
   return ranks.data();
}

void BM_SaveCorpusRanked(benchmark::State &state)
{
   saveAll(state, reverseRanks);
}
BENCHMARK(BM_SaveCorpusRanked);

void BM_SaveAcene(benchmark::State &state)
{
   std::unique_ptr<Molecule> mol = acene((int)state.range(0));
   Array<char> buf;
   for (auto _ : state)
   {
      buf.clear();
      ArrayOutput out(buf);
      SmilesSaver saver(out);
      saver.saveMolecule(*mol);
      benchmark::DoNotOptimize(buf.data());
   }
   // Items are atoms here, not molecules: 5 rings count as 22 per iteration and 40 rings as 162.
   state.SetItemsProcessed(state.iterations() * mol->vertexCount());
}
BENCHMARK(BM_SaveAcene)->Arg(5)->Arg(40);

} // namespace
