/*
 * Defines the error types of the containers, and functions that each format one kind of array
 * error and throw it, so they never return to the caller.
 */
#include "foundation/array.h"
#include "foundation/exception.h"

namespace tavrel
{
   TAVREL_IMPLEMENT_EXCEPTION(ArrayError, "array")
   TAVREL_IMPLEMENT_EXCEPTION(PtrArrayError, "ptr array")
   TAVREL_IMPLEMENT_EXCEPTION(ObjError, "obj")
   TAVREL_IMPLEMENT_EXCEPTION(AutoPtrError, "autoptr")
   TAVREL_IMPLEMENT_EXCEPTION(NullableError, "Nullable")
   TAVREL_IMPLEMENT_EXCEPTION(QueueError, "queue")
   TAVREL_IMPLEMENT_EXCEPTION(PoolError, "pool")
   TAVREL_IMPLEMENT_EXCEPTION(PtrPoolError, "ptr pool")
   TAVREL_IMPLEMENT_EXCEPTION(RedBlackTreeError, "red-black tree")
   TAVREL_IMPLEMENT_EXCEPTION(DbitsetError, "Dynamic bitset")
} // namespace tavrel

namespace tavrel
{
   // The prefix runs straight into the message, so a non-empty one has to end with its own space:
   // "row " gives "row invalid index 7 (size=5)".
   void _arrayThrowInvalidIndex(const char *what, int index, int size)
   {
      throw ArrayError("%sinvalid index %d (size=%d)", what, index, size);
   }

   void _arrayThrowStackUnderflow()
   {
      throw ArrayError("stack underflow");
   }

   // Both factors are printed rather than their product, which could overflow.
   void _arrayThrowThreshold(long long count, int elem_size)
   {
      throw ArrayError("memory to reserve (%lld x %d) is large than allowed threshold", count, elem_size);
   }

   void _arrayThrowZeroReserve()
   {
      throw ArrayError("to_reserve = %d", 0);
   }

   void _arrayThrowNoMemory()
   {
      throw ArrayError("reserve(): no memory");
   }
} // namespace tavrel
