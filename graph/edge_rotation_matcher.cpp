#include "graph/edge_rotation_matcher.h"

#include <cmath>

#include "foundation/array.h"
#include "foundation/reusable_obj.h"
#include "foundation/transform3f.h"
#include "graph/graph.h"
#include "graph/graph_affine_matcher.h"
#include "graph/spanning_tree.h"

namespace tavrel
{

TAVREL_IMPLEMENT_ERROR(EdgeRotationMatcher, "edge rotation matcher")

EdgeRotationMatcher::EdgeRotationMatcher(Graph &subgraph, Graph &supergraph, const int *mapping)
    : cb_get_xyz(nullptr), cb_can_rotate(nullptr), equalize_edges(false), _subgraph(subgraph),
      _supergraph(supergraph), _mapping(mapping)
{
}

static inline bool _hasNan(const Vec3f &v)
{
   return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z);
}

static float _edgeLengthSum(Graph &graph, void (*cb_get_xyz)(Graph &, int, Vec3f &))
{
   float sum = 0;

   for (int e = graph.edgeBegin(); e != graph.edgeEnd(); e = graph.edgeNext(e))
   {
      const Edge &edge = graph.getEdge(e);
      Vec3f beg, end;

      cb_get_xyz(graph, edge.begin, beg);
      cb_get_xyz(graph, edge.end, end);
      sum += Vec3f::dist(beg, end);
   }
   return sum;
}

bool EdgeRotationMatcher::match(float limit, float tolerance)
{
   if (cb_get_xyz == nullptr)
      throw Error("cb_get_xyz not specified");

   if (_subgraph.vertexCount() < 2 || _subgraph.edgeCount() < 1)
      return true;

   TAVREL_POOL_LOCAL(Array<int>, in_cycle);
   TAVREL_POOL_LOCAL(Array<_DirEdge>, edge_queue);
   TAVREL_POOL_LOCAL(Array<int>, vertex_queue);
   TAVREL_POOL_LOCAL(Array<int>, states);
   TAVREL_POOL_LOCAL(Array<Vec3f>, xyz_sub);
   TAVREL_POOL_LOCAL(Array<Vec3f>, xyz_super);
   TAVREL_POOL_LOCAL(Array<int>, xyzmap);

   in_cycle.clear_resize(_subgraph.edgeEnd());
   in_cycle.zerofill();
   {
      SpanningTree tree(_subgraph, nullptr, nullptr);

      tree.markAllEdgesInCycles(in_cycle.data(), 1);
   }

   edge_queue.clear();

   int states_size = _subgraph.vertexEnd() + 1;

   if (states_size < _subgraph.edgeEnd())
      states_size = _subgraph.edgeEnd();
   states.clear_resize(states_size);

   // The first edge: the lowest-numbered rotatable bridge with both ends
   // mapped, queued in both directions.
   for (int e = _subgraph.edgeBegin(); e != _subgraph.edgeEnd(); e = _subgraph.edgeNext(e))
   {
      if (in_cycle[e] != 0)
         continue;

      const Edge &edge = _subgraph.getEdge(e);

      if (_mapping[edge.begin] < 0 || _mapping[edge.end] < 0)
         continue;
      if (cb_can_rotate != nullptr && !cb_can_rotate(_subgraph, e))
         continue;

      edge_queue.push(_DirEdge(e, edge.begin, edge.end));
      edge_queue.push(_DirEdge(e, edge.end, edge.begin));
      break;
   }

   if (edge_queue.size() == 0)
   {
      // Nothing may turn: the subgraph is rigid, so the rigid fit decides.
      GraphAffineMatcher matcher(_subgraph, _supergraph, _mapping);

      matcher.cb_get_xyz = cb_get_xyz;
      return matcher.match(limit);
   }

   float scale = 1.f;

   if (equalize_edges)
   {
      float sub_sum = _edgeLengthSum(_subgraph, cb_get_xyz);
      float super_sum = _edgeLengthSum(_supergraph, cb_get_xyz);

      // a NaN sum would silently leave the scale at 1
      if (std::isnan(sub_sum) || std::isnan(super_sum))
         return false;

      if (sub_sum > 1e-6f && super_sum > 1e-6f)
         scale = (super_sum / _supergraph.edgeCount()) / (sub_sum / _subgraph.edgeCount());
   }

   xyzmap.clear_resize(_supergraph.vertexEnd());
   xyz_sub.clear();
   xyz_super.clear();

   bool has_nan = false;

   for (int v = _subgraph.vertexBegin(); v != _subgraph.vertexEnd(); v = _subgraph.vertexNext(v))
   {
      int image = _mapping[v];

      if (image < 0)
         continue;

      int pos = xyz_sub.size();
      Vec3f &sub = xyz_sub.push();
      Vec3f &super = xyz_super.push();

      cb_get_xyz(_subgraph, v, sub);
      cb_get_xyz(_supergraph, image, super);
      sub.scale(scale);
      has_nan = has_nan || _hasNan(sub) || _hasNan(super);
      xyzmap[image] = pos;
   }

   if (has_nan)
      return false;

   // Breadth-first order of the mapped edges reachable from the first edge
   // through mapped vertices, each directed away from the first edge. Ring
   // and non-rotatable edges are queued too: they carry the walk.
   states.zerofill();
   for (int i = 0; i < edge_queue.size(); i++)
   {
      const _DirEdge cur = edge_queue[i];
      const Vertex &vertex = _subgraph.getVertex(cur.end);

      states[cur.edge] = 2;

      for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
      {
         int f = vertex.neiEdge(j);

         if (states[f] != 0)
            continue;

         int other = vertex.neiVertex(j);

         if (_mapping[other] < 0)
            continue;

         states[f] = 1;
         edge_queue.push(_DirEdge(f, cur.end, other));
      }
   }

   Transform3f matr;

   // Lay the first edge onto its image: its start onto the image's start,
   // its direction along the image's.
   {
      const _DirEdge first = edge_queue[0];
      Vec3f super_b, super_e, sub_b, sub_e;

      cb_get_xyz(_supergraph, _mapping[first.begin], super_b);
      cb_get_xyz(_supergraph, _mapping[first.end], super_e);
      cb_get_xyz(_subgraph, first.begin, sub_b);
      cb_get_xyz(_subgraph, first.end, sub_e);
      sub_b.scale(scale);
      sub_e.scale(scale);

      Vec3f sub_dir, super_dir;

      sub_dir.diff(sub_e, sub_b);
      super_dir.diff(super_e, super_b);

      matr.identity();
      if (!matr.rotationVecVec(sub_dir, super_dir))
         throw Error("error calling RotationVecVec()");

      matr.translateLocal(-sub_b.x, -sub_b.y, -sub_b.z);
      matr.translate(super_b);

      for (int i = 0; i < xyz_sub.size(); i++)
         xyz_sub[i].transformPoint(matr);
   }

   for (int i = 0; i < edge_queue.size(); i++)
   {
      const _DirEdge cur = edge_queue[i];

      if (in_cycle[cur.edge] != 0)
         continue;
      if (cb_can_rotate != nullptr && !cb_can_rotate(_subgraph, cur.edge))
         continue;

      // The far side of the edge: everything reachable from its end without
      // passing its begin. The edge is a bridge, so that is one side only.
      states.zerofill();
      vertex_queue.clear();
      states[cur.end] = 1;
      vertex_queue.push(cur.end);

      for (int k = 0; k < vertex_queue.size(); k++)
      {
         int v = vertex_queue[k];
         const Vertex &vertex = _subgraph.getVertex(v);

         states[v] = 2;

         for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         {
            int w = vertex.neiVertex(j);

            if (w == cur.begin || states[w] != 0)
               continue;

            states[w] = 1;
            vertex_queue.push(w);
         }
      }

      Vec3f p = xyz_sub[xyzmap[_mapping[cur.begin]]];
      Vec3f q = xyz_sub[xyzmap[_mapping[cur.end]]];
      Vec3f axis;

      axis.diff(q, p);
      if (!axis.normalize())
         continue;

      // Turn so that the neighbour of end whose target lies farthest from
      // the axis comes onto its target's half-plane.
      float best_weight = -1;
      bool rotated = false;
      const Vertex &vertex = _subgraph.getVertex(cur.end);

      for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
      {
         int n = vertex.neiVertex(j);

         if (n == cur.begin || _mapping[n] < 0)
            continue;

         int pos = xyzmap[_mapping[n]];
         Vec3f a, c;

         a.diff(xyz_super[pos], q);
         c.diff(xyz_sub[pos], q);
         a.addScaled(axis, -Vec3f::dot(a, axis));
         c.addScaled(axis, -Vec3f::dot(c, axis));

         float weight = 2 * a.length();

         if (weight < best_weight)
            continue;

         best_weight = weight;

         if (!a.normalize() || !c.normalize())
            continue;

         float d = Vec3f::dot(a, c);

         // keeps acos inside its domain despite rounding
         if (d > 0.999999f)
            d = 0.999999f;
         if (d < -0.999999f)
            d = -0.999999f;

         double angle = acos((double)d);
         Vec3f cr;

         cr.cross(a, c);
         if (Vec3f::dot(cr, axis) < 0)
            angle = -angle;

         matr.rotation(axis.x, axis.y, axis.z, (float)angle);
         matr.translateLocalInv(q);
         matr.translate(q);
         rotated = true;
      }

      // Only a turn found for this very edge is applied; the transform may
      // still hold the turn of an earlier edge or the alignment. A rotation
      // implies a positive weight.
      if (!rotated)
         continue;

      for (int v = _subgraph.vertexBegin(); v != _subgraph.vertexEnd(); v = _subgraph.vertexNext(v))
      {
         if (_mapping[v] < 0 || states[v] == 0)
            continue;

         xyz_sub[xyzmap[_mapping[v]]].transformPoint(matr);
      }
   }

   float sum = 0;

   for (int i = 0; i < xyz_sub.size(); i++)
      sum += Vec3f::distSqr(xyz_sub[i], xyz_super[i]);

   float rms = sqrtf(sum / xyz_sub.size());

   // written so that a NaN deviation is rejected
   return rms <= limit + tolerance;
}

} // namespace tavrel
