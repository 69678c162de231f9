/*
 * Valid reaction texts are damaged at random and fed to the readers, and whatever a reader accepts
 * is written in several formats and read again. The test builds the seeds, mutate damages one,
 * feed picks a reader, and rereadReaction or rereadQuery runs the writers. Failed rereads collect
 * in one Rereads log, which the test examines at the end. A toolkit Exception from the first
 * reader or from a writer counts as a proper refusal; one raised while reading our own output is
 * recorded as a failure, apart from a listed known case.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "foundation/scanner.h"
#include "reaction/crf_loader.h"
#include "reaction/crf_saver.h"
#include "reaction/qcr_saver.h"
#include "reaction/query_reaction.h"
#include "reaction/reaction.h"
#include "reaction/reaction_auto_loader.h"
#include "reaction/reaction_cml_saver.h"
#include "reaction/reaction_smiles_loader.h"
#include "reaction/reaction_smiles_saver.h"
#include "reaction/rxnfile_saver.h"
#include "../molecule/formats/test_molecule_auto_loader_helpers.h"
#include "tests/molecule/formats/format_roundtrip_helpers.h"
#include "reaction_test_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

// Random mutations of valid inputs of every reaction format end in the
// system's own exceptions, never in a crash, a hang or a huge allocation;
// what a reader accepts, every writer writes so that our own reader reads
// it back.

namespace
{
   // Makes one to six edits: delete, insert, overwrite, duplicate or truncate. An edit whose
   // condition does not hold does nothing, so the result can equal the seed.
   std::string mutate(std::mt19937 &rng, const std::string &seed)
   {
      // Characters that carry meaning in the text formats, so that an insertion often gets past
      // the first syntax check. The draw uses sizeof - 1 to leave out the closing zero.
      static const char alphabet[] = "CNO()[]=#@+-.:>|$;,&^fwoahb0123456789*\n <>/\"!Xx_R%";
      std::string s = seed;
      int edits = 1 + (int)(rng() % 6);
      for (int e = 0; e < edits; e++)
      {
         unsigned op = rng() % 5;
         // May equal the length, which lets insertions append. For 5 characters the range is 0 to
         // 5, and the edits that need an existing character test at < s.size().
         size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
         // Removes one to three characters; std::string stops at the end of the text if fewer are
         // left.
         if (op == 0 && !s.empty() && at < s.size())
            s.erase(at, 1 + rng() % 3);
         else if (op == 1)
            s.insert(at, 1, alphabet[rng() % (sizeof(alphabet) - 1)]);
         else if (op == 2 && at < s.size())
            s[at] = (char)(rng() % 256);
         else if (op == 3 && !s.empty())
         {
            // Repeats a stretch of up to 8 characters elsewhere, which can double digits, brackets
            // or parts of a record line. The substring is a separate copy, so inserting it into s
            // is sound.
            size_t from = rng() % s.size();
            s.insert(at, s.substr(from, 1 + rng() % 8));
         }
         else if (op == 4 && at < s.size())
            s.resize(at);
      }
      return s;
   }

   // What every writer makes of a reaction a reader accepted must read back
   // through our own reader; the refusals are collected by message.
   struct Rereads
   {
      // Texts handed back to a reader, whether or not the reading succeeded. Refusals by a writer
      // and the per-molecule checks are not counted.
      int written = 0;
      std::map<std::string, std::string> refused; // message -> first text
   };

   // Builds the result from pointer and length, so zero bytes in binary formats are kept.
   template <typename F> std::string writtenBy(F save)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      save(out);
      return std::string(buf.data(), buf.size());
   }

   // A writer may refuse what it cannot write; its output must then read.
   template <typename W, typename R> void reread(Rereads &log, const char *writer, W write, R read)
   {
      // Writing and reading have separate try blocks because their exceptions mean different
      // things: the first ends the check quietly, the second is logged. Other exception types are
      // not caught and fail the test.
      std::string text;
      try
      {
         text = writtenBy(write);
      }
      catch (Exception &)
      {
         return;
      }
      log.written++;
      try
      {
         read(text);
      }
      catch (Exception &e)
      {
         // The writer's name comes first in the key; the test later uses that prefix to decide
         // whether a known exception applies.
         std::string key = std::string(writer) + ": " + e.message();
         // Keeps the first example for each message, cut to 400 characters, so thousands of equal
         // failures give one entry.
         if (!log.refused.count(key))
            log.refused[key] = text.substr(0, 400);
      }
   }

   // Lets the auto loader recognise the format from the text alone. The loaded object is dropped:
   // what counts is that loading does not throw.
   void readAny(const std::string &text, bool query)
   {
      BufferScanner scanner(text.data(), (int)text.size());
      ReactionAutoLoader loader(scanner);
      if (query)
      {
         QueryReaction back;
         loader.loadQueryReaction(back);
      }
      else
      {
         Reaction back;
         loader.loadReaction(back);
      }
   }

   void rereadReaction(Reaction &rxn, Rereads &log)
   {
      // each molecule through every molecule writer (canonical SMILES among
      // them) and its reader
      for (int i = rxn.begin(); i != rxn.end(); i = rxn.next(i))
      {
         std::string failure = tavrel_test::rereadFailure(rxn.getMolecule(i));
         if (!failure.empty())
         {
            // The first line of the failure serves as the key. Without a line break find returns
            // npos and the whole text is used.
            std::string key = "molecule " + failure.substr(0, failure.find('\n'));
            if (!log.refused.count(key))
               log.refused[key] = failure.substr(0, 400);
         }
      }
      for (int mode : {RxnfileSaver::MODE_2000, RxnfileSaver::MODE_3000})
         reread(
             log, mode == RxnfileSaver::MODE_2000 ? "Rxnfile V2000" : "Rxnfile V3000",
             [&](Output &out) {
                RxnfileSaver saver(out);
                saver.mode = mode;
                saver.saveReaction(rxn);
             },
             [](const std::string &t) { readAny(t, false); });
      reread(
          log, "reaction SMILES",
          [&](Output &out) {
             RSmilesSaver saver(out);
             saver.saveReaction(rxn);
          },
          [](const std::string &t) { readAny(t, false); });
      reread(
          log, "reaction CML",
          [&](Output &out) {
             ReactionCmlSaver saver(out);
             saver.saveReaction(rxn);
          },
          [](const std::string &t) { readAny(t, false); });
      reread(
          log, "compact reaction container",
          [&](Output &out) {
             QcrSaver saver(out);
             saver.save_xyz = BaseReaction::haveCoord(rxn);
             saver.saveReaction(rxn);
          },
          [](const std::string &t) { readAny(t, false); });
      reread(
          log, "compact reaction record",
          [&](Output &out) {
             CrfSaver saver(out);
             saver.saveReaction(rxn);
          },
          [](const std::string &t) {
             // An index record is read by its own loader here, not by the auto loader.
             BufferScanner scanner(t.data(), (int)t.size());
             CrfLoader loader(scanner);
             Reaction back;
             loader.loadReaction(back);
          });
   }

   // The smarts flag must be the same for writer and reader, since it selects the notation. The
   // query Rxnfile is written in either case.
   void rereadQuery(QueryReaction &rxn, bool smarts, Rereads &log)
   {
      reread(
          log, "query Rxnfile",
          [&](Output &out) {
             RxnfileSaver saver(out);
             saver.saveQueryReaction(rxn);
          },
          [](const std::string &t) { readAny(t, true); });
      reread(
          log, smarts ? "reaction SMARTS" : "query reaction SMILES",
          [&](Output &out) {
             RSmilesSaver saver(out);
             saver.smarts_mode = smarts;
             saver.saveQueryReaction(rxn);
          },
          [smarts](const std::string &t) {
             BufferScanner scanner(t.data(), (int)t.size());
             RSmilesLoader loader(scanner);
             loader.smarts_mode = smarts;
             QueryReaction back;
             loader.loadQueryReaction(back);
          });
   }

   // Variant 0 loads a reaction and 1 a query through the auto loader; 2 loads a reaction and 3 a
   // SMARTS query through the SMILES loader, whatever format the seed had.
   void feed(const std::string &text, int variant, Rereads &log)
   {
      // An Exception from the reader is the expected end for most damaged texts and is dropped.
      // Anything of another type escapes and fails the test.
      try
      {
         BufferScanner scanner(text.data(), (int)text.size());
         if (variant < 2)
         {
            ReactionAutoLoader loader(scanner);
            // These options come from rand, seeded by srand in the test, so they do not use up
            // draws of the generator that makes the mutations.
            loader.treat_x_as_pseudoatom = rand() % 2;
            loader.ignore_closing_bond_direction_mismatch = rand() % 2;
            if (variant == 0)
            {
               Reaction rxn;
               loader.loadReaction(rxn);
               rereadReaction(rxn, log);
            }
            else
            {
               QueryReaction rxn;
               loader.loadQueryReaction(rxn);
               rereadQuery(rxn, false, log);
            }
         }
         else
         {
            RSmilesLoader loader(scanner);
            loader.smarts_mode = variant == 3;
            if (variant == 2)
            {
               Reaction rxn;
               loader.loadReaction(rxn);
               rereadReaction(rxn, log);
            }
            else
            {
               QueryReaction rxn;
               loader.loadQueryReaction(rxn);
               rereadQuery(rxn, true, log);
            }
         }
      }
      catch (Exception &)
      {
      }
   }
} // namespace

TEST(ReactionReadersFuzz, MutatedInputs)
{
   // Source of the Rxnfile and CML seeds. It brings together a stereocentre, a salt of two ions
   // and a catalyst, all without coordinates.
   Reaction rxn;
   addSmiles(rxn, BaseReaction::ROLE_REACTANT, "C[C@H](N)C(=O)O");
   addSmiles(rxn, BaseReaction::ROLE_REACTANT, "[Na+].[Cl-]");
   addSmiles(rxn, BaseReaction::ROLE_PRODUCT, "CC(N)C(=O)OC");
   addSmiles(rxn, BaseReaction::ROLE_CATALYST, "[Pt]");
   std::vector<std::string> seeds = {
       "CC.O>[Pt]>CO name",
       "[CH3:1][OH:2]>>[CH2:1]=[O:2]",
       "C.C[C@H](N)O>>CC |f:0.1,w:3,^1:0,$;Pol;;;;;_R1$,ha:0,hb:0|",
       "C*>>C[C@@H](N)O |o1:3,&2:4,a:1,$;_R2;;;;$|",
       "[C:1]-[N,O;H1:2]>[#6]>[C:1]=[N,O:?2] |ha:0,1|",
   };
   for (int mode : {RxnfileSaver::MODE_2000, RxnfileSaver::MODE_3000})
   {
      Array<char> buf;
      ArrayOutput out(buf);
      RxnfileSaver saver(out);
      saver.mode = mode;
      saver.saveReaction(rxn);
      seeds.push_back(std::string(buf.data(), buf.size()));
   }
   {
      Array<char> buf;
      ArrayOutput out(buf);
      ReactionCmlSaver saver(out);
      saver.saveReaction(rxn);
      seeds.push_back(std::string(buf.data(), buf.size()));
   }
   // The count is fixed before the loop, which appends to the same vector. Eight plain seeds
   // become sixteen, with odd positions going through gzipOf and even ones through storedGzip.
   size_t n = seeds.size();
   for (size_t i = 0; i < n; i++)
      seeds.push_back(i % 2 ? gzipOf(seeds[i]) : storedGzip(seeds[i]));
   // Index 5 is the V2000 Rxnfile: five strings take 0 to 4, then come V2000, V3000 and CML.
   // Adding a string above shifts this index.
   seeds.push_back(mdlct(linesOf(seeds[5])));

   std::mt19937 rng(20261226);
   srand(7);
   Rereads log;
   // a fixed number of inputs, not a time budget: the same inputs on a loaded machine
   int runs = 0;
   while (runs < 40000)
   {
      // The reference stays valid because seeds no longer grows once the loop starts.
      const std::string &seed = seeds[rng() % seeds.size()];
      std::string text = mutate(rng, seed);
      feed(text, (int)(rng() % 4), log);
      runs++;
   }
   EXPECT_GT(runs, 1000);
   // Guards against a run in which nearly every mutant is refused and the rereading is hardly
   // tried.
   EXPECT_GT(log.written, 1000);
   // Known: a Molfile carries stereo as wedges, which the toolkit's writer
   // cannot draw for a structure without coordinates (the conversions draw
   // it first), and the V3000 reader then refuses the stereo collection.
   const char *const known[] = {"bond directions does not say that it is a stereocenter"};
   for (const auto &r : log.refused)
   {
      // A result of 0 from rfind with position 0 means the key starts with that prefix. Keys of
      // the per-molecule checks start with "molecule", so the known exception does not cover them.
      bool rxnfile = r.first.rfind("Rxnfile", 0) == 0 || r.first.rfind("query Rxnfile", 0) == 0;
      bool is_known = false;
      for (const char *k : known)
         is_known = is_known || (rxnfile && r.first.find(k) != std::string::npos);
      if (!is_known)
         ADD_FAILURE() << r.first << "\n" << r.second;
   }
}
