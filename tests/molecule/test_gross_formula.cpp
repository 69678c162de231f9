// Gross formulas: counting, the formula text, reading user text back, and
// the three comparisons of the formula search.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/scanner.h"
#include "molecule/elements.h"
#include "molecule/gross_formula.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "molecule/molecule_builders.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;
using tavrel_test::MoleculeBuilder;

namespace
{
   // Turns counts into text for the comparisons below. It also checks that toString leaves a
   // closing zero in the array, so an empty formula has size 1 or more; the std::string
   // constructor relies on that zero to find the end.
   std::string text(const Array<int> &gross)
   {
      Array<char> str;
      GrossFormula::toString(gross, str);
      EXPECT_GT(str.size(), 0);
      EXPECT_EQ(0, str[str.size() - 1]);
      return std::string(str.data());
   }

   // Runs collect and then text(), and checks on the way that the array gets ELEMENT_SLOT_COUNT
   // entries whatever the molecule holds, an empty one included.
   std::string collected(BaseMolecule &mol)
   {
      Array<int> gross;
      GrossFormula::collect(mol, gross);
      EXPECT_EQ(ELEMENT_SLOT_COUNT, gross.size());
      return text(gross);
   }

   // Counts from (element, count) pairs; everything else 0.
   void counts(Array<int> &gross, std::vector<std::pair<int, int>> entries)
   {
      // The zero fill has to come before the entries are written, as it would wipe them.
      gross.clear_resize(ELEMENT_SLOT_COUNT);
      gross.zerofill();
      for (auto &e : entries)
         gross[e.first] = e.second;
   }

   // Reads user text and writes it out again, so the expected strings are in the fixed order and
   // spacing of toString, not in those of the input.
   std::string parsed(const char *formula)
   {
      Array<int> gross;
      GrossFormula::fromString(formula, gross);
      return text(gross);
   }
} // namespace

TEST(GrossFormulaTest, TextOrder)
{
   // Carbon stands before oxygen, hydrogen comes last even after element 104, and a count of 1 is
   // written without a digit.
   struct Case
   {
      std::vector<std::pair<int, int>> entries;
      const char *text;
   } cases[] = {
       {{{6, 2}, {1, 6}, {8, 1}}, "C2 O H6"},
       {{{6, 1}, {1, 4}}, "C H4"},
       {{{11, 1}, {17, 1}}, "Na Cl"},
       {{}, ""},
       {{{1, 2}}, "H2"},
       {{{104, 1}, {1, 1}, {5, 3}}, "B3 Rf H"},
       // a negative count is not empty, but ends the text
       {{{6, 2}, {7, -1}, {8, 1}}, "C2"},
       {{{7, -1}, {8, 1}}, ""},
   };
   for (auto &c : cases)
   {
      Array<int> gross;
      counts(gross, c.entries);
      EXPECT_EQ(c.text, text(gross));
   }

   // entry 0 is not an element and is never written
   Array<int> gross;
   counts(gross, {{0, 5}, {6, 1}});
   EXPECT_EQ("C", text(gross));

   Array<int> short_counts;
   // Ten entries cover indexes 0 to 9. toString does not stop at the end of a short array, so its
   // first access past it, index 10, raises the array's own error.
   short_counts.expandFill(10, 0);
   Array<char> str;
   EXPECT_EQ("array: invalid index 10 (size=10)", errorOf([&] { GrossFormula::toString(short_counts, str); }));
}

TEST(GrossFormulaTest, Collect)
{
   Molecule ethanol;
   // No hydrogen is an atom here: the implicit counts 3, 2 and 1 of the two carbons and the oxygen
   // add up to H6.
   MoleculeBuilder(ethanol).atom(6).atom(6).atom(8).bond(0, 1).bond(1, 2).done();
   EXPECT_EQ("C2 O H6", collected(ethanol));

   Molecule methane;
   MoleculeBuilder(methane).atom(6).done();
   EXPECT_EQ("C H4", collected(methane));

   Molecule salt;
   MoleculeBuilder(salt).atom(11, 1).atom(17, -1).done();
   EXPECT_EQ("Na Cl", collected(salt));

   // pseudo-atoms and R-sites count for nothing, not even their hydrogens;
   // the carbon between them still has its own
   Molecule labelled;
   // The carbon has two single bonds and keeps 4 - 2 = 2 hydrogens. The oxygen after the hole is
   // unbonded and has 2, which makes H4.
   MoleculeBuilder(labelled)
       .atom(PSEUDO_ATOM_NUMBER)
       .pseudo("Ph")
       .atom(6)
       .atom(RSITE_ATOM_NUMBER)
       .rsiteBits(1)
       .holeAtom()
       .atom(8)
       .bond(0, 1)
       .bond(1, 2)
       .done();
   EXPECT_EQ("C O H4", collected(labelled));

   Molecule empty;
   EXPECT_EQ("", collected(empty));
}

TEST(GrossFormulaTest, CollectQuery)
{
   using QM = QueryMolecule;
   QueryMolecule q;
   q.addAtom(new QM::Atom(QM::ATOM_ELEMENT, 6));
   int cn = q.addAtom(QM::Atom::oder(new QM::Atom(QM::ATOM_ELEMENT, 6), new QM::Atom(QM::ATOM_ELEMENT, 7)));
   // The hydrogen constraint leaves the element fixed at 8, so this atom gives O, but its 2 is not
   // added to the formula. The C-or-N atom above has no single element and gives nothing.
   q.addAtom(QM::Atom::und(new QM::Atom(QM::ATOM_ELEMENT, 8), new QM::Atom(QM::ATOM_H_COUNT, 2)));
   q.addAtom(new QM::Atom(QM::ATOM_PSEUDO_LABEL, "Ph"));
   q.addAtom(new QM::Atom(QM::ATOM_RSITE, 1));
   q.addBond(0, cn, new QM::Bond(QM::BOND_ORDER, 1));
   // only fixed elements, and no implicit hydrogens
   EXPECT_EQ("C O", collected(q));
}

TEST(GrossFormulaTest, CollectFailsWhereHydrogensCannotBeDerived)
{
   Molecule bad;
   // a five-connected carbon has no valence
   MoleculeBuilder(bad).atom(6).atom(6).atom(6).atom(6).atom(6).atom(6)
       .bond(0, 1).bond(0, 2).bond(0, 3).bond(0, 4).bond(0, 5).done();
   Array<int> gross;
   // Position 0 means that the message starts with the element prefix; the rest of its wording is
   // left open.
   std::string msg = errorOf([&] { GrossFormula::collect(bad, gross); });
   EXPECT_EQ(0u, msg.find("element: ")) << msg;
}

TEST(GrossFormulaTest, FromString)
{
   // Repeated symbols add up: "CH3 CH3 O" gives C 1 + 1 and H 3 + 3. Blanks, tabs and line ends
   // may stand between a symbol and its count, leading zeros are skipped, and the largest int is
   // still accepted.
   struct Case
   {
      const char *input;
      const char *text;
   } cases[] = {
       {"C2H6O", "C2 O H6"},
       {"C2 H6 O", "C2 O H6"},
       {"CH3 CH3 O", "C2 O H6"},
       {"  C 2 H\t6\nO  ", "C2 O H6"},
       {"H6OC2", "C2 O H6"},
       {"", ""},
       {"   ", ""},
       {"C0", ""},
       {"C0 C", "C"},
       {"Cl2", "Cl2"},
       {"NaCl", "Na Cl"},
       {"C007", "C7"},
       {"C2147483647", "C2147483647"},
   };
   for (auto &c : cases)
      EXPECT_EQ(c.text, parsed(c.input)) << c.input;

   Array<int> a, b;
   GrossFormula::fromString("C2H6O", a);
   GrossFormula::fromString("CH3 CH3 O", b);
   EXPECT_TRUE(GrossFormula::equal(a, b));

   // the scanner form stops at the end of its input
   BufferScanner scanner("N2 O");
   // The array still holds C2H6O from above, so the result shows that fromString replaces old
   // counts and does not add to them.
   GrossFormula::fromString(scanner, a);
   EXPECT_EQ("N2 O", text(a));
}

TEST(GrossFormulaTest, FromStringRefusesBadText)
{
   // The count limit holds for a single number and for the running sum: 2147483647 fits, but one
   // more carbon does not, and two hydrogen counts of 2000000000 fail together though each fits
   // alone.
   struct Case
   {
      const char *input;
      const char *message;
   } cases[] = {
       {"Xq2", "element: fromString(): element Xq not supported"},
       {"c6", "element: fromString(): element c not supported"},
       {"2C", "element: fromString(): element 2 not supported"},
       {"C2147483648", "gross formula: count of C is too large"},
       {"C99999999999999999999999", "gross formula: count of C is too large"},
       {"C2147483647 C", "gross formula: count of C is too large"},
       {"H2000000000 H2000000000", "gross formula: count of H is too large"},
   };
   for (auto &c : cases)
   {
      Array<int> gross;
      EXPECT_EQ(c.message, errorOf([&] { GrossFormula::fromString(c.input, gross); })) << c.input;
   }
}

TEST(GrossFormulaTest, Comparisons)
{
   Array<int> benzene, c2, c6h6n, c2_entry0;
   counts(benzene, {{6, 6}, {1, 6}});
   counts(c2, {{6, 2}});
   counts(c6h6n, {{6, 6}, {1, 6}, {7, 1}});
   // Differs from c2 in entry 0 alone, so the three comparisons can all be true for this pair only
   // if they leave that entry out.
   counts(c2_entry0, {{0, 9}, {6, 2}});

   struct Case
   {
      const char *name;
      Array<int> &a;
      Array<int> &b;
      bool equal, geq, leq;
   } cases[] = {
       {"C6H6 vs C2", benzene, c2, false, true, false},
       {"C2 vs C6H6", c2, benzene, false, false, true},
       {"C6H6 vs C6H6", benzene, benzene, true, true, true},
       // elements absent from the query are ignored by geq only
       {"C6H6N vs C6H6", c6h6n, benzene, false, true, false},
       {"C6H6 vs C6H6N", benzene, c6h6n, false, false, true},
       {"entry 0 differs", c2, c2_entry0, true, true, true},
   };
   for (auto &c : cases)
   {
      EXPECT_EQ(c.equal, GrossFormula::equal(c.a, c.b)) << c.name;
      EXPECT_EQ(c.geq, GrossFormula::geq(c.a, c.b)) << c.name;
      EXPECT_EQ(c.leq, GrossFormula::leq(c.a, c.b)) << c.name;
   }

   Array<int> short_counts, zeros;
   short_counts.expandFill(50, 0);
   counts(zeros, {});
   // The 50 entries that exist satisfy each comparison, so none can answer early: it runs on to
   // index 50 and fails there. The short array is tried on either side.
   EXPECT_EQ("array: invalid index 50 (size=50)", errorOf([&] { GrossFormula::equal(zeros, short_counts); }));
   EXPECT_EQ("array: invalid index 50 (size=50)", errorOf([&] { GrossFormula::geq(zeros, short_counts); }));
   EXPECT_EQ("array: invalid index 50 (size=50)", errorOf([&] { GrossFormula::leq(short_counts, benzene); }));
}

TEST(GrossFormulaTest, ArbitraryTextEndsInOwnErrorsOnly)
{
   // Mixes letters of real symbols with digits, white space, signs and bytes such as 0xff, which
   // is negative where char is signed.
   const char alphabet[] = "CHNOSclna0123456789 \t\n\x01\xff()+-";
   // The fixed seed gives the same 3000 strings in each run, so a failure can be repeated.
   std::mt19937 rng(99);
   int parsed_ok = 0;
   for (int iter = 0; iter < 3000; iter++)
   {
      std::string s;
      int len = (int)(rng() % 24);
      for (int i = 0; i < len; i++)
         s.push_back(alphabet[rng() % (sizeof(alphabet) - 1)]);
      Array<int> gross;
      // A string may be read, with no negative count, or be refused with the library's Exception.
      // Anything else that is thrown escapes the handler and fails the test.
      try
      {
         GrossFormula::fromString(s.c_str(), gross);
         parsed_ok++;
         for (int e = 1; e < ELEMENT_SLOT_COUNT; e++)
            ASSERT_GE(gross[e], 0) << s;
      }
      catch (Exception &)
      {
      }
   }
   // Without this the test would also pass if each string were refused.
   EXPECT_GT(parsed_ok, 0);
}
