#include "foundation/tlscont.h"

namespace tavrel
{
   IMPL_ERROR(_SIDManager, "TLS")

   namespace
   {
      // The per-thread cell lives in the thread's own storage, so it goes
      // away with the thread instead of leaking once per worker thread.
      thread_local unsigned long long tls_session_cell;
   } // namespace

   // The lock is defined first: it must exist before the manager is built.
   OsLock _SIDManager::_lock;
   _SIDManager _SIDManager::_instance;

   _SIDManager &_SIDManager::getInst()
   {
      return _instance;
   }

   _SIDManager::_SIDManager() : _lastNewSID(0)
   {
      if (osTlsAlloc(&_tlsIdx) == 0)
         throw Error("can't allocate thread local storage cell");
   }

   _SIDManager::~_SIDManager()
   {
      osTlsFree(_tlsIdx);
   }

   unsigned long long *_SIDManager::_getID() const
   {
      void *value = nullptr;
      osTlsGetValue(&value, _tlsIdx);
      return (unsigned long long *)value;
   }

   unsigned long long _SIDManager::getSessionId()
   {
      // only the owning thread writes its cell, so no lock is needed here
      unsigned long long *cell = _getID();
      if (cell != nullptr)
         return *cell;

      unsigned long long id = allocSessionId();
      setSessionId(id);
      return id;
   }

   unsigned long long _SIDManager::allocSessionId()
   {
      OsLocker locker(_lock);

      if (_vacantSIDs.size() > 0)
         return _vacantSIDs.pop();

      while (_allSIDs.find(_lastNewSID) != -1)
         _lastNewSID++;
      _allSIDs.insert(_lastNewSID);
      return _lastNewSID++;
   }

   void _SIDManager::setSessionId(unsigned long long id)
   {
      OsLocker locker(_lock);

      _allSIDs.findOrInsert(id);

      unsigned long long *cell = _getID();
      if (cell != nullptr)
         *cell = id;
      else
      {
         tls_session_cell = id;
         osTlsSetValue(_tlsIdx, &tls_session_cell);
      }
   }

   void _SIDManager::releaseSessionId(unsigned long long id)
   {
      OsLocker locker(_lock);

      // A second release of the same id would hand it to two later
      // allocations; the stack stays short (ids released and not yet taken
      // again), so a scan is cheap.
      for (int i = 0; i < _vacantSIDs.size(); i++)
         if (_vacantSIDs[i] == id)
            return;

      // An id that was never handed out is recorded as used, so the counter
      // cannot hand it out a second time after it has been reused.
      _allSIDs.findOrInsert(id);
      _vacantSIDs.push(id);
   }

} // namespace tavrel
