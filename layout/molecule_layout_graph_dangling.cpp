/*
 * Gives positions to the undrawn neighbours of a vertex that is already placed. Candidate places
 * come first, either on the bisectors between several drawn neighbours or at even angles from one
 * drawn neighbour. They are then sorted so that the least crowded leads, unless a cis-trans parity
 * governs their order, and the new vertices take them from the front. Two leaves on a four-way
 * centre with one onward chain are instead set close together as a pair of ears.
 */
#include <math.h>
#include <stdlib.h>

#include "foundation/reusable_obj.h"
#include "foundation/vec3f.h"
#include "layout/molecule_layout_graph.h"
#include "molecule/base_molecule.h"
#include "molecule/molecule_cis_trans.h"

namespace tavrel
{

namespace
{

const float DANGLING_TWO_PI = 6.2831855f;

Vec3f flat(const Vec2f &v)
{
   return Vec3f(v.x, v.y, 0);
}

} // namespace

int MoleculeLayoutGraph::_atomOf(int vertex) const
{
   return _molecule_vertex_mapping[_layout_vertices[vertex].ext_idx];
}

int MoleculeLayoutGraph::_bondOf(int edge) const
{
   return _molecule_edge_mapping[_layout_edges[edge].ext_idx];
}

// Without a molecule the order is 0, so no bond counts as double or triple when candidates are
// chosen.
int MoleculeLayoutGraph::_bondOrder(int edge) const
{
   if (_molecule == nullptr)
      return 0;

   return _molecule->getBondOrder(_bondOf(edge));
}

// The even-angle path needs at least one drawn neighbour, because its angles start there.
// adjacent_list is emptied on the plain path but left as it is when ears are placed.
void MoleculeLayoutGraph::_attachDandlingVertices(int vert_idx, Array<int> &adjacent_list)
{
   TAVREL_POOL_LOCAL(Array<Vec2f>, positions);

   const Vertex &vert = getVertex(vert_idx);
   int n_pos = 0;
   int drawn_idx = -1;
   int not_drawn_idx = -1;

   for (int i = vert.neiBegin(); i != vert.neiEnd(); i = vert.neiNext(i))
   {
      if (_layout_vertices[vert.neiVertex(i)].type != LAYOUT_NOT_DRAWN &&
          _layout_edges[vert.neiEdge(i)].type != LAYOUT_NOT_DRAWN)
      {
         n_pos++;
         drawn_idx = i;
      }
      else
         not_drawn_idx = i;
   }

   bool two_ears = false;
   int parity = 0;

   if (n_pos > 1 && adjacent_list.size() == 1)
      _calculatePositionsOneNotDrawn(positions, n_pos, vert_idx, not_drawn_idx);
   else
      _calculatePositionsSingleDrawn(vert_idx, adjacent_list, n_pos, drawn_idx, two_ears, positions, parity);

   int ear_vertices[2] = {-1, -1};

   // Here exactly two of the three new vertices have degree 1. The first fills both slots and the
   // second overwrites slot 1: leaves 7 and 9 give {7, 7}, then {7, 9}.
   if (two_ears)
      for (int i = 0; i < adjacent_list.size(); i++)
         if (getVertex(adjacent_list[i]).degree() == 1)
         {
            if (ear_vertices[0] == -1)
               ear_vertices[0] = adjacent_list[i];
            ear_vertices[1] = adjacent_list[i];
         }

   // With a parity, the order of the places decides the side of the bond, and sorting would undo
   // it.
   if (parity == 0)
      _orderByEnergy(positions);

   if (!two_ears)
   {
      // the caller's last (most wanted) vertex takes the best place
      for (int k = 0; adjacent_list.size() > 0; k++)
      {
         int v = adjacent_list.pop();

         _layout_vertices[v].pos = positions[k];
         _layout_vertices[v].type = LAYOUT_BOUNDARY;
         _layout_edges[findEdgeIndex(vert_idx, v)].type = LAYOUT_BOUNDARY;
      }
      return;
   }

   for (int i = 0; i < adjacent_list.size(); i++)
   {
      int v = adjacent_list[i];

      if (getVertex(v).degree() == 1)
         continue;

      _layout_vertices[v].pos = positions[0];
      _layout_vertices[v].type = LAYOUT_BOUNDARY;
      _layout_edges[findEdgeIndex(vert_idx, v)].type = LAYOUT_BOUNDARY;
      break;
   }

   _attachEars(vert_idx, vert.neiVertex(drawn_idx), ear_vertices, positions[0]);
}

// n_pos comes in as the number of drawn neighbours and leaves as the number of candidates. That
// can exceed the number of new vertices, in which case the caller leaves the last ones unused.
void MoleculeLayoutGraph::_calculatePositionsSingleDrawn(int vert_idx, Array<int> &adjacent_list, int &n_pos,
                                                         int drawn_idx, bool &two_ears, Array<Vec2f> &positions,
                                                         int &parity)
{
   const Vertex &vert = getVertex(vert_idx);
   const int drawn_vert = vert.neiVertex(drawn_idx);
   const int drawn_edge = vert.neiEdge(drawn_idx);
   const int n_drawn = n_pos;
   const int n_new = adjacent_list.size();
   int count;

   if (n_new <= 1)
   {
      int first = vert.neiBegin();
      int second = vert.neiNext(first);
      int o1 = _bondOrder(vert.neiEdge(first));
      int o2 = (second != vert.neiEnd()) ? _bondOrder(vert.neiEdge(second)) : 0;

      // a triple bond or cumulated double bonds stay straight
      if (n_drawn == 1 && (o1 == 3 || o2 == 3 || (o1 == 2 && o2 == 2)))
         count = 1;
      else
         count = 2;
   }
   else if (!(n_drawn == 1 && n_new == 3))
      count = n_new;
   else
   {
      // a centre of four: its drawn neighbour and three new ones
      int leaves = getVertex(drawn_vert).degree() == 1 ? 1 : 0;
      int branches = getVertex(drawn_vert).degree() >= 3 ? 1 : 0;
      int doubles = _bondOrder(drawn_edge) == 2 ? 1 : 0;
      int non_leaves = 0;

      for (int i = 0; i < n_new; i++)
      {
         int v = adjacent_list[i];
         int degree = getVertex(v).degree();

         if (degree == 1)
            leaves++;
         else
         {
            non_leaves++;
            if (degree > 2)
               branches++;
         }

         if (_bondOrder(findEdgeIndex(vert_idx, v)) == 2)
            doubles++;
      }

      // A single new neighbour carries the chain on and gets the better of two places; the two
      // leaves become ears.
      if (doubles < 2 && non_leaves == 1)
      {
         count = 2;
         two_ears = true;
      }
      else if (branches < 2 && doubles < 2)
         count = (leaves == 4) ? 3 : 5;
      else
         count = 3;
   }

   n_pos = count;

   // One share of the circle is kept for the drawn neighbour: 1 candidate gives steps of 180
   // degrees, 2 give 120, 3 give 90 and 5 give 60.
   const float step = DANGLING_TWO_PI / (count + 1);
   const Vec2f &center = getPos(vert_idx);

   positions.clear_resize(count);
   _calculatePos(step, center, getPos(drawn_vert), positions[0]);

   for (int i = 1; i < count; i++)
      _calculatePos(step, center, positions[i - 1], positions[i]);

   // The parity step chooses between exactly two places, which mirror each other across the drawn
   // bond.
   if (_molecule == nullptr || count != 2)
      return;

   const int bond = _bondOf(drawn_edge);

   parity = _molecule->cis_trans.getParity(bond);

   if (parity == 0)
      return;

   int substituents[4];

   _molecule->cis_trans.getSubstituents_All(bond, substituents);

   // On the plain path the caller pops this vertex first, so it is the one that gets positions[0].
   const int new_atom = _atomOf(adjacent_list.top());
   int k1 = -1, k2 = -1, far_nei = -1;

   for (int k = 0; k < 4; k++)
      if (substituents[k] == new_atom)
         k1 = k;

   const Vertex &drawn = getVertex(drawn_vert);

   for (int i = drawn.neiBegin(); i != drawn.neiEnd() && k2 == -1; i = drawn.neiNext(i))
   {
      int w = drawn.neiVertex(i);

      if (w == vert_idx)
         continue;

      int atom = _atomOf(w);

      for (int k = 0; k < 4; k++)
         if (substituents[k] == atom)
         {
            k2 = k;
            far_nei = w;
         }
   }

   if (k1 == -1 || k2 == -1)
      return;

   // substituents two slots apart are the pair the parity names
   const bool same_side = ((abs(k1 - k2) == 2) == (parity == MoleculeCisTrans::CIS_PARITY));
   const int side =
       MoleculeCisTrans::sameside(flat(getPos(drawn_vert)), flat(center), flat(getPos(far_nei)), flat(positions[0]));

   // Slots 0 and 2 with CIS_PARITY ask for the same side, slots 0 and 3 for opposite sides. If
   // positions[0] is on the other side from the one asked for, the swap moves the new vertex
   // across the bond.
   if ((same_side && side == -1) || (!same_side && side == 1))
      positions.swap(0, 1);
}

// Puts one candidate in each gap between drawn neighbours sorted by angle: neighbours at 0, 90 and
// 180 degrees give candidates at 45, 135 and 270. n_pos must equal the number of neighbours other
// than not_drawn_idx.
void MoleculeLayoutGraph::_calculatePositionsOneNotDrawn(Array<Vec2f> &positions, int n_pos, int vert_idx,
                                                         int not_drawn_idx)
{
   TAVREL_POOL_LOCAL(Array<float>, angles);
   TAVREL_POOL_LOCAL(Array<int>, edges);

   const Vertex &vert = getVertex(vert_idx);
   const Vec2f center = getPos(vert_idx);

   positions.clear_resize(n_pos);
   angles.clear();
   edges.clear();

   for (int i = vert.neiBegin(); i != vert.neiEnd(); i = vert.neiNext(i))
   {
      if (i == not_drawn_idx)
         continue;

      Vec2f &nei_pos = getPos(vert.neiVertex(i));
      Vec2f dir;

      dir.diff(nei_pos, center);

      // a neighbour on the vertex has no direction
      if (dir.length() < 1e-6f)
      {
         // nei_pos is a reference, so the nudge moves the neighbour in the layout itself, and the
         // bisector step below reads the moved position.
         nei_pos.y += 0.001f;
         dir.diff(nei_pos, center);
      }

      // edges holds neighbour iterators, not edge indices, and is swapped together with angles to
      // keep the pairs intact.
      edges.push(i);
      angles.push(dir.tiltAngle2());
   }

   for (int i = 0; i < angles.size(); i++)
      for (int j = i + 1; j < angles.size(); j++)
         if (angles[j] < angles[i])
         {
            angles.swap(i, j);
            edges.swap(i, j);
         }

   // one candidate on the bisector of each gap, the one through 0 last
   for (int i = 0; i + 1 < n_pos; i++)
      _calculatePos(0.5f * (angles[i + 1] - angles[i]), center, getPos(vert.neiVertex(edges[i])), positions[i]);

   _calculatePos(0.5f * (angles[0] + DANGLING_TWO_PI - angles.top()), center, getPos(vert.neiVertex(edges.top())),
                 positions[n_pos - 1]);
}

// Sorts places by rising repulsion, the sum of weight over squared distance to the drawn vertices.
// Codes 3 and 4 give norm 5 and weights 1.1 and 1.3; at distance 2 they add 0.275 and 0.325.
void MoleculeLayoutGraph::_orderByEnergy(Array<Vec2f> &positions)
{
   TAVREL_POOL_LOCAL(Array<double>, energies);
   TAVREL_POOL_LOCAL(Array<double>, norm_a);

   norm_a.clear_resize(vertexEnd());

   double norm = 0;

   for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
   {
      int type = _layout_vertices[i].type;

      // norm_a is not filled in for skipped vertices, so the energy loop must use the same filter.
      if (type != LAYOUT_INTERNAL && type != LAYOUT_BOUNDARY && type != LAYOUT_CROSSING)
         continue;

      norm_a[i] = _layout_vertices[i].morgan_code;
      norm += norm_a[i] * norm_a[i];
   }

   norm = sqrt(norm);

   // codes are never all zero once computed; keep the weights finite anyway
   if (norm == 0)
      norm = 1;

   energies.clear_resize(positions.size());

   for (int p = 0; p < positions.size(); p++)
   {
      double energy = 0;

      for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
      {
         int type = _layout_vertices[i].type;

         if (type != LAYOUT_INTERNAL && type != LAYOUT_BOUNDARY && type != LAYOUT_CROSSING)
            continue;

         double r2 = Vec2f::distSqr(positions[p], _layout_vertices[i].pos);

         // A place on top of a drawn vertex gets a huge energy and so sorts behind the free ones.
         if (r2 < 1e-6)
            energy = 1e20;
         else
            energy += (norm_a[i] / norm + 0.5) / r2;
      }

      energies[p] = energy;
   }

   for (int i = 0; i < positions.size(); i++)
      for (int j = i + 1; j < positions.size(); j++)
         if (energies[j] < energies[i])
         {
            energies.swap(i, j);
            positions.swap(i, j);
         }
}

// Angles are measured from rest_pos, with the drawn neighbour 120 degrees to one side. If that is
// at 120, c2 is the farther point and the ears land at 217.5 and 262.5, 22.5 degrees either side
// of the free direction at 240. If it is at 240, c1 wins and they straddle 120.
void MoleculeLayoutGraph::_attachEars(int vert_idx, int drawn_idx, const int *ear_vertices, const Vec2f &rest_pos)
{
   for (int i = 0; i < 2; i++)
   {
      // The pending type keeps the ears out of later energy sums, while their edges already count
      // as border.
      _layout_vertices[ear_vertices[i]].type = LAYOUT_PENDING;
      _layout_edges[findEdgeIndex(vert_idx, ear_vertices[i])].type = LAYOUT_BOUNDARY;
   }

   const Vec2f center = getPos(vert_idx);
   Vec2f c1, c2;

   // 97.5 and 217.5 degrees from the chain
   _calculatePos(1.701696f, center, rest_pos, c1);
   _calculatePos(3.796091f, center, rest_pos, c2);

   const Vec2f &drawn = getPos(drawn_idx);

   if (Vec2f::dist(c1, drawn) >= Vec2f::dist(c2, drawn))
      getPos(ear_vertices[0]) = c1;
   else
      getPos(ear_vertices[0]) = c2;

   _calculatePos(0.7853982f, center, getPos(ear_vertices[0]), getPos(ear_vertices[1]));
}

} // namespace tavrel
