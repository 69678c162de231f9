// The reaction layout: reactants, the arrow gap and products on one line,
// every box centred on the line's middle, catalysts laid out but left where
// their own layout put them, brackets carried along, and the metalayout's
// failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "layout/layout_test_brackets.h"
#include "layout/layout_test_molecule.h"
#include "layout/metalayout.h"
#include "layout/molecule_layout.h"
#include "layout/reaction_layout.h"
#include "molecule/molecule.h"
#include "reaction/reaction.h"
#include "test_support.h"
#include "../reaction/reaction_test_helpers.h"

using namespace tavrel;
using tavrel_test::addSmiles;
using tavrel_test::errorOf;

namespace
{

struct Box
{
   Vec2f min, max, size; // size as the line counts it: at least one bond length
};

Box boxOf(BaseMolecule &mol)
{
   Box b;
   Metalayout::getBoundRect(b.min, b.max, mol);
   b.size.set(std::max(b.max.x - b.min.x, 1.0f), std::max(b.max.y - b.min.y, 1.0f));
   return b;
}

std::vector<Vec3f> coordinates(BaseMolecule &mol)
{
   std::vector<Vec3f> res;
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      res.push_back(mol.getAtomXyz(i));
   return res;
}

bool sameCoordinates(const std::vector<Vec3f> &a, const std::vector<Vec3f> &b)
{
   if (a.size() != b.size())
      return false;
   for (size_t i = 0; i < a.size(); i++)
      if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z)
         return false;
   return true;
}

} // namespace

TEST(ReactionLayoutTest, OneLineOfReactantsAndProducts)
{
   struct Case
   {
      const char *name;
      std::vector<const char *> reactants, products, catalysts;
   };
   const std::vector<Case> cases = {
       {"one reactant, one product", {"CCO"}, {"CC=O"}, {}},
       {"two and two, one of them a single atom", {"c1ccccc1Br", "O"}, {"c1ccccc1O", "Br"}, {}},
       {"two reactants, no product, a catalyst", {"CC(=O)Cl", "NCC"}, {}, {"[Pd]"}},
       {"only a product", {}, {"C1CC1C(=O)O"}, {"CCN(CC)CC"}},
   };

   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      Reaction rxn;
      // the catalyst first, so that slot order and line order differ
      std::vector<int> reactants, products, catalysts;
      for (const char *s : c.catalysts)
         catalysts.push_back(addSmiles(rxn, BaseReaction::ROLE_CATALYST, s));
      for (const char *s : c.products)
         products.push_back(addSmiles(rxn, BaseReaction::ROLE_PRODUCT, s));
      for (const char *s : c.reactants)
         reactants.push_back(addSmiles(rxn, BaseReaction::ROLE_REACTANT, s));

      // a catalyst keeps what its own layout gives it
      std::vector<std::vector<Vec3f>> catalyst_layouts;
      for (int slot : catalysts)
      {
         Molecule copy;
         copy.clone(rxn.getBaseMolecule(slot), nullptr, nullptr, 0);
         MoleculeLayout(copy).make();
         catalyst_layouts.push_back(coordinates(copy));
      }

      ReactionLayout(rxn).make();

      // every box centred on the line's middle, half the tallest box below y = 0
      float tallest = 0;
      for (int slot : reactants)
         tallest = std::max(tallest, boxOf(rxn.getBaseMolecule(slot)).size.y);
      for (int slot : products)
         tallest = std::max(tallest, boxOf(rxn.getBaseMolecule(slot)).size.y);
      const float middle = -tallest / 2;

      // each box starts where the line's previous item ended, plus 1.4 per item step
      float x = 0;
      for (size_t i = 0; i < reactants.size(); i++)
      {
         Box b = boxOf(rxn.getBaseMolecule(reactants[i]));
         EXPECT_NEAR(b.min.x, x, 1e-4) << "reactant " << i;
         EXPECT_NEAR(b.min.y + b.size.y / 2, middle, 1e-4) << "reactant " << i;
         x = b.min.x + b.size.x + (i + 1 < reactants.size() ? 6.8f : 8.8f);
      }
      if (reactants.empty())
         x = 6.0f + 1.4f; // the arrow gap still opens the line
      for (size_t i = 0; i < products.size(); i++)
      {
         Box b = boxOf(rxn.getBaseMolecule(products[i]));
         EXPECT_NEAR(b.min.x, x, 1e-4) << "product " << i;
         EXPECT_NEAR(b.min.y + b.size.y / 2, middle, 1e-4) << "product " << i;
         x = b.min.x + b.size.x + 6.8f;
      }
      for (size_t i = 0; i < catalysts.size(); i++)
      {
         BaseMolecule &cat = rxn.getBaseMolecule(catalysts[i]);
         EXPECT_TRUE(cat.have_xyz);
         EXPECT_TRUE(sameCoordinates(coordinates(cat), catalyst_layouts[i])) << "catalyst " << i;
      }
      for (int slot = rxn.begin(); slot != rxn.end(); slot = rxn.next(slot))
         EXPECT_EQ(tavrel_test::drawingFault(rxn.getBaseMolecule(slot)), "") << "slot " << slot;
   }
}

TEST(ReactionLayoutTest, KeptLayoutsAreOnlyScaledAndPlaced)
{
   Reaction rxn;
   int r = addSmiles(rxn, BaseReaction::ROLE_REACTANT, "CCCC");
   int p = addSmiles(rxn, BaseReaction::ROLE_PRODUCT, "CC=CC");
   int c = addSmiles(rxn, BaseReaction::ROLE_CATALYST, "CO");
   // drawings with bonds of 2: the line scales them to 1
   for (int slot : {r, p, c})
   {
      BaseMolecule &mol = rxn.getBaseMolecule(slot);
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         mol.setAtomXyz(i, 2.0f * i, i % 2 == 0 ? 0.0f : 1.0f, 0);
      mol.have_xyz = true;
   }
   // atoms (0,0) (2,1) (4,0) (6,1): bonds sqrt(5), scaled to 1
   const std::vector<Vec3f> catalyst = coordinates(rxn.getBaseMolecule(c));

   ReactionLayout layout(rxn);
   layout.keep_molecule_layouts = true;
   layout.make();

   BaseMolecule &reactant = rxn.getBaseMolecule(r);
   const float s = 1.0f / std::sqrt(5.0f);
   EXPECT_NEAR(reactant.getAtomXyz(0).x, 0, 1e-5);
   EXPECT_NEAR(reactant.getAtomXyz(3).x, 6 * s, 1e-5);
   EXPECT_NEAR(reactant.getAtomXyz(1).y - reactant.getAtomXyz(0).y, s, 1e-5);
   Box rb = boxOf(reactant), pb = boxOf(rxn.getBaseMolecule(p));
   EXPECT_NEAR(pb.min.x - (rb.min.x + rb.size.x), 8.8f, 1e-4);
   EXPECT_TRUE(sameCoordinates(coordinates(rxn.getBaseMolecule(c)), catalyst));
}

TEST(ReactionLayoutTest, BracketsTravelWithTheirMolecule)
{
   Reaction rxn;
   int r = addSmiles(rxn, BaseReaction::ROLE_REACTANT, "CCOCCOCC");
   addSmiles(rxn, BaseReaction::ROLE_PRODUCT, "CCO");
   BaseMolecule &mol = rxn.getBaseMolecule(r);
   int g = mol.repeating_units.add();
   for (int a : {3, 4, 5})
      mol.repeating_units[g].atoms.push(a);

   ReactionLayout(rxn).make();

   EXPECT_EQ(tavrel_test::bracketFault(mol, mol.repeating_units[g]), "");
}

TEST(ReactionLayoutTest, MetalayoutFailurePassesThrough)
{
   Reaction rxn;
   int r = addSmiles(rxn, BaseReaction::ROLE_REACTANT, "CC");
   addSmiles(rxn, BaseReaction::ROLE_PRODUCT, "C");
   // a kept drawing whose only bond has length zero
   rxn.getBaseMolecule(r).have_xyz = true;

   ReactionLayout layout(rxn);
   layout.keep_molecule_layouts = true;
   EXPECT_EQ(errorOf([&] { layout.make(); }), "metalayout: average bond length is too small");
}
