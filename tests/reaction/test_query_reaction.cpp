/*
 * Tests what a query reaction adds to a plain one: its kind checks, the order in which atoms are
 * laid out for substructure search, and the query marks that must follow their atoms through
 * copies. Molecules come mainly from SMARTS, and their arrays are then filled by slot. A
 * transposition lists old atom indices in their new order, so new place i takes its data from old
 * place transposition[i].
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

   // The using-declaration makes the inherited method public, so the atom order can be checked
   // without building a whole transposed reaction.
   class TransposingQuery : public QueryReaction
   {
   public:
      using QueryReaction::_transposeMoleculeForSubstructure;
   };

   using QAtom = QueryMolecule::Atom;
   using QBond = QueryMolecule::Bond;
} // namespace

TEST(QueryReactionTest, Kind)
{
   QueryReaction rxn;
   EXPECT_TRUE(rxn.isQueryReaction());
   EXPECT_EQ(&rxn, &rxn.asQueryReaction());
   EXPECT_EQ("reaction: asReaction(): not a Reaction", errorOf([&] { rxn.asReaction(); }));
   EXPECT_EQ("reaction: Dearomatization not implemented", errorOf([&] { rxn.dearomatize(); }));

   int s = addSmarts(rxn, R, "C1=CC=CC=C1");
   EXPECT_TRUE(rxn.aromatize());
   EXPECT_TRUE(rxn.getQueryMolecule(s).aromaticity.canBeAromatic(0));

   // A reactant added without a molecule has no atoms yet, so its query arrays start empty.
   int n = rxn.addReactant();
   EXPECT_EQ(0, rxn.getExactChangeArray(n).size());
   EXPECT_EQ(0, rxn.getIgnorableAAMArray(n).size());
}

TEST(QueryReactionTest, SearchOrderOfAtoms)
{
   // An empty array means that the values set up by addSmarts stay. In "CON" the nitrogen is atom
   // 2, so an expected {2, 1, 0} puts it first, then the oxygen, then the carbon.
   struct Case
   {
      const char *smarts;
      std::vector<int> aam, inversions, exact_changes, centers;
      std::vector<int> expected;
   } cases[] = {
       // nitrogen (rank 3) before oxygen (rank 2) before carbon (rank 0)
       {"CON", {}, {}, {}, {}, {2, 1, 0}},
       // a map number outweighs any element
       {"CON", {1, 0, 0}, {}, {}, {}, {0, 2, 1}},
       {"CON", {}, {1, 0, 0}, {}, {}, {0, 2, 1}},
       {"CCO", {}, {}, {0, 1, 0}, {}, {1, 2, 0}},
       // marks -1 and 0 weigh nothing, 2 adds 2 to both ends
       {"CCCO", {}, {}, {}, {-1, 0, 2}, {3, 2, 1, 0}},
       {"CCCO", {}, {}, {}, {-1, -1, 0}, {3, 1, 2, 0}},
       // carbons of equal weight: more neighbours first
       {"CC(C)C", {}, {}, {}, {}, {1, 0, 2, 3}},
       // an atom of no fixed element ranks with the rare ones
       {"[C,N]CO", {}, {}, {}, {}, {0, 2, 1}},
       {"ClC(Br)I", {}, {}, {}, {}, {3, 2, 0, 1}},
   };

   // With marks {-1, 0, 2} on "CCCO", the last bond raises atoms 2 and 3 equally and the oxygen
   // wins by rank. Atoms 1 and 0 follow with no weight, and 1 goes first because it has two
   // neighbours against one.
   for (const Case &c : cases)
   {
      TransposingQuery rxn;
      int s = addSmarts(rxn, R, c.smarts);
      if (!c.aam.empty())
         setArray(rxn.getAAMArray(s), c.aam);
      if (!c.inversions.empty())
         setArray(rxn.getInversionArray(s), c.inversions);
      if (!c.exact_changes.empty())
         setArray(rxn.getExactChangeArray(s), c.exact_changes);
      if (!c.centers.empty())
         setArray(rxn.getReactingCenterArray(s), c.centers);

      Array<int> transposition;
      // The method reads the arrays of the slot, so they have to be filled before this call.
      rxn._transposeMoleculeForSubstructure(s, transposition);
      EXPECT_EQ(c.expected, toVector(transposition)) << c.smarts;
   }
}

TEST(QueryReactionTest, PseudoAtomsComeFirst)
{
   QueryMolecule query;
   query.addAtom(new QAtom(QueryMolecule::ATOM_ELEMENT, 7));
   query.addAtom(new QAtom(QueryMolecule::ATOM_PSEUDO_LABEL, "Ps"));
   query.addAtom(new QAtom(QueryMolecule::ATOM_ELEMENT, 6));
   query.addAtom(new QAtom(QueryMolecule::ATOM_PSEUDO_LABEL, "Qs"));
   query.addBond(0, 1, new QBond(QueryMolecule::BOND_ORDER, 1));
   query.addBond(1, 2, new QBond(QueryMolecule::BOND_ORDER, 1));
   query.addBond(2, 3, new QBond(QueryMolecule::BOND_ORDER, 1));

   TransposingQuery rxn;
   int s = rxn.addReactantCopy(query, nullptr, nullptr);
   // the mapped nitrogen still follows both pseudo-atoms, which differ by weight only
   setArray(rxn.getAAMArray(s), {1, 0, 0, 2});
   Array<int> transposition;
   rxn._transposeMoleculeForSubstructure(s, transposition);
   // Mapped pseudo-atom 3 comes before unmapped 1, then the mapped nitrogen 0, and the plain
   // carbon 2 is last.
   EXPECT_EQ((std::vector<int>{3, 1, 0, 2}), toVector(transposition));
}

TEST(QueryReactionTest, TransposedCopyKeepsSlotsRolesAndData)
{
   QueryReaction source;
   addSmarts(source, R, "CON");
   addSmarts(source, C, "N");
   addSmarts(source, P, "OCC");
   // Leaves slots 0 and 2. The copy closes the gap, so the product from slot 2 is found in slot 1
   // below.
   source.remove(1);
   source.name.readString("query", true);

   setArray(source.getAAMArray(0), {0, 5, 0});
   setArray(source.getInversionArray(0), {0, 0, 1});
   setArray(source.getExactChangeArray(0), {1, 0, 0});
   setArray(source.getIgnorableAAMArray(0), {0, 1, 0});
   setArray(source.getReactingCenterArray(0), {4, 8});

   QueryReaction copy;
   copy.makeTransposedForSubstructure(source);

   EXPECT_EQ((std::vector<int>{0, 1}), slots(copy));
   EXPECT_EQ(1, copy.reactantCount());
   EXPECT_EQ(1, copy.productCount());
   EXPECT_EQ(0, copy.catalystCount());
   // The name is set on the source but is not carried into the transposed copy.
   EXPECT_EQ(0, copy.name.size());

   // order O (weight 8), N (3, rank 3), C (3, rank 0)
   QueryMolecule &mol = copy.getQueryMolecule(0);
   EXPECT_EQ(8, mol.getAtomNumber(0));
   EXPECT_EQ(7, mol.getAtomNumber(1));
   EXPECT_EQ(6, mol.getAtomNumber(2));
   EXPECT_EQ(0, mol.name.size());
   // Source atoms 0, 1, 2 are C, O, N and the new order is 1, 2, 0. The map numbers {0, 5, 0}
   // therefore become {5, 0, 0}, and the three arrays after them move the same way.
   EXPECT_EQ((std::vector<int>{5, 0, 0}), toVector(copy.getAAMArray(0)));
   EXPECT_EQ((std::vector<int>{0, 1, 0}), toVector(copy.getInversionArray(0)));
   EXPECT_EQ((std::vector<int>{0, 0, 1}), toVector(copy.getExactChangeArray(0)));
   EXPECT_EQ((std::vector<int>{1, 0, 0}), toVector(copy.getIgnorableAAMArray(0)));
   // The bond is looked up by its new end atoms. Oxygen and nitrogen were joined by source bond 1,
   // which carries the mark 8.
   EXPECT_EQ(8, copy.getReactingCenter(0, mol.findEdgeIndex(0, 1)));
   EXPECT_EQ(4, copy.getReactingCenter(0, mol.findEdgeIndex(0, 2)));

   QueryMolecule &product = copy.getQueryMolecule(1);
   // The product already starts with its oxygen, so that atom keeps index 0.
   EXPECT_EQ(8, product.getAtomNumber(0));
   EXPECT_EQ((std::vector<int>{0, 0, 0}), toVector(copy.getAAMArray(1)));
}

TEST(QueryReactionTest, CloneCarriesQueryMarksThroughTheAtomMapping)
{
   QueryReaction source;
   addSmarts(source, R, "CCON");
   source.getBaseMolecule(0).removeAtom(1);
   // The arrays still have four entries, as they are indexed by atom number and not by atom count.
   // The 9 sits at the removed atom 1, so it would show up in the copy if the mapping were
   // ignored.
   setArray(source.getAAMArray(0), {1, 9, 2, 3});
   setArray(source.getExactChangeArray(0), {1, 9, 0, 1});
   setArray(source.getIgnorableAAMArray(0), {0, 9, 1, 1});

   QueryReaction rxn;
   rxn.clone(source, nullptr, nullptr, nullptr);
   EXPECT_EQ((std::vector<int>{1, 2, 3}), toVector(rxn.getAAMArray(0)));
   EXPECT_EQ((std::vector<int>{1, 0, 1}), toVector(rxn.getExactChangeArray(0)));
   EXPECT_EQ((std::vector<int>{0, 1, 1}), toVector(rxn.getIgnorableAAMArray(0)));

   // A plain reaction has no query marks to copy, so cloning it into a query reaction is refused
   // with an error.
   Reaction plain;
   addSmiles(plain, R, "CC");
   EXPECT_EQ("reaction: asQueryReaction(): not a QueryReaction",
             errorOf([&] { rxn.clone(plain, nullptr, nullptr, nullptr); }));
}
