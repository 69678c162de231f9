/*
 * Supplies the definitions behind ZeltoError, using the text "core".
 */
#include "search_core/zelto_error.h"

namespace tavrel
{
   TAVREL_IMPLEMENT_EXCEPTION(ZeltoError, "core")
} // namespace tavrel
