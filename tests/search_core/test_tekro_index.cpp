/*
 * Checks that a record prepared from a reaction text carries the hash, fingerprint and compact
 * bytes that the same text gives when computed separately. Text goes through prepareText into a
 * TekroIndex, the compact bytes come back through decode, and describe turns reactions into
 * strings that can be compared whatever their atom order. The dictionary in ZeltoContext is the
 * shared state: writing records can make it grow, and decoding needs the same dictionary again.
 * Further tests cover reuse of one record, unset options, the lock after a failure, several
 * threads on one context, and damaged input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/os_sync_wrapper.h"
#include "reaction/crf_loader.h"
#include "reaction/reaction_fingerprint.h"
#include "search_core/tekro_exact.h"
#include "search_core/tekro_index.h"
#include "search_core/tekro_substructure.h"
#include "tekro_test_reactions.h"
#include "test_support.h"

using namespace tavrel;
using namespace tekro_test;
using tavrel_test::errorOf;

namespace
{
   // The caller must have set rec.context. NullOutput takes what prepare writes, so results are
   // read from rec itself, before the next prepare replaces them.
   void prepareText(TekroIndex &rec, const std::string &text, OsLock *lock = nullptr)
   {
      BufferScanner scanner(text.data(), (int)text.size());
      NullOutput out;
      rec.prepare(scanner, out, lock);
   }

   // ctx must be the context the record was written with, since the compact bytes are read through
   // its dictionary. No lock is taken here, so the tests decode only after their writer threads
   // have been joined.
   void decode(ZeltoContext &ctx, const std::string &crf, Reaction &rxn)
   {
      BufferScanner scanner(crf.data(), (int)crf.size());
      CrfLoader loader(ctx.cmf_dict, scanner);
      loader.loadReaction(rxn);
   }

   // Per role, its molecules in sorted order, each as canonical SMILES with
   // its sorted map numbers and its bonds as sorted (map, map, mark)
   // triples: what survives the atom order of a record.
   std::string describe(Reaction &rxn)
   {
      std::string res;
      for (int role : {R, P, C})
      {
         std::vector<std::string> mols;
         for (int i = rxn._nextElement(role, -1); i != rxn.end(); i = rxn._nextElement(role, i))
         {
            Molecule &mol = rxn.getMolecule(i);
            std::vector<int> aam = tavrel_test::toVector(rxn.getAAMArray(i));
            std::sort(aam.begin(), aam.end());
            std::vector<std::string> bonds;
            for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
            {
               // The smaller map number goes first, so a bond stored as 7-2 in one reaction and
               // 2-7 in the other gives the same "2-7" text.
               int a = rxn.getAAM(i, mol.getEdge(e).begin), b = rxn.getAAM(i, mol.getEdge(e).end);
               bonds.push_back(std::to_string(std::min(a, b)) + "-" + std::to_string(std::max(a, b)) + ":" +
                               std::to_string(rxn.getReactingCenter(i, e)));
            }
            // This sorts as text, which puts "10-11" before "2-3". That does no harm, because both
            // sides of a comparison are ordered the same way.
            std::sort(bonds.begin(), bonds.end());
            std::string d = std::to_string(role) + " " + canonical(mol) + " aam";
            for (int v : aam)
               d += " " + std::to_string(v);
            d += " bonds";
            for (const std::string &b : bonds)
               d += " " + b;
            mols.push_back(d + "\n");
         }
         // Molecules are sorted within their role only. A molecule that moved from reactants to
         // products still changes the result, as its line begins with the role and the roles are
         // joined in a fixed order.
         std::sort(mols.begin(), mols.end());
         for (const std::string &m : mols)
            res += m;
      }
      return res;
   }

   // The bond mark between the atoms of two map numbers in a molecule of
   // the role, or -100 when no such bond exists.
   int markBetween(Reaction &rxn, int role, int aam1, int aam2)
   {
      for (int i = rxn._nextElement(role, -1); i != rxn.end(); i = rxn._nextElement(role, i))
      {
         // Both atoms have to be in the same molecule. One that lacks either atom is passed over,
         // and one that has both without a bond between them lets the search go on.
         int a = rxn.findAtomByAAM(i, aam1), b = rxn.findAtomByAAM(i, aam2);
         if (a < 0 || b < 0)
            continue;
         int e = rxn.getMolecule(i).findEdgeIndex(a, b);
         if (e >= 0)
            return rxn.getReactingCenter(i, e);
      }
      return -100;
   }

   std::string esterWithContradictingMarks()
   {
      // the made ester bond O7-C2 said to be unchanged, the kept C1-C2 bond
      // said to be made, the rest "not a centre"
      Reaction rxn;
      readReaction(mappedReactions()[0], rxn);
      for (int i = rxn.begin(); i != rxn.end(); i = rxn.next(i))
      {
         Array<int> &marks = rxn.getReactingCenterArray(i);
         for (int b = 0; b < marks.size(); b++)
            marks[b] = BaseReaction::RC_NOT_CENTER;
      }
      // Only the first product gets the two contradicting marks. The reactant bonds stay "not a
      // centre", so nothing in the marks hints at the acid's broken C-O bond and only the map can
      // reveal it.
      int p = rxn._nextElement(P, -1);
      Molecule &ester = rxn.getMolecule(p);
      rxn.getReactingCenterArray(p)[ester.findEdgeIndex(rxn.findAtomByAAM(p, 7), rxn.findAtomByAAM(p, 2))] =
          BaseReaction::RC_UNCHANGED;
      rxn.getReactingCenterArray(p)[ester.findEdgeIndex(rxn.findAtomByAAM(p, 1), rxn.findAtomByAAM(p, 2))] =
          BaseReaction::RC_MADE_OR_BROKEN;
      return rxnfileOf(rxn);
   }
} // namespace

TEST(TekroIndex, RecordTable)
{
   struct Case
   {
      const char *what;
      std::string text;
      MoleculeFingerprintParameters params;
      int fp_size;
   };
   // The expected sizes are 16 bytes for each unit of the second and fifth parameters, plus 6 when
   // the first is true: 16 * (25 + 8) + 6 = 534, and 16 * (2 + 1) = 48 without the extra 6. The
   // third and fourth add nothing, as the "no sizes" row shows with 15 and 10 giving 0.
   const Case cases[] = {
       {"unmapped", "CC(=O)O.OCC>>CC(=O)OCC.O", {true, 25, 15, 10, 8}, 534},
       {"mapped", mappedReactions()[1], {true, 25, 15, 10, 8}, 534},
       {"marks against the map", esterWithContradictingMarks(), {true, 25, 15, 10, 8}, 534},
       {"no sizes", "CCO>>CC=O", {false, 0, 15, 10, 0}, 0},
       {"extra bits only", "CCO>>CC=O", {true, 0, 0, 0, 0}, 6},
       {"no extra bits", "CCO>>CC=O", {false, 2, 0, 0, 1}, 48},
       {"Rxnfile of a reaction with a catalyst", rxnfileOf("c1ccccc1Br.OB(O)c1ccccc1>[Pd]>c1ccccc1-c1ccccc1"),
        {true, 8, 0, 0, 2}, 6 + 16 * 10},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      // A new context per row keeps the parameters and the dictionary entries of one case out of
      // the next.
      ZeltoContext ctx(0);
      configure(ctx, c.params);
      TekroIndex rec;
      rec.context = &ctx;
      prepareText(rec, c.text);

      Reaction rxn;
      readReaction(c.text, rxn);
      // The hash is checked while rxn is still as read. The aromatize call below changes rxn in
      // place, so this comparison has to stay above it.
      EXPECT_EQ(TekroExact::calculateHash(rxn), rec.getHash());
      // The lengths are asserted, not just expected, because the fingerprint comparison below
      // reads fp_size bytes from both raw pointers.
      ASSERT_EQ(c.fp_size, rec.getFingerprintLength());
      ASSERT_EQ(c.fp_size, TekroIndex::fingerprintSize(ctx.fingerprint_params));

      // the bits are those of the reaction as read and aromatized
      rxn.aromatize();
      ReactionFingerprintBuilder builder(rxn, ctx.fingerprint_params);
      builder.process();
      EXPECT_EQ(std::vector<unsigned char>(builder.get(), builder.get() + c.fp_size),
                std::vector<unsigned char>(rec.getFingerprint(), rec.getFingerprint() + c.fp_size));

      // the record decodes to the aromatized reaction with the marks a record
      // can hold: none of "a centre" or "not a centre"
      Reaction back;
      decode(ctx, textOf(rec.getCrf()), back);
      ASSERT_EQ(rxn.count(), back.count());
      for (int i = back.begin(); i != back.end(); i = back.next(i))
         for (int m : tavrel_test::toVector(back.getReactingCenterArray(i)))
            EXPECT_TRUE(m == 0 || (m & 1) == 0) << m;
      // The text is read a second time because rxn has been aromatized by now, while the marks are
      // to be prepared on the reaction as read and the aromatization is to follow.
      Reaction reread;
      readReaction(c.text, reread);
      TekroExact::prepareMarksAsStored(reread);
      reread.aromatize();
      EXPECT_EQ(describe(reread), describe(back));
   }
}

TEST(TekroIndex, MarksFollowTheMap)
{
   ZeltoContext ctx(0);
   configure(ctx);
   TekroIndex rec;
   rec.context = &ctx;
   // One record takes both texts in turn. The second carries marks that deny its map, yet the same
   // checks hold for both: the marks in a record come from the map and not from the text.
   for (const std::string &text : {mappedReactions()[0], esterWithContradictingMarks()})
   {
      prepareText(rec, text);
      Reaction back;
      decode(ctx, textOf(rec.getCrf()), back);
      // the ester bond is made, the acid's C-O bond broken, the methyl bond kept
      EXPECT_NE(0, markBetween(back, P, 7, 2) & BaseReaction::RC_MADE_OR_BROKEN);
      EXPECT_NE(0, markBetween(back, R, 2, 4) & BaseReaction::RC_MADE_OR_BROKEN);
      EXPECT_EQ(BaseReaction::RC_UNCHANGED, markBetween(back, P, 1, 2));
   }
}

// "Only" is meant against the fingerprint. The compact record keeps catalysts as well, which
// RecordTable covers because describe includes that role.
TEST(TekroIndex, CatalystsCountInTheHashOnly)
{
   ZeltoContext ctx(0);
   configure(ctx);
   TekroIndex with, without;
   with.context = without.context = &ctx;
   prepareText(with, "CCO>[Pt]>CC=O");
   prepareText(without, "CCO>>CC=O");
   EXPECT_NE(with.getHash(), without.getHash());
   ASSERT_EQ(534, with.getFingerprintLength());
   EXPECT_EQ(0, memcmp(with.getFingerprint(), without.getFingerprint(), 534));
}

TEST(TekroIndex, SkipFingerprintAndClear)
{
   ZeltoContext ctx(0);
   configure(ctx);
   TekroIndex rec;
   rec.context = &ctx;
   prepareText(rec, "CCO>>CC=O");
   int hash = rec.getHash();
   ASSERT_EQ(534, rec.getFingerprintLength());

   // a record without a fingerprint does not show the previous one's
   rec.skip_fingerprint = true;
   prepareText(rec, "c1ccccc1>>C1CCCCC1");
   EXPECT_EQ(0, rec.getFingerprintLength());
   EXPECT_GT(rec.getCrf().size(), 0);
   EXPECT_NE(hash, rec.getHash());

   // clear empties the fingerprint and the compact bytes but leaves the last hash readable, so an
   // unchanged hash does not show that a record is still filled.
   hash = rec.getHash();
   rec.clear();
   EXPECT_EQ(0, rec.getFingerprintLength());
   EXPECT_EQ(0, rec.getCrf().size());
   EXPECT_EQ(hash, rec.getHash());
}

TEST(TekroIndex, UnsetOptionFailsBeforeReading)
{
   // Each pass sets one option and leaves the other unset, so pass 0 expects the complaint about
   // treat_x_as_pseudoatom. configure is not called here, and the scanner position of 0 shows that
   // the check comes before any input is consumed.
   for (int unset = 0; unset < 2; unset++)
   {
      ZeltoContext ctx(0);
      (unset == 0 ? ctx.ignore_closing_bond_direction_mismatch : ctx.treat_x_as_pseudoatom).set(false);
      TekroIndex rec;
      rec.context = &ctx;
      BufferScanner scanner("CCO>>CC=O");
      NullOutput out;
      std::string name = unset == 0 ? "treat_x_as_pseudoatom" : "ignore_closing_bond_direction_mismatch";
      EXPECT_EQ("Nullable: " + name + " variable was not set", errorOf([&] { rec.prepare(scanner, out, nullptr); }));
      EXPECT_EQ(0, scanner.tell());
   }
}

TEST(TekroIndex, FailedCompactStepReleasesTheLock)
{
   ZeltoContext ctx(0);
   configure(ctx);
   TekroIndex rec;
   rec.context = &ctx;
   // The error names 301 for map number 300, so the value checked is one above the map number. By
   // the same step the highest number that fits, 254, becomes 255.
   OsLock lock;
   // map numbers above 254 have no room in a record
   EXPECT_EQ("CRF saver: bad AAM value: 301", errorOf([&] { prepareText(rec, "[CH3:300][OH:2]>>[CH2:300]=[O:2]", &lock); }));

   std::atomic<bool> done(false);
   // The lock is tried from a second thread so that the wait can be bounded. Taken directly here,
   // a lock that was never released could hang the test instead of failing it.
   std::thread other([&] {
      lock.Lock();
      lock.Unlock();
      done = true;
   });
   // At most 500 waits of 10 ms, about five seconds, before the lock counts as held. done is
   // atomic because this loop reads it while the other thread may be writing it.
   for (int i = 0; i < 500 && !done; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
   ASSERT_TRUE(done) << "the lock is still held";
   other.join();

   // and the dictionary still serves the next records
   prepareText(rec, "[CH3:254][OH:2]>>[CH2:254]=[O:2]", &lock);
   Reaction back;
   decode(ctx, textOf(rec.getCrf()), back);
   EXPECT_EQ(254, back.getAAM(back.begin(), 0));
}

namespace
{
   std::vector<std::string> corpusReactions()
   {
      std::vector<std::string> mols = drugLike();
      std::vector<std::string> small = drugLike(18);
      // The fixed seed makes the corpus the same on every run with the same limit. The generator
      // is also handed to assemble, so one more or one fewer draw anywhere changes the reactions
      // that follow.
      std::mt19937 rng(8128);
      std::vector<std::string> res = mappedReactions();
      int limit = 300;
      // under a slow checker (ThreadSanitizer) ZELTO_TEST_CORPUS_LIMIT=n
      // keeps n reactions
      if (const char *env = getenv("ZELTO_TEST_CORPUS_LIMIT"))
         if (atoi(env) > 0)
            limit = atoi(env);
      while ((int)res.size() < limit)
      {
         if (rng() % 4 == 0)
         {
            // An empty result from automapped is dropped without counting, and the loop draws
            // again until the limit is reached.
            std::string mapped = automapped(assemble(small, rng).text);
            if (!mapped.empty())
               res.push_back(mapped);
         }
         else
            res.push_back(assemble(mols, rng).text);
      }
      // Needed when the limit is below the number of mapped reactions the list starts with, since
      // the loop then never runs.
      res.resize(limit);
      return res;
   }

   // Reaction i on thread i % n, every thread with its own record, all on
   // one context and one lock.
   std::vector<StoredReaction> prepareAll(ZeltoContext &ctx, const std::vector<std::string> &texts, int nthreads,
                                          bool skip_fingerprint = false)
   {
      // Sized before the threads start, so each one writes to its own elements and the vector
      // never reallocates under them. With 300 texts and 4 threads, thread 1 fills 1, 5, 9 and so
      // on up to 297.
      std::vector<StoredReaction> res(texts.size());
      OsLock lock;
      std::vector<std::thread> threads;
      // t is captured by value because the loop goes on changing it while the threads run. The
      // rest is captured by reference, which holds because the threads are joined before this
      // function returns.
      for (int t = 0; t < nthreads; t++)
         threads.emplace_back([&, t] {
            TekroIndex rec;
            rec.context = &ctx;
            rec.skip_fingerprint = skip_fingerprint;
            for (size_t i = t; i < texts.size(); i += nthreads)
               res[i] = store(rec, texts[i], &lock);
         });
      for (auto &t : threads)
         t.join();
      return res;
   }
} // namespace

TEST(TekroIndex, ThreadsGiveTheRecordsOfOneThread)
{
   std::vector<std::string> texts = corpusReactions();
   ZeltoContext ctx(0);
   configure(ctx);

   // records written while the dictionary grows in thread order decode
   // through the final dictionary to their reactions
   std::vector<StoredReaction> first = prepareAll(ctx, texts, 4);
   for (size_t i = 0; i < texts.size(); i++)
   {
      SCOPED_TRACE(texts[i]);
      ASSERT_TRUE(first[i].loaded);
      Reaction back, rxn;
      decode(ctx, first[i].crf, back);
      readReaction(texts[i], rxn);
      TekroExact::prepareMarksAsStored(rxn);
      rxn.aromatize();
      ASSERT_EQ(describe(rxn), describe(back));
   }

   // once the writer adds nothing, the bytes no longer depend on the order
   int size = -1;
   // size is taken before a pass and compared after it, so the loop ends once a whole pass leaves
   // the dictionary as it was. Starting at -1 forces the first pass. If the dictionary were still
   // growing after 200 passes, the assertion below would fail.
   for (int pass = 0; pass < 200 && size != ctx.cmf_dict.getSize(); pass++)
   {
      size = ctx.cmf_dict.getSize();
      prepareAll(ctx, texts, 1, true);
   }
   ASSERT_EQ(size, ctx.cmf_dict.getSize());

   // Only these two runs are compared byte for byte. The records in first were written while the
   // dictionary was still growing, so they are checked by what they decode to.
   std::vector<StoredReaction> one = prepareAll(ctx, texts, 1);
   std::vector<StoredReaction> four = prepareAll(ctx, texts, 4);
   for (size_t i = 0; i < texts.size(); i++)
   {
      EXPECT_EQ(one[i].crf, four[i].crf) << texts[i];
      EXPECT_EQ(one[i].fingerprint, four[i].fingerprint) << texts[i];
      EXPECT_EQ(one[i].hash, four[i].hash) << texts[i];
   }
}

TEST(TekroIndex, DamagedInputEndsInErrors)
{
   // damaged texts into the record, damaged records into both engines:
   // each ends in a result or in an error of the system
   ZeltoContext ctx(0);
   configure(ctx);
   TekroIndex rec;
   rec.context = &ctx;
   std::vector<std::string> texts = mappedReactions();
   texts.push_back(esterWithContradictingMarks());
   texts.push_back("c1ccccc1Br.OB(O)c1ccccc1>[Pd]>c1ccccc1-c1ccccc1");
   std::vector<std::string> records;
   for (const std::string &t : texts)
      records.push_back(store(rec, t).crf);

   TekroExact exact(ctx);
   exact.setParameters("");
   exact.loadQuery(texts[0].c_str());
   TekroSubstructure sub(ctx);
   sub.loadQuery("C>>C");

   std::mt19937 rng(254);
   // Setting the variable to any value shortens this test, even one that corpusReactions would
   // ignore, such as 0.
   const int rounds = getenv("ZELTO_TEST_CORPUS_LIMIT") ? 300 : 3000;
   int errors = 0, results = 0;
   for (int round = 0; round < rounds; round++)
   {
      bool record = round % 2 == 0;
      // A copy is damaged, so damage does not build up over the rounds. Even rounds take a record
      // and odd ones a text.
      std::string bytes = record ? records[rng() % records.size()] : texts[rng() % texts.size()];
      int n = 1 + rng() % 2;
      // One or two edits are made. The check for empty matters because a cut at position 0 leaves
      // no bytes, and the next edit would then take a remainder by zero.
      for (int k = 0; k < n && !bytes.empty(); k++)
      {
         size_t at = rng() % bytes.size();
         switch (rng() % 4)
         {
         case 0:
            bytes[at] = (char)rng();
            break;
         case 1:
            bytes.erase(at, 1 + rng() % 8);
            break;
         case 2:
            bytes.insert(at, 1, (char)rng());
            break;
         default:
            bytes.resize(at);
         }
      }
      try
      {
         if (record)
         {
            BufferScanner s1(bytes.data(), (int)bytes.size());
            exact.matchBinary(s1);
            // The second engine needs its own scanner, as the first has already moved s1. When
            // matchBinary of the exact engine throws, the substructure engine is not tried in that
            // round.
            BufferScanner s2(bytes.data(), (int)bytes.size());
            sub.matchBinary(s2);
         }
         else
         {
            BufferScanner scanner(bytes.data(), (int)bytes.size());
            NullOutput out;
            rec.prepare(scanner, out, nullptr);
         }
         results++;
      }
      catch (const Exception &)
      {
         errors++;
      }
   }
   // Both outcomes must occur, or the damage would be exercising only one path. For 3000 rounds
   // this asks for more than 300 errors and more than 30 results. An exception of another type is
   // not caught above and fails the test.
   EXPECT_GT(errors, rounds / 10);
   EXPECT_GT(results, rounds / 100);
}
