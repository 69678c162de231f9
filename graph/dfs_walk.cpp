/*
 * Walks the graph depth first with an explicit stack and records each visit and each ring closure
 * in one sequence. A vertex gets its final parent only when it is popped, because a waiting vertex
 * is moved under whichever later vertex reaches it. Ranks or classes steer the walk by sorting the
 * neighbours before they are pushed, the last one pushed being visited first. The walk ends by
 * grouping the closures per vertex, so the query methods have results only after it has run.
 */
#include "graph/dfs_walk.h"

namespace tavrel
{

TAVREL_IMPLEMENT_ERROR(DfsWalk, "DFS walk")

DfsWalk::DfsWalk(const Graph &graph)
    : ignored_vertices(0), vertex_ranks(0), vertex_classes(0), _current_class(-1), _graph(graph),
      TAVREL_POOL_MEMBER_INIT(_vertices), TAVREL_POOL_MEMBER_INIT(_edges),
      TAVREL_POOL_MEMBER_INIT(_v_seq), TAVREL_POOL_MEMBER_INIT(_root_vertices),
      TAVREL_POOL_MEMBER_INIT(_closures), TAVREL_POOL_MEMBER_INIT(_closing_starts),
      TAVREL_POOL_MEMBER_INIT(_closing_list)
{
   // The marks are cleared here and not in walk, so they hold for every later walk; they must be
   // set before the walk they are meant for.
   _root_vertices.clear_resize(_graph.vertexEnd());
   _root_vertices.zerofill();
}

DfsWalk::~DfsWalk() {}

void DfsWalk::mustBeRootVertex(int v_idx)
{
   _root_vertices[v_idx] = 1;
}

void DfsWalk::walk()
{
   // Both options decide the order of the neighbours, so only one of them can be in force.
   if (vertex_ranks != 0 && vertex_classes != 0)
      throw Error("you can not specify both vertex_ranks and vertex_classes");

   TAVREL_POOL_LOCAL(Array<int>, v_stack);
   TAVREL_POOL_LOCAL(Array<VertexEdge>, nei);
   TAVREL_POOL_LOCAL(Array<int>, root_order);

   _vertices.clear_resize(_graph.vertexEnd());
   _vertices.zerofill();
   _edges.clear_resize(_graph.edgeEnd());
   _edges.zerofill();
   _closures.clear();
   v_stack.clear();
   _v_seq.clear();

   // Roots: the first vertex in index order, or the lowest rank (ties go to
   // the lower index). Classed vertices are reached only through edges, and
   // forced roots get no precedence here. A vertex passed over once is never
   // a root later, so one cursor over the candidates in root order finds
   // every root, whatever the number of components.
   root_order.clear();
   for (int i = _graph.vertexBegin(); i != _graph.vertexEnd(); i = _graph.vertexNext(i))
   {
      if (ignored_vertices != 0 && ignored_vertices[i] != 0)
         continue;
      if (vertex_classes != 0 && vertex_classes[i] >= 0)
         continue;
      root_order.push(i);
   }
   if (vertex_ranks != 0)
   {
      const int *ranks = vertex_ranks;
      auto by_rank = [ranks](int a, int b) {
         if (ranks[a] != ranks[b])
            return ranks[a] < ranks[b] ? -1 : 1;
         return a - b;
      };
      root_order.qsort(by_rank);
   }
   int root_cursor = 0;

   while (true)
   {
      // An empty stack means that the current tree is complete and the next one needs a root.
      if (v_stack.size() < 1)
      {
         while (root_cursor < root_order.size() && _vertices[root_order[root_cursor]].dfs_state != 0)
            root_cursor++;
         if (root_cursor == root_order.size())
            break;
         int root = root_order[root_cursor];

         _vertices[root].parent_vertex = -1;
         _vertices[root].parent_edge = -1;
         v_stack.push(root);
      }

      int v_idx = v_stack.pop();
      int parent = _vertices[v_idx].parent_vertex;

      {
         SeqElem &elem = _v_seq.push();
         elem.vertex = v_idx;
         elem.from_vertex = parent;
         elem.from_edge = _vertices[v_idx].parent_edge;
      }
      // A vertex is expanded just once, right at its visit, so each closing edge is met from its
      // later end only.
      _vertices[v_idx].dfs_state = 2;

      const Vertex &vertex = _graph.getVertex(v_idx);

      nei.clear();
      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      {
         int nei_v = vertex.neiVertex(i);

         if (ignored_vertices != 0 && ignored_vertices[nei_v] != 0)
            continue;
         // A forced root is never entered from outside; it starts a tree of
         // its own once the root scan reaches it.
         if (_root_vertices[nei_v] == 1 && _vertices[nei_v].dfs_state == 0)
            continue;

         nei.push(VertexEdge(nei_v, vertex.neiEdge(i)));
      }

      if (vertex_ranks != 0)
         nei.qsort(_cmp_ranks, (void *)vertex_ranks);

      // Neighbours in the class of this vertex go to the end of the list, so they are pushed last
      // and the walk stays within the class while it can.
      if (vertex_classes != 0 && vertex_classes[v_idx] >= 0)
      {
         _current_class = vertex_classes[v_idx];
         nei.qsort(_cmp_classes, this);
      }

      for (int i = 0; i < nei.size(); i++)
      {
         int nei_v = nei[i].vertex;
         int edge_idx = nei[i].edge;

         // The edge back to the parent is the one the vertex was reached by, not a ring closure.
         if (nei_v == parent)
            continue;

         _VertexDesc &nei_desc = _vertices[nei_v];

         // An already visited neighbour closes a ring. The earlier vertex counts an opening, the
         // later one a branch, and the closure enters the sequence before any child of this vertex
         // is visited.
         if (nei_desc.dfs_state == 2)
         {
            _edges[edge_idx].closing_cycle = 1;

            Edge &closure = _closures.push();
            closure.begin = v_idx;
            closure.end = nei_v;

            nei_desc.openings++;
            _vertices[v_idx].branches++;

            SeqElem &elem = _v_seq.push();
            elem.vertex = nei_v;
            elem.from_vertex = v_idx;
            elem.from_edge = edge_idx;
            continue;
         }

         // In a triangle, vertex 0 pushes 1 and 2 and has two branches. Vertex 2 is popped first
         // and takes 1 over, which leaves 0 with one branch. Vertex 1 then closes the ring to 0,
         // so the sequence holds the vertices 0, 2, 1, 0.
         if (nei_desc.dfs_state == 1)
         {
            // Waiting on the stack under another vertex: move it to the top,
            // under this one.
            int j;

            for (j = 0; j < v_stack.size(); j++)
               if (v_stack[j] == nei_v)
                  break;

            if (j == v_stack.size())
               throw Error("internal: removing vertex from stack");

            v_stack.remove(j);

            if (nei_desc.parent_vertex >= 0)
               _vertices[nei_desc.parent_vertex].branches--;
         }

         _vertices[v_idx].branches++;
         nei_desc.parent_vertex = v_idx;
         nei_desc.parent_edge = edge_idx;
         nei_desc.dfs_state = 1;
         v_stack.push(nei_v);
      }
   }
   _indexClosures();
}

// Sorts by descending rank, since the stack reverses the order: of ranks 5 and 2, the 5 is pushed
// first and the 2 is visited first.
int DfsWalk::_cmp_ranks(VertexEdge &a, VertexEdge &b, void *context)
{
   const int *ranks = (const int *)context;

   return ranks[b.vertex] - ranks[a.vertex];
}

int DfsWalk::_cmp_classes(VertexEdge &a, VertexEdge &b, void *context)
{
   const DfsWalk *self = (const DfsWalk *)context;
   const int *classes = self->vertex_classes;

   if (classes[a.vertex] == self->_current_class)
      return 1;
   if (classes[b.vertex] == self->_current_class)
      return -1;
   return 0;
}

const Array<DfsWalk::SeqElem> &DfsWalk::getSequence() const
{
   return _v_seq;
}

// False also for an edge the walk passed over, such as one to an ignored vertex.
bool DfsWalk::isClosure(int e_idx) const
{
   return _edges[e_idx].closing_cycle != 0;
}

// Counts the tree children that stayed with the vertex and the closures found while expanding it.
int DfsWalk::numBranches(int v_idx) const
{
   return _vertices[v_idx].branches;
}

int DfsWalk::numOpenings(int v_idx) const
{
   return _vertices[v_idx].openings;
}

// Replaces the content of res with the later ends of the rings that open at the vertex.
void DfsWalk::getNeighborsClosing(int v_idx, Array<int> &res) const
{
   res.clear();
   for (int i = _closing_starts[v_idx]; i < _closing_starts[v_idx + 1]; i++)
      res.push(_closing_list[i]);
}

void DfsWalk::_indexClosures()
{
   // per vertex the vertices that close a ring to it, in closure order
   int n = _graph.vertexEnd();
   // A counting sort. Each closure is counted one slot above its end vertex, so after the running
   // sum the entries of v lie from _closing_starts[v] up to, not including, _closing_starts[v +
   // 1]. For closures 3 to 0, 4 to 2 and 5 to 0 the starts begin 0, 2, 2, 3 and the list is 3, 5,
   // 4.
   _closing_starts.clear_resize(n + 1);
   _closing_starts.zerofill();
   for (int i = 0; i < _closures.size(); i++)
      _closing_starts[_closures[i].end + 1]++;
   for (int v = 0; v < n; v++)
      _closing_starts[v + 1] += _closing_starts[v];
   _closing_list.clear_resize(_closures.size());
   TAVREL_POOL_LOCAL(Array<int>, fill);
   // The write positions advance in a copy, because the starts themselves are needed by
   // getNeighborsClosing.
   fill.copy(_closing_starts);
   for (int i = 0; i < _closures.size(); i++)
      _closing_list[fill[_closures[i].end]++] = _closures[i].begin;
}

void DfsWalk::calcMapping(Array<int> &mapping) const
{
   int counter = 0;

   mapping.clear_resize(_graph.vertexEnd());
   mapping.fffill();

   for (int i = 0; i < _v_seq.size(); i++)
   {
      int idx = _v_seq[i].vertex;

      // A closure repeats a vertex that already has its number, so only the first entry counts;
      // vertices never visited keep -1.
      if (mapping[idx] == -1)
         mapping[idx] = counter++;
   }
}

} // namespace tavrel
