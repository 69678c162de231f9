#ifndef TAVREL_MOLECULE_FORMATS_MOLECULE_FILE_FORM_H
#define TAVREL_MOLECULE_FORMATS_MOLECULE_FILE_FORM_H

#include "foundation/array.h"
#include "foundation/reusable_obj.h"

namespace tavrel
{

class Molecule;

// How a molecule file states a plain molecule for other programs: every
// bond with a plain order, from one Kekulé form that depends only on the
// molecule (not on the notation it came in, nor on its atom order), and a
// valence for every atom whose hydrogens a reader would not work out from
// its element, charge, radical and bonds. Aromatic bonds (and with them
// stated hydrogen counts) remain only in a ring system that has no Kekulé
// form. The molecule itself is not changed.
class MoleculeFileForm
{
public:
   MoleculeFileForm();

   MoleculeFileForm(const MoleculeFileForm &) = delete;
   MoleculeFileForm &operator=(const MoleculeFileForm &) = delete;

   // keep_given_orders: bonds with a plain order keep it and only aromatic
   // bonds get a Kekulé form, for a file that shows a structure as it was
   // read (a highlighted search result).
   void build(Molecule &mol, bool keep_given_orders = false);

   // 1, 2, 3, or 4 for a bond of a ring system without a Kekulé form.
   int bondOrder(int bond) const
   {
      return _orders[bond];
   }
   // The valence to state (0 for none at all), or -1 when the reader's
   // rules give the atom its hydrogens.
   int statedValence(int atom) const
   {
      return _valence[atom];
   }
   // The atom keeps an aromatic bond: only a hydrogen count can tell its
   // hydrogens.
   bool keepsAromaticBond(int atom) const
   {
      return _aromatic_atom[atom] != 0;
   }
   // The hydrogens a Molfile reader gives an atom with these bond orders
   // when the file states neither a count nor a valence; radical 0 when
   // none is written. -1 when the element's rules give none.
   static int hydrogensAsRead(int number, int charge, int radical, int conn);

protected:
   void _kekulize(Molecule &work, bool keep_given_orders);

   TAVREL_POOL_MEMBER(Array<int>, _orders);
   TAVREL_POOL_MEMBER(Array<int>, _valence);
   TAVREL_POOL_MEMBER(Array<char>, _aromatic_atom);
};

} // namespace tavrel

#endif
