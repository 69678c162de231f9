#ifndef TAVREL_FOUNDATION_ARRAY_H
#define TAVREL_FOUNDATION_ARRAY_H

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "foundation/exception.h"

namespace tavrel
{
   // Failure raisers kept out of line so that the checked accessors stay small.
   [[noreturn]] void _arrayThrowInvalidIndex(const char *what, int index, int size);
   [[noreturn]] void _arrayThrowStackUnderflow();
   [[noreturn]] void _arrayThrowThreshold(long long count, int elem_size);
   [[noreturn]] void _arrayThrowZeroReserve();
   [[noreturn]] void _arrayThrowNoMemory();

   // Wraps a comparison function and its context as a comparison object.
   template <typename T1, typename T2> class _CmpFunctorCaller
   {
   public:
      _CmpFunctorCaller(int (*cmp)(T1, T2, void *), void *context) : _cmp(cmp), _context(context)
      {
      }

      template <typename A, typename B> int operator()(A &a, B &b) const
      {
         return _cmp(a, b, _context);
      }

   private:
      int (*_cmp)(T1, T2, void *);
      void *_context;
   };

   // Growable array of elements that are moved as raw bytes. Elements are never
   // constructed or destroyed by the array, so T must be trivially relocatable
   // (plain records, numbers, pointers, objects with no pointer into themselves).
   template <typename T> class Array
   {
   public:
      // Largest block in bytes.
      enum
      {
         MAX_BYTES = 0x1FFFFFFF
      };

      Array() : _array(nullptr), _reserved(0), _length(0)
      {
      }

      ~Array()
      {
         free((void *)_array);
      }

      Array(const Array &) = delete;
      Array &operator=(const Array &) = delete;

      int size() const
      {
         return _length;
      }

      T *data()
      {
         return _array;
      }

      const T *data() const
      {
         return _array;
      }

      void clear()
      {
         _length = 0;
      }

      void reserve(int to_reserve)
      {
         _reserve((long long)to_reserve);
      }

      void resize(int newsize)
      {
         if (newsize < 0)
            _arrayThrowThreshold(newsize, (int)sizeof(T));
         if (newsize > _reserved)
            _reserve(2LL * newsize + 2);
         _length = newsize;
      }

      void clear_resize(int newsize)
      {
         if (newsize < 0)
            _arrayThrowThreshold(newsize, (int)sizeof(T));
         if (newsize > _reserved)
         {
            _length = 0;
            _reserve(2LL * newsize + 2);
         }
         _length = newsize;
      }

      T &push()
      {
         // small enough to be inlined everywhere; growing is the rare case
         if (_length + 1 > _reserved)
            _grow();
         return _array[_length++];
      }

      void push(const T &value)
      {
         // small enough to be inlined everywhere; growing is the rare case
         if (_length + 1 > _reserved)
         {
            _pushGrowing(value);
            return;
         }
         ::new ((void *)(_array + _length)) T(value);
         _length++;
      }

      T &pop()
      {
         if (_length <= 0)
            _arrayThrowStackUnderflow();
         return _array[--_length];
      }

      T &top()
      {
         if (_length <= 0)
            _arrayThrowStackUnderflow();
         return _array[_length - 1];
      }

      const T &top() const
      {
         if (_length <= 0)
            _arrayThrowStackUnderflow();
         return _array[_length - 1];
      }

      T &operator[](int index)
      {
         if (index < 0 || index >= _length)
            _arrayThrowInvalidIndex("", index, _length);
         return _array[index];
      }

      const T &operator[](int index) const
      {
         if (index < 0 || index >= _length)
            _arrayThrowInvalidIndex("", index, _length);
         return _array[index];
      }

      void remove(int idx)
      {
         if (idx < 0 || idx >= _length)
            _arrayThrowInvalidIndex("remove(): ", idx, _length);
         if (idx < _length - 1)
            memmove((void *)(_array + idx), (const void *)(_array + idx + 1), sizeof(T) * (size_t)(_length - idx - 1));
         _length--;
      }

      void swap(int idx1, int idx2)
      {
         if (idx1 < 0 || idx1 >= _length)
            _arrayThrowInvalidIndex("swap(): ", idx1, _length);
         if (idx2 < 0 || idx2 >= _length)
            _arrayThrowInvalidIndex("swap(): ", idx2, _length);
         if (idx1 == idx2)
            return;
         _swapRaw(idx1, idx2);
      }

      void copy(const Array<T> &other)
      {
         if (&other == this)
            return;
         int n = other._length;
         if (n <= 0)
         {
            _length = 0;
            return;
         }
         if (n > _reserved)
         {
            _length = 0;
            _reserve(2LL * n + 2);
         }
         memcpy((void *)_array, (const void *)other._array, sizeof(T) * (size_t)n);
         _length = n;
      }

      void zerofill()
      {
         if (_length > 0)
            memset((void *)_array, 0, sizeof(T) * (size_t)_length);
      }

      void fffill()
      {
         if (_length > 0)
            memset((void *)_array, 0xFF, sizeof(T) * (size_t)_length);
      }

      void expandFill(int newsize, const T &value)
      {
         while (_length < newsize)
            push(value);
      }

      // Text operations (Array<char> only).
      void readString(const char *str, bool zero_terminate)
      {
         static_assert(sizeof(T) == 1, "readString() is for byte arrays");
         _length = 0;
         int len = (int)strlen(str);
         clear_resize(len);
         // str may lie inside this block (no growth then, but the runs overlap)
         if (len > 0)
            memmove((void *)_array, str, (size_t)len);
         if (zero_terminate)
            push((T)0);
      }

      void appendString(const char *str, bool zero_terminate)
      {
         static_assert(sizeof(T) == 1, "appendString() is for byte arrays");
         int len = (int)strlen(str);
         int start = _length;
         if (start > 0 && _array[start - 1] == 0)
            start--;
         // str may be text of this array, which the resize can move
         long long offset = _offsetInBlock(str);
         resize(start + len);
         if (offset >= 0)
            str = (const char *)_array + offset;
         if (len > 0)
            memmove((void *)(_array + start), str, (size_t)len);
         if (zero_terminate)
            push((T)0);
      }

      // Sorts elements start..end inclusive in O(n log n) comparisons. The
      // order of equal elements is fixed by the steps of _qsort and callers
      // rely on it (walk orders, SMILES text, compact records): a change to
      // those steps must keep the pinned corpus digests.
      template <typename T1, typename T2> void qsort(int start, int end, int (*cmp)(T1, T2, void *), void *context)
      {
         _CmpFunctorCaller<T1, T2> caller(cmp, context);
         _qsort(start, end, caller);
      }

      template <typename T1, typename T2> void qsort(int (*cmp)(T1, T2, void *), void *context)
      {
         _CmpFunctorCaller<T1, T2> caller(cmp, context);
         _qsort(0, _length - 1, caller);
      }

      // Comparison object: cmp(a, b) returns <0, 0 or >0.
      template <typename Cmp> void qsort(int start, int end, Cmp &cmp)
      {
         _qsort(start, end, cmp);
      }

      template <typename Cmp> void qsort(Cmp &cmp)
      {
         _qsort(0, _length - 1, cmp);
      }

   protected:
      T *_array;
      int _reserved;
      int _length;

      void _reserve(long long to_reserve)
      {
         if (to_reserve < 0 || to_reserve * (long long)sizeof(T) > (long long)MAX_BYTES)
            _arrayThrowThreshold(to_reserve, (int)sizeof(T));
         if (to_reserve == 0)
            _arrayThrowZeroReserve();
         if (to_reserve <= _reserved)
            return;

         size_t bytes = sizeof(T) * (size_t)to_reserve;
         if (_length <= 0)
         {
            // nothing to keep: avoid copying stale bytes
            free((void *)_array);
            _array = nullptr;
            _reserved = 0;
            void *block = malloc(bytes);
            if (block == nullptr)
               _arrayThrowNoMemory();
            _array = (T *)block;
         }
         else
         {
            void *block = realloc((void *)_array, bytes);
            if (block == nullptr)
               _arrayThrowNoMemory();
            _array = (T *)block;
         }
         _reserved = (int)to_reserve;
      }

      __attribute__((noinline)) void _grow()
      {
         _reserve(2LL * _length + 4);
      }

      // value may live inside this array; remember where before growing
      __attribute__((noinline)) void _pushGrowing(const T &value)
      {
         const T *p = &value;
         if (_array != nullptr && p >= _array && p < _array + _length)
         {
            int idx = (int)(p - _array);
            _reserve(2LL * _length + 4);
            p = _array + idx;
         }
         else
            _reserve(2LL * _length + 4);
         ::new ((void *)(_array + _length)) T(*p);
         _length++;
      }

      // Byte offset of p inside the reserved block, or -1 when p lies elsewhere.
      long long _offsetInBlock(const void *p) const
      {
         if (_array == nullptr)
            return -1;
         uintptr_t base = (uintptr_t)(const void *)_array;
         uintptr_t addr = (uintptr_t)p;
         if (addr < base || addr >= base + sizeof(T) * (size_t)_reserved)
            return -1;
         return (long long)(addr - base);
      }

      void _swapRaw(int idx1, int idx2)
      {
         alignas(T) unsigned char tmp[sizeof(T)];
         memcpy((void *)tmp, (const void *)(_array + idx1), sizeof(T));
         memcpy((void *)(_array + idx1), (const void *)(_array + idx2), sizeof(T));
         memcpy((void *)(_array + idx2), (const void *)tmp, sizeof(T));
      }

      // Segments of at most this many elements always finish by the partitioning steps: their worst case
      // is bounded by the segment's size squared, and the segments are disjoint.
      enum
      {
         _SORT_SMALL_SEGMENT = 64
      };

      template <typename Cmp> void _qsort(int start, int end, Cmp &cmp)
      {
         if (start >= end)
            return;

         if (end - start < 10)
         {
            _insertionSort(start, end + 1, cmp);
            return;
         }

         // Non-recursive quicksort over half-open segments [lo, hi). The
         // larger part of each split is stacked, so 32 entries suffice.
         //
         // The first element is the pivot, which gives the order of equal
         // elements that callers see, but costs quadratic time on sorted
         // runs and on many equal keys. Each segment therefore counts its
         // splits; a large segment that has been split more often than
         // about twice the logarithm of the whole range is finished by a
         // stable merge sort instead. On the degenerate inputs that reach
         // the limit (sorted runs, equal keys) the partitioning leaves the
         // elements where they are, and so does the stable sort.
         int depth_limit = 8;
         for (int n = end - start + 1; n > 1; n >>= 1)
            depth_limit += 2;

         int stack_lo[32], stack_hi[32], stack_depth[32];
         int sp = 0;

         stack_lo[sp] = start;
         stack_hi[sp] = end + 1;
         stack_depth[sp] = 0;
         sp++;

         while (sp > 0)
         {
            sp--;
            int lo = stack_lo[sp];
            int hi = stack_hi[sp];
            int depth = stack_depth[sp];
            if (hi - lo > _SORT_SMALL_SEGMENT && depth > depth_limit)
            {
               _mergeSort(lo, hi, cmp);
               continue;
            }
            int i = lo, j = hi - 1, p = lo;

            while (true)
            {
               while (i != p && i < hi && cmp(_array[i], _array[p]) < 0)
                  i++;
               while (j > lo && (j == p || cmp(_array[j], _array[p]) >= 0))
                  j--;
               if (i < j)
               {
                  _swapRaw(i, j);
                  if (i == p)
                     p = j;
                  else if (j == p)
                     p = i;
                  j--;
                  continue;
               }

               int m = j + 1;
               if (m == hi)
                  break;

               depth++;
               if (m - lo > hi - m)
               {
                  stack_lo[sp] = lo;
                  stack_hi[sp] = m;
                  stack_depth[sp] = depth;
                  sp++;
                  lo = i;
                  j = hi - 1;
                  p = i;
               }
               else
               {
                  stack_lo[sp] = m;
                  stack_hi[sp] = hi;
                  stack_depth[sp] = depth;
                  sp++;
                  hi = m;
                  i = lo;
                  j = m - 1;
                  p = lo;
               }
               if (hi - lo > _SORT_SMALL_SEGMENT && depth > depth_limit)
               {
                  _mergeSort(lo, hi, cmp);
                  break;
               }
            }
         }
      }

      // Stable: an element moves left only past elements that compare greater.
      template <typename Cmp> void _insertionSort(int lo, int hi, Cmp &cmp)
      {
         for (int i = lo + 1; i < hi; i++)
         {
            int j = i;
            while (j > lo && cmp(_array[j - 1], _array[j]) > 0)
            {
               _swapRaw(j - 1, j);
               j--;
            }
         }
      }

      // Stable bottom-up merge sort of [lo, hi): runs of 16 by insertion, then
      // merges through a buffer that holds a left run. Runs already in order are not
      // merged, so sorted input costs one comparison per run boundary.
      template <typename Cmp> void _mergeSort(int lo, int hi, Cmp &cmp)
      {
         const int RUN = 16;
         for (int a = lo; a < hi; a += RUN)
            _insertionSort(a, (hi - a > RUN) ? a + RUN : hi, cmp);
         if (hi - lo <= RUN)
            return;

         // freed also when the comparator raises (a search polling its cancellation handler)
         struct Buffer
         {
            T *p;
            ~Buffer()
            {
               free((void *)p);
            }
         } holder{(T *)malloc(sizeof(T) * (size_t)(hi - lo))};
         T *buf = holder.p;
         if (buf == nullptr)
            _arrayThrowNoMemory();
         for (int width = RUN; width < hi - lo; width *= 2)
         {
            for (int a = lo; a < hi - width; a += 2 * width)
            {
               int m = a + width;
               int b = (hi - m > width) ? m + width : hi;
               if (cmp(_array[m - 1], _array[m]) <= 0)
                  continue;
               memcpy((void *)buf, (const void *)(_array + a), sizeof(T) * (size_t)(m - a));
               int x = 0, nx = m - a, y = m, out = a;
               while (x < nx && y < b)
               {
                  // equal elements: the left run's first
                  if (cmp(_array[y], buf[x]) < 0)
                     memcpy((void *)(_array + out++), (const void *)(_array + y++), sizeof(T));
                  else
                     memcpy((void *)(_array + out++), (const void *)(buf + x++), sizeof(T));
               }
               if (x < nx)
                  memcpy((void *)(_array + out), (const void *)(buf + x), sizeof(T) * (size_t)(nx - x));
            }
         }
      }
   };

} // namespace tavrel

#endif
