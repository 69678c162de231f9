/*
 * Gives a molecule new 2D coordinates. The constructor copies the atoms into a layout graph, and
 * make() runs the graph's layout, shifts the data labels, writes the positions back and places the
 * group brackets. With multiple groups the graph is built on a collapsed copy, and _atom_mapping
 * leads each atom of the molecule to its counterpart there. If the molecule has R-groups, each
 * fragment is laid out by a nested MoleculeLayout, and the metalayout then sets the molecule and
 * the fragments in lines through the two static callbacks.
 */
#include "layout/molecule_layout.h"
#include "layout/ring_cis_trans.h"

#include "foundation/red_black.h"
#include "foundation/reusable_obj.h"
#include "graph/filter.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"

namespace tavrel
{

IMPL_ERROR(MoleculeLayout, "molecule_layout")

namespace
{
using IntMap = RedBlackMap<int, int>;
}

MoleculeLayout::MoleculeLayout(BaseMolecule &molecule)
    : _molecule(molecule), _layout_molecule(&molecule), _has_multiple_groups(molecule.multiple_groups.size() > 0),
      _made(false)
{
   _init();
}

void MoleculeLayout::_init()
{
   // The settings get their defaults during construction, so a caller changes them between the
   // constructor and make().
   bond_length = 1.0f;
   keep_existing_coordinates = false;
   atom_filter = nullptr;
   max_iterations = 20;
   _atom_mapping.clear();
   _layout_molecule = &_molecule;

   if (_has_multiple_groups)
   {
      if (_molecule.isQueryMolecule())
         _collapsed_copy.reset(new QueryMolecule());
      else
         _collapsed_copy.reset(new Molecule());

      BaseMolecule &copy = _collapsed_copy.ref();

      // _atom_mapping now leads from each atom of the molecule to its atom in the copy; the
      // collapses below keep it up to date.
      copy.clone(_molecule, nullptr, &_atom_mapping, 0);

      TAVREL_POOL_LOCAL(IntMap, atom_map);
      TAVREL_POOL_LOCAL(IntMap, bond_map);

      for (int i = copy.multiple_groups.begin(); i != copy.multiple_groups.end(); i = copy.multiple_groups.next(i))
      {
         // The maps describe one collapse only. An atom sent from 7 to 3 by one group and from 3
         // to 1 by a later one ends at 1, because each pass starts from the result of the last.
         atom_map.clear();
         bond_map.clear();
         BaseMolecule::MultipleGroup::collapse(copy, i, atom_map, bond_map);

         // atoms of removed repeats now stand on their kept counterparts
         for (int j = 0; j < _atom_mapping.size(); j++)
         {
            if (_atom_mapping[j] < 0)
               continue;

            const int *kept = atom_map.at2(_atom_mapping[j]);

            if (kept != nullptr)
               _atom_mapping[j] = *kept;
         }
      }

      _layout_molecule = &copy;
   }

   _layout_graph.makeOnGraph(*_layout_molecule);

   for (int v = _layout_graph.vertexBegin(); v != _layout_graph.vertexEnd(); v = _layout_graph.vertexNext(v))
   {
      const Vec3f &p = _layout_molecule->getAtomXyz(_layout_graph.getLayoutVertex(v).ext_idx);

      _layout_graph.getPos(v).set(p.x, p.y);
   }
}

void MoleculeLayout::make()
{
   // the collapsed copy is gone after the first run, and the graph holds
   // the first run's drawing
   if (_made)
      throw Error("layout already made");
   _made = true;

   _make();

   if (_molecule.rgroups.getRGroupCount() < 1)
      return;

   _metalayout.clear();
   _line_molecules.clear();
   _pushMol(_metalayout.newLine(), _molecule);

   // R-groups are numbered from 1 and each gets its own line. One without fragments leaves an
   // empty line, which still costs a vertical gap.
   for (int n = 1; n <= _molecule.rgroups.getRGroupCount(); n++)
   {
      Metalayout::LayoutLine &line = _metalayout.newLine();
      PtrPool<BaseMolecule> &fragments = _molecule.rgroups.getRGroup(n).fragments;

      for (int f = fragments.begin(); f != fragments.end(); f = fragments.next(f))
      {
         BaseMolecule &fragment = *fragments[f];

         {
            // Only max_iterations and bond_length are handed on; atom_filter and
            // keep_existing_coordinates stay at their defaults, whatever the outer layout uses.
            MoleculeLayout fragment_layout(fragment);

            fragment_layout.max_iterations = max_iterations;
            fragment_layout.bond_length = bond_length;
            fragment_layout.make();
         }

         _pushMol(line, fragment);
      }
   }

   _metalayout.arrange(this, bond_length, cb_getMol, cb_process);
}

void MoleculeLayout::_make()
{
   _layout_graph.max_iterations = max_iterations;

   _makeLayout();

   // reads the old coordinates, so before they are overwritten
   _updateDataSGroups();

   for (int v = _layout_graph.vertexBegin(); v != _layout_graph.vertexEnd(); v = _layout_graph.vertexNext(v))
   {
      const LayoutVertex &vertex = _layout_graph.getLayoutVertex(v);

      _layout_molecule->setAtomXyz(vertex.ext_idx, vertex.pos.x, vertex.pos.y, 0);
   }

   if (_collapsed_copy.get() != nullptr)
   {
      for (int i = _molecule.vertexBegin(); i != _molecule.vertexEnd(); i = _molecule.vertexNext(i))
      {
         // Each atom takes the place of its counterpart, so the repeats of a multiple group lie on
         // top of each other.
         const Vec3f &p = _collapsed_copy->getAtomXyz(_atom_mapping[i]);

         _molecule.setAtomXyz(i, p.x, p.y, 0);
      }

      _collapsed_copy.reset(nullptr);
      // The copy has just been released, so the pointer must go back to the molecule.
      _layout_molecule = &_molecule;
   }

   // the polygons of the rings show their double bonds cis
   if (atom_filter == nullptr)
      RingCisTransDrawing::fix(_molecule);

   // Brackets are computed from the atoms' positions and so come after the last step that can
   // change them.
   _updateMultipleGroups();
   _updateRepeatingUnits();

   _molecule.have_xyz = true;
}

void MoleculeLayout::_makeLayout()
{
   if (atom_filter == nullptr)
   {
      _layout_graph.layout(*_layout_molecule, bond_length, nullptr, keep_existing_coordinates);
      return;
   }

   TAVREL_POOL_LOCAL(Array<int>, fixed);
   TAVREL_POOL_LOCAL(Array<int>, vertex_of);

   // fixed marks with 1 the vertices to hold, those whose atom the filter rejects. vertex_of leads
   // from an atom to its vertex, with -1 for none.
   fixed.clear_resize(_layout_graph.vertexEnd());
   fixed.zerofill();
   vertex_of.clear_resize(_layout_molecule->vertexEnd());
   vertex_of.fffill();

   for (int v = _layout_graph.vertexBegin(); v != _layout_graph.vertexEnd(); v = _layout_graph.vertexNext(v))
      vertex_of[_layout_graph.getLayoutVertex(v).ext_idx] = v;

   // The filter speaks of the molecule's atoms. The collapsed copy numbers
   // them densely in index order and keeps the index of every atom it
   // keeps, so atom number `rank` of the molecule is copy atom `rank`, or a
   // removed repeat (no vertex), which cannot be held in place anyway.
   int rank = 0;

   // rank++ stands in the loop header so that a continue still counts the atom. Atoms 0, 2 and 5
   // have the ranks 0, 1 and 2.
   for (int i = _molecule.vertexBegin(); i != _molecule.vertexEnd(); i = _molecule.vertexNext(i), rank++)
   {
      if (atom_filter->valid(i))
         continue;

      int atom = _collapsed_copy.get() != nullptr ? rank : i;

      // The rank can lie past the copy's end when the repeats removed were the last atoms.
      if (atom < vertex_of.size() && vertex_of[atom] >= 0)
         fixed[vertex_of[atom]] = 1;
   }

   Filter filter(fixed.data(), Filter::NOT_EQUAL, 1);

   _layout_graph.layout(*_layout_molecule, bond_length, &filter, keep_existing_coordinates);
}

void MoleculeLayout::_updateDataSGroups()
{
   if (_molecule.data_sgroups.size() == 0)
      return;

   TAVREL_POOL_LOCAL(Array<int>, vertex_of);

   vertex_of.clear_resize(_layout_molecule->vertexEnd());
   vertex_of.fffill();

   for (int v = _layout_graph.vertexBegin(); v != _layout_graph.vertexEnd(); v = _layout_graph.vertexNext(v))
      vertex_of[_layout_graph.getLayoutVertex(v).ext_idx] = v;

   ObjPool<BaseMolecule::DataSGroup> &groups = _molecule.data_sgroups;

   for (int i = groups.begin(); i != groups.end(); i = groups.next(i))
   {
      BaseMolecule::DataSGroup &group = groups[i];

      if (group.relative)
         continue;

      Vec2f before, after;

      // The centre before comes from the molecule's old coordinates, the one after from the
      // graph's new ones, and the label moves by the difference. A centre going from (0, 0) to (2,
      // 1) takes a label from (1, 1) to (3, 2).
      _molecule.getSGroupAtomsCenterPoint(group, before);

      if (group.atoms.size() > 0)
      {
         for (int j = 0; j < group.atoms.size(); j++)
            after.add(_layout_graph.getPos(vertex_of[_layoutAtom(group.atoms[j])]));
         after.scale(1.0f / group.atoms.size());
      }

      group.display_pos.x += after.x - before.x;
      group.display_pos.y += after.y - before.y;
   }
}

void MoleculeLayout::_updateMultipleGroups()
{
   ObjPool<BaseMolecule::MultipleGroup> &groups = _molecule.multiple_groups;

   // Repeats share the coordinates of the kept unit, so they do not widen the box the brackets are
   // set around.
   for (int i = groups.begin(); i != groups.end(); i = groups.next(i))
      _placeSGroupBracketsHorizontal(groups[i].brackets, _molecule, groups[i].atoms, bond_length);
}

void MoleculeLayout::_updateRepeatingUnits()
{
   ObjPool<BaseMolecule::RepeatingUnit> &groups = _molecule.repeating_units;

   if (groups.size() == 0)
      return;

   TAVREL_POOL_LOCAL(Array<int>, cross_bonds);
   TAVREL_POOL_LOCAL(Array<bool>, inside_is_begin);

   for (int i = groups.begin(); i != groups.end(); i = groups.next(i))
   {
      BaseMolecule::RepeatingUnit &group = groups[i];

      _collectCrossBonds(cross_bonds, inside_is_begin, _molecule, group.atoms);

      // The number of bonds leaving the group picks the placement; a group with none, such as a
      // whole molecule, gets upright brackets around its box.
      if (cross_bonds.size() > 1)
         _placeSGroupBracketsCrossBonds(group.brackets, _molecule, group.atoms, cross_bonds, inside_is_begin,
                                        bond_length);
      else if (cross_bonds.size() == 1)
         _placeSGroupBracketsCrossBondSingle(group.brackets, _molecule, group.atoms, cross_bonds[0],
                                             inside_is_begin[0], bond_length);
      else
         _placeSGroupBracketsHorizontal(group.brackets, _molecule, group.atoms, bond_length);
   }
}

void MoleculeLayout::_pushMol(Metalayout::LayoutLine &line, BaseMolecule &mol)
{
   Metalayout::LayoutItem &item = line.items.push();

   item.clear();
   item.type = Metalayout::LayoutItem::ITEM_TYPE_MOLECULE;
   item.fragment = true;
   // The id is the index that the pointer gets in the push that follows.
   item.id = _line_molecules.size();
   _line_molecules.push(&mol);
   // The box is measured now, so the molecule must already have its new coordinates; adjustMol
   // later takes item.min as the point to move.
   Metalayout::getBoundRect(item.min, item.max, mol);
}

BaseMolecule &MoleculeLayout::_getMol(int index)
{
   return *_line_molecules[index];
}

BaseMolecule &MoleculeLayout::cb_getMol(int index, void *context)
{
   return ((MoleculeLayout *)context)->_getMol(index);
}

void MoleculeLayout::cb_process(Metalayout::LayoutItem &item, const Vec2f &pos, void *context)
{
   MoleculeLayout &self = *(MoleculeLayout *)context;

   self._metalayout.adjustMol(self._getMol(item.id), item.min, pos);
}

// --- brackets ----------------------------------------------------------------

namespace
{

Vec2f xyOf(BaseMolecule &mol, int atom)
{
   const Vec3f &p = mol.getAtomXyz(atom);

   return Vec2f(p.x, p.y);
}

// (-d.y, d.x)
Vec2f perpendicular(const Vec2f &d)
{
   Vec2f n = d;

   n.rotate(1, 0);
   return n;
}

// Extent of the group along the unit direction d from the origin o.
void extentAlong(BaseMolecule &mol, const Array<int> &atoms, const Vec2f &o, const Vec2f &d, float &tmin,
                 float &tmax)
{
   // Without atoms both stay 0. The first atom replaces them, so an extent of 2 to 5 is not
   // stretched to the origin.
   tmin = tmax = 0;

   for (int i = 0; i < atoms.size(); i++)
   {
      Vec2f rel;

      rel.diff(xyOf(mol, atoms[i]), o);

      float t = Vec2f::dot(rel, d);

      if (i == 0 || t > tmax)
         tmax = t;
      if (i == 0 || t < tmin)
         tmin = t;
   }
}

// A bracket across the direction d, centred at c, from c + sign * n * h to
// c - sign * n * h.
void pushBracket(BaseMolecule::Brackets &brackets, const Vec2f &c, const Vec2f &n, float h, float sign)
{
   // The sign sets the direction of drawing. Facing brackets get opposite signs, so that one runs
   // up and the other down, like the left and right ones of the horizontal placement.
   Vec2f(&bracket)[2] = brackets.push();

   bracket[0] = c;
   bracket[0].addScaled(n, sign * h);
   bracket[1] = c;
   bracket[1].addScaled(n, -sign * h);
}

} // namespace

void _placeSGroupBracketsHorizontal(BaseMolecule::Brackets &brackets, BaseMolecule &mol, const Array<int> &atoms,
                                    float bond_length)
{
   Vec2f min, max;
   const float h = bond_length * 0.5f;

   for (int i = 0; i < atoms.size(); i++)
   {
      Vec2f p = xyOf(mol, atoms[i]);

      if (i == 0)
      {
         min = max = p;
         continue;
      }

      Metalayout::extendBox(min, max, p);
   }

   brackets.clear();

   Vec2f(&left)[2] = brackets.push();

   // Leaves a margin of half a bond length on each side. Atoms spanning (0, 0) to (2, 1) with bond
   // length 1 give a left bracket from (-0.5, -0.5) to (-0.5, 1.5) and a right one from (2.5, 1.5)
   // to (2.5, -0.5).
   left[0].set(min.x - h, min.y - h);
   left[1].set(min.x - h, max.y + h);

   Vec2f(&right)[2] = brackets.push();

   right[0].set(max.x + h, max.y + h);
   right[1].set(max.x + h, min.y - h);
}

void _placeSGroupBracketsCrossBondSingle(BaseMolecule::Brackets &brackets, BaseMolecule &mol,
                                         const Array<int> &atoms, int bond, bool inside_is_begin, float bond_length)
{
   const Edge &edge = mol.getEdge(bond);
   const int inside = inside_is_begin ? edge.begin : edge.end;
   const int outside = inside_is_begin ? edge.end : edge.begin;
   const float h = bond_length * 0.5f;

   Vec2f p1 = xyOf(mol, inside), d;

   d.diff(xyOf(mol, outside), p1);
   d.normalize();

   Vec2f n = perpendicular(d);
   float tmin, tmax;

   extentAlong(mol, atoms, p1, d, tmin, tmax);

   brackets.clear();

   Vec2f c1 = p1, c2 = p1;

   // Both brackets stand across the direction of the crossing bond, 0.3 bond lengths beyond the
   // outermost atoms. With atoms at -1.5 and 0 along d and bond length 1 they sit at -1.8 and 0.3.
   c1.addScaled(d, tmax + 0.3f * bond_length);
   c2.addScaled(d, tmin - 0.3f * bond_length);
   pushBracket(brackets, c1, n, h, 1);
   pushBracket(brackets, c2, n, h, -1);
}

void _placeSGroupBracketsCrossBonds(BaseMolecule::Brackets &brackets, BaseMolecule &mol, const Array<int> &atoms,
                                    const Array<int> &cross_bonds, const Array<bool> &inside_is_begin,
                                    float bond_length)
{
   const float h = bond_length * 0.5f;

   brackets.clear();

   if (cross_bonds.size() == 2)
   {
      const Edge &e1 = mol.getEdge(cross_bonds[0]);
      const Edge &e2 = mol.getEdge(cross_bonds[1]);
      Vec2f b1 = xyOf(mol, e1.begin), f1 = xyOf(mol, e1.end);
      Vec2f b2 = xyOf(mol, e2.begin), f2 = xyOf(mol, e2.end);
      Vec2f d1, d2;

      d1.diff(f1, b1);
      d1.normalize();
      // d1 and d2 must both point out of the group, or the sign of the dot product below would
      // depend on how the bonds are stored.
      if (!inside_is_begin[0])
         d1.negate();
      d2.diff(f2, b2);
      d2.normalize();
      if (!inside_is_begin[1])
         d2.negate();

      // leaving in roughly opposite directions: one bracket on either side
      if (Vec2f::dot(d1, d2) < -0.3f)
      {
         // -0.3 is the cosine of about 107 degrees: bonds at 120 degrees (-0.5) share one pair of
         // brackets, while bonds at 90 degrees (0) get a bracket each.
         Vec2f m, mid1, mid2, d;

         m.sum(b1, f1);
         m.add(b2);
         m.add(f2);
         m.scale(0.25f);
         mid1.sum(b1, f1);
         mid2.sum(b2, f2);
         // d runs from the middle of the second bond to that of the first, so the bracket at tmax
         // lies on the first bond's side.
         d.diff(mid1, mid2);
         d.normalize();

         Vec2f n = perpendicular(d);
         float tmin, tmax;

         extentAlong(mol, atoms, m, d, tmin, tmax);

         Vec2f c1 = m, c2 = m;

         c1.addScaled(d, tmax + 0.3f * bond_length);
         c2.addScaled(d, tmin - 0.3f * bond_length);
         pushBracket(brackets, c1, n, h, 1);
         pushBracket(brackets, c2, n, h, -1);
         return;
      }
   }

   // one bracket across every crossing bond, a third of the way out
   for (int i = 0; i < cross_bonds.size(); i++)
   {
      const Edge &edge = mol.getEdge(cross_bonds[i]);
      Vec2f p_in = xyOf(mol, inside_is_begin[i] ? edge.begin : edge.end);
      Vec2f p_out = xyOf(mol, inside_is_begin[i] ? edge.end : edge.begin);
      Vec2f d, c;

      d.diff(p_out, p_in);
      d.normalize();
      // An inside atom at (0, 0) and an outside one at (1, 0) give the centre (0.33, 0).
      c.scaled(p_in, 2.0f / 3);
      c.addScaled(p_out, 1.0f / 3);
      pushBracket(brackets, c, perpendicular(d), h, 1);
   }
}

void _collectCrossBonds(Array<int> &cross_bonds, Array<bool> &inside_is_begin, BaseMolecule &mol,
                        const Array<int> &atoms)
{
   TAVREL_POOL_LOCAL(Array<bool>, in_group);

   in_group.clear_resize(mol.vertexEnd());
   for (int i = 0; i < in_group.size(); i++)
      in_group[i] = false;
   for (int i = 0; i < atoms.size(); i++)
      in_group[atoms[i]] = true;

   cross_bonds.clear();
   inside_is_begin.clear();

   for (int i = 0; i < atoms.size(); i++)
   {
      const Vertex &vertex = mol.getVertex(atoms[i]);

      for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
      {
         if (in_group[vertex.neiVertex(j)])
            continue;

         int bond = vertex.neiEdge(j);

         // A crossing bond has just one end in the group, so it is met once as long as atoms holds
         // no atom twice. inside_is_begin must stay parallel to cross_bonds.
         cross_bonds.push(bond);
         inside_is_begin.push(mol.getEdge(bond).begin == atoms[i]);
      }
   }
}

} // namespace tavrel
