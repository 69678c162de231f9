#include <pthread.h>
#include <signal.h>

#include "foundation/os_thread_wrapper.h"

int osThreadCreate(void *(*func)(void *arg), void *arg)
{
   // The new thread inherits the signal mask of its creator: block everything
   // around the creation and restore the caller's mask afterwards.
   sigset_t all, old;
   sigfillset(&all);
   pthread_sigmask(SIG_BLOCK, &all, &old);

   pthread_t thread;
   int rc = pthread_create(&thread, nullptr, func, arg);

   pthread_sigmask(SIG_SETMASK, &old, nullptr);

   if (rc != 0)
      return rc;
   return pthread_detach(thread);
}

uint64_t osGetThreadID()
{
   return (uint64_t)pthread_self();
}
