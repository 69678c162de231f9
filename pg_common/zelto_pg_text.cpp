/*
 * Owns one server text value and turns server errors raised while making it into C++ exceptions.
 * Each way of filling the holder empties it first, runs the allocating server call under a
 * ZeltoPgGuard and stores the result only on success, so a failure leaves the holder empty.
 * getString() caches a terminated copy, which clear() and release() drop.
 */
#include "pg_common/zelto_pg_text.h"

#include <cstring>

namespace tavrel
{
   ZELTO_PG_IMPLEMENT_ERROR(ZeltoPgText, "zelto postgres text")

   ZeltoPgText::ZeltoPgText() : _value(0)
   {
   }

   ZeltoPgText::ZeltoPgText(Datum value) : _value(0)
   {
      init(value);
   }

   ZeltoPgText::~ZeltoPgText()
   {
      clear();
   }

   void ZeltoPgText::init(Datum value)
   {
      // Frees the held value before value is read, so value must not be the datum this holder has.
      clear();
      if (value == 0)
         return;
      ZeltoPgGuard guard;
      struct varlena *copy = nullptr;
      if (!guard.run([&] { copy = pg_detoast_datum_copy((struct varlena *)DatumGetPointer(value)); }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not get text data copy: %s", guard.message()));
      _value = PointerGetDatum(copy);
   }

   void ZeltoPgText::initFromString(const char *s)
   {
      clear();
      if (s == nullptr)
         throw Error("internal error: can not initialize text from a string: %s", "no string");
      ZeltoPgGuard guard;
      text *value = nullptr;
      if (!guard.run([&] { value = cstring_to_text(s); }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not initialize text from a string: %s", guard.message()));
      _value = PointerGetDatum(value);
   }

   void ZeltoPgText::initFromBuffer(const char *bytes, int length)
   {
      clear();
      // No bytes with length 0 pass and give a zero-length value, which is not the same as an
      // empty holder.
      if (length < 0 || (bytes == nullptr && length > 0))
         throw Error("internal error: can not initialize text from a buffer: %s", "no bytes");
      ZeltoPgGuard guard;
      text *value = nullptr;
      if (!guard.run([&] { value = cstring_to_text_with_len(bytes, length); }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not initialize text from a buffer: %s", guard.message()));
      _value = PointerGetDatum(value);
   }

   void ZeltoPgText::initFromArray(Array<char> &bytes)
   {
      initFromBuffer(bytes.data(), bytes.size());
   }

   const char *ZeltoPgText::getText(int &length)
   {
      if (_value == 0)
      {
         length = 0;
         return nullptr;
      }
      // Held values are detoasted copies or built here: always a plain 4-byte header.
      struct varlena *value = (struct varlena *)DatumGetPointer(_value);
      // VARSIZE counts the header too: "abc" has size 7, less 4 gives 3.
      length = (int)(VARSIZE(value) - VARHDRSZ);
      return VARDATA(value);
   }

   const char *ZeltoPgText::getString()
   {
      if (_value == 0)
         return nullptr;
      // Size 0 means not built yet; a built copy has at least its final zero, even for a
      // zero-length value.
      if (_string.size() == 0)
      {
         int length = 0;
         const char *data = getText(length);
         _string.clear_resize(length + 1);
         if (length > 0)
            memcpy(_string.data(), data, (size_t)length);
         _string[length] = 0;
      }
      return _string.data();
   }

   Datum ZeltoPgText::release()
   {
      Datum value = _value;
      _value = 0;
      _string.clear();
      return value;
   }

   void ZeltoPgText::clear()
   {
      _string.clear();
      if (_value == 0)
         return;
      Datum value = _value;
      // Forgotten before pfree(), so a failing free is not tried again by the destructor.
      _value = 0;
      // the copy goes with its memory context
      if (zeltoPgAbandoning())
         return;
      ZeltoPgGuard guard;
      if (!guard.run([&] { pfree(DatumGetPointer(value)); }))
         zeltoPgKeepFailure(Error(guard.sqlState(), "internal : can not free text from a buffer: %s", guard.message()));
   }
} // namespace tavrel
