/*
 * Keeps a record per bond index (a parity, four substituent atoms and an ignored flag) and fills
 * it from coordinates, from direction marks on neighbouring bonds or from another molecule's
 * records. Slots 0 and 1 hold neighbours of the bond's begin atom, slots 2 and 3 those of its end
 * atom, with -1 for an empty slot; the parity says whether slots 0 and 2 lie on the same side. The
 * builders first test a bond with isGeomStereoBond, then order its pairs with sortSubstituents,
 * and only then derive the parity, because it has meaning only for a fixed slot order. Later code
 * relies on 3 - parity exchanging cis and trans whenever one pair is swapped.
 */
#include "molecule/molecule_cis_trans.h"

#include <cmath>
#include <cstring>

#include "foundation/vec3f.h"
#include "molecule/base_molecule.h"

namespace tavrel
{

IMPL_ERROR(MoleculeCisTrans, "cis-trans");

MoleculeCisTrans::MoleculeCisTrans(BaseMolecule &mol) : _mol(mol)
{
}

MoleculeCisTrans::~MoleculeCisTrans()
{
}

void MoleculeCisTrans::clear()
{
   _bonds.clear();
}

// True as soon as there is a record, even if no bond has a parity; count() answers the stricter
// question.
bool MoleculeCisTrans::exists() const
{
   return _bonds.size() > 0;
}

int MoleculeCisTrans::count() const
{
   // records of removed bonds stay behind with whatever they held: count
   // the molecule's bonds only
   int n = 0;
   for (int i = _mol.edgeBegin(); i != _mol.edgeEnd(); i = _mol.edgeNext(i))
      if (getParity(i) != 0)
         n++;
   return n;
}

// Ensures that indices 0 to bond_idx have records, clearing the new ones. An argument of -1, as
// edgeEnd() - 1 gives when edgeEnd() is 0, adds nothing.
void MoleculeCisTrans::_growTo(int bond_idx)
{
   while (_bonds.size() <= bond_idx)
      _bonds.push().clear();
}

// A bond past the end of the records reads as 0, so bonds added after the records were built need
// no registration to be queried.
int MoleculeCisTrans::getParity(int bond_idx) const
{
   if (bond_idx >= _bonds.size())
      return 0;
   return _bonds[bond_idx].parity;
}

// Changes the parity alone. Code that maps or copies a non-zero parity also reads the
// substituents, so these must be set as well.
void MoleculeCisTrans::setParity(int bond_idx, int parity)
{
   _growTo(bond_idx);
   _bonds[bond_idx].parity = parity;
}

bool MoleculeCisTrans::isIgnored(int bond_idx) const
{
   if (bond_idx >= _bonds.size())
      return false;
   return _bonds[bond_idx].ignored != 0;
}

// The parity is dropped together with setting the flag, matching build(), which leaves excluded
// bonds at parity 0.
void MoleculeCisTrans::ignore(int bond_idx)
{
   _growTo(bond_idx);
   _bonds[bond_idx].parity = 0;
   _bonds[bond_idx].ignored = 1;
}

// The bond must already have a record: unlike getParity() there is no default for an index past
// the end. The pointer leads into the live record, so later changes to that record show through
// it.
const int *MoleculeCisTrans::getSubstituents(int bond_idx) const
{
   return _bonds[bond_idx].substituents;
}

void MoleculeCisTrans::registerBond(int bond_idx)
{
   // readers register one new bond after the other
   if (bond_idx == _bonds.size())
   {
      _bonds.push().clear();
      return;
   }
   _growTo(bond_idx);
   // a reused bond index must not carry the substituents of its old bond
   _bonds[bond_idx].clear();
}

// Leaves the parity at 0 for the caller to fill in. On false the record still exists and may hold
// some substituents, so the result, not the slots, tells whether the bond qualifies.
bool MoleculeCisTrans::registerBondAndSubstituents(int bond_idx)
{
   registerBond(bond_idx);
   _Bond &bond = _bonds[bond_idx];
   // Coordinates are not consulted here, so bonds read from a format without them can qualify.
   if (!isGeomStereoBond(_mol, bond_idx, bond.substituents, false))
      return false;
   return sortSubstituents(_mol, bond.substituents, nullptr);
}

// The record is wiped by registerBond(), so parity and substituents must be written after it. The
// substituents are stored in the order given, and the parity must refer to that order.
void MoleculeCisTrans::add(int bond_idx, const int substituents[4], int parity)
{
   registerBond(bond_idx);
   setParity(bond_idx, parity);
   memcpy(_bonds[bond_idx].substituents, substituents, 4 * sizeof(int));
}

// Collects the substituents afresh from the graph and leaves the parity as it is, so the stored
// parity must already refer to the sorted order. The bond needs an existing record.
void MoleculeCisTrans::restoreSubstituents(int bond_idx)
{
   _Bond &bond = _bonds[bond_idx];
   if (!isGeomStereoBond(_mol, bond_idx, bond.substituents, false))
      throw Error("restoreSubstituents(): not a cis-trans bond");
   if (!sortSubstituents(_mol, bond.substituents, nullptr))
      throw Error("can't sort restored substituents");
}

// --- geometry ----------------------------------------------------------------

int MoleculeCisTrans::sameside(const Vec3f &beg, const Vec3f &end, const Vec3f &nei_beg, const Vec3f &nei_end)
{
   // Returns 1 for the same side, -1 for opposite sides and 0 when undecided. With beg (0,0,0),
   // end (1,0,0) and nei_beg (-0.5,0.9,0), norm becomes (0,1,0); nei_end (1.5,0.9,0) then gives 1
   // and (1.5,-0.9,0) gives -1.
   Vec3f norm, norm_cross;
   Vec3f diff, norm_beg, norm_end;

   diff.diff(beg, end);
   norm_beg.diff(nei_beg, beg);

   // the part of the first neighbour's offset across the bond line
   norm_cross.cross(diff, norm_beg);
   // The second cross product turns the plane's normal back into the plane: a vector perpendicular
   // to the bond, pointing to the first neighbour's side. It is zero when the bond has no length
   // or the neighbour lies on its line, and then no side exists.
   norm.cross(norm_cross, diff);
   if (!norm.normalize())
      return 0;

   norm_end.diff(nei_end, end);
   if (!norm_beg.normalize())
      return 0;
   if (!norm_end.normalize())
      return 0;

   // Both factors are unit vectors, so in a planar arrangement each product is the sine of the
   // neighbour's angle to the bond line, signed by side. The 0.1 limit is an angle of about 5.7
   // degrees.
   float prod_beg = Vec3f::dot(norm_beg, norm);
   float prod_end = Vec3f::dot(norm_end, norm);

   // a neighbour too close to the bond line decides nothing
   if (std::fabs(prod_beg) < 0.1f || std::fabs(prod_end) < 0.1f)
      return 0;

   return (prod_beg * prod_end > 0) ? 1 : -1;
}

// The squared length of the cross product of two unit vectors is the squared sine of their angle,
// so 0.01 corresponds to the 0.1 limit in sameside(). Coinciding atoms count as collinear, which
// makes isGeomStereoBond() reject the bond.
bool MoleculeCisTrans::sameline(const Vec3f &beg, const Vec3f &end, const Vec3f &nei_beg)
{
   Vec3f norm_diff, norm_beg;
   norm_diff.diff(beg, end);
   if (!norm_diff.normalize())
      return true;
   norm_beg.diff(nei_beg, beg);
   if (!norm_beg.normalize())
      return true;

   Vec3f cross;
   cross.cross(norm_diff, norm_beg);
   return cross.lengthSqr() < 0.01f;
}

int MoleculeCisTrans::_sameside(BaseMolecule &mol, int beg, int end, int nei_beg, int nei_end)
{
   return sameside(mol.getAtomXyz(beg), mol.getAtomXyz(end), mol.getAtomXyz(nei_beg), mol.getAtomXyz(nei_end));
}

bool MoleculeCisTrans::_sameline(BaseMolecule &mol, int beg, int end, int nei_beg)
{
   return sameline(mol.getAtomXyz(beg), mol.getAtomXyz(end), mol.getAtomXyz(nei_beg));
}

// --- which bonds and in which order ----------------------------------------

bool MoleculeCisTrans::isGeomStereoBond(BaseMolecule &mol, int bond_idx, int *substituents, bool have_xyz)
{
   // Tests with "possible" orders and elements, so a query bond qualifies when its constraints
   // allow a double bond. A false result may come after the caller's substituents were partly
   // written.
   if (!mol.possibleBondOrder(bond_idx, 2))
      return false;

   const Edge &edge = mol.getEdge(bond_idx);
   int beg = edge.begin;
   int end = edge.end;

   // Each end must be able to be carbon, nitrogen, silicon or germanium, and must not be an
   // R-site.
   const int elements[] = {6, 7, 14, 32};
   for (int atom : {beg, end})
   {
      bool allowed = false;
      for (int element : elements)
         if (mol.possibleAtomNumber(atom, element))
         {
            allowed = true;
            break;
         }
      if (!allowed || mol.isRSite(atom))
         return false;
   }

   // Degree 2 or 3 means one or two neighbours besides the partner. This guarantees a first
   // substituent on each side and keeps the filling loop below within its two slots.
   const Vertex &beg_vertex = mol.getVertex(beg);
   const Vertex &end_vertex = mol.getVertex(end);
   if (beg_vertex.degree() < 2 || beg_vertex.degree() > 3)
      return false;
   if (end_vertex.degree() < 2 || end_vertex.degree() > 3)
      return false;

   int local[4];
   int *subst = (substituents != nullptr) ? substituents : local;
   subst[0] = subst[1] = subst[2] = subst[3] = -1;

   for (int side = 0; side < 2; side++)
   {
      const Vertex &vertex = (side == 0) ? beg_vertex : end_vertex;
      int partner = (side == 0) ? end : beg;
      int slot = side * 2;
      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      {
         int nei = vertex.neiVertex(i);
         if (nei == partner)
            continue;
         // A neighbour bond that cannot be single, such as the second double bond of an allene,
         // disqualifies the whole bond.
         if (!mol.possibleBondOrder(vertex.neiEdge(i), 1))
            return false;
         // Neighbours go in by iteration order, so only slots 1 and 3 can remain -1 here. The
         // coordinate checks below depend on this when they use slots 0 and 2 untested.
         subst[slot++] = nei;
      }
   }

   // a double bond in a three-membered ring
   for (int i = 0; i < 2; i++)
      for (int j = 2; j < 4; j++)
         if (subst[i] != -1 && subst[i] == subst[j])
            return false;

   if (!have_xyz)
      return true;

   // Two substituents on one end must lie on opposite sides; an undecided 0 is rejected too. One
   // of them is measured from the far end of the bond, which does not change its side because both
   // ends lie on the bond line.
   if (subst[1] != -1 && _sameside(mol, beg, end, subst[0], subst[1]) != -1)
      return false;
   if (_sameline(mol, beg, end, subst[0]))
      return false;
   if (subst[3] != -1 && _sameside(mol, beg, end, subst[2], subst[3]) != -1)
      return false;
   if (_sameline(mol, beg, end, subst[2]))
      return false;

   return true;
}

// An isotope-labelled hydrogen does not count, so an end carrying H and deuterium still has two
// different substituents.
bool MoleculeCisTrans::_pureH(BaseMolecule &mol, int atom_idx)
{
   return mol.getAtomNumber(atom_idx) == 1 && mol.getAtomIsotope(atom_idx) == 0;
}

bool MoleculeCisTrans::_commonHasLonePair(BaseMolecule &mol, int v1, int v2)
{
   if ((v1 == -1) == (v2 == -1))
      return false;

   const Vertex &vertex = mol.getVertex(v1 != -1 ? v1 : v2);
   if (vertex.degree() == 0)
      return false;
   int common = vertex.neiVertex(vertex.neiBegin());
   return mol.getAtomNumber(common) == 7 && mol.getAtomCharge(common) == 0;
}

// Puts the lower atom index first in each pair and an empty slot last. It returns false, before
// touching the slots, when an end has no substituent or two hydrogens. *parity_changed is written
// only on success.
bool MoleculeCisTrans::sortSubstituents(BaseMolecule &mol, int *substituents, bool *parity_changed)
{
   if (substituents[0] == -1 && substituents[1] == -1)
      return false;
   if (substituents[2] == -1 && substituents[3] == -1)
      return false;

   bool h[4];
   for (int k = 0; k < 4; k++)
      h[k] = substituents[k] != -1 && _pureH(mol, substituents[k]);

   // In a query an absent substituent means only that nothing is specified, so it is not taken for
   // a hydrogen.
   if (!mol.isQueryMolecule())
   {
      // an absent substituent is an implicit hydrogen unless the end is a
      // neutral nitrogen, whose lone pair takes the place
      for (int k = 0; k < 4; k += 2)
         if (!_commonHasLonePair(mol, substituents[k], substituents[k + 1]))
         {
            if (substituents[k] == -1)
               h[k] = true;
            if (substituents[k + 1] == -1)
               h[k + 1] = true;
         }
   }

   if ((h[0] && h[1]) || (h[2] && h[3]))
      return false;

   bool changed = false;
   for (int k = 0; k < 4; k += 2)
   {
      int &first = substituents[k];
      int &second = substituents[k + 1];
      if (second == -1)
         continue;
      if (first == -1 || second < first)
      {
         int tmp = first;
         first = second;
         second = tmp;
         // Toggled rather than set, since two swaps cancel: {7,3,5,9} becomes {3,7,5,9} and
         // reports a change, while {7,3,9,5} becomes {3,7,5,9} and reports none.
         changed = !changed;
      }
   }

   if (parity_changed != nullptr)
      *parity_changed = changed;
   return true;
}

// --- builders -----------------------------------------------------------------

void MoleculeCisTrans::build(const int *exclude_bonds)
{
   // Derives the parities from atom coordinates, discarding earlier records. All records are made
   // before the loop, so each edge index can be used directly. exclude_bonds may be null,
   // otherwise it is indexed by bond.
   clear();
   _growTo(_mol.edgeEnd() - 1);

   for (int i = _mol.edgeBegin(); i != _mol.edgeEnd(); i = _mol.edgeNext(i))
   {
      _Bond &bond = _bonds[i];
      int *subst = bond.substituents;
      if (!isGeomStereoBond(_mol, i, subst, true))
         continue;

      // Only bonds that pass the geometric test get the ignored flag; their substituents stay
      // unsorted and their parity 0.
      if (exclude_bonds != nullptr && exclude_bonds[i] != 0)
      {
         bond.ignored = 1;
         continue;
      }

      if (!sortSubstituents(_mol, subst, nullptr))
         continue;

      const Edge &edge = _mol.getEdge(i);
      // Must follow the sorting, because the parity describes whichever atoms end up in slots 0
      // and 2. An undecided side leaves the parity at 0.
      int side = _sameside(_mol, edge.begin, edge.end, subst[0], subst[2]);
      if (side == 1)
         bond.parity = CIS_PARITY;
      else if (side == -1)
         bond.parity = TRANS_PARITY;
   }
}

// dirs is indexed by bond: 0 means no mark, and 1 and 2 are the two directions. For C/C=C/C with
// both marks 1, the first bond starts at the substituent and reads outwards as 2, the last reads
// as 1; the codes differ, so the bond is trans.
void MoleculeCisTrans::buildFromSmiles(const int *dirs)
{
   clear();
   _growTo(_mol.edgeEnd() - 1);

   for (int i = _mol.edgeBegin(); i != _mol.edgeEnd(); i = _mol.edgeNext(i))
   {
      if (!registerBondAndSubstituents(i))
         continue;

      int subst[4];
      getSubstituents_All(i, subst);

      const Edge &edge = _mol.getEdge(i);
      int codes[4] = {0, 0, 0, 0};
      for (int k = 0; k < 4; k++)
      {
         if (subst[k] == -1)
            continue;
         int end_atom = (k < 2) ? edge.begin : edge.end;
         int nei_edge = _mol.findEdgeIndex(end_atom, subst[k]);
         int mark = dirs[nei_edge];
         if (mark == 0)
            continue;
         // the mark as read from the double-bond atom outwards
         codes[k] = (_mol.getEdge(nei_edge).begin == end_atom) ? mark : 3 - mark;
      }

      // Equal outward marks would put both substituents of one end on the same side, which is
      // contradictory, so the bond gets no parity.
      if (codes[0] != 0 && codes[0] == codes[1])
         continue;
      if (codes[2] != 0 && codes[2] == codes[3])
         continue;
      // Without a mark on each end the relative side is unknown.
      if ((codes[0] == 0 && codes[1] == 0) || (codes[2] == 0 && codes[3] == 0))
         continue;

      // The mark on the second substituent is carried over to the first, which lies on the other
      // side: code 1 in slot 1 means code 2 in slot 0. If both were marked they already differ, so
      // overwriting changes nothing.
      if (codes[1] != 0)
         codes[0] = 3 - codes[1];
      if (codes[3] != 0)
         codes[2] = 3 - codes[3];

      _bonds[i].parity = (codes[0] == codes[2]) ? CIS_PARITY : TRANS_PARITY;
   }
}

// Places an explicit plain hydrogen in the second slot unless it already occupies the first. The
// same hydrogen in both slots means a corrupt record and throws.
void MoleculeCisTrans::_fillAtomExplicitHydrogens(int atom_idx, int substituents[2]) const
{
   const Vertex &vertex = _mol.getVertex(atom_idx);
   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
   {
      int nei = vertex.neiVertex(i);
      if (!_pureH(_mol, nei))
         continue;
      if (substituents[0] == nei)
      {
         if (substituents[1] == nei)
            throw Error("internal error in _fillAtomExplicitHydrogens");
         continue;
      }
      substituents[1] = nei;
   }
}

// The copy is not sorted again after hydrogens are added, so slots 0 and 2 keep their atoms and
// the stored parity still applies.
void MoleculeCisTrans::getSubstituents_All(int bond_idx, int substituents[4]) const
{
   memcpy(substituents, _bonds[bond_idx].substituents, 4 * sizeof(int));
   const Edge &edge = _mol.getEdge(bond_idx);
   _fillAtomExplicitHydrogens(edge.begin, substituents);
   _fillAtomExplicitHydrogens(edge.end, substituents + 2);
}

// --- edits ----------------------------------------------------------------------

void MoleculeCisTrans::registerUnfoldedHydrogen(int atom_idx, int hydrogen_idx)
{
   // The hydrogen takes the empty second slot of its end. Slots 0 and 2, which define the parity,
   // are untouched, so the parity needs no change.
   const Vertex &vertex = _mol.getVertex(atom_idx);
   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
   {
      int bond_idx = vertex.neiEdge(i);
      if (bond_idx >= _bonds.size() || _bonds[bond_idx].parity == 0)
         continue;
      int *subst = _bonds[bond_idx].substituents;
      const Edge &edge = _mol.getEdge(bond_idx);
      if (edge.begin == atom_idx && subst[1] == -1)
         subst[1] = hydrogen_idx;
      if (edge.end == atom_idx && subst[3] == -1)
         subst[3] = hydrogen_idx;
   }
}

bool MoleculeCisTrans::convertableToImplicitHydrogen(int hydrogen_idx) const
{
   const Vertex &h_vertex = _mol.getVertex(hydrogen_idx);
   if (h_vertex.degree() == 0)
      return true;

   int nei = h_vertex.neiVertex(h_vertex.neiBegin());
   const Vertex &vertex = _mol.getVertex(nei);
   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
   {
      int bond_idx = vertex.neiEdge(i);
      if (_mol.getBondOrder(bond_idx) != 2)
         continue;
      // Degree 2 is the double-bond partner plus this hydrogen, so removing it would leave the end
      // with no substituent; at degree 3 another one remains.
      if (getParity(bond_idx) != 0)
         // folding is safe only while another substituent defines the side
         return vertex.degree() != 2;
      return true;
   }
   return true;
}

void MoleculeCisTrans::flipBond(int atom_parent, int atom_from, int atom_to)
{
   // Call this while the bond between atom_parent and atom_from still exists, since a missing bond
   // throws just like one that has a parity itself.
   int parent_edge = _mol.findEdgeIndex(atom_parent, atom_from);
   if (parent_edge == -1 || getParity(parent_edge) != 0)
      throw Error("bond flipping with may cause stereobond destruction. Such functionality isn't implemented yet.");

   const int atoms[2] = {atom_parent, atom_from};
   const int replaced[2] = {atom_from, atom_parent};
   for (int side = 0; side < 2; side++)
   {
      const Vertex &vertex = _mol.getVertex(atoms[side]);
      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      {
         int bond_idx = vertex.neiEdge(i);
         if (getParity(bond_idx) == 0)
            continue;
         // The atom is replaced in its own slot and the parity is kept, so atom_to inherits the
         // side of the atom it replaces.
         int *subst = _bonds[bond_idx].substituents;
         for (int k = 0; k < 4; k++)
            if (subst[k] == replaced[side])
            {
               subst[k] = atom_to;
               break;
            }
      }
   }

   const Vertex &to_vertex = _mol.getVertex(atom_to);
   for (int i = to_vertex.neiBegin(); i != to_vertex.neiEnd(); i = to_vertex.neiNext(i))
   {
      int bond_idx = to_vertex.neiEdge(i);
      if (getParity(bond_idx) == 0)
         continue;
      int *subst = _bonds[bond_idx].substituents;
      // With sorted pairs the free place is the second slot of the end at atom_to. Filling it
      // leaves the defining first slot, and so the parity, as they were.
      int slot = (_mol.getEdge(bond_idx).begin == atom_to) ? 1 : 3;
      if (subst[slot] != -1)
         throw Error("Cannot flip bond if all substituents are present");
      subst[slot] = atom_parent;
   }
}

void MoleculeCisTrans::buildOnSubmolecule(BaseMolecule &super, const int *mapping)
{
   const MoleculeCisTrans &source = super.cis_trans;
   if (!source.exists())
      return;

   // mapping is indexed by atoms of super, with a negative value for atoms that are not carried
   // over.
   _growTo(_mol.edgeEnd() - 1);

   for (int i = super.edgeBegin(); i != super.edgeEnd(); i = super.edgeNext(i))
   {
      int image = Graph::findMappedEdge(super, _mol, i, mapping);
      if (image == -1)
         continue;

      // the source may be this very store: read the record before writing
      int parity = source.getParity(i);
      int ignored = source.isIgnored(i) ? 1 : 0;
      int subst[4] = {-1, -1, -1, -1};
      if (parity != 0)
         for (int k = 0; k < 4; k++)
         {
            int s = source._bonds[i].substituents[k];
            subst[k] = (s >= 0 && mapping[s] >= 0) ? mapping[s] : -1;
         }

      _Bond &bond = _bonds[image];
      bond.ignored = ignored;
      // The substituents of the target record are left alone here, as they have no meaning without
      // a parity.
      if (parity == 0)
      {
         bond.parity = 0;
         continue;
      }

      // Renumbering can reverse a pair. Substituents {2,5,7,-1} mapped by 2 to 9, 5 to 4 and 7 to
      // 6 become {9,4,6,-1}, sorted {4,9,6,-1}: one swap, so the parity is exchanged. If an end
      // loses all its substituents, the parity is dropped.
      bool changed = false;
      if (!sortSubstituents(_mol, subst, &changed))
         parity = 0;
      else if (changed)
         parity = 3 - parity;

      memcpy(bond.substituents, subst, 4 * sizeof(int));
      bond.parity = parity;
   }
}

// --- mappings -------------------------------------------------------------------

int MoleculeCisTrans::_getPairParity(int v1, int v2, const int *mapping, bool sort)
{
   // Gives -1 when the mapping reverses the index order of the pair, 1 when it keeps it, and 0
   // when neither atom is mapped, which leaves that side undefined.
   bool mapped1 = v1 >= 0 && mapping[v1] >= 0;
   bool mapped2 = v2 >= 0 && mapping[v2] >= 0;

   if (mapped1)
   {
      if (mapped2)
      {
         int m1 = mapping[v1];
         int m2 = mapping[v2];
         if ((m1 > m2 && v1 < v2) || (m1 < m2 && v1 > v2))
            return -1;
      }
      return 1;
   }

   if (!mapped2)
      return 0;
   // the only mapped substituent moves to the first place when sorted
   return sort ? -1 : 1;
}

// Reversals on both ends cancel, so only a product of -1 exchanges the parity. With substituents
// {1,4,6,8} mapped to {5,2,7,9} the first pair reverses and the second does not, and parity 1
// becomes 2.
int MoleculeCisTrans::applyMapping(int parity, const int *substituents, const int *mapping, bool sort)
{
   if (parity == 0)
      return 0;

   int p1 = _getPairParity(substituents[0], substituents[1], mapping, sort);
   int p2 = _getPairParity(substituents[2], substituents[3], mapping, sort);
   if (p1 == 0 || p2 == 0)
      return 0;
   if (p1 * p2 == -1)
      return 3 - parity;
   return parity;
}

int MoleculeCisTrans::getMappingParitySign(BaseMolecule &query, BaseMolecule &target, int bond_idx,
                                           const int *mapping)
{
   // Returns 1 when the configurations agree, -1 when they are opposite, -2 when only the query
   // has a parity, and 0 when there is nothing to compare.
   int query_parity = query.cis_trans.getParity(bond_idx);
   int target_edge = Graph::findMappedEdge(query, target, bond_idx, mapping);
   int target_parity = (target_edge == -1) ? 0 : target.cis_trans.getParity(target_edge);

   if (target_parity == 0)
      return (query_parity != 0) ? -2 : 0;

   const int *query_subst = query.cis_trans.getSubstituents(bond_idx);
   const int *target_subst = target.cis_trans.getSubstituents(target_edge);

   int images[4];
   for (int k = 0; k < 4; k++)
      images[k] = (query_subst[k] >= 0 && mapping[query_subst[k]] >= 0) ? mapping[query_subst[k]] : -1;

   // Only whether this count is odd or even matters. One mapped atom stands for each end, and each
   // time it sits in a second slot, in the query or in the target, the relation turns over once.
   int swaps = 0;
   int used[2];
   for (int side = 0; side < 2; side++)
   {
      int first = images[side * 2];
      if (first == -1)
      {
         first = images[side * 2 + 1];
         if (first == -1)
            return 0;
         swaps++;
      }
      used[side] = first;
   }

   for (int side = 0; side < 2; side++)
   {
      int atom = used[side];
      // Either first slot will do, because the query bond may map onto the target bond with its
      // ends exchanged, and the parity is the same read from both ends.
      if (atom == target_subst[0] || atom == target_subst[2])
         continue;
      if (atom == target_subst[1] || atom == target_subst[3])
         swaps++;
      else
         throw Error("Internal error in MoleculeCisTrans::getMappingParitySign: mapping is invalid");
   }

   // Trans counts as one more turn relative to cis. If both are trans and one representative sits
   // in a second target slot, the count is 3, so the result is -1.
   if (query_parity == TRANS_PARITY)
      swaps++;
   if (target_parity == TRANS_PARITY)
      swaps++;

   return (swaps % 2 == 0) ? 1 : -1;
}

bool MoleculeCisTrans::checkSub(BaseMolecule &query, BaseMolecule &target, const int *mapping)
{
   for (int i = query.edgeBegin(); i != query.edgeEnd(); i = query.edgeNext(i))
   {
      if (!query.bondStereoCare(i))
         continue;
      // Required because getMappingParitySign() adds a turn only for trans, so a query parity of 0
      // would be compared as if it were cis.
      if (query.cis_trans.getParity(i) == 0)
         throw Error("bond #%d has stereo-care flag, but is not cis-trans bond", i);
      // Both -1 and -2 reject the mapping; 0, returned when an end has no mapped substituent, lets
      // it pass.
      if (getMappingParitySign(query, target, i, mapping) < 0)
         return false;
   }
   return true;
}

bool MoleculeCisTrans::isRingTransBond(int bond_idx) const
{
   // Tells whether the ring continues on opposite sides of the bond, whatever slots its atoms
   // occupy. The bond needs a record, and a parity of 0 yields false.
   if (_mol.getBondTopology(bond_idx) != EDGE_TOPOLOGY_RING)
      throw Error("is RingTransBond(): not a ring bond given");

   const Edge &edge = _mol.getEdge(bond_idx);
   const int *subst = getSubstituents(bond_idx);
   int parity = getParity(bond_idx);

   auto ring_bond = [this](int atom, int nei) {
      if (nei == -1)
         return false;
      int e = _mol.findEdgeIndex(atom, nei);
      return e != -1 && _mol.getBondTopology(e) == EDGE_TOPOLOGY_RING;
   };

   // The parity describes slots 0 and 2, so it is exchanged once for each end whose ring atom is
   // in the second slot. A cis bond with ring atoms in slots 0 and 3 is therefore trans within the
   // ring. If both slots of an end are ring atoms, the first is used.
   if (!ring_bond(edge.begin, subst[0]))
   {
      if (!ring_bond(edge.begin, subst[1]))
         throw Error("unexpected: have not found ring substutient");
      parity = 3 - parity;
   }

   if (ring_bond(edge.end, subst[2]))
      return parity == TRANS_PARITY;
   if (ring_bond(edge.end, subst[3]))
      return 3 - parity == TRANS_PARITY;
   throw Error("unexpected: have not found ring substutient");
}

} // namespace tavrel
