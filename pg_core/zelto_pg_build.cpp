#include "pg_core/zelto_pg_build.h"

#include <algorithm>
#include <exception>

#include "foundation/os_command_dispatcher.h"
#include "foundation/profiling.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_config.h"
#include "pg_core/navlo_pg_build_engine.h"
#include "pg_core/tekro_pg_build_engine.h"
#include "pg_core/zelto_pg_kept.h"
#include "pg_core/zelto_pg_section.h"

// the heap's rows, counted for the first section of a build
extern "C" {
#include "access/table.h"
#include "access/tableam.h"
#include "executor/tuptable.h"
#include "utils/snapmgr.h"
}

namespace tavrel
{
   ZELTO_PG_IMPLEMENT_ERROR(ZeltoPgBuild, "build engine")

   // Engines of the backend's last inserts, kept for the next insert into the same index: a new engine
   // would load the whole dictionary again. An insert takes its engine out and gives it back only after
   // it has stored everything; the next one uses it only while the index's configuration and stored
   // dictionary are still the engine's own (another backend may have grown the dictionary meanwhile).
   struct ZeltoPgBuild::KeptEngine
   {
      Oid index;
      Oid file;
      AutoPtr<ZeltoPgBuildEngine> engine;
      Array<char> config;
      Array<char> dictionary;
      // The engine's dictionary entries while it holds that stored dictionary; -2 before it is known.
      int dictionary_entries = -2;
   };

   namespace
   {
      typedef ZeltoPgBuild::KeptEngine KeptEngine;

      bool _sameNoCase(const char *a, const char *b)
      {
         return a != nullptr && pg_strcasecmp(a, b) == 0;
      }

      const int KEPT_ENGINES = 4;
      PtrArray<KeptEngine> *_kept = nullptr;

      KeptEngine *_takeKept(Oid index, Oid file, const Array<char> &config)
      {
         if (_kept == nullptr)
            return nullptr;
         for (int i = 0; i < _kept->size(); i++)
         {
            KeptEngine *k = _kept->at(i);
            if (k->index != index || k->file != file)
               continue;
            _kept->release(i);
            _kept->remove(i);
            if (zeltoPgSameBytes(k->config, config))
               return k;
            delete k;
            return nullptr;
         }
         return nullptr;
      }

      // Rows of a cache lent to a list of their own for the workers; the cache keeps them.
      struct LentRows
      {
         ZeltoPgBuildEngine::CacheList list;

         void lend(ZeltoPgBuildEngine::CacheList &rows, int from, int to)
         {
            clear();
            lendMore(rows, from, to);
         }
         void lendMore(ZeltoPgBuildEngine::CacheList &rows, int from, int to)
         {
            for (int i = from; i < to; i++)
               list.add(rows[i]);
         }
         void clear()
         {
            for (int i = 0; i < list.size(); i++)
               list.release(i);
            list.clear();
         }
         ~LentRows()
         {
            clear();
         }
      };
   } // namespace

   ZeltoPgBuild::ZeltoPgBuild(void *indexRelation, const char *configSchema, const char *indexSchema, bool building)
       : _index_relation(indexRelation), _index(indexRelation), _building(building), _nthreads(1), _batch_rows(30), _stored(false),
         _found(false), _dictionary(nullptr), _dictionary_size(-1), _dictionary_entries(-2)
   {
      _sink = [this](ZeltoPgBuildEngine::StructCache &row) {
         if (row.data.get() == nullptr)
            return;
         profTimerStart(ti, "zelto_pg.insert_idx");
         _index.insertStructure(row.data.ref());
         _engine->insertShadowInfo(row.data.ref());
         // the record is in the index now: its memory serves a later row
         _engine->recycleRecord(row.data);
         row.text.reset(nullptr);
      };
      if (building)
         _prepareBuilding(configSchema, indexSchema);
      else
         _prepareUpdating();
      _nthreads = _engine->getNthreads();
   }

   namespace
   {
      // How many rows the table of the index being built holds, counted up to a full section's worth (a
      // larger table starts with full sections): the first section takes them all, and the same rows
      // always give the same layout. An empty table gives 0.
      double _expectedRows(Relation index)
      {
         double rows = 0;
         ZeltoPgGuard guard;
         bool counted = guard.run([&] {
            Relation heap = table_open(index->rd_index->indrelid, AccessShareLock);
            if (RelationGetNumberOfBlocks(heap) > 0)
            {
               Snapshot snapshot = RegisterSnapshot(GetLatestSnapshot());
               TableScanDesc scan = table_beginscan(heap, snapshot, 0, nullptr);
               TupleTableSlot *slot = table_slot_create(heap, nullptr);
               while (rows < ZeltoPgSection::MAX_STRUCTURES && table_scan_getnextslot(scan, ForwardScanDirection, slot))
               {
                  rows += 1;
                  if (((long)rows & 4095) == 0)
                     CHECK_FOR_INTERRUPTS();
               }
               ExecDropSingleTupleTableSlot(slot);
               table_endscan(scan);
               UnregisterSnapshot(snapshot);
            }
            table_close(heap, AccessShareLock);
         });
         // a cancel, for one
         if (!counted)
            throw guard.failure(ZeltoPgBuild::Error(guard.sqlState(), "%s", guard.message()));
         return rows;
      }
   } // namespace

   void ZeltoPgBuild::_prepareBuilding(const char *configSchema, const char *indexSchema)
   {
      Relation rel = (Relation)_index_relation;
      ZeltoPgWrapper function_name;
      ZeltoPgWrapper relation_name;
      Oid support = InvalidOid;
      ZeltoPgGuard guard;
      BlockNumber blocks = 0;
      if (!guard.run([&] {
             support = index_getprocid(rel, 1, 1);
             blocks = RelationGetNumberOfBlocks(rel);
          }))
         throw guard.failure(Error(guard.sqlState(), "%s", guard.message()));
      const char *function = OidIsValid(support) ? function_name.getFuncName(support) : nullptr;
      const char *index_name = relation_name.getRelName(RelationGetRelid(rel));
      ZELTO_PG_DEBUG1("zelto: index build: start create index '%s'", index_name);
      if (blocks != 0)
         throw Error("cannot initialize non-empty zelto index \"%s\"", index_name);

      ZeltoPgConfig configuration;
      configuration.readDefaultConfig(configSchema);
      configuration.updateByIndexConfig(_index_relation);

      if (_sameNoCase(function, "matchsub"))
         _engine.reset(new NavloPgBuildEngine(configuration, index_name));
      else if (_sameNoCase(function, "matchrsub"))
         _engine.reset(new TekroPgBuildEngine(configuration, index_name));
      else
         throw Error("internal error: unknown index build function %s", function != nullptr ? function : "");

      _index.setExpectedStructures(_expectedRows(rel));
      _index.writeBegin(_engine.ref(), configuration);
      _engine->prepareShadowInfo(configSchema, indexSchema, _index_relation);
      // nothing reads the shadow tables before the build ends: their rows go in by the hundred
      _engine->setShadowBatching(true);
      _engine->setShadowBulk(true);
      _index.setShadowTableOids(_engine->getShadowTableOid(), _engine->getShadowHashTableOid());
   }

   void ZeltoPgBuild::_prepareUpdating()
   {
      Relation rel = (Relation)_index_relation;
      ZeltoPgWrapper relation_name;
      const char *index_name = relation_name.getRelName(RelationGetRelid(rel));
      ZELTO_PG_DEBUG1("zelto: index build: start update index '%s'", index_name);

      // An update runs with the configuration stored in the index. The meta words and the configuration
      // are read without a share of the writers' lock: a share asked for while a writer holds the lock
      // waits for it, and the next writer then waits behind the share.
      AutoPtr<KeptEngine> kept(new KeptEngine());
      kept->index = RelationGetRelid(rel);
      kept->file = rel->rd_node.relNode;
      _index.readLayout(kept->config);
      KeptEngine *found = _takeKept(kept->index, kept->file, kept->config);
      if (found != nullptr)
         kept.reset(found);
      else
      {
         ZeltoPgConfig configuration;
         configuration.deserialize(kept->config.data(), kept->config.size());
         int type = _index.getIndexType();
         if (type == 1)
            kept->engine.reset(new NavloPgBuildEngine(configuration, index_name));
         else if (type == 2)
            kept->engine.reset(new TekroPgBuildEngine(configuration, index_name));
         else
            throw Error("internal error: unknown index type %d", type);
      }
      _engine.reset(kept->engine.release());
      _kept_engine.reset(kept.release());
      _found = found != nullptr;
      // The dictionary is taken from the engine before the writers' lock (_takeDictionary); unchanged, it
      // is not written again.
      _index.setDictionarySource([this](int &size) -> const char * {
         if (_dictionary_size < 0)
            _takeDictionary();
         if (zeltoPgSameBytes(_dictionary_signature, _kept_engine->dictionary))
         {
            size = -1;
            return nullptr;
         }
         // what the index stores now, for the next insert's check
         _kept_engine->dictionary.copy(_dictionary_signature);
         _kept_engine->dictionary_entries = _dictionary_entries;
         size = _dictionary_size;
         return _dictionary;
      });
      _engine->attachShadowTables(_index.getShadowTableOid(), _index.getShadowHashTableOid(), _index_relation);
   }

   void ZeltoPgBuild::_finish()
   {
      if (_engine.get() == nullptr)
         return;
      _engine->flushShadowInfo();
      if (_building)
      {
         _engine->finishShadowTables();
         _index.writeDictionary(_engine.ref());
      }
      // an update has stored everything by updateEnd; a build stores its meta words now
      _index.writeMetaInfo();
   }

   ZeltoPgBuild::~ZeltoPgBuild()
   {
      // A failure of the end while another one is on its way keeps the first one as the call's failure.
      if (std::uncaught_exceptions() == 0)
      {
         try
         {
            _finish();
         }
         catch (Exception &e)
         {
            zeltoPgKeepFailure(e);
         }
         catch (std::exception &e)
         {
            zeltoPgKeepFailure(Error("%s", e.what()));
         }
      }
      _cache.clear();
      _index.setDictionarySource(nullptr);
      // An engine whose insert stored everything serves the next one; after a failure its dictionary may
      // hold entries the index never got.
      if (_stored && _kept_engine.get() != nullptr && _engine.get() != nullptr)
      {
         try
         {
            _kept_engine->engine.reset(_engine.release());
            zeltoPgKeepEntry(_kept, _kept_engine, KEPT_ENGINES);
         }
         catch (...)
         {
         }
      }
      _kept_engine.reset(nullptr);
      _engine.reset(nullptr);
   }

   bool ZeltoPgBuild::insertStructure(ItemPointer tid, Datum value)
   {
      if (_nthreads == 1)
         return insertStructureSingle(tid, value);
      insertStructureParallel(tid, value);
      return false;
   }

   bool ZeltoPgBuild::_storedDictionaryIsKept()
   {
      TAVREL_POOL_LOCAL(Array<char>, signature);
      _index.readDictionarySignature(signature);
      return _found && zeltoPgSameBytes(signature, _kept_engine->dictionary);
   }

   // True when the engine now holds the stored dictionary: it is loaded unless the engine has it already.
   // False when the engine had to load it.
   bool ZeltoPgBuild::_engineHasStoredDictionary()
   {
      if (_storedDictionaryIsKept())
         return true;
      _loadStoredDictionary();
      return false;
   }

   void ZeltoPgBuild::_loadStoredDictionary()
   {
      TAVREL_POOL_LOCAL(Array<char>, stored);
      _index.readDictionary(stored);
      _engine->loadDictionary(stored.data(), stored.size());
      ZeltoPgIndex::dictionarySignature(stored.data(), stored.size(), _kept_engine->dictionary);
      _kept_engine->dictionary_entries = _engine->getDictionaryEntries();
      _found = true;
   }

   void ZeltoPgBuild::_checkDictionaryBeforeWriting()
   {
      // An engine that has no dictionary yet loads the stored one, under a share of the writers' lock
      // (readDictionary). A kept engine compares its own with the stored one's signature only while no
      // writer holds the lock or waits for it: the check under the writers' lock finds what it missed,
      // and waiting for a share would hold up the writer behind it.
      if (!_found)
      {
         _engineHasStoredDictionary();
         return;
      }
      if (!_index.readShareTry())
         return;
      try
      {
         _engineHasStoredDictionary();
      }
      catch (...)
      {
         _index.readShareEnd();
         throw;
      }
      _index.readShareEnd();
   }

   void ZeltoPgBuild::_takeDictionary()
   {
      // The engine's dictionary only grows after it matched the stored one: with as many entries it is
      // still the stored one and needs no image.
      _dictionary_entries = _engine->getDictionaryEntries();
      if (_dictionary_entries == _kept_engine->dictionary_entries)
      {
         _dictionary = nullptr;
         _dictionary_size = 0;
         _dictionary_signature.copy(_kept_engine->dictionary);
         return;
      }
      int size = 0;
      _dictionary = _engine->getDictionary(size);
      _dictionary_size = size;
      ZeltoPgIndex::dictionarySignature(_dictionary, size, _dictionary_signature);
   }

   bool ZeltoPgBuild::insertStructureSingle(ItemPointer tid, Datum value)
   {
      profTimerStart(t, "zelto_pg.insert");
      ZeltoPgBuildEngine::StructCache row;
      row.tid = *tid;
      row.text.reset(new ZeltoPgText(value));
      ZELTO_PG_DEBUG1("zelto: insert structure: processing the table entry with ctid='(%d,%d)'::tid", zeltoPgTidBlock(row.tid),
                      (int)row.tid.ip_posid);
      if (_building)
      {
         if (!_engine->processStructure(row) || row.data.get() == nullptr)
            return false;
         _index.insertStructure(row.data.ref());
         _engine->insertShadowInfo(row.data.ref());
         _engine->recycleRecord(row.data);
      }
      else
      {
         // The record is prepared without the writers' lock, against the dictionary stored when the
         // insert began; only the page writes run under the lock. The dictionary only grows: when it is
         // still the one the record was made with, the record's new entries extend it, else the record
         // is prepared again with the stored one.
         _checkDictionaryBeforeWriting();
         bool prepared = _engine->processStructure(row) && row.data.get() != nullptr;
         if (!prepared)
         {
            _stored = true;
            return false;
         }
         _takeDictionary();
         _beginWriting(true);
         if (!_engineHasStoredDictionary())
         {
            row.data.reset(nullptr);
            _dictionary_size = -1;
            if (!_engine->processStructure(row) || row.data.get() == nullptr)
            {
               _index.updateEnd();
               _stored = true;
               return false;
            }
            _takeDictionary();
         }
         _index.insertStructure(row.data.ref());
         _index.updateEnd();
         _stored = true;
         _index.flushBacklog();
         // the shadow rows are the transaction's own: they need no lock of the index
         _engine->insertShadowInfo(row.data.ref());
      }
      ZELTO_PG_DEBUG1("zelto: insert structure: finish processing the table entry with ctid='(%d,%d)'::tid",
                      zeltoPgTidBlock(row.tid), (int)row.tid.ip_posid);
      return true;
   }

   void ZeltoPgBuild::_beginWriting(bool brief)
   {
      // A full backlog is flushed without the writers' lock before the insert goes on; should other
      // writers fill it again each time, the insert flushes it under the lock.
      for (int attempt = 0;; attempt++)
      {
         _index.updateBegin(brief);
         if (attempt == 3 || !_index.isBacklogFull())
            break;
         _index.updateAbandon();
         _index.flushBacklog(true);
      }
   }

   void ZeltoPgBuild::_prepareRows(ZeltoPgBuildEngine::CacheList &rows, int from, int to)
   {
      if (_nthreads == 1)
      {
         for (int i = from; i < to; i++)
            if (!_engine->processStructure(*rows[i]))
               rows[i]->data.reset(nullptr);
         return;
      }
      if (from == 0 && to == rows.size())
      {
         _engine->processStructures(rows);
         return;
      }
      LentRows part;
      part.lend(rows, from, to);
      _engine->processStructures(part.list);
   }

   void ZeltoPgBuild::insertStructures(ZeltoPgBuildEngine::CacheList &rows, const std::function<void(int end)> &committed)
   {
      profTimerStart(t, "zelto_pg.insert_batch");
      if (_building)
         throw Error("internal error: a batch of rows is stored into an index that is being built");
      // As for a single row: prepared against the dictionary stored when the batch began, written under
      // the lock only while that dictionary is still the stored one.
      _checkDictionaryBeforeWriting();
      // The rows go in parts, each in a commit of its own. With workers each part (about PART_ROWS) is
      // prepared while the one before it is written, its dictionary entries after that one's, in one run
      // that keeps its workers from part to part; a part is a whole number of the workers' commands (30
      // records), as a paused run holds a part-filled one back until the part is drained.
      // Workers: nthreads 2 and up, or negative (as many as the processors allow).
      const bool workers = _nthreads > 1 || _nthreads < 0;
      const int part_rows = workers ? (int)PART_ROWS : (int)SERIAL_PART_ROWS;
      const int total = rows.size();
      const int parts = (total + part_rows - 1) / part_rows;
      const int part = parts <= 1 ? total : ((total + parts - 1) / parts + 29) / 30 * 30;
      const bool ahead = workers && part < total;

      // The rows handed to the workers of the run; they are the caller's.
      struct Run
      {
         ZeltoPgBuild &build;
         LentRows lent;
         bool running = false;
         explicit Run(ZeltoPgBuild &b) : build(b)
         {
         }
         ~Run()
         {
            if (running)
            {
               // a failure while the workers were on it: their dictionary entries are no one's
               build._engine->abandonStructures();
               build._stored = false;
            }
         }
         void hand(ZeltoPgBuildEngine::CacheList &rows, int from, int to)
         {
            if (running)
            {
               lent.lendMore(rows, from, to);
               build._engine->collectStructures(lent.list);
               return;
            }
            lent.lend(rows, from, to);
            running = true;
            build._engine->startStructures(lent.list);
         }
         void end()
         {
            if (running)
               build._engine->finishStructures(lent.list);
            running = false;
            lent.clear();
         }
      } run(*this);

      // rows [0, prepared) hold their records (none when refused), rows up to handed are with the workers
      int prepared = 0;
      int handed = 0;
      int next = 0;
      while (next < total)
      {
         if (next == prepared)
         {
            // everything prepared is written: the part with the workers comes next, or the next part now
            if (handed == prepared)
            {
               handed = std::min(total, prepared + part);
               if (ahead)
                  run.hand(rows, prepared, handed);
               else
                  _prepareRows(rows, prepared, handed);
            }
            if (run.running)
               _engine->drainStructures(run.lent.list);
            prepared = handed;
            _takeDictionary();
         }
         if (ahead && handed == prepared && prepared < total)
         {
            // the dictionary of the rows before is taken: the workers only add entries after it
            handed = std::min(total, prepared + part);
            run.hand(rows, prepared, handed);
         }
         _beginWriting(false);
         if (!_storedDictionaryIsKept())
         {
            // another writer stored its dictionary: a run continued the engine's one and ends, and the rows
            // it had are prepared again after those before them, as are the rows to write now
            run.end();
            for (int i = next; i < handed; i++)
               rows[i]->data.reset(nullptr);
            handed = prepared;
            _loadStoredDictionary();
            _dictionary_size = -1;
            _prepareRows(rows, next, prepared);
            _takeDictionary();
         }
         // the rows of one commit stay in the last section: a new section commits what came before
         ZeltoPgSection &last = _index._jumpToSection(_index.getSectionsCount() - 1);
         int room = last.getCapacity() - last.getInfo().structures_count;
         if (room <= 0)
            room = _index.getNextSectionCapacity();
         int end = next;
         TAVREL_POOL_LOCAL(Array<ZeltoPgFpData *>, records);
         records.clear();
         for (; end < prepared && room > 0; end++)
         {
            ZeltoPgFpData *record = rows[end]->data.get();
            if (record == nullptr)
               continue;
            records.push(record);
            room--;
         }
         _index.insertStructures(records.data(), records.size());
         _index.updateEnd();
         _stored = true;
         if (run.running)
            _engine->collectStructures(run.lent.list);
         committed(end);
         next = end;
         _index.flushBacklog();
      }
      run.end();
   }

   void ZeltoPgBuild::insertShadowRows(ZeltoPgBuildEngine::CacheList &rows)
   {
      // the shadow rows are the transaction's own: other writers need not wait for them
      _index.readShareEnd();
      // the server's bulk insert, which keeps the tables' indexes, in place of statements
      _engine->setShadowBatching(true);
      _engine->setShadowBulkIndexed(true);
      try
      {
         for (int i = 0; i < rows.size(); i++)
            if (rows[i]->data.get() != nullptr)
               _engine->insertShadowInfo(rows[i]->data.ref());
         _engine->flushShadowInfo();
         _engine->analyzeShadowTables(true);
      }
      catch (...)
      {
         // rows the failed statement left queued in the engine must not reach the next insert's tables
         _stored = false;
         _engine->setShadowBatching(false);
         _engine->setShadowBulkIndexed(false);
         throw;
      }
      _engine->setShadowBatching(false);
      _engine->setShadowBulkIndexed(false);
   }

   void ZeltoPgBuild::insertStructureParallel(ItemPointer tid, Datum value)
   {
      ZeltoPgBuildEngine::StructCache &row = *_cache.add(new ZeltoPgBuildEngine::StructCache());
      row.tid = *tid;
      row.text.reset(new ZeltoPgText(value));
      // A command's worth of rows goes to the workers at once: they prepare it while the scan reads on and
      // the rows before it are stored.
      if (_engine->rowsNotHandedOut(_cache) >= _batch_rows)
         _pump(false);
   }

   void ZeltoPgBuild::flush()
   {
      profTimerStart(t, "zelto_pg.flush");
      if (_cache.size() == 0)
         return;
      _pump(true);
      _cache.clear();
   }

   void ZeltoPgBuild::_pump(bool last)
   {
      // The rows are written in cache order while the workers prepare the rows after them.
      _engine->pumpStructures(_cache, _sink, last);
      // what is stored is removed from the front once it is most of the cache
      if (!last && _engine->rowsInFlight() < _cache.size() / 2 && _cache.size() >= 4096)
         _engine->dropTakenRows(_cache);
   }
} // namespace tavrel
