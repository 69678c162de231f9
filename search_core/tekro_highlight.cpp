#include "search_core/tekro_highlight.h"

#include "foundation/output.h"
#include "foundation/profiling.h"
#include "layout/reaction_layout.h"
#include "reaction/reaction.h"
#include "reaction/rxnfile_saver.h"
#include "search_core/tekro_substructure.h"
#include "search_core/zelto_drawing.h"

namespace tavrel
{
   void TekroHighlightedTarget::write(TekroSubstructure &engine, Array<char> &out)
   {
      ArrayOutput output(out);
      RxnfileSaver saver(output);
      Reaction &target = engine.getTarget();

      if (!BaseReaction::haveCoord(target))
      {
         profTimerStart(tlayout, "match.layout");
         ReactionLayout layout(target);
         layout.make();
         ZeltoDrawing::markStereo(target);
      }

      // the engine empties the saved orders at every target load and fills
      // them only while keep_bond_orders is on, so orders present belong to
      // this target
      ObjArray<Array<int>> &orders = engine.getTargetBondOrders();
      if (engine.keep_bond_orders && orders.size() >= target.end())
      {
         Reaction::loadBondOrders(target, orders);
         saver.keep_bond_orders = true;
      }

      saver.saveReaction(target);
   }
} // namespace tavrel
