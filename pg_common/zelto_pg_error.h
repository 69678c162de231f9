#ifndef ZELTO_PG_COMMON_ZELTO_PG_ERROR_H
#define ZELTO_PG_COMMON_ZELTO_PG_ERROR_H

// The bridge between the server's errors and the module's exceptions, in both directions.
//
// Server error -> exception: every call into the server that can raise an error runs inside a
// ZeltoPgGuard. The guard traps the error (the server's PG_TRY protocol), copies its SQLSTATE and
// message, clears the server's error state and hands control back; the caller then throws its own
// error, whose message names the failed action and ends with the server's message.
//
// Exception -> server error: every entry point that the server calls runs its C++ body through
// zeltoPgEntry (SQL functions: ZELTO_PG_FUNCTION). The body's exceptions are caught, the body's
// objects are destroyed by the unwinding, and only then, in a frame without live C++ objects, the
// ERROR "error: %s" is raised with the exception's SQLSTATE.
//
// SQLSTATE: the code of a database-layer exception is the SQLSTATE it is reported with, packed as the
// server packs it (the ERRCODE_ macros); the default -1 reports XX000.
//
// A trapped server error leaves the transaction unusable until it is rolled back, so it must end the
// call with an ERROR: every trapped error is also kept as the call's failure, and an entry point whose
// body returns normally while a failure is kept (a cleanup path could not throw, or a caller
// swallowed the exception) raises that failure instead of returning.

#include <type_traits>

#include "foundation/exception.h"
#include "pg_common/pg_server.h"

// A database-layer exception: the toolkit's printf-style constructor (SQLSTATE XX000) and one whose
// first argument is the SQLSTATE to report. Declared and implemented like the toolkit's own errors:
//
//    class Foo { public: ZELTO_PG_DECLARE_ERROR; ... };       // header: Foo::Error
//    ZELTO_PG_IMPLEMENT_ERROR(Foo, "foo")                     // foo.cpp
//    throw Error(ERRCODE_INVALID_PARAMETER_VALUE, "bad value %d", v);
#define ZELTO_PG_DECLARE_EXCEPTION(ExName)                                      \
   class ExName : public ::tavrel::Exception                                    \
   {                                                                            \
   public:                                                                      \
      explicit ExName(const char *format, ...) TAVREL_PRINTF_METHOD(2, 3);      \
      ExName(int sqlstate, const char *format, ...) TAVREL_PRINTF_METHOD(3, 4); \
      ExName(const ExName &other);                                              \
      ExName &operator=(const ExName &other) = default;                         \
      ~ExName() override;                                                       \
      ::tavrel::Exception *clone() const override;                              \
      [[noreturn]] void throwSelf() const override;                             \
   }

#define ZELTO_PG_DECLARE_ERROR ZELTO_PG_DECLARE_EXCEPTION(Error)

// The toolkit's members plus the constructor that takes the SQLSTATE.
#define ZELTO_PG_IMPLEMENT_EXCEPTION_BODY_(Qualified, ExName, prefix_text)      \
   TAVREL_IMPLEMENT_EXCEPTION_BODY_(Qualified, ExName, prefix_text)             \
   Qualified::ExName(int sqlstate, const char *format, ...) : ::tavrel::Exception() \
   {                                                                            \
      va_list args_;                                                            \
      va_start(args_, format);                                                  \
      _init(prefix_text, format, args_);                                        \
      va_end(args_);                                                            \
      _code = sqlstate;                                                         \
   }

#define ZELTO_PG_IMPLEMENT_EXCEPTION(ExName, prefix_text) ZELTO_PG_IMPLEMENT_EXCEPTION_BODY_(ExName, ExName, prefix_text)
#define ZELTO_PG_IMPLEMENT_ERROR(Owner, prefix_text) ZELTO_PG_IMPLEMENT_EXCEPTION_BODY_(Owner::Error, Error, prefix_text)

namespace tavrel
{
   // The database layer's own exception, message prefix "zelto".
   ZELTO_PG_DECLARE_EXCEPTION(ZeltoPgError);

   // A server error caught by a guard.
   struct ZeltoPgTrapped
   {
      int sqlstate;
      char message[Exception::MESSAGE_SIZE];
   };

   // Runs fn(arg) with the server's error trap installed. True when fn returned; false when the server
   // raised an error: its SQLSTATE and primary message are then in *trapped, the server's error state is
   // cleared, and its exception stack, error-context stack and memory context are as they were before.
   bool zeltoPgTrap(void (*fn)(void *), void *arg, ZeltoPgTrapped *trapped);

   // Keeps e as the call's failure (the first one kept stays); the sites that trapped a server error but
   // cannot throw (destructors, clear()) call it directly.
   void zeltoPgKeepFailure(const Exception &e) noexcept;

   // While objects that an aborting transaction or subtransaction left behind are destroyed, their buffer
   // pins, portals and palloc'd copies are the server's to release (it does so in its own abort cleanup):
   // the objects only drop their handles.
   bool zeltoPgAbandoning() noexcept;
   class ZeltoPgAbandonScope
   {
   public:
      explicit ZeltoPgAbandonScope(bool abandon) noexcept;
      ~ZeltoPgAbandonScope();
      ZeltoPgAbandonScope(const ZeltoPgAbandonScope &) = delete;
      ZeltoPgAbandonScope &operator=(const ZeltoPgAbandonScope &) = delete;

   private:
      bool _previous;
   };

   // The server-call guard. A guarded body is a short run of server calls and plain assignments of their
   // results to variables outside it: a server error jumps out of the body, so the body creates nothing
   // that needs destruction. Results are checked after run() has returned.
   //
   //    ZeltoPgGuard guard;
   //    Buffer b = InvalidBuffer;
   //    if (!guard.run([&] { b = ReadBuffer(rel, block); }))
   //       throw guard.failure(Error(guard.sqlState(), "can not read the buffer %d: %s", block, guard.message()));
   class ZeltoPgGuard
   {
   public:
      ZeltoPgGuard()
      {
         _trapped.sqlstate = 0;
         _trapped.message[0] = 0;
      }

      template <typename Body> bool run(Body &&body)
      {
         using B = std::remove_reference_t<Body>;
         return zeltoPgTrap(&_call<B>, (void *)&body, &_trapped);
      }

      // The trapped server error (valid after run() answered false).
      int sqlState() const
      {
         return _trapped.sqlstate;
      }
      const char *message() const
      {
         return _trapped.message;
      }

      // Keeps e as the call's failure and answers it, for "throw guard.failure(Error(...))".
      template <typename E> static const E &failure(const E &e)
      {
         zeltoPgKeepFailure(e);
         return e;
      }

   private:
      template <typename B> static void _call(void *body)
      {
         (*static_cast<B *>(body))();
      }

      ZeltoPgTrapped _trapped;
   };

   // Issues a report below ERROR (WARNING, NOTICE, DEBUG1), formatted by the module and passed to the
   // server as ready text. Reporting checks for a pending cancel request; a server error raised while
   // reporting is thrown as ZeltoPgError with the server's SQLSTATE and message.
   void zeltoPgReport(int elevel, const char *format, ...) TAVREL_PRINTF_METHOD(2, 3);

// A DEBUG1 trace that formats nothing unless the server would show it: the build and scan paths trace per
// structure.
#define ZELTO_PG_DEBUG1(...)                                                                            \
   do                                                                                                   \
   {                                                                                                    \
      if (message_level_is_interesting(DEBUG1))                                                         \
         zeltoPgReport(DEBUG1, __VA_ARGS__);                                                            \
   } while (0)

   // The entry-point conversion.
   struct ZeltoPgFailure
   {
      bool failed;
      bool unknown;
      int sqlstate;
      char message[Exception::MESSAGE_SIZE];
   };

   // Inside a catch (...) handler: records the exception in flight; the call's kept failure is dropped.
   void zeltoPgCatchCurrent(ZeltoPgFailure &failure) noexcept;
   // Moves the call's kept failure into failure; false when none is kept.
   bool zeltoPgTakeKeptFailure(ZeltoPgFailure &failure) noexcept;
   // Raises the ERROR: "error: %s" with the message, or "zelto unknown error", and the SQLSTATE.
   [[noreturn]] void zeltoPgRaise(const ZeltoPgFailure &failure, const char *file, int line, const char *func);

   // Runs body() for the entry point func and answers its result; a failure becomes the server's ERROR,
   // raised after every object of the body is gone. The result must be a plain value.
   template <typename Body>
   auto zeltoPgEntry(const char *file, int line, const char *func, Body &&body) -> decltype(body())
   {
      using R = decltype(body());
      ZeltoPgFailure failure;
      failure.failed = false;
      if constexpr (std::is_void_v<R>)
      {
         try
         {
            body();
         }
         catch (...)
         {
            zeltoPgCatchCurrent(failure);
         }
         if (failure.failed || zeltoPgTakeKeptFailure(failure))
            zeltoPgRaise(failure, file, line, func);
      }
      else
      {
         static_assert(std::is_trivially_destructible_v<R>, "an entry point answers a plain value");
         R result{};
         try
         {
            result = body();
         }
         catch (...)
         {
            zeltoPgCatchCurrent(failure);
         }
         if (failure.failed || zeltoPgTakeKeptFailure(failure))
            zeltoPgRaise(failure, file, line, func);
         return result;
      }
   }

} // namespace tavrel

// Inside an entry point of the server's own signature: return ZELTO_PG_ENTRY([&] { ... });
#define ZELTO_PG_ENTRY(body) ::tavrel::zeltoPgEntry(__FILE__, __LINE__, __func__, body)

// Defines the SQL-callable function name (version-1 convention) whose body follows; the body sees the
// call's fcinfo, so the server's PG_GETARG_ and PG_RETURN_ macros work in it.
//
//    ZELTO_PG_FUNCTION(smiles)
//    {
//       ZeltoPgText molecule(PG_GETARG_DATUM(0));
//       ...
//    }
#define ZELTO_PG_FUNCTION(name)                                                                          \
   static Datum _zeltoPgBody_##name(FunctionCallInfo fcinfo);                                            \
   extern "C"                                                                                            \
   {                                                                                                     \
      PG_FUNCTION_INFO_V1(name);                                                                         \
      Datum name(PG_FUNCTION_ARGS)                                                                       \
      {                                                                                                  \
         return ::tavrel::zeltoPgEntry(__FILE__, __LINE__, #name,                                        \
                                       [fcinfo]() -> Datum { return _zeltoPgBody_##name(fcinfo); });     \
      }                                                                                                  \
   }                                                                                                     \
   static Datum _zeltoPgBody_##name([[maybe_unused]] FunctionCallInfo fcinfo)

#endif
