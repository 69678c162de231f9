#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "molecule/matching/molecule_substructure_matcher.h"
#include "molecule/matching/substructure_corpus.h"
#include "molecule/molecule_arom.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/smiles_saver.h"
#include "reaction/query_reaction.h"
#include "reaction/reaction_fingerprint.h"
#include "search_core/tekro_index.h"
#include "search_core/tekro_substructure.h"
#include "reaction/reaction_test_helpers.h"
#include "tekro_test_reactions.h"
#include "test_support.h"

using namespace tavrel;
using namespace tekro_test;
using tavrel_test::errorOf;

namespace
{
   struct Engine
   {
      ZeltoContext ctx{0};
      TekroSubstructure sub{ctx};
      Engine()
      {
         configure(ctx, {true, 25, 0, 0, 8});
      }

      void load(const std::string &query, bool smarts)
      {
         sub.parse("");
         if (smarts)
            sub.loadSMARTS(query.c_str());
         else
            sub.loadQuery(query.c_str());
      }

      bool matchRow(const std::string &target)
      {
         sub.loadTarget(target.c_str());
         return sub.matchLoadedTarget();
      }

      bool matchStored(const StoredReaction &stored)
      {
         BufferScanner scanner(stored.crf.data(), (int)stored.crf.size());
         return sub.matchBinary(scanner);
      }

      // The index road: the screen on the stored screening bytes, then the
      // record.
      bool matchIndexed(const StoredReaction &stored)
      {
         int screening = TekroIndex::screeningSize(ctx.fingerprint_params);
         return screenPasses(sub.getQueryFingerprint(), stored.fingerprint, screening) && matchStored(stored);
      }
   };
} // namespace

TEST(TekroSubstructure, ParseTakesAnyOptionsAndClearsKeepBondOrders)
{
   Engine e;
   for (const char *options : {(const char *)nullptr, "", "  ", "AFF 0.5", "TAU", "anything at all"})
   {
      e.sub.keep_bond_orders = true;
      EXPECT_TRUE(e.sub.parse(options));
      EXPECT_FALSE(e.sub.keep_bond_orders);
   }
}

TEST(TekroSubstructure, QueryKindsAndMaps)
{
   struct Case
   {
      const char *query;
      bool smarts;
      const char *target;
      bool match;
   };
   const Case cases[] = {
       // a Kekule query is aromatized, a SMARTS one is taken as written
       {"C1=CC=CC=C1>>", false, "c1ccccc1Cl>>C", true},
       {"C1=CC=CC=C1>>", true, "c1ccccc1Cl>>C", false},
       {"c1ccccc1>>", true, "C1=CC=CC=C1Cl>>C", true},
       // maps must agree with the target's where it has them; the SMARTS way
       // wants them on the target wherever the query has them
       {"[C:1][O:2]>>[C:1]=[O:2]", false, "CCO>>CC=O", true},
       {"[C:1][O:2]>>[C:1]=[O:2]", true, "CCO>>CC=O", false},
       {"[C:1][O:2]>>[C:1]=[O:2]", false, "[CH3:5][CH2:1][OH:2]>>[CH3:5][CH:1]=[O:2]", true},
       {"[C:1][O:2]>>[C:1]=[O:2]", true, "[CH3:5][CH2:1][OH:2]>>[CH3:5][CH:1]=[O:2]", true},
       {"[C:1][O:2]>>[C:1]=[O:2]", false, "[CH3:5][CH2:1][OH:2]>>[CH3:1][CH:5]=[O:2]", false},
       // in SMARTS map numbers are classes: other numbers in the target do
       {"[C:1][O:2]>>[C:1]=[O:2]", true, "[CH3:7][CH2:8][OH:9]>>[CH3:7][CH:8]=[O:9]", true},
       // the query's roles are kept
       {"CC=O>>", false, "CCO>>CC=O", false},
       {">>CC=O", false, "CCO>>CC=O", true},
       {"O.O>>", false, "O>>O", false},
       {"O.O>>", false, "O.CCO>>O", true},
       // catalysts of the target are not searched
       {"[Pd]>>", false, "CC>[Pd]>CC", false},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(std::string(c.query) + (c.smarts ? " (SMARTS) in " : " in ") + c.target);
      Engine e;
      std::vector<StoredReaction> stored = storeAll(e.ctx, {c.target});
      ASSERT_TRUE(stored[0].loaded);
      e.load(c.query, c.smarts);
      EXPECT_EQ(c.match, e.matchRow(c.target));
      EXPECT_EQ(c.match, e.matchIndexed(stored[0]));
   }
}

TEST(TekroSubstructure, QueryMarksMeetTheMarksTheTargetsMapImplies)
{
   // an unmapped ester with a mark on its C(=O)-O bond, against the mapped
   // esterification (written without marks) that makes this bond: a text
   // target is judged by the marks its map implies, as its record is
   struct Case
   {
      int mark;
      bool match;
   };
   const Case cases[] = {
       {BaseReaction::RC_MADE_OR_BROKEN, true},
       {BaseReaction::RC_CENTER, true},
       {BaseReaction::RC_UNCHANGED, false},
       {BaseReaction::RC_NOT_CENTER, false},
       {BaseReaction::RC_ORDER_CHANGED, false},
   };
   const std::string target = mappedReactions()[0];
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.mark);
      Reaction query;
      readReaction(">>CC(=O)OCC", query);
      int p = query.begin();
      query.getReactingCenterArray(p)[query.getMolecule(p).findEdgeIndex(1, 3)] = c.mark;

      Engine e;
      std::vector<StoredReaction> stored = storeAll(e.ctx, {target});
      e.load(rxnfileOf(query), false);
      EXPECT_EQ(c.match, e.matchRow(target));
      EXPECT_EQ(c.match, e.matchIndexed(stored[0]));
   }
}

TEST(TekroSubstructure, QueryFingerprintIsBuiltOncePerQuery)
{
   Engine e;
   e.load("c1ccccc1C(=O)O.CCO>>c1ccccc1C(=O)OCC", false);
   const MoleculeFingerprintParameters params = e.ctx.fingerprint_params;
   int size = TekroIndex::fingerprintSize(params), screening = TekroIndex::screeningSize(params);
   ASSERT_EQ(16 * 33 + 6, size);
   std::vector<unsigned char> first(e.sub.getQueryFingerprint(), e.sub.getQueryFingerprint() + size);

   // the "sub" bits of the query as a query, and nothing of similarity
   QueryReaction query;
   {
      BufferScanner scanner("c1ccccc1C(=O)O.CCO>>c1ccccc1C(=O)OCC");
      RSmilesLoader loader(scanner);
      loader.loadQueryReaction(query);
      query.aromatize();
   }
   ReactionFingerprintBuilder builder(query, params);
   builder.parseFingerprintType("sub", true);
   builder.process();
   EXPECT_EQ(std::vector<unsigned char>(builder.get(), builder.get() + screening),
             std::vector<unsigned char>(first.begin(), first.begin() + screening));
   EXPECT_EQ(std::vector<unsigned char>(size - screening, 0), std::vector<unsigned char>(first.begin() + screening, first.end()));
   EXPECT_NE(std::vector<unsigned char>(screening, 0), std::vector<unsigned char>(first.begin(), first.begin() + screening));

   // other sizes do not reach a fingerprint already built for this query
   e.ctx.fingerprint_params = {true, 2, 0, 0, 1};
   EXPECT_EQ(first, std::vector<unsigned char>(e.sub.getQueryFingerprint(), e.sub.getQueryFingerprint() + size));

   // the next query gets a new one
   e.load("c1ccccc1C(=O)O.CCO>>c1ccccc1C(=O)OCC", false);
   ReactionFingerprintBuilder small(query, e.ctx.fingerprint_params);
   small.parseFingerprintType("sub", true);
   small.process();
   int small_screening = TekroIndex::screeningSize(e.ctx.fingerprint_params);
   EXPECT_EQ(std::vector<unsigned char>(small.get(), small.get() + small_screening),
             std::vector<unsigned char>(e.sub.getQueryFingerprint(), e.sub.getQueryFingerprint() + small_screening));
}

TEST(TekroSubstructure, KeptBondOrdersBelongToTheTarget)
{
   Engine e;
   e.load("c1ccccc1>>", false);
   e.sub.keep_bond_orders = true;
   ASSERT_TRUE(e.matchRow("C1=CC=CC=C1Cl.CC>>C1=CC=CC=C1"));

   Reaction &target = e.sub.getTarget();
   ObjArray<Array<int>> &orders = e.sub.getTargetBondOrders();
   ASSERT_EQ(3, orders.size());
   int slot = target.begin();
   // as read: the ring's single and double bonds, now aromatic in the target
   std::vector<int> ring = tavrel_test::toVector(orders[slot]);
   EXPECT_EQ(3, std::count(ring.begin(), ring.end(), 2));
   EXPECT_EQ(4, std::count(ring.begin(), ring.end(), 1));
   EXPECT_EQ(AROMATIC_BOND_ORDER, target.getMolecule(slot).getBondOrder(0));

   // off again: nothing kept that could be put back on a later target
   e.sub.parse("");
   ASSERT_TRUE(e.matchRow("C1=CC=CC=C1>>C"));
   EXPECT_EQ(0, e.sub.getTargetBondOrders().size());
}

TEST(TekroSubstructure, LoaderOptions)
{
   for (int unset = 0; unset < 2; unset++)
   {
      ZeltoContext ctx(0);
      (unset == 0 ? ctx.ignore_closing_bond_direction_mismatch : ctx.treat_x_as_pseudoatom).set(false);
      TekroSubstructure sub(ctx);
      std::string name = unset == 0 ? "treat_x_as_pseudoatom" : "ignore_closing_bond_direction_mismatch";
      std::string expected = "Nullable: " + name + " variable was not set";
      EXPECT_EQ(expected, errorOf([&] { sub.loadQuery("CCO>>CC=O"); }));
      EXPECT_EQ(expected, errorOf([&] { sub.loadTarget("CCO>>CC=O"); }));
      // the SMARTS reader takes neither option
      sub.loadSMARTS("[#6][#8]>>");
   }
}

TEST(TekroSubstructure, FailedQueryLoadKeepsTheQuery)
{
   Engine e;
   e.load("[C:1][O:2]>>[C:1]=[O:2]", true);
   EXPECT_NE("<no exception>", errorOf([&] { e.sub.loadQuery("C1CC>>(("); }));
   // still the SMARTS query with its map classes
   EXPECT_FALSE(e.matchRow("CCO>>CC=O"));
   EXPECT_TRUE(e.matchRow("[CH3:7][CH2:8][OH:9]>>[CH3:7][CH:8]=[O:9]"));
}

namespace
{
   // A target as the model sees it: read and aromatized once.
   struct ModelTarget
   {
      Reaction rxn;
      explicit ModelTarget(const std::string &text)
      {
         readReaction(text, rxn);
         for (int i = rxn.begin(); i != rxn.end(); i = rxn.next(i))
            MoleculeAromatizer::aromatizeBonds(rxn.getMolecule(i));
      }
   };

   // A query as the model sees it: per molecule of the reactant and product
   // roles, the molecule query with its role.
   struct ModelQuery
   {
      std::vector<int> roles;
      std::vector<std::unique_ptr<QueryMolecule>> mols;
      ModelQuery(const std::string &text, bool smarts)
      {
         QueryReaction query;
         BufferScanner scanner(text.c_str());
         RSmilesLoader loader(scanner);
         loader.smarts_mode = smarts;
         loader.loadQueryReaction(query);
         for (int role : {R, P})
            for (int i = query._nextElement(role, -1); i != query.end(); i = query._nextElement(role, i))
            {
               roles.push_back(role);
               mols.emplace_back(new QueryMolecule());
               mols.back()->clone(query.getQueryMolecule(i), nullptr, nullptr, 0);
               if (!smarts)
                  QueryMoleculeAromatizer::aromatizeBonds(*mols.back());
            }
      }
   };

   // Role-preserving one-to-one pairings of the query's reactants and
   // products with the target's, each pair decided by the molecule
   // substructure matcher: reaction substructure search without maps.
   bool bruteForce(ModelQuery &query, ModelTarget &model)
   {
      Reaction &target = model.rxn;
      std::vector<bool> used(target.end(), false);
      std::function<bool(size_t)> place = [&](size_t k) -> bool {
         if (k == query.roles.size())
            return true;
         for (int t = target._nextElement(query.roles[k], -1); t != target.end();
              t = target._nextElement(query.roles[k], t))
         {
            if (used[t])
               continue;
            MoleculeSubstructureMatcher matcher(target.getMolecule(t));
            MoleculeSubstructureMatcher::FragmentMatchCache cache;
            matcher.fragment_cache = &cache;
            matcher.setQuery(*query.mols[k]);
            if (!matcher.find())
               continue;
            used[t] = true;
            if (place(k + 1))
               return true;
            used[t] = false;
         }
         return false;
      };
      return place(0);
   }

   // A connected piece of a molecule of the corpus as SMILES: up to size
   // atoms grown from a random start.
   std::string pieceOf(const std::string &smiles, std::mt19937 &rng)
   {
      Molecule mol;
      tavrel_test::loadSmiles(smiles, mol);
      std::vector<int> piece = {(int)(rng() % mol.vertexEnd())};
      int size = 2 + rng() % 5;
      std::vector<int> frontier;
      while ((int)piece.size() < size)
      {
         frontier.clear();
         for (int a : piece)
         {
            const Vertex &v = mol.getVertex(a);
            for (int k = v.neiBegin(); k != v.neiEnd(); k = v.neiNext(k))
               if (std::find(piece.begin(), piece.end(), v.neiVertex(k)) == piece.end())
                  frontier.push_back(v.neiVertex(k));
         }
         if (frontier.empty())
            break;
         piece.push_back(frontier[rng() % frontier.size()]);
      }
      Array<int> vertices;
      for (int a : piece)
         vertices.push(a);
      Molecule sub;
      sub.makeSubmolecule(mol, vertices, nullptr, 0);
      Array<char> buf;
      ArrayOutput out(buf);
      SmilesSaver saver(out);
      saver.saveMolecule(sub);
      return textOf(buf);
   }

   // Up to two reactants and two products, each a piece of a molecule of
   // the same role of a chosen target or a molecule of the query panel.
   // Written hydrogens are left out: the reaction matcher ignores query
   // hydrogens without the molecule matcher's lower bound on hydrogen counts.
   std::string randomQuery(const std::vector<Assembled> &targets, const std::vector<std::string> &mols, bool smarts,
                           std::mt19937 &rng)
   {
      std::vector<const tavrel_test::PanelQuery *> panel;
      for (const tavrel_test::PanelQuery &pq : tavrel_test::queryPanel())
         if ((pq.smarts == smarts || smarts) && std::string(pq.text).find("[H]") == std::string::npos)
            panel.push_back(&pq);
      const Assembled &from = targets[rng() % targets.size()];
      std::string part[2];
      for (int r = 0; r < 2; r++)
      {
         int n = rng() % 3;
         for (int k = 0; k < n; k++)
         {
            std::string piece = rng() % 3 == 0 ? panel[rng() % panel.size()]->text
                                               : pieceOf(mols[from.roles[r][rng() % from.roles[r].size()]], rng);
            part[r] += (k ? "." : "") + piece;
         }
      }
      return part[0] + ">>" + part[1];
   }
} // namespace

class TekroSubstructureAgreement : public ::testing::TestWithParam<bool>
{
};

TEST_P(TekroSubstructureAgreement, IndexRowAndBruteForceAgree)
{
   bool smarts = GetParam();
   std::vector<std::string> mols = drugLike();
   std::mt19937 rng(smarts ? 77 : 78);

   // unmapped targets, some given as Rxnfiles, and mapped ones
   std::vector<Assembled> assembled;
   std::vector<std::string> targets;
   for (int i = 0; i < 100; i++)
   {
      assembled.push_back(assemble(mols, rng));
      targets.push_back(i % 4 == 0 ? rxnfileOf(assembled.back().text) : assembled.back().text);
   }
   std::vector<std::string> small = drugLike(18);
   while (targets.size() < 120)
   {
      std::string mapped = automapped(assemble(small, rng).text);
      if (!mapped.empty())
         targets.push_back(mapped);
   }

   Engine e;
   std::vector<StoredReaction> stored = storeAll(e.ctx, targets);
   std::vector<std::unique_ptr<ModelTarget>> models;
   for (size_t t = 0; t < targets.size(); t++)
   {
      ASSERT_TRUE(stored[t].loaded) << targets[t];
      models.emplace_back(new ModelTarget(targets[t]));
   }

   int hits = 0, misses = 0, screened_out = 0, queries = 0;
   while (queries < 70)
   {
      std::string query = randomQuery(assembled, mols, smarts, rng);
      std::unique_ptr<ModelQuery> model;
      try
      {
         model.reset(new ModelQuery(query, smarts));
      }
      catch (const Exception &)
      {
         // a piece the query reader refuses (an aromatic atom out of its ring)
         continue;
      }
      queries++;
      SCOPED_TRACE(query);
      try
      {
         e.load(query, smarts);
      }
      catch (const Exception &err)
      {
         FAIL() << err.message();
      }
      int screening = TekroIndex::screeningSize(e.ctx.fingerprint_params);
      for (size_t t = 0; t < targets.size(); t++)
      {
         // the per-row road on every target the screen lets through and on
         // a fifth of the others: where a query molecule is missing, the
         // matcher tries every embedding of the ones paired before it
         bool passes = screenPasses(e.sub.getQueryFingerprint(), stored[t].fingerprint, screening);
         bool per_row = passes || rng() % 5 == 0;
         bool expected = false, row = false, indexed = false;
         try
         {
            expected = bruteForce(*model, *models[t]);
            if (per_row)
               row = e.matchRow(targets[t]);
            indexed = e.matchIndexed(stored[t]);
         }
         catch (const Exception &err)
         {
            FAIL() << err.message() << " on target " << targets[t];
         }
         if (per_row)
         {
            ASSERT_EQ(expected, row) << "per-row road, target " << targets[t];
         }
         ASSERT_EQ(expected, indexed) << "index road, target " << targets[t];
         if (expected)
            hits++;
         else
         {
            misses++;
            screened_out += !passes;
         }
      }
   }
   EXPECT_GT(hits, 300);
   EXPECT_GT(misses, 1000);
   EXPECT_GT(screened_out, misses / 4);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TekroSubstructureAgreement, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Smarts" : "AnyFormat"; });

TEST(TekroSubstructure, MappedReactionsFindThemselves)
{
   std::vector<std::string> texts = mappedReactions();
   std::vector<std::string> small = drugLike(18);
   std::mt19937 rng(99);
   while (texts.size() < 30)
   {
      std::string mapped = automapped(assemble(small, rng).text);
      if (!mapped.empty() && mapped.find(':') != std::string::npos)
         texts.push_back(mapped);
   }
   Engine e;
   std::vector<StoredReaction> stored = storeAll(e.ctx, texts);
   for (size_t i = 0; i < texts.size(); i++)
   {
      SCOPED_TRACE(texts[i]);
      e.load(texts[i], false);
      EXPECT_TRUE(e.matchRow(texts[i]));
      EXPECT_TRUE(e.matchIndexed(stored[i]));
   }
}
