#ifndef TAVREL_GRAPH_AUTOMORPHISM_SEARCH_H
#define TAVREL_GRAPH_AUTOMORPHISM_SEARCH_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/reusable_obj.h"
#include "foundation/reusable_obj_array.h"
#include "graph/graph.h"

namespace tavrel
{
class CancellationHandler;

// Orbits of the automorphism group of a graph with caller-defined vertex and
// edge classes, and a canonical numbering of its vertices. Partition
// refinement with backtracking over individualized vertices, walked on an
// explicit stack so that deep searches do not use the thread's stack.
//
// The callbacks always see the caller's graph and its vertex and edge
// indices. Configure the public members, call process(), read the getters.
class AutomorphismSearch
{
public:
   DECL_ERROR;

   AutomorphismSearch();
   virtual ~AutomorphismSearch();

   AutomorphismSearch(const AutomorphismSearch &) = delete;
   AutomorphismSearch &operator=(const AutomorphismSearch &) = delete;

   void process(Graph &graph);

   // Caller's vertex at every canonical position (included vertices only).
   void getCanonicalNumbering(Array<int> &out);
   // Per caller vertex: the smallest internal index of its orbit, -1 when
   // the vertex was not part of the search.
   void getOrbits(Array<int> &out) const;
   // Per caller vertex: the smallest canonical position within its orbit,
   // -1 when the vertex was not part of the search.
   void getCanonicallyOrderedOrbits(Array<int> &out) const;

   bool compute_canonical_ordering;
   bool compare_degree_first;
   bool reverse_cell_order;
   bool refine_by_sorting_neighbourhood;
   int stored_automorphisms_limit;

   const void *context;
   const int *ignored_vertices;

   int (*cb_vertex_cmp)(Graph &graph, int idx1, int idx2, const void *context);
   int (*cb_vertex_rank)(Graph &graph, int vertex_idx, const void *context);
   int (*cb_edge_rank)(Graph &graph, int edge_idx, const void *context);
   bool (*cb_check_automorphism)(Graph &graph, const Array<int> &mapping, const void *context);
   // Positive: the current order becomes the best; negative: it is worse;
   // zero only when mapping one order onto the other is an accepted
   // automorphism (it is used as one without further checks).
   int (*cb_compare_mapped)(Graph &graph, const Array<int> &order, const Array<int> &best_order,
                            const void *context);

   void *context_automorphism;
   void (*cb_automorphism)(const int *automorphism, void *context);

protected:
   // Raises the error of a search stopped by the session's cancellation handler; a derived search
   // raises its own.
   [[noreturn]] virtual void _raiseCancelled(const char *message);

private:
   // One frame of the explicit search stack.
   struct _Call
   {
      int level;
      int numcells;
      int child_pos;
      int target_pos;
      int first_child;
      int command;
   };

   // A vertex met by a split: its cell's start and its position when met.
   struct _Touched
   {
      int cell;
      int pos;
      int vertex;
   };

   struct _CellBounds
   {
      int start;
      int end;
   };

   enum
   {
      // above every level: a search can be as deep as the graph has vertices
      NO_BOUNDARY = 0x7FFFFFFF
   };

   TAVREL_POOL_MEMBER(Array<_Call>, call_stack);
   TAVREL_POOL_MEMBER(Array<int>, lab);
   TAVREL_POOL_MEMBER(Array<int>, ptn);
   TAVREL_POOL_MEMBER(Graph, graph);
   TAVREL_POOL_MEMBER(Array<int>, mapping);
   TAVREL_POOL_MEMBER(Array<int>, inv_mapping);
   TAVREL_POOL_MEMBER(Array<int>, degree);
   TAVREL_POOL_MEMBER(ReusableObjArray<Array<int>>, tcells);
   TAVREL_POOL_MEMBER(ReusableObjArray<Array<int>>, fix);
   TAVREL_POOL_MEMBER(ReusableObjArray<Array<int>>, mcr);
   TAVREL_POOL_MEMBER(Array<int>, active);
   TAVREL_POOL_MEMBER(Array<int>, workperm);
   TAVREL_POOL_MEMBER(Array<int>, workperm2);
   TAVREL_POOL_MEMBER(Array<int>, bucket);
   TAVREL_POOL_MEMBER(Array<int>, count);
   TAVREL_POOL_MEMBER(Array<int>, firstlab);
   TAVREL_POOL_MEMBER(Array<int>, canonlab);
   TAVREL_POOL_MEMBER(Array<int>, orbits);
   TAVREL_POOL_MEMBER(Array<int>, fixedpts);
   TAVREL_POOL_MEMBER(Array<_CellBounds>, work_active_cells);
   TAVREL_POOL_MEMBER(Array<int>, edge_ranks_in_refine);
   // valid during one _refine: position of each vertex in lab, marks and counts (all zero
   // between splits), the vertices met by a split, the boundaries of the level and the active cells
   Array<int> inv_lab;
   Array<int> refine_mark;
   Array<int> refine_count;
   Array<_Touched> refine_touched;
   Array<unsigned long long> boundary_bits;
   Array<unsigned long long> active_bits;

   int vertex_count;
   Graph *given_graph;

   int first_common_level;
   int canon_common_level;
   int coset_vertex;
   bool short_prune_pending;
   int orbit_count;

   // the session's handler, taken when a search starts
   CancellationHandler *_cancellation;
   unsigned _poll_counter;

   // --- initial partition and refinement ---
   void _prepareGraph(Graph &graph);
   static int _cmp_vertices(int idx1, int idx2, void *context);
   bool _hasEdgeWithRank(int u, int v, int rank);
   // rank test for a pair known to be joined in the private graph
   bool _edgeHasRank(int u, int v, int rank);
   void _refineByCell(int split1, int split2, int level, int &numcells, int &hint, int edge_rank);
   void _refineSetup(int level);
   void _setActive(int pos, int value);
   void _setBoundary(int pos, int level);
   int _nextBit(const Array<unsigned long long> &bits, int from) const;
   int _cellStartOf(int pos) const;
   int _cellEndOf(int pos) const;
   void _sortTouched();
   void _moveTo(int vertex, int pos);
   void _pollCancellation();
   void _refine(int level, int &numcells);
   void _refineOriginal(int level, int &numcells);
   void _refineBySortingNeighbourhood(int level, int &numcells);
   int _targetcell(int level, Array<int> &cell);
   int _cellEnd(int start, int level) const;

   // --- search tree ---
   int _firstNode(int level, int numcells);
   int _otherNode(int level, int numcells);
   int _processNode(int level, int numcells);
   void _breakout(int level, int target_pos, int vertex);
   void _recover(int level);
   bool _isAutomorphism(Array<int> &perm);
   void _handleAutomorphism(const Array<int> &perm);
   void _joinOrbits(const Array<int> &perm);
   void _storeRecord(const Array<int> &perm);
   void _buildFixMcr(const Array<int> &perm, Array<int> &fix, Array<int> &mcr);
   int _shortPrune(Array<int> &cell, Array<int> &mcr, int pos);
   int _longPrune(Array<int> &cell, Array<int> &fixed, int pos);
   int _compareCanon();
   void _fillCallerMapping(const Array<int> &perm, Array<int> &out) const;
   void _replaceTop(int level, int numcells, int target_pos, int first_child, int command);
};

} // namespace tavrel

#endif
