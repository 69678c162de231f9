/*
 * Exercises linked lists whose nodes sit in a pool and are named by integer index, so an index
 * stays usable while other nodes come and go. Several lists may draw nodes from one pool, and
 * freed slots are handed out again, last freed first. The Tracker type logs its id on destruction,
 * which makes the order of destruction visible through one static vector that the test empties
 * between steps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/list.h"
#include "foundation/obj_list.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;

namespace
{

   std::vector<int> items(const List<int> &l)
   {
      std::vector<int> res;
      for (int i = l.begin(); i != l.end(); i = l.next(i))
         res.push_back(l[i]);
      return res;
   }

   struct Tracker
   {
      static std::vector<int> destroyed;
      int id = 0;
      ~Tracker()
      {
         destroyed.push_back(id);
      }
   };
   std::vector<int> Tracker::destroyed;
} // namespace

TEST(ListTest, InsertAndRemoveKeepOrder)
{
   List<int> l;
   EXPECT_EQ(l.end(), l.begin());
   int a = l.add(1);
   int c = l.add(3);
   l[l.insertAfter(a)] = 2;
   l[l.insertBefore(a)] = 0;
   l[l.insertAfter(c)] = 4; // new tail
   EXPECT_EQ(std::vector<int>({0, 1, 2, 3, 4}), items(l));
   EXPECT_EQ(5, l.size());

   l.remove(a);
   EXPECT_EQ(std::vector<int>({0, 2, 3, 4}), items(l));
   // The first add took slot 0, hence the number in the message. The failed second removal must
   // leave the size at 4.
   EXPECT_EQ("pool: access to unused element 0", errorOf([&] { l.remove(a); }));
   EXPECT_EQ(4, l.size());

   l.remove(l.begin()); // head
   l.remove(l.tail());  // tail
   EXPECT_EQ(std::vector<int>({2, 3}), items(l));
   l[l.insertBefore(l.begin())] = 1; // new head
   EXPECT_EQ(std::vector<int>({1, 2, 3}), items(l));
}

TEST(ListTest, SharedPool)
{
   Pool<List<int>::Elem> pool;
   List<int> a(pool), b(pool);
   a.add(10);
   b.add(20);
   a.add(11);
   int b2 = b.add(21);
   b.add(22);
   EXPECT_EQ(5, a.end()); // the end moves with the other list's growth
   EXPECT_EQ(std::vector<int>({10, 11}), items(a));
   EXPECT_EQ(std::vector<int>({20, 21, 22}), items(b));

   // The adds took slots 0 to 4 in turn, so b owns 1, 3 and 4. Clearing frees 4, 3, 1, and the
   // next two adds to a receive 1 and then 3.
   int b_head = b.begin();
   b.clear(); // frees tail to head, so the head slot is reused first
   EXPECT_EQ(0, b.size());
   EXPECT_EQ(b.end(), b.begin());
   EXPECT_EQ(std::vector<int>({10, 11}), items(a));
   EXPECT_EQ(b_head, a.add(12));
   EXPECT_EQ(b2, a.add(13));
   EXPECT_EQ(std::vector<int>({10, 11, 12, 13}), items(a));
}

TEST(ObjListTest, DestroysTailToHead)
{
   Pool<ObjList<Tracker>::Elem> pool;
   Tracker::destroyed.clear();
   {
      ObjList<Tracker> l(pool);
      for (int i = 0; i < 3; i++)
         l[l.add()].id = i;
      // The list now reads 0, 7, 1, 2. Removing the head logs 0, and the clear from the tail logs
      // 2, 1, 7.
      l[l.insertAfter(l.begin())].id = 7;
      l.remove(l.begin());
      EXPECT_EQ(std::vector<int>({0}), Tracker::destroyed);
      Tracker::destroyed.clear();
      l.clear();
      EXPECT_EQ(std::vector<int>({2, 1, 7}), Tracker::destroyed);
      EXPECT_EQ(0, pool.size());
      l[l.add()].id = 5;
      // Emptied while the item with id 5 is still alive, so what is logged next comes from the
      // list's own destructor.
      Tracker::destroyed.clear();
   }
   EXPECT_EQ(std::vector<int>({5}), Tracker::destroyed);
   EXPECT_EQ(0, pool.size());
}

TEST(ListTest, AddCopyOfOwnItem)
{
   // the item lives in the node pool that the add grows
   struct Big
   {
      int v[16];
   };
   List<Big> l;
   Big b;
   for (int i = 0; i < 16; i++)
      b.v[i] = i * 7;
   int first = l.add(b);
   int last = first;
   // Each add copies the copy made before it, so an item damaged while the pool grows would spread
   // to the later ones.
   for (int i = 0; i < 40; i++)
      last = l.add(l[last]);
   EXPECT_EQ(41, l.size());
   for (int i = l.begin(); i != l.end(); i = l.next(i))
      for (int k = 0; k < 16; k++)
         ASSERT_EQ(k * 7, l[i].v[k]);
}
