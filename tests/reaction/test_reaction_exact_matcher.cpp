/*
 * Runs the exact reaction matcher over a table of reaction pairs, each with condition bits and the
 * expected answer. A row goes from CASES through ExactTable into exactMatch, which parses both
 * texts, writes in the marks that the row asks for and returns what find says. The helpers rc and
 * inversion build those marks. The last test keeps its matcher instead, to read which molecules
 * and atoms were paired.
 */
#include <gtest/gtest.h>

#include <string>

#include "molecule/matching/molecule_exact_matcher.h"
#include "molecule/molecule.h"
#include "reaction/reaction.h"
#include "reaction/reaction_exact_matcher.h"
#include "reaction_matcher_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

// Exact reaction matching under condition bits: role counts, molecule sizes
// with terminal hydrogens set aside, map presence, reacting centres, stereo.

namespace
{
   const int ELE = MoleculeExactMatcher::MATCH_ELE;
   const int MAS = MoleculeExactMatcher::MATCH_MAS;
   const int STE = MoleculeExactMatcher::MATCH_STE;
   // MATCH_ALL leaves out the two reaction bits below: the rows named "no AAM" and "no RCT" run
   // under it and match although map presence or marks differ.
   const int ALL = MoleculeExactMatcher::MATCH_ALL;
   const int AAM = ReactionExactMatcher::MATCH_AAM;
   const int RCT = ReactionExactMatcher::MATCH_RCT;
   // The value -1 has each bit set, so this adds MATCH_AAM and MATCH_RCT to the molecule
   // conditions.
   const int EVERY = -1;

   const int R = BaseReaction::ROLE_REACTANT;
   const int P = BaseReaction::ROLE_PRODUCT;

   int firstSlot(BaseReaction &rxn, int role)
   {
      return rxn._nextElement(role, -1);
   }

   // Reacting-centre mark of the first bond of the first product, or none.
   struct Marks
   {
      // Zero, here and in the other fields, makes exactMatch leave the parsed value as it is.
      int query_rc = 0;
      int target_rc = 0;
      int query_inversion = 0;
      int target_inversion = 0;
   };

   // A mark is written straight to element 0 of its array, so a row with a reacting-centre mark
   // needs a bond in its first product, and one with an inversion needs an atom in its first
   // reactant. The CC>>CC rows have both.
   bool exactMatch(const char *query_text, const char *target_text, int flags, const Marks &marks = Marks())
   {
      Reaction query, target;
      prepareReaction(query_text, query);
      prepareReaction(target_text, target);
      if (marks.query_rc != 0)
         query.getReactingCenterArray(firstSlot(query, P))[0] = marks.query_rc;
      if (marks.target_rc != 0)
         target.getReactingCenterArray(firstSlot(target, P))[0] = marks.target_rc;
      if (marks.query_inversion != 0)
         query.getInversionArray(firstSlot(query, R))[0] = marks.query_inversion;
      if (marks.target_inversion != 0)
         target.getInversionArray(firstSlot(target, R))[0] = marks.target_inversion;

      ReactionExactMatcher matcher(query, target);
      // The flags must be set before find. A caller that leaves them alone, as the last test does,
      // gets the matcher's own default.
      matcher.match_flags = flags;
      return matcher.find();
   }

   struct Case
   {
      // This also becomes the test's name, so two rows must still differ once punctuation and
      // spaces have turned into underscores.
      const char *name;
      const char *query;
      const char *target;
      int flags;
      bool expected;
      Marks marks;
   };

   // The query mark comes first: rc(4, 0) marks the query's bond with 4 and leaves the target's as
   // parsed, which RCT must take as a difference.
   Marks rc(int q, int t)
   {
      Marks m;
      m.query_rc = q;
      m.target_rc = t;
      return m;
   }

   // The order of arguments matters, as the comparison is one-sided: inversion(0, 2) matches
   // because a query value of 0 takes any target, while inversion(1, 2) fails even with flags 0.
   Marks inversion(int q, int t)
   {
      Marks m;
      m.query_inversion = q;
      m.target_inversion = t;
      return m;
   }

   // Many rows share their reactions and differ in the bits, so a failure points at one condition:
   // the [15NH3] catalyst is refused under MAS and accepted under ELE. Flags 0 still compares
   // elements, pseudo-atom labels, inversion and map consistency, yet C=CO matches CC[O-] because
   // bond orders and charges are left out.
   const Case CASES[] = {
       {"same reaction", "CCO>>CC=O", "CCO>>CC=O", EVERY, true, {}},
       {"other product", "CCO>>CC=O", "CCO>>CCO", EVERY, false, {}},
       {"reactants in another order", "CC.O>>CCO", "O.CC>>CCO", EVERY, true, {}},
       {"catalyst only in the target", "CC>>CO", "CC>N>CO", EVERY, false, {}},
       // catalysts are paired one to one as whole molecules, like the
       // reaction hash that the index selects by sees them
       {"catalyst-only difference", "CC>N>CO", "CC>O>CO", EVERY, false, {}},
       {"catalyst-only difference, flags 0", "CC>N>CO", "CC>O>CO", 0, false, {}},
       {"same catalyst", "CC>N>CO", "CC>N>CO", EVERY, true, {}},
       {"catalysts in another order", "CC>N.O>CO", "CC>O.N>CO", EVERY, true, {}},
       {"one catalyst of two differs", "CC>N.O>CO", "CC>O.S>CO", EVERY, false, {}},
       {"a repeated catalyst is no pair for two", "CC>N.O>CO", "CC>N.N>CO", EVERY, false, {}},
       {"catalyst charge under ELE", "CC>[NH4+]>CO", "CC>N>CO", ELE, false, {}},
       {"catalyst charge without ELE", "CC>[NH4+]>CO", "CC>N>CO", MAS | STE, true, {}},
       {"catalyst isotope under MAS", "CC>[15NH3]>CO", "CC>N>CO", MAS, false, {}},
       {"catalyst isotope without MAS", "CC>[15NH3]>CO", "CC>N>CO", ELE, true, {}},
       {"catalyst configuration under STE", "CC>C[C@H](N)O>CO", "CC>C[C@@H](N)O>CO", STE, false, {}},
       {"catalyst configuration without STE", "CC>C[C@H](N)O>CO", "CC>C[C@@H](N)O>CO", ELE, true, {}},
       {"catalyst with explicit hydrogens", "CC>[H]N([H])[H]>CO", "CC>N>CO", EVERY, true, {}},
       // equal skeletons: the full comparison decides which pair
       {"catalyst enantiomers in another order", "CC>C[C@H](N)O.C[C@@H](N)O>CO", "CC>C[C@@H](N)O.C[C@H](N)O>CO",
        STE, true, {}},
       {"one enantiomer twice", "CC>C[C@H](N)O.C[C@@H](N)O>CO", "CC>C[C@H](N)O.C[C@H](N)O>CO", STE, false, {}},
       {"same skeleton, other elements", "CC>CCO>CO", "CC>CCN>CO", 0, false, {}},
       {"catalyst map numbers not compared", "CC>[NH3:5]>CO", "CC>N>CO", EVERY, true, {}},
       // one reactant, one product and a catalyst against two reactants:
       // the totals agree, the roles do not
       {"catalyst for a second reactant", "C>N>CC", "C.O>>CC", EVERY, false, {}},
       {"catalyst for a second reactant, flags 0", "C>N>CC", "C.O>>CC", 0, false, {}},
       {"product one atom short", "[CH3:1][CH3:2]>>[CH3:1][CH2:2]O", "[CH3:1][CH3:2]>>[CH3:1][CH2:2]OC", 0, false,
        {}},
       {"product one atom short, flags 0", "CC>>CO", "CC>>COC", 0, false, {}},
       {"deuterium set aside", "[2H]C>>C", "C>>C", ALL & ~MAS, true, {}},
       {"deuterium set aside, plain hydrogen", "[2H]C>>C", "[H]C>>C", ALL & ~MAS, true, {}},
       {"deuterium kept under MAS", "[2H]C>>C", "C>>C", ALL, false, {}},
       {"deuterium matched under MAS", "[2H]C>>C", "[2H]C>>C", ALL, true, {}},
       {"deuterium against protium under MAS", "[2H]C>>C", "[H]C>>C", MAS, false, {}},
       {"molecular hydrogen", "[H][H]>>", "[H][H]>>", ALL, true, {}},
       {"molecular hydrogen is no hydrogen atom", "[H][H]>>", "[HH]>>", 0, false, {}},
       {"AAM: mapped onto mapped, other numbers", "[CH4:1]>>[CH4:1]", "[CH4:7]>>[CH4:7]", AAM, true, {}},
       {"AAM: mapped onto unmapped", "[CH4:1]>>[CH4:1]", "C>>C", AAM, false, {}},
       {"AAM: unmapped onto mapped", "C>>C", "[CH4:7]>>[CH4:7]", AAM, false, {}},
       {"AAM: numbering inconsistent", "[CH4:1]>>[CH4:1]", "[CH4:7]>>[CH4:8]", AAM, false, {}},
       {"no AAM: presence not compared", "[CH4:1]>>[CH4:1]", "C>>C", ALL, true, {}},
       // map consistency is the frame's, whatever the bits
       {"flags 0: numbering inconsistent", "[CH4:1]>>[CH4:1]", "[CH4:7]>>[CH4:8]", 0, false, {}},
       {"RCT: 4 against 12", "CC>>CC", "CC>>CC", RCT, false, rc(4, 12)},
       {"RCT: 4 against 4", "CC>>CC", "CC>>CC", RCT, true, rc(4, 4)},
       {"RCT: 4 against unmarked", "CC>>CC", "CC>>CC", RCT, false, rc(4, 0)},
       {"no RCT: marks not compared", "CC>>CC", "CC>>CC", ALL, true, rc(4, 12)},
       {"RCT only: bond orders not compared", "CC>>CC", "C=C>>CC", RCT, true, {}},
       {"ELE: bond orders compared", "CC>>CC", "C=C>>CC", ELE, false, {}},
       {"RCT only: charges not compared", "C[O-]>>CO", "CO>>CO", RCT, true, {}},
       {"ELE: charges compared", "C[O-]>>CO", "CO>>CO", ELE, false, {}},
       {"RCT only: isotopes not compared", "[13CH4]>>C", "C>>C", RCT, true, {}},
       {"MAS: isotopes compared", "[13CH4]>>C", "C>>C", MAS, false, {}},
       {"STE: configuration compared", "C[C@H](N)O>>C", "C[C@@H](N)O>>C", ALL, false, {}},
       {"no STE: configuration not compared", "C[C@H](N)O>>C", "C[C@@H](N)O>>C", ALL & ~STE, true, {}},
       {"no STE: stereocentre against none", "C[C@H](N)O>>C", "CC(N)O>>C", ALL & ~STE, true, {}},
       {"STE: stereocentre against none", "C[C@H](N)O>>C", "CC(N)O>>C", ALL, false, {}},
       {"flags 0: elements compared", "C>>C", "N>>C", 0, false, {}},
       {"flags 0: bond structure only", "C=CO>>C", "CC[O-]>>C", 0, true, {}},
       {"flags 0: pseudo-atom labels compared", "*C>>C |$Pol;;$|", "*C>>C |$Gly;;$|", 0, false, {}},
       {"flags 0: inversion compared", "CC>>CC", "CC>>CC", 0, false, inversion(1, 2)},
       {"query inversion 0 takes any", "CC>>CC", "CC>>CC", 0, true, inversion(0, 2)},
   };

   class ExactTable : public ::testing::TestWithParam<Case>
   {
   };

   TEST_P(ExactTable, Match)
   {
      const Case &c = GetParam();
      // The marks are not printed on failure. Rows with the same texts and flags, such as rc(4,
      // 12) and rc(4, 4) under RCT, are told apart by the test name.
      EXPECT_EQ(c.expected, exactMatch(c.query, c.target, c.flags, c.marks))
          << c.query << " vs " << c.target << " flags " << c.flags;
   }

   INSTANTIATE_TEST_SUITE_P(Exact, ExactTable, ::testing::ValuesIn(CASES),
                            [](const ::testing::TestParamInfo<Case> &info) {
                               // googletest allows letters, digits and underscores in these names,
                               // so other characters are replaced one for one: "RCT: 4 against 12"
                               // becomes RCT__4_against_12.
                               std::string s;
                               for (const char *p = info.param.name; *p; p++)
                                  s += isalnum((unsigned char)*p) ? *p : '_';
                               return s;
                            });

   TEST(ReactionExactMatcher, PairsAndMappingAfterMatch)
   {
      Reaction query, target;
      prepareReaction("O.CC>>CCO", query);
      prepareReaction("CC.O>>CCO", target);
      ReactionExactMatcher matcher(query, target);
      // The pairs and mappings read below belong to the match found here, so a failure must end
      // the test.
      ASSERT_TRUE(matcher.find());
      // The two sides list their reactants in opposite order, so the expected pairing crosses: the
      // query's first reactant goes with the target's second. Equal positions would not show this.
      int q_water = firstSlot(query, R), q_ethane = query._nextElement(R, q_water);
      int t_ethane = firstSlot(target, R), t_water = target._nextElement(R, t_ethane);
      EXPECT_EQ(t_water, matcher.getTargetMoleculeIndex(q_water));
      EXPECT_EQ(t_ethane, matcher.getTargetMoleculeIndex(q_ethane));
      // Water is written as a single atom on both sides, so query atom 0 has just target atom 0 to
      // go to.
      EXPECT_EQ(0, matcher.getQueryMoleculeMapping(q_water)[0]);
      // the target is never highlighted
      EXPECT_FALSE(target.getMolecule(t_water).hasHighlighting());
   }
} // namespace
