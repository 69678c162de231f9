#include "graph/graph_subtree_enumerator.h"

#include "graph/filter.h"

namespace tavrel
{

GraphSubtreeEnumerator::GraphSubtreeEnumerator(Graph &graph)
    : vertex_filter(0), cb_handle_graph(0), cb_maximal_criterion_value(0), handle_maximal(false),
      min_vertices(1), max_vertices(graph.vertexCount()), context(0), _graph(graph),
      TAVREL_POOL_MEMBER_INIT(_subtree), TAVREL_POOL_MEMBER_INIT(_v_mapping),
      TAVREL_POOL_MEMBER_INIT(_e_mapping), TAVREL_POOL_MEMBER_INIT(_inv_e_mapping),
      TAVREL_POOL_MEMBER_INIT(_pool), TAVREL_POOL_MEMBER_INIT(_dfs_front)
{
}

GraphSubtreeEnumerator::~GraphSubtreeEnumerator()
{
   // the front lists hold nodes of _pool: destroy them while it is ours
   _dfs_front.clear();
}

int GraphSubtreeEnumerator::_criterionValue()
{
   if (!handle_maximal || cb_maximal_criterion_value == 0)
      return 0;
   return cb_maximal_criterion_value(_graph, _v_mapping.data(), _e_mapping.data(), context);
}

void GraphSubtreeEnumerator::process()
{
   _dfs_front.clear();
   _dfs_front.push(_pool);
   _subtree.clear();

   _v_mapping.clear_resize(_graph.vertexEnd());
   _v_mapping.fffill();
   _e_mapping.clear_resize(_graph.edgeEnd());
   _e_mapping.fffill();
   _inv_e_mapping.clear_resize(_graph.edgeEnd());

   _subtree.addVertex();

   for (int v = _graph.vertexBegin(); v != _graph.vertexEnd(); v = _graph.vertexNext(v))
   {
      if (vertex_filter != 0 && !vertex_filter->valid(v))
         continue;

      _v_mapping[v] = 0;
      _reverseSearch(v, _criterionValue());
      _v_mapping[v] = -1;
   }
}

void GraphSubtreeEnumerator::_updateDfsFront(int vertex)
{
   int n = _subtree.vertexCount();

   while (_dfs_front.size() <= n)
      _dfs_front.push(_pool);

   // no reference is kept across the pushes above: the array moves its lists
   List<VertexEdge> &front = _dfs_front[n];
   const List<VertexEdge> &prev = _dfs_front[n - 1];

   front.clear();

   for (int i = prev.begin(); i != prev.end(); i = prev.next(i))
   {
      // a copy: adding may move the node storage under a reference
      const VertexEdge ve = prev[i];
      if (ve.vertex != vertex)
         front.add(ve);
   }

   const Vertex &v = _graph.getVertex(vertex);

   for (int i = v.neiBegin(); i != v.neiEnd(); i = v.neiNext(i))
   {
      int w = v.neiVertex(i);

      if (vertex_filter != 0 && !vertex_filter->valid(w))
         continue;
      if (_v_mapping[w] != -1)
         continue;

      front.add(VertexEdge(w, v.neiEdge(i)));
   }
}

int GraphSubtreeEnumerator::_fCIS()
{
   int best_edge = -1;
   int best_graph_edge = -1;

   for (int i = _subtree.vertexBegin(); i != _subtree.vertexEnd(); i = _subtree.vertexNext(i))
   {
      const Vertex &v = _subtree.getVertex(i);

      if (v.degree() != 1)
         continue;

      int e = v.neiEdge(v.neiBegin());

      if (_inv_e_mapping[e] > best_graph_edge)
      {
         best_graph_edge = _inv_e_mapping[e];
         best_edge = e;
      }
   }

   return best_edge;
}

void GraphSubtreeEnumerator::_leafEdges(int &top_vertex, int &top_edge, int &second_edge)
{
   top_vertex = -1;
   top_edge = -1;
   second_edge = -1;

   for (int i = _subtree.vertexBegin(); i != _subtree.vertexEnd(); i = _subtree.vertexNext(i))
   {
      const Vertex &v = _subtree.getVertex(i);

      if (v.degree() != 1)
         continue;

      int e = _inv_e_mapping[v.neiEdge(v.neiBegin())];

      if (e > top_edge)
      {
         second_edge = top_edge;
         top_edge = e;
         top_vertex = i;
      }
      else if (e > second_edge)
         second_edge = e;
   }
}

void GraphSubtreeEnumerator::_reverseSearch(int vertex, int value)
{
   _updateDfsFront(vertex);

   int n = _subtree.vertexCount();
   bool extended = false;
   bool maximal = true;

   if (n < max_vertices)
   {
      // Without criterion values an extension needs building only when the
      // search goes into it. Whether it does is known beforehand: the new
      // leaf is the one _fCIS picks exactly when its edge beats every other
      // leaf of the extended subtree, and those are the present leaves but
      // the one it is attached to.
      const bool need_values = handle_maximal && cb_maximal_criterion_value != 0;
      int top_vertex = -1, top_edge = -1, second_edge = -1;

      if (!need_values && n > 1)
         _leafEdges(top_vertex, top_edge, second_edge);

      // deeper levels grow _dfs_front, so the list is looked up afresh
      for (int i = _dfs_front[n].begin(); i != _dfs_front[n].end(); i = _dfs_front[n].next(i))
      {
         const VertexEdge ext = _dfs_front[n][i];
         const Edge &edge = _graph.getEdge(ext.edge);
         int other = edge.begin == ext.vertex ? edge.end : edge.begin;

         extended = true;

         if (!need_values)
         {
            // every criterion value is 0
            maximal = false;

            if (n == 1)
            {
               if (vertex > ext.vertex)
                  continue;
            }
            else
            {
               int beaten = (_v_mapping[other] == top_vertex) ? second_edge : top_edge;
               if (ext.edge < beaten)
                  continue;
            }
         }

         int t = _subtree.addVertex();
         int s = _subtree.addEdge(t, _v_mapping[other]);

         _v_mapping[ext.vertex] = t;
         _e_mapping[ext.edge] = s;
         _inv_e_mapping[s] = ext.edge;

         int h = _criterionValue();

         if (h == value)
            maximal = false;

         if ((n > 1 || vertex < ext.vertex) && s == _fCIS())
            _reverseSearch(ext.vertex, h);

         _v_mapping[ext.vertex] = -1;
         _e_mapping[ext.edge] = -1;
         _inv_e_mapping[s] = -1;
         _subtree.removeVertex(t);
      }
   }

   if (n >= min_vertices && n <= max_vertices && cb_handle_graph != 0)
   {
      if (!(handle_maximal && extended && !maximal))
         cb_handle_graph(_graph, _v_mapping.data(), _e_mapping.data(), context);
   }
}

} // namespace tavrel
