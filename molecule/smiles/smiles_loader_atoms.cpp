// Atom and bond texts: bracket atoms, SMARTS primitives and logic, recursive
// fragments and bond symbols.

#include <climits>
#include <cstring>

#include "foundation/scanner.h"
#include "molecule/elements.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/smiles_loader.h"

namespace tavrel
{

namespace
{
   using QAtom = QueryMolecule::Atom;
   using QBond = QueryMolecule::Bond;

   inline bool _isDigit(int c)
   {
      return c >= '0' && c <= '9';
   }

   inline bool _isLower(int c)
   {
      return c >= 'a' && c <= 'z';
   }

   inline bool _isUpper(int c)
   {
      return c >= 'A' && c <= 'Z';
   }

   inline bool _oneOf(const char *set, int c)
   {
      // The test for c > 0 matters because strchr also finds the terminating zero of the set, so a
      // 0 character would otherwise count as a member.
      return c > 0 && strchr(set, c) != nullptr;
   }

   // Decimal digits as an int. Unlike Scanner::readUnsigned a value beyond
   // int fails: a wrapped count of -1 would read as "not written".
   int _readNumber(Scanner &scanner)
   {
      if (!_isDigit(scanner.lookNext()))
         return scanner.readUnsigned(); // fails with the scanner's own message

      // The limit is checked after each digit, so the wider type cannot overflow however many
      // digits follow: 2147483647 is accepted and 2147483648 fails on its last digit.
      long long value = 0;
      while (_isDigit(scanner.lookNext()))
      {
         value = value * 10 + (scanner.readChar() - '0');
         if (value > INT_MAX)
            throw SmilesLoader::Error("number too large in atom description");
      }
      return (int)value;
   }

   // An optional number after a letter, fallback when none is written.
   int _readOptionalNumber(Scanner &scanner, int fallback)
   {
      if (_isDigit(scanner.lookNext()))
         return _readNumber(scanner);
      return fallback;
   }

   // Symbols that are aliphatic by case in SMARTS: B, C, N, O, P, S, As, Se.
   bool _hasAliphaticCase(int element)
   {
      switch (element)
      {
      case 5:
      case 6:
      case 7:
      case 8:
      case 15:
      case 16:
      case 33:
      case 34:
         return true;
      default:
         return false;
      }
   }

   void _andInto(AutoPtr<QAtom> &expr, QAtom *node)
   {
      // The old tree is released before the combined one is stored, because the new node now owns
      // it and reset must not delete it.
      expr.reset(QAtom::und(expr.release(), node));
   }

   void _andInto(AutoPtr<QBond> &expr, QBond *node)
   {
      expr.reset(QBond::und(expr.release(), node));
   }

   // The operator a text is split at first: ";" binds loosest, then ",",
   // then "&"; 0 when the text holds none.
   char _splitOperator(const Array<char> &masked)
   {
      // Splitting at the loosest operator first puts the tighter ones deeper in the tree. "C,N&R"
      // is cut at ',' into "C" and "N&R", giving C or (N and R); "C,N;R" is cut at ';' and gives
      // (C or N) and R.
      static const char ops[] = {';', ',', '&'};
      for (char op : ops)
         if (memchr(masked.data(), op, (size_t)masked.size()) != nullptr)
            return op;
      return 0;
   }

   void _copyPart(Array<char> &part, const Array<char> &text, int from, int to)
   {
      // The part is a counted copy without a terminating zero. An empty range gives an empty
      // array, which callers can detect by its size.
      part.clear_resize(to - from);
      if (to > from)
         memcpy(part.data(), text.data() + from, (size_t)(to - from));
   }
} // namespace

// --- atoms ---------------------------------------------------------------------------------------------------------

// An atom of a molecule written without brackets: one of the organic
// subset's symbols, read as the general reader would read it but without the
// parse that bracket atoms need. False for anything else, which the general
// reader then reads or refuses.
bool SmilesLoader::_readOrganicAtom(const Array<char> &atom_str, _AtomDesc &atom)
{
   int element = -1;
   bool aromatic = false;
   if (atom_str.size() == 2)
   {
      if ((atom_str[0] == 'B' && atom_str[1] == 'r') || (atom_str[0] == 'C' && atom_str[1] == 'l'))
         element = Element::fromTwoChars2(atom_str[0], atom_str[1]);
   }
   else if (atom_str.size() == 1)
   {
      const char c = atom_str[0];
      // Two-letter symbols were settled by the length test, so a lone C here is carbon. Anything
      // else, for example '*', leaves element at -1 and goes to the general reader.
      if (_oneOf("BCNOPSFI", c))
         element = Element::fromChar(c);
      else if (_oneOf("bcnops", c))
      {
         // Lowercase means aromatic; the letter is raised to upper case only for the element
         // lookup, so "n" gives nitrogen with the aromatic flag set.
         element = Element::fromChar((char)(c - 'a' + 'A'));
         aromatic = true;
      }
   }
   if (element <= 0)
      return false;
   atom.label = element;
   if (aromatic)
      atom.aromatic = 1;
   return true;
}

// Returns true when the text has no operator and the caller must read it itself. Returns false
// when the text was split and its parts have already been read into qatom through _readAtom. The
// recursion ends because a part no longer contains the operator it was cut at.
bool SmilesLoader::_readAtomLogic(Array<char> &atom_str, bool first_in_brackets, _AtomDesc &atom,
                                  AutoPtr<QueryMolecule::Atom> &qatom)
{
   if (atom_str.size() == 0)
      throw Error("empty atom?");

   // operators inside "$(...)" belong to the fragment
   TAVREL_POOL_LOCAL(Array<char>, atom_str_copy);
   // Operators are searched for in this masked copy, while the parts are cut from the original at
   // the same positions. "$(C,N);R" is masked to "^^^^^);R", so only the ';' is found and the
   // fragment stays whole.
   atom_str_copy.copy(atom_str);
   int n = atom_str_copy.size();
   for (int i = 0; i < n; i++)
   {
      if (atom_str_copy[i] != '$')
         continue;
      atom_str_copy[i] = '^';
      if (i + 1 >= n || atom_str_copy[i + 1] != '(')
         continue;
      int depth = 0;
      int j = i + 1;
      for (; j < n; j++)
      {
         char ch = atom_str_copy[j];
         if (ch == '(')
            depth++;
         else if (ch == ')' && --depth == 0)
            break;
         atom_str_copy[j] = '^';
      }
      i = j;
   }

   char op = _splitOperator(atom_str_copy);
   if (op == 0)
      return true;

   if (_qmol == nullptr)
      throw Error("'%c' is allowed only for query molecules", op);

   TAVREL_POOL_LOCAL(Array<char>, substring);
   int start = 0;
   bool first = true;
   for (int i = 0; i <= n; i++)
   {
      if (i < n && atom_str_copy[i] != op)
         continue;

      _copyPart(substring, atom_str, start, i);
      if (substring.size() == 0)
         throw Error("empty atom?");

      AutoPtr<QAtom> part(new QAtom());
      // Only the first part can still be at the start of the bracket. In "[H,C]" the H is the
      // element, but in "[C,H]" it is a hydrogen count of 1.
      _readAtom(substring, first_in_brackets && first, atom, part);

      if (op == ',')
      {
         // The first alternative replaces the empty expression passed in by the caller, so that
         // the empty node does not become an alternative of its own.
         if (first)
            qatom.reset(part.release());
         else
            qatom.reset(QAtom::oder(qatom.release(), part.release()));
      }
      else
         _andInto(qatom, part.release());

      first = false;
      start = i + 1;
   }
   return false;
}

// Reads the parenthesised text after '$' as a complete SMARTS with a reader of its own and stores
// the result as one constraint. The '$' itself has already been consumed by the caller.
void SmilesLoader::_readFragment(Scanner &scanner, AutoPtr<QueryMolecule::Atom> &constraint)
{
   if (!smarts_mode)
      throw Error("'$' fragments are allowed only in SMARTS queries");
   if (scanner.lookNext() != '(')
      throw Error("'$' must be followed by '('");
   scanner.skip(1);
   // The outermost reader has depth 0 and each nested one adds 1, so 32 nested levels are accepted
   // and the 33rd is refused.
   if (_fragment_depth >= MAX_FRAGMENT_DEPTH)
      throw Error("recursive SMARTS fragments nest deeper than %d levels", (int)MAX_FRAGMENT_DEPTH);

   TAVREL_POOL_LOCAL(Array<char>, subexp);
   subexp.clear();
   // Counts parentheses so that a branch or an inner fragment does not end the text early:
   // "$(C(N)O)" yields "C(N)O".
   int depth = 1;
   while (true)
   {
      char ch = scanner.readChar(); // input ending inside fails in the scanner
      if (ch == '(')
         depth++;
      else if (ch == ')' && --depth == 0)
         break;
      subexp.push(ch);
   }

   AutoPtr<QueryMolecule> fragment(new QueryMolecule());
   {
      // The inner reader works on subexp directly, so that array must stay unchanged until the
      // load is done. The braces end the reader before the fragment is handed over.
      BufferScanner inner_scanner(subexp.data(), subexp.size());
      SmilesLoader inner(inner_scanner);
      inner._fragment_depth = _fragment_depth + 1;
      inner.loadSMARTS(fragment.ref());
   }
   // The source text is kept beside the parsed fragment, with a terminating zero so that it can be
   // used as a C string.
   fragment->fragment_smarts.copy(subexp);
   fragment->fragment_smarts.push(0);
   constraint.reset(new QAtom(QueryMolecule::ATOM_FRAGMENT, fragment.release()));
}

// Reads one atom text from left to right, storing plain values in the record and, for a query,
// joining one constraint per primitive with "and". "[CH2]" in SMARTS becomes carbon, aliphatic and
// two hydrogens. Letters with several meanings are tested with their following character first, so
// the order of the branches matters.
void SmilesLoader::_readAtom(Array<char> &atom_str, bool first_in_brackets, _AtomDesc &atom,
                             AutoPtr<QueryMolecule::Atom> &qatom)
{
   if (!_readAtomLogic(atom_str, first_in_brackets, atom, qatom))
      return;

   BufferScanner scanner(atom_str.data(), atom_str.size());
   bool query = _qmol != nullptr;
   bool negation = false;
   // Local to one call, so every operand of an operator gets its own element: "[C,N]" is accepted
   // while "[CN]" fails as two labels on one atom.
   bool element_seen = false;

   while (!scanner.isEOF())
   {
      int c = (unsigned char)scanner.readChar();
      int next = scanner.lookNext();
      AutoPtr<QAtom> constraint;
      // an element: its number and its aromaticity mark (1 aromatic, 2 aliphatic)
      int element = -1;
      int mark = 0;
      bool isotope = false;
      bool by_number = false;

      if (c == '!')
      {
         if (!query)
            throw Error("'!' is allowed only within queries");
         // Repeated marks cancel out, so "!!C" equals "C". The loop continues at once so the flag
         // survives until the next primitive. An H after '!' is read as a hydrogen count, because
         // it is no longer first in the bracket.
         negation = !negation;
         first_in_brackets = false;
         continue;
      }

      if (_isDigit(c))
      {
         // Steps back over the first digit, which _readNumber has to see itself.
         scanner.seek(-1, SEEK_CUR);
         int value = _readNumber(scanner);
         isotope = true;
         if (query)
            constraint.reset(new QAtom(QueryMolecule::ATOM_ISOTOPE, value));
         else
            atom.isotope = value;
      }
      else if (c == '#')
      {
         if (!query || !smarts_mode)
            throw Error("'#' is allowed only within SMARTS queries");
         int value = _readNumber(scanner);
         // a number beyond the element table would index past its end later
         if (value >= ELEMENT_SLOT_COUNT)
            throw Error("element number %d is not supported", value);
         if (value > 0)
            element = value;
         // Keeps "#6" from being marked aliphatic further down: unlike "C", a number says nothing
         // about aromaticity.
         by_number = true;
      }
      else if (c == '*')
      {
         // a second label would silently replace the first one
         if (element_seen)
            throw Error("two element labels for one atom");
         element_seen = true;
         atom.star_atom = true;
         // In a query a star accepts anything but hydrogen, while a molecule stores the R-site
         // number as its label.
         if (query)
            constraint.reset(QAtom::nicht(new QAtom(QueryMolecule::ATOM_ELEMENT, 1)));
         else
            atom.label = RSITE_ATOM_NUMBER;
      }
      else if (c == 'A' && _oneOf("lrsgutcm", next))
      {
         element = Element::fromTwoChars('A', (char)scanner.readChar());
      }
      else if (c == 'A')
      {
         if (!query)
            throw Error("'A' specifier is allowed only for query molecules");
         constraint.reset(new QAtom(QueryMolecule::ATOM_AROMATIC, 2));
      }
      else if (c == 'D' && _oneOf("bsy", next))
      {
         element = Element::fromTwoChars('D', (char)scanner.readChar());
      }
      else if (c == 'D')
      {
         if (!query)
            throw Error("'D' specifier is allowed only for query molecules");
         constraint.reset(new QAtom(QueryMolecule::ATOM_SUBSTITUENT_COUNT, _readOptionalNumber(scanner, 1)));
      }
      else if (c == 'H' && _oneOf("esfog", next))
      {
         element = Element::fromTwoChars('H', (char)scanner.readChar());
      }
      else if (c == 'H' && first_in_brackets)
      {
         element = 1;
      }
      else if (c == 'H')
      {
         // A bare H counts as one hydrogen, while "H0" records an explicit zero, which differs
         // from the initial -1.
         int value = _readOptionalNumber(scanner, 1);
         atom.hydrogens = value;
         if (query)
            constraint.reset(new QAtom(QueryMolecule::ATOM_H_COUNT, value));
      }
      else if (c == 'R' && _oneOf("buhenafg", next))
      {
         element = Element::fromTwoChars('R', (char)scanner.readChar());
      }
      else if (c == 'R')
      {
         if (!query)
            throw Error("'R' specifier is allowed only for query molecules");
         // "R2" asks for membership in two rings. "R0" becomes zero ring bonds, meaning outside
         // any ring, and a bare R becomes 1 to 100 ring bonds, meaning in some ring.
         if (_isDigit(next))
         {
            int value = _readNumber(scanner);
            if (value > 0)
               constraint.reset(new QAtom(QueryMolecule::ATOM_RING_COUNT, value));
            else
               constraint.reset(new QAtom(QueryMolecule::ATOM_RING_BOND_COUNT, 0));
         }
         else
            constraint.reset(new QAtom(QueryMolecule::ATOM_RING_BOND_COUNT, 1, 100));
      }
      else if (c == 'X' && next == 'e')
      {
         element = Element::fromTwoChars('X', (char)scanner.readChar());
      }
      else if (c == 'X')
      {
         if (!query)
            throw Error("'X' specifier is allowed only for query molecules");
         constraint.reset(new QAtom(QueryMolecule::ATOM_DEGREE, _readOptionalNumber(scanner, 1)));
      }
      else if (c == 'b' || c == 'c' || c == 'n' || c == 'o' || c == 'p')
      {
         element = Element::fromChar((char)(c - 'a' + 'A'));
         mark = 1;
      }
      else if (c == 's')
      {
         // The second letter is consumed only for "se" and "si"; otherwise s is aromatic sulfur
         // and the next character is left for the following turn of the loop.
         if (next == 'e' || next == 'i')
            element = Element::fromTwoChars('S', (char)scanner.readChar());
         else
            element = Element::fromChar('S');
         mark = 1;
      }
      else if (c == 'a' && next == 's')
      {
         // Unlike the branches that read the second letter through readChar, this one passes it as
         // a constant, so it has to be skipped explicitly.
         scanner.skip(1);
         element = Element::fromTwoChars('A', 's');
         mark = 1;
      }
      else if (c == 'a')
      {
         if (!query)
            throw Error("'a' specifier is allowed only for query molecules");
         constraint.reset(new QAtom(QueryMolecule::ATOM_AROMATIC, 1));
      }
      else if (c == 't' && next == 'e')
      {
         scanner.skip(1);
         element = Element::fromTwoChars('T', 'e');
         mark = 1;
      }
      else if (c == 't')
      {
         throw Error("invalid character within atom description: '%c'", c);
      }
      else if (c == 'h')
      {
         throw Error("'h' specifier is not supported");
      }
      else if (c == 'r')
      {
         if (!query)
            throw Error("'r' specifier is allowed only for query molecules");
         // With a number, r constrains the smallest ring size; alone it means the same as a bare
         // R.
         if (_isDigit(next))
            constraint.reset(new QAtom(QueryMolecule::ATOM_MIN_RING_SIZE, _readNumber(scanner)));
         else
            constraint.reset(new QAtom(QueryMolecule::ATOM_RING_BOND_COUNT, 1, 100));
      }
      else if (c == 'v')
      {
         if (!query)
            throw Error("'v' specifier is allowed only for query molecules");
         constraint.reset(new QAtom(QueryMolecule::ATOM_BOND_ORDER_SUM, _readOptionalNumber(scanner, 1)));
      }
      else if (c == 'x')
      {
         if (!query)
            throw Error("'x' specifier is allowed only for query molecules");
         if (_isDigit(next))
            constraint.reset(new QAtom(QueryMolecule::ATOM_RING_BOND_COUNT, _readNumber(scanner)));
         else
            constraint.reset(new QAtom(QueryMolecule::ATOM_RING_BOND_COUNT, 1, 100));
      }
      else if (c == '+' || c == '-')
      {
         int sign = c == '+' ? 1 : -1;
         int value;
         if (_isDigit(next))
            value = sign * _readNumber(scanner);
         else
         {
            // Repeated signs add up, so "++" gives 2 just as "+2" does, and "---" gives -3. Only
            // the same sign is counted in the run.
            value = sign;
            while (scanner.lookNext() == c)
            {
               scanner.skip(1);
               value += sign;
            }
         }
         atom.charge = value;
         if (query)
            constraint.reset(new QAtom(QueryMolecule::ATOM_CHARGE, value));
      }
      else if (c == ':')
      {
         if (next == '?')
         {
            if (!query)
               throw Error("ignorable AAM numbers are allowed only for queries");
            scanner.skip(1);
            atom.ignorable_aam = true;
         }
         // The map number goes only into the record, not into the query expression, so it does not
         // restrict what the atom matches.
         atom.aam_number = _readNumber(scanner);
      }
      else if (c == '@')
      {
         // The record holds 1 for "@" and 2 for "@@"; the second character must be consumed here
         // or it would be read as a new mark.
         if (next == '@')
         {
            scanner.skip(1);
            atom.chirality = 2;
         }
         else
            atom.chirality = 1;
      }
      else if (c == '$')
      {
         _readFragment(scanner, constraint);
      }
      else if (_isUpper(c))
      {
         // The two-letter symbol is preferred when the table knows it, so "[Co]" is cobalt.
         // Otherwise only the first letter is used and the second stays in the scanner for the
         // next turn.
         element = -1;
         if (_isLower(next))
            element = Element::fromTwoChars2((char)c, (char)next);
         if (element != -1)
            scanner.skip(1);
         else
            element = Element::fromChar((char)c);
      }
      else if (_isLower(c))
      {
         throw Error("unrecognized lowercase symbol: %c", c);
      }
      else
      {
         throw Error("invalid character within atom description: '%c'", c);
      }

      // Shared end of the element branches. Branches that produced only a constraint or a record
      // value leave element at -1 and skip this.
      if (element > 0)
      {
         // in SMARTS the letter case of these symbols says aliphatic
         if (mark == 0 && !by_number && smarts_mode && _hasAliphaticCase(element))
            mark = 2;
         if (element_seen)
            throw Error("two element labels for one atom");
         element_seen = true;
         if (mark == 1)
            atom.aromatic = 1;
         if (query)
         {
            constraint.reset(new QAtom(QueryMolecule::ATOM_ELEMENT, element));
            // Element and aromaticity are joined into one node before any negation is applied, so
            // "!c" excludes aromatic carbon as a whole and still admits aliphatic carbon.
            if (mark != 0)
               constraint.reset(QAtom::und(constraint.release(), new QAtom(QueryMolecule::ATOM_AROMATIC, mark)));
         }
         else
            atom.label = element;
      }

      if (constraint.get() != nullptr && query)
      {
         if (negation)
            constraint.reset(QAtom::nicht(constraint.release()));
         _andInto(qatom, constraint.release());
      }
      // A '!' applies to one primitive only: in "!CH" the carbon is negated and the hydrogen count
      // is not.
      negation = false;
      // An isotope does not use up the first position, so the H in "[2H]" is still read as the
      // element.
      if (!isotope)
         first_in_brackets = false;
   }
}

// --- bonds ---------------------------------------------------------------------------------------------------------

void SmilesLoader::_readBond(Array<char> &bond_str, _BondDesc &bond, AutoPtr<QueryMolecule::Bond> &qbond)
{
   if (bond_str.size() == 0)
      return;

   char op = _splitOperator(bond_str);
   if (op == 0)
   {
      _readBondSub(bond_str, bond, qbond);
      return;
   }
   if (_qmol == nullptr)
      throw Error("'%c' is allowed only within queries", op);

   TAVREL_POOL_LOCAL(Array<char>, substring);
   int n = bond_str.size();
   int start = 0;
   bool first = true;
   for (int i = 0; i <= n; i++)
   {
      if (i < n && bond_str[i] != op)
         continue;

      _copyPart(substring, bond_str, start, i);
      AutoPtr<QBond> part(new QBond());
      _readBond(substring, bond, part);

      if (op == ',')
      {
         // As with atoms, the first alternative replaces the empty starting expression; "-,=" ends
         // up as single or double.
         if (first)
            qbond.reset(part.release());
         else
            qbond.reset(QBond::oder(qbond.release(), part.release()));
      }
      else
         _andInto(qbond, part.release());

      first = false;
      start = i + 1;
   }
}

// Adjacent symbols are joined with "and": "-!@" becomes single and not in a ring. Symbols are read
// one at a time, and for a plain molecule only orders and directions are accepted.
void SmilesLoader::_readBondSub(Array<char> &bond_str, _BondDesc &bond, AutoPtr<QueryMolecule::Bond> &qbond)
{
   bool query = _qmol != nullptr;
   bool negation = false;

   for (int i = 0; i < bond_str.size(); i++)
   {
      int c = (unsigned char)bond_str[i];
      AutoPtr<QBond> constraint;
      int order = -1;

      switch (c)
      {
      case '-':
         order = 1;
         break;
      case '=':
         order = 2;
         break;
      case '#':
         order = 3;
         break;
      case ':':
         order = AROMATIC_BOND_ORDER;
         break;
      case '/':
      case '\\':
      {
         int dir = c == '/' ? 1 : 2;
         // Directions are 1 and 2, so 3 - dir is the opposite mark. Since the record is shared
         // between the parts of a split text, '/' and '\' in different alternatives are caught
         // here as well. A directed bond is also a single bond.
         if (bond.dir == 3 - dir)
            throw Error("Specificiation of both cis- and trans- bond restriction is not supported yet.");
         bond.dir = dir;
         order = 1;
         break;
      }
      case '@':
         if (!query)
            throw Error("'@' ring bond is allowed only for queries");
         constraint.reset(new QBond(QueryMolecule::BOND_TOPOLOGY, 1));
         break;
      case '~':
         if (!query)
            throw Error("'~' any bond is allowed only for queries");
         // No constraint is added for '~', because an empty expression already leaves the bond
         // open; the type of -2 records that this was written on purpose.
         bond.type = -2;
         break;
      case '!':
         if (!query)
            throw Error("'!' is allowed only within queries");
         // The continue skips the reset at the end of the loop body, so the flag reaches the
         // symbol that follows.
         negation = !negation;
         continue;
      default:
         throw Error("Character #%d is unexpected during bond parsing", c);
      }

      if (order > 0)
      {
         bond.type = order;
         if (query)
            constraint.reset(new QBond(QueryMolecule::BOND_ORDER, order));
      }
      if (constraint.get() != nullptr)
      {
         if (negation)
            constraint.reset(QBond::nicht(constraint.release()));
         _andInto(qbond, constraint.release());
      }
      negation = false;
   }
}

} // namespace tavrel
