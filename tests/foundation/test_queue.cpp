/*
 * Tests a ring queue of fixed length: how much it holds, first-in first-out order across the wrap,
 * and the errors for a full or empty queue, including queues with zero or one slot.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/queue.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;


TEST(QueueTest, CapacityAndWrap)
{
   Queue<int> q;
   // Five slots hold four elements: one slot stays unused, so that a full ring can be told from an
   // empty one.
   q.setLength(5);
   q.clear();
   EXPECT_TRUE(q.isEmpty());
   for (int i = 0; i < 4; i++)
      q.push(i);
   EXPECT_EQ("queue: queue is full", errorOf([&] { q.push(99); }));
   EXPECT_EQ(0, q.pop());
   q.push(4); // last slot
   EXPECT_EQ("queue: queue is full", errorOf([&] { q.push(99); }));
   EXPECT_EQ(1, q.pop());
   q.push(5); // wraps into slot 0
   EXPECT_EQ("queue: queue is full", errorOf([&] { q.push(99); }));
   int expected = 2;
   while (!q.isEmpty())
   {
      EXPECT_EQ(expected++, q.pop());
   }
   EXPECT_EQ(6, expected);
}

TEST(QueueTest, NoSlotsAndEmptyPop)
{
   // a queue without slots holds nothing and must not divide by zero
   Queue<int> q;
   EXPECT_TRUE(q.isEmpty());
   EXPECT_EQ("queue: queue is full", errorOf([&] { q.push(1); }));
   EXPECT_EQ("queue: queue is empty", errorOf([&] { q.pop(); }));

   q.setLength(1); // one slot: capacity zero
   EXPECT_EQ("queue: queue is full", errorOf([&] { q.push(1); }));

   q.setLength(3);
   q.push(7);
   EXPECT_EQ(7, q.pop());
   EXPECT_EQ("queue: queue is empty", errorOf([&] { q.pop(); }));
}
