/*
 * Times the bitset operations behind an index scan: intersecting a candidate set with serialized
 * pages, and walking the set bits in two ways. Pages are serialized once up front, and the
 * intersection benchmark then reads them in place through one reused bitset object. Random
 * contents come from fixed seeds, with the density given in thousandths by the benchmark argument.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "pg_common/zelto_pg_ext_bitset.h"

using namespace tavrel;

namespace
{
   const int SECTION = 64000; // structures in one index section
   // 64000 bits alone take 8000 bytes. The size must be a multiple of 8 and no less than the
   // serialized length, because each form is copied into a buffer of this size.
   const int FORM_BYTES = 8016;

   // Bitset pages as a scan sees them: serialized forms in 8-byte aligned memory. density is the share of
   // structures with the page's fingerprint bit, in 1/1000.
   struct Pages
   {
      std::vector<std::vector<uint64_t>> forms;

      Pages(int count, int density)
      {
         std::mt19937 rng(17);
         for (int p = 0; p < count; p++)
         {
            ZeltoPgExternalBitset set(SECTION);
            for (int i = 0; i < SECTION; i++)
               if ((int)(rng() % 1000) < density)
                  set.set(i);
            int length = 0;
            const char *form = set.serialize(length);
            // Storage in 64-bit words gives the 8-byte alignment; the tail after the form stays
            // zero.
            std::vector<uint64_t> page((size_t)FORM_BYTES / 8);
            memcpy(page.data(), form, (size_t)length);
            forms.push_back(page);
         }
      }
   };

   void fillRandom(ZeltoPgExternalBitset &set, int density, unsigned seed)
   {
      std::mt19937 rng(seed);
      set.clear();
      for (int i = 0; i < SECTION; i++)
         if ((int)(rng() % 1000) < density)
            set.set(i);
   }
} // namespace

// A substructure screen: the present set ANDed with the pages of 20 query bits, each page used in place.
static void BM_AndTwentyPages(benchmark::State &state)
{
   Pages pages(20, (int)state.range(0));
   ZeltoPgExternalBitset present(SECTION), candidates(SECTION), page;
   present.set();
   for (auto _ : state)
   {
      // The intersection overwrites candidates, so each iteration starts from a fresh copy.
      candidates.copy(present);
      for (auto &form : pages.forms)
      {
         // At density 900 about 12% of the bits survive all 20 pages. At 500 each page halves the
         // set, leaving about one bit after 16 pages, so the loop tends to end early.
         if (!candidates.hasBits())
            break;
         page.deserialize(form.data(), FORM_BYTES, true);
         candidates.andWith(page);
      }
      benchmark::DoNotOptimize(candidates.wordsInUse());
   }
   state.SetItemsProcessed((int64_t)state.iterations() * 20);
}
BENCHMARK(BM_AndTwentyPages)->Arg(900)->Arg(500);

static void BM_NextSetBit(benchmark::State &state)
{
   ZeltoPgExternalBitset set(SECTION);
   fillRandom(set, (int)state.range(0), 5);
   for (auto _ : state)
   {
      int n = 0;
      for (int i = set.nextSetBit(0); i != -1; i = set.nextSetBit(i + 1))
         n++;
      benchmark::DoNotOptimize(n);
   }
   state.SetItemsProcessed((int64_t)state.iterations() * set.bitsNumber());
}
BENCHMARK(BM_NextSetBit)->Arg(500)->Arg(10)->Arg(1);

static void BM_Iterator(benchmark::State &state)
{
   ZeltoPgExternalBitset set(SECTION);
   // Same seed and densities as the nextSetBit benchmark, so both walk identical bits and their
   // times can be compared.
   fillRandom(set, (int)state.range(0), 5);
   for (auto _ : state)
   {
      int n = 0;
      ZeltoPgExternalBitset::Iterator it(set);
      for (int i = it.begin(); i != -1; i = it.next())
         n++;
      benchmark::DoNotOptimize(n);
   }
   state.SetItemsProcessed((int64_t)state.iterations() * set.bitsNumber());
}
BENCHMARK(BM_Iterator)->Arg(500)->Arg(10)->Arg(1);
