#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/cancellation_handler.h"
#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/smiles_saver.h"
#include "reaction/query_reaction.h"
#include "reaction/reaction.h"
#include "reaction/reaction_smiles_loader.h"
#include "reaction/reaction_smiles_saver.h"
#include "../molecule/molecule_compare.h"
#include "molecule/formats/format_roundtrip_helpers.h"
#include "reaction_test_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

// Reaction SMILES: the reader's global numbering of atoms, bonds and
// fragments, the writer's tags in their fixed order, and writer to reader
// round trips over the drug-like corpus.

namespace
{
   std::string dataPath(const char *file)
   {
      std::string here = __FILE__;
      return here.substr(0, here.rfind("/tests/")) + "/../shared/data/" + file;
   }

   void readPlain(const std::string &text, Reaction &rxn)
   {
      BufferScanner scanner(text.data(), (int)text.size());
      RSmilesLoader loader(scanner);
      loader.loadReaction(rxn);
   }

   void readQuery(const std::string &text, QueryReaction &rxn, bool smarts = false)
   {
      BufferScanner scanner(text.data(), (int)text.size());
      RSmilesLoader loader(scanner);
      loader.smarts_mode = smarts;
      loader.loadQueryReaction(rxn);
   }

   std::string write(Reaction &rxn)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      RSmilesSaver saver(out);
      saver.saveReaction(rxn);
      return std::string(buf.data(), buf.size());
   }

   std::string write(QueryReaction &rxn, bool smarts)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      RSmilesSaver saver(out);
      saver.smarts_mode = smarts;
      saver.saveQueryReaction(rxn);
      return std::string(buf.data(), buf.size());
   }

   // The extension block of the written text, empty when none.
   std::string block(Reaction &rxn)
   {
      std::string text = write(rxn);
      size_t at = text.find(" |");
      return at == std::string::npos ? std::string() : text.substr(at);
   }

   std::string nameOf(BaseReaction &rxn)
   {
      return rxn.name.size() == 0 ? std::string() : std::string(rxn.name.data());
   }

   // Roles in slot order: "r", "c", "p" with each molecule's atom count.
   std::string layout(BaseReaction &rxn)
   {
      std::string res;
      for (int i = rxn.begin(); i != rxn.end(); i = rxn.next(i))
      {
         int role = rxn._nextElement(BaseReaction::ROLE_REACTANT, i - 1) == i  ? 'r'
                    : rxn._nextElement(BaseReaction::ROLE_PRODUCT, i - 1) == i ? 'p'
                                                                               : 'c';
         res += (char)role + std::to_string(rxn.getBaseMolecule(i).vertexCount());
      }
      return res;
   }

   std::string errorOf(const std::string &text, bool query)
   {
      try
      {
         if (query)
         {
            QueryReaction rxn;
            readQuery(text, rxn);
         }
         else
         {
            Reaction rxn;
            readPlain(text, rxn);
         }
      }
      catch (Exception &e)
      {
         return e.message();
      }
      return "";
   }
} // namespace

TEST(ReactionSmilesLoader, Layouts)
{
   struct Case
   {
      const char *text;
      const char *layout;
      const char *name;
   } cases[] = {
       {"CC>>CO", "r2p2", ""},
       {"CC.O>[Pt]>CO two words", "r2r1c1p2", "two words"},
       {"C.C>>CC |f:0.1|", "r2p2", ""},
       {"C.C>>CC |f:1.0|", "r2p2", ""},
       {"C.C.O>>C.O.N |f:0.2,3.5|", "r2r1p2p1", ""},
       {"CC>>CC |x:1,2|", "r2p2", ""},
       {"CC>>CC |ha:0| the name", "r2p2", "the name"},
       {">>", "", ""},
       {"C>>", "r1", ""},
   };
   for (auto &c : cases)
   {
      SCOPED_TRACE(c.text);
      Reaction rxn;
      readPlain(c.text, rxn);
      EXPECT_EQ(c.layout, layout(rxn));
      EXPECT_EQ(c.name, nameOf(rxn));
   }
}

TEST(ReactionSmilesLoader, Errors)
{
   struct Case
   {
      const char *text;
      bool query;
      const char *message;
   } cases[] = {
       {"CC>>CC |^2:0|", false, "reaction SMILES loader: unsupported radical number: 2"},
       {"CC>>CC |$;$|", false, "reaction SMILES loader: only 2 atoms found in pseudo-atoms $...$ block"},
       {"CC>>CC |$;;;", false, "reaction SMILES loader: end of input while reading $...$ block"},
       {"CC>>CC |$;_R1;;$|", false, "r-site"},
       {"CC>>CC |w1|", false, "reaction SMILES loader: colon expected after 'w'"},
       {"CC>>CC |o1,2|", false, "reaction SMILES loader: colon expected after 'o'"},
       {"CC>>CC |&1;2|", false, "reaction SMILES loader: colon expected after '&'"},
       {"CC>>CC |^1;2|", false, "reaction SMILES loader: colon expected after radical number"},
       {"CC>>CC |f;2|", false, "reaction SMILES loader: colon expected after 'f'"},
       {"CC>>CC |hx:0|", false, "reaction SMILES loader: expected 'a' or 'b' after 'h', got 'x'"},
       {"CC>>CC |ha;0|", false, "reaction SMILES loader: colon expected after 'ha'"},
       {"CC>>CC |w:4|", false, "reaction SMILES loader: RSmilesLoader::_selectGroup(): Index out of range"},
       // "w:" makes a centre; one written with "@" is one already (the
       // index as written, in the product here)
       {"C>>C[C@H](O)N |w:2|", false, "reaction SMILES loader: atom 2 is a stereocenter already"},
       {"C>>C[C@H](O)N |w:2|", true, "reaction SMILES loader: atom 2 is a stereocenter already"},
       {"CC(O)N>>C |w:1,1|", false, "reaction SMILES loader: atom 1 is a stereocenter already"},
       // the molecule reader's own errors come through
       {"C1C1>>C", false, "SMILES loader: cycle 1 joins atoms 0 and 1, which are bonded already"},
       {"C>>C11", false, "SMILES loader: cycle 1 is closed at the atom that opened it"},
       {"C=0CC=0>>C", false, "SMILES loader: cycle number 0 is not allowed"},
       {"CC>>CC |f:0.1|", false, "invalid index 1 (size=1)"},
       {"CC>>CC |ha:4|", false, "invalid index 4 (size=4)"},
       {"CC>>CC |a:0|", false, ""},
       // a text without its two '>' names the side it ends in
       {"CC>CC", false, "reaction SMILES loader: no '>' after the agents 'CC'; a reaction is written reactants>agents>products or reactants>>products"},
       {"CC", false, "reaction SMILES loader: no '>' after the reactants 'CC'; a reaction is written"},
       {"CC", true, "reaction SMILES loader: no '>' after the reactants 'CC'; a reaction is written"},
       {"", false, "reaction SMILES loader: an empty text is no reaction; a reaction is written"},
       {"CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", false,
        "no '>' after the reactants 'CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC...'; a reaction"},
       {"CC>>CC |ha:1", false, "?"},
       {"[C>N]>>C", false, "?"},
   };
   for (auto &c : cases)
   {
      SCOPED_TRACE(c.text);
      std::string msg = errorOf(c.text, c.query);
      if (std::string(c.message) == "?")
         EXPECT_NE("", msg);
      else if (std::string(c.message) == "")
         EXPECT_NE("", msg) << "an atom that is no stereocentre";
      else
         EXPECT_NE(std::string::npos, msg.find(c.message)) << msg;
   }
}

// Splitting a side into its components copies each out of the whole side: a cancelled session stops
// the split with the handler's message, for plain and query reactions alike.
TEST(ReactionSmilesLoader, CancelledSessionStopsTheSplit)
{
   TimeoutCancellationHandler timeout(1);
   AutoCancellationHandler guard(timeout);
   while (!timeout.isCancelled())
      ;
   for (bool query : {false, true})
   {
      SCOPED_TRACE(query);
      std::string msg = errorOf("c1ccccc1.c1ccccc1.CC>>CCc1ccccc1.c1ccccc1", query);
      EXPECT_NE(std::string::npos, msg.find("reaction SMILES loader: The operation timed out: 1 ms")) << msg;
   }
}

TEST(ReactionSmilesLoader, BlockContents)
{
   {
      Reaction rxn;
      readPlain("[CH3:1][OH:2]>>[CH2:1]=[O:2]", rxn);
      for (int s : slots(rxn))
         EXPECT_EQ((std::vector<int>{1, 2}), toVector(rxn.getAAMArray(s)));
   }
   {
      QueryReaction rxn;
      readQuery("CC>>CC |$;_R1;;$|", rxn);
      int r = slots(rxn)[0];
      EXPECT_TRUE(rxn.getBaseMolecule(r).isRSite(1));
      EXPECT_EQ(1, rxn.getBaseMolecule(r).getSingleAllowedRGroup(1));
   }
   {
      Reaction rxn;
      readPlain("C[C@H](N)O>>C[C@@H](N)O |&1:1,5|", rxn);
      for (int s : slots(rxn))
      {
         EXPECT_EQ(MoleculeStereocenters::STEREO_TYPE_AND, rxn.getBaseMolecule(s).stereocenters.getType(1));
         EXPECT_EQ(1, rxn.getBaseMolecule(s).stereocenters.getGroup(1));
      }
   }
   {
      Reaction rxn;
      readPlain("[CH2]C>>CC |^1:0|", rxn);
      EXPECT_EQ(2, rxn.getBaseMolecule(slots(rxn)[0]).getAtomRadical(0));
   }
   {
      Reaction rxn;
      readPlain("CC>>CC |ha:0,1,hb:0|", rxn);
      std::vector<int> s = slots(rxn);
      EXPECT_EQ(2, rxn.getBaseMolecule(s[0]).countHighlightedAtoms());
      EXPECT_EQ(1, rxn.getBaseMolecule(s[0]).countHighlightedBonds());
      EXPECT_FALSE(rxn.getBaseMolecule(s[1]).hasHighlighting());
   }
   {
      // a group led by a later member still gathers every member, with its
      // map numbers and highlighting on the right atoms
      Reaction rxn;
      readPlain("[CH4:3].[NH3:4]>>CN |f:1.0,ha:1,hb:0|", rxn);
      std::vector<int> s = slots(rxn);
      ASSERT_EQ(2u, s.size());
      BaseMolecule &r = rxn.getBaseMolecule(s[0]);
      EXPECT_EQ(2, r.vertexCount());
      EXPECT_EQ((std::vector<int>{3, 4}), toVector(rxn.getAAMArray(s[0])));
      EXPECT_FALSE(r.isAtomHighlighted(0));
      EXPECT_TRUE(r.isAtomHighlighted(1));
      EXPECT_FALSE(rxn.getBaseMolecule(s[1]).isAtomHighlighted(0));
      EXPECT_TRUE(rxn.getBaseMolecule(s[1]).isBondHighlighted(0));
   }
   {
      // ignorable map numbers of a query, none for the agents
      QueryReaction rxn;
      readQuery("[C:?1]>[O:2]>[C:1]", rxn, true);
      std::vector<int> s = slots(rxn);
      ASSERT_EQ(3u, s.size());
      EXPECT_EQ((std::vector<int>{1}), toVector(rxn.getIgnorableAAMArray(s[0])));
      EXPECT_EQ((std::vector<int>{0}), toVector(rxn.getIgnorableAAMArray(s[2])));
   }
}

namespace
{
   // The stereocentres of every molecule in slot order, "|" between
   // molecules: atom index, type letter (a, &, o, w) and group.
   std::string stereoOf(BaseReaction &rxn)
   {
      std::string res;
      bool first = true;
      for (int s : slots(rxn))
      {
         if (!first)
            res += "|";
         first = false;
         MoleculeStereocenters &sc = rxn.getBaseMolecule(s).stereocenters;
         std::string mol;
         for (int pos = sc.begin(); pos != sc.end(); pos = sc.next(pos))
         {
            int atom, type, group;
            sc.get(pos, atom, type, group, nullptr);
            const char *letter = type == MoleculeStereocenters::STEREO_TYPE_ABS   ? "a"
                                 : type == MoleculeStereocenters::STEREO_TYPE_AND ? "&"
                                 : type == MoleculeStereocenters::STEREO_TYPE_OR  ? "o"
                                                                                  : "w";
            if (!mol.empty())
               mol += ",";
            mol += std::to_string(atom) + letter + std::to_string(group);
         }
         res += mol;
      }
      return res;
   }
} // namespace

// Stereo groups of the block name global atoms; a group on an atom that is
// no stereocentre is the reader's error, not a failure of the stereocentre
// store. The texts join a molecule SMILES with its writer's "&1" block, as
// written for a PubChem record, to other molecules.
TEST(ReactionSmilesLoader, StereoGroups)
{
   const std::string mol = "ClC1C=CC2=C(C=1)[C@@H]1[C@H](CCO1)[C@@H](C1=CC=CO1)N2";
   struct Case
   {
      std::string text;
      bool query;
      const char *stereo;  // when loaded
      const char *message; // else
   } cases[] = {
       // the block on the one molecule of the reaction that has stereocentres
       {mol + ">>C |&1:7,8,12|", false, "7&1,8&1,12&1|", nullptr},
       {"C.O>>" + mol + " |&1:9,10,14|", false, "||7&1,8&1,12&1", nullptr},
       {"C.O>>" + mol + " |&1:9,10,14|", true, "||7&1,8&1,12&1", nullptr},
       // groups over several molecules, each atom resolved to its own one
       {"C[C@H](N)O.C[C@@H](O)Cl>>C[C@H](N)O |&1:1,o1:5,&2:9|", false, "1&1|1o1|1&2", nullptr},
       {mol + ">>" + mol + " |&1:7,8,12,o1:26,27,a:31|", false, "7&1,8&1,12&1|7o1,8o1,12a0", nullptr},
       // the molecule's own block left unshifted: index 7 is a product atom
       // without "@"
       {"C.O>>" + mol + " |&1:7,8,12|", false, nullptr,
        "reaction SMILES loader: atom 7 is not a stereocenter"},
       {"C.O>>" + mol + " |&1:7,8,12|", true, nullptr,
        "reaction SMILES loader: atom 7 is not a stereocenter"},
       {"CC>>C[C@H](N)O |o2:0|", false, nullptr, "reaction SMILES loader: atom 0 is not a stereocenter"},
       {"CC>>C[C@H](N)O |a:2|", false, nullptr, "reaction SMILES loader: atom 2 is not a stereocenter"},
       // beyond the last atom of the reaction
       {"CC>>C[C@H](N)O |&1:3,6|", false, nullptr,
        "reaction SMILES loader: RSmilesLoader::_selectGroup(): Index out of range"},
   };
   for (auto &c : cases)
   {
      SCOPED_TRACE(c.text);
      if (c.message != nullptr)
      {
         EXPECT_EQ(c.message, errorOf(c.text, c.query));
         continue;
      }
      if (c.query)
      {
         QueryReaction rxn;
         readQuery(c.text, rxn);
         EXPECT_EQ(c.stereo, stereoOf(rxn));
      }
      else
      {
         Reaction rxn;
         readPlain(c.text, rxn);
         EXPECT_EQ(c.stereo, stereoOf(rxn));
      }
   }
}

TEST(ReactionSmilesSaver, Texts)
{
   struct Case
   {
      std::vector<std::string> reactants, catalysts, products;
      const char *text;
   } cases[] = {
       {{"CC"}, {}, {"CO"}, "CC>>CO"},
       {{"CC"}, {"[Pt]"}, {"CO"}, "CC>[Pt]>CO"},
       {{"CC", "O"}, {}, {"CO"}, "CC.O>>CO"},
       {{"[Na+].[Cl-]"}, {}, {"O"}, "[Na+].[Cl-]>>O |f:0.1|"},
       {{"C", "[Na+].[Cl-]"}, {}, {"O"}, "C.[Na+].[Cl-]>>O |f:1.2|"},
       {{}, {}, {}, ">>"},
   };
   for (auto &c : cases)
   {
      SCOPED_TRACE(c.text);
      Reaction rxn;
      for (auto &t : c.reactants)
         addSmiles(rxn, BaseReaction::ROLE_REACTANT, t);
      for (auto &t : c.catalysts)
         addSmiles(rxn, BaseReaction::ROLE_CATALYST, t);
      for (auto &t : c.products)
         addSmiles(rxn, BaseReaction::ROLE_PRODUCT, t);
      EXPECT_EQ(c.text, write(rxn));
   }
}

TEST(ReactionSmilesSaver, Tags)
{
   {
      Reaction rxn;
      int r = addSmiles(rxn, BaseReaction::ROLE_REACTANT, "[CH3:1][OH:2]");
      addSmiles(rxn, BaseReaction::ROLE_PRODUCT, "C=O");
      setArray(rxn.getAAMArray(r), {1, 2});
      EXPECT_EQ("[CH3:1][OH:2]>>C=O", write(rxn));
   }
   {
      // absolute centres alone give no tag
      Reaction rxn;
      addSmiles(rxn, BaseReaction::ROLE_REACTANT, "C[C@H](N)O");
      addSmiles(rxn, BaseReaction::ROLE_PRODUCT, "C");
      EXPECT_EQ(std::string::npos, write(rxn).find('|'));
   }
   {
      // written atoms: C0 C1 N2 O3 | C4 C5 N6 O7
      Reaction rxn;
      int r = addSmiles(rxn, BaseReaction::ROLE_REACTANT, "C[C@H](N)O");
      int p = addSmiles(rxn, BaseReaction::ROLE_PRODUCT, "C[C@@H](N)O");
      rxn.getBaseMolecule(r).stereocenters.setType(1, MoleculeStereocenters::STEREO_TYPE_OR, 5);
      rxn.getBaseMolecule(p).stereocenters.setType(1, MoleculeStereocenters::STEREO_TYPE_ANY, 0);
      EXPECT_EQ(" |o1:1,w:5|", block(rxn));
      rxn.getBaseMolecule(p).stereocenters.setType(1, MoleculeStereocenters::STEREO_TYPE_AND, 7);
      EXPECT_EQ(" |o1:1,&1:5|", block(rxn));
      rxn.getBaseMolecule(p).stereocenters.setType(1, MoleculeStereocenters::STEREO_TYPE_OR, 7);
      EXPECT_EQ(" |o1:1,o2:5|", block(rxn));
      rxn.getBaseMolecule(p).stereocenters.setType(1, MoleculeStereocenters::STEREO_TYPE_ABS, 0);
      EXPECT_EQ(" |o1:1,a:5|", block(rxn));
   }
   {
      Reaction rxn;
      int r = addSmiles(rxn, BaseReaction::ROLE_REACTANT, "CCCC");
      int p = addSmiles(rxn, BaseReaction::ROLE_PRODUCT, "CC");
      rxn.getMolecule(r).setAtomRadical(0, 2);
      rxn.getMolecule(p).setAtomRadical(0, 2);
      rxn.getMolecule(r).setAtomRadical(2, 3);
      rxn.getMolecule(r).setAtomRadical(3, 1);
      EXPECT_EQ(" |^1:0,4,^4:2,^3:3|", block(rxn));
   }
   {
      // the block of every kind at once, in the fixed order
      Reaction rxn;
      int r = addSmiles(rxn, BaseReaction::ROLE_REACTANT, "[CH3].*");
      int p = addSmiles(rxn, BaseReaction::ROLE_PRODUCT, "C[C@@H](N)O");
      Molecule &m = rxn.getMolecule(r);
      m.setAtomRadical(0, 2);
      m.setPseudoAtom(1, "Pol");
      m.highlightAtom(0);
      rxn.getMolecule(p).stereocenters.setType(1, MoleculeStereocenters::STEREO_TYPE_ANY, 0);
      std::string text = write(rxn);
      EXPECT_EQ(" |f:0.1,w:3,^1:0,$;Pol;;;;$,ha:0|", text.substr(text.find(' ')));
   }
   {
      Reaction rxn;
      int r = addSmiles(rxn, BaseReaction::ROLE_REACTANT, "C*");
      addSmiles(rxn, BaseReaction::ROLE_PRODUCT, "CC");
      rxn.getMolecule(r).allowRGroupOnRSite(1, 2);
      rxn.getMolecule(r).highlightBond(0);
      std::string text = write(rxn);
      EXPECT_EQ(" |$;_R2;;$,hb:0|", text.substr(text.find(' ')));
      rxn.getMolecule(r).allowRGroupOnRSite(1, 3);
      EXPECT_THROW(write(rxn), Exception);
   }
}

// Writer to reader over reactions assembled from the corpus: roles, the
// order within each role, structures, map numbers, stereo groups up to
// renumbering, radicals, labels, R-sites and highlighting come back.
TEST(ReactionSmilesRoundTrip, DrugLikeReactions)
{
   std::ifstream in(dataPath("drug_like.smi"));
   ASSERT_TRUE(in.good());
   std::vector<std::string> corpus;
   std::string line;
   while (std::getline(in, line))
   {
      size_t end = line.find_first_of(" \t\r");
      if (end != 0 && !line.empty())
         corpus.push_back(line.substr(0, end));
   }
   ASSERT_GT(corpus.size(), 100u);

   std::mt19937 rng(35);
   int checked = 0;
   for (int round = 0; round < 150; round++)
   {
      SCOPED_TRACE(round);
      Reaction rxn;
      int n = 1 + (int)(rng() % 5);
      for (int k = 0; k < n; k++)
      {
         static const int roles[3] = {BaseReaction::ROLE_REACTANT, BaseReaction::ROLE_CATALYST,
                                      BaseReaction::ROLE_PRODUCT};
         // drawn one after the other: the order of argument evaluation differs between compilers
         const std::string &smiles = corpus[rng() % corpus.size()];
         int role = roles[rng() % 3];
         int slot = addSmiles(rxn, role, smiles);
         Molecule &mol = rxn.getMolecule(slot);
         Array<int> &aam = rxn.getAAMArray(slot);
         for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         {
            unsigned x = rng() % 40;
            if (x < 6)
               aam[a] = 1 + (int)(rng() % 60);
            if (x == 7)
               mol.highlightAtom(a);
            if (x == 8 && mol.stereocenters.getType(a) == 0 && mol.getAtomCharge(a) == 0)
               mol.setAtomRadical(a, 1 + (int)(rng() % 3));
            if (x == 9 && mol.stereocenters.getType(a) == 0)
               mol.setPseudoAtom(a, rng() % 2 ? "Pol" : "X1");
            if (x == 10 && mol.stereocenters.getType(a) != 0)
            {
               int group = 1 + (int)(rng() % 2);
               int type = MoleculeStereocenters::STEREO_TYPE_AND + (int)(rng() % 2);
               mol.stereocenters.setType(a, type, group);
            }
         }
         for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
            if (rng() % 30 == 0)
               mol.highlightBond(b);
      }

      std::string text = write(rxn);
      Reaction back;
      try
      {
         readPlain(text, back);
      }
      catch (Exception &e)
      {
         ADD_FAILURE() << text << ": " << e.message();
         continue;
      }
      std::vector<int> a = slots(rxn), b = slots(back);
      ASSERT_EQ(a.size(), b.size());
      // the reader lays out reactants, catalysts, products
      std::vector<int> ordered;
      for (int role : {BaseReaction::ROLE_REACTANT, BaseReaction::ROLE_CATALYST, BaseReaction::ROLE_PRODUCT})
         for (int i = rxn._nextElement(role, -1); i != rxn.end(); i = rxn._nextElement(role, i))
            ordered.push_back(i);
      int bi = 0;
      for (int role : {BaseReaction::ROLE_REACTANT, BaseReaction::ROLE_CATALYST, BaseReaction::ROLE_PRODUCT})
         for (int i = back._nextElement(role, -1); i != back.end(); i = back._nextElement(role, i))
         {
            int src = ordered[bi++];
            ASSERT_EQ(rxn._nextElement(role, src - 1), src) << "role of slot " << src;
            Molecule &orig = rxn.getMolecule(src);
            Array<char> buf;
            ArrayOutput out(buf);
            SmilesSaver saver(out);
            saver.write_extended_block = false;
            saver.separate_rsites = false;
            saver.write_rsite_numbers = false;
            saver.saveMolecule(orig);
            std::vector<int> mapping = mappingFromWritten(saver.writtenAtoms(), orig.vertexEnd());
            EXPECT_EQ("", compareMolecules(orig, back.getMolecule(i), mapping, CMP_GROUPS_AS_SETS));
            for (int x = orig.vertexBegin(); x != orig.vertexEnd(); x = orig.vertexNext(x))
               EXPECT_EQ(rxn.getAAM(src, x), back.getAAM(i, mapping[x]));
            checked++;
         }
   }
   EXPECT_GT(checked, 300);
}

// A pseudo-atom made an end of a stereo double bond: no reader builds a
// configuration there, so the molecule keeps none and the text reads back
// as the reaction was; one made a substituent keeps it.
TEST(ReactionSmilesRoundTrip, PseudoAtomsOnDoubleBonds)
{
   struct Case
   {
      const char *smiles;
      int atom;
      int parities; // after the label is set
   } cases[] = {
       {"F/C=C/F", 1, 0},    {"CC/C=C/CC", 3, 0}, {"F/C(Cl)=C/F", 1, 0},
       {"F/C=C/C=C/F", 2, 1}, {"F/C=C/F", 0, 1},   {"CC/C=C/CC", 1, 1},
   };
   for (const Case &c : cases)
      for (const char *label : {"Pol", "X1"})
      {
         SCOPED_TRACE(std::string(c.smiles) + " " + label);
         Reaction rxn;
         int r = addSmiles(rxn, BaseReaction::ROLE_REACTANT, c.smiles);
         addSmiles(rxn, BaseReaction::ROLE_PRODUCT, "C");
         Molecule &mol = rxn.getMolecule(r);
         mol.setPseudoAtom(c.atom, label);
         EXPECT_EQ(c.parities, mol.cis_trans.count());
         std::string text = write(rxn);
         Reaction back;
         readPlain(text, back);
         Array<char> buf;
         ArrayOutput out(buf);
         SmilesSaver saver(out);
         saver.write_extended_block = false;
         saver.saveMolecule(mol);
         std::vector<int> mapping = mappingFromWritten(saver.writtenAtoms(), mol.vertexEnd());
         EXPECT_EQ("", compareMolecules(mol, back.getMolecule(back.begin()), mapping, CMP_GROUPS_AS_SETS)) << text;
      }
}

// A double bond whose parity the "/" and "\\" marks cannot state (in a ring
// of eight atoms or more, or a chain end whose side bonds carry another
// bond's marks) keeps it in the block, numbered by written bond across the
// reaction, and reads back with it.
TEST(ReactionSmilesRoundTrip, CisTransOutsideTheMarks)
{
   struct Case
   {
      const char *reactant;
      const char *product;
      const char *block;
   } cases[] = {
       {"C1CCCCCCC/C=C/1", "C", " |t:1|"},
       {"C", "C1CCCCCCC/C=C/1", " |t:1|"},
       {"C1CCCCCCC/C=C\\1.CC", "C1CCCCCCC/C=C/1", " |f:0.1,c:1,t:12|"},
       {"CC", "C1CCCCCCC/C=C/1.C1CCCCCCC/C=C\\1", " |f:1.2,c:12,t:2|"},
       // a small ring states its cis bond alone
       {"C1CC=CC1", "C1CCCCCCC/C=C/1", " |t:6|"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(std::string(c.reactant) + ">>" + c.product);
      Reaction rxn;
      addSmiles(rxn, BaseReaction::ROLE_REACTANT, c.reactant);
      addSmiles(rxn, BaseReaction::ROLE_PRODUCT, c.product);
      EXPECT_EQ(c.block, block(rxn));
      Reaction back;
      readPlain(write(rxn), back);
      ASSERT_EQ(rxn.count(), back.count());
      for (int i = rxn.begin(), j = back.begin(); i != rxn.end(); i = rxn.next(i), j = back.next(j))
         EXPECT_EQ(canonicalOf(rxn.getMolecule(i)), canonicalOf(back.getMolecule(j)));
   }
   // a tag of another writer that begins with the letter is passed over
   Reaction rxn;
   readPlain("CC>>CC |ctu:0|", rxn);
   EXPECT_EQ(2, rxn.count());
   // a bond the tag cannot hold a parity on is refused
   EXPECT_NE("", errorOf("CC>>CC |t:0|", false));
   EXPECT_NE("", errorOf("C1CCCCCCCC=C1>>C |t:12|", false));
}

TEST(ReactionSmilesRoundTrip, Smarts)
{
   const char *texts[] = {"[C:1][N,O:2]>>[C:1]=[N,O:2]", "[#6]-[#8]>[Pt]>[#6]=[#8]", "[C;H3].[Na+]>>[C;H2] |f:0.1|"};
   for (const char *t : texts)
   {
      SCOPED_TRACE(t);
      QueryReaction rxn;
      readQuery(t, rxn, true);
      std::string once = write(rxn, true);
      QueryReaction back;
      readQuery(once, back, true);
      EXPECT_EQ(once, write(back, true));
      EXPECT_EQ(layout(rxn), layout(back));
      EXPECT_EQ(toVector(rxn.getAAMArray(slots(rxn)[0])), toVector(back.getAAMArray(slots(back)[0])));
   }
}
