#ifndef ZELTO_PG_CORE_ZELTO_PG_INDEX_H
#define ZELTO_PG_CORE_ZELTO_PG_INDEX_H

#include <functional>

#include "foundation/array.h"
#include "foundation/auto_ptr.h"
#include "foundation/obj_array.h"
#include "foundation/ptr_array.h"
#include "pg_common/zelto_pg_buffer_cache.h"
#include "pg_core/zelto_pg_section.h"
#include "pg_core/zelto_pg_fp_data.h"

namespace tavrel
{
   // The pages of one index relation:
   //    0          meta page: 112 int32 at bytes 24..471 (no tuple; pd_lower past them), of which an index of
   //               the full layout (written before sections grew) has the first eleven
   //    1          configuration page (the serialized configuration)
   //    2 .. 11    section offsets, 2000 int32 each: the first block of every section
   //    12 ..      dictionary pages, one chunk of at most 8140 bytes each: 100 of them in the full layout; the
   //               first one in the growing layout, whose others lie where meta words 12 .. 111 say
   //    112 ..     sections (ZeltoPgSection), one after another (from block 13 in the growing layout)
   //
   // Strategies: STRATEGY_BUILD lays out a new index, STRATEGY_UPDATE appends to or removes from an existing
   // one, STRATEGY_READ reads. Writers are serialised by the heavyweight lock on page 0, held from
   // updateBegin to updateEnd (or the handle's end): an insert holds it only for its page writes, a bulk
   // delete for one section at a time. Single-row inserts line up for it in a queue in shared memory
   // (updateBegin(true)), so that it is wanted by one of them at a time. A structure appended by an update
   // becomes visible in one last record that sets its present bit together with the meta words; everything it
   // points to is logged before, the dictionary its record needs included (changed stored chunks and the
   // chunk count in one record). A reader takes the lock in share mode only while it reads the meta page, the
   // configuration and the dictionary (an insert reads the first two without it, readLayout), and skips the
   // structures appended after its meta read. The lock on
   // page 1 is the flusher's: whoever sets a fingerprint backlog's bits outside the writers' lock (always
   // taken first).
   class ZeltoPgIndex
   {
   public:
      // Prefix "zelto index".
      ZELTO_PG_DECLARE_ERROR;

      enum
      {
         STRATEGY_BUILD = 0,
         STRATEGY_UPDATE = 1,
         STRATEGY_READ = 2
      };

      // Meta words.
      enum
      {
         META_ZERO = 0,
         META_STRUCTURES = 1,
         META_MAP_PAGES = 2,
         META_FP_SIZE = 3,
         META_DICT_PAGES = 4,
         META_DICT_FIRST = 5,
         META_SECTIONS = 6,
         META_LAST_SECTION = 7,
         META_TYPE = 8,
         META_SHADOW_OID = 9,
         META_SHADOW_HASH_OID = 10,
         // 0: every section full (indexes written before sections grew, which keep their layout until
         // rebuilt); 1: sections grow with the index (ZeltoPgSection::nextWords)
         META_LAYOUT = 11,
         // growing layout: the blocks of the dictionary's chunks past the first, by chunk (0 for none)
         META_DICT_BLOCKS = 12,
         META_WORDS = 12 + 100
      };

      enum
      {
         META_OFFSET = 24, // the words follow the page header
         CONFIG_BLOCK = 1,
         FIRST_OFFSET_BLOCK = 2,
         OFFSET_PAGES = 10,
         OFFSETS_PER_PAGE = 2000,
         FIRST_DICT_BLOCK = 12,
         DICT_PAGES = 100,
         DICT_CHUNK = 8140,
         MAX_DICT_SIZE = 814000,
         FIRST_SECTION_BLOCK = 112,
         MAP_PAGES = 146,
         LAYOUT_FULL = 0,
         LAYOUT_GROWING = 1,
         // dictionary pages laid out with the head in the growing layout; the others are taken as the
         // dictionary grows, as blob pages of the last section that no structure points to
         HEAD_DICT_PAGES = 1,
         SIGNATURE_HEAD = 16,
         // a grown dictionary's image differs from the stored one in its head (SIGNATURE_HEAD bytes of
         // counts) and from its closing counter on, the last DICT_TAIL bytes of the stored image
         DICT_TAIL = 4
      };

      explicit ZeltoPgIndex(void *relation);
      ~ZeltoPgIndex();

      ZeltoPgIndex(const ZeltoPgIndex &) = delete;
      ZeltoPgIndex &operator=(const ZeltoPgIndex &) = delete;

      // Starts a new index with the engine's getFpSize() and getType() and the configuration's serialize().
      template <typename Engine, typename Config> void writeBegin(Engine &engine, Config &configuration)
      {
         _config_bytes.clear();
         configuration.serialize(_config_bytes);
         writeBegin(engine.getFpSize(), engine.getType(), _config_bytes.data(), _config_bytes.size());
      }
      void writeBegin(int fp_size, int type, const char *config, int config_length);
      // Before writeBegin: about how many structures the build will store, which sizes its first section.
      void setExpectedStructures(double structures)
      {
         _expected_structures = structures;
      }
      // The capacity of the section that the last one is followed by.
      int getNextSectionCapacity() const;
      // The block of section 0, and of chunk i of the dictionary, by the meta words.
      int getFirstSectionBlock() const
      {
         return _firstSectionBlock(_meta);
      }
      int getDictionaryBlock(int i) const
      {
         return _dictBlock(_meta, i);
      }
      // Takes the writers' lock (held until updateEnd or the handle's end) and opens the last section.
      // brief: for the page writes of a single row, which queue behind each other in shared memory
      // before they take the writers' lock (_lockMeta).
      void updateBegin(bool brief = false);
      // Stores the update (writeMetaInfo), closes its section and lets the writers' lock go; the handle
      // reads from then on.
      void updateEnd();
      // Lets the writers' lock go without storing anything (nothing may be pending).
      void updateAbandon();
      // A reader's share of the writers' lock for several reads at once (meta page, configuration,
      // dictionary), where each would take and drop it alone, taken only when the lock is free at once (no
      // writer holds or waits for it): false, holding nothing, when it is not. Held until readShareEnd,
      // updateBegin or the handle's end.
      bool readShareTry();
      void readShareEnd();
      // The meta words and the configuration (readMetaInfo, readConfigBytes) without the writers' lock:
      // each is one page read under the page's own lock, and what an insert takes from them (index type,
      // shadow tables, configuration) is fixed by the build.
      void readLayout(Array<char> &config);
      // After updateBegin: the last section's fingerprint backlog has no room left.
      bool isBacklogFull();
      // After updateEnd or updateAbandon: when the last section's fingerprint backlog is filling up (or
      // isBacklogFull said so), its bits go to the fingerprint pages without the writers' lock, which is
      // then taken only to drop the entries. wait: also when another backend is flushing (its flush
      // ends first).
      void flushBacklog(bool wait = false);
      // A walk over the sections: the meta words of the handle's last read serve it when no walk has
      // used them yet (a scan reads them at its start, in the same statement), else they are read again.
      int readBegin();
      // The structures of the last section that the meta read sees.
      int getReadLastCount() const
      {
         return _read_last_count;
      }
      int readNext(int section) const
      {
         return section + 1;
      }

      void insertStructure(ZeltoPgFpData &record);
      // As insertStructure for each record, in order; in an update a section stores a long run of them
      // at once (ZeltoPgSection::addStructures). A run that fills the last section goes on in a new one,
      // which commits what came before.
      void insertStructures(ZeltoPgFpData *const *records, int count);
      void removeStructure(int section, int structure);
      bool isStructureRemoved(int section, int structure);
      bool isStructureRemoved(const ItemPointerData &position);
      void readTidItem(int section, int structure, ItemPointerData &out);
      void readTidItem(const ItemPointerData &position, ItemPointerData &out);
      void readCmfItem(int section, int structure, Array<char> &out);
      void readXyzItem(int section, int structure, Array<char> &out);
      // The compact records of structures[0 .. count - 1] of the section appended to bytes, the end of each
      // in ends, and their heap tuple ids in tids: each structure's map entry is read once for both.
      void readCmfItems(int section, const int *structures, int count, Array<char> &bytes, Array<int> &ends,
                        Array<ItemPointerData> &tids);
      void getSectionBitsCount(int section, Array<int> &out);
      void getSectionBitset(int section, ZeltoPgExternalBitset &out);
      void andWithBitset(int section, int bit, ZeltoPgExternalBitset &inout);
      // out[i] := whether structure positions[i] (ascending) of the section has the fingerprint bit.
      void getFingerprintBits(int section, int bit, const int *positions, int n, char *out);

      void readMetaInfo();
      // readConfigBytes and readMetaInfo under one hold of the readers' lock.
      void readConfigAndMeta(Array<char> &config);
      void writeMetaInfo();

      // Hands the configuration page to the configuration's deserialize(data, length).
      template <typename Config> void readConfigParameters(Config &configuration)
      {
         readConfigBytes(_config_bytes);
         configuration.deserialize(_config_bytes.data(), _config_bytes.size());
      }
      void readConfigBytes(Array<char> &out);

      void readDictionary(Array<char> &out);
      // What tells the stored dictionary from any other state of it: as the dictionary only grows, its
      // size and its head (the counts) (dictionarySignature of the stored bytes).
      void readDictionarySignature(Array<char> &out);
      static void dictionarySignature(const char *bytes, int size, Array<char> &out);
      // Stores the engine's getDictionary(size) bytes.
      template <typename Engine> void writeDictionary(Engine &engine)
      {
         int size = 0;
         const char *bytes = (const char *)engine.getDictionary(size);
         writeDictionary(bytes, size);
      }
      void writeDictionary(const char *bytes, int size);
      // An update's structures are compressed with the dictionary of source (answering its bytes and
      // size, or size -1 when it is stored already): before any of them becomes visible, that
      // dictionary is stored.
      void setDictionarySource(std::function<const char *(int &)> source)
      {
         _dictionary_source = std::move(source);
      }

      void *getRelation() const
      {
         return _relation;
      }
      int getStrategy() const
      {
         return _strategy;
      }
      int getMetaWord(int word) const
      {
         return _meta[word];
      }
      int getStructuresCount() const
      {
         return _meta[META_STRUCTURES];
      }
      int getSectionsCount() const
      {
         return _meta[META_SECTIONS];
      }
      int getMapPages() const
      {
         return _meta[META_MAP_PAGES];
      }
      int getFpSize() const
      {
         return _meta[META_FP_SIZE];
      }
      int getIndexType() const
      {
         return _meta[META_TYPE];
      }
      int getCurrentSectionNumber() const
      {
         return _current_number;
      }
      // The shadow tables' OIDs (meta words 9 and 10), stored by the next writeMetaInfo.
      void setShadowTableOids(unsigned int shadow, unsigned int shadow_hash)
      {
         _meta[META_SHADOW_OID] = (int)shadow;
         _meta[META_SHADOW_HASH_OID] = (int)shadow_hash;
      }
      unsigned int getShadowTableOid() const
      {
         return (unsigned int)_meta[META_SHADOW_OID];
      }
      unsigned int getShadowHashTableOid() const
      {
         return (unsigned int)_meta[META_SHADOW_HASH_OID];
      }

      void _initializeMetaPages(const char *config, int config_length);
      void _initializeNewSection();
      int _nextSectionWords() const;
      ZeltoPgSection &_jumpToSection(int section);
      int _getSectionOffset(int section);
      void _setSectionOffset(int section, int block, ZeltoPgPageChange *change = nullptr);
      ZeltoPgBuffer &_getOffsetBuffer(int section);

   private:
      void _readBlobItem(int section, int structure, bool xyz, Array<char> &out);
      void _lockMeta(int mode, bool brief = false);
      // Runs read under the readers' lock of the meta page, unless the handle holds a lock already or reads
      // without it.
      void _withReadLock(const std::function<void()> &read);
      void _unlockMeta() noexcept;
      void _releaseQueue() noexcept;
      void _readMetaWords(int *words);
      void _writeMetaWords(ZeltoPgPageChange &change, const int *words);
      void _commitPending();
      static bool _isBacklogFilling(const ZeltoPgSection &section);
      void _readDictionary(Array<char> &out, bool signature);
      // bytes of the stored dictionary of that many pages, from its last page's used length
      int _storedDictionarySize(const int *words, int pages);
      static int _firstSectionBlock(const int *words)
      {
         return words[META_LAYOUT] == LAYOUT_FULL ? (int)FIRST_SECTION_BLOCK : FIRST_DICT_BLOCK + HEAD_DICT_PAGES;
      }
      static int _dictBlock(const int *words, int i)
      {
         return words[META_LAYOUT] == LAYOUT_FULL || i < HEAD_DICT_PAGES ? words[META_DICT_FIRST] + i
                                                                         : words[META_DICT_BLOCKS + i];
      }
      // The block of a new dictionary page (past the head's).
      int _newDictPage();
      bool _chunkDiffers(ZeltoPgBufferCacheBin &cache, const char *chunk, int length);
      bool _unwinding() const;

      void *_relation;
      int _strategy;
      int _meta[META_WORDS];
      // What the meta page holds, while an update's own changes are not yet visible.
      int _page_meta[META_WORDS];
      ZeltoPgBuffer _meta_buffer;
      PtrArray<ZeltoPgBuffer> _offset_buffers;
      AutoPtr<ZeltoPgSection> _section;
      int _current_number;
      int _lock_mode; // heavyweight lock on page 0 held by this handle, 0 for none
      // the queue's slot held with it, for a brief update
      void *_queue;
      // readLayout: reads that take no share of the writers' lock
      bool _unlocked_reads;
      // A reader's view: the last section and its structures count at the meta read.
      int _read_last_section;
      int _read_last_count;
      // The reading strategy's last meta read has not yet started a walk.
      bool _meta_unwalked;
      // The first block of the section whose backlog updateEnd found filling up, -1 for none.
      int _backlog_block;
      // Where an update takes the dictionary that goes to the pages before its structures become visible.
      std::function<const char *(int &)> _dictionary_source;
      Array<char> _config_bytes;
      Array<char> _chunk;
      double _expected_structures = 0;
   };

} // namespace tavrel

#endif
