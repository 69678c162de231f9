#ifndef TAVREL_MOLECULE_BASE_MOLECULE_H
#define TAVREL_MOLECULE_BASE_MOLECULE_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/obj_array.h"
#include "foundation/obj_pool.h"
#include "foundation/red_black.h"
#include "foundation/reusable_obj.h"
#include "foundation/vec2f.h"
#include "foundation/vec3f.h"
#include "graph/graph.h"
#include "molecule/elements.h"
#include "molecule/molecule_allene_stereo.h"
#include "molecule/molecule_cis_trans.h"
#include "molecule/molecule_rgroups.h"
#include "molecule/molecule_stereocenters.h"

namespace tavrel
{

class Filter;
class Molecule;
class QueryMolecule;

enum
{
   AROMATIC_BOND_ORDER = 4
};

// The abstract molecule: a graph whose vertices are atoms and whose edges
// are bonds, with stereo stores, S-groups, R-groups, coordinates,
// highlighting and drawing directions. Atom and bond indices are pool
// indices of the graph: removals leave holes, so every walk runs from
// begin to end through next. Molecules are neither copied nor moved: the
// stores hold a reference back to their molecule; copies are made with
// clone.
class BaseMolecule : public Graph
{
public:
   DECL_ERROR;

   enum
   {
      BOND_DIR_NONE = 0,
      BOND_DIR_UP = 1,
      BOND_DIR_DOWN = 2,
      BOND_DIR_EITHER = 3
   };

   enum
   {
      CHANGE_ATOM_NUMBER = 1,
      CHANGE_CONNECTIVITY = 2
   };

   enum
   {
      CHARGE_UNKNOWN = -100
   };

   // Merge skip flags.
   enum
   {
      SKIP_CIS_TRANS = 1,
      SKIP_STEREOCENTERS = 2,
      SKIP_XYZ = 4,
      SKIP_ATTACHMENT_POINTS = 0x10,
      SKIP_3D_CONSTRAINTS = 0x100,
      SKIP_FIXED_ATOMS = 0x200,
      SKIP_RGROUPS = 0x400,
      SKIP_AROMATICITY = 0x800,
      SKIP_COMPONENTS = 0x1000,
      SKIP_ALL = -1
   };

   // Repeating-unit connectivity codes.
   enum
   {
      RU_HEAD_TO_HEAD = 1,
      RU_HEAD_TO_TAIL = 2,
      RU_EITHER = 3
   };

   // --- S-groups; the kind of a group is the pool it lives in ----------
   //
   // The lists and texts of a group are lent by the scratch pools for the
   // group's life: copies and submolecules create and destroy groups all
   // the time, and warm buffers keep that free of allocations.

   using Brackets = Array<Vec2f[2]>;

   class SGroup
   {
   public:
      SGroup();
      virtual ~SGroup();

      SGroup(const SGroup &) = delete;
      SGroup &operator=(const SGroup &) = delete;

      TAVREL_POOL_MEMBER(Array<int>, atoms);
      TAVREL_POOL_MEMBER(Array<int>, bonds);
      // Bracket segments, each by its two end points.
      TAVREL_POOL_MEMBER(Brackets, brackets);
   };

   class DataSGroup : public SGroup
   {
   public:
      DataSGroup();
      ~DataSGroup() override;

      TAVREL_POOL_MEMBER(Array<char>, field_name);
      TAVREL_POOL_MEMBER(Array<char>, data);
      Vec2f display_pos;
      bool detached;
      bool relative;
      bool display_units;
      int position_code;
   };

   class Superatom : public SGroup
   {
   public:
      Superatom();
      ~Superatom() override;

      TAVREL_POOL_MEMBER(Array<char>, label);
      int attachment_bond;
      Vec2f bond_vector;
   };

   class RepeatingUnit : public SGroup
   {
   public:
      RepeatingUnit();
      ~RepeatingUnit() override;

      int connectivity;
      TAVREL_POOL_MEMBER(Array<char>, subscript);
   };

   class MultipleGroup : public SGroup
   {
   public:
      MultipleGroup();
      ~MultipleGroup() override;

      // Collapses an expanded group (all copies listed in atoms, the first
      // copy first) to its first copy; the maps are extended, not cleared.
      static void collapse(BaseMolecule &mol, int group, RedBlackMap<int, int> &mapAtom,
                           RedBlackMap<int, int> &mapBondInv);

      TAVREL_POOL_MEMBER(Array<int>, parent_atoms);
      int multiplier;
   };

   BaseMolecule(const BaseMolecule &) = delete;
   BaseMolecule &operator=(const BaseMolecule &) = delete;
   BaseMolecule(BaseMolecule &&) = delete;
   BaseMolecule &operator=(BaseMolecule &&) = delete;

   // --- the virtual interface, in slot order ----------------------------

   ~BaseMolecule() override;

   // Every override calls this one first.
   void clear() override;

   virtual Molecule &asMolecule();
   virtual QueryMolecule &asQueryMolecule();
   virtual bool isQueryMolecule();

   // A new empty molecule of the same concrete class, owned by the caller.
   virtual BaseMolecule *neu() = 0;

   virtual int getAtomNumber(int idx) = 0;
   virtual int getAtomCharge(int idx) = 0;
   virtual int getAtomIsotope(int idx) = 0;
   virtual int getAtomRadical(int idx) = 0;
   virtual int getAtomAromaticity(int idx) = 0;
   virtual int getExplicitValence(int idx) = 0;
   virtual int getAtomValence(int idx) = 0;
   virtual int getAtomSubstCount(int idx) = 0;
   virtual int getAtomRingBondsCount(int idx) = 0;

   virtual int getAtomMaxH(int idx) = 0;
   virtual int getAtomMinH(int idx) = 0;
   virtual int getAtomTotalH(int idx) = 0;

   virtual bool isPseudoAtom(int idx) = 0;
   virtual const char *getPseudoAtom(int idx) = 0;

   virtual bool isRSite(int atom_idx) = 0;
   virtual int getRSiteBits(int atom_idx) = 0;
   virtual void allowRGroupOnRSite(int atom_idx, int rg_idx) = 0;

   virtual bool isSaturatedAtom(int idx) = 0;

   virtual int getBondOrder(int idx) = 0;
   virtual int getBondTopology(int idx) = 0;

   virtual bool atomNumberBelongs(int idx, const int *numbers, int count) = 0;
   virtual bool possibleAtomNumber(int idx, int number) = 0;
   virtual bool possibleAtomNumberAndCharge(int idx, int number, int charge) = 0;
   virtual bool possibleAtomNumberAndIsotope(int idx, int number, int isotope) = 0;
   virtual bool possibleAtomIsotope(int idx, int isotope) = 0;
   virtual bool possibleAtomCharge(int idx, int charge) = 0;

   virtual void getAtomDescription(int idx, Array<char> &description) = 0;
   virtual void getBondDescription(int idx, Array<char> &description) = 0;

   virtual bool possibleBondOrder(int idx, int order) = 0;

   virtual bool bondStereoCare(int idx) = 0;

   virtual bool aromatize() = 0;
   virtual bool dearomatize() = 0;

   // Drops stereo marks that a change of the atom made impossible.
   virtual void invalidateAtom(int index, int mask);

protected:
   // Hooks of the editing operations for the concrete class's own data.
   virtual void _mergeWithSubmolecule(BaseMolecule &mol, const Array<int> &vertices, const Array<int> *edges,
                                      const Array<int> &mapping, int skip_flags) = 0;
   virtual void _postMergeWithSubmolecule(BaseMolecule &mol, const Array<int> &vertices,
                                          const Array<int> *edges, const Array<int> &mapping, int skip_flags);
   virtual void _flipBond(int atom_parent, int atom_from, int atom_to);
   virtual void _removeAtoms(const Array<int> &indices, const int *mapping);
   virtual void _removeBonds(const Array<int> &indices);

public:
   // --- coordinates -----------------------------------------------------

   Vec3f &getAtomXyz(int idx);
   void setAtomXyz(int idx, float x, float y, float z);
   void setAtomXyz(int idx, const Vec3f &v);

   static bool hasCoord(BaseMolecule &mol);
   static bool hasZCoord(BaseMolecule &mol);

   // --- highlighting ----------------------------------------------------

   void highlightAtom(int idx);
   void highlightBond(int idx);
   void highlightAtoms(const Filter &filter);
   void highlightBonds(const Filter &filter);
   void unhighlightAtom(int idx);
   void unhighlightBond(int idx);
   void unhighlightAll();
   bool isAtomHighlighted(int idx) const;
   bool isBondHighlighted(int idx) const;
   int countHighlightedAtoms() const;
   int countHighlightedBonds() const;
   bool hasHighlighting() const;
   // mapping: source atom -> atom here, negative when none.
   void highlightSubmolecule(BaseMolecule &source, const int *mapping, bool entire);

   // --- stored bond directions (always seen from the begin atom) --------

   int getBondDirection(int idx) const;
   void setBondDirection(int idx, int dir);
   void clearBondDirections();
   int getBondDirection2(int center_idx, int nei_idx) const;

   // --- R-sites and attachment points -------------------------------------

   int countRSites();
   void getAllowedRGroups(int atom_idx, Array<int> &rgroup_list);
   int getSingleAllowedRGroup(int atom_idx);
   void setRSiteAttachmentOrder(int atom_idx, int att_atom_idx, int order);
   int getRSiteAttachmentPointByOrder(int idx, int order) const;

   // Orders count from 1.
   void addAttachmentPoint(int order, int atom_index);
   int attachmentPointCount() const;
   int getAttachmentPoint(int order, int index) const;
   void getAttachmentIndicesForAtom(int atom_idx, Array<int> &res) const;
   void removeAttachmentPointsFromAtom(int atom_idx);

   // --- chemistry through the slots --------------------------------------

   bool possibleAtomTotalH(int idx, int hcount);
   // The fallback replaces only the element table's error.
   int getAtomValence_NoThrow(int idx, int fallback);
   int getAtomRadical_NoThrow(int idx, int fallback);

   // Vacant orbitals available to pi bonding, -1 when impossible.
   static int getVacantPiOrbitals(int group, int charge, int radical, int conn, int *lone_pairs_ptr);

   // The chiral flag of a drawing: some stereocentre, all of them
   // absolute or "any".
   bool isChrial();

   // --- S-groups --------------------------------------------------------

   int countSGroups() const;
   void clearSGroups();
   void getSGroupAtomsCenterPoint(SGroup &sgroup, Vec2f &res);
   void mergeSGroupsWithSubmolecule(BaseMolecule &mol, Array<int> &mapping, Array<int> &bond_mapping);

   // --- editing ---------------------------------------------------------

   void mergeWithSubmolecule(BaseMolecule &mol, const Array<int> &vertices, const Array<int> *edges,
                             Array<int> *mapping_out, int skip_flags);
   void mergeWithMolecule(BaseMolecule &mol, Array<int> *mapping, int skip_flags);
   void makeSubmolecule(BaseMolecule &mol, const Array<int> &vertices, Array<int> *mapping_out, int skip_flags);
   void makeSubmolecule(BaseMolecule &mol, const Filter &filter, Array<int> *atom_list_out,
                        Array<int> *mapping_out, int skip_flags);
   void makeEdgeSubmolecule(BaseMolecule &mol, const Array<int> &vertices, const Array<int> &edges,
                            Array<int> *v_mapping, int skip_flags);
   // Atoms and bonds renumbered densely in source index order; atom_list_out
   // gets the source atom of every new atom.
   void clone(BaseMolecule &other, Array<int> *atom_list_out, Array<int> *mapping_out, int skip_flags);
   void clone_KeepIndices(BaseMolecule &other, int skip_flags);

   void removeAtoms(const Array<int> &indices);
   void removeAtoms(const Filter &filter);
   void removeAtom(int idx);
   void removeBonds(const Array<int> &indices);
   void removeBond(int idx);

   void flipBond(int atom_parent, int atom_from, int atom_to);

   // --- public members, in this order -----------------------------------

   MoleculeStereocenters stereocenters;
   MoleculeCisTrans cis_trans;
   MoleculeAlleneStereo allene_stereo;

   bool have_xyz;

   ObjPool<DataSGroup> data_sgroups;
   ObjPool<Superatom> superatoms;
   ObjPool<RepeatingUnit> repeating_units;
   ObjPool<MultipleGroup> multiple_groups;
   ObjPool<SGroup> generic_sgroups;

   MoleculeRGroups rgroups;

   Array<char> name;

protected:
   // Only Molecule and QueryMolecule construct.
   BaseMolecule();

   // A new vertex with coordinates (0, 0, 0).
   int _addBaseAtom();
   // A new edge, registered with the cis-trans store; a reused slot starts
   // without a drawing direction.
   int _addBaseBond(int beg, int end);

   void _mergeWithSubmolecule_Sub(BaseMolecule &mol, const Array<int> &vertices, const Array<int> *edges,
                                  Array<int> &mapping, Array<int> &edge_mapping, int skip_flags);

   bool _mergeSGroupWithSubmolecule(SGroup &sgroup, SGroup &super, BaseMolecule &supermol, Array<int> &mapping,
                                    Array<int> &edge_mapping);
   void _removeAtomsFromSGroup(SGroup &sgroup, Array<int> &mapping);
   void _removeAtomsFromMultipleGroup(MultipleGroup &mg, Array<int> &mapping);
   void _flipSGroupBond(SGroup &sgroup, int src_bond_idx, int new_bond_idx);

   // The edits over every pool. An atom removal destroys the groups of the
   // four named kinds that are left without atoms; a plain group stays.
   // Every kind loses the indices of what goes, and a superatom whose
   // attachment bond goes is left with none.
   void _removeAtomsFromSGroups(Array<int> &mapping);
   void _removeBondsFromSGroups(const Array<int> &bonds);
   void _flipSGroupsBond(int src_bond_idx, int new_bond_idx);
   // R-site attachment orders and attachment points that name a removed
   // atom would otherwise name whatever atom reuses the slot.
   void _removeAtomsFromAttachments(const Array<int> &indices);

   Array<int> _highlighted_atoms;
   Array<int> _highlighted_bonds;
   Array<int> _bond_directions;
   Array<Vec3f> _xyz;
   ObjArray<Array<int>> _rsite_attachment_orders;
   ObjArray<Array<int>> _attachment_points;
};

} // namespace tavrel

#endif
