/*
 * Finds aromatic rings in molecules and queries by counting pi electrons. Atoms are labelled
 * first; aromatize() then enumerates cycles over the atoms with a usable label, tests the electron
 * sum of each and checks where the double bonds lie. Cycles that fail only the last check wait in
 * a list and are tried again as other cycles turn aromatic. The search itself leaves bond orders
 * alone: the static aromatizeBonds() functions apply its result and go on into R-group fragments.
 * Queries get two passes, a loose one that sets marks and a strict one that rewrites bond
 * constraints.
 */
#include "molecule/molecule_arom.h"

#include "foundation/auto_ptr.h"
#include "foundation/bitarray.h"
#include "graph/cycle_enumerator.h"
#include "molecule/base_molecule.h"
#include "molecule/elements.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"

namespace tavrel
{

IMPL_ERROR(AromatizerBase, "aromatizer")

// --- shared cycle machinery -------------------------------------------------------

AromatizerBase::AromatizerBase(BaseMolecule &molecule)
    : _basemol(molecule), TAVREL_POOL_MEMBER_INIT(_bonds_arom), TAVREL_POOL_MEMBER_INIT(_bonds_arom_count),
      TAVREL_POOL_MEMBER_INIT(_unsure_cycles)
{
   // Both arrays are indexed by bond index, so no bond may be added to the molecule while the
   // aromatizer is in use. They come from a pool, and reset() gives them their zero start.
   _bonds_arom.resize(bitGetSize(_basemol.edgeEnd()));
   _bonds_arom_count.resize(_basemol.edgeEnd());
   reset();
}

AromatizerBase::~AromatizerBase()
{
}

void AromatizerBase::reset()
{
   _unsure_cycles.clear();
   _bonds_arom.zerofill();
   _bonds_arom_count.zerofill();
}

// The defaults of these hooks accept every atom, do nothing with a found cycle and refuse every
// double bond that leaves the cycle. Derived classes loosen or tighten them.
bool AromatizerBase::_checkVertex(int)
{
   return true;
}

void AromatizerBase::_handleAromaticCycle(const int *, int)
{
}

bool AromatizerBase::_acceptOutgoingDoubleBond(int, int)
{
   return false;
}

bool AromatizerBase::isBondAromatic(int bond)
{
   return _bonds_arom_count[bond] != 0;
}

// The labels have to be ready before this call, as the derived _checkVertex() reads them during
// the enumeration. The waiting cycles come last, because one of them may depend on a cycle that is
// found after it. Marks from an earlier run stay unless reset() is called.
void AromatizerBase::aromatize()
{
   CycleEnumerator cycle_enumerator(_basemol);

   cycle_enumerator.max_length = MAX_CYCLE_LENGTH;
   cycle_enumerator.context = this;
   cycle_enumerator.cb_check_vertex = _cb_check_vertex;
   cycle_enumerator.cb_handle_cycle = _cb_handle_cycle;
   cycle_enumerator.process();

   handleUnsureCycles();
}

bool AromatizerBase::_cb_check_vertex(Graph &, int vertex, void *context)
{
   return static_cast<AromatizerBase *>(context)->_checkVertex(vertex);
}

bool AromatizerBase::_cb_handle_cycle(Graph &, const Array<int> &vertices, const Array<int> &, void *context)
{
   static_cast<AromatizerBase *>(context)->_handleCycle(vertices);
   // every cycle is wanted: never stop the enumeration
   return true;
}

void AromatizerBase::_handleCycle(const Array<int> &vertices)
{
   // The electron count is settled here once and for all; a cycle that passes it can later fail or
   // wait only because of its double bonds.
   if (_isCycleAromatic(vertices.data(), vertices.size()))
      addAromaticCycle(vertices.data(), vertices.size());
}

bool AromatizerBase::_checkDoubleBonds(const int *cycle, int length)
{
   // A window of three atoms slides round the cycle with cur in the middle. For length 6 and i = 5
   // it holds cycle[5], cycle[0] and cycle[1], so each atom is cur exactly once.
   for (int i = 0; i < length; i++)
   {
      int prev = cycle[i];
      int cur = cycle[(i + 1) % length];
      int next = cycle[(i + 2) % length];
      int in_cycle = 0;

      const Vertex &vertex = _basemol.getVertex(cur);
      for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
      {
         int bond = vertex.neiEdge(j);
         // a double bond already taken by an aromatic cycle no longer counts
         if (_basemol.getBondOrder(bond) != 2 || bitGetBit(_bonds_arom.data(), bond))
            continue;

         int nei = vertex.neiVertex(j);
         if (nei == prev || nei == next)
            in_cycle++;
         else if (!_acceptOutgoingDoubleBond(cur, bond))
            return false;
      }

      // Two free double bonds of one atom inside the cycle are cumulated, and such an atom cannot
      // belong to an aromatic ring.
      if (in_cycle > 1)
         return false;
   }
   return true;
}

void AromatizerBase::_aromatizeCycle(const int *cycle, int length)
{
   for (int i = 0; i < length; i++)
   {
      int bond = _basemol.findEdgeIndex(cycle[i], cycle[(i + 1) % length]);
      // The count rises with every aromatic cycle through the bond, so a bond shared by two rings
      // reaches 2, while the bit only says that it is taken. isBondAromatic() asks the count,
      // _checkDoubleBonds() the bit.
      _bonds_arom_count[bond]++;
      bitSetBit(_bonds_arom.data(), bond, 1);
   }
   _handleAromaticCycle(cycle, length);
}

void AromatizerBase::addAromaticCycle(const int *cycle, int length)
{
   if (_checkDoubleBonds(cycle, length))
   {
      _aromatizeCycle(cycle, length);
      return;
   }

   // its double bonds may still be taken by other aromatic cycles
   CycleDef &def = _unsure_cycles.push();
   def.is_empty = false;
   def.length = length;
   for (int i = 0; i < length; i++)
      def.cycle[i] = cycle[i];
}

void AromatizerBase::handleUnsureCycles()
{
   // Each success can open the way for another cycle, so the passes repeat until one changes
   // nothing. Take naphthalene drawn with a single bond between its rings: one ring holds three
   // double bonds, the other two, with two more leaving its fusion atoms. If the second ring is
   // met first it waits here, and passes once the first ring has taken those two bonds. A pass
   // that changes something empties at least one entry, so the loop ends.
   while (_unsure_cycles.size() > 0)
   {
      bool changed = false;
      for (int i = 0; i < _unsure_cycles.size(); i++)
      {
         CycleDef &def = _unsure_cycles[i];
         if (def.is_empty || !_checkDoubleBonds(def.cycle, def.length))
            continue;
         _aromatizeCycle(def.cycle, def.length);
         def.is_empty = true;
         changed = true;
      }
      if (!changed)
         break;
   }
}

// --- plain molecules ----------------------------------------------------------------

MoleculeAromatizer::MoleculeAromatizer(Molecule &molecule)
    : AromatizerBase(molecule), _mol(molecule), TAVREL_POOL_MEMBER_INIT(_pi_labels)
{
   _pi_labels.resize(_mol.vertexEnd());
}

MoleculeAromatizer::~MoleculeAromatizer()
{
}

void MoleculeAromatizer::precalculatePiLabels()
{
   for (int v = _mol.vertexBegin(); v != _mol.vertexEnd(); v = _mol.vertexNext(v))
      _pi_labels[v] = _getPiLabel(v);
}

bool MoleculeAromatizer::_checkVertex(int atom)
{
   // An atom labelled -1 never gets into a cycle, so _isCycleAromatic() can add up labels without
   // testing for it.
   return _pi_labels[atom] != -1;
}

bool MoleculeAromatizer::_isCycleAromatic(const int *cycle, int length)
{
   if (length <= 0)
      return false;

   // A label is the number of electrons the atom gives: 1 for a double bond or a radical, 2 for a
   // lone pair, 0 for a vacant orbital. Benzene with 6 x 1 = 6 and pyrrole with 4 x 1 + 2 = 6 fit
   // the 4n + 2 rule; cyclobutadiene with 4 does not.
   int sum = 0;
   for (int i = 0; i < length; i++)
      sum += _pi_labels[cycle[i]];
   return sum % 4 == 2;
}

bool MoleculeAromatizer::_acceptOutgoingDoubleBond(int atom, int)
{
   // the N=O of a nitro-like ring nitrogen leaves its lone pair to the ring
   return _mol.isNitrogenV5(atom);
}

// The connectivity is an argument so that _getPiLabel() can try out readings that the drawing
// leaves open. A radical decides before the orbitals do, and a vacant orbital before a lone pair.
int MoleculeAromatizer::_getPiLabelByConn(int atom, int connectivity)
{
   if (_mol.getAtomRadical(atom) > 0)
      return 1;

   int lone_pairs = 0;
   if (_mol.getVacantPiOrbitals(atom, connectivity, &lone_pairs) > 0)
      return 0;
   if (lone_pairs > 0)
      return 2;
   return -1;
}

// An atom drawn with single and double bonds only must be drawn with a
// valence of its element: a ring through a neutral nitrogen of four bonds
// would be written aromatic with no Kekulé form or hydrogen count to read
// back. Atoms with aromatic bonds keep no connectivity of their own to ask.
bool MoleculeAromatizer::_drawnBondsValid(int atom)
{
   const Vertex &vertex = _mol.getVertex(atom);
   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      if (_mol.getBondOrder(vertex.neiEdge(i)) == AROMATIC_BOND_ORDER)
         return true;
   return _mol.getAtomConnectivity_NoThrow(atom, -1) != -1;
}

int MoleculeAromatizer::_getPiLabel(int atom)
{
   // Atoms outside rings cannot be in any cycle. Pseudoatoms and R-sites are refused before their
   // element is asked for.
   if (!_mol.vertexInRing(atom))
      return -1;
   if (_mol.isPseudoAtom(atom) || _mol.isRSite(atom))
      return -1;
   if (!Element::canBeAromatic(_mol.getAtomNumber(atom)))
      return -1;

   int n_arom = 0, n_other = 0;
   const Vertex &vertex = _mol.getVertex(atom);
   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
   {
      int order = _mol.getBondOrder(vertex.neiEdge(i));
      // a double bond anywhere makes it a pi atom; whether one outside the
      // ring is acceptable is the double-bond test's question
      if (order == 2)
         return _drawnBondsValid(atom) ? 1 : -1;
      if (order == 3)
         return -1;
      if (order == AROMATIC_BOND_ORDER)
         n_arom++;
      else
         n_other++;
   }

   int conn = _mol.getAtomConnectivity_NoThrow(atom, -1);
   if (conn == -1)
      return -1;

   if (n_arom == 0)
      return _getPiLabelByConn(atom, conn);

   // Aromatized before: the atom's share of double bonds is unknown, so only
   // a single valid reading of it decides.
   int t = n_arom + n_other;
   bool no_double = _mol.calcImplicitHForConnectivity(atom, t) >= 0 && _getPiLabelByConn(atom, t) >= 0;
   bool one_double = _mol.calcImplicitHForConnectivity(atom, t + 1) >= 0;
   bool more_double = false;
   // Two aromatic bonds and one other give t = 3, and only 3 and 4 are tried. Three aromatic bonds
   // and no other also give t = 3, but k = 2 adds a try with 5.
   for (int k = 2; k < n_arom && !more_double; k++)
      if (_mol.calcImplicitHForConnectivity(atom, t + k) >= 0)
         more_double = true;

   // A label is given only if exactly one reading holds. Two valid readings end in -1, even when
   // each of them alone would have led to a label.
   if (no_double && !one_double && !more_double)
      return _getPiLabelByConn(atom, t);
   if (one_double && !no_double && !more_double)
      return 1;
   return -1;
}

bool MoleculeAromatizer::aromatizeBonds(Molecule &molecule)
{
   bool found = false;

   {
      // The orders are written only after the whole search, because _checkDoubleBonds() needs the
      // double bonds as they were drawn. The block ends the life of the aromatizer, and with it
      // the use of its arrays, before the fragments below build their own.
      MoleculeAromatizer aromatizer(molecule);
      aromatizer.precalculatePiLabels();
      aromatizer.aromatize();

      for (int e = molecule.edgeBegin(); e != molecule.edgeEnd(); e = molecule.edgeNext(e))
      {
         if (!aromatizer.isBondAromatic(e))
            continue;
         molecule.setBondOrder(e, AROMATIC_BOND_ORDER, true);
         found = true;
      }
   }

   // Each fragment is treated as a molecule of its own, nested R-groups included, with nothing
   // standing for the part it is attached to. Group numbers start at 1.
   MoleculeRGroups &rgroups = molecule.rgroups;
   for (int n = 1; n <= rgroups.getRGroupCount(); n++)
   {
      PtrPool<BaseMolecule> &fragments = rgroups.getRGroup(n).fragments;
      for (int f = fragments.begin(); f != fragments.end(); f = fragments.next(f))
         if (aromatizeBonds(fragments[f]->asMolecule()))
            found = true;
   }

   return found;
}

// --- queries -------------------------------------------------------------------------

QueryMoleculeAromatizer::QueryMoleculeAromatizer(QueryMolecule &query)
    : AromatizerBase(query), _query(query), _mode(FUZZY), TAVREL_POOL_MEMBER_INIT(_pi_labels)
{
   _pi_labels.clear();
   _pi_labels.resize(_query.vertexEnd());
}

QueryMoleculeAromatizer::~QueryMoleculeAromatizer()
{
}

// Call it before precalculatePiLabels(): the labels depend on the mode, and an atom with a bond of
// open order has one in FUZZY but none in EXACT.
void QueryMoleculeAromatizer::setMode(int mode)
{
   _mode = mode;
}

void QueryMoleculeAromatizer::precalculatePiLabels()
{
   for (int v = _query.vertexBegin(); v != _query.vertexEnd(); v = _query.vertexNext(v))
      _pi_labels[v] = _getPiLabel(v);
}

bool QueryMoleculeAromatizer::_checkVertex(int atom)
{
   return _pi_labels[atom].min != -1;
}

bool QueryMoleculeAromatizer::_acceptOutgoingDoubleBond(int atom, int)
{
   // A nitrogen that merely may be five-valent is enough for a mark but not for rewriting the
   // query, so the strict mode refuses it.
   if (_mode == EXACT)
      return false;
   return _query.possibleNitrogenV5(atom);
}

// A label is a range here, as a query atom may leave its electrons open. Equal bounds mean a
// settled number and {-1, -1} keeps the atom out of cycles. The strict mode wants equal sums of
// both bounds, so a single open range rules out a cycle there.
QueryMoleculeAromatizer::PiValue QueryMoleculeAromatizer::_getPiLabel(int atom)
{
   const PiValue none = {-1, -1};
   const PiValue zero_or_two = {0, 2};

   const Vertex &vertex = _query.getVertex(atom);
   // Every bond counts once and a double bond once more, so an atom with one double and two single
   // bonds arrives at 4.
   int conn = vertex.degree();
   int n_double = 0;
   bool unsure_order = false;

   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
   {
      int order = _query.getBondOrder(vertex.neiEdge(i));
      if (order == 2)
      {
         n_double++;
         conn++;
      }
      else if (order == 3)
         return none;
      else if (order == AROMATIC_BOND_ORDER || order == -1)
         unsure_order = true;
   }

   if (_query.isRSite(atom))
   {
      // the rest of the molecule: it closes rings only through two bonds
      if (vertex.degree() == 1)
         return none;
      // The width of 4 alone lifts the difference of the sums above 3, so a cycle through the site
      // passes the electron count in FUZZY and fails it in EXACT.
      return {0, 4};
   }

   if (n_double > 1 && !_query.possibleNitrogenV5(atom))
      return none;

   if (unsure_order)
   {
      // With an open bond order the connectivity is not known, so the strict mode gives up. The
      // loose one still takes one electron from a stated double bond and otherwise allows 0 to 2.
      if (_mode == EXACT)
         return none;
      if (n_double > 0)
         return {1, 1};
      return zero_or_two;
   }

   int number = _query.getAtomNumber(atom);
   if (number == -1)
      return zero_or_two;
   if (!Element::canBeAromatic(number))
      return none;

   QueryMolecule::Atom &tree = _query.getAtom(atom);

   int radical = _query.getAtomRadical(atom);
   if (radical == -1)
   {
      // No single value although there is a constraint means that several radicals are admitted,
      // so the label stays open. Without a constraint the atom is taken as an ordinary one with
      // radical 0. The charge below is treated in the same way.
      if (tree.hasConstraint(QueryMolecule::ATOM_RADICAL))
         return zero_or_two;
      radical = 0;
   }

   int charge = _query.getAtomCharge(atom);
   if (charge == BaseMolecule::CHARGE_UNKNOWN)
   {
      if (tree.hasConstraint(QueryMolecule::ATOM_CHARGE))
         return zero_or_two;
      charge = 0;
   }

   if (radical > 0 || n_double > 0)
      return {1, 1};

   int valence, hydrogens;
   if (!Element::calcValence(number, charge, radical, conn, valence, hydrogens, false))
      return none;

   int lone_pairs = 0;
   // conn covers only the bonds that are drawn, so the hydrogens found by calcValence() are added,
   // as they would be for an atom of a plain molecule.
   if (BaseMolecule::getVacantPiOrbitals(Element::group(number), charge, radical, conn + hydrogens, &lone_pairs) > 0)
      return {0, 0};
   if (lone_pairs > 0)
      return {2, 2};
   return none;
}

bool QueryMoleculeAromatizer::_isCycleAromatic(const int *cycle, int length)
{
   if (length <= 0)
      return false;

   // a ring that may be aromatic already needs neither marks nor rewriting
   bool all_aromatic = true;
   for (int i = 0; i < length && all_aromatic; i++)
   {
      int bond = _query.findEdgeIndex(cycle[i], cycle[(i + 1) % length]);
      if (!_query.possibleBondOrder(bond, AROMATIC_BOND_ORDER))
         all_aromatic = false;
   }
   if (all_aromatic)
      return false;

   int min_sum = 0, max_sum = 0;
   for (int i = 0; i < length; i++)
   {
      const PiValue &pi = _pi_labels[cycle[i]];
      // _checkVertex() keeps atoms without a label out of the enumeration, so this can only be
      // reached when labels and cycles do not belong together.
      if (pi.min == -1 || pi.max == -1)
         throw Error("interal error in _isCycleAromatic");
      min_sum += pi.min;
      max_sum += pi.max;
   }

   if (_mode == EXACT)
      return min_sum == max_sum && min_sum % 4 == 2;

   // some total from min_sum to max_sum is 2 modulo 4
   if (max_sum - min_sum > 3)
      return true;
   // The shift by 2 turns the wanted remainder 2 into 0, so the range contains it if it starts
   // there or wraps round past 3. From 4 to 6, a = 2 and b = 0, so a > b and the total 6 fits.
   // From 3 to 5, a = 1 and b = 3, and no total fits. Wider ranges, which hold every remainder,
   // were accepted above.
   int a = (min_sum + 2) % 4;
   int b = (max_sum + 2) % 4;
   return a == 0 || a > b;
}

bool QueryMoleculeAromatizer::aromatizeBonds(QueryMolecule &query)
{
   return _aromatizeBonds(query, -1);
}

bool QueryMoleculeAromatizer::_aromatizeBondsFuzzy(QueryMolecule &query)
{
   QueryMoleculeAromatizer aromatizer(query);
   aromatizer.setMode(FUZZY);
   aromatizer.precalculatePiLabels();
   aromatizer.aromatize();

   // Marks of an earlier run are dropped first. A bond is then marked if its own constraint admits
   // the aromatic order or if the loose search found it in an aromatic cycle; the bond trees are
   // not touched.
   query.aromaticity.clear();

   bool found = false;
   for (int e = query.edgeBegin(); e != query.edgeEnd(); e = query.edgeNext(e))
   {
      if (!query.getBond(e).possibleValue(QueryMolecule::BOND_ORDER, AROMATIC_BOND_ORDER) &&
          !aromatizer.isBondAromatic(e))
         continue;
      query.aromaticity.setCanBeAromatic(e, true);
      found = true;
   }
   return found;
}

bool QueryMoleculeAromatizer::_aromatizeBondsExact(QueryMolecule &query)
{
   QueryMoleculeAromatizer aromatizer(query);
   aromatizer.setMode(EXACT);
   aromatizer.precalculatePiLabels();
   aromatizer.aromatize();

   bool found = false;
   for (int e = query.edgeBegin(); e != query.edgeEnd(); e = query.edgeNext(e))
   {
      if (!aromatizer.isBondAromatic(e))
         continue;

      // only the order changes: topology and other constraints stay
      AutoPtr<QueryMolecule::Bond> rest(query.releaseBond(e));
      rest->removeConstraints(QueryMolecule::BOND_ORDER);
      AutoPtr<QueryMolecule::Bond> order(new QueryMolecule::Bond(QueryMolecule::BOND_ORDER, AROMATIC_BOND_ORDER));
      QueryMolecule::Bond *rest_ptr = rest.release();
      query.resetBond(e, QueryMolecule::Bond::und(rest_ptr, order.release()));
      found = true;
   }
   return found;
}

bool QueryMoleculeAromatizer::_aromatizeBonds(QueryMolecule &query, int excluded_atom)
{
   // both passes read the query as it came: the exact pass after the fuzzy one
   // sees unchanged trees, as the fuzzy pass changes only the marks
   bool result = _aromatizeBondsFuzzy(query);
   if (_aromatizeBondsExact(query))
      result = true;

   MoleculeRGroups &rgroups = query.rgroups;
   int rgroup_count = rgroups.getRGroupCount();

   // entry g (from 1): no R-site that admits R-group g has a bond that may be
   // double or triple, so its fragments hang on single bonds
   TAVREL_POOL_LOCAL(Array<bool>, rgroups_attached_single);
   TAVREL_POOL_LOCAL(Array<int>, allowed_rgroups);
   rgroups_attached_single.clear();

   for (int v = query.vertexBegin(); v != query.vertexEnd(); v = query.vertexNext(v))
   {
      if (v == excluded_atom || !query.isRSite(v))
         continue;

      const Vertex &vertex = query.getVertex(v);
      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      {
         int bond = vertex.neiEdge(i);
         if (!query.possibleBondOrder(bond, 2) && !query.possibleBondOrder(bond, 3))
            continue;

         query.getAllowedRGroups(v, allowed_rgroups);
         for (int k = 0; k < allowed_rgroups.size(); k++)
         {
            int r = allowed_rgroups[k];
            // The array grows with true and only the admitted group is set to false. If a site
            // with a possible double bond admits group 2, the entries become {true, true, false};
            // with three groups in all, the last expandFill() adds true for group 3. Entry 0 is
            // unused.
            rgroups_attached_single.expandFill(r + 1, true);
            rgroups_attached_single[r] = false;
         }
      }
   }
   rgroups_attached_single.expandFill(rgroup_count + 1, true);

   for (int g = 1; g <= rgroup_count; g++)
   {
      bool single = rgroups_attached_single[g];
      PtrPool<BaseMolecule> &fragments = rgroups.getRGroup(g).fragments;
      for (int f = fragments.begin(); f != fragments.end(); f = fragments.next(f))
         if (_aromatizeRGroupFragment(fragments[f]->asQueryMolecule(), single))
            result = true;
   }

   return result;
}

namespace
{
   // A copy of one stereocentre record, with everything that add() needs to put it back.
   struct KeptStereocenter
   {
      int atom;
      int type;
      int group;
      int pyramid[4];
   };

   // Takes the stand-in atom out again. It never was in a pyramid, but a
   // removal is reported to every neighbour's stereocentre, which would lose
   // or refuse the centre; the neighbours' records are put back unchanged.
   void removeStandIn(QueryMolecule &fragment, int stand_in)
   {
      TAVREL_POOL_LOCAL(Array<KeptStereocenter>, kept);
      TAVREL_POOL_LOCAL(Array<int>, atoms_to_remove);
      kept.clear();

      MoleculeStereocenters &stereocenters = fragment.stereocenters;
      // All records are read and taken out before removeAtoms(), and vertex is not used after it,
      // as the atom it refers to is then gone.
      const Vertex &vertex = fragment.getVertex(stand_in);
      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      {
         int nei = vertex.neiVertex(i);
         if (!stereocenters.exists(nei))
            continue;
         KeptStereocenter &center = kept.push();
         center.atom = nei;
         stereocenters.get(nei, center.type, center.group, center.pyramid);
         stereocenters.remove(nei);
      }

      atoms_to_remove.clear();
      atoms_to_remove.push(stand_in);
      fragment.removeAtoms(atoms_to_remove);

      for (int i = 0; i < kept.size(); i++)
         stereocenters.add(kept[i].atom, kept[i].type, kept[i].group, kept[i].pyramid);
   }
} // namespace

bool QueryMoleculeAromatizer::_aromatizeRGroupFragment(QueryMolecule &fragment, bool attached_single)
{
   // an R-site for R-group 1 stands for the rest of the molecule
   int stand_in = fragment.addAtom(new QueryMolecule::Atom(QueryMolecule::ATOM_RSITE, 1));

   bool result;
   try
   {
      for (int order = 1; order <= fragment.attachmentPointCount(); order++)
      {
         int atom;
         for (int k = 0; (atom = fragment.getAttachmentPoint(order, k)) != -1; k++)
         {
            if (fragment.findEdgeIndex(atom, stand_in) != -1)
               continue;
            // A stated single bond keeps the label of the attachment atom exact. A bond without
            // constraints leaves its connectivity open, which bars the atom from the strict pass.
            QueryMolecule::Bond *bond = attached_single ? new QueryMolecule::Bond(QueryMolecule::BOND_ORDER, 1)
                                                        : new QueryMolecule::Bond();
            fragment.addBond(atom, stand_in, bond);
         }
      }

      result = _aromatizeBonds(fragment, stand_in);
   }
   catch (...)
   {
      // the fragment must not keep the stand-in when the perception fails
      removeStandIn(fragment, stand_in);
      throw;
   }

   removeStandIn(fragment, stand_in);
   return result;
}

// --- can-be-aromatic marks -----------------------------------------------------------

QueryMoleculeAromaticity::QueryMoleculeAromaticity()
{
}

QueryMoleculeAromaticity::~QueryMoleculeAromaticity()
{
}

void QueryMoleculeAromaticity::clear()
{
   _can_bond_be_aromatic.clear();
}

bool QueryMoleculeAromaticity::canBeAromatic(int bond_idx) const
{
   // The array grows only when a mark is set, so a bond beyond its end has never been marked.
   if (bond_idx >= _can_bond_be_aromatic.size())
      return false;
   // a negative index is the caller's fault and fails in the array
   return _can_bond_be_aromatic[bond_idx];
}

void QueryMoleculeAromaticity::setCanBeAromatic(int bond_idx, bool value)
{
   if (!value && bond_idx >= _can_bond_be_aromatic.size())
      return;
   // Setting bond 5 in an empty array makes six entries, with 0 to 4 false. Clearing a bond beyond
   // the end needs no growth, since canBeAromatic() answers false there anyway.
   _can_bond_be_aromatic.expandFill(bond_idx + 1, false);
   _can_bond_be_aromatic[bond_idx] = value;
}

} // namespace tavrel
