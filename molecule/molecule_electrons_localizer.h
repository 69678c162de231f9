#ifndef TAVREL_MOLECULE_MOLECULE_ELECTRONS_LOCALIZER_H
#define TAVREL_MOLECULE_MOLECULE_ELECTRONS_LOCALIZER_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/obj.h"
#include "foundation/reusable_obj.h"
#include "graph/graph.h"
#include "graph/graph_constrained_bmatching_finder.h"

namespace tavrel
{

class Molecule;

// Places pi bonds and lone pairs on a pi system so that given totals are
// met, every atom stays within its orbitals and the caller's fixes (bond
// orders, atom charges, atom connectivities) hold. The placement is a
// constrained b-matching on the skeleton extended by one orbital node per
// atom (bond edge: pi bonds, orbital edge: lone pairs); a small branching
// search repairs matchings that leave a lone pair next to an empty orbital
// or break a connectivity fix.
//
// Built once per pi system and reused: fixes only change capacities and
// limits in place. The molecule must stay unchanged while it lives.
class MoleculeElectronsLocalizer
{
public:
   DECL_ERROR;

   explicit MoleculeElectronsLocalizer(Molecule &skeleton);
   ~MoleculeElectronsLocalizer();

   MoleculeElectronsLocalizer(const MoleculeElectronsLocalizer &) = delete;
   MoleculeElectronsLocalizer &operator=(const MoleculeElectronsLocalizer &) = delete;

   // Pi bonds (a triple bond counts twice), lone pairs within the atoms'
   // neutral lone-pair counts, and lone pairs beyond them.
   void setParameters(int double_bonds, int primary_lonepairs, int secondary_lonepairs);

   // only_check: one matching run in which primary and secondary lone pairs
   // stand in for each other, without the validity search.
   bool localize(bool only_check = false);

   bool fixAtomConnectivity(int atom, int connectivity);
   bool fixAtomCharge(int atom, int charge);
   void unfixAtom(int atom);

   bool fixBond(int bond, int order);
   bool fixBondSingleDouble(int bond);
   void unfixBond(int bond);

   void unfixAll();

   bool isAllAtomsHaveOctet();
   int getLocalizationChargesCount();

   // Writes the current placement's bond orders and charges into a molecule;
   // mapping gives for each skeleton atom its atom there (negative: none).
   void copyBondsAndCharges(Molecule &target, const Array<int> &mapping);

protected:
   enum
   {
      _BOND_SINGLE_OR_DOUBLE = -100
   };

   struct _AtomInfo
   {
      int atom_node;
      int orbital_node;
      int orbital_edge;
      bool fixed;
      bool conn_fixed;
      bool saturated;
      int free_orbitals;
      int initial_free_orbitals;
      int neutral_extra_conn;
      int neutral_lonepairs;
      int fixed_conn;
      int fixed_lonepairs;
      int sigma_conn;
   };

   bool _calcConnectivityAndLoneparis(int atom, int charge, int &conn, int &lonepairs);

   // The current localization of one atom and one bond.
   int _getAtomPiBonds(int atom);
   int _getAtomLonepairs(int atom);
   int _getBondPiBonds(int bond);
   int _getAtomCharge(int atom);

   int _primaryCapacity(const _AtomInfo &info) const;
   void _splitConnectivity(const _AtomInfo &info, int count, int &primary, int &secondary) const;
   void _splitLonepairs(const _AtomInfo &info, int count, int &primary, int &secondary) const;

   void _setAtomNodeCapacities(int atom);
   void _setOrbitalNodeCapacities(int atom);

   bool _setAtomsCapacities();
   bool _setLonepairsCapacities(bool interchangeable);

   bool _findValidSolution(int n);
   bool _branchOnLonepairs(int atom, int n);
   bool _branchOnConnectivity(int atom, int n);
   bool _tryFixedBranch(int atom, int pi, int lonepairs, int n, bool &searched);

   void _makeSaturated(int atom);
   void _releaseSaturation(int atom);

   bool _fixAtomConnectivityAndLonepairs(int atom, int pi, int lonepairs);
   void _unfixAtomConnectivityAndLonepairs(int atom);

   void _shiftBondEnd(int atom, int p);

   Obj<GraphConstrainedBMatchingFinder> _finder;
   Molecule &_skeleton;

   int _double_bonds;
   int _primary_lonepairs;
   int _secondary_lonepairs;

public:
   // Set by the constructor, never changed; the pi-system matcher reads them.
   int max_primary_connectivity;
   int max_primary_lonepairs;

protected:
   int _fixed_bonds_primary_conn;
   int _fixed_bonds_secondary_conn;
   int _fixed_primary_lonepairs;
   int _fixed_secondary_lonepairs;
   int _fixed_primary_conn;
   int _fixed_secondary_conn;
   int _saturated_orbitals;

   TAVREL_POOL_MEMBER(Graph, _extended_skeleton);
   TAVREL_POOL_MEMBER(Array<int>, _edge_mapping);
   TAVREL_POOL_MEMBER(Array<_AtomInfo>, _atom_info);
   TAVREL_POOL_MEMBER(Array<int>, _edges_fixed_type);
};

} // namespace tavrel

#endif
