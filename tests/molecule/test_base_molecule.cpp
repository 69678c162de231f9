/*
 * Checks what a molecule keeps beside its graph: highlighting, bond directions, coordinates,
 * R-sites and attachment points, S-groups, r-groups and stereo flags. The tests build small
 * molecules through MoleculeBuilder or direct calls, change them, and read the state back through
 * the BaseMolecule interface. Much of this state is addressed by atom or bond index, so several
 * tests look at indices that are absent, removed or used again. Errors are compared by their full
 * text, caught by errorOf, so rewording a message in the library breaks tests here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/filter.h"
#include "molecule/base_molecule.h"
#include "molecule/molecule.h"
#include "molecule/molecule_builders.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;
using tavrel_test::MoleculeBuilder;
using tavrel_test::toVector;

namespace
{

// A molecule whose hydrogen count has a lower bound but no upper one, as a
// query's can have.
class OpenMaxHMolecule : public Molecule
{
public:
   int getAtomMinH(int) override
   {
      return 1;
   }
   int getAtomMaxH(int) override
   {
      // A maximum of -1 has to be read as no limit. Taken as a number it would lie below the
      // minimum of 1, and no count could match.
      return -1;
   }
};

TEST(BaseMoleculeTest, NewMoleculeHasNothingSet)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(6).bond(0, 1).done();

   EXPECT_FALSE(mol.have_xyz);
   EXPECT_EQ(0, mol.getBondDirection(0));
   // Bond 1000 does not exist; asking for its direction answers 0 instead of raising an index
   // error.
   EXPECT_EQ(0, mol.getBondDirection(1000));
   EXPECT_FALSE(mol.isAtomHighlighted(0));
   EXPECT_FALSE(mol.isBondHighlighted(0));
   EXPECT_FALSE(mol.hasHighlighting());
   EXPECT_EQ(0, mol.attachmentPointCount());
   EXPECT_EQ(0, mol.countSGroups());
   EXPECT_EQ(0, mol.rgroups.getRGroupCount());
   EXPECT_FALSE(mol.isChrial());
}

TEST(BaseMoleculeTest, CastsAnswerTheConcreteClass)
{
   Molecule mol;
   BaseMolecule &base = mol;
   EXPECT_EQ(&mol, &base.asMolecule());
   EXPECT_FALSE(base.isQueryMolecule());
   // Asking for the wrong class raises an error, so a caller has to test isQueryMolecule() before
   // casting.
   EXPECT_EQ("molecule: casting to query molecule is invalid", errorOf([&] { base.asQueryMolecule(); }));

   // neu() makes an empty molecule of the same concrete class, which is why asMolecule() works on
   // it. The caller owns the result and deletes it below.
   BaseMolecule *other = base.neu();
   EXPECT_EQ(0, other->vertexCount());
   EXPECT_NO_THROW(other->asMolecule());
   delete other;
}

TEST(BaseMoleculeTest, HighlightingGrowsOnlyWhenSet)
{
   Molecule mol;
   // A flag may be set before its atom exists. The count looks at existing atoms only, so it stays
   // 0 until the loop below adds atoms 0 to 6, and then becomes 1.
   mol.highlightAtom(5);
   EXPECT_EQ(0, mol.countHighlightedAtoms()); // atom 5 does not exist yet

   for (int i = 0; i < 7; i++)
      mol.addAtom(6);
   EXPECT_EQ(1, mol.countHighlightedAtoms());
   for (int i = 0; i < 5; i++)
      EXPECT_FALSE(mol.isAtomHighlighted(i)) << i;
   EXPECT_TRUE(mol.isAtomHighlighted(5));
   EXPECT_FALSE(mol.isAtomHighlighted(6));

   // Clearing a flag beyond the end is accepted and leaves the flag of atom 5 alone.
   EXPECT_NO_THROW(mol.unhighlightAtom(100));
   EXPECT_NO_THROW(mol.unhighlightBond(100));
   EXPECT_TRUE(mol.hasHighlighting());

   mol.addBond(0, 1, 1);
   mol.highlightBond(0);
   EXPECT_EQ(1, mol.countHighlightedBonds());
   mol.unhighlightAtom(5);
   EXPECT_EQ(0, mol.countHighlightedAtoms());
   // No atom is highlighted any more, but bond 0 still is, and either kind is enough.
   EXPECT_TRUE(mol.hasHighlighting());
   mol.unhighlightAll();
   EXPECT_FALSE(mol.hasHighlighting());
}

TEST(BaseMoleculeTest, HighlightByFilterAndFromSubmolecule)
{
   Molecule src;
   MoleculeBuilder(src).atom(6).atom(7).atom(8).bond(0, 1).bond(1, 2).done();
   src.highlightAtom(1);
   src.highlightAtom(2);
   src.highlightBond(1);

   Molecule dst;
   MoleculeBuilder(dst).atom(8).atom(7).atom(6).bond(0, 1).bond(1, 2).done();

   // source atom i is dst atom 2 - i
   int mapping[3] = {2, 1, 0};
   // With entire off, only what is highlighted in the source is carried over: source atoms 1 and 2
   // land on 1 and 0, while source atom 0 has no flag and leaves atom 2 plain.
   dst.highlightSubmolecule(src, mapping, false);
   EXPECT_FALSE(dst.isAtomHighlighted(2));
   EXPECT_TRUE(dst.isAtomHighlighted(1));
   EXPECT_TRUE(dst.isAtomHighlighted(0));
   EXPECT_TRUE(dst.isBondHighlighted(0)); // src bond 1-2 is dst bond 1-0
   EXPECT_FALSE(dst.isBondHighlighted(1));

   // an unmapped end keeps the bond out, even with entire
   Molecule dst2;
   MoleculeBuilder(dst2).atom(6).atom(7).bond(0, 1).done();
   int partial[3] = {0, 1, -1};
   // With entire on, the source's own flags don't matter: atom 0 and bond 0 are plain in the
   // source and are still highlighted here. Source atom 2 maps to -1, so it and bond 1-2 are left
   // out, giving two atoms and one bond.
   dst2.highlightSubmolecule(src, partial, true);
   EXPECT_EQ(2, dst2.countHighlightedAtoms());
   EXPECT_EQ(1, dst2.countHighlightedBonds());

   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(7).atom(6).atom(8).done();
   int numbers[4] = {6, 7, 6, 8};
   // The filter looks up numbers by atom index, so the array needs an entry for each atom. Entries
   // 0 and 2 equal 6 and are the ones highlighted.
   Filter carbons(numbers, Filter::EQUAL, 6);
   mol.highlightAtoms(carbons);
   EXPECT_TRUE(mol.isAtomHighlighted(0));
   EXPECT_FALSE(mol.isAtomHighlighted(1));
   EXPECT_TRUE(mol.isAtomHighlighted(2));
   EXPECT_EQ(2, mol.countHighlightedAtoms());
}

TEST(BaseMoleculeTest, HighlightCountsSkipHoles)
{
   Molecule mol;
   // The hole takes index 1 and leaves it without an atom, so the second carbon is atom 2.
   MoleculeBuilder(mol).atom(6).holeAtom().atom(6).done();
   mol.highlightAtom(0);
   mol.highlightAtom(1); // the hole's flag is never counted
   mol.highlightAtom(2);
   EXPECT_EQ(2, mol.countHighlightedAtoms());
}

TEST(BaseMoleculeTest, BondDirectionsAreSeenFromTheBeginAtom)
{
   Molecule mol;
   MoleculeBuilder b(mol);
   // The bond begins at atom 1, so the direction is reported from 1 to 0, and the opposite way
   // gives 0.
   b.atom(6).atom(6).atom(6).bond(1, 0, 1, BaseMolecule::BOND_DIR_UP).done();

   EXPECT_EQ(BaseMolecule::BOND_DIR_UP, mol.getBondDirection(0));
   EXPECT_EQ(BaseMolecule::BOND_DIR_UP, mol.getBondDirection2(1, 0));
   EXPECT_EQ(0, mol.getBondDirection2(0, 1));
   // A missing bond is an error here, unlike in getBondDirection(), so a caller can't mistake it
   // for a bond without direction.
   EXPECT_EQ("molecule: getBondDirection2(): can not find bond", errorOf([&] { mol.getBondDirection2(0, 2); }));

   mol.clearBondDirections();
   EXPECT_EQ(0, mol.getBondDirection(0));
}

TEST(BaseMoleculeTest, NewBondInAReusedSlotHasNoDirection)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(6).atom(6).bond(0, 1, 1, BaseMolecule::BOND_DIR_DOWN).done();
   // Removing the bond frees index 0, and the next bond gets it. The direction stored under that
   // index must not pass to the new bond.
   mol.removeEdge(0);
   int bond = mol.addBond(1, 2, 1);
   // The check below means something only if the index really was used again, hence an ASSERT.
   ASSERT_EQ(0, bond);
   EXPECT_EQ(0, mol.getBondDirection(bond));
}

TEST(BaseMoleculeTest, CoordinatesTest)
{
   // Values within 0.0009 of zero count as no coordinate, and those from 0.002 on count, whatever
   // their sign. A z value alone makes both answers true, while x or y alone leaves has_z false.
   struct Row
   {
      float x, y, z;
      bool has, has_z;
   } rows[] = {
       {0, 0, 0, false, false},
       {0.0009f, -0.0009f, 0.0009f, false, false},
       {0.002f, 0, 0, true, false},
       {0, -0.002f, 0, true, false},
       {0, 0, 0.002f, true, true},
       {0, 0, -0.5f, true, true},
   };
   for (const Row &row : rows)
   {
      Molecule mol;
      MoleculeBuilder(mol).atom(6).atom(6).done();
      // Only atom 1 is moved, so the search must go past the first atom.
      mol.setAtomXyz(1, row.x, row.y, row.z);
      EXPECT_EQ(row.has, BaseMolecule::hasCoord(mol)) << row.x << " " << row.y << " " << row.z;
      EXPECT_EQ(row.has_z, BaseMolecule::hasZCoord(mol)) << row.x << " " << row.y << " " << row.z;
   }

   Molecule mol;
   int a = mol.addAtom(6);
   EXPECT_EQ(0.0f, mol.getAtomXyz(a).x);
   mol.setAtomXyz(a, Vec3f(1, 2, 3));
   EXPECT_EQ(3.0f, mol.getAtomXyz(a).z);
   EXPECT_FALSE(mol.have_xyz); // the setters leave the flag to whoever loads coordinates
   // One atom gives one coordinate entry, so index 1 is already out of range and is refused.
   EXPECT_EQ("array: invalid index 1 (size=1)", errorOf([&] { mol.getAtomXyz(1); }));
}

TEST(BaseMoleculeTest, SingleAllowedRGroup)
{
   // Bit n - 1 stands for r-group n: 0x4 is bit 2 and gives 3, and the top bit gives 32. In 0x6
   // bits 1 and 2 are both set, so there is no single answer.
   struct Row
   {
      int bits;
      const char *result; // the number, or the error
   } rows[] = {
       {0x1, "1"},
       {0x4, "3"},
       {(int)0x80000000u, "32"},
       {0x6, "molecule: getSingleAllowedRGroup(): multiple r-groups defined on atom #0"},
       {0x0, "molecule: getSingleAllowedRGroup(): no r-groups defined on atom #0"},
   };
   for (const Row &row : rows)
   {
      Molecule mol;
      MoleculeBuilder(mol).atom(RSITE_ATOM_NUMBER).rsiteBits(row.bits).done();
      std::string got;
      // The number and the error text end up in the same string, so one column of the table covers
      // both outcomes.
      try
      {
         got = std::to_string(mol.getSingleAllowedRGroup(0));
      }
      catch (Exception &e)
      {
         got = e.message();
      }
      EXPECT_EQ(row.result, got) << std::hex << row.bits;
   }

   Molecule mol;
   // 0x80000005 has bits 0, 2 and 31 set, which gives r-groups 1, 3 and 32 in rising order.
   MoleculeBuilder(mol).atom(RSITE_ATOM_NUMBER).rsiteBits((int)0x80000005u).atom(6).atom(RSITE_ATOM_NUMBER).done();
   Array<int> list;
   mol.getAllowedRGroups(0, list);
   EXPECT_EQ((std::vector<int>{1, 3, 32}), toVector(list));
   // The second R-site has no r-group bits and is counted all the same: the atom number decides.
   EXPECT_EQ(2, mol.countRSites());
}

TEST(BaseMoleculeTest, RSiteAttachmentOrders)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(RSITE_ATOM_NUMBER).rsiteBits(1).atom(6).atom(6).done();
   // The arguments are the R-site, its neighbour and the order. Setting order 1 first leaves order
   // 0 unassigned, which has to read as -1.
   mol.setRSiteAttachmentOrder(0, 2, 1);
   EXPECT_EQ(-1, mol.getRSiteAttachmentPointByOrder(0, 0));
   EXPECT_EQ(2, mol.getRSiteAttachmentPointByOrder(0, 1));
   EXPECT_EQ(-1, mol.getRSiteAttachmentPointByOrder(0, 2));
   EXPECT_EQ(-1, mol.getRSiteAttachmentPointByOrder(1, 0));
   // Atom 50 does not exist; the answer is -1, as for atoms without any orders.
   EXPECT_EQ(-1, mol.getRSiteAttachmentPointByOrder(50, 0));
}

TEST(BaseMoleculeTest, AttachmentPoints)
{
   Molecule mol;
   for (int i = 0; i < 8; i++)
      mol.addAtom(6);

   // The count is the highest order in use, not the number of points: one point of order 2 gives
   // 2, with order 1 left empty.
   mol.addAttachmentPoint(2, 4);
   EXPECT_EQ(2, mol.attachmentPointCount());
   EXPECT_EQ(-1, mol.getAttachmentPoint(1, 0));
   EXPECT_EQ(4, mol.getAttachmentPoint(2, 0));
   EXPECT_EQ(-1, mol.getAttachmentPoint(2, 1));
   EXPECT_EQ("molecule: attachment point order 0 no allowed (should start from 1)",
             errorOf([&] { mol.getAttachmentPoint(0, 0); }));
   EXPECT_EQ("molecule: attachment point order 0 no allowed (should start from 1)",
             errorOf([&] { mol.addAttachmentPoint(0, 1); }));
   // Orders start from 1 and are stored from 0, so order 3 becomes index 2 in a list of two. Only
   // orders within the count may be asked for.
   EXPECT_EQ("array: invalid index 2 (size=2)", errorOf([&] { mol.getAttachmentPoint(3, 0); }));

   // Order 1 now holds atoms 3, 5 and 7, and order 3 holds atom 3 twice. Duplicates are kept, so
   // atom 3 reports the orders 1, 3, 3.
   mol.addAttachmentPoint(1, 3);
   mol.addAttachmentPoint(1, 5);
   mol.addAttachmentPoint(1, 7);
   mol.addAttachmentPoint(3, 3);
   mol.addAttachmentPoint(3, 3);

   Array<int> orders;
   mol.getAttachmentIndicesForAtom(3, orders);
   EXPECT_EQ((std::vector<int>{1, 3, 3}), toVector(orders));

   mol.removeAttachmentPointsFromAtom(3);
   // The last entry moves into the freed place: 3, 5, 7 becomes 7, 5. Positions within an order
   // are therefore not stable across a removal.
   EXPECT_EQ(7, mol.getAttachmentPoint(1, 0));
   EXPECT_EQ(5, mol.getAttachmentPoint(1, 1));
   EXPECT_EQ(-1, mol.getAttachmentPoint(1, 2));
   EXPECT_EQ(3, mol.getAttachmentPoint(3, 0)); // only the first occurrence per order goes
   EXPECT_EQ(-1, mol.getAttachmentPoint(3, 1));
   // The count would stay 3 even with order 3 emptied of one more point only if the list were not
   // trimmed; here one point of that order is left.
   EXPECT_EQ(3, mol.attachmentPointCount());
}

TEST(BaseMoleculeTest, VacantPiOrbitals)
{
   struct Row
   {
      // With no charge or radical, the electrons left are group minus conn, spread over the
      // orbitals the bonds leave free. For 5, 0, 0, 0 five electrons in four orbitals make two
      // pairs and one odd, so 4 - 3 = 1 orbital is vacant.
      int group, charge, radical, conn;
      int vacant, lone_pairs; // lone_pairs -1: not written
   } rows[] = {
       {4, 0, 0, 3, 0, 0},   // aromatic carbon
       {5, 0, 0, 3, 0, 1},   // pyrrole-like nitrogen
       {3, 0, 0, 3, 1, 0},   // boron
       {4, 0, 0, 5, -1, -1}, // more bonds than electrons
       {1, 0, 0, 0, 0, 0},   // hydrogen has one orbital
       {2, 0, 0, 0, 1, 1},   // group 2 has two
       {6, 0, 0, 2, 0, 2},   // oxygen with two bonds
       {6, 1, 0, 2, 0, 1},   // oxonium-like cation: the odd electron fills the orbital
       {4, 0, 1, 2, 0, 0},   // radical electrons count as used
       {4, 0, 0, 2, 1, 1},
       {5, 0, 0, 0, 1, 2},   // five free electrons: two pairs and one odd
   };
   for (const Row &row : rows)
   {
      // Starting from -1, a value the function never returns as a pair count, shows whether the
      // result was written at all.
      int lone_pairs = -1;
      int vacant = BaseMolecule::getVacantPiOrbitals(row.group, row.charge, row.radical, row.conn, &lone_pairs);
      EXPECT_EQ(row.vacant, vacant) << row.group << " " << row.charge << " " << row.radical << " " << row.conn;
      EXPECT_EQ(row.lone_pairs, lone_pairs) << row.group << " " << row.charge << " " << row.radical << " "
                                            << row.conn;
   }
   // A caller that doesn't need the lone pairs may pass null.
   EXPECT_EQ(0, BaseMolecule::getVacantPiOrbitals(4, 0, 0, 3, nullptr));
   EXPECT_EQ("molecule: invalid connectivity given: -1",
             errorOf([] { BaseMolecule::getVacantPiOrbitals(4, 0, 0, -1, nullptr); }));
}

TEST(BaseMoleculeTest, PossibleAtomTotalH)
{
   OpenMaxHMolecule open;
   open.addAtom(6);
   // The bounds are 1 and none: 0 fails the lower one, and 1 and 7 pass because nothing limits
   // them from above.
   EXPECT_FALSE(open.possibleAtomTotalH(0, 0));
   EXPECT_TRUE(open.possibleAtomTotalH(0, 1));
   EXPECT_TRUE(open.possibleAtomTotalH(0, 7));

   Molecule mol; // methane: exactly 4
   mol.addAtom(6);
   EXPECT_FALSE(mol.possibleAtomTotalH(0, 3));
   EXPECT_TRUE(mol.possibleAtomTotalH(0, 4));
   EXPECT_FALSE(mol.possibleAtomTotalH(0, 5));
}

TEST(BaseMoleculeTest, NoThrowFormsReplaceOnlyElementErrors)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(PSEUDO_ATOM_NUMBER).pseudo("X").done();
   // The new atoms are 2 to 6, all bonded to atom 0. Atom 1, the pseudo-atom, stays without bonds.
   for (int i = 0; i < 5; i++)
      mol.addBond(0, mol.addAtom(6), 1);

   // The second argument is the value to return when the valence can't be worked out. Asking for a
   // pseudo-atom's valence is a different error and still reaches the caller.
   EXPECT_EQ(-7, mol.getAtomValence_NoThrow(0, -7)); // five bonds on a carbon
   EXPECT_EQ(-7, mol.getAtomRadical_NoThrow(0, -7));
   EXPECT_EQ("molecule: getAtomValence() does not work on pseudo-atoms",
             errorOf([&] { mol.getAtomValence_NoThrow(1, -7); }));
   EXPECT_EQ("molecule: getAtomValence() does not work on pseudo-atoms",
             errorOf([&] { mol.getAtomRadical_NoThrow(1, -7); }));
}

TEST(BaseMoleculeTest, ClearEmptiesEverything)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).xyz(1, 2, 3).atom(7).bond(0, 1, 2, BaseMolecule::BOND_DIR_UP).done();
   mol.name.readString("name", true);
   mol.highlightAtom(0);
   mol.highlightBond(0);
   mol.addAttachmentPoint(1, 0);
   mol.setRSiteAttachmentOrder(1, 0, 0);
   mol.data_sgroups.add();
   mol.superatoms.add();
   mol.repeating_units.add();
   mol.multiple_groups.add();
   mol.generic_sgroups.add();
   // Asking for r-group 2 is enough to make the list grow, so clear() has something to empty here.
   mol.rgroups.getRGroup(2);
   // One group of each of the five kinds was added, and the count sums over all the kinds.
   EXPECT_EQ(5, mol.countSGroups());

   mol.clear();
   EXPECT_FALSE(mol.have_xyz);
   EXPECT_EQ(0, mol.name.size());
   EXPECT_EQ(0, mol.vertexCount());
   // The end index returns to 0 as well as the count, so new atoms start again from index 0 and
   // meet whatever was stored for the old ones.
   EXPECT_EQ(0, mol.vertexEnd());
   EXPECT_EQ(0, mol.edgeEnd());
   EXPECT_EQ(0, mol.countSGroups());
   EXPECT_EQ(0, mol.rgroups.getRGroupCount());
   EXPECT_EQ(0, mol.attachmentPointCount());

   // the new atoms inherit nothing of the old ones
   MoleculeBuilder(mol).atom(6).atom(6).bond(0, 1).done();
   EXPECT_FALSE(mol.isAtomHighlighted(0));
   EXPECT_FALSE(mol.isBondHighlighted(0));
   EXPECT_EQ(0, mol.getBondDirection(0));
   EXPECT_EQ(-1, mol.getRSiteAttachmentPointByOrder(1, 0));
   EXPECT_EQ(0.0f, mol.getAtomXyz(0).x);
   // The new carbon has one single bond, so 4 - 1 = 3 hydrogens.
   EXPECT_EQ(3, mol.getAtomTotalH(0));
}

TEST(BaseMoleculeTest, SGroupsStartWithTheirDefaults)
{
   Molecule mol;
   // add() returns an index, and at() turns it into the group itself.
   BaseMolecule::DataSGroup &data = mol.data_sgroups.at(mol.data_sgroups.add());
   EXPECT_EQ(1, data.position_code);
   EXPECT_FALSE(data.detached);
   EXPECT_FALSE(data.relative);
   EXPECT_FALSE(data.display_units);
   EXPECT_EQ(0.0f, data.display_pos.x);

   BaseMolecule::Superatom &sa = mol.superatoms.at(mol.superatoms.add());
   EXPECT_EQ(-1, sa.attachment_bond);
   EXPECT_EQ(0, mol.repeating_units.at(mol.repeating_units.add()).connectivity);
   EXPECT_EQ(1, mol.multiple_groups.at(mol.multiple_groups.add()).multiplier);

   BaseMolecule::SGroup &g = mol.generic_sgroups.at(mol.generic_sgroups.add());
   // push() returns a reference to a pair of points, so both ends of the bracket are filled in
   // place. The first index below picks the bracket, the second its end.
   Vec2f(&bracket)[2] = g.brackets.push();
   bracket[0].set(1, 2);
   bracket[1].set(3, 4);
   EXPECT_EQ(4.0f, g.brackets[0][1].y);

   mol.clearSGroups();
   EXPECT_EQ(0, mol.countSGroups());
}

TEST(BaseMoleculeTest, SGroupCenterPoint)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).xyz(0, 0).atom(6).xyz(2, 4).atom(6).xyz(100, 100).done();
   BaseMolecule::SGroup &g = mol.generic_sgroups.at(mol.generic_sgroups.add());
   // The start value is deliberately not zero: an empty group must write (0, 0) and not leave the
   // old value or divide by zero.
   Vec2f c(9, 9);
   mol.getSGroupAtomsCenterPoint(g, c);
   EXPECT_EQ(0.0f, c.x);
   EXPECT_EQ(0.0f, c.y);

   g.atoms.push(0);
   g.atoms.push(1);
   // The centre is the mean of the group's own atoms: (0, 0) and (2, 4) give (1, 2). Atom 2 at
   // (100, 100) is not in the group and must not pull it away.
   mol.getSGroupAtomsCenterPoint(g, c);
   EXPECT_FLOAT_EQ(1.0f, c.x);
   EXPECT_FLOAT_EQ(2.0f, c.y);
}

TEST(BaseMoleculeTest, RGroupList)
{
   MoleculeRGroups list;
   EXPECT_EQ(0, list.getRGroupCount());
   // Asking for an r-group creates it together with those of lower number, so the count becomes 3
   // after one call. Reading is therefore not free of side effects.
   RGroup &third = list.getRGroup(3);
   EXPECT_EQ(3, list.getRGroupCount());
   EXPECT_EQ(0, third.if_then);
   EXPECT_EQ(0, third.fragments.size());
   EXPECT_EQ(&third, &list.getRGroup(3));
   // R-groups are numbered from 1, so 0 turns into index -1 and is refused.
   EXPECT_EQ("array: invalid index -1 (size=3)", errorOf([&] { list.getRGroup(0); }));

   third.fragments.add(new Molecule());
   third.occurrence.push(1 << 16 | 0xFFFF);
   third.if_then = 2;
   // Clearing an r-group empties its contents but doesn't remove it from the list.
   third.clear();
   EXPECT_EQ(0, third.fragments.size());
   EXPECT_EQ(0, third.occurrence.size());
   EXPECT_EQ(0, third.if_then);

   list.getRGroup(1).fragments.add(new Molecule());
   list.clear();
   EXPECT_EQ(0, list.getRGroupCount());
}

TEST(BaseMoleculeTest, RGroupOccurrence)
{
   struct Row
   {
      // A range packs its lower bound into the high 16 bits and its upper bound into the low 16: 1
      // << 16 | 0xFFFF is 1 to 65535, both ends included, and 0 << 16 | 2 is 0 to 2.
      std::vector<int> ranges;
      std::vector<int> admitted;
      std::vector<int> refused;
   } rows[] = {
       {{1 << 16 | 0xFFFF}, {1, 2, 65535}, {0, 65536}},
       {{0 << 16 | 2}, {0, 1, 2}, {3, -1}},
       {{1 << 16 | 0xFFFF, 0 << 16 | 2}, {0, 1, 5, 65535}, {-1}},
       {{}, {}, {0, 1}},
   };
   // Several ranges are alternatives: in the third row 0 fits only the second range and 5 only the
   // first. With no ranges nothing is admitted, not even 0.
   for (const Row &row : rows)
   {
      RGroup g;
      for (int r : row.ranges)
         g.occurrence.push(r);
      for (int n : row.admitted)
         EXPECT_TRUE(g.occurrenceSatisfied(n)) << n;
      for (int n : row.refused)
         EXPECT_FALSE(g.occurrenceSatisfied(n)) << n;
   }
}

TEST(BaseMoleculeTest, InvalidateAtomDropsImpossibleStereo)
{
   // 0: centre with F, Cl, Br, C; 5=6 a double bond with two substituents
   Molecule mol;
   MoleculeBuilder(mol)
       .atom(6).atom(9).atom(17).atom(35).atom(6).atom(6).atom(6).atom(6).atom(6)
       .bond(0, 1).bond(0, 2).bond(0, 3).bond(0, 4).bond(4, 5).bond(5, 6, 2).bond(6, 7).bond(5, 8)
       .done();
   int pyramid[4] = {1, 2, 3, 4};
   mol.stereocenters.add(0, MoleculeStereocenters::STEREO_TYPE_ABS, 0, pyramid);
   // Bond 5 joins atoms 5 and 6. The first two entries are the neighbours of atom 5, the last two
   // those of atom 6, with -1 for the one it lacks.
   int substituents[4] = {4, 8, 7, -1};
   mol.cis_trans.add(5, substituents, MoleculeCisTrans::CIS_PARITY);
   EXPECT_TRUE(mol.isChrial());

   // a change of connectivity alone keeps both
   mol.invalidateAtom(0, BaseMolecule::CHANGE_CONNECTIVITY);
   mol.invalidateAtom(6, BaseMolecule::CHANGE_CONNECTIVITY);
   EXPECT_TRUE(mol.stereocenters.exists(0));
   EXPECT_EQ(MoleculeCisTrans::CIS_PARITY, mol.cis_trans.getParity(5));

   // still a possible centre and bond: nothing dropped
   mol.resetAtom(0, 14);
   // Silicon with four neighbours can still be a stereocentre, so a changed element alone is no
   // reason to drop it.
   mol.invalidateAtom(0, BaseMolecule::CHANGE_ATOM_NUMBER);
   EXPECT_TRUE(mol.stereocenters.exists(0));

   mol.resetAtom(0, 8);
   mol.resetAtom(6, 8);
   // Oxygen can be neither this four-bonded centre nor this end of the double bond. The flags may
   // be combined; the atom number flag is what starts the check, since connectivity alone kept
   // both above.
   mol.invalidateAtom(0, BaseMolecule::CHANGE_ATOM_NUMBER | BaseMolecule::CHANGE_CONNECTIVITY);
   mol.invalidateAtom(6, BaseMolecule::CHANGE_ATOM_NUMBER);
   EXPECT_FALSE(mol.stereocenters.exists(0));
   EXPECT_EQ(0, mol.cis_trans.getParity(5));
   EXPECT_FALSE(mol.isChrial());
}

TEST(BaseMoleculeTest, ChiralFlagNeedsAllAbsoluteOrAny)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(9).atom(17).atom(35).atom(6).bond(0, 1).bond(0, 2).bond(0, 3).bond(0, 4).done();
   int pyramid[4] = {1, 2, 3, 4};
   mol.stereocenters.add(0, MoleculeStereocenters::STEREO_TYPE_AND, 1, pyramid);
   EXPECT_FALSE(mol.isChrial());
   // The same centre, moved from an AND group to ANY, turns the flag on, so it is the type and not
   // the geometry that decides.
   mol.stereocenters.setType(0, MoleculeStereocenters::STEREO_TYPE_ANY, 0);
   EXPECT_TRUE(mol.isChrial());
}

} // namespace
