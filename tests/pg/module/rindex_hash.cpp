// The exact hashes of a reaction index:
//    zelto_test_rindex_core_hash(reaction)     the core's index hash of the reaction as a signed integer;
//                                              NULL when it cannot be prepared
//    zelto_test_rindex_hash_condition(hash)    the shadow-table condition of a query hash (0 .. 2^32 - 1)
//    zelto_test_rindex_extras(index)           over every stored structure: "<structures> <coordinate
//                                              bytes> <similarity bits>"

#include <string>

#include "core_api/zelto_core_c.h"
#include "foundation/reusable_obj.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_ext_bitset.h"
#include "pg_core/zelto_pg_index.h"
#include "pg_core/tekro_pg_search_engine.h"
#include "tests/pg/module/bridge_support.h"

using namespace tavrel;
using zelto_test::textArg;
using zelto_test::textResult;

namespace
{
   // A core session of its own for the call.
   struct Session
   {
      uint64_t id;
      Session() : id(zeltoAllocateSessionID())
      {
         zeltoSetSessionID(id);
         zeltoSetContext(0);
         // the configuration tables are seeded with these values
         ZeltoPgCommon::setDefaultOptions();
      }
      ~Session()
      {
         zeltoReleaseSessionID(id);
      }
   };
} // namespace

ZELTO_PG_FUNCTION(zelto_test_rindex_core_hash)
{
   std::string reaction = textArg(fcinfo, 0);
   Session session;
   zeltoIndexBegin();
   zeltoSetIndexRecordData(0, reaction.data(), (int)reaction.size());
   int hash = 0;
   bool ok = tekroIndexProcessSingleRecord() == 1 && tekroGetHash(1, &hash) == 1;
   zeltoIndexEnd();
   if (!ok)
   {
      zeltoPgReport(NOTICE, "core hash: %s %s", zeltoGetError(), zeltoGetWarning());
      PG_RETURN_NULL();
   }
   PG_RETURN_INT32((int32)hash);
}

ZELTO_PG_FUNCTION(zelto_test_rindex_hash_condition)
{
   int64 hash = PG_GETARG_INT64(0);
   TAVREL_POOL_LOCAL(Array<char>, where);
   TekroPgSearchEngine::exactHashCondition((uint32_t)hash, where);
   return textResult(where.data());
}

ZELTO_PG_FUNCTION(zelto_test_rindex_extras)
{
   Oid oid = PG_GETARG_OID(0);
   Relation rel = nullptr;
   ZeltoPgGuard guard;
   if (!guard.run([&] { rel = index_open(oid, AccessShareLock); }))
      throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
   long structures = 0, xyz_bytes = 0, sim_bits = 0;
   {
      ZeltoPgIndex index(rel);
      index.readMetaInfo();
      ZeltoPgExternalBitset present(64000);
      TAVREL_POOL_LOCAL(Array<char>, xyz);
      TAVREL_POOL_LOCAL(Array<int>, counts);
      for (int section = index.readBegin(); section < index.getSectionsCount(); section = index.readNext(section))
      {
         index.getSectionBitset(section, present);
         index.getSectionBitsCount(section, counts);
         for (int s = present.nextSetBit(0); s != -1; s = present.nextSetBit(s + 1))
         {
            structures++;
            xyz.clear();
            index.readXyzItem(section, s, xyz);
            xyz_bytes += xyz.size();
            if (s < counts.size())
               sim_bits += counts[s];
         }
      }
   }
   guard.run([&] { index_close(rel, AccessShareLock); });
   return textResult(std::to_string(structures) + " " + std::to_string(xyz_bytes) + " " + std::to_string(sim_bits));
}
