#ifndef ZELTO_SEARCH_CORE_ZELTO_UTILS_H
#define ZELTO_SEARCH_CORE_ZELTO_UTILS_H

#include "foundation/array.h"
#include "foundation/scanner.h"

namespace tavrel
{
   // The name of one structure record read from the scanner's position,
   // without loading the structure: for a single line (SMILES) the text after
   // the structure token and its extension block, else the first line, or the
   // second after a first line beginning with "$RXN". No terminating zero; an
   // empty result means no name. Raises the scanner's error at the end of
   // input.
   void zeltoGetName(Scanner &scanner, Array<char> &name);

   // One side of a tautomer rule: an optional aromaticity digit (0 or 1; -1
   // when absent) and a comma-separated list of element symbols, spelt as the
   // element table spells them. Raises ZeltoError on a malformed text and the
   // element table's error on an unknown or empty symbol; a null text counts
   // as empty.
   void zeltoGetTauCondition(const char *text, int &aromaticity, Array<int> &elements);
} // namespace tavrel

#endif
