/*
 * Keeps one cancellation handler pointer per session and provides a handler that fires on elapsed
 * time. A long operation fetches the session's handler, polls it, and reads the message after a
 * true result. Guards swap the pointer and put the old one back, so they must end in reverse order
 * of creation.
 */
#include "foundation/cancellation_handler.h"

#include <time.h>

#include "foundation/nano.h"
#include "foundation/output.h"
#include "foundation/tlscont.h"

namespace tavrel
{
   namespace
   {
      struct CancellationHandlerWrapper
      {
         CancellationHandlerWrapper() : handler(nullptr)
         {
         }
         CancellationHandler *handler;
      };

      _SessionLocalContainer<CancellationHandlerWrapper> cancellation_handler;
   } // namespace

   TimeoutCancellationHandler::TimeoutCancellationHandler(int mseconds)
   {
      reset(mseconds);
   }

   TimeoutCancellationHandler::~TimeoutCancellationHandler()
   {
   }

   bool TimeoutCancellationHandler::isCancelled()
   {
      unsigned long long now = nanoMonotonicClock();
      if (_mseconds <= 0)
         return false;

      float seconds = nanoHowManySeconds((int64_t)(now - _currentTime));
      // The limit itself does not fire yet: with a timeout of 500, exactly 500 ms gives false.
      if (seconds * 1000 > _mseconds)
      {
         ArrayOutput output(_message);
         output.printf("The operation timed out: %d ms", _mseconds);
         // cancelledRequestMessage() returns the raw characters, so the text needs its own
         // terminating 0.
         output.writeChar(0);
         return true;
      }
      return false;
   }

   const char *TimeoutCancellationHandler::cancelledRequestMessage()
   {
      return _message.data();
   }

   void TimeoutCancellationHandler::reset(int mseconds)
   {
      _mseconds = mseconds;
      _currentTime = nanoMonotonicClock();
   }

   CancellationHandler *getCancellationHandler()
   {
      return cancellation_handler.getLocalCopy().handler;
   }

   CancellationHandler *setCancellationHandler(CancellationHandler *handler)
   {
      // The reference reaches the session's stored wrapper, so assigning through it changes what
      // getCancellationHandler() returns next.
      CancellationHandlerWrapper &wrapper = cancellation_handler.getLocalCopy();
      CancellationHandler *prev = wrapper.handler;
      wrapper.handler = handler;
      return prev;
   }

   AutoCancellationHandler::AutoCancellationHandler(CancellationHandler &handler)
   {
      _prev = setCancellationHandler(&handler);
   }

   AutoCancellationHandler::~AutoCancellationHandler()
   {
      setCancellationHandler(_prev);
   }

} // namespace tavrel
