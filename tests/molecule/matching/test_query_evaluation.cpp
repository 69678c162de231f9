/*
 * Evaluates constraint trees on single target atoms and bonds through matchQueryAtom and
 * matchQueryBond, and compares each answer or error text with a fixed expectation. The first tests
 * build trees by hand and run them from tables over one shared kind of target, the Fixture. The
 * later ones parse SMARTS or build a small query, because they look at state that lives longer
 * than one call: an AromaticityMatcher whose bonds get fixed and released, and a
 * FragmentMatchCache that is filled, read and altered. In those tests the order of the statements
 * matters, since each call sees what earlier ones left behind. The last test runs whole searches
 * and also checks that the target comes out unchanged.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "molecule/elements.h"
#include "molecule/matching/molecule_arom_match.h"
#include "molecule/matching/molecule_substructure_matcher.h"
#include "molecule/molecule_builders.h"
#include "molecule/matching/matching_test_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

// The constraint-tree evaluators, node type by node type, under every
// combination of switched-off checks that the searches pass.

namespace
{
   using MSM = MoleculeSubstructureMatcher;
   using QA = QueryMolecule::Atom;
   using QB = QueryMolecule::Bond;
   using QM = QueryMolecule;

   // Builds an operator node over the given atom nodes. An empty list gives a node without
   // children, which the tables use to pin the limits: such an AND is true and such an OR is
   // false.
   QA *op(int type, std::initializer_list<QA *> children)
   {
      QA *node = new QA();
      node->type = type;
      // The children keep the order in which they are listed. BadNodeTypes depends on this, as its
      // first OR child has to settle the result before the second is looked at.
      for (QA *c : children)
         node->children.add(c);
      return node;
   }

   // The bond counterpart of op. It takes the same QM::OP_ constants, as atom and bond trees share
   // their operator types.
   QB *bop(int type, std::initializer_list<QB *> children)
   {
      QB *node = new QB();
      node->type = type;
      for (QB *c : children)
         node->children.add(c);
      return node;
   }

   // The value serves as both ends of a range, so leaf(QM::ATOM_ELEMENT, 6) accepts 6 to 6, carbon
   // alone. Rows that need a true range call the constructor themselves: 7 to 9 takes the oxygen
   // of atom 3, since 8 lies within it.
   QA *leaf(int type, int value)
   {
      return new QA(type, value, value);
   }

   QA *charge(int value)
   {
      return new QA(QM::ATOM_CHARGE, value);
   }

   const unsigned ALL = MSM::ALL_FLAGS;
   // Only the check bit is cleared. SKIPPED_IS_TRUE stays set, so a charge leaf that is not
   // compared counts as fulfilled.
   const unsigned NO_CHARGE_SKIP_TRUE = ALL & ~(unsigned)MSM::CHECK_CHARGE;
   // Both bits are cleared, so a charge leaf that is not compared counts as failed, even where the
   // charge would have fitted.
   const unsigned NO_CHARGE_SKIP_FALSE = ALL & ~(unsigned)(MSM::CHECK_CHARGE | MSM::SKIPPED_IS_TRUE);
   const unsigned NO_VALENCE_SKIP_TRUE = ALL & ~(unsigned)MSM::CHECK_VALENCE;
   const unsigned NO_ORDER_SKIP_TRUE = ALL & ~(unsigned)MSM::CHECK_BOND_ORDER;
   const unsigned NO_ORDER_SKIP_FALSE = ALL & ~(unsigned)(MSM::CHECK_BOND_ORDER | MSM::SKIPPED_IS_TRUE);

   // Target atoms by name. Acetate: 0 CH3, 1 C, 2 =O, 3 O-. Naphthalene
   // (offset 4): 7 and 12 are the fusion atoms. Cyclopropane with a 13C
   // methyl (offset 14): 14 ring atom, 17 the methyl. Then 18 a doublet
   // carbon radical, 19 the pseudo-atom "Ph", 20 an R-site.
   struct Fixture
   {
      // Atom numbers in the tables follow the order of the SMILES text and then of the builder
      // calls. Adding or moving an atom here shifts the indices that the rows are written with.
      Fixture()
      {
         loadSmiles("CC(=O)[O-].c1ccc2ccccc2c1.C1CC1[13CH3]", mol);
         MoleculeBuilder b(mol);
         // The builder numbers its own atoms from 0, apart from the molecule's indices, which is
         // why atomIdx is needed to translate them below.
         b.atom(6, 0, 0, 2).atom(6).pseudo("Ph").atom(RSITE_ATOM_NUMBER).rsiteBits(1);
         // These are builder numbers too: the radical is joined to the pseudo-atom and to the
         // R-site, not to the acetate. The pseudo-atom thus has one neighbour, which the row
         // "degree of a pseudo-atom" expects.
         b.bond(0, 1).bond(0, 2).done();
         radical = b.atomIdx(0);
         pseudo = b.atomIdx(1);
         rsite = b.atomIdx(2);
         // Atom 1 and its double bond to atom 2 are the only highlighted parts. The rows that
         // expect "not highlighted" use atom 0 and the bond between 0 and 1.
         mol.highlightAtom(1);
         mol.highlightBond(mol.findEdgeIndex(1, 2));
      }

      Molecule mol;
      int radical, pseudo, rsite;
   };

   struct AtomRow
   {
      const char *what;
      // A factory rather than a finished tree: the node is created when the row runs, and the loop
      // then takes it over.
      std::function<QA *()> tree;
      int atom; // -1, -2, -3: the radical, the pseudo-atom, the R-site
      unsigned flags;
      bool expected;
   };
} // namespace

TEST(QueryEvaluationTest, AtomNodeTypesAndFlags)
{
   Fixture f;

   // Some rows gain their point from what a plain comparison would say. Atom 2 has charge 0, so
   // charge(5) would fail and charge(0) would hold, yet the skipped rows expect true and false.
   // The result stays the same under one or two negations: a skipped leaf takes its value for the
   // whole tree, and NOT does not turn it round. Counts include implicit hydrogens where named:
   // atom 0 has one neighbour and three hydrogens, so degree 4. The wide ranges on the pseudo-atom
   // and the R-site show that the property is absent there, not merely out of range.
   const AtomRow rows[] = {
       {"none", [] { return new QA(); }, 0, ALL, true},
       {"empty and", [] { return op(QM::OP_AND, {}); }, 0, ALL, true},
       {"empty or", [] { return op(QM::OP_OR, {}); }, 0, ALL, false},
       {"and stops at a false child", [] { return op(QM::OP_AND, {leaf(QM::ATOM_ELEMENT, 6), leaf(QM::ATOM_ELEMENT, 8)}); }, 0, ALL, false},
       {"or finds the true child", [] { return op(QM::OP_OR, {leaf(QM::ATOM_ELEMENT, 8), leaf(QM::ATOM_ELEMENT, 6)}); }, 0, ALL, true},
       {"not", [] { return op(QM::OP_NOT, {leaf(QM::ATOM_ELEMENT, 8)}); }, 0, ALL, true},
       {"element", [] { return leaf(QM::ATOM_ELEMENT, 6); }, 0, ALL, true},
       {"element other", [] { return leaf(QM::ATOM_ELEMENT, 6); }, 2, ALL, false},
       {"element range", [] { return new QA(QM::ATOM_ELEMENT, 7, 9); }, 3, ALL, true},
       {"pseudo label", [] { return new QA(QM::ATOM_PSEUDO_LABEL, "Ph"); }, -2, ALL, true},
       {"pseudo label is case-sensitive", [] { return new QA(QM::ATOM_PSEUDO_LABEL, "PH"); }, -2, ALL, false},
       {"pseudo label on a carbon", [] { return new QA(QM::ATOM_PSEUDO_LABEL, "C"); }, 0, ALL, false},
       {"rsite holds anywhere", [] { return leaf(QM::ATOM_RSITE, 1); }, 3, ALL, true},
       {"charge", [] { return charge(-1); }, 3, ALL, true},
       {"charge other", [] { return charge(-1); }, 2, ALL, false},
       {"charge skipped, true", [] { return charge(5); }, 2, NO_CHARGE_SKIP_TRUE, true},
       {"not charge skipped", [] { return op(QM::OP_NOT, {charge(5)}); }, 2, NO_CHARGE_SKIP_TRUE, true},
       {"not not charge skipped", [] { return op(QM::OP_NOT, {op(QM::OP_NOT, {charge(5)})}); }, 2, NO_CHARGE_SKIP_TRUE, true},
       {"charge skipped, false", [] { return charge(0); }, 2, NO_CHARGE_SKIP_FALSE, false},
       {"not charge skipped, false", [] { return op(QM::OP_NOT, {charge(0)}); }, 2, NO_CHARGE_SKIP_FALSE, false},
       {"not not charge skipped, false", [] { return op(QM::OP_NOT, {op(QM::OP_NOT, {charge(0)})}); }, 2, NO_CHARGE_SKIP_FALSE, false},
       {"isotope", [] { return leaf(QM::ATOM_ISOTOPE, 13); }, 17, ALL, true},
       {"isotope unset is 0", [] { return leaf(QM::ATOM_ISOTOPE, 0); }, 14, ALL, true},
       {"radical", [] { return leaf(QM::ATOM_RADICAL, 2); }, -1, ALL, true},
       {"no radical", [] { return leaf(QM::ATOM_RADICAL, 0); }, 0, ALL, true},
       {"radical on a pseudo-atom", [] { return new QA(QM::ATOM_RADICAL, 0, 3); }, -2, ALL, false},
       {"valence", [] { return leaf(QM::ATOM_VALENCE, 4); }, 1, ALL, true},
       {"valence other", [] { return leaf(QM::ATOM_VALENCE, 3); }, 1, ALL, false},
       {"valence skipped", [] { return leaf(QM::ATOM_VALENCE, 3); }, 1, NO_VALENCE_SKIP_TRUE, true},
       {"valence on an R-site", [] { return new QA(QM::ATOM_VALENCE, 0, 9); }, -3, ALL, false},
       {"degree counts implicit H", [] { return leaf(QM::ATOM_DEGREE, 4); }, 0, ALL, true},
       {"degree without them fails", [] { return leaf(QM::ATOM_DEGREE, 1); }, 0, ALL, false},
       {"degree of a pseudo-atom", [] { return leaf(QM::ATOM_DEGREE, 1); }, -2, ALL, true},
       {"bond order sum", [] { return leaf(QM::ATOM_BOND_ORDER_SUM, 4); }, 1, ALL, true},
       {"bond order sum with H", [] { return leaf(QM::ATOM_BOND_ORDER_SUM, 4); }, 0, ALL, true},
       {"H count", [] { return leaf(QM::ATOM_H_COUNT, 3); }, 0, ALL, true},
       {"H count other", [] { return leaf(QM::ATOM_H_COUNT, 2); }, 0, ALL, false},
       {"H count on a pseudo-atom", [] { return new QA(QM::ATOM_H_COUNT, 0, 9); }, -2, ALL, false},
       {"substituents", [] { return leaf(QM::ATOM_SUBSTITUENT_COUNT, 3); }, 1, ALL, true},
       {"ring count at a fusion", [] { return leaf(QM::ATOM_RING_COUNT, 2); }, 7, ALL, true},
       {"ring count elsewhere", [] { return leaf(QM::ATOM_RING_COUNT, 1); }, 4, ALL, true},
       {"smallest ring", [] { return leaf(QM::ATOM_MIN_RING_SIZE, 3); }, 14, ALL, true},
       {"smallest ring of a chain atom", [] { return leaf(QM::ATOM_MIN_RING_SIZE, 0); }, 17, ALL, true},
       {"ring bonds", [] { return leaf(QM::ATOM_RING_BOND_COUNT, 3); }, 7, ALL, true},
       {"ring bonds drawn", [] { return leaf(QM::ATOM_RING_BONDS_DRAWN, 2); }, 14, ALL, true},
       {"ring bonds drawn other", [] { return leaf(QM::ATOM_RING_BONDS_DRAWN, 2); }, 17, ALL, false},
       {"unsaturated ignores its range", [] { return new QA(QM::ATOM_UNSATURATED, 7, 7); }, 1, ALL, true},
       {"saturated", [] { return leaf(QM::ATOM_UNSATURATED, 1); }, 0, ALL, false},
       {"aromatic", [] { return leaf(QM::ATOM_AROMATIC, 1); }, 4, ALL, true},
       {"aromatic on a chain atom", [] { return leaf(QM::ATOM_AROMATIC, 1); }, 0, ALL, false},
       {"highlighted", [] { return leaf(QM::ATOM_HIGHLIGHTED, 1); }, 1, ALL, true},
       {"not highlighted", [] { return leaf(QM::ATOM_HIGHLIGHTED, 0); }, 0, ALL, true},
   };

   for (const AtomRow &row : rows)
   {
      // Negative numbers stand for the atoms added by the builder; others are target indices used
      // as they are.
      int atom = row.atom == -1 ? f.radical : row.atom == -2 ? f.pseudo : row.atom == -3 ? f.rsite : row.atom;
      std::unique_ptr<QA> tree(row.tree());
      // No fragment cache is passed, so this table can't hold a fragment node: without a cache
      // that node type raises an error, as FragmentCache checks.
      EXPECT_EQ(row.expected, MSM::matchQueryAtom(tree.get(), f.mol, atom, nullptr, row.flags)) << row.what;
   }
}

TEST(QueryEvaluationTest, BadNodeTypes)
{
   Fixture f;

   // The two bond types are valid constants but have no meaning for an atom. They must be refused
   // like the numbers 25 and 1000 and not quietly evaluated to false.
   for (int type : {(int)QM::BOND_ORDER, (int)QM::BOND_TOPOLOGY, 25, 1000})
   {
      std::unique_ptr<QA> tree(new QA(type, 1, 1));
      EXPECT_EQ("molecule substructure matcher: bad query atom type: " + std::to_string(type),
                errorOf([&] { MSM::matchQueryAtom(tree.get(), f.mol, 0, nullptr, ALL); }));
   }
   // Not every atom type is refused on a bond: ATOM_HIGHLIGHTED is missing from this list because
   // bond trees use it as well, as the next test shows.
   for (int type : {(int)QM::ATOM_ELEMENT, (int)QM::ATOM_FRAGMENT, (int)QM::ATOM_AROMATIC, 25})
   {
      std::unique_ptr<QB> tree(new QB(type, 1));
      EXPECT_EQ("molecule substructure matcher: bad query bond type: " + std::to_string(type),
                errorOf([&] { MSM::matchQueryBond(tree.get(), f.mol, 0, 0, nullptr, ALL); }));
   }
   // a bad leaf behind a deciding child is never reached
   std::unique_ptr<QA> tree(op(QM::OP_OR, {leaf(QM::ATOM_ELEMENT, 6), new QA(25, 1, 1)}));
   // Atom 0 is a carbon, so the first child makes the OR true. The bad leaf has to stand second
   // for this to hold.
   EXPECT_TRUE(MSM::matchQueryAtom(tree.get(), f.mol, 0, nullptr, ALL));
}

TEST(QueryEvaluationTest, BondNodeTypesAndFlags)
{
   Fixture f;
   Molecule &mol = f.mol;
   // The acetate's C-C bond, its C=O bond, and an aromatic bond of the naphthalene. The second is
   // also the highlighted one.
   int single = mol.findEdgeIndex(0, 1), dbl = mol.findEdgeIndex(1, 2), ring = mol.findEdgeIndex(4, 5);

   // Order 4 stands for aromatic, and topology 1 and 2 for ring and chain. The skipped rows mirror
   // those for charge: order 3 on a single bond passes when skipped means true, while order 1 on
   // the same bond fails when skipped means false, again whatever negations lie above.
   struct Row
   {
      const char *what;
      std::function<QB *()> tree;
      int bond;
      unsigned flags;
      bool expected;
   } rows[] = {
       {"none", [] { return new QB(); }, single, ALL, true},
       {"empty and", [] { return bop(QM::OP_AND, {}); }, single, ALL, true},
       {"empty or", [] { return bop(QM::OP_OR, {}); }, single, ALL, false},
       {"order", [] { return new QB(QM::BOND_ORDER, 2); }, dbl, ALL, true},
       {"order other", [] { return new QB(QM::BOND_ORDER, 2); }, single, ALL, false},
       {"aromatic order", [] { return new QB(QM::BOND_ORDER, 4); }, ring, ALL, true},
       {"order skipped", [] { return new QB(QM::BOND_ORDER, 3); }, single, NO_ORDER_SKIP_TRUE, true},
       {"not order skipped", [] { return bop(QM::OP_NOT, {new QB(QM::BOND_ORDER, 3)}); }, single, NO_ORDER_SKIP_TRUE, true},
       {"order skipped, false", [] { return new QB(QM::BOND_ORDER, 1); }, single, NO_ORDER_SKIP_FALSE, false},
       {"not not order skipped, false",
        [] { return bop(QM::OP_NOT, {bop(QM::OP_NOT, {new QB(QM::BOND_ORDER, 1)})}); }, single, NO_ORDER_SKIP_FALSE, false},
       {"single or double", [] { return bop(QM::OP_OR, {new QB(QM::BOND_ORDER, 1), new QB(QM::BOND_ORDER, 2)}); }, dbl, ALL, true},
       {"ring topology", [] { return new QB(QM::BOND_TOPOLOGY, 1); }, ring, ALL, true},
       {"chain topology", [] { return new QB(QM::BOND_TOPOLOGY, 2); }, single, ALL, true},
       {"chain topology on a ring", [] { return new QB(QM::BOND_TOPOLOGY, 2); }, ring, ALL, false},
       {"highlighted", [] { return new QB(QM::ATOM_HIGHLIGHTED, 1); }, dbl, ALL, true},
       {"not highlighted", [] { return new QB(QM::ATOM_HIGHLIGHTED, 1); }, single, ALL, false},
   };

   for (const Row &row : rows)
   {
      std::unique_ptr<QB> tree(row.tree());
      // The query bond index is 0 throughout and carries no meaning here, because no aromaticity
      // matcher is passed that could look it up. Orders are therefore compared as they stand.
      EXPECT_EQ(row.expected, MSM::matchQueryBond(tree.get(), mol, 0, row.bond, nullptr, row.flags)) << row.what;
   }
}

// A single-bond node meets an aromatic target bond exactly when the query
// bond may still become aromatic; a non-aromatic target bond still needs
// the order.
TEST(QueryEvaluationTest, BondOrderWithAromaticityMatcher)
{
   // Atoms 0 to 5 are the benzene ring and 6 is the methyl, so bond 0-1 is aromatic and bond 5-6
   // is a single chain bond.
   auto target = molecule("c1ccccc1C");
   int aromatic = target->findEdgeIndex(0, 1);
   int chain = target->findEdgeIndex(5, 6);

   QueryMolecule q;
   QueryBuilder(q).atom(6).atom(6).atom(6).bond(0, 1, 1).bond(1, 2, 1).done();
   // Only query bond 0 is marked. Bond 1 has the same order and serves as the counterpart, so
   // differing answers come from the mark alone.
   q.aromaticity.setCanBeAromatic(0, true);

   AromaticityMatcher am(q, *target);
   struct Row
   {
      int query_bond;
      int target_bond;
      bool expected;
   } rows[] = {
       {0, aromatic, true}, // may become aromatic
       {1, aromatic, false}, // not marked
       {0, chain, true},
       {1, chain, true},
   };
   for (const Row &row : rows)
      EXPECT_EQ(row.expected, MSM::matchQueryBond(&q.getBond(row.query_bond), *target, row.query_bond, row.target_bond,
                                                  &am, ALL))
          << row.query_bond << " " << row.target_bond;

   // once fixed aromatic, the bond refuses non-aromatic partners, and the
   // other way round
   am.fixQueryBond(0, true);
   // The same pair was accepted in the table above. Only the fixed state in the matcher has
   // changed, so the answer depends on the calls made before.
   EXPECT_FALSE(MSM::matchQueryBond(&q.getBond(0), *target, 0, chain, &am, ALL));
   am.fixQueryBond(1, false);
   EXPECT_FALSE(MSM::matchQueryBond(&q.getBond(1), *target, 1, aromatic, &am, ALL));
   // a double-bond node on a marked bond takes an aromatic bond too: its
   // order is not compared there
   std::unique_ptr<QB> dbl(new QB(QM::BOND_ORDER, 2));
   // Puts bond 0 back to marked but undecided, so that the next check isn't answered from the
   // state fixed above.
   am.unfixQueryBond(0);
   EXPECT_TRUE(MSM::matchQueryBond(dbl.get(), *target, 0, aromatic, &am, ALL));
   // Same node and same target bond as before, but without a matcher the order counts: 2 against
   // aromatic fails.
   EXPECT_FALSE(MSM::matchQueryBond(dbl.get(), *target, 0, aromatic, nullptr, ALL));
}

TEST(QueryEvaluationTest, FragmentCache)
{
   auto target = molecule("CC(=O)OC");
   // The cache is indexed by target atom, then by fragment text, and holds 1 for a match and 0 for
   // a miss. The target is not part of the key, so one cache must serve one target only.
   MSM::FragmentMatchCache cache;

   // two queries whose fragments have the same text
   auto q1 = query("[$(C=O)]", true);
   auto q2 = query("[$(C=O);C]", true);
   QA &a1 = q1->getAtom(0);
   QA &a2 = q2->getAtom(0);

   EXPECT_TRUE(MSM::matchQueryAtom(&a1, *target, 1, &cache, ALL));
   // Atom 0 is the methyl, which has no double bond to oxygen. The miss is stored as well, so it
   // need not be searched again.
   EXPECT_FALSE(MSM::matchQueryAtom(&a1, *target, 0, &cache, ALL));
   // The cache has grown only as far as the highest atom asked for: atom 1 needs two slots,
   // although the target has five atoms.
   ASSERT_EQ(2, cache.size());
   ASSERT_NE(nullptr, cache[1].at2("C=O"));
   EXPECT_EQ(1, *cache[1].at2("C=O"));
   EXPECT_EQ(0, *cache[0].at2("C=O"));

   // the second query reads the first one's entries: a changed entry
   // changes its answer
   cache[1].at("C=O") = 0;
   // Atom 1 really is the carbonyl carbon, so false can only come from the altered entry.
   EXPECT_FALSE(MSM::matchQueryAtom(&a2, *target, 1, &cache, ALL));
   cache[1].at("C=O") = 1;
   EXPECT_TRUE(MSM::matchQueryAtom(&a2, *target, 1, &cache, ALL));

   // a fragment without text is searched every time and never stored
   auto q3 = query("[$(CO)]", true);
   QA *frag_node = &q3->getAtom(0);
   // The parser may wrap the fragment in other nodes, so the loop goes down the first children
   // until it meets it. It relies on the fragment lying on that path.
   while (frag_node->type != QM::ATOM_FRAGMENT)
      frag_node = frag_node->child(0);
   frag_node->fragment->fragment_smarts.clear();
   MSM::FragmentMatchCache cache2;
   // Atom 4 is the methyl on the ester oxygen, so C-O fits there. The call is repeated to show
   // that the second answer doesn't depend on a stored one.
   EXPECT_TRUE(MSM::matchQueryAtom(&q3->getAtom(0), *target, 4, &cache2, ALL));
   EXPECT_TRUE(MSM::matchQueryAtom(&q3->getAtom(0), *target, 4, &cache2, ALL));
   for (int i = 0; i < cache2.size(); i++)
      EXPECT_EQ(0, cache2[i].size());

   // errors
   EXPECT_EQ("molecule substructure matcher: unexpected 'fragment' constraint",
             errorOf([&] { MSM::matchQueryAtom(&a1, *target, 1, nullptr, ALL); }));
   // A cache is passed along with this node, so the error is about the empty fragment and not
   // about the absent cache.
   std::unique_ptr<QA> empty(new QA(QM::ATOM_FRAGMENT, new QueryMolecule()));
   EXPECT_EQ("molecule substructure matcher: empty fragment",
             errorOf([&] { MSM::matchQueryAtom(empty.get(), *target, 1, &cache, ALL); }));
}

// An aromatic atom's bond-order sum is the one of the molecule's Kekulé
// form, with or without a cache; with one, the sums of the whole target are
// worked out once and kept under the empty text.
TEST(QueryEvaluationTest, BondOrderSumOfAromaticAtoms)
{
   // 0-4 pyrrole ([nH] at 3), 5 methyl, 6-11 pyridine (n at 9)
   auto target = molecule("c1cc[nH]c1C.c1ccncc1");
   // The sums count implicit hydrogens. A pyrrole carbon such as atom 0 has a double bond, a
   // single bond and one hydrogen: 2 + 1 + 1 = 4. The [nH] has two single bonds and a hydrogen, 3,
   // and the pyridine nitrogen a double and a single bond, also 3.
   struct Row
   {
      int atom;
      int sum;
   } rows[] = {{0, 4}, {3, 3}, {4, 4}, {5, 4}, {6, 4}, {9, 3}};
   MSM::FragmentMatchCache cache;
   for (const Row &row : rows)
      for (int v = 2; v <= 5; v++)
      {
         SCOPED_TRACE(std::to_string(row.atom) + " v" + std::to_string(v));
         std::unique_ptr<QA> tree(leaf(QM::ATOM_BOND_ORDER_SUM, v));
         EXPECT_EQ(v == row.sum, MSM::matchQueryAtom(tree.get(), *target, row.atom, nullptr, ALL));
         // Asked right after the call without a cache, so both ways of getting the sum are held to
         // the same answer for each value.
         EXPECT_EQ(v == row.sum, MSM::matchQueryAtom(tree.get(), *target, row.atom, &cache, ALL));
      }

   // every aromatic atom got its entry; the aliphatic methyl, whose bonds tell it, none
   ASSERT_EQ(target->vertexEnd(), cache.size());
   // Checked with ASSERT because the next line dereferences the pointer, which is null where an
   // atom has no entry.
   ASSERT_NE(nullptr, cache[9].at2(""));
   EXPECT_EQ(3, *cache[9].at2(""));
   EXPECT_EQ(nullptr, cache[5].at2(""));
   // the entry is what is read: a changed one changes the answer
   cache[9].at("") = 5;
   std::unique_ptr<QA> v5(leaf(QM::ATOM_BOND_ORDER_SUM, 5));
   // The real sum of atom 9 is 3, so 5 can match only if the stored number is read back.
   EXPECT_TRUE(MSM::matchQueryAtom(v5.get(), *target, 9, &cache, ALL));
}

// The fragment's first atom sits on the evaluated atom; the rest of the
// fragment may go anywhere, and the fragment's own hydrogens are unfolded
// when its first atom is a hydrogen.
TEST(QueryEvaluationTest, RecursiveFragmentsInSearches)
{
   // The pairs differ in where the fragment sits. In CC(=O)N the nitrogen's only carbon partner is
   // the carbonyl, so "[C;!$(C=O)]N" fails; in CC(=O)NC the N-methyl carbon is a second partner
   // without C=O, and it matches.
   struct Row
   {
      const char *smarts;
      const char *target;
      bool expected;
   } rows[] = {
       {"[$(C=O)]N", "CC(=O)N", true},
       {"[$(C=O)]N", "CNCC=O", false}, // C=O is there, but not on the N's partner
       {"[$(CC(=O)O)]", "CCCC(=O)O", true},
       {"[C;!$(C=O)]N", "CC(=O)N", false},
       {"[C;!$(C=O)]N", "CC(=O)NC", true},
       {"[$([#1]C)]", "CC", true}, // first atom a hydrogen: target hydrogens become atoms
       {"[$([#1]N)]", "CC", false},
       {"[$(*~[$(C=O)])]C", "CC(=O)OC", true},
       {"[$(*~[$(C=O)])]C", "CCOC", false},
       {"[O;$(O[$(C(=O))])]C", "CC(=O)OC", true},
       {"[O;$(O[$(C(=O))])]C", "CCOC", false},
   };
   for (const Row &row : rows)
   {
      auto t = molecule(row.target);
      // Taken before the search because matching a hydrogen fragment turns target hydrogens into
      // atoms. The comparison after the search makes sure that none of this remains in the
      // caller's molecule, on a hit or on a miss.
      std::string before = moleculeState(*t);
      auto q = query(row.smarts, true);
      EXPECT_EQ(row.expected, hits(*q, *t)) << row.smarts << " in " << row.target;
      EXPECT_EQ(before, moleculeState(*t)) << row.smarts;
   }
}
