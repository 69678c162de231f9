#include "foundation/lzw_dictionary.h"

#include <atomic>

#include "foundation/output.h"
#include "foundation/scanner.h"

namespace tavrel
{
   IMPL_ERROR(LzwDict, "LZW dictionary")

   LzwDict::LzwDict()
       : _nextCode(0), _freePtr(0), _chainsPending(false), _imageEntries(-1), TAVREL_POOL_MEMBER_INIT(_storage),
         TAVREL_POOL_MEMBER_INIT(_nextPointers), TAVREL_POOL_MEMBER_INIT(_hashKeys)
   {
      // pooled arrays come back with an earlier dictionary's contents
      _storage.clear();
      _nextPointers.clear();
      _hashKeys.clear();
      reset();
   }

   LzwDict::LzwDict(int alphabetSize, int bitCodeSize)
       : _nextCode(0), _freePtr(0), _chainsPending(false), _imageEntries(-1), TAVREL_POOL_MEMBER_INIT(_storage),
         TAVREL_POOL_MEMBER_INIT(_nextPointers), TAVREL_POOL_MEMBER_INIT(_hashKeys)
   {
      _storage.clear();
      _nextPointers.clear();
      _hashKeys.clear();
      reset();
      init(alphabetSize, bitCodeSize);
   }

   LzwDict::~LzwDict()
   {
   }

   void LzwDict::init(int alphabetSize, int bitCodeSize)
   {
      if (bitCodeSize < 8 || bitCodeSize > 16)
         throw Error("unexpected bit code size");

      _newStamp();
      _alphabetSize = alphabetSize;
      _nextCode = alphabetSize + 1;
      _maxCode = (1 << bitCodeSize) - 1;
      _bitCodeSize = bitCodeSize;
      _hashingShift = 8;
      _freePtr = 0;
      _storage.clear();
      _resetChains();
      _modified = true;
   }

   void LzwDict::_resetChains()
   {
      _chainsPending = false;
      _hashKeys.resize(HASH_SIZE);
      // all bytes 0xFF: no first entry (-1) and NO_PAIR
      _hashKeys.fffill();
      _nextPointers.resize(HASH_SIZE);
      _nextPointers.fffill();
   }

   void LzwDict::prepareEncoding()
   {
      if (!_chainsPending)
         return;
      _resetChains();
      _chainInCodeOrder();
   }

   void LzwDict::_chainInCodeOrder()
   {
      _Bucket *keys = _hashKeys.data();
      int *nextp = _nextPointers.data();
      const _DictElement *st = _storage.data();
      // from the newest entry back, each one goes to the head of its bucket; a loaded prefix lies below
      // 65536, so its bucket does too
      for (int i = _storage.size() - 1; i >= 0; i--)
      {
         _Bucket &bucket = keys[hashFunction(st[i].prefix, st[i].c)];
         nextp[i] = bucket.first;
         _setHead(bucket, i);
      }
   }

   // e names an entry of _storage: every caller has just appended or checked it
   void LzwDict::_setHead(_Bucket &bucket, int e)
   {
      const _DictElement &entry = _storage.data()[e];
      bucket.first = e;
      bucket.first_pair = _pairKey(entry.prefix, entry.c);
   }

   void LzwDict::_newStamp()
   {
      static std::atomic<unsigned long long> last{0};
      _stamp = ++last;
      // the entries may change meaning: the kept image no longer holds
      _imageEntries = -1;
   }

   void LzwDict::reset()
   {
      _newStamp();
      _alphabetSize = -1;
      _modified = false;
      _hashingShift = 8;
      _bitCodeSize = 16;
      _maxCode = 65535;
   }

   bool LzwDict::isInitialized() const
   {
      return _alphabetSize != -1;
   }

   int LzwDict::getAlphabetSize()
   {
      return _alphabetSize;
   }

   int LzwDict::getBitCodeSize()
   {
      return _bitCodeSize;
   }

   int LzwDict::getSize() const
   {
      if (!isInitialized())
         return 0;
      return _storage.size();
   }

   bool LzwDict::isModified()
   {
      return _modified;
   }

   void LzwDict::resetModified()
   {
      _modified = false;
   }

   int LzwDict::dictSearch(int code, byte c, int hash) const
   {
      // an encoder has readied them; a caller that looks entries up by itself gets them built here
      if (_chainsPending)
         const_cast<LzwDict *>(this)->prepareEncoding();
      const _Bucket &bucket = _hashKeys[hash];
      int e = bucket.first;
      if (e == -1)
         return -1;
      const int *next = _nextPointers.data();
      unsigned pair = _pairKey(code, c);
      if (pair != NO_PAIR)
      {
         // the head's pair is known without reading its entry
         if (bucket.first_pair == pair)
            return e + _alphabetSize + 1;
         e = next[e];
      }

      const _DictElement *st = _storage.data();
      while (e != -1)
      {
         if (st[e].c == c && st[e].prefix == code)
            return e + _alphabetSize + 1;
         e = next[e];
      }
      return -1;
   }

   bool LzwDict::addElem(int code, byte c, int hash)
   {
      if (_nextCode > _maxCode)
         return false;
      prepareEncoding();

      _Bucket &head = _hashKeys[hash];
      int idx = _freePtr;

      _DictElement &elem = _storage.push();
      elem.prefix = code;
      elem.c = c;
      // new entries go to the chain's end, so the oldest equal entry wins
      if (head.first == -1)
         _setHead(head, idx);
      else
      {
         int *next = _nextPointers.data();
         int e = head.first;
         while (next[e] != -1)
            e = next[e];
         next[e] = idx;
      }
      _freePtr++;
      _nextCode++;
      _modified = true;
      return true;
   }

   void LzwDict::appendExpansion(int code, Array<byte> &dest) const
   {
      // the errors of a walk through getChar and getPrefix, which look at
      // the character first
      if (_alphabetSize == -1)
         _throwNotInitialized("getChar");
      const _DictElement *entries = _storage.data();
      int count = _storage.size();
      int len = 1;
      for (int c = code; c > _alphabetSize; len++)
      {
         int idx = c - _alphabetSize - 1;
         if (idx >= count)
            _arrayThrowInvalidIndex("", idx, count);
         c = entries[idx].prefix;
      }

      int start = dest.size();
      dest.resize(start + len);
      byte *out = dest.data() + start + len;
      int c = code;
      for (; c > _alphabetSize; c = entries[c - _alphabetSize - 1].prefix)
         *--out = entries[c - _alphabetSize - 1].c;
      *--out = (byte)c;
   }

   void LzwDict::_throwNotInitialized(const char *what)
   {
      throw Error("%s(): not initialized", what);
   }

   // Little-endian, as Output::writeBinaryInt writes it.
   static void _putInt(byte *p, int value)
   {
      unsigned v = (unsigned)value;
      p[0] = (byte)v;
      p[1] = (byte)(v >> 8);
      p[2] = (byte)(v >> 16);
      p[3] = (byte)(v >> 24);
   }

   void LzwDict::save(Output &out)
   {
      int size = 0;
      const byte *image = getImage(size);
      out.write(image, size);
   }

   const byte *LzwDict::getImage(int &size)
   {
      _modified = false;

      if (!isInitialized())
      {
         // an uninitialised dictionary has no entries to speak of
         int words[5] = {-1, 0, 0, _bitCodeSize, 0};
         _image.clear_resize(20);
         for (int k = 0; k < 5; k++)
            _putInt(_image.data() + 4 * k, words[k]);
         _imageEntries = -1;
         size = _image.size();
         return _image.data();
      }

      // Entries are only ever appended, and init, reset and load lay the image out anew: the entries
      // already in it stay as they are, and only the head, the new entries and the counter are written.
      int n = _storage.size();
      int from = _imageEntries >= 0 && _imageEntries <= n ? _imageEntries : 0;
      _image.resize(16 + 5 * n + 4);
      byte *p = _image.data();
      int head[4] = {_alphabetSize, _nextCode, n, _bitCodeSize};
      for (int k = 0; k < 4; k++)
         _putInt(p + 4 * k, head[k]);
      p += 16 + 5 * from;
      const _DictElement *st = _storage.data();
      for (int i = from; i < n; i++, p += 5)
      {
         _putInt(p, st[i].prefix);
         p[4] = st[i].c;
      }
      _putInt(p, _freePtr);
      _imageEntries = n;
      size = _image.size();
      return _image.data();
   }

   void LzwDict::saveFull(Output &out)
   {
      TAVREL_POOL_LOCAL(Array<byte>, MarkedHashCodes);
      MarkedHashCodes.resize(HASH_SIZE);
      MarkedHashCodes.zerofill();

      save(out);

      if (!isInitialized())
         return;
      prepareEncoding();

      byte *marked = MarkedHashCodes.data();
      const int *next = _nextPointers.data();
      const _Bucket *keys = _hashKeys.data();
      const _DictElement *st = _storage.data();

      for (int i = 0; i < _storage.size(); i++)
      {
         int hash = hashFunction(st[i].prefix, st[i].c);
         if (marked[hash] || keys[hash].first == -1)
            continue;
         out.writeBinaryInt(hash);
         for (int e = keys[hash].first; e != -1; e = next[e])
            out.writeBinaryInt(e);
         out.writeBinaryInt(-1);
         marked[hash] = 1;
      }
   }

   void LzwDict::load(Scanner &scanner)
   {
      _newStamp();
      _modified = false;
      try
      {
         _load(scanner);
      }
      catch (...)
      {
         // a half-read image must not be used: leave an empty, uninitialised
         // dictionary whose lookups fail instead of reading stale entries
         _alphabetSize = -1;
         _nextCode = 0;
         _freePtr = 0;
         _chainsPending = false;
         _storage.clear();
         _hashKeys.clear();
         _nextPointers.clear();
         throw;
      }
   }

   void LzwDict::_load(Scanner &scanner)
   {
      int alphabet = scanner.readBinaryInt();
      int next_code = scanner.readBinaryInt();
      int n = scanner.readBinaryInt();
      int width = scanner.readBinaryInt();

      // Everything is checked before anything is allocated, so a damaged
      // stored image gives a clear error rather than a huge allocation or
      // entries that decode into garbage.
      if (width < 8 || width > 16)
         throw Error("damaged image: code width %d", width);
      int max_code = (1 << width) - 1;

      if (alphabet != -1 && (alphabet < 1 || alphabet > 256))
         throw Error("damaged image: alphabet size %d", alphabet);

      int capacity = (alphabet == -1 || alphabet >= max_code) ? 0 : max_code - alphabet;
      if (n < 0 || n > capacity)
         throw Error("damaged image: %d entries do not fit the code space", n);
      if (alphabet != -1 && next_code != alphabet + 1 + n)
         throw Error("damaged image: next code %d does not match %d entries", next_code, n);

      _storage.clear_resize(n);
      _DictElement *st = _storage.data();
      // The entries are read where they lie when the image is in memory (a session's first search
      // loads one of 64K entries), else copied out of the scanner.
      const byte *e = nullptr;
      BufferScanner *in_memory = dynamic_cast<BufferScanner *>(&scanner);
      if (in_memory != nullptr && in_memory->length() - in_memory->tell() >= 5 * n)
      {
         e = (const byte *)in_memory->curptr();
         in_memory->skip(5 * n);
      }
      TAVREL_POOL_LOCAL(Array<byte>, entries);
      if (e == nullptr)
      {
         entries.clear_resize(5 * n);
         scanner.read(5 * n, entries.data());
         e = entries.data();
      }
      for (int i = 0; i < n; i++, e += 5)
      {
         int prefix = (int)((unsigned)e[0] | ((unsigned)e[1] << 8) | ((unsigned)e[2] << 16) | ((unsigned)e[3] << 24));
         byte c = e[4];
         // a prefix names a literal or an earlier entry; this also rules out
         // cycles in the decoder's walk
         int own_code = alphabet + 1 + i;
         if (prefix < 0 || prefix >= own_code || prefix == alphabet)
            throw Error("damaged image: entry %d has prefix code %d", own_code, prefix);
         st[i].prefix = prefix;
         st[i].c = c;
      }

      int counter = scanner.readBinaryInt();
      if (counter != n)
         throw Error("damaged image: element counter %d does not match %d entries", counter, n);

      _alphabetSize = alphabet;
      _nextCode = alphabet == -1 ? 0 : next_code;
      _bitCodeSize = width;
      _maxCode = max_code;
      _freePtr = counter;

      if (scanner.isEOF() && alphabet != -1)
      {
         // The stored image carries no chains. Every entry was appended to the end of its bucket's
         // chain, so chaining them in code order gives back the chains the saving dictionary had:
         // an encoder after a reload then finds the stored strings, instead of adding them again
         // under new codes and writing its records as literals. Only an encoder needs them, and a
         // session that only searches never makes one: they are chained when the first one starts.
         _hashKeys.clear();
         _nextPointers.clear();
         _chainsPending = true;
         return;
      }
      _resetChains();
      if (scanner.isEOF())
         return;

      // Hash chains of the extended image. Each entry may stand in one chain
      // once, in the bucket of its own pair, so the chains cannot loop.
      TAVREL_POOL_LOCAL(Array<byte>, chained);
      chained.clear_resize(n);
      chained.zerofill();

      _Bucket *keys = _hashKeys.data();
      int *nextp = _nextPointers.data();

      while (!scanner.isEOF())
      {
         int hash = scanner.readBinaryInt();
         if (hash < 0 || hash >= HASH_SIZE)
            throw ArrayError("invalid index %d (size=%d)", hash, (int)HASH_SIZE);
         if (keys[hash].first != -1)
            throw Error("damaged image: bucket %d given twice", hash);

         int prev = -1;
         while (true)
         {
            int e = scanner.readBinaryInt();
            if (e == -1)
            {
               if (prev == -1)
                  throw Error("damaged image: empty chain in bucket %d", hash);
               break;
            }
            if (e < 0 || e >= HASH_SIZE)
               throw ArrayError("invalid index %d (size=%d)", e, (int)HASH_SIZE);
            if (e >= n || chained[e] || hashFunction(st[e].prefix, st[e].c) != hash)
               throw Error("damaged image: element %d in the chain of bucket %d", e, hash);
            chained[e] = 1;
            if (prev == -1)
               _setHead(keys[hash], e);
            else
               nextp[prev] = e;
            prev = e;
         }
      }
   }
} // namespace tavrel
