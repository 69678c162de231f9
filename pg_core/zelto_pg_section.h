#ifndef ZELTO_PG_COMMON_ZELTO_PG_SECTION_H
#define ZELTO_PG_COMMON_ZELTO_PG_SECTION_H

#include <cstdint>

#include "foundation/array.h"
#include "foundation/auto_ptr.h"
#include "foundation/ptr_array.h"
#include "pg_common/zelto_pg_buffer_cache.h"
#include "pg_core/zelto_pg_fp_data.h"

namespace tavrel
{
   class ZeltoPgIndex;

   // A run of consecutive pages holding up to its capacity of structures (64 W, for W words per
   // fingerprint column: 64000 structures in a full section, of W = 1000), first block b:
   //    b                  info page (the 32-byte section info record)
   //    b + 1              present structures (64000-bit set)
   //    b + 2 ..           P similarity bit count pages, 4000 uint16 per page (P = 16 in a full section)
   //    b + 2 + P ..       M map pages, then the fingerprint bit pages, then B blob pages appended while
   //                       structures are added.
   // A full section has one bit page per fingerprint bit (bit i of page k: structure i has fingerprint
   // bit k), a 64000-bit set each. A smaller section puts C = 1000 / W columns of W words side by side on
   // each bit page, fingerprint bit k in column k mod C of page k / C: an index starts with small sections
   // and gives each new one the next capacity up (sectionWords), so that its pages grow with its
   // structures, nothing is ever moved, and full sections keep one column to a page. The info record's
   // column words say which (0 for a full section, as sections written before there were others).
   //
   // Modes: MODE_CREATE lays out a new section, keeps every page image in memory and writes each page once
   // at the close. MODE_UPDATE changes the stored pages, each change logged before anything points to it;
   // an added structure stays invisible (present bit clear) until the index commits it together with the
   // meta words. MODE_READ only reads.
   //
   // Fingerprint backlog: a structure added in MODE_UPDATE does not set its bits in the F fingerprint
   // pages at once (one page per set bit, a thousand and more for a molecule); its whole fingerprint goes
   // into the backlog, in the record that takes its slot. When the backlog fills up its structures' bits
   // are set in the fingerprint pages, a page once for all of them, and the entries are dropped in a last
   // record. A structure's fingerprint is the union of its page bits and its backlog entry, so a crash
   // between the two leaves it whole; readers screen through andWithFingerprintBit, which adds the
   // backlog's structures. As a flush touches nearly every fingerprint page whatever the number of its
   // entries, the backlog is made long enough to spread that cost over several hundred inserts. A run of
   // structures added together (addStructures, a batch of a multi-row statement) pays that cost once:
   // its bits go straight into the pages, each page once for the whole run, after the record that takes
   // its slots and before the index commits it.
   //
   // Two forms, both below pd_lower of the info page, after the line pointer:
   //    list: int32 count, int32 fingerprint bytes, int32 entry size, then the entries (at most 17 for a
   //          fingerprint of 3712 bits). Info pages without any backlog have their pd_lower right after
   //          the line pointer: an empty list. Only read and emptied; the first insert into an empty one
   //          turns it into a ring.
   //    ring: int32 RING_MARK (a negative count, which the list form refuses), fingerprint bytes, entry
   //          size, start, count, ring pages P, then the blob page numbers of the P ring pages. The entries
   //          are slots start .. start + count - 1 modulo P * (entries per page), slot i at entry i mod
   //          (entries per page) of ring page i / (entries per page). An insert writes its entry into a
   //          free slot and the count in one record; a flush drops the oldest entries by moving start.
   //          Ring pages are blob pages that no map entry points to.
   // Whoever reads the entries holds the info page in share mode while reading the ring pages; writers
   // hold it exclusively while they change a ring page.
   class ZeltoPgSection
   {
   public:
      // Prefix "zelto postgres section".
      ZELTO_PG_DECLARE_ERROR;

      enum
      {
         MODE_CREATE = 0,
         MODE_UPDATE = 1,
         MODE_READ = 2
      };

      enum
      {
         MAX_STRUCTURES = 64000,
         FULL_WORDS = MAX_STRUCTURES / 64,
         HEAD_PAGES = 18,
         BITS_COUNT_PAGES = 16,
         BITS_COUNT_ENTRIES = 4000,
         BITS_COUNT_SIZE = 8000,
         INFO_SIZE = 32,
         // backlog header (int32 count, int32 fingerprint bytes, int32 entry size) on the info page
         BACKLOG_OFFSET = 32,
         BACKLOG_HEADER = 12,
         BACKLOG_MAX = 64,
         RING_MARK = -2,
         // the ring's header: mark, fingerprint bytes, entry size, start, count, pages
         RING_HEAD_WORDS = 6,
         RING_HEADER = 4 * RING_HEAD_WORDS,
         // entries a ring is sized for (a flush costs about the same for few entries as for many: the
         // more it takes at once, the less each insert pays), and the most pages it takes
         RING_ENTRIES = 1000,
         RING_MAX_PAGES = 64,
         // a flush sets the bits of entries whose numbers span at most this many words at once
         RUN_WORDS = 32,
         // MODE_CREATE: structures whose fingerprint bits are gathered before they go into the pages, in
         // words per fingerprint bit: each group writes a run of cache lines of every page it touches, and
         // the longer the run, the fewer of its page images a build walks per structure
         STAGED_STRUCTURES = 4096,
         STAGED_WORDS = STAGED_STRUCTURES / 64,
         // MODE_UPDATE: the shortest run of structures whose bits go to the bit pages at once. A run
         // touches nearly every bit page, as a flush of the backlog does; shorter runs go through the
         // backlog, whose flush spreads that cost over the entries it takes.
         RUN_STRUCTURES = 256
      };

      // The section info record, little-endian as stored.
      struct Info
      {
         int32_t structures_count; // structures added (removals do not lower it)
         int32_t map_pages;
         int32_t fp_pages;
         int32_t blob_pages;
         int32_t section_size; // pages, 2 + P + M + the bit pages + B, fixed when the creating writer closes it
         int32_t cmf_page;     // blob page taking the next compact record, -1 for none
         int32_t xyz_page;     // blob page taking the next coordinates, -1 for none
         uint8_t has_removed;
         uint8_t padding;
         uint16_t column_words; // words per fingerprint column below a full section's 1000, else 0
      };

      // The words per column of a section after one of `words` (the next capacity up, until full), and
      // of the first section of an index built over about that many structures.
      static int nextWords(int words);
      static int wordsFor(double structures);

      // Opens (MODE_UPDATE, MODE_READ) or creates (MODE_CREATE) the section at first_block of the index's
      // relation; a new section takes the index's map pages and fingerprint size.
      // words: MODE_CREATE, the words per fingerprint column (FULL_WORDS for a full section).
      ZeltoPgSection(ZeltoPgIndex &index, int mode, int first_block, int words = FULL_WORDS);
      ZeltoPgSection(void *relation, int mode, int first_block, int map_pages, int fp_pages, int words = FULL_WORDS);
      ~ZeltoPgSection();

      ZeltoPgSection(const ZeltoPgSection &) = delete;
      ZeltoPgSection &operator=(const ZeltoPgSection &) = delete;

      void clear();

      // True while the section can take another structure.
      bool isExtended() const
      {
         return _info.structures_count < getCapacity();
      }
      // The structures the section can hold.
      int getCapacity() const
      {
         return 64 * _words;
      }
      int getColumnWords() const
      {
         return _words;
      }

      // Appends the structure and writes its structure number into record.
      void addStructure(ZeltoPgFpData &record);
      // Appends count structures (at most the room left) as addStructure would, one after another. In
      // MODE_UPDATE a run of at least RUN_STRUCTURES is stored the way a build stores: page by page, its
      // fingerprints ORed into the bit pages by words, past the backlog.
      void addStructures(ZeltoPgFpData *const *records, int count);
      // Clears the structure's present bit and marks the section as having removed structures; in
      // MODE_UPDATE logged as part of change (or alone). False, with nothing changed, when the structure
      // was not present.
      bool removeStructure(int structure, ZeltoPgPageChange *change = nullptr);
      bool isStructureRemoved(int structure);
      // inout AND the structures having fingerprint bit `bit`, backlog included.
      void andWithFingerprintBit(int bit, ZeltoPgExternalBitset &inout);
      // out[i] := whether structure positions[i] has the fingerprint bit, for i below n; positions
      // ascending. The same answer as andWithFingerprintBit gives of each of them.
      void getFingerprintBits(int bit, const int *positions, int n, char *out);
      int getBacklogCount() const
      {
         return _backlog_count;
      }
      int getBacklogCapacity() const
      {
         return _backlog_capacity;
      }
      // True when the backlog is a ring (the list form holds only a few entries).
      bool isBacklogRing() const
      {
         return _ring_pages.size() > 0;
      }
      // MODE_UPDATE: sets the backlog's bits in the fingerprint pages and empties it.
      void flushBacklog();
      // The two steps of flushBacklog. Setting the bits needs no writers' lock: the pages take each
      // change under their own lock, and a bit set twice stays set. Dropping entries does: it rewrites
      // the info page from what the section read.
      void getBacklogStructures(Array<int> &out);
      void setBacklogBits();
      void dropFromBacklog(const Array<int> &structures);
      void getSectionStructures(ZeltoPgExternalBitset &out);
      void readSectionBitsCount(Array<int> &out);

      // A blob page that no structure points to (one of the index's dictionary pages), appended with its
      // empty tuple (in MODE_UPDATE entered in the stored info record too) and written in place by its
      // owner; answers its block.
      int appendLooseBlobPage();

      ZeltoPgBufferCacheFp &getFpBufferCache(int bit);
      ZeltoPgBufferCacheMap &getMapBufferCache(int page);
      ZeltoPgBufferCacheBin &getBinBufferCache(int page);

      int getPagesCount() const
      {
         return _blobBase() + _bin_caches.size();
      }

      // MODE_UPDATE: structures added but not yet visible. commitTo adds the present page with their bits
      // to change; once change is committed, pendingCommitted forgets them.
      int getPendingCount() const
      {
         return _pending.size();
      }
      void commitTo(ZeltoPgPageChange &change);
      void pendingCommitted()
      {
         _pending.clear();
         _deferred_page = -1;
      }

      const Info &getInfo() const
      {
         return _info;
      }
      int getFirstBlock() const
      {
         return _first_block;
      }
      int getMode() const
      {
         return _mode;
      }

      void _setCmfData(const Array<char> &bytes, ItemPointerData &pointer);
      void _setXyzData(const Array<char> &bytes, ItemPointerData &pointer);
      void _setBinData(const Array<char> &bytes, int &current, ItemPointerData &pointer);
      // MODE_UPDATE: the compact record of the first structure of a commit goes to its blob page in the
      // commit's own record (commitTo) rather than in one of its own: nothing reads it before the
      // structure's present bit, which that record sets.
      void _writeDeferredBlob();
      void _dropDeferredBlob();
      ZeltoPgBufferCacheBin &_getBufferBin(int page);

   private:
      // Pages before the map pages, and before the first blob page.
      int _headPages() const
      {
         return 2 + _count_pages;
      }
      int _blobBase() const
      {
         return _headPages() + _info.map_pages + _fp_page_count;
      }
      // The layout that the column words of the info record give.
      void _setLayout(int words);
      void _open(int map_pages, int fp_pages, int words);
      void _takeSlot(ZeltoPgFpData &record, const ZeltoPgBufferCacheMap::Entry &entry, int n);
      void _close();
      void _appendBlobPage(int &current);
      int _writeInfo(ZeltoPgPageChange &change);
      ZeltoPgBuffer &_bitsCountBuffer(int page);
      void _checkInfo(int length);
      void _readBacklog(const char *page);
      int _backlogEntrySize() const;
      int _backlogCapacity(const char *page) const;
      const char *_backlogEntry(int k) const
      {
         return _backlog.data() + _backlogEntrySize() * k;
      }
      void _writeBacklog(char *page);
      int _ringPerPage() const;
      void _makeRing();
      void _readRing(const char *page, bool entries, int structures);
      void _loadBacklog();
      void _writeRingHeader(char *page);
      void _writeRingHeader(ZeltoPgPageChange &change, int slot);
      int _ringHead(int32_t *head) const;
      ZeltoPgBuffer &_ringBuffer(int k);
      void _stageFingerprint(ZeltoPgFpData &record, int n);
      void _addRun(ZeltoPgFpData *const *records, int count);
      void _placeBin(const Array<char> &bytes, int &current, ItemPointerData &pointer, ZeltoPgPageChange &change);
      void _writeRunBits(int first_word, int words);
      void _flushStaged();
      // The kept block of 64 fingerprints into the staged words.
      void _turnBlock();
      void _fingerprintRow(ZeltoPgFpData &record, uint64_t *row);
      void _turnRows(const uint64_t *rows, uint64_t *out, size_t stride, char *listed);
      // The cache of a bit's page, made at its first use.
      ZeltoPgBufferCacheFp &_fpCache(int bit);

      void *_relation;
      int _first_block;
      int _mode;
      Info _info;
      // words per column W, columns per bit page (0: one 64000-bit set to a page), bit-count pages and bit
      // pages
      int _words = FULL_WORDS;
      int _columns = 0;
      int _count_pages = BITS_COUNT_PAGES;
      int _fp_page_count = 0;
      ZeltoPgBuffer _info_buffer;
      AutoPtr<ZeltoPgBufferCacheFp> _present;
      // The caches of the bit pages made so far, in the order they were made (in MODE_CREATE every page's,
      // in bit order), and by bit the place + 1 of a bit's cache among them (0: none yet). A scan reads a
      // few dozen of some thousand pages: closing the section visits only the caches it made.
      PtrArray<ZeltoPgBufferCacheFp> _fp_caches;
      Array<int> _fp_slots;
      PtrArray<ZeltoPgBufferCacheMap> _map_caches;
      PtrArray<ZeltoPgBufferCacheBin> _bin_caches;
      PtrArray<ZeltoPgBuffer> _bits_count_buffers;
      // MODE_CREATE: the 16 bit-count pages, written at the close
      Array<uint16_t> _bits_count_image;
      Array<int> _pending;
      // MODE_UPDATE: the blob page and offset of a record added to its page's image only, -1 for none;
      // while placing blobs, whether the next one may wait so
      int _deferred_page = -1;
      int _deferred_offset = 0;
      bool _defer_blob = false;
      // The backlog's entries as on the page: uint16 structure, two zero bytes, the fingerprint bytes.
      Array<char> _backlog;
      int _backlog_count;
      int _backlog_capacity;
      // The ring form: the slot of the oldest entry and the blob page numbers of the ring pages (empty
      // for the list form), with their handles.
      int _ring_start;
      // MODE_UPDATE reads a ring's entries only when they are needed (an insert needs its header alone)
      bool _backlog_loaded;
      Array<int> _ring_pages;
      PtrArray<ZeltoPgBuffer> _ring_buffers;
      // flush scratch: entries by structure number, and per fingerprint bit the words of a run of them;
      // screening scratch
      Array<int> _order, _kept;
      Array<uint64_t> _run_words;
      // MODE_CREATE: the staged fingerprint bits of structures _staged_base .. _staged_base + STAGED_STRUCTURES - 1, a
      // row of F words (one per fingerprint bit) for every 64 structures, and how many structures are staged.
      // The batched update takes the words with a stride of its own, and marks the bits that have any.
      Array<uint64_t> _staged_words;
      Array<char> _staged_listed;
      int _staged_base = 0;
      int _staged_count = 0;
      // MODE_CREATE: the fingerprint words of structures _block_start .. _block_start + 63 as they came, a row
      // of (F + 63) / 64 words each, and the structures among them that have a row
      Array<uint64_t> _block_words;
      uint64_t _block_rows = 0;
      int _block_start = 0;
      // a single insert's fingerprint as a row of words, copied into its backlog entry
      Array<uint64_t> _entry_row;
   };

} // namespace tavrel

#endif
