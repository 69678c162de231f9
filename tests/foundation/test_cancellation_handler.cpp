/*
 * Checks cancellation by timeout and the handler slot that each session owns. The timeout tests
 * poll a real steady clock, so they assert lower bounds on elapsed time and leave upper bounds
 * loose. The slot tests run their bodies on new threads, because a thread begins in its own
 * session and so starts without a handler left by another test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/cancellation_handler.h"
#include "foundation/tlscont.h"

using namespace tavrel;

namespace
{
   // Not meant to fire: the slot tests compare just the addresses of these objects.
   struct FlagHandler : CancellationHandler
   {
      bool isCancelled() override
      {
         return false;
      }
      const char *cancelledRequestMessage() override
      {
         return "flag";
      }
   };

   // Runs f on a new thread, which starts in a fresh session of its own.
   template <typename F> void inFreshSession(F f)
   {
      std::thread t(f);
      // Joining before return lets the lambdas capture the caller's locals by reference, and makes
      // their writes visible to the caller afterwards.
      t.join();
   }
} // namespace

TEST(TimeoutCancellationHandler, FiresOnlyPastTheLimitAndStaysFired)
{
   typedef std::chrono::steady_clock clock;
   const int limit_ms = 60;
   // Taken before the handler is built, so the measured time covers the handler's whole period and
   // can't fall below the limit unless it fires early.
   clock::time_point start = clock::now();
   TimeoutCancellationHandler handler(limit_ms);
   EXPECT_EQ(handler.cancelledRequestMessage(), nullptr) << "no message before firing";

   while (!handler.isCancelled())
   {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_LT(clock::now() - start, std::chrono::seconds(10)) << "never fired";
   }
   EXPECT_GE(clock::now() - start, std::chrono::milliseconds(limit_ms)) << "fired early";
   EXPECT_STREQ(handler.cancelledRequestMessage(), "The operation timed out: 60 ms");

   for (int i = 0; i < 3; i++)
      EXPECT_TRUE(handler.isCancelled()) << "stays fired until reset";
   EXPECT_STREQ(handler.cancelledRequestMessage(), "The operation timed out: 60 ms");

   // reset starts a new period with the new limit
   start = clock::now();
   handler.reset(1000);
   EXPECT_FALSE(handler.isCancelled());
   std::this_thread::sleep_for(std::chrono::milliseconds(20));
   EXPECT_FALSE(handler.isCancelled());
   handler.reset(10);
   while (!handler.isCancelled())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   // At least 20 ms of sleep plus the new 10 ms limit have passed since start.
   EXPECT_GE(clock::now() - start, std::chrono::milliseconds(30));
   EXPECT_STREQ(handler.cancelledRequestMessage(), "The operation timed out: 10 ms");
}

TEST(TimeoutCancellationHandler, NonPositiveTimeoutNeverFires)
{
   for (int ms : {0, -1, -1000})
   {
      TimeoutCancellationHandler handler(ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_FALSE(handler.isCancelled()) << ms;
   }
}

TEST(CancellationHandler, GuardsNestAndRestore)
{
   inFreshSession([] {
      EXPECT_EQ(getCancellationHandler(), nullptr);
      FlagHandler a, b;
      {
         AutoCancellationHandler guard_a(a);
         EXPECT_EQ(getCancellationHandler(), &a);
         {
            AutoCancellationHandler guard_b(b);
            EXPECT_EQ(getCancellationHandler(), &b);
         }
         EXPECT_EQ(getCancellationHandler(), &a);
      }
      EXPECT_EQ(getCancellationHandler(), nullptr);

      EXPECT_EQ(setCancellationHandler(&a), nullptr);
      // Empties the slot before a goes out of scope, since the session would otherwise keep a
      // pointer to a dead object.
      EXPECT_EQ(setCancellationHandler(nullptr), &a);
   });
}

TEST(CancellationHandler, OnePerSessionKeptAcrossReuse)
{
   _SIDManager &sids = _SIDManager::getInst();
   FlagHandler handler;
   unsigned long long id = 0;
   inFreshSession([&] {
      id = sids.getSessionId();
      setCancellationHandler(&handler);
   });
   // another session does not see it
   inFreshSession([] { EXPECT_EQ(getCancellationHandler(), nullptr); });

   // the handler stays installed across the release and reuse of the id
   sids.releaseSessionId(id);
   unsigned long long again = sids.allocSessionId();
   // The checks below make sense only if the manager hands the same id out again.
   ASSERT_EQ(again, id);
   inFreshSession([&] {
      sids.setSessionId(again);
      EXPECT_EQ(getCancellationHandler(), &handler);
      // handler is a local of this test, so the slot must be emptied before the id can be reused
      // elsewhere.
      setCancellationHandler(nullptr);
   });
   sids.releaseSessionId(again);
}
