#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core_api/core_session.h"
#include "core_api/zelto_core.h"
#include "search_core/zelto_context.h"

using namespace tavrel;
using core_test::CoreSession;

namespace
{
   std::string dataPath(const char *file)
   {
      std::string here = __FILE__;
      return here.substr(0, here.rfind("/tests/")) + "/../shared/data/" + file;
   }

   std::vector<std::string> corpusSmiles()
   {
      std::ifstream in(dataPath("drug_like.smi"));
      std::vector<std::string> res;
      std::string line;
      while (std::getline(in, line))
      {
         size_t tab = line.find('\t');
         std::string smiles = line.substr(0, tab);
         if (!smiles.empty())
            res.push_back(smiles);
      }
      return res;
   }

   // 100 records, every seventh one not a structure at all.
   std::vector<std::string> mixedRecords()
   {
      std::vector<std::string> corpus = corpusSmiles();
      std::vector<std::string> res;
      for (int i = 0; i < 100; i++)
      {
         if (i % 7 == 3)
            res.push_back(i % 2 ? "C1CC(" : "this is not a molecule");
         else
            res.push_back(corpus[i]);
      }
      return res;
   }

   int idOf(int index)
   {
      return 1000 + index;
   }

   struct Event
   {
      bool prepared;
      int id;
      std::string text; // compact record, or the warning of a failure

      bool operator==(const Event &other) const
      {
         return prepared == other.prepared && id == other.id && text == other.text;
      }
   };

   // The caller's side of one zeltoIndexProcess call.
   struct Feeder
   {
      const std::vector<std::string> *records = nullptr;
      size_t next = 0;
      std::vector<Event> events;
      int next_calls_after_end = 0;
      bool ended = false;
      // record index at which the next-record callback raises, or -1
      int raise_at_next = -1;
      // prepared-record callback number at which it raises, or -1
      int raise_at_result = -1;
      bool mark_at_first_result = false;
      bool reaction = false;
      int results = 0;
      std::vector<std::string> worker_masks;
      bool look_at_masks = false;
      std::string caller_mask;

      static int getNext(void *context)
      {
         Feeder &self = *static_cast<Feeder *>(context);
         if (self.ended)
            self.next_calls_after_end++;
         if ((int)self.next == self.raise_at_next)
            throw ZeltoError("next record refused");
         if (self.next >= self.records->size())
         {
            self.ended = true;
            return 0;
         }
         const std::string &rec = (*self.records)[self.next];
         zeltoSetIndexRecordData(idOf((int)self.next), rec.data(), (int)rec.size());
         self.next++;
         return 1;
      }

      static void onResult(void *context)
      {
         Feeder &self = *static_cast<Feeder *>(context);
         if (self.results++ == self.raise_at_result)
            throw ZeltoError("storage refused the record");
         if (self.mark_at_first_result && self.results == 1)
            zeltoIndexMarkTermintate();
         if (self.look_at_masks && self.worker_masks.empty())
            self.readMasks();

         Event e{true, -1, ""};
         if (self.reaction)
         {
            const char *crf = nullptr;
            int crf_length = 0;
            EXPECT_EQ(tekroIndexReadPreparedReaction(&e.id, &crf, &crf_length, nullptr, nullptr), 1);
            e.text.assign(crf, crf_length);
         }
         else
         {
            const char *cmf = nullptr;
            int cmf_length = 0;
            EXPECT_EQ(navloIndexReadPreparedMolecule(&e.id, &cmf, &cmf_length, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr),
                      1);
            e.text.assign(cmf, cmf_length);
         }
         self.events.push_back(e);
      }

      static void onError(int id, void *context)
      {
         Feeder &self = *static_cast<Feeder *>(context);
         self.events.push_back(Event{false, id, zeltoGetWarning()});
      }

      // The blocked-signal masks of the other threads and of this one.
      void readMasks()
      {
         long self_tid = syscall(SYS_gettid);
         DIR *dir = opendir("/proc/self/task");
         if (dir == nullptr)
            return;
         while (dirent *entry = readdir(dir))
         {
            if (entry->d_name[0] == '.')
               continue;
            std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/status");
            std::string line;
            while (std::getline(in, line))
               if (line.rfind("SigBlk:", 0) == 0)
               {
                  std::string mask = line.substr(line.find_first_not_of(" \t", 7));
                  if (atol(entry->d_name) == self_tid)
                     caller_mask = mask;
                  else
                     worker_masks.push_back(mask);
               }
         }
         closedir(dir);
      }
   };

   std::map<int, std::string> byId(const std::vector<Event> &events)
   {
      std::map<int, std::string> res;
      for (const Event &e : events)
         res[e.id] = (e.prepared ? "+" : "-") + e.text;
      return res;
   }

   int differingRecords(const std::map<int, std::string> &got, const std::map<int, std::string> &expected)
   {
      int differing = 0;
      for (auto &entry : expected)
      {
         auto it = got.find(entry.first);
         if (it == got.end() || it->second != entry.second)
            differing++;
      }
      return differing + (int)(got.size() > expected.size() ? got.size() - expected.size() : 0);
   }

   int threadCount()
   {
      std::ifstream in("/proc/self/status");
      std::string line;
      while (std::getline(in, line))
         if (line.rfind("Threads:", 0) == 0)
            return atoi(line.c_str() + 8);
      return -1;
   }

   // Workers are joined before a run returns, so their count is back at
   // once; the grace period only keeps a slow machine from failing the test.
   bool threadCountReturnsTo(int expected)
   {
      for (int i = 0; i < 400; i++)
      {
         if (threadCount() <= expected)
            return true;
         std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return false;
   }

   class IndexingDispatcherTest : public CoreSession
   {
   protected:
      void SetUp() override
      {
         CoreSession::SetUp();
         ASSERT_EQ(zeltoIndexBegin(), 1);
      }

      int process(int nthreads, Feeder &feeder, bool with_errors = true, int is_reaction = 0)
      {
         EXPECT_EQ(zeltoSetConfigInt("nthreads", nthreads), 1);
         return zeltoIndexProcess(is_reaction, &Feeder::getNext, &Feeder::onResult,
                                  with_errors ? &Feeder::onError : nullptr, &feeder);
      }

      LzwDict &dictionary()
      {
         return zelto_core::ZeltoCore::getInstance().context().cmf_dict;
      }

      std::string dictionaryImage()
      {
         const char *data = nullptr;
         int length = 0;
         EXPECT_EQ(zeltoGetConfigBin("cmf_dict", &data, &length), 1);
         return std::string(data, length);
      }

      // What the threadless path reports for the records, command by
      // command: successes first, then failures.
      std::vector<std::vector<Event>> expectedCommands(const std::vector<std::string> &records)
      {
         dictionary().reset();
         std::vector<std::vector<Event>> commands;
         for (size_t start = 0; start < records.size(); start += 30)
         {
            std::vector<Event> ok, failed;
            for (size_t i = start; i < records.size() && i < start + 30; i++)
            {
               zeltoSetIndexRecordData(idOf((int)i), records[i].data(), (int)records[i].size());
               if (navloIndexProcessSingleRecord() == 1)
               {
                  const char *cmf;
                  int length;
                  navloIndexReadPreparedMolecule(nullptr, &cmf, &length, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
                  ok.push_back(Event{true, idOf((int)i), std::string(cmf, length)});
               }
               else
                  failed.push_back(Event{false, idOf((int)i), zeltoGetWarning()});
            }
            ok.insert(ok.end(), failed.begin(), failed.end());
            commands.push_back(ok);
         }
         return commands;
      }
   };
} // namespace

// Commands of 30, 30, 30 and 10 records; each command's prepared records in
// order, then its failures with the loader's message as the warning. The
// threadless run and a single worker keep the command order, more workers
// keep each command together.
TEST_F(IndexingDispatcherTest, CommandsReportSuccessesThenFailures)
{
   std::vector<std::string> records = mixedRecords();
   std::vector<std::vector<Event>> commands = expectedCommands(records);
   ASSERT_EQ(commands.size(), 4u);

   struct Case
   {
      int nthreads;
      bool in_order;
   } cases[] = {{0, true}, {1, true}, {4, false}};

   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.nthreads);
      // every run starts with the same dictionary as the expectations did
      dictionary().reset();
      Feeder feeder;
      feeder.records = &records;
      ASSERT_EQ(process(c.nthreads, feeder), 0) << error();
      EXPECT_EQ(feeder.next_calls_after_end, 0);

      std::vector<bool> seen(commands.size(), false);
      size_t pos = 0;
      for (size_t k = 0; k < commands.size(); k++)
      {
         ASSERT_LT(pos, feeder.events.size());
         size_t command = (size_t)(feeder.events[pos].id - idOf(0)) / 30;
         ASSERT_LT(command, commands.size());
         if (c.in_order)
         {
            EXPECT_EQ(command, k);
         }
         ASSERT_FALSE(seen[command]);
         seen[command] = true;
         const std::vector<Event> &expected = commands[command];
         ASSERT_LE(pos + expected.size(), feeder.events.size());
         std::vector<Event> got(feeder.events.begin() + pos, feeder.events.begin() + pos + expected.size());
         EXPECT_TRUE(got == expected) << "command " << command;
         pos += expected.size();
      }
      EXPECT_EQ(pos, feeder.events.size());
   }
}

TEST_F(IndexingDispatcherTest, FailuresUnreportedWithoutErrorCallback)
{
   std::vector<std::string> records = mixedRecords();
   for (int nthreads : {0, 4})
   {
      Feeder feeder;
      feeder.records = &records;
      ASSERT_EQ(process(nthreads, feeder, false), 0) << error();
      std::set<int> ids;
      for (const Event &e : feeder.events)
      {
         EXPECT_TRUE(e.prepared);
         ids.insert(e.id);
      }
      EXPECT_EQ(ids.size(), feeder.events.size());
      EXPECT_EQ(ids.size(), 100u - 14u);
      EXPECT_EQ(ids.count(idOf(3)), 0u);
   }
}

TEST_F(IndexingDispatcherTest, NoRecordsAtAll)
{
   std::vector<std::string> none;
   for (int nthreads : {0, 3})
   {
      Feeder feeder;
      feeder.records = &none;
      EXPECT_EQ(process(nthreads, feeder), 0);
      EXPECT_TRUE(feeder.events.empty());
      EXPECT_EQ(feeder.next_calls_after_end, 0);
   }
}

// A raising result callback ends the call with its message; nothing is
// reported after it.
TEST_F(IndexingDispatcherTest, RaisingResultCallbackEndsTheRun)
{
   std::vector<std::string> records = mixedRecords();
   for (int nthreads : {0, 1, 4})
   {
      SCOPED_TRACE(nthreads);
      Feeder feeder;
      feeder.records = &records;
      feeder.raise_at_result = 5;
      log.messages.clear();
      EXPECT_EQ(process(nthreads, feeder), -1);
      EXPECT_EQ(error(), "core: storage refused the record");
      ASSERT_EQ(log.messages.size(), 1u);
      EXPECT_EQ(log.messages[0], "core: storage refused the record");
      EXPECT_EQ(feeder.results, 6);
      EXPECT_EQ(feeder.events.size(), 5u);
   }
   // the session goes on: the next call is complete
   Feeder feeder;
   feeder.records = &records;
   EXPECT_EQ(process(4, feeder), 0) << error();
   EXPECT_EQ(feeder.events.size(), 100u);
}

TEST_F(IndexingDispatcherTest, RaisingNextRecordCallbackEndsTheRun)
{
   std::vector<std::string> records = mixedRecords();
   for (int nthreads : {0, 4})
   {
      SCOPED_TRACE(nthreads);
      Feeder feeder;
      feeder.records = &records;
      feeder.raise_at_next = 45;
      EXPECT_EQ(process(nthreads, feeder), -1);
      EXPECT_EQ(error(), "core: next record refused");
      // the second command was never complete, so it never ran
      for (const Event &e : feeder.events)
         EXPECT_LT(e.id, idOf(30));
   }
   EXPECT_EQ(zeltoIndexEnd(), 1);
}

// The mark stops handing out commands; the call still succeeds. The
// threadless run does not look at it.
TEST_F(IndexingDispatcherTest, MarkFromCallbackStopsWithoutError)
{
   std::vector<std::string> records = mixedRecords();

   Feeder threaded;
   threaded.records = &records;
   threaded.mark_at_first_result = true;
   EXPECT_EQ(process(4, threaded), 0) << error();
   EXPECT_LT(threaded.events.size(), 100u);
   EXPECT_FALSE(threaded.events.empty());

   Feeder threadless;
   threadless.records = &records;
   threadless.mark_at_first_result = true;
   EXPECT_EQ(process(0, threadless), 0) << error();
   EXPECT_EQ(threadless.events.size(), 100u);

   // the mark is cleared by the next run
   Feeder again;
   again.records = &records;
   EXPECT_EQ(process(4, again), 0) << error();
   EXPECT_EQ(again.events.size(), 100u);
}

// An error that is not about the record names the record and ends the run;
// the workers waiting behind it give up.
TEST_F(IndexingDispatcherTest, InternalErrorNamesTheRecord)
{
   std::vector<std::string> records = mixedRecords();
   // a context without the loader settings: the record object cannot read
   // them, which is no fault of the record
   ASSERT_EQ(zeltoSetContext(7), 1);
   for (int nthreads : {0, 1, 4, 8})
   {
      SCOPED_TRACE(nthreads);
      Feeder feeder;
      feeder.records = &records;
      EXPECT_EQ(process(nthreads, feeder), -1);
      std::string message = error();
      EXPECT_NE(message.find(" INTERNAL ERROR ON id=1000"), std::string::npos) << message;
      EXPECT_EQ(message.substr(message.size() - strlen(" INTERNAL ERROR ON id=1000")), " INTERNAL ERROR ON id=1000");
      EXPECT_TRUE(feeder.events.empty());
   }
   EXPECT_EQ(zeltoIndexEnd(), 1);
}

TEST(IndexingDispatcherSession, CallWithoutIndexingSession)
{
   unsigned long long id = zeltoAllocateSessionID();
   zeltoSetSessionID(id);
   ASSERT_EQ(zeltoSetContext(0), 1);
   zeltoSetConfigInt("treat_x_as_pseudoatom", 0);
   zeltoSetConfigInt("ignore_closing_bond_direction_mismatch", 0);
   core_test::configureIndexSizes();
   std::vector<std::string> records = {"CCO", "c1ccccc1"};
   for (int nthreads : {0, 2})
   {
      zeltoIndexEnd();
      zeltoSetConfigInt("nthreads", nthreads);
      Feeder feeder;
      feeder.records = &records;
      EXPECT_EQ(zeltoIndexProcess(0, &Feeder::getNext, &Feeder::onResult, &Feeder::onError, &feeder), -1);
      EXPECT_STREQ(zeltoGetError(), "obj: no object");
      EXPECT_TRUE(feeder.events.empty());
   }

   // neither a context nor the result callback may be missing
   ASSERT_EQ(zeltoIndexBegin(), 1);
   Feeder feeder;
   feeder.records = &records;
   EXPECT_EQ(zeltoIndexProcess(0, &Feeder::getNext, nullptr, nullptr, &feeder), -1);
   EXPECT_EQ(feeder.next, 0u);
   zeltoIndexEnd();
   zeltoReleaseSessionID(id);
}

// The first call of an indexing session fixes the kind.
TEST_F(IndexingDispatcherTest, FirstCallFixesTheKind)
{
   std::vector<std::string> molecules = {"CCO", "c1ccccc1N"};
   std::vector<std::string> reactions = {"CC>>CO", "C=C.O>>CCO"};

   Feeder first;
   first.records = &molecules;
   ASSERT_EQ(process(2, first, true, 0), 0) << error();
   ASSERT_EQ(first.events.size(), 2u);

   // asked for reactions, the session's dispatcher still prepares molecules:
   // a reaction text is no molecule
   Feeder second;
   second.records = &reactions;
   ASSERT_EQ(process(2, second, true, 1), 0) << error();
   ASSERT_EQ(second.events.size(), 2u);
   for (const Event &e : second.events)
      EXPECT_FALSE(e.prepared);

   ASSERT_EQ(zeltoIndexBegin(), 1);
   Feeder third;
   third.records = &reactions;
   third.reaction = true;
   ASSERT_EQ(process(2, third, true, 0x100 | 1), 0) << error();
   ASSERT_EQ(third.events.size(), 2u);
   for (const Event &e : third.events)
      EXPECT_TRUE(e.prepared) << e.text;

   Feeder fourth;
   fourth.records = &molecules;
   fourth.reaction = true;
   ASSERT_EQ(process(0, fourth, true, 0), 0) << error();
   ASSERT_EQ(fourth.events.size(), 2u);
   for (const Event &e : fourth.events)
      EXPECT_FALSE(e.prepared);
}

// Reactions go the same way as molecules: every command's records in order,
// failures after them, the same records with and without workers.
TEST_F(IndexingDispatcherTest, ReactionRecords)
{
   std::vector<std::string> corpus = corpusSmiles();
   std::vector<std::string> records;
   for (int i = 0; i < 70; i++)
   {
      if (i % 9 == 4)
         records.push_back("not>>a>reaction>>");
      else
         records.push_back(corpus[2 * i] + "." + corpus[2 * i + 1] + ">>" + corpus[300 + i]);
   }

   std::vector<Event> threadless_events;
   std::string threadless_image;
   for (int nthreads : {0, 1, 4})
   {
      SCOPED_TRACE(nthreads);
      ASSERT_EQ(zeltoIndexBegin(), 1);
      dictionary().reset();
      Feeder feeder;
      feeder.records = &records;
      feeder.reaction = true;
      ASSERT_EQ(process(nthreads, feeder, true, 1), 0) << error();
      ASSERT_EQ(feeder.events.size(), records.size());

      // group per command: ids within a command ascend among successes and
      // among failures, the successes first
      std::map<int, std::vector<Event>> per_command;
      for (const Event &e : feeder.events)
         per_command[(e.id - idOf(0)) / 30].push_back(e);
      EXPECT_EQ(per_command.size(), 3u);
      for (auto &entry : per_command)
      {
         bool in_failures = false;
         int last_ok = -1, last_failed = -1;
         for (const Event &e : entry.second)
         {
            if (!e.prepared)
            {
               in_failures = true;
               EXPECT_GT(e.id, last_failed);
               last_failed = e.id;
               EXPECT_FALSE(e.text.empty());
            }
            else
            {
               EXPECT_FALSE(in_failures);
               EXPECT_GT(e.id, last_ok);
               last_ok = e.id;
            }
         }
      }

      std::vector<Event> sorted = feeder.events;
      std::sort(sorted.begin(), sorted.end(), [](const Event &a, const Event &b) { return a.id < b.id; });
      if (nthreads == 0)
      {
         threadless_events = sorted;
         threadless_image = dictionaryImage();
      }
      else
      {
         EXPECT_TRUE(sorted == threadless_events);
         EXPECT_EQ(dictionaryImage(), threadless_image);
      }
   }
}

// The stored index does not depend on the thread count: every compact
// record and the dictionary equal those of the threadless run.
TEST_F(IndexingDispatcherTest, CompactRecordsDoNotDependOnThreads)
{
   std::vector<std::string> records = corpusSmiles();
   ASSERT_GT(records.size(), 1000u);

   std::map<int, std::string> reference;
   std::string reference_image;
   for (int nthreads : {0, 1, 4, 8})
   {
      SCOPED_TRACE(nthreads);
      dictionary().reset();
      Feeder feeder;
      feeder.records = &records;
      ASSERT_EQ(process(nthreads, feeder), 0) << error();
      ASSERT_EQ(feeder.events.size(), records.size());

      std::map<int, std::string> by_id = byId(feeder.events);
      std::string image = dictionaryImage();
      if (nthreads == 0)
      {
         reference = by_id;
         reference_image = image;
         continue;
      }
      EXPECT_EQ(differingRecords(by_id, reference), 0);
      EXPECT_TRUE(image == reference_image);
   }
}

// Once the dictionary is full nothing changes it any more and commands run
// side by side; the records still equal those of the threadless run, before
// and after the point where it filled up.
TEST_F(IndexingDispatcherTest, FullDictionaryRecordsDoNotDependOnThreads)
{
   std::vector<std::string> corpus = corpusSmiles();
   std::vector<std::string> records;
   // enough distinct text to fill the 16-bit dictionary: each molecule also
   // as its parts joined differently
   for (int round = 0; round < 6; round++)
      for (size_t i = 0; i < corpus.size(); i++)
         records.push_back(round == 0 ? corpus[i] : corpus[i] + "." + corpus[(i * 7 + round * 131) % corpus.size()]);

   std::map<int, std::string> reference, reference_again;
   std::string reference_image;
   for (int nthreads : {0, 4})
   {
      SCOPED_TRACE(nthreads);
      dictionary().reset();
      Feeder feeder;
      feeder.records = &records;
      ASSERT_EQ(process(nthreads, feeder), 0) << error();
      ASSERT_EQ(feeder.events.size(), records.size());
      LzwDict &dict = dictionary();
      ASSERT_EQ(dict.getSize(), (1 << dict.getBitCodeSize()) - 1 - dict.getAlphabetSize());

      std::map<int, std::string> by_id = byId(feeder.events);
      std::string image = dictionaryImage();

      // a later run over the full dictionary starts unordered at once
      Feeder again;
      again.records = &corpus;
      ASSERT_EQ(process(nthreads, again), 0) << error();
      std::map<int, std::string> again_by_id = byId(again.events);
      ASSERT_EQ(again_by_id.size(), corpus.size());
      EXPECT_TRUE(dictionaryImage() == image);

      if (nthreads == 0)
      {
         reference = by_id;
         reference_again = again_by_id;
         reference_image = image;
         continue;
      }
      EXPECT_EQ(differingRecords(by_id, reference), 0);
      EXPECT_EQ(differingRecords(again_by_id, reference_again), 0);
      EXPECT_TRUE(image == reference_image);
   }
}

// Runs stopped at random points by every kind of failure leave no thread
// behind, and the indexing session always ends.
TEST_F(IndexingDispatcherTest, StoppedRunsLeaveNoThreads)
{
   std::vector<std::string> records = mixedRecords();
   {
      // A runtime may start a helper thread of its own on the first threaded
      // run (a sanitizer's does): count from after one run.
      Feeder feeder;
      feeder.records = &records;
      ASSERT_EQ(process(4, feeder), 0) << error();
      ASSERT_EQ(zeltoIndexEnd(), 1);
      ASSERT_EQ(zeltoIndexBegin(), 1);
   }
   int before = threadCount();
   ASSERT_GT(before, 0);

   std::mt19937 random(46);
   for (int run = 0; run < 200; run++)
   {
      SCOPED_TRACE(run);
      int nthreads = 1 + (int)(random() % 8);
      Feeder feeder;
      feeder.records = &records;
      int kind = (int)(random() % 4);
      bool internal = false;
      if (kind == 0)
         feeder.raise_at_result = (int)(random() % 80);
      else if (kind == 1)
         feeder.raise_at_next = (int)(random() % 100);
      else if (kind == 2)
      {
         internal = true;
         ASSERT_EQ(zeltoSetContext(7), 1);
      }
      else
         feeder.mark_at_first_result = true;

      int rc = process(nthreads, feeder);
      if (internal)
      {
         ASSERT_EQ(zeltoSetContext(0), 1);
      }
      EXPECT_EQ(rc, kind == 3 ? 0 : -1) << error();
      ASSERT_EQ(zeltoIndexEnd(), 1);
      ASSERT_EQ(zeltoIndexBegin(), 1);
   }
   EXPECT_TRUE(threadCountReturnsTo(before)) << threadCount() << " threads, " << before << " before";
}

// Workers run with every signal blocked, so the host's handlers only run on
// the calling thread, whose own mask is as it was.
TEST_F(IndexingDispatcherTest, WorkersBlockEverySignal)
{
   Feeder before;
   before.readMasks();
   ASSERT_FALSE(before.caller_mask.empty());

   std::vector<std::string> records = mixedRecords();
   Feeder feeder;
   feeder.records = &records;
   feeder.look_at_masks = true;
   ASSERT_EQ(process(4, feeder), 0) << error();
   EXPECT_EQ(feeder.caller_mask, before.caller_mask);
   ASSERT_FALSE(feeder.worker_masks.empty());
   for (const std::string &mask : feeder.worker_masks)
   {
      unsigned long long bits = std::stoull(mask, nullptr, 16);
      for (int sig : {SIGINT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGQUIT, SIGHUP})
         EXPECT_TRUE(bits & (1ULL << (sig - 1))) << mask << " lacks " << sig;
   }

   Feeder after;
   after.readMasks();
   EXPECT_EQ(after.caller_mask, before.caller_mask);
}

namespace
{
   // A caller that reads its records in portions, as a table scan hands its rows over: the next-record
   // callback pauses at the end of each portion, and the caller comes back with the next one.
   struct PortionFeeder : Feeder
   {
      size_t available = 0;
      // 3: each portion's call waits for the records handed out
      int pause = 2;

      static int getNext(void *context)
      {
         PortionFeeder &self = *static_cast<PortionFeeder *>(context);
         if (self.next >= self.available && self.available < self.records->size())
            return self.pause;
         return Feeder::getNext(context);
      }
   };
} // namespace

// Paused calls carry one run: its records and dictionary equal those of one threadless call, whatever the
// portions; every call but the last returns 1 while workers keep records, the last returns 0.
TEST_F(IndexingDispatcherTest, PausedRunsEqualOneRun)
{
   std::vector<std::string> corpus = corpusSmiles();
   std::vector<std::string> records;
   for (size_t i = 0; i < 2000; i++)
      records.push_back(i % 97 == 5 ? std::string("C1CC(") : corpus[i % corpus.size()]);

   dictionary().reset();
   Feeder reference;
   reference.records = &records;
   ASSERT_EQ(process(0, reference), 0) << error();
   std::map<int, std::string> expected = byId(reference.events);
   std::string expected_image = dictionaryImage();

   struct Case
   {
      int nthreads;
      size_t portion;
   } cases[] = {{0, 45}, {1, 30}, {4, 7}, {8, 61}, {8, 1000}};
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.nthreads);
      SCOPED_TRACE(c.portion);
      dictionary().reset();
      ASSERT_EQ(zeltoSetConfigInt("nthreads", c.nthreads), 1);
      PortionFeeder feeder;
      feeder.records = &records;
      int paused = 0;
      int rc = 1;
      while (feeder.available < records.size())
      {
         feeder.available = std::min(records.size(), feeder.available + c.portion);
         rc = zeltoIndexProcess(0, &PortionFeeder::getNext, &Feeder::onResult, &Feeder::onError, &feeder);
         ASSERT_GE(rc, 0) << error();
         if (feeder.available < records.size())
         {
            EXPECT_EQ(rc, c.nthreads == 0 ? 0 : 1);
            paused += rc;
         }
      }
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(feeder.next_calls_after_end, 0);
      if (c.nthreads > 0)
      {
         EXPECT_GT(paused, 0);
      }
      EXPECT_EQ(differingRecords(byId(feeder.events), expected), 0);
      EXPECT_TRUE(dictionaryImage() == expected_image);
   }
}

// A draining pause hands back every record given so far before the call returns, part-filled commands
// included, and keeps the workers for the next portion: each call's dictionary is that of the records
// before the pause, and the run equals one threadless call. A lookahead changes only when the workers get
// the records.
TEST_F(IndexingDispatcherTest, DrainedRunsEqualOneRun)
{
   std::vector<std::string> corpus = corpusSmiles();
   std::vector<std::string> records;
   for (size_t i = 0; i < 1500; i++)
      records.push_back(i % 89 == 7 ? std::string("this is not a molecule") : corpus[i % corpus.size()]);

   // the dictionary after each portion, from threadless calls
   struct Case
   {
      int nthreads;
      size_t portion;
      int lookahead;
   } cases[] = {{0, 45, 0}, {4, 7, 0}, {4, 100, 100}, {8, 61, 1000}, {8, 600, 600}};
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.nthreads);
      SCOPED_TRACE(c.portion);
      std::vector<std::string> images;
      dictionary().reset();
      ASSERT_EQ(zeltoSetConfigInt("nthreads", 0), 1);
      PortionFeeder reference;
      reference.records = &records;
      while (reference.available < records.size())
      {
         reference.available = std::min(records.size(), reference.available + c.portion);
         ASSERT_EQ(zeltoIndexProcess(0, &PortionFeeder::getNext, &Feeder::onResult, &Feeder::onError, &reference), 0)
             << error();
         images.push_back(dictionaryImage());
      }
      std::map<int, std::string> expected = byId(reference.events);

      dictionary().reset();
      ASSERT_EQ(zeltoSetConfigInt("nthreads", c.nthreads), 1);
      ASSERT_EQ(zeltoIndexSetLookahead(c.lookahead), 1);
      PortionFeeder feeder;
      feeder.records = &records;
      feeder.pause = 3;
      int rc = 1;
      for (size_t k = 0; feeder.available < records.size(); k++)
      {
         feeder.available = std::min(records.size(), feeder.available + c.portion);
         rc = zeltoIndexProcess(0, &PortionFeeder::getNext, &Feeder::onResult, &Feeder::onError, &feeder);
         ASSERT_GE(rc, 0) << error();
         ASSERT_EQ(feeder.events.size(), feeder.next) << "portion " << k;
         if (feeder.available < records.size())
         {
            EXPECT_EQ(rc, c.nthreads == 0 ? 0 : 1);
         }
         EXPECT_TRUE(dictionaryImage() == images[k]) << "portion " << k;
      }
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(differingRecords(byId(feeder.events), expected), 0);
      ASSERT_EQ(zeltoIndexSetLookahead(0), 1);
   }
   EXPECT_EQ(zeltoIndexSetLookahead(-1), -1);
}

// A paused run ends with the indexing session, or with the failure of a later call: no worker stays, and
// nothing of the given-up run is reported afterwards.
TEST_F(IndexingDispatcherTest, PausedRunEndsWithSessionOrFailure)
{
   std::vector<std::string> records = mixedRecords();
   {
      Feeder warm;
      warm.records = &records;
      ASSERT_EQ(process(4, warm), 0) << error();
   }
   int before = threadCount();
   for (int kind = 0; kind < 3; kind++)
   {
      SCOPED_TRACE(kind);
      ASSERT_EQ(zeltoSetConfigInt("nthreads", 4), 1);
      PortionFeeder feeder;
      feeder.records = &records;
      feeder.available = 60;
      ASSERT_EQ(zeltoIndexProcess(0, &PortionFeeder::getNext, &Feeder::onResult, &Feeder::onError, &feeder), 1) << error();
      EXPECT_GT(threadCount(), before);
      if (kind == 0)
      {
         // the session ends while the workers hold records
         ASSERT_EQ(zeltoIndexEnd(), 1);
      }
      else
      {
         feeder.available = records.size();
         if (kind == 1)
            feeder.raise_at_next = 75;
         else
            feeder.raise_at_result = feeder.results;
         EXPECT_EQ(zeltoIndexProcess(0, &PortionFeeder::getNext, &Feeder::onResult, &Feeder::onError, &feeder), -1);
         size_t events = feeder.events.size();
         // a new run afterwards is whole, and the given-up one reports nothing into it
         Feeder again;
         again.records = &records;
         ASSERT_EQ(process(4, again), 0) << error();
         EXPECT_EQ(again.events.size(), records.size());
         EXPECT_EQ(feeder.events.size(), events);
         ASSERT_EQ(zeltoIndexEnd(), 1);
      }
      EXPECT_TRUE(threadCountReturnsTo(before)) << threadCount() << " threads, " << before << " before";
      ASSERT_EQ(zeltoIndexBegin(), 1);
   }
}
