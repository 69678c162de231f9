/*
 * Reads a molfile or RG-file from a Scanner, line by line, into a Molecule or a QueryMolecule. A
 * load sets _bmol and exactly one of _mol and _qmol, and the readers branch on which one is set.
 * The header and counts line come first, then the atom, bond and property lines, then the R-group
 * blocks. _postLoad runs last, because it derives stereo and hydrogen counts from the finished
 * graph. Until then, arrays indexed by atom or bond hold what the lines said, so table order must
 * be kept.
 */
#include "molecule/formats/molfile_loader.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "foundation/scanner.h"
#include "molecule/c_locale_chars.h"
#include "molecule/elements.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/smiles_loader.h"

namespace tavrel
{

IMPL_ERROR(MolfileLoader, "molfile loader")

namespace
{
   // Compares with the ASCII range, so the answer does not depend on the locale, and a negative
   // char value is simply not a digit, where the C library's isdigit would be undefined.
   inline bool _isDigit(int c)
   {
      return c >= '0' && c <= '9';
   }

   inline bool _isLetter(int c)
   {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
   }

   // Characters left before the end of the line. Callers compare this with a field width first, so
   // that a short line becomes a decision and not an exception.
   inline int _restOf(BufferScanner &line)
   {
      return line.length() - line.tell();
   }

   // An optional fixed-width integer field by the rules of readIntFix, without
   // raising: false for a field that is missing, blank or garbled. Most real
   // files stop their lines early, and an exception per line would cost an
   // allocation per line.
   bool _tryReadIntFix(BufferScanner &line, int width, int &value)
   {
      // A field cut short by the end of the line counts as missing even if it holds digits. On
      // this and the other false returns neither value nor the position has changed, so the
      // caller's default stands.
      if (_restOf(line) < width)
         return false;
      const char *p = line.curptr();
      int i = 0;
      while (i < width && isCLocaleSpace(p[i]))
         i++;
      bool negative = false;
      if (i < width && (p[i] == '+' || p[i] == '-'))
      {
         negative = p[i] == '-';
         i++;
      }
      // A sign must be followed directly by a digit: a lone "-" and "- 1" are both refused, as is
      // a field of blanks.
      if (i >= width || !_isDigit(p[i]))
         return false;
      int v = 0;
      for (; i < width && _isDigit(p[i]); i++)
         v = v * 10 + (p[i] - '0');
      while (i < width && isCLocaleSpace(p[i]))
         i++;
      // Something other than blanks after the digits spoils the whole field: "1 2" and "1x" give
      // false, not 1.
      if (i < width)
         return false;
      value = negative ? -v : v;
      // Moves by the full width and not by the characters used, so that the next field starts at
      // its own column.
      line.skip(width);
      return true;
   }

   // Folds ASCII letters only. Both strings must end together, so a prefix does not count as
   // equal.
   bool _equalsNoCase(const char *a, const char *b)
   {
      for (; *a != 0 && *b != 0; a++, b++)
      {
         int ca = (*a >= 'a' && *a <= 'z') ? *a - 'a' + 'A' : *a;
         int cb = (*b >= 'a' && *b <= 'z') ? *b - 'a' + 'A' : *b;
         if (ca != cb)
            return false;
      }
      return *a == 0 && *b == 0;
   }
} // namespace

// The reaction_* pointers start null, and null switches that output off. The arrays they point to
// belong to the caller: this class clears and fills them, one entry per atom or bond, but does not
// free them.
MolfileLoader::MolfileLoader(Scanner &scanner)
    : reaction_atom_mapping(nullptr), reaction_atom_inversion(nullptr), reaction_atom_exact_change(nullptr),
      reaction_bond_reacting_center(nullptr), ignore_stereochemistry_errors(false), treat_x_as_pseudoatom(false),
      skip_3d_chirality(false), ignore_noncritical_query_features(false), _scanner(scanner), _rgfile(false),
      TAVREL_POOL_MEMBER_INIT(_stereo_care_atoms), TAVREL_POOL_MEMBER_INIT(_stereo_care_bonds),
      TAVREL_POOL_MEMBER_INIT(_stereocenter_types), TAVREL_POOL_MEMBER_INIT(_stereocenter_groups),
      TAVREL_POOL_MEMBER_INIT(_sensible_bond_directions), TAVREL_POOL_MEMBER_INIT(_ignore_cistrans),
      TAVREL_POOL_MEMBER_INIT(_atom_types), TAVREL_POOL_MEMBER_INIT(_hcount), TAVREL_POOL_MEMBER_INIT(_sgroup_types),
      TAVREL_POOL_MEMBER_INIT(_sgroup_mapping), TAVREL_POOL_MEMBER_INIT(_str), TAVREL_POOL_MEMBER_INIT(_buf),
      TAVREL_POOL_MEMBER_INIT(_word), TAVREL_POOL_MEMBER_INIT(_item), _v2000(true), _atoms_num(0), _bonds_num(0),
      _chiral(false), _mol(nullptr), _bmol(nullptr), _qmol(nullptr)
{
}

MolfileLoader::~MolfileLoader()
{
}

// --- entry points ------------------------------------------------------------------------------------------------

void MolfileLoader::loadMolecule(Molecule &mol)
{
   // Property lines address atoms and bonds by number - 1, which fits the indexes of the target
   // only if it starts out empty.
   mol.clear();
   _bmol = &mol;
   _mol = &mol;
   _qmol = nullptr;
   _loadMolecule();

   // Wedges win over coordinates: centres are taken from 3D positions only when _postLoad found
   // none. The marks that _postLoad put off must come after this call, because before it there is
   // no centre to attach them to.
   if (mol.stereocenters.size() == 0 && !skip_3d_chirality)
      mol.stereocenters.buildFrom3dCoordinates();
   _applyPendingEnhancedStereo(!skip_3d_chirality);
}

void MolfileLoader::_applyPendingEnhancedStereo(bool built)
{
   if (!_enhanced_stereo_pending)
      return;
   _enhanced_stereo_pending = false;
   // without the centres of the coordinates the marks have nothing to
   // describe, and the caller asked for none
   if (!built)
      return;
   for (int i = 0; i < _stereocenter_types.size() && i < _bmol->vertexEnd(); i++)
   {
      // Zero means that the file gave no mark for this atom. A mark on an atom that is no centre
      // is an error, by the same rule as in _postLoad, unless stereo errors are ignored.
      if (_stereocenter_types[i] <= 0)
         continue;
      if (_bmol->stereocenters.getType(i) != 0)
         _bmol->stereocenters.setType(i, _stereocenter_types[i], _stereocenter_groups[i]);
      else if (!ignore_stereochemistry_errors)
         throw Error("stereo type specified for atom #%d, but the coordinates do not say that it is a stereocenter", i);
   }
}

void MolfileLoader::loadQueryMolecule(QueryMolecule &mol)
{
   mol.clear();
   _bmol = &mol;
   _mol = nullptr;
   _qmol = &mol;
   _loadMolecule();

   if (mol.stereocenters.size() == 0)
      mol.stereocenters.buildFrom3dCoordinates();
   // a query takes no centres from coordinates: its marks need wedges
   _applyPendingEnhancedStereo(true);
}

// Reads a bare table: the target is not cleared, no header is read and no R-group blocks are
// looked for. If _postLoad leaves marks pending, no centre exists, so the first mark raises an
// error unless stereo errors are ignored.
void MolfileLoader::loadCtab3000(Molecule &mol)
{
   _bmol = &mol;
   _mol = &mol;
   _qmol = nullptr;
   _readCtab3000();
   _postLoad();
   // a reaction's molecules take no centres from coordinates
   _applyPendingEnhancedStereo(true);
}

void MolfileLoader::loadQueryCtab3000(QueryMolecule &mol)
{
   _bmol = &mol;
   _mol = nullptr;
   _qmol = &mol;
   _readCtab3000();
   _postLoad();
   // a reaction's molecules take no centres from coordinates
   _applyPendingEnhancedStereo(true);
}

void MolfileLoader::_loadMolecule()
{
   // _readCtabHeader sets _v2000, which picks the reader, and _readHeader sets _rgfile, without
   // which a V2000 file is not searched for R-group blocks. Those blocks are read before _postLoad
   // so that it can see which R-groups have fragments when it fills in missing occurrence ranges.
   _readHeader();
   _readCtabHeader();

   if (_v2000)
   {
      _readCtab2000();
      if (_rgfile)
         _readRGroups2000();
   }
   else
   {
      _readCtab3000();
      _readRGroups3000();
   }

   _postLoad();
}

// --- header and counts line --------------------------------------------------------------------------------------

void MolfileLoader::_readHeader()
{
   // An RG-file opens with "$MDL  REV  1", "$MOL", "$HDR"; anything else on
   // the first line, a name that begins with "$" or "$MDL" too, is the
   // name. The lines are told apart without going back, which a gzip
   // stream cannot.
   _scanner.readLine(_str, true);
   // This has to be settled now, because the next readLine overwrites _str. The name copied below
   // is provisional: if the second line is "$MOL", the real name is read from the line after
   // "$HDR" and replaces it.
   bool mdl = _startsWith(_str, "$MDL");
   _bmol->name.copy(_str);
   _scanner.readLine(_str, true);
   if (mdl && _startsWith(_str, "$MOL"))
   {
      _rgfile = true;
      _scanner.skipLine();
      _scanner.readLine(_bmol->name, true);
      _scanner.skipLine();
   }
   // the program line has been read; the comment line follows
   _scanner.skipLine();

   if (_rgfile)
   {
      // "$END HDR", "$CTAB"
      _scanner.skipLine();
      _scanner.skipLine();
   }
}

void MolfileLoader::_readCtabHeader()
{
   _scanner.readLine(_str, true);
   // The buffer ends with a zero that size() counts, so the text is one character shorter. The
   // line readers below use the same "size() - 1".
   int len = _str.size() - 1;
   BufferScanner line(_str.data(), len);

   _atoms_num = line.readIntFix(3);
   _bonds_num = line.readIntFix(3);
   if (_atoms_num < 0 || _bonds_num < 0)
      throw Error("negative count in the counts line: %d atoms, %d bonds", _atoms_num, _bonds_num);

   _chiral = false;
   _v2000 = true;

   // Without a complete version field the rest of the line means nothing.
   if (len < 39)
      return;

   // A blank or garbled chiral flag is no flag; the version still counts.
   line.seek(12, SEEK_SET);
   int chiral = 0;
   if (_tryReadIntFix(line, 3, chiral))
      _chiral = chiral != 0;

   char version[6];
   // The version takes offsets 34 to 38, which is why a line shorter than 39 characters was left
   // at the V2000 default above. The comparison ignores case, and another word in these columns
   // stops the load.
   memcpy(version, _str.data() + 34, 5);
   version[5] = 0;
   if (_equalsNoCase(version, "V2000"))
      _v2000 = true;
   else if (_equalsNoCase(version, "V3000"))
      _v2000 = false;
   else
      throw Error("bad molfile version : %s", version);
}

void MolfileLoader::_init()
{
   // Every per-atom and per-bond array grows as its lines arrive: a count
   // is only a promise until they are there.
   _hcount.clear();
   _atom_types.clear();
   _sgroup_types.clear();
   _sgroup_mapping.clear();
   _stereo_care_atoms.clear();
   _stereocenter_types.clear();
   _stereocenter_groups.clear();
   _stereo_care_bonds.clear();
   _sensible_bond_directions.clear();
   _ignore_cistrans.clear();

   // The caller's arrays may still hold entries from an earlier load. Emptying them keeps their
   // indexes in step with the atoms and bonds pushed from here on.
   if (reaction_atom_mapping != nullptr)
      reaction_atom_mapping->clear();
   if (reaction_atom_inversion != nullptr)
      reaction_atom_inversion->clear();
   if (reaction_atom_exact_change != nullptr)
      reaction_atom_exact_change->clear();
   if (reaction_bond_reacting_center != nullptr)
      reaction_bond_reacting_center->clear();
}

// Adds one default entry to each per-atom array, so that they stay equally long and share one
// index. It has to run once per atom, before the atom's fields are stored. Zero stands for "not
// stated" in the hydrogen, stereo care and stereo type arrays.
void MolfileLoader::_pushAtomEntries()
{
   _hcount.push(0);
   _atom_types.push(_ATOM_ELEMENT);
   _stereo_care_atoms.push(0);
   _stereocenter_types.push(0);
   _stereocenter_groups.push(0);
   if (reaction_atom_mapping != nullptr)
      reaction_atom_mapping->push(0);
   if (reaction_atom_inversion != nullptr)
      reaction_atom_inversion->push(0);
   if (reaction_atom_exact_change != nullptr)
      reaction_atom_exact_change->push(0);
}

// The counterpart for bonds. _ignore_cistrans and _sensible_bond_directions are also written by
// _postLoad, while the stereo care and reacting centre entries come from the file.
void MolfileLoader::_pushBondEntries()
{
   _stereo_care_bonds.push(0);
   _sensible_bond_directions.push(0);
   _ignore_cistrans.push(0);
   if (reaction_bond_reacting_center != nullptr)
      reaction_bond_reacting_center->push(0);
}

// --- V2000 atom and bond blocks ----------------------------------------------------------------------------------

void MolfileLoader::_readCtab2000()
{
   // The order matters: bonds refer to atoms that must already exist, and the property lines
   // change atoms, count their drawn bonds and refer to bond numbers.
   _init();

   for (int i = 0; i < _atoms_num; i++)
      _readAtom2000();
   for (int i = 0; i < _bonds_num; i++)
      _readBond2000();

   _readPropertiesBlock2000();
}

void MolfileLoader::_readAtom2000()
{
   _pushAtomEntries();
   // pos indexes the per-atom arrays, idx below indexes the molecule. The two agree when the table
   // fills an empty molecule, and code such as _hcount[i] beside setImplicitH(i, ...) relies on
   // that.
   int pos = _atom_types.size() - 1;

   _scanner.readLine(_str, true);
   BufferScanner line(_str.data(), _str.size() - 1);

   float x = line.readFloatFix(10);
   float y = line.readFloatFix(10);
   float z = line.readFloatFix(10);
   line.skip(1);
   char symbol_buf[4];
   line.readCharsFix(3, symbol_buf);
   symbol_buf[3] = 0;
   const char *symbol = _strtrim(symbol_buf);
   int mass_difference = line.readIntFix(2);
   int charge_code = line.readIntFix(3);

   // Optional fields stop quietly at the first one missing or blank.
   int hcount = 0, stereo_care = 0, valence = 0, aam = 0, inversion = 0, exact_change = 0;
   // The tail is three skipped columns, three fields of three, nine skipped columns and three more
   // fields of three. A field that fails does not move the position, so the && chain has to stop
   // there: a blank hydrogen count leaves valence, mapping and the rest at 0 too.
   if (_restOf(line) >= 3)
   {
      line.skip(3);
      if (_tryReadIntFix(line, 3, hcount) && _tryReadIntFix(line, 3, stereo_care) &&
          _tryReadIntFix(line, 3, valence) && _restOf(line) >= 9)
      {
         line.skip(9);
         if (_tryReadIntFix(line, 3, aam) && _tryReadIntFix(line, 3, inversion))
            _tryReadIntFix(line, 3, exact_change);
      }
   }

   if (stereo_care > 0 && _qmol == nullptr && !ignore_noncritical_query_features)
      throw Error("only a query can have stereo care box");

   int kind = _ATOM_ELEMENT;
   int number = 0;
   int isotope = 0;
   bool hydrogen_isotope = false;

   if (symbol[0] == 0)
      throw Error("Empty atom label");
   else if (strcmp(symbol, "A") == 0)
      kind = _ATOM_A;
   else if (strcmp(symbol, "D") == 0 || strcmp(symbol, "T") == 0)
   {
      // D and T are hydrogen with the mass given here as an absolute number. The flag keeps the
      // mass difference column from being applied on top of it.
      number = 1;
      isotope = symbol[0] == 'D' ? 2 : 3;
      hydrogen_isotope = true;
   }
   else if (strcmp(symbol, "L") == 0)
   {
      if (_qmol == nullptr)
         throw Error("atom lists are allowed only for queries");
      kind = _ATOM_LIST;
   }
   else if (strcmp(symbol, "Q") == 0)
   {
      if (_qmol == nullptr)
         throw Error("'Q' label is allowed only for queries");
      kind = _ATOM_Q;
   }
   else if (strcmp(symbol, "R") == 0 || strncmp(symbol, "R#", 2) == 0)
   {
      // "R" alone and a symbol that begins with "R#" both become an R-site. Which R-groups may
      // stand there comes later, from the "M  RGP" lines.
      kind = _ATOM_R;
      number = RSITE_ATOM_NUMBER;
   }
   else if (strcmp(symbol, "X") == 0 && !treat_x_as_pseudoatom)
   {
      if (_qmol == nullptr)
         throw Error("'X' label is allowed only for queries");
      kind = _ATOM_X;
   }
   else
   {
      // A label that is no element is not an error: it becomes a pseudo-atom named by the label.
      // That is also how "X" ends up here when treat_x_as_pseudoatom is set.
      number = _getElement(symbol);
      if (number == -1)
         kind = _ATOM_PSEUDO;
   }

   if (kind == _ATOM_PSEUDO)
   {
      if (mass_difference != 0)
         throw Error("isotope number not allowed on pseudo-atoms");
   }
   else if (kind == _ATOM_ELEMENT)
   {
      // The column holds a difference from the element's default isotope, not a mass: with a
      // default of 12 for carbon, a 1 gives isotope 13. Zero leaves the isotope unset.
      if (!hydrogen_isotope && mass_difference != 0)
         isotope = Element::getDefaultIsotope(number) + mass_difference;
   }
   else
      isotope = mass_difference;

   int charge = 0, radical = 0;
   _convertCharge(charge_code, charge, radical);

   _atom_types[pos] = kind;

   int idx;
   if (_mol != nullptr)
   {
      if (kind == _ATOM_PSEUDO)
      {
         idx = _mol->addAtom(-1);
         _mol->setPseudoAtom(idx, symbol);
      }
      else
         idx = _mol->addAtom(number);

      _mol->setAtomCharge_Silent(idx, charge);
      _mol->setAtomIsotope(idx, isotope);
      _mol->setAtomRadical(idx, radical);

      // Zero in the column means that no valence is stated, so a stated valence of zero needs its
      // own code, 15. The query branch below uses the same translation.
      if (valence >= 1 && valence <= 14)
         _mol->setExplicitValence(idx, valence);
      else if (valence == 15)
         _mol->setExplicitValence(idx, 0);
   }
   else
   {
      // "M  ALS" brings the list of an _ATOM_LIST atom
      AutoPtr<QAtom> qa(_queryAtomOfKind(kind, number, symbol));
      // An atom list yields no condition yet. It starts from an empty QAtom so that the charge,
      // isotope and later the list itself can be joined to it with AND.
      if (qa.get() == nullptr)
         qa.reset(new QAtom());

      if (charge != 0)
         qa.reset(QAtom::und(qa.release(), new QAtom(QueryMolecule::ATOM_CHARGE, charge)));
      if (isotope != 0)
         qa.reset(QAtom::und(qa.release(), new QAtom(QueryMolecule::ATOM_ISOTOPE, isotope)));
      if (radical != 0)
         qa.reset(QAtom::und(qa.release(), new QAtom(QueryMolecule::ATOM_RADICAL, radical)));
      if (valence >= 1)
         qa.reset(QAtom::und(qa.release(), new QAtom(QueryMolecule::ATOM_VALENCE, valence == 15 ? 0 : valence)));

      idx = _qmol->addAtom(qa.release());
   }

   _bmol->setAtomXyz(idx, x, y, z);

   // The raw code is kept, which is the hydrogen count plus one. It is turned into a count in
   // _postLoad, where a query also needs the hydrogens drawn as neighbours, and those are known
   // only after the bond block.
   _hcount[pos] = hcount;
   if (stereo_care > 0)
      _stereo_care_atoms[pos] = 1;
   // top() is the entry that _pushAtomEntries added for this atom at the start of the method.
   if (reaction_atom_mapping != nullptr)
      reaction_atom_mapping->top() = aam;
   if (reaction_atom_inversion != nullptr)
      reaction_atom_inversion->top() = inversion;
   if (reaction_atom_exact_change != nullptr)
      reaction_atom_exact_change->top() = exact_change;
}

void MolfileLoader::_readBond2000()
{
   _pushBondEntries();
   int pos = _stereo_care_bonds.size() - 1;

   _scanner.readLine(_str, true);
   BufferScanner line(_str.data(), _str.size() - 1);

   // These four fields are required, so a line too short for them raises the scanner's error.
   // Topology and reacting centre, further along the line, are optional and stay 0 when absent.
   int beg = line.readIntFix(3);
   int end = line.readIntFix(3);
   int order = line.readIntFix(3);
   int stereo = line.readIntFix(3);

   int topology = 0, reacting_center = 0;
   if (_restOf(line) >= 3)
   {
      line.skip(3);
      if (_tryReadIntFix(line, 3, topology))
         _tryReadIntFix(line, 3, reacting_center);
   }

   // Both ends are checked before _addBondOfOrder subtracts 1 and uses them as atom indexes.
   _checkAtomNumber(beg, "bond block");
   _checkAtomNumber(end, "bond block");

   if (topology != 0 && _qmol == nullptr)
   {
      if (!ignore_noncritical_query_features)
         throw Error("bond topology is allowed only for queries");
      topology = 0;
   }

   int idx = _addBondOfOrder(beg, end, order, topology);

   // Codes 1, 6 and 4 are directions of a wedge or wavy bond, and _postLoad demands that each
   // direction serves some stereo element. Code 3 is no direction: it only tells the cis-trans
   // step to leave this bond alone, so it cannot raise that error.
   switch (stereo)
   {
   case 0:
      break;
   case 1:
      _bmol->setBondDirection(idx, BaseMolecule::BOND_DIR_UP);
      break;
   case 6:
      _bmol->setBondDirection(idx, BaseMolecule::BOND_DIR_DOWN);
      break;
   case 4:
      _bmol->setBondDirection(idx, BaseMolecule::BOND_DIR_EITHER);
      break;
   case 3:
      _ignore_cistrans[pos] = 1;
      break;
   default:
      throw Error("unknown number for bond stereo: %d", stereo);
   }

   if (reaction_bond_reacting_center != nullptr)
      reaction_bond_reacting_center->top() = reacting_center;
}

// --- V2000 properties block --------------------------------------------------------------------------------------

void MolfileLoader::_readPropertiesBlock2000()
{
   // -1 means that the line with the number of 3D features has not been seen. The variable lives
   // here because that number has to survive from one "M  $3D" line to the next.
   int features_left = -1;

   while (!_scanner.isEOF())
   {
      _scanner.readLine(_str, true);
      int len = _str.size() - 1;
      const char *s = _str.data();

      if (len > 0 && s[0] == 'G')
      {
         // a group abbreviation and its text line
         _scanner.skipLine();
         continue;
      }
      if (len > 0 && s[0] == 'A')
      {
         BufferScanner line(s, len);
         _readAlias2000(line);
         continue;
      }
      // atom value lines, skip lines and anything else; a line too short
      // for a tag has nothing to say either
      if (len < 6 || s[0] != 'M')
         continue;

      // The tag stands in columns 3 to 5. The scanner made below starts at column 6, right after
      // the tag, and the property readers count their columns from there.
      char tag[4] = {s[3], s[4], s[5], 0};
      if (strcmp(tag, "END") == 0)
         break;

      BufferScanner line(s + 6, len - 6);
      _readPropertyLine2000(tag, line, features_left);
   }

   // SED lines end every value with a line feed: keep them between values only
   for (int i = _bmol->data_sgroups.begin(); i != _bmol->data_sgroups.end(); i = _bmol->data_sgroups.next(i))
   {
      Array<char> &data = _bmol->data_sgroups.at(i).data;
      int len = data.size();
      // The closing zero is left out of len, the last line feed is cut off, and the zero is put
      // back. Two SED lines "AB" and "C" have been stored as "AB\nC\n" and end up as "AB\nC".
      if (len > 0 && data[len - 1] == 0)
         len--;
      if (len >= 2 && data[len - 1] == '\n')
      {
         data.resize(len - 1);
         data.push(0);
      }
   }

   // This waits until the whole block is read, because an alias line can still turn an "A" atom
   // into a pseudo-atom, and such an atom is allowed in a plain molecule.
   if (_mol != nullptr)
      for (int i = 0; i < _atom_types.size(); i++)
         if (_atom_types[i] == _ATOM_A)
            throw Error("'any' atoms are allowed only for queries");
}

int MolfileLoader::_readCount2000(BufferScanner &line, const char *tag, int width)
{
   // Checks the announced number against the length of the line before the caller changes
   // anything. With width 8, a count of 3 needs 24 more characters. The product is taken in long
   // long so that it cannot overflow, and a width of 0 switches the length check off for lines in
   // free format.
   int n = line.readIntFix(3);
   if (n < 0)
      throw Error("M  %s: negative count %d", tag, n);
   if ((long long)n * width > _restOf(line))
      throw Error("M  %s: %d entries announced, the line holds fewer", tag, n);
   return n;
}

// The property lines list their entries as (atom, value) pairs of
// blank-led three-column fields; the atom is checked against the counts.
void MolfileLoader::_readAtomEntry2000(BufferScanner &line, const char *where, int &atom, int &value)
{
   // One blank and three digits, twice: these are the eight columns per entry that callers pass to
   // _readCount2000 as the width. The atom number stays 1-based, so callers subtract 1.
   line.skip(1);
   atom = line.readIntFix(3);
   line.skip(1);
   value = line.readIntFix(3);
   _checkAtomNumber(atom, where);
}

// Handles one "M" line by its tag, and a tag that it does not know is passed over. The atom and
// bond blocks must have been read, since the numbers are checked against their counts. S-group
// lines also need the "M  STY" line that declares the group to come before them.
void MolfileLoader::_readPropertyLine2000(const char *tag, BufferScanner &line, int &features_left)
{
   char where[8];
   snprintf(where, sizeof(where), "M  %s", tag);

   if (strcmp(tag, "CHG") == 0 || strcmp(tag, "RAD") == 0 || strcmp(tag, "ISO") == 0)
   {
      // The query constant does double duty: it selects the setter for a plain molecule, and it
      // names the constraint to remove and add for a query.
      int type = QueryMolecule::ATOM_CHARGE;
      if (tag[0] == 'R')
         type = QueryMolecule::ATOM_RADICAL;
      else if (tag[0] == 'I')
         type = QueryMolecule::ATOM_ISOTOPE;

      int n = _readCount2000(line, tag, 8);
      for (int k = 0; k < n; k++)
      {
         int a, v;
         _readAtomEntry2000(line, where, a, v);

         if (_mol != nullptr)
         {
            if (type == QueryMolecule::ATOM_CHARGE)
               _mol->setAtomCharge_Silent(a - 1, v);
            else if (type == QueryMolecule::ATOM_RADICAL)
               _mol->setAtomRadical(a - 1, v);
            else
               _mol->setAtomIsotope(a - 1, v);
         }
         else
         {
            // the line replaces what the atom block said
            _qmol->getAtom(a - 1).removeConstraints(type);
            _andAtom(a - 1, new QAtom(type, v));
         }
      }
   }
   else if (strcmp(tag, "ALS") == 0)
      _readAtomList2000(line);
   else if (strcmp(tag, "SUB") == 0)
   {
      if (_qmol == nullptr)
         throw Error("substitution counts are allowed only for queries");

      int n = _readCount2000(line, tag, 8);
      for (int k = 0; k < n; k++)
      {
         int a, v;
         _readAtomEntry2000(line, where, a, v);

         // -1 asks for no substituents, and -2 for as many as are drawn, which is the degree of
         // the atom now that the bonds are in. 1 to 5 are exact. From 6 up the value is a lower
         // bound, written as a range up to 100. Zero is refused.
         const int type = QueryMolecule::ATOM_SUBSTITUENT_COUNT;
         if (v == -1)
            _andAtom(a - 1, new QAtom(type, 0));
         else if (v == -2)
            _andAtom(a - 1, new QAtom(type, _bmol->getVertex(a - 1).degree()));
         else if (v >= 1 && v <= 5)
            _andAtom(a - 1, new QAtom(type, v, v));
         else if (v >= 6)
            _andAtom(a - 1, new QAtom(type, v, 100));
         else
            throw Error("invalid SUB value: %d", v);
      }
   }
   else if (strcmp(tag, "RBC") == 0)
   {
      if (!_queryFeatureKept("ring bond count is allowed only for queries"))
         return;

      int n = _readCount2000(line, tag, 8);
      for (int k = 0; k < n; k++)
      {
         int a, v;
         _readAtomEntry2000(line, where, a, v);

         // -1 asks for no ring bonds, 2 and 3 are exact, and 4 or more means at least that many,
         // up to 100. The values 0 and 1 are refused, as an atom in a ring has at least two ring
         // bonds.
         if (v == -1)
            _andAtom(a - 1, new QAtom(QueryMolecule::ATOM_RING_BOND_COUNT, 0));
         else if (v == -2)
         {
            // For -2 the ring bonds are counted in the drawing itself, so the result holds for the
            // bonds read so far. It is stored under its own constraint type and not as an ordinary
            // ring bond count.
            const Vertex &vertex = _bmol->getVertex(a - 1);
            int ring_bonds = 0;
            for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
               if (_bmol->getEdgeTopology(vertex.neiEdge(j)) == EDGE_TOPOLOGY_RING)
                  ring_bonds++;
            _andAtom(a - 1, new QAtom(QueryMolecule::ATOM_RING_BONDS_DRAWN, ring_bonds));
         }
         else if (v == 2 || v == 3)
            _andAtom(a - 1, new QAtom(QueryMolecule::ATOM_RING_BOND_COUNT, v, v));
         else if (v >= 4)
            _andAtom(a - 1, new QAtom(QueryMolecule::ATOM_RING_BOND_COUNT, v, 100));
         else
            throw Error("ring bond count = %d makes no sense", v);
      }
   }
   else if (strcmp(tag, "UNS") == 0)
   {
      if (!_queryFeatureKept("unaturated atoms are allowed only for queries"))
         return;

      int n = _readCount2000(line, tag, 8);
      for (int k = 0; k < n; k++)
      {
         int a, f;
         _readAtomEntry2000(line, where, a, f);
         if (f != 0)
            _andAtom(a - 1, new QAtom(QueryMolecule::ATOM_UNSATURATED, 0));
      }
   }
   else if (strcmp(tag, "$3D") == 0)
   {
      if (!_queryFeatureKept("3D features are allowed only for queries"))
         return;

      // The first "M  $3D" line holds just the number of features, and each later one describes
      // one feature and uses up one of that number. Once it has reached 0, a further line is an
      // error.
      if (features_left == -1)
      {
         int n = line.readIntFix(3);
         if (n < 0)
            throw Error("M  $3D: negative count %d", n);
         features_left = n;
         return;
      }
      if (features_left == 0)
         throw Error("3D feature unexpected");
      features_left--;
      _read3dFeature2000(line);
   }
   else if (strcmp(tag, "AAL") == 0)
   {
      // The R-site comes before the count, unlike in the other lists. The pairs that follow are
      // (neighbour, order), with orders from 1 in the file and from 0 in the molecule.
      line.skip(1);
      int rsite = line.readIntFix(3);
      int n = _readCount2000(line, tag, 8);
      _checkAtomNumber(rsite, where);
      for (int k = 0; k < n; k++)
      {
         int a, order;
         _readAtomEntry2000(line, where, a, order);
         if (order < 1 || order > _atoms_num)
            throw Error("M  AAL: attachment order %d is out of range (1 to %d)", order, _atoms_num);
         _bmol->setRSiteAttachmentOrder(rsite - 1, a - 1, order - 1);
      }
   }
   else if (strcmp(tag, "RGP") == 0)
   {
      int n = _readCount2000(line, tag, 8);
      for (int k = 0; k < n; k++)
      {
         int a, g;
         _readAtomEntry2000(line, where, a, g);
         _bmol->allowRGroupOnRSite(a - 1, g);
      }
   }
   else if (strcmp(tag, "LOG") == 0)
   {
      // only the first entry of the line is read
      line.skip(3);
      line.skip(1);
      int g = line.readIntFix(3);
      line.skip(1);
      int if_then = line.readIntFix(3);
      line.skip(1);
      int rest_h = line.readIntFix(3);
      if (!line.isEOF())
         line.skip(1);

      // The number is checked before getRGroup sees it. The occurrence text is then read up to its
      // zero byte and not by the length of the scanner, so it depends on the closing zero that
      // readLine left in _str.
      RGroup &rgroup = _bmol->rgroups.getRGroup(_checkedRGroupNumber(g, where));
      rgroup.if_then = if_then;
      rgroup.rest_h = rest_h;
      _readRGroupOccurrenceRanges(line.curptr(), rgroup.occurrence);
   }
   else if (strcmp(tag, "APO") == 0)
   {
      int n = _readCount2000(line, tag, 8);
      for (int k = 0; k < n; k++)
      {
         int a, v;
         _readAtomEntry2000(line, where, a, v);
         // -1 is another way to write 3. The value is a set of bits, where bit 0 stands for
         // attachment order 1 and bit 1 for order 2: a 2 gives order 2 alone, and a 3 makes the
         // atom an attachment point for both.
         if (v == -1)
            v = 3;
         unsigned int bits = (unsigned int)v;
         for (int order = 1; order <= 32; order++)
            if ((bits >> (order - 1)) & 1u)
               _bmol->addAttachmentPoint(order, a - 1);
      }
   }
   else if (strcmp(tag, "STY") == 0)
   {
      int n = _readCount2000(line, tag, 8);
      for (int k = 0; k < n; k++)
      {
         line.skip(1);
         int s = line.readIntFix(3);
         line.skip(1);
         char type[4];
         line.readCharsFix(3, type);
         type[3] = 0;

         if (s < 1)
            throw Error("M  STY: S-group number %d is out of range", s);
         // Group numbers may come in any order or with gaps. If group 3 is declared first, entries
         // for 1 and 2 are added with type and index -1, which the later lines treat as a group
         // without data.
         while (_sgroup_types.size() < s)
         {
            _sgroup_types.push(-1);
            _sgroup_mapping.push(-1);
         }

         // The type and the index must be read together, since the index counts within the pool of
         // that type. A type without a pool of its own is noted as OTHER and gets no index, so its
         // number stays valid but its lines store nothing.
         int kind = _SGROUP_TYPE_OTHER;
         int index = -1;
         if (strcmp(type, "SUP") == 0)
         {
            kind = _SGROUP_TYPE_SUP;
            index = _bmol->superatoms.add();
         }
         else if (strcmp(type, "DAT") == 0)
         {
            kind = _SGROUP_TYPE_DAT;
            index = _bmol->data_sgroups.add();
         }
         else if (strcmp(type, "SRU") == 0)
         {
            kind = _SGROUP_TYPE_SRU;
            index = _bmol->repeating_units.add();
         }
         else if (strcmp(type, "MUL") == 0)
         {
            kind = _SGROUP_TYPE_MUL;
            index = _bmol->multiple_groups.add();
         }
         else if (strcmp(type, "GEN") == 0)
         {
            kind = _SGROUP_TYPE_GEN;
            index = _bmol->generic_sgroups.add();
         }

         _sgroup_types[s - 1] = kind;
         if (index >= 0)
            _sgroup_mapping[s - 1] = index;
      }
   }
   else if (strcmp(tag, "SAL") == 0 || strcmp(tag, "SBL") == 0 || strcmp(tag, "SDI") == 0 ||
            strcmp(tag, "SDT") == 0 || strcmp(tag, "SDD") == 0 || strcmp(tag, "SCD") == 0 ||
            strcmp(tag, "SED") == 0 || strcmp(tag, "SMT") == 0 || strcmp(tag, "SBV") == 0 ||
            strcmp(tag, "SPA") == 0)
      _readSGroupLine2000(tag, line);
   else if (strcmp(tag, "SCN") == 0)
      _readSGroupConnectivity2000(line);
   else if (strcmp(tag, "MRV") == 0)
      _readSmartsAtom2000(line);
}

void MolfileLoader::_readAlias2000(BufferScanner &line)
{
   // The number follows "A" and two more columns. The label is the whole next line, so it has to
   // be taken from _scanner here, or the caller would read it as a property line.
   line.skip(3);
   int a = line.readIntFix(3);
   _checkAtomNumber(a, "alias");

   _scanner.readLine(_buf, true);
   _preparePseudoAtomLabel(_buf);

   if (_mol != nullptr)
      _mol->setPseudoAtom(a - 1, _buf.data());
   else
      _andAtom(a - 1, new QAtom(QueryMolecule::ATOM_PSEUDO_LABEL, _buf.data()));

   // Marks the atom as settled, so that an "A" atom with an alias passes the check for 'any' atoms
   // at the end of the block.
   _atom_types[a - 1] = _ATOM_PSEUDO;
}

void MolfileLoader::_readAtomList2000(BufferScanner &line)
{
   if (_qmol == nullptr)
      throw Error("atom lists are allowed only for queries");

   line.skip(1);
   int a = line.readIntFix(3);
   int n = line.readIntFix(3);
   line.skip(1);
   // "T" turns the finished list into its opposite, so the atom may be anything but the listed
   // elements. Another character leaves the list as it is.
   char exclusion = line.readChar();
   if (!line.isEOF())
      line.skip(1);

   _checkAtomNumber(a, "M  ALS");
   if (n < 0)
      throw Error("M  ALS: negative count %d", n);

   AutoPtr<QAtom> list;

   for (int k = 0; k < n; k++)
   {
      int rest = _restOf(line);
      if (rest <= 0)
         throw Error("atom list: can not read element #%d", k);

      // Each entry takes four columns, a symbol of up to three characters and a blank. The last
      // one may be cut short by the end of the line, so the buffer starts with blanks and only the
      // characters present are read.
      char c[4] = {' ', ' ', ' ', ' '};
      int got = rest < 4 ? rest : 4;
      line.read(got, c);

      char symbol[4];
      int len = 0;
      if (c[0] != ' ')
      {
         symbol[len++] = c[0];
         if (got > 1 && c[1] != ' ')
         {
            symbol[len++] = c[1];
            if (got > 2 && c[2] != ' ')
               symbol[len++] = c[2];
         }
      }
      symbol[len] = 0;

      if (got == 4 && c[3] != ' ')
         throw Error("atom list: invalid element '%c%c%c%c'", c[0], c[1], c[2], c[3]);

      if (strcmp(symbol, "A") == 0)
      {
         // "A" stands for "not hydrogen" and "Q" for "neither hydrogen nor carbon". Each replaces
         // the list and is not joined to it with OR, which is why neither may share the list with
         // other entries.
         if (n != 1)
            throw Error("'A' inside atom list, if present, must be single");
         list.reset(QAtom::nicht(new QAtom(QueryMolecule::ATOM_ELEMENT, 1)));
      }
      else if (strcmp(symbol, "Q") == 0)
      {
         if (n != 1)
            throw Error("'Q' inside atom list, if present, must be single");
         list.reset(QAtom::und(QAtom::nicht(new QAtom(QueryMolecule::ATOM_ELEMENT, 1)),
                               QAtom::nicht(new QAtom(QueryMolecule::ATOM_ELEMENT, 6))));
      }
      else
         _appendQueryAtom(symbol, list);
   }

   // an empty list fails here with the pointer's own error
   if (exclusion == 'T')
      list.reset(QAtom::nicht(list.release()));

   _andAtom(a - 1, list.release());
}

void MolfileLoader::_readSmartsAtom2000(BufferScanner &line)
{
   int a;
   // a short line ends quietly
   try
   {
      line.skip(1);
      char subtag[4];
      line.readCharsFix(3, subtag);
      subtag[3] = 0;
      // Of the "MRV" lines only those with the "SMA" subtag are used; the others are skipped
      // without an error.
      if (strcmp(subtag, "SMA") != 0)
         return;

      if (!_queryFeatureKept("SMARTS notation allowed only for query molecules"))
         return;

      line.skip(1);
      a = line.readIntFix(3);
      line.skip(1);
   }
   catch (Scanner::Error &)
   {
      return;
   }

   _checkAtomNumber(a, "M  MRV SMA");

   TAVREL_POOL_LOCAL(QueryMolecule, fragment);
   // The rest of the line is parsed as a SMARTS pattern into a molecule of its own. Errors from
   // here on are not swallowed as a short line is: a bad pattern, or one with more or fewer atoms
   // than one, fails the load.
   BufferScanner smarts(line.curptr(), _restOf(line));
   SmilesLoader loader(smarts);
   loader.smarts_mode = true;
   loader.loadQueryMolecule(fragment);

   if (fragment.vertexCount() != 1)
      throw Error("expected 1 atom in SMARTS expression, got %d", fragment.vertexCount());

   // Replaces the whole condition of the atom and does not add to it, so the element and charge
   // from the atom block are gone. The atom is released from the fragment first, so that it has
   // one owner when the fragment goes away.
   _qmol->resetAtom(a - 1, fragment.releaseAtom(fragment.vertexBegin()));
}

// Finds the group in the pool that belongs to its type. The index must be valid: the caller
// returns early when it is negative, as it is for numbers that were skipped over in the "M  STY"
// lines.
BaseMolecule::SGroup &MolfileLoader::_sgroupByKind(int kind, int index)
{
   switch (kind)
   {
   case _SGROUP_TYPE_SUP:
      return _bmol->superatoms.at(index);
   case _SGROUP_TYPE_DAT:
      return _bmol->data_sgroups.at(index);
   case _SGROUP_TYPE_SRU:
      return _bmol->repeating_units.at(index);
   case _SGROUP_TYPE_MUL:
      return _bmol->multiple_groups.at(index);
   case _SGROUP_TYPE_GEN:
      return _bmol->generic_sgroups.at(index);
   default:
      throw Error("internal: bad sgroup type");
   }
}

void MolfileLoader::_readSGroupLine2000(const char *tag, BufferScanner &line)
{
   char where[8];
   snprintf(where, sizeof(where), "M  %s", tag);

   line.skip(1);
   int s = line.readIntFix(3);
   // Passes only numbers up to the highest one declared so far. A number in a gap passes too, but
   // its type is -1 and its index negative, so the branches below leave it alone.
   _checkSGroupNumber(s, where);

   int kind = _sgroup_types[s - 1];
   int index = _sgroup_mapping[s - 1];

   if (strcmp(tag, "SAL") == 0 || strcmp(tag, "SBL") == 0 || strcmp(tag, "SDI") == 0)
   {
      // The second letter tells the three tags apart: "D" in SDI, "B" in SBL and "A" in SAL. SDI
      // passes width 0 because its coordinates are separated by blanks and have no fixed columns.
      bool sdi = tag[1] == 'D';
      int n = _readCount2000(line, tag, sdi ? 0 : 4);
      if (index < 0)
         return;
      BaseMolecule::SGroup &sgroup = _sgroupByKind(kind, index);

      if (sdi)
      {
         if (n != 4)
            return;
         float v[4];
         for (int k = 0; k < 4; k++)
         {
            line.skipSpace();
            v[k] = line.readFloat();
         }
         // Adds one bracket, a pair of points, to the group. Repeated SDI lines therefore add up,
         // and one with a count other than 4 is skipped.
         Vec2f(&bracket)[2] = sgroup.brackets.push();
         bracket[0].set(v[0], v[1]);
         bracket[1].set(v[2], v[3]);
         return;
      }

      bool bonds = tag[1] == 'B';
      for (int k = 0; k < n; k++)
      {
         line.skip(1);
         int number = line.readIntFix(3);
         if (bonds)
         {
            _checkBondNumber(number, where);
            sgroup.bonds.push(number - 1);
         }
         else
         {
            _checkAtomNumber(number, where);
            sgroup.atoms.push(number - 1);
         }
      }
      return;
   }

   if (strcmp(tag, "SPA") == 0)
   {
      // The count is checked before the type, so a broken line fails even when the group is no
      // multiple group and the line would have been ignored.
      int n = _readCount2000(line, tag, 4);
      if (kind != _SGROUP_TYPE_MUL)
         return;
      BaseMolecule::MultipleGroup &group = _bmol->multiple_groups.at(index);
      for (int k = 0; k < n; k++)
      {
         line.skip(1);
         int a = line.readIntFix(3);
         _checkAtomNumber(a, where);
         group.parent_atoms.push(a - 1);
      }
      return;
   }

   if (strcmp(tag, "SBV") == 0)
   {
      if (kind != _SGROUP_TYPE_SUP)
         return;
      line.skip(1);
      int b = line.readIntFix(3);
      _checkBondNumber(b, where);
      line.skipSpace();
      float x = line.readFloat();
      line.skipSpace();
      float y = line.readFloat();
      BaseMolecule::Superatom &sup = _bmol->superatoms.at(index);
      sup.attachment_bond = b - 1;
      sup.bond_vector.set(x, y);
      return;
   }

   // the text of the line follows one blank
   if (!line.isEOF())
      line.skip(1);

   if (strcmp(tag, "SMT") == 0)
   {
      if (kind == _SGROUP_TYPE_SUP)
         _bmol->superatoms.at(index).label.readString(line.curptr(), true);
      else if (kind == _SGROUP_TYPE_SRU)
         _bmol->repeating_units.at(index).subscript.readString(line.curptr(), true);
      else if (kind == _SGROUP_TYPE_MUL)
      {
         line.skipSpace();
         _bmol->multiple_groups.at(index).multiplier = line.readInt();
      }
      return;
   }

   if (kind != _SGROUP_TYPE_DAT)
      return;
   BaseMolecule::DataSGroup &dsg = _bmol->data_sgroups.at(index);

   if (strcmp(tag, "SDT") == 0)
   {
      // A repeated line for the same group continues the name. The old closing zero is removed
      // first, or the new text would be hidden behind it. At most 30 characters are taken from one
      // line, and blanks at the end are dropped.
      Array<char> &name = dsg.field_name;
      while (name.size() > 0 && name.top() == 0)
         name.pop();
      int n = _restOf(line);
      if (n > 30)
         n = 30;
      const char *text = line.curptr();
      for (int k = 0; k < n; k++)
         name.push(text[k]);
      // a name of blanks only is an empty name
      while (name.size() > 0 && name.top() == ' ')
         name.pop();
      name.push(0);
   }
   else if (strcmp(tag, "SDD") == 0)
      _readSGroupDisplay(line, dsg);
   else
   {
      // SCD, SED
      Array<char> &data = dsg.data;
      // SCD and SED lines pile up into one text, so the old closing zero goes first. SCD text
      // keeps its trailing blanks, because the value may go on in the next line. SED ends a value:
      // its own trailing blanks are cut, but not those before start, and a line feed follows.
      while (data.size() > 0 && data.top() == 0)
         data.pop();
      int start = data.size();
      int n = _restOf(line);
      const char *text = line.curptr();
      for (int k = 0; k < n; k++)
         data.push(text[k]);
      if (tag[1] == 'E')
      {
         while (data.size() > start && data.top() == ' ')
            data.pop();
         data.push('\n');
      }
      data.push(0);
   }
}

void MolfileLoader::_readSGroupConnectivity2000(BufferScanner &line)
{
   int n = line.readIntFix(3);
   if (n < 0)
      throw Error("M  SCN: negative count %d", n);

   for (int k = 0; k < n; k++)
   {
      // " sss" and a blank before at least the two letters
      if (_restOf(line) < 7)
         throw Error("M  SCN: %d entries announced, the line holds fewer", n);
      // A full entry is eight columns: a blank, the number, a blank and a field of three letters.
      // The last one may stop after two letters, which is why seven characters were enough above.
      line.skip(1);
      int s = line.readIntFix(3);
      _checkSGroupNumber(s, "M  SCN");
      line.skip(1);

      char conn[4] = {0, 0, 0, 0};
      int got = _restOf(line) < 3 ? _restOf(line) : 3;
      line.read(got, conn);

      // The letters are judged for repeating units alone. For other groups the entry is still
      // read, so that the next one starts in the right place, but its content does not matter.
      if (_sgroup_types[s - 1] == _SGROUP_TYPE_SRU)
      {
         int connectivity;
         if (conn[0] == 'H' && conn[1] == 'H')
            connectivity = BaseMolecule::RU_HEAD_TO_HEAD;
         else if (conn[0] == 'H' && conn[1] == 'T')
            connectivity = BaseMolecule::RU_HEAD_TO_TAIL;
         else if (conn[0] == 'E' && conn[1] == 'U')
            connectivity = BaseMolecule::RU_EITHER;
         else
         {
            char two[3] = {conn[0], conn[1], 0};
            throw Error("Undefined Sgroup connectivity: '%s'", two);
         }
         _bmol->repeating_units.at(_sgroup_mapping[s - 1]).connectivity = connectivity;
      }

      // the line ended right after the letters
      if (got < 3 && k < n - 1)
         throw Error("Unexpected end of M SCN");
   }
}

// --- shared by both dialects -------------------------------------------------------------------------------------

// A query feature met while loading a plain molecule either fails the load
// or, when the caller asked for it, is dropped without a word.
bool MolfileLoader::_queryFeatureKept(const char *message)
{
   // Callers that get false must leave the line without storing anything, because the constraints
   // go to _qmol, which is null then.
   if (_qmol != nullptr)
      return true;
   if (ignore_noncritical_query_features)
      return false;
   throw Error("%s", message);
}

// Both ctab versions share the bond type numbers 1-8; a query gets the
// matching condition tree, a plain molecule only the plain orders.
int MolfileLoader::_addBondOfOrder(int beg, int end, int order, int topology)
{
   // Orders 1 to 4 are stored as they are, with 4 for aromatic. Topology has no effect on this
   // branch. The atom numbers come in from 1 and must have been checked by the caller.
   if (_mol != nullptr)
   {
      switch (order)
      {
      case 1:
      case 2:
      case 3:
      case 4:
         return _mol->addBond_Silent(beg - 1, end - 1, order);
      case 5:
         throw Error("'single or double' bonds are allowed only for queries");
      case 6:
         throw Error("'single or aromatic' bonds are allowed only for queries");
      case 7:
         throw Error("'double or aromatic' bonds are allowed only for queries");
      case 8:
         throw Error("'any' bonds are allowed only for queries");
      default:
         throw Error("unknown bond type: %d", order);
      }
   }
   else
   {
      AutoPtr<QBond> qb;
      switch (order)
      {
      case 1:
      case 2:
      case 3:
      case 4:
         qb.reset(new QBond(QueryMolecule::BOND_ORDER, order));
         break;
      case 5:
         // the shape the writers recognise
         qb.reset(QBond::und(QBond::nicht(new QBond(QueryMolecule::BOND_ORDER, AROMATIC_BOND_ORDER)),
                             QBond::oder(new QBond(QueryMolecule::BOND_ORDER, 1),
                                         new QBond(QueryMolecule::BOND_ORDER, 2))));
         break;
      case 6:
         qb.reset(QBond::oder(new QBond(QueryMolecule::BOND_ORDER, 1),
                              new QBond(QueryMolecule::BOND_ORDER, AROMATIC_BOND_ORDER)));
         break;
      case 7:
         qb.reset(QBond::oder(new QBond(QueryMolecule::BOND_ORDER, 2),
                              new QBond(QueryMolecule::BOND_ORDER, AROMATIC_BOND_ORDER)));
         break;
      case 8:
         // An "any" bond is a QBond without a condition. It must still be an object, since the
         // topology below may be joined to it.
         qb.reset(new QBond());
         break;
      default:
         throw Error("unknown bond type: %d", order);
      }

      // 1 asks for a ring bond, and another value than 0 or 1 is taken as a chain bond. The
      // condition is joined with AND, so the order has to match as well.
      if (topology != 0)
         qb.reset(QBond::und(qb.release(), new QBond(QueryMolecule::BOND_TOPOLOGY,
                                                     topology == 1 ? EDGE_TOPOLOGY_RING : EDGE_TOPOLOGY_CHAIN)));

      return _qmol->addBond(beg - 1, end - 1, qb.release());
   }
}

// Returns a new condition that the caller owns, or null for a kind without one of its own. number
// counts for elements only and label for pseudo-atoms only.
MolfileLoader::QAtom *MolfileLoader::_queryAtomOfKind(int kind, int number, const char *label)
{
   AutoPtr<QAtom> qa;
   switch (kind)
   {
   case _ATOM_ELEMENT:
      return new QAtom(QueryMolecule::ATOM_ELEMENT, number);
   case _ATOM_PSEUDO:
      return new QAtom(QueryMolecule::ATOM_PSEUDO_LABEL, label);
   case _ATOM_R:
      return new QAtom(QueryMolecule::ATOM_RSITE, 0);
   case _ATOM_A:
      return QAtom::nicht(new QAtom(QueryMolecule::ATOM_ELEMENT, 1));
   case _ATOM_Q:
      return QAtom::und(QAtom::nicht(new QAtom(QueryMolecule::ATOM_ELEMENT, 1)),
                        QAtom::nicht(new QAtom(QueryMolecule::ATOM_ELEMENT, 6)));
   case _ATOM_X:
   {
      static const int halogens[] = {9, 17, 35, 53, 85};
      qa.reset(new QAtom(QueryMolecule::ATOM_ELEMENT, halogens[0]));
      for (int k = 1; k < 5; k++)
         qa.reset(QAtom::oder(qa.release(), new QAtom(QueryMolecule::ATOM_ELEMENT, halogens[k])));
      return qa.release();
   }
   default: // atom lists are built from their own lines
      return nullptr;
   }
}

void MolfileLoader::_appendQueryAtom(const char *text, AutoPtr<QAtom> &atom)
{
   // Adds one alternative to a list. The first call finds an empty pointer and starts the list,
   // later ones join with OR, so "N" and "O" give "N or O". A text that is no element becomes a
   // pseudo-atom label and not an error.
   int element = Element::fromString2(text);
   AutoPtr<QAtom> constraint;
   if (element > 0)
      constraint.reset(new QAtom(QueryMolecule::ATOM_ELEMENT, element));
   else
      constraint.reset(new QAtom(QueryMolecule::ATOM_PSEUDO_LABEL, text));

   if (atom.get() == nullptr)
      atom.reset(constraint.release());
   else
      atom.reset(QAtom::oder(atom.release(), constraint.release()));
}

void MolfileLoader::_preparePseudoAtomLabel(Array<char> &label)
{
   // strlen below needs the closing zero, so one is added if the buffer lacks it.
   if (label.size() == 0 || label.top() != 0)
      label.push(0);

   int len = (int)strlen(label.data());
   if (len >= 2 && label[0] == '\'' && label[len - 1] == '\'')
   {
      // The last quote goes first; removing the front one first would shift the other to a
      // different index. A label of two quotes is empty after this and is refused below.
      label.remove(len - 1);
      label.remove(0);
      len -= 2;
   }

   if (len == 0)
      throw Error("empty pseudo-atom");
}

void MolfileLoader::_readSGroupDisplay(BufferScanner &scanner, BaseMolecule::DataSGroup &dsg)
{
   float x = scanner.readFloatFix(10);
   float y = scanner.readFloatFix(10);
   dsg.display_pos.set(x, y);
   scanner.skip(4);

   // Anything but "A" counts as detached, while the next two flags are set by one letter each and
   // otherwise keep their value. The three characters stand side by side, so each readChar is
   // needed to reach the next.
   dsg.detached = scanner.readChar() != 'A';
   if (scanner.readChar() == 'R')
      dsg.relative = true;
   if (scanner.readChar() == 'U')
      dsg.display_units = true;

   // "   ALL  1       " and the one-digit position code; a writer puts 0
   // there too
   if (_restOf(scanner) >= 17)
   {
      scanner.skip(16);
      char c = scanner.readChar();
      if (_isDigit(c))
         dsg.position_code = c - '0';
   }
}

void MolfileLoader::_readRGroupOccurrenceRanges(const char *text, Array<int> &ranges)
{
   // -1 marks a bound that has not been read. The add_ values turn the open comparisons into
   // closed ranges once both bounds are known.
   int beg = -1, end = -1, add_beg = 0, add_end = 0;

   for (const char *p = text;; p++)
   {
      char c = *p;
      if (c == 0 || c == ',')
      {
         if (beg != -1 || end != -1)
         {
            int lo, hi;
            if (end == -1)
               lo = hi = beg;
            else
            {
               lo = beg + add_beg;
               hi = end + add_end;
            }
            // Packs the range with the low bound in the upper 16 bits. "1-3" gives 1 and 3, as the
            // dash itself is skipped. ">0" sets the end to 65535 and adds 1 to the start, giving 1
            // to 65535. "<5" starts at 0 and takes 1 off the end, giving 0 to 4. A single "2"
            // gives 2 to 2.
            ranges.push((int)((((unsigned int)lo & 0xFFFFu) << 16) | ((unsigned int)hi & 0xFFFFu)));
         }
         if (c == 0)
            break;
         beg = end = -1;
         add_beg = add_end = 0;
      }
      else if (c == '>')
      {
         end = 0xFFFF;
         add_beg = 1;
      }
      else if (c == '<')
      {
         beg = 0;
         add_end = -1;
      }
      else if (_isDigit(c))
      {
         // bounds beyond 16 bits mean no bound
         int value = 0;
         while (true)
         {
            if (value < 0xFFFF)
            {
               value = value * 10 + (*p - '0');
               if (value > 0xFFFF)
                  value = 0xFFFF;
            }
            if (!_isDigit(p[1]))
               break;
            p++;
         }
         if (beg == -1)
            beg = value;
         else
            end = value;
      }
   }
}

void MolfileLoader::_andAtom(int atom, QAtom *constraint)
{
   // Takes ownership of constraint and joins it to the present condition of the atom. Holding both
   // trees in AutoPtr first means that neither is lost if a step before the join throws. The atom
   // is without a condition between release and reset.
   AutoPtr<QAtom> added(constraint);
   AutoPtr<QAtom> old(_qmol->releaseAtom(atom));
   _qmol->resetAtom(atom, QAtom::und(old.release(), added.release()));
}

void MolfileLoader::_andBond(int bond, QBond *constraint)
{
   // The same exchange for a bond: own the new condition, take the old one out, and put the joined
   // tree back.
   AutoPtr<QBond> added(constraint);
   AutoPtr<QBond> old(_qmol->releaseBond(bond));
   _qmol->resetBond(bond, QBond::und(old.release(), added.release()));
}

void MolfileLoader::_checkAtomNumber(int number, const char *where)
{
   // Numbers in the file start at 1, so 0 is refused along with numbers beyond the count. The
   // limit is the count of the current table, which is why a fragment needs its own loader.
   if (number < 1 || number > _atoms_num)
      throw Error("%s: atom number %d is out of range (1 to %d)", where, number, _atoms_num);
}

void MolfileLoader::_checkBondNumber(int number, const char *where)
{
   if (number < 1 || number > _bonds_num)
      throw Error("%s: bond number %d is out of range (1 to %d)", where, number, _bonds_num);
}

void MolfileLoader::_checkSGroupNumber(int number, const char *where)
{
   // The limit is what the "M  STY" lines have declared up to now, and not a count from the
   // header, so an S-group line that comes before its declaration fails here.
   if (number < 1 || number > _sgroup_types.size())
      throw Error("%s: S-group number %d is out of range (1 to %d)", where, number, _sgroup_types.size());
}

int MolfileLoader::_checkedRGroupNumber(int number, const char *where)
{
   if (number < 1 || number > _MAX_RGROUP_NUMBER)
      throw Error("%s: R-group number %d is out of range (1 to %d)", where, number, (int)_MAX_RGROUP_NUMBER);
   return number;
}

int MolfileLoader::_getElement(const char *symbol)
{
   char buf[4];
   int len = 0;
   for (; symbol[len] != 0 && symbol[len] != ' '; len++)
   {
      // Up to three letters fit into buf with the closing zero. A fourth character, a digit or a
      // sign means that the label is no element.
      if (len >= 3 || !_isLetter(symbol[len]))
         return -1;
      char c = symbol[len];
      // Brings the symbol to the usual form, first letter large and the rest small, so "CL" and
      // "cl" are both looked up as "Cl".
      if (len == 0)
         buf[len] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
      else
         buf[len] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
   }
   buf[len] = 0;
   if (len == 0)
      return -1;
   return Element::fromString2(buf);
}

// Trims in place: the result points into the given buffer, past the leading blanks, and so lives
// no longer than the buffer. Text of blanks only becomes an empty string, which the atom reader
// reports as an empty label.
char *MolfileLoader::_strtrim(char *text)
{
   while (*text == ' ')
      text++;
   int len = (int)strlen(text);
   while (len > 0 && text[len - 1] == ' ')
      text[--len] = 0;
   return text;
}

void MolfileLoader::_convertCharge(int code, int &charge, int &radical)
{
   // Apart from 4, the charge is 4 minus the code: 3 gives +1 and 5 gives -1. Code 4 is an
   // uncharged doublet radical. For 0 and unknown codes neither output is written, so the caller
   // has to set both to 0 first.
   switch (code)
   {
   case 1:
      charge = 3;
      break;
   case 2:
      charge = 2;
      break;
   case 3:
      charge = 1;
      break;
   case 4:
      radical = 2;
      break;
   case 5:
      charge = -1;
      break;
   case 6:
      charge = -2;
      break;
   case 7:
      charge = -3;
      break;
   default:
      break;
   }
}

int MolfileLoader::_asc_cmp_cb(int &v1, int &v2, void *)
{
   return v2 - v1;
}

bool MolfileLoader::_startsWith(const Array<char> &line, const char *prefix)
{
   int n = (int)strlen(prefix);
   int len = line.size();
   // Works with or without a closing zero in the array, and a line shorter than the prefix is no
   // match, so memcmp stays inside the text.
   if (len > 0 && line[len - 1] == 0)
      len--;
   return len >= n && memcmp(line.data(), prefix, (size_t)n) == 0;
}

bool MolfileLoader::_parseInt(const char *&p, int &value)
{
   const char *q = p;
   while (*q == ' ' || *q == '\t')
      q++;
   bool negative = false;
   if (*q == '+' || *q == '-')
   {
      negative = *q == '-';
      q++;
   }
   if (!_isDigit(*q))
      return false;
   // The sum stops growing once it has passed INT_MAX, so it fits long long however many digits
   // follow, and is then cut to INT_MAX. The remaining digits are still consumed. p moves only on
   // success, so a caller can try another reading from the same place.
   long long v = 0;
   for (; _isDigit(*q); q++)
      if (v <= INT_MAX)
         v = v * 10 + (*q - '0');
   if (v > INT_MAX)
      v = INT_MAX;
   value = negative ? -(int)v : (int)v;
   p = q;
   return true;
}

// --- post-load ---------------------------------------------------------------------------------------------------

void MolfileLoader::_postLoad()
{
   // The stores index these by bond: a target that held bonds before this
   // table (loadCtab3000) must not send them past the end.
   while (_ignore_cistrans.size() < _bmol->edgeEnd())
      _ignore_cistrans.push(0);
   while (_sensible_bond_directions.size() < _bmol->edgeEnd())
      _sensible_bond_directions.push(0);
   while (_stereo_care_bonds.size() < _bmol->edgeEnd())
      _stereo_care_bonds.push(0);

   // 1. R-site attachment orders the file left open
   for (int i = _bmol->vertexBegin(); i != _bmol->vertexEnd(); i = _bmol->vertexNext(i))
   {
      if (!_bmol->isRSite(i))
         continue;

      const Vertex &vertex = _bmol->getVertex(i);
      int degree = vertex.degree();

      if (degree == 1)
      {
         // With one neighbour there is just one possible order, so it is filled in unless an "M
         // AAL" line already gave it.
         if (_bmol->getRSiteAttachmentPointByOrder(i, 0) == -1)
            _bmol->setRSiteAttachmentOrder(i, vertex.neiVertex(vertex.neiBegin()), 0);
      }
      else if (degree == 2)
      {
         if (_bmol->getRSiteAttachmentPointByOrder(i, 0) == -1 || _bmol->getRSiteAttachmentPointByOrder(i, 1) == -1)
         {
            int first = vertex.neiBegin();
            // The neighbour with the smaller index gets order 0. If even one of the two orders is
            // missing, both are set again, so a half-stated order does not survive.
            int a = vertex.neiVertex(first);
            int b = vertex.neiVertex(vertex.neiNext(first));
            _bmol->setRSiteAttachmentOrder(i, a < b ? a : b, 0);
            _bmol->setRSiteAttachmentOrder(i, a < b ? b : a, 1);
         }
      }
      else if (degree > 2)
      {
         // As with two neighbours, one gap is enough to assign the orders of all neighbours
         // afresh; a site that has them all is left as the file states it.
         bool missing = false;
         for (int k = 0; k < degree; k++)
            if (_bmol->getRSiteAttachmentPointByOrder(i, k) == -1)
               missing = true;
         if (!missing)
            continue;

         TAVREL_POOL_LOCAL(Array<int>, neighbors);
         neighbors.clear();
         for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
            neighbors.push(vertex.neiVertex(j));
         neighbors.qsort(_asc_cmp_cb, nullptr);
         for (int k = 0; k < neighbors.size(); k++)
            _bmol->setRSiteAttachmentOrder(i, neighbors[k], k);
      }
   }

   // 2. hydrogen counts of a plain molecule
   if (_mol != nullptr)
   {
      // The code is the count plus one, so 1 states zero hydrogens and 3 states two. A code of 0
      // leaves the atom's hydrogens to be worked out.
      for (int i = 0; i < _atoms_num; i++)
         if (_hcount[i] > 0)
            _mol->setImplicitH(i, _hcount[i] - 1);
   }

   // 3. stereo care and hydrogen counts of a query
   if (_qmol != nullptr)
   {
      for (int b = _qmol->edgeBegin(); b != _qmol->edgeEnd(); b = _qmol->edgeNext(b))
      {
         // A bond whose cis-trans the file leaves open cannot ask for care. Otherwise care comes
         // from the bond's own mark or from marks on both of its atoms; one marked atom is not
         // enough. It is kept only where the geometry allows cis-trans at all.
         if (_ignore_cistrans[b] != 0)
            continue;
         const Edge &edge = _qmol->getEdge(b);
         bool care = _stereo_care_bonds[b] != 0;
         if (edge.begin < _stereo_care_atoms.size() && edge.end < _stereo_care_atoms.size() &&
             _stereo_care_atoms[edge.begin] != 0 && _stereo_care_atoms[edge.end] != 0)
            care = true;
         if (care && MoleculeCisTrans::isGeomStereoBond(*_qmol, b, nullptr, true))
            _qmol->setBondStereoCare(b, true);
      }

      for (int i = 0; i < _atoms_num; i++)
      {
         if (_hcount[i] <= 0)
            continue;

         const Vertex &vertex = _qmol->getVertex(i);
         // The query count includes hydrogens drawn as atoms, but the file's code does not, so
         // these are added. With one drawn, code 1 means exactly 1 hydrogen and code 3 means at
         // least 1 + 3 - 1 = 3, with 100 as the upper end.
         int explicit_h = 0;
         for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
            if (_qmol->getAtomNumber(vertex.neiVertex(j)) == 1)
               explicit_h++;

         if (_hcount[i] == 1)
            _andAtom(i, new QAtom(QueryMolecule::ATOM_H_COUNT, explicit_h));
         else
            _andAtom(i, new QAtom(QueryMolecule::ATOM_H_COUNT, explicit_h + _hcount[i] - 1, 100));
      }
   }

   // 4. "either" bonds: at a double bond they cancel its cis-trans
   for (int b = 0; b < _bonds_num; b++)
   {
      if (_bmol->getBondDirection(b) != BaseMolecule::BOND_DIR_EITHER)
         continue;

      // The mark stands on the double bond itself: its geometry is ignored, and the mark counts as
      // used. This has to happen before the check of unused marks and before cis_trans.build reads
      // _ignore_cistrans.
      if (MoleculeCisTrans::isGeomStereoBond(*_bmol, b, nullptr, true))
      {
         _ignore_cistrans[b] = 1;
         _sensible_bond_directions[b] = 1;
         continue;
      }

      // Otherwise the mark stands on a neighbouring bond. Double bonds at its begin atom are
      // searched, and the first that could have cis-trans loses it. If there is none, the mark
      // stays unused here and may still describe a stereocentre.
      const Vertex &vertex = _bmol->getVertex(_bmol->getEdge(b).begin);
      for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
      {
         int c = vertex.neiEdge(j);
         if (MoleculeCisTrans::isGeomStereoBond(*_bmol, c, nullptr, true))
         {
            _ignore_cistrans[c] = 1;
            _sensible_bond_directions[b] = 1;
            break;
         }
      }
   }

   // 5, 6. stereocentres and allene centres from the wedges
   _bmol->stereocenters.buildFromBonds(ignore_stereochemistry_errors, _sensible_bond_directions.data());
   // Both calls get the same array of used directions, which the check in step 9 reads, so they
   // must come before it.
   _bmol->allene_stereo.buildFromBonds(ignore_stereochemistry_errors, _sensible_bond_directions.data());

   // 7. without the chiral flag the drawing shows relative configuration
   if (!_chiral)
   {
      // Without the flag, absolute centres all move into one AND group, number 1. Marks from the
      // file are set after this, so they are not overwritten.
      MoleculeStereocenters &centers = _bmol->stereocenters;
      for (int pos = centers.begin(); pos != centers.end(); pos = centers.next(pos))
      {
         int atom = centers.getAtomIndex(pos);
         if (centers.getType(atom) == MoleculeStereocenters::STEREO_TYPE_ABS)
            centers.setType(atom, MoleculeStereocenters::STEREO_TYPE_AND, 1);
      }
   }

   // 8. enhanced stereo of the file wins; a 3D file without wedges states
   // its centres by its coordinates, which are read later
   _enhanced_stereo_pending = _bmol->stereocenters.size() == 0 && BaseMolecule::hasZCoord(*_bmol);
   for (int i = 0; i < _atoms_num && !_enhanced_stereo_pending; i++)
   {
      // When the marks are pending the loop does not run at all, since without centres the first
      // mark would raise an error. _applyPendingEnhancedStereo repeats the same test later.
      if (_stereocenter_types[i] <= 0)
         continue;
      if (_bmol->stereocenters.getType(i) != 0)
         _bmol->stereocenters.setType(i, _stereocenter_types[i], _stereocenter_groups[i]);
      else if (!ignore_stereochemistry_errors)
         throw Error("stereo type specified for atom #%d, but the bond directions does not say that it is a "
                     "stereocenter",
                     i);
   }

   // 9. every mark must have served something
   if (!ignore_stereochemistry_errors)
      for (int b = 0; b < _bonds_num; b++)
         if (_bmol->getBondDirection(b) != 0 && _sensible_bond_directions[b] == 0)
            throw Error("direction of bond #%d makes no sense", b);

   // 10. cis-trans from the coordinates
   _bmol->cis_trans.build(_ignore_cistrans.data());

   // 11. a group with members and no logic occurs at least once
   MoleculeRGroups &rgroups = _bmol->rgroups;
   for (int n = 1; n <= rgroups.getRGroupCount(); n++)
   {
      // The pushed range is 1 to 65535 in the packing of _readRGroupOccurrenceRanges. A group
      // without fragments, perhaps known only from an R-site, keeps an empty list.
      RGroup &rgroup = rgroups.getRGroup(n);
      if (rgroup.occurrence.size() == 0 && rgroup.fragments.size() > 0)
         rgroup.occurrence.push((1 << 16) | 0xFFFF);
   }

   // 12.
   _bmol->have_xyz = true;
}

// --- V2000 R-group blocks ----------------------------------------------------------------------------------------

void MolfileLoader::_readRGroups2000()
{
   while (!_scanner.isEOF())
   {
      // Lines outside the "$RGP" blocks are passed over. Reading ends at "$END MOL", or at the end
      // of the input if that line is absent.
      _scanner.readLine(_str, true);

      if (_startsWith(_str, "$END MOL"))
         return;
      if (!_startsWith(_str, "$RGP"))
         continue;

      // the number stands on a line of its own, possibly after blank lines
      _scanner.skipSpace();
      _scanner.readLine(_str, true);
      BufferScanner number_line(_str.data(), _str.size() - 1);
      number_line.skipSpace();
      int number = number_line.readInt();
      RGroup &rgroup = _bmol->rgroups.getRGroup(_checkedRGroupNumber(number, "$RGP"));

      while (!_scanner.isEOF())
      {
         _scanner.readLine(_str, true);

         if (_startsWith(_str, "$END RGP"))
            break;
         if (!_startsWith(_str, "$CTAB"))
            continue;

         // neu() makes the fragment on the same side, plain or query, as the main molecule. A
         // second loader on the same scanner is used because the main one still needs its own
         // counts and per-atom arrays for its _postLoad, which runs after this.
         AutoPtr<BaseMolecule> fragment(_bmol->neu());
         MolfileLoader loader(_scanner);
         loader._bmol = fragment.get();
         if (_qmol != nullptr)
            loader._qmol = &fragment->asQueryMolecule();
         else
            loader._mol = &fragment->asMolecule();

         // A fragment has no name lines, so reading starts at the counts line. Each fragment gets
         // its own _postLoad, as its stereo and hydrogen counts depend on its own graph alone.
         loader._readCtabHeader();
         loader._readCtab2000();
         loader._postLoad();

         // AutoPtr gives the fragment up only after add has succeeded, so it is still freed if add
         // throws. From then on the R-group owns it.
         rgroup.fragments.add(fragment.get());
         fragment.release();
      }
   }
}

} // namespace tavrel
