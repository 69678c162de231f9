#include "pg_common/zelto_pg_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrel
{
   ZELTO_PG_IMPLEMENT_EXCEPTION(ZeltoPgError, "zelto")

   namespace
   {
      void _copyText(char *dest, const char *text)
      {
         size_t n = text != nullptr ? strlen(text) : 0;
         if (n > (size_t)Exception::MESSAGE_SIZE - 1)
            n = (size_t)Exception::MESSAGE_SIZE - 1;
         if (n > 0)
            memcpy(dest, text, n);
         dest[n] = 0;
      }

      int _sqlstateOf(int code)
      {
         return code > 0 ? code : ERRCODE_INTERNAL_ERROR;
      }

      // The failure kept for the running call (see zelto_pg_error.h). Backends are single-threaded, and only
      // the backend thread reaches the server.
      struct _KeptFailure
      {
         bool kept;
         int sqlstate;
         char message[Exception::MESSAGE_SIZE];
      };
      _KeptFailure _kept_failure = {false, 0, {0}};

      // A cancel or statement timeout that a guard trapped (the server raised it at a check inside its own
      // call, an index scan's cursor fetch for one): the call ends with this report as the server made it,
      // not with the text of the action that met it.
      _KeptFailure _trapped_cancel = {false, 0, {0}};

      // Copies the server's current error into trapped and clears the server's error state. Copying
      // allocates; should that raise another error, the copy is given up for an out-of-memory report, and
      // the second error never leaves this frame.
      __attribute__((noinline)) void _takeServerError(ZeltoPgTrapped *trapped)
      {
         sigjmp_buf *const saved_exception_stack = PG_exception_stack;
         MemoryContext const memory = CurrentMemoryContext;
         sigjmp_buf jump;

         if (sigsetjmp(jump, 0) == 0)
         {
            PG_exception_stack = &jump;
            ErrorData *edata = CopyErrorData();
            trapped->sqlstate = edata->sqlerrcode;
            _copyText(trapped->message, edata->message);
            // (an abort's cleanup ends no call of its own)
            if (edata->sqlerrcode == ERRCODE_QUERY_CANCELED && !_trapped_cancel.kept && !zeltoPgAbandoning())
            {
               _trapped_cancel.kept = true;
               _trapped_cancel.sqlstate = edata->sqlerrcode;
               _copyText(_trapped_cancel.message, edata->message);
            }
            FreeErrorData(edata);
         }
         else
         {
            MemoryContextSwitchTo(memory);
            trapped->sqlstate = ERRCODE_OUT_OF_MEMORY;
            _copyText(trapped->message, "out of memory");
         }
         PG_exception_stack = saved_exception_stack;
         FlushErrorState();
      }
   } // namespace

   // Not inlined, so that no caller's variables become locals of the frame that calls sigsetjmp: the
   // guarded body writes them through its closure, and the caller reads them after an ordinary return.
   __attribute__((noinline)) bool zeltoPgTrap(void (*fn)(void *), void *arg, ZeltoPgTrapped *trapped)
   {
      sigjmp_buf *const saved_exception_stack = PG_exception_stack;
      ErrorContextCallback *const saved_context_stack = error_context_stack;
      MemoryContext const saved_memory = CurrentMemoryContext;
      sigjmp_buf jump;

      if (sigsetjmp(jump, 0) == 0)
      {
         PG_exception_stack = &jump;
         try
         {
            fn(arg);
         }
         catch (...)
         {
            // Guarded bodies only call the server; should one throw anyway, the server's stacks are put
            // back before the exception goes on.
            PG_exception_stack = saved_exception_stack;
            error_context_stack = saved_context_stack;
            throw;
         }
         PG_exception_stack = saved_exception_stack;
         error_context_stack = saved_context_stack;
         return true;
      }

      // The server jumped back here with an error: put its stacks back, leave its error memory context,
      // take the error over and clear it.
      PG_exception_stack = saved_exception_stack;
      error_context_stack = saved_context_stack;
      MemoryContextSwitchTo(saved_memory);
      _takeServerError(trapped);
      PG_exception_stack = saved_exception_stack;
      error_context_stack = saved_context_stack;
      return false;
   }

   namespace
   {
      bool abandoning = false;
   }

   bool zeltoPgAbandoning() noexcept
   {
      return abandoning;
   }

   ZeltoPgAbandonScope::ZeltoPgAbandonScope(bool abandon) noexcept : _previous(abandoning)
   {
      abandoning = abandoning || abandon;
   }

   ZeltoPgAbandonScope::~ZeltoPgAbandonScope()
   {
      abandoning = _previous;
   }

   void zeltoPgKeepFailure(const Exception &e) noexcept
   {
      // what a destructor could not do during an abort's cleanup is no failure of a later call
      if (abandoning)
         return;
      if (_kept_failure.kept)
         return;
      _kept_failure.kept = true;
      _kept_failure.sqlstate = e.code();
      _copyText(_kept_failure.message, e.message());
   }

   void zeltoPgReport(int elevel, const char *format, ...)
   {
      // An ERROR would not come back; it is the module's exception that ends a call.
      if (elevel < ERROR && !message_level_is_interesting(elevel))
         return;

      char text[Exception::MESSAGE_SIZE];
      va_list args;
      va_start(args, format);
      vsnprintf(text, sizeof(text), format, args);
      va_end(args);

      if (elevel >= ERROR)
         throw ZeltoPgError("%s", text);

      ZeltoPgGuard guard;
      if (!guard.run([&] {
             if (errstart(elevel, TEXTDOMAIN))
             {
                errmsg_internal("%s", text);
                errfinish(__FILE__, __LINE__, "zeltoPgReport");
             }
          }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
   }

   void zeltoPgCatchCurrent(ZeltoPgFailure &failure) noexcept
   {
      failure.failed = true;
      failure.unknown = false;
      failure.sqlstate = ERRCODE_INTERNAL_ERROR;
      failure.message[0] = 0;
      // The exception in flight supersedes a kept failure: it is what ends the call.
      _kept_failure.kept = false;
      try
      {
         throw;
      }
      catch (const Exception &e)
      {
         failure.sqlstate = _sqlstateOf(e.code());
         _copyText(failure.message, e.message());
      }
      catch (...)
      {
         failure.unknown = true;
      }
   }

   bool zeltoPgTakeKeptFailure(ZeltoPgFailure &failure) noexcept
   {
      if (!_kept_failure.kept)
         return false;
      failure.failed = true;
      failure.unknown = false;
      failure.sqlstate = _sqlstateOf(_kept_failure.sqlstate);
      _copyText(failure.message, _kept_failure.message);
      _kept_failure.kept = false;
      return true;
   }

   void zeltoPgRaise(const ZeltoPgFailure &failure, const char *file, int line, const char *func)
   {
      // A core search that stopped at a cancel, a statement timeout or a termination fails with its own
      // error; the server's report of the request (57014, 57P01) is the one the client must see. Raised
      // here, where no C++ object of the call is alive any more.
      if (InterruptPending && (QueryCancelPending || ProcDiePending) && INTERRUPTS_CAN_BE_PROCESSED())
         CHECK_FOR_INTERRUPTS();
      // The server's cancel report met inside a guard is passed on as the server made it, also when a caller
      // wrapped it in an error of its own without the SQLSTATE.
      const bool server_cancel =
         _trapped_cancel.kept && !failure.unknown &&
         (failure.sqlstate == ERRCODE_QUERY_CANCELED ||
          (_trapped_cancel.message[0] != 0 && strstr(failure.message, _trapped_cancel.message) != nullptr));
      _trapped_cancel.kept = false;
      if (server_cancel && errstart(ERROR, TEXTDOMAIN))
      {
         errcode(ERRCODE_QUERY_CANCELED);
         errmsg("%s", _trapped_cancel.message);
         errfinish(file, line, func);
      }
      if (errstart(ERROR, TEXTDOMAIN))
      {
         errcode(failure.sqlstate);
         if (failure.unknown)
            errmsg("zelto unknown error");
         else
            errmsg("error: %s", failure.message);
         errfinish(file, line, func);
      }
      // An ERROR does not return.
      abort();
   }
} // namespace tavrel
