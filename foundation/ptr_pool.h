/*
 * Gives heap objects integer ids and deletes an object when its id is removed or the pool is
 * cleared or destroyed.
 */
#ifndef TAVREL_FOUNDATION_PTR_POOL_H
#define TAVREL_FOUNDATION_PTR_POOL_H

#include "foundation/pool.h"

namespace tavrel
{
   // Slot pool of owned heap objects; a used slot may hold null.
   template <typename T> class PtrPool
   {
   public:
      PtrPool()
      {
      }

      virtual ~PtrPool()
      {
         clear();
      }

      // A copy would hold the same pointers and delete the objects a second time.
      PtrPool(const PtrPool &) = delete;
      PtrPool &operator=(const PtrPool &) = delete;

      int add(T *obj)
      {
         int idx = _ptrpool.add();
         // The slot is filled at once, since remove() and clear() delete whatever pointer they
         // find in it.
         _ptrpool[idx] = obj;
         return idx;
      }

      void remove(int idx)
      {
         T *obj = _ptrpool[idx];
         delete obj;
         _ptrpool.remove(idx);
      }

      bool hasElement(int idx) const
      {
         return _ptrpool.hasElement(idx);
      }

      T *operator[](int idx) const
      {
         return _ptrpool[idx];
      }

      T *at(int idx) const
      {
         return _ptrpool[idx];
      }

      int size() const
      {
         return _ptrpool.size();
      }

      int begin() const
      {
         return _ptrpool.begin();
      }

      int next(int idx) const
      {
         return _ptrpool.next(idx);
      }

      int end() const
      {
         return _ptrpool.end();
      }

      void clear()
      {
         for (int i = _ptrpool.begin(); i != _ptrpool.end(); i = _ptrpool.next(i))
         {
            T *obj = _ptrpool[i];
            // The slot is nulled before its object dies, and the slots themselves are given up
            // after the loop. Deleting a null entry has no effect.
            _ptrpool[i] = nullptr;
            delete obj;
         }
         _ptrpool.clear();
      }

   protected:
      Pool<T *> _ptrpool;
   };

} // namespace tavrel

#endif
