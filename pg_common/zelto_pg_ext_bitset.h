#ifndef ZELTO_PG_COMMON_ZELTO_PG_EXT_BITSET_H
#define ZELTO_PG_COMMON_ZELTO_PG_EXT_BITSET_H

#include <cstdint>

#include "foundation/array.h"
#include "foundation/obj_array.h"

namespace tavrel
{
   // Set of structure numbers in 64-bit words (bit i is bit i & 63 of word
   // i >> 6). It works either on words of its own or, after an external
   // deserialize, directly on the serialized form inside a page, so that a
   // scan ANDs fingerprint pages into its candidates without copying them and
   // a writer sets one bit of a page in place.
   //
   // Serialized form (little-endian): int64 bit count, int64 words in use,
   // then the words. 64000 bits take 16 + 8 * 1000 = 8016 bytes. External
   // memory must be 8-byte aligned (page data blocks are).
   //
   // Indices are not checked: reads beyond the words in use answer false or
   // -1, and writes are only ever given bits below the bit count. Both
   // operands of a binary operation have the same bit count.
   class ZeltoPgExternalBitset
   {
   public:
      typedef uint64_t qword;

      enum
      {
         HEADER_BYTES = 16
      };

      ZeltoPgExternalBitset();
      explicit ZeltoPgExternalBitset(int nbits);
      virtual ~ZeltoPgExternalBitset();

      ZeltoPgExternalBitset(const ZeltoPgExternalBitset &) = delete;
      ZeltoPgExternalBitset &operator=(const ZeltoPgExternalBitset &) = delete;

      // The form stays valid until the next serialize or the set's end.
      const char *serialize(int &length);
      // external: work on data from now on (never freed here); otherwise copy
      // it into the own words. length is not examined.
      void deserialize(void *data, int length, bool external);
      // Works on count words at words from now on (never freed here), taken as all in use: a column of
      // a page that holds several columns side by side and no words-in-use count of its own.
      void view(qword *words, int count);

      bool get(int i) const
      {
         unsigned w = (unsigned)(i >> 6);
         if (w >= (unsigned)*_words_in_use)
            return false;
         return (_words[w] & shiftOne(i & 63)) != 0;
      }

      void set(int i)
      {
         int w = i >> 6;
         _words[w] |= shiftOne(i & 63);
         _expandTo(w);
      }

      void reset(int i);
      void set(int i, bool value)
      {
         if (value)
            set(i);
         else
            reset(i);
      }
      void flip(int i);

      // Half-open ranges from <= i < to.
      void set(int from, int to);
      void flip(int from, int to);
      void set();
      void flip();
      void clear();
      void zeroFill();

      int nextSetBit(int from) const;
      bool hasBits() const
      {
         return *_words_in_use != 0;
      }
      int bitsNumber() const;

      void andWith(const ZeltoPgExternalBitset &other);
      void orWith(const ZeltoPgExternalBitset &other);
      void xorWith(const ZeltoPgExternalBitset &other);
      void andNotWith(const ZeltoPgExternalBitset &other);
      bool intersects(const ZeltoPgExternalBitset &other) const;
      bool equals(const ZeltoPgExternalBitset &other) const;
      bool isSubsetOf(const ZeltoPgExternalBitset &other) const;
      bool isProperSubsetOf(const ZeltoPgExternalBitset &other) const;
      void bsOrBs(const ZeltoPgExternalBitset &a, const ZeltoPgExternalBitset &b);
      void bsAndBs(const ZeltoPgExternalBitset &a, const ZeltoPgExternalBitset &b);
      void bsAndNotBs(const ZeltoPgExternalBitset &a, const ZeltoPgExternalBitset &b);
      // Nothing happens when the words counts differ.
      void copy(const ZeltoPgExternalBitset &other);
      void copySubset(const ZeltoPgExternalBitset &other);

      int size() const
      {
         return _bit_count;
      }
      int wordsCount() const
      {
         return _words_count;
      }
      long long wordsInUse() const
      {
         return *_words_in_use;
      }
      // The words, for loops that take them whole: only the words in use count.
      const qword *words() const
      {
         return _words;
      }
      // Replaces word w (below the words count) by value.
      void setWord(int w, qword value);
      bool isExternal() const
      {
         return _words != _own_words.data() || _words_in_use != &_own_words_in_use;
      }

      static qword shiftOne(int n)
      {
         return (n >= 0 && n < 64) ? (1ULL << n) : 0ULL;
      }
      static int _leastSignificantBitPosition(qword word);
      static int _bitCount(qword word)
      {
         word = word - ((word >> 1) & 0x5555555555555555ULL);
         word = (word & 0x3333333333333333ULL) + ((word >> 2) & 0x3333333333333333ULL);
         word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
         return (int)((word * 0x0101010101010101ULL) >> 56);
      }

      // Set bits in ascending order. It reads through the words pointer it
      // took, so it sees bit changes within the words in use it took but not
      // a later growth of them.
      class Iterator
      {
      public:
         explicit Iterator(ZeltoPgExternalBitset &set);

         int begin();
         int next();

         static void _fillIndexes(uint8_t byte, Array<int> &list);

      private:
         const ObjArray<Array<int>> *_allIndexes;
         int _wordsInUse;
         const qword *_words;
         int _wordIndex;
         int _byteIndex;
         int _listPos;
         const qword *_currentWord;
         const int *_currentList;
         int _currentListSize;
         int _byteOffset;
         int _wordOffset;

         int _firstByteFrom(int byteIndex);
      };

   protected:
      void _initWords(int nbits);
      void _recalculateWordsInUse();
      void _expandTo(int wordIndex)
      {
         if (*_words_in_use < wordIndex + 1)
            *_words_in_use = wordIndex + 1;
      }

      long long *_words_in_use;
      long long _own_words_in_use;
      int _bit_count;
      int _words_count;
      qword *_words;
      Array<qword> _own_words;
      Array<qword> _serialization;
   };

} // namespace tavrel

#endif
