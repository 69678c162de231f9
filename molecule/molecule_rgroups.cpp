/*
 * Keeps the R-groups of a molecule with their fragments and conditions, and copies them between
 * molecules. Groups come into being on first access by number, and merging copies them one by one
 * through the group's own deep copy.
 */
#include "molecule/molecule_rgroups.h"

#include <memory>

#include "molecule/base_molecule.h"

namespace tavrel
{

RGroup::RGroup() : if_then(0), rest_h(0)
{
}

RGroup::~RGroup()
{
}

void RGroup::clear()
{
   if_then = 0;
   rest_h = 0;
   occurrence.clear();
   fragments.clear();
}

void RGroup::copy(RGroup &other)
{
   // Without this check a self-copy would clear the fragments it is about to read.
   if (&other == this)
      return;

   if_then = other.if_then;
   rest_h = other.rest_h;
   occurrence.copy(other.occurrence);

   fragments.clear();
   for (int i = other.fragments.begin(); i != other.fragments.end(); i = other.fragments.next(i))
   {
      BaseMolecule *source = other.fragments[i];
      std::unique_ptr<BaseMolecule> fragment(source->neu());
      fragment->clone(*source, nullptr, nullptr, 0);
      // The local owner lets go only after the pool has the pointer, so the fragment is still
      // freed if add throws.
      fragments.add(fragment.get());
      fragment.release();
   }
}

bool RGroup::occurrenceSatisfied(int count) const
{
   for (int i = 0; i < occurrence.size(); i++)
   {
      // A value of 65539 is (1 << 16) | 3 and accepts 1 to 3. With no ranges at all the answer is
      // false.
      int min = occurrence[i] >> 16;
      int max = occurrence[i] & 0xFFFF;
      if (count >= min && count <= max)
         return true;
   }
   return false;
}

MoleculeRGroups::MoleculeRGroups()
{
}

MoleculeRGroups::~MoleculeRGroups()
{
}

int MoleculeRGroups::getRGroupCount() const
{
   return _rgroup_list.size();
}

RGroup &MoleculeRGroups::getRGroup(int n)
{
   // n must be at least 1, since the group is read at n - 1.
   _rgroup_list.expand(n);
   return _rgroup_list[n - 1];
}

void MoleculeRGroups::copyRGroupsFromMolecule(MoleculeRGroups &other)
{
   for (int n = 1; n <= other.getRGroupCount(); n++)
   {
      RGroup &source = other._rgroup_list[n - 1];
      if (source.fragments.size() > 0)
         getRGroup(n).copy(source);
   }
}

void MoleculeRGroups::clear()
{
   // the list destroys its groups from the last to the first
   _rgroup_list.clear();
}

} // namespace tavrel
