/*
 * Runs the path enumerator on small graphs and compares the reported paths, their order and the
 * callback calls with exact expectations. A Collector travels through the enumerator's context
 * pointer: the path handler appends to it, the two checks consult its reject fields, and run()
 * wires them together and returns what was gathered. Neighbours are tried in the order their edges
 * were added, so the edge lists passed to build() decide the expected order.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "graph/path_enumerator.h"
#include "graph/graph_builders.h"

using namespace tavrel;
using tavrel_test::EdgeList;
using tavrel_test::build;

namespace
{

// Vertex indices first, then the indices of the edges between them, one fewer than the vertices.
typedef std::pair<std::vector<int>, std::vector<int>> Path;

struct Collector
{
   std::vector<Path> paths;
   // Negative means no stop, and -1 in the reject fields matches no index, so a default Collector
   // accepts everything.
   int stop_after = -1;
   int reject_vertex = -1;
   int reject_edge = -1;
   std::vector<int> vertex_calls;
};

bool collect(Graph &, const Array<int> &vertices, const Array<int> &edges, void *context)
{
   Collector *c = (Collector *)context;
   // The arrays are copied out, so the stored paths don't depend on what the enumerator does with
   // them later.
   c->paths.emplace_back(std::vector<int>(vertices.data(), vertices.data() + vertices.size()),
                         std::vector<int>(edges.data(), edges.data() + edges.size()));
   // Returning false ends the run: with stop_after = 1 the first path already fails 1 < 1.
   return c->stop_after < 0 || (int)c->paths.size() < c->stop_after;
}

bool checkVertex(Graph &, int v, void *context)
{
   Collector *c = (Collector *)context;
   c->vertex_calls.push_back(v);
   return v != c->reject_vertex;
}

bool checkEdge(Graph &, int e, void *context)
{
   return e != ((Collector *)context)->reject_edge;
}

std::vector<Path> run(Graph &g, int from, int to, Collector &c, int max_length = -1)
{
   PathEnumerator pe(g, from, to);
   pe.context = &c;
   pe.cb_handle_path = collect;
   pe.cb_check_vertex = checkVertex;
   pe.cb_check_edge = checkEdge;
   // A negative argument leaves the enumerator's own default limit in place.
   if (max_length >= 0)
      pe.max_length = max_length;
   pe.process();
   return c.paths;
}

} // namespace

TEST(PathEnumeratorTest, DepthFirstOrder)
{
   Graph g;
   build(g, 4, {{0, 1}, {1, 3}, {1, 2}, {2, 3}});
   Collector c;
   // Vertex 1 lists 0, 3, 2, so 0-1-3 is completed before the branch through 2 is entered.
   EXPECT_EQ((std::vector<Path>{{{0, 1, 3}, {0, 1}}, {{0, 1, 2, 3}, {0, 2, 3}}}), run(g, 0, 3, c));
}

TEST(PathEnumeratorTest, DirectEdgeIsNeverAResult)
{
   Graph g;
   build(g, 3, {{0, 1}, {1, 2}, {2, 0}});
   Collector c;
   EXPECT_EQ((std::vector<Path>{{{0, 2, 1}, {2, 1}}}), run(g, 0, 1, c));
   // the start is never offered to the vertex check; the end is, and the
   // search enters it past the direct edge without completing anything
   EXPECT_EQ(std::vector<int>({1, 2, 2, 1}), c.vertex_calls);

   Graph single;
   build(single, 2, {{0, 1}});
   Collector c2;
   EXPECT_TRUE(run(single, 0, 1, c2).empty());
}

TEST(PathEnumeratorTest, AllSimplePathsOfK4)
{
   // 0-1, 0-2, 0-3, 1-2, 1-3, 2-3: paths from 0 to 3 through at least one
   // other vertex: 0-1-3, 0-1-2-3, 0-2-3, 0-2-1-3.
   Graph g;
   build(g, 4, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}});
   Collector c;
   std::vector<Path> paths = run(g, 0, 3, c);
   std::vector<std::vector<int>> vertices;
   for (const auto &p : paths)
      vertices.push_back(p.first);
   EXPECT_EQ((std::vector<std::vector<int>>{{0, 1, 2, 3}, {0, 1, 3}, {0, 2, 1, 3}, {0, 2, 3}}),
             vertices);
}

TEST(PathEnumeratorTest, HandlerStopsTheRun)
{
   Graph g;
   build(g, 4, {{0, 1}, {1, 3}, {1, 2}, {2, 3}});
   Collector c;
   c.stop_after = 1;
   EXPECT_EQ((std::vector<Path>{{{0, 1, 3}, {0, 1}}}), run(g, 0, 3, c));
}

TEST(PathEnumeratorTest, MaxLengthBoundsThePath)
{
   Graph g;
   build(g, 6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}});
   Collector c;
   // The short way round the ring has 3 vertices, the long way 0-5-4-3-2 has 5. The limit counts
   // vertices, so 3 admits the short way alone and 2 admits neither.
   EXPECT_EQ((std::vector<Path>{{{0, 1, 2}, {0, 1}}}), run(g, 0, 2, c, 3));
   Collector all;
   EXPECT_EQ(2u, run(g, 0, 2, all).size());
   Collector none;
   EXPECT_TRUE(run(g, 0, 2, none, 2).empty());
}

TEST(PathEnumeratorTest, ChecksPrune)
{
   Graph g;
   build(g, 4, {{0, 1}, {1, 3}, {1, 2}, {2, 3}});
   Collector end_rejected;
   // The end goes through the vertex check too, so refusing it leaves no path at all.
   end_rejected.reject_vertex = 3;
   EXPECT_TRUE(run(g, 0, 3, end_rejected).empty());

   Collector edge_rejected;
   edge_rejected.reject_edge = 1;
   EXPECT_EQ((std::vector<Path>{{{0, 1, 2, 3}, {0, 2, 3}}}), run(g, 0, 3, edge_rejected));
}

TEST(PathEnumeratorTest, DifferentComponentsAndHoles)
{
   Graph g;
   build(g, 6, {{0, 1}, {1, 2}, {3, 4}, {4, 5}});
   Collector c;
   EXPECT_TRUE(run(g, 0, 5, c).empty());

   // vertex 1 removed: the only path goes around it
   Graph h;
   build(h, 5, {{0, 1}, {1, 2}, {0, 3}, {3, 4}, {4, 2}});
   h.removeVertex(1);
   Collector ch;
   // Removing vertex 1 took edges 0 and 1 with it; the remaining edges keep their indices 2, 3 and
   // 4.
   EXPECT_EQ((std::vector<Path>{{{0, 3, 4, 2}, {2, 3, 4}}}), run(h, 0, 2, ch));
}

TEST(PathEnumeratorTest, CallbackExceptionPassesThrough)
{
   Graph g;
   build(g, 4, {{0, 1}, {1, 3}, {1, 2}, {2, 3}});
   PathEnumerator pe(g, 0, 3);
   // The throw comes at the first edge examined, before any path could need the handler that is
   // left unset here.
   pe.cb_check_edge = [](Graph &, int, void *) -> bool { throw std::runtime_error("budget"); };
   EXPECT_THROW(pe.process(), std::runtime_error);

   // the pooled arrays are usable again afterwards
   Collector c;
   EXPECT_EQ(2u, run(g, 0, 3, c).size());
}
