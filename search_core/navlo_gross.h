#ifndef ZELTO_SEARCH_CORE_NAVLO_GROSS_H
#define ZELTO_SEARCH_CORE_NAVLO_GROSS_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/scanner.h"

namespace tavrel
{
   class ZeltoContext;

   // Gross formula search of molecules: a relation ("=", ">=", "<=") and a
   // formula. The SQL condition over the shadow table's gross text and
   // counted-element columns selects the candidate rows (exact for "=", a
   // prefilter otherwise); checkGross confirms each row.
   class NavloGross
   {
   public:
      DECL_ERROR;

      explicit NavloGross(ZeltoContext &context);

      NavloGross(const NavloGross &) = delete;
      NavloGross &operator=(const NavloGross &) = delete;

      // The previous query stays whole when parsing fails.
      void parseQuery(Scanner &scanner);
      void parseQuery(const char *text);
      void parseQuery(const Array<char> &buf);

      // Valid until the next successful parseQuery.
      const char *getConditions() const;

      bool checkGross(const char *target);
      // ELEMENT_SLOT_COUNT counters
      bool checkGross(const Array<int> &target);

      // A structure text, implicit hydrogens counted.
      bool checkMolecule(Scanner &scanner);
      bool checkMolecule(const char *text);
      bool checkMolecule(const Array<char> &buf);

   private:
      ZeltoContext &_context;
      Array<int> _query_gross;
      int _relation; // 1 ">=", -1 "<=", 0 "="
      Array<char> _conditions;
   };
} // namespace tavrel

#endif
