#ifndef TAVREL_MOLECULE_MATCHING_MOLECULE_TAUTOMER_H
#define TAVREL_MOLECULE_MATCHING_MOLECULE_TAUTOMER_H

#include "foundation/array.h"

namespace tavrel
{
   // One tautomer rule: the conditions on the two end atoms of a
   // hydrogen-shift chain. Rule n sits in slot n - 1 of a rule list and is
   // selected by bit n - 1 of a search's rule set. An empty element list
   // matches no atom.
   struct TautomerRule
   {
      Array<int> beg_elements; // atomic numbers allowed at the begin end
      Array<int> end_elements; // atomic numbers allowed at the other end
      int beg_aromaticity;     // -1 any atom, 1 aromatic, 0 non-aromatic
      int end_aromaticity;
   };
} // namespace tavrel

#endif
