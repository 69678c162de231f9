/*
 * Gives a test its own selected session, ready for parsing and indexing calls. The session is
 * selected before context 0 is bound, and options follow the binding because they belong to the
 * context. Failures show in two ways: error() and warning() return the session's text, while
 * log.messages tells whether the handler ran.
 */
#ifndef ZELTO_TESTS_CORE_API_CORE_SESSION_H
#define ZELTO_TESTS_CORE_API_CORE_SESSION_H

// A core session as the database layer opens one: allocated, selected,
// context 0 bound, loader settings and the index's fingerprint sizes given.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_api/zelto_core.h"
#include "core_api/zelto_core_c.h"

namespace core_test
{
   // Every message the error handler was called with.
   struct HandlerLog
   {
      std::vector<std::string> messages;

      // Static, so that it fits a plain function pointer; the log comes back through context.
      static void record(const char *message, void *context)
      {
         static_cast<HandlerLog *>(context)->messages.push_back(message);
      }
   };

   inline void configureIndexSizes()
   {
      zeltoSetConfigInt("FP_ORD_SIZE", 25);
      zeltoSetConfigInt("FP_ANY_SIZE", 15);
      zeltoSetConfigInt("FP_TAU_SIZE", 10);
      zeltoSetConfigInt("FP_SIM_SIZE", 8);
   }

   class CoreSession : public ::testing::Test
   {
   protected:
      void SetUp() override
      {
         id = zeltoAllocateSessionID();
         zeltoSetSessionID(id);
         ASSERT_EQ(zeltoSetContext(0), 1);
         ASSERT_EQ(zeltoSetConfigInt("treat_x_as_pseudoatom", 0), 1);
         ASSERT_EQ(zeltoSetConfigInt("ignore_closing_bond_direction_mismatch", 0), 1);
         configureIndexSizes();
         zeltoSetErrorHandler(&HandlerLog::record, &log);
      }

      void TearDown() override
      {
         // Runs while the session is still selected, and drops the handler before log, its
         // context, is destroyed with the fixture.
         zeltoIndexEnd();
         zeltoSetErrorHandler(nullptr, nullptr);
         zeltoReleaseSessionID(id);
      }

      std::string error()
      {
         return zeltoGetError();
      }

      std::string warning()
      {
         return zeltoGetWarning();
      }

      unsigned long long id = 0;
      HandlerLog log;
   };
} // namespace core_test

#endif
