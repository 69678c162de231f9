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

      if (!is_query)
      {
         int implicit_h = molecule.asMolecule().getImplicitH(i);
         if (implicit_h >= 0)
            gross[1] += implicit_h;
      }
   }
}

int GrossFormula::_cmp(const _ElemCounter &ec1, const _ElemCounter &ec2, void *)
{
   if (ec1.counter == 0 && ec2.counter != 0)
      return 1;
   if (ec2.counter == 0 && ec1.counter != 0)
      return -1;

   if (ec1.elem == 1 && ec2.elem != 1)
      return 1;
   if (ec2.elem == 1 && ec1.elem != 1)
      return -1;

   return ec1.elem - ec2.elem;
}

void GrossFormula::_toString(const Array<int> &gross, Array<char> &str,
                             int (*cmp)(const _ElemCounter &, const _ElemCounter &, void *))
{
   TAVREL_POOL_LOCAL(Array<_ElemCounter>, counters);

   counters.clear();
   for (int i = 1; i < ELEMENT_SLOT_COUNT; i++)
   {
      _ElemCounter &ec = counters.push();
      ec.elem = i;
      ec.counter = gross[i];
   }

   counters.qsort(cmp, nullptr);

   ArrayOutput output(str);

   if (counters[0].counter > 0)
   {
      for (int i = 0; i < counters.size(); i++)
      {
         if (counters[i].counter < 1)
            break;
         if (i > 0)
            output.writeChar(' ');
         output.writeString(Element::toString(counters[i].elem));
         if (counters[i].counter > 1)
            output.printf("%d", counters[i].counter);
      }
   }
   output.writeChar(0);
}

void GrossFormula::toString(const Array<int> &gross, Array<char> &str)
{
   _toString(gross, str, _cmp);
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
            if (value > INT_MAX)
               throw Error("count of %s is too large", Element::toString(elem));
         }
         number = (int)value;
         scanner.skipSpace();
      }

      int &counter = gross[elem];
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
   for (int i = 1; i < ELEMENT_SLOT_COUNT; i++)
      if (gross2[i] > 0 && gross1[i] < gross2[i])
         return false;
   return true;
}

bool GrossFormula::leq(const Array<int> &gross1, const Array<int> &gross2)
{
   for (int i = 1; i < ELEMENT_SLOT_COUNT; i++)
      if (gross1[i] > gross2[i])
         return false;
   return true;
}

} // namespace tavrel
