#ifndef TAVREL_FOUNDATION_CRC32_H
#define TAVREL_FOUNDATION_CRC32_H

namespace tavrel
{
   // Standard CRC-32 (the one of zlib and IEEE 802.3). Its values end up in
   // stored fingerprints and exact-match hashes, so it must never change.
   class CRC32
   {
   public:
      CRC32();
      virtual ~CRC32();

      static unsigned int get(const char *text);
      static unsigned int get(const char *data, int size);

   private:
      unsigned int _table[256];
   };

   // The lowest `bits` bits of value in reverse order; higher bits are dropped.
   unsigned int _Reflect(unsigned int value, char bits);
} // namespace tavrel

#endif
