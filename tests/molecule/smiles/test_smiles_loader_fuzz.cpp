// Mutated SMILES and SMARTS texts, deep nestings and huge numbers: every
// load ends with a result or with one of the system's exceptions, never a
// crash, a hang or a foreign exception; a molecule that loads has settled
// bond orders.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "smiles_test_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   const char *const SEEDS[] = {
       "CCO ethanol",
       "C%01CC1",
       "C%12CC%12",
       "C=1CC=1",
       "C/1CC\\1",
       "C(C)(C)C",
       "c1ccc2ccccc2c1",
       "c1cc[nH]c1",
       "[13CH3:7][N+](=O)[O-]",
       "F[C@H](Cl)Br",
       "F[C@@]1(Cl)CCC1",
       "FC=[C@]=CF",
       "F/C=C/1CCCCC1",
       "F/C=C\\F",
       "[Na+].[Cl-]",
       "[*:2]C",
       "CC{-}OC{+n}C",
       "C{-}CC{+nn=1}(O)C",
       "CC{-}O[CH]{+nn=3}C.C{-}N{+nn=2}",
       "(C.C).C",
       "[C,N;!R]",
       "[!C&R2]",
       "[$([C;R]=O),N]",
       "[$(C(=O)O);!$(C=N)]",
       "*.A.[!C].[#1].[H].[D2]",
       "C-,=C.C-;@C.C!@C",
       "cc.Cc.c~c.c@c.c:c",
       "[R0].[R3].[r5].[x2].[v4].[X3].[D3]",
       "[se]1cccc1",
       "CCO |a:1|",
   };

   std::vector<std::string> seedTexts()
   {
      std::vector<std::string> res(std::begin(SEEDS), std::end(SEEDS));
      std::string here = __FILE__;
      std::ifstream in(here.substr(0, here.rfind("/tests/")) + "/../shared/data/drug_like.smi");
      std::string line;
      int n = 0;
      // every fifth corpus line keeps the run short and still varied
      while (std::getline(in, line))
         if (n++ % 5 == 0)
            res.push_back(line.substr(0, line.find('\t')));
      return res;
   }

   const std::string ALPHABET = "CNOSPFIBrlcnospe[]()=#-+:@/\\%0123456789.*$;,&!~?{}HhRrXxDdAavtm| \t";

   std::string mutate(const std::string &text, const std::vector<std::string> &seeds, std::mt19937 &rng)
   {
      std::string s = text;
      int steps = 1 + (int)(rng() % 4);
      for (int k = 0; k < steps; k++)
      {
         size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
         char c = (rng() % 16 == 0) ? (char)(rng() % 256) : ALPHABET[rng() % ALPHABET.size()];
         switch (rng() % 4)
         {
         case 0: // insert
            s.insert(s.begin() + pos, c);
            break;
         case 1: // delete
            if (pos < s.size())
               s.erase(pos, 1 + rng() % 3);
            break;
         case 2: // replace
            if (pos < s.size())
               s[pos] = c;
            break;
         default: // splice a piece of another text
         {
            const std::string &other = seeds[rng() % seeds.size()];
            if (other.empty())
               break;
            size_t from = rng() % other.size();
            size_t len = 1 + rng() % std::min<size_t>(12, other.size() - from);
            s.insert(pos, other.substr(from, len));
            break;
         }
         }
      }
      return s;
   }

   // Loads in all three ways; a foreign exception or a molecule with an
   // unsettled bond order fails the test.
   void loadAllWays(const std::string &text)
   {
      try
      {
         Molecule mol;
         loadSmiles(text, mol);
         for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
         {
            int order = mol.getBondOrder(b);
            ASSERT_TRUE(order >= 1 && order <= 4) << text;
         }
      }
      catch (const Exception &)
      {
      }
      for (int flags : {SMI_QUERY, SMI_SMARTS})
      {
         try
         {
            QueryMolecule qmol;
            loadSmiles(text, qmol, flags);
         }
         catch (const Exception &)
         {
         }
      }
   }

   TEST(SmilesLoaderFuzzTest, MutatedTexts)
   {
      std::vector<std::string> seeds = seedTexts();
      std::mt19937 rng(20240523);
      auto start = std::chrono::steady_clock::now();
      int done = 0;
      for (int i = 0; i < 40000; i++)
      {
         std::string text = mutate(seeds[rng() % seeds.size()], seeds, rng);
         SCOPED_TRACE(text);
         ASSERT_NO_FATAL_FAILURE(loadAllWays(text));
         done++;
         // sanitizer builds are slower: keep the run to seconds there too
         if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20))
            break;
      }
      EXPECT_GT(done, 1000);
   }

   TEST(SmilesLoaderFuzzTest, DeepNestingsAndHugeNumbers)
   {
      std::vector<std::string> texts;
      std::string frag = "C";
      for (int i = 0; i < 2000; i++)
         frag = "[$(" + frag + ")]";
      texts.push_back(frag);
      texts.push_back(std::string(3000, '[') + "C" + std::string(3000, ']'));
      texts.push_back("[$(" + std::string(3000, '(') + "C");
      texts.push_back("[" + std::string(5000, '$') + "]");
      texts.push_back("C" + std::string(100000, '(') + "C");
      texts.push_back("C" + std::string(100000, ')'));
      texts.push_back("C" + std::string(50000, '=') + "C");
      texts.push_back("[C" + std::string(5000, '!') + "N]");
      texts.push_back("[C" + std::string(20000, '+') + "]");
      std::string chain;
      for (int i = 0; i < 20000; i++)
         chain += "C(F)";
      texts.push_back(chain);
      std::string rings = "C";
      for (int i = 1; i < 100; i++)
         rings += (i < 10 ? std::to_string(i) : "%" + std::to_string(i));
      texts.push_back(rings);
      texts.push_back(rings + "C" + rings.substr(1));
      for (const char *number : {"4294967295", "4294967296", "2147483648", "99999999999999999999", "-1"})
      {
         std::string n = number;
         for (const char *fmt : {"[%sC]", "[CH%s]", "[C+%s]", "[C-%s]", "[C:%s]", "[#%s]", "[CD%s]", "[CX%s]",
                                 "[CR%s]", "[Cr%s]", "[Cv%s]", "[Cx%s]", "C%%%sC", "C{-}C{+nn=%s}"})
         {
            std::string f = fmt;
            size_t at = f.find("%s");
            f.replace(at, 2, n);
            size_t pct = f.find("%%");
            if (pct != std::string::npos)
               f.replace(pct, 2, "%");
            texts.push_back(f);
         }
      }
      for (const std::string &t : texts)
      {
         SCOPED_TRACE(t.substr(0, 40));
         ASSERT_NO_FATAL_FAILURE(loadAllWays(t));
      }
   }
} // namespace
