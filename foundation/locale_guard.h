#ifndef TAVREL_FOUNDATION_LOCALE_GUARD_H
#define TAVREL_FOUNDATION_LOCALE_GUARD_H

#include <locale.h>

namespace tavrel
{
   // Sets the "C" numeric conventions for the calling thread while it lives,
   // so numbers are written with '.' whatever the process locale.
   class LocaleGuard
   {
   public:
      LocaleGuard();
      ~LocaleGuard();

      LocaleGuard(const LocaleGuard &) = delete;
      LocaleGuard &operator=(const LocaleGuard &) = delete;

   private:
      locale_t _locale;
      locale_t _prev;
   };
} // namespace tavrel

#endif
