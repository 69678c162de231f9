#ifndef ZELTO_PG_AM_PG_ZELTO_PENDING_H
#define ZELTO_PG_AM_PG_ZELTO_PENDING_H

// Rows of statements that insert many rows: from its second row into an index a statement's rows are
// queued in the backend and stored in batches, like the rows of a build. The queue is stored before
// anything can need it: at the end of every executor run (its own rows and those of deeper runs), before
// and after every utility statement, before a scan or a vacuum of the index, and before the transaction
// commits or is prepared. It is dropped with its (sub)transaction.

#include "pg_common/pg_server.h"

extern "C"
{
#include "nodes/execnodes.h"
}

namespace tavrel
{
   // Stores one row at once (the access method's own insert).
   bool zeltoPgStoreRow(Relation index, ItemPointer tid, Datum value);

   // Queues the row when its statement has inserted into the index before; false when the caller stores
   // it now. May store a full batch.
   bool zeltoPgQueueRow(Relation index, ItemPointer tid, Datum value, IndexInfo *indexInfo);

   // Stores the rows queued for the index (a scan or a vacuum is about to read it).
   void zeltoPgFlushIndex(Relation index);

   // Executor, utility and transaction hooks, installed once when the module is loaded.
   void zeltoPgInstallPendingHooks();
} // namespace tavrel

#endif
