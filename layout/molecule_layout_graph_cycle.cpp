/*
 * Holds a ring as two parallel pooled lists, where edge i joins vertex i to the next one and the
 * last edge closes the ring. However the lists are filled, the largest vertex index is refreshed
 * with them, because the containment test sizes its table by it. The code sum is computed only on
 * request and must be current before the comparator sorts rings of equal size.
 */
#include "layout/molecule_layout_graph.h"

namespace tavrel
{

MoleculeLayoutGraph::Cycle::Cycle()
    : TAVREL_POOL_MEMBER_INIT(_vertices), TAVREL_POOL_MEMBER_INIT(_edges), _max_vertex_index(0), _morgan_code(0)
{
   // pooled lists come back with the contents of their last user
   _vertices.clear();
   _edges.clear();
}

MoleculeLayoutGraph::Cycle::Cycle(const Array<int> &vertices, const Array<int> &edges)
    : TAVREL_POOL_MEMBER_INIT(_vertices), TAVREL_POOL_MEMBER_INIT(_edges), _max_vertex_index(0), _morgan_code(0)
{
   copy(vertices, edges);
}

MoleculeLayoutGraph::Cycle::Cycle(const List<int> &edges, const MoleculeLayoutGraph &graph)
    : TAVREL_POOL_MEMBER_INIT(_vertices), TAVREL_POOL_MEMBER_INIT(_edges), _max_vertex_index(0), _morgan_code(0)
{
   copy(edges, graph);
}

MoleculeLayoutGraph::Cycle::~Cycle()
{
}

void MoleculeLayoutGraph::Cycle::_updateMaxVertexIndex()
{
   _max_vertex_index = 0;

   for (int i = 0; i < _vertices.size(); i++)
      if (_vertices[i] > _max_vertex_index)
         _max_vertex_index = _vertices[i];
}

void MoleculeLayoutGraph::Cycle::copy(const Array<int> &vertices, const Array<int> &edges)
{
   _vertices.copy(vertices);
   _edges.copy(edges);
   _updateMaxVertexIndex();
}

// Edges must come in ring order, each sharing an end with the one before. Edges 1-2, 2-3, 3-1
// start the ring at 1; the walk adds 2, 3 and 1 again, and that last 1 is popped.
void MoleculeLayoutGraph::Cycle::copy(const List<int> &edges, const MoleculeLayoutGraph &graph)
{
   _vertices.clear();
   _edges.clear();

   int first = edges.begin();

   if (first != edges.end())
   {
      // The ring starts at the end of the first edge that the second one
      // does not touch, so that the walk below leaves along the first edge.
      const Edge &edge1 = graph.getEdge(edges[first]);
      const Edge &edge2 = graph.getEdge(edges[edges.next(first)]);

      if (edge1.begin == edge2.begin || edge1.begin == edge2.end)
         _vertices.push(edge1.end);
      else
         _vertices.push(edge1.begin);

      for (int i = first; i != edges.end(); i = edges.next(i))
      {
         const Edge &edge = graph.getEdge(edges[i]);

         if (edge.begin == _vertices.top())
            _vertices.push(edge.end);
         else
            _vertices.push(edge.begin);

         _edges.push(edges[i]);
      }

      // the walk came back to the first vertex
      _vertices.pop();
   }

   _updateMaxVertexIndex();
}

// Rotates the ring to start at its smallest vertex index, with edges kept in step. It reads from a
// copy because the lists are overwritten in place.
void MoleculeLayoutGraph::Cycle::canonize()
{
   Cycle old(_vertices, _edges);

   int n = old._vertices.size();
   int min_pos = 0;
   // an empty cycle raises the array's index error here
   int min_vertex = old._vertices[0];

   for (int i = 1; i < n; i++)
      if (old._vertices[i] < min_vertex)
      {
         min_pos = i;
         min_vertex = old._vertices[i];
      }

   // When the smallest vertex is in the middle of the list, its smaller neighbour comes second: 5,
   // 2, 7, 9 has 5 < 7, so it is reversed into 2, 5, 9, 7.
   bool reverse;

   if (n == 1)
      reverse = false;
   else if (min_pos == 0)
      reverse = true;
   else if (min_pos == n - 1)
      reverse = false;
   else
      reverse = old._vertices[min_pos - 1] < old._vertices[min_pos + 1];

   for (int i = 0; i < n; i++)
   {
      if (reverse)
      {
         _vertices[i] = old._vertices[(min_pos - i + n) % n];
         // Going backwards, the edge that leaves a vertex is the one stored just before it, hence
         // the extra -1.
         _edges[i] = old._edges[(min_pos - i - 1 + 2 * n) % n];
      }
      else
      {
         _vertices[i] = old._vertices[(min_pos + i) % n];
         _edges[i] = old._edges[(min_pos + i) % n];
      }
   }
}

// Compares vertex sets only; order and edges play no part, and an empty other is contained.
bool MoleculeLayoutGraph::Cycle::contains(const Cycle &other) const
{
   if (vertexCount() < other.vertexCount())
      return false;

   TAVREL_POOL_LOCAL(Array<int>, vertex_found);

   vertex_found.clear_resize(_max_vertex_index + 1);
   vertex_found.zerofill();

   for (int i = 0; i < _vertices.size(); i++)
      vertex_found[_vertices[i]] = 1;

   for (int i = 0; i < other._vertices.size(); i++)
   {
      int v = other._vertices[i];

      // other may hold indices above this ring's largest, which lie past the end of the table.
      if (v < 0 || v >= vertex_found.size() || vertex_found[v] == 0)
         return false;
   }

   return true;
}

// Refilling the ring through copy does not reset this sum, so it has to be computed again
// afterwards.
void MoleculeLayoutGraph::Cycle::calcMorganCode(const MoleculeLayoutGraph &graph)
{
   // wraps like the codes themselves
   unsigned int sum = 0;

   for (int i = 0; i < _vertices.size(); i++)
      sum += (unsigned int)graph.getLayoutVertex(_vertices[i]).morgan_code;

   _morgan_code = (int)sum;
}

namespace
{

int sizeRank(int size)
{
   switch (size)
   {
   case 6:
      return 0;
   case 5:
      return 1;
   case 7:
      return 2;
   case 8:
      return 3;
   case 4:
      return 4;
   case 3:
      return 5;
   default:
      return 6;
   }
}

int compareInts(int a, int b)
{
   return (a > b) - (a < b);
}

} // namespace

// The arguments are indices into the pool passed as context, and a negative result puts the first
// ring ahead. Sizes 9 and 12 share the last rank, so the size decides and 9 leads; at equal sizes,
// codes 900 and 400 put 900 first.
int MoleculeLayoutGraph::Cycle::compare_cb(int &idx1, int &idx2, void *context)
{
   const ObjPool<Cycle> &cycles = *(const ObjPool<Cycle> *)context;
   const Cycle &cycle1 = cycles[idx1];
   const Cycle &cycle2 = cycles[idx2];

   int size1 = cycle1.vertexCount();
   int size2 = cycle2.vertexCount();
   int rank1 = sizeRank(size1);
   int rank2 = sizeRank(size2);

   if (rank1 != rank2)
      return compareInts(rank1, rank2);

   if (size1 != size2)
      return compareInts(size1, size2);

   // larger code first; codes wrap, so compare rather than subtract
   return compareInts(cycle2._morgan_code, cycle1._morgan_code);
}

} // namespace tavrel
