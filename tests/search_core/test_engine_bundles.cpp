// The molecule and reaction engine bundles: their per-session registries,
// the search context each binds, the ids in ascending order, and the three
// gets of a core session binding from many threads at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tlscont.h"
#include "search_core/navlo_context.h"
#include "search_core/tekro_context.h"
#include "search_core/zelto_context.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;
using tavrel_test::inFreshSession;

namespace
{
   template <typename Bundle> struct Names;
   template <> struct Names<NavloContext>
   {
      static constexpr const char *prefix = "navlo context";
   };
   template <> struct Names<TekroContext>
   {
      static constexpr const char *prefix = "tekro context";
   };

   template <typename Bundle> class EngineBundle : public ::testing::Test
   {
   };
   using BundleTypes = ::testing::Types<NavloContext, TekroContext>;
   TYPED_TEST_SUITE(EngineBundle, BundleTypes);

   std::vector<int> idsInOrder(int (*begin)(), int (*next)(int), int (*end)())
   {
      std::vector<int> res;
      for (int id = begin(); id < end() && res.size() < 100; id = next(id))
         res.push_back(id);
      return res;
   }
} // namespace

TYPED_TEST(EngineBundle, Registry)
{
   using B = TypeParam;
   struct Case
   {
      const char *name;
      std::vector<int> created; // in this order, through get
      int begin, end;
      std::vector<int> visited;          // begin, next, ... below end
      std::vector<std::pair<int, int>> next; // id -> next(id)
   };
   const std::vector<Case> cases = {
       {"none", {}, 0, 0, {}, {{0, 0}, {5, 0}}},
       {"one", {3}, 3, 4, {3}, {{3, 4}, {0, 3}}},
       {"2, 9, 4", {2, 9, 4}, 2, 10, {2, 4, 9}, {{2, 4}, {4, 9}, {9, 10}, {50, 10}, {-7, 2}, {3, 4}}},
       {"again an existing one", {6, 1, 6}, 1, 7, {1, 6}, {{1, 6}, {6, 7}}},
       {"negative ids", {-3, 0, 2}, -3, 3, {-3, 0, 2}, {{-3, 0}, {-1, 0}}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      inFreshSession([&] {
         std::map<int, B *> made;
         for (int id : c.created)
         {
            B *bundle = B::get(id);
            ASSERT_NE(bundle, nullptr);
            if (made.count(id) != 0)
            {
               EXPECT_EQ(bundle, made[id]);
            }
            made[id] = bundle;
            // bound to the session's context of that id, the one get gives
            EXPECT_EQ(&bundle->context, ZeltoContext::_get(id));
            EXPECT_EQ(bundle->context.id, id);
         }
         EXPECT_EQ(B::begin(), c.begin);
         EXPECT_EQ(B::end(), c.end);
         EXPECT_EQ(idsInOrder(&B::begin, &B::next, &B::end), c.visited);
         for (const auto &n : c.next)
            EXPECT_EQ(B::next(n.first), n.second) << "next(" << n.first << ")";
         for (const auto &m : made)
         {
            EXPECT_EQ(B::existing(m.first), m.second);
            EXPECT_EQ(B::_get(m.first), m.second);
         }

         // lookups of an unknown id create nothing, of either registry
         EXPECT_EQ(B::_get(5), nullptr);
         EXPECT_EQ(errorOf([] { B::existing(5); }), std::string(Names<B>::prefix) + ": context #5 not found");
         EXPECT_EQ(ZeltoContext::_get(5), nullptr);
         EXPECT_EQ(B::end(), c.end);
      });
   }
}

TYPED_TEST(EngineBundle, ContextCreatedWithTheBundleIsTheSessionsContext)
{
   using B = TypeParam;
   inFreshSession([] {
      ASSERT_EQ(ZeltoContext::_get(3), nullptr);
      B *bundle = B::get(3);
      ZeltoContext *ctx = ZeltoContext::_get(3);
      ASSERT_NE(ctx, nullptr);
      EXPECT_EQ(ZeltoContext::get(3), ctx);
      EXPECT_EQ(&bundle->context, ctx);

      // the other kind of bundle binds the same context: configuration
      // written once applies to both
      EXPECT_EQ(&NavloContext::get(3)->context, ctx);
      EXPECT_EQ(&TekroContext::get(3)->context, ctx);

      // a context that exists first is the one a new bundle binds
      ZeltoContext *eight = ZeltoContext::get(8);
      EXPECT_EQ(&B::get(8)->context, eight);
   });
}

TYPED_TEST(EngineBundle, RemoveKeepsTheOthersInOrder)
{
   using B = TypeParam;
   inFreshSession([] {
      std::vector<B *> made;
      for (int id : {5, 1, 7, 3})
         made.push_back(B::get(id));
      ZeltoContext *seven = ZeltoContext::_get(7);
      B::remove(7);
      B::remove(42);
      EXPECT_EQ(B::_get(7), nullptr);
      EXPECT_EQ(B::_get(5), made[0]);
      EXPECT_EQ(B::_get(1), made[1]);
      EXPECT_EQ(B::_get(3), made[3]);
      EXPECT_EQ(idsInOrder(&B::begin, &B::next, &B::end), (std::vector<int>{1, 3, 5}));
      // the context stays in its own registry; a new bundle binds it again
      EXPECT_EQ(ZeltoContext::_get(7), seven);
      EXPECT_EQ(&B::get(7)->context, seven);
   });
}

TYPED_TEST(EngineBundle, SessionsHaveTheirOwnBundles)
{
   using B = TypeParam;
   B *mine = nullptr, *theirs = nullptr;
   ZeltoContext *my_ctx = nullptr;
   inFreshSession([&] {
      mine = B::get(0);
      my_ctx = ZeltoContext::get(0);
   });
   inFreshSession([&] {
      EXPECT_EQ(B::_get(0), nullptr);
      EXPECT_EQ(B::begin(), 0);
      EXPECT_EQ(B::end(), 0);
      theirs = B::get(0);
   });
   EXPECT_NE(mine, theirs);
   EXPECT_EQ(&mine->context, my_ctx);
   EXPECT_NE(&mine->context, &theirs->context);
}

TEST(EngineBundles, ReactionBundleMapperHasItsOwnOptions)
{
   inFreshSession([] {
      TekroContext *bundle = TekroContext::get(0);
      bundle->context.treat_x_as_pseudoatom.set(true);
      bundle->context.ignore_closing_bond_direction_mismatch.set(true);
      EXPECT_FALSE(bundle->aam.treat_x_as_pseudoatom);
      EXPECT_FALSE(bundle->aam.ignore_closing_bond_direction_mismatch);
   });
}

// A core session binding: the context, the molecule bundle and the reaction
// bundle of one id, in this order, from many sessions at once, and from
// several threads sharing one session. Run under ThreadSanitizer as well:
// the bundle lock is taken before the context lock, never the other way.
TEST(EngineBundles, BindingFromManyThreadsAtOnce)
{
   const int kThreads = 8, kIds = 12, kRounds = 40;

   // separate sessions
   std::vector<std::thread> threads;
   std::atomic<int> bad(0);
   for (int t = 0; t < kThreads; t++)
      threads.emplace_back([&, t] {
         _SIDManager &sids = _SIDManager::getInst();
         sids.setSessionId(sids.allocSessionId());
         std::mt19937 rng(t);
         for (int r = 0; r < kRounds; r++)
         {
            int id = (int)(rng() % kIds);
            ZeltoContext *ctx;
            NavloContext *navlo;
            TekroContext *tekro;
            // the core's order, and the bundles first: a bundle creates the
            // context under its own lock
            if (r % 2 == 0)
            {
               ctx = ZeltoContext::get(id);
               navlo = NavloContext::get(id);
               tekro = TekroContext::get(id);
            }
            else
            {
               tekro = TekroContext::get(id);
               navlo = NavloContext::get(id);
               ctx = ZeltoContext::get(id);
            }
            if (&navlo->context != ctx || &tekro->context != ctx || ctx->id != id)
               bad++;
            NavloContext::next(id);
            TekroContext::end();
         }
      });
   for (std::thread &t : threads)
      t.join();
   EXPECT_EQ(bad.load(), 0);

   // one session shared by every thread: each id gets one bundle of each
   // kind, whoever asks first
   unsigned long long shared = _SIDManager::getInst().allocSessionId();
   std::vector<std::vector<const void *>> seen(kThreads);
   threads.clear();
   for (int t = 0; t < kThreads; t++)
      threads.emplace_back([&, t] {
         _SIDManager::getInst().setSessionId(shared);
         std::vector<int> ids;
         for (int i = 0; i < kIds; i++)
            ids.push_back(i);
         std::shuffle(ids.begin(), ids.end(), std::mt19937(100 + t));
         std::vector<const void *> &mine = seen[t];
         mine.assign(3 * kIds, nullptr);
         for (int id : ids)
         {
            TekroContext *tekro = TekroContext::get(id);
            NavloContext *navlo = NavloContext::get(id);
            mine[3 * id] = ZeltoContext::get(id);
            mine[3 * id + 1] = navlo;
            mine[3 * id + 2] = tekro;
            if (&navlo->context != mine[3 * id] || &tekro->context != mine[3 * id])
               bad++;
         }
      });
   for (std::thread &t : threads)
      t.join();
   EXPECT_EQ(bad.load(), 0);
   for (int t = 1; t < kThreads; t++)
      EXPECT_EQ(seen[t], seen[0]) << "thread " << t;

   inFreshSession([&] {
      _SIDManager::getInst().setSessionId(shared);
      EXPECT_EQ(idsInOrder(&NavloContext::begin, &NavloContext::next, &NavloContext::end).size(), (size_t)kIds);
      EXPECT_EQ(idsInOrder(&TekroContext::begin, &TekroContext::next, &TekroContext::end).size(), (size_t)kIds);
   });
}
