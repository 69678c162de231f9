/*
 * Drives an enumerator of Gray codes through short sequences worked out by hand and through a
 * 12-bit run checked by its properties. The walk helper takes one enumerator to its end and fills
 * two lists, the patterns and the bit flipped between neighbours, so the second list is one
 * shorter. The change index reads -1 before the first step and -2 after the last.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "foundation/gray_codes.h"

using namespace tavrel;

namespace
{
   // Runs the enumerator as its callers do: bit changes and the patterns seen.
   void walk(int n, std::vector<int> &changes, std::vector<unsigned> &codes)
   {
      GrayCodesEnumerator e(n, true);
      EXPECT_EQ(-1, e.getBitChangeIndex());
      while (true)
      {
         unsigned code = 0;
         // Byte i holds bits 8 * i and up, so n = 12 reads (12 + 7) / 8 = 2 bytes and n = 0 reads
         // none.
         for (int i = 0; i < (n + 7) / 8; i++)
            code |= (unsigned)e.getCode()[i] << (8 * i);
         codes.push_back(code);
         e.next();
         if (e.isDone())
            break;
         changes.push_back(e.getBitChangeIndex());
      }
      EXPECT_EQ(-2, e.getBitChangeIndex());
   }
} // namespace

TEST(GrayCodesEnumerator, SmallSequences)
{
   struct Case
   {
      int n;
      std::vector<int> changes;
      std::vector<unsigned> codes;
   } cases[] = {
       {0, {}, {0}},
       {1, {0}, {0, 1}},
       {2, {0, 1, 0}, {0, 1, 3, 2}},
       {3, {0, 1, 0, 2, 0, 1, 0}, {0, 1, 3, 2, 6, 7, 5, 4}},
   };
   for (const Case &c : cases)
   {
      std::vector<int> changes;
      std::vector<unsigned> codes;
      walk(c.n, changes, codes);
      EXPECT_EQ(c.changes, changes) << "n = " << c.n;
      if (c.n > 0)
      {
         EXPECT_EQ(c.codes, codes) << "n = " << c.n;
      }
   }
}

TEST(GrayCodesEnumerator, VisitsEveryPatternOnce)
{
   const int n = 12;
   std::vector<int> changes;
   std::vector<unsigned> codes;
   walk(n, changes, codes);
   ASSERT_EQ(1u << n, codes.size());
   EXPECT_EQ(codes.size(), std::set<unsigned>(codes.begin(), codes.end()).size());
   // changes[i - 1] is the flip that led from codes[i - 1] to codes[i], so the XOR of the two must
   // be exactly that bit.
   for (size_t i = 1; i < codes.size(); i++)
      EXPECT_EQ(1u << changes[i - 1], codes[i] ^ codes[i - 1]);
}

TEST(GrayCodesEnumerator, WithoutFullCode)
{
   GrayCodesEnumerator e(3, false);
   std::vector<int> changes;
   for (e.next(); !e.isDone(); e.next())
      changes.push_back(e.getBitChangeIndex());
   EXPECT_EQ((std::vector<int>{0, 1, 0, 2, 0, 1, 0}), changes);

   // pooled members come back dirty; a new enumerator starts from zero
   {
      GrayCodesEnumerator a(16, true);
      for (int i = 0; i < 100; i++)
         a.next();
      ASSERT_NE(0, a.getCode()[0] | a.getCode()[1]);
   }
   {
      GrayCodesEnumerator b(16, true);
      EXPECT_EQ(0, b.getCode()[0]);
      EXPECT_EQ(0, b.getCode()[1]);
   }
}
