// Per-row match functions of reactions: substructure, SMARTS and exact. Every call sets its query up in a
// core session of its own.

#include "foundation/reusable_obj.h"
#include "pg_am/pg_zelto_call.h"
#include "pg_core/zelto_pg_search_engine.h"

using namespace tavrel;

namespace
{
   enum
   {
      KIND_RSUB = 1,
      KIND_REXACT = 2,
      KIND_RSMARTS = 3
   };

   ZeltoPgQueryCache query_cache;

   // The core session of one reaction match call, with the query kind it sets up.
   class _TekroContextHandler : public ZeltoPgCommon::ZeltoSessionHandler
   {
   public:
      _TekroContextHandler(int kind, unsigned int functionOid)
          : ZeltoSessionHandler(functionOid, PER_STATEMENT, &query_cache), _kind(kind)
      {
         ZeltoPgCommon::getSearchTypeString(kind, _kind_name, false);
         setFunctionName(_kind_name.data());
      }

      ~_TekroContextHandler() override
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
            query_cache.setUp(getGeneration(), _kind, kind, query_text.getString(), options_text.getString(), "a reaction", tekroSetupMatch);
         }
         catch (ZeltoPgError &)
         {
            // a molecule given as the query is named as the mistake it is
            int query_length = 0;
            const char *query_bytes = query_text.getText(query_length);
            if (zeltoPgStructureKind(query_bytes, query_length) == ZELTO_PG_MOLECULE)
               zeltoPgWrongKind(true, true, kind);
            throw;
         }

         int length = 0;
         const char *bytes = target_text.getText(length);
         int rc = tekroMatchTarget(bytes, length);
         if (rc < 0)
         {
            TAVREL_POOL_LOCAL(Array<char>, buffer_warn);
            // The next core call overwrites the session's texts. A target that cannot be loaded leaves its
            // reason as the warning; any other failure as the error.
            buffer_warn.readString(rc == -1 ? zeltoGetWarning() : zeltoGetError(), true);
            // a reaction search over a column of molecules: one ERROR instead of a WARNING for every row
            if (zeltoPgStructureKind(bytes, length) == ZELTO_PG_MOLECULE)
               zeltoPgWrongKind(true, false, kind);
            const char *name = zeltoGetNameCore(bytes, length);
            if (name != nullptr && name[0] != 0)
               zeltoPgReport(WARNING, "warning while zelto%s loading a reaction with name='%s': %s", kind, name, buffer_warn.data());
            else
               zeltoPgReport(WARNING, "warning while zelto%s loading a reaction: %s", kind, buffer_warn.data());
         }
         return rc;
      }

   private:
      int _kind;
      Array<char> _kind_name;
   };

   Datum _matchBool(FunctionCallInfo fcinfo, int kind, Datum query, Datum target, Datum options)
   {
      return zeltoPgMatchBool<_TekroContextHandler>(fcinfo, kind, query, target, options);
   }

   Datum _matchRow(FunctionCallInfo fcinfo, int kind)
   {
      return zeltoPgMatchRow<_TekroContextHandler>(fcinfo, kind);
   }
} // namespace

// _rsub_internal(query, target, options)
ZELTO_PG_FUNCTION(_rsub_internal)
{
   return _matchBool(fcinfo, KIND_RSUB, PG_GETARG_DATUM(0), PG_GETARG_DATUM(1), PG_GETARG_DATUM(2));
}

// _rsmarts_internal(query, target, options)
ZELTO_PG_FUNCTION(_rsmarts_internal)
{
   return _matchBool(fcinfo, KIND_RSMARTS, PG_GETARG_DATUM(0), PG_GETARG_DATUM(1), PG_GETARG_DATUM(2));
}

// _rexact_internal(query, target, options)
ZELTO_PG_FUNCTION(_rexact_internal)
{
   return _matchBool(fcinfo, KIND_REXACT, PG_GETARG_DATUM(0), PG_GETARG_DATUM(1), PG_GETARG_DATUM(2));
}

// The operator functions: reaction @ (query, options)::rsub and the like, what the function on the row's
// fields answers, NULL when a field is NULL.
ZELTO_PG_FUNCTION(matchrsub)
{
   return _matchRow(fcinfo, KIND_RSUB);
}

ZELTO_PG_FUNCTION(matchrsmarts)
{
   return _matchRow(fcinfo, KIND_RSMARTS);
}

ZELTO_PG_FUNCTION(matchrexact)
{
   return _matchRow(fcinfo, KIND_REXACT);
}
