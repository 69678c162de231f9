/*
 * Maps the atoms of one held reaction and writes the result as an Rxnfile. The text and buffer
 * loaders end in the Scanner one, which fills the reaction; parse then changes its mapping in
 * place, and getResult lays it out if needed and saves it. All steps share that one reaction, so a
 * second parse works on what the first one left.
 */
#include "search_core/tekro_aam.h"

#include <strings.h>

#include "foundation/output.h"
#include "layout/reaction_layout.h"
#include "reaction/reaction_auto_loader.h"
#include "reaction/reaction_automapper.h"
#include "reaction/rxnfile_saver.h"
#include "search_core/zelto_drawing.h"

namespace tavrel
{
   IMPL_ERROR(TekroAAM, "tekro AAM")

   TekroAAM::TekroAAM() : treat_x_as_pseudoatom(false), ignore_closing_bond_direction_mismatch(false)
   {
   }

   void TekroAAM::loadReaction(Scanner &scanner)
   {
      ReactionAutoLoader loader(scanner);
      loader.treat_x_as_pseudoatom = treat_x_as_pseudoatom;
      loader.ignore_closing_bond_direction_mismatch = ignore_closing_bond_direction_mismatch;
      loader.loadReaction(reaction);
   }

   void TekroAAM::loadReaction(const char *text)
   {
      BufferScanner scanner(text);
      loadReaction(scanner);
   }

   void TekroAAM::loadReaction(const Array<char> &buf)
   {
      BufferScanner scanner(buf);
      loadReaction(scanner);
   }

   void TekroAAM::parse(const char *mode)
   {
      // strcasecmp must not be given a null pointer, so null is turned away first, with the same
      // error as an unknown word.
      if (mode == nullptr)
         throw Error("unknown mode: %s", "(null)");

      if (strcasecmp(mode, "CLEAR") == 0)
      {
         reaction.clearAAM();
         return;
      }

      int automap_mode;
      if (strcasecmp(mode, "DISCARD") == 0)
         automap_mode = ReactionAutomapper::MAP_DISCARD;
      else if (strcasecmp(mode, "ALTER") == 0)
         automap_mode = ReactionAutomapper::MAP_ALTER;
      else if (strcasecmp(mode, "KEEP") == 0)
         automap_mode = ReactionAutomapper::MAP_KEEP;
      else
         throw Error("unknown mode: %s", mode);

      // The word is resolved by now, so an unknown one has thrown before the mapper could touch
      // the reaction.
      ReactionAutomapper automapper(reaction);
      automapper.automap(automap_mode);
   }

   void TekroAAM::getResult(Array<char> &out)
   {
      ArrayOutput output(out);
      RxnfileSaver saver(output);

      if (!BaseReaction::haveCoord(reaction))
      {
         ReactionLayout layout(reaction);
         layout.make();
         // Wedges belong to a drawing, so they are marked only once the layout has given
         // coordinates.
         ZeltoDrawing::markStereo(reaction);
      }

      saver.saveReaction(reaction);
   }
} // namespace tavrel
