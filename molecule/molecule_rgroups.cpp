#include "molecule/molecule_rgroups.h"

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

bool RGroup::occurrenceSatisfied(int count) const
{
   for (int i = 0; i < occurrence.size(); i++)
   {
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
   _rgroup_list.expand(n);
   return _rgroup_list[n - 1];
}

void MoleculeRGroups::clear()
{
   // the list destroys its groups from the last to the first
   _rgroup_list.clear();
}

} // namespace tavrel
