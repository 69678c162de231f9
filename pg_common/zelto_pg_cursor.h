#ifndef ZELTO_PG_COMMON_ZELTO_PG_CURSOR_H
#define ZELTO_PG_COMMON_ZELTO_PG_CURSOR_H

#include <cstdint>

#include "foundation/array.h"
#include "pg_common/zelto_pg_error.h"

namespace tavrel
{
   class ZeltoPgText;

   // A SELECT with int4 parameters $1 .. $n, prepared once for a generic plan and kept for the backend:
   // a statement run again and again with other values is neither parsed nor planned again (the server
   // plans it anew by itself when a relation it reads changes).
   class ZeltoPgKeptPlan
   {
   public:
      // Prefix "zelto cursor access".
      ZELTO_PG_DECLARE_ERROR;

      ZeltoPgKeptPlan(const char *query, int parameters);
      // Frees the plan; never throws. After freeAtExit nothing is freed: the server is on its way out.
      ~ZeltoPgKeptPlan();

      ZeltoPgKeptPlan(const ZeltoPgKeptPlan &) = delete;
      ZeltoPgKeptPlan &operator=(const ZeltoPgKeptPlan &) = delete;

      const char *getQuery() const
      {
         return _query.data();
      }
      int getParameters() const
      {
         return _parameters;
      }
      void *getPlan() const
      {
         return _plan;
      }
      static void serverExiting();

   private:
      Array<char> _query;
      int _parameters;
      void *_plan;
   };

   // Reads the rows of one SELECT statement, one per next(), through a named read-only cursor
   // ("zelto_cursor_<n>", n counting the cursors of the backend from 1).
   //
   // The cursor holds no connection to the server programming interface between its operations:
   // opening creates the portal and disconnects, and every fetch connects, finds the portal by its
   // name, copies the fetched row out and disconnects. So a cursor may live across calls of the server
   // (a scan keeps it from one get-tuple call to the next) and beside other cursors and statements, and
   // never leaves a connection behind that the caller or the server would run into.
   //
   // The getters read the row copied by the last next() of this cursor: their values stay valid until
   // the next next() or the cursor's end. Column numbers of getDatum, getText and getId count from 1;
   // getArgOid takes a column index from 0.
   class ZeltoPgCursor
   {
   public:
      // Prefix "zelto cursor access".
      ZELTO_PG_DECLARE_ERROR;

      explicit ZeltoPgCursor(const char *format, ...) TAVREL_PRINTF_METHOD(2, 3);
      explicit ZeltoPgCursor(Array<char> &query);
      // Over a kept plan, with one value per parameter.
      ZeltoPgCursor(ZeltoPgKeptPlan &plan, const int *values);
      // Closes the portal when the server still has it. Never throws: a server error here is kept as the
      // call's failure.
      virtual ~ZeltoPgCursor();

      ZeltoPgCursor(const ZeltoPgCursor &) = delete;
      ZeltoPgCursor &operator=(const ZeltoPgCursor &) = delete;

      // Fetches the next row; false at the end of the result.
      bool next();

      Datum getDatum(int column);
      // The column's text output form; an SQL NULL gives the empty text.
      void getText(int column, ZeltoPgText &text);
      // A column of type tid.
      void getId(int column, ItemPointerData &id);
      Oid getArgOid(int index);

      const char *getName() const
      {
         return _name.data();
      }

   private:
      void _open(const char *query);
      void _setName();
      void _checkRow(int column);

      Array<char> _name;
      // The last fetch: rows processed, whether it answered a result table, and the copies of the
      // table's descriptor and of its row.
      uint64_t _processed;
      bool _has_table;
      Array<char> _descriptor;
      Array<char> _row;
      HeapTupleData _tuple;
   };
} // namespace tavrel

#endif
