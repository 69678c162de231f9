/*
 * Carries one structure's index data in memory: row pointer, packed structure bytes, fingerprint,
 * and the extra values of a molecule or a reaction. The fingerprint is kept as 64-bit words, and
 * the ascending list of set bits is derived from them on the first bitEnd() or getBit() after
 * setFingerPrints(). A record can be refilled after clear(), which each subclass extends by
 * calling the base version first.
 */
#include "pg_core/zelto_pg_fp_data.h"

#include <cstring>

namespace tavrel
{
   // An empty record counts as listed, since its empty _bits already matches its empty _fp_words.
   ZeltoPgFpData::ZeltoPgFpData() : _tid{0, 0, 0}, _section_idx(0), _structure_idx(0), _sim_fp_bits_count(0), _bits_listed(true)
   {
   }

   ZeltoPgFpData::~ZeltoPgFpData()
   {
   }

   void ZeltoPgFpData::clear()
   {
      _tid = ZeltoPgTid{0, 0, 0};
      _section_idx = 0;
      _structure_idx = 0;
      _sim_fp_bits_count = 0;
      _cmf.clear();
      _xyz.clear();
      _bits.clear();
      _bits_listed = true;
      _fp_words.clear();
   }

   int ZeltoPgFpData::bitBegin()
   {
      return 0;
   }

   int ZeltoPgFpData::bitEnd()
   {
      if (!_bits_listed)
         _listBits();
      return _bits.size();
   }

   int ZeltoPgFpData::bitNext(int position)
   {
      // Positions are indexes into _bits, not bit numbers, so stepping needs no listing.
      return position + 1;
   }

   int ZeltoPgFpData::getBit(int position)
   {
      if (!_bits_listed)
         _listBits();
      return _bits[position];
   }

   ZeltoPgFpData &ZeltoPgFpData::setTidItem(const void *item_pointer)
   {
      memcpy(&_tid, item_pointer, sizeof(_tid));
      return *this;
   }

   static void _copyBytes(Array<char> &dest, const void *bytes, int length)
   {
      // Cleared before the length test, so a length below 1 also drops the previous structure's
      // bytes.
      dest.clear();
      if (length < 1)
         return;
      dest.clear_resize(length);
      memcpy(dest.data(), bytes, (size_t)length);
   }

   void ZeltoPgFpData::setCmf(const void *bytes, int length)
   {
      _copyBytes(_cmf, bytes, length);
   }

   void ZeltoPgFpData::setXyz(const void *bytes, int length)
   {
      _copyBytes(_xyz, bytes, length);
   }

   void ZeltoPgFpData::setFingerPrints(const void *fingerprint, int nbits)
   {
      _bits.clear();
      // Set before the early return: with no words, a later listing simply yields an empty list.
      _bits_listed = false;
      _fp_words.clear();
      if (nbits <= 0)
         return;
      int nwords = (nbits + 63) >> 6;
      _fp_words.clear_resize(nwords);
      // The byte-wise branch ORs into the words, so they must start at zero.
      _fp_words.zerofill();
      // little-endian words: byte k of the fingerprint is byte k % 8 of word k / 8
      int nbytes = (nbits + 7) >> 3;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      memcpy(_fp_words.data(), fingerprint, (size_t)nbytes);
#else
      const unsigned char *bytes = (const unsigned char *)fingerprint;
      for (int k = 0; k < nbytes; k++)
         _fp_words[k >> 3] |= (uint64_t)bytes[k] << (8 * (k & 7));
#endif
      // For nbits = 70 there are 2 words and 9 bytes, and the mask keeps the low 6 bits of word 1.
      // A multiple of 64 skips this, as its mask would be 0 and wipe a full word.
      if (nbits & 63)
         _fp_words[nwords - 1] &= ((uint64_t)1 << (nbits & 63)) - 1;
   }

   void ZeltoPgFpData::_listBits()
   {
      // one step per set bit: a thousand set bits of a few thousand
      _bits.clear_resize(_fp_words.size() * 64);
      // The array has room for 64 entries per word, so writes through out stay inside it until
      // resize() trims it.
      int *out = _bits.data();
      int count = 0;
      for (int j = 0; j < _fp_words.size(); j++)
      {
         uint64_t word = _fp_words[j];
         while (word != 0)
         {
            // Word 1 holding binary 101000 yields 64 + 3 = 67, then 69. The loop test matters
            // here, as __builtin_ctzll is undefined for 0.
            out[count++] = (j << 6) + __builtin_ctzll(word);
            word &= word - 1;
         }
      }
      _bits.resize(count);
      _bits_listed = true;
   }

   NavloPgFpData::NavloPgFpData() : _mass(0), _fragments_count(0)
   {
   }

   NavloPgFpData::~NavloPgFpData()
   {
      _gross.clear();
      _hashes.clear();
   }

   void NavloPgFpData::clear()
   {
      ZeltoPgFpData::clear();
      _mass = 0;
      _fragments_count = 0;
      _hashes.clear();
      _gross.clear();
   }

   void NavloPgFpData::insertHash(uint32_t hash, int count)
   {
      int *stored = _hashes.at2(hash);
      if (stored != nullptr)
         *stored += count;
      else
         _hashes.insert(hash, count);
   }

   void NavloPgFpData::setGrossStr(const char *gross, const char *counted_elements)
   {
      _gross.clear();
      _gross.push('\'');
      _gross.appendString(gross, false);
      _gross.push('\'');
      // Only this last append adds the terminating zero, which lets getGrossStr() return the
      // buffer as a C string.
      _gross.appendString(counted_elements, true);
   }

   TekroPgFpData::TekroPgFpData() : _hash(0)
   {
   }

   TekroPgFpData::~TekroPgFpData()
   {
   }

   void TekroPgFpData::clear()
   {
      ZeltoPgFpData::clear();
      _hash = 0;
   }

} // namespace tavrel
