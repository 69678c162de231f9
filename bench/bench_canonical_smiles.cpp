#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "foundation/profiling.h"
#include "foundation/scanner.h"
#include "molecule/molecule.h"
#include "molecule/smiles/canonical_smiles_saver.h"
#include "molecule/smiles/smiles_loader.h"

using namespace tavrel;

namespace
{

std::unique_ptr<Molecule> load(const std::string &text)
{
   std::unique_ptr<Molecule> mol(new Molecule());
   BufferScanner scanner(text.data(), (int)text.size());
   SmilesLoader loader(scanner);
   loader.loadMolecule(*mol);
   // aromatized as the core API does before canonical SMILES
   mol->aromatize();
   return mol;
}

std::vector<std::unique_ptr<Molecule>> &corpus()
{
   static std::vector<std::unique_ptr<Molecule>> mols;
   if (!mols.empty())
      return mols;
   std::string here = __FILE__;
   std::ifstream in(here.substr(0, here.rfind("/bench/")) + "/../shared/data/drug_like.smi");
   std::string line;
   while (std::getline(in, line))
      mols.push_back(load(line.substr(0, line.find('\t'))));
   return mols;
}

// A dendrimer of the given depth around a quaternary carbon; every branch
// point is drawn as a stereocentre that its two equal branches make
// meaningless, so the detection phase has to search for each.
std::string dendrimer(int depth)
{
   std::string branch = "CO";
   for (int d = 0; d < depth; d++)
      branch = "C[C@@H](" + branch + ")" + branch;
   return "C(" + branch + ")(" + branch + ")(" + branch + ")" + branch;
}

const char *const SYMMETRIC[] = {
    "C12C3C4C1C5C2C3C45",                                // cubane
    "C1C2CC3CC1CC(C2)C3",                                // adamantane
    "O[C@H]1[C@H](O)[C@@H](O)[C@H](O)[C@@H](O)[C@@H]1O", // inositol
    ("C12=C3C4=C5C6=C1C7=C8C9=C1C%10=C%11C(=C29)C3=C2C3=C4C4=C5C5=C9C6=C7C6=C7C8=C1C1=C8C%10=C%10C%11=C2C2=C3C3=C4"
    "C4=C5C5=C%11C%12=C(C6=C95)C7=C1C1=C%12C5=C%11C4=C3C3=C5C(=C81)C%10=C23"), // C60
};

void run(benchmark::State &state, const std::vector<Molecule *> &mols)
{
   Array<char> buf;
   ProfilingSystem &prof = ProfilingSystem::getInstance();
   prof.reset(true);
   for (auto _ : state)
   {
      for (Molecule *mol : mols)
      {
         buf.clear();
         ArrayOutput out(buf);
         CanonicalSmilesSaver saver(out);
         saver.saveMolecule(*mol);
         benchmark::DoNotOptimize(buf.data());
      }
   }
   double molecules = (double)state.iterations() * mols.size();
   // seconds per (molecules / 1e6): microseconds per molecule
   state.counters["us_per_mol"] =
       benchmark::Counter(molecules / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
   double tests = (double)(prof.getLabelCallCount("mol_auto.stereocenter_test", true) +
                           prof.getLabelCallCount("mol_auto.cistrans_test", true));
   state.counters["test_searches_per_mol"] = tests / molecules;
}

void BM_CanonicalSmilesCorpus(benchmark::State &state)
{
   std::vector<Molecule *> mols;
   for (auto &m : corpus())
      mols.push_back(m.get());
   run(state, mols);
}

void BM_CanonicalSmilesSymmetric(benchmark::State &state)
{
   std::unique_ptr<Molecule> mol = load(SYMMETRIC[state.range(0)]);
   std::vector<Molecule *> mols = {mol.get()};
   run(state, mols);
}

void BM_CanonicalSmilesDendrimer(benchmark::State &state)
{
   std::unique_ptr<Molecule> mol = load(dendrimer((int)state.range(0)));
   state.SetLabel(std::to_string(mol->vertexCount()) + " atoms");
   std::vector<Molecule *> mols = {mol.get()};
   run(state, mols);
}

// N separate benzene rings and a methane, the salt-like input whose
// components are all alike: the cost should grow with N, not N squared.
void BM_CanonicalSmilesBenzeneComponents(benchmark::State &state)
{
   std::string text;
   for (int i = 0; i < state.range(0); i++)
      text += "c1ccccc1.";
   text += "C";
   std::unique_ptr<Molecule> mol = load(text);
   std::vector<Molecule *> mols = {mol.get()};
   run(state, mols);
}

} // namespace

BENCHMARK(BM_CanonicalSmilesBenzeneComponents)->Arg(100)->Arg(1000)->Arg(2000)->Arg(16666)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanonicalSmilesCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanonicalSmilesSymmetric)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanonicalSmilesDendrimer)->DenseRange(1, 2)->Unit(benchmark::kMicrosecond);
