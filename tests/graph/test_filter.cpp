/*
 * Checks Filter, which judges an index by comparing the int at that place in an array with a fixed
 * value. The array is either the caller's, read in place, or the filter's own, made by initAll()
 * or initNone(); hide() and unhide() need the latter. Collecting and counting apply the same test
 * to the vertices or edges that a graph currently holds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/filter.h"
#include "graph/graph.h"
#include "graph/graph_builders.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::addVertices;
using tavrel_test::toVector;
using tavrel_test::messageOf;

TEST(FilterTest, UninitializedFilterRefusesEverything)
{
   Filter f;
   Graph empty;
   Array<int> res;

   EXPECT_EQ("filter: uninitialized", messageOf<Filter::Error>([&] { f.valid(0); }));
   EXPECT_EQ("filter: uninitialized", messageOf<Filter::Error>([&] { f.count(empty); }));
   EXPECT_EQ("filter: uninitialized", messageOf<Filter::Error>([&] { f.collectGraphVertices(empty, res); }));
   EXPECT_EQ("filter: uninitialized", messageOf<Filter::Error>([&] { f.collectGraphEdges(empty, res); }));
}

TEST(FilterTest, ComparisonTypes)
{
   // The flag is the left operand and the value the right one: LESS with 3 accepts index 0 because
   // 1 < 3.
   const int flags[] = {1, 3, 5};
   struct Case
   {
      int type;
      int value;
      std::vector<bool> expected;
   };
   const Case cases[] = {
       {Filter::EQUAL, 3, {false, true, false}},
       {Filter::NOT_EQUAL, 3, {true, false, true}},
       {Filter::LESS, 3, {true, false, false}},
       {Filter::GREATER, 3, {false, false, true}},
   };

   for (const Case &c : cases)
   {
      Filter f(flags, c.type, c.value);
      for (int i = 0; i < 3; i++)
         EXPECT_EQ(c.expected[i], f.valid(i)) << "type " << c.type << " index " << i;
   }

   // The constructor accepts the unknown type; the error comes when valid() has to compare.
   Filter bad(flags, 5, 0);
   EXPECT_EQ("filter: unknown filter type 5", messageOf<Filter::Error>([&] { bad.valid(0); }));
}

TEST(FilterTest, ReadsCallerArrayLive)
{
   int flags[] = {0, 0};
   Filter f;
   f.init(flags, Filter::EQUAL, 0);
   EXPECT_TRUE(f.valid(1));
   // The filter holds on to the caller's array instead of copying it, so that array must outlive
   // the filter.
   flags[1] = 4;
   EXPECT_FALSE(f.valid(1));
}

TEST(FilterTest, HideAndUnhide)
{
   Graph g;
   addVertices(g, 4);
   Array<int> res;

   Filter all;
   all.initAll(4);
   for (int i = 0; i < 4; i++)
      EXPECT_TRUE(all.valid(i));
   all.hide(2);
   EXPECT_FALSE(all.valid(2));
   all.collectGraphVertices(g, res);
   EXPECT_EQ((std::vector<int>{0, 1, 3}), toVector(res));
   EXPECT_EQ(3, all.count(g));
   all.unhide(2);
   EXPECT_EQ(4, all.count(g));
   // The own flags do not grow on demand: an index past the size given to initAll() is an error.
   EXPECT_THROW(all.hide(4), ArrayError);

   Graph g3;
   addVertices(g3, 3);
   Filter none;
   none.initNone(3);
   EXPECT_EQ(0, none.count(g3));
   none.unhide(1);
   EXPECT_EQ(1, none.count(g3));
   EXPECT_TRUE(none.valid(1));
   none.hide(1);
   EXPECT_FALSE(none.valid(1));
}

TEST(FilterTest, HideNeedsOwnFlags)
{
   const char *msg = "filter: can not hide() without initAll() or initNone()";

   Filter empty;
   // With size 0 there are no own flags to change, so hide() answers as if initAll() had not been
   // called, not with an index error.
   empty.initAll(0);
   EXPECT_EQ(msg, messageOf<Filter::Error>([&] { empty.hide(0); }));

   const int flags[] = {0, 0, 0};
   Filter caller(flags, Filter::EQUAL, 0);
   EXPECT_EQ(msg, messageOf<Filter::Error>([&] { caller.hide(0); }));
   EXPECT_EQ(msg, messageOf<Filter::Error>([&] { caller.unhide(0); }));

   // Re-pointing a filter at a caller's array drops its own flags.
   Filter own;
   own.initAll(3);
   own.init(flags, Filter::EQUAL, 0);
   EXPECT_EQ(msg, messageOf<Filter::Error>([&] { own.hide(1); }));
}

TEST(FilterTest, CollectSkipsHoles)
{
   Graph g;
   addVertices(g, 4);
   g.addEdge(0, 1); // 0
   g.addEdge(1, 2); // 1
   g.addEdge(2, 3); // 2
   g.addEdge(3, 0); // 3
   g.removeEdge(1);
   g.removeVertex(2); // frees edge 2 too

   // Every flag passes, so whatever is absent from the results is absent because its slot is a
   // hole.
   const int flags[] = {1, 1, 1, 1};
   Filter f(flags, Filter::EQUAL, 1);
   Array<int> res;
   f.collectGraphEdges(g, res);
   EXPECT_EQ((std::vector<int>{0, 3}), toVector(res));
   // Reuses res, which still holds edge indices; collecting replaces the old content.
   f.collectGraphVertices(g, res);
   EXPECT_EQ((std::vector<int>{0, 1, 3}), toVector(res));
   EXPECT_EQ(3, f.count(g));
}
