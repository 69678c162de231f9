/*
 * Exercises three index-based containers that hand out slot numbers, checking that a freed slot is
 * found again and that destruction happens exactly when a slot is emptied. Pool tests use plain
 * integers and look at numbering, iteration and error texts. The ObjPool and PtrPool tests store
 * Tracker objects, whose destructor appends to one static list shared by both tests, so that list
 * has to be cleared before each stretch being measured.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/obj_pool.h"
#include "foundation/pool.h"
#include "foundation/ptr_pool.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;

namespace
{

   // Collects the occupied indices in ascending order by walking begin(), next() and end(); freed
   // slots are skipped, so gaps in the result show where they lie.
   template <typename P> std::vector<int> slots(const P &p)
   {
      std::vector<int> res;
      for (int i = p.begin(); i != p.end(); i = p.next(i))
         res.push_back(i);
      return res;
   }

   struct Tracker
   {
      static std::vector<int> destroyed;
      int id;
      Tracker() : id(-1)
      {
      }
      explicit Tracker(int i) : id(i)
      {
      }
      virtual ~Tracker()
      {
         destroyed.push_back(id);
      }
   };
   std::vector<int> Tracker::destroyed;
} // namespace

TEST(PoolTest, NewAndEmptied)
{
   Pool<int> p;
   EXPECT_EQ(0, p.size());
   EXPECT_EQ(0, p.begin());
   EXPECT_EQ(0, p.end());

   for (int i = 0; i < 3; i++)
      EXPECT_EQ(i, p.add());
   // Freeing 0, 2, 1 leaves size 0 but three slots still exist, which is why begin() meets end()
   // at 3 and not at 0.
   p.remove(0);
   p.remove(2);
   p.remove(1);
   EXPECT_EQ(0, p.size());
   EXPECT_EQ(3, p.begin());
   EXPECT_EQ(3, p.end());
   EXPECT_EQ(1, p.add()); // removed last, reused first
}

TEST(PoolTest, ReuseOrderIsLastFreedFirst)
{
   Pool<int> p;
   for (int i = 0; i < 10; i++)
      p[p.add()] = i * 10;
   p.remove(3);
   p.remove(7);
   p.remove(5);
   EXPECT_EQ(std::vector<int>({0, 1, 2, 4, 6, 8, 9}), slots(p));
   // The freed slots come back as a stack: removed 3, 7, 5, returned 5, 7, 3. With none left, the
   // fourth add() extends the pool to index 10.
   EXPECT_EQ(5, p.add());
   EXPECT_EQ(7, p.add());
   EXPECT_EQ(3, p.add());
   EXPECT_EQ(10, p.add());
   EXPECT_EQ(11, p.size());
   EXPECT_EQ(90, p[9]); // other elements untouched
}

TEST(PoolTest, Errors)
{
   Pool<int> p;
   p.add();
   p.add();
   p.remove(1);
   EXPECT_EQ("pool: trying to remove unused element #1", errorOf([&] { p.remove(1); }));
   EXPECT_EQ(1, p.size());
   EXPECT_EQ(1, p.add()); // the failed remove changed nothing
   EXPECT_EQ("array: invalid index 2 (size=2)", errorOf([&] { p.at(2); }));
   EXPECT_EQ("array: invalid index -1 (size=2)", errorOf([&] { p[-1]; }));
   EXPECT_EQ("array: invalid index 5 (size=2)", errorOf([&] { p.remove(5); }));
   EXPECT_EQ("array: invalid index 2 (size=2)", errorOf([&] { p.hasElement(2); }));
   p.remove(0);
   EXPECT_FALSE(p.hasElement(0));
   EXPECT_TRUE(p.hasElement(1));
   // Index 0 lies inside the array but its slot is free, so the message differs from the range
   // error that index 2 gives.
   EXPECT_EQ("pool: access to unused element 0", errorOf([&] { p.at(0); }));
   const Pool<int> &cp = p;
   EXPECT_EQ("pool: access to unused element 0", errorOf([&] { cp[0]; }));
}

TEST(PoolTest, ClearRestartsAtZero)
{
   Pool<int> p;
   for (int i = 0; i < 5; i++)
      p.add();
   p.remove(1);
   p.remove(3);
   // Clearing drops the free list too: slot 3 was freed last, yet the next add() gives 0.
   p.clear();
   EXPECT_EQ(0, p.size());
   EXPECT_EQ(0, p.end());
   EXPECT_EQ(0, p.add());
   EXPECT_EQ(1, p.add());
}

TEST(ObjPoolTest, ConstructsAndDestroys)
{
   Tracker::destroyed.clear();
   {
      ObjPool<Tracker> p;
      for (int i = 0; i < 4; i++)
         EXPECT_EQ(i, p.add(i));
      p.remove(1);
      EXPECT_EQ(std::vector<int>({1}), Tracker::destroyed);
      EXPECT_EQ("pool: access to unused element 1", errorOf([&] { p.remove(1); }));
      EXPECT_EQ(1u, Tracker::destroyed.size());
      EXPECT_EQ(1, p.add()); // default-constructed in the freed slot
      EXPECT_EQ(-1, p[1].id);
      Tracker::destroyed.clear();
      p.clear(); // ascending slot order
      // The -1 in second place is the default-constructed object that took over slot 1.
      EXPECT_EQ(std::vector<int>({0, -1, 2, 3}), Tracker::destroyed);
      p.add(9);
      Tracker::destroyed.clear();
   }
   EXPECT_EQ(std::vector<int>({9}), Tracker::destroyed);
}

TEST(PtrPoolTest, OwnsAndSkipsNull)
{
   Tracker::destroyed.clear();
   {
      PtrPool<Tracker> p;
      p.add(new Tracker(0));
      // A null pointer still occupies slot 1 and counts towards size().
      int nul = p.add(nullptr);
      p.add(new Tracker(2));
      p.remove(nul); // frees the slot, deletes nothing
      EXPECT_TRUE(Tracker::destroyed.empty());
      EXPECT_EQ(2, p.size());
      EXPECT_EQ(1, p.add(nullptr));
      EXPECT_EQ(2, p[2]->id);
      p.clear();
      EXPECT_EQ(std::vector<int>({0, 2}), Tracker::destroyed);
      EXPECT_EQ(0, p.end());
      p.add(new Tracker(5));
      // Clearing the log here leaves just what the pool's own destructor deletes at the closing
      // brace.
      Tracker::destroyed.clear();
   }
   EXPECT_EQ(std::vector<int>({5}), Tracker::destroyed);
}
