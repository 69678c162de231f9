// filetotext and filetoblob: the whole of a file of the server host as one value, for the roles that may
// read server files.

#include <sys/stat.h>

#include <cstring>

#include "foundation/scanner.h"
#include "pg_common/pg_server.h"
#include "pg_am/pg_zelto_file.h"
#include "pg_common/zelto_pg_error.h"
#include "pg_common/zelto_pg_text.h"

extern "C" {
#include "mb/pg_wchar.h"
}

using namespace tavrel;

namespace
{
   // The largest data part of a server value.
   const size_t MAX_VALUE_BYTES = MaxAllocSize - VARHDRSZ;

   void _free(struct varlena *value)
   {
      ZeltoPgGuard guard;
      if (!guard.run([&] { pfree(value); }))
         zeltoPgKeepFailure(ZeltoPgError(guard.sqlState(), "internal error: can not free a value: %s", guard.message()));
   }

   Datum _readFile(FunctionCallInfo fcinfo, const char *function, bool as_text)
   {
      zeltoPgRequireFileRole(function, ROLE_PG_READ_SERVER_FILES, "pg_read_server_files", "read server files");
      ZeltoPgText path_arg(PG_GETARG_DATUM(0));
      const char *path = path_arg.getString();

      // Refused before reading, also when the file is too large for the reader.
      struct stat st;
      bool known = stat(path, &st) == 0;
      // A directory opens as a file but has no bytes to read.
      if (known && S_ISDIR(st.st_mode))
         throw ZeltoPgError("%s: can't read file %s: it is a directory", function, path);
      if (known && S_ISREG(st.st_mode) && (unsigned long long)st.st_size > (unsigned long long)MAX_VALUE_BYTES)
         throw ZeltoPgError(ERRCODE_PROGRAM_LIMIT_EXCEEDED, "%s: the file %s of %lld bytes is larger than the largest value (%zu bytes)",
                            function, path, (long long)st.st_size, MAX_VALUE_BYTES);

      FileScanner scanner(ENCODING_ASCII, path);
      int length = scanner.length();
      if (length < 0 || (size_t)length > MAX_VALUE_BYTES)
         throw ZeltoPgError(ERRCODE_PROGRAM_LIMIT_EXCEEDED, "%s: the file %s of %d bytes is larger than the largest value (%zu bytes)",
                            function, path, length, MAX_VALUE_BYTES);

      // Read straight into the server value: no second copy of up to 1 GB.
      ZeltoPgGuard guard;
      struct varlena *value = nullptr;
      if (!guard.run([&] { value = (struct varlena *)palloc((Size)length + VARHDRSZ); }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "%s: %s", function, guard.message()));
      try
      {
         scanner.read(length, VARDATA(value));
      }
      catch (...)
      {
         _free(value);
         throw;
      }
      SET_VARSIZE(value, (Size)length + VARHDRSZ);

      if (as_text)
      {
         // Text holds characters of the database encoding only, and no zero bytes.
         const char *data = VARDATA(value);
         if (!guard.run([&] { pg_verify_mbstr(GetDatabaseEncoding(), data, length, false); }))
         {
            _free(value);
            throw guard.failure(ZeltoPgError(guard.sqlState(), "%s: %s: %s", function, path, guard.message()));
         }
      }
      return PointerGetDatum(value);
   }
} // namespace

// filetotext(path)
ZELTO_PG_FUNCTION(filetotext)
{
   return _readFile(fcinfo, "filetotext", true);
}

// filetoblob(path)
ZELTO_PG_FUNCTION(filetoblob)
{
   return _readFile(fcinfo, "filetoblob", false);
}
