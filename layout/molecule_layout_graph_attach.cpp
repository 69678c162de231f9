/*
 * Adds one ring at a time to a partly drawn block by splitting it into drawn and undrawn runs and
 * bending each undrawn run into an arc between drawn ends. The inside and outside variants try
 * both bending directions on a cloned graph and copy back the first that passes their geometric
 * tests, so a rejected arc leaves no trace in this graph. The variant with intersections draws
 * directly and settles for the least bad arc. Boundary types must describe the current outline
 * throughout, because the inside and outside tests depend on them.
 */
#include <math.h>

#include "foundation/reusable_obj.h"
#include "layout/molecule_layout_graph.h"

namespace tavrel
{

namespace
{

// Lets the callers tell two edges meeting at a common vertex from two that merely touch at their
// ends.
bool shareVertex(const Edge &a, const Edge &b)
{
   return a.begin == b.begin || a.begin == b.end || a.end == b.begin || a.end == b.end;
}

// wa is the weight of a: with a = (0, 0), b = (1, 0) and wa = 0.9 the result is (0.1, 0), a probe
// close to a.
Vec2f between(const Vec2f &a, const Vec2f &b, float wa)
{
   return Vec2f(wa * a.x + (1 - wa) * b.x, wa * a.y + (1 - wa) * b.y);
}

} // namespace

// Entry i describes ring vertex i, and edge i joins vertices i and i + 1. Pending, internal,
// boundary and crossing types all count as drawn.
void MoleculeLayoutGraph::_cycleTypes(const Cycle &cycle, Array<int> &cycle_vertex_types, int &n_drawn_vertices,
                                      int &n_drawn_edges) const
{
   const int n = cycle.vertexCount();

   cycle_vertex_types.clear_resize(n);
   n_drawn_vertices = 0;
   n_drawn_edges = 0;

   for (int i = 0; i < n; i++)
   {
      cycle_vertex_types[i] = _layout_vertices[cycle.getVertex(i)].type;
      if (cycle_vertex_types[i] != LAYOUT_NOT_DRAWN)
         n_drawn_vertices++;
      if (_layout_edges[cycle.getEdge(i)].type != LAYOUT_NOT_DRAWN)
         n_drawn_edges++;
   }
}

// Succeeds only if the undrawn vertices form one run around the ring. chain_ext receives that run
// and chain_int the drawn rest, both going from c_beg to c_end with the ends included. Callers
// first make sure that two vertices are drawn; with one, both ends would be the same vertex.
bool MoleculeLayoutGraph::_splitCycle(const Cycle &cycle, const Array<int> &cycle_vertex_types, bool check_boundary,
                                      Array<int> &chain_ext, Array<int> &chain_int, int &c_beg, int &c_end) const
{
   const int n = cycle.vertexCount();

   chain_ext.clear();
   chain_int.clear();

   if (cycle_vertex_types[0] != LAYOUT_NOT_DRAWN)
   {
      int u = 1;

      while (u < n && cycle_vertex_types[u] != LAYOUT_NOT_DRAWN)
         u++;

      if (u == n)
         return false;

      // With n = 6 and vertices 3 and 4 undrawn, u = 3 and w = 5, giving chain_ext 2, 3, 4, 5 and
      // chain_int 2, 1, 0, 5. If the run reaches the end of the list, w = n and wraps to vertex 0.
      int w = u + 1;

      while (w < n && cycle_vertex_types[w] == LAYOUT_NOT_DRAWN)
         w++;

      // a second undrawn run
      for (int i = w + 1; i < n; i++)
         if (cycle_vertex_types[i] == LAYOUT_NOT_DRAWN)
            return false;

      c_beg = cycle.getVertex(u - 1);
      c_end = cycle.getVertexCyclic(w);

      for (int i = u - 1; i <= w; i++)
         chain_ext.push(cycle.getVertexCyclic(i));
      for (int i = u - 1; i >= 0; i--)
         chain_int.push(cycle.getVertex(i));
      for (int i = n - 1; i >= w; i--)
         chain_int.push(cycle.getVertex(i));
   }
   else
   {
      int a = 0;

      while (a < n && cycle_vertex_types[a] == LAYOUT_NOT_DRAWN)
         a++;

      if (a == n)
         return false;

      // Here the undrawn run may wrap through position 0, so the drawn run is located instead.
      // With only 2 and 3 of 6 drawn, chain_int is 2, 3 and chain_ext is 2, 1, 0, 5, 4, 3.
      int b = n - 1;

      while (cycle_vertex_types[b] == LAYOUT_NOT_DRAWN)
         b--;

      for (int i = a; i <= b; i++)
         if (cycle_vertex_types[i] == LAYOUT_NOT_DRAWN)
            return false;

      c_beg = cycle.getVertex(a);
      c_end = cycle.getVertex(b);

      for (int i = a; i <= b; i++)
         chain_int.push(cycle.getVertex(i));
      for (int i = a; i >= 0; i--)
         chain_ext.push(cycle.getVertex(i));
      for (int i = n - 1; i >= b; i--)
         chain_ext.push(cycle.getVertex(i));
   }

   // An arc added from outside has to start and end on the outline, because _splitBorder then cuts
   // the outline at these two vertices.
   if (check_boundary &&
       (_layout_vertices[c_beg].type != LAYOUT_BOUNDARY || _layout_vertices[c_end].type != LAYOUT_BOUNDARY))
      return false;

   return true;
}

// Accepts several undrawn runs, unlike _splitCycle, and returns each with its drawn ends. With 1
// and 4 of 6 drawn the chains are 1, 2, 3, 4 and 4, 5, 0, 1; with nothing drawn there are none.
void MoleculeLayoutGraph::_splitCycle2(const Cycle &cycle, const Array<int> &cycle_vertex_types,
                                       ObjArray<Array<int>> &chains_ext) const
{
   const int n = cycle.vertexCount();
   int first = 0;

   chains_ext.clear();

   while (first < n && cycle_vertex_types[first] == LAYOUT_NOT_DRAWN)
      first++;

   if (first == n)
      return;

   // From the first drawn position once around: a chain wrapping through the
   // end of the list comes last.
   for (int k = 0; k < n; k++)
   {
      int i = (first + k) % n;

      if (cycle_vertex_types[i] == LAYOUT_NOT_DRAWN || cycle_vertex_types[(i + 1) % n] != LAYOUT_NOT_DRAWN)
         continue;

      Array<int> &chain = chains_ext.push();
      int j = (i + 1) % n;

      chain.clear();
      chain.push(cycle.getVertex(i));

      while (cycle_vertex_types[j] == LAYOUT_NOT_DRAWN)
      {
         chain.push(cycle.getVertex(j));
         j = (j + 1) % n;
      }

      chain.push(cycle.getVertex(j));
   }
}

// Sets the edges and the inner vertices but leaves the two ends alone, since they also belong to
// the rest of the outline. The chain is in the numbering that mapping translates into this graph.
void MoleculeLayoutGraph::_setChainType(const Array<int> &chain, const Array<int> &mapping, int type)
{
   for (int i = 0; i + 1 < chain.size(); i++)
   {
      if (i > 0)
         _layout_vertices[mapping[chain[i]]].type = type;

      _layout_edges[findEdgeIndex(mapping[chain[i]], mapping[chain[i + 1]])].type = type;
   }
}

// Despite the name, true means the trial passes: the new inner vertices, positioned in next_bc,
// lie outside the old outline still held by this graph.
bool MoleculeLayoutGraph::_checkBadTryChainOutside(const Array<int> &chain_ext, MoleculeLayoutGraph &next_bc,
                                                   const Array<int> &mapping) const
{
   for (int i = 1; i + 1 < chain_ext.size(); i++)
      if (!_isPointOutside(next_bc.getPos(mapping[chain_ext[i]])))
         return false;

   return true;
}

// Also returns true for a good trial. Edge types are read from this graph, not the copy, because
// the copy already marks the new chain as boundary and would have it tested against itself.
bool MoleculeLayoutGraph::_checkBadTryBorderIntersection(const Array<int> &chain_ext, MoleculeLayoutGraph &next_bc,
                                                         const Array<int> &mapping) const
{
   for (int i = 0; i + 1 < chain_ext.size(); i++)
   {
      int chain_edge = next_bc.findEdgeIndex(mapping[chain_ext[i]], mapping[chain_ext[i + 1]]);

      for (int j = next_bc.edgeBegin(); j != next_bc.edgeEnd(); j = next_bc.edgeNext(j))
      {
         int ext = next_bc._layout_edges[j].ext_idx;

         if (ext < 0 || _layout_edges[ext].type != LAYOUT_BOUNDARY)
            continue;

         int res = next_bc._calcIntersection(chain_edge, j);

         // Only result codes ending in 1 are tolerated, and an end touch among them only if the
         // edges have a vertex in common.
         if (res % 10 != 1)
            return false;
         if (res == INTERSECTION_END_TOUCH && !shareVertex(next_bc.getEdge(chain_edge), next_bc.getEdge(j)))
            return false;
      }
   }

   return true;
}

// For a ring whose vertices are all placed, so there is no arc to choose and just straight edges
// to add. Each accepted edge is typed at once and takes part in the tests of the next one.
bool MoleculeLayoutGraph::_drawMissingEdgesInside(const Cycle &cycle)
{
   for (int i = 0; i < cycle.vertexCount(); i++)
   {
      int edge = cycle.getEdge(i);

      if (_layout_edges[edge].type != LAYOUT_NOT_DRAWN)
         continue;

      for (int j = edgeBegin(); j != edgeEnd(); j = edgeNext(j))
         if (_layout_edges[j].type != LAYOUT_NOT_DRAWN && _calcIntersection(edge, j) % 10 != 1)
            return false;

      _layout_edges[edge].type = LAYOUT_INTERNAL;
   }

   return true;
}

// The outside counterpart of _drawMissingEdgesInside. A new edge that runs outside the outline
// changes that outline, so the old border is split at its ends and one half turned internal.
bool MoleculeLayoutGraph::_drawEdgesWithoutIntersection(const Cycle &cycle, const Array<int> &cycle_vertex_types)
{
   TAVREL_POOL_LOCAL(Array<int>, border1v);
   TAVREL_POOL_LOCAL(Array<int>, border1e);
   TAVREL_POOL_LOCAL(Array<int>, border2v);
   TAVREL_POOL_LOCAL(Array<int>, border2e);

   const int n = cycle.vertexCount();

   for (int i = 0; i < n; i++)
   {
      int edge = cycle.getEdge(i);

      if (_layout_edges[edge].type != LAYOUT_NOT_DRAWN)
         continue;

      for (int j = edgeBegin(); j != edgeEnd(); j = edgeNext(j))
         if (_layout_edges[j].type != LAYOUT_NOT_DRAWN && _calcIntersection(edge, j) % 10 != 1)
            return false;

      int v1 = cycle.getVertex(i);
      int v2 = cycle.getVertexCyclic(i + 1);

      if (cycle_vertex_types[i] == LAYOUT_INTERNAL || cycle_vertex_types[(i + 1) % n] == LAYOUT_INTERNAL)
      {
         _layout_edges[edge].type = LAYOUT_INTERNAL;
         continue;
      }

      if (!_isPointOutside(between(getPos(v1), getPos(v2), 0.9f)))
      {
         _layout_edges[edge].type = LAYOUT_INTERNAL;
         continue;
      }

      // The edge closes a new outer face: one half of the old border
      // becomes inner.
      _splitBorder(v1, v2, border1v, border1e, border2v, border2e);

      _layout_edges[edge].type = LAYOUT_BOUNDARY;

      // With this half pending, the new edge and the other half form the outline. A probe on this
      // half then tells which is inner: if it lies outside, this half stays boundary and the other
      // becomes internal.
      for (int k = 0; k < border1e.size(); k++)
         _layout_edges[border1e[k]].type = LAYOUT_PENDING;
      for (int k = 1; k + 1 < border1v.size(); k++)
         _layout_vertices[border1v[k]].type = LAYOUT_PENDING;

      int type1 = LAYOUT_INTERNAL, type2 = LAYOUT_BOUNDARY;

      if (_isPointOutside(between(getPos(border1v[1]), getPos(border1v[2]), 0.9f)))
      {
         type1 = LAYOUT_BOUNDARY;
         type2 = LAYOUT_INTERNAL;
      }

      for (int k = 0; k < border1e.size(); k++)
         _layout_edges[border1e[k]].type = type1;
      for (int k = 1; k + 1 < border1v.size(); k++)
         _layout_vertices[border1v[k]].type = type1;

      // The second half has kept its boundary type so far, so it needs rewriting only when it
      // turns out to be the inner one.
      if (type2 == LAYOUT_INTERNAL)
      {
         for (int k = 0; k < border2e.size(); k++)
            _layout_edges[border2e[k]].type = type2;
         for (int k = 1; k + 1 < border2v.size(); k++)
            _layout_vertices[border2v[k]].type = type2;
      }
   }

   return true;
}

// Draws the undrawn run as an arc of internal edges, bending it first one way and then the other.
// Its ends may be internal vertices, which is why _splitCycle is called without the boundary
// check.
bool MoleculeLayoutGraph::_attachCycleInside(const Cycle &cycle, float length)
{
   TAVREL_POOL_LOCAL(Array<int>, cycle_vertex_types);
   TAVREL_POOL_LOCAL(Array<int>, chain_ext);
   TAVREL_POOL_LOCAL(Array<int>, chain_int);
   TAVREL_POOL_LOCAL(MoleculeLayoutGraph, next_bc);
   TAVREL_POOL_LOCAL(Array<int>, mapping);

   const int n = cycle.vertexCount();
   int n_vertices, n_edges;

   _cycleTypes(cycle, cycle_vertex_types, n_vertices, n_edges);

   // Placing its neighbours may have drawn the whole ring; true lets the caller drop it from the
   // list.
   if (n_edges == n)
      return true;

   if (n_vertices == n)
      return _drawMissingEdgesInside(cycle);

   if (n_vertices < 2)
      return false;

   int c_beg, c_end;

   if (!_splitCycle(cycle, cycle_vertex_types, false, chain_ext, chain_int, c_beg, c_end))
      return false;

   // a trial copy comes from the pool with the outline of its last use
   next_bc._outline.free();

   for (int trial = 0; trial < 2; trial++)
   {
      next_bc.cloneLayoutGraph(*this, &mapping);

      if (!next_bc._drawRegularCurveEx(chain_ext, c_beg, c_end, length, trial == 0, LAYOUT_INTERNAL, mapping))
         return false;

      bool bad = false;

      for (int i = 0; i + 1 < chain_ext.size() && !bad; i++)
      {
         int chain_edge = next_bc.findEdgeIndex(mapping[chain_ext[i]], mapping[chain_ext[i + 1]]);

         for (int j = next_bc.edgeBegin(); j != next_bc.edgeEnd(); j = next_bc.edgeNext(j))
         {
            // Edges undrawn in this graph are skipped, which leaves out the chain's own edges,
            // already typed as internal in the copy.
            int ext = next_bc._layout_edges[j].ext_idx;

            if (ext < 0 || _layout_edges[ext].type == LAYOUT_NOT_DRAWN)
               continue;

            int res = next_bc._calcIntersection(chain_edge, j);

            if (res % 10 != 1 ||
                (res == INTERSECTION_END_TOUCH && !shareVertex(next_bc.getEdge(chain_edge), next_bc.getEdge(j))))
            {
               bad = true;
               break;
            }
         }
      }

      if (!bad)
      {
         next_bc.copyLayoutTo(*this, mapping);
         return true;
      }
   }

   return false;
}

// Draws the undrawn run as a new piece of the outline. The counter-clockwise arc comes first and
// must pass extra tests; the clockwise one is accepted after the common ones.
bool MoleculeLayoutGraph::_attachCycleOutside(const Cycle &cycle, float length, int n_common)
{
   TAVREL_POOL_LOCAL(Array<int>, cycle_vertex_types);
   TAVREL_POOL_LOCAL(Array<int>, chain_ext);
   TAVREL_POOL_LOCAL(Array<int>, chain_int);
   TAVREL_POOL_LOCAL(Array<int>, border1v);
   TAVREL_POOL_LOCAL(Array<int>, border1e);
   TAVREL_POOL_LOCAL(Array<int>, border2v);
   TAVREL_POOL_LOCAL(Array<int>, border2e);
   TAVREL_POOL_LOCAL(MoleculeLayoutGraph, next_bc);
   TAVREL_POOL_LOCAL(Array<int>, mapping);

   const int n = cycle.vertexCount();
   int n_vertices, n_edges;

   _cycleTypes(cycle, cycle_vertex_types, n_vertices, n_edges);

   // Runs before the test for a finished ring, so a fully drawn ring of 6 fails with n_common 1 or
   // 2 and is reported as placed only with 0.
   if (n_common >= 1 && n_common != n_edges)
      return false;

   if (n_edges == n)
      return true;

   if (n_vertices == n)
      return _drawEdgesWithoutIntersection(cycle, cycle_vertex_types);

   if (n_vertices < 2)
      return false;

   int c_beg, c_end;

   if (!_splitCycle(cycle, cycle_vertex_types, true, chain_ext, chain_int, c_beg, c_end))
      return false;

   _splitBorder(c_beg, c_end, border1v, border1e, border2v, border2e);

   next_bc._outline.free();

   const int m = chain_ext.size();

   for (int trial = 0; trial < 2; trial++)
   {
      const bool ccw = (trial == 0);

      next_bc.cloneLayoutGraph(*this, &mapping);

      const float dist = Vec2f::dist(getPos(c_beg), getPos(c_end));

      // Only the pass with long edges may stretch. With m = 3, length 1.5 and ends 4 apart, 4 > 3
      // gives 4 / 2 + 0.2 = 2.2, so two edges can span the gap.
      if (length > 1 && dist > length * (m - 1))
         length = dist / (m - 1) + 0.2f;

      if (!next_bc._drawRegularCurveEx(chain_ext, c_beg, c_end, length, ccw, LAYOUT_BOUNDARY, mapping))
         return false;

      if (!_checkBadTryChainOutside(chain_ext, next_bc, mapping) ||
          !_checkBadTryBorderIntersection(chain_ext, next_bc, mapping))
         continue;

      // One half of the old border now lies inside the new outline.
      next_bc._setChainType(border1v, mapping, LAYOUT_PENDING);

      // The probe sits on the first edge of this half, so it also works when the half is a single
      // shared edge without inner vertices.
      Vec2f probe = between(next_bc.getPos(mapping[border1v[0]]), next_bc.getPos(mapping[border1v[1]]), 0.9f);

      if (!next_bc._isPointOutside(probe))
         next_bc._setChainType(border1v, mapping, LAYOUT_INTERNAL);
      else
      {
         next_bc._setChainType(border1v, mapping, LAYOUT_BOUNDARY);
         next_bc._setChainType(border2v, mapping, LAYOUT_INTERNAL);
      }

      if (!ccw)
      {
         next_bc.copyLayoutTo(*this, mapping);
         return true;
      }

      // The counter-clockwise arc may have swallowed the drawn part: it must
      // lie outside the old outline closed by the chord c_beg - c_end ...
      next_bc._setChainType(chain_ext, mapping, LAYOUT_PENDING);

      const int beg = mapping[c_beg], end = mapping[c_end];
      int chord = next_bc.findEdgeIndex(beg, end);
      int old_type = 0;
      bool added = false;

      // The chord only closes the outline for one test. It is removed, or gets its former type
      // back, before the copy can be written to this graph.
      if (chord == -1)
      {
         chord = next_bc.addLayoutEdge(beg, end, -1, LAYOUT_BOUNDARY);
         added = true;
      }
      else
      {
         old_type = next_bc._layout_edges[chord].type;
         next_bc._layout_edges[chord].type = LAYOUT_BOUNDARY;
      }

      bool outside = next_bc._isPointOutside(next_bc.getPos(mapping[chain_ext[1]]));

      if (added)
         next_bc.removeEdge(chord);
      else
         next_bc._layout_edges[chord].type = old_type;

      // The chain is still pending here, which does no harm because the next trial begins with a
      // fresh clone.
      if (!outside)
         continue;

      next_bc._setChainType(chain_ext, mapping, LAYOUT_BOUNDARY);

      // ... and leave some of the old border outside the new ring.
      bool enclosed = true;

      // The ends of the border halves are skipped because they lie on the new ring itself.
      for (int i = 1; i + 1 < border1v.size() && enclosed; i++)
         if (next_bc._isPointOutsideCycleEx(cycle, next_bc.getPos(mapping[border1v[i]]), mapping))
            enclosed = false;

      for (int i = 1; i + 1 < border2v.size() && enclosed; i++)
         if (next_bc._isPointOutsideCycleEx(cycle, next_bc.getPos(mapping[border2v[i]]), mapping))
            enclosed = false;

      if (!enclosed)
      {
         next_bc.copyLayoutTo(*this, mapping);
         return true;
      }
   }

   return false;
}

// The last resort for rings with undrawn vertices. It draws straight into this graph and returns
// true even if a contact remains; rings with fewer than two drawn vertices are refused until
// others have been placed.
bool MoleculeLayoutGraph::_attachCycleWithIntersections(const Cycle &cycle, float length)
{
   TAVREL_POOL_LOCAL(Array<int>, cycle_vertex_types);
   TAVREL_POOL_LOCAL(ObjArray<Array<int>>, chains_ext);

   const int n = cycle.vertexCount();
   int n_vertices, n_edges;

   _cycleTypes(cycle, cycle_vertex_types, n_vertices, n_edges);

   if (n_vertices == n || n_vertices < 2)
      return false;

   _splitCycle2(cycle, cycle_vertex_types, chains_ext);

   for (int c = 0; c < chains_ext.size(); c++)
   {
      const Array<int> &chain = chains_ext[c];
      const int beg = chain[0], end = chain.top();
      const int m = chain.size();
      float limit = 4 * length;
      const float dist = Vec2f::dist(getPos(beg), getPos(end));

      // For ends 9 apart and m = 4, length 1 becomes 9 / 3 + 0.2 = 3.2 and the limit rises from 4
      // to 4.8, so the loop below still has room to run.
      if (dist > length * (m - 1))
      {
         length = dist / (m - 1) + 0.2f;
         if (1.5f * length > limit)
            limit = 1.5f * length;
      }

      // Starting from 1, the lengths are 1, 1.2, 1.44 and so on up to about 3.58, as long as the
      // curve can be drawn with them. If the limit is reached, the last arc stays.
      while (length < limit)
      {
         while (!_drawRegularCurve(chain, beg, end, length, true, LAYOUT_CROSSING))
            length *= 1.2f;

         // keep the side farther from what is drawn (clockwise on a tie)
         double s1 = 0, s2 = 0;

         // The first new vertex stands for the whole arc. The arc has the crossing type, so its
         // own vertices do not enter the sums.
         for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
            if (_layout_vertices[i].type == LAYOUT_INTERNAL || _layout_vertices[i].type == LAYOUT_BOUNDARY)
               s1 += Vec2f::distSqr(getPos(chain[1]), getPos(i));

         _drawRegularCurve(chain, beg, end, length, false, LAYOUT_CROSSING);

         for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
            if (_layout_vertices[i].type == LAYOUT_INTERNAL || _layout_vertices[i].type == LAYOUT_BOUNDARY)
               s2 += Vec2f::distSqr(getPos(chain[1]), getPos(i));

         if (s2 < s1 - 0.001)
            _drawRegularCurve(chain, beg, end, length, true, LAYOUT_CROSSING);

         bool touching = false;

         for (int i = 1; i + 1 < m && !touching; i++)
            if (_isVertexOnSomeEdge(chain[i]))
               touching = true;

         // Checks the reverse case, an already drawn vertex lying on a new edge. The two ends of
         // the edge are excluded because they lie on it by definition.
         for (int i = 0; i + 1 < m && !touching; i++)
            for (int v = vertexBegin(); v != vertexEnd() && !touching; v = vertexNext(v))
            {
               int type = _layout_vertices[v].type;

               if ((type == LAYOUT_INTERNAL || type == LAYOUT_BOUNDARY) && v != chain[i] && v != chain[i + 1] &&
                   _isVertexOnEdge(v, chain[i], chain[i + 1]))
                  touching = true;
            }

         if (!touching)
            break;

         length *= 1.2f;
      }
   }

   return true;
}

} // namespace tavrel
