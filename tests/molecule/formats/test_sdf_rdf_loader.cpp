/*
 * Reads SD and RD text held in memory and compares the records with expected ones. sdRecords and
 * rdRecords run a loader from start to end and copy each record into a Record, the value that
 * tests compare; gzipOf and crlf wrap the same text so that one expectation covers several
 * encodings. The tests of readAt and count take such a forward pass as their reference and check
 * that jumps return equal records. Further cases pin error texts, the size limit and the record
 * counts of shared data files.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/array.h"
#include "foundation/scanner.h"
#include "molecule/formats/rdf_loader.h"
#include "molecule/formats/sdf_loader.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;

namespace
{
   // A map keeps one value per name and sorts by name, so comparisons do not see the order in
   // which items were read.
   typedef std::map<std::string, std::string> Props;

   // Holds copies, so a record stays valid after the loader moves on. is_molecule is filled only
   // for RD records and stays false for SD ones.
   struct Record
   {
      std::string data;
      Props props;
      bool is_molecule = false;

      bool operator==(const Record &o) const
      {
         return data == o.data && props == o.props && is_molecule == o.is_molecule;
      }
   };

   // GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to live
   // in the same namespace as Record.
   void PrintTo(const Record &r, std::ostream *os)
   {
      *os << "{data=\"" << r.data << "\"";
      for (const auto &p : r.props)
         *os << ", " << p.first << "=\"" << p.second << "\"";
      *os << (r.is_molecule ? ", molecule}" : "}");
   }

   // Strips the closing zero byte from each value. EXPECT is used because ASSERT needs a function
   // that returns void.
   Props propsOf(const RecordPropertiesMap &map)
   {
      Props res;
      for (int i = map.begin(); i != map.end(); i = map.next(i))
      {
         const Array<char> &v = map.value(i);
         // every value ends with exactly one zero byte
         EXPECT_GT(v.size(), 0);
         EXPECT_EQ(0, v[v.size() - 1]);
         res[map.key(i)] = std::string(v.data(), v.size() - 1);
      }
      return res;
   }

   template <typename Loader> Record current(Loader &loader)
   {
      Record r;
      r.data.assign(loader.data.data(), loader.data.size());
      r.props = propsOf(loader.properties);
      return r;
   }

   Record currentRd(RdfLoader &loader)
   {
      Record r = current(loader);
      r.is_molecule = loader.is_molecule;
      return r;
   }

   // isEOF() is asked before each readNext(): it passes over white space after the last record,
   // which would otherwise be read as a record of its own. A loader error leaves as an exception,
   // and the records gathered so far are lost.
   std::vector<Record> sdRecords(const std::string &input)
   {
      BufferScanner scanner(input.data(), (int)input.size());
      SdfLoader loader(scanner);
      std::vector<Record> res;
      while (!loader.isEOF())
      {
         loader.readNext();
         res.push_back(current(loader));
      }
      return res;
   }

   std::vector<Record> rdRecords(const std::string &input)
   {
      BufferScanner scanner(input.data(), (int)input.size());
      RdfLoader loader(scanner);
      std::vector<Record> res;
      while (!loader.isEOF())
      {
         loader.readNext();
         res.push_back(currentRd(loader));
      }
      return res;
   }

   std::string gzipOf(const std::string &payload)
   {
      z_stream zs;
      memset(&zs, 0, sizeof(zs));
      // Window bits 31 are 15 for the largest window plus 16, which asks zlib for a gzip header
      // and trailer.
      EXPECT_EQ(Z_OK, deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY));
      // deflateBound needs the initialised stream. The buffer is large enough for one deflate call
      // with Z_FINISH to end the stream, and total_out then gives the real length.
      std::string out(deflateBound(&zs, payload.size()) + 64, '\0');
      zs.next_in = (Bytef *)payload.data();
      zs.avail_in = (uInt)payload.size();
      zs.next_out = (Bytef *)&out[0];
      zs.avail_out = (uInt)out.size();
      EXPECT_EQ(Z_STREAM_END, deflate(&zs, Z_FINISH));
      out.resize(zs.total_out);
      deflateEnd(&zs);
      return out;
   }

   // Expects text with bare \n line ends; an existing \r\n would become \r\r\n.
   std::string crlf(const std::string &s)
   {
      std::string r;
      for (char c : s)
      {
         if (c == '\n')
            r += '\r';
         r += c;
      }
      return r;
   }

   std::string dataFile(const char *name)
   {
      std::string here = __FILE__;
      // Cuts the source path at its last "/tests/" and goes up one directory: /a/b/tests/x.cpp
      // gives /a/b/../shared/data/ plus the name. It relies on __FILE__ holding forward slashes
      // and that directory.
      std::string path = here.substr(0, here.rfind("/tests/")) + "/../shared/data/" + name;
      std::string res;
      FILE *f = fopen(path.c_str(), "rb");
      EXPECT_NE(nullptr, f) << path;
      if (f == nullptr)
         return res;
      char buf[65536];
      size_t n;
      while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
         res.append(buf, n);
      fclose(f);
      return res;
   }

   const char *const SIZE_ERROR_TEXT =
       "data size exceeded the acceptable size 104857600 bytes, Please check for correct file format";

   // Record 1 starts with white space, records 2 and 4 have no items so that leftovers from a
   // neighbour would show, and the blank lines at the end must not count as a sixth record.
   const char *const FIVE_RECORDS = "r0\nM  END\n> <ID>\n0\n\n$$$$\n"
                                    "\n  r1\nM  END\n> <ID>\n1\n\n$$$$\n"
                                    "r2\nM  END\n$$$$\n"
                                    "r3\nM  END\n> <ID>\n3\n\n$$$$\n"
                                    "r4\nM  END\n$$$$\n\n\n";
} // namespace

TEST(SdfLoader, SplitsRecordsAndItems)
{
   struct Case
   {
      const char *name;
      const char *input;
      std::vector<Record> expected;
   };
   // In the last case a lone \r ends each line: the first record is "t" and "M  END", and the
   // second holds just "> x", a header without a name, so it has neither text nor items. Where the
   // input stops inside a text line, the text still gets a closing \n, as "M  END" does in the
   // case before.
   const Case cases[] = {
       {"three records, blank lines after the last", "a\nM  END\n$$$$\nb\nM  END\n$$$$\nc\nM  END\n$$$$\n\n\n",
        {{"a\nM  END\n", {}}, {"b\nM  END\n", {}}, {"c\nM  END\n", {}}}},
       {"white space before a record heads its text", "\n \t a\nM  END\n$$$$\n\n  b\n\n\n  1  0\n$$$$\n",
        {{"\n \t a\nM  END\n", {}}, {"\n  b\n\n\n  1  0\n", {}}}},
       {"one empty line before $$$$ is dropped", "t\nM  END\n\n$$$$\n", {{"t\nM  END\n", {}}}},
       {"two empty lines before $$$$ leave one", "t\nM  END\n\n\n$$$$\n", {{"t\nM  END\n\n", {}}}},
       {"empty lines inside the text are kept", "t\n\n\n  x\n$$$$\n", {{"t\n\n\n  x\n", {}}}},
       {"two items", "t\nM  END\n> <ID>\n42\n\n> 25 <NAME> (1)\nline one\nline two\n\n$$$$\n",
        {{"t\nM  END\n", {{"ID", "42"}, {"NAME", "line one\nline two"}}}}},
       {"an empty first value line takes the lines up to the next empty one", "t\n> <A>\n\nv1\nv2\n\n> <B>\nb\n\n$$$$\n",
        {{"t\n", {{"A", "\nv1\nv2"}, {"B", "b"}}}}},
       {"headers without a name yield nothing", "t\n> <A\nx\n> <>\ny\n> <B>\nb\n\n$$$$\n", {{"t\n", {{"B", "b"}}}}},
       {"a name met twice keeps the value read last", "t\n> <A>\n1\n\n> <A>\n2\n\n$$$$\n", {{"t\n", {{"A", "2"}}}}},
       {"no final $$$$: items read so far", "t\n> <A>\n1\n\n> <B>\n2\n", {{"t\n", {{"A", "1"}, {"B", "2"}}}}},
       {"no final $$$$ and no line end", "t\n> <A>\n1", {{"t\n", {{"A", "1"}}}}},
       {"input ending inside the text", "a\n$$$$\nt\nM  END", {{"a\n", {}}, {"t\nM  END\n", {}}}},
       {"a lone carriage return ends a line", "t\rM  END\r$$$$\r> x", {{"t\nM  END\n", {}}, {"", {}}}},
   };
   for (const Case &c : cases)
   {
      EXPECT_EQ(c.expected, sdRecords(c.input)) << c.name;
      // the same file compressed reads the same
      EXPECT_EQ(c.expected, sdRecords(gzipOf(c.input))) << c.name;
   }
}

TEST(SdfLoader, CrLfReadsAsLfExceptPrereadWhiteSpace)
{
   std::string lf = "a\nM  END\n> <ID>\n1\n\n$$$$\nb\n\n\nM  END\n> <X>\nx\ny\n\n$$$$\n";
   EXPECT_EQ(sdRecords(lf), sdRecords(crlf(lf)));
   EXPECT_EQ(sdRecords(lf), sdRecords(gzipOf(crlf(lf))));

   // white space before a record is kept byte for byte
   std::vector<Record> got = sdRecords(crlf("a\n$$$$\n\n  b\n$$$$\n"));
   ASSERT_EQ(2u, got.size());
   // Only the pre-read \r\n keeps its carriage return; the end of the "b" line is reduced to \n.
   EXPECT_EQ("\r\n  b\n", got[1].data);
}

TEST(SdfLoader, Failures)
{
   const struct
   {
      const char *input;
      const char *message;
   } cases[] = {
       {"t\nM  END\n> <A>\n", "scanner: appendLine(): end of stream"},
       {"x", "scanner: BufferScanner::read() error"},
       {"", "scanner: BufferScanner::read() error"},
   };
   for (const auto &c : cases)
      EXPECT_EQ(c.message, errorOf([&] { sdRecords(c.input); })) << c.input;

   BufferScanner scanner("t\n$$$$\n  \n");
   SdfLoader loader(scanner);
   loader.readNext();
   // isEOF() steps over the white space left after the record, so the readNext() that follows
   // finds nothing.
   EXPECT_TRUE(loader.isEOF());
   EXPECT_EQ("SDF loader: end of stream", errorOf([&] { loader.readNext(); }));
}

TEST(SdfLoader, ReadAtAndCountRevisitRecords)
{
   const std::vector<Record> all = sdRecords(FIVE_RECORDS);
   ASSERT_EQ(5u, all.size());

   BufferScanner scanner(FIVE_RECORDS);
   SdfLoader loader(scanner);
   // count() has to look through the whole input and then put the loader back, so the number stays
   // 0 and the next read gives record 0.
   EXPECT_EQ(5, loader.count());
   EXPECT_EQ(0, loader.currentNumber());
   loader.readNext();
   EXPECT_EQ(all[0], current(loader));
   loader.readNext();
   EXPECT_EQ(all[1], current(loader));

   EXPECT_EQ(5, loader.count());
   EXPECT_EQ(2, loader.currentNumber());
   loader.readNext();
   EXPECT_EQ(all[2], current(loader));

   // a re-read record, leading white space included, equals its first read
   for (int i : {1, 0, 4, 2, 3})
   {
      // The order mixes steps back and forward. currentNumber() is one more than the index, as it
      // counts the records up to and including the current one.
      loader.readAt(i);
      EXPECT_EQ(all[i], current(loader)) << i;
      EXPECT_EQ(i + 1, loader.currentNumber());
   }
   loader.readAt(1);
   // Sequential reading goes on from the record just visited: after index 1 comes index 2.
   loader.readNext();
   EXPECT_EQ(all[2], current(loader));

   // The size in the message is the number of records met so far: 5 here after count(), 0 for the
   // fresh loader below.
   EXPECT_EQ("SDF loader: invalid index -1 (size=5)", errorOf([&] { loader.readAt(-1); }));
   // past the last record: the blank lines after it are no record
   EXPECT_EQ("SDF loader: end of stream", errorOf([&] { loader.readAt(5); }));

   // a fresh reader reaches forward to a record it has not read yet
   BufferScanner scanner2(FIVE_RECORDS);
   SdfLoader fresh(scanner2);
   EXPECT_EQ("SDF loader: invalid index -1 (size=0)", errorOf([&] { fresh.readAt(-1); }));
   fresh.readAt(3);
   EXPECT_EQ(all[3], current(fresh));
   EXPECT_EQ(4, fresh.currentNumber());
   fresh.readNext();
   EXPECT_EQ(all[4], current(fresh));
}

TEST(SdfLoader, GzipInputReadsForwardOnly)
{
   std::string gz = gzipOf(FIVE_RECORDS);
   EXPECT_EQ(sdRecords(FIVE_RECORDS), sdRecords(gz));

   const std::vector<Record> all = sdRecords(FIVE_RECORDS);
   BufferScanner scanner(gz.data(), (int)gz.size());
   SdfLoader loader(scanner);
   // forward needs no seek
   loader.readAt(2);
   EXPECT_EQ(all[2], current(loader));
   // Going back to record 0 needs a seek, which the gzip scanner refuses.
   EXPECT_EQ("GZip scanner: not implemented", errorOf([&] { loader.readAt(0); }));

   BufferScanner scanner2(gz.data(), (int)gz.size());
   SdfLoader counting(scanner2);
   // count() fails even on an unread loader, because it must return to its starting place
   // afterwards.
   EXPECT_EQ("GZip scanner: not implemented", errorOf([&] { counting.count(); }));
}

TEST(SdfLoader, SizeLimitHoldsForTextLinesValuesAndWhiteSpace)
{
   const size_t over = (size_t)RECORD_READER_MAX_SIZE + 1;
   std::string lines;
   lines.reserve(over + 16);
   while (lines.size() < over)
      lines += "CCCCCCCCCCCCCCC\n";

   // built one at a time: each is larger than the limit
   const int kinds = 5;
   // Each kind lets a different part grow past the limit: the text, one line, a value, one value
   // line, and the white space before a record.
   for (int kind = 0; kind < kinds; kind++)
   {
      std::string input;
      if (kind == 0)
         input = lines; // text without "$$$$"
      else if (kind == 1)
         input.assign(over, 'x'); // one line without an end
      else if (kind == 2)
         input = "t\n> <A>\n" + lines; // a value without an empty line
      else if (kind == 3)
         input = "t\n> <A>\n" + std::string(over, 'v'); // a value line without an end
      else
         input = "t\n$$$$\n" + std::string(over, ' ') + "x"; // white space after a record
      EXPECT_EQ(std::string("SDF loader: ") + SIZE_ERROR_TEXT, errorOf([&] { sdRecords(input); })) << kind;
      // line by line from a scanner that is not in memory
      if (kind == 1)
      {
         EXPECT_EQ(std::string("SDF loader: ") + SIZE_ERROR_TEXT, errorOf([&] { sdRecords(gzipOf(input)); }));
      }
   }

   // exactly at the limit is accepted
   std::string at_limit(RECORD_READER_MAX_SIZE - 1, 'x');
   // The missing line end is added and counts: one less than the limit in x plus one \n gives
   // exactly the limit.
   std::vector<Record> got = sdRecords(at_limit);
   ASSERT_EQ(1u, got.size());
   EXPECT_EQ((size_t)RECORD_READER_MAX_SIZE, got[0].data.size());
}

TEST(SdfLoader, PubchemFileGivesItsRecordsPlainAndCompressed)
{
   std::string file = dataFile("pubchem_200.sdf");
   ASSERT_FALSE(file.empty());
   std::vector<Record> plain = sdRecords(file);
   ASSERT_EQ(200u, plain.size());
   for (const Record &r : plain)
   {
      // the title line is the compound id, which is also the one data item
      ASSERT_EQ(1u, r.props.size());
      std::string title = r.data.substr(0, r.data.find('\n'));
      EXPECT_EQ(title, r.props.at("PUBCHEM_COMPOUND_CID"));
      EXPECT_EQ("M  END\n", r.data.substr(r.data.size() - 7));
   }
   EXPECT_EQ("6603170", plain[0].props.at("PUBCHEM_COMPOUND_CID"));
   EXPECT_EQ("695392", plain[199].props.at("PUBCHEM_COMPOUND_CID"));

   EXPECT_EQ(plain, sdRecords(gzipOf(file)));
   // split into two gzip members in the middle of a record
   size_t half = file.size() / 2 + 17;
   // Joined gzip members form one valid stream, so the reader has to carry a record across the
   // boundary.
   EXPECT_EQ(plain, sdRecords(gzipOf(file.substr(0, half)) + gzipOf(file.substr(half))));

   for (auto name_count : {std::make_pair("bzr_3d.sdf", 163), std::make_pair("cdk2_3d.sdf", 47)})
   {
      std::string other = dataFile(name_count.first);
      BufferScanner scanner(other.data(), (int)other.size());
      SdfLoader loader(scanner);
      EXPECT_EQ(name_count.second, loader.count()) << name_count.first;
   }
}

namespace
{
   // The two lines before the first $MFMT belong to no record. The LONG item holds an empty line,
   // which an RD value keeps, whereas an empty line after some value text ends an SD value.
   const char *const RD_FILE = "$RDFILE 1\n"
                               "$DATM    01/02/24 10:11\n"
                               "$MFMT $MIREG 123\n"
                               "benzene\n"
                               "  prog\n"
                               "\n"
                               "  0  0  0     0  0            999 V2000\n"
                               "M  END\n"
                               "$DTYPE NAME\n"
                               "$DATUM benzene\n"
                               "$DTYPE LONG\n"
                               "$DATUM first part\n"
                               "second part\n"
                               "\n"
                               "third\n"
                               "$RFMT $RIREG 7 $REREG ext-9\n"
                               "$RXN\n"
                               "\n"
                               "$DTYPE NAME\n"
                               "$DATUM r\n"
                               "$MFMT $MIREG 1\n"
                               "$MFMT $MIREG 2 $MEREG e2\n"
                               "$MIREG 5\n"
                               "foo $MIREG 8\n"
                               "M  END\n";
}

TEST(RdfLoader, SplitsAnnouncedRecords)
{
   // The third record's internal number passes 1 and 2 and ends at 5, while e2 from the second
   // announcement remains. "foo $MIREG 8" does not start with a keyword and stays text.
   const std::vector<Record> expected = {
       {"benzene\n  prog\n\n  0  0  0     0  0            999 V2000\nM  END\n",
        {{"internal-regno", "123"}, {"NAME", "benzene"}, {"LONG", "first part\nsecond part\n\nthird"}},
        true},
       {"$RXN\n\n", {{"internal-regno", "7"}, {"external-regno", "ext-9"}, {"NAME", "r"}}, false},
       // two announcements in a row; a line of its own starting with a registry keyword
       {"foo $MIREG 8\nM  END\n", {{"internal-regno", "5"}, {"external-regno", "e2"}}, true},
   };
   EXPECT_EQ(expected, rdRecords(RD_FILE));
   EXPECT_EQ(expected, rdRecords(crlf(RD_FILE)));
   EXPECT_EQ(expected, rdRecords(gzipOf(RD_FILE)));
}

TEST(RdfLoader, DataItems)
{
   // $DTYPE A without a $DATUM still yields an item with an empty value. In the last case $RDFILE
   // inside a value is no keyword, so the line is appended as a continuation.
   const struct
   {
      const char *input;
      Props props;
   } cases[] = {
       {"$MFMT\nm\n$DTYPE A\n$DTYPE B\n$DATUM b\n", {{"A", ""}, {"B", "b"}}},
       // no name: no current item, its value lines go nowhere
       {"$MFMT\nm\n$DTYPE\n$DATUM lost\nmore\n$DTYPE  C\n$DATUM   c\n", {{"C", "c"}}},
       // an empty value takes no continuation lines
       {"$MFMT\nm\n$DTYPE A\n$DATUM\nx\n", {{"A", ""}}},
       {"$MFMT\nm\n$DTYPE A\n$DATUM a\n$DTYPE A\n$DATUM\n", {{"A", ""}}},
       {"$MFMT\nm\n$DTYPE A\n$DATUM a\n$RDFILE 2\n", {{"A", "a\n$RDFILE 2"}}},
   };
   for (const auto &c : cases)
   {
      std::vector<Record> got = rdRecords(c.input);
      ASSERT_EQ(1u, got.size()) << c.input;
      EXPECT_EQ("m\n", got[0].data) << c.input;
      EXPECT_EQ(c.props, got[0].props) << c.input;
   }
}

TEST(RdfLoader, Failures)
{
   // The number must stand on the same line as its keyword: the "m" on the next line is not taken
   // for it.
   EXPECT_EQ("scanner: readWord(): end of stream", errorOf([&] { rdRecords("$MFMT $MIREG\nm\n"); }));
   EXPECT_EQ("scanner: readWord(): end of stream", errorOf([&] { rdRecords("$MFMT\n$MEREG  \nm\n"); }));
   EXPECT_EQ("scanner: BufferScanner::read() error", errorOf([&] { rdRecords("$"); }));

   BufferScanner scanner("$MFMT\nm\n");
   RdfLoader loader(scanner);
   loader.readNext();
   EXPECT_TRUE(loader.isEOF());
   EXPECT_EQ("RDF loader: end of stream", errorOf([&] { loader.readNext(); }));
}

// Registry numbers come from the announcement line before the text, so a jump back must restore
// that line's data as well as the text and items.
TEST(RdfLoader, ReReadRecordKeepsItsOwnAnnouncement)
{
   const std::vector<Record> all = rdRecords(RD_FILE);
   ASSERT_EQ(3u, all.size());

   BufferScanner scanner(RD_FILE);
   RdfLoader loader(scanner);
   loader.readNext();
   EXPECT_EQ(3, loader.count());
   EXPECT_EQ(1, loader.currentNumber());
   loader.readNext();
   EXPECT_EQ(all[1], currentRd(loader));

   for (int i : {0, 2, 1, 0, 1})
   {
      loader.readAt(i);
      EXPECT_EQ(all[i], currentRd(loader)) << i;
      EXPECT_EQ(i + 1, loader.currentNumber());
   }
   loader.readNext();
   EXPECT_EQ(all[2], currentRd(loader));
   EXPECT_EQ("RDF loader: invalid index -1 (size=3)", errorOf([&] { loader.readAt(-1); }));
   EXPECT_EQ("RDF loader: end of stream", errorOf([&] { loader.readAt(3); }));

   BufferScanner scanner2(RD_FILE);
   RdfLoader fresh(scanner2);
   fresh.readAt(2);
   EXPECT_EQ(all[2], currentRd(fresh));

   // an announcement as the very last line starts no record, read forward or again
   const std::string tail = std::string(RD_FILE) + "$MFMT $MIREG 9";
   BufferScanner scanner4(tail.data(), (int)tail.size());
   RdfLoader ending(scanner4);
   // The fourth announcement has no text after it, so count() gives 3 before and after a jump; a
   // repeated count must not add it.
   EXPECT_EQ(3, ending.count());
   ending.readAt(1);
   EXPECT_EQ(all[1], currentRd(ending));
   EXPECT_EQ(3, ending.count());
   EXPECT_EQ("RDF loader: end of stream", errorOf([&] { ending.readAt(3); }));

   std::string gz = gzipOf(RD_FILE);
   BufferScanner scanner3(gz.data(), (int)gz.size());
   RdfLoader compressed(scanner3);
   compressed.readAt(1);
   EXPECT_EQ(all[1], currentRd(compressed));
   EXPECT_EQ("GZip scanner: not implemented", errorOf([&] { compressed.readAt(0); }));
}

TEST(RdfLoader, SizeLimitHoldsForTextAndValues)
{
   const size_t over = (size_t)RECORD_READER_MAX_SIZE + 1;
   std::string lines;
   lines.reserve(over + 16);
   while (lines.size() < over)
      lines += "CCCCCCCCCCCCCCC\n";

   // The limit is passed in turn by the record text, by a value grown over many lines, and by one
   // single value line.
   for (int kind = 0; kind < 3; kind++)
   {
      std::string input;
      if (kind == 0)
         input = "$MFMT\n" + lines;
      else if (kind == 1)
         input = "$MFMT\nm\n$DTYPE A\n$DATUM a\n" + lines; // a continued value
      else
         input = "$MFMT\nm\n$DTYPE A\n$DATUM " + std::string(over, 'a');
      EXPECT_EQ(std::string("RDF loader: ") + SIZE_ERROR_TEXT, errorOf([&] { rdRecords(input); })) << kind;
   }
}
