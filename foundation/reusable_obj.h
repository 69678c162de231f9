#ifndef TAVREL_FOUNDATION_REUSABLE_OBJ_H
#define TAVREL_FOUNDATION_REUSABLE_OBJ_H

#include <atomic>
#include <new>

#include "foundation/array.h"
#include "foundation/os_sync_wrapper.h"
#include "foundation/ptr_array.h"

namespace tavrel
{
   // A static object built on first use under the process-wide construction
   // lock. Declare it only with static or thread storage duration: it relies
   // on the zero-initialisation of that storage and works before its
   // declaration has run.
   template <typename T> class ThreadSafeStaticObj
   {
   public:
      ThreadSafeStaticObj() = default;
      ThreadSafeStaticObj(const ThreadSafeStaticObj &) = delete;
      ThreadSafeStaticObj &operator=(const ThreadSafeStaticObj &) = delete;

      ~ThreadSafeStaticObj()
      {
         if (_was_created.load(std::memory_order_acquire))
         {
            _obj->~T();
            _obj = nullptr;
            _was_created.store(false, std::memory_order_release);
         }
      }

      T *ptr()
      {
         if (!_was_created.load(std::memory_order_acquire))
         {
            OsLocker locker(osStaticObjConstructionLock());
            if (!_was_created.load(std::memory_order_relaxed))
            {
               _obj = ::new ((void *)_storage) T();
               // the flag is published last: a reader that sees it set also
               // sees the pointer and the constructed object
               _was_created.store(true, std::memory_order_release);
            }
         }
         return _obj;
      }

      T &ref()
      {
         return *ptr();
      }

   private:
      T *_obj;
      alignas(T) unsigned char _storage[sizeof(T)];
      std::atomic<bool> _was_created;
   };

   // Pool of heap objects that keep their contents (and buffers) between
   // uses. The object handed back last is lent first. Locked unless it is
   // one thread's own (see _ThreadReusableVariablesPool).
   template <typename T> class _ReusableVariablesPool
   {
   public:
      explicit _ReusableVariablesPool(bool locked = true) : is_valid(true), _locked(locked)
      {
      }

      ~_ReusableVariablesPool()
      {
         is_valid = false;
      }

      _ReusableVariablesPool(const _ReusableVariablesPool &) = delete;
      _ReusableVariablesPool &operator=(const _ReusableVariablesPool &) = delete;

      T &getVacant(int &idx)
      {
         if (!_locked)
            return _getVacant(idx);
         OsLocker locker(_lock);
         return _getVacant(idx);
      }

      void release(int idx)
      {
         if (!is_valid)
            return;
         if (!_locked)
         {
            _vacant.push(idx);
            return;
         }
         OsLocker locker(_lock);
         _vacant.push(idx);
      }

      bool isValid() const
      {
         return is_valid;
      }

      // Number of objects ever created and of those not lent out.
      int objectCount()
      {
         OsLocker locker(_lock);
         return _objects.size();
      }

      int vacantCount()
      {
         OsLocker locker(_lock);
         return _vacant.size();
      }

   private:
      T &_getVacant(int &idx)
      {
         if (_vacant.size() > 0)
            idx = _vacant.pop();
         else
         {
            T *obj = new T();
            try
            {
               _objects.add(obj);
            }
            catch (...)
            {
               delete obj;
               throw;
            }
            idx = _objects.size() - 1;
            // giving back must never allocate, so keep room for every object;
            // on failure the new object is simply never lent
            _vacant.reserve(_objects.size());
         }
         return *_objects[idx];
      }

      OsLock _lock;
      bool is_valid;
      const bool _locked;
      PtrArray<T> _objects;
      Array<int> _vacant;
   };

   // The pool of one thread's function-local scratch objects: only that
   // thread lends and takes them back, so no lock is needed, and a record's
   // preparation borrows hundreds of them.
   template <typename T> class _ThreadReusableVariablesPool : public _ReusableVariablesPool<T>
   {
   public:
      _ThreadReusableVariablesPool() : _ReusableVariablesPool<T>(false)
      {
      }
   };

   // Hands one borrowed object back to its pool when the scope ends.
   template <typename T> class _ReusableVariablesAutoRelease
   {
   public:
      _ReusableVariablesAutoRelease() : _idx(-1), _pool(nullptr)
      {
      }

      ~_ReusableVariablesAutoRelease()
      {
         if (_pool == nullptr)
            return;
         _pool->release(_idx);
      }

      _ReusableVariablesAutoRelease(const _ReusableVariablesAutoRelease &) = delete;
      _ReusableVariablesAutoRelease &operator=(const _ReusableVariablesAutoRelease &) = delete;

      void init(_ReusableVariablesPool<T> *pool, int idx)
      {
         _pool = pool;
         _idx = idx;
      }

   private:
      int _idx;
      _ReusableVariablesPool<T> *_pool;
   };

} // namespace tavrel

// Scratch objects.
//
// Function-local temporary (one pool per declaration and thread, shared by
// the thread's recursion levels; a thread's objects go when it ends):
//
//    TAVREL_POOL_LOCAL(Array<int>, stack);   // declares Array<int> &stack
//    stack.clear();                           // comes back with old contents
//
// Pooled class member: in the class body
//
//    TAVREL_POOL_MEMBER(Array<int>, _edges);  // guard, getter _GET__edges_REF, reference
//
// and in every constructor's initialiser list, in declaration order,
//
//    Foo::Foo() : TAVREL_POOL_MEMBER_INIT(_edges), ... { _edges.clear(); }
//
// The object goes back to the pool when the instance is destroyed. A class
// with pooled members cannot be copied. Types with commas need an alias first
// (using IntMap = RedBlackMap<int, int>;).
//
// A local never outlives its scope, so it is always given back on the thread
// that borrowed it: per-thread pools keep worker threads from queueing on one
// lock for every scratch object. Members may be given back on another thread
// and keep one pool per declaration.
#define TAVREL_POOL_LOCAL(TYPE, name)                                                                      \
   static thread_local ::tavrel::ThreadSafeStaticObj<::tavrel::_ThreadReusableVariablesPool<TYPE>> _POOL_##name; \
   ::tavrel::_ReusableVariablesAutoRelease<TYPE> _POOL_RELEASE_##name;                        \
   int _POOL_INDEX_##name;                                                                    \
   TYPE &name = _POOL_##name.ptr()->getVacant(_POOL_INDEX_##name);                             \
   _POOL_RELEASE_##name.init(_POOL_##name.ptr(), _POOL_INDEX_##name)

#define TAVREL_POOL_MEMBER(TYPE, name)                                                            \
   ::tavrel::_ReusableVariablesAutoRelease<TYPE> _POOL_RELEASE_##name;                             \
   static TYPE &_GET_##name##_REF(::tavrel::_ReusableVariablesAutoRelease<TYPE> &release)          \
   {                                                                                              \
      static ::tavrel::ThreadSafeStaticObj<::tavrel::_ReusableVariablesPool<TYPE>> pool;            \
      int idx;                                                                                    \
      TYPE &obj = pool.ptr()->getVacant(idx);                                                     \
      release.init(pool.ptr(), idx);                                                              \
      return obj;                                                                                 \
   }                                                                                              \
   TYPE &name

#define TAVREL_POOL_MEMBER_INIT(name) _POOL_RELEASE_##name(), name(_GET_##name##_REF(_POOL_RELEASE_##name))

#endif
