/*
 * Stores a molecule as arrays indexed by the graph's atom and bond slots, and derives hydrogen
 * counts, valences and radicals on demand. Derived values sit in per-atom caches where -1 means
 * unknown: the getters fill them, the ordinary setters drop what their change makes stale, and
 * flags on the atom mark values that were given. Connectivity is found first, and the other values
 * follow from it with the element rules. The build functions append straight to the arrays while
 * slots are dense and otherwise fall back to editing. The removal hooks read the bonds about to
 * go, so they must run before the graph loses them.
 */
#include "molecule/molecule.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "foundation/reusable_obj.h"
#include "molecule/molecule_arom.h"
#include "molecule/molecule_dearom.h"

namespace tavrel
{

Molecule::Molecule()
{
}

Molecule::~Molecule()
{
}

// --- cache helpers -------------------------------------------------------

int Molecule::_getCacheValue(const Array<int> &cache, int idx)
{
   // A cache grows only when a value is stored, so it may be shorter than the atom range; an index
   // past its end reads as unknown.
   if (idx < 0 || idx >= cache.size())
      return -1;
   return cache[idx];
}

void Molecule::_setCacheValue(Array<int> &cache, int idx, int value)
{
   // Slots opened on the way to idx are filled with -1: storing for atom 5 in an empty cache
   // leaves atoms 0 to 4 unknown.
   cache.expandFill(idx + 1, -1);
   cache[idx] = value;
}

void Molecule::_dropCacheValue(Array<int> &cache, int idx)
{
   if (idx >= 0 && idx < cache.size())
      cache[idx] = -1;
}

// Clears the two given marks as well, so a hydrogen count or valence that was set by hand is lost
// here too. Aromaticity is not touched; the functions that can change it deal with that cache
// themselves.
void Molecule::_invalidateAtomCaches(int idx)
{
   _Atom &atom = _atoms[idx];
   atom.explicit_valence_set = false;
   atom.implicit_h_set = false;
   _dropCacheValue(_connectivity, idx);
   _dropCacheValue(_implicit_h, idx);
   _dropCacheValue(_total_h, idx);
   _dropCacheValue(_valence, idx);
   _dropCacheValue(_radicals, idx);
}

// --- lifetime and slots ----------------------------------------------------

void Molecule::clear()
{
   BaseMolecule::clear();
   _pseudo_labels.clear();
   _atoms.clear();
   _bond_orders.clear();
   _connectivity.clear();
   _aromaticity.clear();
   _implicit_h.clear();
   _total_h.clear();
   _valence.clear();
   _radicals.clear();
}

Molecule &Molecule::asMolecule()
{
   return *this;
}

BaseMolecule *Molecule::neu()
{
   return new Molecule();
}

int Molecule::getAtomNumber(int idx)
{
   return _atoms[idx].number;
}

int Molecule::getAtomCharge(int idx)
{
   return _atoms[idx].charge;
}

int Molecule::getAtomIsotope(int idx)
{
   return _atoms[idx].isotope;
}

// Answers 1 when an aromatic bond touches the atom and 2 otherwise, also for an atom without
// bonds. Orders are read through the virtual getBondOrder, so a subclass that reports -1 for a
// bond makes it count as not aromatic.
int Molecule::getAtomAromaticity(int idx)
{
   int known = _getCacheValue(_aromaticity, idx);
   if (known >= 0)
      return known;

   int arom = 2;
   const Vertex &vertex = getVertex(idx);
   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
   {
      if (getBondOrder(vertex.neiEdge(i)) == AROMATIC_BOND_ORDER)
      {
         arom = 1;
         break;
      }
   }
   _setCacheValue(_aromaticity, idx, arom);
   return arom;
}

// Leaves out neighbours with atomic number 1, which includes hydrogen isotopes, since the isotope
// is kept in a separate field.
int Molecule::getAtomSubstCount(int idx)
{
   int count = 0;
   const Vertex &vertex = getVertex(idx);
   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      if (_atoms[vertex.neiVertex(i)].number != 1)
         count++;
   return count;
}

int Molecule::getAtomRingBondsCount(int idx)
{
   int count = 0;
   const Vertex &vertex = getVertex(idx);
   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      if (getEdgeTopology(vertex.neiEdge(i)) == EDGE_TOPOLOGY_RING)
         count++;
   return count;
}

// An atom here has one definite hydrogen count, so the upper and lower bounds are the same number,
// and both throw where getAtomTotalH throws.
int Molecule::getAtomMaxH(int idx)
{
   return getAtomTotalH(idx);
}

int Molecule::getAtomMinH(int idx)
{
   return getAtomTotalH(idx);
}

bool Molecule::isPseudoAtom(int idx)
{
   return _atoms[idx].number == PSEUDO_ATOM_NUMBER;
}

const char *Molecule::getPseudoAtom(int idx)
{
   const _Atom &atom = _atoms[idx];
   // The label index is zero in an ordinary atom and would still look like an index, so the number
   // has to be checked before the label pool is read.
   if (atom.number != PSEUDO_ATOM_NUMBER)
      throw Error("getPseudoAtom(): atom #%d is not a pseudoatom", idx);
   const char *label = _pseudo_labels.at(atom.pseudo_label);
   if (label == nullptr)
      throw Error("pseudoatom string is zero");
   return label;
}

bool Molecule::isRSite(int atom_idx)
{
   return _atoms[atom_idx].number == RSITE_ATOM_NUMBER;
}

int Molecule::getRSiteBits(int atom_idx)
{
   if (_atoms[atom_idx].number != RSITE_ATOM_NUMBER)
      throw Error("getRSiteBits(): atom #%d is not an r-site", atom_idx);
   return _atoms[atom_idx].rsite_bits;
}

void Molecule::setRSiteBits(int atom_idx, int bits)
{
   if (_atoms[atom_idx].number != RSITE_ATOM_NUMBER)
      throw Error("setRSiteBits(): atom #%d is not an r-site", atom_idx);
   _atoms[atom_idx].rsite_bits = bits;
}

void Molecule::allowRGroupOnRSite(int atom_idx, int rg_idx)
{
   if (_atoms[atom_idx].number != RSITE_ATOM_NUMBER)
      throw Error("allowRGroupOnRSite(): atom #%d is not an r-site", atom_idx);
   if (rg_idx < 1 || rg_idx > 32)
      throw Error("allowRGroupOnRSite(): rgroup number %d is invalid", rg_idx);
   // Group n takes bit n - 1, so groups 1 to 32 fill the int exactly: group 3 adds 4. The shift is
   // unsigned because group 32 needs the top bit.
   _atoms[atom_idx].rsite_bits |= (int)(1u << (rg_idx - 1));
}

// An atom without bonds counts as saturated. An aromatic bond, or an order of -1 from an override,
// makes the answer false just as a double bond does.
bool Molecule::isSaturatedAtom(int idx)
{
   const Vertex &vertex = getVertex(idx);
   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      if (getBondOrder(vertex.neiEdge(i)) != 1)
         return false;
   return true;
}

int Molecule::getBondOrder(int idx)
{
   return _bond_orders[idx];
}

int Molecule::getBondTopology(int idx)
{
   return getEdgeTopology(idx);
}

bool Molecule::atomNumberBelongs(int idx, const int *numbers, int count)
{
   int number = _atoms[idx].number;
   for (int i = 0; i < count; i++)
      if (numbers[i] == number)
         return true;
   return false;
}

bool Molecule::possibleAtomNumber(int idx, int number)
{
   return _atoms[idx].number == number;
}

bool Molecule::possibleAtomNumberAndCharge(int idx, int number, int charge)
{
   return _atoms[idx].number == number && _atoms[idx].charge == charge;
}

bool Molecule::possibleAtomNumberAndIsotope(int idx, int number, int isotope)
{
   return _atoms[idx].number == number && _atoms[idx].isotope == isotope;
}

bool Molecule::possibleAtomIsotope(int idx, int isotope)
{
   return _atoms[idx].isotope == isotope;
}

bool Molecule::possibleAtomCharge(int idx, int charge)
{
   return _atoms[idx].charge == charge;
}

// Writes isotope, symbol or label, and charge, as in 13C+ for isotope 13 with charge 1 or O-2 for
// charge -2. Isotope 0 and charge 0 are left out. The pieces are appended without a terminator, so
// one is pushed at the end.
void Molecule::getAtomDescription(int idx, Array<char> &description)
{
   const _Atom &atom = _atoms[idx];
   char num[16];

   description.clear();
   if (atom.isotope != 0)
   {
      snprintf(num, sizeof(num), "%d", atom.isotope);
      description.appendString(num, false);
   }

   if (atom.number == PSEUDO_ATOM_NUMBER)
      description.appendString(getPseudoAtom(idx), false);
   else
      description.appendString(Element::toString(atom.number), false);

   if (atom.charge == -1)
      description.appendString("-", false);
   else if (atom.charge == 1)
      description.appendString("+", false);
   else if (atom.charge > 0)
   {
      snprintf(num, sizeof(num), "+%d", atom.charge);
      description.appendString(num, false);
   }
   else if (atom.charge < 0)
   {
      // The magnitude is formed in unsigned arithmetic because negating the smallest int would
      // overflow. For charge -2 the subtraction wraps round to 2.
      snprintf(num, sizeof(num), "-%u", 0u - (unsigned int)atom.charge);
      description.appendString(num, false);
   }
   description.push(0);
}

// An order outside the four named ones gives an empty string, still with its terminator.
void Molecule::getBondDescription(int idx, Array<char> &description)
{
   description.clear();
   switch (_bond_orders[idx])
   {
   case 1:
      description.appendString("single", false);
      break;
   case 2:
      description.appendString("double", false);
      break;
   case 3:
      description.appendString("triple", false);
      break;
   case AROMATIC_BOND_ORDER:
      description.appendString("aromatic", false);
      break;
   default:
      break;
   }
   description.push(0);
}

bool Molecule::possibleBondOrder(int idx, int order)
{
   return _bond_orders[idx] == order;
}

bool Molecule::bondStereoCare(int idx)
{
   return cis_trans.exists() && cis_trans.getParity(idx) != 0;
}

bool Molecule::aromatize()
{
   return MoleculeAromatizer::aromatizeBonds(*this);
}

bool Molecule::dearomatize()
{
   return MoleculeDearomatizer::dearomatizeMolecule(*this);
}

// --- building and editing --------------------------------------------------

int Molecule::addAtom(int number)
{
   int idx = _addBaseAtom();
   // The graph may hand out a reused slot or one past the end of _atoms. The array grows by zeroed
   // records until the slot exists, and resetAtom then wipes the record in either case.
   while (_atoms.size() <= idx)
      memset((void *)&_atoms.push(), 0, sizeof(_Atom));
   // a reused slot must not answer with the aromaticity of its former atom
   _dropCacheValue(_aromaticity, idx);
   return resetAtom(idx, number);
}

// Can also turn an existing atom into another element in place: its bonds stay, while charge and
// isotope return to 0 and the radical, hydrogens and valence become unknown.
int Molecule::resetAtom(int idx, int number)
{
   _Atom &atom = _atoms[idx];
   memset((void *)&atom, 0, sizeof(_Atom));
   atom.number = number;
   _invalidateAtomCaches(idx);
   return idx;
}

// Makes both ends derive their values afresh: a lone carbon with 4 cached hydrogens must come to 3
// after one single bond. Hydrogen counts given earlier are lost as well, whereas addBond_Silent
// keeps them.
int Molecule::addBond(int beg, int end, int order)
{
   int idx = addBond_Silent(beg, end, order);
   _invalidateAtomCaches(beg);
   _invalidateAtomCaches(end);
   return idx;
}

int Molecule::addBond_Silent(int beg, int end, int order)
{
   int idx = _addBaseBond(beg, end);
   _setCacheValue(_bond_orders, idx, order);
   _aromaticity.clear();
   return idx;
}

// A negative implicit_h means that no count is given, and it is derived later. The radical is
// stored as it comes, so -1 reads back as unknown.
int Molecule::buildAtom(int number, int charge, int isotope, int implicit_h, int radical)
{
   int end = vertexEnd();
   // the new atom takes slot end, and no array has an entry for it
   bool at_end = vertexCount() == end && _atoms.size() == end && _xyz.size() == end &&
                 _radicals.size() == end && _implicit_h.size() <= end && _connectivity.size() <= end &&
                 _total_h.size() <= end && _valence.size() <= end && _aromaticity.size() <= end;
   // Arrays that are pushed to must end exactly at the new slot. With 3 atoms but only 2 radical
   // entries, a push would write the radical of atom 2 instead of atom 3. The other caches may be
   // shorter, since a missing entry already reads as unknown.
   if (!at_end)
      return _buildAtomByEditing(number, charge, isotope, implicit_h, radical);

   int idx = _addVertexInline();
   _xyz.push().zero();
   _Atom &atom = _atoms.push();
   atom = _Atom();
   atom.number = number;
   atom.charge = charge;
   atom.isotope = isotope;
   if (implicit_h >= 0)
   {
      // Earlier atoms without a given count need filler first: if atoms 0 and 1 had none, atom 2
      // must land behind two entries of -1.
      _implicit_h.expandFill(idx, -1);
      _implicit_h.push(implicit_h);
      atom.implicit_h_set = true;
   }
   _radicals.push(radical);
   return idx;
}

void Molecule::buildAtoms(int count, const int *numbers, const int *charges, const int *isotopes,
                          const int *implicit_h, const int *radicals)
{
   bool empty = vertexEnd() == 0 && _atoms.size() == 0 && _xyz.size() == 0 && _radicals.size() == 0 &&
                _implicit_h.size() == 0 && _connectivity.size() == 0 && _total_h.size() == 0 && _valence.size() == 0 &&
                _aromaticity.size() == 0;
   // The block path sizes each array once and needs them all empty. Otherwise atoms are appended
   // one by one with the same result, and a count of zero or less simply runs an empty loop.
   if (!empty || count <= 0)
   {
      for (int i = 0; i < count; i++)
         buildAtom(numbers[i], charges[i], isotopes[i], implicit_h[i], radicals[i]);
      return;
   }

   // With no vertices yet, the slots come out as 0 to count - 1, which lets the loop below use i
   // as the atom index.
   for (int i = 0; i < count; i++)
      _addVertexInline();
   _xyz.resize(count);
   _atoms.resize(count);
   _radicals.resize(count);
   int last_h = -1;
   for (int i = 0; i < count; i++)
   {
      _xyz[i].zero();
      _Atom &atom = _atoms[i];
      atom = _Atom();
      atom.number = numbers[i];
      atom.charge = charges[i];
      atom.isotope = isotopes[i];
      if (implicit_h[i] >= 0)
      {
         atom.implicit_h_set = true;
         last_h = i;
      }
      _radicals[i] = radicals[i];
   }
   // as buildAtom leaves it: up to the last atom given a count, -1 where none
   if (last_h >= 0)
   {
      // Counts of -1, 2, -1 leave the array as -1, 2. The entry of the last atom is absent and
      // reads as unknown, and other negative inputs are brought to -1.
      _implicit_h.resize(last_h + 1);
      for (int i = 0; i <= last_h; i++)
         _implicit_h[i] = implicit_h[i] >= 0 ? implicit_h[i] : -1;
   }
}

// The order of the setters matters. setAtomCharge drops the hydrogen count and the radical, so it
// goes first; setAtomRadical spares the hydrogen count only if it is already marked as set, so it
// goes last.
int Molecule::_buildAtomByEditing(int number, int charge, int isotope, int implicit_h, int radical)
{
   int idx = addAtom(number);
   if (charge != 0)
      setAtomCharge(idx, charge);
   setAtomIsotope(idx, isotope);
   if (implicit_h >= 0)
      setImplicitH(idx, implicit_h);
   setAtomRadical(idx, radical);
   return idx;
}

// Takes the topology from the caller and leaves the hydrogen, connectivity and valence caches of
// the ends alone, so given counts survive. Derived values should therefore be asked for only once
// the last bond is in.
int Molecule::buildBond(int beg, int end, int order, int topology)
{
   int last = edgeEnd();
   // the new bond takes slot last, and no bond array has an entry for it
   bool at_end = edgeCount() == last && _bond_orders.size() == last && _bond_directions.size() <= last;
   if (!at_end)
      return _buildBondByEditing(beg, end, order, topology);

   int idx = addEdge(beg, end);
   cis_trans.registerBond(idx);
   _bond_orders.push(order);
   _aromaticity.clear();
   setEdgeTopology(idx, topology);
   return idx;
}

// The array ends holds two atoms per bond, so bond 3 joins ends[6] and ends[7]. In a molecule
// without bonds the slots follow the input order, which is why the orders can be copied as one
// block.
void Molecule::buildBonds(const int *ends, const int *orders, const int *topologies, int count)
{
   bool empty = edgeEnd() == 0 && _bond_orders.size() == 0 && _bond_directions.size() == 0;
   if (!empty || count <= 0)
   {
      for (int i = 0; i < count; i++)
         buildBond(ends[2 * i], ends[2 * i + 1], orders[i], topologies[i]);
      return;
   }

   addEdgesToEdgeless(ends, count);
   _bond_orders.resize(count);
   memcpy(_bond_orders.data(), orders, sizeof(int) * (size_t)count);
   for (int i = 0; i < count; i++)
   {
      cis_trans.registerBond(i);
      setEdgeTopology(i, topologies[i]);
   }
   _aromaticity.clear();
}

int Molecule::_buildBondByEditing(int beg, int end, int order, int topology)
{
   int idx = addBond_Silent(beg, end, order);
   setEdgeTopology(idx, topology);
   return idx;
}

// With keep_connectivity the ends keep their hydrogens while bonds switch between aromatic and
// plain form: a pyrrole nitrogen with connectivity 2 and one hydrogen still has both numbers after
// its bonds turn aromatic. Without it, both ends drop derived and given values and follow the new
// order.
void Molecule::setBondOrder(int idx, int order, bool keep_connectivity)
{
   int old_order = _bond_orders[idx];
   // A change from 1 to 2 raises the connectivity of both ends by one, so the old values cannot be
   // kept between two plain orders.
   if (keep_connectivity && old_order != AROMATIC_BOND_ORDER && order != AROMATIC_BOND_ORDER)
      throw Error("setBondOrder(): keep_connectivity must be used only with aromatic bonds");

   const Edge &edge = getEdge(idx);
   int ends[2] = {edge.begin, edge.end};
   for (int end : ends)
   {
      if (keep_connectivity)
      {
         // fixed under the old orders, so the atom keeps them across the change
         getAtomConnectivity_noImplH(end);
         getImplicitH_NoThrow(end, -1);
         getAtomValence_NoThrow(end, -1);
      }
      else
         _invalidateAtomCaches(end);
   }

   if (old_order == AROMATIC_BOND_ORDER || order == AROMATIC_BOND_ORDER)
      _aromaticity.clear();

   _bond_orders[idx] = order;
   // Only a double bond holds a cis-trans configuration. Going to another order erases it, and
   // setting 2 again does not bring it back.
   if (order != 2)
      cis_trans.setParity(idx, 0);
}

// Changes the order and nothing else. Connectivity, hydrogens, aromaticity and cis-trans parity
// stay as they were, so the caller has to keep them in step.
void Molecule::setBondOrder_Silent(int idx, int order)
{
   _bond_orders[idx] = order;
}

void Molecule::setAtomCharge(int idx, int charge)
{
   _Atom &atom = _atoms[idx];
   atom.charge = charge;
   // a set count is recomputed under the new charge, but stays marked as set
   _dropCacheValue(_implicit_h, idx);
   _dropCacheValue(_total_h, idx);
   _dropCacheValue(_radicals, idx);
   // the valence rules depend on the charge; only a given valence survives
   if (!atom.explicit_valence_set)
      _dropCacheValue(_valence, idx);
}

void Molecule::setAtomCharge_Silent(int idx, int charge)
{
   _atoms[idx].charge = charge;
}

void Molecule::setAtomIsotope(int idx, int isotope)
{
   _atoms[idx].isotope = isotope;
}

// Unpaired electrons take room that derived hydrogens were counted into, so derived values are
// dropped while those marked as given stay.
void Molecule::setAtomRadical(int idx, int radical)
{
   _Atom &atom = _atoms[idx];
   if (!atom.implicit_h_set)
      _dropCacheValue(_implicit_h, idx);
   _dropCacheValue(_total_h, idx);
   if (!atom.explicit_valence_set)
      _dropCacheValue(_valence, idx);
   _setCacheValue(_radicals, idx, radical);
}

// Once given, the count is an input: getAtomValence looks for a radical that explains it, and if
// none does, accepts an unusual valence.
void Molecule::setImplicitH(int idx, int impl_h)
{
   _Atom &atom = _atoms[idx];
   _setCacheValue(_implicit_h, idx, impl_h);
   atom.implicit_h_set = true;
   _dropCacheValue(_total_h, idx);
   if (!atom.explicit_valence_set)
      _dropCacheValue(_valence, idx);
}

void Molecule::setExplicitValence(int idx, int valence)
{
   _Atom &atom = _atoms[idx];
   if (!atom.implicit_h_set)
      _dropCacheValue(_implicit_h, idx);
   _dropCacheValue(_total_h, idx);
   _setCacheValue(_valence, idx, valence);
   atom.explicit_valence_set = true;
}

// The mark may also have been set by getAtomValence itself, for a hydrogen count that fits no
// normal valence, so this can undo a derived mark as well as a given one.
void Molecule::resetExplicitValence(int idx)
{
   _Atom &atom = _atoms[idx];
   if (!atom.explicit_valence_set)
      return;
   atom.explicit_valence_set = false;
   _dropCacheValue(_valence, idx);
   if (!atom.implicit_h_set)
      _dropCacheValue(_implicit_h, idx);
   _dropCacheValue(_total_h, idx);
}

// Fills the cache without setting the given mark. Unless the mark is already there, a later change
// of charge, radical or hydrogens drops this value, unlike one from setExplicitValence.
void Molecule::setValence(int idx, int valence)
{
   _setCacheValue(_valence, idx, valence);
}

void Molecule::setPseudoAtom(int idx, const char *text)
{
   _Atom &atom = _atoms[idx];
   atom.number = PSEUDO_ATOM_NUMBER;
   atom.pseudo_label = _pseudo_labels.add(text);

   // a double bond that a pseudo-atom ends holds no configuration that a
   // reader would build again: a writer would write what reads back lost
   const Vertex &vertex = getVertex(idx);
   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      if (cis_trans.getParity(vertex.neiEdge(i)) != 0)
         cis_trans.setParity(vertex.neiEdge(i), 0);
}

bool Molecule::isImplicitHSet(int idx)
{
   return _atoms[idx].implicit_h_set;
}

bool Molecule::isExplicitValenceSet(int idx)
{
   return _atoms[idx].explicit_valence_set;
}

void Molecule::saveBondOrders(Molecule &mol, Array<int> &orders)
{
   orders.copy(mol._bond_orders);
}

// Orders go back by bond slot, so the bonds must be the same as when they were saved. No cache or
// cis-trans parity is adjusted.
void Molecule::loadBondOrders(Molecule &mol, Array<int> &orders)
{
   mol._bond_orders.copy(orders);
}

static int _signOf(int a, int b)
{
   return a > b ? 1 : (a < b ? -1 : 0);
}

// Compares one property after another and lets the first difference decide; 0 means that the atoms
// are equal in everything compared. Kind comes before content because the getters for labels,
// R-site bits and radicals throw on an atom of the wrong kind. The casts are unchecked, so both
// graphs must be molecules.
int Molecule::matchAtomsCmp(Graph &g1, Graph &g2, int idx1, int idx2, void * /*userdata*/)
{
   Molecule &m1 = static_cast<BaseMolecule &>(g1).asMolecule();
   Molecule &m2 = static_cast<BaseMolecule &>(g2).asMolecule();

   bool pseudo1 = m1.isPseudoAtom(idx1), pseudo2 = m2.isPseudoAtom(idx2);
   if (pseudo1 != pseudo2)
      return pseudo1 ? 1 : -1;

   bool rsite1 = m1.isRSite(idx1), rsite2 = m2.isRSite(idx2);
   if (rsite1 != rsite2)
      return rsite1 ? 1 : -1;

   bool hl1 = m1.isAtomHighlighted(idx1), hl2 = m2.isAtomHighlighted(idx2);
   if (hl1 != hl2)
      return hl1 ? 1 : -1;

   {
      TAVREL_POOL_LOCAL(Array<int>, orders1);
      TAVREL_POOL_LOCAL(Array<int>, orders2);
      m1.getAttachmentIndicesForAtom(idx1, orders1);
      m2.getAttachmentIndicesForAtom(idx2, orders2);
      // Comparing sizes first keeps the loop below within both lists. Lists of 2 and 1 entries
      // return 1 whatever they hold.
      if (orders1.size() != orders2.size())
         return orders1.size() - orders2.size();
      for (int i = 0; i < orders1.size(); i++)
         if (orders1[i] != orders2[i])
            return orders1[i] - orders2[i];
   }

   if (rsite1 && rsite2)
   {
      int bits1 = m1.getRSiteBits(idx1), bits2 = m2.getRSiteBits(idx2);
      if (bits1 != bits2)
      {
         // the difference, where it fits in an int
         long long diff = (long long)bits2 - (long long)bits1;
         // With only group 32 allowed, bits1 is the smallest int. Against bits2 of 1 the
         // difference is 2147483649, too large for an int, so its sign is returned instead.
         if (diff > INT_MAX || diff < INT_MIN)
            return diff > 0 ? 1 : -1;
         return (int)diff;
      }
   }

   if (pseudo1 && pseudo2)
   {
      int diff = strcmp(m1.getPseudoAtom(idx1), m2.getPseudoAtom(idx2));
      if (diff != 0)
         return diff;
   }
   else
   {
      int diff = _signOf(m1.getAtomNumber(idx1), m2.getAtomNumber(idx2));
      if (diff != 0)
         return diff;
   }

   int diff = _signOf(m1.getAtomIsotope(idx1), m2.getAtomIsotope(idx2));
   if (diff != 0)
      return diff;

   diff = _signOf(m1.getAtomCharge(idx1), m2.getAtomCharge(idx2));
   if (diff != 0)
      return diff;

   // getAtomRadical throws on R-sites and pseudo-atoms, so a pair of either kind is settled as
   // equal before it is called.
   if ((rsite1 && rsite2) || (pseudo1 && pseudo2))
      return 0;

   return _signOf(m1.getAtomRadical(idx1), m2.getAtomRadical(idx2));
}

// --- editing hooks ---------------------------------------------------------

void Molecule::_mergeWithSubmolecule(BaseMolecule &bmol, const Array<int> &vertices, const Array<int> *edges,
                                     const Array<int> &mapping, int /*skip_flags*/)
{
   // The graph part must already be in place: mapping gives slots that exist here, and the bond
   // loops look up edges instead of adding them.
   Molecule &mol = bmol.asMolecule();

   for (int i = 0; i < vertices.size(); i++)
   {
      int src = vertices[i];
      int idx = mapping[src];

      while (_atoms.size() <= idx)
         memset((void *)&_atoms.push(), 0, sizeof(_Atom));
      _atoms[idx] = mol._atoms[src];
      // The copied label index points into the source's pool. The text is added to this molecule's
      // own pool and the index replaced.
      if (mol._atoms[src].number == PSEUDO_ATOM_NUMBER)
         setPseudoAtom(idx, mol.getPseudoAtom(src));

      // the graph may have handed out a slot of a removed atom: nothing of
      // that atom's derived values may survive
      _dropCacheValue(_connectivity, idx);
      _dropCacheValue(_valence, idx);
      _dropCacheValue(_implicit_h, idx);
      _dropCacheValue(_radicals, idx);
      _dropCacheValue(_total_h, idx);
      _dropCacheValue(_aromaticity, idx);

      // a derived value holds only when the whole neighbourhood came along
      bool whole = getVertex(idx).degree() == mol.getVertex(src).degree();
      // The total hydrogen count is not among these, as getAtomTotalH can rebuild it. A carbon cut
      // out of ethane has degree 0 here against 1 in the source, so its cached 3 hydrogens are not
      // taken over.
      Array<int> *caches[4] = {&_connectivity, &_valence, &_implicit_h, &_radicals};
      const Array<int> *src_caches[4] = {&mol._connectivity, &mol._valence, &mol._implicit_h, &mol._radicals};
      for (int c = 0; c < 4; c++)
      {
         if (src >= src_caches[c]->size())
            continue;
         caches[c]->expandFill(idx + 1, -1);
         if (whole)
            (*caches[c])[idx] = (*src_caches[c])[src];
      }
   }

   if (edges != nullptr)
   {
      for (int i = 0; i < edges->size(); i++)
      {
         const Edge &edge = mol.getEdge((*edges)[i]);
         int beg = mapping[edge.begin];
         int end = mapping[edge.end];
         // A bond named in the list must have both ends mapped. Without a list, the other branch
         // passes over bonds that lead out of the selection.
         if (beg == -1 || end == -1)
            throw Error("_mergeWithSubmolecule: internal");
         int idx = findEdgeIndex(beg, end);
         _setCacheValue(_bond_orders, idx, mol._bond_orders[(*edges)[i]]);
      }
   }
   else
   {
      for (int i = mol.edgeBegin(); i != mol.edgeEnd(); i = mol.edgeNext(i))
      {
         const Edge &edge = mol.getEdge(i);
         int beg = mapping[edge.begin];
         int end = mapping[edge.end];
         if (beg == -1 || end == -1)
            continue;
         int idx = findEdgeIndex(beg, end);
         _setCacheValue(_bond_orders, idx, mol._bond_orders[i]);
      }
   }
}

void Molecule::_flipBond(int atom_parent, int atom_from, int atom_to)
{
   // The old bond must still exist at this point, because the new one takes its order.
   int src_bond = findEdgeIndex(atom_parent, atom_from);
   addBond(atom_parent, atom_to, _bond_orders[src_bond]);
}

// Trades the lost bond for hydrogens so that the valence holds: a carbon with connectivity 3 and 1
// hydrogen that loses a double bond ends with connectivity 1 and 3 hydrogens. Other orders, such
// as aromatic, have no exact exchange, so both values become unknown.
void Molecule::_adjustForLostBond(int idx, int order)
{
   // The hydrogens have to be counted while the bond still takes part, or there would be no number
   // to add to. If the count fails it stays -1 and is left unknown.
   if (!isPseudoAtom(idx) && !isRSite(idx) && _getCacheValue(_implicit_h, idx) == -1)
      getImplicitH_NoThrow(idx, -1);

   bool plain = order >= 1 && order <= 3;

   int h = _getCacheValue(_implicit_h, idx);
   if (h != -1)
      _implicit_h[idx] = plain ? h + order : -1;

   int conn = _getCacheValue(_connectivity, idx);
   if (conn != -1)
      _connectivity[idx] = plain ? conn - order : -1;

   // a lost heavy neighbour becomes a hydrogen, a lost hydrogen an implicit one
   _dropCacheValue(_total_h, idx);

   if (order == AROMATIC_BOND_ORDER)
      _aromaticity.clear();
}

void Molecule::_removeAtoms(const Array<int> &indices, const int *mapping)
{
   for (int i = 0; i < indices.size(); i++)
   {
      const Vertex &vertex = getVertex(indices[i]);
      for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
      {
         int nei = vertex.neiVertex(j);
         // A negative mapping marks a neighbour that is being removed too and needs no repair. A
         // survivor is adjusted once per lost bond, so with a known count, losing orders 1 and 2
         // adds 3 hydrogens in total.
         if (mapping[nei] < 0)
            continue;
         _adjustForLostBond(nei, _bond_orders[vertex.neiEdge(j)]);
      }
   }
}

void Molecule::_removeBonds(const Array<int> &indices)
{
   for (int i = 0; i < indices.size(); i++)
   {
      const Edge &edge = getEdge(indices[i]);
      int order = _bond_orders[indices[i]];
      _adjustForLostBond(edge.begin, order);
      _adjustForLostBond(edge.end, order);
   }
}

// --- connectivity ----------------------------------------------------------

int Molecule::calcAtomConnectivity_noImplH(int idx)
{
   // Explicit hydrogens count like other neighbours. A single aromatic bond makes the sum
   // undefined, and -1 is returned at once. An attachment point stands for one single bond, so a
   // double bond plus one attachment point gives 3.
   int conn = 0;
   const Vertex &vertex = getVertex(idx);
   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
   {
      int order = getBondOrder(vertex.neiEdge(i));
      if (order == AROMATIC_BOND_ORDER)
         return -1;
      // An order of -1 marks an edge that is no real bond, as in a tautomer superstructure, and it
      // must not use up valence.
      if (order == -1)
         continue;
      conn += order;
   }

   for (int k = 1; k <= attachmentPointCount(); k++)
   {
      int atom;
      // The scan goes on after a hit, since an atom listed twice under the same number has two
      // open bonds.
      for (int j = 0; (atom = getAttachmentPoint(k, j)) != -1; j++)
         if (atom == idx)
            conn++;
   }
   return conn;
}

// The -1 of an aromatic atom reads back as unknown, so it is worked out on each call. An atom that
// became aromatic through setBondOrder with keep_connectivity still answers with its earlier plain
// sum.
int Molecule::getAtomConnectivity_noImplH(int idx)
{
   int known = _getCacheValue(_connectivity, idx);
   if (known >= 0)
      return known;
   int conn = calcAtomConnectivity_noImplH(idx);
   _setCacheValue(_connectivity, idx, conn);
   return conn;
}

int Molecule::getAtomConnectivity(int idx)
{
   int conn = getAtomConnectivity_noImplH(idx);
   if (conn < 0)
      return -1;
   return conn + getImplicitH(idx);
}

int Molecule::getAtomConnectivity_NoThrow(int idx, int fallback)
{
   try
   {
      return getAtomConnectivity(idx);
   }
   catch (Element::Error &)
   {
      return fallback;
   }
}

// --- implicit hydrogens ------------------------------------------------------

int Molecule::getImplicitH(int idx)
{
   const _Atom &atom = _atoms[idx];
   if (atom.number == PSEUDO_ATOM_NUMBER)
      throw Error("getImplicitH() does not work on pseudo-atoms");
   if (atom.number == RSITE_ATOM_NUMBER)
      throw Error("getImplicitH() does not work on R-sites");

   int known = _getCacheValue(_implicit_h, idx);
   if (known >= 0)
      return known;

   // A connectivity of -1 is passed on unchanged and selects the aromatic rules there.
   return _getImplicitHForConnectivity(idx, getAtomConnectivity_noImplH(idx), true);
}

// Turns a failed valence calculation into the fallback. Pseudo-atoms and R-sites have no count at
// all, and callers such as unfoldHydrogens sort them out beforehand.
int Molecule::getImplicitH_NoThrow(int idx, int fallback)
{
   try
   {
      return getImplicitH(idx);
   }
   catch (Element::Error &)
   {
      return fallback;
   }
}

// Tells what the count would be for a supposed connectivity. The result and the radical tried for
// it are not stored, so the atom's own count is unaffected, though a cached radical or given
// valence is still used.
int Molecule::calcImplicitHForConnectivity(int idx, int conn)
{
   try
   {
      return _getImplicitHForConnectivity(idx, conn, false);
   }
   catch (Element::Error &)
   {
      return -1;
   }
}

// Uses the first rule that applies: a given valence, five-bonded nitrogen, a known radical, then a
// search for a radical. A negative conn goes to the aromatic rules instead. With use_cache a known
// count is returned straight away and a new one is stored.
int Molecule::_getImplicitHForConnectivity(int idx, int conn, bool use_cache)
{
   const _Atom &atom = _atoms[idx];
   if (atom.number == PSEUDO_ATOM_NUMBER)
      throw Error("getImplicitH() does not work on pseudo-atoms");
   if (atom.number == RSITE_ATOM_NUMBER)
      throw Error("getImplicitH() does not work on R-sites");

   if (use_cache)
   {
      int known = _getCacheValue(_implicit_h, idx);
      if (known >= 0)
         return known;
   }

   int radical = _getCacheValue(_radicals, idx);
   int h;

   if (conn >= 0)
   {
      if (atom.explicit_valence_set)
      {
         int valence = _getCacheValue(_valence, idx);
         h = valence - Element::calcValenceMinusHyd(atom.number, 0, 0, conn);
         if (h < 0)
            throw Element::Error("explicit valence %d specified on %s, but %d bonds are drawn", valence,
                                 Element::toString(atom.number), conn);
      }
      else if (isNitrogenV5(idx))
         h = 0;
      else if (radical != -1)
      {
         int valence;
         Element::calcValence(atom.number, atom.charge, radical, conn, valence, h, true);
      }
      else
      {
         int valence;
         bool found = false;
         for (int r = 0; r <= 2; r++)
         {
            // Radical 0 is tried first, so a carbon with 3 bonds gets one more hydrogen instead of
            // an unpaired electron. Later values are reached only when the element has no valence
            // for the earlier ones.
            if (Element::calcValence(atom.number, atom.charge, r, conn, valence, h, false))
            {
               // The radical and the hydrogen count come from the same trial and are stored
               // together, so that later calls do not combine results of different trials.
               if (use_cache)
                  _setCacheValue(_radicals, idx, r);
               found = true;
               break;
            }
         }
         if (!found)
            throw Element::Error("can not calculate valence on %s, charge %d, connectivity %d",
                                 Element::toString(atom.number), atom.charge, conn);
      }
   }
   else
   {
      if (getAtomAromaticity(idx) != 1)
         throw Error("internal: unsure connectivity on an aliphatic atom");

      int degree = getVertex(idx).degree();
      int d = degree;
      // An attachment point is a bond still to come: an aromatic carbon with 2 ring neighbours and
      // one attachment point has d = 3 and gets no hydrogen.
      for (int k = 1; k <= attachmentPointCount(); k++)
      {
         int atom_idx;
         for (int j = 0; (atom_idx = getAttachmentPoint(k, j)) != -1; j++)
            if (atom_idx == idx)
               d++;
      }

      int e = radical == -1 ? 0 : Element::radicalElectrons(radical);
      h = -1;
      if (atom.charge == 0)
      {
         if (atom.number == 6)
         {
            // Without radical electrons, carbon has no hydrogen at d = 3 and one at d = 2. One
            // electron takes the place of that hydrogen, giving 0 at d = 2, while at d = 3 it
            // gives -1 and ends in the error below.
            if (d == 3)
               h = -e;
            else if (d == 2)
               h = 1 - e;
         }
         else if (atom.number == 8)
            h = 0;
         else if ((atom.number == 7 || atom.number == 16) && d == 3)
            h = 0;
      }
      // Nitrogen with two ring bonds also ends here: pyridine has no hydrogen in that position and
      // pyrrole has one, and the bonds alone do not tell them apart. Charged aromatic atoms fail
      // in the same way, so their count has to be given.
      if (h < 0)
         throw Element::Error("can not calculate implicit hydrogens on aromatic %s, charge %d, degree %d, "
                              "%d radical electrons",
                              Element::toString(atom.number), atom.charge, degree, e);
   }

   if (h < 0)
      throw Error("_getImplicitHForConnectivity(): internal");
   if (use_cache)
      _setCacheValue(_implicit_h, idx, h);
   return h;
}

// --- valence and radical -------------------------------------------------------

bool Molecule::isNitrogenV5(int idx)
{
   return isNitrogenV5ForConnectivity(idx, getAtomConnectivity_noImplH(idx));
}

// Recognises neutral nitrogen drawn with five bonds, as in a nitro group written with two double
// bonds to oxygen, 2 + 2 + 1 = 5, or with four bonds and one radical electron. An unknown radical
// counts as none.
bool Molecule::isNitrogenV5ForConnectivity(int idx, int conn)
{
   const _Atom &atom = _atoms[idx];
   if (atom.number != 7 || atom.charge != 0)
      return false;
   int radical = _getCacheValue(_radicals, idx);
   int e = Element::radicalElectrons(radical == -1 ? 0 : radical);
   return (e == 0 && conn == 5) || (e == 1 && conn == 4);
}

// Finds the least connectivity the atom can have by counting an aromatic bond as 1. A nitrogen
// with two aromatic bonds and a given hydrogen gets n_arom 2 and min_conn 3. Derived hydrogens are
// left out, because deriving them may fail for such atoms.
void Molecule::calcAromaticAtomConnectivity(int idx, int &n_arom, int &min_conn)
{
   n_arom = 0;
   min_conn = 0;
   const Vertex &vertex = getVertex(idx);
   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
   {
      int order = getBondOrder(vertex.neiEdge(i));
      if (order == AROMATIC_BOND_ORDER)
      {
         n_arom++;
         min_conn++;
      }
      else
         min_conn += order;
   }
   if (_atoms[idx].implicit_h_set)
      min_conn += getImplicitH(idx);
}

// Starts from the connectivity and from whichever of hydrogen count and radical is known. On the
// general path it also stores the missing ones, a side effect that getAtomRadical depends on.
int Molecule::getAtomValence(int idx)
{
   _Atom &atom = _atoms[idx];
   if (atom.number == PSEUDO_ATOM_NUMBER)
      throw Error("getAtomValence() does not work on pseudo-atoms");
   if (atom.number == RSITE_ATOM_NUMBER)
      throw Error("getAtomValence() does not work on R-sites");

   int known = _getCacheValue(_valence, idx);
   if (known >= 0)
      return known;

   if (isNitrogenV5(idx))
   {
      // The general path is bypassed here just as it is when hydrogens are counted, where such
      // nitrogen gets 0. Both places must go by the same test.
      _setCacheValue(_valence, idx, 4);
      return 4;
   }

   int conn = getAtomConnectivity_noImplH(idx);
   const char *symbol = Element::toString(atom.number);

   if (conn == -1)
   {
      int n_arom, min_conn;
      calcAromaticAtomConnectivity(idx, n_arom, min_conn);
      int valence = Element::calcValenceOfAromaticAtom(atom.number, atom.charge, n_arom, min_conn);
      if (valence == -1)
         throw Element::Error("can not calculate valence of %s (%d aromatic bonds, min connectivity %d, charge %d)",
                              symbol, n_arom, min_conn, atom.charge);
      // Neither radical nor hydrogens are stored on this path, which is why getAtomRadical may
      // still find the radical unknown after calling here.
      _setCacheValue(_valence, idx, valence);
      return valence;
   }

   int radical = _getCacheValue(_radicals, idx);
   int impl_h = _getCacheValue(_implicit_h, idx);
   int valence = -1, h = -1;
   bool explicit_valence = false;

   if (impl_h == -1)
   {
      if (radical == -1)
      {
         bool found = false;
         for (int r = 0; r <= 2; r++)
         {
            if (Element::calcValence(atom.number, atom.charge, r, conn, valence, h, false))
            {
               _setCacheValue(_radicals, idx, r);
               found = true;
               break;
            }
         }
         if (!found)
            throw Element::Error("can not calculate valence on %s, charge %d, connectivity %d", symbol,
                                 atom.charge, conn);
      }
      else
         Element::calcValence(atom.number, atom.charge, radical, conn, valence, h, true);
      // The hydrogens belong to the same trial as the radical and the valence, so getImplicitH
      // will later answer in agreement with both.
      _setCacheValue(_implicit_h, idx, h);
   }
   else if (radical == -1)
   {
      int found_radical = -1;
      for (int r = 0; r <= 2; r++)
      {
         // The radical has to reproduce the given count exactly. A carbon with 2 bonds and a given
         // count of 1 fails at radical 0, which would leave room for 2, so the search goes on.
         if (Element::calcValence(atom.number, atom.charge, r, conn, valence, h, false) && h == impl_h)
         {
            found_radical = r;
            break;
         }
      }
      if (found_radical == -1)
      {
         // the given count is not one of the element's normal valences
         for (int r = 0; r <= 2; r++)
         {
            // The given hydrogens are now counted as bonds, and a match must leave no room for
            // more. If that fails too, radical 0 is taken. In either case the valence is the plain
            // sum, so connectivity 4 with 1 hydrogen gives 5.
            if (Element::calcValence(atom.number, atom.charge, r, conn + impl_h, valence, h, false) && h == 0)
            {
               found_radical = r;
               break;
            }
         }
         if (found_radical == -1)
            found_radical = 0;
         valence = conn + impl_h;
         explicit_valence = true;
      }
      _setCacheValue(_radicals, idx, found_radical);
   }
   else
   {
      if (!(Element::calcValence(atom.number, atom.charge, radical, conn, valence, h, false) && h == impl_h))
      {
         // A known radical is not changed to fit the hydrogens; the valence gives way instead and
         // becomes bonds plus hydrogens.
         valence = conn + impl_h;
         explicit_valence = true;
      }
   }

   _setCacheValue(_valence, idx, valence);
   // The mark stops later changes of charge or radical from dropping this valence and makes
   // getExplicitValence report it.
   if (explicit_valence)
      atom.explicit_valence_set = true;
   return valence;
}

int Molecule::getAtomRadical(int idx)
{
   const _Atom &atom = _atoms[idx];
   if (atom.number == PSEUDO_ATOM_NUMBER)
      throw Error("getAtomValence() does not work on pseudo-atoms");
   if (atom.number == RSITE_ATOM_NUMBER)
      throw Error("getAtomValence() does not work on R-sites");

   int known = _getCacheValue(_radicals, idx);
   if (known >= 0)
      return known;

   // Called for the radical it may leave in the cache, not for its result. An Element::Error from
   // it passes on to the caller.
   getAtomValence(idx);

   int radical = _getCacheValue(_radicals, idx);
   if (radical == -1)
   {
      radical = 0;
      _setCacheValue(_radicals, idx, 0);
   }
   return radical;
}

// The mark is tested twice because getAtomValence can set it during the call. The answer -1 means
// that the valence follows from the ordinary rules or cannot be worked out.
int Molecule::getExplicitValence(int idx)
{
   const _Atom &atom = _atoms[idx];
   if (atom.explicit_valence_set)
      return _getCacheValue(_valence, idx);
   if (atom.number == PSEUDO_ATOM_NUMBER || atom.number == RSITE_ATOM_NUMBER)
      return -1;

   try
   {
      getAtomValence(idx);
   }
   catch (Element::Error &)
   {
      return -1;
   }

   if (_atoms[idx].explicit_valence_set)
      return _getCacheValue(_valence, idx);
   return -1;
}

int Molecule::getAtomTotalH(int idx)
{
   int known = _getCacheValue(_total_h, idx);
   if (known >= 0)
      return known;

   // Two implicit hydrogens and one drawn hydrogen neighbour give 3. A deuterium neighbour counts
   // as well, since it also has atomic number 1.
   int h = getImplicitH(idx);
   const Vertex &vertex = getVertex(idx);
   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      if (getAtomNumber(vertex.neiVertex(i)) == 1)
         h++;

   _setCacheValue(_total_h, idx, h);
   return h;
}

int Molecule::getVacantPiOrbitals(int atom_idx, int conn, int *lone_pairs_ptr)
{
   const _Atom &atom = _atoms[atom_idx];
   return BaseMolecule::getVacantPiOrbitals(Element::group(atom.number), atom.charge, getAtomRadical(atom_idx),
                                            conn, lone_pairs_ptr);
}

// --- checks and conversions ----------------------------------------------------

bool Molecule::convertableToImplicitHydrogen(int idx)
{
   const _Atom &atom = _atoms[idx];
   // An isotope label would be lost on folding, so a labelled hydrogen has to stay an atom.
   if (atom.number != 1 || atom.isotope != 0)
      return false;

   const Vertex &vertex = getVertex(idx);
   if (vertex.degree() != 1)
      return false;

   int nei = vertex.neiVertex(vertex.neiBegin());
   // In H2 both atoms would qualify otherwise, and folding both would leave no atom to hold the
   // count. A deuterium neighbour is accepted, because it stays explicit itself.
   if (getAtomNumber(nei) == 1 && getAtomIsotope(nei) == 0)
      return false;

   // the hydrogen is one of the four substituents that fix the centre
   if (stereocenters.getType(nei) > 0 && getVertex(nei).degree() == 3)
      return false;

   return cis_trans.convertableToImplicitHydrogen(idx);
}

void Molecule::unfoldHydrogens(Array<int> *markers_out, int max_h, bool no_throw)
{
   // The counts are gathered for the original atoms before the first hydrogen is added, since
   // addBond wipes the cached counts and new atoms move the end of the range.
   int v_end = vertexEnd();

   TAVREL_POOL_LOCAL(Array<int>, imp_h_count);
   imp_h_count.clear_resize(v_end);
   imp_h_count.zerofill();

   for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
   {
      if (isPseudoAtom(i) || isRSite(i))
         continue;
      imp_h_count[i] = no_throw ? getImplicitH_NoThrow(i, 0) : getImplicitH(i);
   }

   if (markers_out != nullptr)
   {
      markers_out->clear_resize(v_end);
      markers_out->zerofill();
   }

   // new hydrogens may take holes below v_end; their count entry is 0
   for (int i = vertexBegin(); i < v_end; i = vertexNext(i))
   {
      int count = imp_h_count[i];
      if (count == 0)
         continue;

      // With count 3 and max_h 2, k is 2 and the last hydrogen is written back as implicit below.
      // A max_h of -1 sets no limit.
      int k = (max_h == -1 || count < max_h) ? count : max_h;
      for (int j = 0; j < k; j++)
      {
         int h = addAtom(1);
         addBond(i, h, 1);
         if (markers_out != nullptr)
         {
            markers_out->expandFill(h + 1, 0);
            (*markers_out)[h] = 1;
         }
         // Stereo records may refer to a hydrogen of atom i that had no index until now, so each
         // kind is told which atom has taken that place.
         stereocenters.registerUnfoldedHydrogen(i, h);
         cis_trans.registerUnfoldedHydrogen(i, h);
         allene_stereo.registerUnfoldedHydrogen(i, h);
      }

      // The remainder has to be stored after the reset, which would wipe it otherwise. It goes in
      // without the given mark, so a later change can derive it anew.
      _invalidateAtomCaches(i);
      _setCacheValue(_implicit_h, i, count - k);
   }
}

void Molecule::checkForConsistency(Molecule &mol)
{
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      if (mol.isPseudoAtom(i) || mol.isRSite(i))
         continue;

      const Vertex &vertex = mol.getVertex(i);
      if (mol.getAtomNumber(i) == 1 && vertex.degree() > 1)
         throw Element::Error("%d-connected hydrogen atom", vertex.degree());

      // The results are thrown away: the calls are made for the exception they raise on an
      // impossible atom. The first such atom ends the check, and the values found for the others
      // stay cached.
      mol.getImplicitH(i);
      mol.getAtomValence(i);
   }
}

// A pyrrole nitrogen with a given hydrogen yields true, because the aromatic rules fail for it and
// give -1 instead of 1. A benzene carbon with 1 hydrogen yields false, because the rules give the
// same number.
bool Molecule::hCountNotDerivable(Molecule &mol, int idx)
{
   if (mol.getAtomAromaticity(idx) != 1 || mol.getAtomConnectivity_noImplH(idx) >= 0)
      return false;
   int h = mol.getImplicitH_NoThrow(idx, -1);
   return h >= 0 && mol.calcImplicitHForConnectivity(idx, -1) != h;
}

bool Molecule::shouldWriteHCount(Molecule &mol, int idx)
{
   return shouldWriteHCountEx(mol, idx, 0);
}

// Tells whether a reader applying normal valences would arrive at another hydrogen count than the
// one held here. h_to_ignore shifts hydrogens that are drawn as atoms to the implicit side: it is
// added to the count and taken off the connectivity.
bool Molecule::shouldWriteHCountEx(Molecule &mol, int idx, int h_to_ignore)
{
   if (mol.getAtomRadical_NoThrow(idx, -1) > 0)
      return true;

   int number = mol.getAtomNumber(idx);
   int charge = mol.getAtomCharge(idx);

   // For neutral aromatic carbon and oxygen the count usually follows from the bonds; for other
   // aromatic atoms it may not, so it is written.
   if (mol.getAtomAromaticity(idx) == 1 && !((number == 6 || number == 8) && charge == 0))
      return true;

   int h = mol.getImplicitH_NoThrow(idx, -1);
   if (h >= 0)
      h += h_to_ignore;

   if (mol.isNitrogenV5(idx))
      return h != 0;

   if (h < 0)
      return false;

   int conn = mol.getAtomConnectivity_noImplH(idx) - h_to_ignore;
   // Neutral aromatic carbon or oxygen of unknown connectivity leaves here, with nothing to write.
   if (conn < 0)
      return false;

   int valence, normal_h;
   if (!Element::calcValence(number, charge, 0, conn, valence, normal_h, false))
      return true;
   // A carbon with one single bond normally takes 3 hydrogens, so a count of 3 is left out and a
   // count of 4 is written.
   return h != normal_h;
}

} // namespace tavrel
