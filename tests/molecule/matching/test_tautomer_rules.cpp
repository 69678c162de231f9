/*
 * Tests the parts of tautomer matching one by one, without running a search. Table rows cover the
 * rule check on chain ends, hydrogen replacement counts, chain highlighting and atom comparison,
 * mostly by atom numbers that follow the order of the SMILES. The last two tests build a search
 * context by hand from two decomposed graphs and check its chain limit, its defaults and its
 * handling of Kekule forms.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/ptr_array.h"
#include "graph/graph_decomposer.h"
#include "matching_test_helpers.h"
#include "molecule/matching/molecule_tautomer.h"
#include "molecule/matching/molecule_tautomer_superstructure.h"

using namespace tavrel;
using tavrel_test::molecule;
using tavrel_test::query;

namespace
{
   // An empty list admits no element. The table below uses -1 for no demand on aromaticity, 0 for
   // a plain atom and 1 for an aromatic one.
   std::unique_ptr<TautomerRule> rule(std::vector<int> beg, std::vector<int> end, int beg_arom, int end_arom)
   {
      std::unique_ptr<TautomerRule> r(new TautomerRule());
      for (int e : beg)
         r->beg_elements.push(e);
      for (int e : end)
         r->end_elements.push(e);
      r->beg_aromaticity = beg_arom;
      r->end_aromaticity = end_arom;
      return r;
   }

   // A ring of n atoms has n bonds, so its atoms plus bonds are 2n, while an open chain has 2n -
   // 1. Together they reach both sides of a limit: 20 in a ring give 40, 21 in a chain give 41.
   std::string carbonRing(int n)
   {
      std::string s = "C1";
      for (int i = 1; i < n; i++)
         s += "C";
      return s + "1";
   }
} // namespace

TEST(TautomerRule, CheckTable)
{
   // OCCN: O 0, C 1, C 2, N 3; Oc1ccccc1: the ring carbons are aromatic
   auto chain = molecule("OCCN");
   auto phenol = molecule("Oc1ccccc1");

   struct Case
   {
      std::vector<int> beg, end;
      int beg_arom, end_arom;
      bool on_phenol;
      // Atom numbers of the two chain ends, with -1 for an end that is still open.
      int first, last;
      char pf, pl;
      bool expected;
      const char *what;
   };
   // A rule fits in either direction: O..N accepts the ends 3 and 0 because N fits the end list
   // and O the begin list. A demand for an aromatic begin is met by the atom or by its partner, so
   // the plain O fails with flag 0 and passes with 1. With one end open, the known atom has to fit
   // just one of the lists.
   const Case cases[] = {
       {{8}, {7}, -1, -1, false, 0, 3, 0, 0, true, "O to N as written"},
       {{8}, {7}, -1, -1, false, 3, 0, 0, 0, true, "N to O, the reverse orientation"},
       {{8}, {8}, -1, -1, false, 0, 3, 0, 0, false, "N is not allowed at either end"},
       {{8}, {}, -1, -1, false, 0, 3, 0, 0, false, "an empty end list matches nothing"},
       {{}, {7}, -1, -1, false, 3, 0, 0, 0, false, "an empty begin list matches nothing"},
       {{}, {}, -1, -1, false, -1, -1, 0, 0, true, "no ends at all"},
       {{8}, {7}, 1, -1, false, 0, 3, 0, 0, false, "aromatic begin demanded, O and partner plain"},
       {{8}, {7}, 1, -1, false, 0, 3, 1, 0, true, "aromatic partner of a plain O"},
       {{8}, {7}, 0, -1, false, 0, 3, 1, 0, true, "non-aromatic O, partner aromaticity irrelevant"},
       {{8}, {7}, 2, -1, false, 0, 3, 0, 0, false, "an unknown aromaticity value"},
       {{6}, {8}, 1, 0, true, 1, 0, 0, 0, true, "aromatic ring carbon to a plain O"},
       {{6}, {8}, 0, 0, true, 1, 0, 0, 0, false, "ring carbon is aromatic"},
       {{8}, {7}, -1, -1, false, 0, -1, 0, 1, true, "open end, O fits the begin"},
       {{7}, {8}, -1, -1, false, 0, -1, 0, 1, true, "open end, O fits the end"},
       {{7}, {7}, -1, -1, false, 0, -1, 0, 1, false, "open end, O fits neither"},
       {{8}, {7}, 1, -1, false, 0, -1, TautomerRule::atomInAromaticRing(*chain, -1), 1, true,
        "open partner counts as aromatic"},
   };

   for (const Case &c : cases)
   {
      auto r = rule(c.beg, c.end, c.beg_arom, c.end_arom);
      Molecule &mol = c.on_phenol ? *phenol : *chain;
      EXPECT_EQ(c.expected, r->check(mol, c.first, c.last, c.pf, c.pl)) << c.what;
   }
}

TEST(TautomerRule, AtomInAromaticRing)
{
   auto phenol = molecule("Oc1ccccc1");
   EXPECT_FALSE(TautomerRule::atomInAromaticRing(*phenol, 0));
   EXPECT_TRUE(TautomerRule::atomInAromaticRing(*phenol, 1));
   // An open end counts as aromatic, so a demand for aromaticity doesn't rule out a chain before
   // its end is known.
   EXPECT_TRUE(TautomerRule::atomInAromaticRing(*phenol, -1));
}

TEST(MoleculeTautomerUtils, CountHReplacements)
{
   struct Case
   {
      const char *smiles;
      std::vector<int> counts;
   };
   // An atom counts the order of its bond to a listed metal, 1 for Na and 2 for Mg, or the size of
   // its charge, 2 for the bare O with charge -2. Iron is not a listed metal, so its carbon gets
   // 0, and the metals themselves get 0 as well.
   const Case cases[] = {
       {"CO[Na]", {0, 1, 0}},
       {"C[NH3+]", {0, 1}},
       {"CC(=O)[O-]", {0, 0, 0, 1}},
       {"O=[Mg]", {2, 0}},
       {"OC[Fe]", {0, 0, 0}},
       {"[O-2]", {2}},
   };
   for (const Case &c : cases)
   {
      auto mol = molecule(c.smiles);
      Array<int> counts;
      MoleculeTautomerUtils::countHReplacements(*mol, counts);
      // Stops the test on a wrong length, since the loop below indexes both lists by the same atom
      // number.
      ASSERT_EQ((int)c.counts.size(), counts.size()) << c.smiles;
      for (int i = 0; i < counts.size(); i++)
         EXPECT_EQ(c.counts[i], counts[i]) << c.smiles << " atom " << i;
   }

   // a metal bond read as aromatic adds nothing
   Molecule mol;
   int o = mol.addAtom(8);
   int na = mol.addAtom(11);
   // The aromatic order is a code for the bond type, not a number of bonds, so it must not be
   // added like the 2 of the Mg row.
   mol.addBond(o, na, AROMATIC_BOND_ORDER);
   Array<int> counts;
   MoleculeTautomerUtils::countHReplacements(mol, counts);
   EXPECT_EQ(0, counts[o]);

   // query atoms of unknown charge add no charge hydrogens
   auto q = query("[#8]", true);
   MoleculeTautomerUtils::countHReplacements(*q, counts);
   EXPECT_EQ(0, counts[0]);
}

// Sweeps elements 1 to 104, so an extra metal is noticed as well as a lost one. The list has
// groups 1 and 2 from lithium to barium, without hydrogen, francium and radium.
TEST(MoleculeTautomerUtils, RepMetals)
{
   std::vector<int> metals;
   for (int elem = 1; elem <= 104; elem++)
      if (MoleculeTautomerUtils::_isRepMetal(elem))
         metals.push_back(elem);
   EXPECT_EQ((std::vector<int>{3, 4, 11, 12, 19, 20, 37, 38, 55, 56}), metals);
}

TEST(MoleculeTautomerUtils, HighlightChains)
{
   // chain O0 C1 C2 labelled 1, 2, 3; C3 matched only
   auto g2 = molecule("OCCC");
   Array<int> chains;
   chains.clear_resize(4);
   chains[0] = 1, chains[1] = 2, chains[2] = 3, chains[3] = 0;
   // Gives for each target atom its query atom, or -1: C2 and C3 are matched to query atoms 0 and
   // 1.
   const int core_2[] = {-1, -1, 0, 1};

   struct Case
   {
      const char *g1;
      bool with_core;
      std::vector<bool> atoms, bonds;
   };
   // Without a mapping only the chain and its two bonds are lit. With it C3 is lit too, but the
   // bond C2-C3 only if the query atoms are bonded, which "CC" has and "C.C" has not.
   const Case cases[] = {
       {"CC", false, {true, true, true, false}, {true, true, false}},
       {"CC", true, {true, true, true, true}, {true, true, true}},
       {"C.C", true, {true, true, true, true}, {true, true, false}},
   };
   for (const Case &c : cases)
   {
      auto g1 = molecule(c.g1);
      // The target is shared by all rows, so marks of the previous row have to go first.
      g2->unhighlightAll();
      MoleculeTautomerUtils::highlightChains(*g1, *g2, chains, c.with_core ? core_2 : 0);
      for (int i = 0; i < 4; i++)
         EXPECT_EQ(c.atoms[i], g2->isAtomHighlighted(i)) << c.g1 << " atom " << i;
      for (int i = 0; i < 3; i++)
         EXPECT_EQ(c.bonds[i], g2->isBondHighlighted(i)) << c.g1 << " bond " << i;
   }

   // everything matched on a superstructure: the attached bond stays dark
   auto mol = molecule("OCCCC=O");
   // The superstructure adds a ring-closing bond between the hydroxyl O and the carbonyl C.
   TautomerSuperStructure super(*mol);
   Array<int> none, core;
   none.clear_resize(super.vertexEnd());
   none.zerofill();
   core.clear_resize(super.vertexEnd());
   // Every atom is matched to itself, so each bond has a matching query bond and only its being
   // attached can keep it dark.
   for (int i = super.vertexBegin(); i != super.vertexEnd(); i = super.vertexNext(i))
      core[i] = i;
   MoleculeTautomerUtils::highlightChains(super, super, none, core.data());
   int attached = 0;
   for (int e = super.edgeBegin(); e != super.edgeEnd(); e = super.edgeNext(e))
   {
      if (super.isZeroedBond(e))
      {
         attached++;
         EXPECT_FALSE(super.isBondHighlighted(e));
      }
      else
         EXPECT_TRUE(super.isBondHighlighted(e));
   }
   // Makes sure that the loop did meet the attached bond.
   EXPECT_EQ(1, attached);
}

TEST(TautomerMatcher, MatchAtomsTau)
{
   struct Case
   {
      const char *g1;
      bool g1_query;
      const char *g2;
      bool expected;
   };
   // Element and isotope both count, but a query that leaves the isotope open accepts carbon-13.
   // The any-atom is refused, since it names no definite element.
   const Case cases[] = {
       {"C", false, "C", true},
       {"C", false, "N", false},
       {"[13C]", false, "C", false},
       {"[13C]", false, "[13C]", true},
       {"[#6]", true, "[13C]", true},
       {"[13#6]", true, "C", false},
       {"[*]", true, "C", false},
   };
   for (const Case &c : cases)
   {
      std::unique_ptr<BaseMolecule> g1;
      if (c.g1_query)
         g1 = query(c.g1, true);
      else
         g1 = molecule(c.g1);
      auto g2 = molecule(c.g2);
      EXPECT_EQ(c.expected, TautomerMatcher::matchAtomsTau(*g1, *g2, 0, 0)) << c.g1 << " / " << c.g2;
   }
}

// The limit depends on atoms plus bonds of the second graph. The rows sit on both sides of each
// step: 40 and 41, then 80 and 81.
TEST(TautomerSearchContext, MaxChainsBySize)
{
   struct Case
   {
      std::string smiles;
      int size, max_chains;
   };
   const Case cases[] = {
       {carbonRing(20), 40, 0},
       {std::string(21, 'C'), 41, 2},
       {carbonRing(40), 80, 2},
       {std::string(41, 'C'), 81, 1},
   };
   PtrArray<TautomerRule> rules;
   for (const Case &c : cases)
   {
      auto g1 = molecule("C");
      auto g2 = molecule(c.smiles);
      // Confirms that the SMILES gives the planned size, without which the expected limit would
      // mean nothing.
      ASSERT_EQ(c.size, g2->vertexCount() + g2->edgeCount());
      GraphDecomposer d1(*g1), d2(*g2);
      // Both graphs are decomposed before the context is built from them.
      d1.decompose(0, 0);
      d2.decompose(0, 0);
      TautomerSearchContext context(*g1, *g2, d1, d2, rules);
      EXPECT_EQ(c.max_chains, context.max_chains) << c.size;
      // A new context has every option off and no rule callback.
      EXPECT_FALSE(context.force_hydrogens || context.ring_chain || context.substructure);
      EXPECT_EQ(0, context.rules);
      EXPECT_EQ(nullptr, context.cb_check_rules);
   }
}

TEST(TautomerSearchContext, KekuleFormsOfTarget)
{
   // benzene: once one bond is fixed single, its neighbours must be double
   auto g1 = molecule("C");
   auto g2 = molecule("c1ccccc1");
   PtrArray<TautomerRule> rules;
   GraphDecomposer d1(*g1), d2(*g2);
   d1.decompose(0, 0);
   d2.decompose(0, 0);
   TautomerSearchContext context(*g1, *g2, d1, d2, rules);

   // The two bonds share atom 1, so in a Kekule form of benzene exactly one of them is double.
   int b0 = g2->findEdgeIndex(0, 1);
   int b1 = g2->findEdgeIndex(1, 2);
   DearomatizationMatcher &dm = context.dearomatization_matcher.ref();
   EXPECT_TRUE(dm.isAbleToFixBond(b0, 1));
   EXPECT_TRUE(dm.isAbleToFixBond(b1, 1));
   // The checks after this one need the fix to be in place, so a refusal ends the test.
   ASSERT_TRUE(dm.fixBond(b0, 1));
   EXPECT_FALSE(dm.isAbleToFixBond(b1, 1));
   EXPECT_TRUE(dm.isAbleToFixBond(b1, 2));
   // Releasing the first bond brings back the form that the fix had excluded, so the second may be
   // single again.
   dm.unfixBond(b0);
   EXPECT_TRUE(dm.isAbleToFixBond(b1, 1));
}
