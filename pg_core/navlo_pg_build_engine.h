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

      int getType() override;
      int getFpSize() override;
      void insertShadowInfo(ZeltoPgFpData &record) override;
      void finishShadowProcessing() override;

      // The base of the shadow names: the index name while every derived name fits into an identifier,
      // else a cut of it followed by the index OID.
      static void shadowBaseName(const char *indexName, unsigned int indexOid, Array<char> &out);

   private:
      void _insertShadowRows(NavloPgFpData &record, const char *formula, const long *counts);
      void _writeQueuedRows() override;
      void _queueRowsAsValues(int table);

      // The rows a batch queues for the server's bulk insert (or, into tables that take none, a statement).
      struct ShadowRow
      {
         ZeltoPgTid position;
         ZeltoPgTid heap;
         float mass;
         int fragments;
         int counts[6];
         // the formula's start in _gross_texts
         int gross;
      };
      struct HashRow
      {
         ZeltoPgTid position;
         int hash;
         int count;
      };
      Array<ShadowRow> _rows;
      Array<HashRow> _hash_rows;
      Array<char> _gross_texts;
      const char *_messagePrefix() override;
      int _coreKind() override;
      int _processSingleRecord() override;
      ZeltoPgFpData *_newRecord() override;
      bool _readPreparedInfo(int *id, ZeltoPgFpData &record, int bits) override;
      int _shadowTableCount() override;
      const char *_shadowSuffix(int table) override;
      const char *_shadowColumns(int table) override;
      int _longestShadowSuffix() override;
   };
} // namespace tavrel

#endif
