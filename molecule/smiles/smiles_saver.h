#ifndef TAVREL_MOLECULE_SMILES_SMILES_SAVER_H
#define TAVREL_MOLECULE_SMILES_SMILES_SAVER_H

#include <functional>

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/list.h"
#include "foundation/obj_array.h"
#include "foundation/pool.h"
#include "foundation/reusable_obj.h"
#include "molecule/query_molecule.h"

namespace tavrel
{

class BaseMolecule;
class DfsWalk;
class Molecule;
class Output;

// Writes one structure as SMILES (a Molecule or a QueryMolecule) or, with
// smarts_mode, a query as SMARTS, followed by the extended block when
// something plain SMILES cannot say has to be kept.
//
// The atom order is the one of a depth-first walk; writtenAtoms(),
// writtenBonds() and writtenComponents() describe the text of the last save
// so that callers (reaction SMILES, highlighting) can refer to its atoms
// and bonds. A writer may save several structures in turn; every per-save
// array is reset by the save. Failures raise Error, and what was written
// before the failure stays in the output: callers write into a scratch
// buffer and drop it.
class SmilesSaver
{
public:
   DECL_ERROR;

   explicit SmilesSaver(Output &output);
   ~SmilesSaver();

   SmilesSaver(const SmilesSaver &) = delete;
   SmilesSaver &operator=(const SmilesSaver &) = delete;

   // The structure is not changed (its derived caches may be filled).
   void saveMolecule(Molecule &mol);
   void saveQueryMolecule(QueryMolecule &mol);

   // Atom indices in written order; hydrogens folded by ignore_hydrogens and
   // the attachment-point atoms of the trailer are not in it.
   const Array<int> &writtenAtoms() const;
   // Every written bond once: a tree bond at the position of the atom it
   // leads to, a ring bond at the position of its closing number.
   const Array<int> &writtenBonds() const;
   // Walk trees written (each "." starts one).
   int writtenComponents() const;
   // The double bonds whose cis-trans parity the "/" and "\" marks do not
   // state (a ring's, or a chain's whose sides cannot all be marked), as
   // positions in writtenBonds, cis and trans apart, each relating the
   // first written neighbours of its two ends: what the extended block
   // states as "c:" and "t:". Filled by every save, also one without the
   // block (reaction SMILES writes them in its own block).
   void writtenRingCisTrans(Array<int> &cis_bonds, Array<int> &trans_bonds);

   // Whether text written from mol (written: writtenAtoms of that save)
   // reads back with mol's bond orders: the reader makes unwritten bonds
   // between aromatic atoms aromatic only inside the cycles of its own cycle
   // basis, which for a cage such as a fullerene need not be the smallest
   // rings the writer relied on. When it does not, write_aromatic_bonds
   // gives text that does.
   static bool readsBackAlike(Molecule &mol, const Array<char> &text, const Array<int> &written);
   // Whether every text written from mol reads back with its bond orders,
   // told from the molecule alone: it has no aromatic bond, or its ring
   // systems with aromatic bonds hold nothing else, so that every cycle of
   // any cycle basis through an aromatic bond is aromatic.
   static bool aromaticBondsReadBackSurely(Molecule &mol);
   // Writes mol into text so that it reads back with mol's bond orders:
   // again with write_aromatic_bonds when readsBackAlike says the shorter
   // text does not. setup configures each saver before it writes.
   static void saveReadingBack(Molecule &mol, Array<char> &text, const std::function<void(SmilesSaver &)> &setup);

   // One pseudo-atom label of an extended block.
   static void writePseudoAtom(const char *label, Output &output);

   // Whether ignore_hydrogens folds the hydrogen atom idx into its
   // neighbour's count: one the molecule can make implicit, on an atom
   // whose own count is known (else the hydrogen would be lost).
   static bool foldsHydrogen(Molecule &mol, int idx);

   // Options, set before the save.

   // Per atom index, or null: components start at the lowest-ranked atom,
   // neighbours are entered in ascending rank.
   const int *vertex_ranks;
   // Per atom index, or null: a value above 0 is written as ":n".
   const int *atom_atom_mapping;
   // Hydrogens that can become implicit are folded into their neighbours.
   bool ignore_hydrogens;
   // Within every AND or OR group the first written centre reads "@@".
   bool canonize_chiralities;
   // Permission to write attachment points and the extended block.
   bool write_extended_block;
   // R-sites are walk roots of their own; their ring numbers come from the
   // high range.
   bool separate_rsites;
   // An R-site with R-group bits is written "[*:n]".
   bool write_rsite_numbers;
   // Queries: atoms and bonds from their expression trees.
   bool smarts_mode;
   // An atom whose hydrogen count must be written but is unknown is written
   // without it instead of failing.
   bool ignore_invalid_hcount;
   // Every aromatic bond is written ":", also where the reader would make
   // the unwritten bond aromatic by itself.
   bool write_aromatic_bonds;

protected:
   using _NeiPool = Pool<List<int>::Elem>;

   struct _Atom
   {
      explicit _Atom(_NeiPool &neipool);

      _Atom(const _Atom &) = delete;
      _Atom &operator=(const _Atom &) = delete;

      // Neighbours in written order; a ring opening is -1 until the ring
      // closes.
      List<int> neighbors;
      int parent;
      bool aromatic;
      bool lowercase;
      // 0 none, 1 "@", 2 "@@"
      int chirality;
      int branch_cnt;
      bool paren_written;
      bool starts_polymer;
      bool ends_polymer;
   };

   // Per bond: the stereo double bonds whose marks it may carry at its
   // begin and end atoms, and the chosen direction (1: "/" when written
   // from begin to end, 2: the reverse, 0: none yet).
   struct _DBond
   {
      int ctbond_beg;
      int ctbond_end;
      int saved;
   };

   Output &_output;

   BaseMolecule *_bmol;
   Molecule *_mol;
   QueryMolecule *_qmol;

   // _neipool before _atoms: the records' lists live in it
   TAVREL_POOL_MEMBER(_NeiPool, _neipool);
   TAVREL_POOL_MEMBER(ObjArray<_Atom>, _atoms);
   TAVREL_POOL_MEMBER(Array<int>, _hcount);
   TAVREL_POOL_MEMBER(Array<int>, _hcount_ignored);
   TAVREL_POOL_MEMBER(Array<int>, _ignored_vertices);
   TAVREL_POOL_MEMBER(Array<int>, _written_atoms);
   TAVREL_POOL_MEMBER(Array<int>, _written_atoms_inv);
   TAVREL_POOL_MEMBER(Array<int>, _written_bonds);
   TAVREL_POOL_MEMBER(Array<int>, _polymer_indices);
   TAVREL_POOL_MEMBER(Array<int>, _attachment_indices);
   TAVREL_POOL_MEMBER(Array<int>, _attachment_cycle_numbers);
   TAVREL_POOL_MEMBER(Array<int>, _aromatic_bonds);
   TAVREL_POOL_MEMBER(Array<_DBond>, _dbonds);
   TAVREL_POOL_MEMBER(Array<int>, _ban_slashes);
   TAVREL_POOL_MEMBER(Array<int>, _complicated_cistrans);
   TAVREL_POOL_MEMBER(Array<int>, _cycle_numbers);

   int _n_attachment_points;
   int _written_components;
   bool _comma;
   bool _aromatic_bonds_ready;
   bool _have_complicated_cistrans;
   int _touched_cistrans_bonds;

   void _saveMolecule();

   // save steps
   void _markIgnoredHydrogens();
   void _countAttachmentPoints();
   void _checkPolymers();
   void _prepareAtoms();
   void _buildNeighborLists(const DfsWalk &walk);
   void _calcTetrahedralMarks();
   void _calcAlleneMarks();
   void _canonizeChiralities();
   void _writeText(const DfsWalk &walk);
   void _writeTrailer();

   // ring numbers
   int _highRangeStart();
   int _openCycle(int opening_atom, int high_start);
   int _closeCycle(int opening_atom);
   void _writeCycleNumber(int number);

   // atom and bond texts
   void _writeAtom(int idx, bool lowercase, int chirality);
   bool _aromaticHCountNotRead(int idx);
   void _writeBond(int bond, int from_atom);
   bool _shouldWriteAromaticBond(int bond);
   void _calcAromaticBonds();
   bool _isLowercaseAtom(int number) const;

   // SMARTS texts
   void _writeSmartsAtom(int idx, int chirality);
   bool _writeSmartsAtomNode(QueryMolecule::Atom &node, int idx, int &chirality, bool &first, int parent_op);
   void _writeSmartsLeaf(QueryMolecule::Atom &node, int idx, int &chirality, bool &first);
   bool _isCarriedByBlock(int type) const;
   bool _isTextless(QueryMolecule::Atom &node) const;
   void _writeSmartsBond(QueryMolecule::Bond &node, int parent_op);

   // double-bond directions
   void _markCisTrans();
   void _banSlashes();
   int _ringBondsDrawn(int atom);
   bool _updateSideBonds(int bond);
   int _calcBondDirection(int bond, int from_atom);
   int _outwardMark(int side_bond, int atom) const;
   void _setOutwardMark(int side_bond, int atom, int mark);

   // extended block
   void _startExtension();
   void _writeRingCisTrans();
   void _ringCisTrans(Array<int> &cis_bonds, Array<int> &trans_bonds);
   void _writeStereogroups();
   void _writeRadicals();
   void _writePseudoAtoms();
   void _writeHighlighting();
};

} // namespace tavrel

#endif
