/*
 * Starts one thread through osThreadCreate and has it report its signal mask, its id and its view
 * of a thread-local key. The report lives on the test's stack, and a semaphore in it tells when
 * the fields may be read.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>

#include "foundation/os_sync_wrapper.h"
#include "foundation/os_thread_wrapper.h"
#include "foundation/os_tls.h"

using namespace tavrel;

namespace
{
   struct ThreadReport
   {
      OsSemaphore done{0, 1};
      bool all_blocked = false;
      uint64_t id = 0;
      int tls_result = -1;
      // Starts as a non-null pointer, so a null seen later must have been stored by osTlsGetValue.
      void *tls_value = (void *)1;
      os_tls_key key;
   };

   void *threadBody(void *arg)
   {
      ThreadReport *r = (ThreadReport *)arg;
      sigset_t mask;
      pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      r->all_blocked = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1 &&
                       sigismember(&mask, SIGUSR1) == 1 && sigismember(&mask, SIGALRM) == 1;
      r->id = osGetThreadID();
      r->tls_result = osTlsGetValue(&r->tls_value, r->key);
      // Must stay the last access to the report: the test waits on this post alone, then reads the
      // fields and may leave the scope that owns them.
      r->done.Post();
      return nullptr;
   }
} // namespace

TEST(OsThreadTest, StartedThreadsBlockSignals)
{
   sigset_t before, after;
   pthread_sigmask(SIG_BLOCK, nullptr, &before);

   ThreadReport r;
   ASSERT_EQ(1, osTlsAlloc(&r.key));
   int marker = 0;
   ASSERT_EQ(1, osTlsSetValue(r.key, &marker));

   ASSERT_EQ(0, osThreadCreate(threadBody, &r));
   r.done.Wait();
   EXPECT_TRUE(r.all_blocked);
   EXPECT_NE(0u, r.id);
   EXPECT_NE(osGetThreadID(), r.id);
   // a thread that never stored a value sees null and 0
   EXPECT_EQ(0, r.tls_result);
   EXPECT_EQ(nullptr, r.tls_value);

   // the creating thread's own mask is left as it was
   pthread_sigmask(SIG_BLOCK, nullptr, &after);
   EXPECT_EQ(sigismember(&before, SIGINT), sigismember(&after, SIGINT));
   EXPECT_EQ(sigismember(&before, SIGUSR1), sigismember(&after, SIGUSR1));

   void *got = nullptr;
   EXPECT_EQ(1, osTlsGetValue(&got, r.key));
   EXPECT_EQ(&marker, got);
   osTlsFree(r.key);
}
