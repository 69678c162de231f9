// Reports: the name stored in a structure record, the number of structures in an index, and the core's
// profiling counters.

#include "core_api/zelto_core_c.h"
#include "pg_common/pg_server.h"
#include "pg_am/pg_zelto_pending.h"
#include "pg_am/pg_zelto_call.h"
#include "pg_am/pg_zelto_options.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_error.h"
#include "pg_core/zelto_pg_index.h"

extern "C" {
#include "access/relation.h"
#include "utils/acl.h"
}

using namespace tavrel;

namespace
{
   // An index relation opened with an access-share lock, closed with it on every exit.
   class _OpenIndex
   {
   public:
      explicit _OpenIndex(Oid oid) : _relation(nullptr)
      {
         ZeltoPgGuard guard;
         Relation relation = nullptr;
         if (!guard.run([&] { relation = relation_open(oid, AccessShareLock); }))
            throw guard.failure(ZeltoPgError(guard.sqlState(), "getindexstructurescount: %s", guard.message()));
         _relation = relation;
      }

      ~_OpenIndex()
      {
         Relation relation = _relation;
         ZeltoPgGuard guard;
         if (!guard.run([&] { relation_close(relation, AccessShareLock); }))
            zeltoPgKeepFailure(ZeltoPgError(guard.sqlState(), "getindexstructurescount: %s", guard.message()));
      }

      _OpenIndex(const _OpenIndex &) = delete;
      _OpenIndex &operator=(const _OpenIndex &) = delete;

      Relation get() const
      {
         return _relation;
      }

   private:
      Relation _relation;
   };
} // namespace

// getname(structure record): the name it carries; a WARNING and NULL when it has none.
ZELTO_PG_FUNCTION(getname)
{
   return zeltoPgConvert(fcinfo, "getname", "zelto.getname", ZELTO_PG_TEXT_RESULT,
                         [](const char *d, int n, int *) { return zeltoGetNameCore(d, n); });
}

// getindexstructurescount(index): the structures of a zelto index, as its meta page last recorded them.
ZELTO_PG_FUNCTION(getindexstructurescount)
{
   Oid oid = PG_GETARG_OID(0);
   _OpenIndex index(oid);
   Relation relation = index.get();
   const char *name = RelationGetRelationName(relation);

   // Only the pages of this module's own access method have a meta page to read.
   if (relation->rd_rel->relkind != RELKIND_INDEX || relation->rd_indam == nullptr || relation->rd_indam->amoptions != zelto_options)
      throw ZeltoPgError(ERRCODE_WRONG_OBJECT_TYPE, "getindexstructurescount: \"%s\" is not a zelto index", name);

   // the rows this backend still has queued count too
   zeltoPgFlushIndex(relation);
   ZeltoPgGuard guard;
   Oid table = relation->rd_index->indrelid;
   AclResult acl = ACLCHECK_OK;
   BlockNumber blocks = 0;
   if (!guard.run([&] {
          acl = pg_class_aclcheck(table, GetUserId(), ACL_SELECT);
          if (acl == ACLCHECK_OK)
             blocks = RelationGetNumberOfBlocks(relation);
       }))
      throw guard.failure(ZeltoPgError(guard.sqlState(), "getindexstructurescount: %s", guard.message()));
   if (acl != ACLCHECK_OK)
      throw ZeltoPgError(ERRCODE_INSUFFICIENT_PRIVILEGE, "getindexstructurescount: permission denied for the table of index \"%s\"", name);
   // An unlogged index after a crash reset has no blocks and holds nothing until its first insert lays
   // it out; an index that was never built (a concurrent build that failed early) has no meta page yet.
   if (blocks == 0 && relation->rd_rel->relpersistence == RELPERSISTENCE_UNLOGGED && relation->rd_index->indisvalid)
      PG_RETURN_INT32(0);
   if (blocks == 0)
      throw ZeltoPgError(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE, "getindexstructurescount: the index \"%s\" has not been built", name);

   int count = 0;
   {
      ZeltoPgIndex pages(relation);
      pages.readMetaInfo();
      count = pages.getStructuresCount();
   }
   PG_RETURN_INT32(count);
}

// The core's profiling statistics as a NOTICE.
ZELTO_PG_FUNCTION(_print_profiling_info)
{
   ZeltoPgCommon::ZeltoSessionHandler handler(zeltoPgFunctionOid(fcinfo));
   handler.setFunctionName("_print_profiling_info");
   const char *statistics = zeltoProfilingGetStatistics(1);
   // Reported whole: the statistics may be longer than a report formatted by the module.
   ZeltoPgGuard guard;
   if (!guard.run([&] { ereport(NOTICE, (errmsg_internal("\n%s", statistics))); }))
      throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
   PG_RETURN_VOID();
}

// The core's profiling statistics as a C string.
ZELTO_PG_FUNCTION(_get_profiling_info)
{
   char *copy = nullptr;
   {
      ZeltoPgCommon::ZeltoSessionHandler handler(zeltoPgFunctionOid(fcinfo));
      handler.setFunctionName("_get_profiling_info");
      copy = ZeltoPgCommon::releaseString(zeltoProfilingGetStatistics(1));
   }
   if (copy == nullptr)
      PG_RETURN_NULL();
   PG_RETURN_CSTRING(copy);
}

ZELTO_PG_FUNCTION(_reset_profiling_info)
{
   zeltoProfilingReset(1);
   PG_RETURN_VOID();
}
