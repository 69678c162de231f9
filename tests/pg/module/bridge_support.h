/*
 * Carries text between SQL values and the test functions, and breaks up or prints the strings they
 * work on. Arguments arrive through textArg, scripts are cut into steps by split, and textResult
 * builds the Datum to return, while runs condenses raw bytes to keep a result readable. The
 * helpers share no state.
 */
#ifndef ZELTO_TESTS_PG_MODULE_BRIDGE_SUPPORT_H
#define ZELTO_TESTS_PG_MODULE_BRIDGE_SUPPORT_H

// Argument and result helpers of the test functions.

#include <sstream>
#include <string>
#include <vector>

#include "pg_common/zelto_pg_text.h"

namespace zelto_test
{
   // Text argument i; "" for SQL NULL.
   inline std::string textArg(FunctionCallInfo fcinfo, int i)
   {
      if (PG_ARGISNULL(i))
         return std::string();
      tavrel::ZeltoPgText value(PG_GETARG_DATUM(i));
      int length = 0;
      const char *data = value.getText(length);
      return std::string(data, (size_t)length);
   }

   inline Datum textResult(const std::string &s)
   {
      tavrel::ZeltoPgText value;
      value.initFromBuffer(s.data(), (int)s.size());
      return value.release();
   }

   // Splits on sep, trimming blanks around the parts; empty parts are dropped.
   inline std::vector<std::string> split(const std::string &s, char sep)
   {
      std::vector<std::string> parts;
      std::string part;
      std::istringstream in(s);
      while (std::getline(in, part, sep))
      {
         size_t b = part.find_first_not_of(" \t\n");
         size_t e = part.find_last_not_of(" \t\n");
         // A part made of blanks has no first non-blank, so it is skipped before e is used: "a;
         // ;b" gives a and b.
         if (b != std::string::npos)
            parts.push_back(part.substr(b, e - b + 1));
      }
      return parts;
   }

   // Bytes as runs: 'x'*8150 0*2
   inline std::string runs(const char *data, int length)
   {
      std::ostringstream out;
      int i = 0;
      while (i < length)
      {
         int j = i;
         while (j < length && data[j] == data[i])
            j++;
         if (i > 0)
            out << ' ';
         // Unsigned, so that byte 0xFF prints as 255 and not -1. Blanks and control bytes print as
         // numbers too: three 'a' and a zero give 'a'*3 0.
         unsigned char c = (unsigned char)data[i];
         if (c >= 0x21 && c < 0x7F)
            out << '\'' << (char)c << '\'';
         else
            out << (int)c;
         if (j - i > 1)
            out << '*' << (j - i);
         i = j;
      }
      return out.str();
   }
} // namespace zelto_test

#endif
