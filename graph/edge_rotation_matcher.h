#ifndef TAVREL_GRAPH_EDGE_ROTATION_MATCHER_H
#define TAVREL_GRAPH_EDGE_ROTATION_MATCHER_H

#include "foundation/exception.h"
#include "foundation/vec3f.h"

namespace tavrel
{

class Graph;

// Tells whether the coordinates of the mapped vertices of a flexible
// subgraph come close to those of their images when the subgraph may turn
// about its rotatable bridge edges (edges on no cycle). One mapped edge is
// laid onto its image; then, walking the mapped edges outward breadth-first,
// the far side of every rotatable edge is turned about the edge so that one
// neighbour comes as close as possible to its target. The root-mean-square
// deviation is compared with limit + tolerance. Without a usable rotatable
// edge the affine matcher decides, with limit alone.
class EdgeRotationMatcher
{
public:
   TAVREL_DECLARE_ERROR;

   // mapping[v] >= 0 is the supergraph image of subgraph vertex v; a
   // negative value means v is not mapped. Nothing is copied.
   EdgeRotationMatcher(Graph &subgraph, Graph &supergraph, const int *mapping);

   EdgeRotationMatcher(const EdgeRotationMatcher &) = delete;
   EdgeRotationMatcher &operator=(const EdgeRotationMatcher &) = delete;

   // A coordinate that is not a number gives false.
   bool match(float limit, float tolerance);

   // Required; must write all three coordinates of pos.
   void (*cb_get_xyz)(Graph &graph, int vertex_idx, Vec3f &pos);
   // Called for subgraph edges only, possibly several times for one edge;
   // null lets every bridge edge turn.
   bool (*cb_can_rotate)(Graph &graph, int edge_idx);
   // Scale the subgraph so that its mean edge length equals the
   // supergraph's before fitting.
   bool equalize_edges;

protected:
   // One direction of a subgraph edge.
   struct _DirEdge
   {
      _DirEdge() {}
      _DirEdge(int edge_, int begin_, int end_) : edge(edge_), begin(begin_), end(end_) {}

      int edge;
      int begin;
      int end;
   };

   Graph &_subgraph;
   Graph &_supergraph;
   const int *_mapping;
};

} // namespace tavrel

#endif
