// MoleculeAutoLoader::loadMolecule as an index build calls it, one row at a
// time: corpus SMILES lines, SD records with data items, gzipped SD records
// and CML documents; the direct SMILES reader as the reference for what
// detection adds. allocs_per_molecule counts heap allocations after a
// warm-up pass, with one reused target.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "foundation/scanner.h"
#include "molecule/formats/format_test_helpers.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/molecule.h"
#include "molecule/smiles/smiles_loader.h"

using namespace tavrel;
using tavrel_test::gzipOf;
using tavrel_test::readSharedFile;

namespace
{
   // 10000 lines "SMILES<tab>id" of the drug-like corpus, repeated.
   const std::vector<std::string> &smilesLines()
   {
      // Filled on the first call and shared by the benchmarks that use these lines. If the file
      // gives no lines it stays empty, and runOver reports that.
      static std::vector<std::string> lines;
      if (lines.empty())
      {
         std::string text = readSharedFile("drug_like.smi");
         std::vector<std::string> corpus;
         size_t start = 0;
         while (start < text.size())
         {
            size_t end = text.find('\n', start);
            // The last line may lack a newline; it then ends with the text. Blank lines are
            // dropped below.
            if (end == std::string::npos)
               end = text.size();
            if (end > start)
               corpus.push_back(text.substr(start, end - start));
            start = end + 1;
         }
         // The check for an empty corpus also keeps the modulo from dividing by zero.
         for (size_t i = 0; !corpus.empty() && lines.size() < 10000; i++)
            lines.push_back(corpus[i % corpus.size()]);
      }
      return lines;
   }

   // Cuts the text after each "$$$$" line and keeps that line in its record; the 5 is the length
   // of the delimiter with its newline. Text after the last delimiter is dropped.
   std::vector<std::string> records(const char *file)
   {
      std::string text = readSharedFile(file);
      std::vector<std::string> res;
      size_t start = 0;
      while (start < text.size())
      {
         size_t end = text.find("$$$$\n", start);
         if (end == std::string::npos)
            break;
         res.push_back(text.substr(start, end + 5 - start));
         start = end + 5;
      }
      return res;
   }

   const std::vector<std::string> &sdRecords()
   {
      static std::vector<std::string> res = records("pubchem_200.sdf");
      return res;
   }

   // Each record is compressed on its own, so one text stands for one row. This happens before the
   // timed loop starts.
   const std::vector<std::string> &gzipRecords()
   {
      static std::vector<std::string> res;
      if (res.empty())
         for (const std::string &r : sdRecords())
            res.push_back(gzipOf(r));
      return res;
   }

   const std::vector<std::string> &cmlDocuments()
   {
      static std::vector<std::string> res;
      if (res.empty())
      {
         std::string text = readSharedFile("cdk2_3d.cml");
         size_t start = text.find("<molecule");
         while (start != std::string::npos)
         {
            size_t end = text.find("</molecule>", start);
            if (end == std::string::npos)
               break;
            // Each molecule element gets its own XML header and cml root, so that it forms a
            // complete document; 11 is the length of the closing tag.
            res.push_back("<?xml version=\"1.0\"?>\n<cml>\n " + text.substr(start, end + 11 - start) + "\n</cml>\n");
            start = text.find("<molecule", end);
         }
      }
      return res;
   }

   // Runs load over the texts in turn, with one Molecule reused throughout. An untimed pass over
   // all texts comes first, so that buffers which the target keeps have already grown when
   // allocations are counted.
   template <typename Load> void runOver(benchmark::State &state, const std::vector<std::string> &texts, Load load)
   {
      // The timed loop reads texts[0] straight away, so an empty list has to stop here.
      if (texts.empty())
      {
         state.SkipWithError("no input (shared data not found?)");
         return;
      }
      Molecule mol;
      long failures = 0;
      // A text that fails to load is counted instead of ending the benchmark. Its time and
      // allocations still go into the averages, so failed_loads should be read along with them.
      auto one = [&](const std::string &t) {
         try
         {
            load(t, mol);
         }
         catch (Exception &)
         {
            failures++;
         }
      };
      for (const std::string &t : texts)
         one(t);
      // Failures of the warm-up pass are forgotten, so the counter covers timed loads alone.
      failures = 0;

      size_t i = 0;
      long loads = 0;
      long bytes = 0;
      // The counter is global, so it is zeroed before counting is switched on.
      g_allocs = 0;
      g_count_allocs = true;
      for (auto _ : state)
      {
         one(texts[i]);
         benchmark::DoNotOptimize(mol.vertexCount());
         bytes += (long)texts[i].size();
         // Wraps to the first text after the last: with 3 texts i goes 0, 1, 2, 0.
         i = i + 1 == texts.size() ? 0 : i + 1;
         loads++;
      }
      // Switched off before the results are stored, since filling the counters map allocates too.
      g_count_allocs = false;
      state.SetBytesProcessed(bytes);
      state.counters["allocs_per_molecule"] = loads > 0 ? (double)g_allocs.load() / (double)loads : 0.0;
      state.counters["molecules_per_s"] = benchmark::Counter((double)loads, benchmark::Counter::kIsRate);
      state.counters["failed_loads"] = (double)failures;
   }

   // The length is passed explicitly because gzipped text can contain zero bytes. Scanner and
   // loader are built anew for each row, so their cost is measured as well.
   void autoLoad(const std::string &text, Molecule &mol)
   {
      BufferScanner scanner(text.data(), (int)text.size());
      MoleculeAutoLoader loader(scanner);
      loader.loadMolecule(mol);
   }
} // namespace

static void BM_AutoLoaderSmilesLines(benchmark::State &state)
{
   runOver(state, smilesLines(), autoLoad);
}
BENCHMARK(BM_AutoLoaderSmilesLines);

static void BM_SmilesLoaderSameLines(benchmark::State &state)
{
   // Same scanner set-up as autoLoad, so the two benchmarks differ only in the loader.
   runOver(state, smilesLines(), [](const std::string &text, Molecule &mol) {
      BufferScanner scanner(text.data(), (int)text.size());
      SmilesLoader loader(scanner);
      loader.loadMolecule(mol);
   });
}
BENCHMARK(BM_SmilesLoaderSameLines);

static void BM_AutoLoaderSdRecords(benchmark::State &state)
{
   runOver(state, sdRecords(), autoLoad);
}
BENCHMARK(BM_AutoLoaderSdRecords);

// The byte rate here refers to compressed sizes, so compare it with the plain SD run by molecules
// per second instead.
static void BM_AutoLoaderGzipSdRecords(benchmark::State &state)
{
   runOver(state, gzipRecords(), autoLoad);
}
BENCHMARK(BM_AutoLoaderGzipSdRecords);

static void BM_AutoLoaderCml(benchmark::State &state)
{
   runOver(state, cmlDocuments(), autoLoad);
}
BENCHMARK(BM_AutoLoaderCml);
