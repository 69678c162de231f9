#ifndef TAVREL_GRAPH_DFS_WALK_H
#define TAVREL_GRAPH_DFS_WALK_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/reusable_obj.h"
#include "graph/graph.h"

namespace tavrel
{

// Depth-first walk that fixes the atom order of written SMILES and of the
// compact records: the visiting order, the ring closures, and per vertex the
// branches leaving it and the rings opening at it. The order rules must stay
// exactly as they are, since the outputs are stored and compared as bytes.
class DfsWalk
{
public:
   TAVREL_DECLARE_ERROR;

   // One step of the walk. A visit: the vertex and where it was reached from
   // (-1, -1 for a root). A closure: the earlier vertex the ring closes to,
   // the vertex being expanded and the closing edge.
   struct SeqElem
   {
      int vertex;
      int from_vertex;
      int from_edge;
   };

   explicit DfsWalk(const Graph &graph);
   virtual ~DfsWalk();

   DfsWalk(const DfsWalk &) = delete;
   DfsWalk &operator=(const DfsWalk &) = delete;

   void walk();

   const Array<SeqElem> &getSequence() const;

   bool isClosure(int e_idx) const;
   int numBranches(int v_idx) const;
   int numOpenings(int v_idx) const;

   void mustBeRootVertex(int v_idx);

   void getNeighborsClosing(int v_idx, Array<int> &res) const;

   void calcMapping(Array<int> &mapping) const;

   // Options, read without bounds tests: one entry per vertex slot.
   const int *ignored_vertices; // non-zero: never visited, never reached
   const int *vertex_ranks;
   const int *vertex_classes; // negative: no class

protected:
   struct _VertexDesc
   {
      int dfs_state; // 0 unseen, 1 waiting on the stack, 2 visited
      int parent_vertex;
      int parent_edge;
      int branches;
      int openings;
   };

   struct _EdgeDesc
   {
      int closing_cycle;
   };

   static int _cmp_ranks(VertexEdge &a, VertexEdge &b, void *context);
   static int _cmp_classes(VertexEdge &a, VertexEdge &b, void *context);

   int _current_class;

   const Graph &_graph;

   TAVREL_POOL_MEMBER(Array<_VertexDesc>, _vertices);
   TAVREL_POOL_MEMBER(Array<_EdgeDesc>, _edges);
   TAVREL_POOL_MEMBER(Array<SeqElem>, _v_seq);
   TAVREL_POOL_MEMBER(Array<int>, _root_vertices);
   TAVREL_POOL_MEMBER(Array<Edge>, _closures);
   // the closures grouped by the vertex they close to (getNeighborsClosing)
   TAVREL_POOL_MEMBER(Array<int>, _closing_starts);
   TAVREL_POOL_MEMBER(Array<int>, _closing_list);

   void _indexClosures();
};

} // namespace tavrel

#endif
