// Arranging the components that meet at one drawn articulation vertex.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graph/biconnected_decomposer.h"
#include "graph/filter.h"
#include "layout/attachment_layout.h"
#include "layout/layout_test_graph.h"
#include "layout/layout_test_molecule.h"
#include "molecule/molecule.h"
#include "../molecule/molecule_builders.h"

using namespace tavrel;
using tavrel_test::TestLayoutGraph;

namespace
{

const float PI = 3.14159265f;

class TestAttachment : public AttachmentLayout
{
public:
   using AttachmentLayout::AttachmentLayout;
   using AttachmentLayout::_attached_bc;
   using AttachmentLayout::_bc_angles;
   using AttachmentLayout::_gap;
   using AttachmentLayout::_vertices_l;
};

// The state of a coordinate assignment when the drawing reaches vertex `src`:
// the components of the molecule graph in their own frames, the drawn
// atoms at their places.
struct Arrangement
{
   Molecule mol;
   TestLayoutGraph g;
   BiconnectedDecomposer *decon = nullptr;
   ObjArray<MoleculeLayoutGraph> components;
   Array<int> tree;

   void prepare()
   {
      g.makeOnGraph(mol);
      g.bindMolecule(mol);
      g._calcMorganCodes();
      decon = new BiconnectedDecomposer(g);
      int n = decon->decompose();
      for (int i = 0; i < n; i++)
      {
         Filter f;
         decon->getComponent(i, f);
         components.push().makeLayoutSubgraph(g, f);
      }
      Array<int> fixed;
      fixed.clear_resize(n);
      fixed.zerofill();
      g._assignComponentsRelativeCoordinates(components, fixed, *decon);
      tree.clear_resize(g.vertexEnd());
      TestLayoutGraph::_makeComponentsTree(*decon, components, tree);
   }

   ~Arrangement()
   {
      delete decon;
   }

   void draw(int v, float x, float y)
   {
      g.vertexRecord(v).type = LAYOUT_BOUNDARY;
      g.getPos(v).set(x, y);
   }

   void drawEdge(int a, int b)
   {
      g.edgeRecord(g.findEdgeIndex(a, b)).type = LAYOUT_BOUNDARY;
   }

   // Which component holds both vertices.
   int componentOf(int a, int b)
   {
      for (int i = 0; i < components.size(); i++)
         if (components[i].findVertexByExtIdx(a) >= 0 && components[i].findVertexByExtIdx(b) >= 0)
            return i;
      return -1;
   }

   float angle(int from, int to)
   {
      Vec2f d;
      d.diff(g.getPos(to), g.getPos(from));
      float deg = std::atan2(d.y, d.x) * 180 / PI;
      return deg < 0 ? deg + 360 : deg;
   }
};

float turn(float from, float to)
{
   return std::fmod(to - from + 720, 360.f);
}

// Atom 0 carries a drawn six-ring (0-5) and the listed chain atoms.
void ringWithLeaves(Arrangement &a, int leaves)
{
   tavrel_test::addRing(a.mol, 6, 6, 1);
   for (int i = 0; i < leaves; i++)
      a.mol.addBond(0, a.mol.addAtom(6), 1);
   a.prepare();
   // drawn as the assignment draws it: a copy of the component's own frame
   a.g._copyLayout(a.components[a.componentOf(0, 1)]);
}

} // namespace

TEST(AttachmentLayoutTest, EqualGapsAndTheFirstOfEqualOrders)
{
   Arrangement a;
   ringWithLeaves(a, 2);

   TestAttachment att(*a.decon, a.components, a.tree, a.g, 0);
   ASSERT_EQ(3, att.componentCount());
   // the drawn ring goes last; the hexagon takes 120 degrees, bonds none
   EXPECT_EQ(a.componentOf(0, 1), att._attached_bc[2]);
   EXPECT_NEAR(2 * PI / 3, att._bc_angles[2], 1e-4f);
   EXPECT_NEAR(0, att._bc_angles[0], 1e-6f);
   EXPECT_NEAR((2 * PI - 2 * PI / 3) / 3, att._gap, 1e-4f);

   LayoutChooser chooser(att);
   chooser._perform(2);
   att.markDrawnVertices();

   // the ring's sector runs counter-clockwise from its first border
   // neighbour over 120 degrees; then a gap, a leaf, a gap, a leaf, a gap
   int ring_start = a.components[att._attached_bc[2]].getLayoutVertex(att._vertices_l[2]).ext_idx;
   float from = a.angle(0, ring_start);
   float ring_end = turn(from, a.angle(0, ring_start == 1 ? 5 : 1));
   EXPECT_NEAR(120, ring_end, 0.01f);
   std::vector<float> turns = {turn(from, a.angle(0, 6)), turn(from, a.angle(0, 7))};
   std::sort(turns.begin(), turns.end());
   EXPECT_NEAR(200, turns[0], 0.01f);
   EXPECT_NEAR(280, turns[1], 0.01f);

   // both orders score the same: the first enumerated, (1, 0), is kept, so
   // entry 1 stands first after the ring
   int first_leaf = a.components[att._attached_bc[1]].getLayoutVertex(att._vertices_l[1]).ext_idx;
   EXPECT_NEAR(200, turn(from, a.angle(0, first_leaf)), 0.01f);

   for (int v = 6; v <= 7; v++)
   {
      EXPECT_NEAR(1.0f, Vec2f::dist(a.g.getPos(0), a.g.getPos(v)), 1e-5f);
      EXPECT_EQ(LAYOUT_BOUNDARY, a.g.getLayoutVertex(v).type);
      EXPECT_EQ(LAYOUT_BOUNDARY, a.g.getLayoutEdge(a.g.findEdgeIndex(0, v)).type);
   }
}

TEST(AttachmentLayoutTest, OneComponentToPlaceIsPlacedOnce)
{
   Arrangement a;
   ringWithLeaves(a, 1);
   TestAttachment att(*a.decon, a.components, a.tree, a.g, 0);
   ASSERT_EQ(2, att.componentCount());
   LayoutChooser chooser(att);
   chooser._perform(1);
   // a gap of 120 degrees on either side of the leaf
   int ring_start = a.components[att._attached_bc[1]].getLayoutVertex(att._vertices_l[1]).ext_idx;
   EXPECT_NEAR(240, turn(a.angle(0, ring_start), a.angle(0, 6)), 0.01f);
}

TEST(AttachmentLayoutTest, ARingBesideACisTransBondKeepsTheParity)
{
   // u(7)-f(6)=s(0)-ring(0..5); the double bond and f's substituent drawn.
   for (int parity : {MoleculeCisTrans::CIS_PARITY, MoleculeCisTrans::TRANS_PARITY})
   {
      int mirrored = 0;
      for (float u_y : {0.866f, -0.866f})
      {
         Arrangement a;
         tavrel_test::addRing(a.mol, 6, 6, 1);
         int f = a.mol.addAtom(6), u = a.mol.addAtom(6);
         int bond = a.mol.addBond(0, f, 2);
         a.mol.addBond(f, u, 1);
         a.prepare();
         int subst[4] = {1, 5, u, -1};
         a.mol.cis_trans.add(bond, subst, parity);

         a.draw(0, 0, 0);
         a.draw(f, -1, 0);
         a.draw(u, -1.5f, u_y);
         a.drawEdge(0, f);
         a.drawEdge(f, u);

         TestAttachment att(*a.decon, a.components, a.tree, a.g, 0);
         ASSERT_EQ(2, att.componentCount());
         LayoutChooser chooser(att);
         chooser._perform(1);
         att.markDrawnVertices();

         // substituent 1 of the ring against substituent u: slots 0 and 2
         int s1 = tavrel_test::sideOf(a.g.getPos(f), a.g.getPos(0), a.g.getPos(1));
         int su = tavrel_test::sideOf(a.g.getPos(f), a.g.getPos(0), a.g.getPos(u));
         ASSERT_NE(0, s1);
         EXPECT_EQ(parity == MoleculeCisTrans::CIS_PARITY, s1 == su) << parity << " " << u_y;

         if (TestLayoutGraph::flippedOf(a.components[att._attached_bc[0]]))
            mirrored++;
      }
      // the ring is placed the same way both times: one of the two sides of
      // u needs the mirror image, which the ring then remembers
      EXPECT_EQ(1, mirrored) << parity;
   }
}

TEST(AttachmentLayoutTest, AMirroredComponentStartsAtItsOtherBorderNeighbour)
{
   Arrangement a;
   ringWithLeaves(a, 1);
   int ring = a.componentOf(0, 1);
   TestAttachment plain(*a.decon, a.components, a.tree, a.g, 0);
   int k = plain._attached_bc[0] == ring ? 0 : 1;
   int first = plain._vertices_l[k];

   TestLayoutGraph::flippedOf(a.components[ring]) = true;
   TestAttachment flipped(*a.decon, a.components, a.tree, a.g, 0);
   int second = flipped._vertices_l[k];

   // the hexagon's two border neighbours of atom 0
   std::vector<int> ends = {a.components[ring].getLayoutVertex(first).ext_idx,
                            a.components[ring].getLayoutVertex(second).ext_idx};
   std::sort(ends.begin(), ends.end());
   EXPECT_EQ(std::vector<int>({1, 5}), ends);
}
