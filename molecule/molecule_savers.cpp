#include "molecule/molecule_savers.h"

#include "molecule/molecule.h"
#include "molecule/query_molecule.h"

namespace tavrel
{

int MoleculeSavers::getHCount(BaseMolecule &mol, int index, int atom_number, int atom_charge)
{
   if (mol.isRSite(index) || mol.isPseudoAtom(index))
      return -1;

   if (mol.isQueryMolecule())
   {
      // the count the expression fixes, else the lower end of its one
      // total-H constraint
      QueryMolecule::Atom &atom = mol.asQueryMolecule().getAtom(index);
      int hcount;
      if (atom.sureValue(QueryMolecule::ATOM_H_COUNT, hcount))
         return hcount;
      QueryMolecule::Atom *constraint = atom.sureConstraint(QueryMolecule::ATOM_H_COUNT);
      if (constraint != nullptr)
         return constraint->value_min;
      return -1;
   }

   Molecule &plain = mol.asMolecule();
   // only aromatic atoms need a stated count, and a neutral aromatic carbon
   // or oxygen gets it from the reader's rules
   if (plain.getAtomAromaticity(index) == 1 && ((atom_number != 6 && atom_number != 8) || atom_charge != 0))
      return plain.getImplicitH_NoThrow(index, -1);
   return -1;
}

} // namespace tavrel
