#include "molecule/formats/gzip_scanner.h"

#include <climits>
#include <cstring>

namespace tavrel
{
   IMPL_ERROR(GZipScanner, "GZip scanner")

   GZipScanner::GZipScanner(Scanner &source)
       : output_limit(0), _source(source), _inflate_live(false), TAVREL_POOL_MEMBER_INIT(_inbuf),
         TAVREL_POOL_MEMBER_INIT(_outbuf), _outbuf_start(0), _inbuf_end(0), _delivered(0), _eof(false), _member_start(true)
   {
      _inbuf.clear_resize(BUFFER_SIZE);
      _outbuf.clear_resize(BUFFER_SIZE);

      memset(&_zstream, 0, sizeof(_zstream));
      _zstream.zalloc = Z_NULL;
      _zstream.zfree = Z_NULL;
      _zstream.opaque = Z_NULL;
      _zstream.next_in = Z_NULL;
      _zstream.avail_in = 0;

      // 31: a 32 KiB window and the gzip wrapper required, so zlib checks the
      // header and the CRC-32 and length trailer of every member
      int ret = inflateInit2(&_zstream, 31);
      if (ret == Z_VERSION_ERROR)
         throw Error("zlib version incompatible");
      if (ret == Z_MEM_ERROR)
         throw Error("not enough memory for zlib");
      if (ret != Z_OK)
         throw Error("unknown zlib error code: %d", ret);
      _inflate_live = true;

      _zstream.next_out = _outbuf.data();
      _zstream.avail_out = BUFFER_SIZE;
   }

   GZipScanner::~GZipScanner()
   {
      _endInflate();
   }

   void GZipScanner::_endInflate()
   {
      if (_inflate_live)
      {
         inflateEnd(&_zstream);
         _inflate_live = false;
      }
   }

   void GZipScanner::_deliver(int n)
   {
      long long total = (long long)_delivered + n;
      if (output_limit > 0 && total > output_limit)
         throw Error("decompressed data exceeded the acceptable size %d bytes", output_limit);
      if (total > INT_MAX)
         throw Error("decompressed data beyond 2 GiB is not supported");
      _delivered = (int)total;
      _outbuf_start += n;
   }

   void GZipScanner::_refill()
   {
      _inbuf_end = 0;
      if (_source.isEOF())
         throw Error("end of file in source stream");

      // byte by byte through the virtual interface, so any scanner can be the source
      unsigned char *in = _inbuf.data();
      while (_inbuf_end < BUFFER_SIZE)
      {
         in[_inbuf_end++] = (unsigned char)_source.readChar();
         if (_source.isEOF())
            break;
      }
      _zstream.next_in = in;
      _zstream.avail_in = (uInt)_inbuf_end;
   }

   bool GZipScanner::_read(int count, void *res)
   {
      unsigned char *dest = (unsigned char *)res;

      while (count > 0)
      {
         if (_eof)
            return false;

         if (_zstream.avail_in == 0)
            _refill();

         // zlib wants two bytes before it judges a header; a lone byte after
         // a member that cannot start another is refused at once
         if (_member_start)
         {
            if (_zstream.next_in[0] != 0x1F)
            {
               _endInflate();
               throw Error("corrupted input data");
            }
            _member_start = false;
         }

         // nothing is buffered when we get here, so the whole block can be reused
         _zstream.next_out = _outbuf.data();
         _zstream.avail_out = BUFFER_SIZE;
         _outbuf_start = 0;

         int ret = inflate(&_zstream, Z_NO_FLUSH);
         switch (ret)
         {
         case Z_OK:
         case Z_STREAM_END:
            break;
         case Z_STREAM_ERROR:
            throw Error("inconsistent stream structure");
         case Z_NEED_DICT:
            _endInflate();
            throw Error("need a dictionary");
         case Z_MEM_ERROR:
            _endInflate();
            throw Error("not enough memory");
         case Z_DATA_ERROR:
            _endInflate();
            throw Error("corrupted input data");
         case Z_BUF_ERROR:
            throw Error("Z_BUF_ERROR (workaround not implemented)");
         default:
            throw Error("unknown zlib error code: %d", ret);
         }

         int produced = BUFFER_SIZE - (int)_zstream.avail_out;
         int k = produced < count ? produced : count;
         if (k > 0 && dest != nullptr)
         {
            _deliver(k);
            memcpy(dest, _outbuf.data(), (size_t)k);
            dest += k;
         }
         count -= k;

         if (ret == Z_STREAM_END)
         {
            // concatenated members form one valid gzip file: go on with the
            // next one as long as the source has bytes; bytes that start no
            // member fail as corrupt data in the next step
            if (_zstream.avail_in > 0 || !_source.isEOF())
            {
               int reset = inflateReset(&_zstream);
               if (reset != Z_OK)
                  throw Error("unknown zlib error code: %d", reset);
               _member_start = true;
            }
            else
               _eof = true;
         }
      }
      return true;
   }

   void GZipScanner::read(int length, void *res)
   {
      if (res == nullptr)
         throw Error("zero pointer given");
      if (length < 0)
         throw Error("read(): negative byte count %d", length);

      unsigned char *dest = (unsigned char *)res;
      int buffered = _buffered();
      if (buffered > 0 && length > 0)
      {
         int k = buffered < length ? buffered : length;
         const unsigned char *src = _outbuf.data() + _outbuf_start;
         _deliver(k);
         memcpy(dest, src, (size_t)k);
         dest += k;
         length -= k;
      }
      if (length > 0 && !_read(length, dest))
         throw Error("end of compressed data");
   }

   // Byte readers are the hot path of line-by-line reading: a buffered byte
   // is taken without going through read.
   inline bool GZipScanner::_takeBuffered(byte &c)
   {
      if (_buffered() <= 0 || _delivered >= (output_limit > 0 ? output_limit : INT_MAX))
         return false;
      c = _outbuf.data()[_outbuf_start++];
      _delivered++;
      return true;
   }

   byte GZipScanner::readByte()
   {
      byte c;
      if (!_takeBuffered(c))
         read(1, &c);
      return c;
   }

   char GZipScanner::readChar()
   {
      byte c;
      if (!_takeBuffered(c))
         read(1, &c);
      return (char)c;
   }

   void GZipScanner::skip(int n)
   {
      // backwards would be a seek
      if (n < 0)
         throw Error("not implemented");

      while (n > 0)
      {
         if (_buffered() == 0 && !_read(1, nullptr))
            throw Error("end of compressed data");
         int buffered = _buffered();
         int k = buffered < n ? buffered : n;
         _deliver(k);
         n -= k;
      }
   }

   bool GZipScanner::isEOF()
   {
      if (_buffered() > 0)
         return false;
      if (_eof)
         return true;
      // decompress ahead: the last bytes may come from a step that did not yet
      // see the trailer, which then lies in the next refill
      _read(1, nullptr);
      return _buffered() == 0;
   }

   int GZipScanner::lookNext()
   {
      if (_buffered() == 0)
      {
         if (_eof)
            return -1;
         _read(1, nullptr);
         if (_buffered() == 0)
            return -1;
      }
      return _outbuf.data()[_outbuf_start];
   }

   void GZipScanner::seek(int, int)
   {
      throw Error("not implemented");
   }

   int GZipScanner::length()
   {
      throw Error("not implemented");
   }

   int GZipScanner::tell()
   {
      return _delivered;
   }

   void GZipScanner::readAll(Array<char> &out)
   {
      out.clear();
      while (!isEOF())
      {
         int n = _buffered();
         const unsigned char *src = _outbuf.data() + _outbuf_start;
         _deliver(n);
         int start = out.size();
         out.resize(start + n);
         memcpy(out.data() + start, src, (size_t)n);
      }
   }
} // namespace tavrel
