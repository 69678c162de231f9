// The test-only server module: the database layer's sources (pg_common, pg_core) with test functions that
// SQL files declare from this library. Beside them, a minimal index access method, "zelto_test_pages",
// whose indexes the server builds empty and never reads: their relations are a place where tests create
// and change pages through the page handle.
//
//    CREATE FUNCTION zelto_test_pages_handler(internal) RETURNS index_am_handler
//       AS :'zelto_test_module', 'zelto_test_pages_handler' LANGUAGE C;
//    CREATE ACCESS METHOD zelto_test_pages TYPE INDEX HANDLER zelto_test_pages_handler;
//    CREATE OPERATOR CLASS zelto_test_pages_ops DEFAULT FOR TYPE int4 USING zelto_test_pages AS STORAGE int4;
//    CREATE TABLE t (v int4);
//    CREATE INDEX t_pages ON t USING zelto_test_pages (v);
//
// A second one, "zelto_test_options", is the same with the module's index options and cost estimate, and one
// strategy (an operator class may name any operator for it), so that CREATE INDEX ... WITH and the planner
// reach them:
//
//    CREATE FUNCTION zelto_test_options_handler(internal) RETURNS index_am_handler
//       AS :'zelto_test_module', 'zelto_test_options_handler' LANGUAGE C;

#include "pg_am/pg_zelto_options.h"
#include "pg_common/zelto_pg_error.h"

namespace
{
   // Access-method entry points run their bodies through the entry-point conversion, as the module's own.
   IndexBuildResult *_build(Relation, Relation, IndexInfo *)
   {
      return ZELTO_PG_ENTRY([] {
         tavrel::ZeltoPgGuard guard;
         IndexBuildResult *result = nullptr;
         if (!guard.run([&] { result = (IndexBuildResult *)palloc0(sizeof(IndexBuildResult)); }))
            throw guard.failure(tavrel::ZeltoPgError(guard.sqlState(), "%s", guard.message()));
         return result;
      });
   }

   void _buildEmpty(Relation)
   {
      ZELTO_PG_ENTRY([] {});
   }

   bool _insert(Relation, Datum *, bool *, ItemPointer, Relation, IndexUniqueCheck, bool, IndexInfo *)
   {
      return false;
   }

   IndexBulkDeleteResult *_bulkDelete(IndexVacuumInfo *, IndexBulkDeleteResult *stats, IndexBulkDeleteCallback, void *)
   {
      return stats;
   }

   IndexBulkDeleteResult *_vacuumCleanup(IndexVacuumInfo *, IndexBulkDeleteResult *stats)
   {
      return stats;
   }

   void _costEstimate(struct PlannerInfo *, struct IndexPath *, double, Cost *startup, Cost *total, Selectivity *selectivity,
                      double *correlation, double *pages)
   {
      // Never chosen: the planner keeps to the table.
      *startup = 1.0e10;
      *total = 1.0e10;
      *selectivity = 1.0;
      *correlation = 0.0;
      *pages = 1.0;
   }

   bytea *_options(Datum, bool)
   {
      return NULL;
   }

   bool _validate(Oid)
   {
      return true;
   }

   IndexScanDesc _beginScan(Relation index, int nkeys, int norderbys)
   {
      return RelationGetIndexScan(index, nkeys, norderbys);
   }

   void _rescan(IndexScanDesc, ScanKey, int, ScanKey, int)
   {
   }

   bool _getTuple(IndexScanDesc, ScanDirection)
   {
      return false;
   }

   void _endScan(IndexScanDesc)
   {
   }
} // namespace

extern "C"
{
   PG_MODULE_MAGIC;

   void _PG_init(void);
   void _PG_init(void)
   {
      zeltoRegisterRelOptions();
   }

   static IndexAmRoutine *_pagesRoutine()
   {
      IndexAmRoutine *am = makeNode(IndexAmRoutine);
      am->amstrategies = 0;
      am->amsupport = 0;
      am->amoptsprocnum = 0;
      am->amoptionalkey = true;
      am->amkeytype = InvalidOid;
      am->ambuild = _build;
      am->ambuildempty = _buildEmpty;
      am->aminsert = _insert;
      am->ambulkdelete = _bulkDelete;
      am->amvacuumcleanup = _vacuumCleanup;
      am->amcostestimate = _costEstimate;
      am->amoptions = _options;
      am->amvalidate = _validate;
      am->ambeginscan = _beginScan;
      am->amrescan = _rescan;
      am->amgettuple = _getTuple;
      am->amendscan = _endScan;
      return am;
   }

   PG_FUNCTION_INFO_V1(zelto_test_pages_handler);
   Datum zelto_test_pages_handler(PG_FUNCTION_ARGS)
   {
      (void)fcinfo;
      PG_RETURN_POINTER(_pagesRoutine());
   }

   PG_FUNCTION_INFO_V1(zelto_test_options_handler);
   Datum zelto_test_options_handler(PG_FUNCTION_ARGS)
   {
      (void)fcinfo;
      IndexAmRoutine *am = _pagesRoutine();
      am->amstrategies = 1;
      am->amoptions = zelto_options;
      am->amcostestimate = zelto_costestimate;
      PG_RETURN_POINTER(am);
   }
}
