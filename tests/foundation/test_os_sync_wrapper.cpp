/*
 * Exercises the lock, semaphore and message wrappers with real threads. Short sleeps give a
 * waiting thread time to block, and atomic flags then show whether it returned too early. The
 * message tests depend on SendMsg being a rendezvous: it comes back only after a receiver has
 * taken the message, which is why senders run on their own threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <vector>

#include "foundation/os_sync_wrapper.h"

using namespace tavrel;

namespace
{
   std::atomic<int> signals_seen(0);

   // Installing a handler also keeps SIGUSR1 from ending the process, its default action.
   void onSignal(int)
   {
      signals_seen++;
   }
} // namespace

TEST(OsSyncTest, LockGivesMutualExclusion)
{
   OsLock lock;
   long counter = 0;
   std::vector<std::thread> threads;
   for (int t = 0; t < 4; t++)
      threads.emplace_back([&] {
         for (int i = 0; i < 20000; i++)
         {
            // Held for one increment only. The counter is a plain long, so without the lock
            // updates would be lost and the total would miss 4 * 20000.
            OsLocker locker(lock);
            counter++;
         }
      });
   for (auto &th : threads)
      th.join();
   EXPECT_EQ(80000, counter);

   OsLocker nothing((OsLock *)nullptr); // nothing to release
}

TEST(OsSyncTest, SemaphoreMaximumNotEnforced)
{
   // If the maximum of 1 were enforced, the second Wait would block forever.
   OsSemaphore sem(0, 1);
   sem.Post();
   sem.Post();
   sem.Wait();
   sem.Wait(); // the second post counted too
   SUCCEED();
}

TEST(OsSyncTest, WaitResumesAfterSignal)
{
   struct sigaction sa = {}, old = {};
   sa.sa_handler = onSignal;
   sigemptyset(&sa.sa_mask);
   sa.sa_flags = 0; // no SA_RESTART: sem_wait fails with EINTR
   sigaction(SIGUSR1, &sa, &old);

   os_semaphore sem;
   osSemaphoreCreate(&sem, 0, 1);
   std::atomic<bool> posted(false), returned(false);
   // Starts at a value other than 0, so the final check proves that the wait itself reported
   // success.
   std::atomic<int> rc(-5);
   pthread_t waiter_id;
   std::atomic<bool> started(false);
   std::thread waiter([&] {
      waiter_id = pthread_self();
      started = true;
      rc = osSemaphoreWait(&sem);
      EXPECT_TRUE(posted.load());
      returned = true;
   });
   // waiter_id is written before started is set, so it may be read once this loop ends.
   while (!started)
      std::this_thread::yield();
   signals_seen = 0;
   for (int i = 0; i < 5; i++)
   {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      pthread_kill(waiter_id, SIGUSR1);
   }
   std::this_thread::sleep_for(std::chrono::milliseconds(20));
   EXPECT_FALSE(returned.load());
   posted = true;
   osSemaphorePost(&sem);
   waiter.join();
   EXPECT_EQ(0, rc.load());
   EXPECT_GT(signals_seen.load(), 0);
   osSemaphoreDelete(&sem);
   sigaction(SIGUSR1, &old, nullptr);
}

TEST(OsMessageSystemTest, NullParameterAndRelease)
{
   OsMessageSystem ch;
   int payload = 5;
   std::atomic<bool> send_returned(false);
   std::thread sender([&] {
      ch.SendMsg(3, &payload);
      send_returned = true;
   });
   std::this_thread::sleep_for(std::chrono::milliseconds(20));
   EXPECT_FALSE(send_returned.load()); // nobody took it yet
   int code = 0;
   ch.RecvMsg(&code, nullptr);
   sender.join();
   EXPECT_EQ(3, code);
   EXPECT_TRUE(send_returned.load());
}

TEST(OsMessageSystemTest, ConcurrentSendersEachDelivered)
{
   OsMessageSystem ch;
   int a = 1, b = 2;
   std::thread s1([&] { ch.SendMsg(10, &a); });
   std::thread s2([&] { ch.SendMsg(20, &b); });
   int codes[2];
   void *params[2];
   ch.RecvMsg(&codes[0], &params[0]);
   ch.RecvMsg(&codes[1], &params[1]);
   s1.join();
   s2.join();
   // Either sender may be served first, so the codes are checked by sum and difference, then each
   // parameter by its code.
   EXPECT_EQ(30, codes[0] + codes[1]);
   EXPECT_NE(codes[0], codes[1]);
   for (int i = 0; i < 2; i++)
      EXPECT_EQ(codes[i] == 10 ? (void *)&a : (void *)&b, params[i]);
}

TEST(OsSyncTest, ConstructionLockIsOneObject)
{
   EXPECT_EQ(&osStaticObjConstructionLock(), &osStaticObjConstructionLock());
}
