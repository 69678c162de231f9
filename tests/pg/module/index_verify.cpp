// zelto_test_index_verify(index): the consistency of a molecule or reaction index of the module, as a crash
// may have left it: "ok N structures in S sections, dictionary D bytes" or "FAIL" and the first faults.
//    - the meta words: fixed values, the section count and the last section's first block, the structures
//      count equal to the present structures of all sections;
//    - the section directory: section 0 after the head, each next one right after the pages of the one before,
//      every section inside the relation; each section's info record (map and fingerprint pages as the meta
//      page says, blob pages and current pages in range, a fingerprint backlog that names added structures);
//    - the dictionary: a loadable image of the size the meta page's chunk count allows;
//    - every present structure: its compact record decodes with the stored dictionary (a record that needed
//      entries the dictionary does not hold fails), its heap tuple id is valid.
// zelto_test_fp_columns(index): for each fingerprint bit, the present structures that have it, numbered in
// the order of the index (the sections one after another), as "bit:count:hash" words: what tells two indexes
// over the same rows in the same order apart by their fingerprint bits, whatever their sections' sizes.

#include <string>
#include <vector>

#include "foundation/lzw_dictionary.h"
#include "foundation/scanner.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/molecule.h"
#include "pg_core/zelto_pg_index.h"
#include "reaction/crf_loader.h"
#include "reaction/reaction.h"
#include "tests/pg/module/bridge_support.h"

using namespace tavrel;

namespace
{
   struct Verify
   {
      std::string faults;
      int count = 0;

      void fault(const std::string &s)
      {
         if (count++ < 8)
            faults += "\n" + s;
      }
   };

   std::string fpColumns(Relation rel)
   {
      ZeltoPgIndex index(rel);
      index.readBegin();
      const int bits = index.getFpSize(), sections = index.getSectionsCount();
      std::vector<uint64_t> hashes((size_t)bits, 1469598103934665603ULL);
      std::vector<int> counts((size_t)bits, 0);
      ZeltoPgExternalBitset present(64000), column(64000);
      long long ordinal = 0;
      for (int s = 0; s < sections; s++)
      {
         index.getSectionBitset(s, present);
         std::vector<long long> numbers(64000, -1);
         for (int i = present.nextSetBit(0); i != -1; i = present.nextSetBit(i + 1))
            numbers[(size_t)i] = ordinal++;
         for (int k = 0; k < bits; k++)
         {
            column.copy(present);
            index.andWithBitset(s, k, column);
            for (int i = column.nextSetBit(0); i != -1; i = column.nextSetBit(i + 1))
            {
               counts[(size_t)k]++;
               hashes[(size_t)k] = (hashes[(size_t)k] ^ (uint64_t)numbers[(size_t)i]) * 1099511628211ULL;
            }
         }
      }
      std::string out;
      for (int k = 0; k < bits; k++)
         if (counts[(size_t)k] > 0)
            out += std::to_string(k) + ":" + std::to_string(counts[(size_t)k]) + ":" + std::to_string(hashes[(size_t)k]) + " ";
      return std::to_string(ordinal) + " structures " + out;
   }

   std::string verify(Relation rel)
   {
      Verify v;
      ZeltoPgGuard guard;
      auto server = [&](auto body) {
         if (!guard.run(body))
            throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
      };
      BlockNumber blocks = 0;
      server([&] { blocks = RelationGetNumberOfBlocksInFork(rel, MAIN_FORKNUM); });
      if (blocks == 0)
         return "ok empty";
      ZeltoPgIndex index(rel);
      index.readMetaInfo();
      auto word = [&](int w) { return index.getMetaWord(w); };
      if (word(ZeltoPgIndex::META_ZERO) != 0 || word(ZeltoPgIndex::META_MAP_PAGES) != ZeltoPgIndex::MAP_PAGES ||
          word(ZeltoPgIndex::META_FP_SIZE) <= 0 || word(ZeltoPgIndex::META_DICT_FIRST) != ZeltoPgIndex::FIRST_DICT_BLOCK ||
          word(ZeltoPgIndex::META_SECTIONS) < 1 || (word(ZeltoPgIndex::META_TYPE) != 1 && word(ZeltoPgIndex::META_TYPE) != 2))
         v.fault("meta words out of their ranges");
      if (v.count > 0)
         return "FAIL" + v.faults;

      Array<char> bytes;
      index.readDictionary(bytes);
      int pages = word(ZeltoPgIndex::META_DICT_PAGES);
      if (bytes.size() > pages * ZeltoPgIndex::DICT_CHUNK || (pages > 0 && bytes.size() <= (pages - 1) * ZeltoPgIndex::DICT_CHUNK))
         v.fault("dictionary of " + std::to_string(bytes.size()) + " bytes in " + std::to_string(pages) + " pages");
      LzwDict dict;
      try
      {
         BufferScanner scanner(bytes.data(), bytes.size());
         dict.load(scanner);
      }
      catch (const Exception &e)
      {
         v.fault(std::string("dictionary: ") + e.message());
      }

      int sections = word(ZeltoPgIndex::META_SECTIONS);
      int expected_first = index.getFirstSectionBlock();
      int present_total = 0;
      ZeltoPgExternalBitset present(64000);
      Array<char> cmf;
      int previous_words = 0;
      for (int s = 0; s < sections && v.count == 0; s++)
      {
         server([] { CHECK_FOR_INTERRUPTS(); });
         int first = index._getSectionOffset(s);
         std::string where = "section " + std::to_string(s);
         if (first != expected_first)
            v.fault(where + " at block " + std::to_string(first) + ", expected " + std::to_string(expected_first));
         if (s == sections - 1 && first != word(ZeltoPgIndex::META_LAST_SECTION))
            v.fault(where + " is the last but the meta page names block " + std::to_string(word(ZeltoPgIndex::META_LAST_SECTION)));
         ZeltoPgSection &section = index._jumpToSection(s);
         const ZeltoPgSection::Info &info = section.getInfo();
         int size = section.getPagesCount();
         const bool full = section.getColumnWords() == ZeltoPgSection::FULL_WORDS;
         if ((full && info.map_pages != word(ZeltoPgIndex::META_MAP_PAGES)) || info.fp_pages != word(ZeltoPgIndex::META_FP_SIZE) ||
             info.map_pages * ZeltoPgBufferCacheMap::ENTRIES < section.getCapacity())
            v.fault(where + ": map or fingerprint pages differ from the meta page's");
         // sections grow one capacity at a time (an index of the full layout has full sections only)
         if (word(ZeltoPgIndex::META_LAYOUT) == ZeltoPgIndex::LAYOUT_FULL ? !full
                                                                          : (s > 0 && section.getColumnWords() != ZeltoPgSection::nextWords(previous_words)))
            v.fault(where + ": " + std::to_string(section.getColumnWords()) + " words per column after " +
                    std::to_string(previous_words));
         previous_words = section.getColumnWords();
         if (s < sections - 1 && info.section_size != size)
            v.fault(where + ": size " + std::to_string(info.section_size) + " but " + std::to_string(size) + " pages");
         if ((BlockNumber)(first + size) > blocks)
            v.fault(where + " ends past the relation");
         if (info.cmf_page >= info.blob_pages || info.xyz_page >= info.blob_pages)
            v.fault(where + ": current blob page out of range");
         if (section.getBacklogCount() > info.structures_count)
            v.fault(where + ": backlog longer than the structures");
         expected_first = first + size;

         index.getSectionBitset(s, present);
         for (int i = present.nextSetBit(0); i != -1 && v.count == 0; i = present.nextSetBit(i + 1))
         {
            present_total++;
            std::string at = "structure (" + std::to_string(s) + ", " + std::to_string(i) + ")";
            if (i >= info.structures_count)
            {
               v.fault(at + " present beyond the section's count " + std::to_string(info.structures_count));
               break;
            }
            ItemPointerData tid;
            index.readTidItem(s, i, tid);
            if (!ItemPointerIsValid(&tid))
               v.fault(at + ": invalid heap tuple id");
            try
            {
               index.readCmfItem(s, i, cmf);
               BufferScanner scanner(cmf.data(), cmf.size());
               if (word(ZeltoPgIndex::META_TYPE) == 1)
               {
                  Molecule mol;
                  CmfLoader loader(dict, scanner);
                  loader.loadMolecule(mol);
               }
               else
               {
                  Reaction rxn;
                  CrfLoader loader(dict, scanner);
                  loader.loadReaction(rxn);
               }
            }
            catch (const Exception &e)
            {
               v.fault(at + ": " + e.message());
            }
         }
      }
      if (v.count == 0 && present_total != word(ZeltoPgIndex::META_STRUCTURES))
         v.fault("the meta page counts " + std::to_string(word(ZeltoPgIndex::META_STRUCTURES)) + " structures, " +
                 std::to_string(present_total) + " are present");
      if (v.count > 0)
         return "FAIL" + v.faults;
      return "ok " + std::to_string(present_total) + " structures in " + std::to_string(sections) + " sections, dictionary " +
             std::to_string(bytes.size()) + " bytes";
   }
} // namespace

namespace
{
   Datum onIndex(PG_FUNCTION_ARGS, std::string (*body)(Relation))
   {
      Oid oid = PG_GETARG_OID(0);
      Relation rel = nullptr;
      ZeltoPgGuard guard;
      if (!guard.run([&] { rel = index_open(oid, AccessShareLock); }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
      std::string text;
      try
      {
         text = body(rel);
      }
      catch (...)
      {
         guard.run([&] { index_close(rel, AccessShareLock); });
         throw;
      }
      if (!guard.run([&] { index_close(rel, AccessShareLock); }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
      return zelto_test::textResult(text);
   }
} // namespace

ZELTO_PG_FUNCTION(zelto_test_fp_columns)
{
   return onIndex(fcinfo, fpColumns);
}

ZELTO_PG_FUNCTION(zelto_test_index_verify)
{
   return onIndex(fcinfo, verify);
}
