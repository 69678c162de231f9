// Placing the undrawn chain neighbours of a drawn vertex.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "layout/layout_test_graph.h"
#include "layout/layout_test_molecule.h"
#include "molecule/molecule.h"
#include "../molecule/molecule_builders.h"

using namespace tavrel;
using tavrel_test::TestLayoutGraph;

namespace
{

const float PI = 3.14159265f;

struct Bond
{
   int a, b, order;
};

// A molecule of `n` carbons and its layout graph, bound to it; the listed
// atoms are drawn at the given places, with the bonds between drawn atoms.
struct Scene
{
   Molecule mol;
   TestLayoutGraph g;

   Scene(int n, const std::vector<Bond> &bonds, const std::vector<std::pair<int, Vec2f>> &drawn)
   {
      for (int i = 0; i < n; i++)
         mol.addAtom(6);
      for (const Bond &b : bonds)
         mol.addBond(b.a, b.b, b.order);
      g.makeOnGraph(mol);
      g.bindMolecule(mol);
      g._calcMorganCodes();
      for (const auto &d : drawn)
      {
         g.vertexRecord(d.first).type = LAYOUT_BOUNDARY;
         g.getPos(d.first) = d.second;
      }
      for (int e = g.edgeBegin(); e != g.edgeEnd(); e = g.edgeNext(e))
      {
         const Edge &edge = g.getEdge(e);
         if (g.getLayoutVertex(edge.begin).type != LAYOUT_NOT_DRAWN && g.getLayoutVertex(edge.end).type != LAYOUT_NOT_DRAWN)
            g.edgeRecord(e).type = LAYOUT_BOUNDARY;
      }
   }

   void attach(int v, std::vector<int> list)
   {
      Array<int> adjacent;
      for (int x : list)
         adjacent.push(x);
      g._attachDandlingVertices(v, adjacent);
   }

   // Angle of atom a seen from atom v, in degrees [0, 360).
   float angleAt(int v, int a)
   {
      Vec2f d;
      d.diff(g.getPos(a), g.getPos(v));
      float deg = std::atan2(d.y, d.x) * 180 / PI;
      return deg < 0 ? deg + 360 : deg;
   }

   float dist(int a, int b)
   {
      return Vec2f::dist(g.getPos(a), g.getPos(b));
   }
};

} // namespace

TEST(LayoutDanglingTest, OneDrawnNeighbourAndOneNew)
{
   // v = 1 at the origin, its drawn neighbour 0 at 180 degrees, the new
   // atom 2; an obstacle (atom 3, drawn, bonded to 0) near one candidate.
   struct Case
   {
      const char *name;
      int order01, order12;
      float obstacle_deg; // where the obstacle sits, seen from v
      float expected_deg;
   };
   const std::vector<Case> cases = {
       {"triple bond continues the line", 3, 1, 300, 0},
       {"triple bond after a single one", 1, 3, 300, 0},
       {"allene centre continues the line", 2, 2, 300, 0},
       {"single bonds: 60 is better when 300 is crowded", 1, 1, 300, 60},
       {"single bonds: 300 is better when 60 is crowded", 1, 1, 60, 300},
       {"one double bond is no linear unit", 1, 2, 60, 300},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      float r = c.obstacle_deg * PI / 180;
      Scene s(4, {{0, 1, c.order01}, {1, 2, c.order12}, {0, 3, 1}},
              {{0, Vec2f(-1, 0)}, {1, Vec2f(0, 0)}, {3, Vec2f(1.1f * std::cos(r), 1.1f * std::sin(r))}});
      s.attach(1, {2});
      EXPECT_NEAR(1.0f, s.dist(1, 2), 1e-5f);
      float got = s.angleAt(1, 2);
      EXPECT_NEAR(0, std::fabs(std::remainder(got - c.expected_deg, 360.f)), 0.01f) << got;
      EXPECT_EQ(LAYOUT_BOUNDARY, s.g.getLayoutVertex(2).type);
      EXPECT_EQ(LAYOUT_BOUNDARY, s.g.getLayoutEdge(s.g.findEdgeIndex(1, 2)).type);
   }
}

TEST(LayoutDanglingTest, TwoDrawnNeighboursGiveBisectorCandidates)
{
   // drawn neighbours at 0 and 90 degrees: candidates at 45 and 225, the
   // far side of the wide gap wins on energy
   Scene s(4, {{1, 0, 1}, {1, 2, 1}, {1, 3, 1}}, {{1, Vec2f(0, 0)}, {0, Vec2f(1, 0)}, {2, Vec2f(0, 1)}});
   s.attach(1, {3});
   EXPECT_NEAR(225, s.angleAt(1, 3), 0.01f);

   Array<Vec2f> positions;
   s.g._calculatePositionsOneNotDrawn(positions, 2, 1, s.g.getVertex(1).findNeiVertex(3));
   ASSERT_EQ(2, positions.size());
   EXPECT_NEAR(std::cos(PI / 4), positions[0].x, 1e-5f);
   EXPECT_NEAR(std::sin(PI / 4), positions[0].y, 1e-5f);
   EXPECT_NEAR(std::cos(PI * 1.25f), positions[1].x, 1e-5f);
}

TEST(LayoutDanglingTest, CentresOfFour)
{
   // v = 1 with drawn neighbour 0 at 180 degrees and three new neighbours.
   struct Case
   {
      const char *name;
      std::vector<Bond> extra; // bonds that give the neighbours their degree
      int n_atoms;
      std::vector<float> expected_deg; // of atoms 2, 3, 4 (-1: an ear)
   };
   const std::vector<Case> cases = {
       // all four single atoms: a cross
       {"cross", {}, 5, {90, 180, 270}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      std::vector<Bond> bonds = {{0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1}};
      bonds.insert(bonds.end(), c.extra.begin(), c.extra.end());
      Scene s(c.n_atoms, bonds, {{0, Vec2f(-1, 0)}, {1, Vec2f(0, 0)}});
      s.attach(1, {2, 3, 4});
      std::vector<float> got;
      for (int a = 2; a <= 4; a++)
         got.push_back(std::round(s.angleAt(1, a)));
      std::sort(got.begin(), got.end());
      std::vector<float> rel;
      // measured from the drawn neighbour, counter-clockwise
      for (float deg : got)
         rel.push_back(std::fmod(deg - 180 + 360, 360.f));
      std::sort(rel.begin(), rel.end());
      EXPECT_EQ(c.expected_deg, rel);
   }

   // ears: a chain and two single atoms; the chain at 120 or 240 degrees,
   // the single atoms pending, 45 degrees apart
   {
      Scene s(6, {{0, 1, 1}, {1, 2, 1}, {2, 5, 1}, {1, 3, 1}, {1, 4, 1}}, {{0, Vec2f(-1, 0)}, {1, Vec2f(0, 0)}});
      s.attach(1, {2, 3, 4});
      float chain = std::fmod(s.angleAt(1, 2) - 180 + 360, 360.f);
      EXPECT_TRUE(std::fabs(chain - 120) < 0.01f || std::fabs(chain - 240) < 0.01f) << chain;
      EXPECT_EQ(LAYOUT_BOUNDARY, s.g.getLayoutVertex(2).type);
      EXPECT_EQ(LAYOUT_PENDING, s.g.getLayoutVertex(3).type);
      EXPECT_EQ(LAYOUT_PENDING, s.g.getLayoutVertex(4).type);
      EXPECT_EQ(LAYOUT_BOUNDARY, s.g.getLayoutEdge(s.g.findEdgeIndex(1, 3)).type);
      float between = std::fabs(std::remainder(s.angleAt(1, 4) - s.angleAt(1, 3), 360.f));
      EXPECT_NEAR(45, between, 0.01f);
      EXPECT_NEAR(1.0f, s.dist(1, 3), 1e-5f);
      // the first ear on the side away from the drawn neighbour: 97.5 or 217.5
      // degrees from the chain
      float ear = std::fmod(s.angleAt(1, 3) - s.angleAt(1, 2) + 360, 360.f);
      EXPECT_TRUE(std::fabs(ear - 97.5f) < 0.01f || std::fabs(ear - 217.5f) < 0.01f) << ear;
      // of the two, the one farther from the drawn neighbour
      float other = s.angleAt(1, 2) + (std::fabs(ear - 97.5f) < 0.01f ? 217.5f : 97.5f);
      Vec2f alt(std::cos(other * PI / 180), std::sin(other * PI / 180));
      EXPECT_GE(s.dist(0, 3), Vec2f::dist(alt, s.g.getPos(0)) - 1e-5f);
   }

   // two unbranched chains and a single atom beside a chain neighbour: three
   // of five candidates 60 degrees apart
   {
      Scene s(8, {{5, 0, 1}, {0, 1, 1}, {1, 2, 1}, {2, 6, 1}, {1, 3, 1}, {3, 7, 1}, {1, 4, 1}},
              {{5, Vec2f(-2, 0)}, {0, Vec2f(-1, 0)}, {1, Vec2f(0, 0)}});
      s.attach(1, {2, 3, 4});
      for (int a = 2; a <= 4; a++)
      {
         float rel = std::fmod(s.angleAt(1, a) - 180 + 360, 360.f);
         EXPECT_NEAR(0, std::fabs(std::remainder(rel, 60.f)), 0.01f) << a << " at " << rel;
         EXPECT_NEAR(1.0f, s.dist(1, a), 1e-5f);
      }
   }
}

TEST(LayoutDanglingTest, CisTransSideWinsOverEnergy)
{
   // 3-0=1-2 with stored parity; atom 1 at the origin, 0 drawn at 180
   // degrees with its substituent 3 drawn above the bond. An obstacle (4,
   // bonded to 3) crowds the side the parity asks for.
   for (int parity : {MoleculeCisTrans::CIS_PARITY, MoleculeCisTrans::TRANS_PARITY})
   {
      for (float obstacle_y : {0.9f, -0.9f})
      {
         Scene s(5, {{3, 0, 1}, {0, 1, 2}, {1, 2, 1}, {3, 4, 1}},
                 {{0, Vec2f(-1, 0)}, {1, Vec2f(0, 0)}, {3, Vec2f(-1.5f, 0.866f)}, {4, Vec2f(0.5f, obstacle_y)}});
         int bond = s.mol.findEdgeIndex(0, 1);
         int subst[4] = {3, -1, 2, -1};
         if (s.mol.getEdge(bond).begin == 1)
         {
            subst[0] = 2;
            subst[2] = 3;
         }
         s.mol.cis_trans.add(bond, subst, parity);
         s.attach(1, {2});
         int side3 = tavrel_test::sideOf(s.g.getPos(0), s.g.getPos(1), s.g.getPos(3));
         int side2 = tavrel_test::sideOf(s.g.getPos(0), s.g.getPos(1), s.g.getPos(2));
         EXPECT_EQ(parity == MoleculeCisTrans::CIS_PARITY, side2 == side3) << parity << " " << obstacle_y;
      }
   }
}

TEST(LayoutDanglingTest, EnergyOrder)
{
   // drawn atom 0 at (1, 0) of high code and atom 1 at (-3, 0)
   Scene s(3, {{0, 2, 1}, {1, 2, 1}}, {{0, Vec2f(1, 0)}, {1, Vec2f(-3, 0)}});
   Array<Vec2f> positions;
   positions.push(Vec2f(1.0005f, 0));  // on a drawn atom: last whatever the others
   positions.push(Vec2f(0, 0));
   positions.push(Vec2f(-1, 5));
   positions.push(Vec2f(-10, 0));
   s.g._orderByEnergy(positions);
   EXPECT_EQ(-10, positions[0].x);
   EXPECT_EQ(-1, positions[1].x);
   EXPECT_EQ(0, positions[2].x);
   EXPECT_FLOAT_EQ(1.0005f, positions[3].x);

   // pending vertices do not count: with atom 0 pending, (0.5, 0) is fine
   s.g.vertexRecord(0).type = LAYOUT_PENDING;
   positions.clear();
   positions.push(Vec2f(-3, 0.5f));
   positions.push(Vec2f(1, 0.1f));
   s.g._orderByEnergy(positions);
   EXPECT_EQ(1, positions[0].x);
}
