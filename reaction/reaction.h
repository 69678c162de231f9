#ifndef TAVREL_REACTION_REACTION_H
#define TAVREL_REACTION_REACTION_H

#include "reaction/base_reaction.h"

namespace tavrel
{

class Molecule;

// A reaction of plain molecules.
class Reaction : public BaseReaction
{
public:
   DECL_ERROR;

   Reaction();
   ~Reaction() override;

   BaseReaction *neu() override;
   void clear() override;
   // True when some molecule got aromatic bonds.
   bool aromatize() override;
   // Every molecule is processed; true only when each one succeeded.
   bool dearomatize() override;
   Reaction &asReaction() override;

   Molecule &getMolecule(int slot);

   static void checkForConsistency(Reaction &reaction);

   // Bond orders of every molecule, entry by slot, to put back later.
   static void saveBondOrders(Reaction &reaction, ObjArray<Array<int>> &bond_orders);
   static void loadBondOrders(Reaction &reaction, ObjArray<Array<int>> &bond_orders);

   // Implicit hydrogens become hydrogen atoms; they and their bonds get no
   // reaction data.
   void unfoldHydrogens();

protected:
   int _addBaseMolecule(int role) override;
};

} // namespace tavrel

#endif
