/*
 * Wraps the mutex and semaphore calls in objects that create in the constructor and destroy in the
 * destructor, and builds a message channel on them. A sender fills the slot, posts _ready and
 * sleeps on _taken until a receiver has copied the slot.
 */
#include "foundation/os_sync_wrapper.h"

namespace tavrel
{
   OsLock::OsLock()
   {
      osMutexCreate(&_mutex);
   }

   OsLock::~OsLock()
   {
      osMutexDelete(&_mutex);
   }

   void OsLock::Lock()
   {
      osMutexLock(&_mutex);
   }

   void OsLock::Unlock()
   {
      osMutexUnlock(&_mutex);
   }

   OsSemaphore::OsSemaphore(int initial_count, int max_count)
   {
      osSemaphoreCreate(&_sem, initial_count, max_count);
   }

   OsSemaphore::~OsSemaphore()
   {
      osSemaphoreDelete(&_sem);
   }

   void OsSemaphore::Wait()
   {
      osSemaphoreWait(&_sem);
   }

   void OsSemaphore::Post()
   {
      osSemaphorePost(&_sem);
   }

   OsMessageSystem::OsMessageSystem() : _ready(0, 1), _taken(0, 1), _code(0), _parameter(nullptr)
   {
   }

   OsMessageSystem::~OsMessageSystem()
   {
   }

   void OsMessageSystem::SendMsg(int code, void *parameter)
   {
      // Held until the receiver has answered, so that a second sender cannot overwrite the slot.
      OsLocker locker(_send_lock);
      _code = code;
      _parameter = parameter;
      _ready.Post();
      _taken.Wait();
   }

   void OsMessageSystem::RecvMsg(int *code, void **parameter)
   {
      OsLocker locker(_recv_lock);
      _ready.Wait();
      *code = _code;
      if (parameter != nullptr)
         *parameter = _parameter;
      _taken.Post();
   }

   OsLock &osStaticObjConstructionLock()
   {
      // Built on first use, which the language makes thread-safe, so initialisers of other statics
      // can call this too.
      static OsLock _static_obj_construction_lock;
      return _static_obj_construction_lock;
   }
} // namespace tavrel
