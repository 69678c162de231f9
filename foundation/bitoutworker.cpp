/*
 * Packs fixed-width codes into bytes through a 32-bit buffer filled from the top, passing on each
 * byte once it is complete.
 */
#include "foundation/bitoutworker.h"

#include "foundation/output.h"

namespace tavrel
{
   BitOutWorker::BitOutWorker(int bits, Output &output) : _bits(bits), _bitBufferSize(0), _bitBuffer(0), _output(output)
   {
   }

   BitOutWorker::~BitOutWorker()
   {
      close();
   }

   bool BitOutWorker::writeBits(int code)
   {
      // At most 7 bits wait between calls, so widths up to 25 fit.
      _bitBuffer |= (unsigned int)code << (32 - _bitBufferSize - _bits);
      _bitBufferSize += _bits;

      while (_bitBufferSize >= 8)
      {
         _output.writeByte((byte)(_bitBuffer >> 24));
         _bitBuffer <<= 8;
         _bitBufferSize -= 8;
      }
      return true;
   }

   void BitOutWorker::close()
   {
      if (_bitBufferSize != 0)
         _output.writeByte((byte)(_bitBuffer >> 24));
      _bitBufferSize = 0;
      _bitBuffer = 0;
   }
} // namespace tavrel
