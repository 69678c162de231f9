/*
 * Pins down the observable behaviour of the array containers: how many slots growth reserves,
 * which text a refused call gives, in which order objects are destroyed, and how the sort arranges
 * equal keys. ProbeArray makes the reservation visible, while the trackers log destructor calls in
 * static vectors that tests clear before the step they measure. The tie order tests tag elements
 * with their input position and compare the tags with fixed lists or with a reference quicksort
 * kept here. A comparator with a budget bounds the cost on inputs that would make that reference
 * quadratic. Error texts are compared in full, so rewording a message breaks tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <random>
#include <string>
#include <vector>

#include "foundation/array.h"
#include "foundation/obj_array.h"
#include "foundation/ptr_array.h"
#include "foundation/reusable_obj_array.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;

namespace
{
   // Exposes the reserved count, which the growth rules fix.
   template <typename T> class ProbeArray : public Array<T>
   {
   public:
      int reserved() const
      {
         // The this-> is required: the base class depends on T, so a bare _reserved would not be
         // looked up there.
         return this->_reserved;
      }
   };


   // Equal keys are told apart by tag, which the tests set to the position the element was pushed
   // at. The comparisons ignore it.
   struct Tagged
   {
      int key;
      int tag;
   };

   // Plain subtraction is enough because the tests use no negative keys; large keys of opposite
   // sign could overflow int.
   int cmpTagged(const Tagged &a, const Tagged &b, void *)
   {
      return a.key - b.key;
   }

   // A non-null context must point to an int, which counts the calls and so shows that qsort hands
   // the pointer through.
   int cmpInt(int a, int b, void *context)
   {
      if (context != nullptr)
         ++*(int *)context;
      return a - b;
   }

   // Returns the input positions in sorted order, which makes the arrangement of ties visible: a
   // stable sort of keys 2, 1, 2, 1 gives 1, 3, 0, 2.
   std::vector<int> sortTags(const std::vector<int> &keys)
   {
      Array<Tagged> arr;
      for (int i = 0; i < (int)keys.size(); i++)
         arr.push(Tagged{keys[i], i});
      arr.qsort(cmpTagged, nullptr);
      std::vector<int> tags;
      for (int i = 0; i < arr.size(); i++)
         tags.push_back(arr[i].tag);
      return tags;
   }

   // Records the order of destruction.
   struct Tracker
   {
      // Shared by all Tracker objects, so a test has to clear it before the step whose
      // destructions it checks.
      static std::vector<int> destroyed;
      int id;
      // An id of -1 marks an object that was default constructed, as resize does for new slots.
      Tracker() : id(-1)
      {
      }
      explicit Tracker(int i) : id(i)
      {
      }
      ~Tracker()
      {
         destroyed.push_back(id);
      }
   };
   std::vector<int> Tracker::destroyed;
} // namespace

// Growth reserves 2n + 2 slots for the n elements needed: the first push gives 2*1 + 2 = 4, the
// fifth 2*5 + 2 = 12 and the thirteenth 2*13 + 2 = 28. Pushes in between leave the reservation
// alone.
TEST(ArrayTest, PushGrowthCounts)
{
   ProbeArray<int> a;
   EXPECT_EQ(0, a.reserved());
   a.push(1);
   EXPECT_EQ(4, a.reserved());
   for (int i = 0; i < 3; i++)
      a.push(i);
   EXPECT_EQ(4, a.reserved());
   a.push(5);
   EXPECT_EQ(12, a.reserved());
   while (a.size() < 13)
      a.push(0);
   EXPECT_EQ(28, a.reserved());
}

TEST(ArrayTest, ResizeAndCopyGrowth)
{
   ProbeArray<int> a;
   a.resize(10);
   EXPECT_EQ(10, a.size());
   EXPECT_EQ(22, a.reserved());
   // Shrinking lowers the count but keeps the 22 slots that resize(10) reserved.
   a.resize(3);
   EXPECT_EQ(3, a.size());
   EXPECT_EQ(22, a.reserved());

   ProbeArray<int> b;
   b.push(7);
   b.clear_resize(30); // contents dropped, reserve 2n+2
   EXPECT_EQ(62, b.reserved());
   EXPECT_EQ(30, b.size());

   ProbeArray<int> src;
   for (int i = 0; i < 5; i++)
      src.push(i * 10);
   ProbeArray<int> dst;
   // copy follows the same rule, 2*5 + 2 = 12. Copying an empty array later drops the elements and
   // keeps the memory.
   dst.copy(src);
   EXPECT_EQ(12, dst.reserved());
   ASSERT_EQ(5, dst.size());
   EXPECT_EQ(40, dst[4]);

   ProbeArray<int> empty;
   dst.copy(empty);
   EXPECT_EQ(0, dst.size());
   EXPECT_EQ(12, dst.reserved());

   ProbeArray<int> fill;
   fill.expandFill(5, 9);
   EXPECT_EQ(5, fill.size());
   EXPECT_EQ(12, fill.reserved());
   EXPECT_EQ(9, fill[4]);
   fill.expandFill(2, 1); // already longer: nothing
   EXPECT_EQ(5, fill.size());
}

// The byte size must stay below 2^29: 134217728 x 4 and 67108864 x 8 are both 536870912 and are
// refused. reserve takes the count as given, without the 2n + 2 rule, so the texts show the
// argument itself.
TEST(ArrayTest, ReserveLimits)
{
   Array<int> a;
   EXPECT_EQ("array: to_reserve = 0", errorOf([&] { a.reserve(0); }));
   EXPECT_EQ("array: memory to reserve (-1 x 4) is large than allowed threshold", errorOf([&] { a.reserve(-1); }));
   EXPECT_EQ("array: memory to reserve (134217728 x 4) is large than allowed threshold",
             errorOf([&] { a.reserve(134217728); }));
   Array<double> d;
   EXPECT_EQ("array: memory to reserve (67108864 x 8) is large than allowed threshold",
             errorOf([&] { d.reserve(67108864); }));
   // a resize whose doubled reservation crosses the limit fails too
   EXPECT_EQ("array: memory to reserve (134217730 x 4) is large than allowed threshold",
             errorOf([&] { a.resize(67108864); }));
   // The growth rule explains the numbers of both resize calls: 2*67108864 + 2 = 134217730 above
   // and 2*(-2) + 2 = -2 here. The size must still be 0 after the failures.
   EXPECT_EQ("array: memory to reserve (-2 x 4) is large than allowed threshold", errorOf([&] { a.resize(-2); }));
   EXPECT_EQ(0, a.size());
}

// One int below the limit, 134217727 x 4 = 536870908 bytes. The test really asks for almost 512
// MiB.
TEST(ArrayTest, LargestReserveIsAllowed)
{
   ProbeArray<int> a;
   a.reserve(134217727);
   EXPECT_EQ(134217727, a.reserved());
}

TEST(ArrayTest, IndexAndStackErrors)
{
   Array<int> a;
   EXPECT_EQ("array: stack underflow", errorOf([&] { a.pop(); }));
   EXPECT_EQ("array: stack underflow", errorOf([&] { a.top(); }));
   for (int i = 0; i < 3; i++)
      a.push(i);
   EXPECT_EQ("array: invalid index -1 (size=3)", errorOf([&] { a[-1]; }));
   EXPECT_EQ("array: invalid index 3 (size=3)", errorOf([&] { a[3]; }));
   EXPECT_EQ("array: remove(): invalid index 3 (size=3)", errorOf([&] { a.remove(3); }));
   EXPECT_EQ("array: swap(): invalid index 5 (size=3)", errorOf([&] { a.swap(0, 5); }));
   // Both indexes are out of range and the message names the first, which fixes the order of the
   // checks.
   EXPECT_EQ("array: swap(): invalid index -2 (size=3)", errorOf([&] { a.swap(-2, 7); }));
   EXPECT_EQ(3, a.size());
   EXPECT_EQ(2, a.top());
   EXPECT_EQ(2, a.pop());
   EXPECT_EQ(2, a.size());
}

TEST(ArrayTest, RemoveSwapAndFill)
{
   Array<int> a;
   for (int i = 0; i < 5; i++)
      a.push(i);
   a.remove(4); // last: only shortens
   ASSERT_EQ(4, a.size());
   // Removal from the middle closes the gap and keeps the order: 0 1 2 3 becomes 0 2 3.
   a.remove(1);
   ASSERT_EQ(3, a.size());
   EXPECT_EQ(0, a[0]);
   EXPECT_EQ(2, a[1]);
   EXPECT_EQ(3, a[2]);
   a.swap(0, 2);
   EXPECT_EQ(3, a[0]);
   EXPECT_EQ(0, a[2]);
   a.swap(1, 1);
   EXPECT_EQ(2, a[1]);
   // An int of -1 has all its bits set, so this is a fill with 0xFF bytes.
   a.fffill();
   EXPECT_EQ(-1, a[0]);
   EXPECT_EQ(-1, a[2]);
   a.zerofill();
   EXPECT_EQ(0, a[1]);
}

// Four elements fill the first reservation, so the fifth push has to grow while its argument still
// names slot 0 of the old block. A push that gave up that block before reading the value would
// store garbage.
TEST(ArrayTest, PushOfOwnElementWhileGrowing)
{
   Array<int> a;
   for (int i = 0; i < 4; i++)
      a.push(100 + i);
   a.push(a[0]); // the block moves during this push
   EXPECT_EQ(100, a[4]);
}

TEST(ArrayTest, TextOperations)
{
   Array<char> t;
   // With true the terminating zero is stored and counted, 2 + 1 = 3. The append writes over that
   // zero, so the size becomes 3 - 1 + 3 = 5 and the text stays one unbroken string.
   t.readString("ab", true);
   ASSERT_EQ(3, t.size());
   t.appendString("cd", true);
   ASSERT_EQ(5, t.size());
   EXPECT_STREQ("abcd", t.data());

   Array<char> u;
   // With false no zero is stored, so the text has to be compared by length.
   u.readString("ab", false);
   ASSERT_EQ(2, u.size());
   u.appendString("cd", false);
   ASSERT_EQ(4, u.size());
   EXPECT_EQ(0, memcmp(u.data(), "abcd", 4));

   Array<char> e;
   e.readString("", true);
   EXPECT_EQ(1, e.size());
   EXPECT_EQ(0, e[0]);
}

// Up to ten elements are sorted by insertion, which does not move an element past an equal one.
// The 1s at odd positions therefore come first in input order, followed by the 2s at even
// positions.
TEST(ArrayTest, SortSmallIsStable)
{
   std::vector<int> keys = {2, 1, 2, 1, 2, 1, 2, 1, 2, 1};
   std::vector<int> expected = {1, 3, 5, 7, 9, 0, 2, 4, 6, 8};
   EXPECT_EQ(expected, sortTags(keys));

   std::vector<int> same(10, 4);
   std::vector<int> order = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
   EXPECT_EQ(order, sortTags(same));
}

TEST(ArrayTest, SortTieOrderAboveTen)
{
   // the order of equal keys produced by the segment quicksort
   struct Case
   {
      std::vector<int> keys;
      std::vector<int> tags;
   };
   // In the first case the pivot is the leading 3. Swapping it with the smaller key at index 10
   // puts tag 0 last, and the next swaps put tags 4 and 7 in front of it, so the 3s end up as 7,
   // 4, 0, the reverse of their input order.
   Case cases[] = {
      {{3, 1, 2, 1, 3, 2, 1, 3, 2, 1, 2}, {6, 1, 9, 3, 2, 5, 10, 8, 7, 4, 0}},
      {{2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1}, {13, 1, 11, 3, 9, 5, 7, 6, 8, 4, 10, 2, 12, 0}},
      {std::vector<int>(12, 5), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
   };
   for (const Case &c : cases)
      EXPECT_EQ(c.tags, sortTags(c.keys));
}

TEST(ArrayTest, SortOrdersRandomDataAndRanges)
{
   std::mt19937 rng(17);
   for (int trial = 0; trial < 300; trial++)
   {
      // n can be 0 or 1, where there is nothing to compare; hence the condition on the check of
      // calls below.
      int n = (int)(rng() % 200);
      Array<int> a;
      std::vector<int> ref;
      for (int i = 0; i < n; i++)
      {
         int v = (int)(rng() % 20);
         a.push(v);
         ref.push_back(v);
      }
      int calls = 0;
      a.qsort(cmpInt, &calls);
      std::sort(ref.begin(), ref.end());
      for (int i = 0; i < n; i++)
      {
         ASSERT_EQ(ref[i], a[i]);
      }
      if (n > 1)
      {
         EXPECT_GT(calls, 0); // the context reaches the comparator
      }
   }

   // a sub-range leaves the rest untouched
   Array<int> b;
   int vals[] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
   for (int v : vals)
      b.push(v);
   // Both bounds are inclusive: indexes 2 to 6 hold 7 6 5 4 3 and become 3 4 5 6 7.
   b.qsort(2, 6, cmpInt, nullptr);
   int expected[] = {9, 8, 3, 4, 5, 6, 7, 2, 1, 0};
   for (int i = 0; i < 10; i++)
      EXPECT_EQ(expected[i], b[i]);
}

namespace
{
   // The segment quicksort without any bound on its work: the tie order the sort keeps on inputs that
   // do not drive it into its quadratic case.
   void unboundedQuicksort(std::vector<Tagged> &a)
   {
      auto cmp = [](const Tagged &x, const Tagged &y) { return x.key - y.key; };
      int start = 0, end = (int)a.size() - 1;
      if (start >= end)
         return;
      // end is inclusive, so this branch takes at most ten elements. The strict > 0 stops at an
      // equal key, which keeps ties in input order.
      if (end - start < 10)
      {
         for (int i = start + 1; i <= end; i++)
            for (int j = i; j > start && cmp(a[j - 1], a[j]) > 0; j--)
               std::swap(a[j - 1], a[j]);
         return;
      }
      // Segments are half open, first included and second excluded. After a split the larger part
      // is stacked and the smaller one handled at once, which keeps the stack shallow.
      std::vector<std::pair<int, int>> stack{{start, end + 1}};
      while (!stack.empty())
      {
         int lo = stack.back().first, hi = stack.back().second;
         stack.pop_back();
         int i = lo, j = hi - 1, p = lo;
         while (true)
         {
            // i passes keys below the pivot and stops at the pivot; j passes the pivot and keys
            // not below it. Keys equal to the pivot thus gather in the right part, except that the
            // pivot itself forms the left part when nothing is smaller.
            while (i != p && i < hi && cmp(a[i], a[p]) < 0)
               i++;
            while (j > lo && (j == p || cmp(a[j], a[p]) >= 0))
               j--;
            if (i < j)
            {
               // The pivot is compared in place, so p has to follow it when the swap moves it.
               std::swap(a[i], a[j]);
               if (i == p)
                  p = j;
               else if (j == p)
                  p = i;
               j--;
               continue;
            }
            // m is the first index of the right part, and it equals hi only for a segment of one
            // element. If nothing is below the pivot, j runs down to lo and m is lo + 1, so a pass
            // over the whole segment cuts off a single element. That is the quadratic case.
            int m = j + 1;
            if (m == hi)
               break;
            if (m - lo > hi - m)
            {
               // i has stopped at m in this branch, so the right part starts at i.
               stack.push_back({lo, m});
               lo = i, j = hi - 1, p = i;
            }
            else
            {
               stack.push_back({m, hi});
               hi = m, i = lo, j = m - 1, p = lo;
            }
         }
      }
   }

   // Aborts a sort by throwing through it. The default budget of 0 makes the first call throw, so
   // budget must be set before sorting.
   struct CountingCmp
   {
      long long calls = 0;
      long long budget = 0;
      int operator()(const Tagged &a, const Tagged &b)
      {
         // a quadratic sort is stopped here instead of running for minutes
         if (++calls > budget)
            throw std::runtime_error("comparison budget exceeded");
         return a.key - b.key;
      }
   };
} // namespace

TEST(ArrayTest, SortTieOrderIsTheQuicksortOnesOnOrdinaryInput)
{
   std::mt19937 rng(5);
   // sizes around the small-segment bound and well above it, keys with many or few ties
   int sizes[] = {11, 40, 65, 200, 1000, 20000};
   int key_ranges[] = {2, 7, 50, 1000000};
   for (int n : sizes)
      for (int range : key_ranges)
      {
         if (range <= 7 && n > 200)
            continue; // a few keys over many elements is the quadratic case, checked below
         std::vector<Tagged> ref;
         Array<Tagged> arr;
         for (int i = 0; i < n; i++)
         {
            Tagged t{(int)(rng() % range), i};
            ref.push_back(t);
            arr.push(t);
         }
         // Both sorts get the same elements in the same order, so a differing tag means that ties
         // were arranged differently, even where the keys agree.
         unboundedQuicksort(ref);
         arr.qsort(cmpTagged, nullptr);
         std::vector<int> want, got;
         for (int i = 0; i < n; i++)
         {
            want.push_back(ref[i].tag);
            got.push_back(arr[i].tag);
         }
         EXPECT_EQ(want, got) << "n " << n << ", keys " << range;
      }
}

// For n = 100000, n log2 n is about 1.66 million, which makes the bound about 6.64 million
// comparisons. The reference quicksort would need n(n - 1)/2, about 5 billion, on equal keys.
TEST(ArrayTest, SortCostIsNLogNOnDegenerateInput)
{
   const int n = 100000;
   enum Shape
   {
      EQUAL,
      SORTED,
      REVERSED,
      ORGAN_PIPE,
      TWO_KEYS,
      SAWTOOTH,
      RANDOM
   };
   struct Case
   {
      const char *name;
      Shape shape;
      bool keeps_input_order; // the tie order the quicksort leaves on it
   };
   Case cases[] = {{"equal", EQUAL, true},          {"sorted", SORTED, true},      {"reversed", REVERSED, false},
                   {"organ pipe", ORGAN_PIPE, false}, {"two keys", TWO_KEYS, false}, {"sawtooth", SAWTOOTH, false},
                   {"random", RANDOM, false}};
   double n_log_n = n * std::log2((double)n);
   std::mt19937 rng(3);
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      Array<Tagged> arr;
      for (int i = 0; i < n; i++)
      {
         int key = 0;
         switch (c.shape)
         {
         case EQUAL:
            key = 7;
            break;
         case SORTED:
            key = i / 3; // with ties
            break;
         case REVERSED:
            key = n - i;
            break;
         case ORGAN_PIPE:
            // Rises to n/2 and falls again, so keys 1 to 49999 occur twice, far apart in the
            // input.
            key = i < n / 2 ? i : n - i;
            break;
         case TWO_KEYS:
            key = (int)(rng() % 2);
            break;
         case SAWTOOTH:
            // Each of the 1000 keys occurs 100 times.
            key = i % 1000;
            break;
         case RANDOM:
            key = (int)(rng() % n);
            break;
         }
         arr.push(Tagged{key, i});
      }
      CountingCmp cmp;
      cmp.budget = (long long)(4 * n_log_n);
      // An exceeded budget ends the test here, before a half-sorted array is looked at.
      ASSERT_NO_THROW(arr.qsort(cmp)) << cmp.calls << " comparisons";
      EXPECT_LE(cmp.calls, (long long)(4 * n_log_n));
      for (int i = 1; i < n; i++)
      {
         ASSERT_LE(arr[i - 1].key, arr[i].key) << i;
         if (c.keeps_input_order && arr[i - 1].key == arr[i].key)
         {
            ASSERT_LT(arr[i - 1].tag, arr[i].tag) << i;
         }
      }
   }
}

TEST(ArrayTest, SortWithComparisonObject)
{
   struct Desc
   {
      // The operands are swapped, so larger values count as smaller and the array comes out
      // descending.
      int operator()(const int &a, const int &b) const
      {
         return b - a;
      }
   } desc;
   Array<int> a;
   for (int i = 0; i < 30; i++)
      a.push(i % 7);
   a.qsort(desc);
   for (int i = 1; i < a.size(); i++)
      EXPECT_GE(a[i - 1], a[i]);
}

TEST(PtrArrayTest, OwnershipAndErrors)
{
   Tracker::destroyed.clear();
   {
      PtrArray<Tracker> p;
      p.add(new Tracker(0));
      p.expand(4); // slots 1..3 null
      EXPECT_EQ(4, p.size());
      EXPECT_EQ(nullptr, p[2]);
      p.set(2, new Tracker(2));
      // An occupied slot refuses even null, so set cannot silently drop an owned object; reset is
      // what deletes it.
      EXPECT_EQ("ptr array: object #2 already set", errorOf([&] { p.set(2, nullptr); }));
      p.set(3, new Tracker(3));

      p.reset(0);
      EXPECT_EQ(std::vector<int>({0}), Tracker::destroyed);
      EXPECT_EQ(nullptr, p[0]);
      EXPECT_EQ(4, p.size());

      // The index is checked before anything is deleted, as the unchanged count of destructions
      // confirms.
      EXPECT_EQ("array: invalid index 9 (size=4)", errorOf([&] { p.remove(9); }));
      EXPECT_EQ(1u, Tracker::destroyed.size());
      p.remove(1); // null slot: nothing deleted, later slots move down
      EXPECT_EQ(3, p.size());
      EXPECT_EQ(2, p[1]->id);

      // The slots now hold null, 2, 3 and 4.
      p.add(new Tracker(4));
      Tracker::destroyed.clear();
      p.clear(); // first to last, null slots skipped
      EXPECT_EQ(std::vector<int>({2, 3, 4}), Tracker::destroyed);
      EXPECT_EQ(0, p.size());
      // This object is left for the destructor of the array to delete.
      p.add(new Tracker(5));
      Tracker::destroyed.clear();
   }
   EXPECT_EQ(std::vector<int>({5}), Tracker::destroyed);
}

// push(i) hands its argument to the constructor of the new object. Before resize(2) the ids are 0,
// 1, 2, -1, -1, and the surplus goes from the back, which logs -1, -1, 2.
TEST(ObjArrayTest, ConstructsAndDestroysLastFirst)
{
   Tracker::destroyed.clear();
   {
      ObjArray<Tracker> a;
      for (int i = 0; i < 3; i++)
         a.push(i);
      EXPECT_EQ(1, a[1].id);
      a.resize(5);
      EXPECT_EQ(-1, a.at(4).id);
      Tracker::destroyed.clear();
      a.resize(2);
      EXPECT_EQ(std::vector<int>({-1, -1, 2}), Tracker::destroyed);
      Tracker::destroyed.clear();
   }
   EXPECT_EQ(std::vector<int>({1, 0}), Tracker::destroyed);

   ObjArray<Array<int>> arrays;
   EXPECT_EQ("array: stack underflow", errorOf([&] { arrays.pop(); }));
   arrays.expand(3);
   arrays[2].push(5);
   EXPECT_EQ("array: invalid index 3 (size=3)", errorOf([&] { arrays[3]; }));
   arrays.clear();
   EXPECT_EQ(0, arrays.size());
}

TEST(ArrayTest, AppendStringOfOwnText)
{
   // the appended text lives in the block that the append grows
   Array<char> a;
   a.readString("abcdefgh", true);
   // Each pass doubles the text, 8 * 2^6 = 512 characters plus one terminator. The source ends at
   // the very zero that the append overwrites, so its length must be fixed before copying starts.
   for (int i = 0; i < 6; i++)
      a.appendString(a.data(), true);
   EXPECT_EQ(8 * 64 + 1, a.size());
   std::string expected;
   for (int i = 0; i < 64; i++)
      expected += "abcdefgh";
   EXPECT_EQ(expected, std::string(a.data()));

   Array<char> b;
   b.readString("0123456789", false);
   // The text was stored without a terminator, so a zero is pushed to give the source an end.
   b.push(0);
   b.readString(b.data() + 3, false); // the source lies inside the array
   EXPECT_EQ(std::string("3456789"), std::string(b.data(), b.size()));
}

TEST(ObjArrayTest, PushCopyOfOwnObject)
{
   // the source object lives in the block that the push grows
   struct Big
   {
      int v[16];
      Big()
      {
         for (int k = 0; k < 16; k++)
            v[k] = k * 3;
      }
      // Copies the values out of other, so a source block that is gone too early shows up as wrong
      // numbers in the final check.
      Big(const Big &other)
      {
         memcpy(v, other.v, sizeof(v));
      }
   };
   ObjArray<Big> a;
   a.push();
   for (int i = 0; i < 40; i++)
      a.push(a[i]);
   ASSERT_EQ(41, a.size());
   for (int i = 0; i < 41; i++)
      for (int k = 0; k < 16; k++)
         ASSERT_EQ(k * 3, a[i].v[k]);
}

TEST(ReusableObjArrayTest, KeepsObjectsAcrossClear)
{
   ReusableObjArray<ProbeArray<int>> r;
   ProbeArray<int> &first = r.push();
   for (int i = 0; i < 50; i++)
      first.push(i);
   int reserved = first.reserved();
   r.push().push(1);
   EXPECT_EQ(2, r.size());

   // clear resets the count and leaves the objects alone. Indexing is checked against the 2
   // constructed objects, not against the count.
   r.clear();
   EXPECT_EQ(0, r.size());
   // beyond the count but constructed: still reachable
   EXPECT_EQ(50, r[0].size());
   EXPECT_EQ(1, r[1].size());
   EXPECT_EQ("array: invalid index 2 (size=2)", errorOf([&] { r[2]; }));

   // The object is emptied when it is handed out again, not in clear, and it keeps its reserved
   // memory.
   ProbeArray<int> &again = r.push();
   EXPECT_EQ(&first, &again);
   EXPECT_EQ(0, again.size()); // cleared
   EXPECT_EQ(reserved, again.reserved());
}

namespace
{
   struct ClearTracker
   {
      static std::vector<int> destroyed;
      int id = 0;
      void clear()
      {
      }
      ~ClearTracker()
      {
         destroyed.push_back(id);
      }
   };
   std::vector<int> ClearTracker::destroyed;
} // namespace

TEST(ReusableObjArrayTest, DestroysFirstToLast)
{
   ClearTracker::destroyed.clear();
   {
      ReusableObjArray<ClearTracker> r;
      for (int i = 0; i < 3; i++)
         r.push().id = i;
      // The objects outlive clear; their destructors run when r goes out of scope.
      r.clear();
   }
   EXPECT_EQ(std::vector<int>({0, 1, 2}), ClearTracker::destroyed);
}

TEST(ReusableObjArrayTest, ResizeDropsAndBringsBackEmptied)
{
   ReusableObjArray<ProbeArray<int>> r;
   r.resize(3);
   ASSERT_EQ(3, r.size());
   for (int i = 0; i < 3; i++)
      EXPECT_EQ(0, r[i].size());
   EXPECT_EQ("array: invalid index 3 (size=3)", errorOf([&] { r[3]; }));

   // Gives the three objects 1, 21 and 41 elements, so each can be recognised by its size.
   for (int i = 0; i < 3; i++)
      for (int k = 0; k <= 20 * i; k++)
         r[i].push(k);
   ProbeArray<int> *third = &r[2];
   int third_reserved = third->reserved();

   // shrinking frees nothing: the dropped objects keep contents and memory
   r.resize(1);
   EXPECT_EQ(1, r.size());
   EXPECT_EQ(1, r[0].size());
   EXPECT_EQ(41, r[2].size());

   // growing again brings the same objects back emptied; those kept stay as they were
   r.resize(3);
   EXPECT_EQ(3, r.size());
   EXPECT_EQ(1, r[0].size());
   EXPECT_EQ(0, r[1].size());
   EXPECT_EQ(0, r[2].size());
   EXPECT_EQ(third, &r[2]);
   EXPECT_EQ(third_reserved, third->reserved());

   // past the constructed objects new ones are made; push continues after the count
   r.resize(2);
   r.push().push(7);
   EXPECT_EQ(3, r.size());
   EXPECT_EQ(third, &r[2]);
   EXPECT_EQ(1, r[2].size());
   // Only three objects exist so far, so slots 3 and 4 are newly constructed.
   r.resize(5);
   EXPECT_EQ(5, r.size());
   EXPECT_EQ(0, r[4].size());
   r.resize(0);
   EXPECT_EQ(0, r.size());

   // The message shows the size as passed, -1 without doubling. The element size is computed
   // because it depends on the platform.
   EXPECT_EQ("array: memory to reserve (-1 x " + std::to_string(sizeof(ProbeArray<int>)) +
                 ") is large than allowed threshold",
             errorOf([&] { r.resize(-1); }));
   EXPECT_EQ(0, r.size());
}
