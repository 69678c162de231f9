/*
 * Gives a laid-out drawing, whose edges are about one unit long, its final orientation, scale and
 * place. _assignFinalCoordinates first settles a default orientation by mirroring, then lets
 * _getAnchor choose two or three anchor vertices and moves the drawing so that the anchor edge
 * lies along the same edge in the reference. sideProduct tells whether the result is a mirror
 * image, which turning alone can't correct. The anchors are ranked by morgan_code, so for two or
 * more vertices those codes must be set beforehand.
 */
#include <math.h>

#include "foundation/reusable_obj.h"
#include "layout/molecule_layout_graph.h"
#include "molecule/base_molecule.h"

namespace tavrel
{

namespace
{

// Which side of the line through p along d a point lies on, measured the
// same way in the reference and in the drawing; the product is negative
// when the two disagree.
float sideProduct(const Vec2f &p, const Vec2f &d, const Vec2f &ref, const Vec2f &drawn)
{
   // On a vertical line the x offsets alone decide: with p at (0, 0), a reference x of 2 and a
   // drawn x of -3 give -6, so the sides differ.
   if (fabsf(d.x) < 0.001f)
      return (ref.x - p.x) * (drawn.x - p.x);
   if (fabsf(d.y) < 0.001f)
      return (ref.y - p.y) * (drawn.y - p.y);
   return ((ref.x - p.x) * d.y - (ref.y - p.y) * d.x) * ((drawn.x - p.x) * d.y - (drawn.y - p.y) * d.x);
}

} // namespace

// Takes the vertex with the highest morgan_code, then its highest and second highest neighbours;
// ties go to the one met first. v3 stays -1 for one or two vertices, or when v1 has a single
// neighbour. From three vertices on, v1 must have a neighbour, as the first one is read unchecked.
void MoleculeLayoutGraph::_getAnchor(int &v1, int &v2, int &v3) const
{
   v3 = -1;

   if (vertexCount() == 1)
   {
      v1 = v2 = vertexBegin();
      return;
   }

   if (vertexCount() == 2)
   {
      v1 = vertexBegin();
      v2 = vertexNext(v1);

      if (_layout_vertices[v1].morgan_code < _layout_vertices[v2].morgan_code)
      {
         int tmp = v1;

         v1 = v2;
         v2 = tmp;
      }
      return;
   }

   v1 = vertexBegin();

   for (int i = vertexNext(v1); i != vertexEnd(); i = vertexNext(i))
      if (_layout_vertices[i].morgan_code > _layout_vertices[v1].morgan_code)
         v1 = i;

   const Vertex &vert = getVertex(v1);

   v2 = vert.neiVertex(vert.neiBegin());

   for (int i = vert.neiNext(vert.neiBegin()); i != vert.neiEnd(); i = vert.neiNext(i))
      if (_layout_vertices[vert.neiVertex(i)].morgan_code > _layout_vertices[v2].morgan_code)
         v2 = vert.neiVertex(i);

   if (vert.degree() == 1)
      return;

   for (int i = vert.neiBegin(); i != vert.neiEnd(); i = vert.neiNext(i))
   {
      int nei = vert.neiVertex(i);

      if (nei == v2)
         continue;

      if (v3 == -1 || _layout_vertices[nei].morgan_code > _layout_vertices[v3].morgan_code)
         v3 = nei;
   }
}

void MoleculeLayoutGraph::_assignFinalCoordinates(float bond_length, const Array<Vec2f> &src_layout)
{
   // Turning or shifting here would carry the fixed vertices along, so such a drawing is only
   // scaled.
   if (_n_fixed > 0)
   {
      for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
         _layout_vertices[i].pos.scale(bond_length);
      return;
   }

   if (vertexCount() == 1)
   {
      _layout_vertices[vertexBegin()].pos.set(0, 0);
      return;
   }

   if (_molecule != nullptr)
   {
      if (_molecule->countRSites() < 2)
      {
         // the first atom to the left of the last one
         int last = vertexBegin();

         for (int i = vertexNext(last); i != vertexEnd(); i = vertexNext(i))
            last = i;

         // Negating x also shifts the drawing, but both paths below put a1 on its target
         // afterwards.
         if (_layout_vertices[vertexBegin()].pos.x > _layout_vertices[last].pos.x)
            for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
               _layout_vertices[i].pos.x = -_layout_vertices[i].pos.x;
      }
      else
      {
         // an R1 site at the top left
         TAVREL_POOL_LOCAL(Array<int>, rgroup_list);

         float sum_x = 0;
         float top_y = -1000;
         bool have_r1 = false;
         Vec2f r1_pos;

         for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
         {
            const Vec2f &pos = _layout_vertices[i].pos;
            const int atom = _atomOf(i);

            sum_x += pos.x;

            if (!_molecule->isRSite(atom))
               continue;

            _molecule->getAllowedRGroups(atom, rgroup_list);

            // Only a site that allows R1 and nothing else counts, and the last such site wins;
            // top_y follows the remaining R sites, not plain atoms.
            if (rgroup_list.size() == 1 && rgroup_list[0] == 1)
            {
               have_r1 = true;
               r1_pos = pos;
            }
            else if (pos.y > top_y)
               top_y = pos.y;
         }

         if (have_r1)
         {
            if (top_y > r1_pos.y)
               for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
                  _layout_vertices[i].pos.y = -_layout_vertices[i].pos.y;

            if (r1_pos.x > sum_x / vertexCount())
               for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
                  _layout_vertices[i].pos.x = -_layout_vertices[i].pos.x;
         }
      }
   }

   int a1, a2, a3;

   _getAnchor(a1, a2, a3);

   Vec2f ref_dir, dir;

   ref_dir.diff(src_layout[a2], src_layout[a1]);
   dir.diff(_layout_vertices[a2].pos, _layout_vertices[a1].pos);

   const float drawn_len = dir.length();

   if (drawn_len < 0.0001f)
      throw Error("too small edge");

   const float ref_len = ref_dir.length();
   const Vec2f origin = _layout_vertices[a1].pos;
   const Vec2f target = src_layout[a1];

   // All-zero references end here, so the orientation chosen above survives.
   if (ref_len < 0.001f)
   {
      // no reference: only scaled about the first anchor
      for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
      {
         Vec2f &pos = _layout_vertices[i].pos;

         pos.sub(origin);
         pos.scale(bond_length);
         pos.add(target);
      }
      return;
   }

   // A reference edge between half and twice bond_length sets the scale itself. With bond_length
   // 1.6 and a drawn edge of 1, a reference of 1.2 gives 1.2, while one of 5 lies outside 0.8 to
   // 3.2 and gives 1.6.
   const float scale = (ref_len >= bond_length / 2 && ref_len <= 2 * bond_length) ? ref_len / drawn_len : bond_length;
   const float angle = ref_dir.tiltAngle() - dir.tiltAngle();
   const float si = sinf(angle), co = cosf(angle);

   for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
   {
      Vec2f &pos = _layout_vertices[i].pos;

      pos.sub(origin);
      pos.rotate(si, co);
      pos.scale(scale);
      pos.add(target);
   }

   if (vertexCount() <= 2)
      return;

   // mirror back a drawing whose handedness differs from the reference
   const Vec2f p = _layout_vertices[a1].pos;
   Vec2f d;

   d.diff(_layout_vertices[a2].pos, p);

   float product = 0;

   // Without a3 the scan looks for the first vertex clearly off the anchor line, since a point on
   // that line has no side to compare.
   if (a3 != -1)
      product = sideProduct(p, d, src_layout[a3], _layout_vertices[a3].pos);
   else
      for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
      {
         product = sideProduct(p, d, src_layout[i], _layout_vertices[i].pos);
         if (fabsf(product) > 0.001f)
            break;
      }

   if (product >= 0 || (a3 == -1 && fabsf(product) <= 0.001f))
      return;

   // Turned by -alpha the anchor edge lies along x, so negating y keeps a1 and a2 in place and
   // swaps the sides of the rest.
   const float alpha = ref_dir.tiltAngle();
   const float sa = sinf(alpha), ca = cosf(alpha);

   for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
   {
      Vec2f &pos = _layout_vertices[i].pos;

      pos.sub(p);
      pos.rotate(-sa, ca);
      pos.y = -pos.y;
      pos.rotate(sa, ca);
      pos.add(p);
   }
}

} // namespace tavrel
