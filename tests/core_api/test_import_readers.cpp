/*
 * Checks the import readers for SD, RD and SMILES files and the field list that maps record
 * properties to columns. A test writes its files into a private directory, opens one, then
 * alternates the end check with reading a record and asking for its properties or identifier. A
 * session holds one open import file at a time, so opening another kind ends the earlier reader.
 * The parsed field list is separate from the file and can be set before or after opening. SD and
 * RD calls report a missing reader with -1, SMILES calls with -2, and the calls that return text
 * with null.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "core_api/zelto_core_c.h"
#include "molecule/formats/format_test_helpers.h"
#include "molecule/formats/sdf_loader.h"

using tavrel_test::gzipOf;
using tavrel_test::readSharedFile;

namespace
{
   // Makes a null result comparable and printable; building a std::string from a null pointer is
   // undefined.
   std::string text(const char *p)
   {
      return p == nullptr ? std::string("<null>") : std::string(p);
   }

   // Two one-atom records, each with a Name and an ID item and closed by a $$$$ line.
   const char *SD_TWO_RECORDS = "first\n  test\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
                                "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                "M  END\n> <Name>\nmethane\n\n> <ID>\n7\n\n$$$$\n"
                                "second\n  test\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
                                "    0.0000    0.0000    0.0000 N   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                "M  END\n> <Name>\nammonia\n\n> <ID>\n8\n\n$$$$\n";

   // Its head line and name differ from those above, so a test can tell which file is being read.
   const char *SD_OTHER = "other\n  test\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
                          "    0.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                          "M  END\n> <Name>\nwater\n\n$$$$\n";

   // The RD counterpart: a $MFMT line starts each record, and the item's name and value stand on
   // $DTYPE and $DATUM lines.
   const char *RD_TWO_RECORDS = "$RDFILE 1\n$DATM 01/01/24\n$MFMT $MIREG 1\nrd one\n  test\n\n"
                                "  1  0  0  0  0  0  0  0  0  0999 V2000\n"
                                "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                "M  END\n$DTYPE Name\n$DATUM methane\n"
                                "$MFMT $MIREG 2\nrd two\n  test\n\n"
                                "  1  0  0  0  0  0  0  0  0  0999 V2000\n"
                                "    0.0000    0.0000    0.0000 N   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                "M  END\n$DTYPE Name\n$DATUM ammonia\n";

   // Every file of a test goes into its own directory, removed afterwards.
   class ImportReaders : public ::testing::Test
   {
   protected:
      void SetUp() override
      {
         id = zeltoAllocateSessionID();
         zeltoSetSessionID(id);
         // An array and not a pointer to a literal, because mkdtemp writes the final name over the
         // X characters.
         char pattern[] = "/tmp/zelto-import-XXXXXX";
         ASSERT_NE(mkdtemp(pattern), nullptr);
         dir = pattern;
      }

      // Closes the import before its files go. The directory must be empty for rmdir, so the files
      // are removed first; a name written more than once is listed again, and its later unlink
      // just fails.
      void TearDown() override
      {
         zeltoSDFImportClose();
         for (const std::string &f : files)
            unlink(f.c_str());
         rmdir(dir.c_str());
         zeltoReleaseSessionID(id);
      }

      // Writes the content by length, zero bytes included, and replaces a file of the same name.
      // The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
      std::string file(const std::string &name, const std::string &content)
      {
         std::string path = dir + "/" + name;
         FILE *f = fopen(path.c_str(), "wb");
         EXPECT_NE(f, nullptr);
         if (f != nullptr)
         {
            fwrite(content.data(), 1, content.size(), f);
            fclose(f);
         }
         files.push_back(path);
         return path;
      }

      std::string error()
      {
         return zeltoGetError();
      }

      // Every line of an open SMILES import with its identifier.
      std::vector<std::pair<std::string, std::string>> smilesLines()
      {
         std::vector<std::pair<std::string, std::string>> res;
         // Ends on 1 at the end of the file and also on -2 when nothing is open.
         while (zeltoSMILESImportEOF() == 0)
         {
            // The line is copied before the identifier is asked for, so it does not depend on the
            // reader's buffer.
            std::string line = text(zeltoSMILESImportGetNext());
            res.emplace_back(line, text(zeltoSMILESImportGetId()));
         }
         return res;
      }

      unsigned long long id = 0;
      std::string dir;
      std::vector<std::string> files;
   };
} // namespace

// Runs first, while no session of this process has parsed a list.
TEST_F(ImportReaders, FieldsBeforeAnyParse)
{
   // Names and columns fall back to the empty text, while a property value falls back to null.
   EXPECT_STREQ(zeltoImportGetPropertyName(0), "");
   EXPECT_EQ(error(), "core: zelto import list has not been parsed yet");
   EXPECT_STREQ(zeltoImportGetColumnName(0), "");
   EXPECT_EQ(error(), "core: zelto import list has not been parsed yet");
   EXPECT_EQ(zeltoImportGetPropertyValue(0), nullptr);
   EXPECT_EQ(error(), "core: zelto import list has not been parsed yet");
}

TEST_F(ImportReaders, FieldListGrammar)
{
   // One list with its expected result: the number of pairs, or -1 together with the error text.
   struct Row
   {
      const char *list;
      int result;
      std::vector<std::pair<std::string, std::string>> pairs;
      const char *error;
   };
   // Pairs are split by commas, and within a pair a blank separates property from column. Extra
   // blanks and line ends around words are dropped, and a single trailing comma is allowed, but an
   // empty pair in the middle is not.
   const std::vector<Row> rows = {
       {"a b, c d", 2, {{"a", "b"}, {"c", "d"}}, ""},
       {"  a   b  ,\n c d  ", 2, {{"a", "b"}, {"c", "d"}}, ""},
       {"a b c d", -1, {}, "core: importParseFieldList(): comma expected"},
       {"   \t ", 0, {}, ""},
       {"", 0, {}, ""},
       {"a b,", 1, {{"a", "b"}}, ""},
       {"a b, c", -1, {}, "core: importParseFieldList(): property 'c' has no column; the list is 'PROPERTY column, PROPERTY column, ...'"},
       {"a", -1, {}, "core: importParseFieldList(): property 'a' has no column; the list is 'PROPERTY column, PROPERTY column, ...'"},
       {"PUBCHEM_CID=cid", -1, {}, "core: importParseFieldList(): property 'PUBCHEM_CID=cid' has no column; the list is 'PROPERTY column, PROPERTY column, ...'"},
       {"a b, , c d", -1, {}, "core: importParseFieldList(): a property name expected before ','; the list is 'PROPERTY column, PROPERTY column, ...'"},
       // only a blank or a comma ends a word
       {"PUBCHEM_CID\tx cid", 1, {{"PUBCHEM_CID\tx", "cid"}}, ""},
   };
   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.list);
      EXPECT_EQ(zeltoImportParseFieldList(row.list), row.result);
      // the text of an earlier failure stays readable after a success
      if (row.result < 0)
      {
         EXPECT_EQ(error(), row.error);
      }
      // Rows that fail have no pairs, so nothing is read back for them.
      for (size_t i = 0; i < row.pairs.size(); i++)
      {
         EXPECT_EQ(text(zeltoImportGetPropertyName((int)i)), row.pairs[i].first);
         EXPECT_EQ(text(zeltoImportGetColumnName((int)i)), row.pairs[i].second);
      }
      if (row.result >= 0)
      {
         // past the last pair: the empty text and the pool's error
         EXPECT_STREQ(zeltoImportGetPropertyName(row.result), "");
         EXPECT_NE(error().find("invalid index"), std::string::npos) << error();
         EXPECT_STREQ(zeltoImportGetColumnName(-1), "");
         EXPECT_NE(error().find("invalid index -1"), std::string::npos) << error();
      }
   }
   // a new list replaces the old one
   ASSERT_EQ(zeltoImportParseFieldList("x y"), 1);
   // The new list has a single pair, so index 1 would still answer if the old pairs had been left
   // in place.
   EXPECT_STREQ(zeltoImportGetPropertyName(0), "x");
   EXPECT_STREQ(zeltoImportGetPropertyName(1), "");
   // A null list counts as an empty one: no pairs and no failure.
   EXPECT_EQ(zeltoImportParseFieldList(nullptr), 0);
}

TEST_F(ImportReaders, SdRecordsAndCaseSensitiveItems)
{
   // The third property differs from the first only in case and exists in neither record, so its
   // lookup must fail.
   ASSERT_EQ(zeltoImportParseFieldList("Name name_col, ID id_col, name lower_col"), 3);
   // a list is not tied to an open file
   EXPECT_EQ(zeltoImportGetPropertyValue(0), nullptr);
   EXPECT_EQ(error(), "core: zelto import has not been initialized yet");

   ASSERT_EQ(zeltoSDFImportOpen(file("two.sdf", SD_TWO_RECORDS).c_str()), 1);
   const char *names[] = {"methane", "ammonia"}, *ids[] = {"7", "8"};
   for (int r = 0; r < 2; r++)
   {
      SCOPED_TRACE(r);
      ASSERT_EQ(zeltoSDFImportEOF(), 0);
      std::string record = text(zeltoSDFImportGetNext());
      // Searching backwards from position 0 can only succeed at the very start, which makes this a
      // test for a prefix.
      EXPECT_EQ(record.rfind(r == 0 ? "first\n" : "second\n", 0), 0u) << record;
      EXPECT_NE(record.find("M  END"), std::string::npos);
      EXPECT_EQ(record.find("> <Name>"), std::string::npos) << "items are not part of the record text";

      EXPECT_STREQ(zeltoSDFImportGetProperty("Name"), names[r]);
      EXPECT_STREQ(zeltoImportGetPropertyValue(0), names[r]);
      EXPECT_STREQ(zeltoImportGetPropertyValue(1), ids[r]);
      // names differing only in case are other names
      EXPECT_EQ(zeltoSDFImportGetProperty("name"), nullptr);
      EXPECT_EQ(error(), "core: the record has no property name");
      // The lookup through the field list fails with the same text as the direct one, as both
      // search the current record's items.
      EXPECT_EQ(zeltoImportGetPropertyValue(2), nullptr);
      EXPECT_EQ(error(), "core: the record has no property name");
      EXPECT_EQ(zeltoSDFImportGetProperty("NAME"), nullptr);
   }
   EXPECT_EQ(zeltoSDFImportEOF(), 1);
   // a failed read leaves the reader open
   EXPECT_EQ(zeltoSDFImportGetNext(), nullptr);
   EXPECT_EQ(error(), "SDF loader: end of stream");
   // Still 1 and not -1: the reader is at its end but has not been closed.
   EXPECT_EQ(zeltoSDFImportEOF(), 1);
   EXPECT_EQ(zeltoSDFImportClose(), 0);
   // After closing, the same call reports that there is no reader.
   EXPECT_EQ(zeltoSDFImportEOF(), -1);
   EXPECT_EQ(error(), "obj: no object");
}

TEST_F(ImportReaders, SharedSdFileReadsEveryRecord)
{
   std::string sdf = readSharedFile("pubchem_200.sdf");
   ASSERT_FALSE(sdf.empty());
   // The same content is read plain and packed, and both must give the same counts.
   for (const std::string &name : {std::string("plain.sdf"), std::string("packed.sdf.gz")})
   {
      SCOPED_TRACE(name);
      std::string content = name == "plain.sdf" ? sdf : gzipOf(sdf);
      ASSERT_EQ(zeltoSDFImportOpen(file(name, content).c_str()), 1) << error();
      int records = 0, with_cid = 0;
      while (zeltoSDFImportEOF() == 0)
      {
         ASSERT_NE(zeltoSDFImportGetNext(), nullptr) << error();
         records++;
         const char *cid = zeltoSDFImportGetProperty("PUBCHEM_COMPOUND_CID");
         // Adds 1 when the item exists and starts with a positive number; the null check must come
         // first because atoi needs a text.
         with_cid += cid != nullptr && atoi(cid) > 0;
      }
      EXPECT_EQ(records, 200);
      EXPECT_EQ(with_cid, 200);
      // each SD read is timed under its own label
      EXPECT_GE(zeltoProfilingGetCount("sdf_loader.readNext", true), 200);
      EXPECT_EQ(zeltoSDFImportClose(), 0);
   }
}

TEST_F(ImportReaders, RdRecordsAndFieldValues)
{
   ASSERT_EQ(zeltoImportParseFieldList("Name n"), 1);
   // The list was parsed before the file was opened, which works because it does not belong to a
   // reader.
   ASSERT_EQ(zeltoRDFImportOpen(file("two.rdf", RD_TWO_RECORDS).c_str()), 1) << error();
   const char *heads[] = {"rd one\n", "rd two\n"}, *names[] = {"methane", "ammonia"};
   for (int r = 0; r < 2; r++)
   {
      ASSERT_EQ(zeltoRDFImportEOF(), 0);
      std::string record = text(zeltoRDFImportGetNext());
      EXPECT_EQ(record.rfind(heads[r], 0), 0u) << record;
      EXPECT_STREQ(zeltoRDFImportGetProperty("Name"), names[r]);
      // with no SD reader the RD item answers
      EXPECT_STREQ(zeltoImportGetPropertyValue(0), names[r]);
      EXPECT_EQ(zeltoRDFImportGetProperty("NAME"), nullptr);
   }
   EXPECT_EQ(zeltoRDFImportEOF(), 1);
   EXPECT_EQ(zeltoRDFImportClose(), 0);
   // Reading after the close fails with null instead of continuing in the old file.
   EXPECT_EQ(zeltoRDFImportGetNext(), nullptr);
   EXPECT_EQ(error(), "obj: no object");
}

TEST_F(ImportReaders, SmilesIdentifiers)
{
   // Lines end in a line feed, in both characters, in a lone carriage return or, for the last one,
   // with the file itself. The identifier is what follows the structure and an optional block
   // between bars.
   std::string content = "C1CCCCC1 cyclohexane\n"
                         "CCO |r| ethanol\r\n"
                         "CCO\r"
                         "CCO |r|\n"
                         "  CCO\tid with blanks\n"
                         "CCO |unterminated block\n"
                         "\n"
                         "CC |a||b| x";
   ASSERT_EQ(zeltoSMILESImportOpen(file("ids.smi", content).c_str()), 1) << error();
   // The line is returned whole, leading blanks included, with the identifier still in it. In the
   // last row the block |a| is skipped and the rest, "|b| x", becomes the identifier.
   std::vector<std::pair<std::string, std::string>> expected = {
       {"C1CCCCC1 cyclohexane", "cyclohexane"},
       {"CCO |r| ethanol", "ethanol"},
       {"CCO", "<null>"},
       {"CCO |r|", "<null>"},
       {"  CCO\tid with blanks", "id with blanks"},
       {"CCO |unterminated block", "<null>"},
       {"", "<null>"},
       // only the first bar block is skipped
       {"CC |a||b| x", "|b| x"},
   };
   EXPECT_EQ(smilesLines(), expected);
   // A read past the end fails with null; the empty line before was a valid record and not the
   // end.
   EXPECT_EQ(zeltoSMILESImportGetNext(), nullptr);
   EXPECT_EQ(error(), "scanner: appendLine(): end of stream");
   EXPECT_EQ(zeltoSMILESImportClose(), 0);
}

TEST_F(ImportReaders, GzipSmilesGivesThePlainLines)
{
   std::string smi = readSharedFile("drug_like.smi");
   ASSERT_FALSE(smi.empty());
   ASSERT_EQ(zeltoSMILESImportOpen(file("plain.smi", smi).c_str()), 1) << error();
   // The lines of the plain file serve as the reference for the packed ones.
   auto plain = smilesLines();
   EXPECT_EQ(plain.size(), 1374u);
   EXPECT_EQ(plain[0].second, "ChEMBL_11265_A_1");

   for (int level : {1, 9})
   {
      SCOPED_TRACE(level);
      std::string packed = gzipOf(smi, level);
      // The first byte of the gzip format, which proves that the test really reads packed data.
      ASSERT_EQ((unsigned char)packed[0], 0x1F);
      // Opened over the earlier import without a close in between.
      ASSERT_EQ(zeltoSMILESImportOpen(file("packed" + std::to_string(level) + ".smi.gz", packed).c_str()), 1)
          << error();
      EXPECT_EQ(smilesLines(), plain);
   }
   EXPECT_EQ(zeltoSMILESImportClose(), 0);
}

TEST_F(ImportReaders, OpenCloseAndReopen)
{
   // closing with nothing open
   EXPECT_EQ(zeltoSDFImportClose(), 0);
   EXPECT_EQ(zeltoRDFImportClose(), 0);
   EXPECT_EQ(zeltoSMILESImportClose(), 0);
   // The second close of the same kind is harmless as well and returns 0 again.
   EXPECT_EQ(zeltoSDFImportClose(), 0);

   // a reader that is not open fails with its family's value
   EXPECT_EQ(zeltoSDFImportEOF(), -1);
   EXPECT_EQ(error(), "obj: no object");
   EXPECT_EQ(zeltoSDFImportGetProperty("x"), nullptr);
   EXPECT_EQ(error(), "obj: no object");
   EXPECT_EQ(zeltoRDFImportEOF(), -1);
   EXPECT_EQ(error(), "obj: no object");
   // The SMILES family answers with -2 and its own text, where the SD and RD readers give -1.
   EXPECT_EQ(zeltoSMILESImportEOF(), -2);
   EXPECT_EQ(error(), "core: SMILES import wasn't initialized");
   EXPECT_EQ(zeltoSMILESImportGetNext(), nullptr);
   EXPECT_EQ(error(), "core: SMILES import wasn't initialized");
   EXPECT_EQ(zeltoSMILESImportGetId(), nullptr);
   EXPECT_EQ(error(), "core: SMILES import wasn't initialized");

   // files that cannot be opened
   std::string missing = dir + "/missing.sdf";
   // A failed open uses the same value as the other failures of its family, -1 here and -2 for
   // SMILES below.
   EXPECT_EQ(zeltoSDFImportOpen(missing.c_str()), -1);
   EXPECT_EQ(error(), "scanner: can't open file " + missing);
   EXPECT_EQ(zeltoRDFImportOpen(missing.c_str()), -1);
   EXPECT_EQ(zeltoSMILESImportOpen(missing.c_str()), -2);
   EXPECT_EQ(error(), "scanner: can't open file " + missing);
   // This file exists, but its single byte already makes the open fail, with a read error in place
   // of the missing-file text.
   EXPECT_EQ(zeltoSMILESImportOpen(file("one-byte.smi", "C").c_str()), -2);
   EXPECT_EQ(error(), "scanner: FileScanner::read() error");
   EXPECT_EQ(zeltoSMILESImportEOF(), -2) << "a failed open leaves nothing open";
   // a path is not a format
   std::string odd = file("100%s%n.smi", "CCO odd\n");
   ASSERT_EQ(zeltoSMILESImportOpen(odd.c_str()), 1) << error();
   EXPECT_STREQ(zeltoSMILESImportGetNext(), "CCO odd");

   // reopening reads the new file from its first record
   ASSERT_EQ(zeltoSDFImportOpen(file("a.sdf", SD_TWO_RECORDS).c_str()), 1);
   EXPECT_EQ(text(zeltoSDFImportGetNext()).rfind("first\n", 0), 0u);
   // The first file still had a record left, so a reader that was not replaced would return
   // "second" here.
   ASSERT_EQ(zeltoSDFImportOpen(file("b.sdf", SD_OTHER).c_str()), 1);
   EXPECT_EQ(text(zeltoSDFImportGetNext()).rfind("other\n", 0), 0u);
   EXPECT_STREQ(zeltoSDFImportGetProperty("Name"), "water");
   // The new file has one record; the end is reached although the old file was never read out.
   EXPECT_EQ(zeltoSDFImportEOF(), 1);

   // another kind's open takes the file away: the SD reader fails, it
   // does not read through the file that is gone
   ASSERT_EQ(zeltoSDFImportOpen(file("c.sdf", SD_TWO_RECORDS).c_str()), 1);
   ASSERT_EQ(zeltoSMILESImportOpen(file("d.smi", "CC ethane\n").c_str()), 1);
   EXPECT_EQ(zeltoSDFImportEOF(), -1);
   EXPECT_EQ(zeltoSDFImportGetNext(), nullptr);
   EXPECT_EQ(error(), "obj: no object");
   // A list is needed first, otherwise the lookup would complain about the missing list and not
   // about the missing reader.
   ASSERT_EQ(zeltoImportParseFieldList("Name n"), 1);
   EXPECT_EQ(zeltoImportGetPropertyValue(0), nullptr);
   EXPECT_EQ(error(), "core: zelto import has not been initialized yet");
   EXPECT_STREQ(zeltoSMILESImportGetNext(), "CC ethane");

   // and the other way round; an SD close also ends a SMILES import
   ASSERT_EQ(zeltoRDFImportOpen(file("e.rdf", RD_TWO_RECORDS).c_str()), 1);
   EXPECT_EQ(zeltoSMILESImportEOF(), -2);
   ASSERT_EQ(zeltoSMILESImportOpen(file("f.smi", "CC ethane\n").c_str()), 1);
   EXPECT_EQ(zeltoRDFImportGetNext(), nullptr);
   EXPECT_EQ(zeltoSDFImportClose(), 0);
   // The SMILES import is gone although only the SD close was called.
   EXPECT_EQ(zeltoSMILESImportEOF(), -2);
}

// Releases and allocates the session twice, once with each family open. An SD reader goes on where
// it stopped, whereas a SMILES import is ended.
TEST_F(ImportReaders, SessionResetKeepsRecordReadersOnly)
{
   ASSERT_EQ(zeltoSDFImportOpen(file("a.sdf", SD_TWO_RECORDS).c_str()), 1);
   EXPECT_NE(zeltoSDFImportGetNext(), nullptr);
   zeltoReleaseSessionID(id);
   // Getting the same number back matters: no session is selected again, so the calls below still
   // address this one.
   ASSERT_EQ(zeltoAllocateSessionID(), id);
   // The second record follows, which shows that the position in the file survived as well.
   EXPECT_EQ(text(zeltoSDFImportGetNext()).rfind("second\n", 0), 0u);

   ASSERT_EQ(zeltoSMILESImportOpen(file("b.smi", "C one\nCC two\n").c_str()), 1);
   EXPECT_STREQ(zeltoSMILESImportGetNext(), "C one");
   zeltoReleaseSessionID(id);
   ASSERT_EQ(zeltoAllocateSessionID(), id);
   EXPECT_EQ(zeltoSMILESImportEOF(), -2);
   // a new open after the reset starts cleanly
   ASSERT_EQ(zeltoSMILESImportOpen(file("c.smi", "N three\n").c_str()), 1);
   EXPECT_STREQ(zeltoSMILESImportGetNext(), "N three");
}

// Mutated field lists and import files: every call ends with its result
// code or failure value, never a crash or a hang.
TEST_F(ImportReaders, MutatedInputEndsInResults)
{
   // A fixed seed keeps the sequence of inputs the same from run to run.
   std::mt19937 rng(20261226);
   // Mostly characters that mean something to the parsers: separators, bars, item marks and the
   // two bytes that start a gzip file.
   const std::string alphabet = "ab ,\t\n|\x1f\x8b$<>";
   for (int round = 0; round < 3000; round++)
   {
      std::string list;
      int n = (int)(rng() % 24);
      for (int i = 0; i < n; i++)
         list += alphabet[rng() % alphabet.size()];
      int pairs = zeltoImportParseFieldList(list.c_str());
      // -1 is the one failure value, and the loop below then does not run.
      ASSERT_GE(pairs, -1);
      // a list may name empty words (",x y" starts with an empty pair)
      for (int i = 0; i < pairs; i++)
      {
         ASSERT_NE(zeltoImportGetPropertyName(i), nullptr);
         ASSERT_NE(zeltoImportGetColumnName(i), nullptr);
      }
      if (pairs >= 0)
      {
         // After a list of one pair, index 1 must be empty however many pairs the random list had.
         zeltoImportParseFieldList("a b");
         EXPECT_STREQ(zeltoImportGetPropertyName(1), "") << list;
      }
   }

   // Cut by length, so the last line or record may be incomplete even before it is mutated.
   std::string smi = readSharedFile("drug_like.smi").substr(0, 4000);
   std::string sdf = readSharedFile("pubchem_200.sdf").substr(0, 8000);
   // Each format comes plain and packed. The draw below uses 6, the number of entries, and has to
   // change with them.
   const std::string seeds[] = {smi, gzipOf(smi), sdf, gzipOf(sdf), RD_TWO_RECORDS, gzipOf(RD_TWO_RECORDS)};
   for (int round = 0; round < 300; round++)
   {
      std::string content = seeds[rng() % 6];
      int steps = 1 + (int)(rng() % 6);
      // Stops once the content is empty, since the remainder by its size would be undefined.
      for (int k = 0; k < steps && !content.empty(); k++)
      {
         size_t at = rng() % content.size();
         // Overwrites a byte, cuts the tail off, inserts a run of 1 to 8 equal bytes, or repeats a
         // slice.
         switch (rng() % 4)
         {
         case 0:
            content[at] = (char)(rng() % 256);
            break;
         case 1:
            content.resize(at);
            break;
         case 2:
            content.insert(at, std::string(1 + rng() % 8, (char)(rng() % 256)));
            break;
         default:
            // The slice holds up to 63 bytes, less near the end. It is a separate string, so
            // inserting it into its own source is fine.
            content.insert(at, content.substr(rng() % content.size(), rng() % 64));
            break;
         }
      }
      // Four names are reused in turn, so 300 rounds leave no more than four files on disk.
      std::string path = file("fuzz" + std::to_string(round % 4), content);
      // The reader is drawn independently of the content, so an SD reader may well be given SMILES
      // or packed RD data.
      int kind = (int)(rng() % 3);
      int opened = kind == 0   ? zeltoSDFImportOpen(path.c_str())
                   : kind == 1 ? zeltoRDFImportOpen(path.c_str())
                               : zeltoSMILESImportOpen(path.c_str());
      // Being refused at the open is a valid end for damaged input.
      if (opened != 1)
         continue;
      zeltoImportParseFieldList("PUBCHEM_COMPOUND_CID a, Name b");
      // The bound ends the round even if damaged content kept the reader from ever reporting its
      // end.
      for (int reads = 0; reads < 2000; reads++)
      {
         int eof = kind == 0 ? zeltoSDFImportEOF() : kind == 1 ? zeltoRDFImportEOF() : zeltoSMILESImportEOF();
         // Both the end of the file and a failure value stop the reading.
         if (eof != 0)
            break;
         const char *rec = kind == 0   ? zeltoSDFImportGetNext()
                           : kind == 1 ? zeltoRDFImportGetNext()
                                       : zeltoSMILESImportGetNext();
         if (rec == nullptr)
         {
            // a failed read leaves the reader open; give up on this file
            EXPECT_NE(error(), "");
            break;
         }
         // SMILES records have just an identifier; the field list applies to SD and RD items. The
         // results are ignored, as the calls only have to return.
         if (kind == 2)
            zeltoSMILESImportGetId();
         else
         {
            zeltoImportGetPropertyValue(0);
            zeltoImportGetPropertyValue(1);
         }
      }
      // The SD close ends whichever kind was opened, so the next round starts with no reader.
      EXPECT_EQ(zeltoSDFImportClose(), 0);
   }
}

// A file without line ends (here a small gzip member that expands past the
// readers' size limit) is refused line by line instead of read whole.
TEST_F(ImportReaders, SmilesLineBeyondTheLimitIsSkipped)
{
   const int limit = tavrel::RECORD_READER_MAX_SIZE;
   // Sixteen bytes more than the limit, before the identifier is even added.
   std::string content((size_t)limit + 16, 'C');
   content += " huge\nCC next\n";
   // A long run of one letter packs very well, so the file on disk stays small while its content
   // passes the limit.
   ASSERT_EQ(zeltoSMILESImportOpen(file("huge.smi.gz", gzipOf(content, 9)).c_str()), 1) << error();
   // Gives the large buffer back before reading, as clear alone keeps the capacity.
   content.clear();
   content.shrink_to_fit();
   EXPECT_EQ(zeltoSMILESImportGetNext(), nullptr);
   EXPECT_EQ(error(), "core: SMILES import: line longer than " + std::to_string(limit) + " bytes");
   // the reader stays open, at the next line
   ASSERT_EQ(zeltoSMILESImportEOF(), 0);
   EXPECT_STREQ(zeltoSMILESImportGetNext(), "CC next");
   EXPECT_STREQ(zeltoSMILESImportGetId(), "next");
   // The file held two lines, so the refused one was counted as read and nothing follows.
   EXPECT_EQ(zeltoSMILESImportEOF(), 1);
}
