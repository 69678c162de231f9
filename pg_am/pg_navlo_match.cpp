// Per-row match functions of molecules: substructure, SMARTS, exact, gross formula, similarity and mass,
// and the input and output of the mass type. The calls of one statement share a core session, in which a
// query is set up once.

#include <cstring>

#include "core_api/zelto_core_c.h"
#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"
#include "pg_common/pg_server.h"
#include "pg_am/pg_zelto_call.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_error.h"
#include "pg_common/zelto_pg_text.h"
#include "pg_core/zelto_pg_mass.h"
#include "pg_core/zelto_pg_search_engine.h"

using namespace tavrel;

namespace
{
   enum
   {
      KIND_SUB = 1,
      KIND_EXACT = 2,
      KIND_SMARTS = 3,
      KIND_GROSS = 4,
      KIND_SIM = 7
   };

   ZeltoPgQueryCache query_cache;

   // False, with a WARNING tagged so, for a structure that the index refuses to store: a condition that
   // only reads a property of the structure (formula, mass) answers NULL for it, as the index scan
   // leaves it out, and never an ERROR.
   // search_type names the search in the error for a reaction given where a molecule belongs.
   bool _acceptedAsIndexed(const char *bytes, int length, const char *tag, const char *search_type)
   {
      const char *problem = navloCheckMolecule(bytes, length);
      if (problem == nullptr)
         return true;
      TAVREL_POOL_LOCAL(Array<char>, reason);
      reason.readString(problem, true);
      if (zeltoPgStructureKind(bytes, length) == ZELTO_PG_REACTION)
         zeltoPgWrongKind(false, false, search_type);
      zeltoPgReport(WARNING, "%s: %s", tag, reason.data());
      return false;
   }

   // The core session of one molecule match call, with the query kind it sets up.
   class _NavloContextHandler : public ZeltoPgCommon::ZeltoSessionHandler
   {
   public:
      _NavloContextHandler(int kind, unsigned int functionOid)
          : ZeltoSessionHandler(functionOid, PER_STATEMENT, &query_cache), _kind(kind)
      {
         ZeltoPgCommon::getSearchTypeString(kind, _kind_name, true);
         setFunctionName(_kind_name.data());
      }

      ~_NavloContextHandler() override
      {
      }

      // 1 the target matches, 0 it does not; negative when it could not be matched (a WARNING is out).
      int matchInternal(Datum query, Datum target, Datum options)
      {
         ZeltoPgText query_text(query);
         ZeltoPgText target_text(target);
         ZeltoPgText options_text(options);
         const char *kind = _kind_name.data();

         try
         {
            query_cache.setUp(getGeneration(), _kind, kind, query_text.getString(), options_text.getString(), "molecule", navloSetupMatch);
         }
         catch (ZeltoPgError &)
         {
            // a reaction given as the query is named as the mistake it is
            int query_length = 0;
            const char *query_bytes = query_text.getText(query_length);
            if (_kind != KIND_GROSS && zeltoPgStructureKind(query_bytes, query_length) == ZELTO_PG_REACTION)
               zeltoPgWrongKind(false, true, kind);
            throw;
         }

         int length = 0;
         const char *bytes = target_text.getText(length);
         const char *matched = bytes;
         int matched_length = length;

         TAVREL_POOL_LOCAL(Array<char>, formula);
         if (_kind == KIND_GROSS)
         {
            // the formula alone does not tell whether the index holds the structure
            if (!_acceptedAsIndexed(bytes, length, "zelto.gross", "GROSS"))
               return -1;
            const char *gross = navloGross(bytes, length);
            if (gross == nullptr)
            {
               TAVREL_POOL_LOCAL(Array<char>, error);
               error.readString(zeltoGetError(), true);
               _refuseReaction(bytes, length, kind);
               zeltoPgReport(WARNING, "%s: %s", "zelto.gross", error.data());
               return -1;
            }
            // The formula lives in the session's result buffer, which the match may reuse.
            formula.readString(gross, true);
            matched = formula.data();
            matched_length = formula.size() - 1;
         }

         int rc = navloMatchTarget(matched, matched_length);
         if (rc < 0)
         {
            TAVREL_POOL_LOCAL(Array<char>, buffer_warn);
            // The next core call overwrites the session's texts. A target that cannot be loaded leaves its
            // reason as the warning; any other failure as the error.
            buffer_warn.readString(rc == -1 ? zeltoGetWarning() : zeltoGetError(), true);
            _refuseReaction(bytes, length, kind);
            const char *name = zeltoGetNameCore(bytes, length);
            if (name != nullptr && name[0] != 0)
               zeltoPgReport(WARNING, "warning while zelto%s loading molecule with name ='%s': %s", kind, name, buffer_warn.data());
            else
               zeltoPgReport(WARNING, "warning while zelto%s loading molecule: %s", kind, buffer_warn.data());
         }
         return rc;
      }

   private:
      // A target that is a reaction: a molecule search over a column of reactions, one ERROR instead of
      // a WARNING for every row.
      static void _refuseReaction(const char *bytes, int length, const char *kind)
      {
         if (zeltoPgStructureKind(bytes, length) == ZELTO_PG_REACTION)
            zeltoPgWrongKind(false, false, kind);
      }

      int _kind;
      Array<char> _kind_name;
   };

   Datum _matchBool(FunctionCallInfo fcinfo, int kind, Datum query, Datum target, Datum options)
   {
      return zeltoPgMatchBool<_NavloContextHandler>(fcinfo, kind, query, target, options);
   }

   Datum _matchRow(FunctionCallInfo fcinfo, int kind)
   {
      return zeltoPgMatchRow<_NavloContextHandler>(fcinfo, kind);
   }

   // The query of a gross formula search is the sign, one blank and the formula.
   Datum _matchGross(FunctionCallInfo fcinfo, Datum sign_datum, Datum formula_datum, Datum target)
   {
      int rc;
      {
         ZeltoPgText sign(sign_datum);
         ZeltoPgText formula(formula_datum);
         int sign_length = 0, formula_length = 0;
         sign.getText(sign_length);
         formula.getText(formula_length);
         // The joined query must fit a server value (and the lengths an int).
         if ((size_t)sign_length + (size_t)formula_length + 1 > MaxAllocSize - VARHDRSZ)
            throw ZeltoPgError(ERRCODE_PROGRAM_LIMIT_EXCEEDED, "gross formula query of %d and %d bytes is too long", sign_length, formula_length);
         TAVREL_POOL_LOCAL(Array<char>, zelto_query);
         zelto_query.readString(sign.getString(), false);
         zelto_query.push(' ');
         zelto_query.appendString(formula.getString(), false);
         formula.initFromArray(zelto_query);

         _NavloContextHandler handler(KIND_GROSS, zeltoPgFunctionOid(fcinfo));
         rc = handler.matchInternal(formula.getDatum(), target, (Datum)0);
      }
      if (rc < 0)
         PG_RETURN_NULL();
      PG_RETURN_BOOL(rc > 0);
   }

   // The similarity score of target against query; false when the target could not be matched.
   bool _similarity(FunctionCallInfo fcinfo, Datum query, Datum target, Datum options, float &score)
   {
      _NavloContextHandler handler(KIND_SIM, zeltoPgFunctionOid(fcinfo));
      int rc = handler.matchInternal(query, target, options);
      if (rc < 0)
         return false;
      score = 0;
      navloSimilarityGetScore(&score);
      return true;
   }

   // The molecular weight of the molecule argument and the number of the mass argument; false (a WARNING
   // is out) when the molecule has no weight or is one the index refuses. A mass that is not a number is
   // the query's fault: an ERROR.
   bool _massPair(FunctionCallInfo fcinfo, float &weight, float &value)
   {
      ZeltoPgCommon::ZeltoSessionHandler handler(zeltoPgFunctionOid(fcinfo), ZeltoPgCommon::ZeltoSessionHandler::PER_STATEMENT);
      const char *mass_text = DatumGetCString(PG_GETARG_DATUM(1));
      value = zeltoPgReadMass(mass_text);
      ZeltoPgText molecule(PG_GETARG_DATUM(0));
      int length = 0;
      const char *bytes = molecule.getText(length);
      if (!_acceptedAsIndexed(bytes, length, "mass matcher", "MASS"))
         return false;
      if (navloMass(bytes, length, nullptr, &weight) < 1)
      {
         zeltoPgReport(WARNING, "%s: %s", "mass matcher: error while calculating mass", zeltoGetError());
         return false;
      }
      return true;
   }
} // namespace

// _sub_internal(query, target, options)
ZELTO_PG_FUNCTION(_sub_internal)
{
   return _matchBool(fcinfo, KIND_SUB, PG_GETARG_DATUM(0), PG_GETARG_DATUM(1), PG_GETARG_DATUM(2));
}

// _smarts_internal(query, target, options)
ZELTO_PG_FUNCTION(_smarts_internal)
{
   return _matchBool(fcinfo, KIND_SMARTS, PG_GETARG_DATUM(0), PG_GETARG_DATUM(1), PG_GETARG_DATUM(2));
}

// _exact_internal(query, target, options)
ZELTO_PG_FUNCTION(_exact_internal)
{
   return _matchBool(fcinfo, KIND_EXACT, PG_GETARG_DATUM(0), PG_GETARG_DATUM(1), PG_GETARG_DATUM(2));
}

// _gross_internal(sign, formula, target): the query is the sign, one blank and the formula.
ZELTO_PG_FUNCTION(_gross_internal)
{
   return _matchGross(fcinfo, PG_GETARG_DATUM(0), PG_GETARG_DATUM(1), PG_GETARG_DATUM(2));
}

// _sim_internal(min, max, query, target, options): min <= score <= max.
ZELTO_PG_FUNCTION(_sim_internal)
{
   float min_bound = PG_GETARG_FLOAT4(0);
   float max_bound = PG_GETARG_FLOAT4(1);
   float score = 0;
   if (!_similarity(fcinfo, PG_GETARG_DATUM(2), PG_GETARG_DATUM(3), PG_GETARG_DATUM(4), score))
      PG_RETURN_NULL();
   PG_RETURN_BOOL(score <= max_bound && score >= min_bound);
}

// The operator functions: structure @ (query, options)::sub and the like, what the function on the row's
// fields answers, NULL when a field is NULL.
ZELTO_PG_FUNCTION(matchsub)
{
   return _matchRow(fcinfo, KIND_SUB);
}

ZELTO_PG_FUNCTION(matchsmarts)
{
   return _matchRow(fcinfo, KIND_SMARTS);
}

ZELTO_PG_FUNCTION(matchexact)
{
   return _matchRow(fcinfo, KIND_EXACT);
}

// structure @ (sign, formula)::gross
ZELTO_PG_FUNCTION(matchgross)
{
   Datum fields[2];
   if (!zeltoPgRowFields(fcinfo, 1, 2, fields))
      PG_RETURN_NULL();
   return _matchGross(fcinfo, fields[0], fields[1], PG_GETARG_DATUM(0));
}

// structure @ (min, max, query, options)::sim
ZELTO_PG_FUNCTION(matchsim)
{
   Datum fields[4];
   if (!zeltoPgRowFields(fcinfo, 1, 4, fields))
      PG_RETURN_NULL();
   float min_bound = DatumGetFloat4(fields[0]);
   float max_bound = DatumGetFloat4(fields[1]);
   float score = 0;
   if (!_similarity(fcinfo, fields[2], PG_GETARG_DATUM(0), fields[3], score))
      PG_RETURN_NULL();
   PG_RETURN_BOOL(score <= max_bound && score >= min_bound);
}

// getsimilarity(target, query, options): the score; the target comes first.
ZELTO_PG_FUNCTION(getsimilarity)
{
   float score = 0;
   if (!_similarity(fcinfo, PG_GETARG_DATUM(1), PG_GETARG_DATUM(0), PG_GETARG_DATUM(2), score))
      PG_RETURN_NULL();
   PG_RETURN_FLOAT4(score);
}

// _match_mass_less(molecule, mass): weight < mass.
ZELTO_PG_FUNCTION(_match_mass_less)
{
   float weight = 0, value = 0;
   if (!_massPair(fcinfo, weight, value))
      PG_RETURN_NULL();
   PG_RETURN_BOOL(weight < value);
}

// _match_mass_great(molecule, mass): weight > mass.
ZELTO_PG_FUNCTION(_match_mass_great)
{
   float weight = 0, value = 0;
   if (!_massPair(fcinfo, weight, value))
      PG_RETURN_NULL();
   PG_RETURN_BOOL(weight > value);
}

// The mass type is its zero-terminated text; it is read as a number only when compared.
extern "C"
{
   PG_FUNCTION_INFO_V1(_mass_in);
   Datum _mass_in(PG_FUNCTION_ARGS);
   Datum _mass_in(PG_FUNCTION_ARGS)
   {
      PG_RETURN_CSTRING(pstrdup(PG_GETARG_CSTRING(0)));
   }

   PG_FUNCTION_INFO_V1(_mass_out);
   Datum _mass_out(PG_FUNCTION_ARGS);
   Datum _mass_out(PG_FUNCTION_ARGS)
   {
      PG_RETURN_CSTRING(pstrdup(DatumGetCString(PG_GETARG_DATUM(0))));
   }
}
