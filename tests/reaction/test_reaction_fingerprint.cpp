/*
 * Checks how a reaction fingerprint is laid out and filled, from single bit positions up to random
 * reactions. The helper fingerprint runs the builder and copies its bytes, setBits turns a byte
 * range into bit positions, and LAYOUT supplies the ranges. As an independent source,
 * orOfMolecules builds the molecules' own fingerprints and joins them by OR. PARAMS and LAYOUT
 * must describe the same sizes, or the blocks would be cut in the wrong places.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "molecule/matching/molecule_fingerprint.h"
#include "reaction/query_reaction.h"
#include "reaction/reaction.h"
#include "reaction/reaction_fingerprint.h"
#include "reaction/reaction_test_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   const int R = BaseReaction::ROLE_REACTANT;
   const int P = BaseReaction::ROLE_PRODUCT;
   const int C = BaseReaction::ROLE_CATALYST;

   // the index's sizes: extra bits, ordinary 25, any 15, tautomer 10, similarity 8 words
   const MoleculeFingerprintParameters PARAMS = {true, 25, 15, 10, 8};

   using Bits = std::vector<unsigned char>;

   Bits fingerprint(BaseReaction &rxn, const char *type, bool query = false,
                    const MoleculeFingerprintParameters &params = PARAMS)
   {
      ReactionFingerprintBuilder builder(rxn, params);
      builder.parseFingerprintType(type, query);
      builder.process();
      // With PARAMS an ordinary block has 3 + 8 * 25 = 203 bytes and a similarity block 8 * 8 =
      // 64, so the two sides take 406 + 128 = 534.
      int size = 2 * ((params.extra_bits ? 3 : 0) + 8 * params.ord_size) + 16 * params.sim_size;
      // The copy below runs over both kinds of block in one go, which needs the similarity part to
      // start right where the ordinary part ends.
      EXPECT_EQ(2 * ((params.extra_bits ? 3 : 0) + 8 * params.ord_size), builder.getSim() - builder.get());
      return Bits(builder.get(), builder.get() + size);
   }

   // Bits count from the lowest of each byte, and positions are relative to the start of the
   // range, so blocks at different places can be compared directly. Bit 573 in a range from byte 3
   // is bit 5 of byte 74.
   std::vector<int> setBits(const Bits &b, int from, int to)
   {
      std::vector<int> res;
      for (int i = 8 * from; i < 8 * to; i++)
         if (b[i / 8] & (1 << (i % 8)))
            res.push_back(i - 8 * from);
      return res;
   }

   // Block boundaries in bytes: reactants' ordinary, products' ordinary,
   // reactants' similarity, products' similarity.
   struct Layout
   {
      int ord, sim;
      int r_ord() const { return 0; }
      int p_ord() const { return ord; }
      int r_sim() const { return 2 * ord; }
      int p_sim() const { return 2 * ord + sim; }
      int total() const { return 2 * ord + 2 * sim; }
   };
   const Layout LAYOUT = {3 + 8 * 25, 8 * 8};

   // The data path is derived from this source's own path. A file that does not open gives an
   // empty list and no error, so the caller has to check the count.
   std::vector<std::string> corpus(size_t limit)
   {
      std::string here = __FILE__;
      std::ifstream in(here.substr(0, here.rfind("/tests/")) + "/../shared/data/drug_like.smi");
      std::vector<std::string> res;
      std::string line;
      while (std::getline(in, line) && res.size() < limit)
      {
         // Keeps the first field: "CCO name" gives "CCO", and a line without a separator is kept
         // whole. Empty lines and those that begin with a separator are skipped and do not count
         // toward the limit.
         size_t end = line.find_first_of(" \t\r");
         if (end != 0 && !line.empty())
            res.push_back(line.substr(0, end));
      }
      return res;
   }

   // The OR of molecule fingerprints of one role, built on their own.
   void orOfMolecules(BaseReaction &rxn, int role, const char *type, bool query, Bits &ord, Bits &sim)
   {
      // The callers reuse both outputs from role to role, so they are cleared first. A role
      // without molecules gives zeros.
      ord.assign(LAYOUT.ord, 0);
      sim.assign(LAYOUT.sim, 0);
      for (int i = rxn._nextElement(role, -1); i != rxn.end(); i = rxn._nextElement(role, i))
      {
         MoleculeFingerprintBuilder mfp(rxn.getBaseMolecule(i), PARAMS);
         mfp.parseFingerprintType(type, query);
         // Set after the type word is parsed, so these values stand whatever it selected. The
         // tautomer and any-atom or any-bond parts have no block in the reaction layout, while the
         // charge bit stays in.
         mfp.no_tautomer = true;
         mfp.no_any_atoms = true;
         mfp.no_any_bonds = true;
         mfp.no_any_atoms_any_bonds = true;
         mfp.no_charge_bit = false;
         mfp.process();
         for (int k = 0; k < LAYOUT.ord; k++)
            ord[k] |= mfp.get()[k];
         for (int k = 0; k < LAYOUT.sim; k++)
            sim[k] |= mfp.getSim()[k];
      }
   }
} // namespace

TEST(ReactionFingerprintTest, LoneCarbonReactant)
{
   Reaction rxn;
   addSmiles(rxn, R, "C");
   Bits fp = fingerprint(rxn, "full");
   ASSERT_EQ(534u, fp.size());

   // These positions start after the three extra bytes. Counted from byte 0, as in the last check,
   // the three bits are 597, 931 and 3538.
   EXPECT_EQ((std::vector<int>{573, 907}), setBits(fp, 3, 203));
   EXPECT_EQ((std::vector<int>{290}), setBits(fp, 406, 470));
   // nothing else anywhere: no extra, any or tautomer bits, no products
   EXPECT_EQ((std::vector<int>{8 * 3 + 573, 8 * 3 + 907, 8 * 406 + 290}), setBits(fp, 0, 534));
}

TEST(ReactionFingerprintTest, EmptyReactionFromAUsedBuffer)
{
   Reaction carbon;
   addSmiles(carbon, R, "C");
   // The result is dropped on purpose: memory released here may reach the next builder with bits
   // still set, and the empty reaction must give zeros all the same.
   fingerprint(carbon, "full");

   Reaction empty;
   Bits fp = fingerprint(empty, "full");
   EXPECT_EQ(Bits(534, 0), fp);

   const MoleculeFingerprintParameters plain = {false, 25, 15, 10, 8};
   EXPECT_EQ(Bits(528, 0), fingerprint(empty, "full", false, plain));

   // the same builder twice starts from zero
   ReactionFingerprintBuilder builder(carbon, PARAMS);
   builder.process();
   builder.process();
   EXPECT_EQ(3u, setBits(Bits(builder.get(), builder.get() + 534), 0, 534).size());
}

TEST(ReactionFingerprintTest, SidesRolesAndOrder)
{
   // backward exchanges the sides of forward. reordered and with_catalyst must equal forward byte
   // for byte, as neither the order of adding nor a catalyst may leave a trace.
   Reaction forward, backward, reordered, with_catalyst, twice;
   addSmiles(forward, R, "CCO");
   addSmiles(forward, R, "c1ccccc1N");
   addSmiles(forward, P, "CC(=O)Nc1ccccc1");

   addSmiles(backward, P, "c1ccccc1N");
   addSmiles(backward, R, "CC(=O)Nc1ccccc1");
   addSmiles(backward, P, "CCO");

   addSmiles(reordered, R, "c1ccccc1N");
   addSmiles(reordered, P, "CC(=O)Nc1ccccc1");
   addSmiles(reordered, R, "CCO");

   addSmiles(with_catalyst, C, "[Pd]");
   addSmiles(with_catalyst, R, "CCO");
   addSmiles(with_catalyst, C, "ClCCl");
   addSmiles(with_catalyst, R, "c1ccccc1N");
   addSmiles(with_catalyst, P, "CC(=O)Nc1ccccc1");

   for (const char *type : {"full", "sub", "sim"})
   {
      Bits f = fingerprint(forward, type);
      Bits b = fingerprint(backward, type);
      EXPECT_EQ(f, fingerprint(reordered, type)) << type;
      EXPECT_EQ(f, fingerprint(with_catalyst, type)) << type;

      // swapped roles swap the first and second, and the third and fourth blocks
      EXPECT_EQ(setBits(f, LAYOUT.r_ord(), LAYOUT.p_ord()), setBits(b, LAYOUT.p_ord(), LAYOUT.r_sim())) << type;
      EXPECT_EQ(setBits(f, LAYOUT.p_ord(), LAYOUT.r_sim()), setBits(b, LAYOUT.r_ord(), LAYOUT.p_ord())) << type;
      EXPECT_EQ(setBits(f, LAYOUT.r_sim(), LAYOUT.p_sim()), setBits(b, LAYOUT.p_sim(), LAYOUT.total())) << type;
      EXPECT_EQ(setBits(f, LAYOUT.p_sim(), LAYOUT.total()), setBits(b, LAYOUT.r_sim(), LAYOUT.p_sim())) << type;
   }

   // the same fragment in two reactants sets its bits once
   Reaction one, two;
   addSmiles(one, P, "CCO");
   addSmiles(two, P, "CCO");
   addSmiles(two, P, "OCC");
   EXPECT_EQ(fingerprint(one, "full"), fingerprint(two, "full"));
}

TEST(ReactionFingerprintTest, TypeWords)
{
   Reaction rxn;
   addSmiles(rxn, R, "CC(=O)O");
   addSmiles(rxn, P, "CC(=O)OC");

   struct Case
   {
      // A null word selects the same parts as "sim", and letter case makes no difference.
      const char *type;
      bool ordinary, similarity;
   } cases[] = {
       {nullptr, false, true}, {"", false, true}, {"sim", false, true}, {"SIM", false, true},
       {"sub", true, false},   {"Sub", true, false}, {"full", true, true}, {"FULL", true, true},
   };
   Bits full = fingerprint(rxn, "full");
   for (const Case &c : cases)
   {
      Bits fp = fingerprint(rxn, c.type);
      std::string name = c.type == nullptr ? "(null)" : c.type;
      EXPECT_EQ(c.ordinary, !setBits(fp, 0, LAYOUT.r_sim()).empty()) << name;
      EXPECT_EQ(c.similarity, !setBits(fp, LAYOUT.r_sim(), LAYOUT.total()).empty()) << name;
      if (c.ordinary)
      {
         // A part that is present must equal the same part of "full", not merely hold some bits.
         EXPECT_EQ(setBits(full, 0, LAYOUT.r_sim()), setBits(fp, 0, LAYOUT.r_sim())) << name;
      }
      if (c.similarity)
      {
         EXPECT_EQ(setBits(full, LAYOUT.r_sim(), LAYOUT.total()), setBits(fp, LAYOUT.r_sim(), LAYOUT.total()))
             << name;
      }
   }

   ReactionFingerprintBuilder builder(rxn, PARAMS);
   EXPECT_EQ("fingerprint builder: there can not be 'full' fingerprint of a query reaction",
             messageOf<ReactionFingerprintBuilder::Error>([&] { builder.parseFingerprintType("full", true); }));
   // The refused call has still stored its query argument and left the three switches off. The
   // second refusal likewise leaves for_query false, so a failed parse does change the builder.
   EXPECT_TRUE(builder.for_query);
   EXPECT_FALSE(builder.no_ordinary || builder.no_similarity || builder.no_extra_bits);
   EXPECT_EQ("fingerprint builder: unknown molecule fingerprint type: sub-tau",
             messageOf<ReactionFingerprintBuilder::Error>([&] { builder.parseFingerprintType("sub-tau", false); }));
   EXPECT_FALSE(builder.for_query);
}

TEST(ReactionFingerprintTest, SidesAreTheOrOfMoleculeFingerprints)
{
   std::vector<std::string> smiles = corpus(300);
   // The test must stop here on a short list, since the draws below take a remainder by its size.
   ASSERT_EQ(300u, smiles.size());
   std::mt19937 rng(109);

   for (int round = 0; round < 40; round++)
   {
      Reaction rxn;
      int n = 1 + (int)(rng() % 5);
      // The shift gives 1, 2 or 4, so it relies on the role constants having these values. A side
      // may stay empty, and its blocks are then compared with zeros.
      for (int i = 0; i < n; i++)
         addSmiles(rxn, 1 << (rng() % 3), smiles[rng() % smiles.size()]);
      rxn.aromatize();

      for (const char *type : {"full", "sub", "sim"})
      {
         Bits fp = fingerprint(rxn, type);
         Bits ord, sim;
         orOfMolecules(rxn, R, type, false, ord, sim);
         EXPECT_EQ(ord, Bits(fp.begin() + LAYOUT.r_ord(), fp.begin() + LAYOUT.p_ord())) << type << round;
         EXPECT_EQ(sim, Bits(fp.begin() + LAYOUT.r_sim(), fp.begin() + LAYOUT.p_sim())) << type << round;
         orOfMolecules(rxn, P, type, false, ord, sim);
         EXPECT_EQ(ord, Bits(fp.begin() + LAYOUT.p_ord(), fp.begin() + LAYOUT.r_sim())) << type << round;
         EXPECT_EQ(sim, Bits(fp.begin() + LAYOUT.p_sim(), fp.end())) << type << round;
      }
   }
}

TEST(ReactionFingerprintTest, QueryScreensTheReactionsItMatches)
{
   QueryReaction query;
   addSmarts(query, R, "C(=O)O");
   addSmarts(query, P, "C(=O)OC");
   query.aromatize();

   Reaction target;
   addSmiles(target, R, "CC(=O)O");
   addSmiles(target, R, "CO");
   addSmiles(target, P, "CC(=O)OC");
   target.aromatize();

   Bits q = fingerprint(query, "sub", true);
   Bits t = fingerprint(target, "sub");
   EXPECT_EQ(Bits(2 * LAYOUT.sim, 0), Bits(q.begin() + LAYOUT.r_sim(), q.end()));
   // Without this, the subset check below would also pass for a query that sets no bits.
   EXPECT_FALSE(setBits(q, 0, LAYOUT.r_sim()).empty());
   // A screen drops reactions that lack a query bit, so a true match must have them all. Further
   // target bits, such as those from the CO reactant, do no harm: 0110 and 0111 give 0110 again.
   for (size_t k = 0; k < q.size(); k++)
      EXPECT_EQ(q[k], q[k] & t[k]) << "byte " << k;

   Bits ord, sim;
   orOfMolecules(query, P, "sub", true, ord, sim);
   EXPECT_EQ(ord, Bits(q.begin() + LAYOUT.p_ord(), q.begin() + LAYOUT.r_sim()));
}
