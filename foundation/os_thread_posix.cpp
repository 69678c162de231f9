#include <pthread.h>
#include <signal.h>

#include "foundation/os_thread_wrapper.h"

int osThreadCreateJoinable(OsThreadHandle *handle, void *(*func)(void *arg), void *arg)
{
   // The new thread inherits the signal mask of its creator: block everything
   // around the creation and restore the caller's mask afterwards.
   sigset_t all, old;
   sigfillset(&all);
   pthread_sigmask(SIG_BLOCK, &all, &old);

   int rc = pthread_create(handle, nullptr, func, arg);

   pthread_sigmask(SIG_SETMASK, &old, nullptr);
   return rc;
}

int osThreadCreate(void *(*func)(void *arg), void *arg)
{
   pthread_t thread;
   int rc = osThreadCreateJoinable(&thread, func, arg);
   if (rc != 0)
      return rc;
   return pthread_detach(thread);
}

int osThreadJoin(OsThreadHandle handle)
{
   return pthread_join(handle, nullptr);
}

uint64_t osGetThreadID()
{
   return (uint64_t)pthread_self();
}
