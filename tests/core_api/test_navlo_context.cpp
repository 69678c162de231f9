/*
 * Checks that a bundle and the context of the same id are one pair, that ids are walked in
 * ascending order, and that sessions do not share bundles. The first two tests need the session to
 * start with no ids in use.
 */
#include <gtest/gtest.h>

#include "search_core/navlo_context.h"
#include "search_core/zelto_context.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::inFreshSession;

TEST(NavloContext, BundleAndContextOfOneId)
{
   inFreshSession([] {
      // _get only looks up, so both null checks must come before get(3), which creates the pair.
      EXPECT_EQ(NavloContext::_get(3), nullptr);
      EXPECT_EQ(ZeltoContext::_get(3), nullptr);
      NavloContext *bundle = NavloContext::get(3);
      ASSERT_NE(bundle, nullptr);
      // the context was created with the bundle and is the one get returns
      EXPECT_EQ(ZeltoContext::_get(3), &bundle->context);
      EXPECT_EQ(ZeltoContext::get(3), &bundle->context);
      EXPECT_EQ(NavloContext::get(3), bundle);
      EXPECT_EQ(NavloContext::existing(3), bundle);

      // a context that exists first is the one the bundle binds
      ZeltoContext *five = ZeltoContext::get(5);
      EXPECT_EQ(&NavloContext::get(5)->context, five);

      EXPECT_EQ(tavrel_test::errorOf([] { NavloContext::existing(8); }), "navlo context: context #8 not found");
   });
}

TEST(NavloContext, IdsInAscendingOrder)
{
   inFreshSession([] {
      EXPECT_EQ(NavloContext::begin(), 0);
      EXPECT_EQ(NavloContext::end(), 0);
      // Created out of order, so the ascending walk below can not come from creation order.
      for (int id : {2, 9, 4})
         NavloContext::get(id);
      EXPECT_EQ(NavloContext::begin(), 2);
      EXPECT_EQ(NavloContext::next(2), 4);
      EXPECT_EQ(NavloContext::next(4), 9);
      // One past the highest id, 9 + 1; next gives the same value once no higher id is left, even
      // from the unused 50.
      EXPECT_EQ(NavloContext::end(), 10);
      EXPECT_EQ(NavloContext::next(9), 10);
      EXPECT_EQ(NavloContext::next(50), 10);
      NavloContext::remove(4);
      EXPECT_EQ(NavloContext::next(2), 9);
      EXPECT_EQ(NavloContext::_get(4), nullptr);
   });
}

TEST(NavloContext, SessionsHaveTheirOwnBundles)
{
   // Id 0 both times, so only the session differs.
   NavloContext *mine = nullptr, *theirs = nullptr;
   inFreshSession([&] { mine = NavloContext::get(0); });
   inFreshSession([&] { theirs = NavloContext::get(0); });
   EXPECT_NE(mine, theirs);
   EXPECT_NE(&mine->context, &theirs->context);
}
