#ifndef ZELTO_SEARCH_CORE_ZELTO_ERROR_H
#define ZELTO_SEARCH_CORE_ZELTO_ERROR_H

#include "foundation/exception.h"

namespace tavrel
{
   // The exception of the core interface. It lives with the search engines so
   // that their text readers can raise it without depending on the C API; the
   // API's functions catch it and keep its message as the session's error.
   TAVREL_DECLARE_EXCEPTION(ZeltoError);
} // namespace tavrel

#endif
