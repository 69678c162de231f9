/*
 * Exercises the dearomatization matcher, which is asked to hold chosen bonds of an aromatic group
 * at order 1 or 2 and re-arranges the stored double-bond patterns to satisfy the demand. A
 * molecule is built from a Kekulé fixture, aromatized and enumerated into a store, and a matcher
 * then works on that store and molecule. The hand-written cases pin down refusals, releases and
 * conflicts on small rings. The randomized case compares each answer with a brute-force list of
 * perfect matchings, where bit i of a mask stands for position i in the group's bond list and a
 * set bit means double.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/bitarray.h"
#include "molecule/kekule_fixtures.h"
#include "molecule/molecule.h"
#include "molecule/molecule_arom.h"
#include "molecule/molecule_builders.h"
#include "molecule/molecule_dearom.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::alternating;
using tavrel_test::buildKekule;
using tavrel_test::kekuleRing;
using tavrel_test::KekuleStructure;
using tavrel_test::azulene;
using tavrel_test::benzene;
using tavrel_test::imidazole;
using tavrel_test::purine;

namespace
{
   // Reads the active forms, which the interface keeps to itself.
   class MatcherProbe : public DearomatizationMatcher
   {
   public:
      using DearomatizationMatcher::DearomatizationMatcher;

      // The result indexes the group's stored forms, so it can be passed straight to
      // getGroupDearomatization.
      int activeForm(int group)
      {
         return _groupExInfo[group].active_form;
      }
   };

   // The new carbon gets atom index 6, after ring atoms 0 to 5, and its single bond is added after
   // the six ring bonds. NothingToFix relies on that order when it addresses the methyl bond as
   // edge 6.
   KekuleStructure toluene()
   {
      KekuleStructure kek = benzene();
      kek.name = "toluene";
      kek.atom(6);
      kek.bond(0, 6, 1);
      return kek;
   }

   // Fused groups small enough for brute force over their matchings.
   std::vector<KekuleStructure> fusedGroups()
   {
      return {benzene(),
              tavrel_test::benzenoid("naphthalene", {{0, 0}, {1, 0}}),
              tavrel_test::benzenoid("phenanthrene", {{0, 0}, {1, 0}, {1, 1}}),
              tavrel_test::benzenoid("pyrene", {{0, 0}, {1, 0}, {0, 1}, {1, -1}}),
              azulene(),
              imidazole(),
              purine()};
   }

   struct Target
   {
      Molecule mol;
      DearomatizationsStorage store;

      // The order matters: enumeration looks for aromatic bonds, and the fixture supplies only
      // single and double ones until aromatizeBonds has run.
      explicit Target(const KekuleStructure &kek)
      {
         buildKekule(mol, kek);
         MoleculeAromatizer::aromatizeBonds(mol);
         Dearomatizer(mol, nullptr).enumerateDearomatizations(store);
      }
   };

   // Packs a form into an integer so that forms can be compared, flipped with XOR and kept in
   // sets. The count must not exceed 64, or the shift leaves the width of the mask.
   unsigned long long formMask(const byte *form, int count)
   {
      unsigned long long m = 0;
      for (int i = 0; i < count; i++)
         if (bitGetBit(form, i))
            m |= 1ull << i;
      return m;
   }

   // Every perfect matching over the group's bonds of exactly the atoms that
   // some stored form covers.
   std::vector<unsigned long long> sameCoverMatchings(Molecule &mol, DearomatizationsStorage &store, int g)
   {
      int n = store.getGroupBondsCount(g);
      const int *bonds = store.getGroupBonds(g);
      std::vector<unsigned long long> result;
      for (int k = 0; k < store.getGroupDearomatizationsCount(g); k++)
      {
         unsigned long long form = formMask(store.getGroupDearomatization(g, k), n);
         // Atoms still waiting for a partner. The cover is taken from the form, not from the whole
         // group, because some rings leave an atom without a double bond: imidazole has five ring
         // atoms, and a matching covers an even number.
         std::set<int> left;
         for (int i = 0; i < n; i++)
            if (form & (1ull << i))
            {
               left.insert(mol.getEdge(bonds[i]).begin);
               left.insert(mol.getEdge(bonds[i]).end);
            }
         // Backtracking search. The lowest uncovered atom must be paired with some uncovered
         // neighbour, so branching only on its partners yields each matching once per form. Forms
         // with the same cover produce repeats, which do no harm because callers only test for
         // membership or existence.
         std::function<void(unsigned long long)> rec = [&](unsigned long long chosen) {
            if (left.empty())
            {
               result.push_back(chosen);
               return;
            }
            int v = *left.begin();
            left.erase(left.begin());
            for (int i = 0; i < n; i++)
            {
               const Edge &e = mol.getEdge(bonds[i]);
               int u = e.begin == v ? e.end : (e.end == v ? e.begin : -1);
               if (u < 0 || left.count(u) == 0)
                  continue;
               left.erase(u);
               rec(chosen | (1ull << i));
               left.insert(u);
            }
            // Restores the atom even when no partner was found, so the caller's loop sees the same
            // set as before the call.
            left.insert(v);
         };
         rec(0);
      }
      return result;
   }

   // An order maps to a bit by subtracting one: 1 wants a clear bit, 2 a set one. Matching 0b0101
   // agrees with {0: 2, 1: 1} but not with {1: 2}.
   bool agrees(unsigned long long matching, const std::map<int, int> &fixed)
   {
      for (auto &f : fixed)
         if (((matching >> f.first) & 1ull) != (unsigned long long)(f.second - 1))
            return false;
      return true;
   }
} // namespace

TEST(DearomatizationMatcherTest, NothingToFix)
{
   // no aromatic bonds at all
   Molecule plain;
   buildKekule(plain, kekuleRing("cyclohexane", {6, 6, 6, 6, 6, 6}, std::vector<int>(6, 1)));
   DearomatizationsStorage empty;
   Dearomatizer(plain, nullptr).enumerateDearomatizations(empty);
   DearomatizationMatcher none(empty, plain, nullptr);
   EXPECT_FALSE(none.isAbleToFixBond(0, 1));
   EXPECT_FALSE(none.fixBond(0, 1));
   none.unfixBond(0);

   // the methyl bond of toluene and an order of 3
   Target t(toluene());
   DearomatizationMatcher matcher(t.store, t.mol, nullptr);
   // Edge 6 is refused because it is not aromatic, whereas edge 0 is a ring bond and is refused
   // only for its order of 3.
   int methyl = 6;
   ASSERT_NE(AROMATIC_BOND_ORDER, t.mol.getBondOrder(methyl));
   EXPECT_FALSE(matcher.isAbleToFixBond(methyl, 1));
   EXPECT_FALSE(matcher.fixBond(methyl, 1));
   EXPECT_FALSE(matcher.isAbleToFixBond(0, 3));
   EXPECT_FALSE(matcher.fixBond(0, 3));
   matcher.unfixBond(methyl);
}

TEST(DearomatizationMatcherTest, BenzeneFlipSequence)
{
   Target t(benzene());
   // Benzene has two Kekulé structures but one stored form; the other is reached by flipping that
   // form.
   ASSERT_EQ(1, t.store.getGroupDearomatizationsCount(0));
   const int *bonds = t.store.getGroupBonds(0);
   const byte *form = t.store.getGroupDearomatization(0, 0);
   int single = bitGetBit(form, 0) ? 1 : 0; // position of a single bond
   int single_bond = bonds[single];
   // a bond next to it: shares the end atom
   int neighbour = -1;
   for (int j = 0; j < 6; j++)
   {
      const Edge &a = t.mol.getEdge(single_bond), &b = t.mol.getEdge(bonds[j]);
      if (bonds[j] != single_bond && (b.begin == a.begin || b.end == a.begin || b.begin == a.end || b.end == a.end))
         neighbour = bonds[j];
   }
   ASSERT_NE(-1, neighbour);

   unsigned long long before = formMask(form, 6);
   DearomatizationMatcher matcher(t.store, t.mol, nullptr);
   // The query itself rewrites the stored form, which is why the same pointer shows new bits
   // below. A mask of 0x15 would become 0x2A.
   EXPECT_TRUE(matcher.isAbleToFixBond(single_bond, 2));
   // the six-ring flipped in place
   EXPECT_EQ(before ^ 0x3Full, formMask(form, 6));
   EXPECT_TRUE(matcher.fixBond(single_bond, 2));

   // The neighbour shares an atom with a bond now held double, and an atom can take part in only
   // one double bond.
   EXPECT_FALSE(matcher.isAbleToFixBond(neighbour, 2));
   EXPECT_TRUE(matcher.isAbleToFixBond(neighbour, 1));

   // asking the fixed bond for the other order keeps the fix
   EXPECT_FALSE(matcher.isAbleToFixBond(single_bond, 1));
   EXPECT_FALSE(matcher.fixBond(single_bond, 1));
   EXPECT_TRUE(matcher.isAbleToFixBond(single_bond, 2));
   EXPECT_TRUE(matcher.fixBond(single_bond, 2));
   EXPECT_FALSE(matcher.isAbleToFixBond(neighbour, 2));

   // released: the neighbour may flip again
   matcher.unfixBond(single_bond);
   EXPECT_TRUE(matcher.isAbleToFixBond(neighbour, 2));
   EXPECT_TRUE(matcher.fixBond(neighbour, 2));
   EXPECT_FALSE(matcher.isAbleToFixBond(single_bond, 2));

   // releasing a bond never fixed changes nothing
   matcher.unfixBond(bonds[(single + 3) % 6]);
   EXPECT_FALSE(matcher.isAbleToFixBond(single_bond, 2));
}

TEST(DearomatizationMatcherTest, ConflictingDemandKeepsTheFirst)
{
   // naphthalene: the shared bond double forces both outer bonds at its
   // ends single
   Target t(tavrel_test::benzenoid("naphthalene", {{0, 0}, {1, 0}}));
   int shared = -1;
   // Only the two fusion atoms have three neighbours, so the bond joining them is the shared one.
   for (int e = t.mol.edgeBegin(); e != t.mol.edgeEnd(); e = t.mol.edgeNext(e))
      if (t.mol.getVertex(t.mol.getEdge(e).begin).degree() == 3 && t.mol.getVertex(t.mol.getEdge(e).end).degree() == 3)
         shared = e;
   ASSERT_NE(-1, shared);
   int outer = -1;
   const Vertex &v = t.mol.getVertex(t.mol.getEdge(shared).begin);
   for (int i = v.neiBegin(); i != v.neiEnd(); i = v.neiNext(i))
      if (v.neiEdge(i) != shared)
         outer = v.neiEdge(i);

   DearomatizationMatcher matcher(t.store, t.mol, nullptr);
   // Of naphthalene's three Kekulé structures just one has the shared bond double, so this single
   // fix settles the order of all the other bonds.
   ASSERT_TRUE(matcher.fixBond(shared, 2));
   EXPECT_FALSE(matcher.isAbleToFixBond(outer, 2));
   EXPECT_FALSE(matcher.fixBond(outer, 2));
   EXPECT_TRUE(matcher.isAbleToFixBond(outer, 1));
   EXPECT_FALSE(matcher.isAbleToFixBond(shared, 1));
}

// Random demands on small fused groups: a demand succeeds exactly when some
// perfect matching that covers the same atoms as a stored form agrees with
// every fixed bond and the demand; after each success the active form
// agrees with all fixed bonds.
TEST(DearomatizationMatcherTest, RandomDemandsAgainstBruteForce)
{
   // The constant seed makes a failure repeatable with the same standard library.
   std::mt19937 rng(5);
   for (const KekuleStructure &kek : fusedGroups())
   {
      SCOPED_TRACE(kek.name);
      Target t(kek);
      ASSERT_EQ(1, t.store.getGroupsCount());
      int n = t.store.getGroupBondsCount(0);
      ASSERT_LE(n, 60);
      std::vector<int> bonds(t.store.getGroupBonds(0), t.store.getGroupBonds(0) + n);
      // Computed once, before any matcher touches the store, so it stays a fixed reference while
      // flips change the forms.
      std::vector<unsigned long long> witnesses = sameCoverMatchings(t.mol, t.store, 0);
      ASSERT_FALSE(witnesses.empty());

      for (int round = 0; round < 20; round++)
      {
         // Each round starts with no fixed bonds, but the store carries over, so later rounds
         // begin from forms that earlier ones may have flipped.
         MatcherProbe matcher(t.store, t.mol, nullptr);
         std::map<int, int> fixed; // position -> order
         for (int step = 0; step < 40; step++)
         {
            int pos = std::uniform_int_distribution<int>(0, n - 1)(rng);
            int action = std::uniform_int_distribution<int>(0, 3)(rng);
            // Action 0 releases the bond if it is fixed; on a free bond it falls through to a new
            // demand.
            if (action == 0 && fixed.count(pos))
            {
               matcher.unfixBond(bonds[pos]);
               fixed.erase(pos);
               continue;
            }
            if (fixed.count(pos))
               continue;
            int order = std::uniform_int_distribution<int>(1, 2)(rng);
            // The demand is tried on a copy, so a refusal leaves the model unchanged. Later steps
            // then show whether the matcher kept its earlier fixes as well.
            std::map<int, int> wanted = fixed;
            wanted[pos] = order;
            bool expected = false;
            for (unsigned long long m : witnesses)
               expected = expected || agrees(m, wanted);

            // Action 1 calls fixBond without asking first; the others query and then fix. A query
            // that says yes followed by a refused fix gives false and fails the comparison.
            bool got = (action == 1) ? matcher.fixBond(bonds[pos], order)
                                     : (matcher.isAbleToFixBond(bonds[pos], order) &&
                                        matcher.fixBond(bonds[pos], order));
            ASSERT_EQ(expected, got) << "step " << step;
            if (got)
               fixed[pos] = order;

            unsigned long long active =
                formMask(t.store.getGroupDearomatization(0, matcher.activeForm(0)), n);
            ASSERT_TRUE(agrees(active, fixed));
         }
         // the forms stay matchings of their own cover
         std::vector<unsigned long long> now = sameCoverMatchings(t.mol, t.store, 0);
         // Flips may move double bonds but must not change which atoms a form covers; a changed
         // cover would yield matchings absent from the original list.
         std::set<unsigned long long> all(witnesses.begin(), witnesses.end());
         for (unsigned long long m : now)
            ASSERT_TRUE(all.count(m));
      }
   }
}
