/*
 * Times atom mapping of small reactions and the check of a finished or absent mapping. Reactions
 * are parsed from SMILES once, before the timed loop, and kept as untouched sources. Each
 * measurement clones a source into one reused work reaction and runs a new ReactionAutomapper on
 * it, so no run starts from the result of an earlier one. The mapping benchmarks include the clone
 * in their time, while the validation benchmark pauses the clock around it.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/scanner.h"
#include "reaction/reaction.h"
#include "reaction/reaction_automapper.h"
#include "reaction/reaction_smiles_loader.h"

using namespace tavrel;

// Atom mapping as the aam function runs it, and the map validation that the
// reaction index runs on every record.

namespace
{
   // 2-3 reactants of 10-30 heavy atoms in all
   const char *const TYPICAL[] = {
       "CC(=O)O.NCc1ccccc1>>CC(=O)NCc1ccccc1.O",
       "OC(=O)c1ccccc1O.CC(=O)OC(C)=O>>CC(=O)Oc1ccccc1C(O)=O.CC(O)=O",
       "OC(=O)c1ccc(cc1)N(=O)=O.OCCN1CCOCC1>>O=C(OCCN1CCOCC1)c1ccc(cc1)N(=O)=O.O",
       "Brc1ccc(cc1)C(=O)OC.OB(O)c1ccc(F)cc1>>COC(=O)c1ccc(cc1)-c1ccc(F)cc1.OB(O)Br",
       "C=CC=C.C=CC(=O)OCc1ccccc1>>O=C(OCc1ccccc1)C1CCC=CC1",
       "CCCCBr.[O-]c1ccc(cc1)C(C)=O.[Na+]>>CCCCOc1ccc(cc1)C(C)=O.[Na+].[Br-]",
       "Cc1ccc(cc1)S(Cl)(=O)=O.OCC1CCCCC1.CCN(CC)CC>>Cc1ccc(cc1)S(=O)(=O)OCC1CCCCC1.CC[NH+](CC)CC.[Cl-]",
   };

   // seven reactants of more than two heavy atoms: 5040 orders, of which 5001
   // are tried because the product never uses every reactant number
   const char *const SEVEN = "CCCO.CCCN.CCCS.CCCCl.CCCBr.CCCF.CCCI>>CCCOCCCN";

   void load(const char *text, Reaction &rxn)
   {
      BufferScanner scanner(text);
      RSmilesLoader loader(scanner);
      loader.loadReaction(rxn);
   }

   // Takes ownership of nothing in texts; the parsed reactions are allocated here and freed after
   // the loop.
   void automapAll(benchmark::State &state, const std::vector<const char *> &texts)
   {
      std::vector<Reaction *> sources;
      for (const char *t : texts)
      {
         sources.push_back(new Reaction());
         load(t, *sources.back());
      }
      Reaction work;
      for (auto _ : state)
      {
         for (Reaction *src : sources)
         {
            // automap writes its numbers into the reaction it is given, so without a fresh clone
            // later iterations would start from a mapped reaction.
            work.clone(*src, nullptr, nullptr, nullptr);
            ReactionAutomapper am(work);
            am.automap(ReactionAutomapper::MAP_DISCARD);
            // Reading the mapping of the first molecule keeps the compiler from dropping the work.
            benchmark::DoNotOptimize(work.getAAMArray(work.begin()).data());
         }
      }
      state.SetItemsProcessed(state.iterations() * (int64_t)sources.size());
      // Rate and invert together give CPU seconds divided by the count: 10 iterations over 7
      // reactions in 1.4 s show as 0.02 s, or 20m. The last argument sets the base of the printed
      // unit prefixes and does not scale the value.
      state.counters["time_per_reaction"] = benchmark::Counter(
          (double)(state.iterations() * sources.size()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
          benchmark::Counter::kIs1000);
      for (Reaction *r : sources)
         delete r;
   }
} // namespace

static void BM_AutomapTypical(benchmark::State &state)
{
   automapAll(state, std::vector<const char *>(std::begin(TYPICAL), std::end(TYPICAL)));
}
BENCHMARK(BM_AutomapTypical)->Unit(benchmark::kMillisecond);

static void BM_AutomapSevenBigReactants(benchmark::State &state)
{
   automapAll(state, {SEVEN});
}
// The fixed count bounds the run to three passes over the thousands of orders.
BENCHMARK(BM_AutomapSevenBigReactants)->Unit(benchmark::kMillisecond)->Iterations(3);

// The index record's validation: mapped records (after automap) and
// records without any map numbers, which most stored reactions are.
static void BM_CheckAtomMappingIndex(benchmark::State &state)
{
   // With 0 the records stay as loaded, and the TYPICAL texts carry no map numbers; with 1 they
   // are mapped first.
   bool mapped = state.range(0) != 0;
   std::vector<Reaction *> sources;
   for (const char *t : TYPICAL)
   {
      sources.push_back(new Reaction());
      load(t, *sources.back());
      if (mapped)
      {
         // Maps the source itself during setup, so this cost stays out of the timing and each
         // later clone carries the numbers.
         ReactionAutomapper am(*sources.back());
         am.automap(ReactionAutomapper::MAP_DISCARD);
      }
   }
   Reaction work;
   for (auto _ : state)
   {
      for (Reaction *src : sources)
      {
         state.PauseTiming();
         work.clone(*src, nullptr, nullptr, nullptr);
         state.ResumeTiming();
         ReactionAutomapper am(work);
         // The mapper is constructed after the clock resumes, so its setup counts towards the
         // check.
         benchmark::DoNotOptimize(am._checkAtomMapping(true, false, true));
      }
   }
   state.SetItemsProcessed(state.iterations() * (int64_t)sources.size());
   for (Reaction *r : sources)
      delete r;
}
BENCHMARK(BM_CheckAtomMappingIndex)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
