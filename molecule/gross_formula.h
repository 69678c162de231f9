#ifndef TAVREL_MOLECULE_GROSS_FORMULA_H
#define TAVREL_MOLECULE_GROSS_FORMULA_H

#include "foundation/array.h"
#include "foundation/exception.h"

namespace tavrel
{

class BaseMolecule;
class Scanner;

// Element counts of a structure: an array of ELEMENT_SLOT_COUNT entries,
// entry n the number of atoms of element n (entry 0 is never used), with
// their formula text ("C2 O H6": elements by number, hydrogen last).
class GrossFormula
{
public:
   DECL_ERROR;

   // Pseudo-atoms and R-sites are not counted; query atoms without a fixed
   // element neither, and queries contribute no implicit hydrogens.
   static void collect(BaseMolecule &molecule, Array<int> &gross);

   static void toString(const Array<int> &gross, Array<char> &str);

   // Blanks are optional and repeated elements add up ("CH3 CH3 O").
   static void fromString(const char *str, Array<int> &gross);
   static void fromString(Scanner &scanner, Array<int> &gross);

   static bool equal(const Array<int> &gross1, const Array<int> &gross2);
   // Only the elements present in gross2 are compared.
   static bool geq(const Array<int> &gross1, const Array<int> &gross2);
   static bool leq(const Array<int> &gross1, const Array<int> &gross2);
};

} // namespace tavrel

#endif
