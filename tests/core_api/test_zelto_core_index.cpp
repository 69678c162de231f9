/*
 * Checks what the index prepares for a molecule or reaction: the record's fields, its component
 * hashes, the calls that open and close indexing, and the agreement between what the index stores
 * and what the matchers accept. A record goes through zeltoIndexBegin, zeltoSetIndexRecordData and
 * a process call, and is then read back from the session. prepare() and readRecord() wrap these
 * steps for molecules. Sizes and loader settings must be in place before a record can be prepared.
 * The tests compare records with direct conversions of the same text, with a reference corpus, or
 * with other notations of the same structure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core_api/core_session.h"
#include "search_core/navlo_test_corpus.h"

using namespace tavrel;
using core_test::CoreSession;

namespace
{
   // The index's layout: extra bits, then the ordinary block of 25 words,
   // then the similarity block of 8.
   const int SIM_OFFSET = 3 + 8 * 25;
   // Words are 8 bytes long, so the similarity block starts at byte 3 + 200 = 203 and ends before
   // byte 267 of the 467 bytes the tests expect.
   const int SIM_BYTES = 8 * 8;

   // Holds its own copies, so one record can be kept and compared after the session has prepared
   // the next.
   struct Record
   {
      int id = -1;
      std::string cmf, xyz, gross, counted, fingerprint, sim_text;
      float mass = 0;
      // Starts at -1 because 0 is a real answer, given when fingerprints are skipped.
      int sim_bits = -1;
      // Each pair is a count followed by a hash, in the order navloGetHash hands them out.
      std::vector<std::pair<int, int>> hashes;
   };

   // Reads the session's current record through the call with separate out-arguments, then through
   // the one that fills a structure, and compares the two. It returns false when a call refuses; a
   // difference between the two reads is reported as a test failure but still returns true.
   bool readRecord(Record &rec)
   {
      const char *cmf, *xyz, *gross, *counted, *fp, *sim;
      int cmf_len, xyz_len, fp_len;
      if (navloIndexReadPreparedMolecule(&rec.id, &cmf, &cmf_len, &xyz, &xyz_len, &gross, &counted, &fp, &fp_len, &sim,
                                         &rec.mass, &rec.sim_bits) != 1)
         return false;
      rec.cmf.assign(cmf, cmf_len);
      rec.xyz.assign(xyz, xyz_len);
      rec.gross = gross;
      rec.counted = counted;
      rec.fingerprint.assign(fp, fp_len);
      rec.sim_text = sim;
      // Index -1 asks for the length of the list, which arrives in the count argument; the hash
      // argument has no use here.
      int count = -1, unused = 0;
      if (navloGetHash(true, -1, &count, &unused) != 1)
         return false;
      // Callers reuse one Record for many molecules, so the pairs of the previous one have to go
      // first.
      rec.hashes.clear();
      for (int i = 0; i < count; i++)
      {
         int c, h;
         if (navloGetHash(true, i, &c, &h) != 1)
            return false;
         rec.hashes.push_back({c, h});
      }
      // the one-call read hands out the same record
      NavloPreparedRecord one;
      if (navloIndexReadPreparedRecord(&one) != 1)
         return false;
      EXPECT_EQ(one.id, rec.id);
      EXPECT_EQ(std::string(one.cmf, one.cmf_length), rec.cmf);
      EXPECT_EQ(std::string(one.xyz, one.xyz_length), rec.xyz);
      EXPECT_STREQ(one.gross, rec.gross.c_str());
      EXPECT_STREQ(one.counted_elements, rec.counted.c_str());
      EXPECT_EQ(std::string(one.fingerprint, one.fingerprint_length), rec.fingerprint);
      EXPECT_EQ(one.mass, rec.mass);
      EXPECT_EQ(one.sim_bit_count, rec.sim_bits);
      std::vector<std::pair<int, int>> hashes;
      for (int i = 0; i < one.hash_count; i++)
         hashes.push_back({one.hash_counts[i], one.hashes[i]});
      EXPECT_EQ(hashes, rec.hashes);
      return true;
   }

   // Writes two upper-case digits per byte, high half first, so the byte 0x1F gives "1F". The
   // bytes are read as unsigned, since a negative value would make a wrong index into the digits.
   std::string hex(const std::string &bytes)
   {
      static const char digits[] = "0123456789ABCDEF";
      std::string res;
      for (unsigned char c : bytes)
      {
         res += digits[c >> 4];
         res += digits[c & 15];
      }
      return res;
   }

   int bitCount(const std::string &bytes)
   {
      int n = 0;
      // Unsigned matters here: a signed 0xFF would widen to an int with 32 bits set instead of 8.
      for (unsigned char c : bytes)
         n += __builtin_popcount(c);
      return n;
   }

   // Returns the result of the processing step: 1 for a prepared record, 0 for a refused one. A
   // failure to hand over the text shows as a test failure, not in the return value.
   int prepare(int id, const std::string &text)
   {
      EXPECT_EQ(zeltoSetIndexRecordData(id, text.data(), (int)text.size()), 0);
      return navloIndexProcessSingleRecord();
   }
} // namespace

// Each corpus line is prepared or refused with a reason, and what the record
// holds agrees with the conversions of the same text.
TEST_F(CoreSession, CorpusRecordsAgreeWithTheConversions)
{
   std::vector<navlo_test::Entry> corpus = navlo_test::corpus();
   // Stops an empty or shortened corpus from passing the test with little or nothing compared.
   ASSERT_GT(corpus.size(), 1000u);
   ASSERT_EQ(zeltoIndexBegin(), 1);

   int prepared = 0, formula_differs = 0, mass_differs = 0;
   Record rec;
   for (size_t i = 0; i < corpus.size(); i++)
   {
      const std::string &smiles = corpus[i].smiles;
      SCOPED_TRACE(corpus[i].id + " " + smiles);
      int res = prepare((int)i, smiles);
      if (res != 1)
      {
         // A refusal has to be 0 with a warning. Another code would mean that the call itself
         // failed, not that the structure was turned down.
         EXPECT_EQ(res, 0);
         EXPECT_NE(warning(), "");
         continue;
      }
      prepared++;
      ASSERT_TRUE(readRecord(rec));
      EXPECT_EQ(rec.id, (int)i);

      const char *gross = navloGross(smiles.data(), (int)smiles.size());
      ASSERT_NE(gross, nullptr);
      EXPECT_EQ(rec.gross, gross);
      float mass = 0;
      ASSERT_EQ(navloMass(smiles.data(), (int)smiles.size(), nullptr, &mass), 1);
      // Compared exactly, because both masses come from the same library and the same text. The
      // reference mass further down gets a tolerance.
      EXPECT_EQ(rec.mass, mass);

      const std::map<std::string, int> counts = navlo_test::elementCounts(rec.gross);
      // Rebuilds the expected text from the formula, with a leading ", " before each number and 0
      // for an absent element: "C8 N O2 H9" gives ", 8, 1, 2, 0, 0, 9".
      std::ostringstream counted;
      for (const char *sym : {"C", "N", "O", "P", "S", "H"})
         counted << ", " << (counts.count(sym) ? counts.at(sym) : 0);
      EXPECT_EQ(rec.counted, counted.str());

      ASSERT_EQ((int)rec.fingerprint.size(), 467);
      // Both the hex text and the bit count must describe this block alone, not the whole
      // fingerprint.
      std::string sim_block = rec.fingerprint.substr(SIM_OFFSET, SIM_BYTES);
      EXPECT_EQ(rec.sim_text, hex(sim_block));
      EXPECT_EQ(rec.sim_bits, bitCount(sim_block));

      // Equal components share one entry, so the counts are added up: CCO.OCC.c1ccccc1 has two
      // entries, with counts 2 and 1, and three components.
      int components = 0;
      for (auto &h : rec.hashes)
         components += h.first;
      EXPECT_EQ(components, corpus[i].components);

      // the reference toolkit writes a Hill formula with its charge
      std::map<std::string, int> reference = navlo_test::elementCounts(corpus[i].formula);
      if (reference != counts)
         formula_differs++;
      // Differences from the reference are counted here and judged after the loop, so one run goes
      // through the whole corpus.
      if (std::fabs(rec.mass - corpus[i].mass) > 0.05)
         mass_differs++;
   }
   // Integer arithmetic rounds the limit down: for 1001 lines it is 990, so at least 991 must be
   // prepared.
   EXPECT_GT(prepared, (int)corpus.size() * 99 / 100);
   EXPECT_EQ(formula_differs, 0);
   EXPECT_EQ(mass_differs, 0);
}

TEST_F(CoreSession, ComponentHashes)
{
   ASSERT_EQ(zeltoIndexBegin(), 1);
   Record ethanol, benzene, mixture;
   ASSERT_EQ(prepare(1, "CCO"), 1);
   ASSERT_TRUE(readRecord(ethanol));
   ASSERT_EQ(prepare(2, "c1ccccc1"), 1);
   ASSERT_TRUE(readRecord(benzene));
   // Ethanol is written in three ways around one benzene. The hash must not depend on the
   // notation, so the four components fold into two entries, counted 3 and 1.
   ASSERT_EQ(prepare(3, "CCO.OCC.c1ccccc1.C(O)C"), 1);
   ASSERT_TRUE(readRecord(mixture));

   ASSERT_EQ(mixture.hashes.size(), 2u);
   EXPECT_EQ(mixture.hashes[0], std::make_pair(3, ethanol.hashes[0].second));
   EXPECT_EQ(mixture.hashes[1], std::make_pair(1, benzene.hashes[0].second));

   int count, hash;
   // The list has two entries, so index 2 is the first one past the end. -2 is refused as well,
   // since -1 is the one negative index with a meaning.
   EXPECT_EQ(navloGetHash(true, 2, &count, &hash), -2);
   EXPECT_EQ(error(), "array: invalid index 2 (size=2)");
   EXPECT_EQ(navloGetHash(true, -2, &count, &hash), -2);

   // an exact query of the same text carries the same list
   ASSERT_EQ(navloSetupMatch("EXACT", "CCO.OCC.c1ccccc1.C(O)C", ""), 1);
   // Passing false selects the list of the current query instead of the prepared record's.
   ASSERT_EQ(navloGetHash(false, -1, &count, &hash), 1);
   EXPECT_EQ(count, 2);
   ASSERT_EQ(navloGetHash(false, 0, &count, &hash), 1);
   EXPECT_EQ(std::make_pair(count, hash), mixture.hashes[0]);
}

TEST_F(CoreSession, IndexingSession)
{
   Record rec;
   // nothing prepared yet
   EXPECT_EQ(navloIndexReadPreparedMolecule(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr),
             -2);
   EXPECT_EQ(error(), "core: no prepared molecule record");
   NavloPreparedRecord one;
   EXPECT_EQ(navloIndexReadPreparedRecord(&one), -2);
   EXPECT_EQ(error(), "core: no prepared molecule record");
   int count, hash;
   EXPECT_EQ(navloGetHash(true, -1, &count, &hash), -2);

   // Drops what the refused calls above may have logged, so the later check for an empty log
   // speaks for the steps in between.
   log.messages.clear();

   ASSERT_EQ(zeltoIndexBegin(), 1);
   // an empty record is taken; the loader reads it as an empty molecule
   EXPECT_EQ(zeltoSetIndexRecordData(7, "", 0), 0);
   EXPECT_EQ(navloIndexProcessSingleRecord(), 1);
   ASSERT_TRUE(readRecord(rec));
   EXPECT_EQ(rec.gross, "");
   EXPECT_TRUE(rec.hashes.empty());

   EXPECT_EQ(zeltoSetIndexRecordData(7, "C1CC(", 5), 0);
   // A structure that cannot be read is an expected event while indexing: it gives 0 and a
   // warning, and logs nothing.
   EXPECT_EQ(navloIndexProcessSingleRecord(), 0);
   EXPECT_NE(warning(), "");
   EXPECT_TRUE(log.messages.empty());
   // a refused record is not read back as the one before it
   EXPECT_FALSE(readRecord(rec));

   // the next valid record goes through without a new begin, and the
   // buffer holds a copy of the caller's bytes
   std::string text = "CC(=O)Nc1ccc(O)cc1";
   ASSERT_EQ(zeltoSetIndexRecordData(8, text.data(), (int)text.size()), 0);
   // Overwrites the caller's text after it was handed over. The record below still describes
   // paracetamol, so the session cannot be reading from this string.
   text.assign(text.size(), '#');
   ASSERT_EQ(navloIndexProcessSingleRecord(), 1);
   ASSERT_TRUE(readRecord(rec));
   EXPECT_EQ(rec.id, 8);
   EXPECT_EQ(rec.gross, "C8 N O2 H9");
   EXPECT_EQ(rec.counted, ", 8, 1, 2, 0, 0, 9");
   // SMILES brings no coordinates, so there is nothing to store for them.
   EXPECT_EQ(rec.xyz, "");
   // out-arguments left null are skipped
   EXPECT_EQ(navloIndexReadPreparedMolecule(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr),
             1);
   EXPECT_EQ(navloGetHash(true, 0, nullptr, nullptr), 1);
   EXPECT_EQ(navloIndexReadPreparedRecord(nullptr), -2);
   EXPECT_EQ(error(), "core: no place for the prepared record");

   EXPECT_EQ(zeltoIndexMarkTermintate(), 1);
   ASSERT_EQ(zeltoIndexEnd(), 1);
   // Ending the session drops the prepared record, so values must be copied out before
   // zeltoIndexEnd. A second end is accepted, as the last line shows.
   EXPECT_FALSE(readRecord(rec));
   EXPECT_EQ(zeltoSetIndexRecordData(9, "C", 1), -1);
   EXPECT_EQ(error(), "obj: no object");
   EXPECT_EQ(zeltoIndexEnd(), 1);
}

TEST_F(CoreSession, SkipFingerprintReachesRecordsAfterTheNextBegin)
{
   ASSERT_EQ(zeltoIndexBegin(), 1);
   Record rec;
   ASSERT_EQ(prepare(1, "c1ccccc1O"), 1);
   // Set in the middle of a session, the switch leaves record 2 with its full fingerprint; the
   // begin further down is what makes it count.
   EXPECT_EQ(zeltoIndexSetSkipFP(true), 1);
   ASSERT_EQ(prepare(2, "c1ccccc1O"), 1);
   ASSERT_TRUE(readRecord(rec));
   EXPECT_EQ(rec.fingerprint.size(), 467u);
   EXPECT_GT(rec.sim_bits, 0);

   ASSERT_EQ(zeltoIndexBegin(), 1);
   ASSERT_EQ(prepare(3, "c1ccccc1O"), 1);
   ASSERT_TRUE(readRecord(rec));
   EXPECT_EQ(rec.fingerprint, "");
   EXPECT_EQ(rec.sim_text, "");
   EXPECT_EQ(rec.sim_bits, 0);
   // Skipping leaves out the fingerprint, the similarity text and the bit count, while the formula
   // and the stored structure are still made.
   EXPECT_EQ(rec.gross, "C6 O H6");
   EXPECT_NE(rec.cmf, "");
}

TEST_F(CoreSession, RecordsNeedBeginAndReadyFingerprint)
{
   // preparing in a session whose context changed its sizes to nothing
   zeltoReleaseSessionID(id);
   // The freed id is handed out again, so the test goes on under the fixture's id but without its
   // settings.
   ASSERT_EQ(zeltoAllocateSessionID(), id);
   ASSERT_EQ(zeltoSetContext(0), 1);
   // Begin needs the fingerprint sizes. After it has failed there is no index object, which is why
   // the two calls below fail too.
   EXPECT_EQ(zeltoIndexBegin(), -2);
   EXPECT_EQ(error(), "core: fingerprint parameters not set");
   EXPECT_EQ(zeltoSetIndexRecordData(0, "C", 1), -1);
   EXPECT_EQ(navloIndexProcessSingleRecord(), 0);
   EXPECT_EQ(error(), "obj: no object");

   // the loader settings are read by the record itself
   core_test::configureIndexSizes();
   ASSERT_EQ(zeltoIndexBegin(), 1);
   EXPECT_EQ(prepare(0, "CCO"), 0);
   EXPECT_EQ(error(), "Nullable: treat_x_as_pseudoatom variable was not set");
}

TEST_F(CoreSession, CountedElementNames)
{
   const char *names[] = {"cnt_C", "cnt_N", "cnt_O", "cnt_P", "cnt_S", "cnt_H"};
   for (int i = 0; i < 6; i++)
      EXPECT_STREQ(navloGetCountedElementName(i), names[i]);
   // Six names have the indexes 0 to 5, so 6 is the first index out of range.
   EXPECT_EQ(navloGetCountedElementName(6), nullptr);
   EXPECT_EQ(error(), "core: counted element index 6 is out of range");
   EXPECT_EQ(navloGetCountedElementName(-1), nullptr);
}

namespace
{
   // One structure with the verdict the index and the matchers must share.
   struct RefusalCase
   {
      const char *what;
      const char *smiles;
      bool stored;
      // for a stored one: the molecule written another way, which finds the record
      const char *other_form;
   };

   // Every class of structure that the valence checks once split: ring atoms whose valence the
   // aromatic form alone does not tell, and atoms that no form makes valid.
   const RefusalCase refusal_cases[] = {
       {"aromatic S+ with S=O and S-O-", "[O-][s+]1(=O)[nH]c2c(ccc3cccnc23)c4ccccc14",
        true, "[O-][S+]1(=O)NC2=C(C=CC3=CC=CN=C23)C2=CC=CC=C12"},
       {"aromatic Se with two S=O", "O=[se]1(=O)cccc1", true, "O=[Se]1(=O)C=CC=C1"},
       {"aromatic Se+ with Se=O", "[O-][se+]1(=O)[nH]c2ccccc2c2ccccc12", true, nullptr},
       {"telluropyrylium", "[te+]1ccccc1", true, "C1=CC=[Te+]C=C1"},
       {"benzotelluropyrylium", "c1ccc2[te+]cccc2c1", true, nullptr},
       {"Te(IV) ring atom with a substituent", "C[te]1ccccc1", true, "C[Te]1=CC=CC=C1"},
       {"aromatic S with one aromatic bond", "CN1/C(=N/C(=O)C)/sc2ccccc12", true, "CN1C(=NC(C)=O)SC2=CC=CC=C12"},
       {"cyclic iodonium", "[I+]1c2ccccc2-c2ccccc12", true, "[I+]1C2=CC=CC=C2C2=CC=CC=C12"},
       {"neutral two-bonded iodine", "I1c2ccccc2c3ccccc13", false, nullptr},
       {"neutral four-bonded iodine", "CC(=O)OI1(OC(C)=O)c2ccccc2C(=O)O1", false, nullptr},
       {"Te+ with two ring bonds and no closed-shell form", "c1ccc2c(c1)[te+]c1ccccc12", false, nullptr},
       {"five-bonded carbon", "CC(C)(C)(C)C", false, nullptr},
   };

   // 1 the per-row match of kind type with the query took the target, 0 it refused it.
   int takes(const char *type, const char *query, const char *options, const std::string &target)
   {
      EXPECT_EQ(navloSetupMatch(type, query, options), 1) << type;
      // Both 1 and 0 count as taken, since a target that was read but does not match was still
      // accepted. -1 is a refusal, and -2 fails the check below because it means the call could
      // not run.
      int rc = navloMatchTarget(target.data(), (int)target.size());
      EXPECT_GE(rc, -1) << type;
      return rc >= 0 ? 1 : 0;
   }
} // namespace

// A structure is stored by the index exactly when every per-row matcher and the consistency check take
// it; a stored one is found by its other notations, a refused one is refused with its reason.
TEST_F(CoreSession, IndexStoresWhatTheMatchersTake)
{
   // No rule is added here, but the TAU query below is refused until the rules are marked ready.
   ASSERT_EQ(zeltoTautomerRulesReady(0, 0, 0), 1);
   ASSERT_EQ(zeltoIndexBegin(), 1);
   for (const RefusalCase &c : refusal_cases)
   {
      SCOPED_TRACE(std::string(c.what) + ": " + c.smiles);
      const std::string smiles = c.smiles;
      // 1 or 0 after the assertion below, so it can be compared directly with what takes()
      // returns.
      int stored = prepare(1, smiles);
      ASSERT_GE(stored, 0);
      EXPECT_EQ(stored == 1, c.stored) << warning();
      // Saved at once, because the calls that follow can replace the session's warning.
      const std::string index_warning = stored == 1 ? "" : warning();
      Record rec;
      if (stored == 1)
      {
         ASSERT_TRUE(readRecord(rec));
      }

      // Null means that no problem was found; otherwise the text must be the very reason the index
      // gave.
      const char *problem = navloCheckMolecule(smiles.data(), (int)smiles.size());
      EXPECT_EQ(problem == nullptr, c.stored);
      if (problem != nullptr)
      {
         EXPECT_EQ(problem, index_warning);
      }

      EXPECT_EQ(takes("SUB", "C", "", smiles), stored);
      EXPECT_EQ(takes("SMARTS", "[#6]", "", smiles), stored);
      EXPECT_EQ(takes("SUB", "C", "TAU", smiles), stored);
      EXPECT_EQ(takes("EXACT", "C", "", smiles), stored);
      EXPECT_EQ(takes("SIM", "c1ccccc1", "", smiles), stored);
      if (stored != 1)
      {
         // The last matcher call above must have left the same reason as the index did.
         EXPECT_EQ(warning(), index_warning);
         // nor is it a query
         EXPECT_EQ(navloSetupMatch("EXACT", c.smiles, ""), -1);
         continue;
      }

      const char *gross = navloGross(smiles.data(), (int)smiles.size());
      ASSERT_NE(gross, nullptr);
      EXPECT_EQ(rec.gross, gross);
      for (const char *form : {c.smiles, c.other_form})
      {
         if (form == nullptr)
            continue;
         SCOPED_TRACE(form);
         ASSERT_EQ(navloSetupMatch("EXACT", form, ""), 1);
         // The stored bytes are matched without coordinates. A structure must find its own record
         // as an exact and as a substructure query, from either notation.
         EXPECT_EQ(navloMatchTargetBinary(rec.cmf.data(), (int)rec.cmf.size(), nullptr, 0), 1);
         ASSERT_EQ(navloSetupMatch("SUB", form, ""), 1);
         EXPECT_EQ(navloMatchTargetBinary(rec.cmf.data(), (int)rec.cmf.size(), nullptr, 0), 1);
      }
   }
}

// Reactions: the index and the reaction matchers refuse the same reactions.
TEST_F(CoreSession, ReactionIndexStoresWhatTheMatchersTake)
{
   // The refused reactions carry one bad structure each: the iodine ring among the reactants, the
   // five-bonded carbon among the products.
   const struct
   {
      const char *reaction;
      bool stored;
   } cases[] = {
       {"CCO.OC(=O)C>>CCOC(C)=O", true},
       {"I1c2ccccc2c3ccccc13>>Ic1ccccc1-c1ccccc1", false},
       {"CC>>CC(C)(C)(C)C", false},
   };
   ASSERT_EQ(zeltoIndexBegin(), 1);
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.reaction);
      const std::string text = c.reaction;
      ASSERT_EQ(zeltoSetIndexRecordData(1, text.data(), (int)text.size()), 0);
      int rc = tekroIndexProcessSingleRecord();
      // A refused reaction gives -1, where the molecule call gives 0 for a refused structure.
      EXPECT_EQ(rc, c.stored ? 1 : -1);
      const std::string index_warning = rc == 1 ? "" : warning();
      for (const char *type : {"RSUB", "RSMARTS"})
      {
         SCOPED_TRACE(type);
         // A query with an empty product side asks for no more than a carbon among the reactants,
         // so the outcome rests on whether the target can be read.
         ASSERT_EQ(tekroSetupMatch(type, strcmp(type, "RSUB") == 0 ? "C>>" : "[#6]>>", ""), 1);
         int matched = tekroMatchTarget(text.data(), (int)text.size());
         // As with molecules, 0 counts as accepted: the reaction was read and does not match.
         EXPECT_EQ(matched >= 0, c.stored);
         if (!c.stored)
         {
            EXPECT_EQ(warning(), index_warning);
         }
      }
   }
}
