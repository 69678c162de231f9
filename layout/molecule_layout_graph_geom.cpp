/*
 * Supplies geometry for the layout: bending a chain of vertices into a regular arc, testing
 * vertices and edges for contact, and measuring the angle taken up around a vertex. For an arc,
 * _findAngles brackets a root of f1 or f2, bisect narrows it down, and _drawRegularCurveEx places
 * the vertices from the two angles it gets back. The contact tests work with fractions along an
 * edge, 0 at its begin and 1 at its end, and widen them by a small tolerance. Of the methods here,
 * only the curve and shift ones change the stored positions.
 */
#include <math.h>

#include "foundation/reusable_obj.h"
#include "layout/molecule_layout_graph.h"

namespace tavrel
{

namespace
{

const float LAYOUT_PI = 3.1415927f;
const float LAYOUT_TWO_PI = 6.2831855f;

} // namespace

// Zero when an arc of 2m + 1 unit edges with interior angle x spans a chord of length ratio. The
// middle edge is parallel to the chord and the i-th edge on either side is tilted by i * (pi - x),
// whose cosine is cos(i * x) with alternating sign. For m = 1 and ratio 2 this leaves -0.5 -
// cos(x), which is zero at 120 degrees: half a hexagon.
float f1(float x, int m, float ratio)
{
   float f = (1 - ratio) / 2;

   for (int i = 1; i <= m; i++)
   {
      if (i & 1)
         f -= cosf(i * x);
      else
         f += cosf(i * x);
   }

   return f;
}

// The same condition for an even number of edges, 2m + 2, where a vertex sits in the middle and
// the tilts are odd multiples of (pi - x) / 2. For m = 0 and ratio 1 it gives sin(x / 2) = 0.5, so
// x is 60 degrees.
float f2(float x, int m, float ratio)
{
   float f = -ratio / 2;

   for (int j = 0; j <= m; j++)
   {
      if (j & 1)
         f -= sinf((2 * j + 1) * x / 2);
      else
         f += sinf((2 * j + 1) * x / 2);
   }

   return f;
}

// Puts p one unit from v1, in the direction of v2 turned counterclockwise by angle; v1 (0, 0), v2
// (1, 0) and pi / 2 give (0, 1). Callers wanting another length must scale it.
void MoleculeLayoutGraph::_calculatePos(float angle, const Vec2f &v1, const Vec2f &v2, Vec2f &p)
{
   Vec2f dir;

   dir.diff(v2, v1);

   float alpha = dir.tiltAngle() + angle;

   p.set(v1.x + cosf(alpha), v1.y + sinf(alpha));
}

namespace
{

// Needs values of opposite sign at the two bounds. The half-width left must fall under 0.000001,
// which still exceeds the spacing of floats near pi, so the loop ends; a window of 0.0314 takes
// about 14 halvings.
float bisect(float (*f)(float, int, float), float lower, float upper, int m, float ratio)
{
   float f_lower = f(lower, m, ratio);

   if (f_lower * f(upper, m, ratio) > 0)
      throw MoleculeLayoutGraph::Error("there are no roots");

   while (true)
   {
      float mid = (lower + upper) / 2;

      if (mid - lower < 0.000001f)
         return mid;

      float f_mid = f(mid, m, ratio);

      if (f_lower * f_mid >= 0)
      {
         lower = mid;
         f_lower = f_mid;
      }
      else
         upper = mid;
   }
}

} // namespace

float MoleculeLayoutGraph::_dichotomy1(float lower, float upper, int m, float ratio)
{
   return bisect(f1, lower, upper, m, ratio);
}

float MoleculeLayoutGraph::_dichotomy2(float lower, float upper, int m, float ratio)
{
   return bisect(f2, lower, upper, m, ratio);
}

void MoleculeLayoutGraph::_findAngles(int k, float ratio, float &x, float &y)
{
   const bool even = (k % 2) == 0;
   const int m = even ? k / 2 : (k - 1) / 2;
   float (*f)(float, int, float) = even ? f1 : f2;

   // Window just under pi (a straight chain), moved down until the chord
   // function changes sign: the flattest arc that fits.
   float lower = 3.1101758f;
   float upper = 3.1415918f;

   // Each step moves the window by its own width, so neighbouring windows meet and no angle
   // between them is skipped.
   while (f(upper, m, ratio) * f(lower, m, ratio) > 0)
   {
      lower -= 0.031415928f;

      // Short chains always have a root above zero for any chord they can
      // span; once the window has passed below -pi the input was not a
      // number (or no chord at all), so stop instead of scanning forever.
      if ((lower < 1.5707973f && k > 3) || lower < -LAYOUT_PI)
         throw Error("there are no roots");

      upper -= 0.031415928f;
   }

   if (even)
   {
      x = _dichotomy1(lower, upper, m, ratio);
      // y is the tilt of the first edge against the chord. The middle edge is level and lies m
      // turns of pi - x further on, so x = 120 degrees with m = 1 gives 60.
      y = m * (LAYOUT_PI - x);
   }
   else
   {
      x = _dichotomy2(lower, upper, m, ratio);
      y = (2 * m + 1) * (LAYOUT_PI - x) / 2;
   }
}

bool MoleculeLayoutGraph::_drawRegularCurve(const Array<int> &chain, int begin, int end, float length, bool ccw,
                                            int type)
{
   TAVREL_POOL_LOCAL(Array<int>, mapping);

   mapping.clear_resize(vertexEnd());
   // holes map to nothing, so a chain naming one fails on the index
   mapping.fffill();

   for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
      mapping[i] = i;

   return _drawRegularCurveEx(chain, begin, end, length, ccw, type, mapping);
}

// Lays the inner vertices of chain on an arc between its two ends, which stay where they are.
// begin and end should be the first and last entries of chain, and each entry is looked up through
// mapping. Returns false, with nothing changed, when the ends are too far apart; a failed angle
// search throws, also before anything is written.
bool MoleculeLayoutGraph::_drawRegularCurveEx(const Array<int> &chain, int begin, int end, float length, bool ccw,
                                              int type, const Array<int> &mapping)
{
   const Vec2f begin_pos = getPos(mapping[begin]);
   const Vec2f end_pos = getPos(mapping[end]);
   const int n = chain.size();
   const float dist = Vec2f::dist(begin_pos, end_pos);

   // Four vertices at length 1 reach at most 3, and at that distance the chain would be straight,
   // with no arc to solve for.
   if (dist > (n - 1) * length - 0.000001f)
      return false;

   const int k = n - 2;
   float x, y;

   _findAngles(k, dist / length, x, y);

   const int h = k / 2;

   // Local frame: chain[0] at the origin, chain[n - 1] at (dist, 0).
   Vec2f p(0, 0);
   float sign = 1;

   for (int i = 0; i < h; i++)
   {
      // Adding x and flipping the sign amounts to turning by pi - x clockwise at each vertex. With
      // x = 120 degrees, y = 60, length 1 and dist 2, the inner vertices land at (0.5, 0.866) and
      // (1.5, 0.866).
      p.x += sign * length * cosf(y + i * x);
      p.y += sign * length * sinf(y + i * x);
      getPos(mapping[chain[i + 1]]) = p;
      sign = -sign;
   }

   // An odd count leaves one vertex on the axis of symmetry, which halves its interior angle;
   // hence x / 2, measured from the vertical.
   if (k & 1)
      getPos(mapping[chain[h + 1]]).set(p.x + length * sinf(x / 2), p.y + length * cosf(x / 2));

   // the back half mirrors the front one about x = dist / 2
   Vec2f q(dist, 0);

   sign = 1;
   for (int i = 0; i < h; i++)
   {
      q.y += sign * length * sinf(y + i * x);
      q.x -= sign * length * cosf(y + i * x);
      getPos(mapping[chain[n - 2 - i]]) = q;
      sign = -sign;
   }

   // The arc has been built on the left of the way from begin to end; without ccw it goes to the
   // right.
   if (!ccw)
      for (int i = 1; i < n - 1; i++)
      {
         Vec2f &pos = getPos(mapping[chain[i]]);
         pos.y = -pos.y;
      }

   float cs = 1, sn = 0;

   // A closed loop has no chord direction, so it keeps the local axes instead of dividing by zero.
   if (dist > 0.000001f)
   {
      cs = (end_pos.x - begin_pos.x) / dist;
      sn = (end_pos.y - begin_pos.y) / dist;
   }

   const Vec2f origin = getPos(mapping[chain[0]]);

   for (int i = 1; i < n - 1; i++)
   {
      Vec2f &pos = getPos(mapping[chain[i]]);
      Vec2f local = pos;

      pos.set(local.x * cs - local.y * sn + origin.x, local.y * cs + local.x * sn + origin.y);
   }

   // Every edge of the chain takes the new type, but of the vertices only the inner ones.
   // Neighbours in chain must be joined by an edge, as the found index is used directly.
   for (int i = 0; i < n - 1; i++)
   {
      int v = mapping[chain[i]];

      if (i > 0)
         _layout_vertices[v].type = type;

      _layout_edges[findEdgeIndex(v, mapping[chain[i + 1]])].type = type;
   }

   return true;
}

// Moves an edge sideways without turning it: to the right of begin to end for a positive delta, to
// the left for a negative one. From (0, 0) to (1, 0), a delta of 0.5 lowers both ends by 0.5.
void MoleculeLayoutGraph::_shiftEdge(int edge_idx, float delta)
{
   const Edge &edge = getEdge(edge_idx);
   Vec2f &b = getPos(edge.begin);
   Vec2f &e = getPos(edge.end);
   Vec2f shift(e.y - b.y, b.x - e.x);
   float len = shift.length();

   // no direction to shift along
   if (len < 0.000001f)
      return;

   shift.scale(delta / len);
   b.add(shift);
   e.add(shift);
}

bool MoleculeLayoutGraph::_isVertexOnEdge(int vert_idx, int edge_beg, int edge_end) const
{
   const float eps = 0.05f;
   Vec2f d, p;

   d.diff(getLayoutVertex(edge_end).pos, getLayoutVertex(edge_beg).pos);
   p.diff(getLayoutVertex(vert_idx).pos, getLayoutVertex(edge_beg).pos);

   // An edge shorter than about 0.22 is treated as a point. Past this test, a small d.x implies a
   // d.y large enough to divide by.
   if (d.x * d.x + d.y * d.y < eps)
      return p.x * p.x + p.y * p.y < eps;

   if (fabsf(d.x) < eps)
   {
      float t = p.y / d.y;
      return fabsf(p.x) <= eps && t > -eps && t < 1 + eps;
   }

   float t = p.x / d.x;

   if (fabsf(d.y) < eps)
      return fabsf(p.y) <= eps && t > -eps && t < 1 + eps;

   // On a slanted edge both coordinates must give nearly the same fraction: on (0, 0) to (1, 1)
   // the point (0.5, 0.52) passes, as 0.5 and 0.52 differ by less than 0.05.
   return fabsf(t - p.y / d.y) < eps && t > -eps && t < 1 + eps;
}

bool MoleculeLayoutGraph::_isVertexOnSomeEdge(int vert_idx) const
{
   for (int i = edgeBegin(); i != edgeEnd(); i = edgeNext(i))
   {
      int type = _layout_edges[i].type;

      if (type != LAYOUT_INTERNAL && type != LAYOUT_BOUNDARY)
         continue;

      const Edge &edge = getEdge(i);

      // An edge's own ends always lie on it and would make every such test succeed.
      if (edge.begin == vert_idx || edge.end == vert_idx)
         continue;

      if (_isVertexOnEdge(vert_idx, edge.begin, edge.end))
         return true;
   }

   return false;
}

int MoleculeLayoutGraph::_calcIntersection(int edge1, int edge2) const
{
   const Edge &first = getEdge(edge1);
   const Edge &second = getEdge(edge2);

   if (_layout_vertices[first.begin].type == LAYOUT_NOT_DRAWN || _layout_vertices[first.end].type == LAYOUT_NOT_DRAWN ||
       _layout_vertices[second.begin].type == LAYOUT_NOT_DRAWN ||
       _layout_vertices[second.end].type == LAYOUT_NOT_DRAWN)
      return INTERSECTION_NOT_DRAWN;

   const float eps = 0.01f;
   const Vec2f &a = getLayoutVertex(first.begin).pos;
   const Vec2f &b = getLayoutVertex(first.end).pos;
   const Vec2f &c = getLayoutVertex(second.begin).pos;
   const Vec2f &d = getLayoutVertex(second.end).pos;
   Vec2f d1, e, w;

   d1.diff(b, a);
   e.diff(c, d);
   w.diff(c, a);

   // Solves a + t1 * d1 = c + t2 * (d - c). For (0, 0)-(2, 0) and (1, -1)-(1, 1), m is -4 and both
   // fractions come to 0.5, a cross.
   float m = Vec2f::cross(d1, e);

   if (fabsf(m) >= eps)
   {
      // t1 runs along the first edge (0 at a), t2 along the second (0 at c)
      float t1 = Vec2f::cross(w, e) / m;

      if (t1 < -eps || t1 > 1 + eps)
         return INTERSECTION_NONE;

      float t2 = Vec2f::cross(d1, w) / m;

      if (t2 < -eps || t2 > 1 + eps)
         return INTERSECTION_NONE;

      bool t1_inside = t1 > eps && t1 < 1 - eps;
      bool t2_inside = t2 > eps && t2 < 1 - eps;
      bool t1_at_0 = t1 > -eps && t1 < eps;
      bool t1_at_1 = t1 > 1 - eps && t1 < 1 + eps;
      bool t2_at_0 = t2 > -eps && t2 < eps;
      bool t2_at_1 = t2 > 1 - eps && t2 < 1 + eps;

      if (t1_inside)
      {
         if (t2_inside)
            return INTERSECTION_CROSS;
         if (t2_at_0)
            return INTERSECTION_SECOND_BEGIN_ON_FIRST;
         if (t2_at_1)
            return INTERSECTION_SECOND_END_ON_FIRST;
      }

      if (t2_inside)
      {
         if (t1_at_0)
            return INTERSECTION_BEGIN_ON_SECOND;
         if (t1_at_1)
            return INTERSECTION_END_ON_SECOND;
      }

      if ((t1_at_0 || t1_at_1) && (t2_at_0 || t2_at_1))
         return INTERSECTION_END_TOUCH;

      // The ranges above are open, so a fraction exactly on a tolerance limit matches none of them
      // and ends up here.
      return INTERSECTION_BORDERLINE;
   }

   if (fabsf(Vec2f::cross(d1, w)) > eps)
      return INTERSECTION_NONE;

   // collinear: where c and d lie along the first edge
   float pos_c, pos_d;

   if (fabsf(d1.x) <= eps)
   {
      pos_c = w.y / d1.y;
      pos_d = (w.y - e.y) / d1.y;
   }
   else
   {
      pos_c = w.x / d1.x;
      pos_d = (w.x - e.x) / d1.x;
   }

   // Ordering the two fractions makes the direction of the second edge irrelevant. A first edge
   // (0, 0)-(1, 0) and a second (1, 0)-(2, 0) give lo = 1 and hi = 2, an end touch.
   float lo = pos_c < pos_d ? pos_c : pos_d;
   float hi = pos_c < pos_d ? pos_d : pos_c;

   if (lo <= -eps)
   {
      if (hi <= -eps)
         return INTERSECTION_NONE;
      if (fabsf(hi) <= eps)
         return INTERSECTION_END_TOUCH;
      return INTERSECTION_OVERLAP;
   }

   if (fabsf(lo) <= eps)
   {
      if (fabsf(1 - hi) <= eps)
         return INTERSECTION_SAME_EDGE;
      return INTERSECTION_OVERLAP;
   }

   if (lo > eps && lo <= 1 - eps)
      return INTERSECTION_OVERLAP;

   if (lo > 1 - eps)
   {
      if (fabsf(lo - 1) <= eps)
         return INTERSECTION_END_TOUCH;
      return INTERSECTION_NONE;
   }

   // only a point-like first edge (positions not numbers) gets here
   return INTERSECTION_BORDERLINE;
}

// Returns the angle swept counterclockwise from first to second, so that the gap left over is the
// one open for new drawing. A gap that lies outside the drawing is preferred. Unless the graph has
// just two vertices, v needs at least one neighbour, because the wrap-around gap reads the last
// angle.
float MoleculeLayoutGraph::calculateAngle(int v, int &first, int &second) const
{
   if (vertexCount() == 2)
   {
      first = vertexBegin();
      if (first == v)
         first = vertexNext(v);
      second = first;
      return 0;
   }

   TAVREL_POOL_LOCAL(Array<float>, angles);
   TAVREL_POOL_LOCAL(Array<int>, edges);
   TAVREL_POOL_LOCAL(Array<int>, on_left);

   const Vertex &vertex = getVertex(v);
   const Vec2f &center = getLayoutVertex(v).pos;

   angles.clear();
   edges.clear();

   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
   {
      Vec2f dir;

      dir.diff(getLayoutVertex(vertex.neiVertex(i)).pos, center);
      // These are positions in the neighbour list, not edge indices, and they must be swapped
      // together with the angles.
      edges.push(i);
      angles.push(dir.tiltAngle2());
   }

   const int degree = angles.size();

   for (int i = 0; i < degree; i++)
      for (int j = i + 1; j < degree; j++)
         if (angles[j] < angles[i])
         {
            angles.swap(i, j);
            edges.swap(i, j);
         }

   on_left.clear_resize(degree);

   // a set flag marks a gap (between sorted neighbours) outside the drawing
   for (int i = 0; i + 1 < degree; i++)
   {
      float beta = (angles[i] + angles[i + 1]) / 2;
      Vec2f probe(center.x + 0.2f * cosf(beta), center.y + 0.2f * sinf(beta));

      on_left[i] = _isPointOutside(probe) ? 1 : 0;
   }

   {
      // The gap from the last angle round to the first needs half a turn added: 30 and 300 degrees
      // average to 165, but the middle of that gap is at 345.
      float beta = (angles[degree - 1] + angles[0]) / 2 + LAYOUT_PI;
      Vec2f probe(center.x + 0.2f * cosf(beta), center.y + 0.2f * sinf(beta));

      on_left[degree - 1] = _isPointOutside(probe) ? 1 : 0;
   }

   if (degree == 2)
   {
      float lo = angles[0], hi = angles[1];
      int nei_lo = vertex.neiVertex(edges[0]);
      int nei_hi = vertex.neiVertex(edges[1]);

      // If neither side is outside, the smaller of the two angles is returned.
      if (!on_left[0] && !(!on_left[1] && hi - lo > LAYOUT_PI))
      {
         first = nei_lo;
         second = nei_hi;
         return hi - lo;
      }

      first = nei_hi;
      second = nei_lo;
      return LAYOUT_TWO_PI - (hi - lo);
   }

   for (int i = 0; i + 1 < degree; i++)
      if (on_left[i])
      {
         first = vertex.neiVertex(edges[i + 1]);
         second = vertex.neiVertex(edges[i]);
         return LAYOUT_TWO_PI - (angles[i + 1] - angles[i]);
      }

   if (on_left[degree - 1])
   {
      first = vertex.neiVertex(edges[0]);
      second = vertex.neiVertex(edges[degree - 1]);
      return angles[degree - 1] - angles[0];
   }

   // No gap lies outside: leave the smallest one free. A lone neighbour
   // is reported on both sides.
   float best = 0;

   first = vertex.neiVertex(edges[0]);
   second = vertex.neiVertex(edges[degree - 1]);

   // With neighbours at 0, 90 and 200 degrees, the gap of 90 is the smallest, so 270 is returned,
   // from the neighbour at 90 round to the one at 0.
   for (int i = 0; i + 1 < degree; i++)
   {
      float occupied = LAYOUT_TWO_PI - (angles[i + 1] - angles[i]);

      if (occupied > best)
      {
         best = occupied;
         first = vertex.neiVertex(edges[i + 1]);
         second = vertex.neiVertex(edges[i]);
      }
   }

   if (angles[degree - 1] - angles[0] > best)
   {
      first = vertex.neiVertex(edges[0]);
      second = vertex.neiVertex(edges[degree - 1]);
      return angles[degree - 1] - angles[0];
   }

   return best;
}

} // namespace tavrel
