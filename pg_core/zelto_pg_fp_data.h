#ifndef ZELTO_PG_CORE_ZELTO_PG_FP_DATA_H
#define ZELTO_PG_CORE_ZELTO_PG_FP_DATA_H

#include <cstdint>

#include "foundation/array.h"
#include "foundation/red_black.h"

namespace tavrel
{
   // The server's item pointer as stored in index pages: block number as two
   // 16-bit halves, high half first, then the 16-bit line number. Same six
   // bytes as ItemPointerData, without the server's headers.
   struct ZeltoPgTid
   {
      uint16_t bi_hi;
      uint16_t bi_lo;
      uint16_t ip_posid;

      uint32_t blockNumber() const
      {
         return ((uint32_t)bi_hi << 16) | bi_lo;
      }
   };
   static_assert(sizeof(ZeltoPgTid) == 6, "item pointers are six bytes");

   // One structure on its way from a build engine into the index pages, or the
   // set bits of a query fingerprint. Always deleted through the base.
   class ZeltoPgFpData
   {
   public:
      ZeltoPgFpData();
      virtual ~ZeltoPgFpData();

      // Back to the state of a new record, keeping the memory of its lists for the next structure.
      virtual void clear();

      ZeltoPgFpData(const ZeltoPgFpData &) = delete;
      ZeltoPgFpData &operator=(const ZeltoPgFpData &) = delete;

      // Readers of the set bits go only through these four: from bitBegin()
      // up to bitEnd(), stepping with bitNext(), the bit number by getBit().
      virtual int bitBegin();
      virtual int bitEnd();
      virtual int bitNext(int position);
      virtual int getBit(int position);

      // Copies the six bytes of a server item pointer.
      ZeltoPgFpData &setTidItem(const void *item_pointer);
      const ZeltoPgTid &getTidItem() const
      {
         return _tid;
      }

      // A length below 1 leaves the list empty.
      void setCmf(const void *bytes, int length);
      void setXyz(const void *bytes, int length);
      const Array<char> &getCmf() const
      {
         return _cmf;
      }
      const Array<char> &getXyz() const
      {
         return _xyz;
      }

      // Lists the set bits 0 .. nbits - 1 of the fingerprint bytes, ascending
      // (bit i is bit i mod 8 of byte i / 8).
      // The list is made when a reader first asks for it: a build stores the words and never lists them.
      void setFingerPrints(const void *fingerprint, int nbits);
      // The fingerprint given to setFingerPrints as 64-bit words (bit i is bit i mod 64 of word i / 64),
      // the bits from nbits on cleared: the same bits as the list, for a reader that takes whole words.
      // Empty for a record that has no fingerprint.
      const Array<uint64_t> &getFingerprintWords() const
      {
         return _fp_words;
      }

      int getSectionIdx() const
      {
         return _section_idx;
      }
      void setSectionIdx(int idx)
      {
         _section_idx = idx;
      }
      int getStructureIdx() const
      {
         return _structure_idx;
      }
      void setStructureIdx(int idx)
      {
         _structure_idx = idx;
      }
      uint16_t getSimFpBitsCount() const
      {
         return _sim_fp_bits_count;
      }
      void setSimFpBitsCount(uint16_t count)
      {
         _sim_fp_bits_count = count;
      }

   protected:
      ZeltoPgTid _tid;
      int _section_idx;
      int _structure_idx;
      uint16_t _sim_fp_bits_count;
      Array<char> _cmf;
      Array<char> _xyz;
      // the set bits of _fp_words, valid while _bits_listed
      Array<int> _bits;
      bool _bits_listed;
      Array<uint64_t> _fp_words;

      void _listBits();
   };

   // A molecule adds what its shadow rows need.
   class NavloPgFpData : public ZeltoPgFpData
   {
   public:
      typedef RedBlackMap<uint32_t, int> HashMap;

      NavloPgFpData();
      ~NavloPgFpData() override;

      void clear() override;

      // Adds count to the hash's stored count, or inserts it with count.
      void insertHash(uint32_t hash, int count);
      // The gross text becomes 'formula' followed by the counted-elements text.
      void setGrossStr(const char *gross, const char *counted_elements);

      const HashMap &getHashes() const
      {
         return _hashes;
      }
      const char *getGrossStr() const
      {
         return _gross.size() > 0 ? _gross.data() : "";
      }
      float getMass() const
      {
         return _mass;
      }
      void setMass(float mass)
      {
         _mass = mass;
      }
      int getFragmentsCount() const
      {
         return _fragments_count;
      }
      void setFragmentsCount(int count)
      {
         _fragments_count = count;
      }

   protected:
      float _mass;
      int _fragments_count;
      HashMap _hashes;
      Array<char> _gross;
   };

   // A reaction adds its exact hash.
   class TekroPgFpData : public ZeltoPgFpData
   {
   public:
      TekroPgFpData();
      ~TekroPgFpData() override;

      void clear() override;

      int getHash() const
      {
         return _hash;
      }
      void setHash(int hash)
      {
         _hash = hash;
      }

   protected:
      int _hash;
   };

} // namespace tavrel

#endif
