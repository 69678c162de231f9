#ifndef TAVREL_MOLECULE_MOLECULE_DEAROM_H
#define TAVREL_MOLECULE_MOLECULE_DEAROM_H

#include "foundation/array.h"
#include "foundation/d_bitset.h"
#include "foundation/exception.h"
#include "foundation/io_base.h"
#include "foundation/reusable_obj.h"
#include "graph/graph_perfect_matching.h"

namespace tavrel
{

class BaseMolecule;
class Molecule;

// Kekulé forms of the aromatic groups of a molecule. Every group keeps its
// aromatic bonds as a list; a form is one bit per listed bond (set: double),
// and the forms of one group lie next to each other.
class DearomatizationsStorage
{
public:
   DECL_ERROR;

   struct Group
   {
      int bonds_count;
      int bonds_offset;
      int dearomatizations_count;
      int dearomatizations_offset;
   };

   DearomatizationsStorage();
   ~DearomatizationsStorage();

   DearomatizationsStorage(const DearomatizationsStorage &) = delete;
   DearomatizationsStorage &operator=(const DearomatizationsStorage &) = delete;

   void clear();
   void clearIndices();

   void setGroupsCount(int groups_count);
   void setGroup(int group, int bonds_count, const int *bonds);
   void addGroupDearomatization(int group, const byte *dearomatization);

   int getGroupsCount() const;
   int getGroupBondsCount(int group) const;
   const int *getGroupBonds(int group) const;
   int getGroupDearomatizationsCount(int group) const;
   // Writable: the matcher rewrites forms in place.
   byte *getGroupDearomatization(int group, int dearomatization_index);

protected:
   TAVREL_POOL_MEMBER(Array<int>, _aromatic_bonds);
   TAVREL_POOL_MEMBER(Array<Group>, _groups);
   TAVREL_POOL_MEMBER(Array<byte>, _dearomatization_bits);
};

// Splits the aromatic bonds of a molecule into groups connected through
// aromatic bonds, and decides per group atom whether it may take a double
// bond, may do without one, and whether that choice is open (a heteroatom).
class DearomatizationsGroups
{
public:
   DECL_ERROR;

   struct GROUP_DATA
   {
      Array<int> bonds;
      Array<int> bonds_inv_mapping;
      Array<int> vertices;
      Array<int> vertices_filter;
      Array<int> hetero_atoms;
   };

   enum
   {
      WITH_HETERO_ATOMS = 1,
      WITH_VERTICES_FILTER = 2
   };

   explicit DearomatizationsGroups(BaseMolecule &molecule);
   ~DearomatizationsGroups();

   DearomatizationsGroups(const DearomatizationsGroups &) = delete;
   DearomatizationsGroups &operator=(const DearomatizationsGroups &) = delete;

   // atom_external_conn (may be null): per atom, the bond-order units that
   // attach it outside this molecule, an aromatic bond counting 1.
   int detectAromaticGroups(const int *atom_external_conn);

   void getGroupData(int group, int flags, GROUP_DATA *data);
   void constructGroups(DearomatizationsStorage &storage);

   bool isAcceptDoubleBond(int atom);
   const bool *getAcceptDoubleBonds();

   // The atom takes no double bond over its aromatic bonds and brings neither
   // a lone pair nor an empty orbital (c(=O), [n+](=O)): no ring through it
   // aromatizes back, whatever form the group gets.
   bool isPiSaturated(int atom);

   // Elements whose aromatic readings fix the connectivity; -1 when none
   // applies.
   static int _getFixedConnectivitySpecific(int elem, int charge, int conn, int n_arom);

protected:
   void _walkGroup(int start, const int *atom_external_conn);
   void _setAcceptFlags(int atom, const int *atom_external_conn);
   int _overloadedAtomFreeConnectivity(int atom, int conn, bool h_counted, bool &conn_fixed);

   BaseMolecule &_molecule;
   int _groupsCount;

   TAVREL_POOL_MEMBER(Array<int>, _vertexAromaticGroupIndex);
   TAVREL_POOL_MEMBER(Array<bool>, _vertexIsAcceptDoubleEdge);
   TAVREL_POOL_MEMBER(Array<bool>, _vertexIsAcceptSingleEdge);
   TAVREL_POOL_MEMBER(Array<bool>, _vertexIsPiSaturated);
   TAVREL_POOL_MEMBER(GROUP_DATA, _groupData);
   TAVREL_POOL_MEMBER(Array<int>, _stack);
};

// Enumerates, per aromatic group, one Kekulé form per admissible
// in-or-out state of the group's heteroatoms (Gray-code order over the
// states, matching carried over from state to state) and keeps those that
// aromatize back. When a group keeps nothing (a ring written aromatic with
// an exocyclic double bond, azulene written aromatic, whose fused bond never
// aromatizes back), every form found is kept instead: a group without a
// stored form is one that has no Kekulé form at all.
class Dearomatizer
{
public:
   // Raised when the session's cancellation handler fires during the
   // enumeration; carries the handler's message.
   TAVREL_DECLARE_EXCEPTION(TimeoutException);

   class GraphMatchingFixed : public GraphPerfectMatching
   {
   public:
      explicit GraphMatchingFixed(BaseMolecule &molecule);
      ~GraphMatchingFixed() override;

      bool checkVertex(int vertex) override;
      bool checkEdge(int edge) override;

      void setFixedInfo(const Dbitset *edges_fixed, const Dbitset *vertices_fixed);

   protected:
      const Dbitset *_edgesFixed;
      const Dbitset *_verticesFixed;
   };

   Dearomatizer(BaseMolecule &molecule, const int *atom_external_conn);
   virtual ~Dearomatizer();

   Dearomatizer(const Dearomatizer &) = delete;
   Dearomatizer &operator=(const Dearomatizer &) = delete;

   void enumerateDearomatizations(DearomatizationsStorage &dearomatizations);

   // The first form the enumeration meets per group, unchecked, for a caller
   // that aromatizes the whole molecule afterwards; a group whose hydrogens
   // are open (heteroatoms) gets a second form when another heteroatom state
   // has one. Returns the number of groups without a Kekulé form.
   int findFirstDearomatizations(DearomatizationsStorage &dearomatizations);

protected:
   // submolecule: the scratch copy for the aromaticity check, or null
   void _prepareGroup(int group, Molecule *submolecule);
   void _enumerateGroupStates(Molecule *submolecule, int group, bool check_aromaticity, bool first_only);
   bool _hasPiSaturatedAtom();
   void _fixHeteratom(int atom);
   void _processMatching(Molecule *submolecule, int group, bool check_aromaticity);

   GraphMatchingFixed _graphMatching;
   BaseMolecule &_molecule;
   int _groupsCount;
   int _activeGroup;
   DearomatizationsGroups _aromaticGroups;
   DearomatizationsStorage *_storage;

   TAVREL_POOL_MEMBER(DearomatizationsGroups::GROUP_DATA, _aromaticGroupData);
   TAVREL_POOL_MEMBER(Dbitset, _edgesFixed);
   TAVREL_POOL_MEMBER(Dbitset, _verticesFixed);
   TAVREL_POOL_MEMBER(Array<int>, _submoleculeMapping);
};

// Writes stored forms into a plain molecule.
class MoleculeDearomatizer
{
public:
   MoleculeDearomatizer(Molecule &molecule, DearomatizationsStorage &dearomatizations);

   MoleculeDearomatizer(const MoleculeDearomatizer &) = delete;
   MoleculeDearomatizer &operator=(const MoleculeDearomatizer &) = delete;

   void dearomatizeGroup(int group, int dearomatization_index);

   // The first form of every group; false when some group has none (its
   // bonds stay aromatic).
   static bool dearomatizeMolecule(Molecule &molecule);

   // Brings the molecule to our aromaticity model, whatever model wrote its
   // aromatic bonds: every aromatic group gets a Kekulé form, then the whole
   // molecule is aromatized, so that its bonds depend only on the molecule.
   // A group without a Kekulé form keeps its bonds as written, and so does a
   // group whose open hydrogens (aromatic bonds read without hydrogen
   // counts) could lie in more than one place; the count of the first kind
   // is added to *groups_without_form when given. R-group fragments are
   // handled alike. Returns whether the molecule or one of its fragments has
   // aromatic bonds afterwards.
   static bool aromatizeByModel(Molecule &molecule, int *groups_without_form = nullptr);

   // Whether aromatizeByModel would leave every aromatic group of the
   // molecule (fragments aside) as it is, read from the bonds alone.
   static bool groupsStayAsWritten(Molecule &molecule);

protected:
   DearomatizationsStorage &_dearomatizations;
   Molecule &_molecule;
};

// Answers whether an aromatic bond may be taken as single or double
// together with every bond fixed so far, keeping per group one stored form
// that agrees with all fixed bonds. Rewrites the forms of its store in place.
class DearomatizationMatcher
{
public:
   DECL_ERROR;

   class GraphMatchingEdgeFixed : public GraphPerfectMatching
   {
   public:
      explicit GraphMatchingEdgeFixed(BaseMolecule &molecule);
      ~GraphMatchingEdgeFixed() override;

      bool checkEdge(int edge) override;

      // Bonds whose bit (through the edge mapping) is set are not flipped.
      void setExtraInfo(const byte *edges_excluded);

   protected:
      const byte *_edgesExcluded;
   };

   struct GroupExData
   {
      int offset;
      int active_form;
   };

   DearomatizationMatcher(DearomatizationsStorage &dearomatizations, BaseMolecule &molecule,
                          const int *atom_external_conn);
   ~DearomatizationMatcher();

   DearomatizationMatcher(const DearomatizationMatcher &) = delete;
   DearomatizationMatcher &operator=(const DearomatizationMatcher &) = delete;

   // order: 1 single, 2 double.
   bool isAbleToFixBond(int edge_idx, int order);
   bool fixBond(int edge_idx, int order);
   void unfixBond(int edge_idx);

protected:
   void _prepare();
   bool _fixBondInMatching(int group, int index_in_group, int order);
   bool _tryToChangeActiveIndex(int candidate, int group, byte *mask, byte *state);
   void _pointMatchingAt(byte *form, const byte *excluded);

   BaseMolecule &_molecule;
   DearomatizationsStorage &_dearomatizations;
   GraphMatchingEdgeFixed _graphMatchingFixedEdges;
   DearomatizationsGroups _aromaticGroups;

   TAVREL_POOL_MEMBER(Array<byte>, _matchedEdges);
   TAVREL_POOL_MEMBER(Array<byte>, _matchedEdgesState);
   TAVREL_POOL_MEMBER(Array<GroupExData>, _groupExInfo);
   TAVREL_POOL_MEMBER(Array<int>, _edges2GroupMapping);
   TAVREL_POOL_MEMBER(Array<int>, _edges2IndexInGroupMapping);
   TAVREL_POOL_MEMBER(Array<byte>, _correctEdgesArray);

   bool _needPrepare;
   int _lastAcceptedEdge;
   int _lastAcceptedEdgeState;
};

} // namespace tavrel

#endif
