/*
 * Holds a trial set of coordinates for a graph, apart from the graph's own positions, with three
 * measures of it: a squared distance, an energy and a height. A move reads a source state and
 * writes the moved coordinates here, so one base can serve many trials. Moves do not update the
 * measures; the caller has to run the matching calc method before comparing states.
 */
#include "layout/refinement_state.h"

#include <math.h>

#include "graph/filter.h"
#include "layout/molecule_layout_graph.h"

namespace tavrel
{

IMPL_ERROR(RefinementState, "refinement")

RefinementState::RefinementState(MoleculeLayoutGraph &graph)
    : dist_sq(0), energy(0), height(0), TAVREL_POOL_MEMBER_INIT(layout), _graph(graph)
{
}

void RefinementState::copyFromGraph()
{
   // Sized by vertexEnd() and not by the vertex count, since the array is addressed by vertex
   // index and the indices may have holes.
   layout.clear_resize(_graph.vertexEnd());

   for (int i = _graph.vertexBegin(); i != _graph.vertexEnd(); i = _graph.vertexNext(i))
      layout[i] = _graph.getPos(i);
}

void RefinementState::applyToGraph()
{
   for (int i = _graph.vertexBegin(); i != _graph.vertexEnd(); i = _graph.vertexNext(i))
      _graph.getPos(i) = layout[i];
}

// _graph is not taken over, so both states must belong to the same graph for the vertex indices to
// agree.
void RefinementState::copy(const RefinementState &other)
{
   dist_sq = other.dist_sq;
   energy = other.energy;
   height = other.height;
   layout.copy(other.layout);
}

// Sums the inverse squared distance over the pairs: atoms 1.0 apart add 1, atoms 0.5 apart add 4,
// so crowding dominates the result.
void RefinementState::calcEnergy()
{
   double sum = 0;

   for (int i = _graph.vertexBegin(); i != _graph.vertexEnd(); i = _graph.vertexNext(i))
      for (int j = _graph.vertexBegin(); j != _graph.vertexEnd(); j = _graph.vertexNext(j))
      {
         if (i == j)
            continue;

         float d2 = Vec2f::distSqr(layout[i], layout[j]);

         // Below a distance of 0.01 a flat penalty replaces the quotient. It avoids a division by
         // zero and lies far above the 10000 that the quotient reaches at this limit.
         if (d2 < 0.0001f)
            sum += 5000000.0;
         else
            sum += 1.0 / d2;
      }

   // both orders were summed
   energy = sum * 0.5;
}

void RefinementState::calcHeight()
{
   int first = _graph.vertexBegin();

   if (first == _graph.vertexEnd())
   {
      height = 0;
      return;
   }

   // from the first vertex, not from a fixed bound: any drawing fits
   float low = layout[first].y;
   float high = low;

   for (int i = _graph.vertexNext(first); i != _graph.vertexEnd(); i = _graph.vertexNext(i))
   {
      float y = layout[i].y;

      if (y < low)
         low = y;
      if (y > high)
         high = y;
   }

   height = high - low;
}

void RefinementState::calcDistance(int v1, int v2)
{
   dist_sq = Vec2f::distSqr(layout[v1], layout[v2]);
}

namespace
{

void rotateAbout(const Vec2f &center, const Vec2f &p, float si, float co, Vec2f &res)
{
   Vec2f d;

   d.diff(p, center);
   d.rotate(si, co);
   res.sum(center, d);
}

} // namespace

void RefinementState::rotateLayout(const RefinementState &state, int v_idx, float angle)
{
   const Vec2f center = state.layout[v_idx];
   float rad = angle * 3.1415927f / 180;
   float si = sinf(rad), co = cosf(rad);

   layout.clear_resize(state.layout.size());

   for (int i = _graph.vertexBegin(); i != _graph.vertexEnd(); i = _graph.vertexNext(i))
      rotateAbout(center, state.layout[i], si, co, layout[i]);
}

// Atoms accepted by branch stay, and the others turn about v_idx by angle degrees. The pivot keeps
// its place on either side, as its offset from the center is zero.
void RefinementState::rotateBranch(const Filter &branch, const RefinementState &state, int v_idx, float angle)
{
   const Vec2f center = state.layout[v_idx];
   float rad = angle * 3.1415927f / 180;
   float si = sinf(rad), co = cosf(rad);

   layout.clear_resize(state.layout.size());

   for (int i = _graph.vertexBegin(); i != _graph.vertexEnd(); i = _graph.vertexNext(i))
   {
      if (branch.valid(i))
         layout[i] = state.layout[i];
      else
         rotateAbout(center, state.layout[i], si, co, layout[i]);
   }
}

// Mirrors the atoms outside branch across the line through v1_idx and v2_idx; both ends lie on
// that line and so stay put, up to rounding.
void RefinementState::flipBranch(const Filter &branch, const RefinementState &state, int v1_idx, int v2_idx)
{
   const Vec2f a = state.layout[v1_idx];
   Vec2f d;

   d.diff(state.layout[v2_idx], a);

   const float d_sqr = Vec2f::dot(d, d);

   // before any write: a refused move leaves this state as it was
   if (d_sqr < 1e-9f)
      throw Error("too small edge");

   layout.clear_resize(state.layout.size());

   for (int i = _graph.vertexBegin(); i != _graph.vertexEnd(); i = _graph.vertexNext(i))
   {
      const Vec2f q = state.layout[i];

      if (branch.valid(i))
      {
         layout[i] = q;
         continue;
      }

      Vec2f qa;

      qa.diff(q, a);

      float t = Vec2f::dot(qa, d) / d_sqr;

      // Twice the foot of the perpendicular minus q. With a at (0, 0), d as (1, 0) and q at (2,
      // 1), t is 2 and the result is (2, -1).
      layout[i].set(2 * a.x + 2 * t * d.x - q.x, 2 * a.y + 2 * t * d.y - q.y);
   }
}

// d counts tenths of a unit, so 6 shifts by 0.6. With v1 kept at (0, 0) and v2 at (1.6, 0), the
// shift is (-0.6, 0) and v2 ends at (1, 0). Just one of the two ends may be in branch, or the bond
// would not change its length.
void RefinementState::stretchBranch(const Filter &branch, const RefinementState &state, int v1, int v2, int d)
{
   Vec2f dir;

   dir.diff(state.layout[v2], state.layout[v1]);

   const float len = dir.length();

   if (len < 1e-6f)
      throw Error("too small edge");

   Vec2f shift;

   shift.scaled(dir, 0.1f * d / len);

   // the moved side travels toward the fixed end
   if (branch.valid(v1))
      shift.negate();

   layout.clear_resize(state.layout.size());

   for (int i = _graph.vertexBegin(); i != _graph.vertexEnd(); i = _graph.vertexNext(i))
   {
      if (branch.valid(i))
         layout[i] = state.layout[i];
      else
         layout[i].sum(state.layout[i], shift);
   }
}

} // namespace tavrel
