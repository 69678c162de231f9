#ifndef TAVREL_FOUNDATION_REUSABLE_OBJ_ARRAY_H
#define TAVREL_FOUNDATION_REUSABLE_OBJ_ARRAY_H

#include <new>

#include "foundation/array.h"

namespace tavrel
{
   // Array of objects that survive clear(): the objects beyond the count keep
   // their memory for the next push(). T needs a clear() of its own.
   template <typename T> class ReusableObjArray
   {
   public:
      ReusableObjArray() : _count(0)
      {
      }

      ~ReusableObjArray()
      {
         // first to last
         for (int i = 0; i < _array.size(); i++)
            _array[i].~T();
      }

      ReusableObjArray(const ReusableObjArray &) = delete;
      ReusableObjArray &operator=(const ReusableObjArray &) = delete;

      T &push()
      {
         if (_count == _array.size())
         {
            void *place = &_array.push();
            try
            {
               ::new (place) T();
            }
            catch (...)
            {
               _array.pop();
               throw;
            }
         }
         T &obj = _array[_count];
         _count++;
         obj.clear();
         return obj;
      }

      void clear()
      {
         _count = 0;
      }

      // Objects dropped from the end keep their memory; objects brought back
      // into the count come back emptied, as from push().
      void resize(int newsize)
      {
         if (newsize < 0)
            _arrayThrowThreshold(newsize, (int)sizeof(T));
         if (newsize <= _count)
            _count = newsize;
         else
            while (_count < newsize)
               push();
      }

      int size() const
      {
         return _count;
      }

      // Checked against the constructed objects, not against the count.
      T &operator[](int index)
      {
         return _array[index];
      }

      const T &operator[](int index) const
      {
         return _array[index];
      }

      T &at(int index)
      {
         return _array[index];
      }

      const T &at(int index) const
      {
         return _array[index];
      }

      T &top()
      {
         if (_count <= 0)
            _arrayThrowStackUnderflow();
         return _array[_count - 1];
      }

   protected:
      Array<T> _array;
      int _count;
   };

} // namespace tavrel

#endif
