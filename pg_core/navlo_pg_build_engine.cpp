#include "pg_core/navlo_pg_build_engine.h"
#include "pg_core/zelto_pg_search_engine.h"

#include <cstdlib>
#include <cstring>

#include "core_api/zelto_core_c.h"
#include "foundation/obj_array.h"
#include "foundation/output.h"
#include "foundation/reusable_obj.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_config.h"
#include "pg_common/zelto_pg_cursor.h"
#include "pg_common/zelto_pg_text.h"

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
      const char *SHADOW_HASH_SUFFIX = "_shadow_hash";
      // The longest name derived from the base: the hash index of the shadow hash table.
      const int LONGEST_SUFFIX = 21; // "_shadow_hash" + "_hash_idx"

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

      // True when relation is recorded as an internal part of the index: one of its shadow tables.
      bool _isShadowOf(Oid relation, Oid index)
      {
         ZeltoPgCursor cursor("SELECT 1 FROM pg_catalog.pg_depend WHERE classid = 'pg_catalog.pg_class'::pg_catalog.regclass"
                              " AND objid = %u AND refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass AND refobjid = %u"
                              " AND deptype = 'i'",
                              relation, index);
         return cursor.next();
      }

      // Drops every table recorded as an internal part of the index: the shadow tables of its earlier
      // build (REINDEX), whatever their names are by now.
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

      // REINDEX CONCURRENTLY builds a copy ("<name>_ccnew…") and then swaps the dependencies of the copy
      // and of the old index: the shadow tables of the copy are recorded on the old index, so that the
      // swap hands them to the copy. The name of the index they are recorded on, in out; false for an
      // ordinary build.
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
   } // namespace

   NavloPgBuildEngine::NavloPgBuildEngine(ZeltoPgConfig &configuration, const char *indexName)
       : _shadow_oid(0), _shadow_hash_oid(0), _index_relation(nullptr)
   {
      _setZeltoContext();
      zeltoPgInstallServerCancel();
      configuration.setUpZeltoConfiguration();
      zeltoTautomerRulesReady(0, 0, 0);
      zeltoIndexBegin();
      _index_name.readString(indexName, true);
      _concat(_shadow_name, indexName, SHADOW_SUFFIX);
      _concat(_shadow_hash_name, indexName, SHADOW_HASH_SUFFIX);
      if (message_level_is_interesting(DEBUG1))
         zeltoPgReport(DEBUG1, "zelto: navlo build: start building '%s'", indexName);
   }

   NavloPgBuildEngine::~NavloPgBuildEngine()
   {
      if (message_level_is_interesting(DEBUG1))
      {
         try
         {
            zeltoPgReport(DEBUG1, "zelto: navlo build: finish building '%s'", _index_name.data());
         }
         catch (Exception &e)
         {
            zeltoPgKeepFailure(e);
         }
      }
      _setZeltoContext();
      zeltoIndexEnd();
   }

   int NavloPgBuildEngine::getType()
   {
      return 1;
   }

   int NavloPgBuildEngine::getFpSize()
   {
      _setZeltoContext();
      int bytes = 0;
      zeltoGetConfigInt("fp-size-bytes", &bytes);
      return bytes * 8;
   }

   bool NavloPgBuildEngine::_readPreparedInfo(int *id, NavloPgFpData &record, int bits)
   {
      const char *cmf = nullptr, *xyz = nullptr, *gross = nullptr, *counted = nullptr, *fp = nullptr, *sim_text = nullptr;
      int cmf_length = 0, xyz_length = 0, fp_length = 0, sim_bits = 0;
      float mass = 0;
      if (navloIndexReadPreparedMolecule(id, &cmf, &cmf_length, &xyz, &xyz_length, &gross, &counted, &fp, &fp_length, &sim_text,
                                          &mass, &sim_bits) < 1)
      {
         zeltoPgReport(WARNING, "%s: %s", "molecule build engine: error while prepare record", zeltoGetError());
         return false;
      }
      record.setGrossStr(gross != nullptr ? gross : "", counted != nullptr ? counted : "");

      int count = 0, hash = 0;
      if (navloGetHash(true, -1, &count, &hash) < 1)
      {
         zeltoPgReport(WARNING, "%s: %s", "molecule build engine: error while calculating hash for a record", zeltoGetError());
         return false;
      }
      int n = count;
      int fragments = 0;
      for (int i = 0; i < n; i++)
      {
         if (navloGetHash(true, i, &count, &hash) < 1)
         {
            zeltoPgReport(WARNING, "%s: %s", "molecule build engine: error while calculating hash for a record", zeltoGetError());
            return false;
         }
         record.insertHash((uint32_t)hash, count);
         fragments += count;
      }
      record.setFragmentsCount(fragments);
      record.setCmf(cmf, cmf_length);
      record.setXyz(xyz, xyz_length);
      record.setFingerPrints(fp, bits);
      record.setMass(mass);
      record.setSimFpBitsCount((uint16_t)sim_bits);
      return true;
   }

   bool NavloPgBuildEngine::processStructure(StructCache &row)
   {
      _checkInterrupts();
      _setZeltoContext();
      int length = 0;
      const char *bytes = row.text.ref().getText(length);
      zeltoSetIndexRecordData(0, bytes, length);
      if (navloIndexProcessSingleRecord() < 1)
      {
         zeltoPgReport(WARNING, "%s with ctid='(%d,%d)'::tid: %s", "molecule build engine: error while processing record",
                       zeltoPgTidBlock(row.tid), (int)row.tid.ip_posid, zeltoGetWarning());
         return false;
      }
      AutoPtr<NavloPgFpData> record(new NavloPgFpData());
      if (!_readPreparedInfo(nullptr, record.ref(), getFpSize()))
      {
         zeltoPgReport(WARNING,
                       "molecule build engine: internal error while processing record with ctid='(%d,%d)'::tid: see at the previous warning",
                       zeltoPgTidBlock(row.tid), (int)row.tid.ip_posid);
         return false;
      }
      record->setTidItem(&row.tid);
      row.data.reset(record.release());
      return true;
   }

   namespace
   {
      // A failure inside a callback of the threaded run: it must not pass through the core, so it is kept
      // here, the run is stopped, and it is thrown again once the core has returned.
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
            callback_failure.reset(new ZeltoPgError("molecule build engine: unknown error in a callback"));
         }
         return false;
      }
   } // namespace

   void NavloPgBuildEngine::processStructures(CacheList &rows)
   {
      _setZeltoContext();
      _fetch_cache = &rows;
      _fetch_next = 0;
      _fp_size_bits = getFpSize();
      callback_failure.reset(nullptr);
      int rc = zeltoIndexProcess(0, _nextRecordCb, _processResultCb, _errorCb, this);
      _fetch_cache = nullptr;
      _setZeltoContext();
      if (callback_failure.get() != nullptr)
      {
         AutoPtr<Exception> failure(callback_failure.release());
         failure->throwSelf();
      }
      if (rc < 0)
         throw ZeltoPgError("%s: %s", "molecule build engine: error while processing records", zeltoGetError());
   }

   int NavloPgBuildEngine::_nextRecordCb(void *context)
   {
      int result = 0;
      if (!_guardCallback([&] { result = _getNextRecordCb(context); }))
         return 0;
      return result;
   }

   void NavloPgBuildEngine::_errorCb(int id, void *context)
   {
      _guardCallback([&] { _processErrorCb(id, context); });
   }

   void NavloPgBuildEngine::_processResultCb(void *context)
   {
      _guardCallback([&] { _processResult(context); });
   }

   void NavloPgBuildEngine::_processResult(void *context)
   {
      _checkInterrupts();
      NavloPgBuildEngine &engine = *(NavloPgBuildEngine *)context;
      AutoPtr<NavloPgFpData> record(new NavloPgFpData());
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
         zeltoPgReport(WARNING, "molecule build engine: internal error while processing record: see at the previous warning");
      else
      {
         const ItemPointerData &tid = engine._fetch_cache->at(id)->tid;
         zeltoPgReport(WARNING,
                       "molecule build engine: internal error while processing record with ctid='(%d,%d)'::tid: see at the previous warning",
                       zeltoPgTidBlock(tid), (int)tid.ip_posid);
      }
   }

   void NavloPgBuildEngine::relationName(unsigned int oid, Array<char> &out)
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

   void NavloPgBuildEngine::shadowBaseName(const char *indexName, unsigned int indexOid, Array<char> &out)
   {
      int length = (int)strlen(indexName);
      if (length + LONGEST_SUFFIX < NAMEDATALEN)
      {
         out.readString(indexName, true);
         return;
      }
      char oid_text[16];
      int oid_length = snprintf(oid_text, sizeof(oid_text), "_%u", indexOid);
      int room = NAMEDATALEN - 1 - LONGEST_SUFFIX - oid_length;
      // a multibyte character is never cut in half
      int cut = 0;
      ZeltoPgGuard guard;
      if (!guard.run([&] { cut = pg_mbcliplen(indexName, length, room); }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
      out.clear();
      for (int i = 0; i < cut; i++)
         out.push(indexName[i]);
      out.appendString(oid_text, true);
   }

   void NavloPgBuildEngine::attachShadowTables(unsigned int shadow, unsigned int shadowHash, void *indexRelation)
   {
      _index_relation = indexRelation;
      _shadow_oid = shadow;
      _shadow_hash_oid = shadowHash;
      relationName(shadow, _shadow_sql);
      relationName(shadowHash, _shadow_hash_sql);
   }

   void NavloPgBuildEngine::prepareShadowInfo(const char *configSchema, const char *indexSchema, void *indexRelation)
   {
      (void)configSchema;
      Relation rel = (Relation)indexRelation;
      Oid index_oid = RelationGetRelid(rel);
      char persistence = rel->rd_rel->relpersistence;
      _index_relation = indexRelation;

      ZeltoPgCommon::ShadowScope scope(indexRelation);
      _dropOwnTables(index_oid);
      TAVREL_POOL_LOCAL(Array<char>, owner);
      if (!_concurrentOriginal(rel, owner))
         owner.readString(_index_name.data(), true);

      TAVREL_POOL_LOCAL(Array<char>, base);
      shadowBaseName(_index_name.data(), index_oid, base);
      // A table of the name that is not this index's own (an earlier one of the same index is) keeps its
      // name; the shadow tables then take the next free one.
      for (int attempt = 0;; attempt++)
      {
         if (attempt > 0)
         {
            char tail[32];
            snprintf(tail, sizeof(tail), "_%u_%d", index_oid, attempt);
            int room = NAMEDATALEN - 1 - LONGEST_SUFFIX - (int)strlen(tail);
            int length = (int)strlen(_index_name.data());
            int keep = 0;
            ZeltoPgGuard guard;
            const char *name = _index_name.data();
            if (!guard.run([&] { keep = pg_mbcliplen(name, length, room < 0 ? 0 : room); }))
               throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
            base.clear();
            for (int i = 0; i < keep; i++)
               base.push(name[i]);
            base.appendString(tail, true);
         }
         _concat(_shadow_name, base.data(), SHADOW_SUFFIX);
         _concat(_shadow_hash_name, base.data(), SHADOW_HASH_SUFFIX);
         Oid existing = _relationIn(indexSchema, _shadow_name.data());
         Oid existing_hash = _relationIn(indexSchema, _shadow_hash_name.data());
         if ((OidIsValid(existing) && !_isShadowOf(existing, index_oid)) ||
             (OidIsValid(existing_hash) && !_isShadowOf(existing_hash, index_oid)))
         {
            if (attempt > 1000)
               throw ZeltoPgError("internal error: can not find a free name for the shadow tables of '%s'", _index_name.data());
            continue;
         }
         break;
      }

      TAVREL_POOL_LOCAL(Array<char>, schema_sql);
      schema_sql.clear();
      ZeltoPgCommon::appendIdentifier(schema_sql, indexSchema);
      TAVREL_POOL_LOCAL(Array<char>, name_sql);
      const char *kind = persistence == RELPERSISTENCE_UNLOGGED ? "UNLOGGED " : "";

      const char *names[2] = {_shadow_name.data(), _shadow_hash_name.data()};
      for (int t = 0; t < 2; t++)
      {
         name_sql.clear();
         ZeltoPgCommon::appendIdentifier(name_sql, names[t]);
         if (ZeltoPgCommon::tableExists(indexSchema, names[t]))
         {
            ZeltoPgCommon::dropDependency(indexSchema, names[t]);
            ZeltoPgCommon::executeQuery("DROP TABLE %s.%s", schema_sql.data(), name_sql.data());
         }
         if (t == 0)
            ZeltoPgCommon::executeQuery("CREATE %sTABLE %s.%s (b_id pg_catalog.tid, tid_map pg_catalog.tid, mass pg_catalog.float4, "
                                        "fragments pg_catalog.int4, gross pg_catalog.text, cnt_c pg_catalog.int4, cnt_n pg_catalog.int4, "
                                        "cnt_o pg_catalog.int4, cnt_p pg_catalog.int4, cnt_s pg_catalog.int4, cnt_h pg_catalog.int4, "
                                        "xyz pg_catalog.bytea)",
                                        kind, schema_sql.data(), name_sql.data());
         else
            ZeltoPgCommon::executeQuery("CREATE %sTABLE %s.%s (b_id pg_catalog.tid, ex_hash pg_catalog.int4, f_count pg_catalog.int4)", kind,
                                        schema_sql.data(), name_sql.data());
      }
      ZeltoPgCommon::createDependency(indexSchema, _shadow_name.data(), owner.data());
      ZeltoPgCommon::createDependency(indexSchema, _shadow_hash_name.data(), owner.data());
      _shadow_oid = _relationIn(indexSchema, _shadow_name.data());
      _shadow_hash_oid = _relationIn(indexSchema, _shadow_hash_name.data());
      relationName(_shadow_oid, _shadow_sql);
      relationName(_shadow_hash_oid, _shadow_hash_sql);
   }

   void NavloPgBuildEngine::insertShadowInfo(ZeltoPgFpData &data)
   {
      NavloPgFpData &record = (NavloPgFpData &)data;
      if (_index_relation == nullptr || _shadow_sql.size() == 0)
         throw ZeltoPgError("internal error: the shadow tables of '%s' are not known", _index_name.data());

      // The gross text: 'formula' followed by ", n" for C, N, O, P, S and H.
      const char *text = record.getGrossStr();
      TAVREL_POOL_LOCAL(Array<char>, formula);
      formula.clear();
      const char *p = text;
      if (*p == '\'')
         p++;
      while (*p != 0 && *p != '\'')
         formula.push(*p++);
      formula.push(0);
      if (*p == '\'')
         p++;
      long counts[6] = {0, 0, 0, 0, 0, 0};
      for (int i = 0; i < 6; i++)
      {
         while (*p == ',' || *p == ' ')
            p++;
         char *end = nullptr;
         counts[i] = strtol(p, &end, 10);
         if (end == p)
            throw ZeltoPgError("internal error: the counted elements of '%s' can not be read", text);
         p = end;
      }
      TAVREL_POOL_LOCAL(Array<char>, gross_sql);
      gross_sql.clear();
      ZeltoPgCommon::appendLiteral(gross_sql, formula.data());

      const ZeltoPgTid &tid = record.getTidItem();
      int section = record.getSectionIdx();
      int structure = record.getStructureIdx();

      ZeltoPgCommon::ShadowScope scope(_index_relation);
      TAVREL_POOL_LOCAL(Array<char>, query);
      {
         ArrayOutput out(query);
         out.printf("INSERT INTO %s (b_id, tid_map, mass, fragments, gross, cnt_c, cnt_n, cnt_o, cnt_p, cnt_s, cnt_h) VALUES "
                    "('(%d, %d)'::pg_catalog.tid, '(%d, %d)'::pg_catalog.tid, '%.9g'::pg_catalog.float4, %d, %s, %ld, %ld, %ld, %ld, %ld, %ld)",
                    _shadow_sql.data(), section, structure, (int)tid.blockNumber(), (int)tid.ip_posid, (double)record.getMass(),
                    record.getFragmentsCount(), gross_sql.data(), counts[0], counts[1], counts[2], counts[3], counts[4], counts[5]);
         out.writeChar(0);
      }
      ZeltoPgCommon::executeQuery(query);

      const NavloPgFpData::HashMap &hashes = record.getHashes();
      if (hashes.size() == 0)
         return;
      // One statement for all component hashes, in ascending order of the unsigned hash.
      {
         ArrayOutput out(query);
         out.printf("INSERT INTO %s (b_id, ex_hash, f_count) VALUES ", _shadow_hash_sql.data());
         bool first = true;
         for (int i = hashes.begin(); i != hashes.end(); i = hashes.next(i))
         {
            out.printf("%s('(%d, %d)'::pg_catalog.tid, %d, %d)", first ? "" : ", ", section, structure, (int)(int32_t)hashes.key(i),
                       hashes.value(i));
            first = false;
         }
         out.writeChar(0);
      }
      ZeltoPgCommon::executeQuery(query);
   }

   void NavloPgBuildEngine::finishShadowProcessing()
   {
      if (_index_relation == nullptr)
         return;
      ZeltoPgCommon::ShadowScope scope(_index_relation);
      TAVREL_POOL_LOCAL(Array<char>, name);
      TAVREL_POOL_LOCAL(Array<char>, index_name);
      // The mass is searched by ranges: a b-tree.
      _concat(name, _shadow_name.data(), "_mass_idx");
      index_name.clear();
      ZeltoPgCommon::appendIdentifier(index_name, name.data());
      ZeltoPgCommon::executeQuery("CREATE INDEX %s ON %s USING btree (mass)", index_name.data(), _shadow_sql.data());
      _concat(name, _shadow_name.data(), "_cmf_idx");
      index_name.clear();
      ZeltoPgCommon::appendIdentifier(index_name, name.data());
      ZeltoPgCommon::executeQuery("CREATE INDEX %s ON %s (b_id)", index_name.data(), _shadow_sql.data());
      _concat(name, _shadow_hash_name.data(), "_hash_idx");
      index_name.clear();
      ZeltoPgCommon::appendIdentifier(index_name, name.data());
      ZeltoPgCommon::executeQuery("CREATE INDEX %s ON %s USING hash (ex_hash)", index_name.data(), _shadow_hash_sql.data());
   }
} // namespace tavrel
