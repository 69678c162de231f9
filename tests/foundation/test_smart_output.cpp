/*
 * Feeds text, tabs and line feeds into SmartTableOutput and compares the exact characters that
 * reach an in-memory buffer. A tab separates cells, a line feed ends a row, and the format set by
 * setLineFormat gives borders, alignment and spans. Rows are held back until flush, because column
 * widths depend on the whole table. The tests therefore write first, flush, and then read the
 * buffer. The remaining cases cover the mode that passes text through, refused calls, rows that do
 * not fit their format, and flushing from the destructor.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/output.h"
#include "foundation/smart_output.h"

using namespace tavrel;

namespace
{
   // Takes the length from the array instead of looking for a terminator. An empty array may have
   // null data, which std::string must not be given, so that case uses an empty literal.
   std::string text(const Array<char> &buf)
   {
      return std::string(buf.data() == nullptr ? "" : buf.data(), (size_t)buf.size());
   }

   struct Table
   {
      // Must stay declared before out, which binds to it: members are built in declaration order
      // and destroyed in reverse.
      Array<char> buf;
      ArrayOutput out{buf};
   };
} // namespace

TEST(SmartTableOutput, WorkedExampleAlignsColumnsAndRules)
{
   Table t;
   {
      SmartTableOutput table(t.out, true);
      table.setLineFormat("|l|r|");
      table.writeString("a\tbb\n");
      table.printf("%s\t%s\n", "ccc", "d");
      table.printHLine();
      EXPECT_EQ(t.buf.size(), 0) << "nothing reaches the target before flush";
      table.flush();
   }
   // Each column is its longest cell plus 2: "ccc" gives 5 dashes and "bb" gives 4. The check runs
   // after the table's destructor, so it also shows that nothing is added after an explicit flush.
   EXPECT_EQ(text(t.buf), "| a   | bb |\n| ccc |  d |\n|-----|----|\n");
}

TEST(SmartTableOutput, CellPaddingByAlignment)
{
   // the first line fixes the column width (length + 2), the second is padded
   struct Case
   {
      const char *format;
      const char *wide;
      const char *cell;
      const char *expected;
   } cases[] = {
       {"|c|", "abcd", "ab", "|  ab  |"},   // width 6: even split
       {"|c|", "abcde", "ab", "|  ab   |"}, // width 7: odd blank goes right
       {"|l|", "abcd", "ab", "| ab   |"},
       {"|r|", "abcd", "ab", "|   ab |"},
       {"<l>", "abc", "x", "< x   >"},    // any other character is printed as is
       {"0l9", "x", "y", "0 y 9"},         // 0 and 9 are not spans
   };
   for (const Case &c : cases)
   {
      Table t;
      SmartTableOutput table(t.out, true);
      table.setLineFormat(c.format);
      table.printf("%s\n%s\n", c.wide, c.cell);
      table.flush();
      std::string out = text(t.buf);
      // Skips the wide first row, which is there just to set the column width; the padded second
      // row is what gets compared.
      std::string second = out.substr(out.find('\n') + 1);
      EXPECT_EQ(second, std::string(c.expected) + "\n") << c.format << " " << c.wide;
   }
}

TEST(SmartTableOutput, SpanIsAsWideAsItsColumns)
{
   Table t;
   SmartTableOutput table(t.out, true);
   table.setLineFormat("|2c|");
   // The trailing tab opens a second, empty cell. The 2c span needs two cells in the row,
   // otherwise flush throws as in MalformedLinesFailAtFlush.
   table.writeString("ab\t\n");
   table.flush();
   EXPECT_EQ(text(t.buf), "|   ab   |\n");
}

TEST(SmartTableOutput, HeadingSpansLineUpWithRows)
{
   Table t;
   SmartTableOutput table(t.out, true);
   table.setLineFormat("|c|2c|");
   // Three cells again, the last one empty, so the heading covers the same three columns as the
   // data row below it.
   table.writeString("N\tGroup\t\n");
   table.setLineFormat("|l|rr|");
   table.writeString("name\t12345\t7\n");
   table.printHLine();
   table.flush();
   std::string out = text(t.buf);
   size_t first = out.find('\n');
   size_t second = out.find('\n', first + 1);
   std::string l1 = out.substr(0, first), l2 = out.substr(first + 1, second - first - 1);
   ASSERT_EQ(l1.size(), l2.size()) << out;
   // Heading and row have different formats, so their bars are compared by position: the right
   // edge here, then the first inner bar, searched from index 1 to skip the left edge.
   EXPECT_EQ(l1.find_last_of('|'), l2.find_last_of('|'));
   EXPECT_EQ(l1.find('|', 1), l2.find('|', 1));
   EXPECT_EQ(l2, "| name | 12345    7 |");
}

TEST(SmartTableOutput, LineBreaksAndRules)
{
   Table t;
   SmartTableOutput table(t.out, true);
   table.setLineFormat("|l|");
   table.writeString("one\n");
   table.printHLine();     // right after a line feed: just a rule
   table.writeString("two");
   table.printHLine();     // mid-line: ends the text line first
   table.writeString("last"); // no final line feed: still printed
   table.flush();
   // "last" is the longest cell, so the column is 4 + 2 = 6 wide, and the rules above it already
   // have six dashes.
   EXPECT_EQ(text(t.buf), "| one  |\n|------|\n| two  |\n|------|\n| last |\n");
}

TEST(SmartTableOutput, FormatSetMidLineAppliesToWholeLine)
{
   Table t;
   SmartTableOutput table(t.out, true);
   table.setLineFormat("|l|");
   table.writeString("x\n");
   table.writeString("ab\t");
   // The cell "ab" is already written, yet it is printed with this format because its row is still
   // open. The row "x" was closed by its line feed and keeps the earlier format.
   table.setLineFormat("<r:r>");
   table.writeString("c\n");
   table.flush();
   EXPECT_EQ(text(t.buf), "| x  |\n< ab : c >\n");
}

TEST(SmartTableOutput, PassThroughWhenTableModeIsOff)
{
   Table t;
   SmartTableOutput table(t.out, false);
   table.setLineFormat("|l|l|");
   table.writeString("a\tb\n");
   table.printHLine();
   table.flush();
   // The tab stays a tab, and neither the format nor the rule leaves a trace in the output.
   EXPECT_EQ(text(t.buf), "a\tb\n");
}

TEST(SmartTableOutput, TellAndSeekAreRefusedInBothModes)
{
   for (bool smart : {true, false})
   {
      Table t;
      SmartTableOutput table(t.out, smart);
      try
      {
         table.tell();
         FAIL() << "tell accepted";
      }
      catch (SmartTableOutput::Error &e)
      {
         EXPECT_STREQ(e.message(), "smart table output: tell is not supported");
      }
      try
      {
         table.seek(0, 0);
         FAIL() << "seek accepted";
      }
      catch (SmartTableOutput::Error &e)
      {
         EXPECT_STREQ(e.message(), "smart table output: seek is not supported");
      }
   }
}

TEST(SmartTableOutput, MalformedLinesFailAtFlush)
{
   struct Case
   {
      const char *format; // null: no format at all
      const char *line;
   } cases[] = {
       {nullptr, "text\n"}, // a line without a format
       {"|l|l|", "one\n"},  // fewer cells than columns
       {"|2c|", "ab\n"},    // a span beyond the line's cells
   };
   for (const Case &c : cases)
   {
      Table t;
      SmartTableOutput table(t.out, true);
      if (c.format != nullptr)
         table.setLineFormat(c.format);
      // Kept outside EXPECT_THROW: a bad row is accepted here and reported by flush, when it is
      // laid out against its format.
      table.writeString(c.line);
      EXPECT_THROW(table.flush(), ArrayError) << (c.format ? c.format : "(none)");
      // the failed table was dropped: nothing is printed twice
      t.buf.clear();
      // The buffer was cleared first, so whatever the failed flush may have written does not
      // count, and this second flush has to add nothing.
      table.flush();
      EXPECT_EQ(text(t.buf), "");
   }
}

TEST(SmartTableOutput, FlushStartsANewTable)
{
   Table t;
   SmartTableOutput table(t.out, true);
   table.setLineFormat("|l|");
   table.writeString("longer text\n");
   table.flush();
   t.buf.clear();

   // the new table is measured on its own lines, under the latest format
   table.writeString("ab\n");
   table.printHLine();
   table.flush();
   // Four dashes come from "ab" alone (2 + 2); a width kept from "longer text" would give 13. The
   // format was not set again, so it outlives the flush.
   EXPECT_EQ(text(t.buf), "| ab |\n|----|\n");

   t.buf.clear();
   table.flush();
   EXPECT_EQ(text(t.buf), "") << "a flushed table prints nothing more";
}

TEST(SmartTableOutput, DestructorFlushes)
{
   Table t;
   {
      SmartTableOutput table(t.out, true);
      table.setLineFormat("|r|");
      table.writeString("7\n");
   }
   EXPECT_EQ(text(t.buf), "| 7 |\n");

   // an unprintable table is dropped by the destructor instead of throwing
   Table bad;
   // The table is destroyed at the end of this block, so the failing flush happens inside the
   // checked statement.
   EXPECT_NO_THROW({
      SmartTableOutput table(bad.out, true);
      table.writeString("no format\n");
   });
}
