#ifndef TAVREL_FOUNDATION_IO_BASE_H
#define TAVREL_FOUNDATION_IO_BASE_H

#include <cstdio>

namespace tavrel
{
   typedef unsigned char byte;

   // Names the text encoding of a file; opening does not depend on it.
   enum Encoding
   {
      ENCODING_ASCII = 1,
      ENCODING_UTF8 = 2
   };

   // Buffered open of the file at path; null when it cannot be opened.
   FILE *openFile(Encoding encoding, const char *path, const char *mode);
} // namespace tavrel

#endif
