#include "molecule/molecule_dearom.h"

#include <cstring>

#include "foundation/bitarray.h"
#include "foundation/cancellation_handler.h"
#include "foundation/gray_codes.h"
#include "graph/filter.h"
#include "molecule/elements.h"
#include "molecule/molecule.h"
#include "molecule/molecule_arom.h"
#include "molecule/query_molecule.h"

namespace tavrel
{

IMPL_ERROR(DearomatizationsStorage, "Dearomatization storage")
IMPL_ERROR(DearomatizationsGroups, "Dearomatization groups")
TAVREL_IMPLEMENT_NESTED_EXCEPTION(Dearomatizer, TimeoutException, "dearomatizer timeout")

// --- store -------------------------------------------------------------------------

DearomatizationsStorage::DearomatizationsStorage()
    : TAVREL_POOL_MEMBER_INIT(_aromatic_bonds), TAVREL_POOL_MEMBER_INIT(_groups),
      TAVREL_POOL_MEMBER_INIT(_dearomatization_bits)
{
   clear();
}

DearomatizationsStorage::~DearomatizationsStorage()
{
}

void DearomatizationsStorage::clear()
{
   _aromatic_bonds.clear();
   _groups.clear();
   _dearomatization_bits.clear();
}

void DearomatizationsStorage::clearIndices()
{
   _aromatic_bonds.clear();
}

void DearomatizationsStorage::setGroupsCount(int groups_count)
{
   _groups.resize(groups_count);
   if (groups_count > 0)
      memset((void *)_groups.data(), 0, sizeof(Group) * (size_t)groups_count);
}

void DearomatizationsStorage::setGroup(int group, int bonds_count, const int *bonds)
{
   Group &g = _groups[group];
   g.bonds_count = bonds_count;
   g.bonds_offset = _aromatic_bonds.size();
   for (int i = 0; i < bonds_count; i++)
      _aromatic_bonds.push(bonds[i]);
}

void DearomatizationsStorage::addGroupDearomatization(int group, const byte *dearomatization)
{
   Group &g = _groups[group];
   int size = bitGetSize(g.bonds_count);

   if (g.dearomatizations_count != 0 &&
       g.dearomatizations_offset != _dearomatization_bits.size() - size * g.dearomatizations_count)
      throw Error("Dearomatizations::addGroupDearomatization: unable to add dearomatization");

   if (g.dearomatizations_count == 0)
      g.dearomatizations_offset = _dearomatization_bits.size();

   for (int i = 0; i < size; i++)
      _dearomatization_bits.push(dearomatization[i]);
   g.dearomatizations_count++;
}

int DearomatizationsStorage::getGroupsCount() const
{
   return _groups.size();
}

int DearomatizationsStorage::getGroupBondsCount(int group) const
{
   return _groups[group].bonds_count;
}

const int *DearomatizationsStorage::getGroupBonds(int group) const
{
   return &_aromatic_bonds[_groups[group].bonds_offset];
}

int DearomatizationsStorage::getGroupDearomatizationsCount(int group) const
{
   return _groups[group].dearomatizations_count;
}

byte *DearomatizationsStorage::getGroupDearomatization(int group, int dearomatization_index)
{
   const Group &g = _groups[group];
   int offset = g.dearomatizations_offset + dearomatization_index * bitGetSize(g.bonds_count);
   return &_dearomatization_bits[offset];
}

// --- groups ------------------------------------------------------------------------

DearomatizationsGroups::DearomatizationsGroups(BaseMolecule &molecule)
    : _molecule(molecule), _groupsCount(0), TAVREL_POOL_MEMBER_INIT(_vertexAromaticGroupIndex),
      TAVREL_POOL_MEMBER_INIT(_vertexIsAcceptDoubleEdge), TAVREL_POOL_MEMBER_INIT(_vertexIsAcceptSingleEdge),
      TAVREL_POOL_MEMBER_INIT(_vertexIsPiSaturated), TAVREL_POOL_MEMBER_INIT(_groupData), TAVREL_POOL_MEMBER_INIT(_stack)
{
}

DearomatizationsGroups::~DearomatizationsGroups()
{
}

int DearomatizationsGroups::detectAromaticGroups(const int *atom_external_conn)
{
   int v_end = _molecule.vertexEnd();
   _vertexAromaticGroupIndex.resize(v_end);
   _vertexIsAcceptDoubleEdge.resize(v_end);
   _vertexIsAcceptSingleEdge.resize(v_end);
   _vertexIsPiSaturated.resize(v_end);
   _vertexAromaticGroupIndex.fffill();

   bool is_query = _molecule.isQueryMolecule();
   int n = 0;

   for (int v = _molecule.vertexBegin(); v != _molecule.vertexEnd(); v = _molecule.vertexNext(v))
   {
      if (_vertexAromaticGroupIndex[v] != -1)
         continue;
      if (_molecule.getAtomAromaticity(v) == 2)
         continue;
      if (_molecule.isPseudoAtom(v))
         continue;
      if (_molecule.getAtomNumber(v) == -1)
         continue;
      if (is_query)
      {
         QueryMolecule::Atom &atom = _molecule.asQueryMolecule().getAtom(v);
         if (atom.hasConstraint(QueryMolecule::ATOM_CHARGE) &&
             _molecule.getAtomCharge(v) == BaseMolecule::CHARGE_UNKNOWN)
            continue;
         if (atom.hasConstraint(QueryMolecule::ATOM_RADICAL) && _molecule.getAtomRadical(v) == -1)
            continue;
      }

      _vertexAromaticGroupIndex[v] = n;
      _walkGroup(v, atom_external_conn);
      n++;
   }

   _groupsCount = n;
   return n;
}

// Iterative, so that a large group cannot exhaust the stack; every atom is
// handled once, when it is taken off the stack.
void DearomatizationsGroups::_walkGroup(int start, const int *atom_external_conn)
{
   int group = _vertexAromaticGroupIndex[start];
   _stack.clear();
   _stack.push(start);

   while (_stack.size() > 0)
   {
      int v = _stack.pop();
      const Vertex &vertex = _molecule.getVertex(v);
      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      {
         if (_molecule.getBondOrder(vertex.neiEdge(i)) != AROMATIC_BOND_ORDER)
            continue;
         int u = vertex.neiVertex(i);
         if (_vertexAromaticGroupIndex[u] != -1)
            continue;
         _vertexAromaticGroupIndex[u] = group;
         _stack.push(u);
      }
      _setAcceptFlags(v, atom_external_conn);
   }
}

void DearomatizationsGroups::_setAcceptFlags(int v, const int *atom_external_conn)
{
   int conn = atom_external_conn != nullptr ? atom_external_conn[v] : 0;
   int n_arom = 0;

   const Vertex &vertex = _molecule.getVertex(v);
   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
   {
      int order = _molecule.getBondOrder(vertex.neiEdge(i));
      if (order == -1)
         continue;
      if (order == AROMATIC_BOND_ORDER)
      {
         conn++;
         n_arom++;
      }
      else
         conn += order;
   }

   int label = _molecule.getAtomNumber(v);
   if (label == -1)
   {
      // a query atom of no known element: either choice stays open
      _vertexIsAcceptDoubleEdge[v] = true;
      _vertexIsAcceptSingleEdge[v] = true;
      _vertexIsPiSaturated[v] = false;
      return;
   }

   bool is_query = _molecule.isQueryMolecule();
   bool conn_fixed = false;
   bool h_counted = false;
   if (!is_query && atom_external_conn == nullptr && _molecule.asMolecule().isImplicitHSet(v))
   {
      conn += _molecule.asMolecule().getImplicitH(v);
      conn_fixed = true;
      h_counted = true;
   }

   int charge = _molecule.getAtomCharge(v);
   // a query atom that leaves its charge or radical open is read as neutral
   // and without radical, as the heteroatom test reads it
   if (charge == BaseMolecule::CHARGE_UNKNOWN)
      charge = 0;
   int radical = _molecule.getAtomRadical_NoThrow(v, 0);
   if (radical == -1)
      radical = 0;

   int max_conn = -1;
   if (!is_query)
   {
      Molecule &mol = _molecule.asMolecule();
      if (atom_external_conn != nullptr)
      {
         if (mol.isNitrogenV5ForConnectivity(v, conn))
            max_conn = conn;
         if (mol.isNitrogenV5ForConnectivity(v, conn + 1))
            max_conn = conn + 1;
      }
      else if (mol.isNitrogenV5(v))
         max_conn = 5;
   }

   if (max_conn == -1)
   {
      max_conn = _getFixedConnectivitySpecific(label, charge, conn, n_arom);
      if (max_conn != -1)
         conn_fixed = true;
      else
         max_conn = Element::getMaximumConnectivity(label, charge, radical, false);
   }

   int free = max_conn - conn;
   // n(=O) read aromatic has no connectivity of its own, so isNitrogenV5
   // cannot see it; its drawn bonds leave only the five-valent reading
   if (free < 0 && !is_query && atom_external_conn == nullptr &&
       _molecule.asMolecule().isNitrogenV5ForConnectivity(v, conn + 1))
      free = 1;
   if (free < 0)
   {
      // expanded valence
      free = Element::getMaximumConnectivity(label, charge, radical, true) - conn;
      if (free < 0)
         free = _overloadedAtomFreeConnectivity(v, conn, h_counted, conn_fixed);
   }

   _vertexIsAcceptSingleEdge[v] = true;
   if (free > 0)
   {
      _vertexIsAcceptDoubleEdge[v] = true;
      if (conn_fixed)
         _vertexIsAcceptSingleEdge[v] = false;
   }
   else
      _vertexIsAcceptDoubleEdge[v] = false;

   _vertexIsPiSaturated[v] = false;
   if (free == 0 && radical == 0)
   {
      int lone_pairs = 0;
      int vacant = BaseMolecule::getVacantPiOrbitals(Element::group(label), charge, 0, conn, &lone_pairs);
      _vertexIsPiSaturated[v] = vacant == 0 && lone_pairs == 0;
   }
}

// An atom whose bonds and stated hydrogens exceed every valence of its
// element. A valence the atom was drawn with (a hydrogen count beyond the
// rules, kept when its ring was aromatized) still tells whether it took a
// double bond; without one it takes none, and the valence check of the
// molecule is what refuses it.
int DearomatizationsGroups::_overloadedAtomFreeConnectivity(int v, int conn, bool h_counted, bool &conn_fixed)
{
   if (!h_counted || _molecule.isPseudoAtom(v) || _molecule.isRSite(v))
      return 0;
   Molecule &mol = _molecule.asMolecule();
   if (!mol.isExplicitValenceSet(v))
      return 0;
   int valence = mol.getAtomValence_NoThrow(v, -1);
   if (valence < conn)
      return 0;
   conn_fixed = true;
   return valence - conn;
}

int DearomatizationsGroups::_getFixedConnectivitySpecific(int elem, int charge, int conn, int n_arom)
{
   if (n_arom != 2)
      return -1;

   if (elem == 34)
   {
      if (charge == 0)
      {
         if (conn == 2)
            return 2;
         if (conn == 3 || conn == 4)
            return 4;
      }
      else if (charge == 1 && (conn == 2 || conn == 3))
         return 3;
   }
   else if (elem == 33 && charge == 0 && (conn == 2 || conn == 3))
      return 3;
   else if (elem == 16 && charge == 0 && conn == 3)
      return 4;

   return -1;
}

void DearomatizationsGroups::getGroupData(int group, int flags, GROUP_DATA *data)
{
   data->bonds.clear();
   data->vertices.clear();
   data->hetero_atoms.clear();
   data->bonds_inv_mapping.resize(_molecule.edgeEnd());

   if (flags & WITH_VERTICES_FILTER)
   {
      data->vertices_filter.resize(_molecule.vertexEnd());
      data->vertices_filter.zerofill();
   }

   for (int v = _molecule.vertexBegin(); v != _molecule.vertexEnd(); v = _molecule.vertexNext(v))
   {
      if (_vertexAromaticGroupIndex[v] != group)
         continue;

      data->vertices.push(v);
      if (flags & WITH_VERTICES_FILTER)
         data->vertices_filter[v] = 1;

      if (flags & WITH_HETERO_ATOMS)
      {
         int label = _molecule.getAtomNumber(v);
         if (label == -1)
            throw DearomatizationMatcher::Error("internal error");

         int charge = _molecule.getAtomCharge(v);
         if (charge == BaseMolecule::CHARGE_UNKNOWN)
            charge = 0;
         int radical = _molecule.getAtomRadical_NoThrow(v, -1);
         if (radical == -1)
            radical = 0;

         int max_conn = Element::getMaximumConnectivity(label, charge, radical, false);
         int lone_pairs = 0;
         int vacant = BaseMolecule::getVacantPiOrbitals(Element::group(label), charge, radical, max_conn, &lone_pairs);

         if (_vertexIsAcceptDoubleEdge[v] && _vertexIsAcceptSingleEdge[v] && (vacant > 0 || lone_pairs > 0))
            data->hetero_atoms.push(v);
      }
   }

   data->bonds_inv_mapping.fffill();
   for (int e = _molecule.edgeBegin(); e != _molecule.edgeEnd(); e = _molecule.edgeNext(e))
   {
      if (_molecule.getBondOrder(e) != AROMATIC_BOND_ORDER)
         continue;
      if (_vertexAromaticGroupIndex[_molecule.getEdge(e).begin] != group)
         continue;
      data->bonds_inv_mapping[e] = data->bonds.size();
      data->bonds.push(e);
   }
}

void DearomatizationsGroups::constructGroups(DearomatizationsStorage &storage)
{
   if (storage.getGroupsCount() == 0 && _groupsCount != 0)
      storage.setGroupsCount(_groupsCount);
   storage.clearIndices();

   for (int g = 0; g < _groupsCount; g++)
   {
      getGroupData(g, 0, &_groupData);
      storage.setGroup(g, _groupData.bonds.size(), _groupData.bonds.data());
   }
}

bool DearomatizationsGroups::isAcceptDoubleBond(int atom)
{
   return _vertexIsAcceptDoubleEdge[atom];
}

bool DearomatizationsGroups::isPiSaturated(int atom)
{
   return _vertexIsPiSaturated[atom];
}

const bool *DearomatizationsGroups::getAcceptDoubleBonds()
{
   return _vertexIsAcceptDoubleEdge.data();
}

// --- dearomatizer --------------------------------------------------------------------

Dearomatizer::GraphMatchingFixed::GraphMatchingFixed(BaseMolecule &molecule)
    : GraphPerfectMatching(molecule, EXTERNAL_EDGES_MAPPING | EXTERNAL_VERTICES_SET), _edgesFixed(nullptr),
      _verticesFixed(nullptr)
{
}

Dearomatizer::GraphMatchingFixed::~GraphMatchingFixed()
{
}

bool Dearomatizer::GraphMatchingFixed::checkVertex(int vertex)
{
   return !_verticesFixed->get(vertex);
}

bool Dearomatizer::GraphMatchingFixed::checkEdge(int edge)
{
   return !_edgesFixed->get(edge);
}

void Dearomatizer::GraphMatchingFixed::setFixedInfo(const Dbitset *edges_fixed, const Dbitset *vertices_fixed)
{
   _edgesFixed = edges_fixed;
   _verticesFixed = vertices_fixed;
}

Dearomatizer::Dearomatizer(BaseMolecule &molecule, const int *atom_external_conn)
    : _graphMatching(molecule), _molecule(molecule), _groupsCount(0), _activeGroup(-1), _aromaticGroups(molecule),
      _storage(nullptr), TAVREL_POOL_MEMBER_INIT(_aromaticGroupData), TAVREL_POOL_MEMBER_INIT(_edgesFixed),
      TAVREL_POOL_MEMBER_INIT(_verticesFixed), TAVREL_POOL_MEMBER_INIT(_submoleculeMapping)
{
   _groupsCount = _aromaticGroups.detectAromaticGroups(atom_external_conn);

   // pooled bitsets come back with old bits
   _edgesFixed.resize(_molecule.edgeEnd());
   _edgesFixed.zeroFill();
   _verticesFixed.resize(_molecule.vertexEnd());
   _verticesFixed.zeroFill();

   for (int v = _molecule.vertexBegin(); v != _molecule.vertexEnd(); v = _molecule.vertexNext(v))
      if (_molecule.getAtomAromaticity(v) == 2)
         _verticesFixed.set(v);
   for (int e = _molecule.edgeBegin(); e != _molecule.edgeEnd(); e = _molecule.edgeNext(e))
      if (_molecule.getBondOrder(e) != AROMATIC_BOND_ORDER)
         _edgesFixed.set(e);

   _graphMatching.setFixedInfo(&_edgesFixed, &_verticesFixed);
}

Dearomatizer::~Dearomatizer()
{
}

void Dearomatizer::enumerateDearomatizations(DearomatizationsStorage &dearomatizations)
{
   _storage = &dearomatizations;
   dearomatizations.clear();
   if (_groupsCount == 0)
      return;

   TAVREL_POOL_LOCAL(Molecule, submolecule);

   dearomatizations.setGroupsCount(_groupsCount);
   _aromaticGroups.constructGroups(dearomatizations);

   for (int g = 0; g < _groupsCount; g++)
   {
      _activeGroup = g;
      _prepareGroup(g, &submolecule);
      // no form of a group with a pi-saturated atom can aromatize back
      if (!_hasPiSaturatedAtom())
         _enumerateGroupStates(&submolecule, g, true, false);

      // Aromatic as written but not under our model (a ring with c(=O), or
      // a fused system that aromatizes back only along its perimeter): the
      // check refuses every form, so the valid Kekulé forms are kept
      // unchecked. Only a group without any Kekulé form stays without one.
      if (dearomatizations.getGroupDearomatizationsCount(g) == 0)
      {
         _prepareGroup(g, nullptr);
         _enumerateGroupStates(nullptr, g, false, false);
      }
   }
}

int Dearomatizer::findFirstDearomatizations(DearomatizationsStorage &dearomatizations)
{
   _storage = &dearomatizations;
   dearomatizations.clear();
   if (_groupsCount == 0)
      return 0;

   dearomatizations.setGroupsCount(_groupsCount);
   _aromaticGroups.constructGroups(dearomatizations);

   int without = 0;
   for (int g = 0; g < _groupsCount; g++)
   {
      _activeGroup = g;
      _prepareGroup(g, nullptr);
      _enumerateGroupStates(nullptr, g, false, true);
      if (dearomatizations.getGroupDearomatizationsCount(g) == 0)
         without++;
   }
   return without;
}

void Dearomatizer::_enumerateGroupStates(Molecule *submolecule, int group, bool check_aromaticity, bool first_only)
{
   CancellationHandler *cancellation = getCancellationHandler();
   const Array<int> &hetero_atoms = _aromaticGroupData.hetero_atoms;
   GrayCodesEnumerator gray(hetero_atoms.size(), true);

   do
   {
      // 2^h states per group and h is the user's: every state may be the
      // one a backend has to give up on
      if (cancellation != nullptr && cancellation->isCancelled())
         throw TimeoutException("%s", cancellation->cancelledRequestMessage());

      if (_graphMatching.findMatching())
      {
         _processMatching(submolecule, group, check_aromaticity);
         // a second state would place the open hydrogens elsewhere: two
         // forms tell the caller that the written group leaves them open
         if (first_only && _storage->getGroupDearomatizationsCount(group) >= (hetero_atoms.size() > 0 ? 2 : 1))
            return;
      }

      gray.next();
      if (!gray.isDone())
         _fixHeteratom(hetero_atoms[gray.getBitChangeIndex()]);
   } while (!gray.isDone());
}

bool Dearomatizer::_hasPiSaturatedAtom()
{
   const Array<int> &vertices = _aromaticGroupData.vertices;
   for (int i = 0; i < vertices.size(); i++)
      if (_aromaticGroups.isPiSaturated(vertices[i]))
         return true;
   return false;
}

// The scratch copy of the group is built only when forms are to be checked.
void Dearomatizer::_prepareGroup(int group, Molecule *submolecule)
{
   DearomatizationsGroups::GROUP_DATA &data = _aromaticGroupData;
   int flags = DearomatizationsGroups::WITH_HETERO_ATOMS;
   if (submolecule != nullptr)
      flags |= DearomatizationsGroups::WITH_VERTICES_FILTER;
   _aromaticGroups.getGroupData(group, flags, &data);

   if (submolecule != nullptr)
   {
      Filter filter(data.vertices_filter.data(), Filter::EQUAL, 1);
      submolecule->makeSubmolecule(_molecule, filter, &_submoleculeMapping, nullptr, BaseMolecule::SKIP_ALL);

      // only the group's atoms and aromatic bonds take part in the check
      for (int e = submolecule->edgeBegin(); e != submolecule->edgeEnd();)
      {
         int next = submolecule->edgeNext(e);
         if (submolecule->getBondOrder(e) != AROMATIC_BOND_ORDER)
            submolecule->Graph::removeEdge(e);
         e = next;
      }
   }

   for (int i = 0; i < data.vertices.size(); i++)
   {
      int v = data.vertices[i];
      _verticesFixed.set(v, !_aromaticGroups.isAcceptDoubleBond(v));
   }
   // the all-zero state: no heteroatom takes a double bond
   for (int i = 0; i < data.hetero_atoms.size(); i++)
      _verticesFixed.set(data.hetero_atoms[i]);

   _graphMatching.reset();
   _graphMatching.setEdgesMappingPtr(data.bonds_inv_mapping.data());
   _graphMatching.setVerticesSetPtr(data.vertices.data(), data.vertices.size());
}

void Dearomatizer::_fixHeteratom(int atom)
{
   if (_verticesFixed.get(atom))
   {
      _verticesFixed.reset(atom);
      return;
   }
   if (_graphMatching.isVertexInMatching(atom))
      _graphMatching.removeVertexFromMatching(atom);
   _verticesFixed.set(atom);
}

void Dearomatizer::_processMatching(Molecule *copy, int group, bool check_aromaticity)
{
   if (!check_aromaticity)
   {
      _storage->addGroupDearomatization(group, _graphMatching.getEdgesState());
      return;
   }

   Molecule &submolecule = *copy;
   for (int e = submolecule.edgeBegin(); e != submolecule.edgeEnd(); e = submolecule.edgeNext(e))
   {
      const Edge &edge = submolecule.getEdge(e);
      int mol_edge = _molecule.findEdgeIndex(_submoleculeMapping[edge.begin], _submoleculeMapping[edge.end]);
      submolecule.setBondOrder(e, _graphMatching.isEdgeMatching(mol_edge) ? 2 : 1, false);
   }

   MoleculeAromatizer::aromatizeBonds(submolecule);

   for (int e = submolecule.edgeBegin(); e != submolecule.edgeEnd(); e = submolecule.edgeNext(e))
      if (submolecule.getBondOrder(e) != AROMATIC_BOND_ORDER)
         return;

   _storage->addGroupDearomatization(group, _graphMatching.getEdgesState());
}

// --- writing forms into a molecule --------------------------------------------------------

MoleculeDearomatizer::MoleculeDearomatizer(Molecule &molecule, DearomatizationsStorage &dearomatizations)
    : _dearomatizations(dearomatizations), _molecule(molecule)
{
}

void MoleculeDearomatizer::dearomatizeGroup(int group, int dearomatization_index)
{
   byte *bits = _dearomatizations.getGroupDearomatization(group, dearomatization_index);
   const int *bonds = _dearomatizations.getGroupBonds(group);
   int count = _dearomatizations.getGroupBondsCount(group);

   for (int j = 0; j < count; j++)
      _molecule.setBondOrder(bonds[j], bitGetBit(bits, j) ? 2 : 1, true);
}

bool MoleculeDearomatizer::dearomatizeMolecule(Molecule &molecule)
{
   DearomatizationsStorage dearomatizations;
   {
      Dearomatizer dearomatizer(molecule, nullptr);
      dearomatizer.enumerateDearomatizations(dearomatizations);
   }

   MoleculeDearomatizer writer(molecule, dearomatizations);
   bool all = true;
   for (int g = 0; g < dearomatizations.getGroupsCount(); g++)
   {
      if (dearomatizations.getGroupDearomatizationsCount(g) == 0)
         all = false;
      else
         writer.dearomatizeGroup(g, 0);
   }
   return all;
}

namespace
{
   // The pi electrons an aromatic atom brings to its ring in every Kekulé
   // form, read from its drawn bonds and hydrogens: 1 when it must take a
   // double bond, 2 for a lone pair; 0 when the atom is not one of these
   // plain cases or carries a double or triple bond of its own.
   int plainPiElectrons(Molecule &molecule, int v, int aromatic)
   {
      if (!molecule.isImplicitHSet(v) || molecule.getAtomRadical_NoThrow(v, -1) != 0)
         return 0;
      int others = molecule.getImplicitH(v);
      const Vertex &vertex = molecule.getVertex(v);
      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      {
         int order = molecule.getBondOrder(vertex.neiEdge(i));
         if (order == AROMATIC_BOND_ORDER)
            continue;
         if (order != 1)
            return 0;
         others++;
      }

      int charge = molecule.getAtomCharge(v);
      switch (molecule.getAtomNumber(v))
      {
      case 6:
         return charge == 0 && aromatic + others == 3 ? 1 : 0;
      case 7:
         if (charge == 1)
            return aromatic + others == 3 ? 1 : 0;
         if (charge != 0)
            return 0;
         if (aromatic == 2 && others == 0)
            return 1;
         return aromatic + others == 3 ? 2 : 0;
      case 8:
      case 16:
         return charge == 0 && aromatic == 2 && others == 0 ? 2 : 0;
      default:
         return 0;
      }
   }

   // A carbon with four single bonds: no cycle through it can be aromatic.
   bool isSaturatedCarbon(Molecule &molecule, int v)
   {
      if (molecule.getAtomNumber(v) != 6 || molecule.getAtomCharge(v) != 0)
         return false;
      const Vertex &vertex = molecule.getVertex(v);
      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
         if (molecule.getBondOrder(vertex.neiEdge(i)) != 1)
            return false;
      return vertex.degree() + molecule.getImplicitH_NoThrow(v, -1) == 4;
   }

   // The atoms of the group between the fusion atoms `from` and `to`, walked
   // from `from` over `first`: their number and pi electrons. A walk that
   // comes back to `from` or ends before `to` (two rings joined by an
   // aromatic bond instead of sharing one) gives -1 atoms.
   void walkBranch(Molecule &molecule, const Array<int> &pi, int from, int first, int to, int &atoms, int &electrons)
   {
      atoms = 0;
      electrons = 0;
      int prev = from;
      int cur = first;
      while (cur != to)
      {
         if (cur == -1 || cur == from)
         {
            atoms = -1;
            return;
         }
         atoms++;
         electrons += pi[cur];
         const Vertex &vertex = molecule.getVertex(cur);
         int next = -1;
         for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
            if (molecule.getBondOrder(vertex.neiEdge(i)) == AROMATIC_BOND_ORDER && vertex.neiVertex(i) != prev)
               next = vertex.neiVertex(i);
         prev = cur;
         cur = next;
      }
   }

   bool aromaticCount(int atoms, int electrons)
   {
      return atoms <= 22 && electrons % 4 == 2;
   }

   // Marks in `keep` the aromatic groups (connected over aromatic bonds,
   // numbered in `group`) that every Kekulé form aromatizes back whole, in
   // a molecule where no cycle mixes them with other atoms: one ring, or
   // two rings sharing a bond, of plain atoms and 4n + 2 electrons each,
   // whose other ring bonds lead to saturated carbons. For them the
   // dearomatization and the aromatization would give back the bonds as
   // written. Returns whether some group is not marked.
   bool markAcceptedGroups(Molecule &molecule, Array<int> &group, Array<char> &keep)
   {
      TAVREL_POOL_LOCAL(Array<int>, aromatic);
      TAVREL_POOL_LOCAL(Array<int>, pi);
      TAVREL_POOL_LOCAL(Array<int>, stack);
      TAVREL_POOL_LOCAL(Array<int>, atoms);
      TAVREL_POOL_LOCAL(Array<int>, bonds);
      TAVREL_POOL_LOCAL(Array<int>, electrons);
      TAVREL_POOL_LOCAL(Array<int>, fusion);

      int v_end = molecule.vertexEnd();
      aromatic.clear_resize(v_end);
      aromatic.zerofill();
      group.clear_resize(v_end);
      group.fffill();
      pi.clear_resize(v_end);

      for (int e = molecule.edgeBegin(); e != molecule.edgeEnd(); e = molecule.edgeNext(e))
         if (molecule.getBondOrder(e) == AROMATIC_BOND_ORDER)
         {
            aromatic[molecule.getEdge(e).begin]++;
            aromatic[molecule.getEdge(e).end]++;
         }

      int n = 0;
      atoms.clear();
      bonds.clear();
      electrons.clear();
      fusion.clear();
      keep.clear();
      for (int v = molecule.vertexBegin(); v != v_end; v = molecule.vertexNext(v))
      {
         if (aromatic[v] == 0 || group[v] != -1)
            continue;
         group[v] = n;
         atoms.push(0);
         bonds.push(0);
         electrons.push(0);
         fusion.push(0);
         keep.push(1);
         stack.clear();
         stack.push(v);
         while (stack.size() > 0)
         {
            int u = stack.pop();
            atoms[n]++;
            pi[u] = plainPiElectrons(molecule, u, aromatic[u]);
            if (pi[u] == 0 || aromatic[u] > 3)
               keep[n] = 0;
            electrons[n] += pi[u];
            if (aromatic[u] == 3)
               fusion[n]++;
            const Vertex &vertex = molecule.getVertex(u);
            for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
            {
               int e = vertex.neiEdge(i);
               int w = vertex.neiVertex(i);
               if (molecule.getBondOrder(e) == AROMATIC_BOND_ORDER)
               {
                  bonds[n]++;
                  if (group[w] == -1)
                  {
                     group[w] = n;
                     stack.push(w);
                  }
               }
               else if (molecule.getEdgeTopology(e) == EDGE_TOPOLOGY_RING && !isSaturatedCarbon(molecule, w))
                  keep[n] = 0;
            }
         }
         bonds[n] /= 2;
         n++;
      }

      bool rest = false;
      for (int g = 0; g < n; g++)
      {
         int rings = bonds[g] - atoms[g] + 1;
         if (keep[g] && rings == 1)
            keep[g] = aromaticCount(atoms[g], electrons[g]) && fusion[g] == 0;
         else if (keep[g] && rings == 2 && fusion[g] == 2)
            keep[g] = 2; // decided below, at its fusion atoms
         else
            keep[g] = 0;
      }

      for (int v = molecule.vertexBegin(); v != v_end; v = molecule.vertexNext(v))
      {
         if (aromatic[v] != 3 || keep[group[v]] != 2)
            continue;
         int g = group[v];
         keep[g] = 0;
         // the other fusion atom must be a neighbour: the shared bond
         const Vertex &vertex = molecule.getVertex(v);
         int other = -1;
         for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
         {
            int w = vertex.neiVertex(i);
            if (aromatic[w] == 3 && molecule.getBondOrder(vertex.neiEdge(i)) == AROMATIC_BOND_ORDER)
               other = w;
         }
         if (other == -1)
            continue;
         int branch_atoms[2], branch_electrons[2], k = 0;
         for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
         {
            int w = vertex.neiVertex(i);
            if (w == other || molecule.getBondOrder(vertex.neiEdge(i)) != AROMATIC_BOND_ORDER)
               continue;
            walkBranch(molecule, pi, v, w, other, branch_atoms[k], branch_electrons[k]);
            k++;
         }
         int shared = pi[v] + pi[other];
         bool ok = k == 2 && branch_atoms[0] >= 0 && branch_atoms[1] >= 0 &&
                   aromaticCount(branch_atoms[0] + 2, branch_electrons[0] + shared) &&
                   aromaticCount(branch_atoms[1] + 2, branch_electrons[1] + shared);
         // when both fusion atoms take their double bond in different rings,
         // only the perimeter passes first
         if (ok && shared == 2)
            ok = branch_atoms[0] + branch_atoms[1] + 2 <= 22;
         keep[g] = ok ? 1 : 0;
      }

      for (int g = 0; g < n; g++)
         if (keep[g] != 1)
            rest = true;
      return rest;
   }

   // The first Kekulé form of every aromatic group of the molecule and of
   // its R-group fragments, written in; groups that aromatize back as
   // written are left alone.
   void kekulizeGroups(Molecule &molecule, int *groups_without_form)
   {
      TAVREL_POOL_LOCAL(Array<int>, group);
      TAVREL_POOL_LOCAL(Array<char>, keep);
      if (markAcceptedGroups(molecule, group, keep))
      {
         DearomatizationsStorage forms;
         {
            Dearomatizer dearomatizer(molecule, nullptr);
            dearomatizer.findFirstDearomatizations(forms);
         }

         MoleculeDearomatizer writer(molecule, forms);
         for (int g = 0; g < forms.getGroupsCount(); g++)
         {
            if (forms.getGroupBondsCount(g) == 0)
               continue;
            int atom = molecule.getEdge(forms.getGroupBonds(g)[0]).begin;
            if (keep[group[atom]] == 1)
               continue;
            // with two forms the hydrogens of the group are not told by
            // what was written: they are not guessed, the group stays as read
            if (forms.getGroupDearomatizationsCount(g) == 1)
               writer.dearomatizeGroup(g, 0);
            else if (forms.getGroupDearomatizationsCount(g) == 0 && groups_without_form != nullptr)
               (*groups_without_form)++;
         }
      }

      MoleculeRGroups &rgroups = molecule.rgroups;
      for (int n = 1; n <= rgroups.getRGroupCount(); n++)
      {
         PtrPool<BaseMolecule> &fragments = rgroups.getRGroup(n).fragments;
         for (int f = fragments.begin(); f != fragments.end(); f = fragments.next(f))
            kekulizeGroups(fragments[f]->asMolecule(), groups_without_form);
      }
   }
} // namespace

bool MoleculeDearomatizer::groupsStayAsWritten(Molecule &molecule)
{
   TAVREL_POOL_LOCAL(Array<int>, group);
   TAVREL_POOL_LOCAL(Array<char>, keep);
   return !markAcceptedGroups(molecule, group, keep);
}

bool MoleculeDearomatizer::aromatizeByModel(Molecule &molecule, int *groups_without_form)
{
   kekulizeGroups(molecule, groups_without_form);
   // groups left as written are not found again
   bool found = MoleculeAromatizer::aromatizeBonds(molecule);
   for (int e = molecule.edgeBegin(); e != molecule.edgeEnd() && !found; e = molecule.edgeNext(e))
      found = molecule.getBondOrder(e) == AROMATIC_BOND_ORDER;
   return found;
}

} // namespace tavrel
