/*
 * Gives access to the pages of a PostgreSQL relation and writes changes to them through generic
 * WAL records. A ZeltoPgBuffer holds the pin and lock of one page at a time; a ZeltoPgChangeSet
 * gathers changes to pages that such handles hold exclusively. Changes wait in a slot, as declared
 * byte ranges or in a private page image, and reach the shared pages when commit() applies and
 * logs them as one record. The order is to lock the page, add() it, change it and commit() while
 * the lock is still held. Server calls that read, lock or log pages run inside a ZeltoPgGuard,
 * whose failure is thrown as a C++ exception or, in clear(), kept.
 */
#include "pg_common/zelto_pg_buffer.h"

#include "foundation/array.h"
#include "foundation/ptr_array.h"
#include "foundation/reusable_obj.h"

extern "C"
{
#include "access/rmgr.h"
#include "access/xloginsert.h"
#include "miscadmin.h"
}

namespace tavrel
{
   ZELTO_PG_IMPLEMENT_ERROR(ZeltoPgBuffer, "zelto buffer")

   namespace
   {
      int _getAccess(int access)
      {
         if (access == ZeltoPgBuffer::ACCESS_SHARE)
            return BUFFER_LOCK_SHARE;
         if (access == ZeltoPgBuffer::ACCESS_EXCLUSIVE)
            return BUFFER_LOCK_EXCLUSIVE;
         // Reached for ACCESS_PIN, which means a pin without a content lock.
         return BUFFER_LOCK_UNLOCK;
      }

      // The ordering lower <= upper <= special <= BLCKSZ also keeps the copy and fill sizes
      // computed from these fields in commit() from going negative.
      bool _pageHeaderIsSound(Page page)
      {
         PageHeader header = (PageHeader)page;
         return !PageIsNew(page) && header->pd_lower >= SizeOfPageHeaderData && header->pd_lower <= header->pd_upper &&
                header->pd_upper <= header->pd_special && header->pd_special <= BLCKSZ;
      }

      // The data block of the page's index tuple at item 1. A page is read only within its bounds: a page
      // without that tuple, or with one that does not fit, fails instead of being read past.
      char *_findIndexData(Page page, int &length, unsigned int block)
      {
         if (!_pageHeaderIsSound(page) || PageGetMaxOffsetNumber(page) < FirstOffsetNumber)
            throw ZeltoPgBuffer::Error("internal error: empty ptr data for the block %d", (int)block);
         ItemId item = PageGetItemId(page, FirstOffsetNumber);
         if (!ItemIdIsNormal(item))
            throw ZeltoPgBuffer::Error("internal error: empty ptr data for the block %d", (int)block);
         unsigned int offset = ItemIdGetOffset(item);
         unsigned int item_length = ItemIdGetLength(item);
         // The item must lie behind the page header, hold at least a tuple header and end inside
         // the page before the tuple is looked at.
         if (offset < SizeOfPageHeaderData || item_length < sizeof(IndexTupleData) || offset + item_length > BLCKSZ)
            throw ZeltoPgBuffer::Error("internal error: corrupted block %d data len is %d", (int)block, (int)item_length);
         IndexTuple tuple = (IndexTuple)PageGetItem(page, item);
         int data_offset = (int)IndexInfoFindDataOffset(tuple->t_info);
         int tuple_size = (int)IndexTupleSize(tuple);
         // The length includes the tuple's alignment padding. With 8-byte alignment, 100 bytes of
         // data behind an 8-byte header make 108, rounded up to 112, so the length answered is
         // 104.
         length = tuple_size - data_offset;
         if (length < 0 || tuple_size > (int)item_length)
            throw ZeltoPgBuffer::Error("internal error: corrupted block %d data len is %d", (int)block, length);
         return (char *)tuple + data_offset;
      }
   } // namespace

   ZeltoPgBuffer::ZeltoPgBuffer() : _buffer(0), _access(0), _block(0), _relation(nullptr)
   {
   }

   // The default constructor has completed by the time this body runs, so if writeNewBuffer()
   // throws, the destructor still runs and lets go of a page already recorded. The reading
   // constructor below relies on the same rule.
   ZeltoPgBuffer::ZeltoPgBuffer(void *relation, unsigned int block) : ZeltoPgBuffer()
   {
      writeNewBuffer(relation, block);
   }

   ZeltoPgBuffer::ZeltoPgBuffer(void *relation, unsigned int block, int access) : ZeltoPgBuffer()
   {
      readBuffer(relation, block, access);
   }

   ZeltoPgBuffer::~ZeltoPgBuffer()
   {
      clear();
   }

   void ZeltoPgBuffer::_checkAccess(int access)
   {
      if (access < ACCESS_PIN || access > ACCESS_EXCLUSIVE)
         throw Error("internal error: invalid access mode %d", access);
   }

   void ZeltoPgBuffer::_checkHeld(const char *operation)
   {
      if (_buffer == 0)
         throw Error("internal error: %s without a page", operation);
   }

   // Pins the block and takes the lock asked for. A handle that already has this page only changes
   // its lock; otherwise the page held before is released first. If locking fails, the handle
   // keeps the new page with a pin alone.
   int ZeltoPgBuffer::readBuffer(void *relation, unsigned int block, int access)
   {
      _checkAccess(access);
      if (_buffer != 0 && _block == block && _relation == relation)
      {
         changeAccess(access);
         return _buffer;
      }
      _releaseHeld();

      Relation rel = (Relation)relation;
      ZeltoPgGuard guard;
      Buffer buffer = InvalidBuffer;
      if (!guard.run([&] { buffer = ReadBufferExtended(rel, MAIN_FORKNUM, block, RBM_NORMAL, NULL); }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not read the buffer %d: %s", (int)block, guard.message()));

      // Pinned from here on: recorded at once, so that clear() lets it go whatever follows.
      _buffer = buffer;
      _access = ACCESS_PIN;
      _block = block;
      _relation = relation;
      if (access != ACCESS_PIN)
      {
         if (!guard.run([&] { LockBuffer(buffer, _getAccess(access)); }))
            throw guard.failure(Error(guard.sqlState(), "internal error: can not lock the buffer %d: %s", buffer, guard.message()));
         _access = access;
      }
      return _buffer;
   }

   // Makes the block an empty, logged page and leaves it locked exclusively. In a relation of 5
   // blocks (0 to 4), block 5 extends it, block 3 is initialised again and block 7 fails, as it
   // would leave a gap.
   int ZeltoPgBuffer::writeNewBuffer(void *relation, unsigned int block)
   {
      // A page already held is answered as it is, with its content and its present lock.
      if (_buffer != 0 && _block == block && _relation == relation)
         return _buffer;
      _releaseHeld();

      Relation rel = (Relation)relation;
      ZeltoPgGuard guard;
      // Counting and extending happen under the relation extension lock, so that no other backend extends
      // the relation in between; a backend-local relation needs none.
      bool lock_extension = !RELATION_IS_LOCAL(rel);
      BlockNumber blocks = 0;
      Buffer buffer = InvalidBuffer;
      bool extending = false;
      if (!guard.run([&] {
             if (lock_extension)
                LockRelationForExtension(rel, ExclusiveLock);
             blocks = RelationGetNumberOfBlocksInFork(rel, MAIN_FORKNUM);
             if (block == blocks)
             {
                // Set just before the extension, so that the error below can tell a failed
                // extension from a failed count.
                extending = true;
                // Answers the new page locked exclusively (shared buffers; local ones have no content lock).
                buffer = ReadBufferExtended(rel, MAIN_FORKNUM, P_NEW, RBM_ZERO_AND_LOCK, NULL);
             }
             if (lock_extension)
                UnlockRelationForExtension(rel, ExclusiveLock);
          }))
      {
         // The page was added and a later step failed: the handle takes it over so that clear()
         // can release it.
         if (buffer != InvalidBuffer)
         {
            _buffer = buffer;
            _access = ACCESS_EXCLUSIVE;
            _block = block;
            _relation = relation;
         }
         if (extending)
            throw guard.failure(Error(guard.sqlState(), "internal error: can not create a new buffer %s", guard.message()));
         throw guard.failure(Error(guard.sqlState(), "internal error: can not get number of blocks: %s", guard.message()));
      }

      if (block > blocks)
         throw Error("internal error: access to noncontiguous page in zelto index");
      if (block < blocks)
      {
         // The old content is not read: the page is initialised anew below.
         if (!guard.run([&] { buffer = ReadBufferExtended(rel, MAIN_FORKNUM, block, RBM_ZERO_AND_LOCK, NULL); }))
            throw guard.failure(Error(guard.sqlState(), "internal error: can not extend the existing buffer: %s", guard.message()));
      }
      // Recorded before the steps that can still fail, so that the page is released with the
      // handle if one of them throws.
      _buffer = buffer;
      _access = ACCESS_EXCLUSIVE;
      _block = block;
      _relation = relation;

      BlockNumber created = 0;
      if (!guard.run([&] { created = BufferGetBlockNumber(buffer); }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not create a new buffer %s", guard.message()));
      // With P_NEW the server chooses the block number, so it is compared with the one the caller
      // asked for before the page is initialised.
      if (created != block)
         throw Error("internal error: unexpected relation size: %u, should be %u", (unsigned)created, block);

      // The fresh page is logged whole (the empty middle is left out of the record).
      if (!guard.run([&] {
             GenericXLogState *state = GenericXLogStart(rel);
             // Registering answers a working copy of the page; PageInit fills that copy, and
             // GenericXLogFinish brings it into the buffer and logs it.
             Page page = GenericXLogRegisterBuffer(state, buffer, GENERIC_XLOG_FULL_IMAGE);
             PageInit(page, BLCKSZ, 0);
             GenericXLogFinish(state);
          }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not initialize the page %d: %s", buffer, guard.message()));
      return _buffer;
   }

   // A content lock can not be converted in place, so the old one is dropped before the new one is
   // taken, even if both are the same mode. Another backend may change the page in between: what
   // was read under the old lock must be read again.
   void ZeltoPgBuffer::changeAccess(int access)
   {
      _checkAccess(access);
      if (_buffer == 0)
         return;
      ZeltoPgGuard guard;
      Buffer buffer = _buffer;
      int current = _access;
      // Tells whether a failure came before or after the old lock was given up.
      bool unlocked = false;
      if (!guard.run([&] {
             if (current != ACCESS_PIN)
                LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
             unlocked = true;
             if (access != ACCESS_PIN)
                LockBuffer(buffer, _getAccess(access));
          }))
      {
         // The handle records what it really holds, so that clear() releases no lock that is gone.
         if (unlocked)
            _access = ACCESS_PIN;
         throw guard.failure(Error(guard.sqlState(), "internal error: can not lock the buffer %d: %s", buffer, guard.message()));
      }
      _access = access;
   }

   // Lets the page go and empties the handle. The buffer number is handed back through the
   // parameter because the callers need it for their message after the handle has forgotten it.
   bool ZeltoPgBuffer::_release(ZeltoPgGuard &guard, int &buffer)
   {
      buffer = _buffer;
      int access = _access;
      Buffer b = _buffer;
      // When zeltoPgAbandoning() answers true the server is not called at all, and the release
      // counts as done.
      bool released = zeltoPgAbandoning() || guard.run([&] {
         if (access == ACCESS_PIN)
            ReleaseBuffer(b);
         else
            UnlockReleaseBuffer(b);
      });
      // Emptied whatever happened: releasing twice would be worse than a pin left to the transaction's end.
      _buffer = 0;
      _access = 0;
      _block = 0;
      _relation = nullptr;
      return released;
   }

   // The destructor calls this, so a failed release is handed to zeltoPgKeepFailure() instead of
   // being thrown. _releaseHeld() does the same work for callers that can take an exception.
   void ZeltoPgBuffer::clear()
   {
      if (_buffer == 0)
         return;
      ZeltoPgGuard guard;
      int buffer = 0;
      if (!_release(guard, buffer))
         zeltoPgKeepFailure(Error(guard.sqlState(), "internal error: can not release the buffer %d: %s", buffer, guard.message()));
   }

   void ZeltoPgBuffer::_releaseHeld()
   {
      if (_buffer == 0)
         return;
      ZeltoPgGuard guard;
      int buffer = 0;
      if (!_release(guard, buffer))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not release the buffer %d: %s", buffer, guard.message()));
   }

   // The pointer answered leads into the shared page and is not a copy: it may be used only while
   // this handle keeps the page, and under a bare pin the bytes can change meanwhile.
   const char *ZeltoPgBuffer::getIndexData(int &length)
   {
      _checkHeld("reading index data");
      return _findIndexData(BufferGetPage(_buffer), length, _block);
   }

   // A change of one page, logged as its own record. The handle must hold the page exclusively,
   // which add() checks; if a step before the commit throws, the set is dropped and the page stays
   // as it was.
   void ZeltoPgBuffer::formIndexTuple(const void *data, int length)
   {
      _checkHeld("forming an index tuple");
      ZeltoPgChangeSet change(_relation);
      int slot = change.add(*this);
      change.formIndexTuple(slot, data, length);
      change.commit();
   }

   void ZeltoPgBuffer::formEmptyIndexTuple(int length)
   {
      _checkHeld("forming an index tuple");
      ZeltoPgChangeSet change(_relation);
      int slot = change.add(*this);
      change.formEmptyIndexTuple(slot, length);
      change.commit();
   }

   //
   // ZeltoPgChangeSet
   //

   // One page of a change: its image once one is asked for, the declared writes, and the delta that goes
   // into the WAL record. Slots are kept for reuse, as a set is made for every page write.
   struct ZeltoPgChangeSet::Slot
   {
      // commit() looks at the handle again, so it must live until then and keep the same page.
      ZeltoPgBuffer *handle;
      Buffer buffer;
      unsigned int block;
      // While false, the delta holds the declared writes and the page itself the rest. Once true,
      // the image is the slot's whole state and the delta stays empty until commit() fills it.
      bool imaged;
      // Aligned because the page macros and PageAddItem work on it as they would on a real page.
      alignas(8) char image[BLCKSZ];
      // Declared writes, and at commit the record's delta, in the form of the generic redo: fragments of
      // uint16 offset, uint16 length and the bytes, applied in order.
      Array<char> delta;
   };

   namespace
   {
      // Two uint16 values, so 5 changed bytes take 9 bytes of delta.
      const int FRAGMENT_HEADER = 4;
      // The delta of one block must fit a WAL block reference's 16-bit data length.
      const int MAX_DECLARED = 60000;

      // Slots of finished sets, for reuse.
      PtrArray<ZeltoPgChangeSet::Slot> *_free_slots = nullptr;

      // Offset and length fit 16 bits as they stay within one page. They are copied with memcpy
      // because a fragment can start at an odd place in the delta.
      void _appendFragment(Array<char> &delta, int offset, const char *bytes, int length)
      {
         int at = delta.size();
         delta.resize(at + FRAGMENT_HEADER + length);
         uint16 o = (uint16)offset, l = (uint16)length;
         memcpy(delta.data() + at, &o, 2);
         memcpy(delta.data() + at + 2, &l, 2);
         memcpy(delta.data() + at + FRAGMENT_HEADER, bytes, (size_t)length);
      }

      // Fragments for the bytes of target[0, n) that differ from current[0, n), at page offset at + i for
      // byte i; runs of differences closer than a fragment header are joined.
      void _diffBytes(const char *current, const char *target, int n, int at, Array<char> &delta)
      {
         int i = 0;
         while (i < n)
         {
            // Equal stretches are skipped 64 bytes at a time; the byte loop then finds the exact
            // first difference.
            while (i + 64 <= n && memcmp(current + i, target + i, 64) == 0)
               i += 64;
            while (i < n && current[i] == target[i])
               i++;
            if (i >= n)
               break;
            int begin = i, end = i + 1, same = 0;
            // A run ends after 8 equal bytes in a row. Differences at bytes 10 and 15 become one
            // fragment of 6 bytes; at 10 and 19 there are 8 equal bytes between them, which makes
            // two fragments. Each gap left out saves at least 8 bytes and costs a 4-byte header,
            // so the result exceeds n by at most one header.
            for (i = i + 1; i < n && same < 2 * FRAGMENT_HEADER; i++)
            {
               if (current[i] == target[i])
                  same++;
               else
               {
                  same = 0;
                  end = i + 1;
               }
            }
            _appendFragment(delta, at + begin, target + begin, end - begin);
            // Back to just behind the last difference, as the scan ran on into equal bytes.
            i = end;
         }
      }

      // The same for the bytes of two whole pages in [from, to).
      void _diffRange(const char *current, const char *target, int from, int to, Array<char> &delta)
      {
         if (from < to)
            _diffBytes(current + from, target + from, to - from, from, delta);
      }

      // The delta that turns current into target: target's bytes outside its free space, compared where
      // current holds bytes too and taken whole elsewhere.
      void _pageDelta(const char *current, const char *target, Array<char> &delta)
      {
         PageHeader t = (PageHeader)target, c = (PageHeader)current;
         // The used parts of a page lie before pd_lower and from pd_upper on. Bytes in current's
         // free space are not compared, because at replay they may differ: a page restored from an
         // image has that space zeroed.
         int regions[2][2] = {{0, t->pd_lower}, {t->pd_upper, BLCKSZ}};
         int valid[2][2] = {{0, c->pd_lower}, {c->pd_upper, BLCKSZ}};
         for (int r = 0; r < 2; r++)
         {
            // Example: current is empty with lower 24 and upper 8192, and target has one 112-byte
            // tuple, so lower 28 and upper 8080. Bytes 0 to 23 are compared and 24 to 27 taken
            // whole; in the second region nothing overlaps, so 8080 to 8191 are taken whole.
            int from = regions[r][0], to = regions[r][1];
            int vfrom = valid[r][0] > from ? valid[r][0] : from;
            int vto = valid[r][1] < to ? valid[r][1] : to;
            if (vfrom >= vto)
            {
               if (from < to)
                  _appendFragment(delta, from, target + from, to - from);
               continue;
            }
            if (from < vfrom)
               _appendFragment(delta, from, target + from, vfrom - from);
            _diffRange(current, target, vfrom, vto, delta);
            if (vto < to)
               _appendFragment(delta, vto, target + vto, to - vto);
         }
      }

      // Later fragments overwrite earlier ones, so their order matters. No bounds are checked
      // here: _checkWritable() and _pageDelta() keep the fragments inside the page.
      void _applyFragments(char *page, const Array<char> &delta)
      {
         const char *p = delta.data(), *end = p + delta.size();
         while (p < end)
         {
            uint16 o, l;
            memcpy(&o, p, 2);
            memcpy(&l, p + 2, 2);
            memcpy(page + o, p + FRAGMENT_HEADER, l);
            p += FRAGMENT_HEADER + l;
         }
      }
   } // namespace

   ZeltoPgChangeSet::ZeltoPgChangeSet(void *relation) : _relation(relation), _count(0)
   {
      for (int i = 0; i < MAX_PAGES; i++)
         _slots[i] = nullptr;
   }

   // A set that was not committed leaves the shared pages untouched, since changes wait in the
   // slots.
   ZeltoPgChangeSet::~ZeltoPgChangeSet()
   {
      abort();
   }

   // Answers the slot number that the other methods take. The page must already be locked
   // exclusively and belong to the set's relation.
   int ZeltoPgChangeSet::add(ZeltoPgBuffer &buffer)
   {
      if (!buffer.isReady() || buffer.getAccess() != ZeltoPgBuffer::ACCESS_EXCLUSIVE)
         throw ZeltoPgBuffer::Error("internal error: the page %u is not held exclusively", buffer.getBlock());
      if (buffer.getRelation() != _relation)
         throw ZeltoPgBuffer::Error("internal error: the page %u belongs to another relation", buffer.getBlock());
      // A page added twice gets its first slot again. Two slots would each start from the shared
      // page, and one could undo the other's changes at commit.
      for (int i = 0; i < _count; i++)
         if (_slots[i]->buffer == buffer.getBuffer())
            return i;
      if (_count == MAX_PAGES)
         throw ZeltoPgBuffer::Error("internal error: more than %d pages in one change", (int)MAX_PAGES);

      Slot *s;
      if (_free_slots != nullptr && _free_slots->size() > 0)
         s = _free_slots->pop();
      else
         s = new Slot();
      s->handle = &buffer;
      s->buffer = buffer.getBuffer();
      s->block = buffer.getBlock();
      // A reused slot still has the image of an earlier page; it counts for nothing until
      // _makeImage() fills it.
      s->imaged = false;
      s->delta.clear();
      _slots[_count] = s;
      return _count++;
   }

   ZeltoPgChangeSet::Slot &ZeltoPgChangeSet::_slot(int slot)
   {
      if (slot < 0 || slot >= _count)
         throw ZeltoPgBuffer::Error("internal error: invalid page slot %d of %d", slot, _count);
      return *_slots[slot];
   }

   // Moves the slot from declared writes to a full image, carrying over the writes made so far.
   // There is no way back until the slot is released.
   void ZeltoPgChangeSet::_makeImage(Slot &s)
   {
      if (s.imaged)
         return;
      memcpy(s.image, BufferGetPage(s.buffer), BLCKSZ);
      _applyFragments(s.image, s.delta);
      s.delta.clear();
      s.imaged = true;
   }

   // The caller may edit the image freely; commit() finds the differences. The pointer ends with
   // commit() or abort(), when the slot is deleted or reused.
   char *ZeltoPgChangeSet::getPage(int slot)
   {
      Slot &s = _slot(slot);
      _makeImage(s);
      return s.image;
   }

   char *ZeltoPgChangeSet::getIndexData(int slot, int &length)
   {
      Slot &s = _slot(slot);
      _makeImage(s);
      return _findIndexData((Page)s.image, length, s.block);
   }

   // Answers an offset from the start of the page, for use with read() and write(), so that the
   // data can be changed without making an image.
   int ZeltoPgChangeSet::getDataOffset(int slot, int &length)
   {
      Slot &s = _slot(slot);
      // declared writes never touch the line pointers, so the page itself tells
      Page page = s.imaged ? (Page)s.image : BufferGetPage(s.buffer);
      return (int)(_findIndexData(page, length, s.block) - (char *)page);
   }

   // Shows the page as it would be after the writes made so far in this set, not as the shared
   // buffer has it.
   void ZeltoPgChangeSet::read(int slot, int offset, void *out, int length)
   {
      Slot &s = _slot(slot);
      if (offset < 0 || length < 0 || offset + length > BLCKSZ)
         throw ZeltoPgBuffer::Error("internal error: page range %d+%d out of the page", offset, length);
      if (s.imaged)
      {
         memcpy(out, s.image + offset, (size_t)length);
         return;
      }
      char *dest = (char *)out;
      memcpy(dest, (char *)BufferGetPage(s.buffer) + offset, (size_t)length);
      const char *p = s.delta.data(), *end = p + s.delta.size();
      while (p < end)
      {
         uint16 o, l;
         memcpy(&o, p, 2);
         memcpy(&l, p + 2, 2);
         // Only the overlap is copied. For 10 bytes read at 100 and a fragment of 8 bytes at 96,
         // from is 100 and to is 104: the fragment's last 4 bytes go to the start of the output.
         int from = o > offset ? o : offset;
         int to = o + l < offset + length ? o + l : offset + length;
         if (from < to)
            memcpy(dest + (from - offset), p + FRAGMENT_HEADER + (from - o), (size_t)(to - from));
         p += FRAGMENT_HEADER + l;
      }
   }

   // A range must lie wholly in one used part of the page, because free space is zeroed at commit
   // or replay and left out of page images. With lower 28 and upper 8080, 10 bytes at 8080 pass,
   // while 10 bytes at 20 would end at 30 and fail.
   void ZeltoPgChangeSet::_checkWritable(const Slot &s, int offset, int length)
   {
      PageHeader header = (PageHeader)(s.imaged ? s.image : (char *)BufferGetPage(s.buffer));
      bool below = offset >= 0 && offset + length <= (int)header->pd_lower;
      bool above = offset >= (int)header->pd_upper && offset + length <= BLCKSZ;
      if (length < 0 || !(below || above))
         throw ZeltoPgBuffer::Error("internal error: page range %d+%d of the page %u is free space", offset, length, s.block);
   }

   void ZeltoPgChangeSet::write(int slot, int offset, const void *data, int length)
   {
      Slot &s = _slot(slot);
      _checkWritable(s, offset, length);
      if (length == 0)
         return;
      // Repeated writes add up even where they overlap. Seven of 8000 bytes take 56028 bytes with
      // their headers; an eighth would reach 64032, so the slot changes to an image, whose delta
      // is bounded by the page size and a few headers.
      if (!s.imaged && s.delta.size() + FRAGMENT_HEADER + length > MAX_DECLARED)
         _makeImage(s);
      if (s.imaged)
         memcpy(s.image + offset, data, (size_t)length);
      else
         _appendFragment(s.delta, offset, (const char *)data, length);
   }

   // Like write(), but declares only the bytes that really change, which keeps the WAL record
   // small when most of the data is the same.
   void ZeltoPgChangeSet::writeChanged(int slot, int offset, const void *data, int length)
   {
      Slot &s = _slot(slot);
      // an image is compared whole at commit anyway, and write images a slot whose declared bytes run over
      if (s.imaged || length <= 0 || s.delta.size() + FRAGMENT_HEADER + length > MAX_DECLARED)
      {
         write(slot, offset, data, length);
         return;
      }
      // Needed here because the fragments go straight into the delta, past the check in write().
      _checkWritable(s, offset, length);
      TAVREL_POOL_LOCAL(Array<char>, current);
      current.clear_resize(length);
      // Compared with the view that includes earlier writes. If the page has 5, an earlier write
      // made it 7 and this one says 5 again, comparing with the page would find no difference and
      // leave the 7 in place.
      read(slot, offset, current.data(), length);
      _diffBytes(current.data(), (const char *)data, length, offset, s.delta);
   }

   // Wraps the bytes as a tuple with one column and puts it on the slot's image. On an empty page
   // it becomes item 1, the item that _findIndexData() reads.
   void ZeltoPgChangeSet::formIndexTuple(int slot, const void *data, int length)
   {
      Page page = (Page)getPage(slot);
      unsigned int block = _slots[slot]->block;
      // A page without a sound header would bring the server down inside PageAddItem.
      if (!_pageHeaderIsSound(page))
         throw ZeltoPgBuffer::Error("internal error: can not form index tuple: page %u is not initialized", block);
      // With 8 KB pages the limit is 8192 - 24 - 4 - 8 = 8156 bytes. Alignment padding is not
      // counted, so the last few lengths pass here and are refused by PageAddItem, which is caught
      // below.
      if (length <= 0 || length > (int)(BLCKSZ - SizeOfPageHeaderData - sizeof(ItemIdData) - sizeof(IndexTupleData)))
         throw ZeltoPgBuffer::Error("internal error: can not form index tuple: data length %d", length);

      ZeltoPgGuard guard;
      OffsetNumber added = InvalidOffsetNumber;
      if (!guard.run([&] {
             TupleDesc descriptor = CreateTemplateTupleDesc(1);
             Form_pg_attribute attribute = TupleDescAttr(descriptor, 0);
             memset(attribute, 0, ATTRIBUTE_FIXED_PART_SIZE);
             attribute->attnum = 1;
             // A fixed length, passed by reference and stored plain: the bytes are copied as they
             // are, with no length word and no compression.
             attribute->attlen = (int16)length;
             attribute->attbyval = false;
             attribute->attalign = TYPALIGN_CHAR;
             attribute->attstorage = TYPSTORAGE_PLAIN;
             attribute->attcacheoff = -1;
             attribute->atttypmod = -1;
             Datum values[1] = {PointerGetDatum(data)};
             bool nulls[1] = {false};
             IndexTuple tuple = index_form_tuple(descriptor, values, nulls);
             added = PageAddItem(page, (Item)tuple, IndexTupleSize(tuple), InvalidOffsetNumber, false, false);
             pfree(tuple);
             FreeTupleDesc(descriptor);
          }))
         throw guard.failure(ZeltoPgBuffer::Error(guard.sqlState(), "internal error: can not form index tuple: %s", guard.message()));
      if (added == InvalidOffsetNumber)
         throw ZeltoPgBuffer::Error("internal error: failed to add index item");
   }

   void ZeltoPgChangeSet::formEmptyIndexTuple(int slot, int length)
   {
      if (length <= 0 || length > BLCKSZ)
         throw ZeltoPgBuffer::Error("internal error: can not form index tuple: data length %d", length);
      TAVREL_POOL_LOCAL(Array<char>, buf);
      buf.clear_resize(length);
      buf.zerofill();
      formIndexTuple(slot, buf.data(), length);
   }

   // Checks all pages and works out their deltas first, then changes and logs them together. The
   // set is empty afterwards, whether this succeeds or throws.
   void ZeltoPgChangeSet::commit()
   {
      if (_count == 0)
         return;
      // Written pages must still be locked exclusively by their handles.
      for (int i = 0; i < _count; i++)
      {
         Slot &s = *_slots[i];
         if (s.handle->getBuffer() != s.buffer || s.handle->getAccess() != ZeltoPgBuffer::ACCESS_EXCLUSIVE)
         {
            // Copied first, because abort() gives the slot away and s may no longer be used.
            unsigned int block = s.block;
            abort();
            throw ZeltoPgBuffer::Error("internal error: the page %u is not held exclusively", block);
         }
      }
      // Everything that can fail happens before the critical section.
      for (int i = 0; i < _count; i++)
      {
         Slot &s = *_slots[i];
         // Without an image the declared writes already are the delta.
         if (!s.imaged)
            continue;
         if (!_pageHeaderIsSound((Page)s.image))
         {
            unsigned int block = s.block;
            abort();
            throw ZeltoPgBuffer::Error("internal error: the change leaves the page %u without a sound header", block);
         }
         s.delta.clear();
         _pageDelta((const char *)BufferGetPage(s.buffer), s.image, s.delta);
      }

      Relation rel = (Relation)_relation;
      int count = _count;
      Slot **slots = _slots;
      ZeltoPgGuard guard;
      bool done = guard.run([&] {
         bool logged = RelationNeedsWAL(rel);
         // An error from here to the end of the section becomes a PANIC, so no backend goes on
         // with pages that are changed but not logged. Nothing inside may throw or allocate
         // needlessly.
         START_CRIT_SECTION();
         for (int i = 0; i < count; i++)
         {
            Slot &s = *slots[i];
            char *page = (char *)BufferGetPage(s.buffer);
            if (s.imaged)
            {
               // as the generic redo leaves it: the free space zeroed
               PageHeader h = (PageHeader)s.image;
               memcpy(page, s.image, h->pd_lower);
               memset(page + h->pd_lower, 0, (size_t)(h->pd_upper - h->pd_lower));
               memcpy(page + h->pd_upper, s.image + h->pd_upper, (size_t)(BLCKSZ - h->pd_upper));
            }
            else
               _applyFragments(page, s.delta);
            // The buffer has to be dirty before the record is inserted, or a checkpoint starting
            // in between could miss the page.
            MarkBufferDirty(s.buffer);
         }
         if (logged)
         {
            XLogBeginInsert();
            for (int i = 0; i < count; i++)
            {
               // REGBUF_STANDARD lets a full image leave out the space between pd_lower and
               // pd_upper.
               XLogRegisterBuffer((uint8)i, slots[i]->buffer, REGBUF_STANDARD);
               if (slots[i]->delta.size() > 0)
                  XLogRegisterBufData((uint8)i, slots[i]->delta.data(), (uint32)slots[i]->delta.size());
            }
            // One record covers all the pages, so replay brings back the whole change or none of
            // it. The registered data must stay in place until this call, which is why the slots
            // are released after it.
            XLogRecPtr lsn = XLogInsert(RM_GENERIC_ID, 0);
            // The record's position on each page keeps the page from reaching disk before the WAL
            // that describes it.
            for (int i = 0; i < count; i++)
               PageSetLSN(BufferGetPage(slots[i]->buffer), lsn);
         }
         END_CRIT_SECTION();
      });
      _release();
      if (!done)
         throw guard.failure(ZeltoPgBuffer::Error(guard.sqlState(), "internal error: can not write the page change: %s", guard.message()));
   }

   void ZeltoPgChangeSet::abort()
   {
      _release();
   }

   // Hands the slots to the shared free list, up to 4 * MAX_PAGES of them, and deletes the rest.
   // If adding to the list throws, s is still set and the slot is deleted, so cleanup goes on for
   // the others.
   void ZeltoPgChangeSet::_release() noexcept
   {
      for (int i = 0; i < _count; i++)
      {
         Slot *s = _slots[i];
         _slots[i] = nullptr;
         try
         {
            if (_free_slots == nullptr)
               _free_slots = new PtrArray<Slot>();
            if (_free_slots->size() < 4 * MAX_PAGES)
            {
               s->delta.clear();
               _free_slots->add(s);
               s = nullptr;
            }
         }
         catch (...)
         {
         }
         delete s;
      }
      _count = 0;
   }
} // namespace tavrel
