#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "alloc_counter.h"
#include "graph/filter.h"
#include "molecule/molecule.h"
#include "molecule/molecule_builders.h"

using namespace tavrel;

namespace
{

// A three-component salt as the search engines see it before hashing its
// components: a protonated amine cation with a wedged stereocentre, a
// cis-trans double bond drawn flat and a data group, a chloride, and a
// water molecule marked by a superatom. About 20 heavy atoms.
void buildSalt(Molecule &mol)
{
   tavrel_test::MoleculeBuilder b(mol);
   // 0 centre, 1 F, 2 Cl, 3 N+ (amine), 4 C, 5 C= , 6 =C, 7 Br, 8..13 ring, 14 Cl-, 15 O (water)
   b.atom(6).xyz(0, 0)
       .atom(9).xyz(-0.8f, 0.6f)
       .atom(17).xyz(-0.8f, -0.6f)
       .atom(7, 1).xyz(0, 1)
       .atom(6).xyz(1, 0)
       .atom(6).xyz(2, 0)
       .atom(6).xyz(2.5f, 0.87f)
       .atom(35).xyz(3.5f, 0.87f);
   for (int i = 0; i < 6; i++)
      b.atom(6).xyz(0.5f + i * 0.3f, 2 + (i % 2) * 0.5f);
   b.atom(17, -1).xyz(10, 10).atom(8).xyz(20, 20);
   b.bond(0, 1).bond(0, 2).bond(0, 3).bond(0, 4).bond(4, 5).bond(5, 6, 2).bond(6, 7);
   b.bond(3, 8);
   for (int i = 0; i < 6; i++)
      b.bond(8 + i, 8 + (i + 1) % 6, i % 2 == 0 ? 2 : 1);
   b.done();

   tavrel_test::addStereocenter(mol, 0, {1, 2, 3, 4}, BaseMolecule::BOND_DIR_UP);
   mol.cis_trans.build(nullptr);

   int data = tavrel_test::addSGroup(mol.data_sgroups, {4, 5, 6}, {4, 5});
   mol.data_sgroups.at(data).field_name.readString("NOTE", true);
   mol.data_sgroups.at(data).data.readString("side chain", true);
   int sa = tavrel_test::addSGroup(mol.superatoms, {15});
   mol.superatoms.at(sa).label.readString("H2O", true);
}

struct Salt
{
   Molecule source;
   int components;
   std::vector<std::unique_ptr<Molecule>> parts;
   Array<int> mapping;

   Salt()
   {
      buildSalt(source);
      components = source.countComponents();
      for (int c = 0; c < components; c++)
         parts.emplace_back(new Molecule());
   }

   // One submolecule per component, each into its own molecule.
   int split()
   {
      const Array<int> &decomposition = source.getDecomposition();
      int atoms = 0;
      for (int c = 0; c < components; c++)
      {
         Filter filter(decomposition.data(), Filter::EQUAL, c);
         parts[c]->makeSubmolecule(source, filter, nullptr, &mapping, 0);
         atoms += parts[c]->vertexCount();
      }
      return atoms;
   }
};

void BM_SubmoleculePerComponent(benchmark::State &state)
{
   Salt salt;
   // warm: every part has had its sizes once
   salt.split();
   salt.split();

   long calls = 0;
   g_allocs = 0;
   g_count_allocs = true;
   for (auto _ : state)
   {
      benchmark::DoNotOptimize(salt.split());
      calls++;
   }
   g_count_allocs = false;

   long allocs = g_allocs.load();
   state.counters["components"] = (double)salt.components;
   state.counters["allocs_per_split"] = benchmark::Counter((double)allocs / (double)(calls > 0 ? calls : 1));
   state.counters["splits_per_second"] = benchmark::Counter((double)calls, benchmark::Counter::kIsRate);
   if (allocs != 0)
      state.SkipWithError("a warm split allocated");
}

BENCHMARK(BM_SubmoleculePerComponent);

} // namespace
