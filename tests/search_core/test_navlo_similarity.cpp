/*
 * Checks how a query is scored against targets by three counts: q bits in the query's similarity
 * block, t in the target's and c in both. The hand-worked tables come first, for metric texts,
 * scores and bounds; sweeps then compare match with the range of c that getLowerBound and
 * getUpperBound give for a t. The corpus test ties these counts to real molecules, through stored
 * records and through structure text. A NavloSimilarity object keeps its metric, bounds and query
 * bits between calls, so each test sets them before it asks for a result, and some steps rely on
 * what an earlier step left in force.
 */
#include <gtest/gtest.h>

#include <climits>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "foundation/bitarray.h"
#include "foundation/output.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/matching/molecule_fingerprint.h"
#include "molecule/molecule_arom.h"
#include "molecule/smiles/smiles_loader.h"
#include "navlo_test_corpus.h"
#include "search_core/navlo_index.h"
#include "search_core/navlo_similarity.h"
#include "test_support.h"

using namespace tavrel;
using namespace navlo_test;
using tavrel_test::errorOf;

namespace tavrel
{
   // Sets q directly, so a sweep can visit every count without a molecule that has just that many
   // bits. The query's fingerprint bytes are left as they were, so after this only calls that work
   // from counts, such as match and the two bound getters, give a meaningful answer.
   class NavloSimilarityTestAccess
   {
   public:
      static void setQueryBits(NavloSimilarity &sim, int q)
      {
         sim._query_bit_count = q;
      }
   };
} // namespace tavrel

namespace
{
   const float NaN = std::numeric_limits<float>::quiet_NaN();
   const float INF = std::numeric_limits<float>::infinity();

   // Builds the metric without going through whichMetrics, which is how types outside 0..2 can
   // reach _similarity in ScoreTable.
   NavloSimilarity::Metrics metricsOf(int type, float a = 0, float b = 0)
   {
      NavloSimilarity::Metrics m;
      m.type = type;
      m.alpha = a;
      m.beta = b;
      return m;
   }

   // One flag serves both ends. A test that needs different ends has to set lower_inclusive and
   // upper_inclusive after this call, since the call overwrites both.
   void setBounds(NavloSimilarity &sim, float lower, float upper, bool inclusive = true)
   {
      sim.lower_bound = lower;
      sim.upper_bound = upper;
      sim.lower_inclusive = inclusive;
      sim.upper_inclusive = inclusive;
   }

   // match, with a division by zero counted as a miss; the weights used
   // here give denominators that are 0 exactly or clearly apart from it, so
   // the exception (slow when thrown millions of times) is seldom needed
   bool accepts(NavloSimilarity &sim, int q, int t, int c)
   {
      // Only c > 0 may be settled here: with a numerator of 0 the denominator is not looked at, so
      // match itself has to decide. With weights 1 and -1, q 5, t 8 and c 3 give 5 - 8 + 3 = 0 and
      // stop here, while c 0 goes on to match.
      if (c > 0 && NavloSimilarity::_denominator(q, t, c, sim.getMetrics()) < 0.5e-6f)
         return false;
      try
      {
         return sim.match(t, c);
      }
      catch (const NavloSimilarity::Error &)
      {
         return false;
      }
   }
} // namespace

// Types are 0 for tanimoto, 1 for tversky and 2 for euclid-sub, and a null text means tanimoto.
// Names match in either case. Tversky takes both weights or none (then 0.5 and 0.5): one weight is
// an error, and text after the second is ignored, while a mere trailing blank spoils "tanimoto ".
TEST(NavloSimilarity, MetricsTable)
{
   struct Case
   {
      const char *text;
      int type;
      float alpha, beta;
      // Null means the text must parse; otherwise this is the whole message, which repeats the
      // text as the user gave it.
      const char *error;
   };
   const Case cases[] = {
       {nullptr, 0, 0, 0, nullptr},
       {"", 0, 0, 0, nullptr},
       {"tanimoto", 0, 0, 0, nullptr},
       {"TaNiMoTo", 0, 0, 0, nullptr},
       {"euclid-sub", 2, 0, 0, nullptr},
       {"EUCLID-SUB", 2, 0, 0, nullptr},
       {"TVERSKY", 1, 0.5f, 0.5f, nullptr},
       {"tversky 0.9 0.1", 1, 0.9f, 0.1f, nullptr},
       {"Tversky0.3   0.7 and more", 1, 0.3f, 0.7f, nullptr},
       {"tversky 1 -1", 1, 1, -1, nullptr},
       {"tversky  -0.5e1 +2", 1, -5, 2, nullptr},
       {"tversky 0.9", 0, 0, 0, "navlo similarity: unknown metrics: tversky 0.9"},
       {"tversky ", 0, 0, 0, "navlo similarity: unknown metrics: tversky "},
       {"tversky x 1", 0, 0, 0, "navlo similarity: unknown metrics: tversky x 1"},
       {"tverskyish", 0, 0, 0, "navlo similarity: unknown metrics: tverskyish"},
       {"tanimoto ", 0, 0, 0, "navlo similarity: unknown metrics: tanimoto "},
       {"cosine", 0, 0, 0, "navlo similarity: unknown metrics: cosine"},
       {"tversk", 0, 0, 0, "navlo similarity: unknown metrics: tversk"},
       {"tversky 1e", 0, 0, 0, "navlo similarity: unknown metrics: tversky 1e"},
       {"tversky 0.5 2E-", 0, 0, 0, "navlo similarity: unknown metrics: tversky 0.5 2E-"},
   };
   for (const Case &c : cases)
   {
      // The first row's text is null, and a null char pointer must not be streamed into a failure
      // message.
      const char *label = c.text ? c.text : "(null)";
      if (c.error != nullptr)
      {
         EXPECT_EQ(c.error, errorOf([&] { NavloSimilarity::whichMetrics(c.text); })) << label;
         continue;
      }
      NavloSimilarity::Metrics m = NavloSimilarity::whichMetrics(c.text);
      EXPECT_EQ(c.type, m.type) << label;
      // The weights in the rows of the other two metrics are only fillers, so they are not
      // compared.
      if (c.type == 1)
      {
         EXPECT_FLOAT_EQ(c.alpha, m.alpha) << label;
         EXPECT_FLOAT_EQ(c.beta, m.beta) << label;
      }
   }

   // a failed setMetrics keeps the metric in force
   ZeltoContext ctx(0);
   configure(ctx);
   NavloSimilarity sim(ctx);
   EXPECT_EQ(0, sim.getMetrics().type);
   sim.setMetrics("tversky 0.9 0.1");
   // A single weight is refused, so type 1 and alpha 0.9 from the call before must still be there.
   EXPECT_NE("<no exception>", errorOf([&] { sim.setMetrics("tversky 7"); }));
   EXPECT_EQ(1, sim.getMetrics().type);
   EXPECT_FLOAT_EQ(0.9f, sim.getMetrics().alpha);
}

// The score is c over a denominator: q + t - c for tanimoto, q for euclid-sub and alpha * q + beta
// * t + (1 - alpha - beta) * c for tversky. With weights 0.9 and 0.1 and counts 10, 20, 5 that is
// 9 + 2 + 0 = 11, so 5 / 11.
TEST(NavloSimilarity, ScoreTable)
{
   struct Case
   {
      NavloSimilarity::Metrics metrics;
      int q, t, c;
      double score;
      const char *error;
   };
   // The last two rows show the order of the checks: a bad type is refused even when c is 0,
   // whereas a zero denominator is an error only once c is above 0.
   const Case cases[] = {
       {metricsOf(0), 10, 20, 5, 5.0 / 25, nullptr},
       {metricsOf(0), 10, 10, 10, 1, nullptr},
       {metricsOf(0), 0, 0, 0, 0, nullptr},
       {metricsOf(0), 10, 20, 0, 0, nullptr},
       {metricsOf(1, 0.5f, 0.5f), 10, 20, 5, 5.0 / 15, nullptr},
       {metricsOf(1, 0.9f, 0.1f), 10, 20, 5, 5.0 / (9 + 2 + 0), nullptr},
       {metricsOf(1, 1, 0), 10, 20, 5, 0.5, nullptr},
       {metricsOf(2), 10, 20, 5, 0.5, nullptr},
       {metricsOf(2), 10, 3, 3, 0.3, nullptr},
       // numerator 0: the denominator is never looked at
       {metricsOf(1, 1, -1), 5, 8, 0, 0, nullptr},
       {metricsOf(1, 1, -1), 5, 8, 3, 0, "navlo similarity: attempt to divide by zero"},
       {metricsOf(2), 0, 5, 1, 0, "navlo similarity: attempt to divide by zero"},
       {metricsOf(7), 5, 8, 3, 0, "navlo similarity: bad metrics: 7"},
       {metricsOf(-1), 5, 8, 0, 0, "navlo similarity: bad metrics: -1"},
   };
   for (const Case &c : cases)
   {
      float num = -1, den = -1;
      // The score is compared inside the lambda, so a throw skips the comparison and the score
      // written in an error row is never used.
      std::string error = errorOf([&] {
         float score = NavloSimilarity::_similarity(c.q, c.t, c.c, c.metrics, num, den);
         EXPECT_NEAR(c.score, score, 1e-6) << c.metrics.type << " " << c.q << " " << c.t << " " << c.c;
      });
      EXPECT_EQ(c.error ? c.error : "<no exception>", error)
          << c.metrics.type << " " << c.q << " " << c.t << " " << c.c;
   }
}

// The sweep over small counts looks for false rejections under the initial bounds, so it has to
// run before the table below changes them on the same object.
TEST(NavloSimilarity, BoundTestAtTheEdges)
{
   ZeltoContext ctx(0);
   configure(ctx);
   NavloSimilarity sim(ctx);

   // the initial bounds pass everything under every metric with sane weights
   for (const char *metric : {"tanimoto", "euclid-sub", "tversky", "tversky 0.9 0.1", "tversky 0 1", "tversky 1 0"})
   {
      sim.setMetrics(metric);
      for (int q = 1; q <= 40; q++)
         for (int t = 0; t <= 40; t++)
            for (int c = 0; c <= std::min(q, t); c++)
            {
               NavloSimilarityTestAccess::setQueryBits(sim, q);
               ASSERT_TRUE(sim.match(t, c)) << metric << " " << q << " " << t << " " << c;
            }
   }

   struct Case
   {
      // Counts are given directly, so a row need not correspond to a real molecule.
      const char *metric;
      int q, t, c;
      float lower, upper;
      bool lower_inclusive, upper_inclusive;
      bool expected;
   };
   // 5 / (10 + 5 - 5) = 0.5 exactly; euclid-sub 4 / 8 = 0.5
   const Case cases[] = {
       {"tanimoto", 10, 5, 5, 0.2f, 0.5f, true, true, true},
       {"tanimoto", 10, 5, 5, 0.2f, 0.5f, true, false, false},
       {"tanimoto", 10, 5, 5, 0.5f, 0.9f, true, true, true},
       {"tanimoto", 10, 5, 5, 0.5f, 0.9f, false, true, false},
       {"euclid-sub", 8, 30, 4, 0.5f, 0.5f, true, true, true},
       {"euclid-sub", 8, 30, 4, 0.5f, 0.5f, false, true, false},
       {"euclid-sub", 8, 30, 4, 0.5f, 0.5f, true, false, false},
       {"tanimoto", 10, 5, 4, 0.2f, 0.5f, false, false, true},
       {"tanimoto", 10, 5, 4, 0.5f, 0.9f, true, true, false},
       // no bits on either side: 0 over 0
       {"tanimoto", 0, 0, 0, -0.1f, 1.1f, true, true, true},
       {"tanimoto", 0, 0, 0, 0, 1, true, true, true},
       {"tanimoto", 0, 0, 0, 0, 1, false, true, false},
       {"tanimoto", 0, 0, 0, -0.1f, 1, false, true, true},
       {"tanimoto", 0, 0, 0, 0.1f, 1, true, true, false},
       // the upper test comes first, and with its end excluded 0 over 0 fails it
       {"tanimoto", 0, 0, 0, -0.1f, 1, true, false, false},
   };
   for (const Case &c : cases)
   {
      sim.setMetrics(c.metric);
      setBounds(sim, c.lower, c.upper);
      // These two lines must follow setBounds, which has just set both flags to true; the other
      // way round each row would be tested with both ends included.
      sim.lower_inclusive = c.lower_inclusive;
      sim.upper_inclusive = c.upper_inclusive;
      NavloSimilarityTestAccess::setQueryBits(sim, c.q);
      EXPECT_EQ(c.expected, sim.match(c.t, c.c))
          << c.metric << " " << c.q << " " << c.t << " " << c.c << " [" << c.lower << ", " << c.upper << "] "
          << c.lower_inclusive << c.upper_inclusive;
   }

   // The denominator is q - t + c here. For q 5 and t 8 it is 0 at c 3, which throws, and -3 at c
   // 0, which does not.
   sim.setMetrics("tversky 1 -1");
   setBounds(sim, -0.1f, 1.1f);
   NavloSimilarityTestAccess::setQueryBits(sim, 5);
   EXPECT_EQ("navlo similarity: attempt to divide by zero", errorOf([&] { sim.match(8, 3); }));
   // 0 over -3 is no score: it fails the upper test
   EXPECT_FALSE(sim.match(8, 0));
}

// For a target with t bits the getters give the least and the greatest c that can pass. For
// tanimoto, c / (q + t - c) >= L solves to c >= L * (q + t) / (1 + L), and likewise for the upper
// bound; the result is then held to what q and t allow.
TEST(NavloSimilarity, BoundExamples)
{
   ZeltoContext ctx(0);
   configure(ctx);
   NavloSimilarity sim(ctx);
   NavloSimilarityTestAccess::setQueryBits(sim, 10);

   // tanimoto, U = 1, L = 0.5: floor(30 / 2) = 15 is more than t can share
   // with the query, ceil(15 / 1.5) = 10
   setBounds(sim, 0.5f, 1);
   EXPECT_EQ(10, sim.getUpperBound(20));
   EXPECT_EQ(10, sim.getLowerBound(20));
   // floor(17 / 2) = 8, but a target of 7 bits can share no more than 7.
   EXPECT_EQ(7, sim.getUpperBound(7));
   EXPECT_EQ(6, sim.getLowerBound(7)); // ceil(17 / 3)
   NavloSimilarityTestAccess::setQueryBits(sim, 30);
   // floor(50 / 2) = 25, cut to the target's 20 bits.
   EXPECT_EQ(20, sim.getUpperBound(20));
   EXPECT_EQ(17, sim.getLowerBound(20)); // ceil(50 / 3)

   // the float bounds put these counts a hair beyond the exact solution,
   // yet match (with its tolerance) accepts them
   NavloSimilarityTestAccess::setQueryBits(sim, 7);
   // The score is 7 / (7 + 10 - 7) = 0.7, while 0.7f is slightly less than 0.7, so a plain floor
   // would lose the count 7.
   setBounds(sim, 0, 0.7f);
   EXPECT_TRUE(sim.match(10, 7));
   EXPECT_EQ(7, sim.getUpperBound(10)); // floor(11.9 / 1.7) = 6 as written
   NavloSimilarityTestAccess::setQueryBits(sim, 4);
   // The score is 4 / (4 + 5 - 4) = 0.8, while 0.8f is slightly more than 0.8, so a plain ceil
   // would step past the count 4.
   setBounds(sim, 0.8f, 1);
   EXPECT_TRUE(sim.match(5, 4));
   EXPECT_EQ(4, sim.getLowerBound(5)); // ceil(7.2 / 1.8) = 5 as written

   // bounds that cannot be met give an empty range, not a clamped one
   NavloSimilarityTestAccess::setQueryBits(sim, 100);
   setBounds(sim, 0.8f, 1);
   // A score of 0.8 would need 0.8 * 110 / 1.8, that is 49 common bits, and the target has 10.
   // Clamping the lower bound to 10 would let c 10 through, although it scores only 10 / 100.
   EXPECT_GT(sim.getLowerBound(10), sim.getUpperBound(10));
   for (int c = 0; c <= 10; c++)
      EXPECT_FALSE(sim.match(10, c)) << c;

   // euclid-sub: the same range for every target at least as large as the query
   sim.setMetrics("euclid-sub");
   NavloSimilarityTestAccess::setQueryBits(sim, 40);
   setBounds(sim, 0.7f, 0.85f);
   // The denominator is q alone, so t drops out: 0.7 * 40 = 28 and 0.85 * 40 = 34. A target
   // smaller than the query would cap the range, hence the start at 40.
   for (int t = 40; t <= 300; t += 13)
   {
      EXPECT_EQ(28, sim.getLowerBound(t)) << t;
      EXPECT_EQ(34, sim.getUpperBound(t)) << t;
   }

   sim.setMetrics("tanimoto");
   setBounds(sim, -0.6f, 1);
   EXPECT_EQ("navlo similarity: bad lower bound: -0.600000", errorOf([&] { sim.getLowerBound(20); }));
   // The refused lower bound does not disturb the upper one. The query still has 40 bits from the
   // euclid-sub part, so floor(90 / 2) = 45 is cut to 40.
   EXPECT_EQ(40, sim.getUpperBound(50));
   setBounds(sim, -0.5f, 1);
   // -0.5 itself is still accepted. The solution, -0.5 * 60 / 0.5 = -60, is raised to 0.
   EXPECT_EQ(0, sim.getLowerBound(20));

}

// Every count that match accepts lies within the bounds; for the bounds the
// core sets (both ends included) on sane metrics the range is exactly the
// accepted counts, since the index decides similarity hits from it alone.
TEST(NavloSimilarity, BoundsNeverExcludeAnAcceptedCount)
{
   struct Metric
   {
      const char *text;
      // Set where the range must be tight as well as wide enough. For the other metrics, whose
      // weights are negative or both 0, only the first half of the check applies.
      bool sane;
   };
   const Metric metrics[] = {
       {"tanimoto", true},         {"euclid-sub", true},       {"tversky", true},
       {"tversky 0.9 0.1", true},  {"tversky 0.1 0.9", true},  {"tversky 2 0.5", true},
       {"tversky 1 -1", false},    {"tversky 0 0", false},     {"tversky -1 0.5", false},
   };
   struct Bounds
   {
      float lower, upper;
      int limit; // q and t run up to it
   };
   const Bounds bounds[] = {
       {0.7f, 0.85f, 256}, {0.8f, 0.8f, 256}, {0.85f, 1, 256}, {0.7f, 1.1f, 256},
       // degenerate ones
       {-0.1f, 1.1f, 64},  {0, 0, 64},        {1, 0.7f, 64},   {-0.5f, -1, 64}, {0.5f, -2, 64},
       {NaN, 0.8f, 64},    {0.8f, INF, 64},   {-INF, NaN, 64}, {0.3f, 1e-7f, 64},
   };

   ZeltoContext ctx(0);
   configure(ctx);
   NavloSimilarity sim(ctx);
   long long checked = 0;
   for (const Metric &m : metrics)
      for (const Bounds &b : bounds)
         for (bool inclusive : {true, false})
         {
            sim.setMetrics(m.text);
            setBounds(sim, b.lower, b.upper, inclusive);
            // The reverse check, that every count in the range is accepted, is made only for
            // finite bounds within 0..1.1 with both ends included. Crossed bounds such as 1 and
            // 0.7 qualify too: the range must then be empty.
            const bool exact = m.sane && inclusive && std::isfinite(b.lower) && std::isfinite(b.upper) &&
                               b.lower >= 0 && b.upper >= 0 && b.upper <= 1.1f;
            for (int q = 0; q <= b.limit; q++)
            {
               NavloSimilarityTestAccess::setQueryBits(sim, q);
               for (int t = 0; t <= b.limit; t++)
               {
                  // Both stay unset if a getter throws, so the error branch must leave the
                  // iteration before they are read.
                  int lo, hi;
                  std::string error = errorOf([&] {
                     lo = sim.getLowerBound(t);
                     hi = sim.getUpperBound(t);
                  });
                  if (error != "<no exception>")
                  {
                     // only a tanimoto lower bound below -0.5 is refused
                     ASSERT_EQ(0, sim.getMetrics().type);
                     ASSERT_LT(b.lower, -0.5f);
                     continue;
                  }
                  const int m_ = std::min(q, t);
                  // The limits reach one step past the possible counts, m_ + 1 above and -1 below,
                  // so that an empty range can be expressed at either end.
                  ASSERT_GE(lo, 0);
                  ASSERT_LE(lo, m_ + 1);
                  ASSERT_GE(hi, -1);
                  ASSERT_LE(hi, m_);
                  for (int c = 0; c <= m_; c++)
                  {
                     bool ok = accepts(sim, q, t, c);
                     checked++;
                     if (ok && (c < lo || c > hi))
                     {
                        FAIL() << m.text << " [" << b.lower << ", " << b.upper << "] incl " << inclusive
                               << ": q " << q << " t " << t << " c " << c << " accepted, bounds " << lo << ".."
                               << hi;
                     }
                     // a query without bits is never screened
                     if (exact && q > 0 && !ok && c >= lo && c <= hi)
                     {
                        FAIL() << m.text << " [" << b.lower << ", " << b.upper << "]: q " << q << " t " << t
                               << " c " << c << " rejected within bounds " << lo << ".." << hi;
                     }
                  }
               }
            }
         }
   // Guards against a sweep that skips its work. Each bounds row with limit 256 gives about 5.7
   // million triples of q, t and c, and four such rows with nine metrics and two flags come to
   // about 410 million.
   EXPECT_GT(checked, 100000000LL);
}

TEST(NavloSimilarity, QueriesAndTextTargets)
{
   ZeltoContext ctx(0);
   configure(ctx);
   NavloSimilarity sim(ctx);

   // both loader options are tested before anything is read
   {
      // This context never goes through configure, so both options are still unset.
      ZeltoContext unset(1);
      NavloSimilarity none(unset);
      EXPECT_EQ("Nullable: treat_x_as_pseudoatom variable was not set", errorOf([&] { none.loadQuery("C"); }));
      // With the first option given, the second is the next to be missed. This time calc reports
      // it, although no query has been loaded.
      unset.treat_x_as_pseudoatom.set(false);
      EXPECT_EQ("Nullable: ignore_closing_bond_direction_mismatch variable was not set",
                errorOf([&] { none.calc("C"); }));
   }

   sim.loadQuery("c1ccccc1O");
   const int q = sim.getQueryBitCount();
   ASSERT_GT(q, 0);
   const MoleculeFingerprintParameters &p = ctx.fingerprint_params;
   // The layout is 3 leading bytes followed by blocks whose sizes are counted in units of 8 bytes.
   // The similarity block comes right after the ord block.
   const int size = 3 + 8 * (p.ord_size + p.any_size + p.tau_size + p.sim_size);
   // A copy, to be compared with the query's own bytes after the failed load below.
   std::vector<unsigned char> fp(sim.getQueryFingerprint(), sim.getQueryFingerprint() + size);

   // only the similarity block is filled
   const int sim_from = 3 + 8 * p.ord_size, sim_to = sim_from + 8 * p.sim_size;
   int pop = 0;
   for (int i = 0; i < size; i++)
   {
      if (i < sim_from || i >= sim_to)
      {
         ASSERT_EQ(0, fp[i]) << i;
      }
      pop += bitGetOnesCountByte(fp[i]);
   }
   EXPECT_EQ(q, pop);

   // a Kekulé text of the same molecule is aromatized first
   EXPECT_FLOAT_EQ(1.0f, sim.calc("OC1=CC=CC=C1"));
   EXPECT_FLOAT_EQ(1.0f, sim.getSimilarityScore());
   // The loop pushes the characters without the closing zero, so this overload has to take the
   // length from the array.
   Array<char> buf;
   for (const char *c = "Oc1ccccc1C"; *c != 0; c++)
      buf.push(*c);
   float toluene_ol = sim.calc(buf);
   EXPECT_GT(toluene_ol, 0.3f);
   EXPECT_LT(toluene_ol, 1.0f);
   BufferScanner scanner("CCCCCC");
   float hexane = sim.calc(scanner);
   EXPECT_LT(hexane, toluene_ol);

   // nothing in common: score 0, also afterwards
   EXPECT_EQ(0.0f, sim.calc("[H][H]"));
   EXPECT_EQ(0.0f, sim.getSimilarityScore());

   // a failed load keeps the last query whole
   EXPECT_NE("<no exception>", errorOf([&] { sim.loadQuery("c1cccc"); }));
   EXPECT_EQ(q, sim.getQueryBitCount());
   EXPECT_EQ(0, memcmp(fp.data(), sim.getQueryFingerprint(), size));
   EXPECT_FLOAT_EQ(1.0f, sim.calc("Oc1ccccc1"));
   // An unclosed ring in a target is an error for the caller, not a score of 0.
   EXPECT_NE("<no exception>", errorOf([&] { sim.calc("C1CC"); }));

   // a query without similarity bits
   sim.loadQuery("[H][H]");
   EXPECT_EQ(0, sim.getQueryBitCount());
   // Tanimoto has 0 over 0 here; a numerator of 0 gives the score 0 before any division.
   EXPECT_EQ(0.0f, sim.calc("[H][H]"));
   EXPECT_EQ(0.0f, sim.getSimilarityScore());

   // no fingerprint at all: an empty layout
   ZeltoContext empty(2);
   configure(empty, {false, 0, 0, 0, 0});
   NavloSimilarity none(empty);
   none.loadQuery("CCO");
   EXPECT_EQ(0, none.getQueryBitCount());
   EXPECT_EQ(0.0f, none.calc("CCO"));
}

namespace
{
   // Counts the bits set in both, one by one, so that the expected values do not come from the
   // code under test. The length is taken from a, so b must be at least as long. With a query's
   // fingerprint as a, only the similarity block can add to the count, as the query's other bytes
   // are 0.
   int ownCommonBits(const std::vector<unsigned char> &a, const unsigned char *b)
   {
      int n = 0;
      for (size_t i = 0; i < a.size(); i++)
         for (int k = 0; k < 8; k++)
            n += ((a[i] & b[i]) >> k) & 1;
      return n;
   }
} // namespace

// Index road (bounds on the stored bit counts, then matchBinary on the
// stored record) = bounds alone (what the index walk decides) = per-row road
// (calc on the structure text) = the test's own count and score.
TEST(NavloSimilarity, CorpusAgreement)
{
   std::vector<Entry> entries = corpus();
   ASSERT_GT(entries.size(), 1000u);

   ZeltoContext ctx(0);
   configure(ctx);
   const MoleculeFingerprintParameters &p = ctx.fingerprint_params;
   const int size = 3 + 8 * (p.ord_size + p.any_size + p.tau_size + p.sim_size);
   const int sim_from = 3 + 8 * p.ord_size, sim_bytes = 8 * p.sim_size;

   std::vector<std::string> texts;
   for (const Entry &e : entries)
      texts.push_back(e.smiles);
   // Records are looked up by the position of their text, so entries, texts and stored must stay
   // in the same order.
   std::vector<StoredRecord> stored = storeAll(ctx, texts);
   for (size_t i = 0; i < entries.size(); i++)
      ASSERT_TRUE(stored[i].loaded) << entries[i].id;

   // the similarity block rebuilt from the stored record as matchBinary
   // decodes it (no valences, no stereo) is the stored block
   for (size_t i = 0; i < entries.size(); i++)
   {
      Molecule mol;
      BufferScanner scanner(stored[i].cmf);
      CmfLoader loader(ctx.cmf_dict, scanner);
      loader.skip_cistrans = loader.skip_stereocenters = loader.skip_valence = true;
      loader.loadMolecule(mol);
      MoleculeFingerprintBuilder builder(mol, p);
      builder.parseFingerprintType("sim", false);
      builder.process();
      ASSERT_EQ(0, memcmp(builder.get() + sim_from, stored[i].fingerprint.data() + sim_from, sim_bytes))
          << entries[i].id;
   }

   const char *queries[] = {entries[0].smiles.c_str(), entries[700].smiles.c_str(), entries[1300].smiles.c_str(),
                            "Clc1ccc(cc1)C(=O)N"};
   // The weights a and b repeat those in the metric text for the test's own formula; rows without
   // weights leave them at 0.
   struct Window
   {
      const char *metric;
      float lower, upper;
      double a, b;
   };
   const Window windows[] = {
       {"tanimoto", 0.5f, 1.0f, 0, 0},           {"tanimoto", 0.3f, 0.45f, 0, 0},
       {"tversky 0.9 0.1", 0.6f, 1.0f, 0.9, 0.1}, {"tversky", 0.35f, 0.7f, 0.5, 0.5},
       {"euclid-sub", 0.8f, 1.0f, 0, 0},          {"euclid-sub", 0.4f, 0.7f, 0, 0},
   };

   NavloSimilarity sim(ctx);
   int borderline = 0, total_hits = 0;
   for (const char *query : queries)
   {
      sim.loadQuery(query);
      std::vector<unsigned char> qfp(sim.getQueryFingerprint(), sim.getQueryFingerprint() + size);
      const int q = sim.getQueryBitCount();
      for (const Window &w : windows)
      {
         sim.setMetrics(w.metric);
         setBounds(sim, w.lower, w.upper);
         int hits = 0;
         for (size_t i = 0; i < entries.size(); i++)
         {
            const int t = stored[i].sim_bits;
            const int c = ownCommonBits(qfp, stored[i].fingerprint.data());
            // The first two letters tell the metrics apart, because tanimoto and tversky share the
            // first. The sum is done in double, independent of the float arithmetic it checks.
            double den = w.metric[0] == 't' && w.metric[1] == 'a' ? (double)q + t - c
                         : w.metric[0] == 'e'                     ? (double)q
                                                                  : w.a * q + w.b * t + (1 - w.a - w.b) * c;
            double score = c == 0 ? 0 : c / den;
            // an exact tie (a score of 1 against an upper bound of 1) is
            // decided as included; a near one depends on the tolerance
            double to_upper = c - (double)w.upper * den, to_lower = c - (double)w.lower * den;
            if ((to_upper != 0 && std::fabs(to_upper) < 1e-5) || (to_lower != 0 && std::fabs(to_lower) < 1e-5))
            {
               borderline++;
               continue;
            }
            // Both ends count as inside, in step with the default flag of setBounds above.
            const bool expected = to_upper <= 0 && to_lower >= 0;

            const bool screened = c >= sim.getLowerBound(t) && c <= sim.getUpperBound(t);
            // matchBinary runs only for counts inside the bounds, as in an index walk that reads a
            // record only after the counts have passed.
            const bool index_road = screened && sim.matchBinary(stored[i].cmf);
            ASSERT_EQ(expected, screened) << query << " " << w.metric << " " << entries[i].id;
            ASSERT_EQ(expected, index_road) << query << " " << w.metric << " " << entries[i].id;
            // For a row that was screened out, the stored score would belong to an earlier call.
            // The check also has to come before calc below, which replaces that score.
            if (screened)
            {
               // the counts matchBinary rebuilt from the record are the stored ones
               ASSERT_NEAR(score, sim.getSimilarityScore(), 1e-6) << entries[i].id;
            }

            // Scoring from text ignores the bounds, so it is compared for rows outside the window
            // too.
            float per_row = sim.calc(entries[i].smiles.c_str());
            ASSERT_NEAR(score, per_row, 1e-6) << query << " " << w.metric << " " << entries[i].id;
            hits += expected;
         }
         EXPECT_LT(hits, (int)entries.size()) << query << " " << w.metric;
         total_hits += hits;
      }
   }
   // Skipped near ties must stay rare, or the agreement above would be shown on too few rows.
   EXPECT_LT(borderline, 50);
   EXPECT_GT(total_hits, 200);
}

// The metric is the user's options text: anything ends in the engine's
// error or in one of the three metrics.
TEST(NavloSimilarity, MutatedMetricTexts)
{
   // Made of letters, digits and signs that occur in valid texts, so that many edits get past the
   // name and into the parsing of the weights.
   const std::string alphabet = "tverskyTANIMOeucld-sub0123456789.+-eE \t";
   const char *seeds[] = {"tversky 0.9 0.1", "tanimoto", "euclid-sub", "TVERSKY 1e3 -1e-3"};
   // A fixed seed makes a failing text come up again in the next run.
   std::mt19937 rng(41);
   int parsed = 0;
   for (int i = 0; i < 20000; i++)
   {
      std::string text = seeds[i % 4];
      int edits = 1 + (int)(rng() % 3);
      for (int k = 0; k < edits; k++)
      {
         size_t pos = rng() % (text.size() + 1);
         // About half of the edits insert a character, at the end too. The others overwrite one
         // with any byte but 0, which would cut the text short in c_str; at the end position there
         // is nothing to overwrite and the edit is dropped.
         if (rng() % 2)
            text.insert(pos, 1, alphabet[rng() % alphabet.size()]);
         else if (pos < text.size())
            text[pos] = (char)(1 + rng() % 255);
      }
      try
      {
         NavloSimilarity::Metrics m = NavloSimilarity::whichMetrics(text.c_str());
         ASSERT_TRUE(m.type >= 0 && m.type <= 2) << text;
         parsed++;
      }
      catch (const NavloSimilarity::Error &e)
      {
         // 35 is the length of the prefix; the mutated text follows it and is not compared. An
         // exception of another type is not caught here and fails the test.
         ASSERT_EQ(0, strncmp(e.message(), "navlo similarity: unknown metrics: ", 35)) << text;
      }
   }
   EXPECT_GT(parsed, 1000);
}

// Outside the window of target bit counts no common count passes match, so
// the index may leave those counts out; inside it the bounds decide.
TEST(NavloSimilarity, TargetBitsWindowHoldsEveryPassingCount)
{
   ZeltoContext ctx(0);
   configure(ctx);
   NavloSimilarity sim(ctx);
   // Counts the combinations in which the window leaves something out. A window of 0..INT_MAX
   // would pass the checks in the loop without testing anything.
   int narrowed = 0;
   for (const char *metric : {"tanimoto", "euclid-sub", "tversky", "tversky 0.9 0.1"})
      for (float lower : {-0.1f, 0.0f, 0.3f, 0.7f, 0.95f, 1.0f})
         for (float upper : {0.8f, 1.0f})
            for (int q : {0, 1, 2, 5, 37, 120})
            {
               sim.setMetrics(metric);
               sim.lower_bound = lower;
               sim.upper_bound = upper;
               NavloSimilarityTestAccess::setQueryBits(sim, q);
               // Start values that no valid window has, so the checks after the call also show
               // that both were written.
               int lowest = -1, highest = -1;
               sim.getTargetBitsWindow(lowest, highest);
               ASSERT_GE(lowest, 0);
               ASSERT_GE(highest, lowest);
               narrowed += lowest > 0 || highest < INT_MAX;
               // 400 is where tanimoto with q 120 and lower bound 0.3 ends, 120 / 0.3. With q 37
               // and 0.7, a score can reach the bound only for t from 26 to 52, since it cannot
               // exceed the smaller count over the larger.
               for (int t = 0; t <= 400; t++)
               {
                  if (t >= lowest && t <= highest)
                     continue;
                  // Checked in two ways: the bounds must leave an empty range, and match must
                  // refuse each possible c by itself.
                  EXPECT_GT(sim.getLowerBound(t), sim.getUpperBound(t)) << metric << " " << lower << " " << q << " " << t;
                  for (int c = 0; c <= std::min(q, t); c++)
                     ASSERT_FALSE(sim.match(t, c)) << metric << " " << lower << " " << upper << " " << q << " " << t << " " << c;
               }
            }
   // the window is narrower than everything for the usual metrics and positive lower bounds
   EXPECT_GT(narrowed, 40);
}
