#ifndef TAVREL_MOLECULE_MOLECULE_SAVERS_H
#define TAVREL_MOLECULE_MOLECULE_SAVERS_H

namespace tavrel
{

class BaseMolecule;

// Helpers shared by the structure writers.
class MoleculeSavers
{
public:
   // The hydrogen count a writer states for the atom, -1 for none. The atom
   // number and charge are the ones the writer is about to write.
   static int getHCount(BaseMolecule &mol, int index, int atom_number, int atom_charge);
};

} // namespace tavrel

#endif
