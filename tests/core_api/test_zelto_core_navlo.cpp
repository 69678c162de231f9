/*
 * Tests the query side of the molecule search: setting up a query, matching text or stored
 * targets, and reading back what the session keeps, such as fingerprints, bounds, scores, hashes
 * and highlighting. navloSetupMatch chooses a kind from 1 to 5, kept in the session's
 * navlo_search_type, and the later calls are served or refused by that kind. Loader settings must
 * come before a setup, tautomer rules must be marked ready before a TAU query, and a stored target
 * is matched with the dictionary it was written through. Several tests follow state from one call
 * to the next, so the order of their lines is part of what they check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core_api/core_session.h"
#include "foundation/scanner.h"
#include "molecule/elements.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/molecule.h"
#include "search_core/navlo_context.h"

using namespace tavrel;
using namespace tavrel::zelto_core;
using core_test::CoreSession;

namespace
{
   // The structure bytes, the coordinates and the dictionary image are kept together as copies, so
   // they can be carried into a new session.
   struct StoredTarget
   {
      std::string cmf, xyz, dict;
   };

   // Phenol with 2D coordinates, as an SD record would bring it.
   const char *PHENOL_MOLFILE = "phenol\n  test\n\n"
                                "  7  7  0  0  0  0  0  0  0  0999 V2000\n"
                                "    0.0000    1.4000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                "    1.2124    0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                "    1.2124   -0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                "    0.0000   -1.4000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                "   -1.2124   -0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                "   -1.2124    0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                "    0.0000    2.8000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                "  1  2  2  0\n  2  3  1  0\n  3  4  2  0\n  4  5  1  0\n"
                                "  5  6  2  0\n  6  1  1  0\n  1  7  1  0\nM  END\n";

   // Phenol as the index stores it, with the image of the dictionary it
   // was written through.
   StoredTarget storePhenol()
   {
      StoredTarget res;
      EXPECT_EQ(zeltoIndexBegin(), 1);
      EXPECT_EQ(zeltoSetIndexRecordData(0, PHENOL_MOLFILE, (int)strlen(PHENOL_MOLFILE)), 0);
      EXPECT_EQ(navloIndexProcessSingleRecord(), 1);
      const char *cmf, *xyz, *gross, *counted, *fp, *sim;
      int cmf_len, xyz_len, fp_len, sim_bits;
      float mass;
      EXPECT_EQ(navloIndexReadPreparedMolecule(nullptr, &cmf, &cmf_len, &xyz, &xyz_len, &gross, &counted, &fp, &fp_len,
                                               &sim, &mass, &sim_bits),
                1);
      // Copied before zeltoIndexEnd, after which the prepared record can no longer be read.
      res.cmf.assign(cmf, cmf_len);
      res.xyz.assign(xyz, xyz_len);
      EXPECT_EQ(zeltoIndexEnd(), 1);
      const char *dict;
      int dict_len;
      // Fetched after the record was processed, so the image holds what that record was written
      // with.
      EXPECT_EQ(zeltoGetConfigBin("cmf-dict", &dict, &dict_len), 1);
      res.dict.assign(dict, dict_len);
      return res;
   }

   // Brings the session to the given kind; 0 sets up nothing. The check at the end ties each query
   // to its number, so the matrix cannot run under the wrong kind. It returns void because ASSERT
   // macros need that.
   void setupKind(int kind)
   {
      switch (kind)
      {
      case 1:
         ASSERT_EQ(navloSetupMatch("SUB", "c1ccccc1", ""), 1);
         break;
      case 2:
         // A rule has to be added and then the set marked ready, in this order, before "TAU R1" is
         // accepted.
         ASSERT_EQ(zeltoAddTautomerRule(1, "N,O,P,S", "N,O,P,S"), 1);
         ASSERT_EQ(zeltoTautomerRulesReady(0, 0, 0), 1);
         ASSERT_EQ(navloSetupMatch("SUB", "Oc1ccccc1", "TAU R1"), 1);
         break;
      case 3:
         ASSERT_EQ(navloSetupMatch("EXACT", "Oc1ccccc1", ""), 1);
         break;
      case 4:
         ASSERT_EQ(navloSetupMatch("SIM", "Oc1ccccc1", "tanimoto"), 1);
         break;
      case 5:
         ASSERT_EQ(navloSetupMatch("GROSS", "= C6 H6 O", ""), 1);
         break;
      default:
         break;
      }
      ASSERT_EQ(ZeltoCore::getInstance().navlo_search_type, kind);
   }
} // namespace

// Every query call under every kind: served (not a failure) or refused with
// its exact text.
TEST_F(CoreSession, KindByCallMatrix)
{
   const StoredTarget phenol = storePhenol();
   const char *U = "core: Undefined search type";
   const char *I = "core: Invalid search type";
   const char *G = "core: Search type must be 'GROSS'";
   const char *H = "core: Unsupported search type in navloSetHightlightingMode";
   const char *M = "core: Unsupported search type in navloGetHightlightedMolecule";
   const char *S = ""; // served

   // One call with its expected outcome for each kind: expected[0] is for a session without a
   // query, expected[1] to expected[5] for the kinds set up by setupKind().
   struct Row
   {
      const char *call;
      std::function<bool()> run; // true when the call failed
      const char *expected[6];
   };
   const std::vector<Row> rows = {
       {"navloMatchTarget",
        [] {
           // A formula query is matched against a formula, passed with length 0, while the other
           // kinds take a structure text. Sending either to the wrong kind would test the parser
           // instead of the dispatch.
           bool gross = ZeltoCore::getInstance().navlo_search_type == 5;
           return gross ? navloMatchTarget("C6 H6 O", 0) < 0 : navloMatchTarget("Oc1ccccc1", 9) < 0;
        },
        {U, S, S, S, S, S}},
       {"navloMatchTargetBinary",
        [&] {
           return navloMatchTargetBinary(phenol.cmf.data(), (int)phenol.cmf.size(), phenol.xyz.data(),
                                         (int)phenol.xyz.size()) < 0;
        },
        {U, S, S, S, S, I}},
       {"navloLoadTargetBinaryXyz",
        [&] {
           // Loads the structure without coordinates first, so that the call under test has a
           // target to add them to. The result is ignored, as the coordinates call alone is
           // judged.
           navloMatchTargetBinary(phenol.cmf.data(), (int)phenol.cmf.size(), nullptr, 0);
           return navloLoadTargetBinaryXyz(phenol.xyz.data(), (int)phenol.xyz.size()) < 0;
        },
        {U, S, I, I, I, I}},
       {"navloNeedCoords", [] { return navloNeedCoords() < 0; }, {I, S, S, S, S, I}},
       {"navloGetQueryFingerprint",
        [] {
           const char *fp;
           int len;
           return navloGetQueryFingerprint(&fp, &len) < 0;
        },
        {U, S, S, I, S, I}},
       {"navloGetQueryScreenClauses",
        [] {
           const int *clauses;
           int count;
           return navloGetQueryScreenClauses(&clauses, &count) < 0;
        },
        {U, S, S, S, S, S}},
       {"navloSimilaritySetMinMaxBounds", [] { return navloSimilaritySetMinMaxBounds(0.1f, 0.9f) < 0; },
        {U, U, U, U, S, U}},
       {"navloSimilarityGetBitCountWindow",
        [] {
           int lowest, highest;
           return navloSimilarityGetBitCountWindow(&lowest, &highest) < 0;
        },
        {U, U, U, U, S, U}},
       {"navloSimilarityGetScore",
        [] {
           float score;
           return navloSimilarityGetScore(&score) < 0;
        },
        {U, U, U, U, S, U}},
       {"navloSimilarityGetBitMinMaxBoundsArray",
        [] {
           // Two targets with 10 and 20 bits set; the lower and upper limits for each come back in
           // two arrays.
           int bits[2] = {10, 20};
           int *lo, *hi;
           return navloSimilarityGetBitMinMaxBoundsArray(2, bits, &lo, &hi) < 0;
        },
        {U, U, U, U, S, U}},
       {"navloGrossGetConditions", [] { return navloGrossGetConditions() == nullptr; }, {G, G, G, G, G, S}},
       {"navloSetHightlightingMode", [] { return navloSetHightlightingMode(1) < 0; }, {H, S, S, H, H, H}},
       {"navloGetHightlightedMolecule",
        [] {
           // a text target last, whatever the kind makes of it
           navloMatchTarget("Oc1ccccc1", 9);
           // This call reports failure by a null pointer, not by a negative code.
           return navloGetHightlightedMolecule() == nullptr;
        },
        {M, S, S, M, M, M}},
   };

   for (int kind = 0; kind <= 5; kind++)
   {
      // a fresh session per kind: the kinds must not see each other's queries
      zeltoReleaseSessionID(id);
      // Stored in the fixture's own id, so the next round releases this session and not the one
      // already gone.
      id = zeltoAllocateSessionID();
      zeltoSetSessionID(id);
      ASSERT_EQ(zeltoSetContext(0), 1);
      // A new session has no loader settings, and navloSetupMatch refuses to work without them.
      zeltoSetConfigInt("treat_x_as_pseudoatom", 0);
      zeltoSetConfigInt("ignore_closing_bond_direction_mismatch", 0);
      core_test::configureIndexSizes();
      // as a scan does: the index's dictionary first
      ASSERT_EQ(zeltoSetConfigBin("cmf-dict", phenol.dict.data(), (int)phenol.dict.size()), 1);
      setupKind(kind);

      // The rows share one session, so a later row sees the target and the bounds that earlier
      // rows left behind.
      for (const Row &row : rows)
      {
         SCOPED_TRACE(std::string(row.call) + " under kind " + std::to_string(kind));
         bool failed = row.run();
         // Read straight after the call, before another one can change the session's error.
         std::string err = zeltoGetError();
         // An empty expected text means served. Otherwise the call has to fail, and with exactly
         // this message.
         if (row.expected[kind][0] == 0)
         {
            EXPECT_FALSE(failed) << err;
         }
         else
         {
            EXPECT_TRUE(failed);
            EXPECT_EQ(err, row.expected[kind]);
         }
      }
   }
}

// A SMARTS query with an atom list screens also by clauses; a plain one and
// the other kinds by their bits alone.
TEST_F(CoreSession, ScreenClauses)
{
   core_test::configureIndexSizes();
   const int *clauses = nullptr;
   int count = -1;
   ASSERT_EQ(navloSetupMatch("SMARTS", "c1[o,s]ncn1", ""), 1);
   const char *fp;
   int len = 0;
   ASSERT_EQ(navloGetQueryFingerprint(&fp, &len), 1);
   // both in the session's result buffer: the clauses replace the fingerprint
   ASSERT_EQ(navloGetQueryScreenClauses(&clauses, &count), 1);
   ASSERT_GT(count, 0);
   // well formed: per clause its alternatives, per alternative its bits, each inside the fingerprint
   int i = 0;
   // Walks the flat list. For example {2, 1, 17, 2, 40, 41} is one clause with two alternatives,
   // the first asking for bit 17 and the second for bits 40 and 41; i then ends at 6.
   while (i < count)
   {
      int alternatives = clauses[i++];
      ASSERT_GE(alternatives, 1);
      for (int a = 0; a < alternatives; a++)
      {
         int bits = clauses[i++];
         ASSERT_GE(bits, 1);
         for (int b = 0; b < bits; b++, i++)
         {
            ASSERT_GE(clauses[i], 0);
            // len is the fingerprint's size in bytes, kept from the earlier read, so valid bit
            // numbers run from 0 to 8 * len - 1.
            ASSERT_LT(clauses[i], 8 * len);
         }
      }
   }
   // A list cut off inside a clause would carry i past count, so equality shows that the last
   // clause is whole.
   EXPECT_EQ(i, count);

   ASSERT_EQ(navloSetupMatch("SMARTS", "CC(=O)O", ""), 1);
   ASSERT_EQ(navloGetQueryScreenClauses(&clauses, &count), 1);
   EXPECT_EQ(count, 0);
   ASSERT_EQ(navloSetupMatch("SIM", "c1ccoc1", ""), 1);
   ASSERT_EQ(navloGetQueryScreenClauses(&clauses, &count), 1);
   EXPECT_EQ(count, 0);
}

TEST_F(CoreSession, SetupTypesAndOptions)
{
   // kind is the search type after the setup; text is compared when the setup is refused.
   struct Row
   {
      const char *type;
      const char *options;
      int result;
      int kind;
      const char *text;
   };
   const Row rows[] = {
       {"SUB", "", 1, 1, ""},
       {"sub", "", 1, 1, ""},
       {"SuB", "RES", 1, 1, ""},
       {"SMARTS", "", 1, 1, ""},
       {"smarts", "TAU", -2, 0, "core: unknown SMARTS-search options 'TAU'; expected nothing, RES, or AFF or CONF with a number"},
       {"SUBSTRUCTURE", "", -2, 0, "core: Unknown search type 'SUBSTRUCTURE' or options string ''"},
       {"SUB", "FOO", -2, 0,
        "core: unknown substructure-search options 'FOO'; expected nothing, RES, AFF or CONF with a number, or TAU first, then HYD, R-C, R*, R1 ... R32"},
       {"SUB", "HYD TAU", -2, 0,
        "core: unknown substructure-search options 'HYD TAU'; expected nothing, RES, AFF or CONF with a number, or TAU first, then HYD, R-C, R*, R1 ... R32"},
       {"exact", "HYD TAU", -2, 0,
        "core: unknown exact-search options 'HYD TAU'; expected ALL, NONE, ELE, MAS, STE, FRA or a number, or TAU first, then HYD, R-C, R*, R1 ... R32"},
       {"EXACT", "", 1, 3, ""},
       {"exact", "ALL", 1, 3, ""},
       {"SIM", "", 1, 4, ""},
       {"sim", "tversky 0.3 0.7", 1, 4, ""},
       {"", "", -2, 0, "core: Unknown search type '' or options string ''"},
   };
   for (const Row &row : rows)
   {
      SCOPED_TRACE(std::string(row.type) + "/" + row.options);
      // start each row from a known kind
      ASSERT_EQ(navloSetupMatch("EXACT", "CC", ""), 1);
      // Starting from kind 3 makes the refused rows meaningful: an unknown type or option returns
      // -2 and drops the kind to 0 instead of leaving the exact query in place.
      EXPECT_EQ(navloSetupMatch(row.type, "CCO", row.options), row.result);
      EXPECT_EQ(ZeltoCore::getInstance().navlo_search_type, row.kind);
      if (row.result != 1)
      {
         EXPECT_EQ(error(), row.text);
      }
   }
   // Null arguments are reported just like empty strings.
   EXPECT_EQ(navloSetupMatch(nullptr, nullptr, nullptr), -2);
   EXPECT_EQ(error(), "core: Unknown search type '' or options string ''");
}

TEST_F(CoreSession, TautomerSetupNeedsTheRulesMarkedReady)
{
   ASSERT_EQ(zeltoClearTautomerRules(), 1);
   ASSERT_EQ(zeltoAddTautomerRule(1, "N,O,P,S", "N,O,P,S"), 1);
   // Adding a rule is not enough. The setup is refused for both search types until the set is
   // marked ready.
   EXPECT_EQ(navloSetupMatch("SUB", "O=C1C=CC=CN1", "TAU"), -2);
   EXPECT_EQ(error(), "core: tautomer rules not set");
   EXPECT_EQ(navloSetupMatch("EXACT", "O=C1C=CC=CN1", "TAU"), -2);
   EXPECT_EQ(error(), "core: tautomer rules not set");

   ASSERT_EQ(zeltoTautomerRulesReady(0, 0, 0), 1);
   EXPECT_EQ(navloSetupMatch("SUB", "O=C1C=CC=CN1", "TAU R1"), 1);
   EXPECT_EQ(ZeltoCore::getInstance().navlo_search_type, 2);
   // the hydroxypyridine is a tautomer of the pyridone
   EXPECT_EQ(navloMatchTarget("OC1=NC=CC=C1", 12), 1);
   EXPECT_EQ(navloSetupMatch("EXACT", "O=C1C=CC=CN1", "TAU R1"), 1);
   // An exact search with TAU has the same kind as a substructure search with TAU; the matches
   // below show that the two still differ.
   EXPECT_EQ(ZeltoCore::getInstance().navlo_search_type, 2);
   EXPECT_EQ(navloMatchTarget("OC1=NC=CC=C1", 12), 1);
   // The extra methyl carbon would be allowed in a substructure search, but here the whole
   // molecule has to correspond.
   EXPECT_EQ(navloMatchTarget("OC1=NC=CC=C1C", 13), 0);
   const char *gross = navloTauGetQueryGross();
   ASSERT_NE(gross, nullptr);
   // The query formula leaves hydrogen out: 2-pyridone is C5H5NO and the text is "C5 N O".
   EXPECT_STREQ(gross, "C5 N O");
}

TEST_F(CoreSession, UnloadableQueryKeepsThePreviousKind)
{
   ASSERT_EQ(navloSetupMatch("EXACT", "CCO", ""), 1);
   // The branch is left open, so the text cannot be read. That gives -1 and keeps the exact query,
   // whereas a wrong type or option gives -2 and clears the kind.
   EXPECT_EQ(navloSetupMatch("SUB", "C1CC(", ""), -1);
   EXPECT_NE(error(), "");
   EXPECT_TRUE(log.messages.empty());
   EXPECT_EQ(ZeltoCore::getInstance().navlo_search_type, 3);
   // still the exact query of ethanol
   EXPECT_EQ(navloMatchTarget("OCC", 3), 1);
   // Propanol holds ethanol as a substructure, so 0 shows that the exact query is still the one in
   // force.
   EXPECT_EQ(navloMatchTarget("OCCC", 4), 0);
}

// Rebinding the same context keeps the query, as the index engines rebind
// before every call; another context's engines hold no query of that kind.
TEST_F(CoreSession, QueryKindBelongsToTheBoundEngines)
{
   ASSERT_EQ(navloSetupMatch("GROSS", "= C2 H6 O", ""), 1);
   ASSERT_EQ(zeltoSetContext(0), 1);
   EXPECT_EQ(navloMatchTarget("C2 H6 O", 0), 1);

   // Binding another context resets the kind to 0, so a match is refused and not answered by the
   // query of context 0.
   ASSERT_EQ(zeltoSetContext(9), 1);
   EXPECT_EQ(ZeltoCore::getInstance().navlo_search_type, 0);
   EXPECT_EQ(navloMatchTarget("C2 H6 O", 0), -2);
   EXPECT_EQ(error(), "core: Undefined search type");
   ASSERT_EQ(zeltoSetContext(0), 1);
   // Going back to context 0 does not bring its query back; it has to be set up again after a
   // switch.
   EXPECT_EQ(navloMatchTarget("C2 H6 O", 0), -2);
}

// A failed load of the same kind leaves that engine with the previous query
// or with none; matching then answers for the previous query or fails, and
// never matches a half-read one.
TEST_F(CoreSession, FailedLoadOfTheSameKindThenMatch)
{
   ASSERT_EQ(zeltoAddTautomerRule(1, "N,O,P,S", "N,O,P,S"), 1);
   ASSERT_EQ(zeltoTautomerRulesReady(0, 0, 0), 1);
   // Each pair uses the same type and options, so the bad text is loaded into the engine that
   // already holds the good query.
   struct Row
   {
      const char *type;
      const char *options;
      const char *good;
      const char *bad;
      const char *target; // matched by the good query
   };
   const Row rows[] = {
       {"SUB", "", "c1ccccc1", "c1cc(", "Oc1ccccc1"},
       {"SMARTS", "", "[OH]c", "[OH", "Oc1ccccc1"},
       {"SUB", "TAU R1", "O=C1C=CC=CN1", "O=C1C=C(", "OC1=NC=CC=C1"},
       {"EXACT", "TAU R1", "O=C1C=CC=CN1", "O=C1C=C(", "OC1=NC=CC=C1"},
       {"SIM", "", "Oc1ccccc1", "Oc1cc(", "Oc1ccccc1"},
   };
   for (const Row &row : rows)
   {
      SCOPED_TRACE(std::string(row.type) + " " + row.options);
      ASSERT_EQ(navloSetupMatch(row.type, row.good, row.options), 1);
      ASSERT_EQ(navloMatchTarget(row.target, (int)strlen(row.target)), 1);
      ASSERT_EQ(navloSetupMatch(row.type, row.bad, row.options), -1);
      int res = navloMatchTarget(row.target, (int)strlen(row.target));
      // The target matches the good query, so 1 means that query survived and -2 that the engine
      // holds none. A 0 would mean it was compared with something else.
      EXPECT_TRUE(res == 1 || res == -2) << res;
   }
}

TEST_F(CoreSession, LoaderSettingsAreRequiredForSetup)
{
   zeltoReleaseSessionID(id);
   // Releasing the session and getting its id again clears the settings the fixture made.
   ASSERT_EQ(zeltoAllocateSessionID(), id);
   ASSERT_EQ(zeltoSetContext(0), 1);
   EXPECT_EQ(navloSetupMatch("SUB", "CCO", ""), -2);
   EXPECT_EQ(error(), "core: treat_x_as_pseudoatom option not set");
   // The name is written with hyphens here and with underscores in KindByCallMatrix; both
   // spellings are accepted. The settings are asked for one after the other, so the next refusal
   // names the second one.
   ASSERT_EQ(zeltoSetConfigInt("treat-x-as-pseudoatom", 0), 1);
   EXPECT_EQ(navloSetupMatch("SUB", "CCO", ""), -2);
   EXPECT_EQ(error(), "core: ignore_closing_bond_direction_mismatch option not set");
   ASSERT_EQ(zeltoSetConfigInt("ignore-closing-bond-direction-mismatch", 0), 1);
   EXPECT_EQ(navloSetupMatch("SUB", "CCO", ""), 1);
}

TEST_F(CoreSession, SimilarityCalls)
{
   float score = -1;
   EXPECT_EQ(navloSimilarityGetScore(&score), -2);
   EXPECT_EQ(error(), "core: Undefined search type");

   ASSERT_EQ(navloSetupMatch("SIM", "Oc1ccccc1", ""), 1);
   // every loadable target scores, the caller applies the bounds
   EXPECT_EQ(navloMatchTarget("CCCCCCCC", 8), 1);
   ASSERT_EQ(navloSimilarityGetScore(&score), 1);
   // Octane's score is kept for comparison, since the next match replaces the one the session
   // holds. Phenol against itself must give exactly 1, and octane less.
   float far_score = score;
   EXPECT_EQ(navloMatchTarget("Oc1ccccc1", 9), 1);
   ASSERT_EQ(navloSimilarityGetScore(&score), 1);
   EXPECT_FLOAT_EQ(score, 1.0f);
   EXPECT_LT(far_score, score);
   // An unreadable target gives -1 and a warning, unlike the -2 for a call made without a query.
   EXPECT_EQ(navloMatchTarget("C1CC(", 5), -1);
   EXPECT_NE(warning(), "");

   // the full fingerprint of the context, not only the similarity block
   const char *fp;
   int len = 0;
   ASSERT_EQ(navloGetQueryFingerprint(&fp, &len), 1);
   // The same length as an index record's fingerprint; the similarity block alone would be 64
   // bytes.
   EXPECT_EQ(len, 467);

   int *lo = nullptr, *hi = nullptr;
   EXPECT_EQ(navloSimilarityGetBitMinMaxBoundsArray(0, nullptr, &lo, &hi), 1);
   EXPECT_NE(lo, nullptr);
   // With no targets both arrays have length 0 and start at the same place, yet the pointers are
   // not null. A negative count is refused.
   EXPECT_EQ(lo, hi);
   EXPECT_EQ(navloSimilarityGetBitMinMaxBoundsArray(-1, nullptr, &lo, &hi), -2);

   ASSERT_EQ(navloSimilaritySetMinMaxBounds(0.5f, 1.0f), 1);
   int bits[3] = {0, 10, 40};
   ASSERT_EQ(navloSimilarityGetBitMinMaxBoundsArray(3, bits, &lo, &hi), 1);
   // One buffer holds the three lower limits and then the three upper ones, which is why hi starts
   // 3 places after lo.
   EXPECT_EQ(hi, lo + 3);
   for (int i = 0; i < 3; i++)
   {
      // The + 1 allows an empty range, such as a lower limit of 5 with an upper limit of 4.
      EXPECT_LE(lo[i], hi[i] + 1);
      EXPECT_GE(lo[i], 0);
   }

   // the bounds survive a new setup
   ASSERT_EQ(navloSetupMatch("SIM", "CCCCCCCC", ""), 1);
   ZeltoCore &core = ZeltoCore::getInstance();
   // Read from the context directly: the second setup replaced the query, but not the bounds set
   // before it.
   EXPECT_FLOAT_EQ(core.navlo_context->similarity.lower_bound, 0.5f);
   EXPECT_FLOAT_EQ(core.navlo_context->similarity.upper_bound, 1.0f);
}

TEST_F(CoreSession, BinaryMatchingOfStoredRecords)
{
   // The record and the queries share one session here, so its dictionary is already in place and
   // need not be loaded as in KindByCallMatrix.
   const StoredTarget phenol = storePhenol();
   struct Row
   {
      const char *type;
      const char *query;
      const char *options;
      int expected;
   };
   const Row rows[] = {
       {"SUB", "c1ccccc1", "", 1},
       {"SUB", "c1ccccn1", "", 0},
       {"SMARTS", "[OX2H]c", "", 1},
       {"EXACT", "Oc1ccccc1", "", 1},
       {"EXACT", "c1ccccc1", "", 0},
       {"SIM", "Oc1ccccc1", "", 1},
   };
   for (const Row &row : rows)
   {
      SCOPED_TRACE(std::string(row.type) + " " + row.query);
      ASSERT_EQ(navloSetupMatch(row.type, row.query, row.options), 1);
      // the session keeps the bounds of its last similarity search: these rows set their own
      if (strcmp(row.type, "SIM") == 0)
      {
         ASSERT_EQ(navloSimilaritySetMinMaxBounds(0.0f, 1.0f), 1);
      }
      EXPECT_EQ(navloMatchTargetBinary(phenol.cmf.data(), (int)phenol.cmf.size(), phenol.xyz.data(),
                                       (int)phenol.xyz.size()),
                row.expected);
      // None of these queries depends on geometry, so leaving out the coordinates must not change
      // the answer.
      EXPECT_EQ(navloMatchTargetBinary(phenol.cmf.data(), (int)phenol.cmf.size(), nullptr, 0), row.expected);
   }
   // a stored record is matched within the bounds: the identical molecule scores 1
   ASSERT_EQ(navloSetupMatch("SIM", "Oc1ccccc1", ""), 1);
   ASSERT_EQ(navloSimilaritySetMinMaxBounds(0.1f, 0.9f), 1);
   // The score of 1 lies above the upper bound of 0.9. That is a plain miss, 0, and not a failure.
   EXPECT_EQ(navloMatchTargetBinary(phenol.cmf.data(), (int)phenol.cmf.size(), nullptr, 0), 0);
   // Opens the range again, because the session keeps its bounds after a search.
   ASSERT_EQ(navloSimilaritySetMinMaxBounds(0.0f, 1.0f), 1);

   // a cut record cannot be read back: a failure of that target only
   ASSERT_EQ(navloSetupMatch("SUB", "c1ccccc1", ""), 1);
   // A single byte is not a whole record. The call has to report a failure, since 0 would pass the
   // damage off as a molecule that does not match.
   int res = navloMatchTargetBinary(phenol.cmf.data(), 1, nullptr, 0);
   EXPECT_TRUE(res == -1 || res == -2);
   // no bytes behind a length: the scanner refuses the target
   EXPECT_EQ(navloMatchTargetBinary(nullptr, 5, nullptr, 0), -1);
}

TEST_F(CoreSession, GrossAndExactQueryReads)
{
   // Asks for at least six carbons and one oxygen and says nothing of hydrogen. Phenol passes, and
   // "C5 H6 O" fails for want of one carbon.
   ASSERT_EQ(navloSetupMatch("GROSS", ">= C6 O", ""), 1);
   const char *conditions = navloGrossGetConditions();
   ASSERT_NE(conditions, nullptr);
   EXPECT_NE(std::string(conditions), "");
   const char *phenol_gross = navloGross("Oc1ccccc1", 9);
   ASSERT_NE(phenol_gross, nullptr);
   // Copied, because the pointer leads to storage owned by the library.
   std::string gross = phenol_gross;
   EXPECT_EQ(navloMatchTarget(gross.c_str(), 0), 1);
   EXPECT_EQ(navloMatchTarget("C5 H6 O", 0), 0);
   EXPECT_EQ(navloMatchTarget(nullptr, 0), -2);

   int count = -1, hash = 0;
   // The query in force is a formula, which has no component hashes to give.
   EXPECT_EQ(navloGetHash(false, 0, &count, &hash), -2);
   EXPECT_EQ(error(), "core: Hash is valid only for exact search type");

   ASSERT_EQ(navloSetupMatch("EXACT", "CCO.CCO.c1ccccc1", ""), 1);
   ASSERT_EQ(navloGetHash(false, -1, &count, &hash), 1);
   EXPECT_EQ(count, 2);
   int c0, h0, c1, h1;
   ASSERT_EQ(navloGetHash(false, 0, &c0, &h0), 1);
   ASSERT_EQ(navloGetHash(false, 1, &c1, &h1), 1);
   // Two ethanols and one benzene give counts of 2 and 1. Checking the sum leaves the order of the
   // two entries open.
   EXPECT_EQ(c0 + c1, 3);
   EXPECT_NE(h0, h1);
   EXPECT_EQ(navloGetHash(false, 2, &count, &hash), -2);
   EXPECT_EQ(error(), "array: invalid index 2 (size=2)");
   // Checks that the call is served; either answer, 0 or more, will do.
   EXPECT_EQ(navloExactNeedComponentMatching() >= 0, true);
}

// Paracetamol holds phenol once: its ring and the ring's oxygen are the
// embedding, the acetamide is not.
TEST_F(CoreSession, HighlightedMoleculeOfASmilesTarget)
{
   // 11 heavy atoms: eight carbons, two oxygens and a nitrogen. Phenol covers seven of them, which
   // leaves two carbons, a nitrogen and an oxygen unlit.
   const char *target = "CC(=O)NC1=CC=C(O)C=C1";
   ASSERT_EQ(navloSetupMatch("SUB", "Oc1ccccc1", ""), 1);
   // Switched on after the setup and before the match whose embedding is to be shown.
   ASSERT_EQ(navloSetHightlightingMode(1), 1);
   ASSERT_EQ(navloMatchTarget(target, (int)strlen(target)), 1);
   const char *result = navloGetHightlightedMolecule();
   ASSERT_NE(result, nullptr) << error();
   // Copied because this text is still needed after later conversions have returned results of
   // their own.
   const std::string molfile = result;

   Molecule mol;
   BufferScanner scanner(molfile.c_str());
   MoleculeAutoLoader loader(scanner);
   loader.loadMolecule(mol);
   std::string lit, unlit;
   for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
      (mol.isAtomHighlighted(a) ? lit : unlit) += Element::toString(mol.getAtomNumber(a));
   // Sorted so that the check does not depend on atom order. This works letter by letter, as the
   // elements here all have one-letter symbols.
   std::sort(lit.begin(), lit.end());
   std::sort(unlit.begin(), unlit.end());
   EXPECT_EQ(mol.countHighlightedAtoms(), 7);
   EXPECT_EQ(lit, "CCCCCCO");
   EXPECT_EQ(unlit, "CCNO");
   // Six ring bonds and the bond from the ring to the oxygen.
   EXPECT_EQ(mol.countHighlightedBonds(), 7);

   // drawn, since SMILES brings no coordinates, and with the bonds as read
   EXPECT_TRUE(mol.have_xyz);
   // Measures how far the atoms lie from the origin. have_xyz alone would not show a drawing with
   // all its atoms at zero.
   float extent = 0;
   for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
      extent = std::max(extent, std::fabs(mol.getAtomXyz(a).x) + std::fabs(mol.getAtomXyz(a).y));
   EXPECT_GT(extent, 0.5f);
   // The target was written with single and double bonds, so an aromatic order here would mean
   // that matching had altered the molecule handed back.
   for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
      EXPECT_NE(mol.getBondOrder(b), (int)AROMATIC_BOND_ORDER) << "bond " << b;

   const char *from_molfile = navloSMILES(molfile.c_str(), (int)molfile.size(), 1);
   ASSERT_NE(from_molfile, nullptr) << error();
   const std::string read_back = from_molfile;
   const char *from_target = navloSMILES(target, (int)strlen(target), 1);
   ASSERT_NE(from_target, nullptr) << error();
   // the same structure, its highlighting carried in the SMILES extension
   EXPECT_EQ(read_back.substr(0, read_back.find(" |")), from_target);
   EXPECT_NE(read_back.find("|ha:"), std::string::npos) << read_back;

   // no match, nothing of the last one carried over
   ASSERT_EQ(navloMatchTarget("CCCC", 4), 0);
   result = navloGetHightlightedMolecule();
   ASSERT_NE(result, nullptr) << error();
   Molecule unmatched;
   BufferScanner unmatched_scanner(result);
   MoleculeAutoLoader unmatched_loader(unmatched_scanner);
   unmatched_loader.loadMolecule(unmatched);
   EXPECT_EQ(unmatched.vertexCount(), 4);
   EXPECT_EQ(unmatched.countHighlightedAtoms(), 0);
}

TEST(ZeltoCoreNavlo, QueryCallsWithoutABoundContextFail)
{
   // Opened without the fixture and without zeltoSetContext, so the calls below have no engines to
   // work on.
   unsigned long long id = zeltoAllocateSessionID();
   zeltoSetSessionID(id);
   const char *fp;
   int len, count, hash;
   float score;
   int *lo, *hi;
   EXPECT_EQ(navloNeedCoords(), -2);
   EXPECT_EQ(navloGetQueryFingerprint(&fp, &len), -2);
   EXPECT_EQ(navloMatchTargetBinary("x", 1, nullptr, 0), -2);
   EXPECT_EQ(navloLoadTargetBinaryXyz("x", 1), -2);
   EXPECT_EQ(navloSimilaritySetMinMaxBounds(0, 1), -2);
   EXPECT_EQ(navloSimilarityGetScore(&score), -2);
   EXPECT_EQ(navloSimilarityGetBitMinMaxBoundsArray(0, nullptr, &lo, &hi), -2);
   EXPECT_EQ(navloGrossGetConditions(), nullptr);
   EXPECT_EQ(navloTauGetQueryGross(), nullptr);
   EXPECT_EQ(navloExactNeedComponentMatching(), -2);
   EXPECT_EQ(navloGetHash(false, -1, &count, &hash), -2);
   // The text comes from the last call that failed, navloGetHash. The two highlighting calls below
   // word the same lack differently, so they are checked apart.
   EXPECT_STREQ(zeltoGetError(), "core: context not set");
   EXPECT_EQ(navloSetHightlightingMode(1), -2);
   EXPECT_STREQ(zeltoGetError(), "core: navlo_context not set");
   EXPECT_EQ(navloGetHightlightedMolecule(), nullptr);
   EXPECT_STREQ(zeltoGetError(), "core: navlo_context not set");
   zeltoReleaseSessionID(id);
}

// The engines of a session live until the process ends, with what a
// substructure scan keeps between targets (the matcher of the query): a
// process that ends after a substructure and a SMARTS match ends cleanly,
// as a server backend does after its last query.
TEST_F(CoreSession, ProcessEndsCleanlyAfterSubstructureMatches)
{
   // GoogleTest runs the block in a child process. std::exit runs the destructors of static
   // objects there, so a crash in that clean-up ends the child by a signal and fails the check.
   // Code 3 marks a match that went wrong before the exit.
   EXPECT_EXIT(
       {
          bool ok = navloSetupMatch("SUB", "c1ccccc1", "") == 1 && navloMatchTarget("Oc1ccccc1", 9) == 1 &&
                    navloSetupMatch("SMARTS", "[C;$(C=O)]", "") == 1 && navloMatchTarget("CC(C)=O", 7) == 1;
          std::exit(ok ? 0 : 3);
       },
       ::testing::ExitedWithCode(0), "");
}
