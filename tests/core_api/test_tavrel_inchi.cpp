/*
 * Converts molecules to InChI text, reads InChI text back into molecules and derives InChIKeys,
 * and checks the results. The work is done at two levels: the session calls navloInChI and
 * navloInChIKey report failure as a null result with a stored error text, while TavrelInchi used
 * directly throws. Small tables with fixed answers pin single behaviours. Larger runs over SDF
 * records and the shared corpus compare two routes to one text instead, such as writer against
 * reader or one thread against eight. Those runs also count what they converted, so that skipped
 * or flat molecules cannot make them pass unnoticed.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core_api/core_session.h"
#include "core_api/tavrel_inchi.h"
#include "foundation/output.h"
#include "molecule/molecule.h"
#include "molecule/smiles/smiles_loader.h"
#include "molecule/smiles/smiles_saver.h"
#include "search_core/navlo_test_corpus.h"
#include "test_support.h"

using namespace tavrel;
using core_test::CoreSession;
using tavrel_test::errorOf;

namespace
{
   // Makes an owned copy, so a test can hold several results side by side whatever later calls do
   // with the returned pointer. A null pointer cannot be turned into a std::string, so it becomes
   // a marker that can be compared and printed.
   std::string text(const char *p)
   {
      return p == nullptr ? std::string("<null>") : std::string(p);
   }

   // A failed conversion comes back as "<null>" and does not stop the test. Two failures therefore
   // compare equal, and a caller comparing two results needs another check that the conversion
   // worked.
   std::string inchiOf(const std::string &input, const char *options = "")
   {
      return text(navloInChI(input.data(), (int)input.size(), options, nullptr));
   }

   // The scanner is given only the pointer, so the text has to live until loading ends; a
   // temporary string's c_str() in the call does. Loader exceptions pass through, and the corpus
   // tests catch them to skip an entry.
   void loadSmiles(const char *smiles, Molecule &mol)
   {
      BufferScanner scanner(smiles);
      SmilesLoader loader(scanner);
      loader.loadMolecule(mol);
   }

   // A new TavrelInchi for each call keeps options and warnings of an earlier conversion out of
   // the result. Exceptions of the writer pass through, which is how the refusal test gets its
   // error text.
   std::string inchiOfMolecule(Molecule &mol, const char *options = "")
   {
      TavrelInchi inchi;
      inchi.setOptions(options);
      Array<char> result;
      inchi.saveMoleculeIntoInchi(mol, result);
      return std::string(result.data());
   }

   // A centre with n carbon neighbours (no hydrogens to keep it simple).
   void star(Molecule &mol, int n)
   {
      // Callers reuse one Molecule for several builds, so atoms of the previous one have to go
      // first.
      mol.clear();
      // Added first, the centre gets index 0, the number that the neighbour-limit message prints.
      // star(mol, 21) gives 22 atoms in total.
      int center = mol.addAtom(6);
      for (int i = 0; i < n; i++)
         mol.addBond(center, mol.addAtom(6), 1);
   }

   const char *BENZENE = "InChI=1S/C6H6/c1-2-4-6-5-3-1/h1-6H";
} // namespace

// The whole text is compared, so a change in any layer shows. Rows for one molecule in different
// notations share an expected text, while mirror images differ in /m0 against /m1 and double bond
// forms in the sign of /b.
TEST_F(CoreSession, InChIOfStructuresAndTheirStereo)
{
   struct Row
   {
      const char *input;
      const char *expected;
   };
   // Charge and isotope rows show how InChI splits a structure: [NH4+] is written as neutral H3N
   // with the added proton in /p+1, and [13CH4] as plain CH4 with /i1+1, a shift of one from mass
   // 12.
   const Row rows[] = {
       // aromatic input is dearomatized first, so both forms agree
       {"C1=CC=CC=C1", BENZENE},
       {"c1ccccc1", BENZENE},
       {"c1cc[nH]c1", "InChI=1S/C4H5N/c1-2-4-5-3-1/h1-5H"},
       {"CCO", "InChI=1S/C2H6O/c1-2-3/h3H,2H2,1H3"},
       {"C", "InChI=1S/CH4/h1H4"},
       {"[NH4+]", "InChI=1S/H3N/h1H3/p+1"},
       {"[13CH4]", "InChI=1S/CH4/h1H4/i1+1"},
       {"[CH3]", "InChI=1S/CH3/h1H3"},
       {"[O-][N+](=O)c1ccccc1", "InChI=1S/C6H5NO2/c8-7(9)6-4-2-1-3-5-6/h1-5H"},
       // a centre with an implicit hydrogen, written in two atom orders
       {"N[C@@H](C)C(=O)O", "InChI=1S/C3H7NO2/c1-2(4)3(5)6/h2H,4H2,1H3,(H,5,6)/t2-/m0/s1"},
       {"C[C@H](N)C(=O)O", "InChI=1S/C3H7NO2/c1-2(4)3(5)6/h2H,4H2,1H3,(H,5,6)/t2-/m0/s1"},
       {"N[C@H](C)C(=O)O", "InChI=1S/C3H7NO2/c1-2(4)3(5)6/h2H,4H2,1H3,(H,5,6)/t2-/m1/s1"},
       {"F/C=C/F", "InChI=1S/C2H2F2/c3-1-2-4/h1-2H/b2-1+"},
       {"F/C=C\\F", "InChI=1S/C2H2F2/c3-1-2-4/h1-2H/b2-1-"},
       {"C/C=C/C", "InChI=1S/C4H8/c1-3-4-2/h3-4H,1-2H3/b4-3+"},
       {"C/C=C\\C", "InChI=1S/C4H8/c1-3-4-2/h3-4H,1-2H3/b4-3-"},
   };
   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.input);
      // Starts at a value no successful call can give, so a call that leaves the length unwritten
      // fails the comparison below.
      int length = -1;
      const char *res = navloInChI(row.input, (int)strlen(row.input), "", &length);
      ASSERT_NE(res, nullptr) << error();
      EXPECT_STREQ(res, row.expected);
      // the terminating zero is counted
      EXPECT_EQ(length, (int)strlen(row.expected) + 1);
   }
   // Checked once after the loop: no row, the radical and the charged ones included, may have
   // reported anything to the handler.
   EXPECT_TRUE(log.messages.empty());
}

TEST_F(CoreSession, InChIOfACentreWithFourNeighboursFollowsItsConfiguration)
{
   // swapping two neighbours and the chirality mark is the same molecule
   std::string a = inchiOf("C[C@](N)(O)CC"), b = inchiOf("N[C@@](C)(O)CC"), c = inchiOf("OC[C@@](N)(O)C");
   // Same neighbour order as the first text with only the mark flipped, hence the other
   // enantiomer. In the second text the swap of C and N and the flipped mark cancel out.
   std::string mirror = inchiOf("C[C@@](N)(O)CC");
   // Without this check two failed conversions would both read "<null>" and pass as equal.
   ASSERT_NE(a, "<null>") << error();
   EXPECT_EQ(a, b);
   EXPECT_NE(a.find("/t"), std::string::npos) << a;
   EXPECT_NE(a, mirror);
   // Mirror images can share the same /t layer, as the two alanine forms in the table above do; /m
   // is what tells them apart.
   EXPECT_NE(a.find("/m0"), std::string::npos);
   EXPECT_NE(mirror.find("/m1"), std::string::npos);
   // another molecule (an extra oxygen) keeps its own text
   EXPECT_NE(c, a);
}

TEST_F(CoreSession, InChIOptionsTakeEitherPrefix)
{
   std::string dash = inchiOf("CCO", "-FixedH"), slash = inchiOf("CCO", "/FixedH");
   // a creation option makes the text non-standard
   EXPECT_EQ(dash.rfind("InChI=1/", 0), 0u) << dash;
   // Both spellings must give the same text, and since the dash form has just been checked to be
   // non-standard, this also shows that the slash form was not ignored.
   EXPECT_EQ(slash, dash);

   TavrelInchi inchi;
   struct Row
   {
      const char *given, *passed;
   };
   // Slashes become dashes wherever they stand, not only at the start of an option: "-W0/x" is
   // passed on as "-W0-x".
   const Row rows[] = {{"/FixedH", "-FixedH"}, {"/FixedH /RecMet", "-FixedH -RecMet"}, {"-W0/x", "-W0-x"}, {"", ""}};
   for (const Row &row : rows)
   {
      inchi.setOptions(row.given);
      EXPECT_STREQ(inchi.options.data(), row.passed);
      // The stored text counts its terminating zero, so even empty options have size 1.
      EXPECT_EQ(inchi.options.size(), (int)strlen(row.passed) + 1);
   }
   // Null options count as empty ones and also replace what the previous row left behind.
   inchi.setOptions(nullptr);
   EXPECT_STREQ(inchi.options.data(), "");
}

TEST_F(CoreSession, InChIFailuresFollowTheProtocol)
{
   struct Row
   {
      const char *input, *options, *error;
   };
   // Both prefixes end in the same message, which names the option without its prefix.
   const Row rows[] = {
       {"CCO", "-Foo", "tavrel-inchi: Tavrel-InChI: Unrecognized option: \"Foo\"."},
       {"CCO", "/Foo", "tavrel-inchi: Tavrel-InChI: Unrecognized option: \"Foo\"."},
   };
   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.options);
      // Emptied for each row, so that the count of one below belongs to this row's call alone.
      log.messages.clear();
      EXPECT_EQ(navloInChI(row.input, (int)strlen(row.input), row.options, nullptr), nullptr);
      EXPECT_EQ(error(), row.error);
      ASSERT_EQ(log.messages.size(), 1u);
      // The handler gets the same text that the session stores.
      EXPECT_EQ(log.messages[0], row.error);
   }

   // a structure that does not load is an ordinary failure of the call
   log.messages.clear();
   // Ring bond 1 is opened and not closed, so the failure comes from loading the SMILES, before an
   // InChI is attempted.
   EXPECT_EQ(navloInChI("C1CC", 4, "", nullptr), nullptr);
   EXPECT_FALSE(error().empty());
   EXPECT_EQ(log.messages.size(), 1u);

   // the text need not end with a zero byte
   EXPECT_STREQ(navloInChI("CCOxxx", 3, "", nullptr), "InChI=1S/C2H6O/c1-2-3/h3H,2H2,1H3");
}

namespace
{
   // A 2D Molfile of the given atom lines (x, y, symbol) and bond lines.
   std::string molfile(const std::vector<std::string> &atoms, const std::vector<std::string> &bonds)
   {
      // Counts take three columns each: four atoms and three bonds give "  4  3". The line is 40
      // characters long as long as both counts stay below 1000, so it fits the buffer.
      char head[64];
      snprintf(head, sizeof(head), "%3d%3d  0  0  0  0  0  0  0  0999 V2000\n", (int)atoms.size(), (int)bonds.size());
      // A Molfile has three header lines before the counts line: here an empty name, a program
      // line and an empty comment. Dropping one would shift the counts line out of its place.
      std::string res = std::string("\n  test\n\n") + head;
      // The given text holds the coordinates and the symbol; the remaining atom fields are zeros,
      // so charge and stereo can come only from the bonds and the drawing.
      for (const std::string &a : atoms)
         res += a + "   0  0  0  0  0  0  0  0  0  0  0  0\n";
      // Bond lines are taken as given: first atom, second atom, order and stereo mark, three
      // columns each. Atoms are numbered from 1.
      for (const std::string &b : bonds)
         res += b + "\n";
      return res + "M  END\n";
   }
} // namespace

TEST_F(CoreSession, InChIOfMolfileStereoMarks)
{
   // A zigzag chain. The line through the double bond, atoms 2 and 3, passes above atom 1 (y 1.0
   // against 0 at x 0) and below atom 4 (y -0.5 against 0.5), so the ends lie on opposite sides
   // and the drawing is trans.
   const std::vector<std::string> butene = {
       "    0.0000    0.0000    0.0000 C", "    0.8660    0.5000    0.0000 C", "    1.7320    0.0000    0.0000 C",
       "    2.5980    0.5000    0.0000 C"};
   // Atom 2 is the centre, with three drawn neighbours and an implicit hydrogen. Flat coordinates
   // alone give it no configuration; that takes a wedge.
   const std::vector<std::string> butanol = {
       "    0.0000    0.0000    0.0000 C", "    0.8660    0.5000    0.0000 C", "    1.7320    0.0000    0.0000 C",
       "    2.5980    0.5000    0.0000 C", "    0.8660    1.5000    0.0000 O"};
   struct Row
   {
      const char *name;
      std::string input;
      const char *expected;
   };
   // The last bond column is the stereo mark: 1 for a wedge up and 6 for one down on a single
   // bond, 3 for "either" on a double bond. The wedge has to start at the centre, so its line is
   // "2 5" with atom 2 first. Turning 1 into 6 changes only /m1 into /m0.
   const Row rows[] = {
       {"trans drawing", molfile(butene, {"  1  2  1  0", "  2  3  2  0", "  3  4  1  0"}),
        "InChI=1S/C4H8/c1-3-4-2/h3-4H,1-2H3/b4-3+"},
       // a double bond marked "either" has no configuration, whatever the drawing
       {"either double bond", molfile(butene, {"  1  2  1  0", "  2  3  2  3", "  3  4  1  0"}),
        "InChI=1S/C4H8/c1-3-4-2/h3-4H,1-2H3"},
       {"no wedge", molfile(butanol, {"  1  2  1  0", "  2  3  1  0", "  3  4  1  0", "  2  5  1  0"}),
        "InChI=1S/C4H10O/c1-3-4(2)5/h4-5H,3H2,1-2H3"},
       {"up wedge", molfile(butanol, {"  1  2  1  0", "  2  3  1  0", "  3  4  1  0", "  2  5  1  1"}),
        "InChI=1S/C4H10O/c1-3-4(2)5/h4-5H,3H2,1-2H3/t4-/m1/s1"},
       {"down wedge", molfile(butanol, {"  1  2  1  0", "  2  3  1  0", "  3  4  1  0", "  2  5  1  6"}),
        "InChI=1S/C4H10O/c1-3-4(2)5/h4-5H,3H2,1-2H3/t4-/m0/s1"},
   };
   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(inchiOf(row.input), row.expected) << error();
   }
}

// Records with 2D or 3D coordinates and wedges give the InChI of the SMILES
// written from them: coordinates and the stereo records tell the library the
// same configuration.
TEST_F(CoreSession, InChIOfSdRecordsMatchesTheirSmiles)
{
   for (const char *name : {"pubchem_200.sdf", "pubchem_200_v3000.sdf", "cdk2_3d.sdf", "bzr_3d.sdf"})
   {
      SCOPED_TRACE(name);
      ASSERT_EQ(zeltoSDFImportOpen(navlo_test::dataPath(name).c_str()), 1) << error();
      int records = 0, with_stereo = 0;
      while (zeltoSDFImportEOF() == 0)
      {
         // Copied at once, because the record is still needed after two further library calls.
         std::string record = text(zeltoSDFImportGetNext());
         records++;
         std::string from_record = inchiOf(record);
         // The second route to the same InChI: record to SMILES, then SMILES to InChI. A
         // configuration read differently from the drawing and from the written SMILES shows up as
         // a difference.
         std::string smiles = text(navloSMILES(record.data(), (int)record.size(), 0));
         EXPECT_EQ(inchiOf(smiles), from_record) << smiles;
         // Counts records with a tetrahedral or double bond layer. Without the lower limit below,
         // a file read with its stereo lost on both routes would still pass.
         with_stereo += from_record.find("/t") != std::string::npos || from_record.find("/b") != std::string::npos;
      }
      EXPECT_GT(records, 40);
      EXPECT_GT(with_stereo, 15);
      // Closing reports success as 0, while opening reports it as 1.
      EXPECT_EQ(zeltoSDFImportClose(), 0);
   }
}

// The session is allocated but gets no zeltoSetContext call. Conversion is then refused with a
// null result, while the key, made from text alone, still works in the same session.
TEST(InChICore, NeedsABoundContext)
{
   unsigned long long id = zeltoAllocateSessionID();
   zeltoSetSessionID(id);
   EXPECT_EQ(navloInChI("C", 1, "", nullptr), nullptr);
   EXPECT_EQ(std::string(zeltoGetError()), "core: context not set");
   // the key needs no configuration
   EXPECT_STREQ(navloInChIKey("InChI=1S/CH4/h1H4"), "VNWKTOKETHGBQD-UHFFFAOYSA-N");
   zeltoReleaseSessionID(id);
}

TEST_F(CoreSession, InChIKeys)
{
   struct Row
   {
      const char *inchi, *key, *error;
   };
   // A row has either a key or an error; a null key selects the failure checks.
   const Row rows[] = {
       {BENZENE, "UHOVQNZJYSORNB-UHFFFAOYSA-N", nullptr},
       {"InChI=1S/C2H6O/c1-2-3/h3H,2H2,1H3", "LFQSCWFLJHTTHZ-UHFFFAOYSA-N", nullptr},
       {"InChI=1S/CH4/h1H4", "VNWKTOKETHGBQD-UHFFFAOYSA-N", nullptr},
       // empty and blank texts are refused before the library sees them
       {"", nullptr, "tavrel-inchi: INCHIKEY_EMPTY_INPUT"},
       {"  \t\n", nullptr, "tavrel-inchi: INCHIKEY_EMPTY_INPUT"},
       {"CCO", nullptr, "tavrel-inchi: INCHIKEY_INVALID_INCHI_PREFIX"},
   };
   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.inchi);
      log.messages.clear();
      const char *key = navloInChIKey(row.inchi);
      if (row.key != nullptr)
      {
         ASSERT_NE(key, nullptr) << error();
         EXPECT_STREQ(key, row.key);
         // An InChIKey has blocks of 14, 10 and 1 letters joined by two dashes: 14 + 1 + 10 + 1 +
         // 1 = 27.
         EXPECT_EQ(strlen(key), 27u);
         EXPECT_TRUE(log.messages.empty());
      }
      else
      {
         EXPECT_EQ(key, nullptr);
         EXPECT_EQ(error(), row.error);
         EXPECT_EQ(log.messages.size(), 1u);
      }
   }
   // A null text is reported just like an empty one.
   EXPECT_EQ(navloInChIKey(nullptr), nullptr);
   EXPECT_EQ(error(), "tavrel-inchi: INCHIKEY_EMPTY_INPUT");

   // the key of a converted molecule
   std::string inchi = inchiOf("c1ccccc1");
   EXPECT_STREQ(navloInChIKey(inchi.c_str()), "UHOVQNZJYSORNB-UHFFFAOYSA-N");

   Array<char> result;
   // The direct call throws the same text that the session call stores.
   EXPECT_EQ(errorOf([&] { TavrelInchi::InChIKey("", result); }), "tavrel-inchi: INCHIKEY_EMPTY_INPUT");
   // sized before the library call whatever the outcome
   EXPECT_EQ(result.size(), (int)TavrelInchi::KEY_SIZE);
}

TEST(TavrelInchiTest, RefusedMolecules)
{
   Molecule mol;
   struct Row
   {
      const char *name;
      void (*build)(Molecule &);
      const char *error;
   };
   // The builders capture nothing, which is what lets the lambdas convert to the plain function
   // pointers of Row. A builder that captures would not compile here.
   const Row rows[] = {
       {"pseudo-atom",
        [](Molecule &m) {
           loadSmiles("CC", m);
           int a = m.addAtom(PSEUDO_ATOM_NUMBER);
           m.setPseudoAtom(a, "Pol");
           m.addBond(0, a, 1);
        },
        "tavrel-inchi: Molecule with pseudoatom (Pol) cannot be converted into InChI"},
       {"R-site",
        [](Molecule &m) {
           loadSmiles("CC", m);
           m.addBond(1, m.addAtom(RSITE_ATOM_NUMBER), 1);
        },
        "tavrel-inchi: Molecule with RGroups cannot be converted into InChI"},
       {"21 neighbours", [](Molecule &m) { star(m, 21); },
        "tavrel-inchi: Atom 0 has 21 neighbours; InChI accepts at most 20"},
       {"1024 atoms",
        [](Molecule &m) { loadSmiles(std::string(1024, 'C').c_str(), m); },
        "tavrel-inchi: Molecule with 1024 atoms cannot be converted into InChI (at most 1023)"},
       // the library's message is null here: printed as an empty text
       {"empty molecule", [](Molecule &m) { m.clear(); },
        "tavrel-inchi: Tavrel-InChI: InChI generation failed: . Code: -1."},
   };
   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.name);
      row.build(mol);
      Array<char> result;
      // Filled beforehand so that a writer that clears or partly fills its output before failing
      // is noticed: on an exception the caller's array must keep its old content.
      result.readString("untouched", true);
      EXPECT_EQ(errorOf([&] { inchiOfMolecule(mol); }), row.error);
      TavrelInchi inchi;
      EXPECT_ANY_THROW(inchi.saveMoleculeIntoInchi(mol, result));
      EXPECT_STREQ(result.data(), "untouched");
   }

   // the limits themselves are accepted
   star(mol, 20);
   // Twenty neighbours and the centre make C21. This and the chain below sit exactly on the
   // limits, one less than the refused rows.
   EXPECT_EQ(inchiOfMolecule(mol).rfind("InChI=1S/C21H", 0), 0u);
   loadSmiles(std::string(1023, 'C').c_str(), mol);
   // An unbranched alkane has 2n + 2 hydrogens: 2 * 1023 + 2 = 2048.
   EXPECT_EQ(inchiOfMolecule(mol).rfind("InChI=1S/C1023H2048/", 0), 0u);
}

TEST(TavrelInchiTest, ALibraryWarningKeepsTheInChI)
{
   Molecule mol;
   // Five hydrogens on one carbon make the library complain and still return a text; the writer
   // has to keep both instead of throwing.
   loadSmiles("[CH5]", mol);
   TavrelInchi inchi;
   Array<char> result;
   inchi.saveMoleculeIntoInchi(mol, result);
   EXPECT_EQ(std::string(result.data()).rfind("InChI=1S/CH5", 0), 0u) << result.data();
   // A size above 1 means there is more than a terminating zero.
   EXPECT_GT(inchi.warning.size(), 1) << "the library's message is kept";
   EXPECT_GT(inchi.aux_info.size(), 1);

   // a clean conversion leaves no warning behind
   loadSmiles("CC", mol);
   // The same object is used again on purpose: the warning of the conversion before must not
   // remain.
   inchi.saveMoleculeIntoInchi(mol, result);
   EXPECT_STREQ(result.data(), "InChI=1S/C2H6/c1-2/h1-2H3");
   // Size 0, not 1: the array is empty and does not even hold a terminating zero.
   EXPECT_EQ(inchi.warning.size(), 0);
}

TEST(TavrelInchiTest, ReaderGivesBackTheSameInChI)
{
   const char *rows[] = {
       "InChI=1S/C6H6/c1-2-4-6-5-3-1/h1-6H",
       "InChI=1S/C2H6O/c1-2-3/h3H,2H2,1H3",
       "InChI=1S/C3H7NO2/c1-2(4)3(5)6/h2H,4H2,1H3,(H,5,6)/t2-/m0/s1",
       "InChI=1S/C3H7NO2/c1-2(4)3(5)6/h2H,4H2,1H3,(H,5,6)/t2-/m1/s1",
       "InChI=1S/C2H2F2/c3-1-2-4/h1-2H/b2-1+",
       "InChI=1S/C2H2F2/c3-1-2-4/h1-2H/b2-1-",
       "InChI=1S/C4H8/c1-3-4-2/h3-4H,1-2H3/b4-3-",
       "InChI=1S/C6H5NO2/c8-7(9)6-4-2-1-3-5-6/h1-5H",
       "InChI=1S/H3N/h1H3/p+1",
       "InChI=1S/CH4/h1H4/i1+1",
       "InChI=1S/CH4/h1H4/i1D",
   };
   // The reader alone could misread a layer unnoticed, so its molecule is written again and has to
   // give the starting text, including the stereo, charge and isotope layers.
   for (const char *expected : rows)
   {
      SCOPED_TRACE(expected);
      Molecule mol;
      TavrelInchi reader;
      reader.loadMoleculeFromInchi(expected, mol);
      EXPECT_EQ(inchiOfMolecule(mol), expected);
   }

   // nitro groups come back charge-separated
   Molecule mol;
   TavrelInchi reader;
   reader.loadMoleculeFromInchi("InChI=1S/C6H5NO2/c8-7(9)6-4-2-1-3-5-6/h1-5H", mol);
   int plus = 0, minus = 0;
   for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
   {
      // The comparison adds 0 or 1, so the sums count positively charged nitrogens and negatively
      // charged oxygens.
      plus += mol.getAtomCharge(v) == 1 && mol.getAtomNumber(v) == 7;
      minus += mol.getAtomCharge(v) == -1 && mol.getAtomNumber(v) == 8;
   }
   EXPECT_EQ(plus, 1);
   EXPECT_EQ(minus, 1);

   // deuterium is an explicit hydrogen atom of mass 2
   reader.loadMoleculeFromInchi("InChI=1S/CH4/h1H4/i1D", mol);
   // Loading replaces the molecule: only the carbon and the deuterium are left of the nitrobenzene
   // loaded before. The other three hydrogens stay implicit on the carbon.
   EXPECT_EQ(mol.vertexCount(), 2);
   EXPECT_EQ(mol.getAtomIsotope(1), 2);
   EXPECT_EQ(mol.getImplicitH(0), 3);

   // the library calls these texts "no structure" (-1) with a null or empty
   // message: a failure, not an empty molecule
   for (const char *bad : {"InChI=1S/C2H6O/c1-2-9", "not an InChI", "", "InChI=1S/"})
   {
      SCOPED_TRACE(bad);
      EXPECT_EQ(errorOf([&] { reader.loadMoleculeFromInchi(bad, mol); }),
                "tavrel-inchi: Tavrel-InChI: InChI loading failed: . Code: -1.");
   }
   // Null takes the same path as a text without a structure.
   EXPECT_EQ(errorOf([&] { reader.loadMoleculeFromInchi(nullptr, mol); }),
             "tavrel-inchi: Tavrel-InChI: InChI loading failed: . Code: -1.");
   // a failure leaves the reader usable
   reader.loadMoleculeFromInchi("InChI=1S/CH4/h1H4", mol);
   EXPECT_EQ(mol.vertexCount(), 1);
}

// Every InChI the writer gives for the corpus, stereo layers included, is
// read back into a molecule with the same InChI.
TEST(TavrelInchiTest, CorpusInChIsSurviveTheReader)
{
   int written = 0;
   for (const navlo_test::Entry &e : navlo_test::corpus())
   {
      Molecule mol;
      std::string inchi;
      // Only loading and writing may fail quietly. Reading back stands outside the try, so an
      // exception there fails the test instead of skipping the entry.
      try
      {
         loadSmiles(e.smiles.c_str(), mol);
         inchi = inchiOfMolecule(mol);
      }
      catch (const Exception &)
      {
         continue;
      }
      written++;
      TavrelInchi reader;
      Molecule back;
      reader.loadMoleculeFromInchi(inchi.c_str(), back);
      EXPECT_EQ(inchiOfMolecule(back), inchi) << e.id;
   }
   // Keeps the skipping above honest: if many entries stopped loading or converting, the loop
   // alone would still pass.
   EXPECT_GT(written, 1300);
}

TEST(InChICore, ConcurrentSessionsGiveTheSerialResults)
{
   std::vector<navlo_test::Entry> corpus = navlo_test::corpus();
   ASSERT_GT(corpus.size(), 1000u);

   // Converts the whole corpus once, beginning at start and wrapping round, and stores each answer
   // at its corpus index. Different starting points make the threads work on different molecules
   // at the same moment, while the results stay comparable by index.
   auto convertAll = [&](size_t start, std::vector<std::string> &out) {
      // Allocated and bound inside the worker, since a session id is bound for the calling thread.
      unsigned long long id = zeltoAllocateSessionID();
      zeltoSetSessionID(id);
      zeltoSetContext(0);
      zeltoSetConfigInt("treat_x_as_pseudoatom", 0);
      zeltoSetConfigInt("ignore_closing_bond_direction_mismatch", 0);
      out.assign(corpus.size(), std::string());
      for (size_t k = 0; k < corpus.size(); k++)
      {
         size_t i = (start + k) % corpus.size();
         const std::string &s = corpus[i].smiles;
         const char *res = navloInChI(s.data(), (int)s.size(), "", nullptr);
         // Failures are kept as text too, so a thread that fails differently from the serial run
         // is caught. The InChI is copied before the key is asked for; an entry reads "InChI=...
         // KEY" or "error: ... no key".
         out[i] = res == nullptr ? std::string("error: ") + zeltoGetError() : std::string(res);
         const char *key = res == nullptr ? nullptr : navloInChIKey(res);
         out[i] += key == nullptr ? std::string(" no key") : std::string(" ") + key;
      }
      zeltoReleaseSessionID(id);
   };

   std::vector<std::string> serial;
   // The reference run gets a thread of its own as well, so it starts like the parallel ones and
   // leaves the main thread's binding alone.
   std::thread([&] { convertAll(0, serial); }).join();
   int converted = 0;
   for (const std::string &s : serial)
      converted += s.rfind("InChI=1S/", 0) == 0;
   // At least 99 percent must be real InChIs; otherwise equal error texts could satisfy the
   // comparison below.
   EXPECT_GT(converted, (int)corpus.size() * 99 / 100);

   const int threads = 8;
   // Sized before the threads start, so each thread writes to its own element and the outer vector
   // does not move under them.
   std::vector<std::vector<std::string>> results(threads);
   std::vector<std::thread> pool;
   // t is captured by value because the loop changes it while threads run. With 1600 entries
   // thread 3 would begin at 3 * 1600 / 8 = 600.
   for (int t = 0; t < threads; t++)
      pool.emplace_back([&, t] { convertAll(t * corpus.size() / threads, results[t]); });
   for (std::thread &th : pool)
      th.join();
   for (int t = 0; t < threads; t++)
      for (size_t i = 0; i < corpus.size(); i++)
         ASSERT_EQ(results[t][i], serial[i]) << "thread " << t << " " << corpus[i].id;
}

// Mutated InChI texts (what the SQL function inchikey may be given) end in a
// key or in one of the key's own errors. The reader is not fed such texts:
// the 1.03 library itself reads past a buffer in GetStructFromINCHI for
// some of them (for instance "InChI=1S/f/C24H31N3O5S/c1-31-2").
TEST(TavrelInchiTest, MutatedInChIEndsInAKeyOrAnError)
{
   std::vector<navlo_test::Entry> corpus = navlo_test::corpus();
   std::vector<std::string> seeds;
   // Taking every seventh entry spreads the seeds over the corpus; the loop stops at 150 seeds or
   // at the end.
   for (size_t i = 0; i < corpus.size() && seeds.size() < 150; i += 7)
   {
      Molecule mol;
      try
      {
         loadSmiles(corpus[i].smiles.c_str(), mol);
         seeds.push_back(inchiOfMolecule(mol));
      }
      catch (const Exception &)
      {
      }
   }
   ASSERT_GT(seeds.size(), 100u);
   const std::string tokens[] = {"/", "-", ",", "(", ")", ";", "*", "/b", "/t", "/m1", "/s1", "/i", "/p+1",
                                 "/q-1", "/h", "H", "D", "+", "?", "0", "9999", "/f", "/r", "/c1-2"};

   // The fixed seed makes the mutations the same on each run, so a failing text can be reproduced.
   std::mt19937 rng(45);
   int keys = 0, errors = 0;
   for (int round = 0; round < 1500; round++)
   {
      std::string s = seeds[rng() % seeds.size()];
      int steps = 1 + (int)(rng() % 3);
      // One to three changes follow one another. A cut at position 0 empties the text, and the
      // loop must stop then, since the remainder by a size of 0 is undefined.
      for (int k = 0; k < steps && !s.empty(); k++)
      {
         size_t at = rng() % s.size();
         switch (rng() % 4)
         {
         case 0:
            // Gives codes 32 to 126, the printable ASCII range. No zero byte can get in, so
            // c_str() below passes the whole text.
            s[at] = (char)(32 + rng() % 95);
            break;
         case 1:
            s.resize(at);
            break;
         case 2:
            s.insert(at, tokens[rng() % (sizeof(tokens) / sizeof(tokens[0]))]);
            break;
         default:
            // Removes up to five characters; erase stops at the end of the text by itself.
            s.erase(at, rng() % 6);
            break;
         }
      }
      SCOPED_TRACE(s);
      Array<char> key;
      try
      {
         TavrelInchi::InChIKey(s.c_str(), key);
         EXPECT_EQ(strlen(key.data()), 27u);
         keys++;
      }
      catch (const Exception &e)
      {
         // Only errors of the key itself are accepted; another exception text would mean the input
         // got past the key's checks in an unexpected way.
         EXPECT_EQ(std::string(e.message()).rfind("tavrel-inchi: INCHIKEY_", 0), 0u) << e.message();
         errors++;
      }
   }
   // Both outcomes have to occur, or the mutations would be exercising just one of the two paths.
   EXPECT_GT(keys, 0);
   EXPECT_GT(errors, 0);
}
