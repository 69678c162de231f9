// The per-row paths of the core session API on one huge structure: chains, separate benzene rings, a
// peptide, a deep branch and a fused sheet of hexagons, each at about 1,000, 10,000 and 100,000 atoms.
// Every call runs under a 20 s timeout handler, so a path that grows too fast shows as "stopped" rather
// than running for hours. After the runs the growth exponent of each path and shape is printed: the slope
// of log(time) over log(atoms) between neighbouring sizes (1 is linear; n log n reads about 1.1).
//
//    bench_large_inputs                          all of it
//    bench_large_inputs --benchmark_filter=cansmiles/chain

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_corpus.h"
#include "core_api/zelto_core_c.h"
#include "foundation/cancellation_handler.h"

namespace
{
   // The brick-wall drawing of a honeycomb: rows are paths, (i, j)-(i+1, j) bonds where i + j is even;
   // Kekulé double bonds pair the atoms of each row. Drawn row by row with ring closures to the row
   // above, so the open closures never exceed the row's width.
   std::string hexagonSheet(int atoms)
   {
      // about square, and at most 98 atoms a row: the open closures stay below 100
      int cols = 1;
      while ((cols + 2) * (cols + 2) <= atoms && cols + 2 < 98)
         cols += 2;
      int rows = atoms / (cols + 1) - 1;
      if (rows < 1)
         rows = 1;
      std::string s;
      // closure number of the vertical bond that enters (i + 1, j) from (i, j)
      std::vector<int> open(cols + 1, 0);
      int next_free = 1;
      std::vector<int> free_list;
      auto take = [&]() {
         if (!free_list.empty())
         {
            int n = free_list.back();
            free_list.pop_back();
            return n;
         }
         return next_free++;
      };
      auto digits = [](int n) { return n < 10 ? std::to_string(n) : "%" + std::to_string(n); };
      for (int i = 0; i <= rows; i++)
      {
         if (i > 0)
            s += ".";
         for (int j = 0; j <= cols; j++)
         {
            if (j > 0)
               s += (j % 2 == 1) ? "=" : "";
            s += "C";
            if (open[j] != 0)
            {
               s += digits(open[j]);
               free_list.push_back(open[j]);
               open[j] = 0;
            }
            if (i < rows && (i + j) % 2 == 0)
            {
               open[j] = take();
               s += digits(open[j]);
            }
         }
      }
      return s;
   }

   std::string shape(const std::string &name, int atoms)
   {
      std::string s;
      if (name == "chain")
         s.assign(atoms, 'C');
      else if (name == "rings")
      {
         for (int i = 0; i < atoms / 6; i++)
            s += "c1ccccc1.";
         s += "C";
      }
      else if (name == "peptide")
      {
         s = "N";
         for (int i = 0; i < atoms / 5; i++)
            s += "[C@@H](C)C(=O)N";
         s += "C";
      }
      else if (name == "branch")
      {
         for (int i = 0; i < atoms; i++)
            s += "C(";
         s += "C";
         s.append(atoms, ')');
      }
      else
         s = hexagonSheet(atoms);
      return s;
   }

   const char *const SHAPES[] = {"chain", "rings", "peptide", "branch", "sheet"};
   const int SIZES[] = {1000, 10000, 100000};
   const int TIMEOUT_MS = 20000;

   struct Result
   {
      double seconds;
      bool stopped;
   };
   std::map<std::string, std::map<int, Result>> results;

   bool sessionOpen = false;

   // Runs one call of the path; false when it failed (the core's message is then in error).
   using PathFn = bool (*)(const std::string &text, std::string &error);

   std::string lastError;
   void onError(const char *message, void *)
   {
      lastError = message;
   }

   bool textResult(const char *res, std::string &error)
   {
      if (res == nullptr)
      {
         error = lastError;
         return false;
      }
      return true;
   }

   bool cansmiles(const std::string &t, std::string &e)
   {
      return textResult(navloSMILES(t.data(), (int)t.size(), 1), e);
   }
   bool smiles(const std::string &t, std::string &e)
   {
      return textResult(navloSMILES(t.data(), (int)t.size(), 0), e);
   }
   bool molfile(const std::string &t, std::string &e)
   {
      return textResult(navloMolfile(t.data(), (int)t.size()), e);
   }
   bool fingerprint(const std::string &t, std::string &e)
   {
      int len = 0;
      return textResult(navloFingerprint(t.data(), (int)t.size(), "sim", &len), e);
   }
   // the huge structure as the target of a small query
   bool substructureTarget(const std::string &t, std::string &e)
   {
      if (navloSetupMatch("SUB", "c1ccccc1CCO", "") != 1)
      {
         e = lastError;
         return false;
      }
      return navloMatchTarget(t.data(), (int)t.size()) >= 0 || (e = lastError, false);
   }
   // and as the query, against a small target
   bool substructureQuery(const std::string &t, std::string &e)
   {
      if (navloSetupMatch("SUB", t.c_str(), "") != 1)
      {
         e = lastError;
         return false;
      }
      return navloMatchTarget("CCO", 3) >= 0 || (e = lastError, false);
   }
   bool exactSelf(const std::string &t, std::string &e)
   {
      if (navloSetupMatch("EXACT", t.c_str(), "") != 1)
      {
         e = lastError;
         return false;
      }
      return navloMatchTarget(t.data(), (int)t.size()) >= 0 || (e = lastError, false);
   }

   // the structure mapped onto itself as a reaction
   bool aam(const std::string &t, std::string &e)
   {
      std::string rxn = t + ">>" + t;
      return textResult(tekroAAM(rxn.data(), (int)rxn.size(), "DISCARD"), e);
   }

   struct Path
   {
      const char *name;
      PathFn fn;
   };
   const Path PATHS[] = {{"cansmiles", cansmiles},   {"smiles", smiles},
                         {"molfile", molfile},       {"fingerprint", fingerprint},
                         {"sub_target", substructureTarget}, {"sub_query", substructureQuery},
                         {"exact", exactSelf},       {"aam", aam}};

   void run(benchmark::State &state, const Path &path, const char *shape_name)
   {
      if (!sessionOpen)
      {
         tavrel_bench::openSession();
         zeltoSetErrorHandler(onError, nullptr);
         sessionOpen = true;
      }
      int atoms = (int)state.range(0);
      std::string text = shape(shape_name, atoms);
      std::string error;
      bool stopped = false;
      double seconds = 0;
      for (auto _ : state)
      {
         tavrel::TimeoutCancellationHandler timeout(TIMEOUT_MS);
         tavrel::AutoCancellationHandler guard(timeout);
         auto t0 = std::chrono::steady_clock::now();
         bool ok = path.fn(text, error);
         seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
         stopped = !ok && error.find("timed out") != std::string::npos;
         if (!ok && !stopped)
            state.SetLabel("error: " + error.substr(0, 60));
      }
      if (stopped)
         state.SetLabel("stopped by the timeout");
      results[std::string(path.name) + "/" + shape_name][atoms] = Result{seconds, stopped};
   }

   void registerAll()
   {
      for (const Path &p : PATHS)
         for (const char *s : SHAPES)
         {
            auto *b = benchmark::RegisterBenchmark((std::string(p.name) + "/" + s).c_str(),
                                                   [&p, s](benchmark::State &st) { run(st, p, s); });
            for (int n : SIZES)
               b->Arg(n);
            b->Iterations(1)->Unit(benchmark::kMillisecond);
         }
   }

   void printExponents()
   {
      printf("\n%-24s %10s %10s %10s   %s\n", "path/shape", "1K s", "10K s", "100K s", "growth exponents");
      for (auto &r : results)
      {
         printf("%-24s", r.first.c_str());
         for (int n : SIZES)
         {
            auto it = r.second.find(n);
            if (it == r.second.end())
               printf(" %10s", "-");
            else
               printf(" %9.3f%s", it->second.seconds, it->second.stopped ? "!" : " ");
         }
         printf("  ");
         for (int k = 0; k + 1 < (int)(sizeof(SIZES) / sizeof(SIZES[0])); k++)
         {
            auto a = r.second.find(SIZES[k]), b = r.second.find(SIZES[k + 1]);
            if (a == r.second.end() || b == r.second.end() || a->second.seconds <= 0 || b->second.stopped)
               printf(" %6s", "-");
            else
               printf(" %6.2f", std::log(b->second.seconds / std::max(a->second.seconds, 1e-6)) /
                                    std::log((double)SIZES[k + 1] / SIZES[k]));
         }
         printf("\n");
      }
      printf("(! stopped by the %d ms timeout; exponents over sizes 1K-10K and 10K-100K)\n", TIMEOUT_MS);
   }
} // namespace

int main(int argc, char **argv)
{
   registerAll();
   benchmark::Initialize(&argc, argv);
   if (benchmark::ReportUnrecognizedArguments(argc, argv))
      return 1;
   benchmark::RunSpecifiedBenchmarks();
   benchmark::Shutdown();
   printExponents();
   return 0;
}
