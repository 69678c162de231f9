/*
 * Runs a graph automorphism search over a molecule to learn which stereocentres and cis-trans
 * bonds symmetry makes meaningless and, on request, to number the atoms canonically. A first
 * search, blind to stereo, gives orbits that settle the simple cases and refine later comparisons.
 * What stays open is tested one item at a time: the item reads as no stereo, and a callback notes
 * whether an automorphism inverts it. The state arrays hold -1 for no stereo, 0 invalid, 1 valid
 * and 2 undecided; the validity queries need a finished run.
 */
#include "molecule/smiles/molecule_automorphism_search.h"

#include "foundation/cancellation_handler.h"
#include "foundation/profiling.h"
#include "graph/filter.h"
#include "graph/graph_decomposer.h"
#include "graph/spanning_tree.h"
#include "molecule/molecule.h"

namespace tavrel
{

IMPL_ERROR(MoleculeAutomorphismSearch, "Molecule automorphism search")
TAVREL_IMPLEMENT_NESTED_EXCEPTION(MoleculeAutomorphismSearch, TimeoutException, "Molecule automorphism search timeout")

namespace
{
// Gives the AND/OR partners made absolute for one test their type and group
// back, also when the test search ends with an exception: the molecule model
// runs this search on the very molecule being loaded.
struct _PartnersGuard
{
   MoleculeStereocenters &sc;
   Array<int> &atoms;
   int type;
   int group;

   ~_PartnersGuard()
   {
      for (int i = 0; i < atoms.size(); i++)
         sc.setType(atoms[i], type, group);
      // The list is shared by the tests of successive centres, so it must be empty again before
      // the next one collects its partners.
      atoms.clear();
   }
};

// Takes the trial parity off the candidate bonds when a candidate pass ends
// with an exception.
struct _CandidatesGuard
{
   Molecule &mol;
   const Array<int> &bonds;
   int given; // the first bonds of the list that carry the trial parity

   // Bonds past the given count never received a trial parity in this pass and are left alone.
   ~_CandidatesGuard()
   {
      for (int i = 0; i < given; i++)
         mol.cis_trans.setParity(bonds[i], 0);
   }
};

// Puts the caller's excluded atoms back after the per-component passes.
struct _IgnoredGuard
{
   // A reference to the pointer itself, so that the destructor can put the saved address back into
   // the search object.
   const int *&slot;
   const int *saved;

   ~_IgnoredGuard()
   {
      slot = saved;
   }
};
} // namespace

MoleculeAutomorphismSearch::MoleculeAutomorphismSearch()
    : detect_invalid_stereocenters(false), detect_invalid_cistrans_bonds(false), find_canonical_ordering(false),
      allow_undefined(false), TAVREL_POOL_MEMBER_INIT(_approximation_orbits),
      TAVREL_POOL_MEMBER_INIT(_approximation_orbits_saved), TAVREL_POOL_MEMBER_INIT(_hcount),
      TAVREL_POOL_MEMBER_INIT(_degree), TAVREL_POOL_MEMBER_INIT(_independent_component_index),
      TAVREL_POOL_MEMBER_INIT(_stereocenter_state), TAVREL_POOL_MEMBER_INIT(_cistrans_bond_state),
      TAVREL_POOL_MEMBER_INIT(_cistrans_stereo_bond_parity), _mol(nullptr), _undecided_stereo_value(0),
      _singled_out_atom(-1), _tested_stereocenter_pos(-1), _tested_bond(-1), _tested_center_inverted(false),
      _tested_bond_inverted(false), _cancel_handler(getCancellationHandler())
{
   // The search calls these static functions with a bare context pointer, so both contexts must
   // point at this object for as long as it is used.
   cb_vertex_cmp = _vertex_cmp;
   cb_edge_rank = _edge_rank;
   cb_check_automorphism = _check_automorphism;
   cb_compare_mapped = _compare_mapped;
   cb_automorphism = _automorphismCallback;
   context = this;
   context_automorphism = this;

   // pooled arrays come back with old contents
   _approximation_orbits.clear();
   _approximation_orbits_saved.clear();
   _hcount.clear();
   _degree.clear();
   _independent_component_index.clear();
   _stereocenter_state.clear();
   _cistrans_bond_state.clear();
   _cistrans_stereo_bond_parity.clear();
}

MoleculeAutomorphismSearch::~MoleculeAutomorphismSearch()
{
}

// --- the run ---------------------------------------------------------------------------------------------------

void MoleculeAutomorphismSearch::process(Molecule &mol)
{
   // The callbacks reach the molecule through this pointer, so it has to be set before the first
   // search starts.
   _mol = &mol;
   _initialize(mol);

   if (detect_invalid_stereocenters || detect_invalid_cistrans_bonds)
      _detectInvalidStereo(mol);

   // What no test could refute counts as real stereo. This also runs when detection is switched
   // off, so given stereo then takes part in the final search, and the validity queries do not
   // meet an undecided state.
   for (int i = mol.stereocenters.begin(); i != mol.stereocenters.end(); i = mol.stereocenters.next(i))
   {
      int atom = mol.stereocenters.getAtomIndex(i);
      if (_stereocenter_state[atom] == 2)
         _stereocenter_state[atom] = 1;
   }
   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
      if (_cistrans_bond_state[e] == 2 && mol.cis_trans.getParity(e) != 0)
         _cistrans_bond_state[e] = 1;

   // With the test markers cleared, the callback records nothing and no atom is held fixed in the
   // final search.
   _tested_stereocenter_pos = -1;
   _tested_bond = -1;
   _singled_out_atom = -1;

   _findAllPossibleCisTrans(mol);

   if (find_canonical_ordering)
   {
      profTimerStart(tfinal, "mol_auto.final_search");
      // The qualified call runs the base search on the states prepared above; calling this class's
      // own process here would start the whole preparation again.
      AutomorphismSearch::process(mol);
   }
}

// True only for a centre whose state is 0. An atom that had no centre has state -1 and gives
// false, as does an index outside the array; an undecided state means the run has not finished,
// and throws.
bool MoleculeAutomorphismSearch::invalidStereocenter(int atom) const
{
   if (atom < 0 || atom >= _stereocenter_state.size())
      return false;
   int state = _stereocenter_state[atom];
   if (state == 2)
      throw Error("Internal error: stereocenters state must be know here");
   return state == 0;
}

// Follows the same rule as the query for centres, with bond indices: -1 and out of range give
// false, 0 gives true and 2 throws.
bool MoleculeAutomorphismSearch::invalidCisTransBond(int bond) const
{
   if (bond < 0 || bond >= _cistrans_bond_state.size())
      return false;
   int state = _cistrans_bond_state[bond];
   if (state == 2)
      throw Error("Internal error: stereocenters state must be know here");
   return state == 0;
}

// Hydrogen counts and degrees come first because the search that makes the first approximation
// already compares atoms by them.
void MoleculeAutomorphismSearch::_initialize(Molecule &mol)
{
   _singled_out_atom = -1;
   _calculateHydrogensAndDegree(mol);
   _approximation_orbits.clear_resize(mol.vertexEnd());
   _approximation_orbits.fffill();
   _getFirstApproximation(mol);
}

// Prepares the per-atom numbers used in comparisons. Hydrogens drawn as atoms are added to the
// implicit ones, even if they are excluded from the search, while the degree counts only
// neighbours that take part. A methyl carbon with three excluded hydrogen atoms gets 0 + 3 = 3
// hydrogens and degree 1, the same as one with three implicit hydrogens.
void MoleculeAutomorphismSearch::_calculateHydrogensAndDegree(Molecule &mol)
{
   _hcount.clear_resize(mol.vertexEnd());
   _hcount.fffill();
   _degree.clear_resize(mol.vertexEnd());
   _degree.zerofill();

   for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
   {
      int h;
      if (mol.isRSite(v) || mol.isPseudoAtom(v))
         h = 0;
      else
         h = mol.getImplicitH_NoThrow(v, -1);

      const Vertex &vertex = mol.getVertex(v);

      if (h < 0)
      {
         int number = mol.getAtomNumber(v);
         int charge = mol.getAtomCharge(v);
         // An unknown count on an atom that is not aromatic gets the shared value 100, so such
         // atoms still compare equal to each other but differ from atoms with ordinary counts.
         if (mol.getAtomAromaticity(v) != 1)
            h = 100;
         else if (number == 6 && charge == 0)
         {
            // A neutral aromatic carbon with three neighbours has no room for a hydrogen, and with
            // two it carries one, so the count follows from the degree alone.
            if (vertex.degree() == 3)
               h = 0;
            else if (vertex.degree() == 2)
               h = 1;
         }
         else if (number == 8 && charge == 0)
            h = 0;
         else if (allow_undefined)
            // a value no other atom has
            h = v + 101;
         else
            h = mol.getImplicitH(v);
      }

      bool excluded = ignored_vertices != nullptr && ignored_vertices[v] != 0;
      if (!excluded)
      {
         for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         {
            int n = vertex.neiVertex(j);
            // Isotopes such as deuterium are not folded into the count, since they make the atom
            // that carries them different.
            if (mol.getAtomNumber(n) == 1 && mol.getAtomIsotope(n) == 0)
               h++;
            if (ignored_vertices == nullptr || ignored_vertices[n] == 0)
               _degree[v]++;
         }
      }

      _hcount[v] = h;
   }

   _independent_component_index.clear_resize(mol.vertexEnd());
   _independent_component_index.fffill();
   // Without canonical ordering, the component number takes part in the atom comparison, so
   // identical components are not mapped onto each other. For an ordering the index stays -1
   // everywhere and equal components may be exchanged.
   if (!find_canonical_ordering)
   {
      GraphDecomposer decomposer(mol);
      decomposer.decompose(nullptr, nullptr);
      const Array<int> &comp = decomposer.getDecomposition();
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         _independent_component_index[v] = comp[v];
   }
}

// Marks the given stereo as undecided and finds the orbits of the molecule with that stereo left
// out. Those orbits can only be too coarse: stereo added later splits them but does not merge
// them, which is why later searches may compare by them first.
void MoleculeAutomorphismSearch::_getFirstApproximation(Molecule &mol)
{
   _stereocenter_state.clear_resize(mol.vertexEnd());
   _stereocenter_state.fffill();
   for (int i = mol.stereocenters.begin(); i != mol.stereocenters.end(); i = mol.stereocenters.next(i))
      _stereocenter_state[mol.stereocenters.getAtomIndex(i)] = 2;

   _cistrans_bond_state.clear_resize(mol.edgeEnd());
   _cistrans_bond_state.fffill();
   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
      if (mol.cis_trans.getParity(e) != 0)
         _cistrans_bond_state[e] = 2;

   _cistrans_stereo_bond_parity.clear_resize(mol.edgeEnd());
   _cistrans_stereo_bond_parity.zerofill();

   // Zero makes undecided centres and bonds read as no stereo, so this search sees none of them.
   _undecided_stereo_value = 0;
   _tested_stereocenter_pos = -1;
   _tested_bond = -1;
   // The atom comparison looks at this array first, so it must hold one equal value while the
   // orbits are still being computed.
   _approximation_orbits.fffill();

   {
      profTimerStart(tfirst, "mol_auto.first_search");
      AutomorphismSearch::process(mol);
   }

   getCanonicallyOrderedOrbits(_approximation_orbits);
   // the base search sizes its answer to the atom end as well; keep holes at -1
   if (_approximation_orbits.size() < mol.vertexEnd())
   {
      int old = _approximation_orbits.size();
      _approximation_orbits.resize(mol.vertexEnd());
      for (int i = old; i < mol.vertexEnd(); i++)
         _approximation_orbits[i] = -1;
   }

   // This needs the finished orbits, because it reads the configuration of each centre from the
   // orbit labels of its neighbours.
   _findCisTransStereoBondParirties(mol);
}

// Gives a bond between two centres of the same type and group a sign for their relative
// configuration. With p1 = p2 = 1 the result is -1; with p1 = 1 and p2 = -1 it is 1. Inverting
// both centres flips both factors and leaves the product alone, so the sign does not depend on
// which mirror form of the pair is stored.
void MoleculeAutomorphismSearch::_findCisTransStereoBondParirties(Molecule &mol)
{
   MoleculeStereocenters &sc = mol.stereocenters;

   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
   {
      const Edge &edge = mol.getEdge(e);
      if (!sc.exists(edge.begin) || !sc.exists(edge.end))
         continue;
      if (sc.getType(edge.begin) != sc.getType(edge.end) || sc.getGroup(edge.begin) != sc.getGroup(edge.end))
         continue;

      int saved_beg = _approximation_orbits[edge.begin];
      int saved_end = _approximation_orbits[edge.end];
      // Both ends get the same label, so each centre sees its partner alike and the two readings
      // can be compared. The real labels must return afterwards, since later searches compare by
      // them.
      _approximation_orbits[edge.begin] = -2;
      _approximation_orbits[edge.end] = -2;

      int p1 = 0, p2 = 0;
      int r1 = _validStereocenterByAtom(edge.begin, _approximation_orbits, &p1);
      int r2 = _validStereocenterByAtom(edge.end, _approximation_orbits, &p2);
      // A centre whose neighbours share an orbit has no definite reading by labels; the bond then
      // keeps 0 and is ranked by its order.
      if (r1 == 1 && r2 == 1)
         _cistrans_stereo_bond_parity[e] = -(p1 * p2);

      _approximation_orbits[edge.begin] = saved_beg;
      _approximation_orbits[edge.end] = saved_end;
   }
}

// --- callbacks -------------------------------------------------------------------------------------------------

int MoleculeAutomorphismSearch::_getStereo(int state) const
{
   if (state == -1)
      return 0;
   if (state == 2)
      return _undecided_stereo_value;
   return state;
}

// The singled-out atom differs from the rest, so an automorphism has to map it to itself.
// Otherwise counted stereo is compared first, and the type only where both atoms have counted
// stereo.
int MoleculeAutomorphismSearch::_compareStereo(int a, int b) const
{
   if (_singled_out_atom != -1)
   {
      int sa = a == _singled_out_atom ? 1 : 0;
      int sb = b == _singled_out_atom ? 1 : 0;
      if (sa != sb)
         return sa - sb;
   }

   int ra = _getStereo(_stereocenter_state[a]);
   int rb = _getStereo(_stereocenter_state[b]);
   if (ra != rb)
      return ra - rb;
   if (ra == 1)
      return _mol->stereocenters.getType(a) - _mol->stereocenters.getType(b);
   return 0;
}

// Zero means the two atoms may be exchanged as far as their own properties go; the sign fixes
// their sorting. The orbit labels come first because they already separate atoms that differ
// without stereo.
int MoleculeAutomorphismSearch::_vertex_cmp(Graph &graph, int a, int b, const void *context)
{
   const MoleculeAutomorphismSearch &self = *(const MoleculeAutomorphismSearch *)context;
   Molecule &mol = *self._mol;

   int d = self._approximation_orbits[a] - self._approximation_orbits[b];
   if (d != 0)
      return d;

   d = Molecule::matchAtomsCmp(graph, graph, a, b, nullptr);
   if (d != 0)
      return d;

   // the atom with more hydrogens sorts first
   if (self._hcount[a] < self._hcount[b])
      return 1;
   if (self._hcount[a] > self._hcount[b])
      return -1;

   // The sign is turned round so that the singled-out atom and atoms with counted stereo sort
   // ahead of the others.
   d = -self._compareStereo(a, b);
   if (d != 0)
      return d;

   d = (mol.isAtomHighlighted(a) ? 1 : 0) - (mol.isAtomHighlighted(b) ? 1 : 0);
   if (d != 0)
      return d;

   return self._independent_component_index[a] - self._independent_component_index[b];
}

// Plain bonds rank by twice their order, which leaves the low bit for highlighting: a single bond
// gives 2, or 3 when highlighted. A pair of counted centres replaces the order with 10 or 12,
// depending on its relative configuration. While either end reads as no stereo, the bond falls
// back to its order.
int MoleculeAutomorphismSearch::_edge_rank(Graph &graph, int bond, const void *context)
{
   (void)graph;
   const MoleculeAutomorphismSearch &self = *(const MoleculeAutomorphismSearch *)context;
   Molecule &mol = *self._mol;
   int highlighted = mol.isBondHighlighted(bond) ? 1 : 0;

   int pair = self._cistrans_stereo_bond_parity[bond];
   if (pair != 0)
   {
      const Edge &edge = mol.getEdge(bond);
      if (self._getStereo(self._stereocenter_state[edge.begin]) == 1 &&
          self._getStereo(self._stereocenter_state[edge.end]) == 1)
         return (pair == 1 ? 10 : 12) + highlighted;
   }
   return 2 * mol.getBondOrder(bond) + highlighted;
}

// Carries the parity of a bond over to the image of its substituents and compares it with the
// parity stored on the image bond. False means that the mapping turns the configuration over or
// lands on a bond without the same parity.
bool MoleculeAutomorphismSearch::_isCisTransBondMappedRigid(Molecule &mol, int bond, const int *mapping)
{
   int parity = mol.cis_trans.getParity(bond);
   const Edge &edge = mol.getEdge(bond);
   int image = mol.findEdgeIndex(mapping[edge.begin], mapping[edge.end]);
   int image_parity = image < 0 ? 0 : mol.cis_trans.getParity(image);
   return MoleculeCisTrans::applyMapping(parity, mol.cis_trans.getSubstituents(bond), mapping, false) ==
          image_parity;
}

void MoleculeAutomorphismSearch::_raiseCancelled(const char *message)
{
   // The message is passed as an argument of a fixed format, so a percent sign inside it is not
   // read as a directive.
   throw TimeoutException("%s", message);
}

// Accepts a mapping only if it keeps bond orders, then counted cis-trans parities, then
// stereocentres. Atoms mapped to -1 are outside the search, and bonds that touch them are skipped.
// The cheap bond comparison comes before the stereo work, and cancellation is polled on each call.
bool MoleculeAutomorphismSearch::_check_automorphism(Graph &graph, const Array<int> &mapping, const void *context)
{
   (void)graph;
   const MoleculeAutomorphismSearch &self = *(const MoleculeAutomorphismSearch *)context;
   Molecule &mol = *self._mol;

   if (self._cancel_handler != nullptr && self._cancel_handler->isCancelled())
      throw TimeoutException("%s", self._cancel_handler->cancelledRequestMessage());

   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
   {
      const Edge &edge = mol.getEdge(e);
      int b = mapping[edge.begin], c = mapping[edge.end];
      if (b == -1 || c == -1)
         continue;
      int image = mol.findEdgeIndex(b, c);
      if (image == -1)
         throw Error("internal error: this should be checked in AutomorphismSearch");
      if (mol.getBondOrder(image) != mol.getBondOrder(e))
         return false;
   }

   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
   {
      if (mol.cis_trans.getParity(e) == 0 || self._getStereo(self._cistrans_bond_state[e]) != 1)
         continue;
      const Edge &edge = mol.getEdge(e);
      if (mapping[edge.begin] == -1 || mapping[edge.end] == -1)
         continue;
      if (!_isCisTransBondMappedRigid(mol, e, mapping.data()))
         return false;
   }

   return self._checkStereocentersAutomorphism(mol, mapping);
}

// Tests the centres through the mapping and then through its inverse, so that the agreement is
// required in both directions.
bool MoleculeAutomorphismSearch::_checkStereocentersAutomorphism(Molecule &mol, const Array<int> &mapping) const
{
   if (mol.stereocenters.size() == 0)
      return true;

   Filter filter;
   // In the tests undecided centres count, so just the invalid state 0 is filtered out; in the
   // other phases a centre needs state 1. The choice has to agree with how undecided states read
   // in the atom comparison.
   if (_undecided_stereo_value == 1)
      filter.init(_stereocenter_state.data(), Filter::NOT_EQUAL, 0);
   else
      filter.init(_stereocenter_state.data(), Filter::EQUAL, 1);

   if (!MoleculeStereocenters::checkSub(mol.stereocenters, mol.stereocenters, mapping.data(), false, &filter))
      return false;

   TAVREL_POOL_LOCAL(Array<int>, inverse);
   inverse.clear_resize(mapping.size());
   inverse.fffill();
   // Excluded atoms stay at -1 in both directions. A mapping of atom 0 to atom 2 gives inverse[2]
   // = 0.
   for (int i = 0; i < mapping.size(); i++)
      if (mapping[i] >= 0)
         inverse[mapping[i]] = i;

   return MoleculeStereocenters::checkSub(mol.stereocenters, mol.stereocenters, inverse.data(), false, &filter);
}

// Lists the neighbours of an atom by their place in the numbering, so that two numberings can be
// compared entry by entry whatever the storage order of the bonds. Neighbours without a place are
// left out. The insertion sort suits the few neighbours an atom has.
void MoleculeAutomorphismSearch::_getSortedNei(Graph &g, int v, Array<EdgeInfo> &nei, const Array<int> &inv) const
{
   nei.clear();
   const Vertex &vertex = g.getVertex(v);
   for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
   {
      int n = vertex.neiVertex(j);
      if (inv[n] == -1)
         continue;
      EdgeInfo &info = nei.push();
      info.position = inv[n];
      info.edge = vertex.neiEdge(j);
   }

   for (int i = 1; i < nei.size(); i++)
   {
      EdgeInfo cur = nei[i];
      int k = i - 1;
      while (k >= 0 && nei[k].position > cur.position)
      {
         nei[k + 1] = nei[k];
         k--;
      }
      nei[k + 1] = cur;
   }
}

// Packs order and parity into one number. A double bond whose mapped parity is 1 gives 100 * 2 + 1
// = 201, while one without counted stereo gives 2, so the two cannot be confused. The parity is
// expressed in numbering positions, not in atom indices.
int MoleculeAutomorphismSearch::_getMappedBondOrderAndParity(Molecule &mol, int bond, const Array<int> &inv) const
{
   int order = mol.getBondOrder(bond);
   int parity = mol.cis_trans.getParity(bond);
   if (parity != 0 && _getStereo(_cistrans_bond_state[bond]) == 1)
      return 100 * order + MoleculeCisTrans::applyMapping(parity, mol.cis_trans.getSubstituents(bond), inv.data(), true);
   return order;
}

// Compares the molecule as renumbered by two atom orders and returns 0 when they describe the same
// graph with the same stereo. At each position it compares the number of neighbours, then their
// positions, then bond order and parity. Stereocentres decide last.
int MoleculeAutomorphismSearch::_compare_mapped(Graph &graph, const Array<int> &order1, const Array<int> &order2,
                                                const void *context)
{
   const MoleculeAutomorphismSearch &self = *(const MoleculeAutomorphismSearch *)context;
   Molecule &mol = *self._mol;

   TAVREL_POOL_LOCAL(Array<int>, inv1);
   TAVREL_POOL_LOCAL(Array<int>, inv2);
   TAVREL_POOL_LOCAL(Array<EdgeInfo>, nei1);
   TAVREL_POOL_LOCAL(Array<EdgeInfo>, nei2);

   inv1.clear_resize(graph.vertexEnd());
   inv1.fffill();
   inv2.clear_resize(graph.vertexEnd());
   inv2.fffill();
   // The inverse arrays give the place of each atom in its order; -1 remains for atoms that are
   // not in the order.
   for (int i = 0; i < order1.size(); i++)
      inv1[order1[i]] = i;
   for (int i = 0; i < order2.size(); i++)
      inv2[order2[i]] = i;

   for (int i = 0; i < order1.size(); i++)
   {
      self._getSortedNei(graph, order1[i], nei1, inv1);
      self._getSortedNei(graph, order2[i], nei2, inv2);

      if (nei1.size() != nei2.size())
         return nei1.size() > nei2.size() ? 1 : -1;

      for (int j = 0; j < nei1.size(); j++)
      {
         if (nei1[j].position != nei2[j].position)
            return nei1[j].position > nei2[j].position ? 1 : -1;
         int b1 = self._getMappedBondOrderAndParity(mol, nei1[j].edge, inv1);
         int b2 = self._getMappedBondOrderAndParity(mol, nei2[j].edge, inv2);
         if (b1 != b2)
            return b1 > b2 ? 1 : -1;
      }
   }

   return self._compareMappedStereocenters(mol, order1, order2, inv1, inv2);
}

// Compares the centres position by position once the bonds agree. Group numbers are not compared
// themselves: what counts is which positions share a group and how the centres of a group stand to
// each other.
int MoleculeAutomorphismSearch::_compareMappedStereocenters(Molecule &mol, const Array<int> &order1,
                                                            const Array<int> &order2, const Array<int> &inv1,
                                                            const Array<int> &inv2) const
{
   MoleculeStereocenters &sc = mol.stereocenters;
   if (sc.size() == 0)
      return 0;

   int max_group = 0;
   for (int i = sc.begin(); i != sc.end(); i = sc.next(i))
   {
      int g = sc.getGroup(sc.getAtomIndex(i));
      if (g > max_group)
         max_group = g;
   }

   TAVREL_POOL_LOCAL(Array<int>, stereogroup1_rank);
   TAVREL_POOL_LOCAL(Array<int>, stereogroup2_rank);
   TAVREL_POOL_LOCAL(Array<int>, stereogroup1_parity_mod);
   TAVREL_POOL_LOCAL(Array<int>, stereogroup2_parity_mod);
   // Each group number has one slot for AND and one for OR. With a largest group of 3 the size is
   // 8, and the last slot, 2 * 3 + 1 = 7, belongs to OR group 3.
   int size = 2 * max_group + 2;
   stereogroup1_rank.clear_resize(size);
   stereogroup1_rank.fffill();
   stereogroup2_rank.clear_resize(size);
   stereogroup2_rank.fffill();
   stereogroup1_parity_mod.clear_resize(size);
   stereogroup1_parity_mod.fffill();
   stereogroup2_parity_mod.clear_resize(size);
   stereogroup2_parity_mod.fffill();

   for (int j = 0; j < order1.size(); j++)
   {
      int a1 = order1[j], a2 = order2[j];
      int t1 = _getStereo(_stereocenter_state[a1]) != 0 ? sc.getType(a1) : 0;
      int t2 = _getStereo(_stereocenter_state[a2]) != 0 ? sc.getType(a2) : 0;
      // The atom comparison already separates counted centres by type, so matching positions must
      // agree here.
      if (t1 != t2)
         throw Error("internal: stereocenter types mismatch");
      if (t1 <= MoleculeStereocenters::STEREO_TYPE_ANY)
         continue;

      int p1[4], p2[4];
      const int *src1 = sc.getPyramid(a1);
      const int *src2 = sc.getPyramid(a2);
      int c1 = 0, c2 = 0;
      for (int k = 0; k < 4; k++)
      {
         // A substituent outside the order is treated like an implicit hydrogen, so a hydrogen
         // gives the same reading whether it is an excluded atom or no atom at all.
         p1[k] = (src1[k] == -1 || inv1[src1[k]] == -1) ? -1 : src1[k];
         p2[k] = (src2[k] == -1 || inv2[src2[k]] == -1) ? -1 : src2[k];
         c1 += p1[k] != -1 ? 1 : 0;
         c2 += p2[k] != -1 ? 1 : 0;
      }
      if (c1 != c2)
         throw Error("internal: stereocenter sizes mismatch");

      bool r1 = true, r2 = true;
      // With fewer than three placed substituents there is no configuration to read, and both
      // sides keep the same value.
      if (c1 > 2)
      {
         if (c1 == 3)
         {
            MoleculeStereocenters::moveImplicitHydrogenToEnd(p1);
            MoleculeStereocenters::moveImplicitHydrogenToEnd(p2);
         }
         for (int k = 0; k < c1; k++)
         {
            // Reading the pyramid by numbering positions makes the result depend on the order
            // under comparison, not on atom indices. With three substituents the last slot stays
            // -1.
            p1[k] = inv1[p1[k]];
            p2[k] = inv2[p2[k]];
         }
         r1 = MoleculeStereocenters::isPyramidMappingRigid(p1);
         r2 = MoleculeStereocenters::isPyramidMappingRigid(p2);
      }

      bool grouped = t1 == MoleculeStereocenters::STEREO_TYPE_AND || t1 == MoleculeStereocenters::STEREO_TYPE_OR;
      int kind = t1 == MoleculeStereocenters::STEREO_TYPE_AND ? 0 : 1;
      // An absolute centre with group -1 would give the index -1, so these indices are used only
      // for grouped centres.
      int k1 = 2 * sc.getGroup(a1) + kind;
      int k2 = 2 * sc.getGroup(a2) + kind;

      if (grouped)
      {
         // the first centre of a group reads rigid, later ones relative to it
         if (stereogroup1_parity_mod[k1] == -1)
            stereogroup1_parity_mod[k1] = r1 ? 0 : 1;
         if (stereogroup1_parity_mod[k1] == 1)
            r1 = !r1;
         if (stereogroup2_parity_mod[k2] == -1)
            stereogroup2_parity_mod[k2] = r2 ? 0 : 1;
         if (stereogroup2_parity_mod[k2] == 1)
            r2 = !r2;
      }

      if (r1 && !r2)
         return 1;
      if (r2 && !r1)
         return -1;

      if (grouped)
      {
         // A group is known by the position where it first appears. If the centres at positions 2
         // and 5 share a group in one order but not in the other, position 5 compares 2 with 5 and
         // the orders differ.
         if (stereogroup1_rank[k1] == -1)
            stereogroup1_rank[k1] = j;
         if (stereogroup2_rank[k2] == -1)
            stereogroup2_rank[k2] = j;
         if (stereogroup1_rank[k1] != stereogroup2_rank[k2])
            return stereogroup1_rank[k1] - stereogroup2_rank[k2];
      }
   }
   return 0;
}

// --- orbit tests -----------------------------------------------------------------------------------------------

int MoleculeAutomorphismSearch::_validStereocenterByAtom(int atom, Array<int> &orbits, int *parity)
{
   MoleculeStereocenters &sc = _mol->stereocenters;
   if (sc.getType(atom) == 0)
      return 2;

   const int *pyramid = sc.getPyramid(atom);
   int o[4];
   for (int k = 0; k < 4; k++)
      o[k] = pyramid[k] == -1 ? -1 : orbits[pyramid[k]];

   bool shared = false;
   for (int k = 0; k < 3; k++)
   {
      // A missing substituent has no orbit and is not matched against the others.
      if (o[k] == -1)
         continue;
      for (int j = 0; j < 4; j++)
      {
         if (j == k || o[j] != o[k])
            continue;
         // two terminal substituents in one orbit can never be told apart
         if (_degree[pyramid[k]] == 1)
            return 0;
         shared = true;
      }
   }

   if (o[3] != -1 && (o[3] == o[0] || o[3] == o[1] || o[3] == o[2]))
      return _degree[pyramid[3]] == 1 ? 0 : 2;

   if (shared)
      return 2;

   if (parity != nullptr)
      *parity = MoleculeStereocenters::isPyramidMappingRigid(o) ? 1 : -1;
   return 1;
}

int MoleculeAutomorphismSearch::_validStereocenter(int position, Array<int> &orbits, int *parity)
{
   return _validStereocenterByAtom(_mol->stereocenters.getAtomIndex(position), orbits, parity);
}

// Each end of the bond needs two distinguishable substituents, held in slots 0 and 1 for one end
// and 2 and 3 for the other. Equal terminal ones make the bond invalid, and equal larger ones
// leave it to the search. An end with a missing substituent passes, since the one present has no
// equal.
int MoleculeAutomorphismSearch::_validCisTransBond(int bond, const Array<int> &orbits)
{
   MoleculeCisTrans &ct = _mol->cis_trans;
   if (ct.getParity(bond) == 0)
      return 2;

   const int *s = ct.getSubstituents(bond);
   auto label = [&](int atom) { return atom == -1 ? -1 : orbits[atom]; };

   if (s[0] != -1 && s[1] != -1 && label(s[0]) == label(s[1]))
      return _degree[s[0]] == 1 ? 0 : 2;

   if (s[2] == -1 || s[3] == -1 || label(s[2]) != label(s[3]))
      return 1;
   return _degree[s[2]] == 1 ? 0 : 2;
}

// --- detection phase -------------------------------------------------------------------------------------------

void MoleculeAutomorphismSearch::_detectInvalidStereo(Molecule &mol)
{
   _markValidOrInvalidStereo(true, _approximation_orbits, nullptr);
   _markValidOrInvalidStereo(false, _approximation_orbits, nullptr);
   _markComplicatedStereocentersAsValid(mol);

   TAVREL_POOL_LOCAL(Array<int>, ignored_vertices_arr);

   GraphDecomposer decomposer(mol);
   int n_components = decomposer.decompose(nullptr, nullptr);
   const Array<int> &comp = decomposer.getDecomposition();

   // Declared after the array, so it is destroyed first: the caller's pointer is back in place
   // before the local array returns to the pool.
   _IgnoredGuard guard{ignored_vertices, ignored_vertices};
   const int *caller_ignored = ignored_vertices;

   // components without an undecided centre or bond have nothing to test; skipping them keeps
   // a structure of many small components linear
   TAVREL_POOL_LOCAL(Array<int>, undecided_in_component);
   undecided_in_component.clear_resize(n_components > 0 ? n_components : 1);
   undecided_in_component.zerofill();
   for (int i = mol.stereocenters.begin(); i != mol.stereocenters.end(); i = mol.stereocenters.next(i))
   {
      int atom = mol.stereocenters.getAtomIndex(i);
      if (_stereocenter_state[atom] == 2)
         undecided_in_component[comp[atom]] = 1;
   }
   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
      if (_cistrans_bond_state[e] == 2 && mol.cis_trans.getParity(e) != 0)
         undecided_in_component[comp[mol.getEdge(e).begin]] = 1;

   for (int c = 0; c < n_components; c++)
   {
      if (undecided_in_component[c] == 0)
         continue;
      // The mask is rebuilt for each component from the caller's exclusions, since the previous
      // pass has excluded the atoms of this component.
      ignored_vertices_arr.clear_resize(mol.vertexEnd());
      for (int v = 0; v < mol.vertexEnd(); v++)
         ignored_vertices_arr[v] = caller_ignored != nullptr ? caller_ignored[v] : 0;
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         if (comp[v] != c)
            ignored_vertices_arr[v] = 1;
      ignored_vertices = ignored_vertices_arr.data();

      // Stereo found invalid no longer breaks symmetry, which may make further stereo invalid, so
      // the test is repeated. Each round that returns true turns at least one undecided state into
      // 0, so the loop ends.
      while (_findInvalidStereo(mol))
         ;
   }
}

// Applies only verdicts of the wanted kind, so valid and invalid stereo are marked by separate
// calls. The changed flag is set but never cleared here; a caller that passes it must initialise
// it.
void MoleculeAutomorphismSearch::_markValidOrInvalidStereo(bool mark_valid, Array<int> &orbits, bool *changed)
{
   Molecule &mol = *_mol;

   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
   {
      if (mol.cis_trans.getParity(e) == 0)
         continue;
      int r = _validCisTransBond(e, orbits);
      if (r == 2 || (r == 1) != mark_valid || _cistrans_bond_state[e] == r)
         continue;
      _cistrans_bond_state[e] = r;
      if (changed != nullptr)
         *changed = true;
   }

   MoleculeStereocenters &sc = mol.stereocenters;
   for (int i = sc.begin(); i != sc.end(); i = sc.next(i))
   {
      int atom = sc.getAtomIndex(i);
      int r = _validStereocenter(i, orbits, nullptr);
      if (r == 2 || (r == 1) != mark_valid || _stereocenter_state[atom] == r)
         continue;
      _stereocenter_state[atom] = r;
      if (changed != nullptr)
         *changed = true;
   }
}

// Cuts the molecule at single bonds outside rings and accepts undecided centres that share a
// remaining piece with another undecided one. In 1,4-dimethylcyclohexane with both ring centres
// undecided, the ring counts 2 and both become valid. A lone undecided centre in its piece keeps
// state 2 and is tested by search.
void MoleculeAutomorphismSearch::_markComplicatedStereocentersAsValid(Molecule &mol)
{
   TAVREL_POOL_LOCAL(Array<int>, single_bond_bridge_mark);
   TAVREL_POOL_LOCAL(Array<int>, undef_stereo_in_component);

   single_bond_bridge_mark.clear_resize(mol.edgeEnd());
   for (int e = 0; e < single_bond_bridge_mark.size(); e++)
      single_bond_bridge_mark[e] = 1;
   {
      SpanningTree tree(mol, nullptr, nullptr);
      tree.markAllEdgesInCycles(single_bond_bridge_mark.data(), 0);
   }
   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
      if (mol.getBondOrder(e) != 1)
         single_bond_bridge_mark[e] = 0;

   // The filter passes edges whose mark is not 1, so ring bonds and multiple bonds hold a piece
   // together.
   Filter edge_filter(single_bond_bridge_mark.data(), Filter::NOT_EQUAL, 1);
   GraphDecomposer decomposer(mol);
   decomposer.decompose(nullptr, &edge_filter);
   const Array<int> &fragment = decomposer.getDecomposition();

   undef_stereo_in_component.clear();
   for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
   {
      if (_stereocenter_state[v] != 2)
         continue;
      int f = fragment[v];
      // The list grows only as far as needed: for piece 3 and an empty list, four zeros are pushed
      // before the count goes up.
      while (undef_stereo_in_component.size() <= f)
         undef_stereo_in_component.push(0);
      undef_stereo_in_component[f]++;
   }

   // Counting had to finish first, because changing states during the count would hide centres
   // from it.
   for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
      if (_stereocenter_state[v] == 2 && undef_stereo_in_component[fragment[v]] > 1)
         _stereocenter_state[v] = 1;
}

// Tests each undecided centre of the current component and returns true if any centre or bond
// proved invalid, which asks the caller for another round.
bool MoleculeAutomorphismSearch::_findInvalidStereo(Molecule &mol)
{
   MoleculeStereocenters &sc = mol.stereocenters;

   TAVREL_POOL_LOCAL(Array<int>, invalid_stereo);
   TAVREL_POOL_LOCAL(Array<int>, stereocenters_to_restore);

   // The other undecided centres and bonds count as real stereo during a test, so an automorphism
   // has to respect them to be accepted.
   _undecided_stereo_value = 1;
   invalid_stereo.clear();
   stereocenters_to_restore.clear();
   _tested_bond = -1;

   for (int i = sc.begin(); i != sc.end(); i = sc.next(i))
   {
      int atom = sc.getAtomIndex(i);
      if (ignored_vertices != nullptr && ignored_vertices[atom] != 0)
         continue;
      if (_stereocenter_state[atom] != 2)
         continue;

      // the tested centre reads as no stereo and is fixed by the search
      _stereocenter_state[atom] = 0;
      _singled_out_atom = atom;
      _tested_stereocenter_pos = i;
      _tested_center_inverted = false;

      int type = sc.getType(atom);
      int group = sc.getGroup(atom);
      {
         _PartnersGuard partners{sc, stereocenters_to_restore, type, group};
         if (type == MoleculeStereocenters::STEREO_TYPE_AND || type == MoleculeStereocenters::STEREO_TYPE_OR)
         {
            // an inverting automorphism must keep every partner's own
            // configuration instead of inverting the whole group
            for (int j = sc.begin(); j != sc.end(); j = sc.next(j))
            {
               int other = sc.getAtomIndex(j);
               if (other == atom || sc.getType(other) != type || sc.getGroup(other) != group)
                  continue;
               // Partners are collected before their type changes, so the group is still whole
               // while it is being scanned.
               stereocenters_to_restore.push(other);
            }
            for (int k = 0; k < stereocenters_to_restore.size(); k++)
               sc.setType(stereocenters_to_restore[k], MoleculeStereocenters::STEREO_TYPE_ABS, -1);
         }

         profTimerStart(ttest, "mol_auto.stereocenter_test");
         AutomorphismSearch::process(mol);
      }

      // An inverted centre keeps state 0 and already reads as no stereo for the centres tested
      // after it in this round. One that was not inverted becomes undecided again, because a later
      // round may still find it invalid.
      if (_tested_center_inverted)
         invalid_stereo.push(atom);
      else
         _stereocenter_state[atom] = 2;
   }

   for (int k = 0; k < invalid_stereo.size(); k++)
      _stereocenter_state[invalid_stereo[k]] = 0;
   _tested_stereocenter_pos = -1;
   _singled_out_atom = -1;

   bool cistrans_changed = _findInvalidStereoCisTrans(mol);
   return invalid_stereo.size() > 0 || cistrans_changed;
}

// Works like the test of centres, but a bond found invalid returns to undecided until the pass
// ends, so each bond is tested against the same states. The candidate pass uses it too, with trial
// parities in place.
bool MoleculeAutomorphismSearch::_findInvalidStereoCisTrans(Molecule &mol)
{
   TAVREL_POOL_LOCAL(Array<int>, invalid_stereo);

   _undecided_stereo_value = 1;
   invalid_stereo.clear();

   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
   {
      if (_cistrans_bond_state[e] != 2 || mol.cis_trans.getParity(e) == 0)
         continue;
      const Edge &edge = mol.getEdge(e);
      if (ignored_vertices != nullptr && (ignored_vertices[edge.begin] != 0 || ignored_vertices[edge.end] != 0))
         continue;

      _cistrans_bond_state[e] = 0;
      if (_checkCisTransInvalid(mol, e))
         invalid_stereo.push(e);
      _cistrans_bond_state[e] = 2;
   }

   for (int k = 0; k < invalid_stereo.size(); k++)
      _cistrans_bond_state[invalid_stereo[k]] = 0;
   return invalid_stereo.size() > 0;
}

// Holds the first end of the bond fixed and reports whether an accepted automorphism changed its
// parity. The caller must have set the bond's state to 0, or the mapping check would reject the
// inversion being looked for.
bool MoleculeAutomorphismSearch::_checkCisTransInvalid(Molecule &mol, int bond)
{
   _tested_bond = bond;
   _tested_bond_inverted = false;
   _singled_out_atom = mol.getEdge(bond).begin;
   {
      profTimerStart(ttest, "mol_auto.cistrans_test");
      AutomorphismSearch::process(mol);
   }
   bool inverted = _tested_bond_inverted;
   _tested_bond = -1;
   _singled_out_atom = -1;
   return inverted;
}

// Receives the automorphisms a search reports and only ever raises the flags, so one inverting
// mapping is enough. The caller clears the flag before each search, and with both markers at -1
// nothing is recorded.
void MoleculeAutomorphismSearch::_automorphismCallback(const int *mapping, void *context)
{
   MoleculeAutomorphismSearch &self = *(MoleculeAutomorphismSearch *)context;

   if (self._tested_stereocenter_pos != -1 &&
       !_isStereocenterMappedRigid(self._mol->stereocenters, self._tested_stereocenter_pos, mapping))
      self._tested_center_inverted = true;

   if (self._tested_bond != -1 && !_isCisTransBondMappedRigid(*self._mol, self._tested_bond, mapping))
      self._tested_bond_inverted = true;
}

// True unless the mapping inverts the centre. A centre outside the mapping, one with fewer than
// three mapped substituents, or one without a definite configuration has nothing to invert and
// counts as rigid.
bool MoleculeAutomorphismSearch::_isStereocenterMappedRigid(const MoleculeStereocenters &sc, int position,
                                                            const int *mapping)
{
   int atom, type, group, pyramid[4];
   sc.get(position, atom, type, group, pyramid);

   if (mapping[atom] == -1)
      return true;

   int count = 0;
   for (int k = 0; k < 4; k++)
      if (pyramid[k] >= 0 && mapping[pyramid[k]] >= 0)
         count++;
   if (count < 3)
      return true;
   if (type <= MoleculeStereocenters::STEREO_TYPE_ANY)
      return true;

   if (sc.getType(mapping[atom]) != type)
      throw Error("internal: stereocenter types mismatch");

   int out[4];
   MoleculeStereocenters::getPyramidMapping(sc, sc, atom, mapping, out, false);
   return MoleculeStereocenters::isPyramidMappingRigid(out);
}

// --- cis-trans candidates --------------------------------------------------------------------------------------

void MoleculeAutomorphismSearch::_findAllPossibleCisTrans(Molecule &mol)
{
   if (cistrans_candidates.size() == 0)
      return;

   while (true)
   {
      int before = cistrans_candidates.size();
      _findAllPossibleCisTransOneStep(mol);
      if (cistrans_candidates.size() == before)
         break;
   }
}

void MoleculeAutomorphismSearch::_findAllPossibleCisTransOneStep(Molecule &mol)
{
   // The pass overwrites labels to tell candidates apart, so the orbits are copied here and put
   // back at the end.
   _approximation_orbits_saved.copy(_approximation_orbits);
   int label = mol.vertexEnd();

   _CandidatesGuard guard{mol, cistrans_candidates, 0};

   for (int i = 0; i < cistrans_candidates.size();)
   {
      int e = cistrans_candidates[i];
      int substituents[4];
      if (!MoleculeCisTrans::isGeomStereoBond(mol, e, substituents, false))
      {
         cistrans_candidates.remove(i);
         continue;
      }
      if (mol.cis_trans.getParity(e) != 0)
         throw Error("Possible cis-trans check allowed only for non cis-trans bonds");
      // The value of the trial parity does not matter, since the test only asks whether an
      // automorphism turns it over.
      mol.cis_trans.add(e, substituents, 1);
      guard.given = i + 1;
      _cistrans_bond_state[e] = _validCisTransBond(e, _approximation_orbits);
      // the first end atom becomes unique in every comparison of this pass
      _approximation_orbits[mol.getEdge(e).begin] = label++;
      i++;
   }

   // Only candidates the labels left at 2 are searched here; those already at 0 or 1 keep their
   // verdict.
   _findInvalidStereoCisTrans(mol);

   // the loop below takes every trial parity off itself
   guard.given = 0;
   for (int i = 0; i < cistrans_candidates.size();)
   {
      // The state is read before it is reset, because the bond carries no stereo of its own and
      // must end at -1. States 1 and 2 both keep the candidate: neither the labels nor the search
      // found it invalid.
      int e = cistrans_candidates[i];
      int state = _cistrans_bond_state[e];
      _cistrans_bond_state[e] = -1;
      mol.cis_trans.setParity(e, 0);
      if (state == 0)
         cistrans_candidates.remove(i);
      else
         i++;
   }

   _approximation_orbits.copy(_approximation_orbits_saved);
}

} // namespace tavrel
