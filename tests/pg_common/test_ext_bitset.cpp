/*
 * Checks the bitset against answers known in advance, both as a set that owns its words and as one
 * laid over a page's bytes. The cases go through a few helpers: one fills a set from a list of
 * bits, another reads it back by several routes and compares each with the expected list, so a
 * change that breaks one route or the words-in-use count shows up. Randomised rounds repeat the
 * set algebra against std::set as a model. The page cases look at the raw buffer rather than
 * asking the bitset, which proves where the bytes went. Expected lists must be in ascending order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pg_common/zelto_pg_ext_bitset.h"

using namespace tavrel;

namespace
{
   const int NBITS = 64000; // one bit per structure of a section
   // The serialized form: an 8-byte bit count, an 8-byte words-in-use count, then 1000 words of 8
   // bytes, so 16 + 8000 = 8016. Word n starts at byte 16 + 8 * n.
   const int FORM_BYTES = 8016;

   std::vector<int> byNextSetBit(const ZeltoPgExternalBitset &bs)
   {
      std::vector<int> res;
      // Resuming at i + 1 means a set holding bit 63999 is finally asked for 64000, one past its
      // size, and has to answer -1 or the loop would not end properly.
      for (int i = bs.nextSetBit(0); i != -1; i = bs.nextSetBit(i + 1))
         res.push_back(i);
      return res;
   }

   // A second reading route, kept apart from nextSetBit so that the two can be compared.
   std::vector<int> byIterator(ZeltoPgExternalBitset &bs)
   {
      std::vector<int> res;
      ZeltoPgExternalBitset::Iterator it(bs);
      for (int i = it.begin(); i != -1; i = it.next())
         res.push_back(i);
      return res;
   }

   // Words in use reach up to the highest set bit's word: a top bit of 63 gives 1, 64 gives 2, and
   // an empty set 0. Only the last element is looked at, hence the ascending order.
   long long expectedWordsInUse(const std::vector<int> &bits)
   {
      return bits.empty() ? 0 : (bits.back() >> 6) + 1;
   }

   // Every way of reading the set agrees with the expected bits, and the
   // words-in-use invariant holds.
   void expectBits(ZeltoPgExternalBitset &bs, const std::vector<int> &expected, const std::string &what)
   {
      std::vector<int> bits = byNextSetBit(bs);
      EXPECT_EQ(expected, bits) << what;
      EXPECT_EQ(expected, byIterator(bs)) << what;
      EXPECT_EQ((int)expected.size(), bs.bitsNumber()) << what;
      // The count must be exact, not just large enough: an operation that clears the top word has
      // to lower it past any empty words beneath.
      EXPECT_EQ(expectedWordsInUse(expected), bs.wordsInUse()) << what;
      EXPECT_EQ(!expected.empty(), bs.hasBits()) << what;
   }

   // Half-open: to is left out. The default except of -1 matches nothing in ranges that start at 0
   // or above.
   std::vector<int> range(int from, int to, int except = -1)
   {
      std::vector<int> res;
      for (int i = from; i < to; i++)
         if (i != except)
            res.push_back(i);
      return res;
   }

   void fill(ZeltoPgExternalBitset &bs, const std::vector<int> &bits)
   {
      // Clearing first lets one set serve several checks without bits left from the last one.
      bs.clear();
      for (int b : bits)
         bs.set(b);
   }

   // An 8-byte aligned byte buffer standing for a page's data block.
   struct PageBuffer
   {
      std::vector<uint64_t> words;

      // Rounds up to whole words and adds a spare one: 8016 bytes give 1002 + 1 words. The vector
      // of uint64_t is what provides the 8-byte alignment.
      explicit PageBuffer(int bytes) : words((size_t)(bytes + 7) / 8 + 1, 0)
      {
      }
      unsigned char *bytes()
      {
         return (unsigned char *)words.data();
      }
      // The offset is in bytes. The value is copied out in the machine's own byte order, so it can
      // be compared directly with a number.
      long long int64At(int offset)
      {
         long long v;
         memcpy(&v, bytes() + offset, 8);
         return v;
      }
   };
} // namespace

TEST(ZeltoPgExternalBitset, NewSetAndSerializedForm)
{
   ZeltoPgExternalBitset bs(NBITS);
   EXPECT_EQ(1000, bs.wordsCount());
   EXPECT_EQ(0, bs.wordsInUse());
   EXPECT_EQ(-1, bs.nextSetBit(0));
   EXPECT_FALSE(bs.isExternal());

   int length = 0;
   const char *form = bs.serialize(length);
   // Stops the test on a wrong length, since the comparison below reads from the form.
   ASSERT_EQ(FORM_BYTES, length);
   // 64000 is 0xFA00, stored low byte first, so these bytes hold on a little-endian machine. The
   // second eight are the words in use, zero for a new set.
   const unsigned char expected_head[16] = {0x00, 0xFA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
   EXPECT_EQ(0, memcmp(expected_head, form, 16));

   ZeltoPgExternalBitset def;
   EXPECT_EQ(64, def.size());
   EXPECT_EQ(1, def.wordsCount());
   ZeltoPgExternalBitset none(0);
   // With no words at all, the search must end before it touches storage.
   EXPECT_EQ(0, none.wordsCount());
   EXPECT_EQ(-1, none.nextSetBit(0));
}

TEST(ZeltoPgExternalBitset, SingleBitsAndRanges)
{
   struct Case
   {
      const char *name;
      std::vector<int> start;
      std::function<void(ZeltoPgExternalBitset &)> op;
      std::vector<int> expected;
   };
   // Ends of ranges are exclusive, and indexes outside the set leave it unchanged. For setWord,
   // bit b of word w is bit 64 * w + b: setWord(20, 5) sets 1280 and 1282, as 5 has bits 0 and 2.
   // Bit 1300 also lies in word 20, so zeroing that word must bring the words in use back down to
   // 1.
   const std::vector<Case> cases = {
       {"set(63)", {}, [](ZeltoPgExternalBitset &b) { b.set(63); }, {63}},
       {"set(64)", {}, [](ZeltoPgExternalBitset &b) { b.set(64); }, {64}},
       {"reset(64) after 63, 64", {63, 64}, [](ZeltoPgExternalBitset &b) { b.reset(64); }, {63}},
       {"reset beyond words in use", {5}, [](ZeltoPgExternalBitset &b) { b.reset(6400); }, {5}},
       {"reset(-1)", {5}, [](ZeltoPgExternalBitset &b) { b.reset(-1); }, {5}},
       {"reset of the top bit over empty words", {3, 5000}, [](ZeltoPgExternalBitset &b) { b.reset(5000); }, {3}},
       {"setWord above the words in use", {3}, [](ZeltoPgExternalBitset &b) { b.setWord(20, 5); }, {3, 1280, 1282}},
       {"setWord(0) of the top word", {3, 1300}, [](ZeltoPgExternalBitset &b) { b.setWord(20, 0); }, {3}},
       {"setWord below the top", {3, 1300}, [](ZeltoPgExternalBitset &b) { b.setWord(0, 2); }, {1, 1300}},
       {"setWord of the last word", {}, [](ZeltoPgExternalBitset &b) { b.setWord(999, 1ULL << 63); }, {63999}},
       {"setWord beyond the words", {3}, [](ZeltoPgExternalBitset &b) { b.setWord(1000, 1); }, {3}},
       {"setWord(-1)", {3}, [](ZeltoPgExternalBitset &b) { b.setWord(-1, 1); }, {3}},
       {"set(i, false)", {1, 2}, [](ZeltoPgExternalBitset &b) { b.set(2, false); }, {1}},
       {"set(i, true)", {1}, [](ZeltoPgExternalBitset &b) { b.set(700, true); }, {1, 700}},
       {"flip(i) on", {}, [](ZeltoPgExternalBitset &b) { b.flip(130); }, {130}},
       {"flip(i) off the top", {3, 130}, [](ZeltoPgExternalBitset &b) { b.flip(130); }, {3}},
       {"set(0, 64)", {}, [](ZeltoPgExternalBitset &b) { b.set(0, 64); }, range(0, 64)},
       {"set(10, 10)", {7}, [](ZeltoPgExternalBitset &b) { b.set(10, 10); }, {7}},
       {"set(60, 70)", {}, [](ZeltoPgExternalBitset &b) { b.set(60, 70); }, range(60, 70)},
       {"set(1, 200)", {}, [](ZeltoPgExternalBitset &b) { b.set(1, 200); }, range(1, 200)},
       {"set(0, 64000)", {}, [](ZeltoPgExternalBitset &b) { b.set(0, NBITS); }, range(0, NBITS)},
       {"set()", {}, [](ZeltoPgExternalBitset &b) { b.set(); }, range(0, NBITS)},
       {"flip(0, 64)", {3, 70}, [](ZeltoPgExternalBitset &b) { b.flip(0, 64); },
        [] {
           // Bit 3 was set and goes off, the other 63 bits of the word come on, and 70 lies
           // outside the range and stays.
           std::vector<int> v = range(0, 64, 3);
           v.push_back(70);
           return v;
        }()},
       {"flip(5, 5)", {9}, [](ZeltoPgExternalBitset &b) { b.flip(5, 5); }, {9}},
       {"flip(60, 130) across words", {61, 129},
        [](ZeltoPgExternalBitset &b) { b.flip(60, 130); },
        [] {
           // The range touches three words: 60 to 63 in word 0, all of word 1, and 128 and 129 in
           // word 2. Bits 61 and 129 started set, so they go off.
           std::vector<int> v;
           for (int i = 60; i < 130; i++)
              if (i != 61 && i != 129)
                 v.push_back(i);
           return v;
        }()},
       {"flip() toggles all 64000", {5}, [](ZeltoPgExternalBitset &b) { b.flip(); }, range(0, NBITS, 5)},
       {"flip() twice", {5, 63999}, [](ZeltoPgExternalBitset &b) { b.flip(); b.flip(); }, {5, 63999}},
       {"clear", {1, 5000, 63999}, [](ZeltoPgExternalBitset &b) { b.clear(); }, {}},
       {"zeroFill", {1, 5000, 63999}, [](ZeltoPgExternalBitset &b) { b.zeroFill(); }, {}},
   };
   for (const Case &c : cases)
   {
      // A new set for each case keeps the cases independent of their order.
      ZeltoPgExternalBitset bs(NBITS);
      fill(bs, c.start);
      c.op(bs);
      expectBits(bs, c.expected, c.name);
   }
}

TEST(ZeltoPgExternalBitset, ReadsStopAtTheWordsInUse)
{
   // The form sits in a buffer followed by a word of ones: a read past the
   // set's words would see them.
   PageBuffer page(FORM_BYTES + 8);
   {
      ZeltoPgExternalBitset src(NBITS);
      // The last bit brings the words in use to 1000, so the word of ones follows directly after
      // the last word in use.
      src.set(63999);
      int length;
      const char *form = src.serialize(length);
      memcpy(page.bytes(), form, (size_t)length);
   }
   // These bytes lie where a word 1000 would be, that is, bits 64000 to 64063.
   memset(page.bytes() + FORM_BYTES, 0xFF, 8);
   ZeltoPgExternalBitset bs;
   // True lays the set over the page itself. A copy would not have the ones behind it, and the
   // reads below would prove nothing.
   bs.deserialize(page.bytes(), FORM_BYTES, true);
   ASSERT_EQ(1000, bs.wordsInUse());
   EXPECT_TRUE(bs.get(63999));
   EXPECT_FALSE(bs.get(64000));
   EXPECT_FALSE(bs.get(64063));
   EXPECT_FALSE(bs.get(-1));
   EXPECT_FALSE(bs.get(-64));
   EXPECT_EQ(-1, bs.nextSetBit(64000));
   // A negative start is answered with -1 although bit 63999 is set, so a search has to begin at
   // 0.
   EXPECT_EQ(-1, bs.nextSetBit(-1));
   EXPECT_EQ(63999, bs.nextSetBit(63000));

   ZeltoPgExternalBitset low(NBITS);
   low.set(3);
   EXPECT_FALSE(low.get(64)); // word 1 is beyond the words in use
   EXPECT_EQ(-1, low.nextSetBit(4));
}

TEST(ZeltoPgExternalBitset, SetAlgebraEdgeCases)
{
   ZeltoPgExternalBitset a(NBITS), b(NBITS), empty(NBITS);

   fill(a, {1, 64, 5000, 63999});
   fill(b, {1, 64, 65});
   a.andWith(b); // b's words in use are lower: a's higher words go
   expectBits(a, {1, 64}, "andWith lower words in use");

   fill(a, {1, 5000});
   a.orWith(empty);
   expectBits(a, {1, 5000}, "orWith empty");

   // Receiver and argument are the same object, so each word is read and overwritten in one
   // operation.
   a.andNotWith(a);
   expectBits(a, {}, "andNotWith itself");

   // The empty set is a subset of b but not a proper one here: with no words in use there is
   // nothing below which an extra bit could be found.
   EXPECT_FALSE(empty.isProperSubsetOf(b));
   EXPECT_TRUE(empty.isSubsetOf(b));
   EXPECT_FALSE(empty.isProperSubsetOf(empty));

   // isProperSubsetOf looks at the other set only below the receiver's words in use
   fill(a, {1});
   // Bit 640 is in word 10, while a uses only word 0, so the extra bit goes unnoticed. Bit 2,
   // added next, is in word 0 and makes the subset proper.
   fill(b, {1, 640});
   EXPECT_TRUE(a.isSubsetOf(b));
   EXPECT_FALSE(a.isProperSubsetOf(b));
   fill(b, {1, 2, 640});
   EXPECT_TRUE(a.isProperSubsetOf(b));

   // equals does not compare bit counts
   ZeltoPgExternalBitset small(128);
   fill(small, {1});
   EXPECT_TRUE(small.equals(a));
}

TEST(ZeltoPgExternalBitset, SetAlgebraMatchesAModel)
{
   // A fixed seed gives the same rounds on each run, so a round number in a failure message can be
   // reproduced.
   std::mt19937 rng(4711);
   auto randomBits = [&rng]() {
      std::set<int> s;
      int kind = rng() % 4;
      // The limits keep the bits within 1, 10, 100 or 1000 words, so the two operands often differ
      // in words in use. With n at 0 the set is empty.
      int limit = kind == 0 ? 64 : kind == 1 ? 640 : kind == 2 ? 6400 : NBITS;
      int n = rng() % 60;
      for (int k = 0; k < n; k++)
         s.insert(rng() % limit);
      return s;
   };
   // std::set iterates in ascending order, as expectBits needs.
   auto vec = [](const std::set<int> &s) { return std::vector<int>(s.begin(), s.end()); };

   for (int round = 0; round < 300; round++)
   {
      std::set<int> sa = randomBits(), sb = randomBits();
      std::set<int> s_and, s_or, s_xor, s_andnot;
      for (int x : sa)
      {
         s_or.insert(x);
         if (sb.count(x))
            s_and.insert(x);
         else
         {
            s_andnot.insert(x);
            s_xor.insert(x);
         }
      }
      for (int x : sb)
      {
         s_or.insert(x);
         if (!sa.count(x))
            s_xor.insert(x);
      }
      bool subset = true, proper_extra = false;
      // The model of isProperSubsetOf counts an extra bit only below a's words in use. With sa =
      // {1} and sb = {1, 640}, a_words is 1 and 640 >> 6 is 10, so proper_extra stays false.
      long long a_words = sa.empty() ? 0 : (*sa.rbegin() >> 6) + 1;
      for (int x : sa)
         if (!sb.count(x))
            subset = false;
      for (int x : sb)
         if (!sa.count(x) && (x >> 6) < a_words)
            proper_extra = true;

      ZeltoPgExternalBitset a(NBITS), b(NBITS), r(NBITS);
      fill(a, vec(sa));
      fill(b, vec(sb));
      std::string what = "round " + std::to_string(round);

      // The With operations change their receiver, so r takes a fresh copy of a before each one
      // and a stays intact for the later checks.
      r.copy(a);
      r.andWith(b);
      expectBits(r, vec(s_and), what + " andWith");
      r.copy(a);
      r.orWith(b);
      expectBits(r, vec(s_or), what + " orWith");
      r.copy(a);
      r.xorWith(b);
      expectBits(r, vec(s_xor), what + " xorWith");
      r.copy(a);
      r.andNotWith(b);
      expectBits(r, vec(s_andnot), what + " andNotWith");

      fill(r, {63999}); // old content above the result must go
      r.bsOrBs(a, b);
      expectBits(r, vec(s_or), what + " bsOrBs");
      fill(r, {63999});
      r.bsAndBs(a, b);
      expectBits(r, vec(s_and), what + " bsAndBs");
      fill(r, {63999});
      r.bsAndNotBs(a, b);
      expectBits(r, vec(s_andnot), what + " bsAndNotBs");

      EXPECT_EQ(!s_and.empty(), a.intersects(b)) << what;
      EXPECT_EQ(sa == sb, a.equals(b)) << what;
      EXPECT_EQ(subset, a.isSubsetOf(b)) << what;
      EXPECT_EQ(!sa.empty() && subset && proper_extra, a.isProperSubsetOf(b)) << what;
   }
}

TEST(ZeltoPgExternalBitset, CopyAndCopySubset)
{
   ZeltoPgExternalBitset big(NBITS), other(128), same(NBITS);
   fill(big, {5, 3000});
   fill(other, {1, 100});

   big.copy(other); // words counts differ: nothing happens
   expectBits(big, {5, 3000}, "copy of another size");
   EXPECT_EQ(NBITS, big.size());

   same.copy(big);
   expectBits(same, {5, 3000}, "copy");

   // Only bits 0 to 127 are replaced: 5 goes, 1 and 100 come in, and 3000, in word 46, stays.
   big.copySubset(other); // other's two words go over the first two
   expectBits(big, {1, 100, 3000}, "copySubset into a larger set");
   other.copySubset(big); // a smaller receiver keeps its bits
   expectBits(other, {1, 100}, "copySubset into a smaller set");

   ZeltoPgExternalBitset high(NBITS), low(128);
   high.set(70);
   // Bit 70 is in word 1, the top word in use, so the words in use must fall from 2 to 0 after the
   // copy.
   high.copySubset(low); // the copied zero words empty the set
   expectBits(high, {}, "copySubset clears the top word in use");
}

TEST(ZeltoPgExternalBitset, PageModeChangesTheBufferInPlace)
{
   PageBuffer page(FORM_BYTES);
   {
      ZeltoPgExternalBitset fresh(NBITS);
      int length;
      const char *form = fresh.serialize(length);
      memcpy(page.bytes(), form, (size_t)length);
   }
   ZeltoPgExternalBitset bs;
   bs.deserialize(page.bytes(), FORM_BYTES, true);
   EXPECT_TRUE(bs.isExternal());
   EXPECT_EQ(NBITS, bs.size());
   EXPECT_EQ(1000, bs.wordsCount());

   // One change and the words-in-use count the page header must show right after it.
   struct Step
   {
      int bit;
      bool value;
      long long words_in_use;
   };
   // Bit 12345 is in word 192, hence 193. Clearing 63999 falls back to 193 across empty words, and
   // clearing 12345 to 2, since bit 64 is still set. Bits 63 and 64 remain at the end, and the
   // checks after the loop build on them.
   const Step steps[] = {{0, true, 1}, {63, true, 1}, {64, true, 2}, {12345, true, 193}, {63999, true, 1000},
                         {63999, false, 193}, {12345, false, 2}, {0, false, 2}};
   std::vector<uint64_t> model(1000, 0);
   for (const Step &s : steps)
   {
      bs.set(s.bit, s.value);
      if (s.value)
         model[(size_t)(s.bit >> 6)] |= 1ULL << (s.bit & 63);
      else
         model[(size_t)(s.bit >> 6)] &= ~(1ULL << (s.bit & 63));
      // Read from the buffer, not through bs, to show that each change reaches the page at once,
      // header included.
      EXPECT_EQ(s.words_in_use, page.int64At(8)) << s.bit;
      EXPECT_EQ((long long)model[(size_t)(s.bit >> 6)], page.int64At(16 + 8 * (s.bit >> 6))) << s.bit;
   }
   EXPECT_EQ(64000, page.int64At(0));
   // Compares all 1000 words, so a stray write to a word no step touched would show as well.
   EXPECT_EQ(0, memcmp(model.data(), page.bytes() + 16, 8000));

   // a copying deserialize leaves the page alone afterwards
   ZeltoPgExternalBitset own;
   own.deserialize(page.bytes(), FORM_BYTES, false);
   EXPECT_FALSE(own.isExternal());
   expectBits(own, {63, 64}, "copied from the page");
   own.set(500);
   // Bit 500 belongs to word 7, which is still zero on the page.
   EXPECT_EQ(0, page.int64At(16 + 8 * 7));

   // ANDing the page into an own set reads it without changing it
   ZeltoPgExternalBitset candidates(NBITS);
   fill(candidates, {63, 65, 500});
   candidates.andWith(bs);
   // Of the candidates only 63 is also on the page, which holds 63 and 64.
   expectBits(candidates, {63}, "page ANDed into candidates");
   EXPECT_EQ(2, page.int64At(8));

   // copy into an external set writes the page
   ZeltoPgExternalBitset src(NBITS);
   fill(src, {7});
   bs.copy(src);
   EXPECT_EQ(1, page.int64At(8));
   EXPECT_EQ(1 << 7, page.int64At(16));
   // Word 1 held bit 64 before. The copy has to zero it as well as lower the words in use.
   EXPECT_EQ(0, page.int64At(24));

   // serialize of an external set gives the page's form
   int length;
   const char *form = bs.serialize(length);
   ASSERT_EQ(FORM_BYTES, length);
   EXPECT_EQ(0, memcmp(form, page.bytes(), FORM_BYTES));
}

TEST(ZeltoPgExternalBitset, IteratorWalk)
{
   ZeltoPgExternalBitset bs(NBITS);
   {
      ZeltoPgExternalBitset::Iterator it(bs);
      EXPECT_EQ(-1, it.begin());
      EXPECT_EQ(-1, it.next());
   }
   fill(bs, {3, 64, 65});
   ZeltoPgExternalBitset::Iterator it(bs);
   EXPECT_EQ(3, it.begin());
   EXPECT_EQ(64, it.next());
   EXPECT_EQ(65, it.next());
   EXPECT_EQ(-1, it.next());
   // Asking again after the end must keep giving -1.
   EXPECT_EQ(-1, it.next());

   // bits of every byte value, in every byte position of a word
   for (int v = 1; v < 256; v++)
   {
      ZeltoPgExternalBitset one(NBITS);
      std::vector<int> expected;
      for (int byte = 0; byte < 8; byte += 3)
         for (int k = 0; k < 8; k++)
            if (v & (1 << k))
            {
               // Uses word 7, away from the start of the set. For v = 129, bits 0 and 7 of a byte,
               // byte 0 gives 448 and 455, and byte 3 gives 472 and 479. The loops run upwards, so
               // expected stays sorted.
               one.set(64 * 7 + 8 * byte + k);
               expected.push_back(64 * 7 + 8 * byte + k);
            }
      ASSERT_EQ(expected, byIterator(one)) << v;
   }

   // the iterator sees bit changes within the words in use it took, not growth
   fill(bs, {3, 200});
   // With 200 as the top bit the iterator takes 4 words. Bit 100, in word 1, is set before the
   // walk gets there and is seen; 5000, in word 78, is beyond them and is not.
   ZeltoPgExternalBitset::Iterator live(bs);
   EXPECT_EQ(3, live.begin());
   bs.set(100);
   bs.set(5000);
   EXPECT_EQ(100, live.next());
   EXPECT_EQ(200, live.next());
   EXPECT_EQ(-1, live.next());
}

TEST(ZeltoPgExternalBitset, CountingAndWordHelpers)
{
   ZeltoPgExternalBitset bs(NBITS);
   bs.set(0, 100);
   // 64 bits from the full word 0 and 36 from word 1.
   EXPECT_EQ(100, bs.bitsNumber());
   EXPECT_EQ(2, bs.wordsInUse());

   EXPECT_EQ(1ULL, ZeltoPgExternalBitset::shiftOne(0));
   EXPECT_EQ(1ULL << 63, ZeltoPgExternalBitset::shiftOne(63));
   // Shifting a 64-bit value by 64 is undefined in C++, so the helper has to give 0 for it
   // explicitly.
   EXPECT_EQ(0ULL, ZeltoPgExternalBitset::shiftOne(64));
   EXPECT_EQ(-1, ZeltoPgExternalBitset::_leastSignificantBitPosition(0));
   EXPECT_EQ(63, ZeltoPgExternalBitset::_leastSignificantBitPosition(1ULL << 63));
   EXPECT_EQ(64, ZeltoPgExternalBitset::_bitCount(~0ULL));
   // The bits are 63, 32 and 0, so both halves of the word must be counted.
   EXPECT_EQ(3, ZeltoPgExternalBitset::_bitCount(0x8000000100000001ULL));
}
