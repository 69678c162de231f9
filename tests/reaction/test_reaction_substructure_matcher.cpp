#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "reaction/base_reaction_substructure_matcher.h"
#include "reaction/query_reaction.h"
#include "reaction/reaction.h"
#include "reaction/reaction_neighbourhood_counters.h"
#include "reaction/reaction_substructure_matcher.h"
#include "reaction/rxnfile_loader.h"
#include "reaction/rxnfile_saver.h"
#include "reaction_matcher_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

// The pairing frame (sides, anchored second-side steps, map tables,
// inversion marks, highlighting, getters) and the substructure matcher on it
// (reacting-centre rules, exact change, stereocentre types, the reaction
// SMARTS class check, fragment caches).

namespace
{
   const int R = BaseReaction::ROLE_REACTANT;
   const int P = BaseReaction::ROLE_PRODUCT;

   // Queries read as SMARTS keep bracket atoms free of hydrogen counts;
   // smarts_aam_check is a separate switch.
   bool subMatch(const std::string &query_text, const std::string &target_text, bool smarts_check = false)
   {
      QueryReaction query;
      prepareQueryReaction(query_text, query, true);
      Reaction target;
      prepareReaction(target_text, target);
      ReactionSubstructureMatcher matcher(target);
      matcher.smarts_aam_check = smarts_check;
      matcher.setQuery(query);
      return matcher.find();
   }

   // The first slot of the role.
   int slotOf(BaseReaction &rxn, int role, int nth = 0)
   {
      int i = rxn._nextElement(role, -1);
      while (nth-- > 0)
         i = rxn._nextElement(role, i);
      return i;
   }

   struct FrameCase
   {
      const char *name;
      const char *query;
      const char *target;
      bool expected;
   };

   const FrameCase FRAME_CASES[] = {
       {"empty query", ">>", "CC>>CO", true},
       {"catalyst-only query", ">N>", "CC>>CO", true},
       {"query catalyst missing in target", "C>N>C", "CC>>CC", true},
       {"more query reactants", "C.C>>C", "CC>>C", false},
       {"more query products", "C>>C.C", "C>>CC", false},
       {"equal reactants need two target molecules", "C.C>>", "CC.O>>", false},
       {"equal reactants on two target molecules", "C.C>>", "CC.C>>", true},
       {"product to reactant by map numbers", "[C:1]>>[C:1]O", "[CH4:7]>>[CH3:7]O", true},
       {"maps of both sides disagree", "[C:1]>>[C:1]O", "[CH4:7]>>[CH3:8]O", false},
       // reactants first (4 < 5): two anchors into one product, checked
       // against the pair the first anchor made
       {"second anchor into a paired molecule", "[C:1].[N:2]>>[C:1][N:2]",
        "[CH4:5].[NH3:6]>>[CH3:5][NH2:6].O.O.O.O", true},
       {"second anchor into a paired molecule, atoms swapped", "[C:1].[N:2]>>[C:1][N:2]",
        "[CH4:5].[NH3:6]>>[CH3:6][NH2:5].O.O.O.O", false},
       // both anchors name the one target product: it is not paired twice
       {"two anchors into one target molecule", "[C:1].[N:2]>>[C:1].[N:2]", "[CH4:5].[NH3:6]>>[CH3:5][NH2:6].C.N",
        false},
       {"two anchors into two target molecules", "[C:1].[N:2]>>[C:1].[N:2]", "[CH4:5].[NH3:6]>>[CH4:5].[NH3:6].O",
        true},
       // query number twice on the second side, target number once
       {"anchor number ambiguous in the query", "[C:1][C:1]>>[C:1]", "[CH3:3][CH3:4]>>[CH4:3]", false},
       // target number twice: no anchor, the second side is paired freely
       {"anchor number ambiguous in the target", "[C:1]>>[C:1]", "[CH3:3][CH3:3]>>[CH4:3]", true},
       // the second reactant fails beside the ring's first embedding in
       // toluene; the ring moves on to the benzene, the C to the methyl
       {"symmetric piece moves to the next target molecule", "c1ccccc1.C>>", "Cc1ccccc1.c1ccccc1>>", true},
       {"symmetric piece beside a molecule the target lacks", "c1ccccc1.N>>", "c1ccccc1.C>>", false},
   };

   class FrameTable : public ::testing::TestWithParam<FrameCase>
   {
   };

   TEST_P(FrameTable, Match)
   {
      const FrameCase &c = GetParam();
      EXPECT_EQ(c.expected, subMatch(c.query, c.target)) << c.query << " in " << c.target;
   }

   INSTANTIATE_TEST_SUITE_P(Frame, FrameTable, ::testing::ValuesIn(FRAME_CASES),
                            [](const ::testing::TestParamInfo<FrameCase> &info) {
                               std::string s;
                               for (const char *p = info.param.name; *p; p++)
                                  s += isalnum((unsigned char)*p) ? *p : '_';
                               return s;
                            });

   // Counts the pairs offered to the frame's prepare_ee hook.
   struct HookLog
   {
      int prepare_ee_calls = 0;
      bool prepare_result = true;
   };

   bool countingPrepareEe(EmbeddingEnumerator &, BaseMolecule &, Molecule &, void *context)
   {
      ((HookLog *)context)->prepare_ee_calls++;
      return true;
   }

   bool loggedPrepare(BaseReaction &, Reaction &, void *context)
   {
      return ((HookLog *)context)->prepare_result;
   }

   struct PlainFrame : public BaseReactionSubstructureMatcher
   {
      explicit PlainFrame(Reaction &t) : BaseReactionSubstructureMatcher(t)
      {
      }
      using BaseReactionSubstructureMatcher::first_side;
   };

   TEST(ReactionMatchingFrame, RefusalsBeforeAnyEnumerator)
   {
      struct Case
      {
         const char *query;
         const char *target;
         bool prepare_result;
      } cases[] = {
          {"C.C>>C", "CC>>C", true},   // more reactants
          {"C>>C.C", "C>>CC", true},   // more products
          {"C>>C", "C>>C", false},     // prepare refuses
      };
      for (const Case &c : cases)
      {
         QueryReaction query;
         prepareQueryReaction(c.query, query, true);
         Reaction target;
         prepareReaction(c.target, target);
         HookLog log;
         log.prepare_result = c.prepare_result;
         PlainFrame frame(target);
         frame.context = &log;
         frame.prepare = loggedPrepare;
         frame.prepare_ee = countingPrepareEe;
         frame.setQuery(query);
         EXPECT_FALSE(frame.find()) << c.query;
         EXPECT_EQ(0, log.prepare_ee_calls) << c.query;
      }
   }

   TEST(ReactionMatchingFrame, NoQuery)
   {
      Reaction target;
      prepareReaction("C>>C", target);
      PlainFrame frame(target);
      EXPECT_THROW(
          {
             try
             {
                frame.find();
             }
             catch (Exception &e)
             {
                EXPECT_STREQ("reaction substructure matcher: no query", e.message());
                throw;
             }
          },
          Exception);
   }

   TEST(ReactionMatchingFrame, SideChoice)
   {
      struct Case
      {
         const char *query;
         const char *target;
         int first;
      } cases[] = {
          {"C>>C", "C>>C", P},             // 1 x 1 = 1 x 1: a tie goes to products
          {"C.N>>C", "C.N>>C", P},         // 4 > 1
          {"C>>C", "C>>C.C", R},           // 1 < 2
          {"C.N>>C.N", "C.N>>C.N", P},     // tie
          {"C>>C.N", "C.O>>C.N.O", R},     // 2 < 6
      };
      for (const Case &c : cases)
      {
         QueryReaction query;
         prepareQueryReaction(c.query, query, true);
         Reaction target;
         prepareReaction(c.target, target);
         PlainFrame frame(target);
         frame.setQuery(query);
         EXPECT_TRUE(frame.find()) << c.query;
         EXPECT_EQ(c.first, frame.first_side) << c.query << " in " << c.target;
      }
   }

   bool sameElement(BaseReaction &query, Reaction &target, int qm, int qa, int tm, int ta, void *)
   {
      return query.getBaseMolecule(qm).getAtomNumber(qa) == target.getBaseMolecule(tm).getAtomNumber(ta);
   }

   int lone_atom_offers = 0;

   bool countLoneAtomOffers(EmbeddingEnumerator &, BaseMolecule &query_mol, Molecule &, void *)
   {
      if (query_mol.vertexCount() == 1)
         lone_atom_offers++;
      return true;
   }

   // The lone N fails on the C beside every one of the ring's twelve
   // embeddings. Unless map numbers on both reactions could tie the N's
   // pair to the ring's embedding, it is offered the C once.
   TEST(ReactionMatchingFrame, LaterPairFailsOncePerTargetMolecule)
   {
      struct Case
      {
         const char *query;
         const char *target;
         int offers;
      } cases[] = {
          {"c1ccccc1.N>>", "c1ccccc1.C>>", 1},
          {"c1ccccc1.N>>", "[cH:1]1ccccc1.[CH4:2]>>", 1},
          {"[c:1]1ccccc1.[N:2]>>", "c1ccccc1.C>>", 1},
          {"[c:1]1ccccc1.[N:2]>>", "[cH:1]1ccccc1.[CH4:2]>>", 12},
      };
      for (const Case &c : cases)
      {
         QueryReaction query;
         prepareQueryReaction(c.query, query, true);
         Reaction target;
         prepareReaction(c.target, target);
         PlainFrame frame(target);
         frame.match_atoms = sameElement;
         frame.prepare_ee = countLoneAtomOffers;
         frame.setQuery(query);
         lone_atom_offers = 0;
         EXPECT_FALSE(frame.find()) << c.query << " in " << c.target;
         EXPECT_EQ(c.offers, lone_atom_offers) << c.query << " in " << c.target;
      }
   }

   // The anchor of a product pair is its first mapped query atom; an
   // embedding whose anchor names no reactant pair on one side only is
   // refused and the next embedding is tried.
   TEST(ReactionMatchingFrame, AnchorRefusalTriesNextEmbedding)
   {
      struct Case
      {
         const char *query;
         const char *target;
         int partner; // target product atom of the query product atom
      } cases[] = {
          // map 9 is on no target reactant while map 1 is on a query reactant
          {"[C:1]>>[C:1]", "[CH4:3]>>[CH3:9][CH3:3]", 1},
          // map 3 is on a target reactant while map 1 is on no query reactant
          {"[C:2]>>[C:1]", "[CH4:3]>>[CH3:3][CH3:9]", 1},
      };
      for (const Case &c : cases)
      {
         QueryReaction query;
         prepareQueryReaction(c.query, query, true);
         Reaction target;
         prepareReaction(c.target, target);
         ReactionSubstructureMatcher matcher(target);
         matcher.setQuery(query);
         ASSERT_TRUE(matcher.find()) << c.query;
         int qp = slotOf(query, P);
         EXPECT_EQ(slotOf(target, P), matcher.getTargetMoleculeIndex(qp));
         EXPECT_EQ(c.partner, matcher.getQueryMoleculeMapping(qp)[0]) << c.query << " in " << c.target;
         EXPECT_EQ(slotOf(target, R), matcher.getTargetMoleculeIndex(slotOf(query, R)));
      }
   }

   TEST(ReactionMatchingFrame, GettersAfterFalse)
   {
      QueryReaction query;
      prepareQueryReaction("N>>C", query, true);
      Reaction target;
      prepareReaction("C>>C", target);
      ReactionSubstructureMatcher matcher(target);
      matcher.setQuery(query);
      ASSERT_FALSE(matcher.find());
      for (int slot : {slotOf(query, R), slotOf(query, P)})
      {
         try
         {
            matcher.getTargetMoleculeIndex(slot);
            ADD_FAILURE() << "no error";
         }
         catch (Exception &e)
         {
            EXPECT_EQ("reaction substructure matcher: getTargetMoleculeIndex(): can not find mapping for query "
                      "molecule " + std::to_string(slot),
                      std::string(e.message()));
         }
         try
         {
            matcher.getQueryMoleculeMapping(slot);
            ADD_FAILURE() << "no error";
         }
         catch (Exception &e)
         {
            EXPECT_EQ("reaction substructure matcher: getQueryMoleculeMapping(): can not find mapping for query "
                      "molecule " + std::to_string(slot),
                      std::string(e.message()));
         }
      }
   }

   TEST(ReactionMatchingFrame, InversionMarks)
   {
      struct Case
      {
         int query_mark, target_mark;
         bool expected;
      } cases[] = {{0, 0, true}, {0, 1, true}, {0, 2, true}, {1, 1, true}, {2, 2, true},
                   {1, 2, false}, {2, 1, false}, {1, 0, false}, {2, 0, false}};
      for (const Case &c : cases)
      {
         QueryReaction query;
         prepareQueryReaction("C>>C", query, true);
         Reaction target;
         prepareReaction("C>>C", target);
         query.getInversionArray(slotOf(query, R))[0] = c.query_mark;
         target.getInversionArray(slotOf(target, R))[0] = c.target_mark;
         ReactionSubstructureMatcher matcher(target);
         matcher.setQuery(query);
         EXPECT_EQ(c.expected, matcher.find()) << c.query_mark << " vs " << c.target_mark;
      }
   }

   std::vector<int> highlightedAtoms(Molecule &mol)
   {
      std::vector<int> res;
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         if (mol.isAtomHighlighted(i))
            res.push_back(i);
      return res;
   }

   TEST(ReactionMatchingFrame, HighlightingAddsToTheTarget)
   {
      Reaction target;
      prepareReaction("CCO>>CC=O", target);
      Molecule &product = target.getMolecule(slotOf(target, P));
      Molecule &reactant = target.getMolecule(slotOf(target, R));

      auto run = [&](const char *text, bool highlight) {
         QueryReaction query;
         prepareQueryReaction(text, query, true);
         ReactionSubstructureMatcher matcher(target);
         matcher.highlight = highlight;
         matcher.setQuery(query);
         return matcher.find();
      };

      ASSERT_TRUE(run("O>>O", false));
      EXPECT_FALSE(product.hasHighlighting());
      EXPECT_FALSE(reactant.hasHighlighting());

      ASSERT_TRUE(run("O>>O", true));
      EXPECT_EQ(std::vector<int>({2}), highlightedAtoms(product));
      EXPECT_EQ(std::vector<int>({2}), highlightedAtoms(reactant));

      // a second search adds its atoms and the bond between them
      ASSERT_TRUE(run(">>CC", true));
      EXPECT_EQ(std::vector<int>({0, 1, 2}), highlightedAtoms(product));
      EXPECT_TRUE(product.isBondHighlighted(product.findEdgeIndex(0, 1)));
      EXPECT_FALSE(product.isBondHighlighted(product.findEdgeIndex(1, 2)));
      EXPECT_EQ(std::vector<int>({2}), highlightedAtoms(reactant));

      // an empty query highlights nothing
      product.unhighlightAll();
      reactant.unhighlightAll();
      ASSERT_TRUE(run(">>", true));
      EXPECT_FALSE(product.hasHighlighting());
      EXPECT_FALSE(reactant.hasHighlighting());
   }

   TEST(ReactionMatchingFrame, NeighbourhoodCountersAreConsulted)
   {
      QueryReaction query;
      prepareQueryReaction("CC>>", query, true);
      Reaction target;
      prepareReaction("CC(C)C>>", target);

      ReactionAtomNeighbourhoodCounters qc, tc;
      qc.calculate(query);
      tc.calculate(target);
      {
         ReactionSubstructureMatcher matcher(target);
         matcher.setQuery(query);
         matcher.setNeiCounters(&qc, &tc);
         EXPECT_TRUE(matcher.find());
      }
      {
         // the target's counters on the query side ask for more than the
         // query's counters on the target side offer
         ReactionAtomNeighbourhoodCounters swapped_q, swapped_t;
         swapped_q.calculate(target);
         swapped_t.calculate(query);
         ReactionSubstructureMatcher matcher(target);
         matcher.setQuery(query);
         matcher.setNeiCounters(&swapped_q, &swapped_t);
         EXPECT_FALSE(matcher.find());
      }
      {
         // one pointer alone leaves the test off
         ReactionAtomNeighbourhoodCounters swapped_q;
         swapped_q.calculate(target);
         ReactionSubstructureMatcher matcher(target);
         matcher.setQuery(query);
         matcher.setNeiCounters(&swapped_q, nullptr);
         EXPECT_TRUE(matcher.find());
      }
      EXPECT_THROW(qc.getCounters(5), Exception);
   }

   // A search left by an exception ends with its matcher: nothing of it
   // survives over molecules that are gone when the next matcher starts.
   TEST(ReactionMatchingFrame, SearchLeftByAnExceptionEndsWithItsMatcher)
   {
      struct Throwing : public ReactionSubstructureMatcher
      {
         explicit Throwing(Reaction &t) : ReactionSubstructureMatcher(t)
         {
            match_atoms = throwOnSecondReactant;
         }
         static bool throwOnSecondReactant(BaseReaction &q, Reaction &t, int qm, int qa, int tm, int ta, void *ctx)
         {
            if (tm == t._nextElement(BaseReaction::ROLE_REACTANT, t._nextElement(BaseReaction::ROLE_REACTANT, -1)))
               throw Error("stop");
            return _match_atoms(q, t, qm, qa, tm, ta, ctx);
         }
      };
      for (int round = 0; round < 3; round++)
      {
         {
            QueryReaction query;
            prepareQueryReaction("C.C.C>>CC", query, true);
            std::unique_ptr<Reaction> target(new Reaction());
            prepareReaction("CC.CCN.CCC>>CCC", *target);
            Throwing matcher(*target);
            matcher.setQuery(query);
            EXPECT_THROW(matcher.find(), Exception);
         }
         // the pooled containers come back to a matcher over new molecules
         EXPECT_TRUE(subMatch("C.C.C>>CC", "CC.CCO.CCC>>CCC"));
         EXPECT_FALSE(subMatch("C.C.C.C>>CC", "CC.CCO.CCC>>CCC"));
      }
   }

   // --- reacting centres and exact change -----------------------------------

   const int MARKS[] = {-1, 0, 1, 2, 4, 8, 10, 12};

   TEST(ReactionSubstructureMatcher, ReactingCentreRules)
   {
      // rows: query mark, columns: target marks in MARKS order
      struct Row
      {
         int query_mark;
         const char *accepted; // '+' accepted, '-' refused
      } rows[] = {
          {-1, "-+-+--+-"}, // like "unchanged": 2 and 10 only (and unmarked)
          {0, "++++++++"},  //
          {1, "-++-++++"},  // any change, not "unchanged" nor "not a centre"
          {2, "-+-+--+-"},  //
          {4, "++--+--+"},  // every bit of the query mark; -1 has all bits
          {8, "++---+++"},  //
          {10, "++----+-"}, //
          {12, "++-----+"}, //
      };
      for (const Row &row : rows)
         for (int k = 0; k < 8; k++)
         {
            QueryReaction query;
            prepareQueryReaction("CC>>", query, true);
            Reaction target;
            prepareReaction("CC>>", target);
            query.getReactingCenterArray(slotOf(query, R))[0] = row.query_mark;
            target.getReactingCenterArray(slotOf(target, R))[0] = MARKS[k];
            ReactionSubstructureMatcher matcher(target);
            matcher.setQuery(query);
            EXPECT_EQ(row.accepted[k] == '+', matcher.find()) << row.query_mark << " vs " << MARKS[k];
         }
   }

   TEST(ReactionSubstructureMatcher, ExactChange)
   {
      // O-C-C in both; the middle query atom carries the exact-change mark;
      // marks of bonds O-C and C-C
      struct Case
      {
         int q0, q1, t0, t1;
         bool exact, expected;
      } cases[] = {
          {4, 0, 12, 0, false, true},  // the bond rule alone takes 12 for 4
          {4, 0, 12, 0, true, false},  // 12 is a kind of its own
          {4, 1, 4, 8, true, true},    // the 8 is taken up by the plain centre
          {1, 1, 4, 8, true, true},    //
          {4, 0, 4, 2, false, true},   //
          {4, 0, 4, 2, true, false},   // one more marked bond at the target
          {4, 0, 4, 0, true, true},    //
          {4, 4, 4, 12, true, false},  //
          {-1, 0, 2, 0, true, true},   // "not a centre" counts as unchanged
          {1, 0, 0, 0, true, false},   // a change asked for, none there
          {0, 0, 0, 0, true, true},    //
      };
      for (const Case &c : cases)
      {
         QueryReaction query;
         prepareQueryReaction("OCC>>", query, true);
         Reaction target;
         prepareReaction("OCC>>", target);
         int qs = slotOf(query, R), ts = slotOf(target, R);
         QueryMolecule &qm = query.getQueryMolecule(qs);
         Molecule &tm = target.getMolecule(ts);
         // the transposition may have moved the atoms: find them by element
         int qo = -1, qc = -1;
         for (int i = qm.vertexBegin(); i != qm.vertexEnd(); i = qm.vertexNext(i))
            if (qm.getAtomNumber(i) == 8)
               qo = i;
         qc = qm.getVertex(qo).neiVertex(qm.getVertex(qo).neiBegin());
         int qcc = -1;
         for (int i = qm.vertexBegin(); i != qm.vertexEnd(); i = qm.vertexNext(i))
            if (i != qo && i != qc)
               qcc = i;
         query.getReactingCenterArray(qs)[qm.findEdgeIndex(qo, qc)] = c.q0;
         query.getReactingCenterArray(qs)[qm.findEdgeIndex(qc, qcc)] = c.q1;
         query.getExactChangeArray(qs)[qc] = c.exact ? 1 : 0;
         target.getReactingCenterArray(ts)[tm.findEdgeIndex(0, 1)] = c.t0;
         target.getReactingCenterArray(ts)[tm.findEdgeIndex(1, 2)] = c.t1;

         ReactionSubstructureMatcher matcher(target);
         matcher.setQuery(query);
         EXPECT_EQ(c.expected, matcher.find())
             << "query {" << c.q0 << ", " << c.q1 << "} target {" << c.t0 << ", " << c.t1 << "} exact " << c.exact;
      }
   }

   // A reacting-centre field of 99 read from an Rxnfile counts as no change
   // at an exact-change atom (and indexes nothing).
   TEST(ReactionSubstructureMatcher, StrayMarkFromAFile)
   {
      Reaction built;
      prepareReaction("OCC>>OCC", built);
      int bs = slotOf(built, R);
      built.getReactingCenterArray(bs)[built.getMolecule(bs).findEdgeIndex(0, 1)] = 4;
      built.getReactingCenterArray(bs)[built.getMolecule(bs).findEdgeIndex(1, 2)] = 99;

      Array<char> text;
      {
         ArrayOutput out(text);
         RxnfileSaver saver(out);
         saver.mode = RxnfileSaver::MODE_2000;
         saver.skip_date = true;
         saver.saveReaction(built);
      }
      Reaction target;
      {
         BufferScanner scanner(text.data(), text.size());
         RxnfileLoader loader(scanner);
         loader.loadReaction(target);
      }
      target.aromatize();
      int ts = slotOf(target, R);
      Molecule &tm = target.getMolecule(ts);
      ASSERT_EQ(99, target.getReactingCenter(ts, tm.findEdgeIndex(1, 2)));

      QueryReaction query;
      prepareQueryReaction("OCC>>", query, true);
      int qs = slotOf(query, R);
      QueryMolecule &qm = query.getQueryMolecule(qs);
      for (int i = qm.vertexBegin(); i != qm.vertexEnd(); i = qm.vertexNext(i))
         if (qm.getAtomNumber(i) == 8)
         {
            int c = qm.getVertex(i).neiVertex(qm.getVertex(i).neiBegin());
            query.getReactingCenterArray(qs)[qm.findEdgeIndex(i, c)] = 4;
            query.getExactChangeArray(qs)[c] = 1;
         }

      ReactionSubstructureMatcher matcher(target);
      matcher.setQuery(query);
      EXPECT_TRUE(matcher.find());
   }

   // --- stereocentre types --------------------------------------------------

   int stereoAtom(BaseMolecule &mol)
   {
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         if (mol.stereocenters.exists(i))
            return i;
      return -1;
   }

   void setStereoType(BaseMolecule &mol, int type)
   {
      int atom = stereoAtom(mol);
      ASSERT_GE(atom, 0);
      if (type == 0)
         mol.stereocenters.remove(atom);
      else
         mol.stereocenters.setType(atom, type, type == 2 || type == 3 ? 1 : 0);
   }

   TEST(ReactionSubstructureMatcher, StereocentreTypes)
   {
      enum
      {
         NONE = 0,
         ANY = 1,
         AND = 2,
         OR = 3,
         ABS = 4
      };
      struct Case
      {
         int query_type, target_type;
         bool expected;
      } cases[] = {
          {OR, OR, true},    {OR, ABS, true},    {OR, AND, false},   {OR, NONE, false}, {NONE, NONE, true},
          {NONE, AND, true}, {NONE, ABS, true},  {ABS, OR, false},   {AND, AND, true},  {ANY, NONE, false},
          {ANY, ANY, true},  {ABS, ABS, true},
      };
      for (const Case &c : cases)
      {
         QueryReaction query;
         prepareQueryReaction("C[C@H](N)O>>", query, true);
         Reaction target;
         prepareReaction("C[C@H](N)O>>", target);
         setStereoType(query.getBaseMolecule(slotOf(query, R)), c.query_type);
         setStereoType(target.getBaseMolecule(slotOf(target, R)), c.target_type);
         ReactionSubstructureMatcher matcher(target);
         // the type test alone, not the configuration
         matcher.stereo_check = false;
         matcher.setQuery(query);
         EXPECT_EQ(c.expected, matcher.find()) << c.query_type << " vs " << c.target_type;
      }
   }

   TEST(ReactionSubstructureMatcher, StereoConfigurationOfEmbeddings)
   {
      EXPECT_TRUE(subMatch("C[C@H](N)O>>", "C[C@H](N)O>>"));
      EXPECT_FALSE(subMatch("C[C@H](N)O>>", "C[C@@H](N)O>>"));
      EXPECT_TRUE(subMatch("C[C@H](N)O>>", "C[C@@H](N)O.C[C@H](N)O>>"));
   }

   // --- written query hydrogens ---------------------------------------------

   // A hydrogen written in the query is left out of the search, but its
   // heavy neighbour still needs a hydrogen in the target, as in molecule
   // substructure search.
   struct HydrogenCase
   {
      const char *name;
      const char *query;
      const char *target;
      bool expected;
   };

   const HydrogenCase HYDROGEN_CASES[] = {
       {"phenol in phenol", "[H]Oc1ccccc1>>", "Oc1ccccc1>>", true},
       {"phenol in anisole", "[H]Oc1ccccc1>>", "COc1ccccc1>>", false},
       {"phenol on the product side", ">>[H]Oc1ccccc1", "C>>COc1ccccc1", false},
       {"phenol beside anisole", "[H]Oc1ccccc1>>", "COc1ccccc1.Oc1ccccc1>>", true},
       {"two hydrogens on one oxygen", "[H]O[H]>>", "CO>>", false},
       {"amine hydrogens", "c1ccccc1N([H])[H]>>", "c1ccccc1NC>>", false},
       {"mapped hydrogen, phenol", "[H:5]Oc1ccccc1>>[H:5]O", "Oc1ccccc1>>O", true},
       {"mapped hydrogen, anisole", "[H:5]Oc1ccccc1>>[H:5]O", "COc1ccccc1>>O", false},
       {"hydrogen on a mapped atom, phenol", "[H][O:1]c1ccccc1>>[O:1]", "[OH:3]c1ccccc1>>[OH2:3]", true},
       {"hydrogen on a mapped atom, anisole", "[H][O:1]c1ccccc1>>[O:1]", "C[O:3]c1ccccc1>>[OH2:3]", false},
   };

   class HydrogenTable : public ::testing::TestWithParam<HydrogenCase>
   {
   };

   TEST_P(HydrogenTable, MinimumHydrogenCount)
   {
      const HydrogenCase &c = GetParam();
      for (bool smarts_check : {false, true})
      {
         QueryReaction query;
         prepareQueryReaction(c.query, query, false);
         Reaction target;
         prepareReaction(c.target, target);
         ReactionSubstructureMatcher matcher(target);
         matcher.smarts_aam_check = smarts_check;
         matcher.setQuery(query);
         EXPECT_EQ(c.expected, matcher.find()) << c.query << " in " << c.target << " smarts check " << smarts_check;
      }
   }

   INSTANTIATE_TEST_SUITE_P(Hydrogens, HydrogenTable, ::testing::ValuesIn(HYDROGEN_CASES),
                            [](const ::testing::TestParamInfo<HydrogenCase> &info) {
                               std::string s;
                               for (const char *p = info.param.name; *p; p++)
                                  s += isalnum((unsigned char)*p) ? *p : '_';
                               return s;
                            });

   // --- reaction SMARTS -----------------------------------------------------

   struct SmartsCase
   {
      const char *name;
      const char *query;
      const char *target;
      bool with_smarts_check;
      bool without_smarts_check;
   };

   const SmartsCase SMARTS_CASES[] = {
       {"same number", "[C:1]>>[C:1]", "[CH4:3]>>[CH4:3]", true, true},
       {"other number", "[C:1]>>[C:1]", "[CH4:3]>>[CH4:4]", false, false},
       {"unmapped product partner", "[C:1]>>[C:1]", "[CH4:3]>>C", false, true},
       // the product anchors on map 3, which no target reactant carries
       {"unmapped reactant partner", "[C:1]>>[C:1]", "C>>[CH4:3]", false, false},
       // no target numbers: every pairing fails the class check alike
       {"unmapped target", "[C:1].C>>[C:1]", "CC.C>>C", false, true},
       // the product's first atom (O, class 2) anchors nothing, so the
       // reactants are paired freely: class 1 meets 3 and 4 there
       {"reactant partners 3 and 4, product 3", "[C:1].[N:1]>>[O:2][C:1]", "[CH4:3].[NH3:4]>>[OH:7][CH3:3]", true,
        false},
       {"reactant partners 3 and 4, product 5", "[C:1].[N:1]>>[O:2][C:1]", "[CH4:3].[NH3:4]>>[OH:7][CH3:5]", false,
        false},
       // classes above the reactants' highest are not compared
       {"class on products only", "[C:1]>>[O:2][C:1]", "[CH4:3]>>[OH:7][CH3:3]", true, true},
       {"ignorable product number", "[C:1]>>[C:?1]", "[CH4:3]>>C", true, true},
       // the mapped hydrogen is left out of the search; its class is skipped
       {"mapped hydrogen", "[C:1][#1:2]>>[C:1][#1:2]", "[CH4:3]>>[CH4:3]", true, true},
   };

   class SmartsTable : public ::testing::TestWithParam<SmartsCase>
   {
   };

   TEST_P(SmartsTable, ClassCheck)
   {
      const SmartsCase &c = GetParam();
      EXPECT_EQ(c.with_smarts_check, subMatch(c.query, c.target, true)) << c.query << " in " << c.target;
      EXPECT_EQ(c.without_smarts_check, subMatch(c.query, c.target, false)) << c.query << " in " << c.target;
   }

   INSTANTIATE_TEST_SUITE_P(Smarts, SmartsTable, ::testing::ValuesIn(SMARTS_CASES),
                            [](const ::testing::TestParamInfo<SmartsCase> &info) {
                               std::string s;
                               for (const char *p = info.param.name; *p; p++)
                                  s += isalnum((unsigned char)*p) ? *p : '_';
                               return s;
                            });

   // --- recursive fragments -------------------------------------------------

   TEST(ReactionSubstructureMatcher, FragmentAnswersPerTargetMolecule)
   {
      // the query molecule meets CC first; its answers there must not be
      // given for the atoms of CO
      EXPECT_TRUE(subMatch("[C;$(CO)]>>", "CC.CO>>"));
      EXPECT_TRUE(subMatch("[C;$(CO)]>>", "CO.CC>>"));
      EXPECT_FALSE(subMatch("[C;$(CO)]>>", "CC.CN>>"));
      EXPECT_TRUE(subMatch("[C;$(CO)].[C;!$(CO)]>>", "CC.CO>>"));
      EXPECT_FALSE(subMatch("[C;$(CO)].[C;$(CO)]>>", "CC.CO>>"));
   }

   // --- aromaticity ---------------------------------------------------------

   TEST(ReactionSubstructureMatcher, KekuleQueryOnAromaticTarget)
   {
      QueryReaction query;
      prepareQueryReaction("C1=CC=CC=C1>>", query, false);
      Reaction target;
      prepareReaction("c1ccccc1O>>", target);
      ReactionSubstructureMatcher matcher(target);
      matcher.setQuery(query);
      EXPECT_TRUE(matcher.find());
   }

   // Pseudo-atoms named in the "$" block: a label on an atom written as an
   // element makes it a pseudo-atom in the target, so it must in the query.
   TEST(ReactionSubstructureMatcher, PseudoAtomLabels)
   {
      struct Case
      {
         const char *query, *target;
         bool expected;
      } cases[] = {
          {"*C>> |$Pol;$|", "*CC>> |$Pol;;$|", true},
          {"*C>> |$Pol;$|", "*CC>> |$Gly;;$|", false},
          {"CC>> |$Pol;$|", "CC>> |$Pol;$|", true},
          {"CC>> |$Pol;$|", "*CC>> |$Pol;;$|", true},
          {"CC>> |$Pol;$|", "CC>>", false},
          {"CC>> |$Pol;$|", "*C>> |$Gly;$|", false},
      };
      for (const Case &c : cases)
         for (bool smarts : {false, true})
         {
            QueryReaction query;
            prepareQueryReaction(c.query, query, smarts);
            Reaction target;
            prepareReaction(c.target, target);
            ReactionSubstructureMatcher matcher(target);
            matcher.setQuery(query);
            EXPECT_EQ(c.expected, matcher.find()) << c.query << " in " << c.target << " smarts " << smarts;
         }
   }
} // namespace
