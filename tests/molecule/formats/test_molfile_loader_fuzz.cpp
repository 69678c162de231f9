// Mutated and truncated Molfiles, RG-files and records of the public SD
// files: every load ends with a molecule or one of the system's exceptions,
// never a crash, a hang or a foreign exception, and a loaded molecule is
// whole.

#include <gtest/gtest.h>


#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "molecule/formats/format_test_helpers.h"
#include "molecule/formats/sdf_loader.h"
#include "test_molfile_loader_helpers.h"
#include "tests/molecule/formats/format_roundtrip_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   // Every step-th record of an SD file.
   void addRecords(std::vector<std::string> &out, const char *file, int step)
   {
      std::string text = readSharedFile(file);
      BufferScanner scanner(text.data(), (int)text.size());
      SdfLoader loader(scanner);
      for (int i = 0; !loader.isEOF(); i++)
      {
         loader.readNext();
         // Counting starts at 0, so the first record is always taken: 163 records with step 40
         // give records 0, 40, 80, 120 and 160.
         if (i % step == 0)
            out.emplace_back(loader.data.data(), loader.data.size());
      }
   }

   std::vector<std::string> seeds()
   {
      // The order of the first three seeds matters: MutatedFiles addresses them by index, loading
      // 0 and 2 as queries and 1 as a plain molecule. New seeds belong after them, and must load
      // as plain molecules.
      std::vector<std::string> s;
      // One V2000 table holding as many kinds of property lines as possible, so that a mutation
      // has a good chance to hit each of them. Lines depend on earlier ones: M  STY declares
      // S-groups 1 to 3 before the M  SAL, M  SDT or M  SMT lines that use them.
      s.push_back(molfile2000(
          {atomLine(0, 0, "C"), atomLine(1, 0, "N", 0, 3), atomLine(2, 0, "O", 1), atomLine(3, 0, "A"),
           atomLine(0.5f, 1, "R#"), atomLine(1.5f, 1, "L"), atomLine(2.5f, 1, "C", 0, 0, "  0  2  1  3")},
          {bondLine(1, 2, 1), bondLine(2, 3, 2, 0, "  0  1  2"), bondLine(3, 4, 1), bondLine(1, 5, 1),
           bondLine(4, 6, 5), bondLine(6, 7, 8)},
          {"A    4", "'Ph'", "G    1  1", "text", "M  CHG  2   3  -1   2   1", "M  ISO  1   1  13", "M  RAD  1   7   2",
           "M  RGP  1   5   2", "M  AAL   5  1   1   1", "M  ALS   6  2 T C   N   ", "M  SUB  1   1   6",
           "M  RBC  1   2  -2", "M  UNS  1   3   1", "M  APO  1   2  -1", "M  LOG  1   2   0   0   >1,3-4",
           "M  STY  3   1 DAT   2 SRU   3 SUP", "M  SAL   1  2   1   2", "M  SDT   1 name",
           "M  SDD   1     1.0000    2.0000    DAU   ALL  1       3", "M  SCD   1 val", "M  SED   1 ue",
           "M  SAL   2  1   3", "M  SBL   2  1   2", "M  SCN  1   2 HT", "M  SMT   2 n",
           "M  SDI   2  4    1.0000    2.0000    3.0000    4.0000", "M  SAL   3  1   7", "M  SMT   3 OH",
           "M  SBV   3   6    1.0000    0.0000", "M  MRV SMA   7 [#6;R]", "M  $3D  2", "M  $3D -9",
           "M  $3D  1  2    1.0000    2.0000", "M  $3D-16", "M  $3D  1  1  2    3.0000", "M  $3D  2  3"}));
      // An RG-file: the root structure has an R-site bound to R-group 1, whose two fragments
      // follow between $RGP and $END RGP.
      s.push_back("$MDL  REV  1\n$MOL\n$HDR\nrg\n\n\n$END HDR\n$CTAB\n" + countsLine(2, 1) + "\n" +
                  atomLine(0, 0, "R#") + "\n" + atomLine(1, 0, "C") + "\n" + bondLine(1, 2, 1) +
                  "\nM  RGP  1   1   1\nM  LOG  1   1   0   0   1-3\nM  END\n$END CTAB\n$RGP\n  1\n$CTAB\n" +
                  countsLine(2, 1) + "\n" + atomLine(0, 0, "O") + "\n" + atomLine(1, 0, "R#") + "\n" +
                  bondLine(1, 2, 1) + "\nM  END\n$END CTAB\n$CTAB\n" + countsLine(1, 0) + "\n" + atomLine(0, 0, "N") +
                  "\nM  END\n$END CTAB\n$END RGP\n$END MOL\n");
      // The V3000 counterpart. Atom 2 is split by a trailing "-" and goes on in the next "M  V30 "
      // line, so the joining of continued lines is mutated as well.
      s.push_back(molfile3000(
          {"1 C 0 0 0 0 MASS=13", "2 F 1 0 0 0 CHG=1 MASS=19 -\nM  V30 RAD=2", "3 Cl -0.5 0.866 0 0", "4 Br -0.5 -0.866 0 0",
           "5 NOT[N,O] 2 0 0 3 SUBST=2 RBCNT=-1 UNSAT=1 HCOUNT=2", "6 R# 3 0 0 0 RGROUPS=(2 1 2) ATTCHORD=(2 5 1)",
           "7 'Ph' 4 0 0 0 ATTCHPT=-1 VAL=3 STBOX=1 INVRET=1 EXACHG=1"},
          {"1 1 1 2 CFG=1", "2 1 1 3", "3 1 1 4", "4 6 4 5 TOPO=1 STBOX=1", "5 1 5 6 RXCTR=4 FOO=(2 1 2)",
           "6 8 6 7"},
          {"M  V30 BEGIN COLLECTION", "M  V30 MDLV30/STERAC1 ATOMS=(1 1)", "M  V30 MDLV30/HILITE ATOMS=(2 1 2)",
           "M  V30 MDLV30/HILITE BONDS=(1 3)", "M  V30 END COLLECTION", "M  V30 BEGIN SGROUP",
           "M  V30 DEFAULT CLASS=X", "M  V30 1 SUP 0 ATOMS=(2 6 7) XBONDS=(1 4) LABEL=R BRKXYZ=(9 1 2 0 3 4 0 0 0 0)",
           "M  V30 2 DAT 0 ATOMS=(1 1) FIELDNAME=\"a b\" FIELDDISP=\"    1.0000    2.0000    DAU   ALL  1       3\" "
           "FIELDDATA=\"x\" FIELDDATA=y",
           "M  V30 3 SRU 0 ATOMS=(1 2) CONNECT=HT LABEL=n", "M  V30 4 MUL 0 ATOMS=(2 3 4) PATOMS=(1 3) MULT=2",
           "M  V30 5 GEN 0 ATOMS=(1 4)", "M  V30 END SGROUP"},
          1,
          "M  V30 BEGIN RGROUP 1\nM  V30 RLOGIC 0 1 >2\n" + ctab3000({"1 O 0 0 0 0", "2 R# 1 0 0 0"}, {"1 1 1 2"}) +
              "M  V30 END RGROUP\nM  V30 BEGIN RGROUP 2\nM  V30 RLOGIC 1 0\n" + ctab3000({"1 X 0 0 0 0"}, {}) +
              "M  V30 END RGROUP\nM  END\n"));
      // With the record counts of these files the steps give 10, 10, 5 and 4 records, 32 seeds
      // together with the three above.
      addRecords(s, "pubchem_200.sdf", 20);
      addRecords(s, "pubchem_200_v3000.sdf", 20);
      addRecords(s, "bzr_3d.sdf", 40);
      addRecords(s, "cdk2_3d.sdf", 12);
      return s;
   }

   // Fragments that matter to the parser when they land in a wrong place: line ends, block and
   // list delimiters, and numbers around the limits. 2000000000 still fits a 32-bit int,
   // 99999999999 does not.
   const char *const PIECES[] = {" ", "-", "0", "1", "9", "999", "-1", "2000000000", "99999999999", "\n", "\r\n",
                                 "\r", "M  END\n", "M  V30 ", "M  V30 END CTAB\n", "$RGP\n", "$CTAB\n", "$END RGP\n",
                                 "(", ")", "=", "\"", "'", "[", "]", ",", "M  CHG  9", "M  STY  1 999 SUP\n",
                                 "ATOMS=(", "CFG=", "M  $3D", "-16", "-17", "\t", ""};

   // Applies one to five random edits to a copy of the text and stops early once nothing is left
   // of it. All choices come from rng, so the same generator state gives the same result.
   std::string mutate(const std::string &text, const std::vector<std::string> &all, std::mt19937 &rng)
   {
      std::string s = text;
      int steps = 1 + (int)(rng() % 5);
      for (int k = 0; k < steps && !s.empty(); k++)
      {
         // pos may equal the size, which is a valid place to insert or truncate. The cases that
         // change existing bytes test for it first.
         size_t pos = rng() % (s.size() + 1);
         switch (rng() % 8)
         {
         case 0: // truncate
            s.resize(pos);
            break;
         case 1: // delete a few bytes
            if (pos < s.size())
               s.erase(pos, 1 + rng() % 6);
            break;
         case 2: // replace a byte
            if (pos < s.size())
               s[pos] = (rng() % 4 == 0) ? (char)(rng() % 256) : "0123456789 -+.\nMVA$"[rng() % 19];
            break;
         case 3: // insert a piece
         {
            std::string piece = PIECES[rng() % (sizeof(PIECES) / sizeof(PIECES[0]))];
            // the empty piece stands for a zero byte
            if (piece.empty())
               piece = std::string(1, '\0');
            s.insert(pos, piece);
            break;
         }
         case 4: // drop a whole line
         {
            // Finds the start of the line around pos by searching back from the byte before it. In
            // "ab\ncd\n" with pos 4 the newline found is at 2, so beg is 3, end is 5, and erasing
            // three bytes leaves "ab\n".
            size_t beg = s.rfind('\n', pos == 0 ? 0 : pos - 1);
            beg = beg == std::string::npos ? 0 : beg + 1;
            size_t end = s.find('\n', beg);
            s.erase(beg, end == std::string::npos ? std::string::npos : end - beg + 1);
            break;
         }
         case 5: // repeat a line
         {
            size_t beg = s.rfind('\n', pos == 0 ? 0 : pos - 1);
            beg = beg == std::string::npos ? 0 : beg + 1;
            size_t end = s.find('\n', beg);
            // The copy takes its newline along and so becomes a line of its own; a last line
            // without a newline is doubled in place, "cd" becoming "cdcd".
            std::string line = s.substr(beg, end == std::string::npos ? std::string::npos : end - beg + 1);
            s.insert(beg, line);
            break;
         }
         case 6: // a line of another text
         {
            const std::string &other = all[rng() % all.size()];
            // Guards the modulo below against a division by zero.
            if (other.empty())
               break;
            size_t from = rng() % other.size();
            size_t beg = other.rfind('\n', from);
            beg = beg == std::string::npos ? 0 : beg + 1;
            size_t end = other.find('\n', beg);
            // The line goes in at pos itself, which may be in the middle of a line and then splits
            // it.
            s.insert(pos, other.substr(beg, end == std::string::npos ? std::string::npos : end - beg + 1));
            break;
         }
         default: // change a digit
         {
            // Only the first digit at or after pos changes, and it may draw its old value again.
            // The length stays the same, so the fixed columns of V2000 lines keep their places
            // while a count or an atom number becomes wrong.
            for (size_t i = pos; i < s.size(); i++)
               if (s[i] >= '0' && s[i] <= '9')
               {
                  s[i] = (char)('0' + rng() % 10);
                  break;
               }
            break;
         }
         }
      }
      return s;
   }

   // Writer output that our own readers refuse, one example per message.
   std::map<std::string, std::string> reread_failures;

   // Plain and query loads; only the system's exceptions may leave them.
   void loadBothWays(const std::string &text, int &loaded)
   {
      // The two loads have separate try blocks, so a text refused as a plain molecule is still
      // tried as a query. Anything other than Exception passes through both handlers and fails the
      // test.
      try
      {
         Molecule mol;
         loadText(text, mol, [](MolfileLoader &l) { l.skip_3d_chirality = true; });
         for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
         {
            int order = mol.getBondOrder(b);
            ASSERT_TRUE(order >= 1 && order <= 4);
            const Edge &e = mol.getEdge(b);
            // A bond must not refer to an atom that is absent from the molecule.
            ASSERT_TRUE(mol.hasVertex(e.begin) && mol.hasVertex(e.end));
         }
         // Counts plain loads only, and only after the bonds have passed; the caller compares it
         // with the number of texts tried.
         loaded++;
         // what our writers make of the molecule reads back
         std::string failure = rereadFailure(mol);
         // The key is the first line of the failure, and emplace() keeps an existing entry, so
         // each message is stored once, with the first text that led to it.
         if (!failure.empty())
            reread_failures.emplace(failure.substr(0, failure.find('\n')), failure + "\nfrom:\n" + text);
      }
      catch (const Exception &)
      {
      }

      try
      {
         QueryMolecule q;
         // Here the 3D chirality is not skipped; errors in the stereochemistry are ignored
         // instead, so they do not end the load early.
         loadText(text, q, [](MolfileLoader &l) { l.ignore_stereochemistry_errors = true; });
         for (int i = q.vertexBegin(); i != q.vertexEnd(); i = q.vertexNext(i))
            ASSERT_NE(nullptr, &q.getAtom(i));
      }
      catch (const Exception &)
      {
      }
   }

   TEST(MolfileLoaderFuzzTest, MutatedFiles)
   {
      std::vector<std::string> all = seeds();
      // Three seeds are written by hand, so this fails when the SD files yield too few records.
      ASSERT_GT(all.size(), 20u);

      // the seeds themselves load: the first and the third hold query features
      EXPECT_EQ("", loadFailure(all[0], true));
      EXPECT_EQ("", loadFailure(all[1], false));
      EXPECT_EQ("", loadFailure(all[2], true));
      for (size_t i = 3; i < all.size(); i++)
         EXPECT_EQ("", loadFailure(all[i], false)) << i;

      // The fixed seed makes each run go through the same texts in the same order. The clock below
      // only decides how many of them are reached.
      std::mt19937 rng(20240611);
      auto start = std::chrono::steady_clock::now();
      int done = 0, loaded = 0;
      for (int i = 0; i < 200000; i++)
      {
         const std::string &seed = all[rng() % all.size()];
         std::string text = mutate(seed, all, rng);
         SCOPED_TRACE(text.substr(0, 300));
         // A fatal assertion inside loadBothWays() only returns from that function; this wrapper
         // makes it end the test, with the trace showing the start of the offending text.
         ASSERT_NO_FATAL_FAILURE(loadBothWays(text, loaded));
         done++;
         // sanitizer builds are slower: keep the run to seconds there too
         if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5))
            break;
      }
      EXPECT_GT(done, 1000);
      // the mutations leave many files readable: the loads go deep
      EXPECT_GT(loaded, done / 20);
      // Reported after the loop, so one message that can not be read back does not hide the
      // others.
      for (const auto &f : reread_failures)
         ADD_FAILURE() << f.second;
   }
} // namespace
