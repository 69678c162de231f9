#ifndef TAVREL_GRAPH_GRAPH_AFFINE_MATCHER_H
#define TAVREL_GRAPH_GRAPH_AFFINE_MATCHER_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/vec3f.h"

namespace tavrel
{

class Graph;

// Tells whether the coordinates of the mapped subgraph vertices can be laid
// over those of their images by one least-squares similarity transform
// (rotation, uniform scale, translation) with a total squared deviation of
// at most limit squared. Coordinates are read only through cb_get_xyz.
class GraphAffineMatcher
{
public:
   TAVREL_DECLARE_ERROR;

   // mapping[v] >= 0 is the supergraph image of subgraph vertex v; a
   // negative value means v is not mapped. Nothing is copied: the graphs,
   // the mapping and the fixed list must outlive every match call.
   GraphAffineMatcher(Graph &subgraph, Graph &supergraph, const int *mapping);

   GraphAffineMatcher(const GraphAffineMatcher &) = delete;
   GraphAffineMatcher &operator=(const GraphAffineMatcher &) = delete;

   // The test is on the sum over all pairs, not on the mean: a bound on the
   // root-mean-square deviation is passed times the square root of the
   // number of pairs. A coordinate that is not a number gives false.
   bool match(float limit);

   // Must write all three coordinates of pos.
   void (*cb_get_xyz)(Graph &graph, int vertex_idx, Vec3f &pos);

   // When set, only these subgraph vertices take part, in list order.
   const Array<int> *fixed_vertices;

protected:
   Graph &_subgraph;
   Graph &_supergraph;
   const int *_mapping;
};

} // namespace tavrel

#endif
