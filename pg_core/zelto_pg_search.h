#ifndef ZELTO_PG_CORE_ZELTO_PG_SEARCH_H
#define ZELTO_PG_CORE_ZELTO_PG_SEARCH_H

#include "foundation/auto_ptr.h"
#include "pg_common/zelto_pg_error.h"
#include "pg_core/zelto_pg_index.h"
#include "pg_core/zelto_pg_search_engine.h"

namespace tavrel
{
   // The state of one index scan; the engine of the index's type is made at the first rescan or
   // get-tuple.
   class ZeltoPgSearch
   {
   public:
      // Prefix "zelto search engine".
      ZELTO_PG_DECLARE_ERROR;

      struct KeptEngine;

      explicit ZeltoPgSearch(void *indexRelation);
      ~ZeltoPgSearch();

      ZeltoPgSearch(const ZeltoPgSearch &) = delete;
      ZeltoPgSearch &operator=(const ZeltoPgSearch &) = delete;

      // scan: the server's IndexScanDesc.
      void prepareRescan(void *scan);
      bool next(void *scan, ItemPointer out);
      bool needsRecheck() const
      {
         return _engine.get() != nullptr && _engine->needsRecheck();
      }
      // The state shared with the other participants of a parallel scan, or null; for the calls that
      // follow.
      void setParallel(void *shared)
      {
         _parallel = shared;
      }
      // The index was seen with blocks (laid out) by this scan.
      void setIndexLaidOut()
      {
         _laid_out = true;
      }
      bool isIndexLaidOut() const
      {
         return _laid_out;
      }
      // The server abandoned the scan (an error ended its statement): its engine is not kept.
      void abandon()
      {
         _failed = true;
      }

   private:
      void _initScanSearch();

      bool _needs_init;
      // A call of the scan failed: its engine is not kept for later scans.
      bool _failed;
      bool _laid_out;
      void *_scan;
      void *_parallel;
      void *_index_relation;
      ZeltoPgIndex _index;
      AutoPtr<ZeltoPgSearchEngine> _engine;
      // What the engine was made for, to keep it under at the scan's end.
      AutoPtr<KeptEngine> _kept_engine;
   };
} // namespace tavrel

#endif
