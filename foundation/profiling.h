#ifndef TAVREL_FOUNDATION_PROFILING_H
#define TAVREL_FOUNDATION_PROFILING_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/obj_array.h"
#include "foundation/os_sync_wrapper.h"
#include "foundation/output.h"
#include "foundation/reusable_obj.h"

namespace tavrel
{
   // Guards the label-index caches of profiled scopes (profTimerStart).
   extern ThreadSafeStaticObj<OsLock> _profiling_global_lock;

   // Counters and timers of one session, addressed by label index. Label
   // names ("match.setup_match") are process-wide: an index names the same
   // label in every session. Each record keeps a current block, cleared by
   // every reset, and a session block, cleared only by a full reset.
   class ProfilingSystem
   {
   public:
      DECL_ERROR;

      // The current session's system.
      static ProfilingSystem &getInstance();
      // The label's index; -1 when absent and add_if_absent is false.
      static int getNameIndex(const char *name, bool add_if_absent);

      ProfilingSystem();

      void addTimer(int name_index, unsigned long long dt);
      void addCounter(int name_index, int value);
      void reset(bool all);

      // Asking about an unknown label registers it and answers 0.
      unsigned long long getLabelCallCount(const char *name, bool all);
      unsigned long long getLabelValue(const char *name, bool all);
      float getLabelExecTime(const char *name, bool all);
      bool hasLabel(const char *name);

      // Prints the session's records as an aligned table; all = false leaves
      // out the labels without samples since the last reset.
      void getStatistics(Output &output, bool all);

      struct Record
      {
         struct Data
         {
            Data()
            {
               reset();
            }
            void reset();
            void add(unsigned long long value);

            unsigned long long count;
            unsigned long long value;
            unsigned long long max_value;
            double square_sum;
         };

         Record() : type(TYPE_TIMER)
         {
         }

         Data current, total;
         int type;
      };

      enum
      {
         TYPE_TIMER = 0,
         TYPE_COUNTER = 1
      };

   private:
      ProfilingSystem(const ProfilingSystem &) = delete;
      ProfilingSystem &operator=(const ProfilingSystem &) = delete;

      void _ensureRecordExistanceLocked(int name_index);
      bool _hasLabelIndex(int name_index);
      void _printTimerData(const Record::Data &data, Output &output);
      void _printCounterData(const Record::Data &data, Output &output);

      static int _recordsCmp(int idx1, int idx2, void *context);

      ObjArray<Record> _records;
      Array<int> _sorted_records;
      OsLock _lock;

      static ThreadSafeStaticObj<ObjArray<Array<char>>> _names;
   };

   // Scope timer: files its elapsed time (µs, monotonic) under the label
   // when stopped, in the session current at that moment.
   class _ProfilingTimer
   {
   public:
      explicit _ProfilingTimer(int name_index);
      ~_ProfilingTimer();

      // Elapsed time; 0 when already stopped.
      unsigned long long stop();
      unsigned long long getTime() const;

   private:
      int _name_index;
      unsigned long long _start_time;
      unsigned long long _dt;
   };

   // Cached lookup of a label index for the static int cache_var (0 until
   // looked up).
   int _profilingLookupNameIndex(int &cache_var, const char *name);

} // namespace tavrel

// Times the rest of the scope under the label:
//    profTimerStart(tfing, "match.fingerprint");
// and optionally ends it early with profTimerStop(tfing).
#define profTimerStart(timer_var, label)                                                                   \
   static int timer_var##_name_index = 0;                                                                  \
   ::tavrel::_ProfilingTimer timer_var(::tavrel::_profilingLookupNameIndex(timer_var##_name_index, label))

#define profTimerStop(timer_var) timer_var.stop()
#define profTimerGetTime(timer_var) timer_var.getTime()

// Files a time (µs) under a second label, e.g. by the outcome of a search.
#define profIncTimer(label, dt)                                                                            \
   do                                                                                                      \
   {                                                                                                       \
      static int inc_timer_name_index = 0;                                                                 \
      int idx_ = ::tavrel::_profilingLookupNameIndex(inc_timer_name_index, label);                         \
      ::tavrel::ProfilingSystem::getInstance().addTimer(idx_, dt);                                         \
   } while (0)

#endif
