// The reaction atom mapper of the search core: its mode words, the loader
// options it carries, and the Rxnfile it writes (layout and wedges only for
// a reaction that is not fully drawn).

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "foundation/scanner.h"
#include "layout/reaction_layout.h"
#include "molecule/molecule.h"
#include "molecule/smiles/canonical_smiles_saver.h"
#include "reaction/reaction.h"
#include "reaction/reaction_auto_loader.h"
#include "reaction/rxnfile_saver.h"
#include "search_core/tekro_aam.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;

namespace
{
   // Esterification with a full map; the acid's alpha carbon is a stereocentre
   // and the alcohol side carries a trans double bond.
   const char *const kMapped = "[CH3:1][C@H:2]([NH2:3])[C:4](=[O:5])[OH:6].[OH:7][CH2:8]/[CH:9]=[CH:10]/[CH3:11]>>"
                               "[CH3:1][C@H:2]([NH2:3])[C:4](=[O:5])[O:7][CH2:8]/[CH:9]=[CH:10]/[CH3:11].[OH2:6]";

   std::string str(const Array<char> &buf)
   {
      return std::string(buf.data(), buf.size());
   }

   void readBack(const Array<char> &text, Reaction &rxn)
   {
      BufferScanner scanner(text);
      ReactionAutoLoader loader(scanner);
      loader.loadReaction(rxn);
   }

   std::string canonical(Molecule &mol)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      CanonicalSmilesSaver saver(out);
      saver.saveMolecule(mol);
      return str(buf);
   }

   std::vector<std::string> canonicalPerMolecule(Reaction &rxn)
   {
      std::vector<std::string> res;
      for (int i = rxn.begin(); i != rxn.end(); i = rxn.next(i))
         res.push_back(canonical(rxn.getMolecule(i)));
      return res;
   }

   std::vector<int> allAam(Reaction &rxn)
   {
      std::vector<int> res;
      for (int i = rxn.begin(); i != rxn.end(); i = rxn.next(i))
      {
         BaseMolecule &mol = rxn.getBaseMolecule(i);
         for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
            res.push_back(rxn.getAAM(i, a));
      }
      return res;
   }

   struct Drawing
   {
      std::vector<Vec3f> xyz;
      std::vector<int> directions;
   };

   Drawing drawingOf(Reaction &rxn)
   {
      Drawing d;
      for (int i = rxn.begin(); i != rxn.end(); i = rxn.next(i))
      {
         BaseMolecule &mol = rxn.getBaseMolecule(i);
         for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
            d.xyz.push_back(mol.getAtomXyz(a));
         for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
            d.directions.push_back(mol.getBondDirection(b));
      }
      return d;
   }

   void expectSameDrawing(const Drawing &a, const Drawing &b)
   {
      ASSERT_EQ(a.xyz.size(), b.xyz.size());
      for (size_t i = 0; i < a.xyz.size(); i++)
      {
         EXPECT_NEAR(a.xyz[i].x, b.xyz[i].x, 1e-3) << "atom " << i;
         EXPECT_NEAR(a.xyz[i].y, b.xyz[i].y, 1e-3) << "atom " << i;
      }
      EXPECT_EQ(a.directions, b.directions);
   }

   int wedgeCount(Reaction &rxn)
   {
      int n = 0;
      for (int d : drawingOf(rxn).directions)
         n += d != 0;
      return n;
   }

   TekroAAM &loaded(TekroAAM &aam, const char *text)
   {
      aam.loadReaction(text);
      return aam;
   }
} // namespace

TEST(TekroAAM, ModeWords)
{
   struct Case
   {
      const char *mode;
      const char *error; // null: accepted
      bool cleared;      // every number 0 afterwards
   };
   const Case cases[] = {
       {"clear", nullptr, true},      {"CLEAR", nullptr, true},
       {"Discard", nullptr, false},   {"alter", nullptr, false},
       {"KEEP", nullptr, false},      {"NONE", "tekro AAM: unknown mode: NONE", false},
       {"", "tekro AAM: unknown mode: ", false}, {"CLEAR ", "tekro AAM: unknown mode: CLEAR ", false},
       {"DISCARDS", "tekro AAM: unknown mode: DISCARDS", false},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.mode);
      TekroAAM aam;
      aam.loadReaction(kMapped);
      std::vector<int> before = allAam(aam.reaction);
      std::string msg = errorOf([&] { aam.parse(c.mode); });
      if (c.error != nullptr)
      {
         EXPECT_EQ(msg, c.error);
         EXPECT_EQ(allAam(aam.reaction), before);
         continue;
      }
      EXPECT_EQ(msg, "<no exception>");
      std::vector<int> after = allAam(aam.reaction);
      int mapped = 0;
      for (int v : after)
         mapped += v != 0;
      if (c.cleared)
         EXPECT_EQ(mapped, 0);
      else
         EXPECT_GT(mapped, 0);
   }
}

TEST(TekroAAM, ModesOnTheMapOfTheReaction)
{
   // KEEP holds a given number; DISCARD starts afresh. The C=O oxygen of the
   // acid is given a number that also sits on the product's carbonyl oxygen.
   const char *partial = "C[C:2](=[O:5])O.OC>>C[C:2](=[O:5])OC.O";
   TekroAAM keep, discard, clear;
   loaded(keep, partial).parse("KEEP");
   loaded(discard, partial).parse("DISCARD");
   loaded(clear, partial).parse("CLEAR");

   Reaction &k = keep.reaction;
   int r = k._nextElement(BaseReaction::ROLE_REACTANT, -1);
   int p = k._nextElement(BaseReaction::ROLE_PRODUCT, -1);
   EXPECT_EQ(k.getAAM(r, 1), 2);
   EXPECT_EQ(k.getAAM(r, 2), 5);
   EXPECT_EQ(k.getAAM(p, 1), 2);
   EXPECT_EQ(k.getAAM(p, 2), 5);
   // the rest of the acid and its carried atoms in the product are numbered
   EXPECT_NE(k.getAAM(r, 0), 0);
   EXPECT_EQ(k.getAAM(r, 0), k.getAAM(p, 0));

   // a discarded map pairs the same atoms, whatever numbers it chose
   Reaction &d = discard.reaction;
   EXPECT_NE(d.getAAM(r, 1), 0);
   EXPECT_EQ(d.getAAM(r, 1), d.getAAM(p, 1));
   EXPECT_EQ(d.getAAM(r, 2), d.getAAM(p, 2));

   for (int v : allAam(clear.reaction))
      EXPECT_EQ(v, 0);

   // CLEAR on a reaction without numbers changes nothing, and the result is
   // written with every number 0
   TekroAAM plain;
   loaded(plain, "CC(=O)O.OC>>CC(=O)OC.O").parse("CLEAR");
   Array<char> out;
   plain.getResult(out);
   Reaction back;
   readBack(out, back);
   for (int v : allAam(back))
      EXPECT_EQ(v, 0);
}

TEST(TekroAAM, LoaderOptionsReachTheReader)
{
   struct Case
   {
      const char *name;
      std::string text;
      void (*set)(TekroAAM &);
      const char *error_without;
   };

   // an Rxnfile whose first reactant atom is labelled X
   std::string with_x;
   {
      TekroAAM tmp;
      tmp.loadReaction("CC>>CC");
      Array<char> out;
      tmp.getResult(out);
      with_x = str(out);
      size_t pos = with_x.find(" C   0");
      ASSERT_NE(pos, std::string::npos);
      with_x[pos + 1] = 'X';
   }

   const Case cases[] = {
       {"treat_x_as_pseudoatom", with_x, [](TekroAAM &a) { a.treat_x_as_pseudoatom = true; },
        "molfile loader: 'X' label is allowed only for queries"},
       {"ignore_closing_bond_direction_mismatch", "C=1CCCC-1>>C",
        [](TekroAAM &a) { a.ignore_closing_bond_direction_mismatch = true; }, nullptr},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      TekroAAM off;
      std::string msg = errorOf([&] { off.loadReaction(c.text.c_str()); });
      if (c.error_without != nullptr)
         EXPECT_NE(msg.find(c.error_without), std::string::npos) << msg;
      else
         EXPECT_NE(msg, "<no exception>");

      TekroAAM on;
      c.set(on);
      EXPECT_EQ(errorOf([&] { on.loadReaction(c.text.c_str()); }), "<no exception>");
      EXPECT_EQ(on.reaction.count(), 2);
   }
}

TEST(TekroAAM, LoadOverloadsReadTheSameReaction)
{
   std::string text = kMapped;
   Array<char> buf;
   for (char ch : text)
      buf.push(ch);
   TekroAAM a, b, c;
   a.loadReaction(text.c_str());
   b.loadReaction(buf);
   BufferScanner scanner(text.c_str());
   c.loadReaction(scanner);
   EXPECT_EQ(canonicalPerMolecule(a.reaction), canonicalPerMolecule(b.reaction));
   EXPECT_EQ(canonicalPerMolecule(a.reaction), canonicalPerMolecule(c.reaction));
   EXPECT_EQ(allAam(a.reaction), allAam(b.reaction));
}

TEST(TekroAAM, SmilesReactionIsDrawnWithItsStereo)
{
   // the second states no configuration of its double bonds: the drawing
   // must not give them one
   for (const char *text : {kMapped, "CC=CC(C)O.C/C=C/C>>CC=CC(C)=O.CC=C(Cl)C"})
   {
      SCOPED_TRACE(text);
      TekroAAM aam;
      aam.loadReaction(text);
      std::vector<std::string> expected = canonicalPerMolecule(aam.reaction);
      aam.parse("DISCARD");
      Array<char> out;
      aam.getResult(out);

      Reaction back;
      readBack(out, back);
      ASSERT_EQ(back.count(), aam.reaction.count());
      for (int i = back.begin(); i != back.end(); i = back.next(i))
      {
         Molecule &mol = back.getMolecule(i);
         EXPECT_TRUE(mol.have_xyz);
         // a real drawing: no two bonded atoms on one spot
         for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
         {
            const Edge &e = mol.getEdge(b);
            Vec3f d = mol.getAtomXyz(e.begin);
            d.sub(mol.getAtomXyz(e.end));
            EXPECT_GT(d.length(), 0.5f);
         }
      }
      // stereocentres from the wedges, double bonds from the drawing
      EXPECT_EQ(canonicalPerMolecule(back), expected);
      // the mapping is written with the drawing
      EXPECT_EQ(allAam(back), allAam(aam.reaction));
   }
   TekroAAM aam;
   aam.loadReaction(kMapped);
   Array<char> out;
   aam.getResult(out);
   Reaction back;
   readBack(out, back);
   EXPECT_GE(wedgeCount(back), 2);
}

TEST(TekroAAM, DrawnRxnfileKeepsItsCoordinatesAndMarks)
{
   // A drawn reaction with a wedge that no fresh marking would choose: every
   // bond of the acid's stereocentre but one is plain, and that one points
   // from the centre at the methyl.
   Reaction drawn;
   {
      TekroAAM tmp;
      tmp.loadReaction(kMapped);
      ReactionLayout layout(tmp.reaction);
      layout.make();
      tmp.reaction.markStereocenterBonds();
      // stretch the drawing so that a new layout could not give it back
      for (int i = tmp.reaction.begin(); i != tmp.reaction.end(); i = tmp.reaction.next(i))
      {
         BaseMolecule &mol = tmp.reaction.getBaseMolecule(i);
         for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         {
            Vec3f p = mol.getAtomXyz(a);
            mol.setAtomXyz(a, p.x * 1.7f + 3.0f, p.y * 0.6f - 1.0f, 0);
         }
      }
      Array<char> text;
      ArrayOutput out(text);
      RxnfileSaver saver(out);
      saver.saveReaction(tmp.reaction);
      readBack(text, drawn);
   }
   Drawing before = drawingOf(drawn);
   ASSERT_GT(wedgeCount(drawn), 0);

   Array<char> text;
   {
      ArrayOutput out(text);
      RxnfileSaver saver(out);
      saver.saveReaction(drawn);
   }
   TekroAAM aam;
   aam.loadReaction(text);
   aam.parse("ALTER");
   Array<char> out;
   aam.getResult(out);
   Reaction back;
   readBack(out, back);
   expectSameDrawing(drawingOf(back), before);
}

TEST(TekroAAM, PartlyDrawnReactionIsLaidOutWhole)
{
   TekroAAM aam;
   aam.loadReaction("CC(=O)O.OCC>>CC(=O)OCC.O");
   // the first reactant drawn on a line far away, the others not drawn
   int first = aam.reaction.begin();
   BaseMolecule &mol = aam.reaction.getBaseMolecule(first);
   for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
      mol.setAtomXyz(a, 100.0f + 3.0f * a, 50.0f, 0);
   mol.have_xyz = true;

   Array<char> out;
   aam.getResult(out);
   for (int i = aam.reaction.begin(); i != aam.reaction.end(); i = aam.reaction.next(i))
      EXPECT_TRUE(aam.reaction.getBaseMolecule(i).have_xyz);
   for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
      EXPECT_LT(mol.getAtomXyz(a).x, 90.0f) << "atom " << a << " kept its preset place";
}

TEST(TekroAAM, SecondResultRepeatsTheFirst)
{
   TekroAAM aam;
   aam.loadReaction(kMapped);
   aam.parse("DISCARD");
   Array<char> first, second;
   aam.getResult(first);
   Drawing drawn = drawingOf(aam.reaction);
   aam.getResult(second);
   EXPECT_EQ(str(first), str(second));
   expectSameDrawing(drawingOf(aam.reaction), drawn);

   // the drawing of the first call counts as the reaction's own: moved by
   // hand, it is written where it was moved to
   for (int i = aam.reaction.begin(); i != aam.reaction.end(); i = aam.reaction.next(i))
   {
      BaseMolecule &mol = aam.reaction.getBaseMolecule(i);
      for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
      {
         Vec3f p = mol.getAtomXyz(a);
         mol.setAtomXyz(a, p.x + 5.0f, p.y, 0);
      }
   }
   Drawing moved = drawingOf(aam.reaction);
   Array<char> third;
   aam.getResult(third);
   Reaction back;
   readBack(third, back);
   expectSameDrawing(drawingOf(back), moved);

   // a new load replaces the drawing with the reaction as read
   aam.loadReaction(kMapped);
   EXPECT_FALSE(BaseReaction::haveCoord(aam.reaction));
}

TEST(TekroAAM, ReactionWithoutMoleculesIsWrittenAsItStands)
{
   TekroAAM aam;
   aam.loadReaction(">>");
   aam.parse("CLEAR");
   Array<char> out;
   aam.getResult(out);
   Reaction back;
   readBack(out, back);
   EXPECT_EQ(back.count(), 0);
}

// Damaged reaction texts, as the aam function may be handed: every load,
// mode and result ends normally or in the toolkit's error.
TEST(TekroAAM, DamagedTextsEndInTheToolkitsError)
{
   std::vector<std::string> seeds = {kMapped, "C=1CCCC-1>>C", "CC(=O)O.OC>>CC(=O)OC.O"};
   {
      TekroAAM tmp;
      tmp.loadReaction(kMapped);
      Array<char> out;
      tmp.getResult(out);
      seeds.push_back(str(out));
   }
   const char *modes[] = {"CLEAR", "DISCARD", "ALTER", "KEEP"};
   std::mt19937 rng(44);
   const char alphabet[] = "CNOS()[]=#@+-:0123456789.>/\\%* \nM  ENDV$RXN";
   int failed = 0, passed = 0;
   for (int round = 0; round < 1200; round++)
   {
      std::string text = seeds[rng() % seeds.size()];
      int edits = 1 + (int)(rng() % 4);
      for (int k = 0; k < edits && !text.empty(); k++)
      {
         size_t pos = rng() % text.size();
         switch (rng() % 4)
         {
         case 0:
            text[pos] = alphabet[rng() % (sizeof(alphabet) - 1)];
            break;
         case 1:
            text.erase(pos, 1 + rng() % 8);
            break;
         case 2:
            text.insert(pos, 1, alphabet[rng() % (sizeof(alphabet) - 1)]);
            break;
         default:
            text.resize(pos);
            break;
         }
      }
      TekroAAM aam;
      aam.treat_x_as_pseudoatom = rng() % 2 == 0;
      aam.ignore_closing_bond_direction_mismatch = rng() % 2 == 0;
      try
      {
         aam.loadReaction(text.c_str());
         aam.parse(modes[rng() % 4]);
         Array<char> out;
         aam.getResult(out);
         passed++;
      }
      catch (const Exception &)
      {
         failed++;
      }
   }
   EXPECT_GT(failed, 0);
   EXPECT_GT(passed, 0);
}
