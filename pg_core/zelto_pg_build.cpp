#include "pg_core/zelto_pg_build.h"

#include <exception>

#include "foundation/profiling.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_config.h"
#include "pg_core/navlo_pg_build_engine.h"
#include "pg_core/tekro_pg_build_engine.h"

namespace tavrel
{
   ZELTO_PG_IMPLEMENT_ERROR(ZeltoPgBuild, "build engine")

   namespace
   {
      bool _debug()
      {
         return message_level_is_interesting(DEBUG1);
      }

      bool _sameNoCase(const char *a, const char *b)
      {
         return a != nullptr && pg_strcasecmp(a, b) == 0;
      }
   } // namespace

   ZeltoPgBuild::ZeltoPgBuild(void *indexRelation, const char *configSchema, const char *indexSchema, bool building)
       : _index_relation(indexRelation), _index(indexRelation), _building(building), _nthreads(1)
   {
      if (building)
         _prepareBuilding(configSchema, indexSchema);
      else
         _prepareUpdating();
      _nthreads = _engine->getNthreads();
   }

   void ZeltoPgBuild::_prepareBuilding(const char *configSchema, const char *indexSchema)
   {
      Relation rel = (Relation)_index_relation;
      ZeltoPgWrapper function_name;
      ZeltoPgWrapper relation_name;
      Oid support = InvalidOid;
      ZeltoPgGuard guard;
      BlockNumber blocks = 0;
      if (!guard.run([&] {
             support = index_getprocid(rel, 1, 1);
             blocks = RelationGetNumberOfBlocks(rel);
          }))
         throw guard.failure(Error(guard.sqlState(), "%s", guard.message()));
      const char *function = OidIsValid(support) ? function_name.getFuncName(support) : nullptr;
      const char *index_name = relation_name.getRelName(RelationGetRelid(rel));
      if (_debug())
         zeltoPgReport(DEBUG1, "zelto: index build: start create index '%s'", index_name);
      if (blocks != 0)
         throw Error("cannot initialize non-empty zelto index \"%s\"", index_name);

      ZeltoPgConfig configuration;
      configuration.readDefaultConfig(configSchema);
      configuration.updateByIndexConfig(_index_relation);

      if (_sameNoCase(function, "matchsub"))
         _engine.reset(new NavloPgBuildEngine(configuration, index_name));
      else if (_sameNoCase(function, "matchrsub"))
         _engine.reset(new TekroPgBuildEngine(configuration, index_name));
      else
         throw Error("internal error: unknown index build function %s", function != nullptr ? function : "");

      _index.writeBegin(_engine.ref(), configuration);
      _engine->prepareShadowInfo(configSchema, indexSchema, _index_relation);
      _index.setShadowTableOids(_engine->getShadowTableOid(), _engine->getShadowHashTableOid());
   }

   void ZeltoPgBuild::_prepareUpdating()
   {
      Relation rel = (Relation)_index_relation;
      ZeltoPgWrapper relation_name;
      const char *index_name = relation_name.getRelName(RelationGetRelid(rel));
      if (_debug())
         zeltoPgReport(DEBUG1, "zelto: index build: start update index '%s'", index_name);

      _index.readMetaInfo();
      // an update runs with the configuration stored in the index
      ZeltoPgConfig configuration;
      _index.readConfigParameters(configuration);
      int type = _index.getIndexType();
      if (type == 1)
         _engine.reset(new NavloPgBuildEngine(configuration, index_name));
      else if (type == 2)
         _engine.reset(new TekroPgBuildEngine(configuration, index_name));
      else
         throw Error("internal error: unknown index type %d", type);
      _index.updateBegin();
      _engine->loadDictionary(_index);
      _engine->attachShadowTables(_index.getShadowTableOid(), _index.getShadowHashTableOid(), _index_relation);
   }

   void ZeltoPgBuild::_finish()
   {
      if (_engine.get() == nullptr)
         return;
      if (_building)
         _engine->finishShadowTables();
      _index.writeDictionary(_engine.ref());
      _index.writeMetaInfo();
   }

   ZeltoPgBuild::~ZeltoPgBuild()
   {
      // A failure of the end while another one is on its way keeps the first one as the call's failure.
      if (std::uncaught_exceptions() == 0)
      {
         try
         {
            _finish();
         }
         catch (Exception &e)
         {
            zeltoPgKeepFailure(e);
         }
         catch (std::exception &e)
         {
            zeltoPgKeepFailure(Error("%s", e.what()));
         }
      }
      _cache.clear();
      _engine.reset(nullptr);
   }

   bool ZeltoPgBuild::insertStructure(ItemPointer tid, Datum value)
   {
      if (_nthreads == 1)
         return insertStructureSingle(tid, value);
      insertStructureParallel(tid, value);
      return false;
   }

   bool ZeltoPgBuild::insertStructureSingle(ItemPointer tid, Datum value)
   {
      profTimerStart(t, "zelto_pg.insert");
      ZeltoPgBuildEngine::StructCache row;
      row.tid = *tid;
      row.text.reset(new ZeltoPgText(value));
      if (_debug())
         zeltoPgReport(DEBUG1, "zelto: insert structure: processing the table entry with ctid='(%d,%d)'::tid", zeltoPgTidBlock(row.tid),
                       (int)row.tid.ip_posid);
      if (!_engine->processStructure(row) || row.data.get() == nullptr)
         return false;
      _index.insertStructure(row.data.ref());
      _engine->insertShadowInfo(row.data.ref());
      if (_debug())
         zeltoPgReport(DEBUG1, "zelto: insert structure: finish processing the table entry with ctid='(%d,%d)'::tid",
                       zeltoPgTidBlock(row.tid), (int)row.tid.ip_posid);
      return true;
   }

   void ZeltoPgBuild::insertStructureParallel(ItemPointer tid, Datum value)
   {
      ZeltoPgBuildEngine::StructCache &row = *_cache.add(new ZeltoPgBuildEngine::StructCache());
      row.tid = *tid;
      row.text.reset(new ZeltoPgText(value));
      if (_cache.size() > 100)
         flush();
   }

   void ZeltoPgBuild::flush()
   {
      profTimerStart(t, "zelto_pg.flush");
      if (_cache.size() == 0)
         return;
      _engine->processStructures(_cache);
      for (int i = 0; i < _cache.size(); i++)
      {
         ZeltoPgBuildEngine::StructCache &row = *_cache.at(i);
         if (row.data.get() == nullptr)
            continue;
         profTimerStart(ti, "zelto_pg.insert_idx");
         _index.insertStructure(row.data.ref());
         _engine->insertShadowInfo(row.data.ref());
      }
      _cache.clear();
   }
} // namespace tavrel
