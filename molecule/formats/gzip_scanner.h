#ifndef TAVREL_MOLECULE_FORMATS_GZIP_SCANNER_H
#define TAVREL_MOLECULE_FORMATS_GZIP_SCANNER_H

#include <zlib.h>

#include "foundation/array.h"
#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"

namespace tavrel
{
   // Delivers the decompressed bytes of a gzip stream read from another scanner.
   // Forward only: it has no length and cannot seek. Every member of a
   // concatenated gzip file is read in turn.
   class GZipScanner : public Scanner
   {
   public:
      DECL_ERROR;

      enum
      {
         BUFFER_SIZE = 32768
      };

      // The source must outlive the scanner; it is not owned.
      explicit GZipScanner(Scanner &source);
      ~GZipScanner() override;

      using Scanner::read;
      void read(int length, void *res) override;
      void skip(int n) override;
      bool isEOF() override;
      int lookNext() override;
      // Both fail: a gzip stream can only be read forward.
      void seek(int pos, int from) override;
      int length() override;
      // Decompressed bytes delivered so far; bytes only looked at do not count.
      int tell() override;
      byte readByte() override;
      char readChar() override;
      void readAll(Array<char> &out) override;

      // Most decompressed bytes the scanner delivers before it fails; 0 means
      // no limit other than the 2 GiB of a scanner position. Set it before
      // reading to stop a small input from expanding without bound.
      int output_limit;

   protected:
      // Inflate steps until count bytes were produced (copied to res when it is
      // not null, else left buffered); false when the stream ends first.
      bool _read(int count, void *res);
      int _buffered() const
      {
         return (BUFFER_SIZE - (int)_zstream.avail_out) - _outbuf_start;
      }
      // Takes n buffered bytes as delivered, within the output limit.
      void _deliver(int n);
      bool _takeBuffered(byte &c);
      void _refill();
      void _endInflate();

      Scanner &_source;
      z_stream _zstream;
      bool _inflate_live;

      TAVREL_POOL_MEMBER(Array<unsigned char>, _inbuf);
      TAVREL_POOL_MEMBER(Array<unsigned char>, _outbuf);

      int _outbuf_start;
      int _inbuf_end;
      int _delivered;
      bool _eof;
      // the next input byte must begin a gzip member
      bool _member_start;
   };
} // namespace tavrel

#endif
