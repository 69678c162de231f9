/*
 * Exercises plain reactions and the base they share with query reactions. Molecules sit in
 * numbered slots, and beside each one run arrays indexed by its atoms (map numbers, inversions)
 * and by its bonds (reacting centres). Removing a molecule leaves a hole that the next added one
 * fills, while cloning closes the holes and renumbers both slots and atoms, so several tests
 * follow indices from the old numbering to the new. Error texts are compared in full, so rewording
 * a message means changing it here as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "reaction/query_reaction.h"
#include "reaction/reaction.h"
#include "reaction/reaction_test_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   const int R = BaseReaction::ROLE_REACTANT;
   const int P = BaseReaction::ROLE_PRODUCT;
   const int C = BaseReaction::ROLE_CATALYST;
} // namespace

TEST(ReactionTest, EmptyReaction)
{
   Reaction rxn;
   EXPECT_EQ(0, rxn.begin());
   EXPECT_EQ(0, rxn.end());
   EXPECT_EQ(0, rxn.count());
   // With no molecule to object, the coordinate check and dearomatize() answer true, while
   // aromatize() answers false because nothing became aromatic.
   EXPECT_TRUE(BaseReaction::haveCoord(rxn));
   EXPECT_TRUE(rxn.dearomatize());
   EXPECT_FALSE(rxn.aromatize());
   EXPECT_FALSE(rxn.isQueryReaction());
   EXPECT_EQ(&rxn, &rxn.asReaction());
   EXPECT_EQ("reaction: asQueryReaction(): not a QueryReaction", errorOf([&] { rxn.asQueryReaction(); }));
}

TEST(ReactionTest, RemovalLeavesAHoleThatTheNextMoleculeTakes)
{
   Reaction rxn;
   EXPECT_EQ(0, addSmiles(rxn, R, "CC"));
   EXPECT_EQ(1, addSmiles(rxn, P, "CCO"));
   EXPECT_EQ(2, addSmiles(rxn, C, "O"));
   // Values other than zero go into slot 1 so that the zeros expected further down prove that the
   // next molecule in the slot does not inherit them.
   rxn.getAAMArray(1)[2] = 7;
   rxn.getReactingCenterArray(1)[0] = 4;
   rxn.getInversionArray(1)[2] = 2;

   rxn.remove(1);
   EXPECT_EQ((std::vector<int>{0, 2}), slots(rxn));
   // end() bounds the slot numbers and stays at 3, while count() drops to 2. Code that walks slots
   // must use next() and not count up to count().
   EXPECT_EQ(3, rxn.end());
   EXPECT_EQ(2, rxn.count());
   EXPECT_EQ(1, rxn.reactantCount());
   EXPECT_EQ(0, rxn.productCount());
   EXPECT_EQ(1, rxn.catalystCount());

   // a hole is no molecule: the counts stay
   EXPECT_EQ("pool: trying to remove unused element #1", errorOf([&] { rxn.remove(1); }));
   EXPECT_EQ("pool: access to unused element 1", errorOf([&] { rxn.getBaseMolecule(1); }));
   EXPECT_EQ(2, rxn.count());
   EXPECT_EQ(1, rxn.catalystCount());

   // The new molecule gets slot 1 back, so end() does not grow. A slot number kept from before the
   // removal now names a different molecule.
   EXPECT_EQ(1, addSmiles(rxn, P, "NCO"));
   EXPECT_EQ((std::vector<int>{0, 0, 0}), toVector(rxn.getAAMArray(1)));
   EXPECT_EQ((std::vector<int>{0, 0}), toVector(rxn.getReactingCenterArray(1)));
   EXPECT_EQ((std::vector<int>{0, 0, 0}), toVector(rxn.getInversionArray(1)));
   EXPECT_EQ(1, rxn.productCount());
   EXPECT_EQ(3, rxn.end());
}

TEST(ReactionTest, WalkingByRole)
{
   Reaction rxn;
   addSmiles(rxn, P, "C");
   addSmiles(rxn, C, "O");
   addSmiles(rxn, R, "N");
   addSmiles(rxn, P, "S");

   // A mask may join several roles: R | P picks slots 0, 2 and 3. A mask of 0 matches nothing, so
   // the walk is over at once.
   struct Case
   {
      int mask;
      std::vector<int> expected;
   } cases[] = {
       {R, {2}}, {P, {0, 3}}, {C, {1}}, {R | P, {0, 2, 3}}, {R | P | C, {0, 1, 2, 3}}, {0, {}},
   };
   for (const Case &c : cases)
   {
      std::vector<int> got;
      for (int i = rxn._nextElement(c.mask, -1); i != rxn.end(); i = rxn._nextElement(c.mask, i))
         got.push_back(i);
      EXPECT_EQ(c.expected, got) << "mask " << c.mask;
   }

   Reaction no_catalysts;
   addSmiles(no_catalysts, R, "C");
   // With no slot of the wanted role the search returns end(), which is what stops the loops
   // written this way.
   EXPECT_EQ(no_catalysts.end(), no_catalysts._nextElement(C, -1));
}

TEST(ReactionTest, FindingAtomsAndMolecules)
{
   Reaction rxn;
   int s = addSmiles(rxn, R, "CCNO");
   setArray(rxn.getAAMArray(s), {3, 0, 5, 0});
   setArray(rxn.getReactingCenterArray(s), {0, 12, -1});

   struct Case
   {
      // Atoms 1 and 3 both have the number 0, and the search returns the lower index. The number 4
      // is not in the array, so the answer is -1.
      int aam;
      int atom;
   } cases[] = {{0, 1}, {3, 0}, {5, 2}, {4, -1}};
   for (const Case &c : cases)
      EXPECT_EQ(c.atom, rxn.findAtomByAAM(s, c.aam)) << "map number " << c.aam;

   BaseMolecule &mol = rxn.getBaseMolecule(s);
   EXPECT_EQ(s, rxn.findMolecule(&mol));
   EXPECT_EQ(12, rxn.findReactingCenter(&mol, 1));
   EXPECT_EQ(5, rxn.findAamNumber(&mol, 2));

   // For a molecule outside the reaction, findMolecule answers -1, but the two lookups that have
   // to return a mark or a map number throw instead.
   Molecule stranger;
   EXPECT_EQ(-1, rxn.findMolecule(&stranger));
   EXPECT_EQ("reaction: cannot find reacting center", errorOf([&] { rxn.findReactingCenter(&stranger, 0); }));
   EXPECT_EQ("reaction: cannot find aam number", errorOf([&] { rxn.findAamNumber(&stranger, 0); }));

   rxn.clearAAM();
   EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), toVector(rxn.getAAMArray(s)));
}

TEST(ReactionTest, CopiesOfMoleculesCarryNoReactionData)
{
   Reaction source;
   int s = addSmiles(source, R, "CCO");
   setArray(source.getAAMArray(s), {1, 2, 3});
   source.getBaseMolecule(s).name.readString("ethanol", true);

   Reaction rxn;
   Array<int> mapping, inv_mapping;
   // The molecule brings its own name along, but map numbers belong to the reaction it came from
   // and start at 0 here. With no gaps among the atoms, both mappings are the identity.
   int n = rxn.addProductCopy(source.getBaseMolecule(s), &mapping, &inv_mapping);
   EXPECT_EQ((std::vector<int>{0, 0, 0}), toVector(rxn.getAAMArray(n)));
   EXPECT_EQ((std::vector<int>{0, 1, 2}), toVector(mapping));
   EXPECT_EQ((std::vector<int>{0, 1, 2}), toVector(inv_mapping));
   EXPECT_STREQ("ethanol", rxn.getBaseMolecule(n).name.data());
   EXPECT_EQ(1, rxn.productCount());
}

TEST(ReactionTest, CloneRenumbersSlotsAndAtoms)
{
   Reaction source;
   addSmiles(source, R, "C(C)(O)N");
   addSmiles(source, C, "O");
   addSmiles(source, P, "CN");
   source.remove(1);
   source.name.readString("title", true);

   // atom 1 goes: the copy's atoms are the source's 0, 2 and 3
   source.getBaseMolecule(0).removeAtom(1);
   // The 9s sit at removed atom 1 and at its bond 0, which is gone with it. None of them may turn
   // up in the clone.
   setArray(source.getAAMArray(0), {5, 9, 6, 7});
   setArray(source.getInversionArray(0), {1, 9, 2, 0});
   setArray(source.getReactingCenterArray(0), {9, 4, 8});
   setArray(source.getAAMArray(2), {1, 2});
   setArray(source.getReactingCenterArray(2), {12});

   Reaction rxn;
   Array<int> mol_mapping;
   ObjArray<Array<int>> mappings, inv_mappings;
   // The first output goes from source slot to new slot, with -1 for the hole. The second is
   // indexed by source slot and lists old atoms in new order; the third is indexed by new slot and
   // leads from old atom to new, with -1 for the removed one. That is why their sizes are 3 and 2.
   rxn.clone(source, &mol_mapping, &mappings, &inv_mappings);

   EXPECT_EQ((std::vector<int>{0, -1, 1}), toVector(mol_mapping));
   ASSERT_EQ(3, mappings.size());
   EXPECT_EQ((std::vector<int>{0, 2, 3}), toVector(mappings[0]));
   EXPECT_EQ(0, mappings[1].size());
   EXPECT_EQ((std::vector<int>{0, 1}), toVector(mappings[2]));
   ASSERT_EQ(2, inv_mappings.size());
   EXPECT_EQ((std::vector<int>{0, -1, 1, 2}), toVector(inv_mappings[0]));

   EXPECT_EQ((std::vector<int>{0, 1}), slots(rxn));
   EXPECT_EQ(1, rxn.reactantCount());
   EXPECT_EQ(1, rxn.productCount());
   EXPECT_EQ(0, rxn.catalystCount());
   EXPECT_STREQ("title", rxn.name.data());

   EXPECT_EQ((std::vector<int>{5, 6, 7}), toVector(rxn.getAAMArray(0)));
   EXPECT_EQ((std::vector<int>{1, 2, 0}), toVector(rxn.getInversionArray(0)));
   BaseMolecule &copy = rxn.getBaseMolecule(0);
   // The carbon's bond to the oxygen joined atoms 0 and 2 in the source and joins 0 and 1 here, so
   // the mark 4 has to be looked up by the new ends.
   EXPECT_EQ(4, rxn.getReactingCenter(0, copy.findEdgeIndex(0, 1)));
   EXPECT_EQ(8, rxn.getReactingCenter(0, copy.findEdgeIndex(0, 2)));
   EXPECT_EQ((std::vector<int>{1, 2}), toVector(rxn.getAAMArray(1)));
   EXPECT_EQ((std::vector<int>{12}), toVector(rxn.getReactingCenterArray(1)));

   // without outputs, and again over a filled reaction
   rxn.clone(source, nullptr, nullptr, nullptr);
   // Still two slots: cloning over a filled reaction replaces its molecules and does not add to
   // them.
   EXPECT_EQ((std::vector<int>{0, 1}), slots(rxn));
   EXPECT_EQ((std::vector<int>{5, 6, 7}), toVector(rxn.getAAMArray(0)));
}

TEST(ReactionTest, AromatizeAndDearomatizeVisitEveryMolecule)
{
   Reaction rxn;
   addSmiles(rxn, R, "CCO");
   addSmiles(rxn, R, "C1=CC=CC=C1");
   addSmiles(rxn, P, "C1=CC=CN=C1");
   EXPECT_TRUE(rxn.aromatize());
   // The first molecule has nothing to aromatize, yet the call answered true. Looking at the third
   // shows that the walk did not stop at the first molecule that changed.
   Molecule &third = rxn.getMolecule(2);
   EXPECT_EQ(AROMATIC_BOND_ORDER, third.getBondOrder(third.edgeBegin()));

   EXPECT_TRUE(rxn.dearomatize());
   for (int s = rxn.begin(); s != rxn.end(); s = rxn.next(s))
   {
      Molecule &mol = rxn.getMolecule(s);
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
         EXPECT_NE(AROMATIC_BOND_ORDER, mol.getBondOrder(b));
   }
}

TEST(ReactionTest, BondOrdersSurviveAromatization)
{
   Reaction rxn;
   addSmiles(rxn, R, "O");
   addSmiles(rxn, C, "N");
   addSmiles(rxn, P, "C1=CC=CC=C1");
   rxn.remove(1);

   ObjArray<Array<int>> orders;
   Reaction::saveBondOrders(rxn, orders);
   // The saved orders are indexed by slot, holes included, so removing or adding molecules between
   // saving and loading would break the match.
   ASSERT_EQ(3, orders.size());
   EXPECT_EQ((std::vector<int>{2, 1, 2, 1, 2, 1}), toVector(orders[2]));

   rxn.aromatize();
   // Writes the saved orders back over the aromatic ones, so bond 0 is double and bond 1 single
   // again, as in the SMILES.
   Reaction::loadBondOrders(rxn, orders);
   Molecule &benzene = rxn.getMolecule(2);
   EXPECT_EQ(2, benzene.getBondOrder(0));
   EXPECT_EQ(1, benzene.getBondOrder(1));
}

TEST(ReactionTest, UnfoldedHydrogensHaveNoReactionData)
{
   Reaction rxn;
   int s = addSmiles(rxn, R, "C=O");
   setArray(rxn.getAAMArray(s), {1, 2});
   setArray(rxn.getInversionArray(s), {2, 0});
   setArray(rxn.getReactingCenterArray(s), {8});
   // stale values where the hydrogens go must not survive
   rxn.getAAMArray(s).push(9);
   rxn.getReactingCenterArray(s).push(9);

   rxn.unfoldHydrogens();
   Molecule &mol = rxn.getMolecule(s);
   // The carbon of C=O carries two implicit hydrogens, which become atoms 2 and 3 next to the two
   // that were there.
   ASSERT_EQ(4, mol.vertexCount());
   EXPECT_EQ((std::vector<int>{1, 2, 0, 0}), toVector(rxn.getAAMArray(s)));
   EXPECT_EQ((std::vector<int>{2, 0, 0, 0}), toVector(rxn.getInversionArray(s)));
   for (int h = 2; h < 4; h++)
   {
      EXPECT_EQ(1, mol.getAtomNumber(h));
      int bond = mol.findEdgeIndex(0, h);
      ASSERT_GE(bond, 0);
      // Checked before the mark is read, since the array has to have grown along with the new
      // bonds.
      ASSERT_LT(bond, rxn.getReactingCenterArray(s).size());
      EXPECT_EQ(0, rxn.getReactingCenter(s, bond));
   }
   EXPECT_EQ(8, rxn.getReactingCenter(s, 0));
}

TEST(ReactionTest, ConsistencyAndKindErrors)
{
   Reaction rxn;
   addSmiles(rxn, R, "CC");
   Molecule bad;
   int h = bad.addAtom(1);
   // A hydrogen bound to two carbons can be built and added to a reaction; the consistency check
   // is what rejects it.
   bad.addBond(h, bad.addAtom(6), 1);
   bad.addBond(h, bad.addAtom(6), 1);
   rxn.addProductCopy(bad, nullptr, nullptr);
   EXPECT_EQ("element: 2-connected hydrogen atom", errorOf([&] { Reaction::checkForConsistency(rxn); }));

   QueryMolecule query;
   loadSmarts("CC", query);
   // A plain reaction takes a query molecule without complaint. The error comes later, when
   // getMolecule() has to return it as a Molecule.
   int q = rxn.addCatalystCopy(query, nullptr, nullptr);
   EXPECT_EQ("molecule: casting to molecule is invalid", errorOf([&] { rxn.getMolecule(q); }));

   // neu() returns an empty reaction of the same kind, which the caller has to delete. For another
   // kind asReaction() would throw.
   std::unique_ptr<BaseReaction> fresh(rxn.neu());
   EXPECT_EQ(0, fresh->count());
   EXPECT_EQ(&fresh->asReaction(), fresh.get());
}
