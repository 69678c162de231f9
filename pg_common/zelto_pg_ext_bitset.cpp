/*
 * Keeps a set of bits in 64-bit words with a count of the words in use, both reached through
 * pointers that lead to the object's own members or to memory given by deserialize() or view().
 * The set operations loop up to that count and take the words past it to be zero, so raising a bit
 * grows the count, and an operation that may empty the top word walks it back. After an external
 * deserialize() the count itself lies in the caller's memory and changes there. Iterator lists the
 * set bits with a shared table of bit positions per byte.
 */
#include "pg_common/zelto_pg_ext_bitset.h"

#include <cstring>

#include "foundation/bitarray.h"
#include "foundation/reusable_obj.h"

namespace tavrel
{
   namespace
   {
      const ZeltoPgExternalBitset::qword ALL_ONES = ~0ULL;

      // For every byte value the positions of its set bits, ascending, so the
      // iterator finds the bits of a byte with one lookup.
      struct AllIndexes
      {
         // Indexed by the byte value: byte 22 (binary 10110) has the list 1, 2, 4, and byte 0 has
         // an empty one.
         ObjArray<Array<int>> lists;

         AllIndexes()
         {
            // The loop has to run upwards from 0, because push() appends and the list for b must
            // land at index b.
            for (int b = 0; b < 256; b++)
               ZeltoPgExternalBitset::Iterator::_fillIndexes((uint8_t)b, lists.push());
         }
      };

      ThreadSafeStaticObj<AllIndexes> all_indexes;
   } // namespace

   ZeltoPgExternalBitset::ZeltoPgExternalBitset()
   {
      _initWords(64);
   }

   ZeltoPgExternalBitset::ZeltoPgExternalBitset(int nbits)
   {
      _initWords(nbits);
   }

   ZeltoPgExternalBitset::~ZeltoPgExternalBitset()
   {
   }

   void ZeltoPgExternalBitset::_initWords(int nbits)
   {
      _own_words_in_use = 0;
      _words_in_use = &_own_words_in_use;
      // Rounds up to whole words: 64 bits give (63 >> 6) + 1 = 1, 65 bits give 2, and 0 bits give
      // (-1 >> 6) + 1 = 0.
      _words_count = ((nbits - 1) >> 6) + 1;
      _own_words.clear_resize(_words_count);
      if (nbits >= 1)
         _own_words.zerofill();
      _bit_count = nbits;
      // Taken after the resize, since resizing may move the array.
      _words = _own_words.data();
   }

   const char *ZeltoPgExternalBitset::serialize(int &length)
   {
      // The whole capacity is written, not just the words in use, so the length follows from the
      // bit count alone: 65 bits make 2 words, thus 16 + 16 = 32 bytes.
      _serialization.clear_resize(2 + _words_count);
      qword *out = _serialization.data();
      out[0] = (qword)(long long)_bit_count;
      out[1] = (qword)*_words_in_use;
      if (_words_count > 0)
         memcpy(out + 2, _words, sizeof(qword) * (size_t)_words_count);
      length = HEADER_BYTES + 8 * _words_count;
      return (const char *)out;
   }

   void ZeltoPgExternalBitset::deserialize(void *data, int length, bool external)
   {
      (void)length;
      long long *header = (long long *)data;
      int nbits = (int)(uint32_t)(uint64_t)header[0];
      qword *words = (qword *)(header + 2);

      if (external)
      {
         _bit_count = nbits;
         _words_count = ((nbits - 1) >> 6) + 1;
         // The count is used in place as well: growing or emptying the set rewrites the second
         // header word of data, so data must stay alive and writable while the set works on it.
         _words_in_use = header + 1;
         _words = words;
         return;
      }

      long long in_use = header[1];
      _initWords(nbits);
      if (_words_count > 0)
         memcpy(_own_words.data(), words, sizeof(qword) * (size_t)_words_count);
      // Restored last, because _initWords() has just set the count to 0.
      _own_words_in_use = in_use;
   }

   void ZeltoPgExternalBitset::view(qword *words, int count)
   {
      _bit_count = 64 * count;
      _words_count = count;
      // Zero words at the top are counted too, so here the count is only an upper bound until an
      // operation walks it back; hasBits() answers true for a fresh view of one or more words,
      // whatever they hold.
      _own_words_in_use = count;
      _words_in_use = &_own_words_in_use;
      _words = words;
   }

   void ZeltoPgExternalBitset::reset(int i)
   {
      // As unsigned, a negative index turns into a huge word number and fails the range check
      // below: i = -1 gives word 4294967295.
      unsigned w = (unsigned)(i >> 6);
      if (w >= (unsigned)*_words_in_use)
         return;
      // only the top word in use can empty: the words in use shrink from it, not from the capacity
      setWord((int)w, _words[w] & ~shiftOne(i & 63));
   }

   void ZeltoPgExternalBitset::setWord(int w, qword value)
   {
      if (w < 0 || w >= _words_count)
         return;
      _words[w] = value;
      if (value != 0)
         _expandTo(w);
      else if (w + 1 == *_words_in_use)
      {
         // The words below the emptied one may be zero already, so the walk goes on to the next
         // word with a bit. With words 5, 0, 9 and w = 2, value = 0, the count drops from 3 to 1.
         long long k = w;
         while (k >= 0 && _words[k] == 0)
            k--;
         *_words_in_use = k + 1;
      }
   }

   void ZeltoPgExternalBitset::flip(int i)
   {
      int w = i >> 6;
      _expandTo(w);
      _words[w] ^= shiftOne(i & 63);
      // The flipped bit may have been the last one of the top word.
      _recalculateWordsInUse();
   }

   void ZeltoPgExternalBitset::set(int from, int to)
   {
      if (from >= to)
         return;
      int f = from >> 6;
      int l = (to - 1) >> 6;
      qword first = ALL_ONES << (from & 63);
      // Mask of the bits below to in the last word. For the range 60 to 70, first keeps bits
      // 60..63 of word 0 and last is (1 << 6) - 1, bits 0..5 of word 1. When to ends a word, as
      // 128 does, shiftOne(64) answers 0 and 0 - 1 gives all ones.
      qword last = shiftOne(to - 64 * l) - 1;
      if (f == l)
         _words[f] |= first & last;
      else
      {
         _words[f] |= first;
         for (int k = f + 1; k < l; k++)
            _words[k] = ALL_ONES;
         _words[l] |= last;
      }
      // The words were written without touching the count, so it is found anew from the capacity
      // downwards.
      _recalculateWordsInUse();
   }

   void ZeltoPgExternalBitset::flip(int from, int to)
   {
      if (from >= to)
         return;
      int f = from >> 6;
      int l = (to - 1) >> 6;
      qword first = ALL_ONES << (from & 63);
      qword last = shiftOne(to - 64 * l) - 1;
      // The range may reach past the words in use, whose bits are zero and become ones.
      _expandTo(l);
      if (f == l)
         _words[f] ^= first & last;
      else
      {
         _words[f] ^= first;
         for (int k = f + 1; k < l; k++)
            _words[k] ^= ALL_ONES;
         _words[l] ^= last;
      }
      _recalculateWordsInUse();
   }

   void ZeltoPgExternalBitset::set()
   {
      set(0, _bit_count);
   }

   void ZeltoPgExternalBitset::flip()
   {
      flip(0, _bit_count);
   }

   void ZeltoPgExternalBitset::clear()
   {
      // Words past the count are zero already and need no write, which spares most of a sparsely
      // filled page.
      for (long long k = *_words_in_use - 1; k >= 0; k--)
         _words[k] = 0;
      *_words_in_use = 0;
   }

   void ZeltoPgExternalBitset::zeroFill()
   {
      // Covers the full capacity, so unlike clear() it doesn't depend on the words past the count
      // being zero.
      if (_words_count > 0)
         memset(_words, 0, sizeof(qword) * (size_t)_words_count);
      _recalculateWordsInUse();
   }

   int ZeltoPgExternalBitset::nextSetBit(int from) const
   {
      unsigned u = (unsigned)(from >> 6);
      unsigned in_use = (unsigned)*_words_in_use;
      if (u >= in_use)
         return -1;
      // Hides the bits below from in its first word: from = 70 looks at word 1 without its bits
      // 0..5. Later words are taken whole.
      qword w = _words[u] & (ALL_ONES << (from & 63));
      while (w == 0)
      {
         if (++u == in_use)
            return -1;
         w = _words[u];
      }
      return (int)(64 * u) + _leastSignificantBitPosition(w);
   }

   int ZeltoPgExternalBitset::bitsNumber() const
   {
      int sum = 0;
      for (long long k = 0, n = *_words_in_use; k < n; k++)
         if (_words[k] != 0)
            sum += _bitCount(_words[k]);
      return sum;
   }

   void ZeltoPgExternalBitset::andWith(const ZeltoPgExternalBitset &other)
   {
      // A reference, so that each change of the count reaches the place it is kept in, a page
      // header included.
      long long &in_use = *_words_in_use;
      long long other_in_use = *other._words_in_use;
      // Words the other set doesn't use would be ANDed with zero. Clearing them first also keeps
      // the loops below within its words in use: with counts 5 and 3, words 4 and 3 are zeroed.
      while (in_use > other_in_use)
         _words[--in_use] = 0;
      const qword *theirs = other._words;
      // By runs of eight words, one cache line of the other set: a run with no bit here reads nothing of
      // it, so that a few candidates ANDed with a page read only the page's lines they lie in.
      long long k = 0;
      for (; k + 8 <= in_use; k += 8)
      {
         qword *w = _words + k;
         if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) == 0)
            continue;
         for (int j = 0; j < 8; j++)
            w[j] &= theirs[k + j];
      }
      for (; k < in_use; k++)
         _words[k] &= theirs[k];
      // an intersection only shrinks: the words in use end at the last word left with a bit
      while (in_use > 0 && _words[in_use - 1] == 0)
         in_use--;
   }

   void ZeltoPgExternalBitset::orWith(const ZeltoPgExternalBitset &other)
   {
      // Past its own count either set has zeros, so reading up to the larger count is correct for
      // both. A union loses no bit, hence the larger count needs no recount.
      long long n = *_words_in_use > *other._words_in_use ? *_words_in_use : *other._words_in_use;
      for (long long k = 0; k < n; k++)
         _words[k] |= other._words[k];
      *_words_in_use = n;
   }

   void ZeltoPgExternalBitset::xorWith(const ZeltoPgExternalBitset &other)
   {
      long long n = *_words_in_use > *other._words_in_use ? *_words_in_use : *other._words_in_use;
      for (long long k = 0; k < n; k++)
         _words[k] ^= other._words[k];
      *_words_in_use = n;
      // Equal top words cancel each other out, so the larger count may now be too high.
      _recalculateWordsInUse();
   }

   void ZeltoPgExternalBitset::andNotWith(const ZeltoPgExternalBitset &other)
   {
      // Past the smaller count there is either nothing to remove or nothing to remove it from.
      long long n = *_words_in_use < *other._words_in_use ? *_words_in_use : *other._words_in_use;
      for (long long k = n - 1; k >= 0; k--)
         _words[k] &= ~other._words[k];
      _recalculateWordsInUse();
   }

   bool ZeltoPgExternalBitset::intersects(const ZeltoPgExternalBitset &other) const
   {
      long long n = *_words_in_use < *other._words_in_use ? *_words_in_use : *other._words_in_use;
      for (long long k = n - 1; k >= 0; k--)
         if ((_words[k] & other._words[k]) != 0)
            return true;
      return false;
   }

   bool ZeltoPgExternalBitset::equals(const ZeltoPgExternalBitset &other) const
   {
      // Counts can be compared first because an exact count ends at a non-zero word: two sets with
      // different exact counts differ in a bit. The bit counts play no part.
      long long n = *_words_in_use;
      if (n != *other._words_in_use)
         return false;
      return n == 0 || memcmp(_words, other._words, sizeof(qword) * (size_t)n) == 0;
   }

   bool ZeltoPgExternalBitset::isSubsetOf(const ZeltoPgExternalBitset &other) const
   {
      // Words of the other set past its own count read as zero, so a bit here that lies beyond
      // them makes the answer false. An empty set is a subset of every set.
      long long n = *_words_in_use;
      for (long long k = 0; k < n; k++)
         if ((_words[k] & ~other._words[k]) != 0)
            return false;
      return true;
   }

   bool ZeltoPgExternalBitset::isProperSubsetOf(const ZeltoPgExternalBitset &other) const
   {
      long long n = *_words_in_use;
      if (n == 0)
         return false;
      bool other_has_more = false;
      for (long long k = 0; k < n; k++)
      {
         qword mine = _words[k], theirs = other._words[k];
         if ((mine & ~theirs) != 0)
            return false;
         if ((theirs & ~mine) != 0)
            other_has_more = true;
      }
      return other_has_more;
   }

   void ZeltoPgExternalBitset::bsOrBs(const ZeltoPgExternalBitset &a, const ZeltoPgExternalBitset &b)
   {
      long long n = *a._words_in_use > *b._words_in_use ? *a._words_in_use : *b._words_in_use;
      for (long long k = 0; k < n; k++)
         _words[k] = a._words[k] | b._words[k];
      // This set may have held more words than the result; its leftovers must be zeroed before the
      // count drops, or later operations would find stale bits.
      for (long long k = n; k < *_words_in_use; k++)
         _words[k] = 0;
      *_words_in_use = n;
   }

   void ZeltoPgExternalBitset::bsAndBs(const ZeltoPgExternalBitset &a, const ZeltoPgExternalBitset &b)
   {
      // The result can't reach past the words of a. Where b uses fewer words, its zeros clear the
      // result.
      long long n = *a._words_in_use;
      for (long long k = 0; k < n; k++)
         _words[k] = a._words[k] & b._words[k];
      for (long long k = n; k < *_words_in_use; k++)
         _words[k] = 0;
      _recalculateWordsInUse();
   }

   void ZeltoPgExternalBitset::bsAndNotBs(const ZeltoPgExternalBitset &a, const ZeltoPgExternalBitset &b)
   {
      // Bits that only b has can't appear in the result, so the words of a set the limit.
      long long n = *a._words_in_use;
      for (long long k = 0; k < n; k++)
         _words[k] = a._words[k] & ~b._words[k];
      for (long long k = n; k < *_words_in_use; k++)
         _words[k] = 0;
      _recalculateWordsInUse();
   }

   void ZeltoPgExternalBitset::copy(const ZeltoPgExternalBitset &other)
   {
      if (&other == this || other._words_count != _words_count)
         return;
      _bit_count = other._bit_count;
      // the words past the words in use are zero in both sets: only those in use are copied or cleared
      const long long theirs = *other._words_in_use, ours = *_words_in_use;
      // Two sets may work on the same memory; then the bits agree already and only the count is
      // carried over.
      if (_words != other._words)
      {
         if (theirs > 0)
            memcpy(_words, other._words, sizeof(qword) * (size_t)theirs);
         for (long long k = theirs; k < ours; k++)
            _words[k] = 0;
      }
      *_words_in_use = theirs;
   }

   void ZeltoPgExternalBitset::copySubset(const ZeltoPgExternalBitset &other)
   {
      if (_bit_count == other._bit_count)
      {
         copy(other);
         return;
      }
      // A smaller set can't take the larger one's bits and stays as it is.
      if (_bit_count < other._bit_count)
         return;
      // Whole words are replaced and the ones above keep their bits: copying 70 bits into a set of
      // 130 overwrites words 0 and 1, bits 0..127, and leaves word 2 alone.
      if (other._words_count > 0)
         memmove(_words, other._words, sizeof(qword) * (size_t)other._words_count);
      // the copied words may have cleared this set's highest ones, so count
      // again instead of keeping the larger of the two counts
      _recalculateWordsInUse();
   }

   int ZeltoPgExternalBitset::_leastSignificantBitPosition(qword word)
   {
      // __builtin_ctzll is undefined for 0.
      if (word == 0)
         return -1;
      return __builtin_ctzll(word);
   }

   void ZeltoPgExternalBitset::_recalculateWordsInUse()
   {
      // Starts at the capacity, not at the old count, so it is right even when bits were written
      // past that count. With no bit left, k ends at -1 and the count at 0.
      int k = _words_count - 1;
      while (k >= 0 && _words[k] == 0)
         k--;
      *_words_in_use = k + 1;
   }

   //
   // Iterator
   //

   ZeltoPgExternalBitset::Iterator::Iterator(ZeltoPgExternalBitset &set)
       : _allIndexes(nullptr), _wordsInUse((int)(uint32_t)(uint64_t)*set._words_in_use), _words(set._words), _wordIndex(-1), _byteIndex(0),
         _listPos(0), _currentWord(nullptr), _currentList(nullptr), _currentListSize(0), _byteOffset(0), _wordOffset(0)
   {
   }

   void ZeltoPgExternalBitset::Iterator::_fillIndexes(uint8_t byte, Array<int> &list)
   {
      for (int k = 0; k < 8; k++)
         if (byte & (1 << k))
            list.push(k);
   }

   int ZeltoPgExternalBitset::Iterator::begin()
   {
      _allIndexes = &all_indexes.ptr()->lists;
      if (_wordsInUse == 0)
         return -1;
      // Back to the state before the first word, so begin() can also restart a walk under way.
      _wordIndex = -1;
      _currentWord = nullptr;
      _currentList = nullptr;
      _currentListSize = 0;
      return next();
   }

   // First non-zero byte of the current word at or after byteIndex becomes
   // current; answers its first bit number, or -1 when the word has none.
   int ZeltoPgExternalBitset::Iterator::_firstByteFrom(int byteIndex)
   {
      // Read afresh from memory on each call, which is how bit changes in later bytes of the word
      // are noticed.
      qword w = *_currentWord;
      for (int k = byteIndex; k < 8; k++)
      {
         unsigned v = (unsigned)((w >> (8 * k)) & 0xFF);
         if (v != 0)
         {
            const Array<int> &list = (*_allIndexes)[(int)v];
            _byteIndex = k;
            _byteOffset = 8 * k;
            _currentList = list.data();
            _currentListSize = list.size();
            _listPos = 0;
            // Bits 10 and 13 of word 1 lie in its byte 1, whose value 36 has the list 2, 5: the
            // answer is 64 + 8 + 2 = 74, and next() then gives 64 + 8 + 5 = 77.
            return _wordOffset + _byteOffset + _currentList[0];
         }
      }
      // Without this, next() would go on through the list of a byte it has finished.
      _currentList = nullptr;
      _currentListSize = 0;
      return -1;
   }

   int ZeltoPgExternalBitset::Iterator::next()
   {
      if (_allIndexes == nullptr)
         _allIndexes = &all_indexes.ptr()->lists;
      // Cheapest step first: the rest of the current byte, then the later bytes of the word, then
      // the later words.
      if (_currentList != nullptr && ++_listPos < _currentListSize)
         return _wordOffset + _byteOffset + _currentList[_listPos];

      if (_currentWord != nullptr)
      {
         int res = _firstByteFrom(_byteIndex + 1);
         if (res != -1)
            return res;
      }

      while (++_wordIndex < _wordsInUse)
      {
         if (_words[_wordIndex] == 0)
            continue;
         _currentWord = _words + _wordIndex;
         _wordOffset = 64 * _wordIndex;
         // The word was just seen to be non-zero, so a byte is found.
         return _firstByteFrom(0);
      }
      // Parks the index at the end, so that further calls keep answering -1 and the index doesn't
      // creep upwards.
      _wordIndex = _wordsInUse;
      _currentWord = nullptr;
      _currentList = nullptr;
      return -1;
   }

} // namespace tavrel
