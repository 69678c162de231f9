// Export: exportsdf and exportrdf write the structures of a table, with the listed columns as data
// items, into an SD or RD file of the server host, reading the table with the caller's rights. A
// structure stored as a Molfile (Rxnfile) is written as it is; one stored in any other form (SMILES,
// CML, a compact record, bytea) is converted as molfile() (rxnfile()) converts it, so that every
// record holds a connection table. A row whose structure cannot be written is left out with a
// WARNING.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/array.h"
#include "foundation/output.h"
#include "foundation/red_black.h"
#include "foundation/reusable_obj.h"
#include "pg_am/pg_zelto_call.h"
#include "pg_am/pg_zelto_file.h"
#include "pg_common/pg_server.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_cursor.h"
#include "pg_common/zelto_pg_error.h"
#include "pg_common/zelto_pg_text.h"

using namespace tavrel;

namespace
{
   bool _isBlank(char c)
   {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r';
   }

   // Column name to result column: the structure column 0 (read as result column 1), the listed ones
   // 2, 3, ... in the order of the list. Names are compared without regard to case, and the items of a
   // record are written in that order.
   typedef RedBlackStringMap<int, false> _ColumnMap;

   void _parseQueryFieldList(const char *list, _ColumnMap &columns, Array<char> &word)
   {
      const char *p = list;
      while (_isBlank(*p))
         p++;
      int number = 2;
      while (true)
      {
         word.clear();
         while (*p != 0 && *p != ',' && !_isBlank(*p))
            word.push(*p++);
         word.push(0);
         while (_isBlank(*p))
            p++;
         if (columns.find(word.data()) != -1)
            throw ZeltoPgError("parseQueryFieldList(): key %s is already presented in the query list", word.data());
         columns.insert(word.data(), number++);
         if (*p == 0)
            break;
         if (*p != ',')
            throw ZeltoPgError("parseQueryFieldList(): comma expected");
         p++;
         while (_isBlank(*p))
            p++;
      }
   }

   void _checkExportNull(FunctionCallInfo fcinfo, int arg, const char *label, ZeltoPgText &holder)
   {
      if (!PG_ARGISNULL(arg))
         holder.init(PG_GETARG_DATUM(arg));
      int length = 0;
      if (holder.getDatum() == 0 || (holder.getText(length), length == 0))
         throw ZeltoPgError("can not export structures: %s is empty", label);
   }

   void _writeValue(Output &output, ZeltoPgText &value)
   {
      int length = 0;
      const char *bytes = value.getText(length);
      output.write(bytes, length);
   }

   // The export file; a write that fails when the buffered rest goes out (a full disk) is reported
   // rather than lost with the close.
   class _ExportFile : public FileOutput
   {
   public:
      explicit _ExportFile(const char *path) : FileOutput(path)
      {
      }

      void finish(const char *path)
      {
         if (fflush(_file) != 0 || ferror(_file) != 0)
            throw ZeltoPgError("can not export structures: can not write file %s: %s", path, strerror(errno));
      }
   };

   enum _Format
   {
      FORMAT_SDF,
      FORMAT_RDF
   };

   // The connection table of one stored structure, from the core session's result buffer (valid until
   // the next core call), or null with the reason in error.
   struct _Table
   {
      const char *text = nullptr;
      bool reaction = false;
      // converted here, not stored so: its closing line end is left to the record
      bool converted = false;
   };

   // A result of the core: null is a refusal, the empty text (of the stored-table calls) "not stored
   // as a table".
   bool _isTable(const char *text)
   {
      return text != nullptr && text[0] != 0;
   }

   const char *_checkSession(const char *text)
   {
      if (text == nullptr)
         throw ZeltoPgError("can not export structures: %s", zeltoGetError());
      return text;
   }

   // SD files hold molecules. RD files hold reactions and molecules: a reaction in any form first, so
   // that a reaction is never taken for something else; a structure that is neither is refused with
   // the reaction's reason.
   _Table _tableOf(_Format format, const char *bytes, int length, Array<char> &error)
   {
      _Table table;
      error.clear();
      if (format == FORMAT_RDF)
      {
         table.reaction = true;
         if (_isTable(table.text = _checkSession(tekroStoredRxnfile(bytes, length))))
            return table;
         table.reaction = false;
         if (_isTable(table.text = _checkSession(navloStoredMolfile(bytes, length))))
            return table;
         table.converted = true;
         table.reaction = true;
         if ((table.text = tekroRxnfile(bytes, length)) != nullptr)
            return table;
         error.readString(zeltoGetError(), true);
         table.reaction = false;
         table.text = navloMolfile(bytes, length);
         return table;
      }
      if (_isTable(table.text = _checkSession(navloStoredMolfile(bytes, length))))
         return table;
      table.converted = true;
      if ((table.text = navloMolfile(bytes, length)) == nullptr)
         error.readString(zeltoGetError(), true);
      return table;
   }

   // (table, structure column, other columns or NULL, file)
   void _export(FunctionCallInfo fcinfo, const char *function, _Format format)
   {
      zeltoPgRequireFileRole(function, ROLE_PG_WRITE_SERVER_FILES, "pg_write_server_files", "write server files");

      ZeltoPgText file;
      ZeltoPgText table;
      ZeltoPgText structure_column;
      ZeltoPgText list;
      _checkExportNull(fcinfo, 3, "file name", file);
      const char *path = file.getString();
      // As COPY TO a file: a relative name would land in the data directory.
      if (!is_absolute_path(path))
         throw ZeltoPgError(ERRCODE_INVALID_NAME, "can not export structures: relative path not allowed: %s", path);
      _checkExportNull(fcinfo, 0, "table name", table);
      _checkExportNull(fcinfo, 1, "column name", structure_column);
      if (!PG_ARGISNULL(2))
         list.init(PG_GETARG_DATUM(2));
      const char *list_text = list.getDatum() != 0 ? list.getString() : "";

      _ColumnMap columns;
      columns.insert(structure_column.getString(), 0);
      TAVREL_POOL_LOCAL(Array<char>, word);
      TAVREL_POOL_LOCAL(Array<int>, order);
      if (list_text[0] != 0)
         _parseQueryFieldList(list_text, columns, word);

      // The listed columns in the order of the list.
      TAVREL_POOL_LOCAL(Array<char>, query);
      order.clear_resize(columns.size());
      for (int node = columns.begin(); node != columns.end(); node = columns.next(node))
         order[columns.value(node) == 0 ? 0 : columns.value(node) - 1] = node;
      query.readString("SELECT ", true);
      for (int i = 0; i < order.size(); i++)
      {
         if (i > 0)
            query.appendString(", ", true);
         ZeltoPgCommon::appendIdentifier(query, columns.key(order[i]));
      }
      // Last, whether the structure is NULL: such a row has nothing to write.
      query.appendString(", (", true);
      ZeltoPgCommon::appendIdentifier(query, columns.key(order[0]));
      query.appendString(") IS NULL FROM ", true);
      ZeltoPgCommon::appendIdentifier(query, table.getString());

      // The configuration and the query are known good before the file is opened: a refused call leaves
      // the file as it was.
      ZeltoPgCommon::ZeltoSessionHandler handler(zeltoPgFunctionOid(fcinfo));
      handler.setFunctionName(function);
      ZeltoPgCursor cursor(query);
      int null_column = order.size() + 1;
      _ExportFile output(path);
      if (format == FORMAT_RDF)
         output.printf("$RDFILE 1\n");

      ZeltoPgText value;
      TAVREL_POOL_LOCAL(Array<char>, error);
      for (int row = 1; cursor.next(); row++)
      {
         zeltoPgCheckInterrupts();
         if (DatumGetBool(cursor.getDatum(null_column)))
         {
            zeltoPgReport(WARNING, "%s: row %d left out: the structure is NULL", function, row);
            continue;
         }
         // bytea as its bytes (a compact record or a gzip stream), every other type as its text form
         if (cursor.getArgOid(0) == BYTEAOID)
            value.init(cursor.getDatum(1));
         else
            cursor.getText(1, value);
         int length = 0;
         const char *bytes = value.getText(length);
         // The fetch may have run the module's own functions (a view over them), which select their
         // own sessions.
         handler.refresh();
         _Table table = _tableOf(format, bytes != nullptr ? bytes : "", length, error);
         if (table.text == nullptr)
         {
            zeltoPgReport(WARNING, "%s: row %d left out: %s", function, row, error.size() > 0 ? error.data() : "");
            value.clear();
            continue;
         }

         if (format == FORMAT_RDF)
         {
            if (table.reaction)
               output.printf("$RFMT $RIREG %d\n", row);
            else
               output.printf("$MFMT $MIREG %d\n", row);
         }
         // a stored table byte for byte, as today's files have it
         size_t table_length = strlen(table.text);
         if (table.converted && table_length > 0 && table.text[table_length - 1] == '\n')
            table_length--;
         output.write(table.text, (int)table_length);
         output.writeChar('\n');
         value.clear();
         for (int node = columns.begin(); node != columns.end(); node = columns.next(node))
         {
            int number = columns.value(node);
            if (number == 0)
               continue;
            const char *name = columns.key(node);
            cursor.getText(number, value);
            if (format == FORMAT_SDF)
            {
               output.printf(">  <%s>\n", name);
               _writeValue(output, value);
               output.printf("\n\n");
            }
            else
            {
               output.printf("$DTYPE %s\n", name);
               output.printf("$DATUM ");
               _writeValue(output, value);
               output.writeChar('\n');
            }
         }
         if (format == FORMAT_SDF)
            output.printf("\n$$$$\n");
         value.clear();
      }
      output.finish(path);
   }
} // namespace

// exportsdf(table, structure column, other columns, file)
ZELTO_PG_FUNCTION(exportsdf)
{
   _export(fcinfo, "exportsdf", FORMAT_SDF);
   PG_RETURN_VOID();
}

// exportrdf(table, structure column, other columns, file)
ZELTO_PG_FUNCTION(exportrdf)
{
   _export(fcinfo, "exportrdf", FORMAT_RDF);
   PG_RETURN_VOID();
}
