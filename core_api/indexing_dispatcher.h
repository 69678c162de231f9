#ifndef ZELTO_CORE_API_INDEXING_DISPATCHER_H
#define ZELTO_CORE_API_INDEXING_DISPATCHER_H

#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "foundation/array.h"
#include "foundation/chunk_storage.h"
#include "foundation/os_command_dispatcher.h"
#include "foundation/os_sync_wrapper.h"
#include "foundation/reusable_obj_array.h"
#include "search_core/navlo_index.h"
#include "search_core/tekro_index.h"

namespace tavrel
{
   class ZeltoIndex;

   namespace zelto_core
   {
      class ZeltoCore;
      class IndexingDispatcher;

      // The prepared records of one command and the messages of those that
      // could not be prepared. Kept by the dispatcher and reused.
      class IndexingCommandResult : public OsCommandResult
      {
      public:
         ~IndexingCommandResult() override;
         void clear() override;
         // The record object the next record is prepared in.
         virtual ZeltoIndex &getIndex(int i) = 0;

         Array<int> valid_record_ids;
         // getIndex position of each valid record
         Array<int> valid_indices;
         ChunkStorage error_messages;
         Array<int> error_record_ids;
      };

      // A batch of records carried to a worker and prepared there in order:
      // all records are computed first, then their compact forms are written
      // when the command's turn comes.
      class IndexingCommand : public OsCommand
      {
      public:
         IndexingCommand();
         ~IndexingCommand() override;
         void clear() override;
         void execute(OsCommandResult &result) override;

         ChunkStorage records;
         Array<int> record_ids;
         ZeltoCore *core;
         OsLock *lock;

      private:
         friend class IndexingDispatcher;

         // Returns false when the run was abandoned meanwhile.
         bool _computeRecords(IndexingCommandResult &result);
         void _writeRecords(IndexingCommandResult &result);
         // Records the failure of record i unless it is an internal error,
         // which is rethrown naming the record.
         void _recordFailure(Exception &ex, int i);

         // Per record: computed and waiting for its compact form, or failed
         // with the message at _message_of[i] in _messages.
         Array<char> _computed;
         Array<int> _message_of;
         ChunkStorage _messages;
         // First record whose compute raised an internal error, or -1; it is
         // raised in the command's turn, after the records before it are
         // written, as a record-at-a-time run would.
         int _internal_failure_at;
         std::exception_ptr _internal_failure;

         // Position of the command in its run, and the run's dispatcher.
         int _sequence;
         IndexingDispatcher *_dispatcher;
      };

      // zeltoIndexProcess's machinery: takes records through the caller's
      // next-record callback on the calling thread, prepares them on workers
      // and reports them back on the calling thread.
      //
      // Whatever the thread count, the shared compression dictionary grows
      // exactly as in a threadless run: a command computes its records at once
      // but writes their compact forms only when the command before it in the
      // run has written its own or failed. Once the dictionary is full it
      // never changes again, so from then on commands run freely.
      class IndexingDispatcher : public OsCommandDispatcher
      {
      public:
         typedef int (*GetNextRecordFunc)(void *context);
         typedef void (*ProcessResultFunc)(void *context);
         typedef void (*ProcessErrorFunc)(int id, void *context);

         IndexingDispatcher(ZeltoCore &core, int handling_order, bool same_session, int records_per_command);
         ~IndexingDispatcher() override;

         // Hands the records out to the workers and their results back, with
         // the ordering of the compact records, on workers that start with
         // every signal blocked, so that the host's signal handlers only ever
         // run on the calling thread. The workers take commands from a queue
         // that the calling thread keeps filled: they never wait for it while
         // it handles results.
         //
         // A next-record callback that answers PAUSE ends the call without
         // waiting for the records handed out: the workers go on with them,
         // and the next call hands back their results and carries on with
         // the same run (its dictionary order included). The threadless run
         // prepares everything it was given before it returns.
         void run(int nthreads);
         // The calling thread's stop: no further commands, results dropped.
         void markToTerminate();
         // True while a paused run keeps workers.
         bool isRunning() const
         {
            return _threads.size() > 0;
         }

         enum
         {
            PAUSE = 2,
            // as PAUSE, but the call first waits for every record handed out
            // (a part-filled command goes out now), and the workers stay
            DRAIN = 3
         };

         void *callback_context;
         GetNextRecordFunc get_next_record;
         ProcessResultFunc process_result;
         ProcessErrorFunc process_error;
         bool finished;
         ZeltoCore &core;
         int records_per_command;
         // records a run that starts hands out at least before it waits for a result
         int lookahead_records;
         OsLock compact_lock;

      protected:
         OsCommand *_allocateCommand() override;
         bool _setupCommand(OsCommand &command) override;
         void _handleResult(OsCommandResult &result) override;

         virtual void _exposeCurrentResult(int index, IndexingCommandResult &result) = 0;

      private:
         friend class IndexingCommand;

         bool _setupCommandRecords(IndexingCommand &command);
         void _restoreSignalMask();
         void _abandonRun();

         // The threaded run.
         struct Work
         {
            IndexingCommand *command;
            IndexingCommandResult *result;
            Exception *error;
         };
         static void *_workerStatic(void *self);
         void _worker();
         void _startWorkers(int nthreads);
         // Asks the workers to end once the queue is empty and waits for them.
         void _stopWorkers();
         void _pump();
         // Fills the command being filled; false when no record came.
         bool _fillCommand();
         void _dispatch(IndexingCommand *command);
         void _recycle(Work &work);
         void _dropRun();


         // Called by a command on its worker: false when the run was abandoned
         // while the command waited for its turn.
         bool _waitForTurn(int sequence);
         // The command of the sequence number has written everything it will.
         void _passTurn(int sequence);
         // Checks, with the turn held, whether the dictionary can still grow.
         void _checkDictionaryFull();
         bool _dictionaryFull();
         bool _isAbandoned();
         // A full dictionary is only read: its records are written without the lock.
         bool _dictionaryKnownFull()
         {
            return _dictionary_full.load(std::memory_order_acquire);
         }

         std::mutex _turn_mutex;
         std::condition_variable _turn_changed;
         int _turn;
         std::atomic<bool> _dictionary_full;
         std::atomic<bool> _abandoned;
         int _next_sequence;

         sigset_t _saved_signal_mask;
         bool _signal_mask_saved;

         std::mutex _queue_mutex;
         std::condition_variable _work_ready;
         std::condition_variable _work_done;
         Array<Work> _queue;
         int _queue_head;
         Array<Work> _done;
         Array<Work> _ready;
         bool _stop_workers;
         int _in_flight;
         int _max_in_flight;
         IndexingCommand *_filling;
         bool _paused;
         // the pause is a DRAIN
         bool _draining;
         bool _marked;
         unsigned long long _parent_session;
         Array<OsThreadHandle> _threads;
         Array<IndexingCommand *> _spare_commands;
         Array<IndexingCommandResult *> _spare_results;
      };

      class NavloIndexingCommandResult : public IndexingCommandResult
      {
      public:
         void clear() override;
         ZeltoIndex &getIndex(int i) override;

         ReusableObjArray<NavloIndex> indices;
      };

      class NavloIndexingDispatcher : public IndexingDispatcher
      {
      public:
         explicit NavloIndexingDispatcher(ZeltoCore &core);

      protected:
         OsCommandResult *_allocateResult() override;
         void _exposeCurrentResult(int index, IndexingCommandResult &result) override;
      };

      class TekroIndexingCommandResult : public IndexingCommandResult
      {
      public:
         void clear() override;
         ZeltoIndex &getIndex(int i) override;

         ReusableObjArray<TekroIndex> indices;
      };

      class TekroIndexingDispatcher : public IndexingDispatcher
      {
      public:
         explicit TekroIndexingDispatcher(ZeltoCore &core);

      protected:
         OsCommandResult *_allocateResult() override;
         void _exposeCurrentResult(int index, IndexingCommandResult &result) override;
      };

      // Whether an exception means that one record cannot be indexed, for
      // molecules and reactions alike.
      bool isIndexRecordError(const Exception &ex);
   } // namespace zelto_core
} // namespace tavrel

#endif
