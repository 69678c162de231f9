// S-groups through the edits: what a copy keeps of each kind, what atom and
// bond removal leave, how a bond flip rewrites the lists.

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "molecule/molecule.h"
#include "int_list.h"
#include "molecule/molecule_builders.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::Ints;
using tavrel_test::addSGroup;
using tavrel_test::errorOf;
using tavrel_test::MoleculeBuilder;
using tavrel_test::toVector;

namespace
{
   std::string text(const Array<char> &a)
   {
      // The string is read up to its terminator, which an empty array does not have, so that case
      // is answered before data() is touched.
      return a.size() == 0 ? std::string() : std::string(a.data());
   }

   std::vector<int> groupAtoms(const BaseMolecule::SGroup &g)
   {
      return toVector(g.atoms);
   }

   std::vector<int> groupBonds(const BaseMolecule::SGroup &g)
   {
      return toVector(g.bonds);
   }

   // C0-C1-C2-O3 with a hole at atom 4 between: bonds b0 0-1, b1 1-2, b2 2-3
   void chain(Molecule &mol)
   {
      MoleculeBuilder(mol).atom(6).atom(6).atom(6).atom(8).holeAtom().bond(0, 1).bond(1, 2).bond(2, 3).done();
   }

   // Returns the sole element, found through begin() because it need not sit at index 0 after
   // removals. It throws instead of using ASSERT_EQ, which works only in functions returning void;
   // the exception fails the test.
   template <typename T> T &only(ObjPool<T> &pool)
   {
      if (pool.size() != 1)
         throw std::logic_error("expected one group");
      return pool.at(pool.begin());
   }
} // namespace

// --- copies -------------------------------------------------------------------

TEST(SGroupCopy, EveryKindKeepsItsFieldsAndTheMappedIndices)
{
   Molecule src;
   chain(src);

   int d = addSGroup(src.data_sgroups, {1, 2}, {1});
   BaseMolecule::DataSGroup &data = src.data_sgroups.at(d);
   data.field_name.readString("MW", true);
   data.data.readString("58", true);
   data.display_pos.set(1.5f, -2);
   data.detached = true;
   data.relative = true;
   data.display_units = true;
   data.position_code = 3;
   // Each bracket is an array of two points, so push() yields a reference to that array and both
   // ends are set in place.
   Vec2f(&bracket)[2] = data.brackets.push();
   bracket[0].set(0, 1);
   bracket[1].set(2, 3);

   int s = addSGroup(src.superatoms, {2, 3}, {2});
   src.superatoms.at(s).label.readString("OH", true);
   // Bond 1 joins atom 1, outside the superatom, to atom 2 inside it. Both atoms are in the
   // submolecule taken below, so the reference survives, renumbered.
   src.superatoms.at(s).attachment_bond = 1;
   src.superatoms.at(s).bond_vector.set(0.5f, 0.25f);

   int r = addSGroup(src.repeating_units, {1, 2});
   src.repeating_units.at(r).connectivity = BaseMolecule::RU_HEAD_TO_TAIL;
   src.repeating_units.at(r).subscript.readString("n", true);

   int m = addSGroup(src.multiple_groups, {0, 1, 2, 3});
   // Parent atom 0 is left out of the submolecule, so just atom 1 should remain here, while the
   // multiplier is copied as 2 and not recomputed from the shorter lists.
   src.multiple_groups.at(m).parent_atoms.push(0);
   src.multiple_groups.at(m).parent_atoms.push(1);
   src.multiple_groups.at(m).multiplier = 2;

   addSGroup(src.generic_sgroups, {3}, {2});

   // every atom but 0: bonds 1-2 and 2-3 come along, 0-1 does not
   Molecule dst;
   Array<int> mapping;
   // mapping is indexed by source atom and gives the new index; expectations go through it, and
   // through bonds looked up by their ends, so they do not depend on how the copy numbers things.
   dst.makeSubmolecule(src, Ints{1, 2, 3}, &mapping, 0);
   int b12 = dst.findEdgeIndex(mapping[1], mapping[2]);
   int b23 = dst.findEdgeIndex(mapping[2], mapping[3]);

   ASSERT_EQ(dst.countSGroups(), 5);
   BaseMolecule::DataSGroup &data2 = only(dst.data_sgroups);
   EXPECT_EQ(groupAtoms(data2), (std::vector<int>{mapping[1], mapping[2]}));
   EXPECT_EQ(groupBonds(data2), std::vector<int>{b12});
   EXPECT_EQ(text(data2.field_name), "MW");
   EXPECT_EQ(text(data2.data), "58");
   EXPECT_EQ(data2.display_pos.x, 1.5f);
   EXPECT_EQ(data2.display_pos.y, -2.0f);
   EXPECT_TRUE(data2.detached && data2.relative && data2.display_units);
   EXPECT_EQ(data2.position_code, 3);
   ASSERT_EQ(data2.brackets.size(), 1);
   EXPECT_EQ(data2.brackets[0][1].y, 3.0f);

   BaseMolecule::Superatom &sa = only(dst.superatoms);
   EXPECT_EQ(groupAtoms(sa), (std::vector<int>{mapping[2], mapping[3]}));
   EXPECT_EQ(text(sa.label), "OH");
   EXPECT_EQ(sa.attachment_bond, b12);
   EXPECT_EQ(sa.bond_vector.y, 0.25f);

   BaseMolecule::RepeatingUnit &ru = only(dst.repeating_units);
   EXPECT_EQ(ru.connectivity, BaseMolecule::RU_HEAD_TO_TAIL);
   EXPECT_EQ(text(ru.subscript), "n");

   BaseMolecule::MultipleGroup &mg = only(dst.multiple_groups);
   EXPECT_EQ(groupAtoms(mg), (std::vector<int>{mapping[1], mapping[2], mapping[3]}));
   EXPECT_EQ(toVector(mg.parent_atoms), std::vector<int>{mapping[1]});
   EXPECT_EQ(mg.multiplier, 2);

   BaseMolecule::SGroup &g = only(dst.generic_sgroups);
   EXPECT_EQ(groupAtoms(g), std::vector<int>{mapping[3]});
   EXPECT_EQ(groupBonds(g), std::vector<int>{b23});
}

// Runs one superatom through two selections. With atoms 2 and 3 taken, bond 2-3 comes along and
// stays the attachment bond; with atom 2 alone it is lost and the field becomes -1, yet the
// superatom, its label and bond vector stay. In both rows atom 1 drops out of its list.
TEST(SGroupCopy, PartialSuperatomAndDroppedGroups)
{
   struct Row
   {
      const char *what;
      std::vector<int> listed;
      bool attachment_kept;
   };
   for (const Row &row : {Row{"attachment bond copied", {2, 3}, true}, Row{"attachment bond lost", {2}, false}})
   {
      Molecule src;
      chain(src);
      // superatom over 1 and 2 attached by 2-3; a data group on 0 only; an empty data group
      int s = addSGroup(src.superatoms, {1, 2});
      src.superatoms.at(s).label.readString("Et", true);
      src.superatoms.at(s).attachment_bond = src.findEdgeIndex(2, 3);
      src.superatoms.at(s).bond_vector.set(1, 0);
      addSGroup(src.data_sgroups, {0});
      addSGroup(src.data_sgroups, {});

      Molecule dst;
      Array<int> mapping;
      dst.makeSubmolecule(src, Ints(row.listed), &mapping, 0);
      // Neither data group has an atom in the selection: one lists atom 0, the other lists
      // nothing, so both are dropped.
      EXPECT_EQ(dst.data_sgroups.size(), 0) << row.what;
      ASSERT_EQ(dst.superatoms.size(), 1) << row.what;
      BaseMolecule::Superatom &sa = only(dst.superatoms);
      EXPECT_EQ(groupAtoms(sa), std::vector<int>{mapping[2]}) << row.what;
      EXPECT_EQ(text(sa.label), "Et") << row.what;
      EXPECT_EQ(sa.bond_vector.x, 1.0f) << row.what;
      // mapping[3] is read only in the row that keeps atom 3, since the other has no new index for
      // it.
      EXPECT_EQ(sa.attachment_bond, row.attachment_kept ? dst.findEdgeIndex(mapping[2], mapping[3]) : -1)
          << row.what;
   }
}

// A generic group that lists no atoms still travels with its bond. The second half feeds the merge
// a contradictory pair of maps and expects it to throw.
TEST(SGroupCopy, GroupOfBondsOnlyAndInconsistentMappings)
{
   Molecule src;
   chain(src);
   addSGroup(src.generic_sgroups, {}, {1});

   Molecule dst;
   dst.clone(src, nullptr, nullptr, 0);
   ASSERT_EQ(dst.generic_sgroups.size(), 1);
   EXPECT_EQ(groupBonds(only(dst.generic_sgroups)), std::vector<int>{1});

   // a bond mapped while one of its ends is not
   Molecule other;
   Array<int> mapping, bond_mapping;
   // Both maps are indexed by source position, hence the sizes from vertexEnd and edgeEnd, and -1
   // marks what is not copied. Bond 1 joins atoms 1 and 2, but only atom 1 gets a target, which is
   // the contradiction.
   mapping.expandFill(src.vertexEnd(), -1);
   mapping[1] = 0;
   bond_mapping.expandFill(src.edgeEnd(), -1);
   bond_mapping[1] = 0;
   EXPECT_EQ(errorOf([&] { other.mergeSGroupsWithSubmolecule(src, mapping, bond_mapping); }),
             "molecule: internal: edge is not mapped");
}

// --- removals -------------------------------------------------------------------

TEST(SGroupRemoval, AtomRemovalDestroysGroupsLeftWithoutAtoms)
{
   Molecule mol;
   chain(mol);
   addSGroup(mol.data_sgroups, {}); // never had atoms: goes at the first removal
   addSGroup(mol.data_sgroups, {1, 2}, {0, 1, 2});
   int s = addSGroup(mol.superatoms, {0, 1}, {0});
   mol.superatoms.at(s).attachment_bond = mol.findEdgeIndex(1, 2);
   addSGroup(mol.repeating_units, {3});
   int m = addSGroup(mol.multiple_groups, {0, 1, 2, 3});
   mol.multiple_groups.at(m).parent_atoms.push(0);
   mol.multiple_groups.at(m).parent_atoms.push(1);
   mol.multiple_groups.at(m).multiplier = 2;
   addSGroup(mol.generic_sgroups, {3}, {2});
   addSGroup(mol.generic_sgroups, {}, {});

   // Bond 2-3 goes with atom 3, so index 2 also leaves the bond lists. The repeating unit had no
   // other atom and is destroyed, as is the data group that was empty from the start.
   mol.removeAtom(3);
   EXPECT_EQ(mol.data_sgroups.size(), 1);
   EXPECT_EQ(mol.repeating_units.size(), 0);
   EXPECT_EQ(mol.generic_sgroups.size(), 2); // plain groups stay, lists pruned
   for (int i = mol.generic_sgroups.begin(); i != mol.generic_sgroups.end(); i = mol.generic_sgroups.next(i))
   {
      EXPECT_EQ(mol.generic_sgroups.at(i).atoms.size(), 0);
      EXPECT_EQ(mol.generic_sgroups.at(i).bonds.size(), 0);
   }
   BaseMolecule::DataSGroup &data = only(mol.data_sgroups);
   EXPECT_EQ(groupAtoms(data), (std::vector<int>{1, 2}));
   EXPECT_EQ(groupBonds(data), (std::vector<int>{0, 1}));
   BaseMolecule::MultipleGroup &mg = only(mol.multiple_groups);
   EXPECT_EQ(groupAtoms(mg), (std::vector<int>{0, 1, 2}));

   // the superatom keeps going while it has an atom; its attachment bond 1-2 goes with atom 1
   mol.removeAtom(1);
   ASSERT_EQ(mol.superatoms.size(), 1);
   EXPECT_EQ(groupAtoms(only(mol.superatoms)), std::vector<int>{0});
   // Bond 0 joined atoms 0 and 1, so it left the list together with atom 1.
   EXPECT_EQ(groupBonds(only(mol.superatoms)), std::vector<int>{});
   EXPECT_EQ(only(mol.superatoms).attachment_bond, -1);
   EXPECT_EQ(toVector(only(mol.multiple_groups).parent_atoms), std::vector<int>{0});

   mol.removeAtom(0);
   EXPECT_EQ(mol.superatoms.size(), 0);
   // Its parent_atoms list is empty by now, but atom 2 is still in atoms, and that list decides
   // whether the group lives.
   EXPECT_EQ(mol.multiple_groups.size(), 1);
   mol.removeAtom(2);
   // Atom 2 was the last one of the data group and the multiple group; the two left are the
   // generic groups, which need no atoms.
   EXPECT_EQ(mol.countSGroups(), 2);
}

TEST(SGroupRemoval, BondRemovalLeavesNoIndexBehind)
{
   Molecule mol;
   chain(mol);
   int b12 = mol.findEdgeIndex(1, 2);
   // The removed bond is listed twice to show that each mention goes, not just the first: {1, 0,
   // 1} becomes {0}.
   addSGroup(mol.data_sgroups, {1}, {b12, 0, b12});
   int s = addSGroup(mol.superatoms, {1, 2}, {b12});
   mol.superatoms.at(s).attachment_bond = b12;
   int other = addSGroup(mol.superatoms, {3});
   // Attached by a different bond, this superatom must keep its reference, so the reset to -1 has
   // to be selective.
   mol.superatoms.at(other).attachment_bond = mol.findEdgeIndex(2, 3);
   addSGroup(mol.repeating_units, {1}, {b12});
   addSGroup(mol.multiple_groups, {1}, {b12});
   addSGroup(mol.generic_sgroups, {1}, {2, b12});

   mol.removeBond(b12);
   EXPECT_EQ(groupBonds(only(mol.data_sgroups)), std::vector<int>{0});
   EXPECT_EQ(mol.superatoms.at(s).bonds.size(), 0);
   EXPECT_EQ(mol.superatoms.at(s).attachment_bond, -1);
   EXPECT_EQ(mol.superatoms.at(other).attachment_bond, mol.findEdgeIndex(2, 3));
   EXPECT_EQ(only(mol.repeating_units).bonds.size(), 0);
   EXPECT_EQ(only(mol.multiple_groups).bonds.size(), 0);
   EXPECT_EQ(groupBonds(only(mol.generic_sgroups)), std::vector<int>{2});
   EXPECT_EQ(mol.countSGroups(), 6); // bonds alone destroy no group
}

// --- flips ----------------------------------------------------------------------

TEST(SGroupFlip, FirstOccurrenceOfTheOldBondBecomesTheNewOne)
{
   Molecule mol;
   chain(mol);
   int old_bond = mol.findEdgeIndex(2, 3);
   // The old bond is listed twice: unlike a removal, a flip rewrites the first mention and leaves
   // the second with the old index.
   addSGroup(mol.data_sgroups, {2}, {old_bond, 0, old_bond});
   int s = addSGroup(mol.superatoms, {3}, {old_bond});
   mol.superatoms.at(s).attachment_bond = old_bond;
   addSGroup(mol.repeating_units, {2}, {0, old_bond});
   addSGroup(mol.multiple_groups, {2}, {old_bond});
   addSGroup(mol.generic_sgroups, {2}, {old_bond, old_bond});

   // 2-3 becomes 2-0
   mol.flipBond(2, 3, 0);
   // Atoms 0 and 2 were not joined before, so the lookup can find just the flipped bond; -1 would
   // mean that there is none.
   int new_bond = mol.findEdgeIndex(2, 0);
   ASSERT_NE(new_bond, -1);
   EXPECT_EQ(groupBonds(only(mol.data_sgroups)), (std::vector<int>{new_bond, 0, old_bond}));
   EXPECT_EQ(groupBonds(only(mol.superatoms)), std::vector<int>{new_bond});
   // The attachment bond is cleared, not redirected, even though the superatom's own bond list now
   // holds the new bond.
   EXPECT_EQ(only(mol.superatoms).attachment_bond, -1);
   EXPECT_EQ(groupBonds(only(mol.repeating_units)), (std::vector<int>{0, new_bond}));
   EXPECT_EQ(groupBonds(only(mol.multiple_groups)), std::vector<int>{new_bond});
   EXPECT_EQ(groupBonds(only(mol.generic_sgroups)), (std::vector<int>{new_bond, old_bond}));
}
