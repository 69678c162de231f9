#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "molecule/elements.h"
#include "molecule/matching/matching_test_helpers.h"
#include "molecule/matching/molecule_substructure_matcher.h"
#include "molecule/molecule_builders.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

// Which query hydrogens a search may leave out, when the target's hydrogens
// must become atoms, and the atom order of SMARTS queries.

namespace
{
   using MSM = MoleculeSubstructureMatcher;

   std::string marksOf(BaseMolecule &mol, bool query_marks)
   {
      std::vector<int> marks(mol.vertexEnd() + 1, -7);
      if (query_marks)
         MSM::markIgnoredQueryHydrogens(mol.asQueryMolecule(), marks.data(), 0, 1);
      else
         MSM::markIgnoredHydrogens(mol, marks.data(), 0, 1);
      std::string res;
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         res += std::to_string(marks[i]);
      // one entry past the atoms must stay untouched
      if (marks[mol.vertexEnd()] != -7)
         res += "!";
      return res;
   }
} // namespace

TEST(QueryHydrogensTest, MarkIgnoredHydrogens)
{
   struct Row
   {
      const char *text;
      bool smarts;
      const char *marks;
   } rows[] = {
       {"[H]C", false, "10"},
       {"[H]C[H]", false, "101"},
       {"[H]", false, "0"},                        // no neighbour
       {"[H][H]", false, "00"},                    // its neighbour is such a hydrogen itself
       {"[2H]C", false, "00"},                     // an isotope is no plain hydrogen
       {"[H][C@](F)(Cl)Br", false, "00000"},       // the neighbour is a stereocentre
       {"F/C([H])=C/F", false, "00000"},           // the neighbour has a cis-trans bond
       {"[H]C=C", false, "100"},
       {"[#1]C", true, "10"},                      // isotope open, 0 possible
       {"[#1;$([#1]C)]C", true, "00"},             // a recursive fragment keeps it
       {"[H]N([H])C(=O)", false, "10100"},
       {"*[H]", true, "01"},                       // an open neighbour is no sure hydrogen
   };
   for (const Row &row : rows)
   {
      auto q = query(row.text, row.smarts);
      EXPECT_EQ(row.marks, marksOf(*q, false)) << row.text;
      EXPECT_EQ(row.marks, marksOf(*q, true)) << row.text;
   }

   // plain molecules are marked the same way
   auto mol = molecule("[H]C([H])=O");
   EXPECT_EQ("1010", marksOf(*mol, false));
}

TEST(QueryHydrogensTest, HydrogenUsedBy3dFeatureStaysUnmarked)
{
   auto q = query("[H]C[H]");
   q->spatial_constraints.init();
   Molecule3dConstraints::DistanceByPoints *d = new Molecule3dConstraints::DistanceByPoints();
   d->beg_id = 0;
   d->end_id = 1;
   d->bottom = 0;
   d->top = 2;
   q->spatial_constraints.add(d);

   EXPECT_EQ("101", marksOf(*q, false));
   EXPECT_EQ("001", marksOf(*q, true));
}

TEST(QueryHydrogensTest, ShouldUnfoldTargetHydrogens)
{
   struct Row
   {
      const char *text;
      bool smarts;
      bool plain;
      bool keeping; // with keep_query_hydrogens
   } rows[] = {
       {"[H]C", false, false, true},
       {"CC", false, false, false},
       {"[H]", false, true, true},                 // isolated hydrogen
       {"[#1,#6]C", true, true, true},             // may be hydrogen without surely being one
       {"*C", true, false, false},                 // the readers' any-atom excludes hydrogen
       {"[H][C@](F)(Cl)Br", false, true, true},
       {"F/C([H])=C/F", false, true, true},
       {"[2H]C", false, false, false},             // deuterium
       {"[H][H]", false, false, true},
       {"[#1]=C", true, false, false},             // no single bond
       {"C1CC[#1]1", true, false, false},          // two neighbours
       {"[#1]@C", true, false, false},             // a ring bond
       {"C~[#1]", true, false, true},              // an open bond order counts as single
       {"[$([#1])]C", true, true, true},           // fragment's first atom, no neighbour
       {"[$([#1]C)]", true, true, true},           // fragment's first atom on one single chain bond
       {"[$(C[#1])]", true, false, true},          // not the first atom of the fragment
       {"[C;$(C=O)]", true, false, false},
       {"[C;!$(C[$([#1])])]", true, true, true},   // nested deeper, under a negation
   };
   for (const Row &row : rows)
   {
      auto q = query(row.text, row.smarts);
      EXPECT_EQ(row.plain, MSM::shouldUnfoldTargetHydrogens(*q, false)) << row.text;
      EXPECT_EQ(row.keeping, MSM::shouldUnfoldTargetHydrogens(*q, true)) << row.text;
   }

   // R-sites are passed over
   QueryMolecule q;
   q.addAtom(new QueryMolecule::Atom(QueryMolecule::ATOM_RSITE, 1));
   EXPECT_FALSE(MSM::shouldUnfoldTargetHydrogens(q, true));
}

TEST(QueryHydrogensTest, MakeTransposition)
{
   struct Row
   {
      const char *text;
      std::vector<int> order;
   } rows[] = {
       // N and O before the carbons, the rarer N first; the branched carbon
       // before the terminal one
       {"CC(=O)N", {3, 2, 1, 0}},
       // ring atoms before the chain atom; ties keep their index order
       {"CC1CC1", {1, 2, 3, 0}},
       {"SCCl", {2, 0, 1}},
       {"[#6,#7]N", {1, 0}},               // an open element is common
       {"[H]C(Br)I", {3, 2, 0, 1}},         // H ranks above C
       {"OC1CCNCC1", {4, 0, 1, 2, 3, 5, 6}}, // the ring N, then O; in the common class ring atoms first
   };
   for (const Row &row : rows)
   {
      auto q = query(row.text, true);
      Array<int> order;
      MSM::makeTransposition(*q, order);
      EXPECT_EQ(row.order, toVector(order)) << row.text;
   }

   // pseudo-atoms go first
   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(7).atom(6).pseudo("X").bond(0, 1).bond(1, 2).done();
   Array<int> order;
   MSM::makeTransposition(mol, order);
   EXPECT_EQ((std::vector<int>{2, 1, 0}), toVector(order));
}
