// What an export takes as a stored connection table, written as it is, and what it leaves to the
// conversion: every other stored form, and a table that does not read.

#include <gtest/gtest.h>

#include <string>

#include "core_api/core_session.h"
#include "molecule/formats/format_test_helpers.h"

using core_test::CoreSession;
using tavrel_test::gzipOf;

namespace
{
   const std::string ETHANOL = "ethanol\n  test\n\n"
                               "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
                               "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                               "    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                               "    2.5981    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                               "  1  2  1  0\n  2  3  1  0\nM  END\n";

   // Puts "\r\n" for each "\n" and copies other characters, so "a\nb" grows from 3 characters to
   // 4.
   std::string crlf(const std::string &s)
   {
      std::string res;
      for (char c : s)
         res += c == '\n' ? std::string("\r\n") : std::string(1, c);
      return res;
   }

   // A null result becomes "<null>", which keeps a refused call apart from "", the answer that
   // leaves the value to the conversion.
   std::string text(const char *p)
   {
      return p == nullptr ? std::string("<null>") : std::string(p);
   }

   // The record is binary and may hold zero bytes, so the string is built from the returned size.
   // A failed conversion gives an empty string.
   std::string compact(const std::string &s)
   {
      int size = 0;
      const char *bytes = navloQCM(s.data(), (int)s.size(), 0, &size);
      return bytes == nullptr ? std::string() : std::string(bytes, size);
   }
} // namespace

TEST_F(CoreSession, StoredMolfileIsTheTableAsItIs)
{
   // The counts line promises one atom, but "M  END" follows at once, so the text looks like a
   // table and still cannot be read.
   const std::string broken = "\n  test\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n";
   struct Row
   {
      const char *what;
      std::string stored;
      std::string expected; // "" : the conversion decides
   } rows[] = {
       {"Molfile", ETHANOL, ETHANOL},
       {"SD record: its data items left out", ETHANOL + ">  <id>\n7\n\n$$$$\n", ETHANOL},
       {"lines ended by CR LF", crlf(ETHANOL), ETHANOL},
       {"SMILES", "CCO", ""},
       {"SMILES with a line end", "CCO\n", ""},
       {"CML", text(navloCML(ETHANOL.data(), (int)ETHANOL.size())), ""},
       {"gzip of a Molfile: the Molfile", gzipOf(ETHANOL), ETHANOL},
       {"gzip of SMILES", gzipOf("CCO"), ""},
       {"compact record", compact("CCO"), ""},
       {"Rxnfile", text(tekroRxnfile("CCO>>CC=O", 9)), ""},
       {"a table that does not read", broken, ""},
       {"two lines that are no table", "CCO\nCCN\n", ""},
       {"nothing", "", ""},
   };
   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.what);
      // compact() gives "" when it fails. Without this check such a row would pass as empty input,
      // which has the same expected answer.
      ASSERT_FALSE(row.stored.empty() && std::string(row.what) != "nothing");
      EXPECT_EQ(row.expected, text(navloStoredMolfile(row.stored.data(), (int)row.stored.size())));
   }
   // the conversion tells why a table does not read
   EXPECT_EQ(nullptr, navloMolfile(broken.data(), (int)broken.size()));
   // The stored call answers "" for the broken table without saying why, so the reason has to come
   // from the conversion.
   EXPECT_NE("", error());
}

TEST_F(CoreSession, StoredRxnfileIsTheTableAsItIs)
{
   // 9 is the length of "CCO>>CC=O". The next assertion makes sure a real table came back, since
   // text() would hide a null as "<null>".
   const std::string rxnfile = text(tekroRxnfile("CCO>>CC=O", 9));
   ASSERT_EQ(0u, rxnfile.find("$RXN"));
   // The counts line announces one reactant and one product, and the text ends before either of
   // them.
   const std::string broken = "$RXN\n\n  test\n\n  1  1\n";
   struct Row
   {
      const char *what;
      std::string stored;
      std::string expected;
   } rows[] = {
       {"Rxnfile", rxnfile, rxnfile},
       {"reaction SMILES", "CCO>>CC=O", ""},
       {"reaction CML", text(tekroRCML("CCO>>CC=O", 9)), ""},
       {"Molfile", ETHANOL, ""},
       {"an Rxnfile that does not read", broken, ""},
   };
   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.what);
      EXPECT_EQ(row.expected, text(tekroStoredRxnfile(row.stored.data(), (int)row.stored.size())));
   }
}

// Without its loader settings a session refuses, rather than calling every value another form.
TEST(StoredTables, SessionWithoutSettingsRefuses)
{
   // This test opens its own session instead of using the fixture, and binds a context without
   // giving any loader setting. The calls must then return null, not "", which would tell the
   // caller to go on to the conversion.
   unsigned long long id = zeltoAllocateSessionID();
   zeltoSetSessionID(id);
   ASSERT_EQ(zeltoSetContext(0), 1);
   EXPECT_EQ(nullptr, navloStoredMolfile(ETHANOL.data(), (int)ETHANOL.size()));
   EXPECT_EQ(nullptr, tekroStoredRxnfile("CCO>>CC=O", 9));
   zeltoReleaseSessionID(id);
}
