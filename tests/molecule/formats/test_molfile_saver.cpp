// Exact lines of the Molfile writer: V2000 counts, atom, bond and property
// lines, the RG-file frame, V3000 tables and the dialect choice.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "molecule/formats/molfile_saver.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "tests/molecule/formats/test_molfile_loader_helpers.h"
#include "tests/molecule/formats/test_molfile_saver_helpers.h"
#include "tests/molecule/molecule_builders.h"
#include "tests/molecule/smiles/smiles_test_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   using Lines = std::vector<std::string>;

   // Writes the V3000 table alone, without the three header lines or the V2000-style counts line.
   // Index 0 is therefore BEGIN CTAB, 1 is COUNTS, 2 is BEGIN ATOM and 3 is the first atom. Tests
   // that index into the result depend on this offset.
   std::string ctabOf(BaseMolecule &mol)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      MolfileSaver saver(out);
      if (mol.isQueryMolecule())
         saver.saveQueryCtab3000(mol.asQueryMolecule());
      else
         saver.saveCtab3000(mol.asMolecule());
      return std::string(buf.data(), buf.size());
   }

   // One logical V3000 line as the writer breaks it: 70 characters and "-"
   std::string split70(const std::string &text)
   {
      std::string res;
      // A text of 150 characters gives pieces of 70, 70 and 10. The strict comparison keeps the
      // dash off the last piece, so a text of exactly 70 characters makes one line with no
      // continuation.
      for (size_t k = 0; k < text.size(); k += 70)
         res += "M  V30 " + text.substr(k, 70) + (k + 70 < text.size() ? "-\n" : "\n");
      return res;
   }
} // namespace

// The whole text can be compared because molfileOf writes the fixed digits 0100000000 where a date
// would otherwise go. Three header lines and the counts line come first, so in the V2000 tests
// without an RG-file frame the first atom line has index 4.
TEST(MolfileSaverTest, PlainV2000File)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).xyz(1.5f, -2.25f).atom(6).atom(8).bond(0, 1, 1).bond(1, 2, 2).done();
   mol.name.readString("ethanal", true);
   EXPECT_EQ("ethanal\n"
             "  -TAVREL-01000000002D\n"
             "\n"
             "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
             "    1.5000   -2.2500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
             "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
             "    0.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
             "  1  2  1  0  0  0  0\n"
             "  2  3  2  0  0  0  0\n"
             "M  END\n",
             molfileOf(mol));
}

// Printed to four decimals, -0.000004 would come out as -0.0000. The writer has to drop the sign
// of a value that rounds to zero.
TEST(MolfileSaverTest, TinyNegativeCoordinateIsZero)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).xyz(-0.000004f, 0.25f).done();
   EXPECT_EQ("    0.0000    0.2500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0", linesOf(molfileOf(mol))[4]);
}

// The code is 2D or 3D by the size of z, not by whether z is exactly zero: 0.0005 still counts as
// flat and 0.002 does not.
TEST(MolfileSaverTest, DimensionCodeFollowsZ)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).xyz(0, 0, 0.0005f).done();
   EXPECT_EQ("  -TAVREL-01000000002D", linesOf(molfileOf(mol))[1]);
   mol.setAtomXyz(0, 0, 0, 0.002f);
   EXPECT_EQ("  -TAVREL-01000000003D", linesOf(molfileOf(mol))[1]);
}

// The line is 22 characters: 10 for the indent and program name, 10 for the date and time, 2 for
// the dimension code. The clock makes the middle part unpredictable, so the test only asks that it
// differ from the fixed digits.
TEST(MolfileSaverTest, ProgramLineCarriesTheDateWhenAsked)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).done();
   std::string line = linesOf(molfileOf(mol, [](MolfileSaver &s) { s.skip_date = false; }))[1];
   ASSERT_EQ(22u, line.size());
   EXPECT_EQ("  -TAVREL-", line.substr(0, 10));
   EXPECT_EQ("2D", line.substr(20));
   EXPECT_NE("0100000000", line.substr(10, 10));
}

// A CHG line holds at most eight atom and charge pairs, so nine charged atoms need a second line
// with its own count of 1. Even indices get +1 and atoms are numbered from 1, which gives atom 9,
// index 8, the value 1.
TEST(MolfileSaverTest, ChargesByEight)
{
   Molecule mol;
   MoleculeBuilder b(mol);
   for (int i = 0; i < 9; i++)
      b.atom(7, i % 2 == 0 ? 1 : -1);
   b.done();
   EXPECT_EQ((Lines{"M  CHG  8   1   1   2  -1   3   1   4  -1   5   1   6  -1   7   1   8  -1",
                    "M  CHG  1   9   1"}),
             linesWith(molfileOf(mol), "M  CHG"));
}

// The symbols D and T already tell the mass, so those two atoms must not appear again in an ISO
// line. Only carbon-13, whose symbol is a plain C, gets an entry.
TEST(MolfileSaverTest, HydrogenIsotopesAndCarbon13)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(1, 0, 2).atom(1, 0, 3).atom(6, 0, 13).bond(0, 2).bond(1, 2).done();
   std::string text = molfileOf(mol);
   Lines lines = linesOf(text);
   // Three coordinates of width 10 fill columns 0 to 29. The four characters from column 30 are a
   // space and the symbol padded to three.
   EXPECT_EQ(" D  ", lines[4].substr(30, 4));
   EXPECT_EQ(" T  ", lines[5].substr(30, 4));
   EXPECT_EQ(" C  ", lines[6].substr(30, 4));
   EXPECT_EQ((Lines{"M  ISO  1   3  13"}), linesWith(text, "M  ISO"));
}

// In the valence column 0 means that nothing is stated, so an explicit valence of zero is written
// as 15. The radical goes to a RAD line instead of a column of the atom line.
TEST(MolfileSaverTest, RadicalsAndValenceColumn)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6, 0, 0, 2).atom(8).done();
   mol.setExplicitValence(1, 0);
   std::string text = molfileOf(mol);
   EXPECT_EQ((Lines{"M  RAD  1   1   2"}), linesWith(text, "M  RAD"));
   EXPECT_EQ("    0.0000    0.0000    0.0000 O   0  0  0  0  0 15  0  0  0  0  0  0", linesOf(text)[5]);
}

// A label goes into the symbol field only if it fits three characters and does not read as
// something else there. The others put A in that field and carry the label in an alias entry,
// which is two lines: the atom number, then the text. Of these six only Ab takes the first way;
// Abcd is too long.
TEST(MolfileSaverTest, PseudoAtomLabels)
{
   Molecule mol;
   const char *labels[] = {"Ab", "Cl", "Q", "Abcd", "R", "cl"};
   MoleculeBuilder b(mol);
   for (const char *l : labels)
      b.atom(6).pseudo(l);
   b.done();
   std::string text = molfileOf(mol);
   Lines lines = linesOf(text);
   EXPECT_EQ(" Ab ", lines[4].substr(30, 4));
   for (int i = 1; i < 6; i++)
      EXPECT_EQ(" A  ", lines[4 + i].substr(30, 4)) << labels[i];
   EXPECT_EQ((Lines{"A    2", "A    3", "A    4", "A    5", "A    6"}), linesWith(text, "A  "));
   // The alias text has no prefix that linesWith could match, so the two lines are checked
   // together: 7 characters for the first with its line feed and 5 for the second.
   size_t alias = text.find("A    4\n");
   ASSERT_NE(std::string::npos, alias);
   EXPECT_EQ("A    4\nAbcd\n", text.substr(alias, 12));

   // Reading the file back shows that the alias replaces the placeholder A, so all six labels
   // return as pseudo-atoms with their spelling and case kept.
   Molecule back;
   loadText(text, back);
   for (int i = 0; i < 6; i++)
   {
      ASSERT_TRUE(back.isPseudoAtom(i)) << i;
      EXPECT_STREQ(labels[i], back.getPseudoAtom(i));
   }
}

TEST(MolfileSaverTest, PseudoAtomThatNoAliasLineHolds)
{
   // None of these labels can use the symbol field, and an alias line would not give them back
   // unchanged either. The writer throws rather than save a different atom, and the message
   // repeats the label as it is, line feed included.
   for (const char *label : {"", "'quoted'", "two\nlines"})
   {
      Molecule mol;
      MoleculeBuilder(mol).atom(6).pseudo(label).done();
      EXPECT_EQ("molfile saver: can not save pseudo-atom '" + std::string(label) +
                    "': the label would read back as another atom",
                errorOf([&] { molfileOf(mol); }));
   }
   // three characters fit the symbol field, quotes and all
   Molecule mol;
   MoleculeBuilder(mol).atom(6).pseudo("'q'").done();
   Molecule back;
   loadText(molfileOf(mol), back);
   EXPECT_STREQ("'q'", back.getPseudoAtom(0));
}

// A charge outside -15..15 moves the file to V3000 when the dialect is left to the writer, and is
// an error when V2000 was demanded. The V3000 atom line states the charge itself as CHG=20.
TEST(MolfileSaverTest, ChargeBeyondV2000)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6, 20).atom(7, 15).done();
   std::string text = molfileOf(mol);
   EXPECT_NE(std::string::npos, text.find(" V3000\n"));
   EXPECT_NE(std::string::npos, text.find("M  V30 1 C 0.000000 0.000000 0.000000 0 CHG=20\n"));
   EXPECT_EQ("molfile saver: can not save as V2000: charge outside -15..15",
             errorOf([&] { molfileOf(mol, inMode(MolfileSaver::MODE_2000)); }));

   // With the carbon neutral, the nitrogen's charge of 15 is the largest left. The file goes back
   // to V2000, which shows that the limit itself is allowed.
   mol.setAtomCharge(0, 0);
   EXPECT_EQ((Lines{"M  CHG  1   2  15"}), linesWith(molfileOf(mol), "M  CHG"));
}

// A coordinate field is 10 characters with four decimals. That leaves five digits before the point
// for a positive number but four for a negative one, because the minus takes a place. Hence
// 99999.99 and -9999.99 fit, while 100000 and -10000 need 11 characters.
TEST(MolfileSaverTest, CoordinateBeyondV2000)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).xyz(99999.99f, -9999.99f).done();
   EXPECT_NE(std::string::npos, molfileOf(mol).find(" V2000\n"));
   mol.setAtomXyz(0, 100000.f, 0, 0);
   EXPECT_NE(std::string::npos, molfileOf(mol).find(" V3000\n"));
   // x goes back to zero here, so only the negative y can be the cause of the switch to V3000.
   mol.setAtomXyz(0, 0, -10000.f, 0);
   EXPECT_NE(std::string::npos, molfileOf(mol).find(" V3000\n"));
   EXPECT_EQ("molfile saver: can not save as V2000: coordinate wider than the atom block's fields",
             errorOf([&] { molfileOf(mol, inMode(MolfileSaver::MODE_2000)); }));
}

// The counts are three-digit fields with no separator, so 999 atoms and 998 bonds run together as
// 999998. This is the largest atom count that V2000 can hold.
TEST(MolfileSaverTest, AtomCountLimit)
{
   Molecule mol;
   addChain(mol, 999, 6);
   EXPECT_EQ("999998  0  0  0  0  0  0  0  0999 V2000", linesOf(molfileOf(mol))[3]);
   // The new atom gets index 999 and is bonded to the end of the chain, making 1000 atoms but only
   // 999 bonds, so the atom count alone forces V3000. There the old counts line holds zeros and
   // the real numbers stand in the COUNTS line.
   mol.addBond(998, mol.addAtom(6), 1);
   std::string text = molfileOf(mol);
   EXPECT_EQ("  0  0  0  0  0  0  0  0  0  0  0 V3000", linesOf(text)[3]);
   EXPECT_EQ("M  V30 COUNTS 1000 999 0 0 0", linesOf(text)[5]);
   EXPECT_EQ("molfile saver: can not save as V2000: more than 999 atoms",
             errorOf([&] { molfileOf(mol, inMode(MolfileSaver::MODE_2000)); }));
}

TEST(MolfileSaverTest, DialectByStereoAndHighlighting)
{
   using MS = MoleculeStereocenters;
   struct Case
   {
      std::vector<std::pair<int, int>> centers; // type, group
      bool v2000;
   };
   // V2000 has just one chiral flag to tell how the centres relate. It is enough for absolute
   // centres or for a single AND group, and centres of type ANY do not disturb either. Two AND
   // groups, an OR group, or absolute centres mixed with an AND group need the collections of
   // V3000.
   const Case cases[] = {
       {{}, true},
       {{{MS::STEREO_TYPE_ABS, 0}, {MS::STEREO_TYPE_ANY, 0}}, true},
       {{{MS::STEREO_TYPE_AND, 1}, {MS::STEREO_TYPE_ANY, 0}}, true},
       {{{MS::STEREO_TYPE_AND, 1}, {MS::STEREO_TYPE_AND, 2}}, false},
       {{{MS::STEREO_TYPE_OR, 1}}, false},
       {{{MS::STEREO_TYPE_ABS, 0}, {MS::STEREO_TYPE_AND, 1}}, false},
   };
   for (const Case &c : cases)
   {
      Molecule mol;
      for (size_t k = 0; k < 2; k++)
      {
         int center = mol.addAtom(6);
         int n[3];
         // Fluorine, chlorine and bromine make the three neighbours of each centre different. The
         // -1 passed below holds the fourth place, for the implicit hydrogen.
         for (int j = 0; j < 3; j++)
            mol.addBond(center, n[j] = mol.addAtom(j == 0 ? 9 : j == 1 ? 17 : 35), 1);
         if (k < c.centers.size())
            addStereocenter(mol, center, {n[0], n[1], n[2], -1}, 0, c.centers[k].first, c.centers[k].second);
      }
      SCOPED_TRACE(c.centers.size());
      EXPECT_EQ(c.v2000, molfileOf(mol).find(" V2000\n") != std::string::npos);
      // Highlighting has no place in V2000, so one highlighted bond must turn these cases over to
      // V3000. The other cases are V3000 already and would show nothing.
      if (c.v2000)
      {
         highlight(mol, {}, {0});
         EXPECT_NE(std::string::npos, molfileOf(mol).find(" V3000\n"));
      }
   }
}

// The chiral flag is a field of the counts line and the parity is the three characters from column
// 39 of the atom line. Parity compares the stored neighbour order with the order of the atom
// numbers: one swap of neighbours turns 1 into 2, and a centre of type ANY gives 3.
TEST(MolfileSaverTest, ChiralFlagAndParities)
{
   Molecule mol;
   int c = mol.addAtom(6);
   int f = mol.addAtom(9), cl = mol.addAtom(17), br = mol.addAtom(35), i = mol.addAtom(53);
   for (int n : {f, cl, br, i})
      mol.addBond(c, n, 1);
   addStereocenter(mol, c, {f, cl, br, i});
   std::string text = molfileOf(mol);
   EXPECT_EQ("  5  4  0  0  1  0  0  0  0  0999 V2000", linesOf(text)[3]);
   EXPECT_EQ("  1", linesOf(text)[4].substr(39, 3));
   // no_chiral puts 0 in the flag's field although the centre is still in the molecule.
   EXPECT_EQ("  5  4  0  0  0  0  0  0  0  0999 V2000",
             linesOf(molfileOf(mol, [](MolfileSaver &s) { s.no_chiral = true; }))[3]);

   mol.stereocenters.remove(c);
   addStereocenter(mol, c, {cl, f, br, i});
   EXPECT_EQ("  2", linesOf(molfileOf(mol))[4].substr(39, 3));

   // the implicit hydrogen ranks above every atom
   mol.removeAtom(i);
   // Iodine had the highest index of the four neighbours. The implicit hydrogen, written as -1,
   // takes over its last rank, so the order F, Cl, Br, -1 keeps parity 1.
   mol.stereocenters.remove(c);
   addStereocenter(mol, c, {f, cl, br, -1});
   EXPECT_EQ("  1", linesOf(molfileOf(mol))[4].substr(39, 3));

   mol.stereocenters.setType(c, MoleculeStereocenters::STEREO_TYPE_ANY, 0);
   EXPECT_EQ("  3", linesOf(molfileOf(mol))[4].substr(39, 3));
}

// The hydrogen is added before the halogens and has the lowest index of the neighbours. By index
// alone the stored order would be ascending and give 1; moving the hydrogen behind the others
// takes three swaps and gives 2.
TEST(MolfileSaverTest, ExplicitHydrogenRanksLast)
{
   Molecule mol;
   int c = mol.addAtom(6);
   int h = mol.addAtom(1), f = mol.addAtom(9), cl = mol.addAtom(17), br = mol.addAtom(35);
   for (int n : {h, f, cl, br})
      mol.addBond(c, n, 1);
   // (H, F, Cl, Br) is (5, 2, 3, 4) after ranking: odd
   addStereocenter(mol, c, {h, f, cl, br});
   EXPECT_EQ("  2", linesOf(molfileOf(mol))[4].substr(39, 3));
}

// The two dialects number the same marks differently. Up, down and either are 1, 6 and 4 in the
// V2000 stereo column, but CFG values 1, 3 and 2 in V3000.
TEST(MolfileSaverTest, BondStereoColumns)
{
   // a drawn centre with its three bonds, each with another mark
   Molecule mol;
   MoleculeBuilder(mol)
       .atom(6)
       .xyz(0, 0)
       .atom(9)
       .xyz(1, 0)
       .atom(17)
       .xyz(-0.5f, 0.87f)
       .atom(35)
       .xyz(-0.5f, -0.87f)
       .bond(0, 1)
       .bond(0, 2)
       .bond(0, 3)
       .done();
   addStereocenter(mol, 0, {1, 2, 3, -1}, 0, MoleculeStereocenters::STEREO_TYPE_ABS);
   mol.setBondDirection(0, BaseMolecule::BOND_DIR_UP);
   mol.setBondDirection(1, BaseMolecule::BOND_DIR_DOWN);
   mol.setBondDirection(2, BaseMolecule::BOND_DIR_EITHER);
   Lines lines = linesOf(molfileOf(mol));
   EXPECT_EQ("  1  2  1  1  0  0  0", lines[8]);
   EXPECT_EQ("  1  3  1  6  0  0  0", lines[9]);
   EXPECT_EQ("  1  4  1  4  0  0  0", lines[10]);

   // The bonds start at index 9 of the bare table: three opening lines, four atoms, END ATOM and
   // BEGIN BOND come before them.
   Lines v3 = linesOf(ctabOf(mol));
   EXPECT_EQ((Lines{"M  V30 1 1 1 2 CFG=1", "M  V30 2 1 1 3 CFG=3", "M  V30 3 1 1 4 CFG=2"}),
             (Lines{v3[9], v3[10], v3[11]}));

   // a mark that no reader could place is not written: from an atom that is
   // no centre, or without a drawing
   Molecule plain;
   MoleculeBuilder(plain).atom(6).xyz(0, 0).atom(6).xyz(1, 0).atom(6).xyz(2, 1).bond(0, 1).bond(1, 2).done();
   plain.setBondDirection(0, BaseMolecule::BOND_DIR_UP);
   plain.setBondDirection(1, BaseMolecule::BOND_DIR_EITHER);
   Lines p = linesOf(molfileOf(plain));
   EXPECT_EQ("  1  2  1  0  0  0  0", p[7]);
   EXPECT_EQ("  2  3  1  0  0  0  0", p[8]);
   // Only the coordinates are meant to differ from mol here. With all four atoms on one spot the
   // marks have no picture to refer to, so the stereo column must be 0.
   Molecule undrawn;
   undrawn.clone(mol, nullptr, nullptr, 0);
   for (int a = 0; a < 4; a++)
      undrawn.setAtomXyz(a, 0, 0, 0);
   Lines u = linesOf(molfileOf(undrawn));
   EXPECT_EQ("  1  2  1  0  0  0  0", u[8]);
   EXPECT_EQ("  1  4  1  0  0  0  0", u[10]);
}

// The query is loaded from text, which makes ctabOf take its query branch. In V2000 the atom shows
// L and its elements stand in an ALS line, where F marks a list of allowed elements and T a list
// of excluded ones. V3000 writes the same lists in the atom line itself, as [N,O] and NOT[N,O].
TEST(MolfileSaverTest, AtomListLines)
{
   std::string input = molfile2000({atomLine(0, 0, "L"), atomLine(0, 0, "L"), atomLine(0, 0, "C")},
                                   {bondLine(1, 3, 1), bondLine(2, 3, 1)},
                                   {"M  ALS   1  2 F N   O   ", "M  ALS   2  2 T N   O   "});
   QueryMolecule q;
   loadText(input, q);
   std::string text = molfileOf(q);
   EXPECT_EQ((Lines{"M  ALS   1  2 F N   O   ", "M  ALS   2  2 T N   O   "}), linesWith(text, "M  ALS"));
   EXPECT_EQ(" L  ", linesOf(text)[4].substr(30, 4));

   std::string v3 = ctabOf(q);
   EXPECT_EQ((Lines{"M  V30 1 [N,O] 0.000000 0.000000 0.000000 0", "M  V30 2 NOT[N,O] 0.000000 0.000000 0.000000 0",
                    "M  V30 3 C 0.000000 0.000000 0.000000 0"}),
             (Lines{linesOf(v3)[3], linesOf(v3)[4], linesOf(v3)[5]}));
}

// Data is cut into pieces of at most 69 characters, so 150 characters give 69, 69 and 12. SCD
// marks a piece that continues in the next line and SED one that ends a line of the data. The
// letters a, b and c sit at 0, 69 and 138, the first character of each piece, so a cut in the
// wrong place shows.
TEST(MolfileSaverTest, DataSGroupLines)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).done();
   int g = addSGroup(mol.data_sgroups, {0});
   BaseMolecule::DataSGroup &dsg = mol.data_sgroups[g];
   dsg.field_name.readString("note", true);
   std::string data(150, 'x');
   data[0] = 'a';
   data[69] = 'b';
   data[138] = 'c';
   dsg.data.readString(data.c_str(), true);
   dsg.display_pos.set(1.5f, -2.f);
   dsg.detached = true;
   dsg.display_units = true;
   dsg.position_code = 0;

   std::string text = molfileOf(mol);
   EXPECT_EQ((Lines{"M  STY  1   1 DAT"}), linesWith(text, "M  STY"));
   EXPECT_EQ((Lines{"M  SLB  1   1   1"}), linesWith(text, "M  SLB"));
   EXPECT_EQ((Lines{"M  SAL   1  1   1"}), linesWith(text, "M  SAL"));
   EXPECT_EQ((Lines{"M  SDT   1 note                          F"}), linesWith(text, "M  SDT"));
   // Next to the default display text in V3000SGroups, detached turns the first A into D,
   // display_units adds the U, and position_code replaces the last digit.
   EXPECT_EQ((Lines{"M  SDD   1     1.5000   -2.0000    DAU   ALL  1       0  "}), linesWith(text, "M  SDD"));
   Lines pieces = linesWith(text, "M  SCD");
   for (const std::string &l : linesWith(text, "M  SED"))
      pieces.push_back(l);
   EXPECT_EQ((Lines{"M  SCD   1 " + data.substr(0, 69), "M  SCD   1 " + data.substr(69, 69),
                    "M  SED   1 " + data.substr(138)}),
             pieces);
   EXPECT_EQ(2u, linesWith(text, "M  SCD").size());

   // A line feed in the data ends the piece, and each line of the text is closed by its own SED.
   dsg.data.readString("a\nb", true);
   EXPECT_EQ((Lines{"M  SED   1 a", "M  SED   1 b"}), linesWith(molfileOf(mol), "M  SED"));

   // a line of exactly 69 characters is complete: its line feed must survive
   std::string two = std::string(69, 'y') + "\nz";
   dsg.data.readString(two.c_str(), true);
   EXPECT_EQ((Lines{"M  SED   1 " + std::string(69, 'y'), "M  SED   1 z"}), linesWith(molfileOf(mol), "M  SED"));
   EXPECT_TRUE(linesWith(molfileOf(mol), "M  SCD").empty());
}

TEST(MolfileSaverTest, NoSGroupsNoStyLine)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).done();
   EXPECT_TRUE(linesWith(molfileOf(mol), "M  STY").empty());
}

// All twelve R-groups of one site go on a single RGP line, as pairs of site number and group
// number, each padded to four characters. The attachment points of an atom are combined into one
// APO value: points 1 and 2 on the same atom give 3.
TEST(MolfileSaverTest, RGroupAndAttachmentLines)
{
   Molecule mol;
   int r = mol.addAtom(RSITE_ATOM_NUMBER);
   int c = mol.addAtom(6);
   mol.addBond(r, c, 1);
   for (int n = 1; n <= 12; n++)
      mol.allowRGroupOnRSite(r, n);
   mol.addAttachmentPoint(1, c);
   mol.addAttachmentPoint(2, c);
   std::string text = molfileOf(mol);
   std::string rgp = "M  RGP 12";
   for (int n = 1; n <= 12; n++)
      rgp += "   1" + std::string(n < 10 ? "   " : "  ") + std::to_string(n);
   EXPECT_EQ((Lines{rgp}), linesWith(text, "M  RGP"));
   EXPECT_EQ((Lines{"M  APO  1   2   3"}), linesWith(text, "M  APO"));
   EXPECT_EQ(" R# ", linesOf(text)[4].substr(30, 4));
}

TEST(MolfileSaverTest, RGFileFrame)
{
   Molecule mol;
   int r = mol.addAtom(RSITE_ATOM_NUMBER);
   mol.addBond(r, mol.addAtom(6), 1);
   mol.allowRGroupOnRSite(r, 1);
   RGroup &rg = mol.rgroups.getRGroup(1);
   // A range packs its lower bound in the high 16 bits and its upper bound in the low 16, with
   // 0xFFFF for no upper limit. This one is 1 or more, which the LOG line writes as >0.
   rg.occurrence.push((1 << 16) | 0xFFFF);
   Molecule *frag = new Molecule();
   frag->addAtom(8);
   frag->addAttachmentPoint(1, 0);
   rg.fragments.add(frag);
   mol.rgroups.getRGroup(2); // no fragments: nothing written for it

   // The header is written once, in the HDR block, and the root and the fragment follow as bare
   // tables. The LOG line belongs to the root's table, while the fragment has its own APO line.
   EXPECT_EQ("$MDL  REV  1 0100000000\n"
             "$MOL\n"
             "$HDR\n"
             "\n"
             "  -TAVREL-01000000002D\n"
             "\n"
             "$END HDR\n"
             "$CTAB\n"
             "  2  1  0  0  0  0  0  0  0  0999 V2000\n"
             "    0.0000    0.0000    0.0000 R#  0  0  0  0  0  0  0  0  0  0  0  0\n"
             "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
             "  1  2  1  0  0  0  0\n"
             "M  RGP  1   1   1\n"
             "M  LOG  1   1   0   0   >0\n"
             "M  END\n"
             "$END CTAB\n"
             "$RGP\n"
             "   1\n"
             "$CTAB\n"
             "  1  0  0  0  0  0  0  0  0  0999 V2000\n"
             "    0.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
             "M  APO  1   1   1\n"
             "M  END\n"
             "$END CTAB\n"
             "$END RGP\n"
             "$END MOL\n",
             molfileOf(mol));

   // V3000 needs no outer frame: the R-group becomes a block of the file, with its occurrence in
   // RLOGIC. Group 2 has no fragments and is left out here too.
   std::string v3 = molfileOf(mol, inMode(MolfileSaver::MODE_3000));
   EXPECT_EQ(std::string::npos, v3.find("$MDL"));
   EXPECT_EQ((Lines{"M  V30 BEGIN RGROUP 1", "M  V30 RLOGIC 0 0 >0"}),
             (Lines{linesWith(v3, "M  V30 BEGIN RGROUP")[0], linesWith(v3, "M  V30 RLOGIC")[0]}));
   EXPECT_EQ(1u, linesWith(v3, "M  V30 BEGIN RGROUP").size());
}

// Asking for group 1 is enough to create it, and an existing group, even an empty one, brings in
// the RG-file frame. The LOG line and the RGP block appear only for a group that has fragments.
TEST(MolfileSaverTest, EmptyRGroupsStillMakeAnRGFile)
{
   Molecule mol;
   mol.addAtom(6);
   mol.rgroups.getRGroup(1);
   std::string text = molfileOf(mol);
   EXPECT_EQ("$MDL  REV  1 0100000000", linesOf(text)[0]);
   EXPECT_TRUE(linesWith(text, "M  LOG").empty());
   EXPECT_TRUE(linesWith(text, "$RGP").empty());
   EXPECT_EQ("$END MOL", linesOf(text).back());
}

TEST(MolfileSaverTest, OccurrenceRanges)
{
   Molecule mol;
   mol.addAtom(6);
   struct Case
   {
      std::vector<int> ranges;
      std::string log;
   };
   // Equal bounds give one number and a lower bound of zero gives "less than", so 4, which is 0 to
   // 4, becomes <5. An open upper end gives "more than": 2 and up becomes >1. Zero with an open
   // end is spelled out as 0-65535, and a group without ranges leaves the field blank.
   const Case cases[] = {
       {{(1 << 16) | 1, 4, (2 << 16) | 0xFFFF, (3 << 16) | 5}, "M  LOG  1   1   0   0  1,<5,>1,3-5"},
       {{0xFFFF}, "M  LOG  1   1   0   0  0-65535"},
       {{0}, "M  LOG  1   1   0   0    0"},
       {{}, "M  LOG  1   1   0   0     "},
   };
   for (const Case &c : cases)
   {
      RGroup &rg = mol.rgroups.getRGroup(1);
      // Every case uses the same group, so the ranges and the fragment of the case before have to
      // go first.
      rg.clear();
      for (int v : c.ranges)
         rg.occurrence.push(v);
      // A group without fragments gets no LOG line at all. An empty molecule is enough to bring
      // the line out.
      rg.fragments.add(new Molecule());
      EXPECT_EQ((Lines{c.log}), linesWith(molfileOf(mol), "M  LOG"));
   }
}

// The fourth line keeps the V2000 shape, with zeros for the counts and the version at its end, so
// that a reader can tell the dialect. The BOND block is written even when there are no bonds.
TEST(MolfileSaverTest, V3000Table)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).done();
   EXPECT_EQ("\n"
             "  -TAVREL-01000000002D\n"
             "\n"
             "  0  0  0  0  0  0  0  0  0  0  0 V3000\n"
             "M  V30 BEGIN CTAB\n"
             "M  V30 COUNTS 1 0 0 0 0\n"
             "M  V30 BEGIN ATOM\n"
             "M  V30 1 C 0.000000 0.000000 0.000000 0\n"
             "M  V30 END ATOM\n"
             "M  V30 BEGIN BOND\n"
             "M  V30 END BOND\n"
             "M  V30 END CTAB\n"
             "M  END\n",
             molfileOf(mol, inMode(MolfileSaver::MODE_3000)));
}

TEST(MolfileSaverTest, V3000LongLines)
{
   Molecule mol;
   std::string label(119, 'q'); // "1 " + label + " 0.000000 0.000000 0.000000 0" = 150
   MoleculeBuilder(mol).atom(6).pseudo(label.c_str()).done();
   std::string text = "1 " + label + " 0.000000 0.000000 0.000000 0";
   ASSERT_EQ(150u, text.size());
   // Only the first piece starts with the atom number, so one match shows that the atom was
   // written once. The pieces after it are checked in the joined text below.
   Lines lines = linesWith(ctabOf(mol), "M  V30 1 q");
   ASSERT_EQ(1u, lines.size());
   std::string all = ctabOf(mol);
   EXPECT_NE(std::string::npos, all.find("M  V30 " + text.substr(0, 70) + "-\nM  V30 " + text.substr(70, 70) +
                                         "-\nM  V30 " + text.substr(140) + "\n"));

   Molecule exact;
   std::string label70(39, 'q'); // a line of 70 characters stays whole
   MoleculeBuilder(exact).atom(6).pseudo(label70.c_str()).done();
   EXPECT_NE(std::string::npos, ctabOf(exact).find("M  V30 1 " + label70 + " 0.000000 0.000000 0.000000 0\n"));
}

// A valence of zero is written as VAL=-1 and both attachment points together as ATTCHPT=-1, where
// V2000 uses 15 and 3. Single points are written as bits, so point 2 gives 2 and point 3 gives 4.
TEST(MolfileSaverTest, V3000AtomKeywords)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(8).atom(7, 0, 15).atom(6, 0, 0, 3).bond(0, 1).bond(1, 2).done();
   mol.setExplicitValence(0, 0);
   mol.setExplicitValence(1, 4);
   mol.addAttachmentPoint(1, 0);
   mol.addAttachmentPoint(2, 0);
   mol.addAttachmentPoint(2, 1);
   mol.addAttachmentPoint(3, 2);
   Lines lines = linesOf(ctabOf(mol));
   EXPECT_EQ("M  V30 1 O 0.000000 0.000000 0.000000 0 VAL=-1 ATTCHPT=-1", lines[3]);
   EXPECT_EQ("M  V30 2 N 0.000000 0.000000 0.000000 0 MASS=15 VAL=4 ATTCHPT=2", lines[4]);
   EXPECT_EQ("M  V30 3 C 0.000000 0.000000 0.000000 0 RAD=3 ATTCHPT=4", lines[5]);

   // aromatic heteroatoms of a molecule: a Kekulé form tells their
   // hydrogens, no count is stated
   Molecule pyrrole;
   loadSmiles("c1cc[nH]c1", pyrrole);
   EXPECT_EQ("M  V30 4 N 0.000000 0.000000 0.000000 0", linesOf(ctabOf(pyrrole))[6]);
   Molecule pyridine;
   loadSmiles("c1ccncc1", pyridine);
   EXPECT_EQ("M  V30 4 N 0.000000 0.000000 0.000000 0", linesOf(ctabOf(pyridine))[6]);
}

// A molecule file holds a plain molecule: bond orders of one Kekulé form,
// no hydrogen-count column, and a valence only where the reader's rules
// would give the atom other hydrogens.
TEST(MolfileSaverTest, MoleculesAreWrittenWithPlainBondOrders)
{
   // The expected numbers are those of the file read back. For example, pyridine has three double
   // bonds in its Kekulé form, and the pyridone in the table has two in the ring and one to
   // oxygen. In the last row the double bonds of sulfur add up to 4 and its two hydrogens make 6,
   // so the valence has to be stated.
   const struct
   {
      const char *smiles;
      int doubles, aromatic; // bond types 2 and 4 written
      int valences;          // atoms with a valence stated
   } rows[] = {
       {"c1ccncc1", 3, 0, 0},
       {"c1cc[nH]c1", 2, 0, 0},
       {"C1=CNC=C1", 2, 0, 0},
       {"[nH]1c(nc2c1cccc2)C(=Cc3c([nH]c4c3cccc4)C)C#N", 9, 0, 0},
       {"O=c1cccc[nH]1", 3, 0, 0},
       {"c1ccc2ccccc2c1", 5, 0, 0},
       {"[O-][n+]1ccccc1", 3, 0, 0},
       // five aromatic carbons have no Kekulé form
       {"c1cccc1", 0, 5, 0},
       // five hydrogens on phosphorus: not the reader's first valence
       {"[PH5]", 0, 0, 1},
       {"O=[SH2]=O", 2, 0, 1},
   };
   for (const auto &row : rows)
   {
      SCOPED_TRACE(row.smiles);
      Molecule mol;
      loadSmiles(row.smiles, mol);
      for (int mode : {MolfileSaver::MODE_2000, MolfileSaver::MODE_3000})
      {
         SCOPED_TRACE(mode);
         std::string text = molfileOf(mol, inMode(mode));
         Molecule back;
         loadText(text, back);
         int doubles = 0, aromatic = 0;
         for (int b = back.edgeBegin(); b != back.edgeEnd(); b = back.edgeNext(b))
         {
            doubles += back.getBondOrder(b) == 2;
            aromatic += back.getBondOrder(b) == AROMATIC_BOND_ORDER;
         }
         EXPECT_EQ(doubles, row.doubles);
         EXPECT_EQ(aromatic, row.aromatic);
         int valences = 0, hcounts = 0;
         // Atoms are compared by index, which works because the file keeps their order. A valence
         // or hydrogen count is set in the loaded molecule only if the text gave one, so these
         // sums count what the writer stated.
         for (int a = back.vertexBegin(); a != back.vertexEnd(); a = back.vertexNext(a))
         {
            valences += back.isExplicitValenceSet(a);
            hcounts += back.isImplicitHSet(a);
            EXPECT_EQ(back.getImplicitH_NoThrow(a, -1), mol.getImplicitH_NoThrow(a, -1)) << "atom " << a;
         }
         EXPECT_EQ(valences, row.valences);
         // only atoms left aromatic need a stated count, and a carbon of
         // two aromatic bonds has its hydrogen from the reader's rules
         EXPECT_EQ(hcounts, 0);
      }
   }
}

// V3000 atom lines have no alias to fall back on, so a label that collides with an element, a
// query symbol or the list syntax is refused. Cl and Q can be saved in V2000 for that reason, and
// 'q' fits its symbol field, but all three fail here. The match respects case, so cl is accepted.
TEST(MolfileSaverTest, V3000PseudoAtomThatReadsBackOtherwise)
{
   const char *bad[] = {"C", "Cl", "A", "Q", "X", "D", "R#", "NOT", "a b", "x[1]", "'q'"};
   for (const char *label : bad)
   {
      Molecule mol;
      MoleculeBuilder(mol).atom(6).pseudo(label).done();
      EXPECT_EQ("molfile saver: can not save pseudo-atom '" + std::string(label) +
                    "': the label would read back as another atom",
                errorOf([&] { ctabOf(mol); }))
          << label;
   }
   Molecule mol;
   MoleculeBuilder(mol).atom(6).pseudo("cl").done();
   EXPECT_EQ("M  V30 1 cl 0.000000 0.000000 0.000000 0", linesOf(ctabOf(mol))[3]);
}

TEST(MolfileSaverTest, V3000Collections)
{
   using MS = MoleculeStereocenters;
   Molecule mol;
   // Each centre is added together with three neighbours, so centre k has index 4k and is atom 4k
   // + 1 in the file: the nine centres are atoms 1, 5, 9 and so on up to 33. The types are
   // interleaved to show that the writer gathers the members of each group.
   const int types[][2] = {{MS::STEREO_TYPE_ABS, 0}, {MS::STEREO_TYPE_AND, 2}, {MS::STEREO_TYPE_ABS, 0},
                           {MS::STEREO_TYPE_AND, 1}, {MS::STEREO_TYPE_AND, 2}, {MS::STEREO_TYPE_ABS, 0},
                           {MS::STEREO_TYPE_AND, 1}, {MS::STEREO_TYPE_ANY, 0}, {MS::STEREO_TYPE_OR, 3}};
   std::vector<int> centers;
   for (const auto &t : types)
   {
      int center = mol.addAtom(6);
      int n[3];
      int wedge = -1;
      for (int j = 0; j < 3; j++)
      {
         int bond = mol.addBond(center, n[j] = mol.addAtom(j == 0 ? 9 : j == 1 ? 17 : 35), 1);
         wedge = wedge < 0 ? bond : wedge;
      }
      addStereocenter(mol, center, {n[0], n[1], n[2], -1}, 0, t[0], t[1]);
      // a centre is listed where the file states it: by a wedge from it,
      // in a drawing
      mol.setBondDirection(wedge, BaseMolecule::BOND_DIR_UP);
      // Each centre gets a row of its own, 3 units above the one before, so no two atoms share a
      // spot. The row comes from the size of centers, which is why the push_back has to stay after
      // these lines.
      mol.setAtomXyz(center, 0, 3.0f * (float)centers.size(), 0);
      for (int j = 0; j < 3; j++)
         mol.setAtomXyz(n[j], (float)(j + 1), 3.0f * (float)centers.size() + (float)j, 0);
      centers.push_back(center);
   }
   highlight(mol, {1, 4}, {2});
   std::string text = ctabOf(mol);
   // Absolute centres are atoms 1, 9 and 21. AND group 2 is listed before group 1 because it
   // occurs first among the centres. The ANY centre, atom 29, belongs to no collection.
   // Highlighted indices are shifted by one, and bonds come before atoms.
   EXPECT_EQ((Lines{"M  V30 MDLV30/STEABS ATOMS=(3 1 9 21)", "M  V30 MDLV30/STERAC2 ATOMS=(2 5 17)",
                    "M  V30 MDLV30/STERAC1 ATOMS=(2 13 25)", "M  V30 MDLV30/STEREL3 ATOMS=(1 33)",
                    "M  V30 MDLV30/HILITE BONDS=(1 3)", "M  V30 MDLV30/HILITE ATOMS=(2 2 5)"}),
             linesWith(text, "M  V30 MDLV30/"));
   EXPECT_EQ("M  V30 1 C 0.000000 0.000000 0.000000 0 CFG=1", linesOf(text)[3]);

   Molecule any;
   int c = any.addAtom(6);
   int n[3];
   for (int j = 0; j < 3; j++)
      any.addBond(c, n[j] = any.addAtom(9 + j), 1);
   addStereocenter(any, c, {n[0], n[1], n[2], -1}, 0, MS::STEREO_TYPE_ANY);
   std::string t2 = ctabOf(any);
   // A centre of type ANY still opens the collection block but adds no entry to it. Its state is
   // told by CFG=3 in the atom line.
   EXPECT_NE(std::string::npos, t2.find("M  V30 BEGIN COLLECTION\nM  V30 END COLLECTION\n"));
   EXPECT_NE(std::string::npos, t2.find(" CFG=3\n"));

   // without a wedge or 3D coordinates the reader would not know the centre,
   // and would refuse its enhanced stereo: it is left out
   Molecule flat;
   c = flat.addAtom(6);
   for (int j = 0; j < 3; j++)
      flat.addBond(c, n[j] = flat.addAtom(9 + j), 1);
   addStereocenter(flat, c, {n[0], n[1], n[2], -1}, 0, MS::STEREO_TYPE_OR, 1);
   EXPECT_EQ(Lines{}, linesWith(ctabOf(flat), "M  V30 MDLV30/"));
   // 3D coordinates that make the atom a centre
   flat.setAtomXyz(n[0], 0, 0, 1);
   flat.setAtomXyz(n[1], 0.94f, 0, -0.33f);
   flat.setAtomXyz(n[2], -0.47f, 0.82f, -0.33f);
   EXPECT_EQ(Lines{}, linesWith(ctabOf(flat), "M  V30 MDLV30/")) << "a reaction's molecule gets no 3D centres";
   EXPECT_EQ(Lines{"M  V30 MDLV30/STEREL1 ATOMS=(1 1)"}, linesWith(molfileOf(flat, inMode(MolfileSaver::MODE_3000)), "M  V30 MDLV30/"));
   // 3D coordinates that do not (three atoms on one spot): the reader would
   // refuse a group naming it
   flat.setAtomXyz(n[1], 0, 0, 0);
   flat.setAtomXyz(n[2], 0, 0, 0);
   EXPECT_EQ(Lines{}, linesWith(molfileOf(flat, inMode(MolfileSaver::MODE_3000)), "M  V30 MDLV30/"));
}

// The groups are numbered by kind and not by the order of adding: generic, superatom, data,
// repeating unit, multiple. The data group is added first and still gets number 3.
TEST(MolfileSaverTest, V3000SGroups)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(6).atom(8).bond(0, 1).bond(1, 2).done();
   int d = addSGroup(mol.data_sgroups, {0});
   mol.data_sgroups[d].field_name.readString("my field", true);
   // Each line of the data becomes its own FIELDDATA. The line feed at the end closes the third
   // line and must not produce an empty fourth one.
   mol.data_sgroups[d].data.readString("one\ntwo\nthree\n", true);
   int s = addSGroup(mol.superatoms, {2}, {1});
   mol.superatoms[s].label.readString("OH", true);
   mol.superatoms[s].attachment_bond = 1;
   int g = addSGroup(mol.generic_sgroups, {1});
   // push returns one bracket, an array of two points, and br is a reference to it, so the two
   // calls below write into the group itself. BRKXYZ then adds z = 0 to both points and a third
   // point of zeros, which makes nine numbers.
   Vec2f(&br)[2] = mol.generic_sgroups[g].brackets.push();
   br[0].set(1, 2);
   br[1].set(3, 4);
   int m = addSGroup(mol.multiple_groups, {0, 1});
   mol.multiple_groups[m].parent_atoms.push(0);
   mol.multiple_groups[m].multiplier = 2;
   int r = addSGroup(mol.repeating_units, {1}, {0, 1});
   mol.repeating_units[r].connectivity = BaseMolecule::RU_HEAD_TO_TAIL;
   mol.repeating_units[r].subscript.readString("n", true);

   std::string text = ctabOf(mol);
   std::string dat = "3 DAT 3 ATOMS=(1 1) FIELDNAME=\"my field\" FIELDDISP=\"    0.0000    0.0000    AA    ALL  1"
                     "       1  \" FIELDDATA=\"one\" FIELDDATA=\"two\" FIELDDATA=\"three\"";
   EXPECT_NE(std::string::npos, text.find(split70(dat))) << text;
   EXPECT_NE(std::string::npos,
             text.find("M  V30 BEGIN SGROUP\n" +
                       split70("1 GEN 1 ATOMS=(1 2) BRKXYZ=(9 1.000000 2.000000 0.000000 3.000000 4.000000 0.000000 "
                               "0.000000 0.000000 0.000000)") +
                       "M  V30 2 SUP 2 ATOMS=(1 3) BONDS=(1 2) XBONDS=(1 2) LABEL=OH ESTATE=E\n"))
       << text;
   EXPECT_NE(std::string::npos, text.find("M  V30 4 SRU 4 ATOMS=(1 2) BONDS=(2 1 2) CONNECT=HT LABEL=n\n"));
   EXPECT_NE(std::string::npos, text.find("M  V30 5 MUL 5 ATOMS=(2 1 2) PATOMS=(1 1) MULT=2\nM  V30 END SGROUP\n"));
   EXPECT_EQ("M  V30 COUNTS 3 2 5 0 0", linesOf(text)[1]);

   // Quotes are put around a value only when it needs them: the space in "my field" did, a single
   // word does not.
   mol.data_sgroups[d].field_name.readString("plain", true);
   EXPECT_NE(std::string::npos, ctabOf(mol).find(" FIELDNAME=plain FIELDDISP="));
}

// The V2000 order is superatom, repeating unit, multiple group, generic, again whatever the order
// of adding. STY, SLB and SCN lines cover several groups at once and come first; the remaining
// lines follow group by group. SMT serves three kinds: it holds the label, the subscript or the
// multiplier.
TEST(MolfileSaverTest, V2000SGroupLines)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(6).atom(8).bond(0, 1).bond(1, 2).done();
   int r = addSGroup(mol.repeating_units, {1}, {0, 1});
   mol.repeating_units[r].connectivity = BaseMolecule::RU_HEAD_TO_HEAD;
   mol.repeating_units[r].subscript.readString("n", true);
   int s = addSGroup(mol.superatoms, {2}, {1});
   mol.superatoms[s].label.readString("OH", true);
   mol.superatoms[s].attachment_bond = 1;
   mol.superatoms[s].bond_vector.set(1, -0.5f);
   int m = addSGroup(mol.multiple_groups, {0, 1});
   mol.multiple_groups[m].parent_atoms.push(0);
   mol.multiple_groups[m].multiplier = 2;
   int g = addSGroup(mol.generic_sgroups, {0});
   Vec2f(&br)[2] = mol.generic_sgroups[g].brackets.push();
   br[0].set(1, 2);
   br[1].set(3, 4);

   std::string text = molfileOf(mol);
   size_t from = text.find("M  STY");
   ASSERT_NE(std::string::npos, from);
   // The comparison runs from the first STY line to the end of the file, so an extra or misplaced
   // property line fails as well.
   EXPECT_EQ("M  STY  4   1 SUP   2 SRU   3 MUL   4 GEN\n"
             "M  SLB  4   1   1   2   2   3   3   4   4\n"
             "M  SCN  1   2 HH \n"
             "M  SAL   1  1   3\n"
             "M  SBL   1  1   2\n"
             "M  SMT   1 OH\n"
             "M  SBV   1   2    1.0000   -0.5000\n"
             "M  SAL   2  1   2\n"
             "M  SBL   2  2   1   2\n"
             "M  SMT   2 n\n"
             "M  SAL   3  2   1   2\n"
             "M  SPA   3  1   1\n"
             "M  SMT   3 2\n"
             "M  SAL   4  1   1\n"
             "M  SDI   4  4    1.0000    2.0000    3.0000    4.0000\n"
             "M  END\n",
             text.substr(from));
}

TEST(MolfileSaverTest, LocaleDoesNotReachTheText)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).xyz(1.25f, -0.5f).done();
   std::string plain = molfileOf(mol);
   std::string v3 = molfileOf(mol, inMode(MolfileSaver::MODE_3000));
   std::string ctab = ctabOf(mol);
   // The reference texts have to be made before this object, because it switches the locale for as
   // long as it lives.
   CommaLocale comma;
   // Without such a locale on the machine the comparisons would hold trivially, so the test is
   // skipped instead of passing.
   if (!comma.ok())
      GTEST_SKIP() << "no comma locale installed";
   EXPECT_EQ(plain, molfileOf(mol));
   EXPECT_EQ(v3, molfileOf(mol, inMode(MolfileSaver::MODE_3000)));
   // the reaction writer's tables follow the caller's locale
   EXPECT_NE(std::string::npos, ctabOf(mol).find("M  V30 1 C 1,250000 -0,500000 0,000000 0\n"));
   EXPECT_NE(ctab, ctabOf(mol));
}
