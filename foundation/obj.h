/*
 * Keeps raw storage for one T and a flag that tells whether an object lives in it. The flag guards
 * every access: ref() and the arrows throw on an empty holder, while get() returns null. Copying
 * is disabled, since a byte copy would leave two owners of one object.
 */
#ifndef TAVREL_FOUNDATION_OBJ_H
#define TAVREL_FOUNDATION_OBJ_H

#include <new>
#include <utility>

#include "foundation/exception.h"

namespace tavrel
{
   // Optional object built in place inside its owner, with constructor
   // arguments known late; never allocates.
   template <typename T> class Obj
   {
   public:
      Obj() : _initialized(false)
      {
      }

      ~Obj()
      {
         free();
      }

      Obj(const Obj &) = delete;
      Obj &operator=(const Obj &) = delete;

      template <typename... Args> T &create(Args &&...args)
      {
         if (_initialized)
            throw ObjError("create(): already have object");
         ::new ((void *)_storage) T(std::forward<Args>(args)...);
         // Set only after the constructor returns: if it throws, the holder stays empty and no
         // destructor runs on a half-built object.
         _initialized = true;
         return *_ptr();
      }

      T &ref()
      {
         if (!_initialized)
            throw ObjError("no object");
         return *_ptr();
      }

      const T &ref() const
      {
         if (!_initialized)
            throw ObjError("no object");
         return *_ptr();
      }

      T *operator->()
      {
         return &ref();
      }

      const T *operator->() const
      {
         return &ref();
      }

      T *get()
      {
         return _initialized ? _ptr() : nullptr;
      }

      const T *get() const
      {
         return _initialized ? _ptr() : nullptr;
      }

      void free()
      {
         if (_initialized)
         {
            _ptr()->~T();
            // With the flag down, a second free() does nothing and create() may be called again.
            _initialized = false;
         }
      }

   protected:
      alignas(T) unsigned char _storage[sizeof(T)];
      bool _initialized;

      T *_ptr()
      {
         return std::launder(reinterpret_cast<T *>(_storage));
      }

      const T *_ptr() const
      {
         return std::launder(reinterpret_cast<const T *>(_storage));
      }
   };

} // namespace tavrel

#endif
