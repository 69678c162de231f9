// Three-valued reasoning over SMARTS-shaped query trees, as the matchers and
// fingerprint builders ask it: 10^6 calls of each kind, and the hydrogen
// upper bound of query atoms. Reports the allocations of the timed calls,
// which must be none once the scratch pools are warm.

#include <benchmark/benchmark.h>

#include <vector>

#include "molecule/query_molecule.h"

using namespace tavrel;

#include "alloc_counter.h"

namespace
{
   using QM = QueryMolecule;
   using QA = QueryMolecule::Atom;
   using QB = QueryMolecule::Bond;

   QA *el(int z)
   {
      return new QA(QM::ATOM_ELEMENT, z);
   }

   QA *leaf(int type, int value)
   {
      return new QA(type, value);
   }

   QB *order(int o)
   {
      return new QB(QM::BOND_ORDER, o);
   }

   // [C;H2;+0]-[#7,#8;!+1]=,:[c,n;R2]-[!#1;X3]-[C;!$(C=O)]~[O,S;H1] in a ring
   // of the last four, with typical bond expressions.
   struct Query
   {
      // The addAtom results are kept in atoms, so the bonds below name their ends by position in
      // that vector rather than by assumed indices.
      Query()
      {
         atoms.push_back(q.addAtom(QA::und(QA::und(el(6), leaf(QM::ATOM_H_COUNT, 2)), leaf(QM::ATOM_CHARGE, 0))));
         atoms.push_back(q.addAtom(QA::und(QA::oder(el(7), el(8)), QA::nicht(leaf(QM::ATOM_CHARGE, 1)))));
         atoms.push_back(q.addAtom(
             QA::und(QA::oder(QA::und(el(6), leaf(QM::ATOM_AROMATIC, 1)), QA::und(el(7), leaf(QM::ATOM_AROMATIC, 1))),
                     leaf(QM::ATOM_RING_COUNT, 2))));
         atoms.push_back(q.addAtom(QA::und(QA::nicht(el(1)), leaf(QM::ATOM_DEGREE, 3))));

         // The negated environment !$(C=O) is a query molecule of its own. Its bond can use the
         // literal ends 0 and 1 because its atoms are numbered separately from those of q.
         QueryMolecule *carbonyl = new QueryMolecule();
         carbonyl->addAtom(el(6));
         carbonyl->addAtom(el(8));
         carbonyl->addBond(0, 1, order(2));
         atoms.push_back(q.addAtom(QA::und(el(6), QA::nicht(new QA(QM::ATOM_FRAGMENT, carbonyl)))));
         atoms.push_back(q.addAtom(QA::und(QA::oder(el(8), el(16)), leaf(QM::ATOM_H_COUNT, 1))));

         q.addBond(atoms[0], atoms[1], order(1));
         q.addBond(atoms[1], atoms[2], QB::oder(order(2), order(4)));
         // Order 4 is the aromatic bond, so this accepts a single or double bond and rules out
         // aromatic twice, once by the negation and once by the alternatives.
         q.addBond(atoms[2], atoms[3], QB::und(QB::nicht(order(4)), QB::oder(order(1), order(2))));
         q.addBond(atoms[3], atoms[4], order(1));
         // A bond node without a type or value sets no constraint, which is the ~ of the pattern.
         q.addBond(atoms[4], atoms[5], new QB());
         // Goes back to the third atom and closes the four-membered ring of atoms 2 to 5.
         q.addBond(atoms[5], atoms[2], QB::und(order(1), new QB(QM::BOND_TOPOLOGY, 1)));
      }

      QueryMolecule q;
      std::vector<int> atoms;
   };

   // Indexed with i & 3 and i % 7, so these sizes must stay at four and seven. Together with the
   // six atoms the arguments repeat after 84 calls.
   const int kWhats[] = {QM::ATOM_ELEMENT, QM::ATOM_CHARGE, QM::ATOM_H_COUNT, QM::ATOM_AROMATIC};
   const int kValues[] = {6, 0, 1, 7, 2, -1, 8};

   // Builds a fresh query, then passes call the query, an atom index that cycles through the six
   // atoms, and the running counter from which the callers derive their other arguments.
   template <typename Call> void run(benchmark::State &state, Call call)
   {
      Query query;
      QueryMolecule &q = query.q;
      int n = (int)query.atoms.size();

      // warm: the first calls may fill caches and pools
      for (int i = 0; i < 64; i++)
         call(q, query.atoms[i % n], i);

      g_allocs = 0;
      g_count_allocs = true;
      // Restarting at 0 makes the first 64 timed calls repeat the warm-up's arguments.
      int i = 0;
      for (auto _ : state)
      {
         benchmark::DoNotOptimize(call(q, query.atoms[i % n], i));
         i++;
      }
      // Counting stops before the counters are stored, since filling that map allocates too.
      g_count_allocs = false;
      state.SetItemsProcessed(state.iterations());
      // A plain total over the timed loop, not a figure per call.
      state.counters["allocs"] = benchmark::Counter((double)g_allocs.load());
   }
} // namespace

static void BM_PossibleValue(benchmark::State &state)
{
   run(state, [](QueryMolecule &q, int atom, int i) {
      // For i = 5 this asks whether atom 5 can have charge -1, from kWhats[1] and kValues[5].
      return q.getAtom(atom).possibleValue(kWhats[i & 3], kValues[i % 7]);
   });
}
BENCHMARK(BM_PossibleValue)->Iterations(1000000);

static void BM_SureValue(benchmark::State &state)
{
   run(state, [](QueryMolecule &q, int atom, int i) {
      int value = -1;
      // Folds both outcomes into one int, so the found value is kept alive too; -100 is outside
      // kValues and marks no sure value.
      return q.getAtom(atom).sureValue(kWhats[i & 3], value) ? value : -100;
   });
}
BENCHMARK(BM_SureValue)->Iterations(1000000);

static void BM_PossibleValuePair(benchmark::State &state)
{
   run(state, [](QueryMolecule &q, int atom, int i) {
      // The charge runs through -1, 0, 1 and 2; i = 3 asks for element 7 with charge 2.
      return q.getAtom(atom).possibleValuePair(QM::ATOM_ELEMENT, kValues[i % 7], QM::ATOM_CHARGE, (i & 3) - 1);
   });
}
BENCHMARK(BM_PossibleValuePair)->Iterations(1000000);

static void BM_AtomMaxH(benchmark::State &state)
{
   run(state, [](QueryMolecule &q, int atom, int) { return q.getAtomMaxH(atom); });
}
BENCHMARK(BM_AtomMaxH)->Iterations(100000);
