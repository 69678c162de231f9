/*
 * Exercises the tautomer matcher through its calls in the order they depend on: options come
 * first, through parseSub, parseExact or setParams, then loadQuery, then targets. A target arrives
 * either as SMILES, through loadTarget and matchLoadedTarget, or as stored bytes, through
 * matchBinary. Each test builds its own context, whose options and rule list the matcher works
 * from. The early tests pin option parsing, the data derived from a query and the state left after
 * a failure. The last two run over corpus molecules, comparing the two target roads and feeding in
 * damaged bytes.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "foundation/profiling.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/molecule_arom.h"
#include "molecule/smiles/smiles_loader.h"
#include "navlo_test_corpus.h"
#include "search_core/navlo_tautomer.h"
#include "test_support.h"

using namespace tavrel;
using namespace navlo_test;
using tavrel_test::errorOf;

namespace
{
   // The usual rules R1-R3; slot 4 holds no rule.
   void configureTautomer(ZeltoContext &ctx)
   {
      configure(ctx);
      setUsualTautomerRules(ctx);
      ctx.tautomer_rule_list.add(nullptr);
   }

   // Needs a query loaded beforehand; errors from loading or matching pass through to the test.
   bool perRow(NavloTautomer &tau, const std::string &target)
   {
      tau.loadTarget(target.c_str());
      return tau.matchLoadedTarget();
   }

   // A Hill formula of the reference properties without hydrogen and
   // charge, in our element order.
   std::string heavyFormulaOfHill(const std::string &hill)
   {
      // Cuts at the first sign, so "C7H6NO2-" becomes "C7H6NO2" before the hydrogens are dropped.
      // Without a sign find_first_of gives npos and substr keeps the whole text.
      std::string plain = hill.substr(0, hill.find_first_of("+-"));
      return navlo_test::heavyFormula(plain);
   }
} // namespace

TEST(NavloTautomer, Options)
{
   ZeltoContext ctx(0);
   configureTautomer(ctx);
   struct Case
   {
      const char *text;
      // 1 accepted, 0 refused, -1 raises error
      int sub, exact;
      const char *error;
   };
   // Case and leading blanks do not matter, and rule numbers run from 1 to 32. A text whose first
   // word is not TAU is refused quietly, while a bad word after TAU raises. The two modes differ
   // only on blank text: substructure parsing refuses it, exact parsing raises from the scanner.
   const std::vector<Case> cases = {
       {"TAU", 1, 1, nullptr},
       {"  tau r1 R3 HYD", 1, 1, nullptr},
       {"TAU R*", 1, 1, nullptr},
       {"Tau R-C", 1, 1, nullptr},
       {"TAU R33", -1, -1, "molecule tautomer matcher: unknown tautomer-search option 'R33'; expected TAU, HYD, R-C, R* or R1 ... R32"},
       {"TAU R0", -1, -1, "molecule tautomer matcher: unknown tautomer-search option 'R0'; expected TAU, HYD, R-C, R* or R1 ... R32"},
       {"TAU FOO", -1, -1, "molecule tautomer matcher: unknown tautomer-search option 'FOO'; expected TAU, HYD, R-C, R* or R1 ... R32"},
       {"TAUR1", 0, 0, nullptr},
       {"AFF 1 TAU", 0, 0, nullptr},
       {"", 0, -1, "scanner: readWord(): end of stream"},
       {" \t", 0, -1, "scanner: readWord(): end of stream"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.text);
      for (int exact = 0; exact < 2; exact++)
      {
         NavloTautomer tau(ctx);
         // Starts as true so that the check after parsing can see the reset.
         tau.keep_bond_orders = true;
         int expected = exact ? c.exact : c.sub;
         if (expected < 0)
         {
            EXPECT_EQ(c.error, errorOf([&] { exact ? tau.parseExact(c.text) : tau.parseSub(c.text); }));
         }
         else
         {
            EXPECT_EQ(expected == 1, exact ? tau.parseExact(c.text) : tau.parseSub(c.text));
         }
         // cleared even on refusal
         EXPECT_FALSE(tau.keep_bond_orders);
      }
   }

   NavloTautomer tau(ctx);
   // A null text is refused before the flag is touched, unlike a refused text, which clears it.
   tau.keep_bond_orders = true;
   EXPECT_FALSE(tau.parseSub(nullptr));
   EXPECT_FALSE(tau.parseExact(nullptr));
   EXPECT_TRUE(tau.keep_bond_orders);
}

// The rule words choose among the context's rules.
TEST(NavloTautomer, RuleWords)
{
   ZeltoContext ctx(0);
   configureTautomer(ctx);
   struct Case
   {
      const char *options;
      bool keto_enol; // needs R2
      bool lactam;    // aromatic 2-hydroxypyridine / pyridone: R1 (N..O)
   };
   // Each row is tried on two pairs: acetone against its enol, which needs R2, and pyridone
   // against 2-hydroxypyridine, which needs R1. "TAU R4" parses although slot 4 is empty, and then
   // lets neither pair match.
   const std::vector<Case> cases = {
       // no rule word: every chain counts
       {"TAU", true, true},
       {"TAU R2", true, false},
       {"TAU R1", false, true},
       {"TAU R1 R2", true, true},
       {"TAU R*", true, true},
       {"TAU R4", false, false},
       {"TAU R3 r2", true, false},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.options);
      NavloTautomer tau(ctx);
      // Parsed once for both queries: the options stay in force when another query is loaded.
      ASSERT_TRUE(tau.parseExact(c.options));
      tau.loadQuery("CC(=O)C");
      EXPECT_EQ(c.keto_enol, perRow(tau, "CC(O)=C"));
      tau.loadQuery("O=C1C=CC=CN1");
      EXPECT_EQ(c.lactam, perRow(tau, "OC1=NC=CC=C1"));
   }

   // the same through setParams: rule 1, then rule 2
   NavloTautomer tau(ctx);
   // Acetone and its enol again: 1 must answer as "TAU R1" does above, and 2 as "TAU R2" does.
   tau.setParams(1, false, false, false).loadQuery("CC(=O)C");
   EXPECT_FALSE(perRow(tau, "CC(O)=C"));
   tau.setParams(2, false, false, false).loadQuery("CC(=O)C");
   EXPECT_TRUE(perRow(tau, "CC(O)=C"));
}

TEST(NavloTautomer, QueryData)
{
   ZeltoContext ctx(0);
   configureTautomer(ctx);
   NavloTautomer tau(ctx);
   ASSERT_TRUE(tau.parseExact("TAU R*"));
   tau.loadQuery("Oc1ccccc1");
   // Hydrogens are left out and a count of one is not written, so phenol, C6H6O, gives "C6 O". The
   // anion below shows that the charge is left out as well.
   EXPECT_STREQ("C6 O", tau.getQueryGross());
   tau.loadQuery("Nc1ccccc1C(=O)[O-]");
   EXPECT_STREQ("C7 N O2", tau.getQueryGross());

   // substructure mode: the fingerprint is kept until the next load
   configure(ctx, {true, 2, 1, 1, 1});
   ASSERT_TRUE(tau.parseSub("TAU R*"));
   tau.loadQuery("O=C1C=CC=CN1");
   // Copied out for the comparisons below. Under this configuration the fingerprint has 3 leading
   // bytes and 40 more, 43 in all.
   std::vector<unsigned char> first(tau.getQueryFingerprint(), tau.getQueryFingerprint() + 3 + 40);
   configure(ctx, {false, 2, 1, 1, 1});
   // The context has changed, but the loaded query must still give all 43 bytes as before.
   EXPECT_EQ(first, std::vector<unsigned char>(tau.getQueryFingerprint(), tau.getQueryFingerprint() + 43));
   tau.loadQuery("O=C1C=CC=CN1");
   // Only the reload picks up the new configuration: the 3 leading bytes are gone and the other 40
   // are unchanged, now starting at offset 0.
   EXPECT_EQ(std::vector<unsigned char>(first.begin() + 3, first.end()),
             std::vector<unsigned char>(tau.getQueryFingerprint(), tau.getQueryFingerprint() + 40));
   // only the tautomer block is filled
   for (int i = 0; i < 40; i++)
   {
      // Bytes 16 to 31 are the tautomer block; everything around it must stay zero.
      if (i < 16 || i >= 32)
      {
         EXPECT_EQ(0, tau.getQueryFingerprint()[i]) << i;
      }
   }
}

TEST(NavloTautomer, FailedLoadLeavesNoQuery)
{
   ZeltoContext ctx(0);
   configureTautomer(ctx);
   std::vector<StoredRecord> stored = storeAll(ctx, {"CC(O)=C"});
   for (bool sub : {true, false})
   {
      SCOPED_TRACE(sub ? "substructure" : "exact");
      NavloTautomer tau(ctx);
      ASSERT_TRUE(sub ? tau.parseSub("TAU R*") : tau.parseExact("TAU R*"));
      tau.loadQuery("CC(=O)C");
      EXPECT_TRUE(tau.matchBinary(stored[0].cmf));
      // Both are read once while the query is good, so a value left over from it would be returned
      // after the failed load instead of the expected error.
      tau.getQueryFingerprint();
      tau.getQueryGross();

      // Any error will do here; what counts is that the acetone query is gone afterwards.
      EXPECT_NE("<no exception>", errorOf([&] { tau.loadQuery("C1CC(("); }));
      EXPECT_EQ("autoptr: no reference", errorOf([&] { tau.getQueryFingerprint(); }));
      EXPECT_EQ("autoptr: no reference", errorOf([&] { tau.getQueryGross(); }));
      EXPECT_EQ("autoptr: no reference", errorOf([&] { tau.matchBinary(stored[0].cmf); }));
      // A target loads without a query; the error comes only at the match.
      tau.loadTarget("CC(O)=C");
      EXPECT_EQ("autoptr: no reference", errorOf([&] { tau.matchLoadedTarget(); }));

      // an unset option fails before anything is read, and also leaves
      // nothing behind
      tau.loadQuery("CC(=O)C");
      ctx.treat_x_as_pseudoatom.reset();
      EXPECT_EQ("Nullable: treat_x_as_pseudoatom variable was not set", errorOf([&] { tau.loadQuery("CC"); }));
      // Restores the option, so the error below can only come from the missing query.
      configure(ctx);
      EXPECT_EQ("autoptr: no reference", errorOf([&] { tau.matchBinary(stored[0].cmf); }));

      // so do options that fail or are refused: a failed setup follows
      for (const char *options : {"TAU R33", "SUB"})
      {
         SCOPED_TRACE(options);
         // Each pass needs a working setup first, because the step before it left no query.
         ASSERT_TRUE(sub ? tau.parseSub("TAU") : tau.parseExact("TAU"));
         tau.loadQuery("CC(=O)C");
         ASSERT_TRUE(tau.matchBinary(stored[0].cmf));
         // "TAU R33" raises and "SUB" returns false; both ways must lead to the same missing
         // query.
         try
         {
            EXPECT_FALSE(sub ? tau.parseSub(options) : tau.parseExact(options));
         }
         catch (const Exception &)
         {
         }
         EXPECT_EQ("autoptr: no reference", errorOf([&] { tau.matchBinary(stored[0].cmf); }));
      }
   }
}

TEST(NavloTautomer, HighlightingPerRowOnly)
{
   ZeltoContext ctx(0);
   configureTautomer(ctx);
   NavloTautomer tau(ctx);
   ASSERT_TRUE(tau.parseSub("TAU R*"));
   tau.loadQuery("CC(=O)C");
   EXPECT_TRUE(perRow(tau, "CCC(O)=C"));
   EXPECT_GT(tau.getTarget().countHighlightedAtoms(), 0);

   // a stored record that carries highlighting of its own shows none
   Molecule marked;
   {
      BufferScanner scanner("CCC(O)=C");
      SmilesLoader loader(scanner);
      loader.loadMolecule(marked);
      MoleculeAromatizer::aromatizeBonds(marked);
      for (int v = marked.vertexBegin(); v != marked.vertexEnd(); v = marked.vertexNext(v))
         marked.highlightAtom(v);
   }
   Array<char> cmf;
   {
      ArrayOutput out(cmf);
      CmfSaver saver(ctx.cmf_dict, out);
      saver.saveMolecule(marked);
   }
   EXPECT_TRUE(tau.matchBinary(cmf));
   // The match itself succeeded, so zero shows that neither the record's own marks nor the matched
   // atoms are highlighted on this road.
   EXPECT_EQ(0, tau.getTarget().countHighlightedAtoms());
   EXPECT_EQ(0, tau.getTarget().countHighlightedBonds());
}

TEST(NavloTautomer, BondOrders)
{
   ZeltoContext ctx(0);
   configureTautomer(ctx);
   NavloTautomer tau(ctx);
   ASSERT_TRUE(tau.parseExact("TAU R*"));
   tau.loadQuery("Oc1ccccc1");
   // Set after parsing, since parsing clears it.
   tau.keep_bond_orders = true;
   EXPECT_TRUE(perRow(tau, "OC1=CC=CC=C1"));
   const Array<int> &orders = tau.getTargetBondOrders();
   Molecule &t = tau.getTarget();
   // Orders are indexed by edge number, so the array must reach edgeEnd().
   ASSERT_EQ(t.edgeEnd(), orders.size());
   int doubles = 0;
   for (int e = t.edgeBegin(); e != t.edgeEnd(); e = t.edgeNext(e))
      doubles += orders[e] == 2;
   // The Kekulé ring of phenol has three double bonds, and the C-O bond is single.
   EXPECT_EQ(3, doubles);

   ASSERT_TRUE(tau.parseExact("TAU R*"));
   EXPECT_FALSE(tau.keep_bond_orders);
   tau.loadQuery("Oc1ccccc1");
   EXPECT_TRUE(perRow(tau, "OC1=CC=CC=C1"));
   // With the flag off, a match leaves no orders behind.
   EXPECT_EQ(0, tau.getTargetBondOrders().size());
}

TEST(NavloTautomer, Timers)
{
   ZeltoContext ctx(0);
   configureTautomer(ctx);
   std::vector<StoredRecord> stored = storeAll(ctx, {"CC(O)=C", "CCCC"});
   NavloTautomer tau(ctx);
   ASSERT_TRUE(tau.parseSub("TAU R*"));
   tau.loadQuery("CC(=O)C");
   ProfilingSystem &prof = ProfilingSystem::getInstance();
   const char *labels[] = {"match.embedding", "match.embedding_found", "match.embedding_not_found"};
   // The profiler is shared by the whole process, so only the growth of each counter is compared.
   std::vector<long long> before;
   for (const char *l : labels)
      before.push_back((long long)prof.getLabelCallCount(l, true));
   EXPECT_TRUE(tau.matchBinary(stored[0].cmf));
   EXPECT_FALSE(tau.matchBinary(stored[1].cmf));
   // a row is not timed
   EXPECT_TRUE(perRow(tau, "CC(O)=C"));
   // Two matchBinary calls, one found and one not; the later row must add nothing to any label.
   std::vector<long long> expected = {2, 1, 1};
   for (size_t i = 0; i < expected.size(); i++)
      EXPECT_EQ(expected[i], (long long)prof.getLabelCallCount(labels[i], true) - before[i]) << labels[i];
}

// The index road (fingerprint or formula screen on stored data, then the
// stored bytes) answers as the per-row road does, over the corpus.
TEST(NavloTautomer, CorpusAgreement)
{
   ZeltoContext ctx(0);
   configureTautomer(ctx);
   // Entries up to index 1000 serve as queries below, so the corpus must hold at least 1001
   // molecules.
   std::vector<Entry> entries = corpus();
   std::vector<std::string> texts;
   for (const Entry &e : entries)
      texts.push_back(e.smiles);
   // tautomeric forms the corpus lacks
   const std::vector<std::string> extra = {"OC1=NC=CC=C1", "O=C1C=CC=CN1", "CC(O)=CC(=O)C", "CC(=O)CC(=O)C"};
   // Appended at the end, so texts[i] and entries[i] stay the same molecule for every i below
   // entries.size().
   texts.insert(texts.end(), extra.begin(), extra.end());
   std::vector<StoredRecord> stored = storeAll(ctx, texts);

   struct Query
   {
      std::string text;
      bool sub;
   };
   std::vector<Query> panel = {
       {"O=C1C=CC=CN1", true}, {"Oc1ccccn1", true}, {"CC(=O)N", true}, {"C(=O)O", true},
       {"c1ccc2[nH]ccc2c1", true}, {"O=C1NC=CC=C1", false}, {"CC(=O)CC(=O)C", false},
   };
   // whole corpus molecules as exact queries
   for (int i : {0, 100, 300, 700, 1000})
      panel.push_back({entries[i].smiles, false});

   for (const Query &q : panel)
   {
      SCOPED_TRACE(q.text + (q.sub ? " (substructure)" : " (exact)"));
      NavloTautomer tau(ctx);
      ASSERT_TRUE(q.sub ? tau.parseSub("TAU R*") : tau.parseExact("TAU R*"));
      tau.loadQuery(q.text.c_str());
      int hits = 0;
      for (size_t i = 0; i < texts.size(); i++)
      {
         if (!stored[i].loaded)
            continue;
         SCOPED_TRACE(texts[i]);
         bool row = perRow(tau, texts[i]);
         // Substructure queries are screened by fingerprint, exact ones by equal heavy-atom
         // formulas.
         bool screened = q.sub ? screenPasses(tau.getQueryFingerprint(), stored[i].fingerprint)
                               : navlo_test::heavyFormula(stored[i].gross) == tau.getQueryGross();
         // A screen that drops a true hit fails here, as row is true and the right side false. One
         // that lets too much through does not, because the stored bytes still decide.
         EXPECT_EQ(row, screened && tau.matchBinary(stored[i].cmf));
         // the reference formula of another toolkit agrees on the heavy
         // atoms of every exact hit
         if (row && !q.sub && i < entries.size())
         {
            // The extra texts have no reference formula, hence the index limit.
            EXPECT_EQ(heavyFormulaOfHill(entries[i].formula), tau.getQueryGross());
         }
         hits += row;
      }
      // Without a hit, both roads could agree by answering no everywhere.
      EXPECT_GT(hits, 0);
   }
}

// Damaged stored bytes end in the system's errors in both modes.
TEST(NavloTautomer, DamagedInput)
{
   ZeltoContext ctx(0);
   configureTautomer(ctx);
   std::vector<Entry> entries = corpus();
   std::vector<std::string> texts;
   for (int i = 0; i < 30; i++)
      texts.push_back(entries[i].smiles);
   std::vector<StoredRecord> stored = storeAll(ctx, texts);

   // The fixed seed repeats the same damage on every run.
   std::mt19937 rng(11);
   for (bool sub : {true, false})
   {
      NavloTautomer tau(ctx);
      ASSERT_TRUE(sub ? tau.parseSub("TAU R*") : tau.parseExact("TAU R*"));
      tau.loadQuery(sub ? "CC(=O)N" : texts[0].c_str());
      int failures = 0;
      for (int round = 0; round < 1500; round++)
      {
         const StoredRecord &r = stored[round % stored.size()];
         if (!r.loaded)
            continue;
         Array<char> cmf;
         // Damage goes to a copy, because each record is used again in later rounds.
         cmf.copy(r.cmf);
         // The mask runs from 1 to 255, so the XOR always changes the byte. The other branch cuts
         // the data to a length from 0 up to the full size, so it may also leave it whole.
         if (round % 2 == 0 && cmf.size() > 0)
            cmf[(int)(rng() % cmf.size())] ^= (char)(1 + rng() % 255);
         else
            cmf.resize((int)(rng() % (cmf.size() + 1)));
         // The answer is ignored, since damaged bytes may still decode. An exception of another
         // type is not caught and fails the test.
         try
         {
            tau.matchBinary(cmf);
         }
         catch (const Exception &)
         {
            failures++;
         }
      }
      EXPECT_GT(failures, 0);
   }
}
