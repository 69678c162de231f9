/*
 * Cuts fixed-width codes from a byte stream through a 32-bit buffer in which the unread bits stay
 * aligned to the top.
 */
#include "foundation/bitinworker.h"

#include "foundation/scanner.h"

namespace tavrel
{
   BitInWorker::BitInWorker(int bits, Scanner &scanner) : _bits(bits), _bitBufferSize(0), _bitBuffer(0), _scanner(scanner)
   {
   }

   BitInWorker::~BitInWorker()
   {
   }

   bool BitInWorker::readBits(int &code)
   {
      if (_scanner.isEOF() && _bitBufferSize < _bits)
         return false;

      while (_bitBufferSize < _bits)
      {
         unsigned int b = _scanner.readByte();
         // The new byte goes right below the waiting bits: with 3 waiting it is shifted by 21 and
         // fills bits 28 to 21.
         _bitBuffer |= b << (24 - _bitBufferSize);
         _bitBufferSize += 8;
         if (_scanner.isEOF())
            break;
      }

      code = (int)(_bitBuffer >> (32 - _bits));
      _bitBuffer <<= _bits;
      _bitBufferSize -= _bits;
      return true;
   }

   bool BitInWorker::isEOF()
   {
      return _scanner.isEOF() && _bitBufferSize < _bits;
   }
} // namespace tavrel
