#ifndef TAVREL_MOLECULE_SMILES_SMILES_LOADER_H
#define TAVREL_MOLECULE_SMILES_SMILES_LOADER_H

#include "foundation/array.h"
#include "foundation/auto_ptr.h"
#include "foundation/exception.h"
#include "foundation/list.h"
#include "foundation/obj_array.h"
#include "foundation/pool.h"
#include "foundation/reusable_obj.h"
#include "foundation/string_pool.h"
#include "molecule/query_molecule.h"

namespace tavrel
{

class BaseMolecule;
class Molecule;
class Scanner;

// Reads one SMILES or SMARTS text into a Molecule or a QueryMolecule.
//
// The text is read in two passes over one set of records: the parse pass
// walks the characters once and fills one record per atom and per bond
// (a query gets its expression trees right away); the build pass turns the
// records into the target and settles what the text only implies: bond
// orders, hydrogens, R-sites, stereo, the name and polymer units.
//
// A reader serves one load: construct it on a scanner, set the options,
// call one load function, destroy it. Every failure raises Error (or the
// error of the scanner, element table or container that refused); the
// target then holds a partial result that the caller discards.
class SmilesLoader
{
public:
   DECL_ERROR;

   enum
   {
      // Nesting limit of recursive "$(...)" fragments: each level runs a
      // reader of its own, so user text must not choose the stack depth.
      MAX_FRAGMENT_DEPTH = 32,
      // Largest repetition count of a polymer unit ("{+nn=3}").
      MAX_POLYMER_REPETITIONS = 100
   };

   explicit SmilesLoader(Scanner &scanner);
   ~SmilesLoader();

   SmilesLoader(const SmilesLoader &) = delete;
   SmilesLoader &operator=(const SmilesLoader &) = delete;

   void loadMolecule(Molecule &mol);
   void loadQueryMolecule(QueryMolecule &mol);
   // loadQueryMolecule with smarts_mode switched on.
   void loadSMARTS(QueryMolecule &mol);

   // A "c:" (cis) or "t:" (trans) entry of a block on a read double bond:
   // the parity relates the lowest-numbered substituent of each end. The
   // reaction SMILES reader states its own block's entries so too.
   static void setBlockCisTrans(BaseMolecule &mol, int bond, bool cis);

   // Per atom its map number (0 none), when set.
   Array<int> *reaction_atom_mapping;
   // Per atom 1 when its map number was written ":?n", else 0, when set.
   Array<int> *ignorable_aam_indices;
   // One side of a reaction SMILES: star atoms keep their map numbers and
   // no name is read.
   bool inside_rsmiles;
   // SMARTS semantics; query loads only.
   bool smarts_mode;
   // Accept a ring bond whose closing text differs from its opening text
   // or repeats its direction mark.
   bool ignore_closing_bond_direction_mismatch;
   // Drop stereo marks that cannot form a stereocentre instead of failing.
   bool ignore_stereochemistry_errors;

protected:
   struct _AtomDesc
   {
      explicit _AtomDesc(Pool<List<int>::Elem> &neipool);

      _AtomDesc(const _AtomDesc &) = delete;
      _AtomDesc &operator=(const _AtomDesc &) = delete;

      // Neighbours in written order; an open ring holds a placeholder
      // (_ringPlaceholder) until it closes.
      List<int> neighbors;
      int parent;
      int label;
      int isotope;
      int charge;
      int hydrogens;
      int chirality;
      int aromatic;
      int aam_number;
      bool ignorable_aam;
      bool in_brackets;
      bool star_atom;
      bool starts_polymer;
      bool ends_polymer;
      int polymer_index;
   };

   struct _BondDesc
   {
      int beg;
      int end;
      // 1, 2, 3, 4 aromatic; -1 not written; -2 "~"
      int type;
      // 0 none, 1 "/", 2 "\", seen from beg
      int dir;
      // the bond in the target, -1 until it is added
      int index;
   };

   struct _CycleDesc
   {
      void clear()
      {
         beg = -1;
         pending_bond = -1;
         pending_text = -1;
      }

      int beg;
      int pending_bond;
      int pending_text;
   };

   using _NeiPool = Pool<List<int>::Elem>;

   Scanner &_scanner;

   TAVREL_POOL_MEMBER(Array<int>, _atom_stack);
   TAVREL_POOL_MEMBER(Array<_CycleDesc>, _cycles);
   TAVREL_POOL_MEMBER(StringPool, _pending_bonds_pool);
   TAVREL_POOL_MEMBER(_NeiPool, _neipool);
   TAVREL_POOL_MEMBER(ObjArray<_AtomDesc>, _atoms);
   TAVREL_POOL_MEMBER(Array<_BondDesc>, _bonds);
   TAVREL_POOL_MEMBER(Array<int>, _polymer_repetitions);
   // Target bond index -> bond record. A query gets a ring bond opened with
   // a bond symbol only when the ring closes, so its bonds are not in
   // record order.
   TAVREL_POOL_MEMBER(Array<int>, _bond_records);

   int _balance;
   int _current_compno;
   bool _inside_smarts_component;
   // 0 for the outermost reader, n for the reader of a fragment nested n deep.
   int _fragment_depth;

   BaseMolecule *_bmol;
   Molecule *_mol;
   QueryMolecule *_qmol;

   void _loadMolecule();
   void _parseMolecule();
   void _loadParsedMolecule();

   // parse pass
   int _readRingNumber();
   void _handleRingNumber(int number, int bond_record, Array<char> &bond_str, AutoPtr<QueryMolecule::Bond> &qbond);
   int _currentAtom();
   void _replacePlaceholder(int atom, int number, int value);
   // A ring closure must join two atoms not bonded yet.
   void _checkRingClosure(int number, int opening, int current);
   void _setSmartsDefaultBonds();
   bool _atomCanBeAromatic(int atom);
   int _addQueryBond(int beg, int end, AutoPtr<QueryMolecule::Bond> &qbond);

   // atom and bond texts
   bool _readOrganicAtom(const Array<char> &atom_str, _AtomDesc &atom);
   bool _readAtomLogic(Array<char> &atom_str, bool first_in_brackets, _AtomDesc &atom,
                       AutoPtr<QueryMolecule::Atom> &qatom);
   void _readAtom(Array<char> &atom_str, bool first_in_brackets, _AtomDesc &atom, AutoPtr<QueryMolecule::Atom> &qatom);
   void _readFragment(Scanner &scanner, AutoPtr<QueryMolecule::Atom> &constraint);
   void _readBond(Array<char> &bond_str, _BondDesc &bond, AutoPtr<QueryMolecule::Bond> &qbond);
   void _readBondSub(Array<char> &bond_str, _BondDesc &bond, AutoPtr<QueryMolecule::Bond> &qbond);

   // build steps
   void _markAromaticBonds();
   bool _bondMayBeAromatic(int idx);
   void _setAromatic(int record);
   bool _settleAromaticBlocks(Array<int> &settled);
   void _setBondOrder(int record, int order);
   void _setRadicalsAndHCounts();
   void _setAtomHydrogens(int atom, const _AtomDesc &desc);
   void _forbidHydrogens();
   void _calcStereocenters();
   void _calcAlleneCenter(int atom_idx);
   void _dropStereoTheBlockVoided();
   void _calcCisTrans();
   void _readOtherStuff();
   void _removeAttachmentAtoms(const Array<int> &to_remove);

   // extended block
   int _readBlockNumber();
   int _readBlockAtom();
   bool _nextListItem();
   void _expectColon(const char *what);
   void _readStereoGroup(int type, int group);
   void _readLabels(Array<int> &to_remove);
   void _applyLabel(int atom, Array<char> &label, Array<int> &to_remove);
   void _readRingCisTrans(char kind);
   void _readCoordinates();

   // polymer units
   void _handleCurlyBrace(_AtomDesc &atom, bool &inside_polymer);
   int _parseCurly(Array<char> &curly, int &repetitions);
   void _handlePolymerRepetition(int unit);
   bool _inPolymerUnit(int atom, int unit);
   int _addSingleBond(int beg, int end);
   void _copyPolymerUnit(int group, int repetitions, int start, int end, int end_bond);

   // Placeholder of ring n in a neighbour list; -1 - n keeps ring 0 apart
   // from atom 0.
   static int _ringPlaceholder(int number)
   {
      return -1 - number;
   }
};

} // namespace tavrel

#endif
