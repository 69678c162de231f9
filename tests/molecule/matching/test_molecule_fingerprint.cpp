/*
 * Tests the fingerprint builder bit by bit. Small structures are turned into fingerprints, whose
 * blocks are compared with fixed bit positions or with those that fingerprintSetBits() yields for
 * known hashes. Other tests use the fingerprint as a screen: the bits of a query, and the clauses
 * built with screen_alternatives, must hold for targets it matches. The rest pins down the byte
 * layout, the type words and the errors. A builder gets its type word and switches first, then
 * process(), and only then are its blocks read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/exception.h"
#include "fingerprint_clauses.h"
#include "matching_test_helpers.h"
#include "molecule/matching/molecule_fingerprint.h"

using namespace tavrel;
using tavrel_test::molecule;
using tavrel_test::query;

namespace
{
   // the index's sizes
   const MoleculeFingerprintParameters INDEX_PARAMS = {true, 25, 15, 10, 8};

   // Lists the set bits in ascending order, counting from the lowest bit of each byte: bit 573 is
   // bit 5 of byte 71. Sizes are in words of 8 bytes, so a block of 25 has 1600 bits.
   std::vector<int> setBits(const unsigned char *block, int size_words)
   {
      std::vector<int> res;
      for (int b = 0; b < 64 * size_words; b++)
         if (block[b / 8] & (1 << (b % 8)))
            res.push_back(b);
      return res;
   }

   // Gives the bits a block should hold for pairs of hash and bit count. All pairs go into one
   // block, so a position shared by two hashes appears once.
   std::vector<int> generated(std::initializer_list<std::pair<uint32_t, int>> hashes, int size_words)
   {
      std::vector<unsigned char> block(8 * size_words, 0);
      for (auto &h : hashes)
         fingerprintSetBits(h.first, block.data(), size_words, h.second);
      return setBits(block.data(), size_words);
   }

   struct Blocks
   {
      std::vector<int> extra, ord, sim, tau, any;
      int sim_count;
   };

   Blocks build(BaseMolecule &mol, const char *type, bool for_query, bool no_charge_bit = false,
                const MoleculeFingerprintParameters &params = INDEX_PARAMS)
   {
      MoleculeFingerprintBuilder builder(mol, params);
      builder.parseFingerprintType(type, for_query);
      // Joined by OR after the word is parsed, so that a word which drops the charge bit itself,
      // such as "sub-res", is not overruled.
      builder.no_charge_bit = builder.no_charge_bit || no_charge_bit;
      builder.process();
      Blocks b;
      if (params.extra_bits)
         b.extra = {builder.get()[0], builder.get()[1], builder.get()[2]};
      b.ord = setBits(builder.getOrd(), params.ord_size);
      b.sim = setBits(builder.getSim(), params.sim_size);
      b.tau = setBits(builder.getTau(), params.tau_size);
      b.any = setBits(builder.getAny(), params.any_size);
      b.sim_count = builder.countBits_Sim();
      return b;
   }

   // Finds x with a * x = 1 modulo 2^32, which exists only for odd a. An odd a is its own inverse
   // in the lowest 3 bits, and the rounds raise that to 6, 12, 24 and 48 bits, so five rounds
   // cover all 32.
   uint32_t inverseOdd(uint32_t a)
   {
      uint32_t x = a; // Newton's iteration doubles the correct low bits
      for (int i = 0; i < 5; i++)
         x *= 2 - a * x;
      return x;
   }
} // namespace

TEST(MoleculeFingerprint, LoneCarbonBits)
{
   auto methane = molecule("C");
   MoleculeFingerprintBuilder builder(*methane, INDEX_PARAMS);
   builder.process();
   // Fixes the layout: 3 extra bytes, then the ordinary block, with the any block ending the 3 + 8
   // * (25 + 15 + 10 + 8) = 467 bytes.
   EXPECT_EQ(builder.getOrd() - builder.get(), 3);
   EXPECT_EQ(builder.getAny() - builder.get() + 8 * 15, 467);

   Blocks t = build(*methane, "full", false);
   EXPECT_EQ(t.extra, (std::vector<int>{0, 0, 0}));
   // The first step on hash 41159 gives 41159 * 0x08088405 + 1 = 2434908132 modulo 2^32, or 0.5669
   // of the 32-bit range. The same share of 1600, 512, 960 and 640 bits is 907, 290, 544 and 362,
   // one bit in each of the four blocks.
   EXPECT_EQ(t.ord, (std::vector<int>{573, 907}));
   EXPECT_EQ(t.sim, (std::vector<int>{290}));
   EXPECT_EQ(t.any, (std::vector<int>{88, 343, 544, 873}));
   EXPECT_EQ(t.tau, (std::vector<int>{58, 229, 362, 582}));
   EXPECT_EQ(t.sim_count, 1);
   // full and atoms-only hash 41159, bonds-only and topology-only 29
   EXPECT_EQ(t.ord, generated({{41159, 2}}, 25));
   EXPECT_EQ(t.any, generated({{41159, 2}, {29, 2}}, 15));
   EXPECT_EQ(t.tau, generated({{41159, 2}, {29, 2}}, 10));

   auto as_query = query("C");
   Blocks q = build(*as_query, "sub", true);
   EXPECT_EQ(q.ord, (std::vector<int>{573, 907}));
   // The word "sub" leaves the any block switched on, so its being empty comes from how the lone
   // atom of a query is handled.
   EXPECT_TRUE(q.any.empty() && q.sim.empty() && q.tau.empty());
   EXPECT_EQ(q.extra, (std::vector<int>{0, 0, 0}));
}

TEST(MoleculeFingerprint, BondFragmentsAndBitCounts)
{
   // C-C: one distinct code in 2 atoms, k = 5; C-O: two codes, k = 2
   auto ethane = molecule("CC");
   // Both carbons give the same hash, so the second adds no bits.
   EXPECT_EQ(build(*ethane, "full", false).ord, generated({{41159, 2}, {1385659602u, 5}}, 25));
   auto methanol = molecule("CO");
   EXPECT_EQ(build(*methanol, "full", false).ord, generated({{41159, 2}, {54885, 2}, {1768768856u, 2}}, 25));
}

TEST(MoleculeFingerprint, GeneratorStaysInsideItsBlock)
{
   // the hash whose first step gives x = 0xFFFFFFFF
   uint32_t h = (0xFFFFFFFFu - 1u) * inverseOdd(0x08088405u);
   ASSERT_EQ(h * 0x08088405u + 1u, 0xFFFFFFFFu);
   for (int size : {1, 3, 25})
   {
      // The block sits between two guard bytes. The largest value must scale to the last bit, 63
      // for one word and 1599 for 25; one position further would be the lowest bit of the guard
      // byte behind.
      std::vector<unsigned char> buf(8 * size + 2, 0);
      fingerprintSetBits(h, buf.data() + 1, size, 1);
      EXPECT_EQ(setBits(buf.data() + 1, size), (std::vector<int>{64 * size - 1})) << size;
      EXPECT_EQ(buf[0], 0);
      EXPECT_EQ(buf[8 * size + 1], 0);
   }
}

TEST(MoleculeFingerprint, ExtraBits)
{
   struct Case
   {
      const char *text;
      bool is_query;
      bool no_charge_bit;
      std::vector<int> extra;
   };
   // Named strings, because the table keeps bare pointers from c_str() that must stay valid while
   // the rows are read.
   const std::string c13(13, 'C'), c14(14, 'C'), c17(17, 'C'), c20(20, 'C');
   // A count bit is set once its limit is reached, and higher counts keep the lower bits: 14
   // carbons give 1, 17 give 3 and 20 give 7. Two nitrogens set 8 and a third adds 16. In the
   // second byte chlorine, bromine and iodine are counted together, as are silicon and selenium.
   // One carbon-13 does not set the isotope bit but two do, and deuterium is not counted.
   const Case cases[] = {
       {c13.c_str(), false, false, {0, 0, 0}},
       {c14.c_str(), false, false, {1, 0, 0}},
       {c17.c_str(), false, false, {3, 0, 0}},
       {c20.c_str(), false, false, {7, 0, 0}},
       {"NCN", false, false, {8, 0, 0}},
       {"NC(N)N", false, false, {8 | 16, 0, 0}},
       {"OC(O)C(O)O", false, false, {32, 0, 0}},
       {"OC(O)C(O)(O)O", false, false, {32 | 64, 0, 0}},
       {"CP", false, false, {128, 0, 0}},
       {"CS", false, false, {0, 1, 0}},
       {"SCS", false, false, {0, 1 | 2, 0}},
       {"ClCCl", false, false, {0, 4, 0}},
       {"ClC(Br)I", false, false, {0, 4 | 8, 0}},
       {"C[Si]", false, false, {0, 16, 0}},
       {"[Si][Se]", false, false, {0, 16 | 32, 0}},
       {"C[N+](C)(C)C", false, false, {0, 64, 0}},
       {"C[N+](C)(C)C", false, true, {0, 0, 0}},
       {"[13CH4]", false, false, {0, 0, 0}},
       {"[13CH3][13CH3]", false, false, {0, 128, 0}},
       {"[2H]C([2H])([2H])[2H]", false, false, {0, 0, 0}},
       {"[#6]", true, false, {0, 0, 0}},
       {"[N+]", true, false, {0, 64, 0}},
   };
   for (const Case &c : cases)
   {
      std::unique_ptr<BaseMolecule> mol;
      if (c.is_query)
         mol = query(c.text, true);
      else
         mol = molecule(c.text);
      EXPECT_EQ(build(*mol, c.is_query ? "sub" : "full", c.is_query, c.no_charge_bit).extra, c.extra) << c.text;
   }
   // An open charge reads as -100. It is not zero, yet it must not set the charge bit, as the
   // "[#6]" row above checks.
   EXPECT_EQ(query("[#6]", true)->getAtomCharge(0), -100);
}

TEST(MoleculeFingerprint, SimilarityBlockTakesSmallRingsAndTrees)
{
   auto sim = [](const char *smiles) { return build(*molecule(smiles), "full", false); };
   Blocks pentane = sim("CCCCC"), hexane = sim("CCCCCC"), cyclohexane = sim("C1CCCCC1"),
          cycloheptane = sim("C1CCCCCC1");
   // a tree of 6 atoms adds nothing, a 6-ring one bit, a 7-ring nothing
   EXPECT_EQ(hexane.sim, pentane.sim);
   // Chains of up to 5 atoms in cyclohexane are the same as in pentane, which leaves the ring
   // itself as the one extra bit.
   EXPECT_EQ(cyclohexane.sim_count, pentane.sim_count + 1);
   EXPECT_EQ(cycloheptane.sim, pentane.sim);
   // the ordinary block does see the larger fragments
   EXPECT_NE(hexane.ord, pentane.ord);
   EXPECT_NE(cycloheptane.ord, hexane.ord);

   for (const char *smiles : {"C1CCCCC1", "c1ccc2ccccc2c1CCCCCCO", "C1CCCCCCC1"})
   {
      auto mol = molecule(smiles);
      mol->aromatize();
      // Switching the other blocks off must not change which fragments reach the similarity block.
      Blocks full = build(*mol, "full", false), sim_only = build(*mol, "sim", false);
      EXPECT_EQ(full.sim, sim_only.sim) << smiles;
      EXPECT_EQ(full.sim_count, sim_only.sim_count) << smiles;
      EXPECT_TRUE(sim_only.ord.empty() && sim_only.any.empty() && sim_only.tau.empty());
   }
}

TEST(MoleculeFingerprint, UnknownQueryAtomsAndBonds)
{
   // an atom of no single element stays out of the full and atoms-only hashes
   auto open_atom = query("[#6,#7]C", true);
   ASSERT_EQ(open_atom->getAtomNumber(0), -1);
   Blocks q = build(*open_atom, "sub", true);
   EXPECT_EQ(q.ord, generated({{41159, 2}}, 25));
   EXPECT_FALSE(q.any.empty());

   // a Kekule bond left open to aromaticity stays out of the full and bonds-only hashes
   auto kekule = query("[#6]1=[#6]-[#6]=[#6]-[#6]=[#6,#7]-1", true);
   kekule->aromatize();
   // Confirms the setup: each ring bond may be aromatic yet still reports an order of its own,
   // neither aromatic nor unknown. The missing bond hashes below are therefore due to the
   // openness, not to an unknown order.
   for (int e = kekule->edgeBegin(); e != kekule->edgeEnd(); e = kekule->edgeNext(e))
   {
      ASSERT_TRUE(kekule->aromaticity.canBeAromatic(e)) << e;
      ASSERT_NE(kekule->getBondOrder(e), AROMATIC_BOND_ORDER) << e;
      ASSERT_NE(kekule->getBondOrder(e), -1) << e;
   }
   Blocks k = build(*kekule, "sub", true);
   EXPECT_EQ(k.ord, generated({{41159, 2}}, 25));
   EXPECT_FALSE(k.any.empty());

   // both still screen in their targets
   struct Pair
   {
      Blocks query;
      const char *target;
   };
   // Both elements the list allows, and both ways of writing benzene, must carry the query's any
   // bits; a missing bit would screen out a real hit.
   for (const Pair &p : {Pair{q, "NC"}, Pair{q, "CC"}, Pair{k, "c1ccccc1"}, Pair{k, "C1=CC=CC=C1"}})
   {
      auto t = molecule(p.target);
      t->aromatize();
      Blocks tb = build(*t, "sub", false);
      for (int b : p.query.any)
         EXPECT_TRUE(std::find(tb.any.begin(), tb.any.end(), b) != tb.any.end()) << p.target << " any " << b;
   }
}

namespace
{
   struct Screen
   {
      std::vector<unsigned char> fp;
      std::vector<int> clauses;
   };

   // The "sub" screen of a SMARTS query, with or without alternatives.
   Screen screenOf(const char *smarts, bool alternatives)
   {
      auto q = query(smarts, true);
      q->optimize();
      MoleculeFingerprintBuilder builder(*q, INDEX_PARAMS);
      builder.parseFingerprintType("sub", true);
      builder.screen_alternatives = alternatives;
      builder.process();
      const int size = 3 + 8 * (25 + 15 + 10 + 8);
      Screen s;
      // Copied out because the builder that holds the bytes ends with this function.
      s.fp.assign(builder.get(), builder.get() + size);
      for (int i = 0; i < builder.getClauses().size(); i++)
         s.clauses.push_back(builder.getClauses()[i]);
      return s;
   }

   // Aromatized first, so that the rings have the bond type an aromatic query asks for.
   std::vector<unsigned char> targetFp(const char *smiles)
   {
      auto t = molecule(smiles);
      t->aromatize();
      MoleculeFingerprintBuilder builder(*t, INDEX_PARAMS);
      builder.parseFingerprintType("sub", false);
      builder.process();
      return std::vector<unsigned char>(builder.get(), builder.get() + 3 + 8 * (25 + 15 + 10 + 8));
   }

   // True when each bit of small is also set in big. The loop runs over small, which therefore
   // must not be the longer one.
   bool contains(const std::vector<unsigned char> &big, const std::vector<unsigned char> &small)
   {
      for (size_t i = 0; i < small.size(); i++)
         if ((small[i] & ~big[i]) != 0)
            return false;
      return true;
   }

   bool clausesHold(const std::vector<int> &c, const std::vector<unsigned char> &fp)
   {
      return tavrel_test::clausesPass(c.data(), (int)c.size(), fp.data());
   }
} // namespace

TEST(MoleculeFingerprint, AlternativesScreenWhatEveryMatchSets)
{
   // off by default: the fingerprint of the plain rules, no clauses
   Screen plain = screenOf("c1[o,s]ncn1", false);
   EXPECT_TRUE(plain.clauses.empty());
   Screen alt = screenOf("c1[o,s]ncn1", true);
   EXPECT_TRUE(contains(alt.fp, plain.fp));
   ASSERT_FALSE(alt.clauses.empty());

   // each form of a list atom is a target the query matches: its fingerprint holds the query's bits and
   // passes every clause; a ring of the other order of atoms passes neither the clauses nor the bits
   for (const char *hit : {"Cc1ncon1", "Cc1ncsn1", "c1ccc(cc1)-c1ncon1"})
   {
      std::vector<unsigned char> t = targetFp(hit);
      EXPECT_TRUE(contains(t, alt.fp)) << hit;
      EXPECT_TRUE(clausesHold(alt.clauses, t)) << hit;
   }
   std::vector<unsigned char> other = targetFp("Cc1nnco1");
   // Bits and clauses are asserted together, since failing either is enough to drop a target.
   EXPECT_FALSE(contains(other, alt.fp) && clausesHold(alt.clauses, other));

   // a bond between aliphatic atoms can't be aromatic: single-or-aromatic is single, hashed as one
   EXPECT_EQ(screenOf("[C]-,:[C]", true).fp, screenOf("[C]-[C]", false).fp);
   // Without alternatives the two fingerprints differ, which shows that the equality above comes
   // from the switch.
   EXPECT_NE(screenOf("[C]-,:[C]", false).fp, screenOf("[C]-[C]", false).fp);
   // between aromatic atoms it stays open: the form with the single bond is a target too
   Screen open = screenOf("c-,:c", true);
   std::vector<unsigned char> biphenyl = targetFp("c1ccc(cc1)-c1ccccc1");
   EXPECT_TRUE(contains(biphenyl, open.fp) && clausesHold(open.clauses, biphenyl));

   // an OR of recursive atoms needs what both branches need: the carboxyl skeleton
   Screen acid = screenOf("[C;$(C(=O)[OH1]),$(C(=O)[O-])]", true);
   Screen skeleton = screenOf("C(=O)O", false);
   EXPECT_TRUE(contains(acid.fp, skeleton.fp));
   // The sodium ion can do no harm: a screen asks only for bits that must be present, and further
   // bits in the target are ignored.
   for (const char *hit : {"CC(=O)O", "CC(=O)[O-].[Na+]"})
   {
      std::vector<unsigned char> t = targetFp(hit);
      EXPECT_TRUE(contains(t, acid.fp) && clausesHold(acid.clauses, t)) << hit;
   }
   // a negated recursive atom needs nothing
   EXPECT_EQ(screenOf("[N;!$(NC=O)]", true).fp, screenOf("[N;!$(NC=O)]", false).fp);
   // an OR with a branch that needs nothing needs nothing
   EXPECT_EQ(screenOf("[C;$(C=O),N]", true).fp, screenOf("[C;$(C=O),N]", false).fp);
}

// With no atom other than hydrogen there is nothing to count or hash, so all 467 bytes stay zero
// although no block was switched off.
TEST(MoleculeFingerprint, EmptyAndHydrogenOnly)
{
   for (const char *smiles : {"", "[H][H]", "[H]"})
   {
      auto mol = molecule(smiles);
      MoleculeFingerprintBuilder builder(*mol, INDEX_PARAMS);
      builder.process();
      std::vector<unsigned char> zero(467, 0);
      EXPECT_EQ(memcmp(builder.get(), zero.data(), 467), 0) << smiles;
      EXPECT_EQ(builder.countBits_Sim(), 0);
   }
}

TEST(MoleculeFingerprint, OnlyExtraBytesWhenEveryBlockIsOff)
{
   auto mol = molecule("C[N+](C)(C)CCCCCCCCCCCCCCCCCCCCCC1=CC=CC=C1");
   MoleculeFingerprintBuilder builder(*mol, INDEX_PARAMS);
   builder.no_ordinary = builder.no_similarity = builder.no_tautomer = true;
   builder.no_any_atoms = builder.no_any_bonds = builder.no_any_atoms_any_bonds = true;
   builder.process();
   // More than 20 carbons give 1 + 2 + 4 = 7, while the single nitrogen stays below its limit of
   // two. Its charge gives the 64 in the next byte. These bytes are filled even with all the
   // hashed blocks off.
   EXPECT_EQ(builder.get()[0], 7);
   EXPECT_EQ(builder.get()[1], 64);
   for (int i = 2; i < 467; i++)
      ASSERT_EQ(builder.get()[i], 0) << i;
}

TEST(MoleculeFingerprint, TypeWords)
{
   auto mol = molecule("C");
   struct Case
   {
      const char *word;
      bool query;
      const char *error; // null: accepted
      // ordinary, similarity, tautomer, extra, charge, any atoms, any bonds, any topology switched off
      std::vector<bool> off;
   };
   // Case is ignored, and null and the empty word act as "sim". The word "sub-res" drops the
   // charge bit and the any-atoms hashes but keeps any bonds and topology. The two refused rows
   // leave all switches false, the state a builder has when no word is parsed.
   const Case cases[] = {
       {nullptr, false, nullptr, {1, 0, 1, 1, 0, 1, 1, 1}},
       {"", false, nullptr, {1, 0, 1, 1, 0, 1, 1, 1}},
       {"SIM", false, nullptr, {1, 0, 1, 1, 0, 1, 1, 1}},
       {"sub", true, nullptr, {0, 1, 1, 0, 0, 0, 0, 0}},
       {"sub-res", true, nullptr, {1, 1, 1, 0, 1, 1, 0, 0}},
       {"SUB-TAU", false, nullptr, {1, 1, 0, 0, 0, 1, 1, 1}},
       {"full", false, nullptr, {0, 0, 0, 0, 0, 0, 0, 0}},
       {"full", true, "fingerprint builder: there can not be 'full' fingerprint of a query molecule",
        {0, 0, 0, 0, 0, 0, 0, 0}},
       {"substructure", true, "fingerprint builder: unknown molecule fingerprint type: substructure",
        {0, 0, 0, 0, 0, 0, 0, 0}},
   };
   for (const Case &c : cases)
   {
      MoleculeFingerprintBuilder b(*mol, INDEX_PARAMS);
      try
      {
         b.parseFingerprintType(c.word, c.query);
         EXPECT_EQ(c.error, nullptr) << (c.word ? c.word : "null");
      }
      catch (MoleculeFingerprintBuilder::Error &e)
      {
         ASSERT_NE(c.error, nullptr) << e.message();
         EXPECT_STREQ(e.message(), c.error);
      }
      EXPECT_EQ(b.for_query, c.query);
      std::vector<bool> off = {b.no_ordinary,   b.no_similarity, b.no_tautomer,  b.no_extra_bits,
                               b.no_charge_bit, b.no_any_atoms,  b.no_any_bonds, b.no_any_atoms_any_bonds};
      EXPECT_EQ(off, c.off) << (c.word ? c.word : "null");
   }
}

TEST(MoleculeFingerprint, QueryRefusals)
{
   // the tautomer block of a target needs a plain molecule
   auto q = query("CC");
   // No type word is parsed, so the tautomer block is on, and its cast of the query to a plain
   // molecule fails.
   MoleculeFingerprintBuilder tau(*q, INDEX_PARAMS);
   try
   {
      tau.process();
      FAIL();
   }
   catch (Exception &e)
   {
      EXPECT_STREQ(e.message(), "molecule: casting to molecule is invalid");
   }

   // also at an aromatic bond
   auto benzene = molecule("c1ccccc1");
   MoleculeFingerprintBuilder aromatic(*benzene, INDEX_PARAMS);
   // The reverse case: for_query makes the builder treat a plain molecule as a query.
   aromatic.parseFingerprintType("sub", true);
   EXPECT_THROW(aromatic.process(), Exception);

   auto mol = molecule("CC");
   MoleculeFingerprintBuilder as_query(*mol, INDEX_PARAMS);
   as_query.parseFingerprintType("sub", true);
   try
   {
      as_query.process();
      FAIL();
   }
   catch (Exception &e)
   {
      EXPECT_STREQ(e.message(), "molecule: casting to query molecule is invalid");
   }
   // and runs again afterwards
   as_query.for_query = false;
   // Only for_query changed since the failed run. The result is exactly the bits of ethane, so
   // that run left nothing behind in the ordinary block.
   as_query.process();
   EXPECT_EQ(setBits(as_query.getOrd(), 25), generated({{41159, 2}, {1385659602u, 5}}, 25));
}
