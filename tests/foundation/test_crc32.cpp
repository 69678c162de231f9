/*
 * Compares the checksum with zlib's crc32 and with the well-known check value for "123456789".
 * Both forms of get are covered: one stops at a zero byte, the other takes an explicit length.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <zlib.h>

#include "foundation/crc32.h"

using namespace tavrel;

namespace
{
   unsigned int zlibCrc(const std::string &s)
   {
      return (unsigned int)crc32(0L, (const Bytef *)s.data(), (uInt)s.size());
   }
} // namespace

TEST(CRC32, CheckValue)
{
   EXPECT_EQ(0xCBF43926u, CRC32::get("123456789"));
   EXPECT_EQ(0xCBF43926u, CRC32::get("123456789", 9));
   EXPECT_EQ(0u, CRC32::get(""));
   EXPECT_EQ(0u, CRC32::get("abc", 0));
}

TEST(CRC32, ReflectAndTable)
{
   EXPECT_EQ(0x80u, _Reflect(1, 8));
   EXPECT_EQ(0x1u, _Reflect(0x80000000u, 32));
   // 0x180 keeps just its low byte, 0x80, whose single one moves from bit 7 to bit 0.
   EXPECT_EQ(0x1u, _Reflect(0x180, 8)); // bits above the width are dropped
   // single-byte checksums expose table entries 1 and 255
   EXPECT_EQ(zlibCrc(std::string(1, '\x01')), CRC32::get("\x01", 1));
   EXPECT_EQ(zlibCrc(std::string(1, '\xFF')), CRC32::get("\xFF", 1));
}

TEST(CRC32, MatchesZlib)
{
   // Bytes above 0x7F are negative where char is signed, so they test the conversion to unsigned.
   const std::string label = "R\xC3\xA9sidu\xFF";
   EXPECT_EQ(zlibCrc(label), CRC32::get(label.c_str()));

   std::mt19937 rng(3);
   for (int i = 0; i < 200; i++)
   {
      std::string s;
      int len = (int)(rng() % 300);
      for (int k = 0; k < len; k++)
         s.push_back((char)(rng() % 256));
      ASSERT_EQ(zlibCrc(s), CRC32::get(s.data(), (int)s.size()));
   }
}

TEST(CRC32, ZeroBytes)
{
   const char data[] = {'a', 0, 'b'};
   // Without a length the sum ends at the zero, leaving just "a".
   EXPECT_EQ(CRC32::get("a"), CRC32::get(data));
   EXPECT_EQ(zlibCrc(std::string(data, 3)), CRC32::get(data, 3));
   EXPECT_NE(CRC32::get(data, 1), CRC32::get(data, 3));
}
