#ifndef TAVREL_MOLECULE_MOLECULE_RGROUPS_H
#define TAVREL_MOLECULE_MOLECULE_RGROUPS_H

#include "foundation/array.h"
#include "foundation/obj_array.h"
#include "foundation/ptr_pool.h"

namespace tavrel
{

class BaseMolecule;

// One R-group of a Markush query: alternative fragments and the conditions
// of the Molfile logic line. Each occurrence range packs (min << 16) | max;
// a max of 0xFFFF is an open upper bound.
class RGroup
{
public:
   RGroup();
   ~RGroup();

   RGroup(const RGroup &) = delete;
   RGroup &operator=(const RGroup &) = delete;

   void clear();
   // Deep copy; the fragments land densely in the other's pool order.
   void copy(RGroup &other);

   bool occurrenceSatisfied(int count) const;

   // Owned fragments, each a Molecule or a QueryMolecule.
   PtrPool<BaseMolecule> fragments;
   int if_then;
   int rest_h;
   Array<int> occurrence;
};

// The numbered R-groups of a molecule: group n (from 1) sits at n - 1.
class MoleculeRGroups
{
public:
   MoleculeRGroups();
   ~MoleculeRGroups();

   MoleculeRGroups(const MoleculeRGroups &) = delete;
   MoleculeRGroups &operator=(const MoleculeRGroups &) = delete;

   int getRGroupCount() const;
   // Creates the missing groups up to n.
   RGroup &getRGroup(int n);

   void clear();
   // Replaces every group of this list by the other's group with the same
   // number when that one has fragments; nothing else is touched.
   void copyRGroupsFromMolecule(MoleculeRGroups &other);

protected:
   ObjArray<RGroup> _rgroup_list;
};

} // namespace tavrel

#endif
