/*
 * Places the components that are not yet drawn around a vertex they share with a drawn one,
 * choosing their order by energy. AttachmentLayout gathers the components, their angles and the
 * free gap, and holds one candidate arrangement in _new_vertices and _layout. LayoutChooser
 * permutes the undrawn components, has _makeLayout write each order into those arrays, scores it
 * with calculateEnergy and copies a better one into the graph through applyLayout. Scoring must
 * follow _makeLayout, which fills _new_vertices. Types are copied separately by markDrawnVertices,
 * since applyLayout writes positions only.
 */
#include "layout/attachment_layout.h"

#include <math.h>
#include <stdlib.h>

#include "foundation/vec3f.h"
#include "graph/biconnected_decomposer.h"
#include "layout/molecule_layout_graph.h"
#include "molecule/base_molecule.h"
#include "molecule/molecule_cis_trans.h"

namespace tavrel
{

namespace
{

const float ATTACHMENT_TWO_PI = 6.2831855f;

Vec3f flat(const Vec2f &v)
{
   return Vec3f(v.x, v.y, 0);
}

} // namespace

AttachmentLayout::AttachmentLayout(const BiconnectedDecomposer &bc_decom, ObjArray<MoleculeLayoutGraph> &bc_components,
                                   const Array<int> &bc_tree, MoleculeLayoutGraph &graph, int src_vertex)
    : _src_vertex(src_vertex), TAVREL_POOL_MEMBER_INIT(_src_vertex_map), TAVREL_POOL_MEMBER_INIT(_attached_bc),
      TAVREL_POOL_MEMBER_INIT(_bc_angles), TAVREL_POOL_MEMBER_INIT(_vertices_l), _gap(0),
      TAVREL_POOL_MEMBER_INIT(_new_vertices), TAVREL_POOL_MEMBER_INIT(_layout), _energy(0),
      _bc_components(bc_components), _graph(graph)
{
   const int n_incoming = bc_decom.getIncomingCount(src_vertex);
   const int tree_comp = bc_tree[src_vertex];
   const int m = n_incoming + (tree_comp != -1 ? 1 : 0);

   _src_vertex_map.clear_resize(m);
   _attached_bc.clear_resize(m);
   _bc_angles.clear_resize(m);
   _vertices_l.clear_resize(m);

   if (tree_comp != -1)
      _attached_bc[m - 1] = tree_comp;

   float sum = 0;

   for (int k = 0; k < m; k++)
   {
      if (k < n_incoming)
         _attached_bc[k] = bc_decom.getIncomingComponents(src_vertex)[k];

      MoleculeLayoutGraph &comp = bc_components[_attached_bc[k]];
      int first, second;

      _src_vertex_map[k] = comp.findVertexByExtIdx(src_vertex);
      _bc_angles[k] = comp.calculateAngle(_src_vertex_map[k], first, second);
      // a mirrored component's sector starts at its other border neighbour
      _vertices_l[k] = comp._flipped ? second : first;
      sum += _bc_angles[k];
   }

   // What the components leave of the full turn is split into one gap per sector. Two components
   // of 2.0944 (120 degrees) each leave 6.2832 - 4.1888 = 2.0944, so the gap is 1.0472 (60
   // degrees).
   _gap = (ATTACHMENT_TWO_PI - sum) / m;

   // the component already drawn goes last
   for (int k = 0; k + 1 < m; k++)
   {
      const MoleculeLayoutGraph &comp = bc_components[_attached_bc[k]];
      int v = comp.getLayoutVertex(_vertices_l[k]).ext_idx;

      // If none of the first m - 1 entries passes this test, the last one is taken as drawn. The
      // four arrays are parallel, so an entry must be swapped in all of them.
      if (graph.getLayoutVertex(v).type != LAYOUT_NOT_DRAWN)
      {
         _src_vertex_map.swap(k, m - 1);
         _attached_bc.swap(k, m - 1);
         _bc_angles.swap(k, m - 1);
         _vertices_l.swap(k, m - 1);
         break;
      }
   }

   int total = 0;

   // The source vertex already has its place in the graph, hence the - 1 for each component.
   for (int k = 0; k + 1 < m; k++)
      total += bc_components[_attached_bc[k]].vertexCount() - 1;

   _new_vertices.clear_resize(total);
   _layout.clear_resize(total);

   for (int i = 0; i < total; i++)
      _layout[i].zero();
}

double AttachmentLayout::calculateEnergy()
{
   TAVREL_POOL_LOCAL(Array<int>, drawn_vertices);
   TAVREL_POOL_LOCAL(Array<double>, norm_a);

   const MoleculeLayoutGraph &graph = _graph;

   // Codes in drawn_vertices: 0 leaves the vertex out, 1 reads its position from the graph, i + 2
   // reads it from _layout[i].
   drawn_vertices.clear_resize(graph.vertexEnd());
   drawn_vertices.zerofill();
   norm_a.clear_resize(graph.vertexEnd());

   for (int v = graph.vertexBegin(); v != graph.vertexEnd(); v = graph.vertexNext(v))
      if (graph.getLayoutVertex(v).type != LAYOUT_NOT_DRAWN)
         drawn_vertices[v] = 1;

   // a placed vertex is scored where this arrangement puts it
   for (int i = 0; i < _new_vertices.size(); i++)
      drawn_vertices[_new_vertices[i]] = i + 2;

   double norm = 0;

   for (int v = graph.vertexBegin(); v != graph.vertexEnd(); v = graph.vertexNext(v))
      if (drawn_vertices[v] != 0)
      {
         norm_a[v] = graph.getLayoutVertex(v).morgan_code;
         norm += norm_a[v] * norm_a[v];
      }

   norm = sqrt(norm);
   if (norm == 0)
      norm = 1;

   // Divides the codes by their norm and adds 0.5, so that a vertex with a small code still
   // repels. Codes 3 and 4 have norm 5 and give the weights 1.1 and 1.3.
   for (int v = graph.vertexBegin(); v != graph.vertexEnd(); v = graph.vertexNext(v))
      if (drawn_vertices[v] != 0)
         norm_a[v] = norm_a[v] / norm + 0.5;

   double energy = 0;

   for (int i = graph.vertexBegin(); i != graph.vertexEnd(); i = graph.vertexNext(i))
   {
      if (drawn_vertices[i] == 0)
         continue;

      const Vec2f &pi = drawn_vertices[i] == 1 ? graph.getLayoutVertex(i).pos : _layout[drawn_vertices[i] - 2];

      for (int j = graph.vertexBegin(); j != graph.vertexEnd(); j = graph.vertexNext(j))
      {
         if (j == i || drawn_vertices[j] == 0)
            continue;

         const Vec2f &pj = drawn_vertices[j] == 1 ? graph.getLayoutVertex(j).pos : _layout[drawn_vertices[j] - 2];
         double d2 = Vec2f::distSqr(pi, pj);

         // Coinciding vertices would divide by zero; with this floor such a pair costs 1e6 times
         // the product of its weights.
         if (d2 < 1e-6)
            d2 = 1e-6;

         energy += norm_a[i] * norm_a[j] / d2;
      }
   }

   _energy = energy;
   return energy;
}

void AttachmentLayout::applyLayout()
{
   for (int i = 0; i < _new_vertices.size(); i++)
      _graph.getPos(_new_vertices[i]) = _layout[i];
}

void AttachmentLayout::markDrawnVertices()
{
   for (int k = 0; k < _attached_bc.size(); k++)
   {
      const MoleculeLayoutGraph &comp = _bc_components[_attached_bc[k]];

      for (int v = comp.vertexBegin(); v != comp.vertexEnd(); v = comp.vertexNext(v))
      {
         const LayoutVertex &rec = comp.getLayoutVertex(v);

         // The source vertex belongs to every attached component and is written once for each; the
         // drawn component, in the last slot, has the final say.
         _graph._layout_vertices[rec.ext_idx].type = rec.type;
      }

      for (int e = comp.edgeBegin(); e != comp.edgeEnd(); e = comp.edgeNext(e))
      {
         const LayoutEdge &rec = comp.getLayoutEdge(e);

         _graph._layout_edges[rec.ext_idx].type = rec.type;
      }
   }
}

LayoutChooser::LayoutChooser(AttachmentLayout &layout)
    : _n_components(layout._attached_bc.size() - 1), _best_energy(1e20), TAVREL_POOL_MEMBER_INIT(_comp_permutation),
      TAVREL_POOL_MEMBER_INIT(_rest_numbers), _layout(layout)
{
   _comp_permutation.clear_resize(_n_components);
   _rest_numbers.clear_resize(_n_components);

   for (int i = 0; i < _n_components; i++)
      _rest_numbers[i] = i;
}

// Fills _comp_permutation from slot k - 1 down, while _rest_numbers[0..k-1] holds the components
// not yet used. Two components are tried as {1, 0} and then {0, 1}; n components cost n! layouts.
void LayoutChooser::_perform(int k)
{
   if (k == 0)
   {
      _makeLayout();

      // only a clearly better order replaces the first one found
      if (_layout.calculateEnergy() < _best_energy - 1e-6)
      {
         _layout.applyLayout();
         _best_energy = _layout._energy;
      }
      return;
   }

   for (int i = 0; i < k; i++)
   {
      _comp_permutation[k - 1] = _rest_numbers[i];
      _rest_numbers[i] = _rest_numbers[k - 1];
      _rest_numbers[k - 1] = _comp_permutation[k - 1];
      _perform(k - 1);
      // Undoes the swap. _comp_permutation[k - 1] still holds the choice made above, because
      // deeper calls write only lower slots.
      _rest_numbers[k - 1] = _rest_numbers[i];
      _rest_numbers[i] = _comp_permutation[k - 1];
   }
}

void LayoutChooser::_makeLayout()
{
   AttachmentLayout &att = _layout;
   MoleculeLayoutGraph &graph = att._graph;
   ObjArray<MoleculeLayoutGraph> &bc = att._bc_components;
   const int n = _n_components;
   const int src = att._src_vertex;
   const Vec2f src_pos = graph.getPos(src);

   // the drawn component's border edge is the reference direction
   MoleculeLayoutGraph &drawn = bc[att._attached_bc[n]];
   Vec2f dir;

   dir.diff(graph.getPos(drawn.getLayoutVertex(att._vertices_l[n]).ext_idx), src_pos);

   const float a0 = dir.tiltAngle();
   float acc = att._bc_angles[n] + att._gap;
   int p = 0;

   for (int i = 0; i < n; i++)
   {
      const int j = _comp_permutation[i];
      MoleculeLayoutGraph &comp = bc[att._attached_bc[j]];
      const int s_c = att._src_vertex_map[j];
      Vec2f border;

      border.diff(comp.getPos(att._vertices_l[j]), comp.getPos(s_c));

      const float a1 = border.tiltAngle();
      // Turns the component so that its border edge, now at a1, points to a0 + acc, the start of
      // its sector. With a0 = 0, a drawn sector of 120 degrees and a gap of 60, acc is 180, and an
      // edge at 90 is turned by 90.
      const float theta = acc - (a1 - a0);
      const float si = sinf(theta), co = cosf(theta);
      const Vec2f comp_src = comp.getPos(s_c);

      for (int v = comp.vertexBegin(); v != comp.vertexEnd(); v = comp.vertexNext(v))
      {
         const LayoutVertex &rec = comp.getLayoutVertex(v);

         if (rec.ext_idx == src)
            continue;

         Vec2f d;

         d.diff(rec.pos, comp_src);
         d.rotate(si, co);
         // The component turns about its own source vertex, which is then laid on the graph's. p
         // runs on through all components, so _layout[p] and _new_vertices[p] stay paired.
         att._layout[p].sum(src_pos, d);
         att._new_vertices[p] = rec.ext_idx;
         p++;
      }

      acc += att._bc_angles[j] + att._gap;
   }

   // A ring placed at one end of a drawn cis-trans double bond is mirrored
   // when needed so that the drawing keeps the stored parity.
   MoleculeLayoutGraph &c1 = bc[att._attached_bc[1]];
   MoleculeLayoutGraph &c0 = bc[att._attached_bc[0]];

   if (graph._molecule == nullptr || n != 1 || !c1.isSingleEdge())
      return;

   BaseMolecule &mol = *graph._molecule;
   // c1's edge leads to an edge of the graph, which leads to the bond
   const int bond = graph._bondOf(c1.getLayoutEdge(c1.edgeBegin()).ext_idx);
   const int parity = mol.cis_trans.getParity(bond);

   if (parity == 0)
      return;

   int substituents[4];

   mol.cis_trans.getSubstituents_All(bond, substituents);

   // w is a neighbour of the source vertex inside the component being placed, f the other end of
   // the drawn edge, and u a neighbour of f other than the source.
   const Vertex &src_in_c0 = c0.getVertex(att._src_vertex_map[0]);
   const int w = c0.getLayoutVertex(src_in_c0.neiVertex(src_in_c0.neiBegin())).ext_idx;

   int f = c1.getLayoutVertex(c1.vertexBegin()).ext_idx;

   if (f == src)
      f = c1.getLayoutVertex(c1.vertexNext(c1.vertexBegin())).ext_idx;

   const Vertex &far_end = graph.getVertex(f);
   int u_nei = far_end.neiBegin();

   if (u_nei != far_end.neiEnd() && far_end.neiVertex(u_nei) == src)
      u_nei = far_end.neiNext(u_nei);

   // the far end has no other substituent to compare with
   if (u_nei == far_end.neiEnd())
      return;

   const int u = far_end.neiVertex(u_nei);
   const int atom_u = graph._atomOf(u), atom_w = graph._atomOf(w);
   int pos_u = -1, pos_w = -1;

   for (int k = 0; k < 4; k++)
   {
      if (substituents[k] == atom_u)
         pos_u = k;
      if (substituents[k] == atom_w)
         pos_w = k;
   }

   if (pos_u == -1 || pos_w == -1)
      return;

   int w_idx = -1;

   for (int k = 0; k < att._new_vertices.size(); k++)
      if (att._new_vertices[k] == w)
         w_idx = k;

   const Vec2f f_pos = graph.getPos(f);
   const int side =
       MoleculeCisTrans::sameside(flat(f_pos), flat(src_pos), flat(graph.getPos(u)), flat(att._layout[w_idx]));
   bool mirror;

   // Substituents two places apart (0 and 2, 1 and 3) belong on the same side of the bond for cis
   // parity, and the other pairs across it on opposite sides; the other parity swaps this. Places
   // 0 and 3 with cis parity should be on opposite sides, so side == 1 asks for mirroring.
   if ((abs(pos_w - pos_u) == 2) == (parity != MoleculeCisTrans::CIS_PARITY))
      mirror = (side == 1);
   else
      mirror = (side == -1);

   if (!mirror)
      return;

   Vec2f d;

   d.diff(src_pos, f_pos);

   const float dd = Vec2f::dot(d, d);

   for (int k = 0; k < att._layout.size(); k++)
   {
      Vec2f &q = att._layout[k];
      Vec2f qf;

      qf.diff(q, f_pos);

      // Reflects q across the line through f and the source vertex; t is the foot of the
      // perpendicular in units of d. With f at (0, 0), the source at (1, 0) and q at (2, 1), t is
      // 2 and q becomes (2, -1).
      float t = Vec2f::dot(qf, d) / dd;

      q.set(2 * f_pos.x + 2 * d.x * t - q.x, 2 * f_pos.y + 2 * d.y * t - q.y);
   }

   // The AttachmentLayout constructor reads this flag when the component is met again at another
   // vertex, and then starts its sector from the second border neighbour.
   c0._flipped = true;
}

} // namespace tavrel
