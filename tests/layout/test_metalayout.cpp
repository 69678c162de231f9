// Rows of molecules: the scale from the average bond length (or the atoms'
// spacing), the sizes of items and lines, where every atom ends up, the
// reuse of lines, and what moves along with a molecule.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "layout/metalayout.h"
#include "molecule/molecule.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;

namespace
{

// Bonds hold pairs of indices into atoms. They match the molecule's own atom numbers because build
// adds the atoms in list order to a molecule that is still empty.
struct MolDef
{
   std::vector<Vec2f> atoms;
   std::vector<std::pair<int, int>> bonds;
};

// Every atom is a carbon and every bond single. The z of 3 is a marker: the placement test reads
// it back to tell atoms that were rewritten (z becomes 0) from atoms that were left alone.
void build(Molecule &mol, const MolDef &def)
{
   for (const Vec2f &p : def.atoms)
      mol.setAtomXyz(mol.addAtom(6), p.x, p.y, 3);
   for (const std::pair<int, int> &b : def.bonds)
      mol.addBond(b.first, b.second, 1);
   mol.have_xyz = true;
}

// Owns the molecules of the items and moves them through adjustMol, as the
// molecule and reaction layouts do; gap items are not moved.
struct Rows
{
   Metalayout ml;
   // The index here is the id stored in a layout item. Holding pointers keeps each molecule at its
   // address when the vector grows, so a reference taken from it survives a later add.
   std::vector<std::unique_ptr<Molecule>> mols;

   static BaseMolecule &getMol(int id, void *context)
   {
      // The context is the Rows object that bind stored; at() throws on an id that was never
      // added.
      return *((Rows *)context)->mols.at(id);
   }

   // Puts the corner item.min of the molecule on pos. That corner was measured by pushMol, so a
   // molecule must not be moved between fill and run.
   static void process(Metalayout::LayoutItem &item, const Vec2f &pos, void *context)
   {
      if (item.fragment)
         ((Rows *)context)->ml.adjustMol(getMol(item.id, context), item.min, pos);
   }

   int add(const MolDef &def)
   {
      mols.emplace_back(new Molecule());
      build(*mols.back(), def);
      return (int)mols.size() - 1;
   }

   // The box is taken in the molecule's own unscaled coordinates, at the moment of the call.
   static void pushMol(Metalayout::LayoutLine &line, int id, BaseMolecule &mol)
   {
      Metalayout::LayoutItem &item = line.items.push();
      item.clear();
      item.fragment = true;
      item.id = id;
      Metalayout::getBoundRect(item.min, item.max, mol);
   }

   // The width goes straight into scaled_size and not into min and max, so it is given in units of
   // the finished drawing.
   static void pushGap(Metalayout::LayoutLine &line, float width)
   {
      Metalayout::LayoutItem &item = line.items.push();
      item.clear();
      item.type = Metalayout::LayoutItem::ITEM_TYPE_GAP;
      item.scaled_size.set(width, 0);
   }

   // item >= 0: that molecule; item < 0: a gap of width -item
   std::vector<Metalayout::LayoutLine *> fill(const std::vector<std::vector<int>> &lines)
   {
      std::vector<Metalayout::LayoutLine *> res;
      // Clearing first lets one Rows be filled again. The molecules stay, and their ids remain
      // valid.
      ml.clear();
      for (const std::vector<int> &items : lines)
      {
         Metalayout::LayoutLine &line = ml.newLine();
         res.push_back(&line);
         for (int item : items)
         {
            // Id 0 counts as a molecule, so a gap of zero width cannot be written in this
            // notation.
            if (item >= 0)
               pushMol(line, item, *mols[item]);
            else
               pushGap(line, (float)-item);
         }
      }
      return res;
   }

   // Has to run before the layout calls back into this object. The raw this pointer is kept, so
   // the object must stay where it is for as long as ml is used.
   void bind()
   {
      ml.context = this;
      ml.cb_getMol = getMol;
      ml.cb_process = process;
   }

   // The order matters: prepare settles the scale factor, the sizes are then computed with it, and
   // only the last step moves molecules, through the process callback.
   void run()
   {
      bind();
      ml.prepare();
      ml.scaleSz();
      ml.calcContentSize();
      ml.process();
   }
};

} // namespace

TEST(MetalayoutTest, ScaleSizesAndPlacement)
{
   const MolDef bond2 = {{{0, 0}, {2, 0}}, {{0, 1}}};
   const MolDef bond4 = {{{0, 0}, {0, 4}}, {{0, 1}}};
   const MolDef unit = {{{0, 0}, {1, 0}}, {{0, 1}}};
   // Its lower left corner is away from the origin, so a placement that forgot to subtract
   // item.min would show.
   const MolDef unit_off = {{{1, 1}, {2, 1}}, {{0, 1}}};
   const MolDef row3 = {{{0, 0}, {1, 0}, {2, 0}}, {{0, 1}, {1, 2}}};
   const MolDef column3 = {{{0, 0}, {0, 1}, {0, 2}}, {{0, 1}, {1, 2}}};
   const MolDef loose3 = {{{0, 0}, {3, 0}, {3, 4}}, {}};
   const MolDef lone = {{{7, 7}}, {}};
   const MolDef zero = {{{1, 1}, {1, 1}}, {{0, 1}}};

   struct Case
   {
      const char *name;
      float bond_length;
      std::vector<MolDef> mols;
      std::vector<std::vector<int>> lines;
      const char *message;
      // The scale is bond_length / average. For loose3 the nearest distances are 3, 3 and 4, so
      // the average is 10/3 and the scale 0.3; the lone atom beside it does not enter the average.
      float average, scale;
      Vec2f content;
      std::vector<std::vector<Vec2f>> placed; // every atom of every molecule afterwards
   };
   const float t = 2.0f / 3;
   // The expected places follow from a spacing of 1.4 between items, 0.8 between lines, and a
   // least item size of one bond length. With the gap of 3, column3 starts at 2 + 1.4 + 3 + 1.4 =
   // 7.8 and the width is 8.8. Lines run downward from 0 and a molecule's lower edge lies on the
   // middle of its line: the second line spans -1.8 to -3.8, hence y = -2.8.
   const std::vector<Case> cases = {
       {"bonds of 2 and 4 give the average 3",
        1, {bond2, bond4}, {{0, 1}}, "", 3, 1.0f / 3, {3.4f, 4.0f / 3},
        {{{0, -t}, {t, -t}}, {{2.4f, -t}, {2.4f, -t + 4.0f / 3}}}},
       {"a requested bond length of 2 doubles unit bonds",
        2, {unit_off}, {{0}}, "", 1, 2, {2, 2}, {{{0, -1}, {2, -1}}}},
       {"without bonds the nearest neighbours set the scale; a one-atom molecule takes one bond length",
        1, {loose3, lone}, {{0, 1}}, "", 10.0f / 3, 0.3f, {3.4f, 1.2f},
        {{{0, -0.6f}, {0.9f, -0.6f}, {0.9f, 0.6f}}, {{2.4f, -0.6f}}}},
       {"no molecule of two atoms: bond length / 1.0",
        2, {lone}, {{0}}, "", 1, 2, {2, 2}, {{{0, -1}}}},
       {"bonds of length zero: nothing moved",
        1, {zero}, {{0}}, "metalayout: average bond length is too small", 0, 1, {0, 0}, {{{1, 1}, {1, 1}}}},
       {"two lines, the second with a gap of 3 between two molecules",
        1, {unit, row3, column3}, {{0}, {1, -3, 2}}, "", 1, 1, {8.8f, 3.8f},
        {{{0, -0.5f}, {1, -0.5f}},
         {{0, -2.8f}, {1, -2.8f}, {2, -2.8f}},
         {{7.8f, -2.8f}, {7.8f, -1.8f}, {7.8f, -0.8f}}}},
       {"an empty line takes only the gap below it",
        1, {unit}, {{}, {0}}, "", 1, 1, {1, 1.8f}, {{{0, -1.3f}, {1, -1.3f}}}},
       {"a single empty line is 0 wide", 1, {}, {{}}, "", 1, 1, {0, 0}, {}},
   };

   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      Rows rows;
      for (const MolDef &def : c.mols)
         rows.add(def);
      rows.fill(c.lines);
      rows.ml.bond_length = c.bond_length;

      // The error text is captured instead of ending the test, so the checks below also cover the
      // state left by a failed run.
      EXPECT_EQ(errorOf([&] { rows.run(); }), c.message[0] ? c.message : "<no exception>");
      EXPECT_NEAR(rows.ml.getAverageBondLength(), c.average, 1e-5);
      EXPECT_NEAR(rows.ml.getScaleFactor(), c.scale, 1e-5);
      EXPECT_NEAR(rows.ml.getContentSize().x, c.content.x, 1e-5);
      EXPECT_NEAR(rows.ml.getContentSize().y, c.content.y, 1e-5);

      for (size_t m = 0; m < c.placed.size(); m++)
         for (size_t a = 0; a < c.placed[m].size(); a++)
         {
            const Vec3f &p = rows.mols[m]->getAtomXyz((int)a);
            SCOPED_TRACE("molecule " + std::to_string(m) + " atom " + std::to_string(a));
            EXPECT_NEAR(p.x, c.placed[m][a].x, 1e-5);
            EXPECT_NEAR(p.y, c.placed[m][a].y, 1e-5);
            // a failed run leaves z as it was
            EXPECT_EQ(p.z, c.message[0] ? 3.0f : 0.0f);
         }
   }
}

TEST(MetalayoutTest, NewLineAfterClearHandsOutTheFirstLineEmptied)
{
   Rows rows;
   rows.add({{{0, 0}, {1, 0}}, {{0, 1}}});
   std::vector<Metalayout::LayoutLine *> lines = rows.fill({{0, -2}, {0}});
   rows.run();
   // Shows that the line really held a computed width, without which the zero checks after the
   // clear would prove nothing.
   ASSERT_GT(lines[0]->width, 0);

   rows.ml.clear();
   EXPECT_TRUE(rows.ml.isEmpty());

   // The old lines are expected back at the same addresses and in the same order, each with its
   // items and sizes reset.
   for (Metalayout::LayoutLine *old : lines)
   {
      Metalayout::LayoutLine &line = rows.ml.newLine();
      EXPECT_EQ(&line, old);
      EXPECT_EQ(line.items.size(), 0);
      EXPECT_EQ(line.height, 0);
      EXPECT_EQ(line.width, 0);
   }
   EXPECT_FALSE(rows.ml.isEmpty());
   // Both earlier lines are in use again by now, so a third request must not hand out the second
   // one once more.
   EXPECT_NE(&rows.ml.newLine(), lines[1]);
}

TEST(MetalayoutTest, AdjustMolCarriesDataSGroupsAndBrackets)
{
   Rows rows;
   Molecule &mol = *rows.mols[rows.add({{{1, 1}, {3, 1}}, {{0, 1}}})];

   int absolute = mol.data_sgroups.add();
   // With atom 1 as the only member, the group's centre is simply that atom's position.
   mol.data_sgroups[absolute].atoms.push(1);
   mol.data_sgroups[absolute].display_pos.set(4, 2);
   mol.data_sgroups[absolute].relative = false;
   int relative = mol.data_sgroups.add();
   mol.data_sgroups[relative].atoms.push(1);
   mol.data_sgroups[relative].display_pos.set(0.5f, 0.5f);
   mol.data_sgroups[relative].relative = true;
   int unit = mol.repeating_units.add();
   mol.repeating_units[unit].atoms.push(1);
   Vec2f(&bracket)[2] = mol.repeating_units[unit].brackets.push();
   bracket[0].set(2, 2);
   bracket[1].set(2, 0);

   rows.fill({{0}});
   rows.ml.bond_length = 1; // the bond is 2 long: scale 0.5
   rows.bind();
   rows.ml.prepare();
   // Called directly, without process. Atom 1 goes to ((3 - 1) * 0.5 + 10, (1 - 1) * 0.5 + 0) =
   // (11, 0).
   rows.ml.adjustMol(mol, Vec2f(1, 1), Vec2f(10, 0));

   EXPECT_NEAR(mol.getAtomXyz(1).x, 11, 1e-6);
   EXPECT_NEAR(mol.getAtomXyz(1).y, 0, 1e-6);
   // moved by the shift of its atoms' centre, (3, 1) -> (11, 0)
   EXPECT_NEAR(mol.data_sgroups[absolute].display_pos.x, 12, 1e-6);
   // The shift (8, -1) is added unscaled: (4, 2) becomes (12, 1), whereas mapping the point like
   // an atom would give (11.5, 0.5).
   EXPECT_NEAR(mol.data_sgroups[absolute].display_pos.y, 1, 1e-6);
   // A relative position is an offset, so it is neither shifted nor scaled.
   EXPECT_EQ(mol.data_sgroups[relative].display_pos.x, 0.5f);
   EXPECT_EQ(mol.data_sgroups[relative].display_pos.y, 0.5f);
   // bracket points go where atoms at those points would go
   EXPECT_NEAR(mol.repeating_units[unit].brackets[0][0].x, 10.5f, 1e-6);
   // The upper point (2, 2) maps to ((2 - 1) * 0.5 + 10, (2 - 1) * 0.5) = (10.5, 0.5).
   EXPECT_NEAR(mol.repeating_units[unit].brackets[0][0].y, 0.5f, 1e-6);
   EXPECT_NEAR(mol.repeating_units[unit].brackets[0][1].x, 10.5f, 1e-6);
   EXPECT_NEAR(mol.repeating_units[unit].brackets[0][1].y, -0.5f, 1e-6);
}

TEST(MetalayoutTest, StaticMeasures)
{
   Molecule loose, lone, empty;
   build(loose, {{{0, 0}, {3, 0}, {3, 4}}, {{0, 2}}});
   build(lone, {{{7, 7}}, {}});

   // Sums each atom's distance to its nearest neighbour, bonded or not: 3 + 3 + 4. The pair 0-1
   // counts twice, once from either end.
   EXPECT_NEAR(Metalayout::getTotalMoleculeClosestDist(loose), 10, 1e-5);
   // The only bond joins atoms 0 and 2, the long side of a 3-4-5 triangle.
   EXPECT_NEAR(Metalayout::getTotalMoleculeBondLength(loose), 5, 1e-5);
   // no other atom: no distance, not -1
   EXPECT_EQ(Metalayout::getTotalMoleculeClosestDist(lone), 0);

   // Starting from 5 shows that an empty molecule overwrites both corners with zero instead of
   // leaving them as they were.
   Vec2f min(5, 5), max(5, 5);
   Metalayout::getBoundRect(min, max, empty);
   EXPECT_EQ(min.x, 0);
   EXPECT_EQ(max.y, 0);
   Metalayout::getBoundRect(min, max, loose);
   EXPECT_EQ(min.x, 0);
   EXPECT_EQ(min.y, 0);
   EXPECT_EQ(max.x, 3);
   EXPECT_EQ(max.y, 4);
}
