/*
 * Turns a stream of dictionary codes back into bytes. The decoder reads a code only when the bytes
 * of the previous one are used up, then returns the first byte and leaves the rest either in the
 * expansion cache or on a stack. The cache keeps expanded entries back to back in one byte array,
 * found through chunked spans. The scanner at the end passes decoded bytes on to code that expects
 * a Scanner.
 */
#include "foundation/lzw_decoder.h"

#include "foundation/lzw_dictionary.h"

namespace tavrel
{
   IMPL_ERROR(LzwDecoder, "LZW decoder")
   IMPL_ERROR(LzwScanner, "LZW scanner")

   LzwDecoder::LzwDecoder(LzwDict &dict, Scanner &scanner)
       : expansion_cache(nullptr), _dict(dict), _bitin(dict.getBitCodeSize(), scanner),
         TAVREL_POOL_MEMBER_INIT(_symbolsBuf), _cached(nullptr), _cached_left(0)
   {
      _symbolsBuf.clear();
   }

   LzwDecoder::~LzwDecoder()
   {
   }

   // Runs from get() once both the cached rest and _symbolsBuf are empty, so bytes of two codes
   // never mix.
   int LzwDecoder::_expandNextCode()
   {
      if (_bitin.isEOF())
         throw Error("end of stream");

      int code;
      _bitin.readBits(code);

      int alphabet = _dict.getAlphabetSize();
      // the alphabet size itself is never written as a code
      if (code == alphabet)
         throw Error("invalid code %d", code);

      // Literals skip the cache, as they are their own single byte.
      if (code > alphabet && expansion_cache != nullptr)
      {
         const byte *bytes;
         int length;
         expansion_cache->expand(_dict, code, bytes, length);
         _cached = bytes + 1;
         _cached_left = length - 1;
         return bytes[0];
      }

      // entries name only earlier codes, so this walk ends; a code beyond
      // the dictionary fails with the dictionary's index error
      while (code > alphabet)
      {
         // The walk meets the last byte first, so pushing here and popping in get() restores the
         // order. With alphabet 256, if 258 is (257, 'c') and 257 is (97, 'b'), it pushes c, b and
         // returns 97; get() then yields b, c.
         _symbolsBuf.push(_dict.getChar(code));
         code = _dict.getPrefix(code);
      }
      return code;
   }

   //
   // LzwExpansionCache
   //

   LzwExpansionCache::LzwExpansionCache() : _stamp(0)
   {
   }

   LzwExpansionCache::~LzwExpansionCache()
   {
      _forget();
   }

   void LzwExpansionCache::_forget()
   {
      for (int i = 0; i < _chunks.size(); i++)
         delete[] _chunks[i];
      _chunks.clear();
      _bytes.clear();
   }

   void LzwExpansionCache::expand(LzwDict &dict, int code, const byte *&bytes, int &length)
   {
      // Checked before expanding, so bytes handed out by this call stay valid until the next one,
      // and a single entry may carry the array past MAX_BYTES.
      if (_stamp != dict.getStamp() || _bytes.size() > MAX_BYTES)
      {
         _stamp = dict.getStamp();
         _forget();
      }

      int alphabet = dict.getAlphabetSize();
      // With alphabet 256, code 1500 gives idx 1243, which is chunk 1, slot 219.
      int idx = code - alphabet - 1;
      const int chunk = idx >> CHUNK_BITS;
      if (chunk < _chunks.size() && _chunks[chunk] != nullptr)
      {
         const Span &known = _chunks[chunk][idx & (CHUNK - 1)];
         if (known.offset >= 0)
         {
            bytes = _bytes.data() + known.offset;
            length = known.length;
            return;
         }
      }

      int start = _bytes.size();
      // Expanding comes before the chunk is touched, so a code that fails leaves no span behind.
      dict.appendExpansion(code, _bytes);
      int len = _bytes.size() - start;

      if (chunk >= _chunks.size())
         _chunks.expandFill(chunk + 1, nullptr);
      if (_chunks[chunk] == nullptr)
      {
         // Offset -1 marks an entry as not yet expanded; 0 is a real start.
         Span *made = new Span[CHUNK];
         for (int i = 0; i < CHUNK; i++)
            made[i] = Span{-1, 0};
         _chunks[chunk] = made;
      }
      _chunks[chunk][idx & (CHUNK - 1)] = Span{start, len};
      bytes = _bytes.data() + start;
      length = len;
   }

   //
   // LzwScanner
   //

   LzwScanner::LzwScanner(LzwDecoder &decoder) : _decoder(decoder)
   {
   }

   LzwScanner::~LzwScanner()
   {
   }

   // Running out of codes midway throws the decoder's error, with the earlier bytes already stored
   // in res.
   void LzwScanner::read(int length, void *res)
   {
      byte *p = (byte *)res;
      for (int i = 0; i < length; i++)
         p[i] = (byte)_decoder.get();
   }

   byte LzwScanner::readByte()
   {
      return (byte)_decoder.get();
   }

   bool LzwScanner::isEOF()
   {
      return _decoder.isEOF();
   }

   // Skipping, peeking, seeking and size queries all throw, because the decoder hands out each
   // byte once and keeps no position.
   void LzwScanner::skip(int /*n*/)
   {
      throw Error("skip is not implemented");
   }

   int LzwScanner::lookNext()
   {
      throw Error("lookNext is not implemented");
   }

   void LzwScanner::seek(int /*pos*/, int /*from*/)
   {
      throw Error("seek is not implemented");
   }

   int LzwScanner::length()
   {
      throw Error("length is not implemented");
   }

   int LzwScanner::tell()
   {
      throw Error("tell is not implemented");
   }
} // namespace tavrel
