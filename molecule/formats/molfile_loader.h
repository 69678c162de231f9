#ifndef TAVREL_MOLECULE_FORMATS_MOLFILE_LOADER_H
#define TAVREL_MOLECULE_FORMATS_MOLFILE_LOADER_H

#include "foundation/array.h"
#include "foundation/auto_ptr.h"
#include "foundation/exception.h"
#include "foundation/reusable_obj.h"
#include "molecule/base_molecule.h"
#include "molecule/query_molecule.h"

namespace tavrel
{

class BufferScanner;
class Molecule;
class Scanner;

// Reads one MDL Molfile (V2000 or V3000, optionally an RG-file) into a
// Molecule or a QueryMolecule; the V3000 table entries serve the reaction
// file reader. The text comes from users and other programs: every line is
// read whole first and parsed within itself, every atom, bond and S-group
// number is checked against the table, and nothing is sized from a count
// before the lines behind it have arrived, so a damaged file ends in Error
// ("molfile loader") or a scanner error, never in a read into other lines,
// a crash or a huge allocation.
//
// A loader serves one load: construct it on a scanner, set the options,
// call one entry, destroy it. The scanner is left after what was read.
class MolfileLoader
{
public:
   DECL_ERROR;

   explicit MolfileLoader(Scanner &scanner);
   ~MolfileLoader();

   MolfileLoader(const MolfileLoader &) = delete;
   MolfileLoader &operator=(const MolfileLoader &) = delete;

   void loadMolecule(Molecule &mol);
   void loadQueryMolecule(QueryMolecule &mol);

   // One "M  V30 BEGIN CTAB" ... "M  V30 END CTAB" block; the target is not
   // cleared and no header is read.
   void loadCtab3000(Molecule &mol);
   void loadQueryCtab3000(QueryMolecule &mol);

   // Per atom (bond) values of the table, when set: map numbers,
   // inversion flags, exact-change flags, reacting centres.
   Array<int> *reaction_atom_mapping;
   Array<int> *reaction_atom_inversion;
   Array<int> *reaction_atom_exact_change;
   Array<int> *reaction_bond_reacting_center;

   // Drop stereo marks that form no stereo element instead of failing.
   bool ignore_stereochemistry_errors;
   // "X" is a pseudo-atom instead of any halogen.
   bool treat_x_as_pseudoatom;
   // loadMolecule derives no stereocentres from 3D coordinates.
   bool skip_3d_chirality;
   // A plain molecule skips some query-only lines instead of failing.
   bool ignore_noncritical_query_features;

protected:
   // Atom kinds of _atom_types.
   enum
   {
      _ATOM_R = 0,
      _ATOM_A = 1,
      _ATOM_X = 2,
      _ATOM_Q = 3,
      _ATOM_LIST = 4,
      _ATOM_NOTLIST = 5,
      _ATOM_PSEUDO = 6,
      _ATOM_ELEMENT = 7
   };

   // S-group kinds of _sgroup_types; -1 for a number never declared.
   enum
   {
      _SGROUP_TYPE_SUP = 1,
      _SGROUP_TYPE_DAT = 2,
      _SGROUP_TYPE_SRU = 3,
      _SGROUP_TYPE_MUL = 4,
      _SGROUP_TYPE_GEN = 5,
      _SGROUP_TYPE_OTHER = 6
   };

   enum
   {
      // Largest R-group number: one bit of an R-site's bits per group.
      _MAX_RGROUP_NUMBER = 32,
      // Largest hydrogen count a V3000 HCOUNT may state: what the three
      // columns of the V2000 field can hold.
      _MAX_HCOUNT = 998
   };

   using QAtom = QueryMolecule::Atom;
   using QBond = QueryMolecule::Bond;

   Scanner &_scanner;
   bool _rgfile;

   // Working arrays, one entry per atom or bond of the table read so far.
   TAVREL_POOL_MEMBER(Array<int>, _stereo_care_atoms);
   TAVREL_POOL_MEMBER(Array<int>, _stereo_care_bonds);
   TAVREL_POOL_MEMBER(Array<int>, _stereocenter_types);
   // the enhanced stereo of a 3D file without wedges waits for the centres
   // that its coordinates give
   bool _enhanced_stereo_pending = false;
   void _applyPendingEnhancedStereo(bool built);
   TAVREL_POOL_MEMBER(Array<int>, _stereocenter_groups);
   TAVREL_POOL_MEMBER(Array<int>, _sensible_bond_directions);
   TAVREL_POOL_MEMBER(Array<int>, _ignore_cistrans);
   TAVREL_POOL_MEMBER(Array<int>, _atom_types);
   TAVREL_POOL_MEMBER(Array<int>, _hcount);
   // Per V2000 S-group number: its kind and its index in the pool of that kind.
   TAVREL_POOL_MEMBER(Array<int>, _sgroup_types);
   TAVREL_POOL_MEMBER(Array<int>, _sgroup_mapping);

   // Line buffers: the line being parsed, a second line (alias texts, 3D
   // feature lines, the physical lines of a V3000 logical line) and words.
   TAVREL_POOL_MEMBER(Array<char>, _str);
   TAVREL_POOL_MEMBER(Array<char>, _buf);
   TAVREL_POOL_MEMBER(Array<char>, _word);
   TAVREL_POOL_MEMBER(Array<char>, _item);

   bool _v2000;
   int _atoms_num;
   int _bonds_num;
   bool _chiral;

   Molecule *_mol;
   BaseMolecule *_bmol;
   QueryMolecule *_qmol;

   void _loadMolecule();
   void _readHeader();
   void _readCtabHeader();
   void _init();
   // One more entry of every per-atom (per-bond) working and reaction array.
   void _pushAtomEntries();
   void _pushBondEntries();

   // V2000
   void _readCtab2000();
   void _readAtom2000();
   void _readBond2000();
   void _readPropertiesBlock2000();
   void _readPropertyLine2000(const char *tag, BufferScanner &line, int &features_left);
   void _readAtomEntry2000(BufferScanner &line, const char *where, int &atom, int &value);
   void _readAlias2000(BufferScanner &line);
   void _readAtomList2000(BufferScanner &line);
   void _readSmartsAtom2000(BufferScanner &line);
   void _readSGroupLine2000(const char *tag, BufferScanner &line);
   void _readSGroupConnectivity2000(BufferScanner &line);
   void _read3dFeature2000(BufferScanner &line);
   int _read3dIdentifier(BufferScanner &data, int limit);
   void _read3dList(int count, int limit, Array<int> &out);
   void _readRGroups2000();
   // The count field of a property line whose entries are width bytes
   // each; the line must hold them all.
   int _readCount2000(BufferScanner &line, const char *tag, int width);
   BaseMolecule::SGroup &_sgroupByKind(int kind, int index);

   // V3000
   void _readCtab3000(bool header_read = false);
   void _readAtom3000(BufferScanner &line);
   void _readAtomList3000(BufferScanner &line, int &kind, AutoPtr<QAtom> &list);
   void _readAtomProperty3000(BufferScanner &line, const char *key, int atom, int &isotope, int &radical,
                              int &inversion, int &exact_change);
   void _readBond3000(BufferScanner &line);
   void _readCollectionBlock3000();
   void _readSGroupsBlock3000();
   void _readSGroup3000(const char *text);
   void _readRGroups3000();
   void _readMultiString(Array<char> &out);
   // "(" and the count of a parenthesised list.
   int _readListCount3000(BufferScanner &line, const char *what);
   // The value of a keyword nobody reads: a word, a quoted string or a
   // parenthesised list.
   static void _skipValue3000(BufferScanner &line);

   void _postLoad();

   // Shared by both dialects.
   void _appendQueryAtom(const char *text, AutoPtr<QAtom> &atom);
   // The tree of an atom kind; null for the list kinds.
   static QAtom *_queryAtomOfKind(int kind, int number, const char *label);
   static void _preparePseudoAtomLabel(Array<char> &label);
   static void _readSGroupDisplay(BufferScanner &scanner, BaseMolecule::DataSGroup &dsg);
   static void _readStringInQuotes(BufferScanner &scanner, Array<char> *out);
   static void _readRGroupOccurrenceRanges(const char *text, Array<int> &ranges);

   // The constraint tree of a query atom or bond ANDed with one more node.
   void _andAtom(int atom, QAtom *constraint);
   void _andBond(int bond, QBond *constraint);

   void _checkAtomNumber(int number, const char *where);
   int _addBondOfOrder(int beg, int end, int order, int topology);
   bool _queryFeatureKept(const char *message);
   void _checkBondNumber(int number, const char *where);
   void _checkSGroupNumber(int number, const char *where);
   static int _checkedRGroupNumber(int number, const char *where);

   static int _getElement(const char *symbol);
   static char *_strtrim(char *text);
   static void _convertCharge(int code, int &charge, int &radical);
   static int _asc_cmp_cb(int &v1, int &v2, void *context);
   static bool _startsWith(const Array<char> &line, const char *prefix);
   // A decimal integer after optional blanks, saturated to the int range;
   // false when no digit follows. p is left after the number.
   static bool _parseInt(const char *&p, int &value);
};

} // namespace tavrel

#endif
