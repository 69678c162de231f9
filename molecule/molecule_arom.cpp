#include "molecule/molecule_arom.h"

namespace tavrel
{

QueryMoleculeAromaticity::QueryMoleculeAromaticity()
{
}

QueryMoleculeAromaticity::~QueryMoleculeAromaticity()
{
}

void QueryMoleculeAromaticity::clear()
{
   _can_bond_be_aromatic.clear();
}

bool QueryMoleculeAromaticity::canBeAromatic(int bond_idx) const
{
   if (bond_idx >= _can_bond_be_aromatic.size())
      return false;
   // a negative index is the caller's fault and fails in the array
   return _can_bond_be_aromatic[bond_idx];
}

void QueryMoleculeAromaticity::setCanBeAromatic(int bond_idx, bool value)
{
   if (!value && bond_idx >= _can_bond_be_aromatic.size())
      return;
   _can_bond_be_aromatic.expandFill(bond_idx + 1, false);
   _can_bond_be_aromatic[bond_idx] = value;
}

} // namespace tavrel
