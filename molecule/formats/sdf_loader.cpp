/*
 * Splits a stream into records that end at a "$$$$" line, and supplies the line reading, prefix
 * test and gzip detection that the RD reader uses too. isEOF has to consume white space to learn
 * whether a record follows, so it saves those bytes in _preread and readNext puts them at the
 * front of data. Positions count the saved bytes as unread. readNext notes each record's start in
 * _offsets and the furthest end in max_offset, from which readAt and count find their way.
 */
#include "molecule/formats/sdf_loader.h"

#include <cstring>
#include <typeinfo>

#include "molecule/c_locale_chars.h"
#include "molecule/formats/gzip_scanner.h"

namespace tavrel
{
   IMPL_ERROR(SdfLoader, "SDF loader")

   bool readRecordLine(Scanner &scanner, Array<char> &line, int max_bytes, int &consumed)
   {
      line.clear();
      consumed = 0;
      if (scanner.isEOF())
         throw Scanner::Error("appendLine(): end of stream");

      // Text in memory (every molecule of an index build that takes the SD
      // path) is scanned in place instead of byte by byte.
      if (typeid(scanner) == typeid(BufferScanner) && scanner.length() >= 0)
      {
         // Only an exact BufferScanner gets here; a class derived from it, or a gzip scanner,
         // takes the byte loop below.
         BufferScanner &buffer = static_cast<BufferScanner &>(scanner);
         const char *p = buffer.curptr();
         int rest = buffer.length() - buffer.tell();
         int n = 0;
         while (n < rest && p[n] != '\n' && p[n] != '\r')
            n++;
         // This refusal leaves line empty and the scanner unmoved, while the byte loop has by then
         // consumed bytes and filled line. Callers can rely on neither and throw.
         if (n > max_bytes)
            return false;
         line.resize(n + 1);
         memcpy(line.data(), p, (size_t)n);
         line[n] = 0;
         consumed = n;
         if (n < rest)
         {
            // "C" followed by a carriage return and a line feed takes 3 bytes: n is 1 and both
            // terminator bytes are added. A last line without a terminator takes just its n bytes.
            consumed++;
            if (p[n] == '\r' && n + 1 < rest && p[n + 1] == '\n')
               consumed++;
         }
         buffer.skip(consumed);
         return true;
      }

      while (true)
      {
         char c = scanner.readChar();
         consumed++;
         if (c == '\r')
         {
            if (scanner.lookNext() == '\n')
            {
               scanner.readChar();
               consumed++;
            }
            break;
         }
         if (c == '\n')
            break;
         // Tested after the terminators, so a line of exactly max_bytes bytes still passes, as it
         // does in the in-memory branch.
         if (line.size() >= max_bytes)
         {
            line.push(0);
            return false;
         }
         line.push(c);
         // Tested after the byte is stored, so a last line without a terminator ends here as a
         // normal line.
         if (scanner.isEOF())
            break;
      }
      line.push(0);
      return true;
   }

   Scanner *openRecordScanner(Scanner &source, bool &owned)
   {
      int pos = source.tell();
      char signature[2];
      source.readCharsFix(2, signature);
      // The position must be restored before either return, since the gzip header and the first
      // record line both begin with these two bytes.
      source.seek(pos, SEEK_SET);

      owned = false;
      // The casts matter where char is signed: the byte 0x8B would be negative there and would not
      // equal 139.
      if ((unsigned char)signature[0] == 0x1F && (unsigned char)signature[1] == 0x8B)
      {
         owned = true;
         return new GZipScanner(source);
      }
      return &source;
   }

   bool recordLineStartsWith(const char *line, int len, const char *prefix)
   {
      size_t n = strlen(prefix);
      // The sign is tested before the cast, because -1, the length callers pass for an empty
      // buffer, would turn into a huge size_t.
      return len >= 0 && (size_t)len >= n && memcmp(line, prefix, n) == 0;
   }

   static void _sdfSizeExceeded()
   {
      throw SdfLoader::Error("data size exceeded the acceptable size %d bytes, Please check for correct file format",
                             (int)RECORD_READER_MAX_SIZE);
   }

   SdfLoader::SdfLoader(Scanner &scanner)
       : TAVREL_POOL_MEMBER_INIT(data), TAVREL_POOL_MEMBER_INIT(properties), max_offset(0), _scanner(nullptr),
         _own_scanner(false), _current_number(0), TAVREL_POOL_MEMBER_INIT(_offsets), TAVREL_POOL_MEMBER_INIT(_preread),
         TAVREL_POOL_MEMBER_INIT(_innerBuffer)
   {
      data.clear();
      properties.clear();
      _offsets.clear();
      _preread.clear();
      _innerBuffer.clear();
      _scanner = openRecordScanner(scanner, _own_scanner);
   }

   SdfLoader::~SdfLoader()
   {
      if (_own_scanner)
         delete _scanner;
   }

   void SdfLoader::_checkSize(int size)
   {
      if (size > RECORD_READER_MAX_SIZE)
         _sdfSizeExceeded();
   }

   void SdfLoader::_readLine()
   {
      // readRecordLine throws at the end of the input, so readNext tests the scanner before each
      // call of this method.
      int consumed;
      if (!readRecordLine(*_scanner, _innerBuffer, RECORD_READER_MAX_SIZE, consumed))
         _sdfSizeExceeded();
   }

   bool SdfLoader::isEOF()
   {
      while (!_scanner->isEOF())
      {
         if (!isCLocaleSpace(_scanner->lookNext()))
            return false;
         // Kept because white space can be part of the record: a Molfile may open with an empty
         // line. A repeated call finds the scanner at a non-space byte and adds nothing.
         _preread.push(_scanner->readChar());
         _checkSize(_preread.size());
      }
      return true;
   }

   void SdfLoader::readNext()
   {
      int preread = _preread.size();
      // The saved bytes may stop inside a line, at its indentation; the first line read below then
      // completes that line in data.
      data.copy(_preread);
      _preread.clear();

      if (_scanner->isEOF())
         throw Error("end of stream");

      // If isEOF took 3 bytes and left the scanner at 203, the record starts at 200.
      int start = _scanner->tell() - preread;
      while (_offsets.size() <= _current_number)
         _offsets.push(0);
      _offsets[_current_number] = start;
      _current_number++;
      properties.clear();

      // Record text. An empty line is written only when another line of the
      // text follows it, so the empty line before "$$$$" or the items is dropped.
      bool held = false;
      bool has_items = false;
      while (!_scanner->isEOF())
      {
         _readLine();
         const char *line = _innerBuffer.data();
         int len = _innerBuffer.size() - 1;

         if (len > 0 && line[0] == '>')
         {
            has_items = true;
            break;
         }
         if (recordLineStartsWith(line, len, "$$$$"))
            break;

         // The lines "A", empty, "B", empty, "$$$$" give "A", an empty line and "B". Of two empty
         // lines before the end, the first is written when the second arrives and the second is
         // dropped.
         if (held)
            data.push('\n');
         held = (len == 0);
         if (len > 0)
         {
            int at = data.size();
            data.resize(at + len + 1);
            memcpy(data.data() + at, line, (size_t)len);
            data[at + len] = '\n';
         }
         _checkSize(data.size());
      }

      if (has_items)
      {
         TAVREL_POOL_LOCAL(Array<char>, property_name);

         while (true)
         {
            // _innerBuffer holds a header line: the name lies between its first
            // '<' and the next '>'
            const char *line = _innerBuffer.data();
            int len = _innerBuffer.size() - 1;
            // "> <ID> (7)" gives the name ID. A line without a closed, non-empty pair of brackets
            // leaves the name empty and stores nothing.
            const char *lt = (const char *)memchr(line, '<', (size_t)len);
            const char *gt = lt == nullptr ? nullptr : (const char *)memchr(lt + 1, '>', (size_t)(line + len - lt - 1));

            property_name.clear();
            if (gt != nullptr && gt > lt + 1)
            {
               property_name.resize((int)(gt - lt - 1));
               memcpy(property_name.data(), lt + 1, (size_t)property_name.size());
            }
            property_name.push(0);

            if (property_name[0] != 0)
            {
               Array<char> *value = properties.at2(property_name.data());
               if (value == nullptr)
                  value = &properties.insert(property_name.data());

               // the first value line is taken whatever it holds
               int consumed;
               // Reading straight into the map's array empties it first, so a repeated item name
               // keeps the later value.
               if (!readRecordLine(*_scanner, *value, RECORD_READER_MAX_SIZE, consumed))
                  _sdfSizeExceeded();

               while (!_scanner->isEOF())
               {
                  _readLine();
                  int vlen = _innerBuffer.size() - 1;
                  if (vlen == 0)
                     break;
                  // the value's zero becomes the line feed before the new line
                  int at = value->size() - 1;
                  // The size counts the old text, the line feed, the new line and its zero, which
                  // is copied along with it.
                  value->resize(at + 1 + vlen + 1);
                  (*value)[at] = '\n';
                  memcpy(value->data() + at + 1, _innerBuffer.data(), (size_t)vlen + 1);
                  _checkSize(value->size() - 1);
               }
            }

            if (_scanner->isEOF())
               break;
            // The next header is expected here; a line that yields no name is stepped over by the
            // next pass.
            _readLine();
            if (recordLineStartsWith(_innerBuffer.data(), _innerBuffer.size() - 1, "$$$$"))
               break;
         }
      }

      // This lies just behind the "$$$$" line; white space after it counts towards the next
      // record.
      int end = _scanner->tell();
      if (end > max_offset)
         max_offset = end;
   }

   int SdfLoader::_logicalTell()
   {
      return _scanner->tell() - _preread.size();
   }

   void SdfLoader::_moveTo(int pos)
   {
      // staying put keeps forward access working over input that cannot seek
      if (_logicalTell() == pos)
         return;
      _scanner->seek(pos, SEEK_SET);
      // Bytes saved at the old position would otherwise be put in front of the record at pos.
      _preread.clear();
   }

   void SdfLoader::readAt(int index)
   {
      if (index < 0)
         throw Error("invalid index %d (size=%d)", index, _offsets.size());

      if (index < _offsets.size())
      {
         _moveTo(_offsets[index]);
         _current_number = index;
         // the white space before the record is pre-read as in a forward read,
         // so the record text comes out the same
         isEOF();
         readNext();
         return;
      }

      // Reading resumes at the furthest end, where the next record's index equals the number of
      // known offsets. The isEOF test in the loop keeps trailing white space from being taken for
      // a record.
      _moveTo(max_offset);
      _current_number = _offsets.size();
      while (_offsets.size() <= index)
      {
         if (isEOF())
            throw Error("end of stream");
         readNext();
      }
   }

   int SdfLoader::count()
   {
      int pos = _logicalTell();
      int number = _current_number;

      if (pos != max_offset)
      {
         _scanner->seek(max_offset, SEEK_SET);
         _preread.clear();
         _current_number = _offsets.size();
      }

      while (!isEOF())
         readNext();

      int result = _current_number;
      // If the reader stood at the end already, isEOF has just moved white space into _preread,
      // which leaves the logical position unchanged, so no seek is made.
      if (result != number || _logicalTell() != pos)
      {
         _moveTo(pos);
         _current_number = number;
      }
      return result;
   }

   int SdfLoader::tell()
   {
      // The raw scanner position, past any white space that isEOF has saved.
      return _scanner->tell();
   }

   int SdfLoader::currentNumber()
   {
      return _current_number;
   }
} // namespace tavrel
