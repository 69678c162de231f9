/*
 * Tests an LZW coder whose dictionary lives apart from the encoder and decoder and is shared by
 * many short records. Encoding adds entries to the dictionary; decoding looks codes up in it, so a
 * record stays readable as the dictionary grows. With an alphabet of 256, codes 0 to 255 are the
 * plain bytes, 256 is not a valid code, and entries start at 257, each one a prefix code plus one
 * byte. The tests go from hand-traced runs through bit packing, dictionary images and damaged
 * input to a cache of expanded codes.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/array.h"
#include "foundation/bitinworker.h"
#include "foundation/bitoutworker.h"
#include "foundation/lzw_decoder.h"
#include "foundation/lzw_dictionary.h"
#include "foundation/lzw_encoder.h"
#include "foundation/output.h"
#include "foundation/scanner.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::bytesOf;
using tavrel_test::errorOf;

namespace
{
   typedef std::vector<unsigned char> Bytes;

   // One record: its own encoder and run, as the compact writers do.
   Bytes encode(LzwDict &dict, const Bytes &data)
   {
      // The dictionary outlives this call and keeps the entries the record added, so encoding the
      // same data again may give other bytes.
      Array<char> buf;
      ArrayOutput out(buf);
      {
         LzwEncoder enc(dict, out);
         LzwOutput lzw(enc);
         if (!data.empty())
            lzw.write(data.data(), (int)data.size());
         enc.finish();
      }
      return bytesOf(buf);
   }

   Bytes decode(LzwDict &dict, const Bytes &coded, LzwExpansionCache *cache = nullptr)
   {
      BufferScanner sc(coded.data(), (int)coded.size());
      LzwDecoder dec(dict, sc);
      // A null cache makes the decoder walk the dictionary itself. A cache passed in belongs to
      // the caller and carries over from one record to the next.
      dec.expansion_cache = cache;
      LzwScanner lzw(dec);
      Bytes res;
      while (!lzw.isEOF())
         res.push_back(lzw.readByte());
      return res;
   }

   Bytes imageOf(LzwDict &dict, bool full)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      if (full)
         dict.saveFull(out);
      else
         dict.save(out);
      return bytesOf(buf);
   }

   void loadImage(LzwDict &dict, const Bytes &image)
   {
      BufferScanner sc(image.data(), (int)image.size());
      dict.load(sc);
   }

   void putInt(Bytes &b, int v)
   {
      // Low byte first, so 257 becomes 01 01 00 00. The cast to unsigned makes the shift well
      // defined for negative values such as -1, which becomes four FF bytes.
      for (int i = 0; i < 4; i++)
         b.push_back((unsigned char)((unsigned)v >> (8 * i)));
   }

   // The four integers that open an image, 16 bytes in all. In a sound image next equals alphabet
   // + 1 + n, the first code not yet in use; the damage tests break this on purpose.
   Bytes header(int alphabet, int next, int n, int width)
   {
      Bytes b;
      putInt(b, alphabet);
      putInt(b, next);
      putInt(b, n);
      putInt(b, width);
      return b;
   }
} // namespace

TEST(LzwCoder, HandWorkedRuns)
{
   LzwDict dict(256, 16);
   const Bytes abab = {0x41, 0x42, 0x41, 0x42};

   // A and B go out as single bytes while the pairs AB and BA become entries 257 and 258. The
   // second AB is then found as 257, written high byte first as 01 01.
   Bytes first = encode(dict, abab);
   EXPECT_EQ((Bytes{0x00, 0x41, 0x00, 0x42, 0x01, 0x01}), first);
   ASSERT_EQ(2, dict.getSize());
   EXPECT_EQ(65, dict.getPrefix(257));
   EXPECT_EQ(0x42, dict.getChar(257));
   EXPECT_EQ(66, dict.getPrefix(258));
   EXPECT_EQ(0x41, dict.getChar(258));

   // AB is known now, so the run is 257 twice. Between the two, AB followed by A is new and
   // becomes entry 259 with prefix 257.
   Bytes second = encode(dict, abab);
   EXPECT_EQ((Bytes{0x01, 0x01, 0x01, 0x01}), second);
   ASSERT_EQ(3, dict.getSize());
   EXPECT_EQ(257, dict.getPrefix(259));
   EXPECT_EQ(0x41, dict.getChar(259));

   // The dictionary has grown since the first run was written, which does no harm: codes 257 and
   // 258 still mean what they did.
   EXPECT_EQ(abab, decode(dict, first));
   EXPECT_EQ(abab, decode(dict, second));

   BufferScanner sc(first.data(), (int)first.size());
   LzwDecoder dec(dict, sc);
   for (int i = 0; i < 4; i++)
      dec.get();
   EXPECT_TRUE(dec.isEOF());
   EXPECT_EQ("LZW decoder: end of stream", errorOf([&] { dec.get(); }));
}

TEST(LzwCoder, ShortRunsAndRunControl)
{
   LzwDict dict(256, 16);
   // An entry needs a string followed by one more byte, so a single byte adds nothing and comes
   // out as its own code, 200 = 0x00C8.
   EXPECT_EQ((Bytes{0x00, 0xC8}), encode(dict, {200}));
   EXPECT_EQ(Bytes{}, encode(dict, {}));
   EXPECT_EQ(0, dict.getSize());

   Array<char> buf;
   ArrayOutput out(buf);
   LzwEncoder enc(dict, out);
   enc.send('x');
   enc.finish();
   enc.finish(); // nothing more
   EXPECT_EQ((Bytes{0x00, 'x'}), bytesOf(buf));
   // After a finish, start opens a new run on the same encoder, and its codes are appended to what
   // the output already holds.
   enc.start();
   enc.send('y');
   enc.finish();
   EXPECT_EQ((Bytes{0x00, 'x', 0x00, 'y'}), bytesOf(buf));

   Bytes empty;
   BufferScanner sc(empty.data(), 0);
   LzwDecoder dec(dict, sc);
   EXPECT_TRUE(dec.isEOF());
   EXPECT_EQ("LZW decoder: end of stream", errorOf([&] { dec.get(); }));
}

TEST(LzwCoder, RunsLeaveRoomForUncodedBytes)
{
   // the reaction writer's layout: run, plain bytes, run
   LzwDict dict(256, 16);
   Array<char> buf;
   ArrayOutput out(buf);
   {
      LzwEncoder enc(dict, out);
      LzwOutput lzw(enc);
      lzw.writeString("hello hello");
      enc.finish();
      // This goes past the encoder straight to the output, so the first run has to be finished
      // before it; otherwise its last code would land behind the integer.
      out.writeBinaryInt(-7);
      enc.start();
      lzw.writeString("world");
   } // the destructor ends the second run

   BufferScanner sc(buf);
   LzwDecoder dec(dict, sc);
   LzwScanner lzw(dec);
   char text[12] = {0};
   lzw.read(11, text);
   EXPECT_STREQ("hello hello", text);
   // Read from the scanner below the decoder. It gives -7 only if the decoder has taken no byte
   // beyond the first run's last code.
   EXPECT_EQ(-7, sc.readBinaryInt());
   char text2[6] = {0};
   lzw.read(5, text2);
   EXPECT_STREQ("world", text2);
   EXPECT_TRUE(lzw.isEOF());
}

TEST(LzwCoder, AdaptersRefuseRandomAccess)
{
   LzwDict dict(256, 16);
   Array<char> buf;
   ArrayOutput out(buf);
   LzwEncoder enc(dict, out);
   LzwOutput lzw_out(enc);
   EXPECT_EQ("output: can not 'tell' in LZW-output", errorOf([&] { lzw_out.tell(); }));
   EXPECT_EQ("output: can not 'seek' in LZW-output", errorOf([&] { lzw_out.seek(0, 0); }));

   BufferScanner sc("");
   LzwDecoder dec(dict, sc);
   LzwScanner lzw(dec);
   EXPECT_EQ("LZW scanner: seek is not implemented", errorOf([&] { lzw.seek(0, 0); }));
   EXPECT_EQ("LZW scanner: tell is not implemented", errorOf([&] { lzw.tell(); }));
   EXPECT_EQ("LZW scanner: skip is not implemented", errorOf([&] { lzw.skip(1); }));
   EXPECT_EQ("LZW scanner: lookNext is not implemented", errorOf([&] { lzw.lookNext(); }));
   EXPECT_EQ("LZW scanner: length is not implemented", errorOf([&] { lzw.length(); }));
}

TEST(LzwBits, TwelveBitCodes)
{
   Array<char> buf;
   ArrayOutput out(buf);
   {
      BitOutWorker w(12, out);
      w.writeBits(0xABC);
      w.writeBits(0x123);
      w.writeBits(0xFFF);
   }
   // Three codes of 12 bits make 36 bits, packed from the high end, so ABC and 123 share the byte
   // C1. The last byte is filled up with four zero bits when the writer is destroyed.
   EXPECT_EQ((Bytes{0xAB, 0xC1, 0x23, 0xFF, 0xF0}), bytesOf(buf));

   BufferScanner sc(buf);
   BitInWorker r(12, sc);
   int code;
   std::vector<int> codes;
   // The four filler bits left in the last byte must not show up as a fourth code.
   while (r.readBits(code))
      codes.push_back(code);
   EXPECT_EQ((std::vector<int>{0xABC, 0x123, 0xFFF}), codes);
   EXPECT_TRUE(r.isEOF());
}

TEST(LzwBits, CodeCutByEndOfInput)
{
   const Bytes data = {0x12, 0x34, 0x56};
   BufferScanner sc(data.data(), 3);
   BitInWorker r(16, sc);
   int code;
   ASSERT_TRUE(r.readBits(code));
   EXPECT_EQ(0x1234, code);
   ASSERT_TRUE(r.readBits(code));
   // One byte, 0x56, is left for a 16-bit code. It becomes the high half, the low half reads as
   // zero, and the call still succeeds.
   EXPECT_EQ(0x5600, code);
   EXPECT_FALSE(r.readBits(code));
   EXPECT_TRUE(r.isEOF());
}

TEST(LzwDict, FreshDictionaryAndImage)
{
   LzwDict dict(256, 16);
   EXPECT_TRUE(dict.isInitialized());
   EXPECT_TRUE(dict.isModified());
   EXPECT_EQ(0, dict.getSize());
   Bytes image = imageOf(dict, false);
   // An empty image is 20 bytes: the header, no entries, and a closing counter that repeats the
   // entry count.
   Bytes expected = header(256, 257, 0, 16);
   putInt(expected, 0);
   EXPECT_EQ(expected, image);
   // Saving clears the modified flag, which a fresh dictionary starts with set.
   EXPECT_FALSE(dict.isModified());

   LzwDict none;
   EXPECT_FALSE(none.isInitialized());
   EXPECT_EQ("LZW dictionary: getChar(): not initialized", errorOf([&] { none.getChar(300); }));
   EXPECT_EQ("LZW dictionary: getPrefix(): not initialized", errorOf([&] { none.getPrefix(300); }));
   // an uninitialised image reloads as uninitialised
   LzwDict copy(256, 16);
   loadImage(copy, imageOf(none, false));
   EXPECT_FALSE(copy.isInitialized());
}

TEST(LzwDict, CodeWidthsAndFullState)
{
   LzwDict dict;
   EXPECT_EQ("LZW dictionary: unexpected bit code size", errorOf([&] { dict.init(256, 7); }));
   EXPECT_EQ("LZW dictionary: unexpected bit code size", errorOf([&] { dict.init(256, 17); }));
   EXPECT_FALSE(dict.isInitialized());

   // Eight bits reach just up to code 255, which the alphabet already fills, so the width is
   // accepted but there is no room for an entry.
   dict.init(256, 8);
   EXPECT_FALSE(dict.addElem('a', 'b', dict.hashFunction('a', 'b')));
   EXPECT_EQ(0, dict.getSize());

   dict.init(256, 16);
   int added = 0;
   // The loops offer 65536 pairs, but codes 257 to 65535 leave room for 65279, so the last 257
   // offers are refused. Entry k, counted from 0, gets code 257 + k; pair (254, 254) is k = 254 *
   // 256 + 254 = 65278 and so gets 65535.
   for (int prefix = 0; prefix < 256; prefix++)
      for (int c = 0; c < 256; c++)
         if (dict.addElem(prefix, (byte)c, dict.hashFunction(prefix, (byte)c)))
            added++;
   EXPECT_EQ(65535 - 256, added);
   EXPECT_EQ(65535 - 256, dict.getSize());
   // entries went in as (prefix, c) = (0, 0), (0, 1), ...: code 65535 is (254, 254)
   EXPECT_EQ(254, dict.getChar(65535));
   EXPECT_EQ(254, dict.getPrefix(65535));
   EXPECT_EQ(65535, dict.dictSearch(254, 254, dict.hashFunction(254, 254)));
   EXPECT_EQ(-1, dict.dictSearch(254, 255, dict.hashFunction(254, 255)));
   EXPECT_FALSE(dict.addElem(1, 1, dict.hashFunction(1, 1)));
   EXPECT_EQ(65535 - 256, dict.getSize());
   // the image of a full dictionary says so
   Bytes image = imageOf(dict, false);
   // The next code is written as 257 + 65279 = 65536, one more than 16 bits can hold, and that
   // marks the dictionary as full.
   EXPECT_EQ(header(256, 65536, 65535 - 256, 16), Bytes(image.begin(), image.begin() + 16));
}

TEST(LzwDict, BucketsAndLookups)
{
   LzwDict dict(256, 16);
   // The byte is shifted up by eight and XORed with the prefix: 0x5600 ^ 0x1234 = 0x4434.
   EXPECT_EQ(0x4434, dict.hashFunction(0x1234, 0x56));

   // (0x0100 ^ 0x0200) and (0x0300 ^ 0x0000) share bucket 0x0300
   int h = dict.hashFunction(0x100, 0x02);
   ASSERT_EQ(h, dict.hashFunction(0x300, 0x00));
   EXPECT_EQ(-1, dict.dictSearch(0x100, 0x02, h));
   ASSERT_TRUE(dict.addElem(0x100, 0x02, h));
   ASSERT_TRUE(dict.addElem(0x300, 0x00, h));
   EXPECT_EQ(257, dict.dictSearch(0x100, 0x02, h));
   EXPECT_EQ(258, dict.dictSearch(0x300, 0x00, h));
   EXPECT_EQ(-1, dict.dictSearch(0x300, 0x01, h));
   EXPECT_THROW(dict.dictSearch(1, 1, 65536), ArrayError);

   LzwDict empty(256, 16);
   // Entries are stored from index 0 as code - 257, so 257 asks for index 0 of an empty array and
   // 256 asks for index -1.
   EXPECT_EQ("array: invalid index 0 (size=0)", errorOf([&] { empty.getChar(257); }));
   EXPECT_EQ("array: invalid index -1 (size=2)", errorOf([&] { dict.getPrefix(256); }));
}

TEST(LzwDict, SaveAndReload)
{
   LzwDict dict(256, 16);
   std::mt19937 rng(5);
   for (int i = 0; i < 50; i++)
   {
      Bytes rec;
      // Four letters make the records repetitive, which gives long strings and so entries whose
      // prefixes are entries themselves.
      for (int k = 0; k < 100; k++)
         rec.push_back((unsigned char)('a' + rng() % 4));
      encode(dict, rec);
   }
   // strings that already have a code, added again as an encoder after a chainless reload used to:
   // the oldest entry of a pair must stay the one that is found
   for (int code = 257; code < 267; code++)
   {
      int p = dict.getPrefix(code);
      byte c = dict.getChar(code);
      // addElem does not look for an existing pair, so each call succeeds and gives the same
      // string a second, higher code.
      ASSERT_TRUE(dict.addElem(p, c, dict.hashFunction(p, c)));
   }
   int n = dict.getSize();
   ASSERT_GT(n, 100);

   Bytes image = imageOf(dict, false);
   // An entry takes 5 bytes, 4 for the prefix and 1 for the byte. The other 20 are the 16-byte
   // header and the 4-byte counter.
   ASSERT_EQ(20u + 5u * n, image.size());
   EXPECT_EQ(header(256, 257 + n, n, 16), Bytes(image.begin(), image.begin() + 16));

   LzwDict plain;
   loadImage(plain, image);
   // The extended image also carries the hash chains, so this load takes them from the data, while
   // the plain one has to rebuild them from the entries.
   LzwDict chained;
   loadImage(chained, imageOf(dict, true));
   for (LzwDict *d : {&plain, &chained})
   {
      EXPECT_FALSE(d->isModified());
      EXPECT_EQ(256, d->getAlphabetSize());
      EXPECT_EQ(16, d->getBitCodeSize());
      ASSERT_EQ(n, d->getSize());
      // the image without chains gives back the chains the dictionary had, as the extended one does
      EXPECT_EQ(imageOf(dict, true), imageOf(*d, true));
   }
   for (int code = 257; code < 257 + n; code++)
   {
      byte c = dict.getChar(code);
      int p = dict.getPrefix(code);
      ASSERT_EQ(c, plain.getChar(code));
      ASSERT_EQ(p, plain.getPrefix(code));
      int found = dict.dictSearch(p, c, dict.hashFunction(p, c));
      // For the ten strings added twice the lookup gives the older code, so found may be below
      // code but not above it.
      ASSERT_LE(found, code);
      ASSERT_EQ(found, plain.dictSearch(p, c, plain.hashFunction(p, c)));
      ASSERT_EQ(found, chained.dictSearch(p, c, chained.hashFunction(p, c)));
   }

   // after either reload the encoder continues the dictionary: it writes what the original would
   Bytes rec(300, 'a');
   // Each of the three dictionaries encodes the record once and grows by it. Equal output shows
   // that the lookups agreed all the way, including on entries added during the record.
   Bytes via_chained = encode(chained, rec);
   Bytes via_plain = encode(plain, rec);
   EXPECT_EQ(encode(dict, rec), via_chained);
   EXPECT_EQ(via_chained, via_plain);
   EXPECT_EQ(rec, decode(plain, via_plain));
   EXPECT_EQ(rec, decode(chained, via_chained));
}

// The kept image grows with the entries and is laid out anew whenever the
// entries may have changed: after each step it holds the dictionary's entries
// as they are now, read back one by one.
TEST(LzwDict, KeptImageFollowsEveryChange)
{
   auto record = [](std::mt19937 &rng, int n) {
      Bytes rec;
      for (int k = 0; k < n; k++)
         rec.push_back((unsigned char)('a' + rng() % 5));
      return rec;
   };
   auto kept = [](LzwDict &d) {
      int size = 0;
      const byte *image = d.getImage(size);
      // Copied out of the dictionary's buffer, so that the image kept in small survives the later
      // steps that change the dictionary.
      return Bytes(image, image + size);
   };
   // Builds the image independently from the getters: header, then prefix and byte for each code
   // from 257 on, then the count once more.
   auto expected = [](LzwDict &d) {
      int n = d.getSize();
      Bytes b = header(d.getAlphabetSize(), d.getAlphabetSize() + 1 + n, n, d.getBitCodeSize());
      for (int code = d.getAlphabetSize() + 1; code <= d.getAlphabetSize() + n; code++)
      {
         putInt(b, d.getPrefix(code));
         b.push_back(d.getChar(code));
      }
      putInt(b, n);
      return b;
   };

   LzwDict dict(256, 16);
   std::mt19937 rng(11);
   Bytes small;
   for (int step = 0; step < 6; step++)
   {
      encode(dict, record(rng, 40 + 30 * step));
      EXPECT_EQ(expected(dict), kept(dict)) << "step " << step;
      if (step == 1)
         small = kept(dict);
   }
   // a call that finds nothing new gives the same image, as does save
   EXPECT_EQ(expected(dict), kept(dict));
   EXPECT_EQ(expected(dict), imageOf(dict, false));

   // a load of fewer entries, then more new ones than the old image had, with
   // no image taken in between: none of the old entries may stay in it
   int before = dict.getSize();
   loadImage(dict, small);
   std::mt19937 other(99);
   // Runs on until there are more entries than before the load, so the new image covers the whole
   // length of the old one and any stale entry would show.
   while (dict.getSize() <= before)
      encode(dict, record(other, 50));
   EXPECT_EQ(expected(dict), kept(dict));

   // init and reset start again
   encode(dict, record(other, 50));
   // The new width appears in the header as well, so the image must change even though it then
   // holds no entries.
   dict.init(256, 12);
   EXPECT_EQ(expected(dict), kept(dict));
   dict.reset();
   LzwDict none;
   // After a reset the image equals that of a dictionary which was never initialised.
   EXPECT_EQ(imageOf(none, false), kept(dict));
}

TEST(LzwDict, SharedDictionaryRoundTripUntilFull)
{
   LzwDict dict(256, 16);
   std::mt19937 rng(2024);
   std::vector<Bytes> records, coded;
   bool saw_full = false;

   for (int i = 0; i < 1500; i++)
   {
      Bytes rec;
      int len = (int)(rng() % 700);
      // The number of distinct bytes varies from 1 to 255 and the length from 0 to 699, so the mix
      // includes empty records, long repeats and nearly random data.
      int alphabet = 1 + (int)(rng() % 255);
      for (int k = 0; k < len; k++)
         rec.push_back((unsigned char)(rng() % alphabet));
      records.push_back(rec);
      coded.push_back(encode(dict, rec));
      if (dict.getSize() == 65535 - 256)
         saw_full = true;
      // every record decodes with the state right after it was written
      ASSERT_EQ(rec, decode(dict, coded.back())) << "record " << i;
   }
   // Guards the test itself: if the dictionary did not fill up, the checks below would not cover
   // the full state.
   ASSERT_TRUE(saw_full);

   // ... and with every later state, and with a reloaded image
   LzwDict reloaded;
   loadImage(reloaded, imageOf(dict, false));
   for (size_t i = 0; i < records.size(); i++)
   {
      ASSERT_EQ(records[i], decode(dict, coded[i])) << "record " << i;
      ASSERT_EQ(records[i], decode(reloaded, coded[i])) << "record " << i;
   }

   // a full reloaded dictionary adds nothing, yet its output decodes
   Bytes extra(1000, 7);
   // Encoding must go on with the strings already known, since a full dictionary refuses new
   // entries.
   Bytes c = encode(reloaded, extra);
   EXPECT_EQ(65535 - 256, reloaded.getSize());
   EXPECT_EQ(extra, decode(reloaded, c));
}

TEST(LzwDict, DamagedImagesAreRefused)
{
   LzwDict good(256, 16);
   encode(good, Bytes{1, 2, 1, 2, 1, 2});
   const Bytes valid = imageOf(good, true);
   ASSERT_EQ(3, good.getSize());

   std::vector<std::pair<const char *, Bytes>> cases;
   // Lays out an image body after the given header. Layout and length are correct, so a case built
   // with it fails for the field it sets wrong.
   auto withEntries = [](Bytes h, std::vector<std::pair<int, int>> entries, int counter) {
      for (auto &e : entries)
      {
         putInt(h, e.first);
         h.push_back((unsigned char)e.second);
      }
      putInt(h, counter);
      return h;
   };
   cases.push_back({"code width", withEntries(header(256, 257, 0, 20), {}, 0)});
   cases.push_back({"code width", withEntries(header(256, 257, 0, 0), {}, 0)});
   cases.push_back({"alphabet", withEntries(header(100000, 100001, 0, 16), {}, 0)});
   // The next code fits the count here, so the count itself has to be refused, although no entries
   // follow the header.
   cases.push_back({"huge count", header(256, 100000257, 100000000, 16)});
   cases.push_back({"negative count", header(256, 257, -5, 16)});
   // Codes 257 to 65535 allow 65279 entries; this is one more.
   cases.push_back({"count beyond code space", header(256, 257 + 65280, 65280, 16)});
   // One entry calls for next code 258, not 300.
   cases.push_back({"next code", withEntries(header(256, 300, 1, 16), {{65, 'B'}}, 1)});
   cases.push_back({"counter", withEntries(header(256, 258, 1, 16), {{65, 'B'}}, 0)});
   cases.push_back({"prefix is own code", withEntries(header(256, 258, 1, 16), {{257, 'B'}}, 1)});
   // The first entry, code 257, names 258 as its prefix. A prefix has to be a plain byte or an
   // earlier entry, so that following prefixes comes to an end.
   cases.push_back({"prefix ahead", withEntries(header(256, 259, 2, 16), {{258, 'B'}, {65, 'C'}}, 2)});
   cases.push_back({"prefix 256", withEntries(header(256, 258, 1, 16), {{256, 'B'}}, 1)});
   cases.push_back({"negative prefix", withEntries(header(256, 258, 1, 16), {{-1, 'B'}}, 1)});

   // A sound plain image with one entry. The cases below append a chain to it: a bucket number,
   // the entry indexes in that bucket, and -1 as the end mark.
   Bytes chain_base = withEntries(header(256, 258, 1, 16), {{65, 'B'}}, 1);
   int bucket = good.hashFunction(65, 'B');
   Bytes bad_elem = chain_base;
   putInt(bad_elem, bucket);
   putInt(bad_elem, 1); // there is only element 0
   putInt(bad_elem, -1);
   cases.push_back({"chain element", bad_elem});
   Bytes twice = chain_base;
   putInt(twice, bucket);
   putInt(twice, 0);
   putInt(twice, 0); // a loop
   putInt(twice, -1);
   cases.push_back({"chain loop", twice});
   Bytes wrong_bucket = chain_base;
   // The pair (65, 'B') hashes to 0x4200 ^ 0x41 = 0x4241, so flipping the low bit files the entry
   // under 0x4240, where a lookup would not find it.
   putInt(wrong_bucket, bucket ^ 1);
   putInt(wrong_bucket, 0);
   putInt(wrong_bucket, -1);
   cases.push_back({"wrong bucket", wrong_bucket});
   Bytes bucket_range = chain_base;
   // Bucket numbers are 16-bit hash values, so 70000 lies outside the table.
   putInt(bucket_range, 70000);
   putInt(bucket_range, 0);
   putInt(bucket_range, -1);
   cases.push_back({"bucket range", bucket_range});
   // 22 bytes are the header, one whole entry and the first byte of the second.
   cases.push_back({"truncated entries", Bytes(valid.begin(), valid.begin() + 22)});
   cases.push_back({"truncated chain", Bytes(valid.begin(), valid.end() - 2)});

   for (auto &c : cases)
   {
      LzwDict dict(256, 16);
      // Gives the dictionary one entry beforehand, so the size of 0 checked below shows that the
      // failed load also dropped the old content.
      encode(dict, Bytes{9, 9, 9});
      EXPECT_THROW(loadImage(dict, c.second), Exception) << c.first;
      // what was half read must not be used
      EXPECT_FALSE(dict.isInitialized()) << c.first;
      EXPECT_EQ(0, dict.getSize()) << c.first;
   }

   // The undamaged image loads, so the refusals above are due to the damage and not to the format.
   LzwDict ok;
   loadImage(ok, valid);
   EXPECT_EQ(3, ok.getSize());
   EXPECT_EQ(257, ok.dictSearch(1, 2, ok.hashFunction(1, 2)));
}

TEST(LzwDecoder, RefusesCodesThatCannotExist)
{
   LzwDict dict(256, 16);
   encode(dict, Bytes{1, 2, 1, 2});
   ASSERT_EQ(2, dict.getSize());

   Bytes code256 = {0x01, 0x00};
   EXPECT_EQ("LZW decoder: invalid code 256", errorOf([&] { decode(dict, code256); }));
   Bytes beyond = {0x01, 0x03}; // 259: no such entry
   // Code 259 maps to index 259 - 257 = 2, while the two entries have indexes 0 and 1.
   EXPECT_EQ("array: invalid index 2 (size=2)", errorOf([&] { decode(dict, beyond); }));
   Bytes ok = {0x01, 0x02};
   // Code 258 is the entry with prefix 2 and byte 1, so it spells 2, 1.
   EXPECT_EQ((Bytes{2, 1}), decode(dict, ok));
}

// The cache hands out what the walk through the dictionary gives: while the
// dictionary grows, and after it is started again or reloaded with other
// entries under the same codes, where remembered bytes would be wrong.
TEST(LzwDecoder, ExpansionCacheFollowsTheDictionary)
{
   std::mt19937 rng(58);
   auto record = [&](int alphabet) {
      Bytes rec;
      int len = (int)(rng() % 400);
      for (int k = 0; k < len; k++)
         rec.push_back((unsigned char)(rng() % alphabet));
      return rec;
   };

   LzwDict dict(256, 16);
   LzwExpansionCache cache;
   std::vector<Bytes> records, coded;
   for (int round = 0; round < 3; round++)
   {
      records.clear();
      coded.clear();
      for (int i = 0; i < 300; i++)
      {
         // The rounds use 2, 7 and 12 distinct bytes, so the same codes stand for different
         // strings from one round to the next.
         records.push_back(record(2 + round * 5));
         coded.push_back(encode(dict, records.back()));
         ASSERT_EQ(records.back(), decode(dict, coded.back(), &cache)) << "round " << round << " record " << i;
      }
      // Goes through the records again with the dictionary at its full size for this round and the
      // cache already filled.
      for (size_t i = 0; i < records.size(); i++)
         ASSERT_EQ(records[i], decode(dict, coded[i], &cache)) << "round " << round << " record " << i;
      // the same object, the same codes, other strings behind them
      dict.init(256, 16);
   }

   LzwDict other(256, 16);
   Bytes rec = record(3);
   Bytes c = encode(other, rec);
   // The entries now come from another dictionary's image, while the object and the cache stay the
   // same, so what was remembered for these codes has to be dropped.
   loadImage(dict, imageOf(other, false));
   EXPECT_EQ(rec, decode(dict, c, &cache));

   // the same errors as without the cache
   LzwDict small(256, 16);
   // The cache now meets a different dictionary object, and must answer from that one's two
   // entries.
   encode(small, Bytes{1, 2, 1, 2});
   EXPECT_EQ("LZW decoder: invalid code 256", errorOf([&] { decode(small, Bytes{0x01, 0x00}, &cache); }));
   EXPECT_EQ("array: invalid index 2 (size=2)", errorOf([&] { decode(small, Bytes{0x01, 0x03}, &cache); }));
   EXPECT_EQ((Bytes{2, 1}), decode(small, Bytes{0x01, 0x02}, &cache));
}

// Entries are remembered apart from one another, whatever the order they are first asked for in: the
// highest codes first, every other one, then all of them, each as the dictionary's own walk spells it.
TEST(LzwDecoder, ExpansionCacheEntriesInAnyOrder)
{
   std::mt19937 rng(7);
   LzwDict dict(256, 16);
   for (int i = 0; i < 200; i++)
   {
      Bytes rec;
      for (int k = 0; k < 300; k++)
         rec.push_back((unsigned char)(rng() % 40));
      encode(dict, rec);
   }
   const int alphabet = dict.getAlphabetSize();
   // Entry codes run from alphabet + 1 to alphabet + size, so last is the highest code in use.
   const int last = alphabet + dict.getSize();
   ASSERT_GT(last - alphabet, 5000) << "too few entries to span the cache's chunks";
   LzwExpansionCache cache;
   auto check = [&](int code) {
      Array<byte> walked;
      // The dictionary's own expansion goes into a fresh array and serves as the reference for the
      // cached bytes.
      dict.appendExpansion(code, walked);
      const byte *bytes = nullptr;
      int length = 0;
      cache.expand(dict, code, bytes, length);
      // A mismatch leaves just this lambda, before memcmp could read past the shorter of the two.
      ASSERT_EQ(walked.size(), length) << "code " << code;
      EXPECT_EQ(0, memcmp(walked.data(), bytes, (size_t)length)) << "code " << code;
   };
   for (int code = last; code > last - 50; code--)
      check(code);
   for (int code = alphabet + 1; code <= last; code += 2)
      check(code);
   // Half of these codes were asked for above and come from the cache. Comparing them again shows
   // that adding the others did not disturb their bytes.
   for (int code = alphabet + 1; code <= last; code++)
      check(code);
}
