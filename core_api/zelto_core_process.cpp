/*
 * Drives bulk indexing, in which a dispatcher pulls records through one callback and hands results
 * and errors to others. The dispatcher stays in the session between calls, while the callbacks and
 * settings are renewed on each one.
 */
#include "core_api/indexing_dispatcher.h"
#include "core_api/zelto_core.h"
#include "search_core/zelto_context.h"

using namespace tavrel;
using namespace tavrel::zelto_core;

extern "C" int zeltoIndexProcess(int isReaction, ZELTO_GET_NEXT_RECORD getNextRecord,
                                 ZELTO_PROCESS_RESULT processResult, ZELTO_PROCESS_ERROR processError,
                                 void *context)
{
   ZELTO_BEGIN_API_CALL
   {
      ZeltoContext &zelto_context = self.context();
      if (getNextRecord == nullptr || processResult == nullptr)
         throw ZeltoError("indexing needs the next-record and the result callbacks");

      // the kind is fixed by the first call of an indexing session
      if (self.parallel_indexing_dispatcher.get() == nullptr)
      {
         // Only the low byte counts: 1 selects the reaction dispatcher, 256 the molecule one.
         // Later calls do not look at it while the dispatcher exists.
         if ((char)isReaction != 0)
            self.parallel_indexing_dispatcher.reset(new TekroIndexingDispatcher(self));
         else
            self.parallel_indexing_dispatcher.reset(new NavloIndexingDispatcher(self));
      }
      IndexingDispatcher &dispatcher = static_cast<IndexingDispatcher &>(self.parallel_indexing_dispatcher.ref());

      dispatcher.callback_context = context;
      dispatcher.finished = false;
      dispatcher.get_next_record = getNextRecord;
      dispatcher.process_result = processResult;
      dispatcher.process_error = processError;

      dispatcher.lookahead_records = self.index_lookahead;
      dispatcher.run(zelto_context.nthreads);
      return dispatcher.isRunning() ? 1 : 0;
   }
   // The macro has to end in a catch clause, because the handler below continues the same try.
   ZELTO_END_API_CALL(-1)
   catch (...)
   {
      // a foreign exception from a callback, as the workers report theirs
      self.handleError("Unknown exception");
      return -1;
   }
}

// Only stores the number; zeltoIndexProcess copies it into the dispatcher, so it takes effect at
// the next run.
extern "C" int zeltoIndexSetLookahead(int records)
{
   ZELTO_BEGIN_API_CALL
   {
      if (records < 0)
         throw ZeltoError("a lookahead of %d records", records);
      self.index_lookahead = records;
      return 1;
   }
   ZELTO_END_API_CALL(-1)
}
