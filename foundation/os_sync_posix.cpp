#include <cerrno>

#include "foundation/os_sync_wrapper.h"

int osMutexCreate(os_mutex *mutex)
{
   return pthread_mutex_init(mutex, nullptr);
}

int osMutexLock(os_mutex *mutex)
{
   return pthread_mutex_lock(mutex);
}

int osMutexUnlock(os_mutex *mutex)
{
   return pthread_mutex_unlock(mutex);
}

int osMutexDelete(os_mutex *mutex)
{
   return pthread_mutex_destroy(mutex);
}

int osSemaphoreCreate(os_semaphore *sem, int initial_count, int /*max_count*/)
{
   return sem_init(sem, 0, (unsigned int)initial_count);
}

int osSemaphoreWait(os_semaphore *sem)
{
   // The backend receives signals all the time; an interrupted wait has not
   // lowered the count and must be resumed.
   int rc;
   do
      rc = sem_wait(sem);
   while (rc != 0 && errno == EINTR);
   return rc;
}

int osSemaphorePost(os_semaphore *sem)
{
   return sem_post(sem);
}

int osSemaphoreDelete(os_semaphore *sem)
{
   return sem_destroy(sem);
}
