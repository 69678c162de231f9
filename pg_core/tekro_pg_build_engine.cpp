/*
 * Supplies the reaction-specific steps of building and updating an index behind the interface of
 * ZeltoPgBuildEngine. After the core has prepared a reaction, _readPreparedInfo puts its hash,
 * compact form and fingerprint into a TekroPgFpData; once that record has its place in the index,
 * insertShadowInfo writes one shadow row for it. The row is queued while batching is on and goes
 * in at once otherwise. finishShadowProcessing adds the hash index over the stored hashes, the
 * column that exact searches compare.
 */
#include "pg_core/tekro_pg_build_engine.h"

#include <cstring>

#include "core_api/zelto_core_c.h"
#include "foundation/output.h"
#include "foundation/reusable_obj.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_text.h"

namespace tavrel
{
   namespace
   {
      // The hash index's name is the table's name with the second suffix after it, 7 + 9 = 16
      // characters, so LONGEST_SUFFIX has to follow a change of either.
      const char *SHADOW_SUFFIX = "_shadow";
      const char *HASH_INDEX_SUFFIX = "_hash_idx";
      // The longest name derived from the base: the hash index of the shadow table.
      const int LONGEST_SUFFIX = 16; // "_shadow" + "_hash_idx"

      void _concat(Array<char> &out, const char *a, const char *b)
      {
         out.readString(a, false);
         out.appendString(b, true);
      }
   } // namespace

   TekroPgBuildEngine::TekroPgBuildEngine(ZeltoPgConfig &configuration, const char *indexName)
   {
      _beginBuild(configuration, indexName, "tekro");
   }

   TekroPgBuildEngine::~TekroPgBuildEngine()
   {
      _endBuild("tekro");
   }

   int TekroPgBuildEngine::getType()
   {
      // ZeltoPgBuild::_prepareUpdating makes this engine for an index of type 2, so the two
      // numbers must stay the same.
      return 2;
   }

   int TekroPgBuildEngine::getFpSize()
   {
      _setZeltoContext();
      int bytes = 0;
      zeltoGetConfigInt("reaction-fp-size-bytes", &bytes);
      return bytes * 8;
   }

   const char *TekroPgBuildEngine::_messagePrefix()
   {
      return "reaction build engine";
   }

   int TekroPgBuildEngine::_coreKind()
   {
      return 1;
   }

   int TekroPgBuildEngine::_processSingleRecord()
   {
      return tekroIndexProcessSingleRecord();
   }

   ZeltoPgFpData *TekroPgBuildEngine::_newRecord()
   {
      return new TekroPgFpData();
   }

   int TekroPgBuildEngine::_shadowTableCount()
   {
      return 1;
   }

   const char *TekroPgBuildEngine::_shadowSuffix(int)
   {
      return SHADOW_SUFFIX;
   }

   const char *TekroPgBuildEngine::_shadowColumns(int)
   {
      // insertShadowInfo lists its values in this order. The type names carry their schema, so the
      // search path has no say in what they mean.
      return "b_id pg_catalog.tid, tid_map pg_catalog.tid, ex_hash pg_catalog.int4";
   }

   int TekroPgBuildEngine::_longestShadowSuffix()
   {
      return LONGEST_SUFFIX;
   }

   bool TekroPgBuildEngine::_readPreparedInfo(int *id, ZeltoPgFpData &data, int bits)
   {
      TekroPgFpData &record = (TekroPgFpData &)data;
      const char *crf = nullptr, *fp = nullptr;
      int crf_length = 0, fp_length = 0;
      // A refusal by the core, here or for the hash below, becomes a warning and false rather than
      // an exception.
      if (tekroIndexReadPreparedReaction(id, &crf, &crf_length, &fp, &fp_length) < 1)
      {
         zeltoPgReport(WARNING, "%s: %s", "reaction build engine: error while prepare record", zeltoGetError());
         return false;
      }
      int hash = 0;
      if (tekroGetHash(1, &hash) < 1)
      {
         zeltoPgReport(WARNING, "%s: %s", "reaction build engine: error while get hash", zeltoGetError());
         return false;
      }
      record.setHash(hash);
      record.setCmf(crf, crf_length);
      record.setFingerPrints(fp, bits);
      return true;
   }

   void TekroPgBuildEngine::insertShadowInfo(ZeltoPgFpData &data)
   {
      TekroPgFpData &record = (TekroPgFpData &)data;
      if (_index_relation == nullptr || _shadow_sql[0].size() == 0)
         throw ZeltoPgError("internal error: the shadow table of '%s' is not known", _index_name.data());
      const ZeltoPgTid &tid = record.getTidItem();
      if (!_shadow_batching)
      {
         // an update's row: a statement planned once per backend and table
         ItemPointerData position, heap;
         // The place in the index is kept in the form of a tuple id, section as block and
         // structure as offset: structure 5 of section 2 is (2,5).
         ItemPointerSet(&position, (BlockNumber)record.getSectionIdx(), (OffsetNumber)record.getStructureIdx());
         memcpy(&heap, &tid, sizeof(heap));
         // The first two values point at the locals above, which must stay alive until the insert
         // has run.
         Datum row[3] = {PointerGetDatum(&position), PointerGetDatum(&heap), Int32GetDatum((int32)record.getHash())};
         static const unsigned int types[3] = {TIDOID, TIDOID, INT4OID};
         struct Fill
         {
            static void row(void *context, int, Datum *values, bool *nulls)
            {
               memcpy(values, context, sizeof(Datum) * 3);
               nulls[0] = nulls[1] = nulls[2] = false;
            }
         };
         if (_insertDirect(_shadow_oid[0], 3, types, 1, Fill::row, row))
            return;
         TAVREL_POOL_LOCAL(Array<char>, query);
         {
            ArrayOutput out(query);
            out.printf("INSERT INTO %s (b_id, tid_map, ex_hash) VALUES ($1, $2, $3)", _shadow_sql[0].data());
            out.writeChar(0);
         }
         ZeltoPgCommon::ShadowScope scope(_index_relation);
         ZeltoPgCommon::executePrepared(query.data(), 3, types, (const uintptr_t *)row);
         return;
      }
      TAVREL_POOL_LOCAL(Array<char>, tuple);
      {
         ArrayOutput out(tuple);
         // the hash's 32 bits as a signed integer, as the scan compares it
         out.printf("('(%d, %d)'::pg_catalog.tid, '(%d, %d)'::pg_catalog.tid, %d)", record.getSectionIdx(), record.getStructureIdx(),
                    (int)tid.blockNumber(), (int)tid.ip_posid, (int)(int32_t)record.getHash());
         out.writeChar(0);
      }
      _queueShadowRow(0, "b_id, tid_map, ex_hash", tuple);
      _shadowRowsQueued();
   }

   void TekroPgBuildEngine::finishShadowProcessing()
   {
      if (_index_relation == nullptr)
         return;
      ZeltoPgCommon::ShadowScope scope(_index_relation);
      TAVREL_POOL_LOCAL(Array<char>, name);
      TAVREL_POOL_LOCAL(Array<char>, index_name);
      // The suffix joins the bare name and the whole is made an identifier afterwards; added to an
      // already quoted name it would stand outside the quotes.
      _concat(name, _shadow_name[0].data(), HASH_INDEX_SUFFIX);
      index_name.clear();
      ZeltoPgCommon::appendIdentifier(index_name, name.data());
      // The new index lands in the schema of its table, so its name goes without one. A hash index
      // answers equality only, the one comparison exactHashCondition makes.
      ZeltoPgCommon::executeQuery("CREATE INDEX %s ON %s USING hash (ex_hash)", index_name.data(), _shadow_sql[0].data());
   }
} // namespace tavrel
