// R-group copies: a group's deep copy with dense fragment slots, the list
// copy that replaces only groups with fragments, and R-groups through merges.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "molecule/molecule.h"
#include "molecule/molecule_builders.h"
#include "molecule/molecule_rgroups.h"
#include "molecule/query_molecule.h"

using namespace tavrel;
using tavrel_test::MoleculeBuilder;
using tavrel_test::QueryBuilder;

namespace
{
   // Returns a heap chain of the given length, all of one element; the tests hand the pointer
   // straight to a fragment pool and never delete it themselves.
   Molecule *plainFragment(int element, int atoms)
   {
      Molecule *mol = new Molecule();
      tavrel_test::addChain(*mol, atoms, element);
      return mol;
   }

   QueryMolecule *queryFragment(int element)
   {
      QueryMolecule *mol = new QueryMolecule();
      QueryBuilder(*mol).atom(element).atom(element).bond(0, 1).done();
      return mol;
   }

   // Collects the occupied indices by walking begin, next and end, so a hole in the pool shows up
   // as a gap where size() alone would hide it.
   std::vector<int> slots(const RGroup &g)
   {
      std::vector<int> out;
      for (int i = g.fragments.begin(); i != g.fragments.end(); i = g.fragments.next(i))
         out.push_back(i);
      return out;
   }
} // namespace

TEST(RGroupCopy, FragmentsLandDenselyAsSeparateCopiesOfTheirKind)
{
   RGroup src;
   src.fragments.add(plainFragment(8, 3));
   int gone = src.fragments.add(plainFragment(9, 1));
   src.fragments.add(queryFragment(7));
   // Removing the middle fragment leaves a hole between the two that stay, so a copy that kept
   // source positions would not end up with slots 0 and 1.
   src.fragments.remove(gone);
   src.if_then = 2;
   src.rest_h = 1;
   // An entry packs two 16-bit halves into one int. The second one, 0 << 16 | 2, is plain 2, the
   // value compared below.
   src.occurrence.push(1 << 16 | 0xFFFF);
   src.occurrence.push(0 << 16 | 2);

   RGroup dst;
   // Two five-atom carbon chains are already there: a copy that appended would leave four slots,
   // and one that kept them would show 5 atoms instead of 3.
   dst.fragments.add(plainFragment(6, 5));
   dst.fragments.add(plainFragment(6, 5));
   dst.copy(src);

   EXPECT_EQ(slots(dst), (std::vector<int>{0, 1}));
   EXPECT_EQ(dst.if_then, 2);
   EXPECT_EQ(dst.rest_h, 1);
   ASSERT_EQ(dst.occurrence.size(), 2);
   EXPECT_EQ(dst.occurrence[1], 2);

   BaseMolecule &first = *dst.fragments[0];
   BaseMolecule &second = *dst.fragments[1];
   EXPECT_FALSE(first.isQueryMolecule());
   EXPECT_EQ(first.vertexCount(), 3);
   EXPECT_EQ(first.getAtomNumber(0), 8);
   EXPECT_TRUE(second.isQueryMolecule());
   EXPECT_EQ(second.getAtomNumber(1), 7);
   EXPECT_NE(&first, src.fragments[0]);

   // deep: editing the source leaves the copy alone
   src.fragments[0]->removeAtom(0);
   EXPECT_EQ(first.vertexCount(), 3);
}

TEST(RGroupCopy, ListCopyReplacesOnlyGroupsWithFragments)
{
   MoleculeRGroups src;
   src.getRGroup(1).fragments.add(plainFragment(8, 1));
   src.getRGroup(2).occurrence.push(3 << 16 | 3); // ranges, no fragments
   src.getRGroup(2).if_then = 1;
   src.getRGroup(3).fragments.add(plainFragment(16, 2));

   MoleculeRGroups dst;
   dst.getRGroup(2).fragments.add(plainFragment(6, 4));
   dst.getRGroup(2).rest_h = 1;
   dst.getRGroup(3).fragments.add(plainFragment(6, 1));
   dst.getRGroup(3).fragments.add(plainFragment(6, 1));
   // Reaching group 5 stretches this list past the three groups of the source, so the count of 5
   // below shows that the copy does not shrink the destination.
   dst.getRGroup(5).if_then = 4;

   dst.copyRGroupsFromMolecule(src);
   EXPECT_EQ(dst.getRGroupCount(), 5);
   EXPECT_EQ(dst.getRGroup(1).fragments.size(), 1);
   // group 2 as it was
   EXPECT_EQ(dst.getRGroup(2).fragments.size(), 1);
   EXPECT_EQ(dst.getRGroup(2).fragments[dst.getRGroup(2).fragments.begin()]->vertexCount(), 4);
   EXPECT_EQ(dst.getRGroup(2).rest_h, 1);
   EXPECT_EQ(dst.getRGroup(2).occurrence.size(), 0);
   // group 3 replaced whole
   EXPECT_EQ(dst.getRGroup(3).fragments.size(), 1);
   EXPECT_EQ(dst.getRGroup(3).fragments[0]->getAtomNumber(0), 16);
   EXPECT_EQ(dst.getRGroup(5).if_then, 4);

   // a list that has fewer groups grows only as far as a group with fragments
   MoleculeRGroups small;
   small.copyRGroupsFromMolecule(src);
   EXPECT_EQ(small.getRGroupCount(), 3);
   // Group 2 exists here just to fill the place before group 3; the source's range for it was not
   // carried over.
   EXPECT_EQ(small.getRGroup(2).occurrence.size(), 0);
}

TEST(RGroupCopy, MergesCarryTheGroupsUnlessSkipped)
{
   // core: R0-C1 with R-group 1 of two fragments
   Molecule src;
   MoleculeBuilder(src).atom(RSITE_ATOM_NUMBER).rsiteBits(1).atom(6).bond(0, 1).done();
   src.rgroups.getRGroup(1).fragments.add(plainFragment(8, 2));
   src.rgroups.getRGroup(1).fragments.add(queryFragment(7));
   src.rgroups.getRGroup(1).occurrence.push(1 << 16 | 1);

   Molecule dst;
   dst.clone(src, nullptr, nullptr, 0);
   ASSERT_EQ(dst.rgroups.getRGroupCount(), 1);
   RGroup &g = dst.rgroups.getRGroup(1);
   EXPECT_EQ(g.fragments.size(), 2);
   // The single range has 1 in both halves, so one occurrence satisfies it and two do not.
   EXPECT_TRUE(g.occurrenceSatisfied(1));
   EXPECT_FALSE(g.occurrenceSatisfied(2));
   EXPECT_EQ(dst.getRSiteBits(0), 1);

   Molecule bare;
   // With the flag, no group is created at all, as opposed to an empty group 1.
   bare.clone(src, nullptr, nullptr, BaseMolecule::SKIP_RGROUPS);
   EXPECT_EQ(bare.rgroups.getRGroupCount(), 0);
}
