/*
 * Checks which extra bonds a TautomerSuperStructure adds to a molecule, and how those bonds then
 * answer queries. Each test parses a SMILES string, builds the superstructure from it and picks
 * out the added bonds with isZeroedBond. Results are read back through getInvMapping, so expected
 * values are written in the atom numbers of the SMILES. The table tests carry a reason per case,
 * which is printed when the case fails. The last test ties the static search findAttachedBonds to
 * what the constructor builds.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/exception.h"
#include "matching_test_helpers.h"
#include "molecule/matching/molecule_tautomer_superstructure.h"

using namespace tavrel;
using tavrel_test::molecule;

namespace
{
   // attached bonds as (emitter, acceptor) pairs of source atoms
   std::set<std::pair<int, int>> attachedBonds(TautomerSuperStructure &ss)
   {
      // The set ignores edge order but keeps direction: {4, 0} and {0, 4} are different pairs. It
      // would also hide a bond attached twice, which the edge count check in the table test
      // catches.
      std::set<std::pair<int, int>> res;
      for (int e = ss.edgeBegin(); e != ss.edgeEnd(); e = ss.edgeNext(e))
         if (ss.isZeroedBond(e))
            res.insert({ss.getInvMapping()[ss.getEdge(e).begin], ss.getInvMapping()[ss.getEdge(e).end]});
      return res;
   }
} // namespace

TEST(TautomerSuperStructure, AttachedBondsTable)
{
   struct Case
   {
      const char *smiles;
      std::set<std::pair<int, int>> attached;
      const char *why;
   };
   // An attached bond closes a ring one larger than the path it spans, so four or five bonds give
   // rings of 5 or 6. In OC=C1CCC1=CC=O the path 7-6-5-2-1-0 has five bonds, doubles at 6-5 and
   // 2-1, and the ring bond 5-2 between them.
   const Case cases[] = {
       {"OCCCC=O", {{4, 0}}, "four bonds from the carbonyl carbon to the hydroxyl"},
       {"OCCCCC=O", {{5, 0}}, "five bonds"},
       {"OCCCCCC=O", {}, "six bonds close no ring of 5 or 6"},
       {"OCCCC(=O)OC", {}, "an ester carbon has two heteroatoms"},
       {"OCCCC(=O)N", {}, "an amide carbon has two heteroatoms"},
       {"OCC=CCC=O", {{5, 0}}, "one double bond on the path"},
       {"OC=CC=CC=O", {}, "two double bonds without a ring bond"},
       {"OCC#CCC=O", {}, "a triple bond without a ring bond"},
       {"OC=C1CCC1=CC=O", {{7, 0}}, "two double bonds and exactly one ring bond"},
       {"c1ccccc1", {}, "no emitter, no acceptor"},
       {"OCCC(CCO)C=O", {{7, 0}, {7, 6}}, "one emitter, two acceptors"},
   };
   for (const Case &c : cases)
   {
      auto mol = molecule(c.smiles);
      TautomerSuperStructure ss(*mol);
      EXPECT_EQ(attachedBonds(ss), c.attached) << c.smiles << ": " << c.why;
      EXPECT_EQ(ss.vertexCount(), mol->vertexCount()) << c.smiles;
      EXPECT_EQ(ss.edgeCount(), mol->edgeCount() + (int)c.attached.size()) << c.smiles;
      // every copied bond answers as in the source
      for (int e = mol->edgeBegin(); e != mol->edgeEnd(); e = mol->edgeNext(e))
      {
         const Edge &edge = mol->getEdge(e);
         int se = ss.findEdgeIndex(ss.getMapping()[edge.begin], ss.getMapping()[edge.end]);
         // Must stop here on a missing bond, because the next checks use se as an edge index.
         ASSERT_GE(se, 0);
         EXPECT_FALSE(ss.isZeroedBond(se));
         EXPECT_EQ(ss.getBondOrder(se), mol->getBondOrder(e)) << c.smiles;
      }
   }
}

TEST(TautomerSuperStructure, AttachedBondOverridesAndTotalH)
{
   auto mol = molecule("OCCCC=O");
   TautomerSuperStructure ss(*mol);
   // Source numbers are used directly as superstructure numbers in this test, without getMapping,
   // so it relies on both numberings agreeing for this molecule.
   int attached = ss.findEdgeIndex(4, 0);
   ASSERT_GE(attached, 0);
   // The attached bond has no single order or topology, so both getters give -1; possibleBondOrder
   // below accepts 0 and 1 and refuses -1 itself.
   EXPECT_EQ(ss.getBondOrder(attached), -1);
   EXPECT_EQ(ss.getBondTopology(attached), -1);
   // the copied bonds of the closed ring read as ring bonds, as in the ring tautomer
   EXPECT_EQ(mol->getBondTopology(mol->findEdgeIndex(0, 1)), EDGE_TOPOLOGY_CHAIN);
   EXPECT_EQ(ss.getBondTopology(ss.findEdgeIndex(0, 1)), EDGE_TOPOLOGY_RING);
   const std::pair<int, bool> orders[] = {{0, true}, {1, true}, {2, false}, {3, false}, {4, false}, {-1, false}};
   for (auto &o : orders)
      EXPECT_EQ(ss.possibleBondOrder(attached, o.first), o.second) << o.first;

   // the acceptor keeps the hydrogen count of the source
   for (int v = mol->vertexBegin(); v != mol->vertexEnd(); v = mol->vertexNext(v))
      EXPECT_EQ(ss.getAtomTotalH(v), mol->getAtomTotalH(v)) << v;
   // Atom 0 still counts the hydrogen of its hydroxyl, although it now has a second neighbour.
   EXPECT_EQ(ss.getAtomTotalH(0), 1);

   EXPECT_THROW(ss.getBondOrder(ss.edgeEnd()), Exception);

   // A try block instead of EXPECT_THROW, so that the message can be compared too. FAIL() leaves
   // the test if nothing is thrown; the vertex count afterwards shows that the refused call
   // removed no atoms.
   try
   {
      ss.clear();
      FAIL() << "clear() of a built superstructure";
   }
   catch (Exception &e)
   {
      EXPECT_STREQ(e.message(), "clear(): not supported");
   }
   EXPECT_EQ(ss.vertexCount(), 6);
}

TEST(TautomerSuperStructure, SubgraphType)
{
   auto mol = molecule("OCCC(CCO)C=O");
   TautomerSuperStructure ss(*mol);
   int a1 = ss.findEdgeIndex(7, 0), a2 = ss.findEdgeIndex(7, 6), plain = ss.findEdgeIndex(0, 1);
   ASSERT_TRUE(a1 >= 0 && a2 >= 0 && plain >= 0);

   struct Case
   {
      std::vector<int> edges;
      int type;
   };
   // The type follows the number of attached bonds among the edges: none is plain, one is
   // tautomeric, two are rejected. Here a1 and a2 also share the emitter, atom 7.
   const Case cases[] = {
       {{}, TautomerSuperStructure::SUBGRAPH_PLAIN},
       {{plain}, TautomerSuperStructure::SUBGRAPH_PLAIN},
       {{plain, a1}, TautomerSuperStructure::SUBGRAPH_TAUTOMERIC},
       {{a2}, TautomerSuperStructure::SUBGRAPH_TAUTOMERIC},
       {{plain, a1, a2}, TautomerSuperStructure::SUBGRAPH_REJECTED},
   };
   // The vertex list stays empty throughout, so these cases differ by their edges alone.
   Array<int> vertices, edges;
   for (const Case &c : cases)
   {
      // Without this, a1 from the third case would still be there in the fourth and turn its
      // single attached bond into two.
      edges.clear();
      for (int e : c.edges)
         edges.push(e);
      EXPECT_EQ(ss.getSubgraphType(vertices, edges), c.type) << c.edges.size();
   }
}

// The pairs found on the molecule itself are those build adds, in the
// molecule's own numbering, also around holes left by removed atoms.
TEST(TautomerSuperStructure, AttachedPairsOfTheMoleculeItself)
{
   struct Case
   {
      const char *smiles;
      int removed; // an atom removed before the search, or -1
      // A flat list, emitter then acceptor: {4, 0, 10, 6} means the bonds 4-0 and 10-6.
      std::vector<int> pairs;
      const char *why;
   };
   const Case cases[] = {
       {"OCCCC=O", -1, {4, 0}, "four bonds"},
       {"C.OCCCC=O", 0, {5, 1}, "the same after a hole"},
       {"OCCCC=O.OCCCC=O", -1, {4, 0, 10, 6}, "one per component, none across"},
       {"OCCCCCCCC=O", -1, {}, "farther than the search goes"},
       {"OC=CC=CC=O", -1, {}, "two double bonds without a ring bond"},
       {"OCC(CC)(CC)(CC=O)", -1, {8, 0}, "a crowded centre, every neighbour in the front at once"},
       {"OCCC(CCO)C=O", -1, {7, 0, 7, 6}, "one emitter, two acceptors, in acceptor order"},
   };
   for (const Case &c : cases)
   {
      auto mol = molecule(c.smiles);
      if (c.removed >= 0)
         mol->removeAtom(c.removed);
      Array<int> pairs;
      TautomerSuperStructure::findAttachedBonds(*mol, pairs);
      // Compared as a sequence, so the order in which pairs are found is part of the expectation,
      // unlike in the set-based table test.
      EXPECT_EQ(std::vector<int>(pairs.data(), pairs.data() + pairs.size()), c.pairs) << c.smiles << ": " << c.why;

      TautomerSuperStructure ss(*mol);
      std::vector<int> built;
      // Walking the edges must give the pairs in the same order as the search did. The inverse
      // mapping restores source numbers, so the case with atom 0 removed still reads 5, 1.
      for (int e = ss.edgeBegin(); e != ss.edgeEnd(); e = ss.edgeNext(e))
         if (ss.isZeroedBond(e))
         {
            built.push_back(ss.getInvMapping()[ss.getEdge(e).begin]);
            built.push_back(ss.getInvMapping()[ss.getEdge(e).end]);
         }
      EXPECT_EQ(built, c.pairs) << c.smiles;
   }
}
