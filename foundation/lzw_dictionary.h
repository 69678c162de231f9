#ifndef TAVREL_FOUNDATION_LZW_DICTIONARY_H
#define TAVREL_FOUNDATION_LZW_DICTIONARY_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/io_base.h"
#include "foundation/reusable_obj.h"

namespace tavrel
{
   class Output;
   class Scanner;

   // String table of the LZW coder. One dictionary is shared by all compact
   // records of an index: only the encoder adds entries, the decoder only
   // looks codes up, and entries are never removed or changed, so a record
   // decodes with the state it was written with or any later one.
   class LzwDict
   {
   public:
      DECL_ERROR;

      enum
      {
         HASH_SIZE = 65536
      };

      struct _DictElement
      {
         int prefix;
         byte c;
      };

      LzwDict();
      LzwDict(int alphabetSize, int bitCodeSize);
      ~LzwDict();

      LzwDict(const LzwDict &) = delete;
      LzwDict &operator=(const LzwDict &) = delete;

      void init(int alphabetSize, int bitCodeSize);
      void reset();

      bool isInitialized() const;
      int getAlphabetSize();
      int getBitCodeSize();
      int getSize() const;
      bool isModified();
      void resetModified();

      // Changes whenever entries may have changed meaning (init, reset,
      // load), never when entries are only added; no two dictionaries share
      // a value, so caches of decoded entries key on it.
      unsigned long long getStamp() const
      {
         return _stamp;
      }

      int hashFunction(int code, byte c) const
      {
         return code ^ ((int)c << _hashingShift);
      }

      // Code of the entry (code, c) in bucket hash, or -1.
      int dictSearch(int code, byte c, int hash) const;
      // False when the dictionary is full; does not look for an equal entry.
      bool addElem(int code, byte c, int hash);

      // Last character and prefix code of an entry; inline, as the decoder
      // calls them for every byte of every scanned record.
      byte getChar(int code) const
      {
         if (_alphabetSize == -1)
            _throwNotInitialized("getChar");
         return _storage[code - _alphabetSize - 1].c;
      }

      // Appends the string of a code (a literal or an entry), first byte to
      // last, to dest: the expansion cache fills itself through here. One
      // walk for the length, then one that writes back to front in place;
      // getChar and getPrefix one byte at a time would check every step.
      void appendExpansion(int code, Array<byte> &dest) const;

      int getPrefix(int code) const
      {
         if (_alphabetSize == -1)
            _throwNotInitialized("getPrefix");
         return _storage[code - _alphabetSize - 1].prefix;
      }

      // The stored image: header, entries, element counter (no hash chains; load chains the entries
      // again in code order, as they were).
      void save(Output &out);
      // The same image, kept by the dictionary and extended by the entries added since the last call
      // (an index stores it after every insert that grows the dictionary). Valid until the dictionary
      // lays out its image again (getImage, save, saveFull) or ends.
      const byte *getImage(int &size);
      // The image followed by the hash chains, so that a reload keeps the
      // encoder's view of the entries.
      void saveFull(Output &out);
      // Replaces the dictionary by an image read to the end of the scanner.
      void load(Scanner &scanner);
      // Readies the hash chains of a loaded image for dictSearch and addElem; the encoder calls it.
      void prepareEncoding();

   private:
      [[noreturn]] static void _throwNotInitialized(const char *what);
      void _load(Scanner &scanner);
      void _resetChains();
      void _chainInCodeOrder();

      int _hashingShift;
      int _bitCodeSize;
      int _alphabetSize;
      int _maxCode;
      int _nextCode;
      int _freePtr;
      bool _modified;
      // the hash chains of a loaded image are not built yet
      bool _chainsPending;
      unsigned long long _stamp;
      void _newStamp();

      Array<byte> _image;
      // entries laid out in _image; -1 when it is to be laid out anew
      int _imageEntries;

      TAVREL_POOL_MEMBER(Array<_DictElement>, _storage);
      TAVREL_POOL_MEMBER(Array<int>, _nextPointers);
      // A bucket holds its first entry's pair beside its index, so that the common lookups (an empty
      // bucket, or the pair asked for at the head) read one cache line; the encoder's lookups depend on
      // each other and run into cold memory once per byte.
      struct _Bucket
      {
         int first;
         unsigned first_pair; // _pairKey of the first entry; NO_PAIR when it has none
      };
      enum : unsigned
      {
         NO_PAIR = 0xFFFFFFFFu
      };
      // Codes below 2^23 (every code of a 16-bit dictionary) give keys below 2^31, never NO_PAIR.
      static unsigned _pairKey(int code, byte c)
      {
         return (unsigned)code < (1u << 23) ? ((unsigned)code << 8) | c : NO_PAIR;
      }
      void _setHead(_Bucket &bucket, int e);
      TAVREL_POOL_MEMBER(Array<_Bucket>, _hashKeys);
   };
} // namespace tavrel

#endif
