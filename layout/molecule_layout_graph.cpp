/*
 * Keeps a layout record beside the vertices and edges of a graph, stored under the same index as
 * the graph element, and derives one such graph from another. The building methods clear the
 * object, let the base class copy the structure, then write the records with ext_idx set to the
 * source index. That link is what later leads from a component back to its parent, while
 * copyLayoutTo carries results across by a mapping the caller supplies. Morgan codes are computed
 * on one graph and handed down to its subgraphs and clones.
 */
#include "layout/molecule_layout_graph.h"

#include "foundation/reusable_obj.h"
#include "graph/biconnected_decomposer.h"
#include "graph/filter.h"
#include "graph/morgan_code.h"

namespace tavrel
{

IMPL_ERROR(MoleculeLayoutGraph, "layout_graph")

MoleculeLayoutGraph::MoleculeLayoutGraph()
    : Graph(), max_iterations(0), _total_morgan_code(0), _first_vertex_idx(-1), _n_fixed(0), _molecule(nullptr),
      _molecule_edge_mapping(nullptr), _molecule_vertex_mapping(nullptr), _flipped(false),
      _pattern_search_codes(nullptr)
{
}

MoleculeLayoutGraph::~MoleculeLayoutGraph()
{
}

void MoleculeLayoutGraph::clear()
{
   Graph::clear();
   // Records are found by graph index, so old ones left here would be read as belonging to new
   // vertices and edges.
   _layout_vertices.clear();
   _layout_edges.clear();
   _fixed_vertices.clear();
   _total_morgan_code = 0;
   _first_vertex_idx = -1;
   _n_fixed = 0;
}

// Writes the record at the vertex's own graph index, replacing what was there. The returned
// reference holds only until a later registration grows the array.
LayoutVertex &MoleculeLayoutGraph::registerLayoutVertex(int idx, const LayoutVertex &vertex)
{
   // the record may be one of ours, which growing would move
   LayoutVertex copy = vertex;

   _layout_vertices.expand(idx + 1);
   _layout_vertices[idx] = copy;
   return _layout_vertices[idx];
}

LayoutEdge &MoleculeLayoutGraph::registerLayoutEdge(int idx, const LayoutEdge &edge)
{
   LayoutEdge copy = edge;

   _layout_edges.expand(idx + 1);
   _layout_edges[idx] = copy;
   return _layout_edges[idx];
}

// The fields not passed in take their defaults, so an index that was used before doesn't keep its
// old code or position.
int MoleculeLayoutGraph::addLayoutVertex(int ext_idx, int type)
{
   int new_idx = Graph::addVertex();
   LayoutVertex new_vertex;

   new_vertex.ext_idx = ext_idx;
   new_vertex.type = type;
   registerLayoutVertex(new_idx, new_vertex);
   return new_idx;
}

int MoleculeLayoutGraph::addLayoutEdge(int beg, int end, int ext_idx, int type)
{
   int new_idx = Graph::addEdge(beg, end);
   LayoutEdge new_edge;

   new_edge.ext_idx = ext_idx;
   new_edge.type = type;
   registerLayoutEdge(new_idx, new_edge);
   return new_idx;
}

// Linear scan; with duplicate ext_idx values the first in vertex order wins, and -1 means none has
// it.
int MoleculeLayoutGraph::findVertexByExtIdx(int ext_idx) const
{
   for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
      if (_layout_vertices[i].ext_idx == ext_idx)
         return i;

   return -1;
}

bool MoleculeLayoutGraph::isSingleEdge() const
{
   return edgeCount() == 1 && vertexCount() == 2;
}

// The source must be another object, because clear() runs before it is read.
void MoleculeLayoutGraph::makeOnGraph(const Graph &graph)
{
   TAVREL_POOL_LOCAL(Array<int>, mapping);

   clear();
   cloneGraph(graph, &mapping);

   // Shared by all rounds; only ext_idx changes, so the vertices start undrawn with Morgan code 0.
   LayoutVertex new_vertex;

   for (int i = graph.vertexBegin(); i != graph.vertexEnd(); i = graph.vertexNext(i))
   {
      new_vertex.ext_idx = i;
      registerLayoutVertex(mapping[i], new_vertex);
   }

   LayoutEdge new_edge;

   for (int i = graph.edgeBegin(); i != graph.edgeEnd(); i = graph.edgeNext(i))
   {
      const Edge &edge = graph.getEdge(i);

      new_edge.ext_idx = i;
      // cloneGraph maps vertices only, so the new edge index is looked up by its mapped ends.
      registerLayoutEdge(findEdgeIndex(mapping[edge.begin], mapping[edge.end]), new_edge);
   }
}

void MoleculeLayoutGraph::makeLayoutSubgraph(const MoleculeLayoutGraph &graph, const Filter &filter)
{
   TAVREL_POOL_LOCAL(Array<int>, vertices);
   TAVREL_POOL_LOCAL(Array<int>, mapping);

   clear();
   filter.collectGraphVertices(graph, vertices);
   makeSubgraph(graph, vertices, &mapping);

   // is_cyclic is never set here, so it stays false in the subgraph even where the parent has it
   // true.
   LayoutVertex new_vertex;

   for (int i = 0; i < vertices.size(); i++)
   {
      const LayoutVertex &parent = graph.getLayoutVertex(vertices[i]);

      new_vertex.ext_idx = vertices[i];
      new_vertex.morgan_code = parent.morgan_code;
      new_vertex.type = parent.type;
      registerLayoutVertex(mapping[vertices[i]], new_vertex);
   }

   LayoutEdge new_edge;

   for (int i = edgeBegin(); i != edgeEnd(); i = edgeNext(i))
   {
      const Edge &edge = getEdge(i);
      // Uses the subgraph's vertex indices directly as positions in vertices, which relies on
      // subgraph vertex k coming from vertices[k]. With vertices = {4, 7, 9}, edge 0-2 is looked
      // up as 4-9 in the parent.
      int parent_idx = graph.findEdgeIndex(vertices[edge.begin], vertices[edge.end]);

      new_edge.ext_idx = parent_idx;
      new_edge.type = graph.getLayoutEdge(parent_idx).type;
      registerLayoutEdge(i, new_edge);
   }
}

void MoleculeLayoutGraph::cloneLayoutGraph(const MoleculeLayoutGraph &other, Array<int> *mapping)
{
   TAVREL_POOL_LOCAL(Array<int>, tmp_mapping);

   Array<int> &map = (mapping != nullptr) ? *mapping : tmp_mapping;

   clear();
   cloneGraph(other, &map);

   LayoutVertex new_vertex;

   for (int i = other.vertexBegin(); i != other.vertexEnd(); i = other.vertexNext(i))
   {
      new_vertex = other.getLayoutVertex(i);
      // Must follow the whole-record copy, which brings in the other graph's own ext_idx. If its
      // vertex 3 has ext_idx 7, the clone's record ends with 3, one level up and not two.
      new_vertex.ext_idx = i;
      registerLayoutVertex(map[i], new_vertex);
   }

   LayoutEdge new_edge;

   for (int i = other.edgeBegin(); i != other.edgeEnd(); i = other.edgeNext(i))
   {
      const Edge &edge = other.getEdge(i);

      new_edge = other.getLayoutEdge(i);
      new_edge.ext_idx = i;
      registerLayoutEdge(findEdgeIndex(map[edge.begin], map[edge.end]), new_edge);
   }
}

// Each target vertex needs a valid entry in mapping. Undrawn types are copied too, overwriting
// what the target had, while ext_idx and Morgan codes stay as they are.
void MoleculeLayoutGraph::copyLayoutTo(MoleculeLayoutGraph &target, const Array<int> &mapping) const
{
   for (int i = target.vertexBegin(); i != target.vertexEnd(); i = target.vertexNext(i))
   {
      const LayoutVertex &source = _layout_vertices[mapping[i]];
      LayoutVertex &dest = target._layout_vertices[i];

      dest.type = source.type;
      dest.pos = source.pos;
   }

   for (int i = target.edgeBegin(); i != target.edgeEnd(); i = target.edgeNext(i))
   {
      const Edge &edge = target.getEdge(i);
      const Vertex &vertex = getVertex(mapping[edge.begin]);
      // -1 when the edge has no image here, which the neighbour list refuses
      int nei = vertex.findNeiVertex(mapping[edge.end]);

      target._layout_edges[i].type = _layout_edges[vertex.neiEdge(nei)].type;
   }
}

void MoleculeLayoutGraph::_calcMorganCodes()
{
   TAVREL_POOL_LOCAL(Array<int>, codes);

   MorganCode morgan(*this);

   morgan.calculate(codes, 3, 7);

   // Codes are indexed by vertex, and each vertex must already have its record.
   for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
      _layout_vertices[i].morgan_code = codes[i];
}

void MoleculeLayoutGraph::_makeComponentsTree(const BiconnectedDecomposer &decon,
                                              const ObjArray<MoleculeLayoutGraph> &components, Array<int> &tree)
{
   for (int i = 0; i < tree.size(); i++)
      tree[i] = -1;

   for (int i = 0; i < components.size(); i++)
   {
      const MoleculeLayoutGraph &component = components[i];

      for (int j = component.vertexBegin(); j != component.vertexEnd(); j = component.vertexNext(j))
      {
         // Component vertices are numbered locally; the decomposer and tree use the decomposed
         // graph's indices, which ext_idx gives.
         int ext = component.getLayoutVertex(j).ext_idx;

         if (!decon.isArticulationPoint(ext))
            continue;

         const Array<int> &incoming = decon.getIncomingComponents(ext);
         bool is_incoming = false;

         for (int k = 0; k < incoming.size(); k++)
            if (incoming[k] == i)
            {
               is_incoming = true;
               break;
            }

         // Later components overwrite earlier ones: if vertex 5 lies in components 0, 1 and 2 and
         // only 1 is incoming, tree[5] becomes 0 and then 2.
         if (!is_incoming)
            tree[ext] = i;
      }
   }
}

} // namespace tavrel
