/*
 * Checks how StringPool hands out integer indices for stored strings, reuses removed slots, and
 * reports bad indices or a null string. Errors are compared by their message text, obtained
 * through errorOf.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/string_pool.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;

namespace
{

   // Walks from begin to end with next, which steps over removed slots, so the result lists live
   // indices in ascending order.
   std::vector<int> indices(const StringPool &p)
   {
      std::vector<int> res;
      for (int i = p.begin(); i != p.end(); i = p.next(i))
         res.push_back(i);
      return res;
   }
} // namespace

TEST(StringPoolTest, IndicesAndReuse)
{
   StringPool p;
   EXPECT_EQ(p.end(), p.begin());
   EXPECT_EQ(0, p.add("zero"));
   EXPECT_EQ(1, p.add("one"));
   EXPECT_EQ(2, p.add("two"));
   p.remove(1);
   EXPECT_EQ(std::vector<int>({0, 2}), indices(p));
   EXPECT_EQ(2, p.size());
   EXPECT_EQ(1, p.add("uno"));
   EXPECT_STREQ("uno", p.at(1));

   // Taken before clear so the address can be compared afterwards: slot 0 keeps its buffer, and
   // "z" is shorter than "zero".
   const char *old_zero = p.at(0);
   p.clear();
   EXPECT_EQ(0, p.size());
   EXPECT_EQ(0, p.add("z")); // fits in the old buffer: same memory
   EXPECT_EQ(old_zero, p.at(0));
   EXPECT_STREQ("z", p.at(0));
}

TEST(StringPoolTest, AddForms)
{
   StringPool p;
   int e = p.add(0);
   EXPECT_EQ(0, p.at(e)[0]);

   int s = p.add(3);
   // Copies no terminator; add(3) must already have placed one after the third character.
   memcpy(p.at(s), "abc", 3);
   EXPECT_STREQ("abc", p.at(s));

   Array<char> text;
   text.readString("xy", false);
   EXPECT_STREQ("xy", p.at(p.add(text)));
}

TEST(StringPoolTest, Errors)
{
   StringPool p;
   p.add("a");
   p.add("b");
   p.remove(0);
   EXPECT_EQ("pool: access to unused element 0", errorOf([&] { p.at(0); }));
   EXPECT_EQ("pool: trying to remove unused element #0", errorOf([&] { p.remove(0); }));
   // Slots are counted here, including the removed one, so the message says 2 although p.size() is
   // 1.
   EXPECT_EQ("array: invalid index 2 (size=2)", errorOf([&] { p.at(2); }));
   EXPECT_EQ("array: invalid index -1 (size=2)", errorOf([&] { p.remove(-1); }));
   EXPECT_EQ("string pool: Internal error: size == -1 && str == 0", errorOf([&] { p.add((const char *)nullptr); }));
   EXPECT_EQ(1, p.size());
   EXPECT_EQ(0, p.add("c")); // the refused add took no index
}
