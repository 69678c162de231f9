/*
 * Keeps a growable list of pointers and deletes the objects they point to. An object given to
 * add() or set() belongs to the array until reset(), remove() or clear() deletes it, or until
 * pop() or release() hands it back to the caller.
 */
#ifndef TAVREL_FOUNDATION_PTR_ARRAY_H
#define TAVREL_FOUNDATION_PTR_ARRAY_H

#include "foundation/array.h"

namespace tavrel
{
   // Array of owned heap objects; null slots are allowed.
   template <typename T> class PtrArray
   {
   public:
      PtrArray()
      {
      }

      virtual ~PtrArray()
      {
         clear();
      }

      // Two arrays holding the same pointers would delete each object twice, so copying is off.
      PtrArray(const PtrArray &) = delete;
      PtrArray &operator=(const PtrArray &) = delete;

      T *add(T *obj)
      {
         _ptrarray.push(obj);
         return obj;
      }

      void expand(int newsize)
      {
         const int old = _ptrarray.size();
         if (newsize <= old)
            return;
         _ptrarray.resize(newsize);
         // The new slots must read as null, since set() and clear() look at the old pointer first.
         // Growing from 2 to 5 zeroes slots 2, 3 and 4.
         memset((void *)(_ptrarray.data() + old), 0, sizeof(T *) * (size_t)(newsize - old));
      }

      T *operator[](int index) const
      {
         return _ptrarray[index];
      }

      T *at(int index) const
      {
         return _ptrarray[index];
      }

      T *top() const
      {
         return _ptrarray.top();
      }

      void set(int index, T *obj)
      {
         T *&slot = _ptrarray[index];
         // On a throw the slot keeps its object, and obj still belongs to the caller.
         if (slot != nullptr)
            throw PtrArrayError("object #%d already set", index);
         slot = obj;
      }

      // Takes the last pointer out without destroying its object.
      T *pop()
      {
         return _ptrarray.pop();
      }

      // Empties a slot without destroying its object; the caller owns it.
      T *release(int index)
      {
         T *&slot = _ptrarray[index];
         T *obj = slot;
         slot = nullptr;
         return obj;
      }

      void reset(int index)
      {
         T *&slot = _ptrarray[index];
         T *obj = slot;
         // Nulled before the delete, so a destructor that looks at this slot finds null and not a
         // dying object.
         slot = nullptr;
         delete obj;
      }

      void remove(int index)
      {
         T *obj = _ptrarray[index];
         _ptrarray.remove(index);
         delete obj;
      }

      void clear()
      {
         for (int i = 0; i < _ptrarray.size(); i++)
         {
            T *obj = _ptrarray[i];
            if (obj == nullptr)
               continue;
            _ptrarray[i] = nullptr;
            delete obj;
         }
         _ptrarray.clear();
      }

      int size() const
      {
         return _ptrarray.size();
      }

   protected:
      Array<T *> _ptrarray;
   };

} // namespace tavrel

#endif
