#include "pg_core/zelto_pg_search_engine.h"

#include "core_api/zelto_core_c.h"
#include "foundation/cancellation_handler.h"
#include "foundation/profiling.h"
#include "foundation/reusable_obj.h"
#include "pg_core/zelto_pg_index.h"

namespace tavrel
{
   namespace
   {
      // Reads only the server's flags, which the core's worker threads may do as well.
      class _ServerCancel : public CancellationHandler
      {
      public:
         bool isCancelled() override
         {
            return QueryCancelPending || ProcDiePending;
         }
         const char *cancelledRequestMessage() override
         {
            return "canceled by the server";
         }
      };
      _ServerCancel server_cancel;
   } // namespace

   void zeltoPgInstallServerCancel()
   {
      setCancellationHandler(&server_cancel);
   }

   void zeltoPgCheckInterrupts()
   {
      ZeltoPgGuard guard;
      if (!guard.run([] { CHECK_FOR_INTERRUPTS(); }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
   }

   ZeltoPgSearchEngine::ZeltoPgSearchEngine()
       : _session_id(0), _section_in_progress(false), _current_section(-1), _current_structure(-1), _index(nullptr), _candidates(64000),
         _recheck(false), _tried(0)
   {
      _session_id = zeltoAllocateSessionID();
   }

   ZeltoPgSearchEngine::~ZeltoPgSearchEngine()
   {
      _cursor.reset(nullptr);
      _query_data.reset(nullptr);
      zeltoReleaseSessionID(_session_id);
   }

   bool ZeltoPgSearchEngine::matchTarget(int, int)
   {
      return false;
   }

   bool ZeltoPgSearchEngine::matchTarget(const ItemPointerData &position)
   {
      return matchTarget((int)ItemPointerGetBlockNumberNoCheck(&position), (int)position.ip_posid);
   }

   int ZeltoPgSearchEngine::getType()
   {
      return 0;
   }

   void ZeltoPgSearchEngine::prepareQuerySearch(ZeltoPgIndex &index, void *)
   {
      _current_section = -1;
      _current_structure = -1;
      _index = &index;
      _section_in_progress = false;
      _recheck = false;
   }

   bool ZeltoPgSearchEngine::searchNext(ItemPointer)
   {
      return false;
   }

   void ZeltoPgSearchEngine::_setZeltoContext()
   {
      zeltoSetSessionID(_session_id);
      zeltoSetContext(0);
   }

   void ZeltoPgSearchEngine::loadDictionary(ZeltoPgIndex &index)
   {
      TAVREL_POOL_LOCAL(Array<char>, dictionary);
      index.readDictionary(dictionary);
      zeltoSetConfigBin("cmf_dict", dictionary.data(), dictionary.size());
   }

   void ZeltoPgSearchEngine::setItemPointer(ItemPointer out)
   {
      _index->readTidItem(_current_section, _current_structure, *out);
   }

   bool ZeltoPgSearchEngine::_fetchForNext()
   {
      for (;;)
      {
         _current_structure = _candidates.nextSetBit(_current_structure + 1);
         if (_current_structure == -1)
            return false;
         if (++_tried >= 256)
         {
            _tried = 0;
            zeltoPgCheckInterrupts();
            _setZeltoContext();
         }
         if (matchTarget(_current_section, _current_structure))
            return true;
      }
   }

   bool ZeltoPgSearchEngine::_searchNextSub(ItemPointer out)
   {
      profTimerStart(t, "zelto_pg.search_sub");
      ZeltoPgFpData &query = _query_data.ref();
      if (_section_in_progress)
      {
         if (_fetchForNext())
         {
            setItemPointer(out);
            return true;
         }
         _section_in_progress = false;
         _current_section = _index->readNext(_current_section);
      }
      if (_current_section < 0)
         _current_section = _index->readBegin();
      while (_current_section < _index->getSectionsCount())
      {
         zeltoPgCheckInterrupts();
         _setZeltoContext();
         _index->getSectionBitset(_current_section, _candidates);
         _current_structure = -1;
         for (int i = query.bitBegin(); i != query.bitEnd() && _candidates.hasBits(); i = query.bitNext(i))
            _index->andWithBitset(_current_section, query.getBit(i), _candidates);
         if (_candidates.hasBits() && _fetchForNext())
         {
            setItemPointer(out);
            _section_in_progress = true;
            return true;
         }
         _current_section = _index->readNext(_current_section);
      }
      return false;
   }

   bool ZeltoPgSearchEngine::_searchNextCursor(ItemPointer out)
   {
      profTimerStart(t, "zelto_pg.search_cursor");
      ZeltoPgCursor &cursor = _cursor.ref();
      for (;;)
      {
         zeltoPgCheckInterrupts();
         if (!cursor.next())
         {
            _cursor.reset(nullptr);
            return false;
         }
         ItemPointerData position;
         cursor.getId(1, position);
         if (_index->isStructureRemoved(position))
            continue;
         _setZeltoContext();
         if (matchTarget(position))
         {
            _index->readTidItem(position, *out);
            return true;
         }
      }
   }
} // namespace tavrel
