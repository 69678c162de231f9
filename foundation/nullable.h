#ifndef TAVREL_FOUNDATION_NULLABLE_H
#define TAVREL_FOUNDATION_NULLABLE_H

#include "foundation/exception.h"

namespace tavrel
{
   // A value with a set flag, for settings that have no default.
   template <typename T> class Nullable
   {
   public:
      Nullable() : _value(), _has_value(false), _variable_name("<Undefined>")
      {
      }

      void set(const T &value)
      {
         _value = value;
         _has_value = true;
      }

      const T &get() const
      {
         if (!_has_value)
            throw NullableError("%s variable was not set", _variable_name);
         return _value;
      }

      bool hasValue() const
      {
         return _has_value;
      }

      void reset()
      {
         _has_value = false;
      }

      // The name is not copied and must outlive the holder.
      void setName(const char *variable_name)
      {
         _variable_name = variable_name;
      }

   protected:
      T _value;
      bool _has_value;
      const char *_variable_name;
   };

} // namespace tavrel

#endif
