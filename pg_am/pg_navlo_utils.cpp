// Conversion and property functions of molecules: one core call each, in a core session of the call's
// own. A molecule the core cannot process gives a WARNING and SQL NULL.

#include <cstring>
#include <string>

#include "core_api/zelto_core_c.h"
#include "pg_am/pg_server.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_error.h"
#include "pg_common/zelto_pg_text.h"

using namespace tavrel;

namespace
{
   unsigned int _functionOid(FunctionCallInfo fcinfo)
   {
      if (fcinfo->flinfo == nullptr)
         throw ZeltoPgError("internal error: the function is called without its call information");
      return fcinfo->flinfo->fn_oid;
   }

   enum _Result
   {
      TEXT_RESULT,
      BYTES_RESULT
   };

   // The frame of the family: the session, the molecule's bytes, the core call, the result copied out of
   // the session before it is released. call(bytes, length, &size) answers the core's result or null;
   // tag null means no WARNING for a missing result.
   template <typename Call> Datum _convert(FunctionCallInfo fcinfo, const char *name, const char *tag, _Result kind, Call call)
   {
      ZeltoPgText result;
      bool have_result = false;
      {
         ZeltoPgCommon::ZeltoSessionHandler handler(_functionOid(fcinfo));
         handler.setFunctionName(name);
         ZeltoPgText molecule(PG_GETARG_DATUM(0));
         int length = 0;
         const char *bytes = molecule.getText(length);
         int size = 0;
         const char *out = call(bytes, length, &size);
         if (out != nullptr)
         {
            size_t result_size = kind == TEXT_RESULT ? strlen(out) : (size_t)(size > 0 ? size : 0);
            // A server value holds at most 1 GB.
            if (result_size > MaxAllocSize - VARHDRSZ)
               throw ZeltoPgError(ERRCODE_PROGRAM_LIMIT_EXCEEDED, "%s: the result of %zu bytes is too large", name, result_size);
            if (kind == TEXT_RESULT)
               result.initFromString(out);
            else
               result.initFromBuffer(out, size);
            have_result = true;
         }
         else if (tag != nullptr)
            zeltoPgReport(WARNING, "%s: %s", tag, zeltoGetError());
      }
      if (!have_result)
         PG_RETURN_NULL();
      return result.release();
   }

   // The same for a float4 result of navloMass.
   Datum _mass(FunctionCallInfo fcinfo, const char *name, const char *tag, bool with_kind)
   {
      float value = 0;
      bool have_result = false;
      {
         ZeltoPgCommon::ZeltoSessionHandler handler(_functionOid(fcinfo));
         handler.setFunctionName(name);
         ZeltoPgText molecule(PG_GETARG_DATUM(0));
         ZeltoPgText kind;
         if (with_kind)
            kind.init(PG_GETARG_DATUM(1));
         int length = 0;
         const char *bytes = molecule.getText(length);
         have_result = navloMass(bytes, length, kind.getString(), &value) > 0;
         if (!have_result)
            zeltoPgReport(WARNING, "%s: %s", tag, zeltoGetError());
      }
      if (!have_result)
         PG_RETURN_NULL();
      PG_RETURN_FLOAT4(value);
   }

   // A second text argument as a zero-terminated string, for the duration of one call.
   class _TextArg
   {
   public:
      _TextArg(FunctionCallInfo fcinfo, int i) : _text(PG_GETARG_DATUM(i))
      {
      }
      const char *get()
      {
         return _text.getString();
      }

   private:
      ZeltoPgText _text;
   };
} // namespace

ZELTO_PG_FUNCTION(smiles)
{
   return _convert(fcinfo, "smiles", "zelto.smiles", TEXT_RESULT,
                   [](const char *d, int n, int *) { return navloSMILES(d, n, 0); });
}

ZELTO_PG_FUNCTION(cansmiles)
{
   return _convert(fcinfo, "cansmiles", "zelto.cansmiles", TEXT_RESULT,
                   [](const char *d, int n, int *) { return navloSMILES(d, n, 1); });
}

ZELTO_PG_FUNCTION(molfile)
{
   return _convert(fcinfo, "molfile", "zelto.molfile", TEXT_RESULT, [](const char *d, int n, int *) { return navloMolfile(d, n); });
}

ZELTO_PG_FUNCTION(cml)
{
   return _convert(fcinfo, "cml", "zelto.cml", TEXT_RESULT, [](const char *d, int n, int *) { return navloCML(d, n); });
}

ZELTO_PG_FUNCTION(gross)
{
   return _convert(fcinfo, "gross", "zelto.gross", TEXT_RESULT, [](const char *d, int n, int *) { return navloGross(d, n); });
}

// The problem of the molecule; SQL NULL, without a WARNING, when it is consistent.
ZELTO_PG_FUNCTION(checkmolecule)
{
   return _convert(fcinfo, "checkmolecule", nullptr, TEXT_RESULT,
                   [](const char *d, int n, int *) { return navloCheckMolecule(d, n); });
}

ZELTO_PG_FUNCTION(getmass)
{
   return _mass(fcinfo, "getmass", "zelto.getmass", false);
}

// getweight(molecule, kind): "molecular-weight", "most-abundant-mass" or "monoisotopic-mass".
ZELTO_PG_FUNCTION(getweight)
{
   return _mass(fcinfo, "getweight", "zelto.getweight", true);
}

// fingerprint(molecule, type)
ZELTO_PG_FUNCTION(fingerprint)
{
   _TextArg type(fcinfo, 1);
   const char *type_text = type.get();
   return _convert(fcinfo, "fingerprint", "zelto.fingerprint", BYTES_RESULT,
                   [type_text](const char *d, int n, int *size) { return navloFingerprint(d, n, type_text, size); });
}

// compactmolecule(molecule, with coordinates)
ZELTO_PG_FUNCTION(compactmolecule)
{
   int save_xyz = PG_GETARG_BOOL(1) ? 1 : 0;
   return _convert(fcinfo, "compactmolecule", "zelto.compactmolecule", BYTES_RESULT,
                   [save_xyz](const char *d, int n, int *size) { return navloQCM(d, n, save_xyz, size); });
}

// inchi(molecule, options)
ZELTO_PG_FUNCTION(inchi)
{
   _TextArg options(fcinfo, 1);
   const char *options_text = options.get();
   return _convert(fcinfo, "inchi", "zelto.inchi", TEXT_RESULT,
                   [options_text](const char *d, int n, int *size) { return navloInChI(d, n, options_text, size); });
}

// inchikey(InChI text): the InChI is passed as a zero-terminated text.
ZELTO_PG_FUNCTION(inchikey)
{
   return _convert(fcinfo, "inchikey", "zelto.inchikey", TEXT_RESULT, [](const char *d, int n, int *) {
      std::string inchi(d != nullptr ? d : "", (size_t)n);
      return navloInChIKey(inchi.c_str());
   });
}
