// Index pieces without a whole index around them:
//    zelto_test_gross_condition(text)   the core's gross condition as a scan puts it after WHERE, or the refusal
//    zelto_test_shadow_base(text, oid)  the base of the shadow-table names of an index name and OID
//    zelto_test_shadow_oids(index)      the shadow tables its meta page names, as "<oid> <oid>" (0 for none)

#include <string>

#include "foundation/array.h"
#include "pg_core/navlo_pg_build_engine.h"
#include "pg_core/navlo_pg_search_engine.h"
#include "pg_core/zelto_pg_index.h"
#include "tests/pg/module/bridge_support.h"

using namespace tavrel;
using zelto_test::textArg;
using zelto_test::textResult;

ZELTO_PG_FUNCTION(zelto_test_gross_condition)
{
   std::string condition = textArg(fcinfo, 0);
   Array<char> out;
   try
   {
      NavloPgSearchEngine::checkGrossCondition(condition.c_str(), out);
   }
   catch (const Exception &e)
   {
      return textResult(std::string("refused: ") + e.message());
   }
   return textResult(out.data());
}

ZELTO_PG_FUNCTION(zelto_test_shadow_base)
{
   std::string name = textArg(fcinfo, 0);
   Oid oid = PG_GETARG_OID(1);
   Array<char> out;
   NavloPgBuildEngine::shadowBaseName(name.c_str(), oid, out);
   return textResult(out.data());
}

ZELTO_PG_FUNCTION(zelto_test_shadow_oids)
{
   Oid oid = PG_GETARG_OID(0);
   Relation rel = nullptr;
   ZeltoPgGuard guard;
   if (!guard.run([&] { rel = index_open(oid, AccessShareLock); }))
      throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
   std::string out;
   {
      ZeltoPgIndex index(rel);
      index.readMetaInfo();
      out = std::to_string(index.getShadowTableOid()) + " " + std::to_string(index.getShadowHashTableOid());
   }
   guard.run([&] { index_close(rel, AccessShareLock); });
   return textResult(out);
}
