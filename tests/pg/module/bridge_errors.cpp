// Test functions of the error bridge: exceptions leaving an entry point, server errors trapped by the guard.

#include <stdexcept>

#include "pg_common/zelto_pg_common.h"
#include "tests/pg/module/bridge_support.h"

using namespace tavrel;
using zelto_test::textArg;
using zelto_test::textResult;

namespace
{
   int live_objects = 0;

   // Counts its instances: one left alive after a failed call was jumped over instead of destroyed.
   struct LiveObject
   {
      LiveObject()
      {
         live_objects++;
      }
      ~LiveObject()
      {
         live_objects--;
      }
   };

   int _sqlstate(const std::string &code)
   {
      if (code.size() != 5)
         throw ZeltoPgError("bad SQLSTATE %s", code.c_str());
      return MAKE_SQLSTATE(code[0], code[1], code[2], code[3], code[4]);
   }
} // namespace

// zelto_test_raise(kind, sqlstate, message): throws what kind names.
ZELTO_PG_FUNCTION(zelto_test_raise)
{
   LiveObject alive;
   std::string kind = textArg(fcinfo, 0);
   std::string code = textArg(fcinfo, 1);
   std::string message = textArg(fcinfo, 2);
   if (kind == "pg")
      throw ZeltoPgError(_sqlstate(code), "%s", message.c_str());
   if (kind == "pg-default")
      throw ZeltoPgError("%s", message.c_str());
   if (kind == "nested")
      throw ZeltoPgCommon::Error(_sqlstate(code), "%s", message.c_str());
   if (kind == "toolkit")
      throw Exception("%s", message.c_str());
   if (kind == "other")
      throw std::runtime_error(message);
   return textResult("no error");
}

// zelto_test_exec(statement): the statement runner; answers the rows processed.
ZELTO_PG_FUNCTION(zelto_test_exec)
{
   LiveObject alive;
   std::string statement = textArg(fcinfo, 0);
   PG_RETURN_INT32(ZeltoPgCommon::executeQuery("%s", statement.c_str()));
}

// zelto_test_swallow(statement): runs it and ignores any failure; a trapped server error must still end the
// call with an ERROR.
ZELTO_PG_FUNCTION(zelto_test_swallow)
{
   std::string statement = textArg(fcinfo, 0);
   try
   {
      ZeltoPgCommon::executeQuery("%s", statement.c_str());
   }
   catch (Exception &)
   {
   }
   return textResult("swallowed");
}

// zelto_test_warn(message): a WARNING, then the call goes on.
ZELTO_PG_FUNCTION(zelto_test_warn)
{
   std::string message = textArg(fcinfo, 0);
   zeltoPgReport(WARNING, "zelto.test: %s", message.c_str());
   return textResult("after the warning");
}

// zelto_test_live_objects(): instances of LiveObject alive in this backend.
ZELTO_PG_FUNCTION(zelto_test_live_objects)
{
   PG_RETURN_INT32(live_objects);
}
