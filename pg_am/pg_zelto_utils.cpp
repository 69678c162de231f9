#include "pg_am/pg_server.h"
#include "core_api/zelto_core_c.h"

extern "C" {

PG_MODULE_MAGIC;

PG_FUNCTION_INFO_V1(getversion);
Datum getversion(PG_FUNCTION_ARGS);

Datum getversion(PG_FUNCTION_ARGS)
{
   (void)fcinfo;
   PG_RETURN_TEXT_P(cstring_to_text(zeltoGetVersion()));
}

}
