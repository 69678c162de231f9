/*
 * Checks a store that keeps variable-sized chunks back to back in one block and finds them by an
 * array of offsets. That array has one entry more than there are chunks, which explains both the
 * valid position just past the last chunk and the sizes in the error texts.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/chunk_storage.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;


TEST(ChunkStorageTest, AddGetPop)
{
   ChunkStorage c;
   EXPECT_EQ(0, c.count());
   c.add("ab");
   EXPECT_EQ(1, c.count());
   // The string form stores the terminating zero too, so "ab" takes 3 bytes.
   EXPECT_EQ(3, c.getSize(0));
   EXPECT_STREQ("ab", c.get(0));

   const unsigned char bytes[] = {1, 2, 3, 4, 5};
   c.add(bytes, 5);
   Array<char> arr;
   arr.readString("xyz", false);
   c.add(arr);
   char *raw = c.add(2);
   // Fill the returned space before the next add, which may move the block.
   raw[0] = 'q';
   raw[1] = 'r';
   EXPECT_EQ(4, c.count());
   EXPECT_EQ(5, c.getSize(1));
   EXPECT_EQ(0, memcmp(c.get(1), bytes, 5));
   EXPECT_EQ(0, memcmp(c.get(2), "xyz", 3));
   EXPECT_EQ(0, memcmp(c.get(3), "qr", 2));
   EXPECT_EQ(c.get(3) + 2, c.get(4)); // just past the last chunk

   c.pop();
   c.pop();
   c.pop();
   EXPECT_EQ(1, c.count());
   EXPECT_EQ(c.get(0) + 3, c.get(1)); // data length back to the first chunk
   c.clear();
   EXPECT_EQ(0, c.count());
   EXPECT_EQ("chunk storage: Cannot pop element from empty chunk storage", errorOf([&] { c.pop(); }));
}

TEST(ChunkStorageTest, IndexErrors)
{
   ChunkStorage c;
   c.add("a");
   EXPECT_EQ("array: invalid index 2 (size=2)", errorOf([&] { c.get(2); }));
   // The size of chunk 1 needs offsets 1 and 2, so the error names index 2.
   EXPECT_EQ("array: invalid index 2 (size=2)", errorOf([&] { c.getSize(1); }));
   EXPECT_EQ("array: invalid index -1 (size=2)", errorOf([&] { c.getSize(-1); }));
   c.add(0); // an empty chunk
   EXPECT_EQ(0, c.getSize(1));
}

TEST(ChunkStorageTest, AddsCopyOfOwnChunk)
{
   // the source bytes live in the block that the add grows and may move
   ChunkStorage c;
   std::string text(40, 'x');
   for (int i = 0; i < 40; i++)
      text[i] = (char)('a' + i % 26);
   c.add(text.c_str());
   // Each copy is the source of the next, so one bad copy would spoil those after it.
   for (int i = 0; i < 12; i++)
      c.add((const unsigned char *)c.get(i), c.getSize(i));
   ASSERT_EQ(13, c.count());
   for (int i = 0; i < 13; i++)
   {
      EXPECT_EQ(41, c.getSize(i));
      EXPECT_STREQ(text.c_str(), c.get(i));
   }
   for (int i = 0; i < 6; i++)
      c.add(c.get(i));
   EXPECT_STREQ(text.c_str(), c.get(18));
}
