/*
 * Checks records that give the same fingerprint in two forms, packed 64-bit words and a walkable
 * list of set bits. Each fingerprint case goes in through setFingerPrints and comes back through
 * both readBits and wordBits, compared with one expected list, so the two forms cannot drift
 * apart. The other tests cover the byte blocks, the tuple id, the summed hash counts and the
 * quoted gross text. The last one fills a record, clears it and fills it again, to show that
 * nothing carries over.
 */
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
      // p is a position in the list, not a bit number; getBit turns it into one. On an empty
      // record bitBegin equals bitEnd, so the loop body never runs.
      for (int p = rec.bitBegin(); p != rec.bitEnd(); p = rec.bitNext(p))
         res.push_back(rec.getBit(p));
      return res;
   }

   // The set bits of the fingerprint words, which the index build reads instead of the list.
   std::vector<int> wordBits(const ZeltoPgFpData &rec)
   {
      // Bit b of word j stands for fingerprint bit 64 * j + b, so the lowest bit of word 1 is bit
      // 64. Going from low to high gives an ascending result, which can be compared with the list
      // without sorting.
      std::vector<int> res;
      const Array<uint64_t> &words = rec.getFingerprintWords();
      for (int j = 0; j < words.size(); j++)
         for (int b = 0; b < 64; b++)
            if (words[j] >> b & 1)
               res.push_back(64 * j + b);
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
   // Bits count from the lowest one of each byte: 0x05 gives 0 and 2, and 0x80 in the second byte
   // gives 8 + 7 = 15. A size of 15 cuts off that last bit although its byte is partly in range,
   // and a size of 8 leaves the second byte out.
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
      EXPECT_EQ(c.expected, wordBits(rec)) << c.nbits;
      EXPECT_EQ(c.expected, readBits(rec)) << c.nbits;
      // The word count is rounded up: 75 bits need (75 + 63) / 64 = 2 words, and 0 bits need none.
      EXPECT_EQ((c.nbits + 63) / 64, rec.getFingerprintWords().size()) << c.nbits;
   }

   // a fingerprint of the index's size against the plain bit-by-bit reading
   std::vector<unsigned char> wide(464);
   unsigned state = 12345;
   for (unsigned char &b : wide)
   {
      // The fixed seed makes a failure repeatable, and unsigned overflow wraps by definition.
      // Combining two shifts with AND thins out the set bits, so the list differs clearly from a
      // run of all positions.
      state = state * 1103515245u + 12345u;
      b = (unsigned char)((state >> 16) & (state >> 8));
   }
   // 3712 bits fill 464 bytes, or 58 words, exactly. 3709 stops three bits short inside the last
   // byte, and 3650 = 57 * 64 + 2 leaves two bits in the last word.
   for (int nbits : {3712, 3709, 3650})
   {
      std::vector<int> expected;
      for (int i = 0; i < nbits; i++)
         if (wide[i / 8] & (1u << (i % 8)))
            expected.push_back(i);
      ZeltoPgFpData rec;
      rec.setFingerPrints(wide.data(), nbits);
      EXPECT_EQ(expected, wordBits(rec)) << nbits;
      EXPECT_EQ(expected, readBits(rec)) << nbits;
   }

   // A second call without clear() must replace the first fingerprint, not merge with it. 0x10 has
   // only bit 4 set, so the list shrinks from 16 entries to one, and positions 1 and -1 are both
   // out of range.
   ZeltoPgFpData twice;
   const unsigned char first[] = {0xFF, 0xFF}, second[] = {0x10, 0x00};
   twice.setFingerPrints(first, 16);
   EXPECT_EQ(16, (int)readBits(twice).size());
   twice.setFingerPrints(second, 16);
   EXPECT_EQ(std::vector<int>({4}), wordBits(twice));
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
   // A length of zero empties the block whatever the pointer holds, and a negative length with a
   // null pointer does the same below.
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
   // Counts for a repeated hash add up: 2 + 3 = 5 under one key, so three calls leave two entries.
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
   // The order is that of unsigned numbers. Compared as a signed 32-bit value, 0xDEADBEEF would be
   // negative and come before 7.
   EXPECT_EQ(std::vector<uint32_t>({7, 0xDEADBEEF}), order);
   EXPECT_EQ(6, fragments);

   // Only the first argument gets quotes; the second is appended as given, so it has to bring its
   // own leading comma.
   rec.setGrossStr("C6 H6", ", 6, 0, 0, 0, 0, 6");
   EXPECT_STREQ("'C6 H6', 6, 0, 0, 0, 0, 6", rec.getGrossStr());
   rec.setGrossStr("", ", 0, 0, 0, 0, 0, 0");
   EXPECT_STREQ("'', 0, 0, 0, 0, 0, 0", rec.getGrossStr());

   // Deleting a derived object through a base pointer is defined only with a virtual destructor in
   // the base, and a hash is inserted first so that the derived part has something to release.
   ZeltoPgFpData *base = new NavloPgFpData(); // owners delete through the base
   static_cast<NavloPgFpData *>(base)->insertHash(1, 1);
   delete base;
}

// A build reuses its records: an emptied one holds nothing of the structure before it.
TEST(ZeltoPgFpData, ClearedRecordIsLikeANewOne)
{
   const unsigned char fp[] = {0xFF, 0x0F};
   const uint16_t tid[3] = {0x0001, 0x2345, 7};
   NavloPgFpData mol;
   mol.setFingerPrints(fp, 16);
   // The list is walked once before clear(), so the check below covers a list that has already
   // been read as well as the words.
   readBits(mol);
   mol.setCmf("abc", 3);
   mol.setXyz("xy", 2);
   mol.setTidItem(tid);
   mol.setSectionIdx(3);
   mol.setStructureIdx(9);
   mol.setSimFpBitsCount(12);
   mol.setMass(46.07f);
   mol.setFragmentsCount(2);
   mol.insertHash(7, 2);
   mol.setGrossStr("C2 O H6", ", 2, 0, 1, 0, 0, 6");
   mol.clear();
   EXPECT_EQ(0, mol.getSectionIdx());
   EXPECT_EQ(0, mol.getStructureIdx());
   EXPECT_EQ(0, mol.getSimFpBitsCount());
   EXPECT_EQ(0, mol.getCmf().size());
   EXPECT_EQ(0, mol.getXyz().size());
   EXPECT_EQ(0u, mol.getTidItem().blockNumber());
   EXPECT_EQ(0, mol.getTidItem().ip_posid);
   EXPECT_EQ(0.0f, mol.getMass());
   EXPECT_EQ(0, mol.getFragmentsCount());
   EXPECT_EQ(0, mol.getHashes().size());
   EXPECT_STREQ("", mol.getGrossStr());
   EXPECT_TRUE(readBits(mol).empty());
   EXPECT_EQ(0, mol.getFingerprintWords().size());
   // a hash of the next structure starts from its own count
   mol.insertHash(7, 1);
   EXPECT_EQ(1, mol.getHashes().at(7));
   // Bit 1 alone is expected; any bit left over from 0xFF, 0x0F would show up beside it.
   const unsigned char next[] = {0x02};
   mol.setFingerPrints(next, 8);
   EXPECT_EQ(std::vector<int>({1}), readBits(mol));

   TekroPgFpData rxn;
   rxn.setHash(42);
   rxn.setCmf("r", 1);
   rxn.clear();
   EXPECT_EQ(0, rxn.getHash());
   EXPECT_EQ(0, rxn.getCmf().size());
}
