/*
 * Keeps an undirected graph in index pools and answers questions about its paths, rings and
 * components. An edge is recorded in the edge pool and as a node in the neighbour list of each
 * end, so an edit must change all three together. Topology, smallest rings and components are
 * cached behind valid flags: adding or removing an edge or removing a vertex calls
 * _invalidateCaches, and the getters recompute a cache whose flag is down. Removals can leave
 * holes in the indices, so arrays are sized by vertexEnd() or edgeEnd(), not by the counts.
 */
#include "graph/graph.h"

#include <cstring>

#include "foundation/reusable_obj.h"
#include "graph/cycle_basis.h"
#include "graph/edge_blocks.h"
#include "graph/filter.h"
#include "graph/graph_decomposer.h"

namespace tavrel
{

TAVREL_IMPLEMENT_ERROR(Graph, "graph")

// ---------------------------------------------------------------------------
// Vertex

int Vertex::findNeiVertex(int idx) const
{
   // The result is a position in neighbors_list, not a vertex or edge index; neiVertex and neiEdge
   // take such a position.
   for (int i = neiBegin(); i != neiEnd(); i = neiNext(i))
      if (neighbors_list[i].vertex == idx)
         return i;
   return -1;
}

int Vertex::findNeiEdge(int idx) const
{
   for (int i = neiBegin(); i != neiEnd(); i = neiNext(i))
      if (neighbors_list[i].edge == idx)
         return i;
   return -1;
}

// ---------------------------------------------------------------------------
// Construction

Graph::Graph()
    : _neighbors_pool(0), _vertex_pool(0), _topology_valid(false), _sssr_pool(0),
      _sssr_valid(false), _components_valid(0), _components_count(0)
{
   _neighbors_pool = new VertexEdgePool();
   _vertex_pool = new ObjPool<Vertex>();
}

Graph::~Graph()
{
   // Lists go before the pool that holds their nodes.
   delete _vertex_pool;
   delete _neighbors_pool;

   // Null until rings are first computed. The ring lists give their nodes back to this pool, so
   // they are emptied before it goes.
   if (_sssr_pool != 0)
   {
      _sssr_vertices.clear();
      _sssr_edges.clear();
      delete _sssr_pool;
   }
}

// ---------------------------------------------------------------------------
// Lookups

int Graph::findEdgeIndex(int beg, int end) const
{
   return _findNeiEdge(getVertex(beg), end);
}

// The neighbour lists store the other end and the edge index but no direction, so they still fit
// after the swap.
void Graph::swapEdgeEnds(int edge_idx)
{
   Edge &edge = _edge_pool.at(edge_idx);
   int tmp = edge.begin;
   edge.begin = edge.end;
   edge.end = tmp;
}

// A null filter keeps each vertex, and so does a filter_type other than the two tested. With flags
// {1, 0, 1} and value 1, FILTER_KEEP_EQUAL yields 0 and 2, FILTER_KEEP_NOT_EQUAL yields 1.
void Graph::filterVertices(const Graph &graph, const int *filter, int filter_type, int filter_value,
                           Array<int> &result)
{
   result.clear();
   for (int i = graph.vertexBegin(); i != graph.vertexEnd(); i = graph.vertexNext(i))
   {
      if (filter != 0)
      {
         if (filter_type == FILTER_KEEP_EQUAL && filter[i] != filter_value)
            continue;
         if (filter_type == FILTER_KEEP_NOT_EQUAL && filter[i] == filter_value)
            continue;
      }
      result.push(i);
   }
}

void Graph::filterEdges(const Graph &graph, const int *filter, int filter_type, int filter_value,
                        Array<int> &result)
{
   result.clear();
   for (int i = graph.edgeBegin(); i != graph.edgeEnd(); i = graph.edgeNext(i))
   {
      if (filter != 0)
      {
         if (filter_type == FILTER_KEEP_EQUAL && filter[i] != filter_value)
            continue;
         if (filter_type == FILTER_KEEP_NOT_EQUAL && filter[i] == filter_value)
            continue;
      }
      result.push(i);
   }
}

// ---------------------------------------------------------------------------
// Editing

int Graph::addVertex()
{
   // No edge changes, so the topology stays. The per-vertex ring and
   // component data do not cover a new slot and hold the old vertex's data
   // at a reused one.
   return _addVertexInline();
}

int Graph::addEdge(int beg, int end)
{
   if (beg == end)
      throw Error("can't have loop-edge on vertex %d", beg);

   // both ends are checked before anything changes
   Vertex &vbeg = _vertex(beg);
   // One list is enough for the test, as an edge has a node at both ends.
   if (_findNeiEdge(vbeg, end) != -1)
      throw Error("already have edge between vertices %d and %d", beg, end);
   Vertex &vend = _vertex(end);

   // no vertex is added here, so the two references stay valid
   int edge_idx = _edge_pool.add();

   vbeg.neighbors_list.add(VertexEdge(end, edge_idx));
   vend.neighbors_list.add(VertexEdge(beg, edge_idx));

   Edge &edge = _edge_pool.usedAt(edge_idx);
   edge.begin = beg;
   edge.end = end;

   _invalidateCaches();
   return edge_idx;
}

// Bulk form of addEdge: ends holds count pairs, and pair i becomes edge i. The pairs are checked
// and the nodes laid out vertex by vertex before a vertex list or the edge pool is touched. On a
// bad pair or a repeated edge that work is dropped and the pairs go through addEdge, which throws
// at the first offending one and leaves the edges before it in the graph.
void Graph::addEdgesToEdgeless(const int *ends, int count)
{
   if (edgeEnd() != 0)
      throw Error("addEdgesToEdgeless(): the graph has edges");
   if (count <= 0)
      return;

   int n = vertexEnd();
   // start[v] .. start[v + 1] - 1: the nodes of vertex v, in edge order;
   // then, per vertex, where its next node goes and, while its list is
   // linked, the last vertex that listed it
   TAVREL_POOL_LOCAL(Array<int>, scratch);
   scratch.clear_resize(2 * n + 2);
   int *start = scratch.data();
   int *at = start + n + 1;
   memset(start, 0, sizeof(int) * (size_t)(n + 1));
   bool holes = vertexCount() != n;
   bool plain = true;
   for (int i = 0; i < count; i++)
   {
      int beg = ends[2 * i], end = ends[2 * i + 1];
      // The unsigned casts turn a negative index into a huge one, so one comparison covers both
      // ends of the range.
      if (beg == end || (unsigned)beg >= (unsigned)n || (unsigned)end >= (unsigned)n ||
          (holes && (!hasVertex(beg) || !hasVertex(end))))
      {
         plain = false;
         break;
      }
      // Counted one slot ahead, so that the running sum below turns degrees into first positions.
      // For 3 vertices and edges (0,1), (1,2) start goes from {0, 1, 2, 1} to {0, 1, 3, 4}: vertex
      // 1 owns nodes 1 and 2.
      start[beg + 1]++;
      start[end + 1]++;
   }

   if (plain)
   {
      for (int v = 0; v < n; v++)
      {
         start[v + 1] += start[v];
         at[v] = start[v];
      }

      // without edges no list holds a node: the pool is laid out anew
      VertexEdgePool &nodes = *_neighbors_pool;
      nodes.clear();
      nodes.appendUsed(2 * count);
      // The nodes are addressed as a plain array from slot 0, which needs the pool emptied and
      // refilled in one run just before.
      VertexEdgeNode *node = &nodes.usedAt(0);
      for (int i = 0; i < count; i++)
      {
         int beg = ends[2 * i], end = ends[2 * i + 1];
         VertexEdgeNode &a = node[at[beg]++], &b = node[at[end]++];
         a.item.vertex = end;
         a.item.edge = i;
         b.item.vertex = beg;
         b.item.edge = i;
      }

      // at changes its meaning here. The old positions could pass for vertex numbers, so they are
      // overwritten with -1, which is no vertex.
      for (int v = 0; v < n; v++)
         at[v] = -1;
      for (int v = 0; v < n && plain; v++)
      {
         int first = start[v], stop = start[v + 1];
         if (first == stop)
            continue;
         for (int k = first; k < stop; k++)
         {
            int nei = node[k].item.vertex;
            // a second edge between the two
            if (at[nei] == v)
            {
               plain = false;
               break;
            }
            at[nei] = v;
            node[k].prev = k - 1;
            node[k].next = k + 1;
         }
         // The loop also chained the run to the nodes before and after it; both ends are cut to -1
         // so that the list stops at its own nodes.
         node[first].prev = -1;
         node[stop - 1].next = -1;
      }

      // No vertex list has adopted a node yet, so emptying the pool undoes the attempt.
      if (!plain)
         nodes.clear();
      else
      {
         for (int v = 0; v < n; v++)
            if (start[v] != start[v + 1])
               _vertex(v).neighbors_list.adoptLinked(start[v], start[v + 1] - 1, start[v + 1] - start[v]);

         _edge_pool.appendUsed(count);
         Edge *edge = &_edge_pool.usedAt(0);
         for (int i = 0; i < count; i++)
         {
            edge[i].begin = ends[2 * i];
            edge[i].end = ends[2 * i + 1];
         }
         _invalidateCaches();
         return;
      }
   }

   // one by one, failing where addEdge fails
   for (int i = 0; i < count; i++)
      addEdge(ends[2 * i], ends[2 * i + 1]);
}

void Graph::removeEdge(int idx)
{
   // Copied by value, as the slot is freed by the next statement while both ends are still needed.
   const Edge edge = _edge_pool.at(idx);

   _edge_pool.remove(idx);

   Vertex &beg = _vertex(edge.begin);
   beg.neighbors_list.remove(beg.findNeiEdge(idx));
   Vertex &end = _vertex(edge.end);
   end.neighbors_list.remove(end.findNeiEdge(idx));

   _invalidateCaches();
}

void Graph::removeVertex(int idx)
{
   const Vertex &vertex = getVertex(idx);

   // removeEdge unlinks nodes from the list being walked, so the edge indices are gathered first.
   TAVREL_POOL_LOCAL(Array<int>, edges);
   edges.clear();

   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      edges.push(vertex.neiEdge(i));

   for (int i = 0; i < edges.size(); i++)
      removeEdge(edges[i]);

   _vertex_pool->remove(idx);

   // Needed even after the removeEdge calls, since an isolated vertex makes none.
   _invalidateCaches();
}

// Vertices keep their indices. The lists must be emptied along with the edge pool, or their nodes
// would name edges that are gone.
void Graph::removeAllEdges()
{
   for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
      _vertex(i).neighbors_list.clear();

   _edge_pool.clear();
   _invalidateCaches();
}

void Graph::clear()
{
   // ObjPool::clear destroys the vertices in index order; each list hands its
   // nodes back to the shared pool, which keeps its slots for reuse.
   _vertex_pool->clear();
   _edge_pool.clear();
   _invalidateCaches();
}

// ---------------------------------------------------------------------------
// Copies, subgraphs, merging

void Graph::makeSubgraph(const Graph &other, const Array<int> &vertices, Array<int> *mapping)
{
   // other must be a different graph, as this one is emptied before other is read. Likewise
   // vertices and mapping must be two arrays.
   clear();
   _mergeWithSubgraph(other, vertices, 0, mapping, 0);
}

void Graph::makeSubgraph(const Graph &other, const Filter &filter, Array<int> *vertices_out,
                         Array<int> *mapping)
{
   TAVREL_POOL_LOCAL(Array<int>, vertices);

   Array<int> &list = (vertices_out != 0) ? *vertices_out : vertices;

   filter.collectGraphVertices(other, list);
   makeSubgraph(other, list, mapping);
}

// The clone leaves out the holes of other, which get -1 in mapping. Use _cloneGraph_KeepIndices
// where the numbering has to stay the same.
void Graph::cloneGraph(const Graph &other, Array<int> *mapping)
{
   TAVREL_POOL_LOCAL(Array<int>, vertices);

   vertices.clear();
   for (int i = other.vertexBegin(); i != other.vertexEnd(); i = other.vertexNext(i))
      vertices.push(i);

   makeSubgraph(other, vertices, mapping);
}

void Graph::mergeWith(const Graph &other, Array<int> *mapping)
{
   TAVREL_POOL_LOCAL(Array<int>, vertices);

   vertices.clear();
   for (int i = other.vertexBegin(); i != other.vertexEnd(); i = other.vertexNext(i))
      vertices.push(i);

   _mergeWithSubgraph(other, vertices, 0, mapping, 0);
}

// Common worker of makeSubgraph, cloneGraph and mergeWith. With edges null it takes each edge of
// other whose two ends were listed; with a list it takes just those and throws if an end was not
// listed. Both mappings are indexed by other's slots and hold -1 for what was left out. A throw
// leaves what was added so far in place.
void Graph::_mergeWithSubgraph(const Graph &other, const Array<int> &vertices,
                               const Array<int> *edges, Array<int> *mapping_out,
                               Array<int> *edge_mapping)
{
   TAVREL_POOL_LOCAL(Array<int>, tmp_mapping);

   Array<int> &mapping = (mapping_out != 0) ? *mapping_out : tmp_mapping;

   mapping.clear_resize(other.vertexEnd());
   mapping.fffill();

   if (edge_mapping != 0)
   {
      edge_mapping->clear_resize(other.edgeEnd());
      edge_mapping->fffill();
   }

   for (int i = 0; i < vertices.size(); i++)
   {
      int v = vertices[i];

      // Vertices not met yet hold -1, so for {4, 2, 4} the third entry finds mapping[4] set and
      // throws.
      if (mapping[v] != -1)
         throw Error("makeSubgraph(): repeated vertex #%d", v);

      mapping[v] = addVertex();
   }

   if (edges == 0)
   {
      for (int i = other.edgeBegin(); i != other.edgeEnd(); i = other.edgeNext(i))
      {
         const Edge &edge = other.getEdge(i);
         int beg = mapping[edge.begin];
         int end = mapping[edge.end];

         if (beg != -1 && end != -1)
         {
            int idx = addEdge(beg, end);
            if (edge_mapping != 0)
               (*edge_mapping)[i] = idx;
         }
      }
   }
   else
   {
      for (int i = 0; i < edges->size(); i++)
      {
         int edge_idx = (*edges)[i];
         const Edge &edge = other.getEdge(edge_idx);
         int beg = mapping[edge.begin];
         int end = mapping[edge.end];

         if (beg == -1 || end == -1)
            throw Error("_mergeWithSubgraph: edge %d maps to (%d, %d)", edge_idx, beg, end);

         int idx = addEdge(beg, end);
         if (edge_mapping != 0)
            (*edge_mapping)[edge_idx] = idx;
      }
   }
}

// Takes the listed edges alone, not the other edges between the vertices. Each listed edge needs
// both ends in vertices, as their mapped indices go straight to addEdge. other must be a different
// graph, since this one is cleared before the edges of other are read.
void Graph::makeEdgeSubgraph(const Graph &other, const Array<int> &vertices,
                             const Array<int> &edges, Array<int> *v_mapping, Array<int> *e_mapping)
{
   TAVREL_POOL_LOCAL(Array<int>, tmp_mapping);

   Array<int> &mapping = (v_mapping != 0) ? *v_mapping : tmp_mapping;

   // Holes and edges left out get -1 as well, so no stale entry can pass
   // for a partner.
   mapping.clear_resize(other.vertexEnd());
   mapping.fffill();

   if (e_mapping != 0)
   {
      e_mapping->clear_resize(other.edgeEnd());
      e_mapping->fffill();
   }

   clear();

   for (int i = 0; i < vertices.size(); i++)
   {
      int v = vertices[i];

      if (mapping[v] != -1)
         throw Error("makeEdgeSubgraph(): repeated vertex #%d", v);

      mapping[v] = addVertex();
   }

   for (int i = 0; i < edges.size(); i++)
   {
      int edge_idx = edges[i];
      const Edge &edge = other.getEdge(edge_idx);
      int idx = addEdge(mapping[edge.begin], mapping[edge.end]);

      if (e_mapping != 0)
         (*e_mapping)[edge_idx] = idx;
   }
}

// Copies other with the same vertex and edge indices, inner holes included. It fills the pools
// with consecutive slots and then frees those that are holes in other, so it relies on pools that
// hand out 0, 1, 2 and so on, and throws if they do not. For other with vertices 0, 2, 3 it adds 0
// to 3 and removes 1.
void Graph::_cloneGraph_KeepIndices(const Graph &other)
{
   if (vertexCount() > 0 || edgeCount() > 0)
      throw Error("can not _clone_KeepIndices into a non-empty graph");

   int max_vertex = -1;
   int max_edge = -1;

   for (int i = other.vertexBegin(); i != other.vertexEnd(); i = other.vertexNext(i))
      max_vertex = i;
   for (int i = other.edgeBegin(); i != other.edgeEnd(); i = other.edgeNext(i))
      max_edge = i;

   for (int i = 0; i <= max_vertex; i++)
      if (addVertex() != i)
         throw Error("_clone_KeepIndices: unexpected vertex index");

   for (int i = 0; i < max_vertex; i++)
      if (!other.hasVertex(i))
         removeVertex(i);

   if (vertexCount() != other.vertexCount())
      throw Error("_clone_KeepIndices: internal");

   for (int i = 0; i <= max_edge; i++)
      if (_edge_pool.add() != i)
         throw Error("_clone_KeepIndices: unexpected edge index");

   int prev_edge = -1;
   for (int i = other.edgeBegin(); i != other.edgeEnd(); i = other.edgeNext(i))
   {
      // Frees the slots between the previous edge and this one. max_edge is itself an edge, so no
      // hole is left behind the last.
      for (int j = prev_edge + 1; j < i; j++)
         _edge_pool.remove(j);
      prev_edge = i;

      const Edge &src = other.getEdge(i);
      Edge &edge = _edge_pool[i];

      edge.begin = src.begin;
      edge.end = src.end;
      _vertex(src.begin).neighbors_list.add(VertexEdge(src.end, i));
      _vertex(src.end).neighbors_list.add(VertexEdge(src.begin, i));
   }

   if (edgeCount() != other.edgeCount())
      throw Error("_clone_KeepIndices: internal");

   _invalidateCaches();
}

// -1 stands both for an end without a partner and for partners that are not adjacent. addEmbedding
// sorts out the first case itself and so can read -1 as a missing edge.
int Graph::findMappedEdge(const Graph &graph, const Graph &graph2, int edge_idx, const int *mapping)
{
   const Edge &edge = graph.getEdge(edge_idx);
   int beg = mapping[edge.begin];
   int end = mapping[edge.end];

   if (beg == -1 || end == -1)
      return -1;

   return graph2.findEdgeIndex(beg, end);
}

// Entries of edges with an unmapped end are left as they were, so the caller has to size and fill
// edge_mapping beforehand. Ends that are mapped but not adjacent here give -1.
void Graph::buildEdgeMapping(const Graph &other, const Array<int> &mapping,
                             Array<int> *edge_mapping) const
{
   for (int i = other.edgeBegin(); i != other.edgeEnd(); i = other.edgeNext(i))
   {
      const Edge &edge = other.getEdge(i);
      int beg = mapping[edge.begin];
      int end = mapping[edge.end];

      if (beg == -1 || end == -1)
         continue;

      int idx = findEdgeIndex(beg, end);
      if (edge_mapping != 0)
         (*edge_mapping)[i] = idx;
   }
}

// ---------------------------------------------------------------------------
// Connectivity and paths

namespace
{

struct BfsState
{
   int state; // 0 not seen, 1 queued, 2 expanded
   int parent_vertex;
   int parent_edge;
};

} // namespace

bool Graph::isConnected(const Graph &graph)
{
   int n = graph.vertexCount();
   if (n < 2)
      return true;

   // A plain array with a head index: every vertex is queued at most once.
   TAVREL_POOL_LOCAL(Array<int>, queue);
   TAVREL_POOL_LOCAL(Array<int>, states);

   queue.clear();
   states.clear_resize(graph.vertexEnd());
   states.zerofill();

   int start = graph.vertexBegin();
   queue.push(start);
   states[start] = 1;

   int head = 0;
   while (head < queue.size())
   {
      int v = queue[head++];
      const Vertex &vertex = graph.getVertex(v);

      states[v] = 2;
      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      {
         int nei = vertex.neiVertex(i);
         if (states[nei] == 0)
         {
            states[nei] = 1;
            queue.push(nei);
         }
      }
   }

   // head has counted the vertices reached from start, and holes are in neither number.
   return head == n;
}

// An empty graph counts as connected but not as a tree, as 0 + 1 differs from 0; a single vertex
// is a tree.
bool Graph::isTree(const Graph &graph)
{
   return isConnected(graph) && graph.edgeCount() + 1 == graph.vertexCount();
}

// A connected graph with one edge fewer than vertices has no cycle, and with no degree above 2 it
// cannot branch. Connectivity is a real precondition: a triangle plus a lone vertex has 4 - 3 = 1
// and no degree above 2, so it would pass.
bool Graph::isChain_AssumingConnected(const Graph &graph)
{
   if (graph.vertexCount() - graph.edgeCount() != 1)
      return false;

   for (int i = graph.vertexBegin(); i != graph.vertexEnd(); i = graph.vertexNext(i))
      if (graph.getVertex(i).degree() > 2)
         return false;

   return true;
}

// Breadth-first, so the path has the fewest edges. path_out receives edge indices, not vertices;
// it is empty with true when both ends are the same vertex, and empty with false when no path
// exists.
bool Graph::findPath(int from, int where, Array<int> &path_out) const
{
   path_out.clear();

   TAVREL_POOL_LOCAL(Array<int>, queue);
   TAVREL_POOL_LOCAL(Array<BfsState>, states);

   // Only the vertices met are cleared again on the way out, so that a
   // search per ring of a molecule of many small components costs the
   // size of one component, not of the molecule.
   struct Reset
   {
      Array<int> &queue;
      Array<BfsState> &states;
      ~Reset()
      {
         for (int i = 0; i < queue.size(); i++)
            states[queue[i]].state = 0;
      }
   };
   queue.clear();
   if (states.size() < vertexEnd())
   {
      // The pooled array keeps its contents between calls, with state 0 throughout at this point.
      // The part added by growing is zeroed here to keep that rule.
      int old = states.size();
      states.resize(vertexEnd());
      memset((void *)(states.data() + old), 0, sizeof(BfsState) * (size_t)(vertexEnd() - old));
   }
   // Declared after queue and states, so it is destroyed before them and can still use both, on
   // the early return and on a throw as well.
   Reset reset{queue, states};

   // Searched from the target, so walking the parents from the source
   // yields the path in order.
   states[where].state = 1;
   queue.push(where);

   int head = 0;
   bool found = false;

   while (head < queue.size())
   {
      int v = queue[head];
      if (v == from)
      {
         found = true;
         break;
      }

      const Vertex &vertex = getVertex(v);
      states[v].state = 2;

      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      {
         int nei = vertex.neiVertex(i);
         BfsState &st = states[nei];

         if (st.state == 0)
         {
            st.state = 1;
            st.parent_vertex = v;
            st.parent_edge = vertex.neiEdge(i);
            queue.push(nei);
         }
      }
      head++;
   }

   if (!found)
      return false;

   // In the chain 0-1-2 a path from 0 to 2 is searched from 2, which makes 2 the parent of 1 and 1
   // the parent of 0; this walk then pushes edge 0-1 and edge 1-2.
   for (int v = from; v != where; v = states[v].parent_vertex)
      path_out.push(states[v].parent_edge);

   return true;
}

// ---------------------------------------------------------------------------
// Edge topology cache

namespace
{
   // a block of one edge is a bridge, on no cycle
   bool markBridge(const int *edges, int count, void *context)
   {
      if (count == 1)
         (*static_cast<Array<int> *>(context))[edges[0]] = EDGE_TOPOLOGY_CHAIN;
      return true;
   }
} // namespace

// An edge lies on a cycle exactly when it is no bridge.
void Graph::_calculateTopology()
{
   _topology.clear_resize(edgeEnd());
   _topology.fffill(); // holes
   // Ring is the default because markBridge writes just the one-edge blocks. A triangle with a
   // tail edge keeps RING on its three edges and gets CHAIN on the tail.
   for (int i = edgeBegin(); i != edgeEnd(); i = edgeNext(i))
      _topology[i] = EDGE_TOPOLOGY_RING;
   forEachEdgeBlock(*this, markBridge, &_topology);
   _topology_valid = true;
}

int Graph::getEdgeTopology(int idx)
{
   if (!_topology_valid)
      _calculateTopology();

   return _topology[idx];
}

bool Graph::vertexInRing(int idx)
{
   const Vertex &vertex = getVertex(idx);

   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      if (getEdgeTopology(vertex.neiEdge(i)) == EDGE_TOPOLOGY_RING)
         return true;

   return false;
}

// Raises the flag and computes nothing. _topology must already hold a value for each edge index,
// since getEdgeTopology will then read it as it stands.
void Graph::validateEdgeTopologies()
{
   _topology_valid = true;
}

// ---------------------------------------------------------------------------
// Smallest set of smallest rings cache

void Graph::_calculateSSSRInit()
{
   _v_smallest_ring_size.clear_resize(vertexEnd());
   _v_smallest_ring_size.fffill();
   _v_sssr_count.clear_resize(vertexEnd());
   _v_sssr_count.zerofill();

   if (_sssr_pool == 0)
      _sssr_pool = new Pool<List<int>::Elem>();

   // the ring lists hand their nodes back to _sssr_pool
   _sssr_vertices.clear();
   _sssr_edges.clear();
}

// cycle must list its edges in walking order, since a vertex counts as new when the previous edge
// does not have it. Edges 0-1, 1-2, 2-0 add 0 and 1, then 2, then nothing, so a ring gets as many
// vertices as edges.
void Graph::_calculateSSSRAddEdgesAndVertices(const Array<int> &cycle, List<int> &edges,
                                              List<int> &vertices)
{
   int prev_beg = -1;
   int prev_end = -1;

   for (int i = 0; i < cycle.size(); i++)
   {
      int e = cycle[i];

      edges.add(e);

      // the last edge closes the walk and brings no new vertex
      if (i == cycle.size() - 1)
         break;

      const Edge &edge = getEdge(e);

      if (edge.begin != prev_beg && edge.begin != prev_end)
         vertices.add(edge.begin);
      if (edge.end != prev_beg && edge.end != prev_end)
         vertices.add(edge.end);

      prev_beg = edge.begin;
      prev_end = edge.end;
   }
}

// Each basis cycle becomes one entry at the same index in _sssr_vertices and _sssr_edges. The
// valid flag is raised last, so after a throw midway the next call starts afresh.
void Graph::_calculateSSSR()
{
   TAVREL_POOL_LOCAL(CycleBasis, basis);

   basis.create(*this);

   _calculateSSSRInit();

   for (int i = 0; i < basis.cycleCount(); i++)
   {
      const Array<int> &cycle = basis.cycleEdges(i);
      List<int> &vertices = _sssr_vertices.push(*_sssr_pool);
      List<int> &edges = _sssr_edges.push(*_sssr_pool);

      _calculateSSSRAddEdgesAndVertices(cycle, edges, vertices);

      for (int j = vertices.begin(); j != vertices.end(); j = vertices.next(j))
      {
         int v = vertices[j];

         // In a five-ring fused to a six-ring the two shared vertices end with smallest size 5 and
         // count 2, whichever ring comes first.
         if (_v_smallest_ring_size[v] == -1 || _v_smallest_ring_size[v] > cycle.size())
            _v_smallest_ring_size[v] = cycle.size();
         _v_sssr_count[v]++;
      }
   }

   // -1 served as the mark for no ring seen yet; callers get 0 for such vertices.
   for (int v = 0; v < _v_smallest_ring_size.size(); v++)
      if (_v_smallest_ring_size[v] == -1)
         _v_smallest_ring_size[v] = 0;

   _sssr_valid = true;
}

int Graph::sssrCount()
{
   if (!_sssr_valid)
      _calculateSSSR();
   return _sssr_vertices.size();
}

// The reference points into the cache, so do not keep it past a change of the graph: the next
// computation empties the lists.
const List<int> &Graph::sssrVertices(int idx)
{
   if (!_sssr_valid)
      _calculateSSSR();
   return _sssr_vertices[idx];
}

const List<int> &Graph::sssrEdges(int idx)
{
   if (!_sssr_valid)
      _calculateSSSR();
   return _sssr_edges[idx];
}

int Graph::vertexSmallestRingSize(int idx)
{
   if (!_sssr_valid)
      _calculateSSSR();
   return _v_smallest_ring_size[idx];
}

int Graph::vertexCountSSSR(int idx)
{
   if (!_sssr_valid)
      _calculateSSSR();
   return _v_sssr_count[idx];
}

// ---------------------------------------------------------------------------
// Connected components cache

void Graph::_calculateComponents()
{
   // The decomposer lives just for this call, so its results are copied into members.
   GraphDecomposer decomposer(*this);

   decomposer.decompose(0, 0);

   // The decomposer's array has -1 at holes.
   _component_numbers.copy(decomposer.getDecomposition());

   _components_count = decomposer.getComponentsCount();

   _component_vcount.clear_resize(_components_count);
   _component_ecount.clear_resize(_components_count);
   for (int i = 0; i < _components_count; i++)
   {
      _component_vcount[i] = decomposer.getComponentVerticesCount(i);
      _component_ecount[i] = decomposer.getComponentEdgesCount(i);
   }

   _components_valid = 1;
}

int Graph::countComponents()
{
   if (!_components_valid)
      _calculateComponents();
   return _components_count;
}

// Indexed by vertex slot, so the array can be longer than the vertex count, with -1 at holes.
const Array<int> &Graph::getDecomposition()
{
   if (!_components_valid)
      _calculateComponents();
   return _component_numbers;
}

int Graph::vertexComponent(int v_idx)
{
   if (!_components_valid)
      _calculateComponents();
   return _component_numbers[v_idx];
}

// comp_idx is a component number as vertexComponent returns it, below countComponents().
int Graph::countComponentVertices(int comp_idx)
{
   if (!_components_valid)
      _calculateComponents();
   return _component_vcount[comp_idx];
}

int Graph::countComponentEdges(int comp_idx)
{
   if (!_components_valid)
      _calculateComponents();
   return _component_ecount[comp_idx];
}

} // namespace tavrel
