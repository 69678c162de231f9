// Mutated SMILES and SMARTS texts, deep nestings, huge numbers and random
// extended blocks: every load ends with a result or with one of the
// system's exceptions, never a crash, a hang or a foreign exception; a
// molecule that loads has settled bond orders, and what loads is written
// again with a result or the writer's exception.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "molecule/smiles/smiles_saver.h"
#include "smiles_test_helpers.h"
#include "tests/molecule/formats/format_roundtrip_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   // Feeds generated texts to loadAllWays, which parses each as a molecule, a query and a SMARTS
   // pattern and passes what loads to saveAnyway to be written and read back. The texts come from
   // mutating the seeds below and a sample of the corpus, from a fixed list of extreme inputs, and
   // from random blocks appended to valid bases. The random engines have constant seeds, so a
   // build repeats its sequence of texts and a failure can be reproduced. Helpers use fatal
   // assertions, which leave only the function they stand in, so the tests wrap their calls in
   // ASSERT_NO_FATAL_FAILURE to stop at the offending text.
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
       "C[C@H](O)[C@@H](N)Cl |&5:1,o7:3,a:1|",
       "CC(O)N |w:1,wU:1.2|",
       "CC* |$;;_AP1$|",
       "C(*)* |$;_R1;Xy$,^1:0|",
       "C1CCCCCCC/C=C/1 |c:1,t:8|",
       "CCO |ha:0,1,hb:1,(1,2,;3,4;5,6,7)|",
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

   // Space, tab and the bar are included so that mutations also reach the name and the extended
   // block after the structure.
   const std::string ALPHABET = "CNOSPFIBrlcnospe[]()=#-+:@/\\%0123456789.*$;,&!~?{}HhRrXxDdAavtm| \t";

   // Applies one to four random edits to a copy of the text. The result can equal the input,
   // because a deletion or replacement that lands on the end position does nothing.
   std::string mutate(const std::string &text, const std::vector<std::string> &seeds, std::mt19937 &rng)
   {
      std::string s = text;
      int steps = 1 + (int)(rng() % 4);
      for (int k = 0; k < steps; k++)
      {
         // The position may equal the length, so a text of three characters gives 0 to 3 and
         // insertions can also append.
         size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
         // One time in sixteen the character is an arbitrary byte, which includes zero and values
         // outside ASCII.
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
            // An empty text would make the modulo below divide by zero.
            if (other.empty())
               break;
            size_t from = rng() % other.size();
            // The piece is at most 12 characters and never runs past the end: with size 3 and from
            // 2, the minimum is 1 and so is len.
            size_t len = 1 + rng() % std::min<size_t>(12, other.size() - from);
            s.insert(pos, other.substr(from, len));
            break;
         }
         }
      }
      return s;
   }

   // Writes what loaded; the writer may refuse, with its own exception. A
   // molecule it writes reads back, a query as a query of the same kind,
   // and a molecule through every other writer too.
   template <typename M> void saveAnyway(M &mol, bool smarts)
   {
      // Declared outside the try block because buf is gone once that block ends, and the text is
      // still needed for reading back.
      std::string written;
      try
      {
         Array<char> buf;
         ArrayOutput out(buf);
         SmilesSaver saver(out);
         saver.smarts_mode = smarts;
         if (mol.isQueryMolecule())
            saver.saveQueryMolecule(mol.asQueryMolecule());
         else
            saver.saveMolecule(mol.asMolecule());
         written.assign(buf.data(), buf.data() + buf.size());
      }
      catch (const Exception &)
      {
         return;
      }
      if (mol.isQueryMolecule())
      {
         // The text must be read in the mode it was written in, so the flag follows the same
         // smarts argument that set the saver's mode.
         ASSERT_EQ("", smilesError(written, smarts ? SMI_SMARTS : SMI_QUERY)) << written;
         return;
      }
      ASSERT_EQ("", smilesError(written, 0)) << written;
      ASSERT_EQ("", rereadFailure(mol.asMolecule()));
   }

   // Loads in all three ways; a foreign exception or a molecule with an
   // unsettled bond order fails the test.
   void loadAllWays(const std::string &text)
   {
      // Each mode has its own try block and a fresh object, so a refusal in one does not keep the
      // text from the others. Exceptions of other types are not caught here and reach the test
      // framework as failures.
      try
      {
         Molecule mol;
         loadSmiles(text, mol);
         for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
         {
            int order = mol.getBondOrder(b);
            ASSERT_TRUE(order >= 1 && order <= 4) << text;
         }
         ASSERT_NO_FATAL_FAILURE(saveAnyway(mol, false));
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
            // A fatal failure in this call does not end the loop; the remaining mode still runs,
            // and the wrapper in the calling test sees the failure.
            saveAnyway(qmol, flags == SMI_SMARTS);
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
         // Each round starts from an original seed, not from an earlier mutant, so damage does not
         // pile up over the run.
         std::string text = mutate(seeds[rng() % seeds.size()], seeds, rng);
         SCOPED_TRACE(text);
         ASSERT_NO_FATAL_FAILURE(loadAllWays(text));
         done++;
         // sanitizer builds are slower: keep the run to seconds there too
         if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20))
            break;
      }
      // The time limit may end the loop early; this makes sure that a run cut short still covered
      // a useful number of texts.
      EXPECT_GT(done, 1000);
   }

   TEST(SmilesLoaderFuzzTest, DeepNestingsAndHugeNumbers)
   {
      std::vector<std::string> texts;
      std::string frag = "C";
      // Each pass wraps the text once more: "C" becomes "[$(C)]", then "[$([$(C)])]", to a depth
      // of 2000.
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
      // Puts the ring numbers 1 to 99 on one atom, with the percent form from 10 on. The first
      // text leaves them all open; the second repeats them on another atom, so all 99 closures
      // would join the same pair.
      std::string rings = "C";
      for (int i = 1; i < 100; i++)
         rings += (i < 10 ? std::to_string(i) : "%" + std::to_string(i));
      texts.push_back(rings);
      texts.push_back(rings + "C" + rings.substr(1));
      // The values are 2^32 - 1, 2^32, 2^31, a number too large for 64 bits, and a negative one.
      for (const char *number : {"4294967295", "4294967296", "2147483648", "99999999999999999999", "-1"})
      {
         std::string n = number;
         for (const char *fmt : {"[%sC]", "[CH%s]", "[C+%s]", "[C-%s]", "[C:%s]", "[#%s]", "[CD%s]", "[CX%s]",
                                 "[CR%s]", "[Cr%s]", "[Cv%s]", "[Cx%s]", "C%%%sC", "C{-}C{+nn=%s}"})
         {
            std::string f = fmt;
            // The formats are filled in by hand, first the number and then the doubled percent
            // sign: "C%%%sC" becomes "C%%4294967295C" and then "C%4294967295C".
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
         // The trace is shortened because some texts are 100000 characters long.
         SCOPED_TRACE(t.substr(0, 40));
         ASSERT_NO_FATAL_FAILURE(loadAllWays(t));
      }
   }

   // A random extended block: known and unknown sections, numbers in and
   // out of range, huge ones, labels, coordinates and missing punctuation.
   std::string randomBlock(int atoms, int bonds, std::mt19937 &rng)
   {
      // Seven times in twelve the result lies in 0 to limit - 1. The other cases give oversized
      // values, the largest 32-bit int, a value at or just past the limit (3, 4 or 5 for limit 3),
      // or no digits at all. A limit of zero yields "0" and avoids a modulo by zero.
      auto number = [&](int limit) -> std::string {
         switch (rng() % 12)
         {
         case 0:
            return "99999999999";
         case 1:
            return "4294967296";
         case 2:
            return "2147483647";
         case 3:
            return std::to_string(limit + (int)(rng() % 3));
         case 4:
            return "";
         default:
            return std::to_string(limit > 0 ? (int)(rng() % (unsigned)limit) : 0);
         }
      };
      // Joins one to four entries; since number may return nothing, lists such as "1,,2" occur
      // too.
      auto list = [&](int limit) {
         std::string res;
         int n = (int)(rng() % 4);
         for (int i = 0; i <= n; i++)
            res += (i ? "," : "") + number(limit);
         return res;
      };
      static const char *const heads[] = {"&", "o", "a:", "w:", "wU:", "wD:", "^", "c:", "t:", "ha:", "hb:", "r:", "h"};
      std::string block = " |";
      int sections = 1 + (int)(rng() % 4);
      for (int k = 0; k < sections; k++)
      {
         if (k > 0)
            block += rng() % 8 ? "," : "";
         switch (rng() % 4)
         {
         case 0:
         {
            // labels: about one per atom, sometimes one too few or too many
            block += "$";
            // One label fewer than the atoms, the same number, or one more. With no atoms this can
            // be -1, and the loop then adds nothing.
            int n = atoms + (int)(rng() % 3) - 1;
            static const char *const labels[] = {"", "Xy", "_R1", "_R33", "_AP1", "_AP", "_R", "_AP99999999999", "a b"};
            for (int i = 0; i < n; i++)
               block += std::string(i ? ";" : "") + labels[rng() % 9];
            block += rng() % 6 ? "$" : "";
            break;
         }
         case 1:
         {
            // coordinates: about one entry per atom
            block += "(";
            int n = atoms + (int)(rng() % 3) - 1;
            for (int i = 0; i < n; i++)
            {
               block += std::string(i ? ";" : "") + number(9) + "," + number(9);
               // Half of the entries go on after the second number, with either a third number or
               // just a trailing comma.
               if (rng() % 2)
                  block += "," + (rng() % 2 ? number(9) : "");
            }
            block += rng() % 6 ? ")" : "";
            break;
         }
         default:
         {
            std::string head = heads[rng() % 13];
            // These heads need a number before the colon, as in "&2:". A bare "h" turns into "hx:"
            // or into "ha" without its colon.
            if (head == "&" || head == "o" || head == "^")
               head += number(5) + ":";
            else if (head == "h")
               head += rng() % 2 ? "x:" : "a";
            // These three sections draw their numbers against the bond count and the rest against
            // the atom count, so that most stay near the limit that applies.
            bool bond_list = head == "c:" || head == "t:" || head == "hb:";
            block += head + list(bond_list ? bonds : atoms);
            break;
         }
         }
      }
      if (rng() % 8)
         block += "|";
      return block;
   }

   TEST(SmilesLoaderFuzzTest, RandomExtendedBlocks)
   {
      const char *const bases[] = {"CCO",
                                   "C[C@H](O)[C@@H](N)Cl",
                                   "C1CCCCCCC/C=C/1",
                                   "F/C=C/C=C/F",
                                   "CC(*)*",
                                   "c1ccccc1[CH2]",
                                   "FC=[C@]=CF",
                                   "C(*)C{-}OC{+n}C",
                                   "",
                                   "[Na+].[Cl-]"};
      std::mt19937 rng(2707);
      int loaded = 0;
      for (int i = 0; i < 20000; i++)
      {
         std::string base = bases[rng() % 10];
         // The probe supplies the real atom and bond counts for randomBlock. It loads outside any
         // try block, so every base must be valid by itself.
         Molecule probe;
         loadSmiles(base, probe);
         std::string text = base + randomBlock(probe.vertexCount(), probe.edgeCount(), rng);
         SCOPED_TRACE(text);
         ASSERT_NO_FATAL_FAILURE(loadAllWays(text));
         // Loads the text once more because loadAllWays does not report whether it was accepted.
         // The count guards against a generator whose blocks are nearly all refused, which would
         // leave the successful path untested.
         loaded += smilesError(text, 0).empty();
      }
      // some blocks are well formed
      EXPECT_GT(loaded, 200);
   }
} // namespace
