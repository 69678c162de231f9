#include "graph/skew_symmetric_network.h"

namespace tavrel
{

IMPL_ERROR(SkewSymmetricNetwork, "skew symmetric network")

SkewSymmetricNetwork::SkewSymmetricNetwork() : _source(-1)
{
}

SkewSymmetricNetwork::~SkewSymmetricNetwork()
{
}

int SkewSymmetricNetwork::addVertex(int *symmetric)
{
   int v = _g.addVertex();
   int w = _g.addVertex();

   _symmetry.resize(_g.vertexEnd());
   _symmetry[v] = w;
   _symmetry[w] = v;

   if (symmetric != nullptr)
      *symmetric = w;
   return v;
}

int SkewSymmetricNetwork::addArc(int from, int to, int capacity)
{
   int sym_from = _symmetry[from];
   int sym_to = _symmetry[to];

   if (_g.findEdgeIndex(from, to) != -1)
      throw Error("both directions arcs are not supported");
   if (_g.findEdgeIndex(sym_from, sym_to) != -1)
      throw Error("inconsistent skew-symmetric network state");

   // An arc into the vertex's own symmetric vertex would be its own symmetric
   // arc. The graph would refuse the second edge as a duplicate after the first
   // one was added; refuse it here instead, so nothing is left half-built.
   if (to == sym_from)
      throw Graph::Error("already have edge between vertices %d and %d", sym_to, sym_from);

   int arc = _g.addEdge(from, to);
   int sym_arc = _g.addEdge(sym_to, sym_from);

   _arcs.resize(_g.edgeEnd());

   Arc &a = _arcs[arc];
   a.from = from;
   a.to = to;
   a.capacity = capacity;

   Arc &s = _arcs[sym_arc];
   s.from = sym_to;
   s.to = sym_from;
   s.capacity = capacity;

   return arc;
}

void SkewSymmetricNetwork::removeArc(int from, int to)
{
   int arc = _g.findEdgeIndex(from, to);
   int sym_arc = getSymmetricArc(arc);

   _g.removeEdge(arc);
   _g.removeEdge(sym_arc);
}

void SkewSymmetricNetwork::removeVertex(int vertex)
{
   int sym = _symmetry[vertex];

   _g.removeVertex(vertex);
   _g.removeVertex(sym);
}

void SkewSymmetricNetwork::setArcCapacity(int arc, int capacity)
{
   if (capacity < 0)
      throw Error("capacity can't be negative");

   // Both records are looked up before either is written, so a failed lookup
   // changes nothing.
   Arc &a = _arcs[arc];
   Arc &s = _arcs[getSymmetricArc(arc)];

   a.capacity = capacity;
   s.capacity = capacity;
}

int SkewSymmetricNetwork::getArcCapacity(int arc) const
{
   return _arcs[arc].capacity;
}

int SkewSymmetricNetwork::getArcType(int arc, int vertex) const
{
   const Arc &a = _arcs[arc];

   if (a.from == vertex)
      return 1;
   if (a.to == vertex)
      return 0;
   throw Error("invalid edge passed in getArcType method");
}

int SkewSymmetricNetwork::getSymmetricVertex(int vertex) const
{
   return _symmetry[vertex];
}

int SkewSymmetricNetwork::getSymmetricArc(int arc) const
{
   const Arc &a = _arcs[arc];

   return _g.findEdgeIndex(_symmetry[a.from], _symmetry[a.to]);
}

void SkewSymmetricNetwork::setSource(int source)
{
   _source = source;
}

int SkewSymmetricNetwork::getSource() const
{
   return _source;
}

void SkewSymmetricNetwork::clear()
{
   _g.clear();
   _symmetry.clear();
   _arcs.clear();
   _source = -1;
}

} // namespace tavrel
