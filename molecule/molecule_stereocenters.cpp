/*
 * Keeps, for each stereocentre of a molecule, its type, its group and an ordered list of four
 * neighbours, the pyramid. For a known configuration, the first three run counterclockwise as seen
 * from the fourth, and an absent substituent is -1 in fourth place. Records come from wedged
 * bonds, 3D coordinates, a larger molecule or direct adds, while markBonds() turns them back into
 * wedges. Only the parity of the order carries meaning, so edits that keep a configuration replace
 * entries in place or permute them evenly, and matching compares parities under an atom mapping.
 */
#include "molecule/molecule_stereocenters.h"

#include <cmath>
#include <cstring>

#include "foundation/reusable_obj.h"
#include "foundation/vec3f.h"
#include "graph/filter.h"
#include "molecule/base_molecule.h"
#include "molecule/molecule.h"
#include "molecule/smiles/molecule_automorphism_search.h"

namespace tavrel
{

IMPL_ERROR(MoleculeStereocenters, "stereocenters");

namespace
{

// Elements and charges that can carry a tetrahedral centre, by the degree
// and the number of double bonds the atom has.
struct PossibleCenterRow
{
   int element;
   int charge;
   int degree;
   // Compared as a range: a row fits if this lies between the bonds that are surely double and
   // those that could be, so a query atom may fit several rows.
   int n_double_bonds;
   // The fourth substituent is a hydrogen without an atom of its own.
   bool implicit_h;
   // A lone pair takes the fourth place. Each three-neighbour row sets either this or implicit_h;
   // four-neighbour rows set neither.
   bool lone_pair;
};

// Reading example: neutral sulfur with three neighbours needs one double bond and has a lone pair,
// as in a sulfoxide; with four neighbours it needs two double bonds.
const PossibleCenterRow possible_center_rows[] = {
   {6, 0, 3, 0, true, false},   {6, 0, 4, 0, false, false},  {14, 0, 3, 0, true, false},
   {14, 0, 4, 0, false, false}, {33, 0, 4, 0, false, false}, {5, -1, 4, 0, false, false},
   {7, 1, 3, 0, true, false},   {7, 1, 4, 0, false, false},  {7, 0, 4, 1, false, false},
   {7, 0, 3, 0, false, true},   {16, 0, 4, 2, false, false}, {16, 1, 3, 0, false, true},
   {16, 1, 4, 1, false, false}, {16, 0, 3, 1, false, true},  {15, 0, 3, 0, false, true},
   {15, 1, 4, 0, false, false}, {15, 0, 4, 1, false, false},
};

// A neighbour of a centre being perceived from wedges.
struct CenterNeighbor
{
   int edge_idx;
   int nei_idx;
   // Sort key: the atom index, or 10000 for a neighbour that may be a plain hydrogen, which puts
   // it behind lower indices.
   int rank;
   // Unit vector from the centre to the neighbour; the angle tests rely on the length being 1.
   Vec3f vec;
};

// Direction of the bond as seen from the atom: a stored direction belongs to
// the bond's begin atom.
int directionFrom(BaseMolecule &mol, int atom_idx, int edge_idx)
{
   // A wedge that starts at the other end describes that atom, so it reads as no direction here.
   if (mol.getEdge(edge_idx).begin != atom_idx)
      return 0;
   return mol.getBondDirection(edge_idx);
}

bool isPlainHydrogen(BaseMolecule &mol, int atom_idx)
{
   // An isotope such as deuterium is a distinct substituent, so a centre may hold it beside a
   // plain hydrogen.
   return mol.getAtomNumber(atom_idx) == 1 && mol.getAtomIsotope(atom_idx) == 0;
}

} // namespace

MoleculeStereocenters::MoleculeStereocenters(BaseMolecule &mol) : _mol(mol)
{
}

MoleculeStereocenters::~MoleculeStereocenters()
{
}

void MoleculeStereocenters::clear()
{
   _stereocenters.clear();
}

bool MoleculeStereocenters::_isQuery() const
{
   return _mol.isQueryMolecule();
}

int MoleculeStereocenters::size() const
{
   return _stereocenters.size();
}

int MoleculeStereocenters::begin() const
{
   return _stereocenters.begin();
}

int MoleculeStereocenters::end() const
{
   return _stereocenters.end();
}

int MoleculeStereocenters::next(int pos) const
{
   return _stereocenters.next(pos);
}

// pos is a map position obtained from begin() and next(), not an atom index; the atom index is the
// map's key.
int MoleculeStereocenters::getAtomIndex(int pos) const
{
   return _stereocenters.key(pos);
}

void MoleculeStereocenters::get(int pos, int &atom_idx, int &type, int &group, int *pyramid) const
{
   const _Atom &atom = _stereocenters.value(pos);
   atom_idx = _stereocenters.key(pos);
   type = atom.type;
   group = atom.group;
   // The pyramid is optional; a caller that asks for it supplies room for four ints.
   if (pyramid != nullptr)
      memcpy(pyramid, atom.pyramid, 4 * sizeof(int));
}

bool MoleculeStereocenters::exists(int atom_idx) const
{
   return _stereocenters.find(atom_idx) != -1;
}

// Answers 0 for an atom that is no centre, so callers can ask about any atom without calling
// exists() first.
int MoleculeStereocenters::getType(int atom_idx) const
{
   const _Atom *atom = _stereocenters.at2(atom_idx);
   return atom == nullptr ? 0 : atom->type;
}

// Expects a recorded centre, unlike getType().
int MoleculeStereocenters::getGroup(int atom_idx) const
{
   return _stereocenters.at(atom_idx).group;
}

// Points into the stored record, so writing through it changes the centre, and an odd reordering
// mirrors it. Returns nullptr for an atom that is no centre.
int *MoleculeStereocenters::getPyramid(int atom_idx)
{
   _Atom *atom = _stereocenters.at2(atom_idx);
   return atom == nullptr ? nullptr : atom->pyramid;
}

const int *MoleculeStereocenters::getPyramid(int atom_idx) const
{
   return _stereocenters.at(atom_idx).pyramid;
}

void MoleculeStereocenters::get(int atom_idx, int &type, int &group, int *pyramid) const
{
   const _Atom &atom = _stereocenters.at(atom_idx);
   type = atom.type;
   group = atom.group;
   if (pyramid != nullptr)
      memcpy(pyramid, atom.pyramid, 4 * sizeof(int));
}

// Leaves the pyramid alone, so the configuration survives a change of type or group.
void MoleculeStereocenters::setType(int atom_idx, int type, int group)
{
   _Atom &atom = _stereocenters.at(atom_idx);
   atom.type = type;
   atom.group = group;
}

void MoleculeStereocenters::add(int atom_idx, int type, int group, const int pyramid[4])
{
   if (atom_idx < 0)
      throw Error("stereocenter index is invalid");
   // The fourth place may be -1, for an implicit hydrogen or a lone pair; a gap among the first
   // three leaves no defined handedness.
   if (pyramid[0] == -1 || pyramid[1] == -1 || pyramid[2] == -1)
      throw Error("stereocenter (%d) pyramid must have at least 3 atoms", atom_idx);

   _Atom atom;
   atom.type = type;
   atom.group = group;
   memcpy(atom.pyramid, pyramid, 4 * sizeof(int));
   _stereocenters.insert(atom_idx, atom);
}

void MoleculeStereocenters::addAny(int atom_idx)
{
   // an unknown configuration needs no ordered pyramid: the neighbours,
   // hydrogens too, as they come
   int pyramid[4] = {-1, -1, -1, -1};
   const Vertex &vertex = _mol.getVertex(atom_idx);
   int n = 0;
   for (int j = vertex.neiBegin(); j != vertex.neiEnd() && n < 4; j = vertex.neiNext(j))
      pyramid[n++] = vertex.neiVertex(j);
   // Fewer than three or more than four neighbours make no pyramid. The other overload then ends
   // in an error, raised either in _restorePyramid() or in the check on the first three places.
   if (n < 3 || vertex.degree() > 4)
      add(atom_idx, STEREO_TYPE_ANY, 0, false);
   else
      add(atom_idx, STEREO_TYPE_ANY, 0, pyramid);
}

void MoleculeStereocenters::add(int atom_idx, int type, int group, bool inverse_pyramid)
{
   int pyramid[4];
   // The pyramid is derived from atom indices alone, so inverse_pyramid is what selects one of the
   // two mirror images.
   _restorePyramid(atom_idx, pyramid, inverse_pyramid);
   add(atom_idx, type, group, pyramid);
}

void MoleculeStereocenters::remove(int atom_idx)
{
   _stereocenters.remove(atom_idx);
}

void MoleculeStereocenters::registerUnfoldedHydrogen(int atom_idx, int hydrogen_idx)
{
   _Atom *atom = _stereocenters.at2(atom_idx);
   if (atom == nullptr)
      return;
   if (atom->pyramid[3] != -1)
      throw Error("cannot unfold hydrogens for stereocenter without implicit hydrogens");
   // The new atom takes over the place of the implicit hydrogen it stands for, so the order and
   // the handedness stay as they were.
   atom->pyramid[3] = hydrogen_idx;
}

// True if every centre of known configuration is of the AND type and all share one group. Centres
// of type ANY are ignored, so a molecule without centres also gives true.
bool MoleculeStereocenters::haveAllAndAny() const
{
   int and_group = -1;
   for (int i = _stereocenters.begin(); i != _stereocenters.end(); i = _stereocenters.next(i))
   {
      const _Atom &atom = _stereocenters.value(i);
      if (atom.type == STEREO_TYPE_ANY)
         continue;
      if (atom.type != STEREO_TYPE_AND)
         return false;
      // The first AND centre sets the group that the later ones must match.
      if (and_group == -1)
         and_group = atom.group;
      else if (and_group != atom.group)
         return false;
   }
   return true;
}

bool MoleculeStereocenters::haveAllAbsAny() const
{
   for (int i = _stereocenters.begin(); i != _stereocenters.end(); i = _stereocenters.next(i))
   {
      int type = _stereocenters.value(i).type;
      if (type != STEREO_TYPE_ABS && type != STEREO_TYPE_ANY)
         return false;
   }
   return true;
}

// Two atoms that are both no centres count as alike, while a centre and a non-centre do not.
bool MoleculeStereocenters::sameGroup(int idx1, int idx2) const
{
   if (_stereocenters.size() == 0)
      return true;

   const _Atom *a1 = _stereocenters.at2(idx1);
   const _Atom *a2 = _stereocenters.at2(idx2);
   if (a1 == nullptr || a2 == nullptr)
      return a1 == nullptr && a2 == nullptr;

   // The group number plays no part for absolute centres; for AND and OR both type and group must
   // agree.
   if (a1->type == STEREO_TYPE_ABS)
      return a2->type == STEREO_TYPE_ABS;
   if (a1->type == STEREO_TYPE_AND || a1->type == STEREO_TYPE_OR)
      return a2->type == a1->type && a2->group == a1->group;
   // A centre of type ANY matches nothing here, not even another of its type.
   return false;
}

bool MoleculeStereocenters::isPossibleStereocenter(int atom_idx, bool *possible_implicit_h,
                                                   bool *possible_lone_pair) const
{
   // Both outputs are reset before the early returns, so they are defined whatever the answer.
   if (possible_implicit_h != nullptr)
      *possible_implicit_h = false;
   if (possible_lone_pair != nullptr)
      *possible_lone_pair = false;

   const Vertex &vertex = _mol.getVertex(atom_idx);
   int degree = vertex.degree();
   if (degree != 3 && degree != 4)
      return false;

   int sure_double = 0;
   int possible_double = 0;
   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
   {
      int edge = vertex.neiEdge(i);
      int order = _mol.getBondOrder(edge);
      // A triple or aromatic bond rules out a tetrahedral centre whatever the table says.
      if (order == 3 || order == AROMATIC_BOND_ORDER)
         return false;
      if (order == 2)
         sure_double++;
      else if (_mol.possibleBondOrder(edge, 2))
         possible_double++;
   }
   // Now an upper bound that includes the sure ones. With one sure and one possible double bond,
   // rows asking for one or two are accepted.
   possible_double += sure_double;

   bool possible = false;
   for (const PossibleCenterRow &row : possible_center_rows)
   {
      if (row.degree != degree || row.n_double_bonds < sure_double || row.n_double_bonds > possible_double)
         continue;
      if (!_mol.possibleAtomNumberAndCharge(atom_idx, row.element, row.charge))
         continue;
      // The scan goes on after a match, because a query atom can fit further rows that set the
      // other flag.
      possible = true;
      if (row.implicit_h && possible_implicit_h != nullptr)
         *possible_implicit_h = true;
      if (row.lone_pair && possible_lone_pair != nullptr)
         *possible_lone_pair = true;
   }
   return possible;
}

// With three neighbours this is a three-cycle, an even permutation that keeps the handedness. With
// four it is a four-cycle, which is odd and mirrors it, so callers must count the turns and make
// up for an odd number.
void MoleculeStereocenters::_rotatePyramid(int *pyramid)
{
   int first = pyramid[0];
   if (pyramid[3] == -1)
   {
      pyramid[0] = pyramid[1];
      pyramid[1] = pyramid[2];
      pyramid[2] = first;
   }
   else
   {
      pyramid[0] = pyramid[1];
      pyramid[1] = pyramid[2];
      pyramid[2] = pyramid[3];
      pyramid[3] = first;
   }
}

// Brings the element to the fourth place without changing the handedness. For example, {-1, 5, 7,
// 9} with element -1 becomes {5, 7, 9, -1} after one turn, and the swap then gives {7, 5, 9, -1}.
void MoleculeStereocenters::moveElementToEnd(int pyramid[4], int element)
{
   if (pyramid[3] == element)
      return;

   int count = 0;
   while (pyramid[3] != element)
   {
      // Four turns go right round a full pyramid, so the element is not in it. A pyramid ending in
      // -1 never brings another entry to the end and also stops here.
      if (count == 4)
         throw Error("moveElementToEnd(): internal error");
      _rotatePyramid(pyramid);
      count++;
   }

   // each four-cycle mirrors the pyramid; one swap puts an odd count right
   if (count & 1)
   {
      int tmp = pyramid[0];
      pyramid[0] = pyramid[1];
      pyramid[1] = tmp;
   }
}

// Atom indices are not negative, so a -1 is the minimum and goes last. Without one, the lowest
// atom index does.
void MoleculeStereocenters::moveMinimalToEnd(int pyramid[4])
{
   int min_element = pyramid[0];
   for (int i = 1; i < 4; i++)
      if (pyramid[i] < min_element)
         min_element = pyramid[i];
   moveElementToEnd(pyramid, min_element);
}

void MoleculeStereocenters::moveImplicitHydrogenToEnd(int pyramid[4])
{
   // If the smallest entry is not -1, there is no empty place to move and the next check throws.
   moveMinimalToEnd(pyramid);
   if (pyramid[3] != -1)
      throw Error("moveImplicitHydrogenToEnd(): no implicit hydrogen");
}

// Builds a reference pyramid from the neighbours, sorted by index so that it does not depend on
// their order in the graph. The result says nothing about the real configuration; the caller
// chooses invert to match it.
void MoleculeStereocenters::_restorePyramid(int atom_idx, int pyramid[4], bool invert) const
{
   pyramid[0] = pyramid[1] = pyramid[2] = pyramid[3] = -1;

   const Vertex &vertex = _mol.getVertex(atom_idx);
   int degree = vertex.degree();
   int n_filled = 0;

   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
   {
      int nei = vertex.neiVertex(i);
      // With three neighbours, a hydrogen is an ordinary entry, as the fourth place is needed for
      // the absent substituent.
      if (degree == 3)
      {
         pyramid[n_filled++] = nei;
         continue;
      }
      if (isPlainHydrogen(_mol, nei))
      {
         // Two plain hydrogens are equal substituents, so the atom cannot be a centre.
         if (pyramid[3] != -1)
            throw Error("restorePyramid(): extra hydrogen");
         pyramid[3] = nei;
         continue;
      }
      // Other neighbours take the lowest free place, which leaves the fourth for a hydrogen if
      // there is one.
      int k = 0;
      while (k < 4 && pyramid[k] != -1)
         k++;
      if (k == 4)
         throw Error("restorePyramid(): stereocenter has more than 4 neighbors");
      pyramid[k] = nei;
   }

   // An empty fourth place stays out of the sort, or its -1 would move to the front. If filled, it
   // is sorted with the rest, so {8, 3, 5, 4} becomes {3, 4, 5, 8}.
   int n_sort = (pyramid[3] == -1) ? 3 : 4;
   for (int i = 1; i < n_sort; i++)
      for (int j = i; j > 0 && pyramid[j] < pyramid[j - 1]; j--)
      {
         int tmp = pyramid[j];
         pyramid[j] = pyramid[j - 1];
         pyramid[j - 1] = tmp;
      }

   // One swap is an odd permutation and so gives the mirror image.
   if (invert)
   {
      int tmp = pyramid[1];
      pyramid[1] = pyramid[2];
      pyramid[2] = tmp;
   }
}

// Must run while the atoms and their bonds are still in the molecule, since the neighbours are
// read from it.
void MoleculeStereocenters::removeAtoms(const Array<int> &indices)
{
   for (int i = 0; i < indices.size(); i++)
   {
      int idx = indices[i];

      // A removed centre still leaves the pyramids of neighbouring centres,
      // so no record keeps an atom that no longer exists.
      if (exists(idx))
         _stereocenters.remove(idx);

      // Each neighbouring centre loses one substituent per removed atom. If two neighbours of one
      // centre are listed, the first leaves a -1 and the second drops the centre.
      const Vertex &vertex = _mol.getVertex(idx);
      for (int k = vertex.neiBegin(); k != vertex.neiEnd(); k = vertex.neiNext(k))
         _removeBondDir(idx, vertex.neiVertex(k));
   }
}

// Both ends may be centres, so the loss is applied in each direction. The edges must still exist
// when this runs.
void MoleculeStereocenters::removeBonds(const Array<int> &indices)
{
   for (int i = 0; i < indices.size(); i++)
   {
      const Edge &edge = _mol.getEdge(indices[i]);
      _removeBondDir(edge.begin, edge.end);
      _removeBondDir(edge.end, edge.begin);
   }
}

// Updates the centre at atom_to for the loss of its neighbour atom_from; does nothing if atom_to
// is no centre.
void MoleculeStereocenters::_removeBondDir(int atom_from, int atom_to)
{
   _Atom *center = _stereocenters.at2(atom_to);
   if (center == nullptr)
      return;

   // a pyramid holds at most one missing substituent
   if (center->pyramid[3] == -1)
   {
      _stereocenters.remove(atom_to);
      return;
   }

   // In a plain molecule, any lost neighbour leaves an empty place and the centre stays. In a
   // query, this holds only for a possible hydrogen or an R-site.
   if (!_isQuery() || _mol.possibleAtomNumber(atom_from, 1) || _mol.isRSite(atom_from))
      _convertAtomToImplicitHydrogen(center->pyramid, atom_from);
   else
      // a query neighbour that is neither hydrogen nor R-site cannot be
      // replaced by an implicit one: the configuration is gone
      _stereocenters.remove(atom_to);
}

void MoleculeStereocenters::_convertAtomToImplicitHydrogen(int pyramid[4], int atom_to_remove) const
{
   if (pyramid[3] == -1)
      throw Error("Cannot remove atoms form sterecenter with implicit hydrogen. Stereocenter should be removed");

   bool found = false;
   for (int i = 0; i < 4; i++)
      if (pyramid[i] == atom_to_remove)
      {
         // Marking the gap in place keeps the order of the others; the move to the end is left to
         // the parity-keeping helper. Losing 5 from {2, 5, 7, 9} gives {2, -1, 7, 9}, then {7, 9,
         // 2, -1} after two turns.
         pyramid[i] = -1;
         found = true;
         break;
      }

   if (!found)
      throw Error("Specified atom %d wasn't found in the stereopyramid", atom_to_remove);

   moveImplicitHydrogenToEnd(pyramid);
}

// Updates the records when the bond from atom_parent to atom_from is replaced by one from
// atom_parent to atom_to. Up to three centres are affected: one loses a neighbour, one gains it,
// and the parent exchanges one for another.
void MoleculeStereocenters::flipBond(int atom_parent, int atom_from, int atom_to)
{
   _Atom *from_center = _stereocenters.at2(atom_from);
   if (from_center != nullptr)
   {
      // Without a fourth substituent, a further loss leaves only two, so the centre is dropped.
      if (from_center->pyramid[3] == -1)
         _stereocenters.remove(atom_from);
      else
      {
         for (int i = 0; i < 4; i++)
            if (from_center->pyramid[i] == atom_parent)
               from_center->pyramid[i] = -1;
         // The gap goes to the fourth place with the handedness kept.
         moveMinimalToEnd(from_center->pyramid);
      }
   }

   _Atom *to_center = _stereocenters.at2(atom_to);
   if (to_center != nullptr)
   {
      // The new neighbour can only fill an empty fourth place; a centre with four substituents has
      // no room for it.
      if (to_center->pyramid[3] != -1)
         throw Error("Bad bond flipping. Stereocenter pyramid is already full");
      to_center->pyramid[3] = atom_parent;
   }

   _Atom *parent_center = _stereocenters.at2(atom_parent);
   if (parent_center != nullptr)
   {
      // Replacing the entry in place keeps the geometry: the new neighbour stands where the old
      // one stood.
      for (int i = 0; i < 4; i++)
         if (parent_center->pyramid[i] == atom_from)
         {
            parent_center->pyramid[i] = atom_to;
            break;
         }
   }
}

void MoleculeStereocenters::buildOnSubmolecule(const MoleculeStereocenters &super, const int *mapping)
{
   BaseMolecule &super_mol = super._mol;

   for (int i = super._stereocenters.begin(); i != super._stereocenters.end(); i = super._stereocenters.next(i))
   {
      int super_idx = super._stereocenters.key(i);
      const _Atom &super_center = super._stereocenters.value(i);
      // mapping is indexed by atoms of the larger molecule; a negative entry marks an atom that
      // was not taken over.
      int sub_idx = mapping[super_idx];
      if (sub_idx < 0)
         continue;

      _Atom center;
      center.type = super_center.type;
      center.group = super_center.group;
      for (int k = 0; k < 4; k++)
      {
         int q = super_center.pyramid[k];
         center.pyramid[k] = -1;
         if (q == -1)
            continue;
         int mapped = mapping[q];
         // Both the atom and its bond to the centre must be present; a mapped neighbour without
         // the bond counts as lost.
         if (mapped >= 0 && _mol.findEdgeIndex(sub_idx, mapped) != -1)
            center.pyramid[k] = mapped;
      }

      // A single lost substituent becomes the implicit fourth place. If two are missing, one -1
      // remains among the first three and the centre is skipped.
      moveMinimalToEnd(center.pyramid);
      if (center.pyramid[0] == -1 || center.pyramid[1] == -1 || center.pyramid[2] == -1)
         continue; // two or more substituents lost

      _stereocenters.insert(sub_idx, center);

      const Vertex &vertex = super_mol.getVertex(super_idx);
      for (int k = vertex.neiBegin(); k != vertex.neiEnd(); k = vertex.neiNext(k))
      {
         int nei_mapped = mapping[vertex.neiVertex(k)];
         if (nei_mapped < 0)
            continue;
         int dir = super_mol.getBondDirection(vertex.neiEdge(k));
         if (dir == 0)
            continue;
         // an edge submolecule may lack this bond: its wedge has nowhere to go
         int sub_edge = _mol.findEdgeIndex(sub_idx, nei_mapped);
         if (sub_edge != -1)
            _mol.setBondDirection(sub_edge, dir);
      }
   }
}

// --- comparison under a mapping --------------------------------------------

void MoleculeStereocenters::getPyramidMapping(const MoleculeStereocenters &query,
                                              const MoleculeStereocenters &target, int query_atom,
                                              const int *mapping, int *mapping_out, bool /*reset_h_isotopes*/)
{
   // Fills mapping_out with the target place for each query place, so the parity of these four
   // numbers tells whether the mapping keeps the handedness. Both atoms must be recorded centres.
   const int *seq1 = query.getPyramid(query_atom);
   int target_atom = mapping[query_atom];
   const int *seq2 = target.getPyramid(target_atom);

   bool matched[4] = {false, false, false, false};
   mapping_out[0] = mapping_out[1] = mapping_out[2] = mapping_out[3] = -1;

   for (int i = 0; i < 4; i++)
   {
      int q = seq1[i];
      if (q == -1)
         continue;
      // mapping goes from query atoms to target atoms and is negative where the query atom has no
      // partner.
      int mapped = mapping[q];
      if (mapped < 0)
      {
         if (query._mol.getAtomNumber(q) != 1)
            throw Error("unmapped non-hydrogen atom (atom number %d)", query._mol.getAtomNumber(q));
         continue; // an unmapped hydrogen takes a free place below
      }
      int j = 0;
      while (j < 4 && seq2[j] != mapped)
         j++;
      if (j == 4)
         throw Error("cannot map pyramid");
      // Example: query {3, 5, 8, -1} maps to atoms 10, 12 and 11, and the target pyramid is {10,
      // 11, 12, -1}. The places are 0, 2, 1 and then 3 for the empty one, which is one inversion
      // and hence the mirror image.
      mapping_out[i] = j;
      matched[j] = true;
   }

   // The second pass places what is left: empty query places and unmapped hydrogens. It must
   // follow the first, so that places claimed by mapped neighbours are known.
   for (int i = 0; i < 4; i++)
   {
      if (mapping_out[i] != -1)
         continue;
      int j = 0;
      for (; j < 4; j++)
      {
         if (seq2[j] == -1)
            break;
         if (matched[j])
            continue;
         // An explicit target hydrogen can stand for an implicit one in the query, or for an
         // unmapped one.
         if (target._mol.getAtomNumber(seq2[j]) == 1)
            break;
         // On a sulfur target, an empty query place may also pair with an unmatched neighbour of
         // any element.
         if (seq1[i] == -1 && target._mol.getAtomNumber(target_atom) == 16)
            break;
      }
      if (j == 4)
         throw Error("cannot map pyramid");
      mapping_out[i] = j;
      matched[j] = true;
   }
}

// True for an even permutation, which keeps the handedness. {0, 2, 1, 3} has the one inversion 2
// before 1 and gives false; {1, 2, 0, 3} has two and gives true.
bool MoleculeStereocenters::isPyramidMappingRigid(const int mapping[4])
{
   int inversions = 0;
   for (int i = 0; i < 4; i++)
      for (int j = i + 1; j < 4; j++)
         if (mapping[i] > mapping[j])
            inversions++;
   return (inversions % 2) == 0;
}

// Applies the same parity test to mapped atom numbers instead of places: true if the mapped
// pyramid is an even reordering of its ascending order.
bool MoleculeStereocenters::isPyramidMappingRigid(const int *pyramid, int size, const int *mapping)
{
   if (size == 3)
   {
      int v[3] = {mapping[pyramid[0]], mapping[pyramid[1]], mapping[pyramid[2]]};
      // a three-cycle keeps the order, so bring the smallest last
      for (int k = 0; k < 2 && !(v[2] < v[0] && v[2] < v[1]); k++)
      {
         int tmp = v[0];
         v[0] = v[1];
         v[1] = v[2];
         v[2] = tmp;
      }
      // With the smallest last, the even orders are those whose first two ascend: {1, 2, 3} turns
      // into {2, 3, 1} and passes, {1, 3, 2} turns into {3, 2, 1} and fails.
      return v[0] < v[1];
   }
   if (size == 4)
   {
      int v[4] = {mapping[pyramid[0]], mapping[pyramid[1]], mapping[pyramid[2]], mapping[pyramid[3]]};
      return isPyramidMappingRigid(v);
   }
   throw Error("IsPyramidMappingRigid: size = %d", size);
}

bool MoleculeStereocenters::checkSub(const MoleculeStereocenters &query, const MoleculeStereocenters &target,
                                     const int *mapping, bool reset_h_isotopes,
                                     const Filter *stereocenters_vertex_filter)
{
   const RedBlackMap<int, _Atom> &centers = query._stereocenters;

   TAVREL_POOL_LOCAL(Array<int>, flags);
   // One flag per map position. A group is checked as a whole at its first member, and the flags
   // keep its other members from being checked again.
   flags.clear_resize(centers.end());
   flags.zerofill();

   int pyramid_mapping[4];

   for (int i = centers.begin(); i != centers.end(); i = centers.next(i))
   {
      if (flags[i])
         continue;
      flags[i] = 1;

      int atom = centers.key(i);
      const _Atom &center = centers.value(i);

      if (mapping[atom] < 0)
         continue;
      if (stereocenters_vertex_filter != nullptr && !stereocenters_vertex_filter->valid(atom))
         continue;
      if (center.type == STEREO_TYPE_ANY)
         continue;

      // An absolute query centre is judged alone: its own pyramid must map without a mirror.
      if (center.type == STEREO_TYPE_ABS)
      {
         // no configuration in the target where the query demands one
         if (!target.exists(mapping[atom]))
            return false;
         getPyramidMapping(query, target, atom, mapping, pyramid_mapping, reset_h_isotopes);
         if (!isPyramidMappingRigid(pyramid_mapping))
            return false;
         continue;
      }

      if (center.type != STEREO_TYPE_AND && center.type != STEREO_TYPE_OR)
         continue;

      // AND and OR fix only the relation between the members of a group. The group may match as
      // drawn or wholly mirrored, so the state below is collected over all its members.
      int type = center.type;
      int group = center.group;
      int and_group = -1;
      int or_group = -1;
      bool have_abs = false;
      int inversion = -1;

      for (int j = i; j != centers.end(); j = centers.next(j))
      {
         const _Atom &member = centers.value(j);
         if (member.type != type || member.group != group)
            continue;

         int member_atom = centers.key(j);
         int target_atom = mapping[member_atom];
         // An unmapped member leaves the relation within the group open, so the match fails.
         if (target_atom < 0)
            return false;
         const _Atom *target_center = target._stereocenters.at2(target_atom);
         // Relies on the numeric order of the type constants: a target type below the query's is
         // too weak to satisfy it.
         if (target_center == nullptr || target_center->type < type)
            return false;

         flags[j] = 1;

         // The three branches make the group land in one AND group, one OR group or absolute
         // centres alone. A mixture would not fix the members relative to each other.
         if (target_center->type == STEREO_TYPE_AND)
         {
            if (or_group != -1 || have_abs)
               return false;
            if (and_group == -1)
               and_group = target_center->group;
            else if (and_group != target_center->group)
               return false;
         }
         else if (target_center->type == STEREO_TYPE_OR)
         {
            if (and_group != -1 || have_abs)
               return false;
            if (or_group == -1)
               or_group = target_center->group;
            else if (or_group != target_center->group)
               return false;
         }
         else if (target_center->type == STEREO_TYPE_ABS)
         {
            if (and_group != -1 || or_group != -1)
               return false;
            have_abs = true;
         }

         getPyramidMapping(query, target, member_atom, mapping, pyramid_mapping, reset_h_isotopes);
         // The first member decides whether the group is kept (0) or mirrored (1), and the rest
         // must agree. Inversions 1, 1, 1 pass; 0, 1 fails.
         int member_inversion = isPyramidMappingRigid(pyramid_mapping) ? 0 : 1;
         if (inversion == -1)
            inversion = member_inversion;
         else if (inversion != member_inversion)
            return false;
      }
   }
   return true;
}

// --- perception from wedges -------------------------------------------------

int MoleculeStereocenters::_sign(const Vec3f &v1, const Vec3f &v2, const Vec3f &v3)
{
   // For unit vectors the dot product is the cosine, and 0.997 is about 4.4 degrees. Bonds closer
   // than that have no reliable order around the centre.
   if (Vec3f::dot(v1, v2) > 0.997f || Vec3f::dot(v1, v3) > 0.997f || Vec3f::dot(v2, v3) > 0.997f)
      throw Error("angle between bonds is too small");

   // Twice the signed area of the triangle in the xy plane: positive if v1, v2, v3 run
   // counterclockwise. (1,0), (0,1), (-1,0) give 2, hence 1.
   float res = (v1.x - v3.x) * (v2.y - v3.y) - (v1.y - v3.y) * (v2.x - v3.x);
   if (res > 0.001f)
      return 1;
   if (res < -0.001f)
      return -1;
   throw Error("degenerate triangle");
}

// Tells where u lies relative to v1 and v2 in the plane: 1 inside the smaller angle between them,
// 2 outside it. If v1 and v2 are on one line, it gives 4 for u to the left of v1 and 8 for the
// right. The values are chosen so that sums of two results stay distinguishable.
int MoleculeStereocenters::_xyzzy(const Vec3f &v1, const Vec3f &v2, const Vec3f &u)
{
   const float eps = 0.001f;

   float sine1 = v1.x * v2.y - v1.y * v2.x;
   float sine2 = v1.x * u.y - v1.y * u.x;
   float cosine1 = Vec3f::dot(v1, v2);
   float cosine2 = Vec3f::dot(v1, u);

   if (std::fabs(sine1) < eps)
   {
      if (std::fabs(sine2) < eps)
         throw Error("degenerate case -- bonds overlap");
      return (sine2 > 0) ? 4 : 8;
   }

   // u is outside if it lies on the other side of v1 than v2, or is turned further from v1 than v2
   // is. With v1 = (1,0) and v2 = (0,1), u = (0.7,0.7) gives 1 and u = (-1,0) gives 2.
   if (sine1 * sine2 < -eps * eps || cosine2 < cosine1)
      return 2;
   return 1;
}

// Each atom is handled on its own, so with ignore_errors a contradictory drawing costs only that
// centre. Existing records are not cleared first. Entries of sensible_bonds_out are only ever set
// to 1 here, so the caller prepares the array.
void MoleculeStereocenters::buildFromBonds(bool ignore_errors, int *sensible_bonds_out)
{
   for (int i = _mol.vertexBegin(); i != _mol.vertexEnd(); i = _mol.vertexNext(i))
   {
      try
      {
         _buildOneCenter(i, sensible_bonds_out);
      }
      catch (Error &)
      {
         if (!ignore_errors)
            throw;
      }
   }
}

void MoleculeStereocenters::_buildOneCenter(int atom_idx, int *sensible_bonds_out)
{
   const Vertex &vertex = _mol.getVertex(atom_idx);
   int degree = vertex.degree();
   if (degree != 3 && degree != 4)
      return;

   CenterNeighbor nei[4];
   int n_nei = 0;
   bool zero_bond_length = false;
   bool have_either = false;
   int n_pure_hydrogens = 0;
   const Vec3f &center_pos = _mol.getAtomXyz(atom_idx);

   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
   {
      CenterNeighbor &n = nei[n_nei++];
      n.edge_idx = vertex.neiEdge(i);
      n.nei_idx = vertex.neiVertex(i);
      n.rank = _mol.possibleAtomNumberAndIsotope(n.nei_idx, 1, 0) ? 10000 : n.nei_idx;
      n.vec.diff(_mol.getAtomXyz(n.nei_idx), center_pos);
      // Only noted here, since it matters solely if the drawing turns out to mark a centre with
      // known configuration.
      if (!n.vec.normalize())
         zero_bond_length = true;

      int order = _mol.getBondOrder(n.edge_idx);
      if (order == 3 || order == AROMATIC_BOND_ORDER)
         return;
      if (directionFrom(_mol, atom_idx, n.edge_idx) == BaseMolecule::BOND_DIR_EITHER)
         have_either = true;
      if (isPlainHydrogen(_mol, n.nei_idx))
         n_pure_hydrogens++;
   }

   bool possible_implicit_h = false;
   bool possible_lone_pair = false;
   if (!isPossibleStereocenter(atom_idx, &possible_implicit_h, &possible_lone_pair))
      return;

   _Atom center;
   center.group = 1;

   // One wavy bond from this atom makes the configuration unknown, whatever the other bonds say.
   // The pyramid then only lists the neighbours.
   if (have_either)
   {
      center.type = STEREO_TYPE_ANY;
      for (int k = 0; k < 4; k++)
         center.pyramid[k] = (k < n_nei) ? nei[k].nei_idx : -1;
   }
   else
   {
      center.type = STEREO_TYPE_ABS;

      // stable by rank: equal ranks keep neighbour order
      for (int i = 1; i < n_nei; i++)
         for (int j = i; j > 0 && nei[j].rank < nei[j - 1].rank; j--)
         {
            CenterNeighbor tmp = nei[j];
            nei[j] = nei[j - 1];
            nei[j - 1] = tmp;
         }

      int dirs[4];
      for (int k = 0; k < n_nei; k++)
         dirs[k] = directionFrom(_mol, atom_idx, nei[k].edge_idx);

      if (degree == 4)
      {
         // The first wedged bond in rank order is the reference against which the others are
         // checked; without one, the drawing states no configuration.
         int main_dir = -1;
         for (int k = 0; k < 4; k++)
            if (dirs[k] == BaseMolecule::BOND_DIR_UP || dirs[k] == BaseMolecule::BOND_DIR_DOWN)
            {
               main_dir = k;
               break;
            }
         if (main_dir == -1)
            return;
         int d = (dirs[main_dir] == BaseMolecule::BOND_DIR_UP) ? 1 : -1;

         if (zero_bond_length)
            throw Error("zero bond length");
         if (n_pure_hydrogens > 1)
            throw Error("%d hydrogens near stereocenter", n_pure_hydrogens);

         // Finds the bond across from the reference, with one of the two remaining bonds on each
         // side. In a drawn cross, opposite bonds point the same way in depth and side bonds the
         // other way.
         int opposite = -1;
         int side1 = -1;
         int side2 = -1;
         for (int k = 1; k < 4; k++)
         {
            int o = (main_dir + k) % 4;
            int i1 = (main_dir + (k == 1 ? 2 : 1)) % 4;
            int i2 = (main_dir + (k == 3 ? 2 : 3)) % 4;
            int xyz_sum = _xyzzy(nei[main_dir].vec, nei[o].vec, nei[i1].vec) +
                          _xyzzy(nei[main_dir].vec, nei[o].vec, nei[i2].vec);
            // 3 is one bond inside the angle and one outside (1 + 2); 12 is one on each side of a
            // straight line (4 + 8). Other sums, such as 4 for both outside, mean that o is a side
            // bond.
            if (xyz_sum == 3 || xyz_sum == 12)
            {
               opposite = o;
               side1 = i1;
               side2 = i2;
               break;
            }
         }
         if (opposite == -1)
            throw Error("internal error: can not find opposite bond");

         // 3 minus a direction exchanges up and down, so this catches opposite bonds that
         // contradict each other. An unmarked opposite bond is accepted.
         if (dirs[opposite] == 3 - dirs[main_dir])
            throw Error("stereo types of the opposite bonds mismatch");
         if (dirs[side1] == dirs[main_dir] || dirs[side2] == dirs[main_dir])
            throw Error("stereo types of non-opposite bonds match");

         int s = _sign(nei[0].vec, nei[1].vec, nei[2].vec);
         // The reference and its opposite lean one way and the side bonds the other. So t is 1 if
         // the fourth neighbour shares the reference's direction and -1 if it leans against it.
         int t = (main_dir == 3 || opposite == 3) ? 1 : -1;

         center.pyramid[0] = nei[0].nei_idx;
         center.pyramid[3] = nei[3].nei_idx;
         // The product is 1 if the first three run counterclockwise as seen from the fourth. An up
         // wedge to the fourth and a counterclockwise triangle give 1 * 1 * 1 and keep the order;
         // the same wedge on a side pair gives t = -1 and swaps the middle two.
         if (s * d * t == 1)
         {
            center.pyramid[1] = nei[1].nei_idx;
            center.pyramid[2] = nei[2].nei_idx;
         }
         else
         {
            center.pyramid[1] = nei[2].nei_idx;
            center.pyramid[2] = nei[1].nei_idx;
         }
      }
      else
      {
         int n_up = 0;
         int n_down = 0;
         for (int k = 0; k < 3; k++)
         {
            if (dirs[k] == BaseMolecule::BOND_DIR_UP)
               n_up++;
            else if (dirs[k] == BaseMolecule::BOND_DIR_DOWN)
               n_down++;
         }
         if (n_up == 0 && n_down == 0)
            return;

         // Looks for a bond lying inside the angle of the other two, which happens when all three
         // point into one half of the plane. At most one then acts as the middle bond.
         int x1 = _xyzzy(nei[1].vec, nei[2].vec, nei[0].vec);
         int x2 = _xyzzy(nei[2].vec, nei[0].vec, nei[1].vec);
         int x3 = _xyzzy(nei[0].vec, nei[1].vec, nei[2].vec);

         int middle = -1;
         if (x3 == 1)
            middle = 2;
         else if (x2 == 1)
            middle = 1;
         else if (x1 == 1)
            middle = 0;

         int w;
         if (middle != -1)
         {
            int side1 = (middle + 1) % 3;
            int side2 = (middle + 2) % 3;
            int dm = dirs[middle];
            if (dm != 0)
            {
               if (dirs[side1] == dm || dirs[side2] == dm)
                  throw Error("directions of neighbor stereo bonds match");
               // A wedge on the middle bond counts opposite to one on an outer bond, so an up
               // wedge here gives -1 where elsewhere it gives 1.
               w = (dm == BaseMolecule::BOND_DIR_UP) ? -1 : 1;
            }
            else
            {
               int d1 = dirs[side1];
               int d2 = dirs[side2];
               // Both outer bonds lean the same way, so if both are marked they must agree; one
               // mark is enough.
               if (d1 != 0 && d2 != 0 && d1 != d2)
                  throw Error("directions of opposite stereo bonds do not match");
               if (d1 == 0 && d2 == 0)
                  return;
               int side_dir = (d1 != 0) ? d1 : d2;
               w = (side_dir == BaseMolecule::BOND_DIR_DOWN) ? -1 : 1;
            }
         }
         else
         {
            if (x1 != 2 && x2 != 2 && x3 != 2)
               throw Error("degenerate case for 3 bonds near stereoatom");
            // With the bonds spread around the centre, an up and a down wedge together do not tell
            // on which side the fourth substituent lies.
            if (n_up > 0 && n_down > 0)
               throw Error("one bond up, one bond down -- indefinite case");
            // Three equal wedges are accepted only if a lone pair can take the fourth place, as
            // for an amine drawn as a pyramid.
            if (!possible_lone_pair)
            {
               if (n_up == 3)
                  throw Error("all 3 bonds up near stereoatom");
               if (n_down == 3)
                  throw Error("all 3 bonds down near stereoatom");
            }
            w = (n_down > 0) ? -1 : 1;
         }

         if (zero_bond_length)
            throw Error("zero bond length");
         // An explicit hydrogen next to an implicit one would make two equal substituents; beside
         // a lone pair it is allowed.
         if (n_pure_hydrogens > 0 && !possible_lone_pair)
            throw Error("have hydrogen(s) besides implicit hydrogen near stereocenter");

         int s = _sign(nei[0].vec, nei[1].vec, nei[2].vec);
         center.pyramid[0] = nei[0].nei_idx;
         center.pyramid[3] = -1;
         // The absent substituent points away from the wedged side, so the visible turn is
         // reversed as seen from it. An up wedge (w = 1) on a counterclockwise triangle (s = 1)
         // therefore swaps the middle two.
         if (w != s)
         {
            center.pyramid[1] = nei[1].nei_idx;
            center.pyramid[2] = nei[2].nei_idx;
         }
         else
         {
            center.pyramid[1] = nei[2].nei_idx;
            center.pyramid[2] = nei[1].nei_idx;
         }
      }
   }

   // Reports the directions that start at this atom, so the caller can tell which wedges
   // contributed to a centre.
   if (sensible_bonds_out != nullptr)
      for (int k = 0; k < n_nei; k++)
         if (directionFrom(_mol, atom_idx, nei[k].edge_idx) != 0)
            sensible_bonds_out[nei[k].edge_idx] = 1;

   // Stored last, so an error or early return above leaves no half-built record.
   _stereocenters.insert(atom_idx, center);
}

// --- wedges from stored centres ---------------------------------------------

void MoleculeStereocenters::markBonds()
{
   for (int i = _stereocenters.begin(); i != _stereocenters.end(); i = _stereocenters.next(i))
      markBond(_stereocenters.key(i));
}

// Chooses one bond of the centre and gives it the direction that encodes the pyramid. It is the
// counterpart of _buildOneCenter() and has to use the same sign rules.
void MoleculeStereocenters::markBond(int atom_idx)
{
   const _Atom *center = _stereocenters.at2(atom_idx);
   if (center == nullptr)
      return;

   const Vertex &vertex = _mol.getVertex(atom_idx);
   int cand[4] = {-1, -1, -1, -1};
   int size = 0;
   if (center->type == STEREO_TYPE_ANY)
   {
      for (int i = vertex.neiBegin(); i != vertex.neiEnd() && size < 4; i = vertex.neiNext(i))
         cand[size++] = vertex.neiVertex(i);
   }
   else
   {
      memcpy(cand, center->pyramid, 4 * sizeof(int));
      size = (cand[3] == -1) ? 3 : 4;
   }

   // Old directions on the centre's bonds are cleared first, or they could contradict the new
   // wedge.
   for (int k = 0; k < size; k++)
   {
      int edge = _mol.findEdgeIndex(atom_idx, cand[k]);
      if (edge != -1)
         _mol.setBondDirection(edge, 0);
   }

   // Parity of the turns applied to a four-entry list: 1 for even, -1 for odd.
   int f = 1;
   int chosen_edge = -1;
   // Each tier is looser than the one before or drops a condition: terminal atoms, chain bonds to
   // non-centres, non-centres, chain bonds, then any bond. A bond stores a single direction, so
   // bonds shared with another centre are left for late.
   for (int tier = 1; tier <= 5 && chosen_edge == -1; tier++)
   {
      for (int attempt = 0; attempt < size; attempt++)
      {
         // The candidate is the last entry, and the list is turned to try the next. {1, 2, 3, 4}
         // is tried in the order 4, 1, 2, 3.
         int nei = cand[size - 1];
         int edge = _mol.findEdgeIndex(atom_idx, nei);
         if (edge != -1)
         {
            bool ok;
            switch (tier)
            {
            case 1:
               ok = _mol.getVertex(nei).degree() == 1;
               break;
            case 2:
               ok = _mol.getBondTopology(edge) == EDGE_TOPOLOGY_CHAIN && !exists(nei);
               break;
            case 3:
               ok = !exists(nei);
               break;
            case 4:
               ok = _mol.getBondTopology(edge) == EDGE_TOPOLOGY_CHAIN;
               break;
            default:
               ok = true;
            }
            if (ok)
            {
               chosen_edge = edge;
               break;
            }
         }

         if (size >= 3)
            _rotatePyramid(cand);
         else
         {
            // a short list of an either-centre: plain cycle
            int first = cand[0];
            for (int k = 0; k + 1 < size; k++)
               cand[k] = cand[k + 1];
            cand[size - 1] = first;
         }
         // Four-cycles are odd and three-cycles even, so only four entries flip the parity. A
         // whole tier makes four turns, which restores both the list and f for the next tier.
         if (size == 4)
            f = -f;
      }
   }

   if (chosen_edge == -1)
      throw Error("no bond can be marked");

   // A direction belongs to the bond's begin atom, so the bond must start at the centre before it
   // is marked.
   if (_mol.getEdge(chosen_edge).begin != atom_idx)
      _mol.swapEdgeEnds(chosen_edge);

   if (center->type == STEREO_TYPE_ANY)
   {
      _mol.setBondDirection(chosen_edge, BaseMolecule::BOND_DIR_EITHER);
      return;
   }

   Vec3f vecs[4];
   const Vec3f &center_pos = _mol.getAtomXyz(atom_idx);
   for (int k = 0; k < size; k++)
   {
      vecs[k].diff(_mol.getAtomXyz(cand[k]), center_pos);
      if (!vecs[k].normalize())
         throw Error("zero bond length");
   }

   // The list is in its turned order here, with the marked neighbour last. With four entries, s *
   // f makes up for the turns: {1, 2, 3, 4} unturned, with 1, 2, 3 counterclockwise, gives an up
   // wedge to 4.
   int s = _sign(vecs[0], vecs[1], vecs[2]);
   int dir;
   if (size == 4)
      dir = (s * f == 1) ? BaseMolecule::BOND_DIR_UP : BaseMolecule::BOND_DIR_DOWN;
   else
   {
      // g is -1 if the marked bond lies between the other two, 1 if another bond is the middle
      // one, and 0 if the three are spread around. The middle bond needs the opposite wedge, as in
      // _buildOneCenter().
      int g = 0;
      if (_xyzzy(vecs[1], vecs[0], vecs[2]) == 1)
         g = -1;
      else if (_xyzzy(vecs[2], vecs[1], vecs[0]) == 1 || _xyzzy(vecs[0], vecs[2], vecs[1]) == 1)
         g = 1;

      if (g != 0)
         dir = (g * s == 1) ? BaseMolecule::BOND_DIR_DOWN : BaseMolecule::BOND_DIR_UP;
      else
         dir = (s == 1) ? BaseMolecule::BOND_DIR_DOWN : BaseMolecule::BOND_DIR_UP;
   }
   _mol.setBondDirection(chosen_edge, dir);
}

// --- perception from 3D coordinates -----------------------------------------

int MoleculeStereocenters::_onPlane(const Vec3f &v1, const Vec3f &v2, const Vec3f &v3, const Vec3f &v)
{
   // Returns 0 if v lies flat among the three points, else the side from which they are seen: -1
   // if they run counterclockwise from v and 1 if clockwise.
   Vec3f a, b, c;
   a.diff(v1, v);
   b.diff(v2, v);
   c.diff(v3, v);
   a.normalize();
   b.normalize();
   c.normalize();

   // a position on top of v has no direction: treat the four as flat
   float angle_ab, angle_bc, angle_ac;
   if (!Vec3f::angle(a, b, angle_ab) || !Vec3f::angle(b, c, angle_bc) || !Vec3f::angle(a, c, angle_ac))
      return 0;

   const float two_pi = 6.2831855f;
   // Around a flat point the three angles add up to a full turn. The centre of a regular
   // tetrahedron gives 3 * 109.5, about 328 degrees, well outside the 0.1 radian margin.
   if (std::fabs(angle_ab + angle_bc + angle_ac - two_pi) < 0.1f)
      return 0;

   Vec3f bc;
   bc.cross(b, c);
   return Vec3f::dot(a, bc) > 0 ? 1 : -1;
}

void MoleculeStereocenters::buildFrom3dCoordinates()
{
   if (_isQuery())
      return;
   if (!BaseMolecule::hasZCoord(_mol))
      return;

   // Perception starts from scratch, but only after the checks above, so a query or a molecule
   // without z coordinates keeps its records.
   _stereocenters.clear();

   for (int i = _mol.vertexBegin(); i != _mol.vertexEnd(); i = _mol.vertexNext(i))
   {
      // an atom whose valence the rules cannot tell is no centre to perceive
      bool possible = false;
      try
      {
         possible = isPossibleStereocenter(i);
      }
      catch (Exception &)
      {
      }
      if (!possible)
         continue;

      int pyramid[4];
      try
      {
         // An atom that has no valid pyramid, such as one with two plain hydrogens, is passed over
         // and does not stop the rest.
         _restorePyramid(i, pyramid, false);
      }
      catch (Exception &)
      {
         continue;
      }

      const Vec3f &center = _mol.getAtomXyz(i);
      Vec3f nei_coords[4];
      for (int k = 0; k < 3; k++)
         nei_coords[k] = _mol.getAtomXyz(pyramid[k]);

      if (pyramid[3] == -1)
      {
         // Three bonds in one plane with the centre do not tell on which side the absent
         // substituent would be.
         if (_onPlane(nei_coords[0], nei_coords[1], nei_coords[2], center) == 0)
            continue;

         // the missing substituent stands opposite the mean of the three bonds
         Vec3f mean;
         for (int k = 0; k < 3; k++)
         {
            Vec3f u;
            u.diff(nei_coords[k], center);
            u.normalize();
            mean.add(u);
         }
         mean.negate();
         mean.normalize();
         nei_coords[3].sum(center, mean);
      }
      else
         nei_coords[3] = _mol.getAtomXyz(pyramid[3]);

      int sign = _onPlane(nei_coords[0], nei_coords[1], nei_coords[2], nei_coords[3]);
      if (sign == 0)
         continue;
      // Sign 1 means that the sorted pyramid runs clockwise from its fourth place, so its mirror
      // is stored. add() rebuilds the same sorted order, which keeps this sign valid.
      add(i, STEREO_TYPE_ABS, 0, sign == 1);
   }

   // Centres that the molecule's symmetry makes meaningless (two equal
   // substituents, for one) are dropped. Undeterminable hydrogen counts must
   // not fail a load here, hence allow_undefined.
   MoleculeAutomorphismSearch search;
   search.detect_invalid_stereocenters = true;
   search.allow_undefined = true;
   // Runs after all centres are recorded, because whether one centre is meaningful can depend on
   // the others.
   search.process(_mol.asMolecule());

   // Walks the atoms and not the centres, so removing a record does not disturb the iteration.
   for (int i = _mol.vertexBegin(); i != _mol.vertexEnd(); i = _mol.vertexNext(i))
      if (exists(i) && search.invalidStereocenter(i))
         remove(i);
}

} // namespace tavrel
