#ifndef ZELTO_PG_CORE_ZELTO_PG_BUILD_H
#define ZELTO_PG_CORE_ZELTO_PG_BUILD_H

#include <functional>

#include "foundation/auto_ptr.h"
#include "pg_common/zelto_pg_error.h"
#include "pg_core/zelto_pg_build_engine.h"
#include "pg_core/zelto_pg_index.h"

namespace tavrel
{
   // Every write into an index: a new build (building) or one inserted row (updating). Its end stores the
   // shadow-table indexes of a build, the dictionary and the meta page.
   class ZeltoPgBuild
   {
   public:
      // Prefix "build engine".
      ZELTO_PG_DECLARE_ERROR;

      struct KeptEngine;

      ZeltoPgBuild(void *indexRelation, const char *configSchema, const char *indexSchema, bool building);
      ~ZeltoPgBuild();

      ZeltoPgBuild(const ZeltoPgBuild &) = delete;
      ZeltoPgBuild &operator=(const ZeltoPgBuild &) = delete;

      // True when the row was stored now (one thread); rows of a threaded build are stored in batches.
      bool insertStructure(ItemPointer tid, Datum value);
      bool insertStructureSingle(ItemPointer tid, Datum value);
      void insertStructureParallel(ItemPointer tid, Datum value);
      void flush();

      enum
      {
         // About the rows of a batch that one commit makes visible. With workers, which prepare a part
         // while the one before it is written:
         PART_ROWS = 2000,
         // Without them nothing overlaps, and each commit writes nearly every bit page of its section once:
         // fewer, larger commits do less, the writers' lock still held for one part's writes only.
         SERIAL_PART_ROWS = 4 * PART_ROWS
      };

      // Updating: the rows of one batch. Their records are prepared without the writers' lock (on the
      // workers when nthreads is not 0 or 1) and written under it. Each commit makes a part of the rows
      // visible at once (at least one per section; parts of about SERIAL_PART_ROWS, or PART_ROWS with
      // workers, so that they prepare the next part while this one is written), and committed(end) then
      // learns that the rows before end are in the index. A row that cannot be prepared keeps no record.
      void insertStructures(ZeltoPgBuildEngine::CacheList &rows, const std::function<void(int end)> &committed);
      // The shadow rows of the rows that hold a record, written together.
      void insertShadowRows(ZeltoPgBuildEngine::CacheList &rows);
      // A record whose rows are all written: the engine's next batch prepares into it.
      void recycleRecord(AutoPtr<ZeltoPgFpData> &record)
      {
         _engine->recycleRecord(record);
      }

      // Meta word 1: the structures the index holds.
      int getStructuresCount() const
      {
         return _index.getStructuresCount();
      }

      int getNthreads()
      {
         return _nthreads;
      }

   private:
      void _prepareBuilding(const char *configSchema, const char *indexSchema);
      void _prepareUpdating();
      void _finish();
      bool _engineHasStoredDictionary();
      // True when the stored dictionary is the one the engine continues; nothing is loaded.
      bool _storedDictionaryIsKept();
      // The stored dictionary into the engine, and its signature into the kept engine's record.
      void _loadStoredDictionary();
      void _checkDictionaryBeforeWriting();
      void _prepareRows(ZeltoPgBuildEngine::CacheList &rows, int from, int to);
      // brief: a single row (ZeltoPgIndex::updateBegin).
      void _beginWriting(bool brief);
      void _takeDictionary();
      void _pump(bool last);

      void *_index_relation;
      ZeltoPgIndex _index;
      AutoPtr<ZeltoPgBuildEngine> _engine;
      ZeltoPgBuildEngine::CacheList _cache;
      bool _building;
      int _nthreads;
      // Rows the cache collects before they go to the workers: one command's worth.
      int _batch_rows;
      // Stores a prepared row.
      ZeltoPgBuildEngine::RowSink _sink;
      // Updating: the engine's record of what it was made for, kept with it for the backend's next insert.
      AutoPtr<KeptEngine> _kept_engine;
      // Updating: everything of the insert is stored.
      bool _stored;
      // Updating: the engine's dictionary is known (kept from an earlier insert, or loaded).
      bool _found;
      // Updating: the engine's dictionary after the record was prepared (valid until the engine's next
      // core call; size -1 before it is taken) and its signature.
      const char *_dictionary;
      int _dictionary_size;
      int _dictionary_entries;
      Array<char> _dictionary_signature;
   };
} // namespace tavrel

#endif
