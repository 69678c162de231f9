/*
 * Parses a mass with the foundation scanner, folding both failure signals, a false result and a
 * thrown Exception, into one ZeltoPgError.
 */
#include "pg_core/zelto_pg_mass.h"

#include "foundation/scanner.h"
#include "pg_common/pg_server.h"
#include "pg_common/zelto_pg_error.h"

namespace tavrel
{
   float zeltoPgReadMass(const char *text)
   {
      float value = 0;
      bool number = false;
      try
      {
         BufferScanner scanner(text);
         number = scanner.tryReadFloat(value);
      }
      catch (Exception &)
      {
         number = false;
      }
      // Thrown outside the try block, so the handler above cannot swallow it.
      if (!number)
         throw ZeltoPgError(ERRCODE_INVALID_TEXT_REPRESENTATION, "invalid mass '%s': a number expected", text);
      return value;
   }
} // namespace tavrel
