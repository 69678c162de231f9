#ifndef TAVREL_BENCH_COLD_CACHES_H
#define TAVREL_BENCH_COLD_CACHES_H

// Memory traffic between the steps a benchmark times, which pushes their data
// and code out of the caches as the server's own work does between two
// single-row inserts. 64 MB passes every cache level of this machine; 0 MB is
// the warm case, timed the same way.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <vector>

namespace tavrel_bench
{
   class ColdCaches
   {
   public:
      explicit ColdCaches(size_t mb) : _other(mb << 20)
      {
      }

      // Runs step(i) for i in [0, n), each after a pass over the other memory;
      // answers the steps' own time in nanoseconds.
      template <typename Step> double timeSteps(size_t n, Step step)
      {
         double ns = 0;
         for (size_t i = 0; i < n; i++)
         {
            pass(i);
            auto t0 = std::chrono::steady_clock::now();
            step(i);
            ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
         }
         return ns;
      }

   private:
      // one write per cache line, different each time
      void pass(size_t salt)
      {
         for (size_t j = 0; j < _other.size(); j += 64)
            _other[j] = (unsigned char)(_other[j] + salt);
         benchmark::ClobberMemory();
      }

      std::vector<unsigned char> _other;
   };
} // namespace tavrel_bench

#endif
