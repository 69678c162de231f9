/*
 * Keeps the data that sits beside a molecule's graph (coordinates, highlighting, bond directions,
 * attachment points, S-groups) and derives chemical answers from the virtual atom getters. The
 * side arrays are indexed by the graph's atom and bond indices. Coordinates get an entry as each
 * atom is added, whereas highlights and directions grow only when set, so an index past their end
 * reads as the default. Graph slots can be reused after a removal, which is why adding an atom or
 * bond resets what its slot held.
 */
#include "molecule/base_molecule.h"

#include <cmath>

#include "graph/filter.h"

namespace tavrel
{

IMPL_ERROR(BaseMolecule, "molecule")

// --- S-group classes -------------------------------------------------------

BaseMolecule::SGroup::SGroup()
    : TAVREL_POOL_MEMBER_INIT(atoms), TAVREL_POOL_MEMBER_INIT(bonds), TAVREL_POOL_MEMBER_INIT(brackets)
{
   // lent buffers come back with their last contents
   atoms.clear();
   bonds.clear();
   brackets.clear();
}

BaseMolecule::SGroup::~SGroup()
{
}

// The base constructor has already emptied the atom, bond and bracket lists, so only the buffers
// added here need clearing; the other derived groups follow the same pattern.
BaseMolecule::DataSGroup::DataSGroup()
    : TAVREL_POOL_MEMBER_INIT(field_name), TAVREL_POOL_MEMBER_INIT(data), detached(false), relative(false),
      display_units(false), position_code(1)
{
   field_name.clear();
   data.clear();
}

BaseMolecule::DataSGroup::~DataSGroup()
{
}

// An attachment_bond of -1 means that the group has none, as 0 is a valid bond index.
BaseMolecule::Superatom::Superatom() : TAVREL_POOL_MEMBER_INIT(label), attachment_bond(-1)
{
   label.clear();
}

BaseMolecule::Superatom::~Superatom()
{
}

// Connectivity 0 is none of the RU_ codes, which run from 1 to 3, so it marks a unit whose
// connectivity has not been set.
BaseMolecule::RepeatingUnit::RepeatingUnit() : connectivity(0), TAVREL_POOL_MEMBER_INIT(subscript)
{
   subscript.clear();
}

BaseMolecule::RepeatingUnit::~RepeatingUnit()
{
}

BaseMolecule::MultipleGroup::MultipleGroup() : TAVREL_POOL_MEMBER_INIT(parent_atoms), multiplier(1)
{
   parent_atoms.clear();
}

BaseMolecule::MultipleGroup::~MultipleGroup()
{
}

// --- lifetime --------------------------------------------------------------

BaseMolecule::BaseMolecule()
    : stereocenters(*this), cis_trans(*this), allene_stereo(*this), have_xyz(false)
{
}

BaseMolecule::~BaseMolecule()
{
}

void BaseMolecule::clear()
{
   have_xyz = false;
   name.clear();
   stereocenters.clear();
   cis_trans.clear();
   allene_stereo.clear();
   rgroups.clear();
   _xyz.clear();
   _rsite_attachment_orders.clear();
   _attachment_points.clear();
   clearSGroups();
   Graph::clear();
   // These arrays have to go together with the graph: an entry left behind would apply to
   // whichever atom or bond next receives that index.
   _highlighted_atoms.clear();
   _highlighted_bonds.clear();
   _bond_directions.clear();
}

// The two casts throw here, so a concrete class has to override the one that matches it.
Molecule &BaseMolecule::asMolecule()
{
   throw Error("casting to molecule is invalid");
}

QueryMolecule &BaseMolecule::asQueryMolecule()
{
   throw Error("casting to query molecule is invalid");
}

bool BaseMolecule::isQueryMolecule()
{
   return false;
}

// Acts only if the mask contains CHANGE_ATOM_NUMBER; a mask of CHANGE_CONNECTIVITY alone leaves
// the stereo marks untouched.
void BaseMolecule::invalidateAtom(int index, int mask)
{
   if (!(mask & CHANGE_ATOM_NUMBER))
      return;

   if (stereocenters.exists(index) && !stereocenters.isPossibleStereocenter(index))
      stereocenters.remove(index);

   const Vertex &vertex = getVertex(index);
   // A new element at this atom can also end the stereo of its bonds, so each neighbouring bond
   // that has a parity is tested again and set to 0 if it no longer qualifies.
   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
   {
      int bond = vertex.neiEdge(i);
      if (cis_trans.getParity(bond) != 0 && !MoleculeCisTrans::isGeomStereoBond(*this, bond, nullptr, false))
         cis_trans.setParity(bond, 0);
   }
}

// The default hooks do nothing, so a concrete class overrides only those for which it keeps data
// of its own.
void BaseMolecule::_postMergeWithSubmolecule(BaseMolecule & /*mol*/, const Array<int> & /*vertices*/,
                                             const Array<int> * /*edges*/, const Array<int> & /*mapping*/,
                                             int /*skip_flags*/)
{
}

void BaseMolecule::_flipBond(int /*atom_parent*/, int /*atom_from*/, int /*atom_to*/)
{
}

void BaseMolecule::_removeAtoms(const Array<int> & /*indices*/, const int * /*mapping*/)
{
}

void BaseMolecule::_removeBonds(const Array<int> & /*indices*/)
{
}

// --- building blocks -------------------------------------------------------

int BaseMolecule::_addBaseAtom()
{
   int idx = addVertex();
   _xyz.expandFill(idx + 1, Vec3f());
   // Needed for a reused slot: the array does not grow then, and the removed atom's position would
   // otherwise remain.
   _xyz[idx].zero();
   return idx;
}

int BaseMolecule::_addBaseBond(int beg, int end)
{
   int idx = addEdge(beg, end);
   // the slot may be one a removed bond left behind
   if (idx < _bond_directions.size())
      _bond_directions[idx] = BOND_DIR_NONE;
   cis_trans.registerBond(idx);
   return idx;
}

// --- coordinates -----------------------------------------------------------

Vec3f &BaseMolecule::getAtomXyz(int idx)
{
   // The reference points into the coordinate array; do not hold it while adding atoms, as the
   // array may grow and move.
   return _xyz[idx];
}

void BaseMolecule::setAtomXyz(int idx, float x, float y, float z)
{
   _xyz[idx].set(x, y, z);
}

void BaseMolecule::setAtomXyz(int idx, const Vec3f &v)
{
   _xyz[idx].copy(v);
}

// Looks at the numbers themselves, not at have_xyz. A coordinate counts only beyond 0.001 in size,
// so a single atom at the origin reads as having no coordinates.
bool BaseMolecule::hasCoord(BaseMolecule &mol)
{
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      const Vec3f &xyz = mol.getAtomXyz(i);
      if (fabs((double)xyz.x) > 0.001 || fabs((double)xyz.y) > 0.001 || fabs((double)xyz.z) > 0.001)
         return true;
   }
   return false;
}

bool BaseMolecule::hasZCoord(BaseMolecule &mol)
{
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      if (fabs((double)mol.getAtomXyz(i).z) > 0.001)
         return true;
   }
   return false;
}

// --- highlighting ----------------------------------------------------------

void BaseMolecule::highlightAtom(int idx)
{
   // Growing fills the gap with 0, so atoms between the old end and idx stay unhighlighted.
   _highlighted_atoms.expandFill(idx + 1, 0);
   _highlighted_atoms[idx] = 1;
}

void BaseMolecule::highlightBond(int idx)
{
   _highlighted_bonds.expandFill(idx + 1, 0);
   _highlighted_bonds[idx] = 1;
}

void BaseMolecule::highlightAtoms(const Filter &filter)
{
   for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
      if (filter.valid(i))
         highlightAtom(i);
}

// The filter is asked about bond indices here, so it must have been built over bonds, not atoms.
void BaseMolecule::highlightBonds(const Filter &filter)
{
   for (int i = edgeBegin(); i != edgeEnd(); i = edgeNext(i))
      if (filter.valid(i))
         highlightBond(i);
}

void BaseMolecule::unhighlightAtom(int idx)
{
   // An index past the end was never highlighted, so there is nothing to reset and the array need
   // not grow.
   if (idx >= 0 && idx < _highlighted_atoms.size())
      _highlighted_atoms[idx] = 0;
}

void BaseMolecule::unhighlightBond(int idx)
{
   if (idx >= 0 && idx < _highlighted_bonds.size())
      _highlighted_bonds[idx] = 0;
}

void BaseMolecule::unhighlightAll()
{
   _highlighted_atoms.clear();
   _highlighted_bonds.clear();
}

bool BaseMolecule::isAtomHighlighted(int idx) const
{
   return idx >= 0 && idx < _highlighted_atoms.size() && _highlighted_atoms[idx] == 1;
}

bool BaseMolecule::isBondHighlighted(int idx) const
{
   return idx >= 0 && idx < _highlighted_bonds.size() && _highlighted_bonds[idx] == 1;
}

int BaseMolecule::countHighlightedAtoms() const
{
   int count = 0;
   // Walks the live atoms, so a flag left on a removed slot is not counted. Flags are 0 or 1,
   // which lets the sum serve as the count, and atoms past the end of the array contribute
   // nothing.
   for (int i = vertexBegin(); i != vertexEnd() && i < _highlighted_atoms.size(); i = vertexNext(i))
      count += _highlighted_atoms[i];
   return count;
}

int BaseMolecule::countHighlightedBonds() const
{
   int count = 0;
   for (int i = edgeBegin(); i != edgeEnd() && i < _highlighted_bonds.size(); i = edgeNext(i))
      count += _highlighted_bonds[i];
   return count;
}

bool BaseMolecule::hasHighlighting() const
{
   return countHighlightedAtoms() > 0 || countHighlightedBonds() > 0;
}

// Adds to the highlighting already present and clears none of it. `mapping` is indexed by source
// atom and must cover the source's whole index range.
void BaseMolecule::highlightSubmolecule(BaseMolecule &source, const int *mapping, bool entire)
{
   for (int i = source.vertexBegin(); i != source.vertexEnd(); i = source.vertexNext(i))
      if (mapping[i] >= 0 && (entire || source.isAtomHighlighted(i)))
         highlightAtom(mapping[i]);

   for (int i = source.edgeBegin(); i != source.edgeEnd(); i = source.edgeNext(i))
   {
      if (!entire && !source.isBondHighlighted(i))
         continue;
      const Edge &edge = source.getEdge(i);
      int beg = mapping[edge.begin];
      int end = mapping[edge.end];
      if (beg < 0 || end < 0)
         continue;
      // Bond indices differ between the two molecules, so the bond is looked up by its mapped
      // ends; a source bond with no counterpart here is skipped.
      int bond = findEdgeIndex(beg, end);
      if (bond >= 0)
         highlightBond(bond);
   }
}

// --- bond directions -------------------------------------------------------

int BaseMolecule::getBondDirection(int idx) const
{
   if (idx < 0 || idx >= _bond_directions.size())
      return BOND_DIR_NONE;
   return _bond_directions[idx];
}

void BaseMolecule::setBondDirection(int idx, int dir)
{
   _bond_directions.expandFill(idx + 1, BOND_DIR_NONE);
   _bond_directions[idx] = dir;
}

void BaseMolecule::clearBondDirections()
{
   _bond_directions.clear();
}

// Directions are stored as seen from the begin atom, so only that end gets an answer. For a bond
// from 3 to 5 marked up, asking from 3 gives BOND_DIR_UP and asking from 5 gives BOND_DIR_NONE.
// Two atoms without a bond raise an error.
int BaseMolecule::getBondDirection2(int center_idx, int nei_idx) const
{
   int idx = findEdgeIndex(center_idx, nei_idx);
   if (idx == -1)
      throw Error("getBondDirection2(): can not find bond");
   if (getEdge(idx).begin != center_idx)
      return BOND_DIR_NONE;
   return getBondDirection(idx);
}

// --- R-sites and attachment points -----------------------------------------

int BaseMolecule::countRSites()
{
   int count = 0;
   for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
      if (isRSite(i))
         count++;
   return count;
}

void BaseMolecule::getAllowedRGroups(int atom_idx, Array<int> &rgroup_list)
{
   rgroup_list.clear();
   // Bit n stands for R-group n + 1, so bits 101 in binary give the list 1, 3. The unsigned type
   // keeps the test of the top bit well defined.
   unsigned int bits = (unsigned int)getRSiteBits(atom_idx);
   for (int n = 0; n < 32; n++)
      if (bits & (1u << n))
         rgroup_list.push(n + 1);
}

int BaseMolecule::getSingleAllowedRGroup(int atom_idx)
{
   unsigned int bits = (unsigned int)getRSiteBits(atom_idx);
   // Zero must be refused before the loop below, which shifts until it meets a set bit and would
   // never end.
   if (bits == 0)
      throw Error("getSingleAllowedRGroup(): no r-groups defined on atom #%d", atom_idx);
   int n = 0;
   while (!(bits & 1u))
   {
      bits >>= 1;
      n++;
   }
   // After the shifts the lowest set bit is at position 0, so a value other than 1 means further
   // groups. Bits 4 become 1 after two shifts and give group 3; bits 5 stay 5 and raise the error.
   if (bits != 1u)
      throw Error("getSingleAllowedRGroup(): multiple r-groups defined on atom #%d", atom_idx);
   return n + 1;
}

void BaseMolecule::setRSiteAttachmentOrder(int atom_idx, int att_atom_idx, int order)
{
   _rsite_attachment_orders.expand(atom_idx + 1);
   Array<int> &orders = _rsite_attachment_orders[atom_idx];
   // The order is used directly as an index, counting from 0, unlike the attachment points below.
   // Skipped orders hold -1, the same answer the getter gives for an unknown one: setting order 2
   // first leaves -1, -1, atom.
   orders.expandFill(order + 1, -1);
   orders[order] = att_atom_idx;
}

int BaseMolecule::getRSiteAttachmentPointByOrder(int idx, int order) const
{
   if (idx < 0 || idx >= _rsite_attachment_orders.size())
      return -1;
   const Array<int> &orders = _rsite_attachment_orders[idx];
   if (order < 0 || order >= orders.size())
      return -1;
   return orders[order];
}

void BaseMolecule::addAttachmentPoint(int order, int atom_index)
{
   if (order < 1)
      throw Error("attachment point order %d no allowed (should start from 1)", order);
   // Order k lives in list k - 1, and one order can hold several atoms. Adding order 3 first also
   // creates empty lists for orders 1 and 2.
   _attachment_points.expand(order);
   _attachment_points[order - 1].push(atom_index);
}

int BaseMolecule::attachmentPointCount() const
{
   // This is the number of order lists, empty ones included, not the number of attached atoms.
   return _attachment_points.size();
}

// The order must lie between 1 and attachmentPointCount(). To visit the atoms of an order, raise
// index from 0 until -1 comes back.
int BaseMolecule::getAttachmentPoint(int order, int index) const
{
   if (order < 1)
      throw Error("attachment point order %d no allowed (should start from 1)", order);
   const Array<int> &points = _attachment_points[order - 1];
   if (index >= points.size())
      return -1;
   return points[index];
}

void BaseMolecule::getAttachmentIndicesForAtom(int atom_idx, Array<int> &res) const
{
   res.clear();
   for (int k = 0; k < _attachment_points.size(); k++)
   {
      // Reports orders as the callers count them, from 1 and in ascending order.
      const Array<int> &points = _attachment_points[k];
      for (int j = 0; j < points.size(); j++)
         if (points[j] == atom_idx)
            res.push(k + 1);
   }
}

void BaseMolecule::removeAttachmentPointsFromAtom(int atom_idx)
{
   for (int k = 0; k < _attachment_points.size(); k++)
   {
      Array<int> &points = _attachment_points[k];
      for (int j = 0; j < points.size(); j++)
      {
         if (points[j] == atom_idx)
         {
            // The last entry fills the gap, so the order of the remaining atoms can change:
            // removing 4 from 4, 7, 9 leaves 9, 7. The list itself stays even when emptied, which
            // keeps the numbering of the other orders.
            points[j] = points.top();
            points.pop();
            break;
         }
      }
   }
}

// --- chemistry -------------------------------------------------------------

bool BaseMolecule::possibleAtomTotalH(int idx, int hcount)
{
   if (hcount < getAtomMinH(idx))
      return false;
   // A maximum of -1 means that there is no upper limit.
   int max_h = getAtomMaxH(idx);
   return max_h == -1 || max_h >= hcount;
}

// The fallback comes back as an ordinary value, so a caller that must tell failure apart should
// pass a number that no valence can have.
int BaseMolecule::getAtomValence_NoThrow(int idx, int fallback)
{
   try
   {
      return getAtomValence(idx);
   }
   catch (Element::Error &)
   {
      return fallback;
   }
}

int BaseMolecule::getAtomRadical_NoThrow(int idx, int fallback)
{
   try
   {
      return getAtomRadical(idx);
   }
   catch (Element::Error &)
   {
      return fallback;
   }
}

int BaseMolecule::getVacantPiOrbitals(int group, int charge, int radical, int conn, int *lone_pairs_ptr)
{
   if (conn < 0)
      throw Error("invalid connectivity given: %d", conn);

   int orbitals;
   if (group == 1)
      orbitals = 1;
   else if (group == 2)
      orbitals = 2;
   else
      orbitals = 4;

   // The group number serves as the count of valence electrons; bonds, positive charge and
   // unpaired electrons each use some up. A negative rest means that the state cannot exist.
   int free_electrons = group - conn - charge - radical;
   if (free_electrons < 0)
      return -1;

   // Each bond, lone pair and unpaired electron occupies one orbital, and an odd electron left
   // over takes one too. Group 5 with three bonds has 2 free electrons: 4 - 3 - 1 = 0 vacant and
   // one lone pair. Group 4 with three bonds and charge +1 has none free and 1 vacant.
   int vacant = orbitals - conn - free_electrons / 2 - radical - free_electrons % 2;
   if (vacant < 0)
      return -1;

   // Written only on success; after a return of -1 the caller's variable keeps its old value.
   if (lone_pairs_ptr != nullptr)
      *lone_pairs_ptr = free_electrons / 2;
   return vacant;
}

bool BaseMolecule::isChrial()
{
   return stereocenters.size() > 0 && stereocenters.haveAllAbsAny();
}

// --- S-groups --------------------------------------------------------------

int BaseMolecule::countSGroups() const
{
   // A new kind of S-group needs its pool added both here and in clearSGroups, which clear()
   // relies on to empty them all.
   return data_sgroups.size() + superatoms.size() + repeating_units.size() + multiple_groups.size() +
          generic_sgroups.size();
}

void BaseMolecule::clearSGroups()
{
   data_sgroups.clear();
   superatoms.clear();
   repeating_units.clear();
   multiple_groups.clear();
   generic_sgroups.clear();
}

void BaseMolecule::getSGroupAtomsCenterPoint(SGroup &sgroup, Vec2f &res)
{
   res.set(0, 0);
   // An empty group gives (0, 0) and returns before the division by its size.
   if (sgroup.atoms.size() == 0)
      return;
   for (int i = 0; i < sgroup.atoms.size(); i++)
   {
      const Vec3f &p = getAtomXyz(sgroup.atoms[i]);
      res.x += p.x;
      res.y += p.y;
   }
   // The centre is the plain mean of the atoms' x and y; z plays no part, and neither do the
   // brackets.
   float inv = 1.0f / sgroup.atoms.size();
   res.x *= inv;
   res.y *= inv;
}

} // namespace tavrel
