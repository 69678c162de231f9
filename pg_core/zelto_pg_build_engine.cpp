#include "pg_core/zelto_pg_build_engine.h"

#include <cstring>

#include "core_api/zelto_core_c.h"
#include "foundation/obj_array.h"
#include "foundation/output.h"
#include "foundation/profiling.h"
#include "foundation/reusable_obj.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_config.h"
#include "pg_common/zelto_pg_cursor.h"
#include "pg_core/zelto_pg_index.h"
#include "pg_core/zelto_pg_search_engine.h"

extern "C"
{
#include "commands/defrem.h"
#include "access/heapam.h"
#include "access/table.h"
#include "access/tableam.h"
#include "catalog/index.h"
#include "catalog/pg_authid.h"
#include "executor/executor.h"
#include "commands/progress.h"
#include "commands/vacuum.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "nodes/makefuncs.h"
#include "mb/pg_wchar.h"
#include "utils/backend_progress.h"
#include "storage/ipc.h"
#include "utils/backend_status.h"
}

namespace tavrel
{
   namespace
   {
      void _checkInterrupts()
      {
         ZeltoPgGuard guard;
         if (!guard.run([] { CHECK_FOR_INTERRUPTS(); }))
            throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
      }

      void _concat(Array<char> &out, const char *a, const char *b)
      {
         out.readString(a, false);
         out.appendString(b, true);
      }

      Oid _relationIn(const char *schema, const char *name)
      {
         ZeltoPgGuard guard;
         Oid relation = InvalidOid;
         if (!guard.run([&] {
                Oid namespace_oid = get_namespace_oid(schema, true);
                if (OidIsValid(namespace_oid))
                   relation = get_relname_relid(name, namespace_oid);
             }))
            throw guard.failure(ZeltoPgError(guard.sqlState(), "internal error: can not find relation %s: %s", name, guard.message()));
         return relation;
      }

      bool _schemaExists(const char *schema)
      {
         ZeltoPgGuard guard;
         Oid namespace_oid = InvalidOid;
         if (!guard.run([&] { namespace_oid = get_namespace_oid(schema, true); }))
            throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
         return OidIsValid(namespace_oid);
      }

      // A shadow table is recorded as an internal part of a link, an index of SHADOW_ANCHOR made for the zelto
      // index, and the link as an internal part of the zelto index (during a build, until the link exists,
      // the table directly; so always for a temporary index). pg_dump knows no index of a table it does
      // not dump, so it sees no dependency of a shadow table, which it places before the data, on the zelto
      // index, which it places after: no loop. A drop of the zelto index takes the link, its tables and
      // their indexes along, the anchor staying.
      const char *const SHADOW_ANCHOR = "shadow_anchor";

      const char *const SHADOW_OF_INDEX = "SELECT c.oid, l.oid FROM pg_catalog.pg_class c"
                                          " JOIN pg_catalog.pg_depend d ON d.objid = c.oid AND d.deptype = 'i'"
                                          " AND d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass"
                                          " AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass"
                                          " JOIN pg_catalog.pg_class l ON l.oid = d.refobjid"
                                          " WHERE c.relkind = 'r' AND (l.oid = %u OR (l.relkind = 'i' AND EXISTS ("
                                          "SELECT 1 FROM pg_catalog.pg_depend e WHERE e.objid = l.oid AND e.deptype = 'i'"
                                          " AND e.classid = 'pg_catalog.pg_class'::pg_catalog.regclass"
                                          " AND e.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass AND e.refobjid = %u)))"
                                          " ORDER BY c.oid";

      // The shadow tables of the index with the relations they are recorded on (the index or a link).
      void _ownTables(Oid index, Array<Oid> &tables, Array<Oid> &links)
      {
         tables.clear();
         links.clear();
         ZeltoPgCursor cursor(SHADOW_OF_INDEX, index, index);
         while (cursor.next())
         {
            tables.push(DatumGetObjectId(cursor.getDatum(1)));
            links.push(DatumGetObjectId(cursor.getDatum(2)));
         }
      }

      // True when relation is one of the index's shadow tables.
      bool _isShadowOf(Oid relation, Oid index)
      {
         Array<Oid> tables;
         Array<Oid> links;
         _ownTables(index, tables, links);
         for (int i = 0; i < tables.size(); i++)
            if (tables[i] == relation)
               return true;
         return false;
      }

      // Removes the records that make the table a part of an index (through link), so that it can be
      // dropped on its own.
      void _detach(Oid table, Oid link, Oid index)
      {
         ZeltoPgCommon::dropDependency(table);
         if (link != index)
            ZeltoPgCommon::dropDependency(link);
      }

      // Drops the links of detached tables (no longer parts of anything).
      void _dropLinks(const Array<Oid> &links, Oid index)
      {
         for (int i = 0; i < links.size(); i++)
         {
            bool seen = links[i] == index;
            for (int j = 0; j < i && !seen; j++)
               seen = links[j] == links[i];
            if (!seen)
               ZeltoPgCommon::dropRelation(links[i]);
         }
      }

      // Drops every shadow table of the index: those of its earlier build (REINDEX), whatever their
      // names are by now; tables that only carry the name are never touched.
      void _dropOwnTables(Oid index)
      {
         Array<Oid> tables;
         Array<Oid> links;
         _ownTables(index, tables, links);
         for (int i = 0; i < tables.size(); i++)
         {
            _detach(tables[i], links[i], index);
            TAVREL_POOL_LOCAL(Array<char>, name);
            ZeltoPgBuildEngine::relationName(tables[i], name);
            ZeltoPgCommon::executeQuery("DROP TABLE %s", name.data());
         }
         _dropLinks(links, index);
      }

      // REINDEX CONCURRENTLY builds a copy of the index under a name the server derives from the old one
      // ("<name>_ccnew", the name cut to fit, a number after "ccnew" when taken) and later swaps every
      // dependency of the copy and of the old index. The shadow tables of the copy are recorded on the old
      // index, so that the swap hands them to the copy; the old index's own then go to the old index's
      // drop (dropLeftoverShadowTables). The old index, or InvalidOid for any other build.
      Oid _concurrentOriginal(Relation index)
      {
         PgBackendStatus *status = MyBEEntry;
         if (status == nullptr || status->st_progress_command != PROGRESS_COMMAND_CREATE_INDEX ||
             status->st_progress_param[PROGRESS_CREATEIDX_COMMAND] != PROGRESS_CREATEIDX_COMMAND_REINDEX_CONCURRENTLY)
            return InvalidOid;
         ObjArray<Array<char>> names;
         Array<Oid> oids;
         {
            ZeltoPgCursor cursor("SELECT c.oid, c.relname FROM pg_catalog.pg_index i JOIN pg_catalog.pg_class c ON c.oid = i.indexrelid"
                                 " WHERE i.indrelid = %u AND i.indexrelid <> %u AND c.relnamespace = %u AND c.relam = %u ORDER BY c.oid",
                                 index->rd_index->indrelid, RelationGetRelid(index), index->rd_rel->relnamespace, index->rd_rel->relam);
            while (cursor.next())
            {
               oids.push(DatumGetObjectId(cursor.getDatum(1)));
               ZeltoPgText text;
               cursor.getText(2, text);
               names.push().readString(text.getString(), true);
            }
         }
         const char *copy = RelationGetRelationName(index);
         Oid found = InvalidOid;
         ZeltoPgGuard guard;
         if (!guard.run([&] {
                for (int i = 0; i < names.size() && !OidIsValid(found); i++)
                   for (int pass = 0; pass < 1000 && !OidIsValid(found); pass++)
                   {
                      char label[NAMEDATALEN];
                      if (pass == 0)
                         snprintf(label, sizeof(label), "ccnew");
                      else
                         snprintf(label, sizeof(label), "ccnew%d", pass);
                      char *name = makeObjectName(names[i].data(), NULL, label);
                      if (strcmp(name, copy) == 0)
                         found = oids[i];
                      pfree(name);
                   }
             }))
            throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
         // recorded on the copy, they would go with the old index
         if (!OidIsValid(found))
            throw ZeltoPgError("internal error: can not find the index that \"%s\" rebuilds concurrently", copy);
         return found;
      }

      // A failure inside a callback of the threaded run: it must not pass through the core, so it is kept
      // here, the run is stopped, and it is thrown again once the core has returned.
      AutoPtr<Exception> callback_failure;

      template <typename F> bool _guardCallback(const char *prefix, F &&f)
      {
         if (callback_failure.get() != nullptr)
            return false;
         try
         {
            f();
            return true;
         }
         catch (Exception &e)
         {
            callback_failure.reset(e.clone());
         }
         catch (...)
         {
            callback_failure.reset(new ZeltoPgError("%s: unknown error in a callback", prefix));
         }
         return false;
      }
   } // namespace

   namespace
   {
      // The engine whose run keeps workers between calls: a backend that exits (a terminated backend
      // exits from inside the table scan) stops them first, as they must not outlive the process's
      // statics.
      ZeltoPgBuildEngine *pumping_engine = nullptr;
      bool exit_hook_registered = false;
   } // namespace

   ZeltoPgBuildEngine::ZeltoPgBuildEngine()
       : _shadow_oid{0, 0}, _index_relation(nullptr), _session_id(0), _fetch_cache(nullptr), _fetch_next(0), _fp_size_bits(0),
         _sink(nullptr), _sink_next(0), _id_base(0), _last_pump(false), _drain(false), _pumping(false)
   {
      _session_id = zeltoAllocateSessionID();
   }

   ZeltoPgBuildEngine::~ZeltoPgBuildEngine()
   {
      if (pumping_engine == this)
         pumping_engine = nullptr;
      zeltoReleaseSessionID(_session_id);
   }

   void ZeltoPgBuildEngine::_stopPumpAtExit(int, Datum)
   {
      ZeltoPgBuildEngine *engine = pumping_engine;
      pumping_engine = nullptr;
      if (engine == nullptr || !engine->_pumping)
         return;
      engine->_pumping = false;
      engine->_setZeltoContext();
      zeltoIndexEnd();
   }

   int ZeltoPgBuildEngine::getType()
   {
      return 0;
   }

   int ZeltoPgBuildEngine::getFpSize()
   {
      return 0;
   }

   void ZeltoPgBuildEngine::insertShadowInfo(ZeltoPgFpData &)
   {
   }

   void ZeltoPgBuildEngine::finishShadowProcessing()
   {
   }

   namespace
   {
      // ANALYZE of one table, as the statement would do it (the caller runs as the table's owner), but
      // without the statement: an index may be built inside VACUUM FULL or CLUSTER, where ANALYZE is
      // refused. A table that another session vacuums or analyzes just now is left to that session. The
      // progress report of the index build is put back afterwards.
      void _analyzeTable(Oid table)
      {
         PgBackendStatus *status = MyBEEntry;
         ProgressCommandType command = PROGRESS_COMMAND_INVALID;
         Oid target = InvalidOid;
         int64 params[PGSTAT_NUM_PROGRESS_PARAM];
         if (status != nullptr)
         {
            command = status->st_progress_command;
            target = status->st_progress_command_target;
            memcpy(params, status->st_progress_param, sizeof(params));
         }
         VacuumParams vacuum;
         memset(&vacuum, 0, sizeof(vacuum));
         vacuum.options = VACOPT_ANALYZE | VACOPT_SKIP_LOCKED;
         vacuum.freeze_min_age = -1;
         vacuum.freeze_table_age = -1;
         vacuum.multixact_freeze_min_age = -1;
         vacuum.multixact_freeze_table_age = -1;
         vacuum.is_wraparound = false;
         vacuum.log_min_duration = -1;
         vacuum.index_cleanup = VACOPTVALUE_UNSPECIFIED;
         vacuum.truncate = VACOPTVALUE_UNSPECIFIED;
         vacuum.nworkers = -1;
         analyze_rel(table, NULL, &vacuum, NIL, true, NULL);
         if (command != PROGRESS_COMMAND_INVALID)
         {
            pgstat_progress_start_command(command, target);
            for (int i = 0; i < PGSTAT_NUM_PROGRESS_PARAM; i++)
               pgstat_progress_update_param(i, params[i]);
         }
      }
   } // namespace

   void ZeltoPgBuildEngine::analyzeShadowTables(bool onlyGrown)
   {
      if (_index_relation == nullptr)
         return;
      profTimerStart(t, "zelto_pg.shadow_analyze");
      // The searches' statements over the shadow tables are planned from their statistics: a new or much
      // grown table is analyzed at once, not when autovacuum comes to it (if ever).
      ZeltoPgCommon::ShadowScope scope(_index_relation);
      for (int t = 0; t < _shadowTableCount(); t++)
      {
         Oid table = (Oid)_shadow_oid[t];
         if (!OidIsValid(table))
            continue;
         ZeltoPgGuard guard;
         if (!guard.run([&] {
                if (onlyGrown)
                {
                   Relation rel = table_open(table, AccessShareLock);
                   BlockNumber now = RelationGetNumberOfBlocks(rel);
                   BlockNumber then = (BlockNumber)rel->rd_rel->relpages;
                   bool analyzed = rel->rd_rel->reltuples >= 0;
                   table_close(rel, AccessShareLock);
                   // a fifth more pages than at the last count: about autovacuum's measure
                   if (analyzed && now <= then + then / 5 + 4)
                      return;
                }
                _analyzeTable(table);
             }))
            throw guard.failure(ZeltoPgError(guard.sqlState(), "internal error: can not analyze the shadow tables: %s", guard.message()));
      }
   }

   void ZeltoPgBuildEngine::finishShadowTables()
   {
      finishShadowProcessing();
      analyzeShadowTables(false);
      Relation rel = (Relation)_index_relation;
      if (rel->rd_rel->relpersistence == RELPERSISTENCE_TEMP)
         return;
      Oid index_oid = RelationGetRelid(rel);
      Oid anchor = _relationIn(SHADOW_SCHEMA, SHADOW_ANCHOR);
      if (!OidIsValid(anchor))
         throw ZeltoPgError(ERRCODE_UNDEFINED_TABLE, "the table %s.%s of the shadow tables does not exist: update the extension (ALTER EXTENSION zelto UPDATE)",
                            SHADOW_SCHEMA, SHADOW_ANCHOR);
      // the index being built, or the old one of REINDEX CONCURRENTLY
      Oid owner = ZeltoPgCommon::internalOwner(_shadow_oid[0]);
      if (!OidIsValid(owner))
         throw ZeltoPgError("internal error: the shadow tables of '%s' are not recorded", _index_name.data());
      char name[NAMEDATALEN];
      for (int attempt = 0;; attempt++)
      {
         if (attempt == 0)
            snprintf(name, sizeof(name), "link_%u", index_oid);
         else
            snprintf(name, sizeof(name), "link_%u_%d", index_oid, attempt);
         if (!OidIsValid(_relationIn(SHADOW_SCHEMA, name)))
            break;
         if (attempt > 1000)
            throw ZeltoPgError("internal error: can not find a free name for the link of '%s'", _index_name.data());
      }
      {
         // the anchor is the extension's; its owner makes the links
         ZeltoPgCommon::ShadowScope scope(_index_relation, anchor);
         TAVREL_POOL_LOCAL(Array<char>, name_sql);
         TAVREL_POOL_LOCAL(Array<char>, anchor_sql);
         name_sql.clear();
         ZeltoPgCommon::appendIdentifier(name_sql, name);
         relationName(anchor, anchor_sql);
         ZeltoPgCommon::executeQuery("CREATE INDEX %s ON %s (x)", name_sql.data(), anchor_sql.data());
      }
      Oid link = _relationIn(SHADOW_SCHEMA, name);
      for (int t = 0; t < _shadowTableCount(); t++)
      {
         ZeltoPgCommon::dropDependency(_shadow_oid[t]);
         ZeltoPgCommon::createDependency(_shadow_oid[t], link);
      }
      ZeltoPgCommon::createDependency(link, owner);
   }

   void ZeltoPgBuildEngine::_setZeltoContext()
   {
      zeltoSetSessionID(_session_id);
      zeltoSetContext(0);
   }

   int ZeltoPgBuildEngine::getNthreads()
   {
      _setZeltoContext();
      int value = 1;
      if (zeltoGetConfigInt("nthreads", &value) < 1)
         return 1;
      return value;
   }

   const char *ZeltoPgBuildEngine::getDictionary(int &size)
   {
      _setZeltoContext();
      const char *data = nullptr;
      size = 0;
      if (zeltoGetConfigBin("cmf-dict", &data, &size) < 1)
      {
         size = 0;
         return nullptr;
      }
      return data;
   }

   int ZeltoPgBuildEngine::getDictionaryEntries()
   {
      _setZeltoContext();
      int entries = -1;
      if (zeltoGetConfigInt("cmf-dict-size", &entries) < 1)
         throw ZeltoPgError("internal error: the dictionary size is unknown: %s", zeltoGetError());
      return entries;
   }

   void ZeltoPgBuildEngine::loadDictionary(ZeltoPgIndex &index)
   {
      TAVREL_POOL_LOCAL(Array<char>, dictionary);
      index.readDictionary(dictionary);
      loadDictionary(dictionary.data(), dictionary.size());
   }

   void ZeltoPgBuildEngine::loadDictionary(const char *bytes, int size)
   {
      _setZeltoContext();
      zeltoSetConfigBin("cmf_dict", bytes, size);
   }

   int ZeltoPgBuildEngine::_getNextRecordCb(void *context)
   {
      ZeltoPgBuildEngine &engine = *(ZeltoPgBuildEngine *)context;
      if (engine._fetch_cache == nullptr)
         return 0;
      if (engine._fetch_next >= engine._fetch_cache->size())
         return engine._last_pump ? 0 : engine._drain ? 3 : 2;
      int position = engine._fetch_next;
      StructCache &row = *engine._fetch_cache->at(position);
      int length = 0;
      const char *bytes = row.text.ref().getText(length);
      zeltoSetIndexRecordData((engine._id_base + position) & ID_MASK, bytes, length);
      engine._fetch_next++;
      return 1;
   }

   int ZeltoPgBuildEngine::_rowOfId(int id) const
   {
      if (_fetch_cache == nullptr || id < 0)
         return -1;
      int row = (id - _id_base) & ID_MASK;
      return row < _fetch_next ? row : -1;
   }

   void ZeltoPgBuildEngine::_processErrorCb(int id, void *context)
   {
      ZeltoPgBuildEngine &engine = *(ZeltoPgBuildEngine *)context;
      // as for a single record: a cancel, not the record, stopped it
      _checkInterrupts();
      int position = engine._rowOfId(id);
      if (position < 0)
      {
         zeltoPgReport(WARNING, "build engine: error while processing record: %s", zeltoGetWarning());
         return;
      }
      StructCache &row = *engine._fetch_cache->at(position);
      const ItemPointerData &tid = row.tid;
      zeltoPgReport(WARNING, "build engine: error while processing record with ctid='(%d,%d)'::tid: %s", zeltoPgTidBlock(tid),
                    (int)tid.ip_posid, zeltoGetWarning());
      row.done = true;
      engine._feedSink(false);
   }

   void ZeltoPgBuildEngine::_feedSink(bool all)
   {
      if (_sink == nullptr || _fetch_cache == nullptr)
         return;
      while (_sink_next < _fetch_cache->size())
      {
         StructCache &row = *_fetch_cache->at(_sink_next);
         if (!row.done && !all)
            return;
         _sink_next++;
         (*_sink)(row);
      }
   }

   void ZeltoPgBuildEngine::_beginBuild(ZeltoPgConfig &configuration, const char *indexName, const char *kind)
   {
      _setZeltoContext();
      zeltoPgInstallServerCancel();
      configuration.setUpZeltoConfiguration();
      zeltoTautomerRulesReady(0, 0, 0);
      zeltoIndexBegin();
      _index_name.readString(indexName, true);
      for (int t = 0; t < _shadowTableCount(); t++)
         _concat(_shadow_name[t], indexName, _shadowSuffix(t));
      if (message_level_is_interesting(DEBUG1))
         zeltoPgReport(DEBUG1, "zelto: %s build: start building '%s'", kind, indexName);
   }

   void ZeltoPgBuildEngine::_endBuild(const char *kind)
   {
      if (message_level_is_interesting(DEBUG1))
      {
         try
         {
            zeltoPgReport(DEBUG1, "zelto: %s build: finish building '%s'", kind, _index_name.data());
         }
         catch (Exception &e)
         {
            zeltoPgKeepFailure(e);
         }
      }
      _setZeltoContext();
      zeltoIndexEnd();
   }

   bool ZeltoPgBuildEngine::processStructure(StructCache &row)
   {
      _checkInterrupts();
      _setZeltoContext();
      int length = 0;
      const char *bytes = row.text.ref().getText(length);
      zeltoSetIndexRecordData(0, bytes, length);
      if (_processSingleRecord() < 1)
      {
         // a record that the core gave up at a cancel is no bad record: the cancel ends the statement
         _checkInterrupts();
         zeltoPgReport(WARNING, "%s: error while processing record with ctid='(%d,%d)'::tid: %s", _messagePrefix(), zeltoPgTidBlock(row.tid),
                       (int)row.tid.ip_posid, zeltoGetWarning());
         return false;
      }
      AutoPtr<ZeltoPgFpData> record(_takeRecord());
      if (!_readPreparedInfo(nullptr, record.ref(), getFpSize()))
      {
         zeltoPgReport(WARNING, "%s: internal error while processing record with ctid='(%d,%d)'::tid: see at the previous warning",
                       _messagePrefix(), zeltoPgTidBlock(row.tid), (int)row.tid.ip_posid);
         return false;
      }
      record->setTidItem(&row.tid);
      row.data.reset(record.release());
      return true;
   }

   ZeltoPgFpData *ZeltoPgBuildEngine::_takeRecord()
   {
      if (_spare_records.size() == 0)
         return _newRecord();
      ZeltoPgFpData *record = _spare_records.pop();
      record->clear();
      return record;
   }

   void ZeltoPgBuildEngine::recycleRecord(AutoPtr<ZeltoPgFpData> &record)
   {
      if (record.get() == nullptr)
         return;
      // as many as the rows a run has out at once, about
      if (_spare_records.size() >= 4096)
      {
         record.reset(nullptr);
         return;
      }
      _spare_records.add(record.release());
   }

   void ZeltoPgBuildEngine::_queueShadowRow(int table, const char *columns, const Array<char> &tuple)
   {
      Array<char> &list = _pending_values[table];
      // the list is kept zero-terminated, its rows separated by commas
      if (list.size() > 0)
         list.appendString(", ", false);
      list.appendString(tuple.data(), true);
      _pending_columns[table] = columns;
   }

   void ZeltoPgBuildEngine::_shadowRowsQueued()
   {
      _pending_structures++;
      if (_pending_structures >= 500)
         flushShadowInfo();
   }

   void ZeltoPgBuildEngine::_writeQueuedRows()
   {
   }

   namespace
   {
      // The memory of the direct inserts' server objects, emptied after each call.
      MemoryContext direct_context = nullptr;

      // Called inside a guard, with the table's indexes open. The rows go in by the server's heap and
      // index inserts only when nothing of the table or its indexes asks for the executor: a trigger,
      // rule, row security, constraint or default, other columns, or an index with expressions, a
      // predicate, a uniqueness or an exclusion check.
      bool _plainShadowTable(Relation rel, int columns, const unsigned int *types, IndexInfo *const *indexes, int count)
      {
         TupleDesc desc = RelationGetDescr(rel);
         if (rel->rd_rel->relkind != RELKIND_RELATION || rel->rd_rel->relhastriggers || rel->rd_rel->relhasrules ||
             rel->rd_rel->relrowsecurity || desc->natts != columns)
            return false;
         TupleConstr *constr = desc->constr;
         if (constr != NULL && (constr->num_check > 0 || constr->num_defval > 0 || constr->has_not_null || constr->has_generated_stored ||
                                constr->missing != NULL))
            return false;
         for (int i = 0; i < columns; i++)
         {
            Form_pg_attribute attribute = TupleDescAttr(desc, i);
            if (attribute->attisdropped || attribute->atttypid != (Oid)types[i])
               return false;
         }
         for (int i = 0; i < count; i++)
         {
            const IndexInfo *info = indexes[i];
            if (info->ii_Expressions != NIL || info->ii_Predicate != NIL || info->ii_Unique || info->ii_ExclusionOps != NULL)
               return false;
         }
         return true;
      }
   } // namespace

   bool ZeltoPgBuildEngine::_bulkInsert(unsigned int table, int columns, const unsigned int *types, int rows, FillRow fill, void *context)
   {
      if (rows == 0)
         return true;
      // The indexes of an existing index's tables are kept up to date row by row, as a statement would,
      // and run as the index's owner like the statements.
      AutoPtr<ZeltoPgCommon::ShadowScope> scope;
      if (_shadow_indexed)
         scope.reset(new ZeltoPgCommon::ShadowScope(_index_relation));
      bool indexed = _shadow_indexed;
      bool plain = true;
      ZeltoPgGuard guard;
      // plain server calls only: a server error leaves through the guard
      if (!guard.run([&] {
             Relation rel = table_open((Oid)table, RowExclusiveLock);
             if (!indexed && (rel->rd_rel->relhasindex || RelationGetDescr(rel)->natts != columns))
                elog(ERROR, "the shadow table \"%s\" is not as the build made it", RelationGetRelationName(rel));
             MemoryContext rows_context = AllocSetContextCreate(CurrentMemoryContext, "zelto shadow rows", ALLOCSET_DEFAULT_SIZES);
             MemoryContext old = MemoryContextSwitchTo(rows_context);
             EState *estate = nullptr;
             ResultRelInfo *target = nullptr;
             if (rel->rd_rel->relhasindex)
             {
                estate = CreateExecutorState();
                target = makeNode(ResultRelInfo);
                InitResultRelInfo(target, rel, 1, NULL, 0);
                ExecOpenIndices(target, false);
             }
             // the same check as a single row's, the table's lock held from here to the end of the
             // transaction: a table that is no longer plain takes the rows by statement
             if (indexed)
                plain = _plainShadowTable(rel, columns, types, target != nullptr ? target->ri_IndexRelationInfo : NULL,
                                          target != nullptr ? target->ri_NumIndices : 0);
             if (plain)
             {
                const int chunk = rows < 1000 ? rows : 1000;
                TupleTableSlot **slots = (TupleTableSlot **)palloc(sizeof(TupleTableSlot *) * chunk);
                // over a copy of the table's descriptor: slots of the table's own would each pin it with the
                // resource owner, which keeps the same pointer a thousand times in one chain of its hash
                TupleDesc desc = CreateTupleDescCopy(RelationGetDescr(rel));
                const TupleTableSlotOps *ops = table_slot_callbacks(rel);
                for (int i = 0; i < chunk; i++)
                   slots[i] = MakeSingleTupleTableSlot(desc, ops);
                BulkInsertState state = GetBulkInsertState();
                CommandId cid = GetCurrentCommandId(true);
                for (int from = 0; from < rows; from += chunk)
                {
                   int n = rows - from < chunk ? rows - from : chunk;
                   for (int i = 0; i < n; i++)
                   {
                      TupleTableSlot *slot = slots[i];
                      ExecClearTuple(slot);
                      fill(context, from + i, slot->tts_values, slot->tts_isnull);
                      ExecStoreVirtualTuple(slot);
                   }
                   heap_multi_insert(rel, slots, n, cid, 0, state);
                   if (target != nullptr && target->ri_NumIndices > 0)
                      for (int i = 0; i < n; i++)
                      {
                         List *recheck = ExecInsertIndexTuples(target, slots[i], estate, false, false, NULL, NIL);
                         list_free(recheck);
                         ResetPerTupleExprContext(estate);
                      }
                }
                FreeBulkInsertState(state);
                for (int i = 0; i < chunk; i++)
                   ExecDropSingleTupleTableSlot(slots[i]);
             }
             if (target != nullptr)
             {
                ExecCloseIndices(target);
                FreeExecutorState(estate);
             }
             MemoryContextSwitchTo(old);
             MemoryContextDelete(rows_context);
             table_close(rel, NoLock);
          }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "internal error: can not write the shadow rows: %s", guard.message()));
      return plain;
   }

   bool ZeltoPgBuildEngine::_insertDirect(unsigned int table, int columns, const unsigned int *types, int rows, FillRow fill, void *context)
   {
      if (rows == 0)
         return true;
      bool plain = false;
      ZeltoPgGuard guard;
      // plain server calls only: a server error leaves through the guard, which restores the memory context
      if (!guard.run([&] {
             if (direct_context == nullptr)
                direct_context = AllocSetContextCreate(TopMemoryContext, "zelto shadow rows", ALLOCSET_SMALL_SIZES);
             MemoryContextReset(direct_context);
             MemoryContext old = MemoryContextSwitchTo(direct_context);
             Relation rel = table_open((Oid)table, RowExclusiveLock);
             List *index_oids = RelationGetIndexList(rel);
             int count = list_length(index_oids);
             Relation *indexes = (Relation *)palloc(sizeof(Relation) * (count > 0 ? count : 1));
             IndexInfo **infos = (IndexInfo **)palloc(sizeof(IndexInfo *) * (count > 0 ? count : 1));
             int opened = 0;
             ListCell *cell;
             foreach (cell, index_oids)
             {
                Relation index = index_open(lfirst_oid(cell), RowExclusiveLock);
                indexes[opened] = index;
                infos[opened++] = BuildIndexInfo(index);
             }
             plain = _plainShadowTable(rel, columns, types, infos, opened);
             if (plain)
             {
                TupleDesc desc = RelationGetDescr(rel);
                Datum *values = (Datum *)palloc(sizeof(Datum) * columns);
                bool *nulls = (bool *)palloc(sizeof(bool) * columns);
                Datum index_values[INDEX_MAX_KEYS];
                bool index_nulls[INDEX_MAX_KEYS];
                TupleTableSlot *slot = MakeSingleTupleTableSlot(desc, &TTSOpsHeapTuple);
                CommandId command = GetCurrentCommandId(true);
                for (int r = 0; r < rows; r++)
                {
                   fill(context, r, values, nulls);
                   HeapTuple tuple = heap_form_tuple(desc, values, nulls);
                   heap_insert(rel, tuple, command, 0, NULL);
                   ExecStoreHeapTuple(tuple, slot, false);
                   for (int i = 0; i < opened; i++)
                   {
                      // an index that CREATE INDEX CONCURRENTLY has not made ready yet takes no rows
                      if (!infos[i]->ii_ReadyForInserts)
                         continue;
                      FormIndexDatum(infos[i], slot, NULL, index_values, index_nulls);
                      index_insert(indexes[i], index_values, index_nulls, &tuple->t_self, rel, UNIQUE_CHECK_NO, false, infos[i]);
                   }
                   ExecClearTuple(slot);
                }
                ExecDropSingleTupleTableSlot(slot);
             }
             for (int i = 0; i < opened; i++)
                index_close(indexes[i], NoLock);
             table_close(rel, NoLock);
             MemoryContextSwitchTo(old);
             MemoryContextReset(direct_context);
          }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "internal error: can not write the shadow rows: %s", guard.message()));
      return plain;
   }

   void ZeltoPgBuildEngine::flushShadowInfo()
   {
      if (_pending_structures == 0)
         return;
      profTimerStart(t, "zelto_pg.shadow_write");
      // What is taken out is gone from the batch even when the statement fails: the failure ends the build.
      _pending_structures = 0;
      _writeQueuedRows();
      ZeltoPgCommon::ShadowScope scope(_index_relation);
      TAVREL_POOL_LOCAL(Array<char>, query);
      for (int t = 0; t < MAX_SHADOW_TABLES; t++)
      {
         if (_pending_values[t].size() == 0)
            continue;
         {
            ArrayOutput out(query);
            out.printf("INSERT INTO %s (%s) VALUES ", _shadow_sql[t].data(), _pending_columns[t]);
            out.writeString(_pending_values[t].data());
            out.writeChar(0);
         }
         _pending_values[t].clear();
         ZeltoPgCommon::executeQuery(query);
      }
   }

   void ZeltoPgBuildEngine::processStructures(CacheList &rows, const RowSink &sink)
   {
      if (_pumping)
         throw ZeltoPgError("internal error: %s: a run of cached rows is still going on", _messagePrefix());
      _resetPump();
      pumpStructures(rows, sink, true);
   }

   void ZeltoPgBuildEngine::startStructures(CacheList &rows)
   {
      if (_pumping)
         throw ZeltoPgError("internal error: %s: a run of cached rows is still going on", _messagePrefix());
      _resetPump();
      // the workers take every row at once, so that they are busy while the caller writes; later runs
      // (a build's) keep their own measure
      struct Lookahead
      {
         ZeltoPgBuildEngine &engine;
         ~Lookahead()
         {
            engine._setZeltoContext();
            zeltoIndexSetLookahead(0);
         }
      } lookahead{*this};
      _setZeltoContext();
      zeltoIndexSetLookahead(rows.size());
      pumpStructures(rows, RowSink(), false);
   }

   void ZeltoPgBuildEngine::collectStructures(CacheList &rows)
   {
      if (_pumping || rowsNotHandedOut(rows) > 0)
         pumpStructures(rows, RowSink(), false);
   }

   void ZeltoPgBuildEngine::drainStructures(CacheList &rows)
   {
      if (!_pumping && rowsNotHandedOut(rows) == 0)
         return;
      struct Drain
      {
         bool &flag;
         ~Drain()
         {
            flag = false;
         }
      } drain{_drain};
      _drain = true;
      pumpStructures(rows, RowSink(), false);
   }

   void ZeltoPgBuildEngine::finishStructures(CacheList &rows)
   {
      pumpStructures(rows, RowSink(), true);
   }

   void ZeltoPgBuildEngine::abandonStructures() noexcept
   {
      if (_pumping)
      {
         _pumping = false;
         if (pumping_engine == this)
            pumping_engine = nullptr;
         _setZeltoContext();
         zeltoIndexEnd();
         zeltoIndexBegin();
      }
      _resetPump();
   }

   void ZeltoPgBuildEngine::_resetPump()
   {
      _fetch_next = 0;
      _sink_next = 0;
      _id_base = 0;
   }

   void ZeltoPgBuildEngine::pumpStructures(CacheList &rows, const RowSink &sink, bool last)
   {
      _setZeltoContext();
      if (!_pumping)
      {
         _fp_size_bits = getFpSize();
         if (!exit_hook_registered)
         {
            ZeltoPgGuard guard;
            if (!guard.run([] { on_proc_exit(_stopPumpAtExit, (Datum)0); }))
               throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
            exit_hook_registered = true;
         }
      }
      _fetch_cache = &rows;
      _sink = sink ? &sink : nullptr;
      _last_pump = last;
      callback_failure.reset(nullptr);
      pumping_engine = this;
      _pumping = true;
      int rc = zeltoIndexProcess(_coreKind(), _nextRecordCb, _processResultCb, _errorCb, this);
      // 1: the workers go on with the rows handed out
      _pumping = rc == 1;
      if (!_pumping && pumping_engine == this)
         pumping_engine = nullptr;
      // the rows after the last one that came back in order
      if (rc == 0 && _sink != nullptr)
         _guardCallback(_messagePrefix(), [&] { _feedSink(true); });
      _sink = nullptr;
      _fetch_cache = nullptr;
      _setZeltoContext();
      if (callback_failure.get() != nullptr)
      {
         AutoPtr<Exception> failure(callback_failure.release());
         // the run is given up: its rows are not wanted any more
         if (_pumping)
         {
            _pumping = false;
            pumping_engine = nullptr;
            zeltoIndexEnd();
            zeltoIndexBegin();
         }
         failure->throwSelf();
      }
      if (rc < 0)
         throw ZeltoPgError("%s: error while processing records: %s", _messagePrefix(), zeltoGetError());
      if (!_pumping && last)
         _resetPump();
   }

   void ZeltoPgBuildEngine::dropTakenRows(CacheList &rows)
   {
      int taken = _sink_next;
      if (taken == 0)
         return;
      TAVREL_POOL_LOCAL(Array<StructCache *>, kept);
      kept.clear();
      for (int i = taken; i < rows.size(); i++)
         kept.push(rows.release(i));
      rows.clear();
      for (int i = 0; i < kept.size(); i++)
         rows.add(kept[i]);
      _id_base = (_id_base + taken) & ID_MASK;
      _fetch_next -= taken;
      _sink_next = 0;
   }

   int ZeltoPgBuildEngine::_nextRecordCb(void *context)
   {
      int result = 0;
      if (!_guardCallback(((ZeltoPgBuildEngine *)context)->_messagePrefix(), [&] { result = _getNextRecordCb(context); }))
         return 0;
      return result;
   }

   void ZeltoPgBuildEngine::_errorCb(int id, void *context)
   {
      _guardCallback(((ZeltoPgBuildEngine *)context)->_messagePrefix(), [&] { _processErrorCb(id, context); });
   }

   void ZeltoPgBuildEngine::_processResultCb(void *context)
   {
      ZeltoPgBuildEngine &engine = *(ZeltoPgBuildEngine *)context;
      _guardCallback(engine._messagePrefix(), [&] { engine._processResult(); });
   }

   void ZeltoPgBuildEngine::_processResult()
   {
      _checkInterrupts();
      AutoPtr<ZeltoPgFpData> record(_takeRecord());
      int id = -1;
      bool ready = _readPreparedInfo(&id, record.ref(), _fp_size_bits);
      int position = _rowOfId(id);
      if (ready && position >= 0)
      {
         StructCache &row = *_fetch_cache->at(position);
         record->setTidItem(&row.tid);
         row.data.reset(record.release());
         row.done = true;
         _feedSink(false);
         return;
      }
      if (position < 0)
         zeltoPgReport(WARNING, "%s: internal error while processing record: see at the previous warning", _messagePrefix());
      else
      {
         const ItemPointerData &tid = _fetch_cache->at(position)->tid;
         zeltoPgReport(WARNING, "%s: internal error while processing record with ctid='(%d,%d)'::tid: see at the previous warning",
                       _messagePrefix(), zeltoPgTidBlock(tid), (int)tid.ip_posid);
      }
   }

   void ZeltoPgBuildEngine::relationName(unsigned int oid, Array<char> &out)
   {
      ZeltoPgGuard guard;
      char *schema = nullptr;
      char *name = nullptr;
      Oid relation = (Oid)oid;
      if (!guard.run([&] {
             name = get_rel_name(relation);
             if (name != nullptr)
                schema = get_namespace_name(get_rel_namespace(relation));
          }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "internal error: can not find shadow table %u: %s", oid, guard.message()));
      if (name == nullptr || schema == nullptr)
         throw ZeltoPgError(ERRCODE_UNDEFINED_TABLE, "shadow table %u of the index does not exist", oid);
      out.clear();
      ZeltoPgCommon::appendIdentifier(out, schema);
      out.pop();
      out.push('.');
      out.push(0);
      ZeltoPgCommon::appendIdentifier(out, name);
      guard.run([&] {
         pfree(name);
         pfree(schema);
      });
   }

   void ZeltoPgBuildEngine::shadowBaseName(const char *indexName, unsigned int indexOid, int attempt, int longestSuffix, Array<char> &out)
   {
      int length = (int)strlen(indexName);
      if (attempt == 0 && length + longestSuffix < NAMEDATALEN)
      {
         out.readString(indexName, true);
         return;
      }
      char tail[32];
      if (attempt == 0)
         snprintf(tail, sizeof(tail), "_%u", indexOid);
      else
         snprintf(tail, sizeof(tail), "_%u_%d", indexOid, attempt);
      int room = NAMEDATALEN - 1 - longestSuffix - (int)strlen(tail);
      if (room > length)
         room = length;
      // a multibyte character is never cut in half
      int cut = 0;
      ZeltoPgGuard guard;
      if (!guard.run([&] { cut = pg_mbcliplen(indexName, length, room < 0 ? 0 : room); }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
      out.clear();
      for (int i = 0; i < cut; i++)
         out.push(indexName[i]);
      out.appendString(tail, true);
   }

   void ZeltoPgBuildEngine::attachShadowTables(unsigned int shadow, unsigned int shadowHash, void *indexRelation)
   {
      _index_relation = indexRelation;
      const unsigned int oids[MAX_SHADOW_TABLES] = {shadow, shadowHash};
      for (int t = 0; t < _shadowTableCount(); t++)
      {
         _shadow_oid[t] = oids[t];
         relationName(oids[t], _shadow_sql[t]);
      }
   }

   const char *const ZeltoPgBuildEngine::SHADOW_SCHEMA = "pg_zelto";
   // Its name while zelto_upgrade_prepare() has set it aside for pg_upgrade (see the install scripts).
   const char *const ZeltoPgBuildEngine::UPGRADE_SCHEMA = "zelto_upgrading";

   void ZeltoPgBuildEngine::prepareShadowInfo(const char *, const char *indexSchema, void *indexRelation)
   {
      Relation rel = (Relation)indexRelation;
      Oid index_oid = RelationGetRelid(rel);
      char persistence = rel->rd_rel->relpersistence;
      _index_relation = indexRelation;
      int count = _shadowTableCount();
      // A dump copies no table of SHADOW_SCHEMA, and a restore builds the index with new shadow tables;
      // a temporary index keeps them in its own (temporary) schema.
      const char *schema = persistence == RELPERSISTENCE_TEMP ? indexSchema : SHADOW_SCHEMA;
      if (persistence != RELPERSISTENCE_TEMP && !_schemaExists(schema) && _schemaExists(UPGRADE_SCHEMA))
         throw ZeltoPgError(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE,
                            "the shadow tables are set aside for pg_upgrade (schema %s): run zelto_upgrade_finish() first", UPGRADE_SCHEMA);
      if (persistence != RELPERSISTENCE_TEMP && !_schemaExists(schema))
         throw ZeltoPgError(ERRCODE_UNDEFINED_SCHEMA, "the schema %s of the shadow tables does not exist: update the extension (ALTER EXTENSION zelto UPDATE)",
                            schema);

      ZeltoPgCommon::ShadowScope scope(indexRelation);
      _dropOwnTables(index_oid);

      // A table of the name that is not this index's own keeps its name; the shadow tables then take the
      // next free one.
      TAVREL_POOL_LOCAL(Array<char>, base);
      for (int attempt = 0;; attempt++)
      {
         shadowBaseName(_index_name.data(), index_oid, attempt, _longestShadowSuffix(), base);
         Oid existing[MAX_SHADOW_TABLES];
         for (int t = 0; t < count; t++)
         {
            _concat(_shadow_name[t], base.data(), _shadowSuffix(t));
            existing[t] = _relationIn(schema, _shadow_name[t].data());
         }
         bool taken = false;
         for (int t = 0; t < count && !taken; t++)
            taken = OidIsValid(existing[t]) && !_isShadowOf(existing[t], index_oid);
         if (!taken)
            break;
         if (attempt > 1000)
            throw ZeltoPgError("internal error: can not find a free name for the shadow %s of '%s'", count > 1 ? "tables" : "table",
                               _index_name.data());
      }

      TAVREL_POOL_LOCAL(Array<char>, schema_sql);
      TAVREL_POOL_LOCAL(Array<char>, name_sql);
      schema_sql.clear();
      ZeltoPgCommon::appendIdentifier(schema_sql, schema);
      const char *kind = persistence == RELPERSISTENCE_UNLOGGED ? "UNLOGGED " : "";
      for (int t = 0; t < count; t++)
      {
         const char *name = _shadow_name[t].data();
         name_sql.clear();
         ZeltoPgCommon::appendIdentifier(name_sql, name);
         if (ZeltoPgCommon::tableExists(schema, name))
         {
            ZeltoPgCommon::dropDependency(schema, name);
            ZeltoPgCommon::executeQuery("DROP TABLE %s.%s", schema_sql.data(), name_sql.data());
         }
         ZeltoPgCommon::executeQuery("CREATE %sTABLE %s.%s (%s)", kind, schema_sql.data(), name_sql.data(), _shadowColumns(t));
      }
      for (int t = 0; t < count; t++)
         _shadow_oid[t] = _relationIn(schema, _shadow_name[t].data());
      _dropOwnerRecords(_shadow_oid, count);
      Oid owner = _concurrentOriginal(rel);
      if (!OidIsValid(owner))
         owner = index_oid;
      for (int t = 0; t < count; t++)
         ZeltoPgCommon::createDependency(_shadow_oid[t], owner);
      for (int t = 0; t < count; t++)
         relationName(_shadow_oid[t], _shadow_sql[t]);
   }

   void ZeltoPgBuildEngine::_dropOwnerRecords(const unsigned int *tables, int count)
   {
      // The shadow tables belong to the owner of the index's table, like its indexes, and like those they
      // carry no owner record of their own: DROP OWNED reaches them through the table (a table listed
      // for itself could not be dropped before its index), and the role cannot be dropped while it owns
      // the table. Ownership changes of the table move them along (the module's object-access hook).
      ZeltoPgGuard guard;
      if (!guard.run([&] {
             for (int t = 0; t < count; t++)
                changeDependencyOnOwner(RelationRelationId, (Oid)tables[t], BOOTSTRAP_SUPERUSERID);
             CommandCounterIncrement();
          }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "internal error: can not record the owner of the shadow tables: %s", guard.message()));
   }

   void ZeltoPgBuildEngine::dropLeftoverShadowTables(void *indexRelation)
   {
      Relation rel = (Relation)indexRelation;
      Oid index_oid = RelationGetRelid(rel);
      BlockNumber blocks = 0;
      ZeltoPgGuard guard;
      if (!guard.run([&] { blocks = RelationGetNumberOfBlocks(rel); }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
      if (blocks == 0)
         return;
      Oid tables[MAX_SHADOW_TABLES];
      {
         ZeltoPgIndex index(indexRelation);
         index.readMetaInfo();
         tables[0] = index.getShadowTableOid();
         tables[1] = index.getShadowHashTableOid();
      }
      for (Oid table : tables)
      {
         if (!OidIsValid(table))
            continue;
         Oid link = ZeltoPgCommon::internalOwner(table);
         if (!OidIsValid(link))
            continue;
         Oid owner = ZeltoPgCommon::internalOwner(link);
         if (!OidIsValid(owner))
            owner = link;
         // still this index's own: the drop takes it along
         if (owner == index_oid)
            continue;
         _detach(table, link, owner);
         ZeltoPgCommon::dropRelation(table);
         Array<Oid> links;
         links.push(link);
         _dropLinks(links, owner);
      }
   }
} // namespace tavrel
