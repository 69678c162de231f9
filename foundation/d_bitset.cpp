/*
 * Implements a bit set over 64-bit words, with word-wise set algebra, searches and an iterator
 * over the ones. The shared rule is that _wordsInUse is one more than the index of the highest
 * non-zero word, or 0 for an empty set, so the words past it are zero. Reading code relies on that
 * count, and code that changes words has to restore it: _expandTo() is enough where bits are only
 * added, while _recalculateWordsInUse() is needed where the top word may have become zero.
 */
#include "foundation/d_bitset.h"

namespace tavrel
{
   namespace
   {
      // For every byte value, the positions of its ones in ascending order.
      struct _DbitsetIndexes
      {
         // Value 22, binary 10110, gives 1, 2, 4; value 0 gives an empty list.
         Array<int> lists[256];

         _DbitsetIndexes()
         {
            for (int v = 0; v < 256; v++)
               _fillIndexes(v);
         }

         void _fillIndexes(int v)
         {
            Array<int> &list = lists[v];
            list.clear();
            for (int k = 0; k < 8; k++)
               if (v & (1 << k))
                  list.push(k);
         }
      };

      // Built once, on first use; the language makes concurrent first uses
      // wait for a single construction.
      const _DbitsetIndexes &_allIndexes()
      {
         static const _DbitsetIndexes all_indexes;
         return all_indexes;
      }

      const Dbitset::qword _ALL_ONES = ~0ULL;
   } // namespace

   Dbitset::Dbitset()
   {
      _initWords(64);
   }

   Dbitset::Dbitset(int nbits)
   {
      _initWords(nbits);
   }

   Dbitset::~Dbitset()
   {
   }

   void Dbitset::_initWords(int nbits)
   {
      _wordsInUse = 0;
      // Rounds up to whole words: 64 bits give 1 word, 65 give 2, and 0 bits give none, so there
      // is nothing to fill then.
      _wordsNumber = ((nbits - 1) >> 6) + 1;
      _words.clear_resize(_wordsNumber);
      if (nbits >= 1)
         _words.zerofill();
      _length = nbits;
   }

   void Dbitset::resize(int nbits)
   {
      int count = ((nbits - 1) >> 6) + 1;
      int old = _words.size();

      _words.resize(count);
      for (int i = old; i < count; i++)
         _words[i] = 0;
      _wordsNumber = count;

      // For 70 bits the last of 2 words keeps its lowest 6 bits, the mask being 2^6 - 1. A
      // multiple of 64 has to skip the mask, which would be 0 and erase a full word.
      if (nbits < _length)
      {
         // Shrinking drops the bits past the new length, so no one of them
         // survives beyond the word count or comes back on a later growth.
         if (count > 0 && (nbits & 63) != 0)
            _words[count - 1] &= shiftOne(nbits & 63) - 1;
         _recalculateWordsInUse();
      }
      _length = nbits;
   }

   void Dbitset::copy(const Dbitset &other)
   {
      if (&other == this)
         return;
      _words.copy(other._words);
      _length = other._length;
      _wordsInUse = other._wordsInUse;
      _wordsNumber = other._wordsNumber;
   }

   void Dbitset::copySubset(const Dbitset &other)
   {
      if (_length == other._length)
         copy(other);
      if (_length < other._length)
         return;

      for (int i = 0; i < other._wordsNumber; i++)
         _words[i] = other._words[i];
      // ones of this set in the copied words may be gone, so count again
      // rather than keep the larger of the two
      _recalculateWordsInUse();
   }

   bool Dbitset::get(int bitIndex) const
   {
      int w = _wordIndex(bitIndex);
      if (w >= _wordsInUse)
         return false;
      return (_words[w] & shiftOne(bitIndex & 63)) != 0;
   }

   void Dbitset::set(int bitIndex)
   {
      int w = _wordIndex(bitIndex);
      _words[w] |= shiftOne(bitIndex & 63);
      _expandTo(w);
   }

   void Dbitset::reset(int bitIndex)
   {
      int w = _wordIndex(bitIndex);
      if (w >= _wordsInUse)
         return;
      _words[w] &= ~shiftOne(bitIndex & 63);
      _recalculateWordsInUse();
   }

   void Dbitset::set(int bitIndex, bool value)
   {
      if (value)
         set(bitIndex);
      else
         reset(bitIndex);
   }

   void Dbitset::flip(int bitIndex)
   {
      int w = _wordIndex(bitIndex);
      _words[w] ^= shiftOne(bitIndex & 63);
      _expandTo(w);
      _recalculateWordsInUse();
   }

   void Dbitset::set(int fromIndex, int toIndex)
   {
      if (fromIndex >= toIndex)
         return;

      int f = _wordIndex(fromIndex);
      int l = _wordIndex(toIndex - 1);
      // The range excludes toIndex. For 60 to 70, first covers bits 60 to 63 of word 0 and last
      // covers bits 0 to 5 of word 1. With toIndex 64, shiftOne(64) is 0 and 0 - 1 wraps to all
      // ones, so the whole word is covered.
      qword first = _ALL_ONES << (fromIndex & 63);
      qword last = shiftOne(toIndex - 64 * l) - 1;

      // bounds of both ends are checked before anything changes
      qword &wl = _words[l];
      qword &wf = _words[f];
      // Within one word the range is the overlap of both masks; applying them one after the other
      // would set bits outside it.
      if (f == l)
         wf |= first & last;
      else
      {
         wf |= first;
         for (int i = f + 1; i < l; i++)
            _words[i] = _ALL_ONES;
         wl |= last;
      }
      _recalculateWordsInUse();
   }

   void Dbitset::set()
   {
      set(0, _length);
   }

   void Dbitset::flip(int fromIndex, int toIndex)
   {
      if (fromIndex >= toIndex)
         return;

      int f = _wordIndex(fromIndex);
      int l = _wordIndex(toIndex - 1);
      qword first = _ALL_ONES << (fromIndex & 63);
      qword last = shiftOne(toIndex - 64 * l) - 1;

      qword &wl = _words[l];
      qword &wf = _words[f];
      _expandTo(l);
      if (f == l)
         wf ^= first & last;
      else
      {
         wf ^= first;
         for (int i = f + 1; i < l; i++)
            _words[i] ^= _ALL_ONES;
         wl ^= last;
      }
      _recalculateWordsInUse();
   }

   void Dbitset::flip()
   {
      flip(0, _length);
   }

   void Dbitset::clear()
   {
      for (int i = _wordsInUse - 1; i >= 0; i--)
         _words[i] = 0;
      _wordsInUse = 0;
   }

   void Dbitset::zeroFill()
   {
      _words.zerofill();
      _recalculateWordsInUse();
   }

   void Dbitset::orWith(const Dbitset &other)
   {
      int n = _wordsInUse > other._wordsInUse ? _wordsInUse : other._wordsInUse;
      for (int i = 0; i < n; i++)
         _words[i] |= other._words[i];
      // OR cannot turn a non-zero word into zero, so the larger count stays exact without a scan.
      _wordsInUse = n;
   }

   void Dbitset::andWith(const Dbitset &other)
   {
      // Words in which other has no ones can only become zero, so they are cleared first and the
      // loop below stays within both counts.
      while (_wordsInUse > other._wordsInUse)
         _words[--_wordsInUse] = 0;
      for (int i = 0; i < _wordsInUse; i++)
         _words[i] &= other._words[i];
      _recalculateWordsInUse();
   }

   void Dbitset::andNotWith(const Dbitset &other)
   {
      int n = _wordsInUse < other._wordsInUse ? _wordsInUse : other._wordsInUse;
      for (int i = n - 1; i >= 0; i--)
         _words[i] &= ~other._words[i];
      _recalculateWordsInUse();
   }

   void Dbitset::xorWith(const Dbitset &other)
   {
      int n = _wordsInUse > other._wordsInUse ? _wordsInUse : other._wordsInUse;
      for (int i = 0; i < n; i++)
         _words[i] ^= other._words[i];
      _wordsInUse = n;
      // Equal top words cancel to zero, so the larger count may be too high.
      _recalculateWordsInUse();
   }

   void Dbitset::bsOrBs(const Dbitset &a, const Dbitset &b)
   {
      // The result may be a or b itself, since each word is read before it is written. Words from
      // n up to this set's old count still hold its former contents and have to be cleared.
      int n = a._wordsInUse > b._wordsInUse ? a._wordsInUse : b._wordsInUse;
      for (int i = 0; i < n; i++)
         _words[i] = a._words[i] | b._words[i];
      for (int i = n; i < _wordsInUse; i++)
         _words[i] = 0;
      _wordsInUse = n;
   }

   void Dbitset::bsAndBs(const Dbitset &a, const Dbitset &b)
   {
      // Past a's count the result is zero whatever b holds. Up to it b is read by index, so b
      // needs at least that many words.
      int n = a._wordsInUse;
      for (int i = 0; i < n; i++)
         _words[i] = a._words[i] & b._words[i];
      for (int i = n; i < _wordsInUse; i++)
         _words[i] = 0;
      _recalculateWordsInUse();
   }

   void Dbitset::bsAndNotBs(const Dbitset &a, const Dbitset &b)
   {
      int n = a._wordsInUse;
      for (int i = 0; i < n; i++)
         _words[i] = a._words[i] & ~b._words[i];
      for (int i = n; i < _wordsInUse; i++)
         _words[i] = 0;
      _recalculateWordsInUse();
   }

   bool Dbitset::equals(const Dbitset &other) const
   {
      // Lengths are not compared: sets of 64 and 128 bits with the same ones are equal. Unequal
      // counts settle it, because the count marks the highest non-zero word.
      if (_wordsInUse != other._wordsInUse)
         return false;
      for (int i = 0; i < _wordsInUse; i++)
         if (_words[i] != other._words[i])
            return false;
      return true;
   }

   bool Dbitset::isSubsetOf(const Dbitset &other) const
   {
      for (int i = 0; i < _wordsInUse; i++)
         if ((_words[i] & ~other._words[i]) != 0)
            return false;
      return true;
   }

   bool Dbitset::isProperSubsetOf(const Dbitset &other) const
   {
      if (_wordsInUse == 0)
         return false;
      bool other_has_more = false;
      for (int i = 0; i < _wordsInUse; i++)
      {
         qword mine = _words[i], theirs = other._words[i];
         if ((mine & ~theirs) != 0)
            return false;
         if ((theirs & ~mine) != 0)
            other_has_more = true;
      }
      return other_has_more;
   }

   bool Dbitset::intersects(const Dbitset &other) const
   {
      int n = _wordsInUse < other._wordsInUse ? _wordsInUse : other._wordsInUse;
      for (int i = n - 1; i >= 0; i--)
         if ((_words[i] & other._words[i]) != 0)
            return true;
      return false;
   }

   int Dbitset::bitsNumber() const
   {
      int sum = 0;
      for (int i = 0; i < _wordsInUse; i++)
         sum += _bitCount(_words[i]);
      return sum;
   }

   int Dbitset::nextSetBit(int fromIndex) const
   {
      int w = _wordIndex(fromIndex);
      if (w >= _wordsInUse)
         return -1;

      // The mask drops ones below fromIndex, while fromIndex itself still counts. With ones at 3
      // and 70, a search from 4 finds word 0 empty after masking and returns 1 * 64 + 6 = 70.
      qword word = _words[w] & (_ALL_ONES << (fromIndex & 63));
      const qword *words = _words.data();
      while (word == 0)
      {
         if (++w == _wordsInUse)
            return -1;
         word = words[w];
      }
      return w * 64 + _leastSignificantBitPosition(word);
   }

   int Dbitset::_bitCount(qword word)
   {
      // Adds neighbouring counts in place, first in groups of 2 bits, then of 4 and 8: the byte
      // 0xFF goes through 0xAA and 0x44 to 0x08.
      word = word - ((word >> 1) & 0x5555555555555555ULL);
      word = (word & 0x3333333333333333ULL) + ((word >> 2) & 0x3333333333333333ULL);
      word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
      word = word + (word >> 8);
      word = word + (word >> 16);
      word = word + (word >> 32);
      // The folding leaves partial sums in the higher bytes, so only the low 7 bits are kept,
      // enough for the maximum of 64.
      return (int)(word & 0x7F);
   }

   int Dbitset::_leastSignificantBitPosition(qword word)
   {
      // The builtin's result is undefined for 0.
      if (word == 0)
         return -1;
      return __builtin_ctzll(word);
   }

   Dbitset::qword Dbitset::shiftOne(int n)
   {
      // Shifting a 64-bit value by 64 is undefined in C++; the 0 returned instead is what the
      // range masks build on.
      if (n < 0 || n >= 64)
         return 0;
      return 1ULL << n;
   }

   void Dbitset::_expandTo(int wordIndex)
   {
      int required = wordIndex + 1;
      if (_wordsInUse < required)
         _wordsInUse = required;
   }

   void Dbitset::_recalculateWordsInUse()
   {
      const qword *words = _words.data();
      int i = _wordsNumber - 1;
      while (i >= 0 && words[i] == 0)
         i--;
      _wordsInUse = i + 1;
   }

   //
   // Iterator
   //

   Dbitset::Iterator::Iterator(Dbitset &bitset)
       : _wordsInUse(bitset._wordsInUse), _words(bitset._words.data()), _wordNumber(-1), _byteNumber(0), _listPos(0),
         _currentWord(nullptr), _currentList(nullptr), _byteOffset(0), _wordOffset(0)
   {
   }

   // Works on the word pointer and count taken at construction, which are not refreshed here. Ones
   // added later in higher words are not visited, and resizing the set can leave the pointer
   // stale.
   int Dbitset::Iterator::begin()
   {
      _allIndexes();
      if (_wordsInUse == 0)
         return -1;
      _wordNumber = -1;
      _currentWord = nullptr;
      _currentList = nullptr;
      return next();
   }

   // First non-zero byte of the current word at or after firstByte; its
   // first position as a bit number, or -1.
   int Dbitset::Iterator::_scanBytesFrom(int firstByte)
   {
      qword w = *_currentWord;
      for (int k = firstByte; k < 8; k++)
      {
         int v = (int)((w >> (8 * k)) & 0xFF);
         if (v != 0)
         {
            _byteNumber = k;
            _byteOffset = 8 * k;
            _currentList = &_allIndexes().lists[v];
            _listPos = 0;
            return _wordOffset + _byteOffset + _currentList->data()[0];
         }
      }
      return -1;
   }

   // Continues at the nearest level that still has ones: the rest of the current byte's list, then
   // later bytes of the word, then the next non-zero word. For ones at 1, 9 and 130, begin()
   // returns 1, the next call finds 9 in byte 1, and the one after it finds 128 + 2 in word 2.
   int Dbitset::Iterator::next()
   {
      if (_currentList != nullptr && _listPos + 1 < _currentList->size())
      {
         _listPos++;
         return _wordOffset + _byteOffset + _currentList->data()[_listPos];
      }

      if (_currentWord != nullptr)
      {
         int res = _scanBytesFrom(_byteNumber + 1);
         if (res != -1)
            return res;
      }

      while (true)
      {
         _wordNumber++;
         if (_wordNumber >= _wordsInUse)
         {
            // Parking the number at the count keeps further calls returning -1 without letting it
            // grow.
            _wordNumber = _wordsInUse;
            _currentWord = nullptr;
            _currentList = nullptr;
            return -1;
         }
         if (_words[_wordNumber] == 0)
            continue;
         _currentWord = _words + _wordNumber;
         _wordOffset = _wordNumber * 64;
         // This word is non-zero, so the scan finds a byte and cannot return -1.
         return _scanBytesFrom(0);
      }
   }
} // namespace tavrel
