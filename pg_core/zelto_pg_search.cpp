#include "pg_core/zelto_pg_search.h"

#include <cstring>

#include "foundation/profiling.h"
#include "foundation/ptr_array.h"

#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_config.h"
#include "pg_common/zelto_pg_cursor.h"
#include "pg_core/navlo_pg_search_engine.h"
#include "pg_core/tekro_pg_search_engine.h"
#include "pg_core/zelto_pg_kept.h"

extern "C"
{
#include "storage/ipc.h"
#include "utils/inval.h"
}

namespace tavrel
{
   ZELTO_PG_IMPLEMENT_ERROR(ZeltoPgSearch, "zelto search engine")

   // Engines of the backend's last scans, kept for the next scan of the same index: a new engine would
   // set up a core session and load the whole dictionary again. A scan takes its engine out and gives it
   // back at its end, so two scans of one index at the same time each have their own. An engine serves
   // only the index file, configuration and shadow tables it was made for; its dictionary is checked at
   // every scan (another backend's insert may have grown it). A relation cache invalidation of the index
   // (REINDEX, TRUNCATE, DROP, ALTER) drops the index's engines.
   struct ZeltoPgSearch::KeptEngine
   {
      Oid index = InvalidOid;
      Oid file = InvalidOid;
      int type = 0;
      unsigned int shadow = 0;
      unsigned int shadow_hash = 0;
      bool stale = false;
      Array<char> config;
      AutoPtr<ZeltoPgSearchEngine> engine;
   };

   namespace
   {
      typedef ZeltoPgSearch::KeptEngine KeptEngine;

      const int KEPT_ENGINES = 4;
      PtrArray<KeptEngine> *_kept = nullptr;
      bool _hooks_registered = false;

      // Only marks: an invalidation may arrive in the middle of another engine's work on the core.
      void _invalidateKept(Datum, Oid relid)
      {
         if (_kept == nullptr)
            return;
         for (int i = 0; i < _kept->size(); i++)
         {
            KeptEngine *k = _kept->at(i);
            if (relid == InvalidOid || k->index == relid || k->shadow == relid || k->shadow_hash == relid)
               k->stale = true;
         }
      }

      void _dropKept()
      {
         if (_kept == nullptr)
            return;
         PtrArray<KeptEngine> *kept = _kept;
         _kept = nullptr;
         delete kept;
      }

      void _releaseKeptAtExit(int, Datum)
      {
         try
         {
            ZeltoPgKeptPlan::serverExiting();
            _dropKept();
         }
         catch (...)
         {
         }
      }

      void _registerHooks()
      {
         if (_hooks_registered)
            return;
         ZeltoPgGuard guard;
         if (!guard.run([] {
                CacheRegisterRelcacheCallback(_invalidateKept, (Datum)0);
                on_proc_exit(_releaseKeptAtExit, (Datum)0);
             }))
            throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
         _hooks_registered = true;
      }

      // The kept engine made for exactly this index state, taken out of the list; stale ones on the way
      // are dropped.
      KeptEngine *_takeKept(const KeptEngine &wanted)
      {
         if (_kept == nullptr)
            return nullptr;
         for (int i = _kept->size() - 1; i >= 0; i--)
         {
            KeptEngine *k = _kept->at(i);
            if (k->stale)
            {
               _kept->remove(i);
               continue;
            }
            if (k->index != wanted.index)
               continue;
            _kept->release(i);
            _kept->remove(i);
            if (k->file == wanted.file && k->type == wanted.type && k->shadow == wanted.shadow && k->shadow_hash == wanted.shadow_hash &&
                zeltoPgSameBytes(k->config, wanted.config))
               return k;
            delete k;
         }
         return nullptr;
      }
   } // namespace

   ZeltoPgSearch::ZeltoPgSearch(void *indexRelation)
       : _needs_init(true), _failed(false), _laid_out(false), _scan(nullptr), _parallel(nullptr), _index_relation(indexRelation), _index(indexRelation)
   {
      if (message_level_is_interesting(DEBUG1))
      {
         ZeltoPgWrapper name;
         zeltoPgReport(DEBUG1, "zelto: search: start searching for idx '%s'", name.getRelName(RelationGetRelid((Relation)indexRelation)));
      }
   }

   ZeltoPgSearch::~ZeltoPgSearch()
   {
      // After a failure the engine's state is unknown: it is not kept.
      if (!_failed && _engine.get() != nullptr && _kept_engine.get() != nullptr)
      {
         try
         {
            _engine->detach();
            _kept_engine->engine.reset(_engine.release());
            zeltoPgKeepEntry(_kept, _kept_engine, KEPT_ENGINES);
         }
         catch (...)
         {
         }
      }
      _kept_engine.reset(nullptr);
      _engine.reset(nullptr);
   }

   void ZeltoPgSearch::_initScanSearch()
   {
      profTimerStart(t, "zelto_pg.init_scan");
      _needs_init = false;
      _registerHooks();
      Relation rel = (Relation)_index_relation;
      // the relation's own name: no catalog lookup
      const char *index_name = RelationGetRelationName(rel);
      AutoPtr<KeptEngine> kept(new KeptEngine());
      kept->index = RelationGetRelid(rel);
      kept->file = rel->rd_node.relNode;
      // a scan runs with the configuration stored in the index
      _index.readConfigAndMeta(kept->config);
      kept->type = _index.getIndexType();
      kept->shadow = _index.getShadowTableOid();
      kept->shadow_hash = _index.getShadowHashTableOid();
      KeptEngine *found = _takeKept(kept.ref());
      if (found != nullptr)
      {
         kept.reset(found);
         _engine.reset(kept->engine.release());
         _engine->attach(_index_relation, index_name);
      }
      else
      {
         ZeltoPgConfig configuration;
         configuration.deserialize(kept->config.data(), kept->config.size());
         if (kept->type == 1)
            _engine.reset(new NavloPgSearchEngine(configuration, index_name, kept->shadow, kept->shadow_hash, _index_relation));
         else if (kept->type == 2)
            _engine.reset(new TekroPgSearchEngine(configuration, index_name, kept->shadow, _index_relation));
         else
            throw Error("unknown index type %d", kept->type);
      }
      _kept_engine.reset(kept.release());
      _engine->setParallel(_parallel);
      _engine->prepareQuerySearch(_index, _scan);
   }

   void ZeltoPgSearch::prepareRescan(void *scan)
   {
      _scan = scan;
      try
      {
         if (_needs_init)
            _initScanSearch();
         else
         {
            _engine->setParallel(_parallel);
            _engine->prepareQuerySearch(_index, scan);
         }
      }
      catch (...)
      {
         _failed = true;
         throw;
      }
   }

   bool ZeltoPgSearch::next(void *scan, ItemPointer out)
   {
      _scan = scan;
      try
      {
         if (_needs_init)
            _initScanSearch();
         _engine->setParallel(_parallel);
         return _engine->searchNext(out);
      }
      catch (...)
      {
         _failed = true;
         throw;
      }
   }
} // namespace tavrel
