/*
 * Answers questions about atoms and bonds whose properties are given as constraint trees, and
 * keeps those trees in step with the molecule graph. The trees sit in _atoms and _bonds under the
 * graph's own indices, and a getter asks a tree either for a value it fixes or whether a value is
 * possible. Lower bounds on hydrogens are cached in _min_h, so code that changes an atom tree or
 * the connectivity has to drop the affected entries. Building methods store the trees passed to
 * them, and the underscore hooks at the end copy, move or drop trees and per-bond marks when the
 * graph is edited.
 */
#include "molecule/query_molecule.h"

#include <algorithm>

#include "foundation/output.h"
#include "foundation/reusable_obj.h"
#include "molecule/elements.h"

namespace tavrel
{

QueryMolecule::QueryMolecule() : spatial_constraints(*this)
{
}

QueryMolecule::~QueryMolecule()
{
   _bonds.clear();
   _atoms.clear();
}

void QueryMolecule::clear()
{
   BaseMolecule::clear();

   // Several of these containers are indexed like the graph. Contents left behind would be
   // inherited by an atom or bond added later under the same index; getAtomMinH, for one, would
   // return an old _min_h entry as it stands.
   _atoms.clear();
   _bonds.clear();
   spatial_constraints.clear();
   fixed_atoms.clear();
   _bond_stereo_care.clear();
   _min_h.clear();
   aromaticity.clear();
   components.clear();
   fragment_smarts.clear();
}

QueryMolecule &QueryMolecule::asQueryMolecule()
{
   return *this;
}

bool QueryMolecule::isQueryMolecule()
{
   return true;
}

BaseMolecule *QueryMolecule::neu()
{
   // The new molecule belongs to the caller.
   return new QueryMolecule();
}

QueryMolecule::Atom &QueryMolecule::getAtom(int idx)
{
   Atom *atom = _atoms[idx];
   // An empty slot throws instead of yielding null, so callers can use the reference without a
   // check.
   if (atom == nullptr)
      throw Error("atom #%d has no query tree", idx);
   return *atom;
}

QueryMolecule::Bond &QueryMolecule::getBond(int idx)
{
   Bond *bond = _bonds[idx];
   if (bond == nullptr)
      throw Error("bond #%d has no query tree", idx);
   return *bond;
}

// --- atom and bond properties from the trees --------------------------------

static int _sureOr(QueryMolecule::Node &node, int what_type, int fallback)
{
   int value;
   // sureValue succeeds when the tree pins the property down. The fallback stands for "not fixed",
   // so it should be a number the property cannot really have.
   if (node.sureValue(what_type, value))
      return value;
   return fallback;
}

int QueryMolecule::getAtomNumber(int idx)
{
   return _sureOr(getAtom(idx), ATOM_ELEMENT, -1);
}

int QueryMolecule::getAtomCharge(int idx)
{
   // -1 is a real charge, so an unfixed charge needs a marker of its own here.
   return _sureOr(getAtom(idx), ATOM_CHARGE, CHARGE_UNKNOWN);
}

int QueryMolecule::getAtomIsotope(int idx)
{
   return _sureOr(getAtom(idx), ATOM_ISOTOPE, -1);
}

int QueryMolecule::getAtomRadical(int idx)
{
   return _sureOr(getAtom(idx), ATOM_RADICAL, -1);
}

int QueryMolecule::getAtomAromaticity(int idx)
{
   return _sureOr(getAtom(idx), ATOM_AROMATIC, -1);
}

int QueryMolecule::getExplicitValence(int idx)
{
   return _sureOr(getAtom(idx), ATOM_VALENCE, -1);
}

int QueryMolecule::getAtomValence(int)
{
   throw Error("not implemented");
}

int QueryMolecule::getAtomSubstCount(int idx)
{
   return _sureOr(getAtom(idx), ATOM_SUBSTITUENT_COUNT, -1);
}

int QueryMolecule::getAtomRingBondsCount(int idx)
{
   Atom &atom = getAtom(idx);
   int value;
   // An explicit ring bond count takes precedence; the count taken from the drawing is consulted
   // when there is none.
   if (atom.sureValue(ATOM_RING_BOND_COUNT, value))
      return value;
   return _sureOr(atom, ATOM_RING_BONDS_DRAWN, -1);
}

// Sums bond orders over the neighbours, explicit hydrogens included, as input for the valence
// calculation in getAtomMaxH. A double, a single and an aromatic bond give 2 + 1 + 1 = 4. An
// unfixed order arrives as -1 and takes the else branch.
int QueryMolecule::_calcAtomConnectivity(int idx)
{
   const Vertex &vertex = getVertex(idx);
   int conn = 0;

   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
   {
      int order = getBondOrder(vertex.neiEdge(i));
      // an aromatic or unfixed bond counts as one
      if (order >= 1 && order <= 3)
         conn += order;
      else
         conn += 1;
   }
   return conn;
}

// Upper bound on the hydrogens, implicit and explicit together. A count fixed by the tree is
// returned directly; otherwise the bound comes from the valence rules, and -1 means that none can
// be given.
int QueryMolecule::getAtomMaxH(int idx)
{
   int value;
   if (getAtom(idx).sureValue(ATOM_H_COUNT, value))
      return value;

   int number = getAtomNumber(idx);
   // Valence rules need a definite element, so without one there is no bound.
   if (number == -1)
      return -1;

   int conn = _calcAtomConnectivity(idx);
   int explicit_valence = getExplicitValence(idx);
   int max_h = 0;

   // The tree may leave charge and radical open, so each combination it allows within these ranges
   // is tried and the largest result kept. A combination that calcValence rejects adds nothing,
   // and because max_h starts at 0, a negative difference in the explicit-valence branch cannot
   // lower it.
   for (int charge = -5; charge <= 8; charge++)
   {
      if (!possibleAtomCharge(idx, charge))
         continue;
      // a triplet binds no more hydrogens than a singlet
      for (int radical = 0; radical <= 2; radical++)
      {
         if (!possibleAtomRadical(idx, radical))
            continue;
         if (explicit_valence == -1)
         {
            int valence, hydrogens;
            if (Element::calcValence(number, charge, radical, conn, valence, hydrogens, false))
               max_h = std::max(max_h, hydrogens);
         }
         else
            max_h = std::max(max_h, explicit_valence - Element::calcValenceMinusHyd(number, charge, radical, conn));
      }
   }

   // Hydrogens drawn as atoms used up part of conn, so they are added back here. For a neutral,
   // non-radical carbon with single bonds to a carbon and a hydrogen, conn is 2, which leaves 2
   // implicit hydrogens, and this loop raises the result to 3. A neighbour that merely may be
   // hydrogen counts as well, since this is an upper bound.
   const Vertex &vertex = getVertex(idx);
   for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      if (possibleAtomNumber(vertex.neiVertex(i), 1))
         max_h++;

   return max_h;
}

// Finds a hydrogen constraint that must hold: the node itself or, recursively, a branch of an AND.
// Counts under OR or NOT are not binding on their own, so those nodes give -1. The first bound
// found is returned, not the largest: branches with minimum 1 and then 2 give 1.
int QueryMolecule::_getAtomMinH(Atom *atom)
{
   if (atom->type == ATOM_H_COUNT)
      return atom->value_min;
   if (atom->type == OP_AND)
   {
      for (int i = 0; i < atom->children.size(); i++)
      {
         int h = _getAtomMinH(atom->child(i));
         if (h >= 0)
            return h;
      }
   }
   return -1;
}

int QueryMolecule::getAtomMinH(int idx)
{
   // A cached -1 or an index past the end means "not computed yet", while 0 is a valid cached
   // bound.
   if (idx < _min_h.size() && _min_h[idx] >= 0)
      return _min_h[idx];

   int min_h = _getAtomMinH(&getAtom(idx));

   if (min_h == -1)
   {
      min_h = 0;
      const Vertex &vertex = getVertex(idx);
      // A neighbour counts here if its tree fixes it as hydrogen; getAtomMaxH also counts those
      // that are only possibly hydrogen.
      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
         if (getAtomNumber(vertex.neiVertex(i)) == 1)
            min_h++;

      // a three-connected stereocentre of these kinds has an implicit
      // hydrogen as its fourth substituent
      if (stereocenters.getType(idx) > 0 && vertex.degree() == 3)
      {
         int number = getAtomNumber(idx);
         // A carbon centre with three non-hydrogen neighbours thus gets a bound of 1. Nitrogen
         // qualifies only when its charge is fixed at +1; an unfixed charge does not pass.
         if (number == 14 || number == 6 || (number == 7 && getAtomCharge(idx) == 1))
            min_h++;
      }
   }

   // Filling with -1 leaves the atoms skipped by the growth marked as not computed.
   _min_h.expandFill(idx + 1, -1);
   _min_h[idx] = min_h;
   return min_h;
}

int QueryMolecule::getAtomTotalH(int idx)
{
   int value;
   if (getAtom(idx).sureValue(ATOM_H_COUNT, value))
      return value;

   int min_h = getAtomMinH(idx);
   int max_h = getAtomMaxH(idx);
   // Equal bounds leave one possible count. A maximum of -1 means "unknown" and cannot equal a
   // minimum of zero or more, so that case also ends in -1.
   if (min_h == max_h)
      return min_h;
   return -1;
}

// Looks at the root and the direct children of an AND root, no deeper. A label inside an OR or
// NOT, or in a nested AND, does not make the atom a pseudo-atom.
static QueryMolecule::Atom *_pseudoAtomNode(QueryMolecule::Atom &atom)
{
   if (atom.type == QueryMolecule::ATOM_PSEUDO_LABEL)
      return &atom;
   if (atom.type == QueryMolecule::OP_AND)
      for (int i = 0; i < atom.children.size(); i++)
         if (atom.child(i)->type == QueryMolecule::ATOM_PSEUDO_LABEL)
            return atom.child(i);
   return nullptr;
}

bool QueryMolecule::isPseudoAtom(int idx)
{
   return _pseudoAtomNode(getAtom(idx)) != nullptr;
}

const char *QueryMolecule::getPseudoAtom(int idx)
{
   Atom *node = _pseudoAtomNode(getAtom(idx));
   if (node == nullptr)
      throw Error("getPseudoAtom() applied to something that is not a pseudo-atom");
   // a label leaf made by the range constructor has no text
   if (node->label.size() == 0)
      return "";
   // The pointer leads into the tree's own label, so it must not be used after that tree is
   // changed or deleted.
   return node->label.data();
}

bool QueryMolecule::isRSite(int atom_idx)
{
   int bits;
   return getAtom(atom_idx).sureValue(ATOM_RSITE, bits);
}

// Bit n - 1 of the result stands for r-group n. Group 32 occupies the sign bit, so the result can
// be negative and should be tested with masks, not compared with zero.
int QueryMolecule::getRSiteBits(int atom_idx)
{
   int bits;
   if (!getAtom(atom_idx).sureValue(ATOM_RSITE, bits))
      throw Error("getRSiteBits(): atom #%d is not an r-site", atom_idx);
   return bits;
}

static void _addRSiteBit(QueryMolecule::Atom &node, unsigned int bit)
{
   // Both ends of the range get the bit, so a leaf that held a single value still does and
   // sureValue can go on reporting it.
   node.value_min = (int)((unsigned int)node.value_min | bit);
   node.value_max = (int)((unsigned int)node.value_max | bit);
}

void QueryMolecule::allowRGroupOnRSite(int atom_idx, int rg_idx)
{
   if (rg_idx < 1 || rg_idx > 32)
      throw Error("allowRGroupOnRSite(): rgroup number %d is invalid", rg_idx);

   // R-group 3 gives 1u << 2 = 4, and group 32 gives the top bit. The unsigned type keeps that
   // last shift well defined, and the range check above keeps the shift count between 0 and 31.
   unsigned int bit = 1u << (rg_idx - 1);
   Atom &atom = getAtom(atom_idx);

   if (atom.type == ATOM_RSITE)
   {
      _addRSiteBit(atom, bit);
      return;
   }

   if (atom.type == OP_AND)
   {
      bool found = false;
      // An AND holds only if all its branches do, so each r-site leaf below it has to admit the
      // new group.
      for (int i = 0; i < atom.children.size(); i++)
      {
         if (atom.child(i)->type != ATOM_RSITE)
            continue;
         _addRSiteBit(*atom.child(i), bit);
         found = true;
      }
      if (found)
         return;
   }

   throw Error("allowRGroupOnRSite(): atom #%d does not seem to be an r-site", atom_idx);
}

bool QueryMolecule::isSaturatedAtom(int)
{
   throw Error("not implemented");
}

int QueryMolecule::getBondOrder(int idx)
{
   return _sureOr(getBond(idx), BOND_ORDER, -1);
}

int QueryMolecule::getBondTopology(int idx)
{
   // a ring in the query is a ring in every target it matches
   if (getEdgeTopology(idx) == EDGE_TOPOLOGY_RING)
      return EDGE_TOPOLOGY_RING;
   // A chain bond in the query proves nothing about the target, where further atoms may close a
   // ring around it, so here the answer is left to the tree.
   return _sureOr(getBond(idx), BOND_TOPOLOGY, -1);
}

bool QueryMolecule::atomNumberBelongs(int idx, const int *numbers, int count)
{
   return getAtom(idx).sureValueBelongs(ATOM_ELEMENT, numbers, count);
}

bool QueryMolecule::possibleAtomNumber(int idx, int number)
{
   return getAtom(idx).possibleValue(ATOM_ELEMENT, number);
}

bool QueryMolecule::possibleAtomNumberAndCharge(int idx, int number, int charge)
{
   // Both values go into one question because two separate ones lose the link between them. In
   // "carbon with +1, or nitrogen with 0", carbon and charge 0 are each possible, but not
   // together.
   return getAtom(idx).possibleValuePair(ATOM_ELEMENT, number, ATOM_CHARGE, charge);
}

bool QueryMolecule::possibleAtomNumberAndIsotope(int idx, int number, int isotope)
{
   return getAtom(idx).possibleValuePair(ATOM_ELEMENT, number, ATOM_ISOTOPE, isotope);
}

bool QueryMolecule::possibleAtomIsotope(int idx, int isotope)
{
   return getAtom(idx).possibleValue(ATOM_ISOTOPE, isotope);
}

bool QueryMolecule::possibleAtomCharge(int idx, int charge)
{
   return getAtom(idx).possibleValue(ATOM_CHARGE, charge);
}

bool QueryMolecule::possibleAtomRadical(int idx, int radical)
{
   return getAtom(idx).possibleValue(ATOM_RADICAL, radical);
}

bool QueryMolecule::possibleBondOrder(int idx, int order)
{
   return getBond(idx).possibleValue(BOND_ORDER, order);
}

bool QueryMolecule::possibleNitrogenV5(int idx)
{
   if (!possibleAtomNumber(idx, 7))
      return false;
   return possibleAtomCharge(idx, 0);
}

// --- descriptions -----------------------------------------------------------

// Text up to its terminating zero, or the whole array when there is none.
static void _writeText(Output &out, const Array<char> &text)
{
   int len = 0;
   while (len < text.size() && text[len] != 0)
      len++;
   if (len > 0)
      out.write(text.data(), len);
}

// Writes the tree as text, recursing with a growing depth so that nested AND and OR groups get
// parentheses and the outermost one does not. An AND of charge +1 with an OR of charges 0 and -1
// comes out as "+1;(+0,-1)". Numeric leaves print value_min, so the upper end of a range does not
// show.
void QueryMolecule::_getAtomDescription(Atom *atom, Output &out, int depth)
{
   switch (atom->type)
   {
   case OP_AND:
   case OP_OR:
   {
      char separator = (atom->type == OP_AND) ? ';' : ',';
      if (depth > 0)
         out.writeChar('(');
      for (int i = 0; i < atom->children.size(); i++)
      {
         if (i > 0)
            out.writeChar(separator);
         _getAtomDescription(atom->child(i), out, depth + 1);
      }
      if (depth > 0)
         out.writeChar(')');
      return;
   }
   case OP_NOT:
      out.writeChar('!');
      _getAtomDescription(atom->child(0), out, depth + 1);
      return;
   case OP_NONE:
      out.writeChar('*');
      return;
   case ATOM_ELEMENT:
      out.writeString(Element::toString(atom->value_min));
      return;
   case ATOM_PSEUDO_LABEL:
      _writeText(out, atom->label);
      return;
   case ATOM_CHARGE:
      out.printf("%+d", atom->value_min);
      return;
   case ATOM_ISOTOPE:
      out.printf("i%d", atom->value_min);
      return;
   case ATOM_RADICAL:
      out.printf("^%d", atom->value_min);
      return;
   case ATOM_DEGREE:
      out.printf("X%d", atom->value_min);
      return;
   case ATOM_BOND_ORDER_SUM:
      out.printf("v%d", atom->value_min);
      return;
   case ATOM_H_COUNT:
      out.printf("H%d", atom->value_min);
      return;
   case ATOM_SUBSTITUENT_COUNT:
      out.printf("s%d", atom->value_min);
      return;
   case ATOM_RING_COUNT:
      out.printf("R%d", atom->value_min);
      return;
   case ATOM_MIN_RING_SIZE:
      out.printf("r%d", atom->value_min);
      return;
   case ATOM_RING_BOND_COUNT:
      out.printf("rb%d", atom->value_min);
      return;
   case ATOM_RING_BONDS_DRAWN:
      out.writeString("rb*");
      return;
   case ATOM_UNSATURATED:
      out.writeChar('u');
      return;
   case ATOM_FRAGMENT:
      out.writeString("$(");
      // The fragment appears as its stored SMARTS text; its own trees are not walked.
      _writeText(out, atom->fragment->fragment_smarts);
      out.writeChar(')');
      return;
   case ATOM_AROMATIC:
      out.writeChar(atom->value_min == 1 ? 'a' : 'A');
      return;
   default:
      // A node type without a case throws here, whereas _getBondDescription writes a placeholder
      // for it.
      throw Error("Unrecognized constraint type %d", atom->type);
   }
}

void QueryMolecule::_getBondDescription(Bond *bond, Output &out)
{
   switch (bond->type)
   {
   case OP_NONE:
      out.writeChar('~');
      return;
   case OP_AND:
   case OP_OR:
   {
      const char *separator = (bond->type == OP_AND) ? " & " : " | ";
      // Groups are parenthesised at the top level too: an OR of orders 1 and 2 gives "(order = 1 |
      // order = 2)".
      out.writeChar('(');
      for (int i = 0; i < bond->children.size(); i++)
      {
         if (i > 0)
            out.writeString(separator);
         _getBondDescription(bond->child(i), out);
      }
      out.writeChar(')');
      return;
   }
   case OP_NOT:
      out.writeString("!(");
      _getBondDescription(bond->child(0), out);
      out.writeChar(')');
      return;
   case BOND_ORDER:
      out.printf("order = %d", bond->value);
      return;
   case BOND_TOPOLOGY:
      out.writeString(bond->value == EDGE_TOPOLOGY_RING ? "ring" : "chain");
      return;
   default:
      out.printf("<constraint of type %d>", bond->type);
      return;
   }
}

void QueryMolecule::getAtomDescription(int idx, Array<char> &description)
{
   Atom &atom = getAtom(idx);
   ArrayOutput out(description);
   out.writeChar('[');
   _getAtomDescription(&atom, out, 0);
   out.writeChar(']');
   // The terminating zero lets the array be used as a C string; it is counted in the array's size.
   out.writeChar(0);
}

void QueryMolecule::getBondDescription(int idx, Array<char> &description)
{
   Bond &bond = getBond(idx);
   ArrayOutput out(description);
   _getBondDescription(&bond, out);
   out.writeChar(0);
}

// --- building ---------------------------------------------------------------

int QueryMolecule::addAtom(Atom *atom)
{
   // The graph hands out the index, and the tree is then stored under that same index.
   int idx = _addBaseAtom();
   try
   {
      _atoms.expand(idx + 1);
      _atoms.set(idx, atom);
   }
   catch (...)
   {
      // the tree was handed over: it must not leak when the slot is refused
      delete atom;
      throw;
   }
   return idx;
}

int QueryMolecule::addBond(int beg, int end, Bond *bond)
{
   int idx;
   try
   {
      // Creating the edge belongs inside the try: if the graph refuses it, the tree is still
      // deleted.
      idx = _addBaseBond(beg, end);
      _bonds.expand(idx + 1);
      _bonds.set(idx, bond);
   }
   catch (...)
   {
      delete bond;
      throw;
   }

   // Both ends have a new neighbour, so their cached hydrogen bounds no longer hold;
   // invalidateAtom resets those entries.
   invalidateAtom(beg, CHANGE_CONNECTIVITY);
   invalidateAtom(end, CHANGE_CONNECTIVITY);

   // a reused slot starts without the marks of the bond that had it
   aromaticity.setCanBeAromatic(idx, false);
   setBondStereoCare(idx, false);
   return idx;
}

void QueryMolecule::resetAtom(int idx, Atom *atom)
{
   try
   {
      // The slot is emptied before the new tree goes in. To reuse the current tree inside the new
      // one, take it out with releaseAtom first.
      _atoms.reset(idx);
   }
   catch (...)
   {
      delete atom;
      throw;
   }
   _atoms.set(idx, atom);
   // the neighbours' lower bounds count this atom when it is surely hydrogen
   _min_h.clear();
}

QueryMolecule::Atom *QueryMolecule::releaseAtom(int idx)
{
   // The tree now belongs to the caller, who must delete it or hand it to a method that takes it
   // over.
   Atom *atom = _atoms.release(idx);
   _min_h.clear();
   return atom;
}

void QueryMolecule::resetBond(int idx, Bond *bond)
{
   try
   {
      _bonds.reset(idx);
   }
   catch (...)
   {
      delete bond;
      throw;
   }
   _bonds.set(idx, bond);
   _min_h.clear();
}

QueryMolecule::Bond *QueryMolecule::releaseBond(int idx)
{
   return _bonds.release(idx);
}

void QueryMolecule::setBondStereoCare(int idx, bool stereo_care)
{
   // Setting the flag grows the array, while clearing it never needs to, because bondStereoCare
   // reads an index past the end as false.
   if (stereo_care)
   {
      _bond_stereo_care.expandFill(idx + 1, false);
      _bond_stereo_care[idx] = true;
      return;
   }
   if (idx >= _bond_stereo_care.size())
      return;
   _bond_stereo_care[idx] = false;
}

bool QueryMolecule::bondStereoCare(int idx)
{
   if (idx >= _bond_stereo_care.size() || !_bond_stereo_care[idx])
      return false;
   // The flag makes sense only on a bond with cis-trans parity, so a leftover flag surfaces as an
   // exception. Code that removes a parity has to clear the flag as well.
   if (cis_trans.getParity(idx) == 0)
      throw Error("bond #%d has stereo-care flag, but is not cis-trans bond", idx);
   return true;
}

void QueryMolecule::optimize()
{
   for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
      getAtom(i).optimize();
   // an atom may have become surely hydrogen, which its neighbours count
   _min_h.clear();
}

bool QueryMolecule::aromatize()
{
   return QueryMoleculeAromatizer::aromatizeBonds(*this);
}

bool QueryMolecule::dearomatize()
{
   throw Error("Dearomatization not implemented");
}

void QueryMolecule::invalidateAtom(int index, int mask)
{
   BaseMolecule::invalidateAtom(index, mask);
   // This drops the bound of the given atom alone. A change that makes an atom hydrogen also
   // affects its neighbours' bounds, which is why resetAtom and optimize clear the whole cache.
   if (index >= 0 && index < _min_h.size())
      _min_h[index] = -1;
}

// --- editing hooks ----------------------------------------------------------

void QueryMolecule::_mergeWithSubmolecule(BaseMolecule &mol, const Array<int> &vertices, const Array<int> *edges,
                                          const Array<int> &mapping, int skip_flags)
{
   QueryMolecule &source = mol.asQueryMolecule();

   for (int i = 0; i < vertices.size(); i++)
   {
      int src = vertices[i];
      int idx = mapping[src];
      // The source keeps its trees and this molecule gets clones, so later edits on either side
      // stay separate. The mapping must already give the new index for each listed vertex.
      Atom *atom = source.getAtom(src).clone();
      try
      {
         _atoms.expand(idx + 1);
         _atoms.set(idx, atom);
      }
      catch (...)
      {
         delete atom;
         throw;
      }
   }

   auto copy_bond = [&](int src_bond, int beg, int end) {
      // The edge is looked up by its ends, so the graph must already contain it when this hook
      // runs.
      int idx = findEdgeIndex(beg, end);
      Bond *bond = source.getBond(src_bond).clone();
      try
      {
         _bonds.expand(idx + 1);
         _bonds.set(idx, bond);
      }
      catch (...)
      {
         delete bond;
         throw;
      }

      // without the source's marks a reused slot must not keep the old ones
      bool can_be_aromatic = (skip_flags & SKIP_AROMATICITY) ? false : source.aromaticity.canBeAromatic(src_bond);
      aromaticity.setCanBeAromatic(idx, can_be_aromatic);

      // bondStereoCare can throw on a bond without parity, hence the parity test before it. Old
      // flags on bonds that end up without parity are cleared by _postMergeWithSubmolecule.
      if (!(skip_flags & SKIP_CIS_TRANS) && source.cis_trans.getParity(src_bond) != 0)
         setBondStereoCare(idx, source.bondStereoCare(src_bond));
   };

   if (edges != nullptr)
   {
      for (int i = 0; i < edges->size(); i++)
      {
         int src_bond = (*edges)[i];
         const Edge &edge = source.getEdge(src_bond);
         int beg = mapping[edge.begin];
         int end = mapping[edge.end];
         // An explicitly listed bond must have both ends among the copied atoms. Without a list,
         // the loop below instead skips bonds that reach outside the selection: copying atoms A
         // and B of a chain A-B-C takes A-B and leaves B-C.
         if (beg < 0 || end < 0)
            throw Error("_mergeWithSubmolecule: internal");
         copy_bond(src_bond, beg, end);
      }
   }
   else
   {
      for (int i = source.edgeBegin(); i != source.edgeEnd(); i = source.edgeNext(i))
      {
         const Edge &edge = source.getEdge(i);
         int beg = mapping[edge.begin];
         int end = mapping[edge.end];
         if (beg < 0 || end < 0)
            continue;
         copy_bond(i, beg, end);
      }
   }

   if (!(skip_flags & SKIP_3D_CONSTRAINTS))
      spatial_constraints.buildOnSubmolecule(source.spatial_constraints, mapping.data());

   if (!(skip_flags & SKIP_FIXED_ATOMS))
   {
      for (int i = 0; i < source.fixed_atoms.size(); i++)
      {
         int idx = mapping[source.fixed_atoms[i]];
         if (idx >= 0)
            fixed_atoms.push(idx);
      }
   }

   if (!(skip_flags & SKIP_COMPONENTS))
   {
      // The source array may be shorter than its atom count, in which case the remaining atoms
      // have no entry to copy. Gaps created here are filled with 0.
      for (int i = 0; i < vertices.size(); i++)
      {
         int src = vertices[i];
         if (src >= source.components.size())
            continue;
         int idx = mapping[src];
         components.expandFill(idx + 1, 0);
         components[idx] = source.components[src];
      }
   }
}

void QueryMolecule::_postMergeWithSubmolecule(BaseMolecule &, const Array<int> &, const Array<int> *,
                                              const Array<int> &, int)
{
   // The loop covers the whole molecule, not just the merged bonds, and leaves no flag on a bond
   // without parity, where bondStereoCare would throw.
   for (int i = edgeBegin(); i != edgeEnd(); i = edgeNext(i))
      if (cis_trans.getParity(i) == 0)
         setBondStereoCare(i, false);
}

void QueryMolecule::_flipBond(int atom_parent, int atom_from, int atom_to)
{
   int src_bond = findEdgeIndex(atom_parent, atom_from);
   // The tree moves to the new bond without being cloned. From here on addBond is responsible for
   // it and deletes it if the bond cannot be made.
   int new_bond = addBond(atom_parent, atom_to, releaseBond(src_bond));

   // addBond has just reset both marks at the new index, so copying them has to come after it.
   aromaticity.setCanBeAromatic(new_bond, aromaticity.canBeAromatic(src_bond));
   setBondStereoCare(new_bond, bondStereoCare(src_bond));
}

// Runs while the graph still holds the atoms and their bonds, since the edge loop below reads
// both. In mapping, -1 marks an atom that is going away.
void QueryMolecule::_removeAtoms(const Array<int> &indices, const int *mapping)
{
   spatial_constraints.removeAtoms(mapping);

   if (attachmentPointCount() > 0)
   {
      for (int i = 0; i < indices.size(); i++)
         removeAttachmentPointsFromAtom(indices[i]);

      // Removing points from atoms can leave orders with no atom behind them. If the first entry
      // of each order is -1, the whole table is dropped.
      bool any_left = false;
      for (int order = 1; order <= attachmentPointCount(); order++)
         if (getAttachmentPoint(order, 0) != -1)
            any_left = true;
      if (!any_left)
         _attachment_points.clear();
   }

   for (int i = 0; i < indices.size(); i++)
   {
      int idx = indices[i];
      _atoms.reset(idx);
      if (idx < _rsite_attachment_orders.size())
         _rsite_attachment_orders[idx].clear();
   }

   // Bonds that touch a removed atom go too, even though the caller did not list them. The list is
   // cleared first because a pooled array may still hold earlier contents.
   TAVREL_POOL_LOCAL(Array<int>, edges_to_remove);
   edges_to_remove.clear();
   for (int i = edgeBegin(); i != edgeEnd(); i = edgeNext(i))
   {
      const Edge &edge = getEdge(i);
      if (mapping[edge.begin] == -1 || mapping[edge.end] == -1)
         edges_to_remove.push(i);
   }
   // This call is needed even with an empty list, because it also clears _min_h, where the removed
   // atoms still have entries.
   _removeBonds(edges_to_remove);
}

void QueryMolecule::_removeBonds(const Array<int> &indices)
{
   for (int i = 0; i < indices.size(); i++)
      _bonds.reset(indices[i]);
   // Bounds count hydrogen neighbours, and the ends of the removed bonds are not looked up here,
   // so the whole cache goes.
   _min_h.clear();
}

} // namespace tavrel
