// Synthetic structures for the storage scenarios (standby replay, crashes, concurrent writers):
//    zelto_test_storage_build(index, fp_bits, count, seed)   a new index of count structures
//    zelto_test_storage_append(index, count, seed)           count inserts, one writer handle each
//    zelto_test_storage_remove(index, modulo)                one bulk removal: every structure whose tuple
//                                                            id's block is a multiple of modulo; answers
//                                                            the number removed
//    zelto_test_storage_check(index)                         reads everything back: "ok ..." or the faults
//    zelto_test_storage_append_one(index, count, seed)       count inserts through one writer handle, whose
//                                                            dictionary grows with each; after every insert
//                                                            a reader checks what is visible: the number of
//                                                            checks, or the first reader's faults
// Everything a structure stores is derived from its heap tuple id, so a reader can tell a complete
// structure from a damaged one. The dictionary imitates the compression dictionary's image (header,
// entries, counter), and every compact record names the dictionary entries it needs.

#include <cstdio>
#include <string>
#include <vector>

#include "pg_core/zelto_pg_index.h"
#include "tests/pg/module/bridge_support.h"

using namespace tavrel;
using zelto_test::textResult;

namespace
{
   const int SEED_BLOCKS = 1000000;

   uint64_t mix(uint64_t x)
   {
      x += 0x9E3779B97F4A7C15ULL;
      x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
      x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
      return x ^ (x >> 31);
   }

   uint64_t hashOf(const ItemPointerData &tid)
   {
      return mix(((uint64_t)ItemPointerGetBlockNumberNoCheck(&tid) << 16) | ItemPointerGetOffsetNumberNoCheck(&tid));
   }

   struct Expected
   {
      std::string cmf_tail; // the compact record after its 4-byte dictionary requirement
      std::string xyz;
      uint16_t sim;
      uint64_t bits;
   };

   Expected expectedOf(const ItemPointerData &tid, int fp_bits)
   {
      uint64_t h = hashOf(tid);
      Expected e;
      int cmf = (int)(h % 200);
      for (int i = 0; i < cmf; i++)
         e.cmf_tail += (char)(mix(h + (uint64_t)i) & 0xFF);
      if (h % 3 != 0)
      {
         int xyz = 1 + (int)((h >> 8) % 150);
         for (int i = 0; i < xyz; i++)
            e.xyz += (char)(mix(h ^ (uint64_t)(i + 7)) & 0xFF);
      }
      e.sim = (uint16_t)(h % 1000);
      e.bits = mix(h ^ 0x55) & (fp_bits >= 64 ? ~0ULL : ((1ULL << fp_bits) - 1));
      return e;
   }

   // An image like the compression dictionary's: alphabet, next code, entries, code width, the entries
   // (prefix int32, byte), then the entries again as a counter.
   void dictionaryOf(int entries, Array<char> &out)
   {
      out.clear_resize(16 + 5 * entries + 4);
      int head[4] = {256, 257 + entries, entries, 16};
      memcpy(out.data(), head, 16);
      for (int i = 0; i < entries; i++)
      {
         int prefix = i % 257;
         memcpy(out.data() + 16 + 5 * i, &prefix, 4);
         out[16 + 5 * i + 4] = (char)(i * 7);
      }
      memcpy(out.data() + 16 + 5 * entries, &entries, 4);
   }

   // The entries of a stored image, or -1 (with the reason) when it is not a whole image.
   int entriesOf(const Array<char> &dict, std::string &why)
   {
      if (dict.size() == 0)
         return 0;
      if (dict.size() < 20)
      {
         why = "dictionary of " + std::to_string(dict.size()) + " bytes";
         return -1;
      }
      int entries;
      memcpy(&entries, dict.data() + 8, 4);
      if (entries < 0 || dict.size() != 16 + 5 * entries + 4)
      {
         why = "dictionary header says " + std::to_string(entries) + " entries in " + std::to_string(dict.size()) + " bytes";
         return -1;
      }
      Array<char> expected;
      dictionaryOf(entries, expected);
      if (memcmp(expected.data(), dict.data(), (size_t)dict.size()) != 0)
      {
         why = "dictionary bytes differ";
         return -1;
      }
      return entries;
   }

   struct Scratch
   {
      Relation rel = nullptr;

      explicit Scratch(Oid oid)
      {
         ZeltoPgGuard guard;
         if (!guard.run([&] { rel = index_open(oid, RowExclusiveLock); }))
            throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
      }

      ~Scratch()
      {
         ZeltoPgGuard guard;
         Relation r = rel;
         if (!guard.run([&] { index_close(r, RowExclusiveLock); }))
            zeltoPgKeepFailure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
      }
   };

   void interrupts()
   {
      ZeltoPgGuard guard;
      if (!guard.run([&] { CHECK_FOR_INTERRUPTS(); }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
   }

   void makeRecord(ZeltoPgFpData &r, int seed, int k, int fp_bits, int dict_entries)
   {
      ItemPointerData tid;
      ItemPointerSet(&tid, (BlockNumber)(seed * SEED_BLOCKS + k), (OffsetNumber)(1 + k % 100));
      r.setTidItem(&tid);
      Expected e = expectedOf(tid, fp_bits);
      std::string cmf((const char *)&dict_entries, 4);
      cmf += e.cmf_tail;
      r.setCmf(cmf.data(), (int)cmf.size());
      r.setXyz(e.xyz.data(), (int)e.xyz.size());
      r.setFingerPrints(&e.bits, fp_bits);
      r.setSimFpBitsCount(e.sim);
   }

   struct Engine
   {
      int fp_size = 0;
      Array<char> dict;
      int getFpSize()
      {
         return fp_size;
      }
      int getType()
      {
         return 1;
      }
      const char *getDictionary(int &size)
      {
         size = dict.size();
         return dict.data();
      }
   };

   struct Config
   {
      void serialize(Array<char> &out)
      {
         out.clear_resize(8);
         out.zerofill();
      }
   };

   std::string check(Relation rel)
   {
      std::string faults;
      int nfaults = 0;
      auto fault = [&](const std::string &s) {
         if (nfaults++ < 10)
            faults += (faults.empty() ? "" : "\n") + s;
      };

      ZeltoPgIndex index(rel);
      index.readBegin();
      Array<char> dict;
      index.readDictionary(dict);
      std::string why;
      int entries = entriesOf(dict, why);
      if (entries < 0)
         fault(why);
      int fp_bits = index.getFpSize();
      int present_total = 0;
      ZeltoPgExternalBitset present(64000);
      std::vector<ZeltoPgExternalBitset *> columns;
      for (int k = 0; k < fp_bits; k++)
         columns.push_back(new ZeltoPgExternalBitset(64000));
      Array<int> counts;
      Array<char> cmf, xyz;
      try
      {
         for (int s = 0; s < index.getSectionsCount(); s = index.readNext(s))
         {
            interrupts();
            index.getSectionBitset(s, present);
            index.getSectionBitsCount(s, counts);
            for (int k = 0; k < fp_bits; k++)
            {
               columns[k]->copy(present);
               index.andWithBitset(s, k, *columns[k]);
            }
            ZeltoPgExternalBitset::Iterator it(present);
            for (int i = it.begin(); i != -1; i = it.next())
            {
               present_total++;
               std::string where = "structure (" + std::to_string(s) + ", " + std::to_string(i) + ")";
               if (index.isStructureRemoved(s, i))
                  fault(where + " present but removed");
               ItemPointerData tid;
               index.readTidItem(s, i, tid);
               Expected e = expectedOf(tid, fp_bits);
               index.readCmfItem(s, i, cmf);
               index.readXyzItem(s, i, xyz);
               int needs = -1;
               if (cmf.size() >= 4)
                  memcpy(&needs, cmf.data(), 4);
               if (cmf.size() != 4 + (int)e.cmf_tail.size() || memcmp(cmf.data() + 4, e.cmf_tail.data(), e.cmf_tail.size()) != 0)
                  fault(where + " compact record differs");
               else if (needs > entries)
                  fault(where + " needs " + std::to_string(needs) + " dictionary entries of " + std::to_string(entries));
               if (xyz.size() != (int)e.xyz.size() || (xyz.size() > 0 && memcmp(xyz.data(), e.xyz.data(), e.xyz.size()) != 0))
                  fault(where + " coordinates differ");
               if (i >= counts.size() || counts[i] != e.sim)
                  fault(where + " bit count differs");
               for (int k = 0; k < fp_bits; k++)
                  if (columns[k]->get(i) != (((e.bits >> k) & 1) != 0))
                  {
                     fault(where + " fingerprint bit " + std::to_string(k) + " differs");
                     break;
                  }
            }
         }
      }
      catch (...)
      {
         for (ZeltoPgExternalBitset *c : columns)
            delete c;
         throw;
      }
      for (ZeltoPgExternalBitset *c : columns)
         delete c;
      if (present_total != index.getStructuresCount())
         fault("count " + std::to_string(index.getStructuresCount()) + " but " + std::to_string(present_total) + " present");
      if (nfaults > 0)
         return "FAIL (" + std::to_string(nfaults) + " faults)\n" + faults;
      return "ok " + std::to_string(present_total) + " structures in " + std::to_string(index.getSectionsCount()) +
             " sections, dictionary of " + std::to_string(entries) + " entries";
   }
} // namespace

ZELTO_PG_FUNCTION(zelto_test_storage_build)
{
   Scratch s(PG_GETARG_OID(0));
   int fp_bits = PG_GETARG_INT32(1), count = PG_GETARG_INT32(2), seed = PG_GETARG_INT32(3);
   {
      Engine engine;
      engine.fp_size = fp_bits;
      Config config;
      ZeltoPgIndex index(s.rel);
      // as a build of that many rows: its first section takes them
      index.setExpectedStructures(count);
      index.writeBegin(engine, config);
      ZeltoPgFpData r;
      int entries = 0;
      for (int k = 0; k < count; k++)
      {
         if ((k & 1023) == 0)
            interrupts();
         entries += k % 3;
         makeRecord(r, seed, k, fp_bits, entries);
         index.insertStructure(r);
      }
      dictionaryOf(entries, engine.dict);
      index.writeDictionary(engine);
      index.writeMetaInfo();
   }
   PG_RETURN_INT32(count);
}

ZELTO_PG_FUNCTION(zelto_test_storage_append)
{
   Scratch s(PG_GETARG_OID(0));
   int count = PG_GETARG_INT32(1), seed = PG_GETARG_INT32(2);
   Array<char> stored;
   for (int k = 0; k < count; k++)
   {
      interrupts();
      // as an insert does: the stored dictionary grows by the entries the new record needs
      ZeltoPgIndex index(s.rel);
      index.updateBegin();
      index.readDictionary(stored);
      std::string why;
      int entries = entriesOf(stored, why);
      if (entries < 0)
         throw ZeltoPgError("insert %d: %s", k, why.c_str());
      entries += 1 + (int)(mix((uint64_t)(seed * SEED_BLOCKS + k)) % 5);
      ZeltoPgFpData r;
      makeRecord(r, seed, k, index.getFpSize(), entries);
      index.insertStructure(r);
      Engine engine;
      dictionaryOf(entries, engine.dict);
      index.writeDictionary(engine);
      index.writeMetaInfo();
   }
   PG_RETURN_INT32(count);
}

ZELTO_PG_FUNCTION(zelto_test_storage_append_one)
{
   Scratch s(PG_GETARG_OID(0));
   int count = PG_GETARG_INT32(1), seed = PG_GETARG_INT32(2);
   // One handle over several inserts, as a writer that crosses into a new section: the structures of the
   // section it leaves become visible then, and the dictionary they need must be stored by that time.
   ZeltoPgIndex index(s.rel);
   index.updateBegin();
   Array<char> stored;
   index.readDictionary(stored);
   std::string why;
   int entries = entriesOf(stored, why);
   if (entries < 0)
      throw ZeltoPgError("%s", why.c_str());
   Engine engine;
   index.setDictionarySource([&](int &size) {
      dictionaryOf(entries, engine.dict);
      return engine.getDictionary(size);
   });
   int checks = 0;
   for (int k = 0; k < count; k++)
   {
      interrupts();
      entries += 1 + (int)(mix((uint64_t)(seed * SEED_BLOCKS + k)) % 5);
      ZeltoPgFpData r;
      makeRecord(r, seed, k, index.getFpSize(), entries);
      index.insertStructure(r);
      // the same backend holds the writers' lock, which does not keep its own reader out
      std::string seen = check(s.rel);
      if (seen.compare(0, 2, "ok") != 0)
      {
         index.setDictionarySource(nullptr);
         return textResult("after insert " + std::to_string(k) + ": " + seen);
      }
      checks++;
   }
   index.writeMetaInfo();
   index.setDictionarySource(nullptr);
   std::string last = check(s.rel);
   return textResult(std::to_string(checks) + " checks, then " + last);
}

ZELTO_PG_FUNCTION(zelto_test_storage_remove)
{
   Scratch s(PG_GETARG_OID(0));
   int modulo = PG_GETARG_INT32(1);
   int removed = 0;
   {
      // the walk of a bulk delete
      ZeltoPgIndex index(s.rel);
      index.updateBegin();
      ZeltoPgExternalBitset present(64000);
      for (int sec = 0; sec < index.getSectionsCount(); sec++)
      {
         interrupts();
         index.getSectionBitset(sec, present);
         for (int i = present.nextSetBit(0); i != -1; i = present.nextSetBit(i + 1))
         {
            ItemPointerData tid;
            index.readTidItem(sec, i, tid);
            if (ItemPointerGetBlockNumberNoCheck(&tid) % (unsigned)modulo == 0)
            {
               index.removeStructure(sec, i);
               removed++;
            }
         }
      }
      index.writeMetaInfo();
   }
   PG_RETURN_INT32(removed);
}

ZELTO_PG_FUNCTION(zelto_test_storage_check)
{
   Scratch s(PG_GETARG_OID(0));
   std::string text = check(s.rel);
   return textResult(text);
}
