/*
 * Checks how a name is taken out of a record and how the text of a tautomer condition is parsed
 * into an aromaticity value and a list of element numbers. The name tests run a table of small
 * records and then whole data files, where the expected name is cut from the text by plain string
 * search. nameOf feeds a record through a scanner, and output arguments are filled beforehand so
 * that leftovers would show. Error cases compare the full message and the exception class.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/scanner.h"
#include "molecule/elements.h"
#include "search_core/zelto_error.h"
#include "search_core/zelto_utils.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::messageOf;

namespace
{
   std::string nameOf(const std::string &record)
   {
      BufferScanner scanner(record.data(), (int)record.size());
      Array<char> name;
      // Old content that must be replaced; if zeltoGetName only appended, every name would begin
      // with it.
      name.readString("left over", false);
      zeltoGetName(scanner, name);
      return std::string(name.data(), name.data() + name.size());
   }

   // The shared test data lies beside the project: <root>/../shared/data.
   std::string readDataFile(const char *file)
   {
      // Cuts at the last /tests/ in the source path, so /a/tests/search_core/x.cpp gives /a. A
      // file that cannot be opened gives an empty string, which the callers must check.
      std::string here = __FILE__;
      std::string root = here.substr(0, here.rfind("/tests/"));
      std::ifstream in(root + "/../shared/data/" + file, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      return ss.str();
   }

   const char *const kMolfileBody = "  -zelto-\n\n"
                                    "  1  0  0  0  0  0  0  0  0  0999 V2000\n"
                                    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                    "M  END\n";
} // namespace

TEST(ZeltoGetName, Records)
{
   const std::string mol = kMolfileBody;
   struct Case
   {
      std::string record;
      std::string name;
   };
   // A block between bars is dropped only right after the structure and only when closed: C1CC1
   // |$;;$| cyclopropane gives cyclopropane, while C1CC1 |r keeps |r as the name.
   const std::vector<Case> cases = {
       // single lines: the structure token and the white space after it go
       {"CCO ethanol", "ethanol"},
       {"CCO", ""},
       {"CCO   ethanol  x", "ethanol  x"},
       {"CCO\tethanol", "ethanol"},
       {"C1CC1 |$;;$| cyclopropane", "cyclopropane"},
       {"C1CC1|$;;$| cyclopropane", "cyclopropane"},
       {"C1CC1 |r", "|r"},
       // bars inside the name are no extension block
       {"CCO a|b|c", "a|b|c"},
       {"CCO ethyl |alcohol|", "ethyl |alcohol|"},
       // every line end leaves a single line
       {"CCO ethanol\n", "ethanol"},
       {"CCO ethanol\r\n", "ethanol"},
       {"CCO ethanol\r", "ethanol"},
       {"CCO ethanol\n\r", "ethanol"},
       {"\n", ""},
       // a SMILES line followed by an empty line is a record of two lines
       {"CCO ethanol\n\n", "CCO ethanol"},
       {"CCO ethanol\r\n\r\n", "CCO ethanol"},
       // Molfiles and SD records: the first line as it stands
       {"methane\n" + mol, "methane"},
       {" C1CC1 |x| spaced \n" + mol, " C1CC1 |x| spaced "},
       {"methane\r\n  -zelto-\r\n\r\nM  END\r\n", "methane"},
       {"methane\r  -zelto-\r\rM  END\r", "methane"},
       {"methane\n\r  -zelto-\n\r", "methane"},
       {"\n" + mol, ""},
       // Rxnfiles: the name line follows "$RXN"
       {"$RXN\nesterification\n\n  1  1\n", "esterification"},
       {"$RXN V3000\r\nv3 reaction\r\n\r\n", "v3 reaction"},
       {"$RXN\n\n  -zelto-\n", ""},
       {"$rxn\nlower case\n", "$rxn"},
       {"$RX\nshort\n", "$RX"},
   };
   for (const Case &c : cases)
      EXPECT_EQ(nameOf(c.record), c.name) << "record: " << c.record;

   EXPECT_EQ(messageOf<Scanner::Error>([] { nameOf(""); }), "scanner: appendLine(): end of stream");
   // from the scanner's position, not from the start of the buffer
   BufferScanner two("first\nCCO second");
   // The first line and its line end take six characters, so position 6 is the start of CCO
   // second.
   two.seek(6, 0);
   Array<char> name;
   zeltoGetName(two, name);
   EXPECT_EQ(std::string(name.data(), name.data() + name.size()), "second");
   EXPECT_EQ(messageOf<Scanner::Error>([&] { zeltoGetName(two, name); }), "scanner: appendLine(): end of stream");
   // The failed call must leave name empty rather than still holding second from the call before.
   EXPECT_EQ(name.size(), 0);
}

TEST(ZeltoGetName, EverySmilesLineOfTheDrugSetGivesItsIdentifier)
{
   const std::string text = readDataFile("drug_like.smi");
   ASSERT_FALSE(text.empty()) << "drug_like.smi not found";
   std::istringstream lines(text);
   std::string line;
   int count = 0;
   while (std::getline(lines, line))
   {
      size_t tab = line.find('\t');
      ASSERT_NE(tab, std::string::npos) << line;
      // getline removed the line end, so it is put back to make a record of one line.
      EXPECT_EQ(nameOf(line + "\n"), line.substr(tab + 1)) << line;
      count++;
   }
   EXPECT_EQ(count, 1374);
}

TEST(ZeltoGetName, EverySdRecordGivesItsFirstLine)
{
   const std::string text = readDataFile("pubchem_200.sdf");
   ASSERT_FALSE(text.empty()) << "pubchem_200.sdf not found";
   const std::string separator = "$$$$\n";
   int count = 0;
   for (size_t pos = 0; pos < text.size();)
   {
      size_t end = text.find(separator, pos);
      // The last record has to end with the separator too, since text left after it would fail
      // here.
      ASSERT_NE(end, std::string::npos);
      std::string record = text.substr(pos, end - pos);
      EXPECT_EQ(nameOf(record), record.substr(0, record.find('\n'))) << "record " << count;
      count++;
      pos = end + separator.size();
   }
   EXPECT_EQ(count, 200);
}

TEST(ZeltoGetTauCondition, Conditions)
{
   struct Case
   {
      const char *text;
      // Stays -1 when no digit leads the text; 1N,O,S gives 1 and 0C gives 0. Not compared for a
      // case that expects an error.
      int aromaticity;
      std::vector<int> elements;
      std::string error; // with its prefix; empty for a condition that parses
   };
   // Two spaces, because the symbol between them is empty.
   const std::string empty_symbol = "element: fromString(): element  not supported";
   const std::vector<Case> cases = {
       {"1N,O,S", 1, {7, 8, 16}, ""},
       {"N", -1, {7}, ""},
       // "N1" leaves its letter in the pooled buffer; the next text must not see it
       {"N1", 0, {}, "core: Bad label list format"},
       {"0C", 0, {6}, ""},
       {"Cl", -1, {17}, ""},
       {"1Se,Te", 1, {34, 52}, ""},
       {"CL", 0, {}, "element: fromString(): element CL not supported"},
       {"cl", 0, {}, "element: fromString(): element cl not supported"},
       {"2N", 0, {}, "core: Bad tautomer configuration string format"},
       {"9", 0, {}, "core: Bad tautomer configuration string format"},
       {"1N, O", 0, {}, "core: Bad label list format"},
       {"N;O", 0, {}, "core: Bad label list format"},
       {"1", 0, {}, empty_symbol},
       {"", 0, {}, empty_symbol},
       {"N,", 0, {}, empty_symbol},
       {",N", 0, {}, empty_symbol},
       {"N,,O", 0, {}, empty_symbol},
       {"Xx", 0, {}, "element: fromString(): element Xx not supported"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.text);
      // 42 here and 99 below are values that no case expects, so a result left untouched would be
      // noticed.
      int aromaticity = 42;
      Array<int> elements;
      elements.push(99);
      // messageOf catches only the class it is given, so the expected prefix selects it: core: for
      // ZeltoError, otherwise Element::Error. An exception of an unrelated class would escape and
      // fail the test.
      if (c.error.empty())
      {
         zeltoGetTauCondition(c.text, aromaticity, elements);
         EXPECT_EQ(aromaticity, c.aromaticity);
         EXPECT_EQ(tavrel_test::toVector(elements), c.elements);
      }
      else if (c.error.rfind("core:", 0) == 0)
         EXPECT_EQ(messageOf<ZeltoError>([&] { zeltoGetTauCondition(c.text, aromaticity, elements); }), c.error);
      else
         EXPECT_EQ(messageOf<Element::Error>([&] { zeltoGetTauCondition(c.text, aromaticity, elements); }),
                   c.error);
   }

   int aromaticity = 42;
   Array<int> elements;
   EXPECT_EQ(messageOf<Element::Error>([&] { zeltoGetTauCondition(nullptr, aromaticity, elements); }),
             empty_symbol);
   // A null text counts as an empty one. It has no leading digit, so aromaticity is set to -1
   // before the element lookup fails.
   EXPECT_EQ(aromaticity, -1);
}
