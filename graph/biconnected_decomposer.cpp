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
      TAVREL_POOL_MEMBER_INIT(_component_ids), TAVREL_POOL_MEMBER_INIT(_edges_stack), _cur_order(0)
{
   // The pooled lists may still hold the arrays of a previous user.
   _components.clear();
   _component_lists.clear();
   _edges_stack.clear();

   int n = _graph.vertexEnd();

   _dfs_order.clear_resize(n);
   _dfs_order.zerofill();
   _component_ids.clear_resize(n);
   _component_ids.zerofill();
   _lowest_order.clear_resize(n);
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

   components.clear();
   for (int i = 0; i < _components.size(); i++)
   {
      if ((*_components[i])[idx] == 1)
      {
         components.push(i);
         return;
      }
   }
}

void BiconnectedDecomposer::getComponent(int idx, Filter &filter) const
{
   filter.init(_components[idx]->data(), Filter::EQUAL, 1);
}

void BiconnectedDecomposer::_closeBlock(int u, int v)
{
   int block = _components.size();
   Array<int> &flags = addOwnedArray(_components);

   flags.clear_resize(_graph.vertexEnd());
   flags.zerofill();

   if (_component_ids[u] == 0)
      _component_ids[u] = &addOwnedArray(_component_lists);
   _component_ids[u]->push(block);

   // Everything above the tree edge (u, v) was met from v's subtree.
   while (true)
   {
      const Edge &top = _edges_stack.top();

      if (_dfs_order[top.begin] < _dfs_order[v])
         break;

      flags[top.begin] = 1;
      flags[top.end] = 1;
      _edges_stack.pop();
   }

   flags[u] = 1;
   flags[v] = 1;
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

         if (_lowest_order[v] < _dfs_order[u])
            continue;

         _closeBlock(u, v);
      }
   }

   return componentsCount();
}

} // namespace tavrel
