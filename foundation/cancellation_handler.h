#ifndef TAVREL_FOUNDATION_CANCELLATION_HANDLER_H
#define TAVREL_FOUNDATION_CANCELLATION_HANDLER_H

#include "foundation/array.h"

namespace tavrel
{
   // Polled by long searches; when it reports cancellation the search raises
   // its own error with cancelledRequestMessage() in the text.
   class CancellationHandler
   {
   public:
      virtual bool isCancelled() = 0;
      // Valid after isCancelled() returned true.
      virtual const char *cancelledRequestMessage() = 0;

   protected:
      // Handlers are never deleted through this interface.
      ~CancellationHandler() = default;
   };

   // Fires once more than the given number of milliseconds has passed since
   // construction or the last reset(), and stays fired until reset(). A
   // timeout of 0 or less never fires. Time is measured on a monotonic clock,
   // so setting the system clock neither fires nor delays it.
   class TimeoutCancellationHandler : public CancellationHandler
   {
   public:
      explicit TimeoutCancellationHandler(int mseconds);
      virtual ~TimeoutCancellationHandler();

      bool isCancelled() override;
      const char *cancelledRequestMessage() override;

      void reset(int mseconds);

   private:
      Array<char> _message;
      int _mseconds;
      unsigned long long _currentTime;
   };

   // The current session's handler, or null when none is installed.
   CancellationHandler *getCancellationHandler();
   // Installs the handler (null uninstalls) for the current session and
   // returns the one installed before. Ownership stays with the caller.
   CancellationHandler *setCancellationHandler(CancellationHandler *handler);

   // Installs a handler for the current session for the guard's lifetime and
   // puts the previous one back when destroyed.
   class AutoCancellationHandler
   {
   public:
      explicit AutoCancellationHandler(CancellationHandler &handler);
      virtual ~AutoCancellationHandler();

      AutoCancellationHandler(const AutoCancellationHandler &) = delete;
      AutoCancellationHandler &operator=(const AutoCancellationHandler &) = delete;

   private:
      CancellationHandler *_prev;
   };

} // namespace tavrel

#endif
