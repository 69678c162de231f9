/*
 * Tests the text and binary readers of the scanner classes, on memory buffers and on files. Most
 * cases build a scanner over a short literal, make one call, then check the value together with
 * tell(), since where a reader stops matters as much as what it returns. Failures are compared by
 * their message, and several tests go on using the scanner afterwards to see whether the position
 * moved. The file tests run a FileScanner and a BufferScanner over the same bytes in lockstep and
 * expect equal answers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/array.h"
#include "foundation/reusable_obj_array.h"
#include "foundation/scanner.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;

namespace
{
   // Reads until the end of the buffer. A line end in last place does not produce an extra empty
   // line, because isEOF() is already true after it. The true argument adds the terminator that
   // the conversion to std::string needs.
   std::vector<std::string> readLines(const std::string &text)
   {
      BufferScanner sc(text.data(), (int)text.size());
      Array<char> line;
      std::vector<std::string> res;
      while (!sc.isEOF())
      {
         sc.readLine(line, true);
         res.push_back(line.data());
      }
      return res;
   }

   // Puts the given bytes into a temporary file that exists as long as the object does.
   struct TempFile
   {
      std::string path;
      explicit TempFile(const std::string &data)
      {
         // An array and not a pointer to a literal, because mkstemp() writes the chosen name over
         // the X characters.
         char name[] = "/tmp/tavrel_scanner_XXXXXX";
         int fd = mkstemp(name);
         EXPECT_GE(fd, 0);
         if (!data.empty())
         {
            EXPECT_EQ((ssize_t)data.size(), ::write(fd, data.data(), data.size()));
         }
         // Only the name is needed from here on; the scanner under test opens the file itself.
         close(fd);
         path = name;
      }
      ~TempFile()
      {
         unlink(path.c_str());
      }
   };
} // namespace

TEST(ScannerFloat, ReadsFreeForm)
{
   struct Case
   {
      const char *text;
      float value;
      // Expected position after reading. Leading blanks are consumed and trailing ones are not, so
      // "  12  " ends at 4.
      int end;
   } cases[] = {{"1.5e3", 1500.f, 5}, {"2E-2", 0.02f, 4}, {"-.5", -0.5f, 3}, {"5.", 5.f, 2}, {"  12  ", 12.f, 4}, {"+7", 7.f, 2}};
   for (const Case &c : cases)
   {
      BufferScanner sc(c.text);
      EXPECT_FLOAT_EQ(c.value, sc.readFloat()) << c.text;
      EXPECT_EQ(c.end, sc.tell()) << c.text;
   }
}

TEST(ScannerFloat, RejectsMalformedNumbers)
{
   // The whole run of number characters has to be one valid number: "1-2" is an error and not 1
   // with "-2" left over.
   for (const char *text : {"+-1", "1-2", "1.2.3", ".", "- 5", "e5"})
   {
      BufferScanner sc(text);
      EXPECT_EQ("scanner: readFloat(): error parsing", errorOf([&] { sc.readFloat(); })) << text;
   }
}

TEST(ScannerFloat, HugeExponentsStopScaling)
{
   // would take 2 * 10^9 steps if scaling went on past infinity or zero
   // (an infinite result is refused: see RefusesNonFiniteNumbers)
   struct Case
   {
      const char *text;
      double expected;
   } cases[] = {{"1e-2000000000", 0}, {"0e2000000000", 0}, {"-1e-2000000000", 0}};
   for (const Case &c : cases)
   {
      BufferScanner sc(c.text);
      EXPECT_EQ((float)c.expected, sc.readFloat()) << c.text;
      // The exponent's digits are consumed even though scaling stops early.
      EXPECT_TRUE(sc.isEOF());
   }
   for (const char *text : {"1e2000000000", "-1e2000000000"})
   {
      BufferScanner sc(text);
      EXPECT_EQ("scanner: readFloat(): number out of range", errorOf([&] { sc.readFloat(); })) << text;
      EXPECT_TRUE(sc.isEOF()) << text;
   }
}

TEST(ScannerFloat, RefusesNonFiniteNumbers)
{
   // beyond single precision once rounded, though finite as a double; no
   // writer prints an infinity that its reader takes back
   for (const char *text : {"0.5E417", "1e39", "-3.5e38", "99999999999999999999999999999999999999999"})
   {
      BufferScanner free_form(text);
      EXPECT_EQ("scanner: readFloat(): number out of range", errorOf([&] { free_form.readFloat(); })) << text;
      // The fixed-width reader gets the first ten characters, padded with blanks, and that can be
      // a different number: the long row of nines is cut to 9999999999, which is finite. The check
      // below therefore asks strtod() whether the field still overflows a float.
      std::string field = std::string(text).substr(0, 10);
      field.resize(10, ' ');
      BufferScanner fixed(field.c_str());
      if (std::isinf((float)strtod(field.c_str(), nullptr)))
      {
         EXPECT_EQ("scanner: readFloatFix(): number out of range", errorOf([&] { fixed.readFloatFix(10); }))
             << field;
      }
      BufferScanner tried(text);
      float v = 42;
      EXPECT_FALSE(tried.tryReadFloat(v)) << text;
      // A failed attempt restores the position and leaves the target variable as it was.
      EXPECT_EQ(0, tried.tell()) << text;
      EXPECT_EQ(42.f, v) << text;
   }
   // the largest single-precision values still read
   BufferScanner big("3.4e38");
   EXPECT_FLOAT_EQ(3.4e38f, big.readFloat());
}

TEST(ScannerFloat, LongFractionKeepsDoublePrecision)
{
   const char *text = "0.1234567890123456789012345678901234567890";
   double res = 0;
   // The using declarations make _readDouble() callable from the test and take over the
   // constructors, so the result can be seen before it is rounded to a float.
   struct Probe : BufferScanner
   {
      using BufferScanner::_readDouble;
      using BufferScanner::BufferScanner;
   } sc(text);
   ASSERT_TRUE(sc._readDouble(res, 0));
   // Near 0.12 neighbouring doubles are about 1.4e-17 apart, so the tolerance allows an error of
   // less than three such steps. The text has 40 decimals, more than a 64-bit integer could
   // gather.
   EXPECT_NEAR(strtod(text, nullptr), res, 4e-17);
}

TEST(ScannerFloat, TryReadFloatRestoresPosition)
{
   BufferScanner sc("abc");
   float v = 42;
   EXPECT_FALSE(sc.tryReadFloat(v));
   EXPECT_EQ(0, sc.tell());
   EXPECT_EQ(42.f, v);

   BufferScanner ok(" 3.25x");
   EXPECT_TRUE(ok.tryReadFloat(v));
   EXPECT_EQ(3.25f, v);
   // Reading stopped at the first character that cannot belong to the number and left it in place.
   EXPECT_EQ('x', ok.readChar());
}

TEST(ScannerFloat, FixedWidthFields)
{
   {
      BufferScanner sc("    1.2345    1.2345    X");
      // The width alone decides where a field ends: ten characters are consumed, blanks included,
      // so adjacent fields need no separator.
      EXPECT_FLOAT_EQ(1.2345f, sc.readFloatFix(10));
      EXPECT_EQ(10, sc.tell());
      EXPECT_FLOAT_EQ(1.2345f, sc.readFloatFix(10));
      EXPECT_EQ(20, sc.tell());
   }
   {
      // three coordinate fields back to back, as in a Molfile atom line
      BufferScanner sc("   -1.5000    2.2500    0.0000 C");
      EXPECT_FLOAT_EQ(-1.5f, sc.readFloatFix(10));
      EXPECT_FLOAT_EQ(2.25f, sc.readFloatFix(10));
      EXPECT_FLOAT_EQ(0.f, sc.readFloatFix(10));
      EXPECT_EQ(30, sc.tell());
   }
   // The valid start of the field is not enough; the remaining columns may hold nothing but
   // blanks.
   BufferScanner bad("1.2345abcd");
   EXPECT_EQ("scanner: readFloatFix(): garbage after the number", errorOf([&] { bad.readFloatFix(10); }));
   BufferScanner blank("          ");
   EXPECT_EQ("scanner: readFloatFix(): error parsing", errorOf([&] { blank.readFloatFix(10); }));
}

TEST(ScannerInt, ReadIntAndReadInt1)
{
   BufferScanner a(" 12");
   EXPECT_EQ(12, a.readInt());
   BufferScanner neg("-34 ");
   EXPECT_EQ(-34, neg.readInt());
   // The blank that ends the number is not consumed, in contrast to readInt1() below.
   EXPECT_EQ(3, neg.tell());
   BufferScanner minus("-");
   EXPECT_EQ("scanner: readInt(): error parsing -", errorOf([&] { minus.readInt(); }));

   BufferScanner b("12x7");
   EXPECT_EQ(12, b.readInt1());
   EXPECT_EQ(3, b.tell()); // the x is consumed
   // A minus sign after the first digit ends the number like any other character.
   BufferScanner c("12-3");
   EXPECT_EQ(12, c.readInt1());
   BufferScanner empty("");
   EXPECT_EQ("scanner: readInt(): error parsing ", errorOf([&] { empty.readInt1(); }));
}

TEST(ScannerInt, ReadUnsigned)
{
   BufferScanner a("42a");
   EXPECT_EQ(42, a.readUnsigned());
   EXPECT_EQ(2, a.tell());
   BufferScanner b("a");
   EXPECT_EQ("scanner: readUnsigned(): no digits", errorOf([&] { b.readUnsigned(); }));
   BufferScanner c("  5");
   EXPECT_THROW(c.readUnsigned(), Scanner::Error); // blanks are not skipped
}

TEST(ScannerInt, ReadIntFix)
{
   struct Case
   {
      const char *text;
      int value;
   } good[] = {{"  5", 5}, {" 5 ", 5}, {"-12", -12}, {"123", 123}};
   // Three columns are read as one number with blanks on either side; the position ends at 3
   // wherever the digits lie.
   for (const Case &c : good)
   {
      BufferScanner sc(c.text);
      EXPECT_EQ(c.value, sc.readIntFix(3)) << c.text;
      EXPECT_EQ(3, sc.tell());
   }

   BufferScanner blank("   9");
   EXPECT_EQ("scanner: readIntFix(3): invalid number representation: \"   \"", errorOf([&] { blank.readIntFix(3); }));
   EXPECT_EQ(3, blank.tell()); // the field is consumed anyway
   BufferScanner garbage("5x ");
   EXPECT_EQ("scanner: readIntFix(3): invalid number representation: \"5x \"", errorOf([&] { garbage.readIntFix(3); }));
   // Treated as a C string this field would end after the 5 and pass as a number. The length is
   // given explicitly so that the zero byte belongs to the input, where it counts as garbage.
   const char zero_inside[3] = {'5', 0, ' '};
   BufferScanner nul(zero_inside, 3);
   EXPECT_THROW(nul.readIntFix(3), Scanner::Error);

   BufferScanner wide("12345678901234567890");
   EXPECT_EQ("scanner: readIntFix(): digits = 19", errorOf([&] { wide.readIntFix(19); }));
   // A width of 19 is refused before any input is read, unlike a bad field, which is consumed
   // first.
   EXPECT_EQ(0, wide.tell());
}

TEST(ScannerText, LineEnds)
{
   EXPECT_EQ((std::vector<std::string>{"a", "b"}), readLines("a\r\nb"));
   // Reading lines takes "\r\n" as one line end but "\n\r" as two, which gives the empty line in
   // the middle.
   EXPECT_EQ((std::vector<std::string>{"a", "", "b"}), readLines("a\n\rb"));
   EXPECT_EQ((std::vector<std::string>{"a", "b"}), readLines("a\rb"));
   EXPECT_EQ((std::vector<std::string>{"a", "b"}), readLines("a\nb\n"));
   EXPECT_EQ((std::vector<std::string>{"", ""}), readLines("\n\n"));

   // skipLine() differs from readLine() here: it passes over "\n\r" as a single line end, so the
   // next character is 'b'.
   BufferScanner sc("a\n\rb");
   EXPECT_TRUE(sc.skipLine());
   EXPECT_EQ('b', sc.readChar());
   EXPECT_FALSE(sc.skipLine());

   BufferScanner last("abc");
   // False tells that the input ended before a line end was found; the text itself has still been
   // skipped.
   EXPECT_FALSE(last.skipLine());
   EXPECT_TRUE(last.isEOF());

   BufferScanner end("");
   Array<char> line;
   EXPECT_EQ("scanner: appendLine(): end of stream", errorOf([&] { end.readLine(line, true); }));
}

TEST(ScannerText, AppendLineContinuesText)
{
   Array<char> out;
   // The array starts as "ab" plus a terminator. appendLine() has to drop that zero before adding
   // "cd" and a new terminator, which gives 5 characters; otherwise the text would appear to end
   // after "ab".
   out.readString("ab", true);
   BufferScanner sc("cd\nef");
   sc.appendLine(out, true);
   EXPECT_STREQ("abcd", out.data());
   EXPECT_EQ(5, out.size());

   Array<char> zeros;
   zeros.push(0);
   zeros.push(0);
   BufferScanner sc2("x");
   sc2.appendLine(zeros, false);
   // Both trailing zeros were removed, not just one, and with false no terminator was added.
   ASSERT_EQ(1, zeros.size());
   EXPECT_EQ('x', zeros[0]);
}

TEST(ScannerText, ByteFFIsOrdinary)
{
   // The literal is split because a hexadecimal escape takes as many digits as follow: without the
   // break the 'b' would become part of it.
   const char text[] = "a\xFF"
                       "b\nc";
   EXPECT_EQ((std::vector<std::string>{"a\xFF"
                                       "b",
                                       "c"}),
             readLines(text));

   BufferScanner sc(text);
   sc.skip(1);
   // The byte comes back as 255. Passed through a signed char it would be -1, the value that means
   // end of input.
   EXPECT_EQ(0xFF, sc.lookNext());
   Array<char> word;
   sc.readWord(word, nullptr);
   EXPECT_STREQ("\xFF"
                "b",
                word.data());

   BufferScanner end("");
   EXPECT_EQ(-1, end.lookNext());
}

TEST(ScannerText, ReadWord)
{
   Array<char> w;
   BufferScanner sc("ab,cd");
   sc.readWord(w, ",");
   EXPECT_STREQ("ab", w.data());
   // The delimiter stays in the input, so the caller has to step over it before reading the next
   // word.
   EXPECT_EQ(',', sc.readChar());
   sc.readWord(w, ",");
   EXPECT_STREQ("cd", w.data());

   BufferScanner sc2(",x");
   sc2.readWord(w, ",");
   // At a delimiter the result is an empty word, just the terminator, and nothing is consumed. A
   // loop that did not skip the delimiter itself would not advance.
   EXPECT_EQ(1, w.size());
   EXPECT_EQ(0, sc2.tell());

   BufferScanner sc3("foo bar");
   // A null delimiter string means that words end at white space.
   sc3.readWord(w, nullptr);
   EXPECT_STREQ("foo", w.data());
   sc3.skipSpace();
   sc3.readWord(w, nullptr);
   EXPECT_STREQ("bar", w.data());
   EXPECT_EQ("scanner: readWord(): end of stream", errorOf([&] { sc3.readWord(w, nullptr); }));
}

TEST(ScannerText, FindWord)
{
   ReusableObjArray<Array<char>> words;
   // Stored without a terminator, since the zero would otherwise count as part of the word to be
   // found.
   words.push().readString("ab", false);
   words.push().readString("b", false);

   BufferScanner sc("xab");
   // Both words end at the same place in "xab"; the result is the index of the first one, and the
   // position moves to where that word starts.
   EXPECT_EQ(0, sc.findWord(words));
   EXPECT_EQ(1, sc.tell());

   BufferScanner sc2("xab");
   EXPECT_FALSE(sc2.findWord("zz"));
   // A search without a match puts the position back.
   EXPECT_EQ(0, sc2.tell());

   // the earliest ending occurrence wins; KMP must fall back correctly
   BufferScanner sc3("aaab <molecule>");
   EXPECT_TRUE(sc3.findWord("aab"));
   // After matching "aa" the third 'a' is not the wanted 'b', but the last two characters still
   // form a valid start. Starting over from nothing there would miss the occurrence at 1.
   EXPECT_EQ(1, sc3.tell());
   EXPECT_TRUE(sc3.findWord("<molecule"));
   EXPECT_EQ(5, sc3.tell());

   ReusableObjArray<Array<char>> empty_word;
   empty_word.push();
   BufferScanner sc4("abc");
   // An empty word is refused with an ArrayError, not with the scanner's own error type.
   EXPECT_THROW(sc4.findWord(empty_word), ArrayError);
}

TEST(ScannerText, IsSingleLine)
{
   struct Case
   {
      const char *text;
      bool single;
   } cases[] = {{"CCO", true}, {"CCO\n", true}, {"CCO\r\n", true}, {"CCO\nC", false}, {"", true}};
   for (const Case &c : cases)
   {
      BufferScanner sc(c.text);
      EXPECT_EQ(c.single, Scanner::isSingleLine(sc)) << c.text;
      // The check reads ahead and then restores the position, so the caller can go on to parse the
      // line.
      EXPECT_EQ(0, sc.tell());
   }
}

TEST(ScannerBinary, PackedUInt)
{
   // Seven bits per byte, lowest group first, with the top bit set while more bytes follow: 0xAC
   // 0x02 is 44 + 2 * 128 = 300. The largest value needs five bytes, the fifth carrying the last
   // four bits.
   struct Case
   {
      std::vector<unsigned char> bytes;
      unsigned int value;
   } cases[] = {{{0x00}, 0}, {{0x7F}, 127}, {{0x80, 0x01}, 128}, {{0xAC, 0x02}, 300}, {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFFu}};
   for (const Case &c : cases)
   {
      BufferScanner sc(c.bytes.data(), (int)c.bytes.size());
      EXPECT_EQ(c.value, sc.readPackedUInt());
      EXPECT_TRUE(sc.isEOF());
   }
}

TEST(ScannerBinary, PackedUIntBeyond32BitsIsRefused)
{
   // Four bytes carry 28 bits, so the fifth may add no more than 0x0F; 0x10 there would be bit 32.
   const std::vector<unsigned char> bad[] = {
       {0xFF, 0xFF, 0xFF, 0xFF, 0x10},       // fifth byte above bit 31
       {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, // six bytes
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
   };
   for (const auto &b : bad)
   {
      BufferScanner sc(b.data(), (int)b.size());
      EXPECT_EQ("scanner: readPackedUInt(): value does not fit in 32 bits", errorOf([&] { sc.readPackedUInt(); }));
   }
}

TEST(ScannerBinary, PackedShortAndLittleEndian)
{
   // A first byte below 0x80 is the value itself. Otherwise its low seven bits are the high part
   // and the next byte the low part: 0x81 0x2C is 1 * 256 + 44 = 300. The two-byte form ends at
   // 32767.
   const unsigned char shorts[] = {0x7F, 0x80, 0x80, 0xFF, 0xFF, 0x81, 0x2C};
   BufferScanner sc(shorts, sizeof(shorts));
   EXPECT_EQ(127, sc.readPackedShort());
   EXPECT_EQ(128, sc.readPackedShort());
   EXPECT_EQ(32767, sc.readPackedShort());
   EXPECT_EQ(300, sc.readPackedShort());

   // Little-endian fields in a row: a 16-bit word, a 32-bit unsigned, a 32-bit signed and two
   // floats. For example 02 01 is 0x0102, or 258, and 00 00 80 3F is 1.0.
   const unsigned char bin[] = {0x02, 0x01, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0xC0, 0xFF};
   BufferScanner b(bin, sizeof(bin));
   EXPECT_EQ(258, b.readBinaryWord());
   EXPECT_EQ(0x12345678u, b.readBinaryDword());
   EXPECT_EQ(-2, b.readBinaryInt());
   EXPECT_EQ(1.0f, b.readBinaryFloat());
   // Binary reading passes a NaN through, whereas the text readers above refuse infinite results.
   EXPECT_TRUE(std::isnan(b.readBinaryFloat()));
   EXPECT_TRUE(b.isEOF());
}

TEST(BufferScanner, BoundsNeverLeaveTheBuffer)
{
   BufferScanner empty("");
   EXPECT_TRUE(empty.isEOF());
   EXPECT_EQ("scanner: readByte(): end of buffer", errorOf([&] { empty.readByte(); }));

   BufferScanner sc("abc");
   // One past the last character is a legal position: it is the end of input.
   sc.seek(0, SEEK_END);
   EXPECT_EQ(3, sc.tell());
   sc.seek(1, SEEK_SET);
   EXPECT_EQ("scanner: size = 3, offset = 5 after seek()", errorOf([&] { sc.seek(5, SEEK_SET); }));
   // The position stays at 1 through all the failures below, since the new offset is checked
   // before it is stored.
   EXPECT_EQ(1, sc.tell());
   // From 1 this would lead to -1, before the start of the buffer.
   EXPECT_THROW(sc.seek(-2, SEEK_CUR), Scanner::Error);
   EXPECT_EQ(1, sc.tell());
   EXPECT_EQ("scanner: skip() passes after end of buffer", errorOf([&] { sc.skip(3); }));
   EXPECT_EQ(1, sc.tell());
   EXPECT_THROW(sc.skip(-2), Scanner::Error);
   EXPECT_EQ(1, sc.tell());
   // a caught failure leaves a usable scanner
   EXPECT_EQ('b', sc.readChar());
   char two[2];
   EXPECT_EQ("scanner: BufferScanner::read() error", errorOf([&] { sc.read(2, two); }));
   // One byte was left when two were asked for; the failed read took nothing, so 'c' can still be
   // read.
   EXPECT_EQ('c', sc.readChar());
   EXPECT_TRUE(sc.isEOF());
}

TEST(BufferScanner, ConstructorsAndUnlimitedBuffer)
{
   // A null pointer without a length has its own message. With a length, null is refused for 5 but
   // accepted for 0 further down, and -2 is refused because -1 is the one negative length with a
   // meaning.
   EXPECT_EQ("scanner: null input", errorOf([] { BufferScanner sc((const char *)nullptr); }));
   EXPECT_EQ("scanner: incorrect parameters in BufferScanner constructor", errorOf([] { BufferScanner sc((const char *)nullptr, 5); }));
   EXPECT_EQ("scanner: incorrect parameters in BufferScanner constructor", errorOf([] { BufferScanner sc("x", -2); }));

   Array<char> arr;
   arr.readString("hi", false);
   BufferScanner sa(arr);
   EXPECT_EQ(2, sa.length());
   Array<char> all;
   sa.skip(1);
   sa.readAll(all);
   ASSERT_EQ(1, all.size());
   EXPECT_EQ('i', all[0]);
   sa.seek(0, SEEK_SET);
   sa.read(2, all);
   // Reading into an array sets its size to the number of bytes read; the single element from
   // before is replaced.
   ASSERT_EQ(2, all.size());
   EXPECT_EQ('h', all[0]);

   // an empty value (no buffer at all) reads whole as an empty array; under
   // the undefined-behaviour sanitizer this also checks that no null pointer
   // reaches memcpy
   BufferScanner none((const char *)nullptr, 0);
   Array<char> nothing;
   none.readAll(nothing);
   EXPECT_EQ(0, nothing.size());
   EXPECT_TRUE(none.isEOF());

   const char data[] = "12 34";
   // A length of -1 means that the end is unknown. Calls that depend on the end therefore fail,
   // while relative and absolute moves still work.
   BufferScanner unlimited(data, -1);
   EXPECT_EQ("scanner: isEOF() called to unlimited buffer", errorOf([&] { unlimited.isEOF(); }));
   EXPECT_EQ("scanner: can not seek from end: buffer is unlimited", errorOf([&] { unlimited.seek(0, SEEK_END); }));
   EXPECT_EQ('1', unlimited.lookNext());
   EXPECT_EQ(-1, unlimited.length());
   unlimited.skip(3);
   EXPECT_EQ('3', unlimited.readChar());
}

TEST(FileScanner, BehavesLikeBufferScanner)
{
   std::mt19937 rng(7);
   // Random bytes include zeros, 0xFF and stray line ends; the fixed seed gives the same 3012
   // bytes on each run.
   std::string data;
   for (int i = 0; i < 3000; i++)
      data.push_back((char)(rng() % 256));
   data += "\nlast line\r\n";
   TempFile file(data);

   FileScanner fs(ENCODING_ASCII, file.path.c_str());
   BufferScanner bs(data.data(), (int)data.size());
   EXPECT_EQ(bs.length(), fs.length());

   std::vector<char> fb(1500), bb(1500);
   // Compares position, next byte and end state after each step; none of the three calls moves the
   // scanner, so it can be used between any two reads.
   auto check = [&](const char *step) {
      EXPECT_EQ(bs.tell(), fs.tell()) << step;
      EXPECT_EQ(bs.lookNext(), fs.lookNext()) << step;
      EXPECT_EQ(bs.isEOF(), fs.isEOF()) << step;
   };

   check("start");
   EXPECT_EQ(bs.readChar(), fs.readChar());
   check("readChar");
   // From offset 1 this goes to 1501; the moves that follow lead through 1511, 1510 and 1511 to
   // 2711, still inside the data.
   fs.read(1500, fb.data());
   bs.read(1500, bb.data());
   EXPECT_EQ(bb, fb);
   check("read 1500");
   fs.skip(10);
   bs.skip(10);
   check("skip");
   fs.seek(-1, SEEK_CUR);
   bs.seek(-1, SEEK_CUR);
   check("seek back");
   EXPECT_EQ(bs.readByte(), fs.readByte());
   fs.skip(1200); // past the cached bytes
   bs.skip(1200);
   check("long skip");
   fs.seek(100, SEEK_SET);
   bs.seek(100, SEEK_SET);
   EXPECT_EQ(bs.readBinaryInt(), fs.readBinaryInt());
   EXPECT_EQ(bs.readPackedShort(), fs.readPackedShort());
   check("binary");
   fs.seek(0, SEEK_END);
   bs.seek(0, SEEK_END);
   check("end");
   // The cast comes before the minus because strlen() returns an unsigned type, whose negation
   // would be a huge positive number.
   fs.seek(-(int)strlen("last line\r\n"), SEEK_END);
   bs.seek(-(int)strlen("last line\r\n"), SEEK_END);
   Array<char> lf, lb;
   fs.readLine(lf, true);
   bs.readLine(lb, true);
   EXPECT_STREQ(lb.data(), lf.data());
   check("line");
   EXPECT_TRUE(fs.isEOF());

   // a skip past the end fails on both and moves neither
   fs.seek(-2, SEEK_END);
   bs.seek(-2, SEEK_END);
   EXPECT_THROW(fs.skip(3), Scanner::Error);
   EXPECT_THROW(bs.skip(3), Scanner::Error);
   check("failed skip");

   fs.seek(2990, SEEK_SET);
   bs.seek(2990, SEEK_SET);
   Array<char> af, ab;
   fs.readAll(af);
   bs.readAll(ab);
   ASSERT_EQ(ab.size(), af.size());
   // Compared as raw memory, because the last 22 bytes may contain zeros at which a string
   // comparison would stop.
   EXPECT_EQ(0, memcmp(ab.data(), af.data(), ab.size()));
   EXPECT_EQ("scanner: readChar() passes after end of file", errorOf([&] { fs.readChar(); }));
   EXPECT_EQ("scanner: FileScanner::read() error", errorOf([&] { fs.readByte(); }));
}

TEST(FileScanner, OpenFailures)
{
   EXPECT_EQ("scanner: null filename", errorOf([] { FileScanner fs(ENCODING_ASCII, nullptr); }));
   EXPECT_EQ("scanner: can't open file /nonexistent/dir/x.sdf", errorOf([] { FileScanner fs(ENCODING_ASCII, "/nonexistent/dir/x.sdf"); }));

   TempFile file("C\nCC\n");
   std::string dir = file.path.substr(0, file.path.rfind('/'));
   std::string base = file.path.substr(file.path.rfind('/') + 1);
   // This constructor builds the file name from a printf-style format, in contrast to the one that
   // takes an encoding first.
   FileScanner fs("%s/%s", dir.c_str(), base.c_str());
   EXPECT_EQ(5, fs.length());
   Array<char> line;
   fs.readLine(line, true);
   EXPECT_STREQ("C", line.data());

   TempFile empty("");
   FileScanner fe(ENCODING_ASCII, empty.path.c_str());
   EXPECT_TRUE(fe.isEOF());
   // An empty file has no next byte, so the end mark is returned from the start.
   EXPECT_EQ(-1, fe.lookNext());
}

TEST(FileScanner, FilesOf2GiBAreRefused)
{
   char name[] = "/tmp/tavrel_big_XXXXXX";
   int fd = mkstemp(name);
   ASSERT_GE(fd, 0);
   // sparse: takes no space
   ASSERT_EQ(0, ftruncate(fd, (off_t)1 << 31));
   close(fd);
   EXPECT_EQ(std::string("scanner: file ") + name + " is 2 GiB or larger, which is not supported",
             errorOf([&] { FileScanner fs(ENCODING_ASCII, name); }));
   ASSERT_EQ(0, truncate(name, ((off_t)1 << 31) - 1));
   {
      FileScanner fs(ENCODING_ASCII, name);
      // Lengths and positions are ints, so 2^31 - 1 bytes is the largest size they can express;
      // one byte more was refused above.
      EXPECT_EQ(INT_MAX, fs.length());
   }
   unlink(name);
}
