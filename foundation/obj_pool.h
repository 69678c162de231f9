#ifndef TAVREL_FOUNDATION_OBJ_POOL_H
#define TAVREL_FOUNDATION_OBJ_POOL_H

#include <new>
#include <utility>

#include "foundation/pool.h"

namespace tavrel
{
   // Slot pool of objects constructed in place on add and destroyed on remove.
   // Objects are relocated as raw bytes when the pool grows.
   template <typename T> class ObjPool
   {
   public:
      ObjPool()
      {
      }

      ~ObjPool()
      {
         clear();
      }

      ObjPool(const ObjPool &) = delete;
      ObjPool &operator=(const ObjPool &) = delete;

      int add()
      {
         int idx = _slots.add();
         try
         {
            ::new ((void *)&_slots.usedAt(idx)) T();
         }
         catch (...)
         {
            _slots.remove(idx);
            throw;
         }
         return idx;
      }

      // Constructs the object from one or more arguments (e.g. a shared pool).
      template <typename P, typename... Rest> int add(P &&param, Rest &&...rest)
      {
         int idx = _slots.add();
         try
         {
            ::new ((void *)&_slots.usedAt(idx)) T(std::forward<P>(param), std::forward<Rest>(rest)...);
         }
         catch (...)
         {
            _slots.remove(idx);
            throw;
         }
         return idx;
      }

      void remove(int idx)
      {
         T &obj = _slots.at(idx);
         obj.~T();
         _slots.remove(idx);
      }

      bool hasElement(int idx) const
      {
         return _slots.hasElement(idx);
      }

      T &at(int idx)
      {
         return _slots.at(idx);
      }

      const T &at(int idx) const
      {
         return _slots.at(idx);
      }

      T &operator[](int idx)
      {
         return _slots.at(idx);
      }

      const T &operator[](int idx) const
      {
         return _slots.at(idx);
      }

      int size() const
      {
         return _slots.size();
      }

      int begin() const
      {
         return _slots.begin();
      }

      int next(int idx) const
      {
         return _slots.next(idx);
      }

      int end() const
      {
         return _slots.end();
      }

      void clear()
      {
         // one pass over the slots, not a scan for the next used one per object
         for (int i = 0, n = _slots.end(); i < n; i++)
            if (_slots.hasElement(i))
               _slots.usedAt(i).~T();
         _slots.clear();
      }

   protected:
      Pool<T> _slots;
   };

} // namespace tavrel

#endif
