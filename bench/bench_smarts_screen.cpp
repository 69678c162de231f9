// Screening of substructure and SMARTS queries over the drug-like corpus
// stored as an index stores it (sizes 25/15/10/8 words, extra bits): per
// query the records that pass the plain fingerprint screen (every bit of a
// fingerprint built without the screen of alternatives), those that pass
// the whole screen (fingerprint and clauses), and the hits among them. The
// timed part is the query's setup: loading it and building its screen, the
// fixed cost every index search of it pays.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "molecule/matching/molecule_fingerprint.h"
#include "search_core/navlo_substructure.h"
#include "molecule/smiles/smiles_loader.h"
#include "search_core/navlo_test_corpus.h"

using namespace tavrel;

namespace
{
   struct Store
   {
      ZeltoContext ctx{44};
      std::vector<navlo_test::StoredRecord> records;
   };

   Store &store()
   {
      static Store *s = [] {
         Store *st = new Store();
         navlo_test::configure(st->ctx);
         std::vector<std::string> smiles;
         for (const navlo_test::Entry &e : navlo_test::corpus())
            smiles.push_back(e.smiles);
         st->records = navlo_test::storeAll(st->ctx, smiles);
         return st;
      }();
      return *s;
   }

   const std::vector<const char *> &queries()
   {
      static const std::vector<const char *> q = {
          "c1[o,s]ncn1",
          "[#7;R]~[#6](=O)",
          "[CX3](=O)[OX2H1]",
          "[NX3;H2,H1;!$(NC=O)]",
          "[C;$(C(=O)[OH1]),$(C(=O)[O-])]",
          "[Cl,Br,I]c1ccccc1",
          "[N,O]C(=O)c1ccc[n,o,s]1",
          "c1ccc2[nH]c(=O)[c,n]cc2c1",
          "[$(c1ccccc1),$(c1ccncc1)]C(=O)N",
          "[#6]1~[#6]~[#6]~[#6]~[#6]~[#6]~1",
          "S(=O)(=O)[N,O]",
          "c1ccncc1",
      };
      return q;
   }

   void BM_SmartsScreen(benchmark::State &state)
   {
      const char *text = queries()[state.range(0)];
      Store &st = store();
      NavloSubstructure sub(st.ctx);
      for (auto _ : state)
      {
         sub.parse("");
         sub.loadSMARTS(text);
         benchmark::DoNotOptimize(sub.getQueryFingerprint());
         benchmark::DoNotOptimize(sub.getQueryClauses().data());
      }

      sub.parse("");
      sub.loadSMARTS(text);
      const unsigned char *fp = sub.getQueryFingerprint();
      const Array<int> &clauses = sub.getQueryClauses();
      // the plain screen: the same query as the engine prepares it (its
      // atom order does not change a fingerprint), without alternatives
      Array<unsigned char> plain;
      {
         QueryMolecule query;
         BufferScanner scanner(text);
         SmilesLoader loader(scanner);
         loader.loadSMARTS(query);
         query.optimize();
         buildNavloQueryFingerprint(query, st.ctx.fingerprint_params, "sub", plain);
      }
      long plain_pass = 0, pass = 0, hits = 0, loaded = 0;
      for (const navlo_test::StoredRecord &r : st.records)
      {
         if (!r.loaded)
            continue;
         loaded++;
         if (navlo_test::screenPasses(plain.data(), r.fingerprint))
            plain_pass++;
         if (navlo_test::screenPasses(fp, r.fingerprint) && navlo_test::clausesPass(clauses, r.fingerprint))
            pass++;
         hits += sub.matchBinary(r.cmf);
      }
      state.SetLabel(text);
      state.counters["records"] = (double)loaded;
      state.counters["plain_candidates"] = (double)plain_pass;
      state.counters["candidates"] = (double)pass;
      state.counters["hits"] = (double)hits;
   }
   BENCHMARK(BM_SmartsScreen)->DenseRange(0, 11)->ArgName("query")->Unit(benchmark::kMicrosecond);
} // namespace
