#ifndef ZELTO_PG_CORE_ZELTO_PG_SEARCH_ENGINE_H
#define ZELTO_PG_CORE_ZELTO_PG_SEARCH_ENGINE_H

#include <cstdint>

#include "foundation/auto_ptr.h"
#include "pg_common/zelto_pg_cursor.h"
#include "pg_common/zelto_pg_ext_bitset.h"
#include "pg_core/zelto_pg_fp_data.h"

namespace tavrel
{
   class ZeltoPgIndex;

   // The base of the search engines: a core session, the candidates of the current section, the query's
   // fingerprint bits and a cursor, with the two walks the engines search by: sections screened by the
   // query's bit pages, and the rows of a cursor on the shadow tables.
   class ZeltoPgSearchEngine
   {
   public:
      ZeltoPgSearchEngine();
      virtual ~ZeltoPgSearchEngine();

      ZeltoPgSearchEngine(const ZeltoPgSearchEngine &) = delete;
      ZeltoPgSearchEngine &operator=(const ZeltoPgSearchEngine &) = delete;

      virtual bool matchTarget(int section, int structure);
      virtual bool matchTarget(const ItemPointerData &position);
      virtual int getType();
      // scan: the server's IndexScanDesc.
      virtual void prepareQuerySearch(ZeltoPgIndex &index, void *scan);
      virtual bool searchNext(ItemPointer out);

      void loadDictionary(ZeltoPgIndex &index);
      // True when the scan keys are not all applied: the server must check every row it is handed.
      bool needsRecheck() const
      {
         return _recheck;
      }

   protected:
      void _setZeltoContext();
      bool _searchNextSub(ItemPointer out);
      bool _searchNextCursor(ItemPointer out);
      bool _fetchForNext();
      void setItemPointer(ItemPointer out);

      uint64_t _session_id;
      bool _section_in_progress;
      int _current_section;
      int _current_structure;
      ZeltoPgIndex *_index;
      ZeltoPgExternalBitset _candidates;
      AutoPtr<ZeltoPgFpData> _query_data;
      AutoPtr<ZeltoPgCursor> _cursor;
      bool _recheck;
      // Candidates tried since the last check for interrupts.
      int _tried;
   };

   // Lets a pending cancel or termination request of the server end the call.
   void zeltoPgCheckInterrupts();
   // Lets such a request also stop a long core call of the current core session (one long match); the
   // server raises its own error at its next check.
   void zeltoPgInstallServerCancel();
} // namespace tavrel

#endif
