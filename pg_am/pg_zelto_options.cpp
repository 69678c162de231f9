#include "pg_am/pg_zelto_options.h"

extern "C" {
#include "access/reloptions.h"
}

#include "pg_common/zelto_pg_config.h"

using namespace tavrel;

namespace
{
   relopt_kind zelto_relopt_kind = (relopt_kind)0;
   bool zelto_relopt_registered = false;
   relopt_parse_elt zelto_relopt_table[ZELTO_PG_REL_OPTION_COUNT];
} // namespace

void zeltoRegisterRelOptions()
{
   // The server keeps the registered options for the process: once is enough, and twice would list
   // every name twice.
   if (zelto_relopt_registered)
      return;
   zelto_relopt_kind = add_reloption_kind();
   const ZeltoPgRelOption *options = zeltoPgRelOptions();
   // The default -1 (not given) lies outside the bounds a user may give.
   for (int i = 0; i < ZELTO_PG_REL_OPTION_COUNT; i++)
   {
      add_int_reloption(zelto_relopt_kind, options[i].name, "zelto index option", -1, options[i].min_value, options[i].max_value,
                        AccessExclusiveLock);
      zelto_relopt_table[i].optname = options[i].name;
      zelto_relopt_table[i].opttype = RELOPT_TYPE_INT;
      zelto_relopt_table[i].offset = (int)options[i].offset;
   }
   zelto_relopt_registered = true;
}

bytea *zelto_options(Datum reloptions, bool validate)
{
   // Only server calls here, which raise their own errors; nothing of ours lives in this frame.
   if (!zelto_relopt_registered)
      return NULL;
   return (bytea *)build_reloptions(reloptions, validate, zelto_relopt_kind, sizeof(ZeltoPgRelOptions), zelto_relopt_table,
                                    ZELTO_PG_REL_OPTION_COUNT);
}
