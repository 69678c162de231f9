#include <math.h>

#include "layout/molecule_layout_graph.h"

namespace tavrel
{

namespace
{

const float OUTLINE_TWO_PI = 6.2831855f;

float directionAngle(const Vec2f &from, const Vec2f &to)
{
   Vec2f dir;

   dir.diff(to, from);
   return dir.tiltAngle2();
}

} // namespace

// Walks the outer contour clockwise from the lowest vertex, always taking the
// leftmost turn (the largest counter-clockwise angle from the way back), and
// turns onto any edge that cuts the segment being walked at the crossing
// point.
void MoleculeLayoutGraph::_buildOutline()
{
   if (_outline.get() == nullptr)
      _outline.create();

   Array<Vec2f> &outline = _outline.ref();

   outline.clear();

   int start = -1;

   for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
      if (start == -1 || _layout_vertices[i].pos.y < _layout_vertices[start].pos.y)
         start = i;

   if (start == -1)
      return;

   // Each side of an edge and each crossing is passed at most twice by a
   // walk that closes; beyond that the walk is circling.
   const long long n_edges = edgeCount();
   const long long max_points = 2 * n_edges * (n_edges + 1);

   float ref_angle = 0;
   int cur = start;
   // the edge by which the walk reached cur; none at the start
   int arrival_edge = -1;

   while (true)
   {
      // vertex step
      if (cur == start && outline.size() > 0)
         return;

      const Vec2f &cur_pos = _layout_vertices[cur].pos;

      if (cur != start)
         ref_angle = directionAngle(cur_pos, outline.top());

      if (outline.size() > 0 && outline.size() >= max_points)
         throw Error("outline walk does not close");
      outline.push(cur_pos);

      const Vertex &vertex = getVertex(cur);
      int best_nei = -1;
      float best_turn = -1;

      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      {
         float turn = directionAngle(cur_pos, _layout_vertices[vertex.neiVertex(i)].pos) - ref_angle;

         // After a crossing the way back points at the crossing point, not at
         // the edge's far end; both lie on the arrival edge, but their angles
         // (taken through acos) can differ by far more than the tolerance, and
         // the walk would turn back along the edge it came by and circle.
         if (fabsf(turn) < 0.000001f || vertex.neiEdge(i) == arrival_edge)
            turn = 0;
         else if (turn < 0)
            turn += OUTLINE_TWO_PI;

         // The way back (turn 0) only at a dead end.
         if (turn > best_turn)
         {
            best_turn = turn;
            best_nei = i;
         }
      }

      // a lone vertex is its own outline
      if (best_nei == -1)
         return;

      int target = vertex.neiVertex(best_nei);
      int cur_edge = vertex.neiEdge(best_nei);
      int prev_edge = -1;
      Vec2f seg_beg = cur_pos;
      Vec2f seg_end = _layout_vertices[target].pos;

      // crossing steps along the segment seg_beg -> seg_end
      while (true)
      {
         float best_dist = 10001;
         int cross_edge = -1;
         Vec2f cross_point;

         const Edge &walked = getEdge(cur_edge);

         for (int i = edgeBegin(); i != edgeEnd(); i = edgeNext(i))
         {
            if (i == cur_edge || i == prev_edge)
               continue;

            const Edge &edge = getEdge(i);

            // Straight edges with a common end meet only there; a crossing
            // reported between them is rounding at the shared vertex, and
            // following it sends the walk around that vertex for ever.
            if (edge.begin == walked.begin || edge.begin == walked.end || edge.end == walked.begin ||
                edge.end == walked.end)
               continue;

            Vec2f point;

            if (!Vec2f::intersection(seg_beg, seg_end, _layout_vertices[edge.begin].pos,
                                     _layout_vertices[edge.end].pos, point))
               continue;

            float dist = Vec2f::dist(point, seg_beg);

            if (dist > 0.0001f && dist < best_dist)
            {
               best_dist = dist;
               cross_edge = i;
               cross_point = point;
            }
         }

         if (best_dist >= 10000)
            break;

         if (outline.size() >= max_points)
            throw Error("outline walk does not close");
         outline.push(cross_point);

         const Edge &edge = getEdge(cross_edge);
         float back = directionAngle(cross_point, seg_beg);
         float turn1 = directionAngle(cross_point, _layout_vertices[edge.begin].pos) - back;
         float turn2 = directionAngle(cross_point, _layout_vertices[edge.end].pos) - back;

         if (turn1 < 0)
            turn1 += OUTLINE_TWO_PI;
         if (turn2 < 0)
            turn2 += OUTLINE_TWO_PI;

         target = (turn1 > turn2) ? edge.begin : edge.end;
         seg_beg = cross_point;
         seg_end = _layout_vertices[target].pos;
         prev_edge = cur_edge;
         cur_edge = cross_edge;
      }

      cur = target;
      arrival_edge = cur_edge;
   }
}

} // namespace tavrel
