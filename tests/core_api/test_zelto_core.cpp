/*
 * Checks the session layer below the chemistry calls: how ids are handed out, bound to threads and
 * reset, how a context is bound to a session, and how results travel as return codes, stored texts
 * and handler messages. Tests drive the plain calls and then look into ZeltoCore, the state of a
 * session, and ZeltoContext, found by its number, to see where a value ended up. Order matters: a
 * session id is bound first, then a context, then settings, and only after that can indexing or a
 * query be set up. The dictionary and the tautomer rules belong to the context, so tests can reset
 * them there directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core_api/core_session.h"
#include "search_core/zelto_context.h"

using namespace tavrel;
using namespace tavrel::zelto_core;
using core_test::CoreSession;
using core_test::HandlerLog;

namespace
{
   // Ring bond 1 and the branch are both left open. Calls below pass its length as a literal 5, so
   // a text of another length needs those changed too.
   const char *SMILES_NOT_LOADABLE = "C1CC(";

   // Lets calls that return a pointer share the integer result column of the protocol table: 1 for
   // a text, 0 for null.
   int ptrResult(const char *p)
   {
      return p != nullptr ? 1 : 0;
   }

   // the session's dictionary image, copied
   std::string dictionaryImage()
   {
      // The image is binary and can hold zero bytes, so it is copied by length. The copy also lets
      // a test compare images taken before and after a change.
      const char *data = nullptr;
      int length = 0;
      EXPECT_EQ(zeltoGetConfigBin("cmf-dict", &data, &length), 1);
      return std::string(data, length);
   }
} // namespace

TEST(ZeltoCoreSessions, ThreadWithoutSessionGetsAFreshCoreOfItsOwn)
{
   // drain the released ids so that the thread's id is a new one
   std::vector<unsigned long long> held;
   // Released ids are handed out again, so a new thread could otherwise receive one that was used
   // before. Holding 64 of them takes the stock away.
   for (int i = 0; i < 64; i++)
      held.push_back(zeltoAllocateSessionID());
   unsigned long long mine = held[0];
   zeltoSetSessionID(mine);
   ASSERT_EQ(zeltoSetContext(0), 1);

   unsigned long long theirs = 0;
   int config_result = -1;
   std::string config_error;
   // The thread calls in without choosing a session. It gets an id of its own and does not inherit
   // the caller's context, so the setting fails there.
   std::thread t([&] {
      config_result = zeltoSetConfigInt("nthreads", 1);
      config_error = zeltoGetError();
      theirs = zeltoGetSessionID();
   });
   // The results are plain variables written by the thread; they may be read only after the join.
   t.join();

   EXPECT_NE(theirs, mine);
   for (unsigned long long id : held)
      EXPECT_NE(theirs, id);
   EXPECT_EQ(config_result, 0);
   EXPECT_EQ(config_error, "core: context not set");
   // the caller's binding is untouched
   EXPECT_EQ(zeltoSetConfigInt("nthreads", 1), 1);

   // The thread ended without giving back the id it was assigned, so it is released here.
   zeltoReleaseSessionID(theirs);
   for (unsigned long long id : held)
      zeltoReleaseSessionID(id);
}

// Released ids come back in reverse order, last released first: after releasing first and then
// second, second is handed out before first. Allocation, and not release alone, is what a user can
// rely on for a session without old error text.
TEST(ZeltoCoreSessions, ReleasedIdIsReusedFirstAndResetOnAllocation)
{
   unsigned long long first = zeltoAllocateSessionID();
   unsigned long long second = zeltoAllocateSessionID();
   zeltoReleaseSessionID(first);
   zeltoReleaseSessionID(second);
   EXPECT_EQ(zeltoAllocateSessionID(), second);
   EXPECT_EQ(zeltoAllocateSessionID(), first);

   zeltoSetSessionID(first);
   // Leaves an error in the session on purpose, so that the empty text after the next allocation
   // shows a reset.
   ASSERT_EQ(zeltoSetConfigInt("nthreads", 1), 0);
   EXPECT_EQ(std::string(zeltoGetError()), "core: context not set");
   zeltoReleaseSessionID(first);
   EXPECT_EQ(zeltoAllocateSessionID(), first);
   // The thread is still bound to this id, so the error is read from the session that was just
   // allocated again.
   EXPECT_EQ(std::string(zeltoGetError()), "");
   zeltoReleaseSessionID(first);
   zeltoReleaseSessionID(second);
}

// A successful call does not erase the error of an earlier one. Callers therefore have to go by
// the return code and not by whether an error text exists.
TEST_F(CoreSession, ErrorTextStaysReadableAfterALaterSuccess)
{
   EXPECT_EQ(zeltoSetConfigInt("no-such-key", 1), 0);
   EXPECT_EQ(zeltoSetConfigInt("nthreads", 2), 1);
   EXPECT_EQ(error(), "core: Unknown parameter name: 'no-such-key'");
   // reading sets the length to 0 only
   EXPECT_EQ(error(), "core: Unknown parameter name: 'no-such-key'");
   // One failure gives one message; neither the later success nor reading the text adds another.
   ASSERT_EQ(log.messages.size(), 1u);
   EXPECT_EQ(log.messages[0], "core: Unknown parameter name: 'no-such-key'");
}

// Fills several parts of the session and its context first, then releases and allocates the id
// again, and sorts what is cleared from what survives. Because ids are reused last in, first out,
// the same id comes back.
TEST_F(CoreSession, ResetClearsTheBindingAndTheContextAndKeepsTheRest)
{
   ASSERT_EQ(zeltoSetConfigInt("nthreads", 4), 1);
   ASSERT_EQ(zeltoSetConfigInt("timeout", 1234), 1);
   ASSERT_EQ(zeltoSetConfigInt("SUB_SCREENING_MAX_BITS", 77), 1);
   ASSERT_EQ(zeltoIndexBegin(), 1);
   ASSERT_EQ(navloSetupMatch("SUB", "c1ccccc1", ""), 1);
   const char *name = zeltoGetNameCore("C1CCCCC1 cyclohexane", 20);
   ASSERT_NE(name, nullptr);
   std::string name_copy = name;
   ASSERT_EQ(zeltoSetConfigInt("no-such-key", 1), 0);
   ASSERT_EQ(log.messages.size(), 1u);

   zeltoReleaseSessionID(id);
   ASSERT_EQ(zeltoAllocateSessionID(), id);

   // Looked up by id, so the fields can be checked directly, before a call changes them.
   ZeltoCore &core = ZeltoCore::getInstance(id);
   EXPECT_EQ(core.zelto_context, nullptr);
   EXPECT_EQ(core.navlo_context, nullptr);
   EXPECT_EQ(core.navlo_search_type, 0);
   EXPECT_EQ(error(), "");
   EXPECT_EQ(warning(), "");
   // kept: the result buffer, the indexing session and the screening value
   EXPECT_EQ(std::string(core.buffer.data()), name_copy);
   // This call returns -1 when no indexing session is open, so 0 shows that the one begun above
   // outlived the reset.
   EXPECT_EQ(zeltoSetIndexRecordData(5, "CCO", 3), 0);
   EXPECT_EQ(core.sub_screening_max_bits, 77);

   // the context that was bound is reset: options unset, counts back,
   // ready flags cleared, sizes kept
   EXPECT_EQ(zeltoSetConfigInt("nthreads", 1), 0);
   EXPECT_EQ(error(), "core: context not set");
   ASSERT_EQ(zeltoSetContext(0), 1);
   int value = -1;
   EXPECT_EQ(zeltoGetConfigInt("nthreads", &value), 1);
   // The 4 set above is gone, and the timeout below is likewise back at 60000 from 1234.
   EXPECT_EQ(value, 0);
   EXPECT_EQ(zeltoGetConfigInt("timeout", &value), 1);
   EXPECT_EQ(value, 60000);
   // An option that was not set is an error to read and not a silent 0, so a caller must set it
   // after each reset.
   EXPECT_EQ(zeltoGetConfigInt("treat_x_as_pseudoatom", &value), 0);
   EXPECT_EQ(error(), "Nullable: treat_x_as_pseudoatom variable was not set");
   // Indexing is refused although the sizes are still there, as the 467 below shows: the ready
   // flag decides, and the reset cleared it.
   EXPECT_EQ(zeltoIndexBegin(), -2);
   EXPECT_EQ(error(), "core: fingerprint parameters not set");
   EXPECT_EQ(zeltoGetConfigInt("fp-size-bytes", &value), 1);
   EXPECT_EQ(value, 467);
   // the handler went with the reset
   EXPECT_EQ(log.messages.size(), 1u);
}

// Every family of the protocol: success, a structure that cannot be
// processed, another failure and no bound context.
TEST(ZeltoCoreProtocol, ResultCodesTextsAndHandler)
{
   // Tells which of the two stored texts a row must fill; the other one has to stay empty.
   enum Where
   {
      NOWHERE,
      IN_ERROR,
      IN_WARNING
   };
   struct Row
   {
      const char *name;
      // Brings the session into the state the row needs. It runs before the handler is installed,
      // so its own messages are not counted.
      std::function<void()> prepare;
      std::function<int()> call;
      int expected;
      Where where;
      const char *text; // prefix of the stored text
      // Kept apart from the place of the text, because an error can be stored without reaching the
      // handler, as in the unreadable query and the failed memory check.
      bool handler;
      // When false the session stays without a context, which is how the "context not set" rows
      // come about.
      bool bind_context;
   };

   // A fatal assertion in a helper leaves only the helper, so the row goes on and its own checks
   // then report as well.
   auto setupSub = [] { ASSERT_EQ(navloSetupMatch("SUB", "C1=CC=CC=C1", ""), 1); };
   auto begin = [] { ASSERT_EQ(zeltoIndexBegin(), 1); };
   auto nothing = [] {};

   // An unreadable query gives -1 and an error text, an unreadable target -1 and a warning, an
   // unreadable record 0 and a warning; none of these reach the handler, so a scan can step over
   // bad rows. Conversions treat the same SMILES as an ordinary error and do call it.
   // navloCheckMolecule returns a text about the structure, so for it an unreadable one is a
   // success.
   std::vector<Row> rows = {
       {"config success", nothing, [] { return zeltoSetConfigInt("nthreads", 2); }, 1, NOWHERE, "", false, true},
       {"config failure", nothing, [] { return zeltoSetConfigInt("bad", 2); }, 0, IN_ERROR,
        "core: Unknown parameter name: 'bad'", true, true},
       {"config no context", nothing, [] { return zeltoSetConfigInt("nthreads", 2); }, 0, IN_ERROR,
        "core: context not set", true, false},
       {"rules no context", nothing, [] { return zeltoTautomerRulesReady(0, 0, 0); }, 0, IN_ERROR,
        "core: context not set", true, false},

       {"setup success", nothing, [] { return navloSetupMatch("SUB", "CCO", ""); }, 1, NOWHERE, "", false, true},
       {"setup structure", nothing, [] { return navloSetupMatch("SUB", SMILES_NOT_LOADABLE, ""); }, -1, IN_ERROR,
        "SMILES loader", false, true},
       {"setup failure", nothing, [] { return navloSetupMatch("SUBX", "CCO", ""); }, -2, IN_ERROR,
        "core: Unknown search type 'SUBX' or options string ''", true, true},
       {"setup no context", nothing, [] { return navloSetupMatch("SUB", "CCO", ""); }, -2, IN_ERROR,
        "core: context not set", true, false},

       {"match hit", setupSub, [] { return navloMatchTarget("c1ccccc1O", 9); }, 1, NOWHERE, "", false, true},
       {"match miss", setupSub, [] { return navloMatchTarget("CCO", 3); }, 0, NOWHERE, "", false, true},
       {"match structure", setupSub, [] { return navloMatchTarget(SMILES_NOT_LOADABLE, 5); }, -1, IN_WARNING,
        "SMILES loader", false, true},
       {"match failure", nothing, [] { return navloMatchTarget("CCO", 3); }, -2, IN_ERROR,
        "core: Undefined search type", true, true},
       {"match no context", nothing, [] { return navloMatchTarget("CCO", 3); }, -2, IN_ERROR,
        "core: context not set", true, false},

       {"record success", begin,
        [] {
           zeltoSetIndexRecordData(1, "CCO", 3);
           return navloIndexProcessSingleRecord();
        },
        1, NOWHERE, "", false, true},
       {"record structure", begin,
        [] {
           zeltoSetIndexRecordData(1, SMILES_NOT_LOADABLE, 5);
           return navloIndexProcessSingleRecord();
        },
        0, IN_WARNING, "SMILES loader", false, true},
       {"record outside a session", nothing, [] { return navloIndexProcessSingleRecord(); }, 0, IN_ERROR,
        "obj: no object", true, true},
       {"record data outside a session", nothing, [] { return zeltoSetIndexRecordData(1, "C", 1); }, -1, IN_ERROR,
        "obj: no object", true, true},
       {"index begin no context", nothing, [] { return zeltoIndexBegin(); }, -2, IN_ERROR, "core: context not set",
        true, false},

       {"query call success", setupSub,
        [] {
           const char *fp;
           int len;
           return navloGetQueryFingerprint(&fp, &len);
        },
        1, NOWHERE, "", false, true},
       {"query call failure", nothing,
        [] {
           const char *fp;
           int len;
           return navloGetQueryFingerprint(&fp, &len);
        },
        -2, IN_ERROR, "core: Undefined search type", true, true},

       {"conversion success", nothing, [] { return ptrResult(navloSMILES("CCO", 3, 0)); }, 1, NOWHERE, "", false,
        true},
       {"conversion structure", nothing, [] { return ptrResult(navloSMILES(SMILES_NOT_LOADABLE, 5, 0)); }, 0,
        IN_ERROR, "SMILES loader", true, true},
       {"conversion no context", nothing, [] { return ptrResult(navloSMILES("CCO", 3, 0)); }, 0, IN_ERROR,
        "core: context not set", true, false},
       {"number failure", nothing,
        [] {
           float m;
           return navloMass("CCO", 3, "weight", &m);
        },
        -1, IN_ERROR, "core: unknown mass specifier: weight", true, true},
       {"check structure", nothing, [] { return ptrResult(navloCheckMolecule(SMILES_NOT_LOADABLE, 5)); }, 1,
        NOWHERE, "", false, true},
       {"memory check failure", nothing, [] { return zeltoCheckMemoryAllocate(-1); }, -1, IN_ERROR,
        "self.test_ptr == 0", false, true},
       {"statistics", nothing, [] { return ptrResult(zeltoProfilingGetStatistics(true)); }, 1, NOWHERE, "", false,
        true},
   };

   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.name);
      // Local to the row, so the message count starts at zero each time.
      HandlerLog log;
      unsigned long long id = zeltoAllocateSessionID();
      zeltoSetSessionID(id);
      if (row.bind_context)
      {
         zeltoSetContext(0);
         zeltoSetConfigInt("treat_x_as_pseudoatom", 0);
         zeltoSetConfigInt("ignore_closing_bond_direction_mismatch", 0);
         // Without fingerprint sizes zeltoIndexBegin would return -2 and the record rows could not
         // get started.
         core_test::configureIndexSizes();
      }
      // The id is usually one used by an earlier row, and an indexing session survives the reset
      // on allocation. Without this the "outside a session" rows could find one still open.
      zeltoIndexEnd();
      row.prepare();
      // Installed after the preparation, so that only messages of the tested call are recorded.
      zeltoSetErrorHandler(&HandlerLog::record, &log);

      EXPECT_EQ(row.call(), row.expected);
      // Both texts are copied before anything else is called on the session.
      std::string err = zeltoGetError(), warn = zeltoGetWarning();
      switch (row.where)
      {
      case NOWHERE:
         EXPECT_EQ(err, "");
         EXPECT_EQ(warn, "");
         break;
      case IN_ERROR:
         // rfind with position 0 matches only at the very beginning, so this is a prefix test. The
         // tail of a loader message may vary.
         EXPECT_EQ(err.rfind(row.text, 0), 0u) << err;
         EXPECT_EQ(warn, "");
         break;
      case IN_WARNING:
         EXPECT_EQ(warn.rfind(row.text, 0), 0u) << warn;
         EXPECT_EQ(err, "");
         break;
      }
      EXPECT_EQ(log.messages.size(), row.handler ? 1u : 0u);
      if (row.handler && !log.messages.empty())
      {
         EXPECT_EQ(log.messages[0], err);
      }

      zeltoIndexEnd();
      // log ends with this turn of the loop, so the handler must be taken out before its pointer
      // goes stale.
      zeltoSetErrorHandler(nullptr, nullptr);
      zeltoReleaseSessionID(id);
   }
}

// The rows run in one session and build on each other's context. They show that case does not
// matter, that some keys take either all dashes or all underscores but not a mixture, and that
// others, such as FP_ORD_SIZE, take underscores only.
TEST_F(CoreSession, ConfigurationKeys)
{
   struct Row
   {
      const char *key;
      int set_value;
      int set_result;
      const char *set_error; // when set_result is 0
      int get_result;
      int get_value;
      const char *get_error; // when get_result is 0
   };
   // Setting and reading accept different keys. The FP_ORD_SIZE kind can be set but not read, the
   // computed byte sizes can be read but not set, and a refused set must leave the readable value
   // as it was. The two directions also word their error differently.
   const Row rows[] = {
       {"treat-x-as-pseudoatom", 1, 1, "", 1, 1, ""},
       {"TREAT_X_AS_PSEUDOATOM", 0, 1, "", 1, 0, ""},
       {"treat_x-as_pseudoatom", 1, 0, "core: Unknown parameter name: 'treat_x-as_pseudoatom'", 0, 0,
        "core: unknown parameter name: treat_x-as_pseudoatom"},
       {"Ignore-Closing-Bond-Direction-Mismatch", 1, 1, "", 0, 0,
        "core: unknown parameter name: Ignore-Closing-Bond-Direction-Mismatch"},
       {"ignore_closing_bond_direction_mismatch", 0, 1, "", 0, 0,
        "core: unknown parameter name: ignore_closing_bond_direction_mismatch"},
       {"NThreads", 8, 1, "", 1, 8, ""},
       {"nthreads", -1, 1, "", 1, -1, ""},
       {"nthreads", 64, 1, "", 1, 64, ""},
       {"timeout", 1500, 1, "", 1, 1500, ""},
       {"FP_ORD_SIZE", 25, 1, "", 0, 0, "core: unknown parameter name: FP_ORD_SIZE"},
       {"fp_tau_size", 10, 1, "", 0, 0, "core: unknown parameter name: fp_tau_size"},
       {"fp-ord-size", 25, 0, "core: Unknown parameter name: 'fp-ord-size'", 0, 0,
        "core: unknown parameter name: fp-ord-size"},
       {"SUB_SCREENING_MAX_BITS", 40, 1, "", 1, 40, ""},
       {"sim_screening_pass_mark", 12, 1, "", 1, 12, ""},
       {"FP_SIZE_BYTES", 1, 0, "core: Unknown parameter name: 'FP_SIZE_BYTES'", 1, 467, ""},
       {"fp-size-bytes", 1, 0, "core: Unknown parameter name: 'fp-size-bytes'", 1, 467, ""},
       {"reaction_fp_size_bytes", 1, 0, "core: Unknown parameter name: 'reaction_fp_size_bytes'", 1, 406, ""},
       {"Reaction-FP-Size-Bytes", 1, 0, "core: Unknown parameter name: 'Reaction-FP-Size-Bytes'", 1, 406, ""},
       {"cmf-dict", 1, 0, "core: Unknown parameter name: 'cmf-dict'", 0, 0, "core: unknown parameter name: cmf-dict"},
       {"", 1, 0, "core: Unknown parameter name: ''", 0, 0, "core: unknown parameter name: "},
   };
   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.key);
      EXPECT_EQ(zeltoSetConfigInt(row.key, row.set_value), row.set_result);
      // Checked before the read below, which may store an error of its own.
      if (row.set_result == 0)
      {
         EXPECT_EQ(error(), row.set_error);
      }
      // A marker value: when reading fails, the caller's variable has to stay untouched.
      int value = -12345;
      EXPECT_EQ(zeltoGetConfigInt(row.key, &value), row.get_result);
      if (row.get_result == 1)
         EXPECT_EQ(value, row.get_value);
      else
      {
         EXPECT_EQ(error(), row.get_error);
         EXPECT_EQ(value, -12345);
      }
   }
}

// Settings that would start thousands of threads or overflow the fingerprint
// size and its page count are refused and leave the previous value.
TEST_F(CoreSession, OutOfRangeSettingsAreRefused)
{
   struct Row
   {
      const char *key;
      int value;
      const char *text;
   };
   // Each row lies outside its range, from one past the end (65) to 1 << 28, which is 268435456.
   // The message names the key, the value and the accepted range.
   const Row rows[] = {
       {"nthreads", 65, "core: nthreads value 65 is out of range (at most 64)"},
       {"nthreads", 2000000000, "core: nthreads value 2000000000 is out of range (at most 64)"},
       {"FP_ORD_SIZE", 65, "core: FP_ORD_SIZE value 65 is out of range 0..64"},
       {"FP_ANY_SIZE", -1, "core: FP_ANY_SIZE value -1 is out of range 0..64"},
       {"FP_TAU_SIZE", 1 << 28, "core: FP_TAU_SIZE value 268435456 is out of range 0..64"},
       {"FP_SIM_SIZE", 100000, "core: FP_SIM_SIZE value 100000 is out of range 0..64"},
   };
   // Gives the refused values something to overwrite; reading 3 afterwards shows that they did
   // not.
   ASSERT_EQ(zeltoSetConfigInt("nthreads", 3), 1);
   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.key);
      EXPECT_EQ(zeltoSetConfigInt(row.key, row.value), 0);
      EXPECT_EQ(error(), row.text);
   }
   int value = 0;
   ASSERT_EQ(zeltoGetConfigInt("nthreads", &value), 1);
   EXPECT_EQ(value, 3);
   ASSERT_EQ(zeltoGetConfigInt("fp-size-bytes", &value), 1);
   EXPECT_EQ(value, 467);
   // Both ends of the range, 64 and 0, are accepted. The 0 is set last, and the size below depends
   // on it.
   EXPECT_EQ(zeltoSetConfigInt("FP_ORD_SIZE", 64), 1);
   EXPECT_EQ(zeltoSetConfigInt("FP_ORD_SIZE", 0), 1);
   ASSERT_EQ(zeltoGetConfigInt("fp-size-bytes", &value), 1);
   // The byte size is 3 plus 8 for each unit of the four sizes. With FP_ORD_SIZE at 25 it was 3 +
   // 8 * (25 + 15 + 10 + 8) = 467; with 0 it drops to 267.
   EXPECT_EQ(value, 3 + 8 * (15 + 10 + 8));
}

// The ready flag follows from setting a fingerprint parameter, not from the sizes being useful:
// one screening value is enough to let indexing begin with sizes of 0.
TEST(ZeltoCoreConfig, ScreeningPassMarkAloneMarksTheFingerprintReady)
{
   unsigned long long id = zeltoAllocateSessionID();
   zeltoSetSessionID(id);
   // a context nobody configured: sizes 0, no extra bits
   ASSERT_EQ(zeltoSetContext(77), 1);
   int value = -1;
   ASSERT_EQ(zeltoGetConfigInt("fp_size_bytes", &value), 1);
   EXPECT_EQ(value, 0);
   EXPECT_EQ(zeltoIndexBegin(), -2);
   EXPECT_STREQ(zeltoGetError(), "core: fingerprint parameters not set");

   ASSERT_EQ(zeltoSetConfigInt("SIM_SCREENING_PASS_MARK", 5), 1);
   EXPECT_EQ(zeltoIndexBegin(), 1);
   ASSERT_EQ(zeltoGetConfigInt("fp_size_bytes", &value), 1);
   // With sizes of 0 only the fixed part is left: 3 bytes here and 6 for reactions. Before the
   // flag was set the size read as 0.
   EXPECT_EQ(value, 3);
   ASSERT_EQ(zeltoGetConfigInt("reaction_fp_size_bytes", &value), 1);
   EXPECT_EQ(value, 6);
   // the loader settings do not touch the flags
   ZeltoContext *context = ZeltoContext::get(77);
   // Cleared by hand, so that a loader setting that raised the flag by mistake would show.
   context->fingerprint_params_ready = false;
   ASSERT_EQ(zeltoSetConfigInt("treat_x_as_pseudoatom", 1), 1);
   ASSERT_EQ(zeltoSetConfigInt("timeout", 10), 1);
   EXPECT_FALSE(context->fingerprint_params_ready);
   zeltoIndexEnd();
   zeltoReleaseSessionID(id);
}

TEST_F(CoreSession, BinaryConfigurationKeepsTheDictionaryImage)
{
   const char *image = nullptr;
   int length = 0;
   ASSERT_EQ(zeltoGetConfigBin("cmf-dict", &image, &length), 1);
   // Copied because image is pointed at new data further down.
   std::string empty_image(image, length);

   // a record grows the dictionary; its image goes out and comes back
   ASSERT_EQ(zeltoIndexBegin(), 1);
   ASSERT_EQ(zeltoSetIndexRecordData(0, "c1ccccc1CCNC(=O)C", 17), 0);
   ASSERT_EQ(navloIndexProcessSingleRecord(), 1);
   ASSERT_EQ(zeltoGetConfigBin("CMF_DICT", &image, &length), 1);
   std::string grown(image, length);
   EXPECT_NE(grown, empty_image);

   ZeltoContext &context = *ZeltoContext::get(0);
   // Empties the dictionary first; otherwise the comparison after loading could pass on the
   // entries still in memory.
   context.cmf_dict.reset();
   ASSERT_EQ(zeltoSetConfigBin("Cmf_Dict", grown.data(), (int)grown.size()), 1);
   ASSERT_EQ(zeltoGetConfigBin("cmf_dict", &image, &length), 1);
   EXPECT_EQ(std::string(image, length), grown);

   EXPECT_EQ(zeltoSetConfigBin("cmf.dict", grown.data(), (int)grown.size()), 0);
   EXPECT_EQ(error(), "core: unknown parameter name: cmf.dict");
   EXPECT_EQ(zeltoGetConfigBin("dict", &image, &length), 0);
   EXPECT_EQ(error(), "core: unknown parameter name: dict");
   // a damaged image fails with the loader's error and leaves no usable dictionary
   EXPECT_EQ(zeltoSetConfigBin("cmf-dict", grown.data(), (int)grown.size() / 2), 0);
   EXPECT_NE(error(), "");
   // A null pointer with a negative length has to be refused as a failed call.
   EXPECT_EQ(zeltoSetConfigBin("cmf-dict", nullptr, -3), 0);
}

// The entry count tells a grown dictionary from an unchanged one without its
// image: a record that fails leaves count and image alone, every stored one
// grows both (the dictionary learns a repeated record too); a load brings the
// image's count, a reset the "not set up" -1.
TEST_F(CoreSession, DictionarySizeFollowsTheImage)
{
   // Reads the count through the configuration call, so the test sees what a caller would see.
   auto size = []() {
      int value = -12345;
      EXPECT_EQ(zeltoGetConfigInt("cmf-dict-size", &value), 1);
      return value;
   };
   // the entry count the saved image carries in its head
   auto imageCount = [](const std::string &bytes) {
      // The count is a four-byte integer at offset 8. memcpy is used because the address inside
      // the string need not be aligned for an int.
      int n = 0;
      memcpy(&n, bytes.data() + 8, 4);
      return n;
   };
   // A context whose dictionary was not used yet reports -1, which differs from a count of 0.
   ASSERT_EQ(size(), -1);
   std::string empty = dictionaryImage();

   ASSERT_EQ(zeltoIndexBegin(), 1);
   // The second record cannot be loaded and the third repeats the first, to cover the failing and
   // the repeated case.
   const char *records[] = {"c1ccccc1CCNC(=O)C", "C1CC(", "c1ccccc1CCNC(=O)C", "OC(=O)C1CCCN1C(=O)CSc1ncccc1Br"};
   int last = -1;
   std::string last_image = empty;
   for (int i = 0; i < 4; i++)
   {
      SCOPED_TRACE(records[i]);
      ASSERT_EQ(zeltoSetIndexRecordData(i, records[i], (int)strlen(records[i])), 0);
      ASSERT_EQ(navloIndexProcessSingleRecord(), i == 1 ? 0 : 1);
      int now = size();
      std::string now_image = dictionaryImage();
      // Ties the quick count to the image it stands for, after failed records as well as stored
      // ones.
      EXPECT_EQ(now, imageCount(now_image));
      if (i == 1)
      {
         EXPECT_EQ(now, last);
         EXPECT_EQ(now_image, last_image);
      }
      else
      {
         EXPECT_GT(now, last);
         EXPECT_NE(now_image, last_image);
      }
      last = now;
      last_image = now_image;
   }
   zeltoIndexEnd();

   // read only
   EXPECT_EQ(zeltoSetConfigInt("cmf_dict_size", 5), 0);
   EXPECT_EQ(size(), last);
   ZeltoContext &context = *ZeltoContext::get(0);
   context.cmf_dict.reset();
   EXPECT_EQ(size(), -1);
   ASSERT_EQ(zeltoSetConfigBin("cmf-dict", last_image.data(), (int)last_image.size()), 1);
   EXPECT_EQ(size(), last);
   // Loading the image saved before the first record takes the dictionary back to the state that
   // reports -1.
   ASSERT_EQ(zeltoSetConfigBin("cmf-dict", empty.data(), (int)empty.size()), 1);
   EXPECT_EQ(size(), -1);
}

// An index's later inserts load its stored image and prepare records through it. Such a session must
// continue the dictionary as the session that wrote it would: the same compact bytes, and no new entries
// for strings the dictionary already holds (else every insert after a reload adds them again under new
// codes and stores its record as literals, many times the built size).
TEST_F(CoreSession, RecordsAfterAReloadContinueTheDictionary)
{
   // Stores one record and returns a copy of its compact bytes. It needs an open indexing session;
   // outputs that are not wanted are passed as null.
   auto prepare = [](const char *smiles) {
      EXPECT_EQ(zeltoSetIndexRecordData(0, smiles, (int)strlen(smiles)), 0);
      EXPECT_EQ(navloIndexProcessSingleRecord(), 1);
      const char *cmf = nullptr;
      int length = 0;
      EXPECT_EQ(navloIndexReadPreparedMolecule(nullptr, &cmf, &length, nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr),
                1);
      return std::string(cmf, length);
   };
   const char *built[] = {"c1ccccc1CCNC(=O)C", "OC(=O)C1CCCN1C(=O)CSc1ncccc1Br", "CC(C)Cc1ccc(cc1)C(C)C(=O)O",
                          "CN1C=NC2=C1C(=O)N(C(=O)N2C)C"};
   // The first text repeats a built record and the second is a new one that shares a long part
   // with another, so both known and new strings meet the reloaded dictionary.
   const char *later[] = {"CC(C)Cc1ccc(cc1)C(C)C(=O)O", "c1ccccc1CCNC(=O)CBr"};

   ASSERT_EQ(zeltoIndexBegin(), 1);
   // A repeated record also teaches the dictionary, so three rounds bring it well beyond its first
   // entries before the image is taken.
   for (int round = 0; round < 3; round++)
      for (const char *smiles : built)
         prepare(smiles);
   // The point where the two runs part: from here the first session simply goes on, and the second
   // starts from these bytes.
   std::string stored = dictionaryImage();
   std::vector<std::string> expected;
   for (const char *smiles : later)
      expected.push_back(prepare(smiles));
   std::string expected_image = dictionaryImage();
   zeltoIndexEnd();

   // Drops the entries in memory, leaving the saved image as the only source for the second run.
   ZeltoContext::get(0)->cmf_dict.reset();
   ASSERT_EQ(zeltoSetConfigBin("cmf-dict", stored.data(), (int)stored.size()), 1);
   ASSERT_EQ(zeltoIndexBegin(), 1);
   for (size_t i = 0; i < expected.size(); i++)
   {
      SCOPED_TRACE(later[i]);
      EXPECT_EQ(prepare(later[i]), expected[i]);
   }
   // Equal records are not enough: entries added a second time under new codes would show only in
   // the image.
   EXPECT_EQ(dictionaryImage(), expected_image);
   zeltoIndexEnd();
}

TEST_F(CoreSession, TautomerRuleSlots)
{
   ZeltoContext &context = *ZeltoContext::get(0);
   ASSERT_EQ(zeltoClearTautomerRules(), 1);
   EXPECT_FALSE(context.tautomer_rules_ready);

   // Rule numbers start at 1, so rule 3 goes to slot 2. The list grows to three and the slots
   // below stay null until their own rule arrives, which means code walking the list has to expect
   // null entries.
   ASSERT_EQ(zeltoAddTautomerRule(3, "N,O", "1C"), 1);
   ASSERT_EQ(context.tautomer_rule_list.size(), 3);
   EXPECT_EQ(context.tautomer_rule_list[0], nullptr);
   EXPECT_EQ(context.tautomer_rule_list[1], nullptr);
   ASSERT_NE(context.tautomer_rule_list[2], nullptr);
   // A leading 0 or 1 in the text sets the aromaticity and its absence gives -1: "N,O" has -1 and
   // two elements, "1C" has 1.
   EXPECT_EQ(context.tautomer_rule_list[2]->beg_aromaticity, -1);
   EXPECT_EQ(context.tautomer_rule_list[2]->end_aromaticity, 1);
   EXPECT_EQ(context.tautomer_rule_list[2]->beg_elements.size(), 2);
   // Adding rules does not make them ready; that takes the separate zeltoTautomerRulesReady call
   // further down.
   EXPECT_FALSE(context.tautomer_rules_ready);

   // adding the rule again replaces it
   ASSERT_EQ(zeltoAddTautomerRule(3, "0S", "S"), 1);
   ASSERT_EQ(context.tautomer_rule_list.size(), 3);
   EXPECT_EQ(context.tautomer_rule_list[2]->beg_aromaticity, 0);
   EXPECT_EQ(context.tautomer_rule_list[2]->beg_elements.size(), 1);
   ASSERT_EQ(zeltoAddTautomerRule(1, "N", "O"), 1);
   // Filling a lower slot leaves the length alone; only a number beyond the end makes the list
   // grow.
   EXPECT_EQ(context.tautomer_rule_list.size(), 3);
   ASSERT_EQ(zeltoAddTautomerRule(31, "N", "O"), 1);
   EXPECT_EQ(context.tautomer_rule_list.size(), 31);

   struct Bad
   {
      int n;
      const char *begin;
      const char *text;
   };
   // Numbers 1 to 31 are accepted, so 0 and 32 are the nearest refused ones. In the last row the
   // number is fine, but a leading 2 is not a valid aromaticity.
   const Bad bad[] = {
       {0, "N", "core: tautomer rule index 0 is out of range"},
       {32, "N", "core: tautomer rule index 32 is out of range"},
       {-5, "N", "core: tautomer rule index -5 is out of range"},
       {2, "2N", "core: Bad tautomer configuration string format"},
   };
   for (const Bad &b : bad)
   {
      SCOPED_TRACE(b.n);
      EXPECT_EQ(zeltoAddTautomerRule(b.n, b.begin, "O"), 0);
      EXPECT_EQ(error(), b.text);
   }
   // The badly formatted rule 2 must not leave a half-built entry in its slot.
   EXPECT_EQ(context.tautomer_rule_list[1], nullptr);

   ASSERT_EQ(zeltoTautomerRulesReady(0, 0, 0), 1);
   EXPECT_TRUE(context.tautomer_rules_ready);
   ASSERT_EQ(zeltoClearTautomerRules(), 1);
   EXPECT_EQ(context.tautomer_rule_list.size(), 0);
   EXPECT_FALSE(context.tautomer_rules_ready);
}

TEST_F(CoreSession, StructureNames)
{
   struct Row
   {
      std::string record;
      const char *name;
   };
   // After a SMILES the name is the rest of the line past the separator, with a |...| block
   // skipped and inner spaces kept. A Molfile gives its first line and a reaction file the line
   // after $RXN. A SMILES without a name gives an empty text, not a null pointer.
   const Row rows[] = {
       {"C1CCCCC1 cyclohexane", "cyclohexane"},
       {"CCO", ""},
       {"C[C@H](N)C(=O)O |&1:1| alanine", "alanine"},
       {"C1=CC=CC=C1\tbenzene ring", "benzene ring"},
       {"aspirin\n  program\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n", "aspirin"},
       {"$RXN\nesterification\n\n", "esterification"},
   };
   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.record);
      const char *name = zeltoGetNameCore(row.record.data(), (int)row.record.size());
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(name, row.name);
   }
   // An empty record is an error and returns null, unlike a record that merely has no name.
   EXPECT_EQ(zeltoGetNameCore("", 0), nullptr);
   EXPECT_NE(error(), "");
}

TEST_F(CoreSession, MemoryCheck)
{
   ZeltoCore &core = ZeltoCore::getInstance();
   ASSERT_EQ(zeltoCheckMemoryAllocate(1000), 1);
   ASSERT_NE(core.test_ptr, nullptr);
   // The block is filled with a repeating pattern, byte i holding i % 256, so byte 256 is 0 again.
   // The cast matters where char is signed, since values above 127 would read as negative.
   for (int i = 0; i < 1000; i++)
      ASSERT_EQ((unsigned char)core.test_ptr[i], i % 256);
   // a second block replaces the first
   ASSERT_EQ(zeltoCheckMemoryAllocate(10), 1);
   EXPECT_EQ(zeltoCheckMemoryFree(), 1);
   EXPECT_EQ(core.test_ptr, nullptr);
   // Freeing with nothing allocated succeeds too, so a caller need not track whether a block
   // exists.
   EXPECT_EQ(zeltoCheckMemoryFree(), 1);

   EXPECT_EQ(zeltoCheckMemoryAllocate(-1), -1);
   EXPECT_EQ(error(), "self.test_ptr == 0");
   // The failed allocation is stored as the session's error but does not go to the handler.
   EXPECT_TRUE(log.messages.empty());
}

TEST_F(CoreSession, ProfilingCalls)
{
   // Clears the totals as well, so that timings from other tests in the same process do not count
   // here.
   zeltoProfilingReset(true);
   zeltoProfIncCounter("core_test.counter", 5);
   zeltoProfIncCounter("core_test.counter", 7);
   zeltoProfIncTimer("core_test.timer", 1000);
   // The count is the number of calls and the value is the sum of their amounts: two calls, 5 + 7
   // = 12.
   EXPECT_EQ(zeltoProfilingGetCount("core_test.counter", false), 2);
   EXPECT_EQ(zeltoProfilingGetValue("core_test.counter", false), 12);
   EXPECT_EQ(zeltoProfilingGetCount("core_test.timer", true), 1);
   EXPECT_GT(zeltoProfilingGetTime("core_test.timer", true), 0.0f);

   // A reset with false clears the current figures and leaves the totals, which are read with
   // true. Only a reset with true clears those.
   zeltoProfilingReset(false);
   EXPECT_EQ(zeltoProfilingGetCount("core_test.counter", false), 0);
   EXPECT_EQ(zeltoProfilingGetCount("core_test.counter", true), 2);
   zeltoProfilingReset(true);
   EXPECT_EQ(zeltoProfilingGetCount("core_test.counter", true), 0);

   // an unknown label is registered by asking
   EXPECT_EQ(zeltoProfilingGetCount("core_test.never_used", true), 0);
   // A null label is answered with -1, which cannot be mistaken for the 0 of a label that was just
   // registered.
   EXPECT_EQ(zeltoProfilingGetCount(nullptr, true), -1);
   EXPECT_EQ(zeltoProfilingGetTime(nullptr, true), -1.0f);

   long long t1 = zeltoProfNanoClock();
   long long t2 = zeltoProfNanoClock();
   // Two readings may be equal when the clock is coarse, so the test asks only that time does not
   // run backwards.
   EXPECT_LE(t1, t2);

   // the calls' own timers land in the session's statistics
   ASSERT_EQ(navloSetupMatch("SUB", "CCO", ""), 1);
   const char *stats = zeltoProfilingGetStatistics(false);
   ASSERT_NE(stats, nullptr);
   EXPECT_NE(std::string(stats).find("match.setup_match"), std::string::npos);
}

// The text is compared whole, platform suffix included, so a new version number needs this line
// changed with it.
TEST(ZeltoCoreVersion, FixedText)
{
   EXPECT_STREQ(zeltoGetVersion(), "1.7.9.0 linux32");
}
