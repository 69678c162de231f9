/*
 * Tests pools that lend out long-lived objects and take them back without clearing them, and a
 * static holder that builds its object on first use. Locals and members borrow through macros, and
 * a guard returns the object when its scope ends. Because contents survive, a borrower that needs
 * an empty array must clear it first. The tests compare addresses to see which object was lent,
 * covering recursion, the order of reuse, several threads and a pool that dies before its guard.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "foundation/array.h"
#include "foundation/reusable_obj.h"

using namespace tavrel;

namespace
{
   typedef _ReusableVariablesPool<Array<int>> IntArrayPool;

   // A recursive function with a pooled local; records the object of each level.
   IntArrayPool *recursionPool = nullptr;

   // Each level keeps its object on loan while it calls the next one, so a depth of 4 needs five
   // objects at the same time.
   void recurse(int depth, std::vector<Array<int> *> &seen)
   {
      TAVREL_POOL_LOCAL(Array<int>, work);
      // The macro also declares a name for the pool itself, which is kept so that the test can
      // read its counts after the recursion ends.
      recursionPool = _POOL_work.ptr();
      work.clear();
      work.push(depth);
      seen.push_back(&work);
      if (depth > 0)
         recurse(depth - 1, seen);
      EXPECT_EQ(1, work.size()); // no deeper level touched this one
      EXPECT_EQ(depth, work[0]);
   }

   Array<int> *borrowAndWrite(int value)
   {
      TAVREL_POOL_LOCAL(Array<int>, buf);
      Array<int> *addr = &buf;
      // deliberately not cleared: shows what the previous user left
      buf.push(value);
      // The address outlives the call because the object belongs to the pool; the scope's end
      // merely hands it back.
      return addr;
   }

   int lastSize(int value)
   {
      TAVREL_POOL_LOCAL(Array<int>, buf2);
      // Read before clearing, the size tells how much the previous borrower left behind.
      int old = buf2.size();
      buf2.clear();
      buf2.push(value);
      return old;
   }

   class Holder
   {
   public:
      Holder() : TAVREL_POOL_MEMBER_INIT(_edges), TAVREL_POOL_MEMBER_INIT(core_1)
      {
      }

      TAVREL_POOL_MEMBER(Array<int>, _edges);
      TAVREL_POOL_MEMBER(Array<int>, core_1);
   };
} // namespace

TEST(ReusableObjTest, RecursionGetsDistinctObjects)
{
   std::vector<Array<int> *> seen;
   recurse(4, seen);
   ASSERT_EQ(5u, seen.size());
   EXPECT_EQ(5u, std::set<Array<int> *>(seen.begin(), seen.end()).size());
   ASSERT_NE(nullptr, recursionPool);
   EXPECT_EQ(5, recursionPool->objectCount());
   EXPECT_EQ(5, recursionPool->vacantCount());

   // a shallower second run creates nothing new
   seen.clear();
   recurse(2, seen);
   // Depth 2 needs three objects and finds five vacant, so the count stays at 5.
   EXPECT_EQ(5, recursionPool->objectCount());
}

TEST(ReusableObjTest, ComesBackWithOldContents)
{
   Array<int> *first = borrowAndWrite(7);
   Array<int> *second = borrowAndWrite(8);
   EXPECT_EQ(first, second);
   // Both calls got the same array, which now holds 7 and then 8.
   EXPECT_EQ(2, second->size());
   EXPECT_EQ(7, (*second)[0]);

   EXPECT_EQ(0, lastSize(1));
   EXPECT_EQ(1, lastSize(2));
}

TEST(ReusableObjTest, LastReturnedIsLentFirst)
{
   static ThreadSafeStaticObj<IntArrayPool> pool;
   IntArrayPool &p = pool.ref();
   // getVacant() returns the object and writes its index here; release() needs that index.
   int ia, ib, ic;
   Array<int> *a = &p.getVacant(ia);
   Array<int> *b = &p.getVacant(ib);
   Array<int> *c = &p.getVacant(ic);
   EXPECT_EQ(0, ia);
   EXPECT_EQ(1, ib);
   EXPECT_EQ(2, ic);
   p.release(ia);
   p.release(ib);
   p.release(ic);
   int i1, i2, i3;
   // Released as a, b, c and lent as c, b, a: the vacant list works as a stack.
   EXPECT_EQ(c, &p.getVacant(i1));
   EXPECT_EQ(b, &p.getVacant(i2));
   EXPECT_EQ(a, &p.getVacant(i3));
   EXPECT_EQ(3, p.objectCount());
   {
      // guards give back on scope exit
      _ReusableVariablesAutoRelease<Array<int>> g1, g2, g3;
      // From here the guard gives the index back at the closing brace, so there must be no
      // release() call for it as well.
      g1.init(&p, i1);
      g2.init(&p, i2);
      g3.init(&p, i3);
   }
   EXPECT_EQ(3, p.vacantCount());
}

namespace
{
   // Raw aligned storage lets the test run the destructor by hand while the memory stays in place
   // for the guard that still points to it.
   alignas(IntArrayPool) unsigned char dead_pool_storage[sizeof(IntArrayPool)];

   // out of line, as the exit-time destruction of a static pool is
   [[gnu::noinline]] void destroyPool(IntArrayPool *p)
   {
      p->~IntArrayPool();
   }
} // namespace

TEST(ReusableObjTest, EmptyGuardAndDeadPool)
{
   {
      // A guard that was not given a pool has nothing to return.
      _ReusableVariablesAutoRelease<Array<int>> empty;
   }
   // a guard outliving its pool's destructor (process exit) does nothing
   IntArrayPool *p = new (dead_pool_storage) IntArrayPool();
   {
      _ReusableVariablesAutoRelease<Array<int>> guard;
      int idx;
      p->getVacant(idx);
      guard.init(p, idx);
      // The pool ends while the guard is still in scope; at the brace the guard has to notice that
      // isValid() is false and leave the pool alone.
      destroyPool(p);
      EXPECT_FALSE(p->isValid());
   }
}

TEST(ReusableObjTest, MemberPools)
{
   Array<int> *edges_first;
   {
      Holder h1;
      Holder h2;
      EXPECT_NE(&h1._edges, &h2._edges);
      EXPECT_NE(&h1.core_1, &h2.core_1);
      EXPECT_NE((void *)&h1._edges, (void *)&h1.core_1);
      h1._edges.clear();
      h1._edges.push(42);
      edges_first = &h1._edges;
      (void)Holder::_GET__edges_REF; // getter names follow the member names
      (void)Holder::_GET_core_1_REF;
   }
   Holder h3; // h1 was destroyed after h2, so its objects are lent first
   EXPECT_EQ(edges_first, &h3._edges);
   ASSERT_EQ(1, h3._edges.size());
   EXPECT_EQ(42, h3._edges[0]);
}

TEST(ReusableObjTest, ThreadsGetDistinctObjects)
{
   std::atomic<int> ready(0);
   std::vector<Array<int> *> addrs(4, nullptr);
   std::vector<std::thread> threads;
   for (int t = 0; t < 4; t++)
      threads.emplace_back([&, t] {
         TAVREL_POOL_LOCAL(Array<int>, mine);
         mine.clear();
         addrs[t] = &mine;
         ready++;
         // Wait until all four threads hold an object. Without this a thread could finish early
         // and its object could be lent again, which would make two addresses equal.
         while (ready.load() < 4)
            std::this_thread::yield();
         for (int i = 0; i < 1000; i++)
            mine.push(t);
         for (int i = 0; i < mine.size(); i++)
            if (mine[i] != t)
               ADD_FAILURE() << "another thread wrote into this object";
      });
   for (auto &th : threads)
      th.join();
   EXPECT_EQ(4u, std::set<Array<int> *>(addrs.begin(), addrs.end()).size());
}

namespace
{
   struct Built
   {
      static std::atomic<int> constructions;
      int value;
      Built() : value(11)
      {
         constructions++;
      }
   };
   std::atomic<int> Built::constructions(0);
   ThreadSafeStaticObj<Built> built_static;
} // namespace

TEST(ThreadSafeStaticObjTest, BuiltOnceUnderContention)
{
   std::vector<std::thread> threads;
   std::vector<Built *> got(8, nullptr);
   // Eight threads may race for the first ptr() call; one construction and one shared address are
   // expected. Each thread writes its own element of the vector, so no lock is needed.
   for (int t = 0; t < 8; t++)
      threads.emplace_back([&, t] { got[t] = built_static.ptr(); });
   for (auto &th : threads)
      th.join();
   EXPECT_EQ(1, Built::constructions.load());
   for (Built *b : got)
   {
      ASSERT_EQ(got[0], b);
      EXPECT_EQ(11, b->value);
   }
}
