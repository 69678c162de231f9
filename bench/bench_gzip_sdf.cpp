// Throughput of gzip input: GZipScanner::readAll and SdfLoader reading records
// through it (the path of a compressed SD import), with plain SD as reference.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/array.h"
#include "foundation/scanner.h"
#include "molecule/formats/gzip_scanner.h"
#include "molecule/formats/sdf_loader.h"

using namespace tavrel;

namespace
{
   // pubchem_200.sdf ten times over: about 4 MB of SD text.
   const std::string &sdText()
   {
      // Loaded on the first call and reused. If the file cannot be opened, text stays empty and
      // the next call tries again.
      static std::string text;
      if (text.empty())
      {
         std::string here = __FILE__;
         // Cuts the source path at its last "/bench/" and goes one level up:
         // "/src/tavrel/bench/x.cpp" leads to "/src/tavrel/../shared/data/pubchem_200.sdf". The
         // compiler must therefore have been given a path that contains this directory.
         std::string path = here.substr(0, here.rfind("/bench/")) + "/../shared/data/pubchem_200.sdf";
         std::string file;
         FILE *f = fopen(path.c_str(), "rb");
         if (f != nullptr)
         {
            char buf[65536];
            size_t n;
            while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
               file.append(buf, n);
            fclose(f);
         }
         for (int i = 0; i < 10; i++)
            text += file;
      }
      return text;
   }

   const std::string &sdGzip()
   {
      static std::string gz;
      if (gz.empty())
      {
         const std::string &payload = sdText();
         z_stream zs;
         memset(&zs, 0, sizeof(zs));
         // In zlib, window bits of 31 mean 15 for a 32 KB window plus 16 to write a gzip header
         // and trailer instead of the zlib ones.
         deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
         // deflateBound is an upper limit for the output, so one deflate call with Z_FINISH can
         // complete the stream. The string must be resized before its address is taken.
         gz.resize(deflateBound(&zs, payload.size()) + 64);
         zs.next_in = (Bytef *)payload.data();
         zs.avail_in = (uInt)payload.size();
         zs.next_out = (Bytef *)&gz[0];
         zs.avail_out = (uInt)gz.size();
         deflate(&zs, Z_FINISH);
         // Trims the buffer to the bytes actually written; total_out is read before deflateEnd
         // releases the stream state.
         gz.resize(zs.total_out);
         deflateEnd(&zs);
      }
      return gz;
   }

   void readSdRecords(benchmark::State &state, const std::string &input)
   {
      long records = 0;
      for (auto _ : state)
      {
         // Reading consumes the scanner, so each iteration needs a new one at the start of the
         // input.
         BufferScanner source(input.data(), (int)input.size());
         SdfLoader loader(source);
         while (!loader.isEOF())
         {
            loader.readNext();
            records++;
         }
         benchmark::DoNotOptimize(loader.data.data());
      }
      // Counts uncompressed bytes for either input, so the gzip and plain throughputs are directly
      // comparable.
      state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)sdText().size());
      state.counters["records/s"] = benchmark::Counter((double)records, benchmark::Counter::kIsRate);
   }
} // namespace

static void BM_GZipScannerReadAll(benchmark::State &state)
{
   const std::string &gz = sdGzip();
   Array<char> out;
   for (auto _ : state)
   {
      BufferScanner source(gz.data(), (int)gz.size());
      GZipScanner scanner(source);
      scanner.readAll(out);
      benchmark::DoNotOptimize(out.data());
   }
   // Checks the output of the last iteration outside the timed loop, by length and not by content.
   if (out.size() != (int)sdText().size())
      state.SkipWithError("decompressed size differs");
   state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)sdText().size());
}
BENCHMARK(BM_GZipScannerReadAll)->Unit(benchmark::kMillisecond);

static void BM_SdfLoaderOverGzip(benchmark::State &state)
{
   readSdRecords(state, sdGzip());
}
BENCHMARK(BM_SdfLoaderOverGzip)->Unit(benchmark::kMillisecond);

static void BM_SdfLoaderPlain(benchmark::State &state)
{
   readSdRecords(state, sdText());
}
BENCHMARK(BM_SdfLoaderPlain)->Unit(benchmark::kMillisecond);
