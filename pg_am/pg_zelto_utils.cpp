#include "pg_common/pg_server.h"
#include "pg_am/pg_zelto_options.h"
#include "pg_am/pg_zelto_pending.h"
#include "core_api/zelto_core_c.h"

extern "C" {

PG_MODULE_MAGIC;

void _PG_init(void);
void zeltoInstallObjectAccessHook(void);
void zeltoInstallOwnerHook(void);
void zeltoInstallPathlistHook(void);

// The index options must be known before the first index of the access method is created or opened.
void _PG_init(void)
{
   zeltoRegisterRelOptions();
   zeltoInstallObjectAccessHook();
   zeltoInstallOwnerHook();
   zeltoInstallPathlistHook();
   tavrel::zeltoPgInstallPendingHooks();
}

PG_FUNCTION_INFO_V1(getversion);
Datum getversion(PG_FUNCTION_ARGS);

Datum getversion(PG_FUNCTION_ARGS)
{
   (void)fcinfo;
   PG_RETURN_TEXT_P(cstring_to_text(zeltoGetVersion()));
}

}
