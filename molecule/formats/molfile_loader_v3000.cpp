/*
 * Reads a V3000 connection table from _scanner into a plain or a query molecule. _readCtab3000
 * drives the work: counts first, then atoms, bonds, and the optional collection and S-group
 * blocks, with _readMultiString joining continued lines into _str for the readers of single
 * entries. _readRGroups3000 starts a nested loader on the same scanner for each fragment and runs
 * _readCtab3000 and _postLoad on it. Atom and bond numbers are 1-based in the file and zero-based
 * once stored. The buffers _buf, _str, _word and _item are shared, so a pointer into one lasts
 * only until the next reader fills it.
 */
#include <climits>
#include <cstdio>
#include <cstring>

#include "foundation/scanner.h"
#include "molecule/c_locale_chars.h"
#include "molecule/elements.h"
#include "molecule/formats/molfile_loader.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"

namespace tavrel
{

namespace
{
   inline bool _is(const char *a, const char *b)
   {
      return strcmp(a, b) == 0;
   }
} // namespace

// --- logical lines -----------------------------------------------------------------------------------------------

void MolfileLoader::_readMultiString(Array<char> &out)
{
   // Builds one logical line: the "M  V30 " prefix is cut from each physical line, and a trailing
   // '-' is dropped and means that the next line continues it. "M  V30 1 C 0 -" followed by "M
   // V30 0 0 0" gives "1 C 0 0 0 0". out must not be _buf, which is refilled on each pass.
   out.clear();

   while (true)
   {
      _scanner.readLine(_buf, true);
      int len = _buf.size() - 1;
      if (len < 7 || strncmp(_buf.data(), "M  V30 ", 7) != 0)
         throw Error("error reading multi-string in CTAB v3000");

      const char *text = _buf.data() + 7;
      len -= 7;
      // With nothing after the prefix there is no last character to look at, so such a line adds
      // nothing and ends the string.
      bool more = len > 0 && text[len - 1] == '-';
      if (more)
         len--;
      for (int k = 0; k < len; k++)
         out.push(text[k]);
      if (!more)
         break;
   }

   // Callers rely on this zero: they pass size() - 1 as the length or use the data as a C string.
   out.push(0);
}

int MolfileLoader::_readListCount3000(BufferScanner &line, const char *what)
{
   // Steps over the opening parenthesis without checking it and leaves the scanner at the first
   // element: for "(3 5 6 7)" it returns 3 and the caller then reads 5, 6 and 7.
   line.skip(1);
   int n = line.readInt1();
   if (n < 0)
      throw Error("%s: negative count %d", what, n);
   return n;
}

void MolfileLoader::_skipValue3000(BufferScanner &line)
{
   // Moves past the value of a property that is not used, so that the caller's loop meets the next
   // key. A value is a parenthesised list, a quoted string or a bare word, told apart by its first
   // character. A missing value at the end of the line is accepted.
   if (line.isEOF())
      return;

   int c = line.lookNext();
   if (c == '(')
   {
      // Depth is counted so that an inner list does not end the outer one: "(3 1 (2 4 5) 7)" goes
      // 1, 2, 1, 0 and stops at the last parenthesis.
      int depth = 0;
      while (!line.isEOF())
      {
         char d = line.readChar();
         if (d == '(')
            depth++;
         else if (d == ')' && --depth == 0)
            break;
      }
   }
   else if (c == '"')
   {
      // The opening quote has to be passed first, or the loop would take it for the closing one.
      line.skip(1);
      while (!line.isEOF() && line.readChar() != '"')
         ;
   }
   else
   {
      while (!line.isEOF() && !isCLocaleSpace(line.lookNext()))
         line.skip(1);
   }
}

// --- connection table --------------------------------------------------------------------------------------------

void MolfileLoader::_readCtab3000(bool header_read)
{
   // header_read is true when the caller has already consumed the BEGIN CTAB line, as
   // _readRGroups3000 does.
   if (!header_read)
   {
      _scanner.readLine(_str, true);
      if (!_startsWith(_str, "M  V30 BEGIN CTAB"))
         throw Error("error reading CTAB block header");
   }

   _scanner.readLine(_str, true);
   if (!_startsWith(_str, "M  V30 COUNTS "))
      throw Error("error reading COUNTS line");

   // All five numbers must be present, though only the first two and the fifth are used: "6 5 0 0
   // 1" means 6 atoms, 5 bonds and the chiral flag set. The text starts at 14, the length of "M
   // V30 COUNTS ".
   int counts[5];
   const char *p = _str.data() + 14;
   for (int k = 0; k < 5; k++)
      if (!_parseInt(p, counts[k]))
         throw Error("error parsing COUNTS line");

   _atoms_num = counts[0];
   _bonds_num = counts[1];
   _chiral = counts[4] != 0;
   if (_atoms_num < 0 || _bonds_num < 0)
      throw Error("negative count in the COUNTS line: %d atoms, %d bonds", _atoms_num, _bonds_num);

   _init();

   _scanner.readLine(_str, true);
   if (!_startsWith(_str, "M  V30 BEGIN ATOM"))
      throw Error("Error reading ATOM block header");

   // Exactly as many atoms are read as COUNTS announced, so a surplus atom line fails the footer
   // check below.
   for (int i = 0; i < _atoms_num; i++)
   {
      _readMultiString(_str);
      BufferScanner line(_str.data(), _str.size() - 1);
      _readAtom3000(line);
   }

   _scanner.readLine(_str, true);
   if (!_startsWith(_str, "M  V30 END ATOM"))
      throw Error("Error reading ATOM block footer");

   // The BOND block may be left out only when COUNTS announced no bonds. Whichever way this goes,
   // _str ends up holding the first line after the bonds, which the loop below tests before it
   // reads anything.
   _scanner.readLine(_str, true);
   if (_startsWith(_str, "M  V30 BEGIN BOND"))
   {
      for (int i = 0; i < _bonds_num; i++)
      {
         _readMultiString(_str);
         BufferScanner line(_str.data(), _str.size() - 1);
         _readBond3000(line);
      }

      _scanner.readLine(_str, true);
      if (!_startsWith(_str, "M  V30 END BOND"))
         throw Error("Error reading BOND block footer");
      _scanner.readLine(_str, true);
   }
   else if (_bonds_num > 0)
      throw Error("Error reading BOND block header");

   // The two blocks may come in either order, but each at most once. Their readers overwrite _str,
   // so the next line is fetched at the bottom of the loop, after they return.
   bool collection_read = false, sgroups_read = false;
   while (true)
   {
      if (_startsWith(_str, "M  V30 END CTAB"))
         break;

      if (_startsWith(_str, "M  V30 BEGIN COLLECTION"))
      {
         if (collection_read)
            throw Error("COLLECTION block has already been parsed");
         collection_read = true;
         _readCollectionBlock3000();
      }
      else if (_startsWith(_str, "M  V30 BEGIN SGROUP"))
      {
         if (sgroups_read)
            throw Error("SGROUP block has already been parsed");
         sgroups_read = true;
         _readSGroupsBlock3000();
      }
      else if (_startsWith(_str, "M  V30 LINKNODE"))
         throw Error("link nodes are not supported yet (%s)", _str.data());
      else
         throw Error("error reading CTAB block footer: %s", _str.data());

      _scanner.readLine(_str, true);
   }
}

void MolfileLoader::_readAtom3000(BufferScanner &line)
{
   _pushAtomEntries();
   // The new entry is the last one. pos indexes the loader's own per-atom arrays, while idx below
   // is the index the molecule returns.
   int pos = _atom_types.size() - 1;

   line.readInt1(); // the index: atoms are numbered by their lines
   // The character that ended the word tells a list from a plain symbol: "NOT[N,O]" gives "NOT"
   // and '[', "[N,O]" gives an empty word and '[', and "C 0 0 0 0" gives "C" and a space.
   line.readWord(_word, " [");
   char next = line.readChar();
   // Points into _word and is good only until _word is filled again by the property loop. The list
   // reader works in _item, so it does not disturb it.
   const char *word = _word.data();

   int kind = _ATOM_ELEMENT;
   int number = -1;
   int isotope = 0;
   AutoPtr<QAtom> qa;

   if (next == '[')
   {
      if (_qmol == nullptr)
         throw Error("atom list is allowed only for queries");
      if (word[0] == 0)
         kind = _ATOM_LIST;
      else if (_is(word, "NOT"))
         kind = _ATOM_NOTLIST;
      else
         throw Error("bad word: %s", word);
      _readAtomList3000(line, kind, qa);
   }
   else if (_is(word, "D") || _is(word, "T"))
   {
      // Both are hydrogen with a fixed mass. The isotope is only remembered here, so a MASS
      // property later in the line replaces it.
      number = 1;
      isotope = word[0] == 'D' ? 2 : 3;
   }
   else if (_is(word, "Q"))
   {
      if (_qmol == nullptr)
         throw Error("'Q' atom is allowed only for queries");
      kind = _ATOM_Q;
   }
   else if (_is(word, "A"))
   {
      if (_qmol == nullptr)
         throw Error("'A' atom is allowed only for queries");
      kind = _ATOM_A;
   }
   else if (_is(word, "X") && !treat_x_as_pseudoatom)
   {
      if (_qmol == nullptr)
         throw Error("'X' atom is allowed only for queries");
      kind = _ATOM_X;
   }
   else if (_is(word, "R#"))
   {
      kind = _ATOM_R;
      number = RSITE_ATOM_NUMBER;
   }
   else
   {
      // Whatever is not an element becomes a pseudoatom, including "X" when treat_x_as_pseudoatom
      // is set.
      number = Element::fromString2(word);
      if (number <= 0)
         kind = _ATOM_PSEUDO;
   }

   // Stored only now because _readAtomList3000 may have changed kind from a list to A or Q.
   _atom_types[pos] = kind;

   if (_qmol != nullptr)
   {
      // the lists were built by _readAtomList3000
      QAtom *made = _queryAtomOfKind(kind, number, word);
      if (made != nullptr)
         qa.reset(made);
   }
   else if (kind == _ATOM_PSEUDO)
      _preparePseudoAtomLabel(_word);

   // The coordinates are held in locals until the atom exists and are set at the very end.
   line.skipSpace();
   float x = line.readFloat();
   line.skipSpace();
   float y = line.readFloat();
   line.skipSpace();
   float z = line.readFloat();
   line.skipSpace();
   int aam = line.readInt1();

   int idx;
   if (_mol != nullptr)
   {
      // The label is taken from _word, so this has to happen before the property loop reuses that
      // buffer.
      if (kind == _ATOM_PSEUDO)
      {
         idx = _mol->addAtom(-1);
         _mol->setPseudoAtom(idx, _word.data());
      }
      else
         idx = _mol->addAtom(number);
   }
   else
      idx = _qmol->addAtom(qa.release());

   // Properties come in any order and may be absent, so these values are collected with zero as
   // the default and applied after the loop.
   int radical = 0, inversion = 0, exact_change = 0;
   while (true)
   {
      line.skipSpace();
      if (line.isEOF())
         break;
      line.readWord(_word, "=");
      line.skip(1);
      _readAtomProperty3000(line, _word.data(), idx, isotope, radical, inversion, exact_change);
   }

   // Applied once, after D, T and MASS have been settled. In a query each _andAtom adds a
   // condition, so applying both sources would demand two isotopes at once.
   if (isotope != 0)
   {
      if (_mol != nullptr)
         _mol->setAtomIsotope(idx, isotope);
      else
         _andAtom(idx, new QAtom(QueryMolecule::ATOM_ISOTOPE, isotope));
   }
   // Called even when no RAD was given, which sets the radical to 0 explicitly. A query got its
   // condition while the property was read.
   if (_mol != nullptr)
      _mol->setAtomRadical(idx, radical);

   // These arrays belong to the caller and are optional. Where one is given, it must already have
   // an entry at pos.
   if (reaction_atom_inversion != nullptr)
      (*reaction_atom_inversion)[pos] = inversion;
   if (reaction_atom_exact_change != nullptr)
      (*reaction_atom_exact_change)[pos] = exact_change;
   if (reaction_atom_mapping != nullptr)
      (*reaction_atom_mapping)[pos] = aam;

   _bmol->setAtomXyz(idx, x, y, z);
}

void MolfileLoader::_readAtomList3000(BufferScanner &line, int &kind, AutoPtr<QAtom> &list)
{
   while (true)
   {
      // Items end at a comma or at the closing bracket, and the separator decides whether the loop
      // goes on.
      line.readWord(_item, ",]");
      char separator = line.readChar();
      const char *item = _item.data();

      // "A" or "Q" stands for the whole atom and must close the list
      if (_is(item, "A") || _is(item, "Q"))
      {
         // Items gathered so far are dropped and the caller builds the atom from the new kind:
         // "[C,A]" ends up as A, while "[A,C]" throws.
         bool any = item[0] == 'A';
         kind = any ? _ATOM_A : _ATOM_Q;
         list.reset(nullptr);
         if (separator != ']')
         {
            if (any)
               throw Error("'A' inside atom list, if present, must be single");
            throw Error("'Q' inside atom list, if present, must be single");
         }
         return;
      }

      _appendQueryAtom(item, list);
      if (separator == ']')
         break;
   }

   // Wrapped after the last item, so the negation covers the whole list and not just one element.
   if (kind == _ATOM_NOTLIST)
      list.reset(QAtom::nicht(list.release()));
}

void MolfileLoader::_readAtomProperty3000(BufferScanner &line, const char *key, int atom, int &isotope,
                                          int &radical, int &inversion, int &exact_change)
{
   // Properties are read before the next atom is pushed, so the last entry is the one for this
   // atom.
   int pos = _atom_types.size() - 1;

   if (_is(key, "CHG"))
   {
      // The pattern for most properties: a plain molecule gets the value set, a query gets one
      // more condition joined by AND. Values that are not used still have to be read, or the
      // scanner would not reach the next key.
      int v = line.readInt1();
      if (_mol != nullptr)
         _mol->setAtomCharge_Silent(atom, v);
      else
         _andAtom(atom, new QAtom(QueryMolecule::ATOM_CHARGE, v));
   }
   else if (_is(key, "RAD"))
   {
      int v = line.readInt1();
      if (_mol != nullptr)
         radical = v;
      else
         _andAtom(atom, new QAtom(QueryMolecule::ATOM_RADICAL, v));
   }
   else if (_is(key, "CFG"))
      line.readInt1();
   else if (_is(key, "MASS"))
      isotope = line.readInt1();
   else if (_is(key, "VAL"))
   {
      int v = line.readInt1();
      // The file writes a valence of zero as -1.
      if (v == -1)
         v = 0;
      if (_mol != nullptr)
         _mol->setExplicitValence(atom, v);
      else
         _andAtom(atom, new QAtom(QueryMolecule::ATOM_VALENCE, v));
   }
   else if (_is(key, "HCOUNT"))
   {
      int v = line.readInt1();
      // The stored number is the hydrogen count plus one: -1, which means no hydrogens, becomes 1,
      // and 2 becomes 3. Zero is rejected, as is anything above _MAX_HCOUNT.
      if (v == -1)
         _hcount[pos] = 1;
      else if (v >= 1 && v <= _MAX_HCOUNT)
         _hcount[pos] = v + 1;
      else
         throw Error("invalid HCOUNT value: %d", v);
   }
   else if (_is(key, "STBOX"))
      _stereo_care_atoms[pos] = line.readInt1();
   else if (_is(key, "INVRET"))
      inversion = line.readInt1();
   else if (_is(key, "EXACHG"))
      exact_change = line.readInt1();
   else if (_is(key, "SUBST"))
   {
      if (_qmol == nullptr)
         throw Error("substitution count is allowed only for queries");
      int v = line.readInt1();
      const int type = QueryMolecule::ATOM_SUBSTITUENT_COUNT;
      // -1 asks for no substituents, 1 to 5 for exactly that many, and 6 or more for at least that
      // many, written as a range up to 100. A value of 0 adds no condition.
      if (v == -1)
         _andAtom(atom, new QAtom(type, 0));
      else if (v >= 1 && v <= 5)
         _andAtom(atom, new QAtom(type, v, v));
      else if (v >= 6)
         _andAtom(atom, new QAtom(type, v, 100));
      else if (v == -2)
         throw Error("Query substitution count as drawn is not supported yet (SUBST=%d)", v);
      else if (v < -2)
         throw Error("invalid SUBST value: %d", v);
   }
   else if (_is(key, "UNSAT"))
   {
      if (_qmol == nullptr)
         throw Error("unsaturation flag is allowed only for queries");
      if (line.readInt1() > 0)
         _andAtom(atom, new QAtom(QueryMolecule::ATOM_UNSATURATED, 0));
   }
   else if (_is(key, "RBCNT"))
   {
      if (_qmol == nullptr)
         throw Error("ring bond count is allowed only for queries");
      int v = line.readInt1();
      const int type = QueryMolecule::ATOM_RING_BOND_COUNT;
      // Same scheme as SUBST with other bounds: 2 and 3 are exact, 4 and above are open up to 100,
      // and 0 adds nothing. A count of 1 is refused, since an atom in a ring has at least two ring
      // bonds.
      if (v == -1)
         _andAtom(atom, new QAtom(type, 0));
      else if (v == 2 || v == 3)
         _andAtom(atom, new QAtom(type, v, v));
      else if (v >= 4)
         _andAtom(atom, new QAtom(type, v, 100));
      else if (v != 0)
         throw Error("invalid RBCNT value: %d", v);
   }
   else if (_is(key, "RGROUPS"))
   {
      // "(2 1 3)" allows both R1 and R3 on this site; R-group numbers are passed on without a
      // shift.
      int n = _readListCount3000(line, "RGROUPS");
      for (int k = 0; k < n; k++)
         _bmol->allowRGroupOnRSite(atom, line.readInt1());
   }
   else if (_is(key, "ATTCHPT"))
   {
      int v = line.readInt1();
      // The value is read as a bit mask in which bit 0 is attachment point 1. -1 stands for both
      // of the first two points, so it becomes 3; a plain 2 gives only point 2.
      if (v == -1)
         v = 3;
      if (v > 0)
         for (int bit = 0; bit < 31; bit++)
            if ((v >> bit) & 1)
               _bmol->addAttachmentPoint(bit + 1, atom);
   }
   else if (_is(key, "ATTCHORD"))
   {
      // The count covers single numbers, not pairs, hence n / 2. "(4 2 1 5 2)" holds two pairs:
      // neighbor 2 has order 1 and neighbor 5 has order 2, stored as (1, 0) and (4, 1). A neighbor
      // may come later in the ATOM block, so it is checked against the announced atom count.
      int n = _readListCount3000(line, "ATTCHORD");
      for (int k = 0; k < n / 2; k++)
      {
         int neighbor = line.readInt1();
         int order = line.readInt1();
         _checkAtomNumber(neighbor, "ATTCHORD");
         if (order < 1 || order > _atoms_num)
            throw Error("ATTCHORD: attachment order %d is out of range (1 to %d)", order, _atoms_num);
         _bmol->setRSiteAttachmentOrder(atom, neighbor - 1, order - 1);
      }
   }
   else
      throw Error("unsupported property of CTAB3000: %s", key);
}

void MolfileLoader::_readBond3000(BufferScanner &line)
{
   _pushBondEntries();
   int pos = _stereo_care_bonds.size() - 1;

   line.readInt1(); // the index: bonds are numbered by their lines
   int order = line.readInt1();
   int beg = line.readInt1();
   int end = line.readInt1();
   _checkAtomNumber(beg, "V3000 bond");
   _checkAtomNumber(end, "V3000 bond");

   // Takes the 1-based numbers as they stand in the file, so they are checked first but not
   // shifted.
   int idx = _addBondOfOrder(beg, end, order, 0);

   int reacting_center = 0;
   while (true)
   {
      line.skipSpace();
      if (line.isEOF())
         break;
      // A bond key not handled below is skipped together with its value, whereas an unknown atom
      // key throws.
      line.readWord(_word, "=");
      line.skip(1);
      const char *key = _word.data();

      if (_is(key, "CFG"))
      {
         int v = line.readInt1();
         if (v == 1)
            _bmol->setBondDirection(idx, BaseMolecule::BOND_DIR_UP);
         else if (v == 3)
            _bmol->setBondDirection(idx, BaseMolecule::BOND_DIR_DOWN);
         else if (v == 2 && order == 2)
         {
            // on a double bond "either" says cis or trans is not known, as
            // stereo 3 of a V2000 bond does: it needs no drawing
            while (_ignore_cistrans.size() <= idx)
               _ignore_cistrans.push(0);
            // The loop above has padded the array with zeros up to this index, so earlier bonds
            // without the mark stay at 0.
            _ignore_cistrans[idx] = 1;
         }
         else if (v == 2)
            _bmol->setBondDirection(idx, BaseMolecule::BOND_DIR_EITHER);
         else
            throw Error("unknown bond CFG=%d", v);
      }
      else if (_is(key, "STBOX"))
      {
         if (_qmol == nullptr)
            throw Error("stereo care box is allowed only for queries");
         // The number is read even when it is 0, to keep the scanner in step with the line.
         if (line.readInt1() != 0)
            _stereo_care_bonds[pos] = 1;
      }
      else if (_is(key, "TOPO"))
      {
         if (_qmol == nullptr)
            throw Error("bond topology setting is allowed only for queries");
         int v = line.readInt1();
         _andBond(idx, new QBond(QueryMolecule::BOND_TOPOLOGY, v == 1 ? EDGE_TOPOLOGY_RING : EDGE_TOPOLOGY_CHAIN));
      }
      else if (_is(key, "RXCTR"))
         reacting_center = line.readInt1();
      else
         _skipValue3000(line);
   }

   if (reaction_bond_reacting_center != nullptr)
      (*reaction_bond_reacting_center)[pos] = reacting_center;
}

// --- collections ---------------------------------------------------------------------------------------------------

void MolfileLoader::_readCollectionBlock3000()
{
   // Each logical line is one collection. Stereo groups are only noted in per-atom arrays here,
   // while highlighting goes straight to the molecule.
   while (true)
   {
      _readMultiString(_str);
      if (_startsWith(_str, "END COLLECTION"))
         break;

      int len = _str.size() - 1;
      // The known names are all 13 characters long, and a group number may follow with no space,
      // as in "MDLV30/STERAC1", so the name is cut by length. The 14th place is for the
      // terminating zero, and a shorter line is copied only as far as it goes.
      char name[14];
      int name_len = len < 13 ? len : 13;
      memcpy(name, _str.data(), (size_t)name_len);
      name[name_len] = 0;

      BufferScanner line(_str.data(), len);

      if (_is(name, "MDLV30/STERAC") || _is(name, "MDLV30/STEREL") || _is(name, "MDLV30/STEABS"))
      {
         int type, group;
         line.skip(13);
         // Position 10 holds 'A' only in STEABS; the other two have 'R' there and are told apart
         // by their last letter.
         if (name[10] == 'A' && name[11] == 'B')
         {
            type = MoleculeStereocenters::STEREO_TYPE_ABS;
            group = 0;
            // Absolute centers carry no group number, so only the space is passed. Both branches
            // must end up at "ATOMS=(".
            line.skip(1);
         }
         else
         {
            type = name[12] == 'C' ? MoleculeStereocenters::STEREO_TYPE_AND : MoleculeStereocenters::STEREO_TYPE_OR;
            group = line.readInt1();
         }

         // "ATOMS=(", not checked
         line.skip(7);
         int n = line.readInt1();
         if (n < 0)
            throw Error("%s: negative count %d", name, n);
         for (int k = 0; k < n; k++)
         {
            int a = line.readInt1();
            _checkAtomNumber(a, name);
            // For "MDLV30/STERAC2 ATOMS=(2 3 7)" entries 2 and 6 get the AND type and group 2. An
            // atom named again later takes the later type and group.
            _stereocenter_types[a - 1] = type;
            _stereocenter_groups[a - 1] = group;
         }
      }
      else if (_is(name, "MDLV30/HILITE"))
      {
         line.skip(13);
         line.skipSpace();
         line.readWord(_word, " =");
         bool atoms;
         if (_is(_word.data(), "ATOMS"))
            atoms = true;
         else if (_is(_word.data(), "BONDS"))
            atoms = false;
         else
            throw Error("unknown highlighted object: %s", _word.data());

         // "=(", not checked
         line.skip(2);
         // One list of numbers serves both kinds of object, but each is checked against its own
         // count before it is shifted to zero-based.
         int n = line.readInt1();
         if (n < 0)
            throw Error("%s: negative count %d", name, n);
         for (int k = 0; k < n; k++)
         {
            int v = line.readInt1();
            if (atoms)
            {
               _checkAtomNumber(v, name);
               _bmol->highlightAtom(v - 1);
            }
            else
            {
               _checkBondNumber(v, name);
               _bmol->highlightBond(v - 1);
            }
         }
      }
      else
         throw Error("unknown collection: %s", name);
   }
}

// --- S-groups ----------------------------------------------------------------------------------------------------

void MolfileLoader::_readSGroupsBlock3000()
{
   // Each logical line describes one S-group; DEFAULT lines are passed over. The text handed on
   // lies in _str, so _readSGroup3000 must not refill that buffer while it parses.
   while (true)
   {
      _readMultiString(_str);
      if (_startsWith(_str, "END SGROUP"))
         break;
      if (_startsWith(_str, "DEFAULT"))
         continue;
      _readSGroup3000(_str.data());
   }
}

void MolfileLoader::_readSGroup3000(const char *text)
{
   BufferScanner line(text);

   line.skipSpace();
   // The index is read only to get past it, as is the external number after the type.
   line.readInt1();
   line.skipSpace();
   line.readWord(_word, nullptr);

   BaseMolecule::SGroup *sgroup = nullptr;
   BaseMolecule::DataSGroup *dsg = nullptr;
   BaseMolecule::Superatom *sup = nullptr;
   BaseMolecule::RepeatingUnit *sru = nullptr;
   BaseMolecule::MultipleGroup *mul = nullptr;

   // sgroup serves the properties common to all kinds, and at most one of the typed pointers is
   // set. A property that belongs to another kind is still consumed, but its value is dropped. An
   // S-group type not listed here is ignored with its whole line.
   const char *type = _word.data();
   if (_is(type, "SUP"))
      sgroup = sup = &_bmol->superatoms.at(_bmol->superatoms.add());
   else if (_is(type, "DAT"))
      sgroup = dsg = &_bmol->data_sgroups.at(_bmol->data_sgroups.add());
   else if (_is(type, "SRU"))
      sgroup = sru = &_bmol->repeating_units.at(_bmol->repeating_units.add());
   else if (_is(type, "MUL"))
      sgroup = mul = &_bmol->multiple_groups.at(_bmol->multiple_groups.add());
   else if (_is(type, "GEN"))
      sgroup = &_bmol->generic_sgroups.at(_bmol->generic_sgroups.add());
   else
      return;

   line.skipSpace();
   line.readInt1();
   line.skipSpace();

   while (!line.isEOF())
   {
      line.readWord(_word, "=");
      if (line.isEOF())
         break;
      line.skip(1);
      const char *key = _word.data();

      if (_is(key, "ATOMS") || _is(key, "PATOMS"))
      {
         // Parent atoms are kept only for a multiple group, yet their numbers are checked for
         // every kind.
         bool parents = key[0] == 'P';
         int n = _readListCount3000(line, key);
         for (int k = 0; k < n; k++)
         {
            int a = line.readInt1();
            _checkAtomNumber(a, parents ? "S-group PATOMS" : "S-group ATOMS");
            if (!parents)
               sgroup->atoms.push(a - 1);
            else if (mul != nullptr)
               mul->parent_atoms.push(a - 1);
         }
      }
      else if (_is(key, "BONDS"))
      {
         int n = _readListCount3000(line, key);
         for (int k = 0; k < n; k++)
         {
            int b = line.readInt1();
            _checkBondNumber(b, "S-group BONDS");
            sgroup->bonds.push(b - 1);
         }
      }
      else if (_is(key, "XBONDS"))
      {
         int n = _readListCount3000(line, key);
         for (int k = 0; k < n; k++)
         {
            int b = line.readInt1();
            _checkBondNumber(b, "S-group XBONDS");
            if (sup != nullptr)
               sup->attachment_bond = b - 1;
         }
      }
      else if (_is(key, "MULT"))
      {
         int v = line.readInt1();
         if (mul != nullptr)
            mul->multiplier = v;
      }
      else if (_is(key, "BRKXYZ"))
      {
         int n = _readListCount3000(line, key);
         // Nine numbers are three points of x, y and z. Only x and y of the first two are kept:
         // "(9 1 2 0 1 5 0 0 0 0)" gives a bracket from (1, 2) to (1, 5).
         if (n != 9)
            throw Error("BRKXYZ number is %d (must be 9)", n);
         float v[9];
         for (int k = 0; k < 9; k++)
         {
            line.skipSpace();
            v[k] = line.readFloat();
         }
         // The closing parenthesis has to be passed here, or it would become the first character
         // of the next key.
         line.skipSpace();
         if (line.lookNext() == ')')
            line.skip(1);
         Vec2f(&bracket)[2] = sgroup->brackets.push();
         bracket[0].set(v[0], v[1]);
         bracket[1].set(v[3], v[4]);
      }
      else if (_is(key, "CONNECT"))
      {
         char c[2];
         // Both characters are taken whatever the kind of S-group. A pair other than HH, HT or EU
         // leaves connectivity as it was.
         line.readCharsFix(2, c);
         if (sru != nullptr)
         {
            if (c[0] == 'H' && c[1] == 'H')
               sru->connectivity = BaseMolecule::RU_HEAD_TO_HEAD;
            else if (c[0] == 'H' && c[1] == 'T')
               sru->connectivity = BaseMolecule::RU_HEAD_TO_TAIL;
            else if (c[0] == 'E' && c[1] == 'U')
               sru->connectivity = BaseMolecule::RU_EITHER;
         }
      }
      else if (_is(key, "FIELDNAME"))
         _readStringInQuotes(line, dsg != nullptr ? &dsg->field_name : nullptr);
      else if (_is(key, "FIELDDISP"))
      {
         // Cleared first because _readStringInQuotes appends to what it finds. It also ends the
         // text with a zero, which strlen below depends on.
         _item.clear();
         _readStringInQuotes(line, dsg != nullptr ? &_item : nullptr);
         if (dsg != nullptr)
         {
            BufferScanner display(_item.data(), (int)strlen(_item.data()));
            _readSGroupDisplay(display, *dsg);
         }
      }
      else if (_is(key, "FIELDDATA"))
         _readStringInQuotes(line, dsg != nullptr ? &dsg->data : nullptr);
      else if (_is(key, "LABEL"))
      {
         // The label runs up to the next space. It goes to the superatom as its label or to the
         // repeating unit as its subscript.
         _item.clear();
         while (!line.isEOF() && line.lookNext() != ' ')
            _item.push(line.readChar());
         _item.push(0);
         if (sup != nullptr)
            sup->label.copy(_item);
         else if (sru != nullptr)
            sru->subscript.copy(_item);
      }
      else
         _skipValue3000(line);

      line.skipSpace();
   }
}

void MolfileLoader::_readStringInQuotes(BufferScanner &scanner, Array<char> *out)
{
   if (out != nullptr)
   {
      // A second value for the same field is added as a new line. With "ab" stored, the old
      // terminator is popped, '\n' is pushed and "cd" follows, giving "ab\ncd". With out null the
      // value is only consumed.
      while (out->size() > 0 && out->top() == 0)
         out->pop();
      if (out->size() > 0)
         out->push('\n');
   }

   if (!scanner.isEOF())
   {
      // A space right after '=' means an empty value, and nothing is consumed.
      int first = scanner.lookNext();
      if (first == '"')
      {
         scanner.skip(1);
         while (!scanner.isEOF())
         {
            char c = scanner.readChar();
            if (c == '"')
               break;
            if (out != nullptr)
               out->push(c);
         }
      }
      else if (first != ' ')
      {
         while (!scanner.isEOF() && !isCLocaleSpace(scanner.lookNext()))
         {
            char c = scanner.readChar();
            if (out != nullptr)
               out->push(c);
         }
      }
   }

   // Added even when no text was read, so out is a valid C string in every case.
   if (out != nullptr)
      out->push(0);
}

// --- R-group blocks ----------------------------------------------------------------------------------------------

void MolfileLoader::_readRGroups3000()
{
   static const char begin_rgroup[] = "M  V30 BEGIN RGROUP";

   // Reads R-group blocks until "M  END" or the end of the input; any other line between blocks
   // throws.
   while (!_scanner.isEOF())
   {
      _scanner.readLine(_str, true);

      if (!_startsWith(_str, begin_rgroup))
      {
         if (_startsWith(_str, "M  END"))
            break;
         throw Error("unexpected string in rgroup: %s", _str.data());
      }

      _rgfile = true;

      // sizeof counts the terminating zero of the array, so one less is the length of the prefix,
      // and p stands right behind it.
      const char *p = _str.data() + sizeof(begin_rgroup) - 1;
      int number;
      if (!_parseInt(p, number))
         throw Error("can not read rgroup index");
      RGroup &rgroup = _bmol->rgroups.getRGroup(_checkedRGroupNumber(number, begin_rgroup));

      _readMultiString(_str);
      if (!_startsWith(_str, "RLOGIC"))
         throw Error("Error reading RGROUP block");
      {
         BufferScanner line(_str.data(), _str.size() - 1);
         // Passes "RLOGIC " and reads the two numbers; what is left, if anything, is the text of
         // the occurrence ranges. This must be done before _str is refilled below.
         line.skip(7);
         rgroup.if_then = line.readInt1();
         rgroup.rest_h = line.readInt1();
         if (!line.isEOF())
            _readRGroupOccurrenceRanges(line.curptr(), rgroup.occurrence);
      }

      while (!_scanner.isEOF())
      {
         _scanner.readLine(_str, true);

         // Compared as a whole line, not as a prefix, so trailing text makes it an unexpected
         // string. An R-group may hold several CTAB blocks, and each adds one fragment.
         if (_is(_str.data(), "M  V30 BEGIN CTAB"))
         {
            // the line is not read again: a gzip stream cannot go back
            AutoPtr<BaseMolecule> fragment(_bmol->neu());
            // The nested loader has its own counts, so atom numbers start from 1 again in each
            // fragment. It shares the scanner and reads through END CTAB, after which this loop
            // goes on with the next line.
            MolfileLoader loader(_scanner);
            loader._bmol = fragment.get();
            if (_qmol != nullptr)
               loader._qmol = &fragment->asQueryMolecule();
            else
               loader._mol = &fragment->asMolecule();

            loader._readCtab3000(true);
            // Runs after the whole table has been read and before the fragment joins the R-group.
            loader._postLoad();

            // Released only after add() has succeeded, so if add() throws the fragment is still
            // freed here.
            rgroup.fragments.add(fragment.get());
            fragment.release();
         }
         else if (_is(_str.data(), "M  V30 END RGROUP"))
            break;
         else
            throw Error("unexpected string in rgroup: %s", _str.data());
      }
   }
}

} // namespace tavrel
