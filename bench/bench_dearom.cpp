/*
 * Times three steps in assigning single and double bonds to conjugated rings: enumerating the
 * dearomatizations of an aza-heptacene, fixing and releasing bond orders through a matcher on
 * coronene, and localizing electrons in small pi systems. Each benchmark prepares its molecule
 * before the timed loop and switches the shared allocation counter on just around the measured
 * calls, adding each iteration's count to a local sum. The enumeration benchmark also replaces the
 * installed cancellation handler and puts the previous one back afterwards.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "alloc_counter.h"
#include "foundation/cancellation_handler.h"
#include "molecule/kekule_fixtures.h"
#include "molecule/molecule.h"
#include "molecule/molecule_arom.h"
#include "molecule/molecule_dearom.h"
#include "molecule/molecule_electrons_localizer.h"

using namespace tavrel;
using tavrel_test::KekuleStructure;

namespace
{

// Heptacene (seven fused rings, 30 atoms, 18 CH positions) with the first h
// CH positions turned into ring nitrogens without hydrogen information:
// one group with h heteroatoms.
KekuleStructure azaHeptacene(int h)
{
   KekuleStructure kek = tavrel_test::benzenoid("heptacene", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}});
   // Bonds per atom tell the two kinds of carbon apart: a CH position has two ring bonds, a fusion
   // carbon three. Replacement goes in index order, so h = 4 changes the first four atoms of
   // degree 2.
   std::vector<int> degree(kek.atoms.size(), 0);
   for (auto &b : kek.bonds)
   {
      degree[b.a]++;
      degree[b.b]++;
   }
   int left = h;
   for (size_t i = 0; i < kek.atoms.size() && left > 0; i++)
      if (degree[i] == 2)
      {
         kek.atoms[i].number = 7;
         left--;
      }
   return kek;
}

void buildAromatic(Molecule &mol, const KekuleStructure &kek)
{
   // The fixture supplies explicit single and double bonds; they have to be aromatized first, or
   // the dearomatizer would have no aromatic bonds to resolve.
   tavrel_test::buildKekule(mol, kek);
   MoleculeAromatizer::aromatizeBonds(mol);
}

// One Dearomatizer and one store per iteration, as the matchers use them per
// candidate; with_handler installs a timeout handler that never fires, so
// the difference shows the cost of the poll.
void BM_EnumerateDearomatizations(benchmark::State &state)
{
   int h = (int)state.range(0);
   bool with_handler = state.range(1) != 0;
   Molecule mol;
   buildAromatic(mol, azaHeptacene(h));

   TimeoutCancellationHandler handler(0);
   // The handler is a local of this function, so the previous one must be restored before
   // returning, or a dangling pointer would stay installed.
   CancellationHandler *previous = setCancellationHandler(with_handler ? &handler : nullptr);

   int forms = 0;
   {
      // An uncounted first run supplies the number of forms in group 0 and takes any allocation
      // that happens on first use out of the measurement.
      DearomatizationsStorage store;
      Dearomatizer(mol, nullptr).enumerateDearomatizations(store);
      forms = store.getGroupDearomatizationsCount(0);
   }

   long allocs = 0;
   for (auto _ : state)
   {
      g_allocs = 0;
      g_count_allocs = true;
      DearomatizationsStorage store;
      Dearomatizer dearomatizer(mol, nullptr);
      dearomatizer.enumerateDearomatizations(store);
      g_count_allocs = false;
      allocs += g_allocs;
      benchmark::DoNotOptimize(store.getGroupDearomatizationsCount(0));
   }
   setCancellationHandler(previous);

   // Two to the power h, from 1 at h = 0 to 65536 at h = 16, for comparison with the number of
   // forms found.
   state.counters["states"] = (double)(1 << h);
   state.counters["forms"] = forms;
   state.counters["allocs/iter"] = benchmark::Counter((double)allocs / (double)state.iterations());
}
BENCHMARK(BM_EnumerateDearomatizations)
    ->ArgsProduct({{0, 4, 8, 12, 16}, {0, 1}})
    ->ArgNames({"h", "poll"})
    ->Unit(benchmark::kMicrosecond);

// Demands on every bond of coronene (30 bonds) in turn, each fixed bond
// released three demands later.
void BM_MatcherFixUnfix(benchmark::State &state)
{
   Molecule mol;
   buildAromatic(mol, tavrel_test::coronene());
   DearomatizationsStorage store;
   Dearomatizer(mol, nullptr).enumerateDearomatizations(store);
   DearomatizationMatcher matcher(store, mol, nullptr);

   std::vector<int> bonds;
   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
      bonds.push_back(e);
   // Holds the accepted order of each bond, or -1 while the bond is free.
   std::vector<int> fixed_at(bonds.size(), -1);

   long step = 0, accepted = 0, allocs = 0;
   for (auto _ : state)
   {
      g_allocs = 0;
      g_count_allocs = true;
      for (size_t i = 0; i < bonds.size(); i++, step++)
      {
         // Index of the bond visited three steps earlier, wrapping around: with 30 bonds, i = 5
         // releases 2 and i = 0 releases 27. Adding size() first keeps the unsigned subtraction
         // from wrapping. Fixes carry over between iterations, so bonds 27 to 29 are released at
         // the start of the next pass.
         size_t release = (i + bonds.size() - 3) % bonds.size();
         if (fixed_at[release] >= 0)
         {
            matcher.unfixBond(bonds[release]);
            fixed_at[release] = -1;
         }
         // step runs on across iterations, but 30 is a multiple of 3, so a given bond is asked for
         // the same order in each pass: bond 0 gets order 2 at steps 0, 30 and 60.
         int order = (int)(step % 3 == 0 ? 2 : 1);
         // The short circuit matters: fixBond is tried only after isAbleToFixBond has agreed.
         if (fixed_at[i] < 0 && matcher.isAbleToFixBond(bonds[i], order) && matcher.fixBond(bonds[i], order))
         {
            fixed_at[i] = order;
            accepted++;
         }
      }
      g_count_allocs = false;
      allocs += g_allocs;
   }
   state.counters["bonds"] = (double)bonds.size();
   state.counters["accepted/iter"] = benchmark::Counter((double)accepted / (double)state.iterations());
   state.counters["allocs/iter"] = benchmark::Counter((double)allocs / (double)state.iterations());
}
BENCHMARK(BM_MatcherFixUnfix)->Unit(benchmark::kMicrosecond);

// A ring with the electron counts the localizer is asked to reach. Benzene has three double bonds
// and pyrrole two plus a lone pair on nitrogen, six pi electrons in both cases.
struct PiSystem
{
   const char *name;
   KekuleStructure kek;
   int double_bonds;
   int primary_lonepairs;
};

std::vector<PiSystem> piSystems()
{
   KekuleStructure pyrrole = tavrel_test::kekuleRing("pyrrole", {7, 6, 6, 6, 6}, {1, 2, 1, 2, 1});
   return {{"benzene", tavrel_test::kekuleRing("benzene", std::vector<int>(6, 6), tavrel_test::alternating(6)), 3, 0},
           {"pyrrole", pyrrole, 2, 1},
           {"annulene20", tavrel_test::kekuleRing("annulene20", std::vector<int>(20, 6), tavrel_test::alternating(20)),
            10, 0}};
}

// Per iteration, as the pi-system matcher does per embedding: release all
// fixes, fix one bond, localize.
void BM_Localize(benchmark::State &state)
{
   // Copied, because the vector returned by piSystems() is gone after this statement.
   PiSystem sys = piSystems()[state.range(0)];
   bool only_check = state.range(1) != 0;
   Molecule mol;
   tavrel_test::buildKekule(mol, sys.kek);
   MoleculeElectronsLocalizer localizer(mol);
   localizer.setParameters(sys.double_bonds, sys.primary_lonepairs, 0);

   std::vector<int> bonds;
   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
      bonds.push_back(e);

   long step = 0, localized = 0, allocs = 0;
   for (auto _ : state)
   {
      g_allocs = 0;
      g_count_allocs = true;
      localizer.unfixAll();
      int bond = bonds[step % bonds.size()];
      // The requested order flips after each full round over the bonds: for benzene, steps 0 to 5
      // ask for a double bond, 6 to 11 for a single one, and step 12 starts over.
      localizer.fixBond(bond, (step / bonds.size()) % 2 == 0 ? 2 : 1);
      if (localizer.localize(only_check))
         localized++;
      step++;
      g_count_allocs = false;
      allocs += g_allocs;
   }
   state.SetLabel(sys.name);
   state.counters["localized"] = benchmark::Counter((double)localized / (double)state.iterations());
   state.counters["allocs/iter"] = benchmark::Counter((double)allocs / (double)state.iterations());
}
BENCHMARK(BM_Localize)->ArgsProduct({{0, 1, 2}, {1, 0}})->ArgNames({"system", "only_check"});

} // namespace
