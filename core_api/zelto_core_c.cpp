/*
 * Hands out a string literal, so the pointer outlives any session.
 */
#include "core_api/zelto_core_c.h"

extern "C" const char *zeltoGetVersion(void)
{
   return "1.7.9.0 linux32";
}
