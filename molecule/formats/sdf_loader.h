#ifndef TAVREL_MOLECULE_FORMATS_SDF_LOADER_H
#define TAVREL_MOLECULE_FORMATS_SDF_LOADER_H

#include "foundation/array.h"
#include "foundation/red_black.h"
#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"

namespace tavrel
{
   typedef RedBlackStringObjMap<Array<char>> RecordPropertiesMap;

   enum
   {
      // Largest record text, line or item value the record readers accept: a
      // file in another format (no "$$$$" line, no line ends) is refused
      // instead of being read into memory whole.
      RECORD_READER_MAX_SIZE = 104857600
   };

   // Reads one line as Scanner::readLine does (a line feed, a carriage return
   // with a line feed, or a lone carriage return ends it; the terminator is
   // consumed and not kept; a zero byte is appended), but returns false as soon
   // as the line holds more than max_bytes bytes. consumed receives the number
   // of bytes taken from the scanner. Fails as readLine does at the end of the
   // scanner. Shared by the SD and RD record readers.
   bool readRecordLine(Scanner &scanner, Array<char> &line, int max_bytes, int &consumed);

   // The scanner the records of source are read from: source itself, or a new
   // GZipScanner over it (owned set, the caller deletes it) when source starts
   // with the gzip signature. The signature is peeked and source put back; a
   // source with fewer than two bytes left fails with its own read error.
   Scanner *openRecordScanner(Scanner &source, bool &owned);

   // True when the line (len bytes) begins with prefix.
   bool recordLineStartsWith(const char *line, int len, const char *prefix);

   // Cuts an SD file into records: the Molfile text of each record in data, its
   // data items in properties. Plain or gzip input alike.
   class SdfLoader
   {
   public:
      DECL_ERROR;

      explicit SdfLoader(Scanner &scanner);
      ~SdfLoader();

      SdfLoader(const SdfLoader &) = delete;
      SdfLoader &operator=(const SdfLoader &) = delete;

      // Consumes the white space that follows the last record; true when no
      // record follows.
      bool isEOF();
      void readNext();
      // Makes record index the record read last.
      void readAt(int index);
      // Number of records in the file; the reader stays where it was.
      int count();
      int tell();
      int currentNumber();

      // Record text, lines ended by line feeds, no terminating zero.
      TAVREL_POOL_MEMBER(Array<char>, data);
      // Item name to value; each value is its text followed by a zero byte.
      TAVREL_POOL_MEMBER(RecordPropertiesMap, properties);

      // The furthest position at which a record read so far ends.
      int max_offset;

   protected:
      void _readLine();
      void _checkSize(int size);
      // Position where the next record's reading begins, pre-read white space included.
      int _logicalTell();
      void _moveTo(int pos);

      Scanner *_scanner;
      bool _own_scanner;
      int _current_number;

      TAVREL_POOL_MEMBER(Array<int>, _offsets);
      TAVREL_POOL_MEMBER(Array<char>, _preread);
      TAVREL_POOL_MEMBER(Array<char>, _innerBuffer);
   };
} // namespace tavrel

#endif
