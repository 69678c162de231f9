/*
 * Implements the reaction of ordinary molecules, mostly by running a molecule operation over every
 * occupied slot and combining the results. Atom and bond data of the reaction live in arrays
 * beside the molecules, indexed by slot and then by atom or bond, so an operation that adds atoms,
 * such as unfoldHydrogens, must extend those arrays as well.
 */
#include "reaction/reaction.h"

#include "foundation/reusable_obj.h"
#include "molecule/molecule.h"
#include "molecule/molecule_arom.h"
#include "molecule/molecule_dearom.h"

namespace tavrel
{

IMPL_ERROR(Reaction, "reaction")

Reaction::Reaction()
{
   clear();
}

Reaction::~Reaction()
{
}

BaseReaction *Reaction::neu()
{
   return new Reaction();
}

void Reaction::clear()
{
   BaseReaction::clear();
}

Reaction &Reaction::asReaction()
{
   return *this;
}

int Reaction::_addBaseMolecule(int role)
{
   // A molecule kept by the base class is reused when there is one; a new one is allocated only
   // when the call returns null.
   BaseMolecule *mol = _takeKeptMolecule(false);
   return _addMolecule(mol != nullptr ? mol : new Molecule(), role);
}

Molecule &Reaction::getMolecule(int slot)
{
   return getBaseMolecule(slot).asMolecule();
}

bool Reaction::aromatize()
{
   bool arom_found = false;
   for (int i = begin(); i != end(); i = next(i))
      if (MoleculeAromatizer::aromatizeBonds(getMolecule(i)))
         arom_found = true;
   return arom_found;
}

bool Reaction::dearomatize()
{
   bool all_done = true;
   for (int i = begin(); i != end(); i = next(i))
      if (!MoleculeDearomatizer::dearomatizeMolecule(getMolecule(i)))
         all_done = false;
   return all_done;
}

void Reaction::checkForConsistency(Reaction &reaction)
{
   for (int i = reaction.begin(); i != reaction.end(); i = reaction.next(i))
      Molecule::checkForConsistency(reaction.getMolecule(i));
}

void Reaction::saveBondOrders(Reaction &reaction, ObjArray<Array<int>> &bond_orders)
{
   // Entries are indexed by slot, so the array must reach end() even when some slots in between
   // are empty.
   bond_orders.expand(reaction.end());
   for (int i = reaction.begin(); i != reaction.end(); i = reaction.next(i))
      Molecule::saveBondOrders(reaction.getMolecule(i), bond_orders[i]);
}

void Reaction::loadBondOrders(Reaction &reaction, ObjArray<Array<int>> &bond_orders)
{
   // The array must come from saveBondOrders on a reaction with the same slots, as nothing is
   // resized or checked here.
   for (int i = reaction.begin(); i != reaction.end(); i = reaction.next(i))
      Molecule::loadBondOrders(reaction.getMolecule(i), bond_orders[i]);
}

void Reaction::unfoldHydrogens()
{
   TAVREL_POOL_LOCAL(Array<int>, markers);

   for (int i = begin(); i != end(); i = next(i))
   {
      Molecule &mol = getMolecule(i);
      mol.unfoldHydrogens(&markers, -1, false);

      Array<int> &aam = _aam[i];
      Array<int> &inversions = _inversions[i];
      Array<int> &centers = _reactingCenters[i];
      // Existing entries keep their values and only the added tail is zeroed.
      aam.expandFill(markers.size(), 0);
      inversions.expandFill(markers.size(), 0);

      for (int j = mol.vertexBegin(); j != mol.vertexEnd(); j = mol.vertexNext(j))
      {
         if (j >= markers.size() || markers[j] == 0)
            continue;
         // Cleared explicitly because expandFill does not touch old entries: a hydrogen placed at
         // an index already inside the array could otherwise inherit data from there.
         aam[j] = 0;
         inversions[j] = 0;
         const Vertex &vertex = mol.getVertex(j);
         // A new hydrogen has just the bond to its parent atom, so its first neighbour edge is the
         // one to clear.
         int bond = vertex.neiEdge(vertex.neiBegin());
         centers.expandFill(bond + 1, 0);
         centers[bond] = 0;
      }
   }
}

} // namespace tavrel
