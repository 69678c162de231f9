#ifndef TAVREL_FOUNDATION_POOL_H
#define TAVREL_FOUNDATION_POOL_H

#include "foundation/array.h"

namespace tavrel
{
   // Slot pool: slot numbers stay valid while their element lives; a removed
   // slot becomes a hole and the most recently freed slot is reused first.
   // Elements are neither constructed nor destroyed here.
   template <typename T> class Pool
   {
   public:
      Pool() : _size(0), _first(-1)
      {
      }

      Pool(const Pool &) = delete;
      Pool &operator=(const Pool &) = delete;

      // Inlined: graphs add their nodes and edges through here.
      __attribute__((always_inline)) int add()
      {
         if (_first == -1)
            return _append();

         int idx = _first;
         if (idx < 0 || idx >= _next.size())
            _arrayThrowInvalidIndex("", idx, _next.size());
         int *nx = _next.data();
         _first = nx[idx];
         if (_first == -2)
            _throwUsedInAdd(idx);
         nx[idx] = -2;
         _size++;
         return idx;
      }

      // count slots in use appended at the end, the free slots left as they
      // are; returns the first.
      int appendUsed(int count)
      {
         int first = _array.size();
         _array.resize(first + count);
         try
         {
            _next.resize(first + count);
         }
         catch (...)
         {
            // keep both arrays the same length
            _array.resize(first);
            throw;
         }
         int *nx = _next.data();
         for (int i = first; i < first + count; i++)
            nx[i] = -2;
         _size += count;
         return first;
      }

      void remove(int idx)
      {
         int &nx = _next[idx];
         if (nx != -2)
            throw PoolError("trying to remove unused element #%d", idx);
         nx = _first;
         _size--;
         _first = idx;
      }

      bool hasElement(int idx) const
      {
         return _next[idx] == -2;
      }

      T &at(int idx)
      {
         _check(idx);
         return _array[idx];
      }

      const T &at(int idx) const
      {
         _check(idx);
         return _array[idx];
      }

      T &operator[](int idx)
      {
         return at(idx);
      }

      const T &operator[](int idx) const
      {
         return at(idx);
      }

      // Without the checks of at(), for a slot known to be in use: one just
      // added, or one reached through the links of a live list.
      T &usedAt(int idx)
      {
         return _array.data()[idx];
      }

      const T &usedAt(int idx) const
      {
         return _array.data()[idx];
      }

      int size() const
      {
         return _size;
      }

      int begin() const
      {
         return _scanFrom(0);
      }

      int next(int idx) const
      {
         return _scanFrom(idx + 1);
      }

      int end() const
      {
         return _array.size();
      }

      void clear()
      {
         _array.clear();
         _next.clear();
         _size = 0;
         _first = -1;
      }

   protected:
      Array<T> _array;
      Array<int> _next;
      int _size;
      int _first;

      __attribute__((always_inline)) int _append()
      {
         _array.push();
         try
         {
            _next.push(-2);
         }
         catch (...)
         {
            // keep both arrays the same length
            _array.pop();
            throw;
         }
         _size++;
         return _array.size() - 1;
      }

      [[noreturn]] static void _throwUsedInAdd(int idx)
      {
         throw PoolError("internal error: index %d is used in add()", idx);
      }

      void _check(int idx) const
      {
         int n = _next.size();
         if (idx < 0 || idx >= n)
            _arrayThrowInvalidIndex("", idx, n);
         if (_next.data()[idx] != -2)
            throw PoolError("access to unused element %d", idx);
         if (idx >= _array.size())
            _arrayThrowInvalidIndex("", idx, _array.size());
      }

      int _scanFrom(int idx) const
      {
         int n = _next.size();
         const int *nx = _next.data();
         if (idx < 0)
            idx = 0;
         for (; idx < n; idx++)
            if (nx[idx] == -2)
               return idx;
         return n;
      }
   };

} // namespace tavrel

#endif
