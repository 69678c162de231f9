/*
 * Turns a relation and a gross formula into an SQL condition that picks candidate rows and an
 * array of element counts that candidates are then compared with. parseQuery must succeed before a
 * check; until then the checks throw and the condition is an empty text. The target may come as
 * counts, as formula text or as a structure, and all three forms end in the same comparison of
 * count arrays, steered by the stored relation.
 */
#include "search_core/navlo_gross.h"

#include "foundation/output.h"
#include "foundation/reusable_obj.h"
#include "molecule/elements.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/gross_formula.h"
#include "molecule/molecule.h"
#include "search_core/navlo_index.h"
#include "search_core/zelto_context.h"

namespace tavrel
{
   IMPL_ERROR(NavloGross, "gross formula");

   NavloGross::NavloGross(ZeltoContext &context) : _context(context), _relation(0)
   {
   }

   void NavloGross::parseQuery(Scanner &scanner)
   {
      // everything is built aside first: the core may keep using this
      // engine after a failed setup, and must then see the last whole query
      TAVREL_POOL_LOCAL(Array<int>, query_gross);
      TAVREL_POOL_LOCAL(Array<char>, conditions);

      scanner.skipSpace();
      int relation;
      char c = scanner.readChar();
      if (c == '>')
      {
         if (scanner.readChar() != '=')
            throw Error("expecting '=' after '>'");
         relation = 1;
      }
      else if (c == '<')
      {
         if (scanner.readChar() != '=')
            throw Error("expecting '=' after '<'");
         relation = -1;
      }
      else if (c == '=')
         relation = 0;
      else
         throw Error("expected one of '<= >= =', got %c", c);

      GrossFormula::fromString(scanner, query_gross);

      {
         ArrayOutput out(conditions);
         if (relation == 0)
         {
            // NavloIndex writes its gross text with the same GrossFormula::toString, so equal
            // formulas compare equal as text; a change of spelling on one side only would lose
            // rows.
            TAVREL_POOL_LOCAL(Array<char>, query_gross_str);
            GrossFormula::toString(query_gross, query_gross_str);
            // the formula text holds only symbols, digits and blanks
            out.printf("gross = '%s'", query_gross_str.data());
         }
         else
         {
            bool first = true;
            for (int i = 0; i < 6; i++)
            {
               int elem = NavloIndex::counted_elements[i];
               int count = query_gross[elem];
               // Under >= an element that is not asked for adds no term: >= C6 O1 gives cnt_C >= 6
               // AND cnt_O >= 1. Under <= the zero counts stay, because they forbid the element:
               // <= C6 H6 also gives cnt_N <= 0.
               if (relation == 1 && count <= 0)
                  continue;
               if (!first)
                  out.printf(" AND ");
               out.printf(relation == 1 ? "cnt_%s >= %d" : "cnt_%s <= %d", Element::toString(elem), count);
               first = false;
            }
            // no counted element asked for: every row is a candidate, and the
            // text still has to stand after WHERE
            if (first)
               out.printf("TRUE");
         }
         // The closing zero lets getConditions hand the array out as a C string.
         out.writeChar(0);
      }

      // room first, so that committing cannot fail half-way
      _query_gross.reserve(query_gross.size());
      _conditions.reserve(conditions.size());
      _query_gross.copy(query_gross);
      _conditions.copy(conditions);
      _relation = relation;
   }

   void NavloGross::parseQuery(const char *text)
   {
      BufferScanner scanner(text);
      parseQuery(scanner);
   }

   void NavloGross::parseQuery(const Array<char> &buf)
   {
      BufferScanner scanner(buf);
      parseQuery(scanner);
   }

   const char *NavloGross::getConditions() const
   {
      return _conditions.size() > 0 ? _conditions.data() : "";
   }

   bool NavloGross::checkGross(const char *target)
   {
      TAVREL_POOL_LOCAL(Array<int>, target_gross);
      GrossFormula::fromString(target, target_gross);
      return checkGross(target_gross);
   }

   bool NavloGross::checkGross(const Array<int> &target)
   {
      // Until a parseQuery succeeds the array is empty, and this test stops the comparison from
      // reading slots that do not exist.
      if (_query_gross.size() < ELEMENT_SLOT_COUNT)
         throw Error("no query");
      if (target.size() < ELEMENT_SLOT_COUNT)
         throw Error("target has %d element counters, %d expected", target.size(), (int)ELEMENT_SLOT_COUNT);

      // The target is the left side of the relation: a C7 target passes >= C6 and fails <= C6.
      if (_relation == 1)
         return GrossFormula::geq(target, _query_gross);
      if (_relation == -1)
         return GrossFormula::leq(target, _query_gross);
      return GrossFormula::equal(target, _query_gross);
   }

   bool NavloGross::checkMolecule(Scanner &scanner)
   {
      TAVREL_POOL_LOCAL(Molecule, target);
      TAVREL_POOL_LOCAL(Array<int>, target_gross);

      MoleculeAutoLoader loader(scanner);
      // These are the same two context settings that NavloIndex::compute reads with, so a
      // structure text follows the same reading rules in both places.
      loader.treat_x_as_pseudoatom = _context.treat_x_as_pseudoatom.get();
      loader.ignore_closing_bond_direction_mismatch = _context.ignore_closing_bond_direction_mismatch.get();
      loader.loadMolecule(target);

      GrossFormula::collect(target, target_gross);
      return checkGross(target_gross);
   }

   bool NavloGross::checkMolecule(const char *text)
   {
      BufferScanner scanner(text);
      return checkMolecule(scanner);
   }

   bool NavloGross::checkMolecule(const Array<char> &buf)
   {
      BufferScanner scanner(buf);
      return checkMolecule(scanner);
   }
} // namespace tavrel
