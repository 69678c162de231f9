// One molecule, one answer: a molecule written with aromatic rings by another
// toolkit's model, in other atom orders or in a Kekulé form, gets the same
// canonical SMILES, gross formula, mass and index record, and every search
// finds each notation from each other one.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core_api/core_session.h"

using core_test::CoreSession;

namespace
{
   struct Row
   {
      std::string id;
      std::vector<std::string> notations; // smiles, aromatic_1, aromatic_2, kekule
   };

   std::vector<Row> notationsCorpus()
   {
      std::string here = __FILE__;
      std::ifstream in(here.substr(0, here.rfind("/tests/")) + "/../shared/data/drug_like_notations.tsv");
      std::vector<Row> rows;
      std::string line;
      std::getline(in, line); // header
      while (std::getline(in, line))
      {
         std::stringstream fields(line);
         std::string field;
         Row row;
         std::getline(fields, row.id, '\t');
         while (std::getline(fields, field, '\t'))
            row.notations.push_back(field);
         rows.push_back(row);
      }
      return rows;
   }

   std::string text(const char *s)
   {
      return s != nullptr ? s : "<null>";
   }

   std::string canonical(const std::string &s)
   {
      return text(navloSMILES(s.data(), (int)s.size(), 1));
   }

   int match(const char *type, const std::string &query, const std::string &target, const char *options)
   {
      if (navloSetupMatch(type, query.c_str(), options) != 1)
         return -5;
      return navloMatchTarget(target.data(), (int)target.size());
   }

   bool sameAsItself(const std::string &query, const std::string &target)
   {
      if (match("SIM", query, target, "tanimoto") != 1)
         return false;
      float score = -1;
      return navloSimilarityGetScore(&score) == 1 && score == 1.0f;
   }

   // What the index stores of a molecule, but the compact bytes, which keep
   // the atom order.
   std::string record(const std::string &s)
   {
      if (zeltoSetIndexRecordData(0, s.data(), (int)s.size()) != 0 || navloIndexProcessSingleRecord() != 1)
         return "<not prepared>";
      int id, cmf_len, xyz_len, fp_len, sim_bits;
      const char *cmf, *xyz, *gross, *counted, *fp, *sim;
      float mass;
      if (navloIndexReadPreparedMolecule(&id, &cmf, &cmf_len, &xyz, &xyz_len, &gross, &counted, &fp, &fp_len, &sim,
                                         &mass, &sim_bits) != 1)
         return "<not read>";
      std::string res = std::string(gross) + counted + "|" + std::string(fp, fp_len) + "|" + sim + "|" +
                        std::to_string(mass) + "|" + std::to_string(sim_bits);
      int count = -1, unused = 0;
      navloGetHash(true, -1, &count, &unused);
      for (int i = 0; i < count; i++)
      {
         int c = 0, h = 0;
         navloGetHash(true, i, &c, &h);
         res += "|" + std::to_string(c) + ":" + std::to_string(h);
      }
      return res;
   }

   std::string gross(const std::string &s)
   {
      return text(navloGross(s.data(), (int)s.size()));
   }

   std::string inchi(const std::string &s)
   {
      int length = 0;
      return text(navloInChI(s.data(), (int)s.size(), "", &length));
   }

   float mass(const std::string &s)
   {
      float m = -1;
      navloMass(s.data(), (int)s.size(), nullptr, &m);
      return m;
   }

   class Notations : public CoreSession
   {
   protected:
      void SetUp() override
      {
         CoreSession::SetUp();
         ASSERT_EQ(zeltoAddTautomerRule(1, "N,O,P,S", "N,O,P,S"), 1);
         ASSERT_EQ(zeltoTautomerRulesReady(0, 0, 0), 1);
      }
   };

   // Every answer about two notations of one molecule: equal texts and
   // records, and each found from the other by every search kind.
   void expectOneMolecule(const std::string &a, const std::string &b, bool tautomer)
   {
      SCOPED_TRACE(a + " / " + b);
      EXPECT_EQ(canonical(a), canonical(b));
      EXPECT_EQ(inchi(a), inchi(b));
      EXPECT_NE("<null>", inchi(a));
      EXPECT_EQ(gross(a), gross(b));
      EXPECT_EQ(mass(a), mass(b));
      for (const std::string *q : {&a, &b})
      {
         const std::string &t = q == &a ? b : a;
         EXPECT_EQ(1, match("EXACT", *q, t, "")) << "exact, query " << *q;
         EXPECT_EQ(1, match("SUB", *q, t, "")) << "substructure, query " << *q;
         EXPECT_TRUE(sameAsItself(*q, t)) << "similarity, query " << *q;
         if (tautomer)
         {
            EXPECT_EQ(1, match("EXACT", *q, t, "TAU")) << "exact tautomer, query " << *q;
            EXPECT_EQ(1, match("SUB", *q, t, "TAU")) << "substructure tautomer, query " << *q;
         }
      }
   }
} // namespace

// The other toolkit writes the ring of a perchlorate as charge-separated in
// its own columns: under our rules that is another structure (charges on
// every oxygen), not another notation.
TEST_F(Notations, EveryNotationOfTheCorpusGivesOneAnswer)
{
   std::vector<Row> rows = notationsCorpus();
   ASSERT_EQ(1374u, rows.size());
   ASSERT_EQ(zeltoIndexBegin(), 1);

   std::vector<std::string> other_structure;
   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.id);
      ASSERT_EQ(4u, row.notations.size());
      std::vector<std::string> can, rec;
      for (const std::string &s : row.notations)
      {
         can.push_back(canonical(s));
         rec.push_back(record(s));
         // canonical SMILES reads back as itself
         EXPECT_EQ(can.back(), canonical(can.back())) << s;
      }
      if (can[0] != can[1])
         other_structure.push_back(row.id);

      // the set's own column against the other toolkit's three, then those
      // among themselves in both directions
      for (size_t a = can[0] == can[1] ? 0 : 1; a < 4; a++)
         for (size_t b = a + 1; b < 4; b++)
         {
            SCOPED_TRACE(std::to_string(a) + " " + std::to_string(b));
            EXPECT_EQ(can[a], can[b]);
            EXPECT_EQ(rec[a], rec[b]);
            EXPECT_EQ(gross(row.notations[a]), gross(row.notations[b]));
            EXPECT_EQ(mass(row.notations[a]), mass(row.notations[b]));
            for (int dir = 0; dir < 2; dir++)
            {
               const std::string &q = row.notations[dir == 0 ? a : b];
               const std::string &t = row.notations[dir == 0 ? b : a];
               EXPECT_EQ(1, match("EXACT", q, t, "")) << q << " finds " << t;
               EXPECT_EQ(1, match("SUB", q, t, "")) << q << " finds " << t;
               EXPECT_TRUE(sameAsItself(q, t)) << q << " finds " << t;
            }
         }
   }
   EXPECT_EQ(std::vector<std::string>{"CHEMBL3209827"}, other_structure);
}

// The ring classes that other models write aromatic and ours keeps Kekulé
// (or the reverse), in both notations; the canonical SMILES says which form
// our model gives.
TEST_F(Notations, RingClassesOfTheCorpus)
{
   struct Case
   {
      const char *name;
      std::vector<std::string> notations;
      const char *canonical;
   };
   const Case cases[] = {
       {"2-pyridone", {"O=c1cccc[nH]1", "O=C1C=CC=CN1", "c1cc(=O)[nH]cc1"}, "O=C1C=CC=CN1"},
       {"uracil", {"O=c1cc[nH]c(=O)[nH]1", "O=C1C=CNC(=O)N1"}, "O=C1C=CNC(=O)N1"},
       {"quinazolinone", {"O=c1[nH]cnc2ccccc12", "O=C1NC=NC2=CC=CC=C12"}, "O=C1NC=Nc2ccccc21"},
       {"coumarin", {"O=c1ccc2ccccc2o1", "O=C1C=CC2=CC=CC=C2O1"}, "O=C1C=Cc2ccccc2O1"},
       {"benzothiazole-2-thione", {"S=c1[nH]c2ccccc2s1", "S=C1NC2=CC=CC=C2S1"}, "S=C1Nc2ccccc2S1"},
       {"pyridine N-oxide", {"[O-][n+]1ccccc1", "[O-][N+]1=CC=CC=C1"}, "[O-][n+]1ccccc1"},
       {"pyridine N-oxide, five-valent", {"O=n1ccccc1", "O=N1=CC=CC=C1"}, "O=[n]1ccccc1"},
       {"naphthalene, one ring written aromatic",
        {"C1=Cc2ccccc2C=C1", "c1ccc2ccccc2c1", "C1=CC=C2C=CC=CC2=C1"},
        "c1cccc2ccccc21"},
       // both rings fail alone, the perimeter passes: the fused bond stays
       // single whichever form the aromatic notation gets
       {"azulene", {"c1ccc2cccc2cc1", "C1=CC=C2C=CC=C2C=C1", "C1=CC2=CC=CC2=CC=C1"}, "c1:c:c:c2:c:c:c:c:c:c-2:1"},
       {"2-hydroxypyridine", {"Oc1ccccn1", "OC1=NC=CC=C1"}, "Oc1cccc[n]1"},
       // a tautomer whose fused bond stays out of the aromatic perimeter, as
       // in azulene
       {"pyrazolopyrimidine, CHEMBL1460477",
        {"N(c1ccccc1)c2[nH]cnc3nncc23", "c12cnnc-1nc[nH]c2Nc1ccccc1", "C1C=CC=CC=1NC1NC=NC2=NN=CC2=1"},
        "c1:[n]:[n]:c2:[n]:c:[nH]:c(Nc3ccccc3):c-2:1"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.canonical, canonical(c.notations[0]));
      for (size_t a = 0; a < c.notations.size(); a++)
         for (size_t b = a + 1; b < c.notations.size(); b++)
            expectOneMolecule(c.notations[a], c.notations[b], true);
   }

   // an acid or ester piece finds coumarin however it was written
   for (const char *coumarin : {"O=c1ccc2ccccc2o1", "O=C1C=CC2=CC=CC=C2O1"})
   {
      EXPECT_EQ(1, match("SUB", "C(=O)O", coumarin, "")) << coumarin;
      EXPECT_EQ(1, match("SMARTS", "[#6](=O)[#8]", coumarin, "")) << coumarin;
   }
   // SMARTS keeps its meaning: aromatic under our model
   EXPECT_EQ(0, match("SMARTS", "c(=O)", "O=c1cccc[nH]1", ""));
   EXPECT_EQ(1, match("SMARTS", "c1ccccc1", "C1=CC=CC=C1", ""));
}

// 2-pyridone is found from its hydroxy tautomer in exact tautomer mode, and
// the reverse, in every notation of both.
TEST_F(Notations, TautomersOfPyridone)
{
   const std::vector<std::string> pyridone = {"O=c1cccc[nH]1", "O=C1C=CC=CN1"};
   const std::vector<std::string> hydroxy = {"Oc1ccccn1", "OC1=NC=CC=C1"};
   for (const std::string &p : pyridone)
      for (const std::string &h : hydroxy)
      {
         SCOPED_TRACE(p + " / " + h);
         EXPECT_EQ(1, match("EXACT", h, p, "TAU"));
         EXPECT_EQ(1, match("EXACT", p, h, "TAU"));
         EXPECT_EQ(0, match("EXACT", h, p, ""));
      }
}

// Canonical SMILES is a fixed point, also where the molecule as read cannot
// be written as it is: atoms with electrons over (a lone "s", "Ps"), a ring
// with no Kekulé form, and a fullerene adduct whose cage is written partly
// aromatic, partly Kekulé, with two carbons read as "c" that have only
// single bonds.
TEST_F(Notations, CanonicalSmilesReadsBackAsItself)
{
   struct Case
   {
      const char *smiles;
      const char *canonical; // null: not pinned
   };
   const Case cases[] = {
       {"s", "[S] |^3:0|"},
       {"Ps", "P[S] |^1:1|"},
       {"c1bb1", "[b]1[b]c1"},
       {"c1cccc1", "c1cccc1"},
       {"C[CH2]", "C[CH2] |^1:1|"},
       {"C[N+]1(C)CC23c4c5c6c7C8C9C%10=C%11C%12=C%13C%14=C%10c%15c%16C%14C%17c%18c%13c%19c%12c%20c%21c%11c9c6c%"
        "22c5c%23c%24c%25c(c%26c%27c2c%28c4c7c(c8%15)c%29c%16c%30c%17c%31c%18c%32c%19c(c%20c%24c%21%22)c%25c%32c%"
        "26c%31c%27c%30c%28%29)C3%23C1",
        nullptr},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.smiles);
      std::string once = canonical(c.smiles);
      if (c.canonical != nullptr)
      {
         EXPECT_EQ(c.canonical, once);
      }
      EXPECT_EQ(once, canonical(once));
      EXPECT_EQ(once, canonical(text(navloSMILES(once.data(), (int)once.size(), 0))));
   }
}
