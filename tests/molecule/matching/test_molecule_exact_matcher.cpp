/*
 * Tests exact matching of whole molecules, and the match flags that the exact common-substructure
 * search also reads. One helper sets the flags and RMS limit on a fresh matcher and returns
 * find(); the tests feed it fixed pairs, corpus molecules against renumbered or altered copies,
 * and generated 3D chains. Option text is parsed on its own and the resulting bits are checked
 * directly. Error messages are compared word for word, so rewording one in the library fails a
 * test here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "foundation/exception.h"
#include "matching_test_helpers.h"
#include "molecule/matching/max_common_submolecule.h"
#include "molecule/matching/molecule_exact_matcher.h"
#include "substructure_corpus.h"

using namespace tavrel;
using tavrel_test::molecule;
using tavrel_test::query;

namespace
{
   bool exact(BaseMolecule &q, BaseMolecule &t, int flags, float rms = 0)
   {
      MoleculeExactMatcher matcher(q, t);
      matcher.match_flags = flags;
      matcher.rms_limit = rms;
      return matcher.find();
   }

   // Builds out as the same molecule with its atoms in random order: the indices are collected,
   // shuffled and handed to makeSubmolecule() as the list of atoms to take. Walking with
   // vertexNext() copes with gaps in the numbering.
   void renumber(Molecule &mol, std::mt19937 &rng, Molecule &out)
   {
      std::vector<int> atoms;
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         atoms.push_back(v);
      std::shuffle(atoms.begin(), atoms.end(), rng);
      Array<int> order;
      for (int v : atoms)
         order.push(v);
      out.makeSubmolecule(mol, order, nullptr, 0);
   }

   const int ALL = MoleculeExactMatcher::MATCH_ALL;
} // namespace

TEST(MoleculeExactMatcher, ParseConditions)
{
   struct Case
   {
      const char *text;
      int flags;
      float rms;
      const char *error;
   };
   // Words are read from left to right, in either case. STE is 4 and FRA 8, so "ALL -STE" is 15 -
   // 4 = 11, while "-STE ALL" ends at 15 because ALL puts the bit back. A number adds 16 and
   // becomes the limit, the last one winning; alone it gives 16, not 31.
   const Case cases[] = {
       {"", 15, 0, nullptr},
       {"   ", 15, 0, nullptr},
       {"ele mas", 3, 0, nullptr},
       {"ALL -STE", 11, 0, nullptr},
       {"-STE ALL", 15, 0, nullptr},
       {"ALL 0.1", 31, 0.1f, nullptr},
       {"0.5", 16, 0.5f, nullptr},
       {"0.5 0.2", 16, 0.2f, nullptr},
       {"-NONE", 0, 0, nullptr},
       {"Fra sTe", 12, 0, nullptr},
       {"ALL STE2", 15, 0, "molecule exact matcher: unknown exact-search option 'STE2'; expected ALL, NONE, ELE, MAS, STE, FRA (each may be taken away with a leading '-'), TAU (with HYD, R-C, R*, R1 ... R32) or a number"},
   };
   for (const Case &c : cases)
   {
      // Both start at -1, which no row expects, so a value that parseConditions() leaves unwritten
      // shows up, also in the row that throws.
      int flags = -1;
      float rms = -1;
      try
      {
         MoleculeExactMatcher::parseConditions(c.text, flags, rms);
         EXPECT_EQ(c.error, nullptr) << c.text;
      }
      catch (MoleculeExactMatcher::Error &e)
      {
         ASSERT_NE(c.error, nullptr) << e.message();
         EXPECT_STREQ(e.message(), c.error);
      }
      // the bits read before a bad word stay
      EXPECT_EQ(flags, c.flags) << c.text;
      EXPECT_FLOAT_EQ(rms, c.rms) << c.text;
   }

   int flags;
   float rms;
   try
   {
      MoleculeExactMatcher::parseConditions(nullptr, flags, rms);
      FAIL();
   }
   catch (MoleculeExactMatcher::Error &e)
   {
      EXPECT_STREQ(e.message(), "molecule exact matcher: zero pointer passed to parseConditions()");
   }
}

TEST(MoleculeExactMatcher, MatchingTable)
{
   struct Case
   {
      const char *query;
      bool smarts; // the query is read as a SMARTS query molecule
      const char *target;
      int flags;
      bool match;
   };
   // Without MATCH_FRA the target may have components left over, but a query component must still
   // cover its partner whole: "CC" is found in "CC.O" and not in "CCO".
   const int NO_FRA = ALL & ~MoleculeExactMatcher::MATCH_FRA;
   const int NO_MAS = ALL & ~MoleculeExactMatcher::MATCH_MAS;
   // Flags 0 still compare elements, so "*C" and "CC" differ, while bond order and charge are
   // ignored. Two query components need two separate partners, so "CC.CC" is not found in "CC.O".
   // "C[C@H](N)O" and "O[C@@H](N)C" are the same centre: swapping two neighbours reverses the
   // sense and the other mark reverses it back.
   const Case cases[] = {
       {"CC", false, "CC", ALL, true},
       {"CC", false, "CC.O", NO_FRA, true},
       {"CC", false, "CC.O", ALL, false},
       {"CC", false, "CCO", NO_FRA, false},
       {"CC.CC", false, "CC.O", NO_FRA, false},
       {"CC.CC", false, "CC.CC.O", NO_FRA, true},
       {"[H]C([H])([H])C", false, "CC", ALL, true},
       {"CC", false, "[H]CC[H]", ALL, true},
       {"[H][H]", false, "[H][H]", ALL, true},
       {"[H][H]", false, "[H]", NO_FRA, false},
       {"[2H]CC", false, "CC", ALL, false},
       {"[2H]CC", false, "CC", NO_MAS, true},
       {"[2H]CC", false, "[2H]CC", ALL, true},
       {"[13CH4]", false, "C", ALL, false},
       {"[13CH4]", false, "C", NO_MAS, true},
       // open charge, radical and isotope read as 0
       {"[#6]", true, "C", ALL, true},
       {"[#6]", true, "C", NO_MAS, true},
       {"[#6]", true, "[13CH4]", ALL, false},
       {"[#6]", true, "[13CH4]", NO_MAS, true},
       {"[13#6]", true, "[13CH4]", ALL, true},
       {"[13#6]", true, "C", ALL, false},
       // a query hydrogen with an open isotope is a plain terminal hydrogen
       {"[#1][#6]", true, "C", ALL, true},
       {"[#1][#6]", true, "[2H]C", ALL, false},
       {"[#6]", true, "[CH3+]", NO_MAS, false},
       {"[#6]", true, "[CH3+]", 0, true},
       {"[NH4+]", false, "N", MoleculeExactMatcher::MATCH_ELE, false},
       {"[NH4+]", false, "N", 0, true},
       {"C=C", false, "CC", 0, true},
       {"C=C", false, "CC", MoleculeExactMatcher::MATCH_ELE, false},
       {"c1ccccc1", false, "C1=CC=CC=C1", MoleculeExactMatcher::MATCH_ELE, false},
       {"c1ccccc1", false, "c1ccccc1", MoleculeExactMatcher::MATCH_ELE, true},
       {"*C", false, "*C", ALL, true},
       {"*C", false, "CC", 0, false},
       {"CC", false, "*C", 0, false},
       {"C[C@H](N)O", false, "O[C@@H](N)C", ALL, true},
       {"C[C@H](N)O", false, "C[C@@H](N)O", ALL, false},
       {"C[C@H](N)O", false, "C[C@@H](N)O", NO_MAS & ~MoleculeExactMatcher::MATCH_STE, true},
       {"C[C@H](N)O", false, "CC(N)O", ALL, false},
       {"C[C@H](N)O", false, "CC(N)O", NO_FRA & ~MoleculeExactMatcher::MATCH_STE, true},
   };
   for (const Case &c : cases)
   {
      std::unique_ptr<BaseMolecule> q;
      if (c.smarts)
         q = query(c.query, true);
      else
         q = molecule(c.query);
      auto t = molecule(c.target);
      EXPECT_EQ(exact(*q, *t, c.flags), c.match) << c.query << " / " << c.target << " flags " << c.flags;
   }
}

TEST(MoleculeExactMatcher, CorpusRenumberedAndChanged)
{
   using namespace tavrel_test;
   CorpusTargets targets = loadCorpusTargets();
   std::mt19937 rng(99);
   int changed = 0;
   for (size_t i = 0; i < targets.size(); i += 7)
   {
      Molecule &mol = targets[i]->mol;
      Molecule copy;
      renumber(mol, rng, copy);
      EXPECT_TRUE(exact(copy, mol, ALL)) << targets[i]->smiles;

      // one carbon of the copy changed
      int carbon = -1;
      for (int v = copy.vertexBegin(); v != copy.vertexEnd(); v = copy.vertexNext(v))
         if (copy.getAtomNumber(v) == 6 && copy.getAtomCharge(v) == 0)
         {
            carbon = v;
            break;
         }
      if (carbon < 0)
         continue;
      // Each round starts from a new clone, so a mismatch is down to isotope (0), element (1) or
      // charge (2) alone.
      for (int what = 0; what < 3; what++)
      {
         Molecule mutant;
         mutant.clone(copy, nullptr, nullptr, 0);
         if (what == 0)
            mutant.setAtomIsotope(carbon, 13);
         else if (what == 1)
            mutant.resetAtom(carbon, 14);
         else
            mutant.setAtomCharge(carbon, -1);
         EXPECT_FALSE(exact(mutant, mol, ALL)) << targets[i]->smiles << " change " << what;
         changed++;
      }
   }
   // Each molecule used adds 3, so at least 101 are needed; an empty or shrunken corpus can't pass
   // unnoticed.
   EXPECT_GT(changed, 300);
}

// The limit applies to a mean over the atoms, not to a sum that grows with the molecule. After a
// rigid motion every atom is shifted by r = 0.3, so the best fit leaves at most 0.3 for either n,
// below the limit of 0.315. Without the division, 50 atoms could reach 0.3 * sqrt(50) = 2.1.
TEST(MoleculeExactMatcher, RmsLimitIsPerAtom)
{
   std::mt19937 rng(3);
   std::uniform_real_distribution<float> coord(-5, 5), unit(-1, 1);
   for (int n : {5, 50})
   {
      Molecule q;
      for (int i = 0; i < n; i++)
      {
         q.addAtom(6);
         if (i > 0)
            q.addBond(i - 1, i, 1);
         q.setAtomXyz(i, coord(rng), coord(rng), coord(rng));
      }
      q.have_xyz = true;

      // rotated about z, shifted, and every atom moved by exactly r
      const float r = 0.3f, angle = 0.7f;
      Molecule t;
      t.clone(q, nullptr, nullptr, 0);
      for (int i = 0; i < n; i++)
      {
         Vec3f p = q.getAtomXyz(i);
         Vec3f d(unit(rng), unit(rng), unit(rng));
         float len = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
         t.setAtomXyz(i, cosf(angle) * p.x - sinf(angle) * p.y + 2 + r * d.x / len,
                      sinf(angle) * p.x + cosf(angle) * p.y - 1 + r * d.y / len, p.z + 4 + r * d.z / len);
      }
      t.have_xyz = true;

      const int flags = ALL | MoleculeExactMatcher::MATCH_3D;
      EXPECT_TRUE(exact(q, t, flags, r * 1.05f)) << n;
      // The fit can absorb part of the random shifts, so the limit that must fail lies well below
      // r, at 0.09.
      EXPECT_FALSE(exact(q, t, flags, r * 0.3f)) << n;
   }

   auto flat = molecule("CC");
   auto other = molecule("CC");
   try
   {
      exact(*flat, *other, ALL | MoleculeExactMatcher::MATCH_3D, 1);
      FAIL();
   }
   catch (MoleculeExactMatcher::Error &e)
   {
      EXPECT_STREQ(e.message(), "molecule exact matcher: cannot do 3D match without XYZ in the query");
   }
}

// The search reads its flags through userdata, a pointer to an int that has to stay alive until
// findExactMCS() returns.
TEST(MaxCommonSubmolecule, ConditionsFromUserData)
{
   auto a = molecule("CC=O");
   auto b = molecule("CCO");
   // Counts the mapped atoms; entries below zero are atoms without a partner.
   auto mappedAtoms = [&](void *userdata) {
      MaxCommonSubmolecule mcs(*a, *b);
      mcs.userdata = userdata;
      mcs.findExactMCS();
      Array<int> vmap;
      mcs.getMaxSolutionMap(&vmap, nullptr);
      int n = 0;
      for (int i = 0; i < vmap.size(); i++)
         n += vmap[i] >= 0;
      return n;
   };
   // null means MATCH_ELE: the double bond has no partner
   EXPECT_EQ(mappedAtoms(nullptr), 2);
   int none = 0;
   // With no flags the bond order is ignored, so C=O can lie on C-O and all 3 atoms map.
   EXPECT_EQ(mappedAtoms(&none), 3);
   int ele = MoleculeExactMatcher::MATCH_ELE;
   EXPECT_EQ(mappedAtoms(&ele), 2);

   int bad = 16;
   try
   {
      mappedAtoms(&bad);
      FAIL();
   }
   catch (MaxCommonSubgraph::Error &e)
   {
      EXPECT_STREQ(e.message(), "MCS: Wrong userdata...need correct flag");
   }
}
