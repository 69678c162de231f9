/*
 * Runs a whole layout, from checking the input to placing the separate components of the graph.
 * layout sends a connected graph to _layoutSingleComponent; otherwise _layoutMultipleComponents
 * lays out a subgraph for each component and packs the results into a grid. Both save the
 * reference positions first, mark the fixed vertices, compute Morgan codes, build the drawing and
 * finish with _assignFinalCoordinates, and this order matters because each step uses what the
 * earlier ones left. During that work the graph holds borrowed pointers to the molecule and to the
 * index mappings.
 */
#include <math.h>

#include "foundation/ptr_array.h"
#include "foundation/reusable_obj.h"
#include "graph/filter.h"
#include "layout/layout_pattern.h"
#include "layout/molecule_layout_graph.h"
#include "molecule/base_molecule.h"

namespace tavrel
{

namespace
{

// The molecule and its mappings are bound only while a layout runs: the
// mappings live in scratch arrays that go back to their pool afterwards.
class MoleculeBinding
{
public:
   MoleculeBinding(BaseMolecule *&molecule, const int *&edges, const int *&vertices)
       : _molecule(molecule), _edges(edges), _vertices(vertices)
   {
   }

   // Runs on exceptions too. A binding must be declared after the mapping arrays: locals are
   // destroyed in reverse, so the pointers are cleared before the arrays return to the pool.
   ~MoleculeBinding()
   {
      _molecule = nullptr;
      _edges = nullptr;
      _vertices = nullptr;
   }

private:
   BaseMolecule *&_molecule;
   const int *&_edges;
   const int *&_vertices;
};

} // namespace

// Vertices that filter rejects are the fixed ones; with no filter, none are marked.
// respect_existing makes the current positions the reference for the final orientation. An empty
// molecule returns before the bond length is checked, while a length near zero throws.
void MoleculeLayoutGraph::layout(BaseMolecule &molecule, float bond_length, const Filter *filter,
                                 bool respect_existing)
{
   PtrArray<PatternLayout> &patterns = _sessionPatterns();

   if (molecule.vertexCount() == 0)
      return;

   // The patterns are loaded only while the list is empty, so later layouts that find it filled
   // reuse it.
   if (patterns.size() == 0)
      _initPatterns();

   const int n_components = countComponents();

   if (fabsf(bond_length) < 1e-6f)
      throw Error("zero bond length");

   if (n_components < 2)
      _layoutSingleComponent(molecule, respect_existing, filter, bond_length);
   else
      _layoutMultipleComponents(molecule, respect_existing, filter, bond_length);
}

void MoleculeLayoutGraph::_layoutSingleComponent(BaseMolecule &molecule, bool respect_existing, const Filter *filter,
                                                 float bond_length)
{
   TAVREL_POOL_LOCAL(Array<int>, edge_mapping);
   TAVREL_POOL_LOCAL(Array<int>, vertex_mapping);
   TAVREL_POOL_LOCAL(Array<Vec2f>, src_layout);

   // ext_idx already is the bond and the atom in this graph
   edge_mapping.clear_resize(molecule.edgeEnd());
   for (int i = 0; i < edge_mapping.size(); i++)
      edge_mapping[i] = i;

   vertex_mapping.clear_resize(molecule.vertexEnd());
   for (int i = 0; i < vertex_mapping.size(); i++)
      vertex_mapping[i] = i;

   MoleculeBinding binding(_molecule, _molecule_edge_mapping, _molecule_vertex_mapping);

   _molecule = &molecule;
   _molecule_edge_mapping = edge_mapping.data();
   _molecule_vertex_mapping = vertex_mapping.data();

   src_layout.clear_resize(vertexEnd());

   // Saved now because the layout below overwrites the positions. Zeros stand for no reference:
   // the anchor edge then has zero length, and final placement only scales and shifts.
   for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
   {
      if (respect_existing)
         src_layout[i] = _layout_vertices[i].pos;
      else
         src_layout[i].zero();
   }

   if (filter != nullptr)
   {
      _fixed_vertices.clear_resize(vertexEnd());
      _fixed_vertices.zerofill();
      _n_fixed = 0;

      for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
         if (!filter->valid(i))
         {
            _fixed_vertices[i] = 1;
            _n_fixed++;
         }
   }

   // A lone vertex has no edge to lay out and needs no codes. For two or more, the codes must come
   // first, since the final step ranks its anchors by them.
   if (vertexCount() > 1)
   {
      _calcMorganCodes();
      _assignAbsoluteCoordinates(bond_length);
   }

   _assignFinalCoordinates(bond_length, src_layout);
}

void MoleculeLayoutGraph::_layoutMultipleComponents(BaseMolecule &molecule, bool respect_existing,
                                                    const Filter *filter, float bond_length)
{
   TAVREL_POOL_LOCAL(Array<int>, edge_mapping);
   TAVREL_POOL_LOCAL(Array<int>, vertex_mapping);
   TAVREL_POOL_LOCAL(Array<Vec2f>, src_layout);
   TAVREL_POOL_LOCAL(ObjArray<MoleculeLayoutGraph>, components);

   const int n_components = countComponents();
   const Array<int> &decomposition = getDecomposition();

   // a component's ext_idx names an edge or a vertex of this graph, whose
   // ext_idx is the bond or the atom
   edge_mapping.clear_resize(edgeEnd());
   for (int i = edgeBegin(); i != edgeEnd(); i = edgeNext(i))
      edge_mapping[i] = _layout_edges[i].ext_idx;

   vertex_mapping.clear_resize(vertexEnd());
   for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
      vertex_mapping[i] = _layout_vertices[i].ext_idx;

   components.resize(n_components);

   for (int c = 0; c < n_components; c++)
   {
      MoleculeLayoutGraph &comp = components[c];
      // Keeps just the vertices whose component number is c.
      Filter comp_filter(decomposition.data(), Filter::EQUAL, c);

      comp._resetComponent();
      comp.makeLayoutSubgraph(*this, comp_filter);
      comp.max_iterations = max_iterations;

      // Bound anew for each component and released at the end of its pass, while the shared
      // mappings outlive the loop.
      MoleculeBinding binding(comp._molecule, comp._molecule_edge_mapping, comp._molecule_vertex_mapping);

      comp._molecule = &molecule;
      comp._molecule_edge_mapping = edge_mapping.data();
      comp._molecule_vertex_mapping = vertex_mapping.data();

      src_layout.clear_resize(comp.vertexEnd());

      for (int v = comp.vertexBegin(); v != comp.vertexEnd(); v = comp.vertexNext(v))
      {
         // The component numbers its vertices on its own, so positions of this graph are reached
         // through ext_idx.
         if (respect_existing)
            src_layout[v] = _layout_vertices[comp._layout_vertices[v].ext_idx].pos;
         else
            src_layout[v].zero();
      }

      if (filter != nullptr)
      {
         comp._fixed_vertices.clear_resize(comp.vertexEnd());
         comp._fixed_vertices.zerofill();
         comp._n_fixed = 0;

         for (int v = comp.vertexBegin(); v != comp.vertexEnd(); v = comp.vertexNext(v))
         {
            int ext = comp._layout_vertices[v].ext_idx;

            if (filter->valid(ext))
               continue;

            comp._fixed_vertices[v] = 1;
            comp._n_fixed++;
            // Fixed vertices start from their present place in this graph, and the component's
            // layout has to work around them.
            comp._layout_vertices[v].pos = _layout_vertices[ext].pos;
         }
      }

      if (comp.vertexCount() > 1)
      {
         comp._calcMorganCodes();
         comp._assignAbsoluteCoordinates(bond_length);
      }

      comp._assignFinalCoordinates(bond_length, src_layout);
   }

   // Components holding fixed vertices move together, their common box to
   // the origin; the grid starts above them.
   int n_fixed_components = 0;
   float base = 0;

   if (filter != nullptr)
   {
      float min_x = 1e20f, min_y = 1e20f, top = 0;

      for (int c = 0; c < n_components; c++)
      {
         const MoleculeLayoutGraph &comp = components[c];

         if (comp._n_fixed == 0)
            continue;

         n_fixed_components++;

         for (int v = comp.vertexBegin(); v != comp.vertexEnd(); v = comp.vertexNext(v))
         {
            const Vec2f &pos = comp._layout_vertices[v].pos;

            if (pos.x < min_x)
               min_x = pos.x;
            if (pos.y < min_y)
               min_y = pos.y;
            if (pos.y > top)
               top = pos.y;
         }
      }

      for (int c = 0; c < n_components; c++)
      {
         const MoleculeLayoutGraph &comp = components[c];

         if (comp._n_fixed == 0)
            continue;

         for (int v = comp.vertexBegin(); v != comp.vertexEnd(); v = comp.vertexNext(v))
         {
            const LayoutVertex &rec = comp._layout_vertices[v];

            // One offset for all of these components keeps their positions relative to each other.
            _layout_vertices[rec.ext_idx].pos.set(rec.pos.x - min_x, rec.pos.y - min_y);
         }
      }

      // For a common box from y = 1 to y = 5 and bond_length 1.6, the grid starts at 4 + 3.2 =
      // 7.2.
      if (n_fixed_components > 0)
         base = top - min_y + 2 * bond_length;
   }

   // the others in rows of `cols` boxes, growing upwards
   const int cols = (int)ceil(sqrt((double)(n_components - n_fixed_components)));
   int placed = 0;
   float shift_x = 0, row_height = 0;

   for (int c = 0; c < n_components; c++)
   {
      const MoleculeLayoutGraph &comp = components[c];

      if (filter != nullptr && comp._n_fixed > 0)
         continue;

      float min_x = 1e20f, max_x = -1e20f, min_y = 1e20f, max_y = -1e20f;

      for (int v = comp.vertexBegin(); v != comp.vertexEnd(); v = comp.vertexNext(v))
      {
         const Vec2f &pos = comp._layout_vertices[v].pos;

         if (pos.x < min_x)
            min_x = pos.x;
         if (pos.x > max_x)
            max_x = pos.x;
         if (pos.y < min_y)
            min_y = pos.y;
         if (pos.y > max_y)
            max_y = pos.y;
      }

      // A full row moves base up by its tallest box plus two bond lengths, and the next box starts
      // again at x = 0.
      if (placed > 0 && placed % cols == 0)
      {
         base += row_height + 2 * bond_length;
         row_height = 0;
         shift_x = -min_x;
      }
      else if (placed % cols != 0)
         shift_x = shift_x - min_x + 2 * bond_length;
      else
         shift_x = -min_x;

      for (int v = comp.vertexBegin(); v != comp.vertexEnd(); v = comp.vertexNext(v))
      {
         const LayoutVertex &rec = comp._layout_vertices[v];

         // Subtracting min_y sets the bottom of each box on base, so the boxes of a row line up at
         // the bottom.
         _layout_vertices[rec.ext_idx].pos.set(rec.pos.x + shift_x, rec.pos.y + base - min_y);
      }

      if (max_y - min_y > row_height)
         row_height = max_y - min_y;

      // Turns the shift of this box into its right edge, the value the next box in the row starts
      // from.
      shift_x += max_x;
      placed++;
   }
}

} // namespace tavrel
