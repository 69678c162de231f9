/*
 * Saves reactions as CML into memory and loads them back, checking both directions against fixed
 * text and against each other. A reaction goes through save into a string and then through load
 * into a second reaction, where title, role counts and molecules are compared. frame cuts the
 * molecules out of the saved text, so the layout is checked apart from how a molecule is written.
 * Error messages are compared as well as results.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/molecule.h"
#include "reaction/reaction.h"
#include "reaction/reaction_cml_loader.h"
#include "reaction/reaction_cml_saver.h"
#include "../molecule/molecule_compare.h"
#include "../molecule/formats/test_molecule_auto_loader_helpers.h"
#include "reaction_test_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

// Reaction CML: the document lines, the case rules of element names, the
// escaped title and lists that begin with a comment.

namespace
{
   std::string save(Reaction &rxn, bool skip_cml_tag = false)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      ReactionCmlSaver saver(out);
      saver.skip_cml_tag = skip_cml_tag;
      saver.saveReaction(rxn);
      return std::string(buf.data(), buf.size());
   }

   void load(const std::string &text, Reaction &rxn)
   {
      BufferScanner scanner(text.data(), (int)text.size());
      ReactionCmlLoader loader(scanner);
      loader.loadReaction(rxn);
   }

   std::string counts(Reaction &rxn)
   {
      return std::to_string(rxn.reactantCount()) + "/" + std::to_string(rxn.productCount()) + "/" +
             std::to_string(rxn.catalystCount());
   }

   std::string frame(const std::string &text)
   {
      // the frame lines alone, molecule content dropped
      std::string res;
      // Depth goes up before the line is tested and down after it, so the opening and closing
      // lines of a molecule are dropped along with its content. This needs the closing tag alone
      // on its line; otherwise the depth would stay above zero and the rest would be lost.
      int depth = 0;
      for (const std::string &l : linesOf(text))
      {
         if (l.rfind("<molecule", 0) == 0)
            depth++;
         if (depth == 0)
            res += l + "\n";
         if (l == "</molecule>")
            depth--;
      }
      return res;
   }
} // namespace

TEST(ReactionCml, Layout)
{
   {
      Reaction rxn;
      EXPECT_EQ("<?xml version=\"1.0\" ?>\n<cml>\n<reaction>\n</reaction>\n</cml>\n", save(rxn));
   }
   {
      // Catalysts are written under spectatorList, and the missing products leave no empty list
      // behind. Loading must undo the three kinds of escape in the title.
      Reaction rxn;
      addSmiles(rxn, BaseReaction::ROLE_REACTANT, "CCO");
      addSmiles(rxn, BaseReaction::ROLE_CATALYST, "[Pt]");
      rxn.name.readString("a<b & c>d", true);
      std::string text = save(rxn);
      EXPECT_EQ("<?xml version=\"1.0\" ?>\n<cml>\n<reaction title=\"a&lt;b &amp; c&gt;d\">\n<reactantList>\n"
                "</reactantList>\n<spectatorList>\n</spectatorList>\n</reaction>\n</cml>\n",
                frame(text));
      Reaction back;
      load(text, back);
      EXPECT_STREQ("a<b & c>d", back.name.data());
      EXPECT_EQ("1/0/1", counts(back));
   }
   {
      Reaction rxn;
      addSmiles(rxn, BaseReaction::ROLE_PRODUCT, "C");
      std::string text = save(rxn, true);
      EXPECT_EQ(0u, text.find("<reaction>"));
      // The closing tag and its newline make 12 characters, so no closing cml tag follows.
      EXPECT_EQ("</reaction>\n", text.substr(text.size() - 12));
      rxn.name.readString("say \"hi\"", true);
      try
      {
         save(rxn);
         ADD_FAILURE() << "a title with a double quote was written";
      }
      catch (Exception &e)
      {
         EXPECT_STREQ("reaction CML saver: can not save reaction with '\"' in title", e.message());
      }
   }
}

TEST(ReactionCml, Reading)
{
   const std::string mol = "<molecule><atomArray><atom id=\"a1\" elementType=\"C\"/></atomArray></molecule>";
   // The expected result is a count string or the start of an error message. The rows fix that cml
   // and reaction are matched by case but molecule is not, and that text, comments and other
   // elements before a molecule are passed over.
   struct Case
   {
      std::string text;
      const char *result;
   } cases[] = {
       {"<cml><reaction><reactantList>" + mol + "</reactantList></reaction></cml>", "1/0/0"},
       {"<reaction><productList>" + mol + mol + "</productList></reaction>", "0/2/0"},
       {"<CML><reaction/></CML>", "reaction CML loader: no <reaction>?"},
       {"<Reaction/>", "reaction CML loader: no <reaction>?"},
       {"<reaction><reactantList>" + std::string("<MoLeCuLe><atomArray><atom id=\"a1\" elementType=\"O\"/></atomArray></MoLeCuLe>") +
            "</reactantList></reaction>",
        "1/0/0"},
       {"<reaction><reactantList><!-- first -->" + mol + "</reactantList></reaction>", "1/0/0"},
       {"<reaction><reactantList>text " + mol + "</reactantList></reaction>", "1/0/0"},
       {"<reaction><spectatorList><name>x</name>" + mol + "</spectatorList></reaction>", "0/0/1"},
       {"<reaction><reactantList>", "reaction CML loader: XML parsing error"},
       {"", "reaction CML loader: XML parsing error"},
   };
   for (auto &c : cases)
   {
      SCOPED_TRACE(c.text);
      std::string got;
      try
      {
         Reaction rxn;
         load(c.text, rxn);
         got = counts(rxn);
      }
      catch (Exception &e)
      {
         got = e.message();
      }
      // A prefix is enough, so a parsing error may carry details after the fixed words.
      EXPECT_EQ(0u, got.find(c.result)) << got;
   }
}

TEST(ReactionCml, RoundTrip)
{
   const char *smiles[] = {"CC(=O)O", "c1ccccc1O", "[Na+].[Cl-]", "C[C@H](N)C(=O)O", "F/C=C/F"};
   Reaction rxn;
   std::vector<int> order;
   for (int i = 0; i < 5; i++)
   {
      // Indexes 0 and 3 become reactants, 1 and 4 products and 2 the catalyst, giving counts of
      // 2/2/1.
      int role = i % 3 == 0 ? BaseReaction::ROLE_REACTANT : i % 3 == 1 ? BaseReaction::ROLE_PRODUCT
                                                                     : BaseReaction::ROLE_CATALYST;
      addSmiles(rxn, role, smiles[i]);
   }
   // The map number is not expected to survive: the last loop wants 0 for each loaded atom.
   rxn.getAAMArray(0)[0] = 5;
   Reaction back;
   load(save(rxn), back);
   EXPECT_EQ(counts(rxn), counts(back));
   for (int role : {BaseReaction::ROLE_REACTANT, BaseReaction::ROLE_PRODUCT, BaseReaction::ROLE_CATALYST})
   {
      // Both reactions are walked side by side within a role, because element indexes need not
      // agree: the roles were mixed when adding, while the saved text groups them.
      int j = back._nextElement(role, -1);
      for (int i = rxn._nextElement(role, -1); i != rxn.end(); i = rxn._nextElement(role, i))
      {
         ASSERT_NE(back.end(), j);
         Molecule &a = rxn.getMolecule(i);
         // Vertex x must come back as vertex x, so the comparison also fixes the atom order.
         std::vector<int> identity(a.vertexEnd());
         for (int x = 0; x < a.vertexEnd(); x++)
            identity[x] = x;
         EXPECT_EQ("", compareMolecules(a, back.getMolecule(j), identity));
         for (int x = 0; x < back.getMolecule(j).vertexEnd(); x++)
            EXPECT_EQ(0, back.getAAM(j, x));
         j = back._nextElement(role, j);
      }
   }
}
