// Export: exportsdf and exportrdf write the structures of a table, with the listed columns as data
// items, into an SD or RD file of the server host, reading the table with the caller's rights.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/array.h"
#include "foundation/output.h"
#include "foundation/red_black.h"
#include "foundation/reusable_obj.h"
#include "pg_common/pg_server.h"
#include "pg_am/pg_zelto_file.h"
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
      query.appendString(" FROM ", true);
      ZeltoPgCommon::appendIdentifier(query, table.getString());

      // The query is known good before the file is opened: a refused call leaves the file as it was.
      ZeltoPgCursor cursor(query);
      _ExportFile output(path);
      if (format == FORMAT_RDF)
         output.printf("$RDFILE 1\n");

      ZeltoPgText value;
      for (int row = 1; cursor.next(); row++)
      {
         zeltoPgCheckInterrupts();
         if (format == FORMAT_RDF)
            output.printf("$MFMT $MIREG %d\n", row);
         cursor.getText(1, value);
         _writeValue(output, value);
         output.writeChar('\n');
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
