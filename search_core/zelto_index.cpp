#include "search_core/zelto_index.h"
