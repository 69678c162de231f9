/*
 * Reads, writes, combines, compares and counts bits in raw byte buffers. Bit i lives in byte i / 8
 * at position i % 8, counted from the least significant bit. The functions that count ones over
 * two buffers share one template, which takes the bitwise operation as a parameter and uses the
 * processor's bit count where it is available. Some functions take a length in bits and others in
 * bytes, and none checks an index or a pointer, so the caller must pass buffers that are large
 * enough.
 */
#include "foundation/bitarray.h"

#include <string.h>

namespace tavrel
{
   namespace
   {
      // Lookup tables indexed by byte value. For 0x28, with bits 3 and 5 set, ones is 2,
      // high_index is 6 and low_index is 3.
      struct BitTables
      {
         int ones[256];
         int high_index[256]; // 1-based position of the highest one, 0 for 0
         int low_index[256];  // 0-based position of the lowest one, 8 for 0

         constexpr BitTables() : ones(), high_index(), low_index()
         {
            for (int x = 0; x < 256; x++)
            {
               int cnt = 0, hi = 0, lo = 8;
               // Bits are visited upwards, so hi keeps the last one found, while lo is set once,
               // as long as it still holds the marker 8.
               for (int k = 0; k < 8; k++)
                  if (x & (1 << k))
                  {
                     cnt++;
                     hi = k + 1;
                     if (lo == 8)
                        lo = k;
                  }
               ones[x] = cnt;
               high_index[x] = hi;
               low_index[x] = lo;
            }
         }
      };

      // Built at compile time, so no static initialiser can see it unfilled.
      constexpr BitTables _bit_tables;

      // Parallel bit count of a 64-bit block.
      inline int _popcount64(unsigned long long x)
      {
         // Counts are built up in pairs of bits, then in groups of four, then in bytes. For 0xFF
         // the steps give 0xAA, 0x44 and 0x08.
         x = x - ((x >> 1) & 0x5555555555555555ULL);
         x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
         x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
         // The multiplication adds all eight byte counts into the top byte; their total is at most
         // 64, so it cannot overflow there.
         return (int)((x * 0x0101010101010101ULL) >> 56);
      }

      // A block of 8 bytes (or the last t < 8 bytes, zero-padded) as one value.
      // Little-endian hosts read the first byte as the least significant one;
      // the counts and subset tests do not depend on the byte order anyway.
      inline unsigned long long _load64(const unsigned char *p)
      {
         unsigned long long v;
         memcpy(&v, p, 8);
         return v;
      }

      // The last t (1 to 7) bytes of a buffer of nbytes, as a value holding only
      // those bytes; nothing past the buffer's end is read. With 8 or more bytes
      // one unaligned load ending at the last byte replaces a short copy.
      inline unsigned long long _loadTail(const unsigned char *p, int t, int nbytes)
      {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
         // With nbytes = 11 and t = 3, p is at byte 8 and the load covers bytes 3 to 10; shifting
         // right by 40 bits drops bytes 3 to 7. A t of 0 would shift by the full 64 bits, which is
         // undefined, so callers test t first.
         if (nbytes >= 8)
            return _load64(p + t - 8) >> (8 * (8 - t));
#else
         (void)nbytes;
#endif
         unsigned long long v = 0;
         memcpy(&v, p, t);
         return v;
      }

      struct OpAnd
      {
         static unsigned long long f(unsigned long long a, unsigned long long b)
         {
            return a & b;
         }
      };
      // Complementing b turns the zero padding of a short tail into ones, but the zero padding of
      // a clears them again, so padding is not counted.
      struct OpAndNot
      {
         static unsigned long long f(unsigned long long a, unsigned long long b)
         {
            return a & ~b;
         }
      };
      struct OpXor
      {
         static unsigned long long f(unsigned long long a, unsigned long long b)
         {
            return a ^ b;
         }
      };
      struct OpOr
      {
         static unsigned long long f(unsigned long long a, unsigned long long b)
         {
            return a | b;
         }
      };

      template <typename Op> int _countCombinedPortable(const unsigned char *pa, const unsigned char *pb, int nbytes)
      {
         int blocks = nbytes >> 3;
         int t = nbytes & 7;
         int sum = 0;
         for (int i = 0; i < blocks; i++, pa += 8, pb += 8)
            sum += _popcount64(Op::f(_load64(pa), _load64(pb)));
         if (t > 0)
            sum += _popcount64(Op::f(_loadTail(pa, t, nbytes), _loadTail(pb, t, nbytes)));
         return sum;
      }

#if defined(__x86_64__) || defined(__i386__)
#define TAVREL_BITARRAY_POPCNT_DISPATCH 1

      // The same loop with the processor's own bit count: the similarity scoring
      // runs it over every fingerprint of a section.
      template <typename Op>
      __attribute__((target("popcnt"))) int _countCombinedPopcnt(const unsigned char *pa, const unsigned char *pb, int nbytes)
      {
         int blocks = nbytes >> 3;
         int t = nbytes & 7;
         int sum = 0;
         for (int i = 0; i < blocks; i++, pa += 8, pb += 8)
            sum += __builtin_popcountll(Op::f(_load64(pa), _load64(pb)));
         if (t > 0)
            sum += __builtin_popcountll(Op::f(_loadTail(pa, t, nbytes), _loadTail(pb, t, nbytes)));
         return sum;
      }

      // The processor is queried on the first call and the answer is kept in a static.
      inline bool _hasPopcnt()
      {
         static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("popcnt") != 0);
         return has;
      }
#endif

      template <typename Op> int _countCombined(const void *a, const void *b, int nbytes)
      {
         if (nbytes <= 0)
            return 0;
         const unsigned char *pa = (const unsigned char *)a;
         const unsigned char *pb = (const unsigned char *)b;
#ifdef TAVREL_BITARRAY_POPCNT_DISPATCH
         // The popcnt variant may use an instruction that some x86 processors lack, so it must be
         // reached only through this test. Both variants return the same count.
         if (_hasPopcnt())
            return _countCombinedPopcnt<Op>(pa, pb, nbytes);
#endif
         return _countCombinedPortable<Op>(pa, pb, nbytes);
      }
   } // namespace

   int bitGetBit(const void *bitarray, int i)
   {
      return (((const unsigned char *)bitarray)[i >> 3] >> (i & 7)) & 1;
   }

   void bitSetBit(void *bitarray, int i, int value)
   {
      unsigned char *p = (unsigned char *)bitarray + (i >> 3);
      if (value)
         *p |= (unsigned char)(1 << (i & 7));
      else
         *p &= (unsigned char)~(1 << (i & 7));
   }

   void bitFlipBit(void *bitarray, int i)
   {
      ((unsigned char *)bitarray)[i >> 3] ^= (unsigned char)(1 << (i & 7));
   }

   // Rounds up to whole bytes: 8 bits need 1 byte, 9 bits need 2, and 0 bits need none.
   int bitGetSize(int nbits)
   {
      return (nbits + 7) / 8;
   }

   int bitTestEquality(const void *a, const void *b, int nbits)
   {
      const unsigned char *pa = (const unsigned char *)a;
      const unsigned char *pb = (const unsigned char *)b;
      int whole = nbits / 8;
      if (whole > 0 && memcmp(pa, pb, whole) != 0)
         return 0;
      // Bits past nbits in the last byte are ignored. For 11 bits one whole byte is compared, then
      // 3 bits under the mask 7.
      int k = nbits % 8;
      if (k > 0)
      {
         unsigned char m = (unsigned char)((1 << k) - 1);
         if ((pa[whole] & m) != (pb[whole] & m))
            return 0;
      }
      return 1;
   }

   // Compares the first count bits of a with those of b from b_offset on. It goes bit by bit
   // because the offset need not fall on a byte boundary.
   int bitTestEquality_Array(const void *a, const void *b, int b_offset, int count)
   {
      for (int i = 0; i < count; i++)
         if (bitGetBit(a, i) != bitGetBit(b, b_offset + i))
            return 0;
      return 1;
   }

   // Positions where the mask is 0 may differ; an all-zero mask makes any two buffers equal.
   int bitTestEqualityByMask(const void *a, const void *b, const void *mask, int nbits)
   {
      const unsigned char *pa = (const unsigned char *)a;
      const unsigned char *pb = (const unsigned char *)b;
      const unsigned char *pm = (const unsigned char *)mask;
      int whole = nbits / 8;
      for (int i = 0; i < whole; i++)
         if (((pa[i] ^ pb[i]) & pm[i]) != 0)
            return 0;
      int k = nbits % 8;
      if (k > 0)
      {
         unsigned char m = (unsigned char)((1 << k) - 1);
         if (((pa[whole] ^ pb[whole]) & pm[whole] & m) != 0)
            return 0;
      }
      return 1;
   }

   // Keeps the ones of a where b and c agree: a = 1111, b = 1100 and c = 1010 give 1001. Whole
   // bytes are written, including any bits past nbits in the last one. The output may be one of
   // the inputs, since each byte is read before it is written.
   int bitGetAandBxorNotC(const void *a, const void *b, const void *c, void *out, int nbits)
   {
      const unsigned char *pa = (const unsigned char *)a;
      const unsigned char *pb = (const unsigned char *)b;
      const unsigned char *pc = (const unsigned char *)c;
      unsigned char *po = (unsigned char *)out;
      int n = bitGetSize(nbits);
      for (int i = 0; i < n; i++)
         po[i] = (unsigned char)(pa[i] & ~(pb[i] ^ pc[i]));
      return 1;
   }

   void bitAnd(void *dest, const void *src, int nbytes)
   {
      unsigned char *pd = (unsigned char *)dest;
      const unsigned char *ps = (const unsigned char *)src;
      for (int i = 0; i < nbytes; i++)
         pd[i] &= ps[i];
   }

   void bitOr(void *dest, const void *src, int nbytes)
   {
      unsigned char *pd = (unsigned char *)dest;
      const unsigned char *ps = (const unsigned char *)src;
      for (int i = 0; i < nbytes; i++)
         pd[i] |= ps[i];
   }

   int bitGetOnesCountByte(int x)
   {
      // Only the low 8 bits count, which also keeps the index inside the table for negative or
      // large x.
      return _bit_tables.ones[x & 0xFF];
   }

   int bitGetOnesCountDword(unsigned int x)
   {
      x = x - ((x >> 1) & 0x55555555U);
      x = (x & 0x33333333U) + ((x >> 2) & 0x33333333U);
      x = (x + (x >> 4)) & 0x0F0F0F0FU;
      return (int)((x * 0x01010101U) >> 24);
   }

   int bitGetOnesCountQword(unsigned int lo, unsigned int hi)
   {
      return bitGetOnesCountDword(lo) + bitGetOnesCountDword(hi);
   }

   int bitGetOnesCount(const void *bitarray, int nbytes)
   {
      const unsigned char *p = (const unsigned char *)bitarray;
      int sum = 0;
      for (int i = 0; i < nbytes; i++)
         sum += _bit_tables.ones[p[i]];
      return sum;
   }

   // The result is 1-based, so 0 is free to mean that no bit is set; bitGetOneLOIndex is 0-based
   // and uses 8 for that. For 0x10 the two return 5 and 4.
   int bitGetOneHOIndex(int x)
   {
      return _bit_tables.high_index[x & 0xFF];
   }

   int bitGetOneLOIndex(int x)
   {
      return _bit_tables.low_index[x & 0xFF];
   }

   // Tests whether every one of a is also set in b: 0101 against 0111 passes, 1000 against 0111
   // fails. An empty range passes, and the first block with an extra one ends the scan.
   int bitTestOnes(const void *a, const void *b, int nbytes)
   {
      if (nbytes <= 0)
         return 1;
      const unsigned char *pa = (const unsigned char *)a;
      const unsigned char *pb = (const unsigned char *)b;
      int blocks = nbytes >> 3;
      int t = nbytes & 7;
      for (int i = 0; i < blocks; i++, pa += 8, pb += 8)
         if ((_load64(pa) & ~_load64(pb)) != 0)
            return 0;
      if (t > 0 && (_loadTail(pa, t, nbytes) & ~_loadTail(pb, t, nbytes)) != 0)
         return 0;
      return 1;
   }

   int bitCommonOnes(const void *a, const void *b, int nbytes)
   {
      return _countCombined<OpAnd>(a, b, nbytes);
   }

   // The order of the arguments matters here, unlike in the other three counts: 1110 against 0110
   // gives 1, and the reverse gives 0.
   int bitUniqueOnes(const void *a, const void *b, int nbytes)
   {
      return _countCombined<OpAndNot>(a, b, nbytes);
   }

   int bitDifferentOnes(const void *a, const void *b, int nbytes)
   {
      return _countCombined<OpXor>(a, b, nbytes);
   }

   int bitUnionOnes(const void *a, const void *b, int nbytes)
   {
      return _countCombined<OpOr>(a, b, nbytes);
   }

   // Positions where both bits are 0 count as identical too: 0x0F and 0x07 in one byte give 8 - 1
   // = 7. Without the early return a negative nbytes would produce a negative count.
   int bitIdecticalBits(const void *a, const void *b, int nbytes)
   {
      if (nbytes <= 0)
         return 0;
      return nbytes * 8 - bitDifferentOnes(a, b, nbytes);
   }

   // An empty range counts as all zero.
   int bitIsAllZero(const void *bitarray, int nbytes)
   {
      const unsigned char *p = (const unsigned char *)bitarray;
      for (int i = 0; i < nbytes; i++)
         if (p[i] != 0)
            return 0;
      return 1;
   }
} // namespace tavrel
