#ifndef TAVREL_FOUNDATION_LZW_ENCODER_H
#define TAVREL_FOUNDATION_LZW_ENCODER_H

#include "foundation/bitoutworker.h"
#include "foundation/exception.h"
#include "foundation/io_base.h"
#include "foundation/output.h"

namespace tavrel
{
   class LzwDict;

   // Turns bytes into fixed-width LZW codes over a shared dictionary, adding
   // entries to it. A run (start ... finish) ends on a byte boundary, so
   // uncoded bytes may follow it in the same output.
   class LzwEncoder
   {
   public:
      DECL_ERROR;

      // The dictionary must be initialised (or loaded) already.
      LzwEncoder(LzwDict &dict, Output &out);
      ~LzwEncoder();

      LzwEncoder(const LzwEncoder &) = delete;
      LzwEncoder &operator=(const LzwEncoder &) = delete;

      // Clears the finished flag only: a pending string carries on.
      void start();
      // Feeds one byte; returns the new pending code.
      int send(int c);
      void finish();

   private:
      LzwDict &_dict;
      BitOutWorker _bitout;
      int _string;
      byte _char;
      bool _isFinished;
   };

   // An Output whose bytes go through an encoder.
   class LzwOutput : public Output
   {
   public:
      explicit LzwOutput(LzwEncoder &encoder);
      ~LzwOutput() override;

      void write(const void *data, int size) override;
      void seek(int offset, int from) override;
      int tell() override;
      // Does not end the run.
      void flush() override;
      void writeByte(byte value) override;

   private:
      LzwEncoder &_encoder;
   };
} // namespace tavrel

#endif
