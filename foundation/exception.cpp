#include "foundation/exception.h"

#include <cstdio>
#include <cstring>

namespace tavrel
{
   namespace
   {
      // Appends text to a message buffer, keeping it within MESSAGE_SIZE - 1
      // characters and zero-terminated.
      void _appendCut(char *dest, size_t &len, const char *text)
      {
         size_t add = strlen(text);
         size_t room = (Exception::MESSAGE_SIZE - 1) - len;
         if (add > room)
            add = room;
         memcpy(dest + len, text, add);
         len += add;
         dest[len] = 0;
      }
   } // namespace

   Exception::Exception() : _code(-1)
   {
      strcpy(_message, "unknown error");
   }

   Exception::Exception(const char *format, ...) : _code(-1)
   {
      va_list args;
      va_start(args, format);
      _init(format, args);
      va_end(args);
   }

   Exception::Exception(const Exception &other) : _code(-1)
   {
      other._cloneTo(this);
   }

   Exception &Exception::operator=(const Exception &other)
   {
      if (this != &other)
         other._cloneTo(this);
      return *this;
   }

   Exception::~Exception()
   {
   }

   Exception *Exception::clone() const
   {
      Exception *copy = new Exception();
      _cloneTo(copy);
      return copy;
   }

   void Exception::throwSelf() const
   {
      throw Exception(*this);
   }

   void Exception::appendMessage(const char *format, ...)
   {
      char work[MESSAGE_SIZE];
      va_list args;
      va_start(args, format);
      vsnprintf(work, sizeof(work), format, args);
      va_end(args);

      size_t len = strlen(_message);
      _appendCut(_message, len, work);
   }

   void Exception::_init(const char *format, va_list args)
   {
      vsnprintf(_message, sizeof(_message), format, args);
   }

   void Exception::_init(const char *prefix, const char *format, va_list args)
   {
      // The formatted text is built first and the prefix joined to it as plain
      // text, so a '%' in a prefix can never be read as a conversion.
      char work[MESSAGE_SIZE];
      vsnprintf(work, sizeof(work), format, args);
      size_t len = 0;
      _appendCut(_message, len, prefix);
      _appendCut(_message, len, ": ");
      _appendCut(_message, len, work);
   }

   void Exception::_cloneTo(Exception *dest) const
   {
      dest->_code = _code;
      memcpy(dest->_message, _message, sizeof(_message));
   }
} // namespace tavrel
