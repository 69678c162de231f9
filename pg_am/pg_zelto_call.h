#ifndef ZELTO_PG_AM_PG_ZELTO_CALL_H
#define ZELTO_PG_AM_PG_ZELTO_CALL_H

// The shared frame of the per-row SQL functions of molecules and reactions.

#include <cstring>

#include "core_api/zelto_core_c.h"
#include "pg_common/pg_server.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_error.h"
#include "pg_common/zelto_pg_text.h"
extern "C"
{
#include "utils/typcache.h"
}

namespace tavrel
{
   // The oid of the called SQL function, whose schema holds the configuration of the call.
   inline unsigned int zeltoPgFunctionOid(FunctionCallInfo fcinfo)
   {
      if (fcinfo->flinfo == nullptr)
         throw ZeltoPgError("internal error: the function is called without its call information");
      return fcinfo->flinfo->fn_oid;
   }

   // The first count fields of the row given as argument i (the right-hand side of a search operator) into
   // fields; false when one of them is NULL, which makes the match NULL. The fields stay in the row's
   // memory for the rest of the call.
   inline bool zeltoPgRowFields(FunctionCallInfo fcinfo, int i, int count, Datum *fields)
   {
      bool null_field = false;
      ZeltoPgGuard guard;
      if (!guard.run([&] {
             HeapTupleHeader row = PG_GETARG_HEAPTUPLEHEADER(i);
             TupleDesc desc = lookup_rowtype_tupdesc(HeapTupleHeaderGetTypeId(row), HeapTupleHeaderGetTypMod(row));
             HeapTupleData tuple;
             tuple.t_len = HeapTupleHeaderGetDatumLength(row);
             ItemPointerSetInvalid(&tuple.t_self);
             tuple.t_tableOid = InvalidOid;
             tuple.t_data = row;
             for (int k = 0; k < count && !null_field; k++)
             {
                if (k >= desc->natts)
                   null_field = true;
                else
                   fields[k] = heap_getattr(&tuple, k + 1, desc, &null_field);
             }
             ReleaseTupleDesc(desc);
          }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "can not read the fields of the search: %s", guard.message()));
      return !null_field;
   }

   // A match of a search kind through its context handler (constructed from the kind and the calling
   // function, answering matchInternal() < 0 for no result): true, false or NULL.
   template <class Handler>
   Datum zeltoPgMatchBool(FunctionCallInfo fcinfo, int kind, Datum query, Datum target, Datum options)
   {
      int rc;
      {
         Handler handler(kind, zeltoPgFunctionOid(fcinfo));
         rc = handler.matchInternal(query, target, options);
      }
      if (rc < 0)
         PG_RETURN_NULL();
      PG_RETURN_BOOL(rc > 0);
   }

   // An operator function: the structure of argument 0 against the (query, options) row of argument 1.
   template <class Handler>
   Datum zeltoPgMatchRow(FunctionCallInfo fcinfo, int kind)
   {
      Datum fields[2];
      if (!zeltoPgRowFields(fcinfo, 1, 2, fields))
         PG_RETURN_NULL();
      return zeltoPgMatchBool<Handler>(fcinfo, kind, fields[0], PG_GETARG_DATUM(0), fields[1]);
   }

   enum ZeltoPgResultKind
   {
      ZELTO_PG_TEXT_RESULT,
      ZELTO_PG_BYTES_RESULT
   };

   // One conversion: the session, the structure's bytes (argument 0), the core call, the result copied
   // out of the session before it is released. call(bytes, length, &size) answers the core's result or
   // null; a null tag means no WARNING for a missing result.
   template <typename Call>
   Datum zeltoPgConvert(FunctionCallInfo fcinfo, const char *name, const char *tag, ZeltoPgResultKind kind, Call call)
   {
      ZeltoPgText result;
      bool have_result = false;
      {
         ZeltoPgCommon::ZeltoSessionHandler handler(zeltoPgFunctionOid(fcinfo), ZeltoPgCommon::ZeltoSessionHandler::PER_STATEMENT);
         handler.setFunctionName(name);
         ZeltoPgText structure(PG_GETARG_DATUM(0));
         int length = 0;
         const char *bytes = structure.getText(length);
         int size = 0;
         const char *out = call(bytes, length, &size);
         if (out != nullptr)
         {
            size_t result_size = kind == ZELTO_PG_TEXT_RESULT ? strlen(out) : (size_t)(size > 0 ? size : 0);
            // A server value holds at most 1 GB.
            if (result_size > MaxAllocSize - VARHDRSZ)
               throw ZeltoPgError(ERRCODE_PROGRAM_LIMIT_EXCEEDED, "%s: the result of %zu bytes is too large", name, result_size);
            if (kind == ZELTO_PG_TEXT_RESULT)
               result.initFromString(out);
            else
               result.initFromBuffer(out, size);
            have_result = true;
         }
         else if (tag != nullptr)
            zeltoPgReport(WARNING, "%s: %s", tag, zeltoGetError());
      }
      if (!have_result)
      {
         fcinfo->isnull = true;
         return (Datum)0;
      }
      return result.release();
   }

   // The query last set up in the statement session: a per-row match function sets its query up once per
   // statement and then only loads each row's target.
   class ZeltoPgQueryCache
   {
   public:
      bool holds(uint64_t generation, int kind, const char *query, const char *options) const
      {
         query = query != nullptr ? query : "";
         options = options != nullptr ? options : "";
         return _valid && _generation == generation && _kind == kind && _equal(_query, query) && _equal(_options, options);
      }
      void remember(uint64_t generation, int kind, const char *query, const char *options)
      {
         query = query != nullptr ? query : "";
         options = options != nullptr ? options : "";
         _valid = false;
         _query.readString(query, true);
         _options.readString(options, true);
         _generation = generation;
         _kind = kind;
         _valid = true;
      }
      void forget()
      {
         _valid = false;
      }

      // Sets the query up through setup(kind_name, query, options), which answers the core's return
      // code, unless it is the one set up last in this generation. noun names the structure kind in the
      // error of a query that cannot be set up.
      template <typename Setup>
      void setUp(uint64_t generation, int kind, const char *kind_name, const char *query, const char *options, const char *noun,
                 Setup setup)
      {
         if (holds(generation, kind, query, options))
            return;
         forget();
         int rc = setup(kind_name, query, options);
         if (rc < 0)
            // -1: the query text cannot be read; otherwise the core refused the options (or the sign).
            throw ZeltoPgError(rc == -1 ? ERRCODE_INVALID_TEXT_REPRESENTATION : ERRCODE_INVALID_PARAMETER_VALUE,
                               "Error while zelto%s loading %s: %s", kind_name, noun, zeltoGetError());
         remember(generation, kind, query, options);
      }

   private:
      static bool _equal(const Array<char> &kept, const char *text)
      {
         size_t length = strlen(text);
         return (size_t)kept.size() == length + 1 && memcmp(kept.data(), text, length) == 0;
      }

      bool _valid = false;
      uint64_t _generation = 0;
      int _kind = 0;
      Array<char> _query;
      Array<char> _options;
   };

   // A text argument as a zero-terminated string, for the duration of one call.
   class ZeltoPgTextArg
   {
   public:
      ZeltoPgTextArg(FunctionCallInfo fcinfo, int i) : _text(PG_GETARG_DATUM(i))
      {
      }
      const char *get()
      {
         return _text.getString();
      }

   private:
      ZeltoPgText _text;
   };
} // namespace tavrel

#endif
