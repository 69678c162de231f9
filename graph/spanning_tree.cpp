/*
 * Builds a depth-first forest over the vertices and edges that pass the filters, and uses it to
 * find edges on cycles. The constructor gives accepted vertices compact tree indices, then starts
 * one walk per component, and _build() runs that walk on an explicit stack. Edges reaching a new
 * vertex go into _tree, while edges closing a cycle go into _edges_list. markAllEdgesInCycles()
 * later combines both, using _edge_mapping to get back to graph edges.
 */
#include "graph/spanning_tree.h"

#include "graph/filter.h"

namespace tavrel
{

TAVREL_IMPLEMENT_ERROR(SpanningTree, "spanning tree")

SpanningTree::SpanningTree(Graph &graph, const Filter *vertex_filter, const Filter *edge_filter)
    : _graph(graph), _vertex_filter(vertex_filter), _edge_filter(edge_filter),
      TAVREL_POOL_MEMBER_INIT(_edges_list), TAVREL_POOL_MEMBER_INIT(_depth_counters),
      TAVREL_POOL_MEMBER_INIT(_tree), TAVREL_POOL_MEMBER_INIT(_mapping),
      TAVREL_POOL_MEMBER_INIT(_inv_mapping), TAVREL_POOL_MEMBER_INIT(_edge_mapping),
      TAVREL_POOL_MEMBER_INIT(_stack), _visit_counter(0)
{
   _tree.clear();
   _edges_list.clear();

   // Graph indices may have holes, so the inverse table spans vertexEnd(). With vertices 0, 2 and
   // 5 and 2 filtered out, _mapping starts 0, 5 and _inv_mapping[5] is 1.
   _mapping.clear_resize(_graph.vertexCount());
   _edge_mapping.clear_resize(_graph.edgeCount());
   // -1 for holes and filtered-out vertices; the tree never reads them.
   _inv_mapping.clear_resize(_graph.vertexEnd());
   _inv_mapping.fffill();

   for (int i = _graph.vertexBegin(); i != _graph.vertexEnd(); i = _graph.vertexNext(i))
   {
      if (_vertex_filter != 0 && !_vertex_filter->valid(i))
         continue;

      int t = _tree.addVertex();

      _mapping[t] = i;
      _inv_mapping[i] = t;
   }

   _depth_counters.clear_resize(_tree.vertexCount());
   _depth_counters.zerofill();
   _visit_counter = 0;
   _stack.clear();

   for (int t = _tree.vertexBegin(); t != _tree.vertexEnd(); t = _tree.vertexNext(t))
   {
      // Zero means undiscovered, since numbering starts at 1. A vertex still at zero here was not
      // reached from earlier roots, so it starts a new tree.
      if (_depth_counters[t] != 0)
         continue;

      StackElem &root = _stack.push();
      root.vertex = &_graph.getVertex(_mapping[t]);
      root.tree_vertex = t;
      root.nei_pos = root.vertex->neiBegin();
      root.parent = -1;

      _depth_counters[t] = ++_visit_counter;
      _build();
   }
}

SpanningTree::~SpanningTree() {}

void SpanningTree::_build()
{
   while (_stack.size() > 0)
   {
      StackElem &top = _stack.top();

      if (top.nei_pos == top.vertex->neiEnd())
      {
         _stack.pop();
         continue;
      }

      int pos = top.nei_pos;
      // Advance before any continue or push, so that this entry resumes at its next neighbour.
      top.nei_pos = top.vertex->neiNext(pos);

      int nei_v = top.vertex->neiVertex(pos);
      int nei_e = top.vertex->neiEdge(pos);

      // This check must precede the _inv_mapping lookup, which gives -1 for rejected vertices.
      if (_vertex_filter != 0 && !_vertex_filter->valid(nei_v))
         continue;
      if (_edge_filter != 0 && !_edge_filter->valid(nei_e))
         continue;

      int tw = _inv_mapping[nei_v];

      if (_depth_counters[tw] != 0)
      {
         // Met from the descendant first (larger discovery number); the
         // second meeting, from the ancestor, is ignored.
         if (tw != top.parent && _depth_counters[tw] < _depth_counters[top.tree_vertex])
         {
            ExtEdge &ext = _edges_list.push();

            ext.tree_beg = top.tree_vertex;
            ext.tree_end = tw;
            ext.graph_beg = _mapping[top.tree_vertex];
            ext.graph_end = _mapping[tw];
            ext.graph_edge = nei_e;
         }
         continue;
      }

      int tree_edge = _tree.addEdge(top.tree_vertex, tw);
      _edge_mapping[tree_edge] = nei_e;

      // top may move when the stack grows: copy what the new entry needs.
      int parent_tree_vertex = top.tree_vertex;

      StackElem &elem = _stack.push();
      elem.vertex = &_graph.getVertex(nei_v);
      elem.tree_vertex = tw;
      elem.nei_pos = elem.vertex->neiBegin();
      elem.parent = parent_tree_vertex;

      _depth_counters[tw] = ++_visit_counter;
   }
}

// Each non-tree edge closes one cycle with the tree path between its ends. In a triangle walked 0,
// 1, 2, edge 2-0 is non-tree and path 2-1-0 supplies the other two. Bridges lie on no such path
// and stay unmarked. Call this before addEdge(), because extra edges make paths ambiguous.
void SpanningTree::markAllEdgesInCycles(int *marks, int value)
{
   TAVREL_POOL_LOCAL(Array<int>, path);

   for (int i = 0; i < _edges_list.size(); i++)
   {
      const ExtEdge &ext = _edges_list[i];

      if (!_tree.findPath(ext.tree_beg, ext.tree_end, path))
         throw Error("markAllEdgesInCycles(): no path");

      for (int j = 0; j < path.size(); j++)
         marks[_edge_mapping[path[j]]] = value;

      marks[ext.graph_edge] = value;
   }
}

void SpanningTree::addEdge(int tree_beg, int tree_end, int graph_edge)
{
   int idx = _tree.addEdge(tree_beg, tree_end);
   _edge_mapping[idx] = graph_edge;
}

} // namespace tavrel
