/*
 * Hands commands to worker threads while the calling thread alone sets them up and handles their
 * results. Workers send requests over the base message system, and the main loop serves them one
 * at a time; the rest of each exchange goes over the command message system, in steps that both
 * sides must match. In serial order, results pass through a small ring, and workers too far ahead
 * sleep on a semaphore. The loop ends once every counted worker has been told to stop; the threads
 * are then joined and a stored error is raised.
 */
#include "foundation/os_command_dispatcher.h"

#include <cstdio>
#include <cstring>

#include "foundation/auto_ptr.h"
#include "foundation/os_thread_wrapper.h"
#include "foundation/reusable_obj.h"
#include "foundation/tlscont.h"

namespace tavrel
{
   OsCommandResult::OsCommandResult()
   {
   }

   OsCommandResult::~OsCommandResult()
   {
   }

   void OsCommandResult::clear()
   {
   }

   OsCommand::OsCommand() : unique_id(0)
   {
   }

   OsCommand::~OsCommand()
   {
   }

   void OsCommand::clear()
   {
   }

   int osGetProcessorsCount()
   {
      static ThreadSafeStaticObj<OsLock> _processors_lock;
      static int processors_count = 0;

      // Held for the whole function, so threads asking at the same time cannot both fill the
      // count. Zero means not yet read; when the file cannot be opened, the fallback of 1 is kept
      // for later calls too.
      OsLocker locker(_processors_lock.ref());
      if (processors_count == 0)
      {
         int count = 0;
         FILE *file = fopen("/proc/cpuinfo", "rt");
         if (file != nullptr)
         {
            char buf[200];
            // a line longer than the buffer comes in pieces; only the piece
            // that starts a line may count
            bool at_line_start = true;
            while (fgets(buf, sizeof(buf), file) != nullptr)
            {
               if (at_line_start && strncmp(buf, "processor", 9) == 0)
                  count++;
               // fgets returns at most 199 characters here: a line of 250 comes as 199 and then
               // 51, and the first piece, having no newline at its end, keeps the second from
               // being counted.
               size_t len = strlen(buf);
               at_line_start = (len > 0 && buf[len - 1] == '\n');
            }
            fclose(file);
         }
         processors_count = (count > 0) ? count : 1;
      }
      return processors_count;
   }

   OsCommandDispatcher::OsCommandDispatcher(int handling_order, bool same_session)
       : _window_start(0), _exception_to_forward(nullptr), _last_command_index(0), _current_command_index(0),
         _handling_order(handling_order), _left_thread_count(0), _need_terminate(false), _last_unique_command_id(0),
         _same_session_IDs(same_session), _parent_SID(0)
   {
      // A null slot means that the result for that position has not arrived, so all slots must
      // start as null.
      _results_ring.resize(RESULT_RING_SIZE);
      for (int i = 0; i < RESULT_RING_SIZE; i++)
         _results_ring[i] = nullptr;
   }

   OsCommandDispatcher::~OsCommandDispatcher()
   {
      // Results still parked in the ring are moved to the vacant stack first, so that the loops
      // below delete them as well.
      _recycleResultRing();
      for (int i = 0; i < _vacant_commands.size(); i++)
         delete _vacant_commands[i];
      for (int i = 0; i < _vacant_results.size(); i++)
         delete _vacant_results[i];
   }

   OsCommandResult *OsCommandDispatcher::_allocateResult()
   {
      return new OsCommandResult();
   }

   void OsCommandDispatcher::_handleResult(OsCommandResult &)
   {
   }

   void OsCommandDispatcher::_prepareThread()
   {
   }

   void OsCommandDispatcher::_cleanupThread()
   {
   }

   void OsCommandDispatcher::run()
   {
      // Integer arithmetic: 8 processors give 24 / 2 + 1 = 13 workers, and 1 processor gives 1 + 1
      // = 2. The value is always positive, so the negative case of run(int) cannot call back here
      // endlessly.
      run(osGetProcessorsCount() * 3 / 2 + 1);
   }

   void OsCommandDispatcher::run(int nthreads)
   {
      if (nthreads < 0)
      {
         run();
         return;
      }

      // Clears what an earlier run left behind, so one dispatcher can run repeatedly. The command
      // id counter is not reset, since recycled commands keep their ids.
      _last_command_index = 0;
      _current_command_index = 0;
      _window_start = 0;
      _need_terminate = false;
      _exception_to_forward = nullptr;
      _left_thread_count = 0;

      if (nthreads == 0)
      {
         _startStandalone();
         return;
      }

      // Read on the calling thread before any worker exists, because the workers take this value
      // over as they start.
      _parent_SID = _SIDManager::getInst().getSessionId();

      // The main loop waits for a request from every worker it counts, so
      // only threads that really started are counted.
      _threads.clear();
      for (int i = 0; i < nthreads; i++)
      {
         OsThreadHandle handle;
         if (osThreadCreateJoinable(&handle, _threadFuncStatic, this) == 0)
         {
            _left_thread_count++;
            _threads.push(handle);
         }
      }

      if (_left_thread_count == 0)
      {
         // no worker could be started: do the work here
         _startStandalone();
         return;
      }

      _mainLoop();
   }

   void OsCommandDispatcher::markToTerminate()
   {
      _need_terminate = true;
   }

   void OsCommandDispatcher::terminate()
   {
      // Entering the loop again serves the workers still counted: their results are dropped and
      // their next request for work is answered with a stop. With no worker counted, the loop body
      // is skipped.
      markToTerminate();
      _mainLoop();
   }

   OsCommand *OsCommandDispatcher::_takeCommand()
   {
      OsCommand *command;
      if (_vacant_commands.size() > 0)
         command = _vacant_commands.pop();
      else
      {
         command = _allocateCommand();
         // Only a new object gets an id; a command taken from the vacant stack keeps the one it
         // had, so ids tell objects apart, not work items.
         command->unique_id = _last_unique_command_id++;
      }
      return command;
   }

   OsCommandResult *OsCommandDispatcher::_takeResult()
   {
      if (_vacant_results.size() > 0)
         return _vacant_results.pop();
      return _allocateResult();
   }

   void OsCommandDispatcher::_startStandalone()
   {
      // One command and one result object serve the whole run, cleared before each setup. Each
      // result is handled before the next command is set up, so both handling orders come out the
      // same and the ring is not needed.
      OsCommandResult *result = _takeResult();
      OsCommand *command = nullptr;
      try
      {
         command = _takeCommand();
         result->clear();
         command->clear();

         while (_setupCommand(*command))
         {
            command->execute(*result);
            _handleResult(*result);
            command->clear();
            result->clear();
         }
      }
      catch (...)
      {
         // the objects go back to the stacks, the error to the caller
         _vacant_results.push(result);
         if (command != nullptr)
            _vacant_commands.push(command);
         throw;
      }
      _vacant_results.push(result);
      _vacant_commands.push(command);
   }

   void OsCommandDispatcher::_mainLoop()
   {
      // A worker leaves the count only when its request for work is answered with a stop, so at
      // zero no worker has a request left to send.
      while (_left_thread_count != 0)
      {
         int msg;
         void *param;
         _baseMessageSystem.RecvMsg(&msg, &param);

         if (msg == MSG_NEED_TASK)
            _onMsgNeedTask();
         else if (msg == MSG_RESULT_READY)
            _onMsgHandleResult();
         else if (msg == MSG_EXCEPTION)
            _onMsgHandleException((Exception *)param);

         // After a stop the window may never move again: the failed command
         // never delivers its result. Waiting workers are let go; their
         // results are accepted and dropped.
         if (_need_terminate && _waiting_threads.size() > 0)
            _releaseWaitingThreads();
      }

      // A worker that has been told to stop still destroys its thread-local
      // scratch objects, which go back to process-wide pools: the caller may
      // go on (and the process may exit and destroy those pools) only once
      // every worker has ended completely.
      for (int i = 0; i < _threads.size(); i++)
         osThreadJoin(_threads[i]);
      _threads.clear();

      _recycleResultRing();

      if (_exception_to_forward != nullptr)
      {
         Exception *exception = _exception_to_forward;
         // Cleared before the throw, so that a later pass through this function does not raise the
         // same error again.
         _exception_to_forward = nullptr;
         exception->throwSelf();
      }
   }

   void OsCommandDispatcher::_sendTerminate()
   {
      // May be sent only in answer to MSG_NEED_TASK: that is the one place where a worker accepts
      // a stop message.
      _commandMessageSystem.SendMsg(MSG_TERMINATE, nullptr);
      _left_thread_count--;
   }

   void OsCommandDispatcher::_onMsgNeedTask()
   {
      if (_need_terminate)
      {
         _sendTerminate();
         return;
      }

      OsCommandResult *result = nullptr;
      OsCommand *command = nullptr;
      bool have_command = false;
      Exception *error = nullptr;

      try
      {
         result = _takeResult();
         result->clear();
         command = _takeCommand();
         command->clear();
         have_command = _setupCommand(*command);
      }
      catch (Exception &e)
      {
         // The caught object may end with its handler, so a clone carries the error out of the
         // block.
         error = e.clone();
      }
      catch (...)
      {
         error = new Exception("Unknown exception");
      }

      if (error != nullptr)
      {
         // a failing producer stops the run like a failing command
         if (result != nullptr)
            _vacant_results.push(result);
         if (command != nullptr)
            _vacant_commands.push(command);
         _handleException(error);
         _sendTerminate();
         return;
      }

      if (have_command)
      {
         // Sends a pointer to the counter, not its value. The worker reads through it before it
         // receives the command and the result, and the counter moves on only after both have been
         // sent.
         _commandMessageSystem.SendMsg(MSG_INDEX, &_last_command_index);
         _commandMessageSystem.SendMsg(MSG_COMMAND, command);
         _commandMessageSystem.SendMsg(MSG_RESULT, result);
         _last_command_index++;
      }
      else
      {
         _vacant_results.push(result);
         _vacant_commands.push(command);
         _sendTerminate();
      }
   }

   void OsCommandDispatcher::_recvCommandAndResult(OsCommandResult *&result, OsCommand *&command)
   {
      result = nullptr;
      command = nullptr;
      // Takes exactly two messages, in either order. Two of the same kind would leave the other
      // pointer null, which the check after the loop reports.
      for (int i = 0; i < 2; i++)
      {
         int msg;
         void *param;
         _commandMessageSystem.RecvMsg(&msg, &param);
         if (msg == MSG_COMMAND)
            command = (OsCommand *)param;
         else if (msg == MSG_RESULT)
            result = (OsCommandResult *)param;
         else
            throw Exception("cmdDispatcher::_RecvCommandAndResult");
      }
      if (result == nullptr || command == nullptr)
         throw Exception("cmdDispatcher::_RecvCommandAndResult");
   }

   void OsCommandDispatcher::_onMsgHandleResult()
   {
      int msg;
      void *param;
      _commandMessageSystem.RecvMsg(&msg, &param);
      if (msg != MSG_INDEX)
         throw Exception("cmdDispatcher::_OnMsgHandleResult: internal error");
      // Points to a local variable of the worker, so the value is copied now, while that worker is
      // still waiting for the reply.
      int index = *(int *)param;

      bool ordered = (_handling_order == HANDLING_ORDER_SERIAL && !_need_terminate);

      // With a window start of 3, indexes 3 to 12 are let in. Index 13 has to wait, because 13 %
      // 10 is slot 3, the slot reserved for index 3.
      if (ordered && (index < _window_start || index >= _window_start + RESULT_RING_SIZE))
      {
         _commandMessageSystem.SendMsg(MSG_WAIT, nullptr);
         _commandMessageSystem.RecvMsg(&msg, &param);
         if (msg != MSG_SEMAPHORE)
            throw Exception("cmdDispatcher::_OnMsgHandleResult: internal error #2");
         _waiting_threads.push((OsSemaphore *)param);
         return;
      }

      _commandMessageSystem.SendMsg(MSG_ACCEPTED, nullptr);
      OsCommandResult *result;
      OsCommand *command;
      _recvCommandAndResult(result, command);
      // The command is finished once its result is accepted, so it can be reused even if the
      // result stays in the ring for a while.
      _vacant_commands.push(command);

      if (!ordered)
      {
         // results of a stopped run are dropped here
         _handleResultWithCheck(result);
         _vacant_results.push(result);
         return;
      }

      _results_ring[index % RESULT_RING_SIZE] = result;
      // Handles the unbroken run of results from the current index on. If 5 and 6 are parked and 4
      // arrives, all three are handled in order and the index becomes 7; if 5 arrives before 4,
      // the loop stops at once.
      while (true)
      {
         int slot = _current_command_index % RESULT_RING_SIZE;
         OsCommandResult *next = _results_ring[slot];
         if (next == nullptr)
            break;
         _results_ring[slot] = nullptr;
         _handleResultWithCheck(next);
         _vacant_results.push(next);
         _current_command_index++;
      }
      _window_start = _current_command_index;
      // Wakes every waiting worker, not just those that now fit. Each offers its result again, and
      // one still outside the window is sent back to wait.
      _releaseWaitingThreads();
   }

   void OsCommandDispatcher::_releaseWaitingThreads()
   {
      for (int i = 0; i < _waiting_threads.size(); i++)
         _waiting_threads[i]->Post();
      // Each semaphore belongs to a worker's stack and is posted once per wait, so its pointer
      // must not stay in the list.
      _waiting_threads.clear();
   }

   void OsCommandDispatcher::_recycleResultRing()
   {
      for (int i = 0; i < _results_ring.size(); i++)
      {
         if (_results_ring[i] != nullptr)
         {
            _vacant_results.push(_results_ring[i]);
            _results_ring[i] = nullptr;
         }
      }
   }

   void OsCommandDispatcher::_handleResultWithCheck(OsCommandResult *result)
   {
      // Checked for each result, since the handler may stop the run in the middle of a drain; the
      // remaining results are then recycled unhandled.
      if (_need_terminate)
         return;

      Exception *error = nullptr;
      try
      {
         _handleResult(*result);
      }
      catch (Exception &e)
      {
         error = e.clone();
      }
      catch (...)
      {
         error = new Exception("Unknown exception");
      }
      if (error != nullptr)
         _handleException(error);
   }

   void OsCommandDispatcher::_onMsgHandleException(Exception *exception)
   {
      // Owns the error while the two messages are received, which may throw; release() then passes
      // ownership to _handleException.
      AutoPtr<Exception> guard(exception);
      OsCommandResult *result;
      OsCommand *command;
      _recvCommandAndResult(result, command);
      _vacant_commands.push(command);
      _vacant_results.push(result);
      _handleException(guard.release());
   }

   void OsCommandDispatcher::_handleException(Exception *exception)
   {
      // Once the run is stopping, whether through an earlier error or markToTerminate(), a further
      // error is deleted and not raised.
      if (_need_terminate)
      {
         delete exception;
         return;
      }

      _need_terminate = true;

      // The first error of a run stays in the session until a later error
      // of the same session replaces it.
      static _SessionLocalContainer<AutoPtr<Exception>> TLSCONT_exception_ptr;
      AutoPtr<Exception> &stored = TLSCONT_exception_ptr.getLocalCopy();
      stored.reset(exception);
      // A plain pointer without ownership: the session's container holds the object, so it
      // outlives the throw from the main loop.
      _exception_to_forward = exception;
   }

   void *OsCommandDispatcher::_threadFuncStatic(void *param)
   {
      OsCommandDispatcher *dispatcher = (OsCommandDispatcher *)param;
      try
      {
         dispatcher->_threadFunc();
      }
      catch (...)
      {
         // only a broken message protocol gets here; nothing to report to
      }
      return nullptr;
   }

   void OsCommandDispatcher::_threadFunc()
   {
      _SIDManager &sid_manager = _SIDManager::getInst();
      // Saved before the switch to the caller's session, because this thread must give back its
      // own id at the end and not the shared one.
      unsigned long long own_sid = sid_manager.getSessionId();
      if (_same_session_IDs)
         sid_manager.setSessionId(_parent_SID);

      // A failing preparation is reported as the failure of the first
      // command this worker gets, which stops the run.
      AutoPtr<Exception> prepare_error;
      try
      {
         _prepareThread();
      }
      catch (Exception &e)
      {
         prepare_error.reset(e.clone());
      }
      catch (...)
      {
         prepare_error.reset(new Exception("Unknown exception"));
      }

      // Starts at zero, so Wait() blocks until the main loop posts. A post that comes before the
      // wait is kept, and no wake-up is lost.
      OsSemaphore wait_semaphore(0, 1);

      while (true)
      {
         _baseMessageSystem.SendMsg(MSG_NEED_TASK, nullptr);

         int msg;
         void *param;
         _commandMessageSystem.RecvMsg(&msg, &param);
         if (msg == MSG_TERMINATE)
            break;
         if (msg != MSG_INDEX)
            throw Exception("cmdDispatcher::_ThreadFunc: internal error");
         int index = *(int *)param;

         OsCommandResult *result;
         OsCommand *command;
         _recvCommandAndResult(result, command);

         Exception *error = nullptr;
         if (prepare_error.get() != nullptr)
            error = prepare_error.release();
         else
         {
            try
            {
               result->clear();
               command->execute(*result);
            }
            catch (Exception &e)
            {
               error = e.clone();
            }
            catch (...)
            {
               error = new Exception("Unknown exception");
            }
         }

         if (error != nullptr)
         {
            // The error goes first, as the request; the main loop then expects the command and the
            // result back, without an index. The worker goes on to ask for work and is told to
            // stop, since the error ended the run.
            _baseMessageSystem.SendMsg(MSG_EXCEPTION, error);
            _commandMessageSystem.SendMsg(MSG_COMMAND, command);
            _commandMessageSystem.SendMsg(MSG_RESULT, result);
            continue;
         }

         // Offers the result until it is accepted. After a wait the whole offer is repeated, index
         // included, because the main loop keeps only the semaphore and no record of what was
         // offered.
         while (true)
         {
            _baseMessageSystem.SendMsg(MSG_RESULT_READY, nullptr);
            _commandMessageSystem.SendMsg(MSG_INDEX, &index);
            _commandMessageSystem.RecvMsg(&msg, &param);
            if (msg == MSG_WAIT)
            {
               _commandMessageSystem.SendMsg(MSG_SEMAPHORE, &wait_semaphore);
               wait_semaphore.Wait();
               continue;
            }
            if (msg != MSG_ACCEPTED)
               throw Exception("cmdDispatcher::_ThreadFunc: internal error #2");
            _commandMessageSystem.SendMsg(MSG_COMMAND, command);
            _commandMessageSystem.SendMsg(MSG_RESULT, result);
            break;
         }
      }

      try
      {
         _cleanupThread();
      }
      catch (...)
      {
         // the run is over; there is nobody left to report to
      }
      sid_manager.releaseSessionId(own_sid);
   }

} // namespace tavrel
