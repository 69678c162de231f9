/*
 * Pins down which reader a reaction text ends up in and with which options. Samples come from
 * writing one shared reaction through the savers, with gzip layers added where a case wants them.
 * outcome() then folds a load into one string, either the counts of reactants, products and
 * catalysts or the message of the exception, so the tables can check successes and refusals in the
 * same way. The last test builds its loaders directly, because it needs scanners that do not stand
 * at their start.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/molecule.h"
#include "reaction/qcr_saver.h"
#include "reaction/query_reaction.h"
#include "reaction/reaction.h"
#include "reaction/reaction_auto_loader.h"
#include "reaction/reaction_cml_saver.h"
#include "reaction/rxnfile_saver.h"
#include "../molecule/formats/test_molecule_auto_loader_helpers.h"
#include "reaction_test_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

// Format detection: every format reaches its reader with the options that
// reader knows, gzip layers are bounded, and peeks look at what is left.

namespace
{
   using LoaderSetup = std::function<void(ReactionAutoLoader &)>;

   // "CC.O>[Pt]>CC=O" gives "2/1/1". The setup runs between construction and load, so its options
   // are in place before a reader starts. Only the library's Exception becomes a result; another
   // type escapes and fails the test.
   std::string outcome(const std::string &text, bool query, const LoaderSetup &setup = nullptr)
   {
      try
      {
         // The length is passed along, so zero bytes inside gzip or QCR data do not end the input
         // early.
         BufferScanner scanner(text.data(), (int)text.size());
         ReactionAutoLoader loader(scanner);
         if (setup)
            setup(loader);
         if (query)
         {
            QueryReaction rxn;
            loader.loadQueryReaction(rxn);
            return std::to_string(rxn.reactantCount()) + "/" + std::to_string(rxn.productCount()) + "/" +
                   std::to_string(rxn.catalystCount());
         }
         Reaction rxn;
         loader.loadReaction(rxn);
         return std::to_string(rxn.reactantCount()) + "/" + std::to_string(rxn.productCount()) + "/" +
                std::to_string(rxn.catalystCount());
      }
      catch (Exception &e)
      {
         return e.message();
      }
   }

   Reaction &sample()
   {
      static Reaction rxn;
      // Fills the shared reaction on the first call only; without this check each call would add
      // the same four molecules again. The "2/1/1" of the tables rests on these four.
      if (rxn.count() == 0)
      {
         addSmiles(rxn, BaseReaction::ROLE_REACTANT, "CCO");
         addSmiles(rxn, BaseReaction::ROLE_REACTANT, "O");
         addSmiles(rxn, BaseReaction::ROLE_PRODUCT, "CC=O");
         addSmiles(rxn, BaseReaction::ROLE_CATALYST, "[Pt]");
      }
      return rxn;
   }

   std::string rxnfileOf(Reaction &rxn)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      RxnfileSaver saver(out);
      saver.saveReaction(rxn);
      return std::string(buf.data(), buf.size());
   }

   std::string cmlOf(Reaction &rxn)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      ReactionCmlSaver saver(out);
      saver.saveReaction(rxn);
      return std::string(buf.data(), buf.size());
   }

   std::string qcrOf(Reaction &rxn)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      QcrSaver saver(out);
      saver.saveReaction(rxn);
      return std::string(buf.data(), buf.size());
   }

   // With n = 0 the payload comes back unchanged, which lets a loop over layers start at the bare
   // text. Each further round packs the whole previous result.
   std::string gzipTimes(const std::string &payload, int n)
   {
      std::string s = payload;
      for (int i = 0; i < n; i++)
         s = gzipOf(s);
      return s;
   }
} // namespace

TEST(ReactionAutoLoader, Formats)
{
   std::string rxnfile = rxnfileOf(sample());
   std::string cml = cmlOf(sample());
   std::string qcr = qcrOf(sample());
   struct Case
   {
      const char *name;
      std::string text;
      const char *plain;
      const char *query;
   } cases[] = {
       {"reaction SMILES", "CC.O>[Pt]>CC=O", "2/1/1", "2/1/1"},
       {"reaction SMILES with a line feed", "CC.O>[Pt]>CC=O\n", "2/1/1", "2/1/1"},
       {"empty, to the SMILES reader", "", "reaction SMILES loader: an empty text is no reaction; a reaction is written",
        "reaction SMILES loader: an empty text is no reaction; a reaction is written"},
       {"Rxnfile", rxnfile, "2/1/1", "2/1/1"},
       {"clipboard record", mdlct(linesOf(rxnfile)), "2/1/1", "2/1/1"},
       {"gzip'd Rxnfile", gzipOf(rxnfile), "2/1/1", "2/1/1"},
       {"double gzip", gzipTimes("CC>>C", 2), "1/1/0", "1/1/0"},
       {"QCR", qcr, "2/1/1", "reaction auto loader: cannot load query reaction from QCR format"},
       {"gzip'd QCR", gzipOf(qcr), "2/1/1", "reaction auto loader: cannot load query reaction from QCR format"},
       {"CML", cml, "2/1/1", "reaction auto loader: CML queries not supported"},
       {"bare CML after blank lines", "\n\n  <reaction><productList/></reaction>\n", "0/0/0",
        "reaction auto loader: CML queries not supported"},
       // not a container: the SMILES reader finds no ">"
       {"QR2 alone", "QR2", "reaction SMILES loader: no '>' after the reactants 'QR2'; a reaction is written",
        "reaction SMILES loader: no '>' after the reactants 'QR2'; a reaction is written"},
       {"molecule CML", cmlEthanol(), "RXN loader: bad header", "RXN loader: bad header"},
   };
   for (auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      std::string plain = outcome(c.text, false), query = outcome(c.text, true);
      // Position 0 makes the expected text a prefix, so a message may go on after the part given
      // in the table.
      EXPECT_EQ(0u, plain.find(c.plain)) << plain;
      EXPECT_EQ(0u, query.find(c.query)) << query;
   }
}

TEST(ReactionAutoLoader, OptionsReachTheirReaders)
{
   std::string rxnfile = rxnfileOf(sample());
   std::string x_atom = rxnfile;
   size_t at = x_atom.find(" C   0");
   ASSERT_NE(std::string::npos, at);
   // Both strings have six characters, so the fixed columns of the atom line stay where they are.
   // Only the first match changes, which turns a single carbon into X. The assertion has to come
   // first because replace() throws at npos.
   x_atom.replace(at, 6, " X   0");

   struct Case
   {
      const char *name;
      std::string text;
      LoaderSetup setup;
      const char *without;
      const char *with;
   } cases[] = {
       {"closing bond direction", "C=1CCCC-1>>C", [](ReactionAutoLoader &l) { l.ignore_closing_bond_direction_mismatch = true; },
        "SMILES loader: cycle 1", "1/1/0"},
       {"X as pseudo-atom", x_atom, [](ReactionAutoLoader &l) { l.treat_x_as_pseudoatom = true; },
        "molfile loader: 'X' label is allowed only for queries", "2/1/1"},
   };
   for (auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      // Zero, one and two layers: an option set on the outer loader has to reach the reader of the
      // innermost text.
      for (int layers = 0; layers < 3; layers++)
      {
         SCOPED_TRACE(layers);
         std::string text = gzipTimes(c.text, layers);
         std::string without = outcome(text, false), with = outcome(text, false, c.setup);
         // The refusal may stand inside a longer message, while the success has to give the exact
         // counts.
         EXPECT_NE(std::string::npos, without.find(c.without)) << without;
         EXPECT_EQ(c.with, with);
      }
   }
   // an option for another reader changes nothing
   EXPECT_EQ("SMILES loader", outcome("C=1CCCC-1>>C", false, [](ReactionAutoLoader &l) {
                                 l.treat_x_as_pseudoatom = true;
                                 l.ignore_stereochemistry_errors = true;
                              }).substr(0, 13));
}

TEST(ReactionAutoLoader, GzipDepthBound)
{
   EXPECT_EQ("1/1/0", outcome(gzipTimes("CC>>C", 2), false));
   // With the third layer the message has to come from the auto loader, not from a reader that was
   // handed packed bytes.
   std::string deep = outcome(gzipTimes("CC>>C", 3), false);
   EXPECT_EQ(0u, deep.find("reaction auto loader: gzip data nested deeper than")) << deep;
   EXPECT_EQ(0u, outcome(gzipTimes("CC>>C", 6), true).find("reaction auto loader"));
}

TEST(ReactionAutoLoader, ReadsFromTheCurrentPosition)
{
   // a short text at the end of a larger input: only two bytes are left
   // when the container tag would be peeked
   std::string text = "0123456789>>";
   BufferScanner scanner(text.data(), (int)text.size());
   // Skips the ten digits, so the loader sees only ">>", a reaction without molecules.
   scanner.seek(10, SEEK_SET);
   Reaction rxn;
   ReactionAutoLoader loader(scanner);
   loader.loadReaction(rxn);
   EXPECT_EQ(0, rxn.count());

   std::string tail = "junk line\nCC>>C";
   BufferScanner s2(tail.data(), (int)tail.size());
   // "junk line" and its line feed take ten bytes, so reading starts at "CC>>C".
   s2.seek(10, SEEK_SET);
   ReactionAutoLoader l2(s2);
   l2.loadReaction(rxn);
   EXPECT_EQ(2, rxn.count());

   // the array and text constructors read in place
   Array<char> arr;
   arr.readString("C>>CC", false);
   ReactionAutoLoader l3(arr);
   // The same reaction object is loaded again: the count stays at 2 and does not grow to 4, so a
   // load replaces the molecules held before.
   l3.loadReaction(rxn);
   EXPECT_EQ(2, rxn.count());
   ReactionAutoLoader l4("C.O>>CC");
   l4.loadReaction(rxn);
   EXPECT_EQ(3, rxn.count());
}
