// The screen of substructure and SMARTS queries may only drop non-hits:
// over real targets stored as an index stores them, every target a query
// matches passes the query's fingerprint bits and its clauses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navlo_test_corpus.h"
#include "molecule/smiles/smiles_loader.h"
#include "search_core/navlo_substructure.h"

using namespace tavrel;
using namespace navlo_test;

namespace
{
   struct Targets
   {
      ZeltoContext ctx{61};
      std::vector<std::string> texts;
      std::vector<StoredRecord> records;
   };

   // The drug-like corpus, the public SD records and a few structures whose
   // bonds and atoms lie at the edges of what the screen assumes: single bonds
   // between aromatic atoms inside rings, aromatic hetero atoms with a charge
   // or a third bond, isotopes, pseudo-atoms.
   Targets &targets()
   {
      static Targets *t = [] {
         Targets *s = new Targets();
         configure(s->ctx);
         for (const Entry &e : corpus())
            s->texts.push_back(e.smiles);
         for (const std::string &r : sdRecords("pubchem_200.sdf"))
            s->texts.push_back(r);
         for (const char *edge : {"c1ccc2c(c1)-c1cccc3cccc-2c13", "c1ccc2c(c1)-c1ccccc1-2", "c1cc2ccc3cc[o+]c4ccc(c1)c2c34",
                                  "C[n+]1ccoc1", "O=s1cccc1", "c1ccc2c(c1)-c1nocn1-2", "c1[13cH]onc1", "[2H]c1ncon1",
                                  "C(=O)([O-])C.[Na+]", "[O-][n+]1ccccc1", "*c1ncon1", "c1ncsn1", "C1=NOC=N1", "C1NOCN1",
                                  "OC(=O)c1ccccc1", "[NH3+]CC(=O)[O-]", "c1ccccc1[Cl].[Br]c1ccccc1"})
            s->texts.push_back(edge);
         s->records = storeAll(s->ctx, s->texts);
         return s;
      }();
      return *t;
   }

   struct Screened
   {
      int hits = 0;
      int candidates = 0;
      int plain_candidates = 0;
      int missed = 0;
   };

   Screened screen(const char *smarts, bool is_smarts = true)
   {
      Targets &t = targets();
      NavloSubstructure sub(t.ctx);
      EXPECT_TRUE(sub.parse(""));
      if (is_smarts)
         sub.loadSMARTS(smarts);
      else
         sub.loadQuery(smarts);
      const unsigned char *fp = sub.getQueryFingerprint();
      const Array<int> &clauses = sub.getQueryClauses();
      Screened res;
      for (size_t i = 0; i < t.records.size(); i++)
      {
         const StoredRecord &r = t.records[i];
         if (!r.loaded)
            continue;
         const bool bits = screenPasses(fp, r.fingerprint);
         const bool passes = bits && clausesPass(clauses, r.fingerprint);
         res.candidates += passes;
         const bool hit = sub.matchBinary(r.cmf);
         res.hits += hit;
         if (hit && !passes)
         {
            res.missed++;
            ADD_FAILURE() << smarts << " matches " << t.texts[i] << " but the screen drops it"
                          << (bits ? " (by a clause)" : " (by a bit)");
         }
      }
      return res;
   }
} // namespace

TEST(NavloScreenTest, EveryHitPassesTheScreen)
{
   ASSERT_GT(targets().records.size(), 1500u);
   static const char *const queries[] = {
       // atom lists and negations
       "c1[o,s]ncn1", "[N,O]C(=O)c1ccc[n,o,s]1", "[Cl,Br,I]c1ccccc1", "[F,Cl]c1ccc([N,O])cc1", "S(=O)(=O)[N,O]",
       "[!#6;!#1]~[#6]~[!#6;!#1]", "[c,n]1[c,n][c,n][c,n][c,n][c,n]1", "[n;!H0]", "[C,N,O,S]=[C,N,O,S]", "[a]~[a]~[A]",
       "[#7,#8]~[#6]1~[#6]~[#6]~[#6]~[#6]~[#6]~1", "c[N,n]c", "[s,o]1cccc1",
       // recursive atoms: alone, in OR, in AND, nested, negated
       "[C;$(C(=O)[OH1]),$(C(=O)[O-])]", "[$(c1ccccc1),$(c1ccncc1)]C(=O)N", "[NX3;H2,H1;!$(NC=O)]", "[$(C=O);$(CN)]",
       "[$([#6]~[#7]),$([#6]~[#8])]", "[$(c(:n):n)]", "[$([CX3]=[OX1]);!$(C(=O)N)]", "[$(C[$(N=O)])]", "[$(c1ccccc1);R2]",
       "[$([n,o]1cccc1),$(c1ccsc1)]",
       // ring, degree, connectivity, hydrogen count primitives
       "[#7;R]~[#6](=O)", "[CX3](=O)[OX2H1]", "[R2]~[R2]", "[r5]~[r6]", "[D3](~[D1])~[D1]", "[CH2][CH2][NH2]", "[x3]",
       "[C;R0]=[C;R0]", "[N;X4+]", "[#6;v4]~[#8;v2]",
       // any bonds, ring and chain bonds, bond lists
       "[#6]1~[#6]~[#6]~[#6]~[#6]~[#6]~1", "c~n~c~n", "C@C", "[#6]!@[#7]", "[#6]-,=[#8]", "[#6]=,#[#7]", "c-c", "c:c-[#8]",
       // charges, isotopes, aromaticity only
       "[O-]C(=O)", "[N+](=O)[O-]", "[n+]", "[13C]", "[2H]", "[#6;a]~[#7;A]", "[a]1[a][a][a][a]1",
       // pseudo and other atoms
       "*c1ncon1", "[!C;!c]~[!C;!c]"};
   int with_hits = 0;
   for (const char *q : queries)
   {
      SCOPED_TRACE(q);
      Screened s;
      try
      {
         s = screen(q);
      }
      catch (Exception &e)
      {
         ADD_FAILURE() << q << ": " << e.message();
         continue;
      }
      EXPECT_EQ(0, s.missed);
      EXPECT_LE(s.hits, s.candidates);
      with_hits += s.hits > 0;
   }
   // the table must exercise the screen on real hits
   EXPECT_GE(with_hits, 45);

   // molecule queries with alternatives: Kekulé rings and atom lists read as queries
   for (const char *q : {"C1=CC=CC=C1C(=O)O", "c1ccncc1", "OC1=CC=CC=C1", "C1=CC=C(C=C1)[N+](=O)[O-]"})
   {
      SCOPED_TRACE(q);
      EXPECT_EQ(0, screen(q, false).missed);
   }
}

// Where the fingerprint alone lets most non-hits through, the alternatives
// and the recursive atoms screen them out.
TEST(NavloScreenTest, AlternativesRejectNonHits)
{
   Targets &t = targets();
   struct Case
   {
      const char *smarts;
      // at most this share of the plain screen's candidates may remain
      double share;
   };
   const Case cases[] = {
       {"c1[o,s]ncn1", 0.6},
       {"[C;$(C(=O)[OH1]),$(C(=O)[O-])]", 0.2},
       {"[Cl,Br,I]c1ccccc1", 0.6},
       {"[$(c1ccccc1),$(c1ccncc1)]C(=O)N", 0.97},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.smarts);
      NavloSubstructure sub(t.ctx);
      sub.parse("");
      sub.loadSMARTS(c.smarts);
      const unsigned char *fp = sub.getQueryFingerprint();
      const Array<int> &clauses = sub.getQueryClauses();
      // the same query without alternatives
      QueryMolecule plain_query;
      {
         BufferScanner scanner(c.smarts);
         SmilesLoader loader(scanner);
         loader.loadSMARTS(plain_query);
         plain_query.optimize();
      }
      Array<unsigned char> plain;
      buildNavloQueryFingerprint(plain_query, t.ctx.fingerprint_params, "sub", plain);
      int plain_candidates = 0, candidates = 0, hits = 0;
      for (const StoredRecord &r : t.records)
      {
         if (!r.loaded)
            continue;
         plain_candidates += screenPasses(plain.data(), r.fingerprint);
         candidates += screenPasses(fp, r.fingerprint) && clausesPass(clauses, r.fingerprint);
         hits += sub.matchBinary(r.cmf);
      }
      EXPECT_GT(hits, 0);
      EXPECT_LE(candidates, c.share * plain_candidates) << candidates << " of " << plain_candidates;
   }
}
