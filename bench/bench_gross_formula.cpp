// The per-record formula work of an index build: element counts, formula
// text and molecular weight of drug-sized molecules. Reports the allocations
// per molecule once the molecules' caches and the scratch pools are warm.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "molecule/gross_formula.h"
#include "molecule/molecule.h"
#include "molecule/molecule_mass.h"

using namespace tavrel;

#include "alloc_counter.h"

namespace
{
   // Ring systems with chains and heteroatoms, 15 to 45 heavy atoms.
   std::vector<std::unique_ptr<Molecule>> library(int count)
   {
      // Carbon is listed four times, so it is drawn in four of nine cases.
      static const int elements[] = {6, 6, 6, 6, 7, 8, 9, 16, 17};
      std::mt19937 rng(7);
      std::vector<std::unique_ptr<Molecule>> mols;
      for (int m = 0; m < count; m++)
      {
         std::unique_ptr<Molecule> mol(new Molecule());
         // The remainder runs from 0 to 30, giving 15 to 45 atoms.
         int size = 15 + (int)(rng() % 31);
         int first = mol->addAtom(6);
         int prev = first;
         for (int i = 1; i < 6; i++)
         {
            int a = mol->addAtom(6);
            // Orders alternate 2, 1, 2, 1, 2 for i = 1 to 5, and the closing single bond completes
            // an alternating six-ring.
            mol->addBond(prev, a, 1 + (i & 1));
            prev = a;
         }
         mol->addBond(prev, first, 1);
         // stops early when every atom is saturated
         for (int tries = 0; mol->vertexCount() < size && tries < 10000; tries++)
         {
            int anchor = (int)(rng() % mol->vertexEnd());
            int number = mol->getAtomNumber(anchor);
            // every atom keeps a valid valence
            int max_degree = number == 6 ? 3 : (number == 9 || number == 17) ? 1 : 2;
            // A ring carbon already uses three valences on its two ring bonds, so a limit of three
            // neighbours leaves room for exactly one single-bonded substituent. Fluorine and
            // chlorine never grow further.
            if (mol->getVertex(anchor).degree() >= max_degree)
               continue;
            int a = mol->addAtom(elements[rng() % 9]);
            mol->addBond(anchor, a, 1);
         }
         mols.push_back(std::move(mol));
      }
      return mols;
   }
} // namespace

static void BM_FormulaAndWeight(benchmark::State &state)
{
   std::vector<std::unique_ptr<Molecule>> mols = library(200);
   Array<int> gross;
   Array<char> text;
   MoleculeMass mass;

   // gross and text are captured by reference and reused for each molecule, so their buffers need
   // not be created anew. The weight is returned so that the caller can keep it from being
   // optimized away.
   auto one = [&](Molecule &mol) {
      GrossFormula::collect(mol, gross);
      GrossFormula::toString(gross, text);
      return mass.molecularWeight(mol);
   };
   // Visits all 200 molecules once before counting starts, so first-use work on each of them stays
   // out of the allocation figure.
   for (auto &mol : mols)
      one(*mol);

   g_allocs = 0;
   g_count_allocs = true;
   size_t i = 0;
   for (auto _ : state)
   {
      benchmark::DoNotOptimize(one(*mols[i % mols.size()]));
      i++;
   }
   g_count_allocs = false;
   state.SetItemsProcessed(state.iterations());
   state.counters["allocs_per_molecule"] =
       benchmark::Counter((double)g_allocs.load() / (double)(state.iterations() > 0 ? state.iterations() : 1));
}
BENCHMARK(BM_FormulaAndWeight);

static void BM_FormulaFromText(benchmark::State &state)
{
   // The inputs vary in spacing, and the fourth repeats C and H. The timed loop takes its index
   // modulo 5, which must match the length of this list.
   static const char *const formulas[] = {"C2H6O", "C9 H8 O4", "C21 H30 O2", "CH3 CH3 O", "C17 H19 N3 O3 S"};
   Array<int> gross;
   // Runs each formula once so that gross has already held every result before allocations are
   // counted.
   for (const char *f : formulas)
      GrossFormula::fromString(f, gross);

   g_allocs = 0;
   g_count_allocs = true;
   size_t i = 0;
   for (auto _ : state)
   {
      GrossFormula::fromString(formulas[i % 5], gross);
      benchmark::DoNotOptimize(gross.data());
      i++;
   }
   g_count_allocs = false;
   state.SetItemsProcessed(state.iterations());
   // A total over the whole run, unlike the per-molecule average of the other benchmark.
   state.counters["allocs"] = benchmark::Counter((double)g_allocs.load());
}
BENCHMARK(BM_FormulaFromText);
