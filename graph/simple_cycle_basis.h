#ifndef TAVREL_GRAPH_SIMPLE_CYCLE_BASIS_H
#define TAVREL_GRAPH_SIMPLE_CYCLE_BASIS_H

#include "foundation/array.h"
#include "foundation/obj_array.h"
#include "foundation/red_black.h"
#include "graph/graph.h"

namespace tavrel
{

// Short cycle basis (m - n + 1 cycles) of one biconnected graph without
// holes in its numbering. Which of several equally short cycles is taken,
// the cycle order and the edge order inside each cycle are fixed: ring data
// derived from them is stored.
class SimpleCycleBasis
{
public:
   explicit SimpleCycleBasis(const Graph &graph);
   ~SimpleCycleBasis();

   SimpleCycleBasis(const SimpleCycleBasis &) = delete;
   SimpleCycleBasis &operator=(const SimpleCycleBasis &) = delete;

   // Runs once per object.
   void create();

   int cycleCount() const;
   // Edge indices of the input graph, as a closed walk.
   const Array<int> &cycleEdges(int index) const;

   // Back substitution for row i of an incidence matrix over the two-element
   // field; u must already have one entry per matrix column.
   static void constructKernelVector(Array<bool> &u, ObjArray<Array<bool>> &a, int i);

private:
   void _prepareSubgraph(Graph &subgraph);
   void _minimize(int start_index);
   void _getCycleEdgeIncidenceMatrix(ObjArray<Array<bool>> &result);
   void _fillIncidenceRow(const Array<int> &cycle, Array<bool> &row) const;
   void _createEdgeIndexMap();
   int _getEdgeIndex(int edge) const;
   bool _getParentVertex(const Graph &graph, int vertex, int &parent_vertex);

   ObjArray<Array<int>> _cycles;
   RedBlackMap<int, int> _tree_mapping;
   RedBlackMap<int, int> _inv_tree_mapping;
   RedBlackMap<int, int> _edge_positions;
   const Graph &_graph;
   // Greedy edges in selection order, then the closing edges of the tree
   // cycles, then the tree edges: position k < cycleCount() holds the edge
   // that cycle k was built for.
   Array<int> _edge_order;
   bool _minimized;
};

// Two copies (layers) of every input vertex; an input edge at a true
// position of the kernel vector joins the layers, any other edge stays
// within each layer. Vertices and edges appear only as the search reaches
// them, in an order that fixes the search result.
class AuxiliaryGraph : public Graph
{
public:
   AuxiliaryGraph(const Graph &source, const Array<bool> &kernel,
                  const RedBlackMap<int, int> &positions);
   ~AuxiliaryGraph() override;

   int auxVertex0(int vertex);
   int auxVertex1(int vertex);

   // Adds the auxiliary edges around the input vertex of aux_vertex and
   // returns its record.
   const Vertex &getVertexAndBuild(int aux_vertex);

   // The input edge an auxiliary edge was made from.
   int edge(int aux_edge) const;

private:
   int _auxVertex(RedBlackMap<int, int> &layer, int vertex);
   void _addAuxEdge(int a, int b, int source_edge);

   RedBlackMap<int, int> _layer0;
   RedBlackMap<int, int> _layer1;
   RedBlackMap<int, int> _inv_layers;
   RedBlackMap<int, int> _aux_edge_mapping;
   const Graph &_source;
   const Array<bool> *_kernel;
   const RedBlackMap<int, int> *_positions;
};

} // namespace tavrel

#endif
