/*
 * Reads structure files one record at a time: SD and RD files through loaders that also keep each
 * record's properties, and SMILES files line by line, plain or gzip. An open call drops the
 * earlier file and builds a reader on the session's single file scanner; the EOF, next and
 * property or id calls then work on that reader until a close or another open. The field list is
 * separate state, a parsed set of property and column pairs, and zeltoImportGetPropertyValue uses
 * it to look up values in the current SD or RD record.
 */
#include "core_api/zelto_core.h"
#include "foundation/profiling.h"
#include "foundation/scanner.h"
#include "molecule/c_locale_chars.h"
#include "molecule/formats/sdf_loader.h"

using namespace tavrel;
using namespace tavrel::zelto_core;

namespace
{
   // One import file per session, whichever reader opened it. A reader never
   // outlives the file it reads: closing or replacing the file drops them
   // all, so a reader of another kind fails with its own "not open" text
   // instead of reading through a scanner that is gone.
   void dropImportFile(ZeltoCore &self)
   {
      // Readers go before the scanner they read through. smiles_scanner owns nothing: it points at
      // either the gzip scanner or the file scanner, so it is just cleared, and before both of
      // them go. This also runs when nothing is open, since each open call starts with it.
      self.sdf_loader.free();
      self.rdf_loader.free();
      self.smiles_scanner = nullptr;
      self.gz_scanner.reset(nullptr);
      self.file_scanner.free();
   }

   // The path is used as given: no character of it is interpreted.
   FileScanner &openImportFile(ZeltoCore &self, const char *path)
   {
      // The session owns the scanner; the reference is good until dropImportFile.
      return self.file_scanner.create(ENCODING_ASCII, path);
   }

   // The old file is dropped before the new path is tried, so a failed open leaves the session
   // with no import rather than with the earlier one.
   template <typename Loader> void openRecordImport(ZeltoCore &self, Obj<Loader> &loader, const char *path)
   {
      dropImportFile(self);
      FileScanner &file = openImportFile(self, path);
      try
      {
         loader.create(file);
      }
      catch (Exception &)
      {
         // Without this a file scanner would stay behind with no loader on it.
         dropImportFile(self);
         throw;
      }
   }

   // The terminator is added to the loader's own record data, and the returned pointer points
   // there. It has to be used before the next read or before the file is dropped.
   template <typename Loader> const char *nextRecord(Loader &loader)
   {
      loader.readNext();
      loader.data.push(0);
      return loader.data.data();
   }

   template <typename Loader> const char *recordProperty(Loader &loader, const char *name)
   {
      if (name == nullptr)
         throw ZeltoError("property name is null");
      // at2 gives null for an absent name, which makes a missing property an error distinct from
      // an empty value.
      Array<char> *value = loader.properties.at2(name);
      if (value == nullptr)
         throw ZeltoError("the record has no property %s", name);
      return value->data();
   }

   // The check that a SMILES file is open. An SD or RD open clears smiles_scanner, so it fails
   // after those too.
   Scanner &smilesImport(ZeltoCore &self)
   {
      if (self.smiles_scanner == nullptr)
         throw ZeltoError("SMILES import wasn't initialized");
      return *self.smiles_scanner;
   }

   // A line beyond the size the record readers accept is refused and
   // skipped, so that a file without line ends is never read into memory
   // whole.
   void readSmilesLine(Scanner &scanner, Array<char> &line)
   {
      int consumed;
      if (readRecordLine(scanner, line, RECORD_READER_MAX_SIZE, consumed))
         return;
      line.clear();
      // Discards the rest of the long line, so that the next call starts on the line after it.
      while (!scanner.isEOF())
      {
         char c = scanner.readChar();
         if (c == '\n')
            break;
         if (c == '\r')
         {
            // CR LF counts as one line end; reading just the CR would make the LF look like an
            // empty line.
            if (scanner.lookNext() == '\n')
               scanner.readChar();
            break;
         }
      }
      // Thrown after the skip, so a caller may report the line and carry on with the next.
      throw ZeltoError("SMILES import: line longer than %d bytes", (int)RECORD_READER_MAX_SIZE);
   }

   // Both lists are created together by zeltoImportParseFieldList, and the getters below
   // dereference them, so they call this first.
   void requireFieldList(ZeltoCore &self)
   {
      if (self.import_property_names.get() == nullptr || self.import_column_names.get() == nullptr)
         throw ZeltoError("zelto import list has not been parsed yet");
   }
} // namespace

// ---- SD files ----

extern "C" int zeltoSDFImportOpen(const char *path)
{
   ZELTO_BEGIN_API_CALL
   {
      openRecordImport(self, self.sdf_loader, path);
      return 1;
   }
   ZELTO_END_API_CALL(-1)
}

// Gives 1 at the end, 0 before it and -1 on failure. Since -1 is nonzero too, a reading loop
// should compare with 1 or 0 explicitly.
extern "C" int zeltoSDFImportEOF(void)
{
   ZELTO_BEGIN_API_CALL
   {
      return self.sdf_loader.ref().isEOF() ? 1 : 0;
   }
   ZELTO_END_API_CALL(-1)
}

extern "C" const char *zeltoSDFImportGetNext(void)
{
   ZELTO_BEGIN_API_CALL
   {
      SdfLoader &loader = self.sdf_loader.ref();
      profTimerStart(t0, "sdf_loader.readNext");
      return nextRecord(loader);
   }
   ZELTO_END_API_CALL(nullptr)
}

// Looks in the record that zeltoSDFImportGetNext read last; reading the next record replaces the
// properties.
extern "C" const char *zeltoSDFImportGetProperty(const char *name)
{
   ZELTO_BEGIN_API_CALL
   {
      return recordProperty(self.sdf_loader.ref(), name);
   }
   ZELTO_END_API_CALL(nullptr)
}

// Success is 0 here, while the open call gives 1. Whatever import is open gets closed, of any
// kind.
extern "C" int zeltoSDFImportClose(void)
{
   ZELTO_BEGIN_API_CALL
   {
      dropImportFile(self);
      return 0;
   }
   ZELTO_END_API_CALL(-1)
}

// ---- RD files ----

extern "C" int zeltoRDFImportOpen(const char *path)
{
   ZELTO_BEGIN_API_CALL
   {
      openRecordImport(self, self.rdf_loader, path);
      return 1;
   }
   ZELTO_END_API_CALL(-1)
}

extern "C" int zeltoRDFImportEOF(void)
{
   ZELTO_BEGIN_API_CALL
   {
      return self.rdf_loader.ref().isEOF() ? 1 : 0;
   }
   ZELTO_END_API_CALL(-1)
}

// Same path as for SD files, on the RD loader, with the same lifetime of the returned text.
extern "C" const char *zeltoRDFImportGetNext(void)
{
   ZELTO_BEGIN_API_CALL
   {
      return nextRecord(self.rdf_loader.ref());
   }
   ZELTO_END_API_CALL(nullptr)
}

extern "C" const char *zeltoRDFImportGetProperty(const char *name)
{
   ZELTO_BEGIN_API_CALL
   {
      return recordProperty(self.rdf_loader.ref(), name);
   }
   ZELTO_END_API_CALL(nullptr)
}

extern "C" int zeltoRDFImportClose(void)
{
   ZELTO_BEGIN_API_CALL
   {
      dropImportFile(self);
      return 0;
   }
   ZELTO_END_API_CALL(-1)
}

// ---- SMILES files ----

extern "C" int zeltoSMILESImportOpen(const char *path)
{
   ZELTO_BEGIN_API_CALL
   {
      dropImportFile(self);
      FileScanner &file = openImportFile(self, path);
      try
      {
         // a file of fewer than two bytes fails here with the scanner's error
         int start = file.tell();
         char signature[2];
         file.readCharsFix(2, signature);
         // Goes back to the start because both the plain and the gzip reader need the two
         // signature bytes as part of their input.
         file.seek(start, SEEK_SET);
         // 1F 8B opens each gzip stream. The casts matter: where char is signed, the byte 8B reads
         // as -117 and would not equal 139.
         if ((unsigned char)signature[0] == 0x1F && (unsigned char)signature[1] == 0x8B)
         {
            // The gzip scanner reads through file, so the session has to keep both alive.
            self.gz_scanner.reset(new GZipScanner(file));
            self.smiles_scanner = self.gz_scanner.get();
         }
         else
            self.smiles_scanner = &file;
      }
      catch (Exception &)
      {
         dropImportFile(self);
         throw;
      }
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

// Failure is -2 in the SMILES int calls, not the -1 of the SD and RD ones.
extern "C" int zeltoSMILESImportEOF(void)
{
   ZELTO_BEGIN_API_CALL
   {
      return smilesImport(self).isEOF() ? 1 : 0;
   }
   ZELTO_END_API_CALL(-2)
}

// The line stays in the session buffer, where zeltoSMILESImportGetId looks for it.
extern "C" const char *zeltoSMILESImportGetNext(void)
{
   ZELTO_BEGIN_API_CALL
   {
      readSmilesLine(smilesImport(self), self.buffer);
      return self.buffer.data();
   }
   ZELTO_END_API_CALL(nullptr)
}

// Finds the text after the structure in the line left by zeltoSMILESImportGetNext, so it must be
// called before anything else writes to the session buffer. For "CCO |$;;$| mol 7" it passes CCO,
// the blank and the block between bars, and returns "mol 7", inner blank included. For "CCO" alone
// it returns null.
extern "C" const char *zeltoSMILESImportGetId(void)
{
   ZELTO_BEGIN_API_CALL
   {
      smilesImport(self);
      Array<char> &line = self.buffer;
      int end = 0;
      while (end < line.size() && line[end] != 0)
         end++;
      // another call may have left bytes without a terminator in the buffer
      if (end == line.size())
         line.push(0);
      const char *p = line.data();

      int i = 0;
      while (i < end && isCLocaleSpace((unsigned char)p[i]))
         i++;
      // the structure token and the white space character that ends it
      while (i < end && !isCLocaleSpace((unsigned char)p[i]))
         i++;
      if (i < end)
         i++;
      while (i < end && isCLocaleSpace((unsigned char)p[i]))
         i++;
      if (i < end && p[i] == '|')
      {
         i++;
         // A block with no closing bar runs to the end of the line, and the result is then null.
         while (i < end && p[i] != '|')
            i++;
         if (i < end)
            i++;
         while (i < end && isCLocaleSpace((unsigned char)p[i]))
            i++;
      }
      return i < end ? p + i : nullptr;
   }
   ZELTO_END_API_CALL(nullptr)
}

extern "C" int zeltoSMILESImportClose(void)
{
   ZELTO_BEGIN_API_CALL
   {
      dropImportFile(self);
      return 0;
   }
   ZELTO_END_API_CALL(-2)
}

// ---- Field list ----

extern "C" int zeltoImportParseFieldList(const char *list)
{
   // Rebuilds both lists and returns the number of pairs. "MW weight, ID code" gives 2, with MW
   // and weight at index 0 and ID and code at index 1. A null list is read as an empty one and
   // gives 0.
   ZELTO_BEGIN_API_CALL
   {
      self.import_property_names.free();
      self.import_column_names.free();
      StringPool &properties = self.import_property_names.create();
      StringPool &columns = self.import_column_names.create();

      TAVREL_POOL_LOCAL(Array<char>, property);
      TAVREL_POOL_LOCAL(Array<char>, column);
      BufferScanner scanner(list == nullptr ? "" : list);
      // a word ends at a blank or a comma; other white space belongs to it
      const char *delimiters = " ,";
      int count = 0;

      scanner.skipSpace();
      while (!scanner.isEOF())
      {
         scanner.readWord(property, delimiters);
         scanner.skipSpace();
         // The word's size includes its terminator, so 1 means that nothing was read.
         if (property.size() <= 1)
            throw ZeltoError("importParseFieldList(): a property name expected before ','; the list is 'PROPERTY column, PROPERTY column, ...'");
         // "MW, ID code" stops here, because a comma follows MW where its column should be.
         if (scanner.isEOF() || scanner.lookNext() == ',')
            throw ZeltoError("importParseFieldList(): property '%s' has no column; the list is 'PROPERTY column, PROPERTY column, ...'",
                             property.data());
         scanner.readWord(column, delimiters);
         scanner.skipSpace();
         properties.add(property.data());
         columns.add(column.data());
         count++;
         if (scanner.isEOF())
            break;
         // "MW weight code" fails here on the c. A comma at the very end is accepted, since the
         // loop then finds the end of the input.
         if (scanner.readChar() != ',')
            throw ZeltoError("importParseFieldList(): comma expected");
         scanner.skipSpace();
      }
      return count;
   }
   ZELTO_END_API_CALL(-1)
}

// Index i counts from 0 in list order, and the same i in zeltoImportGetColumnName gives the paired
// column. Failure yields an empty text, not null.
extern "C" const char *zeltoImportGetPropertyName(int i)
{
   ZELTO_BEGIN_API_CALL
   {
      requireFieldList(self);
      return self.import_property_names->at(i);
   }
   ZELTO_END_API_CALL("")
}

extern "C" const char *zeltoImportGetColumnName(int i)
{
   ZELTO_BEGIN_API_CALL
   {
      requireFieldList(self);
      return self.import_column_names->at(i);
   }
   ZELTO_END_API_CALL("")
}

// At most one of the two loaders exists, because opening either kind drops the other, so the order
// of the tests does not matter. An open SMILES file has no properties and ends in the error.
extern "C" const char *zeltoImportGetPropertyValue(int i)
{
   ZELTO_BEGIN_API_CALL
   {
      requireFieldList(self);
      const char *name = self.import_property_names->at(i);
      if (self.sdf_loader.get() != nullptr)
         return recordProperty(*self.sdf_loader.get(), name);
      if (self.rdf_loader.get() != nullptr)
         return recordProperty(*self.rdf_loader.get(), name);
      throw ZeltoError("zelto import has not been initialized yet");
   }
   ZELTO_END_API_CALL(nullptr)
}
