#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core_api/core_session.h"
#include "search_core/navlo_test_corpus.h"

using namespace tavrel;
using core_test::CoreSession;

namespace
{
   struct Answer
   {
      int code;
      std::string text;

      bool operator==(const Answer &other) const
      {
         return code == other.code && text == other.text;
      }
   };

   std::ostream &operator<<(std::ostream &out, const Answer &a)
   {
      return out << a.code << " '" << a.text << "'";
   }

   // The corpus as the index stores it, through the session's dictionary, and records that can not be
   // read among them: a record cut short, bytes that are no record, an empty record.
   std::vector<std::string> storeCorpus()
   {
      std::vector<navlo_test::Entry> corpus = navlo_test::corpus();
      std::vector<std::string> records;
      EXPECT_EQ(zeltoIndexBegin(), 1);
      for (size_t i = 0; i < corpus.size(); i++)
      {
         const std::string &smiles = corpus[i].smiles;
         EXPECT_EQ(zeltoSetIndexRecordData((int)i, smiles.data(), (int)smiles.size()), 0);
         if (navloIndexProcessSingleRecord() != 1)
            continue;
         const char *cmf, *xyz, *gross, *counted, *fp, *sim;
         int cmf_len, xyz_len, fp_len, sim_bits;
         float mass;
         EXPECT_EQ(navloIndexReadPreparedMolecule(nullptr, &cmf, &cmf_len, &xyz, &xyz_len, &gross, &counted, &fp, &fp_len, &sim,
                                                  &mass, &sim_bits),
                   1);
         records.emplace_back(cmf, cmf_len);
      }
      EXPECT_EQ(zeltoIndexEnd(), 1);
      if (records.size() < 1000)
         return {};
      const std::string whole = records[10];
      records.insert(records.begin() + 5, whole.substr(0, whole.size() / 2));
      records.insert(records.begin() + 300, std::string("\xff\xfe\xfd\xfc\xfb\xfa\xf9", 7));
      records.insert(records.begin() + 700, std::string());
      return records;
   }

   std::vector<Answer> oneAtATime(const std::vector<std::string> &records)
   {
      std::vector<Answer> res;
      for (const std::string &r : records)
      {
         int rc = navloMatchTargetBinary(r.data(), (int)r.size(), nullptr, 0);
         res.push_back({rc, rc == -1 ? zeltoGetWarning() : rc < -1 ? zeltoGetError() : ""});
      }
      return res;
   }

   // The records handed in batches of the given sizes in turn, at most `window` batches out at a time.
   std::vector<Answer> onWorkers(const std::vector<std::string> &records, const std::vector<int> &sizes, int window)
   {
      std::vector<Answer> res;
      size_t next = 0, turn = 0;
      auto submit = [&] {
         std::string bytes;
         std::vector<int> ends;
         int size = sizes[turn++ % sizes.size()];
         for (; size > 0 && next < records.size(); size--, next++)
         {
            bytes += records[next];
            ends.push_back((int)bytes.size());
         }
         EXPECT_EQ(navloVerifySubmit(bytes.data(), ends.data(), (int)ends.size()), 1);
      };
      while (res.size() < records.size())
      {
         while (next < records.size() && navloVerifyPending() < window)
            submit();
         const int *codes = nullptr;
         int count = 0;
         int rc;
         while ((rc = navloVerifyTake(50, &codes, &count)) == 0)
         {
         }
         EXPECT_EQ(rc, 1);
         if (rc != 1)
            break;
         for (int i = 0; i < count; i++)
            res.push_back({codes[i], navloVerifyMessage(i)});
      }
      return res;
   }
} // namespace

// Whatever the threads, batch sizes and window, the workers give every record the answer and the text of a
// one-at-a-time match, in the order the records were handed in.
TEST_F(CoreSession, WorkersAnswerAsOneAtATime)
{
   std::vector<std::string> records = storeCorpus();
   ASSERT_GT(records.size(), 1000u);

   struct Case
   {
      const char *type, *query, *options;
      int threads;
      std::vector<int> sizes;
      int window;
   };
   const Case cases[] = {
      {"SUB", "c1ccccc1", "", 4, {48}, 12},
      {"SUB", "C(=O)O", "", 2, {1, 7, 64}, 3},
      {"SUB", "c1ccncc1", "RES", 3, {33}, 1},
      {"SUB", "C1CCNCC1", "", -1, {100, 5}, 30},
      {"SMARTS", "[NX3;H2,H1;!$(NC=O)]", "", 5, {48}, 15},
      {"SMARTS", "[Cl,Br,I]c1ccccc1", "", 8, {17, 200}, 4},
      {"SMARTS", "[#7;R]~[#6](=O)", "", 2, {2000}, 2},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(std::string(c.type) + " " + c.query + " '" + c.options + "' threads " + std::to_string(c.threads));
      ASSERT_EQ(zeltoSetConfigInt("nthreads", c.threads), 1);
      ASSERT_EQ(navloSetupMatch(c.type, c.query, c.options), 1);
      std::vector<Answer> expected = oneAtATime(records);
      int hits = 0, failed = 0;
      for (const Answer &a : expected)
      {
         hits += a.code == 1;
         failed += a.code < 0 && a.text != "";
      }
      EXPECT_GT(hits, 0);
      EXPECT_LT(hits, (int)records.size());
      // the cut and the foreign record fail with the reader's own texts
      EXPECT_GE(failed, 2);

      int started = navloVerifyBegin(c.type, c.query, c.options);
      if (c.threads > 0)
      {
         EXPECT_EQ(started, c.threads);
      }
      else
      {
         EXPECT_GE(started, 2);
      }
      std::vector<Answer> got = onWorkers(records, c.sizes, c.window);
      ASSERT_EQ(got.size(), expected.size());
      for (size_t i = 0; i < got.size(); i++)
         ASSERT_EQ(got[i], expected[i]) << "record " << i;
      EXPECT_EQ(navloVerifyEnd(), 1);
   }
}

// The workers take only substructure and SMARTS queries matched without coordinates, and only with two
// threads or more; anything else is matched one at a time.
TEST_F(CoreSession, WorkersStartOnlyWhereTheyMatchAsTheSessionDoes)
{
   ASSERT_EQ(zeltoAddTautomerRule(1, "N,O,P,S", "N,O,P,S"), 1);
   ASSERT_EQ(zeltoTautomerRulesReady(0, 0, 0), 1);
   struct Case
   {
      int threads;
      const char *setup_type, *query, *options, *type;
      int expected;
   };
   const Case cases[] = {
      {0, "SUB", "c1ccccc1", "", "SUB", 0},
      {1, "SUB", "c1ccccc1", "", "SUB", 0},
      {2, "SUB", "c1ccccc1", "", "SUB", 2},
      {2, "SUB", "c1ccccc1", "", "sub", 2},
      {3, "SUB", "Oc1ccccc1", "TAU", "SUB", 0},
      {3, "EXACT", "Oc1ccccc1", "", "SUB", 0},
      {3, "SIM", "Oc1ccccc1", "tanimoto", "SUB", 0},
      {3, "SUB", "c1ccccc1", "", "EXACT", -2},
      {3, "SUB", "c1ccccc1", "", "SIM", -2},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(std::string(c.setup_type) + " " + c.query + " '" + c.options + "' as " + c.type + " threads " +
                   std::to_string(c.threads));
      ASSERT_EQ(zeltoSetConfigInt("nthreads", c.threads), 1);
      ASSERT_EQ(navloSetupMatch(c.setup_type, c.query, c.options), 1);
      EXPECT_EQ(navloVerifyBegin(c.type, c.query, c.options), c.expected);
      // not started: nothing to hand in
      if (c.expected <= 0)
      {
         EXPECT_EQ(navloVerifyPending(), -2);
      }
      EXPECT_EQ(navloVerifyEnd(), 1);
   }
}

// Ending, a new setup or a configuration change stop the workers at once, whatever they still had; the
// batches handed in are gone with them.
TEST_F(CoreSession, WorkersStopWithWhatTheyHad)
{
   std::vector<std::string> records = storeCorpus();
   ASSERT_GT(records.size(), 1000u);
   std::string bytes;
   std::vector<int> ends;
   for (const std::string &r : records)
   {
      bytes += r;
      ends.push_back((int)bytes.size());
   }
   enum
   {
      END,
      SETUP,
      CONFIG
   };
   for (int how : {END, SETUP, CONFIG})
   {
      SCOPED_TRACE(how);
      ASSERT_EQ(zeltoSetConfigInt("nthreads", 4), 1);
      ASSERT_EQ(navloSetupMatch("SUB", "c1ccccc1", ""), 1);
      ASSERT_EQ(navloVerifyBegin("SUB", "c1ccccc1", ""), 4);
      // far more than the workers answer before the stop
      for (int i = 0; i < 40; i++)
         ASSERT_EQ(navloVerifySubmit(bytes.data(), ends.data(), (int)ends.size()), 1);
      EXPECT_EQ(navloVerifyPending(), 40);
      auto start = std::chrono::steady_clock::now();
      if (how == END)
         EXPECT_EQ(navloVerifyEnd(), 1);
      else if (how == SETUP)
         EXPECT_EQ(navloSetupMatch("SUB", "C(=O)O", ""), 1);
      else
         EXPECT_EQ(zeltoSetConfigInt("nthreads", 2), 1);
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      EXPECT_LT(seconds, 2.0);
      const int *codes = nullptr;
      int count = 0;
      EXPECT_EQ(navloVerifyTake(0, &codes, &count), -2);
      EXPECT_EQ(navloVerifyPending(), -2);
   }
   // a batch that can not be cut into records is refused before it is queued
   ASSERT_EQ(zeltoSetConfigInt("nthreads", 2), 1);
   ASSERT_EQ(navloSetupMatch("SUB", "c1ccccc1", ""), 1);
   ASSERT_EQ(navloVerifyBegin("SUB", "c1ccccc1", ""), 2);
   const int backwards[] = {10, 5};
   EXPECT_EQ(navloVerifySubmit(bytes.data(), backwards, 2), -2);
   EXPECT_EQ(navloVerifySubmit(nullptr, backwards, 2), -2);
   EXPECT_EQ(navloVerifySubmit(bytes.data(), ends.data(), -1), -2);
   EXPECT_EQ(navloVerifyPending(), 0);
   EXPECT_EQ(navloVerifyEnd(), 1);
}
