// The automapper's matching step (reactant-product embeddings, bond and atom
// conditions, the correspondence index) and the validation of a given map.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "foundation/scanner.h"
#include "molecule/elements.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "reaction/reaction.h"
#include "reaction/reaction_automapper.h"
#include "reaction/reaction_smiles_loader.h"
#include "reaction/rsubstructure_mcs.h"
#include "reaction_matcher_helpers.h"
#include "reaction_test_helpers.h"

using namespace tavrel;
using tavrel_test::errorOf;
using tavrel_test::toVector;

namespace
{
   // Two carbons joined by one bond of the given order.
   int addEthane(Reaction &rxn, int role, int order)
   {
      int slot = role == BaseReaction::ROLE_REACTANT ? rxn.addReactant() : rxn.addProduct();
      Molecule &mol = rxn.getMolecule(slot);
      mol.addAtom(6);
      mol.addAtom(6);
      mol.addBond(0, 1, order);
      rxn.getAAMArray(slot).clear_resize(2);
      rxn.getAAMArray(slot).zerofill();
      rxn.getReactingCenterArray(slot).clear_resize(1);
      rxn.getReactingCenterArray(slot).zerofill();
      return slot;
   }
} // namespace

// --- atom conditions ------------------------------------------------------------

struct AtomCase
{
   const char *name;
   const char *first;
   int first_atom;
   const char *second;
   int second_atom;
   int conditions;
   bool expected;
};

TEST(RSubstructureMcsAtoms, ConditionsTable)
{
   const int ALL = RSubstructureMcs::CONDITION_ALL;
   const AtomCase cases[] = {
       {"same element", "CO", 0, "OC", 1, ALL, true},
       {"other element", "CO", 0, "CO", 1, ALL, false},
       {"charge differs", "C[O-]", 1, "CO", 1, RSubstructureMcs::CONDITION_CHARGES, false},
       {"charge not checked", "C[O-]", 1, "CO", 1, ALL & ~RSubstructureMcs::CONDITION_CHARGES & ~RSubstructureMcs::CONDITION_VALENCE, true},
       {"isotope differs", "[13CH4]", 0, "C", 0, RSubstructureMcs::CONDITION_ISOTOPES, false},
       {"isotope not checked", "[13CH4]", 0, "C", 0, ALL & ~RSubstructureMcs::CONDITION_ISOTOPES, true},
       {"valence differs", "CS(C)=O", 1, "CSC", 1, RSubstructureMcs::CONDITION_VALENCE, false},
       {"valence not checked", "CS(C)=O", 1, "CSC", 1, ALL & ~RSubstructureMcs::CONDITION_VALENCE, true},
   };
   for (const AtomCase &c : cases)
   {
      Molecule m1, m2;
      tavrel_test::loadSmiles(c.first, m1);
      tavrel_test::loadSmiles(c.second, m2);
      EXPECT_EQ(c.expected, RSubstructureMcs::_matchAtoms(m1, m2, c.first_atom, c.second_atom, c.conditions))
          << c.name;
   }
}

TEST(RSubstructureMcsAtoms, OpenQueryIsotopeIsTheNaturalOne)
{
   struct Case
   {
      const char *first, *second;
      bool expected;
   };
   const Case cases[] = {
       {"[#6]", "C", true},     {"C", "[#6]", true},        {"[#6]", "[#6]", true},
       {"[#6]", "[13CH4]", false}, {"[13#6]", "[13CH4]", true}, {"[13#6]", "C", false},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(std::string(c.first) + " / " + c.second);
      // a text with '#' is read as a SMARTS query
      auto load = [](const char *text) -> std::unique_ptr<BaseMolecule> {
         if (strchr(text, '#') != nullptr)
         {
            std::unique_ptr<QueryMolecule> q(new QueryMolecule());
            tavrel_test::loadSmarts(text, *q);
            return std::unique_ptr<BaseMolecule>(q.release());
         }
         std::unique_ptr<Molecule> m(new Molecule());
         tavrel_test::loadSmiles(text, *m);
         return std::unique_ptr<BaseMolecule>(m.release());
      };
      auto m1 = load(c.first), m2 = load(c.second);
      EXPECT_EQ(c.expected, RSubstructureMcs::_matchAtoms(*m1, *m2, 0, 0, RSubstructureMcs::CONDITION_ISOTOPES));
   }
}

TEST(RSubstructureMcsAtoms, RSitesPseudoAtomsAndRadicals)
{
   Molecule mol;
   int r1 = mol.addAtom(RSITE_ATOM_NUMBER);
   int r2 = mol.addAtom(RSITE_ATOM_NUMBER);
   int r3 = mol.addAtom(RSITE_ATOM_NUMBER);
   mol.setRSiteBits(r1, 1 << 1);
   mol.setRSiteBits(r2, 1 << 1);
   mol.setRSiteBits(r3, 1 << 2);
   int ph1 = mol.addAtom(PSEUDO_ATOM_NUMBER);
   int ph2 = mol.addAtom(PSEUDO_ATOM_NUMBER);
   int et = mol.addAtom(PSEUDO_ATOM_NUMBER);
   mol.setPseudoAtom(ph1, "Ph");
   mol.setPseudoAtom(ph2, "Ph");
   mol.setPseudoAtom(et, "Et");
   int c = mol.addAtom(6);
   int c_rad = mol.addAtom(6);
   mol.setAtomRadical(c_rad, 2);
   // two R-sites with equal bits match whatever the conditions ask
   const int ALL = RSubstructureMcs::CONDITION_ALL;

   EXPECT_TRUE(RSubstructureMcs::_matchAtoms(mol, mol, r1, r2, ALL));
   EXPECT_FALSE(RSubstructureMcs::_matchAtoms(mol, mol, r1, r3, 0));
   EXPECT_FALSE(RSubstructureMcs::_matchAtoms(mol, mol, r1, c, 0));
   EXPECT_FALSE(RSubstructureMcs::_matchAtoms(mol, mol, c, r1, 0));

   // pseudo-atoms: labels compared, valence and radicals never asked
   EXPECT_TRUE(RSubstructureMcs::_matchAtoms(mol, mol, ph1, ph2, ALL));
   EXPECT_FALSE(RSubstructureMcs::_matchAtoms(mol, mol, ph1, et, 0));
   EXPECT_FALSE(RSubstructureMcs::_matchAtoms(mol, mol, ph1, c, 0));
   EXPECT_FALSE(RSubstructureMcs::_matchAtoms(mol, mol, c, ph1, 0));

   EXPECT_FALSE(RSubstructureMcs::_matchAtoms(mol, mol, c, c_rad, RSubstructureMcs::CONDITION_RADICALS));
   EXPECT_TRUE(RSubstructureMcs::_matchAtoms(mol, mol, c, c_rad, 0));
}

TEST(RSubstructureMcsAtoms, QueryMoleculeSwitchesValenceOff)
{
   Molecule sulfoxide;
   tavrel_test::loadSmiles("CS(C)=O", sulfoxide);
   QueryMolecule query;
   tavrel_test::loadSmarts("[#6][S]", query);
   int sq = 1;

   // a plain thioether S has valence 2, the sulfoxide S 4: only the query skips the test
   EXPECT_TRUE(RSubstructureMcs::_matchAtoms(query, sulfoxide, sq, 1, RSubstructureMcs::CONDITION_VALENCE));
   EXPECT_TRUE(RSubstructureMcs::_matchAtoms(sulfoxide, query, 1, sq, RSubstructureMcs::CONDITION_VALENCE));
}

TEST(RSubstructureMcsAtoms, ValenceOfARingFragmentDecidesNothing)
{
   // what is left of a product after earlier reactants took their atoms: an
   // aromatic carbon without its ring has no computable valence
   Molecule benzene, fragment;
   tavrel_test::loadSmiles("c1ccccc1", benzene);
   tavrel_test::loadSmiles("c1ccccc1", fragment);
   Array<int> gone;
   tavrel_test::setArray(gone, {2, 3, 4, 5});
   fragment.removeAtoms(gone);
   ASSERT_EQ(-1, fragment.getAtomValence_NoThrow(0, -1));

   const int ALL = RSubstructureMcs::CONDITION_ALL;
   EXPECT_TRUE(RSubstructureMcs::_matchAtoms(benzene, fragment, 0, 0, ALL));
   EXPECT_TRUE(RSubstructureMcs::_matchAtoms(fragment, benzene, 1, 3, ALL));

   Molecule ammonia;
   tavrel_test::loadSmiles("N", ammonia);
   EXPECT_FALSE(RSubstructureMcs::_matchAtoms(fragment, ammonia, 0, 0, ALL));
}

TEST(RSubstructureMcsAtoms, OptionsClearTheirBits)
{
   Reaction rxn;
   ReactionAutomapper am(rxn);
   EXPECT_EQ(RSubstructureMcs::CONDITION_ALL, RSubstructureMcs(rxn, am).atom_conditions);

   am.allow_charge_mismatch = true;
   am.allow_isotope_mismatch = true;
   EXPECT_EQ(RSubstructureMcs::CONDITION_VALENCE | RSubstructureMcs::CONDITION_RADICALS,
             RSubstructureMcs(rxn, am).atom_conditions);
   am.allow_valence_mismatch = true;
   am.allow_radical_mismatch = true;
   EXPECT_EQ(RSubstructureMcs::CONDITION_NONE, RSubstructureMcs(rxn, am).atom_conditions);
}

// --- bond conditions ---------------------------------------------------------------

struct BondCase
{
   int order1, order2;
   int mark1, mark2;
   bool relaxed, strict;
};

TEST(RSubstructureMcsBonds, MarkPairsTable)
{
   const BondCase cases[] = {
       {1, 2, 0, 0, false, false}, // unmarked on both sides: orders must agree
       {1, 1, 0, 0, true, true},
       {1, 2, 1, 0, true, true},   // a centre mark decides nothing
       {1, 2, 12, 0, true, false}, // relaxed asks for a changed order, strict refuses bit 4
       {1, 1, 12, 0, false, false},
       {1, 1, 6, 0, true, false},
       {1, 2, 6, 0, false, false},
       {1, 1, -1, 0, true, true}, // not a centre: compared by order
       {1, 2, -1, 0, false, false},
       {1, 2, 0, -1, false, false}, // the second mark decides when the first does not
       {1, 2, 8, 0, true, true},
       {1, 1, 8, 0, false, false},
       {1, 2, 2, 8, false, false}, // the first deciding mark wins
       {1, 1, 4, 0, false, false},
       {1, 1, 0, 4, false, false},
       {4, 1, 0, 0, true, true}, // aromatic on either side passes
       {1, 4, 8, 0, true, true},
       {4, 1, 4, 0, false, false}, // unless a mark refuses it first
       {4, 1, 6, 0, true, false},
   };
   for (const BondCase &c : cases)
   {
      Reaction rxn;
      int r = addEthane(rxn, BaseReaction::ROLE_REACTANT, c.order1);
      int p = addEthane(rxn, BaseReaction::ROLE_PRODUCT, c.order2);
      rxn.getReactingCenterArray(r)[0] = c.mark1;
      rxn.getReactingCenterArray(p)[0] = c.mark2;
      ReactionAutomapper am(rxn);
      RSubstructureMcs rmcs(rxn, r, p, am);
      Molecule &m1 = rxn.getMolecule(r);
      Molecule &m2 = rxn.getMolecule(p);

      SCOPED_TRACE(testing::Message() << c.order1 << "/" << c.order2 << " marks " << c.mark1 << "," << c.mark2);
      EXPECT_EQ(c.relaxed, RSubstructureMcs::bondConditionReact(m1, m2, 0, 0, &rmcs));
      EXPECT_EQ(c.strict, RSubstructureMcs::bondConditionReactStrict(m1, m2, 0, 0, &rmcs));
      // the arguments may come in either order: marks follow the molecules
      EXPECT_EQ(c.relaxed, RSubstructureMcs::bondConditionReact(m2, m1, 0, 0, &rmcs));
      EXPECT_EQ(c.order1 == c.order2, RSubstructureMcs::bondConditionReactSimple(m1, m2, 0, 0, nullptr));
   }
}

TEST(RSubstructureMcsBonds, MissingContextOrGraphs)
{
   Reaction rxn;
   int r = addEthane(rxn, BaseReaction::ROLE_REACTANT, 1);
   int p = addEthane(rxn, BaseReaction::ROLE_PRODUCT, 1);
   Molecule &m1 = rxn.getMolecule(r);
   Molecule &m2 = rxn.getMolecule(p);

   EXPECT_EQ("Reaction automapper: internal AAM error: userdata should be not null for atom match",
             errorOf([&] { RSubstructureMcs::atomConditionReact(m1, m2, nullptr, 0, 0, nullptr); }));
   EXPECT_EQ("Reaction automapper: internal AAM error: userdata should be not null for bond match",
             errorOf([&] { RSubstructureMcs::bondConditionReact(m1, m2, 0, 0, nullptr); }));
   EXPECT_EQ("Reaction automapper: internal AAM error: userdata should be not null for bond strict match",
             errorOf([&] { RSubstructureMcs::bondConditionReactStrict(m1, m2, 0, 0, nullptr); }));

   ReactionAutomapper am(rxn);
   RSubstructureMcs bare(rxn, am);
   Array<int> out;
   const char *expected = "Reaction automapper: internal AAM error: not initialized sub-mcs molecules";
   EXPECT_EQ(expected, errorOf([&] { bare.searchMaxCommonSubReact(nullptr, &out); }));
   EXPECT_EQ(expected, errorOf([&] { bare.searchSubstructureReact(m1, nullptr, &out); }));
   EXPECT_EQ(expected, errorOf([&] {
                int a, b;
                bare.getReactingCenters(m1, m2, 0, 0, a, b);
             }));
}

// --- embeddings ---------------------------------------------------------------------

namespace
{
   // Runs the automapper's substructure step for reactant r and product p.
   bool substructureStep(Reaction &rxn, int r, int p, Array<int> &out, const Array<int> *input = nullptr)
   {
      ReactionAutomapper am(rxn);
      Molecule intact;
      intact.clone(rxn.getMolecule(r), nullptr, nullptr, 0);
      RSubstructureMcs rmcs(rxn, r, p, am);
      return rmcs.searchSubstructureReact(intact, input, &out);
   }

   int mappedCount(const Array<int> &map)
   {
      int n = 0;
      for (int i = 0; i < map.size(); i++)
         if (map[i] >= 0)
            n++;
      return n;
   }
} // namespace

TEST(RSubstructureMcsEmbedding, OneAtomResultFails)
{
   Array<int> out;
   {
      // the product's components have one atom each: the largest reported part is one atom
      Reaction one;
      int r = tavrel_test::addSmiles(one, BaseReaction::ROLE_REACTANT, "CCN");
      int p = tavrel_test::addSmiles(one, BaseReaction::ROLE_PRODUCT, "C.N");
      EXPECT_FALSE(substructureStep(one, r, p, out));
   }
   {
      Reaction rxn;
      tavrel_test::readReaction("C>>CC", rxn);
      EXPECT_FALSE(substructureStep(rxn, 0, 1, out));
   }
   {
      Reaction rxn;
      tavrel_test::readReaction("CO>>CO", rxn);
      ASSERT_TRUE(substructureStep(rxn, 0, 1, out));
      EXPECT_EQ((std::vector<int>{0, 1}), toVector(out));
   }
}

TEST(RSubstructureMcsEmbedding, OnlyTheLargerProductComponentIsReported)
{
   Reaction rxn;
   int r = tavrel_test::addSmiles(rxn, BaseReaction::ROLE_REACTANT, "CCCCCCN");
   int p = tavrel_test::addSmiles(rxn, BaseReaction::ROLE_PRODUCT, "CCC.CN");

   Array<int> out;
   ASSERT_TRUE(substructureStep(rxn, r, p, out));
   // indexed by the reactant, values in the product's three-carbon part (atoms 0-2)
   ASSERT_EQ(7, out.size());
   EXPECT_EQ(3, mappedCount(out));
   for (int i = 0; i < out.size(); i++)
   {
      if (out[i] >= 0)
      {
         EXPECT_LT(out[i], 3) << "reactant atom " << i;
      }
   }
}

TEST(RSubstructureMcsEmbedding, StrictWinsTiesRelaxedWinsWhenLarger)
{
   // reactant C0-C1-C2, bond (0,1) marked 6; product C-C unmarked. The relaxed
   // search takes bond (0,1) first, the strict one refuses it.
   for (int mark : {6, 12})
   {
      Reaction rxn;
      tavrel_test::readReaction("CCC>>CC", rxn);
      Molecule &rmol = rxn.getMolecule(0);
      int b01 = rmol.findEdgeIndex(0, 1);
      rxn.getReactingCenterArray(0)[b01] = mark;
      Array<int> out;
      ASSERT_TRUE(substructureStep(rxn, 0, 1, out));
      SCOPED_TRACE(mark);
      EXPECT_EQ(2, mappedCount(out));
      EXPECT_LT(out[0], 0);
      EXPECT_GE(out[2], 0);
   }
   {
      // both bonds refused by the strict search: only the relaxed one finds the single bond
      Reaction rxn;
      tavrel_test::readReaction("CC=C>>CC", rxn);
      Molecule &rmol = rxn.getMolecule(0);
      rxn.getReactingCenterArray(0)[rmol.findEdgeIndex(0, 1)] = 6;
      rxn.getReactingCenterArray(0)[rmol.findEdgeIndex(1, 2)] = 4;
      Array<int> out;
      ASSERT_TRUE(substructureStep(rxn, 0, 1, out));
      EXPECT_GE(out[0], 0);
      EXPECT_GE(out[1], 0);
      EXPECT_LT(out[2], 0);
   }
}

TEST(RSubstructureMcsEmbedding, GrownMoleculeIsSearchedItself)
{
   // the reactant in the reaction is smaller than the intact one handed in:
   // it is replaced, and the two later searches look for the grown molecule
   Reaction rxn;
   tavrel_test::readReaction("CC>>CCCO", rxn);
   Molecule intact;
   tavrel_test::loadSmiles("CCO", intact);
   ReactionAutomapper am(rxn);
   RSubstructureMcs rmcs(rxn, 0, 1, am);
   Array<int> out;
   ASSERT_TRUE(rmcs.searchSubstructureReact(intact, nullptr, &out));
   EXPECT_EQ(3, rxn.getMolecule(0).vertexCount());
   ASSERT_EQ(3, out.size());
   EXPECT_EQ(3, mappedCount(out));
   EXPECT_EQ(3, out[2]); // the oxygen found its partner
}

TEST(RSubstructureMcsEmbedding, InputPairsAreKept)
{
   Reaction rxn;
   tavrel_test::readReaction("CCCC>>CC", rxn);
   for (int fixed_reactant_atom : {0, 2, 3})
   {
      Array<int> input, out;
      input.clear_resize(4);
      input.fffill();
      input[fixed_reactant_atom] = 1;
      ASSERT_TRUE(substructureStep(rxn, 0, 1, out, &input));
      EXPECT_EQ(1, out[fixed_reactant_atom]);
      EXPECT_EQ(2, mappedCount(out));
   }
}

namespace
{
   // Opens the choice among symmetric variants; maps are given and read in
   // the molecules' own atom indices. Built for two molecules of equal size,
   // where the second becomes the searched copy.
   class ProbeMcs : public RSubstructureMcs
   {
   public:
      using RSubstructureMcs::RSubstructureMcs;

      void selectBest(Array<int> &map)
      {
         for (int i = 0; i < map.size(); i++)
            if (map[i] >= 0)
               map[i] = _toTransposed[map[i]];
         _selectBestAutomorphism(&map);
         _detransposeOutputMap(&map);
      }
   };

   bool keepsBonds(BaseMolecule &first, BaseMolecule &second, const Array<int> &map)
   {
      for (int e = first.edgeBegin(); e != first.edgeEnd(); e = first.edgeNext(e))
      {
         const Edge &edge = first.getEdge(e);
         if (map[edge.begin] >= 0 && map[edge.end] >= 0 && second.findEdgeIndex(map[edge.begin], map[edge.end]) < 0)
            return false;
      }
      return true;
   }
} // namespace

TEST(RSubstructureMcsEmbedding, BetterScoredSymmetricVariantWins)
{
   // N and O never match, so only the rings are paired; the variant putting
   // the substituted ring atom onto the substituted one keeps every degree
   Reaction rxn;
   tavrel_test::readReaction("NC1CCCCC1>>OC1CCCCC1", rxn);
   ReactionAutomapper am(rxn);
   ProbeMcs probe(rxn, 0, 1, am);

   Array<int> map;
   tavrel_test::setArray(map, {-1, 2, 3, 4, 5, 6, 1}); // rotated by one ring position
   probe.selectBest(map);
   EXPECT_GT(probe._automorphisms.size(), 0);
   EXPECT_EQ(-1, map[0]);
   EXPECT_EQ(1, map[1]);
   EXPECT_TRUE(keepsBonds(rxn.getMolecule(0), rxn.getMolecule(1), map));

   // the whole search ends the same way
   Array<int> out;
   RSubstructureMcs rmcs(rxn, 0, 1, am);
   ASSERT_TRUE(rmcs.searchMaxCommonSubReact(nullptr, &out));
   EXPECT_EQ(6, mappedCount(out));
   EXPECT_EQ(-1, out[0]);
   EXPECT_EQ(1, out[1]);
   EXPECT_TRUE(keepsBonds(rxn.getMolecule(0), rxn.getMolecule(1), out));
}

TEST(RSubstructureMcsEmbedding, EqualScoresKeepTheMapAsFound)
{
   Reaction rxn;
   tavrel_test::readReaction("C1CCCCC1>>C1CCCCC1", rxn);
   ReactionAutomapper am(rxn);
   ProbeMcs probe(rxn, 0, 1, am);

   Array<int> map;
   tavrel_test::setArray(map, {3, 4, 5, 0, 1, 2});
   probe.selectBest(map);
   EXPECT_GT(probe._automorphisms.size(), 0);
   EXPECT_EQ((std::vector<int>{3, 4, 5, 0, 1, 2}), toVector(map));
}

TEST(RSubstructureMcsEmbedding, McsPrefersFewerMadeOrBrokenBonds)
{
   Reaction rxn;
   tavrel_test::readReaction("CCCC>>CC", rxn);
   Molecule &rmol = rxn.getMolecule(0);
   ReactionAutomapper am(rxn);

   // bond (1,2) marked 5 (a centre that is made or broken but not refused by
   // the relaxed test): among the equal-sized maps the ones avoiding it win
   rxn.getReactingCenterArray(0)[rmol.findEdgeIndex(0, 1)] = 5;
   rxn.getReactingCenterArray(0)[rmol.findEdgeIndex(1, 2)] = 5;
   Array<int> out;
   RSubstructureMcs rmcs(rxn, 0, 1, am);
   ASSERT_TRUE(rmcs.searchMaxCommonSubReact(nullptr, &out));
   EXPECT_EQ(2, mappedCount(out));
   EXPECT_GE(out[2], 0);
   EXPECT_GE(out[3], 0);
}

// --- correspondence index ---------------------------------------------------------------

TEST(ReactionMapMatchingData, LinksAtomsAndBondsByNumber)
{
   Reaction rxn;
   tavrel_test::readReaction("[CH3:1][CH2:2][OH:3].[Cl:4]>[Na+:1]>[CH3:1][CH2:2]Cl.[OH2:3].[CH4:1]", rxn);
   std::vector<int> s = tavrel_test::slots(rxn);
   ASSERT_EQ(6u, s.size());
   int r0 = s[0], r1 = s[1];
   int cat = -1, p_ethyl = -1, p_water = -1, p_methane = -1;
   for (int slot : s)
   {
      Molecule &mol = rxn.getMolecule(slot);
      if (mol.getAtomNumber(0) == 11)
         cat = slot;
      else if (slot != r0 && slot != r1 && mol.vertexCount() == 3)
         p_ethyl = slot;
      else if (slot != r0 && slot != r1 && mol.getAtomNumber(0) == 8)
         p_water = slot;
      else if (slot != r0 && slot != r1)
         p_methane = slot;
   }
   ASSERT_GE(cat, 0);
   ASSERT_GE(p_ethyl, 0);
   ASSERT_GE(p_water, 0);
   ASSERT_GE(p_methane, 0);

   ReactionMapMatchingData data(rxn);
   data.createBondMatchingData();

   Array<int> list;
   EXPECT_TRUE(data.getAtomMap(r0, p_ethyl, 0, &list));
   EXPECT_EQ((std::vector<int>{0}), toVector(list));
   EXPECT_TRUE(data.getAtomMap(r0, p_methane, 0, &list));
   EXPECT_FALSE(data.getAtomMap(r0, p_water, 0, &list));
   EXPECT_TRUE(list.size() == 0);
   EXPECT_TRUE(data.getAtomMap(p_methane, r0, 0, &list));
   EXPECT_EQ((std::vector<int>{0}), toVector(list));

   // number 1 lives in two products: both are visited, in slot order
   int first = data.nextAtomMap(r0, -1, 0);
   int second = data.nextAtomMap(r0, first, 0);
   EXPECT_EQ(std::min(p_ethyl, p_methane), first);
   EXPECT_EQ(std::max(p_ethyl, p_methane), second);
   EXPECT_EQ(data.endAtomMap(), data.nextAtomMap(r0, second, 0));

   // catalysts are linked with nothing; chlorine 4 has no product partner
   EXPECT_EQ(data.endAtomMap(), data.nextAtomMap(cat, -1, 0));
   EXPECT_EQ(data.endAtomMap(), data.nextAtomMap(r1, -1, 0));
   EXPECT_EQ(r0, data.nextMap(cat, -1));

   // C1-C2 is kept in the ethyl product; C2-O3 nowhere
   Molecule &ethanol = rxn.getMolecule(r0);
   int cc = ethanol.findEdgeIndex(0, 1), co = ethanol.findEdgeIndex(1, 2);
   EXPECT_TRUE(data.getBondMap(r0, p_ethyl, cc, &list));
   EXPECT_EQ((std::vector<int>{rxn.getMolecule(p_ethyl).findEdgeIndex(0, 1)}), toVector(list));
   EXPECT_EQ(p_ethyl, data.nextBondMap(r0, -1, cc));
   EXPECT_EQ(data.endBondMap(), data.nextBondMap(r0, -1, co));
   EXPECT_TRUE(data.getBondMap(p_ethyl, r0, rxn.getMolecule(p_ethyl).findEdgeIndex(0, 1), nullptr));
}

// --- validation of a given map --------------------------------------------------------------

namespace
{
   struct Switches
   {
      bool fix_centres, fix_numbers, include_partial;
   };

   const Switches ALL_SWITCHES[] = {
       {true, false, false}, {false, true, false}, {true, false, true}, {false, false, false}, {false, false, true}};

   std::vector<int> aamOf(Reaction &rxn, int slot)
   {
      std::vector<int> res;
      BaseMolecule &mol = rxn.getBaseMolecule(slot);
      for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         res.push_back(rxn.getAAM(slot, a));
      return res;
   }

   void setAllMarks(Reaction &rxn, int slot, int mark)
   {
      Array<int> &rc = rxn.getReactingCenterArray(slot);
      for (int b = 0; b < rc.size(); b++)
         rc[b] = mark;
   }
} // namespace

TEST(CheckAtomMapping, OrphanNumbersGoWhateverTheSwitches)
{
   for (const Switches &sw : ALL_SWITCHES)
   {
      Reaction rxn;
      tavrel_test::readReaction("[CH3:1][OH:5]>[CH3:7][Cl:1]>[CH4:1]", rxn);
      ReactionAutomapper am(rxn);
      am._checkAtomMapping(sw.fix_centres, sw.fix_numbers, sw.include_partial);
      EXPECT_EQ((std::vector<int>{1, 0}), aamOf(rxn, 0));
      EXPECT_EQ((std::vector<int>{1}), aamOf(rxn, 2));
      // catalyst atoms have no partners at all
      EXPECT_EQ((std::vector<int>{0, 0}), aamOf(rxn, 1));
   }
}

struct MarkCase
{
   const char *name;
   const char *reaction;
   int reactant_mark;
   int product_mark;
   Switches sw;
   bool result;
   int reactant_mark_after;
   std::vector<int> reactant_aam_after;
   std::vector<int> product_aam_after;
};

TEST(CheckAtomMapping, MarksAgainstTheMap)
{
   const Switches CENTRES = {true, false, false};
   const Switches NUMBERS = {false, true, false};
   const Switches CHECK = {false, false, false};
   const Switches INDEX = {true, false, true};
   const MarkCase cases[] = {
       {"kept bond, not a centre", "[CH3:1][CH3:2]>>[CH3:1][CH3:2]", -1, -1, CHECK, true, -1, {1, 2}, {1, 2}},
       {"changed order, not a centre", "[CH2:1]=[CH2:2]>>[CH3:1][CH3:2]", -1, -1, CHECK, false, -1, {1, 2}, {1, 2}},
       {"changed order rewritten", "[CH2:1]=[CH2:2]>>[CH3:1][CH3:2]", -1, -1, CENTRES, false, 8, {1, 2}, {1, 2}},
       {"changed order marked so", "[CH2:1]=[CH2:2]>>[CH3:1][CH3:2]", 8, 8, CHECK, true, 8, {1, 2}, {1, 2}},
       {"unmarked contradicts", "[CH3:1][CH3:2]>>[CH3:1][CH3:2]", 0, 2, CENTRES, false, 2, {1, 2}, {1, 2}},
       {"unmarked rewritten to nothing", "[CH3:1][OH]>>[CH3:1]O", 0, 0, INDEX, false, 0, {1, 0}, {1, 0}},
       {"partial bond skipped", "[CH3:1][OH]>>[CH3:1]O", 0, 0, CENTRES, true, 0, {1, 0}, {1, 0}},
       {"broken bond marked so", "[CH3:1][OH:2]>>[CH4:1].[OH2:2]", 4, 0, CENTRES, true, 4, {1, 2}, {1}},
       {"broken bond found", "[CH3:1][OH:2]>>[CH4:1].[OH2:2]", 0, 0, CENTRES, false, 4, {1, 2}, {1}},
       {"marked broken but kept", "[CH3:1][OH:2]>>[CH3:1][OH:2]", 4, 2, NUMBERS, false, 4, {0, 0}, {0, 0}},
       {"product bond marked broken", "[CH3:1][OH:2]>>[CH3:1][OH:2]", 2, 4, NUMBERS, true, 2, {1, 2}, {1, 2}},
       {"unmarked never removes", "[CH3:1][OH:2]>>[CH3:1][OH:2]", 0, 0, NUMBERS, true, 0, {1, 2}, {1, 2}},
       {"order change against unchanged", "[CH2:1]=[CH2:2]>>[CH3:1][CH3:2]", 2, 2, NUMBERS, false, 2, {0, 0}, {0, 0}},
   };
   for (const MarkCase &c : cases)
   {
      Reaction rxn;
      tavrel_test::readReaction(c.reaction, rxn);
      int p = rxn._nextElement(BaseReaction::ROLE_PRODUCT, -1);
      setAllMarks(rxn, 0, c.reactant_mark);
      setAllMarks(rxn, p, c.product_mark);
      ReactionAutomapper am(rxn);
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.result, am._checkAtomMapping(c.sw.fix_centres, c.sw.fix_numbers, c.sw.include_partial));
      EXPECT_EQ(c.reactant_mark_after, rxn.getReactingCenter(0, 0));
      EXPECT_EQ(c.reactant_aam_after, aamOf(rxn, 0));
      EXPECT_EQ(c.product_aam_after, aamOf(rxn, p));
   }
}

TEST(CheckAtomMapping, AromaticBondsKeepNumbersUnderFixNumbers)
{
   // a Kekule ring mapped onto the aromatic ring: orders differ bond by bond,
   // but the aromatic twin counts them as kept
   Reaction rxn;
   tavrel_test::readReaction("[CH:1]1=[CH:2][CH:3]=[CH:4][CH:5]=[CH:6]1>>[cH:1]1[cH:2][cH:3][cH:4][cH:5][cH:6]1", rxn);
   setAllMarks(rxn, 0, -1);
   setAllMarks(rxn, 1, -1);
   ReactionAutomapper am(rxn);
   EXPECT_TRUE(am._checkAtomMapping(false, true, false));
   EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6}), aamOf(rxn, 0));

   // without aromaticity the same order changes take the numbers away
   Reaction open;
   tavrel_test::readReaction("[CH2:1]=[CH:2][CH:3]=[CH2:4]>>[CH3:1][CH:2]=[CH:3][CH3:4]", open);
   setAllMarks(open, 0, 2);
   setAllMarks(open, 1, 2);
   ReactionAutomapper am2(open);
   EXPECT_FALSE(am2._checkAtomMapping(false, true, false));
   EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), aamOf(open, 0));
}

TEST(CheckAtomMapping, BondSeenKeptAndBrokenCollectsBoth)
{
   Reaction rxn;
   tavrel_test::readReaction("[CH3:1][CH3:2]>>[CH3:1][CH3:2].[CH4:1].[CH4:2]", rxn);
   ReactionAutomapper am(rxn);
   EXPECT_FALSE(am._checkAtomMapping(true, false, true));
   EXPECT_EQ(BaseReaction::RC_UNCHANGED | BaseReaction::RC_MADE_OR_BROKEN, rxn.getReactingCenter(0, 0));
}

TEST(CheckAtomMapping, UnmappedNeighbourStandsForTheOtherEnd)
{
   // C1 keeps a carbon neighbour without number in the product: no proof of a broken bond
   Reaction rxn;
   tavrel_test::readReaction("[CH3:1][CH2:2]O>>[CH3:1]C.[CH3:2]O", rxn);
   ReactionAutomapper am(rxn);
   am._checkAtomMapping(true, false, true);
   Molecule &r = rxn.getMolecule(0);
   // C1-C2: the C1 end finds an unmapped carbon next to its partner, the C2 end does not
   EXPECT_EQ(BaseReaction::RC_MADE_OR_BROKEN, rxn.getReactingCenter(0, r.findEdgeIndex(0, 1)));
}

TEST(CheckAtomMapping, UnmappedRecordsAllocateNothingOnceWarm)
{
   // what the reaction index runs on every record; most records carry no map
   Reaction rxn;
   tavrel_test::readReaction("CC(=O)O.NCc1ccccc1>>CC(=O)NCc1ccccc1.O", rxn);
   ReactionAutomapper warm(rxn);
   warm._checkAtomMapping(true, false, true);

   g_allocs = 0;
   g_count_allocs = true;
   bool result;
   {
      ReactionAutomapper am(rxn);
      result = am._checkAtomMapping(true, false, true);
   }
   g_count_allocs = false;
   EXPECT_FALSE(result); // unmarked bonds always contradict
   EXPECT_EQ(0, g_allocs.load());
}
