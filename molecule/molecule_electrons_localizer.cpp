/*
 * Spreads a given number of pi bonds and lone pairs over a skeleton of sigma bonds and reads bond
 * orders and charges from the result. Each atom is a node joined to an extra orbital node: a bond
 * edge's multiplicity is its pi bonds, an orbital edge's is the atom's lone pairs, and a
 * b-matching finder chooses them. Parameters and optional fixes come first, then localize, then
 * the readers. Fixes move units between running totals, from which localize sets the finder's set
 * capacities, so a release must take back exactly what the fix added.
 */
#include "molecule/molecule_electrons_localizer.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/obj_array.h"
#include "molecule/elements.h"
#include "molecule/molecule.h"

namespace tavrel
{

IMPL_ERROR(MoleculeElectronsLocalizer, "Electron localizer")

namespace
{
   // The node sets of the b-matching.
   enum
   {
      _PRIMARY_ATOMS = 0,
      _SECONDARY_ATOMS = 1,
      _ALL_ATOMS = 2,
      _FIXED_ATOMS = 3,
      _PRIMARY_ORBITALS = 4,
      _SECONDARY_ORBITALS = 5,
      _FIXED_ORBITALS = 6,
      _ALL_ORBITALS = 7,
      _SETS_COUNT = 8
   };

   // The primary and secondary sets share a parent whose capacity limits their sum. The fixed sets
   // have no parent, so units reserved for fixed atoms do not compete with the rest.
   const int _SET_PARENTS[_SETS_COUNT] = {_ALL_ATOMS, _ALL_ATOMS, -1, -1, _ALL_ORBITALS, _ALL_ORBITALS, -1, -1};
} // namespace

MoleculeElectronsLocalizer::MoleculeElectronsLocalizer(Molecule &skeleton)
    : _skeleton(skeleton), _double_bonds(0), _primary_lonepairs(0), _secondary_lonepairs(0),
      max_primary_connectivity(0), max_primary_lonepairs(0), _fixed_bonds_primary_conn(0),
      _fixed_bonds_secondary_conn(0), _fixed_primary_lonepairs(0), _fixed_secondary_lonepairs(0),
      _fixed_primary_conn(0), _fixed_secondary_conn(0), _saturated_orbitals(0),
      TAVREL_POOL_MEMBER_INIT(_extended_skeleton), TAVREL_POOL_MEMBER_INIT(_edge_mapping),
      TAVREL_POOL_MEMBER_INIT(_atom_info), TAVREL_POOL_MEMBER_INIT(_edges_fixed_type)
{
   _edges_fixed_type.resize(_skeleton.edgeEnd());
   _edges_fixed_type.fffill();
   _atom_info.clear();
   _atom_info.resize(_skeleton.vertexEnd());
   _extended_skeleton.clear();
   _edge_mapping.clear();

   TAVREL_POOL_LOCAL(Array<int>, mapping);
   _extended_skeleton.cloneGraph(_skeleton, &mapping);

   _edge_mapping.resize(_skeleton.edgeEnd());
   _edge_mapping.fffill();
   for (int e = _skeleton.edgeBegin(); e != _skeleton.edgeEnd(); e = _skeleton.edgeNext(e))
      _edge_mapping[e] = Graph::findMappedEdge(_skeleton, _extended_skeleton, e, mapping.data());

   for (int v = _skeleton.vertexBegin(); v != _skeleton.vertexEnd(); v = _skeleton.vertexNext(v))
   {
      _AtomInfo &info = _atom_info[v];
      info.atom_node = mapping[v];
      info.fixed = false;
      info.conn_fixed = false;
      info.saturated = false;
      info.fixed_conn = -1;
      info.fixed_lonepairs = -1;
      info.orbital_node = _extended_skeleton.addVertex();
      // A lone pair is one unit on this edge. It takes one unit of the atom node, just as a pi
      // bond does at each of its ends.
      info.orbital_edge = _extended_skeleton.addEdge(info.atom_node, info.orbital_node);
   }

   {
      using IntArrays = ObjArray<Array<int>>;
      TAVREL_POOL_LOCAL(IntArrays, nodes_per_set);
      TAVREL_POOL_LOCAL(Array<int>, parents);
      while (nodes_per_set.size() < _SETS_COUNT)
         nodes_per_set.push();
      for (int s = 0; s < _SETS_COUNT; s++)
         nodes_per_set[s].clear();
      parents.clear();
      for (int s = 0; s < _SETS_COUNT; s++)
         parents.push(_SET_PARENTS[s]);

      for (int v = _skeleton.vertexBegin(); v != _skeleton.vertexEnd(); v = _skeleton.vertexNext(v))
      {
         const _AtomInfo &info = _atom_info[v];
         // An atom node belongs to all three atom sets at once; its capacity per set, set later,
         // decides which of them it draws from.
         nodes_per_set[_PRIMARY_ATOMS].push(info.atom_node);
         nodes_per_set[_SECONDARY_ATOMS].push(info.atom_node);
         nodes_per_set[_FIXED_ATOMS].push(info.atom_node);
         nodes_per_set[_PRIMARY_ORBITALS].push(info.orbital_node);
         nodes_per_set[_SECONDARY_ORBITALS].push(info.orbital_node);
         nodes_per_set[_FIXED_ORBITALS].push(info.orbital_node);
      }
      // a pooled array may hold more sets from an earlier use
      while (nodes_per_set.size() > _SETS_COUNT)
         nodes_per_set.pop();

      _finder.create(_extended_skeleton, nodes_per_set, &parents);
   }

   for (int v = _skeleton.vertexBegin(); v != _skeleton.vertexEnd(); v = _skeleton.vertexNext(v))
   {
      _AtomInfo &info = _atom_info[v];
      info.sigma_conn = _skeleton.getVertex(v).degree() + _skeleton.getImplicitH(v);
      // An atom has four orbitals, less one per neighbour or hydrogen and less those a radical
      // holds. An aromatic CH has 4 - 3 = 1 free, a ring nitrogen without hydrogen 4 - 2 = 2.
      info.free_orbitals = 4 - info.sigma_conn - Element::radicalOrbitals(_skeleton.getAtomRadical(v));
      if (info.free_orbitals < 0)
         throw Error("Atoms with d-obitals used are not supported");

      int conn, lonepairs;
      if (!_calcConnectivityAndLoneparis(v, 0, conn, lonepairs))
         throw Error("Invalid atom");
      // Bonds the neutral atom still lacks beyond its sigma bonds. The value can be negative:
      // nitrogen with four neighbours gives 3 - 4 = -1.
      info.neutral_extra_conn = conn - info.sigma_conn;
      info.neutral_lonepairs = lonepairs;
   }

   for (int v = _skeleton.vertexBegin(); v != _skeleton.vertexEnd(); v = _skeleton.vertexNext(v))
   {
      _AtomInfo &info = _atom_info[v];
      _setAtomNodeCapacities(v);
      _setOrbitalNodeCapacities(v);
      // Clamped at zero so that an overbonded atom does not lower what the other atoms can take.
      max_primary_connectivity += std::max(info.neutral_extra_conn, 0);
      max_primary_lonepairs += info.neutral_lonepairs;
      // unfixBond needs this starting value, because free_orbitals shrinks while a bond of the
      // atom is fixed.
      info.initial_free_orbitals = info.free_orbitals;
   }

   for (int e = _skeleton.edgeBegin(); e != _skeleton.edgeEnd(); e = _skeleton.edgeNext(e))
   {
      const Edge &edge = _skeleton.getEdge(e);
      // A bond cannot hold more pi units than either end has free orbitals: ends with 2 and 1
      // allow one.
      _finder->setMaxEdgeMultiplicity(
          _edge_mapping[e], std::min(_atom_info[edge.begin].free_orbitals, _atom_info[edge.end].free_orbitals));
   }

   // such an atom always uses all its free orbitals
   for (int v = _skeleton.vertexBegin(); v != _skeleton.vertexEnd(); v = _skeleton.vertexNext(v))
      if (Element::electrons(_skeleton.getAtomNumber(v), 0) >= 6)
         _makeSaturated(v);
}

MoleculeElectronsLocalizer::~MoleculeElectronsLocalizer()
{
}

void MoleculeElectronsLocalizer::setParameters(int double_bonds, int primary_lonepairs, int secondary_lonepairs)
{
   // The counts take effect at the next localize and leave the fixes alone. double_bonds counts pi
   // bonds, so a triple bond uses two of them.
   _double_bonds = double_bonds;
   _primary_lonepairs = primary_lonepairs;
   _secondary_lonepairs = secondary_lonepairs;
}

// --- per-atom values ---------------------------------------------------------------

bool MoleculeElectronsLocalizer::_calcConnectivityAndLoneparis(int atom, int charge, int &conn, int &lonepairs)
{
   int radical = _skeleton.getAtomRadical(atom);
   // Nitrogen has 5 electrons in 4 orbitals: neutral it gets one lone pair and 3 bonds, with
   // charge 1 no lone pair and 4 bonds. Oxygen with charge -1 has 7 electrons, so 3 lone pairs and
   // 1 bond.
   int electrons = Element::electrons(_skeleton.getAtomNumber(atom), 0) - Element::radicalElectrons(radical) - charge;
   int orbitals = 4 - Element::radicalOrbitals(radical);

   // The electrons must fit two to an orbital; a charge that breaks this has no valid state.
   if (electrons < 0 || electrons > 2 * orbitals)
      return false;

   if (electrons > orbitals)
   {
      lonepairs = electrons - orbitals;
      conn = 2 * orbitals - electrons;
   }
   else
   {
      // With fewer electrons than orbitals each electron makes a bond and the other orbitals stay
      // empty, as in boron: 3 bonds, one empty orbital.
      conn = electrons;
      lonepairs = 0;
   }
   return true;
}

int MoleculeElectronsLocalizer::_primaryCapacity(const _AtomInfo &info) const
{
   // The units, lone pairs and pi bonds together, that the atom holds when neutral. Units above
   // this number count as secondary.
   return info.neutral_lonepairs + std::max(info.neutral_extra_conn, 0);
}

void MoleculeElectronsLocalizer::_splitConnectivity(const _AtomInfo &info, int count, int &primary,
                                                    int &secondary) const
{
   // Boron with three neighbours has primary capacity 0, so a pi bond to it is a secondary unit.
   primary = std::min(count, _primaryCapacity(info));
   secondary = count - primary;
}

void MoleculeElectronsLocalizer::_splitLonepairs(const _AtomInfo &info, int count, int &primary, int &secondary) const
{
   // The split differs from that of the atom units: a lone pair on a carbon with three sigma bonds
   // is a primary atom unit (it still lacks one bond) but a secondary lone pair (neutral carbon
   // has none).
   primary = std::min(count, info.neutral_lonepairs);
   secondary = count - primary;
}

int MoleculeElectronsLocalizer::_getAtomLonepairs(int atom)
{
   const _AtomInfo &info = _atom_info[atom];
   // A fixed atom answers from its fix, so its value does not depend on the last search.
   if (info.fixed)
      return info.fixed_lonepairs;
   return _finder->getEdgeMultiplicity(info.orbital_edge);
}

int MoleculeElectronsLocalizer::_getAtomPiBonds(int atom)
{
   const _AtomInfo &info = _atom_info[atom];
   if (info.fixed)
      return info.fixed_conn;
   // The node's count includes the orbital edge, so the lone pairs are taken off. Pi units of
   // fixed bonds are not in it; they are part of sigma_conn.
   return _finder->getNodeIncidentEdgesCount(info.atom_node) - _finder->getEdgeMultiplicity(info.orbital_edge);
}

int MoleculeElectronsLocalizer::_getBondPiBonds(int bond)
{
   int type = _edges_fixed_type[bond];
   // Only a definite order is read from the fix; a bond fixed as single or double still takes its
   // order from the search.
   if (type >= 1 && type <= 3)
      return type - 1;
   return _finder->getEdgeMultiplicity(_edge_mapping[bond]);
}

// --- capacities -------------------------------------------------------------------------

void MoleculeElectronsLocalizer::_setAtomNodeCapacities(int atom)
{
   const _AtomInfo &info = _atom_info[atom];
   int primary = 0, secondary = 0, fixed = 0;

   // Fixed and saturated atoms draw from the fixed set alone, so their units are set apart from
   // the primary and secondary pools.
   if (info.fixed)
      fixed = info.fixed_conn + info.fixed_lonepairs;
   else if (info.saturated)
      fixed = info.free_orbitals;
   else
   {
      primary = _primaryCapacity(info);
      secondary = std::max(info.free_orbitals - primary, 0);
   }

   _finder->setNodeCapacity(info.atom_node, primary, _PRIMARY_ATOMS);
   _finder->setNodeCapacity(info.atom_node, secondary, _SECONDARY_ATOMS);
   _finder->setNodeCapacity(info.atom_node, fixed, _FIXED_ATOMS);
}

void MoleculeElectronsLocalizer::_setOrbitalNodeCapacities(int atom)
{
   const _AtomInfo &info = _atom_info[atom];
   int primary = 0, secondary = 0, fixed = 0;

   // Saturation makes no difference here: such an atom must use all its free orbitals, but may
   // still choose between lone pairs and pi bonds.
   if (info.fixed)
      fixed = info.fixed_lonepairs;
   else
   {
      primary = info.neutral_lonepairs;
      secondary = std::max(info.free_orbitals - info.neutral_lonepairs, 0);
   }

   _finder->setNodeCapacity(info.orbital_node, primary, _PRIMARY_ORBITALS);
   _finder->setNodeCapacity(info.orbital_node, secondary, _SECONDARY_ORBITALS);
   _finder->setNodeCapacity(info.orbital_node, fixed, _FIXED_ORBITALS);
   _finder->setMaxEdgeMultiplicity(info.orbital_edge, info.free_orbitals);
}

bool MoleculeElectronsLocalizer::_setAtomsCapacities()
{
   // A pi bond takes a unit at both ends, a lone pair only one. With 3 pi bonds and 2 lone pairs 8
   // units are asked for; if the neutral atoms hold 6, then 6 are primary and 2 secondary.
   int requested = 2 * _double_bonds + _primary_lonepairs + _secondary_lonepairs;
   int neutral = max_primary_connectivity + max_primary_lonepairs;
   int primary = std::min(requested, neutral);
   int secondary = requested - primary;

   int primary_left = primary - _fixed_primary_conn - _fixed_bonds_primary_conn;
   int secondary_left = secondary - _fixed_secondary_conn - _fixed_bonds_secondary_conn;
   // Fixes that already use more than the request make it impossible; this is found before the
   // finder is touched.
   if (primary_left < 0 || secondary_left < 0 || primary_left + secondary_left - _saturated_orbitals < 0)
      return false;

   _finder->setNodeSetCapacity(_PRIMARY_ATOMS, primary_left);
   _finder->setNodeSetCapacity(_SECONDARY_ATOMS, secondary_left);
   // Saturated atoms get their units through the fixed set, so the shared limit drops by that
   // amount. The split of those units into primary and secondary is open, which is why the two
   // limits above stay as they are.
   _finder->setNodeSetCapacity(_ALL_ATOMS, primary_left + secondary_left - _saturated_orbitals);
   _finder->setNodeSetCapacity(_FIXED_ATOMS, _fixed_primary_conn + _fixed_secondary_conn + _saturated_orbitals);
   return true;
}

bool MoleculeElectronsLocalizer::_setLonepairsCapacities(bool interchangeable)
{
   int primary_left = _primary_lonepairs - _fixed_primary_lonepairs;
   int secondary_left = _secondary_lonepairs - _fixed_secondary_lonepairs;
   if (primary_left < 0 || secondary_left < 0)
      return false;

   int sum = primary_left + secondary_left;
   // When interchangeable, either kind may fill the whole sum: with 2 primary and 1 secondary left
   // both limits are 3, and the parent still allows only 3 together.
   _finder->setNodeSetCapacity(_PRIMARY_ORBITALS, interchangeable ? sum : primary_left);
   _finder->setNodeSetCapacity(_SECONDARY_ORBITALS, interchangeable ? sum : secondary_left);
   _finder->setNodeSetCapacity(_ALL_ORBITALS, sum);
   _finder->setNodeSetCapacity(_FIXED_ORBITALS, _fixed_primary_lonepairs + _fixed_secondary_lonepairs);
   return true;
}

// --- localization ----------------------------------------------------------------------

bool MoleculeElectronsLocalizer::localize(bool only_check)
{
   if (!_setAtomsCapacities())
      return false;
   if (!_setLonepairsCapacities(only_check))
      return false;

   int fixed_bond_units = _fixed_bonds_primary_conn + _fixed_bonds_secondary_conn;
   // each fixed pi bond is counted at both ends
   if (fixed_bond_units % 2 != 0)
      throw Error("Internal error in localize");

   // Counts matched edges, not atom units. The capacities add up so that n edges must use all of
   // them: 2 pi bonds and 1 lone pair give n = 3 and 5 atom units, and three edges fit into 5
   // units only if one is a lone pair. Hence the lone pair count comes out exact and a saturated
   // atom is filled.
   int n = _double_bonds + _primary_lonepairs + _secondary_lonepairs - fixed_bond_units / 2;
   // The check stops at a matching of the right size. It does not test connectivity fixes or lone
   // pairs beside empty orbitals, and it treats both kinds of lone pairs alike.
   if (only_check)
      return _finder->findMatching(n);
   return _findValidSolution(n);
}

bool MoleculeElectronsLocalizer::_findValidSolution(int n)
{
   if (!_finder->findMatching(n))
      return false;

   // The first atom that breaks a rule decides the result: its two branches cover the valid states
   // of that atom, so there is no need to look at further atoms here. The branches call this
   // method again for the rest.
   for (int v = _skeleton.vertexBegin(); v != _skeleton.vertexEnd(); v = _skeleton.vertexNext(v))
   {
      const _AtomInfo &info = _atom_info[v];
      int lonepairs = _getAtomLonepairs(v);
      int pi = _getAtomPiBonds(v);

      // a lone pair beside an empty orbital
      if (lonepairs > 0 && pi + lonepairs < info.free_orbitals)
         return _branchOnLonepairs(v, n);
      if (info.conn_fixed && pi != info.fixed_conn)
         return _branchOnConnectivity(v, n);
   }
   return true;
}

bool MoleculeElectronsLocalizer::_branchOnLonepairs(int atom, int n)
{
   _AtomInfo &info = _atom_info[atom];
   // Neither kind should get here: a lone pair can be fixed only with all orbitals used, and a
   // saturated atom is filled by a full matching.
   if (info.fixed || info.saturated)
      throw Error("Internal algorithm error in _branchOnLonepairs");

   // no lone pairs at all
   _finder->setMaxEdgeMultiplicity(info.orbital_edge, 0);
   bool found = _findValidSolution(n);
   // The limit is put back on success too, so later searches start without this restriction.
   _finder->setMaxEdgeMultiplicity(info.orbital_edge, info.free_orbitals);
   if (found)
      return true;

   // or every orbital used
   _makeSaturated(atom);
   // Saturation changes the totals, so the set capacities must be computed anew before the search,
   // and once more after the release.
   found = _setAtomsCapacities() && _findValidSolution(n);
   _releaseSaturation(atom);
   if (!_setAtomsCapacities())
      throw Error("Internal algorithm error in _branchOnLonepairs #2");
   return found;
}

// Fixes the atom to (pi, lone pairs) for one search and releases it again;
// false without a search when the fix is not allowed.
bool MoleculeElectronsLocalizer::_tryFixedBranch(int atom, int pi, int lonepairs, int n, bool &searched)
{
   searched = false;
   if (!_fixAtomConnectivityAndLonepairs(atom, pi, lonepairs))
      return false;

   bool found = false;
   // The fix changed both the atom and the lone pair totals, so both groups of set capacities are
   // renewed.
   if (_setAtomsCapacities() && _setLonepairsCapacities(false))
   {
      searched = true;
      found = _findValidSolution(n);
   }
   // With the fix released, the getters read this atom from the finder again.
   _unfixAtomConnectivityAndLonepairs(atom);
   if (!_setAtomsCapacities() || !_setLonepairsCapacities(false))
      throw Error("Internal algorithm error in _branchOnConnectivity");
   return found;
}

bool MoleculeElectronsLocalizer::_branchOnConnectivity(int atom, int n)
{
   // With the pi bonds given, an atom has two valid states: no lone pair, or lone pairs in all
   // remaining orbitals. With 2 free orbitals and one pi bond these are (1, 0) and (1, 1).
   int c = _atom_info[atom].fixed_conn;
   bool searched;

   if (_tryFixedBranch(atom, c, 0, n, searched))
      return true;

   int rest = _atom_info[atom].free_orbitals - c;
   if (rest < 0)
      return false;
   return _tryFixedBranch(atom, c, rest, n, searched);
}

void MoleculeElectronsLocalizer::_makeSaturated(int atom)
{
   _AtomInfo &info = _atom_info[atom];
   if (info.fixed)
      throw Error("Such call sequence wasn't expected");

   info.saturated = true;
   // Only the running total and this node change; the set capacities follow when
   // _setAtomsCapacities is next called.
   _saturated_orbitals += info.free_orbitals;
   _setAtomNodeCapacities(atom);
}

void MoleculeElectronsLocalizer::_releaseSaturation(int atom)
{
   _AtomInfo &info = _atom_info[atom];
   if (info.fixed)
      throw Error("Such call sequence wasn't expected");

   info.saturated = false;
   _saturated_orbitals -= info.free_orbitals;
   _setAtomNodeCapacities(atom);
}

// --- atom fixes ---------------------------------------------------------------------------

bool MoleculeElectronsLocalizer::_fixAtomConnectivityAndLonepairs(int atom, int pi, int lonepairs)
{
   _AtomInfo &info = _atom_info[atom];

   // All refusals come before the first change, so a false result leaves the totals as they were.
   if (pi < 0 || lonepairs < 0 || pi + lonepairs > info.free_orbitals || info.fixed)
      return false;
   if (info.conn_fixed && info.fixed_conn != pi)
      return false;
   // A lone pair requires that no orbital stays empty. With 2 free orbitals (1, 1) and (1, 0) pass
   // and (0, 1) fails; a saturated atom is refused (1, 0) as well.
   if (pi + lonepairs != info.free_orbitals && (lonepairs != 0 || info.saturated))
      return false;

   int primary, secondary;
   _splitConnectivity(info, pi + lonepairs, primary, secondary);
   _fixed_primary_conn += primary;
   _fixed_secondary_conn += secondary;
   _splitLonepairs(info, lonepairs, primary, secondary);
   _fixed_primary_lonepairs += primary;
   _fixed_secondary_lonepairs += secondary;

   info.fixed = true;
   info.fixed_conn = pi;
   info.fixed_lonepairs = lonepairs;
   // The units now count as fixed, so they leave the saturated total; otherwise the fixed set
   // would hold them twice.
   if (info.saturated)
      _saturated_orbitals -= pi + lonepairs;

   _setAtomNodeCapacities(atom);
   _setOrbitalNodeCapacities(atom);
   return true;
}

void MoleculeElectronsLocalizer::_unfixAtomConnectivityAndLonepairs(int atom)
{
   _AtomInfo &info = _atom_info[atom];
   if (!info.fixed)
      throw Error("Can't unfix atom that wasn't fixed");

   int pi = info.fixed_conn, lonepairs = info.fixed_lonepairs;
   int primary, secondary;
   // The split gives the same parts as in the fix only while the atom's neutral values are
   // unchanged, so the fix must be released before they are altered.
   _splitConnectivity(info, pi + lonepairs, primary, secondary);
   _fixed_primary_conn -= primary;
   _fixed_secondary_conn -= secondary;
   _splitLonepairs(info, lonepairs, primary, secondary);
   _fixed_primary_lonepairs -= primary;
   _fixed_secondary_lonepairs -= secondary;
   if (info.saturated)
      _saturated_orbitals += pi + lonepairs;

   info.fixed = false;
   // A connectivity demanded by fixAtomConnectivity outlasts the fix made for a single branch.
   if (!info.conn_fixed)
      info.fixed_conn = -1;
   info.fixed_lonepairs = -1;

   _setAtomNodeCapacities(atom);
   _setOrbitalNodeCapacities(atom);
}

bool MoleculeElectronsLocalizer::fixAtomConnectivity(int atom, int connectivity)
{
   _AtomInfo &info = _atom_info[atom];
   // The sigma part is taken off because fixed_conn counts pi bonds only: connectivity 4 on a
   // carbon with three sigma bonds is 1.
   int pi = connectivity - info.sigma_conn;

   if (info.conn_fixed)
      return false;
   if (info.fixed && info.fixed_conn != pi)
      return false;

   // No units are reserved and the value is not checked against the free orbitals.
   // _findValidSolution enforces it, and an impossible value makes both of its branches fail.
   info.fixed_conn = pi;
   info.conn_fixed = true;
   return true;
}

bool MoleculeElectronsLocalizer::fixAtomCharge(int atom, int charge)
{
   int conn, lonepairs;
   if (!_calcConnectivityAndLoneparis(atom, charge, conn, lonepairs))
      return false;

   // Nitrogen with three sigma bonds and charge 1 has conn 4 and no lone pair, so it is fixed to
   // one pi bond. With charge 0 and four sigma bonds pi is -1 and the charge is refused.
   int pi = conn - _atom_info[atom].sigma_conn;
   if (pi < 0)
      return false;
   return _fixAtomConnectivityAndLonepairs(atom, pi, lonepairs);
}

void MoleculeElectronsLocalizer::unfixAtom(int atom)
{
   _AtomInfo &info = _atom_info[atom];
   if (!info.fixed && !info.conn_fixed)
      throw Error("Can't unfix atom that wasn't fixed");

   // Cleared first, so that the release below also resets fixed_conn.
   info.conn_fixed = false;
   if (info.fixed)
      _unfixAtomConnectivityAndLonepairs(atom);
   else
      info.fixed_conn = -1;
}

// --- bond fixes -----------------------------------------------------------------------------

// Moves p pi units of a fixed bond into (p > 0) or out of (p < 0) the
// atom's sigma part, keeping the atom's own fixes.
void MoleculeElectronsLocalizer::_shiftBondEnd(int atom, int p)
{
   _AtomInfo &info = _atom_info[atom];
   bool was_fixed = info.fixed;
   int pi = info.fixed_conn, lonepairs = info.fixed_lonepairs;

   // The atom's own fix was split with the old neutral values, so it is taken out of the totals
   // before they change.
   if (was_fixed)
      _unfixAtomConnectivityAndLonepairs(atom);

   int primary, secondary;
   if (p > 0)
   {
      // split at the values before the change
      _splitConnectivity(info, p, primary, secondary);
      _fixed_bonds_primary_conn += primary;
      _fixed_bonds_secondary_conn += secondary;
   }

   // The pi units now count as sigma bonds. Fixing C=O as double takes the carbon from 3 sigma
   // bonds and 1 free orbital to 4 and 0, the oxygen from 1 and 3 to 2 and 2.
   info.sigma_conn += p;
   info.free_orbitals -= p;
   info.neutral_extra_conn -= p;
   // The saturated total holds the free orbitals of saturated atoms, so it must follow the change.
   if (info.saturated)
      _saturated_orbitals -= p;

   if (p < 0)
   {
      // the same split, taken after the release
      _splitConnectivity(info, -p, primary, secondary);
      _fixed_bonds_primary_conn -= primary;
      _fixed_bonds_secondary_conn -= secondary;
   }

   // The demand is relative to sigma_conn, so the atom's total connectivity stays the same.
   if (info.conn_fixed)
      info.fixed_conn -= p;

   if (was_fixed)
   {
      if (!_fixAtomConnectivityAndLonepairs(atom, pi - p, lonepairs))
         throw Error("Internal error while fixing atom");
   }
   else
      _setAtomNodeCapacities(atom);
}

bool MoleculeElectronsLocalizer::fixBond(int bond, int order)
{
   if (order < 1 || order > 3)
      throw Error("Only single, double and triple bonds are supported");
   if (_edges_fixed_type[bond] != -1)
      throw Error("Bond has already been fixed");

   int p = order - 1;
   const Edge &edge = _skeleton.getEdge(bond);
   int ends[2] = {edge.begin, edge.end};

   // Both ends are tested before either is changed, so a refused bond leaves no half-made fix.
   for (int a : ends)
   {
      const _AtomInfo &info = _atom_info[a];
      if (info.free_orbitals < p)
         return false;
      // Such an atom draws from the fixed set only, so the bond's units must fit into what it has
      // there.
      if ((info.fixed || info.saturated) && _finder->getNodeCapacity(info.atom_node, _FIXED_ATOMS) < p)
         return false;
      // a fixed atom gives the bond's pi units out of its own pi bonds
      if (info.fixed && info.fixed_conn < p)
         return false;
   }

   for (int a : ends)
      _shiftBondEnd(a, p);

   // The pi units are already part of both ends' sigma connectivity; letting the search place more
   // on this edge would count them twice.
   _finder->setMaxEdgeMultiplicity(_edge_mapping[bond], 0);
   _edges_fixed_type[bond] = order;
   return true;
}

bool MoleculeElectronsLocalizer::fixBondSingleDouble(int bond)
{
   if (_edges_fixed_type[bond] != -1)
      throw Error("Bond has already been fixed");

   // Only the limit of the edge changes. No units move, so the search still chooses between 0 and
   // 1 pi bond.
   _finder->setMaxEdgeMultiplicity(_edge_mapping[bond], 1);
   _edges_fixed_type[bond] = _BOND_SINGLE_OR_DOUBLE;
   return true;
}

void MoleculeElectronsLocalizer::unfixBond(int bond)
{
   int type = _edges_fixed_type[bond];
   if (type == -1)
      throw Error("Bond wasn't fixed");

   const Edge &edge = _skeleton.getEdge(bond);
   if (type != _BOND_SINGLE_OR_DOUBLE)
   {
      int p = type - 1;
      // The negative shift restores the neutral values first and then repeats the split made by
      // the fix, so the fixed bond totals lose just what was added.
      _shiftBondEnd(edge.begin, -p);
      _shiftBondEnd(edge.end, -p);
   }

   // The starting values are used because other bonds of these atoms may still be fixed; the
   // current ones could leave the limit too low once those are released.
   _finder->setMaxEdgeMultiplicity(
       _edge_mapping[bond],
       std::min(_atom_info[edge.begin].initial_free_orbitals, _atom_info[edge.end].initial_free_orbitals));
   _edges_fixed_type[bond] = -1;
}

void MoleculeElectronsLocalizer::unfixAll()
{
   // An atom fix survives the release of its bonds, which hand their pi units back to it, so the
   // atoms are released afterwards. The parameters and the saturation set in the constructor stay.
   for (int e = _skeleton.edgeBegin(); e != _skeleton.edgeEnd(); e = _skeleton.edgeNext(e))
      if (_edges_fixed_type[e] != -1)
         unfixBond(e);

   for (int v = _skeleton.vertexBegin(); v != _skeleton.vertexEnd(); v = _skeleton.vertexNext(v))
      if (_atom_info[v].fixed || _atom_info[v].conn_fixed)
         unfixAtom(v);
}

// --- reading the localization ------------------------------------------------------------

bool MoleculeElectronsLocalizer::isAllAtomsHaveOctet()
{
   // Needs a result from localize for the atoms that are not fixed. An empty orbital is enough for
   // a no: boron with three single bonds has 0 of 1 used.
   for (int v = _skeleton.vertexBegin(); v != _skeleton.vertexEnd(); v = _skeleton.vertexNext(v))
      if (_getAtomPiBonds(v) + _getAtomLonepairs(v) != _atom_info[v].free_orbitals)
         return false;
   return true;
}

int MoleculeElectronsLocalizer::_getAtomCharge(int atom)
{
   const _AtomInfo &info = _atom_info[atom];
   // An electron per bond and two per lone pair belong to the atom. Nitrogen with three sigma
   // bonds and one pi bond gives 5 - 1 - 3 = 1; oxygen with one sigma bond and three lone pairs
   // gives 6 - 1 - 6 = -1.
   return Element::electrons(_skeleton.getAtomNumber(atom), 0) - _getAtomPiBonds(atom) - info.sigma_conn -
          2 * _getAtomLonepairs(atom) - Element::radicalElectrons(_skeleton.getAtomRadical(atom));
}

int MoleculeElectronsLocalizer::getLocalizationChargesCount()
{
   // Absolute values are added, so a pair of charges +1 and -1 counts 2 and does not cancel out.
   int count = 0;
   for (int v = _skeleton.vertexBegin(); v != _skeleton.vertexEnd(); v = _skeleton.vertexNext(v))
      count += abs(_getAtomCharge(v));
   return count;
}

void MoleculeElectronsLocalizer::copyBondsAndCharges(Molecule &target, const Array<int> &mapping)
{
   for (int e = _skeleton.edgeBegin(); e != _skeleton.edgeEnd(); e = _skeleton.edgeNext(e))
   {
      const Edge &edge = _skeleton.getEdge(e);
      int beg = mapping[edge.begin], end = mapping[edge.end];
      // Skeleton atoms without a counterpart in the target are left out, along with their bonds.
      if (beg < 0 || end < 0)
         continue;
      int target_edge = target.findEdgeIndex(beg, end);
      // The sigma bond adds one to the pi count. A bond the target does not have is skipped, not
      // created.
      if (target_edge >= 0)
         target.setBondOrder(target_edge, 1 + _getBondPiBonds(e), false);
   }
   for (int v = _skeleton.vertexBegin(); v != _skeleton.vertexEnd(); v = _skeleton.vertexNext(v))
      if (mapping[v] >= 0)
         target.setAtomCharge(mapping[v], _getAtomCharge(v));
}

} // namespace tavrel
