// Query expression trees: constructors, combinators, edits, copies,
// descriptions, the three-valued reasoning and the shape recognisers.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/auto_ptr.h"
#include "molecule/query_molecule.h"
#include "query_tree_builders.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;

namespace
{
   using QM = QueryMolecule;
   using QA = QueryMolecule::Atom;
   using QB = QueryMolecule::Bond;

   using namespace tavrel_test::query_tree;

   // A fragment query whose atoms carry the given trees, bonded in a chain.
   QueryMolecule *fragmentOf(std::vector<QA *> atoms, const char *smarts = "")
   {
      QueryMolecule *frag = new QueryMolecule();
      // Stays at -1 until the first atom is in, so n atoms get n - 1 bonds; an empty list gives a
      // molecule without atoms, which the tests of empty fragments rely on.
      int prev = -1;
      for (QA *a : atoms)
      {
         int idx = frag->addAtom(a);
         if (prev >= 0)
            frag->addBond(prev, idx, order(1));
         prev = idx;
      }
      // The text is only stored, never checked against the atoms. A caller whose test looks at the
      // text must pass one that fits the trees, as with el(6), el(8) and "C=O".
      frag->fragment_smarts.readString(smarts, true);
      return frag;
   }

   QA *frag(std::vector<QA *> atoms, const char *smarts = "")
   {
      return new QA(QM::ATOM_FRAGMENT, fragmentOf(atoms, smarts));
   }

   std::string atomText(QA *tree)
   {
      // The tree goes to a temporary molecule, so a caller must give up ownership: pass a fresh
      // tree, a clone or a released pointer, and do not touch it afterwards.
      QueryMolecule q;
      int idx = q.addAtom(tree);
      Array<char> text;
      q.getAtomDescription(idx, text);
      // data() can be read as a C string because the description ends with its own zero byte.
      return std::string(text.data());
   }

   std::string bondText(QB *tree)
   {
      QueryMolecule q;
      // The two carbons only serve as ends for the bond; the tree under test is handed over to the
      // molecule just as in atomText.
      q.addAtom(el(6));
      q.addAtom(el(6));
      int idx = q.addBond(0, 1, tree);
      Array<char> text;
      q.getBondDescription(idx, text);
      return std::string(text.data());
   }

   int sureOf(QM::Node &n, int what)
   {
      // The same odd number marks "no sure value" in the tables below. Setting it before the call
      // also means that a sureValue that returns true without writing its result shows up as a
      // mismatch.
      int v = -12345;
      if (!n.sureValue(what, v))
         return -12345;
      return v;
   }
} // namespace

// ---------------------------------------------------------------------------
// Constructors and combinators

TEST(QueryTreeTest, CheckedConstructors)
{
   // Each constructor takes only the types that fit its payload: a number is refused for pseudo
   // labels and fragments, a text for fragments, a molecule for pseudo labels. Bond types are
   // refused for atoms, too.
   EXPECT_EQ("query atom: bad type: 5", errorOf([] { QA a(QM::ATOM_PSEUDO_LABEL, 3); }));
   EXPECT_EQ("query atom: bad type: 20", errorOf([] { QA a(QM::ATOM_FRAGMENT, 1); }));
   EXPECT_EQ("query atom: bad type: 22", errorOf([] { QA a(QM::BOND_ORDER, 1); }));
   EXPECT_EQ("query atom: bad type: 20", errorOf([] { QA a(QM::ATOM_FRAGMENT, "x"); }));
   EXPECT_EQ("query atom: bad type: 5", errorOf([] { QA a(QM::ATOM_PSEUDO_LABEL, new QueryMolecule()); }));

   // every single-valued property is admitted
   for (int t : {4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 24})
      EXPECT_NO_THROW(QA(t, 1)) << t;

   // A single value is kept as a range with equal ends, here 6..6, so exact values and ranges can
   // go through the same comparison.
   QA e(QM::ATOM_ELEMENT, 6);
   EXPECT_EQ(6, e.value_min);
   EXPECT_EQ(6, e.value_max);
   EXPECT_EQ(0, e.children.size());

   QA p(QM::ATOM_PSEUDO_LABEL, "Ph");
   // Two letters and the closing zero make a size of 3.
   ASSERT_EQ(3, p.label.size());
   EXPECT_STREQ("Ph", p.label.data());

   // Both ends of a range belong to it: -1..2 admits -1 and 2 and first refuses 3.
   QA r(QM::ATOM_CHARGE, -1, 2);
   EXPECT_TRUE(r.valueWithinRange(-1));
   EXPECT_TRUE(r.valueWithinRange(2));
   EXPECT_FALSE(r.valueWithinRange(3));
}

TEST(QueryTreeTest, UndShapes)
{
   // AND(a, b) und AND(c, d): one AND with a, b, d, c
   QA *a = el(1), *b = el(2), *c = el(3), *d = el(4);
   // When both operands are ANDs the left node is reused and returned. The right one's children
   // arrive last first, hence d before c. The result owns all of them, so neither ab nor cd may be
   // deleted on its own.
   QA *ab = op(QM::OP_AND, {a, b});
   QA *cd = op(QM::OP_AND, {c, d});
   std::unique_ptr<QA> r1(QA::und(ab, cd));
   EXPECT_EQ(ab, r1.get());
   ASSERT_EQ(4, r1->children.size());
   EXPECT_EQ(a, r1->child(0));
   EXPECT_EQ(b, r1->child(1));
   EXPECT_EQ(d, r1->child(2));
   EXPECT_EQ(c, r1->child(3));

   // x und AND(c, d): x appended to that AND
   QA *x = el(5);
   // The former c and d now belong to r1. Putting them into a second tree would have them deleted
   // twice, so new leaves are made.
   c = el(3), d = el(4);
   cd = op(QM::OP_AND, {c, d});
   // With the only AND on the right, that node is the one kept and x goes to its end. The children
   // therefore do not follow the order of the operands: und(x, AND(c, d)) gives c, d, x.
   std::unique_ptr<QA> r2(QA::und(x, cd));
   EXPECT_EQ(cd, r2.get());
   ASSERT_EQ(3, r2->children.size());
   EXPECT_EQ(c, r2->child(0));
   EXPECT_EQ(d, r2->child(1));
   EXPECT_EQ(x, r2->child(2));

   // AND(a) und y: y appended
   a = el(1);
   QA *y = el(6);
   QA *and_a = op(QM::OP_AND, {a});
   std::unique_ptr<QA> r3(QA::und(and_a, y));
   EXPECT_EQ(and_a, r3.get());
   ASSERT_EQ(2, r3->children.size());
   EXPECT_EQ(y, r3->child(1));

   // two leaves: a new AND of x, y
   x = el(5), y = el(6);
   std::unique_ptr<QA> r4(QA::und(x, y));
   EXPECT_EQ(QM::OP_AND, r4->type);
   ASSERT_EQ(2, r4->children.size());
   EXPECT_EQ(x, r4->child(0));
   EXPECT_EQ(y, r4->child(1));

   // an unconstrained operand vanishes on either side
   x = el(5);
   // A node without constraint matches every atom, so for AND it is the neutral operand: the other
   // one comes back as the very same node, without a new AND around it.
   std::unique_ptr<QA> r5(QA::und(new QA(), x));
   EXPECT_EQ(x, r5.get());
   x = el(5);
   std::unique_ptr<QA> r6(QA::und(x, new QA()));
   EXPECT_EQ(x, r6.get());

   // bonds build their new nodes in their own class
   std::unique_ptr<QB> rb(QB::und(order(1), topo(1)));
   EXPECT_EQ(QM::OP_AND, rb->type);
   EXPECT_EQ(QM::BOND_TOPOLOGY, rb->child(1)->type);
}

TEST(QueryTreeTest, OderAndNicht)
{
   // an unconstrained operand absorbs the other
   QA *none = new QA();
   // The mirror image of und: "any atom or carbon" is still any atom, so here the unconstrained
   // node is the one that survives, whichever side it stands on.
   std::unique_ptr<QA> r1(QA::oder(none, el(6)));
   EXPECT_EQ(none, r1.get());
   none = new QA();
   std::unique_ptr<QA> r2(QA::oder(el(6), none));
   EXPECT_EQ(none, r2.get());

   QA *a = el(1), *b = el(2), *c = el(3), *d = el(4);
   // Two ORs merge as two ANDs do in und, giving a, b, d, c: the children of the right operand are
   // again appended in reverse.
   std::unique_ptr<QA> r3(QA::oder(op(QM::OP_OR, {a, b}), op(QM::OP_OR, {c, d})));
   ASSERT_EQ(4, r3->children.size());
   EXPECT_EQ(d, r3->child(2));
   EXPECT_EQ(c, r3->child(3));

   // an OR does not swallow an AND
   std::unique_ptr<QA> r4(QA::oder(op(QM::OP_AND, {el(1), el(2)}), el(3)));
   EXPECT_EQ(QM::OP_OR, r4->type);
   EXPECT_EQ(QM::OP_AND, r4->child(0)->type);

   QA *x = el(7);
   // The first nicht wraps x, the second takes the wrapper off and gives back x itself instead of
   // stacking NOT on NOT. n1 is used up by that call, so only n2 holds the tree.
   QA *n1 = QA::nicht(x);
   EXPECT_EQ(QM::OP_NOT, n1->type);
   EXPECT_EQ(x, n1->child(0));
   std::unique_ptr<QA> n2(QA::nicht(n1));
   EXPECT_EQ(x, n2.get());

   // A NOT without a child can be had only by setting the type by hand here. Undoing the negation
   // takes the child off the node's array, and with none there the array reports the underflow;
   // the delete is never reached.
   QA *bare_not = new QA();
   bare_not->type = QM::OP_NOT;
   EXPECT_EQ("array: stack underflow", errorOf([&] { delete QA::nicht(bare_not); }));
}

TEST(QueryTreeTest, StructureQueries)
{
   // The charge sits under a NOT on purpose: these queries ask only whether a property is
   // mentioned anywhere in the tree, not whether it is demanded or forbidden.
   std::unique_ptr<QA> t(op(QM::OP_AND, {el(6), op(QM::OP_NOT, {leaf(QM::ATOM_CHARGE, 1)})}));
   EXPECT_TRUE(t->hasConstraint(QM::ATOM_CHARGE));
   EXPECT_FALSE(t->hasConstraint(QM::ATOM_ISOTOPE));
   EXPECT_TRUE(t->hasNoConstraintExcept(QM::ATOM_ELEMENT, QM::ATOM_CHARGE));
   EXPECT_FALSE(t->hasNoConstraintExcept(QM::ATOM_ELEMENT, QM::ATOM_ISOTOPE));
   // With no constraint at all there is nothing that could fall outside the two permitted types,
   // so the answer is true.
   EXPECT_TRUE(QA().hasNoConstraintExcept(QM::ATOM_ELEMENT, QM::ATOM_ELEMENT));
   EXPECT_TRUE(t->hasConstraintWithValue(QM::ATOM_CHARGE, 1));
   EXPECT_FALSE(t->hasConstraintWithValue(QM::ATOM_CHARGE, 0));
   // The node has the type OP_NONE that is asked for, and still does not count: only property
   // leaves can carry a value.
   EXPECT_FALSE(QA().hasConstraintWithValue(QM::OP_NONE, 0));

   std::unique_ptr<QA> r(range(QM::ATOM_CHARGE, 1, 2));
   // The range 1..2 contains 1 but is not the constraint "charge is 1", so it is no match; a leaf
   // must fix exactly the value asked for.
   EXPECT_FALSE(r->hasConstraintWithValue(QM::ATOM_CHARGE, 1));

   EXPECT_EQ("array: invalid index 2 (size=2)", errorOf([&] { t->child(2); }));
}

TEST(QueryTreeTest, RemoveConstraints)
{
   // An operator left with one child is not folded into it: AND(order) stays an AND, and code that
   // walks the tree must cope with that.
   std::unique_ptr<QB> b1(bop(QM::OP_AND, {order(1), topo(1)}));
   b1->removeConstraints(QM::BOND_TOPOLOGY);
   EXPECT_EQ(QM::OP_AND, b1->type);
   ASSERT_EQ(1, b1->children.size());
   EXPECT_EQ(QM::BOND_ORDER, b1->child(0)->type);

   // The root is held by the caller and cannot delete itself. When it is the constraint to be
   // removed it turns into an unconstrained node in place.
   std::unique_ptr<QB> b2(topo(1));
   b2->removeConstraints(QM::BOND_TOPOLOGY);
   EXPECT_EQ(QM::OP_NONE, b2->type);

   // A NOT that loses its child must not stay a NOT, as it would negate nothing. It becomes
   // unconstrained, so the bond is then free and not forbidden.
   std::unique_ptr<QB> b3(bop(QM::OP_NOT, {topo(1)}));
   b3->removeConstraints(QM::BOND_TOPOLOGY);
   EXPECT_EQ(QM::OP_NONE, b3->type);
   EXPECT_EQ(0, b3->children.size());

   // nested: the emptied operator goes, the others stay in order
   std::unique_ptr<QB> b4(bop(QM::OP_OR, {order(1), bop(QM::OP_AND, {topo(2), topo(1)}), order(2)}));
   b4->removeConstraints(QM::BOND_TOPOLOGY);
   ASSERT_EQ(2, b4->children.size());
   // Bond leaves hold one number in value, whereas atom leaves have the pair value_min and
   // value_max.
   EXPECT_EQ(1, b4->child(0)->value);
   EXPECT_EQ(2, b4->child(1)->value);
}

TEST(QueryTreeTest, CloneIsDeepAndIndependent)
{
   // One child for each kind of payload a clone has to carry over: a single value, a range, a
   // label, and a fragment with its own atoms, bond and text.
   std::unique_ptr<QA> t(op(QM::OP_AND, {el(6), range(QM::ATOM_CHARGE, -1, 1),
                                         new QA(QM::ATOM_PSEUDO_LABEL, "Xx"),
                                         frag({op(QM::OP_AND, {el(6), leaf(QM::ATOM_H_COUNT, 1)}), el(8)},
                                              "C=O")}));
   std::unique_ptr<QA> c(t->clone());
   ASSERT_EQ(4, c->children.size());
   EXPECT_NE(t->child(0), c->child(0));
   EXPECT_EQ(-1, c->child(1)->value_min);
   EXPECT_EQ(1, c->child(1)->value_max);
   EXPECT_STREQ("Xx", c->child(2)->label.data());

   QueryMolecule *f1 = t->child(3)->fragment.get();
   QueryMolecule *f2 = c->child(3)->fragment.get();
   ASSERT_NE(nullptr, f2);
   EXPECT_NE(f1, f2);
   EXPECT_EQ(2, f2->vertexCount());
   EXPECT_EQ(1, f2->edgeCount());
   EXPECT_STREQ("C=O", f2->fragment_smarts.data());
   EXPECT_EQ(6, f2->getAtomNumber(f2->vertexBegin()));

   // changing the original leaves the copy alone
   t->child(1)->value_min = 5;
   // Inside the fragment the carbon leaf becomes the range 7..6, which no number meets. Were the
   // fragment shared between the trees, the copy's atom number could no longer come out as 6.
   f1->getAtom(0).child(0)->value_min = 7;
   EXPECT_EQ(-1, c->child(1)->value_min);
   EXPECT_EQ(6, f2->getAtomNumber(0));

   std::unique_ptr<QB> b(bop(QM::OP_NOT, {bop(QM::OP_OR, {order(1), order(4)})}));
   std::unique_ptr<QB> bc(b->clone());
   EXPECT_EQ(QM::OP_NOT, bc->type);
   EXPECT_EQ(4, bc->child(0)->child(1)->value);
   EXPECT_NE(b->child(0), bc->child(0));
}

TEST(QueryTreeTest, OptimizeInlinesOneAtomFragments)
{
   // The rewrite happens in place: the leaf itself turns into the AND that was on the fragment's
   // atom and gives up its fragment, so the pointer held by the caller stays valid.
   std::unique_ptr<QA> t(frag({op(QM::OP_AND, {el(6), leaf(QM::ATOM_H_COUNT, 1)})}));
   t->optimize();
   EXPECT_EQ(QM::OP_AND, t->type);
   ASSERT_EQ(2, t->children.size());
   EXPECT_EQ(QM::ATOM_H_COUNT, t->child(1)->type);
   EXPECT_EQ(nullptr, t->fragment.get());

   // The second atom asks for a neighbour, which constraints on a single atom cannot express, so
   // this fragment has to stay.
   std::unique_ptr<QA> two(frag({el(6), el(8)}));
   two->optimize();
   EXPECT_EQ(QM::ATOM_FRAGMENT, two->type);
   EXPECT_EQ(2, two->fragment->vertexCount());

   // inside operators too
   std::unique_ptr<QA> nested(op(QM::OP_NOT, {frag({el(7)})}));
   nested->optimize();
   EXPECT_EQ(QM::ATOM_ELEMENT, nested->child(0)->type);
   EXPECT_EQ(7, nested->child(0)->value_min);
}

// ---------------------------------------------------------------------------
// Descriptions

TEST(QueryTreeTest, AtomDescriptions)
{
   // AND is written with ";", OR with "," and NOT with "!". Parentheses go around an AND or OR
   // below another operator, while the outermost one has just the brackets of the atom:
   // "[(C,N);+0]". A range shows only its lower end, so H count 2..5 reads "[H2]"; the text
   // describes the query and does not keep all of it.
   struct Case
   {
      QA *tree;
      const char *text;
   } cases[] = {
       {op(QM::OP_NOT, {op(QM::OP_AND, {el(6), leaf(QM::ATOM_CHARGE, 1)})}), "[!(C;+1)]"},
       {op(QM::OP_AND, {op(QM::OP_OR, {el(6), el(7)}), leaf(QM::ATOM_CHARGE, 0)}), "[(C,N);+0]"},
       {leaf(QM::ATOM_AROMATIC, 2), "[A]"},
       {leaf(QM::ATOM_AROMATIC, 1), "[a]"},
       {leaf(QM::ATOM_CHARGE, -1), "[-1]"},
       {new QA(), "[*]"},
       {op(QM::OP_AND, {}), "[]"},
       {op(QM::OP_NOT, {op(QM::OP_OR, {})}), "[!()]"},
       {new QA(QM::ATOM_PSEUDO_LABEL, "Ph"), "[Ph]"},
       {range(QM::ATOM_H_COUNT, 2, 5), "[H2]"},
       {op(QM::OP_AND,
           {leaf(QM::ATOM_ISOTOPE, 13), leaf(QM::ATOM_RADICAL, 2), leaf(QM::ATOM_DEGREE, 3),
            leaf(QM::ATOM_BOND_ORDER_SUM, 4), leaf(QM::ATOM_SUBSTITUENT_COUNT, 2), leaf(QM::ATOM_RING_COUNT, 1),
            leaf(QM::ATOM_MIN_RING_SIZE, 6), leaf(QM::ATOM_RING_BOND_COUNT, 2), leaf(QM::ATOM_RING_BONDS_DRAWN, 2),
            leaf(QM::ATOM_UNSATURATED, 1)}),
        "[i13;^2;X3;v4;s2;R1;r6;rb2;rb*;u]"},
       {frag({el(6), el(8)}, "C=O"), "[$(C=O)]"},
       {frag({}), "[$()]"},
   };
   // Each tree may be printed only once, since atomText takes it over; the table must not be read
   // for its trees after this loop.
   for (auto &c : cases)
      EXPECT_EQ(c.text, atomText(c.tree));

   // the molecule's text carries its zero byte
   QueryMolecule q;
   q.addAtom(op(QM::OP_AND, {el(6), leaf(QM::ATOM_CHARGE, 1)}));
   Array<char> text;
   q.getAtomDescription(0, text);
   std::vector<unsigned char> expected = {'[', 'C', ';', '+', '1', ']', 0};
   EXPECT_EQ(expected, tavrel_test::bytesOf(text));

   // These types can be built as leaves but have no text of their own. The failure comes from the
   // description and names the number of the type.
   for (int t : {QM::ATOM_VALENCE, QM::ATOM_RSITE, QM::ATOM_HIGHLIGHTED})
      EXPECT_EQ("molecule: Unrecognized constraint type " + std::to_string(t),
                errorOf([&] { atomText(leaf(t, 1)); }));
   // Here the complaint is that of the description and not "bad type: 22", so the range builder
   // lets a bond type into an atom node, where the constructor with one value refuses it.
   EXPECT_EQ("molecule: Unrecognized constraint type 22", errorOf([&] { atomText(range(QM::BOND_ORDER, 1, 1)); }));
   // The cast selects the constructor that takes a molecule; a plain nullptr would fit the one
   // that takes a text equally well. Building the leaf with a null fragment succeeds, and the
   // error comes only when its text is needed.
   EXPECT_EQ("autoptr: no reference",
             errorOf([&] { atomText(new QA(QM::ATOM_FRAGMENT, (QueryMolecule *)nullptr)); }));
}

TEST(QueryTreeTest, BondDescriptions)
{
   // Unlike atoms, bonds put parentheses around each AND and OR, the outermost and those with one
   // child included, hence "((order = 1))". A type without a text of its own, such as 7, is
   // described by its number and raises no error.
   struct Case
   {
      QB *tree;
      const char *text;
   } cases[] = {
       {bop(QM::OP_OR, {order(1), order(2)}), "(order = 1 | order = 2)"},
       {bop(QM::OP_NOT, {topo(2)}), "!(chain)"},
       {new QB(7, 1), "<constraint of type 7>"},
       {new QB(), "~"},
       {bop(QM::OP_AND, {order(4), topo(1)}), "(order = 4 & ring)"},
       {bop(QM::OP_AND, {bop(QM::OP_OR, {order(1)})}), "((order = 1))"},
   };
   for (auto &c : cases)
      EXPECT_EQ(c.text, bondText(c.tree));

   // One bond gives index 0 as the sole valid index, which the last check uses: index 1 is
   // reported with size 1.
   QueryMolecule q;
   q.addAtom(el(6));
   q.addAtom(el(6));
   q.addBond(0, 1, order(1));
   Array<char> text;
   q.getBondDescription(0, text);
   std::vector<unsigned char> expected = {'o', 'r', 'd', 'e', 'r', ' ', '=', ' ', '1', 0};
   EXPECT_EQ(expected, tavrel_test::bytesOf(text));
   EXPECT_EQ("array: invalid index 1 (size=1)", errorOf([&] { q.getBondDescription(1, text); }));
}

// ---------------------------------------------------------------------------
// Reasoning: the cases of the text as tables

TEST(QueryReasoningTest, PossibleAndSureElement)
{
   // "Possible" errs towards yes: a no must be certain, a yes need not be. AND(C,N) rules out 6
   // through N and 7 through C. NOT(AND(C,N)) rules out nothing, as no atom is both. NOT(range
   // C..N) still calls 6 possible although no matching carbon exists. A sure value needs
   // agreement: OR(C,C) gives 6, OR(C,N) gives none.
   struct Case
   {
      const char *name;
      QA *tree;
      std::vector<int> possible;
      std::vector<int> impossible;
      int sure; // -12345: none
   } cases[] = {
       {"OR(C,N)", op(QM::OP_OR, {el(6), el(7)}), {6, 7}, {8}, -12345},
       {"OR(C,C)", op(QM::OP_OR, {el(6), el(6)}), {6}, {7}, 6},
       {"NOT(C)", op(QM::OP_NOT, {el(6)}), {7, 8}, {6}, -12345},
       {"NOT(NOT(C))", op(QM::OP_NOT, {op(QM::OP_NOT, {el(6)})}), {6}, {7}, 6},
       {"NOT(OR(C,N))", op(QM::OP_NOT, {op(QM::OP_OR, {el(6), el(7)})}), {8}, {6, 7}, -12345},
       {"NOT(AND(C,N))", op(QM::OP_NOT, {op(QM::OP_AND, {el(6), el(7)})}), {6, 7, 8}, {}, -12345},
       {"AND(C,+0)", op(QM::OP_AND, {el(6), leaf(QM::ATOM_CHARGE, 0)}), {6}, {7}, 6},
       {"AND(C,N)", op(QM::OP_AND, {el(6), el(7)}), {}, {6, 7, 8}, -12345},
       {"NOT(AND(NOT(C),NOT(N)))",
        op(QM::OP_NOT, {op(QM::OP_AND, {op(QM::OP_NOT, {el(6)}), op(QM::OP_NOT, {el(7)})})}), {6, 7}, {8}, -12345},
       {"range C..N", range(QM::ATOM_ELEMENT, 6, 7), {6, 7}, {5, 8}, -12345},
       {"NOT(range C..N)", op(QM::OP_NOT, {range(QM::ATOM_ELEMENT, 6, 7)}), {5, 6, 7, 8}, {}, -12345},
       {"any", new QA(), {1, 6, 104}, {}, -12345},
   };
   for (auto &c : cases)
   {
      // The reasoning methods leave the tree with its owner, unlike atomText, so one tree serves
      // all the questions and is freed at the end of the round.
      std::unique_ptr<QA> t(c.tree);
      for (int z : c.possible)
         EXPECT_TRUE(t->possibleValue(QM::ATOM_ELEMENT, z)) << c.name << " " << z;
      for (int z : c.impossible)
         EXPECT_FALSE(t->possibleValue(QM::ATOM_ELEMENT, z)) << c.name << " " << z;
      EXPECT_EQ(c.sure, sureOf(*t, QM::ATOM_ELEMENT)) << c.name;
   }

   // a range negated excludes nothing: it fixes no value
   std::unique_ptr<QA> neg_range(op(QM::OP_NOT, {range(QM::ATOM_CHARGE, -1, 1)}));
   // The loop covers the inside of -1..1 as well as both sides of it; even charge 0, which the
   // query does forbid, must be reported as possible.
   for (int ch = -3; ch <= 3; ch++)
      EXPECT_TRUE(neg_range->possibleValue(QM::ATOM_CHARGE, ch)) << ch;
}

TEST(QueryReasoningTest, PossiblePairs)
{
   // Asking for the two values one by one would be too weak. In OR(AND(N,0),AND(O,+1)) nitrogen is
   // possible and so is +1, but no branch allows both at once, so the pair is not. Under a NOT the
   // roles turn: NOT(AND(N,+1)) excludes just that pair and keeps N0 and O+, while NOT(OR(N,+1))
   // excludes C+ because of the charge alone.
   struct Case
   {
      const char *name;
      QA *tree;
      int z, charge;
      bool possible;
   } cases[] = {
       {"OR(AND(N,+1),AND(O,0))",
        op(QM::OP_OR, {op(QM::OP_AND, {el(7), leaf(QM::ATOM_CHARGE, 1)}), op(QM::OP_AND, {el(8), leaf(QM::ATOM_CHARGE, 0)})}),
        7, 1, true},
       {"OR(AND(N,0),AND(O,+1))",
        op(QM::OP_OR, {op(QM::OP_AND, {el(7), leaf(QM::ATOM_CHARGE, 0)}), op(QM::OP_AND, {el(8), leaf(QM::ATOM_CHARGE, 1)})}),
        7, 1, false},
       {"NOT(AND(N,+1)) N+", op(QM::OP_NOT, {op(QM::OP_AND, {el(7), leaf(QM::ATOM_CHARGE, 1)})}), 7, 1, false},
       {"NOT(AND(N,+1)) N0", op(QM::OP_NOT, {op(QM::OP_AND, {el(7), leaf(QM::ATOM_CHARGE, 1)})}), 7, 0, true},
       {"NOT(AND(N,+1)) O+", op(QM::OP_NOT, {op(QM::OP_AND, {el(7), leaf(QM::ATOM_CHARGE, 1)})}), 8, 1, true},
       {"NOT(N) N0", op(QM::OP_NOT, {el(7)}), 7, 0, false},
       {"NOT(N) C0", op(QM::OP_NOT, {el(7)}), 6, 0, true},
       {"NOT(OR(N,+1)) C0", op(QM::OP_NOT, {op(QM::OP_OR, {el(7), leaf(QM::ATOM_CHARGE, 1)})}), 6, 0, true},
       {"NOT(OR(N,+1)) C+", op(QM::OP_NOT, {op(QM::OP_OR, {el(7), leaf(QM::ATOM_CHARGE, 1)})}), 6, 1, false},
       {"any", new QA(), 7, 1, true},
   };
   for (auto &c : cases)
   {
      std::unique_ptr<QA> t(c.tree);
      EXPECT_EQ(c.possible, t->possibleValuePair(QM::ATOM_ELEMENT, c.z, QM::ATOM_CHARGE, c.charge)) << c.name;
   }
}

TEST(QueryReasoningTest, EmptyOperatorsAndUnconstrainedNodes)
{
   int v = 0;
   // No atom meets an empty OR, so a claim about all its atoms holds trivially: sureValue returns
   // true. As v was 0 before, the -1 is written by the call, and a caller must not take it for a
   // real element.
   std::unique_ptr<QA> empty_or(op(QM::OP_OR, {}));
   EXPECT_TRUE(empty_or->sureValue(QM::ATOM_ELEMENT, v));
   EXPECT_EQ(-1, v);
   EXPECT_FALSE(empty_or->possibleValue(QM::ATOM_ELEMENT, 6));

   // An empty AND is the opposite case: it is met by every atom, so everything is possible and
   // nothing is sure.
   std::unique_ptr<QA> empty_and(op(QM::OP_AND, {}));
   EXPECT_FALSE(empty_and->sureValue(QM::ATOM_ELEMENT, v));
   EXPECT_TRUE(empty_and->possibleValue(QM::ATOM_ELEMENT, 6));

   QA none;
   EXPECT_TRUE(none.possibleValue(QM::ATOM_ELEMENT, 6));
   EXPECT_TRUE(none.possibleValuePair(QM::ATOM_ELEMENT, 6, QM::ATOM_CHARGE, 0));
   EXPECT_FALSE(none.sureValue(QM::ATOM_ELEMENT, v));
   int list[] = {6};
   EXPECT_FALSE(none.sureValueBelongs(QM::ATOM_ELEMENT, list, 1));

   // The methods ending in Inv answer the same questions for the negated node. They have no answer
   // for a node without constraint and throw, while the plain methods above treat it as "anything
   // goes".
   EXPECT_EQ("molecule: possibleValueInv(OP_NONE) not implemented",
             errorOf([&] { none.possibleValueInv(QM::ATOM_ELEMENT, 6); }));
   EXPECT_EQ("molecule: possibleValuePairInv(OP_NONE) not implemented",
             errorOf([&] { none.possibleValuePairInv(QM::ATOM_ELEMENT, 6, QM::ATOM_CHARGE, 0); }));
   EXPECT_EQ("molecule: sureValueInv(OP_NONE) not implemented",
             errorOf([&] { none.sureValueInv(QM::ATOM_ELEMENT, v); }));
   EXPECT_EQ("molecule: sureValueBelongsInv(OP_NONE) not implemented",
             errorOf([&] { none.sureValueBelongsInv(QM::ATOM_ELEMENT, list, 1); }));

   // a NOT over "any atom" reaches the failing companion
   std::unique_ptr<QA> not_any(op(QM::OP_NOT, {new QA()}));
   EXPECT_EQ("molecule: sureValueInv(OP_NONE) not implemented",
             errorOf([&] { not_any->sureValue(QM::ATOM_ELEMENT, v); }));
}

TEST(QueryReasoningTest, SureValueBelongs)
{
   // The question is weaker than that for a sure value: OR(C,N) fixes no element but stays within
   // the list. NOT(AND(NOT(C),NOT(N))) equals OR(C,N), and NOT(OR(NOT(C),NOT(N))) equals AND(C,N),
   // so both belong. The huge range spans about four billion values, more than a 32-bit int can
   // count, so its width must not be computed in int.
   int cn[] = {6, 7};
   struct Case
   {
      const char *name;
      QA *tree;
      bool belongs;
   } cases[] = {
       {"C", el(6), true},
       {"OR(C,N)", op(QM::OP_OR, {el(6), el(7)}), true},
       {"OR(C,O)", op(QM::OP_OR, {el(6), el(8)}), false},
       {"AND(N,+0)", op(QM::OP_AND, {el(7), leaf(QM::ATOM_CHARGE, 0)}), true},
       {"NOT(O)", op(QM::OP_NOT, {el(8)}), false},
       {"range C..N", range(QM::ATOM_ELEMENT, 6, 7), true},
       {"range C..O", range(QM::ATOM_ELEMENT, 6, 8), false},
       {"huge range", range(QM::ATOM_ELEMENT, -2000000000, 2000000000), false},
       {"NOT(OR(NOT(C),NOT(N)))",
        op(QM::OP_NOT, {op(QM::OP_OR, {op(QM::OP_NOT, {el(6)}), op(QM::OP_NOT, {el(7)})})}), true},
       {"NOT(AND(NOT(C),NOT(N)))",
        op(QM::OP_NOT, {op(QM::OP_AND, {op(QM::OP_NOT, {el(6)}), op(QM::OP_NOT, {el(7)})})}), true},
       {"NOT(AND(NOT(C),NOT(O)))",
        op(QM::OP_NOT, {op(QM::OP_AND, {op(QM::OP_NOT, {el(6)}), op(QM::OP_NOT, {el(8)})})}), false},
   };
   for (auto &c : cases)
   {
      std::unique_ptr<QA> t(c.tree);
      EXPECT_EQ(c.belongs, t->sureValueBelongs(QM::ATOM_ELEMENT, cn, 2)) << c.name;
   }

   // Only atom trees answer this question; a bond throws even for a plain leaf whose order, 1,
   // could easily be looked up in a list.
   std::unique_ptr<QB> b(order(1));
   EXPECT_EQ("molecule: not implemented", errorOf([&] { b->sureValueBelongs(QM::BOND_ORDER, cn, 2); }));
}

TEST(QueryReasoningTest, FragmentLeaves)
{
   // the fragment's first atom speaks for the leaf
   std::unique_ptr<QA> f(frag({op(QM::OP_AND, {el(6), leaf(QM::ATOM_H_COUNT, 1)}), el(8)}));
   EXPECT_EQ(6, sureOf(*f, QM::ATOM_ELEMENT));
   EXPECT_FALSE(f->possibleValue(QM::ATOM_ELEMENT, 7));
   EXPECT_TRUE(f->possibleValuePair(QM::ATOM_ELEMENT, 6, QM::ATOM_H_COUNT, 1));
   EXPECT_FALSE(f->possibleValuePair(QM::ATOM_ELEMENT, 6, QM::ATOM_H_COUNT, 2));

   // Without a first atom the leaf has nothing to go by. It then limits nothing and fixes nothing,
   // like an unconstrained node.
   std::unique_ptr<QA> empty(frag({}));
   EXPECT_TRUE(empty->possibleValue(QM::ATOM_ELEMENT, 7));
   EXPECT_TRUE(empty->possibleValuePair(QM::ATOM_ELEMENT, 7, QM::ATOM_CHARGE, 3));
   EXPECT_EQ(-12345, sureOf(*empty, QM::ATOM_ELEMENT));

   // [C;!$(C=O)]: a carbon that is not a carbonyl carbon is still a carbon
   std::unique_ptr<QA> not_carbonyl(op(QM::OP_AND, {el(6), op(QM::OP_NOT, {frag({el(6), el(8)}, "C=O")})}));
   EXPECT_TRUE(not_carbonyl->possibleValue(QM::ATOM_ELEMENT, 6));
   EXPECT_TRUE(not_carbonyl->possibleValuePair(QM::ATOM_ELEMENT, 6, QM::ATOM_CHARGE, 0));
   EXPECT_EQ(6, sureOf(*not_carbonyl, QM::ATOM_ELEMENT));

   QueryMolecule q;
   // The molecule takes over the tree, hence the release. The same answers must come out when the
   // questions are put to the molecule by atom index.
   int a = q.addAtom(not_carbonyl.release());
   EXPECT_TRUE(q.possibleAtomNumber(a, 6));
   EXPECT_EQ(6, q.getAtomNumber(a));
   EXPECT_TRUE(q.possibleAtomNumberAndCharge(a, 6, 0));
}

TEST(QueryReasoningTest, SureConstraint)
{
   // The result points into the tree and is no copy; it is valid as long as the tree is.
   std::unique_ptr<QA> t1(op(QM::OP_AND, {el(6), leaf(QM::ATOM_H_COUNT, 2)}));
   EXPECT_EQ(t1->child(1), t1->sureConstraint(QM::ATOM_H_COUNT));

   // Two leaves on the property give no answer, even though the one directly under the AND does
   // hold for every match.
   std::unique_ptr<QA> t2(op(QM::OP_AND, {op(QM::OP_OR, {leaf(QM::ATOM_H_COUNT, 1), el(7)}), leaf(QM::ATOM_H_COUNT, 2)}));
   EXPECT_EQ(nullptr, t2->sureConstraint(QM::ATOM_H_COUNT));

   // The sole leaf is negated here, so what it says is not what a matching atom has, and it is not
   // returned.
   std::unique_ptr<QA> t3(op(QM::OP_AND, {el(6), op(QM::OP_NOT, {leaf(QM::ATOM_H_COUNT, 2)})}));
   EXPECT_EQ(nullptr, t3->sureConstraint(QM::ATOM_H_COUNT));

   // a second leaf under a NOT still counts
   std::unique_ptr<QA> t4(op(QM::OP_AND, {leaf(QM::ATOM_H_COUNT, 1), op(QM::OP_NOT, {leaf(QM::ATOM_H_COUNT, 2)})}));
   EXPECT_EQ(nullptr, t4->sureConstraint(QM::ATOM_H_COUNT));

   std::unique_ptr<QA> t5(leaf(QM::ATOM_H_COUNT, 3));
   EXPECT_EQ(t5.get(), t5->sureConstraint(QM::ATOM_H_COUNT));
   EXPECT_EQ(nullptr, t5->sureConstraint(QM::ATOM_CHARGE));
}

TEST(QueryReasoningTest, BondLeaves)
{
   std::unique_ptr<QB> or12(bop(QM::OP_OR, {order(1), order(2)}));
   EXPECT_TRUE(or12->possibleValue(QM::BOND_ORDER, 2));
   EXPECT_FALSE(or12->possibleValue(QM::BOND_ORDER, 4));
   EXPECT_EQ(-12345, sureOf(*or12, QM::BOND_ORDER));

   // Under an AND each child may settle a different property, so order and topology are both sure,
   // and a pair fails as soon as one of its values is refused.
   std::unique_ptr<QB> ring_single(bop(QM::OP_AND, {order(1), topo(1)}));
   EXPECT_EQ(1, sureOf(*ring_single, QM::BOND_ORDER));
   EXPECT_EQ(1, sureOf(*ring_single, QM::BOND_TOPOLOGY));
   EXPECT_TRUE(ring_single->possibleValuePair(QM::BOND_ORDER, 1, QM::BOND_TOPOLOGY, 1));
   EXPECT_FALSE(ring_single->possibleValuePair(QM::BOND_ORDER, 1, QM::BOND_TOPOLOGY, 2));

   // a leaf on another property excludes nothing, for one value or two
   std::unique_ptr<QB> ring(topo(1));
   EXPECT_TRUE(ring->possibleValue(QM::BOND_ORDER, 2));
   EXPECT_TRUE(ring->possibleValuePair(QM::BOND_ORDER, 2, QM::ATOM_CHARGE, 0));

   std::unique_ptr<QB> not_arom(bop(QM::OP_NOT, {order(4)}));
   EXPECT_FALSE(not_arom->possibleValue(QM::BOND_ORDER, 4));
   EXPECT_TRUE(not_arom->possibleValue(QM::BOND_ORDER, 1));
}

// ---------------------------------------------------------------------------
// Property: the reasoning never contradicts brute-force evaluation

namespace
{
   // A target atom of the finite domain. "carbonyl" stands for what a
   // recursive fragment tests beyond the atom itself (its neighbours).
   struct TargetAtom
   {
      int element, charge, isotope, radical;
      bool carbonyl;

      // Any type other than the three named ones yields the radical. A leaf on another property
      // would be compared with the wrong number, so trees for this model must keep to the four
      // types in kWhats.
      int get(int what) const
      {
         switch (what)
         {
         case QM::ATOM_ELEMENT:
            return element;
         case QM::ATOM_CHARGE:
            return charge;
         case QM::ATOM_ISOTOPE:
            return isotope;
         default:
            return radical;
         }
      }
   };

   // The two tables go by the same index, and domain() fills the fields in that order as well. A
   // new property needs an entry in both, a loop there and a case in get().
   const int kWhats[] = {QM::ATOM_ELEMENT, QM::ATOM_CHARGE, QM::ATOM_ISOTOPE, QM::ATOM_RADICAL};
   const std::vector<int> kValues[] = {{1, 6, 7, 8}, {-1, 0, 1}, {0, 12, 13}, {0, 1, 2}};

   std::vector<TargetAtom> domain()
   {
      // 4 elements, 3 charges, 3 isotopes and 3 radicals, each with and without the carbonyl
      // context, make 216 atoms.
      std::vector<TargetAtom> atoms;
      for (int e : kValues[0])
         for (int c : kValues[1])
            for (int i : kValues[2])
               for (int r : kValues[3])
                  for (bool k : {false, true})
                     atoms.push_back({e, c, i, r, k});
      return atoms;
   }

   bool matches(QA &node, const TargetAtom &a)
   {
      // The plain meaning of a tree, worked out without any of the reasoning methods, so that it
      // can serve as their yardstick. A NOT must have a child, and each leaf must be a fragment or
      // a property from kWhats, because whatever else arrives falls to the default branch.
      switch (node.type)
      {
      case QM::OP_AND:
         for (int i = 0; i < node.children.size(); i++)
            if (!matches(*node.child(i), a))
               return false;
         return true;
      case QM::OP_OR:
         for (int i = 0; i < node.children.size(); i++)
            if (matches(*node.child(i), a))
               return true;
         return false;
      case QM::OP_NOT:
         return !matches(*node.child(0), a);
      case QM::ATOM_FRAGMENT:
      {
         QueryMolecule &f = node.fragment.ref();
         // Only the first atom is compared with the target. What the second one says is never
         // looked at; its presence alone brings in the carbonyl flag.
         bool first = matches(f.getAtom(f.vertexBegin()), a);
         // a fragment with a neighbour also asks for the carbonyl context
         return f.vertexCount() == 1 ? first : first && a.carbonyl;
      }
      default:
         return node.valueWithinRange(a.get(node.type));
      }
   }

   class TreeGen
   {
   public:
      explicit TreeGen(unsigned seed) : _rng(seed)
      {
      }

      int pick(int n)
      {
         // Both ends of the distribution are inclusive, hence n - 1; n must be at least 1. The
         // standard leaves the mapping to each library, so the same seed may grow other trees
         // elsewhere, and an iteration number is comparable only within one library.
         return std::uniform_int_distribution<int>(0, n - 1)(_rng);
      }

      QA *leafNode()
      {
         int w = pick(4);
         const std::vector<int> &vals = kValues[w];
         int lo = vals[pick((int)vals.size())];
         // About one leaf in four is a range. Its ends are drawn independently and put in order,
         // so 8 and 6 become 6..8, and equal draws give a range of one value.
         if (pick(4) == 0)
         {
            int hi = vals[pick((int)vals.size())];
            if (hi < lo)
               std::swap(lo, hi);
            return range(kWhats[w], lo, hi);
         }
         return leaf(kWhats[w], lo);
      }

      QA *tree(int depth)
      {
         // At the root the four kinds are equally likely, so three trees in four start with an
         // operator. Below it 0, 4 and 5 all mean a leaf, half of the draws, and from depth 4 on
         // nothing else is made, which keeps the trees small.
         int kind = depth >= 4 ? 0 : pick(depth == 0 ? 4 : 6);
         if (kind == 0 || kind >= 4)
         {
            // The fragment's own tree starts two levels deeper, capped at 4. At that depth a
            // further fragment may still be drawn, with a chance of one in eight each time, so the
            // nesting has no fixed limit but ends quickly.
            if (pick(8) == 0)
            {
               // a fragment of one atom, or of two (the carbonyl context)
               std::vector<QA *> atoms = {tree(depth + 2 > 4 ? 4 : depth + 2)};
               if (pick(2) == 0)
                  atoms.push_back(el(8));
               return frag(atoms);
            }
            return leafNode();
         }
         if (kind == 3)
            return op(QM::OP_NOT, {tree(depth + 1)});
         // One to three children, so this generator makes no empty operators; these have a test of
         // their own.
         int n = 1 + pick(3);
         std::vector<QA *> kids;
         for (int i = 0; i < n; i++)
            kids.push_back(tree(depth + 1));
         return op(kind == 1 ? QM::OP_AND : QM::OP_OR, kids);
      }

   private:
      std::mt19937 _rng;
   };
} // namespace

TEST(QueryReasoningTest, AgreesWithBruteForceOnRandomTrees)
{
   std::vector<TargetAtom> atoms = domain();
   TreeGen gen(20240517);
   // Counts the answers that committed themselves, from sureValue as well as sureValueBelongs. A
   // reasoner that always said "not sure" would pass every check inside the loop and fail only on
   // this number.
   int claims_checked = 0;

   for (int iter = 0; iter < 3000; iter++)
   {
      std::unique_ptr<QA> t(gen.tree(0));
      // The pointers lead into atoms, which must not grow or move while the loop runs.
      std::vector<const TargetAtom *> sat;
      for (const TargetAtom &a : atoms)
         if (matches(*t, a))
            sat.push_back(&a);

      for (int w = 0; w < 4; w++)
      {
         int what = kWhats[w];
         for (int v : kValues[w])
         {
            bool some = false;
            for (const TargetAtom *a : sat)
               if (a->get(what) == v)
                  some = true;
            // Checked in one direction only: a value that some matching atom has must be possible.
            // A "possible" without such an atom is allowed, since the reasoning may be less sharp
            // than the enumeration.
            if (some)
            {
               ASSERT_TRUE(t->possibleValue(what, v)) << "iter " << iter << " what " << what << " v " << v;
            }
         }

         // Left unset on purpose of use: it is read only after sureValue has returned true. If no
         // atom matches, any claim holds and the loop below has nothing to compare.
         int sure;
         if (t->sureValue(what, sure))
         {
            claims_checked++;
            for (const TargetAtom *a : sat)
               ASSERT_EQ(sure, a->get(what)) << "iter " << iter << " what " << what;
         }

         // every subset of the domain values as a list
         const std::vector<int> &vals = kValues[w];
         // Bit k stands for vals[k]; starting at 1 leaves out the empty list. Four elements give
         // 15 lists, three values give 7; for the elements, mask 5 is the list 1, 7.
         for (int mask = 1; mask < (1 << vals.size()); mask++)
         {
            std::vector<int> list;
            for (int k = 0; k < (int)vals.size(); k++)
               if (mask & (1 << k))
                  list.push_back(vals[k]);
            if (!t->sureValueBelongs(what, list.data(), (int)list.size()))
               continue;
            claims_checked++;
            for (const TargetAtom *a : sat)
            {
               bool in = false;
               for (int x : list)
                  in = in || x == a->get(what);
               ASSERT_TRUE(in) << "iter " << iter << " what " << what << " mask " << mask;
            }
         }

         // Each pair of properties comes up twice, once in either order, so an answer that depends
         // on the order of the arguments is caught as well.
         for (int w2 = 0; w2 < 4; w2++)
         {
            if (w2 == w)
               continue;
            int what2 = kWhats[w2];
            for (int v1 : kValues[w])
               for (int v2 : kValues[w2])
               {
                  bool some = false;
                  for (const TargetAtom *a : sat)
                     if (a->get(what) == v1 && a->get(what2) == v2)
                        some = true;
                  if (some)
                  {
                     ASSERT_TRUE(t->possibleValuePair(what, v1, what2, v2))
                         << "iter " << iter << " " << what << "=" << v1 << " " << what2 << "=" << v2;
                  }
               }
         }
      }
   }
   // the trees must be able to fix values, or the sure checks above test nothing
   EXPECT_GT(claims_checked, 1000);
}

// ---------------------------------------------------------------------------
// Recognisers of the Molfile writers

TEST(QueryShapesTest, ParseQueryAtom)
{
   // The order of the children can matter: F, Cl, Br, I, At is taken as halogen, but with Cl first
   // it is an ordinary list. NOT(C) and NOT(H) are recognised either way round, and the list keeps
   // the order found. An extra +0 is tolerated beside NOT(H) but not beside OR(C,N), and a range
   // cannot be put in a list, so both give -1.
   struct Case
   {
      const char *name;
      QA *tree;
      int code;
      std::vector<int> list;
   } cases[] = {
       {"OR(C,N)", op(QM::OP_OR, {el(6), el(7)}), QM::QUERY_ATOM_LIST, {6, 7}},
       {"NOT(OR(C,N))", op(QM::OP_NOT, {op(QM::OP_OR, {el(6), el(7)})}), QM::QUERY_ATOM_NOT_LIST, {6, 7}},
       {"AND(NOT(C),NOT(H))", op(QM::OP_AND, {op(QM::OP_NOT, {el(6)}), op(QM::OP_NOT, {el(1)})}),
        QM::QUERY_ATOM_NOT_C_OR_H, {6, 1}},
       {"AND(NOT(H),NOT(C))", op(QM::OP_AND, {op(QM::OP_NOT, {el(1)}), op(QM::OP_NOT, {el(6)})}),
        QM::QUERY_ATOM_NOT_C_OR_H, {1, 6}},
       {"AND(NOT(C),NOT(N))", op(QM::OP_AND, {op(QM::OP_NOT, {el(6)}), op(QM::OP_NOT, {el(7)})}),
        QM::QUERY_ATOM_NOT_LIST, {6, 7}},
       {"OR(F,Cl,Br,I,At)", op(QM::OP_OR, {el(9), el(17), el(35), el(53), el(85)}), QM::QUERY_ATOM_HALOGEN,
        {9, 17, 35, 53, 85}},
       {"OR(Cl,F,Br,I,At)", op(QM::OP_OR, {el(17), el(9), el(35), el(53), el(85)}), QM::QUERY_ATOM_LIST,
        {17, 9, 35, 53, 85}},
       {"NOT(H)", op(QM::OP_NOT, {el(1)}), QM::QUERY_ATOM_ANY_BUT_H, {}},
       {"AND(NOT(H),+0)", op(QM::OP_AND, {op(QM::OP_NOT, {el(1)}), leaf(QM::ATOM_CHARGE, 0)}),
        QM::QUERY_ATOM_ANY_BUT_H, {}},
       {"C", el(6), -1, {}},
       {"AND(OR(C,N),+0)", op(QM::OP_AND, {op(QM::OP_OR, {el(6), el(7)}), leaf(QM::ATOM_CHARGE, 0)}), -1, {}},
       {"OR(C,range)", op(QM::OP_OR, {el(6), range(QM::ATOM_ELEMENT, 7, 8)}), -1, {}},
       {"NOT(C)", op(QM::OP_NOT, {el(6)}), -1, {}},
   };
   for (auto &c : cases)
   {
      QueryMolecule q;
      int a = q.addAtom(c.tree);
      Array<int> list;
      // A stale entry that must be gone whenever a shape is recognised, also for "any but H",
      // whose list is expected to be empty. For -1 the list is not looked at.
      list.push(99);
      EXPECT_EQ(c.code, QM::parseQueryAtom(q, a, list)) << c.name;
      if (c.code > 0)
      {
         EXPECT_EQ(c.list, tavrel_test::toVector(list)) << c.name;
      }
   }
}

TEST(QueryShapesTest, KnownAttributesAndLists)
{
   // The element is found between two attributes and returned as a pointer into the tree. With two
   // elements there is no single remainder and the result is null; with nothing but attributes the
   // whole node comes back.
   std::unique_ptr<QA> t(op(QM::OP_AND, {leaf(QM::ATOM_CHARGE, 0), el(6), leaf(QM::ATOM_H_COUNT, 1)}));
   EXPECT_EQ(t->child(1), QM::stripKnownAttrs(*t));
   std::unique_ptr<QA> two(op(QM::OP_AND, {el(7), el(6)}));
   EXPECT_EQ(nullptr, QM::stripKnownAttrs(*two));
   std::unique_ptr<QA> only(op(QM::OP_AND, {leaf(QM::ATOM_CHARGE, 0), leaf(QM::ATOM_VALENCE, 4)}));
   EXPECT_EQ(only.get(), QM::stripKnownAttrs(*only));
   // a range is not recorded apart from the symbol
   std::unique_ptr<QA> ranged(op(QM::OP_AND, {range(QM::ATOM_CHARGE, 0, 1), el(6)}));
   // The charge range counts as a remainder of its own, so next to the carbon there are two and no
   // single node can be returned.
   EXPECT_EQ(nullptr, QM::stripKnownAttrs(*ranged));
   EXPECT_FALSE(QM::isKnownAttr(*ranged->child(1)));

   Array<int> list;
   bool negated = false;
   std::unique_ptr<QA> plain(el(6));
   // True does not imply a filled list: a plain element is accepted but adds nothing, so callers
   // have to check the size too.
   EXPECT_TRUE(QM::collectAtomList(*plain, list, negated));
   EXPECT_EQ(0, list.size());
   EXPECT_FALSE(negated);
   std::unique_ptr<QA> not_c(op(QM::OP_NOT, {el(6)}));
   EXPECT_FALSE(QM::collectAtomList(*not_c, list, negated));
   EXPECT_TRUE(QM::isNotAtom(*not_c, 6));
   EXPECT_FALSE(QM::isNotAtom(*not_c, 7));

   // isNotAtom reads the child of a NOT without asking whether there is one, so a bare NOT ends in
   // the array's index error.
   std::unique_ptr<QA> bare_not(op(QM::OP_NOT, {}));
   EXPECT_EQ("array: invalid index 0 (size=0)", errorOf([&] { QM::isNotAtom(*bare_not, 1); }));
}

TEST(QueryShapesTest, QueryBondType)
{
   // Within an OR the order of the two bond orders is free, and one topology leaf beside it is
   // ignored. NOT(4) is accepted only in front of OR(1,2); behind it the result is -1. A tree that
   // says nothing about the order, such as "ring", counts as any bond, whereas a single fixed
   // order gives -1.
   struct Case
   {
      const char *name;
      QB *tree;
      int code;
   } cases[] = {
       {"OR(1,2)", bop(QM::OP_OR, {order(1), order(2)}), QM::QUERY_BOND_SINGLE_OR_DOUBLE},
       {"AND(NOT(4),OR(1,2))", bop(QM::OP_AND, {bop(QM::OP_NOT, {order(4)}), bop(QM::OP_OR, {order(1), order(2)})}),
        QM::QUERY_BOND_SINGLE_OR_DOUBLE},
       {"OR(4,1)", bop(QM::OP_OR, {order(4), order(1)}), QM::QUERY_BOND_SINGLE_OR_AROMATIC},
       {"OR(2,4)", bop(QM::OP_OR, {order(2), order(4)}), QM::QUERY_BOND_DOUBLE_OR_AROMATIC},
       {"AND(OR(1,2),ring)", bop(QM::OP_AND, {bop(QM::OP_OR, {order(1), order(2)}), topo(1)}),
        QM::QUERY_BOND_SINGLE_OR_DOUBLE},
       {"AND(OR(1,4),chain)", bop(QM::OP_AND, {bop(QM::OP_OR, {order(1), order(4)}), topo(2)}),
        QM::QUERY_BOND_SINGLE_OR_AROMATIC},
       {"ring", topo(1), QM::QUERY_BOND_ANY},
       {"any", new QB(), QM::QUERY_BOND_ANY},
       {"1", order(1), -1},
       {"OR(1,2,3)", bop(QM::OP_OR, {order(1), order(2), order(3)}), -1},
       {"AND(OR(1,2),OR(ring,chain))",
        bop(QM::OP_AND, {bop(QM::OP_OR, {order(1), order(2)}), bop(QM::OP_OR, {topo(1), topo(2)})}), -1},
       {"AND(OR(1,2),NOT(4))", bop(QM::OP_AND, {bop(QM::OP_OR, {order(1), order(2)}), bop(QM::OP_NOT, {order(4)})}),
        -1},
   };
   for (auto &c : cases)
   {
      std::unique_ptr<QB> t(c.tree);
      // The copy has to be taken before the call, or a change made by it would be in both texts.
      // bondText uses up what it gets, so it is given the released copy and a fresh clone, and t
      // stays with its owner.
      std::unique_ptr<QB> before(t->clone());
      EXPECT_EQ(c.code, QM::getQueryBondType(*t)) << c.name;
      // the tree itself is never changed
      EXPECT_EQ(bondText(before.release()), bondText(t->clone())) << c.name;
   }

   // Operators with a single child are looked through at each level, here an AND and then an OR,
   // until the pair is reached; 2, 1 in the tree answers the question for 1, 2.
   std::unique_ptr<QB> nested(bop(QM::OP_AND, {bop(QM::OP_OR, {bop(QM::OP_OR, {order(2), order(1)})})}));
   EXPECT_TRUE(QM::isOrBond(*nested, 1, 2));
   EXPECT_FALSE(QM::isOrBond(*nested, 1, 4));
   std::unique_ptr<QB> sod(bop(QM::OP_AND, {bop(QM::OP_NOT, {order(4)}), bop(QM::OP_OR, {order(2), order(1)})}));
   EXPECT_TRUE(QM::isSingleOrDouble(*sod));
}
