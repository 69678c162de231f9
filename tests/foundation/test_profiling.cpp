/*
 * Feeds samples to the profiling system and reads them back in two ways: through label queries and
 * by parsing the printed statistics table. The fixture gives each test a fresh session, and
 * getInstance() follows the session that is current, so samples land wherever the session manager
 * points at that moment. Table text goes through table(), row() and split(), which turn a line
 * into cells that the tests address by position. The last tests cover timers, the macros and
 * several threads feeding one session.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/output.h"
#include "foundation/profiling.h"
#include "foundation/tlscont.h"

using namespace tavrel;

namespace
{
   // Every test works in a session of its own, so records do not mix.
   class Profiling : public ::testing::Test
   {
   protected:
      void SetUp() override
      {
         // The previous session id is kept so that TearDown() can make it current again before
         // releasing the test's own one.
         _SIDManager &sids = _SIDManager::getInst();
         saved = sids.getSessionId();
         session = sids.allocSessionId();
         sids.setSessionId(session);
      }
      void TearDown() override
      {
         _SIDManager &sids = _SIDManager::getInst();
         sids.setSessionId(saved);
         sids.releaseSessionId(session);
      }

      ProfilingSystem &prof()
      {
         return ProfilingSystem::getInstance();
      }

      // Registers the name if it is new and returns its index; with false as the second argument
      // an unknown name gives -1 instead.
      static int label(const char *name)
      {
         return ProfilingSystem::getNameIndex(name, true);
      }

      std::vector<std::string> table(bool all)
      {
         Array<char> buf;
         ArrayOutput out(buf);
         prof().getStatistics(out, all);
         // The buffer is passed with its size and needs no terminator; the null check covers an
         // output that wrote nothing.
         std::string text(buf.data() == nullptr ? "" : buf.data(), (size_t)buf.size());
         std::vector<std::string> lines;
         std::istringstream in(text);
         std::string line;
         while (std::getline(in, line))
            lines.push_back(line);
         return lines;
      }

      // The trimmed cells of the row of a label: the name, five cells of
      // the current block and five of the session block.
      std::vector<std::string> row(const std::string &name, bool all)
      {
         for (const std::string &line : table(all))
         {
            std::vector<std::string> cells = split(line);
            if (!cells.empty() && cells[0] == name)
               return cells;
         }
         // An empty vector means that the table has no row for the label, which
         // ResetKeepsSessionBlock relies on.
         return {};
      }

      // The words of a table line, group by group ('|' separates groups,
      // blanks separate the cells inside one); an all-blank group counts as
      // one empty word.
      static std::vector<std::string> split(const std::string &line)
      {
         std::vector<std::string> out;
         std::istringstream groups(line);
         std::string group;
         while (std::getline(groups, group, '|'))
         {
            // A line that starts with '|' produces an empty first group, which must not become a
            // cell or all positions would shift by one.
            if (group.empty())
               continue;
            std::istringstream in(group);
            std::string word;
            bool any = false;
            while (in >> word)
            {
               out.push_back(word);
               any = true;
            }
            if (!any)
               out.push_back("");
         }
         return out;
      }

      unsigned long long saved = 0, session = 0;
   };
} // namespace

TEST_F(Profiling, CounterRowStatistics)
{
   int idx = label("test.counter_stats");
   for (int v : {1, 2, 6})
      prof().addCounter(idx, v);
   std::vector<std::string> cells = row("test.counter_stats", false);
   ASSERT_EQ(cells.size(), 11u);
   // Total, count, average, deviation, maximum. For 1, 2, 6 the mean is 3 and the squared
   // distances 4 + 1 + 9 = 14; divided by 3 samples that is 4.67, whose root prints as 2.2.
   // Dividing by 2 would print 2.6.
   std::vector<std::string> block = {"9", "3", "3.0", "2.2", "6"};
   EXPECT_EQ(std::vector<std::string>(cells.begin() + 1, cells.begin() + 6), block);
   // With no reset since the session began, the session block must equal the current one.
   EXPECT_EQ(std::vector<std::string>(cells.begin() + 6, cells.end()), block);
}

TEST_F(Profiling, TimerRowStatistics)
{
   prof().addTimer(label("test.timer_stats"), 1500000);
   std::vector<std::string> cells = row("test.timer_stats", false);
   ASSERT_EQ(cells.size(), 11u);
   // Timer samples are in microseconds: 1500000 prints as 1.50s in the total and as 1500.0ms in
   // the average and maximum. One sample has no spread.
   std::vector<std::string> block = {"1.50s", "1", "1500.0ms", "0.0ms", "1500.0ms"};
   EXPECT_EQ(std::vector<std::string>(cells.begin() + 1, cells.begin() + 6), block);
}

TEST_F(Profiling, EqualSamplesNeverPrintNan)
{
   // the float average of these counters is rounded above the exact mean,
   // so the raw variance is negative
   int c = label("test.big_counter");
   // 16777217 is 2^24 + 1, the smallest positive integer that a float cannot hold exactly.
   for (int i = 0; i < 3; i++)
      prof().addCounter(c, 16777217);
   int t = label("test.equal_timer");
   for (int i = 0; i < 7; i++)
      prof().addTimer(t, 1000003);
   for (const char *name : {"test.big_counter", "test.equal_timer"})
   {
      std::vector<std::string> cells = row(name, false);
      ASSERT_EQ(cells.size(), 11u) << name;
      for (const std::string &cell : cells)
         EXPECT_EQ(cell.find("nan"), std::string::npos) << name;
      // Cell 4 is the deviation; it must print as zero, with or without the unit, since the
      // samples are equal.
      EXPECT_TRUE(cells[4] == "0.0" || cells[4] == "0.0ms") << cells[4];
   }
}

TEST_F(Profiling, ResetKeepsSessionBlock)
{
   prof().addCounter(label("test.reset_me"), 5);
   // With false only the current block is emptied; the session block keeps the sample, and the row
   // stays visible when all labels are requested.
   prof().reset(false);
   EXPECT_TRUE(row("test.reset_me", false).empty()) << "no sample since the reset";
   std::vector<std::string> cells = row("test.reset_me", true);
   // The name, then "-" and "0" from the current block, then five session cells: 1 + 2 + 5 = 8.
   // That puts the session total at index 3.
   ASSERT_EQ(cells.size(), 8u); // "-", "0" and three empty cells collapse
   EXPECT_EQ(cells[1], "-");
   EXPECT_EQ(cells[2], "0");
   EXPECT_EQ(cells[3], "5");
   EXPECT_EQ(prof().getLabelCallCount("test.reset_me", false), 0u);
   EXPECT_EQ(prof().getLabelCallCount("test.reset_me", true), 1u);
   EXPECT_TRUE(prof().hasLabel("test.reset_me"));

   // With true the session block goes as well, so no label has a sample and the table shrinks to
   // its frame.
   prof().reset(true);
   std::vector<std::string> lines = table(true);
   // rule, heading, column titles, rule, rule
   ASSERT_EQ(lines.size(), 5u);
   EXPECT_EQ(lines[0].find_first_not_of("|-"), std::string::npos);
   EXPECT_NE(lines[1].find("Session statistics"), std::string::npos);
   EXPECT_NE(lines[2].find("st.dev."), std::string::npos);
   EXPECT_EQ(lines[3], lines[0]);
   EXPECT_EQ(lines[4], lines[0]);
   EXPECT_EQ(lines[1].size(), lines[0].size());
   EXPECT_EQ(lines[2].size(), lines[0].size());
   EXPECT_FALSE(prof().hasLabel("test.reset_me"));
}

TEST_F(Profiling, RowsSortByteWiseAndAlign)
{
   prof().addCounter(label("test.zeta"), 1);
   prof().addCounter(label("Test.Upper"), 1);
   prof().addTimer(label("test.alpha"), 10);
   std::vector<std::string> lines = table(false);
   std::vector<std::string> names;
   // Rows start after the four lines of rules and titles and stop before the closing rule.
   for (size_t i = 4; i + 1 < lines.size(); i++)
   {
      names.push_back(split(lines[i])[0]);
      EXPECT_EQ(lines[i].size(), lines[0].size()) << "rows are as wide as the rules";
   }
   // Byte order puts 'T' (0x54) before 't' (0x74), so the capitalised name leads although it was
   // added second.
   EXPECT_EQ(names, (std::vector<std::string>{"Test.Upper", "test.alpha", "test.zeta"}));
}

TEST_F(Profiling, KindFollowsLastSample)
{
   int idx = label("test.kind");
   prof().addTimer(idx, 2000000);
   // Both samples go into one total, 2000000 + 3; the later counter sample decides that it is
   // printed as a plain number.
   prof().addCounter(idx, 3);
   std::vector<std::string> cells = row("test.kind", false);
   ASSERT_EQ(cells.size(), 11u);
   EXPECT_EQ(cells[1], "2000003"); // a counter total, no unit
   EXPECT_EQ(cells[2], "2");
}

TEST_F(Profiling, NegativeCounterWrapsUnsigned)
{
   int idx = label("test.negative");
   prof().addCounter(idx, 10);
   prof().addCounter(idx, -1);
   // The total is unsigned, so adding -1 wraps round to 10 - 1 = 9, and the negative sample still
   // counts as a call.
   EXPECT_EQ(prof().getLabelValue("test.negative", false), 9u);
   EXPECT_EQ(prof().getLabelCallCount("test.negative", true), 2u);
}

TEST_F(Profiling, UnknownLabelIsRegisteredWithZero)
{
   EXPECT_EQ(ProfilingSystem::getNameIndex("test.never_used", false), -1);
   EXPECT_FALSE(prof().hasLabel("test.never_used"));
   EXPECT_EQ(prof().getLabelCallCount("test.never_used", true), 0u);
   EXPECT_EQ(prof().getLabelExecTime("test.never_used", true), 0.0f);
   // The queries above gave the name an index although no sample was stored; hasLabel() asks for
   // samples, not for registration, and stays false.
   EXPECT_GE(ProfilingSystem::getNameIndex("test.never_used", false), 0);
   EXPECT_FALSE(prof().hasLabel("test.never_used"));
   EXPECT_EQ(ProfilingSystem::getNameIndex("test.never_used", true), ProfilingSystem::getNameIndex("test.never_used", false));
}

TEST_F(Profiling, TimerAddsOneSampleToTheSessionCurrentAtStop)
{
   _ProfilingTimer timer(label("test.scope"));
   std::this_thread::sleep_for(std::chrono::milliseconds(2));
   EXPECT_GE(timer.getTime(), 2000u);

   // switch sessions before stopping: the sample goes to the new one
   _SIDManager &sids = _SIDManager::getInst();
   unsigned long long other = sids.allocSessionId();
   sids.setSessionId(other);
   // The session is looked up when the timer stops, not when it starts, so the sample belongs to
   // the session selected just above.
   unsigned long long dt = timer.stop();
   EXPECT_GE(dt, 2000u);
   EXPECT_EQ(timer.stop(), 0u) << "a second stop adds nothing";
   EXPECT_EQ(timer.getTime(), dt);
   EXPECT_EQ(ProfilingSystem::getInstance().getLabelCallCount("test.scope", true), 1u);
   EXPECT_EQ(ProfilingSystem::getInstance().getLabelValue("test.scope", true), dt);
   // The fixture's session must be current again before prof() is asked, or the query would see
   // the other session's sample.
   sids.setSessionId(session);
   EXPECT_EQ(prof().getLabelCallCount("test.scope", true), 0u);
   sids.releaseSessionId(other);
}

TEST_F(Profiling, ScopeMacroCachesTheLabel)
{
   for (int i = 0; i < 3; i++)
   {
      // Leaving the loop body ends the timer, so three passes give three samples. The macro also
      // declares tscope_name_index, derived from the variable name.
      profTimerStart(tscope, "test.macro_scope");
      EXPECT_EQ(tscope_name_index, ProfilingSystem::getNameIndex("test.macro_scope", false));
   }
   profIncTimer("test.macro_inc", 1234);
   EXPECT_EQ(prof().getLabelCallCount("test.macro_scope", false), 3u);
   EXPECT_EQ(prof().getLabelValue("test.macro_inc", false), 1234u);
}

TEST_F(Profiling, WorkersOfOneSessionShareItsSystem)
{
   int idx = label("test.shared");
   std::vector<std::thread> threads;
   for (int t = 0; t < 6; t++)
      threads.emplace_back([this, idx] {
         // Each worker selects the fixture's session before its first sample, so that
         // getInstance() yields the system which the main thread reads afterwards.
         _SIDManager::getInst().setSessionId(session);
         for (int i = 0; i < 2000; i++)
            ProfilingSystem::getInstance().addCounter(idx, 1);
      });
   for (auto &t : threads)
      t.join();
   // 6 threads times 2000 samples; a lost update would leave either number below 12000.
   EXPECT_EQ(prof().getLabelCallCount("test.shared", true), 12000u);
   EXPECT_EQ(prof().getLabelValue("test.shared", true), 12000u);
}
