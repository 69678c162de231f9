#ifndef TAVREL_MOLECULE_MOLECULE_AROM_H
#define TAVREL_MOLECULE_MOLECULE_AROM_H

#include "foundation/array.h"

namespace tavrel
{

// Per-bond marks of a query: true when the bond may lie in an aromatic ring of
// some molecule the query matches. Bonds past the end of the array are not
// marked, so queries without aromatic bonds carry an empty array.
class QueryMoleculeAromaticity
{
public:
   QueryMoleculeAromaticity();
   ~QueryMoleculeAromaticity();

   QueryMoleculeAromaticity(const QueryMoleculeAromaticity &) = delete;
   QueryMoleculeAromaticity &operator=(const QueryMoleculeAromaticity &) = delete;

   void clear();
   bool canBeAromatic(int bond_idx) const;
   void setCanBeAromatic(int bond_idx, bool value);

protected:
   Array<bool> _can_bond_be_aromatic;
};

} // namespace tavrel

#endif
