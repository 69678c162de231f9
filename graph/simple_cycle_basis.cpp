/*
 * Builds a cycle basis in stages and then shortens part of it. A greedy pass closes cycles through
 * edges not yet covered, a spanning tree of the remaining graph supplies the missing cycles, and
 * those tree cycles are replaced where a search finds shorter ones. _cycles and _edge_order are
 * filled in matching order, so row k of the incidence matrix and column k belong to the same
 * cycle. The replacement search runs in AuxiliaryGraph, whose two layers turn a parity condition
 * into a plain path search.
 */
#include "graph/simple_cycle_basis.h"

#include "foundation/reusable_obj.h"
#include "graph/aux_path_finder.h"
#include "graph/shortest_path_finder.h"

namespace tavrel
{

// ---------------------------------------------------------------------------
// SimpleCycleBasis

SimpleCycleBasis::SimpleCycleBasis(const Graph &graph) : _graph(graph), _minimized(false)
{
}

SimpleCycleBasis::~SimpleCycleBasis()
{
}

int SimpleCycleBasis::cycleCount() const
{
   return _cycles.size();
}

const Array<int> &SimpleCycleBasis::cycleEdges(int index) const
{
   return _cycles[index];
}

// With g greedy edges taken out, the tree keeps n - 1 of the other m - g edges and each one left
// over closes a cycle, which gives m - n + 1 in all. A square with one diagonal has 5 edges and 4
// vertices: the greedy pass finds both cycles and the 3 edges left are all tree edges.
void SimpleCycleBasis::create()
{
   TAVREL_POOL_LOCAL(Array<int>, vert_mapping);
   TAVREL_POOL_LOCAL(ObjArray<Array<int>>, subgraph_cycles);
   TAVREL_POOL_LOCAL(RedBlackSet<int>, visited_edges);
   TAVREL_POOL_LOCAL(Array<int>, vertex_queue);
   TAVREL_POOL_LOCAL(Array<int>, tree_edges);

   subgraph_cycles.clear();
   visited_edges.clear();
   vertex_queue.clear();
   tree_edges.clear();

   // The copy keeps the input's indices (the input has no holes) and lists
   // neighbours in ascending edge order.
   Graph work;
   work.cloneGraph(_graph, &vert_mapping);

   _prepareSubgraph(work);

   // Cycles below this index come from the greedy pass, and _minimize leaves them as they are.
   int greedy_count = _cycles.size();

   // Depth-first spanning tree of what the greedy pass left; vertex_queue is
   // used as a stack.
   Graph tree;
   int root = work.vertexBegin();
   int root_t = tree.addVertex();

   _tree_mapping.clear();
   _inv_tree_mapping.clear();
   _tree_mapping.insert(root, root_t);
   _inv_tree_mapping.insert(root_t, root);
   vertex_queue.push(root);

   while (vertex_queue.size() > 0)
   {
      int x = vertex_queue.pop();
      const Vertex &vertex = work.getVertex(x);

      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      {
         int c = vertex.neiEdge(i);

         // Both ends list the edge, so without this test the tree edge back to the parent would
         // count as closing a cycle.
         if (visited_edges.find(c) != -1)
            continue;
         visited_edges.insert(c);

         int w = vertex.neiVertex(i);

         if (_tree_mapping.find(w) == -1)
         {
            tree_edges.push(c);
            int tw = tree.addVertex();
            _tree_mapping.insert(w, tw);
            _inv_tree_mapping.insert(tw, w);
            tree.addEdge(_tree_mapping.at(x), tw);
            vertex_queue.push(w);
            continue;
         }

         // c closes a cycle: x up to the root, w up to the root, then c
         Array<int> &cycle = subgraph_cycles.push();
         int cur, parent;

         for (cur = x; _getParentVertex(tree, cur, parent); cur = parent)
            cycle.push(work.findEdgeIndex(cur, parent));
         for (cur = w; _getParentVertex(tree, cur, parent); cur = parent)
            cycle.push(work.findEdgeIndex(cur, parent));
         cycle.push(c);

         _edge_order.push(c);
      }
   }

   for (int i = 0; i < tree_edges.size(); i++)
      _edge_order.push(tree_edges[i]);

   for (int i = 0; i < subgraph_cycles.size(); i++)
   {
      const Array<int> &src = subgraph_cycles[i];
      Array<int> &cycle = _cycles.push();

      for (int j = 0; j < src.size(); j++)
      {
         const Edge &edge = work.getEdge(src[j]);
         cycle.push(_graph.findEdgeIndex(edge.begin, edge.end));
      }
   }

   // Needs the finished _edge_order, and _minimize needs the map for the edges it looks up.
   _createEdgeIndexMap();
   _minimize(greedy_count);
}

// Each cycle is a shortest way round its edge e: e is taken out, a path between its ends is found,
// and e closes it. The edge then goes back in, since later cycles may run through it. Edges of the
// new cycle, e among them, count as covered, so the loop always advances.
void SimpleCycleBasis::_prepareSubgraph(Graph &subgraph)
{
   TAVREL_POOL_LOCAL(Array<int>, path_vertices);
   TAVREL_POOL_LOCAL(RedBlackSet<int>, selected_edges);
   TAVREL_POOL_LOCAL(RedBlackSet<int>, remaining_edges);

   remaining_edges.clear();
   selected_edges.clear();

   for (int e = subgraph.edgeBegin(); e != subgraph.edgeEnd(); e = subgraph.edgeNext(e))
      remaining_edges.insert(e);

   ShortestPathFinder finder(subgraph);

   while (remaining_edges.size() > 0)
   {
      int e = remaining_edges.key(remaining_edges.begin());
      // A copy, since the end vertices are still needed after the edge is removed.
      const Edge edge = subgraph.getEdge(e);

      subgraph.removeEdge(e);

      Array<int> &cycle = _cycles.push();

      finder.find(path_vertices, cycle, edge.begin, edge.end);
      // find clears the edge list first, so e can only be added after it.
      cycle.push(e);

      // Gets index e back, with its entries at the tails of both lists.
      subgraph.addEdge(edge.begin, edge.end);

      selected_edges.insert(e);
      _edge_order.push(e);

      for (int i = 0; i < cycle.size(); i++)
         remaining_edges.removeIfPresent(cycle[i]);
   }

   // Taking out the chosen edges keeps the graph connected: the path found for each one avoids
   // edges chosen later, because those were still uncovered once its cycle was recorded.
   for (int i = selected_edges.begin(); i != selected_edges.end(); i = selected_edges.next(i))
      subgraph.removeEdge(selected_edges.key(i));
}

void SimpleCycleBasis::_fillIncidenceRow(const Array<int> &cycle, Array<bool> &row) const
{
   row.clear_resize(_edge_order.size());
   for (int j = 0; j < row.size(); j++)
      row[j] = false;
   for (int k = 0; k < cycle.size(); k++)
      row[_getEdgeIndex(cycle[k])] = true;
}

void SimpleCycleBasis::_getCycleEdgeIncidenceMatrix(ObjArray<Array<bool>> &result)
{
   for (int i = 0; i < _cycles.size(); i++)
      _fillIncidenceRow(_cycles[i], result.push());
}

void SimpleCycleBasis::_createEdgeIndexMap()
{
   _edge_positions.clear();
   for (int i = 0; i < _edge_order.size(); i++)
      _edge_positions.insert(_edge_order[i], i);
}

int SimpleCycleBasis::_getEdgeIndex(int edge) const
{
   return _edge_positions.at(edge);
}

// Takes and returns vertex indices of the working graph and goes through the tree's own numbering
// in between. The root has no edge ending at it, so the result there is false, which ends the
// climb in create.
bool SimpleCycleBasis::_getParentVertex(const Graph &graph, int vertex, int &parent_vertex)
{
   int tv = _tree_mapping.at(vertex);
   const Vertex &tree_vertex = graph.getVertex(tv);

   // tree edges run from the parent (begin) to the child (end)
   for (int i = tree_vertex.neiBegin(); i != tree_vertex.neiEnd(); i = tree_vertex.neiNext(i))
   {
      const Edge &edge = graph.getEdge(tree_vertex.neiEdge(i));

      if (edge.end == tv)
      {
         parent_vertex = _inv_tree_mapping.at(edge.begin);
         return true;
      }
   }

   parent_vertex = -1;
   return false;
}

// Sets u[i], then works down from row i - 1, choosing u[k] to cancel what row k already sums to
// over columns k + 1 to i. The product of row k and u is then even if the row is true at k and
// false before it. With i = 2 and rows {1,1,0} and {0,1,1}, u[2] = 1 gives u[1] = 1, which gives
// u[0] = 1.
void SimpleCycleBasis::constructKernelVector(Array<bool> &u, ObjArray<Array<bool>> &a, int i)
{
   for (int k = 0; k < u.size(); k++)
      u[k] = false;
   u[i] = true;

   for (int k = i - 1; k >= 0; k--)
   {
      const Array<bool> &row = a[k];
      bool sum = false;

      for (int l = i; l > k; l--)
         sum = sum ^ (row[l] && u[l]);

      u[k] = sum;
   }
}

void SimpleCycleBasis::_minimize(int start_index)
{
   if (_minimized)
      return;

   TAVREL_POOL_LOCAL(ObjArray<Array<bool>>, a);
   TAVREL_POOL_LOCAL(ObjArray<Array<int>>, all_new_cycles);

   a.clear();
   _getCycleEdgeIncidenceMatrix(a);

   const int positions = _edge_order.size();
   Array<bool> u;
   Array<int> path_vertices;

   for (int i = start_index; i < _cycles.size(); i++)
   {
      // aux keeps a pointer to u, so u may only be refilled once the previous round's aux has gone
      // out of scope.
      u.clear_resize(positions);
      constructKernelVector(u, a, i);

      AuxiliaryGraph aux(_graph, u, _edge_positions);
      AuxPathFinder finder(aux, 2 * _graph.vertexEnd());

      all_new_cycles.clear();

      // at most one search per vertex, started at the vertex's first edge
      // at a true position of u
      for (int v = _graph.vertexBegin(); v != _graph.vertexEnd(); v = _graph.vertexNext(v))
      {
         const Vertex &vertex = _graph.getVertex(v);

         for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         {
            if (!u[_getEdgeIndex(vertex.neiEdge(j))])
               continue;

            // A path from one copy of v to the other changes layer an odd number of times, so its
            // closed walk in the input graph uses an odd number of edges at true positions. A
            // vertex without such an edge needs no search of its own, because the walk also passes
            // the ends of the edges where it crosses.
            int v0 = aux.auxVertex0(v);
            int v1 = aux.auxVertex1(v);
            Array<int> &path = all_new_cycles.push();

            finder.find(path_vertices, path, v0, v1);
            break;
         }
      }

      // the first strictly shorter result wins; a tie keeps cycle i
      int best_length = _cycles[i].size();
      int best = -1;

      for (int j = 0; j < all_new_cycles.size(); j++)
      {
         int len = all_new_cycles[j].size();
         if (len > 0 && len < best_length)
         {
            best_length = len;
            best = j;
         }
      }

      if (best != -1)
      {
         const Array<int> &path = all_new_cycles[best];
         Array<int> &cycle = _cycles[i];

         cycle.clear();
         for (int j = 0; j < path.size(); j++)
            cycle.push(aux.edge(path[j]));
      }

      Array<bool> &row = a[i];
      // Later kernel vectors read this row, so it has to match the cycle just chosen before i
      // moves on.
      _fillIncidenceRow(_cycles[i], row);

      // Clears the columns before i by adding earlier rows. row[j] is read afresh each time
      // because an addition can switch on a later column: {1,0,1} plus row 0 = {1,1,0} gives
      // {0,1,1}, and row 1 = {0,1,0} then gives {0,0,1}.
      for (int j = 0; j < i; j++)
      {
         if (!row[j])
            continue;

         const Array<bool> &other = a[j];
         for (int k = 0; k < positions; k++)
            row[k] = row[k] ^ other[k];
      }
   }

   _minimized = true;
}

// ---------------------------------------------------------------------------
// AuxiliaryGraph

AuxiliaryGraph::AuxiliaryGraph(const Graph &source, const Array<bool> &kernel,
                               const RedBlackMap<int, int> &positions)
    : _source(source), _kernel(&kernel), _positions(&positions)
{
}

AuxiliaryGraph::~AuxiliaryGraph()
{
}

int AuxiliaryGraph::_auxVertex(RedBlackMap<int, int> &layer, int vertex)
{
   const int *found = layer.at2(vertex);
   if (found != 0)
      return *found;

   int aux = addVertex();
   layer.insert(vertex, aux);
   _inv_layers.insert(aux, vertex);
   return aux;
}

int AuxiliaryGraph::auxVertex0(int vertex)
{
   return _auxVertex(_layer0, vertex);
}

int AuxiliaryGraph::auxVertex1(int vertex)
{
   return _auxVertex(_layer1, vertex);
}

void AuxiliaryGraph::_addAuxEdge(int a, int b, int source_edge)
{
   // Both ends of an input edge offer it when they are expanded, so a repeated offer must add
   // nothing.
   if (findEdgeIndex(a, b) != -1)
      return;
   int aux = addEdge(a, b);
   _aux_edge_mapping.insert(aux, source_edge);
}

// Expanding one copy of an input vertex also adds the edges of its other copy. An edge 1-2 at a
// true position joins 1 in layer 0 to 2 in layer 1, and 1 in layer 1 to 2 in layer 0.
const Vertex &AuxiliaryGraph::getVertexAndBuild(int aux_vertex)
{
   int v = _inv_layers.at(aux_vertex);
   const Vertex &vertex = _source.getVertex(v);

   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
   {
      int d = vertex.neiEdge(i);
      const Edge &edge = _source.getEdge(d);
      int p, q, r, s;

      // the call order fixes the indices of new vertices
      if ((*_kernel)[_positions->at(d)])
      {
         p = auxVertex0(edge.begin);
         q = auxVertex1(edge.end);
         _addAuxEdge(p, q, d);
         r = auxVertex1(edge.begin);
         s = auxVertex0(edge.end);
      }
      else
      {
         p = auxVertex0(edge.begin);
         q = auxVertex0(edge.end);
         _addAuxEdge(p, q, d);
         r = auxVertex1(edge.begin);
         s = auxVertex1(edge.end);
      }

      _addAuxEdge(r, s, d);
   }

   return getVertex(aux_vertex);
}

int AuxiliaryGraph::edge(int aux_edge) const
{
   return _aux_edge_mapping.at(aux_edge);
}

} // namespace tavrel
