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

      int getType() override;
      int getFpSize() override;
      void insertShadowInfo(ZeltoPgFpData &record) override;
      void finishShadowProcessing() override;

   private:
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
