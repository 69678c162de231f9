/*
 * Keeps the contents of three kinds of index page: length-prefixed binary records, bitsets, and
 * tables of item pointers. A page in creation is claimed empty by the constructor, filled in
 * memory and written once by the destructor, which cannot throw and so keeps a failure for the
 * entry point. An existing page is read under a shared lock that is dropped before the call
 * returns, while the pin stays. It is changed through a ZeltoPgPageChange, which holds its pages
 * exclusively locked until commit or destruction. A method given a change joins it and leaves the
 * commit to the caller; given none, it commits one of its own.
 */
#include "pg_common/zelto_pg_buffer_cache.h"

#include <cstring>
#include <exception>

#include "foundation/scanner.h"

namespace tavrel
{
   ZELTO_PG_IMPLEMENT_ERROR(ZeltoPgBufferCacheBin, "zelto buffer cache binary data")
   ZELTO_PG_IMPLEMENT_ERROR(ZeltoPgBufferCacheFp, "zelto buffer cache fingerprints")
   ZELTO_PG_IMPLEMENT_ERROR(ZeltoPgBufferCacheMap, "zelto buffer cache")

   static_assert(sizeof(ZeltoPgBufferCacheMap::Entry) == ZeltoPgBufferCacheMap::ENTRY_SIZE, "map entries are 18 bytes");

   namespace
   {
      // A destructor that cannot throw hands its failure to the entry point, which raises it.
      void _keepCurrentFailure() noexcept
      {
         // Rethrowing the exception in flight gives it back its type, so one helper serves every
         // catch (...) here. It must be called from inside a handler: a bare throw with no active
         // exception ends the process.
         try
         {
            throw;
         }
         catch (const Exception &e)
         {
            zeltoPgKeepFailure(e);
         }
         catch (...)
         {
            zeltoPgKeepFailure(ZeltoPgError("internal error: unknown failure while writing a page"));
         }
      }

      // Throws without releasing anything. A caller that holds a shared lock drops it first or in
      // its own handler; for a page that has joined a change, the change's destructor does so.
      [[noreturn]] void _corrupted(int block, int length)
      {
         throw ZeltoPgBuffer::Error("internal error: corrupted block %d data len is %d", block, length);
      }
   } // namespace

   //
   // ZeltoPgPageChange
   //

   ZeltoPgPageChange::ZeltoPgPageChange(void *relation) : _set(relation), _count(0)
   {
      for (int i = 0; i < MAX_PAGES; i++)
         _buffers[i] = nullptr;
   }

   // The set is dropped while the pages are still locked, and only then are the locks let go.
   // After commit() the list of handles is empty, so nothing is unlocked twice. The handles must
   // still exist here, as the change keeps plain pointers to them.
   ZeltoPgPageChange::~ZeltoPgPageChange()
   {
      _set.abort();
      _unlockAll();
   }

   int ZeltoPgPageChange::add(ZeltoPgBuffer &buffer)
   {
      // A handle already in the change is answered before the limit is checked, so a full change
      // still accepts further work on its own pages.
      for (int i = 0; i < _count; i++)
         if (_buffers[i] == &buffer)
            return _set.add(buffer);
      if (_count == MAX_PAGES)
         throw ZeltoPgBuffer::Error("internal error: more than %d pages in one change", (int)MAX_PAGES);
      // Going from shared to exclusive drops the lock for a moment, so whatever was read from the
      // page before joining may be outdated. Callers look at the data again through the change.
      if (buffer.getAccess() != ZeltoPgBuffer::ACCESS_EXCLUSIVE)
         buffer.changeAccess(ZeltoPgBuffer::ACCESS_EXCLUSIVE);
      // The handle is listed before the set takes it: if the set throws, the destructor still
      // finds the handle and unlocks it.
      _buffers[_count++] = &buffer;
      return _set.add(buffer);
   }

   // If the set throws, the unlocking is skipped here and left to the destructor, which aborts the
   // set first.
   void ZeltoPgPageChange::commit()
   {
      _set.commit();
      _unlockAll();
   }

   // Takes the handles back to pinned only, so their pages can be read again without another
   // lookup. A failure on one handle does not stop the loop, and the others are still unlocked.
   void ZeltoPgPageChange::_unlockAll() noexcept
   {
      for (int i = 0; i < _count; i++)
      {
         try
         {
            if (_buffers[i]->isReady() && _buffers[i]->getAccess() != ZeltoPgBuffer::ACCESS_PIN)
               _buffers[i]->changeAccess(ZeltoPgBuffer::ACCESS_PIN);
         }
         catch (...)
         {
            // the guard has kept the server's failure for the entry point; the lock goes with the
            // transaction
         }
         _buffers[i] = nullptr;
      }
      _count = 0;
   }

   //
   // ZeltoPgBufferCache
   //

   ZeltoPgBufferCache::ZeltoPgBufferCache(int block, void *relation, bool is_new)
       : _block(block), _relation(relation), _new(is_new)
   {
      // The page is initialised at once, which fixes its block number, and is then let go: no lock
      // or pin is held while the contents are gathered in memory. The tuple follows in the derived
      // class's destructor.
      if (is_new)
      {
         _buffer.writeNewBuffer(relation, (unsigned int)block);
         _buffer.clear();
      }
   }

   ZeltoPgBufferCache::~ZeltoPgBufferCache()
   {
      _buffer.clear();
   }

   // Returns with the shared lock held, and the pointer leads into the page itself. The caller
   // must finish with the data and then call _unlock(), on its error paths too.
   const char *ZeltoPgBufferCache::_readData(int &length)
   {
      _buffer.readBuffer(_relation, (unsigned int)_block, ZeltoPgBuffer::ACCESS_SHARE);
      return _buffer.getIndexData(length);
   }

   // Joins the change and answers the data block on the change's image of the page. Bytes may be
   // altered there freely, at the cost of a whole-page comparison at commit; _joinChange is the
   // cheaper way when the changed range is known.
   char *ZeltoPgBufferCache::_changeData(ZeltoPgPageChange &change, int &length)
   {
      if (!_buffer.isReady())
         _buffer.readBuffer(_relation, (unsigned int)_block, ZeltoPgBuffer::ACCESS_PIN);
      int slot = change.add(_buffer);
      return change.getIndexData(slot, length);
   }

   // Joins the change without making an image: offset and length tell where the data block lies in
   // the page, and the caller declares its writes at offsets counted from there.
   int ZeltoPgBufferCache::_joinChange(ZeltoPgPageChange &change, int &offset, int &length)
   {
      if (!_buffer.isReady())
         _buffer.readBuffer(_relation, (unsigned int)_block, ZeltoPgBuffer::ACCESS_PIN);
      int slot = change.add(_buffer);
      offset = change.getDataOffset(slot, length);
      return slot;
   }

   void ZeltoPgBufferCache::_unlock()
   {
      _buffer.changeAccess(ZeltoPgBuffer::ACCESS_PIN);
   }

   // Serves pages in creation, whose block has no tuple yet. It can succeed once for a page,
   // because a page holds one tuple.
   void ZeltoPgBufferCache::_writeNewTuple(const void *data, int length)
   {
      if (!_buffer.isReady())
         _buffer.readBuffer(_relation, (unsigned int)_block, ZeltoPgBuffer::ACCESS_PIN);
      ZeltoPgPageChange change(_relation);
      int slot = change.add(_buffer);
      change.formIndexTuple(slot, data, length);
      change.commit();
   }

   //
   // ZeltoPgBufferCacheBin
   //

   ZeltoPgBufferCacheBin::ZeltoPgBufferCacheBin(int block, void *relation, bool is_new)
       : ZeltoPgBufferCache(block, relation, is_new), _loaded(false)
   {
   }

   ZeltoPgBufferCacheBin::~ZeltoPgBufferCacheBin()
   {
      // A page in creation is written once, here. While a failure unwinds it is left without its tuple:
      // nothing reaches such a page (a new index is dropped with the failing transaction).
      if (!_new || std::uncaught_exceptions() > 0)
         return;
      try
      {
         if (!_buffer.isReady())
            _buffer.readBuffer(_relation, (unsigned int)_block, ZeltoPgBuffer::ACCESS_PIN);
         ZeltoPgPageChange change(_relation);
         int slot = change.add(_buffer);
         // The tuple gets its full size from the start, however little is stored, since records
         // added later are written into this same block and never enlarge it.
         change.formEmptyIndexTuple(slot, DATA_SIZE);
         int length = 0;
         char *data = change.getIndexData(slot, length);
         int used = _image.size();
         if (used + 4 > length)
            _corrupted(_block, length);
         // The block begins with a 4-byte count of the bytes in use, and the records follow it.
         // The image in memory holds the records alone, so image offset n lies at data + 4 + n.
         memcpy(data, &used, 4);
         if (used > 0)
            memcpy(data + 4, _image.data(), (size_t)used);
         change.commit();
      }
      catch (...)
      {
         _keepCurrentFailure();
      }
   }

   // Reads the count of used bytes and checks it against the block. In a block of 104 bytes a
   // count from 0 to 100 is accepted; 101 would reach past the end. It expects the shared lock to
   // be held, keeps it on success and releases it before throwing.
   int ZeltoPgBufferCacheBin::_usedOfLocked(const char *data, int length)
   {
      int used = 0;
      if (length >= 4)
         memcpy(&used, data, 4);
      if (length < 4 || used < 0 || used > length - 4)
      {
         _unlock();
         _corrupted(_block, length);
      }
      return used;
   }

   void ZeltoPgBufferCacheBin::_readCache()
   {
      // The image is reused only while the page has stayed pinned since it was loaded; once the
      // handle has let go, the page is read again.
      if (_loaded && _buffer.isReady())
         return;
      int length = 0;
      const char *data = _readData(length);
      int used = _usedOfLocked(data, length);
      _image.clear_resize(used);
      if (used > 0)
         memcpy(_image.data(), data + 4, (size_t)used);
      _unlock();
      _loaded = true;
   }

   // Brings the page in line with the whole image, count first. In a caller's change the page
   // itself alters only when that change commits, although _loaded is set here already.
   void ZeltoPgBufferCacheBin::_writeCache(ZeltoPgPageChange *change)
   {
      ZeltoPgPageChange own(_relation);
      ZeltoPgPageChange &target = change != nullptr ? *change : own;
      int length = 0, offset = 0;
      // records are appended: what differs from the page is the count and the new bytes, and the page is
      // not imaged for them
      int slot = _joinChange(target, offset, length);
      int used = _image.size();
      if (used + 4 > length)
         _corrupted(_block, length);
      target.writeChanged(slot, offset, &used, 4);
      if (used > 0)
         target.writeChanged(slot, offset + 4, _image.data(), used);
      if (change == nullptr)
         own.commit();
      _loaded = true;
   }

   // For an existing page this also loads the image, which addBinLater relies on: the new record
   // must go behind those already on the page. The sum is taken in 64 bits so that a large size
   // cannot overflow it.
   bool ZeltoPgBufferCacheBin::isEnoughSpace(int size)
   {
      if (!_new)
         _readCache();
      return (long long)_image.size() + size < ROOM;
   }

   // Appends to the image only. A record is its 4-byte length and then its bytes: on an empty
   // image a 10-byte record gets offset 0 and takes 14 bytes, so the next one gets offset 14. For
   // an existing page the caller must follow with writeAdded, or with dropAdded to take the record
   // back.
   uint16_t ZeltoPgBufferCacheBin::addBinLater(const char *bytes, int length)
   {
      if (length < 0 || !isEnoughSpace(length))
         throw Error("internal error: can not add cmf to the cache because is not enough space");
      int offset = _image.size();
      _image.resize(offset + 4 + length);
      memcpy(_image.data() + offset, &length, 4);
      if (length > 0)
         memcpy(_image.data() + offset + 4, bytes, (size_t)length);
      return (uint16_t)offset;
   }

   // Writes every record from offset to the end of the image, so several addBinLater calls can
   // share one write, given the offset of the first. With records added at 14 and the image now 30
   // bytes long, the count becomes 30 and bytes 14 to 29 go to the same places behind it.
   void ZeltoPgBufferCacheBin::writeAdded(int offset, ZeltoPgPageChange &change)
   {
      if (_new)
         throw Error("internal error: a page in creation is written when it is complete");
      int used = _image.size();
      if (offset < 0 || offset > used)
         throw Error("internal error: invalid record offset %d (used %d)", offset, used);
      // only the used length and the new records change: the page's other bytes stay out of the record
      int data_offset = 0, length = 0;
      int slot = _joinChange(change, data_offset, length);
      if (used + 4 > length)
         _corrupted(_block, length);
      change.write(slot, data_offset, &used, 4);
      change.write(slot, data_offset + 4 + offset, _image.data() + offset, used - offset);
   }

   // Cuts the image back to offset, which removes that record and all that follow it. An offset at
   // or past the end changes nothing.
   void ZeltoPgBufferCacheBin::dropAdded(int offset)
   {
      if (offset >= 0 && offset < _image.size())
         _image.resize(offset);
   }

   uint16_t ZeltoPgBufferCacheBin::addBin(const char *bytes, int length, ZeltoPgPageChange *change)
   {
      uint16_t offset = addBinLater(bytes, length);
      if (!_new)
      {
         // If the write fails, the record is taken out of the image again, so that a later call
         // does not count or write a record the page never received. Once a caller's change has
         // accepted it, the image is ahead of the page until that change commits.
         try
         {
            ZeltoPgPageChange own(_relation);
            writeAdded(offset, change != nullptr ? *change : own);
            if (change == nullptr)
               own.commit();
         }
         catch (...)
         {
            dropAdded(offset);
            throw;
         }
      }
      return offset;
   }

   // Replaces all records with a single one, which therefore has offset 0, the value returned. A
   // negative length is stored as an empty record.
   int ZeltoPgBufferCacheBin::writeBin(const char *bytes, int length, ZeltoPgPageChange *change)
   {
      if (length > ROOM)
         throw Error("internal error: can not add bin to the cache because is not enough space");
      if (length < 0)
         length = 0;
      // The old records are dropped without being read, so _readCache is not needed first.
      _image.clear_resize(4 + length);
      memcpy(_image.data(), &length, 4);
      if (length > 0)
         memcpy(_image.data() + 4, bytes, (size_t)length);
      if (!_new)
      {
         try
         {
            _writeCache(change);
         }
         catch (...)
         {
            _loaded = false; // the image no longer tells what the page holds
            throw;
         }
      }
      return 0;
   }

   bool ZeltoPgBufferCacheBin::holdsOnly(const char *bytes, int length)
   {
      // The size is compared first, which keeps the memcmp calls inside the image. A value of 10
      // bytes needs an image of exactly 14.
      if (_new || _loaded)
         return _image.size() == length + 4 && memcmp(_image.data() + 4, bytes, (size_t)length) == 0 &&
                memcmp(_image.data(), &length, 4) == 0;
      // compared on the page: no copy of it is made
      int data_length = 0;
      const char *data = _readData(data_length);
      int used = -1, record = -1;
      if (data_length >= 8)
      {
         memcpy(&used, data, 4);
         memcpy(&record, data + 4, 4);
      }
      // On the page the count is at 0, the record's length at 4 and its bytes at 8: a 10-byte
      // value needs count 14 and length 10. The tests run from left to right, so the bytes are
      // compared only after the count is known to fit in the block. In a block under 8 bytes both
      // numbers stay -1 and nothing matches.
      bool same = used == length + 4 && record == length && used <= data_length - 4 &&
                  memcmp(data + 8, bytes, (size_t)length) == 0;
      _unlock();
      return same;
   }

   void ZeltoPgBufferCacheBin::readBin(uint16_t offset, Array<char> &out)
   {
      // Shared by the image and the page, as both have the same layout behind the count. The size
      // passed is the used part, so the block's unused tail is not offered to the scanner.
      auto read = [&](const char *image, int size) {
         BufferScanner scanner(image, size);
         scanner.seek(offset, SEEK_SET);
         int length = scanner.readBinaryInt();
         out.clear_resize(length < 0 ? 0 : length);
         scanner.read(length, out.data());
      };
      if (_new || (_loaded && _buffer.isReady()))
      {
         read(_image.data(), _image.size());
         return;
      }
      // A page not taken into the image is read where it lies: a scan reads one record of most of the
      // pages it meets, and the copy of the whole page would cost more than the record.
      int length = 0;
      const char *data = _readData(length);
      int used = _usedOfLocked(data, length);
      try
      {
         read(data + 4, used);
      }
      catch (...)
      {
         _unlock();
         throw;
      }
      _unlock();
   }

   //
   // ZeltoPgBufferCacheFp
   //

   ZeltoPgBufferCacheFp::ZeltoPgBufferCacheFp(int block, void *relation, bool is_new, int columns, int words)
       : ZeltoPgBufferCache(block, relation, is_new), _columns(columns), _words(words), _column(0),
         _bitset(is_new && columns == 0 ? (int)BITS : 0), _view(0)
   {
      // A page has one of two forms. With columns == 0 it is a single bitset of PAGE_WORDS words,
      // stored with a header; otherwise it is packed, with the columns side by side as bare words
      // that must fit in PAGE_WORDS together.
      if (columns < 0 || words < 1 || words > PAGE_WORDS || (columns > 0 && columns * words > PAGE_WORDS) ||
          (columns == 0 && words != PAGE_WORDS))
         throw Error("internal error: a bitset page of %d columns of %d words", columns, words);
      if (!is_new)
         return;
      if (columns == 0)
         _bitset.zeroFill();
      else
      {
         _image.clear_resize((size_t)columns * words);
         _image.zerofill();
      }
   }

   ZeltoPgBufferCacheFp::~ZeltoPgBufferCacheFp()
   {
      if (!_new || std::uncaught_exceptions() > 0)
         return;
      try
      {
         // A packed page is stored as its raw words, 8 bytes each, which is the layout _onPage and
         // orWords compute column positions from. The single bitset goes through serialize, whose
         // header they check.
         if (_packed())
            _writeNewTuple(_image.data(), 8 * _image.size());
         else
         {
            int length = 0;
            const char *form = _bitset.serialize(length);
            _writeNewTuple(form, length);
         }
      }
      catch (...)
      {
         _keepCurrentFailure();
      }
   }

   // Lays a bitset over the given bytes, on the page or on a change's image, so its use must end
   // before the lock or the image goes. Clearing a bit in setBit relies on this, as the reset has
   // to land in the image. The set answered is a member that the next call points elsewhere.
   ZeltoPgExternalBitset &ZeltoPgBufferCacheFp::_onPage(const char *data, int length)
   {
      // a damaged header must not send the set's loops past the page
      if (!_packed())
      {
         if (length < ZeltoPgExternalBitset::HEADER_BYTES + 8 * PAGE_WORDS)
            _corrupted(_block, length);
         _bitset.deserialize((void *)data, length, true);
         if (_bitset.size() != BITS || _bitset.wordsInUse() < 0 || _bitset.wordsInUse() > _bitset.wordsCount())
            _corrupted(_block, length);
         return _bitset;
      }
      if (length < 8 * _columns * _words || _column < 0 || _column >= _columns)
         _corrupted(_block, length);
      // Columns follow one another without gaps: with 16 words each, column 2 begins at word 32,
      // byte 256.
      _view.view((ZeltoPgExternalBitset::qword *)data + (size_t)_column * _words, _words);
      return _view;
   }

   // The counterpart of _onPage for a page in creation, whose words are in memory: no lock is
   // involved, and changes reach the page in the destructor.
   ZeltoPgExternalBitset &ZeltoPgBufferCacheFp::_onImage()
   {
      if (!_packed())
         return _bitset;
      if (_column < 0 || _column >= _columns)
         throw Error("internal error: column %d is out of range %d", _column, _columns);
      _view.view(_image.data() + (size_t)_column * _words, _words);
      return _view;
   }

   bool ZeltoPgBufferCacheFp::getBit(int i)
   {
      if (_new)
         return _onImage().get(i);
      int length = 0;
      const char *data = _readData(length);
      bool value;
      try
      {
         // The bit is copied out while the lock is held, because the set lies on the page.
         value = _onPage(data, length).get(i);
      }
      catch (...)
      {
         _unlock();
         throw;
      }
      _unlock();
      return value;
   }

   // Answers the bit's former value. Clearing works on an image of the whole page, while setting
   // goes through orWords and logs little more than the word concerned.
   bool ZeltoPgBufferCacheFp::setBit(int i, bool value, ZeltoPgPageChange *change)
   {
      if (_new)
      {
         if (value && (i < 0 || i >= columnBits()))
            throw Error("internal error: bit %d is out of range %d", i, columnBits());
         ZeltoPgExternalBitset &set = _onImage();
         bool old = set.get(i);
         set.set(i, value);
         return old;
      }
      ZeltoPgPageChange own(_relation);
      ZeltoPgPageChange &target = change != nullptr ? *change : own;
      if (!value)
      {
         // clearing may lower the words in use, which the set recomputes on the image
         int length = 0;
         char *data = _changeData(target, length);
         ZeltoPgExternalBitset &set = _onPage(data, length);
         bool old = set.get(i);
         set.reset(i);
         if (change == nullptr)
            own.commit();
         return old;
      }
      if (i < 0 || i >= columnBits())
         throw Error("internal error: bit %d is out of range %d", i, columnBits());
      // Bit 70 is bit 6 of word 1: 70 >> 6 is 1 and 70 & 63 is 6. With this single bit in the
      // mask, the result of orWords is the bit's old value.
      uint64_t word = (uint64_t)1 << (i & 63);
      bool old = orWords(i >> 6, &word, 1, target);
      if (change == nullptr)
         own.commit();
      return old;
   }

   // Works in memory on a page in creation, where no change is needed. Words that are zero in the
   // input are skipped, as they add no bits.
   void ZeltoPgBufferCacheFp::orWords(int first, const uint64_t *words, int count)
   {
      if (!_new)
         throw Error("internal error: words are set in new pages only");
      ZeltoPgExternalBitset &set = _onImage();
      if (first < 0 || count < 0 || first + count > set.wordsCount())
         throw Error("internal error: words %d .. %d are out of range %d", first, first + count - 1, set.wordsCount());
      const ZeltoPgExternalBitset::qword *have = set.words();
      for (int i = 0; i < count; i++)
         if (words[i] != 0)
            set.setWord(first + i, have[first + i] | words[i]);
   }

   // Sets bits in the current column as part of a change and answers true only if all of them were
   // set before. Input words that are zero ask for nothing and do not affect the answer.
   bool ZeltoPgBufferCacheFp::orWords(int first, const uint64_t *words, int count, ZeltoPgPageChange &change)
   {
      if (first < 0 || count < 0 || count > _words || first > _words - count)
         throw Error("internal error: words %d .. %d are out of range %d", first, first + count - 1, _words);
      if (_new)
      {
         const ZeltoPgExternalBitset::qword *have = _onImage().words();
         bool were_set = true;
         // The old words are examined before the overload below modifies them; the loop may stop
         // at the first missing bit, since the answer is then settled.
         for (int i = 0; i < count && were_set; i++)
            were_set = (have[first + i] & words[i]) == words[i];
         orWords(first, words, count);
         return were_set;
      }
      int at = 0, length = 0;
      int slot = _joinChange(change, at, length);
      // where the column's words begin in the page, and how many of them may hold bits
      int64_t in_use = _words;
      int base = at;
      if (_packed())
      {
         if (length < 8 * _columns * _words || _column < 0 || _column >= _columns)
            _corrupted(_block, length);
         base = at + 8 * _column * _words;
      }
      else
      {
         if (length < ZeltoPgExternalBitset::HEADER_BYTES + 8 * PAGE_WORDS)
            _corrupted(_block, length);
         int64_t bits = 0;
         // The header holds the number of bits at 0 and the number of words in use at 8. Both are
         // read through the change, so that writes declared earlier in the same change are seen.
         change.read(slot, at, &bits, 8);
         change.read(slot, at + 8, &in_use, 8);
         if ((int)bits != BITS || in_use < 0 || in_use > PAGE_WORDS)
            _corrupted(_block, length);
         base = at + ZeltoPgExternalBitset::HEADER_BYTES;
      }
      // the words from the first changed one to the last changed one go as one run: one fragment header
      // for them all costs less than one for each
      uint64_t now[PAGE_WORDS];
      // words at or past the words in use are zero on a sound page
      int stored = in_use - first < count ? (int)(in_use - first) : count;
      // With 5 words in use, first 4 and count 3, only word 4 is read and words 5 and 6 are taken
      // as zero. With first 8 the difference is -3, and nothing is read.
      if (stored < 0)
         stored = 0;
      if (stored > 0)
         change.read(slot, base + 8 * first, now, 8 * stored);
      for (int i = stored; i < count; i++)
         now[i] = 0;
      int from = -1, to = -1;
      bool were_set = true;
      for (int i = 0; i < count; i++)
      {
         if (words[i] == 0)
            continue;
         if ((now[i] & words[i]) != words[i])
            were_set = false;
         uint64_t word = now[i] | words[i];
         if (word == now[i] && first + i < in_use)
            continue;
         now[i] = word;
         if (from < 0)
            from = i;
         to = i;
      }
      // Every requested bit is already there, so no bytes are declared; the page has still joined
      // the change and stays locked until it ends.
      if (from < 0)
         return were_set;
      // Unchanged words inside the run are written back with the value they have in now. With
      // first 4 and a run from 1 to 2, 16 bytes go to base + 40, which is words 5 and 6.
      change.write(slot, base + 8 * (first + from), now + from, 8 * (to - from + 1));
      // The count of words in use only grows here: if it was 5 and word 6 has been set, it becomes
      // 7. Without this the new words would lie past the part of the set that counts. A packed
      // page has no header and always counts its full width.
      int64_t used = first + to + 1 > in_use ? first + to + 1 : in_use;
      if (!_packed() && used != in_use)
         change.write(slot, at + 8, &used, 8);
      return were_set;
   }

   // Gathers ascending positions into words and sets them with one orWords call. Bits 70 and 130
   // give first 1 and count 2: bit 6 of words[0] and bit 2 of words[1]. Repeated positions are
   // accepted. With n at 0 or below, the page does not even join the change.
   void ZeltoPgBufferCacheFp::setBits(const int *bits, int n, ZeltoPgPageChange &change)
   {
      if (n <= 0)
         return;
      if (bits[0] < 0 || bits[n - 1] >= columnBits() || bits[0] > bits[n - 1])
         throw Error("internal error: bits %d .. %d are out of range %d", bits[0], bits[n - 1], columnBits());
      const int first = bits[0] >> 6, count = (bits[n - 1] >> 6) - first + 1;
      uint64_t words[PAGE_WORDS];
      memset(words, 0, 8 * (size_t)count);
      for (int i = 0; i < n; i++)
      {
         if (i > 0 && bits[i] < bits[i - 1])
            throw Error("internal error: bits to set are not ascending");
         words[(bits[i] >> 6) - first] |= (uint64_t)1 << (bits[i] & 63);
      }
      orWords(first, words, count, change);
   }

   namespace
   {
      // A column of fewer words than out: its words over out's first ones, the others cleared.
      void _copyColumn(const ZeltoPgExternalBitset &column, ZeltoPgExternalBitset &out)
      {
         // Equal widths allow a plain copy; otherwise out is cleared first, because the column
         // does not cover all of its words.
         if (column.wordsCount() == out.wordsCount())
         {
            out.copy(column);
            return;
         }
         out.clear();
         out.copySubset(column);
      }
   } // namespace

   // The copy is complete before the lock is dropped, so out does not depend on the page
   // afterwards.
   void ZeltoPgBufferCacheFp::getCopy(ZeltoPgExternalBitset &out)
   {
      if (_new)
      {
         _copyColumn(_onImage(), out);
         return;
      }
      int length = 0;
      const char *data = _readData(length);
      try
      {
         _copyColumn(_onPage(data, length), out);
      }
      catch (...)
      {
         _unlock();
         throw;
      }
      _unlock();
   }

   // Combines straight from the page, without an intermediate copy; the shared lock is held
   // throughout.
   void ZeltoPgBufferCacheFp::andWithBitset(ZeltoPgExternalBitset &inout)
   {
      if (_new)
      {
         inout.andWith(_onImage());
         return;
      }
      int length = 0;
      const char *data = _readData(length);
      try
      {
         inout.andWith(_onPage(data, length));
      }
      catch (...)
      {
         _unlock();
         throw;
      }
      _unlock();
   }

   void ZeltoPgBufferCacheFp::getBits(const int *positions, int n, char *out)
   {
      // All positions are checked before a lock is taken or out is touched, so a bad position
      // leaves out as it was.
      for (int i = 0; i < n; i++)
         if (positions[i] < 0 || positions[i] >= columnBits())
            throw Error("internal error: bit %d is out of the page", positions[i]);
      auto read = [&](const ZeltoPgExternalBitset &set) {
         for (int i = 0; i < n; i++)
            out[i] = set.get(positions[i]) ? 1 : 0;
      };
      if (_new)
      {
         read(_onImage());
         return;
      }
      int length = 0;
      const char *data = _readData(length);
      // One lock covers all n bits, which therefore come from the same state of the page; calling
      // getBit for each would lock and unlock every time.
      try
      {
         read(_onPage(data, length));
      }
      catch (...)
      {
         _unlock();
         throw;
      }
      _unlock();
   }

   //
   // ZeltoPgBufferCacheMap
   //

   ZeltoPgBufferCacheMap::ZeltoPgBufferCacheMap(int block, void *relation, bool is_new)
       : ZeltoPgBufferCache(block, relation, is_new)
   {
      // The whole table exists from the start, so entries may be set in any order. One that is
      // never set is stored as zeros, and PostgreSQL treats an item pointer with offset number 0
      // as invalid.
      if (is_new)
      {
         _image.clear_resize(ENTRIES);
         _image.zerofill();
      }
   }

   ZeltoPgBufferCacheMap::~ZeltoPgBufferCacheMap()
   {
      if (!_new || std::uncaught_exceptions() > 0)
         return;
      try
      {
         _writeNewTuple(_image.data(), ENTRIES * ENTRY_SIZE);
      }
      catch (...)
      {
         _keepCurrentFailure();
      }
   }

   void ZeltoPgBufferCacheMap::_checkMapIdx(int e)
   {
      // in new-page mode the image's own check reports a negative number
      if (e > ENTRIES - 1 || (e < 0 && !_new))
         throw Error("internal error: map index %d is out of range %d", e, (int)ENTRIES);
   }

   // Answers a copy of all three pointers from a single locked read. Entry e begins at byte 18 *
   // e, so entry 10 is at 180.
   void ZeltoPgBufferCacheMap::getEntry(int e, Entry &out)
   {
      _checkMapIdx(e);
      if (_new)
      {
         out = _image[e];
         return;
      }
      int length = 0;
      const char *data = _readData(length);
      if (length < ENTRIES * ENTRY_SIZE)
      {
         _unlock();
         _corrupted(_block, length);
      }
      memcpy(&out, data + ENTRY_SIZE * e, ENTRY_SIZE);
      _unlock();
   }

   // Writes the three pointers together as 18 declared bytes, without an image of the page. Given
   // a change, the entry can be committed along with other pages.
   void ZeltoPgBufferCacheMap::setEntry(int e, const Entry &value, ZeltoPgPageChange *change)
   {
      _checkMapIdx(e);
      if (_new)
      {
         _image[e] = value;
         return;
      }
      ZeltoPgPageChange own(_relation);
      ZeltoPgPageChange &target = change != nullptr ? *change : own;
      int at = 0, length = 0;
      int slot = _joinChange(target, at, length);
      if (length < ENTRIES * ENTRY_SIZE)
         _corrupted(_block, length);
      target.write(slot, at + ENTRY_SIZE * e, &value, ENTRY_SIZE);
      if (change == nullptr)
         own.commit();
   }

   // Field 0 is tid, 1 is cmf and any other value xyz. The numbers must follow the order of the
   // pointers in the entry, because _set turns them into byte offsets.
   void ZeltoPgBufferCacheMap::_get(int e, int field, ItemPointerData &out)
   {
      Entry entry;
      getEntry(e, entry);
      out = field == 0 ? entry.tid : field == 1 ? entry.cmf : entry.xyz;
   }

   void ZeltoPgBufferCacheMap::_set(int e, int field, const ItemPointerData &value)
   {
      _checkMapIdx(e);
      if (_new)
      {
         Entry &entry = _image[e];
         (field == 0 ? entry.tid : field == 1 ? entry.cmf : entry.xyz) = value;
         return;
      }
      // On an existing page each call is a change of its own with its own commit, so setting the
      // three fields one by one takes three; setEntry does it in one.
      ZeltoPgPageChange change(_relation);
      int length = 0;
      char *data = _changeData(change, length);
      if (length < ENTRIES * ENTRY_SIZE)
         _corrupted(_block, length);
      // Each pointer takes 6 bytes: field 2 of entry 10 is at 180 + 12 = 192. The copy goes to the
      // change's image and reaches the page at commit.
      memcpy(data + ENTRY_SIZE * e + 6 * field, &value, 6);
      change.commit();
   }

   void ZeltoPgBufferCacheMap::getTidItem(int e, ItemPointerData &out)
   {
      _get(e, 0, out);
   }

   void ZeltoPgBufferCacheMap::setTidItem(int e, const ItemPointerData &value)
   {
      _set(e, 0, value);
   }

   void ZeltoPgBufferCacheMap::getCmfItem(int e, ItemPointerData &out)
   {
      _get(e, 1, out);
   }

   void ZeltoPgBufferCacheMap::setCmfItem(int e, const ItemPointerData &value)
   {
      _set(e, 1, value);
   }

   void ZeltoPgBufferCacheMap::getXyzItem(int e, ItemPointerData &out)
   {
      _get(e, 2, out);
   }

   void ZeltoPgBufferCacheMap::setXyzItem(int e, const ItemPointerData &value)
   {
      _set(e, 2, value);
   }

} // namespace tavrel
