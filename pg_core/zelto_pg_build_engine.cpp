#include "pg_core/zelto_pg_build_engine.h"

#include "core_api/zelto_core_c.h"
#include "foundation/reusable_obj.h"
#include "pg_core/zelto_pg_index.h"

namespace tavrel
{
   ZeltoPgBuildEngine::ZeltoPgBuildEngine() : _session_id(0), _fetch_cache(nullptr), _fetch_next(0), _fp_size_bits(0)
   {
      _session_id = zeltoAllocateSessionID();
   }

   ZeltoPgBuildEngine::~ZeltoPgBuildEngine()
   {
      zeltoReleaseSessionID(_session_id);
   }

   bool ZeltoPgBuildEngine::processStructure(StructCache &)
   {
      return true;
   }

   void ZeltoPgBuildEngine::processStructures(CacheList &)
   {
   }

   int ZeltoPgBuildEngine::getType()
   {
      return 0;
   }

   int ZeltoPgBuildEngine::getFpSize()
   {
      return 0;
   }

   void ZeltoPgBuildEngine::prepareShadowInfo(const char *, const char *, void *)
   {
   }

   void ZeltoPgBuildEngine::insertShadowInfo(ZeltoPgFpData &)
   {
   }

   void ZeltoPgBuildEngine::finishShadowProcessing()
   {
   }

   void ZeltoPgBuildEngine::attachShadowTables(unsigned int, unsigned int, void *)
   {
   }

   unsigned int ZeltoPgBuildEngine::getShadowTableOid()
   {
      return 0;
   }

   unsigned int ZeltoPgBuildEngine::getShadowHashTableOid()
   {
      return 0;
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

   void ZeltoPgBuildEngine::loadDictionary(ZeltoPgIndex &index)
   {
      TAVREL_POOL_LOCAL(Array<char>, dictionary);
      index.readDictionary(dictionary);
      _setZeltoContext();
      zeltoSetConfigBin("cmf_dict", dictionary.data(), dictionary.size());
   }

   int ZeltoPgBuildEngine::_getNextRecordCb(void *context)
   {
      ZeltoPgBuildEngine &engine = *(ZeltoPgBuildEngine *)context;
      if (engine._fetch_cache == nullptr || engine._fetch_next >= engine._fetch_cache->size())
         return 0;
      int position = engine._fetch_next;
      StructCache &row = *engine._fetch_cache->at(position);
      int length = 0;
      const char *bytes = row.text.ref().getText(length);
      zeltoSetIndexRecordData(position, bytes, length);
      engine._fetch_next++;
      return 1;
   }

   void ZeltoPgBuildEngine::_processErrorCb(int id, void *context)
   {
      ZeltoPgBuildEngine &engine = *(ZeltoPgBuildEngine *)context;
      if (engine._fetch_cache == nullptr || id < 0 || id >= engine._fetch_cache->size())
      {
         zeltoPgReport(WARNING, "build engine: error while processing record: %s", zeltoGetWarning());
         return;
      }
      const ItemPointerData &tid = engine._fetch_cache->at(id)->tid;
      zeltoPgReport(WARNING, "build engine: error while processing record with ctid='(%d,%d)'::tid: %s", zeltoPgTidBlock(tid),
                    (int)tid.ip_posid, zeltoGetWarning());
   }
} // namespace tavrel
