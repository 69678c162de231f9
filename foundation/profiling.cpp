/*
 * Collects timer and counter samples per session and prints them as a table. Names are
 * process-wide: getNameIndex() turns a name into an index, which selects the record of the same
 * number in a session's ProfilingSystem. A _ProfilingTimer reads the clock at construction and at
 * stop() and hands the difference to addTimer(). Each record keeps current figures, cleared by any
 * reset(), and total figures, cleared only by reset(true). Records are guarded by the system's
 * _lock and names by a global lock; where both are held, _lock is taken first.
 */
#include "foundation/profiling.h"

#include <cmath>
#include <cstring>
#include <time.h>

#include "foundation/nano.h"
#include "foundation/smart_output.h"
#include "foundation/tlscont.h"

namespace tavrel
{
   IMPL_ERROR(ProfilingSystem, "Profiling system")

   ThreadSafeStaticObj<OsLock> _profiling_global_lock;
   ThreadSafeStaticObj<ObjArray<Array<char>>> ProfilingSystem::_names;

   namespace
   {
      ThreadSafeStaticObj<OsLock> _profiling_global_names_lock;
      _SessionLocalContainer<ProfilingSystem> TLSCONT__profiling_system;

      inline float toSeconds(unsigned long long us)
      {
         return nanoHowManySeconds((int64_t)us);
      }

      // Rounding can push a variance of equal samples slightly below zero.
      inline double clampedVariance(double v)
      {
         return v > 0 ? v : 0;
      }
   } // namespace

   void ProfilingSystem::Record::Data::reset()
   {
      count = 0;
      value = 0;
      max_value = 0;
      square_sum = 0;
   }

   void ProfilingSystem::Record::Data::add(unsigned long long v)
   {
      count++;
      value += v;
      if (v > max_value)
         max_value = v;
      // Squares are summed as double because the square of a value from 2^32 up no longer fits 64
      // bits.
      double d = (double)v;
      square_sum += d * d;
   }

   ProfilingSystem::ProfilingSystem()
   {
   }

   ProfilingSystem &ProfilingSystem::getInstance()
   {
      // A session's system lives as long as the process: each thread keeps the one of the session it
      // asked for last, so that timers on many threads do not queue for the container's lock.
      thread_local unsigned long long cached_id = 0;
      thread_local ProfilingSystem *cached = nullptr;
      unsigned long long id = _SIDManager::getInst().getSessionId();
      // Comparing the id on each call lets the cache follow a thread that changes its session.
      if (cached == nullptr || cached_id != id)
      {
         cached = &TLSCONT__profiling_system.getLocalCopy(id);
         cached_id = id;
      }
      return *cached;
   }

   // Searches the names one by one and returns -1 for an absent name that is not to be added. New
   // names go at the end, so the indices already handed out, and the records numbered by them,
   // stay valid.
   int ProfilingSystem::getNameIndex(const char *name, bool add_if_absent)
   {
      OsLocker locker(_profiling_global_names_lock.ref());
      ObjArray<Array<char>> &names = _names.ref();

      for (int i = 0; i < names.size(); i++)
         if (strcmp(names[i].data(), name) == 0)
            return i;

      if (!add_if_absent)
         return -1;

      Array<char> &copy = names.push();
      copy.readString(name, true);
      return names.size() - 1;
   }

   // The caller must hold _lock. Records are numbered like the names, so gaps are filled too:
   // index 5 on an empty list pushes six records.
   void ProfilingSystem::_ensureRecordExistanceLocked(int name_index)
   {
      while (_records.size() <= name_index)
         _records.push();
   }

   void ProfilingSystem::addTimer(int name_index, unsigned long long dt)
   {
      OsLocker locker(_lock);
      _ensureRecordExistanceLocked(name_index);
      Record &record = _records[name_index];
      record.type = TYPE_TIMER;
      record.current.add(dt);
      record.total.add(dt);
   }

   void ProfilingSystem::addCounter(int name_index, int value)
   {
      OsLocker locker(_lock);
      _ensureRecordExistanceLocked(name_index);
      Record &record = _records[name_index];
      record.type = TYPE_COUNTER;
      unsigned long long v = (unsigned long long)(long long)value;
      record.current.add(v);
      record.total.add(v);
   }

   // The records themselves stay, so name indices remain usable; after reset(false) hasLabel()
   // still answers true, since it looks at the total count.
   void ProfilingSystem::reset(bool all)
   {
      OsLocker locker(_lock);
      for (int i = 0; i < _records.size(); i++)
      {
         _records[i].current.reset();
         if (all)
            _records[i].total.reset();
      }
   }

   unsigned long long ProfilingSystem::getLabelCallCount(const char *name, bool all)
   {
      // The name is resolved before _lock is taken, so the two locks are not nested here. An
      // unknown name is registered by the query.
      int idx = getNameIndex(name, true);
      OsLocker locker(_lock);
      _ensureRecordExistanceLocked(idx);
      const Record &record = _records[idx];
      return all ? record.total.count : record.current.count;
   }

   unsigned long long ProfilingSystem::getLabelValue(const char *name, bool all)
   {
      int idx = getNameIndex(name, true);
      OsLocker locker(_lock);
      _ensureRecordExistanceLocked(idx);
      const Record &record = _records[idx];
      return all ? record.total.value : record.current.value;
   }

   float ProfilingSystem::getLabelExecTime(const char *name, bool all)
   {
      return toSeconds(getLabelValue(name, all));
   }

   bool ProfilingSystem::_hasLabelIndex(int name_index)
   {
      if (name_index < 0 || name_index >= _records.size())
         return false;
      // The existence of a record proves nothing, because queries and higher indices create
      // records as well; only a counted sample does.
      return _records[name_index].total.count > 0;
   }

   bool ProfilingSystem::hasLabel(const char *name)
   {
      int idx = getNameIndex(name, false);
      if (idx < 0)
         return false;
      OsLocker locker(_lock);
      return _hasLabelIndex(idx);
   }

   // Takes no lock: getStatistics() already holds the names lock while sorting, and locking the
   // non-recursive mutex again would hang.
   int ProfilingSystem::_recordsCmp(int idx1, int idx2, void *)
   {
      ObjArray<Array<char>> &names = _names.ref();
      return strcmp(names[idx1].data(), names[idx2].data());
   }

   void ProfilingSystem::_printCounterData(const Record::Data &data, Output &output)
   {
      if (data.count == 0)
      {
         // Four tabs keep the five cells of the group, so the columns after it stay aligned.
         output.printf("-\t0\t\t\t");
         return;
      }
      float avg = (float)data.value / (float)data.count;
      // The variance is the mean of the squares minus the square of the mean: samples 2 and 4 give
      // 20 / 2 - 3 * 3 = 1, so sigma is 1.
      double sigma = sqrt(clampedVariance(data.square_sum / data.count - (double)avg * avg));
      output.printf("%0.0lf\t%0.0lf\t%0.1f\t%0.1lf\t%0.0lf", (double)data.value, (double)data.count, avg, sigma,
                    (double)data.max_value);
   }

   void ProfilingSystem::_printTimerData(const Record::Data &data, Output &output)
   {
      if (data.count == 0)
      {
         output.printf("-\t0\t\t\t");
         return;
      }
      float avg_ms = toSeconds(data.value / data.count) * 1000;
      // Divided again as double because the integer division above drops the fraction: a value of
      // 7 over 2 samples gives 3 there and 3.5 here.
      double mean = (double)data.value / data.count;
      double sigma_us = sqrt(clampedVariance(data.square_sum / data.count - mean * mean));
      float sigma_ms = toSeconds((unsigned long long)sigma_us) * 1000;
      float max_ms = toSeconds(data.max_value) * 1000;
      output.printf("%0.2fs\t%0.0lf\t%0.1fms\t%0.1lfms\t%0.1fms", toSeconds(data.value), (double)data.count, avg_ms,
                    (double)sigma_ms, max_ms);
   }

   void ProfilingSystem::getStatistics(Output &output, bool all)
   {
      // Both locks are held until the table is flushed. Other threads adding samples to this
      // system wait meanwhile, and output must not add any itself, or it would wait for its own
      // thread.
      OsLocker locker(_lock);
      OsLocker names_locker(_profiling_global_names_lock.ref());
      ObjArray<Array<char>> &names = _names.ref();

      // The list holds each record index once, in the order of the last sort, so only the new ones
      // are appended: with 3 sorted and 5 records, 3 and 4 are pushed.
      for (int i = _sorted_records.size(); i < _records.size(); i++)
         _sorted_records.push(i);
      _sorted_records.qsort(_recordsCmp, nullptr);

      SmartTableOutput table(output, true);

      table.setLineFormat("|c|5c|5c|");
      table.printHLine();
      table.printf("Name\tStatistics\t\t\t\t\tSession statistics\t\t\t\t\n");
      table.setLineFormat("|l|ccccc|ccccc|");
      table.printf("\ttotal\tcount\tavg.\tst.dev.\tmax\ttotal\tcount\tavg.\tst.dev.\tmax\n");
      table.printHLine();
      table.setLineFormat("|l|rrrrr|rrrrr|");

      for (int i = 0; i < _sorted_records.size(); i++)
      {
         int idx = _sorted_records[i];
         const Record &record = _records[idx];
         if (record.total.count == 0)
            continue;
         // Without all, a record with no sample since the last reset is left out even if it has
         // totals.
         if (!all && record.current.count == 0)
            continue;

         table.printf("%s\t", names[idx].data());
         if (record.type == TYPE_COUNTER)
         {
            _printCounterData(record.current, table);
            table.printf("\t");
            _printCounterData(record.total, table);
         }
         else
         {
            _printTimerData(record.current, table);
            table.printf("\t");
            _printTimerData(record.total, table);
         }
         table.printf("\n");
      }

      table.printHLine();
      table.flush();
   }

   _ProfilingTimer::_ProfilingTimer(int name_index) : _name_index(name_index), _start_time(nanoMonotonicClock()), _dt(0)
   {
   }

   _ProfilingTimer::~_ProfilingTimer()
   {
      // profiling must never take a failure out of the profiled scope
      try
      {
         stop();
      }
      catch (...)
      {
      }
   }

   unsigned long long _ProfilingTimer::stop()
   {
      if (_name_index == -1)
         return 0;
      int idx = _name_index;
      // Cleared before the sample is added, so that a second stop(), or the destructor after a
      // failure in addTimer(), does not add it again.
      _name_index = -1;
      _dt = nanoMonotonicClock() - _start_time;
      ProfilingSystem::getInstance().addTimer(idx, _dt);
      return _dt;
   }

   // Gives the time so far while the timer runs, and the recorded duration once stop() has set the
   // index to -1.
   unsigned long long _ProfilingTimer::getTime() const
   {
      if (_name_index == -1)
         return _dt;
      return nanoMonotonicClock() - _start_time;
   }

   int _profilingLookupNameIndex(int &cache_var, const char *name)
   {
      // double-checked: a cache that reads non-zero is used without the lock
      int idx = __atomic_load_n(&cache_var, __ATOMIC_ACQUIRE);
      // Zero means not looked up yet, so a name whose index is 0 takes the path below each time
      // and gets the same answer.
      if (idx != 0)
         return idx;

      OsLocker locker(_profiling_global_lock.ref());
      // Read again under the lock, since another thread may have filled the cache while this one
      // waited.
      idx = __atomic_load_n(&cache_var, __ATOMIC_RELAXED);
      if (idx == 0)
      {
         ProfilingSystem::getInstance();
         idx = ProfilingSystem::getNameIndex(name, true);
         // The release store pairs with the acquire load above: a thread that sees the index also
         // sees the name registered before it.
         __atomic_store_n(&cache_var, idx, __ATOMIC_RELEASE);
      }
      return idx;
   }

} // namespace tavrel
