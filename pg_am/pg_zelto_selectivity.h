#ifndef ZELTO_PG_AM_PG_ZELTO_SELECTIVITY_H
#define ZELTO_PG_AM_PG_ZELTO_SELECTIVITY_H

#include "pg_common/pg_server.h"
#include "pg_core/zelto_pg_estimate.h"

extern "C"
{
#include "nodes/pathnodes.h"
}

namespace tavrel
{
   // The index's estimate of the search condition of strategy `strategy` whose search argument is
   // `argument` (a Const, or any other expression, which the index can not look at), for the index
   // `index` of the planner: false when there is none, for whatever reason (the planner then takes the
   // kind's default). Never raises a C++ exception; a server error only as the server's own calls raise it.
   bool zeltoPgIndexEstimate(IndexOptInfo *index, int strategy, Node *argument, ZeltoPgEstimate &out);
} // namespace tavrel

#endif
