/*
 * Passes elements through a fixed number of slots, first in, first out; setLength() must provide
 * the slots before the first push().
 */
#ifndef TAVREL_FOUNDATION_QUEUE_H
#define TAVREL_FOUNDATION_QUEUE_H

#include "foundation/array.h"

namespace tavrel
{
   // Bounded ring buffer; one slot stays free, so n slots hold n - 1 elements.
   template <typename T> class Queue
   {
   public:
      Queue() : _start(0), _end(0)
      {
      }

      void setLength(int length)
      {
         _array.clear_resize(length);
      }

      void clear()
      {
         _start = 0;
         _end = 0;
      }

      bool isEmpty() const
      {
         return _start == _end;
      }

      void push(const T &value)
      {
         int n = _array.size();
         // a queue without slots holds nothing
         if (n <= 0)
            throw QueueError("queue is full");
         // With 4 slots, _start 0 and _end 3, next is 0 and push() throws: taking the last slot
         // would make a full queue look empty.
         int next = (_end + 1) % n;
         if (next == _start)
            throw QueueError("queue is full");
         _array[_end] = value;
         _end = next;
      }

      T &pop()
      {
         if (_start == _end)
            throw QueueError("queue is empty");
         // The reference points into the slot, which a later push() can overwrite.
         T &res = _array[_start];
         _start = (_start + 1) % _array.size();
         return res;
      }

   protected:
      Array<T> _array;
      int _start;
      int _end;
   };

} // namespace tavrel

#endif
