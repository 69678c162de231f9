/*
 * Computes CRC-32 one byte at a time from a 256-entry table, in the reflected form that shifts
 * right. The shared table is filled by a static object's constructor, so get() gives correct
 * values only once this file's static objects are initialised.
 */
#include "foundation/crc32.h"

namespace tavrel
{
   static const unsigned int _CRC32_POLY = 0x04C11DB7U;

   // The one table of the process, built when the library is loaded.
   static CRC32 _crc;

   // Bit 0 moves to position bits - 1: _Reflect(6, 3) turns 110 into 011, which is 3.
   unsigned int _Reflect(unsigned int value, char bits)
   {
      unsigned int res = 0;
      for (int i = 1; i <= bits; i++)
      {
         if (value & 1)
            res |= 1U << (bits - i);
         value >>= 1;
      }
      return res;
   }

   CRC32::CRC32()
   {
      for (unsigned int i = 0; i < 256; i++)
      {
         unsigned int r = _Reflect(i, 8) << 24;
         for (int k = 0; k < 8; k++)
            r = (r << 1) ^ ((r & 0x80000000U) ? _CRC32_POLY : 0);
         // Reflecting the entry lets get() shift right and take input bits lowest first.
         _table[i] = _Reflect(r, 32);
      }
   }

   CRC32::~CRC32()
   {
   }

   unsigned int CRC32::get(const char *text)
   {
      unsigned int r = 0xFFFFFFFFU;
      const unsigned char *p = (const unsigned char *)text;
      while (*p != 0)
         r = _crc._table[(r ^ *p++) & 0xFF] ^ (r >> 8);
      return r ^ 0xFFFFFFFFU;
   }

   unsigned int CRC32::get(const char *data, int size)
   {
      unsigned int r = 0xFFFFFFFFU;
      const unsigned char *p = (const unsigned char *)data;
      for (int i = 0; i < size; i++)
         r = _crc._table[(r ^ p[i]) & 0xFF] ^ (r >> 8);
      return r ^ 0xFFFFFFFFU;
   }
} // namespace tavrel
