// The ring-system pattern library: the built-in drawings, the per-session
// list and its order, and matching a component against it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/ptr_array.h"
#include "foundation/tlscont.h"
#include "graph/biconnected_decomposer.h"
#include "layout/layout_pattern.h"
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

// One entry per built-in drawing, tied to layout_pattern_tables only by position: entry t
// describes table t.
struct Expected
{
   const char *name;
   int atoms, bonds, outline;
   // The counts add up to bonds: "1293.mol" has 7 bonds of type 1 and 1 of type 2, which makes its
   // 8.
   std::map<int, int> types; // bond type -> count
};

// Names, order, counts and bond types of the built-in drawings.
const std::vector<Expected> &expectedTables()
{
   // A new drawing needs an entry here at the same position as its table. The sorted name list,
   // the literal 21 and the row total 2379 in the tests below change with it.
   static const std::vector<Expected> e = {
       {"1293.mol", 7, 8, 8, {{1, 7}, {2, 1}}},
       {"aw00196.mol", 7, 8, 8, {{1, 8}}},
       {"big_semicube.mol", 10, 12, 6, {{1, 12}}},
       {"btb12419.mol", 12, 17, 10, {{1, 17}}},
       {"cd00846.mol", 10, 12, 8, {{1, 12}}},
       {"complexring1.mol", 49, 56, 35, {{1, 56}}},
       {"complexring2.mol", 56, 64, 40, {{1, 64}}},
       {"complexring3.mol", 42, 48, 30, {{1, 48}}},
       {"complexring4.mol", 80, 104, 32, {{1, 104}}},
       {"complexring5.mol", 70, 91, 28, {{1, 91}}},
       {"complexring6.mol", 100, 130, 40, {{1, 130}}},
       {"complexring7.mol", 50, 65, 20, {{1, 65}}},
       {"cube.mol", 8, 12, 6, {{8, 12}}},
       {"highvalence.mol", 7, 11, 6, {{1, 11}}},
       {"krabe.mol", 9, 10, 10, {{1, 10}}},
       {"krabe2.mol", 8, 9, 9, {{1, 9}}},
       {"s13133.mol", 14, 17, 12, {{1, 16}, {2, 1}}},
       {"sphere.mol", 60, 90, 20, {{8, 90}}},
       {"sphere2.mol", 80, 210, 22, {{1, 210}}},
       {"sphere_mod1.mol", 68, 100, 28, {{8, 100}}},
       {"superstar.mol", 70, 105, 5, {{8, 105}}},
   };
   return e;
}

// The patterns loaded once for the whole binary, in table order.
PtrArray<PatternLayout> &tablePatterns()
{
   // Filled on the first call and kept until the process ends, so references to its patterns stay
   // valid from one test to the next.
   static PtrArray<PatternLayout> *list = nullptr;
   if (list == nullptr)
   {
      list = new PtrArray<PatternLayout>();
      for (int i = 0; i < layout_pattern_table_count; i++)
      {
         // Each table is loaded by itself into a temporary list and then handed over with release,
         // which passes ownership on. Index t thus means table t, whatever order the session list
         // uses.
         PtrArray<PatternLayout> one;
         TestLayoutGraph::_loadPatterns(one, &layout_pattern_tables[i], 1);
         list->add(one.release(0));
      }
   }
   return *list;
}

void loadSessionPatterns()
{
   // Tests can run alone or in another order, so whichever comes first does the load and later
   // ones find the list filled.
   if (TestLayoutGraph::_sessionPatterns().size() == 0)
      TestLayoutGraph::_initPatterns();
}

// The pattern's graph with vertices and edges in a shuffled order, nothing drawn.
void shuffledCopy(const PatternLayout &p, TestLayoutGraph &g, std::mt19937 &rng)
{
   std::vector<int> perm;
   for (int v = p.vertexBegin(); v != p.vertexEnd(); v = p.vertexNext(v))
      perm.push_back(v);
   // Only the order of adding is shuffled; new_index then translates a pattern vertex to its index
   // in the copy, which the edges need because they are written in pattern indices.
   std::vector<int> order = perm;
   std::shuffle(order.begin(), order.end(), rng);
   std::map<int, int> new_index;
   g.clear();
   for (int v : order)
      new_index[v] = g.addLayoutVertex(v, LAYOUT_NOT_DRAWN);
   std::vector<int> edges;
   for (int e = p.edgeBegin(); e != p.edgeEnd(); e = p.edgeNext(e))
      edges.push_back(e);
   std::shuffle(edges.begin(), edges.end(), rng);
   for (int e : edges)
   {
      const Edge &edge = p.getEdge(e);
      // Swaps the ends of about half the edges, so a match cannot lean on edge direction. A bond
      // 3-5 is then added from the copy of 5 to the copy of 3.
      bool flip = rng() % 2 == 1;
      g.addLayoutEdge(new_index[flip ? edge.end : edge.begin], new_index[flip ? edge.begin : edge.end], e,
                      LAYOUT_NOT_DRAWN);
   }
}

// The pattern atom whose position the vertex took; -1 when none.
int atomAt(const PatternLayout &p, const Vec2f &pos)
{
   // Compares floats exactly, which works only for positions copied unchanged from the pattern; a
   // drawing that was scaled, turned or recomputed would give -1.
   for (int v = p.vertexBegin(); v != p.vertexEnd(); v = p.vertexNext(v))
      if (p.getAtom(v).pos.x == pos.x && p.getAtom(v).pos.y == pos.y)
         return v;
   return -1;
}

// "" when the drawn graph took the pattern's drawing: every vertex a pattern
// position, one each, edges onto bonds, everything border, the outline copied.
std::string tookPattern(TestLayoutGraph &g, const PatternLayout &p)
{
   // image is filled in traversal order but read by vertex index further down, so the graph must
   // number its vertices 0 to n - 1 without gaps, as a freshly built one does.
   std::vector<int> image;
   std::set<int> used;
   for (int v = g.vertexBegin(); v != g.vertexEnd(); v = g.vertexNext(v))
   {
      int a = atomAt(p, g.getLayoutVertex(v).pos);
      // insert reports false if the atom was already taken, so two vertices on one pattern
      // position fail here just like a vertex on none.
      if (a < 0 || !used.insert(a).second)
         return "vertex " + std::to_string(v) + " has no position of its own";
      if (g.getLayoutVertex(v).type != LAYOUT_BOUNDARY)
         return "vertex not border";
      image.push_back(a);
   }
   for (int e = g.edgeBegin(); e != g.edgeEnd(); e = g.edgeNext(e))
   {
      const Edge &edge = g.getEdge(e);
      if (p.findEdgeIndex(image[edge.begin], image[edge.end]) < 0)
         return "edge " + std::to_string(e) + " is not drawn as a bond";
      if (g.getLayoutEdge(e).type != LAYOUT_BOUNDARY)
         return "edge not border";
   }
   // The pointer is tested before ref is used, because a graph that took no pattern may have no
   // outline at all.
   if (g.outline().get() == nullptr || g.outline().ref().size() != p.getOutline().size())
      return "outline not copied";
   for (int i = 0; i < p.getOutline().size(); i++)
      if (g.outline().ref()[i].x != p.getOutline()[i].x || g.outline().ref()[i].y != p.getOutline()[i].y)
         return "outline point " + std::to_string(i) + " differs";
   if (g.firstVertexIdx() != g.vertexBegin())
      return "first vertex not set";
   return "";
}

bool biconnected(PatternLayout &p)
{
   BiconnectedDecomposer decon(p);
   // One biconnected component means no atom whose removal splits the drawing. Connectivity is
   // asked for separately, since the number of components alone need not reveal an atom standing
   // apart.
   return decon.decompose() == 1 && Graph::isConnected(p);
}

float segDist(const Vec2f &q, const Vec2f &a, const Vec2f &b)
{
   Vec2f d, w;
   d.diff(b, a);
   w.diff(q, a);
   // Clamping keeps the nearest point on the segment. For a (0, 0), b (2, 0), q (3, 1), t is 6 / 4
   // = 1.5, cut to 1, and the distance is hypot(1, 1), about 1.41. The ends must differ, or this
   // divides zero by zero.
   float t = std::max(0.f, std::min(1.f, Vec2f::dot(w, d) / Vec2f::dot(d, d)));
   return std::hypot(w.x - t * d.x, w.y - t * d.y);
}

} // namespace

// Holds the library data to the properties a drawing must have: the expected counts, ordered rows,
// a single ring system, sensible bond lengths, atoms kept apart, and an outline that encloses the
// remaining atoms.
TEST(LayoutPatternTest, EveryDrawnTableObeysTheRules)
{
   const std::vector<Expected> &expected = expectedTables();
   ASSERT_EQ((int)expected.size(), layout_pattern_table_count);

   int rows = 0;
   for (int t = 0; t < layout_pattern_table_count; t++)
   {
      const Expected &exp = expected[t];
      PatternLayout &p = *tablePatterns()[t];
      SCOPED_TRACE(exp.name);
      rows += layout_pattern_tables[t].row_count;

      EXPECT_STREQ(exp.name, p.getName());
      EXPECT_EQ(exp.atoms, p.vertexCount());
      EXPECT_EQ(exp.bonds, p.edgeCount());
      EXPECT_EQ(exp.outline, p.getOutline().size());
      // A table spends one row on an atom, a bond or an outline point and has no others:
      // "1293.mol" has 7 + 8 + 8 = 23.
      EXPECT_EQ(exp.atoms + exp.bonds + exp.outline, layout_pattern_tables[t].row_count);

      // rows: atoms, then bonds, then outline points
      int kind = 0;
      // Kinds may repeat but never drop from one row to the next, which is enough to prove that
      // the three groups do not mix.
      for (int r = 0; r < layout_pattern_tables[t].row_count; r++)
      {
         EXPECT_LE(kind, layout_pattern_tables[t].rows[r].kind);
         kind = layout_pattern_tables[t].rows[r].kind;
      }

      std::map<int, int> types;
      for (int e = p.edgeBegin(); e != p.edgeEnd(); e = p.edgeNext(e))
      {
         types[p.getBond(e).type]++;
         EXPECT_EQ(0, p.getBond(e).parity);
      }
      EXPECT_EQ(exp.types, types);
      EXPECT_TRUE(biconnected(p));

      double sum = 0;
      for (int e = p.edgeBegin(); e != p.edgeEnd(); e = p.edgeNext(e))
         sum += Vec2f::dist(p.getAtom(p.getEdge(e).begin).pos, p.getAtom(p.getEdge(e).end).pos);
      const double mean = sum / p.edgeCount();
      EXPECT_GE(mean, 0.88);
      EXPECT_LE(mean, 1.8);
      // b starts after a, so a pair is measured once and an atom is not compared with itself. The
      // limit scales with the mean bond: at a mean of 1.2, atoms must be more than 0.6 apart.
      for (int a = p.vertexBegin(); a != p.vertexEnd(); a = p.vertexNext(a))
         for (int b = p.vertexNext(a); b != p.vertexEnd(); b = p.vertexNext(b))
            EXPECT_GT(Vec2f::dist(p.getAtom(a).pos, p.getAtom(b).pos), 0.5 * mean) << a << " " << b;

      // a closed outline of atoms and bond crossings, around every atom
      const Array<Vec2f> &outline = p.getOutline();
      ASSERT_GE(outline.size(), 3);
      std::set<int> outline_atoms;
      for (int i = 0; i < outline.size(); i++)
      {
         int a = atomAt(p, outline[i]);
         if (a >= 0)
         {
            EXPECT_TRUE(outline_atoms.insert(a).second) << "atom " << a << " twice on the outline";
            continue;
         }
         // An outline point off the atoms must lie within 1e-4 of exactly two bonds, as a crossing
         // does. A point on a single bond, or where three meet, is refused.
         int on_bonds = 0;
         for (int e = p.edgeBegin(); e != p.edgeEnd(); e = p.edgeNext(e))
            if (segDist(outline[i], p.getAtom(p.getEdge(e).begin).pos, p.getAtom(p.getEdge(e).end).pos) < 1e-4f)
               on_bonds++;
         EXPECT_EQ(2, on_bonds) << "outline point " << i << " is neither an atom nor a crossing";
      }
      // This graph has no vertices or edges and carries just the outline, so the point location
      // below is answered by the outline alone.
      TestLayoutGraph drawn;
      tavrel_test::drawGraph(drawn, {}, {});
      drawn.outline().create();
      drawn.outline().ref().copy(outline);
      for (int a = p.vertexBegin(); a != p.vertexEnd(); a = p.vertexNext(a))
      {
         // Atoms on the outline lie exactly on the boundary, where inside or outside is not a
         // meaningful question.
         if (outline_atoms.count(a))
            continue;
         for (unsigned seed : tavrel_test::seeds())
         {
            srand(seed);
            EXPECT_FALSE(drawn._isPointOutside(p.getAtom(a).pos)) << "atom " << a << " outside the outline";
         }
      }
   }
   // The sum of 817 atoms, 1179 bonds and 383 outline points over the 21 tables.
   EXPECT_EQ(2379, rows);
}

TEST(LayoutPatternTest, EveryGraphRelabelledTakesItsDrawing)
{
   loadSessionPatterns();
   // A fixed start makes the shuffles repeat from run to run with the same standard library, so a
   // failing round can be reproduced.
   std::mt19937 rng(20240601);

   for (int t = 0; t < layout_pattern_table_count; t++)
   {
      const PatternLayout &p = *tablePatterns()[t];
      // the pair with one graph: the first of them wins
      const PatternLayout &winner = std::string(p.getName()) == "cd00846.mol" ? *tablePatterns()[2] : p;
      SCOPED_TRACE(p.getName());

      for (int round = 0; round < 3; round++)
      {
         TestLayoutGraph g;
         shuffledCopy(p, g, rng);
         int fixed = 0;
         // The copy has no drawn positions, so the pattern can be recognised only by its graph.
         // Stopping here on failure keeps the drawing check from running on an undrawn graph.
         ASSERT_TRUE(g._tryToFindPattern(fixed));
         EXPECT_EQ(0, fixed);
         // For "cd00846.mol" the expected drawing is table 2, "big_semicube.mol": the two share
         // one graph, and the earlier one in the session list is taken.
         EXPECT_EQ("", tookPattern(g, winner));
      }
   }
}

TEST(LayoutPatternTest, SessionListIsSortedByKeyAndTiesKeepTableOrder)
{
   loadSessionPatterns();
   PtrArray<PatternLayout> &list = TestLayoutGraph::_sessionPatterns();
   ASSERT_EQ(21, list.size());

   std::vector<std::string> names;
   for (int i = 0; i < list.size(); i++)
   {
      names.push_back(list[i]->getName());
      if (i > 0)
      {
         // Checking neighbours is enough for the whole list, because an ordering carries over from
         // one pair to the next. Equal keys give 0 and are allowed here.
         EXPECT_LE(TestLayoutGraph::_pattern_cmp(*list[i - 1], *list[i], nullptr), 0) << i;
      }
   }

   // keys of our drawings: Morgan code sum, vertices + edges, vertices
   const std::vector<std::string> sorted = {
       "sphere2.mol",      "sphere_mod1.mol",  "sphere.mol",       "superstar.mol",    "complexring6.mol",
       "complexring4.mol", "complexring5.mol", "complexring7.mol", "complexring2.mol", "complexring1.mol",
       "complexring3.mol", "highvalence.mol",  "btb12419.mol",     "cube.mol",         "s13133.mol",
       "big_semicube.mol", "cd00846.mol",      "krabe.mol",        "krabe2.mol",       "1293.mol",
       "aw00196.mol"};
   EXPECT_EQ(sorted, names);

   // exactly one pair shares a key
   for (int i = 0; i + 1 < list.size(); i++)
   {
      // Comparing two booleans checks both directions: "big_semicube.mol" must tie with its
      // successor "cd00846.mol", and no other neighbours may tie.
      bool same = TestLayoutGraph::_pattern_cmp(*list[i], *list[i + 1], nullptr) == 0;
      EXPECT_EQ(names[i] == "big_semicube.mol", same) << names[i];
   }
}

TEST(LayoutPatternTest, OneLoadPerSession)
{
   _SIDManager &sids = _SIDManager::getInst();
   // The current id is kept so that the session used by the other tests, with its loaded patterns,
   // can be restored at the end.
   const unsigned long long mine = sids.getSessionId();
   const unsigned long long fresh = sids.allocSessionId();

   // The pattern list is looked up by the current session, so from here on the accessor returns
   // the new session's own list, which starts empty.
   sids.setSessionId(fresh);
   {
      PtrArray<PatternLayout> &list = TestLayoutGraph::_sessionPatterns();
      EXPECT_EQ(0, list.size());

      // an empty molecule loads nothing
      Molecule empty;
      tavrel_test::layoutMolecule(empty);
      EXPECT_EQ(0, list.size());

      Molecule mol;
      // An open chain of three atoms has no ring to match, yet laying it out still loads the whole
      // library.
      tavrel_test::MoleculeBuilder(mol).atom(6).atom(6).atom(8).bond(0, 1).bond(1, 2).done();
      tavrel_test::layoutMolecule(mol);
      ASSERT_EQ(21, list.size());
      PatternLayout *first = list[0];
      tavrel_test::layoutMolecule(mol);
      EXPECT_EQ(21, list.size());
      // The same address after a second layout shows that the patterns were kept, not replaced by
      // an equally long new set.
      EXPECT_EQ(first, list[0]);
   }
   // Switches back before the temporary id is released, and after the inner block has destroyed
   // its molecules under the session they were made in.
   sids.setSessionId(mine);
   sids.releaseSessionId(fresh);
}

TEST(LayoutPatternTest, BadTablesStopTheLoadWithTheirName)
{
   // A triangle of three atoms, three bonds and three outline points, with one row of kind 7
   // placed between the second and third outline points to show that loading goes on past it.
   const PatternTableRow good[] = {{0, 0, -1, -1, 0, 0}, {0, 1, -1, -1, 1, 0}, {0, 2, -1, -1, 0, 1},
                                   {1, 1, 0, 1, -1, -1},  {1, 1, 1, 2, -1, -1},  {1, 1, 2, 0, -1, -1},
                                   {2, 0, -1, -1, 0, 0},  {2, 1, -1, -1, 1, 0},  {7, 9, 9, 9, 9, 9},
                                   {2, 2, -1, -1, 0, 1}};
   // The second atom is numbered 2 where 1 is due; in the next table the first outline point is
   // numbered 1 where 0 is due.
   const PatternTableRow bad_atom[] = {{0, 0, -1, -1, 0, 0}, {0, 2, -1, -1, 1, 0}};
   const PatternTableRow bad_outline[] = {{0, 0, -1, -1, 0, 0}, {2, 1, -1, -1, 0, 0}};

   struct Case
   {
      std::vector<PatternTable> tables;
      std::string message;
      // Includes the pattern that failed. A good table followed by a bad one leaves 2, while a bad
      // one in front leaves 1, because the good one after it is never reached.
      int loaded;
   };
   const std::vector<Case> cases = {
       {{{"tri.mol", good, 10}}, "<no exception>", 1},
       {{{"tri.mol", good, 10}, {"bad_atom.mol", bad_atom, 2}},
        "layout_graph: incorrect atom order in the pattern 'bad_atom.mol'", 2},
       {{{"bad_outline.mol", bad_outline, 2}, {"tri.mol", good, 10}},
        "layout_graph: incorrect outline order in the pattern 'bad_outline.mol'", 1},
   };
   for (const Case &c : cases)
   {
      PtrArray<PatternLayout> list;
      EXPECT_EQ(c.message, errorOf([&] { TestLayoutGraph::_loadPatterns(list, c.tables.data(), (int)c.tables.size()); }));
      // what was appended before the failure stays
      EXPECT_EQ(c.loaded, list.size());
   }

   // rows of an unknown kind are skipped
   PtrArray<PatternLayout> list;
   PatternTable tri = {"tri.mol", good, 10};
   TestLayoutGraph::_loadPatterns(list, &tri, 1);
   EXPECT_EQ(3, list[0]->getOutline().size());
}

TEST(LayoutPatternTest, SearchEdgeCases)
{
   loadSessionPatterns();

   // the component of "1293.mol": seven positions and the eight-point outline
   {
      TestLayoutGraph g;
      tavrel_test::drawGraph(g, tavrel_test::Points(7, {0.f, 0.f}), tavrel_test::edges1293(), LAYOUT_NOT_DRAWN);
      g.outline().create();
      // An old one-point outline that the match has to replace: if the pattern's points were
      // appended instead, the size would be 9 and not 8.
      g.outline().ref().push(Vec2f(5, 5));
      int fixed = 0;
      ASSERT_TRUE(g._tryToFindPattern(fixed));
      EXPECT_EQ("", tookPattern(g, *tablePatterns()[0]));
      // the records' own codes are ignored: the key is the graph's own
      EXPECT_EQ(8, g.outline().ref().size());
   }

   // same counts as "1293.mol" and "aw00196.mol", another graph: not tried
   {
      TestLayoutGraph g;
      // Vertex 6 is tied to two neighbours on a six-ring, which gives 7 vertices and 8 edges: a
      // three-ring sharing an edge with the six-ring.
      tavrel_test::Edges edges = tavrel_test::ringEdges(6);
      edges.push_back({0, 6});
      edges.push_back({6, 1});
      tavrel_test::drawGraph(g, tavrel_test::Points(7, {0.f, 0.f}), edges, LAYOUT_NOT_DRAWN);
      // A marker position that a failed search must leave alone, together with the types, the
      // missing outline and the first vertex index of -1.
      g.vertexRecord(3).pos.set(4, 5);
      int fixed = 0;
      EXPECT_FALSE(g._tryToFindPattern(fixed));
      for (int v = g.vertexBegin(); v != g.vertexEnd(); v = g.vertexNext(v))
         EXPECT_EQ(LAYOUT_NOT_DRAWN, g.getLayoutVertex(v).type);
      EXPECT_EQ(4, g.getLayoutVertex(3).pos.x);
      EXPECT_EQ(nullptr, g.outline().get());
      EXPECT_EQ(-1, g.firstVertexIdx());
   }
}

TEST(LayoutPatternTest, BondConditionWithABoundMolecule)
{
   // Bond types against a molecule bond of each order; a bond with a stored
   // cis-trans parity matches no pattern bond.
   struct Case
   {
      int pattern_type;
      int order;
      bool matches;
   };
   // Types 1 to 4 are tried with their equal order, and 5 to 7 accept two orders: 5 takes 1 and 2,
   // 6 takes 1 and 4, 7 takes 2 and 4. Type 8 and the types 0 and 42 match the orders tried here.
   const std::vector<Case> cases = {
       {1, 1, true},  {1, 2, false}, {2, 2, true}, {3, 3, true}, {3, 1, false}, {4, 4, true}, {4, 1, false},
       {5, 1, true},  {5, 2, true},  {5, 4, false}, {6, 1, true}, {6, 4, true}, {6, 2, false}, {7, 2, true},
       {7, 4, true},  {7, 1, false}, {8, 3, true},  {0, 2, true}, {42, 1, true},
   };
   for (const Case &c : cases)
   {
      Molecule mol;
      tavrel_test::MoleculeBuilder(mol).atom(6).atom(6).bond(0, 1, c.order).done();
      TestLayoutGraph g;
      // The graph is built from the molecule before it is bound, so graph edge 0 corresponds to
      // the single bond whose order is under test.
      g.makeOnGraph(mol);
      PatternLayout p;
      p.addAtom(0, 0);
      p.addAtom(1, 0);
      p.addBond(0, 1, c.pattern_type);
      g.bindMolecule(mol);
      EXPECT_EQ(c.matches, TestLayoutGraph::_match_pattern_bond(p, g, 0, 0, &g)) << c.pattern_type << " " << c.order;
      // no user data, or no molecule: every bond matches
      EXPECT_TRUE(TestLayoutGraph::_match_pattern_bond(p, g, 0, 0, nullptr));
   }

   Molecule mol;
   tavrel_test::MoleculeBuilder(mol).atom(6).atom(6).atom(6).atom(6).bond(0, 1).bond(1, 2, 2).bond(2, 3).done();
   // The neighbours across the double bond 1-2 are atom 0 on one side and atom 3 on the other; -1
   // marks the place of a second neighbour that does not exist.
   int subst[4] = {0, -1, 3, -1};
   mol.cis_trans.add(1, subst, MoleculeCisTrans::CIS_PARITY);
   TestLayoutGraph g;
   g.makeOnGraph(mol);
   g.bindMolecule(mol);
   PatternLayout p;
   p.addAtom(0, 0);
   p.addAtom(1, 0);
   // A pattern bond of this type rules out the bond order as a reason for refusal, so false for
   // edge 1 comes from its parity. Edge 0 has none and still matches the same pattern bond.
   p.addBond(0, 1, PATTERN_BOND_ANY);
   EXPECT_FALSE(TestLayoutGraph::_match_pattern_bond(p, g, 0, 1, &g));
   EXPECT_TRUE(TestLayoutGraph::_match_pattern_bond(p, g, 0, 0, &g));
}
