#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "molecule/matching/matching_test_helpers.h"
#include "molecule/matching/molecule_arom_match.h"
#include "molecule/matching/molecule_substructure_matcher.h"
#include "molecule/molecule_builders.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

// Query bonds that ask for a single or double order but may meet aromatic
// target bonds: their states through a search, and the decision on a
// complete embedding.

namespace
{
   using QB = QueryMolecule::Bond;
   using QM = QueryMolecule;

   QB *orBond(int a, int b)
   {
      QB *node = new QB();
      node->type = QM::OP_OR;
      node->children.add(new QB(QM::BOND_ORDER, a));
      node->children.add(new QB(QM::BOND_ORDER, b));
      return node;
   }

   // A query ring of carbons with the given bond trees, every bond marked
   // can-be-aromatic; atom i and bond i (from atom i to atom i + 1).
   void ringQuery(QueryMolecule &q, const std::vector<std::function<QB *()>> &bonds, bool close = true)
   {
      int n = (int)bonds.size() + (close ? 0 : 1);
      for (int i = 0; i < n; i++)
         q.addAtom(new QueryMolecule::Atom(QM::ATOM_ELEMENT, 6));
      for (int i = 0; i < (int)bonds.size(); i++)
      {
         int e = q.addBond(i, (i + 1) % n, bonds[i]());
         q.aromaticity.setCanBeAromatic(e, true);
      }
   }

   QB *single()
   {
      return new QB(QM::BOND_ORDER, 1);
   }

   QB *dbl()
   {
      return new QB(QM::BOND_ORDER, 2);
   }

   // Query atom i on target atom i; every query bond fixed as the target
   // bond under it is.
   bool matchIdentity(AromaticityMatcher &am, QueryMolecule &q, Molecule &target)
   {
      std::vector<int> core_sub(q.vertexEnd(), -1), core_super(target.vertexEnd(), -1);
      for (int i = q.vertexBegin(); i != q.vertexEnd(); i = q.vertexNext(i))
      {
         core_sub[i] = i;
         core_super[i] = i;
      }
      for (int e = q.edgeBegin(); e != q.edgeEnd(); e = q.edgeNext(e))
      {
         const Edge &edge = q.getEdge(e);
         int te = target.findEdgeIndex(edge.begin, edge.end);
         am.fixQueryBond(e, target.getBondOrder(te) == AROMATIC_BOND_ORDER);
      }
      return am.match(core_sub.data(), core_super.data());
   }
} // namespace

TEST(AromaticityMatcherTest, IsNecessary)
{
   struct Row
   {
      const char *what;
      std::function<QB *()> bond;
      bool marked;
      bool expected;
   } rows[] = {
       {"single, unmarked", single, false, false},
       {"single, marked", single, true, true},
       {"double, marked", dbl, true, true},
       {"aromatic only, marked", [] { return new QB(QM::BOND_ORDER, 4); }, true, false},
       {"single or aromatic, marked", [] { return orBond(1, 4); }, true, true},
       {"triple, marked", [] { return new QB(QM::BOND_ORDER, 3); }, true, false},
   };
   for (const Row &row : rows)
   {
      QueryMolecule q;
      q.addAtom(new QueryMolecule::Atom(QM::ATOM_ELEMENT, 6));
      q.addAtom(new QueryMolecule::Atom(QM::ATOM_ELEMENT, 6));
      int e = q.addBond(0, 1, row.bond());
      q.aromaticity.setCanBeAromatic(e, row.marked);
      EXPECT_EQ(row.expected, AromaticityMatcher::isNecessary(q)) << row.what;
   }

   // R-group fragments count, with their own R-groups
   QueryMolecule q;
   q.addAtom(new QueryMolecule::Atom(QM::ATOM_ELEMENT, 6));
   QueryMolecule *outer = new QueryMolecule();
   outer->addAtom(new QueryMolecule::Atom(QM::ATOM_ELEMENT, 6));
   q.rgroups.getRGroup(1).fragments.add(outer);
   EXPECT_FALSE(AromaticityMatcher::isNecessary(q));
   QueryMolecule *inner = new QueryMolecule();
   ringQuery(*inner, {single}, false);
   outer->rgroups.getRGroup(2).fragments.add(inner);
   EXPECT_TRUE(AromaticityMatcher::isNecessary(q));
}

TEST(AromaticityMatcherTest, BondStates)
{
   QueryMolecule q;
   ringQuery(q, {single, single}, false);
   q.aromaticity.setCanBeAromatic(1, false);
   auto target = molecule("c1ccccc1");
   AromaticityMatcher am(q, *target);

   // free: aromatic only where marked, non-aromatic everywhere
   EXPECT_TRUE(am.canFixQueryBond(0, true));
   EXPECT_FALSE(am.canFixQueryBond(1, true));
   EXPECT_TRUE(am.canFixQueryBond(1, false));

   am.fixQueryBond(0, true);
   am.fixQueryBond(0, true); // again the same state
   EXPECT_TRUE(am.canFixQueryBond(0, true));
   EXPECT_FALSE(am.canFixQueryBond(0, false));
   EXPECT_EQ("AromaticityMatcher: bond has already been fixed with another state",
             errorOf([&] { am.fixQueryBond(0, false); }));

   am.fixQueryBond(1, false);
   EXPECT_FALSE(am.canFixQueryBond(1, true));

   // unfixing goes by atom: atom 2 frees bond 1 only
   am.unfixNeighbourQueryBond(2);
   EXPECT_FALSE(am.canFixQueryBond(0, false));
   EXPECT_TRUE(am.canFixQueryBond(1, false));
   am.unfixQueryBond(1); // already free
   am.unfixNeighbourQueryBond(1);
   EXPECT_TRUE(am.canFixQueryBond(0, false));

   // new bonds start free, old ones keep their states; a bond beyond the
   // marks may not become aromatic
   am.fixQueryBond(0, true);
   int added = q.addBond(0, 2, single());
   am.validateQuery();
   EXPECT_FALSE(am.canFixQueryBond(0, false));
   EXPECT_FALSE(am.canFixQueryBond(added, true));
   EXPECT_TRUE(am.canFixQueryBond(added, false));
}

TEST(AromaticityMatcherTest, MatchWithoutKekuleStructures)
{
   auto benzene = molecule("c1ccccc1");
   const auto S = single, D = dbl;
   const auto SA = [] { return orBond(1, 4); };
   const auto SD = [] { return orBond(1, 2); };
   const auto HL = [] {
      QB *node = new QB();
      node->type = QM::OP_AND;
      node->children.add(new QB(QM::BOND_ORDER, 1));
      node->children.add(new QB(QM::ATOM_HIGHLIGHTED, 0));
      return node;
   };

   struct Row
   {
      const char *what;
      std::vector<std::function<QB *()>> bonds;
      bool ring;
      const char *expected; // "1", "0" or the error
   } rows[] = {
       // the bond lies on no aromatic cycle of the matched part
       {"partial ring asking single", {S, S, S}, false, "0"},
       {"partial ring asking double", {S, D}, false, "0"},
       {"partial ring, single or double", {SD, SD}, false, "0"},
       // aromatic order allowed: no demand whatever the neighbours ask
       {"partial ring, single or aromatic", {SA, SA}, false, "1"},
       {"whole ring, single or aromatic", {SA, SA, SA, SA, SA, SA}, true, "1"},
       // both orders or neither: no demand
       {"whole ring, single or double", {SD, SD, SD, SD, SD, SD}, true, "1"},
       {"a third kind of constraint", {HL, SA, SA, SA, SA, SA}, true,
        "AromaticityMatcher: Only bond with order and topology constraints are supported"},
       // one Kekule structure must give every asked order at once
       {"whole ring, doubles on 1-2 and 3-4", {D, SA, D, SA, SA, SA}, true, "1"},
       {"whole ring, doubles on 1-2 and 4-5", {D, SA, SA, D, SA, SA}, true, "0"},
       {"whole ring, double on 1-2 alone", {D, SA, SA, SA, SA, SA}, true, "1"},
       {"whole ring, double on 4-5 alone", {SA, SA, SA, D, SA, SA}, true, "1"},
       {"whole ring, doubles on 1-2 and 2-3", {D, D, SA, SA, SA, SA}, true, "0"},
       {"whole ring, single on 1-2 and double on 2-3", {S, D, SA, SA, SA, SA}, true, "1"},
       {"whole ring, singles on 1-2 and 2-3", {S, S, SA, SA, SA, SA}, true, "0"},
       {"whole ring, Kekule", {D, S, D, S, D, S}, true, "1"},
   };
   for (const Row &row : rows)
   {
      QueryMolecule q;
      ringQuery(q, row.bonds, row.ring);
      AromaticityMatcher am(q, *benzene);
      std::string res;
      try
      {
         res = matchIdentity(am, q, *benzene) ? "1" : "0";
      }
      catch (const Exception &e)
      {
         res = e.message();
      }
      EXPECT_EQ(row.expected, res) << row.what;
   }
}

TEST(AromaticityMatcherTest, MatchQuickAcceptanceAndInconsistentMappings)
{
   auto target = molecule("c1ccccc1CC");
   QueryMolecule q;
   ringQuery(q, {single, single}, false);

   {
      // nothing fixed aromatic: accepted without looking at the mapping
      AromaticityMatcher am(q, *target);
      am.fixQueryBond(0, false);
      int core_sub[] = {0, 3, 5};
      int core_super[16] = {};
      EXPECT_TRUE(am.match(core_sub, core_super));
   }
   {
      AromaticityMatcher am(q, *target);
      am.fixQueryBond(0, true);
      int core_sub[] = {0, 3, 4}; // 0 and 3 are not bonded
      int core_super[] = {0, -1, -1, 1, 2, -1, -1, -1};
      EXPECT_EQ("AromaticityMatcher: (AromaticityMatcher::match) target edge wasn't found",
                errorOf([&] { am.match(core_sub, core_super); }));
   }
   {
      AromaticityMatcher am(q, *target);
      am.fixQueryBond(0, true);
      int core_sub[] = {0, 1, 2};
      int core_super[] = {0, -1, 2, -1, -1, -1, -1, -1}; // does not invert core_sub
      EXPECT_EQ("AromaticityMatcher: (AromaticityMatcher::match) query edge wasn't found",
                errorOf([&] { am.match(core_sub, core_super); }));
   }
}

// Through the substructure search: a marked query that asks single orders
// on part of an aromatic ring finds nothing there; a Kekule ring finds the
// aromatic one.
TEST(AromaticityMatcherTest, InSubstructureSearch)
{
   auto benzene = molecule("c1ccccc1");

   QueryMolecule chain;
   ringQuery(chain, {single, single}, false);
   EXPECT_FALSE(hits(chain, *benzene));
   auto chain_target = molecule("c1ccccc1CCC");
   EXPECT_TRUE(hits(chain, *chain_target));

   QueryMolecule unmarked;
   ringQuery(unmarked, {single, single}, false);
   unmarked.aromaticity.clear();
   EXPECT_FALSE(hits(unmarked, *benzene));

   QueryMolecule ring;
   ringQuery(ring, {dbl, single, dbl, single, dbl, single});
   EXPECT_TRUE(hits(ring, *benzene));
   QueryMolecule wrong;
   ringQuery(wrong, {dbl, single, single, dbl, single, single});
   EXPECT_FALSE(hits(wrong, *benzene));

   // with the check off, the marks do not make single bonds aromatic
   SearchSetup off;
   off.aromaticity_check = false;
   EXPECT_FALSE(hits(ring, *benzene, off));
}
