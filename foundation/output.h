#ifndef TAVREL_FOUNDATION_OUTPUT_H
#define TAVREL_FOUNDATION_OUTPUT_H

#include <cstdarg>
#include <cstdio>

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/io_base.h"

namespace tavrel
{
   // Abstract byte sink behind every writer. Binary scalars are written
   // little-endian; the packed formats are the ones Scanner reads.
   class Output
   {
   public:
      DECL_ERROR;

      virtual ~Output();

      virtual void write(const void *data, int size) = 0;
      // from: 0 start, 1 current position, 2 end (as fseek's origins)
      virtual void seek(int offset, int from) = 0;
      virtual int tell() = 0;
      virtual void flush() = 0;
      virtual void writeByte(byte value);

      void writeChar(char c);
      void writeCR();
      void writeString(const char *str);
      // what printf("%d", value) writes, without parsing a format
      void writeDecimal(int value);
      void writeStringCR(const char *str);
      void writeArray(const Array<char> &data);

      void writeBinaryWord(unsigned short value);
      void writeBinaryDword(unsigned int value);
      void writeBinaryInt(int value);
      void writeBinaryFloat(float value);
      void writePackedShort(short value);
      void writePackedUInt(unsigned int value);

      void printf(const char *format, ...) TAVREL_PRINTF_METHOD(2, 3);
      void printfCR(const char *format, ...) TAVREL_PRINTF_METHOD(2, 3);
      void vprintf(const char *format, va_list args);

      void skip(int n);
   };

   // Appends to a char array that it does not own; binding empties it.
   class ArrayOutput : public Output
   {
   public:
      explicit ArrayOutput(Array<char> &buf);
      ~ArrayOutput() override;

      void write(const void *data, int size) override;
      void seek(int offset, int from) override;
      int tell() override;
      void flush() override;
      void writeByte(byte value) override;

      void clear();

   protected:
      Array<char> &_buf;
   };

   class FileOutput : public Output
   {
   public:
      FileOutput(Encoding encoding, const char *filename);
      explicit FileOutput(const char *filename);
      // "ab+" when append is true, else "wb"
      FileOutput(bool append, const char *format, ...) TAVREL_PRINTF_METHOD(3, 4);
      ~FileOutput() override;

      void write(const void *data, int size) override;
      void seek(int offset, int from) override;
      int tell() override;
      void flush() override;

   protected:
      FILE *_file;
   };

   class StandardOutput : public Output
   {
   public:
      StandardOutput();
      ~StandardOutput() override;

      void write(const void *data, int size) override;
      void seek(int offset, int from) override;
      int tell() override;
      void flush() override;

   protected:
      int _count;
   };

   // Discards everything written to it.
   class NullOutput : public Output
   {
   public:
      NullOutput();
      ~NullOutput() override;

      void write(const void *data, int size) override;
      void seek(int offset, int from) override;
      int tell() override;
      void flush() override;
   };

   // buf becomes the formatted text followed by one zero byte.
   void bprintf(Array<char> &buf, const char *format, ...) TAVREL_PRINTF_METHOD(2, 3);
} // namespace tavrel

#endif
