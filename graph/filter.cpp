/*
 * Selects vertices or edges by comparing a flag per index with one value. init borrows the
 * caller's array, while initAll and initNone set up an own array that hide and unhide may then
 * edit. The counting and collecting methods walk a graph and ask valid for each index.
 */
#include "graph/filter.h"

#include "graph/graph.h"

namespace tavrel
{

TAVREL_IMPLEMENT_ERROR(Filter, "filter")

Filter::Filter() : _flags(0), _value(0), _type(0) {}

Filter::Filter(const int *filter, int type, int value) : _flags(filter), _value(value), _type(type)
{
}

void Filter::init(const int *filter, int type, int value)
{
   _own_flags.clear();
   _flags = filter;
   _type = type;
   _value = value;
}

// The flags are 0 and the test is flag == 0, so each index passes until hide sets its flag to 1.
void Filter::initAll(int size)
{
   _own_flags.clear_resize(size);
   _own_flags.zerofill();
   _flags = _own_flags.data();
   _type = EQUAL;
   _value = 0;
}

void Filter::initNone(int size)
{
   _own_flags.clear_resize(size);
   _own_flags.zerofill();
   _flags = _own_flags.data();
   _type = NOT_EQUAL;
   _value = 0;
}

// init empties _own_flags, so a filter over a borrowed array fails here and that array is not
// written.
void Filter::_checkOwnFlags() const
{
   if (_own_flags.size() == 0)
      throw Error("can not hide() without initAll() or initNone()");

   if ((_type != EQUAL && _type != NOT_EQUAL) || _value != 0)
      throw Error("not implemented");
}

void Filter::hide(int idx)
{
   _checkOwnFlags();
   _own_flags[idx] = (_type == EQUAL) ? 1 : 0;
}

void Filter::unhide(int idx)
{
   _checkOwnFlags();
   _own_flags[idx] = (_type == EQUAL) ? 0 : 1;
}

int Filter::count(const Graph &graph) const
{
   // Checked up front, so an unset filter throws even if the graph has no vertex.
   if (_flags == 0)
      throw Error("uninitialized");

   int res = 0;

   for (int i = graph.vertexBegin(); i != graph.vertexEnd(); i = graph.vertexNext(i))
      if (valid(i))
         res++;

   return res;
}

void Filter::collectGraphVertices(const Graph &graph, Array<int> &indices) const
{
   if (_flags == 0)
      throw Error("uninitialized");

   indices.clear();

   for (int i = graph.vertexBegin(); i != graph.vertexEnd(); i = graph.vertexNext(i))
      if (valid(i))
         indices.push(i);
}

void Filter::collectGraphEdges(const Graph &graph, Array<int> &indices) const
{
   // The flags are read by edge index here, so they must reach edgeEnd().
   if (_flags == 0)
      throw Error("uninitialized");

   indices.clear();

   for (int i = graph.edgeBegin(); i != graph.edgeEnd(); i = graph.edgeNext(i))
      if (valid(i))
         indices.push(i);
}

} // namespace tavrel
