/*
 * Damages a small pool of seed inputs at random and feeds the results to the record loaders and
 * the gzip scanner. The exercise functions swallow the library's Exception and let anything else
 * escape and fail the test, while checkRecord asserts what must hold for each record that is read.
 * One generator supplies the mutations as well as the calls made on the loaders, so adding or
 * removing a draw changes the inputs that come after it.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/scanner.h"
#include "molecule/formats/format_test_helpers.h"
#include "molecule/formats/gzip_scanner.h"
#include "molecule/formats/rdf_loader.h"
#include "molecule/formats/sdf_loader.h"
#include "tests/molecule/formats/format_roundtrip_helpers.h"

using namespace tavrel;
using tavrel_test::gzipOf;
using tavrel_test::readSharedFile;

// Random mutations and splices of valid SD, RD and gzip inputs: the record
// readers and the gzip scanner must end every one of them with the system's
// own exception or a result, never a crash, a hang or another exception.

namespace
{
   // Cuts just after the last wanted "$$$$" line, so the prefix is itself a complete SD file; with
   // fewer delimiters the whole text is returned.
   std::string firstRecordsOf(const char *name, int records)
   {
      std::string res = readSharedFile(name);
      size_t pos = 0;
      for (int i = 0; i < records && pos != std::string::npos; i++)
      {
         pos = res.find("$$$$\n", pos);
         if (pos != std::string::npos)
            pos += 5;
      }
      return pos == std::string::npos ? res : res.substr(0, pos);
   }

   std::vector<std::string> seeds()
   {
      std::vector<std::string> s = {
          "a\nM  END\n> <ID>\n1\n\n> 25 <NAME> (1)\nx\ny\n\n$$$$\n\n  b\n\n\nM  END\n$$$$\n",
          "t\r\nM  END\r\n> <A>\r\n\r\nv\r\n\r\n$$$$\r\n",
          "t\n> <A\nx\n> <>\n> <B>\nb\n",
          "$RDFILE 1\n$DATM 01/01/24\n$MFMT $MIREG 1\nm\n\nM  END\n$DTYPE NAME\n$DATUM a\nb\n\n"
          "$RFMT $RIREG 2 $REREG e\n$RXN\n$DTYPE X\n$DATUM\n$MFMT\n$MIREG 3\nfoo $MEREG 4\n",
          firstRecordsOf("pubchem_200.sdf", 2),
          firstRecordsOf("cdk2_3d.sdf", 1),
      };
      return s;
   }

   // The zero byte is built with an explicit length because a plain literal would end at it and
   // give an empty token. The pair 1f 8b is the gzip signature, which can make plain text look
   // compressed.
   const std::vector<std::string> &tokens()
   {
      static const std::vector<std::string> t = {
          "\n",     "\r",      "\r\n",   "$$$$",   ">",        "<", "> <", "> <X>\n", "$MFMT", "$RFMT",
          "$DTYPE", "$DATUM", "$MIREG", "$REREG ", "$RDFILE", " ", "\t",  "\n\n",    std::string(1, '\0'),
          "\x1f\x8b", "M  END\n"};
      return t;
   }

   std::string mutate(std::mt19937 &rng, std::string s, const std::vector<std::string> &pool)
   {
      // One to four steps, each working on the result of the previous one.
      int steps = 1 + (int)(rng() % 4);
      for (int k = 0; k < steps; k++)
      {
         size_t n = s.size();
         size_t at = n == 0 ? 0 : rng() % (n + 1);
         switch (rng() % 8)
         {
         case 0: // flip a byte
            // at can equal n, the position after the last byte; the modulo brings it back to 0 so
            // that the index stays valid.
            if (n > 0)
               s[at % n] = (char)(rng() % 256);
            break;
         case 1: // insert a token
         {
            s.insert(at, tokens()[rng() % tokens().size()]);
            break;
         }
         case 2: // delete a range
            if (n > 0)
               s.erase(at % n, 1 + rng() % 40);
            break;
         case 3: // duplicate a range
            if (n > 0)
            {
               size_t from = rng() % n;
               // substr copies the range first, so the string can be inserted into itself.
               s.insert(at, s.substr(from, 1 + rng() % 200));
            }
            break;
         case 4: // splice with another input
         {
            const std::string &other = pool[rng() % pool.size()];
            size_t from = other.empty() ? 0 : rng() % other.size();
            s = s.substr(0, at) + other.substr(from);
            break;
         }
         case 5: // truncate
            s.resize(at);
            break;
         case 6: // a long run without line ends
            s.insert(at, std::string(rng() % 3000, (char)('A' + rng() % 3)));
            break;
         default: // line ends swapped
            for (char &c : s)
               if (c == '\n' && rng() % 3 == 0)
                  c = '\r';
            break;
         }
      }
      return s;
   }

   template <typename Loader> void checkRecord(Loader &loader)
   {
      ASSERT_LE(loader.data.size(), (int)RECORD_READER_MAX_SIZE);
      for (int i = loader.properties.begin(); i != loader.properties.end(); i = loader.properties.next(i))
      {
         const Array<char> &v = loader.properties.value(i);
         // The size check must come first, as the next line reads the element before the end.
         ASSERT_GT(v.size(), 0);
         ASSERT_EQ(0, v[v.size() - 1]);
      }
   }

   template <typename Loader> void exerciseLoader(const std::string &input, std::mt19937 &rng)
   {
      try
      {
         BufferScanner scanner(input.data(), (int)input.size());
         Loader loader(scanner);
         // every record takes at least one byte
         int guard = (int)input.size() + 2;
         int records = 0;
         while (!loader.isEOF())
         {
            loader.readNext();
            checkRecord(loader);
            records++;
            // Fails when the loader keeps reporting more input without consuming it: with ten
            // bytes the guard starts at 12 and the twelfth record trips it.
            ASSERT_GT(--guard, 0) << "no progress";
         }
         for (int k = 0; k < 3; k++)
         {
            switch (rng() % 3)
            {
            case 0:
               // Indexes run from -1 to records + 1, so with two records -1, 2 and 3 are tried as
               // well as 0 and 1. A refusal throws and ends the remaining steps.
               loader.readAt((int)(rng() % (records + 3)) - 1);
               checkRecord(loader);
               break;
            case 1:
               ASSERT_EQ(records, loader.count());
               break;
            default:
               // without isEOF first, white space after the last record reads as one more
               loader.readNext();
               checkRecord(loader);
               // Such an extra record raises the number, and records follows it so that a later
               // count() comparison still holds.
               records = std::max(records, loader.currentNumber());
               break;
            }
         }
      }
      catch (const Exception &)
      {
      }
   }

   // The first record, when a molecule reader accepts it, through every
   // writer and its reader: "" or what failed.
   std::string rereadFirstRecord(const std::string &input)
   {
      tavrel::Molecule mol;
      // An input the readers refuse counts as a pass. rereadFailure runs after the try block, so
      // an exception from it is not mistaken for a refusal.
      try
      {
         BufferScanner scanner(input.data(), (int)input.size());
         SdfLoader loader(scanner);
         if (loader.isEOF())
            return "";
         loader.readNext();
         tavrel_test::loadAny(std::string(loader.data.data(), loader.data.size()), mol);
      }
      catch (const Exception &)
      {
         return "";
      }
      return tavrel_test::rereadFailure(mol);
   }

   void exerciseGzip(const std::string &input, std::mt19937 &rng)
   {
      try
      {
         BufferScanner source(input.data(), (int)input.size());
         GZipScanner scanner(source);
         // About half of the runs set an output limit between 1 and 100000; the others keep the
         // default.
         if (rng() % 2)
            scanner.output_limit = 1 + (int)(rng() % 100000);
         char buf[4096];
         for (int k = 0; k < 64 && !scanner.isEOF(); k++)
         {
            switch (rng() % 5)
            {
            case 0:
               scanner.read(1 + (int)(rng() % sizeof(buf)), buf);
               break;
            case 1:
               scanner.lookNext();
               break;
            case 2:
               scanner.skip((int)(rng() % 5000));
               break;
            case 3:
               scanner.readChar();
               break;
            default:
            {
               Array<char> all;
               scanner.readAll(all);
               break;
            }
            }
         }
      }
      catch (const Exception &)
      {
      }
   }
} // namespace

TEST(RecordReaderFuzz, MutatedInputsEndInTheSystemsOwnErrors)
{
   const std::vector<std::string> pool = seeds();
   for (const std::string &s : pool)
      ASSERT_FALSE(s.empty());

   // A fixed seed makes each run produce the same inputs. The traced iteration number alone does
   // not recreate a failing input: the generator must first be run through the iterations before
   // it.
   std::mt19937 rng(20240601);
   const int iterations = 12000;
   for (int it = 0; it < iterations; it++)
   {
      const std::string &seed = pool[rng() % pool.size()];
      std::string input = mutate(rng, seed, pool);
      SCOPED_TRACE(it);

      exerciseLoader<SdfLoader>(input, rng);
      exerciseLoader<RdfLoader>(input, rng);
      if (it % 4 == 0)
      {
         EXPECT_EQ("", rereadFirstRecord(input));
      }

      // compressed after mutation, so inflate passes and the readers see the text
      std::string gz = gzipOf(input, 1 + (int)(rng() % 9));
      // About a quarter of the inputs get a second gzip member appended, which is still one valid
      // gzip stream.
      if (rng() % 4 == 0)
         gz += gzipOf(mutate(rng, seed, pool), 6);
      exerciseLoader<SdfLoader>(gz, rng);
      exerciseLoader<RdfLoader>(gz, rng);
      exerciseGzip(gz, rng);

      // compressed bytes mutated: inflate itself meets the damage
      std::string broken = mutate(rng, gzipOf(seed, 6), pool);
      exerciseGzip(broken, rng);
      exerciseLoader<SdfLoader>(broken, rng);

      // ASSERT in a helper returns only from that helper, so the loop checks for failures itself
      // and stops at the first bad iteration.
      if (HasFatalFailure() || HasFailure())
         break;
   }
}
