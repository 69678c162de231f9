/*
 * Runs GraphSubtreeEnumerator on small graphs and compares what it hands to its callback with
 * lists or counts worked out by hand. Data flows through run(), which configures an enumerator and
 * starts process(). For each subtree, collect() turns the two mapping arrays into a Report and
 * appends it to the vector passed as context. Most comparisons are on whole report lists, so the
 * order of reports and the order in which a subtree grew are checked along with the content. Tests
 * of the maximal mode set up the enumerator themselves, since run() has no parameters for it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "graph/filter.h"
#include "graph/graph.h"
#include "graph/graph_subtree_enumerator.h"
#include "graph/graph_builders.h"

using namespace tavrel;
using tavrel_test::EdgeList;
using tavrel_test::build;

namespace
{

// vertices and edges, each in the order of their subtree indices
typedef std::pair<std::vector<int>, std::vector<int>> Report;

// Inverts a mapping from graph index to subtree position, where -1 means outside the subtree. With
// mapping {2, -1, 0, 1} the pairs sort to (0,2), (1,3), (2,0) and the result is {2, 3, 0}.
std::vector<int> byPosition(const int *mapping, int end, bool (Graph::*has)(int) const, const Graph &g)
{
   std::vector<std::pair<int, int>> items;
   // The existence test comes first, so the mapping entry of a removed index is never looked at.
   for (int i = 0; i < end; i++)
      if ((g.*has)(i) && mapping[i] != -1)
         items.push_back({mapping[i], i});
   std::sort(items.begin(), items.end());
   std::vector<int> res;
   for (size_t k = 0; k < items.size(); k++)
   {
      // Positions must run 0, 1, 2 without gaps or repeats; sorted pairs make this a plain
      // comparison with k.
      EXPECT_EQ((int)k, items[k].first) << "positions are not compact";
      res.push_back(items[k].second);
   }
   return res;
}

// The context must be a vector of Report. The mappings are converted into owned vectors here, so
// the result does not depend on the arrays after the callback returns.
void collect(Graph &g, const int *v_mapping, const int *e_mapping, void *context)
{
   std::vector<Report> *reports = (std::vector<Report> *)context;
   reports->emplace_back(byPosition(v_mapping, g.vertexEnd(), &Graph::hasVertex, g),
                         byPosition(e_mapping, g.edgeEnd(), &Graph::hasEdge, g));
}

// A negative bound leaves the enumerator's own default in place, while 0 and above is passed on.
// The filter is assigned even when null, which stands for no filter.
std::vector<Report> run(Graph &g, int min_vertices = -1, int max_vertices = -1, const Filter *filter = 0)
{
   std::vector<Report> reports;
   GraphSubtreeEnumerator se(g);
   se.context = &reports;
   se.cb_handle_graph = collect;
   se.vertex_filter = filter;
   if (min_vertices >= 0)
      se.min_vertices = min_vertices;
   if (max_vertices >= 0)
      se.max_vertices = max_vertices;
   se.process();
   return reports;
}

} // namespace

TEST(GraphSubtreeEnumeratorTest, ReportOrder)
{
   Graph path;
   build(path, 3, {{0, 1}, {1, 2}});
   // A subtree comes after the larger ones grown from it: {0,1,2}, then {0,1}, then {0}. Subtrees
   // starting at vertex 1 follow once those starting at 0 are done.
   EXPECT_EQ((std::vector<Report>{{{0, 1, 2}, {0, 1}}, {{0, 1}, {0}}, {{0}, {}}, {{1, 2}, {1}}, {{1}, {}}, {{2}, {}}}),
             run(path));

   // two trees on the same vertex set are two subtrees
   Graph triangle;
   build(triangle, 3, {{0, 1}, {1, 2}, {2, 0}});
   // Three spanning trees, three edges and three single vertices make 9 reports. The tree with
   // edges 1 and 2 lacks edge 0, so it is grown from vertex 1 and lists vertex 0 last.
   EXPECT_EQ((std::vector<Report>{{{0, 1, 2}, {0, 2}},
                                  {{0, 1, 2}, {0, 1}},
                                  {{0, 1}, {0}},
                                  {{0, 2}, {2}},
                                  {{0}, {}},
                                  {{1, 2, 0}, {1, 2}},
                                  {{1, 2}, {1}},
                                  {{1}, {}},
                                  {{2}, {}}}),
             run(triangle));

   Graph star;
   build(star, 4, {{0, 1}, {0, 2}, {0, 3}});
   std::vector<Report> reports = run(star);
   std::vector<std::vector<int>> vertices;
   for (const auto &r : reports)
      vertices.push_back(r.first);
   // The centre combines with any subset of three leaves, 2^3 = 8 subtrees, and the three lone
   // leaves bring the total to 11.
   EXPECT_EQ((std::vector<std::vector<int>>{
                 {0, 1, 2, 3}, {0, 1, 2}, {0, 1, 3}, {0, 1}, {0, 2, 3}, {0, 2}, {0, 3}, {0}, {1}, {2}, {3}}),
             vertices);
   EXPECT_EQ((std::vector<int>{0, 1, 2}), reports[0].second);
}

TEST(GraphSubtreeEnumeratorTest, Bounds)
{
   Graph path;
   build(path, 3, {{0, 1}, {1, 2}});
   // Both bounds are inclusive: with 1 and 1 just the single vertices remain.
   EXPECT_EQ((std::vector<Report>{{{0}, {}}, {{1}, {}}, {{2}, {}}}), run(path, 1, 1));
   // A minimum above the vertex count gives no report and no error.
   EXPECT_TRUE(run(path, 4).empty());
   EXPECT_EQ((std::vector<Report>{{{0, 1, 2}, {0, 1}}, {{0, 1}, {0}}, {{1, 2}, {1}}}), run(path, 2));

   // A graph without vertices has no subtree; an empty one is not reported either.
   Graph empty;
   EXPECT_TRUE(run(empty).empty());
}

TEST(GraphSubtreeEnumeratorTest, FilterExcludesVertexAndItsEdges)
{
   Graph triangle;
   build(triangle, 3, {{0, 1}, {1, 2}, {2, 0}});
   Filter filter;
   filter.initAll(3);
   filter.hide(1);
   // Hiding vertex 1 also removes edges 0 and 1, which end there, so edge 2 between 0 and 2 is the
   // one left.
   EXPECT_EQ((std::vector<Report>{{{0, 2}, {2}}, {{0}, {}}, {{2}, {}}}), run(triangle, -1, -1, &filter));
}

TEST(GraphSubtreeEnumeratorTest, EverySubtreeExactlyOnce)
{
   struct Case
   {
      int vertices;
      EdgeList edges;
      int max_vertices;
      size_t count;
   };
   EdgeList ring6, path6;
   for (int i = 0; i < 6; i++)
      ring6.push_back({i, (i + 1) % 6});
   for (int i = 0; i + 1 < 6; i++)
      path6.push_back({i, i + 1});
   const EdgeList k4 = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
   // The bounded ring case counts 6 single vertices, 6 edges and 6 two-edge paths, which is 18.
   const std::vector<Case> cases = {
       {6, path6, -1, 21},   // n (n + 1) / 2 paths
       {6, ring6, -1, 36},   // 6 vertices, 6 paths of each size 2..5, 6 spanning trees
       {6, ring6, 3, 18},
       // 4 vertices, 6 edges, 3 paths on each of the 4 vertex triples, and
       // 16 spanning trees
       {4, k4, -1, 4 + 6 + 12 + 16},
   };

   for (const auto &c : cases)
   {
      SCOPED_TRACE(testing::Message() << c.vertices << " " << c.max_vertices);
      Graph g;
      build(g, c.vertices, c.edges);
      std::vector<Report> reports = run(g, -1, c.max_vertices);
      EXPECT_EQ(c.count, reports.size());

      std::set<std::pair<std::vector<int>, std::vector<int>>> seen;
      for (const auto &r : reports)
      {
         std::vector<int> vs = r.first, es = r.second;
         // A tree has one edge fewer than vertices; a report with a cycle or a loose part would
         // break this.
         EXPECT_EQ(vs.size(), es.size() + 1);
         // Sorting drops the growth order, so the same subtree reached in two different orders
         // would collide in the set.
         std::sort(vs.begin(), vs.end());
         std::sort(es.begin(), es.end());
         EXPECT_TRUE(seen.insert({vs, es}).second);
      }
   }
}

TEST(GraphSubtreeEnumeratorTest, MaximalWithoutCriterion)
{
   Graph path;
   build(path, 3, {{0, 1}, {1, 2}});
   std::vector<Report> reports;
   GraphSubtreeEnumerator se(path);
   se.context = &reports;
   se.cb_handle_graph = collect;
   se.handle_maximal = true;
   se.process();
   // The plain run reports six subtrees of this path; without a criterion just the one that cannot
   // grow is left.
   EXPECT_EQ((std::vector<Report>{{{0, 1, 2}, {0, 1}}}), reports);
}

TEST(GraphSubtreeEnumeratorTest, MaximalByCriterion)
{
   // criterion: number of subtree vertices among {0, 1}; a subtree is
   // reported when every one-vertex extension changes that number
   Graph path;
   build(path, 4, {{0, 1}, {1, 2}, {2, 3}});
   std::vector<Report> reports;
   GraphSubtreeEnumerator se(path);
   se.context = &reports;
   se.cb_handle_graph = collect;
   se.handle_maximal = true;
   // For example [1, 2] has value 1 and still has value 1 with vertex 3 added, so it is not
   // maximal. [0] goes from 1 to 2 with its one extension, so it is.
   se.cb_maximal_criterion_value = [](Graph &, const int *v_mapping, const int *, void *) -> int {
      return (v_mapping[0] != -1) + (v_mapping[1] != -1);
   };
   se.process();
   // [0, 1, 2, 3] cannot grow; [0], [1, 2, 3] and [2, 3] grow only by a
   // vertex of {0, 1}; every other subtree has an extension by 2 or 3
   // that keeps its value
   EXPECT_EQ((std::vector<Report>{{{0, 1, 2, 3}, {0, 1, 2}}, {{0}, {}}, {{1, 2, 3}, {1, 2}}, {{2, 3}, {2}}}),
             reports);
}

TEST(GraphSubtreeEnumeratorTest, CriterionRunsVisitTheSameSubtrees)
{
   // With a criterion that never repeats a value, every subtree is maximal:
   // the run that builds every extension reports what the plain run does.
   struct Case
   {
      int vertices;
      EdgeList edges;
   };
   // The graphs are two six-rings sharing an edge, a cube, and a seven-ring with a chord, so
   // cycles give many ways to reach the same vertices.
   const std::vector<Case> cases = {
       {10, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {4, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 5}}},
       {8, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}}},
       {7, {{3, 0}, {0, 4}, {4, 1}, {1, 5}, {5, 2}, {2, 6}, {0, 5}, {6, 3}}},
   };
   for (const auto &c : cases)
   {
      Graph g;
      build(g, c.vertices, c.edges);
      for (int max_vertices : {2, 3, 5, 7})
      {
         SCOPED_TRACE(testing::Message() << c.vertices << " " << max_vertices);
         std::vector<Report> plain = run(g, -1, max_vertices);

         std::vector<Report> reports;
         int counter = 0;
         struct Ctx
         {
            std::vector<Report> *reports;
            int *counter;
         } ctx = {&reports, &counter};
         GraphSubtreeEnumerator se(g);
         se.context = &ctx;
         se.max_vertices = max_vertices;
         se.handle_maximal = true;
         se.cb_handle_graph = [](Graph &graph, const int *v, const int *e, void *context) {
            collect(graph, v, e, ((Ctx *)context)->reports);
         };
         // The counter rises before it is returned, so the values are 1, 2, 3 and so on, and no
         // extension can match the value of its base.
         se.cb_maximal_criterion_value = [](Graph &, const int *, const int *, void *context) -> int {
            return ++*((Ctx *)context)->counter;
         };
         se.process();
         EXPECT_EQ(plain, reports);
      }
   }
}

TEST(GraphSubtreeEnumeratorTest, CallbackExceptionPassesThrough)
{
   Graph path;
   build(path, 3, {{0, 1}, {1, 2}});
   {
      // The inner block destroys this enumerator before the next run starts.
      GraphSubtreeEnumerator se(path);
      se.cb_handle_graph = [](Graph &, const int *, const int *, void *) { throw std::runtime_error("x"); };
      EXPECT_THROW(se.process(), std::runtime_error);
   }
   // the pooled members come back clean
   EXPECT_EQ(6u, run(path).size());
}
