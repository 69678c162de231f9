#include "foundation/lzw_decoder.h"

#include "foundation/lzw_dictionary.h"

namespace tavrel
{
   IMPL_ERROR(LzwDecoder, "LZW decoder")
   IMPL_ERROR(LzwScanner, "LZW scanner")

   LzwDecoder::LzwDecoder(LzwDict &dict, Scanner &scanner)
       : _dict(dict), _bitin(dict.getBitCodeSize(), scanner), TAVREL_POOL_MEMBER_INIT(_symbolsBuf)
   {
      _symbolsBuf.clear();
   }

   LzwDecoder::~LzwDecoder()
   {
   }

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

      // entries name only earlier codes, so this walk ends; a code beyond
      // the dictionary fails with the dictionary's index error
      while (code > alphabet)
      {
         _symbolsBuf.push(_dict.getChar(code));
         code = _dict.getPrefix(code);
      }
      return code;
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
