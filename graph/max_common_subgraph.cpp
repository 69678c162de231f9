/*
 * Finds common subgraphs by turning the problem into a search over points, each pairing an edge of
 * the first graph with an edge of the second. findExactMCS settles tiny graphs directly; otherwise
 * ReCreation builds the points and their relations, seeds the solution list from the input map,
 * and ReGraph::parse grows connected sets of compatible points. The surviving sets become vertex
 * and edge maps, sorted into _solution_maps, from which the getters read. SubstructureMcs is
 * separate and merely asks whether the smaller graph embeds in the larger.
 */
#include "graph/max_common_subgraph.h"

#include "foundation/cancellation_handler.h"
#include "foundation/red_black.h"
#include "graph/embedding_enumerator.h"

namespace tavrel
{

IMPL_ERROR(MaxCommonSubgraph, "MCS")

// ---------------------------------------------------------------------------
// Frame

MaxCommonSubgraph::MaxCommonSubgraph(Graph &sub, Graph &super)
    : cb_edge_condition(nullptr), cb_vertex_condition(nullptr), exact_stopped(false), exact_max_iterations(-1),
      exact_solution_count(0), approximate_error(0), approximate_iterations(1000), approximate_solution_count(0),
      randomize(false), use_standard_rand(false), cb_solution_compare(nullptr), userdata(nullptr),
      cb_exact_solution(nullptr), exact_solution_userdata(nullptr), _subgraph(&sub), _supergraph(&super),
      _rand_c(0), _rand_cd(0), _rand_cm(0), _rand_i97(96), _rand_j97(32), _standard_rand_active(false)
{
   _initRandom();
}

MaxCommonSubgraph::~MaxCommonSubgraph()
{
}

// Only pointers are kept, so both graphs must outlive their use here. Solutions of an earlier run
// stay readable until the next findExactMCS clears them.
void MaxCommonSubgraph::setGraphs(Graph &sub, Graph &super)
{
   _subgraph = &sub;
   _supergraph = &super;
}

// The published initialisation for the seed pair (1802, 9373).
void MaxCommonSubgraph::_initRandom()
{
   // These four values follow from the seed pair: 1802 / 177 % 177 + 2 = 12, 1802 % 177 + 2 = 34,
   // 9373 / 169 % 178 + 1 = 56 and 9373 % 169 = 78.
   int i = 12, j = 34, k = 56, l = 78;

   _rand_u.clear_resize(97);
   for (int ii = 0; ii < 97; ii++)
   {
      // Each table entry is built from 24 generated bits with weights 1/2, 1/4 and so on, so it is
      // a multiple of 2^-24 in the range from 0 up to but excluding 1.
      double s = 0.0, t = 0.5;
      for (int jj = 0; jj < 24; jj++)
      {
         int m = (((i * j) % 179) * k) % 179;
         i = j;
         j = k;
         k = m;
         l = (53 * l + 1) % 169;
         if ((l * m) % 64 >= 32)
            s += t;
         t *= 0.5;
      }
      _rand_u[ii] = s;
   }

   _rand_c = 362436.0 / 16777216.0;
   _rand_cd = 7654321.0 / 16777216.0;
   _rand_cm = 16777213.0 / 16777216.0;
   // Both indices step down together and wrap from 0 to 96, which keeps the lag between them
   // constant.
   _rand_i97 = 96;
   _rand_j97 = 32;
}

// Returns an index from 0 to n - 1, so n must be positive. The table generator yields uni in [0,
// 1), and scaling truncates it: 0.75 with n = 5 gives 3.
int MaxCommonSubgraph::_randomIndex(int n)
{
   if (_standard_rand_active)
      return rand() % n;

   double *u = _rand_u.data();
   double uni = u[_rand_i97] - u[_rand_j97];
   if (uni < 0.0)
      uni += 1.0;
   u[_rand_i97] = uni;
   if (--_rand_i97 < 0)
      _rand_i97 = 96;
   if (--_rand_j97 < 0)
      _rand_j97 = 96;
   _rand_c -= _rand_cd;
   if (_rand_c < 0.0)
      _rand_c += _rand_cm;
   uni -= _rand_c;
   if (uni < 0.0)
      uni += 1.0;
   return (int)(uni * n);
}

// An edge pair qualifies if its ends match in one of the two orientations and the edge condition
// agrees. The edge callback is asked even when the vertex test has already failed. A null callback
// accepts everything.
bool MaxCommonSubgraph::_getEdgeColorCondition(Graph &graph1, Graph &graph2, int edge1, int edge2) const
{
   bool result = true;

   if (cb_vertex_condition != nullptr)
   {
      const Edge &a = graph1.getEdge(edge1);
      const Edge &b = graph2.getEdge(edge2);
      // all four are asked, in this order
      bool c00 = cb_vertex_condition(graph1, graph2, nullptr, a.begin, b.begin, userdata);
      bool c11 = cb_vertex_condition(graph1, graph2, nullptr, a.end, b.end, userdata);
      bool c01 = cb_vertex_condition(graph1, graph2, nullptr, a.begin, b.end, userdata);
      bool c10 = cb_vertex_condition(graph1, graph2, nullptr, a.end, b.begin, userdata);
      result = (c00 && c11) || (c01 && c10);
   }

   if (cb_edge_condition != nullptr)
   {
      bool e = cb_edge_condition(graph1, graph2, edge1, edge2, userdata);
      result = result && e;
   }
   return result;
}

// Settles the cases where one graph has at most one vertex and returns true for them; false means
// a real search is needed. It also clears the previous solutions, so findExactMCS starts clean
// either way. An empty graph against a non-empty one ends with no solution.
bool MaxCommonSubgraph::_findTrivialMcs()
{
   _clearSolutionMaps();
   exact_solution_count = 0;

   Graph &g1 = *_subgraph;
   Graph &g2 = *_supergraph;
   int n1 = g1.vertexCount();
   int n2 = g2.vertexCount();

   if (n1 == 0 && n2 == 0)
      return true;
   if (n1 > 1 && n2 > 1)
      return false;

   TAVREL_POOL_LOCAL(Array<int>, v_map);
   TAVREL_POOL_LOCAL(Array<int>, e_map);
   v_map.clear_resize(g1.vertexEnd());
   v_map.fffill();
   // A single vertex pair maps no edge, so the edge part of the record stays empty.
   e_map.clear();

   if (n1 == 1)
   {
      int x = g1.vertexBegin();
      for (int y = g2.vertexBegin(); y != g2.vertexEnd(); y = g2.vertexNext(y))
      {
         if (cb_vertex_condition == nullptr || cb_vertex_condition(g1, g2, nullptr, x, y, userdata))
         {
            v_map[x] = y;
            exact_solution_count++;
            _addSolutionMap(v_map, e_map);
            // One matching vertex is enough; further matches would be alternatives of the same
            // size.
            break;
         }
      }
   }
   else if (n2 == 1)
   {
      int y = g2.vertexBegin();
      for (int x = g1.vertexBegin(); x != g1.vertexEnd(); x = g1.vertexNext(x))
      {
         if (cb_vertex_condition == nullptr || cb_vertex_condition(g2, g1, nullptr, y, x, userdata))
         {
            v_map[x] = y;
            exact_solution_count++;
            _addSolutionMap(v_map, e_map);
            break;
         }
      }
   }
   return true;
}

// Packs both maps into one array: the two lengths, then the vertex map, then the edge map. With nv
// = 3 and ne = 2 the record has 7 entries and the edge map starts at index 5. _getSolutionMaps and
// ringsSolutionTerm read this same layout, so the three must change together.
void MaxCommonSubgraph::_addSolutionMap(Array<int> &v_map, Array<int> &e_map)
{
   int nv = v_map.size();
   int ne = e_map.size();
   Array<int> &rec = _solution_maps.push();
   rec.clear_resize(nv + ne + 2);
   rec[0] = nv;
   rec[1] = ne;
   if (nv > 0)
      memcpy(rec.data() + 2, v_map.data(), sizeof(int) * (size_t)nv);
   if (ne > 0)
      memcpy(rec.data() + 2 + nv, e_map.data(), sizeof(int) * (size_t)ne);
}

void MaxCommonSubgraph::_clearSolutionMaps()
{
   _solution_maps.clear();
}

// Unpacks the first count records, or all of them if count is larger. Entry i of both outputs
// belongs to the same solution, and earlier contents of the outputs are dropped.
void MaxCommonSubgraph::_getSolutionMaps(int count, ObjArray<Array<int>> &v_maps, ObjArray<Array<int>> &e_maps) const
{
   v_maps.clear();
   e_maps.clear();
   if (count > _solution_maps.size())
      count = _solution_maps.size();

   for (int i = 0; i < count; i++)
   {
      const Array<int> &rec = _solution_maps[i];
      int nv = rec[0];
      int ne = rec[1];
      Array<int> &vm = v_maps.push();
      Array<int> &em = e_maps.push();
      vm.clear_resize(nv);
      em.clear_resize(ne);
      if (nv > 0)
         memcpy(vm.data(), rec.data() + 2, sizeof(int) * (size_t)nv);
      if (ne > 0)
         memcpy(em.data(), rec.data() + 2 + nv, sizeof(int) * (size_t)ne);
   }
}

// Either argument may be null; the unwanted half is then unpacked into a temporary.
void MaxCommonSubgraph::getSolutionMaps(ObjArray<Array<int>> *v_maps, ObjArray<Array<int>> *e_maps) const
{
   TAVREL_POOL_LOCAL(ObjArray<Array<int>>, tmp_v);
   TAVREL_POOL_LOCAL(ObjArray<Array<int>>, tmp_e);
   _getSolutionMaps(_solution_maps.size(), v_maps != nullptr ? *v_maps : tmp_v,
                    e_maps != nullptr ? *e_maps : tmp_e);
}

// Takes the first record, which is the best one after _sortSolutionMaps. Without a solution, both
// outputs come back empty.
void MaxCommonSubgraph::getMaxSolutionMap(Array<int> *v_map, Array<int> *e_map) const
{
   TAVREL_POOL_LOCAL(ObjArray<Array<int>>, tmp_v);
   TAVREL_POOL_LOCAL(ObjArray<Array<int>>, tmp_e);

   if (v_map != nullptr)
      v_map->clear();
   if (e_map != nullptr)
      e_map->clear();

   _getSolutionMaps(1, tmp_v, tmp_e);
   if (tmp_v.size() == 0)
      return;
   if (v_map != nullptr)
      v_map->copy(tmp_v[0]);
   if (e_map != nullptr)
      e_map->copy(tmp_e[0]);
}

// Orders by mapped edges minus mapped vertices, which grows with the number of rings, and then by
// edge count. If a is a six-membered ring (6 - 6 = 0) and b a chain of 7 edges (7 - 8 = -1), the
// result is -1 and a comes first despite having fewer edges.
int MaxCommonSubgraph::ringsSolutionTerm(Array<int> &a, Array<int> &b, void * /*userdata*/)
{
   int va = 0, ea = 0, vb = 0, eb = 0;

   int nv = a[0], ne = a[1];
   for (int i = 0; i < nv; i++)
      if (a[2 + i] >= 0)
         va++;
   for (int i = 0; i < ne; i++)
      if (a[2 + nv + i] >= 0)
         ea++;

   nv = b[0];
   ne = b[1];
   for (int i = 0; i < nv; i++)
      if (b[2 + i] >= 0)
         vb++;
   for (int i = 0; i < ne; i++)
      if (b[2 + nv + i] >= 0)
         eb++;

   int d = (eb - vb) - (ea - va);
   if (d != 0)
      return d;
   return eb - ea;
}

namespace
{

// Carries the records and the comparison through the single context pointer that the sort passes
// on.
struct _RecordOrder
{
   const ObjArray<Array<int>> *records;
   int (*cmp)(Array<int> &, Array<int> &, void *);
   void *context;
};

// Compares two records by their positions, so that sorting the positions
// gives exactly the order (ties included) that sorting the records would.
int _compareRecordPositions(int &a, int &b, void *context)
{
   _RecordOrder &order = *(_RecordOrder *)context;
   Array<int> &ra = const_cast<Array<int> &>((*order.records)[a]);
   Array<int> &rb = const_cast<Array<int> &>((*order.records)[b]);
   return order.cmp(ra, rb, order.context);
}

} // namespace

// Sorts positions first and moves the records afterwards, so the sort itself swaps integers rather
// than whole arrays. Fewer than two records need no work.
void MaxCommonSubgraph::_sortSolutionMaps()
{
   int n = _solution_maps.size();
   if (n < 2)
      return;

   _RecordOrder order;
   order.records = &_solution_maps;
   if (cb_solution_compare != nullptr)
   {
      // A caller's comparison receives the caller's userdata; the built-in one ignores its
      // context.
      order.cmp = cb_solution_compare;
      order.context = userdata;
   }
   else
   {
      order.cmp = ringsSolutionTerm;
      order.context = nullptr;
   }

   TAVREL_POOL_LOCAL(Array<int>, positions);
   positions.clear_resize(n);
   for (int i = 0; i < n; i++)
      positions[i] = i;
   positions.qsort(_compareRecordPositions, &order);

   // The records are gathered in a second array first, since writing them back directly would
   // overwrite some that are still to be read. Positions {2, 0, 1} put record 2 in front.
   TAVREL_POOL_LOCAL(ObjArray<Array<int>>, sorted);
   sorted.clear();
   for (int i = 0; i < n; i++)
      sorted.push().copy(_solution_maps[positions[i]]);
   for (int i = 0; i < n; i++)
      _solution_maps[i].copy(sorted[i]);
}

// ---------------------------------------------------------------------------
// Resolution graph

MaxCommonSubgraph::RePoint::RePoint(int e1, int e2) : edge_g1(e1), edge_g2(e2)
{
}

// The sets use two kinds of index: neighbours and conflicts are indexed by point, while the
// compatible sets are indexed by edge of the respective graph.
void MaxCommonSubgraph::RePoint::setSizes(int points, int edges_g1, int edges_g2)
{
   neighbours.resize(points);
   neighbours.zeroFill();
   conflicts.resize(points);
   conflicts.zeroFill();
   compatible_g1.resize(edges_g1);
   compatible_g1.zeroFill();
   compatible_g2.resize(edges_g2);
   compatible_g2.zeroFill();
}

// The cancellation handler is fetched once here and used for the whole search. A negative
// max_iterations means no limit.
MaxCommonSubgraph::ReGraph::ReGraph()
    : cb_exact_solution(nullptr), exact_solution_userdata(nullptr), _cancellation_handler(getCancellationHandler()),
      _point_count(0), _iterations(0), max_iterations(-1), _size_g1(0), _size_g2(0), _unseeded(true), _stopped(false),
      _graph_g1(nullptr), _graph_g2(nullptr)
{
}

MaxCommonSubgraph::ReGraph::ReGraph(MaxCommonSubgraph &mcs) : ReGraph()
{
   max_iterations = mcs.exact_max_iterations;
}

MaxCommonSubgraph::ReGraph::~ReGraph()
{
}

// The sizes are ends of the edge index range, not edge counts, so edge indices can be used
// directly as bit positions even when there are holes.
void MaxCommonSubgraph::ReGraph::setSizes(int edges_g1, int edges_g2)
{
   _size_g1 = edges_g1;
   _size_g2 = edges_g2;
}

void MaxCommonSubgraph::ReGraph::clear()
{
   _points.clear();
   _solutions.clear();
}

// Linear scan over the points. A result of -1 means that the conditions refused this edge pair
// when the points were built.
int MaxCommonSubgraph::ReGraph::getPointIndex(int edge_g1, int edge_g2) const
{
   for (int i = 0; i < _points.size(); i++)
   {
      const RePoint &p = *_points[i];
      if (p.edge_g1 == edge_g1 && p.edge_g2 == edge_g2)
         return i;
   }
   return -1;
}

namespace
{

// Allocates one zeroed set per search level up front, so that parse can overwrite the levels in
// place as it goes up and down.
void _prepareLevels(ObjArray<Dbitset> &levels, int depth, int nbits)
{
   levels.resize(depth);
   for (int i = 0; i < depth; i++)
   {
      levels[i].resize(nbits);
      levels[i].zeroFill();
   }
}

} // namespace

// Backtracking search with an explicit stack: level k describes a set of k points, and xk[k] is
// the candidate last tried there. Trying candidate v fills level k + 1 from level k, then either
// descends, reports a set that cannot grow, or moves on to the next candidate. On return the
// solution list holds the sets that survived _solution.
void MaxCommonSubgraph::ReGraph::parse(bool unseeded)
{
   _point_count = _points.size();
   _unseeded = unseeded;

   const int np = _point_count;
   const int e1 = _size_g1;
   const int e2 = _size_g2;
   // Each point of a set uses an edge of its own in both graphs, so a set has at most as many
   // points as the smaller size. With sizes 5 and 8 there are 6 levels, from the empty set at 0 to
   // 5 points.
   const int depth = (e1 < e2 ? e1 : e2) + 1;

   TAVREL_POOL_LOCAL(Dbitset, bound_g1);
   TAVREL_POOL_LOCAL(Dbitset, bound_g2);
   TAVREL_POOL_LOCAL(ObjArray<Dbitset>, traversed);
   TAVREL_POOL_LOCAL(ObjArray<Dbitset>, extension);
   TAVREL_POOL_LOCAL(ObjArray<Dbitset>, forbidden);
   TAVREL_POOL_LOCAL(ObjArray<Dbitset>, traversed_g1);
   TAVREL_POOL_LOCAL(ObjArray<Dbitset>, traversed_g2);
   TAVREL_POOL_LOCAL(ObjArray<Dbitset>, allowed_g1);
   TAVREL_POOL_LOCAL(ObjArray<Dbitset>, allowed_g2);
   TAVREL_POOL_LOCAL(Array<int>, xk);

   bound_g1.resize(e1);
   bound_g1.zeroFill();
   bound_g2.resize(e2);
   bound_g2.zeroFill();

   _prepareLevels(traversed, depth, np);
   _prepareLevels(extension, depth, np);
   _prepareLevels(forbidden, depth, np);
   _prepareLevels(traversed_g1, depth, e1);
   _prepareLevels(allowed_g1, depth, e1);
   _prepareLevels(traversed_g2, depth, e2);
   _prepareLevels(allowed_g2, depth, e2);
   xk.clear_resize(depth);
   xk.fffill();

   // Level 0 is the empty set, from which any point may start and where no edge is excluded yet.
   extension[0].set();
   allowed_g1[0].set();
   allowed_g2[0].set();

   // Vertex correspondence of the current point set. A set of two or more
   // connected points fixes the image of every end of its edges; a
   // candidate that disagrees with it (only possible where a triangle
   // meets a three-edge star) is forbidden for the rest of the branch, as
   // the correspondence only grows along a branch.
   const bool track = _graph_g1 != nullptr && _graph_g2 != nullptr;
   TAVREL_POOL_LOCAL(Array<int>, ends);
   TAVREL_POOL_LOCAL(Array<int>, image);
   TAVREL_POOL_LOCAL(Array<int>, preimage);
   TAVREL_POOL_LOCAL(Array<int>, added);
   TAVREL_POOL_LOCAL(Array<int>, added_count);
   if (track)
   {
      ends.clear_resize(4 * np);
      for (int p = 0; p < np; p++)
      {
         const Edge &a = _graph_g1->getEdge(_points[p]->edge_g1);
         const Edge &b = _graph_g2->getEdge(_points[p]->edge_g2);
         ends[4 * p] = a.begin;
         ends[4 * p + 1] = a.end;
         ends[4 * p + 2] = b.begin;
         ends[4 * p + 3] = b.end;
      }
      image.clear_resize(_graph_g1->vertexEnd());
      image.fffill();
      preimage.clear_resize(_graph_g2->vertexEnd());
      preimage.fffill();
      // Three slots per level are enough: the second point fixes two touching edges with three
      // vertices, and later points add fewer. The extra level is needed because the loop clears
      // level k + 1.
      added.clear_resize(3 * (depth + 1));
      added_count.clear_resize(depth + 1);
      added_count.zerofill();
   }
   int *im = image.data();
   int *pre = preimage.data();

   // Clears the vertices first mapped at this level. The reverse entry has to go first, as it is
   // found through the forward one.
   auto undo = [&](int level) {
      for (int i = 0; i < added_count[level]; i++)
      {
         int a = added[3 * level + i];
         pre[im[a]] = -1;
         im[a] = -1;
      }
      added_count[level] = 0;
   };
   // Vertices mapped at an earlier level are not recorded again, so undoing this level leaves them
   // in place.
   auto assign = [&](int level, int a, int b) {
      if (im[a] != -1)
         return;
      im[a] = b;
      pre[b] = a;
      added[3 * level + added_count[level]++] = a;
   };
   // maps point p with its first-graph end a taken onto second-graph end b
   auto assignPoint = [&](int level, int p, int a, int b) {
      const int *e = ends.data() + 4 * p;
      assign(level, a, b);
      assign(level, e[0] == a ? e[1] : e[0], e[2] == b ? e[3] : e[2]);
   };
   // Tries both orientations of the edge pair. An end fits if it already maps to the wanted
   // vertex, or if both it and that vertex are free. With 4 mapped to 7, the pair (4,5) with (8,7)
   // fails straight but fits flipped, provided 5 and 8 are free.
   auto consistent = [&](int p) -> bool {
      const int *e = ends.data() + 4 * p;
      for (int flip = 0; flip < 2; flip++)
      {
         int b0 = flip ? e[3] : e[2];
         int b1 = flip ? e[2] : e[3];
         bool ok0 = im[e[0]] != -1 ? im[e[0]] == b0 : pre[b0] == -1;
         bool ok1 = im[e[1]] != -1 ? im[e[1]] == b1 : pre[b1] == -1;
         if (ok0 && ok1)
            return true;
      }
      return false;
   };

   // The candidates are checked when they are reached: those of a level
   // when it is scanned, and those of a new level as far as needed to see
   // whether the set can still grow. A skipped candidate goes into the
   // level's forbidden set like a tried one.
   int k = 0;
   while (k >= 0)
   {
      // back at level k: drop what the last candidate of level k mapped
      if (track)
         undo(k + 1);
      // Resumes just after the last candidate; a freshly entered level has xk = -1 and so starts
      // at bit 0.
      int v = extension[k].nextSetBit(xk[k] + 1);
      if (track && k >= 2)
         while (v != -1 && !consistent(v))
         {
            forbidden[k].set(v);
            v = extension[k].nextSetBit(v + 1);
         }
      xk[k] = v;
      // A stop request is not an immediate exit: each pass steps one level up until k drops below
      // zero.
      if (v == -1 || _stopped)
      {
         k--;
         continue;
      }

      const RePoint &point = *_points[v];
      const int n = k + 1;

      // The new level inherits all earlier exclusions and adds the conflicts of v, while the
      // allowed edges shrink to those compatible with every chosen point.
      forbidden[n].bsOrBs(forbidden[k], point.conflicts);
      allowed_g1[n].bsAndBs(allowed_g1[k], point.compatible_g1);
      allowed_g2[n].bsAndBs(allowed_g2[k], point.compatible_g2);
      // traversed[k] is empty only at the first level
      if (k > 0)
         extension[n].bsOrBs(extension[k], point.neighbours);
      else
         extension[n].copy(point.neighbours);
      // This also removes v itself, because each point is marked as conflicting with itself.
      extension[n].andNotWith(forbidden[n]);
      traversed[n].copy(traversed[k]);
      traversed[n].set(v);
      traversed_g1[n].copy(traversed_g1[k]);
      traversed_g1[n].set(point.edge_g1);
      traversed_g2[n].copy(traversed_g2[k]);
      traversed_g2[n].set(point.edge_g2);
      // Once v has been tried here, later candidates of this level must not bring it back, or the
      // same set would be reached again in another order.
      forbidden[k].set(v);

      bool grows;
      if (track)
      {
         if (k == 1)
         {
            // the second point fixes the orientation of both
            int first = xk[0];
            const int *e = ends.data() + 4 * v;
            const int *f = ends.data() + 4 * first;
            int u = (e[0] == f[0] || e[0] == f[1]) ? e[0] : e[1];
            int w = (e[2] == f[2] || e[2] == f[3]) ? e[2] : e[3];
            assignPoint(n, first, u, w);
            assignPoint(n, v, u, w);
         }
         else if (k >= 2)
         {
            // The candidate touches the current set, so at least one of its ends already has an
            // image, and that end decides the orientation.
            const int *e = ends.data() + 4 * v;
            if (im[e[0]] != -1)
               assignPoint(n, v, e[0], im[e[0]]);
            else
               assignPoint(n, v, e[1], im[e[1]]);
         }
         int q = extension[n].nextSetBit(0);
         if (n >= 2)
            while (q != -1 && !consistent(q))
            {
               forbidden[n].set(q);
               q = extension[n].nextSetBit(q + 1);
            }
         grows = q != -1;
      }
      else
         grows = extension[n].nextSetBit(0) != -1;

      if (grows)
      {
         // The edges still allowed plus those already used limit what this branch can reach. The
         // used ones must be added because a point's own edges are not in its compatible sets.
         bound_g1.bsOrBs(allowed_g1[n], traversed_g1[n]);
         bound_g2.bsOrBs(allowed_g2[n], traversed_g2[n]);
         if (_mustContinue(bound_g1, bound_g2))
         {
            // The limit is checked before a descent, so a search that needs
            // exactly max_iterations descents still completes and does not
            // report itself as stopped.
            if (max_iterations >= 0 && _iterations >= max_iterations)
            {
               _stopped = true;
               continue;
            }
            // One descent counts as one iteration, and cancellation is polled at every tenth of
            // them.
            _iterations++;
            if (_iterations % 10 == 0 && _cancellation_handler != nullptr && _cancellation_handler->isCancelled())
               throw Error("mcs search was cancelled: %s", _cancellation_handler->cancelledRequestMessage());
            k = n;
            xk[k] = -1;
         }
         else
            xk[n] = -1;
      }
      else
      {
         // No candidate is left, so the set is maximal and is offered to the solution list.
         _solution(traversed[n], traversed_g1[n], traversed_g2[n]);
         xk[n] = -1;
      }
   }
}

// Decides whether a branch can still beat the known solutions. The list runs from large to small,
// so the first solution with fewer edges than the bound ends the scan: nothing after it can
// contain the bound either. With bounds of 7 and 5 edges, b is 5 and a solution of 4 edges means
// go on. A bound contained in a known solution, in either graph, cuts the branch.
bool MaxCommonSubgraph::ReGraph::_mustContinue(const Dbitset &bound_g1, const Dbitset &bound_g2) const
{
   int b1 = bound_g1.bitsNumber();
   int b2 = bound_g2.bitsNumber();
   int b = b1 < b2 ? b1 : b2;

   for (int i = _solutions.begin(); i != _solutions.end(); i = _solutions.next(i))
   {
      const Solution &s = _solutions[i];
      if (s.edge_count < b)
         return true;
      if (bound_g1.isSubsetOf(s.edges_g1) || bound_g2.isSubsetOf(s.edges_g2))
         return false;
   }
   return true;
}

// Offers a maximal set to the list, which is kept from large to small. A larger solution covering
// the new edges in either graph rejects it, while solutions no larger that it covers are removed.
// The new set then goes after the last larger solution, or before the first remaining one that is
// not larger.
void MaxCommonSubgraph::ReGraph::_solution(const Dbitset &points, Dbitset &edges_g1, Dbitset &edges_g2)
{
   int n = edges_g1.bitsNumber();
   bool dominated = false, removed = false, after = false, placed = false;
   int position = _solutions.begin();
   if (_solutions.size() == 0)
      position = -1;

   int i = _solutions.begin();
   while (i != _solutions.end())
   {
      if (dominated)
         break;
      // The successor is read first because the current node may be removed below.
      int next = _solutions.next(i);
      Solution &s = _solutions[i];

      if (s.edge_count > n)
      {
         if (edges_g1.isSubsetOf(s.edges_g1) || edges_g2.isSubsetOf(s.edges_g2))
            dominated = true;
         after = true;
         position = i;
      }
      else
      {
         bool superseded;
         // Equal edge sets count as contained, so a new set replaces an equivalent one instead of
         // piling up beside it. With a seed, the points themselves must be contained too, so only
         // a set that extends the seed replaces it.
         if (_unseeded)
            superseded = s.edges_g1.isSubsetOf(edges_g1) || s.edges_g2.isSubsetOf(edges_g2);
         else
            superseded = s.edges_g1.isSubsetOf(edges_g1) && s.edges_g2.isSubsetOf(edges_g2) &&
                         s.points.isSubsetOf(points);
         if (superseded)
         {
            _solutions.remove(i);
            removed = true;
         }
         else if (!after && !placed)
         {
            position = i;
            placed = true;
         }
      }
      i = next;
   }

   if (dominated)
      return;
   // In a seeded search a set that replaced nothing does not grow out of a listed solution and is
   // left out.
   if (_unseeded || removed)
      insertSolution(position, after, points, edges_g1, edges_g2, n);
}

// Stores copies of the sets and then reports the solution to the callback, if there is one. The
// position is ignored while the list is empty. The callback gets an edge map in which unmapped
// edges are -1, with null in place of the other maps, and a return value of 0 stops the search.
void MaxCommonSubgraph::ReGraph::insertSolution(int position, bool after, const Dbitset &points,
                                                const Dbitset &edges_g1, const Dbitset &edges_g2, int edge_count)
{
   int idx;
   if (_solutions.size() == 0)
      idx = _solutions.add();
   else if (after)
      idx = _solutions.insertAfter(position);
   else
      idx = _solutions.insertBefore(position);

   Solution &s = _solutions[idx];
   s.points.copy(points);
   s.edges_g1.copy(edges_g1);
   s.edges_g2.copy(edges_g2);
   s.edge_count = edge_count;

   if (cb_exact_solution != nullptr)
   {
      TAVREL_POOL_LOCAL(Array<int>, sub_edge_map);
      sub_edge_map.clear_resize(_size_g1);
      sub_edge_map.fffill();
      for (int p = points.nextSetBit(0); p != -1; p = points.nextSetBit(p + 1))
      {
         const RePoint &point = *_points[p];
         sub_edge_map[point.edge_g1] = point.edge_g2;
      }
      if (cb_exact_solution(nullptr, sub_edge_map.data(), nullptr, exact_solution_userdata) == 0)
         _stopped = true;
   }
}

// ---------------------------------------------------------------------------
// Resolution graph construction, input mapping, solution maps

MaxCommonSubgraph::ReCreation::ReCreation(ReGraph &regraph, MaxCommonSubgraph &mcs) : _regraph(regraph), _mcs(mcs)
{
}

// The points must be complete before the relations are built, since each point's bit sets are
// sized by the number of points.
void MaxCommonSubgraph::ReCreation::createRegraph()
{
   _regraph.clear();
   _regraph._graph_g1 = _mcs._subgraph;
   _regraph._graph_g2 = _mcs._supergraph;

   CancellationHandler *handler = _regraph._cancellation_handler;
   if (handler != nullptr && handler->isCancelled())
      throw Error("mcs search was cancelled: %s", handler->cancelledRequestMessage());

   _nodeConstructor();
   _edgesConstructor();
}

// Creates a point for each edge pair that passes the conditions. Graphs with 3 and 4 edges give at
// most 12 points, and the bit sets of the search grow with that number.
void MaxCommonSubgraph::ReCreation::_nodeConstructor()
{
   Graph &g1 = *_mcs._subgraph;
   Graph &g2 = *_mcs._supergraph;

   for (int e1 = g1.edgeBegin(); e1 != g1.edgeEnd(); e1 = g1.edgeNext(e1))
      for (int e2 = g2.edgeBegin(); e2 != g2.edgeEnd(); e2 = g2.edgeNext(e2))
         if (_mcs._getEdgeColorCondition(g1, g2, e1, e2))
            _regraph._points.add(new RePoint(e1, e2));
}

// Two points are compatible if they use different edges in both graphs and these edges touch in
// both graphs or in neither. All other pairs conflict. Compatible points whose edges touch are
// also neighbours, which is what keeps the sets grown by parse connected.
void MaxCommonSubgraph::ReCreation::_edgesConstructor()
{
   Graph &g1 = *_mcs._subgraph;
   Graph &g2 = *_mcs._supergraph;
   const int e1_end = g1.edgeEnd();
   const int e2_end = g2.edgeEnd();
   const int np = _regraph._points.size();

   _regraph.setSizes(e1_end, e2_end);
   for (int i = 0; i < np; i++)
   {
      RePoint &p = *_regraph._points[i];
      p.setSizes(np, e1_end, e2_end);
      // The conflict with itself keeps a point out of its own extension set.
      p.conflicts.set(i);
   }

   for (int i = 0; i < np; i++)
   {
      RePoint &pi = *_regraph._points[i];
      const int a = pi.edge_g1;
      const int b = pi.edge_g2;
      for (int j = i + 1; j < np; j++)
      {
         RePoint &pj = *_regraph._points[j];
         const int c = pj.edge_g1;
         const int d = pj.edge_g2;

         // the common-vertex test is asked once per pair; the conditions are
         // pure, so asking again could not change the answer
         bool compatible = b != d && a != c && _hasCommonSymbol(a, c, b, d);
         if (!compatible)
         {
            pi.conflicts.set(j);
            pj.conflicts.set(i);
            continue;
         }
         // Asking the first graph is enough, because compatible pairs touch in the second graph
         // exactly when they touch in the first.
         if (_hasCommonVertex(a, c, g1))
         {
            pi.neighbours.set(j);
            pj.neighbours.set(i);
         }
         // Each point records the edges of its compatible partners; parse intersects these sets to
         // bound a branch.
         pi.compatible_g1.set(c);
         pi.compatible_g2.set(d);
         pj.compatible_g1.set(a);
         pj.compatible_g2.set(b);
      }
   }
}

int MaxCommonSubgraph::ReCreation::_getCommonVertex(int x, int y, Graph &graph) const
{
   const Edge &ex = graph.getEdge(x);
   const Edge &ey = graph.getEdge(y);
   if (ex.begin == ey.begin)
      return ey.begin;
   if (ex.end == ey.begin)
      return ey.begin;
   if (ex.begin == ey.end)
      return ey.end;
   if (ex.end == ey.end)
      return ey.end;
   return -1;
}

bool MaxCommonSubgraph::ReCreation::_hasCommonVertex(int x, int y, Graph &graph) const
{
   return _getCommonVertex(x, y, graph) != -1;
}

// The edges a and c belong to the first graph, b and d to the second. If both pairs touch, the
// shared vertices must also satisfy the vertex condition; touching in one graph alone is a
// mismatch.
bool MaxCommonSubgraph::ReCreation::_hasCommonSymbol(int a, int c, int b, int d) const
{
   Graph &g1 = *_mcs._subgraph;
   Graph &g2 = *_mcs._supergraph;
   int u = _getCommonVertex(a, c, g1);
   int w = _getCommonVertex(b, d, g2);

   if (w == -1)
      return u == -1;
   if (u == -1)
      return false;
   if (_mcs.cb_vertex_condition == nullptr)
      return true;
   return _mcs.cb_vertex_condition(g1, g2, nullptr, u, w, _mcs.userdata);
}

// Turns the input map into seed solutions and returns true if none was inserted, which parse takes
// as an unseeded search. The map is indexed by vertices of the first graph, with negative entries
// for unmapped ones. An empty map or one without mapped vertices seeds nothing.
bool MaxCommonSubgraph::ReCreation::setMapping()
{
   Graph &g1 = *_mcs._subgraph;
   Graph &g2 = *_mcs._supergraph;
   const Array<int> &m = _mcs.exact_input_map;

   if (m.size() == 0)
      return true;

   int count = 0, x = -1;
   for (int i = g1.vertexBegin(); i != g1.vertexEnd(); i = g1.vertexNext(i))
      if (m[i] >= 0)
      {
         count++;
         x = i;
      }

   if (count == 0)
      return true;
   // With two or more mapped vertices the map itself may already determine edges.
   if (count >= 2)
      return insertSolution(m);

   // One mapped vertex determines no edge, so each acceptable pairing of a neighbour of x with a
   // neighbour of y is tried as a seed. With 2 and 3 neighbours, that is up to 6 seeds.
   int y = m[x];
   bool result = true;
   TAVREL_POOL_LOCAL(Array<int>, mapping);

   const Vertex &vx = g1.getVertex(x);
   const Vertex &vy = g2.getVertex(y);
   for (int i = vx.neiBegin(); i != vx.neiEnd(); i = vx.neiNext(i))
   {
      int s = vx.neiVertex(i);
      int e1 = vx.neiEdge(i);
      for (int j = vy.neiBegin(); j != vy.neiEnd(); j = vy.neiNext(j))
      {
         int t = vy.neiVertex(j);
         int e2 = vy.neiEdge(j);
         if (_mcs.cb_vertex_condition != nullptr && !_mcs.cb_vertex_condition(g1, g2, nullptr, s, t, _mcs.userdata))
            continue;
         if (_mcs.cb_edge_condition != nullptr && !_mcs.cb_edge_condition(g1, g2, e1, e2, _mcs.userdata))
            continue;
         // Starting from a fresh copy keeps the previous neighbour pairing out of this seed.
         mapping.copy(m);
         mapping[s] = t;
         bool none = insertSolution(mapping);
         result = result && none;
      }
   }
   return result;
}

// Collects the edges whose two ends are mapped and that have a counterpart in the second graph,
// and inserts them as one solution. Each edge is met from both ends, which is harmless since it
// sets the same bits. Returns true if no edge was found and nothing was inserted.
bool MaxCommonSubgraph::ReCreation::insertSolution(const Array<int> &map)
{
   Graph &g1 = *_mcs._subgraph;
   Graph &g2 = *_mcs._supergraph;

   TAVREL_POOL_LOCAL(Dbitset, seed_points);
   TAVREL_POOL_LOCAL(Dbitset, seed_g1);
   TAVREL_POOL_LOCAL(Dbitset, seed_g2);
   seed_points.resize(_regraph._points.size());
   seed_points.zeroFill();
   seed_g1.resize(g1.edgeEnd());
   seed_g1.zeroFill();
   seed_g2.resize(g2.edgeEnd());
   seed_g2.zeroFill();

   for (int i = g1.vertexBegin(); i != g1.vertexEnd(); i = g1.vertexNext(i))
   {
      if (map[i] == -1)
         continue;
      for (int j = g1.vertexBegin(); j != g1.vertexEnd(); j = g1.vertexNext(j))
      {
         if (j == i || map[j] == -1)
            continue;
         int e1 = g1.findEdgeIndex(i, j);
         if (e1 == -1)
            continue;
         int e2 = g2.findEdgeIndex(map[i], map[j]);
         if (e2 == -1)
            continue;
         int p = _regraph.getPointIndex(e1, e2);
         // The edge exists in both graphs, but the conditions refused the pair, so the input map
         // contradicts them.
         if (p == -1)
            throw Error("input mapping incorrect");
         seed_points.set(p);
         seed_g1.set(e1);
         seed_g2.set(e2);
      }
   }

   if (seed_points.nextSetBit(0) == -1)
      return true;

   _regraph.insertSolution(_regraph._solutions.begin(), true, seed_points, seed_g1, seed_g2, seed_g1.bitsNumber());
   return false;
}

// Chooses the direction for a pair that no touching pair fixes. The input map decides if it sends
// an end of a to an end of b, and otherwise the vertex condition on the two begin vertices does.
// For a = (2,3), b = (8,9) and 2 given as 9, the pair is reversed and 3 goes to 8. The size checks
// cover an empty input map.
void MaxCommonSubgraph::ReCreation::_orientPoint(const RePoint &point, Array<int> &v_map) const
{
   Graph &g1 = *_mcs._subgraph;
   Graph &g2 = *_mcs._supergraph;
   const Edge &a = g1.getEdge(point.edge_g1);
   const Edge &b = g2.getEdge(point.edge_g2);
   const Array<int> &fixed = _mcs.exact_input_map;

   bool straight;
   if (a.begin < fixed.size() && (fixed[a.begin] == b.begin || fixed[a.begin] == b.end))
      straight = fixed[a.begin] == b.begin;
   else if (a.end < fixed.size() && (fixed[a.end] == b.begin || fixed[a.end] == b.end))
      straight = fixed[a.end] == b.end;
   else
      straight = _mcs.cb_vertex_condition == nullptr ||
                 _mcs.cb_vertex_condition(g1, g2, nullptr, a.begin, b.begin, _mcs.userdata);

   if (straight)
   {
      v_map[a.begin] = b.begin;
      v_map[a.end] = b.end;
   }
   else
   {
      v_map[a.begin] = b.end;
      v_map[a.end] = b.begin;
   }
}

// Derives the vertex map from a set of points. Where two edges touch, their shared vertex goes to
// the shared vertex of the images, and the far ends follow from it. Vertices outside the set stay
// -1.
void MaxCommonSubgraph::ReCreation::setCorrespondence(const Dbitset &points, Array<int> &v_map) const
{
   Graph &g1 = *_mcs._subgraph;
   Graph &g2 = *_mcs._supergraph;

   v_map.clear_resize(g1.vertexEnd());
   v_map.fffill();

   int first = points.nextSetBit(0);
   if (first == -1)
      return;

   // A lone edge has no partner to fix its direction.
   if (points.nextSetBit(first + 1) == -1)
   {
      _orientPoint(*_regraph._points[first], v_map);
      return;
   }

   for (int p = first; p != -1; p = points.nextSetBit(p + 1))
   {
      const RePoint &pp = *_regraph._points[p];
      const Edge &p1 = g1.getEdge(pp.edge_g1);
      const Edge &p2 = g2.getEdge(pp.edge_g2);
      for (int q = first; q != -1; q = points.nextSetBit(q + 1))
      {
         if (q == p)
            continue;
         const RePoint &qq = *_regraph._points[q];
         int u = _getCommonVertex(pp.edge_g1, qq.edge_g1, g1);
         if (u == -1)
            continue;
         int w = _getCommonVertex(pp.edge_g2, qq.edge_g2, g2);
         // only an inconsistent input map can pair edges that touch in the
         // first graph with edges that do not touch in the second
         if (w == -1)
            continue;
         const Edge &q1 = g1.getEdge(qq.edge_g1);
         const Edge &q2 = g2.getEdge(qq.edge_g2);
         v_map[u] = w;
         v_map[p1.begin == u ? p1.end : p1.begin] = (p2.begin == w ? p2.end : p2.begin);
         v_map[q1.begin == u ? q1.end : q1.begin] = (q2.begin == w ? q2.end : q2.begin);
      }
   }

   // A seed built from the input map may hold edges that touch no other
   // edge of the set; map their ends too, so that every mapped edge has
   // mapped ends.
   for (int p = first; p != -1; p = points.nextSetBit(p + 1))
   {
      const RePoint &pp = *_regraph._points[p];
      const Edge &p1 = g1.getEdge(pp.edge_g1);
      if (v_map[p1.begin] == -1 && v_map[p1.end] == -1)
         _orientPoint(pp, v_map);
   }
}

// Keeps the images of vertices that are ends of a mapped edge and resets the others to -1, so that
// leaving out an edge does not leave stray mapped vertices behind.
void MaxCommonSubgraph::ReCreation::_dropUnsupportedVertices(Array<int> &v_map, const Array<int> &e_map) const
{
   Graph &g1 = *_mcs._subgraph;
   TAVREL_POOL_LOCAL(Array<int>, keep);
   keep.clear_resize(v_map.size());
   keep.zerofill();
   for (int e = g1.edgeBegin(); e != g1.edgeEnd(); e = g1.edgeNext(e))
      if (e_map[e] >= 0)
      {
         const Edge &edge = g1.getEdge(e);
         keep[edge.begin] = 1;
         keep[edge.end] = 1;
      }
   for (int v = 0; v < v_map.size(); v++)
      if (keep[v] == 0)
         v_map[v] = -1;
}

// Rebuilds _solution_maps from the solution list and returns the number of records. Each edge pair
// is checked against the derived vertex map before it is entered.
int MaxCommonSubgraph::ReCreation::createSolutionMaps()
{
   Graph &g1 = *_mcs._subgraph;
   TAVREL_POOL_LOCAL(Array<int>, v_map);
   TAVREL_POOL_LOCAL(Array<int>, e_map);

   _mcs._clearSolutionMaps();

   ObjList<Solution> &list = _regraph._solutions;
   for (int i = list.begin(); i != list.end(); i = list.next(i))
   {
      Solution &s = list[i];
      setCorrespondence(s.points, v_map);
      e_map.clear_resize(g1.edgeEnd());
      e_map.fffill();
      bool dropped = false;
      for (int p = s.points.nextSetBit(0); p != -1; p = s.points.nextSetBit(p + 1))
      {
         const RePoint &point = *_regraph._points[p];
         const Edge &a = g1.getEdge(point.edge_g1);
         const Edge &b = _mcs._supergraph->getEdge(point.edge_g2);
         int ia = v_map[a.begin], ib = v_map[a.end];
         // Pairwise compatible edge pairs can still disagree on vertices
         // (a triangle against a three-edge star); such an edge is left out
         // rather than reported with ends mapped elsewhere.
         if ((ia == b.begin && ib == b.end) || (ia == b.end && ib == b.begin))
            e_map[point.edge_g1] = point.edge_g2;
         else
            dropped = true;
      }
      if (dropped)
         _dropUnsupportedVertices(v_map, e_map);
      _mcs._addSolutionMap(v_map, e_map);
   }

   // Sorting comes last, as getMaxSolutionMap relies on the best record being first.
   _mcs._sortSolutionMaps();
   return _mcs._solution_maps.size();
}

// Lists the edges in ascending order and their end vertices without repeats; the set takes care of
// vertices shared by several edges.
void MaxCommonSubgraph::ReCreation::_createList(const Dbitset &edges, Graph &graph, Array<int> &vertices,
                                                Array<int> &edge_list) const
{
   RedBlackSet<int> ends;
   vertices.clear();
   edge_list.clear();
   for (int e = edges.nextSetBit(0); e != -1; e = edges.nextSetBit(e + 1))
   {
      edge_list.push(e);
      const Edge &edge = graph.getEdge(e);
      ends.findOrInsert(edge.begin);
      ends.findOrInsert(edge.end);
   }
   for (int i = ends.begin(); i != ends.end(); i = ends.next(i))
      vertices.push(ends.key(i));
}

// Entry i of both lists describes solution i in the order of the search's own list, which can
// differ from the sorted order of _solution_maps.
void MaxCommonSubgraph::ReCreation::getSolutionListsSub(ObjArray<Array<int>> &v_lists,
                                                        ObjArray<Array<int>> &e_lists) const
{
   v_lists.clear();
   e_lists.clear();
   const ObjList<Solution> &list = _regraph._solutions;
   for (int i = list.begin(); i != list.end(); i = list.next(i))
      _createList(list[i].edges_g1, *_mcs._subgraph, v_lists.push(), e_lists.push());
}

void MaxCommonSubgraph::ReCreation::getSolutionListsSuper(ObjArray<Array<int>> &v_lists,
                                                          ObjArray<Array<int>> &e_lists) const
{
   v_lists.clear();
   e_lists.clear();
   const ObjList<Solution> &list = _regraph._solutions;
   for (int i = list.begin(); i != list.end(); i = list.next(i))
      _createList(list[i].edges_g2, *_mcs._supergraph, v_lists.push(), e_lists.push());
}

// The order matters: the points must exist before setMapping can look them up, and its result
// tells parse how to treat new solutions. A search stopped early still delivers what it had found,
// with exact_stopped set.
void MaxCommonSubgraph::findExactMCS()
{
   // a run settled without a search, or cut short by an error, must not
   // report the stop of an earlier run
   exact_stopped = false;

   if (_findTrivialMcs())
      return;

   ReGraph regraph(*this);
   regraph.max_iterations = exact_max_iterations;

   ReCreation creation(regraph, *this);
   creation.createRegraph();

   bool unseeded = creation.setMapping();

   // The callback is set after seeding, so seeds built from the input map are not reported as
   // found solutions.
   regraph.cb_exact_solution = cb_exact_solution;
   regraph.exact_solution_userdata = exact_solution_userdata;

   regraph.parse(unseeded);

   exact_stopped = regraph._stopped;
   exact_solution_count = creation.createSolutionMaps();
}

// ---------------------------------------------------------------------------
// Substructure search

SubstructureMcs::SubstructureMcs()
    : cb_match_edge(nullptr), cb_match_vertex(nullptr), userdata(nullptr), _sub(nullptr), _super(nullptr),
      _invert(false)
{
}

SubstructureMcs::SubstructureMcs(Graph &graph1, Graph &graph2) : SubstructureMcs()
{
   setGraphs(graph1, graph2);
}

SubstructureMcs::~SubstructureMcs()
{
}

// The graph with fewer vertices becomes the pattern, and fewer edges decide a tie: 5 vertices each
// with 5 and 4 edges makes the second graph the pattern. If both counts are equal, the second
// graph is the pattern as well. _invert records that the roles were swapped.
void SubstructureMcs::setGraphs(Graph &graph1, Graph &graph2)
{
   int v1 = graph1.vertexCount(), v2 = graph2.vertexCount();
   int e1 = graph1.edgeCount(), e2 = graph2.edgeCount();

   if (v1 < v2 || (v1 == v2 && e1 < e2))
   {
      _sub = &graph1;
      _super = &graph2;
      _invert = false;
   }
   else
   {
      _sub = &graph2;
      _super = &graph1;
      _invert = true;
   }
}

// Returning 0 ends the enumeration at the first embedding, and searchSubstructure takes a zero
// result from process as found.
int SubstructureMcs::_embedding(Graph &, Graph &, int *, int *, void *)
{
   return 0;
}

// Returns whether the smaller graph embeds in the larger, and fills the map if one is given. On
// failure the map is left as it was. Throws if the graphs have not been set.
bool SubstructureMcs::searchSubstructure(Array<int> *map)
{
   if (_sub == nullptr || _super == nullptr)
      throw MaxCommonSubgraph::Error("internal AAM error: not initialized sub-mcs graphs");

   EmbeddingEnumerator emb_enum(*_super);
   emb_enum.setSubgraph(*_sub);
   emb_enum.cb_match_vertex = cb_match_vertex;
   emb_enum.cb_match_edge = cb_match_edge;
   emb_enum.userdata = userdata;
   emb_enum.cb_embedding = _embedding;

   if (emb_enum.process())
      return false;

   if (map == nullptr)
      return true;

   // Whichever graph is the pattern, the map is indexed by the vertices of the graph passed first
   // to setGraphs, so callers need not know about the swap.
   if (!_invert)
   {
      const int *core = emb_enum.getSubgraphMapping();
      map->clear_resize(_sub->vertexEnd());
      map->fffill();
      for (int v = _sub->vertexBegin(); v != _sub->vertexEnd(); v = _sub->vertexNext(v))
         (*map)[v] = core[v];
   }
   else
   {
      const int *core = emb_enum.getSupergraphMapping();
      map->clear_resize(_super->vertexEnd());
      map->fffill();
      for (int v = _super->vertexBegin(); v != _super->vertexEnd(); v = _super->vertexNext(v))
         (*map)[v] = core[v];
   }
   return true;
}

} // namespace tavrel
