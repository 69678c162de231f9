#ifndef TAVREL_MOLECULE_MOLECULE_H
#define TAVREL_MOLECULE_MOLECULE_H

#include "foundation/array.h"
#include "foundation/string_pool.h"
#include "molecule/base_molecule.h"

namespace tavrel
{

// A concrete structure: every atom has one element (or is a pseudo-atom or
// an R-site), a charge, an isotope and a radical; every bond one order.
// Connectivity, aromaticity, implicit and total hydrogens, valence and
// radical are derived on demand and cached per atom (-1, or an index past
// an array's end, is unknown); the editing operations drop what they
// invalidate. Reading a value may therefore change the molecule.
class Molecule : public BaseMolecule
{
public:
   Molecule();
   ~Molecule() override;

   // --- slots -----------------------------------------------------------

   void clear() override;

   Molecule &asMolecule() override;
   BaseMolecule *neu() override;

   int getAtomNumber(int idx) override;
   int getAtomCharge(int idx) override;
   int getAtomIsotope(int idx) override;
   int getAtomRadical(int idx) override;
   int getAtomAromaticity(int idx) override;
   int getExplicitValence(int idx) override;
   int getAtomValence(int idx) override;
   int getAtomSubstCount(int idx) override;
   int getAtomRingBondsCount(int idx) override;

   int getAtomMaxH(int idx) override;
   int getAtomMinH(int idx) override;
   int getAtomTotalH(int idx) override;

   bool isPseudoAtom(int idx) override;
   const char *getPseudoAtom(int idx) override;

   bool isRSite(int atom_idx) override;
   int getRSiteBits(int atom_idx) override;
   void allowRGroupOnRSite(int atom_idx, int rg_idx) override;

   bool isSaturatedAtom(int idx) override;

   int getBondOrder(int idx) override;
   int getBondTopology(int idx) override;

   bool atomNumberBelongs(int idx, const int *numbers, int count) override;
   bool possibleAtomNumber(int idx, int number) override;
   bool possibleAtomNumberAndCharge(int idx, int number, int charge) override;
   bool possibleAtomNumberAndIsotope(int idx, int number, int isotope) override;
   bool possibleAtomIsotope(int idx, int isotope) override;
   bool possibleAtomCharge(int idx, int charge) override;

   void getAtomDescription(int idx, Array<char> &description) override;
   void getBondDescription(int idx, Array<char> &description) override;

   bool possibleBondOrder(int idx, int order) override;

   bool bondStereoCare(int idx) override;

   bool aromatize() override;
   bool dearomatize() override;

   // --- building and editing --------------------------------------------

   int addAtom(int number);
   int resetAtom(int idx, int number);

   int addBond(int beg, int end, int order);
   // Leaves the end atoms' caches (and what was set on them) alone.
   int addBond_Silent(int beg, int end, int order);

   // keep_connectivity (only for changes to or from an aromatic bond)
   // fixes the end atoms' connectivity, implicit hydrogens and valence
   // under the old orders before the change.
   void setBondOrder(int idx, int order, bool keep_connectivity = false);
   void setBondOrder_Silent(int idx, int order);

   void setAtomCharge(int idx, int charge);
   void setAtomCharge_Silent(int idx, int charge);
   void setAtomIsotope(int idx, int isotope);
   void setAtomRadical(int idx, int radical);
   void setImplicitH(int idx, int impl_h);
   void setExplicitValence(int idx, int valence);
   // the atom's valence follows the element rules again
   void resetExplicitValence(int idx);
   void setValence(int idx, int valence);
   void setPseudoAtom(int idx, const char *text);
   void setRSiteBits(int atom_idx, int bits);

   bool isImplicitHSet(int idx);
   bool isExplicitValenceSet(int idx);

   // --- building a whole structure ----------------------------------------
   //
   // For a reader that decodes a structure before it builds it (the compact
   // reader, once per candidate of a scan). Each gives what the calls it
   // names give; an atom or bond that comes at the end of a molecule
   // without holes, as a cleared molecule filled by these calls, skips the
   // checks and cache drops of values that cannot exist yet.
   //
   // addAtom(number), setAtomCharge, setAtomIsotope, setImplicitH (only
   // when implicit_h is 0 or more) and setAtomRadical.
   int buildAtom(int number, int charge, int isotope, int implicit_h, int radical);
   // buildAtom for each atom in turn: all atoms of a molecule that has none
   // yet laid out at once.
   void buildAtoms(int count, const int *numbers, const int *charges, const int *isotopes, const int *implicit_h,
                   const int *radicals);
   // addBond_Silent(beg, end, order) and setEdgeTopology(bond, topology).
   int buildBond(int beg, int end, int order, int topology);
   // buildBond for each bond in turn, ends holding the begin and end of
   // each: all bonds of a molecule that has none yet laid out at once.
   void buildBonds(const int *ends, const int *orders, const int *topologies, int count);

   static void saveBondOrders(Molecule &mol, Array<int> &orders);
   static void loadBondOrders(Molecule &mol, Array<int> &orders);

   // Atom comparator of the canonical ordering; positive when idx1 sorts
   // after idx2. Both graphs must be Molecules.
   static int matchAtomsCmp(Graph &g1, Graph &g2, int idx1, int idx2, void *userdata);

   // --- valence model ---------------------------------------------------

   // Sum of bond orders plus attachment-point occurrences, without implicit
   // hydrogens; -1 for an atom with an aromatic bond.
   int getAtomConnectivity_noImplH(int idx);
   int calcAtomConnectivity_noImplH(int idx);
   int getAtomConnectivity(int idx);
   int getAtomConnectivity_NoThrow(int idx, int fallback);

   int getImplicitH(int idx);
   int getImplicitH_NoThrow(int idx, int fallback);
   // The count the atom would have with that connectivity, -1 when the
   // element rules fail; the cache is neither read nor filled.
   int calcImplicitHForConnectivity(int idx, int conn);

   void calcAromaticAtomConnectivity(int idx, int &n_arom, int &min_conn);

   bool isNitrogenV5(int idx);
   bool isNitrogenV5ForConnectivity(int idx, int conn);

   using BaseMolecule::getVacantPiOrbitals;
   int getVacantPiOrbitals(int atom_idx, int conn, int *lone_pairs_ptr);

   // An explicit plain hydrogen that a writer may fold into its neighbour.
   bool convertableToImplicitHydrogen(int idx);

   // Turns implicit hydrogens of the atoms present now into hydrogen atoms,
   // at most max_h per atom (-1: all); markers get 1 for the new atoms.
   void unfoldHydrogens(Array<int> *markers_out, int max_h, bool no_throw = false);

   static void checkForConsistency(Molecule &mol);

   // Whether a writer must state the hydrogen count; folded_h explicit
   // hydrogens are written into the atom.
   static bool shouldWriteHCount(Molecule &mol, int idx);
   static bool shouldWriteHCountEx(Molecule &mol, int idx, int h_to_ignore);
   // An aromatic atom whose hydrogen count its bonds do not give, such as a carbon with four neighbours (a
   // SMILES reader gives it none): a reader that is not told the count could not work it out again.
   static bool hCountNotDerivable(Molecule &mol, int idx);

protected:
   struct _Atom
   {
      int number;
      bool explicit_valence_set;
      bool implicit_h_set;
      int isotope;
      int charge;
      int pseudo_label;
      int rsite_bits;
   };

   void _mergeWithSubmolecule(BaseMolecule &mol, const Array<int> &vertices, const Array<int> *edges,
                              const Array<int> &mapping, int skip_flags) override;
   void _flipBond(int atom_parent, int atom_from, int atom_to) override;
   void _removeAtoms(const Array<int> &indices, const int *mapping) override;
   void _removeBonds(const Array<int> &indices) override;

   // Drops every derived value of the atom and both set flags.
   void _invalidateAtomCaches(int idx);
   // A lost bond of order o at a kept atom: o more hydrogens, o less
   // connectivity, no stale valence or total.
   void _adjustForLostBond(int idx, int order);

   int _getImplicitHForConnectivity(int idx, int conn, bool use_cache);

   // buildAtom and buildBond anywhere but at the end
   __attribute__((noinline)) int _buildAtomByEditing(int number, int charge, int isotope, int implicit_h,
                                                     int radical);
   __attribute__((noinline)) int _buildBondByEditing(int beg, int end, int order, int topology);

   static void _setCacheValue(Array<int> &cache, int idx, int value);
   static void _dropCacheValue(Array<int> &cache, int idx);
   static int _getCacheValue(const Array<int> &cache, int idx);

   Array<_Atom> _atoms;
   Array<int> _bond_orders;
   Array<int> _connectivity;
   Array<int> _aromaticity;
   Array<int> _implicit_h;
   Array<int> _total_h;
   Array<int> _valence;
   Array<int> _radicals;
   StringPool _pseudo_labels;
};

} // namespace tavrel

#endif
