#ifndef ZELTO_PG_CORE_ZELTO_PG_BUILD_ENGINE_H
#define ZELTO_PG_CORE_ZELTO_PG_BUILD_ENGINE_H

#include <cstdint>

#include "foundation/array.h"
#include "foundation/auto_ptr.h"
#include "foundation/ptr_array.h"
#include "pg_common/zelto_pg_text.h"
#include "pg_core/zelto_pg_fp_data.h"

namespace tavrel
{
   class ZeltoPgIndex;

   // The base of the molecule and reaction build engines: one core session for the engine's life, the
   // callbacks of threaded indexing and the compression dictionary between the session and the index.
   class ZeltoPgBuildEngine
   {
   public:
      // One row waiting to be indexed.
      struct StructCache
      {
         ItemPointerData tid;
         AutoPtr<ZeltoPgText> text;
         AutoPtr<ZeltoPgFpData> data;
      };
      typedef PtrArray<StructCache> CacheList;

      ZeltoPgBuildEngine();
      virtual ~ZeltoPgBuildEngine();

      ZeltoPgBuildEngine(const ZeltoPgBuildEngine &) = delete;
      ZeltoPgBuildEngine &operator=(const ZeltoPgBuildEngine &) = delete;

      virtual bool processStructure(StructCache &row);
      virtual void processStructures(CacheList &rows);
      virtual int getType();
      virtual int getFpSize();
      // indexRelation is the server's open index relation.
      virtual void prepareShadowInfo(const char *configSchema, const char *indexSchema, void *indexRelation);
      virtual void insertShadowInfo(ZeltoPgFpData &record);
      virtual void finishShadowProcessing();
      // An update writes into the shadow tables of the existing index (OIDs of its meta page).
      virtual void attachShadowTables(unsigned int shadow, unsigned int shadowHash, void *indexRelation);
      // The OIDs of the shadow tables, stored in the meta page; 0 for engines without.
      virtual unsigned int getShadowTableOid();
      virtual unsigned int getShadowHashTableOid();

      int getNthreads();
      // Valid until the next core call of the engine's session.
      const char *getDictionary(int &size);
      void loadDictionary(ZeltoPgIndex &index);

   protected:
      void _setZeltoContext();

      static int _getNextRecordCb(void *context);
      static void _processErrorCb(int id, void *context);

      uint64_t _session_id;
      CacheList *_fetch_cache;
      int _fetch_next;
      int _fp_size_bits;
   };

   // The block number of an item pointer as it is printed in messages.
   inline int zeltoPgTidBlock(const ItemPointerData &tid)
   {
      return (int)(((uint32_t)tid.ip_blkid.bi_hi << 16) | tid.ip_blkid.bi_lo);
   }
} // namespace tavrel

#endif
