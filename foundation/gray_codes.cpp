/*
 * Finds which bit flips next from a small table instead of counting through patterns. idx[0] holds
 * the coming bit; next() reports it, relinks the table and, on request, applies the flip to _code.
 * Once idx[0] equals the length the table is left alone, so further calls stay done.
 */
#include "foundation/gray_codes.h"

#include "foundation/bitarray.h"

namespace tavrel
{
   enum
   {
      _GRAY_START = -1,
      _GRAY_DONE = -2
   };

   GrayCodesEnumerator::GrayCodesEnumerator(int length, bool needFullCode)
       : TAVREL_POOL_MEMBER_INIT(_indices), TAVREL_POOL_MEMBER_INIT(_code), _needFullCode(needFullCode), _bitChangeIndex(_GRAY_START)
   {
      _indices.clear();
      for (int i = 0; i <= length; i++)
         _indices.push(i);

      _code.clear();
      if (needFullCode)
      {
         _code.resize(bitGetSize(length));
         _code.zerofill();
      }
   }

   GrayCodesEnumerator::~GrayCodesEnumerator()
   {
   }

   void GrayCodesEnumerator::next()
   {
      int n = _indices.size() - 1;
      if (n == 0)
      {
         _bitChangeIndex = _GRAY_DONE;
         return;
      }

      int *idx = _indices.data();
      int j = idx[0];
      _bitChangeIndex = j;
      if (j == n)
      {
         _bitChangeIndex = _GRAY_DONE;
         return;
      }

      // Reset idx[0] first: when j is 0 the next line must overwrite it. For length 2 the table
      // goes 0 1 2, 1 1 2, 0 2 2, 2 1 2, giving bits 0, 1, 0, then done.
      idx[0] = 0;
      idx[j] = idx[j + 1];
      idx[j + 1] = j + 1;
      if (_needFullCode)
         bitFlipBit(_code.data(), j);
   }

   bool GrayCodesEnumerator::isDone()
   {
      return _bitChangeIndex == _GRAY_DONE;
   }

   int GrayCodesEnumerator::getBitChangeIndex()
   {
      return _bitChangeIndex;
   }

   const byte *GrayCodesEnumerator::getCode()
   {
      return _code.data();
   }
} // namespace tavrel
