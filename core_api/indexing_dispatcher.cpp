/*
 * Indexes records in batches on worker threads while the calling thread reads the input and hands
 * out the results. Commands compute their records side by side, then write them one command at a
 * time in input order, because the writing can extend a dictionary they share. Once that
 * dictionary is full, the turns no longer hold anyone up. Work passes through a queue and a done
 * list under _queue_mutex, while _turn_mutex guards the turn and the wake-ups of an abandoned run.
 * A run can pause or drain and go on with the next call of run().
 */
#include "core_api/indexing_dispatcher.h"

#include <algorithm>

#include <pthread.h>

#include "core_api/zelto_core.h"
#include "foundation/output.h"
#include "foundation/profiling.h"
#include "foundation/scanner.h"
#include "foundation/tlscont.h"
#include "reaction/crf_saver.h"
#include "reaction/reaction.h"
#include "reaction/reaction_auto_loader.h"
#include "reaction/reaction_smiles_loader.h"
#include "reaction/rxnfile_loader.h"
#include "search_core/zelto_context.h"

namespace tavrel
{
   namespace zelto_core
   {
      // Separates errors that belong to one record's data from those that must end the run. An
      // error type missing from this list makes _recordFailure treat a bad record as an internal
      // error. The pointer casts give null for another type and also accept derived classes.
      bool isIndexRecordError(const Exception &ex)
      {
         if (isStructureError(ex, true))
            return true;
         return dynamic_cast<const CrfSaver::Error *>(&ex) != nullptr ||
                dynamic_cast<const RxnfileLoader::Error *>(&ex) != nullptr ||
                dynamic_cast<const RSmilesLoader::Error *>(&ex) != nullptr ||
                dynamic_cast<const Reaction::Error *>(&ex) != nullptr ||
                dynamic_cast<const ReactionAutoLoader::Error *>(&ex) != nullptr;
      }

      //
      // IndexingCommandResult
      //

      IndexingCommandResult::~IndexingCommandResult()
      {
      }

      // The lists are emptied together because they run in pairs: valid_indices[k] belongs to
      // valid_record_ids[k], and error_messages[j] to error_record_ids[j].
      void IndexingCommandResult::clear()
      {
         valid_record_ids.clear();
         valid_indices.clear();
         error_messages.clear();
         error_record_ids.clear();
      }

      //
      // IndexingCommand
      //

      IndexingCommand::IndexingCommand()
          : core(nullptr), lock(nullptr), _internal_failure_at(-1), _sequence(0), _dispatcher(nullptr)
      {
      }

      IndexingCommand::~IndexingCommand()
      {
      }

      // Only the input is dropped here; _computeRecords resets the flags and messages itself when
      // it starts.
      void IndexingCommand::clear()
      {
         records.clear();
         record_ids.clear();
      }

      // Computing needs no turn, writing does. When the run is abandoned before the writing, the
      // turn is not passed on, since the abandoned flag has already released the commands that
      // wait for it.
      void IndexingCommand::execute(OsCommandResult &generic_result)
      {
         IndexingCommandResult &result = static_cast<IndexingCommandResult &>(generic_result);
         // the failed run may be abandoned meanwhile: nothing of this
         // command is wanted then
         if (!_computeRecords(result) || !_dispatcher->_waitForTurn(_sequence))
         {
            result.clear();
            return;
         }
         try
         {
            _writeRecords(result);
         }
         catch (...)
         {
            // commands waiting behind this one must not wait for ever
            _dispatcher->_abandonRun();
            _dispatcher->_passTurn(_sequence);
            throw;
         }
         _dispatcher->_passTurn(_sequence);
      }

      // Must be called from inside a catch handler: the bare throw raises the exception being
      // handled, and as ex refers to that same object, the appended record id travels with it.
      void IndexingCommand::_recordFailure(Exception &ex, int i)
      {
         if (!isIndexRecordError(ex))
         {
            ex.appendMessage(" INTERNAL ERROR ON id=%d", record_ids[i]);
            throw;
         }
         // The position in _messages, meaningful only where _computed[i] is 0. If records 2 and 5
         // are the ones that fail, in that order, _message_of[2] is 0 and _message_of[5] is 1.
         _message_of[i] = _messages.count();
         _messages.add(ex.message());
      }

      // Answers false only for an abandoned run. An internal failure still answers true, so that
      // the records before it get written first and _writeRecords raises the failure at its place
      // in the input order.
      bool IndexingCommand::_computeRecords(IndexingCommandResult &result)
      {
         ZeltoContext *context = core->zelto_context;
         bool skip_fingerprint = core->skip_calculate_fp;
         int n = records.count();

         _computed.clear_resize(n);
         _computed.zerofill();
         _message_of.clear_resize(n);
         _messages.clear();
         _internal_failure_at = -1;
         _internal_failure = nullptr;

         for (int i = 0; i < n; i++)
         {
            if (_dispatcher->_isAbandoned())
               return false;

            BufferScanner scanner(records.get(i), records.getSize(i));
            NullOutput output;
            ZeltoIndex &index = result.getIndex(i);
            index.skip_fingerprint = skip_fingerprint;
            index.context = context;
            try
            {
               // Two levels, because _recordFailure throws again for an internal error: the outer
               // handler catches that, along with anything not derived from Exception.
               try
               {
                  index.compute(scanner, output);
                  _computed[i] = 1;
               }
               catch (Exception &ex)
               {
                  _recordFailure(ex, i);
               }
            }
            catch (...)
            {
               // the records after it are never looked at
               _internal_failure_at = i;
               // The stored pointer keeps the exception alive beyond this handler, until the
               // command has its turn and can raise it.
               _internal_failure = std::current_exception();
               break;
            }
         }
         return true;
      }

      void IndexingCommand::_writeRecords(IndexingCommandResult &result)
      {
         int n = records.count();
         for (int i = 0; i < n; i++)
         {
            // Tested before _computed, since the failed record has a 0 there and would be skipped.
            // Leaving here also keeps the loop below from reading _message_of for records that
            // were never looked at.
            if (i == _internal_failure_at)
               std::rethrow_exception(_internal_failure);
            if (_dispatcher->_isAbandoned())
            {
               result.clear();
               return;
            }
            if (!_computed[i])
               continue;

            NullOutput output;
            try
            {
               // a full dictionary never changes again: the workers read it side by side
               result.getIndex(i).writeCompact(output, _dispatcher->_dictionaryKnownFull() ? nullptr : lock);
            }
            catch (Exception &ex)
            {
               // The computing had succeeded, so the flag is taken back; the loop below then files
               // the record under the errors.
               _computed[i] = 0;
               _recordFailure(ex, i);
            }
            // a record that failed half-way may have grown the dictionary too
            _dispatcher->_checkDictionaryFull();
         }

         // Splits the batch once the outcome of each record is final. With ids 7, 8 and 9 where 8
         // failed, valid_record_ids becomes 7, 9 and valid_indices 0, 2, while 8 goes to
         // error_record_ids with its message.
         for (int i = 0; i < n; i++)
         {
            if (_computed[i])
            {
               result.valid_record_ids.push(record_ids[i]);
               result.valid_indices.push(i);
            }
            else
            {
               result.error_messages.add(_messages.get(_message_of[i]));
               result.error_record_ids.push(record_ids[i]);
            }
         }
      }

      //
      // IndexingDispatcher
      //

      IndexingDispatcher::IndexingDispatcher(ZeltoCore &core_, int handling_order, bool same_session,
                                             int records_per_command_)
          : OsCommandDispatcher(handling_order, same_session), callback_context(nullptr),
            get_next_record(nullptr), process_result(nullptr), process_error(nullptr), finished(false), core(core_),
            records_per_command(records_per_command_), lookahead_records(0), _turn(0), _dictionary_full(false), _abandoned(false),
            _next_sequence(0), _signal_mask_saved(false), _queue_head(0), _stop_workers(false), _in_flight(0),
            _max_in_flight(0), _filling(nullptr), _paused(false), _draining(false), _marked(false), _parent_session(0)
      {
         sigemptyset(&_saved_signal_mask);
      }

      IndexingDispatcher::~IndexingDispatcher()
      {
         // a paused run that nobody ends: its records are dropped
         _dropRun();
         // The spares are deleted after the run is dropped, because dropping it moves its commands
         // and results into these two lists.
         for (int i = 0; i < _spare_commands.size(); i++)
            delete _spare_commands[i];
         for (int i = 0; i < _spare_results.size(); i++)
            delete _spare_results[i];
      }

      OsCommand *IndexingDispatcher::_allocateCommand()
      {
         return new IndexingCommand();
      }

      // Starts a run, or resumes a paused one whose workers are still there. Resuming skips the
      // reset below, so the sequence numbers, the turn and a half-filled command carry on where
      // they stood.
      void IndexingDispatcher::run(int nthreads)
      {
         _paused = false;
         _draining = false;
         if (isRunning())
         {
            _pump();
            return;
         }

         {
            // The turn and the first sequence number must start equal, or the first command would
            // wait for a turn that never comes.
            std::lock_guard<std::mutex> guard(_turn_mutex);
            _turn = 0;
            _next_sequence = 0;
            _abandoned = false;
            // a dictionary filled by earlier runs is never written again
            _dictionary_full = _dictionaryFull();
         }
         _marked = false;

         // A negative count asks for a default: 8 processors give 8 * 3 / 2 + 1 = 13 workers. Zero
         // stays zero and leads to the threadless run.
         if (nthreads < 0)
            nthreads = osGetProcessorsCount() * 3 / 2 + 1;
         if (nthreads > 0)
            _startWorkers(nthreads);
         if (!isRunning())
         {
            // threadless, or no worker could be started: the work is done here
            OsCommandDispatcher::run(0);
            return;
         }
         _pump();
      }

      // The flag makes _pump stop reading records and drop further results unhandled. It still
      // waits for the commands in flight before it stops the workers.
      void IndexingDispatcher::markToTerminate()
      {
         _marked = true;
         OsCommandDispatcher::markToTerminate();
      }

      void *IndexingDispatcher::_workerStatic(void *self)
      {
         static_cast<IndexingDispatcher *>(self)->_worker();
         return nullptr;
      }

      // Resets the queue state before the first thread exists, so no lock is taken. As an example
      // of the limit, 4 workers allow 12 commands in flight; a lookahead of 1000 records at 30 per
      // command raises that to (1000 + 29) / 30 + 1 = 35.
      void IndexingDispatcher::_startWorkers(int nthreads)
      {
         _parent_session = _SIDManager::getInst().getSessionId();
         _stop_workers = false;
         _queue.clear();
         _queue_head = 0;
         _done.clear();
         _in_flight = 0;
         // every worker has one command queued behind the one it runs, so it
         // never waits for the calling thread while that one handles results
         _max_in_flight = nthreads * 3;
         // a caller that pauses after a part of its records gets the whole part out at once, with room
         // for the fill that meets the pause
         if (lookahead_records > 0)
            _max_in_flight = std::max(_max_in_flight, (lookahead_records + records_per_command - 1) / records_per_command + 1);
         // threads inherit the mask of the thread that creates them
         sigset_t all;
         // With the signals blocked during creation, a signal sent to the process is not delivered
         // to a worker. The caller gets its own mask back after the loop.
         sigfillset(&all);
         pthread_sigmask(SIG_SETMASK, &all, &_saved_signal_mask);
         _signal_mask_saved = true;
         for (int i = 0; i < nthreads; i++)
         {
            OsThreadHandle handle;
            // A thread that cannot be created only leaves fewer workers; if none starts, run()
            // does the work itself.
            if (osThreadCreateJoinable(&handle, _workerStatic, this) == 0)
               _threads.push(handle);
         }
         _restoreSignalMask();
      }

      void IndexingDispatcher::_worker()
      {
         _SIDManager &sessions = _SIDManager::getInst();
         unsigned long long own = sessions.getSessionId();
         // The worker takes on the session of the thread that started the run, so that state kept
         // per session is the caller's. At the end it releases only the id it had itself.
         sessions.setSessionId(_parent_session);
         while (true)
         {
            Work work;
            {
               std::unique_lock<std::mutex> guard(_queue_mutex);
               // Stopping does not discard the queue: a worker leaves only when nothing is left to
               // take. _dropRun therefore abandons the run first, which makes the remaining
               // commands end early.
               _work_ready.wait(guard, [&] { return _queue_head < _queue.size() || _stop_workers; });
               if (_queue_head >= _queue.size())
                  break;
               work = _queue[_queue_head++];
            }
            work.error = nullptr;
            try
            {
               work.result->clear();
               work.command->execute(*work.result);
            }
            catch (Exception &e)
            {
               // The caught object does not outlive this handler, so a copy goes to the calling
               // thread. Whoever takes the work from the done list owns it: _pump throws it or
               // _recycle deletes it.
               work.error = e.clone();
            }
            catch (...)
            {
               work.error = new Exception("Unknown exception");
            }
            // the commands waiting for their turn behind a failed one give up
            if (work.error != nullptr)
               _abandonRun();
            {
               std::lock_guard<std::mutex> guard(_queue_mutex);
               _done.push(work);
            }
            // Waking one thread is enough, as only the thread inside _pump waits for finished
            // work.
            _work_done.notify_one();
         }
         sessions.releaseSessionId(own);
      }

      void IndexingDispatcher::_stopWorkers()
      {
         {
            std::lock_guard<std::mutex> guard(_queue_mutex);
            _stop_workers = true;
         }
         _work_ready.notify_all();
         // joined, so that their thread-local objects are gone before the
         // caller goes on
         for (int i = 0; i < _threads.size(); i++)
            osThreadJoin(_threads[i]);
         _threads.clear();
         // With the workers joined, the done list and the queue are read without the lock. What
         // they still hold goes back to the spares and its results are not handled.
         for (int i = 0; i < _done.size(); i++)
            _recycle(_done[i]);
         _done.clear();
         for (int i = _queue_head; i < _queue.size(); i++)
            _recycle(_queue[i]);
         _queue.clear();
         _queue_head = 0;
         _in_flight = 0;
         // A command that a pause left half-filled is in neither list, so it is put back
         // separately and its records are dropped.
         if (_filling != nullptr)
         {
            _filling->clear();
            _spare_commands.push(_filling);
            _filling = nullptr;
         }
      }

      // The order matters: abandoning first wakes commands that wait for a turn. Otherwise the
      // join could wait for a worker whose turn never comes.
      void IndexingDispatcher::_dropRun()
      {
         if (!isRunning())
            return;
         _abandonRun();
         _stopWorkers();
      }

      // Returns a command and its result for reuse and deletes the error. A caller that wants to
      // keep the error must take it out first, and the same work must not come here twice, or the
      // spares would hold one pointer two times.
      void IndexingDispatcher::_recycle(Work &work)
      {
         delete work.error;
         work.error = nullptr;
         work.command->clear();
         work.result->clear();
         _spare_commands.push(work.command);
         _spare_results.push(work.result);
      }

      // Answers true when a command was handed out. If a plain pause comes after 12 of 30 records,
      // the command stays in _filling and the next run() reads the other 18 into it; a drain sends
      // it out with the 12.
      bool IndexingDispatcher::_fillCommand()
      {
         if (_filling == nullptr)
         {
            _filling = _spare_commands.size() > 0 ? _spare_commands.pop() : static_cast<IndexingCommand *>(_allocateCommand());
            _filling->clear();
         }
         bool any = _setupCommandRecords(*_filling);
         // a paused command waits for the rest of its records, unless the pause drains the run
         if (!any || (_paused && !_draining && !finished && _filling->record_ids.size() < records_per_command))
            return false;
         IndexingCommand *command = _filling;
         _filling = nullptr;
         _dispatch(command);
         return true;
      }

      void IndexingDispatcher::_dispatch(IndexingCommand *command)
      {
         // Numbers are given out without gaps in the order the records were read, as each turn
         // passes to the next number and a gap would leave later commands waiting.
         command->_sequence = _next_sequence++;
         Work work;
         work.command = command;
         work.result = _spare_results.size() > 0 ? _spare_results.pop() : static_cast<IndexingCommandResult *>(_allocateResult());
         work.error = nullptr;
         {
            std::lock_guard<std::mutex> guard(_queue_mutex);
            // the queue's front is reused once it has been taken
            if (_queue_head == _queue.size())
            {
               _queue.clear();
               _queue_head = 0;
            }
            _queue.push(work);
         }
         _in_flight++;
         _work_ready.notify_one();
      }

      // Runs on the calling thread and repeats three steps: fill the free slots, collect finished
      // work, handle it. A pause returns with the workers alive, while the end of the input or a
      // termination stops them. An exception drops the whole run.
      void IndexingDispatcher::_pump()
      {
         Array<Work> &ready = _ready;
         ready.clear();
         try
         {
            while (true)
            {
               while (!_marked && !finished && !_paused && _in_flight < _max_in_flight && _fillCommand())
               {
               }
               // what a paused command holds goes out with the end
               if (finished && _filling != nullptr && !_marked)
               {
                  if (_filling->record_ids.size() > 0)
                     _fillCommand();
               }

               {
                  std::unique_lock<std::mutex> guard(_queue_mutex);
                  bool input_open = !finished && !_paused && !_marked;
                  // wait for a result when nothing else can be done: every
                  // slot is taken, or the input has ended with work out
                  if (_done.size() == 0 && _in_flight > 0 && (!input_open || _in_flight >= _max_in_flight) &&
                      (!_paused || _draining))
                     _work_done.wait(guard, [&] { return _done.size() > 0; });
                  // The finished work is moved out under the lock and handled without it, so
                  // workers can go on delivering while the callbacks run. It comes in the order of
                  // completion, which need not be input order.
                  ready.copy(_done);
                  _done.clear();
               }

               for (int i = 0; i < ready.size(); i++)
               {
                  Work &work = ready[i];
                  _in_flight--;
                  if (work.error != nullptr)
                  {
                     // The error is taken out before _recycle would delete it. The rest of the
                     // batch is recycled and ready emptied, so that the handler below finds
                     // nothing to recycle again; the AutoPtr frees the copy once it has been
                     // thrown.
                     Exception *error = work.error;
                     work.error = nullptr;
                     _recycle(work);
                     for (int j = i + 1; j < ready.size(); j++)
                     {
                        _in_flight--;
                        _recycle(ready[j]);
                     }
                     ready.clear();
                     AutoPtr<Exception> failure(error);
                     failure->throwSelf();
                  }
                  if (!_marked)
                     _handleResult(*work.result);
                  _recycle(work);
                  // taken back: a result handler failing later in this loop must not recycle it twice
                  work.command = nullptr;
               }
               ready.clear();

               if ((finished || _marked) && _in_flight == 0)
               {
                  _stopWorkers();
                  return;
               }
               // A plain pause returns at once and leaves commands in flight, whose results the
               // next run() collects. A drain returns only when none is left.
               if (_paused && (!_draining || _in_flight == 0))
                  return;
            }
         }
         catch (...)
         {
            // Reached also when a callback throws. Entries already recycled carry a null command
            // and are passed over; the others go back to the spares before the workers are
            // stopped.
            for (int i = 0; i < ready.size(); i++)
               if (ready[i].command != nullptr)
                  _recycle(ready[i]);
            ready.clear();
            _dropRun();
            throw;
         }
      }

      void IndexingDispatcher::_restoreSignalMask()
      {
         if (!_signal_mask_saved)
            return;
         // Cleared so that a second call does nothing and cannot overwrite a mask the caller has
         // set since.
         _signal_mask_saved = false;
         pthread_sigmask(SIG_SETMASK, &_saved_signal_mask, nullptr);
      }

      bool IndexingDispatcher::_setupCommand(OsCommand &generic_command)
      {
         _restoreSignalMask();
         try
         {
            return _setupCommandRecords(static_cast<IndexingCommand &>(generic_command));
         }
         catch (...)
         {
            _abandonRun();
            throw;
         }
      }

      // Reads records until the command is full, the input ends or the callback asks for a pause.
      // Answers whether the command holds any record, so a partly filled one counts too.
      bool IndexingDispatcher::_setupCommandRecords(IndexingCommand &command)
      {
         // a command paused half-full goes out with the records it has once the input ends
         if (finished || _paused)
            return command.record_ids.size() > 0;

         profTimerStart(t, "parallel.setupCommand");
         command.core = &core;
         command.lock = &compact_lock;
         command._dispatcher = this;

         while (command.record_ids.size() < records_per_command)
         {
            int next = get_next_record(callback_context);
            if (next == 0)
            {
               finished = true;
               break;
            }
            if (next == PAUSE || next == DRAIN)
            {
               _paused = true;
               _draining = next == DRAIN;
               break;
            }
            // Any other answer from the callback means that it has left a record and its id in
            // core, where they are picked up before the next call.
            const Array<char> &record = core.index_record_data.ref();
            command.records.add(record);
            command.record_ids.push(core.index_record_data_id);
         }

         if (command.record_ids.size() == 0)
            return false;
         // the threaded run numbers a command when it hands it out
         if (!isRunning())
            command._sequence = _next_sequence++;
         return true;
      }

      // Each valid record is exposed through core just before its callback. The exposed index
      // belongs to the result, which is cleared after this returns, so a callback must not keep
      // the pointer.
      void IndexingDispatcher::_handleResult(OsCommandResult &generic_result)
      {
         IndexingCommandResult &result = static_cast<IndexingCommandResult &>(generic_result);
         try
         {
            profTimerStart(t, "parallel.handleResult");
            for (int i = 0; i < result.valid_record_ids.size(); i++)
            {
               _exposeCurrentResult(i, result);
               process_result(callback_context);
            }
            if (process_error != nullptr)
            {
               for (int j = 0; j < result.error_record_ids.size(); j++)
               {
                  // Set before the callback, so that it can read the message of the record it is
                  // told about.
                  core.setWarningText(result.error_messages.get(j));
                  process_error(result.error_record_ids[j], callback_context);
               }
            }
         }
         catch (...)
         {
            _abandonRun();
            throw;
         }
      }

      void IndexingDispatcher::_abandonRun()
      {
         // The flag is changed under the mutex so that a command between testing its condition and
         // going to sleep cannot miss the wake-up. It stays set until run() starts afresh.
         std::lock_guard<std::mutex> guard(_turn_mutex);
         _abandoned = true;
         _turn_changed.notify_all();
      }

      bool IndexingDispatcher::_isAbandoned()
      {
         return _abandoned.load();
      }

      // Three things end the wait: the turn, a full dictionary or an abandoned run. Only the last
      // answers false, and it wins over the other two.
      bool IndexingDispatcher::_waitForTurn(int sequence)
      {
         std::unique_lock<std::mutex> guard(_turn_mutex);
         _turn_changed.wait(guard, [&] { return _turn == sequence || _dictionary_full.load() || _abandoned.load(); });
         return !_abandoned.load();
      }

      void IndexingDispatcher::_passTurn(int sequence)
      {
         // If command 5 ends before 4 with a full dictionary, the turn stays at 4 and then stops
         // at 5.
         std::lock_guard<std::mutex> guard(_turn_mutex);
         // with a full dictionary commands end in any order; nobody waits
         // for the turn then
         if (_turn == sequence)
            _turn = sequence + 1;
         _turn_changed.notify_all();
      }

      bool IndexingDispatcher::_dictionaryFull()
      {
         LzwDict &dict = core.context().cmf_dict;
         if (!dict.isInitialized())
            return false;
         // With 12-bit codes and an alphabet of 256 symbols, the dictionary counts as full at 4096
         // - 1 - 256 = 3839 entries.
         return dict.getSize() >= (1 << dict.getBitCodeSize()) - 1 - dict.getAlphabetSize();
      }

      // The two locks are taken one after the other, never nested. The size is read under
      // compact_lock because writers may be changing the dictionary, and the flag is set under
      // _turn_mutex so that every waiting command wakes up.
      void IndexingDispatcher::_checkDictionaryFull()
      {
         {
            std::lock_guard<std::mutex> guard(_turn_mutex);
            if (_dictionary_full)
               return;
         }
         bool full;
         {
            OsLocker locker(compact_lock);
            full = _dictionaryFull();
         }
         if (full)
         {
            std::lock_guard<std::mutex> guard(_turn_mutex);
            _dictionary_full.store(true, std::memory_order_release);
            _turn_changed.notify_all();
         }
      }

      //
      // Molecules
      //

      void NavloIndexingCommandResult::clear()
      {
         IndexingCommandResult::clear();
         indices.clear();
      }

      // Grows the list on demand: asking for slot 3 of an empty list makes four slots. Slots
      // follow the records of the command, including those that fail.
      ZeltoIndex &NavloIndexingCommandResult::getIndex(int i)
      {
         if (indices.size() < i + 1)
            indices.resize(i + 1);
         return indices[i];
      }

      NavloIndexingDispatcher::NavloIndexingDispatcher(ZeltoCore &core_)
          : IndexingDispatcher(core_, HANDLING_ORDER_ANY, true, 30)
      {
      }

      OsCommandResult *NavloIndexingDispatcher::_allocateResult()
      {
         return new NavloIndexingCommandResult();
      }

      // The given index counts valid records only, so valid_indices leads to the slot. With ids 7,
      // 8 and 9 where 8 failed, index 1 exposes slot 2 and id 9.
      void NavloIndexingDispatcher::_exposeCurrentResult(int index, IndexingCommandResult &result)
      {
         NavloIndexingCommandResult &navlo_result = static_cast<NavloIndexingCommandResult &>(result);
         core.navlo_index = &navlo_result.indices[result.valid_indices[index]];
         core.index_record_data_id = result.valid_record_ids[index];
      }

      //
      // Reactions
      //

      void TekroIndexingCommandResult::clear()
      {
         IndexingCommandResult::clear();
         indices.clear();
      }

      ZeltoIndex &TekroIndexingCommandResult::getIndex(int i)
      {
         if (indices.size() < i + 1)
            indices.resize(i + 1);
         return indices[i];
      }

      TekroIndexingDispatcher::TekroIndexingDispatcher(ZeltoCore &core_)
          : IndexingDispatcher(core_, HANDLING_ORDER_ANY, true, 30)
      {
      }

      OsCommandResult *TekroIndexingDispatcher::_allocateResult()
      {
         return new TekroIndexingCommandResult();
      }

      // Translates the position among the valid records to a slot as the molecule dispatcher does.
      // The cast relies on _allocateResult of this same class having made the result.
      void TekroIndexingDispatcher::_exposeCurrentResult(int index, IndexingCommandResult &result)
      {
         TekroIndexingCommandResult &tekro_result = static_cast<TekroIndexingCommandResult &>(result);
         core.tekro_index = &tekro_result.indices[result.valid_indices[index]];
         core.index_record_data_id = result.valid_record_ids[index];
      }
   } // namespace zelto_core
} // namespace tavrel
