// The tautomer chain searches on large fused ring systems: bounded work, and a cancellation handler that
// ends them promptly with the handler's message.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cancellation_handler.h"
#include "foundation/exception.h"
#include "fused_rings.h"
#include "matching_test_helpers.h"
#include "molecule/matching/molecule_tautomer.h"
#include "molecule/matching/molecule_tautomer_matcher.h"

using namespace tavrel;
using tavrel_test::molecule;
using tavrel_test::query;
using tavrel_test::acene;

namespace
{
   // "1" a match, "0" none, or the error's message (reading the structures included).
   std::string search(bool substructure, const std::string &q, const std::string &t, const char *words)
   {
      try
      {
         int rules = 0;
         bool hyd = false, ring_chain = false;
         MoleculeTautomerMatcher::parseConditions(words, rules, hyd, ring_chain);
         std::unique_ptr<BaseMolecule> qm;
         if (substructure)
            qm = query(q);
         else
            qm = molecule(q);
         qm->aromatize();
         auto tm = molecule(t);
         tm->aromatize();
         MoleculeTautomerMatcher m(*tm, substructure);
         m.setRules(rules, hyd, ring_chain);
         m.setQuery(*qm);
         return m.find() ? "1" : "0";
      }
      catch (const Exception &e)
      {
         return e.message();
      }
   }

   double secondsOf(const std::function<void()> &f)
   {
      auto began = std::chrono::steady_clock::now();
      f();
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
   }

   struct Case
   {
      bool substructure;
      std::string query, target;
      const char *words;
   };

   // The searches of large fused systems: acenes and C60 as target and as query, a hydroxyacene whose
   // hydroxyl lets chains end, and plain keto/enol pairs beside them.
   std::vector<Case> largeCases()
   {
      std::vector<Case> cases;
      for (int n : {10, 20, 40, 100})
      {
         cases.push_back({true, "CCCC", acene(n), "TAU"});
         cases.push_back({true, "CCCC", "O" + acene(n), "TAU"});
         cases.push_back({true, "C=C(O)C=C", "O" + acene(n), "TAU R-C"});
         cases.push_back({true, acene(n), "CCCC", "TAU"});
         cases.push_back({false, acene(n), acene(n), "TAU"});
         cases.push_back({false, "O" + acene(n), "O" + acene(n), "TAU"});
      }
      cases.push_back({true, "CCCC", tavrel_test::c60(), "TAU"});
      cases.push_back({true, tavrel_test::c60(), "CCCC", "TAU"});
      cases.push_back({false, tavrel_test::c60(), tavrel_test::c60(), "TAU"});
      return cases;
   }

   // Always cancelled, and counts how often it was asked.
   struct Cancelled : CancellationHandler
   {
      int asked = 0;
      bool isCancelled() override
      {
         asked++;
         return true;
      }
      const char *cancelledRequestMessage() override
      {
         return "stop now";
      }
   };
} // namespace

TEST(TautomerBounds, AceneSmiles)
{
   for (int n : {1, 2, 3, 10, 100})
   {
      auto m = molecule(acene(n));
      EXPECT_EQ(4 * n + 2, m->vertexCount()) << n;
      EXPECT_EQ(5 * n + 1, m->edgeCount()) << n;
      m->aromatize();
      for (int e = m->edgeBegin(); e != m->edgeEnd(); e = m->edgeNext(e))
         EXPECT_EQ(AROMATIC_BOND_ORDER, m->getBondOrder(e)) << n;
   }
}

// Under a 100 ms timeout every search ends within 0.5 s: with its answer or with the handler's message.
TEST(TautomerBounds, TimeoutEndsLargeSearches)
{
   for (const Case &c : largeCases())
   {
      SCOPED_TRACE((c.substructure ? "sub " : "exact ") + c.query.substr(0, 40) + " / " + c.target.substr(0, 40));
      TimeoutCancellationHandler handler(100);
      AutoCancellationHandler guard(handler);
      std::string result;
      double took = secondsOf([&] { result = search(c.substructure, c.query, c.target, c.words); });
      EXPECT_LT(took, 0.5);
      if (result != "0" && result != "1")
      {
         EXPECT_NE(std::string::npos, result.find("The operation timed out: 100 ms")) << result;
      }
   }
}

// Without any handler the same searches finish by themselves, and the answer does not depend on the size
// of the ring system; the time grows at most about quadratically with it.
TEST(TautomerBounds, LargeSearchesFinishAndAgree)
{
   std::vector<Case> cases = largeCases();
   std::vector<std::string> answers;
   std::vector<double> seconds;
   for (const Case &c : cases)
   {
      std::string result;
      seconds.push_back(secondsOf([&] { result = search(c.substructure, c.query, c.target, c.words); }));
      answers.push_back(result);
   }
   const int per_size = 6;
   for (int k = 0; k < per_size; k++)
   {
      for (int s = 1; s < 4; s++)
         EXPECT_EQ(answers[k], answers[s * per_size + k]) << "case " << k << " size " << s;
      // from 10 to 100 rings: 10 times the atoms
      EXPECT_LT(seconds[3 * per_size + k], 2.0) << "case " << k;
   }
   // the acenes hold no hydrogen that could move onto the chain's query atoms
   EXPECT_EQ("0", answers[0]);
   EXPECT_EQ("1", answers[4]);
   EXPECT_EQ("1", answers[5]);
   EXPECT_EQ("0", answers[cases.size() - 3]);
   EXPECT_EQ("1", answers[cases.size() - 1]);
}

// Each chain search asks the handler: a handler that is already cancelled stops them with its message,
// and the next search without it answers.
TEST(TautomerBounds, ChainSearchesPollTheHandler)
{
   const std::vector<Case> cases = {
       {true, "CCCC", "O" + acene(6), "TAU"},
       {true, "C=C(O)C=C", "O" + acene(6), "TAU R-C"},
       {false, "CC(=O)CC(=O)CC(=O)C", "CC(O)=CC(O)=CC(O)=C", "TAU"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.query + " / " + c.target);
      std::string plain = search(c.substructure, c.query, c.target, c.words);
      ASSERT_TRUE(plain == "0" || plain == "1") << plain;
      {
         Cancelled handler;
         AutoCancellationHandler guard(handler);
         std::string result = search(c.substructure, c.query, c.target, c.words);
         EXPECT_NE(std::string::npos, result.find("stop now")) << result;
         EXPECT_GT(handler.asked, 0);
      }
      EXPECT_EQ(plain, search(c.substructure, c.query, c.target, c.words));
   }
}

// The chain bound keeps the long hydrogen shifts of real tautomers: vinylogous enols whose hydrogen moves
// along chains of 7, 9 and 11 atoms, in both modes and both directions.
TEST(TautomerBounds, LongChainsStillFound)
{
   const std::vector<std::vector<std::string>> pairs = {
       {"CC=CC=CC=O", "C=CC=CC=CO"},
       {"CC=CC=CC=CC=O", "C=CC=CC=CC=CO"},
       {"CC=CC=CC=CC=CC=O", "C=CC=CC=CC=CC=CO"},
   };
   for (const auto &p : pairs)
   {
      for (int dir = 0; dir < 2; dir++)
      {
         const std::string &q = p[dir], &t = p[1 - dir];
         EXPECT_EQ("1", search(false, q, t, "TAU")) << q << " / " << t;
         EXPECT_EQ("1", search(true, q, t, "TAU")) << q << " / " << t;
      }
   }
}
