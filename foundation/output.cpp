/*
 * Provides the formatting helpers shared by all byte sinks, and four sinks: a char array, a file,
 * standard output and one that discards its data. The text, binary and packed helpers turn their
 * value into bytes and end in the virtual write() or writeByte(), so a sink mainly has to supply
 * write(), seek(), tell() and flush(). The printf family first formats into a scratch array and
 * passes the finished text on in one write(). Only the file sink can seek; the other three throw.
 */
#include "foundation/output.h"

#include <climits>
#include <cstring>
#include <sys/types.h>

#include "foundation/reusable_obj.h"

namespace tavrel
{
   IMPL_ERROR(Output, "output")

   Output::~Output()
   {
   }

   void Output::writeByte(byte value)
   {
      write(&value, 1);
   }

   void Output::writeChar(char c)
   {
      write(&c, 1);
   }

   void Output::writeCR()
   {
      writeChar('\n');
   }

   void Output::writeString(const char *str)
   {
      write(str, (int)strlen(str));
   }

   void Output::writeDecimal(int value)
   {
      // The longest text, "-2147483648", takes 11 characters, so 12 are enough.
      char digits[12];
      int at = (int)sizeof(digits);
      // the magnitude in unsigned arithmetic: INT_MIN has no positive int
      unsigned int rest = value < 0 ? 0u - (unsigned int)value : (unsigned int)value;
      // Digits are produced last first, so the buffer is filled from its end: -305 stores 5, 0, 3
      // and then the sign, leaving at = 8 and 4 bytes to write. The do loop runs once even for 0,
      // which gives "0".
      do
      {
         digits[--at] = (char)('0' + rest % 10);
         rest /= 10;
      } while (rest != 0);
      if (value < 0)
         digits[--at] = '-';
      write(digits + at, (int)sizeof(digits) - at);
   }

   void Output::writeStringCR(const char *str)
   {
      writeString(str);
      writeCR();
   }

   void Output::writeArray(const Array<char> &data)
   {
      write(data.data(), data.size());
   }

   void Output::writeBinaryWord(unsigned short value)
   {
      byte b[2] = {(byte)(value & 0xFF), (byte)(value >> 8)};
      write(b, 2);
   }

   void Output::writeBinaryDword(unsigned int value)
   {
      // Shifting the bytes out makes the order independent of the host: 0x12345678 is written as
      // 78 56 34 12.
      byte b[4] = {(byte)(value & 0xFF), (byte)((value >> 8) & 0xFF), (byte)((value >> 16) & 0xFF), (byte)(value >> 24)};
      write(b, 4);
   }

   void Output::writeBinaryInt(int value)
   {
      writeBinaryDword((unsigned int)value);
   }

   void Output::writeBinaryFloat(float value)
   {
      unsigned int bits;
      // Copying the bits avoids reading a float through an integer pointer, which the language
      // does not allow; 1.0f is 0x3F800000 and is written as 00 00 80 3F.
      memcpy(&bits, &value, sizeof(bits));
      writeBinaryDword(bits);
   }

   // The packed writers go byte by byte through writeByte, so a sink that
   // overrides it (the LZW output) sees every byte on its own.

   void Output::writePackedShort(short value)
   {
      // Up to 127 one byte is enough. Above that the high byte comes first with its top bit set as
      // the mark of the long form: 300 is written as 0x81 0x2C.
      if (value > 127)
      {
         writeByte((byte)(0x80 + (value >> 8)));
         writeByte((byte)(value & 0xFF));
      }
      else
         writeByte((byte)(value & 0xFF));
   }

   void Output::writePackedUInt(unsigned int value)
   {
      // The loop below writes nothing for 0, which still needs its one byte.
      if (value == 0)
      {
         writeByte(0);
         return;
      }
      while (value != 0)
      {
         // Seven bits per byte, lowest group first; the top bit says that more bytes follow. 300
         // gives 0xAC (44 with the top bit) and then 0x02.
         if (value > 127)
            writeByte((byte)((value & 0x7F) | 0x80));
         else
            writeByte((byte)value);
         value >>= 7;
      }
   }

   void Output::printf(const char *format, ...)
   {
      va_list args;
      va_start(args, format);
      try
      {
         vprintf(format, args);
      }
      catch (...)
      {
         // va_end must run on the throwing path as well, since vprintf() reports its failures by
         // exceptions.
         va_end(args);
         throw;
      }
      va_end(args);
   }

   void Output::printfCR(const char *format, ...)
   {
      va_list args;
      va_start(args, format);
      try
      {
         vprintf(format, args);
      }
      catch (...)
      {
         va_end(args);
         throw;
      }
      va_end(args);
      writeCR();
   }

   void Output::vprintf(const char *format, va_list args)
   {
      TAVREL_POOL_LOCAL(Array<char>, str);

      // a longer buffer left by an earlier call is used as it is; growing to
      // 2048 reserves 4098 bytes by the resize rule
      if (str.size() < 2048)
         str.resize(2048);

      while (true)
      {
         va_list args_copy;
         // Each attempt consumes its argument list, so every pass formats from a fresh copy and
         // args stays usable for the next one.
         va_copy(args_copy, args);
         int n = vsnprintf(str.data(), (size_t)str.size(), format, args_copy);
         va_end(args_copy);

         if (n < 0)
         {
            // A negative result tells no length, so the buffer is doubled and the text tried
            // again; the limit keeps the doubled size within int.
            if (str.size() > INT_MAX / 2)
               throw Error("vprintf(): formatting failed");
            str.resize(str.size() * 2);
         }
         else if (n >= str.size())
         {
            if (n == INT_MAX)
               throw Error("vprintf(): formatted text is too long");
            // The result excludes the final zero, so n equal to the size is already too long. A
            // text of 3000 characters in a buffer of 2048 returns 3000, the buffer grows to 3001
            // and the second pass fits.
            str.resize(n + 1);
         }
         else
         {
            write(str.data(), n);
            return;
         }
      }
   }

   // Works only on sinks whose seek() is implemented; on an ArrayOutput, for instance, it throws.
   void Output::skip(int n)
   {
      seek(n, SEEK_CUR);
   }

   //
   // ArrayOutput
   //

   ArrayOutput::ArrayOutput(Array<char> &buf) : _buf(buf)
   {
      _buf.clear();
   }

   ArrayOutput::~ArrayOutput()
   {
   }

   void ArrayOutput::write(const void *data, int size)
   {
      if (size <= 0)
         return;
      int old = _buf.size();
      _buf.resize(old + size);
      memcpy(_buf.data() + old, data, (size_t)size);
   }

   // Same bytes and growth as write() of one byte, without the copy call;
   // the LZW output writes every code byte by byte.
   void ArrayOutput::writeByte(byte value)
   {
      int old = _buf.size();
      _buf.resize(old + 1);
      _buf.data()[old] = (char)value;
   }

   void ArrayOutput::seek(int /*offset*/, int /*from*/)
   {
      throw Error("not implemented");
   }

   int ArrayOutput::tell()
   {
      return _buf.size();
   }

   void ArrayOutput::flush()
   {
   }

   void ArrayOutput::clear()
   {
      _buf.clear();
   }

   //
   // FileOutput
   //

   FileOutput::FileOutput(Encoding encoding, const char *filename)
   {
      _file = openFile(encoding, filename, "wb");
      if (_file == nullptr)
         throw Error("can't open file %s", filename);
   }

   FileOutput::FileOutput(const char *filename)
   {
      _file = fopen(filename, "wb");
      if (_file == nullptr)
         throw Error("can't open file %s", filename);
   }

   // In append mode the C library puts every write at the end of the file, wherever seek() has
   // moved the position.
   FileOutput::FileOutput(bool append, const char *format, ...)
   {
      char filename[1024];
      va_list args;
      va_start(args, format);
      vsnprintf(filename, sizeof(filename), format, args);
      va_end(args);

      _file = fopen(filename, append ? "ab+" : "wb");
      if (_file == nullptr)
         throw Error("can't open file %s", filename);
   }

   FileOutput::~FileOutput()
   {
      // _file is not null here: a constructor that fails to open the file throws, and then no
      // destructor runs.
      fclose(_file);
   }

   void FileOutput::write(const void *data, int size)
   {
      // fwrite() returns 0 for an empty block, which the test below would take for an error.
      if (size <= 0)
         return;
      if (fwrite(data, (size_t)size, 1, _file) != 1)
         throw Error("file write error in write()");
   }

   void FileOutput::seek(int offset, int from)
   {
      fseeko(_file, (off_t)offset, from);
   }

   int FileOutput::tell()
   {
      off_t pos = ftello(_file);
      // The interface reports positions as int, so a larger one is refused instead of being cut to
      // a wrong value.
      if (pos > (off_t)INT_MAX)
         throw Error("file position beyond 2 GiB is not supported");
      return (int)pos;
   }

   void FileOutput::flush()
   {
      fflush(_file);
   }

   //
   // StandardOutput
   //

   StandardOutput::StandardOutput() : _count(0)
   {
   }

   StandardOutput::~StandardOutput()
   {
   }

   void StandardOutput::write(const void *data, int size)
   {
      if (size <= 0)
         return;
      if (fwrite(data, (size_t)size, 1, stdout) != 1)
         throw Error("error writing to standard output");
      _count += size;
   }

   void StandardOutput::seek(int /*offset*/, int /*from*/)
   {
      throw Error("can not seek in standard output");
   }

   int StandardOutput::tell()
   {
      // Counts the bytes written through this object, not what others have sent to stdout.
      return _count;
   }

   void StandardOutput::flush()
   {
      fflush(stdout);
   }

   //
   // NullOutput
   //

   NullOutput::NullOutput()
   {
   }

   NullOutput::~NullOutput()
   {
   }

   void NullOutput::write(const void * /*data*/, int /*size*/)
   {
   }

   void NullOutput::seek(int /*offset*/, int /*from*/)
   {
      throw Error("not implemented");
   }

   int NullOutput::tell()
   {
      throw Error("not implemented");
   }

   void NullOutput::flush()
   {
   }

   // Binding the ArrayOutput empties buf before the arguments are read, so none of them may point
   // into buf. The final zero counts in the size: the text "ab" leaves 3 elements.
   void bprintf(Array<char> &buf, const char *format, ...)
   {
      ArrayOutput out(buf);
      va_list args;
      va_start(args, format);
      try
      {
         out.vprintf(format, args);
      }
      catch (...)
      {
         va_end(args);
         throw;
      }
      va_end(args);
      out.writeChar(0);
   }
} // namespace tavrel
