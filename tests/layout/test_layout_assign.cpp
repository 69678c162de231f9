// Drawing one connected graph: its components in their own frames, rings
// attached to rings, the start of the drawing, the edges drawn last.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "foundation/obj_pool.h"
#include "graph/biconnected_decomposer.h"
#include "graph/filter.h"
#include "layout/layout_test_graph.h"
#include "layout/layout_test_molecule.h"
#include "molecule/molecule.h"
#include "../molecule/molecule_builders.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::TestLayoutGraph;

namespace
{

typedef MoleculeLayoutGraph::Cycle Cycle;

void loadPatterns()
{
   if (TestLayoutGraph::_sessionPatterns().size() == 0)
      TestLayoutGraph::_initPatterns();
}

// Every record of a graph, to see that a refusal changed nothing.
std::string snapshot(const MoleculeLayoutGraph &g)
{
   std::string s;
   char buf[96];
   for (int v = g.vertexBegin(); v != g.vertexEnd(); v = g.vertexNext(v))
   {
      const LayoutVertex &r = g.getLayoutVertex(v);
      snprintf(buf, sizeof(buf), "v%d:%d:%a:%a ", v, r.type, r.pos.x, r.pos.y);
      s += buf;
   }
   for (int e = g.edgeBegin(); e != g.edgeEnd(); e = g.edgeNext(e))
   {
      snprintf(buf, sizeof(buf), "e%d:%d ", e, g.getLayoutEdge(e).type);
      s += buf;
   }
   return s + std::to_string(g.edgeCount());
}

// One ring-system component of a molecule graph, undrawn.
void ringComponent(Molecule &mol, TestLayoutGraph &comp)
{
   TestLayoutGraph whole;
   whole.makeOnGraph(mol);
   BiconnectedDecomposer decon(whole);
   int n = decon.decompose();
   for (int i = 0; i < n; i++)
   {
      Filter f;
      decon.getComponent(i, f);
      comp.makeLayoutSubgraph(whole, f);
      if (!comp.isSingleEdge())
         return;
   }
   comp.clear();
}

std::vector<std::pair<float, float>> sortedPositions(TestLayoutGraph &g)
{
   std::vector<std::pair<float, float>> p;
   for (int v = g.vertexBegin(); v != g.vertexEnd(); v = g.vertexNext(v))
      p.push_back({std::round(g.getPos(v).x * 1000) / 1000, std::round(g.getPos(v).y * 1000) / 1000});
   std::sort(p.begin(), p.end());
   return p;
}

} // namespace

TEST(LayoutAssignTest, OneComponentInItsOwnFrame)
{
   loadPatterns();

   // a six-ring that is no pattern: a regular hexagon below its first edge
   {
      TestLayoutGraph g, parent;
      tavrel_test::drawGraph(g, tavrel_test::Points(6, {0.f, 0.f}), tavrel_test::ringEdges(6), LAYOUT_NOT_DRAWN);
      int fixed = 0;
      g._assignRelativeCoordinates(fixed, parent);
      const float h = std::sqrt(3.f) / 2;
      std::vector<std::pair<float, float>> expected = {{0, 0}, {1, 0}, {1.5f, -h}, {1, -2 * h}, {0, -2 * h}, {-0.5f, -h}};
      for (auto &p : expected)
         p = {std::round(p.first * 1000) / 1000, std::round(p.second * 1000) / 1000};
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(expected, sortedPositions(g));
      EXPECT_EQ(0, g.firstVertexIdx());
      EXPECT_EQ(0, g.getPos(0).x);
      EXPECT_EQ(0, g.getPos(0).y);
      for (int v = 0; v < 6; v++)
         EXPECT_EQ(LAYOUT_BOUNDARY, g.getLayoutVertex(v).type);
      for (int e = 0; e < 6; e++)
         EXPECT_EQ(LAYOUT_BOUNDARY, g.getLayoutEdge(e).type);
   }
   // a single edge
   {
      TestLayoutGraph g, parent;
      tavrel_test::drawGraph(g, tavrel_test::Points(2, {5.f, 5.f}), {{0, 1}}, LAYOUT_NOT_DRAWN);
      int fixed = 0;
      g._assignRelativeCoordinates(fixed, parent);
      EXPECT_EQ(0, g.getPos(0).y);
      EXPECT_EQ(1, g.getPos(1).y);
      EXPECT_EQ(0, g.getPos(1).x);
      EXPECT_EQ(LAYOUT_BOUNDARY, g.getLayoutEdge(0).type);
   }
   // two fused six-rings: the second outside the first on their common edge
   {
      Molecule mol;
      tavrel_test::addRing(mol, 6, 6, 4);
      int a = mol.addAtom(6), b = mol.addAtom(6), c = mol.addAtom(6), d = mol.addAtom(6);
      mol.addBond(0, a, 4);
      mol.addBond(a, b, 4);
      mol.addBond(b, c, 4);
      mol.addBond(c, d, 4);
      mol.addBond(d, 1, 4);
      TestLayoutGraph comp, parent;
      ringComponent(mol, comp);
      int fixed = 0;
      comp._assignRelativeCoordinates(fixed, parent);
      for (int e = comp.edgeBegin(); e != comp.edgeEnd(); e = comp.edgeNext(e))
      {
         const Edge &edge = comp.getEdge(e);
         EXPECT_NEAR(1.0f, Vec2f::dist(comp.getPos(edge.begin), comp.getPos(edge.end)), 1e-4f);
         bool shared = (comp.getLayoutVertex(edge.begin).ext_idx <= 1 && comp.getLayoutVertex(edge.end).ext_idx <= 1);
         EXPECT_EQ(shared ? LAYOUT_INTERNAL : LAYOUT_BOUNDARY, comp.getLayoutEdge(e).type);
      }
      for (int v = comp.vertexBegin(); v != comp.vertexEnd(); v = comp.vertexNext(v))
         for (int w = comp.vertexNext(v); w != comp.vertexEnd(); w = comp.vertexNext(w))
            EXPECT_GT(Vec2f::dist(comp.getPos(v), comp.getPos(w)), 0.99f);
   }
}

TEST(LayoutAssignTest, TheStartOfATree)
{
   // 2-methylbutane: the start is the vertex of highest code at (0, 0) and
   // its heaviest neighbour at (1, 0)
   Molecule mol;
   tavrel_test::MoleculeBuilder(mol).atom(6).atom(6).atom(6).atom(6).atom(6).bond(0, 1).bond(1, 2).bond(2, 3).bond(1, 4).done();
   TestLayoutGraph g;
   g.makeOnGraph(mol);
   g._calcMorganCodes();
   BiconnectedDecomposer decon(g);
   int n = decon.decompose();
   ObjArray<MoleculeLayoutGraph> comps;
   for (int i = 0; i < n; i++)
   {
      Filter f;
      decon.getComponent(i, f);
      comps.push().makeLayoutSubgraph(g, f);
   }
   Array<int> fixed;
   fixed.clear_resize(n);
   fixed.zerofill();
   bool trivial = g._assignComponentsRelativeCoordinates(comps, fixed, decon);
   ASSERT_TRUE(trivial);
   g._findFirstVertexIdx(n, fixed, comps, trivial);

   int best = 0;
   for (int v = 1; v < 5; v++)
      if (g.getLayoutVertex(v).morgan_code > g.getLayoutVertex(best).morgan_code)
         best = v;
   EXPECT_EQ(1, best);
   EXPECT_EQ(best, g.firstVertexIdx());
   EXPECT_EQ(0, g.getPos(1).x);
   EXPECT_EQ(1, g.getPos(2).x);
   EXPECT_EQ(LAYOUT_BOUNDARY, g.getLayoutVertex(2).type);
   EXPECT_EQ(LAYOUT_BOUNDARY, g.getLayoutEdge(g.findEdgeIndex(1, 2)).type);
   EXPECT_EQ(LAYOUT_NOT_DRAWN, g.getLayoutVertex(0).type);

   // nothing pending once everything is placed
   Molecule neo;
   tavrel_test::MoleculeBuilder(neo).atom(6).atom(6).atom(6).atom(6).atom(6).atom(6).bond(0, 1).bond(1, 2).bond(1, 3).bond(1, 4).bond(4, 5).done();
   TestLayoutGraph h;
   h.makeOnGraph(neo);
   h._calcMorganCodes();
   h._assignAbsoluteCoordinates(1);
   for (int v = h.vertexBegin(); v != h.vertexEnd(); v = h.vertexNext(v))
      EXPECT_EQ(LAYOUT_BOUNDARY, h.getLayoutVertex(v).type) << v;
}

TEST(LayoutAssignTest, RefusedAttachmentsChangeNothing)
{
   // Every ring system of the corpus drawn ring by ring as the component
   // pass does; each attempt that refuses must leave every record as it was.
   loadPatterns();
   std::vector<tavrel_test::CorpusRecord> records = tavrel_test::readSmilesCorpus();
   int refusals = 0, systems = 0;

   for (size_t r = 0; r < records.size(); r++)
   {
      Molecule mol;
      tavrel_test::buildRecord(records[r], mol);
      TestLayoutGraph comp;
      ringComponent(mol, comp);
      if (comp.vertexCount() == 0 || comp.sssrCount() < 2)
         continue;
      systems++;

      ObjPool<Cycle> cycles;
      Array<int> order;
      for (int i = 0; i < comp.sssrCount(); i++)
      {
         int idx = cycles.add(comp.sssrEdges(i), comp);
         cycles[idx].canonize();
         cycles[idx].calcMorganCode(comp);
         order.push(idx);
      }
      order.qsort(Cycle::compare_cb, &cycles);
      comp._assignFirstCycle(cycles[order[0]]);

      for (int k = 1; k < order.size(); k++)
      {
         const Cycle &cycle = cycles[order[k]];
         for (int kind = 0; kind < 6; kind++)
         {
            std::string before = snapshot(comp);
            bool done = false;
            switch (kind)
            {
            case 0:
               done = comp._attachCycleOutside(cycle, 1.f, 1);
               break;
            case 1:
               done = comp._attachCycleOutside(cycle, 1.f, 2);
               break;
            case 2:
               done = comp._attachCycleOutside(cycle, 1.f, 0);
               break;
            case 3:
               done = comp._attachCycleInside(cycle, 1.f);
               break;
            case 4:
               done = comp._attachCycleInside(cycle, 0.75f);
               break;
            default:
               done = comp._attachCycleOutside(cycle, 1.5f, 0);
               break;
            }
            if (done)
               break;
            refusals++;
            // a ring whose vertices are all drawn draws its missing edges in
            // place up to the first conflict; the others are trials
            int drawn = 0;
            for (int i = 0; i < cycle.vertexCount(); i++)
               drawn += comp.getLayoutVertex(cycle.getVertex(i)).type != LAYOUT_NOT_DRAWN;
            if (drawn < cycle.vertexCount())
            {
               EXPECT_EQ(before, snapshot(comp)) << records[r].name << " kind " << kind;
            }
         }
      }
   }
   EXPECT_GT(systems, 100);
   EXPECT_GT(refusals, 50);
}

TEST(LayoutAssignTest, RingAttachmentCases)
{
   // a hexagon 0-5 drawn, its border the whole ring
   auto hexagon = [](TestLayoutGraph &g, int extra_vertices, const tavrel_test::Edges &extra_edges) {
      tavrel_test::Points p = tavrel_test::regularPolygon(6);
      for (int i = 0; i < extra_vertices; i++)
         p.push_back({0.f, 0.f});
      tavrel_test::Edges e = tavrel_test::ringEdges(6);
      e.insert(e.end(), extra_edges.begin(), extra_edges.end());
      tavrel_test::drawGraph(g, p, e, LAYOUT_NOT_DRAWN);
      for (int v = 0; v < 6; v++)
         g.vertexRecord(v).type = LAYOUT_BOUNDARY;
      for (int i = 0; i < 6; i++)
         g.edgeRecord(i).type = LAYOUT_BOUNDARY;
   };
   // A drawn flat triangle 0-1-2 and the ring 0, 3, 2, 1 around its long
   // side: a chain of two bonds of 1 cannot span 3.2, with 1.5 the bonds are
   // stretched to 3.2 / 2 + 0.2, and the new ring stands outside.
   {
      TestLayoutGraph g;
      tavrel_test::drawGraph(g, {{0, 0}, {1.6f, -0.4f}, {3.2f, 0}, {0, 0}}, {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {3, 2}},
                             LAYOUT_NOT_DRAWN);
      for (int v = 0; v < 3; v++)
      {
         g.vertexRecord(v).type = LAYOUT_BOUNDARY;
         g.edgeRecord(v).type = LAYOUT_BOUNDARY;
      }
      Array<int> vs, es;
      for (int v : {0, 3, 2, 1})
         vs.push(v);
      for (int i = 0; i < 4; i++)
         es.push(g.findEdgeIndex(vs[i], vs[(i + 1) % 4]));
      Cycle ring(vs, es);
      std::string before = snapshot(g);
      EXPECT_FALSE(g._attachCycleOutside(ring, 1.f, 0));
      EXPECT_EQ(before, snapshot(g));
      // one drawn ring edge is asked for, two are drawn
      EXPECT_FALSE(g._attachCycleOutside(ring, 1.5f, 1));
      EXPECT_TRUE(g._attachCycleOutside(ring, 1.5f, 2));
      EXPECT_NEAR(1.8f, Vec2f::dist(g.getPos(0), g.getPos(3)), 1e-4f);
      EXPECT_NEAR(1.8f, Vec2f::dist(g.getPos(2), g.getPos(3)), 1e-4f);
      EXPECT_NEAR(0.8246f, std::fabs(g.getPos(3).y), 1e-3f);
      EXPECT_EQ(LAYOUT_BOUNDARY, g.getLayoutVertex(3).type);
      EXPECT_EQ(LAYOUT_BOUNDARY, g.getLayoutEdge(g.findEdgeIndex(0, 3)).type);
      // no drawn edges cross, and one of the two old sides became inner
      for (int e = g.edgeBegin(); e != g.edgeEnd(); e = g.edgeNext(e))
         for (int f = g.edgeNext(e); f != g.edgeEnd(); f = g.edgeNext(f))
            EXPECT_EQ(1, g._calcIntersection(e, f) % 10) << e << " " << f;
      int inner_edges = 0;
      for (int e = g.edgeBegin(); e != g.edgeEnd(); e = g.edgeNext(e))
         inner_edges += g.getLayoutEdge(e).type == LAYOUT_INTERNAL;
      EXPECT_GE(inner_edges, 1);
   }
   // a ring with two separate undrawn runs: refused by outside and inside,
   // drawn chain by chain across
   {
      TestLayoutGraph g;
      hexagon(g, 2, {{0, 6}, {6, 2}, {3, 7}, {7, 5}});
      Array<int> vs, es;
      for (int v : {0, 6, 2, 3, 7, 5})
         vs.push(v);
      for (int i = 0; i < 6; i++)
         es.push(g.findEdgeIndex(vs[i], vs[(i + 1) % 6]));
      Cycle ring(vs, es);
      std::string before = snapshot(g);
      EXPECT_FALSE(g._attachCycleOutside(ring, 1.f, 0));
      EXPECT_FALSE(g._attachCycleInside(ring, 1.f));
      EXPECT_EQ(before, snapshot(g));
      EXPECT_TRUE(g._attachCycleWithIntersections(ring, 1.f));
      EXPECT_EQ(LAYOUT_CROSSING, g.getLayoutVertex(6).type);
      EXPECT_EQ(LAYOUT_CROSSING, g.getLayoutVertex(7).type);
      EXPECT_EQ(LAYOUT_CROSSING, g.getLayoutEdge(g.findEdgeIndex(0, 6)).type);
   }
   // all ring vertices drawn, one edge missing (a chord of the hexagon):
   // through the outside strategy it is inner when its probe lies inside,
   // through the inside strategy always inner; across a drawn edge, refused
   {
      TestLayoutGraph g;
      hexagon(g, 0, {{0, 2}});
      Array<int> vs, es;
      for (int v : {0, 1, 2})
         vs.push(v);
      for (int i = 0; i < 3; i++)
         es.push(g.findEdgeIndex(vs[i], vs[(i + 1) % 3]));
      Cycle ring(vs, es);
      EXPECT_TRUE(g._attachCycleOutside(ring, 1.f, 0));
      EXPECT_EQ(LAYOUT_INTERNAL, g.getLayoutEdge(g.findEdgeIndex(0, 2)).type);
   }
   {
      TestLayoutGraph g;
      hexagon(g, 0, {{0, 3}, {1, 4}});
      g.edgeRecord(g.findEdgeIndex(1, 4)).type = LAYOUT_INTERNAL;
      Array<int> vs, es;
      for (int v : {0, 1, 2, 3})
         vs.push(v);
      for (int i = 0; i < 4; i++)
         es.push(g.findEdgeIndex(vs[i], vs[(i + 1) % 4]));
      Cycle ring(vs, es);
      EXPECT_FALSE(g._attachCycleInside(ring, 1.f));
      EXPECT_EQ(LAYOUT_NOT_DRAWN, g.getLayoutEdge(g.findEdgeIndex(0, 3)).type);
   }
}

TEST(LayoutAssignTest, SplittingARing)
{
   // ring of six around vertices 10..15; which positions are drawn
   struct Case
   {
      std::vector<int> drawn;
      bool one_run;
      std::vector<int> ext, inner;
      std::vector<std::vector<int>> chains;
   };
   const std::vector<Case> cases = {
       {{1, 1, 0, 0, 1, 1}, true, {11, 12, 13, 14}, {11, 10, 15, 14}, {{11, 12, 13, 14}}},
       {{0, 1, 1, 1, 0, 0}, true, {11, 10, 15, 14, 13}, {11, 12, 13}, {{13, 14, 15, 10, 11}}},
       {{1, 0, 1, 0, 1, 1}, false, {}, {}, {{10, 11, 12}, {12, 13, 14}}},
       {{1, 1, 1, 1, 1, 0}, true, {14, 15, 10}, {14, 13, 12, 11, 10}, {{14, 15, 10}}},
       {{0, 1, 0, 1, 1, 1}, false, {}, {}, {{11, 12, 13}, {15, 10, 11}}},
   };
   TestLayoutGraph g;
   tavrel_test::Points p(16, {0.f, 0.f});
   tavrel_test::drawGraph(g, p, tavrel_test::ringEdges(6, 10), LAYOUT_BOUNDARY);
   Array<int> vs, es;
   for (int i = 0; i < 6; i++)
   {
      vs.push(10 + i);
      es.push(i);
   }
   Cycle ring(vs, es);
   for (const Case &c : cases)
   {
      Array<int> types, ext, inner;
      for (int d : c.drawn)
         types.push(d ? LAYOUT_BOUNDARY : LAYOUT_NOT_DRAWN);
      int beg = -1, end = -1;
      EXPECT_EQ(c.one_run, g._splitCycle(ring, types, false, ext, inner, beg, end));
      if (c.one_run)
      {
         EXPECT_EQ(c.ext, tavrel_test::toVector(ext));
         EXPECT_EQ(c.inner, tavrel_test::toVector(inner));
         EXPECT_EQ(c.ext.front(), beg);
         EXPECT_EQ(c.ext.back(), end);
      }
      ObjArray<Array<int>> chains;
      g._splitCycle2(ring, types, chains);
      std::vector<std::vector<int>> got;
      for (int i = 0; i < chains.size(); i++)
         got.push_back(tavrel_test::toVector(chains[i]));
      EXPECT_EQ(c.chains, got);
   }
}

TEST(LayoutAssignTest, EdgesDrawnLast)
{
   // 0-1 drawn horizontally; the undrawn edge 2-3 ends on the middle of it
   {
      TestLayoutGraph g;
      tavrel_test::drawGraph(g, {{0, 0}, {2, 0}, {1, 0}, {1, 1}}, {{0, 1}, {2, 3}});
      g.edgeRecord(1).type = LAYOUT_NOT_DRAWN;
      g._attachCrossingEdges();
      // the touched edge moved 0.2 to its right, and the other is drawn
      EXPECT_NEAR(-0.2f, g.getPos(0).y, 1e-6f);
      EXPECT_NEAR(-0.2f, g.getPos(1).y, 1e-6f);
      EXPECT_EQ(LAYOUT_CROSSING, g.getLayoutEdge(1).type);
   }
   // A fan of 120 drawn edges through one point P, and an undrawn edge
   // from P: each shift frees P from one edge, and after 100 shifts the
   // edge is drawn as crossing all the same.
   {
      TestLayoutGraph g;
      tavrel_test::Points p = {{0, 0}, {0, 5}};
      tavrel_test::Edges e;
      for (int i = 0; i < 120; i++)
      {
         float a = 3.14159265f * (i + 0.5f) / 120;
         p.push_back({std::cos(a) * 2, std::sin(a) * 2});
         p.push_back({-std::cos(a) * 2, -std::sin(a) * 2});
         e.push_back({2 + 2 * i, 3 + 2 * i});
      }
      e.push_back({0, 1});
      tavrel_test::drawGraph(g, p, e);
      const int last = (int)e.size() - 1;
      g.edgeRecord(last).type = LAYOUT_NOT_DRAWN;
      g._attachCrossingEdges();
      EXPECT_EQ(LAYOUT_CROSSING, g.getLayoutEdge(last).type);
      int moved = 0;
      for (int i = 0; i < 120; i++)
         if (std::fabs(g.getPos(2 + 2 * i).x - p[2 + 2 * i].first) > 1e-4f ||
             std::fabs(g.getPos(2 + 2 * i).y - p[2 + 2 * i].second) > 1e-4f)
            moved++;
      EXPECT_EQ(100, moved);
   }
}
