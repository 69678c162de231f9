#include "pg_common/zelto_pg_buffer.h"

#include "foundation/array.h"
#include "foundation/reusable_obj.h"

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
         return BUFFER_LOCK_UNLOCK;
      }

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
         if (offset < SizeOfPageHeaderData || item_length < sizeof(IndexTupleData) || offset + item_length > BLCKSZ)
            throw ZeltoPgBuffer::Error("internal error: corrupted block %d data len is %d", (int)block, (int)item_length);
         IndexTuple tuple = (IndexTuple)PageGetItem(page, item);
         int data_offset = (int)IndexInfoFindDataOffset(tuple->t_info);
         int tuple_size = (int)IndexTupleSize(tuple);
         length = tuple_size - data_offset;
         if (length < 0 || tuple_size > (int)item_length)
            throw ZeltoPgBuffer::Error("internal error: corrupted block %d data len is %d", (int)block, length);
         return (char *)tuple + data_offset;
      }
   } // namespace

   ZeltoPgBuffer::ZeltoPgBuffer() : _buffer(0), _access(0), _block(0), _relation(nullptr)
   {
   }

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

   int ZeltoPgBuffer::writeNewBuffer(void *relation, unsigned int block)
   {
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
                extending = true;
                // Answers the new page locked exclusively (shared buffers; local ones have no content lock).
                buffer = ReadBufferExtended(rel, MAIN_FORKNUM, P_NEW, RBM_ZERO_AND_LOCK, NULL);
             }
             if (lock_extension)
                UnlockRelationForExtension(rel, ExclusiveLock);
          }))
      {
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
      _buffer = buffer;
      _access = ACCESS_EXCLUSIVE;
      _block = block;
      _relation = relation;

      BlockNumber created = 0;
      if (!guard.run([&] { created = BufferGetBlockNumber(buffer); }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not create a new buffer %s", guard.message()));
      if (created != block)
         throw Error("internal error: unexpected relation size: %u, should be %u", (unsigned)created, block);

      // The fresh page is logged whole (the empty middle is left out of the record).
      if (!guard.run([&] {
             GenericXLogState *state = GenericXLogStart(rel);
             Page page = GenericXLogRegisterBuffer(state, buffer, GENERIC_XLOG_FULL_IMAGE);
             PageInit(page, BLCKSZ, 0);
             GenericXLogFinish(state);
          }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not initialize the page %d: %s", buffer, guard.message()));
      return _buffer;
   }

   void ZeltoPgBuffer::changeAccess(int access)
   {
      _checkAccess(access);
      if (_buffer == 0)
         return;
      ZeltoPgGuard guard;
      Buffer buffer = _buffer;
      int current = _access;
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

   bool ZeltoPgBuffer::_release(ZeltoPgGuard &guard, int &buffer)
   {
      buffer = _buffer;
      int access = _access;
      Buffer b = _buffer;
      bool released = guard.run([&] {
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

   const char *ZeltoPgBuffer::getIndexData(int &length)
   {
      _checkHeld("reading index data");
      return _findIndexData(BufferGetPage(_buffer), length, _block);
   }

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

   ZeltoPgChangeSet::ZeltoPgChangeSet(void *relation) : _relation(relation), _state(nullptr), _count(0)
   {
      for (int i = 0; i < MAX_PAGES; i++)
      {
         _handles[i] = nullptr;
         _buffers[i] = InvalidBuffer;
         _blocks[i] = 0;
         _images[i] = nullptr;
      }
   }

   ZeltoPgChangeSet::~ZeltoPgChangeSet()
   {
      abort();
   }

   int ZeltoPgChangeSet::add(ZeltoPgBuffer &buffer)
   {
      if (!buffer.isReady() || buffer.getAccess() != ZeltoPgBuffer::ACCESS_EXCLUSIVE)
         throw ZeltoPgBuffer::Error("internal error: the page %u is not held exclusively", buffer.getBlock());
      if (buffer.getRelation() != _relation)
         throw ZeltoPgBuffer::Error("internal error: the page %u belongs to another relation", buffer.getBlock());
      for (int i = 0; i < _count; i++)
         if (_buffers[i] == buffer.getBuffer())
            return i;
      if (_count == MAX_PAGES)
         throw ZeltoPgBuffer::Error("internal error: more than %d pages in one change", (int)MAX_PAGES);

      Relation rel = (Relation)_relation;
      Buffer b = buffer.getBuffer();
      GenericXLogState *state = (GenericXLogState *)_state;
      Page page = nullptr;
      ZeltoPgGuard guard;
      if (!guard.run([&] {
             if (state == nullptr)
             {
                state = GenericXLogStart(rel);
                _state = state;
             }
             page = GenericXLogRegisterBuffer(state, b, 0);
          }))
         throw guard.failure(ZeltoPgBuffer::Error(guard.sqlState(), "internal error: can not register the buffer %d: %s", b,
                                                  guard.message()));
      _handles[_count] = &buffer;
      _buffers[_count] = b;
      _blocks[_count] = buffer.getBlock();
      _images[_count] = (char *)page;
      return _count++;
   }

   char *ZeltoPgChangeSet::_image(int slot)
   {
      if (slot < 0 || slot >= _count)
         throw ZeltoPgBuffer::Error("internal error: invalid page slot %d of %d", slot, _count);
      return _images[slot];
   }

   char *ZeltoPgChangeSet::getPage(int slot)
   {
      return _image(slot);
   }

   char *ZeltoPgChangeSet::getIndexData(int slot, int &length)
   {
      char *image = _image(slot);
      return _findIndexData((Page)image, length, _blocks[slot]);
   }

   void ZeltoPgChangeSet::formIndexTuple(int slot, const void *data, int length)
   {
      Page page = (Page)_image(slot);
      unsigned int block = _blocks[slot];
      // A page without a sound header would bring the server down inside PageAddItem.
      if (!_pageHeaderIsSound(page))
         throw ZeltoPgBuffer::Error("internal error: can not form index tuple: page %u is not initialized", block);
      if (length <= 0 || length > (int)(BLCKSZ - SizeOfPageHeaderData - sizeof(ItemIdData) - sizeof(IndexTupleData)))
         throw ZeltoPgBuffer::Error("internal error: can not form index tuple: data length %d", length);

      ZeltoPgGuard guard;
      OffsetNumber added = InvalidOffsetNumber;
      if (!guard.run([&] {
             TupleDesc descriptor = CreateTemplateTupleDesc(1);
             Form_pg_attribute attribute = TupleDescAttr(descriptor, 0);
             memset(attribute, 0, ATTRIBUTE_FIXED_PART_SIZE);
             attribute->attnum = 1;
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

   void ZeltoPgChangeSet::commit()
   {
      if (_count == 0)
      {
         abort();
         return;
      }
      // Written pages must still be locked exclusively by their handles.
      for (int i = 0; i < _count; i++)
      {
         if (_handles[i]->getBuffer() != _buffers[i] || _handles[i]->getAccess() != ZeltoPgBuffer::ACCESS_EXCLUSIVE)
         {
            unsigned int block = _blocks[i];
            abort();
            throw ZeltoPgBuffer::Error("internal error: the page %u is not held exclusively", block);
         }
      }
      GenericXLogState *state = (GenericXLogState *)_state;
      _state = nullptr;
      _count = 0;
      ZeltoPgGuard guard;
      if (!guard.run([&] { GenericXLogFinish(state); }))
         throw guard.failure(ZeltoPgBuffer::Error(guard.sqlState(), "internal error: can not write the page change: %s", guard.message()));
   }

   void ZeltoPgChangeSet::abort()
   {
      GenericXLogState *state = (GenericXLogState *)_state;
      _state = nullptr;
      _count = 0;
      if (state == nullptr)
         return;
      ZeltoPgGuard guard;
      if (!guard.run([&] { GenericXLogAbort(state); }))
         zeltoPgKeepFailure(ZeltoPgBuffer::Error(guard.sqlState(), "internal error: can not drop the page change: %s", guard.message()));
   }
} // namespace tavrel
