// Pins the answers of tautomer search over the public drug-like set: a panel of substructure queries
// under several option sets against every molecule, every molecule's other notations as exact queries
// against its own SMILES, and exact searches between different molecules of one heavy-atom formula.
// The chain searches may be bounded or reordered, but what they answer on real structures must stay.
//
// Regenerate only after a deliberate change of the answers with
//    ZELTO_UPDATE_TAUTOMER_PINS=1 ./test_search_core_navlo_tautomer_pins
// (it rewrites tests/search_core/data/tautomer_pins.txt) and review the diff: one line per query.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "navlo_test_corpus.h"
#include "search_core/navlo_tautomer.h"

using namespace tavrel;
using namespace navlo_test;

namespace
{
   std::string pinsPath()
   {
      std::string here = __FILE__;
      return here.substr(0, here.rfind('/')) + "/data/tautomer_pins.txt";
   }

   struct Notation
   {
      std::string smiles, aromatic_1, aromatic_2, kekule;
   };

   // The public set's notations, from the copy the server tests keep in the tree.
   std::string notationsPath()
   {
      std::string here = __FILE__;
      return here.substr(0, here.rfind("/tests/")) + "/tests/pg/data/drug_like_notations.tsv";
   }

   std::vector<Notation> notations()
   {
      std::vector<Notation> res;
      for (const std::vector<std::string> &f : tsvRows(notationsPath(), 5))
         res.push_back({f[1], f[2], f[3], f[4]});
      return res;
   }

   // One answer per molecule: 1 match, 0 none, E an error of ours.
   std::string answer(NavloTautomer &tau, const std::string &target)
   {
      try
      {
         tau.loadTarget(target.c_str());
         return tau.matchLoadedTarget() ? "1" : "0";
      }
      catch (const Exception &)
      {
         return "E";
      }
   }

   // Runs of one character: "0*12,1,0*30,E,..." keeps the file small and a change readable.
   std::string runs(const std::string &answers)
   {
      std::string res;
      for (size_t i = 0; i < answers.size();)
      {
         size_t j = i;
         while (j < answers.size() && answers[j] == answers[i])
            j++;
         if (!res.empty())
            res += ",";
         res += answers[i];
         if (j - i > 1)
            res += "*" + std::to_string(j - i);
         i = j;
      }
      return res;
   }

   struct Sub
   {
      const char *query, *options;
   };

   // Tautomer-prone groups, each under the options that change what a chain may do.
   const std::vector<Sub> &subPanel()
   {
      static const std::vector<Sub> panel = {
          {"O=C1C=CC=CN1", "TAU R*"},     {"Oc1ccccn1", "TAU R*"},       {"Oc1ccccn1", "TAU"},
          {"CC(=O)N", "TAU R*"},          {"CC(O)=N", "TAU R*"},         {"CC(O)=N", "TAU R1"},
          {"C(=O)O", "TAU R*"},           {"c1ccc2[nH]ccc2c1", "TAU R*"}, {"N=C(N)N", "TAU R*"},
          {"C=C(O)", "TAU R*"},           {"C=C(O)", "TAU R2"},          {"C=C(O)", "TAU HYD"},
          {"CC(=O)C", "TAU R*"},          {"O=C1NC=NC=C1", "TAU R*"},    {"c1nc[nH]c1", "TAU R*"},
          {"Nc1ncccn1", "TAU R*"},        {"N=c1nccc[nH]1", "TAU R*"},   {"OC1=CC=CC=C1", "TAU R*"},
          {"C=N", "TAU R*"},              {"O=C1C=CNC=C1", "TAU R*"},    {"OC1CCCCO1", "TAU R-C"},
          {"O=CCCCCO", "TAU R-C"},        {"c1cc[nH]n1", "TAU R*"},      {"O=C1CCCN1", "TAU R*"},
          {"C=CN", "TAU R3"},             {"OC(=C)c1ccccc1", "TAU R*"},  {"NC(=S)N", "TAU R*"},
          {"C1=CC=CN1", "TAU R*"},        {"O=C(N)c1ccccc1", "TAU HYD R*"},
      };
      return panel;
   }

   const char *const EXACT_OPTIONS[] = {"TAU R*", "TAU"};

   // The pinned lines, computed now.
   std::vector<std::string> compute()
   {
      ZeltoContext ctx(0);
      configure(ctx);
      setUsualTautomerRules(ctx);
      std::vector<Notation> mols = notations();
      std::vector<std::string> lines;

      for (const Sub &s : subPanel())
      {
         NavloTautomer tau(ctx);
         EXPECT_TRUE(tau.parseSub(s.options));
         tau.loadQuery(s.query);
         std::string answers;
         for (const Notation &m : mols)
            answers += answer(tau, m.smiles);
         lines.push_back(std::string("sub\t") + s.options + "\t" + s.query + "\t" + runs(answers));
      }

      // Each molecule's other notations as the exact query against its own SMILES, and its
      // heavy-atom formula as the exact screen computes it.
      std::map<std::string, std::vector<size_t>> by_formula;
      for (const char *options : EXACT_OPTIONS)
      {
         for (int column = 0; column < 3; column++)
         {
            std::string answers;
            for (size_t i = 0; i < mols.size(); i++)
            {
               const Notation &m = mols[i];
               const std::string &q = column == 0 ? m.aromatic_1 : column == 1 ? m.aromatic_2 : m.kekule;
               NavloTautomer tau(ctx);
               EXPECT_TRUE(tau.parseExact(options));
               try
               {
                  tau.loadQuery(q.c_str());
                  if (column == 0)
                     by_formula[tau.getQueryGross()].push_back(i);
               }
               catch (const Exception &)
               {
                  answers += "L";
                  continue;
               }
               answers += answer(tau, m.smiles);
            }
            const char *names[] = {"aromatic_1", "aromatic_2", "kekule"};
            lines.push_back(std::string("notation\t") + options + "\t" + names[column] + "\t" + runs(answers));
         }
         if (std::string(options) != "TAU R*")
            continue;

         // different molecules of one formula: "i:j" for every pair that matches, in order
         std::string pairs;
         int tried = 0;
         for (auto &group : by_formula)
         {
            const std::vector<size_t> &ids = group.second;
            for (size_t a = 0; a < ids.size(); a++)
            {
               NavloTautomer tau(ctx);
               EXPECT_TRUE(tau.parseExact(options));
               tau.loadQuery(mols[ids[a]].kekule.c_str());
               for (size_t b = 0; b < ids.size(); b++)
               {
                  if (a == b)
                     continue;
                  tried++;
                  std::string r = answer(tau, mols[ids[b]].smiles);
                  if (r != "0")
                     pairs += (pairs.empty() ? "" : ",") + std::to_string(ids[a]) + ":" + std::to_string(ids[b]) +
                              (r == "E" ? "E" : "");
               }
            }
         }
         lines.push_back(std::string("isomers\t") + options + "\t" + std::to_string(tried) + "\t" + pairs);
      }
      return lines;
   }
} // namespace

TEST(NavloTautomerPins, CorpusAnswersUnchanged)
{
   std::vector<Notation> mols = notations();
   ASSERT_GT(mols.size(), 1000u) << "the data set is missing: " << notationsPath();
   std::vector<std::string> lines = compute();

   const char *update = getenv("ZELTO_UPDATE_TAUTOMER_PINS");
   if (update != nullptr && *update != 0)
   {
      std::ofstream out(pinsPath());
      out << "# kind\toptions\tquery\tanswers per molecule of drug_like_notations.tsv (1 match, 0 none, E error, "
             "L query not loaded; c*n: n times c)\n";
      for (const std::string &l : lines)
         out << l << "\n";
      return;
   }

   std::ifstream in(pinsPath());
   ASSERT_TRUE(in.good()) << pinsPath();
   std::vector<std::string> pinned;
   std::string line;
   while (std::getline(in, line))
      if (!line.empty() && line[0] != '#')
         pinned.push_back(line);
   ASSERT_EQ(pinned.size(), lines.size());
   for (size_t i = 0; i < lines.size(); i++)
      EXPECT_EQ(pinned[i], lines[i]) << "line " << i + 1;

   // the pins are no constant: every panel query and every notation column answers both ways or at
   // least matches somewhere
   int matching_lines = 0;
   for (const std::string &l : lines)
      matching_lines += l.find("\t1") != std::string::npos || l.find(",1") != std::string::npos;
   EXPECT_GE(matching_lines, (int)subPanel().size());
}
