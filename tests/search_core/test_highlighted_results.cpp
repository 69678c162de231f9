// Highlighted match results of the molecule engines: the matched target
// written as a Molfile (or SMILES) with its highlighting, drawn only when it
// has no coordinates, with the bond orders as read when they were kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "foundation/profiling.h"
#include "foundation/scanner.h"
#include "layout/reaction_layout.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/matching/molecule_substructure_matcher.h"
#include "molecule/molecule.h"
#include "molecule/smiles/smiles_loader.h"
#include "navlo_test_corpus.h"
#include "search_core/navlo_substructure.h"
#include "search_core/navlo_tautomer.h"
#include "search_core/tekro_highlight.h"
#include "search_core/tekro_substructure.h"
#include "reaction/reaction.h"
#include "reaction/reaction_auto_loader.h"
#include "reaction/rxnfile_saver.h"
#include "test_support.h"
#include "../molecule/matching/substructure_corpus.h"

using namespace tavrel;
using namespace navlo_test;
using tavrel_test::errorOf;

namespace
{
   void readMolfile(const Array<char> &text, Molecule &mol)
   {
      BufferScanner scanner(text);
      MoleculeAutoLoader loader(scanner);
      loader.loadMolecule(mol);
   }

   // Canonical SMILES with stereo of the molecule's aromatic form, so that
   // Kekule and aromatic writings of one structure compare equal. A new
   // drawing has its rings as regular polygons and cannot show a trans bond
   // of a large ring, so ring bonds are compared without their configuration.
   std::string aromaticCanonical(Molecule &mol)
   {
      Molecule copy;
      copy.clone(mol, nullptr, nullptr, 0);
      copy.unhighlightAll();
      for (int b = copy.edgeBegin(); b != copy.edgeEnd(); b = copy.edgeNext(b))
         if (copy.getEdgeTopology(b) == EDGE_TOPOLOGY_RING && copy.cis_trans.getParity(b) != 0)
            copy.cis_trans.setParity(b, 0);
      copy.aromatize();
      return canonical(copy);
   }

   std::string canonicalOfSmiles(const std::string &smiles)
   {
      Molecule mol;
      BufferScanner scanner(smiles.c_str());
      SmilesLoader loader(scanner);
      loader.loadMolecule(mol);
      return aromaticCanonical(mol);
   }

   std::vector<int> bondOrders(Molecule &mol)
   {
      std::vector<int> res;
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
         res.push_back(mol.getBondOrder(b));
      return res;
   }

   std::vector<int> bondOrdersAsRead(const std::string &smiles)
   {
      Molecule mol;
      BufferScanner scanner(smiles.c_str());
      SmilesLoader loader(scanner);
      loader.loadMolecule(mol);
      return bondOrders(mol);
   }

   // A Molfile's orders against those read: the same plain orders, and a
   // Kekulé form of the bonds read aromatic (or aromatic bonds still, in a
   // ring system whose Kekulé forms all read back as another aromaticity).
   bool keepsOrdersAsRead(const std::vector<int> &written, const std::vector<int> &read)
   {
      if (written.size() != read.size())
         return false;
      for (size_t i = 0; i < read.size(); i++)
         if (read[i] == AROMATIC_BOND_ORDER ? (written[i] == 3) : written[i] != read[i])
            return false;
      return true;
   }

   // True when the atoms and bonds highlighted in lit are exactly the image
   // of one embedding of the query in structure, a molecule with the same
   // atom and bond numbering (hydrogens the query draws take part only when
   // they are atoms of it).
   bool highlightIsEmbedding(Molecule &lit, Molecule &structure, const tavrel_test::PanelQuery &pq)
   {
      std::unique_ptr<tavrel_test::PreparedQuery> q =
          tavrel_test::prepareQuery(pq, pq.smarts ? tavrel_test::ORDER_SMARTS : tavrel_test::ORDER_COUNTERS);
      Molecule target;
      target.clone(structure, nullptr, nullptr, 0);
      target.aromatize();
      Molecule &mol = lit;
      if (mol.vertexEnd() != target.vertexEnd() || mol.edgeEnd() != target.edgeEnd())
         return false;
      int atoms = target.vertexEnd();
      std::vector<bool> lit_atoms(atoms), lit_bonds(target.edgeEnd());
      for (int a = 0; a < atoms; a++)
         lit_atoms[a] = mol.isAtomHighlighted(a);
      for (int b = target.edgeBegin(); b != target.edgeEnd(); b = target.edgeNext(b))
         lit_bonds[b] = mol.isBondHighlighted(b);

      MoleculeSubstructureMatcher::FragmentMatchCache cache;
      MoleculeSubstructureMatcher matcher(target);
      matcher.fragment_cache = &cache;
      matcher.setQuery(q->query);
      QueryMolecule &query = q->query;
      int seen = 0;
      for (bool found = matcher.find(); found && seen < 20000; found = matcher.findNext(), seen++)
      {
         const int *map = matcher.getQueryMapping();
         std::vector<bool> img_atoms(atoms, false), img_bonds(target.edgeEnd(), false);
         for (int v = query.vertexBegin(); v != query.vertexEnd(); v = query.vertexNext(v))
            if (map[v] >= 0 && map[v] < atoms)
               img_atoms[map[v]] = true;
         for (int e = query.edgeBegin(); e != query.edgeEnd(); e = query.edgeNext(e))
         {
            const Edge &edge = query.getEdge(e);
            int a = map[edge.begin], b = map[edge.end];
            if (a >= 0 && b >= 0 && a < atoms && b < atoms)
               img_bonds[target.findEdgeIndex(a, b)] = true;
         }
         if (img_atoms == lit_atoms && img_bonds == lit_bonds)
            return true;
      }
      return false;
   }

   void configureTautomer(ZeltoContext &ctx)
   {
      configure(ctx);
      setUsualTautomerRules(ctx);
   }
} // namespace

// Every panel query over the corpus, a dozen hits each: the Molfile reads
// back to the target with its stereo, drawn, with the embedding lit.
TEST(HighlightedResults, PanelHitsOverTheCorpus)
{
   ZeltoContext ctx(0);
   configure(ctx);
   std::vector<std::string> corpus = tavrel_test::corpusSmiles();
   const auto &panel = tavrel_test::queryPanel();
   int total = 0, with_stereo = 0;
   for (size_t qi = 0; qi < panel.size(); qi++)
   {
      const tavrel_test::PanelQuery &pq = panel[qi];
      SCOPED_TRACE(pq.name);
      NavloSubstructure sub(ctx);
      ASSERT_TRUE(sub.parse(""));
      if (pq.smarts)
         sub.loadSMARTS(pq.text);
      else
         sub.loadQuery(pq.text);
      // every other query keeps the orders as read
      sub.keep_bond_orders = qi % 2 == 1;

      int hits = 0;
      for (size_t ti = qi * 37 % corpus.size(), seen = 0; seen < corpus.size() && hits < 12;
           ti = (ti + 7) % corpus.size(), seen++)
      {
         const std::string &smiles = corpus[ti];
         try
         {
            sub.loadTarget(smiles.c_str());
         }
         catch (const Exception &)
         {
            continue;
         }
         if (!sub.matchLoadedTarget())
            continue;
         hits++;
         SCOPED_TRACE(smiles);

         Array<char> out;
         sub.getHighlightedTarget(out);
         EXPECT_TRUE(sub.getTarget().have_xyz);
         Molecule back;
         readMolfile(out, back);
         EXPECT_TRUE(back.have_xyz);
         EXPECT_EQ(aromaticCanonical(back), canonicalOfSmiles(smiles));
         // on the structure as read: the ring stereo of a drawing may be lost
         Molecule read;
         {
            BufferScanner scanner(smiles.c_str());
            SmilesLoader loader(scanner);
            loader.loadMolecule(read);
         }
         EXPECT_TRUE(highlightIsEmbedding(back, read, pq));
         if (back.stereocenters.size() > 0)
            with_stereo++;
         if (sub.keep_bond_orders)
         {
            EXPECT_TRUE(keepsOrdersAsRead(bondOrders(back), bondOrdersAsRead(smiles)));
         }
      }
      total += hits;
   }
   EXPECT_GT(total, 150);
   EXPECT_GT(with_stereo, 10);
}

// A drawn target keeps its coordinates and its own wedges.
TEST(HighlightedResults, MolfileTargetKeepsItsDrawing)
{
   ZeltoContext ctx(0);
   configure(ctx);
   NavloSubstructure sub(ctx);
   ASSERT_TRUE(sub.parse(""));
   sub.loadQuery("C");
   std::vector<std::string> records = sdRecords("pubchem_200.sdf");
   int wedged = 0;
   for (size_t i = 0; i < records.size(); i++)
   {
      SCOPED_TRACE(i);
      Molecule original;
      {
         BufferScanner scanner(records[i].c_str());
         MoleculeAutoLoader loader(scanner);
         loader.loadMolecule(original);
      }
      sub.loadTarget(records[i].c_str());
      if (!sub.matchLoadedTarget())
         continue;
      Array<char> out;
      sub.getHighlightedTarget(out);
      Molecule back;
      readMolfile(out, back);
      ASSERT_EQ(back.vertexCount(), original.vertexCount());
      for (int a = original.vertexBegin(); a != original.vertexEnd(); a = original.vertexNext(a))
      {
         EXPECT_NEAR(back.getAtomXyz(a).x, original.getAtomXyz(a).x, 1e-3);
         EXPECT_NEAR(back.getAtomXyz(a).y, original.getAtomXyz(a).y, 1e-3);
      }
      for (int b = original.edgeBegin(); b != original.edgeEnd(); b = original.edgeNext(b))
      {
         EXPECT_EQ(back.getBondDirection(b), original.getBondDirection(b)) << "bond " << b;
         wedged += original.getBondDirection(b) != 0;
      }
   }
   EXPECT_GT(wedged, 0);
}

// The bond orders written: as read only when they were saved from the
// target now held, else the target's current (aromatic) ones.
TEST(HighlightedResults, BondOrdersAsReadOnlyFromTheCurrentTarget)
{
   ZeltoContext ctx(0);
   configureTautomer(ctx);
   const char *kekule = "OC1=CC=CC=C1";
   enum Engine
   {
      SUB_MOLFILE,
      SUB_SMILES,
      TAUTOMER
   };
   struct Case
   {
      const char *name;
      Engine engine;
      bool keep_at_load;
      bool keep_at_write;
      bool kekule_written;
   };
   const Case cases[] = {
       {"substructure, kept before the load", SUB_MOLFILE, true, true, true},
       {"substructure, switched on after the load", SUB_MOLFILE, false, true, false},
       {"substructure, off", SUB_MOLFILE, false, false, false},
       {"substructure, switched off after the load", SUB_MOLFILE, true, false, false},
       {"SMILES, kept before the load", SUB_SMILES, true, true, true},
       {"SMILES, switched on after the load", SUB_SMILES, false, true, false},
       {"tautomer, kept before the load", TAUTOMER, true, true, true},
       {"tautomer, switched on after the load", TAUTOMER, false, true, false},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      NavloSubstructure sub(ctx);
      NavloTautomer tau(ctx);
      Array<char> out;
      Molecule back;
      if (c.engine == TAUTOMER)
      {
         ASSERT_TRUE(tau.parseSub("TAU R*"));
         tau.loadQuery("Oc1ccccc1");
         // an earlier target of another size whose orders were kept
         tau.keep_bond_orders = true;
         tau.loadTarget("OC1=CC=CC=C1CCC=CC");
         tau.keep_bond_orders = c.keep_at_load;
         tau.loadTarget(kekule);
         ASSERT_TRUE(tau.matchLoadedTarget());
         tau.keep_bond_orders = c.keep_at_write;
         tau.getHighlightedTarget(out);
      }
      else
      {
         ASSERT_TRUE(sub.parse(""));
         sub.loadQuery("c1ccccc1");
         sub.keep_bond_orders = true;
         sub.loadTarget("OC1=CC=CC=C1CCC=CC");
         sub.keep_bond_orders = c.keep_at_load;
         sub.loadTarget(kekule);
         ASSERT_TRUE(sub.matchLoadedTarget());
         sub.keep_bond_orders = c.keep_at_write;
         if (c.engine == SUB_SMILES)
         {
            sub.getHighlightedTarget_Smiles(out);
            BufferScanner scanner(out);
            SmilesLoader loader(scanner);
            loader.loadMolecule(back);
         }
         else
            sub.getHighlightedTarget(out);
      }
      if (c.engine != SUB_SMILES)
         readMolfile(out, back);
      ASSERT_EQ(back.edgeCount(), 7);
      int aromatic = 0, doubles = 0;
      for (int order : bondOrders(back))
      {
         aromatic += order == AROMATIC_BOND_ORDER;
         doubles += order == 2;
      }
      // a Molfile always holds a Kekulé form; with the orders kept it is
      // the one read
      bool kekule_file = c.kekule_written || c.engine != SUB_SMILES;
      EXPECT_EQ(aromatic, kekule_file ? 0 : 6);
      EXPECT_EQ(doubles, kekule_file ? 3 : 0);
      if (c.kekule_written && c.engine != SUB_SMILES)
      {
         EXPECT_EQ(bondOrders(back), bondOrdersAsRead(kekule));
      }
      EXPECT_EQ(aromaticCanonical(back), canonicalOfSmiles(kekule));
   }
}

// After a stored-record tautomer match nothing is lit; the same target
// matched as text is.
TEST(HighlightedResults, TautomerStoredMatchIsNotHighlighted)
{
   ZeltoContext ctx(0);
   configureTautomer(ctx);
   const char *target = "CC(O)=CC1=CC=CC=C1";
   std::vector<StoredRecord> stored = storeAll(ctx, {target});
   ASSERT_TRUE(stored[0].loaded);
   NavloTautomer tau(ctx);
   ASSERT_TRUE(tau.parseSub("TAU R*"));
   tau.loadQuery("CC(=O)C");

   // a text match first, so that lit atoms would be there to leak
   tau.loadTarget(target);
   ASSERT_TRUE(tau.matchLoadedTarget());
   Array<char> out;
   tau.getHighlightedTarget(out);
   Molecule lit;
   readMolfile(out, lit);
   EXPECT_GT(lit.countHighlightedAtoms(), 0);
   EXPECT_GT(lit.countHighlightedBonds(), 0);

   ASSERT_TRUE(tau.matchBinary(stored[0].cmf));
   tau.getHighlightedTarget(out);
   Molecule dark;
   readMolfile(out, dark);
   EXPECT_EQ(dark.countHighlightedAtoms(), 0);
   EXPECT_EQ(dark.countHighlightedBonds(), 0);
   // the stored record had no coordinate block: it was drawn
   EXPECT_TRUE(dark.have_xyz);
   EXPECT_EQ(aromaticCanonical(dark), canonicalOfSmiles(target));
}

// A second result of one target draws nothing new: the first drawing is the
// target's now.
TEST(HighlightedResults, SecondResultKeepsTheFirstDrawing)
{
   ZeltoContext ctx(0);
   configure(ctx);
   NavloSubstructure sub(ctx);
   ASSERT_TRUE(sub.parse(""));
   sub.loadQuery("N");
   sub.loadTarget("C[C@H](N)C(=O)O");
   ASSERT_TRUE(sub.matchLoadedTarget());
   Array<char> first, second;
   sub.getHighlightedTarget(first);
   Molecule &t = sub.getTarget();
   for (int a = t.vertexBegin(); a != t.vertexEnd(); a = t.vertexNext(a))
   {
      Vec3f p = t.getAtomXyz(a);
      t.setAtomXyz(a, p.x + 7.0f, p.y, 0);
   }
   sub.getHighlightedTarget(second);
   Molecule a, b;
   readMolfile(first, a);
   readMolfile(second, b);
   for (int i = a.vertexBegin(); i != a.vertexEnd(); i = a.vertexNext(i))
      EXPECT_NEAR(b.getAtomXyz(i).x, a.getAtomXyz(i).x + 7.0f, 1e-3);
   for (int i = a.edgeBegin(); i != a.edgeEnd(); i = a.edgeNext(i))
      EXPECT_EQ(b.getBondDirection(i), a.getBondDirection(i));
   EXPECT_EQ(aromaticCanonical(b), canonicalOfSmiles("C[C@H](N)C(=O)O"));
}

// Double bonds of a new drawing: a given configuration is shown as given or,
// where the drawing cannot show it, as unknown; an unknown one stays unknown
// instead of taking the side it happens to be drawn with.
TEST(HighlightedResults, NewDrawingStatesNoConfigurationItDoesNotHave)
{
   ZeltoContext ctx(0);
   configure(ctx);
   struct Case
   {
      const char *target;
      int bond_atoms[2]; // the double bond, by atom index
      int parity;        // read back; -1: not cis (trans or unknown)
   };
   const Case cases[] = {
       {"CC=CC", {1, 2}, 0},
       {"C/C=C/C", {1, 2}, MoleculeCisTrans::TRANS_PARITY},
       {"C/C=C\\C", {1, 2}, MoleculeCisTrans::CIS_PARITY},
       {"CC(C)=CC", {1, 3}, 0},
       {"NC(=O)C=CCl", {3, 4}, 0},
       // a trans bond in a twelve-membered ring
       {"C1CCCCC/C=C/CCCC1", {6, 7}, -1},
       {"C1CCCCCC=CCCCC1", {6, 7}, 0},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.target);
      NavloSubstructure sub(ctx);
      ASSERT_TRUE(sub.parse(""));
      sub.loadQuery("C");
      sub.loadTarget(c.target);
      ASSERT_TRUE(sub.matchLoadedTarget());
      Array<char> out;
      sub.getHighlightedTarget(out);
      Molecule back;
      readMolfile(out, back);
      int bond = back.findEdgeIndex(c.bond_atoms[0], c.bond_atoms[1]);
      ASSERT_GE(bond, 0);
      ASSERT_EQ(back.getBondOrder(bond), 2);
      if (c.parity < 0)
         EXPECT_NE(back.cis_trans.getParity(bond), MoleculeCisTrans::CIS_PARITY);
      else
         EXPECT_EQ(back.cis_trans.getParity(bond), c.parity);
   }
}

// --- reactions ------------------------------------------------------------

namespace
{
   struct ReactionEngine
   {
      ZeltoContext ctx{0};
      TekroSubstructure sub{ctx};
      ReactionEngine()
      {
         configure(ctx, {true, 25, 0, 0, 8});
      }
      bool match(const char *query, const std::string &target, bool keep_at_load = false)
      {
         sub.parse("");
         sub.loadQuery(query);
         sub.keep_bond_orders = keep_at_load;
         sub.loadTarget(target.c_str());
         return sub.matchLoadedTarget();
      }
   };

   void readReaction(const Array<char> &text, Reaction &rxn)
   {
      BufferScanner scanner(text);
      ReactionAutoLoader loader(scanner);
      loader.loadReaction(rxn);
   }

   std::vector<std::string> canonicalPerMolecule(Reaction &rxn)
   {
      std::vector<std::string> res;
      for (int i = rxn.begin(); i != rxn.end(); i = rxn.next(i))
         res.push_back(aromaticCanonical(rxn.getMolecule(i)));
      return res;
   }

   std::vector<std::string> canonicalPerMolecule(const std::string &text)
   {
      Reaction rxn;
      BufferScanner scanner(text.c_str());
      ReactionAutoLoader loader(scanner);
      loader.loadReaction(rxn);
      return canonicalPerMolecule(rxn);
   }

   long long layoutCalls()
   {
      return (long long)ProfilingSystem::getInstance().getLabelCallCount("match.layout", true);
   }

   std::vector<Vec3f> coordinates(Reaction &rxn)
   {
      std::vector<Vec3f> res;
      for (int i = rxn.begin(); i != rxn.end(); i = rxn.next(i))
      {
         BaseMolecule &mol = rxn.getBaseMolecule(i);
         for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
            res.push_back(mol.getAtomXyz(a));
      }
      return res;
   }

   std::vector<int> directions(Reaction &rxn)
   {
      std::vector<int> res;
      for (int i = rxn.begin(); i != rxn.end(); i = rxn.next(i))
      {
         BaseMolecule &mol = rxn.getBaseMolecule(i);
         for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
            res.push_back(mol.getBondDirection(b));
      }
      return res;
   }
} // namespace

// A reaction text without coordinates: drawn whole under "match.layout",
// read back with its stereo and with the match lit on both sides.
TEST(HighlightedReaction, SmilesTargetIsDrawnWithItsHighlighting)
{
   struct Case
   {
      const char *query;
      const char *target;
   };
   const Case cases[] = {
       {"C(=O)O>>C(=O)OC", "C[C@H](N)C(=O)O.OCC>>C[C@H](N)C(=O)OCC.O"},
       {"c1ccccc1>>c1ccccc1", "Clc1ccccc1.CC=CC>>c1ccccc1C/C=C/C"},
       {"CO>>C=O", "[CH3:1][CH2:2][OH:3]>>[CH3:1][CH:2]=[O:3]"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.target);
      ReactionEngine e;
      ASSERT_TRUE(e.match(c.query, c.target));
      long long before = layoutCalls();
      Array<char> out;
      TekroHighlightedTarget::write(e.sub, out);
      EXPECT_EQ(layoutCalls(), before + 1);
      EXPECT_TRUE(BaseReaction::haveCoord(e.sub.getTarget()));

      Reaction back;
      readReaction(out, back);
      EXPECT_TRUE(BaseReaction::haveCoord(back));
      EXPECT_EQ(canonicalPerMolecule(back), canonicalPerMolecule(c.target));
      for (int role : {BaseReaction::ROLE_REACTANT, BaseReaction::ROLE_PRODUCT})
      {
         int lit = 0;
         for (int i = back._nextElement(role, -1); i != back.end(); i = back._nextElement(role, i))
            lit += back.getMolecule(i).countHighlightedAtoms();
         EXPECT_GT(lit, 0) << "role " << role;
      }

      // a second result draws nothing new
      Array<char> again;
      TekroHighlightedTarget::write(e.sub, again);
      EXPECT_EQ(layoutCalls(), before + 1);
      EXPECT_EQ(std::string(again.data(), again.size()), std::string(out.data(), out.size()));
   }
}

// Drawn as read: coordinates and wedges stay, no layout; one molecule
// without coordinates makes the whole reaction drawn anew.
TEST(HighlightedReaction, DrawnTargetKeepsItsDrawingUnlessPartlyDrawn)
{
   const char *smiles = "C[C@H](N)C(=O)O.OCC>>C[C@H](N)C(=O)OCC.O";
   std::string drawn;
   {
      Reaction rxn;
      BufferScanner scanner(smiles);
      ReactionAutoLoader loader(scanner);
      loader.loadReaction(rxn);
      ReactionLayout layout(rxn);
      layout.make();
      rxn.markStereocenterBonds();
      // stretched, so that a new layout could not give it back
      for (int i = rxn.begin(); i != rxn.end(); i = rxn.next(i))
      {
         BaseMolecule &mol = rxn.getBaseMolecule(i);
         for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         {
            Vec3f p = mol.getAtomXyz(a);
            mol.setAtomXyz(a, 2.0f * p.x + 1.0f, 0.5f * p.y, 0);
         }
      }
      Array<char> text;
      ArrayOutput out(text);
      RxnfileSaver saver(out);
      saver.saveReaction(rxn);
      drawn.assign(text.data(), text.size());
   }

   ReactionEngine e;
   ASSERT_TRUE(e.match("C(=O)O>>C(=O)OC", drawn));
   std::vector<Vec3f> xyz = coordinates(e.sub.getTarget());
   std::vector<int> dirs = directions(e.sub.getTarget());
   ASSERT_NE(std::count_if(dirs.begin(), dirs.end(), [](int d) { return d != 0; }), 0);
   long long before = layoutCalls();
   Array<char> out;
   TekroHighlightedTarget::write(e.sub, out);
   EXPECT_EQ(layoutCalls(), before);
   Reaction back;
   readReaction(out, back);
   std::vector<Vec3f> back_xyz = coordinates(back);
   ASSERT_EQ(back_xyz.size(), xyz.size());
   for (size_t i = 0; i < xyz.size(); i++)
   {
      EXPECT_NEAR(back_xyz[i].x, xyz[i].x, 1e-3);
      EXPECT_NEAR(back_xyz[i].y, xyz[i].y, 1e-3);
   }
   EXPECT_EQ(directions(back), dirs);

   // the product loses its drawing: every molecule is drawn anew
   ASSERT_TRUE(e.match("C(=O)O>>C(=O)OC", drawn));
   Reaction &target = e.sub.getTarget();
   int product = target._nextElement(BaseReaction::ROLE_PRODUCT, -1);
   target.getBaseMolecule(product).have_xyz = false;
   TekroHighlightedTarget::write(e.sub, out);
   EXPECT_EQ(layoutCalls(), before + 1);
   std::vector<Vec3f> redrawn = coordinates(target);
   int first = target.begin();
   int moved = 0;
   for (int a = 0; a < target.getBaseMolecule(first).vertexCount(); a++)
      moved += std::abs(redrawn[a].x - xyz[a].x) > 1e-3 || std::abs(redrawn[a].y - xyz[a].y) > 1e-3;
   EXPECT_GT(moved, 0);
   readReaction(out, back);
   EXPECT_EQ(canonicalPerMolecule(back), canonicalPerMolecule(smiles));
}

// Bond orders as read only when saved from the target now held.
TEST(HighlightedReaction, BondOrdersAsReadOnlyFromTheCurrentTarget)
{
   const char *target = "OC1=CC=CC=C1>>OC1=CC=CC=C1C";
   struct Case
   {
      const char *name;
      bool keep_at_load, keep_at_write, kekule_written;
   };
   const Case cases[] = {
       {"kept before the load", true, true, true},
       {"switched on after the load", false, true, false},
       {"off", false, false, false},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      ReactionEngine e;
      // an earlier target of another shape whose orders were kept
      ASSERT_TRUE(e.match("c1ccccc1>>", "C1=CC=CC=C1CC=C.CC>>C1=CC=CC=C1", true));
      ASSERT_TRUE(e.match("c1ccccc1>>", target, c.keep_at_load));
      e.sub.keep_bond_orders = c.keep_at_write;
      Array<char> out;
      TekroHighlightedTarget::write(e.sub, out);
      Reaction back;
      readReaction(out, back);
      ASSERT_EQ(back.count(), 2);
      for (int i = back.begin(); i != back.end(); i = back.next(i))
      {
         std::vector<int> orders = bondOrders(back.getMolecule(i));
         long aromatic = std::count(orders.begin(), orders.end(), AROMATIC_BOND_ORDER);
         long doubles = std::count(orders.begin(), orders.end(), 2);
         // an Rxnfile always holds a Kekulé form
         EXPECT_EQ(aromatic, 0);
         EXPECT_EQ(doubles, 3);
      }
      if (c.kekule_written)
      {
         // with the orders kept, the one read
         Array<char> text;
         text.readString(target, false);
         Reaction read;
         readReaction(text, read);
         for (int i = back.begin(), j = read.begin(); i != back.end(); i = back.next(i), j = read.next(j))
            EXPECT_EQ(bondOrders(back.getMolecule(i)), bondOrders(read.getMolecule(j)));
      }
      EXPECT_EQ(canonicalPerMolecule(back), canonicalPerMolecule(target));
   }
}
