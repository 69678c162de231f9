#ifndef TAVREL_GRAPH_MORGAN_CODE_H
#define TAVREL_GRAPH_MORGAN_CODE_H

#include "foundation/array.h"

namespace tavrel
{

class Graph;

// Extended-connectivity codes: start from the degrees, then repeatedly
// replace each code by coeff * own code + the sum of the neighbours' codes.
// Arithmetic wraps modulo 2^32; callers only compare codes.
class MorganCode
{
public:
   explicit MorganCode(const Graph &g);

   // codes is indexed by vertex index (holes included; their entries mean
   // nothing).
   void calculate(Array<int> &codes, int coeff, int iteration_count);

protected:
   const Graph &_graph;
};

} // namespace tavrel

#endif
