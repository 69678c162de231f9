#ifndef TAVREL_FOUNDATION_SCANNER_H
#define TAVREL_FOUNDATION_SCANNER_H

#include <cstdio>

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/io_base.h"
#include "foundation/reusable_obj_array.h"

namespace tavrel
{
   // Abstract byte input behind every parser and binary reader. Positions,
   // lengths and counts are 32-bit: a stream is at most 2^31 - 1 bytes long.
   class Scanner
   {
   public:
      DECL_ERROR;

      virtual ~Scanner();

      virtual void read(int length, void *res) = 0;
      virtual void skip(int n) = 0;
      virtual bool isEOF() = 0;
      // The next byte as 0 to 255 without consuming it, or -1 at the end.
      virtual int lookNext() = 0;
      // from: 0 start, 1 current position, 2 end (as fseek's origins)
      virtual void seek(int pos, int from) = 0;
      virtual int length() = 0;
      virtual int tell() = 0;

      virtual byte readByte();
      virtual void readAll(Array<char> &out);
      virtual char readChar();

      void readCharsFix(int n, char *out);
      void read(int length, Array<char> &out);

      void skipSpace();
      bool skipLine();
      void readLine(Array<char> &out, bool append_zero);
      void appendLine(Array<char> &out, bool append_zero);
      void readWord(Array<char> &out, const char *delimiters);

      int readInt();
      int readInt1();
      int readUnsigned();
      int readIntFix(int digits);

      float readFloat();
      bool tryReadFloat(float &value);
      float readFloatFix(int digits);

      bool findWord(const char *word);
      int findWord(ReusableObjArray<Array<char>> &words);

      unsigned short readBinaryWord();
      unsigned int readBinaryDword();
      int readBinaryInt();
      float readBinaryFloat();
      short readPackedShort();
      unsigned int readPackedUInt();

      static bool isSingleLine(Scanner &scanner);

   protected:
      bool _readDouble(double &res, int max);
      void _prefixFunction(Array<char> &str, Array<int> &prefix);
   };

   // Reads a block of memory that it neither owns nor copies. A size of -1
   // means a buffer without a known end.
   class BufferScanner : public Scanner
   {
   public:
      BufferScanner(const char *buffer, int size);
      BufferScanner(const unsigned char *buffer, int size);
      explicit BufferScanner(const char *str);
      explicit BufferScanner(const Array<char> &arr);
      ~BufferScanner() override;

      using Scanner::read;
      void read(int length, void *res) override;
      void skip(int n) override;
      bool isEOF() override;
      int lookNext() override;
      void seek(int pos, int from) override;
      int length() override;
      int tell() override;
      byte readByte() override;

      const char *curptr();

   protected:
      void _init(const char *buffer, int size);

      const char *_buffer;
      int _size;
      int _offset;
   };

   // Reads a file through a read-ahead cache of 1024 bytes.
   class FileScanner : public Scanner
   {
   public:
      enum
      {
         CACHE_SIZE = 1024
      };

      FileScanner(Encoding encoding, const char *filename);
      explicit FileScanner(const char *format, ...) TAVREL_PRINTF_METHOD(2, 3);
      ~FileScanner() override;

      using Scanner::read;
      void read(int length, void *res) override;
      void skip(int n) override;
      bool isEOF() override;
      int lookNext() override;
      void seek(int pos, int from) override;
      int length() override;
      int tell() override;
      char readChar() override;

   protected:
      void _init(Encoding encoding, const char *filename);
      void _validateCache();
      void _invalidateCache();
      int _filePos();

      FILE *_file;
      int _file_len;
      unsigned char _cache[CACHE_SIZE];
      int _cache_pos;
      int _max_cache;
   };
} // namespace tavrel

#endif
