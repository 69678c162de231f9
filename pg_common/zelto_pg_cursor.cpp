/*
 * Runs queries through named server portals and hands out their rows one at a time. Opening a
 * cursor connects to SPI, creates the portal and disconnects; each fetch connects again, finds the
 * portal by name, copies one row and its column descriptor into the object and disconnects. The
 * column getters work on that copy, so they need a successful fetch before them. Server calls run
 * inside a guard that answers false for a server error, which is then thrown as a C++ exception
 * or, during cleanup, kept or reported. A kept plan lets many cursors share one prepared statement
 * with int parameters.
 */
#include "pg_common/zelto_pg_cursor.h"

#include <cstdarg>
#include <cstring>

#include "foundation/output.h"
#include "foundation/reusable_obj.h"
#include "pg_common/zelto_pg_text.h"

namespace tavrel
{
   ZELTO_PG_IMPLEMENT_ERROR(ZeltoPgCursor, "zelto cursor access")
   ZELTO_PG_IMPLEMENT_ERROR(ZeltoPgKeptPlan, "zelto cursor access")

   namespace
   {
      // Cursors opened in this backend; names are never reused.
      int cursor_idx = 0;
      // Set once and never reset: from then on the destructors of kept plans make no server call.
      bool server_exiting = false;
      // Sizes the stack arrays of types and values. ZeltoPgKeptPlan refuses a larger count, and
      // the cursor constructor that takes a plan relies on that.
      const int MAX_PLAN_PARAMETERS = 16;

      // Disconnects after a failure of the module's own making (the server raised nothing).
      void _finishQuietly()
      {
         // The callers are about to throw an error of their own, so a failed disconnect is kept
         // and does not take its place.
         ZeltoPgGuard guard;
         if (!guard.run([&] { SPI_finish(); }))
            zeltoPgKeepFailure(ZeltoPgCursor::Error(guard.sqlState(), "internal error: can not fetch the cursor: %s", guard.message()));
      }
   } // namespace

   ZeltoPgCursor::ZeltoPgCursor(const char *format, ...) : _processed(0), _has_table(false)
   {
      memset(&_tuple, 0, sizeof(_tuple));
      TAVREL_POOL_LOCAL(Array<char>, query);
      {
         ArrayOutput output(query);
         va_list args;
         va_start(args, format);
         output.vprintf(format, args);
         va_end(args);
         output.writeChar(0);
      }
      _open(query.data());
   }

   ZeltoPgCursor::ZeltoPgCursor(Array<char> &query) : _processed(0), _has_table(false)
   {
      memset(&_tuple, 0, sizeof(_tuple));
      // The size is tested first because an empty array has no last byte. The zero byte matters
      // because _open is given only the pointer.
      if (query.size() == 0 || query[query.size() - 1] != 0)
         throw Error("internal error: can not prepare or open a cursor: %s", "the statement is not zero-terminated");
      _open(query.data());
   }

   // Prepares the statement in a short connection and keeps the plan beyond it. Each parameter is
   // an int4. A failed preparation throws, so a constructed object holds a plan.
   ZeltoPgKeptPlan::ZeltoPgKeptPlan(const char *query, int parameters) : _parameters(parameters), _plan(nullptr)
   {
      if (parameters < 0 || parameters > MAX_PLAN_PARAMETERS)
         throw Error("internal error: can not prepare a statement of %d parameters", parameters);
      _query.readString(query, true);
      Oid types[MAX_PLAN_PARAMETERS];
      for (int i = 0; i < parameters; i++)
         types[i] = INT4OID;
      ZeltoPgGuard guard;
      SPIPlanPtr plan = nullptr;
      int result = 0;
      if (!guard.run([&] {
             SPI_connect();
             plan = SPI_prepare_cursor(_query.data(), parameters, types, CURSOR_OPT_GENERIC_PLAN);
             result = SPI_result;
             // A prepared plan belongs to the connection and would go with SPI_finish;
             // SPI_keepplan moves it out. If that fails, the plan is set to null and ends in the
             // same branch as a failed preparation.
             if (plan != nullptr && SPI_keepplan(plan) != 0)
             {
                SPI_freeplan(plan);
                plan = nullptr;
             }
          }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not prepare a statement: %s", guard.message()));
      if (plan == nullptr)
      {
         _finishQuietly();
         throw Error("internal error: can not prepare a statement: %s", SPI_result_code_string(result));
      }
      _plan = plan;
      if (!guard.run([&] { SPI_finish(); }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not prepare a statement: %s", guard.message()));
   }

   ZeltoPgKeptPlan::~ZeltoPgKeptPlan()
   {
      if (_plan == nullptr || server_exiting)
         return;
      SPIPlanPtr plan = (SPIPlanPtr)_plan;
      _plan = nullptr;
      // A destructor must not throw, so a failed free only gives a warning.
      ZeltoPgGuard guard;
      if (!guard.run([&] { SPI_freeplan(plan); }))
         zeltoPgReport(WARNING, "zelto cursor access: can not free a kept statement: %s", guard.message());
   }

   void ZeltoPgKeptPlan::serverExiting()
   {
      server_exiting = true;
   }

   // values must hold as many ints as the plan has parameters; the pointer alone cannot show it.
   // The NULL after datums tells the server that none of them is null, and true opens the portal
   // read-only, on the snapshot already active.
   ZeltoPgCursor::ZeltoPgCursor(ZeltoPgKeptPlan &plan, const int *values) : _processed(0), _has_table(false)
   {
      memset(&_tuple, 0, sizeof(_tuple));
      _setName();
      const char *name = _name.data();
      Datum datums[MAX_PLAN_PARAMETERS];
      const int n = plan.getParameters();
      for (int i = 0; i < n; i++)
         datums[i] = Int32GetDatum(values[i]);
      SPIPlanPtr kept = (SPIPlanPtr)plan.getPlan();
      ZeltoPgGuard guard;
      if (!guard.run([&] {
             SPI_connect();
             SPI_cursor_open(name, kept, datums, NULL, true);
          }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not prepare or open a cursor: %s", guard.message()));
      if (!guard.run([&] { SPI_finish(); }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not prepare or open a cursor: %s", guard.message()));
   }

   void ZeltoPgCursor::_setName()
   {
      // Raised before use, so the first cursor is zelto_cursor_1. Portal names are shared by the
      // whole session, and a number for each cursor lets several be open at once.
      cursor_idx++;
      _name.clear();
      ArrayOutput output(_name);
      output.printf("zelto_cursor_%d", cursor_idx);
      output.writeChar(0);
   }

   void ZeltoPgCursor::_open(const char *query)
   {
      _setName();
      const char *name = _name.data();

      ZeltoPgGuard guard;
      SPIPlanPtr plan = nullptr;
      int result = 0;
      if (!guard.run([&] {
             SPI_connect();
             plan = SPI_prepare_cursor(query, 0, NULL, 0);
             // SPI_result is a global that later SPI calls may overwrite, so it is copied at once
             // for the message below.
             result = SPI_result;
             if (plan != nullptr)
                SPI_cursor_open(name, plan, NULL, NULL, true);
          }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not prepare or open a cursor: %s", guard.message()));
      if (plan == nullptr)
      {
         // Nothing was raised on this path, so the connection is still open and has to be closed
         // before the throw.
         _finishQuietly();
         throw Error("internal error: can not prepare or open a cursor: %s", SPI_result_code_string(result));
      }
      // The portal keeps its own copy of the plan and its snapshot; the connection is not needed any more.
      if (!guard.run([&] { SPI_finish(); }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not prepare or open a cursor: %s", guard.message()));
   }

   ZeltoPgCursor::~ZeltoPgCursor()
   {
      // an aborting transaction drops its portals itself
      if (zeltoPgAbandoning())
         return;
      const char *name = _name.data();
      // Finding and closing a portal needs no SPI connection. A failure is kept because a
      // destructor must not throw.
      ZeltoPgGuard guard;
      // A portal that the server has dropped already (transaction end, CLOSE) is not closed again.
      if (!guard.run([&] {
             Portal portal = SPI_cursor_find(name);
             if (portal != NULL)
                SPI_cursor_close(portal);
          }))
         zeltoPgKeepFailure(Error(guard.sqlState(), "internal error: can not close the cursor: %s", guard.message()));
   }

   // Answers true for a fetched row and false at the end of the rows. A new row replaces the one
   // before, so values that point into the old one must be used or copied before the next call.
   bool ZeltoPgCursor::next()
   {
      const char *name = _name.data();
      // Reset first, so that after a failed fetch the getters throw instead of serving the
      // previous row.
      _processed = 0;
      ZeltoPgGuard guard;
      bool found = false;
      uint64 processed = 0;
      SPITupleTable *table = nullptr;
      if (!guard.run([&] {
             SPI_connect();
             Portal portal = SPI_cursor_find(name);
             if (portal != NULL)
             {
                found = true;
                SPI_cursor_fetch(portal, true, 1);
                // The count and the table are SPI globals too, so both are taken while the
                // connection is open.
                processed = SPI_processed;
                table = SPI_tuptable;
             }
          }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not fetch the cursor: %s", guard.message()));
      if (!found)
      {
         _finishQuietly();
         _has_table = false;
         throw Error("internal error: can not fetch the cursor: cursor \"%s\" does not exist", name);
      }

      // The fetched row lives in the connection's memory, which disconnecting frees: copy it out first.
      try
      {
         _has_table = table != nullptr;
         if (table != nullptr)
         {
            TupleDesc descriptor = table->tupdesc;
            // Renewed even by a fetch that finds no row, which is why getArgOid works on an empty
            // result.
            _descriptor.clear_resize((int)TupleDescSize(descriptor));
            TupleDescCopy((TupleDesc)_descriptor.data(), descriptor);
            if (processed > 0 && table->vals != nullptr && table->vals[0] != nullptr)
            {
               HeapTuple row = table->vals[0];
               _row.clear_resize((int)row->t_len);
               // The row's header and data lie in one piece of t_len bytes, so one copy takes it
               // all. t_data is set anew each time because the resize may move the buffer.
               memcpy(_row.data(), row->t_data, row->t_len);
               _tuple.t_len = row->t_len;
               _tuple.t_self = row->t_self;
               _tuple.t_tableOid = row->t_tableOid;
               _tuple.t_data = (HeapTupleHeader)_row.data();
            }
            else
               processed = 0;
         }
      }
      catch (...)
      {
         // A copy broken off halfway must not count as a descriptor. The quiet disconnect lets the
         // first exception go on.
         _has_table = false;
         _finishQuietly();
         throw;
      }
      if (!guard.run([&] { SPI_finish(); }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not fetch the cursor: %s", guard.message()));
      // Set only after the disconnect has succeeded, so a throw above leaves no readable row.
      _processed = processed;
      return _processed != 0 && _has_table;
   }

   void ZeltoPgCursor::_checkRow(int column)
   {
      if (_processed == 0)
         throw Error("internal error: can not get not processed tuple");
      if (!_has_table)
         throw Error("internal error: can not get null tuple");
      // For a query of two columns, asking for column 3 throws with "3 > 2".
      int natts = ((TupleDesc)_descriptor.data())->natts;
      if (column > natts)
         throw Error("internal error: can not get tuple was not in query %d > %d", column, natts);
   }

   // Columns count from 1, and an SQL null throws. For a type passed by reference, such as text,
   // the datum points into the copied row and is valid only as long as that row.
   Datum ZeltoPgCursor::getDatum(int column)
   {
      _checkRow(column);
      TupleDesc descriptor = (TupleDesc)_descriptor.data();
      HeapTuple tuple = &_tuple;
      ZeltoPgGuard guard;
      Datum value = 0;
      bool is_null = true;
      if (!guard.run([&] { value = SPI_getbinval(tuple, descriptor, column, &is_null); }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not get datum from the tuple: %s", guard.message()));
      if (is_null)
         throw Error("internal error: can not get null tuple");
      return value;
   }

   // Converts the column with its type's output function. Unlike in getDatum, an SQL null is no
   // error and comes out as an empty text.
   void ZeltoPgCursor::getText(int column, ZeltoPgText &text)
   {
      _checkRow(column);
      TupleDesc descriptor = (TupleDesc)_descriptor.data();
      HeapTuple tuple = &_tuple;
      ZeltoPgGuard guard;
      char *value = nullptr;
      int result = 0;
      if (!guard.run([&] {
             value = SPI_getvalue(tuple, descriptor, column);
             result = SPI_result;
          }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not get datum from the tuple: %s", guard.message()));
      // SPI_getvalue answers null both for an SQL null and for its own errors; SPI_result tells
      // them apart.
      if (value == nullptr)
      {
         if (result == SPI_ERROR_NOATTRIBUTE)
            throw Error("internal error: colnumber is out of range (SPI_getvalue)");
         if (result == SPI_ERROR_NOOUTFUNC)
            throw Error("internal error: no output function is available (SPI_getvalue)");
         text.initFromString("");
         return;
      }
      // The server allocated value, so it is freed whether or not the copy succeeds.
      try
      {
         text.initFromString(value);
      }
      catch (...)
      {
         if (!guard.run([&] { pfree(value); }))
            zeltoPgKeepFailure(Error(guard.sqlState(), "internal error: can not get datum from the tuple: %s", guard.message()));
         throw;
      }
      if (!guard.run([&] { pfree(value); }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not get datum from the tuple: %s", guard.message()));
   }

   void ZeltoPgCursor::getId(int column, ItemPointerData &id)
   {
      _checkRow(column);
      TupleDesc descriptor = (TupleDesc)_descriptor.data();
      // The type is checked before the datum is used as a pointer: the datum of an int column is a
      // plain number, not an address.
      if (column < 1 || TupleDescAttr(descriptor, column - 1)->atttypid != TIDOID)
         throw Error("internal error: can not get the id from the data: %s", "the column is not a tid");
      Datum value = getDatum(column);
      memcpy(&id, DatumGetPointer(value), sizeof(ItemPointerData));
   }

   // Counts from 0, while the getters count from 1. It needs an earlier fetch but not a row.
   Oid ZeltoPgCursor::getArgOid(int index)
   {
      if (!_has_table)
         throw Error("internal error: can not get null tuple");
      TupleDesc descriptor = (TupleDesc)_descriptor.data();
      if (index < 0 || index >= descriptor->natts)
         throw Error("internal error: can not get argument %d natts = %d", index, descriptor->natts);
      return TupleDescAttr(descriptor, index)->atttypid;
   }
} // namespace tavrel
