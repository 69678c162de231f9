#ifndef TAVREL_FOUNDATION_LZW_DECODER_H
#define TAVREL_FOUNDATION_LZW_DECODER_H

#include "foundation/array.h"
#include "foundation/bitinworker.h"
#include "foundation/exception.h"
#include "foundation/io_base.h"
#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"

namespace tavrel
{
   class LzwDict;

   // The bytes of dictionary entries already expanded once, kept for one
   // reader that decodes many records through one dictionary: an entry is
   // then copied instead of walked prefix by prefix, which costs one
   // dependent memory read per byte. Follows the dictionary's stamp, and
   // forgets everything past a bounded size. One thread at a time.
   class LzwExpansionCache
   {
   public:
      LzwExpansionCache();
      ~LzwExpansionCache();
      LzwExpansionCache(const LzwExpansionCache &) = delete;
      LzwExpansionCache &operator=(const LzwExpansionCache &) = delete;

      // code names an entry (above the alphabet size); first to last byte,
      // valid until the next expand. A code beyond the dictionary fails with
      // the dictionary's index error, as a walk would.
      void expand(LzwDict &dict, int code, const byte *&bytes, int &length);

      enum
      {
         MAX_BYTES = 1 << 24
      };

   private:
      struct Span
      {
         int offset;
         int length;
      };
      // Entries by chunks of CHUNK, each made at the first expansion of one of its entries: a reader that
      // decodes a few records touches a few chunks, not a table the size of the dictionary.
      enum
      {
         CHUNK_BITS = 10,
         CHUNK = 1 << CHUNK_BITS
      };
      void _forget();

      unsigned long long _stamp;
      // per entry (code - alphabet - 1): start in _bytes (-1 not yet known) and length
      Array<Span *> _chunks;
      Array<byte> _bytes;
   };

   // Expands fixed-width LZW codes from a shared dictionary; never adds an
   // entry, so every code must name a literal or an existing entry.
   class LzwDecoder
   {
   public:
      DECL_ERROR;

      // The dictionary must be initialised (or loaded) already.
      LzwDecoder(LzwDict &dict, Scanner &scanner);
      ~LzwDecoder();

      LzwDecoder(const LzwDecoder &) = delete;
      LzwDecoder &operator=(const LzwDecoder &) = delete;

      // Inline for the expanded bytes of the current code: a scan decodes
      // every byte of every candidate record through here.
      bool isEOF()
      {
         return _cached_left == 0 && _symbolsBuf.size() == 0 && _bitin.isEOF();
      }
      int get()
      {
         if (_cached_left > 0)
         {
            _cached_left--;
            return *_cached++;
         }
         if (_symbolsBuf.size() > 0)
            return _symbolsBuf.pop();
         return _expandNextCode();
      }

      // Optional, not owned: expanded entries are taken from it.
      LzwExpansionCache *expansion_cache;

   private:
      int _expandNextCode();

      LzwDict &_dict;
      BitInWorker _bitin;
      TAVREL_POOL_MEMBER(Array<byte>, _symbolsBuf);
      // the rest of the current code's entry, read in place from the
      // expansion cache (which expands nothing else before it is used up)
      const byte *_cached;
      int _cached_left;
   };

   // A Scanner whose bytes come from a decoder; reads forward only.
   class LzwScanner : public Scanner
   {
   public:
      DECL_ERROR;

      explicit LzwScanner(LzwDecoder &decoder);
      ~LzwScanner() override;

      using Scanner::read;
      void read(int length, void *res) override;
      void skip(int n) override;
      bool isEOF() override;
      int lookNext() override;
      void seek(int pos, int from) override;
      int length() override;
      int tell() override;
      byte readByte() override;

   private:
      LzwDecoder &_decoder;
   };
} // namespace tavrel

#endif
