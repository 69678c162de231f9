/*
 * Collects the positions of mapped subgraph vertices and of their images as pairs, fits one point
 * set onto the other, and compares the remaining deviation with the limit. The pairs come from
 * fixed_vertices when it is set, otherwise from a walk over the whole subgraph. The constructor
 * leaves the callback null, so it must be assigned before match is called.
 */
#include "graph/graph_affine_matcher.h"

#include <cmath>

#include "foundation/reusable_obj.h"
#include "foundation/transform3f.h"
#include "graph/graph.h"

namespace tavrel
{

TAVREL_IMPLEMENT_ERROR(GraphAffineMatcher, "graph affine matcher")

GraphAffineMatcher::GraphAffineMatcher(Graph &subgraph, Graph &supergraph, const int *mapping)
    : cb_get_xyz(nullptr), fixed_vertices(nullptr), _subgraph(subgraph), _supergraph(supergraph),
      _mapping(mapping)
{
}

static inline bool _hasNan(const Vec3f &v)
{
   return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z);
}

bool GraphAffineMatcher::match(float limit)
{
   if (cb_get_xyz == nullptr)
      throw Error("cb_get_xyz not set");

   TAVREL_POOL_LOCAL(Array<Vec3f>, points);
   TAVREL_POOL_LOCAL(Array<Vec3f>, goals);

   // Pooled arrays can still hold the points of an earlier call.
   points.clear();
   goals.clear();

   Vec3f pos;
   bool has_nan = false;

   if (fixed_vertices != nullptr)
   {
      for (int i = 0; i < fixed_vertices->size(); i++)
      {
         int v = (*fixed_vertices)[i];

         // Skipping before either push keeps points and goals the same length, with equal indices
         // forming a pair.
         if (_mapping[v] < 0)
            continue;

         cb_get_xyz(_subgraph, v, pos);
         has_nan |= _hasNan(pos);
         points.push(pos);
         cb_get_xyz(_supergraph, _mapping[v], pos);
         has_nan |= _hasNan(pos);
         goals.push(pos);
      }
   }
   else
   {
      for (int v = _subgraph.vertexBegin(); v != _subgraph.vertexEnd(); v = _subgraph.vertexNext(v))
      {
         if (_mapping[v] < 0)
            continue;

         cb_get_xyz(_subgraph, v, pos);
         has_nan |= _hasNan(pos);
         points.push(pos);
         cb_get_xyz(_supergraph, _mapping[v], pos);
         has_nan |= _hasNan(pos);
         goals.push(pos);
      }
   }

   // With no pairs nothing can disagree, so the answer is true whatever the limit.
   if (points.size() == 0)
      return true;

   // A NaN would pass every "greater than" test below and so be taken as
   // a perfect fit.
   if (has_nan)
      return false;

   Transform3f matr;
   float err;

   if (!matr.bestFit(points.size(), points.data(), goals.data(), &err))
      return false;

   // With limit 0.5 the sum may reach 0.25: three pairs each off by 0.3 give 0.27 and fail.
   return err <= limit * limit;
}

} // namespace tavrel
