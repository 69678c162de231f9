/*
 * Turns a structure or a formula text into an array of atom counts indexed by element number,
 * writes such an array back as text, and compares two of them. collect and fromString size and
 * zero the array themselves; toString and the comparisons expect one that already has
 * ELEMENT_SLOT_COUNT entries.
 */
#include "molecule/gross_formula.h"

#include <climits>

#include "foundation/output.h"
#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"
#include "molecule/base_molecule.h"
#include "molecule/elements.h"
#include "molecule/molecule.h"

namespace tavrel
{

IMPL_ERROR(GrossFormula, "gross formula")

void GrossFormula::collect(BaseMolecule &molecule, Array<int> &gross)
{
   gross.clear_resize(ELEMENT_SLOT_COUNT);
   gross.zerofill();

   bool is_query = molecule.isQueryMolecule();

   for (int i = molecule.vertexBegin(); i != molecule.vertexEnd(); i = molecule.vertexNext(i))
   {
      if (molecule.isPseudoAtom(i) || molecule.isRSite(i))
         continue;

      int number = molecule.getAtomNumber(i);
      if (number > 0)
         gross[number]++;

      // Explicit and implicit hydrogens share entry 1: a lone carbon with four implicit hydrogens
      // gives 1 in entry 6 and 4 in entry 1. A negative implicit count is left out of the sum.
      if (!is_query)
      {
         int implicit_h = molecule.asMolecule().getImplicitH(i);
         if (implicit_h >= 0)
            gross[1] += implicit_h;
      }
   }
}

void GrossFormula::toString(const Array<int> &gross, Array<char> &str)
{
   // Elements with a count in ascending number, hydrogen last; the text ends at the first count below one
   // in that order (a negative count hides what follows it).
   ArrayOutput output(str);
   bool first = true;
   // Returns whether writing may go on: a zero count is passed over without text, a negative one
   // stops the output, hydrogen included.
   auto write = [&](int elem) -> bool {
      const int counter = gross[elem];
      if (counter == 0)
         return true;
      if (counter < 1)
         return false;
      if (!first)
         output.writeChar(' ');
      first = false;
      output.writeString(Element::toString(elem));
      if (counter > 1)
         output.writeDecimal(counter);
      return true;
   };
   bool going = true;
   for (int i = 2; i < ELEMENT_SLOT_COUNT && going; i++)
      going = write(i);
   if (going && ELEMENT_SLOT_COUNT > 1)
      write(1);
   // With no counts to write, str becomes an empty string that still has its zero byte.
   output.writeChar(0);
}

void GrossFormula::fromString(const char *str, Array<int> &gross)
{
   BufferScanner scanner(str);
   fromString(scanner, gross);
}

void GrossFormula::fromString(Scanner &scanner, Array<int> &gross)
{
   gross.clear_resize(ELEMENT_SLOT_COUNT);
   gross.zerofill();

   scanner.skipSpace();
   while (!scanner.isEOF())
   {
      int elem = Element::read(scanner);
      // Blanks may also stand between symbol and count, so "C 2" reads as C2.
      scanner.skipSpace();

      int number = 1;
      int next = scanner.lookNext();
      if (next >= '0' && next <= '9')
      {
         // the text comes from users: a count that does not fit is refused
         // instead of wrapping around
         long long value = 0;
         while ((next = scanner.lookNext()) >= '0' && next <= '9')
         {
            scanner.readChar();
            value = value * 10 + (next - '0');
            // Tested after each digit, so value stays far below the range of long long however
            // many digits follow; 2147483648 is refused at its last digit where int has 32 bits.
            if (value > INT_MAX)
               throw Error("count of %s is too large", Element::toString(elem));
         }
         number = (int)value;
         scanner.skipSpace();
      }

      int &counter = gross[elem];
      // Two counts that fit can still add up to more than an int holds, so the sum is formed in
      // long long before it is stored.
      if ((long long)counter + number > INT_MAX)
         throw Error("count of %s is too large", Element::toString(elem));
      counter += number;
   }
}

bool GrossFormula::equal(const Array<int> &gross1, const Array<int> &gross2)
{
   for (int i = 1; i < ELEMENT_SLOT_COUNT; i++)
      if (gross1[i] != gross2[i])
         return false;
   return true;
}

bool GrossFormula::geq(const Array<int> &gross1, const Array<int> &gross2)
{
   // C2H6 against C2H6O fails at oxygen, 0 against 1; the other way round it passes.
   for (int i = 1; i < ELEMENT_SLOT_COUNT; i++)
      if (gross2[i] > 0 && gross1[i] < gross2[i])
         return false;
   return true;
}

bool GrossFormula::leq(const Array<int> &gross1, const Array<int> &gross2)
{
   // Elements absent from gross2 are compared too, so one extra element in gross1 is enough for
   // false.
   for (int i = 1; i < ELEMENT_SLOT_COUNT; i++)
      if (gross1[i] > gross2[i])
         return false;
   return true;
}

} // namespace tavrel
