#include "pg_core/zelto_pg_section.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "pg_core/zelto_pg_index.h"

namespace tavrel
{
   ZELTO_PG_IMPLEMENT_ERROR(ZeltoPgSection, "zelto postgres section")

   static_assert(sizeof(ZeltoPgSection::Info) == ZeltoPgSection::INFO_SIZE, "the section info record is 32 bytes");

   namespace
   {
      // Words per fingerprint column of the sections of a growing index, in the order they come: each
      // capacity about twice the one before, and a column count per page that fills the page.
      const int SECTION_WORDS[] = {1, 2, 4, 8, 16, 31, 62, 125, 250, 500, ZeltoPgSection::FULL_WORDS};
      const int SECTION_SIZES = (int)(sizeof(SECTION_WORDS) / sizeof(SECTION_WORDS[0]));
   } // namespace

   int ZeltoPgSection::nextWords(int words)
   {
      for (int k = 0; k < SECTION_SIZES; k++)
         if (SECTION_WORDS[k] > words)
            return SECTION_WORDS[k];
      return FULL_WORDS;
   }

   int ZeltoPgSection::wordsFor(double structures)
   {
      for (int k = 0; k < SECTION_SIZES; k++)
         if (64.0 * SECTION_WORDS[k] >= structures)
            return SECTION_WORDS[k];
      return FULL_WORDS;
   }

   ZeltoPgSection::ZeltoPgSection(ZeltoPgIndex &index, int mode, int first_block, int words)
       : _relation(index.getRelation()), _first_block(first_block), _mode(mode)
   {
      _open(index.getMapPages(), index.getFpSize(), words);
   }

   ZeltoPgSection::ZeltoPgSection(void *relation, int mode, int first_block, int map_pages, int fp_pages, int words)
       : _relation(relation), _first_block(first_block), _mode(mode)
   {
      _open(map_pages, fp_pages, words);
   }

   void ZeltoPgSection::_setLayout(int words)
   {
      if (words < 1 || words > FULL_WORDS)
         throw Error("internal error: a section of %d words per column", words);
      _words = words;
      _columns = words == FULL_WORDS ? 0 : FULL_WORDS / words;
      _count_pages = (64 * words + BITS_COUNT_ENTRIES - 1) / BITS_COUNT_ENTRIES;
      const int per_page = _columns == 0 ? 1 : _columns;
      _fp_page_count = (_info.fp_pages + per_page - 1) / per_page;
      _info.column_words = (uint16_t)(words == FULL_WORDS ? 0 : words);
   }

   ZeltoPgSection::~ZeltoPgSection()
   {
      try
      {
         _close();
      }
      catch (const Exception &e)
      {
         zeltoPgKeepFailure(e);
      }
      catch (...)
      {
         zeltoPgKeepFailure(Error("internal error: unknown failure while closing the section"));
      }
      clear();
   }

   void ZeltoPgSection::clear()
   {
      _info.structures_count = 0;
      _info.map_pages = 0;
      _info.fp_pages = 0;
      _info.blob_pages = 0;
      _info.section_size = 0;
      _info.cmf_page = -1;
      _info.xyz_page = -1;
      _info.has_removed = 0;
      _info.padding = 0;
      _info.column_words = 0;
      _words = FULL_WORDS;
      _columns = 0;
      _count_pages = BITS_COUNT_PAGES;
      _fp_page_count = 0;
      while (_bits_count_buffers.size() > 0)
         delete _bits_count_buffers.pop();
      _bin_caches.clear();
      _map_caches.clear();
      _fp_caches.clear();
      _fp_slots.clear();
      _present.reset(nullptr);
      _ring_buffers.clear();
      _info_buffer.clear();
      _bits_count_image.clear();
      _pending.clear();
      _deferred_page = -1;
      _deferred_offset = 0;
      _defer_blob = false;
      _staged_words.clear();
      _staged_listed.clear();
      _staged_base = 0;
      _staged_count = 0;
      _block_words.clear();
      _block_rows = 0;
      _block_start = 0;
      _backlog.clear();
      _backlog_count = 0;
      _backlog_capacity = 0;
      _ring_start = 0;
      _backlog_loaded = false;
      _ring_pages.clear();
   }

   void ZeltoPgSection::_checkInfo(int length)
   {
      const Info &i = _info;
      const int capacity = i.column_words == 0 ? (int)MAX_STRUCTURES : 64 * i.column_words;
      if (length < INFO_SIZE || i.column_words >= FULL_WORDS || i.structures_count < 0 || i.structures_count > capacity ||
          i.map_pages * ZeltoPgBufferCacheMap::ENTRIES < capacity || i.map_pages < 0 ||
          i.map_pages > 1000 || i.fp_pages < 0 || i.fp_pages > (1 << 20) || i.blob_pages < 0 ||
          i.blob_pages > (1 << 20) || i.cmf_page < -1 || i.cmf_page >= i.blob_pages || i.xyz_page < -1 ||
          i.xyz_page >= i.blob_pages)
         throw Error("internal error: corrupted section info in block %d", _first_block);
   }

   void ZeltoPgSection::_open(int map_pages, int fp_pages, int words)
   {
      clear();
      int b = _first_block;
      if (_mode == MODE_UPDATE || _mode == MODE_READ)
      {
         _info_buffer.readBuffer(_relation, (unsigned int)b, ZeltoPgBuffer::ACCESS_SHARE);
         int length = 0;
         const char *data = _info_buffer.getIndexData(length);
         if (length >= INFO_SIZE)
            memcpy(&_info, data, INFO_SIZE);
         try
         {
            _checkInfo(length);
            _setLayout(_info.column_words == 0 ? (int)FULL_WORDS : (int)_info.column_words);
            _readBacklog((const char *)BufferGetPage(_info_buffer.getBuffer()));
         }
         catch (...)
         {
            _info_buffer.changeAccess(ZeltoPgBuffer::ACCESS_PIN);
            throw;
         }
         _info_buffer.changeAccess(ZeltoPgBuffer::ACCESS_PIN);
         _present.reset(new ZeltoPgBufferCacheFp(b + 1, _relation, false));
      }
      else
      {
         _info_buffer.writeNewBuffer(_relation, (unsigned int)b);
         _info_buffer.changeAccess(ZeltoPgBuffer::ACCESS_PIN);
         _info.fp_pages = fp_pages;
         _setLayout(words);
         // a full section takes the index's map pages; a smaller one those it fills
         _info.map_pages = words == FULL_WORDS ? map_pages
                                               : (getCapacity() + ZeltoPgBufferCacheMap::ENTRIES - 1) / ZeltoPgBufferCacheMap::ENTRIES;
         _present.reset(new ZeltoPgBufferCacheFp(b + 1, _relation, true));
         _bits_count_image.clear_resize(_count_pages * BITS_COUNT_ENTRIES);
         _bits_count_image.zerofill();
         for (int p = 0; p < _count_pages; p++)
         {
            ZeltoPgBuffer *buffer = _bits_count_buffers.add(new ZeltoPgBuffer());
            buffer->writeNewBuffer(_relation, (unsigned int)(b + 2 + p));
            buffer->changeAccess(ZeltoPgBuffer::ACCESS_PIN);
         }
      }

      _map_caches.expand(_info.map_pages);
      _bin_caches.expand(_info.blob_pages);

      // A new section takes its pages in ascending block order, so that they are contiguous; the other
      // modes create each cache on first use (creating one touches no page).
      if (_mode == MODE_CREATE)
      {
         for (int i = 0; i < _info.map_pages; i++)
            _map_caches.set(i, new ZeltoPgBufferCacheMap(b + _headPages() + i, _relation, true));
         _fp_slots.clear_resize(_fp_page_count);
         for (int k = 0; k < _fp_page_count; k++)
         {
            _fp_caches.add(new ZeltoPgBufferCacheFp(b + _headPages() + _info.map_pages + k, _relation, true, _columns,
                                                    _words));
            _fp_slots[k] = k + 1;
         }
      }
   }

   void ZeltoPgSection::_close()
   {
      _info.blob_pages = _bin_caches.size();
      if (_mode == MODE_CREATE && std::uncaught_exceptions() == 0 && _staged_count > 0)
         _flushStaged();
      // A section in creation is written at its close; while a failure unwinds it is left unfinished
      // (nothing points to it yet).
      if (_mode != MODE_CREATE || std::uncaught_exceptions() > 0 || !_info_buffer.isReady())
         return;
      _info.section_size = getPagesCount();
      {
         ZeltoPgPageChange change(_relation);
         int slot = change.add(_info_buffer);
         change.formIndexTuple(slot, &_info, INFO_SIZE);
         change.commit();
      }
      for (int p = 0; p < _bits_count_buffers.size(); p++)
      {
         ZeltoPgPageChange change(_relation);
         int slot = change.add(*_bits_count_buffers[p]);
         change.formIndexTuple(slot, _bits_count_image.data() + BITS_COUNT_ENTRIES * p, BITS_COUNT_SIZE);
         change.commit();
      }
      // the caches write their own pages when clear() destroys them
   }

   namespace
   {
      // Bit r of a[c] becomes bit c of a[r]: the 64 x 64 bit matrix turned over its diagonal, in six
      // rounds that swap ever smaller blocks.
      void _transpose64(uint64_t a[64])
      {
         uint64_t m = 0x00000000FFFFFFFFULL;
         for (int j = 32; j != 0; j >>= 1, m ^= (m << j))
            for (int k = 0; k < 64; k = ((k | j) + 1) & ~j)
            {
               uint64_t t = ((a[k] >> j) ^ a[k | j]) & m;
               a[k] ^= t << j;
               a[k | j] ^= t;
            }
      }
   } // namespace

   // A molecule sets a thousand and more of the F fingerprint pages, each a page image of its own: set one
   // by one, nearly every bit is a cache miss. The bits of STAGED_STRUCTURES consecutive structures are
   // gathered instead and moved into the pages together, a run of cache lines of each page. The
   // fingerprints of 64 structures are kept as they come, a row of words each, and turned into one word per
   // fingerprint bit together, 64 bits at a time, where setting each bit on its own would take a step per
   // set bit.
   void ZeltoPgSection::_stageFingerprint(ZeltoPgFpData &record, int n)
   {
      const int fp_pages = _info.fp_pages;
      const int row_words = (fp_pages + 63) >> 6;
      if (_staged_words.size() == 0)
      {
         _staged_words.clear_resize((size_t)fp_pages * STAGED_WORDS);
         _staged_words.zerofill();
         _block_words.clear_resize((size_t)64 * row_words);
         _block_words.zerofill();
         _block_rows = 0;
      }
      if (_block_rows != 0 && (n >> 6) != (_block_start >> 6))
         _turnBlock();
      if (_staged_count > 0 && (n < _staged_base || n >= _staged_base + STAGED_STRUCTURES))
         _flushStaged();
      if (_staged_count == 0)
         _staged_base = n - n % STAGED_STRUCTURES;
      _block_start = n - (n & 63);

      _fingerprintRow(record, _block_words.data() + (size_t)(n & 63) * row_words);
      _block_rows |= 1ULL << (n & 63);
      _staged_count++;
      if ((n & 63) == 63)
         _turnBlock();
      if (n + 1 - _staged_base == STAGED_STRUCTURES)
         _flushStaged();
   }

   // The record's fingerprint ORed into a row of (F + 63) / 64 words; a bit past the pages is refused, as
   // the first one the readers would give.
   void ZeltoPgSection::_fingerprintRow(ZeltoPgFpData &record, uint64_t *row)
   {
      const int fp_pages = _info.fp_pages;
      const int row_words = (fp_pages + 63) >> 6;
      const Array<uint64_t> &words = record.getFingerprintWords();
      if (words.size() > 0)
      {
         for (int j = row_words - 1; j < words.size(); j++)
         {
            if (j < 0)
               continue;
            const int low = j * 64;
            uint64_t beyond = words[j];
            if (low < fp_pages)
               beyond = fp_pages - low >= 64 ? 0 : beyond & (~0ULL << (fp_pages - low));
            if (beyond != 0)
               throw Error("invalid index %d (size=%d)", low + __builtin_ctzll(beyond), fp_pages);
         }
         int count = words.size() < row_words ? words.size() : row_words;
         for (int j = 0; j < count; j++)
            row[j] |= words[j];
         return;
      }
      const int end = record.bitEnd();
      for (int pos = record.bitBegin(); pos != end; pos = record.bitNext(pos))
      {
         int bit = record.getBit(pos);
         if (bit < 0 || bit >= fp_pages)
            throw Error("invalid index %d (size=%d)", bit, fp_pages);
         row[bit >> 6] |= 1ULL << (bit & 63);
      }
   }

   // The block's 64 rows turned into one word per fingerprint bit, ORed into out[bit * stride]; listed
   // (when given) marks the bits that have any.
   void ZeltoPgSection::_turnRows(const uint64_t *rows, uint64_t *out, size_t stride, char *listed)
   {
      const int fp_pages = _info.fp_pages;
      const int row_words = (fp_pages + 63) >> 6;
      for (int j = 0; j < row_words; j++)
      {
         uint64_t m[64];
         uint64_t any = 0;
         for (int r = 0; r < 64; r++)
         {
            m[r] = rows[(size_t)r * row_words + j];
            any |= m[r];
         }
         if (any == 0)
            continue;
         _transpose64(m);
         int bits = fp_pages - j * 64 < 64 ? fp_pages - j * 64 : 64;
         if (stride == 1 && listed == nullptr)
         {
            // a build's staging: one straight run of words
            for (int c = 0; c < bits; c++)
               out[j * 64 + c] |= m[c];
            continue;
         }
         for (int c = 0; c < bits; c++)
         {
            if (m[c] == 0)
               continue;
            out[(size_t)(j * 64 + c) * stride] |= m[c];
            if (listed != nullptr)
               listed[j * 64 + c] = 1;
         }
      }
   }

   void ZeltoPgSection::_turnBlock()
   {
      uint64_t *staged = _staged_words.data() + (size_t)((_block_start - _staged_base) >> 6) * _info.fp_pages;
      _turnRows(_block_words.data(), staged, 1, nullptr);
      _block_words.zerofill();
      _block_rows = 0;
   }

   void ZeltoPgSection::_flushStaged()
   {
      if (_block_rows != 0)
         _turnBlock();
      // new pages take their bits in memory, whole words at a time
      int first_word = _staged_base >> 6;
      // the last group of a section ends with its 64000th structure
      int count = _words - first_word;
      if (count > STAGED_WORDS)
         count = STAGED_WORDS;
      const int fp_pages = _info.fp_pages;
      uint64_t *staged = _staged_words.data();
      // in the order of the bits, so that neighbours share the cache lines of every row
      for (int bit = 0; bit < fp_pages; bit++)
      {
         uint64_t words[STAGED_WORDS];
         uint64_t any = 0;
         for (int k = 0; k < STAGED_WORDS; k++)
         {
            uint64_t &word = staged[(size_t)k * fp_pages + bit];
            words[k] = word;
            any |= word;
            word = 0;
         }
         if (any != 0)
            _fpCache(bit).orWords(first_word, words, count);
      }
      _staged_count = 0;
   }

   ZeltoPgBufferCacheFp &ZeltoPgSection::getFpBufferCache(int bit)
   {
      if (_staged_count > 0)
         _flushStaged();
      return _fpCache(bit);
   }

   ZeltoPgBufferCacheFp &ZeltoPgSection::_fpCache(int bit)
   {
      if (bit < 0 || bit >= _info.fp_pages)
         throw Error("invalid index %d (size=%d)", bit, _info.fp_pages);
      const int page = _columns == 0 ? bit : bit / _columns, column = _columns == 0 ? 0 : bit % _columns;
      if (page >= _fp_slots.size())
      {
         const int old = _fp_slots.size(), size = page + 1;
         _fp_slots.resize(size);
         memset(_fp_slots.data() + old, 0, sizeof(int) * (size_t)(size - old));
      }
      int &slot = _fp_slots[page];
      if (slot == 0)
      {
         _fp_caches.add(new ZeltoPgBufferCacheFp(_first_block + _headPages() + _info.map_pages + page, _relation, false,
                                                 _columns, _words));
         slot = _fp_caches.size();
      }
      return _fp_caches[slot - 1]->selectColumn(column);
   }

   ZeltoPgBufferCacheMap &ZeltoPgSection::getMapBufferCache(int page)
   {
      ZeltoPgBufferCacheMap *cache = _map_caches[page];
      if (cache == nullptr)
      {
         cache = new ZeltoPgBufferCacheMap(_first_block + _headPages() + page, _relation, false);
         _map_caches.set(page, cache);
      }
      return *cache;
   }

   ZeltoPgBufferCacheBin &ZeltoPgSection::getBinBufferCache(int page)
   {
      return _getBufferBin(page);
   }

   ZeltoPgBufferCacheBin &ZeltoPgSection::_getBufferBin(int page)
   {
      ZeltoPgBufferCacheBin *cache = _bin_caches[page];
      if (cache == nullptr)
      {
         int block = _first_block + _blobBase() + page;
         cache = new ZeltoPgBufferCacheBin(block, _relation, false);
         _bin_caches.set(page, cache);
      }
      return *cache;
   }

   ZeltoPgBuffer &ZeltoPgSection::_bitsCountBuffer(int page)
   {
      // the handle of a page is made at its first use: an insert needs one
      if (page < 0 || page >= _count_pages)
         throw Error("invalid index %d (size=%d)", page, _count_pages);
      if (_bits_count_buffers.size() < _count_pages)
         _bits_count_buffers.expand(_count_pages);
      if (_bits_count_buffers[page] == nullptr)
         _bits_count_buffers.set(page, new ZeltoPgBuffer());
      ZeltoPgBuffer &buffer = *_bits_count_buffers[page];
      if (!buffer.isReady())
         buffer.readBuffer(_relation, (unsigned int)(_first_block + 2 + page), ZeltoPgBuffer::ACCESS_PIN);
      return buffer;
   }

   int ZeltoPgSection::_writeInfo(ZeltoPgPageChange &change)
   {
      // an update appends blob pages: the size follows them, so that a section that fills up and is
      // followed by a new one ends where the new one starts
      if (_mode == MODE_UPDATE)
         _info.section_size = getPagesCount();
      if (!_info_buffer.isReady())
         _info_buffer.readBuffer(_relation, (unsigned int)_first_block, ZeltoPgBuffer::ACCESS_PIN);
      int slot = change.add(_info_buffer);
      int length = 0;
      int offset = change.getDataOffset(slot, length);
      if (length < INFO_SIZE)
         throw Error("internal error: corrupted section info in block %d", _first_block);
      change.writeChanged(slot, offset, &_info, INFO_SIZE);
      return slot;
   }

   void ZeltoPgSection::_appendBlobPage(int &current)
   {
      int block = _first_block + getPagesCount();
      if (_mode == MODE_CREATE)
         _bin_caches.add(new ZeltoPgBufferCacheBin(block, _relation, true));
      else
      {
         // The page is written with its empty tuple at once, before anything can point to it.
         {
            ZeltoPgBuffer page;
            page.writeNewBuffer(_relation, (unsigned int)block);
            page.formEmptyIndexTuple(ZeltoPgBufferCacheBin::DATA_SIZE);
         }
         _bin_caches.add(new ZeltoPgBufferCacheBin(block, _relation, false));
      }
      _info.blob_pages = _bin_caches.size();
      current = _bin_caches.size() - 1;
   }

   int ZeltoPgSection::appendLooseBlobPage()
   {
      if (_mode == MODE_READ)
         throw Error("internal error: can not change a section opened for reading");
      const Info before = _info;
      const int caches = _bin_caches.size();
      int page = -1;
      try
      {
         // written with its empty tuple at once in every mode: its owner writes it in place, also while
         // the section is being created
         const int block = _first_block + getPagesCount();
         {
            ZeltoPgBuffer buffer;
            buffer.writeNewBuffer(_relation, (unsigned int)block);
            buffer.formEmptyIndexTuple(ZeltoPgBufferCacheBin::DATA_SIZE);
         }
         _bin_caches.add(new ZeltoPgBufferCacheBin(block, _relation, false));
         _info.blob_pages = _bin_caches.size();
         page = _bin_caches.size() - 1;
         if (_mode == MODE_UPDATE)
         {
            ZeltoPgPageChange change(_relation);
            _writeInfo(change);
            change.commit();
         }
      }
      catch (...)
      {
         _info = before;
         while (_bin_caches.size() > caches)
            _bin_caches.remove(_bin_caches.size() - 1);
         throw;
      }
      return _first_block + _blobBase() + page;
   }

   void ZeltoPgSection::_setBinData(const Array<char> &bytes, int &current, ItemPointerData &pointer)
   {
      if (bytes.size() == 0)
      {
         ItemPointerSetInvalid(&pointer);
         return;
      }
      if (current == -1)
         _appendBlobPage(current);
      if (!_getBufferBin(current).isEnoughSpace(bytes.size()))
         _appendBlobPage(current);
      uint16_t offset;
      if (_defer_blob)
      {
         offset = _getBufferBin(current).addBinLater(bytes.data(), bytes.size());
         _deferred_page = current;
         _deferred_offset = offset;
         _defer_blob = false;
      }
      else
         offset = _getBufferBin(current).addBin(bytes);
      ItemPointerSet(&pointer, (BlockNumber)current, offset);
   }

   void ZeltoPgSection::_writeDeferredBlob()
   {
      if (_deferred_page < 0)
         return;
      ZeltoPgPageChange change(_relation);
      _getBufferBin(_deferred_page).writeAdded(_deferred_offset, change);
      change.commit();
      _deferred_page = -1;
   }

   void ZeltoPgSection::_dropDeferredBlob()
   {
      if (_deferred_page < 0)
         return;
      _getBufferBin(_deferred_page).dropAdded(_deferred_offset);
      _deferred_page = -1;
   }

   static int _pointerPage(const ItemPointerData &pointer)
   {
      return ItemPointerGetBlockNumberNoCheck(&pointer) == InvalidBlockNumber
                 ? -1
                 : (int)ItemPointerGetBlockNumberNoCheck(&pointer);
   }

   void ZeltoPgSection::_setCmfData(const Array<char> &bytes, ItemPointerData &pointer)
   {
      _setBinData(bytes, _info.cmf_page, pointer);
      ZELTO_PG_DEBUG1("zelto: section: set cmf map: buffer = %d, offset = %d", _pointerPage(pointer),
                           (int)ItemPointerGetOffsetNumberNoCheck(&pointer));
   }

   void ZeltoPgSection::_setXyzData(const Array<char> &bytes, ItemPointerData &pointer)
   {
      _setBinData(bytes, _info.xyz_page, pointer);
      ZELTO_PG_DEBUG1("zelto: section: set xyz map: buffer = %d, offset = %d", _pointerPage(pointer),
                           (int)ItemPointerGetOffsetNumberNoCheck(&pointer));
   }

   void ZeltoPgSection::addStructure(ZeltoPgFpData &record)
   {
      if (_mode == MODE_READ)
         throw Error("internal error: can not change a section opened for reading");
      int n = _info.structures_count;
      // the pages have room for 64000 structures only; the index opens a new section before
      if (n >= getCapacity())
         throw Error("internal error: the section at block %d is full", _first_block);
      ZELTO_PG_DEBUG1("zelto: section: insert a structure %d", n);
      ZELTO_PG_DEBUG1("zelto: section: set tid map: map buffer idx = %d offset = %d", n / ZeltoPgBufferCacheMap::ENTRIES,
                           n % ZeltoPgBufferCacheMap::ENTRIES);

      ZeltoPgBufferCacheMap::Entry entry;
      memcpy(&entry.tid, &record.getTidItem(), sizeof(entry.tid));
      if (_mode == MODE_UPDATE)
      {
         // the commit's record has room for one blob page: later structures of the commit, and one with
         // coordinates too, write their blobs at once (the waiting one before them)
         _writeDeferredBlob();
         _defer_blob = _pending.size() == 0 && record.getXyz().size() == 0;
      }
      try
      {
         _setCmfData(record.getCmf(), entry.cmf);
         _setXyzData(record.getXyz(), entry.xyz);
      }
      catch (...)
      {
         _defer_blob = false;
         _dropDeferredBlob();
         throw;
      }
      _defer_blob = false;

      if (_mode == MODE_CREATE)
      {
         getMapBufferCache(n / ZeltoPgBufferCacheMap::ENTRIES).setEntry(n % ZeltoPgBufferCacheMap::ENTRIES, entry);
         _bits_count_image[n] = record.getSimFpBitsCount();
         _stageFingerprint(record, n);
         record.setStructureIdx(n);
         _present->setBit(n, true);
         _info.structures_count = n + 1;
         return;
      }

      try
      {
         _takeSlot(record, entry, n);
      }
      catch (...)
      {
         _dropDeferredBlob();
         throw;
      }
   }

   // Update: the slot is taken first, in one record with its map entry, bit count and fingerprint (in the
   // backlog), so that a slot whose insert did not finish is never handed out again; it becomes visible
   // only when the index commits it with the meta words.
   void ZeltoPgSection::_takeSlot(ZeltoPgFpData &record, const ZeltoPgBufferCacheMap::Entry &entry, int n)
   {
      ZeltoPgBufferCacheMap &map = getMapBufferCache(n / ZeltoPgBufferCacheMap::ENTRIES);
      int p = n / BITS_COUNT_ENTRIES;
      if (!_info_buffer.isReady())
         _info_buffer.readBuffer(_relation, (unsigned int)_first_block, ZeltoPgBuffer::ACCESS_PIN);
      if (!isBacklogRing())
      {
         _info_buffer.changeAccess(ZeltoPgBuffer::ACCESS_SHARE);
         const char *info_page = (const char *)BufferGetPage(_info_buffer.getBuffer());
         int capacity = _backlogCapacity(info_page);
         _info_buffer.changeAccess(ZeltoPgBuffer::ACCESS_PIN);
         _backlog_capacity = capacity;
         if (_backlog_count == 0)
            _makeRing();
      }
      if (_backlog_count >= _backlog_capacity && _backlog_count > 0)
         flushBacklog();
      if (_backlog_capacity == 0)
         throw Error("internal error: the section at block %d has no room for a fingerprint of %d bits", _first_block,
                     _info.fp_pages);
      int size = _backlogEntrySize();
      // the entry is built at the end of the entries in memory, or alone while they are not read
      bool keep = !isBacklogRing() || _backlog_loaded;
      if (!keep)
         _backlog.clear();
      int at = _backlog.size();
      _backlog.resize(at + size);
      memset(_backlog.data() + at, 0, (size_t)size);
      uint16_t number = (uint16_t)n;
      memcpy(_backlog.data() + at, &number, 2);
      unsigned char *bits = (unsigned char *)_backlog.data() + at + 4;
      // the entry's bits are the fingerprint's bytes: taken as words, not bit by bit
      _entry_row.clear_resize((_info.fp_pages + 63) >> 6);
      _entry_row.zerofill();
      try
      {
         _fingerprintRow(record, _entry_row.data());
      }
      catch (...)
      {
         _backlog.resize(at);
         throw;
      }
      const int nbytes = (_info.fp_pages + 7) >> 3;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      memcpy(bits, _entry_row.data(), (size_t)nbytes);
#else
      for (int k = 0; k < nbytes; k++)
         bits[k] = (unsigned char)(_entry_row[k >> 3] >> (8 * (k & 7)));
#endif
      {
         ZeltoPgPageChange change(_relation);
         _info.structures_count = n + 1;
         _backlog_count++;
         try
         {
            int slot = _writeInfo(change);
            if (isBacklogRing())
            {
               _writeRingHeader(change, slot);
               int per = _ringPerPage();
               int free = (_ring_start + _backlog_count - 1) % _backlog_capacity;
               int ring = change.add(_ringBuffer(free / per));
               int length = 0;
               int offset = change.getDataOffset(ring, length);
               if (length < per * size)
                  throw Error("internal error: corrupted fingerprint backlog in block %d", _first_block);
               change.write(ring, offset + size * (free % per), _backlog.data() + at, size);
            }
            else
               _writeBacklog(change.getPage(slot));
            map.setEntry(n % ZeltoPgBufferCacheMap::ENTRIES, entry, &change);
            ZeltoPgBuffer &counts = _bitsCountBuffer(p);
            slot = change.add(counts);
            int length = 0;
            int offset = change.getDataOffset(slot, length);
            if (length < BITS_COUNT_SIZE)
               throw ZeltoPgBuffer::Error("internal error: corrupted block %d data len is %d", _first_block + 2 + p, length);
            uint16_t value = record.getSimFpBitsCount();
            change.write(slot, offset + 2 * (n - BITS_COUNT_ENTRIES * p), &value, 2);
            change.commit();
         }
         catch (...)
         {
            _info.structures_count = n;
            _backlog_count--;
            _backlog.resize(at);
            throw;
         }
      }
      if (!keep)
         _backlog.clear();
      record.setStructureIdx(n);
      _pending.push(n);
   }

   void ZeltoPgSection::addStructures(ZeltoPgFpData *const *records, int count)
   {
      if (_mode == MODE_READ)
         throw Error("internal error: can not change a section opened for reading");
      if (count > getCapacity() - _info.structures_count)
         throw Error("internal error: the section at block %d is full", _first_block);
      if (_mode == MODE_CREATE || count < RUN_STRUCTURES)
      {
         for (int i = 0; i < count; i++)
            addStructure(*records[i]);
         return;
      }
      _addRun(records, count);
   }

   // A blob of a run: records share the change of their page, which is written once the page is full
   // (or at the end of the run) rather than once per record.
   void ZeltoPgSection::_placeBin(const Array<char> &bytes, int &current, ItemPointerData &pointer, ZeltoPgPageChange &change)
   {
      if (bytes.size() == 0)
      {
         ItemPointerSetInvalid(&pointer);
         return;
      }
      // the cache's image is read before its page joins the change, which then keeps it exclusively
      if (current == -1 || !_getBufferBin(current).isEnoughSpace(bytes.size()))
      {
         if (change.count() > 0)
            change.commit();
         _appendBlobPage(current);
         _getBufferBin(current).isEnoughSpace(bytes.size());
      }
      if (change.isFull())
         change.commit();
      uint16_t offset = _getBufferBin(current).addBin(bytes.data(), bytes.size(), &change);
      ItemPointerSet(&pointer, (BlockNumber)current, offset);
   }

   // Update, a run of structures n0 .. n0 + count - 1: blobs, map entries and bit counts first, in
   // records of their pages (slots past the count: a crash leaves them free, and whoever takes them
   // later writes them again); then one record of the info page takes the slots; then the fingerprint
   // bits, gathered per bit for the whole run and ORed into each bit page by words in one change. Bits
   // are set only in slots already taken, so no later structure inherits them; the slots stay invisible
   // until the index commits them with the meta words.
   void ZeltoPgSection::_addRun(ZeltoPgFpData *const *records, int count)
   {
      const int n0 = _info.structures_count;
      const int fp_pages = _info.fp_pages;
      const int first_word = n0 >> 6;
      const int words = ((n0 + count - 1) >> 6) - first_word + 1;
      if (!_info_buffer.isReady())
         _info_buffer.readBuffer(_relation, (unsigned int)_first_block, ZeltoPgBuffer::ACCESS_PIN);
      // the staging arrays of MODE_CREATE, with the run's own stride
      struct Staging
      {
         ZeltoPgSection &s;
         ~Staging()
         {
            s._staged_words.clear();
            s._staged_listed.clear();
            s._block_words.clear();
         }
      } staging{*this};
      _staged_words.clear_resize((size_t)fp_pages * words);
      _staged_words.zerofill();
      _staged_listed.clear_resize(fp_pages);
      _staged_listed.zerofill();
      char *listed = _staged_listed.data();
      uint64_t *staged = _staged_words.data();
      const int row_words = (fp_pages + 63) >> 6;
      _block_words.clear_resize((size_t)64 * row_words);
      _block_words.zerofill();
      uint64_t *block = _block_words.data();
      int block_w = 0;
      bool block_rows = false;

      {
         ZeltoPgPageChange blobs(_relation), slots(_relation);
         int map_page = -1, counts_page = -1, counts_offset = 0;
         for (int i = 0; i < count; i++)
         {
            ZeltoPgFpData &record = *records[i];
            const int n = n0 + i;
            ZeltoPgBufferCacheMap::Entry entry;
            memcpy(&entry.tid, &record.getTidItem(), sizeof(entry.tid));
            _placeBin(record.getCmf(), _info.cmf_page, entry.cmf, blobs);
            _placeBin(record.getXyz(), _info.xyz_page, entry.xyz, blobs);

            // 64 structures' fingerprints as rows of words, turned into the bits' words together
            const int w = (n >> 6) - first_word;
            if (block_rows && w != block_w)
            {
               _turnRows(block, staged + block_w, (size_t)words, listed);
               _block_words.zerofill();
               block_rows = false;
            }
            block_w = w;
            _fingerprintRow(record, block + (size_t)(n & 63) * row_words);
            block_rows = true;

            int mp = n / ZeltoPgBufferCacheMap::ENTRIES, cp = n / BITS_COUNT_ENTRIES;
            if ((mp != map_page || cp != counts_page) && slots.count() > 0)
               slots.commit();
            map_page = mp;
            getMapBufferCache(mp).setEntry(n % ZeltoPgBufferCacheMap::ENTRIES, entry, &slots);
            int counts = slots.add(_bitsCountBuffer(cp));
            if (cp != counts_page)
            {
               int length = 0;
               counts_offset = slots.getDataOffset(counts, length);
               if (length < BITS_COUNT_SIZE)
                  throw ZeltoPgBuffer::Error("internal error: corrupted block %d data len is %d", _first_block + 2 + cp, length);
               counts_page = cp;
            }
            uint16_t value = record.getSimFpBitsCount();
            slots.write(counts, counts_offset + 2 * (n - BITS_COUNT_ENTRIES * cp), &value, 2);
         }
         if (block_rows)
            _turnRows(block, staged + block_w, (size_t)words, listed);
         slots.commit();
         blobs.commit();
      }

      {
         ZeltoPgPageChange change(_relation);
         _info.structures_count = n0 + count;
         try
         {
            _writeInfo(change);
            change.commit();
         }
         catch (...)
         {
            _info.structures_count = n0;
            throw;
         }
      }

      _writeRunBits(first_word, words);
      for (int i = 0; i < count; i++)
      {
         records[i]->setStructureIdx(n0 + i);
         _pending.push(n0 + i);
      }
   }

   void ZeltoPgSection::_writeRunBits(int first_word, int words)
   {
      // ascending bit pages, four to a record: every writer of the bit pages locks them in this order
      ZeltoPgPageChange change(_relation);
      const uint64_t *staged = _staged_words.data();
      for (int bit = 0; bit < _info.fp_pages; bit++)
      {
         if (!_staged_listed[bit])
            continue;
         _fpCache(bit).orWords(first_word, staged + (size_t)bit * words, words, change);
         if (change.isFull())
            change.commit();
      }
      change.commit();
   }

   int ZeltoPgSection::_backlogEntrySize() const
   {
      return (4 + (_info.fp_pages + 7) / 8 + 3) & ~3;
   }

   int ZeltoPgSection::_backlogCapacity(const char *page) const
   {
      PageHeader header = (PageHeader)page;
      int room = (int)header->pd_upper - BACKLOG_OFFSET - BACKLOG_HEADER;
      int capacity = room > 0 ? room / _backlogEntrySize() : 0;
      return capacity < BACKLOG_MAX ? capacity : (int)BACKLOG_MAX;
   }

   void ZeltoPgSection::_readBacklog(const char *page)
   {
      _backlog.clear();
      _backlog_count = 0;
      _ring_start = 0;
      _backlog_loaded = true;
      _ring_pages.clear();
      _ring_buffers.clear();
      _backlog_capacity = _backlogCapacity(page);
      PageHeader header = (PageHeader)page;
      if (header->pd_lower < BACKLOG_OFFSET + BACKLOG_HEADER)
         return;
      int32_t head[3];
      memcpy(head, page + BACKLOG_OFFSET, sizeof(head));
      if (head[0] == RING_MARK)
      {
         _readRing(page, _mode != MODE_UPDATE, _info.structures_count);
         return;
      }
      int size = _backlogEntrySize();
      if (head[0] < 0 || head[0] > _backlogCapacity(page) || head[1] != (_info.fp_pages + 7) / 8 || head[2] != size ||
          (int)header->pd_lower != BACKLOG_OFFSET + BACKLOG_HEADER + head[0] * size)
         throw Error("internal error: corrupted fingerprint backlog in block %d", _first_block);
      _backlog.clear_resize(head[0] * size);
      if (head[0] > 0)
         memcpy(_backlog.data(), page + BACKLOG_OFFSET + BACKLOG_HEADER, (size_t)(head[0] * size));
      for (int k = 0; k < head[0]; k++)
      {
         uint16_t number;
         memcpy(&number, _backlogEntry(k), 2);
         if (number >= _info.structures_count)
            throw Error("internal error: corrupted fingerprint backlog in block %d", _first_block);
      }
      _backlog_count = head[0];
   }

   void ZeltoPgSection::_writeBacklog(char *page)
   {
      PageHeader header = (PageHeader)page;
      int size = _backlogEntrySize();
      int end = BACKLOG_OFFSET + BACKLOG_HEADER + _backlog_count * size;
      if (end > (int)header->pd_upper)
         throw Error("internal error: the fingerprint backlog overflows block %d", _first_block);
      int32_t head[3] = {_backlog_count, (_info.fp_pages + 7) / 8, size};
      // the bytes between the line pointer and the backlog, free space until now
      if (header->pd_lower < BACKLOG_OFFSET)
         memset(page + header->pd_lower, 0, (size_t)(BACKLOG_OFFSET - header->pd_lower));
      memcpy(page + BACKLOG_OFFSET, head, sizeof(head));
      if (_backlog_count > 0)
         memcpy(page + BACKLOG_OFFSET + BACKLOG_HEADER, _backlog.data(), (size_t)(_backlog_count * size));
      header->pd_lower = (LocationIndex)end;
   }

   int ZeltoPgSection::_ringPerPage() const
   {
      return ZeltoPgBufferCacheBin::DATA_SIZE / _backlogEntrySize();
   }

   ZeltoPgBuffer &ZeltoPgSection::_ringBuffer(int k)
   {
      if (k < 0 || k >= _ring_pages.size())
         throw Error("invalid index %d (size=%d)", k, _ring_pages.size());
      if (_ring_buffers.size() < _ring_pages.size())
         _ring_buffers.expand(_ring_pages.size());
      ZeltoPgBuffer *buffer = _ring_buffers[k];
      if (buffer == nullptr)
      {
         buffer = new ZeltoPgBuffer();
         _ring_buffers.set(k, buffer);
      }
      if (!buffer->isReady())
      {
         int block = _first_block + _blobBase() + _ring_pages[k];
         buffer->readBuffer(_relation, (unsigned int)block, ZeltoPgBuffer::ACCESS_PIN);
      }
      return *buffer;
   }

   void ZeltoPgSection::_loadBacklog()
   {
      if (!isBacklogRing() || _backlog_loaded)
         return;
      // the header again with the entries, as they are now: another writer may have moved on meanwhile
      _info_buffer.changeAccess(ZeltoPgBuffer::ACCESS_SHARE);
      try
      {
         int length = 0;
         const char *data = _info_buffer.getIndexData(length);
         int32_t structures = 0;
         if (length >= INFO_SIZE)
            memcpy(&structures, data, 4);
         _ring_pages.clear();
         _readRing((const char *)BufferGetPage(_info_buffer.getBuffer()), true, structures);
      }
      catch (...)
      {
         _info_buffer.changeAccess(ZeltoPgBuffer::ACCESS_PIN);
         throw;
      }
      _info_buffer.changeAccess(ZeltoPgBuffer::ACCESS_PIN);
   }

   // Called with the info page held in share mode: the ring pages are read under it. Without entries only
   // the header is taken. structures: the section's count on the page, which every entry is below.
   void ZeltoPgSection::_readRing(const char *page, bool entries, int structures)
   {
      PageHeader header = (PageHeader)page;
      int32_t head[6];
      memcpy(head, page + BACKLOG_OFFSET, sizeof(head));
      int size = _backlogEntrySize(), per = _ringPerPage(), pages = head[5];
      bool sound = head[1] == (_info.fp_pages + 7) / 8 && head[2] == size && per > 0 && pages > 0 && pages <= RING_MAX_PAGES &&
                   (int)header->pd_lower == BACKLOG_OFFSET + RING_HEADER + 4 * pages;
      int capacity = sound ? per * pages : 0;
      if (!sound || head[3] < 0 || head[3] >= capacity || head[4] < 0 || head[4] > capacity)
         throw Error("internal error: corrupted fingerprint backlog in block %d", _first_block);
      for (int k = 0; k < pages; k++)
      {
         int32_t blob;
         memcpy(&blob, page + BACKLOG_OFFSET + RING_HEADER + 4 * k, 4);
         if (blob < 0 || blob >= _info.blob_pages)
            throw Error("internal error: corrupted fingerprint backlog in block %d", _first_block);
         _ring_pages.push(blob);
      }
      _ring_start = head[3];
      _backlog_capacity = capacity;
      int count = head[4];
      _backlog_count = count;
      _backlog_loaded = false;
      _backlog.clear();
      if (!entries)
         return;
      _backlog.clear_resize(count * size);
      ZeltoPgBuffer *held = nullptr;
      try
      {
         const char *data = nullptr;
         int current = -1;
         for (int k = 0; k < count; k++)
         {
            int slot = (_ring_start + k) % capacity;
            if (slot / per != current)
            {
               if (held != nullptr)
                  held->changeAccess(ZeltoPgBuffer::ACCESS_PIN);
               held = nullptr;
               current = slot / per;
               ZeltoPgBuffer &buffer = _ringBuffer(current);
               buffer.changeAccess(ZeltoPgBuffer::ACCESS_SHARE);
               held = &buffer;
               int length = 0;
               data = buffer.getIndexData(length);
               if (length < per * size)
                  throw Error("internal error: corrupted fingerprint backlog in block %d", _first_block);
            }
            memcpy(_backlog.data() + size * k, data + size * (slot % per), (size_t)size);
         }
      }
      catch (...)
      {
         if (held != nullptr)
            held->changeAccess(ZeltoPgBuffer::ACCESS_PIN);
         throw;
      }
      if (held != nullptr)
         held->changeAccess(ZeltoPgBuffer::ACCESS_PIN);
      for (int k = 0; k < count; k++)
      {
         uint16_t number;
         memcpy(&number, _backlogEntry(k), 2);
         if (number >= structures)
            throw Error("internal error: corrupted fingerprint backlog in block %d", _first_block);
      }
      _backlog_loaded = true;
   }

   // The same on a change's slot: once the page holds the ring's header and page list where they belong,
   // only what differs is declared, and the page is not imaged.
   void ZeltoPgSection::_writeRingHeader(ZeltoPgPageChange &change, int slot)
   {
      PageHeaderData header;
      change.read(slot, 0, &header, (int)SizeOfPageHeaderData);
      int32_t head[RING_HEAD_WORDS];
      int end = _ringHead(head);
      if ((int)header.pd_lower != end || end > (int)header.pd_upper)
      {
         _writeRingHeader(change.getPage(slot));
         return;
      }
      change.writeChanged(slot, BACKLOG_OFFSET, head, (int)sizeof(head));
      change.writeChanged(slot, BACKLOG_OFFSET + RING_HEADER, _ring_pages.data(), 4 * _ring_pages.size());
   }

   // The ring's header words; answers where its page list ends on the info page.
   int ZeltoPgSection::_ringHead(int32_t *head) const
   {
      int pages = _ring_pages.size();
      const int32_t words[RING_HEAD_WORDS] = {RING_MARK, (_info.fp_pages + 7) / 8, _backlogEntrySize(), _ring_start,
                                              _backlog_count, pages};
      memcpy(head, words, sizeof(words));
      return BACKLOG_OFFSET + RING_HEADER + 4 * pages;
   }

   void ZeltoPgSection::_writeRingHeader(char *page)
   {
      PageHeader header = (PageHeader)page;
      int pages = _ring_pages.size();
      int32_t head[RING_HEAD_WORDS];
      int end = _ringHead(head);
      if (end > (int)header->pd_upper)
         throw Error("internal error: the fingerprint backlog overflows block %d", _first_block);
      if (header->pd_lower < BACKLOG_OFFSET)
         memset(page + header->pd_lower, 0, (size_t)(BACKLOG_OFFSET - header->pd_lower));
      memcpy(page + BACKLOG_OFFSET, head, sizeof(head));
      memcpy(page + BACKLOG_OFFSET + RING_HEADER, _ring_pages.data(), (size_t)(4 * pages));
      header->pd_lower = (LocationIndex)end;
   }

   // An empty list becomes a ring: its pages are appended as blob pages (written empty, each in its own
   // record, unseen until the info page names them), then one record makes the info page name them.
   void ZeltoPgSection::_makeRing()
   {
      int per = _ringPerPage();
      if (per < 1)
         return;
      // a small section never holds more entries than structures
      const int entries = getCapacity() < RING_ENTRIES ? getCapacity() : (int)RING_ENTRIES;
      int pages = (entries + per - 1) / per;
      if (pages > RING_MAX_PAGES)
         pages = RING_MAX_PAGES;
      {
         _info_buffer.changeAccess(ZeltoPgBuffer::ACCESS_SHARE);
         PageHeader header = (PageHeader)BufferGetPage(_info_buffer.getBuffer());
         int upper = (int)header->pd_upper;
         _info_buffer.changeAccess(ZeltoPgBuffer::ACCESS_PIN);
         if (BACKLOG_OFFSET + RING_HEADER + 4 * pages > upper)
            return;
      }
      Info before = _info;
      int blob_caches = _bin_caches.size();
      try
      {
         for (int k = 0; k < pages; k++)
         {
            int current = -1;
            _appendBlobPage(current);
            _ring_pages.push(current);
         }
         _ring_start = 0;
         _backlog_loaded = true;
         _backlog_capacity = per * pages;
         ZeltoPgPageChange change(_relation);
         int slot = _writeInfo(change);
         _writeRingHeader(change.getPage(slot));
         change.commit();
      }
      catch (...)
      {
         _info = before;
         while (_bin_caches.size() > blob_caches)
            _bin_caches.remove(_bin_caches.size() - 1);
         _ring_pages.clear();
         _ring_buffers.clear();
         _ring_start = 0;
         _backlog_capacity = 0;
         throw;
      }
   }

   void ZeltoPgSection::flushBacklog()
   {
      if (_mode != MODE_UPDATE)
         throw Error("internal error: the fingerprint backlog is flushed only in an update");
      if (_backlog_count == 0)
         return;
      setBacklogBits();
      Array<int> all;
      getBacklogStructures(all);
      dropFromBacklog(all);
   }

   void ZeltoPgSection::getBacklogStructures(Array<int> &out)
   {
      _loadBacklog();
      out.clear();
      for (int k = 0; k < _backlog_count; k++)
      {
         uint16_t number;
         memcpy(&number, _backlogEntry(k), 2);
         out.push(number);
      }
   }

   void ZeltoPgSection::setBacklogBits()
   {
      if (_mode != MODE_UPDATE)
         throw Error("internal error: the fingerprint backlog is flushed only in an update");
      _loadBacklog();
      if (_backlog_count == 0)
         return;
      // Entries in ascending structure order (they mostly come so). They are the structures added since
      // the last flush, a short run of numbers: per fingerprint bit the words of the run are filled in
      // one pass over its entries, then ORed into the bit's page. Entries spread wider (left from long
      // ago) go in several runs.
      const int count = _backlog_count, bytes = (_info.fp_pages + 7) / 8, chunks = (bytes + 7) / 8, fp_pages = _info.fp_pages;
      _order.clear_resize(count);
      for (int k = 0; k < count; k++)
      {
         uint16_t number;
         memcpy(&number, _backlogEntry(k), 2);
         int j = k;
         for (; j > 0; j--)
         {
            uint16_t before;
            memcpy(&before, _backlogEntry(_order[j - 1]), 2);
            if (before <= number)
               break;
            _order[j] = _order[j - 1];
         }
         _order[j] = k;
      }
      for (int from = 0; from < count;)
      {
         uint16_t number;
         memcpy(&number, _backlogEntry(_order[from]), 2);
         const int first = number >> 6;
         int to = from, run = 1;
         for (; to < count; to++)
         {
            memcpy(&number, _backlogEntry(_order[to]), 2);
            if ((number >> 6) - first >= RUN_WORDS)
               break;
            run = (number >> 6) - first + 1;
         }
         _run_words.clear_resize(fp_pages * run);
         _run_words.zerofill();
         uint64_t *table = _run_words.data();
         for (int k = from; k < to; k++)
         {
            const char *entry = _backlogEntry(_order[k]);
            memcpy(&number, entry, 2);
            uint64_t *column = table + ((number >> 6) - first);
            const uint64_t mask = 1ULL << (number & 63);
            for (int c = 0; c < chunks; c++)
            {
               uint64_t v = 0;
               memcpy(&v, entry + 4 + 8 * c, (size_t)(bytes - 8 * c < 8 ? bytes - 8 * c : 8));
               for (; v != 0; v &= v - 1)
               {
                  int bit = 64 * c + __builtin_ctzll(v);
                  if (bit >= fp_pages)
                     throw Error("internal error: corrupted fingerprint backlog in block %d", _first_block);
                  column[(size_t)bit * run] |= mask;
               }
            }
         }
         ZeltoPgPageChange change(_relation);
         for (int bit = 0; bit < fp_pages; bit++)
         {
            const uint64_t *row = table + (size_t)bit * run;
            bool any = false;
            for (int w = 0; w < run && !any; w++)
               any = row[w] != 0;
            if (!any)
               continue;
            getFpBufferCache(bit).orWords(first, row, run, change);
            if (change.isFull())
               change.commit();
         }
         if (change.count() > 0)
            change.commit();
         from = to;
      }
   }

   void ZeltoPgSection::dropFromBacklog(const Array<int> &structures)
   {
      if (_mode != MODE_UPDATE)
         throw Error("internal error: the fingerprint backlog is flushed only in an update");
      _loadBacklog();
      int size = _backlogEntrySize();
      if (isBacklogRing())
      {
         // The flushed entries are the oldest ones: start moves past them, the info page alone changes.
         int k = 0;
         for (; k < _backlog_count; k++)
         {
            uint16_t number;
            memcpy(&number, _backlogEntry(k), 2);
            bool dropped = false;
            for (int j = 0; j < structures.size() && !dropped; j++)
               dropped = structures[j] == number;
            if (!dropped)
               break;
         }
         if (k == 0)
            return;
         int old_start = _ring_start, old_count = _backlog_count;
         _ring_start = (_ring_start + k) % _backlog_capacity;
         _backlog_count -= k;
         try
         {
            ZeltoPgPageChange change(_relation);
            int slot = _writeInfo(change);
            _writeRingHeader(change.getPage(slot));
            change.commit();
         }
         catch (...)
         {
            _ring_start = old_start;
            _backlog_count = old_count;
            throw;
         }
         memmove(_backlog.data(), _backlog.data() + size * k, (size_t)(size * _backlog_count));
         _backlog.resize(size * _backlog_count);
         return;
      }
      // the entries kept, in their order
      Array<char> kept;
      int count = 0;
      for (int k = 0; k < _backlog_count; k++)
      {
         uint16_t number;
         memcpy(&number, _backlogEntry(k), 2);
         bool dropped = false;
         for (int j = 0; j < structures.size() && !dropped; j++)
            dropped = structures[j] == number;
         if (dropped)
            continue;
         int at = kept.size();
         kept.resize(at + size);
         memcpy(kept.data() + at, _backlogEntry(k), (size_t)size);
         count++;
      }
      if (count == _backlog_count)
         return;
      // the pages hold those bits now: the entries go in one more record
      int old_count = _backlog_count;
      Array<char> old;
      old.copy(_backlog);
      _backlog.copy(kept);
      _backlog_count = count;
      try
      {
         ZeltoPgPageChange change(_relation);
         int slot = _writeInfo(change);
         _writeBacklog(change.getPage(slot));
         change.commit();
      }
      catch (...)
      {
         _backlog.copy(old);
         _backlog_count = old_count;
         throw;
      }
   }

   void ZeltoPgSection::andWithFingerprintBit(int bit, ZeltoPgExternalBitset &inout)
   {
      if (_backlog_count > 0)
         _loadBacklog();
      if (_backlog_count == 0)
      {
         getFpBufferCache(bit).andWithBitset(inout);
         return;
      }
      if (bit < 0 || bit >= _info.fp_pages)
         throw Error("invalid index %d (size=%d)", bit, _info.fp_pages);
      // the backlog's structures that have the bit and are in inout stay in it
      int byte = 4 + (bit >> 3);
      unsigned char mask = (unsigned char)(1 << (bit & 7));
      _kept.clear();
      for (int k = 0; k < _backlog_count; k++)
      {
         const char *e = _backlogEntry(k);
         uint16_t number;
         memcpy(&number, e, 2);
         if ((e[byte] & mask) != 0 && inout.get(number))
            _kept.push(number);
      }
      getFpBufferCache(bit).andWithBitset(inout);
      for (int k = 0; k < _kept.size(); k++)
         inout.set(_kept[k]);
   }

   void ZeltoPgSection::getFingerprintBits(int bit, const int *positions, int n, char *out)
   {
      if (_backlog_count > 0)
         _loadBacklog();
      if (bit < 0 || bit >= _info.fp_pages)
         throw Error("invalid index %d (size=%d)", bit, _info.fp_pages);
      getFpBufferCache(bit).getBits(positions, n, out);
      // the backlog's structures are not in the pages yet: their entries answer for them
      int byte = 4 + (bit >> 3);
      unsigned char mask = (unsigned char)(1 << (bit & 7));
      for (int k = 0; k < _backlog_count; k++)
      {
         const char *e = _backlogEntry(k);
         if ((e[byte] & mask) == 0)
            continue;
         uint16_t number;
         memcpy(&number, e, 2);
         const int *at = std::lower_bound(positions, positions + n, (int)number);
         if (at != positions + n && *at == number)
            out[at - positions] = 1;
      }
   }

   void ZeltoPgSection::commitTo(ZeltoPgPageChange &change)
   {
      // ascending, as the structures were added: their words are logged once each
      if (_pending.size() > 0)
         _present->setBits(_pending.data(), _pending.size(), change);
      if (_deferred_page >= 0)
         _getBufferBin(_deferred_page).writeAdded(_deferred_offset, change);
   }

   bool ZeltoPgSection::removeStructure(int structure, ZeltoPgPageChange *change)
   {
      if (_mode == MODE_READ)
         throw Error("internal error: can not change a section opened for reading");
      if (_mode == MODE_CREATE)
      {
         if (!_present->setBit(structure, false))
            return false;
         _info.has_removed = 1;
         return true;
      }
      ZeltoPgPageChange own(_relation);
      ZeltoPgPageChange &target = change != nullptr ? *change : own;
      if (!_present->setBit(structure, false, &target))
         return false;
      if (!_info.has_removed)
      {
         _info.has_removed = 1;
         try
         {
            _writeInfo(target);
         }
         catch (...)
         {
            _info.has_removed = 0;
            throw;
         }
      }
      if (change == nullptr)
         own.commit();
      return true;
   }

   bool ZeltoPgSection::isStructureRemoved(int structure)
   {
      if (!_info.has_removed)
         return false;
      return !_present->getBit(structure);
   }

   void ZeltoPgSection::getSectionStructures(ZeltoPgExternalBitset &out)
   {
      _present->getCopy(out);
   }

   void ZeltoPgSection::readSectionBitsCount(Array<int> &out)
   {
      int count = _info.structures_count;
      out.clear_resize(count);
      out.zerofill();
      if (_mode == MODE_CREATE)
      {
         for (int i = 0; i < count; i++)
            out[i] = _bits_count_image[i];
         return;
      }
      for (int p = 0; p < _count_pages && BITS_COUNT_ENTRIES * p < count; p++)
      {
         ZeltoPgBuffer &buffer = _bitsCountBuffer(p);
         buffer.changeAccess(ZeltoPgBuffer::ACCESS_SHARE);
         int length = 0;
         const char *data;
         try
         {
            data = buffer.getIndexData(length);
         }
         catch (...)
         {
            buffer.changeAccess(ZeltoPgBuffer::ACCESS_PIN);
            throw;
         }
         int n = count - BITS_COUNT_ENTRIES * p;
         if (n > BITS_COUNT_ENTRIES)
            n = BITS_COUNT_ENTRIES;
         if (length < 2 * n)
         {
            buffer.changeAccess(ZeltoPgBuffer::ACCESS_PIN);
            throw ZeltoPgBuffer::Error("internal error: corrupted block %d data len is %d", _first_block + 2 + p, length);
         }
         int *dest = out.data() + BITS_COUNT_ENTRIES * p;
         for (int e = 0; e < n; e++)
         {
            uint16_t v;
            memcpy(&v, data + 2 * e, 2);
            dest[e] = v;
         }
         buffer.changeAccess(ZeltoPgBuffer::ACCESS_PIN);
      }
   }

} // namespace tavrel
