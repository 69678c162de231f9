/*
 * Checks bit functions on raw byte buffers, where bit i is bit i % 8, from the low end, of byte i
 * / 8. Small hand-worked cases cover numbering, partial-byte equality, combining, byte tables and
 * empty lengths; the counting and subset functions are then compared with a bit-by-bit reference,
 * naive(), on seeded random data. Some functions take their length in bits and others in bytes, so
 * each call must be read with that in mind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "foundation/bitarray.h"

using namespace tavrel;

namespace
{
   int bit(const unsigned char *p, int i)
   {
      return (p[i / 8] >> (i % 8)) & 1;
   }

   struct Naive
   {
      int common = 0, unique = 0, different = 0, uni = 0, ones_a = 0;
      bool subset = true;
   };

   // n is in bytes, so the loop visits 8 * n bits. x and y are 0 or 1, which lets the bitwise
   // results be added straight to the counters.
   Naive naive(const unsigned char *a, const unsigned char *b, int n)
   {
      Naive r;
      for (int i = 0; i < 8 * n; i++)
      {
         int x = bit(a, i), y = bit(b, i);
         r.common += x & y;
         r.unique += x & !y;
         r.different += x ^ y;
         r.uni += x | y;
         r.ones_a += x;
         if (x && !y)
            r.subset = false;
      }
      return r;
   }
} // namespace

TEST(BitArray, BitNumbering)
{
   unsigned char buf[2] = {0, 0};
   bitSetBit(buf, 9, 1);
   EXPECT_EQ(0x00, buf[0]);
   EXPECT_EQ(0x02, buf[1]);
   // A value other than 1 still sets a single bit: 5 turns on bit 0 and does not spill into bit 2.
   bitSetBit(buf, 0, 5);
   EXPECT_EQ(0x01, buf[0]);
   EXPECT_EQ(1, bitGetBit(buf, 9));
   EXPECT_EQ(0, bitGetBit(buf, 8));
   bitFlipBit(buf, 15);
   EXPECT_EQ(0x82, buf[1]);
   bitSetBit(buf, 9, 0);
   EXPECT_EQ(0x80, buf[1]);

   EXPECT_EQ(0, bitGetSize(0));
   EXPECT_EQ(1, bitGetSize(1));
   EXPECT_EQ(1, bitGetSize(8));
   EXPECT_EQ(2, bitGetSize(9));
}

TEST(BitArray, EqualityTests)
{
   unsigned char a[2] = {0x5A, 0x03}, b[2] = {0x5A, 0xF3};
   EXPECT_EQ(1, bitTestEquality(a, b, 0));
   EXPECT_EQ(1, bitTestEquality(a, b, 12)); // only the low 4 bits of byte 1
   // 0x03 and 0xF3 first differ at bit 12, so 13 is the shortest length that sees the difference.
   EXPECT_EQ(0, bitTestEquality(a, b, 13));
   b[0] = 0x5B;
   EXPECT_EQ(0, bitTestEquality(a, b, 12));

   unsigned char zero[2] = {0, 0}, mask[2] = {0xFE, 0x10};
   EXPECT_EQ(1, bitTestEqualityByMask(a, b, zero, 16));
   EXPECT_EQ(1, bitTestEqualityByMask(a, b, mask, 12)); // differs only at bit 0 and in bits 12+
   // Mask byte 0x10 selects bit 12, which a length of 13 now includes.
   EXPECT_EQ(0, bitTestEqualityByMask(a, b, mask, 13));

   // bits 0..3 of a against bits 4..7 of c
   unsigned char c[1] = {0xA0}, d[1] = {0x0A};
   EXPECT_EQ(1, bitTestEquality_Array(d, c, 4, 4));
   // From bit 3, c yields 0x4 (the low four bits of 0xA0 >> 3) against 0xA in d.
   EXPECT_EQ(0, bitTestEquality_Array(d, c, 3, 4));
   EXPECT_EQ(1, bitTestEquality_Array(d, c, 3, 0));
}

TEST(BitArray, CombineIntoOutput)
{
   unsigned char a[3] = {0xFF, 0xFF, 0xFF}, b[3] = {0x0F, 0xF0, 0x00}, c[3] = {0x0F, 0x0F, 0x00};
   unsigned char out[3] = {0x11, 0x22, 0x33};
   EXPECT_EQ(1, bitGetAandBxorNotC(a, b, c, out, 12));
   // 0xFF & (0x0F ^ ~0x0F) is 0xFF; the next byte gives 0xF0 ^ ~0x0F, which is 0.
   EXPECT_EQ(0xFF, out[0]);
   EXPECT_EQ(0x00, out[1]); // whole byte computed, not only its low 4 bits
   EXPECT_EQ(0x33, out[2]);
   unsigned char keep[1] = {0x77};
   EXPECT_EQ(1, bitGetAandBxorNotC(a, b, c, keep, 0));
   EXPECT_EQ(0x77, keep[0]);

   unsigned char d[3] = {0xF0, 0x0F, 0xAA}, s[3] = {0x3C, 0x3C, 0xFF};
   bitAnd(d, s, 2);
   EXPECT_EQ(0x30, d[0]);
   EXPECT_EQ(0x0C, d[1]);
   EXPECT_EQ(0xAA, d[2]);
   bitOr(d, s, 3);
   EXPECT_EQ(0x3C, d[0]);
   EXPECT_EQ(0xFF, d[2]);
}

TEST(BitArray, ByteTablesAndWordCounts)
{
   // The high index counts from 1 and uses 0 for no ones, while the low index counts from 0 and
   // uses 8 for none. For 0x90, with bits 7 and 4 set, they give 8 and 4.
   EXPECT_EQ(0, bitGetOneHOIndex(0));
   EXPECT_EQ(8, bitGetOneLOIndex(0));
   EXPECT_EQ(8, bitGetOneHOIndex(0x90));
   EXPECT_EQ(4, bitGetOneLOIndex(0x90));
   EXPECT_EQ(1, bitGetOneHOIndex(1));
   EXPECT_EQ(0, bitGetOneLOIndex(1));
   EXPECT_EQ(8, bitGetOnesCountByte(0xFF));
   EXPECT_EQ(2, bitGetOnesCountByte(0x190)); // low byte only

   std::mt19937 rng(1);
   for (int i = 0; i < 1000; i++)
   {
      unsigned int lo = rng(), hi = rng();
      EXPECT_EQ(__builtin_popcount(lo), bitGetOnesCountDword(lo));
      EXPECT_EQ(__builtin_popcount(lo) + __builtin_popcount(hi), bitGetOnesCountQword(lo, hi));
   }
   EXPECT_EQ(32, bitGetOnesCountDword(0xFFFFFFFFu));

   unsigned char buf[5] = {0xFF, 0x01, 0, 0, 0x80};
   EXPECT_EQ(10, bitGetOnesCount(buf, 5));
   EXPECT_EQ(0, bitGetOnesCount(buf, 0));
   EXPECT_EQ(1, bitIsAllZero(buf + 2, 2));
   EXPECT_EQ(0, bitIsAllZero(buf + 2, 3));
   EXPECT_EQ(1, bitIsAllZero(buf, 0));
}

TEST(BitArray, ZeroLengths)
{
   unsigned char a[1] = {0xFF}, b[1] = {0};
   // a has ones that b lacks in the first byte, so reading even that one byte would turn this
   // result to 0.
   EXPECT_EQ(1, bitTestOnes(a, b, 0));
   EXPECT_EQ(0, bitCommonOnes(a, a, 0));
   EXPECT_EQ(0, bitUniqueOnes(a, b, 0));
   EXPECT_EQ(0, bitDifferentOnes(a, b, 0));
   EXPECT_EQ(0, bitUnionOnes(a, b, 0));
   EXPECT_EQ(0, bitIdecticalBits(a, b, 0));
}

// The screening and similarity kernels against a bit-by-bit count, on every
// length from 0 to 80 bytes (so every partial block), on unaligned buffers,
// with random bytes past the length that must not count.
TEST(BitArray, KernelsMatchBitByBitCounts)
{
   std::mt19937 rng(42);
   std::vector<unsigned char> abuf(100), bbuf(100);
   for (int n = 0; n <= 80; n++)
      for (int trial = 0; trial < 20; trial++)
      {
         int shift = (int)(rng() % 8);
         // Offsets 1 to 8 give a each remainder modulo 8. The end of a is at most 8 + 80 = 88,
         // inside the 100 bytes.
         unsigned char *a = abuf.data() + shift + 1;
         unsigned char *b = bbuf.data() + (trial % 3);
         for (auto &x : abuf)
            x = (unsigned char)(rng() & rng());
         for (auto &x : bbuf)
            x = (unsigned char)(rng() | rng());
         // Beyond a few bytes, random data would hardly ever make a a subset of b, so even trials
         // force it and bitTestOnes has to give both answers.
         if (trial % 2 == 0)
            for (int i = 0; i < n; i++)
               b[i] |= a[i]; // a subset of b within n bytes

         Naive r = naive(a, b, n);
         ASSERT_EQ(r.common, bitCommonOnes(a, b, n)) << n;
         ASSERT_EQ(r.unique, bitUniqueOnes(a, b, n)) << n;
         ASSERT_EQ(r.different, bitDifferentOnes(a, b, n)) << n;
         ASSERT_EQ(r.uni, bitUnionOnes(a, b, n)) << n;
         ASSERT_EQ(8 * n - r.different, bitIdecticalBits(a, b, n)) << n;
         ASSERT_EQ(r.subset ? 1 : 0, bitTestOnes(a, b, n)) << n;
         ASSERT_EQ(r.ones_a, bitCommonOnes(a, b, n) + bitUniqueOnes(a, b, n)) << n;
         ASSERT_EQ(8 * n, bitIdecticalBits(a, a, n));
         ASSERT_EQ(0, bitDifferentOnes(a, a, n));
      }
}

TEST(BitArray, PartialBlockIgnoresBytesPastLength)
{
   // 11 bytes: one block of 8 and a partial block of 3
   unsigned char a[16] = {0}, b[16] = {0};
   a[10] = 0x01;
   b[10] = 0x01;
   // The tail of a holds ones that b partly lacks (b[11] is 0xBB), so counting byte 11 would
   // already change each result below.
   for (int i = 11; i < 16; i++)
   {
      a[i] = 0xFF;
      b[i] = (unsigned char)(i * 17);
   }
   EXPECT_EQ(1, bitCommonOnes(a, b, 11));
   EXPECT_EQ(0, bitUniqueOnes(a, b, 11));
   EXPECT_EQ(0, bitDifferentOnes(a, b, 11));
   EXPECT_EQ(1, bitUnionOnes(a, b, 11));
   EXPECT_EQ(1, bitTestOnes(a, b, 11));
   // a one of a missing in b in the last byte of the partial block
   a[10] = 0x03;
   EXPECT_EQ(0, bitTestOnes(a, b, 11));
   EXPECT_EQ(1, bitTestOnes(a, b, 10));
   EXPECT_EQ(1, bitUniqueOnes(a, b, 11));
}
