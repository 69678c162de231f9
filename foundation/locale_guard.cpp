/*
 * Swaps in a "C" numeric locale for the thread and puts the previous one back; if newlocale fails,
 * both steps are skipped.
 */
#include "foundation/locale_guard.h"

namespace tavrel
{
   LocaleGuard::LocaleGuard() : _locale((locale_t)0), _prev((locale_t)0)
   {
      _locale = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
      if (_locale != (locale_t)0)
         _prev = uselocale(_locale);
   }

   LocaleGuard::~LocaleGuard()
   {
      if (_locale != (locale_t)0)
      {
         // Restore first: a locale still in use must not be freed.
         uselocale(_prev);
         freelocale(_locale);
      }
   }
} // namespace tavrel
