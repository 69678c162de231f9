// Conversion and property functions of reactions: one core call each, in a core session of the call's
// own. A reaction the core cannot process gives a WARNING and SQL NULL.

#include "pg_am/pg_zelto_call.h"

using namespace tavrel;

ZELTO_PG_FUNCTION(rxnfile)
{
   return zeltoPgConvert(fcinfo, "rxnfile", "zelto.rxnfile", ZELTO_PG_TEXT_RESULT,
                         [](const char *d, int n, int *) { return tekroRxnfile(d, n); });
}

ZELTO_PG_FUNCTION(rcml)
{
   return zeltoPgConvert(fcinfo, "rcml", "zelto.rcml", ZELTO_PG_TEXT_RESULT, [](const char *d, int n, int *) { return tekroRCML(d, n); });
}

ZELTO_PG_FUNCTION(rsmiles)
{
   return zeltoPgConvert(fcinfo, "rsmiles", "zelto.rsmiles", ZELTO_PG_TEXT_RESULT,
                         [](const char *d, int n, int *) { return tekroRSMILES(d, n); });
}

// The problem of the reaction; SQL NULL, without a WARNING, when it is consistent.
ZELTO_PG_FUNCTION(checkreaction)
{
   return zeltoPgConvert(fcinfo, "checkreaction", nullptr, ZELTO_PG_TEXT_RESULT,
                         [](const char *d, int n, int *) { return tekroCheckReaction(d, n); });
}

// aam(reaction, mode): "CLEAR", "DISCARD", "ALTER" or "KEEP".
ZELTO_PG_FUNCTION(aam)
{
   ZeltoPgTextArg mode(fcinfo, 1);
   const char *mode_text = mode.get();
   return zeltoPgConvert(fcinfo, "aam", "zelto.AAM", ZELTO_PG_TEXT_RESULT,
                         [mode_text](const char *d, int n, int *) { return tekroAAM(d, n, mode_text); });
}

// rfingerprint(reaction, type)
ZELTO_PG_FUNCTION(rfingerprint)
{
   ZeltoPgTextArg type(fcinfo, 1);
   const char *type_text = type.get();
   return zeltoPgConvert(fcinfo, "rfingerprint", "zelto.rfingerprint", ZELTO_PG_BYTES_RESULT,
                         [type_text](const char *d, int n, int *size) { return tekroFingerprint(d, n, type_text, size); });
}

// compactreaction(reaction, with coordinates)
ZELTO_PG_FUNCTION(compactreaction)
{
   int save_xyz = PG_GETARG_BOOL(1) ? 1 : 0;
   return zeltoPgConvert(fcinfo, "compactreaction", "zelto.compactreaction", ZELTO_PG_BYTES_RESULT,
                         [save_xyz](const char *d, int n, int *size) { return tekroQCR(d, n, save_xyz, size); });
}
