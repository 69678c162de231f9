/*
 * Marks the atoms of a target molecule whose electrons can be placed in more than one way, then
 * tests embeddings against those placements. The constructor computes connectivity and numbers the
 * groups in _atom_pi_system_idx, which each later step reads. The first embedding that touches a
 * group copies it into its own small molecule and lists its workable electron distributions. For
 * each embedding the old restrictions are dropped, those of the query's bonds and atoms are put on
 * the localizers, and each touched group must then still allow one listed distribution. That order
 * matters, because the localizers keep their restrictions and their last placement between calls.
 */
#include "molecule/matching/molecule_pi_systems_matcher.h"

#include "graph/filter.h"
#include "graph/spanning_tree.h"
#include "molecule/elements.h"
#include "molecule/query_molecule.h"

namespace tavrel
{

IMPL_ERROR(MoleculePiSystemsMatcher, "Pi-system matcher")

namespace
{
   // Negative states of _atom_pi_system_idx; a value of 0 or more is a component number from the
   // decomposer. The filters test only for _NOT_USED, so atoms in the other two states both enter
   // the first decomposition, and once its result is copied back only numbers and _NOT_USED
   // remain.
   enum
   {
      _AROMATIC_CANDIDATE = -1,
      _UNDECIDED = -2,
      _NOT_USED = -3
   };
}

MoleculePiSystemsMatcher::_Pi_System::_Pi_System() : pi_system_mapped(false), initialized(false)
{
}

// Readies a pooled entry for another target. The localizer was created on pi_system, so it is
// freed before that molecule is cleared.
void MoleculePiSystemsMatcher::_Pi_System::clear()
{
   initialized = false;
   pi_system_mapped = false;
   localizer.free();
   pi_system.clear();
   inv_mapping.clear();
   mapping.clear();
   localizations.clear();
}

MoleculePiSystemsMatcher::MoleculePiSystemsMatcher(Molecule &target)
    : _target(target),
      TAVREL_POOL_MEMBER_INIT(_atom_pi_system_idx),
      TAVREL_POOL_MEMBER_INIT(_connectivity),
      TAVREL_POOL_MEMBER_INIT(_pi_systems),
      _pi_systems_count(0)
{
   // Has to precede _initMarks, which tests atoms by these sums and overwrites some of them with
   // -1.
   _calcConnectivity(_target, _connectivity);
   _atom_pi_system_idx.clear_resize(_target.vertexEnd());

   int n = _initMarks();

   // The pooled list may already hold entries from an earlier target, so it only grows when it is
   // too short, and the first n are cleared whether new or reused.
   while (_pi_systems.size() < n)
      _pi_systems.add(new _Pi_System());
   for (int i = 0; i < n; i++)
      _pi_systems[i]->clear();
   _pi_systems_count = n;
}

MoleculePiSystemsMatcher::~MoleculePiSystemsMatcher()
{
   _decomposer.free();
}

// Gives each atom the sum of its bond orders plus its implicit hydrogens, so a carbonyl carbon
// with two hydrogens gets 2 + 2 = 4. It serves both the target and the extracted copies, which
// makes the two sums comparable in _extractPiSystem.
void MoleculePiSystemsMatcher::_calcConnectivity(Molecule &mol, Array<int> &conn)
{
   conn.clear_resize(mol.vertexEnd());
   conn.zerofill();
   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
   {
      const Edge &edge = mol.getEdge(e);
      int order = mol.getBondOrder(e);
      conn[edge.begin] += order;
      conn[edge.end] += order;
   }
   for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
      if (!mol.isPseudoAtom(v) && !mol.isRSite(v))
         conn[v] += mol.getImplicitH(v);
}

bool MoleculePiSystemsMatcher::isAtomInPiSystem(int atom)
{
   return _atom_pi_system_idx[atom] != _NOT_USED;
}

// The test against _NOT_USED is needed because two atoms outside any pi-system hold equal marks
// too.
bool MoleculePiSystemsMatcher::isBondInPiSystem(int bond)
{
   const Edge &edge = _target.getEdge(bond);
   int p = _atom_pi_system_idx[edge.begin];
   return p != _NOT_USED && p == _atom_pi_system_idx[edge.end];
}

// Decides for an atom without aromatic bonds whether it can take part in delocalization.
// _markAtomsFirst calls it only for such atoms, as the others have -1 in _connectivity instead of
// a sum.
bool MoleculePiSystemsMatcher::_canAtomBeInPiSystem(int atom)
{
   if (_target.isPseudoAtom(atom) || _target.isRSite(atom))
      return false;

   int number = _target.getAtomNumber(atom);
   // thallium and lead
   if (!Element::canBeAromatic(number) || number == 81 || number == 82)
      return false;

   int radical = _target.getAtomRadical(atom);
   int electrons = Element::electrons(number, _target.getAtomCharge(atom));
   int conn = _connectivity[atom];
   // Bonds, own electrons and the orbitals a radical occupies must fit into an octet, and no more
   // than four bonds are accepted.
   if (electrons + conn + 2 * Element::radicalOrbitals(radical) > 8 || conn > 4)
      return false;

   // four single bonds leave no orbital for pi electrons
   int single_sum = _target.getVertex(atom).degree() + _target.getImplicitH(atom);
   // Comparing both sums tells saturated atoms from unsaturated ones: a carbon with four single
   // bonds has 4 and 4 and is refused, while a carbonyl carbon has connectivity 4 but only 3
   // neighbours and hydrogens, and passes.
   if (conn == single_sum && single_sum == 4)
      return false;

   // An odd total would leave an electron that is neither paired nor accounted for by the radical.
   return (Element::radicalElectrons(radical) + electrons + conn) % 2 == 0;
}

// --- marking ------------------------------------------------------------------

int MoleculePiSystemsMatcher::_initMarks()
{
   _markAtomsFirst();

   Filter filter(_atom_pi_system_idx.data(), Filter::NOT_EQUAL, _NOT_USED);
   _decomposer.free();
   _decomposer.create(_target);
   int m = _decomposer->decompose(&filter, nullptr);
   _copyPiSystemsIdFromDecomposer();

   TAVREL_POOL_LOCAL(Array<bool>, pi_system_used);
   pi_system_used.clear_resize(m);
   for (int i = 0; i < m; i++)
      pi_system_used[i] = false;

   _markUnstablePiSystems(pi_system_used);
   _markVerticesInUnusedPiSystems(pi_system_used);

   bool any_used = false;
   for (int i = 0; i < m; i++)
      if (pi_system_used[i])
         any_used = true;
   // With no group used, every atom has just been marked _NOT_USED, so there is nothing left to
   // number.
   if (!any_used)
      return 0;

   _markVerticesInSingleAtomPiSystem(m);
   _markVerticesInPiSystemsWithCycles();

   // Taking out cycles can split a group, so the pieces need new numbers. The decomposer keeps
   // this result, and _extractPiSystem selects atoms by it, so it must stay in step with the
   // marks.
   int n = _decomposer->decompose(&filter, nullptr);
   _copyPiSystemsIdFromDecomposer();
   // Single atoms lose their mark but the other numbers don't shift. The count n still includes
   // them, and since no atom refers to their entries, these are never extracted.
   _markVerticesInSingleAtomPiSystem(n);
   return n;
}

void MoleculePiSystemsMatcher::_markAtomsFirst()
{
   // Covers the whole index range, including indexes that belong to no vertex, before real
   // vertices get their state.
   for (int v = 0; v < _atom_pi_system_idx.size(); v++)
      _atom_pi_system_idx[v] = _NOT_USED;
   for (int v = _target.vertexBegin(); v != _target.vertexEnd(); v = _target.vertexNext(v))
      _atom_pi_system_idx[v] = _UNDECIDED;

   for (int e = _target.edgeBegin(); e != _target.edgeEnd(); e = _target.edgeNext(e))
   {
      if (_target.getBondOrder(e) != AROMATIC_BOND_ORDER)
         continue;
      const Edge &edge = _target.getEdge(e);
      _atom_pi_system_idx[edge.begin] = _AROMATIC_CANDIDATE;
      _atom_pi_system_idx[edge.end] = _AROMATIC_CANDIDATE;
      // From here on -1 means that the atom has an aromatic bond and thus no definite sum of bond
      // orders; _markUnstablePiSystems skips such atoms.
      _connectivity[edge.begin] = -1;
      _connectivity[edge.end] = -1;
   }

   for (int v = _target.vertexBegin(); v != _target.vertexEnd(); v = _target.vertexNext(v))
      if (_atom_pi_system_idx[v] == _UNDECIDED && !_canAtomBeInPiSystem(v))
         _atom_pi_system_idx[v] = _NOT_USED;
}

void MoleculePiSystemsMatcher::_copyPiSystemsIdFromDecomposer()
{
   const Array<int> &decomposition = _decomposer->getDecomposition();
   for (int v = _target.vertexBegin(); v != _target.vertexEnd(); v = _target.vertexNext(v))
   {
      // Atoms the filter left out have a negative component, and an atom past the end of the array
      // is treated the same way.
      int c = v < decomposition.size() ? decomposition[v] : -1;
      _atom_pi_system_idx[v] = c >= 0 ? c : (int)_NOT_USED;
   }
}

// A group is worth keeping if at least one atom has a charge, a radical or a vacant pi orbital. A
// neutral chain of alternating double and single bonds, such as butadiene, has none and stays
// unused.
void MoleculePiSystemsMatcher::_markUnstablePiSystems(Array<bool> &pi_system_used)
{
   for (int v = _target.vertexBegin(); v != _target.vertexEnd(); v = _target.vertexNext(v))
   {
      int p = _atom_pi_system_idx[v];
      if (p < 0 || _connectivity[v] == -1)
         continue;

      if (_target.getAtomCharge(v) != 0 || _target.getAtomRadical(v) != 0)
         pi_system_used[p] = true;
      else if (_target.getVacantPiOrbitals(v, _connectivity[v], nullptr) != 0)
         pi_system_used[p] = true;
   }
}

void MoleculePiSystemsMatcher::_markVerticesInUnusedPiSystems(Array<bool> &pi_system_used)
{
   for (int v = _target.vertexBegin(); v != _target.vertexEnd(); v = _target.vertexNext(v))
   {
      int p = _atom_pi_system_idx[v];
      if (p >= 0 && !pi_system_used[p])
         _atom_pi_system_idx[v] = _NOT_USED;
   }
}

// Expects marks numbered from 0 to n_pi_systems - 1. Sizes are counted in full before any mark
// changes. A lone atom has no bond inside its group along which electrons could move.
void MoleculePiSystemsMatcher::_markVerticesInSingleAtomPiSystem(int n_pi_systems)
{
   TAVREL_POOL_LOCAL(Array<int>, pi_system_size);
   pi_system_size.clear_resize(n_pi_systems);
   pi_system_size.zerofill();

   for (int v = _target.vertexBegin(); v != _target.vertexEnd(); v = _target.vertexNext(v))
      if (_atom_pi_system_idx[v] >= 0)
         pi_system_size[_atom_pi_system_idx[v]]++;

   for (int v = _target.vertexBegin(); v != _target.vertexEnd(); v = _target.vertexNext(v))
   {
      int p = _atom_pi_system_idx[v];
      if (p >= 0 && pi_system_size[p] == 1)
         _atom_pi_system_idx[v] = _NOT_USED;
   }
}

// Only cycles made up entirely of marked atoms count: a ring interrupted by a saturated carbon is
// no cycle here, and its chain stays. Chains attached to a removed ring stay marked as well.
void MoleculePiSystemsMatcher::_markVerticesInPiSystemsWithCycles()
{
   TAVREL_POOL_LOCAL(Array<int>, edge_in_cycle);
   edge_in_cycle.clear_resize(_target.edgeEnd());
   edge_in_cycle.zerofill();

   {
      Filter filter(_atom_pi_system_idx.data(), Filter::NOT_EQUAL, _NOT_USED);
      SpanningTree tree(_target, &filter, nullptr);
      tree.markAllEdgesInCycles(edge_in_cycle.data(), 1);
   }

   for (int e = _target.edgeBegin(); e != _target.edgeEnd(); e = _target.edgeNext(e))
   {
      if (!edge_in_cycle[e])
         continue;
      const Edge &edge = _target.getEdge(e);
      // Changing marks is possible here because the cycle search, which reads them through its
      // filter, is already finished.
      _atom_pi_system_idx[edge.begin] = _NOT_USED;
      _atom_pi_system_idx[edge.end] = _NOT_USED;
   }
}

// --- extraction and localizations -----------------------------------------------

void MoleculePiSystemsMatcher::_extractPiSystem(int pi_system_index)
{
   _Pi_System &ps = *_pi_systems[pi_system_index];
   ps.initialized = true;

   Filter filter(_decomposer->getDecomposition().data(), Filter::EQUAL, pi_system_index);
   ps.pi_system.makeSubmolecule(_target, filter, &ps.mapping, &ps.inv_mapping, 0);

   TAVREL_POOL_LOCAL(Array<int>, conn);
   _calcConnectivity(ps.pi_system, conn);

   Molecule &mol = ps.pi_system;
   // bonds that leave the pi-system count as hydrogens, so that every atom
   // keeps the connectivity it has in the target
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      // For example, an atom with connectivity 4 in the target and 3 in the copy gets one more
      // hydrogen. An atom still carrying -1 would give a negative delta and end in the error.
      int delta = _connectivity[ps.mapping[i]] - conn[i];
      if (delta < 0)
         throw Error("Internal error: delta must be >= 0");
      mol.setImplicitH(i, mol.getImplicitH(i) + delta);
   }

   ps.localizations.clear();
   ps.localizer.free();
   ps.localizer.create(mol);
   // Comes after the hydrogen correction, since the electron and orbital counts are taken from
   // those hydrogens.
   _findPiSystemLocalization(pi_system_index);
}

// Lists the electron distributions worth trying, from most double bonds to fewest, with at most
// one entry per number of bonds: the one with the fewest secondary lone pairs that works. If none
// works the list stays empty, and _findMatching then rejects each embedding that touches this
// pi-system.
void MoleculePiSystemsMatcher::_findPiSystemLocalization(int pi_system_index)
{
   _Pi_System &ps = *_pi_systems[pi_system_index];
   Molecule &mol = ps.pi_system;
   MoleculeElectronsLocalizer &localizer = ps.localizer.ref();

   int electrons = 0, orbitals = 0;
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      // One electron and one orbital per neighbour or hydrogen go into single bonds; what is left
      // over is available for pi bonds and lone pairs.
      int s = mol.getVertex(i).degree() + mol.getImplicitH(i);
      electrons += Element::electrons(mol.getAtomNumber(i), mol.getAtomCharge(i)) - s;
      orbitals += 4 - s - Element::radicalOrbitals(mol.getAtomRadical(i));
   }

   if (electrons % 2 != 0)
      throw Error("Electrons number must be even");

   int pairs = electrons / 2;
   int max_primary = localizer.max_primary_lonepairs;
   // Each pi bond needs one electron pair and an orbital at both ends, so 12 electrons and 7
   // orbitals give 6 pairs and at most 3 bonds to start from.
   int d = orbitals / 2 < pairs ? orbitals / 2 : pairs;
   int s2 = 0;
   bool feasible = false;
   int best_charges = -1;
   int prev_s2 = -1;

   while (d >= 0)
   {
      int primary = pairs - d - s2;
      // Pairs beyond the primary limit become secondary ones: with 6 pairs, d = 1 and a limit of
      // 4, primary starts at 5 and becomes 4, with s2 = 1.
      if (primary > max_primary)
      {
         s2 = primary - max_primary;
         primary = max_primary;
      }
      // All splits of the lone pairs for this d have been tried, so the search goes on with one
      // bond less.
      if (primary < 0)
      {
         d--;
         s2 = 0;
         feasible = false;
         continue;
      }
      // A placement with fewer bonds is of interest only if it needs no more secondary lone pairs
      // than the last one accepted.
      if (prev_s2 != -1 && s2 > prev_s2)
         break;

      localizer.setParameters(d, primary, s2);

      if (!feasible)
      {
         // Asked once per d; a failure gives up this number of bonds altogether instead of trying
         // larger values of s2.
         if (!localizer.localize(true))
         {
            d--;
            s2 = 0;
            continue;
         }
         feasible = true;
      }

      if (!localizer.localize(false))
      {
         s2++;
         continue;
      }

      int charges = localizer.getLocalizationChargesCount();
      // Once a placement with full octets is known, one without them is accepted only if it has
      // fewer charges; otherwise the search ends.
      if (localizer.isAllAtomsHaveOctet())
         best_charges = charges;
      else if (best_charges != -1 && charges >= best_charges)
         break;

      _Pi_System::Localization &loc = ps.localizations.push();
      loc.double_bonds = d;
      loc.primary_lonepairs = primary;
      loc.secondary_lonepairs = s2;

      // Fewer bonds would leave more lone pairs, and with the primary ones at their limit these
      // could only be secondary, which the test against prev_s2 would refuse.
      if (primary == max_primary)
         break;

      prev_s2 = s2;
      s2 = 0;
      d--;
      feasible = false;
   }
}

// --- embeddings ------------------------------------------------------------------

bool MoleculePiSystemsMatcher::checkEmbedding(QueryMolecule &query, const int *core_sub)
{
   for (int i = 0; i < _pi_systems_count; i++)
      _pi_systems[i]->pi_system_mapped = false;

   _markMappedPiSystems(query, core_sub);

   if (!_fixBonds(query, core_sub))
      return false;
   if (!_fixAtoms(query, core_sub))
      return false;
   return _findMatching();
}

void MoleculePiSystemsMatcher::_markMappedPiSystems(QueryMolecule &query, const int *core_sub)
{
   for (int q = query.vertexBegin(); q != query.vertexEnd(); q = query.vertexNext(q))
   {
      int t = core_sub[q];
      if (t < 0)
         continue;
      int p = _atom_pi_system_idx[t];
      if (p == _NOT_USED)
         continue;

      _Pi_System &ps = *_pi_systems[p];
      if (!ps.initialized)
         _extractPiSystem(p);
      // The flag makes unfixAll run once per embedding and later tells _findMatching which
      // pi-systems to test.
      if (!ps.pi_system_mapped)
      {
         ps.pi_system_mapped = true;
         ps.localizer->unfixAll();
      }
   }
}

bool MoleculePiSystemsMatcher::_fixBonds(QueryMolecule &query, const int *core_sub)
{
   for (int qb = query.edgeBegin(); qb != query.edgeEnd(); qb = query.edgeNext(qb))
   {
      const Edge &qedge = query.getEdge(qb);
      if (core_sub[qedge.begin] < 0 || core_sub[qedge.end] < 0)
         continue;

      int tb = Graph::findMappedEdge(query, _target, qb, core_sub);
      if (tb < 0)
         continue;
      const Edge &tedge = _target.getEdge(tb);
      int p = _atom_pi_system_idx[tedge.begin];
      // Only bonds with both ends in the same pi-system have a variable order.
      if (p == _NOT_USED || p != _atom_pi_system_idx[tedge.end])
         continue;

      _Pi_System &ps = *_pi_systems[p];
      if (!ps.initialized)
         throw Error("pi-system must be initialized here");

      // The localizer numbers bonds as in the extracted copy, so the target bond is looked up
      // there through its mapped ends.
      int pb = ps.pi_system.findEdgeIndex(ps.inv_mapping[tedge.begin], ps.inv_mapping[tedge.end]);

      int topology = _target.getBondTopology(tb);
      QueryMolecule::Bond &bond = query.getBond(qb);
      // Topology stays the same in every placement, so each order is tested together with the
      // topology of the target bond.
      bool single = bond.possibleValuePair(QueryMolecule::BOND_ORDER, 1, QueryMolecule::BOND_TOPOLOGY, topology);
      bool dbl = bond.possibleValuePair(QueryMolecule::BOND_ORDER, 2, QueryMolecule::BOND_TOPOLOGY, topology);
      bool triple = bond.possibleValuePair(QueryMolecule::BOND_ORDER, 3, QueryMolecule::BOND_TOPOLOGY, topology);

      MoleculeElectronsLocalizer &localizer = ps.localizer.ref();
      bool ok = true;
      // A query bond that accepts all three orders restricts nothing.
      if (single && dbl && triple)
         ;
      else if (single && dbl)
         ok = localizer.fixBondSingleDouble(pb);
      else if (single && triple)
         throw Error("Unsupported bond order specified (can be single or triple)");
      else if (dbl && triple)
         throw Error("Unsupported bond order specified (can be double or triple)");
      else if (single)
         ok = localizer.fixBond(pb, 1);
      else if (dbl)
         ok = localizer.fixBond(pb, 2);
      else if (triple)
         ok = localizer.fixBond(pb, 3);
      else
         ok = false;

      if (!ok)
         return false;
   }
   return true;
}

// Passes on charges and valences the query sets to one value. An unknown value without a
// constraint leaves the atom free, while a constraint that doesn't come down to one value can't be
// expressed to the localizer and throws.
bool MoleculePiSystemsMatcher::_fixAtoms(QueryMolecule &query, const int *core_sub)
{
   for (int q = query.vertexBegin(); q != query.vertexEnd(); q = query.vertexNext(q))
   {
      int t = core_sub[q];
      if (t < 0)
         continue;
      int p = _atom_pi_system_idx[t];
      if (p == _NOT_USED)
         continue;

      _Pi_System &ps = *_pi_systems[p];
      MoleculeElectronsLocalizer &localizer = ps.localizer.ref();
      int a = ps.inv_mapping[t];
      QueryMolecule::Atom &atom = query.getAtom(q);

      int charge = query.getAtomCharge(q);
      if (charge == BaseMolecule::CHARGE_UNKNOWN)
      {
         if (atom.hasConstraint(QueryMolecule::ATOM_CHARGE))
            throw Error("Unsupported atom charge specified");
      }
      else if (!localizer.fixAtomCharge(a, charge))
         return false;

      int valence = query.getExplicitValence(q);
      if (valence == -1)
      {
         if (atom.hasConstraint(QueryMolecule::ATOM_VALENCE))
            throw Error("Unsupported atom valence specified");
      }
      else if (!localizer.fixAtomConnectivity(a, valence))
         return false;
   }
   return true;
}

// Tries the listed placements again under the current restrictions and stops at the first that
// works, which leaves the localizer holding the placement copyLocalization will write.
bool MoleculePiSystemsMatcher::_findMatching()
{
   for (int p = 0; p < _pi_systems_count; p++)
   {
      _Pi_System &ps = *_pi_systems[p];
      if (!ps.initialized || !ps.pi_system_mapped)
         continue;

      bool found = false;
      for (int k = 0; k < ps.localizations.size(); k++)
      {
         const _Pi_System::Localization &loc = ps.localizations[k];
         ps.localizer->setParameters(loc.double_bonds, loc.primary_lonepairs, loc.secondary_lonepairs);
         if (ps.localizer->localize(false))
         {
            found = true;
            break;
         }
      }
      if (!found)
         return false;
   }
   return true;
}

// Meant to follow a successful checkEmbedding. It also writes pi-systems extracted for earlier
// embeddings that the last one didn't touch, using whatever their localizers hold.
void MoleculePiSystemsMatcher::copyLocalization(Molecule &target)
{
   for (int i = 0; i < _pi_systems_count; i++)
   {
      _Pi_System &ps = *_pi_systems[i];
      if (ps.initialized)
         ps.localizer->copyBondsAndCharges(target, ps.mapping);
   }
}

} // namespace tavrel
