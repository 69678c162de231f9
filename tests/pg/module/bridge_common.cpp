// Test functions of the statement services: search type names, table existence, shadow-table
// dependencies, the caller token, catalog names and the owner scope of shadow-table statements.

#include <sstream>

#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_cursor.h"
#include "tests/pg/module/bridge_support.h"

using namespace tavrel;
using zelto_test::split;
using zelto_test::textArg;
using zelto_test::textResult;

// zelto_test_search_type(strategy, molecule)
ZELTO_PG_FUNCTION(zelto_test_search_type)
{
   Array<char> name;
   ZeltoPgCommon::getSearchTypeString(PG_GETARG_INT32(0), name, PG_GETARG_BOOL(1));
   return textResult(name.size() == 0 ? std::string("(empty)") : std::string(name.data()));
}

// zelto_test_table_exists(schema, table)
ZELTO_PG_FUNCTION(zelto_test_table_exists)
{
   PG_RETURN_BOOL(ZeltoPgCommon::tableExists(textArg(fcinfo, 0).c_str(), textArg(fcinfo, 1).c_str()));
}

// zelto_test_dependency(op, schema, name, depended-on name): "create" or "drop".
ZELTO_PG_FUNCTION(zelto_test_dependency)
{
   std::string op = textArg(fcinfo, 0);
   std::string schema = textArg(fcinfo, 1);
   std::string name = textArg(fcinfo, 2);
   if (op == "create")
      ZeltoPgCommon::createDependency(schema.c_str(), name.c_str(), textArg(fcinfo, 3).c_str());
   else
      ZeltoPgCommon::dropDependency(schema.c_str(), name.c_str());
   return textResult(op + " done");
}

// zelto_test_token(): draws a caller token and answers it.
ZELTO_PG_FUNCTION(zelto_test_token)
{
   PG_RETURN_INT32(ZeltoPgCommon::drawCallerToken());
}

// zelto_test_names(relation, function): the wrapper's four names.
ZELTO_PG_FUNCTION(zelto_test_names)
{
   ZeltoPgWrapper wrapper;
   std::ostringstream out;
   const char *names[4];
   names[0] = wrapper.getRelName(PG_GETARG_OID(0));
   out << (names[0] ? names[0] : "(null)");
   names[1] = wrapper.getRelNameSpace(PG_GETARG_OID(0));
   out << " " << (names[1] ? names[1] : "(null)");
   names[2] = wrapper.getFuncName(PG_GETARG_OID(1));
   out << " " << (names[2] ? names[2] : "(null)");
   names[3] = wrapper.getFuncNameSpace(PG_GETARG_OID(1));
   out << " " << (names[3] ? names[3] : "(null)");
   return textResult(out.str());
}

namespace
{
   std::string _firstRow(const std::string &query)
   {
      ZeltoPgCursor cursor("%s", query.c_str());
      if (!cursor.next())
         return "no row";
      std::string row;
      for (int i = 1;; i++)
      {
         try
         {
            cursor.getArgOid(i - 1);
         }
         catch (Exception &)
         {
            break;
         }
         ZeltoPgText text;
         cursor.getText(i, text);
         if (i > 1)
            row += " | ";
         row += text.getString();
      }
      return row;
   }
} // namespace

// zelto_test_owner_scope(index, statements): runs the statements (';'-separated; a SELECT prints its first
// row) inside the shadow-table scope of the index, then reports who runs with which path after it.
ZELTO_PG_FUNCTION(zelto_test_owner_scope)
{
   Oid index_oid = PG_GETARG_OID(0);
   std::string statements = textArg(fcinfo, 1);
   ZeltoPgGuard guard;
   Relation index = nullptr;
   if (!guard.run([&] { index = index_open(index_oid, AccessShareLock); }))
      throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
   std::string result;
   {
      ZeltoPgCommon::ShadowScope scope(index);
      for (const std::string &statement : split(statements, ';'))
      {
         if (statement.compare(0, 6, "SELECT") == 0)
            result += statement + ": " + _firstRow(statement) + "\n";
         else
            result += statement + ": " + std::to_string(ZeltoPgCommon::executeQuery("%s", statement.c_str())) + " rows\n";
      }
   }
   result += "after: " + _firstRow("SELECT current_user, current_setting('search_path')");
   if (!guard.run([&] { index_close(index, AccessShareLock); }))
      throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
   return textResult(result);
}

// zelto_test_quote(text): a row whose one column is named by the text as a quoted identifier and holds it
// as a quoted literal, read back as JSON.
ZELTO_PG_FUNCTION(zelto_test_quote)
{
   std::string text = textArg(fcinfo, 0);
   Array<char> statement;
   statement.readString("SELECT row_to_json(t)::text FROM (SELECT ", true);
   ZeltoPgCommon::appendLiteral(statement, text.c_str());
   statement.appendString("::text AS ", true);
   ZeltoPgCommon::appendIdentifier(statement, text.c_str());
   statement.appendString(") AS t", true);
   ZeltoPgCursor cursor(statement);
   cursor.next();
   ZeltoPgText value;
   cursor.getText(1, value);
   return textResult(value.getString());
}
