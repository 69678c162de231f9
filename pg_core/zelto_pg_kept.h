#ifndef ZELTO_PG_CORE_ZELTO_PG_KEPT_H
#define ZELTO_PG_CORE_ZELTO_PG_KEPT_H

#include <cstring>

#include "foundation/array.h"
#include "foundation/auto_ptr.h"
#include "foundation/ptr_array.h"

namespace tavrel
{
   // What a backend keeps of its engines between statements: a short list, newest last, each entry
   // holding an engine with the index state it was made for.

   inline bool zeltoPgSameBytes(const Array<char> &a, const Array<char> &b)
   {
      return a.size() == b.size() && (a.size() == 0 || memcmp(a.data(), b.data(), (size_t)a.size()) == 0);
   }

   // Gives `entry` to the list, made on first use; the oldest entry goes when `limit` are kept already.
   template <typename Entry>
   void zeltoPgKeepEntry(PtrArray<Entry> *&list, AutoPtr<Entry> &entry, int limit)
   {
      if (list == nullptr)
         list = new PtrArray<Entry>();
      if (list->size() == limit)
         list->remove(0);
      list->add(entry.get());
      entry.release();
   }
} // namespace tavrel

#endif
