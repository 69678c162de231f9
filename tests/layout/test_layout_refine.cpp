// Refinement of a drawn connected graph: the sweeps of moves, the height
// turns and the terminal-bond fix-ups.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "graph/biconnected_decomposer.h"
#include "graph/filter.h"
#include "layout/layout_test_graph.h"
#include "layout/layout_test_molecule.h"
#include "molecule/molecule.h"
#include "../molecule/molecule_builders.h"

using namespace tavrel;
using tavrel_test::TestLayoutGraph;

namespace
{

// A molecule drawn atom by atom at the given places, everything border, and
// what refinement needs beside it.
struct Drawn
{
   Molecule mol;
   TestLayoutGraph g;
   BiconnectedDecomposer *decon = nullptr;
   ObjArray<MoleculeLayoutGraph> components;

   Drawn(const std::vector<std::vector<int>> &bonds, const std::vector<Vec2f> &pos)
   {
      for (size_t i = 0; i < pos.size(); i++)
         mol.addAtom(6);
      for (const std::vector<int> &b : bonds)
         mol.addBond(b[0], b[1], b.size() > 2 ? b[2] : 1);
   }

   void prepare(int max_iterations, const std::vector<Vec2f> &pos)
   {
      g.makeOnGraph(mol);
      g.bindMolecule(mol);
      g._calcMorganCodes();
      g.maxIterations() = max_iterations;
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
      for (int v = g.vertexBegin(); v != g.vertexEnd(); v = g.vertexNext(v))
      {
         g.vertexRecord(v).type = LAYOUT_BOUNDARY;
         g.getPos(v) = pos[v];
      }
      for (int e = g.edgeBegin(); e != g.edgeEnd(); e = g.edgeNext(e))
         g.edgeRecord(e).type = LAYOUT_BOUNDARY;
      g.firstVertexIdx() = g.vertexBegin();
   }

   ~Drawn()
   {
      delete decon;
   }

   void refine()
   {
      g._refineCoordinates(*decon, components);
   }

   float dist(int a, int b)
   {
      return Vec2f::dist(g.getPos(a), g.getPos(b));
   }

   std::vector<float> allDistances()
   {
      std::vector<float> d;
      for (int a = g.vertexBegin(); a != g.vertexEnd(); a = g.vertexNext(a))
         for (int b = g.vertexNext(a); b != g.vertexEnd(); b = g.vertexNext(b))
            d.push_back(dist(a, b));
      return d;
   }

   void toMolecule()
   {
      for (int v = g.vertexBegin(); v != g.vertexEnd(); v = g.vertexNext(v))
         mol.setAtomXyz(g.getLayoutVertex(v).ext_idx, g.getPos(v).x, g.getPos(v).y, 0);
   }
};

void expectSameShape(const std::vector<float> &before, const std::vector<float> &after)
{
   ASSERT_EQ(before.size(), after.size());
   for (size_t i = 0; i < before.size(); i++)
      EXPECT_NEAR(before[i], after[i], 1e-4f) << i;
}

} // namespace

TEST(LayoutRefineTest, NothingCloseMeansNoMoveButTheHeightTurn)
{
   // a flat zigzag keeps its place
   {
      std::vector<Vec2f> pos = {{0, 0}, {0.866f, 0.5f}, {1.732f, 0}, {2.598f, 0.5f}, {3.464f, 0}};
      Drawn d({{0, 1}, {1, 2}, {2, 3}, {3, 4}}, pos);
      d.prepare(20, pos);
      d.refine();
      for (int v = 0; v < 5; v++)
      {
         EXPECT_NEAR(pos[v].x, d.g.getPos(v).x, 1e-5f);
         EXPECT_NEAR(pos[v].y, d.g.getPos(v).y, 1e-5f);
      }
   }
   // a vertical chain is turned by -90 degrees about its middle, the first
   // angle tried
   {
      std::vector<Vec2f> pos = {{0, 0}, {0, 1}, {0, 2}};
      Drawn d({{0, 1}, {1, 2}}, pos);
      d.prepare(20, pos);
      d.refine();
      EXPECT_NEAR(-1, d.g.getPos(0).x, 1e-5f);
      EXPECT_NEAR(1, d.g.getPos(0).y, 1e-5f);
      EXPECT_NEAR(1, d.g.getPos(2).x, 1e-5f);
      EXPECT_NEAR(0, d.g.getPos(1).x, 1e-5f);
   }
}

TEST(LayoutRefineTest, CrowdedChainsAreSpreadOutsideRingSystems)
{
   // A hexagon whose drawn vertices 0 and 3 touch: the pair is inside one
   // ring system, so nothing moves but the whole drawing.
   {
      std::vector<Vec2f> pos = {{0, 0}, {1, 0.5f}, {1, 1.5f}, {0.2f, 0.1f}, {-1, 1.5f}, {-1, 0.5f}};
      Drawn d({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}}, pos);
      d.prepare(20, pos);
      std::vector<float> before = d.allDistances();
      d.refine();
      expectSameShape(before, d.allDistances());
   }
   // The ends of a folded chain on top of each other are pulled apart.
   {
      std::vector<Vec2f> pos = {{0, 0}, {1, 0}, {1.5f, 0.866f}, {1, 1.732f}, {0, 1.732f}, {-0.5f, 0.866f}, {0.05f, 0.05f}};
      Drawn d({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}, pos);
      d.prepare(20, pos);
      ASSERT_LT(d.dist(0, 6), 0.1f);
      d.refine();
      EXPECT_GT(d.dist(0, 6), 0.6f);
   }
}

TEST(LayoutRefineTest, CisTransBondsAreNeverMoved)
{
   // 0-1-2=3-4-5 drawn as a U with its ends touching; flipping across the
   // double bond would part them at once, but it carries a parity.
   std::vector<Vec2f> pos = {{0.05f, 0}, {0, 1}, {0.866f, 1.5f}, {1.732f, 1}, {1.732f, 0}, {0.1f, 0.03f}};
   for (bool with_parity : {true, false})
   {
      Drawn d({{0, 1}, {1, 2}, {2, 3, 2}, {3, 4}, {4, 5}}, pos);
      d.prepare(20, pos);
      if (with_parity)
      {
         int subst[4] = {1, -1, 4, -1};
         d.mol.cis_trans.add(d.mol.findEdgeIndex(2, 3), subst, MoleculeCisTrans::CIS_PARITY);
      }
      d.refine();
      d.toMolecule();
      EXPECT_GT(d.dist(0, 5), 0.6f) << with_parity;
      bool cis = tavrel_test::sideOf(d.g.getPos(2), d.g.getPos(3), d.g.getPos(1)) ==
                 tavrel_test::sideOf(d.g.getPos(2), d.g.getPos(3), d.g.getPos(4));
      if (with_parity)
      {
         EXPECT_TRUE(cis);
      }
   }
}

TEST(LayoutRefineTest, PivotsOfTurns)
{
   struct Case
   {
      int order1, order2;
      bool bound;
      bool allowed;
   };
   const std::vector<Case> cases = {
       {1, 1, true, true}, {1, 2, true, true}, {2, 2, true, false}, {3, 1, true, false},
       {1, 3, true, false}, {2, 2, false, true}, {3, 1, false, true},
   };
   for (const Case &c : cases)
   {
      Molecule mol;
      tavrel_test::MoleculeBuilder(mol).atom(6).atom(6).atom(6).bond(0, 1, c.order1).bond(1, 2, c.order2).done();
      TestLayoutGraph g;
      g.makeOnGraph(mol);
      if (c.bound)
         g.bindMolecule(mol);
      EXPECT_EQ(c.allowed, g._allowRotateAroundVertex(1)) << c.order1 << c.order2 << c.bound;
      // an end of the chain is always a pivot
      EXPECT_TRUE(g._allowRotateAroundVertex(0));
   }
}

TEST(LayoutRefineTest, TheBudgetBoundsTheSweeps)
{
   // A binary tree of depth five folds onto itself; with a budget of 400
   // moves some atoms stay on top of each other, without a budget none do.
   auto tree = [](Molecule &m) {
      std::function<void(int, int)> grow = [&](int a, int depth) {
         if (depth == 0)
            return;
         for (int i = 0; i < 2; i++)
         {
            int b = m.addAtom(6);
            m.addBond(a, b, 1);
            grow(b, depth - 1);
         }
      };
      grow(m.addAtom(6), 5);
   };
   auto closest = [](Molecule &m) {
      float best = 1e9f;
      for (int a = m.vertexBegin(); a != m.vertexEnd(); a = m.vertexNext(a))
         for (int b = m.vertexNext(a); b != m.vertexEnd(); b = m.vertexNext(b))
            best = std::min(best, Vec2f::dist(tavrel_test::xy(m, a), tavrel_test::xy(m, b)));
      return best;
   };
   Molecule bounded, unbounded;
   tree(bounded);
   tree(unbounded);
   tavrel_test::LayoutOptions opt;
   opt.max_iterations = 20;
   tavrel_test::layoutMolecule(bounded, opt);
   opt.max_iterations = 0;
   tavrel_test::layoutMolecule(unbounded, opt);
   EXPECT_LT(closest(bounded), 0.01f);
   EXPECT_GT(closest(unbounded), 0.3f);
}

TEST(LayoutRefineTest, TerminalBondsThatMeet)
{
   struct Case
   {
      const char *name;
      std::vector<Vec2f> pos; // 0-1 and 2-3 terminal, 1-2 joins them
      std::vector<Vec2f> expected;
   };
   const std::vector<Case> cases = {
       // the free ends cross: swapped, and the longer bond as short as the other
       {"crossing", {{2, 1}, {0, 0}, {3, 0}, {0.5f, 1}}, {}},
       // the free end 3 on the other terminal bond: pulled 30% toward 2
       {"end on the other bond", {{1, 0}, {-1, 0}, {0, 2}, {0, 0}}, {{1, 0}, {-1, 0}, {0, 2}, {0, 0.6f}}},
       {"apart", {{0, 1}, {0, 0}, {3, 0}, {3, 1}}, {{0, 1}, {0, 0}, {3, 0}, {3, 1}}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      TestLayoutGraph g;
      tavrel_test::Points pts;
      for (const Vec2f &p : c.pos)
         pts.push_back({p.x, p.y});
      tavrel_test::drawGraph(g, pts, {{0, 1}, {1, 2}, {2, 3}});
      g._excludeDandlingIntersections();
      if (std::string(c.name) == "crossing")
      {
         // swapped, then the longer bond is shortened along itself
         EXPECT_NEAR(0.5f, g.getPos(0).x, 1e-5f);
         EXPECT_NEAR(1, g.getPos(0).y, 1e-5f);
         float d0 = Vec2f::dist(g.getPos(0), g.getPos(1)), d3 = Vec2f::dist(g.getPos(3), g.getPos(2));
         EXPECT_NEAR(d0, d3, 1e-4f);
         EXPECT_NEAR(0, Vec2f::cross(Vec2f(2 - 3.f, 1), Vec2f(g.getPos(3).x - 3, g.getPos(3).y)), 1e-4f);
         continue;
      }
      for (int v = 0; v < 4; v++)
      {
         EXPECT_NEAR(c.expected[v].x, g.getPos(v).x, 1e-5f) << v;
         EXPECT_NEAR(c.expected[v].y, g.getPos(v).y, 1e-5f) << v;
      }
   }
}

TEST(LayoutRefineTest, BranchesAreTheSidesOfAnEdge)
{
   // 0-1-2-3 with 1-4: cutting 1-2 leaves {0, 1, 4} with the first vertex
   TestLayoutGraph g;
   tavrel_test::drawGraph(g, tavrel_test::Points(5, {0.f, 0.f}), {{0, 1}, {1, 2}, {2, 3}, {1, 4}});
   g.firstVertexIdx() = 0;
   Array<int> branch;
   Filter filter;
   g._makeBranches(branch, 1, filter);
   std::vector<int> side;
   for (int v = 0; v < 5; v++)
      side.push_back(filter.valid(v) ? 1 : 0);
   EXPECT_EQ(std::vector<int>({1, 1, 0, 0, 1}), side);
}
