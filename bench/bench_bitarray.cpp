/*
 * Measures two bit operations between one query and a whole section of fingerprints stored back to
 * back, as a linear scan meets them. Section fills both buffers with random bits before timing
 * starts, and each iteration walks all fingerprints and accumulates the results so that the calls
 * can't be dropped.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "foundation/bitarray.h"

using namespace tavrel;

namespace
{
   const int SECTION = 64000; // structures in one index section

   // state.range(0) is the fingerprint length in bytes: 3 extra bytes plus
   // 8 per fingerprint word, so never a multiple of 8.
   struct Section
   {
      int fp_bytes;
      std::vector<unsigned char> fps;
      std::vector<unsigned char> query;

      explicit Section(int bytes) : fp_bytes(bytes), fps((size_t)SECTION * bytes), query(bytes)
      {
         // The fixed seed gives every run of a given length the same bits.
         std::mt19937 rng(17);
         for (auto &b : fps)
            b = (unsigned char)(rng() & rng() & 0xFF); // about a quarter of the bits set
         // Four draws ANDed leave about one bit in sixteen set, sparser than the fingerprints.
         for (auto &b : query)
            b = (unsigned char)(rng() & rng() & rng() & rng() & 0xFF);
      }
   };
} // namespace

static void BM_BitTestOnesSection(benchmark::State &state)
{
   Section s((int)state.range(0));
   for (auto _ : state)
   {
      int hits = 0;
      const unsigned char *fp = s.fps.data();
      // The stride is the odd byte length, so with 467 bytes successive fingerprints start at
      // offsets 0, 3, 6, 1 modulo 8 from the buffer's start.
      for (int i = 0; i < SECTION; i++, fp += s.fp_bytes)
         hits += bitTestOnes(s.query.data(), fp, s.fp_bytes);
      benchmark::DoNotOptimize(hits);
   }
   state.SetItemsProcessed((int64_t)state.iterations() * SECTION);
}
BENCHMARK(BM_BitTestOnesSection)->Arg(3 + 8 * 58)->Arg(3 + 8 * 8);

static void BM_BitCommonOnesSection(benchmark::State &state)
{
   Section s((int)state.range(0));
   for (auto _ : state)
   {
      long long sum = 0;
      const unsigned char *fp = s.fps.data();
      for (int i = 0; i < SECTION; i++, fp += s.fp_bytes)
         sum += bitCommonOnes(s.query.data(), fp, s.fp_bytes);
      benchmark::DoNotOptimize(sum);
   }
   state.SetItemsProcessed((int64_t)state.iterations() * SECTION);
   // Counts the fingerprint bytes only, not the query bytes read again for each one.
   state.SetBytesProcessed((int64_t)state.iterations() * SECTION * s.fp_bytes);
}
BENCHMARK(BM_BitCommonOnesSection)->Arg(3 + 8 * 58)->Arg(3 + 8 * 8);
