#ifndef ZELTO_PG_CORE_NAVLO_PG_BUILD_ENGINE_H
#define ZELTO_PG_CORE_NAVLO_PG_BUILD_ENGINE_H

#include "foundation/array.h"
#include "pg_core/zelto_pg_build_engine.h"

namespace tavrel
{
   class ZeltoPgConfig;

   // The build engine of a molecule index: prepares the records of the rows through the core and keeps
   // the two shadow tables beside the index (one row per structure; one row per component hash).
   class NavloPgBuildEngine : public ZeltoPgBuildEngine
   {
   public:
      NavloPgBuildEngine(ZeltoPgConfig &configuration, const char *indexName);
      ~NavloPgBuildEngine() override;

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
      unsigned int getShadowHashTableOid() override
      {
         return _shadow_hash_oid;
      }

      // Shadow tables of an existing index, found by their OIDs: their current names survive renames and
      // schema moves of the index. Sets the relation's schema-qualified, quoted name.
      static void relationName(unsigned int oid, Array<char> &out);
      // The base of the shadow names: the index name while every derived name fits into an identifier,
      // else a cut of it followed by the index OID.
      static void shadowBaseName(const char *indexName, unsigned int indexOid, Array<char> &out);

   private:
      bool _readPreparedInfo(int *id, NavloPgFpData &record, int bits);
      static void _processResultCb(void *context);
      static void _processResult(void *context);
      static int _nextRecordCb(void *context);
      static void _errorCb(int id, void *context);

      Array<char> _index_name;
      Array<char> _shadow_name;
      Array<char> _shadow_hash_name;
      // Schema-qualified, quoted names for statements.
      Array<char> _shadow_sql;
      Array<char> _shadow_hash_sql;
      unsigned int _shadow_oid;
      unsigned int _shadow_hash_oid;
      void *_index_relation;
   };
} // namespace tavrel

#endif
