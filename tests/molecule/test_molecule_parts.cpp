// A molecule's parts handed out one by one as molecules of their own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "molecule/molecule.h"
#include "molecule/molecule_parts.h"
#include "molecule/query_molecule.h"
#include "smiles/smiles_test_helpers.h"

using namespace tavrel;

namespace
{
   struct Seen
   {
      int index;
      std::vector<int> whole_atoms; // in the part's atom order
      std::vector<int> numbers;     // the part's elements, same order
      int bonds;
      int charge_sum;
      bool is_whole;
   };

   std::vector<Seen> visitAll(Molecule &mol, const Array<int> &part_of, int parts)
   {
      std::vector<Seen> seen;
      MoleculeParts::forEach(mol, part_of, parts, [&](BaseMolecule &part, const Array<int> &to_whole, int index) {
         Seen s{index, {}, {}, part.edgeCount(), 0, &part == &mol};
         for (int v = part.vertexBegin(); v != part.vertexEnd(); v = part.vertexNext(v))
         {
            s.whole_atoms.push_back(to_whole[v]);
            s.numbers.push_back(part.getAtomNumber(v));
            s.charge_sum += part.getAtomCharge(v);
         }
         seen.push_back(s);
      });
      return seen;
   }
} // namespace

// Parts of several components each, any number of parts: every part comes once, in part order, with
// its own atoms (in the whole's order), bonds and charges, and the map back to the whole.
TEST(MoleculeParts, EveryPartOnceInOrderWithItsAtoms)
{
   Molecule mol;
   // components: CC (0-1), [O-] (2), N (3), CCC (4-6), [Na+] (7), S (8)
   tavrel_test::loadSmiles("CC.[O-].N.CCC.[Na+].S", mol);
   int comp_part[] = {2, 0, 1, 0, 2, 3}; // component -> part
   Array<int> part_of;
   part_of.clear_resize(mol.vertexEnd());
   for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
      part_of[v] = comp_part[mol.vertexComponent(v)];

   std::vector<Seen> seen = visitAll(mol, part_of, 4);
   ASSERT_EQ(4u, seen.size());
   std::vector<std::vector<int>> atoms = {{2, 4, 5, 6}, {3}, {0, 1, 7}, {8}};
   std::vector<int> bonds = {2, 0, 1, 0};
   std::vector<int> charges = {-1, 0, 1, 0};
   for (int k = 0; k < 4; k++)
   {
      SCOPED_TRACE(k);
      EXPECT_EQ(k, seen[k].index);
      EXPECT_EQ(atoms[k], seen[k].whole_atoms);
      EXPECT_EQ(bonds[k], seen[k].bonds);
      EXPECT_EQ(charges[k], seen[k].charge_sum);
      EXPECT_FALSE(seen[k].is_whole);
      for (size_t i = 0; i < seen[k].whole_atoms.size(); i++)
         EXPECT_EQ(mol.getAtomNumber(seen[k].whole_atoms[i]), seen[k].numbers[i]);
   }

   // one part per component, for counts that halve unevenly
   for (int n : {2, 3, 5, 17, 64})
   {
      SCOPED_TRACE(n);
      Molecule many;
      std::string text;
      for (int i = 0; i < n; i++)
         text += (i > 0 ? "." : "") + std::string(i % 3 + 1, 'C');
      tavrel_test::loadSmiles(text, many);
      Array<int> comps;
      comps.clear_resize(many.vertexEnd());
      for (int v = many.vertexBegin(); v != many.vertexEnd(); v = many.vertexNext(v))
         comps[v] = many.vertexComponent(v);
      std::vector<Seen> s = visitAll(many, comps, n);
      ASSERT_EQ((size_t)n, s.size());
      for (int i = 0; i < n; i++)
      {
         EXPECT_EQ(i, s[i].index);
         EXPECT_EQ((size_t)(i % 3 + 1), s[i].whole_atoms.size());
         for (int a : s[i].whole_atoms)
            EXPECT_EQ(i, many.vertexComponent(a));
      }
   }
}

TEST(MoleculeParts, OnePartIsTheMoleculeItself)
{
   Molecule mol;
   tavrel_test::loadSmiles("CCO.N", mol);
   Array<int> part_of;
   part_of.clear_resize(mol.vertexEnd());
   part_of.zerofill();
   std::vector<Seen> seen = visitAll(mol, part_of, 1);
   ASSERT_EQ(1u, seen.size());
   EXPECT_TRUE(seen[0].is_whole);
   EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), seen[0].whole_atoms);
   EXPECT_TRUE(visitAll(mol, part_of, 0).empty());
}

// A query's parts are queries: the copies keep the query atoms.
TEST(MoleculeParts, QueryPartsAreQueries)
{
   QueryMolecule q;
   tavrel_test::loadSmiles("[#6]C.[N;+0].[#6]", q, tavrel_test::SMI_SMARTS);
   Array<int> part_of;
   part_of.clear_resize(q.vertexEnd());
   for (int v = q.vertexBegin(); v != q.vertexEnd(); v = q.vertexNext(v))
      part_of[v] = q.vertexComponent(v);
   std::vector<int> sizes;
   MoleculeParts::forEach(q, part_of, 3, [&](BaseMolecule &part, const Array<int> &to_whole, int) {
      EXPECT_TRUE(part.isQueryMolecule());
      for (int v = part.vertexBegin(); v != part.vertexEnd(); v = part.vertexNext(v))
         EXPECT_EQ(q.getAtomNumber(to_whole[v]), part.getAtomNumber(v));
      sizes.push_back(part.vertexCount());
   });
   EXPECT_EQ((std::vector<int>{2, 1, 1}), sizes);
}
