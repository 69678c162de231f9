#ifndef TAVREL_GRAPH_SKEW_SYMMETRIC_NETWORK_H
#define TAVREL_GRAPH_SKEW_SYMMETRIC_NETWORK_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "graph/graph.h"

namespace tavrel
{

// Directed flow network in which every vertex v has a symmetric vertex sym(v)
// and every arc x->y of capacity c is accompanied by the arc sym(y)->sym(x) of
// the same capacity. The sink is the symmetric vertex of the source.
//
// The network is stored on an undirected graph: one graph vertex per network
// vertex, one graph edge per arc, so arc indices are edge indices. Direction
// and capacity live in a side table indexed by the edge.
class SkewSymmetricNetwork
{
public:
   DECL_ERROR;

   struct Arc
   {
      int from;
      int to;
      int capacity;
   };

   SkewSymmetricNetwork();
   ~SkewSymmetricNetwork();

   SkewSymmetricNetwork(const SkewSymmetricNetwork &) = delete;
   SkewSymmetricNetwork &operator=(const SkewSymmetricNetwork &) = delete;

   // Adds a vertex pair; returns the first vertex and stores its symmetric
   // vertex through symmetric when that is not null.
   int addVertex(int *symmetric = nullptr);

   // Adds the arc from->to and its symmetric arc; returns the arc index.
   int addArc(int from, int to, int capacity);

   void removeArc(int from, int to);
   void removeVertex(int vertex);

   // Sets the capacity of the arc and of its symmetric arc.
   void setArcCapacity(int arc, int capacity);
   int getArcCapacity(int arc) const;

   // 1 when the arc leaves the vertex, 0 when it enters it.
   int getArcType(int arc, int vertex) const;

   int getSymmetricVertex(int vertex) const;
   // The symmetric arc, or -1 when the graph has no such edge.
   int getSymmetricArc(int arc) const;

   void setSource(int source);
   int getSource() const;

   void clear();

   const Graph &g() const
   {
      return _g;
   }

private:
   Graph _g;
   Array<int> _symmetry;
   int _source;
   Array<Arc> _arcs;
};

} // namespace tavrel

#endif
