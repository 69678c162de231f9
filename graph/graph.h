#ifndef TAVREL_GRAPH_GRAPH_H
#define TAVREL_GRAPH_GRAPH_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/list.h"
#include "foundation/obj_array.h"
#include "foundation/obj_pool.h"
#include "foundation/pool.h"

namespace tavrel
{

class Filter;

enum
{
   EDGE_TOPOLOGY_RING = 1,
   EDGE_TOPOLOGY_CHAIN = 2
};

struct Edge
{
   int begin;
   int end;
};

struct VertexEdge
{
   VertexEdge() {}
   VertexEdge(int v, int e) : vertex(v), edge(e) {}

   int vertex;
   int edge;
};

typedef List<VertexEdge>::Elem VertexEdgeNode;
typedef Pool<VertexEdgeNode> VertexEdgePool;

class Vertex
{
public:
   explicit Vertex(VertexEdgePool &pool) : neighbors_list(pool) {}

   // All neighbour lists of a graph live in one node pool, so neiEnd() is
   // that pool's end index and changes as the pool grows.
   List<VertexEdge> neighbors_list;

   int neiBegin() const { return neighbors_list.begin(); }
   int neiEnd() const { return neighbors_list.end(); }
   int neiNext(int i) const { return neighbors_list.next(i); }

   int neiVertex(int i) const { return neighbors_list[i].vertex; }
   int neiEdge(int i) const { return neighbors_list[i].edge; }

   int findNeiVertex(int idx) const;
   int findNeiEdge(int idx) const;

   int degree() const { return neighbors_list.size(); }

   Vertex(const Vertex &) = delete;
   Vertex &operator=(const Vertex &) = delete;
};

class Graph
{
public:
   TAVREL_DECLARE_ERROR;

   enum
   {
      FILTER_KEEP_EQUAL = 0,
      FILTER_KEEP_NOT_EQUAL = 1
   };

   Graph();
   virtual ~Graph();

   // The pools are owned through pointers; copies go through cloneGraph and
   // its relatives.
   Graph(const Graph &) = delete;
   Graph &operator=(const Graph &) = delete;

   // --- iteration -------------------------------------------------------

   int vertexBegin() const { return _vertex_pool->begin(); }
   int vertexEnd() const { return _vertex_pool->end(); }
   int vertexNext(int i) const { return _vertex_pool->next(i); }
   int vertexCount() const { return _vertex_pool->size(); }

   int edgeBegin() const { return _edge_pool.begin(); }
   int edgeEnd() const { return _edge_pool.end(); }
   int edgeNext(int i) const { return _edge_pool.next(i); }
   int edgeCount() const { return _edge_pool.size(); }

   // --- lookups ---------------------------------------------------------

   const Vertex &getVertex(int idx) const { return _vertex_pool->at(idx); }
   const Edge &getEdge(int idx) const { return _edge_pool.at(idx); }

   bool hasVertex(int idx) const { return _vertex_pool->hasElement(idx); }
   bool hasEdge(int idx) const { return _edge_pool.hasElement(idx); }

   int findEdgeIndex(int beg, int end) const;
   bool haveEdge(int beg, int end) const { return findEdgeIndex(beg, end) != -1; }

   void swapEdgeEnds(int edge_idx);

   static void filterVertices(const Graph &graph, const int *filter, int filter_type,
                              int filter_value, Array<int> &result);
   static void filterEdges(const Graph &graph, const int *filter, int filter_type, int filter_value,
                           Array<int> &result);

   // --- editing ---------------------------------------------------------

   int addVertex();
   int addEdge(int beg, int end);

   // The edges of a graph that has none yet, given at once (ends holds the
   // begin and end of each, in edge order), as a reader of a whole record
   // has them: the graph addEdge would give for each pair in turn, with the
   // same indices and neighbour orders and the same errors, laid out in one
   // pass instead of a list insertion per end.
   void addEdgesToEdgeless(const int *ends, int count);

   void removeEdge(int idx);
   void removeVertex(int idx);
   void removeAllEdges();

   virtual void clear();

   // --- copies, subgraphs, merging --------------------------------------

   void makeSubgraph(const Graph &other, const Array<int> &vertices, Array<int> *mapping);
   void makeSubgraph(const Graph &other, const Filter &filter, Array<int> *vertices_out,
                     Array<int> *mapping);
   void cloneGraph(const Graph &other, Array<int> *mapping);
   void mergeWith(const Graph &other, Array<int> *mapping);
   void makeEdgeSubgraph(const Graph &other, const Array<int> &vertices, const Array<int> &edges,
                         Array<int> *mapping, Array<int> *edge_mapping);

   void _mergeWithSubgraph(const Graph &other, const Array<int> &vertices, const Array<int> *edges,
                           Array<int> *mapping, Array<int> *edge_mapping);
   void _cloneGraph_KeepIndices(const Graph &other);

   static int findMappedEdge(const Graph &graph, const Graph &graph2, int edge_idx,
                             const int *mapping);
   void buildEdgeMapping(const Graph &other, const Array<int> &mapping,
                         Array<int> *edge_mapping) const;

   // --- connectivity and paths ------------------------------------------

   static bool isConnected(const Graph &graph);
   static bool isTree(const Graph &graph);
   static bool isChain_AssumingConnected(const Graph &graph);

   bool findPath(int from, int where, Array<int> &path_out) const;

   // --- cached derived data ---------------------------------------------
   //
   // Three caches, each computed by the first query that needs it and
   // marked invalid by every change of the edges (see _invalidateCaches):
   //   edge topology  -> _calculateTopology   (bridges)
   //   smallest rings -> _calculateSSSR       (CycleBasis)
   //   components     -> _calculateComponents (GraphDecomposer)
   // Adding a vertex leaves the edge topology valid but drops the ring and
   // component caches: a reused slot must not answer with the data of the
   // vertex that held it before.

   int getEdgeTopology(int idx);
   bool vertexInRing(int idx);
   void setEdgeTopology(int idx, int topology)
   {
      // readers set one bond after the other
      if (idx == _topology.size())
         _topology.push(topology);
      else
      {
         _topology.expandFill(idx + 1, -1);
         _topology[idx] = topology;
      }
   }
   void validateEdgeTopologies();

   // Smallest set of smallest rings, in the cycle basis order. A ring's
   // vertex list is meant as a set: it need not start a walk.
   int sssrCount();
   const List<int> &sssrVertices(int idx);
   const List<int> &sssrEdges(int idx);
   int vertexSmallestRingSize(int idx);
   int vertexCountSSSR(int idx);

   int countComponents();
   const Array<int> &getDecomposition();
   int vertexComponent(int v_idx);
   int countComponentVertices(int comp_idx);
   int countComponentEdges(int comp_idx);

protected:
   void _calculateTopology();
   void _calculateComponents();

   void _calculateSSSR();
   void _calculateSSSRInit();
   void _calculateSSSRAddEdgesAndVertices(const Array<int> &cycle, List<int> &edges,
                                          List<int> &vertices);

   // Every edge change (and clear) goes through here.
   void _invalidateCaches()
   {
      _topology_valid = false;
      _sssr_valid = false;
      _components_valid = 0;
   }

   // Returns the vertex for editing; the public getVertex is read-only.
   Vertex &_vertex(int idx) { return _vertex_pool->at(idx); }

   // addVertex, inlined for the readers that build a whole graph.
   int _addVertexInline()
   {
      int idx = _vertex_pool->add(*_neighbors_pool);
      _sssr_valid = false;
      _components_valid = 0;
      return idx;
   }

   // The edge between the vertex and nei, -1 when none.
   int _findNeiEdge(const Vertex &vertex, int nei) const
   {
      // the links of a list lead only to its own nodes, all in use
      const VertexEdgePool &nodes = *_neighbors_pool;
      int stop = nodes.end();
      for (int i = vertex.neiBegin(); i != stop;)
      {
         const VertexEdgeNode &node = nodes.usedAt(i);
         if (node.item.vertex == nei)
            return node.item.edge;
         i = node.next == -1 ? stop : node.next;
      }
      return -1;
   }

   VertexEdgePool *_neighbors_pool;
   ObjPool<Vertex> *_vertex_pool;
   Pool<Edge> _edge_pool;

   // Edge topology cache.
   Array<int> _topology;
   bool _topology_valid;

   // SSSR cache: ring lists share _sssr_pool, made on first computation.
   Array<int> _v_smallest_ring_size;
   Array<int> _v_sssr_count;
   Pool<List<int>::Elem> *_sssr_pool;
   ObjArray<List<int>> _sssr_vertices;
   ObjArray<List<int>> _sssr_edges;
   bool _sssr_valid;

   // Connected components cache.
   Array<int> _component_numbers;
   Array<int> _component_vcount;
   Array<int> _component_ecount;
   int _components_valid;
   int _components_count;
};

} // namespace tavrel

#endif
