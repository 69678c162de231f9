#include "molecule/molecule_savers.h"

#include "molecule/molecule.h"

namespace tavrel
{

int MoleculeSavers::getHCount(BaseMolecule &mol, int index, int atom_number, int atom_charge)
{
   if (mol.isRSite(index) || mol.isPseudoAtom(index))
      return -1;

   if (mol.isQueryMolecule())
   {
      // The query branch reads the count that the atom's expression fixes;
      // it comes with the query molecule.
      throw BaseMolecule::Error("getHCount(): query molecules are not supported yet");
   }

   Molecule &plain = mol.asMolecule();
   // only aromatic atoms need a stated count, and a neutral aromatic carbon
   // or oxygen gets it from the reader's rules
   if (plain.getAtomAromaticity(index) == 1 && ((atom_number != 6 && atom_number != 8) || atom_charge != 0))
      return plain.getImplicitH_NoThrow(index, -1);
   return -1;
}

} // namespace tavrel
