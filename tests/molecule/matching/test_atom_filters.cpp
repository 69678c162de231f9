#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "molecule/matching/matching_test_helpers.h"
#include "molecule/matching/molecule_substructure_matcher.h"
#include "molecule/molecule.h"

using namespace tavrel;
using namespace tavrel_test;

// The element and aromaticity masks of query atoms: they may only turn away
// target atoms on which the constraint tree fails, and an exact one may only
// stand for the tree where the tree holds.

namespace
{
   using MSM = MoleculeSubstructureMatcher;

   // Query atoms whose trees mix the two masked properties with each other,
   // with negations, and with what the masks cannot read.
   const char *const filter_queries[] = {
       "c",           "C",           "[#6]",        "[c,n]",      "[C,n]",        "[!c]",       "[!#6]",
       "[!C;!c]",     "[N+]",        "[13C]",       "[CH2]",      "[#7;R]",       "[a]",        "[A]",
       "[!a]",        "[Cl,Br,I]",   "[!$(C=O)]",   "*",          "[#6;!a]",      "[!#6,a]",    "[D3]",
       "[c;H1]",      "[n;H1]",      "[!#1]",       "[#6,#7;a]",  "[!$(*=O);O]",  "[!!c]",      "[c,C;!#7]",
       "[O,$(C=O)]",  "[#6;!#6]",    "[!*]",        "[2H]",       "[N;!R]",       "[s,o;r5]",   "[#6;A,a]",
   };

   const char *const filter_targets[] = {
       "c1ccccc1O",  "CC(=O)NC",     "c1ccncc1",       "[13CH4]",   "C[N+](C)(C)C", "ClC(Br)I",
       "c1cc[nH]c1", "[2H]C([2H])O", "[Na+].[Cl-]",    "C1CCCCC1",  "c1ccsc1",      "O=C=O",
       "[H][H]",     "C[O-]",        "c1ccc2ccccc2c1", "CS(=O)(=O)N",
   };
} // namespace

TEST(AtomFilter, TurnsAwayOnlyWhatTheTreeRejects)
{
   int rejected = 0, decided = 0, left = 0;
   for (const char *q : filter_queries)
   {
      auto qm = query(q, true);
      for (const char *t : filter_targets)
      {
         auto target = molecule(t);
         MSM::FragmentMatchCache cache;
         for (int qa = qm->vertexBegin(); qa != qm->vertexEnd(); qa = qm->vertexNext(qa))
         {
            MSM::AtomFilter filter;
            MSM::makeAtomFilter(*qm, qa, filter);
            for (int ta = target->vertexBegin(); ta != target->vertexEnd(); ta = target->vertexNext(ta))
            {
               bool tree = MSM::matchQueryAtom(&qm->getAtom(qa), *target, ta, &cache, MSM::ALL_FLAGS);
               int outcome = MSM::testAtomFilter(filter, *target, ta);
               ASSERT_NE(MSM::FILTER_UNKNOWN, outcome) << q << " on atom " << ta << " of " << t;
               if (outcome == MSM::FILTER_FAILS)
               {
                  EXPECT_FALSE(tree) << q << " turned away atom " << ta << " of " << t;
                  rejected++;
               }
               else if (outcome == MSM::FILTER_DECIDES)
               {
                  EXPECT_TRUE(tree) << q << " took atom " << ta << " of " << t;
                  decided++;
               }
               else
                  left++;
            }
         }
      }
   }
   // every outcome must have been seen often, or the table shows nothing
   EXPECT_GT(rejected, 500);
   EXPECT_GT(decided, 200);
   EXPECT_GT(left, 200);
}

TEST(AtomFilter, PlainAtomsAreDecidedByTheirMasks)
{
   struct Case
   {
      const char *query;
      bool exact;
   };
   const Case cases[] = {
       {"c", true},      {"C", true},        {"[#6]", true},     {"[c,n]", true}, {"[!#6]", true},
       {"[!c]", false},  {"[Cl,Br,I]", true}, {"[C,n]", false},  {"[N+]", false}, {"[13C]", false},
       {"[CH2]", false}, {"[!$(C=O)]", false}, {"[#6;!a]", true}, {"*", true},     {"[!C;!c]", false},
       {"[c,C]", true},  {"[!a;#7,#8]", true},
   };
   for (const Case &c : cases)
   {
      auto qm = query(c.query, true);
      MSM::AtomFilter filter;
      MSM::makeAtomFilter(*qm, qm->vertexBegin(), filter);
      EXPECT_EQ(c.exact, filter.exact) << c.query;
   }
}

// Whole searches whose answer turns on what the masks read or leave to the
// tree: charges, isotopes, hydrogen counts, aromatic against aliphatic,
// ring membership, unions over both properties and recursive atoms, and
// single-atom queries whose counter test is left out.
TEST(AtomFilter, SearchesNearTheFilterEdgeKeepTheirAnswers)
{
   struct Case
   {
      const char *query;
      const char *target;
      bool smarts;
      bool expected;
   };
   const Case cases[] = {
       {"[N+]", "C[N+](C)(C)C", true, true},
       {"[N+]", "CN", true, false},
       {"[13C]", "[13CH4]", true, true},
       {"[13C]", "C", true, false},
       {"C", "[13CH4]", true, true},
       {"c", "C1CCCCC1", true, false},
       {"C", "c1ccccc1", true, false},
       {"[#6]", "c1ccccc1", true, true},
       {"[!c]", "c1ccccc1", true, false},
       {"[!c]", "c1ccccc1O", true, true},
       {"[!#6]", "CCC", true, false},
       {"[c,N]", "CCN", true, true},
       {"[c,N]", "CCC", true, false},
       {"[C,n]", "c1ccncc1", true, true},
       {"[C,n]", "c1ccccc1", true, false},
       {"[CH2]", "CC", true, false},
       {"[CH2]", "CCC", true, true},
       {"[#7;R]", "CCN", true, false},
       {"[#7;R]", "C1CCNC1", true, true},
       {"[N;!$(NC=O)]", "CC(=O)N", true, false},
       {"[N;!$(NC=O)]", "CC(=O)NCCN", true, true},
       {"[NX3;H2,H1;!$(NC=O)]", "CCN", true, true},
       {"[NX3;H2,H1;!$(NC=O)]", "CN(C)C", true, false},
       {"[NX3;H2,H1;!$(NC=O)]", "CC(=O)NC", true, false},
       {"[Cl,Br,I]c1ccccc1", "Fc1ccccc1", true, false},
       {"[Cl,Br,I]c1ccccc1", "Ic1ccccc1", true, true},
       {"[Cl,Br,I]c1ccccc1", "ClC1CCCCC1", true, false},
       {"c1[o,s]ncn1", "c1ocnn1", true, false},
       {"c1[o,s]ncn1", "Cc1ncon1", true, true},
       {"[#7;R]~[#6](=O)", "O=C1CCCN1", true, true},
       {"[#7;R]~[#6](=O)", "CNC(C)=O", true, false},
       {"[2H]", "[2H]C", true, true},
       {"[2H]", "[3H]C", true, false},
       {"O", "O=C=O", true, true},
       {"[O-]", "C[O-]", true, true},
       {"[O-]", "CO", true, false},
       {"c1ccccc1", "c1ccncc1", false, false},
       {"c1ccccc1", "Oc1ccccc1", false, true},
       {"c1ccncc1", "c1ccncc1", false, true},
       {"[nH]1cccc1", "c1cc[nH]c1", false, true},
       {"[nH]1cccc1", "c1ccn(C)c1", false, false},
   };
   for (const Case &c : cases)
      EXPECT_EQ(c.expected, hits(c.query, c.target, c.smarts)) << c.query << " in " << c.target;
}

// A target without any element that some query atom's mask allows is
// turned away before the enumeration; one with such atoms, however few,
// keeps every embedding, also those through hydrogens the search unfolds.
TEST(AtomFilter, MissingElementsEndTheSearchAndNothingElse)
{
   struct Case
   {
      const char *query;
      const char *target;
      bool smarts;
      int embeddings;
   };
   const Case cases[] = {
       {"[Cl,Br,I]c1ccccc1", "Cc1ccccc1", true, 0},
       {"[Cl,Br,I]c1ccccc1", "Clc1ccccc1", true, 2},
       {"[Cl,Br,I]c1ccccc1", "Brc1ccc(I)cc1", true, 4},
       {"[Cl,Br,I]c1ccccc1", "ClC1CCCCC1.c1ccccc1", true, 0},
       {"[Se]", "CSC", true, 0},
       {"[Se]", "C[Se]C", true, 1},
       {"[S,Se]~[#6]", "C[Se]C", true, 2},
       {"[H]OC", "COC", false, 0},
       {"[H]OC", "CO", false, 1},
       {"[2H]", "[3H]C", true, 0},
       {"*", "C", true, 1},
   };
   for (const Case &c : cases)
   {
      auto q = query(c.query, c.smarts);
      auto t = molecule(c.target);
      EXPECT_EQ(c.embeddings, countEmbeddings(*q, *t)) << c.query << " in " << c.target;
      EXPECT_EQ(c.embeddings > 0, hits(*q, *t)) << c.query << " in " << c.target;

      // a search turned away has nothing to continue with either
      MoleculeSubstructureMatcher::FragmentMatchCache cache;
      MoleculeSubstructureMatcher m(*t);
      m.fragment_cache = &cache;
      m.setQuery(*q);
      int found = m.find() ? 1 : 0;
      while (found > 0 && found < 10 && m.findNext())
         found++;
      EXPECT_EQ(c.embeddings, found) << c.query << " in " << c.target;
   }
}

// A query searched as a target keeps the tree for every pair: a query atom
// has no single element to mask.
TEST(AtomFilter, QueryTargetsAreLeftToTheTree)
{
   auto q = query("[C,N]C", true);
   auto target = query("[N,O]C", true);
   EXPECT_FALSE(hits(*q, *target));
   auto target2 = query("CC", true);
   EXPECT_TRUE(hits(*q, *target2));
}
