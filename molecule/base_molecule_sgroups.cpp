/*
 * Keeps the SGroups of a molecule in step with its atoms and bonds, and folds an expanded multiple
 * group back to one copy. Merging translates each group's atom and bond lists through the two
 * mappings and discards a group of which nothing was copied. The edit helpers are called by the
 * atom, bond and flip operations of the molecule; the one for atoms must run before the atoms
 * leave the graph. collapse() builds on these edits: it redraws the bonds that leave the extra
 * copies and then removes those copies atom by atom, which also shortens the group's own lists.
 */
#include "molecule/base_molecule.h"

#include "foundation/reusable_obj.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"

namespace tavrel
{

namespace
{
   // Drops every occurrence of value from the list, keeping the order of the rest.
   void dropAll(Array<int> &list, int value)
   {
      // Compacts in place: kept never passes i, so no unread entry is overwritten. Dropping 4 from
      // 4, 2, 4, 7 leaves 2, 7.
      int kept = 0;
      for (int i = 0; i < list.size(); i++)
         if (list[i] != value)
            list[kept++] = list[i];
      list.resize(kept);
   }

   bool contains(const Array<int> &list, int value)
   {
      for (int i = 0; i < list.size(); i++)
         if (list[i] == value)
            return true;
      return false;
   }

   // The step to the next group is taken after f returns, so f must not remove the group it is
   // given. That is why empty groups are dropped in a separate pass.
   template <typename T, typename F> void eachGroup(ObjPool<T> &pool, F f)
   {
      for (int i = pool.begin(); i != pool.end(); i = pool.next(i))
         f(pool.at(i));
   }

   // Destroys the groups that have no atoms left.
   template <typename T> void dropEmptyGroups(ObjPool<T> &pool)
   {
      int i = pool.begin();
      while (i != pool.end())
      {
         // Read before the removal, since the slot may no longer lead anywhere afterwards.
         int next = pool.next(i);
         if (pool.at(i).atoms.size() == 0)
            pool.remove(i);
         i = next;
      }
   }
} // namespace

// --- copies ------------------------------------------------------------------

bool BaseMolecule::_mergeSGroupWithSubmolecule(SGroup &sgroup, SGroup &super, BaseMolecule &supermol,
                                               Array<int> &mapping, Array<int> &edge_mapping)
{
   // Becomes true once a single atom or bond has come across, so a group cut by the selection
   // survives with what is left. Atoms 0, 1, 2 mapped to 5, -1, 6 give the list 5, 6.
   bool merged = false;

   sgroup.brackets.copy(super.brackets);

   for (int i = 0; i < super.atoms.size(); i++)
   {
      int image = mapping[super.atoms[i]];
      if (image >= 0)
      {
         // Source order is kept. MultipleGroup::collapse() relies on it, as it pairs the atoms of
         // the copies by position.
         sgroup.atoms.push(image);
         merged = true;
      }
   }

   for (int i = 0; i < super.bonds.size(); i++)
   {
      int bond = super.bonds[i];
      int image = edge_mapping[bond];
      if (image < 0)
         continue;
      const Edge &edge = supermol.getEdge(bond);
      // A copied bond whose end was not copied means the two mappings contradict each other, so
      // the merge stops instead of storing a group that does not fit the graph.
      if (mapping[edge.begin] < 0 || mapping[edge.end] < 0)
         throw Error("internal: edge is not mapped");
      sgroup.bonds.push(image);
      merged = true;
   }

   return merged;
}

// Each kind of group follows one pattern: add an empty group, fill its common part, and take it
// out again if nothing of it was copied. Only then are the fields of that kind copied. Groups
// already in this molecule are left as they are.
void BaseMolecule::mergeSGroupsWithSubmolecule(BaseMolecule &mol, Array<int> &mapping, Array<int> &bond_mapping)
{
   for (int i = mol.data_sgroups.begin(); i != mol.data_sgroups.end(); i = mol.data_sgroups.next(i))
   {
      DataSGroup &super = mol.data_sgroups.at(i);
      int idx = data_sgroups.add();
      DataSGroup &group = data_sgroups.at(idx);
      if (!_mergeSGroupWithSubmolecule(group, super, mol, mapping, bond_mapping))
      {
         data_sgroups.remove(idx);
         continue;
      }
      group.detached = super.detached;
      group.display_pos = super.display_pos;
      group.data.copy(super.data);
      group.position_code = super.position_code;
      group.relative = super.relative;
      group.display_units = super.display_units;
      group.field_name.copy(super.field_name);
   }

   for (int i = mol.superatoms.begin(); i != mol.superatoms.end(); i = mol.superatoms.next(i))
   {
      Superatom &super = mol.superatoms.at(i);
      int idx = superatoms.add();
      Superatom &group = superatoms.at(idx);
      if (!_mergeSGroupWithSubmolecule(group, super, mol, mapping, bond_mapping))
      {
         superatoms.remove(idx);
         continue;
      }
      group.bond_vector = super.bond_vector;
      group.label.copy(super.label);
      // Stays -1 if the source had no attachment bond or if that bond was not copied, since its
      // mapping entry is then -1 as well.
      group.attachment_bond = -1;
      if (super.attachment_bond >= 0 && super.attachment_bond < bond_mapping.size())
         group.attachment_bond = bond_mapping[super.attachment_bond];
   }

   for (int i = mol.repeating_units.begin(); i != mol.repeating_units.end(); i = mol.repeating_units.next(i))
   {
      RepeatingUnit &super = mol.repeating_units.at(i);
      int idx = repeating_units.add();
      RepeatingUnit &group = repeating_units.at(idx);
      if (!_mergeSGroupWithSubmolecule(group, super, mol, mapping, bond_mapping))
      {
         repeating_units.remove(idx);
         continue;
      }
      group.connectivity = super.connectivity;
      group.subscript.copy(super.subscript);
   }

   for (int i = mol.multiple_groups.begin(); i != mol.multiple_groups.end(); i = mol.multiple_groups.next(i))
   {
      MultipleGroup &super = mol.multiple_groups.at(i);
      int idx = multiple_groups.add();
      MultipleGroup &group = multiple_groups.at(idx);
      if (!_mergeSGroupWithSubmolecule(group, super, mol, mapping, bond_mapping))
      {
         multiple_groups.remove(idx);
         continue;
      }
      // The multiplier is copied unchanged even if only part of the group came along. With 2
      // parent atoms, multiplier 3 and just 4 of the 6 atoms copied, collapse() finds 6 against 4
      // and refuses the group.
      group.multiplier = super.multiplier;
      for (int j = 0; j < super.parent_atoms.size(); j++)
      {
         int image = mapping[super.parent_atoms[j]];
         if (image >= 0)
            group.parent_atoms.push(image);
      }
   }

   for (int i = mol.generic_sgroups.begin(); i != mol.generic_sgroups.end(); i = mol.generic_sgroups.next(i))
   {
      SGroup &super = mol.generic_sgroups.at(i);
      int idx = generic_sgroups.add();
      if (!_mergeSGroupWithSubmolecule(generic_sgroups.at(idx), super, mol, mapping, bond_mapping))
         generic_sgroups.remove(idx);
   }
}

// --- edits -------------------------------------------------------------------

void BaseMolecule::_removeAtomsFromSGroup(SGroup &sgroup, Array<int> &mapping)
{
   // The mapping serves only as a test for -1 here; the atoms that stay keep their numbers. With 5
   // removed, 2, 5, 9 becomes 2, 9.
   int kept = 0;
   for (int i = 0; i < sgroup.atoms.size(); i++)
      if (mapping[sgroup.atoms[i]] != -1)
         sgroup.atoms[kept++] = sgroup.atoms[i];
   sgroup.atoms.resize(kept);

   // the ends are read from the graph, so this runs while the atoms are there
   kept = 0;
   // A bond stays only if both its ends stay, because a removed atom takes its bonds out of the
   // graph.
   for (int i = 0; i < sgroup.bonds.size(); i++)
   {
      const Edge &edge = getEdge(sgroup.bonds[i]);
      if (mapping[edge.begin] != -1 && mapping[edge.end] != -1)
         sgroup.bonds[kept++] = sgroup.bonds[i];
   }
   sgroup.bonds.resize(kept);
}

// The parent atoms are a list of their own, which the common SGroup step does not touch.
void BaseMolecule::_removeAtomsFromMultipleGroup(MultipleGroup &mg, Array<int> &mapping)
{
   int kept = 0;
   for (int i = 0; i < mg.parent_atoms.size(); i++)
      if (mapping[mg.parent_atoms[i]] != -1)
         mg.parent_atoms[kept++] = mg.parent_atoms[i];
   mg.parent_atoms.resize(kept);
}

void BaseMolecule::_flipSGroupBond(SGroup &sgroup, int src_bond_idx, int new_bond_idx)
{
   for (int i = 0; i < sgroup.bonds.size(); i++)
      if (sgroup.bonds[i] == src_bond_idx)
      {
         // The new bond takes over the old one's position; a group that does not list the old bond
         // is left alone.
         sgroup.bonds[i] = new_bond_idx;
         return;
      }
}

// Expects -1 for each atom about to leave and any other value for those that stay. Bonds are
// pruned before the empty groups go, and a group counts as empty by its atoms alone.
void BaseMolecule::_removeAtomsFromSGroups(Array<int> &mapping)
{
   auto drop = [&](SGroup &g) { _removeAtomsFromSGroup(g, mapping); };

   eachGroup(data_sgroups, drop);
   dropEmptyGroups(data_sgroups);

   eachGroup(superatoms, [&](Superatom &sa) {
      // checked before the group's own bonds: the attachment bond need not be one of them
      if (sa.attachment_bond >= 0 && hasEdge(sa.attachment_bond))
      {
         const Edge &edge = getEdge(sa.attachment_bond);
         if (mapping[edge.begin] == -1 || mapping[edge.end] == -1)
            sa.attachment_bond = -1;
      }
      drop(sa);
   });
   dropEmptyGroups(superatoms);

   eachGroup(repeating_units, drop);
   dropEmptyGroups(repeating_units);

   eachGroup(multiple_groups, [&](MultipleGroup &mg) {
      drop(mg);
      _removeAtomsFromMultipleGroup(mg, mapping);
   });
   dropEmptyGroups(multiple_groups);

   eachGroup(generic_sgroups, drop);
}

// Works on the lists alone and never reads the graph. A group that loses its last bond stays,
// since its atoms are still there.
void BaseMolecule::_removeBondsFromSGroups(const Array<int> &bonds)
{
   auto drop = [&](SGroup &g) {
      for (int i = 0; i < bonds.size(); i++)
         dropAll(g.bonds, bonds[i]);
   };

   eachGroup(data_sgroups, drop);
   eachGroup(superatoms, [&](Superatom &sa) {
      drop(sa);
      // Tested apart from the bond list, as the attachment bond may not be listed there.
      if (contains(bonds, sa.attachment_bond))
         sa.attachment_bond = -1;
   });
   eachGroup(repeating_units, drop);
   eachGroup(multiple_groups, drop);
   eachGroup(generic_sgroups, drop);
}

// Bond lists follow the flip to the new bond, but a superatom's attachment bond is given up.
void BaseMolecule::_flipSGroupsBond(int src_bond_idx, int new_bond_idx)
{
   auto flip = [&](SGroup &g) { _flipSGroupBond(g, src_bond_idx, new_bond_idx); };

   eachGroup(data_sgroups, flip);
   eachGroup(superatoms, [&](Superatom &sa) {
      flip(sa);
      // the bond leaves the molecule; the new one may not even cross the group's border
      if (sa.attachment_bond == src_bond_idx)
         sa.attachment_bond = -1;
   });
   eachGroup(repeating_units, flip);
   eachGroup(multiple_groups, flip);
   eachGroup(generic_sgroups, flip);
}

// --- collapsing an expanded multiple group -----------------------------------

void BaseMolecule::MultipleGroup::collapse(BaseMolecule &mol, int group, RedBlackMap<int, int> &mapAtom,
                                           RedBlackMap<int, int> &mapBondInv)
{
   // The atom list is read as copies laid end to end, n atoms each in the same order. With n = 2,
   // multiplier 3 and atoms 10 to 15, atoms 10, 12, 14 map to 10 and 11, 13, 15 map to 11.
   MultipleGroup &mg = mol.multiple_groups.at(group);
   int n = mg.parent_atoms.size();

   // An already collapsed group of 2 atoms with multiplier 3 fails here, 6 against 2. The check
   // also covers n = 0: the atom list must then be empty, so the loop never computes j % 0.
   if (n * mg.multiplier != mg.atoms.size())
      throw Error("The group is already collapsed or invalid");

   TAVREL_POOL_LOCAL(Array<int>, to_remove);
   to_remove.clear();

   for (int j = 0; j < mg.atoms.size(); j++)
   {
      int k = j % n;
      int atom = mg.atoms[j];
      int first_copy = mg.atoms[k];
      // The caller may pass a map that already has entries, for instance from another group. An
      // atom mapped before must agree with this group; a conflict throws before the molecule has
      // been changed.
      const int *known = mapAtom.at2(atom);
      if (known != nullptr)
      {
         if (*known != first_copy)
            throw Error("Invalid mapping in MultipleGroup::collapse");
      }
      else
         mapAtom.insert(atom, first_copy);
      // Atoms of the first copy have j equal to k and stay; 12 to 15 are listed in the example.
      if (j != k)
         to_remove.push(atom);
   }

   for (int i = mol.edgeBegin(); i != mol.edgeEnd(); i = mol.edgeNext(i))
   {
      const Edge &edge = mol.getEdge(i);
      int beg = edge.begin;
      int end = edge.end;
      const int *beg_image = mapAtom.at2(beg);
      const int *end_image = mapAtom.at2(end);

      // Only bonds with exactly one mapped end matter. Bonds inside the copies have two and those
      // elsewhere have none.
      if ((beg_image == nullptr) == (end_image == nullptr))
         continue;
      if (beg_image != nullptr)
      {
         // The end maps to itself, so it lies in the copy that stays and its bond is kept. This
         // also skips the bonds added below if the walk reaches them. Otherwise the end moves to
         // the first copy: a bond 15-20 to an outside atom 20 is redrawn as 11-20.
         if (*beg_image == beg)
            continue;
         beg = *beg_image;
      }
      else
      {
         if (*end_image == end)
            continue;
         end = *end_image;
      }

      // read before the new bond closes a cycle through the copies
      int topology = mol.getEdgeTopology(i);
      int new_bond;
      if (mol.isQueryMolecule())
      {
         // The query bond is cloned because the original still belongs to bond i, which disappears
         // with its atom.
         QueryMolecule &qmol = mol.asQueryMolecule();
         new_bond = qmol.addBond(beg, end, qmol.getBond(i).clone());
      }
      else
         new_bond = mol.asMolecule().addBond(beg, end, mol.getBondOrder(i));
      mol.setEdgeTopology(new_bond, topology);

      // Runs from new bond to old, the opposite direction of mapAtom. An entry already there is
      // kept, and the old index is only a record, since that bond goes with the atoms below.
      if (mapBondInv.find(new_bond) == -1)
         mapBondInv.insert(new_bond, i);
   }

   // Last, because the loop above still reads the copies' bonds. Each call also shortens mg.atoms,
   // which is why the atoms were gathered in a separate list; the example ends with 10, 11.
   for (int i = 0; i < to_remove.size(); i++)
      mol.removeAtom(to_remove[i]);
}

} // namespace tavrel
