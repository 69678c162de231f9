#ifndef TAVREL_MOLECULE_MATCHING_MOLECULE_PI_SYSTEMS_MATCHER_H
#define TAVREL_MOLECULE_MATCHING_MOLECULE_PI_SYSTEMS_MATCHER_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/obj.h"
#include "foundation/reusable_obj.h"
#include "foundation/ptr_array.h"
#include "graph/graph_decomposer.h"
#include "molecule/molecule.h"
#include "molecule/molecule_electrons_localizer.h"

namespace tavrel
{

class QueryMolecule;

// Makes substructure search tolerant of resonance. The target's pi-systems
// that can hold their electrons in more than one way (connected, acyclic
// groups of at least two atoms cut out of conjugated groups with a charged,
// radical or electron-deficient non-aromatic atom) are marked once; inside
// them the substructure matcher skips the query's charge, valence and bond
// order constraints, and checkEmbedding decides whether one electron
// placement of each touched pi-system meets all of them at once.
//
// A pi-system is copied and its placements searched only when an embedding
// first touches it.
class MoleculePiSystemsMatcher
{
public:
   DECL_ERROR;

   explicit MoleculePiSystemsMatcher(Molecule &target);
   ~MoleculePiSystemsMatcher();

   MoleculePiSystemsMatcher(const MoleculePiSystemsMatcher &) = delete;
   MoleculePiSystemsMatcher &operator=(const MoleculePiSystemsMatcher &) = delete;

   bool isAtomInPiSystem(int atom);
   bool isBondInPiSystem(int bond);

   // core_sub: per query atom its target atom, negative when unmapped.
   bool checkEmbedding(QueryMolecule &query, const int *core_sub);

   // Writes the current placement of every extracted pi-system into a
   // molecule numbered like the target.
   void copyLocalization(Molecule &target);

protected:
   struct _Pi_System
   {
      struct Localization
      {
         int double_bonds;
         int primary_lonepairs;
         int secondary_lonepairs;
      };

      Molecule pi_system;
      Array<int> inv_mapping;
      Array<int> mapping;
      Obj<MoleculeElectronsLocalizer> localizer;
      Array<Localization> localizations;
      bool pi_system_mapped;
      bool initialized;

      _Pi_System();
      void clear();
   };

   Molecule &_target;

   TAVREL_POOL_MEMBER(Array<int>, _atom_pi_system_idx);
   TAVREL_POOL_MEMBER(Array<int>, _connectivity);
   // A molecule refers to itself (its stereo stores), so the pi-systems are
   // held by pointer: growing the list never moves one. Only the first
   // _pi_systems_count entries belong to this target; the others wait in
   // the pool for a later target.
   TAVREL_POOL_MEMBER(PtrArray<_Pi_System>, _pi_systems);
   int _pi_systems_count;
   Obj<GraphDecomposer> _decomposer;

   static void _calcConnectivity(Molecule &mol, Array<int> &conn);
   bool _canAtomBeInPiSystem(int atom);

   int _initMarks();
   void _markAtomsFirst();
   void _copyPiSystemsIdFromDecomposer();
   void _markUnstablePiSystems(Array<bool> &pi_system_used);
   void _markVerticesInUnusedPiSystems(Array<bool> &pi_system_used);
   void _markVerticesInSingleAtomPiSystem(int n_pi_systems);
   void _markVerticesInPiSystemsWithCycles();

   void _extractPiSystem(int pi_system_index);
   void _findPiSystemLocalization(int pi_system_index);

   void _markMappedPiSystems(QueryMolecule &query, const int *core_sub);
   bool _fixBonds(QueryMolecule &query, const int *core_sub);
   bool _fixAtoms(QueryMolecule &query, const int *core_sub);
   bool _findMatching();
};

} // namespace tavrel

#endif
