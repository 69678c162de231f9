#ifndef TAVREL_FOUNDATION_GRAY_CODES_H
#define TAVREL_FOUNDATION_GRAY_CODES_H

#include "foundation/array.h"
#include "foundation/io_base.h"
#include "foundation/reusable_obj.h"

namespace tavrel
{
   // Walks all 2^n patterns of n bits in reflected Gray code order, one bit
   // change per step, in constant time per step (loopless, n + 1 focus
   // pointers). The all-zero pattern comes first, before any next().
   class GrayCodesEnumerator
   {
   public:
      GrayCodesEnumerator(int length, bool needFullCode);
      ~GrayCodesEnumerator();

      GrayCodesEnumerator(const GrayCodesEnumerator &) = delete;
      GrayCodesEnumerator &operator=(const GrayCodesEnumerator &) = delete;

      void next();
      bool isDone();
      // -1 before the first step, -2 once finished
      int getBitChangeIndex();
      // The current pattern (bit i is bit i mod 8 of byte i / 8); kept only
      // when the full code was asked for.
      const byte *getCode();

   private:
      TAVREL_POOL_MEMBER(Array<int>, _indices);
      TAVREL_POOL_MEMBER(Array<byte>, _code);
      bool _needFullCode;
      int _bitChangeIndex;
   };
} // namespace tavrel

#endif
