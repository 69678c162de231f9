/*
 * Turns reactions into byte vectors and back, in the compact form and in its tagged container, so
 * that tests can compare records byte by byte. The writers send a saver's output to a memory
 * buffer and return a copy of its bytes. The readers return how many bytes remain unread, so 0
 * means that the record was used up exactly.
 */
#ifndef TAVREL_TESTS_REACTION_CRF_TEST_HELPERS_H
#define TAVREL_TESTS_REACTION_CRF_TEST_HELPERS_H

// Writing and reading compact reaction records and containers in tests.

#include <vector>

#include "foundation/array.h"
#include "foundation/lzw_dictionary.h"
#include "foundation/output.h"
#include "foundation/scanner.h"
#include "reaction/crf_loader.h"
#include "reaction/crf_saver.h"
#include "reaction/qcr_loader.h"
#include "reaction/qcr_saver.h"
#include "reaction/reaction.h"
#include "test_support.h"

namespace tavrel_test
{
   using Bytes = std::vector<unsigned char>;

   // dict: through the shared dictionary, else plain.
   inline Bytes crfOf(tavrel::Reaction &rxn, tavrel::LzwDict *dict = nullptr)
   {
      // In both branches the saver is destroyed before the buffer is copied out. A record written
      // through a dictionary has to be read back with that dictionary, so callers pass the same
      // one to loadCrf.
      tavrel::Array<char> buf;
      tavrel::ArrayOutput out(buf);
      if (dict != nullptr)
      {
         tavrel::CrfSaver saver(*dict, out);
         saver.saveReaction(rxn);
      }
      else
      {
         tavrel::CrfSaver saver(out);
         saver.saveReaction(rxn);
      }
      return bytesOf(buf);
   }

   // Returns the number of bytes left after the record.
   inline int loadCrf(const Bytes &bytes, tavrel::Reaction &rxn, tavrel::LzwDict *dict = nullptr)
   {
      tavrel::BufferScanner scanner((const char *)bytes.data(), (int)bytes.size());
      if (dict != nullptr)
      {
         tavrel::CrfLoader loader(*dict, scanner);
         loader.loadReaction(rxn);
      }
      else
      {
         tavrel::CrfLoader loader(scanner);
         loader.loadReaction(rxn);
      }
      return scanner.length() - scanner.tell();
   }

   // The two switches are independent: directions can be asked for without coordinates, and each
   // sets its own bit in the container's flag byte.
   inline Bytes qcrOf(tavrel::Reaction &rxn, bool xyz, bool dirs = false)
   {
      tavrel::Array<char> buf;
      tavrel::ArrayOutput out(buf);
      tavrel::QcrSaver saver(out);
      saver.save_xyz = xyz;
      saver.save_bond_dirs = dirs;
      saver.saveReaction(rxn);
      return bytesOf(buf);
   }

   inline int loadQcr(const Bytes &bytes, tavrel::Reaction &rxn)
   {
      // The length is passed explicitly, since records contain zero bytes and cannot be treated as
      // terminated text.
      tavrel::BufferScanner scanner((const char *)bytes.data(), (int)bytes.size());
      tavrel::QcrLoader loader(scanner);
      loader.loadReaction(rxn);
      return scanner.length() - scanner.tell();
   }

   inline Bytes concat(std::initializer_list<Bytes> parts)
   {
      // Parts are joined in the order given, so an expected record can be spelled as header,
      // molecule and map numbers.
      Bytes res;
      for (const Bytes &p : parts)
         res.insert(res.end(), p.begin(), p.end());
      return res;
   }
} // namespace tavrel_test

#endif
