/*
 * Checks a resizable bit set held in 64-bit words. Hand-made cases sit on word edges (63 and 64),
 * on lengths that end inside a word, and on operations that empty the higher words; a random test
 * then compares the set operations with std::set. Contents are read back in two ways, by
 * nextSetBit and by the iterator, so that either walk going past the words in use or missing a bit
 * shows up.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/d_bitset.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;

namespace
{
   std::vector<int> byNextSetBit(const Dbitset &bs)
   {
      std::vector<int> res;
      // nextSetBit includes its start position, so the walk resumes at i + 1; -1 marks the end.
      for (int i = bs.nextSetBit(0); i != -1; i = bs.nextSetBit(i + 1))
         res.push_back(i);
      return res;
   }

   std::vector<int> byIterator(Dbitset &bs)
   {
      std::vector<int> res;
      Dbitset::Iterator it(bs);
      for (int i = it.begin(); i != -1; i = it.next())
         res.push_back(i);
      return res;
   }

   std::vector<int> fromSet(const std::set<int> &s)
   {
      // std::set iterates in ascending order, the same order in which the two walks report bits.
      return std::vector<int>(s.begin(), s.end());
   }
} // namespace

TEST(Dbitset, SizesAndSingleBits)
{
   Dbitset def;
   EXPECT_EQ(64, def.size());
   EXPECT_EQ(0, def.bitsNumber());
   EXPECT_EQ(-1, def.nextSetBit(0));

   Dbitset zero(0);
   // A set of length 0 has no words, so even bit 0 is out of range.
   EXPECT_EQ("array: invalid index 0 (size=0)", errorOf([&] { zero.set(0); }));
   Dbitset two(65);
   // Length 65 takes two words, bits 0 to 127, and the range check works on words.
   two.set(127); // past the length, inside the last word
   EXPECT_TRUE(two.get(127));

   Dbitset bs(128);
   bs.set(63);
   bs.set(64);
   EXPECT_EQ(2, bs.bitsNumber());
   EXPECT_EQ(63, bs.nextSetBit(0));
   EXPECT_EQ(64, bs.nextSetBit(64));
   EXPECT_EQ(-1, bs.nextSetBit(65));
   bs.reset(64);
   bs.reset(63);
   EXPECT_EQ(0, bs.bitsNumber());
   EXPECT_FALSE(bs.get(63));
   Dbitset empty(128);
   EXPECT_TRUE(bs.equals(empty));

   Dbitset small;
   // Reading or resetting past the end is harmless and does not grow the set, while set throws:
   // bit 1000 belongs to word 1000 / 64 = 15, and there is one word.
   EXPECT_FALSE(small.get(1000));
   small.reset(1000);
   EXPECT_EQ("array: invalid index 15 (size=1)", errorOf([&] { small.set(1000); }));
   // the failed set left the set consistent
   EXPECT_EQ(0, small.bitsNumber());
   EXPECT_TRUE(small.equals(empty));
   EXPECT_THROW(small.get(-1), ArrayError);
   small.set(5, true);
   small.flip(6);
   small.flip(5);
   EXPECT_EQ(std::vector<int>{6}, byNextSetBit(small));
   small.set(6, false);
   EXPECT_EQ(0, small.bitsNumber());
}

TEST(Dbitset, Ranges)
{
   Dbitset a(64);
   a.set(0, 64);
   EXPECT_EQ(64, a.bitsNumber());
   // Ranges exclude their upper end, so 5 to 5 is empty.
   a.set(5, 5);
   EXPECT_EQ(64, a.bitsNumber());
   a.flip(0, 64);
   EXPECT_EQ(0, a.bitsNumber());
   a.flip();
   EXPECT_EQ(64, a.bitsNumber());

   Dbitset b(100);
   b.set();
   // The second word has room up to bit 127, but set() stops at the length, leaving bits 100 to
   // 127 clear.
   EXPECT_EQ(100, b.bitsNumber());
   EXPECT_TRUE(b.get(99));
   EXPECT_FALSE(b.get(100));

   Dbitset c(128);
   c.flip(10, 128);
   EXPECT_EQ(118, c.bitsNumber());
   EXPECT_EQ(10, c.nextSetBit(0));
   c.flip(10, 128);
   EXPECT_EQ(0, c.bitsNumber());
   c.set(3, 70);
   c.flip(60, 64);
   // Bits 3 to 69 make 67 ones, and the flip clears 60 to 63.
   EXPECT_EQ(67 - 4, c.bitsNumber());
   c.clear();
   EXPECT_EQ(-1, c.nextSetBit(0));
   c.set(100);
   c.zeroFill();
   EXPECT_EQ(0, c.bitsNumber());
}

TEST(Dbitset, ComparisonsAndIterator)
{
   Dbitset a(64), b(128), e(128);
   a.set(3);
   a.set(40);
   b.set(3);
   b.set(40);
   EXPECT_TRUE(a.equals(b)); // lengths are not compared
   EXPECT_FALSE(a.intersects(e));
   EXPECT_TRUE(e.isSubsetOf(a));
   EXPECT_TRUE(a.isSubsetOf(b));
   EXPECT_FALSE(a.isProperSubsetOf(b));
   b.set(41);
   EXPECT_TRUE(a.isProperSubsetOf(b));
   EXPECT_FALSE(b.isSubsetOf(a));
   EXPECT_TRUE(a.intersects(b));

   Dbitset it(256);
   // Covers byte edges, a word edge, and a jump over word 2 (bits 128 to 191), which is empty.
   for (int i : {0, 7, 8, 63, 64, 200})
      it.set(i);
   EXPECT_EQ((std::vector<int>{0, 7, 8, 63, 64, 200}), byIterator(it));
   Dbitset none(256);
   Dbitset::Iterator ni(none);
   EXPECT_EQ(-1, ni.begin());

   EXPECT_EQ(-1, Dbitset::_leastSignificantBitPosition(0));
   EXPECT_EQ(63, Dbitset::_leastSignificantBitPosition(1ULL << 63));
   // Shifting a 64-bit value by 64 is undefined in C++, so this 0 can't be left to a plain shift.
   EXPECT_EQ(0ULL, Dbitset::shiftOne(64));
   EXPECT_EQ(64, Dbitset::_bitCount(~0ULL));
}

TEST(Dbitset, IntoThisOperationsClearHigherWords)
{
   Dbitset a(192), b(192), res(192);
   a.set(1);
   b.set(1);
   b.set(150);
   // Bit 180 is stale content in word 2, above the result {1}. Each operation below must replace
   // it, not merge with it.
   res.set(180);
   res.bsAndBs(a, b);
   EXPECT_EQ(std::vector<int>{1}, byNextSetBit(res));
   res.set(180);
   res.bsAndNotBs(b, a);
   // 150 shares word 2 with the stale 180, so that word has to be overwritten whole.
   EXPECT_EQ(std::vector<int>{150}, byNextSetBit(res));
   res.set(180);
   res.bsOrBs(a, a);
   EXPECT_EQ(std::vector<int>{1}, byNextSetBit(res));
}

TEST(Dbitset, ShrinkingKeepsItsInvariant)
{
   Dbitset bs(256);
   bs.set(5);
   bs.set(100);
   bs.set(250);
   bs.resize(64);
   EXPECT_EQ(64, bs.size());
   EXPECT_EQ(1, bs.bitsNumber()); // would walk past the words without the fix
   EXPECT_EQ(std::vector<int>{5}, byNextSetBit(bs));
   EXPECT_EQ(std::vector<int>{5}, byIterator(bs));
   bs.resize(256);
   // Growing again must bring back cleared words, not the bits dropped by the shrink.
   EXPECT_FALSE(bs.get(100));
   EXPECT_FALSE(bs.get(250));

   Dbitset one(64);
   one.set(60);
   // The set still has one word, so bit 60 has to be cleared inside it, as it lies past the new
   // length.
   one.resize(40);
   EXPECT_EQ(0, one.bitsNumber());
   Dbitset empty(40);
   EXPECT_TRUE(one.equals(empty));

   Dbitset grow(10);
   grow.set(3);
   grow.resize(1000);
   grow.set(999);
   EXPECT_EQ((std::vector<int>{3, 999}), byNextSetBit(grow));
}

TEST(Dbitset, CopyAndCopySubset)
{
   Dbitset src(200), dst(10);
   src.set(7);
   src.set(199);
   dst.copy(src);
   EXPECT_EQ(200, dst.size());
   EXPECT_TRUE(dst.equals(src));

   Dbitset big(128), small(64);
   big.set(3);
   big.set(100);
   small.set(9);
   // Overwrites just the words the source has: word 0 becomes {9}, while bit 100 in word 1 stays.
   big.copySubset(small);
   EXPECT_EQ((std::vector<int>{9, 100}), byNextSetBit(big));

   // copied words that clear the only ones leave an empty set, equal to one
   Dbitset only_low(128), nothing(64), empty(128);
   only_low.set(3);
   only_low.copySubset(nothing);
   EXPECT_TRUE(only_low.equals(empty));

   Dbitset shorter(64);
   shorter.set(1);
   // The source is longer than the target here, and nothing is copied: bit 9 of big does not
   // appear.
   shorter.copySubset(big);
   EXPECT_EQ(std::vector<int>{1}, byNextSetBit(shorter));
}

// The set operations against std::set on random contents.
TEST(Dbitset, RandomOperationsMatchAReferenceSet)
{
   std::mt19937 rng(99);
   // 300 bits take five words, the last used up to bit 43.
   const int n = 300;
   for (int round = 0; round < 200; round++)
   {
      Dbitset a(n), b(n), c(n);
      std::set<int> sa, sb;
      int density = 1 + (int)(rng() % 40);
      for (int i = 0; i < n; i++)
      {
         if ((int)(rng() % 100) < density)
         {
            a.set(i);
            sa.insert(i);
         }
         // The second draw makes high bits rarer in b, so its highest used word often lies below
         // that of a.
         if ((int)(rng() % 100) < density && i < (int)(rng() % n))
         {
            b.set(i);
            sb.insert(i);
         }
      }
      ASSERT_EQ(fromSet(sa), byIterator(a));
      ASSERT_EQ(fromSet(sa), byNextSetBit(a));
      ASSERT_EQ((int)sa.size(), a.bitsNumber());

      std::set<int> uni = sa, inter, diff, sym;
      uni.insert(sb.begin(), sb.end());
      for (int x : sa)
         (sb.count(x) ? inter : diff).insert(x);
      for (int i = 0; i < n; i++)
         if (sa.count(i) != sb.count(i))
            sym.insert(i);

      c.copy(a);
      c.orWith(b);
      ASSERT_EQ(fromSet(uni), byNextSetBit(c));
      c.copy(a);
      c.andWith(b);
      ASSERT_EQ(fromSet(inter), byNextSetBit(c));
      c.copy(a);
      c.andNotWith(b);
      ASSERT_EQ(fromSet(diff), byNextSetBit(c));
      c.copy(a);
      c.xorWith(b);
      ASSERT_EQ(fromSet(sym), byIterator(c));
      c.bsOrBs(a, b);
      ASSERT_EQ(fromSet(uni), byNextSetBit(c));
      c.bsAndBs(a, b);
      ASSERT_EQ(fromSet(inter), byNextSetBit(c));
      c.bsAndNotBs(a, b);
      ASSERT_EQ(fromSet(diff), byNextSetBit(c));
      ASSERT_EQ(!inter.empty(), a.intersects(b));
      ASSERT_EQ(diff.empty(), a.isSubsetOf(b));

      // c reaches the intersection by clearing bits and d by setting them; equals must not depend
      // on that history.
      c.copy(a);
      c.andWith(b);
      Dbitset d(n);
      for (int x : inter)
         d.set(x);
      ASSERT_TRUE(c.equals(d));
   }
}
