/*
 * Matches batches of binary records against one query on several threads and returns the outcomes
 * in the order the batches were submitted. The caller copies a batch in with submit, a worker
 * claims it and writes a code per record, plus a text where matching failed, and take hands over
 * the oldest batch once it is done. Batches circulate between the pending queue, the caller's
 * current one and a spare list, all guarded by one mutex. The codes and messages from take stay
 * usable only until the next take or submit, which recycles that batch.
 */
#include "core_api/navlo_parallel_verifier.h"

#include <chrono>
#include <cstring>

#include "core_api/zelto_core.h"
#include "foundation/scanner.h"
#include "foundation/tlscont.h"
#include "search_core/navlo_substructure.h"
#include "search_core/zelto_context.h"

namespace tavrel
{
   namespace zelto_core
   {
      // Polled from the workers' engines, so the outer handler can be asked by several threads at
      // once. The relaxed load is enough because the flag publishes no other data here.
      bool NavloParallelVerifier::_Cancel::isCancelled()
      {
         if (_owner._stop.load(std::memory_order_relaxed))
            return true;
         return _owner._outer != nullptr && _owner._outer->isCancelled();
      }

      const char *NavloParallelVerifier::_Cancel::cancelledRequestMessage()
      {
         // The outer handler's text is used only while the verifier itself is not stopping; a stop
         // of its own takes precedence.
         if (_owner._outer != nullptr && !_owner._stop.load(std::memory_order_relaxed))
            return _owner._outer->cancelledRequestMessage();
         return "verification stopped";
      }

      NavloParallelVerifier::NavloParallelVerifier(ZeltoContext &context, bool smarts, const char *query, const char *options,
                                                   int threads, CancellationHandler *outer)
          : _context(context), _smarts(smarts), _outer(outer), _cancel(*this), _submitted(0), _taken(0), _next(0), _stop(false),
            _current(nullptr)
      {
         // Both texts must be complete before the first thread starts, since each worker reads
         // them without the lock to set up its engine.
         _query.readString(query != nullptr ? query : "", true);
         _options.readString(options != nullptr ? options : "", true);
         for (int i = 0; i < threads; i++)
         {
            OsThreadHandle handle;
            // the thread starts with every signal blocked
            if (osThreadCreateJoinable(&handle, _workerStatic, this) != 0)
               break;
            _threads.push(handle);
         }
      }

      NavloParallelVerifier::~NavloParallelVerifier()
      {
         _stopWorkers();
      }

      void NavloParallelVerifier::_stopWorkers()
      {
         {
            // Setting the flag under the mutex keeps a worker from missing the wakeup between
            // testing its condition and going to sleep.
            std::lock_guard<std::mutex> guard(_mutex);
            _stop.store(true);
         }
         _work_ready.notify_all();
         // joined, so that their engines and thread-local objects are gone
         // before the caller goes on
         for (int i = 0; i < _threads.size(); i++)
            osThreadJoin(_threads[i]);
         _threads.clear();
      }

      // The ends are cumulative: with ends 3, 3, 8 the records take bytes 0-2, nothing, and 3-7,
      // and 8 bytes are copied. Since bytes and ends are both copied, the caller may reuse its
      // buffers on return.
      void NavloParallelVerifier::submit(const char *bytes, const int *ends, int count)
      {
         Batch *batch = nullptr;
         {
            std::lock_guard<std::mutex> guard(_mutex);
            if (_current != nullptr)
            {
               _spare.push_back(_current);
               _current = nullptr;
            }
            if (!_spare.empty())
            {
               batch = _spare.back();
               _spare.pop_back();
            }
         }
         if (batch == nullptr)
         {
            std::unique_ptr<Batch> made(new Batch());
            batch = made.get();
            std::lock_guard<std::mutex> guard(_mutex);
            // _batches owns every batch for the verifier's lifetime; the queue, the spare list and
            // _current hold plain pointers to them.
            _batches.push_back(std::move(made));
         }
         const int size = count > 0 ? ends[count - 1] : 0;
         batch->bytes.clear_resize(size);
         if (size > 0)
            memcpy(batch->bytes.data(), bytes, (size_t)size);
         batch->ends.clear_resize(count);
         if (count > 0)
            memcpy(batch->ends.data(), ends, sizeof(int) * (size_t)count);
         batch->codes.clear_resize(count);
         batch->text_at.clear_resize(count);
         batch->texts.clear();
         // No lock is needed while filling: the batch is in no shared list until it is pushed
         // below.
         batch->done = false;
         {
            std::lock_guard<std::mutex> guard(_mutex);
            _order.push_back(batch);
            _submitted++;
         }
         _work_ready.notify_one();
      }

      // Returns false when nothing is pending or the oldest batch is not done within wait_ms; zero
      // or less only polls. A later batch that finished first still waits behind the oldest, which
      // keeps the submission order.
      bool NavloParallelVerifier::take(int wait_ms, const int *&codes, int &count)
      {
         std::unique_lock<std::mutex> guard(_mutex);
         if (_current != nullptr)
         {
            _spare.push_back(_current);
            _current = nullptr;
         }
         if (_order.empty())
            return false;
         Batch *first = _order.front();
         if (!first->done)
         {
            if (wait_ms <= 0 || !_work_done.wait_for(guard, std::chrono::milliseconds(wait_ms), [&] { return first->done; }))
               return false;
         }
         _order.pop_front();
         _taken++;
         _current = first;
         codes = first->codes.data();
         count = first->codes.size();
         return true;
      }

      // Gives an empty string when there is no current batch, the index is out of range or the
      // record left no text.
      const char *NavloParallelVerifier::message(int i) const
      {
         if (_current == nullptr || i < 0 || i >= _current->text_at.size() || _current->text_at[i] < 0)
            return "";
         return _current->texts.data() + _current->text_at[i];
      }

      void *NavloParallelVerifier::_workerStatic(void *self)
      {
         static_cast<NavloParallelVerifier *>(self)->_worker();
         return nullptr;
      }

      namespace
      {
         // Texts are packed end to end and found by offset, which stays valid when the array
         // grows. After "ab" at 0 the size is 3, so the next text starts at 3.
         void keepText(Array<char> &texts, Array<int> &text_at, int i, const char *text)
         {
            // each text keeps its own zero byte
            const int at = texts.size(), length = (int)strlen(text);
            texts.resize(at + length + 1);
            memcpy(texts.data() + at, text, (size_t)length + 1);
            text_at[i] = at;
         }
      } // namespace

      void NavloParallelVerifier::_worker()
      {
         // A session of its own: the engine's long searches poll this
         // session's handler, which stops them with the verifier.
         _SIDManager &sessions = _SIDManager::getInst();
         unsigned long long own = sessions.getSessionId();
         setCancellationHandler(&_cancel);
         {
            Array<char> setup_failure;
            // Each worker has its own engine, so matching needs no lock. The inner scope destroys
            // it before the handler and session are released.
            std::unique_ptr<NavloSubstructure> engine;
            try
            {
               engine.reset(new NavloSubstructure(_context));
               if (!engine->parse(_options.data()))
                  throw NavloSubstructure::Error("options '%s' not accepted", _options.data());
               if (_smarts)
                  engine->loadSMARTS(_query.data());
               else
                  engine->loadQuery(_query.data());
            }
            catch (Exception &ex)
            {
               setup_failure.readString(ex.message(), true);
            }
            catch (...)
            {
               setup_failure.readString("Unknown exception", true);
            }

            while (true)
            {
               Batch *batch = nullptr;
               {
                  std::unique_lock<std::mutex> guard(_mutex);
                  _work_ready.wait(guard, [&] { return _stop.load() || _next < _submitted; });
                  // Stop is tested before work, so batches still queued at shutdown are left
                  // unprocessed.
                  if (_stop.load())
                     break;
                  // _next and _taken count from the start, while the queue begins at the first
                  // batch not taken. With _taken 2 and _next 4, index 2 is the fifth batch
                  // submitted. The difference cannot go negative, because only done batches, hence
                  // claimed ones, are removed.
                  batch = _order[_next - _taken];
                  _next++;
               }
               const int count = batch->ends.size();
               for (int i = 0; i < count; i++)
               {
                  batch->text_at[i] = -1;
                  if (setup_failure.size() > 0)
                  {
                     // as a failed match: the caller raises it at the first record
                     batch->codes[i] = FAILED;
                     keepText(batch->texts, batch->text_at, i, setup_failure.data());
                     continue;
                  }
                  // After a stop the remaining records are only marked, so the join does not wait
                  // for them to be matched.
                  if (_stop.load(std::memory_order_relaxed))
                  {
                     batch->codes[i] = FAILED;
                     keepText(batch->texts, batch->text_at, i, "verification stopped");
                     continue;
                  }
                  const int start = i > 0 ? batch->ends[i - 1] : 0;
                  try
                  {
                     BufferScanner scanner(batch->bytes.data() + start, batch->ends[i] - start);
                     batch->codes[i] = engine->matchBinary(scanner, nullptr) ? HIT : MISS;
                  }
                  catch (Exception &ex)
                  {
                     // A record that cannot be read gets a code of its own, apart from other
                     // failures; either way the loop goes on to the next record.
                     batch->codes[i] = isStructureError(ex, false) ? UNREADABLE : FAILED;
                     keepText(batch->texts, batch->text_at, i, ex.message());
                  }
                  catch (...)
                  {
                     batch->codes[i] = FAILED;
                     keepText(batch->texts, batch->text_at, i, "Unknown exception");
                  }
               }
               {
                  std::lock_guard<std::mutex> guard(_mutex);
                  // Codes and texts are written without the lock; setting done under it makes them
                  // visible to take.
                  batch->done = true;
               }
               _work_done.notify_all();
            }
         }
         setCancellationHandler(nullptr);
         sessions.releaseSessionId(own);
      }
   } // namespace zelto_core
} // namespace tavrel
