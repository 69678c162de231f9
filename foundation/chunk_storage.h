#ifndef TAVREL_FOUNDATION_CHUNK_STORAGE_H
#define TAVREL_FOUNDATION_CHUNK_STORAGE_H

#include "foundation/array.h"
#include "foundation/exception.h"

namespace tavrel
{
   // Byte chunks stored back to back in one block, found by number. Addresses
   // from add() and get() are valid only until the next add().
   class ChunkStorage
   {
   public:
      DECL_ERROR;

      ChunkStorage();

      char *add(int size);
      void add(const unsigned char *bytes, int size);
      // The text with its terminating 0.
      void add(const char *str);
      void add(const Array<char> &bytes);

      char *get(int i);
      const char *get(int i) const;
      int getSize(int i) const;
      int count() const;

      void pop();
      void clear();

   protected:
      Array<char> _arr;
      Array<int> _offset;
   };

} // namespace tavrel

#endif
