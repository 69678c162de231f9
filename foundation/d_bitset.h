#ifndef TAVREL_FOUNDATION_D_BITSET_H
#define TAVREL_FOUNDATION_D_BITSET_H

#include "foundation/array.h"
#include "foundation/exception.h"

namespace tavrel
{
   // Set of bit numbers in 64-bit words (bit i is bit i mod 64 of word
   // i div 64). Besides the words it keeps the number of words up to the
   // highest one in use, so that counting, comparing and combining touch
   // only those.
   class Dbitset
   {
   public:
      typedef unsigned long long qword;

      Dbitset();
      explicit Dbitset(int nbits);
      ~Dbitset();

      Dbitset(const Dbitset &) = delete;
      Dbitset &operator=(const Dbitset &) = delete;

      void resize(int nbits);
      void copy(const Dbitset &other);
      void copySubset(const Dbitset &other);

      bool get(int bitIndex) const;
      void set(int bitIndex);
      void reset(int bitIndex);
      void set(int bitIndex, bool value);
      void flip(int bitIndex);

      void set(int fromIndex, int toIndex);
      void set();
      void flip(int fromIndex, int toIndex);
      void flip();
      void clear();
      void zeroFill();

      void orWith(const Dbitset &other);
      void andWith(const Dbitset &other);
      void andNotWith(const Dbitset &other);
      void xorWith(const Dbitset &other);

      void bsOrBs(const Dbitset &a, const Dbitset &b);
      void bsAndBs(const Dbitset &a, const Dbitset &b);
      void bsAndNotBs(const Dbitset &a, const Dbitset &b);

      bool equals(const Dbitset &other) const;
      bool isSubsetOf(const Dbitset &other) const;
      bool isProperSubsetOf(const Dbitset &other) const;
      bool intersects(const Dbitset &other) const;
      int bitsNumber() const;
      // Smallest set bit at or above fromIndex, or -1.
      int nextSetBit(int fromIndex) const;

      int size() const
      {
         return _length;
      }

      static int _bitCount(qword word);
      static int _leastSignificantBitPosition(qword word);
      static qword shiftOne(int n);

      // Set bits in ascending order; the bitset must not change meanwhile.
      class Iterator
      {
      public:
         explicit Iterator(Dbitset &bitset);

         int begin();
         int next();

      private:
         int _wordsInUse;
         const qword *_words;
         int _wordNumber;
         int _byteNumber;
         int _listPos;
         const qword *_currentWord;
         const Array<int> *_currentList;
         int _byteOffset;
         int _wordOffset;

         int _scanBytesFrom(int firstByte);
      };

   private:
      static int _wordIndex(int bitIndex)
      {
         return bitIndex >> 6;
      }

      void _initWords(int nbits);
      void _expandTo(int wordIndex);
      void _recalculateWordsInUse();

      int _wordsInUse;
      int _length;
      int _wordsNumber;
      Array<qword> _words;
   };
} // namespace tavrel

#endif
