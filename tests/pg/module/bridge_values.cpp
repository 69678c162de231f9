// Test functions of server text values and cursors.

#include <memory>
#include <sstream>

#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_cursor.h"
#include "tests/pg/module/bridge_support.h"

using namespace tavrel;
using zelto_test::runs;
using zelto_test::split;
using zelto_test::textArg;
using zelto_test::textResult;

// zelto_test_text(value): what a holder of the value (text or bytea, NULL for an empty holder) answers.
ZELTO_PG_FUNCTION(zelto_test_text)
{
   ZeltoPgText value(PG_ARGISNULL(0) ? (Datum)0 : PG_GETARG_DATUM(0));
   std::ostringstream out;
   int length = -1;
   const char *data = value.getText(length);
   const char *s = value.getString();
   if (data == nullptr)
      out << "empty holder: length " << length << ", string " << (s == nullptr ? "null" : "set") << ", datum "
          << (value.getDatum() == 0 ? "0" : "set");
   else
   {
      out << "length " << length << ", size " << VARSIZE(DatumGetPointer(value.getDatum()));
      if (length <= 64)
         out << ", bytes " << runs(data, length);
      bool same = memcmp(s, data, (size_t)length) == 0 && s[length] == 0;
      out << (same ? ", string: the bytes and a zero" : ", string differs");
      out << (value.getString() == s ? ", built once" : ", built twice");
   }
   return zelto_test::textResult(out.str());
}

// zelto_test_text_copy(value, how): a new value built from the holder's data ("buffer", "string", "array")
// and handed over as the result.
ZELTO_PG_FUNCTION(zelto_test_text_copy)
{
   ZeltoPgText value(PG_GETARG_DATUM(0));
   std::string how = textArg(fcinfo, 1);
   ZeltoPgText copy;
   int length = 0;
   const char *data = value.getText(length);
   if (how == "buffer")
      copy.initFromBuffer(data, length);
   else if (how == "string")
      copy.initFromString(value.getString());
   else
   {
      Array<char> bytes;
      bytes.clear_resize(length);
      if (length > 0)
         memcpy(bytes.data(), data, (size_t)length);
      copy.initFromArray(bytes);
   }
   // The released value survives the holder.
   return copy.release();
}

namespace
{
   std::string _cursorStep(std::unique_ptr<ZeltoPgCursor> cursors[2], const std::string &line)
   {
      std::istringstream in(line);
      std::string op;
      in >> op;
      int c = 0;
      if (!op.empty() && op.back() == '2')
      {
         c = 1;
         op.pop_back();
      }
      std::ostringstream out;
      out << line << ": ";
      if (op == "open")
      {
         std::string query;
         std::getline(in, query);
         cursors[c].reset();
         cursors[c].reset(new ZeltoPgCursor("%s", query.c_str()));
         out << "opened";
         return out.str();
      }
      if (op == "exec")
      {
         std::string statement;
         std::getline(in, statement);
         out << ZeltoPgCommon::executeQuery("%s", statement.c_str()) << " rows";
         return out.str();
      }
      if (op == "close")
      {
         cursors[c].reset();
         out << "closed";
         return out.str();
      }
      ZeltoPgCursor &cursor = *cursors[c];
      int n = 0;
      in >> n;
      if (op == "name")
         out << cursor.getName();
      else if (op == "dropportal")
      {
         // The server drops the portal under the cursor, as a CLOSE of the caller would.
         Array<char> statement;
         statement.readString("CLOSE ", true);
         ZeltoPgCommon::appendIdentifier(statement, cursor.getName());
         ZeltoPgCommon::executeQuery(statement);
         out << "portal dropped";
      }
      else if (op == "next")
         out << (cursor.next() ? "row" : "end");
      else if (op == "text")
      {
         ZeltoPgText text;
         cursor.getText(n, text);
         out << "'" << text.getString() << "'";
      }
      else if (op == "datum")
      {
         Datum value = cursor.getDatum(n);
         if (cursor.getArgOid(n - 1) == INT4OID)
            out << DatumGetInt32(value);
         else
            out << "value";
      }
      else if (op == "id")
      {
         ItemPointerData id;
         cursor.getId(n, id);
         out << "(" << ItemPointerGetBlockNumberNoCheck(&id) << "," << ItemPointerGetOffsetNumberNoCheck(&id) << ")";
      }
      else if (op == "oid")
         out << cursor.getArgOid(n);
      else
         out << "unknown step";
      return out.str();
   }
} // namespace

// zelto_test_cursor(script): steps separated by ';', a trailing 2 on a step's name addressing a second
// cursor: open QUERY | name | next | text N | datum N | id N | oid I | dropportal | close | exec STATEMENT.
// A step that fails prints its error and the script goes on; a trapped server error ends the call.
ZELTO_PG_FUNCTION(zelto_test_cursor)
{
   std::string script = textArg(fcinfo, 0);
   std::string result;
   std::unique_ptr<ZeltoPgCursor> cursors[2];
   for (const std::string &line : split(script, ';'))
   {
      if (!result.empty())
         result += '\n';
      try
      {
         result += _cursorStep(cursors, line);
      }
      catch (Exception &e)
      {
         result += line + ": " + e.message();
      }
   }
   return textResult(result);
}

namespace
{
   // A cursor kept from one call to the next, as a scan keeps its own.
   std::unique_ptr<ZeltoPgCursor> kept_cursor;
}

// zelto_test_kept_cursor(op, query): "open" opens it, "next" answers the next row's first column (NULL at
// the end), "close" closes it.
ZELTO_PG_FUNCTION(zelto_test_kept_cursor)
{
   std::string op = textArg(fcinfo, 0);
   if (op == "open")
   {
      kept_cursor.reset();
      kept_cursor.reset(new ZeltoPgCursor("%s", textArg(fcinfo, 1).c_str()));
      return textResult(kept_cursor->getName());
   }
   if (op == "next")
   {
      if (!kept_cursor || !kept_cursor->next())
         PG_RETURN_NULL();
      ZeltoPgText text;
      kept_cursor->getText(1, text);
      return textResult(text.getString());
   }
   kept_cursor.reset();
   return textResult("closed");
}
