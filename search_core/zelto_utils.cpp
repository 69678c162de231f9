#include "search_core/zelto_utils.h"

#include <cctype>
#include <cstring>

#include "foundation/reusable_obj.h"
#include "molecule/elements.h"
#include "search_core/zelto_error.h"

namespace tavrel
{
   namespace
   {
      bool isSpace(char c)
      {
         return isspace((unsigned char)c) != 0;
      }

      int findChar(const char *s, int from, int n, char c)
      {
         for (int i = from; i < n; i++)
            if (s[i] == c)
               return i;
         return -1;
      }

      // Name of a SMILES line: whatever follows the structure token (and its
      // extension block) and the white space after it.
      void nameOfSmilesLine(const char *s, int n, Array<char> &name)
      {
         int token_end = 0;
         while (token_end < n && !isSpace(s[token_end]))
            token_end++;
         int after_space = token_end;
         while (after_space < n && isSpace(s[after_space]))
            after_space++;

         // A bar pair is the extension block only where the writer puts it: in
         // the structure token or right after it. Bars further on belong to
         // the name ("CCO a|b|c" is named "a|b|c").
         int start = 0;
         int bar = findChar(s, 0, n, '|');
         if (bar >= 0 && bar <= after_space)
         {
            int closing = findChar(s, bar + 1, n, '|');
            if (closing >= 0)
               start = closing + 1;
         }

         int p = start;
         while (p < n)
            if (isSpace(s[p++]))
               break;
         while (p < n && isSpace(s[p]))
            p++;

         name.clear_resize(n - p);
         if (n > p)
            memcpy(name.data(), s + p, (size_t)(n - p));
      }

      void appendElement(Array<char> &symbol, Array<int> &elements)
      {
         symbol.push(0);
         elements.push(Element::fromString(symbol.data()));
         symbol.clear();
      }
   } // namespace

   void zeltoGetName(Scanner &scanner, Array<char> &name)
   {
      name.clear();

      if (Scanner::isSingleLine(scanner))
      {
         TAVREL_POOL_LOCAL(Array<char>, str);
         scanner.readLine(str, false);
         nameOfSmilesLine(str.data(), str.size(), name);
         return;
      }

      scanner.readLine(name, false);
      // an Rxnfile keeps its name on the second line
      if (name.size() >= 4 && memcmp(name.data(), "$RXN", 4) == 0)
         scanner.readLine(name, false);
   }

   void zeltoGetTauCondition(const char *text, int &aromaticity, Array<int> &elements)
   {
      const char *p = text == nullptr ? "" : text;

      if (isdigit((unsigned char)*p))
      {
         if (*p != '0' && *p != '1')
            throw ZeltoError("Bad tautomer configuration string format");
         aromaticity = *p == '1' ? 1 : 0;
         p++;
      }
      else
         aromaticity = -1;

      elements.clear();
      TAVREL_POOL_LOCAL(Array<char>, buf);
      buf.clear();

      for (; *p != 0; p++)
      {
         if (isalpha((unsigned char)*p))
            buf.push(*p);
         else if (*p == ',')
            appendElement(buf, elements);
         else
            throw ZeltoError("Bad label list format");
      }
      // also for an empty last symbol, which the element table refuses
      appendElement(buf, elements);
   }
} // namespace tavrel
