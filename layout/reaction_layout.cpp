/*
 * Places the molecules of a reaction in one row by building a line of layout items and handing it
 * to Metalayout. Molecules are drawn, then measured and pushed with gaps between them; arrange
 * receives static callbacks, which recover this object from the context pointer. The placing
 * callback finds its molecule by the reaction index stored in the item.
 */
#include "layout/reaction_layout.h"

#include "layout/molecule_layout.h"
#include "molecule/base_molecule.h"
#include "reaction/base_reaction.h"

namespace tavrel
{

ReactionLayout::ReactionLayout(BaseReaction &reaction)
    : bond_length(1.0f), molecule_gap(4.0f), arrow_gap(6.0f), keep_molecule_layouts(false), max_iterations(0),
      _reaction(reaction)
{
}

void ReactionLayout::make()
{
   // Drawing has to come before the pushes below, because _pushMol measures the coordinates as
   // they are then.
   if (!keep_molecule_layouts)
   {
      for (int i = _reaction.begin(); i != _reaction.end(); i = _reaction.next(i))
      {
         MoleculeLayout layout(_reaction.getBaseMolecule(i));

         layout.max_iterations = max_iterations;
         layout.bond_length = bond_length;
         layout.make();
      }
   }

   _metalayout.clear();

   Metalayout::LayoutLine &line = _metalayout.newLine();

   // the molecules of one side, molecule_gap apart
   auto pushSide = [&](int role) {
      bool first = true;

      for (int i = _reaction._nextElement(role, -1); i != _reaction.end(); i = _reaction._nextElement(role, i))
      {
         if (!first)
            _pushSpace(line, molecule_gap);
         first = false;
         _pushMol(line, i);
      }
   };

   pushSide(BaseReaction::ROLE_REACTANT);
   // Pushed even if a side is empty. Two reactants and one product give five items: molecule, gap,
   // molecule, wide gap, molecule.
   _pushSpace(line, arrow_gap);
   pushSide(BaseReaction::ROLE_PRODUCT);

   _metalayout.arrange(this, bond_length, cb_getMol, cb_process);
}

void ReactionLayout::_pushMol(Metalayout::LayoutLine &line, int index)
{
   Metalayout::LayoutItem &item = line.items.push();

   item.clear();
   item.type = Metalayout::LayoutItem::ITEM_TYPE_MOLECULE;
   item.fragment = true;
   item.id = index;
   Metalayout::getBoundRect(item.min, item.max, _getMol(index));
}

void ReactionLayout::_pushSpace(Metalayout::LayoutLine &line, float width)
{
   Metalayout::LayoutItem &item = line.items.push();

   item.clear();
   item.type = Metalayout::LayoutItem::ITEM_TYPE_GAP;
   // A gap has no molecule to measure, so its width goes straight into scaled_size.
   item.scaled_size.set(width, 0);
}

BaseMolecule &ReactionLayout::_getMol(int index)
{
   return _reaction.getBaseMolecule(index);
}

BaseMolecule &ReactionLayout::cb_getMol(int index, void *context)
{
   return ((ReactionLayout *)context)->_getMol(index);
}

void ReactionLayout::cb_process(Metalayout::LayoutItem &item, const Vec2f &pos, void *context)
{
   // A gap carries no molecule index, so its id must not reach _getMol.
   if (item.type != Metalayout::LayoutItem::ITEM_TYPE_MOLECULE)
      return;

   ReactionLayout &self = *(ReactionLayout *)context;

   // the scaled box centred on the line's middle
   self._metalayout.adjustMol(self._getMol(item.id), item.min, Vec2f(pos.x, pos.y - 0.5f * item.scaled_size.y));
}

} // namespace tavrel
