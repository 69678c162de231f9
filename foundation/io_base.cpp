/*
 * Opens files through plain fopen; the caller must close the result.
 */
#include "foundation/io_base.h"

namespace tavrel
{
   FILE *openFile(Encoding /*encoding*/, const char *path, const char *mode)
   {
      return fopen(path, mode);
   }
} // namespace tavrel
