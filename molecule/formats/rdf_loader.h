#ifndef TAVREL_MOLECULE_FORMATS_RDF_LOADER_H
#define TAVREL_MOLECULE_FORMATS_RDF_LOADER_H

#include "foundation/array.h"
#include "foundation/red_black.h"
#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"
#include "molecule/formats/sdf_loader.h"

namespace tavrel
{
   // Cuts an RD file into records announced by "$MFMT" (a molecule) or "$RFMT"
   // (a reaction): the structure text in data, the registry numbers and the
   // "$DTYPE"/"$DATUM" items in properties. Plain or gzip input alike.
   class RdfLoader
   {
   public:
      DECL_ERROR;

      explicit RdfLoader(Scanner &scanner);
      ~RdfLoader();

      RdfLoader(const RdfLoader &) = delete;
      RdfLoader &operator=(const RdfLoader &) = delete;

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

      // The furthest position at which a record read so far ends; a record
      // ends where the announcement line of the next one begins.
      int max_offset;
      // The record read last was announced by "$MFMT" (else "$RFMT").
      bool is_molecule;

   protected:
      // Empties line; false at the end of the scanner, else reads one line with
      // a terminating zero. consumed receives the bytes the line took.
      static bool _readLine(Scanner &scanner, Array<char> &line, int &consumed);
      bool _startsWith(const char *text);
      // Registry numbers of the line in _innerBuffer into properties; with
      // strict, only a line whose first word is a registry keyword is read.
      bool _readIdentifiers(bool strict);
      void _readInnerLine();
      void _checkSize(int size);
      int _logicalTell();
      void _moveTo(int pos);

      Scanner *_scanner;
      bool _own_scanner;
      int _current_number;
      // Bytes taken from the scanner by the line in _innerBuffer.
      int _inner_consumed;

      TAVREL_POOL_MEMBER(Array<int>, _offsets);
      // The current line; between records the announcement line of the next
      // record, or empty (no zero byte either) when none was read yet.
      TAVREL_POOL_MEMBER(Array<char>, _innerBuffer);
   };
} // namespace tavrel

#endif
