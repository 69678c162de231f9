// Stereo checks of one embedding: tetrahedral centres in two and-groups,
// cis-trans bonds of a polyene and allene centres, each query mapped onto an
// equal target by the identity. Time per call, and heap allocations per call
// once the scratch pools are warm (expected: none).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "alloc_counter.h"
#include "molecule/molecule.h"
#include "molecule/molecule_allene_stereo.h"
#include "molecule/molecule_cis_trans.h"
#include "molecule/molecule_stereocenters.h"

using namespace tavrel;

namespace
{

// A carbon chain whose every atom carries F and Cl: n stereocentres, the
// first half in one and-group, the second half in another.
void makeCentres(Molecule &mol, int n, int group_base)
{
   std::vector<int> chain;
   for (int i = 0; i < n; i++)
   {
      int c = mol.addAtom(6);
      if (!chain.empty())
         mol.addBond(chain.back(), c, 1);
      mol.addBond(c, mol.addAtom(9), 1);
      mol.addBond(c, mol.addAtom(17), 1);
      chain.push_back(c);
   }
   for (int i = 0; i < n; i++)
      mol.stereocenters.add(chain[i], MoleculeStereocenters::STEREO_TYPE_AND, group_base + (i < n / 2 ? 0 : 1),
                            (i % 3) == 0);
}

// F-CH=CH-CH=CH-...-F drawn as an all-trans zigzag with n double bonds.
void makePolyene(Molecule &mol, int n)
{
   int atoms = 2 * n + 2;
   int prev = -1;
   for (int i = 0; i < atoms; i++)
   {
      int a = mol.addAtom(i == 0 || i == atoms - 1 ? 9 : 6);
      mol.setAtomXyz(a, i * 0.866f, (i % 2) * 0.5f, 0);
      if (prev >= 0)
         mol.addBond(prev, a, (i % 2 == 0 && i != 0 && i != atoms - 1) ? 2 : 1);
      prev = a;
   }
   mol.cis_trans.build(nullptr);
}

// n separate allenes Me-CH=C=CH-Me.
void makeAllenes(Molecule &mol, int n)
{
   for (int k = 0; k < n; k++)
   {
      int c = mol.addAtom(6), l = mol.addAtom(6), r = mol.addAtom(6);
      int a = mol.addAtom(6), b = mol.addAtom(6);
      mol.addBond(c, l, 2);
      mol.addBond(c, r, 2);
      mol.addBond(l, a, 1);
      mol.addBond(r, b, 1);
      const int subst[4] = {a, -1, b, -1};
      mol.allene_stereo.add(c, l, r, subst, 1 + k % 2);
   }
}

struct Pair
{
   Molecule query;
   Molecule target;
   std::vector<int> mapping;

   void identity()
   {
      mapping.resize(query.vertexEnd());
      for (size_t i = 0; i < mapping.size(); i++)
         mapping[i] = (int)i;
   }
};

template <typename F> void runChecks(benchmark::State &state, F check)
{
   // warm the scratch pools; an equal target must pass
   if (!check())
   {
      state.SkipWithError("the stereo check rejects an equal target");
      return;
   }
   long calls = 0;
   g_allocs = 0;
   g_count_allocs = true;
   for (auto _ : state)
   {
      benchmark::DoNotOptimize(check());
      calls++;
   }
   g_count_allocs = false;
   state.SetItemsProcessed(calls);
   state.counters["allocs_per_call"] = benchmark::Counter((double)g_allocs.load() / (double)(calls > 0 ? calls : 1));
}

void BM_StereocentersCheckSub(benchmark::State &state)
{
   Pair p;
   makeCentres(p.query, (int)state.range(0), 1);
   makeCentres(p.target, (int)state.range(0), 5);
   p.identity();
   runChecks(state, [&] {
      return MoleculeStereocenters::checkSub(p.query.stereocenters, p.target.stereocenters, p.mapping.data(), false);
   });
}

void BM_CisTransCheckSub(benchmark::State &state)
{
   Pair p;
   makePolyene(p.query, (int)state.range(0));
   makePolyene(p.target, (int)state.range(0));
   p.identity();
   runChecks(state, [&] { return MoleculeCisTrans::checkSub(p.query, p.target, p.mapping.data()); });
}

void BM_AlleneCheckSub(benchmark::State &state)
{
   Pair p;
   makeAllenes(p.query, (int)state.range(0));
   makeAllenes(p.target, (int)state.range(0));
   p.identity();
   runChecks(state, [&] { return MoleculeAlleneStereo::checkSub(p.query, p.target, p.mapping.data()); });
}

} // namespace

BENCHMARK(BM_StereocentersCheckSub)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK(BM_CisTransCheckSub)->Arg(2)->Arg(8)->Arg(32);
BENCHMARK(BM_AlleneCheckSub)->Arg(1)->Arg(4)->Arg(16);
