/*
 * Owns one heap object and deletes it when the holder dies or is given a different pointer.
 * Copying is disabled because two holders would delete the same object twice.
 */
#ifndef TAVREL_FOUNDATION_AUTO_PTR_H
#define TAVREL_FOUNDATION_AUTO_PTR_H

#include "foundation/exception.h"

namespace tavrel
{
   // Owning pointer; an empty holder refuses to be dereferenced.
   template <typename T> class AutoPtr
   {
   public:
      AutoPtr() : _ptr(nullptr)
      {
      }

      explicit AutoPtr(T *ptr) : _ptr(ptr)
      {
      }

      ~AutoPtr()
      {
         delete _ptr;
      }

      AutoPtr(const AutoPtr &) = delete;
      AutoPtr &operator=(const AutoPtr &) = delete;

      T *get() const
      {
         return _ptr;
      }

      T &ref() const
      {
         if (_ptr == nullptr)
            throw AutoPtrError("no reference");
         return *_ptr;
      }

      T *operator->() const
      {
         if (_ptr == nullptr)
            throw AutoPtrError("no reference");
         return _ptr;
      }

      // The holder is left empty, so deleting the object becomes the caller's duty.
      T *release()
      {
         if (_ptr == nullptr)
            throw AutoPtrError("nothing to release");
         T *p = _ptr;
         _ptr = nullptr;
         return p;
      }

      // Passing the pointer already held does nothing; deleting it would leave the holder
      // dangling. Otherwise the new pointer is in place before the old object's destructor runs.
      void reset(T *ptr)
      {
         if (ptr != _ptr)
         {
            T *old = _ptr;
            _ptr = ptr;
            delete old;
         }
      }

      void create()
      {
         reset(new T());
      }

   protected:
      T *_ptr;
   };

} // namespace tavrel

#endif
