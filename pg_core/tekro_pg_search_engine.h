#ifndef ZELTO_PG_CORE_TEKRO_PG_SEARCH_ENGINE_H
#define ZELTO_PG_CORE_TEKRO_PG_SEARCH_ENGINE_H

#include "foundation/array.h"
#include "pg_common/zelto_pg_error.h"
#include "pg_core/zelto_pg_search_engine.h"

namespace tavrel
{
   class ZeltoPgConfig;

   // Scans of a reaction index: substructure and SMARTS by screened sections, exact by a cursor over the
   // exact hashes of the shadow table; every candidate is matched on its stored compact record.
   class TekroPgSearchEngine : public ZeltoPgSearchEngine
   {
   public:
      // Prefix "reaction search engine".
      ZELTO_PG_DECLARE_ERROR;

      enum
      {
         SEARCH_NOTHING = -2, // a NULL key or column: no row matches
         SEARCH_NONE = -1,
         SEARCH_SUB = 1,
         SEARCH_EXACT = 2,
         SEARCH_SMARTS = 3
      };

      // The shadow table by its OID.
      TekroPgSearchEngine(ZeltoPgConfig &configuration, const char *indexName, unsigned int shadowOid, void *indexRelation);
      ~TekroPgSearchEngine() override;

      bool matchTarget(int section, int structure) override;
      bool matchTarget(const ItemPointerData &position) override
      {
         return ZeltoPgSearchEngine::matchTarget(position);
      }
      int getType() override;
      void attach(void *indexRelation, const char *indexName) override;
      void prepareQuerySearch(ZeltoPgIndex &index, void *scan) override;
      bool searchNext(ItemPointer out) override;

      // The shadow-table condition of an exact query hash: its 32 bits compared as the signed integer
      // that the build stored.
      static void exactHashCondition(uint32_t hash, Array<char> &where);

   protected:
      int _matchStored(int section, int structure, const Array<char> &record) override;

   private:
      // false when a column is NULL
      void _prepareSubSearch(void *scan);
      void _prepareSmartsSearch(void *scan);
      void _prepareExactSearch(void *scan);
      void _prepareExactQueryStrings(Array<char> &what, Array<char> &from, Array<char> &where);

      unsigned int _shadow_oid;
      Array<char> _shadow_sql;
      int _search_type;
      // The scan key that drives the walk.
      int _driver;
   };
} // namespace tavrel

#endif
