#ifndef TAVREL_GRAPH_GRAPH_PERFECT_MATCHING_H
#define TAVREL_GRAPH_GRAPH_PERFECT_MATCHING_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/reusable_obj.h"
#include "graph/graph.h"

namespace tavrel
{
class CancellationHandler;

// A matching of a graph kept as one bit per edge, extended by flipping
// alternating paths found by depth-first search until every vertex of a vertex
// set is covered. Derived classes restrict the vertices and edges that a path
// may use through checkVertex and checkEdge.
//
// The bit buffer, the edge-to-bit mapping and the vertex set are either the
// object's own or the caller's (see the constructor flags); a caller mapping
// lets several small problems share one graph, and a caller buffer lets the
// caller copy or compare a whole matching by its bytes.
class GraphPerfectMatching
{
public:
   DECL_ERROR;

   enum
   {
      EXTERNAL_MATCHING_EDGES = 1,
      EXTERNAL_EDGES_MAPPING = 2,
      EXTERNAL_VERTICES_SET = 4
   };

   GraphPerfectMatching(const Graph &graph, int flags);
   virtual ~GraphPerfectMatching();

   GraphPerfectMatching(const GraphPerfectMatching &) = delete;
   GraphPerfectMatching &operator=(const GraphPerfectMatching &) = delete;

   // A path may only enter a vertex and use an edge that pass these.
   virtual bool checkVertex(int vertex);
   virtual bool checkEdge(int edge);

   // Caller-owned storage; nothing is copied.
   void setMatchingEdgesPtr(unsigned char *edgesMatching);
   void setEdgesMappingPtr(int *edgesMap);
   void setVerticesSetPtr(int *verticesSet, int count);

   const unsigned char *getEdgesState() const;

   bool isEdgeMatching(int edge) const;
   bool isVertexInMatching(int vertex) const;

   void setEdgeMatching(int edge, bool matching);
   void removeVertexFromMatching(int vertex);
   void setAllVerticesInMatching();
   void reset();

   // Path from `from` to `to` whose first and last edges have the given
   // matched states.
   bool findAlternatingPath(int from, int to, bool first, bool last);
   // Augmenting path from an uncovered vertex of the vertex set.
   bool findAlternatingPath();

   // Flips the edges of the stored path and updates the coverage of its ends.
   void processPath();

   // Extends the matching until every vertex of the vertex set that passes
   // checkVertex is covered.
   bool findMatching();

   // The path is entry 0 = start vertex, then per step the neighbour-list
   // position taken; callers treat it as opaque.
   const int *getPath() const;
   int getPathSize() const;
   void setPath(const int *path, int length);

protected:
   struct VertexExtInfo
   {
      int stamp;
      int inMatching;
   };

   bool _PathFinder(int vertex, bool state);

   bool _getBit(int edge) const;
   void _setBit(int edge, bool value);

   const Graph &_graph;

   TAVREL_POOL_MEMBER(Array<unsigned char>, matchingEdgesLocal);
   TAVREL_POOL_MEMBER(Array<VertexExtInfo>, verticesInfo);
   TAVREL_POOL_MEMBER(Array<int>, path);
   TAVREL_POOL_MEMBER(Array<int>, edgesMappingLocal);
   TAVREL_POOL_MEMBER(Array<int>, verticesUsedLocal);

   unsigned char *_matchingEdges;
   int *_edgesMapping;
   int *_verticesSet;
   int _verticesSetSize;

   int _targeted;
   int _targetVertex;
   int _targetLastState;

   int _freeCount;
   int _stamp;
   // the session's handler when the matching was made, polled by the path search
   CancellationHandler *_cancellation;
   unsigned _steps;
};

} // namespace tavrel

#endif
