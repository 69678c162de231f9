// Damaged and hostile Molfiles: short property lines, numbers outside their
// tables, negative and huge counts, R-group numbers beyond the R-site bits;
// line ends of every kind give the same molecule; a warm loader allocates
// nothing per molecule.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "test_molfile_loader_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   std::string replaced(std::string s, const char *key, const std::string &value)
   {
      // The search goes on behind the inserted value, so a value that contains the key is not
      // replaced again and the loop ends. Without the key the text comes back unchanged.
      for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
         s.replace(at, strlen(key), value);
      return s;
   }

   // Right-aligned in three columns, the way V2000 lines hold numbers: 4 becomes two blanks and
   // the digit.
   std::string field3(int v)
   {
      char buf[8];
      snprintf(buf, sizeof(buf), "%3d", v);
      return buf;
   }

   // The tests vary the first symbol: "R#" gives the M  RGP lines an R-site to work on, and "L"
   // gives M  ALS a list atom.
   std::vector<std::string> threeAtoms(const char *first = "C")
   {
      return {atomLine(0, 0, first), atomLine(1, 0, "N"), atomLine(2, 0, "O")};
   }

   // --- short property lines ---------------------------------------------------------------------------------------

   TEST(MolfileLoaderHostile, PropertyLinesShorterThanTheirCount)
   {
      // each line announces two entries and holds one; "M  END" follows
      struct Case
      {
         // The last line is the one under test; lines before it declare the S-groups that it
         // refers to.
         std::vector<std::string> props;
         bool query;
         // The whole message is compared, so rewording it in the loader means changing it here
         // too.
         const char *error;
      } cases[] = {
          {{"M  CHG  2   1   1"}, false, "molfile loader: M  CHG: 2 entries announced, the line holds fewer"},
          {{"M  RAD  2   1   2"}, false, "molfile loader: M  RAD: 2 entries announced, the line holds fewer"},
          {{"M  ISO  2   1  13"}, false, "molfile loader: M  ISO: 2 entries announced, the line holds fewer"},
          {{"M  APO  2   1   1"}, false, "molfile loader: M  APO: 2 entries announced, the line holds fewer"},
          {{"M  RGP  2   1   1"}, false, "molfile loader: M  RGP: 2 entries announced, the line holds fewer"},
          {{"M  SUB  2   1   1"}, true, "molfile loader: M  SUB: 2 entries announced, the line holds fewer"},
          {{"M  RBC  2   1   2"}, true, "molfile loader: M  RBC: 2 entries announced, the line holds fewer"},
          {{"M  UNS  2   1   1"}, true, "molfile loader: M  UNS: 2 entries announced, the line holds fewer"},
          {{"M  STY  2   1 SUP"}, false, "molfile loader: M  STY: 2 entries announced, the line holds fewer"},
          {{"M  AAL   1  2   2   1"}, false, "molfile loader: M  AAL: 2 entries announced, the line holds fewer"},
          {{"M  STY  1   1 SUP", "M  SAL   1  2   1"}, false,
           "molfile loader: M  SAL: 2 entries announced, the line holds fewer"},
          {{"M  STY  1   1 SUP", "M  SBL   1  2   1"}, false,
           "molfile loader: M  SBL: 2 entries announced, the line holds fewer"},
          {{"M  STY  1   1 MUL", "M  SPA   1  2   1"}, false,
           "molfile loader: M  SPA: 2 entries announced, the line holds fewer"},
          {{"M  STY  2   1 SRU   2 SRU", "M  SCN  2   1 HT "}, false,
           "molfile loader: M  SCN: 2 entries announced, the line holds fewer"},
          {{"M  STY  1   1 SUP", "M  SDI   1  4    1.0000    2.0000    3.0000"}, false,
           "scanner: readFloat(): error parsing"},
          {{"M  ALS   1  2 F C   "}, true, "molfile loader: atom list: can not read element #1"},
          {{"M  CHG  1   1"}, false, "molfile loader: M  CHG: 1 entries announced, the line holds fewer"},
          {{"M  CHG"}, false, "scanner: BufferScanner::read() error"},
          {{"M  CHG -1"}, false, "molfile loader: M  CHG: negative count -1"},
          {{"M  STY -2"}, false, "molfile loader: M  STY: negative count -2"},
          {{"M  ALS   1 -1 F "}, true, "molfile loader: M  ALS: negative count -1"},
          {{"M  $3D -1"}, true, "molfile loader: M  $3D: negative count -1"},
      };

      for (const Case &c : cases)
      {
         SCOPED_TRACE(c.props.back());
         // The L atom goes with the query cases and the R# atom with the plain ones, matching the
         // kind of load chosen below.
         std::vector<std::string> atoms = threeAtoms(c.query ? "L" : "R#");
         // loadFailure() returns an empty string when the load succeeds, so a line that is
         // silently accepted fails the comparison as well.
         EXPECT_EQ(c.error, loadFailure(molfile2000(atoms, {bondLine(1, 2, 1), bondLine(2, 3, 1)}, c.props), c.query));
      }
   }

   // --- atom, bond and S-group numbers outside the table -----------------------------------------------------------

   TEST(MolfileLoaderHostile, NumbersOutsideTheTable)
   {
      // %A is an atom number, %B a bond number, %S an S-group number; the
      // table has 3 atoms, 2 bonds and 1 S-group
      struct Case
      {
         std::vector<std::string> props;
         bool query;
         // The place named in the message, between "molfile loader: " and the number that is
         // refused.
         const char *where;
      } cases[] = {
          {{"M  CHG  1 %A   1"}, false, "M  CHG"},
          {{"M  RAD  1 %A   2"}, false, "M  RAD"},
          {{"M  ISO  1 %A  13"}, false, "M  ISO"},
          {{"M  APO  1 %A   1"}, false, "M  APO"},
          {{"M  RGP  1 %A   1"}, false, "M  RGP"},
          {{"M  AAL %A  1   2   1"}, false, "M  AAL"},
          {{"M  AAL   1  1 %A   1"}, false, "M  AAL"},
          {{"A  %A", "Ph"}, false, "alias"},
          {{"M  STY  1   1 SUP", "M  SAL   1  1 %A"}, false, "M  SAL"},
          {{"M  STY  1   1 MUL", "M  SPA   1  1 %A"}, false, "M  SPA"},
          {{"M  STY  1   1 SUP", "M  SBL   1  1 %B"}, false, "M  SBL"},
          {{"M  STY  1   1 SUP", "M  SBV   1 %B    1.0000    1.0000"}, false, "M  SBV"},
          {{"M  STY  1   1 SUP", "M  SAL %S  1   1"}, false, "M  SAL"},
          {{"M  STY  1   1 SUP", "M  SBL %S  1   1"}, false, "M  SBL"},
          {{"M  STY  1   1 DAT", "M  SDT %S name"}, false, "M  SDT"},
          {{"M  STY  1   1 DAT", "M  SED %S data"}, false, "M  SED"},
          {{"M  STY  1   1 DAT", "M  SDD %S     1.0000    1.0000    AAU"}, false, "M  SDD"},
          {{"M  STY  1   1 SUP", "M  SMT %S OH"}, false, "M  SMT"},
          {{"M  STY  1   1 SRU", "M  SCN  1 %S HT "}, false, "M  SCN"},
          {{"M  ALS %A  1 F C   "}, true, "M  ALS"},
          {{"M  SUB  1 %A   2"}, true, "M  SUB"},
          {{"M  RBC  1 %A   2"}, true, "M  RBC"},
          {{"M  UNS  1 %A   1"}, true, "M  UNS"},
          {{"M  MRV SMA %A [#7]"}, true, "M  MRV SMA"},
      };

      for (const Case &c : cases)
      {
         // Each line is tried on both sides of the valid range: first with 0, then with the number
         // just past the end.
         for (int low : {1, 0})
         {
            // With 3 atoms, 2 bonds and 1 S-group the first numbers past the end are 4, 3 and 2.
            int atom = low ? 0 : 4, bond = low ? 0 : 3, sgroup = low ? 0 : 2;
            std::vector<std::string> props;
            for (std::string p : c.props)
               props.push_back(replaced(replaced(replaced(p, "%A", field3(atom)), "%B", field3(bond)), "%S",
                                        field3(sgroup)));
            SCOPED_TRACE(props.back());
            std::string failure = loadFailure(
                molfile2000(threeAtoms(c.query ? "L" : "R#"), {bondLine(1, 2, 1), bondLine(2, 3, 1)}, props), c.query);

            std::string what = props.back().find("%") != std::string::npos ? "" : props.back();
            // The kind of number is taken from the pattern, since the placeholders are gone from
            // props. The alias case ends with its text line, which holds no placeholder, and so
            // falls to the atom branch as it should.
            bool on_sgroup = c.props.back().find("%S") != std::string::npos;
            bool on_bond = c.props.back().find("%B") != std::string::npos;
            // The upper bounds in the expected text are the sizes of the table built above; adding
            // an atom or a bond there changes the messages.
            std::string expected = "molfile loader: " + std::string(c.where) + ": ";
            if (on_sgroup)
               expected += "S-group number " + std::to_string(sgroup) + " is out of range (1 to 1)";
            else if (on_bond)
               expected += "bond number " + std::to_string(bond) + " is out of range (1 to 2)";
            else
               expected += "atom number " + std::to_string(atom) + " is out of range (1 to 3)";
            EXPECT_EQ(expected, failure);
         }
      }

      // The bond block is checked apart from the property lines: here the second end of the only
      // bond is out of range.
      for (int atom : {0, 4})
      {
         EXPECT_EQ("molfile loader: bond block: atom number " + std::to_string(atom) + " is out of range (1 to 3)",
                   loadFailure(molfile2000(threeAtoms(), {bondLine(1, atom, 1)})));
      }
   }

   TEST(MolfileLoaderHostile, NumbersOutsideTheV3000Table)
   {
      // Cases that test something other than atoms or bonds reuse these two valid lists, so that
      // the fault they contain is the only reason to fail. Valid numbers are 1 to 3 for atoms and
      // 1 to 2 for bonds.
      std::vector<std::string> atoms = {"1 R# 0 0 0 0", "2 C 1 0 0 0", "3 O 2 0 0 0"};
      std::vector<std::string> bonds = {"1 1 1 2", "2 1 2 3"};

      struct Case
      {
         std::vector<std::string> atoms;
         std::vector<std::string> bonds;
         // Complete blocks including their BEGIN and END lines, because ctab3000() adds the "M
         // V30 " prefix to atoms and bonds but copies the blocks as they are.
         std::vector<std::string> blocks;
         const char *error;
      } cases[] = {
          {atoms, {"1 1 1 0"}, {}, "molfile loader: V3000 bond: atom number 0 is out of range (1 to 3)"},
          {atoms, {"1 1 4 1"}, {}, "molfile loader: V3000 bond: atom number 4 is out of range (1 to 3)"},
          {{"1 R# 0 0 0 0 ATTCHORD=(2 0 1)", "2 C 1 0 0 0", "3 O 2 0 0 0"}, bonds, {},
           "molfile loader: ATTCHORD: atom number 0 is out of range (1 to 3)"},
          {{"1 R# 0 0 0 0 ATTCHORD=(2 2 0)", "2 C 1 0 0 0", "3 O 2 0 0 0"}, bonds, {},
           "molfile loader: ATTCHORD: attachment order 0 is out of range (1 to 3)"},
          {atoms, bonds, {"M  V30 BEGIN COLLECTION", "M  V30 MDLV30/STERAC1 ATOMS=(1 4)", "M  V30 END COLLECTION"},
           "molfile loader: MDLV30/STERAC: atom number 4 is out of range (1 to 3)"},
          {atoms, bonds, {"M  V30 BEGIN COLLECTION", "M  V30 MDLV30/STEABS ATOMS=(1 0)", "M  V30 END COLLECTION"},
           "molfile loader: MDLV30/STEABS: atom number 0 is out of range (1 to 3)"},
          {atoms, bonds, {"M  V30 BEGIN COLLECTION", "M  V30 MDLV30/HILITE ATOMS=(1 4)", "M  V30 END COLLECTION"},
           "molfile loader: MDLV30/HILITE: atom number 4 is out of range (1 to 3)"},
          {atoms, bonds, {"M  V30 BEGIN COLLECTION", "M  V30 MDLV30/HILITE BONDS=(1 3)", "M  V30 END COLLECTION"},
           "molfile loader: MDLV30/HILITE: bond number 3 is out of range (1 to 2)"},
          {atoms, bonds, {"M  V30 BEGIN SGROUP", "M  V30 1 SUP 0 ATOMS=(1 4)", "M  V30 END SGROUP"},
           "molfile loader: S-group ATOMS: atom number 4 is out of range (1 to 3)"},
          {atoms, bonds, {"M  V30 BEGIN SGROUP", "M  V30 1 MUL 0 PATOMS=(1 0)", "M  V30 END SGROUP"},
           "molfile loader: S-group PATOMS: atom number 0 is out of range (1 to 3)"},
          {atoms, bonds, {"M  V30 BEGIN SGROUP", "M  V30 1 SUP 0 XBONDS=(1 3)", "M  V30 END SGROUP"},
           "molfile loader: S-group XBONDS: bond number 3 is out of range (1 to 2)"},
          {atoms, bonds, {"M  V30 BEGIN SGROUP", "M  V30 1 DAT 0 ATOMS=(1 0)", "M  V30 END SGROUP"},
           "molfile loader: S-group ATOMS: atom number 0 is out of range (1 to 3)"},
      };

      for (const Case &c : cases)
      {
         SCOPED_TRACE(c.error);
         // The first number in a list is its length: ATOMS=(1 4) is one entry, atom 4, and
         // ATTCHORD=(2 2 0) is two entries, atom 2 with attachment order 0.
         EXPECT_EQ(c.error, loadFailure(molfile3000(c.atoms, c.bonds, c.blocks)));
      }
   }

   // --- negative and huge counts -----------------------------------------------------------------------------------

   long maxRssKb()
   {
      // getrusage() reports the peak resident size of the process, in kilobytes on Linux. The peak
      // does not go down when memory is freed, so a large buffer that lived only briefly still
      // shows.
      struct rusage usage;
      getrusage(RUSAGE_SELF, &usage);
      return usage.ru_maxrss;
   }

   TEST(MolfileLoaderHostile, NegativeAndHugeCounts)
   {
      // The V2000 style counts line holds zeros and the V3000 mark; the counts that matter to
      // these cases stand in the COUNTS line of the table.
      std::string header = std::string("name\n\n\n") + countsLine(0, 0, 0, "V3000") + "\n";
      std::string atoms = "M  V30 BEGIN ATOM\nM  V30 1 C 0 0 0 0\nM  V30 2 O 1 0 0 0\nM  V30 END ATOM\n";

      struct Case
      {
         std::string text;
         // An empty string means that the text must load, as with ATTCHPT=2147483647, the largest
         // 32-bit int: a big value that is not a count is no error.
         const char *error;
      } cases[] = {
          {header + "M  V30 BEGIN CTAB\nM  V30 COUNTS 2000000000 0 0 0 0\n" + atoms + "M  V30 END CTAB\nM  END\n",
           "scanner: readInt(): error parsing "},
          {header + "M  V30 BEGIN CTAB\nM  V30 COUNTS 100000000 0 0 0 0\n" + atoms, "scanner: readInt(): error parsing "},
          {header + "M  V30 BEGIN CTAB\nM  V30 COUNTS 2 100000000 0 0 0\n" + atoms + "M  V30 BEGIN BOND\nM  V30 1 1 1 2\n"
                                                                                      "M  V30 END BOND\n",
           "scanner: readInt(): error parsing "},
          {header + "M  V30 BEGIN CTAB\nM  V30 COUNTS 99999999999999 0 0 0 0\n" + atoms,
           "scanner: readInt(): error parsing "},
          {header + "M  V30 BEGIN CTAB\nM  V30 COUNTS 0 -1 0 0 0\n",
           "molfile loader: negative count in the COUNTS line: 0 atoms, -1 bonds"},
          {molfile3000({"1 C 0 0 0 0", "2 O 1 0 0 0"}, {"1 1 1 2"},
                       {"M  V30 BEGIN COLLECTION", "M  V30 MDLV30/HILITE ATOMS=(2000000000 1 2)",
                        "M  V30 END COLLECTION"}),
           "scanner: readInt(): error parsing "},
          {molfile3000({"1 C 0 0 0 0", "2 O 1 0 0 0"}, {"1 1 1 2"},
                       {"M  V30 BEGIN COLLECTION", "M  V30 MDLV30/STERAC1 ATOMS=(-1)", "M  V30 END COLLECTION"}),
           "molfile loader: MDLV30/STERAC: negative count -1"},
          {molfile3000({"1 C 0 0 0 0", "2 O 1 0 0 0"}, {"1 1 1 2"},
                       {"M  V30 BEGIN SGROUP", "M  V30 1 SUP 0 ATOMS=(2000000000 1)", "M  V30 END SGROUP"}),
           "scanner: readInt(): error parsing "},
          {molfile3000({"1 C 0 0 0 0", "2 O 1 0 0 0"}, {"1 1 1 2"},
                       {"M  V30 BEGIN SGROUP", "M  V30 1 SUP 0 ATOMS=(-2 1)", "M  V30 END SGROUP"}),
           "molfile loader: ATOMS: negative count -2"},
          {molfile3000({"1 C 0 0 0 0", "2 O 1 0 0 0"}, {"1 1 1 2"},
                       {"M  V30 BEGIN SGROUP", "M  V30 1 SUP 0 BRKXYZ=(2000000000 1)", "M  V30 END SGROUP"}),
           "molfile loader: BRKXYZ number is 2000000000 (must be 9)"},
          {molfile3000({"1 R# 0 0 0 0 RGROUPS=(2000000000 1)"}, {}), "scanner: readInt(): error parsing "},
          {molfile3000({"1 R# 0 0 0 0 ATTCHORD=(2000000000 1 1)"}, {}), "scanner: readInt(): error parsing "},
          {molfile3000({"1 C 0 0 0 0 ATTCHPT=2147483647"}, {}), ""},
          {molfile2000({atomLine(0, 0, "C")}, {}, {"M  LOG  1 999   0   0   1"}),
           "molfile loader: M  LOG: R-group number 999 is out of range (1 to 32)"},
          {molfile2000({atomLine(0, 0, "C")}, {}, {"M  LOG  1   0   0   0   1"}),
           "molfile loader: M  LOG: R-group number 0 is out of range (1 to 32)"},
      };

      // Measured once the cases exist, so building their texts counts neither as time nor as
      // memory of the loads.
      long before = maxRssKb();
      auto start = std::chrono::steady_clock::now();
      for (const Case &c : cases)
      {
         SCOPED_TRACE(c.text.substr(0, 120));
         EXPECT_EQ(c.error, loadFailure(c.text));
      }
      // nothing was sized from the counts: no time and no memory to speak of
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
      // The limit is 64 MB. Filling a single byte for each of 100000000 announced atoms would
      // already take about 95 MB, so a buffer sized and filled from a count goes over it.
      EXPECT_LT(maxRssKb() - before, 64 * 1024);
   }

   // --- line ends --------------------------------------------------------------------------------------------------

   std::string withLineEnds(const std::string &text, const char *end)
   {
      // Each "\n" is exchanged, also the one after the "-" of a continued V3000 line, so no line
      // of the result keeps its old end.
      std::string r;
      for (char c : text)
      {
         if (c == '\n')
            r += end;
         else
            r += c;
      }
      return r;
   }

   TEST(MolfileLoaderHostile, LineEndsGiveTheSameMolecule)
   {
      // The lines include free text that runs to the end of the line, such as the alias, the field
      // name and the data. A carriage return left behind by the reader would show up in these
      // first.
      std::string v2000 = molfile2000(
          {atomLine(0, 0, "C"), atomLine(1, 0, "N", 0, 3), atomLine(2, 0, "O"), atomLine(3, 0, "A"),
           atomLine(0.5f, 1, "R#")},
          {bondLine(1, 2, 1), bondLine(2, 3, 2), bondLine(3, 4, 1), bondLine(1, 5, 1)},
          {"A    4", "'Ph'", "M  CHG  1   3  -1", "M  ISO  1   1  13", "M  RGP  1   5   2", "M  STY  1   1 DAT",
           "M  SAL   1  2   1   2", "M  SDT   1 name", "M  SDD   1     1.0000    2.0000    DAU   ALL  1       3",
           "M  SED   1 value", "M  STY  1   2 SRU", "M  SCN  1   2 HT", "M  SMT   2 n", "M  LOG  1   2   0   0   >1"});
      // The RG-file is included because its $ lines are matched as whole keywords outside the
      // connection tables.
      std::string rgfile = "$MDL  REV  1\n$MOL\n$HDR\nrg\n\n\n$END HDR\n$CTAB\n" + countsLine(2, 1) + "\n" +
                           atomLine(0, 0, "R#") + "\n" + atomLine(1, 0, "C") + "\n" + bondLine(1, 2, 1) +
                           "\nM  RGP  1   1   1\nM  END\n$END CTAB\n$RGP\n  1\n$CTAB\n" + countsLine(1, 0) + "\n" +
                           atomLine(0, 0, "O") + "\nM  END\n$END CTAB\n$END RGP\n$END MOL\n";
      // Atom 1 is continued in the middle of a value: "CHG=-" at the end of one line and "1" at
      // the start of the next together make CHG=1, as the final "-" is the continuation mark.
      std::string v3000 =
          "name\n\n\n" + countsLine(0, 0, 0, "V3000") +
          "\nM  V30 BEGIN CTAB\nM  V30 COUNTS 3 2 0 0 0\nM  V30 BEGIN ATOM\nM  V30 1 C 0 0 0 0 -\nM  V30 CHG=-\n"
          "M  V30 1\nM  V30 2 N 1 0 0 0 MASS=15\nM  V30 3 R# 2 0 0 0 RGROUPS=(1 1)\nM  V30 END ATOM\n"
          "M  V30 BEGIN BOND\nM  V30 1 2 1 2\nM  V30 2 1 2 3\nM  V30 END BOND\nM  V30 BEGIN SGROUP\n"
          "M  V30 1 DAT 0 ATOMS=(1 1) FIELDNAME=\"a b\" FIELDDATA=\"x\"\nM  V30 END SGROUP\nM  V30 END CTAB\n"
          "M  V30 BEGIN RGROUP 1\nM  V30 RLOGIC 0 0 1-2\nM  V30 BEGIN CTAB\nM  V30 COUNTS 1 0 0 0 0\n"
          "M  V30 BEGIN ATOM\nM  V30 1 S 0 0 0 0\nM  V30 END ATOM\nM  V30 END CTAB\nM  V30 END RGROUP\nM  END\n";

      for (const std::string *text : {&v2000, &rgfile, &v3000})
      {
         Molecule lf;
         // loadFailure() loads into a molecule of its own and only reports the message; the second
         // load below fills the one that is compared. Checking first turns an exception into a
         // readable failure.
         ASSERT_EQ("", loadFailure(*text)) << *text;
         loadText(*text, lf);
         std::string expected = summary(lf);
         // Makes sure that there is something to compare: two empty molecules would also be equal.
         EXPECT_NE(std::string::npos, expected.find("atom 1"));
         for (const char *end : {"\r\n", "\r"})
         {
            // "\r" has its terminating zero at index 1, where "\r\n" has the newline.
            SCOPED_TRACE(end[1] == 0 ? "CR" : "CRLF");
            Molecule other;
            ASSERT_EQ("", loadFailure(withLineEnds(*text, end)));
            loadText(withLineEnds(*text, end), other);
            EXPECT_EQ(expected, summary(other));
            // summary() gives only the number of S-groups and R-groups, so their contents are
            // compared separately from here on.
            EXPECT_EQ(lf.data_sgroups.size(), other.data_sgroups.size());
            // The two pools are walked in step, which pairs the S-groups by their order in the
            // file.
            for (int i = lf.data_sgroups.begin(), j = other.data_sgroups.begin(); i != lf.data_sgroups.end();
                 i = lf.data_sgroups.next(i), j = other.data_sgroups.next(j))
            {
               EXPECT_EQ(textOf(lf.data_sgroups.at(i).data), textOf(other.data_sgroups.at(j).data));
               EXPECT_EQ(textOf(lf.data_sgroups.at(i).field_name), textOf(other.data_sgroups.at(j).field_name));
               EXPECT_EQ(lf.data_sgroups.at(i).position_code, other.data_sgroups.at(j).position_code);
            }
            if (lf.rgroups.getRGroupCount() > 0)
            {
               EXPECT_EQ(toVector(lf.rgroups.getRGroup(1).occurrence), toVector(other.rgroups.getRGroup(1).occurrence));
               EXPECT_EQ(lf.rgroups.getRGroup(1).fragments.size(), other.rgroups.getRGroup(1).fragments.size());
            }
         }
      }
   }

   // --- no allocation once warm ------------------------------------------------------------------------------------

   TEST(MolfileLoaderHostile, WarmLoadsAllocateNothing)
   {
      std::string text = molfile2000(
          {atomLine(0, 0, "C"), atomLine(1, 0, "N", 0, 3), atomLine(2, 0, "O"), atomLine(0.5f, 1, "Cl")},
          {bondLine(1, 2, 1), bondLine(2, 3, 2), bondLine(1, 4, 1)}, {"M  CHG  1   3  -1", "M  ISO  1   1  13"});
      std::string v3000 = molfile3000({"1 C 0 0 0 0", "2 N 1 0 0 0 CHG=1", "3 O 2 0 0 0"}, {"1 1 1 2", "2 2 2 3"});

      for (const std::string *t : {&text, &v3000})
      {
         // One molecule serves all three rounds, so the third load finds it already filled by the
         // earlier ones.
         Molecule mol;
         for (int round = 0; round < 3; round++)
         {
            BufferScanner scanner(t->data(), (int)t->size());
            // Two rounds warm up and only the third is counted. The reset in each round keeps
            // anything from before out of the result.
            g_allocs = 0;
            g_count_allocs = round == 2;
            {
               // The loader is new in each round, and its construction and destruction fall inside
               // the counted span. Working memory it needs must therefore come from storage that
               // outlives it.
               MolfileLoader loader(scanner);
               loader.loadMolecule(mol);
            }
            // Switched off before the checks, so that allocations made by the test framework are
            // not counted.
            g_count_allocs = false;
         }
         EXPECT_EQ(0, g_allocs.load()) << *t;
         // The V2000 text has 4 atoms and the V3000 text 3. After three loads into the same
         // molecule this also shows that each load replaces the old content, as adding to it would
         // give 12 and 9.
         EXPECT_EQ(4 - (t == &v3000 ? 1 : 0), mol.vertexCount());
      }
   }
} // namespace
