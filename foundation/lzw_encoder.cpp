/*
 * Greedy LZW compression: the longest string found so far in the shared dictionary is held as a
 * pending code, written once the next byte no longer extends it. LzwOutput feeds the same path
 * from code that writes to an Output. The last code waits for finish(), which the destructor also
 * runs.
 */
#include "foundation/lzw_encoder.h"

#include "foundation/lzw_dictionary.h"

namespace tavrel
{
   IMPL_ERROR(LzwEncoder, "LZW encoder")

   LzwEncoder::LzwEncoder(LzwDict &dict, Output &out)
       : _dict(dict), _bitout(dict.getBitCodeSize(), out), _string(-1), _char(0), _isFinished(false)
   {
      _dict.prepareEncoding();
   }

   LzwEncoder::~LzwEncoder()
   {
      finish();
   }

   void LzwEncoder::start()
   {
      _isFinished = false;
   }

   // With alphabet size 256 and an empty dictionary, bytes 97, 97, 97 write 97, add entry 257 and
   // leave 257 pending.
   int LzwEncoder::send(int c)
   {
      if (_string == -1)
      {
         _string = c;
         return _string;
      }

      _char = (byte)c;
      int hash = _dict.hashFunction(_string, _char);
      int code = _dict.dictSearch(_string, _char, hash);

      if (code != -1)
         _string = code;
      else
      {
         // a full dictionary adds nothing and the output stays decodable
         _dict.addElem(_string, _char, hash);
         _bitout.writeBits(_string);
         _string = c;
      }
      return _string;
   }

   void LzwEncoder::finish()
   {
      // The destructor may follow an explicit finish(); the bit output is then not closed twice.
      if (_isFinished)
         return;
      // A run without bytes has no code to write.
      if (_string != -1)
         _bitout.writeBits(_string);
      _bitout.close();
      _string = -1;
      _isFinished = true;
   }

   //
   // LzwOutput
   //

   LzwOutput::LzwOutput(LzwEncoder &encoder) : _encoder(encoder)
   {
   }

   LzwOutput::~LzwOutput()
   {
   }

   void LzwOutput::write(const void *data, int size)
   {
      const byte *p = (const byte *)data;
      for (int i = 0; i < size; i++)
         _encoder.send(p[i]);
   }

   void LzwOutput::writeByte(byte value)
   {
      _encoder.send(value);
   }

   void LzwOutput::seek(int /*offset*/, int /*from*/)
   {
      throw Error("can not 'seek' in LZW-output");
   }

   int LzwOutput::tell()
   {
      throw Error("can not 'tell' in LZW-output");
   }

   // Pending bytes stay in the encoder, as the next byte may still extend their string.
   void LzwOutput::flush()
   {
   }
} // namespace tavrel
