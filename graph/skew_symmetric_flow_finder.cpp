/*
 * Raises a flow step by step, changing each arc and its symmetric arc by the same amount. A search
 * leaves its path in the vertex list and the direction of travel over each arc in _edge_used_dir;
 * the increase step reads both, so it must run before the next search clears them. Each increase
 * ends with a check of the whole flow, which throws if bounds, symmetry or conservation are
 * broken.
 */
#include "graph/skew_symmetric_flow_finder.h"

namespace tavrel
{

IMPL_ERROR(SkewSymmetricFlowFinder, "SkewSymmetricFlowFinder")

SkewSymmetricFlowFinder::SkewSymmetricFlowFinder(const SkewSymmetricNetwork &network)
    : TAVREL_POOL_MEMBER_INIT(_arc_values), TAVREL_POOL_MEMBER_INIT(_arc_sym),
      TAVREL_POOL_MEMBER_INIT(_edge_used_dir), TAVREL_POOL_MEMBER_INIT(_vertex_is_used), _sink(-1),
      _network(network)
{
   _init();
}

void SkewSymmetricFlowFinder::_init()
{
   const Graph &g = _network.g();

   // The arrays come from a pool and may hold old contents, so they are zeroed after sizing; the
   // zeros in _arc_values are also the starting flow.
   _arc_sym.resize(g.edgeEnd());
   _arc_values.resize(g.edgeEnd());
   _edge_used_dir.resize(g.edgeEnd());
   _arc_sym.zerofill();
   _arc_values.zerofill();
   _edge_used_dir.zerofill();

   for (int e = g.edgeBegin(); e != g.edgeEnd(); e = g.edgeNext(e))
      _arc_sym[e] = _network.getSymmetricArc(e);

   _vertex_is_used.resize(g.vertexEnd());
   _vertex_is_used.zerofill();

   _sink = _network.getSymmetricVertex(_network.getSource());
}

void SkewSymmetricFlowFinder::process()
{
   TAVREL_POOL_LOCAL(Array<int>, path);

   while (_findAugmentatingPath(path))
      _increaseFlowByPath(path);
}

int SkewSymmetricFlowFinder::getArcValue(int arc) const
{
   return _arc_values[arc];
}

bool SkewSymmetricFlowFinder::_findAugmentatingPath(Array<int> &vertices)
{
   // A successful search returns without undoing its marks, so they have to be wiped here.
   _vertex_is_used.zerofill();
   _edge_used_dir.zerofill();

   vertices.clear();
   vertices.push(_network.getSource());

   return _findAugmentatingPathRec(vertices);
}

// Extends the path from its last vertex and leaves it complete on success. On failure the vertex
// list, the direction marks and the vertex marks are back as they were on entry, so the caller can
// go on to its next neighbour.
bool SkewSymmetricFlowFinder::_findAugmentatingPathRec(Array<int> &vertices)
{
   int v = vertices.top();

   if (v == _sink)
      return true;

   _vertex_is_used[v] = 1;

   const Graph &g = _network.g();
   const Vertex &vertex = g.getVertex(v);

   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
   {
      int e = vertex.neiEdge(i);
      int w = vertex.neiVertex(i);
      // the network does not change while the finder lives, so the table
      // built once in _init answers what getSymmetricArc would
      int sym = _arc_sym[e];

      if (_vertex_is_used[w] || !_isEdgeAugmentating(e, v, _edge_used_dir[sym]))
         continue;

      vertices.push(w);
      _edge_used_dir[e] = (_network.getArcType(e, v) == 1) ? 1 : -1;

      if (_findAugmentatingPathRec(vertices))
         return true;

      _edge_used_dir[e] = 0;
      vertices.pop();
   }

   // The mark covers only the current path. Another route may still succeed through v, because
   // which arcs are open depends on the symmetric arcs already used on the way.
   _vertex_is_used[v] = 0;
   return false;
}

bool SkewSymmetricFlowFinder::_isEdgeAugmentating(int edge, int from, int sym_used_dir)
{
   int dir = (_network.getArcType(edge, from) == 1) ? 1 : -1;

   // an arc and its symmetric arc never lie on one path in opposite senses
   if (dir * sym_used_dir == -1)
      return false;

   int residual = _network.getArcCapacity(edge) - _getResidualCapacity(edge, from);

   if (residual >= 2)
      return true;
   // a single unit cannot be shared by an arc and its symmetric arc
   if (residual == 1)
      return sym_used_dir == 0;
   return false;
}

// Despite its name, returns the part already taken up in the direction of travel; callers subtract
// it from the capacity to get the room left. With capacity 3 and value 1, travel along the arc
// gives 1 and leaves 2, and travel against it gives 2 and leaves 1.
int SkewSymmetricFlowFinder::_getResidualCapacity(int edge, int from)
{
   if (_network.getArcType(edge, from) == 1)
      return _arc_values[edge];
   return _network.getArcCapacity(edge) - _arc_values[edge];
}

// The amount is the smallest room on the path, halved where the symmetric arc is on the path too.
// With room 4 on one arc and 5 on each arc of a pair, the limits are 4 and 5 / 2 = 2, so delta is
// 2 and the pair's arcs change by 4 each.
void SkewSymmetricFlowFinder::_increaseFlowByPath(Array<int> &vertices)
{
   const Graph &g = _network.g();

   if (vertices.size() >= 2)
   {
      bool delta_set = false;
      int delta = 0;

      for (int i = 1; i < vertices.size(); i++)
      {
         int u = vertices[i - 1];
         int e = g.findEdgeIndex(u, vertices[i]);
         int sym = _arc_sym[e];
         int residual = _network.getArcCapacity(e) - _getResidualCapacity(e, u);

         // both arcs of a symmetric pair on the path receive the amount twice
         if (_edge_used_dir[sym] != 0)
            residual /= 2;

         if (!delta_set || residual < delta)
         {
            delta = residual;
            delta_set = true;
         }
      }

      // A zero step would leave the flow unchanged, and process would find the same path again
      // without end.
      if (delta == 0)
         throw Error("algorithm error: delta should be positive");

      for (int i = 1; i < vertices.size(); i++)
      {
         int e = g.findEdgeIndex(vertices[i - 1], vertices[i]);
         int sym = _arc_sym[e];
         // Travel against an arc takes flow back from it, so the value goes down.
         int h = (_edge_used_dir[e] == -1) ? -delta : delta;

         _arc_values[e] += h;
         _arc_values[sym] += h;
      }
   }

   _dbgCheckConsistency();
}

// Divergence is the flow leaving a vertex minus the flow entering it. It must be zero except at
// the source and the sink, where the two values have to cancel.
void SkewSymmetricFlowFinder::_dbgCheckConsistency()
{
   const Graph &g = _network.g();

   for (int e = g.edgeBegin(); e != g.edgeEnd(); e = g.edgeNext(e))
   {
      int value = _arc_values[e];

      if (value < 0 || value > _network.getArcCapacity(e))
         throw Error("arc values are not in bounds");
      if (value != _arc_values[_arc_sym[e]])
         throw Error("symmetry arc values are not the same");
   }

   int source = _network.getSource();
   int source_divergence = -1;
   int sink_divergence = -1;

   for (int v = g.vertexBegin(); v != g.vertexEnd(); v = g.vertexNext(v))
   {
      const Vertex &vertex = g.getVertex(v);
      int divergence = 0;

      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      {
         int e = vertex.neiEdge(i);

         if (_network.getArcType(e, v) == 1)
            divergence += _arc_values[e];
         else
            divergence -= _arc_values[e];
      }

      if (v == _sink)
         sink_divergence = divergence;
      else if (v == source)
         source_divergence = divergence;
      else if (divergence != 0)
         throw Error("internal vertex divergence must be zero");
   }

   if (source_divergence + sink_divergence != 0)
      throw Error("source and sink Divergence must be zero in sum");
}

} // namespace tavrel
