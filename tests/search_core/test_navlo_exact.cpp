/*
 * Tests the exact search from three sides: the options text, the hash list of a molecule's
 * components, and the match itself. The helpers load SMILES in aromatic form, take hash lists as
 * plain pairs and run a single match from texts. The corpus test follows the path of an index
 * search: records are prepared, those whose sorted hash list equals the query's are preselected,
 * and matchBinary decides on the compact bytes. Its answers are held against a match of the plain
 * texts and against equal canonical SMILES. Throughout, a matcher is given its options, then a
 * query, then targets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/cancellation_handler.h"
#include "foundation/output.h"
#include "graph/subgraph_hash.h"
#include "molecule/molecule_dearom.h"
#include "molecule/smiles/smiles_loader.h"
#include "navlo_test_corpus.h"
#include "search_core/navlo_exact.h"
#include "search_core/navlo_index.h"
#include "test_support.h"

using namespace tavrel;
using namespace navlo_test;

namespace
{
   void loadAromatic(const std::string &smiles, Molecule &mol)
   {
      BufferScanner scanner(smiles.c_str());
      SmilesLoader loader(scanner);
      loader.loadMolecule(mol);
      MoleculeDearomatizer::aromatizeByModel(mol);
   }

   using HashSet = std::vector<std::pair<int, int>>;

   // The pairs are (hash, count) in the order calculateHash lists them. Tests that care about
   // first occurrence use this order as it is; the others sort it.
   HashSet hashesOf(Molecule &mol)
   {
      ReusableObjArray<NavloExact::HashElement> list;
      NavloExact::calculateHash(mol, list);
      HashSet res;
      for (int i = 0; i < list.size(); i++)
         res.push_back({list[i].hash, list[i].count});
      return res;
   }

   // Takes its argument by value, so the caller's list keeps its order.
   HashSet sorted(HashSet h)
   {
      std::sort(h.begin(), h.end());
      return h;
   }

   HashSet hashesOf(const std::string &smiles)
   {
      Molecule mol;
      loadAromatic(smiles, mol);
      return hashesOf(mol);
   }

   // A fresh matcher for each call, so no query or options carry over. ASSERT_TRUE cannot stand
   // here, because it returns void from a function that returns bool; a failed parse is therefore
   // recorded and the match still runs.
   bool exactMatch(ZeltoContext &ctx, const char *options, const char *query, const char *target)
   {
      NavloExact exact(ctx);
      EXPECT_TRUE(exact.parse(options));
      exact.loadQuery(query);
      exact.loadTarget(target);
      return exact.matchLoadedTarget();
   }

   // Canonical SMILES without the cis/trans marks of ring bonds.
   std::string independentKey(const std::string &smiles)
   {
      Molecule mol;
      loadAromatic(smiles, mol);
      // The exact match drops cis/trans marks of ring bonds from the query, so the reference key
      // has to lose them too, or it would part molecules that the match accepts. Marks on chain
      // bonds stay in the key.
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
         if (mol.getEdgeTopology(e) == EDGE_TOPOLOGY_RING)
            mol.cis_trans.setParity(e, 0);
      return canonical(mol);
   }
} // namespace

TEST(NavloExact, Conditions)
{
   ZeltoContext ctx(0);
   configure(ctx);
   NavloExact exact(ctx);

   // what each text allows is seen through pairs that differ in one respect
   struct Row
   {
      const char *options;
      bool needs_coords, component_matching;
      bool charge_variant_matches, stereo_variant_matches;
   };
   // Null, empty and blank texts act like ALL. Component matching is expected just where FRA is
   // not among the conditions: "ALL -FRA" takes it away and "none ele" never adds it, while "FRA"
   // alone has it but lets charge and stereo differ. The lower-case row shows that case does not
   // matter.
   const Row rows[] = {
       {nullptr, false, false, false, false},  {"", false, false, false, false},
       {" \t ", false, false, false, false},   {"ALL -STE", false, false, false, true},
       {"0.5", true, true, true, true},        {"FRA", false, false, true, true},
       {"none ele", false, true, false, true}, {"ALL -FRA", false, true, false, false},
   };
   for (const Row &row : rows)
   {
      // The first row holds a null pointer, so the trace is given a text of its own.
      SCOPED_TRACE(row.options ? row.options : "(null)");
      ASSERT_TRUE(exact.parse(row.options));
      EXPECT_EQ(row.needs_coords, exact.needCoords());
      EXPECT_EQ(row.component_matching, exact.needComponentMatching());
      // The SMILES below carry no coordinates, so a row that needs them stops here and its two
      // match columns are not read.
      if (row.needs_coords)
         continue;
      exact.loadQuery("CC(=O)[O-]");
      exact.loadTarget("CC(=O)O");
      EXPECT_EQ(row.charge_variant_matches, exact.matchLoadedTarget());
      exact.loadQuery("C[C@H](N)O");
      exact.loadTarget("C[C@@H](N)O");
      EXPECT_EQ(row.stereo_variant_matches, exact.matchLoadedTarget());
   }

   // a tautomer request is refused and the conditions stay
   ASSERT_TRUE(exact.parse("0.5"));
   // The word is found in either case and inside other characters. Both flags are true after "0.5"
   // but would be false after null options, so a parse that reset the conditions would show.
   for (const char *tau : {"tau", "xTAUx", "ALL TAU R1", "*ALL TAUT*"})
   {
      EXPECT_FALSE(exact.parse(tau)) << tau;
      EXPECT_TRUE(exact.needCoords());
      EXPECT_TRUE(exact.needComponentMatching());
   }

   // an unknown word fails and keeps the bits read before it
   EXPECT_EQ("molecule exact matcher: unknown exact-search option 'FOO'; expected ALL, NONE, ELE, MAS, STE, FRA (each may be taken away with a leading '-'), TAU (with HYD, R-C, R*, R1 ... R32) or a number",
             tavrel_test::errorOf([&] { exact.parse("FRA FOO"); }));
   // After "0.5" both flags were true. FRA was taken in before FOO failed, and it replaced that
   // state, so both are false now. An unknown word thus differs from a tautomer request, which
   // returns false and changes nothing.
   EXPECT_FALSE(exact.needComponentMatching());
   EXPECT_FALSE(exact.needCoords());
}

TEST(NavloExact, RingCisTransIsDroppedFromTheQueryUnderStereo)
{
   ZeltoContext ctx(0);
   configure(ctx);
   // a ring large enough for a marked trans double bond
   const char *ring_trans = "C1CCCC/C=C/CCC1";
   // The same ten-membered ring without the mark. The query's trans mark must not be demanded of
   // this target.
   const char *ring_plain = "C1CCCCC=CCCC1";
   EXPECT_TRUE(exactMatch(ctx, "ALL", ring_trans, ring_plain));
   // The control outside a ring: trans and cis 2-butene stay apart, so ALL still compares
   // cis/trans marks on chain bonds.
   EXPECT_FALSE(exactMatch(ctx, "ALL", "C/C=C/C", "C/C=C\\C"));
}

TEST(NavloExact, Hash)
{
   // bond orders, charges and isotopes do not enter; the exact match tells them apart
   EXPECT_EQ(hashesOf("CC"), hashesOf("C=C"));
   EXPECT_EQ(hashesOf("CC(=O)O"), hashesOf("CC(=O)[O-]"));
   EXPECT_EQ(hashesOf("CC"), hashesOf("[13CH3]C"));
   EXPECT_NE(hashesOf("CC"), hashesOf("CN"));
   ZeltoContext ctx(0);
   configure(ctx);
   // The hash lists of these pairs are equal, as shown above, so the refusal can only come from
   // the match itself: bond order here, isotope in the next line.
   EXPECT_FALSE(exactMatch(ctx, nullptr, "CC", "C=C"));
   EXPECT_FALSE(exactMatch(ctx, nullptr, "CC", "[13CH3]C"));

   // hydrogens, deuterium included, are no part of a component
   EXPECT_EQ(HashSet(), hashesOf("[H][H]"));
   EXPECT_EQ(hashesOf("C"), hashesOf("[2H]C([2H])([2H])[2H]"));
   EXPECT_EQ(hashesOf("C"), hashesOf("C.[H][H]"));

   // each distinct hash once, in first-occurrence order, with its count
   HashSet salt = hashesOf("CCO.[Na+].OCC.[Na+].CCO");
   // Five components fold into two entries: ethanol, written CCO, OCC and CCO, comes first with
   // count 3, sodium second with count 2. An assertion, because the lines below index both
   // entries.
   ASSERT_EQ(2u, salt.size());
   EXPECT_EQ(3, salt[0].second);
   EXPECT_EQ(2, salt[1].second);
   EXPECT_EQ(hashesOf("CCO")[0].first, salt[0].first);
   EXPECT_EQ(hashesOf("[Na+]")[0].first, salt[1].first);

   // a single atom is its code; benzene's six carbons go through 3 rounds
   Molecule methane;
   loadAromatic("C", methane);
   SubgraphHash none(methane);
   // The reference runs SubgraphHash directly with the atomic number as vertex code, so
   // calculateHash is checked against a second computation and not against itself.
   none.cb_vertex_code = [](Graph &g, int v, void *) { return ((BaseMolecule &)g).getAtomNumber(v); };
   none.max_iterations = 0;
   EXPECT_EQ(none.getHash(), hashesOf(methane)[0].first);
   Molecule benzene;
   loadAromatic("c1ccccc1", benzene);
   SubgraphHash three(benzene);
   three.cb_vertex_code = [](Graph &g, int v, void *) { return ((BaseMolecule &)g).getAtomNumber(v); };
   // Has to equal the number of rounds calculateHash uses for a component of six carbons; another
   // number would give another hash.
   three.max_iterations = 3;
   EXPECT_EQ(three.getHash(), hashesOf(benzene)[0].first);

   // stored in every index: these values never change
   const std::pair<const char *, int> pinned[] = {
       {"C", 41159}, {"c1ccccc1", 1210376510}, {"CCO", -112738301}, {"[Na+]", 75489}};
   for (const auto &p : pinned)
      EXPECT_EQ(p.second, hashesOf(p.first)[0].first) << p.first;
}

TEST(NavloExact, HashIsInvariantUnderRenumbering)
{
   std::vector<Entry> entries = corpus();
   // The seed is fixed, so a failure can be repeated.
   std::mt19937 rng(7);
   // Every seventh entry is enough here: with the corpus at 1374 entries, indexes 0, 7, ... 1372
   // give 197 molecules.
   for (size_t i = 0; i < entries.size(); i += 7)
   {
      Molecule mol, shuffled;
      loadAromatic(entries[i].smiles, mol);
      Array<int> order;
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         order.push(v);
      std::shuffle(order.data(), order.data() + order.size(), rng);
      // The new molecule takes its atoms in the shuffled order, so the structure is the same and
      // only the numbering differs.
      shuffled.makeSubmolecule(mol, order, nullptr, 0);
      // Renumbering can change which component is met first, and with it the order of the list, so
      // only the sorted lists have to agree.
      EXPECT_EQ(sorted(hashesOf(mol)), sorted(hashesOf(shuffled))) << entries[i].id;
   }
}

TEST(NavloExact, CorpusSearch)
{
   std::vector<Entry> entries = corpus();
   ZeltoContext ctx(0);
   configure(ctx);

   // What a search over stored records has at hand, the compact bytes and the hash list, together
   // with the test's own reference key, which the matcher never sees.
   struct Stored
   {
      Array<char> cmf;
      HashSet hashes;
      std::string key;
   };
   std::vector<Stored> stored(entries.size());
   NavloIndex rec;
   rec.context = &ctx;
   for (size_t i = 0; i < entries.size(); i++)
   {
      BufferScanner scanner(entries[i].smiles.c_str());
      NullOutput out;
      rec.prepare(scanner, out, nullptr);
      // The record object is reused for the next entry, so the bytes are copied out.
      stored[i].cmf.copy(rec.getCmf());
      for (int j = 0; j < rec.getHash().size(); j++)
         stored[i].hashes.push_back({rec.getHash()[j].hash, rec.getHash()[j].count});
      // Both this list and the query's are sorted, so that == compares them whatever the order of
      // the components in the text.
      std::sort(stored[i].hashes.begin(), stored[i].hashes.end());
      stored[i].key = independentKey(entries[i].smiles);
   }

   // Two matchers, so that targets loaded as text into one cannot touch the query or state of the
   // one that reads stored bytes.
   NavloExact exact(ctx);
   NavloExact per_row(ctx);
   ASSERT_TRUE(exact.parse(nullptr));
   ASSERT_TRUE(per_row.parse(nullptr));
   int hits = 0, candidates = 0;
   // The corpus must hold at least 100 entries for the step to be 1 or more. With 1374 entries the
   // step is 13 and 106 queries are run.
   for (size_t q = 0; q < entries.size(); q += entries.size() / 100)
   {
      exact.loadQuery(entries[q].smiles.c_str());
      per_row.loadQuery(entries[q].smiles.c_str());
      HashSet qh;
      for (int j = 0; j < exact.getQueryHash().size(); j++)
         qh.push_back({exact.getQueryHash()[j].hash, exact.getQueryHash()[j].count});
      std::sort(qh.begin(), qh.end());
      // Comparing whole hash lists is a valid preselection only while components are not matched
      // one by one, so this is checked before the list is used.
      ASSERT_FALSE(exact.needComponentMatching());

      for (size_t t = 0; t < entries.size(); t++)
      {
         // whole-structure search: the stored list must be the query's
         bool preselected = stored[t].hashes == qh;
         // The compact bytes are decoded and matched only for preselected records. A true hit with
         // a different hash list would leave this false and fail against the key below.
         bool indexed = preselected && exact.matchBinary(stored[t].cmf, nullptr);
         candidates += preselected;
         bool expected = stored[q].key == stored[t].key;
         per_row.loadTarget(entries[t].smiles.c_str());
         bool row = per_row.matchLoadedTarget();
         ASSERT_EQ(expected, indexed) << entries[q].id << " " << entries[t].id;
         ASSERT_EQ(expected, row) << entries[q].id << " " << entries[t].id;
         hits += expected;
      }
   }
   // Each query is itself a corpus entry and has to find at least itself, so 106 queries give 106
   // hits or more.
   EXPECT_GE(hits, 100);
   EXPECT_GE(candidates, hits);
}

TEST(NavloExact, TimeoutOfAStoredMatch)
{
   // a long chain: one atom per step of the search
   std::string chain(6000, 'C');
   ZeltoContext ctx(0);
   configure(ctx);
   NavloIndex rec;
   rec.context = &ctx;
   BufferScanner scanner(chain.c_str());
   NullOutput out;
   rec.prepare(scanner, out, nullptr);

   NavloExact exact(ctx);
   ASSERT_TRUE(exact.parse(nullptr));
   exact.loadQuery(chain.c_str());

   // A handler is already in place when the match starts. matchBinary must put it back on both
   // ways out, after a timeout and after success.
   TimeoutCancellationHandler outer(0);
   AutoCancellationHandler installed(outer);

   ctx.timeout = 1;
   std::string message = tavrel_test::errorOf([&] { exact.matchBinary(rec.getCmf(), nullptr); });
   // The expected ending is 29 characters long. This keeps the subtraction below from wrapping:
   // "<no exception>" has only 14 characters. Just the ending is compared, so a prefix may stand
   // before it.
   ASSERT_GE(message.size(), 29u) << message;
   EXPECT_EQ("The operation timed out: 1 ms", message.substr(message.size() - 29)) << message;
   EXPECT_EQ(&outer, getCancellationHandler());

   // Zero means no limit: the same match now runs to its end.
   ctx.timeout = 0;
   auto t0 = std::chrono::steady_clock::now();
   EXPECT_TRUE(exact.matchBinary(rec.getCmf(), nullptr));
   // Shows that the match takes longer than 1 ms, so the limit above was one it had to exceed.
   EXPECT_GT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1));
   EXPECT_EQ(&outer, getCancellationHandler());
}

TEST(NavloExact, AFailedQueryLeavesThePreviousOne)
{
   ZeltoContext ctx(0);
   configure(ctx);

   struct Row
   {
      const char *good, *bad, *target;
      bool matches;
   };
   // The bad texts break in different ways: an open branch, an open ring and an unknown element.
   // The targets cover both answers, so neither a matcher that accepts everything nor one that
   // refuses everything would pass.
   const Row rows[] = {
       {"Oc1ccccc1", "Oc1cc(", "Oc1ccccc1", true},
       {"Oc1ccccc1", "Oc1cc(", "Nc1ccccc1", false},
       {"CCO.CCO", "C1CC", "OCC.CCO", true},
       {"CC(=O)[O-]", "C[Xx]", "CC(=O)O", false},
   };
   for (const Row &row : rows)
   {
      SCOPED_TRACE(std::string(row.good) + " then " + row.bad);
      NavloExact exact(ctx);
      ASSERT_TRUE(exact.parse(nullptr));
      exact.loadQuery(row.good);
      // Copied out as pairs before the bad load, so that the comparison does not read the same
      // list twice after a change.
      HashSet before;
      for (int j = 0; j < exact.getQueryHash().size(); j++)
         before.push_back({exact.getQueryHash()[j].hash, exact.getQueryHash()[j].count});

      EXPECT_FALSE(tavrel_test::errorOf([&] { exact.loadQuery(row.bad); }).empty());

      HashSet after;
      for (int j = 0; j < exact.getQueryHash().size(); j++)
         after.push_back({exact.getQueryHash()[j].hash, exact.getQueryHash()[j].count});
      EXPECT_EQ(before, after);
      exact.loadTarget(row.target);
      EXPECT_EQ(row.matches, exact.matchLoadedTarget());
   }
}

// Stored records keep these hashes, in this order: every corpus molecule's
// list is pinned through one digest, with a salt, explicit hydrogens and a
// hole left by a removed atom besides.
TEST(NavloExact, CorpusHashListsArePinned)
{
   uint64_t h = 1469598103934665603ull;
   // Takes each hash, its count and a fixed closing word into one running digest. Multiplying
   // after each xor makes the order count, so a list in another order gives another digest.
   auto fold = [&h](Molecule &mol) {
      for (const auto &p : hashesOf(mol))
         for (uint32_t x : {(uint32_t)p.first, (uint32_t)p.second, 0x9E3779B9u})
         {
            // The words are unsigned: a negative hash, such as ethanol's, would otherwise be
            // sign-extended and flip the upper half of h as well.
            h ^= x;
            h *= 1099511628211ull;
         }
   };
   int count = 0;
   for (const Entry &entry : corpus())
   {
      Molecule mol;
      loadAromatic(entry.smiles, mol);
      fold(mol);
      count++;
   }
   for (const char *smiles : {"CCO.[Na+].OCC.[Na+].CCO", "[H]C([H])([H])C(=O)O.[H][H].N", "C1CC1.C.[Cl-].CC"})
   {
      Molecule mol;
      loadAromatic(smiles, mol);
      fold(mol);
      // Each text is folded twice, whole and without its first atom. The removal leaves an unused
      // vertex number at the start, which the hash calculation has to step over.
      mol.removeAtom(mol.vertexBegin());
      fold(mol);
   }
   // Only corpus entries are counted, not the three texts above. If this fails together with the
   // digest, the corpus has changed, which alone can move the digest.
   EXPECT_EQ(1374, count);
   EXPECT_EQ(0x2540d381df3a57f4ull, h) << "digest 0x" << std::hex << h;
}
