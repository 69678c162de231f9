#include <benchmark/benchmark.h>

#include <chrono>

#include "alloc_counter.h"
#include "molecule/kekule_fixtures.h"
#include "molecule/molecule.h"
#include "molecule/molecule_arom.h"

using namespace tavrel;
using tavrel_test::KekuleStructure;
using tavrel_test::azulene;
using tavrel_test::benzene;
using tavrel_test::indole;

namespace
{

KekuleStructure naphthalene()
{
   return tavrel_test::benzenoid("naphthalene", {{0, 0}, {1, 0}});
}

KekuleStructure coronene()
{
   return tavrel_test::coronene();
}

KekuleStructure hexabenzocoronene()
{
   return tavrel_test::hexabenzocoronene();
}

// The 38 atoms of C60 nearest to one of them: a bowl of fused five- and
// six-rings, the densest field of cycles up to 22 atoms among these.
KekuleStructure cageFragment()
{
   return tavrel_test::fullerene("C60 cage fragment", 7.7);
}

// Perception on a fresh copy of the Kekulé structure each time; the copy is
// made outside the measured time, and only the aromatization's own heap
// allocations are counted.
void BM_AromatizeBonds(benchmark::State &state, KekuleStructure (*make)())
{
   KekuleStructure kek = make();
   Molecule source;
   tavrel_test::buildKekule(source, kek);

   Molecule work;
   for (int i = 0; i < 3; i++)
   {
      work.clone(source, nullptr, nullptr, 0);
      MoleculeAromatizer::aromatizeBonds(work);
   }

   long calls = 0, aromatic = 0;
   g_allocs = 0;
   for (auto _ : state)
   {
      work.clone(source, nullptr, nullptr, 0);

      auto start = std::chrono::steady_clock::now();
      g_count_allocs = true;
      bool found = MoleculeAromatizer::aromatizeBonds(work);
      g_count_allocs = false;
      auto stop = std::chrono::steady_clock::now();

      benchmark::DoNotOptimize(found);
      state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
      calls++;
   }
   for (int e = work.edgeBegin(); e != work.edgeEnd(); e = work.edgeNext(e))
      if (work.getBondOrder(e) == AROMATIC_BOND_ORDER)
         aromatic++;

   long allocs = g_allocs.load();
   state.SetLabel(kek.name);
   state.counters["atoms"] = (double)source.vertexCount();
   state.counters["aromatic_bonds"] = (double)aromatic;
   state.counters["allocs_per_call"] = (double)allocs / (double)(calls > 0 ? calls : 1);
   if (allocs != 0)
      state.SkipWithError("the warm aromatization allocated");
}

// The copy alone, the part left out of the measured time above.
void BM_CopyOnly(benchmark::State &state, KekuleStructure (*make)())
{
   KekuleStructure kek = make();
   Molecule source;
   tavrel_test::buildKekule(source, kek);
   Molecule work;
   for (auto _ : state)
   {
      work.clone(source, nullptr, nullptr, 0);
      benchmark::DoNotOptimize(work.vertexCount());
   }
   state.SetLabel(kek.name);
}

} // namespace

#define AROMATIZE_CASE(fn)                                                     \
   BENCHMARK_CAPTURE(BM_AromatizeBonds, fn, fn)->UseManualTime();             \
   BENCHMARK_CAPTURE(BM_CopyOnly, fn, fn)

AROMATIZE_CASE(benzene);
AROMATIZE_CASE(naphthalene);
AROMATIZE_CASE(indole);
AROMATIZE_CASE(azulene);
AROMATIZE_CASE(coronene);
AROMATIZE_CASE(hexabenzocoronene);
AROMATIZE_CASE(cageFragment);
