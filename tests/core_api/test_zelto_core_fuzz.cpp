/*
 * Feeds randomly damaged input to the molecule calls and checks that each checked result stays
 * within the codes listed for that call. One record is prepared first, and its bytes and
 * dictionary image are copied as material to damage. The test then goes through three stages in
 * one session: damaged texts, damaged stored records under three search types, and damaged
 * dictionary images. The dictionary stage comes last because an accepted image could change how
 * stored records are read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core_api/core_session.h"

using core_test::CoreSession;

namespace
{
   // Flips, drops, duplicates and overwrites a few bytes of the text.
   std::string mutate(const std::string &text, std::mt19937 &rng)
   {
      std::string res = text;
      // Makes 1 to 4 edits. The loop ends early once the text is empty, because the position is
      // taken modulo its size.
      int edits = 1 + (int)(rng() % 4);
      for (int e = 0; e < edits && !res.empty(); e++)
      {
         size_t pos = rng() % res.size();
         switch (rng() % 4)
         {
         case 0:
            res[pos] = (char)(rng() % 256);
            break;
         case 1:
            // erase() stops at the end of the string, so a count reaching past it is harmless.
            res.erase(pos, 1 + rng() % 3);
            break;
         case 2:
            res.insert(pos, res.substr(pos, 1 + rng() % 4));
            break;
         default:
            // Flips a single bit, so this edit changes the byte for certain: with bit 5, 'A'
            // (0x41) becomes 'a' (0x61).
            res[pos] ^= (char)(1 << (rng() % 8));
            break;
         }
      }
      return res;
   }

   const char *MOLFILE = "ethanol\n  test\n\n"
                         "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
                         "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                         "    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                         "    2.5981    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                         "  1  2  1  0\n  2  3  1  0\nM  END\n";

   // Tells whether the code is in the list. Callers list the success codes too, so true does not
   // mean that the call failed.
   bool isFailureCode(int code, std::initializer_list<int> allowed)
   {
      for (int a : allowed)
         if (code == a)
            return true;
      return false;
   }
} // namespace

// Damaged structure texts, compact records, coordinate blocks and dictionary
// images end in a result code of the call's family, never in a crash.
TEST_F(CoreSession, DamagedInputEndsInTheCallsFailureCodes)
{
   // The fixed seed gives the same sequence of random numbers on each run, so a failing round can
   // be repeated.
   std::mt19937 rng(20261226);
   const std::vector<std::string> seeds = {
       "CC(=O)Nc1ccc(O)cc1", "C[C@H](N)C(=O)O |&1:1| alanine", "c1ccc2[nH]ccc2c1.[Na+].[Cl-]", MOLFILE,
       "<molecule><atomArray><atom id=\"a1\" elementType=\"C\"/></atomArray></molecule>"};

   // a stored record to damage, with the dictionary it was written through
   ASSERT_EQ(zeltoIndexBegin(), 1);
   ASSERT_EQ(zeltoSetIndexRecordData(0, MOLFILE, (int)strlen(MOLFILE)), 0);
   ASSERT_EQ(navloIndexProcessSingleRecord(), 1);
   const char *cmf, *xyz, *gross, *counted, *fp, *sim;
   int cmf_len, xyz_len, fp_len, sim_bits;
   float mass;
   ASSERT_EQ(navloIndexReadPreparedMolecule(nullptr, &cmf, &cmf_len, &xyz, &xyz_len, &gross, &counted, &fp, &fp_len,
                                            &sim, &mass, &sim_bits),
             1);
   // Copied because the pointers lead to storage the library owns, and the rounds below prepare
   // more records in the same session.
   const std::string record_cmf(cmf, cmf_len), record_xyz(xyz, xyz_len);
   const char *dict;
   int dict_len;
   ASSERT_EQ(zeltoGetConfigBin("cmf-dict", &dict, &dict_len), 1);
   const std::string dict_image(dict, dict_len);

   for (int round = 0; round < 300; round++)
   {
      // 300 rounds over 5 seeds damage each seed 60 times.
      const std::string text = mutate(seeds[round % seeds.size()], rng);
      const int len = (int)text.size();
      SCOPED_TRACE(text);
      int out_len;
      float m;
      // results are either served or the family's failure value
      navloSMILES(text.data(), len, round & 1);
      navloMolfile(text.data(), len);
      navloGross(text.data(), len);
      navloQCM(text.data(), len, 0, &out_len);
      navloFingerprint(text.data(), len, "full", &out_len);
      EXPECT_TRUE(isFailureCode(navloMass(text.data(), len, nullptr, &m), {1, -1}));
      navloCheckMolecule(text.data(), len);
      EXPECT_GE(navloGetAtomCount(text.data(), len), -1);
      zeltoGetNameCore(text.data(), len);

      // Rounds divisible by 3 set up an exact query, the others a substructure one. The query is
      // passed as a C string, so a zero byte put in by mutate() ends it early, while the calls
      // that take a length see the whole text.
      EXPECT_TRUE(isFailureCode(navloSetupMatch(round % 3 ? "SUB" : "EXACT", text.c_str(), ""), {1, -1, -2}));
      // Runs even when the setup above failed, so -2 is accepted beside a match, a miss and an
      // unreadable target.
      EXPECT_TRUE(isFailureCode(navloMatchTarget(text.data(), len), {1, 0, -1, -2}));
      EXPECT_GE(zeltoSetIndexRecordData(round, text.data(), len), -1);
      EXPECT_TRUE(isFailureCode(navloIndexProcessSingleRecord(), {1, 0}));
   }

   // The rounds above prepared other records, so the image that belongs to the saved record is
   // loaded again before damaged copies of it are matched.
   ASSERT_EQ(zeltoSetConfigBin("cmf-dict", dict_image.data(), (int)dict_image.size()), 1);
   for (const char *type : {"SUB", "EXACT", "SIM"})
   {
      ASSERT_EQ(navloSetupMatch(type, "CCO", ""), 1);
      for (int round = 0; round < 200; round++)
      {
         std::string damaged_cmf = mutate(record_cmf, rng), damaged_xyz = mutate(record_xyz, rng);
         EXPECT_TRUE(isFailureCode(navloMatchTargetBinary(damaged_cmf.data(), (int)damaged_cmf.size(),
                                                          damaged_xyz.data(), (int)damaged_xyz.size()),
                                   {1, 0, -1, -2}));
      }
   }

   for (int round = 0; round < 200; round++)
   {
      std::string damaged = mutate(dict_image, rng);
      EXPECT_TRUE(isFailureCode(zeltoSetConfigBin("cmf-dict", damaged.data(), (int)damaged.size()), {1, 0}));
   }
}
