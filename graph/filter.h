#ifndef TAVREL_GRAPH_FILTER_H
#define TAVREL_GRAPH_FILTER_H

#include "foundation/array.h"
#include "foundation/exception.h"

namespace tavrel
{

class Graph;

// Predicate over vertex or edge indices: index i passes when flags[i]
// compares with the value as the type says. The flags are the caller's array
// (never copied, read at every call) or the filter's own one.
class Filter
{
public:
   TAVREL_DECLARE_ERROR;

   enum
   {
      EQUAL = 1,
      NOT_EQUAL = 2,
      LESS = 3,
      GREATER = 4
   };

   Filter();
   Filter(const int *filter, int type, int value);

   Filter(const Filter &) = delete;
   Filter &operator=(const Filter &) = delete;

   void init(const int *filter, int type, int value);

   void initAll(int size);
   void initNone(int size);

   void hide(int idx);
   void unhide(int idx);

   // Hot path of every filtered graph walk: no bounds check, the caller
   // guarantees that idx lies within the flags array.
   bool valid(int idx) const
   {
      if (_flags == 0)
         throw Error("uninitialized");

      switch (_type)
      {
      case EQUAL:
         return _flags[idx] == _value;
      case NOT_EQUAL:
         return _flags[idx] != _value;
      case LESS:
         return _flags[idx] < _value;
      case GREATER:
         return _flags[idx] > _value;
      }

      throw Error("unknown filter type %d", _type);
   }

   int count(const Graph &graph) const;

   void collectGraphVertices(const Graph &graph, Array<int> &indices) const;
   void collectGraphEdges(const Graph &graph, Array<int> &indices) const;

protected:
   void _checkOwnFlags() const;

   const int *_flags;
   Array<int> _own_flags;
   int _value;
   int _type;
};

} // namespace tavrel

#endif
