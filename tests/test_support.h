#ifndef TAVREL_TESTS_TEST_SUPPORT_H
#define TAVREL_TESTS_TEST_SUPPORT_H

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/output.h"
#include "foundation/tlscont.h"

namespace tavrel_test
{
   // The message of the exception of class E that f raises, or a marker when it raises none.
   template <typename E, typename F> std::string messageOf(F f)
   {
      try
      {
         f();
      }
      catch (const E &e)
      {
         return e.message();
      }
      return "<no exception>";
   }

   template <typename F> std::string errorOf(F f)
   {
      return messageOf<tavrel::Exception>(f);
   }

   inline std::vector<int> toVector(const tavrel::Array<int> &arr)
   {
      return std::vector<int>(arr.data(), arr.data() + arr.size());
   }

   inline std::vector<unsigned char> bytesOf(const tavrel::Array<char> &a)
   {
      return std::vector<unsigned char>((const unsigned char *)a.data(), (const unsigned char *)a.data() + a.size());
   }

   // The molecule as a Saver writes it.
   template <typename Saver, typename Mol> std::string savedBy(Mol &mol)
   {
      tavrel::Array<char> buf;
      tavrel::ArrayOutput out(buf);
      Saver saver(out);
      saver.saveMolecule(mol);
      return std::string(buf.data(), buf.size());
   }

   // Runs f on a thread of its own in a session nobody has used yet.
   inline void inFreshSession(const std::function<void()> &f)
   {
      std::thread t([&] {
         tavrel::_SIDManager &sids = tavrel::_SIDManager::getInst();
         sids.setSessionId(sids.allocSessionId());
         f();
      });
      t.join();
   }
} // namespace tavrel_test

#endif
