// The molecule layout entry: S-group brackets against worked-out values and
// around the new drawing, multiple groups drawn on their first repeat, data
// S-group positions, R-group rows, the atom filter, what else stays as it
// was, and the corpus written as Molfiles and read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "foundation/scanner.h"
#include "graph/filter.h"
#include "layout/layout_test_brackets.h"
#include "layout/layout_test_molecule.h"
#include "layout/molecule_layout.h"
#include "molecule/formats/molfile_loader.h"
#include "molecule/formats/molfile_saver.h"
#include "molecule/molecule.h"
#include "molecule/molecule_dearom.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/canonical_smiles_saver.h"
#include "molecule/smiles/smiles_loader.h"
#include "molecule/smiles/smiles_saver.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::bracketFault;
using tavrel_test::errorOf;
using tavrel_test::xy;

namespace
{

// An expected bracket as four plain floats, so that the case tables can spell one as a brace list.
// The order of the end points counts: a bracket drawn from top to bottom differs from the same
// line drawn upwards.
struct Segment
{
   float x0, y0, x1, y1;
};

// Turns brackets into one string, in order and with their direction, so that a single comparison
// covers count, order, direction and coordinates, and a failure prints the whole set. Three
// decimals hide float rounding well below the distances under test.
std::string segmentsText(const BaseMolecule::Brackets &brackets)
{
   std::string s;
   char buf[100];
   for (int i = 0; i < brackets.size(); i++)
   {
      // Adding 0.f turns a negative zero into a positive one. Otherwise a coordinate of -0.0 would
      // print as "-0.000" and differ from an expected "0.000".
      snprintf(buf, sizeof(buf), "(%.3f,%.3f)-(%.3f,%.3f) ", brackets[i][0].x + 0.f, brackets[i][0].y + 0.f,
               brackets[i][1].x + 0.f, brackets[i][1].y + 0.f);
      s += buf;
   }
   return s;
}

// Copies the expected segments into a real bracket array and hands that to the overload above, so
// expected and actual text come from the same formatting code.
std::string segmentsText(const std::vector<Segment> &segments)
{
   BaseMolecule::Brackets brackets;
   for (const Segment &s : segments)
   {
      // A reference to the two-point array just pushed; the two set() calls below write straight
      // into the bracket list.
      Vec2f(&b)[2] = brackets.push();
      b[0].set(s.x0, s.y0);
      b[1].set(s.x1, s.y1);
   }
   return segmentsText(brackets);
}

void loadSmiles(const std::string &text, Molecule &mol)
{
   tavrel_test::loadSmilesText(text, mol);
}

void loadSmarts(const std::string &text, QueryMolecule &mol)
{
   BufferScanner scanner(text.data(), (int)text.size());
   SmilesLoader loader(scanner);
   loader.loadSMARTS(mol);
}

// Adds a repeating unit with the atoms in the given order and returns its pool index. Nothing is
// checked or sorted here, so a list with duplicates goes in as it is, which the test on arbitrary
// groups makes use of.
int addGroup(ObjPool<BaseMolecule::RepeatingUnit> &pool, const std::vector<int> &atoms)
{
   int g = pool.add();
   for (int a : atoms)
      pool[g].atoms.push(a);
   return g;
}

// Adds a multiple group whose first `parents` atoms are also its parent atoms, so the list needs
// at least that many entries. With atoms {1, 2, 3}, parents 1 and multiplier 3, atom 1 is the unit
// and 2 and 3 are its repeats. Whether parents times multiplier matches the list is left
// unchecked, so that a test can also build a group that does not fit.
int addMultipleGroup(BaseMolecule &mol, const std::vector<int> &atoms, int parents, int multiplier)
{
   int g = mol.multiple_groups.add();
   BaseMolecule::MultipleGroup &mg = mol.multiple_groups[g];
   for (int a : atoms)
      mg.atoms.push(a);
   for (int i = 0; i < parents; i++)
      mg.parent_atoms.push(atoms[i]);
   mg.multiplier = multiplier;
   return g;
}

// Meant for comparing one molecule with itself before and after a step, where the atom order is
// the same on both sides.
std::string smilesOf(Molecule &mol)
{
   return tavrel_test::savedBy<SmilesSaver>(mol);
}

// Used where two separate molecule objects are compared, one of them read back from a file.
std::string canonicalOf(Molecule &mol)
{
   return tavrel_test::savedBy<CanonicalSmilesSaver>(mol);
}

// A filter over the molecule's atoms that rejects the listed ones.
struct Rejecting
{
   // The flags are sized by vertexEnd(), not by the atom count, because they are indexed by atom
   // number and a molecule with holes has numbers above its count. Flagged atoms hold 1 and the
   // condition is NOT_EQUAL 1, so exactly those fail the filter. Flags and filter sit in one
   // object to share a lifetime.
   Rejecting(BaseMolecule &mol, const std::vector<int> &atoms) : flags(mol.vertexEnd(), 0)
   {
      for (int a : atoms)
         flags[a] = 1;
      filter.init(flags.data(), Filter::NOT_EQUAL, 1);
   }
   std::vector<int> flags;
   Filter filter;
};

} // namespace

// Pins the bracket rules with numbers. Holding the atoms in place takes the layout's own choice of
// coordinates out of the result, so the expected segments can be worked out from the inputs alone.
TEST(MoleculeLayoutTest, RepeatingUnitBracketsOnFixedCoordinates)
{
   struct Case
   {
      const char *name;
      std::vector<Vec2f> atoms;
      std::vector<std::pair<int, int>> bonds;
      std::vector<int> group;
      float bond_length;
      std::vector<Segment> brackets;
   };
   // h = half a bond length; the values follow from the placement rules by hand
   const std::vector<Case> cases = {
       {"no crossing bond: a box with a margin of h", {{0, 0}, {2, 1}}, {{0, 1}}, {0, 1}, 1,
        {{-0.5f, -0.5f, -0.5f, 1.5f}, {2.5f, 1.5f, 2.5f, -0.5f}}},
       {"one crossing bond leaving from its begin", {{0, 0}, {1, 0}, {3, 0}}, {{0, 1}, {1, 2}}, {0, 1}, 1,
        {{1.3f, 0.5f, 1.3f, -0.5f}, {-0.3f, -0.5f, -0.3f, 0.5f}}},
       {"one crossing bond leaving from its end, upwards", {{0, 0}, {0, 1}, {0, 3}}, {{0, 1}, {2, 1}}, {0, 1}, 1,
        {{-0.5f, 1.3f, 0.5f, 1.3f}, {0.5f, -0.3f, -0.5f, -0.3f}}},
       {"two crossing bonds pointing apart", {{-1, 0}, {0, 0}, {1, 0}, {2, 0}}, {{0, 1}, {1, 2}, {2, 3}}, {1, 2}, 1,
        {{-0.3f, -0.5f, -0.3f, 0.5f}, {1.3f, 0.5f, 1.3f, -0.5f}}},
       {"two crossing bonds at a right angle: one bracket a third along each", {{-3, 0}, {0, 0}, {0, 3}},
        {{0, 1}, {1, 2}}, {1}, 1, {{-1, -0.5f, -1, 0.5f}, {-0.5f, 1, 0.5f, 1}}},
       {"three crossing bonds", {{0, 0}, {3, 0}, {0, 3}, {-3, 0}}, {{0, 1}, {0, 2}, {0, 3}}, {0}, 1,
        {{1, 0.5f, 1, -0.5f}, {-0.5f, 1, 0.5f, 1}, {-1, -0.5f, -1, 0.5f}}},
   };

   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      Molecule mol;
      for (const Vec2f &p : c.atoms)
         mol.setAtomXyz(mol.addAtom(6), p.x, p.y, 0);
      for (const std::pair<int, int> &b : c.bonds)
         mol.addBond(b.first, b.second, 1);
      // Setting coordinates does not raise this flag; a later test sets them on its atoms and then
      // asserts that the flag is still down.
      mol.have_xyz = true;
      int g = addGroup(mol.repeating_units, c.group);

      // every atom held in place (at bond length 1: fixed atoms are kept in
      // bond-length units): the brackets go around the given drawing
      std::vector<int> all;
      for (size_t i = 0; i < c.atoms.size(); i++)
         all.push_back((int)i);
      Rejecting rejecting(mol, all);
      MoleculeLayout layout(mol);
      layout.atom_filter = &rejecting.filter;
      layout.bond_length = c.bond_length;
      layout.make();

      for (size_t i = 0; i < c.atoms.size(); i++)
      {
         // Fatal and exact on purpose: the expected brackets hold only for the given coordinates,
         // so comparing them after an atom has moved would say nothing.
         ASSERT_EQ(xy(mol, (int)i).x, c.atoms[i].x);
         ASSERT_EQ(xy(mol, (int)i).y, c.atoms[i].y);
      }
      EXPECT_EQ(segmentsText(mol.repeating_units[g].brackets), segmentsText(c.brackets));
   }
}

// Checks brackets on drawings that the layout chose itself, where no coordinates are known
// beforehand. The test therefore looks at how brackets and atoms or bonds lie to each other
// instead of comparing numbers.
TEST(MoleculeLayoutTest, GroupAtomsLieBetweenTheirBracketsAfterMake)
{
   struct Case
   {
      const char *smiles;
      std::vector<int> unit;
      // the two bonds leave in the same direction: one bracket across each
      bool across;
   };
   const std::vector<Case> cases = {
       {"CCCCCCCC", {3, 4}, false},               // two bonds apart
       {"CCCCCC", {0, 1, 2}, false},              // one bond
       {"c1ccccc1CCOC(=O)C", {6, 7, 8}, false},   // two bonds, chain off a ring
       {"CC(C)(C)CO", {0, 1, 2, 3, 4, 5}, false}, // none
       {"C1CCCCC1", {0, 1, 2}, true},             // the parallel bonds 0-5 and 2-3 of a hexagon
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.smiles);
      Molecule mol;
      loadSmiles(c.smiles, mol);
      int g = addGroup(mol.repeating_units, c.unit);
      MoleculeLayout(mol).make();
      EXPECT_EQ(tavrel_test::drawingFault(mol), "");
      BaseMolecule::RepeatingUnit &unit = mol.repeating_units[g];
      if (!c.across)
      {
         // For groups whose crossing bonds do not leave in the same direction, the shared helper
         // judges the whole bracket set; an empty string means that it found nothing wrong.
         EXPECT_EQ(bracketFault(mol, unit), "");
         continue;
      }
      // each bracket cuts the bond it stands on, a third of the way out
      Array<int> bonds;
      Array<bool> inside_is_begin;
      // Brackets are matched to bonds by position: bracket i is expected on bonds[i], and
      // inside_is_begin[i] tells which end of that bond belongs to the group. A change in the
      // order in which crossing bonds are collected must reach the brackets too.
      _collectCrossBonds(bonds, inside_is_begin, mol, unit.atoms);
      ASSERT_EQ(unit.brackets.size(), bonds.size());
      for (int i = 0; i < bonds.size(); i++)
      {
         const Edge &e = mol.getEdge(bonds[i]);
         Vec2f p;
         EXPECT_TRUE(
             Vec2f::intersection(unit.brackets[i][0], unit.brackets[i][1], xy(mol, e.begin), xy(mol, e.end), p));
         // The distance has to be taken from the end inside the group; from the outer atom it
         // would be two thirds. The drawing uses bond length 1, hence the expected 1/3.
         Vec2f in = xy(mol, inside_is_begin[i] ? e.begin : e.end);
         EXPECT_NEAR(Vec2f::dist(p, in), 1.0f / 3, 1e-3);
      }
   }
}

// Repeats must end up exactly on the unit they repeat, and the rest of the chain must be joined as
// if the unit occurred once. For CCCCC with group {1, 2, 3} and one parent, atoms 1, 2 and 3 share
// a point, so atom 4, bonded to 3, lies one bond length from atom 1. In the two-atom case atom 6
// lies on atom 2, which is why the pair {2, 7} is expected one bond apart.
TEST(MoleculeLayoutTest, MultipleGroupRepeatsLieOnTheirFirstRepeat)
{
   struct Case
   {
      const char *name;
      const char *smiles; // a query molecule from SMARTS when `query`
      bool query;
      int hole_before; // atoms removed in front of the SMILES atoms
      std::vector<int> group; // positions in the SMILES
      int parents, multiplier;
      std::vector<std::pair<int, int>> unit_apart; // SMILES positions one bond length apart afterwards
   };
   const std::vector<Case> cases = {
       {"CH2 times 3 in a chain", "CCCCC", false, 0, {1, 2, 3}, 1, 3, {{0, 1}, {1, 4}}},
       {"behind a hole", "CCCCC", false, 2, {1, 2, 3}, 1, 3, {{0, 1}, {1, 4}}},
       {"two-atom unit times 3", "CCCCCCCC", false, 0, {1, 2, 3, 4, 5, 6}, 2, 3, {{0, 1}, {1, 2}, {2, 7}}},
       {"query molecule", "CCCCC", true, 1, {1, 2, 3}, 1, 3, {{0, 1}, {1, 4}}},
   };

   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      // `hole_before` lone atoms in front, removed again: holes before the group
      std::string text = c.smiles;
      // Adds a separate one-atom component per hole at the front, so the atoms to be removed get
      // the lowest numbers and the real chain starts at hole_before.
      for (int i = 0; i < c.hole_before; i++)
         text = "C." + text;
      std::unique_ptr<BaseMolecule> mol;
      if (c.query)
      {
         QueryMolecule *q = new QueryMolecule();
         mol.reset(q);
         loadSmarts(text, *q);
      }
      else
      {
         Molecule *m = new Molecule();
         mol.reset(m);
         loadSmiles(text, *m);
      }
      for (int i = 0; i < c.hole_before; i++)
         mol->removeAtom(i);
      // Removing atoms leaves the numbers of the others unchanged, so a position in the SMILES
      // becomes an atom number by adding the count of removed atoms. With two holes, position 1 is
      // atom 3.
      auto at = [&](int smiles_pos) { return smiles_pos + c.hole_before; };
      std::vector<int> group;
      for (int p : c.group)
         group.push_back(at(p));
      int g = addMultipleGroup(*mol, group, c.parents, c.multiplier);

      MoleculeLayout(*mol).make();

      EXPECT_TRUE(mol->have_xyz);
      for (size_t j = (size_t)c.parents; j < group.size(); j++)
      {
         // The group lists its repeats one after another, so entry j copies entry j % parents.
         // With parents 2 and group {1, 2, 3, 4, 5, 6}, entry 3 is atom 4 and belongs on entry 1,
         // atom 2.
         Vec2f repeat = xy(*mol, group[j]), first = xy(*mol, group[j % c.parents]);
         EXPECT_EQ(repeat.x, first.x) << "atom " << group[j];
         EXPECT_EQ(repeat.y, first.y) << "atom " << group[j];
      }
      for (const std::pair<int, int> &p : c.unit_apart)
         EXPECT_NEAR(Vec2f::dist(xy(*mol, at(p.first)), xy(*mol, at(p.second))), 1.0f, 0.02f)
             << p.first << "-" << p.second;

      // The expected brackets are the bounding box of the group in the new drawing, widened by
      // half a bond length. As the repeats lie on the unit, this is the box of a single unit: for
      // a one-atom unit, a square of side 1 around it.
      float min_x = 1e9f, min_y = 1e9f, max_x = -1e9f, max_y = -1e9f;
      for (int a : group)
      {
         min_x = std::min(min_x, xy(*mol, a).x);
         min_y = std::min(min_y, xy(*mol, a).y);
         max_x = std::max(max_x, xy(*mol, a).x);
         max_y = std::max(max_y, xy(*mol, a).y);
      }
      EXPECT_EQ(segmentsText(mol->multiple_groups[g].brackets),
                segmentsText({{min_x - 0.5f, min_y - 0.5f, min_x - 0.5f, max_y + 0.5f},
                              {max_x + 0.5f, max_y + 0.5f, max_x + 0.5f, min_y - 0.5f}}));
      // The group must come out with its full atom list, repeats included, and not cut down to the
      // unit that was drawn.
      EXPECT_EQ(mol->multiple_groups[g].atoms.size(), (int)group.size());
   }
}

// A data S-group label with an absolute position has to travel with its atoms, keeping its offset
// from their centre; a relative one already holds an offset and must stay untouched. Running both
// with and without a multiple group covers a label attached to an atom that is drawn as a repeat.
TEST(MoleculeLayoutTest, DataSGroupPositions)
{
   for (bool with_multiple_group : {false, true})
   {
      SCOPED_TRACE(with_multiple_group ? "with a multiple group" : "plain");
      Molecule mol;
      loadSmiles("CCCCCO", mol);
      // A zigzag far from the origin with bonds longer than 1, so the new drawing differs clearly
      // from the old one and a label left behind would be noticed.
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         mol.setAtomXyz(i, 10.0f + 2 * i, -3.0f + (i % 2), 0);
      mol.have_xyz = true;
      if (with_multiple_group)
         addMultipleGroup(mol, {1, 2, 3}, 1, 3);

      // over a removed repeat (3) and an atom outside the group (5)
      int absolute = mol.data_sgroups.add();
      BaseMolecule::DataSGroup &abs_group = mol.data_sgroups[absolute];
      abs_group.atoms.push(3);
      abs_group.atoms.push(5);
      Vec2f centre;
      // The centre comes from the old drawing. Atoms 3 and 5 are at (16, -2) and (20, -2), with
      // (18, -2) halfway between them, so the label starts at (18.7, -2.2).
      mol.getSGroupAtomsCenterPoint(abs_group, centre);
      abs_group.display_pos.set(centre.x + 0.7f, centre.y - 0.2f);
      abs_group.relative = false;
      int relative = mol.data_sgroups.add();
      mol.data_sgroups[relative].atoms.push(0);
      mol.data_sgroups[relative].display_pos.set(0.3f, 0.4f);
      mol.data_sgroups[relative].relative = true;

      MoleculeLayout(mol).make();

      // The centre is taken again from the new coordinates; only the offset of (0.7, -0.2) is
      // expected to survive, not the position.
      mol.getSGroupAtomsCenterPoint(mol.data_sgroups[absolute], centre);
      EXPECT_NEAR(mol.data_sgroups[absolute].display_pos.x - centre.x, 0.7f, 1e-4);
      EXPECT_NEAR(mol.data_sgroups[absolute].display_pos.y - centre.y, -0.2f, 1e-4);
      // Compared exactly, because a relative position should not go through any arithmetic.
      EXPECT_EQ(mol.data_sgroups[relative].display_pos.x, 0.3f);
      EXPECT_EQ(mol.data_sgroups[relative].display_pos.y, 0.4f);
   }
}

// The core takes the first row and the fragments of an R-group share a row below it. Expected
// positions are derived from the measured size of the boxes, so the test depends on the spacing
// rules and not on how a single molecule is drawn.
TEST(MoleculeLayoutTest, RGroupFragmentsInRowsBelowTheCore)
{
   Molecule core;
   loadSmiles("C1CCCCC1C", core);
   RGroup &first = core.rgroups.getRGroup(1);
   core.rgroups.getRGroup(2); // no fragments: an empty third row
   for (const char *smiles : {"CCO", "c1ccccc1N"})
   {
      Molecule *fragment = new Molecule();
      loadSmiles(smiles, *fragment);
      first.fragments.add(fragment);
   }
   // the core's own repeating unit keeps its place between its brackets
   int g = addGroup(core.repeating_units, {6});

   MoleculeLayout(core).make();

   struct Box
   {
      Vec2f min, max, size;
   };
   auto boxOf = [](BaseMolecule &mol) {
      Box b;
      Metalayout::getBoundRect(b.min, b.max, mol);
      // Width and height count as at least 1. A flat or one-atom drawing would otherwise have an
      // extent of 0 and its row no height.
      b.size.set(std::max(b.max.x - b.min.x, 1.0f), std::max(b.max.y - b.min.y, 1.0f));
      return b;
   };
   BaseMolecule &f1 = *first.fragments[first.fragments.begin()];
   BaseMolecule &f2 = *first.fragments[first.fragments.next(first.fragments.begin())];
   Box c = boxOf(core), b1 = boxOf(f1), b2 = boxOf(f2);

   // each box's lower left corner on its row's middle line
   EXPECT_NEAR(c.min.x, 0, 1e-4);
   // The first row starts at y = 0 and goes down, so its middle line is half the core's height
   // below zero.
   EXPECT_NEAR(c.min.y, -c.size.y / 2, 1e-4);
   // The second row starts below the core's full height plus a gap of 0.8, and its middle is half
   // of its tallest box further down. With a core 2 high and fragments 1 and 2 high that gives -2
   // - 0.8 - 1 = -3.8.
   float row2 = -c.size.y - 0.8f - std::max(b1.size.y, b2.size.y) / 2;
   EXPECT_NEAR(b1.min.x, 0, 1e-4);
   EXPECT_NEAR(b1.min.y, row2, 1e-4);
   // Within a row the next box starts 1.4 to the right of the end of the previous one.
   EXPECT_NEAR(b2.min.x, b1.size.x + 1.4f, 1e-4);
   EXPECT_NEAR(b2.min.y, row2, 1e-4);

   for (BaseMolecule *mol : {(BaseMolecule *)&core, &f1, &f2})
   {
      EXPECT_TRUE(mol->have_xyz);
      EXPECT_EQ(tavrel_test::drawingFault(*mol), "");
   }
   EXPECT_EQ(bracketFault(core, core.repeating_units[g]), "");
}

// Atoms that the filter rejects keep their x and y exactly, while the others are drawn anew next
// to them. The second pass adds a hole and a multiple group, so atom numbers, positions in the
// chain and drawn atoms no longer coincide.
TEST(MoleculeLayoutTest, AtomFilterKeepsRejectedAtoms)
{
   for (bool with_multiple_group : {false, true})
   {
      SCOPED_TRACE(with_multiple_group ? "multiple group behind a hole" : "plain");
      Molecule mol;
      int hole = with_multiple_group ? mol.addAtom(6) : -1;
      Molecule chain;
      loadSmiles("CCCCCCCC", chain);
      mol.mergeWithMolecule(chain, nullptr, 0);
      if (hole >= 0)
         mol.removeAtom(hole);
      std::vector<int> atoms;
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      {
         atoms.push_back(i);
         // The atom has already been pushed, so the chain starts at x = 1.5 and continues in steps
         // of 1.5 on a straight line. Neither the spacing nor the shape is what a fresh layout
         // gives, so a redrawn atom would show. The z of 2 is there to be cleared.
         mol.setAtomXyz(i, 1.5f * (float)atoms.size(), 0.25f, 2);
      }
      mol.have_xyz = true;
      if (with_multiple_group)
         addMultipleGroup(mol, {atoms[4], atoms[5], atoms[6]}, 1, 3);

      std::vector<int> kept = {atoms[0], atoms[1], atoms[2]};
      std::vector<Vec2f> before;
      for (int a : kept)
         before.push_back(xy(mol, a));
      Rejecting rejecting(mol, kept);
      MoleculeLayout layout(mol);
      layout.atom_filter = &rejecting.filter;
      layout.make();

      for (size_t i = 0; i < kept.size(); i++)
      {
         EXPECT_EQ(xy(mol, kept[i]).x, before[i].x);
         EXPECT_EQ(xy(mol, kept[i]).y, before[i].y);
         // Held atoms keep only their place in the plane; z goes to zero for them as well.
         EXPECT_EQ(mol.getAtomXyz(kept[i]).z, 0);
      }
      // the free atoms are laid out against them
      EXPECT_NEAR(Vec2f::dist(xy(mol, atoms[2]), xy(mol, atoms[3])), 1.0f, 0.02f);
      EXPECT_NEAR(Vec2f::dist(xy(mol, atoms[3]), xy(mol, atoms[4])), 1.0f, 0.02f);
   }
}

TEST(MoleculeLayoutTest, WithoutSGroupsOnlyCoordinatesAndTheFlagChange)
{
   Molecule mol;
   loadSmiles("C[C@H](N)/C=C/C(=O)O.[Na+]", mol);
   // Puts the atoms on one point with z = 5 but leaves have_xyz down, as the assertion below
   // confirms. The layout must replace these values, z included.
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      mol.setAtomXyz(i, 0, 0, 5);
   const std::string smiles = smilesOf(mol);
   const int stereocenters = mol.stereocenters.size();
   ASSERT_FALSE(mol.have_xyz);

   MoleculeLayout(mol).make();

   EXPECT_TRUE(mol.have_xyz);
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      EXPECT_EQ(mol.getAtomXyz(i).z, 0);
   EXPECT_EQ(tavrel_test::drawingFault(mol), "");
   // The saved SMILES carries the stereocentre, the double bond's sides and the charged second
   // component, so equal text means that none of them was disturbed.
   EXPECT_EQ(smilesOf(mol), smiles);
   EXPECT_EQ(mol.stereocenters.size(), stereocenters);
   EXPECT_EQ(mol.countSGroups(), 0);
   EXPECT_EQ(mol.rgroups.getRGroupCount(), 0);
}

TEST(MoleculeLayoutTest, SecondMakeIsRefused)
{
   for (bool with_multiple_group : {false, true})
   {
      Molecule mol;
      loadSmiles("CCCCC", mol);
      if (with_multiple_group)
         addMultipleGroup(mol, {1, 2, 3}, 1, 3);
      MoleculeLayout layout(mol);
      layout.make();
      Vec2f after = xy(mol, 4);
      // A layout object serves for one make() only. The refused call must also leave the molecule
      // alone, which the position of atom 4, taken after the first call, shows.
      EXPECT_EQ(errorOf([&] { layout.make(); }), "molecule_layout: layout already made");
      EXPECT_EQ(xy(mol, 4).x, after.x);
   }
}

TEST(MoleculeLayoutTest, EmptyMoleculeAndCollapseErrors)
{
   Molecule empty;
   MoleculeLayout(empty).make();
   EXPECT_TRUE(empty.have_xyz);

   // three repeats listed for a multiplier of 2
   Molecule mol;
   loadSmiles("CCCCC", mol);
   addMultipleGroup(mol, {1, 2, 3}, 1, 2);
   // Only the constructor runs inside the lambda, so the error has to come from there, before
   // make(). One parent times 2 accounts for two atoms, but the group lists three.
   EXPECT_EQ(errorOf([&] { MoleculeLayout layout(mol); }), "molecule: The group is already collapsed or invalid");
}

// S-groups come from files: groups over arbitrary atoms (repeats that are
// no repeats, atoms listed twice, lists of any length) end in a drawing or
// in the toolkit's error, never in a crash.
TEST(MoleculeLayoutTest, ArbitraryGroupsEndInADrawingOrAnError)
{
   std::vector<tavrel_test::CorpusRecord> records = tavrel_test::readSmilesCorpus();
   // A fixed seed with plain modulo draws gives the same groups on each platform; the standard
   // fixes the output of mt19937 but not that of its distributions.
   std::mt19937 rng(7);
   int drawn = 0, refused = 0;
   for (size_t k = 0; k < records.size(); k += 3)
   {
      Molecule mol;
      loadSmiles(records[k].smiles, mol);
      const int n = mol.vertexCount();
      if (n < 4)
         continue;
      // Draws with replacement, so an atom may occur twice. The drawn numbers are valid atoms
      // because a molecule fresh from a SMILES has no holes: its atoms are 0 to n - 1.
      auto pick = [&](int count) {
         std::vector<int> atoms;
         for (int i = 0; i < count; i++)
            atoms.push_back((int)(rng() % n));
         return atoms;
      };
      // Two independent bits: 1 adds a repeating unit, 2 adds a multiple group, 3 adds both and 0
      // neither.
      const unsigned kinds = rng() % 4;
      if (kinds & 1)
         addGroup(mol.repeating_units, pick(1 + rng() % 5));
      if (kinds & 2)
      {
         // The list length always equals parents times multiplier, from 1 to 6 atoms, so a refusal
         // here comes from which atoms were drawn and not from a wrong count.
         int parents = 1 + rng() % 2, multiplier = 1 + rng() % 3;
         addMultipleGroup(mol, pick(parents * multiplier), parents, multiplier);
      }
      // Each molecule gets a data group of zero to two atoms, so empty ones are covered too.
      int d = mol.data_sgroups.add();
      for (int a : pick(rng() % 3))
         mol.data_sgroups[d].atoms.push(a);

      // Construction and make() are both inside, since the collapse of a multiple group may
      // already throw in the constructor.
      std::string error = errorOf([&] { MoleculeLayout(mol).make(); });
      if (error != "<no exception>")
      {
         refused++;
         continue;
      }
      drawn++;
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         ASSERT_TRUE(std::isfinite(xy(mol, i).x) && std::isfinite(xy(mol, i).y)) << records[k].name;
      // Whatever its atoms, a repeating unit in a finished drawing must have got at least one
      // bracket.
      for (int g = mol.repeating_units.begin(); g != mol.repeating_units.end(); g = mol.repeating_units.next(g))
         EXPECT_GT(mol.repeating_units[g].brackets.size(), 0) << records[k].name;
   }
   // most groups are drawable; some are refused by the group collapse
   EXPECT_GT(drawn, 300);
   EXPECT_GT(refused, 0);
}

// Every drug-like molecule laid out, its stereo marked on the new drawing,
// written as a Molfile and read back is the molecule it was.
TEST(MoleculeLayoutTest, CorpusReadsBackThroughMolfiles)
{
   // molecules whose drawing breaks a stored stereo mark, and why
   const std::map<std::string, std::string> known = {};
   std::vector<tavrel_test::CorpusRecord> records = tavrel_test::readSmilesCorpus();
   // Guards against a missing or shortened corpus, with which the loop below would pass without
   // testing much.
   ASSERT_GT(records.size(), 1000u);
   int failures = 0;

   for (const tavrel_test::CorpusRecord &r : records)
   {
      Molecule mol;
      loadSmiles(r.smiles, mol);
      // the file holds a Kekulé form: both are compared in our aromaticity model
      Molecule given;
      // The reference is a clone taken before the layout, so aromatizing it leaves the molecule
      // that is drawn and saved as it was loaded.
      given.clone(mol, nullptr, nullptr, 0);
      MoleculeDearomatizer::aromatizeByModel(given);
      const std::string expected = canonicalOf(given);

      MoleculeLayout(mol).make();
      // Old bond directions go first, then tetrahedral centres and allenes are marked on the new
      // coordinates. The file carries stereo through these marks, so leftovers from before would
      // describe another drawing.
      mol.clearBondDirections();
      mol.stereocenters.markBonds();
      mol.allene_stereo.markBonds();

      Array<char> text;
      {
         ArrayOutput out(text);
         MolfileSaver saver(out);
         saver.saveMolecule(mol);
      }
      Molecule back;
      BufferScanner scanner(text.data(), text.size());
      MolfileLoader loader(scanner);
      loader.loadMolecule(back);
      // A double bond the SMILES leaves open is written as a plain double
      // bond, and the reader takes the side the drawing shows; that is the
      // writer's matter, not the layout's. Atoms and bonds keep their order.
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
         if (mol.cis_trans.getParity(b) == 0 && back.cis_trans.getParity(b) != 0)
            back.cis_trans.setParity(b, 0);

      MoleculeDearomatizer::aromatizeByModel(back);
      std::string got = canonicalOf(back);
      // A listed molecule is expected to differ, and one that reads back correctly fails the test,
      // so an outdated entry cannot go unnoticed. With the list empty, each record has to match.
      if (known.count(r.name) != 0)
      {
         EXPECT_NE(got, expected) << r.name << " reads back now: take it off the list";
         continue;
      }
      // The counter rises only on a mismatch, since && stops before it otherwise. The first ten
      // are printed in full; later ones only count towards the total checked at the end.
      if (got != expected && ++failures <= 10)
         ADD_FAILURE() << r.name << ": " << expected << " read back as " << got;
   }
   EXPECT_EQ(failures, 0);
}
