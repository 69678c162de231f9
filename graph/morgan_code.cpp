#include "graph/morgan_code.h"

#include "foundation/reusable_obj.h"
#include "graph/graph.h"

namespace tavrel
{

MorganCode::MorganCode(const Graph &g) : _graph(g) {}

void MorganCode::calculate(Array<int> &codes, int coeff, int iteration_count)
{
   TAVREL_POOL_LOCAL(Array<int>, next_codes);

   const int n = _graph.vertexEnd();

   next_codes.clear_resize(n);
   // Hole entries are never read, but start them from zero rather than from
   // whatever the scratch array held.
   next_codes.zerofill();
   codes.clear_resize(n);

   for (int i = _graph.vertexBegin(); i != _graph.vertexEnd(); i = _graph.vertexNext(i))
      codes[i] = _graph.getVertex(i).degree();

   // Unsigned arithmetic so that overflow wraps instead of being undefined.
   const unsigned int ucoeff = (unsigned int)coeff;

   for (int iter = 0; iter < iteration_count; iter++)
   {
      const unsigned int *cur = (const unsigned int *)codes.data();

      for (int i = _graph.vertexBegin(); i != _graph.vertexEnd(); i = _graph.vertexNext(i))
      {
         const Vertex &vertex = _graph.getVertex(i);
         unsigned int code = ucoeff * cur[i];

         for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
            code += cur[vertex.neiVertex(j)];

         next_codes[i] = (int)code;
      }

      codes.copy(next_codes);
   }
}

} // namespace tavrel
