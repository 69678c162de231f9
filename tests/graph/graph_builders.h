#ifndef TAVREL_TESTS_GRAPH_GRAPH_BUILDERS_H
#define TAVREL_TESTS_GRAPH_GRAPH_BUILDERS_H

// Small graphs for tests and benchmarks, written as edge lists so that the
// edge indices are the positions in the list.

#include <algorithm>
#include <utility>
#include <vector>

#include "graph/graph.h"

namespace tavrel_test
{
   typedef std::vector<std::pair<int, int>> EdgeList;

   inline void addVertices(tavrel::Graph &g, int n)
   {
      for (int i = 0; i < n; i++)
         g.addVertex();
   }

   // Adds n vertices, then the edges in list order.
   inline void build(tavrel::Graph &g, int n, const EdgeList &edges)
   {
      addVertices(g, n);
      for (const auto &e : edges)
         g.addEdge(e.first, e.second);
   }

   // One more than the largest vertex an edge names.
   inline int vertexCountOf(const EdgeList &edges)
   {
      int n = 0;
      for (const auto &e : edges)
         n = std::max(n, std::max(e.first, e.second) + 1);
      return n;
   }

   // Cycle over offset .. offset + n - 1; edge i joins offset + i to the next.
   inline EdgeList ring(int n, int offset = 0)
   {
      EdgeList e;
      for (int i = 0; i < n; i++)
         e.push_back({offset + i, offset + (i + 1) % n});
      return e;
   }

   // Path 0 - 1 - ... - n-1.
   inline EdgeList chain(int n)
   {
      EdgeList e;
      for (int i = 0; i + 1 < n; i++)
         e.push_back({i, i + 1});
      return e;
   }

   // Vertices 0 .. 2^dim - 1, joined where they differ in one bit; 3 is the cube.
   inline EdgeList hypercube(int dim)
   {
      EdgeList e;
      for (int i = 0; i < (1 << dim); i++)
         for (int k = 0; k < dim; k++)
            if (i < (i ^ (1 << k)))
               e.push_back({i, i ^ (1 << k)});
      return e;
   }

   // Generalized Petersen graph GP(n, k): GP(10, 2) is the dodecahedron,
   // GP(n, 1) a prism. When 2k = n each inner edge is listed once.
   inline EdgeList petersen(int n, int k)
   {
      EdgeList e;
      for (int i = 0; i < n; i++)
      {
         e.push_back({i, (i + 1) % n});
         e.push_back({i, n + i});
         if (i < (i + k) % n || 2 * k != n)
            e.push_back({n + i, n + (i + k) % n});
      }
      return e;
   }
} // namespace tavrel_test

#endif
