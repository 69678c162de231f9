/*
 * Runs a verification session for C callers: one call builds a parallel verifier for a query,
 * others submit batches of records and take the finished codes, and the last drops the verifier.
 * The verifier hangs on the ZeltoCore object, so all the calls share one session. Submitting,
 * polling, taking and reading messages raise an error unless a begin call has returned a positive
 * thread count.
 */
#include <strings.h>

#include "core_api/navlo_parallel_verifier.h"
#include "core_api/zelto_core.h"
#include "foundation/cancellation_handler.h"
#include "foundation/os_command_dispatcher.h"
#include "search_core/navlo_context.h"
#include "search_core/zelto_context.h"

using namespace tavrel;
using namespace tavrel::zelto_core;

namespace
{
   NavloParallelVerifier &runningVerifier(ZeltoCore &self)
   {
      if (self.parallel_verifier.get() == nullptr)
         throw ZeltoError("no verification running");
      return self.parallel_verifier.ref();
   }
} // namespace

// The previous verifier is dropped before anything is checked, so a failed or declined start
// leaves none running. A null type becomes an empty string, which matches neither name and raises
// the error. A negative nthreads derives the count from the processors: 8 of them give 8 * 3 / 2 +
// 1 = 13.
extern "C" int navloVerifyBegin(const char *type, const char *query, const char *options)
{
   ZELTO_BEGIN_API_CALL
   {
      self.parallel_verifier.reset(nullptr);
      ZeltoContext &context = self.context();
      NavloContext &navlo = self.navloContext();
      type = type != nullptr ? type : "";
      const bool smarts = strcasecmp(type, "SMARTS") == 0;
      if (!smarts && strcasecmp(type, "SUB") != 0)
         throw ZeltoError("can not verify queries of type '%s'", type);
      // tautomer queries and queries that need the targets' coordinates are matched one at a time
      if (self.navlo_search_type != 1 || navlo.substructure.needCoords())
         return 0;
      int threads = context.nthreads;
      if (threads < 0)
         threads = osGetProcessorsCount() * 3 / 2 + 1;
      if (threads < 2)
         return 0;
      self.parallel_verifier.reset(new NavloParallelVerifier(context, smarts, query, options, threads, getCancellationHandler()));
      if (self.parallel_verifier->threads() == 0)
      {
         self.parallel_verifier.reset(nullptr);
         return 0;
      }
      return self.parallel_verifier->threads();
   }
   ZELTO_END_API_CALL(-2)
}

// The ends are running offsets that may not decrease: 3, 3, 7 means records of 3, 0 and 4 bytes.
// The whole batch is checked before any of it is submitted.
extern "C" int navloVerifySubmit(const char *bytes, const int *ends, int count)
{
   ZELTO_BEGIN_API_CALL
   {
      if (count < 0 || (count > 0 && (bytes == nullptr || ends == nullptr)))
         throw ZeltoError("invalid batch of %d records", count);
      for (int i = 0; i < count; i++)
         if (ends[i] < (i > 0 ? ends[i - 1] : 0))
            throw ZeltoError("invalid end %d of record %d", ends[i], i);
      runningVerifier(self).submit(bytes, ends, count);
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

extern "C" int navloVerifyPending(void)
{
   ZELTO_BEGIN_API_CALL
   {
      return runningVerifier(self).pending();
   }
   ZELTO_END_API_CALL(-2)
}

// When nothing is taken the result is 0 and neither output is written.
extern "C" int navloVerifyTake(int wait_ms, const int **codes, int *count)
{
   ZELTO_BEGIN_API_CALL
   {
      const int *taken = nullptr;
      int n = 0;
      if (!runningVerifier(self).take(wait_ms, taken, n))
         return 0;
      putOut(codes, taken);
      putOut(count, n);
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

extern "C" const char *navloVerifyMessage(int i)
{
   ZELTO_BEGIN_API_CALL
   {
      return runningVerifier(self).message(i);
   }
   ZELTO_END_API_CALL(nullptr)
}

extern "C" int navloVerifyEnd(void)
{
   ZELTO_BEGIN_API_CALL
   {
      self.parallel_verifier.reset(nullptr);
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}
