#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/array.h"
#include "foundation/exception.h"
#include "graph/automorphism_search.h"
#include "graph/graph.h"
#include "graph/graph_builders.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::EdgeList;
using tavrel_test::build;
using tavrel_test::chain;
using tavrel_test::hypercube;
using tavrel_test::petersen;
using tavrel_test::ring;
using tavrel_test::toVector;

namespace
{

// A graph with optional vertex and edge classes, indexed like the graph.
struct Labelled
{
   int n = 0;
   EdgeList edges;
   std::vector<int> vlabels; // empty: no vertex classes
   std::vector<int> elabels; // empty: no edge classes, else one per entry of edges
};

// Everything the callbacks need, over the caller's indices.
struct Ctx
{
   std::vector<int> vlabels; // per vertex index
   std::vector<int> elabels; // per edge index
   int check_calls = 0;
   int compare_calls = 0;
   int automorphism_calls = 0;
   int rank_calls = 0;
   bool check_answer = true;
   bool compare_always_worse = false;
   bool compare_always_better = false;
   std::vector<std::pair<std::vector<int>, std::vector<int>>> compared;
   std::vector<std::vector<int>> checked;
   std::vector<std::vector<int>> reported;
   int vertex_end = 0;
   int throw_at_check = -1;
};

int rankCb(Graph &, int v, const void *ctx)
{
   Ctx *c = (Ctx *)ctx;
   c->rank_calls++;
   return c->vlabels[v];
}

int cmpCb(Graph &, int a, int b, const void *ctx)
{
   const Ctx *c = (const Ctx *)ctx;
   return c->vlabels[a] - c->vlabels[b];
}

int cmpZeroCb(Graph &, int, int, const void *)
{
   return 0;
}

int edgeRankCb(Graph &, int e, const void *ctx)
{
   return ((const Ctx *)ctx)->elabels[e];
}

bool edgeLabelsKept(Graph &g, const Array<int> &m, const Ctx *c)
{
   if (c->elabels.empty())
      return true;
   for (int e = g.edgeBegin(); e != g.edgeEnd(); e = g.edgeNext(e))
   {
      const Edge &edge = g.getEdge(e);
      if (m[edge.begin] < 0 || m[edge.end] < 0)
         continue;
      int img = g.findEdgeIndex(m[edge.begin], m[edge.end]);
      if (img < 0 || c->elabels[img] != c->elabels[e])
         return false;
   }
   return true;
}

bool checkCb(Graph &g, const Array<int> &m, const void *ctx)
{
   Ctx *c = (Ctx *)ctx;
   if (c->throw_at_check == c->check_calls)
      throw Exception("check interrupted");
   c->check_calls++;
   c->checked.push_back(toVector(m));
   return c->check_answer && edgeLabelsKept(g, m, c);
}

void automorphismCb(const int *m, void *ctx)
{
   Ctx *c = (Ctx *)ctx;
   c->automorphism_calls++;
   c->reported.push_back(std::vector<int>(m, m + c->vertex_end));
}

// Lexicographic comparison of vertex classes, then of the adjacency (with edge
// classes) in the two orders: zero exactly when the orders give the same
// labelled graph, which makes the permutation between them an automorphism.
int compareCb(Graph &g, const Array<int> &order, const Array<int> &best, const void *ctx)
{
   Ctx *c = (Ctx *)ctx;
   c->compare_calls++;
   c->compared.push_back({toVector(order), toVector(best)});
   if (c->compare_always_worse)
      return -1;
   if (c->compare_always_better)
      return 1;
   int n = order.size();
   if (!c->vlabels.empty())
      for (int i = 0; i < n; i++)
      {
         int d = c->vlabels[order[i]] - c->vlabels[best[i]];
         if (d != 0)
            return d;
      }
   for (int i = 0; i < n; i++)
      for (int j = 0; j < i; j++)
      {
         int e1 = g.findEdgeIndex(order[i], order[j]);
         int e2 = g.findEdgeIndex(best[i], best[j]);
         int a = e1 < 0 ? 0 : 1 + (c->elabels.empty() ? 0 : c->elabels[e1]);
         int b = e2 < 0 ? 0 : 1 + (c->elabels.empty() ? 0 : c->elabels[e2]);
         if (a != b)
            return a - b;
      }
   return 0;
}

// The labelled graph written in the given vertex order.
std::vector<int> canonicalForm(Graph &g, const std::vector<int> &order, const Ctx &c)
{
   std::vector<int> form;
   int n = (int)order.size();
   for (int i = 0; i < n; i++)
      form.push_back(c.vlabels.empty() ? 0 : c.vlabels[order[i]]);
   for (int i = 0; i < n; i++)
      for (int j = 0; j < i; j++)
      {
         int e = g.findEdgeIndex(order[i], order[j]);
         form.push_back(e < 0 ? 0 : 1 + (c.elabels.empty() ? 0 : c.elabels[e]));
      }
   return form;
}

// Every automorphism (as a vertexEnd-sized mapping, -1 off the included
// vertices) by plain backtracking over the used vertex indices.
std::vector<std::vector<int>> bruteAutomorphisms(Graph &g, const Ctx &c, const std::vector<int> *ignored = nullptr)
{
   int end = g.vertexEnd();
   std::vector<int> verts;
   for (int v = g.vertexBegin(); v != g.vertexEnd(); v = g.vertexNext(v))
      if (ignored == nullptr || (*ignored)[v] == 0)
         verts.push_back(v);
   // edge class per pair, -1 for none or for a pair outside the search
   std::vector<int> cls(end * end, -1);
   std::vector<char> in(end, 0);
   for (int v : verts)
      in[v] = 1;
   for (int e = g.edgeBegin(); e != g.edgeEnd(); e = g.edgeNext(e))
   {
      const Edge &edge = g.getEdge(e);
      if (!in[edge.begin] || !in[edge.end])
         continue;
      int k = c.elabels.empty() ? 0 : c.elabels[e];
      cls[edge.begin * end + edge.end] = cls[edge.end * end + edge.begin] = k;
   }
   auto edgeClass = [&](int a, int b) { return cls[a * end + b]; };

   std::vector<std::vector<int>> result;
   std::vector<int> img(end, -1);
   std::vector<char> used(end, 0);
   std::function<void(size_t)> rec = [&](size_t k) {
      if (k == verts.size())
      {
         result.push_back(img);
         return;
      }
      int v = verts[k];
      for (int u : verts)
      {
         if (used[u])
            continue;
         if (!c.vlabels.empty() && c.vlabels[u] != c.vlabels[v])
            continue;
         bool ok = true;
         for (size_t j = 0; j < k && ok; j++)
            ok = edgeClass(verts[j], v) == edgeClass(img[verts[j]], u);
         if (!ok)
            continue;
         img[v] = u;
         used[u] = 1;
         rec(k + 1);
         used[u] = 0;
         img[v] = -1;
      }
   };
   rec(0);
   return result;
}

// Orbit number per vertex index (smallest vertex index of its orbit), -1 off.
std::vector<int> orbitsOf(const std::vector<std::vector<int>> &autos, int end)
{
   std::vector<int> orb(end, -1);
   for (auto &a : autos)
      for (int v = 0; v < end; v++)
         if (a[v] >= 0)
         {
            if (orb[v] < 0)
               orb[v] = v;
            orb[v] = std::min(orb[v], a[v]);
         }
   // an orbit's smallest member maps onto every other member in some automorphism
   return orb;
}

// True when the two per-vertex arrays induce the same partition of the
// non-negative entries and agree on which entries are negative.
bool samePartition(const std::vector<int> &a, const std::vector<int> &b)
{
   if (a.size() != b.size())
      return false;
   for (size_t i = 0; i < a.size(); i++)
   {
      if ((a[i] < 0) != (b[i] < 0))
         return false;
      for (size_t j = 0; j < a.size(); j++)
         if (a[i] >= 0 && a[j] >= 0 && ((a[i] == a[j]) != (b[i] == b[j])))
            return false;
   }
   return true;
}

// --- molecule-like shapes ----------------------------------------------------

EdgeList adamantane()
{
   EdgeList e;
   int ch2 = 4;
   for (int a = 0; a < 4; a++)
      for (int b = a + 1; b < 4; b++)
      {
         e.push_back({a, ch2});
         e.push_back({ch2, b});
         ch2++;
      }
   return e;
}

EdgeList append(EdgeList a, const EdgeList &b)
{
   a.insert(a.end(), b.begin(), b.end());
   return a;
}

std::vector<Labelled> moleculeLikeGraphs()
{
   std::vector<Labelled> gs;
   auto add = [&](int n, EdgeList e, std::vector<int> vl = {}) {
      Labelled l;
      l.n = n;
      l.edges = e;
      l.vlabels = vl;
      gs.push_back(l);
   };
   add(6, ring(6));                                                           // benzene
   add(6, ring(6), {1, 0, 0, 0, 0, 0});                                       // pyridine
   add(10, append(ring(6), {{4, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 5}}));         // naphthalene
   add(12, append(append(ring(6), ring(6, 6)), {{0, 6}}));                    // biphenyl
   add(9, append(ring(5), {{0, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 0}}));         // spiro[4.4]nonane
   add(8, {{0, 2}, {2, 3}, {3, 1}, {0, 4}, {4, 5}, {5, 1}, {0, 6}, {6, 7}, {7, 1}}); // bicyclooctane
   add(6, append(append(ring(3), ring(3, 3)), {{0, 3}, {1, 4}, {2, 5}}));      // prismane
   add(8, hypercube(3));                                                      // cubane
   add(10, adamantane());
   add(20, petersen(10, 2));                                                  // dodecahedrane
   add(5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}});                                  // neopentane
   add(7, chain(7));                                                          // heptane
   add(7, chain(7), {0, 0, 0, 1, 0, 0, 0});                                   // ether in the middle
   add(12, append(append(ring(6), ring(3, 6)), ring(3, 9)));                  // disconnected pieces
   add(14, append(append(ring(6), ring(6, 6)), {{0, 12}, {12, 6}, {3, 13}, {13, 9}})); // [2.2]paracyclophane-like
   return gs;
}

// Random tree of degree at most 4 with a few ring closures and optional classes.
Labelled randomMolecule(std::mt19937 &rng, bool with_labels, bool with_edge_labels)
{
   Labelled l;
   l.n = 3 + (int)(rng() % 10);
   std::vector<int> deg(l.n, 0);
   std::set<std::pair<int, int>> have;
   auto addEdge = [&](int a, int b) {
      l.edges.push_back({a, b});
      have.insert({std::min(a, b), std::max(a, b)});
      deg[a]++;
      deg[b]++;
   };
   for (int v = 1; v < l.n; v++)
   {
      int p;
      do
         p = (int)(rng() % v);
      while (deg[p] >= 4);
      addEdge(p, v);
   }
   int closures = (int)(rng() % 4);
   for (int t = 0; t < 20 && closures > 0; t++)
   {
      int a = (int)(rng() % l.n), b = (int)(rng() % l.n);
      if (a == b || deg[a] >= 4 || deg[b] >= 4 || have.count({std::min(a, b), std::max(a, b)}))
         continue;
      addEdge(a, b);
      closures--;
   }
   if (with_labels)
      for (int v = 0; v < l.n; v++)
         l.vlabels.push_back(rng() % 4 == 0 ? (int)(rng() % 3) : 0);
   if (with_edge_labels)
      for (size_t i = 0; i < l.edges.size(); i++)
         l.elabels.push_back(rng() % 3 == 0 ? 1 : 0);
   return l;
}

// Builds the labelled graph under a random vertex numbering with holes and a
// random edge order and orientation; ctx receives the classes by index.
void relabel(const Labelled &l, std::mt19937 &rng, int holes, Graph &g, Ctx &ctx)
{
   int end = l.n + holes;
   std::vector<int> slot(end);
   std::iota(slot.begin(), slot.end(), 0);
   std::shuffle(slot.begin(), slot.end(), rng);
   g.clear();
   for (int i = 0; i < end; i++)
      g.addVertex();
   for (int h = l.n; h < end; h++)
      g.removeVertex(slot[h]);

   std::vector<int> order(l.edges.size());
   std::iota(order.begin(), order.end(), 0);
   std::shuffle(order.begin(), order.end(), rng);

   ctx.vlabels.assign(end, 0);
   if (!l.vlabels.empty())
      for (int v = 0; v < l.n; v++)
         ctx.vlabels[slot[v]] = l.vlabels[v];
   else
      ctx.vlabels.clear();
   ctx.elabels.clear();
   for (int k : order)
   {
      int a = slot[l.edges[k].first], b = slot[l.edges[k].second];
      if (rng() % 2)
         std::swap(a, b);
      int e = g.addEdge(a, b);
      if (!l.elabels.empty())
      {
         if ((int)ctx.elabels.size() <= e)
            ctx.elabels.resize(e + 1, 0);
         ctx.elabels[e] = l.elabels[k];
      }
   }
   ctx.vertex_end = g.vertexEnd();
}

enum Variant
{
   PLAIN,
   WITH_VERTEX_CMP,
   SORTING_NEIGHBOURHOOD,
   REVERSE_CELLS,
   ONE_RECORD,
   NO_DEGREE_FIRST
};

void configure(AutomorphismSearch &as, Ctx &ctx, Variant variant)
{
   as.context = &ctx;
   as.context_automorphism = &ctx;
   as.cb_compare_mapped = compareCb;
   as.cb_check_automorphism = checkCb;
   as.cb_automorphism = automorphismCb;
   if (!ctx.elabels.empty())
      as.cb_edge_rank = edgeRankCb;
   if (!ctx.vlabels.empty())
   {
      if (variant == WITH_VERTEX_CMP || variant == NO_DEGREE_FIRST)
         as.cb_vertex_cmp = cmpCb;
      else
         as.cb_vertex_rank = rankCb;
   }
   else if (variant == WITH_VERTEX_CMP || variant == NO_DEGREE_FIRST)
   {
      as.cb_vertex_cmp = cmpZeroCb;
   }
   as.refine_by_sorting_neighbourhood = variant == SORTING_NEIGHBOURHOOD;
   as.reverse_cell_order = variant == REVERSE_CELLS;
   as.compare_degree_first = variant != NO_DEGREE_FIRST;
   if (variant == ONE_RECORD)
      as.stored_automorphisms_limit = 1;
}

void expectValidResults(AutomorphismSearch &as, Graph &g, Ctx &ctx, const std::string &what)
{
   auto autos = bruteAutomorphisms(g, ctx);
   std::vector<int> expected_orbits = orbitsOf(autos, g.vertexEnd());

   Array<int> orbits, ordered, numbering;
   as.getOrbits(orbits);
   as.getCanonicallyOrderedOrbits(ordered);
   as.getCanonicalNumbering(numbering);

   EXPECT_TRUE(samePartition(toVector(orbits), expected_orbits)) << what;

   std::vector<int> num = toVector(numbering);
   std::vector<int> sorted = num, used;
   std::sort(sorted.begin(), sorted.end());
   for (int v = g.vertexBegin(); v != g.vertexEnd(); v = g.vertexNext(v))
      used.push_back(v);
   ASSERT_EQ(sorted, used) << what;

   std::vector<int> pos(g.vertexEnd(), -1);
   for (size_t i = 0; i < num.size(); i++)
      pos[num[i]] = (int)i;
   for (int v = g.vertexBegin(); v != g.vertexEnd(); v = g.vertexNext(v))
   {
      int best = (int)num.size();
      for (int u = g.vertexBegin(); u != g.vertexEnd(); u = g.vertexNext(u))
         if (expected_orbits[u] == expected_orbits[v])
            best = std::min(best, pos[u]);
      EXPECT_EQ(ordered[v], best) << what << " vertex " << v;
   }

   // every reported automorphism is a real one
   std::set<std::vector<int>> all(autos.begin(), autos.end());
   for (auto &r : ctx.reported)
      EXPECT_TRUE(all.count(r)) << what;
}

std::string describe(const Labelled &l)
{
   std::string s = "n=" + std::to_string(l.n) + " edges:";
   for (auto &e : l.edges)
      s += " " + std::to_string(e.first) + "-" + std::to_string(e.second);
   if (!l.vlabels.empty())
   {
      s += " classes:";
      for (int c : l.vlabels)
         s += " " + std::to_string(c);
   }
   return s;
}

void checkInvariance(const Labelled &l, Variant variant, std::mt19937 &rng, int rounds)
{
   std::vector<int> reference;
   for (int round = 0; round < rounds; round++)
   {
      Graph g;
      Ctx ctx;
      relabel(l, rng, round == 0 ? 0 : (int)(rng() % 3), g, ctx);
      AutomorphismSearch as;
      configure(as, ctx, variant);
      as.process(g);

      std::string what = describe(l) + " variant " + std::to_string(variant) + " round " + std::to_string(round);
      expectValidResults(as, g, ctx, what);

      Array<int> numbering;
      as.getCanonicalNumbering(numbering);
      std::vector<int> form = canonicalForm(g, toVector(numbering), ctx);
      if (round == 0)
         reference = form;
      else
         ASSERT_EQ(form, reference) << what;
   }
}

} // namespace

// --- canonical form and orbits ------------------------------------------------

class AutomorphismSearchVariantTest : public ::testing::TestWithParam<Variant>
{
};

TEST_P(AutomorphismSearchVariantTest, MoleculeShapesGiveOneCanonicalFormAndTrueOrbits)
{
   std::mt19937 rng(1234 + (int)GetParam());
   for (const Labelled &l : moleculeLikeGraphs())
      checkInvariance(l, GetParam(), rng, 8);
}

TEST_P(AutomorphismSearchVariantTest, RandomMoleculesGiveOneCanonicalFormAndTrueOrbits)
{
   std::mt19937 rng(99 + (int)GetParam());
   for (int t = 0; t < 60; t++)
   {
      Labelled l = randomMolecule(rng, t % 2 == 1, t % 3 == 2);
      checkInvariance(l, GetParam(), rng, 5);
   }
}

INSTANTIATE_TEST_SUITE_P(Options, AutomorphismSearchVariantTest,
                         ::testing::Values(PLAIN, WITH_VERTEX_CMP, SORTING_NEIGHBOURHOOD, REVERSE_CELLS, ONE_RECORD,
                                           NO_DEGREE_FIRST));

// Non-isomorphic inputs must not collapse onto one canonical form.
TEST(AutomorphismSearchTest, DifferentGraphsGiveDifferentForms)
{
   std::vector<Labelled> gs = moleculeLikeGraphs();
   std::set<std::vector<int>> forms;
   std::mt19937 rng(7);
   int distinct_inputs = 0;
   for (const Labelled &l : gs)
   {
      Graph g;
      Ctx ctx;
      relabel(l, rng, 0, g, ctx);
      AutomorphismSearch as;
      configure(as, ctx, PLAIN);
      as.process(g);
      Array<int> numbering;
      as.getCanonicalNumbering(numbering);
      forms.insert(canonicalForm(g, toVector(numbering), ctx));
      distinct_inputs++;
   }
   EXPECT_EQ((int)forms.size(), distinct_inputs);
}

// --- search tree cases ----------------------------------------------------------

TEST(AutomorphismSearchTest, EmptyIncludedPartCallsNothing)
{
   Graph g;
   build(g, 3, {{0, 1}, {1, 2}});
   Ctx ctx;
   ctx.vlabels = {0, 0, 0};
   ctx.vertex_end = 3;
   std::vector<int> ignored = {1, 1, 1};

   AutomorphismSearch as;
   configure(as, ctx, PLAIN);
   as.cb_vertex_rank = rankCb;
   as.ignored_vertices = ignored.data();
   as.process(g);

   EXPECT_EQ(ctx.check_calls + ctx.compare_calls + ctx.automorphism_calls + ctx.rank_calls, 0);
   Array<int> out;
   as.getCanonicalNumbering(out);
   EXPECT_EQ(out.size(), 0);
   as.getOrbits(out);
   EXPECT_EQ(toVector(out), std::vector<int>({-1, -1, -1}));
   as.getCanonicallyOrderedOrbits(out);
   EXPECT_EQ(toVector(out), std::vector<int>({-1, -1, -1}));

   Graph empty;
   as.process(empty);
   as.getOrbits(out);
   EXPECT_EQ(out.size(), 0);
   as.getCanonicalNumbering(out);
   EXPECT_EQ(out.size(), 0);
}

TEST(AutomorphismSearchTest, DiscreteStartIsTheOnlyLeaf)
{
   struct Case
   {
      int n;
      EdgeList edges;
      std::vector<int> classes;
      std::vector<int> numbering;
   };
   std::vector<Case> cases = {
       {1, {}, {0}, {0}},
       {3, {{0, 1}, {1, 2}}, {2, 0, 1}, {1, 2, 0}},
       // classes 5 and 2: rank 2 comes first, missing ranks leave no cells
       {2, {{0, 1}}, {5, 2}, {1, 0}},
   };
   for (auto &c : cases)
   {
      Graph g;
      build(g, c.n, c.edges);
      Ctx ctx;
      ctx.vlabels = c.classes;
      ctx.vertex_end = c.n;
      AutomorphismSearch as;
      configure(as, ctx, PLAIN);
      as.process(g);
      EXPECT_EQ(ctx.check_calls + ctx.compare_calls + ctx.automorphism_calls, 0);
      Array<int> out;
      as.getCanonicalNumbering(out);
      EXPECT_EQ(toVector(out), c.numbering);
      as.getOrbits(out);
      std::vector<int> orbits = toVector(out);
      EXPECT_EQ(std::set<int>(orbits.begin(), orbits.end()).size(), (size_t)c.n);
   }
}

TEST(AutomorphismSearchTest, FourCycleNeedsNoComparison)
{
   Graph g;
   build(g, 4, ring(4));
   AutomorphismSearch as;
   as.process(g); // canonical mode without cb_compare_mapped
   Array<int> out;
   as.getOrbits(out);
   EXPECT_EQ(toVector(out), std::vector<int>({0, 0, 0, 0}));
   as.getCanonicallyOrderedOrbits(out);
   EXPECT_EQ(toVector(out), std::vector<int>({0, 0, 0, 0}));
   as.getCanonicalNumbering(out);
   std::vector<int> num = toVector(out);
   std::sort(num.begin(), num.end());
   EXPECT_EQ(num, std::vector<int>({0, 1, 2, 3}));
}

// 4-cycle 0-1-2-3: below root child 0 the first leaf and the reflection
// (1 3); root child 1 gives (0 1)(2 3), which joins all four vertices into one
// orbit, so root children 2 and 3 are skipped.
TEST(AutomorphismSearchTest, OrbitPruningSkipsEquivalentChildren)
{
   Graph g;
   build(g, 4, ring(4));
   Ctx ctx;
   ctx.vertex_end = 4;
   AutomorphismSearch as;
   configure(as, ctx, PLAIN);
   as.process(g);
   ASSERT_EQ(ctx.check_calls, 2);
   EXPECT_EQ(ctx.checked[0], std::vector<int>({0, 3, 2, 1}));
   EXPECT_EQ(ctx.checked[1], std::vector<int>({1, 0, 3, 2}));
   EXPECT_EQ(ctx.reported, ctx.checked);
   EXPECT_EQ(ctx.compare_calls, 0);
}

TEST(AutomorphismSearchTest, TwoIsolatedVerticesSwapOfferedOnce)
{
   for (bool accept : {true, false})
   {
      Graph g;
      build(g, 2, {});
      Ctx ctx;
      ctx.vertex_end = 2;
      ctx.check_answer = accept;
      AutomorphismSearch as;
      as.compute_canonical_ordering = false;
      as.context = &ctx;
      as.context_automorphism = &ctx;
      as.cb_check_automorphism = checkCb;
      as.cb_automorphism = automorphismCb;
      as.process(g);

      ASSERT_EQ(ctx.check_calls, 1);
      EXPECT_EQ(ctx.checked[0], std::vector<int>({1, 0}));
      EXPECT_EQ(ctx.automorphism_calls, accept ? 1 : 0);
      if (accept)
      {
         ASSERT_EQ(ctx.reported.size(), 1u);
         EXPECT_EQ(ctx.reported[0], std::vector<int>({1, 0}));
      }
      Array<int> out;
      as.getOrbits(out);
      EXPECT_EQ(toVector(out), accept ? std::vector<int>({0, 0}) : std::vector<int>({0, 1}));
   }
}

// A check that records and rejects everything sees every automorphism once.
TEST(AutomorphismSearchTest, RejectingCheckSeesEveryAutomorphism)
{
   std::vector<Labelled> shapes;
   for (const Labelled &l : moleculeLikeGraphs())
      if (l.n <= 10)
         shapes.push_back(l);
   std::mt19937 rng(5);
   for (const Labelled &l : shapes)
   {
      Graph g;
      Ctx ctx;
      relabel(l, rng, 1, g, ctx);
      ctx.check_answer = false;
      AutomorphismSearch as;
      configure(as, ctx, PLAIN);
      as.compute_canonical_ordering = false;
      as.cb_compare_mapped = nullptr;
      as.process(g);

      auto autos = bruteAutomorphisms(g, ctx);
      std::set<std::vector<int>> expected(autos.begin(), autos.end());
      std::vector<int> identity(g.vertexEnd(), -1);
      for (int v = g.vertexBegin(); v != g.vertexEnd(); v = g.vertexNext(v))
         identity[v] = v;
      expected.erase(identity);

      std::set<std::vector<int>> seen(ctx.checked.begin(), ctx.checked.end());
      EXPECT_EQ(ctx.checked.size(), seen.size()) << describe(l);
      EXPECT_EQ(seen, expected) << describe(l);
      EXPECT_EQ(ctx.automorphism_calls, 0);
      Array<int> out;
      as.getOrbits(out);
      for (int v = g.vertexBegin(); v != g.vertexEnd(); v = g.vertexNext(v))
         for (int u = g.vertexBegin(); u != v; u = g.vertexNext(u))
            EXPECT_NE(out[u], out[v]);
   }
}

TEST(AutomorphismSearchTest, ComparisonNeededOnlyForNonAutomorphicLeaves)
{
   {
      Graph g;
      build(g, 3, chain(3));
      AutomorphismSearch as;
      as.process(g);
      Array<int> out;
      as.getOrbits(out);
      EXPECT_EQ(out[0], out[2]);
      EXPECT_NE(out[0], out[1]);
   }
   {
      Graph g;
      build(g, 12, append(append(ring(6), ring(3, 6)), ring(3, 9)));
      AutomorphismSearch as;
      try
      {
         as.process(g);
         FAIL() << "no error";
      }
      catch (const AutomorphismSearch::Error &e)
      {
         EXPECT_STREQ(e.message(), "automorphism search: cb_compare_mapped = 0");
      }
   }
}

TEST(AutomorphismSearchTest, BothVertexCallbacksRejected)
{
   Graph g;
   build(g, 2, {{0, 1}});
   Ctx ctx;
   ctx.vlabels = {0, 0};
   AutomorphismSearch as;
   as.context = &ctx;
   as.cb_vertex_rank = rankCb;
   as.cb_vertex_cmp = cmpCb;
   try
   {
      as.process(g);
      FAIL() << "no error";
   }
   catch (const AutomorphismSearch::Error &e)
   {
      EXPECT_STREQ(e.message(), "automorphism search: both vertex rank and vertex compare callbacks specified");
   }
   EXPECT_EQ(ctx.rank_calls, 0);
   Array<int> out;
   as.getOrbits(out);
   EXPECT_EQ(out.size(), 0);
}

TEST(AutomorphismSearchTest, NegativeClassesAreIndexErrors)
{
   Graph g;
   build(g, 3, chain(3));
   for (bool edge : {false, true})
   {
      Ctx ctx;
      ctx.vlabels = {0, edge ? 0 : -1, 0};
      ctx.elabels = {0, edge ? -2 : 0};
      AutomorphismSearch as;
      configure(as, ctx, PLAIN);
      try
      {
         as.process(g);
         FAIL() << "no error";
      }
      catch (const ArrayError &e)
      {
         EXPECT_NE(std::strstr(e.message(), edge ? "invalid index -2" : "invalid index -1"), nullptr) << e.message();
      }
   }
}

TEST(AutomorphismSearchTest, IgnoredVerticesStayOutside)
{
   // a hexagon with a two-atom tail on vertex 0; hiding the tail leaves a ring
   Graph g;
   build(g, 8, append(ring(6), {{0, 6}, {6, 7}}));
   std::vector<int> ignored = {0, 0, 0, 0, 0, 0, 1, 1};
   Ctx ctx;
   ctx.vertex_end = 8;
   AutomorphismSearch as;
   configure(as, ctx, PLAIN);
   as.ignored_vertices = ignored.data();
   as.process(g);

   ASSERT_FALSE(ctx.checked.empty());
   for (auto &m : ctx.checked)
   {
      EXPECT_EQ(m[6], -1);
      EXPECT_EQ(m[7], -1);
      for (int v = 0; v < 6; v++)
         EXPECT_TRUE(m[v] >= 0 && m[v] < 6);
   }
   Array<int> out;
   as.getOrbits(out);
   EXPECT_EQ(out[6], -1);
   EXPECT_EQ(out[7], -1);
   for (int v = 1; v < 6; v++)
      EXPECT_EQ(out[v], out[0]);
   as.getCanonicallyOrderedOrbits(out);
   EXPECT_EQ(toVector(out), std::vector<int>({0, 0, 0, 0, 0, 0, -1, -1}));
   as.getCanonicalNumbering(out);
   std::vector<int> num = toVector(out);
   std::sort(num.begin(), num.end());
   EXPECT_EQ(num, std::vector<int>({0, 1, 2, 3, 4, 5}));

   // the same object on the whole graph: the tail breaks the ring's symmetry
   as.ignored_vertices = nullptr;
   as.process(g);
   as.getOrbits(out);
   EXPECT_EQ(out[1], out[5]);
   EXPECT_NE(out[1], out[2]);
   EXPECT_NE(out[6], -1);
}

// A run cut short by a callback leaves frames behind; the next run must not
// execute them.
TEST(AutomorphismSearchTest, RunAfterInterruptedRunIsClean)
{
   Labelled l = moleculeLikeGraphs()[9]; // dodecahedrane
   std::mt19937 rng(3);
   Graph g;
   Ctx ctx;
   relabel(l, rng, 0, g, ctx);

   AutomorphismSearch as;
   configure(as, ctx, PLAIN);
   ctx.throw_at_check = 1;
   EXPECT_THROW(as.process(g), Exception);

   ctx.throw_at_check = -1;
   ctx.reported.clear();
   as.process(g);
   expectValidResults(as, g, ctx, "after interruption");

   Ctx fresh_ctx = ctx;
   AutomorphismSearch fresh;
   configure(fresh, fresh_ctx, PLAIN);
   fresh.process(g);
   Array<int> a, b;
   as.getCanonicalNumbering(a);
   fresh.getCanonicalNumbering(b);
   EXPECT_EQ(toVector(a), toVector(b));
   as.getOrbits(a);
   fresh.getOrbits(b);
   EXPECT_EQ(toVector(a), toVector(b));
}

// With room for one record every new record replaces the last one; results
// are the same, only the pruning is weaker.
TEST(AutomorphismSearchTest, SingleStoredRecordKeepsResults)
{
   std::mt19937 rng(11);
   for (const Labelled &l : moleculeLikeGraphs())
   {
      Graph g;
      Ctx c1, c2;
      relabel(l, rng, 0, g, c1);
      c2.vlabels = c1.vlabels;
      c2.vertex_end = c1.vertex_end;
      AutomorphismSearch a, b;
      configure(a, c1, PLAIN);
      configure(b, c2, ONE_RECORD);
      a.process(g);
      b.process(g);
      Array<int> x, y;
      a.getCanonicalNumbering(x);
      b.getCanonicalNumbering(y);
      EXPECT_EQ(canonicalForm(g, toVector(x), c1), canonicalForm(g, toVector(y), c2)) << describe(l);
      a.getOrbits(x);
      b.getOrbits(y);
      EXPECT_EQ(toVector(x), toVector(y)) << describe(l);
   }
}

// --- initial partition and refinement, seen through the first leaf -----------

namespace
{

// The first leaf: a comparison that calls every other leaf worse.
std::vector<int> firstLeaf(Graph &g, Ctx &ctx, const std::function<void(AutomorphismSearch &)> &setup)
{
   AutomorphismSearch as;
   as.context = &ctx;
   as.cb_compare_mapped = compareCb;
   ctx.compare_always_worse = true;
   setup(as);
   as.process(g);
   Array<int> out;
   as.getCanonicalNumbering(out);
   return toVector(out);
}

} // namespace

TEST(AutomorphismSearchTest, VertexComparisonOrdersByDegreeFirst)
{
   // degrees: 0:3 1:1 2:1 3:2 4:1 5:0 ; classes from the callback: 5 differs
   Graph g;
   build(g, 6, {{0, 1}, {0, 2}, {0, 3}, {3, 4}});
   Ctx ctx;
   ctx.vlabels = {0, 0, 0, 0, 0, 0};
   std::vector<int> leaf = firstLeaf(g, ctx, [](AutomorphismSearch &as) { as.cb_vertex_cmp = cmpZeroCb; });
   // cells in ascending degree: {5} {1 2 4} {3} {0}
   ASSERT_EQ(leaf.size(), 6u);
   EXPECT_EQ(leaf[0], 5);
   EXPECT_EQ(std::set<int>(leaf.begin() + 1, leaf.begin() + 4), std::set<int>({1, 2, 4}));
   EXPECT_EQ(leaf[4], 3);
   EXPECT_EQ(leaf[5], 0);

   // the callback first, degree only between vertices it calls equal
   ctx.vlabels = {1, 1, 0, 0, 1, 1};
   leaf = firstLeaf(g, ctx, [](AutomorphismSearch &as) {
      as.cb_vertex_cmp = cmpCb;
      as.compare_degree_first = false;
   });
   // class 0: 2 (deg 1), 3 (deg 2); class 1: 5 (0), 1 and 4 (1), 0 (3)
   EXPECT_EQ(leaf[0], 2);
   EXPECT_EQ(leaf[1], 3);
   EXPECT_EQ(leaf[2], 5);
   EXPECT_EQ(std::set<int>(leaf.begin() + 3, leaf.begin() + 5), std::set<int>({1, 4}));
   EXPECT_EQ(leaf[5], 0);
}

TEST(AutomorphismSearchTest, SingletonSplitPutsNeighboursFirst)
{
   // b = 0 (own class), a = 1, c = 2, d = 3; b joined to a and c
   Graph g;
   build(g, 4, {{0, 1}, {0, 2}});
   Ctx ctx;
   ctx.vlabels = {0, 1, 1, 1};
   for (bool sorting : {false, true})
   {
      std::vector<int> leaf = firstLeaf(g, ctx, [&](AutomorphismSearch &as) {
         as.cb_vertex_rank = rankCb;
         as.refine_by_sorting_neighbourhood = sorting;
      });
      EXPECT_EQ(leaf, std::vector<int>({0, 1, 2, 3})) << sorting;
   }
   // d given the smallest index in its cell: it still ends behind a and c
   g.clear();
   build(g, 4, {{0, 2}, {0, 3}});
   std::vector<int> leaf = firstLeaf(g, ctx, [&](AutomorphismSearch &as) { as.cb_vertex_rank = rankCb; });
   EXPECT_EQ(leaf, std::vector<int>({0, 2, 3, 1}));
}

TEST(AutomorphismSearchTest, CellSplitOrdersByNeighbourCount)
{
   // W = {0, 1}; cell {2, 3, 4}: vertex 4 joined to both W vertices, 2 and 3 to none
   Graph g;
   build(g, 5, {{0, 4}, {1, 4}});
   Ctx ctx;
   ctx.vlabels = {0, 0, 1, 1, 1};
   for (bool reverse : {false, true})
   {
      std::vector<int> leaf = firstLeaf(g, ctx, [&](AutomorphismSearch &as) {
         as.cb_vertex_rank = rankCb;
         as.reverse_cell_order = reverse;
      });
      ASSERT_EQ(leaf.size(), 5u);
      EXPECT_EQ(std::set<int>(leaf.begin(), leaf.begin() + 2), std::set<int>({0, 1}));
      EXPECT_EQ(leaf[reverse ? 2 : 4], 4);
   }
}

TEST(AutomorphismSearchTest, EdgeRanksSeparateNeighbours)
{
   // centre 0; edge to 1 has rank 1, edge to 2 rank 0
   Graph g;
   build(g, 3, {{0, 1}, {0, 2}});
   Ctx ctx;
   ctx.vlabels = {0, 1, 1};
   ctx.elabels = {1, 0};
   ctx.vertex_end = 3;
   AutomorphismSearch as;
   configure(as, ctx, PLAIN);
   as.process(g);
   Array<int> out;
   as.getCanonicalNumbering(out);
   EXPECT_EQ(toVector(out), std::vector<int>({0, 2, 1}));
   EXPECT_EQ(ctx.check_calls + ctx.compare_calls, 0);
   as.getOrbits(out);
   EXPECT_NE(out[1], out[2]);

   // ranks are never used on their own in the sorting-neighbourhood mode
   AutomorphismSearch sorting;
   Ctx ctx2 = ctx;
   configure(sorting, ctx2, SORTING_NEIGHBOURHOOD);
   sorting.process(g);
   sorting.getOrbits(out);
   EXPECT_NE(out[1], out[2]); // the check callback still rejects the swap
   EXPECT_EQ(ctx2.check_calls, 1);
}

namespace
{

// Index of the first checked mapping that moves one of the given vertices.
int firstMoving(const Ctx &ctx, const std::vector<int> &vertices)
{
   for (size_t i = 0; i < ctx.checked.size(); i++)
      for (int v : vertices)
         if (ctx.checked[i][v] != v)
            return (int)i;
   return -1;
}

} // namespace

// Cells A (2 vertices), B and C (3 each): with a vertex comparison the largest
// cell of non-zero degree is branched on first, a cell of isolated vertices
// before any other; without one, the leftmost cell. Seen through the order in
// which a rejecting check meets the automorphisms of the full search tree.
TEST(AutomorphismSearchTest, TargetCellChoice)
{
   struct Case
   {
      bool a_joined;
      bool with_cmp;
      bool a_last; // A placed after B and C (vertex comparison first)
      int first_moving_a;
   };
   // levels B C A B' C': the fourth leaf off the first path moves A;
   // A at the root: all 36 leaves under its first child come first
   std::vector<Case> cases = {
       {true, true, false, 3}, {false, true, false, 35}, {false, true, true, 35}, {true, false, false, 35}};
   for (auto &c : cases)
   {
      EdgeList edges = append(ring(3, 2), ring(3, 5));
      if (c.a_joined)
         edges.push_back({0, 1});
      Graph g;
      build(g, 8, edges);
      Ctx ctx;
      ctx.vlabels = {0, 0, 1, 1, 1, 2, 2, 2};
      if (c.a_last)
         ctx.vlabels = {3, 3, 1, 1, 1, 2, 2, 2};
      ctx.check_answer = false;
      ctx.vertex_end = 8;
      AutomorphismSearch as;
      as.compute_canonical_ordering = false;
      as.context = &ctx;
      as.cb_check_automorphism = checkCb;
      if (c.with_cmp)
         as.cb_vertex_cmp = cmpCb;
      else
         as.cb_vertex_rank = rankCb;
      as.compare_degree_first = !c.a_last;
      as.process(g);

      EXPECT_EQ((int)ctx.checked.size(), 2 * 6 * 6 - 1);
      EXPECT_EQ(firstMoving(ctx, {0, 1}), c.first_moving_a) << c.a_joined << c.with_cmp << c.a_last;
   }
}

// A triangle 0-1-2 beside a square 3-4-5-6: every vertex has degree 2, so
// refinement alone never tells the two apart. The walk below follows the
// search by hand: the first leaf individualizes 0, 1, 3 and 4; four leaves
// give automorphisms, in this order, and generate the whole group of order
// 48 (the reflections (4 6) and (3 4)(5 6) of the square, the transpositions
// of the triangle); one leaf (root child 3) is not automorphic to the first
// and is the only one compared; the long prune then closes every remaining
// branch under root child 3.
TEST(AutomorphismSearchTest, TriangleBesideSquareWalk)
{
   const std::vector<std::vector<int>> automorphisms = {
       {0, 1, 2, 3, 6, 5, 4}, // (4 6)
       {0, 1, 2, 4, 3, 6, 5}, // (3 4)(5 6)
       {0, 2, 1, 3, 4, 5, 6}, // (1 2)
       {1, 0, 2, 3, 4, 5, 6}, // (0 1)
   };
   const std::vector<int> first_leaf = {0, 1, 2, 3, 4, 6, 5};
   const std::vector<int> other_leaf = {3, 4, 6, 0, 1, 2, 5};

   for (bool better : {false, true})
   {
      Graph g;
      build(g, 7, append(ring(3), ring(4, 3)));
      Ctx ctx;
      ctx.vertex_end = 7;
      ctx.compare_always_better = better;
      AutomorphismSearch as;
      configure(as, ctx, PLAIN);
      as.process(g);

      EXPECT_EQ(ctx.checked, automorphisms) << better;
      EXPECT_EQ(ctx.reported, automorphisms) << better;
      ASSERT_EQ(ctx.compared.size(), 1u) << better;
      EXPECT_EQ(ctx.compared[0].first, other_leaf);
      EXPECT_EQ(ctx.compared[0].second, first_leaf);

      Array<int> out;
      as.getCanonicalNumbering(out);
      EXPECT_EQ(toVector(out), better ? other_leaf : first_leaf);
      as.getOrbits(out);
      EXPECT_EQ(toVector(out), std::vector<int>({0, 0, 0, 3, 3, 3, 3}));
      as.getCanonicallyOrderedOrbits(out);
      EXPECT_EQ(toVector(out), better ? std::vector<int>({3, 3, 3, 0, 0, 0, 0})
                                      : std::vector<int>({0, 0, 0, 3, 3, 3, 3}));
   }
}
