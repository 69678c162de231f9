#include "pg_core/zelto_pg_fp_data.h"

#include <cstring>

namespace tavrel
{
   ZeltoPgFpData::ZeltoPgFpData() : _tid{0, 0, 0}, _section_idx(0), _structure_idx(0), _sim_fp_bits_count(0)
   {
   }

   ZeltoPgFpData::~ZeltoPgFpData()
   {
   }

   int ZeltoPgFpData::bitBegin()
   {
      return 0;
   }

   int ZeltoPgFpData::bitEnd()
   {
      return _bits.size();
   }

   int ZeltoPgFpData::bitNext(int position)
   {
      return position + 1;
   }

   int ZeltoPgFpData::getBit(int position)
   {
      return _bits[position];
   }

   ZeltoPgFpData &ZeltoPgFpData::setTidItem(const void *item_pointer)
   {
      memcpy(&_tid, item_pointer, sizeof(_tid));
      return *this;
   }

   static void _copyBytes(Array<char> &dest, const void *bytes, int length)
   {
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
      if (nbits <= 0)
         return;
      // Eight bytes at a time, one step per set bit: a build's main thread lists every record's
      // fingerprint, a thousand set bits of a few thousand.
      const unsigned char *bytes = (const unsigned char *)fingerprint;
      int nbytes = (nbits + 7) >> 3;
      _bits.clear_resize(nbits);
      int *out = _bits.data();
      int count = 0;
      for (int start = 0; start < nbytes; start += 8)
      {
         int length = nbytes - start < 8 ? nbytes - start : 8;
         uint64_t word = 0;
         for (int k = 0; k < length; k++)
            word |= (uint64_t)bytes[start + k] << (8 * k);
         int base = start * 8;
         if (nbits - base < 64)
            word &= ((uint64_t)1 << (nbits - base)) - 1;
         while (word != 0)
         {
            out[count++] = base + __builtin_ctzll(word);
            word &= word - 1;
         }
      }
      _bits.resize(count);
   }

   NavloPgFpData::NavloPgFpData() : _mass(0), _fragments_count(0)
   {
   }

   NavloPgFpData::~NavloPgFpData()
   {
      _gross.clear();
      _hashes.clear();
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
      _gross.appendString(counted_elements, true);
   }

   TekroPgFpData::TekroPgFpData() : _hash(0)
   {
   }

   TekroPgFpData::~TekroPgFpData()
   {
   }

} // namespace tavrel
