// Approximate maximum common subgraph: a greedy first assignment refined by
// random discrete descent.

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "foundation/cancellation_handler.h"
#include "foundation/os_sync_wrapper.h"
#include "graph/max_common_subgraph.h"

namespace tavrel
{

namespace
{

// rand() is process-wide: runs that draw from it are serialised, so that
// each one sees the whole sequence of its own seed.
OsLock &_standardRandLock()
{
   // Built on the first call and shared from then on by all callers, so runs on different
   // MaxCommonSubgraph objects wait for the same lock.
   static OsLock lock;
   return lock;
}

// Called twice per run, before the shuffle in _createCorrespondence and again in refinementStage,
// so each phase starts its own sequence. Without randomize the seed is 0 and the draws repeat from
// run to run. With it the seed is time() in seconds, so two runs within the same second get the
// same seed.
void _seedStandardRand(const MaxCommonSubgraph &mcs)
{
   if (mcs.use_standard_rand)
      srand(mcs.randomize ? (unsigned)time(nullptr) : 0u);
}

} // namespace

// The stages hand results to each other through the store: greedyMethod writes its assignment into
// store.firstMap and store.secondMap, refinementStage improves those arrays in place, and
// createSolutionMaps reads them. The order of the calls is therefore fixed.
void MaxCommonSubgraph::findApproximateMCS()
{
   // One size has to serve arrays indexed by vertex and the error matrix indexed by edge, hence
   // the largest of the four end indices. With vertex ends 5 and 7 and edge ends 4 and 9 the size
   // is 9.
   int max_size = _subgraph->vertexEnd();
   if (_supergraph->vertexEnd() > max_size)
      max_size = _supergraph->vertexEnd();
   if (_subgraph->edgeEnd() > max_size)
      max_size = _subgraph->edgeEnd();
   if (_supergraph->edgeEnd() > max_size)
      max_size = _supergraph->edgeEnd();

   // Held until the function returns, so it covers both seedings and the draws that follow them.
   OsLocker rand_guard(use_standard_rand ? &_standardRandLock() : nullptr);

   AdjMatricesStore store(*this, max_size);
   store.create(*_subgraph, *_supergraph);

   Greedy greedy(store);
   greedy.greedyMethod();

   RandomDisDec refinement(store);
   refinement.setIterationNumber(approximate_iterations);
   refinement.refinementStage();

   // The number of edges between kept vertices of the first graph whose images are not adjacent or
   // do not match. It belongs to the assignment that refinementStage left in the store, either the
   // last one or the restored one.
   approximate_error = refinement.currentError;
   approximate_solution_count = store.createSolutionMaps();
}

// ---------------------------------------------------------------------------
// AdjMatricesStore

MaxCommonSubgraph::AdjMatricesStore::AdjMatricesStore(MaxCommonSubgraph &ctx, int max_size)
    : context(ctx), firstSize(0), secondSize(0), maxSize(max_size), swapped(false), firstGraph(nullptr),
      secondGraph(nullptr)
{
   for (int i = 0; i < maxSize; i++)
   {
      firstEdges.add(new Array<int>())->clear_resize(maxSize);
      secondEdges.add(new Array<int>())->clear_resize(maxSize);
      errorEdges.add(new Array<int>())->clear_resize(maxSize);
      secondAdjacency.add(new Array<bool>())->clear_resize(maxSize);
      firstNeighbours.add(new Dbitset(maxSize));
      secondNeighbours.add(new Dbitset(maxSize));
   }
   firstVertexMap.clear_resize(maxSize);
   secondVertexMap.clear_resize(maxSize);
   firstDegrees.clear_resize(maxSize);
   secondDegrees.clear_resize(maxSize);
   firstMap.clear_resize(maxSize);
   secondMap.clear_resize(maxSize);
   firstVertices.clear_resize(maxSize);
   secondVertices.clear_resize(maxSize);
}

bool MaxCommonSubgraph::AdjMatricesStore::_vertexCondition(Graph &g1, Graph &g2, int v1, int v2)
{
   if (context.cb_vertex_condition == nullptr)
      return true;
   return context.cb_vertex_condition(g1, g2, nullptr, v1, v2, context.userdata);
}

bool MaxCommonSubgraph::AdjMatricesStore::_edgeCondition(Graph &g1, Graph &g2, int e1, int e2)
{
   if (context.cb_edge_condition == nullptr)
      return true;
   return context.cb_edge_condition(g1, g2, e1, e2, context.userdata);
}

// The swap is decided first because the later steps read firstGraph and secondGraph. The fixed
// pairs must then be known before the free vertices are listed, and the matrices use the vertex
// positions that _createCorrespondence settles.
void MaxCommonSubgraph::AdjMatricesStore::create(Graph &graph1, Graph &graph2)
{
   swapped = _checkSize(graph1, graph2);
   if (swapped)
   {
      firstGraph = &graph2;
      secondGraph = &graph1;
   }
   else
   {
      firstGraph = &graph1;
      secondGraph = &graph2;
   }

   _createMaps();
   _createCorrespondence();
   _createAdjacencyMatrices();
   _createLabelMatrices();
   _createErrorEdgesMatrix();
}

// The caller fills inverse with -1 beforehand and sizes it for the largest value in map. Only -1
// means unmapped; other entries are used as an index as they are. If two entries share a value,
// the later one wins.
void MaxCommonSubgraph::AdjMatricesStore::_makeInvertMap(Array<int> &map, Array<int> &inverse)
{
   for (int k = 0; k < map.size(); k++)
      if (map[k] != -1)
         inverse[map[k]] = k;
}

// Compares how many vertices of each graph could be paired at all, leaving out those fixed by the
// input map. Here firstMap and secondMap are scratch counters indexed by graph vertex; later steps
// index them by position in firstVertices and secondVertices.
bool MaxCommonSubgraph::AdjMatricesStore::_checkSize(Graph &graph1, Graph &graph2)
{
   int a = graph1.vertexCount();
   int c = graph2.vertexCount();

   firstMap.zerofill();
   secondMap.zerofill();

   Array<int> &input = context.exact_input_map;
   const bool fixed = input.size() > 0;

   TAVREL_POOL_LOCAL(Array<int>, inv_map);
   if (fixed)
   {
      inv_map.clear_resize(graph2.vertexEnd());
      inv_map.fffill();
      _makeInvertMap(input, inv_map);
   }

   for (int i = graph1.vertexBegin(); i != graph1.vertexEnd(); i = graph1.vertexNext(i))
   {
      if (fixed && input[i] != -1)
         continue;
      for (int j = graph2.vertexBegin(); j != graph2.vertexEnd(); j = graph2.vertexNext(j))
      {
         if (fixed && inv_map[j] != -1)
            continue;
         if (_vertexCondition(graph1, graph2, i, j))
         {
            firstMap[i]++;
            secondMap[j]++;
         }
      }
   }

   for (int i = graph1.vertexBegin(); i != graph1.vertexEnd(); i = graph1.vertexNext(i))
      if (firstMap[i] == 0)
         a--;
   for (int j = graph2.vertexBegin(); j != graph2.vertexEnd(); j = graph2.vertexNext(j))
      if (secondMap[j] == 0)
         c--;

   // True makes graph2 the first graph, so that the side with fewer usable vertices is the one
   // being assigned. With 6 and 5 vertices, of which one on each side has no partner, a is 5 and c
   // is 4, so the graphs swap. A tie keeps the given order.
   return c < a;
}

// The input map runs from subgraph to supergraph, so it fills the first map directly, or the
// second map when the graphs are swapped; the other map is its inverse. It needs an entry for each
// subgraph vertex, with -1 for a free one.
void MaxCommonSubgraph::AdjMatricesStore::_createMaps()
{
   firstVertexMap.fffill();
   secondVertexMap.fffill();

   Array<int> &input = context.exact_input_map;
   if (input.size() == 0)
      return;

   if (!swapped)
   {
      for (int v = firstGraph->vertexBegin(); v != firstGraph->vertexEnd(); v = firstGraph->vertexNext(v))
         firstVertexMap[v] = input[v];
      _makeInvertMap(firstVertexMap, secondVertexMap);
   }
   else
   {
      for (int v = secondGraph->vertexBegin(); v != secondGraph->vertexEnd(); v = secondGraph->vertexNext(v))
         secondVertexMap[v] = input[v];
      _makeInvertMap(secondVertexMap, firstVertexMap);
   }
}

namespace
{

// Largest count first; the exact exchange order is part of the reproducible
// vertex order.
void _exchangeSortByCount(int *vertices, int *counts, int n)
{
   // Vertices and counts move together so that they stay parallel. Equal counts may still change
   // order: vertices a, b, c with counts 1, 1, 2 become c, b, a. A stable sort would give c, a, b
   // and so a different start for the shuffle.
   for (int r = 0; r < n - 1; r++)
      for (int k = r + 1; k < n; k++)
         if (counts[r] < counts[k])
         {
            int t = vertices[r];
            vertices[r] = vertices[k];
            vertices[k] = t;
            t = counts[r];
            counts[r] = counts[k];
            counts[k] = t;
         }
}

} // namespace

// Lists the vertices not fixed by the input map, drops those without a partner and shuffles the
// rest. From here on most of the store works with positions in firstVertices and secondVertices,
// not with graph vertex indices.
void MaxCommonSubgraph::AdjMatricesStore::_createCorrespondence()
{
   firstMap.zerofill();
   secondMap.zerofill();

   firstSize = 0;
   for (int v = firstGraph->vertexBegin(); v != firstGraph->vertexEnd(); v = firstGraph->vertexNext(v))
      if (firstVertexMap[v] == -1)
         firstVertices[firstSize++] = v;
   secondSize = 0;
   for (int w = secondGraph->vertexBegin(); w != secondGraph->vertexEnd(); w = secondGraph->vertexNext(w))
      if (secondVertexMap[w] == -1)
         secondVertices[secondSize++] = w;

   for (int i = 0; i < firstSize; i++)
      for (int j = 0; j < secondSize; j++)
         if (getVerticesColorCondition(i, j))
         {
            firstMap[i]++;
            secondMap[j]++;
         }

   _exchangeSortByCount(firstVertices.data(), firstMap.data(), firstSize);
   _exchangeSortByCount(secondVertices.data(), secondMap.data(), secondSize);

   // The sort has moved the zero counts to the tail, so shortening the size is enough to cut those
   // vertices off. The entries remain in the arrays beyond the size.
   int zeros = 0;
   for (int i = 0; i < firstSize; i++)
      if (firstMap[i] == 0)
         zeros++;
   firstSize -= zeros;
   zeros = 0;
   for (int j = 0; j < secondSize; j++)
      if (secondMap[j] == 0)
         zeros++;
   secondSize -= zeros;

   // The object's own generator is never seeded, so the process-wide rand()
   // is left alone unless the caller asked for it.
   _seedStandardRand(context);
   context._standard_rand_active = context.use_standard_rand;

   // Each step swaps with a position drawn from the whole range, not just from the rest. The
   // counts in firstMap are not moved along and no longer fit the vertices afterwards;
   // greedyMethod overwrites them.
   for (int r = 0; r < firstSize; r++)
   {
      int k = context._randomIndex(firstSize);
      int t = firstVertices[r];
      firstVertices[r] = firstVertices[k];
      firstVertices[k] = t;
   }
   for (int r = 0; r < secondSize; r++)
   {
      int k = context._randomIndex(secondSize);
      int t = secondVertices[r];
      secondVertices[r] = secondVertices[k];
      secondVertices[k] = t;
   }
}

// Edge index 0 is a real edge and -1 means none, hence the test for >= 0. The matrix and the
// neighbour bits must change together, since the search walks the bits and then reads the edge
// from the matrix.
void MaxCommonSubgraph::AdjMatricesStore::_setFirstElement(int i, int j, int edge)
{
   (*firstEdges[i])[j] = edge;
   firstNeighbours[i]->set(j, edge >= 0);
}

void MaxCommonSubgraph::AdjMatricesStore::_setSecondElement(int a, int b, int edge)
{
   (*secondEdges[a])[b] = edge;
   (*secondAdjacency[a])[b] = edge >= 0;
   secondNeighbours[a]->set(b, edge >= 0);
}

// Turns a graph vertex into its position. It gives -1 for a vertex that is fixed by the input map
// or was cut off for lack of a partner, and _createAdjacencyMatrices leaves out the edges at such
// vertices.
int MaxCommonSubgraph::AdjMatricesStore::_getFirstC(int vertex)
{
   for (int i = 0; i < firstSize; i++)
      if (firstVertices[i] == vertex)
         return i;
   return -1;
}

int MaxCommonSubgraph::AdjMatricesStore::_getSecondC(int vertex)
{
   for (int i = 0; i < secondSize; i++)
      if (secondVertices[i] == vertex)
         return i;
   return -1;
}

void MaxCommonSubgraph::AdjMatricesStore::_createAdjacencyMatrices()
{
   // a cleared row needs only its matrix entries reset
   for (int i = 0; i < firstSize; i++)
   {
      firstNeighbours[i]->zeroFill();
      Array<int> &row = *firstEdges[i];
      for (int j = 0; j < firstSize; j++)
         row[j] = -1;
   }
   for (int e = firstGraph->edgeBegin(); e != firstGraph->edgeEnd(); e = firstGraph->edgeNext(e))
   {
      const Edge &edge = firstGraph->getEdge(e);
      int a = _getFirstC(edge.begin);
      int b = _getFirstC(edge.end);
      if (a >= 0 && b >= 0)
      {
         _setFirstElement(a, b, e);
         _setFirstElement(b, a, e);
      }
   }
   // These degrees count only neighbours that were kept, so they can be lower than the degrees in
   // the graph itself.
   for (int i = 0; i < firstSize; i++)
      firstDegrees[i] = firstNeighbours[i]->bitsNumber();

   for (int i = 0; i < secondSize; i++)
   {
      secondNeighbours[i]->zeroFill();
      Array<int> &row = *secondEdges[i];
      Array<bool> &adj = *secondAdjacency[i];
      for (int j = 0; j < secondSize; j++)
      {
         row[j] = -1;
         adj[j] = false;
      }
   }
   for (int e = secondGraph->edgeBegin(); e != secondGraph->edgeEnd(); e = secondGraph->edgeNext(e))
   {
      const Edge &edge = secondGraph->getEdge(e);
      int a = _getSecondC(edge.begin);
      int b = _getSecondC(edge.end);
      if (a >= 0 && b >= 0)
      {
         _setSecondElement(a, b, e);
         _setSecondElement(b, a, e);
      }
   }
   for (int i = 0; i < secondSize; i++)
      secondDegrees[i] = secondNeighbours[i]->bitsNumber();
}

// Gives each first position its allowed second positions in ascending order. No list is empty as
// long as the vertex condition answers consistently: a kept vertex had a partner, and that partner
// had a nonzero count and was kept too.
void MaxCommonSubgraph::AdjMatricesStore::_createLabelMatrices()
{
   labelLists.clear();
   for (int k = 0; k < firstSize; k++)
   {
      Array<int> &list = *labelLists.add(new Array<int>());
      for (int l = 0; l < secondSize; l++)
         if (getVerticesColorCondition(k, l))
            list.push(l);
   }
}

// Unlike the adjacency matrices, this one is indexed by the edge indices of the graphs. Asking for
// each edge pair once here lets countErrorAtEdges use a lookup instead of calling the condition at
// each step of the search.
void MaxCommonSubgraph::AdjMatricesStore::_createErrorEdgesMatrix()
{
   for (int i = 0; i < maxSize; i++)
      errorEdges[i]->zerofill();

   for (int e1 = firstGraph->edgeBegin(); e1 != firstGraph->edgeEnd(); e1 = firstGraph->edgeNext(e1))
   {
      Array<int> &row = *errorEdges[e1];
      for (int e2 = secondGraph->edgeBegin(); e2 != secondGraph->edgeEnd(); e2 = secondGraph->edgeNext(e2))
         row[e2] = context._getEdgeColorCondition(*firstGraph, *secondGraph, e1, e2) ? 0 : 1;
   }
}

bool MaxCommonSubgraph::AdjMatricesStore::getVColorOneCondition(int i, int j)
{
   return _vertexCondition(*firstGraph, *firstGraph, firstVertices[i], firstVertices[j]);
}

bool MaxCommonSubgraph::AdjMatricesStore::getVerticesColorCondition(int i, int j)
{
   return _vertexCondition(*firstGraph, *secondGraph, firstVertices[i], secondVertices[j]);
}

// Both positions must be assigned, adjacent in the first graph and have adjacent images, because
// the edge entries are passed on unchecked. _matchedEdges tests this before it calls.
bool MaxCommonSubgraph::AdjMatricesStore::getEdgeWeightCondition(int i, int j)
{
   const int *x = firstMap.data();
   if (context.cb_edge_condition != nullptr &&
       !context.cb_edge_condition(*firstGraph, *secondGraph, (*firstEdges[i])[j], (*secondEdges[x[i]])[x[j]],
                                  context.userdata))
      return false;
   return getVerticesColorCondition(i, x[i]) && getVerticesColorCondition(j, x[j]);
}

// Positions i and j must be adjacent and assigned. The images are read from firstMap, which the
// refinement changes in place, so a trial move counts here as soon as it is written.
int MaxCommonSubgraph::AdjMatricesStore::countErrorAtEdges(int i, int j)
{
   const int *x = firstMap.data();
   int a = x[i], b = x[j];
   if (!secondAdjacency[a]->data()[b])
      return 1;
   return errorEdges[firstEdges[i]->data()[j]]->data()[secondEdges[a]->data()[b]];
}

// Builds the matched part as a graph of its own, with map_gr leading from its vertices back to
// those of the first graph. A paired vertex without a single matching edge is left out, even if
// the input map fixed it.
void MaxCommonSubgraph::AdjMatricesStore::_createConnectedGraph(Graph &graph, Array<int> &map_gr)
{
   Graph &g1 = *firstGraph;
   Graph &g2 = *secondGraph;
   Array<int> &m = firstVertexMap;

   TAVREL_POOL_LOCAL(Array<int>, filter);
   filter.clear_resize(g1.vertexEnd());
   filter.zerofill();
   graph.clear();
   map_gr.clear();

   // An edge of the common part: both ends paired, the images adjacent, and
   // the conditions hold in the orientation of the pairing. Walking each
   // vertex's neighbours gives the same vertices and edges as walking all
   // ordered vertex pairs.
   auto passes = [&](int p, int q, int e) -> bool {
      if (m[p] < 0 || m[q] < 0)
         return false;
      int f = g2.findEdgeIndex(m[p], m[q]);
      if (f == -1)
         return false;
      // The vertex conditions are tested again because the assignment does not guarantee them:
      // greedyMethod may borrow a candidate from another class, and a swap in refinementStage
      // gives the displaced vertex an image that need not be on its list.
      return _edgeCondition(g1, g2, e, f) && _vertexCondition(g1, g2, p, m[p]) && _vertexCondition(g1, g2, q, m[q]);
   };

   for (int p = g1.vertexBegin(); p != g1.vertexEnd(); p = g1.vertexNext(p))
   {
      if (m[p] < 0)
         continue;
      const Vertex &vp = g1.getVertex(p);
      for (int i = vp.neiBegin(); i != vp.neiEnd(); i = vp.neiNext(i))
         if (passes(p, vp.neiVertex(i), vp.neiEdge(i)))
         {
            filter[p] = 1;
            break;
         }
   }

   // From here filter holds the new vertex index instead of the flag. An index of 1 is not
   // mistaken for a flag, as each vertex is visited once.
   for (int p = g1.vertexBegin(); p != g1.vertexEnd(); p = g1.vertexNext(p))
      if (filter[p] == 1)
      {
         filter[p] = graph.addVertex();
         map_gr.push(p);
      }

   for (int p = g1.vertexBegin(); p != g1.vertexEnd(); p = g1.vertexNext(p))
   {
      if (m[p] < 0)
         continue;
      const Vertex &vp = g1.getVertex(p);
      for (int i = vp.neiBegin(); i != vp.neiEnd(); i = vp.neiNext(i))
      {
         // The edge is met from both ends, so haveEdge keeps it from being added twice. A pair
         // that passes has both ends flagged above, so both filter entries are real indices.
         int q = vp.neiVertex(i);
         if (passes(p, q, vp.neiEdge(i)) && !graph.haveEdge(filter[p], filter[q]))
            graph.addEdge(filter[p], filter[q]);
      }
   }
}

// Each connected component of the matched graph becomes a solution of its own, so the result may
// be several maps, or none when no edge matches.
void MaxCommonSubgraph::AdjMatricesStore::getSolutions(ObjArray<Array<int>> &vertexMaps)
{
   const int *x = firstMap.data();
   for (int i = 0; i < firstSize; i++)
      if (x[i] >= 0 && firstVertexMap[firstVertices[i]] == -1)
         firstVertexMap[firstVertices[i]] = secondVertices[x[i]];

   TAVREL_POOL_LOCAL(Graph, graph);
   TAVREL_POOL_LOCAL(Array<int>, map_gr);
   TAVREL_POOL_LOCAL(Array<int>, tmp_map);

   _createConnectedGraph(graph, map_gr);
   int k = graph.countComponents();
   const Array<int> &components = graph.getDecomposition();

   vertexMaps.clear();
   for (int c = 0; c < k; c++)
      vertexMaps.push();

   for (int c = 0; c < k; c++)
   {
      Array<int> &vm = swapped ? tmp_map : vertexMaps[c];
      vm.clear_resize(firstGraph->vertexEnd());
      vm.fffill();
      for (int g = graph.vertexBegin(); g != graph.vertexEnd(); g = graph.vertexNext(g))
         if (components[g] == c)
            vm[map_gr[g]] = firstVertexMap[map_gr[g]];

      // When swapped, the first graph is the supergraph and tmp_map leads from supergraph to
      // subgraph. The inverse restores the direction that createSolutionMaps expects: 7 -> 2
      // becomes 2 -> 7.
      if (swapped)
      {
         Array<int> &out = vertexMaps[c];
         out.clear_resize(secondGraph->vertexEnd());
         out.fffill();
         _makeInvertMap(tmp_map, out);
      }
   }
}

// A record holds n, m, then n vertex images and m edge images, with -1 for unmatched. For n = 3
// and m = 2 it has 7 entries, with vertices at 2 to 4 and edges at 5 and 6.
int MaxCommonSubgraph::AdjMatricesStore::createSolutionMaps()
{
   TAVREL_POOL_LOCAL(ObjArray<Array<int>>, v_maps);
   getSolutions(v_maps);

   context._clearSolutionMaps();

   Graph &sub = *context._subgraph;
   Graph &super = *context._supergraph;
   const int n = sub.vertexEnd();
   const int m = sub.edgeEnd();

   for (int s = 0; s < v_maps.size(); s++)
   {
      const Array<int> &vm = v_maps[s];
      Array<int> &rec = context._solution_maps.push();
      rec.clear_resize(n + m + 2);
      rec[0] = n;
      rec[1] = m;
      for (int i = 0; i < n; i++)
         rec[2 + i] = vm[i];
      for (int e = 0; e < m; e++)
         rec[2 + n + e] = -1;

      for (int e = sub.edgeBegin(); e != sub.edgeEnd(); e = sub.edgeNext(e))
      {
         const Edge &edge = sub.getEdge(e);
         int b = vm[edge.begin], t = vm[edge.end];
         if (b < 0 || t < 0)
            continue;
         int f = super.findEdgeIndex(b, t);
         if (f >= 0 && context._getEdgeColorCondition(sub, super, e, f))
            rec[2 + n + e] = f;
      }
   }

   context._sortSolutionMaps();
   return context._solution_maps.size();
}

// ---------------------------------------------------------------------------
// Greedy

MaxCommonSubgraph::Greedy::Greedy(AdjMatricesStore &s)
    : store(s), assignment(nullptr), inverseAssignment(nullptr), firstSize(0), secondSize(0)
{
}

int MaxCommonSubgraph::Greedy::_compareFirstDegree(int &a, int &b, void *context)
{
   AdjMatricesStore &s = *(AdjMatricesStore *)context;
   return s.firstDegrees[b] - s.firstDegrees[a];
}

int MaxCommonSubgraph::Greedy::_compareSecondDegree(int &a, int &b, void *context)
{
   AdjMatricesStore &s = *(AdjMatricesStore *)context;
   return s.secondDegrees[b] - s.secondDegrees[a];
}

// lh[0] is not a candidate list: it holds the class number of each first position. The lists start
// at lh[1], one per class, so class numbers start at 1. A vertex joins the class of the first
// earlier vertex it matches, and the class uses the candidates of its first member.
void MaxCommonSubgraph::Greedy::_createLgLh()
{
   lg.clear();
   for (int i = 0; i < firstSize; i++)
      lg.push(i);

   lh.clear();
   Array<int> &classes = *lh.add(new Array<int>());

   for (int i = 0; i < firstSize; i++)
   {
      int cls = -1;
      for (int j = 0; j < i; j++)
         if (store.getVColorOneCondition(i, j))
         {
            cls = classes[j];
            break;
         }
      if (cls == -1)
      {
         // A copy is needed because greedyMethod removes used candidates, while the refinement
         // still needs the full labelLists.
         lh.add(new Array<int>())->copy(*store.labelLists[i]);
         cls = lh.size() - 1;
      }
      classes.push(cls);
   }

   lg.qsort(_compareFirstDegree, &store);
   for (int k = 1; k < lh.size(); k++)
      lh[k]->qsort(_compareSecondDegree, &store);
}

// Recounts the whole assignment, including the trial value the caller has just put into x. Each
// edge is seen from both ends, hence the halving.
int MaxCommonSubgraph::Greedy::_matchedEdges()
{
   int count = 0;
   const int *x = assignment;
   for (int i = 0; i < firstSize; i++)
   {
      if (x[i] < 0)
         continue;
      const Dbitset &nei = *store.firstNeighbours[i];
      for (int j = nei.nextSetBit(0); j != -1; j = nei.nextSetBit(j + 1))
      {
         if (x[j] < 0)
            continue;
         if (store.secondAdjacency[x[i]]->data()[x[j]] && store.getEdgeWeightCondition(i, j))
            count++;
      }
   }
   return count / 2;
}

// Each round commits the pair chosen before it, then picks the next vertex and its candidate. It
// ends when lg is empty, so each first position then has an image. The start is the last vertex
// and last candidate, which the sort by falling degree makes the ones with the lowest degree.
void MaxCommonSubgraph::Greedy::greedyMethod()
{
   firstSize = store.firstSize;
   secondSize = store.secondSize;
   assignment = store.firstMap.data();
   inverseAssignment = store.secondMap.data();
   frontier.clear_resize(secondSize);

   _createLgLh();
   if (lg.size() == 0)
      return;

   int *x = assignment;
   int *y = inverseAssignment;
   for (int i = 0; i < firstSize; i++)
      x[i] = -1;
   for (int j = 0; j < secondSize; j++)
   {
      y[j] = -1;
      frontier[j] = -1;
   }

   Array<int> &classes = *lh[0];
   int pos = lg.size() - 1;
   int v = lg[pos];
   int k = classes[v];
   int b = lh[k]->size() - 1;

   while (true)
   {
      Array<int> &list = *lh[k];
      int c = list[b];
      x[v] = c;
      y[c] = v;
      lg.remove(pos);
      list.remove(b);
      if (lg.size() == 0)
         break;

      // Marks free second vertices next to one already used. The mark only breaks ties between
      // candidates, so that the match tends to grow from where it is.
      const Dbitset &cnei = *store.secondNeighbours[c];
      for (int d = cnei.nextSetBit(0); d != -1; d = cnei.nextSetBit(d + 1))
         if (y[d] == -1)
            frontier[d] = 1;

      // next vertex: most assigned neighbours, the last such on ties
      int best_count = -1;
      pos = -1;
      for (int p = 0; p < lg.size(); p++)
      {
         const Dbitset &nei = *store.firstNeighbours[lg[p]];
         int count = 0;
         for (int j = nei.nextSetBit(0); j != -1; j = nei.nextSetBit(j + 1))
            if (x[j] >= 0)
               count++;
         if (count >= best_count)
         {
            best_count = count;
            pos = p;
         }
      }
      v = lg[pos];
      k = classes[v];

      if (lh[k]->size() > 0)
      {
         Array<int> &cand = *lh[k];
         int best = 0;
         b = cand.size() - 1;
         // A higher count wins, and on a tie a later candidate replaces the choice only if it is
         // marked in frontier. With counts 1, 1, 1 and only the second one marked, b goes to 0,
         // then to 1, and stays there. The trial value is taken back each time; the loop head
         // makes the real assignment.
         for (int l = 0; l < cand.size(); l++)
         {
            x[v] = cand[l];
            int m = _matchedEdges();
            if (m > best)
            {
               b = l;
               best = m;
            }
            if (m == best && frontier[cand[l]] == 1)
               b = l;
            x[v] = -1;
         }
      }
      else
      {
         // The class is used up: take the candidate of another class that
         // disturbs the fewest edges. With no candidate left at all the
         // index -1 below fails as an array error.
         int other = -1;
         for (int kk = 1; kk < lh.size(); kk++)
            if (lh[kk]->size() > 0)
            {
               other = kk;
               break;
            }
         b = -1;
         if (other != -1)
         {
            k = other;
            Array<int> &cand = *lh[k];
            int best = 65536;
            for (int l = 0; l < cand.size(); l++)
            {
               x[v] = cand[l];
               int m = _matchedEdges();
               if (m < best)
               {
                  b = l;
                  best = m;
               }
               x[v] = -1;
            }
         }
      }
   }
}

// ---------------------------------------------------------------------------
// RandomDisDec

MaxCommonSubgraph::RandomDisDec::RandomDisDec(AdjMatricesStore &s)
    : cancellation(getCancellationHandler()), store(s), assignment(nullptr), inverseAssignment(nullptr),
      TAVREL_POOL_MEMBER_INIT(errorList), TAVREL_POOL_MEMBER_INIT(listErrVertices), firstSize(0), secondSize(0),
      currentError(0), newError(0), stop(false), iterationNumber(1000), bestError(0), stagnation(0)
{
   errorList.clear();
   listErrVertices.clear();
   setIterationNumber(store.context.approximate_iterations);
}

void MaxCommonSubgraph::RandomDisDec::setIterationNumber(int n)
{
   iterationNumber = n;
}

int MaxCommonSubgraph::RandomDisDec::_errorAround(int v)
{
   int s = 0;
   const Dbitset &nei = *store.firstNeighbours[v];
   for (int j = nei.nextSetBit(0); j != -1; j = nei.nextSetBit(j + 1))
      s += store.countErrorAtEdges(v, j);
   return s;
}

// Besides the total it refreshes errorList, which therefore describes the last accepted assignment
// and serves as the yardstick for the next trial. Each bad edge is counted at both ends, hence the
// halving.
int MaxCommonSubgraph::RandomDisDec::_goalFunction()
{
   int sum = 0;
   for (int i = 0; i < firstSize; i++)
   {
      int e = _errorAround(i);
      errorList[i] = e;
      sum += e;
   }
   return sum / 2;
}

// The caller has already written the trial image of v. Equal error is accepted, which lets the
// search drift sideways. On rejection errorList is untouched, so the caller only has to put the
// old image back.
bool MaxCommonSubgraph::RandomDisDec::_acceptanceMove(int v)
{
   int s = _errorAround(v);
   if (errorList[v] < s)
      return false;
   newError = _goalFunction();
   return true;
}

bool MaxCommonSubgraph::RandomDisDec::_acceptanceSwap(int u, int v)
{
   int su = _errorAround(u);
   int sv = _errorAround(v);
   if (errorList[u] + errorList[v] < su + sv)
      return false;
   newError = _goalFunction();
   return true;
}

// Collects the vertices that still have errors, with their number in entry 0 and the positions
// from entry 1 on.
void MaxCommonSubgraph::RandomDisDec::_makeLe()
{
   int c = 0, stuck = 0;
   for (int i = 0; i < firstSize; i++)
   {
      if (errorList[i] <= 0)
         continue;
      c++;
      listErrVertices[c] = i;
      const Array<int> &cand = *store.labelLists[i];
      if (cand.size() == 1 && cand[0] == assignment[i])
         stuck++;
   }
   listErrVertices[0] = c;

   // Stops when each faulty vertex is tied to its only candidate, or when there are none. The draw
   // in refinementStage relies on this: while stop is false, the list holds at least one vertex
   // that can move.
   if (stuck == c)
      stop = true;
   if (currentError < bestError)
   {
      bestError = currentError;
      stagnation = 0;
   }
}

// The layout is the error, then the firstSize images, then the secondSize inverse entries;
// _loadState reads the same order. The callback gets null arguments here and can end the search by
// returning 0.
void MaxCommonSubgraph::RandomDisDec::_saveState()
{
   if (savedState.size() < firstSize + secondSize + 1)
      savedState.resize(firstSize + secondSize + 1);
   savedState[0] = currentError;
   for (int i = 0; i < firstSize; i++)
      savedState[1 + i] = assignment[i];
   for (int j = 0; j < secondSize; j++)
      savedState[1 + firstSize + j] = inverseAssignment[j];

   MaxCommonSubgraph &mcs = store.context;
   if (mcs.cb_exact_solution != nullptr && mcs.cb_exact_solution(nullptr, nullptr, nullptr, mcs.exact_solution_userdata) == 0)
      stop = true;
}

void MaxCommonSubgraph::RandomDisDec::_loadState()
{
   currentError = savedState[0];
   for (int i = 0; i < firstSize; i++)
      assignment[i] = savedState[1 + i];
   for (int j = 0; j < secondSize; j++)
      inverseAssignment[j] = savedState[1 + firstSize + j];
}

// Moves one faulty vertex at a time to another candidate and keeps the step if the local error
// does not grow. After a long stretch without a new best it loosens the test to get out of a local
// minimum.
void MaxCommonSubgraph::RandomDisDec::refinementStage()
{
   MaxCommonSubgraph &mcs = store.context;

   stop = false;
   firstSize = store.firstSize;
   secondSize = store.secondSize;
   assignment = store.firstMap.data();
   inverseAssignment = store.secondMap.data();
   errorList.clear_resize(firstSize);
   listErrVertices.clear_resize(firstSize + 1);

   stagnation = 0;
   currentError = bestError = _goalFunction();
   _saveState();
   _makeLe();

   _seedStandardRand(mcs);
   mcs._standard_rand_active = mcs.use_standard_rand;

   int *x = assignment;
   int *y = inverseAssignment;
   // The limit is per vertex. The product is formed in long long because 3000 vertices with
   // 1000000 iterations give 3000000000, too large for a 32-bit int.
   const long long limit = (long long)firstSize * iterationNumber;
   // The patience is n ln n steps, about 23.03 for 10 vertices, so the 24th step without a new
   // best loosens the test. The check for 0 avoids log(0).
   const double relax_after = firstSize > 0 ? firstSize * log((double)firstSize) : 0.0;

   for (long long r = 1;; r++)
   {
      if (r > limit || currentError == 0)
         stop = true;
      // Checked only at each hundredth step to keep the cost low. The throw leaves
      // findApproximateMCS before createSolutionMaps, so the solution maps are not rebuilt.
      if (r % 100 == 0 && cancellation != nullptr && cancellation->isCancelled())
         throw Error("mcs search was cancelled: %s", cancellation->cancelledRequestMessage());
      if (stop)
         break;

      stagnation++;
      if (stagnation > relax_after)
      {
         // Saved before the slack is added, because from then on an accepted step may raise the
         // total error.
         if (currentError <= savedState[0])
            _saveState();
         stagnation = 0;
         // Raising the stored errors by one lets a move be up to one worse, or a swap up to two.
         // The slack adds up if nothing is accepted meanwhile, and the next accepted step wipes it
         // out through _goalFunction.
         for (int i = 0; i < firstSize; i++)
            errorList[i]++;
      }

      int v;
      while (true)
      {
         v = listErrVertices[1 + mcs._randomIndex(listErrVertices[0])];
         const Array<int> &cand = *store.labelLists[v];
         if (cand.size() > 0 && !(cand.size() == 1 && cand[0] == x[v]))
            break;
      }

      const Array<int> &cand = *store.labelLists[v];
      int old = x[v];
      int w;
      // Ends because v was chosen with either several distinct candidates or a single one that
      // differs from its present image.
      do
         w = cand[mcs._randomIndex(cand.size())];
      while (w == old);

      if (y[w] == -1)
      {
         x[v] = w;
         if (_acceptanceMove(v))
         {
            currentError = newError;
            y[old] = -1;
            y[w] = v;
            _makeLe();
         }
         else
            x[v] = old;
      }
      else
      {
         // The target is taken, so u and v trade images and the assignment stays one to one. The
         // inverse map y is written only after acceptance, so a rejected swap has just two entries
         // of x to undo.
         int u = y[w];
         x[u] = old;
         x[v] = w;
         if (_acceptanceSwap(u, v))
         {
            currentError = newError;
            y[old] = u;
            y[w] = v;
            _makeLe();
         }
         else
         {
            x[u] = w;
            x[v] = old;
         }
      }
   }

   // The last stretch may have ended worse than the saved state, which is then restored along with
   // its error. On a tie the current assignment stays.
   if (currentError > savedState[0])
      _loadState();
}

} // namespace tavrel
