/*
 * Adds object lifetimes to a raw Array<T>: the array supplies the slots, while this class runs
 * constructors in them after a push and destructors before a pop. Each slot counted by size() must
 * hold a live object, so a failed construction gives its slot back before the error goes on.
 */
#ifndef TAVREL_FOUNDATION_OBJ_ARRAY_H
#define TAVREL_FOUNDATION_OBJ_ARRAY_H

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/array.h"

namespace tavrel
{
   // Array of objects constructed in place. Objects are relocated as raw bytes
   // when the block grows, so T must hold no pointer into itself.
   template <typename T> class ObjArray
   {
   public:
      ObjArray()
      {
      }

      ~ObjArray()
      {
         clear();
      }

      ObjArray(const ObjArray &) = delete;
      ObjArray &operator=(const ObjArray &) = delete;

      T &push()
      {
         void *place = &_array.push();
         try
         {
            return *::new (place) T();
         }
         catch (...)
         {
            // The slot holds no object, so it is dropped from the raw array without a destructor
            // call; otherwise clear() would later destroy something never built.
            _array.pop();
            throw;
         }
      }

      template <typename A> T &push(A &&arg)
      {
         typedef typename std::remove_reference<A>::type Src;
         // arg may be an object of this array, which the push can move
         Src *src = std::addressof(arg);
         const unsigned char *base = (const unsigned char *)(const void *)_array.data();
         const unsigned char *at = (const unsigned char *)(const void *)src;
         bool inside = base != nullptr && (uintptr_t)at >= (uintptr_t)base &&
                       (uintptr_t)at < (uintptr_t)(base + sizeof(T) * (size_t)_array.size());
         // The position is kept as a byte offset because an address would go stale when the block
         // moves. With 16-byte objects, an argument at index 2 has offset 32 and is found again at
         // the new base plus 32.
         size_t offset = inside ? (size_t)(at - base) : 0;
         void *place = &_array.push();
         if (inside)
            src = (Src *)(void *)((unsigned char *)(void *)_array.data() + offset);
         try
         {
            // Forwarding keeps the caller's value category, so an lvalue is copied and an rvalue
            // moved from, even after src was re-aimed.
            return *::new (place) T(std::forward<A>(*src));
         }
         catch (...)
         {
            _array.pop();
            throw;
         }
      }

      void pop()
      {
         T &obj = _array.top();
         obj.~T();
         _array.pop();
      }

      void resize(int newsize)
      {
         while (_array.size() > newsize)
            pop();
         while (_array.size() < newsize)
            push();
      }

      void expand(int newsize)
      {
         // Unlike resize(), this never shrinks: a smaller newsize leaves the array as it is.
         while (_array.size() < newsize)
            push();
      }

      T &at(int index)
      {
         return _array[index];
      }

      const T &at(int index) const
      {
         return _array[index];
      }

      T &operator[](int index)
      {
         return _array[index];
      }

      const T &operator[](int index) const
      {
         return _array[index];
      }

      T &top()
      {
         return _array.top();
      }

      const T &top() const
      {
         return _array.top();
      }

      int size() const
      {
         return _array.size();
      }

      // Destroys the objects, last first.
      void clear()
      {
         while (_array.size() > 0)
            pop();
      }

   protected:
      Array<T> _array;
   };

} // namespace tavrel

#endif
