#ifndef TAVREL_MOLECULE_MOLECULE_AROM_H
#define TAVREL_MOLECULE_MOLECULE_AROM_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/reusable_obj.h"

namespace tavrel
{

class BaseMolecule;
class Graph;
class Molecule;
class QueryMolecule;

// The cycle machinery shared by the molecule and the query aromatizers.
// Every simple cycle of at most MAX_CYCLE_LENGTH atoms whose atoms pass
// _checkVertex is offered to _isCycleAromatic; a cycle that passes is marked
// at once when its double bonds sit as in an aromatic ring, else parked and
// tried again after the enumeration, when more bonds may be marked. Marks
// only ever let more cycles pass, so the result does not depend on the order
// in which cycles are reported. One object serves one perception.
class AromatizerBase
{
public:
   DECL_ERROR;

   enum
   {
      MAX_CYCLE_LENGTH = 22
   };

   struct CycleDef
   {
      bool is_empty;
      int length;
      int cycle[MAX_CYCLE_LENGTH];
   };

   explicit AromatizerBase(BaseMolecule &molecule);
   virtual ~AromatizerBase();

   AromatizerBase(const AromatizerBase &) = delete;
   AromatizerBase &operator=(const AromatizerBase &) = delete;

   void reset();
   // The concrete aromatizer must have prepared what its vertex check and
   // cycle test read.
   void aromatize();
   bool isBondAromatic(int bond);
   void addAromaticCycle(const int *cycle, int length);
   void handleUnsureCycles();

protected:
   virtual bool _checkVertex(int atom);
   virtual bool _isCycleAromatic(const int *cycle, int length) = 0;
   virtual void _handleAromaticCycle(const int *cycle, int length);
   virtual bool _acceptOutgoingDoubleBond(int atom, int bond);

   bool _checkDoubleBonds(const int *cycle, int length);
   void _aromatizeCycle(const int *cycle, int length);
   void _handleCycle(const Array<int> &vertices);

   static bool _cb_check_vertex(Graph &graph, int vertex, void *context);
   static bool _cb_handle_cycle(Graph &graph, const Array<int> &vertices, const Array<int> &edges, void *context);

   BaseMolecule &_basemol;

   // one bit per bond index: marked aromatic by this perception
   TAVREL_POOL_MEMBER(Array<unsigned char>, _bonds_arom);
   // per bond index: how many aromatic cycles contain it
   TAVREL_POOL_MEMBER(Array<int>, _bonds_arom_count);
   TAVREL_POOL_MEMBER(Array<CycleDef>, _unsure_cycles);
};

// Aromaticity of a plain molecule: every atom brings a fixed number of pi
// electrons (its label, -1 when it cannot lie on an aromatic ring) and a
// cycle is aromatic when its labels add up to 2 modulo 4.
class MoleculeAromatizer : public AromatizerBase
{
public:
   explicit MoleculeAromatizer(Molecule &molecule);
   ~MoleculeAromatizer() override;

   void precalculatePiLabels();

   // Rewrites every bond found aromatic, here and in the R-group fragments,
   // to AROMATIC_BOND_ORDER keeping the atoms' connectivity; true when any
   // was found. No bond order is ever lowered.
   static bool aromatizeBonds(Molecule &molecule);

protected:
   bool _checkVertex(int atom) override;
   bool _isCycleAromatic(const int *cycle, int length) override;
   bool _acceptOutgoingDoubleBond(int atom, int bond) override;

   int _getPiLabel(int atom);
   int _getPiLabelByConn(int atom, int connectivity);
   bool _drawnBondsValid(int atom);

   Molecule &_mol;

   TAVREL_POOL_MEMBER(Array<int>, _pi_labels);
};

// Aromaticity of a query: every atom brings a range of pi electrons. The
// fuzzy mode finds the bonds that may be aromatic in some matched molecule
// (they get can-be-aromatic marks); the exact mode those that are aromatic
// in every matched molecule (their order constraint becomes aromatic).
class QueryMoleculeAromatizer : public AromatizerBase
{
public:
   enum
   {
      EXACT = 0,
      FUZZY = 1
   };

   // {-1, -1}: the atom cannot lie on an aromatic cycle.
   struct PiValue
   {
      int min;
      int max;
   };

   explicit QueryMoleculeAromatizer(QueryMolecule &query);
   ~QueryMoleculeAromatizer() override;

   void setMode(int mode);
   void precalculatePiLabels();

   // Fuzzy marks, exact rewrite, then the R-group fragments; true when any
   // bond was marked or rewritten.
   static bool aromatizeBonds(QueryMolecule &query);

protected:
   bool _checkVertex(int atom) override;
   bool _isCycleAromatic(const int *cycle, int length) override;
   bool _acceptOutgoingDoubleBond(int atom, int bond) override;

   PiValue _getPiLabel(int atom);

   // excluded_atom: left out of the R-site scan (-1: none).
   static bool _aromatizeBonds(QueryMolecule &query, int excluded_atom);
   static bool _aromatizeBondsFuzzy(QueryMolecule &query);
   static bool _aromatizeBondsExact(QueryMolecule &query);
   static bool _aromatizeRGroupFragment(QueryMolecule &fragment, bool attached_single);

   QueryMolecule &_query;
   int _mode;

   TAVREL_POOL_MEMBER(Array<PiValue>, _pi_labels);
};

// Per-bond marks of a query: true when the bond may lie in an aromatic ring of
// some molecule the query matches. Bonds past the end of the array are not
// marked, so queries without aromatic bonds carry an empty array.
class QueryMoleculeAromaticity
{
public:
   QueryMoleculeAromaticity();
   ~QueryMoleculeAromaticity();

   QueryMoleculeAromaticity(const QueryMoleculeAromaticity &) = delete;
   QueryMoleculeAromaticity &operator=(const QueryMoleculeAromaticity &) = delete;

   void clear();
   bool canBeAromatic(int bond_idx) const;
   void setCanBeAromatic(int bond_idx, bool value);

protected:
   Array<bool> _can_bond_be_aromatic;
};

} // namespace tavrel

#endif
