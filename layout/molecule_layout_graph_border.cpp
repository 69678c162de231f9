/*
 * Tests whether a point lies inside the border or a given ring by casting a ray in a random
 * direction and counting crossings: an even count means outside. Directions that pass too near a
 * corner are dropped and drawn again, since a corner could be counted twice or missed. The ring
 * callback uses this test to accept a ring as border only if it encloses the rest of the graph,
 * then rewrites the vertex and edge types. The border walk, and the split into two arcs built on
 * it, read those types, so they must be set first.
 */
#include <math.h>
#include <stdlib.h>

#include "foundation/reusable_obj.h"
#include "layout/molecule_layout_graph.h"

namespace tavrel
{

namespace
{

// One try of a ray direction: two draws from the process-wide generator,
// each mapped to [-1, 1). It is never seeded here; callers must not depend
// on the directions, only on the parity of the crossings.
void randomDirection(float &dx, float &dy)
{
   const float scale = 4.656612873077393e-10f; // 2^-31
   int rx = rand();
   int ry = rand();

   dx = ((float)rx * scale - 0.5f) * 2;
   dy = ((float)ry * scale - 0.5f) * 2;
}

// A direction with both components away from zero, so that the closeness
// test below can divide by them. The redraws do not count as rejections.
void randomSteepDirection(float &dx, float &dy)
{
   randomDirection(dx, dy);
   if (fabsf(dx) < 0.01f)
      randomDirection(dx, dy);
   if (fabsf(dy) < 0.01f)
      randomDirection(dx, dy);
}

// q lies near the ray's line, on either side of p.
bool nearRayLine(float dx, float dy, const Vec2f &p, const Vec2f &q, float threshold)
{
   // Both quotients are the ray parameter at q, one from x and one from y, and they agree when q
   // is on the line. The threshold is therefore in multiples of the direction, not a distance:
   // direction (0.5, 0.5), p at the origin and q at (1, 1.02) give |2 - 2.04| = 0.04, near under
   // 0.1.
   return fabsf((q.x - p.x) / dx - (q.y - p.y) / dy) < threshold;
}

} // namespace

// Solves p + t * d = a + s * (b - a) by Cramer's rule. Returns 1 for a hit, 0 for a miss and, only
// with check set, -1 for a direction that cannot be judged. With p at the origin, d = (1, 0), a =
// (2, -1) and b = (2, 1), det is -2, s is 0.5 and t is 2, so the result is 1.
int MoleculeLayoutGraph::_isRayIntersectWithCheck(float dx, float dy, const Vec2f &p, const Vec2f &a,
                                                  const Vec2f &b, bool check)
{
   const float eps = 0.0001f;
   float det = dx * (a.y - b.y) - dy * (a.x - b.x);

   if (fabsf(det) < eps)
   {
      // parallel
      if (fabsf(dy * (a.x - p.x) - dx * (a.y - p.y)) > eps)
         return 0;

      float ta, tb;

      if (fabsf(dx) > eps)
      {
         ta = (a.x - p.x) / dx;
         tb = (b.x - p.x) / dx;
      }
      else
      {
         ta = (a.y - p.y) / dy;
         tb = (b.y - p.y) / dy;
      }

      float t_min = ta < tb ? ta : tb;
      float t_max = ta < tb ? tb : ta;

      // Both ends sit on the origin itself, so the crossing says nothing about sides.
      if (check && fabsf(t_min) < eps && fabsf(t_max) <= eps)
         return -1;

      // A segment along the ray counts as one hit unless it lies wholly behind p: ends at -1 and 2
      // give 1, ends at -3 and -1 give 0.
      return t_max > -eps ? 1 : 0;
   }

   float s = (dx * (a.y - p.y) - dy * (a.x - p.x)) / det;
   float t = ((a.x - p.x) * (a.y - b.y) - (a.x - b.x) * (a.y - p.y)) / det;

   // through an end of the segment, also behind the origin
   if (check && (fabsf(s) < eps || fabsf(s - 1) < eps))
      return -1;

   if (t < -eps || s < -eps)
      return 0;

   return s <= 1.0001f ? 1 : 0;
}

// Uses the stored outline if there is one, else the edges typed as border. With no sides to cross
// the count is 0 and the answer true. The 101st rejected direction ends the search with false,
// that is, inside.
bool MoleculeLayoutGraph::_isPointOutside(const Vec2f &p) const
{
   const Array<Vec2f> *outline = _outline.get();
   int rejections = 0;
   float dx, dy;

   while (true)
   {
      randomSteepDirection(dx, dy);

      bool near = false;

      // Corners are all tested before crossings are counted, which is why the counting below can
      // run with check off.
      if (outline != nullptr)
      {
         for (int i = 0; i < outline->size() && !near; i++)
            near = nearRayLine(dx, dy, p, (*outline)[i], 0.1f);
      }
      else
      {
         for (int i = vertexBegin(); i != vertexEnd() && !near; i = vertexNext(i))
            if (_layout_vertices[i].type == LAYOUT_BOUNDARY)
               near = nearRayLine(dx, dy, p, _layout_vertices[i].pos, 0.1f);
      }

      if (!near)
         break;

      if (++rejections > 100)
         return false;
   }

   int count = 0;

   if (outline != nullptr)
   {
      int n = outline->size();

      for (int i = 0; i < n; i++)
         if (_isRayIntersectWithCheck(dx, dy, p, (*outline)[i], (*outline)[(i + 1) % n], false) == 1)
            count++;
   }
   else
   {
      for (int i = edgeBegin(); i != edgeEnd(); i = edgeNext(i))
      {
         if (_layout_edges[i].type != LAYOUT_BOUNDARY)
            continue;

         const Edge &edge = getEdge(i);

         if (_isRayIntersectWithCheck(dx, dy, p, _layout_vertices[edge.begin].pos, _layout_vertices[edge.end].pos,
                                      false) == 1)
            count++;
      }
   }

   return (count % 2) == 0;
}

// The same parity test against one ring, with a much narrower corner margin; the 51st rejection
// answers false. A point lying on a ring vertex is rejected over and over and so ends up as
// inside.
bool MoleculeLayoutGraph::_isPointOutsideCycle(const Cycle &cycle, const Vec2f &p) const
{
   const int n = cycle.vertexCount();

   if (n == 0)
      return true;

   int rejections = 0;
   float dx, dy;

   while (true)
   {
      randomSteepDirection(dx, dy);

      bool near = false;

      for (int i = 0; i < n && !near; i++)
         near = nearRayLine(dx, dy, p, _layout_vertices[cycle.getVertex(i)].pos, 0.000001f);

      if (!near)
         break;

      if (++rejections > 50)
         return false;
   }

   int count = 0;

   for (int i = 0; i < n; i++)
      if (_isRayIntersectWithCheck(dx, dy, p, _layout_vertices[cycle.getVertex(i)].pos,
                                   _layout_vertices[cycle.getVertexCyclic(i + 1)].pos, false) == 1)
         count++;

   return (count % 2) == 0;
}

// Positions are looked up through mapping, so the ring's indices need not be those of this graph.
// Corner hits are reported by the intersection itself as -1 rather than by a separate pass, and
// after 50 spoiled tries the answer is false.
bool MoleculeLayoutGraph::_isPointOutsideCycleEx(const Cycle &cycle, const Vec2f &p, const Array<int> &mapping) const
{
   const int n = cycle.vertexCount();

   if (n == 0)
      return true;

   for (int tries = 0; tries < 50; tries++)
   {
      float dx, dy;

      randomDirection(dx, dy);

      int count = 0;
      bool degenerate = false;

      for (int i = 0; i < n && !degenerate; i++)
      {
         int res = _isRayIntersectWithCheck(dx, dy, p, _layout_vertices[mapping[cycle.getVertex(i)]].pos,
                                            _layout_vertices[mapping[cycle.getVertexCyclic(i + 1)]].pos, true);

         if (res == -1)
            degenerate = true;
         else if (res == 1)
            count++;
      }

      if (!degenerate)
         return (count % 2) == 0;
   }

   return false;
}

// Walks the edges typed as border from the first one found until it is back at the start. With no
// such edge, border is left as the caller passed it; a dead end throws.
void MoleculeLayoutGraph::_getBorder(Cycle &border) const
{
   TAVREL_POOL_LOCAL(Array<int>, vertices);
   TAVREL_POOL_LOCAL(Array<int>, edges);

   int n_boundary = 0;
   int first_edge = -1;

   for (int i = edgeBegin(); i != edgeEnd(); i = edgeNext(i))
      if (_layout_edges[i].type == LAYOUT_BOUNDARY)
      {
         if (first_edge == -1)
            first_edge = i;
         n_boundary++;
      }

   if (n_boundary == 0)
      return;

   const Edge &edge = getEdge(first_edge);

   vertices.clear();
   edges.clear();
   // Edge k joins vertices k and k + 1, and the last edge closes the ring; canonize and the split
   // rely on this pairing.
   vertices.push(edge.begin);
   edges.push(first_edge);

   int prev = edge.begin;
   int cur = edge.end;

   while (cur != vertices[0])
   {
      const Vertex &vertex = getVertex(cur);
      int next_nei = -1;

      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
         if (vertex.neiVertex(i) != prev && _layout_edges[vertex.neiEdge(i)].type == LAYOUT_BOUNDARY)
         {
            next_nei = i;
            break;
         }

      if (next_nei == -1)
         throw Error("corrupted border");

      vertices.push(cur);
      edges.push(vertex.neiEdge(next_nei));
      prev = cur;
      cur = vertex.neiVertex(next_nei);

      // more steps than border edges: the border is not one closed ring
      if (vertices.size() > n_boundary)
         throw Error("corrupted border");
   }

   border.copy(vertices, edges);
   border.canonize();
}

// Both arcs include both split vertices, while a border edge goes to just one arc. With 6 vertices
// and split positions 1 and 4, left gets vertices 1, 2, 3, 4 and edges 1, 2, 3; right gets
// vertices 4, 5, 0, 1 and edges 4, 5, 0.
void MoleculeLayoutGraph::_splitBorder(int v1, int v2, Array<int> &left, Array<int> &left_edges, Array<int> &right,
                                       Array<int> &right_edges) const
{
   Cycle border;

   _getBorder(border);

   const int n = border.vertexCount();
   int idx1 = -1, idx2 = -1;

   for (int i = 0; i < n; i++)
   {
      if (border.getVertex(i) == v1)
         idx1 = i;
      if (border.getVertex(i) == v2)
         idx2 = i;
   }

   if (idx1 == -1 || idx2 == -1)
      throw Error("border division by non-boundary vertex");

   // Left starts at whichever vertex comes first on the border, so the order of v1 and v2 does not
   // matter.
   if (idx1 > idx2)
   {
      int tmp = idx1;
      idx1 = idx2;
      idx2 = tmp;
   }

   left.clear();
   left_edges.clear();
   right.clear();
   right_edges.clear();

   for (int i = idx1; i <= idx2; i++)
      left.push(border.getVertex(i));
   for (int i = idx1; i < idx2; i++)
      left_edges.push(border.getEdge(i));

   for (int i = idx2; i < n; i++)
      right.push(border.getVertex(i));
   for (int i = 0; i <= idx1; i++)
      right.push(border.getVertex(i));
   for (int i = idx2; i < n; i++)
      right_edges.push(border.getEdge(i));
   for (int i = 0; i < idx1; i++)
      right_edges.push(border.getEdge(i));
}

// Returns true if the candidate ring is refused and false once it is taken as the border. Types
// are written only after both tests pass, so a refused ring leaves the graph unchanged.
bool MoleculeLayoutGraph::_border_cb(Graph &, const Array<int> &vertices, const Array<int> &edges, void *context)
{
   MoleculeLayoutGraph &graph = *(MoleculeLayoutGraph *)context;
   Cycle cycle(vertices, edges);

   TAVREL_POOL_LOCAL(Array<int>, types);

   // 1: another vertex that the cycle must enclose; 2: on the cycle
   types.clear_resize(graph.vertexEnd());
   types.zerofill();

   for (int i = graph.vertexBegin(); i != graph.vertexEnd(); i = graph.vertexNext(i))
      types[i] = 1;
   for (int i = 0; i < vertices.size(); i++)
      types[vertices[i]] = 2;

   for (int i = graph.vertexBegin(); i != graph.vertexEnd(); i = graph.vertexNext(i))
      if (types[i] == 1 && graph._isPointOutsideCycle(cycle, graph._layout_vertices[i].pos))
         return true;

   types.clear_resize(graph.edgeEnd());
   types.zerofill();

   for (int i = graph.edgeBegin(); i != graph.edgeEnd(); i = graph.edgeNext(i))
      types[i] = 1;
   for (int i = 0; i < edges.size(); i++)
      types[edges[i]] = 2;

   // An edge between two ring vertices passes the vertex test even when it runs outside the ring,
   // so its midpoint is tested too.
   for (int i = graph.edgeBegin(); i != graph.edgeEnd(); i = graph.edgeNext(i))
   {
      if (types[i] != 1)
         continue;

      const Edge &edge = graph.getEdge(i);
      const Vec2f &b = graph._layout_vertices[edge.begin].pos;
      const Vec2f &e = graph._layout_vertices[edge.end].pos;
      Vec2f middle(0.5f * b.x + 0.5f * e.x, 0.5f * b.y + 0.5f * e.y);

      if (graph._isPointOutsideCycle(cycle, middle))
         return true;
   }

   for (int i = graph.vertexBegin(); i != graph.vertexEnd(); i = graph.vertexNext(i))
      graph._layout_vertices[i].type = LAYOUT_INTERNAL;
   for (int i = graph.edgeBegin(); i != graph.edgeEnd(); i = graph.edgeNext(i))
      graph._layout_edges[i].type = LAYOUT_INTERNAL;
   for (int i = 0; i < vertices.size(); i++)
      graph._layout_vertices[vertices[i]].type = LAYOUT_BOUNDARY;
   for (int i = 0; i < edges.size(); i++)
      graph._layout_edges[edges[i]].type = LAYOUT_BOUNDARY;

   return false;
}

} // namespace tavrel
