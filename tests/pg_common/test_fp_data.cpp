#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pg_core/zelto_pg_fp_data.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;

namespace
{
   // What every reader of the set bits does: the four virtual calls only.
   std::vector<int> readBits(ZeltoPgFpData &rec)
   {
      std::vector<int> res;
      for (int p = rec.bitBegin(); p != rec.bitEnd(); p = rec.bitNext(p))
         res.push_back(rec.getBit(p));
      return res;
   }
} // namespace

TEST(ZeltoPgFpData, NewRecordIsEmpty)
{
   TekroPgFpData rec; // a reaction: no similarity bits, no coordinates
   EXPECT_EQ(0, rec.getSectionIdx());
   EXPECT_EQ(0, rec.getStructureIdx());
   EXPECT_EQ(0, rec.getSimFpBitsCount());
   EXPECT_EQ(0, rec.getCmf().size());
   EXPECT_EQ(0, rec.getXyz().size());
   EXPECT_EQ(0, rec.getHash());
   EXPECT_EQ(0u, rec.getTidItem().blockNumber());
   EXPECT_EQ(0, rec.bitBegin());
   EXPECT_EQ(0, rec.bitEnd());
   EXPECT_TRUE(readBits(rec).empty());
}

TEST(ZeltoPgFpData, SetFingerPrints)
{
   struct Case
   {
      std::vector<unsigned char> bytes;
      int nbits;
      std::vector<int> expected;
   };
   const Case cases[] = {
       {{0x05, 0x80}, 16, {0, 2, 15}},
       {{0x05, 0x80}, 8, {0, 2}},
       {{0x05, 0x80}, 15, {0, 2}},
       {{0x00, 0x00, 0x00}, 24, {}},
       {{0xFF}, 3, {0, 1, 2}},
       {{0x00, 0x00, 0x01}, 17, {16}},
       {{0x01}, 0, {}},
       // across the eight-byte steps, and a last step cut inside a byte
       {{0, 0, 0, 0, 0, 0, 0, 0x80, 0x01, 0xFF}, 75, {63, 64, 72, 73, 74}},
       {{0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}, 128, {0, 127}},
   };
   for (const Case &c : cases)
   {
      ZeltoPgFpData rec;
      rec.setFingerPrints(c.bytes.data(), c.nbits);
      EXPECT_EQ(c.expected, readBits(rec)) << c.nbits;
   }

   // a fingerprint of the index's size against the plain bit-by-bit reading
   std::vector<unsigned char> wide(464);
   unsigned state = 12345;
   for (unsigned char &b : wide)
   {
      state = state * 1103515245u + 12345u;
      b = (unsigned char)((state >> 16) & (state >> 8));
   }
   for (int nbits : {3712, 3709, 3650})
   {
      std::vector<int> expected;
      for (int i = 0; i < nbits; i++)
         if (wide[i / 8] & (1u << (i % 8)))
            expected.push_back(i);
      ZeltoPgFpData rec;
      rec.setFingerPrints(wide.data(), nbits);
      EXPECT_EQ(expected, readBits(rec)) << nbits;
   }

   ZeltoPgFpData twice;
   const unsigned char first[] = {0xFF, 0xFF}, second[] = {0x10, 0x00};
   twice.setFingerPrints(first, 16);
   twice.setFingerPrints(second, 16);
   EXPECT_EQ(std::vector<int>({4}), readBits(twice));
   EXPECT_EQ("array: invalid index 1 (size=1)", errorOf([&] { twice.getBit(1); }));
   EXPECT_EQ("array: invalid index -1 (size=1)", errorOf([&] { twice.getBit(-1); }));
}

TEST(ZeltoPgFpData, BytesAndTupleId)
{
   ZeltoPgFpData rec;
   rec.setCmf("abc", 3);
   rec.setXyz("xy", 2);
   EXPECT_EQ("abc", std::string(rec.getCmf().data(), 3));
   EXPECT_EQ(2, rec.getXyz().size());
   rec.setCmf("zzz", 0);
   EXPECT_EQ(0, rec.getCmf().size());
   rec.setXyz(nullptr, -1);
   EXPECT_EQ(0, rec.getXyz().size());

   // block 0x00012345, line 7: high half first
   const uint16_t tid[3] = {0x0001, 0x2345, 7};
   EXPECT_EQ(&rec, &rec.setTidItem(tid));
   EXPECT_EQ(0x00012345u, rec.getTidItem().blockNumber());
   EXPECT_EQ(7, rec.getTidItem().ip_posid);
}

TEST(NavloPgFpData, HashesAndGrossText)
{
   NavloPgFpData rec;
   rec.insertHash(0xDEADBEEF, 2);
   rec.insertHash(7, 1);
   rec.insertHash(0xDEADBEEF, 3);
   const NavloPgFpData::HashMap &hashes = rec.getHashes();
   EXPECT_EQ(2, hashes.size());
   EXPECT_EQ(5, hashes.at(0xDEADBEEF));
   EXPECT_EQ(1, hashes.at(7));

   // ascending hash order, and the fragment count a build engine sums
   std::vector<uint32_t> order;
   int fragments = 0;
   for (int i = hashes.begin(); i != hashes.end(); i = hashes.next(i))
   {
      order.push_back(hashes.key(i));
      fragments += hashes.value(i);
   }
   EXPECT_EQ(std::vector<uint32_t>({7, 0xDEADBEEF}), order);
   EXPECT_EQ(6, fragments);

   rec.setGrossStr("C6 H6", ", 6, 0, 0, 0, 0, 6");
   EXPECT_STREQ("'C6 H6', 6, 0, 0, 0, 0, 6", rec.getGrossStr());
   rec.setGrossStr("", ", 0, 0, 0, 0, 0, 0");
   EXPECT_STREQ("'', 0, 0, 0, 0, 0, 0", rec.getGrossStr());

   ZeltoPgFpData *base = new NavloPgFpData(); // owners delete through the base
   static_cast<NavloPgFpData *>(base)->insertHash(1, 1);
   delete base;
}
