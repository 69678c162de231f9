#ifndef TAVREL_TESTS_MOLECULE_FORMATS_FORMAT_TEST_HELPERS_H
#define TAVREL_TESTS_MOLECULE_FORMATS_FORMAT_TEST_HELPERS_H

// Input the format tests and benchmarks share: a gzip member of any text and
// the bytes of a file of the shared data set.

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace tavrel_test
{
   inline std::string gzipOf(const std::string &payload, int level = 6)
   {
      z_stream zs;
      memset(&zs, 0, sizeof(zs));
      if (deflateInit2(&zs, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
         return std::string();
      std::string out(deflateBound(&zs, payload.size()) + 64, '\0');
      zs.next_in = (Bytef *)payload.data();
      zs.avail_in = (uInt)payload.size();
      zs.next_out = (Bytef *)&out[0];
      zs.avail_out = (uInt)out.size();
      deflate(&zs, Z_FINISH);
      out.resize(zs.total_out);
      deflateEnd(&zs);
      return out;
   }

   // The whole file, or nothing when it cannot be opened.
   inline std::string readSharedFile(const char *name)
   {
      // the data set lies beside the repository, this header under its tests/
      std::string here = __FILE__;
      std::string root = here.substr(0, here.rfind("/tests/"));
      std::string res;
      // a worktree of the repository lies one level further down
      FILE *f = fopen((root + "/../shared/data/" + name).c_str(), "rb");
      if (f == nullptr)
         f = fopen((root + "/../../shared/data/" + name).c_str(), "rb");
      if (f == nullptr)
         return res;
      char buf[65536];
      size_t n;
      while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
         res.append(buf, n);
      fclose(f);
      return res;
   }
} // namespace tavrel_test

#endif
