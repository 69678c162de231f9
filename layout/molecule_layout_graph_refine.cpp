/*
 * Repairs crowding in a laid-out graph by moving whole branches about its chain bonds. Each round
 * gathers the chain bonds on paths between atoms that are too close, tries mirror flips and, if
 * none helps, small turns and shortenings; the best trial becomes the base of the next round.
 * RefinementState objects hold the base, best and trial coordinates, so the graph is written only
 * when the search is over. Afterwards the drawing is flattened if no vertex is fixed, and terminal
 * bonds that meet are separated in the graph's own positions.
 */
#include "foundation/cancellation_handler.h"
#include "foundation/red_black.h"
#include "foundation/reusable_obj.h"
#include "graph/biconnected_decomposer.h"
#include "graph/filter.h"
#include "graph/path_enumerator.h"
#include "layout/molecule_layout_graph.h"
#include "layout/refinement_state.h"
#include "molecule/base_molecule.h"

namespace tavrel
{

namespace
{

// Reaches the callbacks through the enumerator's context pointer. edges gathers results over all
// pairs of a round, while iteration_count starts at zero for each pair.
struct PathContext
{
   MoleculeLayoutGraph *graph;
   RedBlackSet<int> *edges;
   int iteration_count;
   int max_iterations;
};

} // namespace

// Flips and turns leave such bonds alone, so their drawn configuration is not disturbed by a move
// about them. Without a molecule no bond counts as one.
bool MoleculeLayoutGraph::_isCisTransEdge(int edge) const
{
   return _molecule != nullptr && _molecule->cis_trans.getParity(_bondOf(edge)) != 0;
}

bool MoleculeLayoutGraph::_path_handle(Graph &graph, const Array<int> &, const Array<int> &edges, void *context)
{
   PathContext &ctx = *(PathContext *)context;
   const MoleculeLayoutGraph &layout = (const MoleculeLayoutGraph &)graph;

   // Every simple path between the two crosses the same chain edges.
   for (int i = 0; i < edges.size(); i++)
   {
      int e = edges[i];

      // Cutting a ring bond does not split the graph, so it has no branch to move.
      if (layout._layout_edges[e].is_cyclic)
         continue;

      // A bond with both ends fixed is never offered for a move; with one free end it still is.
      if (layout._n_fixed > 0)
      {
         const Edge &edge = layout.getEdge(e);

         if (layout._fixed_vertices[edge.begin] && layout._fixed_vertices[edge.end])
            continue;
      }

      ctx.edges->findOrInsert(e);
   }

   return false;
}

// Work limit of one path search. With max_iterations 20 the check passes while the count is at
// most 200000 and then throws, which _refineCoordinates catches; 0 means no limit.
bool MoleculeLayoutGraph::_edge_check(Graph &, int, void *context)
{
   PathContext &ctx = *(PathContext *)context;

   if (ctx.max_iterations != 0 && ctx.iteration_count > ctx.max_iterations * 10000)
      throw Error("number of iterations exceeded %d ", ctx.max_iterations * 10000);

   ctx.iteration_count++;
   return true;
}

// Marks the vertices reachable from _first_vertex_idx without crossing edge and makes filter
// accept just these; the moves keep them in place and shift the rest. The edge must be a chain
// bond: in a ring the walk would get round to its other end, and nothing would be left to move.
void MoleculeLayoutGraph::_makeBranches(Array<int> &branch, int edge, Filter &filter) const
{
   TAVREL_POOL_LOCAL(Array<int>, dfs_stack);

   branch.clear_resize(vertexEnd());
   branch.zerofill();
   dfs_stack.clear();
   dfs_stack.push(_first_vertex_idx);

   // the side of `edge` that holds the start vertex
   while (dfs_stack.size() > 0)
   {
      int v = dfs_stack.top();
      const Vertex &vertex = getVertex(v);
      bool pushed = false;

      branch[v] = 1;

      // One unvisited neighbour is pushed at a time; the vertex stays on the stack and is looked
      // at again until it has none left.
      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      {
         if (vertex.neiEdge(i) == edge || branch[vertex.neiVertex(i)] != 0)
            continue;

         dfs_stack.push(vertex.neiVertex(i));
         pushed = true;
         break;
      }

      if (!pushed)
         dfs_stack.pop();
   }

   filter.init(branch.data(), Filter::EQUAL, 1);
}

// Turning at the middle of a linear unit would bend it. At degree 2, orders 1 and 3 or 2 and 2
// refuse the turn, while 1 and 2 allow it.
bool MoleculeLayoutGraph::_allowRotateAroundVertex(int idx) const
{
   if (_molecule == nullptr)
      return true;

   const Vertex &vertex = getVertex(idx);

   if (vertex.degree() != 2)
      return true;

   // the middle of a linear unit is never a pivot
   int o1 = _bondOrder(vertex.neiEdge(vertex.neiBegin()));
   int o2 = _bondOrder(vertex.neiEdge(vertex.neiNext(vertex.neiBegin())));

   if (o1 == 3 || o2 == 3)
      return false;

   return !(o1 == 2 && o2 == 2);
}

// Each trial starts from beg_state and is built in new_state; best_state keeps the lowest energy
// so far. Trials of one round are not stacked: only the best becomes the new base. A gain must
// exceed 0.00001, so rounding noise cannot keep the rounds going when there is no budget.
void MoleculeLayoutGraph::_refineCoordinates(const BiconnectedDecomposer &decomposer,
                                             const ObjArray<MoleculeLayoutGraph> &bc_components)
{
   RefinementState beg_state(*this);
   RefinementState best_state(*this);
   RefinementState new_state(*this);

   TAVREL_POOL_LOCAL(RedBlackSet<int>, edges);
   TAVREL_POOL_LOCAL(Array<int>, branch);
   TAVREL_POOL_LOCAL(Array<int>, components1);
   TAVREL_POOL_LOCAL(Array<int>, components2);

   const int a = vertexBegin();
   const int b = vertexNext(a);
   int watched1 = a, watched2 = b;

   beg_state.copyFromGraph();
   beg_state.calcEnergy();
   beg_state.calcDistance(a, b);
   best_state.copy(beg_state);
   new_state.copy(beg_state);

   const int max_iter = max_iterations;
   // The budget is the square of max_iterations: 20 gives 400 moves. A round and a flip cost 1
   // each, a bond in the turning stage 3. The cast widens the product before it can overflow an
   // int.
   const long long budget = (long long)max_iter * max_iter;
   const bool bounded = budget > 0;
   long long moves = 0;
   Filter filter;
   // a round passes over every pair of atoms, so each one asks
   CancellationHandler *cancellation = getCancellationHandler();

   while (true)
   {
      if (bounded && moves > budget)
         break;
      if (cancellation != nullptr && cancellation->isCancelled())
         throw Error("%s", cancellation->cancelledRequestMessage());

      moves++;
      edges.clear();

      int path_count = 0;
      bool scan_over = false;

      for (int p = vertexBegin(); p != vertexEnd() && !scan_over; p = vertexNext(p))
         for (int q = vertexNext(p); q != vertexEnd(); q = vertexNext(q))
         {
            new_state.calcDistance(p, q);

            // Both sides are squared: 0.36 stands for a distance of 0.6, and pairs further apart
            // are not crowded.
            if (new_state.dist_sq > 0.36f)
               continue;

            decomposer.getVertexComponents(p, components1);
            decomposer.getVertexComponents(q, components2);

            // inside one ring system: not a crowding to repair
            bool same_system = false;

            // A shared single-edge component does not exempt the pair, since two bonded chain
            // atoms have one in common too.
            for (int i = 0; i < components1.size() && !same_system; i++)
               for (int j = 0; j < components2.size(); j++)
                  if (components1[i] == components2[j] && !bc_components[components1[i]].isSingleEdge())
                  {
                     same_system = true;
                     break;
                  }

            if (same_system)
               continue;

            // The test comes before the increment, so a limit of 20 lets 21 pairs through. The
            // break leaves only the inner loop; scan_over stops the outer one.
            if (max_iter > 0 && path_count > max_iter)
            {
               scan_over = true;
               break;
            }

            path_count++;

            PathContext ctx;

            ctx.graph = this;
            ctx.edges = &edges;
            ctx.iteration_count = 0;
            ctx.max_iterations = max_iter;

            const int before = edges.size();
            PathEnumerator path_enum(*this, p, q);

            path_enum.cb_check_edge = _edge_check;
            path_enum.cb_handle_path = _path_handle;
            path_enum.context = &ctx;

            try
            {
               path_enum.process();
            }
            catch (Error &)
            {
               // a search past its budget keeps what it found
            }

            // The pair to watch is the closest one that brought in a new bond. A turn or pull must
            // widen it, so a move that lowers the energy elsewhere but closes this pair is
            // refused.
            if (edges.size() > before && new_state.dist_sq < beg_state.dist_sq - 0.00001f)
            {
               beg_state.dist_sq = new_state.dist_sq;
               watched1 = p;
               watched2 = q;
            }
         }

      // No movable chain bond lies between crowded atoms, so no branch move can part them.
      if (edges.size() == 0)
         break;

      // flips across a chain bond, each from the base
      bool improved = false;

      for (int i = edges.begin(); i != edges.end(); i = edges.next(i))
      {
         if (bounded && moves > budget)
            break;
         moves++;

         const int e = edges.key(i);
         const Edge &edge = getEdge(e);

         // The lone atom of a terminal bond lies on the mirror axis, so a flip there changes no
         // distance and no energy.
         if (_isCisTransEdge(e) || getVertex(edge.begin).degree() == 1 || getVertex(edge.end).degree() == 1)
            continue;

         _makeBranches(branch, e, filter);
         new_state.flipBranch(filter, beg_state, edge.begin, edge.end);
         new_state.calcEnergy();

         if (new_state.energy < best_state.energy - 0.00001)
         {
            best_state.copy(new_state);
            improved = true;
         }
      }

      // A flip keeps bond lengths and the angles at the bond, unlike a turn or a pull, so those
      // are tried only in a round where no flip helps.
      if (improved)
      {
         beg_state.copy(best_state);
         continue;
      }

      // turns by 10 degrees about either end, and a pull along the bond
      for (int i = edges.begin(); i != edges.end(); i = edges.next(i))
      {
         if (bounded && moves > budget)
            break;
         moves += 3;

         const int e = edges.key(i);

         if (_isCisTransEdge(e))
            continue;

         const Edge &edge = getEdge(e);

         _makeBranches(branch, e, filter);

         const bool ok_beg = _allowRotateAroundVertex(edge.begin);
         const bool ok_end = _allowRotateAroundVertex(edge.end);
         const int pivots[2] = {edge.begin, edge.end};
         const bool allowed[2] = {ok_beg, ok_end};

         for (int k = 0; k < 2; k++)
         {
            if (!allowed[k])
               continue;

            for (int sign = 0; sign < 2; sign++)
            {
               new_state.rotateBranch(filter, beg_state, pivots[k], sign == 0 ? 10.f : -10.f);
               new_state.calcDistance(watched1, watched2);
               new_state.calcEnergy();

               if (new_state.dist_sq > beg_state.dist_sq && new_state.energy < best_state.energy - 0.00001)
               {
                  best_state.copy(new_state);
                  improved = true;
               }
            }
         }

         // filter.count gives the atoms that stay. If a single atom stays or a single atom moves,
         // the bond is terminal and is not shortened.
         const int moved = filter.count(*this);

         if (moved != 1 && moved != vertexCount() - 1)
         {
            new_state.stretchBranch(filter, beg_state, edge.begin, edge.end, 6);
            new_state.calcDistance(watched1, watched2);
            new_state.calcEnergy();

            // A pull changes the bond length, so it has to pay for that: the energy must drop by
            // more than 20 from the base. From 100, a trial at 85 is refused, while one at 75
            // passes if it also beats the best.
            if (new_state.dist_sq > beg_state.dist_sq && beg_state.energy > new_state.energy + 20 &&
                new_state.energy < best_state.energy - 0.00001)
            {
               best_state.copy(new_state);
               improved = true;
            }
         }
      }

      if (!improved)
         break;

      beg_state.copy(best_state);
   }

   // Turning the whole drawing would move fixed vertices, so this step runs only without them.
   if (_n_fixed == 0)
   {
      // flatten: turn about the vertex of highest code in 30 degree steps
      int center = -1;
      int best_code = 0;

      // A code of zero or less is never chosen, so center can stay -1, and the turning is then
      // skipped.
      for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
         if (_layout_vertices[i].morgan_code > best_code)
         {
            best_code = _layout_vertices[i].morgan_code;
            center = i;
         }

      if (center != -1)
      {
         beg_state.calcHeight();

         // Each turn starts from beg_state, which an accepted turn replaces, so accepted angles
         // add up: -90 followed by 30 leaves the drawing at -60.
         for (int angle = -90; angle <= 60; angle += 30)
         {
            new_state.rotateLayout(beg_state, center, (float)angle);
            new_state.calcHeight();

            if (new_state.height < beg_state.height - 0.000001f)
               beg_state.copy(new_state);
         }
      }
   }

   // The coordinates go back to the graph first, because the step after this reads and moves the
   // graph's positions, not a state's.
   beg_state.applyToGraph();
   _excludeDandlingIntersections();
}

// The three arrays run in parallel: one index gives a terminal bond, its outer atom and its inner
// atom. Only outer atoms are moved, so the rest of the drawing keeps its shape.
void MoleculeLayoutGraph::_excludeDandlingIntersections()
{
   TAVREL_POOL_LOCAL(Array<int>, edges);
   TAVREL_POOL_LOCAL(Array<int>, terminals);
   TAVREL_POOL_LOCAL(Array<int>, inners);

   edges.clear();
   terminals.clear();
   inners.clear();

   for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
   {
      const Vertex &vertex = getVertex(i);

      if (vertex.degree() != 1)
         continue;

      int e = vertex.neiEdge(vertex.neiBegin());
      const Edge &edge = getEdge(e);

      edges.push(e);

      if (getVertex(edge.begin).degree() == 1)
      {
         terminals.push(edge.begin);
         inners.push(edge.end);
      }
      else
      {
         terminals.push(edge.end);
         inners.push(edge.begin);
      }
   }

   for (int i = 0; i < edges.size(); i++)
      for (int j = i + 1; j < edges.size(); j++)
      {
         int res = _calcIntersection(edges[i], edges[j]);

         if (res == INTERSECTION_END_ON_SECOND)
         {
            Vec2f &p = getPos(terminals[i]);
            const Vec2f &q = getPos(inners[i]);

            // Leaves 70 percent of the bond: an outer atom 1.0 away from its inner atom ends 0.7
            // away, in the same direction.
            p.set(0.7f * p.x + 0.3f * q.x, 0.7f * p.y + 0.3f * q.y);
         }
         else if (res == INTERSECTION_SECOND_END_ON_FIRST)
         {
            Vec2f &p = getPos(terminals[j]);
            const Vec2f &q = getPos(inners[j]);

            p.set(0.7f * p.x + 0.3f * q.x, 0.7f * p.y + 0.3f * q.y);
         }
         else if (res == INTERSECTION_CROSS)
         {
            // Exchanging the outer positions uncrosses the bonds, since joining the ends of two
            // crossing segments the other way round gives two sides of a convex quadrilateral.
            Vec2f tmp = getPos(terminals[i]);

            getPos(terminals[i]) = getPos(terminals[j]);
            getPos(terminals[j]) = tmp;

            float di = Vec2f::dist(getPos(terminals[i]), getPos(inners[i]));
            float dj = Vec2f::dist(getPos(terminals[j]), getPos(inners[j]));

            // A length near zero would spoil the ratio below, so the lengths stay as they are; the
            // exchange is kept.
            if (di < 0.0001f || dj < 0.0001f)
               continue;

            // the longer bond becomes as short as the other
            int t = terminals[i], in = inners[i];
            // With di 1.5 and dj 1.0 the ratio is about 0.667, which brings outer atom i to 1.0
            // from its inner atom.
            float ratio = dj / di;

            if (dj > di)
            {
               t = terminals[j];
               in = inners[j];
               ratio = di / dj;
            }

            Vec2f &p = getPos(t);
            const Vec2f &q = getPos(in);

            p.set(ratio * p.x + (1 - ratio) * q.x, ratio * p.y + (1 - ratio) * q.y);
         }
      }
}

} // namespace tavrel
