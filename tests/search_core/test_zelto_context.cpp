/*
 * Checks that a context is found by session and id together, and that its constructor and reset
 * leave the expected state. The registry cases go through the static calls on ZeltoContext and,
 * where the order of entries matters, through a registry over Tagged, whose list can be read
 * directly. The session is chosen per thread, so a thread sets its session id first and then asks
 * for contexts. The tests of the constructor and of reset build a context themselves, without the
 * registry, and the reset test compares dictionary sizes to show that old entries are gone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "foundation/lzw_encoder.h"
#include "foundation/output.h"
#include "foundation/tlscont.h"
#include "search_core/zelto_context.h"
#include "search_core/zelto_session_registry.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;

namespace
{
   // Runs f on a thread of its own in a session nobody has used yet.
   void inFreshSession(const std::function<void()> &f)
   {
      // The session id is set inside the new thread, so the caller keeps its own session and can
      // go on using its contexts afterwards. Setting it has to come before f, or f would look up
      // ids in another session.
      std::thread t([&] {
         _SIDManager &sids = _SIDManager::getInst();
         sids.setSessionId(sids.allocSessionId());
         f();
      });
      t.join();
   }

   // A second registry user, as the engine bundles are: its list is open to
   // the test so that the order of the entries can be seen.
   struct Tagged
   {
      DECL_ERROR;

      explicit Tagged(int id) : tag(id)
      {
      }

      int tag;

      static OsLock _instances_lock;
      static _SessionLocalContainer<PtrArray<Tagged>> TLSCONT__instances;
      static Tagged *_createInstance(int id)
      {
         return new Tagged(id);
      }
      int _instanceId() const
      {
         return tag;
      }
   };
   IMPL_ERROR(Tagged, "tagged")
   OsLock Tagged::_instances_lock;
   _SessionLocalContainer<PtrArray<Tagged>> Tagged::TLSCONT__instances;

   typedef ZeltoSessionRegistry<Tagged> TaggedRegistry;

   // Reads the list of the calling thread's session, so it must run in the same session as the get
   // and remove calls it checks. The tags come out in list order, not sorted. It takes no lock and
   // relies on no other thread using that session meanwhile.
   std::vector<int> sessionTags()
   {
      PtrArray<Tagged> &list = Tagged::TLSCONT__instances.getLocalCopy();
      std::vector<int> res;
      for (int i = 0; i < list.size(); i++)
         res.push_back(list[i]->tag);
      return res;
   }

   // As the compact writers do: an uninitialised dictionary starts afresh.
   void encodeBytes(LzwDict &dict, const char *text)
   {
      // Only the first text sets the dictionary up; a later call with the same dictionary adds to
      // the entries already there, which is how the reset test makes it grow.
      if (!dict.isInitialized())
         dict.init(256, 16);
      Array<char> buf;
      ArrayOutput out(buf);
      LzwEncoder enc(dict, out);
      LzwOutput lzw(enc);
      lzw.write(text, (int)strlen(text));
      enc.finish();
   }

   const char *const kRecord = "C1CC1C1CC1C1CC1C1CC1C1CC1 cyclopropane cyclopropane cyclopropane";
} // namespace

// Each case runs in a session of its own, so ids such as 1, 5 and 7 can be used again without
// meeting objects left by an earlier case, and the cases do not depend on their order.
TEST(ZeltoContextRegistry, SessionCases)
{
   struct Case
   {
      const char *what;
      std::function<void()> body;
   };
   const std::vector<Case> cases = {
       {"get twice gives one object",
        [] {
           ZeltoContext *a = ZeltoContext::get(5);
           EXPECT_EQ(ZeltoContext::get(5), a);
           EXPECT_EQ(a->id, 5);
           EXPECT_EQ(ZeltoContext::existing(5), a);
           EXPECT_EQ(ZeltoContext::_get(5), a);
        }},
       {"another session gets its own object and configuration",
        [] {
           ZeltoContext *mine = ZeltoContext::get(5);
           mine->nthreads = 3;
           mine->treat_x_as_pseudoatom.set(true);
           ZeltoContext *theirs = nullptr;
           inFreshSession([&] {
              theirs = ZeltoContext::get(5);
              EXPECT_EQ(theirs->nthreads, 0);
              EXPECT_FALSE(theirs->treat_x_as_pseudoatom.hasValue());
           });
           EXPECT_NE(theirs, mine);
           EXPECT_EQ(ZeltoContext::get(5), mine);
           EXPECT_EQ(mine->nthreads, 3);
        }},
       {"existing and _get of an unknown id create nothing",
        [] {
           EXPECT_EQ(errorOf([] { ZeltoContext::existing(7); }), "zelto context: context #7 not found");
           EXPECT_EQ(ZeltoContext::_get(7), nullptr);
           EXPECT_EQ(errorOf([] { ZeltoContext::existing(7); }), "zelto context: context #7 not found");
           EXPECT_EQ(errorOf([] { TaggedRegistry::existing(7); }), "tagged: context #7 not found");
           EXPECT_EQ(TaggedRegistry::_get(7), nullptr);
           EXPECT_TRUE(sessionTags().empty());
        }},
       {"remove of an absent id changes nothing",
        [] {
           ZeltoContext *c1 = ZeltoContext::get(1), *c2 = ZeltoContext::get(2);
           ZeltoContext::remove(9);
           EXPECT_EQ(ZeltoContext::_get(1), c1);
           EXPECT_EQ(ZeltoContext::_get(2), c2);
           TaggedRegistry::get(1);
           TaggedRegistry::get(2);
           TaggedRegistry::remove(9);
           EXPECT_EQ(sessionTags(), (std::vector<int>{1, 2}));
        }},
       {"remove of a middle id keeps the others in order",
        [] {
           ZeltoContext *c1 = ZeltoContext::get(1), *c3 = nullptr;
           ZeltoContext::get(2);
           c3 = ZeltoContext::get(3);
           ZeltoContext::remove(2);
           EXPECT_EQ(ZeltoContext::_get(2), nullptr);
           EXPECT_EQ(ZeltoContext::_get(1), c1);
           EXPECT_EQ(ZeltoContext::_get(3), c3);
           // Created as 4, 1, 2, 3, so removing 1 must close the gap and leave 4, 2, 3. Moving the
           // last entry into the gap would give 4, 3, 2 and fail.
           for (int id : {4, 1, 2, 3})
              TaggedRegistry::get(id);
           Tagged *t3 = TaggedRegistry::_get(3);
           TaggedRegistry::remove(1);
           EXPECT_EQ(sessionTags(), (std::vector<int>{4, 2, 3}));
           EXPECT_EQ(TaggedRegistry::get(3), t3);
        }},
       {"ids in ascending order whatever the creation order",
        [] {
           EXPECT_EQ(TaggedRegistry::begin(), 0);
           EXPECT_EQ(TaggedRegistry::end(), 0);
           for (int id : {2, 9, 4})
              TaggedRegistry::get(id);
           // next gives the smallest id above its argument, and end is one more than the largest
           // id. With 2, 9 and 4 the walk goes 2, 4, 9 and stops at 10; an argument past the
           // largest id, such as 50, also gives 10.
           EXPECT_EQ(TaggedRegistry::begin(), 2);
           EXPECT_EQ(TaggedRegistry::next(2), 4);
           EXPECT_EQ(TaggedRegistry::next(4), 9);
           EXPECT_EQ(TaggedRegistry::next(9), 10);
           EXPECT_EQ(TaggedRegistry::next(50), 10);
           EXPECT_EQ(TaggedRegistry::end(), 10);
        }},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      inFreshSession(c.body);
   }
}

// Threads of distinct sessions, and two threads sharing one session, ask for
// the same ids at once: every session ends with exactly one context per id.
TEST(ZeltoContextRegistry, ConcurrentGetGivesOneContextPerSessionAndId)
{
   const int kSessions = 6, kIds = 4, kRounds = 50;
   _SIDManager &sids = _SIDManager::getInst();
   std::vector<unsigned long long> session_of_thread;
   for (int s = 0; s < kSessions; s++)
      session_of_thread.push_back(sids.allocSessionId());
   session_of_thread.push_back(session_of_thread[0]);

   const int threads = (int)session_of_thread.size();
   // Sized in full before the threads start and written by each thread only in its own row, so the
   // rows need no lock; the main thread reads them after the join.
   std::vector<std::vector<ZeltoContext *>> seen(threads, std::vector<ZeltoContext *>(kIds, nullptr));
   std::vector<int> mismatches(threads, 0);
   // A start gate: each thread picks its session, counts itself in and waits for the rest, so that
   // the first get calls overlap as much as possible.
   std::atomic<int> ready{0};
   std::vector<std::thread> pool;
   for (int t = 0; t < threads; t++)
      pool.emplace_back([&, t] {
         sids.setSessionId(session_of_thread[t]);
         ready++;
         while (ready.load() < threads)
            std::this_thread::yield();
         for (int r = 0; r < kRounds; r++)
            for (int k = 0; k < kIds; k++)
            {
               // Shifts the order by thread and round. In round 0 thread 0 asks for 0, 1, 2, 3
               // while thread 6, in the same session, asks for 2, 3, 0, 1, so either of them may
               // be the one that creates an id.
               int id = (k + t + r) % kIds;
               ZeltoContext *c = ZeltoContext::get(id);
               // The first pointer seen for an id becomes the reference; the 49 later rounds must
               // return it again with the right id.
               if (seen[t][id] == nullptr)
                  seen[t][id] = c;
               else if (seen[t][id] != c || c->id != id)
                  mismatches[t]++;
            }
      });
   for (std::thread &th : pool)
      th.join();

   for (int t = 0; t < threads; t++)
      EXPECT_EQ(mismatches[t], 0) << "thread " << t;
   for (int id = 0; id < kIds; id++)
   {
      EXPECT_EQ(seen[threads - 1][id], seen[0][id]) << "the two threads of one session, id " << id;
      for (int a = 0; a < kSessions; a++)
         for (int b = a + 1; b < kSessions; b++)
            EXPECT_NE(seen[a][id], seen[b][id]);
   }
   // a duplicate appended behind the first would be missed by nobody but the
   // thread that created it; the first one is what the session finds
   std::thread check([&] {
      for (int t = 0; t < threads; t++)
      {
         sids.setSessionId(session_of_thread[t]);
         for (int id = 0; id < kIds; id++)
            EXPECT_EQ(ZeltoContext::existing(id), seen[t][id]);
      }
   });
   check.join();
}

TEST(ZeltoContext, NewContextIsUnconfigured)
{
   // built over garbage, so that members the constructor forgets show
   alignas(ZeltoContext) unsigned char storage[sizeof(ZeltoContext)];
   // A nonzero fill is needed because many defaults are zero: a 32-bit int left unset would read
   // as 0xABABABAB, not 0.
   memset(storage, 0xAB, sizeof(storage));
   ZeltoContext &ctx = *::new ((void *)storage) ZeltoContext(4);

   EXPECT_EQ(ctx.id, 4);
   EXPECT_EQ(errorOf([&] { ctx.treat_x_as_pseudoatom.get(); }),
             "Nullable: treat_x_as_pseudoatom variable was not set");
   EXPECT_EQ(errorOf([&] { ctx.ignore_closing_bond_direction_mismatch.get(); }),
             "Nullable: ignore_closing_bond_direction_mismatch variable was not set");
   EXPECT_EQ(ctx.nthreads, 0);
   EXPECT_EQ(ctx.timeout, 60000);
   EXPECT_FALSE(ctx.tautomer_rules_ready);
   EXPECT_FALSE(ctx.fingerprint_params_ready);
   EXPECT_FALSE(ctx.fingerprint_params.extra_bits);
   EXPECT_EQ(ctx.fingerprint_params.ord_size, 0);
   EXPECT_EQ(ctx.fingerprint_params.any_size, 0);
   EXPECT_EQ(ctx.fingerprint_params.tau_size, 0);
   EXPECT_EQ(ctx.fingerprint_params.sim_size, 0);
   EXPECT_FALSE(ctx.cmf_dict.isInitialized());
   EXPECT_EQ(ctx.tautomer_rule_list.size(), 0);
   EXPECT_EQ(ctx.atomic_mass_map.size(), 0);

   ctx.~ZeltoContext();
}

TEST(ZeltoContext, ResetDropsTheSessionSettingsAndKeepsSizesAndRules)
{
   ZeltoContext ctx(2);

   // The baseline: how large a dictionary gets from kRecord alone, for comparison with the reset
   // one at the end.
   LzwDict fresh;
   encodeBytes(fresh, kRecord);
   const int fresh_size = fresh.getSize();

   encodeBytes(ctx.cmf_dict, kRecord);
   // A second, different text pushes the size above the baseline, so entries that survived the
   // reset could not go unnoticed in the final comparison.
   encodeBytes(ctx.cmf_dict, "O=C=O carbon dioxide, a record that adds entries");
   ASSERT_GT(ctx.cmf_dict.getSize(), fresh_size);
   ctx.nthreads = 8;
   ctx.timeout = 250;
   ctx.treat_x_as_pseudoatom.set(true);
   ctx.ignore_closing_bond_direction_mismatch.set(true);
   ctx.tautomer_rules_ready = true;
   ctx.fingerprint_params_ready = true;
   ctx.fingerprint_params.extra_bits = true;
   ctx.fingerprint_params.ord_size = 25;
   ctx.fingerprint_params.any_size = 15;
   ctx.fingerprint_params.tau_size = 10;
   ctx.fingerprint_params.sim_size = 8;
   // Three slots with only the last one filled, which shows that reset keeps empty slots and
   // positions as well as the rule.
   ctx.tautomer_rule_list.expand(3);
   // The test keeps this pointer and reads through it after reset, so reset must not destroy the
   // rule.
   TautomerRule *rule = new TautomerRule();
   ctx.tautomer_rule_list.set(2, rule);
   rule->beg_elements.push(7);
   rule->end_elements.push(8);
   rule->beg_aromaticity = 1;
   rule->end_aromaticity = -1;
   ctx.atomic_mass_map.insert(6, 12.5f);

   ctx.reset();

   EXPECT_EQ(ctx.id, 2);
   EXPECT_FALSE(ctx.cmf_dict.isInitialized());
   EXPECT_EQ(ctx.cmf_dict.getSize(), 0);
   EXPECT_EQ(ctx.nthreads, 0);
   EXPECT_EQ(ctx.timeout, 60000);
   EXPECT_FALSE(ctx.treat_x_as_pseudoatom.hasValue());
   EXPECT_FALSE(ctx.ignore_closing_bond_direction_mismatch.hasValue());
   EXPECT_EQ(errorOf([&] { ctx.ignore_closing_bond_direction_mismatch.get(); }),
             "Nullable: ignore_closing_bond_direction_mismatch variable was not set");
   EXPECT_FALSE(ctx.tautomer_rules_ready);
   EXPECT_FALSE(ctx.fingerprint_params_ready);

   // The sizes stay although fingerprint_params_ready was cleared, so nonzero sizes alone do not
   // mean that the parameters are ready.
   EXPECT_TRUE(ctx.fingerprint_params.extra_bits);
   EXPECT_EQ(ctx.fingerprint_params.ord_size, 25);
   EXPECT_EQ(ctx.fingerprint_params.any_size, 15);
   EXPECT_EQ(ctx.fingerprint_params.tau_size, 10);
   EXPECT_EQ(ctx.fingerprint_params.sim_size, 8);
   ASSERT_EQ(ctx.tautomer_rule_list.size(), 3);
   EXPECT_EQ(ctx.tautomer_rule_list[0], nullptr);
   EXPECT_EQ(ctx.tautomer_rule_list[1], nullptr);
   EXPECT_EQ(ctx.tautomer_rule_list[2], rule);
   EXPECT_EQ(tavrel_test::toVector(rule->beg_elements), std::vector<int>{7});
   EXPECT_EQ(rule->beg_aromaticity, 1);
   ASSERT_NE(ctx.atomic_mass_map.at2(6), nullptr);
   EXPECT_FLOAT_EQ(*ctx.atomic_mass_map.at2(6), 12.5f);

   // the next index starts from an empty dictionary, not from the old entries
   encodeBytes(ctx.cmf_dict, kRecord);
   EXPECT_EQ(ctx.cmf_dict.getSize(), fresh_size);
   EXPECT_FALSE(ctx.treat_x_as_pseudoatom.hasValue());
}
