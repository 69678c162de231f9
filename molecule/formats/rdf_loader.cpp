/*
 * Splits a stream into records at its "$MFMT" and "$RFMT" lines. A record's end shows only once
 * the next announcement has been read, so readNext leaves that line in _innerBuffer and the
 * following call starts from it. Positions therefore come from _logicalTell, which takes the held
 * line's bytes off the scanner's position. Record starts are kept in _offsets and the furthest end
 * in max_offset; readAt and count use them to return to a known record or to read on past the last
 * known one.
 */
#include "molecule/formats/rdf_loader.h"

#include <cstring>

#include "molecule/c_locale_chars.h"
#include "molecule/formats/gzip_scanner.h"

namespace tavrel
{
   IMPL_ERROR(RdfLoader, "RDF loader")

   namespace
   {
      // The text of a zero-terminated value array.
      inline int _valueLength(const Array<char> &value)
      {
         return value.size() > 0 ? value.size() - 1 : 0;
      }
   } // namespace

   static void _rdfSizeExceeded()
   {
      throw RdfLoader::Error("data size exceeded the acceptable size %d bytes, Please check for correct file format",
                             (int)RECORD_READER_MAX_SIZE);
   }

   RdfLoader::RdfLoader(Scanner &scanner)
       : TAVREL_POOL_MEMBER_INIT(data), TAVREL_POOL_MEMBER_INIT(properties), max_offset(0), is_molecule(false),
         _scanner(nullptr), _own_scanner(false), _current_number(0), _inner_consumed(0),
         TAVREL_POOL_MEMBER_INIT(_offsets), TAVREL_POOL_MEMBER_INIT(_innerBuffer)
   {
      data.clear();
      properties.clear();
      _offsets.clear();
      _innerBuffer.clear();
      _scanner = openRecordScanner(scanner, _own_scanner);
   }

   RdfLoader::~RdfLoader()
   {
      if (_own_scanner)
         delete _scanner;
   }

   bool RdfLoader::_readLine(Scanner &scanner, Array<char> &line, int &consumed)
   {
      // Emptied before the end test: size 0, without even a zero byte, is what readNext and
      // _logicalTell take to mean that no line is held.
      line.clear();
      consumed = 0;
      if (scanner.isEOF())
         return false;
      if (!readRecordLine(scanner, line, RECORD_READER_MAX_SIZE, consumed))
         _rdfSizeExceeded();
      return true;
   }

   void RdfLoader::_checkSize(int size)
   {
      if (size > RECORD_READER_MAX_SIZE)
         _rdfSizeExceeded();
   }

   bool RdfLoader::_startsWith(const char *text)
   {
      // An empty buffer gives length -1, which recordLineStartsWith answers with false.
      return recordLineStartsWith(_innerBuffer.data(), _innerBuffer.size() - 1, text);
   }

   bool RdfLoader::_readIdentifiers(bool strict)
   {
      const char *line = _innerBuffer.data();
      int len = _innerBuffer.size() - 1;

      if (strict)
      {
         // most lines are structure text: only a '$' can start a keyword
         int i = 0;
         while (i < len && isCLocaleSpace((unsigned char)line[i]))
            i++;
         if (i == len || line[i] != '$')
            return false;
      }

      TAVREL_POOL_LOCAL(Array<char>, word);
      BufferScanner words(line, len);
      bool first = true;
      bool found = false;

      while (true)
      {
         // Keywords are followed by their value and other words are passed over: "$MFMT $MIREG 12
         // $MEREG AB" sets internal-regno to 12 and external-regno to AB. A repeated keyword
         // overwrites the earlier value.
         words.skipSpace();
         if (words.isEOF())
            break;
         words.readWord(word, nullptr);

         const char *key = nullptr;
         if (strcmp(word.data(), "$MIREG") == 0 || strcmp(word.data(), "$RIREG") == 0)
            key = "internal-regno";
         else if (strcmp(word.data(), "$MEREG") == 0 || strcmp(word.data(), "$REREG") == 0)
            key = "external-regno";

         // With strict on, a first word that is no keyword rejects the line before properties is
         // touched, so a "$RXN" line goes back to readNext as structure text.
         if (key != nullptr)
         {
            words.skipSpace();
            words.readWord(word, nullptr);
            Array<char> *value = properties.at2(key);
            if (value == nullptr)
               value = &properties.insert(key);
            value->copy(word);
            found = true;
         }
         else if (first && strict)
            return false;
         first = false;
      }
      return found;
   }

   void RdfLoader::readNext()
   {
      data.clear();
      properties.clear();

      if (_scanner->isEOF())
         throw Error("end of stream");

      // A record begins with its announcement line, which the read of the
      // record before may already hold; the offset points at that line, so a
      // re-read record is announced by its own line again.
      bool pending = _innerBuffer.size() > 0;
      // With the scanner at 500 and a held announcement of 12 bytes, the record starts at 488.
      int start = _scanner->tell() - (pending ? _inner_consumed : 0);
      while (_offsets.size() <= _current_number)
         _offsets.push(0);
      _offsets[_current_number] = start;
      _current_number++;

      if (!pending)
         _readLine(*_scanner, _innerBuffer, _inner_consumed);

      bool has_items = false;
      while (true)
      {
         if (_startsWith("$RDFILE") || _startsWith("$DATM"))
         {
         }
         else if (_startsWith("$MFMT") || _startsWith("$RFMT"))
         {
            // Text already collected means this announcement opens the next record. While data is
            // empty it belongs to this one, so of two announcements with no text between them the
            // later sets is_molecule.
            if (data.size() > 0)
               break; // the next record's announcement stays in _innerBuffer
            is_molecule = _startsWith("$MFMT");
            _readIdentifiers(false);
         }
         else if (_startsWith("$DTYPE"))
         {
            // The line stays in _innerBuffer, since the item loop below begins with the line at
            // hand.
            has_items = true;
            break;
         }
         else if (!_readIdentifiers(true))
         {
            int len = _innerBuffer.size() - 1;
            int at = data.size();
            data.resize(at + len + 1);
            memcpy(data.data() + at, _innerBuffer.data(), (size_t)len);
            data[at + len] = '\n';
            _checkSize(data.size());
         }

         if (!_readLine(*_scanner, _innerBuffer, _inner_consumed))
            break;
      }

      if (has_items)
      {
         Array<char> *current = nullptr;
         while (true)
         {
            const char *line = _innerBuffer.data();
            int len = _innerBuffer.size() - 1;

            if (_startsWith("$MFMT") || _startsWith("$RFMT"))
               break;

            if (_startsWith("$DTYPE") || _startsWith("$DATUM"))
            {
               bool dtype = _startsWith("$DTYPE");
               // Both keywords are six characters long.
               int i = 6;
               while (i < len && isCLocaleSpace((unsigned char)line[i]))
                  i++;
               if (dtype)
               {
                  // Without a name the values have nowhere to go, so the lines after a nameless
                  // "$DTYPE" are skipped.
                  current = nullptr;
                  // a name holding a zero byte ends there
                  if (i < len && line[i] != 0)
                  {
                     current = properties.at2(line + i);
                     if (current == nullptr)
                     {
                        // A new item starts as a lone zero byte, so a "$DTYPE" without "$DATUM"
                        // reads as an empty string; a known name keeps its value until a "$DATUM"
                        // replaces it.
                        current = &properties.insert(line + i);
                        current->push(0);
                     }
                  }
               }
               else if (current != nullptr)
               {
                  // The line's own zero is copied along: "$DATUM 7.5" has len 10 and i 7, so four
                  // bytes are stored.
                  current->resize(len - i + 1);
                  memcpy(current->data(), line + i, (size_t)(len - i + 1));
               }
            }
            else if (current != nullptr && _valueLength(*current) > 0)
            {
               // a continued value: the zero becomes the line feed
               int at = current->size() - 1;
               // "AB" with its zero is 3 bytes and at is 2; joining "CD" makes 6 bytes: "AB", a
               // line feed, "CD" and a new zero.
               current->resize(at + 1 + len + 1);
               (*current)[at] = '\n';
               memcpy(current->data() + at + 1, line, (size_t)len + 1);
               _checkSize(current->size() - 1);
            }

            if (!_readLine(*_scanner, _innerBuffer, _inner_consumed))
               break;
         }
      }

      // an announcement that is the last line of the input starts no record
      if (_innerBuffer.size() > 0 && _scanner->isEOF())
         _innerBuffer.clear();

      // Taken after the held line is settled, so this is the start of the next announcement or the
      // end of the input. max_offset does not fall back when an earlier record is read again.
      int end = _logicalTell();
      if (end > max_offset)
         max_offset = end;
   }

   bool RdfLoader::isEOF()
   {
      // A held line needs no test here: readNext drops an announcement that used up the input, so
      // a held one means that more follows.
      return _scanner->isEOF();
   }

   int RdfLoader::_logicalTell()
   {
      return _scanner->tell() - (_innerBuffer.size() > 0 ? _inner_consumed : 0);
   }

   void RdfLoader::_moveTo(int pos)
   {
      // staying put keeps forward access working over input that cannot seek
      if (_logicalTell() == pos)
         return;
      _scanner->seek(pos, SEEK_SET);
      // A held line belongs to the old position; left in place, readNext would take it for the
      // first line of the record at pos.
      _innerBuffer.clear();
   }

   void RdfLoader::readAt(int index)
   {
      if (index < 0)
         throw Error("invalid index %d (size=%d)", index, _offsets.size());

      if (index < _offsets.size())
      {
         _moveTo(_offsets[index]);
         _current_number = index;
         readNext();
         return;
      }

      // Records not yet seen are reached by reading on from the furthest end. Each readNext adds
      // one offset, and it throws at the end of the input if index lies beyond the last record.
      _moveTo(max_offset);
      _current_number = _offsets.size();
      while (_offsets.size() <= index)
         readNext();
   }

   int RdfLoader::count()
   {
      int pos = _logicalTell();
      int number = _current_number;

      if (pos != max_offset)
      {
         _moveTo(max_offset);
         _current_number = _offsets.size();
      }

      while (!isEOF())
         readNext();

      int result = _current_number;
      if (result != number || _logicalTell() != pos)
      {
         _moveTo(pos);
         _current_number = number;
      }
      return result;
   }

   int RdfLoader::tell()
   {
      // The raw scanner position, which lies past a held announcement line; record offsets are
      // measured with that line taken off.
      return _scanner->tell();
   }

   int RdfLoader::currentNumber()
   {
      return _current_number;
   }
} // namespace tavrel
