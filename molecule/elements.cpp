/*
 * Answers questions about chemical elements from one shared table and applies the valence rules
 * that turn drawn bonds, charge and radicals into a valence and a count of implicit hydrogens.
 * Symbols, periods, groups, aromatic marks and halogens are filled when the static instance is
 * constructed, while the isotope map waits for the first query that goes through _isotopes().
 * Symbol lookups try a letter-indexed table before the string map. The valence functions keep no
 * state: they reduce their input to two sums, with and without the absolute charge, and choose a
 * rule by element.
 */
#include "molecule/elements.h"

#include <math.h>
#include <stdlib.h>

#include "foundation/scanner.h"
#include "molecule/element_isotopes_data.h"

namespace tavrel
{

IMPL_ERROR(Element, "element")

namespace
{
// Atomic numbers the valence rules refer to.
enum
{
   ELEM_H = 1,
   ELEM_Li = 3,
   ELEM_B = 5,
   ELEM_C = 6,
   ELEM_N = 7,
   ELEM_O = 8,
   ELEM_F = 9,
   ELEM_Na = 11,
   ELEM_Al = 13,
   ELEM_Si = 14,
   ELEM_P = 15,
   ELEM_S = 16,
   ELEM_Cl = 17,
   ELEM_K = 19,
   ELEM_Ga = 31,
   ELEM_Ge = 32,
   ELEM_As = 33,
   ELEM_Se = 34,
   ELEM_Br = 35,
   ELEM_Rb = 37,
   ELEM_In = 49,
   ELEM_Sn = 50,
   ELEM_Sb = 51,
   ELEM_Te = 52,
   ELEM_I = 53,
   ELEM_Cs = 55,
   ELEM_Tl = 81,
   ELEM_Pb = 82,
   ELEM_Bi = 83,
   ELEM_Po = 84,
   ELEM_At = 85,
   ELEM_Fr = 87,
   // Last atomic number in the table. Loops run from 1 up to and including it, so the record array
   // needs one slot more, which is ELEMENT_SLOT_COUNT.
   ELEM_MAX = 104
};
} // namespace

// The shared table builds its isotopes on their first use (see _isotopes).
Element Element::_instance{Element::_WithoutIsotopes()};

Element::_IsotopeKey::_IsotopeKey(int element_, int isotope_) : element(element_), isotope(isotope_)
{
}

// Sorts by element and then by isotope. The entry with isotope -1, which holds a standard weight,
// therefore comes ahead of the element's real isotopes, and those follow by increasing mass
// number. The tie rule in _initDefaultIsotopes depends on this order.
bool Element::_IsotopeKey::operator<(const _IsotopeKey &other) const
{
   if (element != other.element)
      return element < other.element;
   return isotope < other.isotope;
}

Element::_IsotopeValue::_IsotopeValue(float mass_, float isotopic_composition_)
    : mass(mass_), isotopic_composition(isotopic_composition_)
{
}

// Builds a complete table in one go, isotopes included. The shared instance takes the other
// constructor and gets its isotopes later.
Element::Element() : Element(_WithoutIsotopes())
{
   _initAllIsotopes();
}

// Fills everything except the isotope data. The records must be sized and the letter table reset
// before _initAllPeriodic writes into them.
Element::Element(_WithoutIsotopes)
{
   _element_records.resize(ELEMENT_SLOT_COUNT);
   // No later step fills slot 0, so it keeps an empty symbol, group 0 and default isotope 0. The
   // CMF loader counts on that zero when it reads the isotope of an R-site or a pseudo-atom.
   _element_records.zerofill();
   // -1 marks a letter combination that is no symbol, and fromString2 hands it straight to its
   // caller. A zero here would pass for a found element.
   for (int a = 0; a < 26; a++)
      for (int b = 0; b < 27; b++)
         _by_letters[a][b] = -1;

   _initAllPeriodic();
   _initAromatic();

   _halogens.push(ELEM_F);
   _halogens.push(ELEM_Cl);
   _halogens.push(ELEM_Br);
   _halogens.push(ELEM_I);
   _halogens.push(ELEM_At);
}

Element::~Element()
{
}

// Stores one element and registers its symbol in both lookups. For "Cl" the letter table gets row
// 'C' - 'A' = 2 and column 1 + 'l' - 'a' = 12, while a one-letter symbol such as "C" goes to
// column 0 of the same row.
void Element::_initPeriodic(int element, const char *symbol, int period, int group)
{
   _ElementRecord &record = _element_records[element];

   // The field holds at most two letters and always keeps its terminator.
   int i = 0;

   for (; i < (int)sizeof(record.symbol) - 1 && symbol[i] != 0; i++)
      record.symbol[i] = symbol[i];
   record.symbol[i] = 0;

   record.group = group;
   record.period = period;
   _symbol_map.insert(symbol, element);
   if (symbol[0] >= 'A' && symbol[0] <= 'Z')
   {
      if (symbol[1] == 0)
         _by_letters[symbol[0] - 'A'][0] = (short)element;
      else if (symbol[1] >= 'a' && symbol[1] <= 'z' && symbol[2] == 0)
         _by_letters[symbol[0] - 'A'][1 + symbol[1] - 'a'] = (short)element;
   }
}

// Groups use the short form, 1 to 8, so transition metals share numbers with the main groups: Cu
// is 1 like Na, and Fe, Co and Ni are all 8. The lanthanides and actinides have group 3.
// electrons() takes the group as the number of outer electrons, so a change here also moves
// getMaximumConnectivity.
void Element::_initAllPeriodic()
{
   _initPeriodic(1, "H", 1, 1);
   _initPeriodic(2, "He", 1, 8);
   _initPeriodic(3, "Li", 2, 1);
   _initPeriodic(4, "Be", 2, 2);
   _initPeriodic(5, "B", 2, 3);
   _initPeriodic(6, "C", 2, 4);
   _initPeriodic(7, "N", 2, 5);
   _initPeriodic(8, "O", 2, 6);
   _initPeriodic(9, "F", 2, 7);
   _initPeriodic(10, "Ne", 2, 8);
   _initPeriodic(11, "Na", 3, 1);
   _initPeriodic(12, "Mg", 3, 2);
   _initPeriodic(13, "Al", 3, 3);
   _initPeriodic(14, "Si", 3, 4);
   _initPeriodic(15, "P", 3, 5);
   _initPeriodic(16, "S", 3, 6);
   _initPeriodic(17, "Cl", 3, 7);
   _initPeriodic(18, "Ar", 3, 8);
   _initPeriodic(19, "K", 4, 1);
   _initPeriodic(20, "Ca", 4, 2);
   _initPeriodic(21, "Sc", 4, 3);
   _initPeriodic(22, "Ti", 4, 4);
   _initPeriodic(23, "V", 4, 5);
   _initPeriodic(24, "Cr", 4, 6);
   _initPeriodic(25, "Mn", 4, 7);
   _initPeriodic(26, "Fe", 4, 8);
   _initPeriodic(27, "Co", 4, 8);
   _initPeriodic(28, "Ni", 4, 8);
   _initPeriodic(29, "Cu", 4, 1);
   _initPeriodic(30, "Zn", 4, 2);
   _initPeriodic(31, "Ga", 4, 3);
   _initPeriodic(32, "Ge", 4, 4);
   _initPeriodic(33, "As", 4, 5);
   _initPeriodic(34, "Se", 4, 6);
   _initPeriodic(35, "Br", 4, 7);
   _initPeriodic(36, "Kr", 4, 8);
   _initPeriodic(37, "Rb", 5, 1);
   _initPeriodic(38, "Sr", 5, 2);
   _initPeriodic(39, "Y", 5, 3);
   _initPeriodic(40, "Zr", 5, 4);
   _initPeriodic(41, "Nb", 5, 5);
   _initPeriodic(42, "Mo", 5, 6);
   _initPeriodic(43, "Tc", 5, 7);
   _initPeriodic(44, "Ru", 5, 8);
   _initPeriodic(45, "Rh", 5, 8);
   _initPeriodic(46, "Pd", 5, 8);
   _initPeriodic(47, "Ag", 5, 1);
   _initPeriodic(48, "Cd", 5, 2);
   _initPeriodic(49, "In", 5, 3);
   _initPeriodic(50, "Sn", 5, 4);
   _initPeriodic(51, "Sb", 5, 5);
   _initPeriodic(52, "Te", 5, 6);
   _initPeriodic(53, "I", 5, 7);
   _initPeriodic(54, "Xe", 5, 8);
   _initPeriodic(55, "Cs", 6, 1);
   _initPeriodic(56, "Ba", 6, 2);
   _initPeriodic(57, "La", 6, 3);
   _initPeriodic(58, "Ce", 6, 3);
   _initPeriodic(59, "Pr", 6, 3);
   _initPeriodic(60, "Nd", 6, 3);
   _initPeriodic(61, "Pm", 6, 3);
   _initPeriodic(62, "Sm", 6, 3);
   _initPeriodic(63, "Eu", 6, 3);
   _initPeriodic(64, "Gd", 6, 3);
   _initPeriodic(65, "Tb", 6, 3);
   _initPeriodic(66, "Dy", 6, 3);
   _initPeriodic(67, "Ho", 6, 3);
   _initPeriodic(68, "Er", 6, 3);
   _initPeriodic(69, "Tm", 6, 3);
   _initPeriodic(70, "Yb", 6, 3);
   _initPeriodic(71, "Lu", 6, 3);
   _initPeriodic(72, "Hf", 6, 4);
   _initPeriodic(73, "Ta", 6, 5);
   _initPeriodic(74, "W", 6, 6);
   _initPeriodic(75, "Re", 6, 7);
   _initPeriodic(76, "Os", 6, 8);
   _initPeriodic(77, "Ir", 6, 8);
   _initPeriodic(78, "Pt", 6, 8);
   _initPeriodic(79, "Au", 6, 1);
   _initPeriodic(80, "Hg", 6, 2);
   _initPeriodic(81, "Tl", 6, 3);
   _initPeriodic(82, "Pb", 6, 4);
   _initPeriodic(83, "Bi", 6, 5);
   _initPeriodic(84, "Po", 6, 6);
   _initPeriodic(85, "At", 6, 7);
   _initPeriodic(86, "Rn", 6, 8);
   _initPeriodic(87, "Fr", 7, 1);
   _initPeriodic(88, "Ra", 7, 2);
   _initPeriodic(89, "Ac", 7, 3);
   _initPeriodic(90, "Th", 7, 3);
   _initPeriodic(91, "Pa", 7, 3);
   _initPeriodic(92, "U", 7, 3);
   _initPeriodic(93, "Np", 7, 3);
   _initPeriodic(94, "Pu", 7, 3);
   _initPeriodic(95, "Am", 7, 3);
   _initPeriodic(96, "Cm", 7, 3);
   _initPeriodic(97, "Bk", 7, 3);
   _initPeriodic(98, "Cf", 7, 3);
   _initPeriodic(99, "Es", 7, 3);
   _initPeriodic(100, "Fm", 7, 3);
   _initPeriodic(101, "Md", 7, 3);
   _initPeriodic(102, "No", 7, 3);
   _initPeriodic(103, "Lr", 7, 3);
   _initPeriodic(104, "Rf", 7, 3);
}

void Element::_initAromatic()
{
   // The p-block elements of periods 2 to 6, from boron's column to fluorine's.
   // Listed by number: the short-form groups 3 to 7 also hold transition metals.
   static const int aromatic[] = {5, 6, 7, 8, 9, 13, 14, 15, 16, 17, 31, 32, 33, 34, 35, 49, 50, 51, 52, 53, 81, 82, 83};

   for (int element : aromatic)
      _element_records[element].can_be_aromatic = true;
}

// Number 0 passes the check and gives the empty symbol of the unused slot. The pointer leads into
// the shared table, so the caller must not free it.
const char *Element::toString(int element)
{
   if (element < 0 || element > ELEM_MAX)
      throw Error("bad element number: %d", element);
   return _instance._element_records[element].symbol;
}

// The throwing form of fromString2, for callers to whom an unknown symbol is an error.
int Element::fromString(const char *name)
{
   int element = fromString2(name);

   if (element < 0)
      throw Error("fromString(): element %s not supported", name);
   return element;
}

// Returns -1 for an unknown symbol instead of throwing. A name shaped like a symbol is answered by
// the letter table alone, and -1 from there is final, because _initPeriodic enters such symbols in
// both lookups. Other shapes go to the map.
int Element::fromString2(const char *name)
{
   // Each character is looked at only after the one before it proved not to be the terminator, so
   // short names are not read past their end.
   if (name[0] >= 'A' && name[0] <= 'Z')
   {
      if (name[1] == 0)
         return _instance._by_letters[name[0] - 'A'][0];
      if (name[1] >= 'a' && name[1] <= 'z' && name[2] == 0)
         return _instance._by_letters[name[0] - 'A'][1 + name[1] - 'a'];
   }
   int *value = _instance._symbol_map.at2(name);

   if (value == 0)
      return -1;
   return *value;
}

int Element::fromChar(char c)
{
   char str[] = {c, 0};

   return fromString(str);
}

// A zero c2 ends the string early, so ('C', 0) is looked up as the one-letter symbol "C".
int Element::fromTwoChars(char c1, char c2)
{
   char str[] = {c1, c2, 0};

   return fromString(str);
}

// Like fromTwoChars, but an unknown pair gives -1 and no exception.
int Element::fromTwoChars2(char c1, char c2)
{
   char str[] = {c1, c2, 0};

   return fromString2(str);
}

// Takes one character, and a second one only if it is a lower-case letter. "CO" thus yields carbon
// and leaves the O unread, while "Cl" is taken whole. There is no stepping back: "Nc" is read as
// one symbol and throws, although N alone would be valid.
int Element::read(Scanner &scanner)
{
   char str[3] = {0, 0, 0};

   str[0] = scanner.readChar();

   // Only peeked at, so a character that does not belong to the symbol stays in the scanner for
   // the caller.
   int next = scanner.lookNext();

   if (next >= 'a' && next <= 'z')
      str[1] = scanner.readChar();

   return fromString(str);
}

int Element::period(int element)
{
   return _instance._element_records[element].period;
}

int Element::group(int element)
{
   return _instance._element_records[element].group;
}

bool Element::canBeAromatic(int element)
{
   return _instance._element_records[element].can_be_aromatic;
}

// Searches the short list and indexes no record, so numbers outside the table, such as those of
// pseudo-atoms and R-sites, simply give false.
bool Element::isHalogen(int element)
{
   const Array<int> &halogens = _instance._halogens;

   for (int i = 0; i < halogens.size(); i++)
      if (halogens[i] == element)
         return true;
   return false;
}

// Singlet and triplet both stand for two electrons and differ only in spin, so they count the same
// here. Any other code, 0 included, means no radical electrons.
int Element::radicalElectrons(int radical)
{
   // 1 singlet, 2 doublet, 3 triplet
   if (radical == 2)
      return 1;
   if (radical == 1 || radical == 3)
      return 2;
   return 0;
}

// Two radical electrons are charged to a single orbital as well, whatever their spin.
int Element::radicalOrbitals(int radical)
{
   return radical != 0 ? 1 : 0;
}

// A positive charge removes outer electrons and a negative one adds them: N+ has 5 - 1 = 4, O- has
// 6 + 1 = 7.
int Element::electrons(int element, int charge)
{
   return group(element) - charge;
}

// The count 4 is one s and three p orbitals, and 9 adds five d orbitals. The larger count needs
// the caller's consent, a group above 3 and a period above 2: phosphorus can have 9, nitrogen
// never has more than 4.
int Element::orbitals(int element, bool use_d_orbitals)
{
   int elem_group = group(element);

   if (elem_group == 1)
      return 1;
   if (elem_group == 2)
      return 2;
   if (use_d_orbitals && elem_group > 3 && period(element) > 2)
      return 9;
   return 4;
}

// Estimates the largest number of bonds from free electrons and free orbitals, after setting aside
// what the radical occupies. It is independent of the rule table in calcValence.
int Element::getMaximumConnectivity(int element, int charge, int radical, bool use_d_orbitals)
{
   int rad_electrons = radicalElectrons(radical);
   int electrons_left = electrons(element, charge) - rad_electrons;
   int vacant_orbitals = orbitals(element, use_d_orbitals) - radicalOrbitals(radical);

   // With fewer orbitals than electrons, some electrons must pair up and are lost for bonding.
   // Neutral nitrogen has 5 electrons in 4 orbitals, hence 2 * 4 - 5 = 3 bonds. Carbon has 4 in 4
   // and keeps all four.
   if (vacant_orbitals < electrons_left)
      return 2 * vacant_orbitals - electrons_left;
   return electrons_left;
}

// Finds the valence and the implicit hydrogens for the drawn connectivity. Each rule picks a
// target valence and leaves the remainder to hydrogens; a negative remainder means too many bonds.
// On failure the function throws if to_throw is set, and otherwise returns false with valence
// equal to conn and no hydrogens, so both outputs are set whenever it returns.
bool Element::calcValence(int element, int charge, int radical, int conn, int &valence, int &hyd, bool to_throw)
{
   // Reading the group first rejects numbers outside the table.
   group(element);

   int rad = radicalElectrons(radical);
   int elc = conn + rad;                 // E: drawn bonds plus radical electrons
   int gen = elc + abs(charge);          // G: E plus the absolute charge
   bool ok = true;

   // These values stand for elements without a rule, which are accepted as drawn.
   valence = conn;
   hyd = 0;

   // Sets the result of a rule; a negative hydrogen count means the rule fails.
   auto take = [&](int v, int h) {
      valence = v;
      hyd = h;
      ok = (h >= 0);
   };

   switch (element)
   {
   // A lone neutral hydrogen gets valence 1 but no added hydrogen, so it does not grow into H2.
   // The ions are accepted only without bonds.
   case ELEM_H:
      if (charge == 0 && (conn == 0 || conn == 1))
         take(1, 0);
      else if ((charge == 1 || charge == -1) && conn == 0)
         take(1, 0);
      else
         ok = false;
      break;

   // The charge uses up the single valence just as a bond would: bare Na+ gives 1 - 1 = 0
   // hydrogens, and Na+ with a bond gives -1 and fails.
   case ELEM_Li:
   case ELEM_Na:
   case ELEM_K:
   case ELEM_Rb:
   case ELEM_Cs:
   case ELEM_Fr:
      take(1, 1 - gen);
      break;

   // A charge of -1 opens a fourth bond, so it is left out of the sum: bare B- gets 4 - 0 = 4
   // hydrogens. In the neutral and cationic case the charge counts against three: B+ gets 3 - 1 =
   // 2. The -3 and -2 branches admit complex anions such as six-bonded aluminium.
   case ELEM_B:
   case ELEM_Al:
   case ELEM_Ga:
   case ELEM_In:
      if (charge == -1)
         take(4, 4 - elc);
      else if (charge == -3 && element != ELEM_B && elc <= 6)
         take(elc, 0);
      else if (charge == -2 && element == ELEM_Al)
      {
         if (elc == 5)
            take(5, 0);
         else
            ok = false;
      }
      else
         take(3, 3 - gen);
      break;

   // Thallium has the valences 1 and 3, and a low sum selects the lower one. Tl+ without bonds has
   // gen 1 and gets no hydrogen, while a neutral atom with two bonds becomes three-valent with
   // one.
   case ELEM_Tl:
      if (charge == -1)
      {
         if (elc > 2)
            take(4, 4 - elc);
         else
            take(2, 2 - elc);
      }
      else if (charge == -2)
      {
         if (elc < 4)
            take(3, 3 - elc);
         else
            take(5, 5 - elc);
      }
      else if (charge == -3 && elc == 6)
         take(6, 0);
      else if (gen < 2)
         take(1, 1 - gen);
      else
         take(3, 3 - gen);
      break;

   // The sign of the charge makes no difference to carbon: bare C+ and C- both get 4 - 1 = 3
   // hydrogens.
   case ELEM_C:
      take(4, 4 - gen);
      break;

   // Tin and lead with a sum of at most 2 count as divalent, so a bare Sn gets two hydrogens where
   // a bare Si gets four. The special anions are tested first, because the general rule would
   // reject them with a negative count.
   case ELEM_Si:
   case ELEM_Ge:
   case ELEM_Sn:
   case ELEM_Pb:
      if (conn == 6 && charge == -2 && rad == 0)
         take(6, 0);
      else if (charge == -1 && elc == 5)
         take(5, 0);
      else if (charge == -1 && elc == 4 && element == ELEM_Si)
         take(5, 1);
      else if ((element == ELEM_Sn || element == ELEM_Pb) && gen <= 2)
         take(2, 2 - gen);
      else
         take(4, 4 - gen);
      break;

   // N+ gains a bond, so bare N+ becomes ammonium with 4 hydrogens, while bare N- gets 3 - 1 = 2.
   // A neutral nitrogen drawn with five bonds gives 3 - 5 = -2 and is refused.
   case ELEM_N:
      if (charge == 1)
         take(4, 4 - elc);
      else if (charge == 2)
         take(3, 3 - elc);
      else
         take(3, 3 - gen);
      break;

   // Neutral phosphorus moves from valence 3 to 5 once the sum passes 3, so four drawn bonds bring
   // one hydrogen. The anion has its own steps: six bonds are accepted as they are, five are
   // filled up to six, and exactly three are refused.
   case ELEM_P:
      if (charge == 1)
         take(4, 4 - elc);
      else if (charge == 2)
         take(3, 3 - elc);
      else if (charge == -1)
      {
         if (elc < 3)
            take(2, 2 - elc);
         else if (elc == 3)
            ok = false;
         else if (elc == 4)
            take(4, 0);
         else if (elc == 5 || elc == 6)
            take(6, 6 - elc);
         else
            take(conn, 0);
      }
      else if (gen < 4)
         take(3, 3 - gen);
      else
         take(5, 5 - gen);
      break;

   // With charge +1, arsenic is always taken as four-valent, but antimony and bismuth with a sum
   // of at most 2 are taken as divalent. Six-bonded anions have a branch of their own because 5 -
   // gen would be negative for them.
   case ELEM_As:
   case ELEM_Sb:
   case ELEM_Bi:
      if (charge == -1 && elc == 6)
         take(6, 0);
      else if (charge == 1)
      {
         if (elc > 2 || element == ELEM_As)
            take(4, 4 - elc);
         else
            take(2, 2 - elc);
      }
      else if (charge == 2)
         take(3, 3 - elc);
      else if (charge == -2 && elc == 5)
         take(5, 0);
      else if (gen < 4)
         take(3, 3 - gen);
      else
         take(5, 5 - gen);
      break;

   // A positive oxygen gains a bond, so bare O+ gets three hydrogens. A negative one loses a
   // place: bare O- gets 2 - 1 = 1.
   case ELEM_O:
      if (charge <= 0)
         take(2, 2 - gen);
      else
         take(3, 3 - elc);
      break;

   // The lowest valence that covers the sum wins: 2, 4 or 6 when neutral, and 1, 3, 5 or 7 for
   // charge -1. Neutral sulfur with three bonds therefore becomes four-valent with one hydrogen.
   // For charge +1 the choice looks at conn alone, without the radical electrons.
   case ELEM_S:
   case ELEM_Se:
   case ELEM_Po:
      if (charge == 1)
      {
         if (conn < 4)
            take(3, 3 - elc);
         else
            take(5, 5 - elc);
      }
      else if (charge == -1)
      {
         if (elc < 2)
            take(1, 1 - elc);
         else if (elc < 4)
            take(3, 3 - elc);
         else if (elc < 6)
            take(5, 5 - elc);
         else
            take(7, 7 - elc);
      }
      else if (gen <= 2)
         take(2, 2 - gen);
      else if (gen <= 4)
         take(4, 4 - gen);
      else
         take(6, 6 - gen);
      break;

   // Kept apart from sulfur because the anion accepts only the sums 5 and 7 besides the one-valent
   // form, and charge +2 has rules of its own.
   case ELEM_Te:
      if (charge == -1)
      {
         if (elc == 7)
            take(7, 0);
         else if (elc == 5)
            take(5, 0);
         else
            take(1, 1 - elc);
      }
      else if (charge == 1)
         take(3, 3 - elc);
      else if (charge == 2)
      {
         if (elc == 4)
            take(4, 0);
         else
            take(2, 2 - elc);
      }
      else if (charge == 0)
      {
         if (elc <= 2)
            take(2, 2 - elc);
         else if (elc <= 4)
            take(4, 4 - elc);
         else
            take(6, 6 - elc);
      }
      else
         take(conn, 0);
      break;

   case ELEM_F:
      take(1, 1 - gen);
      break;

   // A neutral halogen with up to one bond is filled to valence 1, and higher connectivities are
   // taken as drawn with no hydrogens. A charge of +1 makes it divalent, so bare Cl+ gets two
   // hydrogens. Any other charge, chloride included, keeps conn as its valence.
   case ELEM_Cl:
   case ELEM_Br:
   case ELEM_I:
   case ELEM_At:
      if (charge == 1)
      {
         if (conn <= 2)
            take(2, 2 - elc);
         else if (conn == 4 || conn == 6)
            take(conn, 0);
         else
            ok = false;
      }
      else if (charge == 0)
      {
         if (conn <= 1)
            take(1, 1 - elc);
         else if (conn == 2 || conn == 4 || conn == 6)
         {
            // Even connectivity needs exactly one unpaired electron.
            if (rad == 1)
               take(conn, 0);
            else
               ok = false;
         }
         else if (conn == 3 || conn == 5 || conn == 7)
            take(conn, 0);
         else
            ok = false;
      }
      else
         take(conn, 0);
      break;

   default:
      // Elements without rules take the drawn connectivity as their valence.
      break;
   }

   // Failed rules may have left a negative hydrogen count behind, so the outputs are reset before
   // false is returned.
   if (!ok)
   {
      if (to_throw)
         throw Error("bad valence on %s having %d drawn bonds, charge %d, and %d radical electrons",
                     toString(element), conn, charge, rad);
      valence = conn;
      hyd = 0;
      return false;
   }
   return true;
}

// Gives the part of the valence already used by bonds, radical electrons and charge, without
// implicit hydrogens. It matches calcValence where the charge opens a bond: N+ with two bonds has
// valence 4 and 2 hydrogens there, and the result here is 2. Where the charge blocks a place it is
// included, so C+ with three bonds gives 4.
int Element::calcValenceMinusHyd(int element, int charge, int radical, int conn)
{
   group(element);

   int rad = radicalElectrons(radical);
   int elc = conn + rad;
   int gen = elc + abs(charge);

   switch (element)
   {
   case ELEM_B:
   case ELEM_Al:
   case ELEM_Ga:
   case ELEM_In:
      if (charge == -1 && elc <= 4)
         return elc;
      break;
   case ELEM_N:
   case ELEM_P:
   case ELEM_As:
   case ELEM_Sb:
   case ELEM_Bi:
      if (charge == 1 || charge == 2)
         return elc;
      break;
   case ELEM_O:
      if (charge >= 1)
         return elc;
      break;
   case ELEM_S:
   case ELEM_Se:
   case ELEM_Po:
      if (charge == 1 || charge == -1)
         return elc;
      break;
   case ELEM_Cl:
   case ELEM_Br:
   case ELEM_I:
   case ELEM_At:
      if (charge == 1)
         return elc;
      break;
   default:
      break;
   }
   return gen;
}

// Gives the valence of an atom with n_arom aromatic bonds, or -1 when no rule fits, which callers
// must check for. The limits match a min_conn in which each aromatic bond counts one: n(=O) has 2
// + 2 = 4.
int Element::calcValenceOfAromaticAtom(int element, int charge, int n_arom, int min_conn)
{
   switch (element)
   {
   case ELEM_C:
      return 4;

   case ELEM_N:
      // a neutral nitrogen with more than three bond orders drawn is
      // five-valent (n(=O)), valence 4 as for its Kekulé form
      return charge == 1 || (charge == 0 && min_conn >= 4) ? 4 : 3;

   case ELEM_O:
      return charge > 0 ? 3 : 2;

   case ELEM_B:
      // bonded in its ring only, boron takes the ring's double bond
      if (n_arom == 2 && (min_conn == 2 || min_conn == 3))
         return 3;
      break;

   case ELEM_Si:
      if (n_arom == 2 && min_conn == 3)
         return 4;
      break;

   case ELEM_P:
      if (charge == 0)
      {
         if (n_arom == 2)
         {
            if (min_conn == 2 || min_conn == 3)
               return 3;
            if (min_conn == 4)
               return 5;
         }
         else if (n_arom == 3)
         {
            if (min_conn == 3)
               return 3;
            if (min_conn == 5)
               return 5;
         }
         else if (n_arom == 4)
         {
            if (min_conn == 4)
               return 5;
         }
      }
      else if (charge == 1)
      {
         if (n_arom == 2 && min_conn == 3)
            return 4;
      }
      else if (charge == -1)
      {
         if (n_arom == 2 && min_conn == 2)
            return 2;
      }
      break;

   // With two aromatic bonds, min_conn separates the three valences: 2 is plain ring sulfur as in
   // thiophene, 4 is one double-bonded oxygen, and 6 is two of them, which gives valence 6.
   case ELEM_S:
      if (charge == 0)
      {
         if (n_arom == 2)
         {
            if (min_conn == 2)
               return 2;
            if (min_conn == 3 || min_conn == 4)
               return 4;
            if (min_conn > 4)
               return 6;
         }
         else if (n_arom == 3)
            return min_conn <= 4 ? 4 : 6;
         else if (n_arom == 4)
            return min_conn == 4 ? 4 : 6;
      }
      else if (charge == 1)
      {
         if (n_arom == 2)
         {
            if (min_conn == 2)
               return 3;
            if (min_conn <= 4)
               return 5;
         }
      }
      break;

   case ELEM_As:
      if (charge == 0 && n_arom == 2 && (min_conn == 2 || min_conn == 3))
         return 3;
      break;

   case ELEM_Se:
      if (charge == 0)
      {
         if (n_arom == 2)
         {
            if (min_conn == 2)
               return 2;
            if (min_conn == 3 || min_conn == 4)
               return 4;
         }
      }
      else if (charge == 1)
      {
         if (n_arom == 2 && (min_conn == 2 || min_conn == 3))
            return 3;
      }
      break;

   case ELEM_Te:
      if (charge == 0)
      {
         if (n_arom == 2)
         {
            if (min_conn == 2)
               return 3;
            if (min_conn == 4)
               return 4;
         }
         else if (n_arom == 4)
         {
            if (min_conn == 4)
               return 4;
         }
      }
      else if (charge == 1)
      {
         if (n_arom == 2 && min_conn == 3)
            return 3;
      }
      break;

   default:
      break;
   }
   return -1;
}

// A standard atomic weight is stored as isotope -1 of its element, so one map answers both kinds
// of mass query.
void Element::_addElementIsotope(int element, int isotope, float mass, float composition)
{
   _isotope_map.insert(_IsotopeKey(element, isotope), _IsotopeValue(mass, composition));
}

// The index doubles as the isotope part of a map key: -1 leads to the stored weight, and any other
// value to the isotope whose mass is used for it.
void Element::_setStandardAtomicWeightIndex(int element, int index)
{
   _element_records[element].standard_atomic_weight_index = index;
}

void Element::_initAllIsotopes()
{
   // Both generated tables run by increasing atomic number, isotopes by
   // increasing mass number within each element.
   int row = 0;

   for (int i = 0; i < ELEMENT_WEIGHT_ROW_COUNT; i++)
   {
      const ElementWeightRow &weight = element_weight_rows[i];

      _setStandardAtomicWeightIndex(weight.element, weight.isotope);
      if (weight.isotope == -1)
         _addElementIsotope(weight.element, -1, weight.weight, 0);

      // The row counter carries over from one element to the next, so the isotope table is walked
      // once. An isotope row out of element order would stop the walk and leave the rows after it
      // unloaded.
      for (; row < ELEMENT_ISOTOPE_ROW_COUNT && element_isotope_rows[row].element == weight.element; row++)
      {
         const ElementIsotopeRow &isotope = element_isotope_rows[row];

         _addElementIsotope(isotope.element, isotope.isotope, isotope.mass, isotope.composition);
      }
   }

   _initDefaultIsotopes();
}

// Derives each element's default isotope and mass number range from the map, which must be
// complete. With carbon's weight near 12.01, isotope 12 is closer than 13 and becomes the default.
void Element::_initDefaultIsotopes()
{
   for (int element = 1; element <= ELEM_MAX; element++)
   {
      _ElementRecord &record = _element_records[element];

      // The limits start beyond real mass numbers, 10000 above and 0 below, so the first isotope
      // met replaces both.
      record.default_isotope = -1;
      record.min_isotope_index = 10000;
      record.max_isotope_index = 0;
   }

   // Per element, the map slot of the isotope nearest the standard weight so far.
   Array<int> chosen;

   chosen.resize(ELEMENT_SLOT_COUNT);
   // Sets all bytes to 0xFF, which makes each int -1, meaning that nothing is chosen yet.
   chosen.fffill();

   for (int i = _isotope_map.begin(); i != _isotope_map.end(); i = _isotope_map.next(i))
   {
      const _IsotopeKey &key = _isotope_map.key(i);

      // The weight entry is no isotope. At distance 0 from itself it would win the search and also
      // pull the minimum down to -1.
      if (key.isotope == -1)
         continue;

      const _IsotopeValue &value = _isotope_map.value(i);
      _ElementRecord &record = _element_records[key.element];
      // The weight is read from this table, not through _instance, which is
      // the object being built.
      const _IsotopeValue *weight_entry =
          _isotope_map.at2(_IsotopeKey(key.element, record.standard_atomic_weight_index));

      if (weight_entry == 0)
         throw Error("getRelativeIsotopicMass: isotope (%s, %d) not found", record.symbol,
                     record.standard_atomic_weight_index);

      float weight = weight_entry->mass;
      double chosen_distance = 1000000.0;

      if (chosen[key.element] != -1)
         chosen_distance = fabs((double)_isotope_map.value(chosen[key.element]).mass - (double)weight);

      double own_distance = fabs((double)value.mass - (double)weight);

      // Strictly nearer only: on a tie the lower mass number stays.
      if (chosen_distance > own_distance)
      {
         chosen[key.element] = i;
         record.default_isotope = key.isotope;
      }
      if (key.isotope < record.min_isotope_index)
         record.min_isotope_index = key.isotope;
      if (key.isotope > record.max_isotope_index)
         record.max_isotope_index = key.isotope;
   }

   // An isotope named by the weight table takes precedence over the one the distance search found.
   for (int element = 1; element <= ELEM_MAX; element++)
   {
      _ElementRecord &record = _element_records[element];

      if (record.standard_atomic_weight_index != -1)
         record.default_isotope = record.standard_atomic_weight_index;
   }

   for (int element = 1; element <= ELEM_MAX; element++)
      if (_element_records[element].default_isotope == -1)
         throw Error("default isotope is not set on element #%d", element);
}

// The isotope tables are built on their first use, not when the library is loaded: most sessions that
// load it never ask for a mass.
const Element &Element::_isotopes()
{
   // A local static is initialised once, on the first call, and other threads arriving meanwhile
   // wait for it. The comma expression only supplies a value for the variable.
   static const bool built = (_instance._initAllIsotopes(), true);
   (void)built;
   return _instance;
}

double Element::getRelativeIsotopicMass(int element, int isotope)
{
   const _IsotopeValue *value = _isotopes()._isotope_map.at2(_IsotopeKey(element, isotope));

   if (value == 0)
      throw Error("getRelativeIsotopicMass: isotope (%s, %d) not found", toString(element), isotope);
   return value->mass;
}

// Both steps go through _isotopes(), since the index is not set before the isotope tables are
// built.
double Element::getStandardAtomicWeight(int element)
{
   return getRelativeIsotopicMass(element, _isotopes()._element_records[element].standard_atomic_weight_index);
}

// An unknown isotope returns false and leaves composition untouched. An isotope that does not
// occur in nature is found and gives 0.
bool Element::getIsotopicComposition(int element, int isotope, float &composition)
{
   const _IsotopeValue *value = _isotopes()._isotope_map.at2(_IsotopeKey(element, isotope));

   if (value == 0)
      return false;
   composition = value->isotopic_composition;
   return true;
}

int Element::getDefaultIsotope(int element)
{
   return _isotopes()._element_records[element].default_isotope;
}

// The range covers real isotopes only. The weight entry under -1 was skipped when it was computed.
void Element::getMinMaxIsotopeIndex(int element, int &min, int &max)
{
   const _ElementRecord &record = _isotopes()._element_records[element];

   min = record.min_isotope_index;
   max = record.max_isotope_index;
}

} // namespace tavrel
