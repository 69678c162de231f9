// Highlighted match results of the molecule substructure and tautomer
// engines: the matched target written out with its highlighting.

#include "foundation/output.h"
#include "molecule/formats/molfile_saver.h"
#include "molecule/smiles/smiles_saver.h"
#include "search_core/navlo_substructure.h"
#include "search_core/navlo_tautomer.h"
#include "search_core/zelto_drawing.h"

namespace tavrel
{
   namespace
   {
      // A target read without coordinates (SMILES, a compact record without
      // its block) is drawn, and its stereo is carried by marks of the new
      // drawing; one with coordinates keeps them and its own wedges.
      void layOutIfUndrawn(Molecule &target)
      {
         ZeltoDrawing::drawForMolfile(target);
      }

      // orders: the target's bond orders as read, or null to write the
      // current ones.
      void writeMolfile(Molecule &target, Array<int> *orders, Array<char> &out)
      {
         ArrayOutput output(out);
         MolfileSaver saver(output);
         layOutIfUndrawn(target);
         if (orders != nullptr)
         {
            Molecule::loadBondOrders(target, *orders);
            saver.keep_bond_orders = true;
         }
         saver.saveMolecule(target);
      }
   } // namespace

   void NavloSubstructure::getHighlightedTarget(Array<char> &out)
   {
      _applyHighlight();
      // orders saved from an earlier target would describe other bonds
      writeMolfile(_target, keep_bond_orders && _bond_orders_of_target ? &_target_bond_orders : nullptr, out);
   }

   void NavloSubstructure::getHighlightedTarget_Smiles(Array<char> &out)
   {
      _applyHighlight();
      ArrayOutput output(out);
      SmilesSaver saver(output);
      if (keep_bond_orders && _bond_orders_of_target)
         Molecule::loadBondOrders(_target, _target_bond_orders);
      saver.saveMolecule(_target);
   }

   void NavloTautomer::getHighlightedTarget(Array<char> &out)
   {
      writeMolfile(_target, keep_bond_orders && _bond_orders_of_target ? &_target_bond_orders : nullptr, out);
   }
} // namespace tavrel
