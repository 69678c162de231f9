/*
 * Hands out integer indices for zero-terminated strings, pairing an index pool with an array of
 * character buffers. The add() overloads all end in _add(), while remove() and clear() give back
 * indices only and leave the buffers in _storage for later strings.
 */
#include "foundation/string_pool.h"

#include <cstring>

namespace tavrel
{
   IMPL_ERROR(StringPool, "string pool")

   StringPool::StringPool()
   {
   }

   StringPool::~StringPool()
   {
      _storage.clear();
      _pool.clear();
   }

   int StringPool::_add(const char *str, int size)
   {
      // A size of -1 asks for strlen() and so needs a real pointer. Checking before _pool.add()
      // means no index has to be given back.
      if (size == -1 && str == nullptr)
         throw Error("Internal error: size == -1 && str == 0");

      int idx = _pool.add();
      try
      {
         _pool[idx] = idx;

         // new slots are null; indices grow one at a time, so this reserves
         // exactly as a resize to idx + 1 would
         _storage.expand(idx + 1);

         if (_storage[idx] == nullptr)
            _storage.set(idx, new Array<char>());

         if (size == -1)
            size = (int)strlen(str);

         Array<char> &arr = *_storage[idx];
         arr.resize(size + 1);
         // Without a source only the terminator is set: add(3) makes 4 bytes and writes byte 3.
         if (size > 0 && str != nullptr)
            memcpy(arr.data(), str, (size_t)size);
         arr[size] = 0;
      }
      catch (...)
      {
         // Gives the index back when an allocation fails, so no half-built string stays in the
         // pool.
         _pool.remove(idx);
         throw;
      }
      return idx;
   }

   int StringPool::add(const char *str)
   {
      return _add(str, -1);
   }

   int StringPool::add(Array<char> &text)
   {
      return _add(text.data(), text.size());
   }

   int StringPool::add(int size)
   {
      return _add(nullptr, size);
   }

   void StringPool::remove(int idx)
   {
      _pool.remove(idx);
   }

   char *StringPool::at(int idx)
   {
      return _storage[_pool[idx]]->data();
   }

   const char *StringPool::at(int idx) const
   {
      return _storage[_pool[idx]]->data();
   }

   int StringPool::size() const
   {
      return _pool.size();
   }

   int StringPool::begin() const
   {
      return _pool.begin();
   }

   int StringPool::next(int idx) const
   {
      return _pool.next(idx);
   }

   int StringPool::end() const
   {
      return _pool.end();
   }

   void StringPool::clear()
   {
      _pool.clear();
   }
} // namespace tavrel
