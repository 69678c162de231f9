// The automapper's driver: reactant orders, numbering per mode, the product
// loop and carry-back, the dissociation and dimerization passes, the
// cancellation handler, and properties of the maps it gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/cancellation_handler.h"
#include "foundation/scanner.h"
#include "molecule/molecule.h"
#include "reaction/reaction.h"
#include "reaction/reaction_automapper.h"
#include "reaction/reaction_smiles_loader.h"
#include "reaction_matcher_helpers.h"
#include "reaction_test_helpers.h"

using namespace tavrel;
using tavrel_test::toVector;

namespace
{
   // Lists the numbers in vertex order, 0 for an unnumbered atom. A position in the result equals
   // the atom index only while the molecule has no removed vertices, which the literal lists in
   // the tests rely on.
   std::vector<int> aamOf(BaseReaction &rxn, int slot)
   {
      std::vector<int> res;
      BaseMolecule &mol = rxn.getBaseMolecule(slot);
      for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         res.push_back(rxn.getAAM(slot, a));
      return res;
   }

   // The search starts from -1, before the first slot, and ends at rxn.end(). A role without
   // molecules gives an empty list, so callers that take element 0 need a reaction known to have
   // that role.
   std::vector<int> slotsOf(BaseReaction &rxn, int role)
   {
      std::vector<int> res;
      for (int s = rxn._nextElement(role, -1); s != rxn.end(); s = rxn._nextElement(role, s))
         res.push_back(s);
      return res;
   }

   // Position i of the values goes to atom i. A shorter list leaves the later atoms as they were;
   // a longer one would write past the molecule's atoms.
   void setAam(BaseReaction &rxn, int slot, const std::vector<int> &values)
   {
      Array<int> &aam = rxn.getAAMArray(slot);
      for (size_t i = 0; i < values.size(); i++)
         aam[(int)i] = values[i];
   }

   // Every number is carried by reactant and product atoms alike, all of one element.
   ::testing::AssertionResult numbersPairOneElement(BaseReaction &rxn)
   {
      std::map<int, std::set<int>> elements;
      std::map<int, int> roles;
      for (int role : {BaseReaction::ROLE_REACTANT, BaseReaction::ROLE_PRODUCT, BaseReaction::ROLE_CATALYST})
         for (int s : slotsOf(rxn, role))
         {
            BaseMolecule &mol = rxn.getBaseMolecule(s);
            for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
            {
               int v = rxn.getAAM(s, a);
               if (v == 0)
                  continue;
               elements[v].insert(mol.getAtomNumber(a));
               // Roles are separate bits, so the union tells where a number was seen. A number on
               // a catalyst adds a third bit and fails the comparison below, just as one seen on a
               // single side does. Repeats within one side pass, since the dissociation pass
               // produces them.
               roles[v] |= role;
            }
         }
      for (auto &e : elements)
      {
         // The set holds distinct elements, so ten carbons under one number still count as one,
         // while a carbon and an oxygen give two and fail.
         if (e.second.size() != 1)
            return ::testing::AssertionFailure() << "number " << e.first << " on several elements";
         if (roles[e.first] != (BaseReaction::ROLE_REACTANT | BaseReaction::ROLE_PRODUCT))
            return ::testing::AssertionFailure() << "number " << e.first << " in roles " << roles[e.first];
      }
      return ::testing::AssertionSuccess();
   }

   // Identity-like reactions: every heavy atom numbered, every reactant bond
   // found between the product atoms of the same numbers with the same order.
   ::testing::AssertionResult fullyMappedKeepingBonds(Reaction &rxn)
   {
      struct Where
      {
         int slot, atom;
      };
      // Built from the products first, because the reactant bonds are then looked up through it:
      // number to slot and atom.
      std::map<int, Where> product_atom;
      for (int p : slotsOf(rxn, BaseReaction::ROLE_PRODUCT))
      {
         Molecule &mol = rxn.getMolecule(p);
         for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         {
            int v = rxn.getAAM(p, a);
            // Explicit hydrogens may stay unnumbered, since a discard run gives them no number.
            if (mol.getAtomNumber(a) != 1 && v == 0)
               return ::testing::AssertionFailure() << "product atom " << a << " of slot " << p << " unmapped";
            // insert() refuses a number that is already present. That keeps the lookup
            // unambiguous: each number leads to one product atom.
            if (v > 0 && !product_atom.insert({v, {p, a}}).second)
               return ::testing::AssertionFailure() << "number " << v << " twice in the products";
         }
      }
      for (int r : slotsOf(rxn, BaseReaction::ROLE_REACTANT))
      {
         Molecule &mol = rxn.getMolecule(r);
         for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
            if (mol.getAtomNumber(a) != 1 && rxn.getAAM(r, a) == 0)
               return ::testing::AssertionFailure() << "reactant atom " << a << " of slot " << r << " unmapped";
         for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
         {
            const Edge &edge = mol.getEdge(e);
            int v1 = rxn.getAAM(r, edge.begin), v2 = rxn.getAAM(r, edge.end);
            // Heavy atoms without a number have already failed the check above, so only bonds to
            // unnumbered hydrogens are passed over here.
            if (v1 == 0 || v2 == 0)
               continue;
            // Has to come before the at() calls below, which throw for a number the products do
            // not carry.
            if (product_atom.count(v1) == 0 || product_atom.count(v2) == 0)
               return ::testing::AssertionFailure() << "number of bond " << e << " not in the products";
            Where w1 = product_atom.at(v1), w2 = product_atom.at(v2);
            // Atom indices mean something only within their own molecule, so the slots are
            // compared before the bond is looked up in one of them.
            if (w1.slot != w2.slot)
               return ::testing::AssertionFailure() << "bond " << e << " split between products";
            Molecule &pmol = rxn.getMolecule(w1.slot);
            int pe = pmol.findEdgeIndex(w1.atom, w2.atom);
            // The index is tested first, so the order of a bond that was not found is never asked
            // for. A bond whose order went from double to single counts as not kept.
            if (pe < 0 || pmol.getBondOrder(pe) != mol.getBondOrder(e))
               return ::testing::AssertionFailure() << "bond " << e << " of slot " << r << " not kept";
         }
      }
      return ::testing::AssertionSuccess();
   }

   ::testing::AssertionResult noChangedBondMarks(Reaction &rxn)
   {
      // The marks are read after a check of the finished map by a mapper of its own, so the
      // verdict does not depend on the state of the mapper that made the map.
      ReactionAutomapper checker(rxn);
      checker._checkAtomMapping(true, false, true);
      for (int s = rxn.begin(); s != rxn.end(); s = rxn.next(s))
      {
         BaseMolecule &mol = rxn.getBaseMolecule(s);
         for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
         {
            int mark = rxn.getReactingCenter(s, e);
            // Tests two bits at once; a mark that has neither of them passes, whatever else it
            // says.
            if (mark & (BaseReaction::RC_MADE_OR_BROKEN | BaseReaction::RC_ORDER_CHANGED))
               return ::testing::AssertionFailure() << "bond " << e << " of slot " << s << " marked " << mark;
         }
      }
      return ::testing::AssertionSuccess();
   }

   // Plain nested vectors let a single EXPECT_EQ compare the full list of orders, sequence
   // included, and print both sides when they differ.
   std::vector<std::vector<int>> ordersOf(ObjArray<Array<int>> &orders)
   {
      std::vector<std::vector<int>> res;
      for (int i = 0; i < orders.size(); i++)
         res.push_back(toVector(orders[i]));
      return res;
   }
} // namespace

// --- reactant orders ---------------------------------------------------------------

TEST(AutomapperOrders, LexicographicAndAtMost5001)
{
   ObjArray<Array<int>> orders;
   Array<int> three;
   tavrel_test::setArray(three, {2, 5, 7});
   ReactionAutomapper::_permutation(three, orders);
   EXPECT_EQ((std::vector<std::vector<int>>{{2, 5, 7}, {2, 7, 5}, {5, 2, 7}, {5, 7, 2}, {7, 2, 5}, {7, 5, 2}}),
             ordersOf(orders));

   Array<int> seven;
   tavrel_test::setArray(seven, {0, 1, 2, 3, 4, 5, 6});
   ObjArray<Array<int>> many;
   ReactionAutomapper::_permutation(seven, many);
   // Seven items have 7! = 5040 orders. The list stops at 5001, so the last 39 are left out.
   ASSERT_EQ(5001, many.size());
   std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6};
   for (int i = 0; i < many.size(); i++)
   {
      ASSERT_EQ(expected, toVector(many[i])) << "order " << i;
      // Steps through the orders lexicographically from the sorted start, so entry i is checked
      // for both its content and its place in the sequence.
      std::next_permutation(expected.begin(), expected.end());
   }

   Array<int> none;
   ObjArray<Array<int>> single;
   ReactionAutomapper::_permutation(none, single);
   // No items still give one order, an empty one. The case of small reactants only, in the next
   // test, builds on that.
   ASSERT_EQ(1, single.size());
   EXPECT_EQ(0, single[0].size());
}

TEST(AutomapperOrders, SmallReactantsGoLastThenFirst)
{
   {
      // three big reactants give 6 orders: doubled, small ones last in the first half
      Reaction rxn;
      // The first, third and fourth reactants count as big and give 3! = 6 orders. The water and
      // the ammonium, one heavy atom each, are not permuted but moved as a block.
      tavrel_test::readReaction("CCC.O.CCN.CCO.[NH4+]>>CCCCNO", rxn);
      std::vector<int> r = slotsOf(rxn, BaseReaction::ROLE_REACTANT);
      ReactionAutomapper am(rxn);
      ObjArray<Array<int>> orders;
      am._createPermutations(rxn, orders);
      ASSERT_EQ(12, orders.size());
      std::vector<int> small = {r[1], r[4]};
      // Entries i and i + 6 share the same order of the big reactants; only the block of small
      // ones moves from the end to the front. Order 0 is therefore slots 0, 2, 3 as read, then 1
      // and 4.
      for (int i = 0; i < 6; i++)
      {
         std::vector<int> first = toVector(orders[i]), second = toVector(orders[i + 6]);
         std::vector<int> big(first.begin(), first.begin() + 3);
         EXPECT_EQ(small, std::vector<int>(first.begin() + 3, first.end()));
         EXPECT_EQ(small, std::vector<int>(second.begin(), second.begin() + 2));
         EXPECT_EQ(big, std::vector<int>(second.begin() + 2, second.end()));
      }
      EXPECT_EQ((std::vector<int>{r[0], r[2], r[3], r[1], r[4]}), toVector(orders[0]));
   }
   {
      // 5001 orders are too many to double: the first 2500 get the small one last
      Reaction rxn;
      tavrel_test::readReaction("CCC.CCN.CCO.CCS.CCF.CCCl.CCBr.O>>CCC", rxn);
      std::vector<int> r = slotsOf(rxn, BaseReaction::ROLE_REACTANT);
      ReactionAutomapper am(rxn);
      ObjArray<Array<int>> orders;
      am._createPermutations(rxn, orders);
      // Seven big reactants already reach the cap, so the total stays at 5001 instead of growing
      // to 10002. The orders are split between the two placements: 2500 have the water last and
      // the remaining 2501 have it first.
      ASSERT_EQ(5001, orders.size());
      int water = r[7];
      for (int i = 0; i < orders.size(); i++)
      {
         ASSERT_EQ(8, orders[i].size());
         if (i < 2500)
            ASSERT_EQ(water, orders[i][7]) << i;
         else
            ASSERT_EQ(water, orders[i][0]) << i;
      }
   }
   {
      Reaction rxn;
      tavrel_test::readReaction("O.N>>ON", rxn);
      ReactionAutomapper am(rxn);
      ObjArray<Array<int>> orders;
      am._createPermutations(rxn, orders);
      // Without a big reactant the single empty order is doubled, and both copies hold just the
      // two small reactants in slot order.
      EXPECT_EQ((std::vector<std::vector<int>>{slotsOf(rxn, 1), slotsOf(rxn, 1)}), ordersOf(orders));
   }
}

// --- numbering ---------------------------------------------------------------------

TEST(AutomapperNumbering, InitialNumbersPerMode)
{
   Reaction rxn;
   tavrel_test::readReaction("[CH3:1]C.[OH:3]CC>>[CH3:7]CO", rxn);
   std::vector<int> r = slotsOf(rxn, BaseReaction::ROLE_REACTANT);
   int p = slotsOf(rxn, BaseReaction::ROLE_PRODUCT)[0];

   ReactionAutomapper keep(rxn);
   keep._mapMode = ReactionAutomapper::MAP_KEEP;
   keep._initMappings(rxn);
   // The given 1 and 3 are also the running positions of their atoms, so filling the gaps leads to
   // 1 to 5 across both reactants. The product is cleared, including its given 7, because its
   // numbers come later from the matching.
   EXPECT_EQ((std::vector<int>{1, 2}), aamOf(rxn, r[0]));
   EXPECT_EQ((std::vector<int>{3, 4, 5}), aamOf(rxn, r[1]));
   EXPECT_EQ((std::vector<int>{0, 0, 0}), aamOf(rxn, p));

   for (int mode : {ReactionAutomapper::MAP_DISCARD, ReactionAutomapper::MAP_ALTER})
   {
      // The keep run has filled these arrays, and so does each pass of this loop. The given
      // numbers are put back before every mode so that it starts from the same input.
      setAam(rxn, r[0], {1, 0});
      setAam(rxn, r[1], {3, 0, 0});
      ReactionAutomapper am(rxn);
      am._mapMode = mode;
      am._initMappings(rxn);
      EXPECT_EQ((std::vector<int>{1, 2}), aamOf(rxn, r[0]));
      EXPECT_EQ((std::vector<int>{3, 4, 5}), aamOf(rxn, r[1]));
   }
}

TEST(AutomapperNumbering, EqualCandidatesKeepTheFirst)
{
   Reaction rxn;
   tavrel_test::readReaction("CCO>>CCO", rxn);
   ReactionAutomapper am(rxn);
   am._mapMode = ReactionAutomapper::MAP_DISCARD;
   am._initMappings(rxn);

   Array<int> candidate;
   struct Step
   {
      std::vector<int> candidate;
      int idle;
      int new_numbers;
      std::vector<int> stored;
   };
   // The rows depend on each other: one mapper and one reaction serve them all, and each candidate
   // competes with the winner of the rows before it. Row five has only one numbered atom and loses
   // against two, even with 9 and 9 in the other criteria; the last row has three and wins with 0
   // and 0.
   const Step steps[] = {
       {{1, 2, 0}, 0, 2, {1, 2, 0}},
       {{2, 1, 0}, 0, 2, {1, 2, 0}}, // equal in every count: the earlier stays
       {{2, 1, 0}, 1, 2, {2, 1, 0}}, // fewer reactants needed
       {{1, 2, 0}, 1, 3, {1, 2, 0}}, // more numbers new to the products
       {{3, 0, 0}, 9, 9, {1, 2, 0}}, // fewer atoms never win
       {{1, 2, 3}, 0, 0, {1, 2, 3}},
   };
   for (const Step &step : steps)
   {
      tavrel_test::setArray(candidate, step.candidate);
      // Set by hand in place of a product search, so the count of new numbers can vary
      // independently of the candidate itself.
      am._numberUsed[0] = step.new_numbers;
      am._chooseBestMapping(rxn, candidate, 1, step.idle);
      EXPECT_EQ(step.stored, aamOf(rxn, 1));
   }
}

// --- whole runs ----------------------------------------------------------------------

TEST(Automap, NoProductsLeaveNoNumbers)
{
   // the validation before and after the mapping drops numbers without a partner
   for (int mode : {0, 1, 2})
   {
      Reaction rxn;
      tavrel_test::readReaction("[CH3:1][CH2:2]O.CC>>", rxn);
      ReactionAutomapper am(rxn);
      am.automap(mode);
      // The given 1 and 2 have to vanish in every mode, and so do the numbers the mapping itself
      // hands out to reactant atoms.
      for (int r : slotsOf(rxn, BaseReaction::ROLE_REACTANT))
         for (int v : aamOf(rxn, r))
            EXPECT_EQ(0, v) << "mode " << mode;
   }
}

TEST(Automap, CatalystsLoseTheirNumbers)
{
   for (int mode : {0, 1, 2})
   {
      Reaction rxn;
      tavrel_test::readReaction("CCO>[CH3:9][OH:2]>CCO", rxn);
      ReactionAutomapper am(rxn);
      am.automap(mode);
      int cat = slotsOf(rxn, BaseReaction::ROLE_CATALYST)[0];
      EXPECT_EQ((std::vector<int>{0, 0}), aamOf(rxn, cat)) << "mode " << mode;
      // Slot 0 is the reactant. The atoms of CCO are all distinct by their surroundings, so there
      // is one full map and both sides must show the same list.
      EXPECT_EQ(aamOf(rxn, 0), aamOf(rxn, slotsOf(rxn, BaseReaction::ROLE_PRODUCT)[0]));
      EXPECT_TRUE(numbersPairOneElement(rxn));
   }
}

TEST(Automap, ProductHydrogensGetNoNumbers)
{
   Reaction rxn;
   tavrel_test::readReaction("[H]OC>>[H]OC", rxn);
   ReactionAutomapper am(rxn);
   am.automap(ReactionAutomapper::MAP_DISCARD);
   // The reactant atoms start out as 1, 2, 3 in atom order. The product's hydrogen does not take
   // the 1, which then has no partner and disappears from the reactant too; oxygen and carbon keep
   // 2 and 3.
   EXPECT_EQ((std::vector<int>{0, 2, 3}), aamOf(rxn, 1));
   EXPECT_EQ((std::vector<int>{0, 2, 3}), aamOf(rxn, 0));

   // given numbers of hydrogens stay in keep mode
   Reaction kept;
   tavrel_test::readReaction("[CH3:1][O:2][H:3]>>[CH3:1][O:2][H:3]", kept);
   ReactionAutomapper am2(kept);
   am2.automap(ReactionAutomapper::MAP_KEEP);
   EXPECT_EQ((std::vector<int>{1, 2, 3}), aamOf(kept, 1));
   EXPECT_EQ((std::vector<int>{1, 2, 3}), aamOf(kept, 0));
}

TEST(Automap, DisconnectedReactantCarriesBackIntoOneMolecule)
{
   Molecule both;
   tavrel_test::loadSmiles("CCO.CCN", both);
   Reaction rxn;
   // Adds "CCO.CCN" as a single reactant with two components. Written in a reaction SMILES, the
   // dot would have made two reactants and the carry-back into one molecule would not be
   // exercised.
   rxn.addReactantCopy(both, nullptr, nullptr);
   // The products come in the opposite order and are written backwards, so neither slot order nor
   // atom order leads to the right pairs by accident.
   tavrel_test::addSmiles(rxn, BaseReaction::ROLE_PRODUCT, "NCC");
   tavrel_test::addSmiles(rxn, BaseReaction::ROLE_PRODUCT, "OCC");
   ReactionAutomapper am(rxn);
   am.automap(ReactionAutomapper::MAP_DISCARD);
   EXPECT_TRUE(numbersPairOneElement(rxn));
   EXPECT_TRUE(fullyMappedKeepingBonds(rxn));
}

TEST(Automap, GivenPairsGuideKeepAndAlter)
{
   // the given map pairs the methyls crosswise
   const char *text = "[CH3:1][CH:5]([CH3:2])[OH:6]>>[CH3:2][CH:5]([CH3:1])[OH:6]";
   struct Case
   {
      int mode;
      std::vector<int> reactant, product;
   };
   // Discard ignores the given pairs and matches the atoms in order. Alter keeps the pairs but
   // renumbers them: the product's first methyl carries 2, which is the reactant's third atom, now
   // numbered 3, hence {3, 2, 1, 4}. Keep leaves both the pairs and the numbers as they were
   // written.
   const Case cases[] = {
       {ReactionAutomapper::MAP_DISCARD, {1, 2, 3, 4}, {1, 2, 3, 4}},
       {ReactionAutomapper::MAP_ALTER, {1, 2, 3, 4}, {3, 2, 1, 4}},
       {ReactionAutomapper::MAP_KEEP, {1, 5, 2, 6}, {2, 5, 1, 6}},
   };
   for (const Case &c : cases)
   {
      Reaction rxn;
      tavrel_test::readReaction(text, rxn);
      ReactionAutomapper am(rxn);
      am.automap(c.mode);
      EXPECT_EQ(c.reactant, aamOf(rxn, 0)) << "mode " << c.mode;
      EXPECT_EQ(c.product, aamOf(rxn, 1)) << "mode " << c.mode;
   }
}

TEST(Automap, KeepNumbersNewAtomsOnly)
{
   // a number far beyond the atom count costs nothing: numbers are never indices
   for (const char *big : {"4", "2000000000"})
   {
      std::string n = big;
      Reaction rxn;
      tavrel_test::readReaction("[CH3:" + n + "]CO>>[CH3:" + n + "]CO", rxn);
      ReactionAutomapper am(rxn);
      am.automap(ReactionAutomapper::MAP_KEEP);
      int v = std::stoi(n);
      // New atoms count up from 1 and not from the given number on, so 4 and 2000000000 lead to
      // the same 1 and 2. The larger value still fits an int, which std::stoi needs.
      EXPECT_EQ((std::vector<int>{v, 1, 2}), aamOf(rxn, 0));
      EXPECT_EQ((std::vector<int>{v, 1, 2}), aamOf(rxn, 1));
   }
}

// --- cancellation handler -------------------------------------------------------------

namespace
{
   // Gives the same answer to every question and counts the questions. It also notes whether it
   // was the installed handler each time it was asked.
   class CountingHandler : public CancellationHandler
   {
   public:
      explicit CountingHandler(bool cancel) : cancel(cancel), calls(0), saw_itself(true)
      {
      }
      bool isCancelled() override
      {
         calls++;
         // The flag starts as true and can only fall, so one question asked while another handler
         // was installed is enough to show up at the end.
         if (getCancellationHandler() != this)
            saw_itself = false;
         return cancel;
      }
      const char *cancelledRequestMessage() override
      {
         return "stopped by the test";
      }
      bool cancel;
      int calls;
      bool saw_itself;
   };

   class ThrowingHandler : public CancellationHandler
   {
   public:
      bool isCancelled() override
      {
         // Thrown from within a callback, so automap() is left by unwinding and not by a return;
         // whatever it installed has to be undone on that path too.
         throw std::runtime_error("inside the search");
      }
      const char *cancelledRequestMessage() override
      {
         return "";
      }
   };

   // Both sides have twelve heavy atoms of the same elements, so an undisturbed run can number
   // every product atom, the chloride included.
   const char *const AMIDE = "CC(=O)Cl.NCC1=CC=CC=C1>>CC(=O)NCC1=CC=CC=C1.Cl";
} // namespace

// A mapper given no handler of its own takes the session's: a cancel of the session (a statement
// timeout, a cancel request of the server) reaches the mapping too.
TEST(AutomapCancellation, SessionHandlerIsTheDefault)
{
   for (bool cancel : {false, true})
   {
      // read first: a cancelled session stops the reader as well
      Reaction rxn;
      tavrel_test::readReaction(AMIDE, rxn);

      CountingHandler session_handler(cancel);
      // The session handler is installed before the mapper is built, because the constructor is
      // what picks it up. The previous one is kept for the restore.
      CancellationHandler *before = setCancellationHandler(&session_handler);
      ReactionAutomapper am(rxn);
      EXPECT_EQ(&session_handler, am.cancellation_handler);
      am.automap(ReactionAutomapper::MAP_DISCARD);

      EXPECT_EQ(&session_handler, getCancellationHandler());
      // The handler lives on the stack of this loop pass. It has to be taken out before the pass
      // ends, or the global pointer would refer to a destroyed object.
      setCancellationHandler(before);
      EXPECT_GT(session_handler.calls, 0) << cancel;
      // A cancelled run may leave atoms without numbers, so completeness is asked only of the pass
      // that was allowed to finish.
      if (!cancel)
      {
         EXPECT_TRUE(numbersPairOneElement(rxn));
         int p = slotsOf(rxn, BaseReaction::ROLE_PRODUCT)[0];
         for (int v : aamOf(rxn, p))
            EXPECT_GT(v, 0);
      }
   }
}

TEST(AutomapCancellation, OwnHandlerIsInstalledAndHonoured)
{
   // Answers false throughout, so reading the reaction is not disturbed in either pass of the
   // loop.
   CountingHandler session_handler(false);
   CancellationHandler *before = setCancellationHandler(&session_handler);

   for (bool cancel : {false, true})
   {
      CountingHandler own(cancel);
      Reaction rxn;
      tavrel_test::readReaction(AMIDE, rxn);
      // the reader asks the session's handler; the mapping never does
      int session_calls = session_handler.calls;
      ReactionAutomapper am(rxn);
      // Replaces the default taken in the constructor, so it has to be set after construction and
      // before the run.
      am.cancellation_handler = &own;
      am.automap(ReactionAutomapper::MAP_DISCARD);
      EXPECT_EQ(session_calls, session_handler.calls);
      EXPECT_GT(own.calls, 0);
      // While the mapping runs, its own handler is also the global one, so code further down that
      // asks the global handler gets the same answer.
      EXPECT_TRUE(own.saw_itself);
      EXPECT_EQ(&session_handler, getCancellationHandler());
      // Holds for the cancelled pass as well: a partial result may lack numbers, but those left
      // are paired.
      EXPECT_TRUE(numbersPairOneElement(rxn));
   }
   setCancellationHandler(before);
}

namespace
{
   // Reports a cancel from its n-th question on.
   class CancelAtCall : public CancellationHandler
   {
   public:
      // With n = 3 the answers are false, false, true and then true for good; n = 1 cancels at the
      // first question.
      explicit CancelAtCall(int n) : n(n), calls(0)
      {
      }
      bool isCancelled() override
      {
         return ++calls >= n;
      }
      const char *cancelledRequestMessage() override
      {
         return "stopped by the test";
      }
      int n, calls;
   };
} // namespace

// Wherever a cancel meets the mapping, the numbers left pair one reactant atom with one product atom
// of its element: the final check either verified them or, cut short, kept none. A mapping that is
// never cancelled numbers every product atom.
TEST(AutomapCancellation, EveryCancelPointLeavesPairedNumbers)
{
   Reaction probe;
   tavrel_test::readReaction(AMIDE, probe);
   // Set far beyond the number of questions a run asks, so this probe runs to its end and its
   // counter gives the length of the loop below.
   CancelAtCall never(1 << 30);
   ReactionAutomapper uncancelled(probe);
   uncancelled.cancellation_handler = &never;
   uncancelled.automap(ReactionAutomapper::MAP_DISCARD);
   // A run asking only once or twice would leave no cancel point between the first and the last
   // question.
   ASSERT_GT(never.calls, 2);

   // Relies on a run asking the same number of questions each time. At n = never.calls the cancel
   // meets the last question; at one more it is not reached, and that pass has to give the
   // complete map.
   for (int n = 1; n <= never.calls + 1; n++)
   {
      SCOPED_TRACE(n);
      Reaction rxn;
      tavrel_test::readReaction(AMIDE, rxn);
      CancelAtCall handler(n);
      ReactionAutomapper am(rxn);
      am.cancellation_handler = &handler;
      am.automap(ReactionAutomapper::MAP_DISCARD);
      EXPECT_TRUE(numbersPairOneElement(rxn));
      if (n > never.calls)
      {
         int p = slotsOf(rxn, BaseReaction::ROLE_PRODUCT)[0];
         for (int v : aamOf(rxn, p))
            EXPECT_GT(v, 0);
      }
   }
}

TEST(AutomapCancellation, PreviousHandlerBackAfterAnException)
{
   CountingHandler session_handler(false);
   CancellationHandler *before = setCancellationHandler(&session_handler);

   ThrowingHandler thrower;
   Reaction rxn;
   tavrel_test::readReaction(AMIDE, rxn);
   ReactionAutomapper am(rxn);
   am.cancellation_handler = &thrower;
   // The mapper's guard has to put the session handler back while the exception passes through,
   // which the next line verifies. Only then does the test restore the handler it found itself.
   EXPECT_THROW(am.automap(ReactionAutomapper::MAP_DISCARD), std::runtime_error);
   EXPECT_EQ(&session_handler, getCancellationHandler());
   setCancellationHandler(before);
}

// --- dissociation and dimerization ------------------------------------------------------------

namespace
{
   // One product molecule from SMILES (several components allowed) with the given numbers.
   void buildOneProduct(Reaction &rxn, const char *reactant, const std::vector<int> &reactant_aam,
                        const char *product, const std::vector<int> &product_aam)
   {
      // The reactant is added first, so in an empty reaction it takes slot 0 and the product slot
      // 1, as the callers expect. A dotted product stays one molecule, and its numbers run through
      // the components in the order written.
      int r = tavrel_test::addSmiles(rxn, BaseReaction::ROLE_REACTANT, reactant);
      int p = tavrel_test::addSmiles(rxn, BaseReaction::ROLE_PRODUCT, product);
      setAam(rxn, r, reactant_aam);
      setAam(rxn, p, product_aam);
   }
} // namespace

TEST(AutomapperPasses, DissociationCopiesNumbersOfTheMappedTwin)
{
   struct Case
   {
      const char *name;
      const char *product;
      std::vector<int> given, expected;
   };
   // A twin receives the numbers of the atoms it matches, not of the positions: in "CCCO.OCCC" the
   // second part begins with the oxygen, so it reads 4, 3, 2, 1. The last three rows stay as
   // given: three numbered atoms are too few, two unnumbered ones are fewer than the four
   // numbered, and CNCN does not match CCCO.
   const Case cases[] = {
       {"repeated four-atom part", "CCCO.CCCO", {1, 2, 3, 4, 0, 0, 0, 0}, {1, 2, 3, 4, 1, 2, 3, 4}},
       {"repeated part written the other way", "CCCO.OCCC", {1, 2, 3, 4, 0, 0, 0, 0}, {1, 2, 3, 4, 4, 3, 2, 1}},
       {"three numbered atoms", "CCO.CCO", {1, 2, 3, 0, 0, 0}, {1, 2, 3, 0, 0, 0}},
       {"fewer unmapped than mapped", "CCCO.CC", {1, 2, 3, 4, 0, 0}, {1, 2, 3, 4, 0, 0}},
       {"no twin", "CCCO.CNCN", {1, 2, 3, 4, 0, 0, 0, 0}, {1, 2, 3, 4, 0, 0, 0, 0}},
   };
   for (const Case &c : cases)
   {
      Reaction rxn;
      buildOneProduct(rxn, "CCCO", {1, 2, 3, 4}, c.product, c.given);
      ReactionAutomapper am(rxn);
      // Called directly and not through automap(), so the numbers set above are exactly what the
      // pass sees, and the reactant's have to come out unchanged.
      am._considerDissociation();
      EXPECT_EQ(c.expected, aamOf(rxn, 1)) << c.name;
      EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), aamOf(rxn, 0)) << c.name;
   }
}

TEST(AutomapperPasses, DimerizationNumbersTheSecondHalf)
{
   struct Case
   {
      const char *name;
      const char *product;
      std::vector<int> given, expected;
   };
   // In the diol the first five atoms carry the whole butanol. The rest is a second copy met from
   // its carbon end, so the numbers mirror at the middle: 1 2 3 4 5 | 5 4 3 2 1. A rest of four
   // atoms still gets numbers, while one of three is left alone.
   const Case cases[] = {
       // butanol A, the diol A-A with one half mapped
       {"A-A dimer", "OCCCCCCCCO", {1, 2, 3, 4, 5, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 5, 4, 3, 2, 1}},
       {"three-atom rest", "OCCCC.CCC", {1, 2, 3, 4, 5, 0, 0, 0}, {1, 2, 3, 4, 5, 0, 0, 0}},
       {"four-atom rest", "OCCCC.CCCC", {1, 2, 3, 4, 5, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 5, 4, 3, 2}},
   };
   for (const Case &c : cases)
   {
      Reaction rxn;
      buildOneProduct(rxn, "OCCCC", {1, 2, 3, 4, 5}, c.product, c.given);
      ReactionAutomapper am(rxn);
      am._considerDimerization();
      std::vector<int> got = aamOf(rxn, 1);
      SCOPED_TRACE(c.name);
      // numbered atoms never change; the new numbers follow the reactant's bonds
      for (size_t i = 0; i < c.given.size(); i++)
      {
         if (c.given[i] != 0)
         {
            EXPECT_EQ(c.given[i], got[i]);
         }
      }
      // In every row the first five atoms are the numbered half, so the rest begins at index 5.
      std::vector<int> got_rest(got.begin() + 5, got.end()), expected_rest(c.expected.begin() + 5, c.expected.end());
      // A bare carbon chain can be laid on the reactant from either end: for the four-atom rest 5,
      // 4, 3, 2 and 2, 3, 4, 5 both follow its bonds, and which one comes out depends on the
      // search.
      std::vector<int> reversed_rest(expected_rest.rbegin(), expected_rest.rend());
      if (expected_rest == std::vector<int>(expected_rest.size(), 0))
         EXPECT_EQ(expected_rest, got_rest);
      else
         EXPECT_TRUE(got_rest == expected_rest || got_rest == reversed_rest) << ::testing::PrintToString(got_rest);
   }
}

TEST(AutomapperPasses, RemoveUnusedInfoCutsOnlyMadeOrBroken)
{
   Reaction rxn;
   int r = tavrel_test::addSmiles(rxn, BaseReaction::ROLE_REACTANT, "CCCCC[H]");
   Molecule &mol = rxn.getMolecule(r);
   setAam(rxn, r, {1, 2, 3, 4, 0, 6});
   Array<int> &rc = rxn.getReactingCenterArray(r);
   // All three marks contain the bit 4, as 12 = 8 + 4 and 6 = 4 + 2, yet only the bond marked with
   // plain 4 is cut. The pass therefore has to compare the whole value; testing the bit alone
   // would cut all three bonds.
   rc[mol.findEdgeIndex(0, 1)] = 4;
   rc[mol.findEdgeIndex(1, 2)] = 12;
   rc[mol.findEdgeIndex(2, 3)] = 6;
   ReactionAutomapper am(rxn);

   Reaction copy;
   // The pass deletes atoms and bonds in the reaction it is given, so each call works on its own
   // clone.
   copy.clone(rxn, nullptr, nullptr, nullptr);
   am._removeUnusedInfo(copy, 0, false);
   Molecule &kept = copy.getMolecule(0);
   EXPECT_EQ(4, kept.vertexCount()); // the unnumbered carbon and the hydrogen go
   EXPECT_EQ(-1, kept.findEdgeIndex(0, 1));
   EXPECT_NE(-1, kept.findEdgeIndex(1, 2));
   EXPECT_NE(-1, kept.findEdgeIndex(2, 3));

   Reaction copy2;
   copy2.clone(rxn, nullptr, nullptr, nullptr);
   // The flag turns the choice of atoms around: now the numbered ones go and the unnumbered
   // carbon, atom 4, is what remains. The hydrogen goes in both cases, although it carries the
   // number 6.
   am._removeUnusedInfo(copy2, 0, true);
   Molecule &rest = copy2.getMolecule(0);
   EXPECT_EQ(1, rest.vertexCount());
   EXPECT_TRUE(rest.hasVertex(4));
}

TEST(AutomapperPasses, RemoveSmallComponents)
{
   Molecule mol;
   tavrel_test::loadSmiles("CC.CCC.C.OCCO.N", mol);
   Reaction rxn;
   ReactionAutomapper am(rxn);
   // The components hold 2, 3, 1, 4 and 1 atoms. Those with fewer than three go, which are atoms 0
   // and 1, atom 5 and atom 10; the others keep their indices, so the result has gaps. The empty
   // reaction only serves to build the mapper.
   am._removeSmallComponents(mol);
   std::vector<int> left;
   for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
      left.push_back(a);
   EXPECT_EQ((std::vector<int>{2, 3, 4, 6, 7, 8, 9}), left);
}

// --- properties of whole maps ------------------------------------------------------------------

TEST(AutomapProperties, HandWrittenReactions)
{
   const char *reactions[] = {
       "CCO.CC(=O)O>>CC(=O)OCC.O",                          // esterification
       "CC(=O)O.NCc1ccccc1>>CC(=O)NCc1ccccc1.O",            // amide coupling
       "CC(=O)Cl.NCC1=CC=CC=C1>>CC(=O)NCC1=CC=CC=C1.Cl",    // amide from the acid chloride
       "CCCBr.[OH-]>>CCCO.[Br-]",                           // SN2
       "C=CC=C.C=CC(=O)OC>>COC(=O)C1CCC=CC1",               // Diels-Alder
       "OC(=O)c1ccccc1O.CC(=O)OC(C)=O>>CC(=O)Oc1ccccc1C(O)=O.CC(O)=O", // aspirin
   };
   for (const char *text : reactions)
   {
      for (int mode : {0, 1, 2})
      {
         Reaction rxn;
         tavrel_test::readReaction(text, rxn);
         ReactionAutomapper am(rxn);
         am.automap(mode);
         // Only the pairing is asked for. These reactions make and break bonds, so the stricter
         // check that keeps every reactant bond would fail on a correct map.
         EXPECT_TRUE(numbersPairOneElement(rxn)) << text << " mode " << mode;
      }
   }
}

namespace
{
   std::vector<std::string> drugLikeSingleComponent(size_t step, size_t limit)
   {
      std::vector<std::string> res;
      // the shared data lie beside the source tree
      const std::string here = __FILE__;
      // Cuts the path of this source at its last "/tests/" part and goes on from there. A file
      // that cannot be opened gives an empty list and no error, which the minimum counts in the
      // identity and swapped-pairs tests turn into a failure.
      std::ifstream in(here.substr(0, here.rfind("/tests/")) + "/../shared/data/drug_like.smi");
      std::string line;
      size_t n = 0;
      while (std::getline(in, line) && res.size() < limit)
      {
         std::string smiles = line.substr(0, line.find_first_of(" \t"));
         // Skipped before the counter moves, so the step counts accepted molecules and not lines.
         // With step 23 the accepted ones numbered 0, 23, 46 and so on are taken, the same in
         // every run as long as the data stay the same.
         if (smiles.empty() || smiles.find('.') != std::string::npos)
            continue;
         if (n++ % step == 0)
            res.push_back(smiles);
      }
      return res;
   }

   // Counts the atoms present as vertices, so implicit hydrogens are left out: "CCO" gives two of
   // element 6 and one of element 8.
   std::map<int, int> elementCounts(const std::string &smiles)
   {
      Molecule mol;
      tavrel_test::loadSmiles(smiles, mol);
      std::map<int, int> counts;
      for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         counts[mol.getAtomNumber(a)]++;
      return counts;
   }

   // Needs at least as many atoms of each element: {6: 3, 8: 1} contains {6: 2}, but not {6: 2, 7:
   // 1}. Equal counts contain each other, so isomers are turned down by the caller as well.
   bool containsCounts(const std::map<int, int> &big, const std::map<int, int> &small)
   {
      for (auto &e : small)
      {
         auto it = big.find(e.first);
         if (it == big.end() || it->second < e.second)
            return false;
      }
      return true;
   }
} // namespace

TEST(AutomapProperties, DrugLikeIdentity)
{
   std::vector<std::string> molecules = drugLikeSingleComponent(23, 40);
   // Stops here if the data are missing or too few; otherwise the loop could pass without having
   // tested anything.
   ASSERT_GE(molecules.size(), 30u);
   for (const std::string &a : molecules)
   {
      Reaction rxn;
      tavrel_test::readReaction(a + ">>" + a, rxn);
      ReactionAutomapper am(rxn);
      am.automap(ReactionAutomapper::MAP_DISCARD);
      EXPECT_TRUE(numbersPairOneElement(rxn)) << a;
      EXPECT_TRUE(fullyMappedKeepingBonds(rxn)) << a;
      // Both sides are the same molecule, so a mark for a made, broken or changed bond can only
      // come from a wrong pairing.
      EXPECT_TRUE(noChangedBondMarks(rxn)) << a;
   }
}

TEST(AutomapProperties, DrugLikeSwappedPairs)
{
   std::vector<std::string> molecules = drugLikeSingleComponent(17, 60);
   int pairs = 0;
   // Writing i + 1 < size() avoids size() - 1, which would wrap around for an empty list. Pairs
   // overlap: a molecule can be the second of one pair and the first of the next.
   for (size_t i = 0; i + 1 < molecules.size() && pairs < 12; i++)
   {
      const std::string &a = molecules[i], &b = molecules[i + 1];
      // neither can be a substructure of the other when each has an element count the other lacks
      std::map<int, int> ca = elementCounts(a), cb = elementCounts(b);
      if (containsCounts(ca, cb) || containsCounts(cb, ca))
         continue;
      pairs++;
      Reaction rxn;
      // The products stand in swapped order, so pairing reactants and products slot by slot would
      // give a wrong map.
      tavrel_test::readReaction(a + "." + b + ">>" + b + "." + a, rxn);
      ReactionAutomapper am(rxn);
      am.automap(ReactionAutomapper::MAP_DISCARD);
      EXPECT_TRUE(numbersPairOneElement(rxn)) << a << " " << b;
      EXPECT_TRUE(fullyMappedKeepingBonds(rxn)) << a << " " << b;
      EXPECT_TRUE(noChangedBondMarks(rxn)) << a << " " << b;
   }
   // The loop stops at twelve pairs but may find fewer after the filter. Below eight the test
   // would say too little, so that counts as a failure.
   EXPECT_GE(pairs, 8);
}

TEST(AutomapProperties, KeepModeLeavesGivenNumbersOrClearsThem)
{
   std::vector<std::string> molecules = drugLikeSingleComponent(41, 20);
   for (const std::string &a : molecules)
   {
      Reaction rxn;
      tavrel_test::readReaction(a + ">>" + a, rxn);
      // scattered numbers, each on both sides (so none is dropped as an
      // orphan), many of them pairing different atoms
      std::vector<std::vector<int>> given;
      for (int s = rxn.begin(); s != rxn.end(); s = rxn.next(s))
      {
         BaseMolecule &mol = rxn.getBaseMolecule(s);
         Array<int> &aam = rxn.getAAMArray(s);
         int k = 0;
         for (int at = mol.vertexBegin(); at != mol.vertexEnd(); at = mol.vertexNext(at), k++)
         {
            // Numbers go to every third atom only, so the mapping has to work around given numbers
            // and also fill the gaps between them.
            if (k % 3 != 0)
               continue;
            // the product swaps the numbers of neighbouring numbered atoms
            int partner = ((k / 3) ^ 1) * 3;
            // The reactant gets 1, 4, 7, 10 at atoms 0, 3, 6, 9. XOR with 1 swaps neighbours in
            // that list, so the product has 4 at atom 0 and 1 at atom 3. With eight atoms, atom 6
            // would have its partner at 9, outside the molecule, and keeps its own 7; that way
            // both sides carry the same set of numbers.
            aam[at] = (s == 0 || partner >= mol.vertexCount()) ? k + 1 : partner + 1;
         }
         // Taken before the mapper runs and stored in slot order; the check below walks the slots
         // in the same order and uses idx to find the matching list.
         given.push_back(aamOf(rxn, s));
      }
      ReactionAutomapper am(rxn);
      am.automap(ReactionAutomapper::MAP_KEEP);
      int idx = 0;
      for (int s = rxn.begin(); s != rxn.end(); s = rxn.next(s), idx++)
      {
         std::vector<int> after = aamOf(rxn, s);
         for (size_t i = 0; i < after.size(); i++)
         {
            // Atoms that had no number may receive one freely. A given number may be cleared when
            // its pair cannot be kept, but it must not turn into a different one.
            if (given[idx][i] != 0)
            {
               EXPECT_TRUE(after[i] == given[idx][i] || after[i] == 0) << a << " slot " << s << " atom " << i;
            }
         }
      }
   }
}

namespace
{
   // Every number left is carried on both sides; catalysts carry none.
   ::testing::AssertionResult numbersOnBothSides(BaseReaction &rxn)
   {
      std::map<int, int> roles;
      for (int s = rxn.begin(); s != rxn.end(); s = rxn.next(s))
      {
         // The role of a slot is found by looking it up in the slot list of each role, and it is
         // then merged into the entry of every number the slot carries.
         int role = 0;
         for (int r : {BaseReaction::ROLE_REACTANT, BaseReaction::ROLE_PRODUCT, BaseReaction::ROLE_CATALYST})
         {
            std::vector<int> of_role = slotsOf(rxn, r);
            if (std::find(of_role.begin(), of_role.end(), s) != of_role.end())
               role = r;
         }
         for (int v : aamOf(rxn, s))
            if (v > 0)
               roles[v] |= role;
      }
      // Elements play no part here, unlike in numbersPairOneElement. A reaction with no numbers
      // left passes, which is the right outcome when it has no products.
      for (auto &e : roles)
         if (e.second != (BaseReaction::ROLE_REACTANT | BaseReaction::ROLE_PRODUCT))
            return ::testing::AssertionFailure() << "number " << e.first << " in roles " << e.second;
      return ::testing::AssertionSuccess();
   }
} // namespace

TEST(AutomapRobustness, RandomNumbersAndMarks)
{
   // reactions put together at random, with numbers and marks that make no
   // sense: every run ends, and leaves only numbers with a partner
   std::vector<std::string> pool = drugLikeSingleComponent(29, 30);
   // Adds single atoms, ions, a small ring and a lone hydrogen to the larger molecules, so
   // reactants of very different sizes meet in one reaction.
   for (const char *extra : {"O", "Cl", "[Na+]", "CC(=O)O", "[OH-]", "C1CC1", "[H]"})
      pool.push_back(extra);
   // The seed is fixed and the generator's sequence is laid down by the C++ standard. Taking
   // remainders directly avoids the library's distributions, whose results may differ between
   // implementations, so a failing round comes back on the next run.
   std::mt19937 rng(37);
   const int marks[] = {-1, 0, 1, 2, 3, 4, 6, 8, 12, 15};

   for (int round = 0; round < 150; round++)
   {
      std::string text;
      std::vector<std::string> reactants;
      int n = 1 + (int)(rng() % 3);
      for (int i = 0; i < n; i++)
         reactants.push_back(pool[rng() % pool.size()]);
      for (int i = 0; i < n; i++)
         text += (i ? "." : "") + reactants[i];
      text += rng() % 4 == 0 ? ">O>" : ">>";
      // Zero to two products. With zero the text ends in ">" and every number has to be gone after
      // the run.
      int m = (int)(rng() % 3);
      // About two thirds of the products repeat a reactant and can be mapped in full; the others
      // come from the pool and may share little with the reactants.
      for (int i = 0; i < m; i++)
         text += (i ? "." : "") + (rng() % 3 == 0 ? pool[rng() % pool.size()] : reactants[rng() % reactants.size()]);

      Reaction rxn;
      tavrel_test::readReaction(text, rxn);
      for (int s = rxn.begin(); s != rxn.end(); s = rxn.next(s))
      {
         Array<int> &aam = rxn.getAAMArray(s);
         // About half of the atoms get a number from 0 to 39. Repeats within a molecule, numbers
         // on one side only and numbers on catalysts all occur this way.
         for (int a = 0; a < aam.size(); a++)
            aam[a] = rng() % 2 ? (int)(rng() % 40) : 0;
         Array<int> &rc = rxn.getReactingCenterArray(s);
         // Marks are drawn per bond without regard to the structure or the numbers, so the run has
         // to cope with marks that contradict the map.
         for (int b = 0; b < rc.size(); b++)
            rc[b] = marks[rng() % (sizeof(marks) / sizeof(marks[0]))];
      }
      int mode = (int)(rng() % 3);
      ReactionAutomapper am(rxn);
      SCOPED_TRACE(testing::Message() << text << " mode " << mode);
      // An exception ends the test at this round, and the trace above names the reaction and the
      // mode it happened in.
      ASSERT_NO_THROW(am.automap(mode));
      EXPECT_TRUE(numbersOnBothSides(rxn));
   }
}
