// V3000 connection tables: the block structure, atom types and keywords,
// bond keywords, continued lines, collections, S-groups and R-group blocks,
// and the table entries of the reaction file reader.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test_molfile_loader_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   using QM = QueryMolecule;

   // Turns a constraint's range into text, so a single string comparison covers both the bounds
   // and the case where there is no constraint. SUBST=2 gives "2..2", SUBST=6 gives "6..100",
   // where 100 serves as the open upper end, and SUBST=0 gives "none" because it leaves no
   // constraint on the atom.
   std::string rangeOf(QueryMolecule &q, int atom, int type)
   {
      // The pointer may be null, which the SUBST=0 row depends on, so it has to be tested before
      // the bounds are read.
      QM::Atom *c = q.getAtom(atom).sureConstraint(type);
      if (c == nullptr)
         return "none";
      return std::to_string(c->value_min) + ".." + std::to_string(c->value_max);
   }

   // --- block structure --------------------------------------------------------------------------------------------

   TEST(MolfileLoaderV3000Blocks, Table)
   {
      // Three title lines come first, then a counts line that carries the V3000 mark. Its own
      // counts stay at zero, because the real numbers come from the COUNTS line inside the CTAB
      // block: rows with COUNTS 2 1 load two atoms under this header.
      std::string header = std::string("name\n  program\ncomment\n") + countsLine(0, 0, 0, "V3000") + "\n";
      // This block fits rows whose COUNTS line announces two atoms. Rows that need another number
      // of atoms, or a damaged atom block, write their own lines instead.
      std::string atoms = "M  V30 BEGIN ATOM\nM  V30 1 C 0 0 0 0\nM  V30 2 O 1 0 0 0\nM  V30 END ATOM\n";
      std::string bonds = "M  V30 BEGIN BOND\nM  V30 1 1 1 2\nM  V30 END BOND\n";

      // The rows stop or go wrong at successive points of the block order: CTAB header, COUNTS,
      // atoms, bonds, then the optional blocks. A missing bond block is accepted when zero bonds
      // are announced, but fails when COUNTS promises two. After END CTAB the text may simply end,
      // while a property line such as M  CHG there is refused.
      struct Case
      {
         const char *what;
         std::string text;
         // Compared only for rows that load; failing rows just carry 0 here.
         int atoms;
         // An empty string means the text must load. Otherwise the whole message has to match,
         // including the numbers or the line quoted in it, so rewording a loader message means
         // changing the row as well.
         const char *error;
      } cases[] = {
          {"complete", header + "M  V30 BEGIN CTAB\nM  V30 COUNTS 2 1 0 0 0\n" + atoms + bonds + "M  V30 END CTAB\nM  END\n",
           2, ""},
          {"more text after the counts",
           header + "M  V30 BEGIN CTAB\nM  V30 COUNTS 2 1 0 0 0 REGNO=7\n" + atoms + bonds + "M  V30 END CTAB\nM  END\n",
           2, ""},
          {"empty table without a bond block",
           header + "M  V30 BEGIN CTAB\nM  V30 COUNTS 0 0 0 0 0\nM  V30 BEGIN ATOM\nM  V30 END ATOM\nM  V30 END CTAB\nM  END\n",
           0, ""},
          {"ends after END CTAB", header + "M  V30 BEGIN CTAB\nM  V30 COUNTS 2 1 0 0 0\n" + atoms + bonds + "M  V30 END CTAB\n",
           2, ""},
          {"no CTAB header", header + "M  V30 COUNTS 2 1 0 0 0\n", 0, "molfile loader: error reading CTAB block header"},
          {"bad COUNTS prefix", header + "M  V30 BEGIN CTAB\nM  V30 COUNT 2 1 0 0 0\n", 0,
           "molfile loader: error reading COUNTS line"},
          {"four counts", header + "M  V30 BEGIN CTAB\nM  V30 COUNTS 2 1 0 0\n", 0,
           "molfile loader: error parsing COUNTS line"},
          {"negative count", header + "M  V30 BEGIN CTAB\nM  V30 COUNTS -2 1 0 0 0\n", 0,
           "molfile loader: negative count in the COUNTS line: -2 atoms, 1 bonds"},
          {"no ATOM header", header + "M  V30 BEGIN CTAB\nM  V30 COUNTS 2 1 0 0 0\nM  V30 1 C 0 0 0 0\n", 0,
           "molfile loader: Error reading ATOM block header"},
          {"no ATOM footer",
           header + "M  V30 BEGIN CTAB\nM  V30 COUNTS 1 0 0 0 0\nM  V30 BEGIN ATOM\nM  V30 1 C 0 0 0 0\nM  V30 END CTAB\n", 0,
           "molfile loader: Error reading ATOM block footer"},
          {"bonds announced without a bond block",
           header + "M  V30 BEGIN CTAB\nM  V30 COUNTS 2 2 0 0 0\n" + atoms + "M  V30 END CTAB\nM  END\n", 0,
           "molfile loader: Error reading BOND block header"},
          {"no BOND footer", header + "M  V30 BEGIN CTAB\nM  V30 COUNTS 2 1 0 0 0\n" + atoms +
                                 "M  V30 BEGIN BOND\nM  V30 1 1 1 2\nM  V30 END CTAB\nM  END\n",
           0, "molfile loader: Error reading BOND block footer"},
          {"a 3D block", header + "M  V30 BEGIN CTAB\nM  V30 COUNTS 2 1 0 0 0\n" + atoms + bonds +
                             "M  V30 BEGIN OBJ3D\nM  V30 END OBJ3D\nM  V30 END CTAB\nM  END\n",
           0, "molfile loader: error reading CTAB block footer: M  V30 BEGIN OBJ3D"},
          {"a link node", header + "M  V30 BEGIN CTAB\nM  V30 COUNTS 2 1 0 0 0\n" + atoms + bonds +
                              "M  V30 LINKNODE 1 2 2 1 2 1 2\nM  V30 END CTAB\nM  END\n",
           0, "molfile loader: link nodes are not supported yet (M  V30 LINKNODE 1 2 2 1 2 1 2)"},
          {"two S-group blocks", header + "M  V30 BEGIN CTAB\nM  V30 COUNTS 2 1 0 0 0\n" + atoms + bonds +
                                     "M  V30 BEGIN SGROUP\nM  V30 END SGROUP\nM  V30 BEGIN SGROUP\nM  V30 END SGROUP\n"
                                     "M  V30 END CTAB\nM  END\n",
           0, "molfile loader: SGROUP block has already been parsed"},
          {"two collection blocks", header + "M  V30 BEGIN CTAB\nM  V30 COUNTS 2 1 0 0 0\n" + atoms + bonds +
                                        "M  V30 BEGIN COLLECTION\nM  V30 END COLLECTION\nM  V30 BEGIN COLLECTION\n"
                                        "M  V30 END COLLECTION\nM  V30 END CTAB\nM  END\n",
           0, "molfile loader: COLLECTION block has already been parsed"},
          {"a line without the prefix", header + "M  V30 BEGIN CTAB\nM  V30 COUNTS 2 1 0 0 0\nM  V30 BEGIN ATOM\nM  1 C 0 0 0 0\n",
           0, "molfile loader: error reading multi-string in CTAB v3000"},
          {"something after the table", header + "M  V30 BEGIN CTAB\nM  V30 COUNTS 2 1 0 0 0\n" + atoms + bonds +
                                            "M  V30 END CTAB\nM  CHG  1   1   1\nM  END\n",
           0, "molfile loader: unexpected string in rgroup: M  CHG  1   1   1"},
      };

      for (const Case &c : cases)
      {
         // Names the row in a failure report, since the rows share the same assertions below.
         SCOPED_TRACE(c.what);
         // loadFailure gives an empty string when loading succeeds, so this one comparison checks
         // the good rows and the bad ones alike.
         EXPECT_EQ(c.error, loadFailure(c.text));
         // loadFailure hands back only the message, so a good row is loaded a second time into a
         // molecule that can be inspected.
         if (c.error[0] == 0)
         {
            Molecule mol;
            loadText(c.text, mol);
            EXPECT_EQ(c.atoms, mol.vertexCount());
         }
      }
   }

   // --- atoms ------------------------------------------------------------------------------------------------------

   TEST(MolfileLoaderV3000Atoms, PlainTable)
   {
      // An atom line holds the number, the type, x, y, z and the reaction mapping number, then
      // KEY=value words. That is why "1 C 0 0 0" fails on reading an integer: the mapping number
      // is absent. Lists in brackets start with their length, so RGROUPS=(2 1 3) names the two
      // groups 1 and 3, and the site bits are 1 + 4 = 5. HCOUNT=-1 stands for no hydrogens, while
      // HCOUNT=0 is refused.
      struct Case
      {
         std::string line;
         // Decides whether X in a plain molecule becomes a pseudo-atom or an error; the two rows
         // with the same X line differ only in this flag.
         bool treat_x;
         // Left null in rows that must fail, since there is then no molecule to look at.
         std::function<void(Molecule &)> check;
         const char *error;
      } cases[] = {
          {"1 C 1.5 -2.25 0.5 0", false,
           [](Molecule &m) {
              // File numbers start at 1 and molecule indices at 0, so the file's atom 1 is read
              // back as atom 0 throughout these tests.
              EXPECT_EQ(6, m.getAtomNumber(0));
              EXPECT_FLOAT_EQ(1.5f, m.getAtomXyz(0).x);
              EXPECT_FLOAT_EQ(-2.25f, m.getAtomXyz(0).y);
              EXPECT_FLOAT_EQ(0.5f, m.getAtomXyz(0).z);
           },
           ""},
          {"1 N 0 0 0 0 CHG=1 RAD=2 MASS=15", false,
           [](Molecule &m) {
              EXPECT_EQ(1, m.getAtomCharge(0));
              EXPECT_EQ(2, m.getAtomRadical(0));
              EXPECT_EQ(15, m.getAtomIsotope(0));
           },
           ""},
          {"1 D 0 0 0 0", false, [](Molecule &m) { EXPECT_EQ(2, m.getAtomIsotope(0)); }, ""},
          {"1 T 0 0 0 0", false, [](Molecule &m) { EXPECT_EQ(3, m.getAtomIsotope(0)); }, ""},
          {"1 D 0 0 0 0 MASS=13", false,
           [](Molecule &m) {
              // MASS replaces the isotope 2 that the symbol D brings along, but the element stays
              // hydrogen, so the result is atomic number 1 with isotope 13.
              EXPECT_EQ(1, m.getAtomNumber(0));
              EXPECT_EQ(13, m.getAtomIsotope(0));
           },
           ""},
          {"1 C 0 0 0 0 VAL=-1", false, [](Molecule &m) { EXPECT_EQ(0, m.getExplicitValence(0)); }, ""},
          {"1 C 0 0 0 0 VAL=0", false, [](Molecule &m) { EXPECT_EQ(0, m.getExplicitValence(0)); }, ""},
          {"1 C 0 0 0 0 VAL=3", false, [](Molecule &m) { EXPECT_EQ(3, m.getImplicitH(0)); }, ""},
          {"1 C 0 0 0 0 HCOUNT=-1", false, [](Molecule &m) { EXPECT_EQ(0, m.getImplicitH(0)); }, ""},
          {"1 C 0 0 0 0 HCOUNT=2", false, [](Molecule &m) { EXPECT_EQ(2, m.getImplicitH(0)); }, ""},
          {"1 C 0 0 0 0 HCOUNT=0", false, nullptr, "molfile loader: invalid HCOUNT value: 0"},
          {"1 C 0 0 0 0 HCOUNT=-2", false, nullptr, "molfile loader: invalid HCOUNT value: -2"},
          {"1 C 0 0 0 0 HCOUNT=2147483647", false, nullptr, "molfile loader: invalid HCOUNT value: 2147483647"},
          {"1 C 0 0 0 0 CFG=2 STBOX=1", false, [](Molecule &m) { EXPECT_EQ(1, m.vertexCount()); }, ""},
          {"1 C 0 0 0 0 ATTCHPT=-1", false,
           [](Molecule &m) {
              // The first argument is the attachment order, and the result is an atom index.
              // ATTCHPT=-1 puts the atom on both points, so orders 1 and 2 each give atom 0.
              EXPECT_EQ(0, m.getAttachmentPoint(1, 0));
              EXPECT_EQ(0, m.getAttachmentPoint(2, 0));
           },
           ""},
          {"1 C 0 0 0 0 ATTCHPT=2", false,
           [](Molecule &m) {
              // Here -1 means that no atom holds order 1: ATTCHPT=2 fills the second point alone
              // and leaves the first one empty.
              EXPECT_EQ(-1, m.getAttachmentPoint(1, 0));
              EXPECT_EQ(0, m.getAttachmentPoint(2, 0));
           },
           ""},
          {"1 C 0 0 0 0 ATTCHPT=0", false, [](Molecule &m) { EXPECT_EQ(0, m.attachmentPointCount()); }, ""},
          {"1 R# 0 0 0 0 RGROUPS=(2 1 3)", false, [](Molecule &m) { EXPECT_EQ(5, m.getRSiteBits(0)); }, ""},
          {"1 R# 0 0 0 0 RGROUPS=(1 33)", false, nullptr,
           "molecule: allowRGroupOnRSite(): rgroup number 33 is invalid"},
          {"1 R# 0 0 0 0 RGROUPS=(-1)", false, nullptr, "molfile loader: RGROUPS: negative count -1"},
          {"1 C 0 0 0 0 RGROUPS=(1 1)", false, nullptr, "molecule: allowRGroupOnRSite(): atom #0 is not an r-site"},
          {"1 'Ph' 0 0 0 0", false, [](Molecule &m) { EXPECT_STREQ("Ph", m.getPseudoAtom(0)); }, ""},
          {"1 Star 0 0 0 0", false, [](Molecule &m) { EXPECT_STREQ("Star", m.getPseudoAtom(0)); }, ""},
          {"1 '' 0 0 0 0", false, nullptr, "molfile loader: empty pseudo-atom"},
          {"1 X 0 0 0 0", false, nullptr, "molfile loader: 'X' atom is allowed only for queries"},
          {"1 X 0 0 0 0", true, [](Molecule &m) { EXPECT_STREQ("X", m.getPseudoAtom(0)); }, ""},
          {"1 Q 0 0 0 0", false, nullptr, "molfile loader: 'Q' atom is allowed only for queries"},
          {"1 A 0 0 0 0", false, nullptr, "molfile loader: 'A' atom is allowed only for queries"},
          {"1 [C,N] 0 0 0 0", false, nullptr, "molfile loader: atom list is allowed only for queries"},
          {"1 NOT[C,N] 0 0 0 0", false, nullptr, "molfile loader: atom list is allowed only for queries"},
          {"1 C 0 0 0 0 SUBST=1", false, nullptr, "molfile loader: substitution count is allowed only for queries"},
          {"1 C 0 0 0 0 UNSAT=1", false, nullptr, "molfile loader: unsaturation flag is allowed only for queries"},
          {"1 C 0 0 0 0 RBCNT=2", false, nullptr, "molfile loader: ring bond count is allowed only for queries"},
          {"1 C 0 0 0 0 FOO=1", false, nullptr, "molfile loader: unsupported property of CTAB3000: FOO"},
          {"1 C 0 0 0 0 CHG", false, nullptr, "scanner: skip() passes after end of buffer"},
          {"1 C 0 0 0", false, nullptr, "scanner: readInt(): error parsing "},
          {"1 C 0 0 x 0", false, nullptr, "scanner: readFloat(): error parsing"},
      };

      for (const Case &c : cases)
      {
         // The suffix tells the two X rows apart, as their atom lines are identical.
         SCOPED_TRACE(c.line + (c.treat_x ? " (X as pseudo-atom)" : ""));
         // Wraps the single atom line in a complete file without bonds, so a failure can be traced
         // to that line.
         std::string text = molfile3000({c.line}, {});
         // The option must be in place before loading begins, so it is passed as a callback that
         // works on the loader, and the same callback serves both loads of the row.
         LoaderSetup setup = [&](MolfileLoader &l) { l.treat_x_as_pseudoatom = c.treat_x; };
         // The false asks for a plain molecule; the query table below passes true to reach the
         // other set of rules.
         EXPECT_EQ(c.error, loadFailure(text, false, setup));
         // An empty std::function converts to false, which skips the second load for failing rows.
         if (c.check)
         {
            Molecule mol;
            loadText(text, mol, setup);
            // The checks read atom 0 directly, so the count is asserted first. A failed ASSERT
            // leaves the whole test, and the remaining rows are then not run.
            ASSERT_EQ(1, mol.vertexCount());
            c.check(mol);
         }
      }
   }

   TEST(MolfileLoaderV3000Atoms, QueryTable)
   {
      // Features the plain table refuses, such as lists, SUBST, UNSAT and RBCNT, turn into
      // constraints here. Some values shift on the way: SUBST=-1 means exactly 0, SUBST=0 sets
      // nothing, SUBST=6 and RBCNT=4 are lower bounds, and HCOUNT=1 means at least one hydrogen.
      // RBCNT=1 is refused, as an atom in a ring has at least two ring bonds. A quoted name also
      // keeps its quotes in a query, while a plain molecule drops them.
      struct Case
      {
         std::string line;
         std::function<void(QueryMolecule &)> check;
         const char *error;
      } cases[] = {
          {"1 NOT[N,O] 0 0 0 0",
           [](QM &q) {
              // Both listed elements must be ruled out, and one that is not listed must stay
              // possible; without the last check an atom that matches nothing would pass.
              EXPECT_FALSE(q.possibleAtomNumber(0, 7));
              EXPECT_FALSE(q.possibleAtomNumber(0, 8));
              EXPECT_TRUE(q.possibleAtomNumber(0, 6));
           },
           ""},
          {"1 [N,O,Zz] 0 0 0 0",
           [](QM &q) {
              EXPECT_TRUE(q.possibleAtomNumber(0, 7));
              EXPECT_TRUE(q.possibleAtomNumber(0, 8));
              // A list becomes an OR node with one child for each entry. The type and the size are
              // asserted before child 2 is touched, because that index exists only if the list was
              // built with three entries.
              ASSERT_EQ(QM::OP_OR, q.getAtom(0).type);
              ASSERT_EQ(3, q.getAtom(0).children.size());
              // not an element: a label
              EXPECT_EQ(QM::ATOM_PSEUDO_LABEL, q.getAtom(0).child(2)->type);
              EXPECT_STREQ("Zz", q.getAtom(0).child(2)->label.data());
           },
           ""},
          // a blank after NOT makes NOT a pseudo-atom word, and the list a coordinate
          {"1 NOT [N,O] 0 0 0 0", nullptr, "scanner: readFloat(): error parsing"},
          {"1 [C,A] 0 0 0 0",
           [](QM &q) {
              // An A at the end widens the list: nitrogen is not named, yet it is possible, while
              // hydrogen stays excluded. The A has to stand last, as the [A,C] row shows.
              EXPECT_FALSE(q.possibleAtomNumber(0, 1));
              EXPECT_TRUE(q.possibleAtomNumber(0, 7));
           },
           ""},
          {"1 NOT[C,Q] 0 0 0 0",
           [](QM &q) {
              EXPECT_FALSE(q.possibleAtomNumber(0, 6));
              EXPECT_TRUE(q.possibleAtomNumber(0, 7));
           },
           ""},
          {"1 [A,C] 0 0 0 0", nullptr, "molfile loader: 'A' inside atom list, if present, must be single"},
          {"1 [Q,C] 0 0 0 0", nullptr, "molfile loader: 'Q' inside atom list, if present, must be single"},
          {"1 AND[C,N] 0 0 0 0", nullptr, "molfile loader: bad word: AND"},
          {"1 [C,N 0 0 0 0", nullptr, "scanner: BufferScanner::read() error"},
          {"1 X 0 0 0 0",
           [](QM &q) {
              // In a query X stands for a halogen: iodine (53) fits and carbon (6) does not.
              EXPECT_TRUE(q.possibleAtomNumber(0, 53));
              EXPECT_FALSE(q.possibleAtomNumber(0, 6));
           },
           ""},
          {"1 Q 0 0 0 0", [](QM &q) { EXPECT_FALSE(q.possibleAtomNumber(0, 6)); }, ""},
          {"1 A 0 0 0 0", [](QM &q) { EXPECT_FALSE(q.possibleAtomNumber(0, 1)); }, ""},
          {"1 'Ph' 0 0 0 0", [](QM &q) { EXPECT_STREQ("'Ph'", q.getPseudoAtom(0)); }, ""},
          {"1 D 0 0 0 0 MASS=13",
           [](QM &q) {
              EXPECT_EQ(1, q.getAtomNumber(0));
              EXPECT_EQ(13, q.getAtomIsotope(0));
           },
           ""},
          {"1 N 0 0 0 0 CHG=0 RAD=2 VAL=-1",
           [](QM &q) {
              // A charge of 0 written in the file is a real constraint, "0..0", and not the same
              // as leaving CHG out. VAL=-1 is the file's way to say valence 0, so it also ends as
              // "0..0".
              EXPECT_EQ("0..0", rangeOf(q, 0, QM::ATOM_CHARGE));
              EXPECT_EQ("2..2", rangeOf(q, 0, QM::ATOM_RADICAL));
              EXPECT_EQ("0..0", rangeOf(q, 0, QM::ATOM_VALENCE));
           },
           ""},
          {"1 C 0 0 0 0 SUBST=6", [](QM &q) { EXPECT_EQ("6..100", rangeOf(q, 0, QM::ATOM_SUBSTITUENT_COUNT)); }, ""},
          {"1 C 0 0 0 0 SUBST=2", [](QM &q) { EXPECT_EQ("2..2", rangeOf(q, 0, QM::ATOM_SUBSTITUENT_COUNT)); }, ""},
          {"1 C 0 0 0 0 SUBST=-1", [](QM &q) { EXPECT_EQ("0..0", rangeOf(q, 0, QM::ATOM_SUBSTITUENT_COUNT)); }, ""},
          {"1 C 0 0 0 0 SUBST=0", [](QM &q) { EXPECT_EQ("none", rangeOf(q, 0, QM::ATOM_SUBSTITUENT_COUNT)); }, ""},
          {"1 C 0 0 0 0 SUBST=-2", nullptr,
           "molfile loader: Query substitution count as drawn is not supported yet (SUBST=-2)"},
          {"1 C 0 0 0 0 SUBST=-3", nullptr, "molfile loader: invalid SUBST value: -3"},
          {"1 C 0 0 0 0 RBCNT=4", [](QM &q) { EXPECT_EQ("4..100", rangeOf(q, 0, QM::ATOM_RING_BOND_COUNT)); }, ""},
          {"1 C 0 0 0 0 RBCNT=-1", [](QM &q) { EXPECT_EQ("0..0", rangeOf(q, 0, QM::ATOM_RING_BOND_COUNT)); }, ""},
          {"1 C 0 0 0 0 RBCNT=3", [](QM &q) { EXPECT_EQ("3..3", rangeOf(q, 0, QM::ATOM_RING_BOND_COUNT)); }, ""},
          {"1 C 0 0 0 0 RBCNT=1", nullptr, "molfile loader: invalid RBCNT value: 1"},
          {"1 C 0 0 0 0 RBCNT=-2", nullptr, "molfile loader: invalid RBCNT value: -2"},
          {"1 C 0 0 0 0 UNSAT=1", [](QM &q) { EXPECT_TRUE(q.getAtom(0).hasConstraint(QM::ATOM_UNSATURATED)); }, ""},
          {"1 C 0 0 0 0 UNSAT=0", [](QM &q) { EXPECT_FALSE(q.getAtom(0).hasConstraint(QM::ATOM_UNSATURATED)); }, ""},
          {"1 C 0 0 0 0 HCOUNT=1", [](QM &q) { EXPECT_EQ("1..100", rangeOf(q, 0, QM::ATOM_H_COUNT)); }, ""},
          {"1 R# 0 0 0 0 RGROUPS=(1 2)", [](QM &q) { EXPECT_EQ(2, q.getRSiteBits(0)); }, ""},
      };

      for (const Case &c : cases)
      {
         SCOPED_TRACE(c.line);
         std::string text = molfile3000({c.line}, {});
         // The true selects loading into a query molecule, which opens the query-only types and
         // keywords.
         EXPECT_EQ(c.error, loadFailure(text, true));
         if (c.check)
         {
            QueryMolecule q;
            loadText(text, q);
            // Guards the checks, which read atom 0 without testing that it exists.
            ASSERT_EQ(1, q.vertexCount());
            c.check(q);
         }
      }
   }

   // A line that ends in a dash goes on in the next one: the dash and the next line's "M  V30 "
   // prefix are dropped, and the two parts are joined before the words are read. The test compares
   // split forms with an unsplit one, then turns to the order of attachments at an R-site.
   TEST(MolfileLoaderV3000Atoms, ContinuedLinesAndAttachmentOrders)
   {
      Molecule plain, split, dash;
      // This unsplit line is the reference that both continued forms must match.
      loadText(molfile3000({"1 N 0 0 0 0 CHG=1 MASS=15"}, {}), plain);

      // Written out by hand so that the atom line can be broken at a chosen place. This break
      // falls between two words, so the blank before the dash has to survive to keep the mapping
      // number and CHG apart.
      std::string text = "name\n\n\n" + countsLine(0, 0, 0, "V3000") +
                         "\nM  V30 BEGIN CTAB\nM  V30 COUNTS 1 0 0 0 0\nM  V30 BEGIN ATOM\n"
                         "M  V30 1 N 0 0 0 0 -\nM  V30 CHG=1 MASS=15\nM  V30 END ATOM\nM  V30 END CTAB\nM  END\n";
      loadText(text, split);
      // Comparing summaries checks the two molecules in one step instead of reading the properties
      // one by one.
      EXPECT_EQ(summary(plain), summary(split));

      // the dash is the continuation mark, so CHG=- and 1 make CHG=1
      std::string dashed = "name\n\n\n" + countsLine(0, 0, 0, "V3000") +
                           "\nM  V30 BEGIN CTAB\nM  V30 COUNTS 1 0 0 0 0\nM  V30 BEGIN ATOM\n"
                           "M  V30 1 N 0 0 0 0 MASS=15 CHG=-\nM  V30 1\nM  V30 END ATOM\nM  V30 END CTAB\nM  END\n";
      loadText(dashed, dash);
      // MASS and CHG also stand in the opposite order here, so the match shows that the order of
      // keywords does not matter for these two.
      EXPECT_EQ(summary(plain), summary(dash));

      Molecule orders;
      // ATTCHORD holds its length and then pairs of atom and order. (4 3 2 2 1) has four numbers:
      // atom 3 is second and atom 2 is first. The atoms named stand further down the table than
      // the R-site itself, so they cannot be required to have been read already.
      loadText(molfile3000({"1 R# 0 0 0 0 ATTCHORD=(4 3 2 2 1)", "2 C 1 0 0 0", "3 C -1 0 0 0"},
                           {"1 1 1 2", "2 1 1 3"}),
               orders);
      // The order argument counts from 0 and the result is an atom index. First place belongs to
      // file atom 2, index 1, and second place to file atom 3, index 2, although the list names
      // atom 3 first.
      EXPECT_EQ(1, orders.getRSiteAttachmentPointByOrder(0, 0));
      EXPECT_EQ(2, orders.getRSiteAttachmentPointByOrder(0, 1));

      // The table has two atoms, so atom 9 must be refused before it is used as an index.
      EXPECT_EQ("molfile loader: ATTCHORD: atom number 9 is out of range (1 to 2)",
                loadFailure(molfile3000({"1 R# 0 0 0 0 ATTCHORD=(2 9 1)", "2 C 1 0 0 0"}, {"1 1 1 2"})));
      // The atom, 2, is valid here and only the order is too large, which shows that the second
      // number of a pair has a range check of its own.
      EXPECT_EQ("molfile loader: ATTCHORD: attachment order 2000000000 is out of range (1 to 2)",
                loadFailure(molfile3000({"1 R# 0 0 0 0 ATTCHORD=(2 2 2000000000)", "2 C 1 0 0 0"}, {"1 1 1 2"})));
   }

   // --- bonds ------------------------------------------------------------------------------------------------------

   TEST(MolfileLoaderV3000Bonds, Table)
   {
      // A bond line holds the number, the type and the two atoms, then keywords. CFG does not
      // equal the stored direction: 1 stays 1, 3 becomes 2 and 2 becomes 3. An unknown value in
      // brackets or quotes has to be skipped as one piece; otherwise the blanks or the equals sign
      // inside it would be taken for new keywords, and the CFG after it would be lost.
      struct Case
      {
         std::string line;
         // Chooses the kind of target. Type 9 is listed for both kinds because it is unknown to
         // each, while types 5 to 8 are refused only in a plain molecule.
         bool query;
         const char *expected; // order and direction, a query's bond type, or the failure
      } cases[] = {
          {"1 2 1 2", false, "2 0"},
          {"1 4 1 2", false, "4 0"},
          {"1 1 1 2 CFG=1", false, "1 1"},
          {"1 1 1 2 CFG=3", false, "1 2"},
          {"1 1 1 2 CFG=2", false, "1 3"},
          {"1 1 1 2 CFG=4", false, "molfile loader: unknown bond CFG=4"},
          // a keyword nobody reads is stepped over with its value
          {"1 1 1 2 FOO=(3 1 2 3) CFG=2", false, "1 3"},
          {"1 1 1 2 FOO=\"a b=c\" CFG=3", false, "1 2"},
          {"1 1 1 2 FOO=bar CFG=1", false, "1 1"},
          {"1 1 1 2 CFG=1 FOO=(2 1", false, "1 1"},
          {"1 1 1 2 RXCTR=4", false, "1 0"},
          {"1 1 1 2 STBOX=1", false, "molfile loader: stereo care box is allowed only for queries"},
          {"1 1 1 2 TOPO=1", false, "molfile loader: bond topology setting is allowed only for queries"},
          {"1 5 1 2", false, "molfile loader: 'single or double' bonds are allowed only for queries"},
          {"1 6 1 2", false, "molfile loader: 'single or aromatic' bonds are allowed only for queries"},
          {"1 7 1 2", false, "molfile loader: 'double or aromatic' bonds are allowed only for queries"},
          {"1 8 1 2", false, "molfile loader: 'any' bonds are allowed only for queries"},
          {"1 9 1 2", false, "molfile loader: unknown bond type: 9"},
          {"1 9 1 2", true, "molfile loader: unknown bond type: 9"},
          {"1 1 1 1", false, "graph: can't have loop-edge on vertex 0"},
          {"1 5 1 2", true, "query 2"},
          {"1 6 1 2", true, "query 1"},
          {"1 7 1 2", true, "query 0"},
          {"1 8 1 2", true, "query 3"},
          {"1 5 1 2 TOPO=2", true, "query 2"},
      };

      for (const Case &c : cases)
      {
         // The suffix separates rows that use the same bond line for both kinds of molecule.
         SCOPED_TRACE(c.line + (c.query ? " query" : ""));
         std::string text = molfile3000({"1 C 0 0 0 0", "2 C 1 0 0 0"}, {c.line});
         // The wedged rows draw CFG on a chain of two carbons, which has no stereocentre. Stereo
         // errors are therefore ignored, so that what is reported concerns the bond line itself.
         std::string failure = loadFailure(text, c.query, ignoreStereoErrors());
         // The expected field holds a message or a result, so the outcome decides which comparison
         // applies. Nothing slips through a mix-up: a row that wrongly loads compares its message
         // with an order or bond type, and a row that wrongly fails compares its result with a
         // message.
         if (!failure.empty())
         {
            EXPECT_EQ(c.expected, failure);
            continue;
         }
         if (c.query)
         {
            QueryMolecule q;
            loadText(text, q, ignoreStereoErrors());
            // The query bond types are numbered differently from the file: 5, 6, 7 and 8 come back
            // as 2, 1, 0 and 3. The word "query" in front keeps these results distinct from the
            // plain "order direction" form.
            EXPECT_EQ(c.expected, "query " + std::to_string(QM::getQueryBondType(q.getBond(0))));
            continue;
         }
         Molecule mol;
         loadText(text, mol, ignoreStereoErrors());
         // Order and direction are joined with a blank, so "1 3" is a single bond drawn with
         // CFG=2.
         EXPECT_EQ(c.expected, std::to_string(mol.getBondOrder(0)) + " " + std::to_string(mol.getBondDirection(0)));
      }
   }

   TEST(MolfileLoaderV3000Bonds, QueryKeywordsAndReactionArrays)
   {
      QueryMolecule q;
      // The two bonds carry different TOPO values, so a value stored on the wrong bond would show.
      loadText(molfile3000({"1 C 0 0 0 0", "2 C 1 0 0 0", "3 C 2 0 0 0"}, {"1 1 1 2 TOPO=1", "2 1 2 3 TOPO=2"}), q);
      int topology;
      // sureValue fills topology only when the bond has one definite value, and the assertion
      // keeps the next line from reading an unset variable.
      ASSERT_TRUE(q.getBond(0).sureValue(QM::BOND_TOPOLOGY, topology));
      EXPECT_EQ(1, topology);
      ASSERT_TRUE(q.getBond(1).sureValue(QM::BOND_TOPOLOGY, topology));
      EXPECT_EQ(2, topology);

      // stereo care on a bond of a drawn trans double bond
      QueryMolecule care;
      // Atoms 1 and 4 lie on opposite sides of the bond between atoms 2 and 3, so the double bond
      // has a geometry that the care flag can refer to. File bond 2 is index 1.
      loadText(molfile3000({"1 C 0 0 0 0", "2 C 1 0 0 0", "3 C 1.5 0.866 0 0", "4 C 2.5 0.866 0 0"},
                           {"1 1 1 2", "2 2 2 3 STBOX=1", "3 1 3 4"}),
               care);
      EXPECT_TRUE(care.bondStereoCare(1));

      // Reaction data has no place in the molecule itself, so the loader writes it to arrays that
      // the caller owns. These must outlive the load, as the loader only holds pointers to them.
      Array<int> mapping, inversion, exact_change, centers;
      // This is the bare table, without title lines or the V3000 counts line, in the form
      // loadCtab3000 reads.
      std::string ctab = ctab3000({"1 C 0 0 0 3 INVRET=1", "2 O 1 0 0 0 EXACHG=1"}, {"1 1 1 2 RXCTR=12"});
      BufferScanner scanner(ctab.data(), (int)ctab.size());
      MolfileLoader loader(scanner);
      // The pointers are set before loadCtab3000, which fills the arrays while it reads. They are
      // optional: the bond row with RXCTR=4 sets none and still loads.
      loader.reaction_atom_mapping = &mapping;
      loader.reaction_atom_inversion = &inversion;
      loader.reaction_atom_exact_change = &exact_change;
      loader.reaction_bond_reacting_center = &centers;
      Molecule mol;
      loader.loadCtab3000(mol);
      // One entry for each atom, in file order, with 0 where the file gives nothing. The 3 is the
      // last of the plain numbers on the first atom line, and the next two arrays are laid out in
      // the same way.
      EXPECT_EQ(std::vector<int>({3, 0}), toVector(mapping));
      EXPECT_EQ(std::vector<int>({1, 0}), toVector(inversion));
      EXPECT_EQ(std::vector<int>({0, 1}), toVector(exact_change));
      // Indexed by bond, not by atom, so there is one entry; the value 12 is passed on unchanged.
      EXPECT_EQ(std::vector<int>({12}), toVector(centers));
      // the scanner stands after the table for the next one
      EXPECT_TRUE(scanner.isEOF());
   }

   TEST(MolfileLoaderV3000Bonds, TablesOfAReactionFileInTurn)
   {
      // The two tables follow each other directly, and they differ in size and element, so reading
      // the same one twice would be noticed.
      std::string two = ctab3000({"1 C 0 0 0 0", "2 O 1 0 0 0"}, {"1 2 1 2"}) + ctab3000({"1 N 0 0 0 0"}, {});
      BufferScanner scanner(two.data(), (int)two.size());
      Molecule first, second;
      // The loader is a temporary that is gone after this statement. The place reached in the text
      // lives in the scanner, so a new loader on the same scanner goes on with the second table,
      // even into another kind of molecule.
      MolfileLoader(scanner).loadCtab3000(first);
      QueryMolecule q;
      MolfileLoader(scanner).loadQueryCtab3000(q);
      EXPECT_EQ(2, first.vertexCount());
      EXPECT_EQ(2, first.getBondOrder(0));
      EXPECT_EQ(1, q.vertexCount());
      EXPECT_EQ(7, q.getAtomNumber(0));
      // The flag is set although the only atom sits at 0, 0, 0, so it does not depend on the
      // coordinate values.
      EXPECT_TRUE(q.have_xyz);

      // a target that already holds atoms keeps them
      std::string one = ctab3000({"1 N 0 0 0 0"}, {});
      // The first scanner has been used up, so the third table needs its own.
      BufferScanner again(one.data(), (int)one.size());
      // Loading appends: first already holds two atoms, and the nitrogen makes three. A caller who
      // wants just the new table must pass an empty molecule.
      MolfileLoader(again).loadCtab3000(first);
      EXPECT_EQ(3, first.vertexCount());
   }

   // --- stereo collections and highlighting ------------------------------------------------------------------------

   // Two wedged centres: atoms 1 and 5, each with F (wedged), Cl and Br.
   std::vector<std::string> twoCenters()
   {
      // The halogens stand about 120 degrees apart around each centre, and the second half is the
      // first one moved by 10 along x. File atoms 1 and 5 are the indices 0 and 4 used by the
      // checks below.
      return {"1 C 0 0 0 0",  "2 F 1 0 0 0",  "3 Cl -0.5 0.866 0 0",  "4 Br -0.5 -0.866 0 0",
              "5 C 10 0 0 0", "6 F 11 0 0 0", "7 Cl 9.5 0.866 0 0", "8 Br 9.5 -0.866 0 0"};
   }

   std::vector<std::string> twoCenterBonds()
   {
      // The centre is written first in each bond, because a wedge has its narrow end at the first
      // atom; with the atoms swapped, the wedge would belong to the fluorine.
      return {"1 1 1 2 CFG=1", "2 1 1 3", "3 1 1 4", "4 1 5 6 CFG=1", "5 1 5 7", "6 1 5 8"};
   }

   // Without a collection the chiral flag decides the type of the centres; a collection takes its
   // place. STEREL1 gives OR under flag 1, and STEABS gives ABS under flag 0. The number at the
   // end of STERAC or STEREL becomes the group. Messages count atoms from 0, so the row that names
   // file atom 2 reports atom #1.
   TEST(MolfileLoaderV3000Collections, Table)
   {
      struct Case
      {
         const char *what;
         std::vector<std::string> lines;
         // Goes into the counts line of the file: 0 makes undeclared centres AND in group 1, and 1
         // makes them ABS.
         int chiral;
         std::function<void(Molecule &)> check;
         const char *error;
      } cases[] = {
          {"no collection, chiral flag 0", {}, 0,
           [](Molecule &m) {
              // Type and group are read from different centres, 0 and 4, so the default has to
              // reach both halves of the drawing.
              EXPECT_EQ(MoleculeStereocenters::STEREO_TYPE_AND, m.stereocenters.getType(0));
              EXPECT_EQ(1, m.stereocenters.getGroup(4));
           },
           ""},
          {"no collection, chiral flag 1", {}, 1,
           [](Molecule &m) { EXPECT_EQ(MoleculeStereocenters::STEREO_TYPE_ABS, m.stereocenters.getType(4)); }, ""},
          {"STERAC and STEABS", {"M  V30 MDLV30/STERAC2 ATOMS=(1 5)", "M  V30 MDLV30/STEABS ATOMS=(1 1)"}, 0,
           [](Molecule &m) {
              // The lines name atom 5 before atom 1, so types must follow the atom numbers and not
              // the order of the lines. STERAC2 gives group 2, and an absolute centre has group 0.
              EXPECT_EQ(MoleculeStereocenters::STEREO_TYPE_ABS, m.stereocenters.getType(0));
              EXPECT_EQ(0, m.stereocenters.getGroup(0));
              EXPECT_EQ(MoleculeStereocenters::STEREO_TYPE_AND, m.stereocenters.getType(4));
              EXPECT_EQ(2, m.stereocenters.getGroup(4));
           },
           ""},
          {"STEREL", {"M  V30 MDLV30/STEREL1 ATOMS=(2 1 5)"}, 1,
           [](Molecule &m) {
              // ATOMS=(2 1 5) is a length followed by two atoms, so both centres share the single
              // OR group 1.
              EXPECT_EQ(MoleculeStereocenters::STEREO_TYPE_OR, m.stereocenters.getType(0));
              EXPECT_EQ(MoleculeStereocenters::STEREO_TYPE_OR, m.stereocenters.getType(4));
              EXPECT_EQ(1, m.stereocenters.getGroup(0));
           },
           ""},
          {"continued collection line", {"M  V30 MDLV30/STEREL3 ATOMS=(2 -", "M  V30 1 5)"}, 1,
           [](Molecule &m) { EXPECT_EQ(3, m.stereocenters.getGroup(4)); }, ""},
          {"stereo type on an atom that is no centre", {"M  V30 MDLV30/STERAC1 ATOMS=(1 2)"}, 0, nullptr,
           "molfile loader: stereo type specified for atom #1, but the bond directions does not say that it is a "
           "stereocenter"},
          {"HILITE of atoms and bonds on one line", {"M  V30 MDLV30/HILITE ATOMS=(2 1 2) BONDS=(1 1)"}, 0,
           [](Molecule &m) {
              // Only the first list on a HILITE line takes effect: both atoms are marked, and the
              // BONDS list after them marks nothing.
              EXPECT_EQ(2, m.countHighlightedAtoms());
              EXPECT_EQ(0, m.countHighlightedBonds());
              EXPECT_TRUE(m.isAtomHighlighted(1));
           },
           ""},
          {"HILITE of bonds", {"M  V30 MDLV30/HILITE BONDS=(2 1 6)"}, 0,
           [](Molecule &m) {
              // The leading 2 is the length, so the marked bonds are file bonds 1 and 6, the
              // indices 0 and 5.
              EXPECT_EQ(2, m.countHighlightedBonds());
              EXPECT_TRUE(m.isBondHighlighted(5));
           },
           ""},
          {"HILITE of something else", {"M  V30 MDLV30/HILITE GROUPS=(1 1)"}, 0, nullptr,
           "molfile loader: unknown highlighted object: GROUPS"},
          {"unknown collection", {"M  V30 MDLV30/STEXXX ATOMS=(1 1)"}, 0, nullptr,
           "molfile loader: unknown collection: MDLV30/STEXXX"},
          {"short collection line", {"M  V30 MDLV30"}, 0, nullptr, "molfile loader: unknown collection: MDLV30"},
      };

      for (const Case &c : cases)
      {
         SCOPED_TRACE(c.what);
         std::vector<std::string> blocks;
         // With no lines the block is left out entirely, so the first two rows test a file without
         // a collection rather than one with an empty collection.
         if (!c.lines.empty())
         {
            blocks.push_back("M  V30 BEGIN COLLECTION");
            blocks.insert(blocks.end(), c.lines.begin(), c.lines.end());
            blocks.push_back("M  V30 END COLLECTION");
         }
         std::string text = molfile3000(twoCenters(), twoCenterBonds(), blocks, c.chiral);
         EXPECT_EQ(c.error, loadFailure(text));
         if (c.check)
         {
            Molecule mol;
            loadText(text, mol);
            // The drawing yields two centres in each row that loads, whatever the collection says,
            // and the checks look them up by atom index.
            ASSERT_EQ(2, mol.stereocenters.size());
            c.check(mol);
         }
      }

      // with the errors ignored the stray type is dropped
      Molecule mol;
      // The same stray STERAC1 line fails in the table above; here the load must go through.
      loadText(molfile3000(twoCenters(), twoCenterBonds(),
                           {"M  V30 BEGIN COLLECTION", "M  V30 MDLV30/STERAC1 ATOMS=(1 2)", "M  V30 END COLLECTION"}),
               mol, ignoreStereoErrors());
      // Index 1 is the fluorine named by ATOMS=(1 2); type 0 shows that no stereo type was left on
      // it.
      EXPECT_EQ(0, mol.stereocenters.getType(1));
   }

   // --- S-groups ---------------------------------------------------------------------------------------------------

   TEST(MolfileLoaderV3000SGroups, Table)
   {
      // An S-group line holds the number, the kind and one more number, then keywords. Keywords
      // that do not suit the kind must still be read with their values, or the ones after them
      // would be lost. Joining continued lines comes first, so a quoted value may be split: "ab-
      // followed by cd" gives abcd.
      struct Case
      {
         const char *what;
         std::vector<std::string> lines;
         std::function<void(Molecule &)> check;
         const char *error;
      } cases[] = {
          {"superatom",
           {"M  V30 1 SUP 0 ATOMS=(2 2 3) XBONDS=(2 1 2) LABEL=\"OH\" BRKXYZ=(9 1 2 0 3 4 0 0 0 0)"},
           [](Molecule &m) {
              // The size is asserted before the first element is taken, since an empty pool has no
              // element at begin().
              ASSERT_EQ(1, m.superatoms.size());
              BaseMolecule::Superatom &s = m.superatoms.at(m.superatoms.begin());
              // ATOMS=(2 2 3) reads as two atoms, 2 and 3, hence the indices 1 and 2. The first 2
              // is only the length.
              EXPECT_EQ(std::vector<int>({1, 2}), toVector(s.atoms));
              // XBONDS lists bonds 1 and 2, but the superatom has a single field for them; it ends
              // up with index 1, the second bond listed.
              EXPECT_EQ(1, s.attachment_bond);
              // quotes are kept
              EXPECT_EQ("\"OH\"", textOf(s.label));
              // The nine numbers are three points of x, y, z. The first two points, (1, 2) and (3,
              // 4), are the ends of the bracket, so y of the first is 2 and x of the second is 3.
              // A list of six numbers is refused in a later row.
              ASSERT_EQ(1, s.brackets.size());
              EXPECT_FLOAT_EQ(2, s.brackets[0][0].y);
              EXPECT_FLOAT_EQ(3, s.brackets[0][1].x);
           },
           ""},
          {"data S-group with two FIELDDATA",
           {"M  V30 1 DAT 0 ATOMS=(1 1) FIELDNAME=\"my name\" FIELDDISP=\"    1.0000    2.0000    DAU   ALL  1  "
            "     5  \" FIELDDATA=\"12\" FIELDDATA=34"},
           [](Molecule &m) {
              BaseMolecule::DataSGroup &d = m.data_sgroups.at(m.data_sgroups.begin());
              // Field names and data lose their quotes, unlike the label of a superatom.
              EXPECT_EQ("my name", textOf(d.field_name));
              // A repeated FIELDDATA adds a line instead of replacing the earlier value, so the
              // two values are joined by a newline.
              EXPECT_EQ("12\n34", textOf(d.data));
              EXPECT_FLOAT_EQ(2.0f, d.display_pos.y);
              // The letters DAU in FIELDDISP set these three flags: detached, absolute and so not
              // relative, and units shown. The layout depends on columns, so the blanks inside the
              // quoted text matter.
              EXPECT_TRUE(d.detached);
              EXPECT_FALSE(d.relative);
              EXPECT_TRUE(d.display_units);
              EXPECT_EQ(5, d.position_code);
           },
           ""},
          {"data S-group over continued lines",
           {"M  V30 1 DAT 0 ATOMS=(1 1) FIELDNAME=n FIELDDATA=\"ab-", "M  V30 cd\""},
           [](Molecule &m) { EXPECT_EQ("abcd", textOf(m.data_sgroups.at(m.data_sgroups.begin()).data)); }, ""},
          {"repeating unit", {"M  V30 1 SRU 0 ATOMS=(2 1 2) CONNECT=EU LABEL=n"},
           [](Molecule &m) {
              BaseMolecule::RepeatingUnit &r = m.repeating_units.at(m.repeating_units.begin());
              // The connection is stored as a number, and EU comes out as 3.
              EXPECT_EQ(3, r.connectivity);
              EXPECT_EQ("n", textOf(r.subscript));
           },
           ""},
          {"CONNECT on a superatom is dropped", {"M  V30 1 SUP 0 ATOMS=(1 1) CONNECT=HT LABEL=X"},
           [](Molecule &m) { EXPECT_EQ("X", textOf(m.superatoms.at(m.superatoms.begin()).label)); }, ""},
          {"multiple group", {"M  V30 1 MUL 0 ATOMS=(2 1 2) PATOMS=(1 1) MULT=2"},
           [](Molecule &m) {
              BaseMolecule::MultipleGroup &g = m.multiple_groups.at(m.multiple_groups.begin());
              // PATOMS=(1 1) is one atom, file atom 1, stored as index 0. It is kept apart from
              // ATOMS, which holds both atoms.
              EXPECT_EQ(std::vector<int>({0}), toVector(g.parent_atoms));
              EXPECT_EQ(2, g.multiplier);
           },
           ""},
          {"keywords of other kinds are read and dropped",
           {"M  V30 1 GEN 0 ATOMS=(1 3) MULT=5 PATOMS=(1 1) FIELDDATA=\"x y\" XBONDS=(1 1) LABEL=zz"},
           [](Molecule &m) {
              // MULT, PATOMS, FIELDDATA and LABEL have no use in a generic group, yet the line
              // must yield exactly one group with its atom list intact.
              EXPECT_EQ(1, m.countSGroups());
              EXPECT_EQ(std::vector<int>({2}), toVector(m.generic_sgroups.at(m.generic_sgroups.begin()).atoms));
           },
           ""},
          {"unknown keywords with their values",
           {"M  V30 1 SUP 0 ESTATE=E SAP=(3 1 2 1x) CLASS=\"a=b\" ATOMS=(1 1) LABEL=Y"},
           [](Molecule &m) {
              // SAP holds blanks and the non-number 1x, and CLASS holds an equals sign inside
              // quotes. ATOMS and LABEL come after them, so they are found only if each unknown
              // value is skipped whole.
              BaseMolecule::Superatom &s = m.superatoms.at(m.superatoms.begin());
              EXPECT_EQ(std::vector<int>({0}), toVector(s.atoms));
              EXPECT_EQ("Y", textOf(s.label));
           },
           ""},
          {"COP line and DEFAULT line are ignored",
           {"M  V30 DEFAULT CLASS=X", "M  V30 1 COP 0 ATOMS=(1 1) FOO=(1 x)", "M  V30 2 GEN 0"},
           [](Molecule &m) { EXPECT_EQ(1, m.countSGroups()); }, ""},
          {"BRKXYZ of 6 numbers", {"M  V30 1 SUP 0 BRKXYZ=(6 1 2 0 3 4 0)"}, nullptr,
           "molfile loader: BRKXYZ number is 6 (must be 9)"},
          {"a keyword without its equals sign ends the line", {"M  V30 1 GEN 0 ATOMS=(1 1) TAIL"},
           [](Molecule &m) { EXPECT_EQ(1, m.countSGroups()); }, ""},
          {"empty quoted value", {"M  V30 1 DAT 0 FIELDNAME=\"\" FIELDDATA= "},
           [](Molecule &m) { EXPECT_EQ("", textOf(m.data_sgroups.at(m.data_sgroups.begin()).data)); }, ""},
      };

      for (const Case &c : cases)
      {
         SCOPED_TRACE(c.what);
         // The rows give only the lines inside the block, and the BEGIN and END lines are added
         // here, so continued lines can be listed as separate strings.
         std::vector<std::string> blocks = {"M  V30 BEGIN SGROUP"};
         blocks.insert(blocks.end(), c.lines.begin(), c.lines.end());
         blocks.push_back("M  V30 END SGROUP");
         // A chain C-C-O with two bonds: the rows may refer to atoms 1 to 3 and bonds 1 and 2.
         std::string text = molfile3000({"1 C 0 0 0 0", "2 C 1 0 0 0", "3 O 2 0 0 0"}, {"1 1 1 2", "2 1 2 3"}, blocks);
         EXPECT_EQ(c.error, loadFailure(text));
         if (c.check)
         {
            Molecule mol;
            loadText(text, mol);
            c.check(mol);
         }
      }
   }

   // --- R-group blocks ---------------------------------------------------------------------------------------------

   std::string rgroupBlock(int number, const std::string &logic, const std::vector<std::string> &fragments)
   {
      // The number is written without a check, so the same helper can build the rows with group 0
      // and group 2000000000. The logic text comes without its "M  V30 " prefix.
      std::string s = "M  V30 BEGIN RGROUP " + std::to_string(number) + "\nM  V30 " + logic + "\n";
      // No separator is added, because a fragment is a complete CTAB text with its own line ends.
      for (const std::string &f : fragments)
         s += f;
      return s + "M  V30 END RGROUP\n";
   }

   TEST(MolfileLoaderV3000RGroups, Table)
   {
      // Atom 1 is an R-site for group 1, and atom 2 is its only neighbour; the rows keep this root
      // and vary what follows it.
      std::vector<std::string> root_atoms = {"1 R# 0 0 0 0 RGROUPS=(1 1)", "2 C 1 0 0 0"};
      std::vector<std::string> root_bonds = {"1 1 1 2"};
      // X is a halogen in a query and an error or a pseudo-atom in a plain molecule, so it reveals
      // which rules and options a fragment is read with.
      std::string halide = ctab3000({"1 X 0 0 0 0"}, {});
      std::string oxygen = ctab3000({"1 O 0 0 0 0"}, {});

      struct Case
      {
         const char *what;
         // The text after the root table. Rows add M  END themselves, so that one of them can let
         // the file end right after the last block.
         std::string tail;
         bool query;
         // Takes the base class because the rows run on plain and on query molecules.
         std::function<void(BaseMolecule &)> check;
         const char *error;
      } cases[] = {
          {"two fragments and logic", rgroupBlock(1, "RLOGIC 0 1 1-3", {oxygen, ctab3000({"1 S 0 0 0 0"}, {})}) + "M  END\n",
           false,
           [](BaseMolecule &m) {
              // RLOGIC 0 1 1-3 is read in order as the if-then group, the rest-H flag and the
              // occurrence range.
              RGroup &g = m.rgroups.getRGroup(1);
              ASSERT_EQ(2, g.fragments.size());
              // The second fragment is reached by stepping on from the first; 16 is sulphur, so
              // fragments keep their file order.
              EXPECT_EQ(16, g.fragments[g.fragments.next(g.fragments.begin())]->getAtomNumber(0));
              EXPECT_EQ(1, g.rest_h);
              // A range is packed into one int, with the lower bound in the upper 16 bits and the
              // upper bound in the lower 16: 1-3 gives 65536 + 3 = 65539.
              EXPECT_EQ(std::vector<int>({(1 << 16) | 3}), toVector(g.occurrence));
              // The file has no ATTCHORD, yet the site's only neighbour, index 1, holds the first
              // place in its order.
              EXPECT_EQ(1, m.getRSiteAttachmentPointByOrder(0, 0));
           },
           ""},
          {"logic without ranges", rgroupBlock(2, "RLOGIC 1 0", {oxygen}) + "M  END\n", false,
           [](BaseMolecule &m) {
              // The count is 2 although only R2 has a block in this row, so it must not be taken
              // for the number of blocks read.
              ASSERT_EQ(2, m.rgroups.getRGroupCount());
              EXPECT_EQ(1, m.rgroups.getRGroup(2).if_then);
              // Without a range the default is one or more: 1 in the upper half and 0xFFFF, the
              // largest value that fits, in the lower half, which together make 0x1FFFF.
              EXPECT_EQ(std::vector<int>({0x1FFFF}), toVector(m.rgroups.getRGroup(2).occurrence));
           },
           ""},
          {"query fragment ignores the root's X option", rgroupBlock(1, "RLOGIC 0 0", {halide}) + "M  END\n", true,
           [](BaseMolecule &m) {
              RGroup &g = m.rgroups.getRGroup(1);
              BaseMolecule *f = g.fragments[g.fragments.begin()];
              // The fragment follows the kind of its root, so X becomes a halogen constraint that
              // bromine (35) satisfies, and not a pseudo-atom.
              EXPECT_TRUE(f->isQueryMolecule());
              EXPECT_TRUE(f->possibleAtomNumber(0, 35));
              EXPECT_FALSE(f->isPseudoAtom(0));
           },
           ""},
          {"plain fragment with X", rgroupBlock(1, "RLOGIC 0 0", {halide}) + "M  END\n", false, nullptr,
           "molfile loader: 'X' atom is allowed only for queries"},
          {"file ends after the last block", rgroupBlock(1, "RLOGIC 0 0", {oxygen}), false,
           [](BaseMolecule &m) { EXPECT_EQ(1, m.rgroups.getRGroup(1).fragments.size()); }, ""},
          {"something after the last block", rgroupBlock(1, "RLOGIC 0 0", {oxygen}) + "M  V30 END CTAB\n", false,
           nullptr, "molfile loader: unexpected string in rgroup: M  V30 END CTAB"},
          {"something inside a block", "M  V30 BEGIN RGROUP 1\nM  V30 RLOGIC 0 0\nM  V30 COUNTS 1 0 0 0 0\n", false,
           nullptr, "molfile loader: unexpected string in rgroup: M  V30 COUNTS 1 0 0 0 0"},
          {"no RLOGIC line", "M  V30 BEGIN RGROUP 1\n" + oxygen, false, nullptr,
           "molfile loader: Error reading RGROUP block"},
          {"no number", "M  V30 BEGIN RGROUP\nM  V30 RLOGIC 0 0\n", false, nullptr,
           "molfile loader: can not read rgroup index"},
          {"group 0", rgroupBlock(0, "RLOGIC 0 0", {oxygen}), false, nullptr,
           "molfile loader: M  V30 BEGIN RGROUP: R-group number 0 is out of range (1 to 32)"},
          {"group 2000000000", rgroupBlock(2000000000, "RLOGIC 0 0", {oxygen}), false, nullptr,
           "molfile loader: M  V30 BEGIN RGROUP: R-group number 2000000000 is out of range (1 to 32)"},
          {"group beyond the int range", "M  V30 BEGIN RGROUP 99999999999\nM  V30 RLOGIC 0 0\n", false, nullptr,
           "molfile loader: M  V30 BEGIN RGROUP: R-group number 2147483647 is out of range (1 to 32)"},
      };

      for (const Case &c : cases)
      {
         SCOPED_TRACE(c.what);
         std::string text = molfile3000(root_atoms, root_bonds, {}, 0, c.tail);
         // Set for the root loader in each row, but it does not reach the fragments: the plain
         // fragment with X still fails, although the same option lets a plain atom table load X.
         LoaderSetup setup = [](MolfileLoader &l) { l.treat_x_as_pseudoatom = true; };
         // The group number is checked against 1 to 32 before use. A number too big for an int is
         // first cut to 2147483647, so the message shows that value and not the digits in the
         // file.
         EXPECT_EQ(c.error, loadFailure(text, c.query, setup));
         // Rows that must fail have no check and are finished once the message has been compared.
         if (!c.check)
            continue;
         if (c.query)
         {
            // The target has to match the flag given to loadFailure, because the X rows give
            // opposite results for the two kinds.
            QueryMolecule q;
            loadText(text, q, setup);
            c.check(q);
         }
         else
         {
            Molecule m;
            loadText(text, m, setup);
            c.check(m);
         }
      }
   }
} // namespace
