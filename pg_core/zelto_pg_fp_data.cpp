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
      const unsigned char *bytes = (const unsigned char *)fingerprint;
      for (int i = 0; i < nbits; i += 8)
      {
         unsigned b = bytes[i >> 3];
         if (b == 0)
            continue;
         int stop = nbits - i < 8 ? nbits - i : 8;
         for (int k = 0; k < stop; k++)
            if (b & (1u << k))
               _bits.push(i + k);
      }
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
