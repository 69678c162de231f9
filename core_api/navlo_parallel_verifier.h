#ifndef ZELTO_CORE_API_NAVLO_PARALLEL_VERIFIER_H
#define ZELTO_CORE_API_NAVLO_PARALLEL_VERIFIER_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/array.h"
#include "foundation/cancellation_handler.h"
#include "foundation/os_thread_wrapper.h"

namespace tavrel
{
   class ZeltoContext;

   namespace zelto_core
   {
      // Matches the candidates of a substructure or SMARTS query against their
      // compact records on worker threads while the caller goes on: the
      // caller hands in batches of records and takes their answers back in the
      // order it handed them in, so that the hits come out as a one-thread walk
      // finds them.
      //
      // Each worker loads the query from its texts into a substructure engine
      // of its own (its own compact reader and expansion cache) over the
      // caller's context, which it only reads: the context, its dictionary
      // included, must not change while the verifier lives. Workers start with
      // every signal blocked, run under sessions of their own and call nothing
      // but the toolkit.
      class NavloParallelVerifier
      {
      public:
         // Per candidate, as a one-at-a-time match answers: a hit, a miss, a
         // record that can not be read (its message a warning) or a failure
         // of the match (its message an error).
         enum
         {
            HIT = 1,
            MISS = 0,
            UNREADABLE = -1,
            FAILED = -2
         };

         // smarts: the query text is SMARTS, else a structure. threads: at
         // least 1. outer: the cancellation handler whose request also stops a
         // long match on the workers (may be null); it must be safe to poll
         // from any thread.
         NavloParallelVerifier(ZeltoContext &context, bool smarts, const char *query, const char *options, int threads,
                               CancellationHandler *outer);
         // Stops and joins the workers.
         ~NavloParallelVerifier();

         NavloParallelVerifier(const NavloParallelVerifier &) = delete;
         NavloParallelVerifier &operator=(const NavloParallelVerifier &) = delete;

         // The number of workers that did start; 0 when none could.
         int threads() const
         {
            return _threads.size();
         }

         // Queues count records: record i is bytes[ends[i - 1] .. ends[i] - 1]
         // (from 0 for the first).
         void submit(const char *bytes, const int *ends, int count);
         // Batches submitted and not yet taken.
         int pending() const
         {
            return _submitted - _taken;
         }
         // Waits up to wait_ms milliseconds for the oldest batch not yet taken:
         // true with its answers (one per record, in order) when done. The
         // answers and messages stay valid until the next take or submit.
         bool take(int wait_ms, const int *&codes, int &count);
         // The text of answer i of the batch taken last, "" for a hit or miss.
         const char *message(int i) const;

      private:
         struct Batch
         {
            Array<char> bytes;
            Array<int> ends;
            Array<int> codes;
            Array<char> texts;
            Array<int> text_at;
            bool done = false;
         };

         // Stops the current match of a worker when the verifier stops, or when
         // the outer handler asks for it.
         class _Cancel : public CancellationHandler
         {
         public:
            _Cancel(NavloParallelVerifier &owner) : _owner(owner)
            {
            }
            bool isCancelled() override;
            const char *cancelledRequestMessage() override;

         private:
            NavloParallelVerifier &_owner;
         };

         static void *_workerStatic(void *self);
         void _worker();
         void _stopWorkers();

         ZeltoContext &_context;
         bool _smarts;
         Array<char> _query;
         Array<char> _options;
         CancellationHandler *_outer;
         _Cancel _cancel;

         std::mutex _mutex;
         std::condition_variable _work_ready;
         std::condition_variable _work_done;
         // The batches submitted and not taken, in submission order: batch
         // number _taken first; from number _next on they wait for a worker.
         std::deque<Batch *> _order;
         int _submitted;
         int _taken;
         int _next;
         std::atomic<bool> _stop;
         // Every batch made; those not in _order nor _current are spare.
         std::vector<std::unique_ptr<Batch>> _batches;
         std::vector<Batch *> _spare;
         // The batch taken last, kept until the next take or submit.
         Batch *_current;
         Array<OsThreadHandle> _threads;
      };
   } // namespace zelto_core
} // namespace tavrel

#endif
