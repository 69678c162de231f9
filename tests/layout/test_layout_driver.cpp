// The layout driver and the final placement: bond length checks, one or
// many pieces, the grid, fixed atoms, anchors and orientation.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graph/filter.h"
#include "layout/layout_test_graph.h"
#include "layout/layout_test_molecule.h"
#include "molecule/molecule.h"
#include "test_support.h"
#include "../molecule/molecule_builders.h"

using namespace tavrel;
using tavrel_test::errorOf;
using tavrel_test::TestLayoutGraph;

namespace
{

struct Box
{
   float min_x = 1e20f, max_x = -1e20f, min_y = 1e20f, max_y = -1e20f;
};

Box boxOf(Molecule &mol, const std::vector<int> &atoms)
{
   Box b;
   for (int a : atoms)
   {
      Vec2f p = tavrel_test::xy(mol, a);
      b.min_x = std::min(b.min_x, p.x);
      b.max_x = std::max(b.max_x, p.x);
      b.min_y = std::min(b.min_y, p.y);
      b.max_y = std::max(b.max_y, p.y);
   }
   return b;
}

// `count` fragments: fragment i is a chain of i + 2 carbons; returns the
// atoms of each.
std::vector<std::vector<int>> fragments(Molecule &mol, int count)
{
   std::vector<std::vector<int>> res;
   for (int f = 0; f < count; f++)
   {
      std::vector<int> atoms;
      for (int i = 0; i < f + 2; i++)
      {
         atoms.push_back(mol.addAtom(6));
         if (i > 0)
            mol.addBond(atoms[i - 1], atoms[i], 1);
      }
      res.push_back(atoms);
   }
   return res;
}

} // namespace

TEST(LayoutDriverTest, BondLengthChecks)
{
   struct Case
   {
      int atoms;
      float bond_length;
      const char *message;
   };
   const std::vector<Case> cases = {
       {0, 0.f, "<no exception>"},
       {0, 1e-7f, "<no exception>"},
       {3, 0.f, "layout_graph: zero bond length"},
       {3, 1e-7f, "layout_graph: zero bond length"},
       {3, -1e-7f, "layout_graph: zero bond length"},
       {3, -1.f, "<no exception>"},
       {3, 1.5f, "<no exception>"},
   };
   for (const Case &c : cases)
   {
      Molecule mol;
      fragments(mol, 1);
      if (c.atoms == 0)
         mol.clear();
      tavrel_test::LayoutOptions opt;
      opt.bond_length = c.bond_length;
      EXPECT_EQ(c.message, errorOf([&] { tavrel_test::layoutMolecule(mol, opt); })) << c.bond_length;
   }

   // bonds come out as long as asked for, also negative ones
   for (float L : {1.5f, -1.f})
   {
      Molecule mol;
      tavrel_test::addRing(mol, 6, 6, 4);
      tavrel_test::LayoutOptions opt;
      opt.bond_length = L;
      tavrel_test::layoutMolecule(mol, opt);
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
         EXPECT_NEAR(std::fabs(L), Vec2f::dist(tavrel_test::xy(mol, mol.getEdge(e).begin), tavrel_test::xy(mol, mol.getEdge(e).end)), 1e-4f);
   }
}

TEST(LayoutDriverTest, OneAtomAndTheGridOfFragments)
{
   // one atom: only the final step, at the origin
   {
      Molecule mol;
      mol.addAtom(8);
      mol.setAtomXyz(0, 3, 4, 5);
      tavrel_test::layoutMolecule(mol);
      EXPECT_EQ(0, mol.getAtomXyz(0).x);
      EXPECT_EQ(0, mol.getAtomXyz(0).y);
      EXPECT_EQ(0, mol.getAtomXyz(0).z);
   }

   // 2 fragments: one row; 3: rows of 2; 5: rows of 3
   struct Case
   {
      int count;
      std::vector<int> row_of; // row of each fragment
   };
   const std::vector<Case> cases = {
       {2, {0, 0}},
       {3, {0, 0, 1}},
       {5, {0, 0, 0, 1, 1}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.count);
      Molecule mol;
      std::vector<std::vector<int>> frags = fragments(mol, c.count);
      tavrel_test::layoutMolecule(mol);
      std::vector<Box> boxes;
      for (auto &f : frags)
         boxes.push_back(boxOf(mol, f));

      float row_base = 0, row_height = 0;
      for (int f = 0; f < c.count; f++)
      {
         bool new_row = f > 0 && c.row_of[f] != c.row_of[f - 1];
         if (new_row)
         {
            row_base += row_height + 2;
            row_height = 0;
         }
         // boxes stand on their row's base line, two bond lengths apart
         EXPECT_NEAR(row_base, boxes[f].min_y, 1e-4f) << f;
         if (f == 0 || new_row)
            EXPECT_NEAR(0, boxes[f].min_x, 1e-4f) << f;
         else
            EXPECT_NEAR(boxes[f - 1].max_x + 2, boxes[f].min_x, 1e-4f) << f;
         row_height = std::max(row_height, boxes[f].max_y - boxes[f].min_y);
      }
      EXPECT_EQ("", tavrel_test::drawingFault(mol));
   }
}

TEST(LayoutDriverTest, FixedAtomsKeepTheirPlaces)
{
   // three fragments; a filter fixes atom 0 of the first (a three-chain)
   // and the whole second one
   struct Case
   {
      std::vector<int> fixed_fragments;
   };
   for (const Case &c : std::vector<Case>{{{0}}, {{0, 1, 2}}})
   {
      Molecule mol;
      std::vector<std::vector<int>> frags = fragments(mol, 3);
      for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         mol.setAtomXyz(a, 10 + a, 20 - 2 * a, 0);
      std::vector<int> flags(mol.vertexEnd(), 0);
      for (int f : c.fixed_fragments)
         for (int a : frags[f])
            flags[a] = 1;
      Filter filter(flags.data(), Filter::NOT_EQUAL, 1);
      tavrel_test::LayoutOptions opt;
      opt.filter = &filter;
      tavrel_test::layoutMolecule(mol, opt);

      // the fixed fragments keep their arrangement, their common box moved to
      // the origin
      std::vector<int> fixed_atoms;
      for (int f : c.fixed_fragments)
         fixed_atoms.insert(fixed_atoms.end(), frags[f].begin(), frags[f].end());
      Box fixed = boxOf(mol, fixed_atoms);
      EXPECT_NEAR(0, fixed.min_x, 1e-4f);
      EXPECT_NEAR(0, fixed.min_y, 1e-4f);
      for (int a : fixed_atoms)
      {
         EXPECT_NEAR(a - fixed_atoms[0], mol.getAtomXyz(a).x - mol.getAtomXyz(fixed_atoms[0]).x, 1e-4f);
         EXPECT_NEAR(-2 * (a - fixed_atoms[0]), mol.getAtomXyz(a).y - mol.getAtomXyz(fixed_atoms[0]).y, 1e-4f);
      }
      // the others in one row above them
      float top = std::max(0.f, fixed.max_y);
      for (int f = 0; f < 3; f++)
      {
         bool is_fixed = false;
         for (int x : c.fixed_fragments)
            is_fixed |= x == f;
         if (is_fixed)
            continue;
         EXPECT_NEAR(top - fixed.min_y + 2, boxOf(mol, frags[f]).min_y, 1e-4f) << f;
      }
   }
}

TEST(LayoutDriverTest, AnchorsAndPlacement)
{
   // anchors: the vertex of highest code, its heaviest neighbour, the next
   {
      Molecule mol;
      tavrel_test::MoleculeBuilder(mol).atom(6).atom(6).atom(6).atom(6).atom(6).bond(0, 1).bond(1, 2).bond(1, 3).bond(3, 4).done();
      TestLayoutGraph g;
      g.makeOnGraph(mol);
      g._calcMorganCodes();
      int a1, a2, a3;
      g._getAnchor(a1, a2, a3);
      EXPECT_EQ(1, a1);
      EXPECT_EQ(3, a2);
      EXPECT_EQ(0, a3);
   }

   // without reference coordinates: scaled about the first anchor, which
   // ends at the origin; with a reference three bond lengths long the scale
   // stays the bond length; a mirrored drawing comes out mirrored back
   struct Case
   {
      const char *name;
      std::vector<Vec2f> reference;
   };
   const std::vector<Case> cases = {
       {"no reference", {}},
       {"reference, right handed", {{0, 0}, {1, 0}, {1.5f, 0.866f}, {2.5f, 0.866f}}},
       {"reference, mirrored", {{0, 0}, {1, 0}, {1.5f, -0.866f}, {2.5f, -0.866f}}},
       {"reference three bonds long", {{0, 0}, {3, 0}, {4.5f, 2.6f}, {7.5f, 2.6f}}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      for (int with_a3 = 0; with_a3 < 2; with_a3++)
      {
         // 0-1-2-3 zigzag, drawn mirror image of the first reference
         TestLayoutGraph g;
         tavrel_test::drawGraph(g, {{0, 0}, {1, 0}, {1.5f, -0.866f}, {2.5f, -0.866f}}, {{0, 1}, {1, 2}, {2, 3}});
         for (int v = 0; v < 4; v++)
            g.vertexRecord(v).morgan_code = 10 - v;
         if (!with_a3)
            g.vertexRecord(0).morgan_code = 100; // a1 = 0 has one neighbour: a3 unknown
         Array<Vec2f> ref;
         ref.clear_resize(4);
         for (int v = 0; v < 4; v++)
            ref[v] = c.reference.empty() ? Vec2f(0, 0) : c.reference[v];
         g._assignFinalCoordinates(2.f, ref);

         int a1, a2, a3;
         g._getAnchor(a1, a2, a3);
         if (c.reference.empty())
         {
            // scaled by 2 about a1, nothing else
            EXPECT_NEAR(0, g.getPos(a1).x, 1e-5f);
            EXPECT_NEAR(2, Vec2f::dist(g.getPos(0), g.getPos(1)), 1e-4f);
            EXPECT_NEAR(-2 * 0.866f, g.getPos(2).y - g.getPos(a1).y, 1e-3f);
            continue;
         }
         // a1 at its reference place, a1 -> a2 along the reference
         EXPECT_NEAR(ref[a1].x, g.getPos(a1).x, 1e-4f);
         EXPECT_NEAR(ref[a1].y, g.getPos(a1).y, 1e-4f);
         float ref_len = Vec2f::dist(ref[0], ref[1]);
         float expected_len = (ref_len >= 1 && ref_len <= 4) ? ref_len : 2.f;
         EXPECT_NEAR(expected_len, Vec2f::dist(g.getPos(0), g.getPos(1)), 1e-3f);
         // the same handedness as the reference
         for (int v = 0; v < 4; v++)
            EXPECT_EQ(tavrel_test::sideOf(ref[a1], ref[a2], ref[v]), tavrel_test::sideOf(g.getPos(a1), g.getPos(a2), g.getPos(v))) << v;
      }
   }

   // one vertex at the origin whatever the reference; anchors on one spot fail
   {
      TestLayoutGraph g;
      tavrel_test::drawGraph(g, {{4, 4}}, {});
      Array<Vec2f> ref;
      ref.push(Vec2f(9, 9));
      g._assignFinalCoordinates(3, ref);
      EXPECT_EQ(0, g.getPos(0).x);
      TestLayoutGraph h;
      tavrel_test::drawGraph(h, {{1, 1}, {1, 1.00001f}}, {{0, 1}});
      ref.clear_resize(2);
      EXPECT_EQ("layout_graph: too small edge", errorOf([&] { h._assignFinalCoordinates(1, ref); }));
   }
}

TEST(LayoutDriverTest, OrientationOfMolecules)
{
   // one R-site or none: the first atom left of the last one
   {
      Molecule mol;
      fragments(mol, 1);
      for (int i = 0; i < 5; i++)
      {
         int prev = mol.vertexEnd() - 1;
         mol.addBond(prev, mol.addAtom(6), 1);
      }
      tavrel_test::layoutMolecule(mol);
      int last = 0;
      for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         last = a;
      EXPECT_LE(mol.getAtomXyz(0).x, mol.getAtomXyz(last).x);
   }
   // two R-sites: turned so that R1 is at the top left, whichever end of
   // the chain it is on; the same with a hole before the R-sites and a
   // second fragment, where the vertex of a piece is no atom index
   for (bool holes : {false, true})
      for (bool r1_first : {false, true})
      {
         Molecule mol;
         tavrel_test::MoleculeBuilder b(mol);
         if (holes)
            b.atom(6).holeAtom();
         b.atom(RSITE_ATOM_NUMBER).rsiteBits(r1_first ? 1 : 2).atom(6).atom(6).atom(8).atom(6).atom(6);
         b.atom(RSITE_ATOM_NUMBER).rsiteBits(r1_first ? 2 : 1).atom(6);
         int o = holes ? 2 : 0;
         b.bond(o, o + 1).bond(o + 1, o + 2).bond(o + 2, o + 3).bond(o + 3, o + 4).bond(o + 4, o + 5).bond(o + 5, o + 6);
         b.bond(o + 3, o + 7).done();
         tavrel_test::layoutMolecule(mol);
         int r1 = b.atomIdx(r1_first ? o : o + 6), r2 = b.atomIdx(r1_first ? o + 6 : o);
         EXPECT_GE(mol.getAtomXyz(r1).y, mol.getAtomXyz(r2).y - 1e-4f) << holes << r1_first;
         float mean_x = 0;
         for (int i = 0; i < 8; i++)
            mean_x += mol.getAtomXyz(b.atomIdx(o + i)).x / 8;
         EXPECT_LE(mol.getAtomXyz(r1).x, mean_x + 1e-4f) << holes << r1_first;
      }
}
