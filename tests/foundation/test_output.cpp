/*
 * Checks the output classes at three levels: the exact bytes that the formatting and binary
 * writers produce, the calls through which they reach a sink, and the behaviour of real files.
 * ArrayOutput collects bytes for comparison, while RecordingOutput counts block writes and single
 * bytes separately. A round trip through BufferScanner confirms that what is written can be read
 * back. Errors are compared by their full message text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/array.h"
#include "foundation/output.h"
#include "foundation/scanner.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::bytesOf;
using tavrel_test::errorOf;

namespace
{
   // Records every write and every writeByte separately.
   class RecordingOutput : public Output
   {
   public:
      std::vector<int> writes;
      int byte_writes = 0;
      std::string data;

      void write(const void *d, int size) override
      {
         writes.push_back(size);
         data.append((const char *)d, size);
      }
      void writeByte(byte value) override
      {
         byte_writes++;
         data.push_back((char)value);
      }
      void seek(int, int) override
      {
      }
      int tell() override
      {
         return (int)data.size();
      }
      void flush() override
      {
      }
   };

   // Returns a marker text for a file that can't be opened, so a comparison fails visibly instead
   // of mistaking it for an empty file.
   std::string readFile(const std::string &path)
   {
      std::string res;
      FILE *f = fopen(path.c_str(), "rb");
      if (f == nullptr)
         return "<missing>";
      char buf[256];
      size_t n;
      while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
         res.append(buf, n);
      fclose(f);
      return res;
   }
} // namespace

// The size includes the terminating zero, so "42" counts 3. The second call replaces the earlier
// text rather than appending to it.
TEST(Output, Bprintf)
{
   Array<char> buf;
   bprintf(buf, "%d", 42);
   ASSERT_EQ(3, buf.size());
   EXPECT_STREQ("42", buf.data());
   bprintf(buf, "%s-%03d", "ab", 7);
   EXPECT_EQ(7, buf.size());
   EXPECT_STREQ("ab-007", buf.data());
}

// The decimal writer stands in for printf("%d") where records are written.
TEST(Output, DecimalIsWhatPrintfWrites)
{
   std::mt19937 rng(3);
   // Covers zero, both signs, changes in digit count and the two ends of the int range. The
   // smallest int is written as a subtraction because 2147483648 does not fit an int literal. The
   // random values are shifted by 0 to 30 bits to vary their length.
   std::vector<int> values = {0, 1, -1, 9, 10, -10, 99, 100, 2147483647, -2147483647 - 1};
   for (int i = 0; i < 2000; i++)
      values.push_back((int)rng() >> (rng() % 31));
   for (int v : values)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      out.writeDecimal(v);
      char expected[16];
      snprintf(expected, sizeof(expected), "%d", v);
      EXPECT_EQ(std::string(expected), std::string(buf.data(), buf.size())) << v;
   }
}

TEST(Output, LongFormattedTextIsOneWrite)
{
   for (int len : {5000, 100000})
   {
      std::string text(len, 'x');
      // A different last character would expose text cut off or shifted at the end.
      text[len - 1] = 'y';
      RecordingOutput out;
      out.printf("%s", text.c_str());
      ASSERT_EQ(1u, out.writes.size());
      EXPECT_EQ(len, out.writes[0]);
      EXPECT_EQ(text, out.data);
   }
   // a later short text reuses the grown buffer and still writes exactly
   RecordingOutput out;
   out.printfCR("%d %s", 5, "ok");
   EXPECT_EQ("5 ok\n", out.data);
}

TEST(Output, PackedAndBinaryLayouts)
{
   // Seven bits per byte, lowest group first, with the top bit set while more follow. 300 is 2 *
   // 128 + 44, so it becomes 44 + 0x80 = 0xAC and then 0x02.
   struct Case
   {
      unsigned int value;
      std::vector<unsigned char> bytes;
   } packed[] = {{0, {0x00}}, {127, {0x7F}}, {128, {0x80, 0x01}}, {300, {0xAC, 0x02}}, {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}}};
   for (const Case &c : packed)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      out.writePackedUInt(c.value);
      EXPECT_EQ(c.bytes, bytesOf(buf)) << c.value;
   }

   Array<char> buf;
   ArrayOutput out(buf);
   // The short form differs: values up to 127 take one byte, larger ones two, high byte first with
   // its top bit set. 300 is 0x012C and gives 0x81, 0x2C. This leaves 15 bits, so 32767 is the
   // largest value here.
   out.writePackedShort(127);
   out.writePackedShort(128);
   out.writePackedShort(300);
   out.writePackedShort(32767);
   EXPECT_EQ((std::vector<unsigned char>{0x7F, 0x80, 0x80, 0x81, 0x2C, 0xFF, 0xFF}), bytesOf(buf));

   // Empties the array behind the output, so the bytes expected next start at its beginning. The
   // fixed-size values come out lowest byte first: 258 gives 0x02, 0x01.
   out.clear();
   out.writeBinaryInt(1);
   out.writeBinaryWord(258);
   out.writeBinaryFloat(1.0f);
   out.writeBinaryDword(0x12345678u);
   out.writeBinaryInt(-2);
   EXPECT_EQ((std::vector<unsigned char>{0x01, 0, 0, 0, 0x02, 0x01, 0x00, 0x00, 0x80, 0x3F, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF}),
             bytesOf(buf));
}

TEST(Output, PackedWritersGoThroughWriteByte)
{
   RecordingOutput out;
   out.writePackedUInt(300);
   out.writePackedShort(300);
   // 300 needs two bytes in either packed form, hence four single-byte writes and no block write.
   EXPECT_EQ(4, out.byte_writes);
   EXPECT_TRUE(out.writes.empty());
   out.writeBinaryInt(5);
   EXPECT_EQ(std::vector<int>{4}, out.writes);
}

TEST(Output, RoundTripThroughScanner)
{
   std::mt19937 rng(11);
   std::vector<unsigned int> uints;
   std::vector<float> floats = {0.0f, -0.0f, 1.5f, -3.25e-30f, INFINITY, -INFINITY, 3.4028235e38f, 1.4e-45f};
   for (int i = 0; i < 2000; i++)
      uints.push_back(rng() >> (rng() % 32));

   Array<char> buf;
   ArrayOutput out(buf);
   for (unsigned int v : uints)
   {
      out.writePackedUInt(v);
      // The mask keeps the value within the 15 bits the packed short can hold.
      out.writePackedShort((short)(v & 0x7FFF));
   }
   for (float f : floats)
      out.writeBinaryFloat(f);

   BufferScanner sc(buf);
   for (unsigned int v : uints)
   {
      ASSERT_EQ(v, sc.readPackedUInt());
      ASSERT_EQ((short)(v & 0x7FFF), sc.readPackedShort());
   }
   for (float f : floats)
   {
      float r = sc.readBinaryFloat();
      // Compares bits rather than values, since -0.0f == 0.0f would hide a lost sign.
      EXPECT_EQ(0, memcmp(&f, &r, sizeof(f)));
   }
   EXPECT_TRUE(sc.isEOF());
}

TEST(Output, TextWriters)
{
   Array<char> buf;
   buf.readString("old", true);
   ArrayOutput out(buf);
   // Attaching the output has already discarded the old text.
   EXPECT_EQ(0, buf.size());
   out.writeStringCR("");
   out.writeString("abc");
   out.writeChar('d');
   Array<char> arr;
   arr.readString("ef", true);
   out.writeArray(arr);
   // One newline, three letters, one character and three bytes from arr, whose terminating zero is
   // written as well.
   EXPECT_EQ(8, out.tell());
   EXPECT_EQ(std::string("\nabcdef\0", 8), std::string(buf.data(), buf.size()));
   EXPECT_EQ("output: not implemented", errorOf([&] { out.seek(0, SEEK_SET); }));
}

TEST(Output, NullAndStandardOutput)
{
   NullOutput null_out;
   for (int i = 0; i < 1000; i++)
      null_out.printf("%d", i);
   null_out.flush();
   EXPECT_EQ("output: not implemented", errorOf([&] { null_out.tell(); }));
   EXPECT_EQ("output: not implemented", errorOf([&] { null_out.seek(0, 0); }));

   StandardOutput std_out;
   std_out.write("", 0);
   EXPECT_EQ(0, std_out.tell());
   EXPECT_EQ("output: can not seek in standard output", errorOf([&] { std_out.seek(0, 0); }));
}

// Each inner block closes its file before the content is read back. The flag true appends to what
// is there, while false starts the file over.
TEST(Output, FileOutputModes)
{
   char name[] = "/tmp/tavrel_output_XXXXXX";
   int fd = mkstemp(name);
   ASSERT_GE(fd, 0);
   close(fd);
   std::string path = name;

   {
      FileOutput f(path.c_str());
      f.writeString("first");
      EXPECT_EQ(5, f.tell());
   }
   {
      FileOutput f(true, "%s", path.c_str());
      f.writeStringCR("+more");
   }
   EXPECT_EQ("first+more\n", readFile(path));
   {
      FileOutput f(false, "%s", path.c_str());
      f.writeString("x");
   }
   EXPECT_EQ("x", readFile(path));
   {
      FileOutput f(ENCODING_ASCII, path.c_str());
      f.writeBinaryWord(0x4142);
      // The file is read while still open for writing, so the buffered bytes have to be pushed out
      // first.
      f.flush();
      EXPECT_EQ("BA", readFile(path));
   }
   unlink(path.c_str());

   EXPECT_EQ("output: can't open file /nonexistent/dir/out.sdf", errorOf([] { FileOutput f("/nonexistent/dir/out.sdf"); }));
   EXPECT_EQ("output: can't open file /nonexistent/dir/out.sdf", errorOf([] { FileOutput f(true, "/nonexistent/%s/out.sdf", "dir"); }));
}

TEST(Output, FilePositionPast2GiBIsAnError)
{
   char name[] = "/tmp/tavrel_big_out_XXXXXX";
   int fd = mkstemp(name);
   ASSERT_GE(fd, 0);
   // Extends the file to 2147483648 bytes without writing them. After one appended character the
   // position is 2147483649, above the largest int, so tell must raise an error instead of
   // returning a wrapped number.
   ASSERT_EQ(0, ftruncate(fd, (off_t)1 << 31));
   close(fd);
   {
      FileOutput f(true, "%s", name);
      f.writeChar('x');
      EXPECT_EQ("output: file position beyond 2 GiB is not supported", errorOf([&] { f.tell(); }));
   }
   unlink(name);
}
