#ifndef __pg_server_h__
#define __pg_server_h__

// The server's headers are C: every module source includes them through this one place.
extern "C" {
#include "postgres.h"
#include "fmgr.h"
#include "utils/builtins.h"
}

#endif
