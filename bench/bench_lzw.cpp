/*
 * Measures LZW encoding, decoding and the two together on generated byte records. Each benchmark
 * owns one dictionary and passes it to all its encodeRecord and decodeRecord calls, so the records
 * share what has been learnt so far. Codes make sense only with the dictionary that produced them,
 * which is why the decoding benchmark first encodes its whole set and then times the reading
 * alone.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "foundation/array.h"
#include "foundation/lzw_decoder.h"
#include "foundation/lzw_dictionary.h"
#include "foundation/lzw_encoder.h"
#include "foundation/output.h"
#include "foundation/scanner.h"

using namespace tavrel;

namespace
{
   // Compact records repeat a small byte vocabulary (atom and bond codes,
   // counts); this imitates their skew.
   std::vector<std::vector<unsigned char>> makeRecords(int count, unsigned seed)
   {
      std::mt19937 rng(seed);
      std::vector<std::vector<unsigned char>> res(count);
      for (auto &rec : res)
      {
         // Lengths run from 80 to 319 bytes.
         int len = 80 + (int)(rng() % 240);
         for (int k = 0; k < len; k++)
         {
            unsigned r = rng() % 100;
            // About 60% of the bytes fall in 0..7 and 30% in 8..31, while the rest span 0..255; r
            // = 75 takes the middle case, 8 plus 0..23.
            rec.push_back((unsigned char)(r < 60 ? rng() % 8 : r < 90 ? 8 + rng() % 24 : rng() % 256));
         }
      }
      return res;
   }

   void encodeRecord(LzwDict &dict, const std::vector<unsigned char> &rec, Array<char> &buf)
   {
      ArrayOutput out(buf);
      LzwEncoder enc(dict, out);
      LzwOutput lzw(enc);
      lzw.write(rec.data(), (int)rec.size());
      // An LZW coder holds back the current match until it knows that it cannot grow, so this has
      // to follow the last write.
      enc.finish();
   }

   void decodeRecord(LzwDict &dict, const Array<char> &coded, std::vector<unsigned char> &res)
   {
      BufferScanner sc(coded);
      LzwDecoder dec(dict, sc);
      LzwScanner lzw(dec);
      res.clear();
      while (!lzw.isEOF())
         res.push_back(lzw.readByte());
   }
} // namespace

// Index build: records encoded one run each through the index's dictionary;
// state.range(0) records are written first, so 0 is an empty dictionary and
// 20000 a full one.
static void BM_LzwEncode(benchmark::State &state)
{
   LzwDict dict(256, 16);
   Array<char> buf;
   // Seed 1 here and seed 2 below keep the timed records different from those that filled the
   // dictionary.
   for (auto &rec : makeRecords((int)state.range(0), 1))
      encodeRecord(dict, rec, buf);
   auto records = makeRecords(1000, 2);
   size_t i = 0, bytes = 0;
   for (auto _ : state)
   {
      const auto &rec = records[i++ % records.size()];
      encodeRecord(dict, rec, buf);
      // Counts raw bytes, not coded ones, so the rate refers to uncompressed data.
      bytes += rec.size();
      benchmark::DoNotOptimize(buf.data());
   }
   state.SetBytesProcessed((int64_t)bytes);
   state.counters["dict_entries"] = dict.getSize();
}
BENCHMARK(BM_LzwEncode)->Arg(0)->Arg(20000);

// Scan: every candidate's record decoded from the stored dictionary.
static void BM_LzwDecode(benchmark::State &state)
{
   LzwDict dict(256, 16);
   auto records = makeRecords(20000, 3);
   std::vector<Array<char> *> coded;
   for (auto &rec : records)
   {
      coded.push_back(new Array<char>());
      encodeRecord(dict, rec, *coded.back());
   }
   std::vector<unsigned char> res;
   size_t i = 0, bytes = 0;
   for (auto _ : state)
   {
      decodeRecord(dict, *coded[i++ % coded.size()], res);
      bytes += res.size();
      benchmark::DoNotOptimize(res.data());
   }
   state.SetBytesProcessed((int64_t)bytes);
   for (auto *c : coded)
      delete c;
}
BENCHMARK(BM_LzwDecode);

// The dictionary starts empty and is kept across iterations. A record's bytes are counted once,
// though it passes through both directions.
static void BM_LzwRoundTrip(benchmark::State &state)
{
   LzwDict dict(256, 16);
   auto records = makeRecords(1000, 4);
   Array<char> buf;
   std::vector<unsigned char> res;
   size_t i = 0, bytes = 0;
   for (auto _ : state)
   {
      const auto &rec = records[i++ % records.size()];
      encodeRecord(dict, rec, buf);
      decodeRecord(dict, buf, res);
      bytes += rec.size();
      benchmark::DoNotOptimize(res.data());
   }
   state.SetBytesProcessed((int64_t)bytes);
}
BENCHMARK(BM_LzwRoundTrip);
