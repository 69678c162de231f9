/*
 * Compares the Element functions with fixed figures: symbols, position in the periodic table,
 * aromaticity, isotopes, atomic weights and valence rules. The rows of element_rows serve two
 * tests, the periodic table check and the walk through the isotope data, while the valence tests
 * bring their own case tables. Failures are tested through messageOf, which hands back the text of
 * the expected exception, so the wording of an error is pinned along with its type. The tests that
 * need altered isotopes build their own RebuiltElementTable and leave the table behind the static
 * functions alone. No test relies on another having run first.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/scanner.h"
#include "molecule/element_isotopes_data.h"
#include "molecule/elements.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::messageOf;

namespace
{

// Every element: symbol, period, group, lowest and highest mass number, number
// of isotopes, standard atomic weight (0: none, the default isotope's mass
// stands for it), default isotope and its relative mass.
struct ElementRow
{
   // Passed to every lookup in place of the row's position in the array, which starts at 0 while
   // the elements start at 1.
   int number;
   const char *symbol;
   int period;
   int group;
   int min_isotope;
   // The range is inclusive at both ends but may have holes, which is why isotope_count is kept
   // apart from it. Rutherfordium spans 253 to 268, which is 16 mass numbers, yet has 14 isotopes.
   int max_isotope;
   int isotope_count;
   // Kept as float, and written with the f suffix in the rows, because the tests compare without a
   // tolerance after widening to double. The same digits written as a double would in general
   // differ in the low bits.
   float standard_weight;
   // The isotope whose mass lies nearest the standard weight, which need not be one found in
   // nature. Copper weighs 63.546, closer to 63.929768 (isotope 64) than to 62.9296 (isotope 63),
   // so 64 stands here although only 63 and 65 have a natural share in the fixed entries further
   // down.
   int default_isotope;
   float default_mass;
};

const ElementRow element_rows[] = {
    {1, "H", 1, 1, 1, 6, 6, 1.00794f, 1, 1.007825f},
    {2, "He", 1, 8, 3, 10, 8, 4.002602f, 4, 4.002603f},
    {3, "Li", 2, 1, 4, 12, 9, 6.941f, 7, 7.016004f},
    {4, "Be", 2, 2, 5, 14, 10, 9.012182f, 9, 9.012182f},
    {5, "B", 2, 3, 7, 19, 13, 10.811f, 11, 11.009306f},
    {6, "C", 2, 4, 8, 22, 15, 12.0107f, 12, 12.0f},
    {7, "N", 2, 5, 10, 24, 15, 14.0067f, 14, 14.003074f},
    {8, "O", 2, 6, 12, 26, 15, 15.9994f, 16, 15.994915f},
    {9, "F", 2, 7, 14, 29, 16, 18.998404f, 19, 18.998404f},
    {10, "Ne", 2, 8, 16, 32, 17, 20.1797f, 20, 19.99244f},
    {11, "Na", 3, 1, 18, 35, 18, 22.98977f, 23, 22.989769f},
    {12, "Mg", 3, 2, 20, 37, 18, 24.305f, 24, 23.985043f},
    {13, "Al", 3, 3, 21, 39, 19, 26.981539f, 27, 26.981539f},
    {14, "Si", 3, 4, 22, 42, 21, 28.0855f, 28, 27.976927f},
    {15, "P", 3, 5, 24, 46, 23, 30.97376f, 31, 30.97376f},
    {16, "S", 3, 6, 26, 49, 24, 32.065f, 32, 31.97207f},
    {17, "Cl", 3, 7, 28, 51, 24, 35.453f, 35, 34.968853f},
    {18, "Ar", 3, 8, 30, 53, 24, 39.948f, 40, 39.962383f},
    {19, "K", 4, 1, 32, 55, 24, 39.0983f, 39, 38.963707f},
    {20, "Ca", 4, 2, 34, 57, 24, 40.078f, 40, 39.962593f},
    {21, "Sc", 4, 3, 36, 59, 24, 44.95591f, 45, 44.95591f},
    {22, "Ti", 4, 4, 38, 61, 24, 47.867f, 48, 47.94795f},
    {23, "V", 4, 5, 40, 63, 24, 50.9415f, 51, 50.943962f},
    {24, "Cr", 4, 6, 42, 65, 24, 51.9961f, 52, 51.940514f},
    {25, "Mn", 4, 7, 44, 67, 24, 54.93805f, 55, 54.93805f},
    {26, "Fe", 4, 8, 45, 69, 25, 55.845f, 56, 55.93494f},
    {27, "Co", 4, 8, 48, 72, 25, 58.9332f, 59, 58.9332f},
    {28, "Ni", 4, 8, 50, 78, 29, 58.6934f, 59, 58.934353f},
    {29, "Cu", 4, 1, 52, 80, 29, 63.546f, 64, 63.929768f},
    {30, "Zn", 4, 2, 54, 82, 29, 65.409f, 65, 64.929245f},
    {31, "Ga", 4, 3, 56, 84, 29, 69.723f, 70, 69.926025f},
    {32, "Ge", 4, 4, 58, 86, 29, 72.64f, 73, 72.92346f},
    {33, "As", 4, 5, 60, 89, 30, 74.9216f, 75, 74.92159f},
    {34, "Se", 4, 6, 65, 92, 28, 78.96f, 79, 78.9185f},
    {35, "Br", 4, 7, 67, 94, 28, 79.904f, 80, 79.91853f},
    {36, "Kr", 4, 8, 69, 97, 29, 83.798f, 84, 83.91151f},
    {37, "Rb", 5, 1, 71, 102, 32, 85.4678f, 86, 85.91116f},
    {38, "Sr", 5, 2, 73, 104, 32, 87.62f, 88, 87.90562f},
    {39, "Y", 5, 3, 77, 106, 30, 88.90585f, 89, 88.905846f},
    {40, "Zr", 5, 4, 79, 108, 30, 91.224f, 91, 90.90565f},
    {41, "Nb", 5, 5, 81, 110, 30, 92.90638f, 93, 92.90638f},
    {42, "Mo", 5, 6, 83, 113, 31, 95.94f, 96, 95.90468f},
    {43, "Tc", 5, 7, 85, 115, 31, 0.0f, 98, 97.90722f},
    {44, "Ru", 5, 8, 87, 118, 32, 101.07f, 101, 100.90558f},
    {45, "Rh", 5, 8, 89, 121, 33, 102.9055f, 103, 102.9055f},
    {46, "Pd", 5, 8, 91, 123, 33, 106.42f, 107, 106.90513f},
    {47, "Ag", 5, 1, 94, 127, 34, 107.8682f, 108, 107.90595f},
    {48, "Cd", 5, 2, 96, 130, 35, 112.411f, 113, 112.9044f},
    {49, "In", 5, 3, 98, 134, 37, 114.818f, 115, 114.90388f},
    {50, "Sn", 5, 4, 100, 137, 38, 118.71f, 119, 118.90331f},
    {51, "Sb", 5, 5, 103, 139, 37, 121.76f, 122, 121.905174f},
    {52, "Te", 5, 6, 106, 142, 37, 127.6f, 128, 127.904465f},
    {53, "I", 5, 7, 108, 144, 37, 126.90447f, 127, 126.904465f},
    {54, "Xe", 5, 8, 110, 147, 38, 131.293f, 131, 130.90508f},
    {55, "Cs", 6, 1, 112, 151, 40, 132.90546f, 133, 132.90544f},
    {56, "Ba", 6, 2, 114, 153, 40, 137.327f, 137, 136.90582f},
    {57, "La", 6, 3, 117, 155, 39, 138.9055f, 139, 138.90634f},
    {58, "Ce", 6, 3, 119, 157, 39, 140.116f, 140, 139.90544f},
    {59, "Pr", 6, 3, 121, 159, 39, 140.90765f, 141, 140.90765f},
    {60, "Nd", 6, 3, 126, 161, 36, 144.24f, 144, 143.91008f},
    {61, "Pm", 6, 3, 128, 163, 36, 0.0f, 145, 144.91275f},
    {62, "Sm", 6, 3, 130, 165, 36, 150.36f, 150, 149.91727f},
    {63, "Eu", 6, 3, 132, 167, 36, 151.964f, 152, 151.92174f},
    {64, "Gd", 6, 3, 136, 169, 34, 157.25f, 157, 156.92395f},
    {65, "Tb", 6, 3, 138, 171, 34, 158.92534f, 159, 158.92534f},
    {66, "Dy", 6, 3, 140, 173, 34, 162.5f, 163, 162.92873f},
    {67, "Ho", 6, 3, 142, 175, 34, 164.93031f, 165, 164.93031f},
    {68, "Er", 6, 3, 144, 177, 34, 167.259f, 167, 166.93205f},
    {69, "Tm", 6, 3, 146, 179, 34, 168.9342f, 169, 168.9342f},
    {70, "Yb", 6, 3, 148, 181, 34, 173.04f, 173, 172.9382f},
    {71, "Lu", 6, 3, 150, 184, 35, 174.967f, 175, 174.94077f},
    {72, "Hf", 6, 4, 154, 186, 33, 178.49f, 179, 178.94582f},
    {73, "Ta", 6, 5, 156, 188, 33, 180.9479f, 181, 180.948f},
    {74, "W", 6, 6, 158, 190, 33, 183.84f, 184, 183.95093f},
    {75, "Re", 6, 7, 160, 192, 33, 186.207f, 186, 185.95499f},
    {76, "Os", 6, 8, 162, 196, 35, 190.23f, 190, 189.95845f},
    {77, "Ir", 6, 8, 165, 199, 35, 192.217f, 192, 191.9626f},
    {78, "Pt", 6, 8, 168, 202, 35, 195.078f, 195, 194.96477f},
    {79, "Au", 6, 1, 171, 205, 35, 196.96655f, 197, 196.96655f},
    {80, "Hg", 6, 2, 175, 208, 34, 200.59f, 201, 200.97029f},
    {81, "Tl", 6, 3, 177, 210, 34, 204.3833f, 204, 203.97385f},
    {82, "Pb", 6, 4, 181, 214, 34, 207.2f, 207, 206.97588f},
    {83, "Bi", 6, 5, 185, 216, 32, 208.98038f, 209, 208.98038f},
    {84, "Po", 6, 6, 190, 218, 29, 0.0f, 209, 208.98242f},
    {85, "At", 6, 7, 193, 223, 31, 0.0f, 210, 209.98714f},
    {86, "Rn", 6, 8, 196, 228, 33, 0.0f, 222, 222.01758f},
    {87, "Fr", 7, 1, 200, 232, 33, 0.0f, 223, 223.01973f},
    {88, "Ra", 7, 2, 203, 234, 32, 0.0f, 226, 226.0254f},
    {89, "Ac", 7, 3, 207, 236, 30, 0.0f, 227, 227.02774f},
    {90, "Th", 7, 3, 210, 238, 29, 232.0381f, 232, 232.03806f},
    {91, "Pa", 7, 3, 213, 240, 28, 231.03587f, 231, 231.03587f},
    {92, "U", 7, 3, 218, 242, 25, 238.02892f, 238, 238.05078f},
    {93, "Np", 7, 3, 225, 244, 20, 0.0f, 237, 237.04817f},
    {94, "Pu", 7, 3, 228, 247, 20, 0.0f, 244, 244.0642f},
    {95, "Am", 7, 3, 231, 249, 19, 0.0f, 243, 243.06137f},
    {96, "Cm", 7, 3, 233, 252, 20, 0.0f, 247, 247.07034f},
    {97, "Bk", 7, 3, 235, 254, 20, 0.0f, 247, 247.0703f},
    {98, "Cf", 7, 3, 237, 256, 20, 0.0f, 251, 251.07957f},
    {99, "Es", 7, 3, 240, 257, 18, 0.0f, 252, 252.08298f},
    {100, "Fm", 7, 3, 242, 259, 18, 0.0f, 257, 257.0951f},
    {101, "Md", 7, 3, 245, 260, 16, 0.0f, 258, 258.09842f},
    {102, "No", 7, 3, 249, 262, 14, 0.0f, 259, 259.101f},
    {103, "Lr", 7, 3, 251, 263, 13, 0.0f, 262, 262.10968f},
    {104, "Rf", 7, 3, 253, 268, 14, 0.0f, 267, 267.12152f},
};

// Held as an int, because sizeof yields an unsigned type and the count is compared with a signed
// literal.
const int element_row_count = sizeof(element_rows) / sizeof(element_rows[0]);


} // namespace

// ---------------------------------------------------------------------------
// Periodic table and symbols

TEST(ElementTable, EveryRow)
{
   // Pins the number of rows first: the loop below runs over whatever rows exist, so a row dropped
   // from the table would otherwise go unnoticed here.
   ASSERT_EQ(104, element_row_count);
   for (const ElementRow &row : element_rows)
   {
      // Adds the symbol to any failure in this pass of the loop; the expectations themselves print
      // only the two differing values.
      SCOPED_TRACE(row.symbol);
      // Symbol and number are checked in both directions, so two elements sharing a symbol could
      // not both pass. EXPECT_STREQ compares the characters, where EXPECT_EQ would compare the
      // pointers.
      EXPECT_STREQ(row.symbol, Element::toString(row.number));
      EXPECT_EQ(row.number, Element::fromString(row.symbol));
      EXPECT_EQ(row.period, Element::period(row.number));
      EXPECT_EQ(row.group, Element::group(row.number));
      EXPECT_EQ(row.default_isotope, Element::getDefaultIsotope(row.number));
      EXPECT_EQ((double)row.default_mass, Element::getRelativeIsotopicMass(row.number, row.default_isotope));
   }
}

// The per-element table has 105 slots, 0 to 104, so 0 is a legal index that answers with empty
// values while 105 and -1 are out of range. The kind of error depends on the function: toString()
// checks the number itself and throws Element::Error, whereas period(), group() and
// canBeAromatic() let the array's index error through.
TEST(ElementTable, SlotZeroAndBounds)
{
   EXPECT_STREQ("", Element::toString(0));
   EXPECT_EQ(0, Element::period(0));
   EXPECT_EQ(0, Element::group(0));
   EXPECT_FALSE(Element::canBeAromatic(0));

   for (int bad : {105, 106, 107, -1})
      EXPECT_EQ("element: bad element number: " + std::to_string(bad),
                messageOf<Element::Error>([bad] { Element::toString(bad); }));

   // Per-element fields fail as plain container index errors.
   EXPECT_EQ("array: invalid index 105 (size=105)", messageOf<ArrayError>([] { Element::period(105); }));
   EXPECT_EQ("array: invalid index 106 (size=105)", messageOf<ArrayError>([] { Element::group(106); }));
   EXPECT_EQ("array: invalid index -1 (size=105)", messageOf<ArrayError>([] { Element::canBeAromatic(-1); }));
}

TEST(ElementTable, AromaticElementsAreExactlyTheListed)
{
   // Listed by symbol and matched through toString(), so the list does not depend on element
   // numbers.
   const std::set<std::string> aromatic = {"B",  "C",  "N",  "O",  "F",  "Al", "Si", "P",  "S",  "Cl", "Ga", "Ge",
                                           "As", "Se", "Br", "In", "Sn", "Sb", "Te", "I",  "Tl", "Pb", "Bi"};
   // A set silently merges equal entries, so a symbol typed twice would shrink it; the size check
   // catches that before the loop relies on the list.
   ASSERT_EQ(23u, aromatic.size());
   int count = 0;
   for (int i = 1; i <= 104; i++)
   {
      bool expected = aromatic.count(Element::toString(i)) > 0;
      EXPECT_EQ(expected, Element::canBeAromatic(i)) << Element::toString(i);
      count += Element::canBeAromatic(i) ? 1 : 0;
   }
   // Closes a gap the loop leaves open: a misspelled symbol in the list matches no element, and if
   // the table also lacked the intended one, each comparison would still agree. The count would
   // then be 22.
   EXPECT_EQ(23, count);
}

TEST(ElementTable, Halogens)
{
   // Runs well past both ends of the table on purpose: isHalogen() has to answer false for -5 or
   // 120, unlike canBeAromatic(), which throws there. Group 7 alone is not enough to qualify
   // either, since manganese (25), technetium (43) and rhenium (75) share that group in
   // element_rows and must give false.
   for (int i = -5; i <= 120; i++)
   {
      bool expected = (i == 9 || i == 17 || i == 35 || i == 53 || i == 85);
      EXPECT_EQ(expected, Element::isHalogen(i)) << i;
   }
}

// Lookups come in pairs: the names ending in 2 return -1 for an unknown symbol, the others throw
// Element::Error. Callers that probe for a symbol need the first kind.
TEST(ElementTable, SymbolLookupIsExactAndCaseSensitive)
{
   EXPECT_EQ(17, Element::fromString("Cl"));
   EXPECT_EQ(27, Element::fromString("Co"));
   EXPECT_EQ("element: fromString(): element CL not supported",
             messageOf<Element::Error>([] { Element::fromString("CL"); }));

   // Covers wrong case, the empty string, a trailing blank, the hydrogen isotope letters D and T,
   // and symbols of elements beyond 104. No trimming or case folding takes place, so "C " is as
   // unknown as "cl".
   for (const char *unknown : {"CL", "cl", "c", "", "D", "T", "Db", "Cn", "Uuq", "C "})
   {
      SCOPED_TRACE(unknown);
      EXPECT_EQ(-1, Element::fromString2(unknown));
      EXPECT_THROW(Element::fromString(unknown), Element::Error);
   }

   // The one- and two-character forms report an unknown symbol with the same text as fromString(),
   // including that function's name, so the message does not tell which entry point was used.
   EXPECT_EQ(6, Element::fromChar('C'));
   EXPECT_EQ("element: fromString(): element X not supported",
             messageOf<Element::Error>([] { Element::fromChar('X'); }));
   EXPECT_EQ(17, Element::fromTwoChars('C', 'l'));
   EXPECT_EQ("element: fromString(): element Cx not supported",
             messageOf<Element::Error>([] { Element::fromTwoChars('C', 'x'); }));
   EXPECT_EQ(104, Element::fromTwoChars2('R', 'f'));
   EXPECT_EQ(-1, Element::fromTwoChars2('C', 'L'));
}

// Element::read() takes a symbol off the scanner and leaves the rest for the caller. The blocks
// that read on afterwards check where it stopped, which matters as much as the number it returned,
// because a formula parser continues from there.
TEST(ElementTable, ReadFromScanner)
{
   {
      // A symbol has at most two characters: the x is lower-case too, yet it stays in the scanner
      // once "Cl" is complete.
      BufferScanner scanner("Clx");
      EXPECT_EQ(17, Element::read(scanner));
      EXPECT_EQ('x', scanner.readChar());
   }
   {
      // There is no falling back to the shorter symbol: "Cn" is looked up as a whole and fails,
      // although "C" alone would have been valid.
      BufferScanner scanner("Cn2");
      EXPECT_EQ("element: fromString(): element Cn not supported",
                messageOf<Element::Error>([&] { Element::read(scanner); }));
   }
   {
      // The look ahead for a second letter has to cope with the end of the input; a one-letter
      // symbol may be the last thing in the scanner.
      BufferScanner scanner("C");
      EXPECT_EQ(6, Element::read(scanner));
      EXPECT_TRUE(scanner.isEOF());
   }
   {
      // A lower-case letter always joins the symbol; anything else ends it.
      BufferScanner scanner("CoN2");
      // Gives cobalt, not carbon followed by something else. The next read stops at N because a
      // digit cannot join a symbol, and leaves the 2 behind.
      EXPECT_EQ(27, Element::read(scanner));
      EXPECT_EQ(7, Element::read(scanner));
      EXPECT_EQ('2', scanner.readChar());
   }
   {
      BufferScanner scanner("Xe");
      EXPECT_EQ(54, Element::read(scanner));
   }
   {
      BufferScanner scanner("");
      // With nothing to read the failure comes from the scanner and not from the symbol lookup, so
      // the exception type differs from that of an unknown symbol.
      EXPECT_THROW(Element::read(scanner), Scanner::Error);
   }
}

// ---------------------------------------------------------------------------
// Isotopes and atomic weights

// The generated table against the fixed per-element figures: mass-number runs
// and counts, standard weights, natural isotopes and their sums.
TEST(ElementIsotopes, GeneratedTableMatchesFixedFigures)
{
   // Totals over all elements, compared with fixed numbers after the loop. They back up the
   // per-row checks: a change made both in the data and in a row of element_rows would still shift
   // a total.
   int isotopes = 0, weight_entries = 0, natural = 0;

   for (const ElementRow &row : element_rows)
   {
      SCOPED_TRACE(row.symbol);
      // Started at -1, a value no row contains, so that a call that fails to set its outputs is
      // noticed.
      int min = -1, max = -1;
      Element::getMinMaxIsotopeIndex(row.number, min, max);
      EXPECT_EQ(row.min_isotope, min);
      EXPECT_EQ(row.max_isotope, max);

      float composition = -1;
      // The mass numbers just outside the range must be absent, which proves that the reported
      // minimum and maximum are the real ends of the run. For hydrogen this asks for mass number
      // 0, which is distinct from the key -1 that holds the standard weight.
      EXPECT_FALSE(Element::getIsotopicComposition(row.number, row.min_isotope - 1, composition));
      EXPECT_FALSE(Element::getIsotopicComposition(row.number, row.max_isotope + 1, composition));

      int count = 0;
      double sum = 0;
      for (int a = row.min_isotope; a <= row.max_isotope; a++)
      {
         // Rutherfordium is the one element with holes inside its range: 264 and 265 are missing,
         // which leaves 14 of 16 mass numbers. For every other row each number from the minimum to
         // the maximum has to be present.
         bool gap = (row.number == 104 && (a == 264 || a == 265));
         composition = -1;
         bool present = Element::getIsotopicComposition(row.number, a, composition);
         EXPECT_EQ(!gap, present) << a;
         if (!present)
         {
            // Callers may set a default beforehand and ignore the return value, since an absent
            // isotope must not overwrite it. The reset to -1 on each pass keeps a value from the
            // previous isotope out of this check.
            EXPECT_EQ(-1, composition) << "untouched on absence";
            continue;
         }
         count++;
         EXPECT_GE(composition, 0) << a;
         // A coarse bound that ties the mass to its mass number: chlorine 35 has 34.968853, which
         // lies between 34 and 36.
         EXPECT_GT(Element::getRelativeIsotopicMass(row.number, a), a - 1.0) << a;
         EXPECT_LT(Element::getRelativeIsotopicMass(row.number, a), a + 1.0) << a;
         if (composition != 0)
            natural++;
         // Summed in double so that adding up many float percentages does not itself use up the
         // tolerance applied below.
         sum += composition;
      }
      EXPECT_EQ(row.isotope_count, count);
      isotopes += count;

      composition = -1;
      // Mass number -1 is the key under which the standard weight is stored, next to the real
      // isotopes. The entry exists only for elements that have such a weight, and its composition
      // is 0, so it adds nothing to the natural share.
      bool has_weight = Element::getIsotopicComposition(row.number, -1, composition);
      EXPECT_EQ(row.standard_weight != 0, has_weight);
      if (has_weight)
      {
         weight_entries++;
         EXPECT_EQ(0, composition);
         EXPECT_EQ((double)row.standard_weight, Element::getRelativeIsotopicMass(row.number, -1));
         EXPECT_EQ((double)row.standard_weight, Element::getStandardAtomicWeight(row.number));
         // Compositions are percentages, rounded in the data, hence the small tolerance. Iron, for
         // example, adds up as 5.845 + 91.754 + 2.119 + 0.282 = 100.
         EXPECT_NEAR(100.0, sum, 0.01);
      }
      else
      {
         // Without a standard weight, getStandardAtomicWeight() answers with the mass of the
         // default isotope: 97.90722 for technetium, from isotope 98.
         EXPECT_EQ((double)row.default_mass, Element::getStandardAtomicWeight(row.number));
         // No isotope of such an element may claim a natural share. As each composition was
         // checked to be at least 0, a zero sum means that all of them are zero.
         EXPECT_EQ(0, sum);
      }
   }
   EXPECT_EQ(2882, isotopes);
   // Equals the 104 elements less the 20 rows whose standard_weight is 0.
   EXPECT_EQ(84, weight_entries);
   EXPECT_EQ(288, natural);
}

// Checks the raw generated arrays and not the lookups built on them. The weight rows have no slot
// for element 0, so row i belongs to element i + 1. The isotope rows must rise strictly by element
// and then by mass number, which rules out duplicates as well as disorder.
TEST(ElementIsotopes, GeneratedRowsAreOrdered)
{
   for (int i = 0; i < ELEMENT_WEIGHT_ROW_COUNT; i++)
      EXPECT_EQ(i + 1, element_weight_rows[i].element);
   for (int i = 1; i < ELEMENT_ISOTOPE_ROW_COUNT; i++)
   {
      const ElementIsotopeRow &a = element_isotope_rows[i - 1], &b = element_isotope_rows[i];
      EXPECT_TRUE(a.element < b.element || (a.element == b.element && a.isotope < b.isotope)) << i;
   }
}

// Spot checks with literal masses and percentages, where the walk over whole elements only tests
// bounds and sums. A swap of two compositions within one element would keep its sum at 100 but
// fail here.
TEST(ElementIsotopes, FixedEntries)
{
   struct Entry
   {
      int element, isotope;
      float mass, composition;
   };
   // Isotope -1 marks the standard weight. The list includes default isotopes with no natural
   // share (nickel 59, copper 64, bromine 80) and the neighbours of the gap in rutherfordium, 263
   // and 266.
   const Entry entries[] = {
       {1, -1, 1.00794f, 0},          {1, 1, 1.007825f, 99.9885f},     {1, 2, 2.0141017f, 0.0115f},
       {1, 3, 3.0160494f, 0},         {1, 4, 4.02783f, 0},             {6, -1, 12.0107f, 0},
       {6, 12, 12.0f, 98.93f},        {6, 13, 13.003355f, 1.07f},      {6, 14, 14.003242f, 0},
       {7, -1, 14.0067f, 0},          {7, 14, 14.003074f, 99.632f},    {7, 15, 15.000109f, 0.368f},
       {8, -1, 15.9994f, 0},          {8, 16, 15.994915f, 99.757f},    {8, 17, 16.999132f, 0.038f},
       {8, 18, 17.99916f, 0.205f},    {17, -1, 35.453f, 0},            {17, 35, 34.968853f, 75.78f},
       {17, 37, 36.965904f, 24.22f},  {26, -1, 55.845f, 0},            {26, 54, 53.939613f, 5.845f},
       {26, 56, 55.93494f, 91.754f},  {26, 57, 56.9354f, 2.119f},      {26, 58, 57.93328f, 0.282f},
       {28, -1, 58.6934f, 0},         {28, 58, 57.93535f, 68.0769f},   {28, 59, 58.934353f, 0},
       {28, 60, 59.93079f, 26.2231f}, {29, -1, 63.546f, 0},            {29, 63, 62.9296f, 69.17f},
       {29, 64, 63.929768f, 0},       {29, 65, 64.927795f, 30.83f},    {35, -1, 79.904f, 0},
       {35, 79, 78.918335f, 50.69f},  {35, 80, 79.91853f, 0},          {35, 81, 80.91629f, 49.31f},
       {43, 97, 96.906364f, 0},       {43, 98, 97.90722f, 0},          {43, 99, 98.90626f, 0},
       {92, -1, 238.02892f, 0},       {92, 234, 234.04094f, 0.0055f},  {92, 235, 235.04393f, 0.72f},
       {92, 238, 238.05078f, 99.2745f}, {104, 263, 263.11255f, 0},     {104, 266, 266.11795f, 0},
       {104, 267, 267.12152f, 0},
   };
   for (const Entry &e : entries)
   {
      SCOPED_TRACE(std::to_string(e.element) + " " + std::to_string(e.isotope));
      EXPECT_EQ((double)e.mass, Element::getRelativeIsotopicMass(e.element, e.isotope));
      float composition = -1;
      // The return value says whether the entry exists, not whether the isotope occurs in nature:
      // carbon 14 gives true with a composition of 0.
      EXPECT_TRUE(Element::getIsotopicComposition(e.element, e.isotope, composition));
      EXPECT_EQ(e.composition, composition);
   }
}

TEST(ElementIsotopes, Lookups)
{
   EXPECT_EQ((double)12.0107f, Element::getStandardAtomicWeight(6));
   EXPECT_EQ((double)97.90722f, Element::getStandardAtomicWeight(43));
   EXPECT_EQ(12.0, Element::getRelativeIsotopicMass(6, 12));

   EXPECT_EQ(1, Element::getDefaultIsotope(1));
   // The nearest isotope by mass wins even without natural abundance: copper weighs 63.546, and
   // bromine, at 79.904, lies closest to the 79.91853 of isotope 80.
   EXPECT_EQ(64, Element::getDefaultIsotope(29));
   EXPECT_EQ(80, Element::getDefaultIsotope(35));
   EXPECT_EQ(98, Element::getDefaultIsotope(43));
   EXPECT_EQ(0, Element::getDefaultIsotope(0));

   int min = -1, max = -1;
   // Slot 0 yields an empty range of 0 to 0 without throwing, and the outputs are written, not
   // left at -1.
   Element::getMinMaxIsotopeIndex(0, min, max);
   EXPECT_EQ(0, min);
   EXPECT_EQ(0, max);

   float composition = -1;
   // A missing entry is a plain false here even for an element number outside the table, where
   // functions that index the per-element array throw. The output stays untouched in both calls.
   EXPECT_FALSE(Element::getIsotopicComposition(0, 0, composition));
   EXPECT_FALSE(Element::getIsotopicComposition(105, 1, composition));
   EXPECT_EQ(-1, composition);
}

TEST(ElementIsotopes, LookupFailures)
{
   // Technetium has no entry under -1, so asking for that key directly fails, while
   // getStandardAtomicWeight(43) succeeds by falling back to the default isotope. The other two
   // calls ask for a mass number above carbon's maximum of 22 and for one inside the gap of
   // rutherfordium.
   EXPECT_EQ("element: getRelativeIsotopicMass: isotope (Tc, -1) not found",
             messageOf<Element::Error>([] { Element::getRelativeIsotopicMass(43, -1); }));
   EXPECT_EQ("element: getRelativeIsotopicMass: isotope (C, 30) not found",
             messageOf<Element::Error>([] { Element::getRelativeIsotopicMass(6, 30); }));
   EXPECT_EQ("element: getRelativeIsotopicMass: isotope (Rf, 264) not found",
             messageOf<Element::Error>([] { Element::getRelativeIsotopicMass(104, 264); }));
   // Slot 0 names no isotope: its weight key 0 is absent and its symbol empty.
   EXPECT_EQ("element: getRelativeIsotopicMass: isotope (, 0) not found",
             messageOf<Element::Error>([] { Element::getStandardAtomicWeight(0); }));
   // For a number beyond the table the error is the one toString() gives for a bad element number,
   // not the "isotope not found" text.
   EXPECT_EQ("element: bad element number: 105",
             messageOf<Element::Error>([] { Element::getRelativeIsotopicMass(105, 1); }));

   // These getters index the per-element array, so a bad number surfaces as ArrayError and not as
   // Element::Error. Code that catches only the latter would miss it.
   EXPECT_EQ("array: invalid index 105 (size=105)",
             messageOf<ArrayError>([] { Element::getStandardAtomicWeight(105); }));
   EXPECT_EQ("array: invalid index -1 (size=105)", messageOf<ArrayError>([] { Element::getDefaultIsotope(-1); }));
   EXPECT_EQ("array: invalid index 106 (size=105)", messageOf<ArrayError>([] {
                int min, max;
                Element::getMinMaxIsotopeIndex(106, min, max);
             }));
}

namespace
{
// A second table, built like the process-wide one, whose isotopes a test may
// change before deriving the default isotopes again.
class RebuiltElementTable : public Element
{
public:
   // Leaves carbon with a standard weight and the isotopes 12 and 13 only.
   void setCarbon(float weight, float mass_12, float mass_13)
   {
      // The range takes in the standard weight at -1 and carbon's isotopes 8 to 22. Keys 0 to 7
      // hold nothing, hence the find() before each remove(). Clearing first also lets a test call
      // this method repeatedly with new masses.
      for (int a = -1; a <= 22; a++)
         if (_isotope_map.find(_IsotopeKey(6, a)) != -1)
            _isotope_map.remove(_IsotopeKey(6, a));
      // The mass numbers 12 and 13 are only keys here; the masses stored under them are free,
      // which lets a test place an isotope at any distance from the weight.
      _addElementIsotope(6, -1, weight, 0);
      _addElementIsotope(6, 12, mass_12, 0);
      _addElementIsotope(6, 13, mass_13, 0);
   }

   // Empties the isotope map but leaves the element records, so deriving the defaults still visits
   // the elements and finds nothing for them.
   void removeAllIsotopes()
   {
      _isotope_map.clear();
   }

   // Has to follow each change to the isotopes: the setters above touch only the map, and the
   // default isotopes in the element records stay as they were until this runs.
   void deriveDefaults()
   {
      _initDefaultIsotopes();
   }

   // Reads the record of this object. The static getDefaultIsotope() takes no table to look in and
   // so cannot show what was changed here.
   int defaultIsotope(int element) const
   {
      return _element_records[element].default_isotope;
   }
};
} // namespace

TEST(ElementIsotopes, DefaultIsotopeIsNearestWithLowerOnTie)
{
   RebuiltElementTable table;

   // An exact tie: both masses lie 0.5 from the weight, and all three values are exact in binary
   // floating point, so no rounding decides the outcome. The lower mass number has to win.
   table.setCarbon(12.5f, 12.0f, 13.0f);
   table.deriveDefaults();
   EXPECT_EQ(12, table.defaultIsotope(6));

   // Now isotope 13 is 0.25 away and isotope 12 still 0.5, so the default moves. Using the same
   // table again also shows that a new derivation replaces the earlier result.
   table.setCarbon(12.5f, 12.0f, 12.75f);
   table.deriveDefaults();
   EXPECT_EQ(13, table.defaultIsotope(6));

   // Elements without a standard weight keep the isotope named for it.
   EXPECT_EQ(98, table.defaultIsotope(43));
}

// An element left without a default isotope is an error, not a silent 0. With the map empty the
// first element, hydrogen, already stops the derivation, hence the #1 in the message.
TEST(ElementIsotopes, MissingDefaultIsotopeStopsTheBuild)
{
   RebuiltElementTable table;

   table.removeAllIsotopes();
   EXPECT_EQ("element: default isotope is not set on element #1",
             messageOf<Element::Error>([&] { table.deriveDefaults(); }));
}

// ---------------------------------------------------------------------------
// Valence rules

namespace
{
// Marks a rejected row. It must differ from any real valence and from the -1 that the tests
// preset.
const int FAIL = -100;

// One call of calcValence() with its expected result. Here conn counts the drawn bonds and hyd the
// hydrogens to be added: phosphorus with 4 bonds moves up to valence 5 and gains 1 hydrogen.
// Radical electrons use up valence as well, so carbon with 2 bonds and a singlet, which is 2
// electrons, reaches 4 with no hydrogen. In FAIL rows hyd is not read.
struct ValenceCase
{
   const char *symbol;
   int charge, radical, conn;
   int valence, hyd; // FAIL: the combination is rejected
};

// Radical codes: 1 singlet, 2 doublet, 3 triplet.
const ValenceCase valence_cases[] = {
    {"C", 0, 0, 3, 4, 1},   {"C", 0, 0, 5, FAIL, 0},  {"C", 1, 0, 3, 4, 0},   {"C", 0, 1, 2, 4, 0},
    {"C", 0, 3, 3, FAIL, 0},
    {"N", 1, 0, 3, 4, 1},   {"N", 2, 0, 0, 3, 3},     {"N", 0, 0, 4, FAIL, 0}, {"N", -1, 0, 2, 3, 0},
    {"N", 0, 2, 2, 3, 0},
    {"P", 0, 0, 4, 5, 1},   {"P", 0, 0, 3, 3, 0},     {"P", -1, 0, 3, FAIL, 0}, {"P", -1, 0, 6, 6, 0},
    {"P", -1, 0, 7, 7, 0},  {"P", -1, 0, 4, 4, 0},    {"P", -1, 0, 1, 2, 1},  {"P", -1, 0, 5, 6, 1},
    {"P", 1, 0, 4, 4, 0},
    {"As", 0, 0, 5, 5, 0},  {"As", 1, 0, 2, 4, 2},    {"Sb", 1, 0, 2, 2, 0},  {"Bi", 1, 0, 3, 4, 1},
    {"Sb", -1, 0, 6, 6, 0}, {"As", -2, 0, 5, 5, 0},   {"Bi", 2, 0, 1, 3, 2},
    {"S", 0, 0, 0, 2, 2},   {"S", 0, 0, 3, 4, 1},     {"S", 0, 0, 5, 6, 1},   {"S", 1, 0, 4, 5, 1},
    {"S", 1, 0, 3, 3, 0},   {"S", -1, 0, 1, 1, 0},    {"S", -1, 0, 3, 3, 0},  {"S", -1, 0, 4, 5, 1},
    {"S", -1, 0, 7, 7, 0},  {"S", 0, 0, 7, FAIL, 0},  {"Se", -1, 0, 3, 3, 0}, {"Po", 1, 0, 4, 5, 1},
    {"Te", -1, 0, 7, 7, 0}, {"Te", -1, 0, 5, 5, 0},   {"Te", -1, 0, 1, 1, 0}, {"Te", -1, 0, 3, FAIL, 0},
    {"Te", 2, 0, 4, 4, 0},  {"Te", 2, 0, 2, 2, 0},    {"Te", 0, 0, 3, 4, 1},  {"Te", -2, 0, 3, 3, 0},
    {"Te", 1, 0, 4, FAIL, 0},
    {"O", 1, 0, 3, 3, 0},   {"O", -1, 0, 1, 2, 0},    {"O", 0, 0, 0, 2, 2},   {"O", 2, 0, 1, 3, 2},
    {"F", 0, 0, 1, 1, 0},   {"F", -1, 0, 0, 1, 0},    {"F", 0, 0, 2, FAIL, 0},
    {"Cl", 0, 0, 2, FAIL, 0}, {"Cl", 0, 2, 2, 2, 0},  {"Cl", 0, 1, 2, FAIL, 0}, {"Cl", -1, 0, 0, 0, 0},
    {"Cl", 0, 0, 1, 1, 0},  {"Cl", 0, 0, 8, FAIL, 0}, {"Cl", 0, 2, 1, FAIL, 0}, {"Br", 1, 0, 2, 2, 0},
    {"I", 1, 0, 4, 4, 0},   {"I", 1, 0, 3, FAIL, 0},  {"At", 0, 0, 3, 3, 0},  {"I", 0, 2, 6, 6, 0},
    {"H", 0, 0, 0, 1, 0},   {"H", 0, 0, 1, 1, 0},     {"H", -1, 0, 1, FAIL, 0}, {"H", 2, 0, 0, FAIL, 0},
    {"H", 1, 0, 0, 1, 0},   {"H", 0, 1, 1, 1, 0},     {"H", 0, 0, 2, FAIL, 0},
    {"Li", 0, 2, 0, 1, 0},  {"Li", 0, 1, 0, FAIL, 0}, {"Na", 1, 0, 0, 1, 0},  {"Fr", 0, 0, 1, 1, 0},
    {"K", 0, 0, 0, 1, 1},
    {"Al", -3, 0, 6, 6, 0}, {"B", -3, 0, 1, FAIL, 0}, {"Ga", -3, 0, 4, 4, 0}, {"Al", -2, 0, 5, 5, 0},
    {"Al", -2, 0, 4, FAIL, 0}, {"In", -2, 0, 5, FAIL, 0}, {"B", -1, 0, 1, 4, 3}, {"B", 0, 0, 3, 3, 0},
    {"Tl", 0, 0, 1, 1, 0},  {"Tl", 0, 0, 0, 1, 1},    {"Tl", 0, 0, 2, 3, 1},  {"Tl", -1, 0, 1, 2, 1},
    {"Tl", -1, 0, 3, 4, 1}, {"Tl", -2, 0, 4, 5, 1},   {"Tl", -3, 0, 6, 6, 0},
    {"Si", -1, 0, 4, 5, 1}, {"Ge", -1, 0, 4, FAIL, 0}, {"Sn", 0, 0, 2, 2, 0}, {"Si", 0, 0, 2, 4, 2},
    {"Pb", 0, 0, 0, 2, 2},  {"Ge", -2, 0, 6, 6, 0},   {"Sn", -2, 2, 6, FAIL, 0}, {"Sn", -1, 0, 5, 5, 0},
    // No rules: valence is the drawn connectivity, whatever the group says.
    {"Fe", 3, 2, 4, 4, 0},  {"Cu", -1, 1, 0, 0, 0},   {"Zn", 2, 0, 6, 6, 0},  {"Xe", 0, 3, 8, 8, 0},
    {"Mn", 0, 0, 7, 7, 0},  {"Tc", 0, 0, 0, 0, 0},    {"Sc", 0, 0, 0, 0, 0},  {"Ti", 0, 0, 1, 1, 0},
    {"V", 0, 0, 2, 2, 0},   {"Cr", 0, 0, 0, 0, 0},    {"La", 0, 0, 0, 0, 0},  {"Rf", 1, 0, 3, 3, 0},
    {"Ag", 0, 0, 0, 0, 0},  {"Mg", 0, 0, 0, 0, 0},
};
} // namespace

// Runs each case twice, once with the throwing flag off and once with it on, because both modes
// have to agree on which atoms are acceptable.
TEST(ElementValence, Rules)
{
   for (const ValenceCase &c : valence_cases)
   {
      SCOPED_TRACE(std::string(c.symbol) + " charge " + std::to_string(c.charge) + " radical " +
                   std::to_string(c.radical) + " conn " + std::to_string(c.conn));
      int element = Element::fromString(c.symbol);
      // Preset to -1 so that the checks on a rejected atom prove that the outputs were written and
      // not merely left alone.
      int valence = -1, hyd = -1;
      bool ok = Element::calcValence(element, c.charge, c.radical, c.conn, valence, hyd, false);

      if (c.valence == FAIL)
      {
         EXPECT_FALSE(ok);
         // A rejected atom reports its drawn connectivity and no hydrogens.
         EXPECT_EQ(c.conn, valence);
         EXPECT_EQ(0, hyd);
         EXPECT_THROW(Element::calcValence(element, c.charge, c.radical, c.conn, valence, hyd, true), Element::Error);
      }
      else
      {
         EXPECT_TRUE(ok);
         EXPECT_EQ(c.valence, valence);
         EXPECT_EQ(c.hyd, hyd);
         EXPECT_NO_THROW(Element::calcValence(element, c.charge, c.radical, c.conn, valence, hyd, true));
      }
   }
}

// The message gives the number of radical electrons, not the radical code that was passed in:
// codes 1 (singlet) and 3 (triplet) both read as 2 radical electrons.
TEST(ElementValence, FailureMessage)
{
   int valence, hyd;
   EXPECT_EQ("element: bad valence on C having 5 drawn bonds, charge 0, and 0 radical electrons",
             messageOf<Element::Error>([&] { Element::calcValence(6, 0, 0, 5, valence, hyd, true); }));
   EXPECT_EQ("element: bad valence on Li having 0 drawn bonds, charge 0, and 2 radical electrons",
             messageOf<Element::Error>([&] { Element::calcValence(3, 0, 1, 0, valence, hyd, true); }));
   EXPECT_EQ("element: bad valence on Cl having 2 drawn bonds, charge 0, and 2 radical electrons",
             messageOf<Element::Error>([&] { Element::calcValence(17, 0, 3, 2, valence, hyd, true); }));
}

TEST(ElementValence, SlotZeroAndBadNumbers)
{
   int valence = -1, hyd = -1;
   // Element 0 has no valence rules: any charge and radical is accepted, the drawn connectivity of
   // 3 comes back as the valence, and no hydrogens are added.
   EXPECT_TRUE(Element::calcValence(0, 2, 2, 3, valence, hyd, true));
   EXPECT_EQ(3, valence);
   EXPECT_EQ(0, hyd);

   // The flag governs only impossible valences. A bad element number throws in either mode, so
   // passing false does not make a call free of exceptions.
   for (bool to_throw : {false, true})
      EXPECT_EQ("array: invalid index 105 (size=105)",
                messageOf<ArrayError>([&] { Element::calcValence(105, 0, 0, 0, valence, hyd, to_throw); }));
   EXPECT_THROW(Element::calcValenceMinusHyd(-1, 0, 0, 0), ArrayError);
   EXPECT_THROW(Element::electrons(105, 0), ArrayError);
   EXPECT_THROW(Element::orbitals(106, false), ArrayError);
   EXPECT_THROW(Element::getMaximumConnectivity(107, 0, 0, false), ArrayError);
}

// Expects the valence without any hydrogens still to be added: oxygen with charge 2 and one bond
// gives 1, where calcValence() reports 3 with 2 hydrogens. Depending on the element, charge and
// radical electrons count too: carbon with charge -1, a doublet and 2 bonds gives 2 + 1 + 1 = 4.
// Iron with charge 2 and no bonds gives 2, although calcValence() returns bare connectivity for
// elements without rules.
TEST(ElementValence, ValenceMinusHyd)
{
   struct Case
   {
      const char *symbol;
      int charge, radical, conn, expected;
   };
   const Case cases[] = {
       {"O", 1, 0, 3, 3},  {"O", -1, 0, 1, 2},  {"O", 2, 0, 1, 1},  {"C", 1, 0, 3, 4},  {"C", -1, 2, 2, 4},
       {"B", -1, 0, 3, 3}, {"B", -1, 0, 5, 6},  {"Al", -2, 0, 3, 5}, {"In", -1, 2, 3, 4}, {"N", 1, 0, 4, 4},
       {"N", -1, 0, 2, 3}, {"Bi", 2, 0, 1, 1},  {"S", -1, 0, 1, 1},  {"S", 2, 0, 2, 4},  {"Se", 1, 0, 3, 3},
       {"Po", -1, 2, 1, 2}, {"Te", 1, 0, 3, 4}, {"Cl", 1, 0, 2, 2},  {"Cl", -1, 0, 0, 1}, {"I", 1, 2, 4, 5},
       {"Tl", -1, 0, 3, 4}, {"Fe", 2, 0, 0, 2}, {"H", 0, 0, 1, 1},   {"N", 0, 1, 1, 3},
   };
   for (const Case &c : cases)
      EXPECT_EQ(c.expected, Element::calcValenceMinusHyd(Element::fromString(c.symbol), c.charge, c.radical, c.conn))
          << c.symbol << " charge " << c.charge << " radical " << c.radical << " conn " << c.conn;
}

// The result is a valence, or -1 when none fits. It may exceed min_conn, as allowed valences come
// in steps: neutral phosphorus with n_arom 2 gives 3 for a min_conn of 2 or 3, 5 for 4, and -1 for
// 5.
TEST(ElementValence, AromaticAtom)
{
   struct Case
   {
      int element, charge, n_arom, min_conn, expected;
   };
   // The odd carbon row shows that carbon yields 4 whatever the other arguments are. The last row
   // holds elements without a rule and numbers outside the table; 200 and -5 return -1 here and do
   // not raise an index error.
   const Case cases[] = {
       {6, 0, 2, 3, 4},   {6, -3, 7, 9, 4},   {7, 1, 2, 3, 4},   {7, 0, 2, 2, 3},   {7, 0, 2, 4, 4},   {7, -1, 2, 2, 3},
       {8, 1, 2, 2, 3},   {8, 0, 2, 2, 2},    {8, -1, 2, 2, 2},  {5, 0, 2, 3, 3},   {5, 0, 2, 2, 3},
       {5, 0, 3, 3, -1},  {14, 1, 2, 3, 4},   {14, 0, 2, 2, -1},
       {15, 0, 2, 2, 3},  {15, 0, 2, 3, 3},   {15, 0, 2, 4, 5},  {15, 0, 2, 5, -1}, {15, 0, 3, 3, 3},
       {15, 0, 3, 4, -1}, {15, 0, 3, 5, 5},   {15, 0, 4, 4, 5},  {15, 0, 4, 5, -1}, {15, 1, 2, 3, 4},
       {15, 1, 2, 2, -1}, {15, -1, 2, 2, 2},  {15, -1, 2, 3, -1}, {15, 2, 2, 3, -1},
       {16, 0, 2, 2, 2},  {16, 0, 2, 3, 4},   {16, 0, 2, 4, 4},  {16, 0, 2, 5, 6},  {16, 0, 2, 1, -1},
       {16, 0, 3, 3, 4},  {16, 0, 3, 4, 4},   {16, 0, 3, 5, 6},  {16, 0, 4, 3, 6},  {16, 0, 4, 4, 4},
       {16, 0, 4, 5, 6},
       {16, 0, 5, 5, -1}, {16, 1, 2, 2, 3},   {16, 1, 2, 3, 5},  {16, 1, 2, 4, 5},  {16, 1, 2, 5, -1},
       {16, 1, 3, 3, -1}, {16, -1, 2, 2, -1},
       {33, 0, 2, 2, 3},  {33, 0, 2, 3, 3},   {33, 0, 2, 4, -1}, {33, 1, 2, 3, -1},
       {34, 0, 2, 2, 2},  {34, 0, 2, 3, 4},   {34, 0, 2, 4, 4},  {34, 0, 2, 5, -1}, {34, 0, 3, 3, -1},
       {34, 1, 2, 2, 3},  {34, 1, 2, 3, 3},   {34, 1, 2, 4, -1},
       {52, 0, 2, 2, 3},  {52, 0, 2, 3, -1},  {52, 0, 2, 4, 4},  {52, 0, 4, 4, 4},  {52, 0, 3, 3, -1},
       {52, 1, 2, 3, 3},  {52, 1, 2, 2, -1},
       {19, 0, 2, 2, -1}, {9, 0, 2, 2, -1},   {0, 0, 2, 2, -1},  {200, 0, 2, 2, -1}, {-5, 0, 2, 2, -1},
   };
   for (const Case &c : cases)
      EXPECT_EQ(c.expected, Element::calcValenceOfAromaticAtom(c.element, c.charge, c.n_arom, c.min_conn))
          << c.element << " charge " << c.charge << " n " << c.n_arom << " m " << c.min_conn;
}

TEST(ElementValence, ElectronsAndOrbitals)
{
   // Singlet and triplet both stand for two electrons and doublet for one; an unknown code such as
   // 4 counts as none.
   EXPECT_EQ(0, Element::radicalElectrons(0));
   EXPECT_EQ(2, Element::radicalElectrons(1));
   EXPECT_EQ(1, Element::radicalElectrons(2));
   EXPECT_EQ(2, Element::radicalElectrons(3));
   EXPECT_EQ(0, Element::radicalElectrons(4));
   EXPECT_EQ(0, Element::radicalOrbitals(0));
   // Orbitals, in contrast, do not depend on a known code: 2 and 7 both occupy one, and only 0
   // occupies none.
   EXPECT_EQ(1, Element::radicalOrbitals(2));
   EXPECT_EQ(1, Element::radicalOrbitals(7));

   // The group number less the charge: nitrogen is in group 5, so 5 - 1 = 4, and oxygen in group
   // 6, so 6 + 2 = 8.
   EXPECT_EQ(4, Element::electrons(7, 1));
   EXPECT_EQ(8, Element::electrons(8, -2));

   // The flag admits d orbitals: sulfur goes from 4 (one s, three p) to 9 with the five d
   // orbitals. Oxygen, in period 2, stays at 4 despite the flag, and groups 1 and 2 stay at 1 and
   // 2.
   EXPECT_EQ(9, Element::orbitals(16, true));
   EXPECT_EQ(4, Element::orbitals(16, false));
   EXPECT_EQ(4, Element::orbitals(8, true));
   EXPECT_EQ(4, Element::orbitals(13, true)); // group 3 stays at 4
   EXPECT_EQ(1, Element::orbitals(55, true));
   EXPECT_EQ(2, Element::orbitals(12, true));

   // The results follow from electrons and orbitals. Nitrogen has 5 electrons in 4 orbitals, so
   // one orbital holds a pair and 3 can bond; with charge 1 there are 4 electrons and all 4 bond.
   // Carbon with a singlet keeps 4 - 2 = 2 electrons for bonds. Sulfur with d orbitals has room to
   // use all 6 electrons, but without them only 2.
   EXPECT_EQ(3, Element::getMaximumConnectivity(7, 0, 0, false));
   EXPECT_EQ(4, Element::getMaximumConnectivity(7, 1, 0, false));
   EXPECT_EQ(2, Element::getMaximumConnectivity(8, 0, 0, false));
   EXPECT_EQ(2, Element::getMaximumConnectivity(6, 0, 1, false));
   EXPECT_EQ(1, Element::getMaximumConnectivity(9, 0, 0, false));
   EXPECT_EQ(6, Element::getMaximumConnectivity(16, 0, 0, true));
   EXPECT_EQ(2, Element::getMaximumConnectivity(16, 0, 0, false));
   EXPECT_EQ(3, Element::getMaximumConnectivity(5, 0, 0, false));
}
