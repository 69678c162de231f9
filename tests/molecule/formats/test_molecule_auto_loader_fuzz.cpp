/*
 * Draws a seed text, damages it in one to four steps and loads the result four times: raw and
 * gzipped, each as a molecule and as a query. load() turns the exceptions into a verdict, and for
 * plain molecules it also checks that written output reads back. Failures of that second check are
 * gathered in a static map and reported after the loop, while a foreign exception stops the test
 * at once. A separate test covers XML nested far beyond the allowed depth.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/exception.h"
#include "foundation/scanner.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "test_molecule_auto_loader_helpers.h"
#include "tests/molecule/formats/format_roundtrip_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

// Random mutations and splices of valid inputs of every detected kind go
// through the detector, as plain and as query loads: each ends in a molecule
// or in the system's own exception, never in a crash, a hang or another
// exception.

namespace
{
   std::string firstRecordOf(const char *file)
   {
      std::string text = readSharedFile(file);
      // "$$$$\n" has 5 characters, so end + 5 keeps the terminator in the record. Without a match
      // the whole text is used, and a missing file gives an empty string, which the test rejects.
      size_t end = text.find("$$$$\n");
      return end == std::string::npos ? text : text.substr(0, end + 5);
   }

   std::string firstCmlMoleculeOf(const char *file)
   {
      std::string text = readSharedFile(file);
      // Cuts after the first molecule and closes the root again, so the seed is well formed before
      // it is damaged.
      size_t end = text.find("</molecule>");
      return end == std::string::npos ? text : text.substr(0, end) + "</molecule></cml>\n";
   }

   // Parities, wedges and cis-trans marks, so the stereo steps see damage too.
   const char *stereoCml = "<cml><molecule title='s'><atomArray>"
                           "<atom id='a1' elementType='C' x2='0' y2='0' hydrogenCount='1'>"
                           "<atomParity atomRefs4='a2 a3 a1 a4'>1</atomParity></atom>"
                           "<atom id='a2' elementType='F' x2='1' y2='0'/>"
                           "<atom id='a3' elementType='C' x2='-0.5' y2='0.87'/>"
                           "<atom id='a4' elementType='Br' x2='-0.5' y2='-0.87' isotope='81'/>"
                           "<atom id='a5' elementType='C' x2='-1.5' y2='0.87' formalCharge='0'/>"
                           "<atom id='a6' elementType='Cl' x2='-2' y2='1.7' spinMultiplicity='1'/>"
                           "<atom id='a7' elementType='R'/>"
                           "</atomArray><bondArray>"
                           "<bond atomRefs2='a1 a2' order='S'><bondStereo>W</bondStereo></bond>"
                           "<bond atomRefs2='a1 a3' order='1'/><bond atomRefs2='a1 a4' order='S'/>"
                           "<bond atomRefs2='a3 a5' order='D'><bondStereo atomRefs4='a1 a3 a5 a6'>T</bondStereo></bond>"
                           "<bond atomRefs2='a5 a6' order='S'/><bond atomRefs2='a6 a7' order='A'/>"
                           "</bondArray></molecule></cml>";

   std::vector<std::string> seeds()
   {
      std::vector<std::string> s = {
          "CC(=O)Oc1ccccc1C(=O)O aspirin",
          "F/C=C/[C@@H](Cl)[13CH2][N+](C)(C)C.[Na+] |r|\n",
          "C1CC[C@H]2CCCC[C@@H]2C1\r\n",
          ethanolMolfile("ethanol"),
          ethanolMolfile("Ethanol") + "> <ID>\n1\n\n$$$$\n",
          firstRecordOf("pubchem_200.sdf"),
          firstRecordOf("pubchem_200_v3000.sdf"),
          firstRecordOf("cdk2_3d.sdf"),
          mdlct(linesOf(ethanolMolfile("ethanol"))),
          mdlct(linesOf(firstRecordOf("pubchem_200.sdf"))),
          cmlEthanol(),
          stereoCml,
          firstCmlMoleculeOf("cdk2_3d.cml"),
          qcmOf("CC(=O)Oc1ccccc1C(=O)O"),
          qcmOf("F/C=C/[C@@H](Cl)Br"),
      };
      // The count is taken before the loop because push_back() makes s longer, and the loop would
      // otherwise compress its own output too.
      size_t plain = s.size();
      // With 15 plain seeds the step of 3 picks 0, 3, 6, 9 and 12: a SMILES, a Molfile, a V3000
      // record, an MDLCT and a CML document.
      for (size_t i = 0; i < plain; i += 3)
         s.push_back(gzipOf(s[i]));
      s.push_back(gzipOf(gzipOf("CCO")));
      return s;
   }

   const std::vector<std::string> &tokens()
   {
      // Fragments with a meaning to some reader, which random bytes would rarely form. The zero
      // byte needs the count constructor, as "\0" alone would make an empty string. "\x5a" is 90,
      // the largest MDLCT line length, "\x06M  END" is a whole MDLCT line, 1e999 is too large for
      // a double and 2147483647 is the largest 32-bit int.
      static const std::vector<std::string> t = {
          "\n", "\r\n", "<", ">", "/>", "</atom>", "<atom id='z' elementType='C'/>", "<molecule", "<bondStereo>C",
          "atomRefs4='a1 a1 a1 a1'", " order='9'", "M  END", "$$$$", "> <X>\n", "M  V30 ", "V3000", "V2000",
          "\x1f\x8b", "QM2", "QCM", "[C@@H]", "=", "#", "(", ")", "1", "%10", "|", std::string(1, '\0'), "\x5a",
          "\x06M  END", "<!--", "-->", "<![CDATA[", "x3='1e999'", "hydrogenCount='2147483647'", "&amp;", "'"};
      return t;
   }

   std::string mutate(std::mt19937 &rng, std::string s, const std::vector<std::string> &pool)
   {
      int steps = 1 + (int)(rng() % 4);
      for (int k = 0; k < steps; k++)
      {
         // Read again in each step, as the previous one may have changed the length or emptied the
         // string.
         size_t n = s.size();
         // The range includes n itself, so an insertion can also append. Steps that need an
         // existing character use at % n, which turns n into 0.
         size_t at = n == 0 ? 0 : rng() % (n + 1);
         switch (rng() % 7)
         {
         case 0:
            if (n > 0)
               s[at % n] = (char)(rng() % 256);
            break;
         case 1:
            s.insert(at, tokens()[rng() % tokens().size()]);
            break;
         case 2:
            // erase() stops at the end of the string, so the length of 1 to 40 needs no check.
            if (n > 0)
               s.erase(at % n, 1 + rng() % 40);
            break;
         case 3:
            if (n > 0)
            {
               size_t from = rng() % n;
               // substr() makes a copy first, so inserting into the same string is well defined.
               s.insert(at, s.substr(from, 1 + rng() % 200));
            }
            break;
         case 4:
         {
            // A splice keeps the head of this text and adds the tail of any seed, which often
            // joins two formats.
            const std::string &other = pool[rng() % pool.size()];
            size_t from = other.empty() ? 0 : rng() % other.size();
            s = s.substr(0, at) + other.substr(from);
            break;
         }
         case 5:
            // Cuts the text at a random place. A cut at 0 leaves it empty, which is why the cases
            // above test n.
            s.resize(at);
            break;
         default:
            // Turns about a third of the line feeds into carriage returns, so one text ends up
            // with mixed line ends.
            for (char &c : s)
               if (c == '\n' && rng() % 3 == 0)
                  c = '\r';
            break;
         }
      }
      return s;
   }

   // Writer output that our own readers refuse, one example per message.
   std::map<std::string, std::string> &rereadFailures()
   {
      // A function-local static keeps the entries across all calls of load() until the test
      // reports them.
      static std::map<std::string, std::string> failures;
      return failures;
   }

   // false when something other than the system's exception escaped
   bool load(const std::string &input, bool query, unsigned options)
   {
      try
      {
         BufferScanner scanner(input.data(), (int)input.size());
         MoleculeAutoLoader loader(scanner);
         // Each of the low five bits drives one setting. For example, 5 = 1 + 4 ignores stereo
         // errors and noncritical query features.
         loader.ignore_stereochemistry_errors = (options & 1) != 0;
         loader.ignore_closing_bond_direction_mismatch = (options & 2) != 0;
         loader.ignore_noncritical_query_features = (options & 4) != 0;
         loader.treat_x_as_pseudoatom = (options & 8) != 0;
         loader.skip_3d_chirality = (options & 16) != 0;
         if (query)
         {
            QueryMolecule qmol;
            loader.loadQueryMolecule(qmol);
         }
         else
         {
            Molecule mol;
            loader.loadMolecule(mol);
            // what a loaded molecule answers must not fail outside the system
            for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
               mol.getAtomTotalH(i);
            // and what our writers make of it reads back
            std::string failure = rereadFailure(mol);
            if (!failure.empty())
            {
               // The first line of the failure serves as its key. emplace() does not replace an
               // existing entry, so the first input that caused a message is the one kept.
               std::string key = failure.substr(0, failure.find('\n'));
               rereadFailures().emplace(key, failure + "\nfrom input:\n" + input);
            }
         }
      }
      catch (const Exception &)
      {
      }
      catch (...)
      {
         // Anything not derived from Exception ends here, such as std::bad_alloc or
         // std::out_of_range.
         return false;
      }
      return true;
   }
} // namespace

TEST(MoleculeAutoLoaderFuzz, MutatedInputsEndInTheSystemsOwnErrors)
{
   // An empty seed fails the test here, so the shared files are required and not optional.
   const std::vector<std::string> pool = seeds();
   for (const std::string &s : pool)
      ASSERT_FALSE(s.empty());

   // A fixed seed with plain modulo draws repeats the same sequence on each run, so the iteration
   // printed on failure leads back to its input. Adding a draw or a pool entry shifts everything
   // after it.
   std::mt19937 rng(20261226);
   const int iterations = 20000;
   for (int it = 0; it < iterations; it++)
   {
      const std::string &seed = pool[rng() % pool.size()];
      std::string input = mutate(rng, seed, pool);
      // Drawn once per iteration, so all four loads run with the same settings.
      unsigned options = rng();
      ASSERT_TRUE(load(input, false, options)) << it;
      ASSERT_TRUE(load(input, true, options)) << it;

      // compressed after mutation, so inflate passes and the readers see the damage
      std::string gz = gzipOf(input, 1 + (int)(rng() % 9));
      // About every third input gets a second layer, and two are the most the detector unpacks. A
      // seed that was already compressed can go beyond that and must then be refused properly.
      if (rng() % 3 == 0)
         gz = gzipOf(gz);
      ASSERT_TRUE(load(gz, false, options)) << it;
      ASSERT_TRUE(load(gz, true, options)) << it;
   }
   // Reported after the loop, so one bad round trip does not hide the others and each message
   // appears once.
   for (const auto &f : rereadFailures())
      ADD_FAILURE() << f.second;
}

TEST(MoleculeAutoLoaderFuzz, DeepXml)
{
   // The elements are never closed, so the depth grows to 100000. A reader that recursed without a
   // limit could exhaust the stack, which no catch block would handle.
   std::string deep;
   for (int i = 0; i < 100000; i++)
      deep += "<a x='1'>";

   auto outcome = [](const std::string &bytes, Molecule &mol) {
      return errorOf([&] {
         BufferScanner scanner(bytes.data(), (int)bytes.size());
         MoleculeAutoLoader loader(scanner);
         loader.loadMolecule(mol);
      });
   };
   const char *refusal = "molecule CML loader: XML elements nested deeper than 256 levels";
   Molecule mol;
   // The refusal must be the same with and without a <cml> root and under one or two gzip layers.
   EXPECT_EQ(refusal, outcome("<cml><molecule>" + deep, mol));
   EXPECT_EQ(refusal, outcome("<molecule>" + deep, mol));
   EXPECT_EQ(refusal, outcome(gzipOf("<molecule>" + deep), mol));
   EXPECT_EQ(refusal, outcome(gzipOf(gzipOf("<molecule>" + deep)), mol));

   // nesting before the first "<molecule" is not read: the reader starts there
   std::string before = deep + "<molecule title='t'/>";
   EXPECT_EQ("<no exception>", outcome(before, mol));
   EXPECT_STREQ("t", mol.name.data());
}
