/*
 * Drives the reaction calls of the core through their C interface: query setup and matching,
 * highlighting, fingerprints, record preparation, hashes, conversions and atom mapping. A test
 * sets up a query, matches targets against it and checks the result code together with the error
 * text. Record tests first open an indexing session, hand over the text, process it and then read
 * the prepared data or its hash. The query and the record live in the session, so the order of
 * calls within a test matters. Results that must outlast a later call are copied into strings
 * first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core_api/core_session.h"
#include "core_api/zelto_core.h"
#include "molecule/elements.h"
#include "reaction/reaction.h"
#include "reaction/reaction_auto_loader.h"
#include "search_core/tekro_context.h"

using namespace tavrel;
using core_test::CoreSession;

namespace
{
   // Takes the text before the first tab of each line and drops empty ones. A file that cannot be
   // opened gives an empty list, which the minimum count in RecordHashEqualsExactQueryHash then
   // reports.
   std::vector<std::string> corpusSmiles()
   {
      std::string here = __FILE__;
      // Cuts the source path at its last "/tests/" to reach the data directory, so the result does
      // not depend on the working directory.
      std::ifstream in(here.substr(0, here.rfind("/tests/")) + "/../shared/data/drug_like.smi");
      std::vector<std::string> res;
      std::string line;
      while (std::getline(in, line))
      {
         std::string smiles = line.substr(0, line.find('\t'));
         if (!smiles.empty())
            res.push_back(smiles);
      }
      return res;
   }

   // Gives 1 for an accepted query, -1 for one that cannot be read and -2 for an unknown kind.
   int setup(const char *type, const std::string &query, const char *options = "")
   {
      return tekroSetupMatch(type, query.c_str(), options);
   }

   // Gives 1 for a match, 0 for none, -1 for an unreadable target and -2 when no query is set up.
   // The length is passed along, so damaged targets may hold zero bytes.
   int match(const std::string &target)
   {
      return tekroMatchTarget(target.data(), (int)target.size());
   }

   // Walks the text line by line and stops at the first atom line with a map number other than 0.
   // The first line is never examined, because the walk starts behind the first line end.
   bool hasMapNumbers(const char *rxnfile)
   {
      // an Rxnfile atom line of V2000 keeps the map number in columns 61-63
      std::string text = rxnfile;
      size_t pos = 0;
      while ((pos = text.find('\n', pos)) != std::string::npos)
      {
         pos++;
         size_t end = text.find('\n', pos);
         // A last line without a line end runs to the end of the text.
         std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
         // Recognises an atom line by its shape: a coordinate such as "    0.0000" has its point
         // at index 5, and a blank at index 30 follows three coordinates of ten columns.
         if (line.size() >= 63 && line[30] == ' ' && line.find('.', 0) == 5)
         {
            // Index 60 is column 61 counted from one; a field of "  2" gives 2, and "  0" means
            // unmapped.
            int aam = atoi(line.substr(60, 3).c_str());
            if (aam != 0)
               return true;
         }
      }
      return false;
   }

   const char *MAPPED = "[CH3:1][CH2:2][OH:3]>>[CH3:1][CH:2]=[O:3]";

   class TekroCalls : public CoreSession
   {
   protected:
      // Reads the flag straight from context 0, the one SetUp binds, because the tests have no
      // call that reports it.
      bool keepBondOrders()
      {
         return TekroContext::get(0)->substructure.keep_bond_orders;
      }

      // Needs an open indexing session. The hash is asked for only after the record was processed,
      // so with prepared false the returned value means nothing.
      int recordHash(const std::string &reaction, bool &prepared)
      {
         zeltoSetIndexRecordData(1, reaction.data(), (int)reaction.size());
         int hash = 0;
         prepared = tekroIndexProcessSingleRecord() == 1 && tekroGetHash(1, &hash) == 1;
         return hash;
      }
   };
} // namespace

// Covers the three kinds in mixed case, then an unknown one, which must also discard the exact
// query set just before it.
TEST_F(TekroCalls, SetupKinds)
{
   // any case, and the query matches its own text
   EXPECT_EQ(setup("rsub", "C>>C"), 1) << error();
   EXPECT_EQ(match("CC>>CO"), 1) << error();
   EXPECT_EQ(match("N>>O"), 0);

   EXPECT_EQ(setup("RSMARTS", "[#6]>>[#8]"), 1) << error();
   EXPECT_EQ(match("CC>>CO"), 1);

   EXPECT_EQ(setup("ReXaCt", "CC>>CO"), 1) << error();
   EXPECT_EQ(match("CC>>CO"), 1);
   EXPECT_EQ(match("CC>>CN"), 0);
   int hash = 0;
   // Record 0 stands for the query; 1 stands for the prepared record.
   EXPECT_EQ(tekroGetHash(0, &hash), 1);

   // an unknown kind leaves no query behind
   log.messages.clear();
   EXPECT_EQ(setup("RSIM", "CC>>CO"), -2);
   EXPECT_EQ(error(), "core: Unknown search type RSIM");
   // An unknown kind goes through the error handler, unlike an unreadable query, which only leaves
   // its text.
   EXPECT_EQ(log.messages.size(), 1u);
   EXPECT_EQ(match("CC>>CO"), -2);
   EXPECT_EQ(error(), "core: Undefined search type");
   // The null outputs show that the missing query is reported before anything is written.
   EXPECT_EQ(tekroGetQueryFingerprint(nullptr, nullptr), -2);
   EXPECT_EQ(error(), "core: Undefined search type");
}

// The failed setup is of another kind than the query in force, so the exact query must survive
// with its hash unchanged.
TEST_F(TekroCalls, UnreadableQueryKeepsTheEarlierKind)
{
   ASSERT_EQ(setup("REXACT", "CC>>CO"), 1) << error();
   int before = 0;
   ASSERT_EQ(tekroGetHash(0, &before), 1);

   log.messages.clear();
   EXPECT_EQ(setup("RSUB", "this is no reaction>"), -1);
   EXPECT_FALSE(error().empty());
   // The text is available through error(), but the handler must stay silent for a query that is
   // merely unreadable.
   EXPECT_TRUE(log.messages.empty());

   // still the exact query of before
   int after = 0;
   EXPECT_EQ(tekroGetHash(0, &after), 1);
   EXPECT_EQ(after, before);
   EXPECT_EQ(match("CC>>CO"), 1);
}

TEST_F(TekroCalls, TargetsThatAreNoReaction)
{
   ASSERT_EQ(setup("RSUB", "C>>C"), 1);
   log.messages.clear();
   EXPECT_EQ(match("not a reaction>"), -1);
   // A bad target is reported as a warning, not as an error, so that one bad row need not look
   // like a failed call.
   EXPECT_FALSE(warning().empty());
   EXPECT_TRUE(log.messages.empty());
}

// Damaged texts and damaged stored records end in a result code, never in a
// crash or a hang.
TEST_F(TekroCalls, DamagedInputEndsInResultCodes)
{
   ASSERT_EQ(zeltoIndexBegin(), 1);
   std::vector<std::string> texts = {MAPPED, "c1ccccc1C(=O)O.OCC>>c1ccccc1C(=O)OCC.O"};
   // The third text is the second reaction as an Rxnfile, so both input formats get damaged.
   texts.push_back(tekroRxnfile(texts[1].data(), (int)texts[1].size()));
   std::vector<std::string> records;
   for (const std::string &text : texts)
   {
      zeltoSetIndexRecordData(1, text.data(), (int)text.size());
      ASSERT_EQ(tekroIndexProcessSingleRecord(), 1) << warning();
      const char *crf;
      int length;
      ASSERT_EQ(tekroIndexReadPreparedReaction(nullptr, &crf, &length, nullptr, nullptr), 1);
      // Built from pointer and length, because a stored record may contain zero bytes.
      records.push_back(std::string(crf, length));
   }

   // A fixed seed, so that a failing round can be repeated.
   std::mt19937 random(107);
   // One time in three the text is cut to a random shorter length, possibly to nothing. Otherwise
   // random bytes are overwritten.
   auto damage = [&](std::string s) {
      int kind = (int)(random() % 3);
      if (kind == 0 && !s.empty())
         s.resize(random() % s.size());
      else
         for (int k = 0; k < 1 + (int)(random() % 4) && !s.empty(); k++)
            s[random() % s.size()] = (char)(random() % 256);
      return s;
   };

   // Texts rotate by three and query kinds by two, so six rounds pair each text with both kinds.
   for (int round = 0; round < 300; round++)
   {
      const std::string &text = texts[round % texts.size()];
      std::string bad = damage(text);
      std::string bad_record = damage(records[round % records.size()]);

      // Set up anew in each round, since the damaged setup further down may have replaced or
      // dropped the query.
      ASSERT_EQ(setup(round % 2 ? "RSUB" : "REXACT", texts[0]), 1) << error();
      int rc = match(bad);
      // Damage can leave a text readable, so a match or a miss is as acceptable as a failure code.
      EXPECT_TRUE(rc >= -2 && rc <= 1);
      rc = tekroMatchTargetBinary(bad_record.data(), (int)bad_record.size());
      EXPECT_TRUE(rc >= -2 && rc <= 1);
      rc = setup("RSUB", bad);
      EXPECT_TRUE(rc == 1 || rc == -1 || rc == -2);

      // The results of these conversions are ignored; what counts is that the calls return.
      tekroCheckReaction(bad.data(), (int)bad.size());
      tekroRSMILES(bad.data(), (int)bad.size());
      int length = 0;
      tekroQCR(bad.data(), (int)bad.size(), 0, &length);
      zeltoSetIndexRecordData(2, bad.data(), (int)bad.size());
      rc = tekroIndexProcessSingleRecord();
      EXPECT_TRUE(rc == 1 || rc == -1 || rc == 0);
   }
}

// Both a query of the wrong kind and a record number above one byte are tried.
TEST_F(TekroCalls, HashNeedsAnExactQuery)
{
   int hash = 0;
   ASSERT_EQ(setup("RSUB", "C>>C"), 1);
   EXPECT_EQ(tekroGetHash(0, &hash), -2);
   EXPECT_EQ(error(), "core: Hash is valid only for exact search type");
   // the low byte alone selects the record
   EXPECT_EQ(tekroGetHash(0x100, &hash), -2);
   // 0x100 has a low byte of 0 and so asks for the query's hash, giving the same error as 0.
   EXPECT_EQ(error(), "core: Hash is valid only for exact search type");
}

TEST_F(TekroCalls, HighlightingMode)
{
   // No query has been set up yet, so there is no kind that could be highlighted.
   EXPECT_EQ(tekroSetHightlightingMode(1), -2);
   EXPECT_EQ(error(), "core: Invalid search type");
   EXPECT_EQ(tekroGetHightlightedReaction(), nullptr);

   ASSERT_EQ(setup("RSUB", "C>>C"), 1);
   EXPECT_EQ(tekroSetHightlightingMode(1), 1);
   // Highlighting turns this flag on so that the result shows bonds as they were drawn.
   EXPECT_TRUE(keepBondOrders());
   EXPECT_EQ(match("c1ccccc1C>>c1ccccc1CO"), 1);
   const char *highlighted = tekroGetHightlightedReaction();
   ASSERT_NE(highlighted, nullptr) << error();
   EXPECT_EQ(std::string(highlighted).rfind("$RXN", 0), 0u);

   // a new setup switches it off again
   ASSERT_EQ(setup("RSUB", "C>>C"), 1);
   EXPECT_FALSE(keepBondOrders());
   // The call returns the mode it was given, so 0 is the success value here.
   EXPECT_EQ(tekroSetHightlightingMode(0), 0);

   // Highlighting is refused for an exact query even though the same text was accepted as a
   // substructure query.
   ASSERT_EQ(setup("REXACT", "C>>C"), 1);
   EXPECT_EQ(tekroSetHightlightingMode(1), -2);
   EXPECT_EQ(error(), "core: Invalid search type");
}

// Benzyl alcohol to benzaldehyde holds the query once in each role: the
// side-chain carbon and its oxygen, drawn anew since SMILES has no
// coordinates, with the ring's bonds as read.
TEST_F(TekroCalls, HighlightedReactionOfASmilesTarget)
{
   const std::string target = "OCC1=CC=CC=C1>>O=CC1=CC=CC=C1";
   // The query has one C-O bond on the left and one C=O bond on the right, so each molecule should
   // show two lit atoms and one lit bond.
   ASSERT_EQ(setup("RSUB", "CO>>C=O"), 1);
   ASSERT_EQ(tekroSetHightlightingMode(1), 1);
   ASSERT_EQ(match(target), 1);
   const char *result = tekroGetHightlightedReaction();
   ASSERT_NE(result, nullptr) << error();
   // A copy, because the text is read by the loader and again by tekroRSMILES.
   const std::string rxnfile = result;

   Reaction rxn;
   ReactionAutoLoader loader(rxnfile.c_str());
   loader.loadReaction(rxn);
   ASSERT_EQ(rxn.reactantCount(), 1);
   ASSERT_EQ(rxn.productCount(), 1);
   for (int slot = rxn.begin(); slot != rxn.end(); slot = rxn.next(slot))
   {
      SCOPED_TRACE("molecule " + std::to_string(slot));
      Molecule &mol = rxn.getMolecule(slot);
      // Collects the symbols of the lit atoms and sorts them, so that "OC" and "CO" compare equal
      // whatever the atom order in the file.
      std::string lit;
      for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         if (mol.isAtomHighlighted(a))
            lit += Element::toString(mol.getAtomNumber(a));
      std::sort(lit.begin(), lit.end());
      EXPECT_EQ(lit, "CO");
      EXPECT_EQ(mol.countHighlightedBonds(), 1);
      EXPECT_TRUE(mol.have_xyz);
      // The target was written with alternating bonds; an aromatic order would mean that the
      // matcher's own form of the ring leaked into the output.
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
         EXPECT_NE(mol.getBondOrder(b), (int)AROMATIC_BOND_ORDER) << "bond " << b;
   }
   EXPECT_TRUE(BaseReaction::haveCoord(rxn));

   const char *from_rxnfile = tekroRSMILES(rxnfile.data(), (int)rxnfile.size());
   ASSERT_NE(from_rxnfile, nullptr) << error();
   const std::string read_back = from_rxnfile;
   const char *from_target = tekroRSMILES(target.data(), (int)target.size());
   ASSERT_NE(from_target, nullptr) << error();
   // Drops the extension block that starts with " |" before comparing; without such a block the
   // whole text is kept.
   EXPECT_EQ(read_back.substr(0, read_back.find(" |")), from_target);
}

// Substructure part: 16 x ord_size + 6; the whole reaction fingerprint
// adds 16 x sim_size.
TEST_F(TekroCalls, FingerprintSizes)
{
   // Replaces the fixture's sizes for this test: 16 x 2 + 6 = 38 bytes for the substructure part,
   // and 16 x 1 more, 54, for the whole fingerprint.
   ASSERT_EQ(zeltoSetConfigInt("FP_ORD_SIZE", 2), 1);
   ASSERT_EQ(zeltoSetConfigInt("FP_SIM_SIZE", 1), 1);
   int configured = 0;
   ASSERT_EQ(zeltoGetConfigInt("reaction-fp-size-bytes", &configured), 1);
   EXPECT_EQ(configured, 38);

   ASSERT_EQ(zeltoIndexBegin(), 1);
   std::string rec = "CC.O>>CCO";
   ASSERT_EQ(zeltoSetIndexRecordData(5, rec.data(), (int)rec.size()), 0);
   ASSERT_EQ(tekroIndexProcessSingleRecord(), 1) << warning() << error();
   int id = -1, crf_length = 0, fp_length = 0;
   const char *crf = nullptr, *fp = nullptr;
   ASSERT_EQ(tekroIndexReadPreparedReaction(&id, &crf, &crf_length, &fp, &fp_length), 1);
   EXPECT_EQ(id, 5);
   EXPECT_GT(crf_length, 0);
   EXPECT_EQ(fp_length, 38);
   // Copied before the query setup, as both the fingerprint and the record are needed after it.
   std::string record_fp(fp, fp_length);
   std::string record_crf(crf, crf_length);

   ASSERT_EQ(setup("RSUB", "CC>>CC"), 1);
   const char *query_fp = nullptr;
   int query_length = 0;
   ASSERT_EQ(tekroGetQueryFingerprint(&query_fp, &query_length), 1);
   EXPECT_EQ(query_length, 38);
   // every query bit is set in a record that the query matches
   for (int i = 0; i < query_length; i++)
      EXPECT_EQ(query_fp[i] & ~record_fp[i], 0) << "byte " << i;
   EXPECT_EQ(tekroMatchTargetBinary(record_crf.data(), (int)record_crf.size()), 1) << error();

   // The type name, empty or in any case, does not change the length: it is 54 bytes for all five.
   for (const char *type : {"sim", "sub", "full", "", "SUB"})
   {
      int length = 0;
      EXPECT_NE(tekroFingerprint(rec.data(), (int)rec.size(), type, &length), nullptr) << type << error();
      EXPECT_EQ(length, 54) << type;
   }
   ASSERT_EQ(setup("REXACT", "CC>>CC"), 1);
   EXPECT_EQ(tekroGetQueryFingerprint(&query_fp, &query_length), -2);
   EXPECT_EQ(error(), "core: Invalid search type");
}

TEST_F(TekroCalls, SingleRecordPreparation)
{
   // The same valid record is used after the failure, to show that a bad record does not spoil the
   // session.
   std::string rec = "CC>>CO";
   // outside an indexing session
   EXPECT_EQ(tekroIndexProcessSingleRecord(), 0);
   EXPECT_EQ(error(), "obj: no object");

   ASSERT_EQ(zeltoIndexBegin(), 1);
   // Ring 1 is opened and never closed, so the text cannot be read.
   std::string bad = "C1CC>>";
   ASSERT_EQ(zeltoSetIndexRecordData(1, bad.data(), (int)bad.size()), 0);
   log.messages.clear();
   EXPECT_EQ(tekroIndexProcessSingleRecord(), -1);
   EXPECT_FALSE(warning().empty());
   EXPECT_TRUE(log.messages.empty());
   // nothing half-prepared is handed out
   EXPECT_EQ(tekroIndexReadPreparedReaction(nullptr, nullptr, nullptr, nullptr, nullptr), -2);

   ASSERT_EQ(zeltoSetIndexRecordData(2, rec.data(), (int)rec.size()), 0);
   EXPECT_EQ(tekroIndexProcessSingleRecord(), 1);
   EXPECT_EQ(tekroIndexReadPreparedReaction(nullptr, nullptr, nullptr, nullptr, nullptr), 1);

   // zeltoIndexEnd forgets the record
   ASSERT_EQ(zeltoIndexEnd(), 1);
   int hash = 0;
   EXPECT_EQ(tekroGetHash(1, &hash), -2);
}

// The reaction index finds exact matches by the stored hash: a prepared
// record's hash equals the query hash of the same reaction.
TEST_F(TekroCalls, RecordHashEqualsExactQueryHash)
{
   std::vector<std::string> corpus = corpusSmiles();
   std::vector<std::string> reactions = {MAPPED, "[CH3:1][Cl:2].[OH2:3]>>[CH3:1][OH:3].[ClH:2]",
                                         "[c:1]1[cH:2][cH:3][cH:4][cH:5][cH:6]1>>[C:1]1[CH2:2][CH2:3][CH2:4][CH2:5][CH2:6]1"};
   // Joins three neighbouring molecules into one reaction, the first two as reactants. Writing the
   // bound as i + 2 keeps it from wrapping below zero when the corpus is empty.
   for (size_t i = 0; i + 2 < corpus.size() && reactions.size() < 200; i += 7)
      reactions.push_back(corpus[i] + "." + corpus[i + 1] + ">>" + corpus[i + 2]);

   ASSERT_EQ(zeltoIndexBegin(), 1);
   int compared = 0;
   for (const std::string &reaction : reactions)
   {
      SCOPED_TRACE(reaction);
      bool prepared = false;
      int record = recordHash(reaction, prepared);
      // A reaction the index refuses has no hash to compare; the count after the loop keeps such
      // skips from hiding a broken run.
      if (!prepared)
         continue;
      ASSERT_EQ(setup("REXACT", reaction), 1) << error();
      int query = 0;
      ASSERT_EQ(tekroGetHash(0, &query), 1);
      EXPECT_EQ(record, query);
      compared++;
   }
   // At most 200 reactions are built, so no more than 49 of them may be skipped.
   EXPECT_GT(compared, 150);
}

TEST_F(TekroCalls, Conversions)
{
   std::string rxn = MAPPED;
   const char *rxnfile = tekroRxnfile(rxn.data(), (int)rxn.size());
   ASSERT_NE(rxnfile, nullptr) << error();
   std::string rxnfile_text = rxnfile;
   EXPECT_EQ(rxnfile_text.rfind("$RXN", 0), 0u);

   const char *cml = tekroRCML(rxn.data(), (int)rxn.size());
   ASSERT_NE(cml, nullptr) << error();
   EXPECT_NE(std::string(cml).find("reaction"), std::string::npos);

   const char *smiles = tekroRSMILES(rxnfile_text.data(), (int)rxnfile_text.size());
   ASSERT_NE(smiles, nullptr) << error();
   EXPECT_NE(std::string(smiles).find(">>"), std::string::npos);

   int length = 0;
   // With 1 in the third place coordinates are required, which a SMILES text lacks; with 0 they
   // are not.
   EXPECT_EQ(tekroQCR(rxn.data(), (int)rxn.size(), 1, &length), nullptr);
   EXPECT_EQ(error(), "core: reaction has no XYZ");
   EXPECT_NE(tekroQCR(rxn.data(), (int)rxn.size(), 0, &length), nullptr) << error();
   EXPECT_GT(length, 0);
   // the mapper lays out a reaction without coordinates
   const char *drawn = tekroAAM(rxn.data(), (int)rxn.size(), "KEEP");
   ASSERT_NE(drawn, nullptr) << error();
   std::string drawn_text = drawn;
   EXPECT_NE(tekroQCR(drawn_text.data(), (int)drawn_text.size(), 1, &length), nullptr) << error();
   EXPECT_GT(length, 0);

   log.messages.clear();
   EXPECT_EQ(tekroRxnfile("x>", 2), nullptr);
   // A failed conversion calls the handler once, whereas an unreadable query or target does not
   // call it.
   EXPECT_EQ(log.messages.size(), 1u);
}

TEST_F(TekroCalls, ConversionPreconditions)
{
   std::string rxn = "CC>>CO";
   // SetUp gave its options to context 0, so context 9 starts without them. Setting them one at a
   // time uncovers the next missing one: first the two loader options, then the fingerprint sizes.
   ASSERT_EQ(zeltoSetContext(9), 1);
   EXPECT_EQ(tekroRxnfile(rxn.data(), (int)rxn.size()), nullptr);
   EXPECT_EQ(error(), "core: treat_x_as_pseudoatom option not set");
   ASSERT_EQ(zeltoSetConfigInt("treat_x_as_pseudoatom", 0), 1);
   EXPECT_EQ(tekroRSMILES(rxn.data(), (int)rxn.size()), nullptr);
   EXPECT_EQ(error(), "core: ignore_closing_bond_direction_mismatch option not set");
   ASSERT_EQ(zeltoSetConfigInt("ignore_closing_bond_direction_mismatch", 0), 1);
   EXPECT_NE(tekroRSMILES(rxn.data(), (int)rxn.size()), nullptr);
   int length = 0;
   EXPECT_EQ(tekroFingerprint(rxn.data(), (int)rxn.size(), "sim", &length), nullptr);
   EXPECT_EQ(error(), "core: Fingerprint settings not ready");
}

TEST_F(TekroCalls, CheckReaction)
{
   std::string good = "CC>>CO";
   // Null means that the reaction has no problem; otherwise the text describes it.
   EXPECT_EQ(tekroCheckReaction(good.data(), (int)good.size()), nullptr) << error();

   std::string bad = "C1CC>>";
   const char *problem = tekroCheckReaction(bad.data(), (int)bad.size());
   ASSERT_NE(problem, nullptr);
   EXPECT_GT(strlen(problem), 0u);
   // That word marks failures of the call itself, as in the check without a context below, not
   // faults of the reaction.
   EXPECT_EQ(std::string(problem).find("INTERNAL"), std::string::npos) << problem;

   // a fresh session has no context at all
   unsigned long long other = zeltoAllocateSessionID();
   zeltoSetSessionID(other);
   problem = tekroCheckReaction(good.data(), (int)good.size());
   ASSERT_NE(problem, nullptr);
   EXPECT_STREQ(problem, "core: context not set INTERNAL ERROR");
   zeltoReleaseSessionID(other);
   // TearDown works on the selected session, so the fixture's own must be selected again.
   zeltoSetSessionID(id);
}

TEST_F(TekroCalls, AtomToAtomMapping)
{
   std::string rxn = MAPPED;
   const char *cleared = tekroAAM(rxn.data(), (int)rxn.size(), "CLEAR");
   ASSERT_NE(cleared, nullptr) << error();
   EXPECT_FALSE(hasMapNumbers(cleared));
   std::string cleared_text = cleared;
   const char *back = tekroRSMILES(cleared_text.data(), (int)cleared_text.size());
   ASSERT_NE(back, nullptr);
   // In SMILES a colon inside an atom such as [CH3:1] introduces the map number, so none may
   // remain after clearing.
   EXPECT_EQ(std::string(back).find(':'), std::string::npos) << back;

   // Mode names are accepted in any case, and each of these leaves the reaction mapped.
   for (const char *mode : {"keep", "KEEP", "Discard", "alter"})
   {
      const char *mapped = tekroAAM(rxn.data(), (int)rxn.size(), mode);
      ASSERT_NE(mapped, nullptr) << mode << error();
      EXPECT_TRUE(hasMapNumbers(mapped)) << mode;
   }
   std::string unmapped = "CCO>>CC=O";
   const char *automapped = tekroAAM(unmapped.data(), (int)unmapped.size(), "discard");
   ASSERT_NE(automapped, nullptr) << error();
   EXPECT_TRUE(hasMapNumbers(automapped));

   EXPECT_EQ(tekroAAM(rxn.data(), (int)rxn.size(), "REMAP"), nullptr);
   EXPECT_EQ(error(), "tekro AAM: unknown mode: REMAP");
}

// A setup that cannot read its query keeps the earlier query only where it
// is still whole: the exact engine reads its query in place, so after an
// unreadable exact query no exact query is left to match with.
TEST_F(TekroCalls, UnreadableQueryOfTheSameKind)
{
   // A query with one target it matches and one it does not; kept tells whether it must still
   // answer after the failed setup.
   struct Case
   {
      const char *type;
      const char *query;
      const char *target_in;
      const char *target_out;
      bool kept;
   } cases[] = {{"REXACT", "CC>>CO", "CC>>CO", "CC>>CN", false},
                {"RSUB", "C>>O", "CC>>CO", "CC>>CN", true},
                {"RSMARTS", "[#6]>>[#8]", "CC>>CO", "CC>>CN", true}};
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.type);
      ASSERT_EQ(setup(c.type, c.query), 1) << error();
      ASSERT_EQ(match(c.target_in), 1);
      // The reactant is fine and the product leaves ring 1 open, so the query is damaged only in
      // its second half.
      EXPECT_EQ(setup(c.type, "CC>>C1CC"), -1);
      EXPECT_FALSE(error().empty());
      if (c.kept)
      {
         EXPECT_EQ(match(c.target_in), 1);
         // The miss matters as much as the match: a query that had lost its atoms might match
         // everything.
         EXPECT_EQ(match(c.target_out), 0);
      }
      else
      {
         EXPECT_EQ(match(c.target_in), -2) << "a damaged query answered";
         EXPECT_EQ(error(), "core: Undefined search type");
      }
   }
}
