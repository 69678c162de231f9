/*
 * Turns SMILES or SMARTS text into a molecule or query by running a character loop that fills atom
 * and bond records, then a build step that reads them. A stack of atom indexes decides what the
 * next bond starts from, and a table of ring slots remembers half-written ring bonds until the
 * same number appears again. For a plain molecule the target stays empty until parsing ends; for a
 * query, atoms and bonds are added while parsing, so record and target atom indexes must agree in
 * both cases. The build step continues on the same scanner, picking up the extended block and the
 * name where the parser stopped.
 */
#include "molecule/smiles/smiles_loader.h"

#include <cstring>

#include "foundation/scanner.h"
#include "molecule/c_locale_chars.h"
#include "molecule/elements.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"

namespace tavrel
{

IMPL_ERROR(SmilesLoader, "SMILES loader")

namespace
{
   inline bool _isDigit(int c)
   {
      return c >= '0' && c <= '9';
   }

   // Characters of a bond text ("?" included: it is collected and refused
   // by the bond reader).
   inline bool _isBondChar(int c)
   {
      switch (c)
      {
      case '-':
      case '=':
      case '#':
      case ':':
      case '@':
      case '!':
      case ';':
      case ',':
      case '&':
      case '~':
      case '?':
      case '/':
      case '\\':
         return true;
      default:
         return false;
      }
   }
} // namespace

// The -1 defaults mean "none", because 0 is a valid value there: a written H0 has to differ from
// no hydrogen count at all, and 0 is also the index of the first atom and the first polymer unit.
// A label of 0 means that no element has been read yet.
SmilesLoader::_AtomDesc::_AtomDesc(Pool<List<int>::Elem> &neipool)
    : neighbors(neipool), parent(-1), label(0), isotope(0), charge(0), hydrogens(-1), chirality(0), aromatic(0),
      aam_number(0), ignorable_aam(false), in_brackets(false), star_atom(false), starts_polymer(false),
      ends_polymer(false), polymer_index(-1)
{
}

SmilesLoader::SmilesLoader(Scanner &scanner)
    : reaction_atom_mapping(nullptr), ignorable_aam_indices(nullptr), inside_rsmiles(false), smarts_mode(false),
      ignore_closing_bond_direction_mismatch(false), ignore_stereochemistry_errors(false), _scanner(scanner),
      TAVREL_POOL_MEMBER_INIT(_atom_stack), TAVREL_POOL_MEMBER_INIT(_cycles),
      TAVREL_POOL_MEMBER_INIT(_pending_bonds_pool), TAVREL_POOL_MEMBER_INIT(_neipool), TAVREL_POOL_MEMBER_INIT(_atoms),
      TAVREL_POOL_MEMBER_INIT(_bonds), TAVREL_POOL_MEMBER_INIT(_polymer_repetitions),
      TAVREL_POOL_MEMBER_INIT(_bond_records), _balance(0), _current_compno(0), _inside_smarts_component(false),
      _fragment_depth(0), _bmol(nullptr), _mol(nullptr), _qmol(nullptr)
{
   // records of an earlier user are gone (see the destructor); the lists of
   // new records must start from an empty node pool
   _atoms.clear();
   // The atoms must be cleared before this, since their neighbour lists take their nodes from this
   // pool.
   _neipool.clear();
}

SmilesLoader::~SmilesLoader()
{
   // the records' lists live in _neipool: empty them while both are ours
   _atoms.clear();
}

// Exactly one of _mol and _qmol is set by a load function, and the later steps test them for null
// to choose between molecule and query behaviour. The target is cleared before the SMARTS check,
// so a refused call still empties it.
void SmilesLoader::loadMolecule(Molecule &mol)
{
   mol.clear();
   _bmol = &mol;
   _mol = &mol;
   _qmol = nullptr;
   // SMARTS leaves bond orders unsettled, which a plain molecule cannot hold
   if (smarts_mode)
      throw Error("SMARTS mode is for query molecules only");
   _loadMolecule();
}

void SmilesLoader::loadQueryMolecule(QueryMolecule &mol)
{
   mol.clear();
   _bmol = &mol;
   _mol = nullptr;
   _qmol = &mol;
   _loadMolecule();
}

// The flag stays set on the reader afterwards; it must be on before parsing begins because the
// meaning of dots, parentheses and letter case depends on it.
void SmilesLoader::loadSMARTS(QueryMolecule &mol)
{
   smarts_mode = true;
   loadQueryMolecule(mol);
}

void SmilesLoader::_loadMolecule()
{
   _atoms.clear();
   _bonds.clear();
   _polymer_repetitions.clear();

   _parseMolecule();
   _loadParsedMolecule();
}

// --- parse pass ----------------------------------------------------------------------------------------------------

int SmilesLoader::_currentAtom()
{
   // a ")" after a SMARTS component group, or after dots inside a branch,
   // can leave nothing to bond from
   if (_atom_stack.size() == 0)
      throw Error("no atom to bond from before this bond or ring number");
   return _atom_stack.top();
}

// A bare digit is a whole ring number, so "C12" names rings 1 and 2, while "C%12" names ring 12.
// Callers have already seen a digit or '%', so a negative result can come only from the '%' form.
int SmilesLoader::_readRingNumber()
{
   int number;
   char c = _scanner.readChar();
   if (c == '%')
      number = _scanner.readIntFix(2);
   else
      number = c - '0';
   if (number < 0)
      throw Error("cycle number %d is not allowed", number);
   return number;
}

// Overwrites the entry where it stands instead of appending, so the neighbour list keeps its
// written order. An atom that opened rings 1 and 2 holds -2 and -3, and closing ring 2 at atom 5
// turns only the -3 into 5.
void SmilesLoader::_replacePlaceholder(int atom, int number, int value)
{
   List<int> &nei = _atoms[atom].neighbors;
   int placeholder = _ringPlaceholder(number);
   for (int i = nei.begin(); i != nei.end(); i = nei.next(i))
      if (nei[i] == placeholder)
      {
         nei[i] = value;
         return;
      }
   throw Error("internal: ring %d is not open at atom %d", number, atom);
}

// Refuses "C11", which would bond an atom to itself, and "C1C1", which would bond atoms 0 and 1
// twice. Looking at one end is enough because finished bonds are listed at both atoms; open
// placeholders are negative and so cannot equal an atom index. It has to run before the closure
// adds its own neighbour entries.
void SmilesLoader::_checkRingClosure(int number, int opening, int current)
{
   if (opening == current)
      throw Error("cycle %d is closed at the atom that opened it", number);
   const List<int> &nei = _atoms[current].neighbors;
   for (int i = nei.begin(); i != nei.end(); i = nei.next(i))
      if (nei[i] == opening)
         throw Error("cycle %d joins atoms %d and %d, which are bonded already", number, opening, current);
}

// Ownership of the expression passes to the query. A null pointer becomes an empty expression,
// whose OP_NONE type is how _setSmartsDefaultBonds later finds bonds with nothing written.
int SmilesLoader::_addQueryBond(int beg, int end, AutoPtr<QueryMolecule::Bond> &qbond)
{
   if (qbond.get() == nullptr)
      qbond.reset(new QueryMolecule::Bond());
   return _qmol->addBond(beg, end, qbond.release());
}

// A ring slot is in one of three states: free, opened without a symbol (beg holds the atom), or
// opened with one (pending_bond holds the record and pending_text its symbols). The first use of a
// number opens the slot and the second closes and frees it, so a number can be reused. A
// bond_record of -1 says that no symbol came before this number.
void SmilesLoader::_handleRingNumber(int number, int bond_record, Array<char> &bond_str,
                                     AutoPtr<QueryMolecule::Bond> &qbond)
{
   // Slots are created on demand up to the number used, so "%99" grows the table to 100 entries,
   // and the new ones start out free.
   while (_cycles.size() <= number)
      _cycles.push().clear();

   int current = _currentAtom();
   _CycleDesc &cycle = _cycles[number];

   if (bond_record < 0)
   {
      // the number follows an atom
      if (cycle.beg >= 0)
      {
         int opening = cycle.beg;
         _checkRingClosure(number, opening, current);
         // Neither end wrote a symbol, so no record exists yet. It is created here, running from
         // the closing atom to the opening one, with type -1 for "not written".
         _BondDesc &bond = _bonds.push();
         bond.beg = current;
         bond.end = opening;
         bond.type = -1;
         bond.dir = 0;
         bond.index = -1;
         cycle.clear();
         if (_qmol != nullptr)
         {
            AutoPtr<QueryMolecule::Bond> empty;
            _bonds.top().index = _addQueryBond(current, opening, empty);
         }
         _atoms[current].neighbors.add(opening);
         _replacePlaceholder(opening, number, current);
      }
      else if (cycle.pending_bond >= 0)
      {
         int pending = cycle.pending_bond;
         int opening = _bonds[pending].beg;
         _checkRingClosure(number, opening, current);
         _bonds[pending].end = current;
         _atoms[current].neighbors.add(opening);
         _replacePlaceholder(opening, number, current);
         if (_qmol != nullptr)
         {
            TAVREL_POOL_LOCAL(Array<char>, text);
            // The expression built at the opening was not kept, only its text, so it is parsed
            // again now that both ends are known. Slashes were stored as '-', so this second
            // reading leaves the direction already in the record untouched.
            text.readString(_pending_bonds_pool.at(cycle.pending_text), false);
            AutoPtr<QueryMolecule::Bond> expr(new QueryMolecule::Bond());
            _readBond(text, _bonds[pending], expr);
            _bonds[pending].index = _addQueryBond(opening, current, expr);
         }
         cycle.clear();
      }
      else
      {
         if (number == 0)
            throw Error("cycle number %d is not allowed", number);
         cycle.beg = current;
         cycle.pending_bond = -1;
         _atoms[current].neighbors.add(_ringPlaceholder(number));
      }
      return;
   }

   // the number follows a bond text
   if (cycle.beg < 0 && cycle.pending_bond < 0)
   {
      if (number == 0)
         throw Error("cycle number %d is not allowed", number);
      // The record keeps end at -1 until the ring closes, and that is how an unclosed ring of this
      // kind is recognised later. A query gets no bond yet, because its second atom is unknown.
      cycle.pending_bond = bond_record;
      cycle.pending_text = _pending_bonds_pool.add(bond_str);
      cycle.beg = -1;
      _atoms[_bonds[bond_record].beg].neighbors.add(_ringPlaceholder(number));
      return;
   }

   if (cycle.beg >= 0)
   {
      // opened without a symbol: the closing text alone describes the bond,
      // its direction as written at the closing atom
      int opening = cycle.beg;
      _checkRingClosure(number, opening, current);
      _bonds[bond_record].end = opening;
      if (_qmol != nullptr)
         _bonds[bond_record].index = _addQueryBond(current, opening, qbond);
      _replacePlaceholder(opening, number, current);
      _atoms[current].neighbors.add(opening);
      cycle.clear();
      return;
   }

   // opened with a symbol: both texts describe one bond
   int pending = cycle.pending_bond;
   _checkRingClosure(number, _bonds[pending].beg, current);
   // Marks are written as seen from their own atom, so the closing one is flipped by 3 - dir,
   // which swaps 1 and 2. With '-' at the opening and '/' at the closing, the record's direction
   // goes from 0 to 2; '\' at the opening and '/' at the closing already agree on 2.
   int closing_dir = _bonds[bond_record].dir;
   if (closing_dir != 0)
   {
      if (_bonds[pending].dir == closing_dir)
      {
         if (!ignore_closing_bond_direction_mismatch)
            throw Error("cycle %d: closing bond direction does not match pending bond direction", number);
      }
      else
         // the closing mark as seen from the opening atom
         _bonds[pending].dir = 3 - closing_dir;
   }

   const char *pending_text = _pending_bonds_pool.at(cycle.pending_text);
   if (!ignore_closing_bond_direction_mismatch)
   {
      // bond_str has no terminating zero, so its length is compared first and the message prints
      // it with an explicit length. Both texts had slashes turned into '-', which means direction
      // marks cannot cause a mismatch here.
      int len = bond_str.size();
      if ((int)strlen(pending_text) != len || strncmp(pending_text, bond_str.data(), (size_t)len) != 0)
         throw Error("cycle %d: closing bond description %.*s does not match pending bond description %s", number,
                     len, bond_str.data(), pending_text);
   }

   int opening = _bonds[pending].beg;
   if (_qmol != nullptr)
      _bonds[pending].index = _addQueryBond(opening, current, qbond);
   _bonds[pending].end = current;
   _atoms[current].neighbors.add(opening);
   _replacePlaceholder(opening, number, current);
   // the opening record alone stands for the bond
   _bonds.pop();
   cycle.clear();
}

void SmilesLoader::_parseMolecule()
{
   _cycles.clear();
   _atom_stack.clear();
   _pending_bonds_pool.clear();

   TAVREL_POOL_LOCAL(Array<char>, atom_str);
   TAVREL_POOL_LOCAL(Array<char>, bond_str);

   bool first_atom = true;
   bool inside_polymer = false;

   while (!_scanner.isEOF())
   {
      int c = _scanner.lookNext();

      // Whitespace ends the structure but is left unread; the build step skips it and looks for a
      // '|' block or a name.
      if (isCLocaleSpace(c))
         break;

      if (!first_atom && (_isDigit(c) || c == '%'))
      {
         AutoPtr<QueryMolecule::Bond> none;
         bond_str.clear();
         _handleRingNumber(_readRingNumber(), -1, bond_str, none);
         continue;
      }

      if (c == '.')
      {
         // After a dot the next atom has no bond to what came before. Inside a branch only the top
         // entry goes: in "C(C.C)C" the stack is [0,1], becomes [0], then [0,2], and the ')'
         // uncovers atom 0 for the last bond.
         _scanner.skip(1);
         first_atom = true;
         if (smarts_mode && _balance == 0)
         {
            _inside_smarts_component = false;
            _atom_stack.clear();
         }
         else if (_atom_stack.size() > 0)
            _atom_stack.pop();
         continue;
      }

      if (c == '(')
      {
         _scanner.skip(1);
         // In SMARTS a parenthesis where an atom could start opens a component group rather than a
         // branch, and such groups may not lie inside other parentheses. Their numbers start at 1,
         // leaving 0 for atoms outside a group.
         if (smarts_mode && first_atom)
         {
            if (_balance > 0)
               throw Error("hierarchical component-level grouping is not allowed");
            _current_compno++;
            _inside_smarts_component = true;
         }
         else
         {
            if (_atom_stack.size() == 0)
               throw Error("probably misplaced '('");
            // Duplicating the branching atom lets the matching ')' return to it with a single pop.
            // For "C(N)O" the stack goes [0], [0,0], [0,1], [0], so O bonds to atom 0.
            _atom_stack.push(_atom_stack.top());
         }
         _balance++;
         continue;
      }

      if (c == ')')
      {
         _scanner.skip(1);
         if (_balance == 0)
            throw Error("unexpected ')'");
         _balance--;
         // an empty component group "()" has nothing to pop
         if (_atom_stack.size() > 0)
            _atom_stack.pop();
         continue;
      }

      int bond_record = -1;
      AutoPtr<QueryMolecule::Bond> qbond;

      if (!first_atom)
      {
         int beg = _currentAtom();
         // The record is pushed before it is known whether an atom or a ring number follows. Its
         // end is filled in by whichever comes next.
         _BondDesc &bond = _bonds.push();
         bond.beg = beg;
         bond.end = -1;
         bond.type = -1;
         bond.dir = 0;
         bond.index = -1;
         bond_record = _bonds.size() - 1;

         bond_str.clear();
         while (_isBondChar(_scanner.lookNext()))
            bond_str.push(_scanner.readChar());

         if (_qmol != nullptr)
            qbond.reset(new QueryMolecule::Bond());
         if (bond_str.size() > 0)
            _readBond(bond_str, _bonds[bond_record], qbond);

         // directions live in the record; the text keeps the rest for the
         // comparison with the other end of a ring bond
         for (int i = 0; i < bond_str.size(); i++)
            if (bond_str[i] == '/' || bond_str[i] == '\\')
               bond_str[i] = '-';

         // The symbols have been consumed, so the next character must be peeked again; c still
         // holds the one seen before them.
         c = _scanner.lookNext();
         if (bond_str.size() > 0 && (_isDigit(c) || c == '%'))
         {
            _handleRingNumber(_readRingNumber(), bond_record, bond_str, qbond);
            continue;
         }
      }

      atom_str.clear();
      bool brackets = false;

      if (c == '[')
      {
         _scanner.skip(1);
         brackets = true;
         // Depth counting keeps brackets nested inside a fragment together: "[$([N])]" ends at its
         // last ']', not at the one after N. The outer pair is dropped from atom_str and the inner
         // ones are kept.
         int depth = 1;
         while (true)
         {
            if (_scanner.isEOF())
               throw Error("'[' without a ']'");
            char ch = _scanner.readChar();
            if (ch == '[')
               depth++;
            else if (ch == ']' && --depth == 0)
               break;
            atom_str.push(ch);
         }
      }
      else if (_scanner.isEOF())
         throw Error("unexpected end of input");
      else
      {
         atom_str.push(_scanner.readChar());
         int next = _scanner.lookNext();
         // Outside brackets only Br and Cl take two letters. "Sc" is therefore read as S followed
         // by an aromatic c, while "[Sc]" reaches the element table as one symbol.
         if ((c == 'B' && next == 'r') || (c == 'C' && next == 'l'))
            atom_str.push(_scanner.readChar());
      }

      int atom_idx = _atoms.size();
      _atoms.push(_neipool);
      AutoPtr<QueryMolecule::Atom> qatom;
      if (_qmol != nullptr)
         qatom.reset(new QueryMolecule::Atom());
      if (bond_record >= 0)
         _bonds[bond_record].end = atom_idx;

      // The short reader is skipped for queries because it fills only the record and builds no
      // expression.
      if (brackets || _qmol != nullptr || !_readOrganicAtom(atom_str, _atoms[atom_idx]))
         _readAtom(atom_str, brackets, _atoms[atom_idx], qatom);
      _atoms[atom_idx].in_brackets = brackets;

      if (_qmol != nullptr)
      {
         if (_qmol->addAtom(qatom.release()) != atom_idx)
            throw Error("internal: query atom index differs from the atom record");
         if (bond_record >= 0)
            _bonds[bond_record].index = _addQueryBond(_bonds[bond_record].beg, atom_idx, qbond);
      }

      if (bond_record >= 0)
      {
         // Neighbours are linked only after the atom text has been read successfully, with the
         // preceding atom first in the new atom's list; ring numbers written after the atom are
         // appended behind it.
         int beg = _bonds[bond_record].beg;
         _atoms[beg].neighbors.add(atom_idx);
         _atoms[atom_idx].neighbors.add(beg);
         _atoms[atom_idx].parent = beg;

         // a unit passes along its bonds, except past its closing atom,
         // where only the branches of that atom stay in the unit
         const _AtomDesc &from = _atoms[beg];
         if (from.polymer_index >= 0)
         {
            int n = _atom_stack.size();
            // The stack has not yet been updated for the new atom, so two equal top entries mean
            // that a '(' was just read and this atom begins a branch.
            bool branch = n >= 2 && _atom_stack[n - 1] == _atom_stack[n - 2];
            if (!from.ends_polymer || branch)
               _atoms[atom_idx].polymer_index = from.polymer_index;
         }
      }

      if (_inside_smarts_component)
      {
         QueryMolecule &qmol = *_qmol;
         // The array covers only the atoms up to this one. Atoms skipped since the last group are
         // filled with 0, meaning no group.
         qmol.components.expandFill(atom_idx + 1, 0);
         qmol.components[atom_idx] = _current_compno;
      }

      // Along a chain the new atom replaces the one it bonded to. The first atom of a piece has
      // nothing to replace, and popping there would lose the enclosing branch's atom.
      if (!first_atom)
         _atom_stack.pop();
      _atom_stack.push(atom_idx);

      while (_scanner.lookNext() == '{')
      {
         _handleCurlyBrace(_atoms[atom_idx], inside_polymer);
         if (inside_polymer)
            _atoms[atom_idx].polymer_index = _polymer_repetitions.size() - 1;
      }

      first_atom = false;
   }

   if (smarts_mode)
      _setSmartsDefaultBonds();

   for (int i = 0; i < _cycles.size(); i++)
   {
      if (_cycles[i].beg >= 0)
         throw Error("cycle %d not closed", i);
      // a molecule load names the open bond record in its build pass
      if (_cycles[i].pending_bond >= 0 && _qmol != nullptr)
         throw Error("cycle %d not closed", i);
   }

   if (inside_polymer)
      throw Error("polymer not closed");
}

// Answers whether the atom's expression still permits aromaticity. A number of -1 is taken as not
// fixed to one element, so it does not rule aromaticity out.
bool SmilesLoader::_atomCanBeAromatic(int atom)
{
   if (!_qmol->getAtom(atom).possibleValue(QueryMolecule::ATOM_AROMATIC, 1))
      return false;
   int number = _qmol->getAtomNumber(atom);
   return number == -1 || Element::canBeAromatic(number);
}

// An unwritten SMARTS bond means single or aromatic, narrowed to single when either end cannot be
// aromatic. "cc" gets both choices, whereas "CC" gets only single because capitals were read as
// aliphatic.
void SmilesLoader::_setSmartsDefaultBonds()
{
   for (int i = 0; i < _bonds.size(); i++)
   {
      const _BondDesc &bond = _bonds[i];
      // an open ring bond has no query bond; it fails right after this
      if (bond.index < 0 || bond.type == -2)
         continue;
      if (_qmol->getBond(bond.index).type != QueryMolecule::OP_NONE)
         continue;

      QueryMolecule::Bond *expr;
      if (_atomCanBeAromatic(bond.beg) && _atomCanBeAromatic(bond.end))
         expr = QueryMolecule::Bond::oder(new QueryMolecule::Bond(QueryMolecule::BOND_ORDER, 1),
                                          new QueryMolecule::Bond(QueryMolecule::BOND_ORDER, AROMATIC_BOND_ORDER));
      else
         expr = new QueryMolecule::Bond(QueryMolecule::BOND_ORDER, 1);
      _qmol->resetBond(bond.index, expr);
   }
}

// --- build pass ----------------------------------------------------------------------------------------------------

void SmilesLoader::_loadParsedMolecule()
{
   if (_mol != nullptr)
   {
      for (int i = 0; i < _atoms.size(); i++)
      {
         const _AtomDesc &atom = _atoms[i];
         // Catches atom texts that parse without naming an element, such as "[+]" or a bare "H",
         // which outside brackets is read as a hydrogen count.
         if (atom.label == 0)
            throw Error("atom without a label");
         int idx = _mol->addAtom(atom.label);
         if (idx != i)
            throw Error("internal: atom index differs from the atom record");
         _mol->setAtomCharge(idx, atom.charge);
         _mol->setAtomIsotope(idx, atom.isotope);
      }
      for (int i = 0; i < _bonds.size(); i++)
      {
         _BondDesc &bond = _bonds[i];
         if (bond.end == -1)
            throw Error("probably pending bond %d not closed", i);
         bond.index = _mol->addBond_Silent(bond.beg, bond.end, bond.type);
      }
   }

   _bond_records.clear_resize(_bmol->edgeEnd());
   _bond_records.fffill();
   // Requires the target index in the records to be filled in, which happens just above for a
   // molecule and during parsing for a query.
   for (int i = 0; i < _bonds.size(); i++)
      _bond_records[_bonds[i].index] = i;

   if (!smarts_mode)
      _markAromaticBonds();
   if (_mol != nullptr)
      _setRadicalsAndHCounts();
   if (smarts_mode)
      _forbidHydrogens();

   // Outside a reaction, a star with a map number is an R-site: "[*:1]" admits R-group 1. In a
   // query the star was read as "not hydrogen", so that expression is replaced before the R-group
   // is allowed on it.
   if (!inside_rsmiles)
   {
      for (int i = _bmol->vertexBegin(); i != _bmol->vertexEnd(); i = _bmol->vertexNext(i))
      {
         const _AtomDesc &atom = _atoms[i];
         if (!atom.star_atom || atom.aam_number == 0)
            continue;
         if (_qmol != nullptr)
            _qmol->resetAtom(i, new QueryMolecule::Atom(QueryMolecule::ATOM_RSITE, 0));
         _bmol->allowRGroupOnRSite(i, atom.aam_number);
      }
   }

   _calcStereocenters();
   _calcCisTrans();

   _scanner.skipSpace();
   if (_scanner.lookNext() == '|')
   {
      _scanner.skip(1);
      _readOtherStuff();
      _dropStereoTheBlockVoided();
   }

   // Runs after the block because the block can turn further atoms into R-sites. Orders count from
   // 0 in the order the vertex lists its neighbours.
   for (int i = _bmol->vertexBegin(); i != _bmol->vertexEnd(); i = _bmol->vertexNext(i))
   {
      if (!_bmol->isRSite(i))
         continue;
      const Vertex &vertex = _bmol->getVertex(i);
      int order = 0;
      for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         _bmol->setRSiteAttachmentOrder(i, vertex.neiVertex(j), order++);
   }

   if (!inside_rsmiles)
   {
      _scanner.skipSpace();
      if (!_scanner.isEOF())
         _scanner.readLine(_bmol->name, true);
   }

   if (reaction_atom_mapping != nullptr)
   {
      reaction_atom_mapping->clear_resize(_atoms.size());
      for (int i = 0; i < _atoms.size(); i++)
         (*reaction_atom_mapping)[i] = _atoms[i].aam_number;
   }
   if (ignorable_aam_indices != nullptr)
   {
      ignorable_aam_indices->clear_resize(_atoms.size());
      for (int i = 0; i < _atoms.size(); i++)
         (*ignorable_aam_indices)[i] = _atoms[i].ignorable_aam ? 1 : 0;
   }

   // Units are handled after the map-number arrays have been filled, so those arrays have one
   // entry per atom record.
   for (int i = 0; i < _polymer_repetitions.size(); i++)
      _handlePolymerRepetition(i);
}

// The block may turn a centre or an end of a configured double bond or
// allene into a pseudo-atom or an R-site after the configurations were read;
// no format holds a configuration there on a molecule (every other reader
// refuses one, and so does this one when the text is read again), so it is
// dropped. A query keeps a configuration on a labelled atom (its writers and
// readers hold one); only one on an R-site, which its writer puts apart, or
// an allene with a labelled end is dropped.
void SmilesLoader::_dropStereoTheBlockVoided()
{
   bool query = _mol == nullptr;
   auto rsite = [&](int atom) { return atom >= 0 && _bmol->isRSite(atom); };

   for (int e = _bmol->edgeBegin(); e != _bmol->edgeEnd(); e = _bmol->edgeNext(e))
   {
      if (_bmol->cis_trans.getParity(e) == 0)
         continue;
      const Edge &edge = _bmol->getEdge(e);
      int substituents[4];
      bool voided = query ? rsite(edge.begin) || rsite(edge.end)
                          : !(MoleculeCisTrans::isGeomStereoBond(*_bmol, e, substituents, false) &&
                              MoleculeCisTrans::sortSubstituents(*_bmol, substituents, nullptr));
      if (voided)
         _bmol->cis_trans.setParity(e, 0);
   }

   for (int v = _bmol->vertexBegin(); v != _bmol->vertexEnd(); v = _bmol->vertexNext(v))
      if (_bmol->stereocenters.getType(v) != 0 &&
          (query ? rsite(v) : !_bmol->stereocenters.isPossibleStereocenter(v)))
         _bmol->stereocenters.remove(v);

   MoleculeAlleneStereo &allenes = _bmol->allene_stereo;
   // Judges one stored allene. For a molecule the centre is tested afresh from the current
   // structure; for a query only the kinds of the centre and its two ends matter.
   auto allene_voided = [&](int pos) {
      int atom, left, right, subst[4], parity, l, r, s[4];
      bool pure_h[4];
      allenes.get(pos, atom, left, right, subst, parity);
      // the query writer writes a labelled end as [A], not an allene end
      auto labelled = [&](int end) { return rsite(end) || _bmol->isPseudoAtom(end); };
      if (query)
         return rsite(atom) || labelled(left) || labelled(right);
      return !MoleculeAlleneStereo::possibleCenter(*_bmol, atom, l, r, s, pure_h);
   };
   bool voided = false;
   // This first scan stops at the first voided entry, and if there is none the stored list is left
   // untouched.
   for (int pos = allenes.begin(); pos != allenes.end() && !voided; pos = allenes.next(pos))
      voided = allene_voided(pos);
   if (!voided)
      return;
   TAVREL_POOL_LOCAL(Array<int>, kept);
   kept.clear();
   for (int pos = allenes.begin(); pos != allenes.end(); pos = allenes.next(pos))
   {
      if (allene_voided(pos))
         continue;
      int atom, left, right, subst[4], parity;
      allenes.get(pos, atom, left, right, subst, parity);
      // Surviving entries are flattened into eight integers each: centre, left, right, four
      // substituents and parity. The second one therefore starts at index 8, with its substituents
      // at 11 and its parity at 15.
      kept.push(atom);
      kept.push(left);
      kept.push(right);
      for (int k = 0; k < 4; k++)
         kept.push(subst[k]);
      kept.push(parity);
   }
   // All entries must be copied out before this clear, since the list is then refilled from the
   // copies alone.
   allenes.clear();
   for (int i = 0; i < kept.size(); i += 8)
      allenes.add(kept[i], kept[i + 1], kept[i + 2], kept.data() + i + 3, kept[i + 7]);
}

} // namespace tavrel
