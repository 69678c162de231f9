#ifndef TAVREL_MOLECULE_SMILES_MOLECULE_AUTOMORPHISM_SEARCH_H
#define TAVREL_MOLECULE_SMILES_MOLECULE_AUTOMORPHISM_SEARCH_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/reusable_obj.h"
#include "graph/automorphism_search.h"

namespace tavrel
{

class CancellationHandler;
class Molecule;
class MoleculeStereocenters;

// Automorphisms of a plain molecule under chemical equivalence, a canonical
// numbering of its atoms, and the stereo that symmetry makes meaningless.
//
// The first search ignores stereo; its orbits become the first item of every
// later atom comparison. With a detection flag set, every undetermined
// stereocentre and cis-trans bond is then tested with a search of its own,
// and the final search (find_canonical_ordering) respects the stereo found
// valid. Construct, set the options and ignored_vertices, call process()
// once, read the results.
class MoleculeAutomorphismSearch : public AutomorphismSearch
{
public:
   DECL_ERROR;
   TAVREL_DECLARE_EXCEPTION(TimeoutException);

   struct EdgeInfo
   {
      int position;
      int edge;
   };

   MoleculeAutomorphismSearch();
   ~MoleculeAutomorphismSearch() override;

   void process(Molecule &mol);

   bool invalidStereocenter(int atom) const;
   bool invalidCisTransBond(int bond) const;

   bool detect_invalid_stereocenters;
   bool detect_invalid_cistrans_bonds;
   bool find_canonical_ordering;
   // An aromatic atom whose hydrogen count cannot be determined gets a value
   // of its own instead of failing.
   bool allow_undefined;
   // Bonds without parity that might carry one; reduced to those on which a
   // configuration is meaningful.
   Array<int> cistrans_candidates;

   // Callbacks of the base search; the context is the search itself.
   static int _vertex_cmp(Graph &graph, int a, int b, const void *context);
   static int _edge_rank(Graph &graph, int bond, const void *context);
   static bool _check_automorphism(Graph &graph, const Array<int> &mapping, const void *context);
   static int _compare_mapped(Graph &graph, const Array<int> &order1, const Array<int> &order2,
                              const void *context);
   static void _automorphismCallback(const int *mapping, void *context);

protected:
   [[noreturn]] void _raiseCancelled(const char *message) override;

   TAVREL_POOL_MEMBER(Array<int>, _approximation_orbits);
   TAVREL_POOL_MEMBER(Array<int>, _approximation_orbits_saved);
   TAVREL_POOL_MEMBER(Array<int>, _hcount);
   TAVREL_POOL_MEMBER(Array<int>, _degree);
   TAVREL_POOL_MEMBER(Array<int>, _independent_component_index);
   TAVREL_POOL_MEMBER(Array<int>, _stereocenter_state);
   TAVREL_POOL_MEMBER(Array<int>, _cistrans_bond_state);
   TAVREL_POOL_MEMBER(Array<int>, _cistrans_stereo_bond_parity);

   Molecule *_mol;
   int _undecided_stereo_value;
   int _singled_out_atom;
   int _tested_stereocenter_pos;
   int _tested_bond;
   bool _tested_center_inverted;
   bool _tested_bond_inverted;
   CancellationHandler *_cancel_handler;

   void _initialize(Molecule &mol);
   void _calculateHydrogensAndDegree(Molecule &mol);
   void _getFirstApproximation(Molecule &mol);
   void _findCisTransStereoBondParirties(Molecule &mol);

   int _getStereo(int state) const;
   int _compareStereo(int a, int b) const;
   bool _checkStereocentersAutomorphism(Molecule &mol, const Array<int> &mapping) const;
   void _getSortedNei(Graph &g, int v, Array<EdgeInfo> &nei, const Array<int> &inv) const;
   int _getMappedBondOrderAndParity(Molecule &mol, int bond, const Array<int> &inv) const;
   int _compareMappedStereocenters(Molecule &mol, const Array<int> &order1, const Array<int> &order2,
                                   const Array<int> &inv1, const Array<int> &inv2) const;

public:
   // Orbit tests, reachable for their own tests: 0 invalid, 1 valid, 2
   // undetermined.
   int _validStereocenterByAtom(int atom, Array<int> &orbits, int *parity);
   int _validStereocenter(int position, Array<int> &orbits, int *parity);
   int _validCisTransBond(int bond, const Array<int> &orbits);
   static bool _isCisTransBondMappedRigid(Molecule &mol, int bond, const int *mapping);

protected:
   // detection phase
   void _detectInvalidStereo(Molecule &mol);
   void _markValidOrInvalidStereo(bool mark_valid, Array<int> &orbits, bool *changed);
   void _markComplicatedStereocentersAsValid(Molecule &mol);
   bool _findInvalidStereo(Molecule &mol);
   bool _findInvalidStereoCisTrans(Molecule &mol);
   bool _checkCisTransInvalid(Molecule &mol, int bond);
   static bool _isStereocenterMappedRigid(const MoleculeStereocenters &sc, int position, const int *mapping);
   void _findAllPossibleCisTrans(Molecule &mol);
   void _findAllPossibleCisTransOneStep(Molecule &mol);
};

} // namespace tavrel

#endif
