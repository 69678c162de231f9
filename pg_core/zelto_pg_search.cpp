#include "pg_core/zelto_pg_search.h"

#include "foundation/profiling.h"

#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_config.h"
#include "pg_core/navlo_pg_search_engine.h"
#include "pg_core/tekro_pg_search_engine.h"

namespace tavrel
{
   ZELTO_PG_IMPLEMENT_ERROR(ZeltoPgSearch, "zelto search engine")

   ZeltoPgSearch::ZeltoPgSearch(void *indexRelation)
       : _needs_init(true), _scan(nullptr), _index_relation(indexRelation), _index(indexRelation)
   {
      if (message_level_is_interesting(DEBUG1))
      {
         ZeltoPgWrapper name;
         zeltoPgReport(DEBUG1, "zelto: search: start searching for idx '%s'", name.getRelName(RelationGetRelid((Relation)indexRelation)));
      }
   }

   ZeltoPgSearch::~ZeltoPgSearch()
   {
      _engine.reset(nullptr);
   }

   void ZeltoPgSearch::_initScanSearch()
   {
      profTimerStart(t, "zelto_pg.init_scan");
      _needs_init = false;
      ZeltoPgWrapper name;
      const char *index_name = name.getRelName(RelationGetRelid((Relation)_index_relation));
      // a scan runs with the configuration stored in the index
      ZeltoPgConfig configuration;
      _index.readConfigParameters(configuration);
      _index.readMetaInfo();
      int type = _index.getIndexType();
      if (type == 1)
         _engine.reset(new NavloPgSearchEngine(configuration, index_name, _index.getShadowTableOid(), _index.getShadowHashTableOid(),
                                               _index_relation));
      else if (type == 2)
         _engine.reset(new TekroPgSearchEngine(configuration, index_name, _index.getShadowTableOid(), _index_relation));
      else
         throw Error("unknown index type %d", type);
      _engine->prepareQuerySearch(_index, _scan);
      _engine->loadDictionary(_index);
   }

   void ZeltoPgSearch::prepareRescan(void *scan)
   {
      _scan = scan;
      if (_needs_init)
         _initScanSearch();
      else
      {
         _engine->prepareQuerySearch(_index, scan);
      }
   }

   bool ZeltoPgSearch::next(void *scan, ItemPointer out)
   {
      _scan = scan;
      if (_needs_init)
         _initScanSearch();
      return _engine->searchNext(out);
   }
} // namespace tavrel
