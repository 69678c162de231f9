#ifndef TAVREL_FOUNDATION_BITOUTWORKER_H
#define TAVREL_FOUNDATION_BITOUTWORKER_H

namespace tavrel
{
   class Output;

   // Writes fixed-width codes, most significant bit first.
   class BitOutWorker
   {
   public:
      BitOutWorker(int bits, Output &output);
      ~BitOutWorker();

      BitOutWorker(const BitOutWorker &) = delete;
      BitOutWorker &operator=(const BitOutWorker &) = delete;

      // code must lie in 0 to 2^bits - 1
      bool writeBits(int code);
      // Writes the waiting bits completed with zeros.
      void close();

   private:
      int _bits;
      int _bitBufferSize;
      unsigned int _bitBuffer;
      Output &_output;
   };
} // namespace tavrel

#endif
