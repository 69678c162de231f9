#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "alloc_counter.h"
#include "molecule/molecule.h"
#include "molecule/molecule_builders.h"

using namespace tavrel;

namespace
{

// A drug-sized structure: `rings` aromatic six-rings (every second one a
// pyridine whose nitrogen carries a reader's hydrogen count, as a reader sets
// it), joined by amide linkers, each ring with a methyl, a hydroxy and a
// fluorine. About 15 heavy atoms per ring.
void buildDrugLike(Molecule &mol, int rings)
{
   int prev_tail = -1;
   for (int r = 0; r < rings; r++)
   {
      int first = tavrel_test::addRing(mol, 6, 6, 4);
      if (r % 2 == 1)
      {
         int n = mol.vertexNext(mol.vertexNext(first));
         mol.resetAtom(n, 7);
      }
      int a1 = mol.vertexNext(first);
      int a3 = mol.vertexNext(mol.vertexNext(a1));
      int a4 = mol.vertexNext(a3);
      int a5 = mol.vertexNext(a4);

      mol.addBond(a1, mol.addAtom(6), 1); // methyl
      mol.addBond(a4, mol.addAtom(8), 1); // hydroxy
      mol.addBond(a5, mol.addAtom(9), 1); // fluorine

      // amide: ring - C(=O) - N - CH2 - next ring
      int carbonyl = mol.addAtom(6);
      mol.addBond(a3, carbonyl, 1);
      mol.addBond(carbonyl, mol.addAtom(8), 2);
      int amide_n = mol.addAtom(7);
      mol.addBond(carbonyl, amide_n, 1);
      int ch2 = mol.addAtom(6);
      mol.addBond(amide_n, ch2, 1);

      if (prev_tail >= 0)
         mol.addBond(prev_tail, first, 1);
      prev_tail = ch2;
   }
   // the reader's counts come after the bonds
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      if (mol.getAtomNumber(i) == 7 && mol.getAtomAromaticity(i) == 1)
         mol.setImplicitH(i, 0);
}

int checkAndCount(Molecule &mol)
{
   Molecule::checkForConsistency(mol);
   int total = 0;
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      total += mol.getAtomTotalH(i);
   return total;
}

// Every pass on molecules whose caches are empty; the molecules are built
// in batches outside the timed region.
void BM_CheckAndTotalH_Cold(benchmark::State &state)
{
   const int batch = 256;
   std::vector<std::unique_ptr<Molecule>> mols;
   int next = batch;
   long atoms = 0;
   for (auto _ : state)
   {
      if (next == batch)
      {
         state.PauseTiming();
         mols.clear();
         for (int i = 0; i < batch; i++)
         {
            mols.emplace_back(new Molecule());
            buildDrugLike(*mols.back(), (int)state.range(0));
         }
         next = 0;
         state.ResumeTiming();
      }
      Molecule &mol = *mols[next++];
      benchmark::DoNotOptimize(checkAndCount(mol));
      atoms += mol.vertexCount();
   }
   state.counters["atoms_per_second"] = benchmark::Counter((double)atoms, benchmark::Counter::kIsRate);
}

// The same pass again on one molecule: everything is answered from the
// caches, without a single allocation.
void BM_CheckAndTotalH_Warm(benchmark::State &state)
{
   Molecule mol;
   buildDrugLike(mol, (int)state.range(0));
   checkAndCount(mol);

   long passes = 0;
   g_allocs = 0;
   g_count_allocs = true;
   for (auto _ : state)
   {
      benchmark::DoNotOptimize(checkAndCount(mol));
      passes++;
   }
   g_count_allocs = false;

   long allocs = g_allocs.load();
   state.counters["atoms"] = (double)mol.vertexCount();
   state.counters["allocs_per_pass"] = benchmark::Counter((double)allocs / (double)(passes > 0 ? passes : 1));
   if (allocs != 0)
      state.SkipWithError("the warm pass allocated");
}

} // namespace

BENCHMARK(BM_CheckAndTotalH_Cold)->Arg(2)->Arg(3)->Arg(5);
BENCHMARK(BM_CheckAndTotalH_Warm)->Arg(2)->Arg(3)->Arg(5);
