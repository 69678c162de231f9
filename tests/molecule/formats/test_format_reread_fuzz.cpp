// What any reader accepts, every writer writes and its own reader reads back
// to the same canonical SMILES: seeded mutations of inputs of every reader
// (SMILES with its block, Molfile V2000 and V3000 drawn in 2D and 3D with
// stereo, CML in 2D and 3D, compact records and containers) go through the
// reader; each molecule it accepts goes through every writer, a re-read
// and a second canonical SMILES, and through the compact container as the
// conversions write it (coordinates, no bond directions), whose reader
// draws the wedges again from the coordinates.
//
// The run is a fixed number of inputs from a fixed seed. Longer runs:
// ZELTO_FUZZ_ITERATIONS=n (inputs), ZELTO_FUZZ_SEED=n (another sequence).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/exception.h"
#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/formats/qcm_loader.h"
#include "molecule/formats/qcm_saver.h"
#include "molecule/molecule.h"
#include "search_core/zelto_drawing.h"
#include "tests/molecule/formats/format_roundtrip_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   long envNumber(const char *name, long fallback)
   {
      const char *v = getenv(name);
      if (v == nullptr || *v == 0)
         return fallback;
      char *end = nullptr;
      long n = strtol(v, &end, 10);
      return (end != nullptr && *end == 0 && n > 0) ? n : fallback;
   }

   std::string firstOf(const std::string &text, const char *end_mark, const char *begin_mark = nullptr)
   {
      size_t begin = begin_mark == nullptr ? 0 : text.find(begin_mark);
      if (begin == std::string::npos)
         begin = 0;
      size_t end = text.find(end_mark, begin);
      return end == std::string::npos ? text.substr(begin) : text.substr(begin, end - begin + strlen(end_mark));
   }

   // Structures with what the formats must carry: centres, ring and chain
   // cis-trans, allenes, groups, charges, isotopes, radicals, labels and
   // aromatic rings of several kinds.
   const char *SMILES_SEEDS[] = {
       "C[C@H](O)[C@@H](N)C(=O)O",
       "F/C=C/[C@@H](Cl)[13CH2][N+](C)(C)C.[Cl-]",
       "C1CCCCCCC/C=C/1",
       "C1CC[C@H]2CCCC[C@@H]2C1",
       "CC(F)=C=C(F)C",
       "C[C@H](O)N.C[C@@H](O)N |o1:1,&2:5|",
       "c1ccc2[nH]ccc2c1C[C@H](N)C(=O)O",
       "Cc1ccc(cc1)S(=O)(=O)N[C@@H]1CC[C@H](CC1)O",
       "[CH2]C.[O-][n+]1ccccc1",
       "C[*] |$;Ph$|",
       "O=C1C=CC(=O)C=C1",
       "CC(=O)Oc1:c:c:c:1C(O)=O",
       "C[C@H](F)Cl |(0,0,0;1.5,0,0;2.2,1.3,0.4;2.2,-1.3,0.4)|",
   };

   const std::vector<std::string> &tokens()
   {
      static const std::vector<std::string> t = {
          "\n", "[C@@H]", "[C@H]", "/", "\\", "=", "#", "(", ")", "1", "2", "c", "n", "[nH]", "[N+]", "[O-]",
          ":", ".", "|", " |t:0|", " |&1:1|", " |^1:0|", "  1  0", "  2  0", "  1  1", "  1  6", "  1  4",
          "  3  0", "0.0000", "1.5000", "-1.5000", " 0  3", "<bondStereo>W</bondStereo>", "<bondStereo>H</bondStereo>",
          " x2='0' y2='0'", " x3='0' y3='0' z3='0'", " hydrogenCount='0'", " spinMultiplicity='2'", "M  V30 ",
          " CFG=1", " CFG=2", "M  END", std::string(1, '\0')};
      return t;
   }

   // Byte, token and number edits; the number edits move atoms onto each
   // other and onto lines, where the geometry of stereo perception ends.
   std::string mutate(std::mt19937 &rng, std::string s, const std::vector<std::string> &pool)
   {
      int steps = 1 + (int)(rng() % 3);
      for (int k = 0; k < steps; k++)
      {
         size_t n = s.size();
         size_t at = n == 0 ? 0 : rng() % n;
         switch (rng() % 8)
         {
         case 0:
            if (n > 0)
               s[at] = (char)(rng() % 256);
            break;
         case 1:
            s.insert(at, tokens()[rng() % tokens().size()]);
            break;
         case 2:
            if (n > 0)
               s.erase(at, 1 + rng() % 8);
            break;
         case 3:
            if (n > 0)
               s.insert(at, s.substr(rng() % n, 1 + rng() % 40));
            break;
         case 4: {
            const std::string &other = pool[rng() % pool.size()];
            if (!other.empty())
               s.insert(at, other.substr(rng() % other.size(), 1 + rng() % 40));
            break;
         }
         default: // a digit changed, or a number copied over another
            for (size_t i = at; i < s.size(); i++)
               if (s[i] >= '0' && s[i] <= '9')
               {
                  s[i] = rng() % 2 ? (char)('0' + rng() % 10) : s[rng() % (i + 1)];
                  if (!(s[i] >= '0' && s[i] <= '9'))
                     s[i] = '0';
                  break;
               }
            break;
         }
      }
      return s;
   }

   struct Seeds
   {
      std::vector<std::string> texts; // through the detector
      std::vector<std::string> records; // bare compact records
   };

   std::string cmfOf(Molecule &mol)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      CmfSaver saver(out);
      saver.save_highlighting = true;
      saver.saveMolecule(mol);
      return asString(buf);
   }

   Seeds seeds()
   {
      Seeds s;
      for (const char *smiles : SMILES_SEEDS)
      {
         s.texts.push_back(smiles);
         Molecule mol;
         loadAny(smiles, mol);
         s.records.push_back(cmfOf(mol));
         // drawn as the conversions draw it: wedges and 2D coordinates
         Molecule drawn;
         drawn.clone(mol, nullptr, nullptr, 0);
         ZeltoDrawing::drawForMolfile(drawn);
         for (Fmt f : {Fmt::MOL2000, Fmt::MOL3000, Fmt::CML, Fmt::QCM})
         {
            // a writer may refuse what its format cannot hold (CML: groups)
            std::string text;
            if (errorOf([&] { text = writeAs(drawn, f); }) == "<no exception>")
               s.texts.push_back(text);
         }
      }
      // 3D structures with their centres
      s.texts.push_back(firstOf(readSharedFile("cdk2_3d.sdf"), "$$$$\n"));
      s.texts.push_back(firstOf(readSharedFile("bzr_3d.sdf"), "$$$$\n"));
      s.texts.push_back(firstOf(readSharedFile("pubchem_200_v3000.sdf"), "$$$$\n"));
      s.texts.push_back(firstOf(readSharedFile("cdk2_3d.cml"), "</molecule>", "<molecule") + "\n");
      const size_t end = s.texts.size();
      for (size_t i = end - 4; i < end; i++)
      {
         Molecule mol;
         loadAny(s.texts[i], mol);
         s.texts.push_back(writeAs(mol, Fmt::QCM));
      }
      return s;
   }

   // The compact container as the conversions write it: coordinates when the
   // molecule has them, no bond directions, so that its reader draws the
   // wedges from the coordinates.
   std::string containerFailure(Molecule &mol)
   {
      std::string before;
      try
      {
         before = canonicalOf(mol);
      }
      catch (const Exception &)
      {
         return "";
      }
      Array<char> buf;
      try
      {
         ArrayOutput out(buf);
         QcmSaver saver(out);
         saver.save_xyz = BaseMolecule::hasCoord(mol);
         // highlighting is an option the conversions leave off, not lost
         saver.save_highlighting = true;
         saver.saveMolecule(mol);
      }
      catch (const Exception &)
      {
         return "";
      }
      std::string text = asString(buf);
      Molecule back;
      try
      {
         BufferScanner scanner(text.data(), (int)text.size());
         QcmLoader loader(scanner);
         loader.loadMolecule(back);
      }
      catch (const Exception &e)
      {
         return std::string("container without directions: ") + e.message();
      }
      std::string after;
      try
      {
         after = canonicalOf(back);
      }
      catch (const Exception &e)
      {
         return std::string("container without directions, canonical SMILES: ") + e.message();
      }
      if (after != before)
         return "container without directions: canonical " + before + " -> " + after;
      return "";
   }

   struct Found
   {
      std::string detail;
      std::string input;
   };

   // One class per first line of the failure, with its shortest input.
   void note(std::map<std::string, Found> &found, const std::string &failure, const std::string &input)
   {
      if (failure.empty())
         return;
      std::string key = failure.substr(0, failure.find('\n'));
      // the canonical forms differ per input: the class is the writer
      size_t colon = key.find(": canonical ");
      if (colon != std::string::npos)
         key = key.substr(0, colon) + ": canonical differs";
      auto it = found.find(key);
      if (it == found.end() || input.size() < it->second.input.size())
         found[key] = {failure, input};
   }

   std::string printable(const std::string &bytes)
   {
      std::string res;
      for (unsigned char c : bytes)
         if (c == '\n' || (c >= 32 && c < 127))
            res.push_back((char)c);
         else
         {
            char hex[8];
            snprintf(hex, sizeof(hex), "\\x%02x", c);
            res += hex;
         }
      return res;
   }
} // namespace

TEST(FormatRereadFuzz, EveryAcceptedInputReadsBackThroughEveryWriter)
{
   Seeds base;
   ASSERT_EQ("<no exception>", errorOf([&] { base = seeds(); }));
   std::vector<std::string> pool = base.texts;
   pool.insert(pool.end(), base.records.begin(), base.records.end());
   // the seeds themselves read, and read back
   std::map<std::string, Found> found;
   for (const std::string &text : base.texts)
   {
      Molecule mol;
      ASSERT_EQ("<no exception>", errorOf([&] { loadAny(text, mol); })) << printable(text);
      note(found, rereadFailure(mol), text);
      note(found, containerFailure(mol), text);
   }

   const long iterations = envNumber("ZELTO_FUZZ_ITERATIONS", 6000);
   std::mt19937 rng((unsigned)envNumber("ZELTO_FUZZ_SEED", 20261228));
   long accepted = 0, with_coordinates = 0;
   for (long it = 0; it < iterations; it++)
   {
      bool record = rng() % 5 == 0;
      const std::string &seed =
          record ? base.records[rng() % base.records.size()] : base.texts[rng() % base.texts.size()];
      std::string input = mutate(rng, seed, pool);
      Molecule mol;
      std::string error = errorOf([&] {
         if (record)
            readAs(input, Fmt::CMF, mol);
         else
            loadAny(input, mol);
      });
      ASSERT_EQ(std::string::npos, error.find("unknown exception")) << printable(input);
      if (error != "<no exception>")
         continue;
      accepted++;
      if (BaseMolecule::hasCoord(mol))
         with_coordinates++;
      note(found, rereadFailure(mol), input);
      note(found, containerFailure(mol), input);
   }
   // the mutations leave enough inputs readable for the writers to see
   // every kind of structure
   EXPECT_GT(accepted, iterations / 5);
   EXPECT_GT(with_coordinates, iterations / 20);
   for (const auto &f : found)
      ADD_FAILURE() << f.first << "\n" << f.second.detail << "\nfrom input:\n" << printable(f.second.input);
}
