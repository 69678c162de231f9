/*
 * Checks the property a fingerprint screen rests on: a target that contains the query must hold
 * every bit the query's fingerprint sets, or true hits would be dropped. The first two tests apply
 * it to panel queries and to pieces cut out of the targets; the last two compare two fingerprints
 * of the same molecule. They share one corpus, built on first use, whose target fingerprints use
 * the same sizes as the queries, so that bytes line up by index.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "molecule/matching/molecule_fingerprint.h"
#include "substructure_corpus.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   const MoleculeFingerprintParameters INDEX_PARAMS = {true, 25, 15, 10, 8};
   const int FP_BYTES = 3 + 8 * (25 + 15 + 10 + 8);
   // Three extra bytes and 25 units of 8 bytes put the similarity block at 3 + 200 = 203. Its 64
   // bytes end where the tautomer block starts, at 267, and that block's 80 bytes end at 347 of
   // the 467.
   const int SIM_OFFSET = 3 + 8 * 25, SIM_BYTES = 8 * 8;
   const int TAU_OFFSET = SIM_OFFSET + SIM_BYTES, TAU_BYTES = 8 * 10;

   std::vector<unsigned char> fingerprint(BaseMolecule &mol, const char *type, bool for_query)
   {
      MoleculeFingerprintBuilder builder(mol, INDEX_PARAMS);
      builder.parseFingerprintType(type, for_query);
      builder.process();
      // The bytes are copied out because the builder goes away on return.
      return std::vector<unsigned char>(builder.get(), builder.get() + FP_BYTES);
   }

   // first byte of the query holding a bit the target lacks, -1 when none
   int missingBits(const std::vector<unsigned char> &query, const std::vector<unsigned char> &target)
   {
      // For a query byte 0110 and a target byte 0100 the test leaves 0010, so the index is
      // returned; extra bits in the target do not matter.
      for (int i = 0; i < FP_BYTES; i++)
         if ((query[i] & ~target[i]) != 0)
            return i;
      return -1;
   }

   struct Corpus
   {
      CorpusTargets targets;
      // Filled in the order of targets, so index i means the same molecule in all three vectors;
      // the tests rely on this.
      std::vector<std::vector<unsigned char>> sub, full;
   };

   Corpus &corpus()
   {
      static Corpus c;
      if (c.targets.empty())
      {
         c.targets = loadCorpusTargets();
         for (auto &t : c.targets)
         {
            c.sub.push_back(fingerprint(t->mol, "sub", false));
            c.full.push_back(fingerprint(t->mol, "full", false));
         }
      }
      return c;
   }
} // namespace

TEST(MoleculeFingerprintCorpus, PanelHitsKeepEveryQueryBit)
{
   Corpus &c = corpus();
   ASSERT_GT(c.targets.size(), 1000u);
   int checked = 0;
   for (const PanelQuery &pq : queryPanel())
   {
      auto q = prepareQuery(pq, ORDER_COUNTERS);
      std::vector<unsigned char> qfp = fingerprint(q->query, "sub", true);
      for (int hit : substructureHits(*q, c.targets, true))
      {
         EXPECT_EQ(missingBits(qfp, c.sub[hit]), -1) << pq.name << " in " << c.targets[hit]->smiles;
         EXPECT_EQ(missingBits(qfp, c.full[hit]), -1) << pq.name << " in " << c.targets[hit]->smiles;
         checked++;
      }
   }
   // Without a floor on the comparisons the test would also pass when no query hit anything.
   EXPECT_GT(checked, 1000);
}

TEST(MoleculeFingerprintCorpus, RandomPiecesKeepEveryQueryBit)
{
   Corpus &c = corpus();
   std::mt19937 rng(20261226);
   std::vector<int> source;
   for (size_t i = 0; i < c.targets.size(); i++)
   {
      CorpusTarget &t = *c.targets[i];
      if (t.mol.vertexCount() == 0)
         continue;
      QueryMolecule piece;
      randomConnectedPiece(t.mol, rng, 12, piece, source);
      std::vector<unsigned char> qfp = fingerprint(piece, "sub", true);
      EXPECT_EQ(missingBits(qfp, c.sub[i]), -1) << t.smiles << ", piece of " << source.size();
      EXPECT_EQ(missingBits(qfp, c.full[i]), -1) << t.smiles << ", piece of " << source.size();
   }
}

TEST(MoleculeFingerprintCorpus, SimilarityBlockOfFullIsSim)
{
   Corpus &c = corpus();
   for (size_t i = 0; i < c.targets.size(); i++)
   {
      std::vector<unsigned char> sim = fingerprint(c.targets[i]->mol, "sim", false);
      EXPECT_TRUE(std::equal(sim.begin() + SIM_OFFSET, sim.begin() + SIM_OFFSET + SIM_BYTES,
                             c.full[i].begin() + SIM_OFFSET))
          << c.targets[i]->smiles;
   }
}

TEST(MoleculeFingerprintCorpus, RenumberedMoleculeGivesTheSameBits)
{
   Corpus &c = corpus();
   std::mt19937 rng(7);
   for (size_t i = 0; i < c.targets.size(); i += 3)
   {
      Molecule &mol = c.targets[i]->mol;
      Array<int> order;
      std::vector<int> atoms;
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         atoms.push_back(v);
      std::shuffle(atoms.begin(), atoms.end(), rng);
      for (int v : atoms)
         order.push(v);
      Molecule renumbered;
      renumbered.makeSubmolecule(mol, order, nullptr, 0);

      std::vector<unsigned char> fp = fingerprint(renumbered, "full", false);
      // the tautomer block may follow other shortest paths among equal ones
      std::vector<unsigned char> expected = c.full[i];
      // Bytes 267 to 346 are cleared on both sides, which leaves the other blocks to be compared
      // exactly.
      std::fill(fp.begin() + TAU_OFFSET, fp.begin() + TAU_OFFSET + TAU_BYTES, 0);
      std::fill(expected.begin() + TAU_OFFSET, expected.begin() + TAU_OFFSET + TAU_BYTES, 0);
      EXPECT_EQ(fp, expected) << c.targets[i]->smiles;
   }
}
