#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/exception.h"
#include "graph/biconnected_decomposer.h"
#include "graph/cycle_basis.h"
#include "graph/filter.h"
#include "graph/graph.h"
#include "graph/simple_cycle_basis.h"
#include "molecule/molecule.h"
#include "molecule/smiles/smiles_loader.h"
#include "foundation/scanner.h"

using namespace tavrel;

// Ring data derived from the basis is stored, so a block that is one ring
// must come out exactly as the short cycle basis of its subgraph gives it:
// same cycles, same order, same edge order inside each.
namespace
{
   typedef std::vector<std::vector<int>> Cycles;

   // every block through the subgraph and the short cycle basis
   Cycles reference(const Graph &graph)
   {
      Cycles res;
      BiconnectedDecomposer decomposer(graph);
      int components = decomposer.decompose();
      Filter filter;
      Array<int> mapping;
      for (int i = 0; i < components; i++)
      {
         decomposer.getComponent(i, filter);
         Graph subgraph;
         subgraph.makeSubgraph(graph, filter, &mapping, 0);
         if (subgraph.edgeCount() <= 1)
            continue;
         SimpleCycleBasis basis(subgraph);
         basis.create();
         for (int j = 0; j < basis.cycleCount(); j++)
         {
            std::vector<int> cycle;
            const Array<int> &src = basis.cycleEdges(j);
            for (int k = 0; k < src.size(); k++)
            {
               const Edge &edge = subgraph.getEdge(src[k]);
               cycle.push_back(graph.findEdgeIndex(mapping[edge.begin], mapping[edge.end]));
            }
            res.push_back(cycle);
         }
      }
      return res;
   }

   void expectSameBasis(const Graph &graph, CycleBasis &basis, const std::string &what)
   {
      basis.create(graph);
      Cycles expected = reference(graph);
      ASSERT_EQ((int)expected.size(), basis.cycleCount()) << what;
      std::vector<bool> on_cycle(graph.vertexEnd(), false);
      for (int i = 0; i < basis.cycleCount(); i++)
      {
         const Array<int> &got = basis.cycleEdges(i);
         ASSERT_EQ(expected[i], std::vector<int>(got.data(), got.data() + got.size())) << what << " cycle " << i;
         for (int e : expected[i])
            on_cycle[graph.getEdge(e).begin] = on_cycle[graph.getEdge(e).end] = true;
      }
      for (int v = graph.vertexBegin(); v != graph.vertexEnd(); v = graph.vertexNext(v))
         ASSERT_EQ(on_cycle[v], basis.containsVertex(v)) << what << " vertex " << v;
      EXPECT_THROW(basis.cycleEdges(basis.cycleCount()), Exception) << what;
   }

   // Rings of 3 to 8 atoms hung on a random tree, some fused (a second ring
   // on an edge of an earlier one), numbered in random order with holes.
   void randomRingGraph(std::mt19937 &rng, Graph &g)
   {
      const int spare = 3 + (int)(rng() % 4);
      std::vector<int> v;
      for (int i = 0; i < spare; i++)
         v.push_back(g.addVertex());
      auto link = [&](int a, int b) {
         if (g.findEdgeIndex(a, b) == -1)
            g.addEdge(a, b);
      };
      const int rings = 1 + (int)(rng() % 4);
      for (int r = 0; r < rings; r++)
      {
         const int size = 3 + (int)(rng() % 6);
         std::vector<int> ring;
         if (r > 0 && rng() % 2 && g.edgeCount() > 0)
         {
            // fused: share an existing edge
            int e;
            do
               e = (int)(rng() % g.edgeEnd());
            while (!g.hasEdge(e));
            ring.push_back(g.getEdge(e).begin);
            ring.push_back(g.getEdge(e).end);
         }
         else
         {
            int start = g.addVertex();
            link(v[rng() % v.size()], start);
            ring.push_back(start);
         }
         while ((int)ring.size() < size)
            ring.push_back(g.addVertex());
         for (size_t i = 0; i < ring.size(); i++)
            link(ring[i], ring[(i + 1) % ring.size()]);
         v.insert(v.end(), ring.begin(), ring.end());
      }
      // holes in the numbering
      for (int k = 0; k < spare; k++)
         if (rng() % 2 && g.getVertex(v[k]).degree() == 0)
            g.removeVertex(v[k]);
   }
} // namespace

TEST(CycleBasisLoneRings, RandomRingSystemsMatchTheShortCycleBasis)
{
   std::mt19937 rng(5);
   CycleBasis basis; // one object throughout: no cycle of a graph before may show
   for (int round = 0; round < 300; round++)
   {
      Graph g;
      randomRingGraph(rng, g);
      expectSameBasis(g, basis, "round " + std::to_string(round));
   }
}

TEST(CycleBasisLoneRings, CorpusMoleculesMatchTheShortCycleBasis)
{
   std::string here = __FILE__;
   std::ifstream in(here.substr(0, here.rfind("/tests/")) + "/../shared/data/drug_like.smi");
   ASSERT_TRUE(in.good());
   CycleBasis basis;
   std::string line;
   int checked = 0;
   while (std::getline(in, line))
   {
      std::string smiles = line.substr(0, line.find_first_of(" \t\r"));
      if (smiles.empty())
         continue;
      Molecule mol;
      BufferScanner scanner(smiles.c_str());
      SmilesLoader loader(scanner);
      loader.loadMolecule(mol);
      expectSameBasis(mol, basis, smiles);
      checked++;
   }
   EXPECT_EQ(1374, checked);
}
