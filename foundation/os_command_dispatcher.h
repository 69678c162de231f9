#ifndef TAVREL_FOUNDATION_OS_COMMAND_DISPATCHER_H
#define TAVREL_FOUNDATION_OS_COMMAND_DISPATCHER_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/os_sync_wrapper.h"
#include "foundation/os_thread_wrapper.h"

namespace tavrel
{
   // Result object of one command; recycled between commands and runs.
   class OsCommandResult
   {
   public:
      OsCommandResult();
      virtual ~OsCommandResult();
      virtual void clear();
   };

   // One work item; recycled between commands and runs.
   class OsCommand
   {
   public:
      OsCommand();
      virtual ~OsCommand();
      virtual void clear();
      // Runs on a worker thread (or on the calling thread when standalone).
      virtual void execute(OsCommandResult &result) = 0;

      // Given by the dispatcher when the object is created: 0, 1, 2, ...
      int unique_id;
   };

   // Number of processors of the machine ("processor" lines of
   // /proc/cpuinfo, read once), at least 1.
   int osGetProcessorsCount();

   // Runs commands on worker threads while the calling thread, and only that
   // thread, produces them (_setupCommand) and consumes their results
   // (_handleResult). The first error of a run, raised by a command, by
   // _setupCommand or by _handleResult, stops the handing out of commands and
   // is raised on the calling thread once every worker has ended.
   //
   // run() and terminate() return only after every worker thread of the run
   // has ended (thread-local objects destroyed), so the dispatcher, and the
   // process, may end right after them.
   class OsCommandDispatcher
   {
   public:
      enum
      {
         HANDLING_ORDER_ANY = 0,
         HANDLING_ORDER_SERIAL = 1
      };

      // handling_order: 0 handles results as they arrive, 1 in the order the
      // commands were handed out. same_session: workers take over the
      // calling thread's session.
      OsCommandDispatcher(int handling_order, bool same_session);
      virtual ~OsCommandDispatcher();

      // (processors * 3) / 2 + 1 workers.
      void run();
      // Negative: as run(); 0: everything on the calling thread; positive:
      // that many workers.
      void run(int nthreads);

      // Called on the calling thread (from a handler) to stop early.
      void markToTerminate();
      void terminate();

   protected:
      virtual OsCommand *_allocateCommand() = 0;
      virtual OsCommandResult *_allocateResult();
      // Fills the command and returns true, or false when there is no more
      // work. Calling thread only.
      virtual bool _setupCommand(OsCommand &command) = 0;
      // Calling thread only.
      virtual void _handleResult(OsCommandResult &result);
      // On each worker thread, after its session is set.
      virtual void _prepareThread();
      virtual void _cleanupThread();

   private:
      OsCommandDispatcher(const OsCommandDispatcher &) = delete;
      OsCommandDispatcher &operator=(const OsCommandDispatcher &) = delete;

      enum
      {
         RESULT_RING_SIZE = 10
      };

      enum
      {
         MSG_NEED_TASK = 0,
         MSG_COMMAND = 1,
         MSG_RESULT = 2,
         MSG_INDEX = 3,
         MSG_TERMINATE = 4,
         MSG_RESULT_READY = 5,
         MSG_WAIT = 6,
         MSG_SEMAPHORE = 7,
         MSG_ACCEPTED = 8,
         MSG_EXCEPTION = 10
      };

      static void *_threadFuncStatic(void *param);
      void _threadFunc();

      void _mainLoop();
      void _startStandalone();

      void _onMsgNeedTask();
      void _onMsgHandleResult();
      void _onMsgHandleException(Exception *exception);
      void _handleResultWithCheck(OsCommandResult *result);
      void _handleException(Exception *exception);
      void _releaseWaitingThreads();
      void _recycleResultRing();
      void _sendTerminate();

      void _recvCommandAndResult(OsCommandResult *&result, OsCommand *&command);

      OsCommand *_takeCommand();
      OsCommandResult *_takeResult();

      // Vacant objects are owned by the dispatcher; the others are on loan
      // to a worker or to the handler.
      Array<OsCommand *> _vacant_commands;
      Array<OsCommandResult *> _vacant_results;
      Array<OsCommandResult *> _results_ring;
      int _window_start;
      Array<OsSemaphore *> _waiting_threads;
      Exception *_exception_to_forward;

      OsMessageSystem _baseMessageSystem;
      OsMessageSystem _commandMessageSystem;

      int _last_command_index;
      int _current_command_index;
      int _handling_order;
      int _left_thread_count;
      bool _need_terminate;
      int _last_unique_command_id;
      bool _same_session_IDs;
      unsigned long long _parent_SID;

      // Workers of the run, joined before the run or terminate() returns.
      Array<OsThreadHandle> _threads;
   };

} // namespace tavrel

#endif
