#ifndef ZELTO_PG_COMMON_ZELTO_PG_BUFFER_H
#define ZELTO_PG_COMMON_ZELTO_PG_BUFFER_H

#include "pg_common/zelto_pg_error.h"

namespace tavrel
{
   class ZeltoPgChangeSet;

   // One pinned page (8192 bytes, main fork) of an index relation. Every data page holds one index tuple,
   // at item 1, whose single fixed-length attribute is the page's data block.
   //
   // Access modes: ACCESS_PIN pinned only, ACCESS_SHARE pinned with the shared content lock,
   // ACCESS_EXCLUSIVE pinned with the exclusive content lock. An owner keeps its page pinned while it works
   // with it and takes the lock for one operation.
   //
   // Pages are read here; they are changed only through a ZeltoPgChangeSet, which WAL-logs the change (the
   // handle's own formIndexTuple and writeNewBuffer use one internally). Relations are the server's open
   // index relation passed as an untyped pointer; blocks are block numbers of the main fork.
   class ZeltoPgBuffer
   {
   public:
      enum
      {
         ACCESS_PIN = 0,
         ACCESS_SHARE = 1,
         ACCESS_EXCLUSIVE = 2
      };

      // Prefix "zelto buffer".
      ZELTO_PG_DECLARE_ERROR;

      ZeltoPgBuffer();
      // writeNewBuffer(relation, block)
      ZeltoPgBuffer(void *relation, unsigned int block);
      // readBuffer(relation, block, access)
      ZeltoPgBuffer(void *relation, unsigned int block, int access);
      ~ZeltoPgBuffer();

      ZeltoPgBuffer(const ZeltoPgBuffer &) = delete;
      ZeltoPgBuffer &operator=(const ZeltoPgBuffer &) = delete;

      // Holds the existing page block in mode access; answers the buffer number. On the page already held
      // (same relation and block) only the mode changes.
      int readBuffer(void *relation, unsigned int block, int access);

      // Makes block a freshly initialised, empty page (logged) and holds it in ACCESS_EXCLUSIVE; answers
      // the buffer number. block is either the relation's block count (the relation grows by one page,
      // counted and extended under the relation extension lock) or an existing block, whose old content is
      // discarded unread; a block beyond the end fails. On the page already held nothing happens.
      int writeNewBuffer(void *relation, unsigned int block);

      // Moves the held page into another mode (the lock is dropped, then the new one taken); no effect on
      // an empty handle.
      void changeAccess(int access);

      // Lets the held page go. Never throws: a server error here is kept as the call's failure.
      void clear();

      bool isReady() const
      {
         return _buffer != 0;
      }

      // The page's data block, read in ACCESS_SHARE or ACCESS_EXCLUSIVE; valid while the page is pinned.
      // length is the block's size as stored: the length given to formIndexTuple rounded up so that
      // 8 + length is a multiple of 8 (the server aligns index tuples).
      const char *getIndexData(int &length);

      // Adds the page's one index tuple (logged), whose attribute is length bytes copied from data; once,
      // in ACCESS_EXCLUSIVE, on a page that writeNewBuffer initialised.
      void formIndexTuple(const void *data, int length);
      // The same with length zero bytes.
      void formEmptyIndexTuple(int length);

      int getBuffer() const
      {
         return _buffer;
      }
      int getAccess() const
      {
         return _access;
      }
      unsigned int getBlock() const
      {
         return _block;
      }
      void *getRelation() const
      {
         return _relation;
      }

   private:
      void _checkAccess(int access);
      void _checkHeld(const char *operation);
      bool _release(ZeltoPgGuard &guard, int &buffer);
      void _releaseHeld();

      int _buffer;
      int _access;
      unsigned int _block;
      void *_relation;
   };

   // The changes of up to MAX_PAGES pages of one relation, WAL-logged and applied together. Each page is
   // added while its handle holds it in ACCESS_EXCLUSIVE; a change is either made on the image the set
   // hands out for the page (getPage, getIndexData, formIndexTuple: the whole page is compared at commit)
   // or declared as bytes at an offset (write: only those bytes are logged, and no image is made). Never
   // on the page itself. commit() applies everything and writes one WAL record that the server's generic
   // redo replays. The handles keep their pages exclusively locked, and outlive the set, until commit(). A
   // set destroyed before commit() leaves every page as it was. After commit() the set is empty and takes
   // new pages.
   class ZeltoPgChangeSet
   {
   public:
      enum
      {
         MAX_PAGES = 4
      };

      explicit ZeltoPgChangeSet(void *relation);
      ~ZeltoPgChangeSet();

      ZeltoPgChangeSet(const ZeltoPgChangeSet &) = delete;
      ZeltoPgChangeSet &operator=(const ZeltoPgChangeSet &) = delete;

      // Registers the page held by buffer and answers its slot (the same slot when it is already in the
      // set). Errors are ZeltoPgBuffer::Error.
      int add(ZeltoPgBuffer &buffer);

      // The whole 8192-byte image of a slot's page, with the declared writes so far.
      char *getPage(int slot);
      // The data block on a slot's image, as ZeltoPgBuffer::getIndexData.
      char *getIndexData(int slot, int &length);
      // As ZeltoPgBuffer::formIndexTuple, on a slot's image.
      void formIndexTuple(int slot, const void *data, int length);
      void formEmptyIndexTuple(int slot, int length);

      // The page offset and length of a slot's data block (the page's one tuple), without an image.
      int getDataOffset(int slot, int &length);
      // length bytes at offset of the slot's page as the change leaves them.
      void read(int slot, int offset, void *out, int length);
      // Declares that length bytes at offset become data. The range must lie outside the page's free
      // space, which the redo zeroes.
      void write(int slot, int offset, const void *data, int length);
      // As write, but only the runs of bytes that differ from what the change leaves there are declared
      // (and logged): for a range that is rewritten whole while little of it changes.
      void writeChanged(int slot, int offset, const void *data, int length);

      // Writes the changes to their pages and the WAL; no effect on an empty set.
      void commit();
      // Drops the changes; the pages stay as they were.
      void abort();

      int count() const
      {
         return _count;
      }

      struct Slot;

   private:
      Slot &_slot(int slot);
      void _makeImage(Slot &s);
      // the range must lie outside the free space of the page (or its image), which the redo zeroes
      void _checkWritable(const Slot &s, int offset, int length);
      void _release() noexcept;

      void *_relation;
      int _count;
      Slot *_slots[MAX_PAGES];
   };

} // namespace tavrel

#endif
