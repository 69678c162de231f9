#ifndef ZELTO_PG_CORE_ZELTO_PG_BUILD_ENGINE_H
#define ZELTO_PG_CORE_ZELTO_PG_BUILD_ENGINE_H

#include <functional>

#include <cstdint>

#include "foundation/array.h"
#include "foundation/auto_ptr.h"
#include "foundation/ptr_array.h"
#include "pg_common/zelto_pg_text.h"
#include "pg_core/zelto_pg_fp_data.h"

namespace tavrel
{
   class ZeltoPgConfig;
   class ZeltoPgIndex;

   // The base of the molecule and reaction build engines: one core session for the engine's life, the
   // callbacks of threaded indexing, the compression dictionary between the session and the index, and
   // the lifecycle of the shadow tables beside the index. The kinds differ in their core calls, records,
   // messages and shadow table columns, given by the hooks.
   class ZeltoPgBuildEngine
   {
   public:
      // One row waiting to be indexed.
      struct StructCache
      {
         ItemPointerData tid;
         AutoPtr<ZeltoPgText> text;
         AutoPtr<ZeltoPgFpData> data;
         // prepared (data set) or refused by the core
         bool done = false;
      };
      // Takes the rows of a cache, in cache order, as soon as each one and all before it are done.
      typedef std::function<void(StructCache &row)> RowSink;
      typedef PtrArray<StructCache> CacheList;

      ZeltoPgBuildEngine();
      virtual ~ZeltoPgBuildEngine();

      ZeltoPgBuildEngine(const ZeltoPgBuildEngine &) = delete;
      ZeltoPgBuildEngine &operator=(const ZeltoPgBuildEngine &) = delete;

      bool processStructure(StructCache &row);
      // With a sink, each row goes to it while the workers still prepare the later rows, so the caller's
      // writing overlaps their work; the rows it has not taken when the call fails are left alone.
      void processStructures(CacheList &rows, const RowSink &sink = RowSink());
      // The rows of a cache that grows between calls: each call hands the rows added since the last one
      // to the workers, which go on with them while the caller reads more, and gives the sink every row
      // whose turn has come; the last call waits for them all. Between calls the caller only appends
      // rows, or removes those the sink has taken (dropTakenRows); the run is over after the last call
      // or a failure.
      void pumpStructures(CacheList &rows, const RowSink &sink, bool last);
      // The rows go to the workers all at once, and the call returns while they prepare them;
      // finishStructures waits for them and ends the run. In between the caller may write pages and rows
      // through the server, but must not call the engine's core session; should it fail,
      // abandonStructures stops the workers and drops their results.
      void startStructures(CacheList &rows);
      // Hands the rows added to the cache since to the workers and takes the results they have ready,
      // without waiting for the others; drainStructures waits for them all and keeps the workers for
      // the rows the caller adds next.
      void collectStructures(CacheList &rows);
      void drainStructures(CacheList &rows);
      void finishStructures(CacheList &rows);
      void abandonStructures() noexcept;
      // Rows handed to the core and not yet given to the sink.
      int rowsInFlight() const
      {
         return _fetch_next - _sink_next;
      }
      int rowsNotHandedOut(const CacheList &rows) const
      {
         return rows.size() - _fetch_next;
      }
      // Removes the rows the sink has taken from the front of the cache.
      void dropTakenRows(CacheList &rows);
      // A stored row's record, kept for a later row: a build then allocates no record per row.
      void recycleRecord(AutoPtr<ZeltoPgFpData> &record);
      virtual int getType();
      virtual int getFpSize();
      // indexRelation is the server's open index relation.
      void prepareShadowInfo(const char *configSchema, const char *indexSchema, void *indexRelation);
      virtual void insertShadowInfo(ZeltoPgFpData &record);
      // While batching, insertShadowInfo may keep rows back to write many with one statement; they are
      // written by flushShadowInfo, at the latest. Without batching every row is written at once.
      void setShadowBatching(bool batching)
      {
         _shadow_batching = batching;
      }
      // A new index's shadow tables, which have no index until finishShadowProcessing: batched rows go
      // in by the server's bulk insert, without statements.
      void setShadowBulk(bool bulk)
      {
         _shadow_bulk = bulk;
         _shadow_indexed = false;
      }
      // The same into the tables of an existing index, whose indexes take each row as it goes in.
      void setShadowBulkIndexed(bool bulk)
      {
         _shadow_bulk = bulk;
         _shadow_indexed = bulk;
      }
      void flushShadowInfo();
      virtual void finishShadowProcessing();
      // The end of a build: finishShadowProcessing, then each shadow table becomes an internal part of
      // its first index, and that index one of the zelto index.
      void finishShadowTables();
      // Gathers the statistics of the shadow tables; onlyGrown: only of those that grew by a fifth or more
      // since their last count (or were never counted).
      void analyzeShadowTables(bool onlyGrown);
      // The schema of the shadow tables of every index that is not temporary.
      static const char *const SHADOW_SCHEMA;
      static const char *const UPGRADE_SCHEMA;
      // Called when REINDEX CONCURRENTLY drops the old index, whose swap recorded the old index's shadow
      // tables on the new one: they are dropped now. Tables still recorded on this index go with it anyway.
      static void dropLeftoverShadowTables(void *indexRelation);
      // An update writes into the shadow tables of the existing index (OIDs of its meta page).
      void attachShadowTables(unsigned int shadow, unsigned int shadowHash, void *indexRelation);
      // The OIDs of the shadow tables, stored in the meta page; 0 for a table the kind does not have.
      unsigned int getShadowTableOid()
      {
         return _shadow_oid[0];
      }
      unsigned int getShadowHashTableOid()
      {
         return _shadow_oid[1];
      }

      // Shadow tables of an existing index, found by their OIDs: their current names survive renames and
      // schema moves of the index. Sets the relation's schema-qualified, quoted name.
      static void relationName(unsigned int oid, Array<char> &out);
      // The base of the shadow names: the index name while every derived name (at most longestSuffix
      // bytes longer) fits into an identifier, else a cut of it followed by the index OID, and an attempt
      // number past the first.
      static void shadowBaseName(const char *indexName, unsigned int indexOid, int attempt, int longestSuffix, Array<char> &out);

      int getNthreads();
      // Valid until the next core call of the engine's session.
      const char *getDictionary(int &size);
      // The dictionary's entries (-1 while not set up): between loads it only grows, so an equal count
      // is an unchanged dictionary.
      int getDictionaryEntries();
      void loadDictionary(ZeltoPgIndex &index);
      void loadDictionary(const char *bytes, int size);

   protected:
      bool _shadow_batching = false;
      bool _shadow_bulk = false;
      bool _shadow_indexed = false;
      // Writes the rows a kind keeps for the bulk insert; called by flushShadowInfo.
      virtual void _writeQueuedRows();
      // The server's bulk insert of rows into the table of the OID; fill(row, values, nulls) gives the
      // columns of row, of the given types in table order. A build's new table must be as the build made
      // it, without an index; into an existing index's table (setShadowBulkIndexed) the rows go as by
      // _insertDirect: false, with nothing written, when the table is no longer plain.
      typedef void (*FillRow)(void *context, int row, Datum *values, bool *nulls);
      bool _bulkInsert(unsigned int table, int columns, const unsigned int *types, int rows, FillRow fill, void *context);
      // An update's rows of one shadow table through the server's heap and index inserts, where a
      // statement would be planned, started and ended for them; columns of the given types, in table
      // order. False, with nothing written, when the table is no longer as the build made it (a trigger,
      // rule, row security, constraint or default, other columns, or an index with expressions, a
      // predicate or a uniqueness check): a statement then writes the rows with all that they imply.
      bool _insertDirect(unsigned int table, int columns, const unsigned int *types, int rows, FillRow fill, void *context);

      // At most this many shadow tables per index.
      static const int MAX_SHADOW_TABLES = 2;

      void _setZeltoContext();
      // The derived constructor and destructor bracket the core's indexing; kind names the engine in
      // debug messages.
      void _beginBuild(ZeltoPgConfig &configuration, const char *indexName, const char *kind);
      void _endBuild(const char *kind);

      // The prefix of the engine's messages, e.g. "molecule build engine".
      virtual const char *_messagePrefix() = 0;
      // The record kind of the threaded core run.
      virtual int _coreKind() = 0;
      // Prepares the record set at position 0 in the core; < 1 on failure.
      virtual int _processSingleRecord() = 0;
      virtual ZeltoPgFpData *_newRecord() = 0;
      // Reads the prepared record (of the threaded run when id is given); false after a warning.
      virtual bool _readPreparedInfo(int *id, ZeltoPgFpData &record, int bits) = 0;
      virtual int _shadowTableCount() = 0;
      virtual const char *_shadowSuffix(int table) = 0;
      // The column list of CREATE TABLE.
      virtual const char *_shadowColumns(int table) = 0;
      // The longest name derived from the base of the shadow names.
      virtual int _longestShadowSuffix() = 0;

      Array<char> _index_name;
      Array<char> _shadow_name[MAX_SHADOW_TABLES];
      // Schema-qualified, quoted names for statements.
      Array<char> _shadow_sql[MAX_SHADOW_TABLES];

      // One shadow row, a parenthesised VALUES tuple (zero-terminated), for the columns named (the same
      // text for every row of a table); then one call of _shadowRowsQueued per structure. Only a batching
      // engine queues; the statements go out with flushShadowInfo every few hundred structures, so each
      // pays the owner switch, the parse and the plan for many rows.
      void _queueShadowRow(int table, const char *columns, const Array<char> &tuple);
      void _shadowRowsQueued();
      // Removes the owner records of new shadow tables (their owner follows the index's table).
      static void _dropOwnerRecords(const unsigned int *tables, int count);
      Array<char> _pending_values[MAX_SHADOW_TABLES];
      const char *_pending_columns[MAX_SHADOW_TABLES] = {nullptr, nullptr};
      int _pending_structures = 0;
      unsigned int _shadow_oid[MAX_SHADOW_TABLES];
      void *_index_relation;

   private:
      static int _getNextRecordCb(void *context);
      static void _processErrorCb(int id, void *context);
      static int _nextRecordCb(void *context);
      static void _errorCb(int id, void *context);
      static void _processResultCb(void *context);
      void _processResult();
      // A spare record emptied, or a new one.
      ZeltoPgFpData *_takeRecord();
      PtrArray<ZeltoPgFpData> _spare_records;

      uint64_t _session_id;
      CacheList *_fetch_cache;
      int _fetch_next;
      int _fp_size_bits;
      // the sink of the running processStructures, and the next row it takes
      const RowSink *_sink;
      int _sink_next;
      // The record id of row 0 of the cache: ids count the rows of a run, cut to ID_MASK.
      int _id_base;
      bool _last_pump;
      // the next pause waits for every row handed out
      bool _drain;
      // a paused run keeps the workers
      bool _pumping;
      static const int ID_MASK = 0x3FFFFFFF;
      int _rowOfId(int id) const;
      void _feedSink(bool all);
      void _resetPump();
      static void _stopPumpAtExit(int, Datum);
   };

   // The block number of an item pointer as it is printed in messages.
   inline int zeltoPgTidBlock(const ItemPointerData &tid)
   {
      return (int)(((uint32_t)tid.ip_blkid.bi_hi << 16) | tid.ip_blkid.bi_lo);
   }
} // namespace tavrel

#endif
