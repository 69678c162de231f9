#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "foundation/scanner.h"
#include "reaction/query_reaction.h"
#include "reaction/reaction.h"
#include "reaction/reaction_auto_loader.h"
#include "reaction/reaction_cml_saver.h"
#include "reaction/reaction_smiles_loader.h"
#include "reaction/rxnfile_saver.h"
#include "../molecule/formats/test_molecule_auto_loader_helpers.h"
#include "reaction_test_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

// Random mutations of valid inputs of every reaction format end in the
// system's own exceptions, never in a crash, a hang or a huge allocation.

namespace
{
   std::string mutate(std::mt19937 &rng, const std::string &seed)
   {
      static const char alphabet[] = "CNO()[]=#@+-.:>|$;,&^fwoahb0123456789*\n <>/\"!Xx_R%";
      std::string s = seed;
      int edits = 1 + (int)(rng() % 6);
      for (int e = 0; e < edits; e++)
      {
         unsigned op = rng() % 5;
         size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
         if (op == 0 && !s.empty() && at < s.size())
            s.erase(at, 1 + rng() % 3);
         else if (op == 1)
            s.insert(at, 1, alphabet[rng() % (sizeof(alphabet) - 1)]);
         else if (op == 2 && at < s.size())
            s[at] = (char)(rng() % 256);
         else if (op == 3 && !s.empty())
         {
            size_t from = rng() % s.size();
            s.insert(at, s.substr(from, 1 + rng() % 8));
         }
         else if (op == 4 && at < s.size())
            s.resize(at);
      }
      return s;
   }

   void feed(const std::string &text, int variant)
   {
      try
      {
         BufferScanner scanner(text.data(), (int)text.size());
         if (variant < 2)
         {
            ReactionAutoLoader loader(scanner);
            loader.treat_x_as_pseudoatom = rand() % 2;
            loader.ignore_closing_bond_direction_mismatch = rand() % 2;
            if (variant == 0)
            {
               Reaction rxn;
               loader.loadReaction(rxn);
            }
            else
            {
               QueryReaction rxn;
               loader.loadQueryReaction(rxn);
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
            }
            else
            {
               QueryReaction rxn;
               loader.loadQueryReaction(rxn);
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
   size_t n = seeds.size();
   for (size_t i = 0; i < n; i++)
      seeds.push_back(i % 2 ? gzipOf(seeds[i]) : storedGzip(seeds[i]));
   seeds.push_back(mdlct(linesOf(seeds[5])));

   std::mt19937 rng(20261226);
   srand(7);
   auto start = std::chrono::steady_clock::now();
   int runs = 0;
   while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
   {
      const std::string &seed = seeds[rng() % seeds.size()];
      std::string text = mutate(rng, seed);
      feed(text, (int)(rng() % 4));
      runs++;
   }
   EXPECT_GT(runs, 1000);
}
