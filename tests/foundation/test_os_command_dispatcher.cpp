/*
 * Drives OsCommandDispatcher with commands that square their own number, so each result can be
 * checked against the value it came from. SquareDispatcher hands out the numbers 0 to total - 1,
 * records what comes back, and can be told to fail in setup, in execution or in handling. The
 * tests run it standalone with 0 workers and threaded with several, in free and in serial order,
 * and often run the same dispatcher again after an error. Global counters of live commands and
 * results show that spare objects are reused and finally freed. Runs that could deadlock go
 * through withDeadline.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "foundation/os_command_dispatcher.h"
#include "foundation/tlscont.h"

using namespace tavrel;

namespace
{
   // Constructors raise these counters and destructors lower them. They are shared by the whole
   // test binary, so a test that left objects behind would also upset the exact counts expected by
   // later tests.
   std::atomic<int> live_commands{0};
   std::atomic<int> live_results{0};

   // An error class of its own lets the catch clauses tell an error that kept its type across
   // threads from one that arrives as a plain Exception.
   class Faulty
   {
   public:
      DECL_ERROR;
   };
   IMPL_ERROR(Faulty, "faulty")

   enum FailKind
   {
      FAIL_NONE,
      FAIL_EXCEPTION, // a tavrel error of its own class
      FAIL_FOREIGN    // something that is not an Exception
   };

   struct SquareCommand : OsCommand
   {
      SquareCommand()
      {
         live_commands++;
      }
      ~SquareCommand() override
      {
         live_commands--;
      }
      // Resets value alone. The fields fail and sleep_us keep what the last use left, which does
      // no harm because _setupCommand assigns both at each hand-out.
      void clear() override
      {
         value = -1;
      }
      void execute(OsCommandResult &result) override;

      int value = -1;
      FailKind fail = FAIL_NONE;
      int sleep_us = 0;
   };

   struct SquareResult : OsCommandResult
   {
      SquareResult()
      {
         live_results++;
      }
      ~SquareResult() override
      {
         live_results--;
      }
      void clear() override
      {
         value = -1;
         square = -1;
      }
      int value = -1;
      long long square = -1;
   };

   // Sleeps before it fails, so a slow command can raise its error after the others have finished.
   // The result is written only when nothing was thrown.
   void SquareCommand::execute(OsCommandResult &r)
   {
      if (sleep_us > 0)
         std::this_thread::sleep_for(std::chrono::microseconds(sleep_us));
      if (fail == FAIL_EXCEPTION)
         throw Faulty::Error("command %d failed", value);
      if (fail == FAIL_FOREIGN)
         throw 42;
      SquareResult &result = (SquareResult &)r;
      result.value = value;
      // The cast widens before multiplying: 46341 squared is 2147488281, which no longer fits an
      // int.
      result.square = (long long)value * value;
   }

   // Test dispatcher whose settings stay in force from run to run, while the recorded outcome is
   // reset by startRun. The fields produced, handled and events are plain members, so the tests
   // rely on the setup and handling callbacks not overlapping. What the workers themselves touch
   // is atomic or guarded by sid_lock.
   class SquareDispatcher : public OsCommandDispatcher
   {
   public:
      SquareDispatcher(int order = HANDLING_ORDER_ANY, bool same_session = false)
          : OsCommandDispatcher(order, same_session)
      {
      }

      // what the next run produces
      int total = 0;
      // Holds command numbers that fail inside execute. The -1 settings below work differently:
      // setup_fail_at is compared with the number about to be handed out, handle_fail_at and
      // terminate_after with the count of handled results. Those counts start at 0, so -1 never
      // matches.
      std::set<int> fail_at;
      FailKind fail_kind = FAIL_EXCEPTION;
      int setup_fail_at = -1;
      int handle_fail_at = -1;
      int terminate_after = -1;
      int (*sleep_for)(int value) = nullptr;

      int produced = 0;
      std::vector<int> handled;
      std::vector<std::string> events; // standalone tracing
      bool trace = false;
      std::atomic<int> prepared{0};
      std::atomic<int> cleaned{0};
      std::mutex sid_lock;
      std::vector<unsigned long long> worker_sids;
      std::vector<unsigned long long> worker_sids_at_cleanup;

      // Must come before a repeated run: with produced still at total, _setupCommand would return
      // false at once and no work would be done. Failure settings are left alone, so a test has to
      // switch them off itself.
      void startRun()
      {
         produced = 0;
         handled.clear();
         events.clear();
         prepared = 0;
         cleaned = 0;
         worker_sids.clear();
      }

   protected:
      OsCommand *_allocateCommand() override
      {
         return new SquareCommand();
      }
      OsCommandResult *_allocateResult() override
      {
         return new SquareResult();
      }
      // Returning false ends the supply: with total 3 the calls yield 0, 1 and 2, and the fourth
      // returns false. The failure check comes first, and a throw leaves produced unchanged.
      bool _setupCommand(OsCommand &c) override
      {
         if (produced == setup_fail_at)
            throw Faulty::Error("setup %d failed", produced);
         if (produced >= total)
            return false;
         SquareCommand &command = (SquareCommand &)c;
         // A reused command must have been cleared before it gets here, otherwise it would still
         // carry the number of its previous use.
         EXPECT_EQ(command.value, -1) << "command was not cleared";
         command.value = produced;
         command.fail = fail_at.count(produced) ? fail_kind : FAIL_NONE;
         command.sleep_us = sleep_for ? sleep_for(produced) : 0;
         if (trace)
            events.push_back("setup " + std::to_string(produced));
         produced++;
         return true;
      }
      // The failure check runs before the result is recorded. With handle_fail_at 10, ten results
      // are stored, the eleventh call throws, and handled stays at 10 entries. With
      // terminate_after 25, the 25th stored result asks for the stop.
      void _handleResult(OsCommandResult &r) override
      {
         SquareResult &result = (SquareResult &)r;
         EXPECT_EQ(result.square, (long long)result.value * result.value);
         if (trace)
            events.push_back("handle " + std::to_string(result.value));
         if ((int)handled.size() == handle_fail_at)
            throw Faulty::Error("handler failed at %d", result.value);
         handled.push_back(result.value);
         if ((int)handled.size() == terminate_after)
            markToTerminate();
      }
      void _prepareThread() override
      {
         prepared++;
         // Several workers may arrive here at the same time, and push_back on a shared vector
         // needs the lock. The session id is asked for on the worker's own thread.
         std::lock_guard<std::mutex> g(sid_lock);
         worker_sids.push_back(_SIDManager::getInst().getSessionId());
      }
      void _cleanupThread() override
      {
         cleaned++;
      }
   };

   std::vector<int> range(int n)
   {
      std::vector<int> v(n);
      for (int i = 0; i < n; i++)
         v[i] = i;
      return v;
   }

   // Runs f on another thread; a dispatcher that deadlocks ends the test
   // binary instead of hanging it.
   template <typename F> void withDeadline(int seconds, F f)
   {
      auto done = std::async(std::launch::async, f);
      if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready)
      {
         fprintf(stderr, "dispatcher hangs\n");
         // Leaving normally would run the destructor of the future, which waits for the hung
         // thread. _Exit skips destructors and so really ends the process.
         std::_Exit(3);
      }
      // Rethrows on the calling thread whatever f threw, so an unexpected exception is not lost.
      done.get();
   }
} // namespace

// Four runs on one dispatcher alternate between clean and failing: runs 0 and 2 must deliver all
// 1500 results, run 1 fails at command 701 and run 3 at 703. This shows both that an error is
// reported and that it leaves nothing behind for the next run.
TEST(OsCommandDispatcher, StressManyRunsWithResultsAndErrors)
{
   for (int workers : {1, 4, 13})
   {
      SCOPED_TRACE("workers " + std::to_string(workers));
      withDeadline(60, [workers] {
         SquareDispatcher d;
         int objects_after_first_run = -1;
         for (int run = 0; run < 4; run++)
         {
            d.startRun();
            d.total = 1500;
            d.fail_at.clear();
            bool inject = (run % 2 == 1);
            if (inject)
               d.fail_at.insert(700 + run);

            if (inject)
            {
               try
               {
                  d.run(workers);
                  ADD_FAILURE() << "the injected error was lost";
               }
               catch (Faulty::Error &e)
               {
                  EXPECT_EQ(std::string(e.message()), "faulty: command " + std::to_string(700 + run) + " failed");
               }
               // results after the error are dropped, never handled twice
               std::set<int> unique(d.handled.begin(), d.handled.end());
               // A set drops duplicates, so equal sizes mean that no value was handled twice.
               EXPECT_EQ(unique.size(), d.handled.size());
               EXPECT_EQ(unique.count(700 + run), 0u);
               EXPECT_LT((int)d.handled.size(), 1500);
            }
            else
            {
               d.run(workers);
               std::vector<int> got = d.handled;
               // The default order lets results arrive in any sequence, so they are sorted before
               // being compared with the full range.
               std::sort(got.begin(), got.end());
               EXPECT_EQ(got, range(1500));
            }
            // run returns only after every worker is completely done
            EXPECT_EQ(d.prepared.load(), workers);
            EXPECT_EQ(d.cleaned.load(), workers);

            // Spare commands and results are reused: a later run may need a few more when more
            // of them happen to be in flight at once, but never more than the workers can hold.
            int objects = live_commands.load() + live_results.load();
            if (run == 0)
               objects_after_first_run = objects;
            // One command and one result per worker, plus one spare pair, is the ceiling: 10
            // objects for 4 workers.
            EXPECT_LE(objects, 2 * (workers + 1));
            EXPECT_GE(objects, objects_after_first_run) << "spare commands and results are kept across runs";
         }
         d.terminate();
      });
      // By now the lambda has ended and its dispatcher is destroyed, so the spare objects it kept
      // must be gone too.
      EXPECT_EQ(live_commands.load(), 0);
      EXPECT_EQ(live_results.load(), 0);
   }
}

TEST(OsCommandDispatcher, FirstErrorSurfacesAsItsOwnClass)
{
   SquareDispatcher d;
   d.total = 50;
   // one worker: command 3 fails first, and the run stops before 5 is handed out
   d.fail_at = {3, 5};
   try
   {
      d.run(1);
      FAIL() << "no error";
   }
   catch (Faulty::Error &e)
   {
      EXPECT_STREQ(e.message(), "faulty: command 3 failed");
   }
   // With a single worker, 0, 1 and 2 are handled before command 3 fails, so the outcome is exact.
   EXPECT_EQ(d.handled, range(3));

   // a failure that is not an Exception arrives as a plain Exception
   d.startRun();
   d.fail_kind = FAIL_FOREIGN;
   d.fail_at = {7};
   try
   {
      d.run(4);
      FAIL() << "no error";
   }
   catch (Faulty::Error &)
   {
      // This clause has to stand before the one for Exception, which would otherwise catch a
      // Faulty error as well and hide the wrong class.
      FAIL() << "wrong class";
   }
   catch (Exception &e)
   {
      EXPECT_STREQ(e.message(), "Unknown exception");
   }
}

// The same errors are raised without workers, with one and with four, so the standalone path and
// the threaded path must both report them. With 0 workers the expected cleanup count is 0.
TEST(OsCommandDispatcher, ErrorsOfSetupAndHandlerStopTheRun)
{
   for (int workers : {0, 1, 4})
   {
      SCOPED_TRACE("workers " + std::to_string(workers));
      withDeadline(30, [workers] {
         SquareDispatcher d;
         d.total = 1000;
         d.setup_fail_at = 100;
         try
         {
            d.run(workers);
            ADD_FAILURE() << "setup error lost";
         }
         catch (Faulty::Error &e)
         {
            EXPECT_STREQ(e.message(), "faulty: setup 100 failed");
         }
         EXPECT_EQ(d.cleaned.load(), workers) << "every worker was told to end";

         d.startRun();
         // startRun does not reset this setting; left at 100 it would make the second run fail in
         // setup again.
         d.setup_fail_at = -1;
         d.handle_fail_at = 10;
         try
         {
            d.run(workers);
            ADD_FAILURE() << "handler error lost";
         }
         catch (Faulty::Error &e)
         {
            // Only the start of the message is compared, because with several workers it is not
            // fixed which value comes eleventh. Searching backwards from position 0 can match only
            // at the very beginning.
            EXPECT_EQ(std::string(e.message()).rfind("faulty: handler failed at ", 0), 0u) << e.message();
         }
         EXPECT_EQ(d.handled.size(), 10u);

         // the dispatcher is usable again afterwards
         d.startRun();
         d.handle_fail_at = -1;
         d.run(workers);
         EXPECT_EQ(d.handled.size(), 1000u);
      });
   }
   EXPECT_EQ(live_commands.load(), 0);
   EXPECT_EQ(live_results.load(), 0);
}

// The trace must alternate strictly between setup and handling, since each command is finished
// before the next one is produced. The inner block ends the dispatcher's life before the final
// counts are taken.
TEST(OsCommandDispatcher, StandaloneRunsInProducerOrderAndReturnsObjects)
{
   {
      SquareDispatcher d;
      d.trace = true;
      d.total = 3;
      d.run(0);
      EXPECT_EQ(d.events, (std::vector<std::string>{"setup 0", "handle 0", "setup 1", "handle 1", "setup 2", "handle 2"}));
      EXPECT_EQ(d.prepared.load(), 0);

      // a failing standalone run raises at once and keeps its objects
      for (int i = 0; i < 3; i++)
      {
         d.startRun();
         d.fail_at = {1};
         EXPECT_THROW(d.run(0), Faulty::Error);
         EXPECT_EQ(d.handled, range(1));
         // Still one command and one result after each of the three failures: the pair is kept
         // when execute throws and used again, neither leaked nor allocated anew.
         EXPECT_EQ(live_commands.load(), 1);
         EXPECT_EQ(live_results.load(), 1);
      }
   }
   EXPECT_EQ(live_commands.load(), 0);
   EXPECT_EQ(live_results.load(), 0);
}

// The first setup call already returns false, yet all four workers must be started, told to end
// and cleaned up.
TEST(OsCommandDispatcher, NoWorkEndsEveryWorkerAtOnce)
{
   SquareDispatcher d;
   d.total = 0;
   d.trace = true;
   d.run(4);
   EXPECT_TRUE(d.handled.empty());
   EXPECT_EQ(d.prepared.load(), 4);
   EXPECT_EQ(d.cleaned.load(), 4);
}

namespace
{
   std::atomic<int> worker_locals_destroyed{0};

   // A thread-local object whose destruction takes a while, like a worker's
   // scratch pool giving its objects back to a process-wide one.
   struct SlowThreadLocal
   {
      // Set only by threads that passed through _prepareThread, so the destructor counts real
      // workers and returns at once for others.
      bool used = false;
      ~SlowThreadLocal()
      {
         if (!used)
            return;
         // The delay widens the gap between a worker's last callback and its real end, so a run
         // that returned too early would be seen with a count below 4.
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
         worker_locals_destroyed++;
      }
   };

   class ThreadLocalDispatcher : public SquareDispatcher
   {
   protected:
      void _prepareThread() override
      {
         // Constructed once per thread, on its first pass here, and destroyed when that thread
         // exits. Its destructor therefore marks the end of the thread itself, later than
         // _cleanupThread.
         static thread_local SlowThreadLocal local;
         local.used = true;
         SquareDispatcher::_prepareThread();
      }
   };
} // namespace

TEST(OsCommandDispatcher, WorkersHaveEndedCompletelyWhenTheRunReturns)
{
   ThreadLocalDispatcher d;
   d.total = 20;
   for (int run = 1; run <= 2; run++)
   {
      worker_locals_destroyed = 0;
      d.startRun();
      d.run(4);
      EXPECT_EQ(d.handled.size(), 20u);
      EXPECT_EQ(worker_locals_destroyed.load(), 4) << "run " << run;
   }
}

TEST(OsCommandDispatcher, SerialOrderHandlesInHandOutOrder)
{
   for (int workers : {4, 13})
   {
      SCOPED_TRACE("workers " + std::to_string(workers));
      withDeadline(30, [workers] {
         SquareDispatcher d(OsCommandDispatcher::HANDLING_ORDER_SERIAL);
         // command 0 is slow, so results far beyond the window must wait
         d.sleep_for = [](int v) { return v == 0 ? 20000 : (v % 5) * 200; };
         for (int run = 0; run < 2; run++) // a second run numbers from 0 again
         {
            d.startRun();
            d.total = 400;
            d.run(workers);
            // Compared without sorting, unlike in the free order: the sequence itself is what is
            // checked.
            EXPECT_EQ(d.handled, range(400));
         }
      });
   }
}

// Command 0 is the one the serial order waits for, so its failure must release workers blocked
// behind it. Three failing runs in a row, then a clean one, show that no stale state survives.
TEST(OsCommandDispatcher, SerialOrderAfterAnErrorDoesNotDeadlock)
{
   withDeadline(30, [] {
      SquareDispatcher d(OsCommandDispatcher::HANDLING_ORDER_SERIAL);
      // command 0 fails late, after the others have filled the window
      d.sleep_for = [](int v) { return v == 0 ? 30000 : 100; };
      for (int run = 0; run < 3; run++)
      {
         d.startRun();
         d.total = 300;
         d.fail_at = {0};
         EXPECT_THROW(d.run(13), Faulty::Error);
         EXPECT_TRUE(d.handled.empty()) << "nothing behind the failed command is handled";
      }
      d.startRun();
      d.fail_at.clear();
      d.total = 300;
      d.run(13);
      EXPECT_EQ(d.handled, range(300)) << "a run after an error starts with an empty ring";
   });
   EXPECT_EQ(live_commands.load(), 0);
   EXPECT_EQ(live_results.load(), 0);
}

TEST(OsCommandDispatcher, MarkToTerminateStopsWithoutError)
{
   for (int order : {0, 1})
   {
      withDeadline(30, [order] {
         SquareDispatcher d(order);
         d.total = 2000;
         d.terminate_after = 25;
         d.run(4);
         // Exactly 25, although other workers may still hold finished results: nothing is handled
         // after the mark.
         EXPECT_EQ(d.handled.size(), 25u);
         EXPECT_LT(d.produced, 2000);
         EXPECT_EQ(d.cleaned.load(), 4);
      });
   }
}

// With same_session true the workers report the caller's session id; with false each has a
// distinct id that differs from the caller's.
TEST(OsCommandDispatcher, WorkerSessions)
{
   _SIDManager &sids = _SIDManager::getInst();
   unsigned long long caller = sids.getSessionId();

   SquareDispatcher shared(0, true);
   shared.total = 100;
   shared.run(4);
   ASSERT_EQ(shared.worker_sids.size(), 4u);
   for (unsigned long long sid : shared.worker_sids)
      EXPECT_EQ(sid, caller);

   SquareDispatcher own(0, false);
   own.total = 100;
   own.run(3);
   std::set<unsigned long long> sids_seen(own.worker_sids.begin(), own.worker_sids.end());
   EXPECT_EQ(sids_seen.size(), 3u);
   EXPECT_EQ(sids_seen.count(caller), 0u);

   // the workers handed their own ids back: the next allocations reuse them
   std::set<unsigned long long> reused;
   for (int i = 0; i < 3; i++)
      reused.insert(sids.allocSessionId());
   EXPECT_EQ(reused, sids_seen);
   // The ids taken for the check are given back, so the test leaves the shared manager as it found
   // it.
   for (unsigned long long id : reused)
      sids.releaseSessionId(id);
   EXPECT_EQ(sids.getSessionId(), caller);
}

TEST(OsCommandDispatcher, NegativeCountStartsOneAndAHalfTimesTheProcessors)
{
   int lines = 0;
   std::ifstream cpuinfo("/proc/cpuinfo");
   std::string line;
   while (std::getline(cpuinfo, line))
      if (line.compare(0, 9, "processor") == 0)
         lines++;
   int processors = osGetProcessorsCount();
   EXPECT_EQ(processors, std::max(lines, 1));

   SquareDispatcher d;
   d.total = 200;
   d.run(-1);
   // Integer arithmetic: 8 processors give 13 workers, 3 give 5, and 1 gives 2.
   EXPECT_EQ(d.prepared.load(), processors * 3 / 2 + 1);
   EXPECT_EQ(d.handled.size(), 200u);
}

TEST(OsCommandDispatcherDeathTest, NoThreadCanStartRunsStandalone)
{
   // In this style the child process starts the test binary afresh instead of continuing from a
   // fork, which matters when threads are involved.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // Needs a process of its own because the address space limit would cripple later tests. The
   // limit is the current size plus 2 MiB, so thread creation fails and run(4) must do all 500
   // commands itself, in order and without preparing a worker. Exit code 2 means the size could
   // not be read, 1 a wrong outcome.
   EXPECT_EXIT(
       {
          // leave too little address space for any thread stack
          long pages = 0;
          FILE *f = fopen("/proc/self/statm", "r");
          if (f == nullptr || fscanf(f, "%ld", &pages) != 1)
             _exit(2);
          fclose(f);
          struct rlimit limit;
          limit.rlim_cur = limit.rlim_max = (rlim_t)pages * sysconf(_SC_PAGESIZE) + (2 << 20);
          setrlimit(RLIMIT_AS, &limit);

          SquareDispatcher d;
          d.total = 500;
          d.run(4);
          bool ok = d.handled == range(500) && d.prepared.load() == 0;
          _exit(ok ? 0 : 1);
       },
       ::testing::ExitedWithCode(0), "");
}
