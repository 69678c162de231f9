#ifndef TAVREL_FOUNDATION_OS_SYNC_WRAPPER_H
#define TAVREL_FOUNDATION_OS_SYNC_WRAPPER_H

#include <pthread.h>
#include <semaphore.h>

// Thin wrappers of the POSIX calls; results are those of the system (0 = ok).
typedef pthread_mutex_t os_mutex;
typedef sem_t os_semaphore;

int osMutexCreate(os_mutex *mutex);
int osMutexLock(os_mutex *mutex);
int osMutexUnlock(os_mutex *mutex);
int osMutexDelete(os_mutex *mutex);

// The maximum count is accepted and not enforced.
int osSemaphoreCreate(os_semaphore *sem, int initial_count, int max_count);
// Resumes after signal interruptions; returns only once the count was lowered
// (or on a real failure).
int osSemaphoreWait(os_semaphore *sem);
int osSemaphorePost(os_semaphore *sem);
int osSemaphoreDelete(os_semaphore *sem);

namespace tavrel
{
   // Non-recursive mutex.
   class OsLock
   {
   public:
      OsLock();
      ~OsLock();

      OsLock(const OsLock &) = delete;
      OsLock &operator=(const OsLock &) = delete;

      void Lock();
      void Unlock();

   private:
      os_mutex _mutex;
   };

   class OsSemaphore
   {
   public:
      OsSemaphore(int initial_count, int max_count);
      ~OsSemaphore();

      OsSemaphore(const OsSemaphore &) = delete;
      OsSemaphore &operator=(const OsSemaphore &) = delete;

      void Wait();
      void Post();

   private:
      os_semaphore _sem;
   };

   // Scope lock; a null lock means nothing to release.
   template <typename Lock, bool Flag> class OsLockerT;

   template <> class OsLockerT<OsLock, false>
   {
   public:
      explicit OsLockerT(OsLock &lock) : _lock(&lock)
      {
         _lock->Lock();
      }

      explicit OsLockerT(OsLock *lock) : _lock(lock)
      {
         if (_lock != nullptr)
            _lock->Lock();
      }

      ~OsLockerT()
      {
         if (_lock != nullptr)
            _lock->Unlock();
      }

      OsLockerT(const OsLockerT &) = delete;
      OsLockerT &operator=(const OsLockerT &) = delete;

   private:
      OsLock *_lock;
   };

   typedef OsLockerT<OsLock, false> OsLocker;

   // Synchronous one-slot channel: a send returns only after exactly one
   // receiver has copied the message.
   class OsMessageSystem
   {
   public:
      OsMessageSystem();
      ~OsMessageSystem();

      OsMessageSystem(const OsMessageSystem &) = delete;
      OsMessageSystem &operator=(const OsMessageSystem &) = delete;

      void SendMsg(int code, void *parameter);
      // parameter may be null; the code is still received.
      void RecvMsg(int *code, void **parameter);

   private:
      OsSemaphore _ready;
      OsSemaphore _taken;
      OsLock _send_lock;
      OsLock _recv_lock;
      int _code;
      void *_parameter;
   };

   // The process-wide lock under which lazily built statics are constructed.
   OsLock &osStaticObjConstructionLock();

} // namespace tavrel

#endif
