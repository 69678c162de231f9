// Written SMILES read back as the same structure: the drug-like corpus in
// the writer's own order, in random orders and with explicit hydrogens
// folded; extended-block contents; SMARTS that reads back as the same
// query trees. The comparator itself is checked first, so that a round
// trip cannot pass because nothing is compared.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "molecule/molecule_builders.h"
#include "smiles_saver_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   std::vector<int> identity(Molecule &mol)
   {
      std::vector<int> mapping(mol.vertexEnd(), -1);
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         mapping[i] = i;
      return mapping;
   }

   std::string compareTexts(const std::string &a, const std::string &b, int flags = 0)
   {
      Molecule ma, mb;
      loadSmiles(a, ma);
      loadSmiles(b, mb);
      return compareMolecules(ma, mb, identity(ma), flags);
   }

   TEST(MoleculeCompareTest, SeesDifferences)
   {
      struct
      {
         const char *a;
         const char *b;
         int flags;
         const char *diff;
      } cases[] = {
          {"F[C@H](Cl)Br", "F[C@H](Cl)Br", 0, ""},
          {"F[C@H](Cl)Br", "F[C@@H](Cl)Br", 0, "stereocentre 1: configuration inverted"},
          {"F[C@H](Cl)Br", "FC(Cl)Br", 0, "stereocentre 1: missing"},
          {"FC(Cl)Br", "F[C@H](Cl)Br", 0, "the second molecule has 1 more stereocentres"},
          {"F/C=C/F", "F/C=C\\F", 0, "double bond 1: cis and trans"},
          {"F/C=C/F", "FC=CF", 0, "double bond 1: parity lost"},
          {"CCO", "CCN", 0, "atom 2 -> 2: element 8 and 7"},
          {"CCO", "CC[O-]", 0, "atom 2 -> 2: charge 0 and -1"},
          {"CCO", "C[13CH2]O", 0, "atom 1 -> 1: isotope 0 and 13"},
          {"CC=C", "CCC", 0, "atom 1 -> 1: total hydrogens 1 and 2"},
          {"C1=CC=CC=C1", "C1C=CC=CC=1", 0, "bond 0-1: orders 2 and 1"},
          {"c1ccccc1", "C1=CC=CC=C1", 0, "atom 0 -> 0: aromaticity 1 and 2"},
          {"[CH2]C", "CC", 0, "atom 0 -> 0: radical 2 and 0"},
          {"CCO |ha:1|", "CCO", 0, "atom 1 -> 1: highlighted on one side only"},
          {"CCO |ha:1|", "CCO", CMP_SKIP_HIGHLIGHTING, ""},
          {"CC* |$;;Xy$|", "CC* |$;;Xz$|", 0, "atom 2 -> 2: labels Xy and Xz"},
          // groups: the same partition and relative configuration
          {"C[C@H](O)[C@@H](N)Cl |&1:1,3|", "C[C@H](O)[C@@H](N)Cl |&2:1,3|", CMP_GROUPS_AS_SETS, ""},
          {"C[C@H](O)[C@@H](N)Cl |&1:1,3|", "C[C@@H](O)[C@H](N)Cl |&1:1,3|", CMP_GROUPS_AS_SETS, ""},
          {"C[C@H](O)[C@@H](N)Cl |&1:1,3|", "C[C@@H](O)[C@@H](N)Cl |&1:1,3|", CMP_GROUPS_AS_SETS,
           "stereocentre 3: configuration inverted within its group"},
          {"C[C@H](O)[C@@H](N)Cl |&1:1,3|", "C[C@H](O)[C@@H](N)Cl |&1:1,&2:3|", CMP_GROUPS_AS_SETS,
           "stereocentre 3: one group was split"},
          {"C[C@H](O)[C@@H](N)Cl |&1:1,3|", "C[C@H](O)[C@@H](N)Cl |&2:1,3|", 0, "stereocentre 1: groups 1 and 2"},
      };
      for (const auto &c : cases)
      {
         SCOPED_TRACE(std::string(c.a) + " / " + c.b);
         EXPECT_EQ(c.diff, compareTexts(c.a, c.b, c.flags));
      }

      // folded hydrogens are allowed only when asked for
      Molecule a, b;
      loadSmiles("[H]C([H])([H])O", a);
      loadSmiles("CO", b);
      std::vector<int> mapping(a.vertexEnd(), -1);
      mapping[1] = 0;
      mapping[4] = 1;
      EXPECT_EQ("atom 0 has no image", compareMolecules(a, b, mapping));
      EXPECT_EQ("", compareMolecules(a, b, mapping, CMP_ALLOW_FOLDED_HYDROGENS));
   }

   struct CorpusEntry
   {
      std::string smiles;
      std::string id;
   };

   std::vector<CorpusEntry> corpus()
   {
      std::vector<CorpusEntry> res;
      std::string here = __FILE__;
      std::ifstream in(here.substr(0, here.rfind("/tests/")) + "/../shared/data/drug_like.smi");
      std::string line;
      while (std::getline(in, line))
      {
         if (line.empty())
            continue;
         size_t tab = line.find('\t');
         res.push_back({line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1)});
      }
      return res;
   }

   TEST(SmilesSaverRoundTripTest, Corpus)
   {
      std::vector<CorpusEntry> texts = corpus();
      ASSERT_GT(texts.size(), 1000u);
      std::mt19937 rng(27);
      int failures = 0;
      for (const CorpusEntry &t : texts)
      {
         SCOPED_TRACE(t.smiles);
         Molecule mol;
         loadSmiles(t.smiles, mol);

         std::string diff = roundTrip(mol);
         EXPECT_EQ("", diff);

         // other roots, other branch orders and other ring numbers
         std::vector<int> ranks(mol.vertexEnd());
         for (int k = 0; k < 3; k++)
         {
            for (int &r : ranks)
               r = (int)(rng() % 1000);
            std::string ranked = roundTrip(mol, 0, ranks.data());
            EXPECT_EQ("", ranked);
            failures += !ranked.empty();
         }
         failures += !diff.empty();
         ASSERT_LT(failures, 10);
      }
   }

   TEST(SmilesSaverRoundTripTest, CorpusWithExplicitHydrogens)
   {
      std::vector<CorpusEntry> texts = corpus();
      int failures = 0;
      for (size_t n = 0; n < texts.size(); n += 3)
      {
         SCOPED_TRACE(texts[n].smiles);
         Molecule mol;
         loadSmiles(texts[n].smiles, mol);
         mol.unfoldHydrogens(nullptr, -1);

         // written as atoms, and folded back into their neighbours
         std::string diff = roundTrip(mol);
         EXPECT_EQ("", diff);
         std::string folded = roundTrip(mol, SAV_IGNORE_H, nullptr, CMP_GROUPS_AS_SETS | CMP_ALLOW_FOLDED_HYDROGENS);
         EXPECT_EQ("", folded);
         failures += !diff.empty() + !folded.empty();
         ASSERT_LT(failures, 10);
      }
   }

   TEST(SmilesSaverRoundTripTest, ExtendedBlockContents)
   {
      const char *const texts[] = {
          // stereo groups, ANY centres, absolute centres beside a group
          "C[C@H](O)[C@@H](N)Cl |&5:1,&7:3|",
          "C[C@H](O)[C@@H](N)Cl |o1:1,3|",
          "C[C@H](O)[C@@H](N)[C@H](F)Cl |&1:1,o2:3|",
          "CC(O)N.C[C@H](O)N |w:1,&1:5|",
          // radicals, pseudo-atoms, R-sites with groups, attachment points
          "[CH2]C[CH]C[C] |^1:0,^3:2,^4:4|",
          "CC(*)* |$;;Xy;Zz Zz$|",
          "C(*)C* |$;_R1;;_R2$|",
          "[*:3]C(*)* |$;;;_R1$|",
          "CC(O)* |$;;;_AP1$|",
          "*CC(O)* |$_AP1;;;;_AP2$|",
          "*C(C)* |$_AP1;;;_AP1$|",
          // highlighting, ring cis-trans with its neighbours
          "c1ccccc1CO |ha:0,1,6,hb:0,6|",
          "C1CCCCCCC/C=C/1",
          "C1CCCCCCC/C=C/1C.C1CCCCCCC/C=C\\1",
          "F/C=C/C=C/F",
          "FC=[C@]=CF",
      };
      for (const char *t : texts)
      {
         SCOPED_TRACE(t);
         Molecule mol;
         loadSmiles(t, mol);
         EXPECT_EQ("", roundTrip(mol));
         std::vector<int> ranks(mol.vertexEnd());
         for (int i = 0; i < (int)ranks.size(); i++)
            ranks[i] = (int)ranks.size() - i;
         EXPECT_EQ("", roundTrip(mol, 0, ranks.data()));
      }

      // an attachment point comes back on its atom, with no extra atom
      Molecule mol;
      loadSmiles("CC(O)* |$;;;_AP1$|", mol);
      EXPECT_EQ(3, mol.vertexCount());
      EXPECT_EQ(1, mol.getAttachmentPoint(1, 0));
      EXPECT_EQ(-1, mol.getAttachmentPoint(1, 1));
   }

   // Texts of the reader's query tables, read as SMARTS.
   const char *const SMARTS_TEXTS[] = {
       "[C;H]",
       "[H;+]",
       "[2H]",
       "[!H]",
       "[nH]",
       "[!n]",
       "C.[C].[c]",
       "[C].[c].[#6].[As].[Se].[Br].[13C]",
       "[se].[si].[as].[te]",
       "[Xe].[Rb].[Hg].[Dy].[Ag]",
       "[N+++].[O-2].[N+-]",
       "[C,N;!R]",
       "[!C&R2]",
       "[C,N&R;X3]",
       "[CR2,N]",
       "[!!C]",
       "[R0].[R3].[r5].[r].[x2].[x].[v4].[v].[X3].[X].[D].[D3].[A].[a].[*]",
       "[$([C;R]=O),N]",
       "[$(C(=O)O);!$(C=N)]",
       "[$([$(N)])]",
       "*.A.[!C].[#1].[H].[D2]",
       "C=!-C",
       "C-,=C",
       "C-;@C.C!@C",
       "C/C=C\\C",
       "cc.Cc.c~c.c@c.c:c",
       "[#6][#7]",
       "c1ccccc1C",
       "C~C.C@C",
       "[*:2]C",
       "[CH0].[+0].[C@H](F)(Cl)Br",
       "C1CC=1.C%12CC%12",
       "[C;H2,H3;!$(C=O)]-[#7;X3;H1,H2]",
       "C |^1:0|",
       "[*]C |$Xy;$|",
       "C[C@H](O)N |&1:1|",
   };

   // The trees of the second query, atom i being atom written[i] of the
   // first, against the first one's; "" when they are the same.
   std::string compareTrees(QueryMolecule &first, QueryMolecule &second, const std::vector<int> &written)
   {
      if ((int)written.size() != second.vertexCount() || first.vertexCount() != second.vertexCount())
         return "atom counts differ";
      for (int i = 0; i < (int)written.size(); i++)
         if (treeText(first.getAtom(written[i])) != treeText(second.getAtom(i)))
            return "atom " + std::to_string(i) + ": " + treeText(first.getAtom(written[i])) + " and " +
                   treeText(second.getAtom(i));
      if (first.edgeCount() != second.edgeCount())
         return "bond counts differ";
      for (int e = second.edgeBegin(); e != second.edgeEnd(); e = second.edgeNext(e))
      {
         const Edge &edge = second.getEdge(e);
         int f = first.findEdgeIndex(written[edge.begin], written[edge.end]);
         if (f < 0)
            return "bond " + std::to_string(e) + " missing";
         if (treeText(first.getBond(f)) != treeText(second.getBond(e)))
            return "bond " + std::to_string(e) + ": " + treeText(first.getBond(f)) + " and " +
                   treeText(second.getBond(e));
         if (first.cis_trans.getParity(f) != 0 && second.cis_trans.getParity(e) == 0)
            return "bond " + std::to_string(e) + " lost its parity";
      }
      if (first.stereocenters.size() != second.stereocenters.size())
         return "stereocentre counts differ";
      return "";
   }

   TEST(SmilesSaverRoundTripTest, SmartsReadsBackAsTheSameTrees)
   {
      for (const char *t : SMARTS_TEXTS)
      {
         SCOPED_TRACE(t);
         QueryMolecule first;
         loadSmiles(t, first, SMI_SMARTS);
         std::vector<int> written;
         std::string text = errorOf([&] { saveSmiles(first, SAV_SMARTS, &written); });
         ASSERT_EQ("<no exception>", text);
         text = saveSmiles(first, SAV_SMARTS, &written);

         QueryMolecule second;
         std::string err = errorOf([&] { loadSmiles(text, second, SMI_SMARTS); });
         ASSERT_EQ("<no exception>", err) << text;
         EXPECT_EQ("", compareTrees(first, second, written)) << text;

         // written again the branches come the other way round (the walk
         // enters them in reverse), and the trees stay the same
         std::vector<int> written2;
         std::string text2 = saveSmiles(second, SAV_SMARTS, &written2);
         QueryMolecule third;
         loadSmiles(text2, third, SMI_SMARTS);
         EXPECT_EQ("", compareTrees(second, third, written2)) << text2;
      }
   }

   // Queries the writer once wrote in forms its reader refuses: a "-,="
   // ring bond with a parity written without its order but with t:, an
   // R-site inside a repeating unit written apart (read as nested units),
   // an allene whose end the block makes an R-site; the unconstrained ends
   // of a repeating unit, once an error of the query writer.
   TEST(SmilesSaverRoundTripTest, QueriesReadBackInTheirOwnMode)
   {
      struct Case
      {
         const char *text;
         int load_flags;
      } cases[] = {
          {"c2\\C,=C\\C2", SMI_QUERY},
          {"C1CCCCCCC\\C,=C\\1", SMI_QUERY},
          {"C{-}[*:1]W{+n}", SMI_SMARTS},
          {"C{-}[*:1]W{+n}", SMI_QUERY},
          {"C{-}[*]W{+n}", SMI_QUERY},
          {"C(*)C{-}OC{+n}C |$_R1;_R1;Xy;_R1;_R;_AP1$|", SMI_QUERY},
          {"FC=[C@]=CF |$Xy;;_AP;_R1;_AP$|", SMI_QUERY},
          {"FC=[C@]=CF |$Xy;;_AP;_R1;_AP$|", SMI_SMARTS},
      };
      for (const Case &c : cases)
      {
         SCOPED_TRACE(c.text);
         QueryMolecule first;
         ASSERT_EQ("<no exception>", errorOf([&] { loadSmiles(c.text, first, c.load_flags); }));
         int save_flags = c.load_flags == SMI_SMARTS ? SAV_SMARTS : 0;
         std::string text;
         std::string err = errorOf([&] { text = saveSmiles(first, save_flags); });
         if (err != "<no exception>")
         {
            // a refusal is the writer's own, never an internal one
            EXPECT_EQ(std::string::npos, err.find("internal")) << err;
            continue;
         }
         QueryMolecule second;
         EXPECT_EQ("<no exception>", errorOf([&] { loadSmiles(text, second, c.load_flags); })) << text;
         EXPECT_EQ(first.vertexCount(), second.vertexCount()) << text;
         EXPECT_EQ(first.repeating_units.size(), second.repeating_units.size()) << text;
      }
   }
} // namespace
