#ifndef ZELTO_PG_CORE_TEKRO_PG_BUILD_ENGINE_H
#define ZELTO_PG_CORE_TEKRO_PG_BUILD_ENGINE_H

#include "foundation/array.h"
#include "pg_core/zelto_pg_build_engine.h"

namespace tavrel
{
   class ZeltoPgConfig;

   // The build engine of a reaction index: prepares the records of the rows through the core and keeps
   // the one shadow table beside the index (per reaction its position, heap tuple id and exact hash).
   class TekroPgBuildEngine : public ZeltoPgBuildEngine
   {
   public:
      TekroPgBuildEngine(ZeltoPgConfig &configuration, const char *indexName);
      ~TekroPgBuildEngine() override;

      bool processStructure(StructCache &row) override;
      void processStructures(CacheList &rows) override;
      int getType() override;
      int getFpSize() override;
      void prepareShadowInfo(const char *configSchema, const char *indexSchema, void *indexRelation) override;
      void insertShadowInfo(ZeltoPgFpData &record) override;
      void finishShadowProcessing() override;
      void attachShadowTables(unsigned int shadow, unsigned int shadowHash, void *indexRelation) override;
      unsigned int getShadowTableOid() override
      {
         return _shadow_oid;
      }

   private:
      bool _readPreparedInfo(int *id, TekroPgFpData &record, int bits);
      static void _processResultCb(void *context);
      static void _processResult(void *context);
      static int _nextRecordCb(void *context);
      static void _errorCb(int id, void *context);

      Array<char> _index_name;
      Array<char> _shadow_name;
      // Schema-qualified, quoted name for statements.
      Array<char> _shadow_sql;
      unsigned int _shadow_oid;
      void *_index_relation;
   };
} // namespace tavrel

#endif
