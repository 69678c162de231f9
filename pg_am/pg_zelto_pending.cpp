#include "pg_am/pg_zelto_pending.h"

#include "foundation/array.h"
#include "foundation/auto_ptr.h"
#include "foundation/ptr_array.h"
#include "pg_common/zelto_pg_error.h"
#include "pg_common/zelto_pg_text.h"
#include "pg_core/zelto_pg_build.h"
#include "pg_core/zelto_pg_build_engine.h"

extern "C"
{
#include "executor/executor.h"
#include "tcop/utility.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

   IndexBuildResult *zelto_build(Relation heap, Relation index, IndexInfo *indexInfo);
}

#undef printf
#undef snprintf

namespace tavrel
{
   namespace
   {
      // Rows queued before a batch is stored: enough to spread the writers' lock, the commit and the
      // shadow rows over many rows, and the writes of the fingerprint bit pages (each commit touches
      // nearly all of them) over a few thousand; a batch goes in several commits, so that worker threads
      // prepare each part while the one before it is written. Fewer when the values are large, so that
      // the queue never holds much memory.
      const int BATCH_ROWS = 16 * ZeltoPgBuild::PART_ROWS;
      const size_t BATCH_BYTES = 32 << 20;

      enum RowState
      {
         // waiting to be stored
         QUEUED,
         // being stored by the running flush
         FLUSHING,
         // visible in the index, its shadow rows missing (written in a subtransaction that was rolled back)
         STORED,
         // visible in the index, its shadow rows written by subtransaction `written`, deeper than the row's
         // own: should that one roll back, they are written again
         SHADOWED,
         // nothing more to do
         DONE
      };

      struct PendingRow
      {
         Oid index;
         Oid file;
         // the subtransaction that inserted the heap row
         SubTransactionId subxact;
         SubTransactionId written;
         // the executor depth at the insert, and the statement's IndexInfo (only compared): an executor's
         // end stores the rows of its own statement and those queued deeper
         int level;
         const void *statement;
         int state;
         // tid and value; SHADOWED rows keep only the record
         AutoPtr<ZeltoPgBuildEngine::StructCache> row;
      };

      PtrArray<PendingRow> *pending = nullptr;
      // rows in state QUEUED, and the bytes of the values queued since the queue was last empty
      int queued = 0;
      size_t queued_bytes = 0;
      // Holds the queued values: a child of the transaction's context, made on first use.
      MemoryContext pending_context = nullptr;
      bool flushing = false;
      int executor_depth = 0;
      // The ii_AmCache of a statement's IndexInfo once the statement has inserted a row into the index.
      char statement_mark;

      bool nothingPending()
      {
         return pending == nullptr || pending->size() == 0;
      }

      void serverCall(const std::function<void()> &body)
      {
         ZeltoPgGuard guard;
         if (!guard.run(body))
            throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
      }

      // Drops the rows marked DONE, keeping the order of the others; allocates nothing, so that the
      // transaction callbacks can use it.
      void compact() noexcept
      {
         int kept = 0;
         for (int i = 0; i < pending->size(); i++)
         {
            PendingRow *p = pending->release(i);
            if (p->state == DONE)
               delete p;
            else
               pending->set(kept++, p);
         }
         while (pending->size() > kept)
            pending->pop();
      }

      void dropAll() noexcept
      {
         if (pending != nullptr)
         {
            // the values go before their context does, with the transaction
            delete pending;
            pending = nullptr;
         }
         queued = 0;
         queued_bytes = 0;
         pending_context = nullptr;
      }

      // Lends rows to a cache list for the build's batch calls; the rows stay the queue's.
      struct LentRows
      {
         ZeltoPgBuildEngine::CacheList list;
         Array<PendingRow *> rows;

         void add(PendingRow *p)
         {
            list.add(p->row.get());
            rows.push(p);
         }
         ~LentRows()
         {
            for (int i = 0; i < list.size(); i++)
               list.release(i);
         }
      };

      struct OpenIndex
      {
         Relation rel = nullptr;
         ~OpenIndex()
         {
            if (rel == nullptr)
               return;
            Relation r = rel;
            ZeltoPgGuard guard;
            guard.run([&] { index_close(r, NoLock); });
         }
      };

      // Which rows a flush stores: those of the index `only` (InvalidOid for every index); with above 0 or
      // more only those queued at an executor depth beyond it or by one of the statements.
      struct Filter
      {
         Oid only = InvalidOid;
         int above = -1;
         const Array<const void *> *statements = nullptr;
      };

      bool wanted(const PendingRow &p, const Filter &filter)
      {
         if ((p.state != QUEUED && p.state != STORED) || (filter.only != InvalidOid && p.index != filter.only))
            return false;
         if (filter.above < 0 || p.level > filter.above)
            return true;
         if (filter.statements != nullptr)
            for (int i = 0; i < filter.statements->size(); i++)
               if ((*filter.statements)[i] == p.statement)
                  return true;
         return false;
      }

      // The wanted rows of one index: stored as one batch, then their shadow rows (also those of rows
      // whose shadow rows were rolled back).
      void storeIndexRows(Oid index, Oid file, const Filter &filter, SubTransactionId current)
      {
         Array<PendingRow *> group;
         for (int i = 0; i < pending->size(); i++)
         {
            PendingRow *p = pending->at(i);
            if (p->index == index && p->file == file && wanted(*p, filter))
               group.push(p);
         }
         OpenIndex open;
         bool exists = false;
         BlockNumber blocks = 0;
         serverCall([&] {
            exists = SearchSysCacheExists1(RELOID, ObjectIdGetDatum(index));
            if (exists)
            {
               // the inserting statement holds its lock
               open.rel = index_open(index, RowExclusiveLock);
               blocks = RelationGetNumberOfBlocks(open.rel);
            }
         });
         Relation rel = open.rel;
         if (rel == nullptr || rel->rd_node.relNode != file || rel->rd_indam == nullptr || rel->rd_indam->ambuild != zelto_build)
         {
            // dropped, emptied or rebuilt since: the rows went with the index they were queued for
            for (int i = 0; i < group.size(); i++)
            {
               if (group[i]->state == QUEUED)
                  queued--;
               group[i]->state = DONE;
            }
            return;
         }
         if (blocks == 0)
         {
            // an unlogged index after a crash reset: the single insert lays it out again
            for (int i = 0; i < group.size(); i++)
            {
               PendingRow *p = group[i];
               if (p->state == QUEUED)
               {
                  queued--;
                  p->state = FLUSHING;
                  zeltoPgStoreRow(rel, &p->row->tid, p->row->text->getDatum());
               }
               p->state = DONE;
            }
            return;
         }

         ZeltoPgBuild build(rel, nullptr, nullptr, false);
         // The shadow rows of stored rows, written together.
         auto shadowRows = [&](const Array<PendingRow *> &rows, int from, int to) {
            LentRows shadow;
            for (int i = from; i < to; i++)
               if (rows[i]->state == STORED)
                  shadow.add(rows[i]);
            build.insertShadowRows(shadow.list);
            for (int i = 0; i < shadow.rows.size(); i++)
            {
               PendingRow *p = shadow.rows[i];
               p->written = current;
               p->state = SHADOWED;
               if (p->subxact == current || p->row->data.get() == nullptr)
               {
                  p->state = DONE;
                  build.recycleRecord(p->row->data);
               }
               else
                  p->row->text.reset(nullptr);
            }
         };
         {
            LentRows store;
            for (int i = 0; i < group.size(); i++)
            {
               PendingRow *p = group[i];
               if (p->state != QUEUED)
                  continue;
               queued--;
               p->state = FLUSHING;
               p->written = current;
               p->row->data.reset(nullptr);
               store.add(p);
            }
            // each commit's rows take their shadow rows at once: with workers, while they prepare the next
            // part of the batch
            int shadowed = 0;
            if (store.list.size() > 0)
               build.insertStructures(store.list, [&](int end) {
                  for (int i = shadowed; i < end; i++)
                     store.rows[i]->state = STORED;
                  shadowRows(store.rows, shadowed, end);
                  shadowed = end;
               });
         }
         // rows stored before whose shadow rows were rolled back
         shadowRows(group, 0, group.size());
      }

      void flushRows(const Filter &filter)
      {
         if (flushing || nothingPending() || !IsTransactionState())
            return;
         // the flush's own statements (shadow rows) end executors too
         struct Flushing
         {
            Flushing()
            {
               flushing = true;
            }
            ~Flushing()
            {
               flushing = false;
            }
         } mark;
         SubTransactionId current = GetCurrentSubTransactionId();
         for (;;)
         {
            int first = -1;
            for (int i = 0; i < pending->size() && first < 0; i++)
               if (wanted(*pending->at(i), filter))
                  first = i;
            if (first < 0)
               break;
            PendingRow *p = pending->at(first);
            storeIndexRows(p->index, p->file, filter, current);
            compact();
         }
         if (queued == 0)
            queued_bytes = 0;
      }

      void addStatements(List *resultRelations, Array<const void *> &out)
      {
         ListCell *cell;
         foreach (cell, resultRelations)
         {
            ResultRelInfo *info = (ResultRelInfo *)lfirst(cell);
            for (int i = 0; i < info->ri_NumIndices; i++)
               out.push(info->ri_IndexRelationInfo[i]);
         }
      }

      // estate null: every row. Hooks run also where no snapshot is set (the commit, the close of a
      // cursor); the shadow statements need one.
      void flushFromHook(EState *estate, int above)
      {
         if (flushing || nothingPending() || !IsTransactionState())
            return;
         bool pushed = false;
         if (!ActiveSnapshotSet())
         {
            PushActiveSnapshot(GetTransactionSnapshot());
            pushed = true;
         }
         ZELTO_PG_ENTRY([&] {
            Filter filter;
            Array<const void *> statements;
            if (estate != nullptr)
            {
               addStatements(estate->es_opened_result_relations, statements);
               addStatements(estate->es_tuple_routing_result_relations, statements);
               filter.above = above;
               filter.statements = &statements;
            }
            flushRows(filter);
         });
         if (pushed)
            PopActiveSnapshot();
      }

      ExecutorRun_hook_type previous_run = nullptr;
      ExecutorFinish_hook_type previous_finish = nullptr;
      ExecutorEnd_hook_type previous_end = nullptr;
      ProcessUtility_hook_type previous_utility = nullptr;
   } // namespace

   bool zeltoPgQueueRow(Relation index, ItemPointer tid, Datum value, IndexInfo *indexInfo)
   {
      if (indexInfo == nullptr || flushing)
         return false;
      // a statement's first row takes the single insert: a one-row statement stays as fast as it was
      if (indexInfo->ii_AmCache != (void *)&statement_mark)
      {
         indexInfo->ii_AmCache = (void *)&statement_mark;
         return false;
      }
      SubTransactionId subxact = InvalidSubTransactionId;
      serverCall([&] {
         if (pending_context == nullptr)
            pending_context = AllocSetContextCreate(TopTransactionContext, "zelto queued rows", ALLOCSET_DEFAULT_SIZES);
         subxact = GetCurrentSubTransactionId();
      });
      if (pending == nullptr)
         pending = new PtrArray<PendingRow>();
      AutoPtr<PendingRow> p(new PendingRow());
      p->index = RelationGetRelid(index);
      p->file = index->rd_node.relNode;
      p->subxact = subxact;
      p->written = InvalidSubTransactionId;
      p->level = executor_depth;
      p->statement = indexInfo;
      p->state = QUEUED;
      p->row.reset(new ZeltoPgBuildEngine::StructCache());
      p->row->tid = *tid;
      MemoryContext previous = MemoryContextSwitchTo(pending_context);
      try
      {
         p->row->text.reset(new ZeltoPgText(value));
      }
      catch (...)
      {
         MemoryContextSwitchTo(previous);
         throw;
      }
      MemoryContextSwitchTo(previous);
      int length = 0;
      p->row->text->getText(length);
      pending->add(p.get());
      p.release();
      queued++;
      queued_bytes += (size_t)length;
      if (queued >= BATCH_ROWS || queued_bytes >= BATCH_BYTES)
         flushRows(Filter());
      return true;
   }

   void zeltoPgFlushIndex(Relation index)
   {
      if (nothingPending())
         return;
      Filter filter;
      filter.only = RelationGetRelid(index);
      flushRows(filter);
   }
} // namespace tavrel

using namespace tavrel;

extern "C"
{
   static void zelto_executor_run(QueryDesc *queryDesc, ScanDirection direction, uint64 count, bool execute_once)
   {
      executor_depth++;
      PG_TRY();
      {
         if (previous_run != nullptr)
            previous_run(queryDesc, direction, count, execute_once);
         else
            standard_ExecutorRun(queryDesc, direction, count, execute_once);
      }
      PG_FINALLY();
      {
         executor_depth--;
      }
      PG_END_TRY();
   }

   // After-row triggers and data-modifying WITH queries run here.
   static void zelto_executor_finish(QueryDesc *queryDesc)
   {
      executor_depth++;
      PG_TRY();
      {
         if (previous_finish != nullptr)
            previous_finish(queryDesc);
         else
            standard_ExecutorFinish(queryDesc);
      }
      PG_FINALLY();
      {
         executor_depth--;
      }
      PG_END_TRY();
   }

   // The rows of this executor and of those it ran; rows of an outer statement still running wait for
   // its end (a scan of their index stores them earlier).
   static void zelto_executor_end(QueryDesc *queryDesc)
   {
      flushFromHook(queryDesc->estate, executor_depth);
      if (previous_end != nullptr)
         previous_end(queryDesc);
      else
         standard_ExecutorEnd(queryDesc);
   }

   // COPY FROM inserts without an executor run; DROP, TRUNCATE, REINDEX and the like must find every row
   // stored, and so must anything a utility statement runs. A rollback drops what it undoes instead, and
   // must not fail storing it.
   static void zelto_process_utility(PlannedStmt *pstmt, const char *queryString, bool readOnlyTree, ProcessUtilityContext context,
                                     ParamListInfo params, QueryEnvironment *queryEnv, DestReceiver *dest, QueryCompletion *qc)
   {
      Node *statement = pstmt->utilityStmt;
      bool rollback = statement != nullptr && IsA(statement, TransactionStmt) &&
                      (((TransactionStmt *)statement)->kind == TRANS_STMT_ROLLBACK ||
                       ((TransactionStmt *)statement)->kind == TRANS_STMT_ROLLBACK_TO ||
                       ((TransactionStmt *)statement)->kind == TRANS_STMT_ROLLBACK_PREPARED);
      if (!rollback)
         flushFromHook(nullptr, -1);
      if (previous_utility != nullptr)
         previous_utility(pstmt, queryString, readOnlyTree, context, params, queryEnv, dest, qc);
      else
         standard_ProcessUtility(pstmt, queryString, readOnlyTree, context, params, queryEnv, dest, qc);
      if (!rollback)
         flushFromHook(nullptr, -1);
   }

   static void zelto_xact_callback(XactEvent event, void *)
   {
      switch (event)
      {
      case XACT_EVENT_PRE_COMMIT:
      case XACT_EVENT_PARALLEL_PRE_COMMIT:
      case XACT_EVENT_PRE_PREPARE:
         flushFromHook(nullptr, -1);
         break;
      default:
         dropAll();
         break;
      }
   }

   static void zelto_subxact_callback(SubXactEvent event, SubTransactionId mySubid, SubTransactionId parentSubid, void *)
   {
      if (nothingPending() || (event != SUBXACT_EVENT_COMMIT_SUB && event != SUBXACT_EVENT_ABORT_SUB))
         return;
      // Subtransaction ids grow: while mySubid runs, every id from mySubid up is its own or a child's.
      for (int i = 0; i < pending->size(); i++)
      {
         PendingRow *p = pending->at(i);
         if (event == SUBXACT_EVENT_COMMIT_SUB)
         {
            if (p->subxact >= mySubid)
               p->subxact = parentSubid;
            if (p->written != InvalidSubTransactionId && p->written >= mySubid)
               p->written = parentSubid;
            if (p->state == SHADOWED && p->written == p->subxact)
               p->state = DONE;
            continue;
         }
         if (p->subxact >= mySubid)
         {
            if (p->state == QUEUED)
               queued--;
            p->state = DONE;
         }
         else if (p->state == FLUSHING)
         {
            // its flush failed before the row became visible
            p->state = QUEUED;
            p->row->data.reset(nullptr);
            queued++;
         }
         else if (p->state == SHADOWED && p->written >= mySubid)
            p->state = STORED;
      }
      compact();
   }
}

namespace tavrel
{
   void zeltoPgInstallPendingHooks()
   {
      previous_run = ExecutorRun_hook;
      ExecutorRun_hook = zelto_executor_run;
      previous_finish = ExecutorFinish_hook;
      ExecutorFinish_hook = zelto_executor_finish;
      previous_end = ExecutorEnd_hook;
      ExecutorEnd_hook = zelto_executor_end;
      previous_utility = ProcessUtility_hook;
      ProcessUtility_hook = zelto_process_utility;
      RegisterXactCallback(zelto_xact_callback, nullptr);
      RegisterSubXactCallback(zelto_subxact_callback, nullptr);
   }
} // namespace tavrel
