#ifndef TAVREL_FOUNDATION_BITINWORKER_H
#define TAVREL_FOUNDATION_BITINWORKER_H

namespace tavrel
{
   class Scanner;

   // Reads fixed-width codes, most significant bit first. It reads a byte
   // only while it lacks bits for the current code.
   class BitInWorker
   {
   public:
      BitInWorker(int bits, Scanner &scanner);
      ~BitInWorker();

      BitInWorker(const BitInWorker &) = delete;
      BitInWorker &operator=(const BitInWorker &) = delete;

      // False at the end; a code cut by the end of input has zero low bits.
      bool readBits(int &code);
      // No whole code left.
      bool isEOF();

   private:
      int _bits;
      int _bitBufferSize;
      unsigned int _bitBuffer;
      Scanner &_scanner;
   };
} // namespace tavrel

#endif
