#include "pg_core/tekro_pg_build_engine.h"

#include <cstring>

#include "core_api/zelto_core_c.h"
#include "foundation/obj_array.h"
#include "foundation/output.h"
#include "foundation/reusable_obj.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_config.h"
#include "pg_common/zelto_pg_cursor.h"
#include "pg_common/zelto_pg_text.h"
#include "pg_core/navlo_pg_build_engine.h"
#include "pg_core/zelto_pg_search_engine.h"

extern "C"
{
#include "commands/progress.h"
#include "mb/pg_wchar.h"
#include "utils/backend_progress.h"
#include "utils/backend_status.h"
}

namespace tavrel
{
   namespace
   {
      const char *SHADOW_SUFFIX = "_shadow";
      const char *HASH_INDEX_SUFFIX = "_hash_idx";
      // The longest name derived from the base: the hash index of the shadow table.
      const int LONGEST_SUFFIX = 16; // "_shadow" + "_hash_idx"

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

      // True when relation is recorded as an internal part of the index.
      bool _isShadowOf(Oid relation, Oid index)
      {
         ZeltoPgCursor cursor("SELECT 1 FROM pg_catalog.pg_depend WHERE classid = 'pg_catalog.pg_class'::pg_catalog.regclass"
                              " AND objid = %u AND refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass AND refobjid = %u"
                              " AND deptype = 'i'",
                              relation, index);
         return cursor.next();
      }

      // Drops every table recorded as an internal part of the index (its earlier build, REINDEX), whatever
      // its name is by now; tables that only carry the name are never touched.
      void _dropOwnTables(Oid index)
      {
         ObjArray<Array<char>> schemas;
         ObjArray<Array<char>> names;
         {
            ZeltoPgCursor cursor("SELECT n.nspname, c.relname FROM pg_catalog.pg_depend d JOIN pg_catalog.pg_class c ON c.oid = d.objid"
                                 " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
                                 " WHERE d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass"
                                 " AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass AND d.refobjid = %u"
                                 " AND d.deptype = 'i' AND c.relkind = 'r' ORDER BY c.oid",
                                 index);
            while (cursor.next())
            {
               ZeltoPgText text;
               cursor.getText(1, text);
               schemas.push().readString(text.getString(), true);
               cursor.getText(2, text);
               names.push().readString(text.getString(), true);
            }
         }
         for (int i = 0; i < names.size(); i++)
         {
            ZeltoPgCommon::dropDependency(schemas[i].data(), names[i].data());
            TAVREL_POOL_LOCAL(Array<char>, schema_sql);
            TAVREL_POOL_LOCAL(Array<char>, name_sql);
            schema_sql.clear();
            name_sql.clear();
            ZeltoPgCommon::appendIdentifier(schema_sql, schemas[i].data());
            ZeltoPgCommon::appendIdentifier(name_sql, names[i].data());
            ZeltoPgCommon::executeQuery("DROP TABLE %s.%s", schema_sql.data(), name_sql.data());
         }
      }

      // REINDEX CONCURRENTLY: the copy's shadow table is recorded on the index being rebuilt, so that the
      // swap of the two hands it over. The name of that index in out; false for an ordinary build.
      bool _concurrentOriginal(Relation index, Array<char> &out)
      {
         PgBackendStatus *status = MyBEEntry;
         if (status == nullptr || status->st_progress_command != PROGRESS_COMMAND_CREATE_INDEX ||
             status->st_progress_param[PROGRESS_CREATEIDX_COMMAND] != PROGRESS_CREATEIDX_COMMAND_REINDEX_CONCURRENTLY)
            return false;
         Oid heap = index->rd_index->indrelid;
         TAVREL_POOL_LOCAL(Array<char>, name);
         name.clear();
         ZeltoPgCommon::appendLiteral(name, RelationGetRelationName(index));
         ZeltoPgCursor cursor("SELECT c.relname FROM pg_catalog.pg_index i JOIN pg_catalog.pg_class c ON c.oid = i.indexrelid"
                              " WHERE i.indrelid = %u AND i.indexrelid <> %u AND c.relnamespace = %u AND c.relam = %u"
                              " AND pg_catalog.strpos(%s, c.relname OPERATOR(pg_catalog.||) '_ccnew') = 1"
                              " ORDER BY pg_catalog.length(c.relname) DESC LIMIT 1",
                              heap, RelationGetRelid(index), index->rd_rel->relnamespace, index->rd_rel->relam,
                              name.data());
         if (!cursor.next())
            return false;
         ZeltoPgText text;
         cursor.getText(1, text);
         out.readString(text.getString(), true);
         return true;
      }

      // The index name, or a cut of it followed by the index OID (and an attempt number past the first)
      // when a derived name would not fit into an identifier.
      void _baseName(const char *indexName, Oid indexOid, int attempt, Array<char> &out)
      {
         int length = (int)strlen(indexName);
         if (attempt == 0 && length + LONGEST_SUFFIX < NAMEDATALEN)
         {
            out.readString(indexName, true);
            return;
         }
         char tail[32];
         if (attempt == 0)
            snprintf(tail, sizeof(tail), "_%u", indexOid);
         else
            snprintf(tail, sizeof(tail), "_%u_%d", indexOid, attempt);
         int room = NAMEDATALEN - 1 - LONGEST_SUFFIX - (int)strlen(tail);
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

      // A failure inside a callback of the threaded run must not pass through the core: it is kept here,
      // the run is stopped, and it is thrown again once the core has returned.
      AutoPtr<Exception> callback_failure;

      template <typename F> bool _guardCallback(F &&f)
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
            callback_failure.reset(new ZeltoPgError("reaction build engine: unknown error in a callback"));
         }
         return false;
      }
   } // namespace

   TekroPgBuildEngine::TekroPgBuildEngine(ZeltoPgConfig &configuration, const char *indexName)
       : _shadow_oid(0), _index_relation(nullptr)
   {
      _setZeltoContext();
      zeltoPgInstallServerCancel();
      configuration.setUpZeltoConfiguration();
      zeltoTautomerRulesReady(0, 0, 0);
      zeltoIndexBegin();
      _index_name.readString(indexName, true);
      _concat(_shadow_name, indexName, SHADOW_SUFFIX);
      if (message_level_is_interesting(DEBUG1))
         zeltoPgReport(DEBUG1, "zelto: tekro build: start building '%s'", indexName);
   }

   TekroPgBuildEngine::~TekroPgBuildEngine()
   {
      if (message_level_is_interesting(DEBUG1))
      {
         try
         {
            zeltoPgReport(DEBUG1, "zelto: tekro build: finish building '%s'", _index_name.data());
         }
         catch (Exception &e)
         {
            zeltoPgKeepFailure(e);
         }
      }
      _setZeltoContext();
      zeltoIndexEnd();
   }

   int TekroPgBuildEngine::getType()
   {
      return 2;
   }

   int TekroPgBuildEngine::getFpSize()
   {
      _setZeltoContext();
      int bytes = 0;
      zeltoGetConfigInt("reaction-fp-size-bytes", &bytes);
      return bytes * 8;
   }

   bool TekroPgBuildEngine::_readPreparedInfo(int *id, TekroPgFpData &record, int bits)
   {
      const char *crf = nullptr, *fp = nullptr;
      int crf_length = 0, fp_length = 0;
      if (tekroIndexReadPreparedReaction(id, &crf, &crf_length, &fp, &fp_length) < 1)
      {
         zeltoPgReport(WARNING, "%s: %s", "reaction build engine: error while prepare record", zeltoGetError());
         return false;
      }
      int hash = 0;
      if (tekroGetHash(1, &hash) < 1)
      {
         zeltoPgReport(WARNING, "%s: %s", "reaction build engine: error while get hash", zeltoGetError());
         return false;
      }
      record.setHash(hash);
      record.setCmf(crf, crf_length);
      record.setFingerPrints(fp, bits);
      return true;
   }

   bool TekroPgBuildEngine::processStructure(StructCache &row)
   {
      _checkInterrupts();
      _setZeltoContext();
      int length = 0;
      const char *bytes = row.text.ref().getText(length);
      zeltoSetIndexRecordData(0, bytes, length);
      if (tekroIndexProcessSingleRecord() < 1)
      {
         zeltoPgReport(WARNING, "%s with ctid='(%d,%d)'::tid: %s", "reaction build engine: error while processing record",
                       zeltoPgTidBlock(row.tid), (int)row.tid.ip_posid, zeltoGetWarning());
         return false;
      }
      AutoPtr<TekroPgFpData> record(new TekroPgFpData());
      if (!_readPreparedInfo(nullptr, record.ref(), getFpSize()))
      {
         zeltoPgReport(WARNING,
                       "reaction build engine: internal error while processing record with ctid='(%d,%d)'::tid: see at the previous warning",
                       zeltoPgTidBlock(row.tid), (int)row.tid.ip_posid);
         return false;
      }
      record->setTidItem(&row.tid);
      row.data.reset(record.release());
      return true;
   }

   void TekroPgBuildEngine::processStructures(CacheList &rows)
   {
      _setZeltoContext();
      _fetch_cache = &rows;
      _fetch_next = 0;
      _fp_size_bits = getFpSize();
      callback_failure.reset(nullptr);
      int rc = zeltoIndexProcess(1, _nextRecordCb, _processResultCb, _errorCb, this);
      _fetch_cache = nullptr;
      _setZeltoContext();
      if (callback_failure.get() != nullptr)
      {
         AutoPtr<Exception> failure(callback_failure.release());
         failure->throwSelf();
      }
      if (rc < 0)
         throw ZeltoPgError("%s: %s", "reaction build engine: error while processing records", zeltoGetError());
   }

   int TekroPgBuildEngine::_nextRecordCb(void *context)
   {
      int result = 0;
      if (!_guardCallback([&] { result = _getNextRecordCb(context); }))
         return 0;
      return result;
   }

   void TekroPgBuildEngine::_errorCb(int id, void *context)
   {
      _guardCallback([&] { _processErrorCb(id, context); });
   }

   void TekroPgBuildEngine::_processResultCb(void *context)
   {
      _guardCallback([&] { _processResult(context); });
   }

   void TekroPgBuildEngine::_processResult(void *context)
   {
      _checkInterrupts();
      TekroPgBuildEngine &engine = *(TekroPgBuildEngine *)context;
      AutoPtr<TekroPgFpData> record(new TekroPgFpData());
      int id = -1;
      bool ready = engine._readPreparedInfo(&id, record.ref(), engine._fp_size_bits);
      if (ready && engine._fetch_cache != nullptr && id >= 0 && id < engine._fetch_cache->size())
      {
         StructCache &row = *engine._fetch_cache->at(id);
         record->setTidItem(&row.tid);
         row.data.reset(record.release());
         return;
      }
      if (id < 0 || engine._fetch_cache == nullptr || id >= engine._fetch_cache->size())
         zeltoPgReport(WARNING, "reaction build engine: internal error while processing record: see at the previous warning");
      else
      {
         const ItemPointerData &tid = engine._fetch_cache->at(id)->tid;
         zeltoPgReport(WARNING,
                       "reaction build engine: internal error while processing record with ctid='(%d,%d)'::tid: see at the previous warning",
                       zeltoPgTidBlock(tid), (int)tid.ip_posid);
      }
   }

   void TekroPgBuildEngine::attachShadowTables(unsigned int shadow, unsigned int, void *indexRelation)
   {
      _index_relation = indexRelation;
      _shadow_oid = shadow;
      NavloPgBuildEngine::relationName(shadow, _shadow_sql);
   }

   void TekroPgBuildEngine::prepareShadowInfo(const char *, const char *indexSchema, void *indexRelation)
   {
      Relation rel = (Relation)indexRelation;
      Oid index_oid = RelationGetRelid(rel);
      char persistence = rel->rd_rel->relpersistence;
      _index_relation = indexRelation;

      ZeltoPgCommon::ShadowScope scope(indexRelation);
      _dropOwnTables(index_oid);
      TAVREL_POOL_LOCAL(Array<char>, owner);
      if (!_concurrentOriginal(rel, owner))
         owner.readString(_index_name.data(), true);

      // A table of the name that is not this index's own keeps its name; the shadow table takes the next
      // free one.
      TAVREL_POOL_LOCAL(Array<char>, base);
      for (int attempt = 0;; attempt++)
      {
         _baseName(_index_name.data(), index_oid, attempt, base);
         _concat(_shadow_name, base.data(), SHADOW_SUFFIX);
         Oid existing = _relationIn(indexSchema, _shadow_name.data());
         if (!OidIsValid(existing) || _isShadowOf(existing, index_oid))
            break;
         if (attempt > 1000)
            throw ZeltoPgError("internal error: can not find a free name for the shadow table of '%s'", _index_name.data());
      }

      TAVREL_POOL_LOCAL(Array<char>, schema_sql);
      TAVREL_POOL_LOCAL(Array<char>, name_sql);
      schema_sql.clear();
      name_sql.clear();
      ZeltoPgCommon::appendIdentifier(schema_sql, indexSchema);
      ZeltoPgCommon::appendIdentifier(name_sql, _shadow_name.data());
      if (ZeltoPgCommon::tableExists(indexSchema, _shadow_name.data()))
      {
         ZeltoPgCommon::dropDependency(indexSchema, _shadow_name.data());
         ZeltoPgCommon::executeQuery("DROP TABLE %s.%s", schema_sql.data(), name_sql.data());
      }
      const char *kind = persistence == RELPERSISTENCE_UNLOGGED ? "UNLOGGED " : "";
      ZeltoPgCommon::executeQuery("CREATE %sTABLE %s.%s (b_id pg_catalog.tid, tid_map pg_catalog.tid, ex_hash pg_catalog.int4)", kind,
                                  schema_sql.data(), name_sql.data());
      ZeltoPgCommon::createDependency(indexSchema, _shadow_name.data(), owner.data());
      _shadow_oid = _relationIn(indexSchema, _shadow_name.data());
      NavloPgBuildEngine::relationName(_shadow_oid, _shadow_sql);
   }

   void TekroPgBuildEngine::insertShadowInfo(ZeltoPgFpData &data)
   {
      TekroPgFpData &record = (TekroPgFpData &)data;
      if (_index_relation == nullptr || _shadow_sql.size() == 0)
         throw ZeltoPgError("internal error: the shadow table of '%s' is not known", _index_name.data());
      const ZeltoPgTid &tid = record.getTidItem();
      ZeltoPgCommon::ShadowScope scope(_index_relation);
      // the hash's 32 bits as a signed integer, as the scan compares it
      ZeltoPgCommon::executeQuery("INSERT INTO %s (b_id, tid_map, ex_hash) VALUES ('(%d, %d)'::pg_catalog.tid, '(%d, %d)'::pg_catalog.tid, %d)",
                                  _shadow_sql.data(), record.getSectionIdx(), record.getStructureIdx(), (int)tid.blockNumber(),
                                  (int)tid.ip_posid, (int)(int32_t)record.getHash());
   }

   void TekroPgBuildEngine::finishShadowProcessing()
   {
      if (_index_relation == nullptr)
         return;
      ZeltoPgCommon::ShadowScope scope(_index_relation);
      TAVREL_POOL_LOCAL(Array<char>, name);
      TAVREL_POOL_LOCAL(Array<char>, index_name);
      _concat(name, _shadow_name.data(), HASH_INDEX_SUFFIX);
      index_name.clear();
      ZeltoPgCommon::appendIdentifier(index_name, name.data());
      ZeltoPgCommon::executeQuery("CREATE INDEX %s ON %s USING hash (ex_hash)", index_name.data(), _shadow_sql.data());
   }
} // namespace tavrel
