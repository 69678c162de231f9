#ifndef ZELTO_PG_AM_PG_ZELTO_FILE_H
#define ZELTO_PG_AM_PG_ZELTO_FILE_H

// What the functions that read or write files of the server host share. They open files with the
// server's own rights, so they are kept to the roles that COPY with a file name is kept to, and their
// long loops let a cancel request or a statement timeout end them.

#include "pg_common/pg_server.h"
#include "pg_common/zelto_pg_error.h"

extern "C" {
#include "catalog/pg_authid_d.h"
#include "utils/acl.h"
}

namespace tavrel
{
   // Refuses the call unless the current user is a superuser or has the privileges of role (one of the
   // server's file roles, named role_name): the EXECUTE grant alone does not open the server's files.
   inline void zeltoPgRequireFileRole(const char *function, Oid role, const char *role_name, const char *action)
   {
      ZeltoPgGuard guard;
      bool allowed = false;
      if (!guard.run([&] { allowed = has_privs_of_role(GetUserId(), role); }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "%s: %s", function, guard.message()));
      if (!allowed)
         throw ZeltoPgError(ERRCODE_INSUFFICIENT_PRIVILEGE, "%s: must be superuser or have privileges of the %s role to %s",
                            function, role_name, action);
   }

   // Ends the call with the server's error when a cancel request or a statement timeout is pending.
   inline void zeltoPgCheckInterrupts()
   {
      if (!INTERRUPTS_PENDING_CONDITION())
         return;
      ZeltoPgGuard guard;
      if (!guard.run([] { CHECK_FOR_INTERRUPTS(); }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
   }
} // namespace tavrel

#endif
