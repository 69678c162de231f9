#ifndef TAVREL_GRAPH_SKEW_SYMMETRIC_FLOW_FINDER_H
#define TAVREL_GRAPH_SKEW_SYMMETRIC_FLOW_FINDER_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/reusable_obj.h"
#include "graph/skew_symmetric_network.h"

namespace tavrel
{

// Integral flow from the source of a skew-symmetric network to its sink in
// which every arc carries as much as its symmetric arc. Augments from the zero
// flow along source-to-sink paths found by an exhaustive depth-first search
// until none is left. The network is only read and must not change while the
// finder lives.
class SkewSymmetricFlowFinder
{
public:
   DECL_ERROR;

   explicit SkewSymmetricFlowFinder(const SkewSymmetricNetwork &network);

   SkewSymmetricFlowFinder(const SkewSymmetricFlowFinder &) = delete;
   SkewSymmetricFlowFinder &operator=(const SkewSymmetricFlowFinder &) = delete;

   void process();

   int getArcValue(int arc) const;

private:
   void _init();

   bool _findAugmentatingPath(Array<int> &vertices);
   bool _findAugmentatingPathRec(Array<int> &vertices);
   bool _isEdgeAugmentating(int edge, int from, int sym_used_dir);
   int _getResidualCapacity(int edge, int from);
   void _increaseFlowByPath(Array<int> &vertices);
   void _dbgCheckConsistency();

   TAVREL_POOL_MEMBER(Array<int>, _arc_values);
   TAVREL_POOL_MEMBER(Array<int>, _arc_sym);
   TAVREL_POOL_MEMBER(Array<int>, _edge_used_dir);
   TAVREL_POOL_MEMBER(Array<int>, _vertex_is_used);

   int _sink;
   const SkewSymmetricNetwork &_network;
};

} // namespace tavrel

#endif
