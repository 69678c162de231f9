/*
 * Keeps the axial configuration of allene-like centres, chains of carbon or silicon, in a map
 * keyed by the middle atom. buildFromBonds() lets possibleCenter() test the graph around an atom,
 * then turns wedges and coordinates into a parity; markBonds() applies the same rules backwards
 * and turns parities into wedges. checkSub() compares two stores through an atom mapping, and the
 * editing methods keep the records in step with a changing molecule. One rule runs through it all:
 * exchanging the two substituent places of one end turns parity p into 3 - p, while an empty place
 * holds -1.
 */
#include "molecule/molecule_allene_stereo.h"

#include <cmath>
#include <cstring>

#include "foundation/reusable_obj.h"
#include "foundation/vec3f.h"
#include "molecule/base_molecule.h"

namespace tavrel
{

IMPL_ERROR(MoleculeAlleneStereo, "allene stereo");

namespace
{

bool isAlleneAtom(int atom_number)
{
   // Carbon or silicon. possibleCenter() asks this of the middle atom and of both ends, so mixed
   // chains pass as well.
   return atom_number == 6 || atom_number == 14;
}

// A hydrogen without a stated isotope: it cannot tell two sides apart.
bool isPlainHydrogen(BaseMolecule &mol, int atom_idx)
{
   return mol.getAtomNumber(atom_idx) == 1 && mol.possibleAtomIsotope(atom_idx, 0);
}

bool bondJoins(const Edge &edge, int a, int b)
{
   // Compared in both orders, because either atom may be the begin of an edge and markBonds()
   // swaps ends when it needs to.
   return (edge.begin == a && edge.end == b) || (edge.begin == b && edge.end == a);
}

// An end that loses its first substituent keeps the centre only through a
// second one that is not a plain hydrogen; that one takes the first place,
// which flips the parity. False when the centre has to go.
bool promoteSecondSubstituent(BaseMolecule &mol, int subst[4], int &parity, int k)
{
   // With subst = {5, 9, 2, -1}, parity 1 and k = 0, losing atom 5 gives {9, -1, 2, -1} and parity
   // 2, provided 9 is no plain hydrogen. With k = 2 the answer is false, as place 3 is empty.
   // Nothing has been changed on false; the caller has to drop the centre.
   if (subst[k + 1] == -1 || isPlainHydrogen(mol, subst[k + 1]))
      return false;
   subst[k] = subst[k + 1];
   subst[k + 1] = -1;
   parity = 3 - parity;
   return true;
}

} // namespace

MoleculeAlleneStereo::MoleculeAlleneStereo(BaseMolecule &mol) : _mol(mol)
{
}

MoleculeAlleneStereo::~MoleculeAlleneStereo()
{
}

void MoleculeAlleneStereo::clear()
{
   _centers.clear();
}

int MoleculeAlleneStereo::size() const
{
   return _centers.size();
}

int MoleculeAlleneStereo::begin() const
{
   return _centers.begin();
}

int MoleculeAlleneStereo::end() const
{
   return _centers.end();
}

int MoleculeAlleneStereo::next(int pos) const
{
   return _centers.next(pos);
}

// pos is a position in the map, as handed out by begin() and next(), and not an atom index; the
// atom index comes back as the key.
void MoleculeAlleneStereo::get(int pos, int &atom_idx, int &left, int &right, int subst[4], int &parity) const
{
   const _Atom &center = _centers.value(pos);
   atom_idx = _centers.key(pos);
   left = center.left;
   right = center.right;
   memcpy(subst, center.subst, 4 * sizeof(int));
   parity = center.parity;
}

bool MoleculeAlleneStereo::isCenter(int atom_idx) const
{
   return _centers.find(atom_idx) != -1;
}

// Takes the index of the middle atom, which has to be a centre. There is no branch for a missing
// key here, so ask isCenter() first when in doubt.
void MoleculeAlleneStereo::getByAtomIdx(int atom_idx, int &left, int &right, int subst[4], int &parity) const
{
   const _Atom &center = _centers.at(atom_idx);
   left = center.left;
   right = center.right;
   memcpy(subst, center.subst, 4 * sizeof(int));
   parity = center.parity;
}

// Stores the record as given, without a look at the molecule. The caller keeps the layout that the
// other methods count on: an atom in subst[0] and in subst[2], -1 in an empty second place, and
// parity 1 or 2, so that 3 - parity stays in range.
void MoleculeAlleneStereo::add(int atom_idx, int left, int right, const int subst[4], int parity)
{
   _Atom center;
   center.left = left;
   center.right = right;
   memcpy(center.subst, subst, 4 * sizeof(int));
   center.parity = parity;
   _centers.insert(atom_idx, center);
}

// Tests the graph only: elements, bond orders and degrees, not coordinates or wedges. On true,
// subst[0] and subst[2] are filled, since an end of degree 2 or 3 has one or two neighbours
// besides the centre, and each end has a substituent that is not a plain hydrogen. On false the
// outputs may be half written.
bool MoleculeAlleneStereo::possibleCenter(BaseMolecule &mol, int atom_idx, int &left, int &right, int subst[4],
                                          bool pure_h[4])
{
   const Vertex &vertex = mol.getVertex(atom_idx);
   if (vertex.degree() != 2 || !isAlleneAtom(mol.getAtomNumber(atom_idx)))
      return false;

   int first = vertex.neiBegin();
   int second = vertex.neiNext(first);
   left = vertex.neiVertex(first);
   right = vertex.neiVertex(second);

   if (mol.getBondOrder(vertex.neiEdge(first)) != 2 || mol.getBondOrder(vertex.neiEdge(second)) != 2)
      return false;
   if (!isAlleneAtom(mol.getAtomNumber(left)) || !isAlleneAtom(mol.getAtomNumber(right)))
      return false;

   const Vertex &left_vertex = mol.getVertex(left);
   const Vertex &right_vertex = mol.getVertex(right);
   if (left_vertex.degree() < 2 || left_vertex.degree() > 3)
      return false;
   if (right_vertex.degree() < 2 || right_vertex.degree() > 3)
      return false;

   for (int k = 0; k < 4; k++)
   {
      subst[k] = -1;
      pure_h[k] = true;
   }

   for (int side = 0; side < 2; side++)
   {
      const Vertex &end_vertex = (side == 0) ? left_vertex : right_vertex;
      int slot = side * 2;
      for (int i = end_vertex.neiBegin(); i != end_vertex.neiEnd(); i = end_vertex.neiNext(i))
      {
         int nei = end_vertex.neiVertex(i);
         if (nei == atom_idx)
            continue;
         // Past the chain only single bonds are allowed, so the inner atoms of a longer chain such
         // as C=C=C=C are not centres.
         if (mol.getBondOrder(end_vertex.neiEdge(i)) != 1)
            return false;
         // slot starts at 0 for the left end and at 2 for the right one; the degree limits above
         // keep it within the two places of its end.
         subst[slot] = nei;
         pure_h[slot] = isPlainHydrogen(mol, nei);
         slot++;
      }
   }

   // an absent substituent is an implicit hydrogen
   if ((pure_h[0] && pure_h[1]) || (pure_h[2] && pure_h[3]))
      return false;
   return true;
}

int MoleculeAlleneStereo::sameside(const Vec3f &dir1, const Vec3f &dir2, const Vec3f &axis)
{
   // The double cross product leaves the part of dir1 that is perpendicular to the axis. With axis
   // (1, 0, 0) and dir1 (0.5, 0.8, 0), perp becomes (0, 1, 0); dir2 (0.5, -0.8, 0) then gives t1 =
   // 0.8, t2 = -0.8 and the answer -1. A dir1 along the axis leaves nothing to normalize and
   // throws, while a dir2 along it gives 0.
   Vec3f across, perp;
   across.cross(axis, dir1);
   perp.cross(across, axis);
   if (!perp.normalize())
      throw Error("internal: zero vector length");

   float t1 = Vec3f::dot(dir1, perp);
   float t2 = Vec3f::dot(dir2, perp);
   if (std::fabs(t1) < 0.001f || std::fabs(t2) < 0.001f)
      return 0;
   return (t1 * t2 > 0) ? 1 : -1;
}

// Returns false when there is no configuration to store and throws when the coordinates allow no
// reading. center is filled on the way, so its contents count only after true.
bool MoleculeAlleneStereo::_isAlleneCenter(BaseMolecule &mol, int atom_idx, _Atom &center, int *sensible_bonds_out)
{
   bool pure_h[4];
   if (!possibleCenter(mol, atom_idx, center.left, center.right, center.subst, pure_h))
      return false;

   int dirs[4] = {0, 0, 0, 0};
   Vec3f vecs[4];
   bool zero_bond_length = false;

   for (int k = 0; k < 4; k++)
   {
      int subst = center.subst[k];
      if (subst == -1)
         continue;
      int end_atom = (k < 2) ? center.left : center.right;
      int edge_idx = mol.findEdgeIndex(end_atom, subst);
      // A wedge speaks for the atom at its narrow end, the begin of the bond. One that starts at
      // the substituent therefore stays 0 here, as if it were not drawn.
      if (mol.getEdge(edge_idx).begin == end_atom)
         dirs[k] = mol.getBondDirection(edge_idx);
      vecs[k].diff(mol.getAtomXyz(subst), mol.getAtomXyz(end_atom));
      if (!vecs[k].normalize())
         zero_bond_length = true;
   }

   if (dirs[0] == 0 && dirs[1] == 0 && dirs[2] == 0 && dirs[3] == 0)
      return false; // nothing drawn
   // Both bonds of one end pointing up, or both down, contradict each other. Two either wedges are
   // let through, so that they can still be reported as read further down.
   if (dirs[0] != 0 && dirs[0] == dirs[1] && dirs[0] != BaseMolecule::BOND_DIR_EITHER)
      return false;
   if (dirs[2] != 0 && dirs[2] == dirs[3] && dirs[2] != BaseMolecule::BOND_DIR_EITHER)
      return false;

   // Raised only now, so that a centre without wedges, or with contradictory ones, is turned down
   // quietly whatever its coordinates are.
   if (zero_bond_length)
      throw Error("zero bond length");

   Vec3f axis_left, axis_right;
   axis_left.diff(mol.getAtomXyz(center.left), mol.getAtomXyz(atom_idx));
   axis_right.diff(mol.getAtomXyz(center.right), mol.getAtomXyz(atom_idx));
   if (!axis_left.normalize() || !axis_right.normalize())
      throw Error("zero bond length");

   // In a straight chain the two unit vectors are opposite and their dot product is -1. The limit
   // lets it rise to -0.96, which is a bend of about 16 degrees.
   if (std::fabs(Vec3f::dot(axis_left, axis_right) + 1) > 0.04f)
      return false; // the chain is bent

   // The two substituents of an end must lie on opposite sides of the axis. An undecided 0 is
   // refused together with 1.
   if (center.subst[1] != -1 && sameside(vecs[0], vecs[1], axis_left) != -1)
      return false;
   if (center.subst[3] != -1 && sameside(vecs[2], vecs[3], axis_right) != -1)
      return false;

   // The value 3 means unknown and survives when any of the four bonds is an either wedge.
   int parity = 3;
   if (dirs[0] != BaseMolecule::BOND_DIR_EITHER && dirs[1] != BaseMolecule::BOND_DIR_EITHER && dirs[2] != BaseMolecule::BOND_DIR_EITHER &&
       dirs[3] != BaseMolecule::BOND_DIR_EITHER)
   {
      // A wedge on the second substituent says the opposite about the first. Taking 3 - d swaps up
      // and down, which needs these two directions to be the values 1 and 2.
      if (dirs[0] == 0 && dirs[1] != 0)
         dirs[0] = 3 - dirs[1];
      if (dirs[2] == 0 && dirs[3] != 0)
         dirs[2] = 3 - dirs[3];

      int side = sameside(vecs[0], vecs[2], axis_right);
      if (side == 0)
         return false;

      // The planes of the two ends are at right angles, so substituents drawn on the same side of
      // the axis point opposite ways out of the paper, and those on different sides point the same
      // way. An end without wedges gets its direction from this: dirs {1, 0, 0, 0} with side 1
      // makes dirs[2] = 2. When both ends carry wedges, the same rule becomes the consistency
      // check below.
      if (dirs[0] == 0)
         dirs[0] = (side == 1) ? 3 - dirs[2] : dirs[2];
      else if (dirs[2] == 0)
         dirs[2] = (side == 1) ? 3 - dirs[0] : dirs[0];

      if (side == 1)
      {
         if (dirs[0] == dirs[2])
            return false;
         parity = (dirs[0] == BaseMolecule::BOND_DIR_UP) ? 1 : 2;
      }
      else
      {
         if (dirs[0] != dirs[2])
            return false;
         parity = (dirs[0] == BaseMolecule::BOND_DIR_DOWN) ? 1 : 2;
      }
   }

   // Done before the exit for parity 3, so either wedges are reported as read too. A centre turned
   // down earlier reports nothing.
   if (sensible_bonds_out != nullptr)
      for (int end_atom : {center.left, center.right})
      {
         const Vertex &vertex = mol.getVertex(end_atom);
         for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
         {
            int edge_idx = vertex.neiEdge(i);
            if (mol.getEdge(edge_idx).begin == end_atom && mol.getBondDirection(edge_idx) != 0)
               sensible_bonds_out[edge_idx] = 1;
         }
      }

   if (parity == 3)
      return false; // an either wedge: configuration unknown

   // So far the parity depends on the side of the axis on which subst[0] is drawn. Half a turn
   // about the axis moves it to the other side and swaps up with down; this flip makes both
   // pictures of the same molecule give one value.
   if (axis_left.x * vecs[0].y - axis_left.y * vecs[0].x > 0)
      parity = 3 - parity;

   // The first place is never empty after possibleCenter(), so pure_h[k] means a drawn hydrogen
   // here. It trades places with the other substituent, which cannot be a plain hydrogen as well,
   // and each exchange costs one flip.
   for (int k = 0; k < 4; k += 2)
      if (pure_h[k])
      {
         int tmp = center.subst[k];
         center.subst[k] = center.subst[k + 1];
         center.subst[k + 1] = tmp;
         parity = 3 - parity;
      }

   center.parity = parity;
   return true;
}

// Adds to the store without clearing it. With ignore_errors an atom whose geometry throws is
// passed over and the loop goes on; without it the error leaves the method while the centres found
// so far stay stored.
void MoleculeAlleneStereo::buildFromBonds(bool ignore_errors, int *sensible_bonds_out)
{
   for (int i = _mol.vertexBegin(); i != _mol.vertexEnd(); i = _mol.vertexNext(i))
   {
      _Atom center;
      try
      {
         if (!_isAlleneCenter(_mol, i, center, sensible_bonds_out))
            continue;
      }
      catch (Error &)
      {
         if (!ignore_errors)
            throw;
         continue;
      }
      _centers.insert(i, center);
   }
}

// Mirrors _isAlleneCenter(): the same vectors, side test and flips, so the wedges read back as the
// stored parity. A centre whose drawing shows no clear sides is left without a wedge, with no
// error. Edges may have their ends swapped on the way.
void MoleculeAlleneStereo::markBonds()
{
   for (int i = _centers.begin(); i != _centers.end(); i = _centers.next(i))
   {
      int atom_idx = _centers.key(i);
      const _Atom &center = _centers.value(i);

      Vec3f vecs[4];
      for (int k = 0; k < 4; k++)
      {
         if (center.subst[k] == -1)
            continue;
         int end_atom = (k < 2) ? center.left : center.right;
         vecs[k].diff(_mol.getAtomXyz(center.subst[k]), _mol.getAtomXyz(end_atom));
         if (!vecs[k].normalize())
            throw Error("zero bond length");
      }

      Vec3f axis_left, axis_right;
      axis_left.diff(_mol.getAtomXyz(center.left), _mol.getAtomXyz(atom_idx));
      axis_right.diff(_mol.getAtomXyz(center.right), _mol.getAtomXyz(atom_idx));
      if (!axis_left.normalize() || !axis_right.normalize())
         throw Error("zero bond length");

      if (std::fabs(Vec3f::dot(axis_left, axis_right) + 1) > 0.001f)
         continue;
      if (center.subst[1] != -1 && sameside(vecs[0], vecs[1], axis_left) != -1)
         continue;
      if (center.subst[3] != -1 && sameside(vecs[2], vecs[3], axis_right) != -1)
         continue;
      int side = sameside(vecs[0], vecs[2], axis_right);
      if (side == 0)
         continue;

      int edges[4] = {-1, -1, -1, -1};
      bool candidate[4] = {false, false, false, false};
      bool terminal[4] = {false, false, false, false};
      bool non_ring[4] = {false, false, false, false};
      bool any_terminal = false;
      bool any_non_ring = false;
      bool any_candidate = false;

      for (int k = 0; k < 4; k++)
      {
         if (center.subst[k] == -1)
            continue;
         int end_atom = (k < 2) ? center.left : center.right;
         edges[k] = _mol.findEdgeIndex(end_atom, center.subst[k]);
         if (edges[k] == -1)
            throw Error("markBonds(): internal: edge not found");
         // A bond that already has a direction is not offered, so an existing wedge is never
         // overwritten. If that rules out all substituent bonds of a centre, the method throws.
         if (_mol.getBondDirection(edges[k]) != 0)
            continue;
         candidate[k] = any_candidate = true;
         if (_mol.getVertex(center.subst[k]).degree() == 1)
            terminal[k] = any_terminal = true;
         if (_mol.getBondTopology(edges[k]) != EDGE_TOPOLOGY_RING)
            non_ring[k] = any_non_ring = true;
      }

      if (!any_candidate)
         throw Error("no bond can be marked");

      bool chosen[4];
      // Bonds to atoms with no other neighbour come first, then bonds outside rings, then whatever
      // is free. If place 1 holds a terminal atom and the other three lead into rings, chosen is
      // {false, true, false, false}, and that single wedge is enough to read the centre back.
      for (int k = 0; k < 4; k++)
         chosen[k] = any_terminal ? terminal[k] : (any_non_ring ? non_ring[k] : candidate[k]);

      // one end is enough when both of its bonds carry a wedge
      if (chosen[0] && chosen[1])
         chosen[2] = chosen[3] = false;
      else if (chosen[2] && chosen[3])
         chosen[0] = chosen[1] = false;

      int dirs[4];
      // The starting values fit side 1; the flips below adapt them. For parity 1 and side -1, with
      // no flip from the cross product, dirs[0] goes from up to down and dirs[2] copies it.
      // _isAlleneCenter() then meets two equal directions that are down and returns 1 again.
      if (center.parity == 2)
      {
         dirs[0] = BaseMolecule::BOND_DIR_DOWN;
         dirs[1] = BaseMolecule::BOND_DIR_UP;
      }
      else
      {
         dirs[0] = BaseMolecule::BOND_DIR_UP;
         dirs[1] = BaseMolecule::BOND_DIR_DOWN;
      }
      if (side == -1)
      {
         dirs[0] = 3 - dirs[0];
         dirs[1] = 3 - dirs[1];
      }
      if (axis_left.x * vecs[0].y - axis_left.y * vecs[0].x > 0)
      {
         dirs[0] = 3 - dirs[0];
         dirs[1] = 3 - dirs[1];
      }
      if (side == 1)
      {
         dirs[2] = 3 - dirs[0];
         dirs[3] = 3 - dirs[1];
      }
      else
      {
         dirs[2] = dirs[0];
         dirs[3] = dirs[1];
      }

      for (int k = 0; k < 4; k++)
      {
         if (!chosen[k])
            continue;
         int end_atom = (k < 2) ? center.left : center.right;
         // The narrow end has to sit on the chain end, as only wedges that begin there are read,
         // so the edge is turned before it gets its direction.
         if (_mol.getEdge(edges[k]).begin != end_atom)
            _mol.swapEdgeEnds(edges[k]);
         _mol.setBondDirection(edges[k], dirs[k]);
      }
   }
}

// True when every query centre lands on a target centre of equal parity. Target centres without a
// counterpart in the query are ignored. mapping leads from query atoms to target atoms.
bool MoleculeAlleneStereo::checkSub(BaseMolecule &query, BaseMolecule &target, const int *mapping)
{
   const MoleculeAlleneStereo &query_store = query.allene_stereo;
   const MoleculeAlleneStereo &target_store = target.allene_stereo;

   auto image = [mapping](int atom) { return atom < 0 ? -1 : mapping[atom]; };

   for (int i = query_store._centers.begin(); i != query_store._centers.end(); i = query_store._centers.next(i))
   {
      int atom_idx = query_store._centers.key(i);
      const _Atom &qc = query_store._centers.value(i);

      const _Atom *tc = target_store._centers.at2(image(atom_idx));
      if (tc == nullptr)
         return false;

      int first = qc.subst[0];
      int second = qc.subst[2];
      int left_image = image(qc.subst[0]);
      // Exchanging the two ends needs no flip: the relation between the first substituents of both
      // ends reads the same from either side. Only an exchange within one end changes the parity.
      if (left_image == tc->subst[2] || left_image == tc->subst[3])
      {
         // the query's left end lies on the target's right end
         first = qc.subst[2];
         second = qc.subst[0];
      }

      int parity = qc.parity;
      int first_image = image(first);
      // If both first substituents land on second places of the target, query parity 1 goes to 2
      // and back to 1; if just one does, it stays 2. An atom that lands on neither place means
      // that mapping and records do not fit together, which is an error and not a mismatch.
      if (first_image == tc->subst[1])
         parity = 3 - parity;
      else if (first_image != tc->subst[0])
         throw Error("checkSub() subst[0] not mapped");

      int second_image = image(second);
      if (second_image == tc->subst[3])
         parity = 3 - parity;
      else if (second_image != tc->subst[2])
         throw Error("checkSub() subst[2] not mapped");

      if (parity != tc->parity)
         return false;
   }
   return true;
}

// The atoms and bonds of this molecule must be in place before the call, because hydrogens and
// edges are looked up in it. A centre comes along only if its middle atom, both ends and at least
// one substituent on each end are mapped.
void MoleculeAlleneStereo::buildOnSubmolecule(const MoleculeAlleneStereo &super, const int *mapping)
{
   BaseMolecule &super_mol = super._mol;

   for (int i = super._centers.begin(); i != super._centers.end(); i = super._centers.next(i))
   {
      int super_idx = super._centers.key(i);
      const _Atom &source = super._centers.value(i);

      int center_idx = mapping[super_idx];
      if (center_idx < 0 || mapping[source.left] < 0 || mapping[source.right] < 0)
         continue;

      _Atom center;
      center.left = mapping[source.left];
      center.right = mapping[source.right];
      for (int k = 0; k < 4; k++)
      {
         int s = source.subst[k];
         center.subst[k] = (s >= 0 && mapping[s] >= 0) ? mapping[s] : -1;
      }
      if (center.subst[0] == -1 && center.subst[1] == -1)
         continue;
      if (center.subst[2] == -1 && center.subst[3] == -1)
         continue;

      int parity = source.parity;
      for (int k = 0; k < 4; k += 2)
      {
         if (center.subst[k] != -1 && isPlainHydrogen(_mol, center.subst[k]))
         {
            int tmp = center.subst[k];
            center.subst[k] = center.subst[k + 1];
            center.subst[k + 1] = tmp;
            parity = 3 - parity;
         }
         if (center.subst[k] == -1)
         {
            // When the first atom was left behind, the second moves up: source places {5, 7} with
            // only 7 mapped, to 3, become {3, -1}, and parity 1 becomes 2.
            center.subst[k] = center.subst[k + 1];
            center.subst[k + 1] = -1;
            parity = 3 - parity;
         }
      }
      center.parity = parity;

      _centers.insert(center_idx, center);

      // The directions of the bonds at both ends are carried over as well. mapping[end_atom]
      // cannot be negative at this point, as such a centre was skipped above.
      for (int end_atom : {source.left, source.right})
      {
         const Vertex &vertex = super_mol.getVertex(end_atom);
         for (int k = vertex.neiBegin(); k != vertex.neiEnd(); k = vertex.neiNext(k))
         {
            int nei_image = mapping[vertex.neiVertex(k)];
            if (nei_image < 0)
               continue;
            int dir = super_mol.getBondDirection(vertex.neiEdge(k));
            if (dir == 0)
               continue;
            // an edge submolecule may lack this bond: its wedge has nowhere to go
            int edge_idx = _mol.findEdgeIndex(mapping[end_atom], nei_image);
            if (edge_idx != -1)
               _mol.setBondDirection(edge_idx, dir);
         }
      }
   }
}

// Call it while the listed atoms are still in the molecule, since promoting a substituent reads
// its element and isotope. Losing the middle atom or an end drops the centre; losing a second
// substituent only empties its place and leaves the parity alone.
void MoleculeAlleneStereo::removeAtoms(const Array<int> &indices)
{
   TAVREL_POOL_LOCAL(Array<int>, to_remove);
   to_remove.clear();

   for (int i = _centers.begin(); i != _centers.end(); i = _centers.next(i))
   {
      int center_idx = _centers.key(i);
      _Atom &center = _centers.value(i);

      for (int j = 0; j < indices.size(); j++)
      {
         int idx = indices[j];
         if (idx == center_idx || idx == center.left || idx == center.right)
         {
            // The centre is only noted down, because taking it out of the map now would disturb
            // the walk through it. The break keeps it from being listed twice.
            to_remove.push(center_idx);
            break;
         }

         bool dropped = false;
         for (int k = 0; k < 4; k += 2)
         {
            if (idx == center.subst[k + 1])
               center.subst[k + 1] = -1;
            else if (idx == center.subst[k])
            {
               // Both substituents of an end may be listed, in either order. Places {5, 9} first
               // lose 5 and become {9, -1}; when 9 follows it is in the first place with nothing
               // behind it, and the centre goes.
               if (!promoteSecondSubstituent(_mol, center.subst, center.parity, k))
               {
                  dropped = true;
                  break;
               }
            }
         }
         if (dropped)
         {
            to_remove.push(center_idx);
            break;
         }
      }
   }

   for (int i = 0; i < to_remove.size(); i++)
      _centers.remove(to_remove[i]);
}

// Follows removeAtoms(), but matches a place by the bond between the end atom and the substituent,
// so other bonds of that substituent do not matter. The bond indices must still be valid, as the
// edges are read here.
void MoleculeAlleneStereo::removeBonds(const Array<int> &indices)
{
   TAVREL_POOL_LOCAL(Array<int>, to_remove);
   to_remove.clear();

   for (int i = _centers.begin(); i != _centers.end(); i = _centers.next(i))
   {
      int center_idx = _centers.key(i);
      _Atom &center = _centers.value(i);

      for (int j = 0; j < indices.size(); j++)
      {
         const Edge &edge = _mol.getEdge(indices[j]);
         if (bondJoins(edge, center_idx, center.left) || bondJoins(edge, center_idx, center.right))
         {
            to_remove.push(center_idx);
            break;
         }

         bool dropped = false;
         for (int k = 0; k < 4; k += 2)
         {
            int end_atom = (k == 0) ? center.left : center.right;
            if (center.subst[k + 1] != -1 && bondJoins(edge, end_atom, center.subst[k + 1]))
               center.subst[k + 1] = -1;
            else if (center.subst[k] != -1 && bondJoins(edge, end_atom, center.subst[k]))
            {
               if (!promoteSecondSubstituent(_mol, center.subst, center.parity, k))
               {
                  dropped = true;
                  break;
               }
            }
         }
         if (dropped)
         {
            to_remove.push(center_idx);
            break;
         }
      }
   }

   for (int i = 0; i < to_remove.size(); i++)
      _centers.remove(to_remove[i]);
}

// The new hydrogen fills an empty second place, so nothing is exchanged and the parity stays. If
// the second place is taken, the record is left as it is.
void MoleculeAlleneStereo::registerUnfoldedHydrogen(int atom_idx, int hydrogen_idx)
{
   for (int i = _centers.begin(); i != _centers.end(); i = _centers.next(i))
   {
      _Atom &center = _centers.value(i);
      if (atom_idx == center.left && center.subst[1] == -1)
         center.subst[1] = hydrogen_idx;
      else if (atom_idx == center.right && center.subst[3] == -1)
         center.subst[3] = hydrogen_idx;
   }
}

} // namespace tavrel
