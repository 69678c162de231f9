#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "molecule/elements.h"
#include "molecule/matching/matching_test_helpers.h"
#include "molecule/matching/molecule_atom_neighbourhood_counters.h"
#include "molecule/matching/substructure_corpus.h"
#include "molecule/molecule_builders.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

// What the counters hold per atom, which pairs they let through, and the
// atom order they give substructure queries.

namespace
{
   using Counters = MoleculeAtomNeighbourhoodCounters;

   // "C N O X ring branched sum / C N O X ring branched sum" for radius 1 and
   // 2, or "-" for an atom without counters.
   std::string countersText(const Counters &c, int atom)
   {
      if (!c.isStored(atom))
         return "-";
      std::string res;
      for (int r = 0; r < 2; r++)
      {
         const Counters::CountersPerRadius &p = c.get(atom).per_radius[r];
         int f[] = {p.carbon, p.nitrogen, p.oxygen, p.other_element, p.ring_bonds, p.branched, p.bond_order_sum};
         if (r > 0)
            res += " /";
         for (int v : f)
            res += " " + std::to_string(v);
      }
      return res.substr(1);
   }
} // namespace

TEST(NeighbourhoodCountersTest, Fields)
{
   struct Row
   {
      const char *text;
      bool as_query;
      int atom;
      const char *counters;
   } rows[] = {
       // aromatic bonds count 3 in a molecule, 1 in a query
       {"c1ccccc1C(=O)N", false, 0, "1 0 0 0 2 0 6 / 2 0 0 0 4 1 13"},
       {"c1ccccc1C(=O)N", true, 0, "1 0 0 0 2 0 2 / 2 0 0 0 4 1 5"},
       {"c1ccccc1C(=O)N", false, 5, "1 0 0 0 2 1 7 / 3 0 0 0 4 1 16"},
       {"c1ccccc1C(=O)N", false, 6, "1 0 0 0 0 1 4 / 1 1 1 0 2 1 10"},
       {"c1ccccc1C(=O)N", false, 7, "0 0 1 0 0 0 2 / 1 0 0 0 0 1 4"},
       {"C1CCCC1", false, 0, "1 0 0 0 2 0 2 / 2 0 0 0 4 0 4"},
       {"CS(=O)(=O)Cl", false, 1, "0 0 0 1 0 1 6 / 1 0 2 1 0 0 6"},
       // hydrogens have no counters, and their bonds count for nobody
       {"[H]C([H])=O", false, 0, "-"},
       {"[H]C([H])=O", false, 1, "1 0 0 0 0 0 2 / 0 0 1 0 0 0 2"},
       // a query atom that may be hydrogen likewise; an open element is
       // stored without an element field
       {"[#1,#6]C", true, 0, "-"},
       {"[#1,#6]C", true, 1, "1 0 0 0 0 0 0 / 0 0 0 0 0 0 0"},
       {"[#7,#8]C", true, 0, "0 0 0 0 0 0 1 / 1 0 0 0 0 0 1"},
       // an open bond counts 1 in a query
       {"C~C", true, 0, "1 0 0 0 0 0 1 / 1 0 0 0 0 0 1"},
       // a chain bond that the query constrains to a ring counts as a ring bond
       {"C@C", true, 0, "1 0 0 0 1 0 1 / 1 0 0 0 1 0 1"},
   };
   for (const Row &row : rows)
   {
      Counters c;
      if (row.as_query)
      {
         auto q = query(row.text, std::string(row.text).find_first_of("#~@") != std::string::npos);
         c.calculate(*q);
      }
      else
      {
         auto m = molecule(row.text);
         c.calculate(*m);
      }
      EXPECT_EQ(row.counters, countersText(c, row.atom)) << row.text << " atom " << row.atom;
   }

   // R-sites have none, and count for nobody
   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(RSITE_ATOM_NUMBER).rsiteBits(1).bond(0, 1).done();
   Counters c;
   c.calculate(mol);
   EXPECT_EQ("-", countersText(c, 1));
   EXPECT_EQ("1 0 0 0 0 0 0 / 0 0 0 0 0 0 0", countersText(c, 0));
}

// Counters worked out on demand are those of calculate, whatever order the
// atoms are asked in, and the molecule may grow unfolded hydrogens after the
// call, as it does during a search; slots of removed atoms hold none.
TEST(NeighbourhoodCountersTest, OnDemandGivesTheCalculatedCounters)
{
   auto same = [](Molecule &mol, const char *what) {
      Counters eager, lazy;
      eager.calculate(mol);
      lazy.calculateOnDemand(mol);
      int n = mol.vertexEnd();
      Array<int> added;
      mol.unfoldHydrogens(&added, -1, true);
      // from the last atom back, so that an atom's neighbours are often
      // still unknown when it is asked for
      for (int a = mol.vertexEnd() - 1; a >= 0; a--)
      {
         ASSERT_EQ(eager.isStored(a), lazy.isStored(a)) << what << " atom " << a;
         if (a < n && eager.isStored(a))
         {
            ASSERT_EQ(countersText(eager, a), countersText(lazy, a)) << what << " atom " << a;
         }
      }
      EXPECT_FALSE(lazy.isStored(-1));
      EXPECT_FALSE(lazy.isStored(mol.vertexEnd()));
   };

   int skipped = -1;
   CorpusTargets all = loadCorpusTargets(&skipped);
   ASSERT_GT(all.size(), 1300u);
   for (auto &t : all)
      same(t->mol, t->smiles.c_str());

   for (const char *text : {"[H]C([H])=O", "CS(=O)(=O)Cl", "C#CC=C[N+](=O)[O-]", "[2H]OC1=CC=CC=C1.[Na+]"})
      same(*molecule(text), text);

   Molecule holes;
   MoleculeBuilder(holes).atom(6).atom(7).atom(8).atom(RSITE_ATOM_NUMBER).rsiteBits(1).bond(0, 1).bond(1, 2).bond(2, 3).done();
   Array<int> gone;
   gone.push(1);
   holes.removeAtoms(gone);
   same(holes, "with a hole and an R-site");
}

TEST(NeighbourhoodCountersTest, PairTest)
{
   struct Row
   {
      const char *query;
      bool smarts;
      int query_atom;
      const char *target;
      int target_atom;
      bool with_degree;
      bool without_degree;
   } rows[] = {
       // a query carbon between two aromatic bonds (sum 2) against an
       // aromatic (6) and a Kekule (3) ring carbon
       {"c1ccccc1", false, 0, "c1ccccc1", 0, true, true},
       {"c1ccccc1", false, 0, "C1=CC=CC=C1", 0, true, true},
       // ring bonds are not compared
       {"C1CCCCC1", false, 0, "CCCCC", 2, true, true},
       // a double bond asks more bond orders than single bonds give
       {"C=C", false, 0, "CC", 0, false, true},
       {"CN", false, 0, "CC", 0, false, false},
       {"CC(C)C", false, 1, "CCC", 1, false, false}, // branching
       {"CC(C)C", false, 0, "CCC", 0, false, false}, // branching one bond away
       {"CO", false, 0, "CCO", 1, true, true},
       // hydrogens and atoms that may be hydrogen pass
       {"[H]C", false, 0, "O", 0, true, true},
       {"[#1,#7]", true, 0, "C", 0, true, true},
   };
   for (const Row &row : rows)
   {
      auto q = query(row.query, row.smarts);
      auto t = molecule(row.target);
      Counters qc, tc;
      qc.calculate(*q);
      tc.calculate(*t);
      EXPECT_EQ(row.with_degree, qc.testSubstructure(tc, row.query_atom, row.target_atom, true))
          << row.query << " on " << row.target;
      EXPECT_EQ(row.without_degree, qc.testSubstructure(tc, row.query_atom, row.target_atom, false))
          << row.query << " on " << row.target;
   }

   // target atoms added after calculate lie past the arrays and pass
   auto q = query("N");
   auto t = molecule("CC");
   Counters qc, tc;
   qc.calculate(*q);
   tc.calculate(*t);
   EXPECT_FALSE(qc.testSubstructure(tc, 0, 0, true));
   t->unfoldHydrogens(nullptr, -1);
   EXPECT_TRUE(qc.testSubstructure(tc, 0, t->vertexEnd() - 1, true));
}

TEST(NeighbourhoodCountersTest, TranspositionForSubstructure)
{
   struct Row
   {
      const char *text;
      std::vector<int> order;
   } rows[] = {
       // Cl ranks first (an element other than C, N, O); its component is
       // used up before the next starts at its best atom, N; from there the
       // best-ranked atom bonded to those placed comes next
       {"CC(=O)NCC.CCl", {7, 6, 3, 1, 2, 4, 0, 5}},
       // ring atoms rank before chain atoms of the same element
       {"CCC1CC1", {2, 3, 4, 1, 0}},
       {"C", {0}},
       // equal ranks keep the sort's order
       {"CC", {0, 1}},
       {"C.C.N", {2, 0, 1}},
   };
   for (const Row &row : rows)
   {
      auto m = molecule(row.text);
      Counters c;
      c.calculate(*m);
      Array<int> order;
      c.makeTranspositionForSubstructure(*m, order);
      EXPECT_EQ(row.order, toVector(order)) << row.text;
   }

   // an open element ranks last whatever its counters say
   auto q = query("[#7,#8]CCCN", true);
   Counters c;
   c.calculate(*q);
   Array<int> order;
   c.makeTranspositionForSubstructure(*q, order);
   EXPECT_EQ((std::vector<int>{4, 3, 2, 1, 0}), toVector(order));

   // with holes: every atom in use once, none of the holes
   Molecule mol;
   MoleculeBuilder(mol).atom(6).holeAtom().atom(8).atom(6).bond(0, 2).bond(2, 3).done();
   c.calculate(mol);
   c.makeTranspositionForSubstructure(mol, order);
   EXPECT_EQ((std::vector<int>{2, 0, 3}), toVector(order));

   Molecule empty;
   c.calculate(empty);
   order.push(5);
   c.makeTranspositionForSubstructure(empty, order);
   EXPECT_EQ(0, order.size());
}
