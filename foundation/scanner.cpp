/*
 * Parses numbers, words, lines and packed integers from a sequence of bytes held in memory or in a
 * file. The Scanner methods are built on a small set of primitives such as read, skip, seek, tell,
 * lookNext and isEOF. BufferScanner implements these as checked moves of one offset over memory it
 * does not own. FileScanner puts a read cache in front of a stdio file, so the file's own position
 * runs ahead of the logical one by the unread cached bytes. Text parsers mostly peek with
 * lookNext, which gives -1 at the end, and consume a byte only once it belongs to the value.
 */
#include "foundation/scanner.h"

#include "foundation/reusable_obj.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

namespace tavrel
{
   IMPL_ERROR(Scanner, "scanner")

   namespace
   {
      // Takes an int so that the -1 lookNext() gives at the end of input can be passed directly;
      // it is simply not a digit.
      inline bool _isDigit(int c)
      {
         return c >= '0' && c <= '9';
      }

      // White space of the "C" locale, whatever the process locale is.
      inline bool _isSpace(int c)
      {
         return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
      }
   } // namespace

   Scanner::~Scanner()
   {
   }

   byte Scanner::readByte()
   {
      byte c;
      read(1, &c);
      return c;
   }

   char Scanner::readChar()
   {
      char c;
      read(1, &c);
      return c;
   }

   // Takes everything from the current position to the end. An unlimited buffer has length -1,
   // which makes the difference negative and is refused here.
   void Scanner::readAll(Array<char> &out)
   {
      int n = length() - tell();
      if (n < 0)
         throw Error("readAll(): length of the input is unknown");
      out.clear_resize(n);
      read(n, out.data());
   }

   void Scanner::readCharsFix(int n, char *out)
   {
      read(n, out);
   }

   void Scanner::read(int length, Array<char> &out)
   {
      out.resize(length);
      read(length, out.data());
   }

   // Stops at the end of input without a separate check, because the -1 from lookNext() is not
   // white space.
   void Scanner::skipSpace()
   {
      while (_isSpace(lookNext()))
         skip(1);
   }

   // Returns true only if a line terminator was consumed. A last line without one is still
   // skipped, but gives false.
   bool Scanner::skipLine()
   {
      if (isEOF())
         return false;

      while (!isEOF())
      {
         char c = readChar();
         if (c == '\n' || c == '\r')
         {
            // Both two-character terminators count as one, in either order, so "\r\n" does not
            // leave an empty line behind. At the end of input next is -1 and matches neither.
            int next = lookNext();
            if ((c == '\n' && next == '\r') || (c == '\r' && next == '\n'))
               skip(1);
            return true;
         }
      }
      return false;
   }

   // Replaces the contents of out, while appendLine() extends them. Both throw when the input is
   // already at its end, so callers test isEOF() first.
   void Scanner::readLine(Array<char> &out, bool append_zero)
   {
      out.clear();
      appendLine(out, append_zero);
   }

   void Scanner::appendLine(Array<char> &out, bool append_zero)
   {
      if (isEOF())
         throw Error("appendLine(): end of stream");

      // continue a line that was read with its terminator
      while (out.size() > 0 && out.top() == 0)
         out.pop();

      while (true)
      {
         char c = readChar();
         if (c == '\r')
         {
            // Of "ab\r\n" the carriage return is dropped here and the next pass reads the line
            // feed and stops. A carriage return followed by anything else ends the line by itself.
            if (lookNext() == '\n')
               continue; // the line feed ends the line
            break;
         }
         if (c == '\n')
            break;
         out.push(c);
         if (isEOF())
            break;
      }

      if (append_zero)
         out.push(0);
   }

   // Reads up to a delimiter, or up to white space if delimiters is null, and leaves the stopping
   // character unread. The result is zero-terminated and is an empty string when the first
   // character already stops the word.
   void Scanner::readWord(Array<char> &out, const char *delimiters)
   {
      out.clear();
      if (isEOF())
         throw Error("readWord(): end of stream");

      while (true)
      {
         int c = lookNext();
         if (c == -1)
            break;
         if (delimiters != nullptr)
         {
            // a zero byte always stops, as the delimiter string's terminator
            if (c == 0 || strchr(delimiters, c) != nullptr)
               break;
         }
         else if (_isSpace(c))
            break;
         out.push(readChar());
         if (isEOF())
            break;
      }
      out.push(0);
   }

   // Needs a zero-terminated buffer. An empty one or a lone sign gives no conversion and ends in
   // the error.
   static int _convertInt(const Array<char> &buf)
   {
      int result;
      if (sscanf(buf.data(), "%d", &result) < 1)
         throw Scanner::Error("readInt(): error parsing %s", buf.data());
      return result;
   }

   // Accepts one optional sign and then digits, leaving the character after the number unread. The
   // first character is consumed whatever it is: if it is no sign or digit, the buffer stays empty
   // and the conversion throws.
   int Scanner::readInt()
   {
      TAVREL_POOL_LOCAL(Array<char>, buf);
      buf.clear();

      char c = readChar();
      if (c == '+' || c == '-' || _isDigit(c))
         buf.push(c);
      while (_isDigit(lookNext()))
         buf.push(readChar());
      buf.push(0);
      return _convertInt(buf);
   }

   // Unlike readInt(), consumes the character that ends the number. From "12,34" it returns 12 and
   // the next read starts at the 3.
   int Scanner::readInt1()
   {
      TAVREL_POOL_LOCAL(Array<char>, buf);
      buf.clear();

      while (!isEOF())
      {
         char c = readChar();
         if (_isDigit(c) || c == '+' || c == '-')
            buf.push(c);
         else
            break;
      }
      buf.push(0);
      return _convertInt(buf);
   }

   int Scanner::readUnsigned()
   {
      unsigned int value = 0;
      bool any = false;

      while (!isEOF())
      {
         char c = readChar();
         if (_isDigit(c))
         {
            value = value * 10 + (unsigned int)(c - '0');
            any = true;
         }
         else
         {
            // The character after the digits was already consumed, so step back over it (origin 1
            // is SEEK_CUR). From "57;" the result is 57 and the semicolon is next.
            seek(-1, 1);
            break;
         }
      }
      if (!any)
         throw Error("readUnsigned(): no digits");
      return (int)value;
   }

   // Reads a field of exactly the given width and consumes all of it, whatever the number's own
   // length. Blanks may surround the number: " 12 " gives 12, while "1 2" and an entirely blank
   // field are errors.
   int Scanner::readIntFix(int digits)
   {
      // The limit keeps the field and its terminating zero inside the array below.
      if (digits > 18 || digits < 0)
         throw Error("readIntFix(): digits = %d", digits);

      char field[20];
      readCharsFix(digits, field);
      field[digits] = 0;

      char *end;
      long value = strtol(field, &end, 10);
      bool ok = (end != field);
      // everything after the number inside the field must be blank; a zero
      // byte inside the field is not
      for (char *p = end; ok && p < field + digits; p++)
         if (!_isSpace((unsigned char)*p))
            ok = false;
      if (!ok)
         throw Error("readIntFix(%d): invalid number representation: \"%s\"", digits, field);
      return (int)value;
   }

   // Shared by the float readers. Skips leading white space, then accumulates digits until a
   // character that cannot continue the number, which stays unread. A max above 0 limits how many
   // characters the loop takes, leading blanks included; 0 means no limit. Returns false if no
   // digit was seen or a sign or point is misplaced, and does not restore the position.
   bool Scanner::_readDouble(double &res, int max)
   {
      bool sign_seen = false, negative = false, digit_seen = false, point_seen = false;
      bool exponent = false;
      double frac_divisor = 1;
      int count = 0;

      res = 0;

      while (true)
      {
         int c = lookNext();
         if (c == -1)
            break;

         if (c == '+' || c == '-')
         {
            // A sign is valid only as the first character of the number; the exponent's sign is
            // read separately by readInt().
            if (sign_seen || digit_seen || point_seen)
               return false;
            sign_seen = true;
            negative = (c == '-');
         }
         else if (_isDigit(c))
         {
            if (!point_seen)
               res = res * 10 + (c - '0');
            else
            {
               // an exact power of ten keeps long fractions accurate
               frac_divisor *= 10;
               // For "12.34" the value goes 1, 12, then adds 3/10 and 4/100.
               res += (c - '0') / frac_divisor;
            }
            digit_seen = true;
         }
         else if (c == '.')
         {
            if (point_seen)
               return false;
            point_seen = true;
         }
         else if (c == 'e' || c == 'E')
         {
            skip(1);
            exponent = true;
            break;
         }
         else if (_isSpace(c))
         {
            // White space before the number is skipped, but after a sign, digit or point it ends
            // the number and stays unread.
            if (sign_seen || digit_seen || point_seen)
               break;
         }
         else
            break;

         skip(1);
         count++;
         if (max > 0 && count >= max)
            break;
      }

      if (negative)
         res = -res;

      if (exponent)
      {
         // Held in 64 bits so that negating the smallest int in the loop below cannot overflow.
         long long e = readInt();
         // once the value is infinite or zero further steps change nothing,
         // so a huge exponent cannot keep us looping
         if (e > 0)
            for (long long i = 0; i < e && res != 0 && std::isfinite(res); i++)
               res *= 10;
         else
            for (long long i = 0; i < -e && res != 0 && std::isfinite(res); i++)
               res /= 10;
      }
      return digit_seen;
   }

   float Scanner::readFloat()
   {
      double res;
      if (!_readDouble(res, 0))
         throw Error("readFloat(): error parsing");
      // every caller computes with the value, and no writer can print an
      // infinity its reader takes back
      if (!std::isfinite((float)res))
         throw Error("readFloat(): number out of range");
      return (float)res;
   }

   // When the parse reports failure or the value is out of float range, the position goes back to
   // where it was and value is left untouched, so the caller can try another reading of the same
   // text.
   bool Scanner::tryReadFloat(float &value)
   {
      int pos = tell();
      double res;
      // Finiteness is tested after narrowing: 1e39 is an ordinary double but infinite as a float.
      if (!_readDouble(res, 0) || !std::isfinite((float)res))
      {
         seek(pos, 0);
         return false;
      }
      value = (float)res;
      return true;
   }

   // Reads a number in a field of the given width. For "1.5  " with width 5 the parser stops at
   // the first blank after three characters, and the loop below consumes the other two, which must
   // be white space.
   float Scanner::readFloatFix(int digits)
   {
      int start = tell();
      double res;
      if (!_readDouble(res, digits))
         throw Error("readFloatFix(): error parsing");

      for (int rest = start + digits - tell(); rest > 0; rest--)
         if (!_isSpace((unsigned char)readChar()))
            throw Error("readFloatFix(): garbage after the number");
      if (!std::isfinite((float)res))
         throw Error("readFloatFix(): number out of range");
      return (float)res;
   }

   // Builds the Knuth-Morris-Pratt table: p[i] is the length of the longest proper prefix of str
   // that also ends at position i. For "abab" it is 0, 0, 1, 2.
   void Scanner::_prefixFunction(Array<char> &str, Array<int> &prefix)
   {
      prefix.clear();
      int n = str.size();
      if (n == 0)
      {
         prefix.push(0);
         return;
      }
      prefix.resize(n);
      const char *s = str.data();
      int *p = prefix.data();
      p[0] = 0;
      for (int i = 1; i < n; i++)
      {
         int k = p[i - 1];
         // On a mismatch fall back to the next shorter prefix that still ends at i - 1, rather
         // than starting again from zero.
         while (k > 0 && s[i] != s[k])
            k = p[k - 1];
         if (s[i] == s[k])
            k++;
         p[i] = k;
      }
   }

   // Searches for all words in one pass and returns the index of the word whose match completes
   // first, or -1. If several complete at the same character, the lowest index wins. On success
   // the position is at the start of the match; if nothing is found it returns to where the search
   // began.
   int Scanner::findWord(ReusableObjArray<Array<char>> &words)
   {
      if (isEOF())
         return -1;

      int start = tell();

      TAVREL_POOL_LOCAL(ReusableObjArray<Array<int>>, prefixes);
      TAVREL_POOL_LOCAL(Array<int>, pos);
      prefixes.clear();
      pos.clear();

      int nwords = words.size();
      for (int i = 0; i < nwords; i++)
      {
         // The tables and the match lengths in pos are pushed in step with words, so index i means
         // the same word in all three.
         _prefixFunction(words[i], prefixes.push());
         pos.push(0);
      }

      while (!isEOF())
      {
         char c = readChar();
         for (int i = 0; i < nwords; i++)
         {
            Array<char> &word = words[i];
            Array<int> &prefix = prefixes[i];
            // m is how many leading characters of the word match the input just read. With word
            // "aab" and input "aaab", the third 'a' drops m from 2 to 1 and raises it to 2 again,
            // so the 'b' completes the match.
            int m = pos[i];

            // an empty word fails here with the array's index error
            while (m > 0 && word[m] != c)
               m = prefix[m - 1];
            if (word[m] == c)
               m++;
            pos[i] = m;
            if (m == word.size())
            {
               // The match ends at the current position, so going back by its length lands on its
               // first character.
               seek(-m, 1);
               return i;
            }
         }
      }

      seek(start, 0);
      return -1;
   }

   // The one-word case: the only possible results of the search are 0 and -1.
   bool Scanner::findWord(const char *word)
   {
      TAVREL_POOL_LOCAL(ReusableObjArray<Array<char>>, strs);
      strs.clear();
      strs.push().readString(word, false);
      return findWord(strs) == 0;
   }

   // Low byte first on any host: the bytes 0x34 0x12 give 0x1234.
   unsigned short Scanner::readBinaryWord()
   {
      byte b[2];
      read(2, b);
      return (unsigned short)(b[0] | (b[1] << 8));
   }

   unsigned int Scanner::readBinaryDword()
   {
      byte b[4];
      read(4, b);
      // Each byte is widened to unsigned before shifting; as a signed int, a top byte of 0x80 or
      // more would be shifted into the sign bit.
      return (unsigned int)b[0] | ((unsigned int)b[1] << 8) | ((unsigned int)b[2] << 16) | ((unsigned int)b[3] << 24);
   }

   int Scanner::readBinaryInt()
   {
      return (int)readBinaryDword();
   }

   float Scanner::readBinaryFloat()
   {
      unsigned int bits = readBinaryDword();
      float f;
      // Copies the bit pattern, since reading the integer through a float pointer would break the
      // aliasing rules.
      memcpy(&f, &bits, sizeof(f));
      return f;
   }

   // Values below 0x80 take one byte. Otherwise the first byte holds the high part plus 0x80 and
   // the second the low part: 0x81 0x05 gives 256 + 5 = 261. The largest value is 32767 and none
   // is negative.
   short Scanner::readPackedShort()
   {
      int b = readByte();
      if (b < 0x80)
         return (short)b;
      int low = readByte();
      return (short)(((b - 0x80) << 8) | low);
   }

   // Seven bits per byte, lowest group first, with the top bit set while more follow: 0xAC 0x02
   // gives 44 + (2 << 7) = 300.
   unsigned int Scanner::readPackedUInt()
   {
      unsigned int value = 0;
      int shift = 0;

      while (true)
      {
         byte b = readByte();
         // the fifth byte carries bits 28 to 31 only and ends the value
         if (shift == 28 && (b & 0xF0) != 0)
            throw Error("readPackedUInt(): value does not fit in 32 bits");
         value |= (unsigned int)(b & 0x7F) << shift;
         if ((b & 0x80) == 0)
            return value;
         shift += 7;
      }
   }

   // Tells whether nothing follows the first line, and restores the position. "abc" and "abc\n"
   // both count as a single line; "abc\nd" does not. The result of skipLine() is ignored because
   // it is false for an unterminated line.
   bool Scanner::isSingleLine(Scanner &scanner)
   {
      int pos = scanner.tell();
      scanner.skipLine();
      bool res = scanner.isEOF();
      scanner.seek(pos, 0);
      return res;
   }

   //
   // BufferScanner
   //

   BufferScanner::BufferScanner(const char *buffer, int size)
   {
      _init(buffer, size);
   }

   BufferScanner::BufferScanner(const unsigned char *buffer, int size)
   {
      _init((const char *)buffer, size);
   }

   BufferScanner::BufferScanner(const char *str)
   {
      if (str == nullptr)
         throw Error("null input");
      size_t len = strlen(str);
      if (len > (size_t)INT_MAX)
         throw Error("input of 2 GiB or more is not supported");
      _init(str, (int)len);
   }

   BufferScanner::BufferScanner(const Array<char> &arr)
   {
      _init(arr.data(), arr.size());
   }

   BufferScanner::~BufferScanner()
   {
   }

   // Keeps the pointer without copying, so the memory must outlive the scanner. A size of -1 means
   // an unlimited buffer, where the caller answers for not reading past the data. A null buffer is
   // accepted only if the size is not positive.
   void BufferScanner::_init(const char *buffer, int size)
   {
      if (size < -1 || (size > 0 && buffer == nullptr))
         throw Error("incorrect parameters in BufferScanner constructor");
      _buffer = buffer;
      _size = size;
      _offset = 0;
   }

   // The offset is validated before it is stored, so a caught failure never
   // leaves it outside the buffer.

   void BufferScanner::read(int length, void *res)
   {
      // Summed in 64 bits so that a large length cannot wrap around and pass the bounds test.
      long long end = (long long)_offset + length;
      if (length < 0 || (_size >= 0 && end > _size) || end > INT_MAX)
         throw Error("BufferScanner::read() error");
      // readAll of an empty rest passes a null array buffer
      if (length > 0)
         memcpy(res, _buffer + _offset, (size_t)length);
      _offset = (int)end;
   }

   // A negative n moves backwards. Landing exactly on the end of the buffer is allowed.
   void BufferScanner::skip(int n)
   {
      long long offset = (long long)_offset + n;
      if (offset < 0)
         throw Error("skip() passes before start of buffer");
      if ((_size >= 0 && offset > _size) || offset > INT_MAX)
         throw Error("skip() passes after end of buffer");
      _offset = (int)offset;
   }

   // Throws for an unlimited buffer, so the Scanner methods that test isEOF(), such as readLine(),
   // readWord() and findWord(), cannot be used on one.
   bool BufferScanner::isEOF()
   {
      if (_size < 0)
         throw Error("isEOF() called to unlimited buffer");
      return _offset >= _size;
   }

   int BufferScanner::lookNext()
   {
      // The cast keeps a 0xFF byte as 255, distinct from the -1 that marks the end.
      if (_size < 0 || _offset < _size)
         return (unsigned char)_buffer[_offset];
      return -1;
   }

   void BufferScanner::seek(int pos, int from)
   {
      long long offset;
      if (from == SEEK_SET)
         offset = pos;
      else if (from == SEEK_CUR)
         offset = (long long)_offset + pos;
      else if (from == SEEK_END)
      {
         if (_size < 0)
            throw Error("can not seek from end: buffer is unlimited");
         offset = (long long)_size + pos;
      }
      else
         throw Error("seek(): unknown origin %d", from);

      if (offset < 0 || (_size >= 0 && offset > _size) || offset > INT_MAX)
         throw Error("size = %d, offset = %lld after seek()", _size, offset);
      _offset = (int)offset;
   }

   int BufferScanner::length()
   {
      return _size;
   }

   int BufferScanner::tell()
   {
      return _offset;
   }

   byte BufferScanner::readByte()
   {
      if (_size >= 0 && _offset >= _size)
         throw Error("readByte(): end of buffer");
      return (byte)_buffer[_offset++];
   }

   // Points into the caller's memory at the next unread byte; reading through it does not advance
   // the scanner.
   const char *BufferScanner::curptr()
   {
      return _buffer + _offset;
   }

   //
   // FileScanner
   //

   FileScanner::FileScanner(Encoding encoding, const char *filename) : _file(nullptr), _file_len(0), _cache_pos(0), _max_cache(0)
   {
      _init(encoding, filename);
   }

   // The name is a printf format, so a literal percent sign in it has to be doubled.
   FileScanner::FileScanner(const char *format, ...) : _file(nullptr), _file_len(0), _cache_pos(0), _max_cache(0)
   {
      char filename[1024];
      va_list args;
      va_start(args, format);
      vsnprintf(filename, sizeof(filename), format, args);
      va_end(args);
      _init(ENCODING_ASCII, filename);
   }

   FileScanner::~FileScanner()
   {
      if (_file != nullptr)
         fclose(_file);
   }

   void FileScanner::_init(Encoding encoding, const char *filename)
   {
      if (filename == nullptr)
         throw Error("null filename");

      // Binary mode keeps positions equal to byte counts, which the cache arithmetic relies on.
      _file = openFile(encoding, filename, "rb");
      if (_file == nullptr)
         throw Error("can't open file %s", filename);

      off_t len = -1;
      if (fseeko(_file, 0, SEEK_END) == 0)
         len = ftello(_file);
      if (len < 0 || len > (off_t)INT_MAX || fseeko(_file, 0, SEEK_SET) != 0)
      {
         // Closed here because the destructor does not run for an object whose constructor throws.
         fclose(_file);
         _file = nullptr;
         if (len > (off_t)INT_MAX)
            throw Error("file %s is 2 GiB or larger, which is not supported", filename);
         throw Error("can't determine the length of file %s", filename);
      }
      _file_len = (int)len;
      _invalidateCache();
   }

   // Refills the cache only when it is used up, so unread bytes are never lost. At the end of the
   // file fread gives 0 and both counters become 0, which callers recognise as _cache_pos ==
   // _max_cache.
   void FileScanner::_validateCache()
   {
      if (_cache_pos < _max_cache)
         return;
      _max_cache = (int)fread(_cache, 1, CACHE_SIZE, _file);
      _cache_pos = 0;
   }

   // Has to accompany every repositioning of the file, as the cached bytes no longer precede the
   // file's position.
   void FileScanner::_invalidateCache()
   {
      _cache_pos = 0;
      _max_cache = 0;
   }

   int FileScanner::_filePos()
   {
      off_t pos = ftello(_file);
      if (pos > (off_t)INT_MAX)
         throw Error("file position beyond 2 GiB is not supported");
      return (int)pos;
   }

   int FileScanner::lookNext()
   {
      _validateCache();
      if (_cache_pos == _max_cache)
         return -1;
      return _cache[_cache_pos];
   }

   char FileScanner::readChar()
   {
      _validateCache();
      if (_cache_pos == _max_cache)
         throw Error("readChar() passes after end of file");
      return (char)_cache[_cache_pos++];
   }

   void FileScanner::read(int length, void *res)
   {
      if (length < 0)
         throw Error("FileScanner::read() error");

      // what the cache holds first, the rest straight from the file
      int take = _max_cache - _cache_pos;
      if (take > length)
         take = length;
      if (take > 0)
      {
         memcpy(res, _cache + _cache_pos, (size_t)take);
         _cache_pos += take;
      }
      // A rest above zero means the cache is used up, so the file's own position is exactly where
      // the missing bytes start. Reading them directly leaves the cache empty and the position
      // arithmetic still valid.
      int rest = length - take;
      if (rest > 0)
      {
         size_t got = fread((char *)res + take, 1, (size_t)rest, _file);
         if (got < (size_t)rest)
            throw Error("FileScanner::read() error");
      }
   }

   void FileScanner::skip(int n)
   {
      _validateCache();

      // the same bounds as a buffer over the same bytes
      long long target = (long long)tell() + n;
      if (target < 0 || target > _file_len)
         throw Error("skip() passes after end of file");

      // A target inside the cached range, forwards or backwards, only moves the cache index and
      // needs no file access.
      long long cache_pos = (long long)_cache_pos + n;
      if (cache_pos >= 0 && cache_pos <= _max_cache)
      {
         _cache_pos = (int)cache_pos;
         return;
      }
      // The file stands at the end of the cache, so the move is measured from there. With 100
      // bytes cached, 90 consumed and n = 30, the file moves on by 20.
      long long excess = cache_pos - _max_cache;
      _invalidateCache();
      if (fseeko(_file, (off_t)excess, SEEK_CUR) != 0)
         throw Error("skip() passes after end of file");
   }

   int FileScanner::tell()
   {
      _validateCache();
      // Subtracts the unread bytes from the file's position: with 10 bytes cached from the start
      // and 4 consumed, 10 - 10 + 4 = 4.
      return _filePos() - _max_cache + _cache_pos;
   }

   void FileScanner::seek(int pos, int from)
   {
      long long offset = pos;
      // A relative move counts from the logical position, which lies behind the file's by the
      // unread bytes. With 6 unread, seek(-1, SEEK_CUR) moves the file by -7.
      if (from == SEEK_CUR)
         offset -= (long long)(_max_cache - _cache_pos);
      fseeko(_file, (off_t)offset, from);
      _invalidateCache();
   }

   bool FileScanner::isEOF()
   {
      if (_file == nullptr)
         return true;
      // Unread cached bytes settle the question without asking the file for its position, which
      // keeps per-character loops cheap.
      if (_cache_pos < _max_cache)
         return false;
      return tell() >= _file_len;
   }

   int FileScanner::length()
   {
      return _file_len;
   }
} // namespace tavrel
