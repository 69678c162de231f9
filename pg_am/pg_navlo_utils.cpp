// Conversion and property functions of molecules: one core call each, in a core session of the call's
// own. A molecule the core cannot process gives a WARNING and SQL NULL.

#include <string>

#include "pg_am/pg_zelto_call.h"

using namespace tavrel;

namespace
{
   // The same for a float4 result of navloMass.
   Datum _mass(FunctionCallInfo fcinfo, const char *name, const char *tag, bool with_kind)
   {
      float value = 0;
      bool have_result = false;
      {
         ZeltoPgCommon::ZeltoSessionHandler handler(zeltoPgFunctionOid(fcinfo));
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

} // namespace

ZELTO_PG_FUNCTION(smiles)
{
   return zeltoPgConvert(fcinfo, "smiles", "zelto.smiles", ZELTO_PG_TEXT_RESULT,
                   [](const char *d, int n, int *) { return navloSMILES(d, n, 0); });
}

ZELTO_PG_FUNCTION(cansmiles)
{
   return zeltoPgConvert(fcinfo, "cansmiles", "zelto.cansmiles", ZELTO_PG_TEXT_RESULT,
                   [](const char *d, int n, int *) { return navloSMILES(d, n, 1); });
}

ZELTO_PG_FUNCTION(molfile)
{
   return zeltoPgConvert(fcinfo, "molfile", "zelto.molfile", ZELTO_PG_TEXT_RESULT, [](const char *d, int n, int *) { return navloMolfile(d, n); });
}

ZELTO_PG_FUNCTION(cml)
{
   return zeltoPgConvert(fcinfo, "cml", "zelto.cml", ZELTO_PG_TEXT_RESULT, [](const char *d, int n, int *) { return navloCML(d, n); });
}

ZELTO_PG_FUNCTION(gross)
{
   return zeltoPgConvert(fcinfo, "gross", "zelto.gross", ZELTO_PG_TEXT_RESULT, [](const char *d, int n, int *) { return navloGross(d, n); });
}

// The problem of the molecule; SQL NULL, without a WARNING, when it is consistent.
ZELTO_PG_FUNCTION(checkmolecule)
{
   return zeltoPgConvert(fcinfo, "checkmolecule", nullptr, ZELTO_PG_TEXT_RESULT,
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
   ZeltoPgTextArg type(fcinfo, 1);
   const char *type_text = type.get();
   return zeltoPgConvert(fcinfo, "fingerprint", "zelto.fingerprint", ZELTO_PG_BYTES_RESULT,
                   [type_text](const char *d, int n, int *size) { return navloFingerprint(d, n, type_text, size); });
}

// compactmolecule(molecule, with coordinates)
ZELTO_PG_FUNCTION(compactmolecule)
{
   int save_xyz = PG_GETARG_BOOL(1) ? 1 : 0;
   return zeltoPgConvert(fcinfo, "compactmolecule", "zelto.compactmolecule", ZELTO_PG_BYTES_RESULT,
                   [save_xyz](const char *d, int n, int *size) { return navloQCM(d, n, save_xyz, size); });
}

// inchi(molecule, options)
ZELTO_PG_FUNCTION(inchi)
{
   ZeltoPgTextArg options(fcinfo, 1);
   const char *options_text = options.get();
   return zeltoPgConvert(fcinfo, "inchi", "zelto.inchi", ZELTO_PG_TEXT_RESULT,
                   [options_text](const char *d, int n, int *size) { return navloInChI(d, n, options_text, size); });
}

// inchikey(InChI text): the InChI is passed as a zero-terminated text.
ZELTO_PG_FUNCTION(inchikey)
{
   return zeltoPgConvert(fcinfo, "inchikey", "zelto.inchikey", ZELTO_PG_TEXT_RESULT, [](const char *d, int n, int *) {
      std::string inchi(d != nullptr ? d : "", (size_t)n);
      return navloInChIKey(inchi.c_str());
   });
}
