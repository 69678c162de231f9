#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "molecule/matching/matching_test_helpers.h"
#include "molecule/matching/substructure_corpus.h"

using namespace tavrel;
using namespace tavrel_test;

// The query panel over every molecule of the drug-like corpus: one hit set
// whatever the query order and with or without the counters, the same set
// as a brute-force oracle wherever the oracle can state the query, and
// random pieces of corpus molecules always found in their source.

namespace
{
   CorpusTargets &targets()
   {
      static CorpusTargets t = loadCorpusTargets();
      return t;
   }

   std::string names(const std::vector<int> &hits, CorpusTargets &t, size_t limit = 3)
   {
      std::string res;
      for (size_t i = 0; i < hits.size() && i < limit; i++)
         res += t[hits[i]]->smiles + " ";
      return res;
   }

   std::vector<int> difference(const std::vector<int> &a, const std::vector<int> &b)
   {
      std::vector<int> res;
      for (int x : a)
         if (std::find(b.begin(), b.end(), x) == b.end())
            res.push_back(x);
      return res;
   }
} // namespace

TEST(SubstructureCorpusTest, CorpusLoads)
{
   int skipped = -1;
   CorpusTargets all = loadCorpusTargets(&skipped);
   EXPECT_EQ(0, skipped);
   EXPECT_GT(all.size(), 1300u);
}

TEST(SubstructureCorpusTest, PanelAgreesAcrossOrdersCountersAndOracle)
{
   CorpusTargets &t = targets();
   ASSERT_GT(t.size(), 1300u);

   for (const PanelQuery &pq : queryPanel())
   {
      SCOPED_TRACE(pq.name);
      auto plain = prepareQuery(pq, ORDER_AS_WRITTEN);
      std::vector<int> reference = substructureHits(*plain, t, false);
      printf("%-22s %5d hits\n", pq.name, (int)reference.size());

      // a panel query that hits nothing or everything tests nothing
      EXPECT_GT(reference.size(), 0u);
      EXPECT_LT(reference.size(), t.size());

      EXPECT_EQ(reference, substructureHits(*plain, t, true));
      for (QueryOrder order : {ORDER_COUNTERS, ORDER_SMARTS})
      {
         auto reordered = prepareQuery(pq, order);
         EXPECT_EQ(reference, substructureHits(*reordered, t, true)) << "order " << order;
         EXPECT_EQ(reference, substructureHits(*reordered, t, false)) << "order " << order;
      }

      if (!pq.oracle)
         continue;
      auto oracle = oracleQuery(pq.text);
      std::vector<int> expected;
      for (int i = 0; i < (int)t.size(); i++)
         if (oracleHits(*oracle, t[i]->mol))
            expected.push_back(i);
      EXPECT_EQ(expected, reference) << "only the oracle: " << names(difference(expected, reference), t)
                                     << "; only the matcher: " << names(difference(reference, expected), t);
   }
}

// The counters only cut pairs that lead to no embedding: asked from the
// first pair, after a few, or never, a search stops at the same first
// embedding and sees the same number of them.
TEST(SubstructureCorpusTest, CountersAskedLateKeepTheEmbeddings)
{
   CorpusTargets &t = targets();
   ASSERT_GT(t.size(), 1300u);
   MoleculeSubstructureMatcher::FragmentMatchCache cache;
   // the query mapping of the first embedding ("-" none), and the count of
   // all embeddings
   auto search = [&](PreparedQuery &q, CorpusTarget &target, int pairs_before, bool all) {
      for (int i = 0; i < cache.size(); i++)
         cache[i].clear();
      MoleculeSubstructureMatcher matcher(target.mol);
      matcher.fragment_cache = &cache;
      if (pairs_before >= 0)
         matcher.setNeiCounters(&q.counters, &target.counters);
      matcher.pairs_before_counters = pairs_before > 0 ? pairs_before : 0;
      matcher.setQuery(q.query);
      int count = 0;
      if (all)
      {
         matcher.all_embeddings = true;
         matcher.embedding_callback = countingCallback;
         matcher.embedding_context = &count;
      }
      std::string res;
      bool found;
      try
      {
         found = matcher.find();
      }
      catch (Exception &e)
      {
         return std::string("error: ") + e.message();
      }
      if (found || all)
      {
         const int *mapping = matcher.getQueryMapping();
         for (int v = q.query.vertexBegin(); v != q.query.vertexEnd(); v = q.query.vertexNext(v))
            res += std::to_string(mapping[v]) + " ";
      }
      else
         res = "-";
      return all ? std::to_string(count) : res;
   };
   const char *picked[] = {"benzene", "pyridine", "sulfonamide", "piperidine", "acid or carboxylate",
                           "chiral amine", "aryl halide"};
   int hits = 0;
   for (const PanelQuery &pq : queryPanel())
   {
      if (std::find_if(std::begin(picked), std::end(picked),
                       [&](const char *name) { return std::string(name) == pq.name; }) == std::end(picked))
         continue;
      SCOPED_TRACE(pq.name);
      auto q = prepareQuery(pq, ORDER_COUNTERS);
      for (size_t i = 0; i < t.size(); i++)
      {
         std::string first = search(*q, *t[i], 0, false);
         ASSERT_EQ(std::string::npos, first.find("error")) << first;
         hits += first != "-";
         ASSERT_EQ(first, search(*q, *t[i], 3, false)) << t[i]->smiles;
         ASSERT_EQ(first, search(*q, *t[i], -1, false)) << t[i]->smiles;
         if (i % 7 == 0 && first != "-")
         {
            ASSERT_EQ(search(*q, *t[i], 0, true), search(*q, *t[i], 5, true)) << t[i]->smiles;
         }
      }
   }
   EXPECT_GT(hits, 2000);
}

// Families of queries must agree with one another.
TEST(SubstructureCorpusTest, PanelRelations)
{
   CorpusTargets &t = targets();
   auto hitsOf = [&](const char *text, bool smarts) {
      auto q = prepareQuery(text, smarts, ORDER_COUNTERS);
      return substructureHits(*q, t, true);
   };

   // a Kekule ring that the query's own perception leaves open finds every
   // aromatic ring of its kind; one that it closes is the aromatic ring
   std::vector<int> kekule = hitsOf("[#6]1=[#6]-[#6]=[#6]-[#6]=[#6,#7]-1", true);
   std::vector<int> aromatic = hitsOf("[#6]1:[#6]:[#6]:[#6]:[#6]:[#6,#7]:1", true);
   printf("Kekule ring %d, aromatic ring %d\n", (int)kekule.size(), (int)aromatic.size());
   EXPECT_TRUE(difference(aromatic, kekule).empty()) << names(difference(aromatic, kekule), t);
   // every such ring of the corpus is aromatic after the targets' perception
   EXPECT_EQ(aromatic, kekule) << names(difference(kekule, aromatic), t);
   EXPECT_EQ(hitsOf("c1ccccc1", false), hitsOf("C1=CC=CC=C1", false));

   // a drawn hydrogen is the same as a written hydrogen count at least 1
   EXPECT_EQ(hitsOf("[H]Oc1ccccc1", false), hitsOf("[O;!H0]c1:c:c:c:c:c:1", true));
   // the recursive form of a group equals the group itself
   EXPECT_EQ(hitsOf("[#6](=[#8])[#7]", true), hitsOf("[$([#6](=[#8])[#7])]", true));
   EXPECT_EQ(hitsOf("c1ccncc1", false), hitsOf("[$(n1ccccc1)]", true));
   // a stereo query hits a subset of its flat form
   std::vector<int> chiral = hitsOf("N[C@@H](C)C", false);
   std::vector<int> flat = hitsOf("NC(C)C", false);
   EXPECT_TRUE(difference(chiral, flat).empty());
   EXPECT_LT(chiral.size(), flat.size());
}

TEST(SubstructureCorpusTest, RandomPiecesHitTheirSource)
{
   CorpusTargets &t = targets();
   std::mt19937 rng(20261226);
   MoleculeSubstructureMatcher::FragmentMatchCache cache;

   int searched = 0;
   for (size_t i = 0; i < t.size(); i++)
   {
      CorpusTarget &target = *t[i];
      for (int k = 0; k < 3; k++)
      {
         PreparedQuery piece;
         std::vector<int> source;
         randomConnectedPiece(target.mol, rng, 14, piece.query, source);
         piece.counters.calculate(piece.query);
         for (bool counters : {false, true})
            EXPECT_TRUE(matchCandidate(piece, target, counters, cache)) << target.smiles << " piece of " << source.size();

         // the engine's order
         Array<int> order;
         piece.counters.makeTranspositionForSubstructure(piece.query, order);
         PreparedQuery reordered;
         reordered.query.makeSubmolecule(piece.query, order, nullptr, 0);
         reordered.counters.calculate(reordered.query);
         EXPECT_TRUE(matchCandidate(reordered, target, true, cache)) << target.smiles;
         searched++;
      }
   }
   EXPECT_GT(searched, 3900);
}
