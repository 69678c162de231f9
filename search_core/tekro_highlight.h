#ifndef ZELTO_SEARCH_CORE_TEKRO_HIGHLIGHT_H
#define ZELTO_SEARCH_CORE_TEKRO_HIGHLIGHT_H

#include "foundation/array.h"

namespace tavrel
{
   class TekroSubstructure;

   // The highlighted result of the reaction substructure engine: its target
   // matched last, as an Rxnfile with the highlighting of that match.
   class TekroHighlightedTarget
   {
   public:
      // A target with a molecule lacking coordinates is laid out whole
      // first. Changes the engine's target in place (coordinates, stereo
      // marks, restored bond orders).
      static void write(TekroSubstructure &engine, Array<char> &out);
   };
} // namespace tavrel

#endif
