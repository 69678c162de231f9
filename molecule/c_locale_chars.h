#ifndef TAVREL_MOLECULE_C_LOCALE_CHARS_H
#define TAVREL_MOLECULE_C_LOCALE_CHARS_H

namespace tavrel
{
   // White space of the "C" locale, whatever the process locale is: the
   // text formats read the same bytes the same way everywhere.
   inline bool isCLocaleSpace(int c)
   {
      return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
   }
} // namespace tavrel

#endif
