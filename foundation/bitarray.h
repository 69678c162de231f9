#ifndef TAVREL_FOUNDATION_BITARRAY_H
#define TAVREL_FOUNDATION_BITARRAY_H

// Bit strings over caller-owned byte buffers. Bit i is bit (i mod 8) of
// byte (i div 8), bit 0 being the least significant bit of its byte.
// Fingerprints are such strings, so these semantics are part of every
// stored index. Nothing here allocates or checks its arguments.

namespace tavrel
{
   // Single bits; i is a bit number.
   int bitGetBit(const void *bitarray, int i);
   void bitSetBit(void *bitarray, int i, int value);
   void bitFlipBit(void *bitarray, int i);
   int bitGetSize(int nbits);

   // Comparisons; lengths in bits.
   int bitTestEquality(const void *a, const void *b, int nbits);
   int bitTestEquality_Array(const void *a, const void *b, int b_offset, int count);
   int bitTestEqualityByMask(const void *a, const void *b, const void *mask, int nbits);

   // out = a AND (b XOR NOT c); covers every byte touched by the first nbits bits.
   int bitGetAandBxorNotC(const void *a, const void *b, const void *c, void *out, int nbits);

   // Byte-wise combination in place; lengths in bytes.
   void bitAnd(void *dest, const void *src, int nbytes);
   void bitOr(void *dest, const void *src, int nbytes);

   // Counting and tests; lengths in bytes.
   int bitGetOnesCountByte(int x);
   int bitGetOnesCountDword(unsigned int x);
   int bitGetOnesCountQword(unsigned int lo, unsigned int hi);
   int bitGetOnesCount(const void *bitarray, int nbytes);
   int bitGetOneHOIndex(int x);
   int bitGetOneLOIndex(int x);

   int bitTestOnes(const void *a, const void *b, int nbytes);
   int bitCommonOnes(const void *a, const void *b, int nbytes);
   int bitUniqueOnes(const void *a, const void *b, int nbytes);
   int bitDifferentOnes(const void *a, const void *b, int nbytes);
   int bitUnionOnes(const void *a, const void *b, int nbytes);
   int bitIdecticalBits(const void *a, const void *b, int nbytes);
   int bitIsAllZero(const void *bitarray, int nbytes);
} // namespace tavrel

#endif
