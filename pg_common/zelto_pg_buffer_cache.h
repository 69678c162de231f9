#ifndef ZELTO_PG_COMMON_ZELTO_PG_BUFFER_CACHE_H
#define ZELTO_PG_COMMON_ZELTO_PG_BUFFER_CACHE_H

#include <cstdint>

#include "foundation/array.h"
#include "pg_common/zelto_pg_buffer.h"
#include "pg_common/zelto_pg_ext_bitset.h"

namespace tavrel
{
   // A change of up to four pages, logged as one record. Pages are added through the handles that pin
   // them; add() takes their exclusive lock. commit() writes and logs the images and drops the locks (the
   // pins stay); an uncommitted change leaves every page as it was and drops the locks too.
   class ZeltoPgPageChange
   {
   public:
      enum
      {
         MAX_PAGES = ZeltoPgChangeSet::MAX_PAGES
      };

      explicit ZeltoPgPageChange(void *relation);
      ~ZeltoPgPageChange();

      ZeltoPgPageChange(const ZeltoPgPageChange &) = delete;
      ZeltoPgPageChange &operator=(const ZeltoPgPageChange &) = delete;

      // buffer holds its page (any mode); answers the page's slot.
      int add(ZeltoPgBuffer &buffer);
      char *getIndexData(int slot, int &length)
      {
         return _set.getIndexData(slot, length);
      }
      char *getPage(int slot)
      {
         return _set.getPage(slot);
      }
      void formIndexTuple(int slot, const void *data, int length)
      {
         _set.formIndexTuple(slot, data, length);
      }
      void formEmptyIndexTuple(int slot, int length)
      {
         _set.formEmptyIndexTuple(slot, length);
      }
      int getDataOffset(int slot, int &length)
      {
         return _set.getDataOffset(slot, length);
      }
      void read(int slot, int offset, void *out, int length)
      {
         _set.read(slot, offset, out, length);
      }
      void write(int slot, int offset, const void *data, int length)
      {
         _set.write(slot, offset, data, length);
      }
      void writeChanged(int slot, int offset, const void *data, int length)
      {
         _set.writeChanged(slot, offset, data, length);
      }
      int count() const
      {
         return _count;
      }
      bool isFull() const
      {
         return _count == MAX_PAGES;
      }
      void commit();

   private:
      void _unlockAll() noexcept;

      ZeltoPgChangeSet _set;
      ZeltoPgBuffer *_buffers[MAX_PAGES];
      int _count;
   };

   // A typed page over one handle, either in new-page mode (the page is created at once, its content
   // lives in a memory image that the destructor writes as the page's one tuple) or in page mode (every
   // operation locks and reads or changes the stored page, which stays pinned between operations).
   class ZeltoPgBufferCache
   {
   public:
      ZeltoPgBufferCache(int block, void *relation, bool is_new);
      virtual ~ZeltoPgBufferCache();

      ZeltoPgBufferCache(const ZeltoPgBufferCache &) = delete;
      ZeltoPgBufferCache &operator=(const ZeltoPgBufferCache &) = delete;

      int getBlock() const
      {
         return _block;
      }
      bool isNew() const
      {
         return _new;
      }

   protected:
      // Page mode: the data block under the shared lock; unlock() afterwards.
      const char *_readData(int &length);
      // Page mode: the page joins change (exclusively locked); answers the data block on its image.
      char *_changeData(ZeltoPgPageChange &change, int &length);
      // Page mode: the page joins change; answers its slot and the page offset and length of its data
      // block, for declared writes.
      int _joinChange(ZeltoPgPageChange &change, int &offset, int &length);
      void _unlock();
      // New-page mode, at destruction: the page's one tuple from data.
      void _writeNewTuple(const void *data, int length);

      int _block;
      void *_relation;
      bool _new;
      ZeltoPgBuffer _buffer;
   };

   // Blob page: data block of 8150 bytes, int32 used length U then records of int32 length L and L
   // bytes, each addressed by its offset in the records area. A record is added only while U + L < 8140.
   class ZeltoPgBufferCacheBin : public ZeltoPgBufferCache
   {
   public:
      // Prefix "zelto buffer cache binary data".
      ZELTO_PG_DECLARE_ERROR;

      enum
      {
         DATA_SIZE = 8150,
         ROOM = 8140
      };

      ZeltoPgBufferCacheBin(int block, void *relation, bool is_new);
      ~ZeltoPgBufferCacheBin() override;

      // Appends one record and answers its offset. In page mode the page is written at once, alone or as
      // part of change.
      uint16_t addBin(const char *bytes, int length, ZeltoPgPageChange *change = nullptr);
      uint16_t addBin(const Array<char> &bytes)
      {
         return addBin(bytes.data(), bytes.size());
      }
      // Page mode: appends one record to the memory image alone and answers its offset; writeAdded
      // stores it (and what was added after it) as part of a later change, dropAdded forgets it.
      uint16_t addBinLater(const char *bytes, int length);
      void writeAdded(int offset, ZeltoPgPageChange &change);
      void dropAdded(int offset);
      // Replaces the records area by one record of at most 8140 bytes; answers 0.
      int writeBin(const char *bytes, int length, ZeltoPgPageChange *change = nullptr);
      int writeBin(const Array<char> &bytes)
      {
         return writeBin(bytes.data(), bytes.size());
      }
      void readBin(uint16_t offset, Array<char> &out);
      // True when the records area is the one record of these bytes (as writeBin leaves it).
      bool holdsOnly(const char *bytes, int length);
      bool isEnoughSpace(int size);
      int getUsedLength()
      {
         if (!_new)
            _readCache();
         return _image.size();
      }

      void _readCache();
      void _writeCache(ZeltoPgPageChange *change);

   private:
      // The used length of the records area of the locked page's data; a damaged one unlocks the page
      // and fails.
      int _usedOfLocked(const char *data, int length);

      bool _loaded;
      Array<char> _image;
   };

   // Bitset page, in one of two forms:
   //    single (columns 0): the 8016-byte serialized form of a 64000-bit set;
   //    packed (columns >= 1): `columns` sets of `words` words each side by side, column c from word
   //           c * words of the data block, without counts of their own (a section's fingerprint page
   //           while the section holds fewer than 64000 structures).
   // The operations work on the selected column (selectColumn, 0 at first).
   class ZeltoPgBufferCacheFp : public ZeltoPgBufferCache
   {
   public:
      // Prefix "zelto buffer cache fingerprints".
      ZELTO_PG_DECLARE_ERROR;

      enum
      {
         BITS = 64000,
         PAGE_WORDS = BITS / 64
      };

      ZeltoPgBufferCacheFp(int block, void *relation, bool is_new, int columns = 0, int words = PAGE_WORDS);
      ~ZeltoPgBufferCacheFp() override;

      ZeltoPgBufferCacheFp &selectColumn(int column)
      {
         _column = column;
         return *this;
      }
      // Bits a column holds.
      int columnBits() const
      {
         return 64 * _words;
      }

      bool getBit(int i);
      // In page mode the page is written at once, alone or as part of change. Answers the bit's value
      // before the change.
      bool setBit(int i, bool value, ZeltoPgPageChange *change = nullptr);
      // New-page mode: ORs count words into the page's words from word first on.
      void orWords(int first, const uint64_t *words, int count);
      // Either mode: the same as part of change (page mode), only the run from the first to the last
      // changed word logged; true when every bit of the words was set already.
      bool orWords(int first, const uint64_t *words, int count, ZeltoPgPageChange &change);
      // Page mode: sets bits[0 .. n - 1] (ascending) as part of change, their words ORed as one run.
      void setBits(const int *bits, int n, ZeltoPgPageChange &change);
      void getCopy(ZeltoPgExternalBitset &out);
      void andWithBitset(ZeltoPgExternalBitset &inout);
      // out[i] := the bit of positions[i], for i below n: one look at the page for a few positions
      // instead of an AND over all its words.
      void getBits(const int *positions, int n, char *out);

   private:
      bool _packed() const
      {
         return _columns > 0;
      }
      // The selected column over the data block of the locked page (checked first), or over the image.
      ZeltoPgExternalBitset &_onPage(const char *data, int length);
      ZeltoPgExternalBitset &_onImage();

      int _columns;
      int _words;
      int _column;
      // Single form: new-page mode, the page's set; page mode, a view of the page, valid only while it is
      // locked. Packed form: the image of all columns (new-page mode) and the view of one column.
      ZeltoPgExternalBitset _bitset;
      Array<uint64_t> _image;
      ZeltoPgExternalBitset _view;
   };

   // Map page: 440 entries of three item pointers (heap tuple id, compact-record pointer, coordinates
   // pointer), 18 bytes each.
   class ZeltoPgBufferCacheMap : public ZeltoPgBufferCache
   {
   public:
      // Prefix "zelto buffer cache".
      ZELTO_PG_DECLARE_ERROR;

      enum
      {
         ENTRIES = 440,
         ENTRY_SIZE = 18
      };

      struct Entry
      {
         ItemPointerData tid;
         ItemPointerData cmf;
         ItemPointerData xyz;
      };

      ZeltoPgBufferCacheMap(int block, void *relation, bool is_new);
      ~ZeltoPgBufferCacheMap() override;

      void getTidItem(int e, ItemPointerData &out);
      void setTidItem(int e, const ItemPointerData &value);
      void getCmfItem(int e, ItemPointerData &out);
      void setCmfItem(int e, const ItemPointerData &value);
      void getXyzItem(int e, ItemPointerData &out);
      void setXyzItem(int e, const ItemPointerData &value);
      // All three pointers of entry e, read or written in one operation (page mode: alone or as part of
      // change).
      void getEntry(int e, Entry &out);
      void setEntry(int e, const Entry &value, ZeltoPgPageChange *change = nullptr);

      void _checkMapIdx(int e);

   private:
      void _get(int e, int field, ItemPointerData &out);
      void _set(int e, int field, const ItemPointerData &value);

      Array<Entry> _image;
   };

} // namespace tavrel

#endif
