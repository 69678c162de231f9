/*
 * Feeds hand-made and randomly damaged byte strings to the CRF and QCR readers and accepts two
 * outcomes: a load, or an error of the readers' own types. Corpus molecules are assembled into
 * reactions, written in three forms, mutated and passed to tryLoad, which returns a text when
 * something else happens. A reaction that loads is also sent through rereadFailure, so bytes that
 * decode into an unusable molecule count as a failure too. The compressed seeds share one
 * dictionary, and the same object has to be handed to the loads that follow.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/lzw_dictionary.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/test_cmf_helpers.h"
#include "reaction/crf_test_helpers.h"
#include "reaction/reaction_test_helpers.h"
#include "test_support.h"
#include "tests/molecule/formats/format_roundtrip_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

// Damaged records and containers end in the readers' own errors: never a
// crash, another exception or a read that runs away with the counts.

namespace
{
   // Everything from the last "/tests/" on is replaced, so a source at "/a/p/tests/reaction/x.cpp"
   // reads from "/a/p/../shared/data/".
   std::string dataPath(const char *file)
   {
      std::string here = __FILE__;
      return here.substr(0, here.rfind("/tests/")) + "/../shared/data/" + file;
   }

   // Keeps the text before the first blank of a line and skips lines that are empty or start with
   // one. A line with no blank gives npos, and substr then keeps it whole. A file that cannot be
   // opened yields an empty list, which the caller's size check catches.
   std::vector<std::string> corpus(size_t limit)
   {
      std::ifstream in(dataPath("drug_like.smi"));
      std::vector<std::string> res;
      std::string line;
      while (std::getline(in, line) && res.size() < limit)
      {
         size_t end = line.find_first_of(" \t\r");
         if (end != 0 && !line.empty())
            res.push_back(line.substr(0, end));
      }
      return res;
   }

   enum Kind
   {
      PLAIN,
      LZW,
      QCR
   };

   // "" when the bytes loaded or failed as they should, else what happened.
   std::string tryLoad(Kind kind, const Bytes &bytes, LzwDict &dict)
   {
      Reaction rxn;
      bool loaded = false;
      try
      {
         if (kind == QCR)
            loadQcr(bytes, rxn);
         else
            loadCrf(bytes, rxn, kind == LZW ? &dict : nullptr);
         // Set after the loader has returned, so a reaction left half filled by a throw does not
         // reach the re-read loop.
         loaded = true;
      }
      catch (CrfLoader::Error &)
      {
      }
      catch (CmfLoader::Error &)
      {
      }
      catch (QcrLoader::Error &e)
      {
         if (kind != QCR)
            return std::string("QCR error from a record: ") + e.message();
      }
      catch (Exception &e)
      {
         // Handlers are tried in order, so this one sees what the three above did not take.
         // Something outside this type, such as std::bad_alloc, leaves the function and fails the
         // test.
         return std::string("foreign error: ") + e.message();
      }
      if (!loaded)
         return "";
      // what loaded goes through every molecule writer and its reader
      for (int i = rxn.begin(); i != rxn.end(); i = rxn.next(i))
      {
         std::string failure = tavrel_test::rereadFailure(rxn.getMolecule(i));
         if (!failure.empty())
            return "re-read of a loaded molecule: " + failure.substr(0, failure.find('\n'));
      }
      return "";
   }

   // The seed comes in by value, so it stays intact for later rounds. One to three edits follow: a
   // flipped bit, a new byte, a cut, an insertion or a deletion. A cut at position 0 empties the
   // bytes, and the loop must stop there because rng() % 0 is undefined.
   Bytes mutate(std::mt19937 &rng, Bytes b)
   {
      int edits = 1 + (int)(rng() % 3);
      for (int k = 0; k < edits && !b.empty(); k++)
      {
         size_t pos = rng() % b.size();
         switch (rng() % 5)
         {
         case 0:
            b[pos] ^= (unsigned char)(1 << (rng() % 8));
            break;
         case 1:
            b[pos] = (unsigned char)rng();
            break;
         case 2:
            b.resize(pos);
            break;
         case 3:
            b.insert(b.begin() + (long)pos, (unsigned char)rng());
            break;
         default:
            b.erase(b.begin() + (long)pos);
            break;
         }
      }
      return b;
   }
} // namespace

TEST(CrfFuzzTest, HugeCountsEndAtTheBytes)
{
   LzwDict dict;
   // No record is written here that could fill the dictionary, so it is set up by hand before the
   // LZW case reads with it.
   dict.init(256, 16);
   struct Case
   {
      Kind kind;
      Bytes bytes;
   } cases[] = {
       {PLAIN, {0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x01}},
       {PLAIN, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x01, 0x06, 0xD2, 0x01}},
       {PLAIN, {0x00, 0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
       {PLAIN, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       {LZW, {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x01}},
       {QCR, {'Q', 'R', '2', 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x01}},
   };
   for (const Case &c : cases)
   {
      EXPECT_EQ("", tryLoad(c.kind, c.bytes, dict));
      Reaction rxn;
      // tryLoad answers "" for a good load as well as for an accepted error, so this second read
      // proves that an error was thrown.
      EXPECT_NE("<no exception>", errorOf([&] {
                   if (c.kind == QCR)
                      loadQcr(c.bytes, rxn);
                   else
                      loadCrf(c.bytes, rxn, c.kind == LZW ? &dict : nullptr);
                }));
   }

   Reaction rxn;
   EXPECT_EQ("CRF loader: the record ends before its molecules",
             messageOf<CrfLoader::Error>([&] { loadCrf({0x00, 0x03, 0x01}, rxn); }));
}

TEST(CrfFuzzTest, MutatedRecordsAndContainers)
{
   std::vector<std::string> smiles = corpus(200);
   ASSERT_EQ(200u, smiles.size());

   std::mt19937 rng(3400);
   LzwDict dict;
   std::vector<std::pair<Kind, Bytes>> seeds;
   // Takes the SMILES in threes: i runs from 0 to 195, which makes 66 reactions and 198 seeds, or
   // 5940 loads over 30 rounds. As i grows by 3 its parity alternates, so every other reaction
   // gets a catalyst.
   for (size_t i = 0; i + 2 < smiles.size(); i += 3)
   {
      Reaction rxn;
      addSmiles(rxn, BaseReaction::ROLE_REACTANT, smiles[i]);
      addSmiles(rxn, BaseReaction::ROLE_PRODUCT, smiles[i + 1]);
      if (i % 2 == 0)
         addSmiles(rxn, BaseReaction::ROLE_CATALYST, smiles[i + 2]);
      for (int s = rxn.begin(); s != rxn.end(); s = rxn.next(s))
      {
         Array<int> &aam = rxn.getAAMArray(s);
         for (int a = 0; a < aam.size(); a++)
            aam[a] = (int)(rng() % 40);
         Array<int> &rc = rxn.getReactingCenterArray(s);
         for (int b = 0; b < rc.size(); b++)
            rc[b] = (int)(rng() % 16);
         Array<int> &inv = rxn.getInversionArray(s);
         for (int a = 0; a < inv.size(); a++)
            inv[a] = (int)(rng() % 3);
      }
      seeds.push_back({PLAIN, crfOf(rxn)});
      seeds.push_back({LZW, crfOf(rxn, &dict)});
      seeds.push_back({QCR, qcrOf(rxn, false)});
   }

   int failures = 0;
   for (int round = 0; round < 30; round++)
   {
      for (const auto &seed : seeds)
      {
         Bytes bytes = mutate(rng, seed.second);
         std::string res = tryLoad(seed.first, bytes, dict);
         // The counter moves on each failure, but the bytes are printed for the first five; the
         // check after the loops reports the total.
         if (!res.empty() && failures++ < 5)
            ADD_FAILURE() << "kind " << seed.first << ": " << res << " (" << hex(bytes) << ")";
      }
   }
   EXPECT_EQ(0, failures);
}
