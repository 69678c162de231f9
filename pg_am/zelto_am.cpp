// The access method: the server's index callbacks, each translating between the server's conventions and
// the build and scan drivers, and the handler that hands them to the server.

#include <new>

#include "pg_common/pg_server.h"
#include "pg_am/pg_zelto_options.h"
#include "pg_am/pg_zelto_pending.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_error.h"
#include "pg_core/zelto_pg_build.h"
#include "pg_core/zelto_pg_build_engine.h"
#include "pg_core/zelto_pg_index.h"
#include "pg_core/zelto_pg_search.h"

extern "C"
{
#include "access/relscan.h"
#include "nodes/tidbitmap.h"
#include "access/tableam.h"
#include "access/xact.h"
#include "catalog/objectaccess.h"
#include "catalog/pg_amop.h"
#include "catalog/pg_amproc.h"
#include "catalog/pg_opclass.h"
#include "commands/progress.h"
#include "commands/vacuum.h"
#include "utils/backend_progress.h"
#include "utils/catcache.h"
#include "utils/syscache.h"
}

#undef printf
#undef snprintf

using namespace tavrel;

namespace
{
   enum
   {
      // Sub-phases of CREATE INDEX after the server's "initializing".
      PHASE_TABLE_SCAN = 2,
      PHASE_SHADOW_INDEXES = 3
   };

   // The schema of the operator class's support function 1: its configuration tables configure the index.
   // A schema name in the server's memory, or null.
   char *configSchema(Relation index)
   {
      Oid support = index_getprocid(index, 1, 1);
      if (!OidIsValid(support))
         return nullptr;
      Oid namespace_oid = get_func_namespace(support);
      return OidIsValid(namespace_oid) ? get_namespace_name(namespace_oid) : nullptr;
   }

   struct BuildState
   {
      ZeltoPgBuild *build;
      double tuples;
      bool failed;
      ZeltoPgFailure failure;
   };

   // Called by the server for every live row of the table: it must never let an exception or a server
   // error out, so a failure is kept and the remaining rows are skipped; the ERROR follows the scan.
   void buildCallback(Relation, ItemPointer tid, Datum *values, bool *isnull, bool, void *state)
   {
      BuildState &s = *(BuildState *)state;
      if (s.failed)
         return;
      try
      {
         ZeltoPgGuard guard;
         double done = s.tuples + 1;
         if (!guard.run([&] {
                CHECK_FOR_INTERRUPTS();
                pgstat_progress_update_param(PROGRESS_CREATEIDX_TUPLES_DONE, (int64)done);
             }))
            throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
         s.tuples = done;
         if (!isnull[0])
            s.build->insertStructure(tid, values[0]);
      }
      catch (...)
      {
         s.failed = true;
         zeltoPgCatchCurrent(s.failure);
      }
   }

   // Names of the configuration and index schemas, freed at the end of the call.
   struct Schemas
   {
      ZeltoPgWrapper index_schema;
      char *config = nullptr;

      explicit Schemas(Relation index)
      {
         ZeltoPgGuard guard;
         char *name = nullptr;
         if (!guard.run([&] { name = configSchema(index); }))
            throw guard.failure(ZeltoPgError(guard.sqlState(), "internal error while trying get namespace name: %s", guard.message()));
         if (name == nullptr)
            throw ZeltoPgError("internal error while trying get namespace name: %s", "no support function 1 in the operator class");
         config = name;
      }
      ~Schemas()
      {
         char *name = config;
         ZeltoPgGuard guard;
         guard.run([&] { pfree(name); });
      }
      const char *indexSchema(Relation index)
      {
         return index_schema.getRelNameSpace(RelationGetRelid(index));
      }
   };

   void reportProgress(int param, int64 value)
   {
      ZeltoPgGuard guard;
      if (!guard.run([&] { pgstat_progress_update_param(param, value); }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
   }

   BlockNumber blocksOf(Relation index)
   {
      BlockNumber blocks = 0;
      ZeltoPgGuard guard;
      if (!guard.run([&] { blocks = RelationGetNumberOfBlocks(index); }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
      return blocks;
   }

   // Only an unlogged index is ever without blocks (a crash reset leaves its INIT fork): a permanent one
   // is not counted, which would ask the file system at every scan.
   bool withoutBlocks(Relation index)
   {
      return index->rd_rel->relpersistence == RELPERSISTENCE_UNLOGGED && blocksOf(index) == 0;
   }

   [[noreturn]] void alreadyContainsData(Relation index)
   {
      ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("index \"%s\" already contains data", RelationGetRelationName(index))));
      pg_unreachable();
   }

   // A row of the table scan failed: its failure is raised as it was, once the driver is gone.
   struct ScanFailed
   {
   };

   // The core of a build: table scan into the driver, then the shadow indexes, dictionary and meta page.
   double buildIndex(Relation heap, Relation index, IndexInfo *indexInfo, double &structures, ZeltoPgFailure &scanFailure)
   {
      Schemas schemas(index);
      const char *index_schema = schemas.indexSchema(index);
      ZeltoPgBuild build(index, schemas.config, index_schema, true);
      BuildState state;
      state.build = &build;
      state.tuples = 0;
      state.failed = false;
      state.failure.failed = false;
      reportProgress(PROGRESS_CREATEIDX_SUBPHASE, PHASE_TABLE_SCAN);
      double heap_tuples = 0;
      if (heap != nullptr)
      {
         ZeltoPgGuard guard;
         BuildState *sp = &state;
         if (!guard.run([&] { heap_tuples = table_index_build_scan(heap, index, indexInfo, true, true, buildCallback, (void *)sp, NULL); }))
            throw guard.failure(ZeltoPgError(guard.sqlState(), "Error while executing build index procedure %s", guard.message()));
         if (state.failed)
         {
            scanFailure = state.failure;
            throw ScanFailed();
         }
      }
      build.flush();
      reportProgress(PROGRESS_CREATEIDX_SUBPHASE, PHASE_SHADOW_INDEXES);
      structures = build.getStructuresCount();
      return heap_tuples;
   }

   // A scan's search, in the memory context that holds the scan. A statement or subtransaction that an
   // error ends never calls endscan; the search is destroyed when the server frees the executor's memory
   // instead of staying behind, with its caches, for the backend's lifetime.
   struct ScanHolder
   {
      MemoryContextCallback reset;
      ZeltoPgSearch *search;
   };

   // The state a parallel scan shares among its participants, or null for a scan of its own. The server
   // hands it to the scan after begin-scan.
   void *parallelShared(IndexScanDesc scan)
   {
      ParallelIndexScanDesc parallel = scan->parallel_scan;
      return parallel == NULL ? nullptr : OffsetToPointer((void *)parallel, parallel->ps_offset);
   }

   void scanMemoryReset(void *arg)
   {
      ScanHolder *holder = (ScanHolder *)arg;
      ZeltoPgSearch *search = holder->search;
      holder->search = nullptr;
      if (search == nullptr)
         return;
      // inside an abort the server releases the scan's pins, locks and portals itself
      ZeltoPgAbandonScope abandon(!IsTransactionState());
      try
      {
         search->abandon();
         delete search;
      }
      catch (...)
      {
      }
   }
} // namespace

namespace tavrel
{
   bool zeltoPgStoreRow(Relation index, ItemPointer tid, Datum value)
   {
      // only an unlogged index is ever without blocks (a crash reset leaves its INIT fork), and counting
      // them asks the file system
      if (index->rd_rel->relpersistence == RELPERSISTENCE_UNLOGGED && blocksOf(index) == 0)
      {
         // an unlogged index after a crash reset
         Schemas schemas(index);
         ZeltoPgBuild build(index, schemas.config, schemas.indexSchema(index), true);
         return build.insertStructureSingle(tid, value);
      }
      ZeltoPgBuild build(index, nullptr, nullptr, false);
      return build.insertStructureSingle(tid, value);
   }
} // namespace tavrel

extern "C"
{
   IndexBuildResult *zelto_build(Relation heap, Relation index, IndexInfo *indexInfo);
   void zelto_buildempty(Relation index);
   bool zelto_insert(Relation index, Datum *values, bool *isnull, ItemPointer heap_tid, Relation heap, IndexUniqueCheck checkUnique,
                     bool indexUnchanged, IndexInfo *indexInfo);
   IndexBulkDeleteResult *zelto_bulkdelete(IndexVacuumInfo *info, IndexBulkDeleteResult *stats, IndexBulkDeleteCallback callback,
                                           void *callback_state);
   IndexBulkDeleteResult *zelto_vacuumcleanup(IndexVacuumInfo *info, IndexBulkDeleteResult *stats);
   IndexScanDesc zelto_beginscan(Relation index, int nkeys, int norderbys);
   void zelto_rescan(IndexScanDesc scan, ScanKey keys, int nkeys, ScanKey orderbys, int norderbys);
   bool zelto_gettuple(IndexScanDesc scan, ScanDirection direction);
   int64 zelto_getbitmap(IndexScanDesc scan, TIDBitmap *tbm);
   void zelto_endscan(IndexScanDesc scan);
   bool zelto_validate(Oid opclassoid);
   char *zelto_buildphasename(int64 phasenum);
   Size zelto_estimateparallelscan(void);
   void zelto_initparallelscan(void *target);
   void zelto_parallelrescan(IndexScanDesc scan);

   IndexBuildResult *zelto_build(Relation heap, Relation index, IndexInfo *indexInfo)
   {
      if (message_level_is_interesting(DEBUG1))
         elog(DEBUG1, "zelto: build: start building index");
      // pg_upgrade's restore creates every index over its still empty table and then puts the old cluster's
      // files in place of the new ones: there is nothing to build (the configuration tables are empty too),
      // and the shadow tables come with the restored schemas.
      if (IsBinaryUpgrade && RelationGetNumberOfBlocks(heap) == 0)
         return (IndexBuildResult *)palloc0(sizeof(IndexBuildResult));
      if (RelationGetNumberOfBlocks(index) != 0)
         alreadyContainsData(index);
      double structures = 0;
      ZeltoPgFailure scan_failure;
      scan_failure.failed = false;
      double heap_tuples = ZELTO_PG_ENTRY([&]() -> double {
         try
         {
            return buildIndex(heap, index, indexInfo, structures, scan_failure);
         }
         catch (ScanFailed &)
         {
            return 0;
         }
      });
      if (scan_failure.failed)
         zeltoPgRaise(scan_failure, __FILE__, __LINE__, __func__);
      IndexBuildResult *result = (IndexBuildResult *)palloc0(sizeof(IndexBuildResult));
      result->heap_tuples = heap_tuples;
      result->index_tuples = structures;
      return result;
   }

   // An unlogged index starts from an INIT fork without blocks: after a crash reset its main fork has none
   // either, and the first insert lays the index out again (shadow tables, emptied with the table, too).
   void zelto_buildempty(Relation index)
   {
      ereport(NOTICE, (errmsg("start zelto empty build ")));
      (void)index;
   }

   bool zelto_insert(Relation index, Datum *values, bool *isnull, ItemPointer heap_tid, Relation, IndexUniqueCheck, bool,
                     IndexInfo *indexInfo)
   {
      if (isnull[0])
         return false;
      return ZELTO_PG_ENTRY([&]() -> bool {
         if (zeltoPgQueueRow(index, heap_tid, values[0], indexInfo))
            return true;
         return zeltoPgStoreRow(index, heap_tid, values[0]);
      });
   }

   IndexBulkDeleteResult *zelto_bulkdelete(IndexVacuumInfo *info, IndexBulkDeleteResult *stats, IndexBulkDeleteCallback callback,
                                           void *callback_state)
   {
      ereport(NOTICE, (errmsg("start test bulk delete")));
      double removed = ZELTO_PG_ENTRY([&]() -> double {
         Relation index = info->index;
         zeltoPgFlushIndex(index);
         if (blocksOf(index) == 0)
            return 0;
         ZeltoPgExternalBitset present(64000);
         double count = 0;
         // The writers' lock is taken for one section at a time, so that inserts go on between sections;
         // each removal is one record with the meta words as they are under the lock.
         for (int section = 0;; section++)
         {
            ZeltoPgGuard guard;
            if (!guard.run([] { CHECK_FOR_INTERRUPTS(); }))
               throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
            ZeltoPgIndex handle(index);
            handle.updateBegin();
            if (section >= handle.getSectionsCount())
            {
               // a walk that removes nothing still stores the meta page
               handle.updateEnd();
               break;
            }
            handle.getSectionBitset(section, present);
            for (int s = present.nextSetBit(0); s != -1; s = present.nextSetBit(s + 1))
            {
               ItemPointerData tid;
               handle.readTidItem(section, s, tid);
               bool dead = false;
               if (!guard.run([&] { dead = callback(&tid, callback_state); }))
                  throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
               if (dead)
               {
                  handle.removeStructure(section, s);
                  count += 1;
               }
            }
            handle.updateEnd();
         }
         return count;
      });
      if (stats == NULL)
         stats = (IndexBulkDeleteResult *)palloc0(sizeof(IndexBulkDeleteResult));
      stats->estimated_count = false;
      stats->tuples_removed += removed;
      return stats;
   }

   IndexBulkDeleteResult *zelto_vacuumcleanup(IndexVacuumInfo *info, IndexBulkDeleteResult *stats)
   {
      ereport(NOTICE, (errmsg("start test vacuum")));
      if (stats == NULL)
         return NULL;
      Relation index = info->index;
      ZELTO_PG_ENTRY([&] { zeltoPgFlushIndex(index); });
      BlockNumber blocks = RelationGetNumberOfBlocksInFork(index, MAIN_FORKNUM);
      double structures = 0;
      if (blocks != 0)
         structures = ZELTO_PG_ENTRY([&]() -> double {
            ZeltoPgIndex handle(index);
            handle.readMetaInfo();
            return handle.getStructuresCount();
         });
      stats->num_pages = blocks;
      stats->estimated_count = false;
      stats->num_index_tuples = structures;
      return stats;
   }

   IndexScanDesc zelto_beginscan(Relation index, int nkeys, int norderbys)
   {
      IndexScanDesc scan = RelationGetIndexScan(index, nkeys, norderbys);
      // in the memory that holds the scan, whose reset the holder's callback follows
      ScanHolder *holder = (ScanHolder *)palloc0(sizeof(ScanHolder));
      holder->reset.func = scanMemoryReset;
      holder->reset.arg = holder;
      MemoryContextRegisterResetCallback(CurrentMemoryContext, &holder->reset);
      scan->opaque = holder;
      ZELTO_PG_ENTRY([&] {
         // rows this backend has queued for the index are stored before the scan reads it
         zeltoPgFlushIndex(index);
         holder->search = new ZeltoPgSearch(index);
      });
      return scan;
   }

   void zelto_rescan(IndexScanDesc scan, ScanKey keys, int nkeys, ScanKey, int)
   {
      if (keys != NULL && scan->numberOfKeys > 0)
         memmove(scan->keyData, keys, sizeof(ScanKeyData) * (size_t)scan->numberOfKeys);
      (void)nkeys;
      ScanHolder *holder = (ScanHolder *)scan->opaque;
      if (holder == NULL || holder->search == nullptr)
         return;
      ZELTO_PG_ENTRY([&] {
         ZeltoPgSearch *search = holder->search;
         try
         {
            if (withoutBlocks(scan->indexRelation))
            {
               // an unlogged index after a crash reset holds nothing yet
               holder->search = nullptr;
               delete search;
               holder->search = new ZeltoPgSearch(scan->indexRelation);
               return;
            }
            zeltoPgFlushIndex(scan->indexRelation);
            search->setParallel(parallelShared(scan));
            search->prepareRescan(scan);
            search->setIndexLaidOut();
         }
         catch (...)
         {
            holder->search = nullptr;
            delete search;
            throw;
         }
      });
   }

   bool zelto_gettuple(IndexScanDesc scan, ScanDirection)
   {
      ScanHolder *holder = (ScanHolder *)scan->opaque;
      if (holder == NULL || holder->search == nullptr)
         ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("zelto: search error: search context was deleted")));
      scan->xs_recheck = false;
      return ZELTO_PG_ENTRY([&]() -> bool {
         ZeltoPgSearch *search = holder->search;
         try
         {
            // an index with blocks keeps them while the scan holds its lock
            if (!search->isIndexLaidOut() && withoutBlocks(scan->indexRelation))
               return false;
            search->setParallel(parallelShared(scan));
            bool found = search->next(scan, &scan->xs_heaptid);
            scan->xs_recheck = search->needsRecheck();
            return found;
         }
         catch (...)
         {
            holder->search = nullptr;
            delete search;
            throw;
         }
      });
   }

   // Every match of the scan into the server's bitmap, in batches: the walk is the one get-tuple takes,
   // with its checks for cancel requests, and a failure ends it as it ends get-tuple, the workers
   // joined before the error is raised.
   int64 zelto_getbitmap(IndexScanDesc scan, TIDBitmap *tbm)
   {
      ScanHolder *holder = (ScanHolder *)scan->opaque;
      if (holder == NULL || holder->search == nullptr)
         ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("zelto: search error: search context was deleted")));
      return ZELTO_PG_ENTRY([&]() -> int64 {
         ZeltoPgSearch *search = holder->search;
         try
         {
            if (!search->isIndexLaidOut() && withoutBlocks(scan->indexRelation))
               return 0;
            enum
            {
               BATCH = 512
            };
            ItemPointerData tids[BATCH];
            int64 total = 0;
            int n = 0;
            bool more = true;
            while (more)
            {
               more = search->next(scan, &tids[n]);
               if (more)
                  n++;
               if (n == BATCH || (!more && n > 0))
               {
                  const bool recheck = search->needsRecheck();
                  ZeltoPgGuard guard;
                  if (!guard.run([&] { tbm_add_tuples(tbm, tids, n, recheck); }))
                     throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
                  total += n;
                  n = 0;
               }
            }
            return total;
         }
         catch (...)
         {
            holder->search = nullptr;
            delete search;
            throw;
         }
      });
   }

   // A parallel scan: the participants claim the sections one at a time from the shared state, and a
   // cursor walk, which is not split, is made by the first of them that claims it.
   Size zelto_estimateparallelscan(void)
   {
      return (Size)zeltoPgParallelSize();
   }

   void zelto_initparallelscan(void *target)
   {
      zeltoPgParallelReset(target);
   }

   // Before the participants scan again (a rescan of the plan): nothing is claimed yet.
   void zelto_parallelrescan(IndexScanDesc scan)
   {
      zeltoPgParallelReset(parallelShared(scan));
   }

   void zelto_endscan(IndexScanDesc scan)
   {
      if (message_level_is_interesting(DEBUG1))
         elog(DEBUG1, "zelto: search: finish searching");
      ScanHolder *holder = (ScanHolder *)scan->opaque;
      scan->opaque = NULL;
      if (holder == NULL)
         return;
      ZELTO_PG_ENTRY([&] {
         ZeltoPgSearch *search = holder->search;
         holder->search = nullptr;
         delete search;
      });
   }

   // An operator class of the method: operators of strategies 1 to 7 returning boolean, support function 1
   // and nothing else.
   bool zelto_validate(Oid opclassoid)
   {
      bool result = true;
      HeapTuple classtup = SearchSysCache1(CLAOID, ObjectIdGetDatum(opclassoid));
      if (!HeapTupleIsValid(classtup))
         elog(ERROR, "cache lookup failed for operator class %u", opclassoid);
      Form_pg_opclass classform = (Form_pg_opclass)GETSTRUCT(classtup);
      Oid opfamily = classform->opcfamily;
      const char *name = NameStr(classform->opcname);

      CatCList *oprlist = SearchSysCacheList1(AMOPSTRATEGY, ObjectIdGetDatum(opfamily));
      for (int i = 0; i < oprlist->n_members; i++)
      {
         Form_pg_amop op = (Form_pg_amop)GETSTRUCT(&oprlist->members[i]->tuple);
         if (op->amopstrategy < 1 || op->amopstrategy > 7 || op->amoppurpose != AMOP_SEARCH)
         {
            ereport(INFO, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                           errmsg("zelto operator class \"%s\" contains operator %u with invalid strategy number %d", name, op->amopopr,
                                  op->amopstrategy)));
            result = false;
         }
         else if (get_op_rettype(op->amopopr) != BOOLOID)
         {
            ereport(INFO, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                           errmsg("zelto operator class \"%s\" contains operator %u that does not return boolean", name, op->amopopr)));
            result = false;
         }
      }
      ReleaseCatCacheList(oprlist);

      bool has_support = false;
      CatCList *proclist = SearchSysCacheList1(AMPROCNUM, ObjectIdGetDatum(opfamily));
      for (int i = 0; i < proclist->n_members; i++)
      {
         Form_pg_amproc proc = (Form_pg_amproc)GETSTRUCT(&proclist->members[i]->tuple);
         if (proc->amprocnum == 1)
            has_support = true;
         else
         {
            ereport(INFO, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                           errmsg("zelto operator class \"%s\" contains function %u with invalid support number %d", name, proc->amproc,
                                  proc->amprocnum)));
            result = false;
         }
      }
      ReleaseCatCacheList(proclist);
      if (!has_support)
      {
         ereport(INFO, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("zelto operator class \"%s\" is missing support function 1", name)));
         result = false;
      }
      ReleaseSysCache(classtup);
      return result;
   }

   char *zelto_buildphasename(int64 phasenum)
   {
      switch (phasenum)
      {
      case PROGRESS_CREATEIDX_SUBPHASE_INITIALIZE:
         return (char *)"initializing";
      case PHASE_TABLE_SCAN:
         return (char *)"indexing table rows";
      case PHASE_SHADOW_INDEXES:
         return (char *)"indexing shadow tables";
      default:
         return NULL;
      }
   }

   // REINDEX CONCURRENTLY hands every dependency of the old index to its new copy, the records of the old
   // shadow tables too, and then drops the old index alone: its shadow tables go with it here. That last
   // drop is the only one with the concurrent lock mode; every other drop of an index takes its shadow
   // tables along by their records.
   object_access_hook_type previous_object_access = NULL;

   void zelto_object_access(ObjectAccessType access, Oid classId, Oid objectId, int subId, void *arg)
   {
      if (previous_object_access != NULL)
         previous_object_access(access, classId, objectId, subId, arg);
      if (access != OAT_DROP || classId != RelationRelationId || subId != 0 || arg == NULL)
         return;
      if ((((ObjectAccessDrop *)arg)->dropflags & PERFORM_DELETION_CONCURRENT_LOCK) == 0 || get_rel_relkind(objectId) != RELKIND_INDEX)
         return;
      // the deletion holds its lock on the index
      Relation index = index_open(objectId, NoLock);
      if (index->rd_indam != NULL && index->rd_indam->ambuild == zelto_build)
         ZELTO_PG_ENTRY([&] { ZeltoPgBuildEngine::dropLeftoverShadowTables(index); });
      index_close(index, NoLock);
   }

   void zeltoInstallObjectAccessHook(void);
   void zeltoInstallObjectAccessHook(void)
   {
      previous_object_access = object_access_hook;
      object_access_hook = zelto_object_access;
   }

   PG_FUNCTION_INFO_V1(zelto_handler);
   Datum zelto_handler(PG_FUNCTION_ARGS);
   Datum zelto_handler(PG_FUNCTION_ARGS)
   {
      (void)fcinfo;
      IndexAmRoutine *am = makeNode(IndexAmRoutine);
      am->amstrategies = 7;
      am->amsupport = 1;
      am->amoptsprocnum = 0;
      am->amcanorder = false;
      am->amcanorderbyop = false;
      am->amcanbackward = false;
      am->amcanunique = false;
      am->amcanmulticol = false;
      am->amoptionalkey = false;
      am->amsearcharray = false;
      am->amsearchnulls = false;
      am->amstorage = false;
      am->amclusterable = false;
      am->ampredlocks = false;
      am->amcanparallel = true;
      am->amcaninclude = false;
      am->amusemaintenanceworkmem = false;
      am->amparallelvacuumoptions = VACUUM_OPTION_NO_PARALLEL;
      am->amkeytype = InvalidOid;
      am->ambuild = zelto_build;
      am->ambuildempty = zelto_buildempty;
      am->aminsert = zelto_insert;
      am->ambulkdelete = zelto_bulkdelete;
      am->amvacuumcleanup = zelto_vacuumcleanup;
      am->amcanreturn = NULL;
      am->amcostestimate = zelto_costestimate;
      am->amoptions = zelto_options;
      am->amproperty = NULL;
      am->ambuildphasename = zelto_buildphasename;
      am->amvalidate = zelto_validate;
      am->amadjustmembers = NULL;
      am->ambeginscan = zelto_beginscan;
      am->amrescan = zelto_rescan;
      am->amgettuple = zelto_gettuple;
      am->amgetbitmap = zelto_getbitmap;
      am->amendscan = zelto_endscan;
      am->ammarkpos = NULL;
      am->amrestrpos = NULL;
      am->amestimateparallelscan = zelto_estimateparallelscan;
      am->aminitparallelscan = zelto_initparallelscan;
      am->amparallelrescan = zelto_parallelrescan;
      PG_RETURN_POINTER(am);
   }
}
