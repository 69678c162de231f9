/*
 * Exercises session ids and the per-session objects looked up by them. _SIDManager is one shared
 * instance that gives a thread its id, hands out ids explicitly and takes them back for reuse.
 * _SessionLocalContainer builds an object on the first access for an id and returns the same one
 * later, whichever thread asks. Ids and containers are shared by all tests in the process, so
 * tests compare ids relative to one another and leave no released ids behind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "foundation/tlscont.h"

using namespace tavrel;

namespace
{
   std::atomic<int> payloads_built{0};

   struct Payload
   {
      Payload()
      {
         payloads_built++;
      }
      std::string text;
   };

   _SessionLocalContainer<Payload> TLSCONT_payload;

   struct Fragile
   {
      static std::atomic<int> attempts;
      // The post-increment makes just the first construction in the process throw; later ones
      // succeed.
      Fragile()
      {
         if (attempts++ == 0)
            throw Exception("first construction fails");
      }
      int value = 7;
   };
   std::atomic<int> Fragile::attempts{0};
   _SessionLocalContainer<Fragile> TLSCONT_fragile;

   _SIDManager &sids()
   {
      return _SIDManager::getInst();
   }
} // namespace

TEST(SIDManagerDeathTest, FreshProcessNumbersThreadsFromZero)
{
   // The threadsafe style runs the binary anew for the child, so ids start from zero there
   // whatever other tests have already used.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_EXIT(
       {
          unsigned long long main_id = sids().getSessionId();
          unsigned long long other_id = 99;
          std::thread t([&] { other_id = sids().getSessionId(); });
          t.join();
          _exit(main_id == 0 && other_id == 1 && sids().getSessionId() == 0 ? 0 : 1);
       },
       ::testing::ExitedWithCode(0), "");
}

TEST(SIDManager, ReleasedIdsAreReusedLastFirst)
{
   unsigned long long a = sids().allocSessionId();
   unsigned long long b = sids().allocSessionId();
   EXPECT_NE(a, b);
   // Released ids form a stack: b goes in first and a second, so a comes out first. With the stack
   // empty again, c is a fresh and larger id.
   sids().releaseSessionId(b);
   sids().releaseSessionId(a);
   EXPECT_EQ(sids().allocSessionId(), a);
   EXPECT_EQ(sids().allocSessionId(), b);
   unsigned long long c = sids().allocSessionId();
   EXPECT_GT(c, b);
   for (unsigned long long id : {c, b, a})
      sids().releaseSessionId(id);
   // drain the stack again for the other tests
   for (int i = 0; i < 3; i++)
      sids().allocSessionId();
}

TEST(SIDManager, DoubleReleaseNeverHandsOneIdOutTwice)
{
   unsigned long long a = sids().allocSessionId();
   sids().releaseSessionId(a);
   sids().releaseSessionId(a);
   unsigned long long first = sids().allocSessionId();
   unsigned long long second = sids().allocSessionId();
   EXPECT_EQ(first, a);
   // Had the second release stacked another copy of a, this allocation would return it and two
   // sessions would share objects.
   EXPECT_NE(second, a);
}

TEST(SIDManager, IdsSetFromOutsideAreSkipped)
{
   // Has to be a fresh id from the counter, which is why earlier tests drain the released ones.
   // With n = 5, the thread claims 7, so the next allocations give 6 and then 8.
   unsigned long long n = sids().allocSessionId();
   // another thread makes n + 2 current before the counter gets there
   std::thread t([n] { sids().setSessionId(n + 2); });
   t.join();
   EXPECT_EQ(sids().allocSessionId(), n + 1);
   EXPECT_EQ(sids().allocSessionId(), n + 3);

   // an id released without ever being handed out is not handed out twice
   unsigned long long stray = n + 10;
   sids().releaseSessionId(stray);
   EXPECT_EQ(sids().allocSessionId(), stray);
   std::set<unsigned long long> later;
   // Twenty allocations carry the counter from n + 4 past n + 10, the point where stray would come
   // up a second time.
   for (int i = 0; i < 20; i++)
      later.insert(sids().allocSessionId());
   EXPECT_EQ(later.count(stray), 0u);
}

TEST(SessionLocalContainer, ObjectsPerSessionAcrossThreadsAndReuse)
{
   unsigned long long id_a = 0, id_b = 0;
   Payload *pa = nullptr, *pb = nullptr;
   std::thread ta([&] {
      id_a = sids().getSessionId();
      pa = &TLSCONT_payload.getLocalCopy();
      pa->text = "A";
   });
   std::thread tb([&] {
      id_b = sids().getSessionId();
      pb = &TLSCONT_payload.getLocalCopy();
      pb->text = "B";
   });
   ta.join();
   tb.join();
   ASSERT_NE(id_a, id_b);
   EXPECT_NE(pa, pb);
   // Both threads have ended, yet their objects remain: they belong to the container and the id,
   // not to the thread.
   EXPECT_EQ(&TLSCONT_payload.getLocalCopy(id_a), pa);
   EXPECT_EQ(TLSCONT_payload.getLocalCopy(id_b).text, "B");

   // releasing the id clears nothing: the next holder of the id gets the
   // same object, contents included
   sids().releaseSessionId(id_a);
   unsigned long long again = sids().allocSessionId();
   // The rest relies on getting id_a back, so the test stops here if another id is returned.
   ASSERT_EQ(again, id_a);
   std::thread tc([&] {
      sids().setSessionId(again);
      EXPECT_EQ(&TLSCONT_payload.getLocalCopy(), pa);
      EXPECT_EQ(TLSCONT_payload.getLocalCopy().text, "A");
   });
   tc.join();

   // a thread switched to another session sees that session's objects
   std::thread td([&] {
      sids().setSessionId(id_b);
      EXPECT_EQ(TLSCONT_payload.getLocalCopy().text, "B");
   });
   td.join();
}

TEST(SessionLocalContainer, NeverAllocatedIdGetsAnObject)
{
   // The id is far above those the counter has reached, so the object is built without any prior
   // allocation.
   Payload &p = TLSCONT_payload.getLocalCopy(1ULL << 40);
   p.text = "far";
   EXPECT_EQ(TLSCONT_payload.getLocalCopy(1ULL << 40).text, "far");
}

TEST(SessionLocalContainer, ConcurrentFirstAccessBuildsOneObject)
{
   // An id no other test uses, so this access is the first one and the counter difference must be
   // exactly 1.
   const unsigned long long id = (1ULL << 41) + 5;
   int built_before = payloads_built.load();
   std::atomic<bool> go{false};
   std::vector<Payload *> seen(8, nullptr);
   std::vector<std::thread> threads;
   for (int i = 0; i < 8; i++)
      threads.emplace_back([&, i] {
         // Spins until all threads have been created, so that their first accesses overlap as
         // closely as possible.
         while (!go.load())
            ;
         seen[i] = &TLSCONT_payload.getLocalCopy(id);
      });
   go = true;
   for (auto &t : threads)
      t.join();
   EXPECT_EQ(payloads_built.load() - built_before, 1);
   for (Payload *p : seen)
      EXPECT_EQ(p, seen[0]);
}

TEST(SessionLocalContainer, FailedConstructionIsRetried)
{
   const unsigned long long id = (1ULL << 42);
   EXPECT_THROW(TLSCONT_fragile.getLocalCopy(id), Exception);
   // The failed attempt must leave no entry for this id; the retry constructs again, which makes
   // two attempts in total.
   EXPECT_EQ(TLSCONT_fragile.getLocalCopy(id).value, 7);
   EXPECT_EQ(Fragile::attempts.load(), 2);
}
