/*
 * Moves molecule records from the core into two shadow tables: table 0 gets one row per structure,
 * table 1 one row per fragment hash. _readPreparedInfo() fills a NavloPgFpData from the core;
 * insertShadowInfo() splits its gross text and either writes the rows at once or queues them in
 * _rows, _hash_rows and _gross_texts. _writeQueuedRows() empties the queues by bulk insert, or as
 * VALUES lists where a table takes none, and finishShadowProcessing() creates the indexes. The
 * column order is repeated in the table definitions, type lists, row callbacks and SQL texts,
 * which must change together.
 */
#include "pg_core/navlo_pg_build_engine.h"

#include <cstdlib>
#include <cstring>

#include "core_api/zelto_core_c.h"
#include "foundation/output.h"
#include "foundation/profiling.h"
#include "foundation/reusable_obj.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_text.h"

extern "C"
{
#include "utils/array.h"
}

#undef printf
#undef snprintf

namespace tavrel
{
   namespace
   {
      const char *SHADOW_SUFFIX = "_shadow";
      const char *SHADOW_HASH_SUFFIX = "_shadow_hash";
      // The longest name derived from the base: the hash index of the shadow hash table.
      const int LONGEST_SUFFIX = 21; // "_shadow_hash" + "_hash_idx"
      // The column types of the two tables, in table order.
      const unsigned int TABLE_TYPES[12] = {TIDOID, TIDOID, FLOAT4OID, INT4OID, TEXTOID, INT4OID, INT4OID, INT4OID, INT4OID, INT4OID, INT4OID, BYTEAOID};
      // Same order as the second column list in _shadowColumns(): b_id, ex_hash, f_count.
      const unsigned int HASH_TABLE_TYPES[3] = {TIDOID, INT4OID, INT4OID};

      void _concat(Array<char> &out, const char *a, const char *b)
      {
         out.readString(a, false);
         out.appendString(b, true);
      }
   } // namespace

   NavloPgBuildEngine::NavloPgBuildEngine(ZeltoPgConfig &configuration, const char *indexName)
   {
      _beginBuild(configuration, indexName, "navlo");
   }

   NavloPgBuildEngine::~NavloPgBuildEngine()
   {
      _endBuild("navlo");
   }

   int NavloPgBuildEngine::getType()
   {
      return 1;
   }

   int NavloPgBuildEngine::getFpSize()
   {
      _setZeltoContext();
      // Stays 0 if the core doesn't set it, and the size is then 0 bits. The setting is in bytes:
      // 64 gives 512 bits.
      int bytes = 0;
      zeltoGetConfigInt("fp-size-bytes", &bytes);
      return bytes * 8;
   }

   const char *NavloPgBuildEngine::_messagePrefix()
   {
      return "molecule build engine";
   }

   int NavloPgBuildEngine::_coreKind()
   {
      return 0;
   }

   int NavloPgBuildEngine::_processSingleRecord()
   {
      return navloIndexProcessSingleRecord();
   }

   ZeltoPgFpData *NavloPgBuildEngine::_newRecord()
   {
      // The casts from ZeltoPgFpData to NavloPgFpData in this class rely on records being made
      // here.
      return new NavloPgFpData();
   }

   int NavloPgBuildEngine::_shadowTableCount()
   {
      // The table numbers 0 and 1 index _shadow_oid, _shadow_sql and _shadow_name throughout this
      // class.
      return 2;
   }

   const char *NavloPgBuildEngine::_shadowSuffix(int table)
   {
      return table == 0 ? SHADOW_SUFFIX : SHADOW_HASH_SUFFIX;
   }

   const char *NavloPgBuildEngine::_shadowColumns(int table)
   {
      // Twelve columns, matching TABLE_TYPES one by one. The row writers leave the last one, xyz,
      // null or unnamed.
      if (table == 0)
         return "b_id pg_catalog.tid, tid_map pg_catalog.tid, mass pg_catalog.float4, fragments pg_catalog.int4, gross pg_catalog.text, "
                "cnt_c pg_catalog.int4, cnt_n pg_catalog.int4, cnt_o pg_catalog.int4, cnt_p pg_catalog.int4, cnt_s pg_catalog.int4, "
                "cnt_h pg_catalog.int4, xyz pg_catalog.bytea";
      return "b_id pg_catalog.tid, ex_hash pg_catalog.int4, f_count pg_catalog.int4";
   }

   int NavloPgBuildEngine::_longestShadowSuffix()
   {
      return LONGEST_SUFFIX;
   }

   bool NavloPgBuildEngine::_readPreparedInfo(int *id, ZeltoPgFpData &data, int bits)
   {
      NavloPgFpData &record = (NavloPgFpData &)data;
      // one call for the whole record, its hashes listed
      NavloPreparedRecord prepared;
      // A record that can't be read is reported as a warning and answered with false, not thrown,
      // so the caller decides whether to go on.
      if (navloIndexReadPreparedRecord(&prepared) < 1)
      {
         zeltoPgReport(WARNING, "%s: %s", "molecule build engine: error while prepare record", zeltoGetError());
         return false;
      }
      if (id != nullptr)
         *id = prepared.id;
      record.setGrossStr(prepared.gross != nullptr ? prepared.gross : "",
                         prepared.counted_elements != nullptr ? prepared.counted_elements : "");
      int fragments = 0;
      for (int i = 0; i < prepared.hash_count; i++)
      {
         // The column is int4 but hashes are handled as unsigned here; the writers turn them back
         // to signed. The fragment count sums the occurrences, not the distinct hashes: counts 2,
         // 1 and 3 make 6.
         record.insertHash((uint32_t)prepared.hashes[i], prepared.hash_counts[i]);
         fragments += prepared.hash_counts[i];
      }
      record.setFragmentsCount(fragments);
      record.setCmf(prepared.cmf, prepared.cmf_length);
      record.setXyz(prepared.xyz, prepared.xyz_length);
      // a record without a fingerprint has no bits (nor bytes to read them from)
      record.setFingerPrints(prepared.fingerprint, bits < 8 * prepared.fingerprint_length ? bits : 8 * prepared.fingerprint_length);
      record.setMass(prepared.mass);
      record.setSimFpBitsCount((uint16_t)prepared.sim_bit_count);
      return true;
   }

   void NavloPgBuildEngine::shadowBaseName(const char *indexName, unsigned int indexOid, Array<char> &out)
   {
      // The longest suffix goes along because names built on this base grow by up to 21
      // characters, and the base has to leave room for them.
      ZeltoPgBuildEngine::shadowBaseName(indexName, indexOid, 0, LONGEST_SUFFIX, out);
   }

   void NavloPgBuildEngine::insertShadowInfo(ZeltoPgFpData &data)
   {
      profTimerStart(t, "zelto_pg.shadow_row");
      NavloPgFpData &record = (NavloPgFpData &)data;
      // Both the relation and the name of table 0 must be set before the first row comes in.
      if (_index_relation == nullptr || _shadow_sql[0].size() == 0)
         throw ZeltoPgError("internal error: the shadow tables of '%s' are not known", _index_name.data());

      // The gross text: 'formula' followed by ", n" for C, N, O, P, S and H.
      const char *text = record.getGrossStr();
      TAVREL_POOL_LOCAL(Array<char>, formula);
      formula.clear();
      // Traced for 'C6 H6', 6, 0, 0, 0, 0, 6: the opening quote is skipped, C6 H6 is copied up to
      // the closing quote, and the loop below reads the six numbers into counts.
      const char *p = text;
      if (*p == '\'')
         p++;
      while (*p != 0 && *p != '\'')
         formula.push(*p++);
      // The zero is part of formula.size(), so C6 H6 counts as 6 bytes; the batch below depends on
      // it.
      formula.push(0);
      if (*p == '\'')
         p++;
      long counts[6] = {0, 0, 0, 0, 0, 0};
      for (int i = 0; i < 6; i++)
      {
         while (*p == ',' || *p == ' ')
            p++;
         char *end = nullptr;
         counts[i] = strtol(p, &end, 10);
         // strtol() leaves end at p when it finds no digits. A missing number is thus an error and
         // doesn't pass as a count of 0.
         if (end == p)
            throw ZeltoPgError("internal error: the counted elements of '%s' can not be read", text);
         p = end;
      }

      const ZeltoPgTid &tid = record.getTidItem();
      int section = record.getSectionIdx();
      int structure = record.getStructureIdx();

      // Outside a batch the rows go out before this method returns, and the queues stay untouched.
      if (!_shadow_batching)
      {
         _insertShadowRows(record, formula.data(), counts);
         return;
      }

      // batched rows are queued as they are; _writeQueuedRows writes them
      ShadowRow &row = _rows.push();
      // This is no place in the heap: the block number carries the section and the offset the
      // structure's number in it. It becomes b_id, which ties the rows of both tables together;
      // the heap row's own tid goes to tid_map.
      ItemPointerData position;
      ItemPointerSet(&position, (BlockNumber)section, (OffsetNumber)structure);
      memcpy(&row.position, &position, sizeof(row.position));
      row.heap = tid;
      row.mass = record.getMass();
      row.fragments = record.getFragmentsCount();
      for (int i = 0; i < 6; i++)
         row.counts[i] = (int)counts[i];
      // An offset and not a pointer, as _gross_texts may move when it grows. If the first row's
      // formula is C6 H6, that row has offset 0 and the next one 6.
      row.gross = _gross_texts.size();
      // formula holds its zero: the texts stay apart
      int at = _gross_texts.size();
      _gross_texts.resize(at + formula.size());
      memcpy(_gross_texts.data() + at, formula.data(), (size_t)formula.size());
      const NavloPgFpData::HashMap &hashes = record.getHashes();
      // Pushing here doesn't move _rows, so the reference row stays good through the loop.
      for (int i = hashes.begin(); i != hashes.end(); i = hashes.next(i))
      {
         HashRow &h = _hash_rows.push();
         h.position = row.position;
         // Keeps the 32 bits and changes only the sign, since int4 has no unsigned form:
         // 4294967295 is stored as -1. A search in ex_hash has to convert its hashes the same way.
         h.hash = (int)(int32_t)hashes.key(i);
         h.count = hashes.value(i);
      }
      // Comes last, when the row, its text and all its hashes are queued, so a flush started from
      // here would find a complete record.
      _shadowRowsQueued();
   }

   void NavloPgBuildEngine::_writeQueuedRows()
   {
      // Callbacks that form row i straight from the queues. A tid is passed by reference, so its
      // datum points into the queued row, and the queues must not change until the insert is done.
      struct Fill
      {
         static void row(void *context, int i, Datum *values, bool *nulls)
         {
            NavloPgBuildEngine &engine = *(NavloPgBuildEngine *)context;
            // no bounds check: nothing may throw between server calls
            ShadowRow &row = engine._rows.data()[i];
            values[0] = PointerGetDatum(&row.position);
            values[1] = PointerGetDatum(&row.heap);
            values[2] = Float4GetDatum(row.mass);
            values[3] = Int32GetDatum(row.fragments);
            values[4] = PointerGetDatum(cstring_to_text(engine._gross_texts.data() + row.gross));
            for (int c = 0; c < 6; c++)
               values[5 + c] = Int32GetDatum(row.counts[c]);
            for (int c = 0; c < 11; c++)
               nulls[c] = false;
            // xyz has no value in the queue and is written as null.
            values[11] = (Datum)0;
            nulls[11] = true;
         }
         static void hash(void *context, int i, Datum *values, bool *nulls)
         {
            HashRow &row = ((NavloPgBuildEngine *)context)->_hash_rows.data()[i];
            values[0] = PointerGetDatum(&row.position);
            values[1] = Int32GetDatum(row.hash);
            values[2] = Int32GetDatum(row.count);
            nulls[0] = nulls[1] = nulls[2] = false;
         }
      };
      // Fixed before the inserts; the callbacks are given indexes below these counts.
      int rows = _rows.size(), hash_rows = _hash_rows.size();
      // gone from the batch even when the insert fails: the failure ends the build. A table that takes
      // no bulk insert gets its rows by statement, as a single row's would.
      try
      {
         // The fallback queues the whole table again, so a false answer from _bulkInsert() has to
         // mean that none of its rows was written. Each table is decided by itself: one may go in
         // bulk and the other by statement.
         if (!_shadow_bulk || !_bulkInsert(_shadow_oid[0], 12, TABLE_TYPES, rows, Fill::row, this))
            _queueRowsAsValues(0);
         if (!_shadow_bulk || !_bulkInsert(_shadow_oid[1], 3, HASH_TABLE_TYPES, hash_rows, Fill::hash, this))
            _queueRowsAsValues(1);
      }
      catch (...)
      {
         // The three are emptied together, because the offsets in _rows mean nothing without
         // _gross_texts.
         _rows.clear();
         _hash_rows.clear();
         _gross_texts.clear();
         throw;
      }
      _rows.clear();
      _hash_rows.clear();
      _gross_texts.clear();
   }

   // The queued rows of one table as the VALUES list of a statement (flushShadowInfo runs it).
   void NavloPgBuildEngine::_queueRowsAsValues(int table)
   {
      TAVREL_POOL_LOCAL(Array<char>, piece);
      TAVREL_POOL_LOCAL(Array<char>, gross_sql);
      if (table == 0)
         for (int i = 0; i < _rows.size(); i++)
         {
            const ShadowRow &row = _rows[i];
            // appendLiteral() adds to what is there, so the previous row's text must go first.
            gross_sql.clear();
            ZeltoPgCommon::appendLiteral(gross_sql, _gross_texts.data() + row.gross);
            {
               ArrayOutput out(piece);
               // Nine significant digits are enough to read back the same float4: 0.1 is written
               // as 0.100000001. The formula is the only free text and goes in as a quoted
               // literal.
               out.printf("('(%d, %d)'::pg_catalog.tid, '(%d, %d)'::pg_catalog.tid, '%.9g'::pg_catalog.float4, %d, %s, %d, %d, %d, %d, %d, %d)",
                          (int)row.position.blockNumber(), (int)row.position.ip_posid, (int)row.heap.blockNumber(), (int)row.heap.ip_posid,
                          (double)row.mass, row.fragments, gross_sql.data(), row.counts[0], row.counts[1], row.counts[2], row.counts[3],
                          row.counts[4], row.counts[5]);
               out.writeChar(0);
            }
            // xyz is not in the list, so the statement leaves it null, as the bulk path does.
            _queueShadowRow(0, "b_id, tid_map, mass, fragments, gross, cnt_c, cnt_n, cnt_o, cnt_p, cnt_s, cnt_h", piece);
         }
      else
         for (int i = 0; i < _hash_rows.size(); i++)
         {
            const HashRow &row = _hash_rows[i];
            {
               ArrayOutput out(piece);
               out.printf("('(%d, %d)'::pg_catalog.tid, %d, %d)", (int)row.position.blockNumber(), (int)row.position.ip_posid, row.hash,
                          row.count);
               out.writeChar(0);
            }
            // Column names in the order of the values printed above.
            _queueShadowRow(1, "b_id, ex_hash, f_count", piece);
         }
   }

   // One row of an update, with parameters: a statement planned once per backend and table, where the
   // text of VALUES lists would be parsed and planned for every row.
   void NavloPgBuildEngine::_insertShadowRows(NavloPgFpData &record, const char *formula, const long *counts)
   {
      TAVREL_POOL_LOCAL(Array<char>, query);
      // The tid datums below point at these two locals, which therefore have to live until the
      // last statement has run.
      ItemPointerData position, heap;
      ItemPointerSet(&position, (BlockNumber)record.getSectionIdx(), (OffsetNumber)record.getStructureIdx());
      memcpy(&heap, &record.getTidItem(), sizeof(heap));
      const NavloPgFpData::HashMap &hashes = record.getHashes();
      TAVREL_POOL_LOCAL(Array<int>, keys);
      TAVREL_POOL_LOCAL(Array<int>, values);
      keys.clear();
      values.clear();
      // Flattens the map into two lists where entry i of keys belongs to entry i of values; both
      // the callback and the arrays further down rely on that pairing.
      for (int i = hashes.begin(); i != hashes.end(); i = hashes.next(i))
      {
         keys.push((int)(int32_t)hashes.key(i));
         values.push(hashes.value(i));
      }
      const int n = keys.size();

      // TABLE_TYPES without the last column, because the statement below has no parameter for xyz.
      static const unsigned int row_types[11] = {TIDOID, TIDOID, FLOAT4OID, INT4OID, TEXTOID, INT4OID,
                                                 INT4OID, INT4OID, INT4OID, INT4OID, INT4OID};
      struct Single
      {
         ItemPointerData *position, *heap;
         NavloPgFpData *record;
         const char *formula;
         const long *counts;
         const int *keys, *values;

         // no bounds check: nothing may throw between server calls
         static void row(void *context, int, Datum *values, bool *nulls)
         {
            Single &s = *(Single *)context;
            values[0] = PointerGetDatum(s.position);
            values[1] = PointerGetDatum(s.heap);
            values[2] = Float4GetDatum(s.record->getMass());
            values[3] = Int32GetDatum(s.record->getFragmentsCount());
            values[4] = PointerGetDatum(cstring_to_text(s.formula));
            for (int c = 0; c < 6; c++)
               values[5 + c] = Int32GetDatum((int32)s.counts[c]);
            for (int c = 0; c < 11; c++)
               nulls[c] = false;
            values[11] = (Datum)0;
            nulls[11] = true;
         }
         static void hash(void *context, int i, Datum *values, bool *nulls)
         {
            Single &s = *(Single *)context;
            values[0] = PointerGetDatum(s.position);
            values[1] = Int32GetDatum(s.keys[i]);
            values[2] = Int32GetDatum(s.values[i]);
            nulls[0] = nulls[1] = nulls[2] = false;
         }
      };
      Single single = {&position, &heap, &record, formula, counts, keys.data(), values.data()};
      // Both tables are tried before either answer is looked at, and each answer is kept, so that
      // the statements below run only for a table that was not written directly.
      bool row_written = _insertDirect(_shadow_oid[0], 12, TABLE_TYPES, 1, Single::row, &single);
      bool hashes_written = _insertDirect(_shadow_oid[1], 3, HASH_TABLE_TYPES, n, Single::hash, &single);
      if (row_written && hashes_written)
         return;

      ZeltoPgCommon::ShadowScope scope(_index_relation);
      // Declared outside the guarded call, as the statements use them after it.
      Datum row[11];
      Datum hash_row[3];
      ZeltoPgGuard guard;
      // cstring_to_text(), palloc() and construct_array() may raise a server error, which leaves
      // by a long jump; the guard catches it so that it can be thrown as an exception.
      if (!guard.run([&] {
             row[0] = PointerGetDatum(&position);
             row[1] = PointerGetDatum(&heap);
             row[2] = Float4GetDatum(record.getMass());
             row[3] = Int32GetDatum(record.getFragmentsCount());
             row[4] = PointerGetDatum(cstring_to_text(formula));
             for (int i = 0; i < 6; i++)
                row[5 + i] = Int32GetDatum((int32)counts[i]);
             hash_row[0] = PointerGetDatum(&position);
             // Room for one element even when n is 0; the array built from it is then empty.
             Datum *k = (Datum *)palloc(sizeof(Datum) * (n > 0 ? n : 1));
             Datum *v = (Datum *)palloc(sizeof(Datum) * (n > 0 ? n : 1));
             for (int i = 0; i < n; i++)
             {
                k[i] = Int32GetDatum(keys[i]);
                v[i] = Int32GetDatum(values[i]);
             }
             // 4, true and TYPALIGN_INT describe int4: four bytes, passed by value, aligned as an
             // int. Both arrays get length n, because unnesting lists of unequal length would fill
             // the shorter one with nulls.
             hash_row[1] = PointerGetDatum(construct_array(k, n, INT4OID, 4, true, TYPALIGN_INT));
             hash_row[2] = PointerGetDatum(construct_array(v, n, INT4OID, 4, true, TYPALIGN_INT));
          }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "internal error: can not form the shadow rows: %s", guard.message()));

      if (!row_written)
      {
         ArrayOutput out(query);
         // The text holds no values of the record, only the table name, so it is the same for each
         // record and its plan can be used again.
         out.printf("INSERT INTO %s (b_id, tid_map, mass, fragments, gross, cnt_c, cnt_n, cnt_o, cnt_p, cnt_s, cnt_h) "
                    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)",
                    _shadow_sql[0].data());
         out.writeChar(0);
         ZeltoPgCommon::executePrepared(query.data(), 11, row_types, (const uintptr_t *)row);
      }
      // A record without hashes has no rows in table 1.
      if (n == 0 || hashes_written)
         return;
      static const unsigned int hash_types[3] = {TIDOID, INT4ARRAYOID, INT4ARRAYOID};
      {
         ArrayOutput out(query);
         // ROWS FROM steps through both arrays side by side: hashes 7, -1 with counts 2, 1 give
         // the rows (b_id, 7, 2) and (b_id, -1, 1). One statement thus writes any number of
         // hashes.
         out.printf("INSERT INTO %s (b_id, ex_hash, f_count) SELECT $1, h, c FROM ROWS FROM (pg_catalog.unnest($2), pg_catalog.unnest($3)) AS u(h, c)",
                    _shadow_sql[1].data());
         out.writeChar(0);
      }
      ZeltoPgCommon::executePrepared(query.data(), 3, hash_types, (const uintptr_t *)hash_row);
   }

   void NavloPgBuildEngine::finishShadowProcessing()
   {
      // Without an index relation there are no shadow tables to index.
      if (_index_relation == nullptr)
         return;
      ZeltoPgCommon::ShadowScope scope(_index_relation);
      TAVREL_POOL_LOCAL(Array<char>, name);
      TAVREL_POOL_LOCAL(Array<char>, index_name);
      // The mass is searched by ranges: a b-tree.
      _concat(name, _shadow_name[0].data(), "_mass_idx");
      // appendIdentifier() appends, so the name of the index before must be cleared. The quoted
      // form goes into the SQL text, the plain one only serves to build it.
      index_name.clear();
      ZeltoPgCommon::appendIdentifier(index_name, name.data());
      ZeltoPgCommon::executeQuery("CREATE INDEX %s ON %s USING btree (mass)", index_name.data(), _shadow_sql[0].data());
      // In spite of its suffix this index is on b_id, the column that finds a structure's row from
      // its section and number.
      _concat(name, _shadow_name[0].data(), "_cmf_idx");
      index_name.clear();
      ZeltoPgCommon::appendIdentifier(index_name, name.data());
      ZeltoPgCommon::executeQuery("CREATE INDEX %s ON %s (b_id)", index_name.data(), _shadow_sql[0].data());
      // The longest name of all, 12 + 9 = 21 characters after the base; a longer suffix here calls
      // for a larger LONGEST_SUFFIX.
      _concat(name, _shadow_name[1].data(), "_hash_idx");
      index_name.clear();
      ZeltoPgCommon::appendIdentifier(index_name, name.data());
      // Hash indexes answer equality only, so this one serves lookups of single hash values and no
      // ranges.
      ZeltoPgCommon::executeQuery("CREATE INDEX %s ON %s USING hash (ex_hash)", index_name.data(), _shadow_sql[1].data());
   }
} // namespace tavrel
