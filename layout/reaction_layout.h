#ifndef TAVREL_LAYOUT_REACTION_LAYOUT_H
#define TAVREL_LAYOUT_REACTION_LAYOUT_H

#include "layout/metalayout.h"

namespace tavrel
{

class BaseMolecule;
class BaseReaction;

// The depiction of a reaction: every molecule laid out on its own, then the
// reactants, a wide gap and the products on one line, each molecule's box
// centred on the line's middle. Catalysts are laid out but not placed.
class ReactionLayout
{
public:
   explicit ReactionLayout(BaseReaction &reaction);

   ReactionLayout(const ReactionLayout &) = delete;
   ReactionLayout &operator=(const ReactionLayout &) = delete;

   void make();

   float bond_length;
   // gap item between neighbouring molecules of one side
   float molecule_gap;
   // gap item between the reactants and the products
   float arrow_gap;
   // the molecules keep their own drawings and are only placed
   bool keep_molecule_layouts;
   // refinement budget of every molecule's layout; 0 for none
   int max_iterations;

protected:
   void _pushMol(Metalayout::LayoutLine &line, int index);
   void _pushSpace(Metalayout::LayoutLine &line, float width);
   BaseMolecule &_getMol(int index);

   static BaseMolecule &cb_getMol(int index, void *context);
   static void cb_process(Metalayout::LayoutItem &item, const Vec2f &pos, void *context);

   BaseReaction &_reaction;
   Metalayout _metalayout;
};

} // namespace tavrel

#endif
