/*
 * Checks the exception classes: message formatting, the prefix that each nested error class puts
 * before its text, and the fixed buffer that cuts messages at 1023 characters plus the terminator.
 * Cloning and re-throwing through a base pointer must keep the concrete class, so that specific
 * catch clauses still match.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/exception.h"

using namespace tavrel;

namespace
{
   class Widget
   {
   public:
      DECL_ERROR;
      TAVREL_DECLARE_EXCEPTION(TimeoutException);
   };

   class PercentOwner
   {
   public:
      DECL_ERROR;
   };
} // namespace

namespace
{
   IMPL_ERROR(Widget, "widget")
   TAVREL_IMPLEMENT_NESTED_EXCEPTION(Widget, TimeoutException, "widget timeout")
   IMPL_ERROR(PercentOwner, "100%s %d")
} // namespace

TEST(ExceptionTest, DefaultAndPlainFormat)
{
   Exception e;
   EXPECT_STREQ("unknown error", e.message());
   EXPECT_EQ(-1, e.code());

   Exception f("value %d of %s", 5, "x");
   EXPECT_STREQ("value 5 of x", f.message());
   EXPECT_EQ(-1, f.code());
}

TEST(ExceptionTest, NestedErrorHasPrefix)
{
   Widget::Error e("can't have loop-edge on vertex %d", 5);
   EXPECT_STREQ("widget: can't have loop-edge on vertex 5", e.message());
   EXPECT_EQ(-1, e.code());

   Widget::TimeoutException t("%s", "");
   EXPECT_STREQ("widget timeout: ", t.message());
}

TEST(ExceptionTest, ContainerErrorPrefixes)
{
   struct Case
   {
      // Held by value as the base, so each derived error is sliced; the finished message survives
      // because it is stored in the base.
      Exception e;
      const char *expected;
   };
   Case cases[] = {
      {ArrayError("%s", ""), "array: "},
      {PtrArrayError("%s", ""), "ptr array: "},
      {ObjError("%s", ""), "obj: "},
      {AutoPtrError("%s", ""), "autoptr: "},
      {NullableError("%s", ""), "Nullable: "},
      {QueueError("%s", ""), "queue: "},
      {PoolError("%s", ""), "pool: "},
      {PtrPoolError("%s", ""), "ptr pool: "},
      {RedBlackTreeError("%s", ""), "red-black tree: "},
      {DbitsetError("%s", ""), "Dynamic bitset: "},
   };
   for (const Case &c : cases)
      EXPECT_STREQ(c.expected, c.e.message());
}

TEST(ExceptionTest, PrefixIsNeverAFormat)
{
   // a '%' in the prefix is copied as text, not applied to the arguments
   PercentOwner::Error e("text %d", 7);
   EXPECT_STREQ("100%s %d: text 7", e.message());
}

TEST(ExceptionTest, LongMessagesAreCut)
{
   std::string big(2000, 'a');
   Exception plain("%s", big.c_str());
   EXPECT_EQ(1023u, strlen(plain.message()));

   Widget::Error nested("%s", big.c_str());
   std::string msg = nested.message();
   // The prefix "widget: " takes 8 of the 1023 characters, leaving room for 1015 of the 2000.
   EXPECT_EQ(1023u, msg.size());
   EXPECT_EQ("widget: aaa", msg.substr(0, 11));

   // a format whose joined text exceeds the buffer: the tail never shows
   std::string fmt(1030, 'b');
   fmt += "%d";
   Widget::Error cut(fmt.c_str(), 42);
   msg = cut.message();
   EXPECT_EQ(1023u, msg.size());
   EXPECT_EQ(std::string::npos, msg.find("42"));
}

TEST(ExceptionTest, CloneKeepsClassAndMessage)
{
   Widget::Error e("bad %d", 1);
   // clone returns a heap object that the caller must delete.
   Exception *copy = e.clone();
   ASSERT_NE(nullptr, dynamic_cast<Widget::Error *>(copy));
   EXPECT_STREQ("widget: bad 1", copy->message());
   EXPECT_EQ(-1, copy->code());

   bool caught_specific = false;
   try
   {
      // The pointer's static type is Exception, so reaching the specific handler proves that
      // throwSelf throws the object's real class.
      copy->throwSelf();
   }
   catch (Widget::Error &err)
   {
      caught_specific = true;
      EXPECT_STREQ("widget: bad 1", err.message());
   }
   EXPECT_TRUE(caught_specific);

   bool caught_base = false;
   try
   {
      copy->throwSelf();
   }
   catch (Exception &err)
   {
      // Catching by reference avoids slicing, which is why the cast can still find the derived
      // class.
      caught_base = (dynamic_cast<Widget::Error *>(&err) != nullptr);
   }
   EXPECT_TRUE(caught_base);
   // throwSelf leaves its object alive, so it could be thrown twice and is freed here.
   delete copy;

   // the base class clones and re-throws as itself
   Exception base("plain");
   Exception *bcopy = base.clone();
   EXPECT_STREQ("plain", bcopy->message());
   EXPECT_THROW(bcopy->throwSelf(), Exception);
   delete bcopy;
}

TEST(ExceptionTest, CopyKeepsMessage)
{
   Widget::Error e("x%d", 9);
   Widget::Error copy(e);
   EXPECT_STREQ("widget: x9", copy.message());
}

TEST(ExceptionTest, AppendMessageStopsAtBufferEnd)
{
   std::string base(1020, 'm');
   Exception e("%s", base.c_str());
   e.appendMessage(" INTERNAL ERROR");
   std::string msg = e.message();
   EXPECT_EQ(1023u, msg.size());
   // 1020 characters leave room for three more, " IN".
   EXPECT_EQ(base + " IN", msg);

   Exception f("failed");
   f.appendMessage(" INTERNAL ERROR ON id=%d", 12);
   EXPECT_STREQ("failed INTERNAL ERROR ON id=12", f.message());
}
