#ifndef ZELTO_PG_COMMON_ZELTO_PG_TEXT_H
#define ZELTO_PG_COMMON_ZELTO_PG_TEXT_H

#include "foundation/array.h"
#include "pg_common/zelto_pg_error.h"

namespace tavrel
{
   // One text or bytea value of the server, held as a private, fully detoasted copy in the server's
   // current memory context, with a zero-terminated copy built on demand in the process heap. Used for
   // function arguments, column values and results alike; a holder must not outlive the memory context
   // that was current when it took its value.
   class ZeltoPgText
   {
   public:
      // Prefix "zelto postgres text".
      ZELTO_PG_DECLARE_ERROR;

      ZeltoPgText();
      // init(value)
      explicit ZeltoPgText(Datum value);
      ~ZeltoPgText();

      ZeltoPgText(const ZeltoPgText &) = delete;
      ZeltoPgText &operator=(const ZeltoPgText &) = delete;

      // Takes a detoasted copy of value; a value of 0 leaves the holder empty.
      void init(Datum value);
      void initFromString(const char *s);
      // A value whose data are exactly these bytes (zero bytes included); text and bytea alike.
      void initFromBuffer(const char *bytes, int length);
      void initFromArray(Array<char> &bytes);

      // The data bytes and their count; null and 0 for an empty holder.
      const char *getText(int &length);
      // The data bytes followed by a zero byte, built once per value; null for an empty holder.
      const char *getString();
      // The held value; the holder keeps it.
      Datum getDatum() const
      {
         return _value;
      }
      // The held value, which now belongs to the caller (typically a function result).
      Datum release();

      // Frees the held value. Never throws: a server error here is kept as the call's failure.
      void clear();

   private:
      Datum _value;
      Array<char> _string;
   };
} // namespace tavrel

#endif
