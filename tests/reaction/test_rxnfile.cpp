/*
 * Writes small reactions as Rxnfile text and checks the exact lines or what the loader reads back
 * from them. save produces the text in a chosen version, load and loadQuery parse it, and errorOf
 * turns a thrown message into a string for the error table. The error cases change one line of
 * freshly saved text through replaceLine, so they depend on the exact lines the saver writes. The
 * corpus test draws molecules and marks from a seeded generator and compares the reaction before
 * and after, role by role, for both versions.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/formats/molfile_loader.h"
#include "molecule/formats/sdf_loader.h"
#include "molecule/molecule.h"
#include "molecule/molecule_dearom.h"
#include "molecule/query_molecule.h"
#include "reaction/query_reaction.h"
#include "reaction/reaction.h"
#include "reaction/rxnfile_loader.h"
#include "reaction/rxnfile_saver.h"
#include "../molecule/molecule_compare.h"
#include "reaction_test_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

// Rxnfile frames: exact lines of both versions, the automatic version
// choice, header and footer errors, and round trips of reactions from the
// PubChem corpus.

namespace
{
   // Cuts this source file's own path at its last "/tests/", so the tests run from any working
   // directory: /a/b/tests/reaction/x.cpp leads to /a/b/../shared/data/. The compiler must
   // therefore be given a path that contains "/tests/" with forward slashes.
   std::string dataPath(const char *file)
   {
      std::string here = __FILE__;
      return here.substr(0, here.rfind("/tests/")) + "/../shared/data/" + file;
   }

   std::string save(BaseReaction &rxn, int mode = RxnfileSaver::MODE_AUTO)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      RxnfileSaver saver(out);
      saver.mode = mode;
      // With the date left out the header line is the same on every run, which lets Frames compare
      // it in full.
      saver.skip_date = true;
      saver.saveBaseReaction(rxn);
      return std::string(buf.data(), buf.size());
   }

   // Loader exceptions pass through to the caller; errorOf and the corpus test catch them,
   // elsewhere they fail the running test.
   void load(const std::string &text, Reaction &rxn)
   {
      BufferScanner scanner(text.data(), (int)text.size());
      RxnfileLoader loader(scanner);
      loader.loadReaction(rxn);
   }

   void loadQuery(const std::string &text, QueryReaction &rxn)
   {
      BufferScanner scanner(text.data(), (int)text.size());
      RxnfileLoader loader(scanner);
      loader.loadQueryReaction(rxn);
   }

   // getline drops the line feed and adds no empty element after a final one, so "a\nb\n" gives
   // two lines and back() is the last line written. A carriage return would stay in the line.
   std::vector<std::string> lines(const std::string &text)
   {
      std::vector<std::string> res;
      std::stringstream ss(text);
      std::string l;
      while (std::getline(ss, l))
         res.push_back(l);
      return res;
   }

   // Compares whole lines, so "$MOL " or a longer line that starts with the same words is not
   // counted.
   int countLines(const std::string &text, const std::string &line)
   {
      int n = 0;
      for (auto &l : lines(text))
         n += l == line;
      return n;
   }

   // Two reactants, one product and, on request, a catalyst.
   void sample(Reaction &rxn, bool catalyst)
   {
      int r = addSmiles(rxn, BaseReaction::ROLE_REACTANT, "CCO");
      addSmiles(rxn, BaseReaction::ROLE_REACTANT, "O");
      int p = addSmiles(rxn, BaseReaction::ROLE_PRODUCT, "CC=O");
      if (catalyst)
         addSmiles(rxn, BaseReaction::ROLE_CATALYST, "[Pt]");
      // Both SMILES list carbon, carbon, oxygen, so equal positions get equal map numbers. The
      // water and the platinum stay unmapped.
      setArray(rxn.getAAMArray(r), {1, 2, 3});
      setArray(rxn.getAAMArray(p), {1, 2, 3});
      // One mark per bond of CC=O: the C-C bond stays as it was, the C=O bond changes its order.
      setArray(rxn.getReactingCenterArray(p), {BaseReaction::RC_UNCHANGED, BaseReaction::RC_ORDER_CHANGED});
      rxn.name.readString("ox", true);
   }

   // Gives an empty string when the text loads. The table below looks for a non-empty message in
   // the result, so a broken text that loads after all fails its case.
   std::string errorOf(const std::string &text)
   {
      try
      {
         Reaction rxn;
         load(text, rxn);
      }
      catch (Exception &e)
      {
         return e.message();
      }
      return "";
   }

   // Changes the first match only, so of four "$MOL" lines the first one is altered. The line feed
   // in the search ties the match to the end of a line, and it stays in the text because just
   // from.size() characters are replaced. The result goes through a reference because ASSERT_NE
   // needs a function returning void; when it fails, the text is left as it was.
   void replaceLine(std::string &text, const std::string &from, const std::string &to)
   {
      size_t at = text.find(from + "\n");
      ASSERT_NE(std::string::npos, at) << from;
      text.replace(at, from.size(), to);
   }
} // namespace

TEST(Rxnfile, Frames)
{
   {
      Reaction rxn;
      sample(rxn, false);
      std::string text = save(rxn);
      std::vector<std::string> l = lines(text);
      // Guards the fixed indices up to l[5] that follow.
      ASSERT_GT(l.size(), 5u);
      EXPECT_EQ("$RXN", l[0]);
      EXPECT_EQ("ox", l[1]);
      EXPECT_EQ(" -TAVREL- 0100000000", l[2]);
      EXPECT_EQ("", l[3]);
      // Each count fills three columns, and the third count is written only when there is a
      // catalyst: compare "  2  1  1" in the next block.
      EXPECT_EQ("  2  1", l[4]);
      EXPECT_EQ("$MOL", l[5]);
      // Two reactants and one product give three molecule blocks.
      EXPECT_EQ(3, countLines(text, "$MOL"));
      EXPECT_EQ(3, countLines(text, "  -TAVREL-01000000002D"));
      // Checked on the raw text, since lines() hides whether the last line feed is there.
      EXPECT_EQ('\n', text.back());
   }
   {
      Reaction rxn;
      sample(rxn, true);
      std::string text = save(rxn);
      EXPECT_EQ("  2  1  1", lines(text)[4]);
      EXPECT_EQ(4, countLines(text, "$MOL"));
      text = save(rxn, RxnfileSaver::MODE_3000);
      // The V3000 counts are separated by single blanks instead of filling fixed columns.
      EXPECT_EQ("M  V30 COUNTS 2 1 1", lines(text)[4]);
      EXPECT_EQ(1, countLines(text, "M  V30 BEGIN AGENT"));
      // The agent block must come after the products, the order in which the counts name them.
      EXPECT_LT(text.find("M  V30 END PRODUCT"), text.find("M  V30 BEGIN AGENT"));
   }
   {
      // one highlighted atom turns the whole file into V3000
      Reaction rxn;
      sample(rxn, false);
      // Starting from -1, _nextElement gives the first slot of the role, here the single product.
      rxn.getBaseMolecule(rxn._nextElement(BaseReaction::ROLE_PRODUCT, -1)).highlightAtom(0);
      std::string text = save(rxn);
      std::vector<std::string> l = lines(text);
      EXPECT_EQ("$RXN V3000", l[0]);
      EXPECT_EQ("M  V30 COUNTS 2 1", l[4]);
      EXPECT_EQ("M  V30 BEGIN REACTANT", l[5]);
      EXPECT_EQ(3, countLines(text, "M  V30 BEGIN CTAB"));
      EXPECT_EQ(0, countLines(text, "M  V30 BEGIN AGENT"));
      EXPECT_EQ("M  END", l.back());
      // Each of the three molecules has its own CTAB block, but the end line is written once for
      // the whole file.
      EXPECT_EQ(1, countLines(text, "M  END"));
   }
   {
      // more atoms than a V2000 count field holds
      Reaction rxn;
      // A V2000 count field is three digits wide and ends at 999, so a chain of 1200 atoms forces
      // the other version.
      std::string chain(1200, 'C');
      addSmiles(rxn, BaseReaction::ROLE_REACTANT, chain);
      addSmiles(rxn, BaseReaction::ROLE_PRODUCT, "C");
      EXPECT_EQ("$RXN V3000", lines(save(rxn))[0]);
   }
}

// A line break written as it stands would push the counts line down by one, and the loader would
// look for the counts in the rest of the name.
TEST(Rxnfile, NameWithLineBreaksKeepsTheHeaderInPlace)
{
   // the name has one header line; every reader of ours finds the
   // molecules after it
   struct Case
   {
      // Each line break character becomes one blank, so "\r\n" is read back as two.
      const char *name, *read_back;
   } cases[] = {
       {"n\na", "n a"},
       {"two\r\nlines", "two  lines"},
       {"plain name", "plain name"},
   };
   for (const Case &c : cases)
      for (int mode : {RxnfileSaver::MODE_2000, RxnfileSaver::MODE_3000})
      {
         SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
         Reaction rxn, back;
         sample(rxn, true);
         rxn.name.readString(c.name, true);
         load(save(rxn, mode), back);
         EXPECT_EQ(std::string(c.read_back), std::string(back.name.data()));
         EXPECT_EQ(rxn.reactantCount(), back.reactantCount());
         EXPECT_EQ(rxn.catalystCount(), back.catalystCount());
      }
}

// Both base texts come from one sample with a catalyst, so the V3000 text has an agent block whose
// header and footer can be broken too.
TEST(Rxnfile, Errors)
{
   Reaction rxn;
   sample(rxn, true);
   std::string v2 = save(rxn, RxnfileSaver::MODE_2000);
   std::string v3 = save(rxn, RxnfileSaver::MODE_3000);

   struct Case
   {
      // Points to v2 or v3 above; the loop copies the text before changing it, so every case
      // starts from a valid file.
      const std::string *base;
      const char *from;
      const char *to;
      // A part of the expected message is enough. In the case "2 1  1" the first three columns
      // hold "2 1", which is no integer, hence the complaint from the fixed-width reader.
      const char *message;
   } cases[] = {
       {&v2, "$RXN", "$RXN ", "RXN loader: bad header $RXN "},
       {&v3, "$RXN V3000", " $RXN V3000", "RXN loader: bad header  $RXN V3000"},
       {&v2, "  2  1  1", "2 1  1", "readIntFix(3)"},
       {&v3, "M  V30 COUNTS 2 1 1", "M  V30 COUNTS 2", "RXN loader: error reading counts: 2"},
       {&v3, "M  V30 BEGIN REACTANT", "M  V30 BEGIN REACTANTS", "RXN loader: bad reactants header: M  V30 BEGIN REACTANTS"},
       {&v3, "M  V30 END REACTANT", "M  V30 END REACTANTX", "RXN loader: bad reactants footer: M  V30 END REACTANTX"},
       {&v3, "M  V30 BEGIN PRODUCT", "M  V30 BEGIN PRODUCTX", "RXN loader: bad products header: M  V30 BEGIN PRODUCTX"},
       {&v3, "M  V30 END PRODUCT", "M  V30 END PRODUCTX", "RXN loader: bad products footer: M  V30 END PRODUCTX"},
       {&v3, "M  V30 BEGIN AGENT", "M  V30 BEGIN AGENTX", "RXN loader: bad catalysts header: M  V30 BEGIN AGENTX"},
       {&v3, "M  V30 END AGENT", "M  V30 END AGENTX", "RXN loader: bad agents footer: M  V30 END AGENTX"},
       {&v2, "$MOL", "$MOL ", "RXN loader: bad molecule header: $MOL "},
   };
   for (auto &c : cases)
   {
      SCOPED_TRACE(c.to);
      std::string text = *c.base;
      replaceLine(text, c.from, c.to);
      std::string msg = errorOf(text);
      EXPECT_NE(std::string::npos, msg.find(c.message)) << msg;
   }

   // counts of two fields, or a third field that is no number: no catalysts
   for (const char *counts : {"  2  1", "  2  1  x"})
   {
      std::string text = v2;
      replaceLine(text, "  2  1  1", counts);
      Reaction back;
      // The catalyst's $MOL block is still in the text, so the loader has to accept data after the
      // last molecule it counted.
      load(text, back);
      EXPECT_EQ(0, back.catalystCount());
      EXPECT_EQ(2, back.reactantCount());
   }
   // a CR LF file reads as well
   std::string crlf;
   // Uses the V3000 text because its header and block lines are matched strictly: a carriage
   // return left on a line would be refused like the extra characters above.
   for (char ch : v3)
   {
      if (ch == '\n')
         crlf += '\r';
      crlf += ch;
   }
   Reaction back;
   load(crlf, back);
   EXPECT_EQ(1, back.catalystCount());
}

TEST(Rxnfile, QueryExactChange)
{
   QueryReaction q;
   int r = addSmarts(q, BaseReaction::ROLE_REACTANT, "[#6]-[#8]");
   int p = addSmarts(q, BaseReaction::ROLE_PRODUCT, "[#6]=[#8]");
   // The flags are opposite on the two sides, so swapped or shifted values would show.
   setArray(q.getExactChangeArray(r), {1, 0});
   setArray(q.getExactChangeArray(p), {0, 1});
   setArray(q.getAAMArray(r), {1, 2});
   setArray(q.getAAMArray(p), {1, 2});
   for (int mode : {RxnfileSaver::MODE_2000, RxnfileSaver::MODE_3000})
   {
      SCOPED_TRACE(mode);
      QueryReaction back;
      loadQuery(save(q, mode), back);
      std::vector<int> s = slots(back);
      // Guards s[0] and s[1]; the reactant is expected in the first slot and the product in the
      // second.
      ASSERT_EQ(2u, s.size());
      EXPECT_EQ((std::vector<int>{1, 0}), toVector(back.getExactChangeArray(s[0])));
      EXPECT_EQ((std::vector<int>{0, 1}), toVector(back.getExactChangeArray(s[1])));
      EXPECT_EQ((std::vector<int>{1, 2}), toVector(back.getAAMArray(s[1])));
   }
}

// Both versions carry roles, the order within roles, structures, map
// numbers, inversion and reacting-centre marks of corpus reactions.
TEST(Rxnfile, DrugLikeRoundTrip)
{
   // the PubChem records carry the coordinates Molfile stereo needs
   std::ifstream in(dataPath("pubchem_200.sdf"), std::ios::binary);
   ASSERT_TRUE(in.good());
   std::stringstream ss;
   ss << in.rdbuf();
   std::string sdf_text = ss.str();
   std::vector<std::string> corpus;
   {
      BufferScanner scanner(sdf_text.data(), (int)sdf_text.size());
      SdfLoader sdf(scanner);
      while (!sdf.isEOF())
      {
         sdf.readNext();
         // Records are kept as text so that a later round can pick one at random and parse it
         // anew, more than once if drawn again.
         corpus.push_back(std::string(sdf.data.data(), sdf.data.size()));
      }
   }
   // Also keeps the modulo by corpus.size() below from dividing by zero.
   ASSERT_GT(corpus.size(), 100u);
   // The fixed seed makes a failing round repeatable. Each draw depends on those before it, so
   // adding or moving an rng() call changes the reactions that follow.
   std::mt19937 rng(105);
   int checked = 0;
   for (int round = 0; round < 60; round++)
   {
      SCOPED_TRACE(round);
      Reaction rxn;
      // One to four molecules with random roles, so a reaction may lack reactants or products
      // altogether.
      int n = 1 + (int)(rng() % 4);
      for (int k = 0; k < n; k++)
      {
         static const int roles[3] = {BaseReaction::ROLE_REACTANT, BaseReaction::ROLE_CATALYST,
                                      BaseReaction::ROLE_PRODUCT};
         const std::string &record = corpus[rng() % corpus.size()];
         BufferScanner scanner(record.data(), (int)record.size());
         MolfileLoader loader(scanner);
         Molecule source;
         loader.loadMolecule(source);
         int role = roles[rng() % 3];
         int slot = role == BaseReaction::ROLE_REACTANT  ? rxn.addReactantCopy(source, nullptr, nullptr)
                    : role == BaseReaction::ROLE_PRODUCT ? rxn.addProductCopy(source, nullptr, nullptr)
                                                         : rxn.addCatalystCopy(source, nullptr, nullptr);
         // The copy inside the reaction, not source: its atom and bond indices address the arrays
         // of this slot.
         Molecule &mol = rxn.getMolecule(slot);
         for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         {
            if (rng() % 5 == 0)
               rxn.getAAMArray(slot)[a] = 1 + (int)(rng() % 99);
            if (rng() % 9 == 0)
               rxn.getInversionArray(slot)[a] = 1 + (int)(rng() % 2);
         }
         for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
            if (rng() % 7 == 0)
            {
               // The last entry combines two flags, so a bit set has to survive as well as single
               // values.
               static const int marks[] = {BaseReaction::RC_NOT_CENTER, BaseReaction::RC_CENTER,
                                           BaseReaction::RC_UNCHANGED, BaseReaction::RC_MADE_OR_BROKEN,
                                           BaseReaction::RC_ORDER_CHANGED | BaseReaction::RC_MADE_OR_BROKEN};
               rxn.getReactingCenterArray(slot)[b] = marks[rng() % 5];
            }
      }
      for (int mode : {RxnfileSaver::MODE_2000, RxnfileSaver::MODE_3000})
      {
         SCOPED_TRACE(mode);
         Reaction back;
         std::string text = save(rxn, mode);
         try
         {
            load(text, back);
         }
         catch (Exception &e)
         {
            ADD_FAILURE() << e.message();
            // A reaction that failed to load may be half filled; skip its comparison and go on
            // with the other version.
            continue;
         }
         EXPECT_EQ(rxn.reactantCount(), back.reactantCount());
         EXPECT_EQ(rxn.productCount(), back.productCount());
         EXPECT_EQ(rxn.catalystCount(), back.catalystCount());
         for (int role : {BaseReaction::ROLE_REACTANT, BaseReaction::ROLE_PRODUCT, BaseReaction::ROLE_CATALYST})
         {
            // The file groups molecules by role while rxn holds them in the order drawn, so slot
            // numbers can differ. i and j therefore step through the same role side by side.
            int j = back._nextElement(role, -1);
            for (int i = rxn._nextElement(role, -1); i != rxn.end(); i = rxn._nextElement(role, i))
            {
               ASSERT_NE(back.end(), j);
               Molecule &a = rxn.getMolecule(i);
               // Atom x is expected back at index x; a loader or saver that reordered atoms would
               // fail here.
               std::vector<int> identity(a.vertexEnd());
               for (int x = 0; x < a.vertexEnd(); x++)
                  identity[x] = x;
               // a molecule file holds one Kekulé form: compared in our
               // aromaticity model
               Molecule given, read;
               // Works on clones, since rxn is saved again in the next mode and must not be
               // changed by aromatizing. Keeping the indices lets the identity mapping still
               // apply.
               given.clone_KeepIndices(a, 0);
               read.clone_KeepIndices(back.getMolecule(j), 0);
               MoleculeDearomatizer::aromatizeByModel(given);
               MoleculeDearomatizer::aromatizeByModel(read);
               EXPECT_EQ("", compareMolecules(given, read, identity));
               EXPECT_EQ(toVector(rxn.getAAMArray(i)), toVector(back.getAAMArray(j)));
               EXPECT_EQ(toVector(rxn.getInversionArray(i)), toVector(back.getInversionArray(j)));
               EXPECT_EQ(toVector(rxn.getReactingCenterArray(i)), toVector(back.getReactingCenterArray(j)));
               j = back._nextElement(role, j);
               checked++;
            }
         }
      }
   }
   // Sixty rounds of 2.5 molecules on average in two versions give about 300 comparisons, so a run
   // that skipped many of them fails.
   EXPECT_GT(checked, 200);
}
