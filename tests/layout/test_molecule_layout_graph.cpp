/*
 * Tests the layout graph, which keeps a record beside each vertex and edge and links back to its
 * source through ext_idx. The tests follow the way a layout uses it: a graph made from a plain
 * graph, a part cut out by a filter, a compact trial clone whose result is copied back. Morgan
 * codes and the tree of biconnected components are checked against results worked out by hand.
 * Each test and each table entry builds its own graphs, so they share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "foundation/obj_array.h"
#include "graph/biconnected_decomposer.h"
#include "graph/filter.h"
#include "graph/graph_builders.h"
#include "layout/layout_test_graph.h"
#include "layout/molecule_layout_graph.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::build;
using tavrel_test::errorOf;
using tavrel_test::TestLayoutGraph;

namespace
{

// Computes the codes and lists them in vertex order. Removed vertices are skipped, so with holes
// an entry's position is not its vertex number.
std::vector<int> morganCodes(TestLayoutGraph &g)
{
   g._calcMorganCodes();
   std::vector<int> res;
   for (int i = g.vertexBegin(); i != g.vertexEnd(); i = g.vertexNext(i))
      res.push_back(g.getLayoutVertex(i).morgan_code);
   return res;
}

// A layout graph made on a plain graph of n vertices.
void onGraph(TestLayoutGraph &g, int n, const tavrel_test::EdgeList &edges)
{
   // The plain graph ends with this function, so the layout graph has to manage without it
   // afterwards.
   Graph plain;
   build(plain, n, edges);
   g.makeOnGraph(plain);
}

// Describes the filler that registering past the end must create; LAYOUT_NOT_DRAWN is the type
// such a record starts with.
bool isZeroRecord(const LayoutVertex &v)
{
   return v.ext_idx == 0 && v.morgan_code == 0 && !v.is_cyclic && v.type == LAYOUT_NOT_DRAWN && v.pos.x == 0 &&
          v.pos.y == 0;
}

} // namespace

// Small independent checks in one table. A failed ASSERT inside a lambda leaves only that lambda,
// so the remaining cases still run.
TEST(MoleculeLayoutGraphTest, EdgeCases)
{
   struct Case
   {
      const char *name;
      std::function<void()> check;
   };

   const std::vector<Case> cases = {
       {"register at 5 over two records appends zero records",
        [] {
           TestLayoutGraph g;
           LayoutVertex rec;
           rec.ext_idx = 7;
           rec.type = LAYOUT_INTERNAL;
           g.registerLayoutVertex(0, rec);
           g.registerLayoutVertex(1, rec);
           // The same local record is changed and reused. Record 1 must still show 7 further down,
           // which proves that registering copies the record.
           rec.ext_idx = 9;
           rec.morgan_code = 11;
           rec.pos.set(1.5f, -2);
           LayoutVertex &stored = g.registerLayoutVertex(5, rec);
           // Index 5 over two records gives six: 0 and 1 stay, 2 to 4 are filled with zero records
           // and 5 holds the new one.
           ASSERT_EQ(6, g.layoutVertexRecords());
           for (int i = 2; i <= 4; i++)
              EXPECT_TRUE(isZeroRecord(g.getLayoutVertex(i))) << i;
           EXPECT_EQ(9, g.getLayoutVertex(5).ext_idx);
           EXPECT_EQ(11, g.getLayoutVertex(5).morgan_code);
           EXPECT_EQ(7, g.getLayoutVertex(1).ext_idx);
           // The returned reference must point at the stored record, so that a write through it
           // shows up in a later lookup.
           stored.type = LAYOUT_BOUNDARY;
           EXPECT_EQ(LAYOUT_BOUNDARY, g.getLayoutVertex(5).type);

           LayoutEdge erec;
           erec.ext_idx = 3;
           g.registerLayoutEdge(2, erec);
           ASSERT_EQ(3, g.layoutEdgeRecords());
           EXPECT_EQ(0, g.getLayoutEdge(0).ext_idx);
           EXPECT_EQ(3, g.getLayoutEdge(2).ext_idx);
        }},
       {"find by ext_idx: absent, and the lower of two",
        [] {
           TestLayoutGraph g;
           g.addLayoutVertex(4, LAYOUT_NOT_DRAWN);
           g.addLayoutVertex(8, LAYOUT_NOT_DRAWN);
           g.addLayoutVertex(8, LAYOUT_NOT_DRAWN);
           EXPECT_EQ(-1, g.findVertexByExtIdx(5));
           // Records 1 and 2 both carry 8; the search returns the lower index.
           EXPECT_EQ(1, g.findVertexByExtIdx(8));
           EXPECT_EQ(0, g.findVertexByExtIdx(4));
        }},
       {"clear keeps iterations, outline and binding",
        [] {
           TestLayoutGraph g;
           build(g, 3, {{0, 1}});
           // Registering at 2 leaves the vertex records filled to three, so the zero count after
           // clear() means something.
           g.registerLayoutVertex(2, LayoutVertex());
           g.max_iterations = 17;
           g.outline().create();
           g.outline()->push(Vec2f(1, 2));
           g.firstVertexIdx() = 2;
           g.totalMorganCode() = 99;
           g.nFixed() = 1;
           g.fixedVertices().push(1);
           g.flipped() = true;
           g.clear();
           EXPECT_EQ(0, g.vertexCount());
           EXPECT_EQ(0, g.layoutVertexRecords());
           EXPECT_EQ(0, g.layoutEdgeRecords());
           EXPECT_EQ(0, g.fixedVertices().size());
           // The first vertex resets to -1 and not to 0, because 0 is a valid vertex number.
           EXPECT_EQ(-1, g.firstVertexIdx());
           EXPECT_EQ(0, g.totalMorganCode());
           EXPECT_EQ(0, g.nFixed());
           EXPECT_EQ(17, g.max_iterations);
           ASSERT_NE(nullptr, g.outline().get());
           EXPECT_EQ(1, g.outline()->size());
           EXPECT_TRUE(g.flipped());
        }},
       {"makeOnGraph over a graph with holes",
        [] {
           Graph mol;
           // Edges are numbered in list order: 0-2, 2-3 and 3-5 are edges 0 to 2, the two at
           // vertex 1 are 3 and 4. After the removals vertices 0, 2, 3 and 5 remain with edges 0
           // to 2.
           build(mol, 6, {{0, 2}, {2, 3}, {3, 5}, {0, 1}, {1, 4}});
           mol.removeVertex(1); // also drops edges 3 and 4
           mol.removeVertex(4);
           TestLayoutGraph g;
           g.makeOnGraph(mol);
           ASSERT_EQ(4, g.vertexCount());
           // vertexEnd() equal to the count shows that the layout graph is numbered without gaps
           // although its source has holes.
           ASSERT_EQ(4, g.vertexEnd());
           std::vector<int> ext;
           for (int v = g.vertexBegin(); v != g.vertexEnd(); v = g.vertexNext(v))
           {
              ext.push_back(g.getLayoutVertex(v).ext_idx);
              EXPECT_EQ(LAYOUT_NOT_DRAWN, g.getLayoutVertex(v).type);
              EXPECT_EQ(0.f, g.getLayoutVertex(v).pos.x);
              EXPECT_EQ(0.f, g.getLayoutVertex(v).pos.y);
           }
           EXPECT_EQ((std::vector<int>{0, 2, 3, 5}), ext);
           ASSERT_EQ(3, g.edgeCount());
           for (int e = g.edgeBegin(); e != g.edgeEnd(); e = g.edgeNext(e))
           {
              const Edge &mine = g.getEdge(e);
              const Edge &orig = mol.getEdge(g.getLayoutEdge(e).ext_idx);
              // Both ends are translated to source vertices and compared as a set, so the stored
              // direction of an edge does not matter.
              std::set<int> a = {g.getLayoutVertex(mine.begin).ext_idx, g.getLayoutVertex(mine.end).ext_idx};
              EXPECT_EQ((std::set<int>{orig.begin, orig.end}), a);
           }
        }},
       {"subgraph with an empty filter",
        [] {
           TestLayoutGraph parent;
           tavrel_test::drawGraph(parent, {{0, 0}, {1, 0}}, {{0, 1}});
           std::vector<int> flags = {0, 0};
           Filter none(flags.data(), Filter::EQUAL, 1);
           TestLayoutGraph g;
           // A record that is already there must be gone afterwards: making a subgraph starts from
           // an empty graph, even if nothing passes the filter.
           g.addLayoutVertex(3, LAYOUT_INTERNAL);
           g.makeLayoutSubgraph(parent, none);
           EXPECT_EQ(0, g.vertexCount());
           EXPECT_EQ(0, g.layoutVertexRecords());
           EXPECT_EQ(0, g.layoutEdgeRecords());
        }},
       {"clone with a null mapping",
        [] {
           TestLayoutGraph src;
           tavrel_test::drawGraph(src, {{0, 0}, {1, 0}, {1, 1}}, {{0, 1}, {1, 2}});
           TestLayoutGraph g;
           g.cloneLayoutGraph(src, nullptr);
           EXPECT_EQ(3, g.vertexCount());
           EXPECT_EQ(2, g.edgeCount());
           // A clone takes the positions along, whereas a subgraph leaves them at zero, as the
           // test on subgraphs below checks.
           EXPECT_EQ(1.f, g.getLayoutVertex(2).pos.y);
        }},
       {"single edge needs exactly two vertices",
        [] {
           TestLayoutGraph g;
           build(g, 2, {{0, 1}});
           EXPECT_TRUE(g.isSingleEdge());
           // A third vertex without any edge is enough to break the condition, so counting edges
           // alone would not do.
           g.addVertex();
           EXPECT_FALSE(g.isSingleEdge());
           TestLayoutGraph empty;
           EXPECT_FALSE(empty.isSingleEdge());
        }},
       {"components tree without articulation vertices",
        [] {
           TestLayoutGraph g;
           onGraph(g, 4, tavrel_test::ring(4));
           BiconnectedDecomposer decon(g);
           int n = decon.decompose();
           ObjArray<MoleculeLayoutGraph> comps;
           for (int i = 0; i < n; i++)
           {
              Filter f;
              decon.getComponent(i, f);
              // The subgraphs are pushed in the decomposer's numbering, so comps[i] is component
              // i; _makeComponentsTree is given both and depends on that match.
              comps.push().makeLayoutSubgraph(g, f);
           }
           Array<int> tree;
           tree.clear_resize(g.vertexEnd());
           tree.fffill();
           // A leftover value in an otherwise -1 array. A ring of four is one component with no
           // articulation vertex, so the call has to overwrite the 5 with -1.
           tree[2] = 5;
           TestLayoutGraph::_makeComponentsTree(decon, comps, tree);
           for (int i = 0; i < tree.size(); i++)
              EXPECT_EQ(-1, tree[i]);
        }},
       {"record lookups are bounds-checked",
        [] {
           TestLayoutGraph g;
           g.addLayoutVertex(0, LAYOUT_NOT_DRAWN);
           EXPECT_EQ("array: invalid index -1 (size=1)", errorOf([&] { g.getLayoutVertex(-1); }));
           EXPECT_EQ("array: invalid index 1 (size=1)", errorOf([&] { g.getPos(1); }));
           EXPECT_EQ("array: invalid index 0 (size=0)", errorOf([&] { g.getLayoutEdge(0); }));
        }},
   };

   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      c.check();
   }
}

TEST(MoleculeLayoutGraphTest, SubgraphLeadsBackThroughTheParent)
{
   // molecule -> whole layout graph -> component: ext_idx chains back to the atom
   Graph mol;
   build(mol, 5, {{0, 1}, {1, 2}, {3, 4}});
   mol.removeVertex(0);

   TestLayoutGraph whole;
   whole.makeOnGraph(mol);
   whole._calcMorganCodes();
   for (int v = whole.vertexBegin(); v != whole.vertexEnd(); v = whole.vertexNext(v))
   {
      // Alternates between two neighbouring type values, so a record copied from the wrong vertex
      // would show by its type.
      whole.vertexRecord(v).type = LAYOUT_INTERNAL + v % 2;
      // Non-zero positions in the parent make the zeros checked in the component meaningful.
      whole.getPos(v).set(1, 1);
   }
   whole.edgeRecord(whole.findEdgeIndex(2, 3)).type = LAYOUT_CROSSING;

   // vertices of whole: 0 (atom 1), 1 (atom 2), 2 (atom 3), 3 (atom 4)
   std::vector<int> flags = {0, 0, 1, 1};
   Filter f(flags.data(), Filter::EQUAL, 1);
   TestLayoutGraph comp;
   comp.makeLayoutSubgraph(whole, f);

   ASSERT_EQ(2, comp.vertexCount());
   ASSERT_EQ(1, comp.edgeCount());
   for (int v = comp.vertexBegin(); v != comp.vertexEnd(); v = comp.vertexNext(v))
   {
      const LayoutVertex &rec = comp.getLayoutVertex(v);
      const LayoutVertex &parent = whole.getLayoutVertex(rec.ext_idx);
      // Two steps lead back to the atom: vertex 0 of the component is vertex 2 of the whole graph,
      // which is atom 3. Vertex 1 leads in the same way to atom 4, hence v + 3.
      EXPECT_EQ(v + 3, parent.ext_idx); // the atom
      EXPECT_EQ(parent.morgan_code, rec.morgan_code);
      EXPECT_EQ(parent.type, rec.type);
      EXPECT_EQ(0.f, rec.pos.x); // positions are the driver's to copy
   }
   int e = comp.edgeBegin();
   // The component's edge refers to the edge number in the whole graph, not in the molecule.
   EXPECT_EQ(whole.findEdgeIndex(2, 3), comp.getLayoutEdge(e).ext_idx);
   EXPECT_EQ(LAYOUT_CROSSING, comp.getLayoutEdge(e).type);
}

TEST(MoleculeLayoutGraphTest, TrialCloneCopiesBackOnlyTypesAndPositions)
{
   TestLayoutGraph g;
   tavrel_test::drawGraph(g, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, tavrel_test::ringEdges(4), LAYOUT_BOUNDARY);
   g.removeVertex(0); // a hole: the clone is compact, the mapping bridges it
   // Removing vertex 0 left edges 1-2 and 2-3 of the ring. This one closes a triangle and has
   // another type than they do, so the edge types can be told apart after the copy.
   g.addLayoutEdge(1, 3, 40, LAYOUT_INTERNAL);
   g.vertexRecord(2).morgan_code = 77;

   Array<int> map;
   TestLayoutGraph trial;
   // The mapping is indexed by vertices of the source and gives vertices of the clone, with -1 for
   // the hole.
   trial.cloneLayoutGraph(g, &map);
   ASSERT_EQ(3, trial.vertexCount());
   EXPECT_EQ(-1, map[0]);
   for (int v = g.vertexBegin(); v != g.vertexEnd(); v = g.vertexNext(v))
   {
      EXPECT_EQ(v, trial.getLayoutVertex(map[v]).ext_idx);
      EXPECT_EQ(g.getLayoutVertex(v).pos.x, trial.getLayoutVertex(map[v]).pos.x);
   }
   EXPECT_EQ(77, trial.getLayoutVertex(map[2]).morgan_code);

   // change the trial and take it back
   trial.vertexRecord(map[2]).type = LAYOUT_INTERNAL;
   trial.getPos(map[2]).set(5, 6);
   // Changed only to show that it does not come back: the target must still hold 77 after the
   // copy.
   trial.vertexRecord(map[2]).morgan_code = 1;
   trial.edgeRecord(trial.findEdgeIndex(map[1], map[2])).type = LAYOUT_CROSSING;

   // copyLayoutTo() takes the mapping from the target's vertices to the trial's. It is as long as
   // the target's vertexEnd(), and the removed vertex 0 keeps its -1.
   Array<int> back;
   back.clear_resize(g.vertexEnd());
   back.fffill();
   for (int v = g.vertexBegin(); v != g.vertexEnd(); v = g.vertexNext(v))
      back[v] = map[v];
   trial.copyLayoutTo(g, back);

   EXPECT_EQ(LAYOUT_INTERNAL, g.getLayoutVertex(2).type);
   EXPECT_EQ(5.f, g.getLayoutVertex(2).pos.x);
   EXPECT_EQ(6.f, g.getLayoutVertex(2).pos.y);
   EXPECT_EQ(77, g.getLayoutVertex(2).morgan_code); // other fields stay
   EXPECT_EQ(2, g.getLayoutVertex(2).ext_idx);
   // Edges are found by their end points, because the trial may number them differently. Only 1-2
   // was changed there; the other two must keep their types.
   EXPECT_EQ(LAYOUT_CROSSING, g.getLayoutEdge(g.findEdgeIndex(1, 2)).type);
   EXPECT_EQ(LAYOUT_BOUNDARY, g.getLayoutEdge(g.findEdgeIndex(2, 3)).type);
   EXPECT_EQ(LAYOUT_INTERNAL, g.getLayoutEdge(g.findEdgeIndex(1, 3)).type);

   // an edge of the target without an image in the source is refused
   trial.removeEdge(trial.findEdgeIndex(map[1], map[3]));
   // Edge 1-3 still exists in the target while its counterpart in the trial is gone. Only the fact
   // of an error is checked, not its text.
   EXPECT_NE("<no exception>", errorOf([&] { trial.copyLayoutTo(g, back); }));
}

TEST(MoleculeLayoutGraphTest, MorganCodesWorkedOutByHand)
{
   TestLayoutGraph six;
   onGraph(six, 6, tavrel_test::ring(6));
   // degree 2, each round 3c + 2c: 2 * 5^7
   EXPECT_EQ(std::vector<int>(6, 156250), morganCodes(six));

   TestLayoutGraph cube;
   onGraph(cube, 8, tavrel_test::hypercube(3));
   // degree 3, each round 6c: 3 * 6^7
   EXPECT_EQ(std::vector<int>(8, 839808), morganCodes(cube));

   TestLayoutGraph g1293;
   onGraph(g1293, 7, tavrel_test::edges1293());
   // The values come in equal pairs for vertices 0 and 4, 1 and 2, and 3 and 6, while vertex 5
   // stands alone, as a graph with one mirror symmetry would give.
   EXPECT_EQ((std::vector<int>{358172, 301826, 301826, 243740, 358172, 210812, 243740}), morganCodes(g1293));

   // a lone vertex and holes: used vertices only
   TestLayoutGraph holes;
   onGraph(holes, 4, {{0, 1}, {1, 2}});
   holes.removeVertex(3);
   holes._calcMorganCodes();
   // The ends of the path 0-1-2 are equivalent, so their codes must agree.
   EXPECT_EQ(holes.getLayoutVertex(0).morgan_code, holes.getLayoutVertex(2).morgan_code);
}

TEST(MoleculeLayoutGraphTest, ComponentsTreeNamesTheOutgoingComponent)
{
   // Two triangles sharing vertex 2, a tail 4-5. The search starts at 0, so
   // 2 heads the second triangle and 4 heads the tail.
   TestLayoutGraph g;
   onGraph(g, 6, {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {4, 2}, {4, 5}});
   BiconnectedDecomposer decon(g);
   int n = decon.decompose();
   // The triangles 0-1-2 and 2-3-4 and the single edge 4-5; only vertices 2 and 4 belong to two
   // components.
   ASSERT_EQ(3, n);

   ObjArray<MoleculeLayoutGraph> comps;
   for (int i = 0; i < n; i++)
   {
      Filter f;
      decon.getComponent(i, f);
      comps.push().makeLayoutSubgraph(g, f);
   }

   // Translates a component into vertex numbers of g. Comparing these sets keeps the test
   // independent of the order in which the decomposer numbers its components.
   auto extSet = [&](int c) {
      std::set<int> s;
      const MoleculeLayoutGraph &comp = comps[c];
      for (int v = comp.vertexBegin(); v != comp.vertexEnd(); v = comp.vertexNext(v))
         s.insert(comp.getLayoutVertex(v).ext_idx);
      return s;
   };

   Array<int> tree;
   // The array is deliberately left unfilled, so the -1 expected for ordinary vertices has to be
   // written by the call itself.
   tree.clear_resize(g.vertexEnd());
   TestLayoutGraph::_makeComponentsTree(decon, comps, tree);

   ASSERT_NE(-1, tree[2]);
   // For an articulation vertex the tree names the component on the side of the search root.
   // Vertex 2 belongs to both triangles and gets the one holding the start vertex 0; vertex 4 gets
   // the second triangle, not its tail.
   EXPECT_EQ((std::set<int>{0, 1, 2}), extSet(tree[2]));
   ASSERT_NE(-1, tree[4]);
   EXPECT_EQ((std::set<int>{2, 3, 4}), extSet(tree[4]));
   for (int v : {0, 1, 3, 5})
      EXPECT_EQ(-1, tree[v]) << v;
}
