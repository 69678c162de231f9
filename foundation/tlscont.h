#ifndef TAVREL_FOUNDATION_TLSCONT_H
#define TAVREL_FOUNDATION_TLSCONT_H

#include "foundation/array.h"
#include "foundation/auto_ptr.h"
#include "foundation/exception.h"
#include "foundation/os_sync_wrapper.h"
#include "foundation/os_tls.h"
#include "foundation/red_black.h"
#include "foundation/reusable_obj.h"

namespace tavrel
{
   // Session ids: every thread has a current 64-bit session id; per-session
   // state is kept by id, not by thread, so a thread can switch to another
   // session and worker threads can take over their owner's session.
   class _SIDManager
   {
   public:
      DECL_ERROR;

      static _SIDManager &getInst();

      ~_SIDManager();

      // The calling thread's current id; a thread without one gets a new id.
      unsigned long long getSessionId();
      // A new id (the most recently released one first); the calling
      // thread's current id is not changed.
      unsigned long long allocSessionId();
      // Makes the id current for the calling thread and records it as used.
      void setSessionId(unsigned long long id);
      // Makes the id available to a later allocSessionId. Releasing an id
      // that is already waiting for reuse is ignored.
      void releaseSessionId(unsigned long long id);

   protected:
      // The calling thread's cell, or null when it has none.
      unsigned long long *_getID() const;

   private:
      _SIDManager();
      _SIDManager(const _SIDManager &) = delete;
      _SIDManager &operator=(const _SIDManager &) = delete;

      os_tls_key _tlsIdx;
      RedBlackSet<unsigned long long> _allSIDs;
      unsigned long long _lastNewSID;
      Array<unsigned long long> _vacantSIDs;

      static OsLock _lock;
      static _SIDManager _instance;
   };

   // Process-wide map from session id to one owned T, created on first
   // access and kept until the process ends (also across the release and
   // reuse of the id). Declare instances with static storage duration only.
   template <typename T> class _SessionLocalContainer
   {
   public:
      T &getLocalCopy()
      {
         return getLocalCopy(_SIDManager::getInst().getSessionId());
      }

      T &getLocalCopy(unsigned long long id)
      {
         OsLocker locker(_lock.ref());

         AutoPtr<T> &holder = _map.findOrInsert(id);
         // a failed construction leaves an empty holder to be retried
         if (holder.get() == nullptr)
            holder.reset(new T());
         return holder.ref();
      }

   private:
      RedBlackObjMap<unsigned long long, AutoPtr<T>> _map;
      ThreadSafeStaticObj<OsLock> _lock;
   };

} // namespace tavrel

#endif
