/*
 * Searches for the automorphisms of a graph and, in canonical mode, for a canonical vertex order,
 * by repeatedly fixing a vertex and refining an ordered partition. process() copies the graph into
 * dense inner numbers, builds the first partition in lab and ptn, and walks the search tree with
 * an explicit stack of frames. Leaves are compared with the first leaf and with the best leaf so
 * far; the automorphisms found join orbits and leave records that prune later branches. The
 * getters read what the last process() left, so they must come after it. Inner vertex numbers are
 * turned into the caller's through mapping.
 */
#include "graph/automorphism_search.h"

#include <algorithm>
#include <climits>

#include "foundation/cancellation_handler.h"

namespace tavrel
{

IMPL_ERROR(AutomorphismSearch, "automorphism search")

AutomorphismSearch::AutomorphismSearch()
    : compute_canonical_ordering(true), compare_degree_first(true), reverse_cell_order(false),
      refine_by_sorting_neighbourhood(false), stored_automorphisms_limit(100), context(nullptr),
      ignored_vertices(nullptr), cb_vertex_cmp(nullptr), cb_vertex_rank(nullptr),
      cb_edge_rank(nullptr), cb_check_automorphism(nullptr), cb_compare_mapped(nullptr),
      context_automorphism(nullptr), cb_automorphism(nullptr), TAVREL_POOL_MEMBER_INIT(call_stack),
      TAVREL_POOL_MEMBER_INIT(lab), TAVREL_POOL_MEMBER_INIT(ptn), TAVREL_POOL_MEMBER_INIT(graph),
      TAVREL_POOL_MEMBER_INIT(mapping), TAVREL_POOL_MEMBER_INIT(inv_mapping),
      TAVREL_POOL_MEMBER_INIT(degree), TAVREL_POOL_MEMBER_INIT(tcells),
      TAVREL_POOL_MEMBER_INIT(fix), TAVREL_POOL_MEMBER_INIT(mcr), TAVREL_POOL_MEMBER_INIT(active),
      TAVREL_POOL_MEMBER_INIT(workperm), TAVREL_POOL_MEMBER_INIT(workperm2),
      TAVREL_POOL_MEMBER_INIT(bucket), TAVREL_POOL_MEMBER_INIT(count),
      TAVREL_POOL_MEMBER_INIT(firstlab), TAVREL_POOL_MEMBER_INIT(canonlab),
      TAVREL_POOL_MEMBER_INIT(orbits), TAVREL_POOL_MEMBER_INIT(fixedpts),
      TAVREL_POOL_MEMBER_INIT(work_active_cells), TAVREL_POOL_MEMBER_INIT(edge_ranks_in_refine),
      vertex_count(0), given_graph(nullptr), first_common_level(0), canon_common_level(0),
      coset_vertex(0), short_prune_pending(false), orbit_count(0), _cancellation(nullptr),
      _poll_counter(0)
{
   call_stack.clear();
}

AutomorphismSearch::~AutomorphismSearch()
{
}

// Leaves by exception when the handler asks for it, so it may interrupt the vertex sort, a
// refinement or the tree walk at a point where members are only partly updated.
void AutomorphismSearch::_pollCancellation()
{
   // a poll costs a clock reading at most; refinement steps are short, so only every 64th looks
   if (_cancellation != nullptr && (++_poll_counter & 63) == 0 && _cancellation->isCancelled())
      _raiseCancelled(_cancellation->cancelledRequestMessage());
}

void AutomorphismSearch::_raiseCancelled(const char *message)
{
   throw Error("%s", message);
}

// ---------------------------------------------------------------------------
// Initial partition

int AutomorphismSearch::_cmp_vertices(int idx1, int idx2, void *context)
{
   AutomorphismSearch &self = *(AutomorphismSearch *)context;
   // the first sort of a huge graph is long enough to need polls of its own
   self._pollCancellation();
   // Degrees leave out edges to ignored vertices, since _prepareGraph counts them before the sort.
   int d = self.degree[idx1] - self.degree[idx2];

   if (self.compare_degree_first && d != 0)
      return d;
   if (self.cb_vertex_cmp == nullptr)
      return d;

   int r = self.cb_vertex_cmp(*self.given_graph, idx1, idx2, self.context);
   if (r != 0)
      return r;
   // When degrees were not compared first they break the callback's ties: degrees 3 and 2 with a
   // callback result of 0 give 1. Either way, a result of 0 implies equal degrees, which
   // _targetcell relies on.
   return self.compare_degree_first ? 0 : d;
}

// Builds the inner graph and the initial ordered partition. Inner vertex i is the caller's vertex
// mapping[i], and ranks and ptn are indexed by i too. Vertices of equal rank share a cell, and
// cells follow in ascending rank.
void AutomorphismSearch::_prepareGraph(Graph &input)
{
   TAVREL_POOL_LOCAL(Array<int>, ranks);
   TAVREL_POOL_LOCAL(Array<int>, buckets);

   ranks.clear();
   buckets.clear();
   graph.clear();
   mapping.clear();
   degree.clear();
   ptn.clear();
   // a failed preparation must not leave the getters reading a stale count
   vertex_count = 0;
   // Caller vertex numbers may have gaps, so these arrays are sized by the end of the range and
   // not by the number of vertices. The orbit getters take their output size from inv_mapping.
   inv_mapping.resize(input.vertexEnd());
   degree.resize(input.vertexEnd());
   degree.zerofill();

   if (cb_vertex_rank != nullptr && cb_vertex_cmp != nullptr)
      throw Error("both vertex rank and vertex compare callbacks specified");

   // Must be set before the sort, because the comparator passes this graph to the callback.
   given_graph = &input;

   if (cb_vertex_cmp == nullptr)
   {
      for (int v = input.vertexBegin(); v != input.vertexEnd(); v = input.vertexNext(v))
      {
         if (ignored_vertices != nullptr && ignored_vertices[v] != 0)
            continue;
         // Without a rank callback the vertices all start in one cell. Degrees are not counted in
         // this branch and stay 0, which makes _targetcell settle on the first cell with two or
         // more vertices.
         ranks.push(cb_vertex_rank != nullptr ? cb_vertex_rank(input, v, context) : 0);
         mapping.push(v);
      }
   }
   else
   {
      for (int v = input.vertexBegin(); v != input.vertexEnd(); v = input.vertexNext(v))
         if (ignored_vertices == nullptr || ignored_vertices[v] == 0)
            mapping.push(v);

      for (int e = input.edgeBegin(); e != input.edgeEnd(); e = input.edgeNext(e))
      {
         const Edge &edge = input.getEdge(e);
         if (ignored_vertices != nullptr && (ignored_vertices[edge.begin] != 0 || ignored_vertices[edge.end] != 0))
            continue;
         degree[edge.begin]++;
         degree[edge.end]++;
      }

      mapping.qsort(_cmp_vertices, this);

      ranks.resize(mapping.size());
      // Turns the sorted order into dense ranks, stepping up where a vertex differs from the one
      // before it: equal, equal, different gives 0, 0, 1.
      for (int i = 0; i < mapping.size(); i++)
      {
         if (i == 0)
            ranks[i] = 0;
         else
            ranks[i] = ranks[i - 1] + (_cmp_vertices(mapping[i], mapping[i - 1], this) != 0 ? 1 : 0);
      }
   }

   for (int i = 0; i < mapping.size(); i++)
   {
      graph.addVertex();
      inv_mapping[mapping[i]] = i;
      ptn.push(NO_BOUNDARY);
      while (buckets.size() <= ranks[i])
         buckets.push(0);
      // A rank is used directly as an index, so ranks must not be negative, and the array grows
      // with the largest rank rather than with the number of distinct ones.
      buckets[ranks[i]]++;
   }

   for (int e = input.edgeBegin(); e != input.edgeEnd(); e = input.edgeNext(e))
   {
      const Edge &edge = input.getEdge(e);
      if (ignored_vertices != nullptr && (ignored_vertices[edge.begin] != 0 || ignored_vertices[edge.end] != 0))
         continue;
      graph.addEdge(inv_mapping[edge.begin], inv_mapping[edge.end]);
   }

   // Turns cell sizes into start positions and marks the last position of each cell. Sizes 2, 0, 3
   // give starts 0 and 2 and boundaries at positions 1 and 4. The mark 0 is below the root's level
   // 1, so these boundaries hold at every level of the search.
   int p = 0;
   for (int c = 0; c < buckets.size(); c++)
   {
      int size = buckets[c];
      if (size == 0)
         continue;
      buckets[c] = p;
      ptn[p + size - 1] = 0;
      p += size;
   }

   vertex_count = graph.vertexCount();
   lab.resize(vertex_count);
   // Each start moves on as its cell fills up, so vertices enter a cell in ascending inner number.
   for (int j = 0; j < vertex_count; j++)
      lab[buckets[ranks[j]]++] = j;
}

// ---------------------------------------------------------------------------
// Refinement

bool AutomorphismSearch::_hasEdgeWithRank(int u, int v, int rank)
{
   if (graph.findEdgeIndex(u, v) == -1)
      return false;
   return _edgeHasRank(u, v, rank);
}

// Works in two modes. Rank -1 accepts the edge and tallies its rank in edge_ranks_in_refine, which
// tells _refineOriginal which ranks need a pass of their own; another rank acts as a filter and
// leaves the tally alone.
bool AutomorphismSearch::_edgeHasRank(int u, int v, int rank)
{
   if (cb_edge_rank == nullptr)
      return true;

   // The rank callback knows only the caller's graph, so both ends are translated before the edge
   // is looked up.
   int edge_idx = given_graph->findEdgeIndex(mapping[u], mapping[v]);
   if (edge_idx == -1)
      throw Error("Internal error: edge must exists");

   int edge_rank = cb_edge_rank(*given_graph, edge_idx, context);

   if (rank == -1)
   {
      while (edge_ranks_in_refine.size() <= edge_rank)
         edge_ranks_in_refine.push(0);
      edge_ranks_in_refine[edge_rank]++;
      return true;
   }
   return edge_rank == rank;
}

// A cell runs up to the first position whose ptn is not above level. With ptn = {NO_BOUNDARY, 1,
// NO_BOUNDARY, 0}, level 1 has the cells 0..1 and 2..3, while level 0 has the single cell 0..3.
// The scan stops because the last position carries 0.
int AutomorphismSearch::_cellEnd(int start, int level) const
{
   int end = start;
   while (ptn[end] > level)
      end++;
   return end;
}

// The refinement touches only the cells that hold neighbours of the splitting
// cell: positions of vertices, cell bounds (from a bitset of the boundaries of
// the current level) and the active cells (a bitset mirror of active) are kept
// for the duration of one _refine, so that a split costs about the number of
// edges it looks at instead of the number of vertices. Cells without such a
// neighbour are left as they are. The ordered partition after each split is
// the one a scan of every cell gives; the order of the vertices inside a cell
// is not, so the search may meet other automorphisms first, but the canonical
// form found does not depend on it.

void AutomorphismSearch::_refineSetup(int level)
{
   // Rebuilds the helper structures from lab, ptn and active, so code outside _refine may change
   // those three freely. 130 vertices need (130 + 63) / 64 = 3 words.
   int n = vertex_count;
   int words = (n + 63) / 64;
   inv_lab.resize(n);
   refine_mark.resize(n);
   refine_count.resize(n);
   refine_mark.zerofill();
   refine_count.zerofill();
   boundary_bits.resize(words);
   active_bits.resize(words);
   boundary_bits.zerofill();
   active_bits.zerofill();
   for (int i = 0; i < n; i++)
   {
      inv_lab[lab[i]] = i;
      if (ptn[i] <= level)
         boundary_bits[i >> 6] |= 1ULL << (i & 63);
      if (active[i] != 0)
         active_bits[i >> 6] |= 1ULL << (i & 63);
   }
}

// While a refinement runs, active and its bitset must change together: the hint test reads the
// array and the search for the next cell reads the bits.
void AutomorphismSearch::_setActive(int pos, int value)
{
   active[pos] = value;
   if (value != 0)
      active_bits[pos >> 6] |= 1ULL << (pos & 63);
   else
      active_bits[pos >> 6] &= ~(1ULL << (pos & 63));
}

void AutomorphismSearch::_setBoundary(int pos, int level)
{
   // Storing the level ties the boundary to its depth in the tree, so that _recover can remove it
   // when the search returns above that depth.
   ptn[pos] = level;
   boundary_bits[pos >> 6] |= 1ULL << (pos & 63);
}

int AutomorphismSearch::_nextBit(const Array<unsigned long long> &bits, int from) const
{
   int n = vertex_count;
   // Callers pass the position after the last split, which may be n; that counts as nothing found.
   if (from >= n)
      return -1;
   int w = from >> 6;
   // Clears the bits below the start. From 70, the search begins in word 1 with its bits 0 to 5
   // masked out.
   unsigned long long word = bits[w] & (~0ULL << (from & 63));
   while (true)
   {
      if (word != 0)
      {
         int pos = (w << 6) + __builtin_ctzll(word);
         return pos < n ? pos : -1;
      }
      if (++w >= bits.size())
         return -1;
      word = bits[w];
   }
}

int AutomorphismSearch::_cellStartOf(int pos) const
{
   // the last boundary before pos ends the previous cell
   if (pos == 0)
      return 0;
   int w = (pos - 1) >> 6;
   // Keeps the bits up to pos - 1. For pos = 5 with a boundary at 2, bits 0 to 4 remain, the
   // highest set one is 2, and the cell starts at 3.
   unsigned long long word = boundary_bits[w] & (~0ULL >> (63 - ((pos - 1) & 63)));
   while (true)
   {
      if (word != 0)
         return (w << 6) + 63 - __builtin_clzll(word) + 1;
      if (--w < 0)
         return 0;
      word = boundary_bits[w];
   }
}

int AutomorphismSearch::_cellEndOf(int pos) const
{
   // the last position always ends a cell
   return _nextBit(boundary_bits, pos);
}

void AutomorphismSearch::_sortTouched()
{
   // by cell, then by position: cells are split in the order of their positions
   std::sort(refine_touched.data(), refine_touched.data() + refine_touched.size(),
             [](const _Touched &a, const _Touched &b) { return a.cell != b.cell ? a.cell < b.cell : a.pos < b.pos; });
}

// Swaps two vertices and keeps inv_lab the inverse of lab. Both positions must lie in the same
// cell, otherwise the swap would change the partition itself.
void AutomorphismSearch::_moveTo(int vertex, int pos)
{
   int from = inv_lab[vertex];
   if (from == pos)
      return;
   int other = lab[pos];
   lab[pos] = vertex;
   lab[from] = other;
   inv_lab[vertex] = pos;
   inv_lab[other] = from;
}

// Splits cells by how many neighbours their vertices have in the splitting cell W, at positions
// split1..split2, counting only edges that pass edge_rank. New cells raise numcells and are
// activated as needed, and hint is pointed at a new singleton, which is cheap to split by next.
// With a singleton W the count is 0 or 1, so a simpler two-way split is enough.
void AutomorphismSearch::_refineByCell(int split1, int split2, int level, int &numcells, int &hint,
                                       int edge_rank)
{
   refine_touched.clear();

   if (split1 == split2)
   {
      // the neighbours of a singleton splitting cell go to the front of their cells
      int w = lab[split1];
      const Vertex &vw = graph.getVertex(w);
      for (int j = vw.neiBegin(); j != vw.neiEnd(); j = vw.neiNext(j))
      {
         int y = vw.neiVertex(j);
         int pos = inv_lab[y];
         int cell1 = _cellStartOf(pos);
         if (cell1 == _cellEndOf(pos))
            continue;
         if (!_edgeHasRank(w, y, edge_rank))
            continue;
         _Touched &t = refine_touched.push();
         t.cell = cell1;
         t.pos = pos;
         t.vertex = y;
      }
      _sortTouched();

      for (int g = 0; g < refine_touched.size();)
      {
         int cell1 = refine_touched[g].cell;
         int cell2 = _cellEndOf(cell1);
         int k = 0;
         int first = g;
         while (g < refine_touched.size() && refine_touched[g].cell == cell1)
            g++;
         if (g - first == cell2 - cell1 + 1)
            continue; // the whole cell: nothing splits
         // The entries are in ascending position, so the k-th neighbour never sits before cell1 +
         // k. Each swap therefore pushes back only vertices that are not neighbours.
         for (int t = first; t < g; t++)
            _moveTo(refine_touched[t].vertex, cell1 + k++);

         // The neighbours now fill cell1..back and the rest front..cell2. Two neighbours in a cell
         // 4..9 give back = 5 and front = 6.
         int back = cell1 + k - 1, front = cell1 + k;
         _setBoundary(back, level);
         numcells++;
         // For a cell that was not waiting, one part is enough, as counts into the other follow
         // from those into the whole; the smaller part is cheaper. A cell already waiting stays
         // active at cell1 and gets its second part activated below, since neither has been used
         // yet.
         if (active[cell1] == 0 && (back - cell1 < cell2 - front || refine_by_sorting_neighbourhood))
         {
            _setActive(cell1, 1);
            if (back == cell1)
               hint = cell1;
         }
         else
         {
            _setActive(front, 1);
            if (front == cell2)
               hint = cell2;
         }
      }
      return;
   }

   // count, for every vertex of a non-singleton cell, its neighbours in W
   for (int s = split1; s <= split2; s++)
      refine_mark[lab[s]] = 1;
   // Counting finishes before anything moves, because W itself may be one of the cells to be split
   // and the recorded positions must stay valid.
   for (int s = split1; s <= split2; s++)
   {
      int y = lab[s];
      const Vertex &vy = graph.getVertex(y);
      for (int j = vy.neiBegin(); j != vy.neiEnd(); j = vy.neiNext(j))
      {
         int x = vy.neiVertex(j);
         int pos = inv_lab[x];
         int cell1 = _cellStartOf(pos);
         if (cell1 == _cellEndOf(pos))
            continue;
         if (!_edgeHasRank(x, y, edge_rank))
            continue;
         // The first hit records the vertex, so each one appears once in refine_touched however
         // many neighbours it has.
         if (refine_count[x]++ == 0)
         {
            _Touched &t = refine_touched.push();
            t.cell = cell1;
            t.pos = pos;
            t.vertex = x;
         }
      }
   }
   for (int s = split1; s <= split2; s++)
      refine_mark[lab[s]] = 0;
   _sortTouched();

   for (int g = 0; g < refine_touched.size();)
   {
      int cell1 = refine_touched[g].cell;
      int cell2 = _cellEndOf(cell1);
      int first = g;
      while (g < refine_touched.size() && refine_touched[g].cell == cell1)
         g++;
      int touched = g - first;
      int size = cell2 - cell1 + 1;

      bucket.clear();
      // bucket[c] counts the members with c neighbours in W. Untouched members have none and go
      // into bucket 0, so the minimum is 0 as soon as there is one.
      int minc = touched < size ? 0 : INT_MAX;
      bucket.push(size - touched);
      for (int t = first; t < g; t++)
      {
         int c = refine_count[refine_touched[t].vertex];
         while (bucket.size() <= c)
            bucket.push(0);
         bucket[c]++;
         if (c < minc)
            minc = c;
      }
      int maxc = bucket.size() - 1;
      if (maxc == minc)
         continue;

      // the count of each member as the buckets order it
      bool reversed = reverse_cell_order;
      int first_count = minc;
      if (reversed)
      {
         // After the swap, index i stands for count maxc - i, and the empty buckets below minc end
         // up last and are cut off. Counts 1, 1, 3 give buckets {0, 2, 0, 1}, which become {1, 0,
         // 2}: the vertex with 3 neighbours comes first.
         for (int i = 0, j = maxc; i < j; i++, j--)
         {
            int tmp = bucket[i];
            bucket[i] = bucket[j];
            bucket[j] = tmp;
         }
         bucket.resize(bucket.size() - minc);
         first_count = 0;
      }

      int next = cell1;
      int biggest_size = 0, biggest_pos = cell1, last_pos = cell1;
      for (int c = first_count; c < bucket.size(); c++)
      {
         int bsize = bucket[c];
         if (bsize == 0)
            continue;
         int start = next;
         // From here on the bucket holds the start of its part and no longer its size.
         bucket[c] = start;
         if (bsize > biggest_size)
         {
            biggest_size = bsize;
            biggest_pos = start;
         }
         if (start != cell1)
         {
            _setActive(start, 1);
            numcells++;
            if (bsize == 1)
               hint = start;
         }
         last_pos = start;
         // The last part ends at cell2, which is a boundary already. Writing level there could
         // raise an older mark, and _recover would then remove a boundary that belongs to a
         // shallower level.
         if (start + bsize - 1 < cell2)
            _setBoundary(start + bsize - 1, level);
         next += bsize;
      }

      // the members without a neighbour in W keep the positions of their bucket; the others
      // first trade places with those that sit where the counted members go, then take
      // their bucket's places
      int zero_key = reversed ? maxc : 0;
      // Untouched members imply minc = 0, so the reversal cut nothing off and index maxc exists.
      // Without them the range is empty and the next loop moves nothing.
      int zero_start = (size - touched > 0) ? bucket[zero_key] : cell1;
      int zero_end = zero_start + (size - touched);
      {
         int scan = cell1;
         // The zero range has exactly as many places as there are uncounted members, so each
         // counted vertex inside it is matched by an uncounted one outside. scan therefore always
         // finds a partner and need not go back.
         for (int t = first; t < g; t++)
         {
            int v = refine_touched[t].vertex;
            int pos = inv_lab[v];
            if (pos < zero_start || pos >= zero_end)
               continue;
            // an uncounted member outside the zero bucket's range
            while (true)
            {
               if (scan == zero_start)
                  scan = zero_end;
               if (refine_count[lab[scan]] == 0)
                  break;
               scan++;
            }
            _moveTo(v, scan);
            scan++;
         }
      }
      // A vertex already in its final place is not disturbed: each target place is handed out
      // once, so a swap displaces only a vertex still to be placed. Displaced vertices are found
      // again through inv_lab.
      for (int t = first; t < g; t++)
      {
         int v = refine_touched[t].vertex;
         int c = refine_count[v];
         int key = reversed ? maxc - c : c;
         _moveTo(v, bucket[key]++);
      }

      // If the cell was not waiting, one part can be left out, since counts into it follow from
      // the whole and the other parts. Leaving out the largest saves the most work. If the cell
      // was waiting, its parts all stay active.
      if (active[cell1] == 0)
      {
         _setActive(cell1, 1);
         _setActive(refine_by_sorting_neighbourhood ? last_pos : biggest_pos, 0);
      }
   }

   // Later calls expect zero counts; only the touched entries are reset, which keeps the cost tied
   // to the edges looked at.
   for (int t = 0; t < refine_touched.size(); t++)
      refine_count[refine_touched[t].vertex] = 0;
}

// Refines the partition at this level until no active cell splits anything further or each vertex
// has its own cell. The caller chooses the starting cells through active: process() marks them
// all, _breakout only the vertex just fixed.
void AutomorphismSearch::_refine(int level, int &numcells)
{
   _refineSetup(level);
   if (refine_by_sorting_neighbourhood)
      _refineBySortingNeighbourhood(level, numcells);
   else
      _refineOriginal(level, numcells);
}

void AutomorphismSearch::_refineOriginal(int level, int &numcells)
{
   int n = vertex_count;
   int hint = 0;
   int prev_split = -1;

   while (numcells < n)
   {
      _pollCancellation();
      int split1 = -1;
      // Prefers the singleton reported by the last split. A stale hint does no harm, because it is
      // used only if its cell is still active.
      if (active[hint] == 1)
         split1 = hint;
      else
      {
         // the first active cell at or after the last split, wrapping around
         split1 = _nextBit(active_bits, prev_split + 1);
         if (split1 == -1)
            split1 = _nextBit(active_bits, 0);
         if (split1 == -1)
            break;
      }

      // Cleared before splitting, because W may split itself and reactivate this very position.
      _setActive(split1, 0);
      int split2 = _cellEnd(split1, level);
      prev_split = split1;

      edge_ranks_in_refine.clear();
      _refineByCell(split1, split2, level, numcells, hint, -1);

      if (edge_ranks_in_refine.size() >= 2)
      {
         // passes restricted to one rank do not count, so the size stays put
         int ranks_met = edge_ranks_in_refine.size();
         // The pass above has equalised the total counts, so once the lower ranks agree the
         // highest one follows and needs no pass. W may have been split meanwhile, but its
         // positions still hold the same set of vertices.
         for (int r = 0; r < ranks_met - 1; r++)
            if (edge_ranks_in_refine[r] != 0)
               _refineByCell(split1, split2, level, numcells, hint, r);
      }
   }
}

void AutomorphismSearch::_refineBySortingNeighbourhood(int level, int &numcells)
{
   int n = vertex_count;
   int hint = 0;

   while (true)
   {
      work_active_cells.clear();
      // not read in this mode; cleared so that the counts cannot grow without bound
      edge_ranks_in_refine.clear();

      // Works in rounds: the active cells and their bounds are collected first, and cells
      // activated during the round wait for the next one. Later splits only reorder vertices
      // inside these bounds, so each range keeps its vertex set.
      for (int pos = 0; pos < n; pos++)
      {
         if (active[pos] != 1)
            continue;
         _CellBounds &bounds = work_active_cells.push();
         bounds.start = pos;
         bounds.end = _cellEnd(pos, level);
         _setActive(pos, 0);
      }

      if (work_active_cells.size() == 0)
         return;

      for (int i = 0; i < work_active_cells.size(); i++)
      {
         _pollCancellation();
         _refineByCell(work_active_cells[i].start, work_active_cells[i].end, level, numcells, hint, -1);
         if (numcells == n)
            return;
      }
   }
}

// Picks the cell to branch on, fills cell with its vertices and returns its start position. The
// first cell with two or more vertices is the candidate; unless its degree is 0, a later cell
// replaces it when larger or when that cell's degree is 0. Sizes 2, 4, 4 with non-zero degrees
// give the second cell. The partition must still have a cell that is not a singleton.
int AutomorphismSearch::_targetcell(int level, Array<int> &cell)
{
   int n = vertex_count;
   int best_start = -1, best_size = 0, best_degree = 0;

   for (int cell1 = 0; cell1 < n;)
   {
      int cell2 = _cellEnd(cell1, level);
      int size = cell2 - cell1 + 1;
      if (size >= 2)
      {
         // One member stands for the whole cell: with a compare callback only vertices of equal
         // degree share a cell, and without one the degrees are all 0.
         int deg = degree[mapping[lab[cell1]]];
         bool take;
         if (best_start == -1)
            take = true;
         else if (best_degree == 0)
            take = false;
         else if (deg == 0)
            take = true;
         else
            take = size > best_size;

         if (take)
         {
            best_start = cell1;
            best_size = size;
            best_degree = deg;
         }
      }
      cell1 = cell2 + 1;
   }

   if (best_start == -1)
      throw Error("(intenal error) target cell cannot be found");

   cell.clear();
   int min_i = 0;
   for (int k = 0; k < best_size; k++)
   {
      cell.push(lab[best_start + k]);
      if (cell[k] < cell[min_i])
         min_i = k;
   }
   // The smallest vertex goes first and becomes first_child. Orbits are likewise represented by
   // their smallest member.
   int tmp = cell[0];
   cell[0] = cell[min_i];
   cell[min_i] = tmp;

   return best_start;
}

// ---------------------------------------------------------------------------
// Search tree

void AutomorphismSearch::_replaceTop(int level, int numcells, int target_pos, int first_child, int command)
{
   // Reuses the node's own frame for the loop over its children, so a node never occupies two
   // frames.
   _Call &top = call_stack.top();
   top.level = level;
   top.numcells = numcells;
   top.child_pos = 0;
   top.target_pos = target_pos;
   top.first_child = first_child;
   top.command = command;
}

// Runs the search. Commands 1 and 4 visit nodes on the path to the first leaf, 5 and 6 other
// nodes; a visited node that is no leaf turns into 2 (on the first path) or 3 (elsewhere), which
// loop over its children. Results stay in the members until the next run.
void AutomorphismSearch::process(Graph &input)
{
   // a run that ended with an exception leaves its frames behind
   call_stack.clear();
   _cancellation = getCancellationHandler();
   _poll_counter = 0;

   _prepareGraph(input);

   int n = vertex_count;

   active.resize(n);
   workperm.resize(n);
   workperm2.resize(n);
   firstlab.resize(n);
   canonlab.resize(n);
   fixedpts.resize(n);
   count.resize(n);
   orbits.resize(n);
   fix.clear();
   mcr.clear();
   tcells.clear();

   // An empty graph leaves vertex_count at 0, so the canonical numbering comes out empty.
   if (n == 0)
      return;

   fixedpts.zerofill();
   short_prune_pending = false;
   orbit_count = n;

   int numcells = 0;
   ptn[n - 1] = 0;
   for (int i = 0; i < n; i++)
   {
      if (ptn[i] != 0)
         ptn[i] = NO_BOUNDARY;
      else
         numcells++;
   }

   active.zerofill();
   for (int i = 0; i < n; i++)
   {
      if (i == 0 || ptn[i - 1] == 0)
         active[i] = 1;
      orbits[i] = i;
   }

   _Call &root = call_stack.push();
   root.level = 1;
   root.numcells = numcells;
   root.child_pos = 0;
   root.target_pos = 0;
   root.first_child = 0;
   root.command = 1;

   // Carries a result between frames: -1 means that a frame has just been set up and should start,
   // while 0 or more is the level at which the search resumes.
   int w = -1;

   while (call_stack.size() > 0)
   {
      _pollCancellation();
      // A copy, because the steps below push and pop frames.
      _Call frame = call_stack.top();

      switch (frame.command)
      {
      case 1:
      case 4:
         w = _firstNode(frame.level, frame.numcells);
         // A level was returned, so this node is finished and the loop frame below it receives w.
         // With -1 the frame has been turned into a child loop and stays.
         if (w >= 0)
            call_stack.pop();
         break;

      case 5:
      case 6:
         w = _otherNode(frame.level, frame.numcells);
         if (w >= 0)
            call_stack.pop();
         break;

      case 2: {
         int level = frame.level;
         int child_pos = frame.child_pos;

         if (w != -1)
         {
            int c = tcells[level][child_pos];
            // Back from the first child: leaves visited from now on share the first leaf's path
            // only down to this level.
            if (c == frame.first_child)
               first_common_level = level;
            fixedpts[c] = 0;
            // The search resumes further up, so the remaining children here are skipped and w is
            // passed on unchanged.
            if (w < level)
            {
               call_stack.pop();
               break;
            }
            if (short_prune_pending)
            {
               short_prune_pending = false;
               child_pos = _shortPrune(tcells[level], mcr.top(), child_pos);
            }
            // Drops the boundaries made below this level before the next child is fixed in the
            // same cell.
            _recover(level);
            child_pos++;
         }

         Array<int> &cell = tcells[level];
         // A vertex whose orbit has a smaller representative would only lead to an image of a
         // subtree covered by that representative.
         while (child_pos < cell.size() && orbits[cell[child_pos]] != cell[child_pos])
            child_pos++;

         if (child_pos >= cell.size())
         {
            w = level - 1;
            call_stack.pop();
            break;
         }

         int c = cell[child_pos];
         // Saved in the frame itself, since the local copy is lost once the child is pushed.
         call_stack.top().child_pos = child_pos;
         _breakout(level + 1, frame.target_pos, c);
         coset_vertex = c;
         fixedpts[c] = 1;

         _Call &child = call_stack.push();
         child.level = level + 1;
         // Fixing a vertex cuts it off from its cell, which adds one cell.
         child.numcells = frame.numcells + 1;
         child.child_pos = 0;
         child.target_pos = 0;
         child.first_child = 0;
         child.command = (c == frame.first_child) ? 4 : 5;
         w = -1;
         break;
      }

      case 3: {
         int level = frame.level;
         int child_pos = frame.child_pos;

         if (w != -1)
         {
            int c = tcells[level][child_pos];
            fixedpts[c] = 0;
            if (w < level)
            {
               call_stack.pop();
               break;
            }
            if (short_prune_pending)
            {
               short_prune_pending = false;
               child_pos = _shortPrune(tcells[level], mcr.top(), child_pos);
            }
            // Older records are applied once, on return from the first child; newer ones arrive
            // through short_prune_pending. c has already left fixedpts, so the records are tested
            // against the ancestors only.
            if (c == frame.first_child)
               child_pos = _longPrune(tcells[level], fixedpts, child_pos);
            _recover(level);
            child_pos++;
         }

         Array<int> &cell = tcells[level];
         // Unlike command 2 there is no orbit test here: the orbits come from automorphisms that
         // need not fix the vertices chosen on this path.
         if (child_pos >= cell.size())
         {
            w = level - 1;
            call_stack.pop();
            break;
         }

         int c = cell[child_pos];
         call_stack.top().child_pos = child_pos;
         _breakout(level + 1, frame.target_pos, c);
         fixedpts[c] = 1;

         _Call &child = call_stack.push();
         child.level = level + 1;
         child.numcells = frame.numcells + 1;
         child.child_pos = 0;
         child.target_pos = 0;
         child.first_child = 0;
         child.command = 6;
         w = -1;
         break;
      }

      default:
         throw Error("internal: bad command %d", frame.command);
      }
   }
}

// Visits a node on the first path. At a leaf it sets the reference that later leaves are compared
// with and returns the level above; otherwise it picks the cell to branch on and returns -1.
int AutomorphismSearch::_firstNode(int level, int numcells)
{
   int n = vertex_count;

   _refine(level, numcells);
   // Target cells are indexed by level, and those of deeper levels are dropped.
   tcells.resize(level + 1);

   if (numcells == n)
   {
      first_common_level = level;
      firstlab.copy(lab);
      // Kept without canonical mode too, so that the numbering getter never
      // reads an unset array: there it gives the first leaf.
      canonlab.copy(lab);
      if (compute_canonical_ordering)
         canon_common_level = level;
      return level - 1;
   }

   int target_pos = _targetcell(level, tcells[level]);
   _replaceTop(level, numcells, target_pos, tcells[level][0], 2);
   return -1;
}

int AutomorphismSearch::_otherNode(int level, int numcells)
{
   _refine(level, numcells);
   tcells.resize(level + 1);

   int r = _processNode(level, numcells);
   if (r < level)
      return r;

   int target_pos = _targetcell(level, tcells[level]);
   if (short_prune_pending)
   {
      short_prune_pending = false;
      _shortPrune(tcells[level], mcr.top(), 0);
   }

   _replaceTop(level, numcells, target_pos, tcells[level][0], 3);
   return -1;
}

// Decides where the search goes on: level itself for an inner node, which is then branched on, or
// a smaller level for a leaf.
int AutomorphismSearch::_processNode(int level, int numcells)
{
   int n = vertex_count;

   if (numcells != n)
      return level;

   // Maps the first leaf onto this one position by position. With firstlab = {0, 1, 2} and lab =
   // {0, 2, 1}, vertices 1 and 2 change places.
   for (int i = 0; i < n; i++)
      workperm[firstlab[i]] = lab[i];

   if (_isAutomorphism(workperm))
   {
      _storeRecord(workperm);
      _joinOrbits(workperm);
      _handleAutomorphism(workperm);
      // The subtree left here is an image of one already searched, so the search resumes where
      // this path parted from the first.
      return first_common_level;
   }

   if (!compute_canonical_ordering)
      return level - 1;

   int r = _compareCanon();
   if (r > 0)
   {
      canonlab.copy(lab);
      canon_common_level = level;
      return level - 1;
   }
   if (r < 0)
      return level - 1;

   // The comparison found both leaves equal, so the map from the best leaf onto this one counts as
   // an automorphism too.
   for (int i = 0; i < n; i++)
      workperm[canonlab[i]] = lab[i];
   _storeRecord(workperm);

   int old_orbit_count = orbit_count;
   _joinOrbits(workperm);
   // Reported only when it joins orbits. If the child being searched on the first path now belongs
   // to a smaller vertex's orbit, the rest of its subtree is redundant.
   if (orbit_count != old_orbit_count)
   {
      _handleAutomorphism(workperm);
      if (orbits[coset_vertex] < coset_vertex)
         return first_common_level;
   }

   // At this level command 2 resumes, and its orbit test already does the pruning. Elsewhere the
   // flag makes the resuming frame apply the newest record.
   if (canon_common_level == first_common_level)
      return canon_common_level;

   short_prune_pending = true;
   return canon_common_level;
}

void AutomorphismSearch::_storeRecord(const Array<int> &perm)
{
   // fix and mcr run in parallel and must shrink and grow together. With a limit of 100, the 101st
   // record replaces the 100th, and mcr.top() is still the newest one.
   if (fix.size() >= stored_automorphisms_limit)
   {
      // the oldest records stay; the last slot takes every further one
      fix.resize(fix.size() - 1);
      mcr.resize(mcr.size() - 1);
   }
   Array<int> &new_mcr = mcr.push();
   Array<int> &new_fix = fix.push();
   _buildFixMcr(perm, new_fix, new_mcr);
}

// Marks the vertices that perm leaves in place in fix_out and the smallest vertex of each cycle in
// mcr_out. For {0, 2, 1} these are {1, 0, 0} and {1, 1, 0}. The ascending scan meets the smallest
// member of a cycle first and then marks the whole cycle as seen.
void AutomorphismSearch::_buildFixMcr(const Array<int> &perm, Array<int> &fix_out, Array<int> &mcr_out)
{
   int n = vertex_count;

   fix_out.resize(n);
   fix_out.zerofill();
   mcr_out.resize(n);
   mcr_out.zerofill();
   workperm2.zerofill();

   for (int i = 0; i < n; i++)
   {
      if (perm[i] == i)
      {
         fix_out[i] = 1;
         mcr_out[i] = 1;
      }
      else if (workperm2[i] == 0)
      {
         int j = i;
         do
         {
            workperm2[j] = 1;
            j = perm[j];
         } while (j != i);
         mcr_out[i] = 1;
      }
   }
}

// Merges the orbits of each vertex and its image. The larger root is hung below the smaller, so
// orbits[i] never exceeds i and a root is the smallest member.
void AutomorphismSearch::_joinOrbits(const Array<int> &perm)
{
   int n = vertex_count;

   for (int i = 0; i < n; i++)
   {
      int a = i;
      while (orbits[a] != a)
         a = orbits[a];
      int b = perm[i];
      while (orbits[b] != b)
         b = orbits[b];

      if (a < b)
         orbits[b] = a;
      else if (b < a)
         orbits[a] = b;
   }

   orbit_count = 0;
   for (int i = 0; i < n; i++)
   {
      // Parents have smaller numbers and are flattened first, so a single step reaches the root:
      // {0, 0, 1} becomes {0, 0, 0}.
      orbits[i] = orbits[orbits[i]];
      if (orbits[i] == i)
         orbit_count++;
   }
}

// Rewrites an inner permutation in the caller's numbers. Gaps and ignored vertices keep the fill
// value.
void AutomorphismSearch::_fillCallerMapping(const Array<int> &perm, Array<int> &out) const
{
   out.resize(given_graph->vertexEnd());
   out.fffill();
   for (int i = 0; i < vertex_count; i++)
      out[mapping[i]] = mapping[perm[i]];
}

// perm is one to one, so it is enough that each edge lands on an edge. The graph check knows no
// labels; those are left to the callback, which runs only after the structure fits.
bool AutomorphismSearch::_isAutomorphism(Array<int> &perm)
{
   for (int e = graph.edgeBegin(); e != graph.edgeEnd(); e = graph.edgeNext(e))
   {
      const Edge &edge = graph.getEdge(e);
      if (graph.findEdgeIndex(perm[edge.begin], perm[edge.end]) == -1)
         return false;
   }

   if (cb_check_automorphism == nullptr)
      return true;

   TAVREL_POOL_LOCAL(Array<int>, perm_mapping);
   _fillCallerMapping(perm, perm_mapping);
   return cb_check_automorphism(*given_graph, perm_mapping, context);
}

void AutomorphismSearch::_handleAutomorphism(const Array<int> &perm)
{
   if (cb_automorphism == nullptr)
      return;

   TAVREL_POOL_LOCAL(Array<int>, perm2);
   _fillCallerMapping(perm, perm2);
   cb_automorphism(perm2.data(), context_automorphism);
}

int AutomorphismSearch::_compareCanon()
{
   int n = vertex_count;

   TAVREL_POOL_LOCAL(Array<int>, map);
   TAVREL_POOL_LOCAL(Array<int>, canon_map);

   map.resize(n);
   canon_map.resize(n);
   for (int i = 0; i < n; i++)
   {
      map[i] = mapping[lab[i]];
      canon_map[i] = mapping[canonlab[i]];
   }

   if (cb_compare_mapped == nullptr)
      throw Error("cb_compare_mapped = 0");

   // Each map gives the caller's vertex at every position of a leaf. _processNode takes a positive
   // result to mean that the new leaf replaces the best one.
   return cb_compare_mapped(*given_graph, map, canon_map, context);
}

void AutomorphismSearch::_breakout(int level, int target_pos, int vertex)
{
   // Only the fixed vertex needs to start the refinement, as the parent's partition was already
   // refined. The bitset is left alone because _refineSetup rebuilds it.
   active.zerofill();
   active[target_pos] = 1;

   // The vertex moves to the front and those before it shift back by one: fixing 2 in {4, 7, 2, 9}
   // gives {2, 4, 7, 9}. It must lie in the cell that starts at target_pos, as that is what ends
   // the scan.
   int i = target_pos;
   while (lab[i] != vertex)
      i++;
   for (; i > target_pos; i--)
      lab[i] = lab[i - 1];
   lab[target_pos] = vertex;

   ptn[target_pos] = level;
}

// Returns the partition to the cells of this level. The order inside the cells is not restored, as
// only membership matters to what follows.
void AutomorphismSearch::_recover(int level)
{
   for (int i = 0; i < vertex_count; i++)
      if (ptn[i] > level)
         ptn[i] = NO_BOUNDARY;

   if (compute_canonical_ordering)
   {
      // The next child leaves the path here, so the best leaf is shared at most down to this
      // level.
      if (canon_common_level > level)
         canon_common_level = level;
      if (level < first_common_level)
         throw Error("internal error?");
   }
}

// Keeps only the vertices marked in mcr_rec and adjusts pos so that pos + 1 is the next untried
// child. If 5 drops out of {2, 5, 7, 9} at pos 1, the cell becomes {2, 7, 9}, pos becomes 0, and
// the caller goes on with 7.
int AutomorphismSearch::_shortPrune(Array<int> &cell, Array<int> &mcr_rec, int pos)
{
   int kept = 0;
   int new_pos = pos;
   for (int i = 0; i < cell.size(); i++)
   {
      if (mcr_rec[cell[i]] != 0)
         cell[kept++] = cell[i];
      else if (i <= pos)
         new_pos--;
   }
   cell.resize(kept);
   return new_pos;
}

int AutomorphismSearch::_longPrune(Array<int> &cell, Array<int> &fixed, int pos)
{
   int n = vertex_count;

   for (int r = 0; r < fix.size(); r++)
   {
      Array<int> &rec_fix = fix[r];
      bool applies = true;
      for (int v = 0; v < n; v++)
      {
         // A record may prune here only if its automorphism keeps each vertex fixed on the current
         // path in place; otherwise it would map this node to a different one.
         if (fixed[v] == 1 && rec_fix[v] == 0)
         {
            applies = false;
            break;
         }
      }
      if (applies)
         pos = _shortPrune(cell, mcr[r], pos);
   }
   return pos;
}

// ---------------------------------------------------------------------------
// Results

void AutomorphismSearch::getCanonicalNumbering(Array<int> &out)
{
   out.clear();
   if (given_graph == nullptr)
      return;
   // out[i] is the caller's vertex at canonical position i.
   for (int i = 0; i < vertex_count; i++)
      out.push(mapping[canonlab[i]]);
}

void AutomorphismSearch::getOrbits(Array<int> &out) const
{
   out.clear();
   if (given_graph == nullptr)
      return;
   out.resize(inv_mapping.size());
   out.fffill();
   // Indexed by the caller's vertex, but the value is an inner number, so it tells only which
   // vertices share an orbit.
   for (int i = 0; i < vertex_count; i++)
      out[mapping[i]] = orbits[i];
}

// Numbers each orbit by the lowest canonical position among its members, which ties the values to
// the canonical order instead of the inner numbers. If an orbit holds canonical positions 1 and 3,
// both vertices get 1.
void AutomorphismSearch::getCanonicallyOrderedOrbits(Array<int> &out) const
{
   out.clear();
   if (given_graph == nullptr)
      return;

   TAVREL_POOL_LOCAL(Array<int>, min_vertex_in_orbit);

   int n = vertex_count;
   min_vertex_in_orbit.resize(n);
   // n is above any position, so the first member met replaces it.
   for (int i = 0; i < n; i++)
      min_vertex_in_orbit[i] = n;
   for (int i = 0; i < n; i++)
   {
      int o = orbits[canonlab[i]];
      if (i < min_vertex_in_orbit[o])
         min_vertex_in_orbit[o] = i;
   }

   out.resize(inv_mapping.size());
   out.fffill();
   for (int i = 0; i < n; i++)
      out[mapping[i]] = min_vertex_in_orbit[orbits[i]];
}

} // namespace tavrel
