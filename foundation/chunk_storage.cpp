/*
 * Packs chunks into one growing byte array and finds them through a list of boundaries. The list
 * starts with 0 and holds one entry more than there are chunks, so chunk i runs from entry i up to
 * entry i + 1. Chunks of 3 and 5 bytes give 0, 3, 8, and chunk 1 has 8 - 3 = 5 bytes.
 */
#include "foundation/chunk_storage.h"

#include <cstdint>
#include <cstring>

namespace tavrel
{
   IMPL_ERROR(ChunkStorage, "chunk storage")

   ChunkStorage::ChunkStorage()
   {
      _offset.push(0);
   }

   char *ChunkStorage::add(int size)
   {
      int start = _offset.top();
      _arr.resize(start + size);
      _offset.push(start + size);
      return _arr.data() + start;
   }

   void ChunkStorage::add(const unsigned char *bytes, int size)
   {
      // bytes may be a stored chunk, which the growth below can move
      const char *src = (const char *)bytes;
      const char *base = _arr.data();
      bool inside = base != nullptr && size > 0 && (uintptr_t)src >= (uintptr_t)base &&
                    (uintptr_t)src < (uintptr_t)(base + _arr.size());
      // The position is kept as an offset, because add(size) may move the block and leave src
      // pointing into the old one.
      size_t offset = inside ? (size_t)(src - base) : 0;
      char *dest = add(size);
      if (inside)
         src = _arr.data() + offset;
      if (size > 0)
         memmove(dest, src, (size_t)size);
   }

   void ChunkStorage::add(const char *str)
   {
      add((const unsigned char *)str, (int)strlen(str) + 1);
   }

   void ChunkStorage::add(const Array<char> &bytes)
   {
      add((const unsigned char *)bytes.data(), bytes.size());
   }

   char *ChunkStorage::get(int i)
   {
      return _arr.data() + _offset[i];
   }

   const char *ChunkStorage::get(int i) const
   {
      return _arr.data() + _offset[i];
   }

   int ChunkStorage::getSize(int i) const
   {
      int end = _offset[i + 1];
      return end - _offset[i];
   }

   int ChunkStorage::count() const
   {
      return _offset.size() - 1;
   }

   void ChunkStorage::pop()
   {
      if (count() == 0)
         throw Error("Cannot pop element from empty chunk storage");
      _offset.pop();
      _arr.resize(_offset.top());
   }

   void ChunkStorage::clear()
   {
      _arr.clear();
      _offset.clear();
      // Without the leading 0, count() would be -1 and the next add() would have no start.
      _offset.push(0);
   }
} // namespace tavrel
