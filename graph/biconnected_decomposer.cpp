/*
 * Splits a graph into biconnected blocks with a depth-first search on an explicit stack.
 * decompose() numbers vertices in visiting order, tracks the lowest number a subtree reaches
 * through back edges, and calls _closeBlock() when a subtree gets no higher than its parent. That
 * call pops the subtree's edges off a shared edge stack and gathers their ends into one vertex
 * list through _take(). The getters read what decompose() recorded, so it has to run first.
 */
#include "graph/biconnected_decomposer.h"

#include "graph/filter.h"

namespace tavrel
{

TAVREL_IMPLEMENT_ERROR(BiconnectedDecomposer, "biconnected_decomposer")

namespace
{

// Appends a new heap array without leaking it when the push fails.
Array<int> &addOwnedArray(PtrArray<Array<int>> &list)
{
   Array<int> *arr = new Array<int>();
   try
   {
      list.add(arr);
   }
   catch (...)
   {
      delete arr;
      throw;
   }
   return *arr;
}

} // namespace

BiconnectedDecomposer::BiconnectedDecomposer(const Graph &graph)
    : _graph(graph), TAVREL_POOL_MEMBER_INIT(_components), TAVREL_POOL_MEMBER_INIT(_dfs_order),
      TAVREL_POOL_MEMBER_INIT(_lowest_order), TAVREL_POOL_MEMBER_INIT(_component_lists),
      TAVREL_POOL_MEMBER_INIT(_component_ids), TAVREL_POOL_MEMBER_INIT(_edges_stack), _filter_block(-1), _cur_order(0)
{
   // The pooled lists may still hold the arrays of a previous user.
   _components.clear();
   _component_lists.clear();
   _edges_stack.clear();

   int n = _graph.vertexEnd();

   _dfs_order.clear_resize(n);
   // Zero means not visited yet; real orders start at 1.
   _dfs_order.zerofill();
   _component_ids.clear_resize(n);
   _component_ids.zerofill();
   // Needs no fill: an entry is written when its vertex is first visited, before anything reads
   // it.
   _lowest_order.clear_resize(n);
   // a block keeps the list of its vertices, not a mark per vertex of the graph: a chain has as many
   // blocks as bonds
   _first_block.clear_resize(n);
   _first_block.fffill();
   _taken_by.clear_resize(n);
   _taken_by.zerofill();
   _filter_flags.clear_resize(n);
   _filter_flags.zerofill();
}

BiconnectedDecomposer::~BiconnectedDecomposer()
{
}

int BiconnectedDecomposer::componentsCount() const
{
   return _components.size();
}

bool BiconnectedDecomposer::isArticulationPoint(int idx) const
{
   return _component_ids[idx] != 0;
}

int BiconnectedDecomposer::getIncomingCount(int idx) const
{
   const Array<int> *list = _component_ids[idx];
   return list == 0 ? 0 : list->size();
}

const Array<int> &BiconnectedDecomposer::getIncomingComponents(int idx) const
{
   const Array<int> *list = _component_ids[idx];
   if (list == 0)
      throw Error("vertex %d is not articulation point", idx);
   return *list;
}

void BiconnectedDecomposer::getVertexComponents(int idx, Array<int> &components) const
{
   const Array<int> *list = _component_ids[idx];

   if (list != 0)
   {
      components.copy(*list);
      return;
   }

   // A vertex without a list lies in at most one block. An isolated vertex lies in none and gives
   // an empty result.
   components.clear();
   if (_first_block[idx] >= 0)
      components.push(_first_block[idx]);
}

void BiconnectedDecomposer::getComponent(int idx, Filter &filter) const
{
   // valid until the next call: the marks of the block asked for before are taken back first
   const Array<int> &list = *_components[idx];
   if (_filter_block != idx)
   {
      if (_filter_block >= 0)
      {
         const Array<int> &old = *_components[_filter_block];
         for (int i = 0; i < old.size(); i++)
            _filter_flags[old[i]] = 0;
      }
      // Only members of the old and new block are touched, so switching does not cost a pass over
      // the whole graph.
      for (int i = 0; i < list.size(); i++)
         _filter_flags[list[i]] = 1;
      _filter_block = idx;
   }
   filter.init(_filter_flags.data(), Filter::EQUAL, 1);
}

void BiconnectedDecomposer::getComponentVertices(int idx, Array<int> &vertices) const
{
   vertices.copy(*_components[idx]);
   auto ascending = [](int a, int b) { return (a > b) - (a < b); };
   vertices.qsort(ascending);
}

void BiconnectedDecomposer::_take(int block, Array<int> &list, int vertex)
{
   // Marks are shifted by one because 0 means never taken: block 0 marks its vertices with 1. A
   // later block overwrites the mark, so a shared vertex can enter several lists, but each list
   // once.
   if (_taken_by[vertex] == block + 1)
      return;
   _taken_by[vertex] = block + 1;
   list.push(vertex);
   if (_first_block[vertex] < 0)
      _first_block[vertex] = block;
}

void BiconnectedDecomposer::_closeBlock(int u, int v)
{
   int block = _components.size();
   Array<int> &list = addOwnedArray(_components);

   if (_component_ids[u] == 0)
      _component_ids[u] = &addOwnedArray(_component_lists);
   _component_ids[u]->push(block);

   // Everything above the tree edge (u, v) was met from v's subtree.
   while (true)
   {
      const Edge &top = _edges_stack.top();

      // Orders in v's subtree are never below v's own, so the first edge with a lower start is the
      // tree edge (u, v). It was pushed before v was entered, which ends the loop before the stack
      // runs empty.
      if (_dfs_order[top.begin] < _dfs_order[v])
         break;

      _take(block, list, top.begin);
      _take(block, list, top.end);
      _edges_stack.pop();
   }

   _take(block, list, u);
   _take(block, list, v);
   _edges_stack.pop();
}

int BiconnectedDecomposer::decompose()
{
   TAVREL_POOL_LOCAL(Array<int>, dfs_stack);

   for (int root = _graph.vertexBegin(); root != _graph.vertexEnd(); root = _graph.vertexNext(root))
   {
      if (_dfs_order[root] != 0)
         continue;

      dfs_stack.clear();
      dfs_stack.push(root);
      _cur_order++;
      _dfs_order[root] = _cur_order;
      _lowest_order[root] = _cur_order;

      while (dfs_stack.size() > 0)
      {
         int v = dfs_stack.top();
         // The stack holds the path from the root, so the entry below v is its parent; the root
         // gets -1.
         int p = dfs_stack.size() > 1 ? dfs_stack[dfs_stack.size() - 2] : -1;
         const Vertex &vertex = _graph.getVertex(v);
         int w = -1;

         for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
         {
            int x = vertex.neiVertex(i);

            if (_dfs_order[x] == 0)
            {
               w = x;
               break;
            }

            if (_dfs_order[x] < _dfs_order[v] && x != p)
            {
               // back edge; met again on every rescan of v, harmlessly
               Edge &edge = _edges_stack.push();
               edge.begin = v;
               edge.end = x;
               if (_dfs_order[x] < _lowest_order[v])
                  _lowest_order[v] = _dfs_order[x];
            }
         }

         if (w != -1)
         {
            Edge &edge = _edges_stack.push();
            edge.begin = v;
            edge.end = w;
            dfs_stack.push(w);
            _cur_order++;
            _dfs_order[w] = _cur_order;
            _lowest_order[w] = _cur_order;
            continue;
         }

         dfs_stack.pop();
         if (dfs_stack.size() == 0)
            break;

         int u = dfs_stack.top();

         if (_lowest_order[v] < _lowest_order[u])
            _lowest_order[u] = _lowest_order[v];

         // The subtree of v reaches above u, so its edges stay stacked for a block closed higher
         // up. Take a triangle 0, 1, 2 with 3 attached to 2, given orders 1 to 4: vertex 3 has
         // lowest 4 against order 3 of its parent and closes {2, 3}; vertex 2 has 1 against 2 and
         // continues; vertex 1 has 1 against 1 and closes {0, 1, 2}.
         if (_lowest_order[v] < _dfs_order[u])
            continue;

         _closeBlock(u, v);
      }
   }

   return componentsCount();
}

} // namespace tavrel
