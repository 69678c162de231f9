// Storage edge cases on the pages of a scratch index (access method zelto_test_pages, whose indexes the
// server builds empty and never reads):
//    zelto_test_storage_caches(index)             blob, map and bitset pages in both modes
//    zelto_test_storage_section(index, scenario)  sections: first, both, room, full, removed, backlog, run,
//                                                 empty
//    zelto_test_storage_index(index, scenario)    index file: layout, dict, sections, limit, bounds, removed
// Each answers one line per observation; an expected failure prints its message.

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <algorithm>
#include <string>
#include <vector>

#include "pg_common/zelto_pg_buffer_cache.h"
#include "pg_core/zelto_pg_section.h"
#include "pg_core/zelto_pg_index.h"
#include "tests/pg/module/bridge_support.h"

using namespace tavrel;
using zelto_test::textArg;
using zelto_test::textResult;

namespace
{
   // Collects the answer of a scenario, one observation per line. The newline is put before each
   // line but the first, so the finished text has none at its end.
   struct Lines
   {
      std::string text;

      // The format is argument 2 and the variadic part argument 3 in the attribute because the
      // implicit this counts as argument 1. A line is cut at 2047 characters by the size of buf,
      // so long lists of bits need a short fixture.
      void add(const char *format, ...) TAVREL_PRINTF_METHOD(2, 3)
      {
         char buf[2048];
         va_list args;
         va_start(args, format);
         vsnprintf(buf, sizeof(buf), format, args);
         va_end(args);
         if (!text.empty())
            text += '\n';
         text += buf;
      }

      // Runs f; a failure of the module prints its message.
      void attempt(const char *what, const std::function<void()> &f)
      {
         // Only Exception is caught here; anything else leaves the scenario and ends the call.
         // Lines that f adds itself come before the line of its outcome.
         try
         {
            f();
            add("%s: ok", what);
         }
         catch (const Exception &e)
         {
            add("%s: %s", what, e.message());
         }
      }
   };

   // The scratch index, open for the call.
   struct Scratch
   {
      Relation rel = nullptr;

      // Opening goes through the guard, which reports a server error as a false return that is
      // then thrown as a C++ exception. When this throws, the destructor does not run, so
      // index_close never sees a relation that was not opened.
      explicit Scratch(Oid oid)
      {
         ZeltoPgGuard guard;
         if (!guard.run([&] { rel = index_open(oid, RowExclusiveLock); }))
            throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
      }

      // A destructor may run while another exception unwinds, so a failed close must not be thrown
      // from here. It is handed to zeltoPgKeepFailure instead.
      ~Scratch()
      {
         ZeltoPgGuard guard;
         Relation r = rel;
         if (!guard.run([&] { index_close(r, RowExclusiveLock); }))
            zeltoPgKeepFailure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
      }

      int blocks()
      {
         // The block count is asked of the server each time and not remembered, so two calls
         // around an operation show how many blocks it added.
         ZeltoPgGuard guard;
         BlockNumber n = 0;
         Relation r = rel;
         if (!guard.run([&] { n = RelationGetNumberOfBlocksInFork(r, MAIN_FORKNUM); }))
            throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
         return (int)n;
      }

      // An integer of the data block of a page, read under a short shared lock.
      long long dataAt(int block, int offset, int width)
      {
         // The page lock lasts until the return, as the buffer is a local. The value is copied
         // with memcpy because the offset need not be aligned for its type. Width 2 is read
         // unsigned and width 4 signed, and every other width reads 8 bytes. The caller must keep
         // offset plus width inside the data block, whose length is not compared here.
         ZeltoPgBuffer page(rel, (unsigned)block, ZeltoPgBuffer::ACCESS_SHARE);
         int length = 0;
         const char *data = page.getIndexData(length);
         long long v = 0;
         if (width == 2)
         {
            uint16_t x;
            memcpy(&x, data + offset, 2);
            v = x;
         }
         else if (width == 4)
         {
            int32_t x;
            memcpy(&x, data + offset, 4);
            v = x;
         }
         else
            memcpy(&v, data + offset, 8);
         return v;
      }

      int dataLength(int block)
      {
         ZeltoPgBuffer page(rel, (unsigned)block, ZeltoPgBuffer::ACCESS_SHARE);
         int length = 0;
         page.getIndexData(length);
         return length;
      }

      // The LSN serves as a mark of change: a logged write to a page moves it, so two equal
      // readings tell that the page was not rewritten in between. Scenarios take one reading
      // before and one after a step and compare them.
      XLogRecPtr pageLsn(int block)
      {
         ZeltoPgBuffer page(rel, (unsigned)block, ZeltoPgBuffer::ACCESS_SHARE);
         return PageGetLSN(BufferGetPage(page.getBuffer()));
      }
   };

   void fill(Array<char> &bytes, int length, char c)
   {
      bytes.clear_resize(length);
      if (length > 0)
         memset(bytes.data(), c, (size_t)length);
   }

   std::string describe(const Array<char> &bytes)
   {
      return std::to_string(bytes.size()) + " bytes " + zelto_test::runs(bytes.data(), bytes.size());
   }

   // Prints the raw fields, the block number as its high and low 16 bits, so an invalid pointer
   // can be printed too. Block 70000 with offset 3 gives (1,4464,3), since 70000 = 65536 + 4464;
   // an invalid pointer gives (65535,65535,0).
   std::string pointer(const ItemPointerData &p)
   {
      return "(" + std::to_string(p.ip_blkid.bi_hi) + "," + std::to_string(p.ip_blkid.bi_lo) + "," +
             std::to_string(p.ip_posid) + ")";
   }

   ItemPointerData tid(unsigned block, unsigned offset)
   {
      ItemPointerData p;
      ItemPointerSet(&p, block, (OffsetNumber)offset);
      return p;
   }

   // nextSetBit answers -1 when no bit is left, so an empty set prints as {}.
   std::string bitsOf(ZeltoPgExternalBitset &set)
   {
      std::string s;
      for (int i = set.nextSetBit(0); i != -1; i = set.nextSetBit(i + 1))
         s += (s.empty() ? "" : " ") + std::to_string(i);
      return "{" + s + "}";
   }

   //
   // Page caches
   //

   std::string cachesScenario(Scratch &s)
   {
      // The block numbers used below are fixed and go up from 0, so the scratch index must have no
      // pages when this starts. Each handle lives in a block of its own: its end closes the page,
      // and the lines after it look at what was stored.
      Lines out;
      Array<char> a, b, big, got;
      fill(a, 100, 'a');
      fill(b, 100, 'b');

      // blob pages, blocks 0 and 1
      {
         // Both pages are in creation mode. A record takes 4 bytes besides its data, so the second
         // record of 100 bytes belongs at offset 104.
         ZeltoPgBufferCacheBin bin(0, s.rel, true);
         ZeltoPgBufferCacheBin room(1, s.rel, true);
         int first = bin.addBin(a);
         int second = bin.addBin(b);
         out.add("new blob page: addBin(100) = %d, addBin(100) = %d", first, second);
         out.add("empty page: isEnoughSpace(8139) %d, isEnoughSpace(8140) %d", room.isEnoughSpace(8139),
                 room.isEnoughSpace(8140));
         room.addBin(a);
         // The page has 104 bytes in use by now. 104 + 8035 = 8139 stays below the limit of 8140
         // and 104 + 8036 = 8140 reaches it, the same two sides as 8139 and 8140 on the empty
         // page.
         out.add("after 100 bytes: isEnoughSpace(8035) %d, isEnoughSpace(8036) %d", room.isEnoughSpace(8035),
                 room.isEnoughSpace(8036));
         out.attempt("page in creation has no tuple yet", [&] { s.dataLength(0); });
      }
      out.add("written: data block %d bytes, U = %lld", s.dataLength(0), s.dataAt(0, 0, 4));
      {
         ZeltoPgBufferCacheBin bin(0, s.rel, false);
         bin.readBin(0, got);
         out.add("page mode readBin(0): %s", describe(got).c_str());
         bin.readBin(104, got);
         out.add("page mode readBin(104): %s", describe(got).c_str());
         // Offset 208 is the used length after two records of 104 bytes, so no record begins
         // there.
         out.attempt("readBin(208)", [&] { bin.readBin(208, got); });
         fill(big, 8000, 'c');
         out.attempt("addBin(8000) at U = 208", [&] { bin.addBin(big); });
         // 208 + 7931 = 8139 is the longest record the page still takes. With its 4 extra bytes
         // the used length becomes 208 + 7935 = 8143, which is what the stored page is compared
         // with after the handle closes.
         fill(big, 7931, 'd');
         int offset = bin.addBin(big);
         out.add("addBin(7931) at U = 208: offset %d, U = %d", offset, bin.getUsedLength());
      }
      out.add("stored: U = %lld", s.dataAt(0, 0, 4));
      {
         // This page already has 104 bytes in use from the record added above, so a record of 8140
         // bytes can only go in by replacing them. One byte more tries the other side of the
         // limit.
         ZeltoPgBufferCacheBin bin(1, s.rel, false);
         fill(big, 8140, 'e');
         int written = bin.writeBin(big);
         out.add("writeBin(8140) = %d, U = %d", written, bin.getUsedLength());
         fill(big, 8141, 'f');
         out.attempt("writeBin(8141)", [&] { bin.writeBin(big); });
      }
      {
         // A new handle is opened so that the answer comes from the stored page and not from what
         // the previous handle remembered of the refused write.
         ZeltoPgBufferCacheBin bin(1, s.rel, false);
         bin.readBin(0, got);
         out.add("after the refused write: U = %d, readBin(0): %s", bin.getUsedLength(), describe(got).c_str());
      }

      // map page, block 2
      {
         // A map page has 440 entries, so 0 and 439 are its ends, and 440 and -1 lie just outside
         // them. Block 70000 needs both halves of the block number, and the invalid pointer stands
         // for a structure without coordinates. Entry 1 is left unset on purpose and shows below
         // what a new page holds by default.
         ZeltoPgBufferCacheMap map(2, s.rel, true);
         ItemPointerData none;
         ItemPointerSetInvalid(&none);
         map.setTidItem(0, tid(70000, 3));
         map.setCmfItem(439, tid(2, 104));
         map.setXyzItem(439, none);
         out.attempt("new map setTidItem(440)", [&] { map.setTidItem(440, none); });
         out.attempt("new map setTidItem(-1)", [&] { map.setTidItem(-1, none); });
      }
      out.add("map data block %d bytes", s.dataLength(2));
      {
         ZeltoPgBufferCacheMap map(2, s.rel, false);
         ZeltoPgBufferCacheMap::Entry e;
         for (int i : {0, 1, 439})
         {
            map.getEntry(i, e);
            out.add("entry %d: tid %s cmf %s xyz %s", i, pointer(e.tid).c_str(), pointer(e.cmf).c_str(),
                    pointer(e.xyz).c_str());
         }
         // Entries are now set and read on a stored page, a different path from the creation mode
         // above, so the range limits are tried again here.
         map.setTidItem(5, tid(9, 9));
         ItemPointerData p;
         map.getTidItem(5, p);
         out.add("page mode entry 5: tid %s", pointer(p).c_str());
         out.attempt("page mode getTidItem(440)", [&] { map.getTidItem(440, p); });
         out.attempt("page mode getTidItem(-1)", [&] { map.getTidItem(-1, p); });
      }

      // bitset page, block 3
      {
         ZeltoPgBufferCacheFp fp(3, s.rel, true);
         // Bits 5 and 63999 lie in the first and the last word: 63999 / 64 is word 999, so 1000
         // words are in use. The data block starts with two 8-byte counters, the bits and the
         // words in use, and the words follow from offset 16.
         fp.setBit(5, true);
         fp.setBit(63999, true);
      }
      out.add("bitset data block %d bytes: bits %lld, words in use %lld", s.dataLength(3), s.dataAt(3, 0, 8),
              s.dataAt(3, 8, 8));
      {
         ZeltoPgBufferCacheFp fp(3, s.rel, false);
         out.add("getBit(5) %d, getBit(6) %d", fp.getBit(5), fp.getBit(6));
         // Bit 70 is bit 6 of word 1, so that word, read at offset 16 + 8 after the handle closes,
         // has the value 64.
         fp.setBit(70, true);
         out.add("setBit(70): getBit(70) %d", fp.getBit(70));
         ZeltoPgExternalBitset copy(64000);
         fp.getCopy(copy);
         out.add("getCopy: %s", bitsOf(copy).c_str());
         // The page holds 5, 70 and 63999, so of the candidates 5, 6 and 70 the AND must leave 5
         // and 70. It changes the candidates and not the page.
         ZeltoPgExternalBitset candidates(64000);
         candidates.set(5);
         candidates.set(6);
         candidates.set(70);
         fp.andWithBitset(candidates);
         out.add("andWithBitset {5 6 70}: %s", bitsOf(candidates).c_str());
         // Clears the only bit of the last word. The highest bit left is 70, so the words-in-use
         // counter read next tells whether a clear shortens the used part.
         fp.setBit(63999, false);
      }
      out.add("after clearing 63999: words in use %lld, word 1 = %lld", s.dataAt(3, 8, 8), s.dataAt(3, 16 + 8, 8));

      // packed bitset page, block 4: 62 columns of 16 words side by side
      {
         ZeltoPgBufferCacheFp fp(4, s.rel, true, 62, 16);
         // A packed page has no counters in front: column c begins at word 16 * c. Bit 1023 of
         // column 1 is the top bit of its word 15, at byte 8 * (16 + 15), and prints as a negative
         // number because dataAt is signed. Bit 64 of column 61 is the lowest bit of word 1 and
         // prints as 1.
         fp.selectColumn(0).setBit(0, true);
         fp.selectColumn(1).setBit(1023, true);
         fp.selectColumn(61).setBit(64, true);
         // A column of 16 words has bits 0 to 1023. Taken without a limit, bit 1024 would fall on
         // the first word of the next column.
         out.attempt("new packed page setBit(1024)", [&] { fp.selectColumn(2).setBit(1024, true); });
      }
      out.add("packed data block %d bytes: column 0 word 0 = %lld, column 1 word 15 = %lld, column 61 word 1 = %lld",
              s.dataLength(4), s.dataAt(4, 0, 8), s.dataAt(4, 8 * (16 + 15), 8), s.dataAt(4, 8 * (61 * 16 + 1), 8));
      {
         ZeltoPgBufferCacheFp fp(4, s.rel, false, 62, 16);
         // selectColumn changes the handle itself, so fp.getBit(0) still reads column 1 here. The
         // three reads are separate declarators, which run from left to right; as arguments of one
         // call their order would be unspecified and they could read the wrong column.
         const bool high = fp.selectColumn(1).getBit(1023), low = fp.getBit(0), first = fp.selectColumn(0).getBit(0);
         out.add("column 1: getBit(1023) %d, getBit(0) %d; column 0: getBit(0) %d", high, low, first);
         ZeltoPgPageChange change(s.rel);
         // Word 14 begins at bit 896, so 6 sets bits 897 and 898, and word 15 begins at bit 960,
         // so 1 sets bit 960. The words are registered in the page change and reach the page with
         // its commit, which must therefore come before the copy is taken.
         uint64_t words[2] = {6, 1};
         fp.selectColumn(2).orWords(14, words, 2, change);
         change.commit();
         ZeltoPgExternalBitset copy(64000);
         // A bit left over in the target, past the 1024 bits of a column, shows whether getCopy
         // replaces the old content or adds to it.
         copy.set(5000);
         fp.getCopy(copy);
         out.add("column 2 after orWords(14, {6, 1}): %s, words in use %lld", bitsOf(copy).c_str(), copy.wordsInUse());
         // Column 61 holds bit 64 alone, so 64 is the one candidate it can confirm. Candidate 2000
         // lies beyond the column and covers candidates that reach further than the column does.
         ZeltoPgExternalBitset candidates(64000);
         for (int i : {0, 64, 65, 900, 1023})
            candidates.set(i);
         candidates.set(2000);
         fp.selectColumn(61).andWithBitset(candidates);
         out.add("column 61 andWithBitset {0 64 65 900 1023 2000}: %s", bitsOf(candidates).c_str());
         // Answers come back by position in the list, one char each: only the middle one, bit 64,
         // is set in column 61.
         int positions[3] = {0, 64, 1023};
         char has[3];
         fp.getBits(positions, 3, has);
         out.add("column 61 getBits {0 64 1023}: %d %d %d", has[0], has[1], has[2]);
         out.attempt("packed page getBits(1024)", [&] {
            int beyond = 1024;
            fp.getBits(&beyond, 1, has);
         });
         fp.selectColumn(1).setBit(1023, false);
         // Reads the neighbouring column again after the clear, to show that changing one column
         // leaves the others on the page alone.
         const bool cleared = fp.getBit(1023), other = fp.selectColumn(61).getBit(64);
         out.add("column 1 after clearing 1023: getBit(1023) %d; column 61 getBit(64) %d", cleared, other);
      }
      // 63 columns of 16 words need 63 * 128 = 8064 bytes, one column more than the 62 used above.
      // The handle is built inside the attempt because its constructor is the call whose outcome
      // is wanted.
      out.attempt("a packed page wider than a page", [&] { ZeltoPgBufferCacheFp fp(5, s.rel, false, 63, 16); });
      return out.text;
   }

   //
   // Sections
   //

   void record(ZeltoPgFpData &r, int n, int cmf, int xyz, const std::vector<int> &bits)
   {
      // Everything in a record follows from n, so a later read can be compared without keeping the
      // records. The offset runs from 1 to 7 and is never 0, which would make the pointer invalid:
      // n = 9 gives block 1009, offset 3.
      ItemPointerData t = tid((unsigned)(1000 + n), (unsigned)(n % 7 + 1));
      r.setTidItem(&t);
      Array<char> bytes;
      fill(bytes, cmf, (char)('A' + n % 26));
      r.setCmf(bytes.data(), bytes.size());
      fill(bytes, xyz, (char)('a' + n % 26));
      r.setXyz(bytes.data(), bytes.size());
      // The buffer has 64 bits, so each value in bits must be from 0 to 63. Bit 10 goes to byte 1
      // with mask 4.
      unsigned char fp[8] = {0};
      for (int k : bits)
         fp[k / 8] |= (unsigned char)(1 << (k % 8));
      r.setFingerPrints(fp, 64);
      // The count is never 0 and fits 16 bits for any n from 0 up: the modulus keeps it between 1
      // and 60000, so structure 63999 gets 3999 + 1 = 4000.
      r.setSimFpBitsCount((uint16_t)(n % 60000 + 1));
   }

   // Adds the numbers from up to, but not including, to. The checks by position take n for the
   // structure's index in the section, so calls must go on from 0 without gaps. One record object
   // is refilled for each structure.
   void addStructures(ZeltoPgSection &section, int from, int to, int cmf, int xyz)
   {
      ZeltoPgFpData r;
      for (int n = from; n < to; n++)
      {
         record(r, n, cmf, xyz, {n % 8, 8 + n % 3});
         section.addStructure(r);
      }
   }

   std::string entryOf(ZeltoPgSection &section, int n)
   {
      ZeltoPgBufferCacheMap::Entry e;
      // A map page has 440 entries, so structure 440 is entry 0 of page 1.
      section.getMapBufferCache(n / 440).getEntry(n % 440, e);
      return "tid " + pointer(e.tid) + " cmf " + pointer(e.cmf) + " xyz " + pointer(e.xyz);
   }

   std::string infoOf(const ZeltoPgSection &section)
   {
      const ZeltoPgSection::Info &i = section.getInfo();
      char buf[256];
      snprintf(buf, sizeof(buf), "count %d, M %d, F %d, B %d, size %d, cmf page %d, xyz page %d, removed %d",
               i.structures_count, i.map_pages, i.fp_pages, i.blob_pages, i.section_size, i.cmf_page, i.xyz_page,
               i.has_removed);
      return buf;
   }

   // Every fingerprint bit against structures 0 .. count - 1 of the fixture's rule (bits n % 8 and
   // 8 + n % 3): how many structures the screening answers wrongly, a missing or an extra bit alike.
   int screeningMisses(ZeltoPgSection &section, int count, int bits)
   {
      // Each bit is asked in three ways, so one wrong bit can be counted up to three times: by the
      // AND, by the list of all positions and by the sparse list. Zero is the result that matters,
      // not the size of another one.
      int wrong = 0;
      for (int bit = 0; bit < bits; bit++)
      {
         // All structures start as candidates. The AND can only take bits away, so what is left
         // must be exactly the structures that have the bit.
         ZeltoPgExternalBitset got(64000);
         for (int n = 0; n < count; n++)
            got.set(n);
         section.andWithFingerprintBit(bit, got);
         for (int n = 0; n < count; n++)
            if (got.get(n) != (bit == n % 8 || bit == 8 + n % 3))
               wrong++;
         // the same answers by position: for every structure, and for every third from the second
         for (int step : {1, 3})
         {
            std::vector<int> positions;
            for (int n = step == 1 ? 0 : 1; n < count; n += step)
               positions.push_back(n);
            // Starts with 2, which is neither answer, so a position the call does not fill counts
            // as wrong too.
            std::vector<char> has(positions.size(), 2);
            section.getFingerprintBits(bit, positions.data(), (int)positions.size(), has.data());
            for (size_t i = 0; i < positions.size(); i++)
               if (has[i] != ((bit == positions[i] % 8 || bit == 8 + positions[i] % 3) ? 1 : 0))
                  wrong++;
         }
      }
      return wrong;
   }

   // Each scenario creates its section at block 0 and so needs a scratch index without pages.
   // Where a section is closed and opened again, the inner block is what ends the first handle, so
   // the second one reports what was stored and not what was remembered.
   std::string sectionScenario(Scratch &s, const std::string &scenario)
   {
      Lines out;
      // Sixteen fingerprint bits, each with a page of its own. The fixture sets bits 0 to 10 only,
      // so bits 11 to 15 must answer with no structure at all and reveal extra bits.
      const int F = 16;
      if (scenario == "first")
      {
         {
            // 146 map pages of 440 entries give 64240 slots, enough for the 64000 structures of a
            // full section; 145 pages would give 63800.
            ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_CREATE, 0, 146, F);
            out.add("new section: %d pages, %d blocks", section.getPagesCount(), s.blocks());
            addStructures(section, 0, 1, 10, 0);
            out.add("first structure: %s; blocks %d", entryOf(section, 0).c_str(), s.blocks());
            out.add("%s", infoOf(section).c_str());
         }
         // The zeros for map and fingerprint pages are placeholders: for an existing section the
         // counts come from its info page, as the printed line shows.
         ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_READ, 0, 0, 0);
         out.add("stored: %s", infoOf(section).c_str());
         Array<int> counts;
         section.readSectionBitsCount(counts);
         ZeltoPgExternalBitset present(64000);
         section.getSectionStructures(present);
         out.add("bit counts %d: [0] = %d, present %s, blob page 0 is block %d", counts.size(), counts[0],
                 bitsOf(present).c_str(), section.getBinBufferCache(0).getBlock());
      }
      else if (scenario == "both")
      {
         ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_CREATE, 0, 146, F);
         addStructures(section, 0, 1, 10, 20);
         out.add("first with coordinates: %s", entryOf(section, 0).c_str());
         addStructures(section, 1, 2, 10, 20);
         out.add("second: %s", entryOf(section, 1).c_str());
         out.add("%s", infoOf(section).c_str());
      }
      else if (scenario == "room")
      {
         // U + L reaching 8140 opens a new page, staying below takes the current one
         ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_CREATE, 0, 146, F);
         addStructures(section, 0, 1, 4000, 0); // U = 4004
         addStructures(section, 1, 2, 4135, 0); // 4004 + 4135 = 8139
         out.add("8139: %s", entryOf(section, 1).c_str());
         addStructures(section, 2, 3, 1, 0); // 8143 + 1
         out.add("8144: %s", entryOf(section, 2).c_str());
         addStructures(section, 3, 4, 8135, 0); // 5 + 8135 = 8140
         out.add("8140: %s", entryOf(section, 3).c_str());
         // Even an empty page does not take this record, as 0 + 8140 already reaches the limit, so
         // opening a new page cannot help.
         out.attempt("a record of 8140 bytes", [&] { addStructures(section, 4, 5, 8140, 0); });
         out.add("%s", infoOf(section).c_str());
      }
      else if (scenario == "full")
      {
         {
            ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_CREATE, 0, 146, F);
            // Records of one byte keep the blob pages few. The section is stopped one short of
            // 64000 to see the extended flag on both sides of the boundary.
            addStructures(section, 0, 63999, 1, 0);
            out.add("63999 structures: extended %d", section.isExtended());
            addStructures(section, 63999, 64000, 1, 0);
            out.add("64000 structures: extended %d", section.isExtended());
            out.attempt("one more", [&] { addStructures(section, 64000, 64001, 1, 0); });
         }
         ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_READ, 0, 0, 0);
         Array<int> counts;
         section.readSectionBitsCount(counts);
         // The numbers sit on page boundaries: 439 and 440 for map pages, 3999 and 4000 for bit
         // counts. The last structure, 63999, is entry 199 of map page 145 and entry 3999 of bit
         // count page 15.
         for (int n : {439, 440, 3999, 4000, 63999})
            out.add("structure %d: map page %d entry %d, %s, bit count %d (page %d entry %d)", n, n / 440, n % 440,
                    entryOf(section, n).c_str(), counts[n], n / 4000, n % 4000);
         ZeltoPgExternalBitset present(64000);
         section.getSectionStructures(present);
         // Bit 3 belongs to the structures with n % 8 = 3, one in eight, as 8 + n % 3 never gives
         // 3. Of 64000 present structures 8000 must remain.
         ZeltoPgExternalBitset bit(64000);
         bit.copy(present);
         section.getFpBufferCache(3).andWithBitset(bit);
         out.add("present %d, with fingerprint bit 3: %d, %s", present.bitsNumber(), bit.bitsNumber(),
                 infoOf(section).c_str());
      }
      else if (scenario == "removed")
      {
         {
            ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_CREATE, 0, 146, F);
            addStructures(section, 0, 3, 10, 0);
         }
         // Taken after the creating handle has closed, since its own last write to the info page
         // would otherwise move the LSN and spoil the comparison.
         XLogRecPtr lsn = s.pageLsn(0);
         {
            ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_READ, 0, 0, 0);
            Array<int> counts;
            section.readSectionBitsCount(counts);
         }
         out.add("closing a section opened for reading leaves its info page alone: %d", s.pageLsn(0) == lsn);
         {
            ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_UPDATE, 0, 0, 0);
            // a slot taken but never made visible: present bit clear, flag clear
            addStructures(section, 3, 4, 10, 0);
            out.add("uncommitted structure 3: removed %d, %s", section.isStructureRemoved(3), infoOf(section).c_str());
            // The same slot is removed twice to see by the returned values whether a repeated
            // removal is told from the first one.
            bool once = section.removeStructure(1);
            bool again = section.removeStructure(1);
            out.add("removeStructure(1) %d, again %d", once, again);
         }
         ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_READ, 0, 0, 0);
         ZeltoPgExternalBitset present(64000);
         section.getSectionStructures(present);
         out.add("reopened: removed 0 %d, 1 %d, 3 %d; present %s; %s", section.isStructureRemoved(0),
                 section.isStructureRemoved(1), section.isStructureRemoved(3), bitsOf(present).c_str(),
                 infoOf(section).c_str());
         out.attempt("adding through a section opened for reading", [&] { addStructures(section, 4, 5, 1, 0); });
      }
      else if (scenario == "backlog")
      {
         // Structures 5 and 6 with their fingerprints in a list backlog as earlier versions wrote it (entry:
         // uint16 structure, two zero bytes, the F / 8 fingerprint bytes, padding to 4), not in the pages.
         {
            ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_CREATE, 0, 146, F);
            addStructures(section, 0, 7, 10, 0);
         }
         {
            ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_UPDATE, 0, 0, 0);
            // Structure 5 has bits 5 and 10, structure 6 has bits 6 and 8. They are taken out of
            // the pages so that only the list written next can supply them.
            for (int n : {5, 6})
               for (int bit : {n % 8, 8 + n % 3})
                  section.getFpBufferCache(bit).setBit(n, false);
         }
         {
            ZeltoPgBuffer info(s.rel, 0, ZeltoPgBuffer::ACCESS_PIN);
            ZeltoPgPageChange change(s.rel);
            int slot = change.add(info);
            char *page = change.getPage(slot);
            // Two entries, 2 fingerprint bytes in each, 8 bytes per entry: 2 for the number, 2
            // zeros, 2 fingerprint bytes and 2 of padding. Mask 1 << 2 in the second fingerprint
            // byte is bit 10 of structure 5.
            int32_t head[3] = {2, F / 8, 8};
            unsigned char entries[16] = {5, 0, 0, 0, 1 << 5, 1 << 2, 0, 0, 6, 0, 0, 0, 1 << 6, 1 << 0, 0, 0};
            // The head ends at 32 + 12 = 44 and the two entries end at 44 + 16 = 60. pd_lower is
            // set to that end because bytes between pd_lower and pd_upper count as free space and
            // may be dropped when the page is logged.
            memcpy(page + 32, head, sizeof(head));
            memcpy(page + 44, entries, sizeof(entries));
            ((PageHeader)page)->pd_lower = 60;
            change.commit();
         }
         // every fingerprint bit answers the structures of the fixture's rule among those given
         auto screen = [&](ZeltoPgSection &section, int count) { return screeningMisses(section, count, F); };
         {
            // If the screening looked at the pages alone, structures 5 and 6 would each lack two
            // bits, so zero misses means that the list was read as well.
            ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_READ, 0, 0, 0);
            out.add("list: %d entries, ring %d; screening misses %d", section.getBacklogCount(), section.isBacklogRing(),
                    screen(section, 7));
         }
         {
            ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_UPDATE, 0, 0, 0);
            addStructures(section, 7, 8, 10, 0);
            out.add("list taking structure 7: %d entries, ring %d", section.getBacklogCount(), section.isBacklogRing());
            section.flushBacklog();
            out.add("flushed: %d entries, ring %d", section.getBacklogCount(), section.isBacklogRing());
         }
         {
            ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_READ, 0, 0, 0);
            out.add("pages alone: %d entries; screening misses %d", section.getBacklogCount(), screen(section, 8));
         }
         {
            // the empty list becomes a ring; a partial flush moves its start, later entries wrap around
            ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_UPDATE, 0, 0, 0);
            addStructures(section, 8, 9, 10, 0);
            out.add("ring: %d entries of %d; %s", section.getBacklogCount(), section.getBacklogCapacity(),
                    infoOf(section).c_str());
            // With structure 8 already in, 9 to 600 bring the ring to 593 entries.
            addStructures(section, 9, 601, 10, 0);
            Array<int> flushed;
            section.getBacklogStructures(flushed);
            // The bits must be in the pages before entries are dropped, or the fingerprints of the
            // dropped structures would be in neither place. All 593 get their bits, but only the
            // first 300 are dropped, which leaves 293. Adding 601 to 1325 brings 725 more, 1018 in
            // all.
            section.setBacklogBits();
            flushed.resize(300);
            section.dropFromBacklog(flushed);
            addStructures(section, 601, 1326, 10, 0);
            out.add("wrapped: %d entries", section.getBacklogCount());
         }
         {
            ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_READ, 0, 0, 0);
            out.add("read back: %d entries; screening misses %d", section.getBacklogCount(), screen(section, 1326));
         }
         {
            ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_UPDATE, 0, 0, 0);
            // The ring is full at this point, so entry 1019 makes it empty itself into the pages
            // first and then hold structure 1326 alone.
            addStructures(section, 1326, 1327, 10, 0);
            out.add("full ring taking one more: flushed first, %d entries", section.getBacklogCount());
         }
         {
            // inserts that find room write their entry beside entries they never read
            ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_UPDATE, 0, 0, 0);
            addStructures(section, 1327, 1330, 10, 0);
         }
         ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_READ, 0, 0, 0);
         out.add("after the flush and three more: %d entries; screening misses %d", section.getBacklogCount(), screen(section, 1330));
         {
            // a ring page number past the section's blob pages
            ZeltoPgBuffer info(s.rel, 0, ZeltoPgBuffer::ACCESS_PIN);
            ZeltoPgPageChange change(s.rel);
            int slot = change.add(info);
            // No section here has 1000 blob pages. The next attempt builds the section inside its
            // body because the ring is looked at while the section opens.
            int32_t bad = 1000;
            memcpy(change.getPage(slot) + 32 + 24, &bad, 4);
            change.commit();
         }
         out.attempt("a ring naming a page out of the section", [&] { ZeltoPgSection broken(s.rel, ZeltoPgSection::MODE_READ, 0, 0, 0); });
      }
      else if (scenario == "run")
      {
         // A run of structures added at once in an update goes past the backlog into the bit pages. Its
         // slots are taken before its bits are set and stay invisible until the index commits them, which
         // never happens here: the state a crash before that commit leaves. A structure added after the
         // run inherits no bit of it; a short run goes through the backlog.
         {
            ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_CREATE, 0, 146, F);
            addStructures(section, 0, 5, 10, 0);
         }
         auto run = [&](ZeltoPgSection &section, int from, int to) {
            // records owns the objects and pointers only lends them to the section, so the index
            // of the last structure is read before both go out of scope. The run must not be
            // empty, as the last element is taken without a test.
            PtrArray<ZeltoPgFpData> records;
            Array<ZeltoPgFpData *> pointers;
            for (int n = from; n < to; n++)
            {
               ZeltoPgFpData *r = records.add(new ZeltoPgFpData());
               // compact records of 150 bytes fill a blob page every 53; every fifth has coordinates
               record(*r, n, 150, n % 5 == 0 ? 40 : 0, {n % 8, 8 + n % 3});
               pointers.push(r);
            }
            section.addStructures(pointers.data(), pointers.size());
            return pointers[pointers.size() - 1]->getStructureIdx();
         };
         {
            ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_UPDATE, 0, 0, 0);
            // Two single structures, 5 and 6, go to the backlog first. The run then takes 7 to
            // 306, and the backlog must still count 2 because a long run does not pass through it.
            addStructures(section, 5, 7, 10, 0);
            int last = run(section, 7, 307);
            out.add("run of 300 after 2 single: last structure %d, %d backlog entries, %d pending, %s", last,
                    section.getBacklogCount(), section.getPendingCount(), infoOf(section).c_str());
         }
         {
            ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_READ, 0, 0, 0);
            ZeltoPgExternalBitset present(64000);
            section.getSectionStructures(present);
            Array<int> counts;
            section.readSectionBitsCount(counts);
            // Present must list 0 to 4 only, yet the screening is asked about all 307 slots, since
            // the bits are in place before the structures become visible. By the fixture's rule
            // the bit counts of 7 and 306 are 8 and 307.
            out.add("uncommitted: present %s; screening misses %d; bit counts 7: %d, 306: %d", bitsOf(present).c_str(),
                    screeningMisses(section, 307, F), counts[7], counts[306]);
            out.add("entries 7: %s; 10: %s; 306: %s", entryOf(section, 7).c_str(), entryOf(section, 10).c_str(),
                    entryOf(section, 306).c_str());
            Array<char> cmf;
            section.getBinBufferCache(6).readBin(0, cmf);
            out.add("blob page 6, first record: %d bytes of '%c'", cmf.size(), cmf.size() > 0 ? cmf[0] : '-');
         }
         {
            ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_UPDATE, 0, 0, 0);
            // Structure 307 takes the slot after the uncommitted run, and the short run takes 308
            // to 317. With the 2 entries from before, the backlog comes to 2 + 1 + 10 = 13.
            addStructures(section, 307, 308, 10, 0);
            int last = run(section, 308, 318);
            out.add("one more, then a run of 10: last structure %d, %d backlog entries", last, section.getBacklogCount());
         }
         ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_READ, 0, 0, 0);
         out.add("after them: screening misses %d; %s", screeningMisses(section, 318, F), infoOf(section).c_str());
      }
      else if (scenario == "empty")
      {
         {
            ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_CREATE, 0, 146, F);
         }
         ZeltoPgSection section(s.rel, ZeltoPgSection::MODE_READ, 0, 0, 0);
         Array<int> counts;
         section.readSectionBitsCount(counts);
         out.add("empty section: %d bit counts, %s", counts.size(), infoOf(section).c_str());
         // Valid fingerprint pages are 0 to 15 and map pages 0 to 145, so both numbers are the
         // first beyond. Blob page 0 is asked of a section that has taken no structure.
         out.attempt("fingerprint page 16", [&] { section.getFpBufferCache(F); });
         out.attempt("map page 146", [&] { section.getMapBufferCache(146); });
         out.attempt("blob page 0", [&] { section.getBinBufferCache(0); });
      }
      else
         out.add("unknown scenario");
      return out.text;
   }

   //
   // Index file
   //

   struct Engine
   {
      // Supplies the methods that writeBegin and writeDictionary call on their engine, which lets
      // an index be written without a real one. It is built by aggregate initialization, so the
      // order of the fields is the order of the values in Engine{16, 1, {}}.
      int fp_size;
      int type;
      Array<char> dict;

      int getFpSize()
      {
         return fp_size;
      }
      int getType()
      {
         return type;
      }
      // The pointer leads into dict and holds only until dict is resized or refilled.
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
         // The literal is split before the digit because a hex escape takes every hex digit that
         // follows, so the 1 would become part of the escape before it. The array has 27 bytes
         // with the closing zero of the literal, and only the 26 written out are copied.
         const char bytes[] = "\x01\x00\x00\x00\x09\x00\x00\x00nthreads\x00\x01\x00\x00\x00"
                              "1\x00\x00\x00\x00";
         out.clear_resize(26);
         memcpy(out.data(), bytes, 26);
      }
   };

   struct ConfigReader
   {
      int length = 0;
      std::string bytes;
      // Keeps its own copy of the bytes, so they can be printed after the index has finished with
      // the page.
      void deserialize(void *data, int len)
      {
         length = len;
         bytes.assign((const char *)data, (size_t)len);
      }
   };

   void dictionary(Array<char> &dict, int size, int seed)
   {
      // The pattern repeats every 251 bytes, and a chunk of 8140 bytes is 32 * 251 + 108, so
      // neighbouring chunks start at different points of it. A chunk read back in the wrong place
      // therefore shows in a byte comparison.
      dict.clear_resize(size);
      for (int i = 0; i < size; i++)
         dict[i] = (char)((i * 31 + seed) % 251);
   }

   std::string metaOf(ZeltoPgIndex &index)
   {
      std::string s;
      // These words are all printed, zeros included, so that their place in the line tells which
      // word it is. The words after them are printed with their number and only when set.
      for (int w = 0; w < ZeltoPgIndex::META_DICT_BLOCKS; w++)
         s += (w ? " " : "") + std::to_string(index.getMetaWord(w));
      // the dictionary pages outside the head
      for (int w = ZeltoPgIndex::META_DICT_BLOCKS; w < ZeltoPgIndex::META_WORDS; w++)
         if (index.getMetaWord(w) != 0)
            s += " chunk " + std::to_string(w - ZeltoPgIndex::META_DICT_BLOCKS) + " at " + std::to_string(index.getMetaWord(w));
      return s;
   }

   void buildIndex(Scratch &s, int structures, int fp_size)
   {
      // The engine begins with an empty dictionary and gets its 100 bytes only after the
      // structures are in, so the dictionary is written as a step of its own. Odd structures have
      // one byte of coordinates and even ones have none.
      Engine engine{fp_size, 1, {}};
      Config config;
      ZeltoPgIndex index(s.rel);
      // a build that knows its structures starts with a section that takes them
      index.setExpectedStructures(structures);
      index.writeBegin(engine, config);
      ZeltoPgFpData r;
      for (int n = 0; n < structures; n++)
      {
         record(r, n, 3, n % 2, {n % 8});
         index.insertStructure(r);
      }
      dictionary(engine.dict, 100, 1);
      index.writeDictionary(engine);
      // The meta page goes last, when the counts of structures and sections and the dictionary
      // pages are final. Handles opened later start from what it says.
      index.writeMetaInfo();
   }

   std::string indexScenario(Scratch &s, const std::string &scenario)
   {
      Lines out;
      if (scenario == "layout")
      {
         int first_section = 0;
         {
            Engine engine{16, 1, {}};
            Config config;
            ZeltoPgIndex index(s.rel);
            index.writeBegin(engine, config);
            out.add("new index: meta %s; %d blocks; section 0 at %d", metaOf(index).c_str(), s.blocks(),
                    index._getSectionOffset(0));
            // Kept outside the block because the stored section info is read after this handle has
            // closed.
            first_section = index._getSectionOffset(0);
            index.writeMetaInfo();
         }
         out.add("config page %d bytes, offsets %d bytes, dictionary pages %d bytes, section info %d bytes",
                 s.dataLength(1), s.dataLength(2), s.dataLength(12), s.dataLength(first_section));
         ZeltoPgIndex index(s.rel);
         index.readBegin();
         ConfigReader config;
         index.readConfigParameters(config);
         Array<char> dict;
         index.readDictionary(dict);
         out.add("read back: meta %s; configuration %d bytes %s; dictionary %d bytes", metaOf(index).c_str(),
                 config.length, zelto_test::runs(config.bytes.data(), 26).c_str(), dict.size());
      }
      else if (scenario == "dict")
      {
         Engine engine{16, 2, {}};
         Config config;
         ZeltoPgIndex index(s.rel);
         index.writeBegin(engine, config);
         Array<char> back;
         // 8140 bytes fill one chunk and 8141 start a second. 814000 is exactly 100 chunks and
         // 814001 one byte more. 0 and 20000 follow on the same index, to shrink the dictionary to
         // nothing and grow it again to 3 chunks, the last of 3720 bytes.
         for (int size : {8140, 8141, 814000, 814001, 0, 20000})
         {
            dictionary(engine.dict, size, size);
            // Read before the write, as the page count is one of the things the write changes.
            int before = index.getMetaWord(ZeltoPgIndex::META_DICT_PAGES);
            try
            {
               index.writeDictionary(engine);
               index.readDictionary(back);
               bool same = back.size() == size && (size == 0 || memcmp(back.data(), engine.dict.data(), (size_t)size) == 0);
               // The size is tested first so that an empty dictionary never asks for the block of
               // chunk -1. The first integer of a chunk page is its used length, 4 more than the
               // data in it, hence the subtraction.
               out.add("dictionary of %d bytes: %d pages, last chunk %d bytes, read back %d", size,
                       index.getMetaWord(ZeltoPgIndex::META_DICT_PAGES),
                       size == 0 ? 0 : (int)s.dataAt(index.getDictionaryBlock(index.getMetaWord(4) - 1), 0, 4) - 4, same);
            }
            catch (const Exception &e)
            {
               // Prints -1 if the refused write changed the page count all the same, so a
               // half-done update shows in the answer.
               out.add("dictionary of %d bytes: %s; pages still %d", size, e.message(),
                       index.getMetaWord(ZeltoPgIndex::META_DICT_PAGES) == before ? before : -1);
            }
         }
         index.writeMetaInfo();
      }
      else if (scenario == "rewrite")
      {
         // an update rewrites only the chunks whose bytes changed
         Engine engine{16, 1, {}};
         {
            Config config;
            ZeltoPgIndex index(s.rel);
            index.writeBegin(engine, config);
            // 3 * 8140 + 10 bytes make 4 chunks, the last with 10 bytes, which leaves room in
            // chunk 3 for the growth below.
            dictionary(engine.dict, 3 * 8140 + 10, 5);
            index.writeDictionary(engine);
            index.writeMetaInfo();
         }
         // the chunks' pages as the build left them (chunk 4 has none yet)
         XLogRecPtr lsn[5];
         int blocks[5];
         {
            ZeltoPgIndex index(s.rel);
            index.readBegin();
            for (int i = 0; i < 5; i++)
            {
               blocks[i] = i < index.getMetaWord(ZeltoPgIndex::META_DICT_PAGES) ? index.getDictionaryBlock(i) : -1;
               lsn[i] = blocks[i] >= 0 ? s.pageLsn(blocks[i]) : 0;
            }
         }
         // Flipping one bit is enough to make chunk 0 differ. Chunks 1 and 2 keep their bytes and
         // must keep their pages unwritten, so chunks 0, 3 and 4 are the ones to be listed.
         engine.dict[0] ^= 1;            // chunk 0
         engine.dict.resize(4 * 8140 + 1); // chunk 3 grows, chunk 4 is new
         engine.dict[4 * 8140] = 7;
         {
            ZeltoPgIndex index(s.rel);
            index.updateBegin();
            index.writeDictionary(engine);
            index.writeMetaInfo();
         }
         ZeltoPgIndex index(s.rel);
         index.readBegin();
         std::string changed;
         // Chunk 4 had no page before, so its remembered block is -1 and differs from the present
         // one. The || then stops, and pageLsn is never called with block -1.
         for (int i = 0; i < 5; i++)
            changed += (blocks[i] != index.getDictionaryBlock(i) || s.pageLsn(blocks[i]) != lsn[i]) ? " chunk " + std::to_string(i) : "";
         Array<char> back;
         index.readDictionary(back);
         out.add("rewritten:%s; %d pages; read back %d", changed.c_str(), index.getMetaWord(4),
                 back.size() == engine.dict.size() && memcmp(back.data(), engine.dict.data(), (size_t)back.size()) == 0);
      }
      else if (scenario == "sections")
      {
         // One structure more than a full section of 64000 takes, so number 64000 becomes
         // structure (1, 0). Its tuple id is block 65000, offset 7, its compact record is three
         // letters O, and it has no coordinates because its number is even.
         buildIndex(s, 64001, 16);
         ZeltoPgIndex index(s.rel);
         index.readBegin();
         int second = index._getSectionOffset(1);
         ZeltoPgSection &first = index._jumpToSection(0);
         out.add("64001 structures: meta %s; section 0 has %d pages, section 1 at %d", metaOf(index).c_str(),
                 first.getPagesCount(), second);
         ItemPointerData t;
         index.readTidItem(1, 0, t);
         Array<char> cmf, xyz;
         index.readCmfItem(1, 0, cmf);
         index.readXyzItem(1, 0, xyz);
         out.add("structure (1, 0): tid %s, cmf %s, xyz %s", pointer(t).c_str(), describe(cmf).c_str(),
                 describe(xyz).c_str());
         // Structure 1 is odd and so has one byte of coordinates, the letter b, in contrast to the
         // empty answer above.
         index.readXyzItem(0, 1, xyz);
         out.add("structure (0, 1): xyz %s", describe(xyz).c_str());
      }
      else if (scenario == "limit")
      {
         buildIndex(s, 1, 16);
         ZeltoPgIndex index(s.rel);
         index.updateBegin();
         // Section numbers run from 0 to 19999. The offsets are asked for directly, which tries
         // the limit without creating thousands of sections.
         out.attempt("offset of section 19999", [&] { index._getOffsetBuffer(19999); });
         out.attempt("offset of section 20000", [&] { index._getOffsetBuffer(20000); });
      }
      else if (scenario == "bounds")
      {
         buildIndex(s, 3, 16);
         {
            ZeltoPgIndex index(s.rel);
            index.readBegin();
            out.attempt("reading section 1 of 1", [&] { index._jumpToSection(1); });
            out.attempt("reading section -1", [&] { index._jumpToSection(-1); });
            ZeltoPgFpData r;
            record(r, 9, 3, 0, {1});
            out.attempt("insert while reading", [&] { index.insertStructure(r); });
            out.attempt("remove while reading", [&] { index.removeStructure(0, 0); });
            out.attempt("dictionary while reading", [&] { index.writeDictionary("x", 1); });
            // Printed after the refused calls to show whether one of them changed the counts of
            // the reading handle.
            out.add("meta %s", metaOf(index).c_str());
         }
         {
            ZeltoPgIndex index(s.rel);
            index.updateBegin();
            // The index has one section, so reaching section 2 makes the updating handle create
            // sections 1 and 2, where the reading handle above was refused. The meta page has to
            // be written for the reopened handle to find them.
            index._jumpToSection(2);
            out.add("an updating handle appends: meta %s; sections at %d %d %d", metaOf(index).c_str(),
                    index._getSectionOffset(0), index._getSectionOffset(1), index._getSectionOffset(2));
            index.writeMetaInfo();
         }
         ZeltoPgIndex index(s.rel);
         index.readBegin();
         ZeltoPgExternalBitset present(64000);
         index.getSectionBitset(2, present);
         out.add("reopened: meta %s; section 2 present %s", metaOf(index).c_str(), bitsOf(present).c_str());
      }
      else if (scenario == "removed")
      {
         buildIndex(s, 5, 16);
         {
            ZeltoPgIndex index(s.rel);
            index.updateBegin();
            index.removeStructure(0, 1);
            index.removeStructure(0, 1); // gone already: the count stays
            index.removeStructure(0, 3);
            out.add("removed 1 and 3: structures %d", index.getStructuresCount());
            index.writeMetaInfo();
         }
         ZeltoPgIndex index(s.rel);
         index.readBegin();
         ZeltoPgExternalBitset present(64000);
         index.getSectionBitset(0, present);
         // This is a position in the index and no heap tuple id: the section is in the block
         // number and the structure in the offset, so it names the removed structure (0,3).
         ItemPointerData pos = tid(0, 3);
         out.add("reopened: structures %d, present %s, removed (0,1) %d (0,2) %d (0,3) as tid %d", index.getStructuresCount(),
                 bitsOf(present).c_str(), index.isStructureRemoved(0, 1), index.isStructureRemoved(0, 2),
                 index.isStructureRemoved(pos));
      }
      else if (scenario == "view")
      {
         // A reader keeps the view of its meta read: structures appended after it are skipped.
         buildIndex(s, 3, 16);
         ZeltoPgIndex reader(s.rel);
         // The reader must take its view before the writer starts, as the scenario depends on this
         // order. The writer is then closed, so that what the reader prints differs from the later
         // reader only by the time of its meta read.
         reader.readBegin();
         {
            ZeltoPgIndex writer(s.rel);
            writer.updateBegin();
            ZeltoPgFpData r;
            record(r, 3, 3, 0, {1});
            writer.insertStructure(r);
            Engine engine{16, 1, {}};
            // The same seed with twice the length leaves the first 100 bytes as the build wrote
            // them and appends the rest.
            dictionary(engine.dict, 200, 1);
            writer.writeDictionary(engine);
            writer.writeMetaInfo();
            out.add("writer: structure (%d, %d), structures %d", r.getSectionIdx(), r.getStructureIdx(),
                    writer.getStructuresCount());
         }
         ZeltoPgExternalBitset present(64000);
         reader.getSectionBitset(0, present);
         // (0,3) is the structure the writer appended, (0,2) one from the build, and (1,0) lies in
         // a section that the reader's view does not have.
         out.add("earlier reader: present %s, removed (0,3) %d (0,2) %d (1,0) %d", bitsOf(present).c_str(),
                 reader.isStructureRemoved(0, 3), reader.isStructureRemoved(0, 2), reader.isStructureRemoved(1, 0));
         ZeltoPgIndex later(s.rel);
         later.readBegin();
         later.getSectionBitset(0, present);
         Array<char> dict;
         later.readDictionary(dict);
         out.add("later reader: present %s, structures %d, dictionary %d bytes", bitsOf(present).c_str(),
                 later.getStructuresCount(), dict.size());
      }
      else if (scenario == "growth")
      {
         // Sections of growing capacity: filled by a build, single inserts and a batch across their
         // boundaries; each bit column ANDed over the present structures gives exactly the structures
         // that have the bit, and the sections lie end to end.
         auto bitsOf = [](int n) { return std::vector<int>{n % 64, (n * 7 + 3) % 64, 63 - n % 5}; };
         // The lambda above hides the function bitsOf within this scenario. Structure 10 has bits
         // 10, 73 % 64 = 9 and 63. Two of the three may coincide, which does no harm: record ORs
         // them in and the check below looks for any match. All are below 64, the fingerprint size
         // given here.
         Engine engine{64, 1, {}};
         {
            Config config;
            ZeltoPgIndex index(s.rel);
            index.writeBegin(engine, config);
            ZeltoPgFpData r;
            // setExpectedStructures is not called, unlike in buildIndex, so the index is not told
            // how many structures to make room for and the sections can start small.
            for (int n = 0; n < 100; n++)
            {
               record(r, n, 3, n % 2, bitsOf(n));
               index.insertStructure(r);
            }
            dictionary(engine.dict, 100, 1);
            index.writeDictionary(engine);
            index.writeMetaInfo();
         }
         {
            ZeltoPgIndex index(s.rel);
            index.updateBegin();
            ZeltoPgFpData r;
            for (int n = 100; n < 500; n++)
            {
               record(r, n, 3, 0, bitsOf(n));
               index.insertStructure(r);
            }
            index.writeMetaInfo();
         }
         {
            ZeltoPgIndex index(s.rel);
            index.updateBegin();
            // The rows are allocated at their final size, so the pointers taken to them stay
            // valid. The insert writes the section and structure numbers back into the rows, which
            // are read from them afterwards.
            std::vector<ZeltoPgFpData> rows(700);
            std::vector<ZeltoPgFpData *> records;
            for (int i = 0; i < 700; i++)
            {
               record(rows[i], 500 + i, 3, 0, bitsOf(500 + i));
               records.push_back(&rows[i]);
            }
            index.insertStructures(records.data(), (int)records.size());
            index.writeMetaInfo();
            out.add("batch: first at (%d, %d), last at (%d, %d)", rows[0].getSectionIdx(), rows[0].getStructureIdx(),
                    rows[699].getSectionIdx(), rows[699].getStructureIdx());
         }
         ZeltoPgIndex index(s.rel);
         index.readBegin();
         out.add("meta %s; %d blocks", metaOf(index).c_str(), s.blocks());
         ZeltoPgExternalBitset present(64000), column(64000);
         // n0 is the number of the first structure of the current section. It holds because the
         // structures went in by rising number and the sections are walked in the same order, so
         // structure i of a section is n0 + i.
         int n0 = 0, wrong = 0, expected_first = index.getFirstSectionBlock();
         for (int k = 0; k < index.getSectionsCount(); k++)
         {
            ZeltoPgSection &section = index._jumpToSection(k);
            const int count = section.getInfo().structures_count;
            out.add("section %d at block %d%s: %d words per column, capacity %d, %d structures, %d pages (%d map, %d blob)",
                    k, section.getFirstBlock(), section.getFirstBlock() == expected_first ? "" : " (not after the one before)",
                    section.getColumnWords(), section.getCapacity(), count, section.getPagesCount(),
                    section.getInfo().map_pages, section.getInfo().blob_pages);
            expected_first = section.getFirstBlock() + section.getPagesCount();
            index.getSectionBitset(k, present);
            for (int bit = 0; bit < 64; bit++)
            {
               // The column starts as a fresh copy of the present set for each bit, because the
               // AND clears bits in it.
               column.copy(present);
               index.andWithBitset(k, bit, column);
               for (int i = 0; i < count; i++)
               {
                  std::vector<int> b = bitsOf(n0 + i);
                  bool has = std::find(b.begin(), b.end(), bit) != b.end();
                  if (column.get(i) != has)
                     wrong++;
               }
               // A bit at or after the section's count belongs to no structure, so a single one
               // counts as wrong.
               if (column.nextSetBit(count) != -1)
                  wrong++;
            }
            ItemPointerData t;
            // The last structure stands for the whole section: its tuple id must have block 1000
            // plus its number. This needs a section with at least one structure, or the index
            // would be -1.
            index.readTidItem(k, count - 1, t);
            if (ItemPointerGetBlockNumber(&t) != (BlockNumber)(1000 + n0 + count - 1))
               wrong++;
            n0 += count;
         }
         // 100 from the build, 400 single inserts and 700 from the batch must add up to 1200
         // structures, with 0 wrong.
         out.add("%d structures, %d wrong bits or tuple ids", n0, wrong);
      }
      else
         out.add("unknown scenario");
      return out.text;
   }
} // namespace

ZELTO_PG_FUNCTION(zelto_test_storage_caches)
{
   // The index stays open until the result has been built and closes when s is destroyed at the
   // return. The scenario writes from block 0 on, so a second call needs a new scratch index.
   Scratch s(PG_GETARG_OID(0));
   std::string text = cachesScenario(s);
   return textResult(text);
}

ZELTO_PG_FUNCTION(zelto_test_storage_section)
{
   Scratch s(PG_GETARG_OID(0));
   // A scenario name that is not known adds the line "unknown scenario" and touches no page.
   std::string text = sectionScenario(s, textArg(fcinfo, 1));
   return textResult(text);
}

ZELTO_PG_FUNCTION(zelto_test_storage_index)
{
   Scratch s(PG_GETARG_OID(0));
   // Besides the names in the list at the top, this also takes rewrite, view and growth.
   std::string text = indexScenario(s, textArg(fcinfo, 1));
   return textResult(text);
}
