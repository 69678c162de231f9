#ifndef TAVREL_FOUNDATION_STRING_POOL_H
#define TAVREL_FOUNDATION_STRING_POOL_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/pool.h"
#include "foundation/ptr_array.h"

namespace tavrel
{
   // Zero-terminated strings under small indices that stay valid until the
   // string is removed. Freed indices and the memory of freed strings are
   // reused, so a pool that is refilled stops allocating.
   class StringPool
   {
   public:
      DECL_ERROR;

      StringPool();
      ~StringPool();

      StringPool(const StringPool &) = delete;
      StringPool &operator=(const StringPool &) = delete;

      int add(const char *str);
      // The bytes of text (a terminating 0 in it included) plus a terminating 0.
      int add(Array<char> &text);
      // size bytes for the caller to fill through at(), plus a terminating 0.
      int add(int size);

      void remove(int idx);
      char *at(int idx);
      const char *at(int idx) const;

      int size() const;
      int begin() const;
      int next(int idx) const;
      int end() const;

      void clear();

   protected:
      int _add(const char *str, int size);

      Pool<int> _pool;
      PtrArray<Array<char>> _storage;
   };

} // namespace tavrel

#endif
