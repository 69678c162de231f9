#ifndef ZELTO_SEARCH_CORE_ZELTO_SESSION_REGISTRY_H
#define ZELTO_SEARCH_CORE_ZELTO_SESSION_REGISTRY_H

#include "foundation/os_sync_wrapper.h"
#include "foundation/ptr_array.h"
#include "foundation/tlscont.h"

namespace tavrel
{
   // Per-session lists of objects found by an integer id: the search contexts
   // and the engine bundles. Every session has its own list, in creation
   // order, owning its objects; within a list no two objects share an id.
   //
   // T supplies, reachable from this class (make it a friend for private ones):
   //
   //    static OsLock _instances_lock;
   //    static _SessionLocalContainer<PtrArray<T>> TLSCONT__instances;
   //    static T *_createInstance(int id);  // a new object with that id
   //    int _instanceId() const;             // the id the registry finds it by
   //    a nested Error built from a printf format
   //
   // The class lock is held for the whole of every operation, the container's
   // own lock only while the session's list is fetched, so the order is always
   // class lock, then container lock. _createInstance runs under the class lock
   // and may use the registry of another class (never its own).
   template <typename T> class ZeltoSessionRegistry
   {
   public:
      // The calling session's object with the id, created and appended when
      // the session has none.
      static T *get(int id)
      {
         OsLocker locker(T::_instances_lock);
         PtrArray<T> &list = _list();
         int idx = _find(list, id);
         if (idx >= 0)
            return list[idx];

         T *created = T::_createInstance(id);
         try
         {
            list.add(created);
         }
         catch (...)
         {
            delete created;
            throw;
         }
         return created;
      }

      // The calling session's object with the id; raises when there is none.
      static T *existing(int id)
      {
         OsLocker locker(T::_instances_lock);
         PtrArray<T> &list = _list();
         int idx = _find(list, id);
         if (idx < 0)
            throw typename T::Error("context #%d not found", id);
         return list[idx];
      }

      // The calling session's object with the id, or null; creates nothing.
      static T *_get(int id)
      {
         OsLocker locker(T::_instances_lock);
         PtrArray<T> &list = _list();
         int idx = _find(list, id);
         return idx < 0 ? nullptr : list[idx];
      }

      // Deletes the calling session's object with the id, keeping the order of
      // the others; nothing happens when there is none. Whoever still refers
      // to the object is left dangling, so the system never calls it.
      static void remove(int id)
      {
         OsLocker locker(T::_instances_lock);
         PtrArray<T> &list = _list();
         int idx = _find(list, id);
         if (idx >= 0)
            list.remove(idx);
      }

      // The session's ids in ascending order: from begin() while below end(),
      // stepping with next(). Both are 0 for a session without objects.
      static int begin()
      {
         OsLocker locker(T::_instances_lock);
         PtrArray<T> &list = _list();
         if (list.size() == 0)
            return 0;
         int res = list[0]->_instanceId();
         for (int i = 1; i < list.size(); i++)
            if (list[i]->_instanceId() < res)
               res = list[i]->_instanceId();
         return res;
      }

      static int end()
      {
         OsLocker locker(T::_instances_lock);
         PtrArray<T> &list = _list();
         if (list.size() == 0)
            return 0;
         int res = list[0]->_instanceId();
         for (int i = 1; i < list.size(); i++)
            if (list[i]->_instanceId() > res)
               res = list[i]->_instanceId();
         return res + 1;
      }

      // The smallest id above the given one and below end(), else end().
      static int next(int id)
      {
         int res = end();
         OsLocker locker(T::_instances_lock);
         PtrArray<T> &list = _list();
         for (int i = 0; i < list.size(); i++)
         {
            int cur = list[i]->_instanceId();
            if (cur > id && cur < res)
               res = cur;
         }
         return res;
      }

   private:
      // The calling session's list; the container locks itself while it
      // looks the session up.
      static PtrArray<T> &_list()
      {
         return T::TLSCONT__instances.getLocalCopy(_SIDManager::getInst().getSessionId());
      }

      static int _find(const PtrArray<T> &list, int id)
      {
         for (int i = 0; i < list.size(); i++)
            if (list[i]->_instanceId() == id)
               return i;
         return -1;
      }
   };
} // namespace tavrel

#endif
