/*
 * Builds gzip data in memory and checks that GZipScanner, reading it through a BufferScanner,
 * returns the original bytes or fails with the exact expected message. The helpers at the top make
 * the input, either compressed by zlib or laid out by hand where the compressed size must be known
 * to the byte, and drain a scanner to its end or to its failure. The tests then cover content,
 * position and end of data, joined members, damaged or cut input, the 32768-byte refill of the
 * source and the output limit. Each scanner reads forward only, so a test that needs the start
 * again makes a new source and scanner.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/array.h"
#include "foundation/scanner.h"
#include "molecule/formats/gzip_scanner.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;

namespace
{
   // windowBits 31: gzip wrapper, 15: zlib wrapper, -15: raw deflate.
   std::string deflateWith(const std::string &payload, int window_bits, int level = 6)
   {
      z_stream zs;
      memset(&zs, 0, sizeof(zs));
      EXPECT_EQ(Z_OK, deflateInit2(&zs, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY));
      // The single deflate call below must finish the stream, so the buffer has to hold the worst
      // case up front; with too little room deflate would not return Z_STREAM_END.
      std::string out(deflateBound(&zs, payload.size()) + 64, '\0');
      zs.next_in = (Bytef *)payload.data();
      zs.avail_in = (uInt)payload.size();
      zs.next_out = (Bytef *)&out[0];
      zs.avail_out = (uInt)out.size();
      EXPECT_EQ(Z_STREAM_END, deflate(&zs, Z_FINISH));
      // total_out is the real compressed size; without this cut the unused zero bytes would follow
      // the member and be read as the start of another one.
      out.resize(zs.total_out);
      deflateEnd(&zs);
      return out;
   }

   std::string gzipOf(const std::string &payload)
   {
      // 31 is 15 + 16: the largest window, 32 KB, plus zlib's flag for a gzip header and trailer.
      return deflateWith(payload, 31);
   }

   // A gzip member with the payload in one stored block: exactly 23 bytes more
   // than the payload, so the compressed size can be chosen to the byte.
   std::string storedGzip(const std::string &payload)
   {
      // A stored block states its length in 16 bits, so a longer payload would need a second block
      // and the fixed overhead of 23 bytes would no longer hold.
      EXPECT_LE(payload.size(), 65535u);
      // The length is passed because the header contains zero bytes, at which a plain C string
      // would end. The overhead adds up as 10 header bytes, 1 block byte, 4 length bytes and 8
      // trailer bytes.
      std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
      unsigned len = (unsigned)payload.size();
      out.push_back('\x01'); // final stored block
      out.push_back((char)(len & 0xFF));
      out.push_back((char)(len >> 8));
      // The format repeats the length as its one's complement, low byte first; an inflater rejects
      // the block when the two do not match.
      out.push_back((char)(~len & 0xFF));
      out.push_back((char)((~len >> 8) & 0xFF));
      out += payload;
      // The trailer is the CRC-32 of the uncompressed payload and then its length, four bytes
      // each, low byte first.
      uLong crc = crc32(0L, (const Bytef *)payload.data(), (uInt)payload.size());
      for (int i = 0; i < 4; i++)
         out.push_back((char)((crc >> (8 * i)) & 0xFF));
      for (int i = 0; i < 4; i++)
         out.push_back((char)((len >> (8 * i)) & 0xFF));
      return out;
   }

   // Lines of pseudo-random words: compresses, but not to nothing.
   std::string textPayload(size_t size, unsigned seed)
   {
      // The raw output of mt19937 is fixed by the C++ standard, and taking remainders instead of
      // using a distribution keeps the text the same on every platform for a given seed.
      std::mt19937 rng(seed);
      static const char *words[] = {"CCO", "c1ccccc1", "M  END", "$$$$", "> <ID>", "N#N", "  0.0000", "Cl"};
      std::string s;
      while (s.size() < size)
      {
         s += words[rng() % 8];
         s += (rng() % 5 == 0) ? "\n" : " ";
      }
      // The loop may overshoot by part of a word or separator; the cut makes the size exact, which
      // the tests that count compressed bytes depend on.
      s.resize(size);
      return s;
   }

   std::string readAllOf(const std::string &gz)
   {
      BufferScanner source(gz.data(), (int)gz.size());
      GZipScanner scanner(source);
      Array<char> out;
      scanner.readAll(out);
      return std::string(out.data(), out.size());
   }

   // Reads with readByte until the scanner fails; returns what was delivered.
   std::string readUntilFailure(const std::string &gz, std::string &message)
   {
      BufferScanner source(gz.data(), (int)gz.size());
      GZipScanner scanner(source);
      std::string got;
      // The loop has no exit but the exception readByte throws, at a clean end as well as on bad
      // input. The string is captured by reference, so the bytes delivered before the throw
      // survive it.
      message = errorOf([&] {
         while (true)
            got.push_back((char)scanner.readByte());
      });
      return got;
   }
} // namespace

TEST(GZipScanner, LookNextPeeksWithoutCounting)
{
   // 0xFF first: a peeked byte is 0 to 255, never mistaken for the end
   std::string payload = "\xff\x80 CCO\n";
   std::string gz = gzipOf(payload);
   BufferScanner source(gz.data(), (int)gz.size());
   GZipScanner scanner(source);

   EXPECT_EQ(0xFF, scanner.lookNext());
   EXPECT_EQ(0, scanner.tell());
   EXPECT_FALSE(scanner.isEOF());

   std::vector<char> got(payload.size());
   scanner.read((int)got.size(), got.data());
   EXPECT_EQ(payload, std::string(got.begin(), got.end()));
   EXPECT_EQ((int)payload.size(), scanner.tell());
   EXPECT_TRUE(scanner.isEOF());
   EXPECT_EQ(-1, scanner.lookNext());
}

TEST(GZipScanner, DeliversWholeContent)
{
   const std::string payloads[] = {"", "x", "CCO\nc1ccccc1\n", textPayload(200000, 1),
                                   std::string(1 << 20, 'A') + "end"};
   for (const std::string &payload : payloads)
   {
      std::string gz = gzipOf(payload);
      EXPECT_EQ(payload, readAllOf(gz)) << payload.size();

      // the same bytes in reads of varied sizes, crossing block boundaries
      BufferScanner source(gz.data(), (int)gz.size());
      GZipScanner scanner(source);
      std::mt19937 rng(7);
      std::string got;
      while (!scanner.isEOF())
      {
         // The size is capped at what remains, because a read that asks for more than the content
         // throws. The empty payload never gets here: isEOF is already true for it.
         int n = (int)std::min<size_t>(1 + rng() % 70000, payload.size() - got.size());
         std::vector<char> buf(n);
         scanner.read(n, buf.data());
         got.append(buf.begin(), buf.end());
         EXPECT_EQ((int)got.size(), scanner.tell());
      }
      EXPECT_EQ(payload, got) << payload.size();
   }
}

TEST(GZipScanner, ReadsEveryConcatenatedMember)
{
   // The empty member between "a" and "b" checks that a member without content is not taken for
   // the end of the data.
   const std::vector<std::vector<std::string>> cases = {
       {"first\n", "second\n"},
       {"a", "", "b"},
       // the second member starts in a later refill of the source
       {textPayload(300000, 2), "tail\n"},
       {"head\n", textPayload(100000, 3), std::string(70000, 'z')},
   };
   for (const auto &members : cases)
   {
      std::string gz, expected;
      for (const std::string &m : members)
      {
         gz += gzipOf(m);
         expected += m;
      }
      EXPECT_EQ(expected, readAllOf(gz)) << members.size();
   }
}

TEST(GZipScanner, BytesThatStartNoMemberAreCorrupt)
{
   // The third tail has the right two magic bytes but compression method 7 where gzip defines only
   // 8. Zero padding and a lone newline count as corrupt too, even though the member before them
   // is complete.
   for (const std::string &tail : {std::string("garbage"), std::string(4, '\0'), std::string("\x1f\x8b\x07\x00", 4),
                                   std::string("\n"), std::string("\x8b")})
   {
      std::string gz = gzipOf("CCO\n") + tail;
      EXPECT_EQ("GZip scanner: corrupted input data", errorOf([&] { readAllOf(gz); }));
   }
}

TEST(GZipScanner, InputWithoutGzipHeaderIsCorrupt)
{
   std::string payload = textPayload(5000, 4);
   // The single "C" is corrupt and not truncated, since its first byte already differs from the
   // 0x1f a member must start with.
   for (const std::string &input :
        {deflateWith(payload, -15), deflateWith(payload, 15), std::string("CCO\n"), std::string("C"),
         std::string("\x1f\x8c", 2)})
   {
      BufferScanner source(input.data(), (int)input.size());
      // Construction stands outside errorOf, so the header must be checked on first access and not
      // in the constructor. The block after this loop makes the same check with read as that first
      // access.
      GZipScanner scanner(source);
      EXPECT_EQ("GZip scanner: corrupted input data", errorOf([&] { scanner.lookNext(); }));
   }
   {
      std::string input = deflateWith(payload, -15);
      BufferScanner source(input.data(), (int)input.size());
      GZipScanner scanner(source);
      char c;
      EXPECT_EQ("GZip scanner: corrupted input data", errorOf([&] { scanner.read(1, &c); }));
   }
}

TEST(GZipScanner, TruncatedInputDeliversDecodableBytesThenFails)
{
   std::string payload = textPayload(120000, 5);
   std::string gz = gzipOf(payload);
   // The cuts fall before any byte, inside the ten-byte header, right after it, inside the
   // compressed data, just before the eight-byte trailer and one byte short of its end.
   const size_t cuts[] = {0, 5, 10, gz.size() / 3, gz.size() / 2, gz.size() - 8, gz.size() - 1};
   for (size_t cut : cuts)
   {
      std::string message;
      std::string got = readUntilFailure(gz.substr(0, cut), message);
      EXPECT_EQ("GZip scanner: end of file in source stream", message) << cut;
      EXPECT_EQ(payload.substr(0, got.size()), got) << cut;
      // From this cut on only trailer bytes are missing, so the whole payload must come out before
      // the failure is reported.
      if (cut >= gz.size() - 8)
      {
         EXPECT_EQ(payload.size(), got.size()) << cut;
      }
   }
}

TEST(GZipScanner, ReadPastTheEndKeepsWhatWasDelivered)
{
   std::string gz = gzipOf("abcdef");
   BufferScanner source(gz.data(), (int)gz.size());
   GZipScanner scanner(source);
   char buf[10] = {0};
   // Ten bytes are asked of six: read fills what it can, counts it in tell, and then throws.
   EXPECT_EQ("GZip scanner: end of compressed data", errorOf([&] { scanner.read(10, buf); }));
   EXPECT_EQ("abcdef", std::string(buf, 6));
   EXPECT_EQ(6, scanner.tell());
   EXPECT_EQ("GZip scanner: end of compressed data", errorOf([&] { scanner.readByte(); }));
   EXPECT_EQ("GZip scanner: end of compressed data", errorOf([&] { scanner.skip(1); }));
   EXPECT_TRUE(scanner.isEOF());
   EXPECT_EQ(-1, scanner.lookNext());
}

TEST(GZipScanner, RefusesWhatItCannotDo)
{
   std::string gz = gzipOf("CCO\nCCN\n");
   BufferScanner source(gz.data(), (int)gz.size());
   GZipScanner scanner(source);
   // The refused calls run at position 0 and again at 4, and must not move the scanner. The first
   // skip of 4 lands on the "C" of "CCN", the second on the end, where lookNext gives -1.
   for (int next : {(int)'C', -1})
   {
      EXPECT_EQ("GZip scanner: not implemented", errorOf([&] { scanner.seek(0, SEEK_SET); }));
      EXPECT_EQ("GZip scanner: not implemented", errorOf([&] { scanner.length(); }));
      EXPECT_EQ("GZip scanner: not implemented", errorOf([&] { scanner.skip(-1); }));
      EXPECT_EQ("GZip scanner: zero pointer given", errorOf([&] { scanner.read(1, nullptr); }));
      scanner.skip(4);
      EXPECT_EQ(next, scanner.lookNext());
   }
   EXPECT_EQ(8, scanner.tell());
   EXPECT_TRUE(scanner.isEOF());
}

TEST(GZipScanner, EmptySourceEndsInTheSource)
{
   BufferScanner source("");
   GZipScanner scanner(source);
   // A source without a single byte is not an empty gzip file, which still has a header and
   // trailer, so isEOF throws here instead of returning true.
   EXPECT_EQ("GZip scanner: end of file in source stream", errorOf([&] { scanner.isEOF(); }));
}

TEST(GZipScanner, RefillTakesAtMost32768SourceBytes)
{
   for (int total : {32768, 32769})
   {
      std::string payload = textPayload((size_t)total - 23, 6);
      std::string gz = storedGzip(payload);
      ASSERT_EQ((size_t)total, gz.size());

      BufferScanner source(gz.data(), (int)gz.size());
      GZipScanner scanner(source);
      scanner.lookNext();
      // One peek triggers one refill. With 32768 bytes that takes the whole source; with 32769 it
      // leaves the last trailer byte, which readAll must still fetch for the final position to
      // match.
      EXPECT_EQ(32768, source.tell()) << total;
      Array<char> out;
      scanner.readAll(out);
      EXPECT_EQ(payload, std::string(out.data(), out.size())) << total;
      EXPECT_EQ(total, source.tell());
   }
}

TEST(GZipScanner, TrailerInTheNextRefillStillEndsCleanly)
{
   // Around 32768 compressed bytes the last content comes from a step that
   // has not seen the whole trailer yet; the stream must still end cleanly.
   for (int total = 32768 - 4; total <= 32768 + 9; total++)
   {
      // Totals up to 32768 fit in one refill, 32769 to 32775 split the trailer, 32776 puts all of
      // it in the second refill, and 32777 moves the last content byte there as well.
      std::string payload = textPayload((size_t)total - 23, (unsigned)total);
      std::string gz = storedGzip(payload);

      EXPECT_EQ(payload, readAllOf(gz)) << total;

      BufferScanner source(gz.data(), (int)gz.size());
      GZipScanner scanner(source);
      Array<char> line;
      std::string joined;
      while (!scanner.isEOF())
      {
         scanner.readLine(line, false);
         joined.append(line.data(), line.size());
      }
      // readLine hands out lines without their newline, so the joined text is compared with the
      // payload stripped of newlines.
      std::string expected;
      for (char c : payload)
         if (c != '\n')
            expected.push_back(c);
      EXPECT_EQ(expected, joined) << total;
   }
}

TEST(GZipScanner, OutputLimitStopsExpansion)
{
   std::string payload = textPayload(1000, 8);
   std::string gz = gzipOf(payload);
   {
      BufferScanner source(gz.data(), (int)gz.size());
      GZipScanner scanner(source);
      // The limit is inclusive: 1000 bytes pass under a limit of 1000 and fail under 999.
      scanner.output_limit = 1000;
      Array<char> out;
      scanner.readAll(out);
      EXPECT_EQ(1000, out.size());
   }
   {
      BufferScanner source(gz.data(), (int)gz.size());
      GZipScanner scanner(source);
      scanner.output_limit = 999;
      Array<char> out;
      EXPECT_EQ("GZip scanner: decompressed data exceeded the acceptable size 999 bytes",
                errorOf([&] { scanner.readAll(out); }));
   }
   {
      // a small input that expands far: refused without holding it all
      std::string bomb = gzipOf(std::string(20 << 20, '\0'));
      BufferScanner source(bomb.data(), (int)bomb.size());
      GZipScanner scanner(source);
      scanner.output_limit = 1 << 20;
      Array<char> out;
      EXPECT_EQ("GZip scanner: decompressed data exceeded the acceptable size 1048576 bytes",
                errorOf([&] { scanner.readAll(out); }));
      // What was handed out before the failure stays within the limit, and a later skip fails with
      // the same message, so discarding bytes is no way past it.
      EXPECT_LE(out.size(), 1 << 20);
      EXPECT_EQ("GZip scanner: decompressed data exceeded the acceptable size 1048576 bytes",
                errorOf([&] { scanner.skip(1); }));
   }
}

TEST(GZipScanner, SkipCrossesBlocks)
{
   std::string payload = textPayload(100000, 9);
   std::string gz = gzipOf(payload);
   BufferScanner source(gz.data(), (int)gz.size());
   GZipScanner scanner(source);
   scanner.skip(40000);
   EXPECT_EQ(payload[40000], (char)scanner.readByte());
   EXPECT_EQ(40001, scanner.tell());
   // 40001 + 59998 = 99999, the index of the last byte; after reading it, even a skip of one must
   // fail.
   scanner.skip(59998);
   EXPECT_EQ(payload[99999], scanner.readChar());
   EXPECT_EQ("GZip scanner: end of compressed data", errorOf([&] { scanner.skip(1); }));
}
