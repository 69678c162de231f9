// Aromaticity perception of queries: pi ranges of query atoms, the fuzzy
// range test, the exact rewrite of order constraints, can-be-aromatic marks,
// exocyclic double bonds per mode, and R-group fragments perceived with a
// stand-in for the rest of the molecule.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "molecule/molecule_arom.h"
#include "molecule/query_molecule.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;

namespace
{
   using QM = QueryMolecule;
   using QA = QueryMolecule::Atom;
   using QB = QueryMolecule::Bond;
   using PiValue = QueryMoleculeAromatizer::PiValue;

   // The node is a bare heap pointer. It belongs to the caller until addAtom or a combining node
   // takes it, so a table entry that swaps out an atom not yet added deletes it first.
   QA *el(int z)
   {
      return new QA(QM::ATOM_ELEMENT, z);
   }

   // bits is a mask of admitted R-groups, not a group number: 1 admits group 1, 2 admits group 2,
   // and 3 admits both.
   QA *rsite(int bits)
   {
      return new QA(QM::ATOM_RSITE, bits);
   }

   QA *both(QA *a, QA *b)
   {
      return QA::und(a, b);
   }

   QB *order(int o)
   {
      return new QB(QM::BOND_ORDER, o);
   }

   // Neither order is certain, so the bond has no single order to report: getBondOrder gives -1
   // for it, which is how the expected vectors show such a bond.
   QB *either(int o1, int o2)
   {
      return QB::oder(order(o1), order(o2));
   }

   // Wraps the order in a conjunction with a ring constraint, so a test can tell whether a rewrite
   // touches the order alone or throws the whole tree away.
   QB *inRing(QB *bond)
   {
      return QB::und(bond, new QB(QM::BOND_TOPOLOGY, EDGE_TOPOLOGY_RING));
   }

   // Ring of the given atoms; bond i joins atom i and atom i + 1 (the last
   // closes it). Returns the first atom.
   int addRing(QM &q, std::vector<QA *> atoms, std::vector<QB *> bonds)
   {
      // Needs at least one atom, since idx[0] is read unconditionally. The ring closes only when
      // there are as many bonds as atoms: with six of each, bond 5 joins atom 5 to atom 0. Bonds
      // are added in vector order, and the tests rely on this when they compare per-edge results
      // with literal vectors.
      int first = -1;
      std::vector<int> idx;
      for (QA *a : atoms)
         idx.push_back(q.addAtom(a));
      first = idx[0];
      for (size_t i = 0; i < bonds.size(); i++)
         q.addBond(idx[i], idx[(i + 1) % idx.size()], bonds[i]);
      return first;
   }

   std::vector<QA *> carbons(int n)
   {
      std::vector<QA *> atoms;
      for (int i = 0; i < n; i++)
         atoms.push_back(el(6));
      return atoms;
   }

   // Kekulé orders, first bond double.
   std::vector<QB *> kekule(int n)
   {
      // An even n alternates cleanly: 6 gives 2, 1, 2, 1, 2, 1, so each atom has one double and
      // one single ring bond. An odd n would end on a double bond as well and give the first atom
      // two of them.
      std::vector<QB *> bonds;
      for (int i = 0; i < n; i++)
         bonds.push_back(order(i % 2 == 0 ? 2 : 1));
      return bonds;
   }

   // Opens the label computation and the cycle test to the tests separately, so that cycles can be
   // judged on labels set by hand instead of those derived from the atoms.
   class ProbedQueryAromatizer : public QueryMoleculeAromatizer
   {
   public:
      explicit ProbedQueryAromatizer(QueryMolecule &q) : QueryMoleculeAromatizer(q)
      {
      }

      PiValue label(int atom)
      {
         return _getPiLabel(atom);
      }

      // Writes straight into the base class's labels. Tests call it right after construction, so
      // the query must already hold its atoms when the aromatizer is built.
      void setLabel(int atom, int min, int max)
      {
         _pi_labels[atom].min = min;
         _pi_labels[atom].max = max;
      }

      // An empty vector passes length zero, and one test depends on that being refused and not
      // read.
      bool cycleAromatic(const std::vector<int> &cycle)
      {
         return _isCycleAromatic(cycle.data(), (int)cycle.size());
      }
   };

   // Ranges are compared as text so that a failing case prints both ends. This and pi() must
   // therefore keep the same format.
   std::string str(const PiValue &v)
   {
      return "{" + std::to_string(v.min) + ", " + std::to_string(v.max) + "}";
   }

   std::string pi(int min, int max)
   {
      return "{" + std::to_string(min) + ", " + std::to_string(max) + "}";
   }

   // value is set only when sureValue succeeds, so the short-circuit is what keeps it from being
   // read uninitialised.
   bool hasTopology(QM &q, int bond)
   {
      int value;
      return q.getBond(bond).sureValue(QM::BOND_TOPOLOGY, value) && value == EDGE_TOPOLOGY_RING;
   }

   // One flag per bond in edge iteration order, so bonds added after a ring, such as exocyclic
   // ones, come last in the expected vectors.
   std::vector<bool> marks(QM &q)
   {
      std::vector<bool> m;
      for (int e = q.edgeBegin(); e != q.edgeEnd(); e = q.edgeNext(e))
         m.push_back(q.aromaticity.canBeAromatic(e));
      return m;
   }

   std::vector<int> orders(QM &q)
   {
      std::vector<int> o;
      for (int e = q.edgeBegin(); e != q.edgeEnd(); e = q.edgeNext(e))
         o.push_back(q.getBondOrder(e));
      return o;
   }
} // namespace

TEST(QueryAromatizerTest, PiRanges)
{
   struct Case
   {
      const char *what;
      std::function<int(QM &)> build; // returns the atom to label
      int mode;
      std::string expected;
   };

   // The atom under test is always atom 0, and the number of bonds sets the ring size. Copying the
   // closure, as filling the vector does, copies the pointers and not the trees; a second call
   // would hand the same nodes to another query.
   auto ringWith = [](QA *first, std::vector<QB *> bonds) {
      return [first, bonds](QM &q) {
         std::vector<QA *> atoms = carbons((int)bonds.size());
         delete atoms[0];
         atoms[0] = first;
         return addRing(q, atoms, bonds);
      };
   };
   // build functions own their trees only once called; every case is built once
   const int F = QueryMoleculeAromatizer::FUZZY, E = QueryMoleculeAromatizer::EXACT;

   // To read a ring row, look at the first and last bond: those are the two at the labelled atom.
   // kekule(6) starts with 2 and ends with 1, one double bond, hence {1, 1}; {1, 2, 1, 2, 1} gives
   // it two single bonds, so the element decides: 2 for nitrogen, 0 for boron, -1 for carbon. A
   // label of {-1, -1} means the atom cannot take part.
   std::vector<Case> cases = {
       {"ring carbon with a double bond", ringWith(el(6), kekule(6)), E, pi(1, 1)},
       {"pyrrole-like nitrogen", ringWith(el(7), {order(1), order(2), order(1), order(2), order(1)}), E, pi(2, 2)},
       {"borole-like boron", ringWith(el(5), {order(1), order(2), order(1), order(2), order(1)}), E, pi(0, 0)},
       {"sp3 carbon", ringWith(el(6), {order(1), order(2), order(1), order(2), order(1)}), E, pi(-1, -1)},
       {"carbanion", ringWith(both(el(6), new QA(QM::ATOM_CHARGE, -1)), {order(1), order(2), order(1), order(2), order(1)}),
        E, pi(2, 2)},
       {"charge 0 or +1", ringWith(both(el(6), new QA(QM::ATOM_CHARGE, 0, 1)), kekule(6)), E, pi(0, 2)},
       {"radical constraint not fixing one value",
        ringWith(both(el(6), new QA(QM::ATOM_RADICAL, 0, 2)), kekule(6)), E, pi(0, 2)},
       {"doublet radical", ringWith(both(el(6), new QA(QM::ATOM_RADICAL, 2)), {order(1), order(1), order(1), order(1)}), E,
        pi(1, 1)},
       {"any atom", ringWith(new QA(), kekule(6)), E, pi(0, 2)},
       {"element that cannot be aromatic", ringWith(el(26), {order(1), order(1), order(1)}), E, pi(-1, -1)},
       {"triple bond", ringWith(el(6), {order(3), order(1), order(1), order(1), order(1), order(1), order(1), order(1)}),
        F, pi(-1, -1)},
       {"two double bonds at a carbon", ringWith(el(6), {order(2), order(1), order(2), order(1), order(1), order(2)}), F,
        pi(-1, -1)},
       {"two double bonds at a nitrogen", ringWith(el(7), {order(2), order(1), order(2), order(1), order(1), order(2)}), E,
        pi(1, 1)},
       {"unfixed order, exact", ringWith(el(6), {either(1, 2), order(2), order(1), order(2), order(1), order(1)}), E,
        pi(-1, -1)},
       {"unfixed order and a double bond, fuzzy",
        ringWith(el(6), {either(1, 2), order(1), order(2), order(1), order(2), order(2)}), F, pi(1, 1)},
       {"unfixed order only, fuzzy", ringWith(el(6), {either(1, 2), order(2), order(1), order(2), order(1), order(1)}), F,
        pi(0, 2)},
       {"aromatic bond, fuzzy", ringWith(el(6), {order(4), order(4), order(4), order(4), order(4), order(4)}), F, pi(0, 2)},
       {"valence the element does not admit",
        [](QM &q) {
           // The labelled carbon has two ring bonds and gets three more single ones, five in all,
           // which is more than carbon admits.
           int c = addRing(q, carbons(4), {order(1), order(1), order(1), order(1)});
           for (int k = 0; k < 3; k++)
              q.addBond(c, q.addAtom(el(6)), order(1));
           return c;
        },
        E, pi(-1, -1)},
       {"R-site with one bond",
        [](QM &q) {
           // With a single bond no ring can pass through the R-site, so it is left out; the next
           // row gives it two bonds and the wide range {0, 4}.
           int r = q.addAtom(rsite(1));
           q.addBond(r, q.addAtom(el(6)), order(1));
           return r;
        },
        F, pi(-1, -1)},
       {"R-site with two bonds", ringWith(rsite(1), {order(1), order(2), order(1), order(2), order(1)}), E, pi(0, 4)},
   };

   for (Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      QM q;
      int atom = c.build(q);
      ProbedQueryAromatizer aromatizer(q);
      // The mode has to be set before the label is asked for, because the same bonds can give
      // different ranges: a single-or-double bond beside a single one is {-1, -1} in exact mode
      // and {0, 2} in fuzzy mode.
      aromatizer.setMode(c.mode);
      EXPECT_EQ(c.expected, str(aromatizer.label(atom)));
   }
}

// Some total from the sum of the lower ends to the sum of the upper ends is
// 2 modulo 4 exactly when the fuzzy test passes; the exact test wants both
// sums equal and 2 modulo 4.
TEST(QueryAromatizerTest, RangeTestAgainstBruteForce)
{
   // Three fixed contributions and two ranges, so the combinations cover equal sums, narrow spans
   // that may miss 2 modulo 4, and spans wide enough to be sure of hitting it.
   const PiValue values[] = {{0, 0}, {1, 1}, {2, 2}, {0, 2}, {0, 4}};
   const int n = 4;

   QM q;
   addRing(q, carbons(n), {order(1), order(1), order(1), order(1)});
   std::vector<int> cycle = {0, 1, 2, 3};

   ProbedQueryAromatizer aromatizer(q);
   int checked = 0;
   // Each code is read as four base-5 digits, one per atom, lowest first. Code 9 is 4 + 1 * 5:
   // atom 0 gets {0, 4}, atom 1 gets {1, 1}, the others {0, 0}. The sums run from 1 to 5, which
   // includes 2, so fuzzy passes, while exact fails because the ends differ.
   for (int code = 0; code < 5 * 5 * 5 * 5; code++)
   {
      int min_sum = 0, max_sum = 0, c = code;
      for (int i = 0; i < n; i++, c /= 5)
      {
         aromatizer.setLabel(i, values[c % 5].min, values[c % 5].max);
         min_sum += values[c % 5].min;
         max_sum += values[c % 5].max;
      }
      bool some = false;
      for (int s = min_sum; s <= max_sum; s++)
         some = some || s % 4 == 2;

      // Both modes judge the same labels, so this relies on setMode leaving the labels as they
      // were set.
      aromatizer.setMode(QueryMoleculeAromatizer::FUZZY);
      ASSERT_EQ(some, aromatizer.cycleAromatic(cycle)) << "sums " << min_sum << ".." << max_sum;
      aromatizer.setMode(QueryMoleculeAromatizer::EXACT);
      ASSERT_EQ(min_sum == max_sum && min_sum % 4 == 2, aromatizer.cycleAromatic(cycle))
          << "sums " << min_sum << ".." << max_sum;
      checked++;
   }
   // 5 to the power 4, a guard that the loop really visited each combination.
   EXPECT_EQ(625, checked);
}

TEST(QueryAromatizerTest, CycleTestRefusals)
{
   {
      SCOPED_TRACE("every bond may be aromatic already");
      QM q;
      // An unconstrained bond and a 1-or-4 bond both admit aromatic order, as the fixed ones do.
      // The labels add up to 6, which would pass the sum test, so the refusal can come only from
      // the bonds.
      addRing(q, carbons(6), {order(4), new QB(), either(1, 4), order(4), order(4), order(4)});
      ProbedQueryAromatizer aromatizer(q);
      for (int i = 0; i < 6; i++)
         aromatizer.setLabel(i, 1, 1);
      EXPECT_FALSE(aromatizer.cycleAromatic({0, 1, 2, 3, 4, 5}));
      EXPECT_FALSE(aromatizer.cycleAromatic({}));
   }
   {
      SCOPED_TRACE("an atom the vertex check should have left out");
      QM q;
      // Kekulé bonds keep the already-aromatic refusal out of the way, so the cycle test gets as
      // far as the labels and meets the -1 at atom 3.
      addRing(q, carbons(6), kekule(6));
      ProbedQueryAromatizer aromatizer(q);
      for (int i = 0; i < 6; i++)
         aromatizer.setLabel(i, 1, 1);
      aromatizer.setLabel(3, -1, -1);
      EXPECT_EQ("aromatizer: interal error in _isCycleAromatic",
                errorOf([&] { aromatizer.cycleAromatic({0, 1, 2, 3, 4, 5}); }));
   }
}

TEST(QueryAromatizerTest, WholeQueries)
{
   // found covers both passes: it is true for a ring that is merely marked, and for one that was
   // aromatic from the start. A changed order shows that the exact pass accepted the ring, a mark
   // shows that the ring may be aromatic for some match.
   struct Case
   {
      const char *what;
      std::function<void(QM &)> build;
      bool found;
      std::vector<int> orders_after; // -1: not fixed
      std::vector<bool> marks_after;
   };

   const std::vector<bool> six_marked(6, true), none6(6, false);

   // In the row whose single-or-double bond has no fixed double bond at its ends, atoms 0 and 1
   // are {0, 2} in fuzzy mode and the other four count 1 each. The sums run from 4 to 8 and
   // include 6, so the ring is marked; in exact mode those two atoms are ruled out, so no order
   // changes.
   std::vector<Case> cases = {
       {"fixed benzene", [](QM &q) { addRing(q, carbons(6), kekule(6)); }, true, {4, 4, 4, 4, 4, 4}, six_marked},
       {"aromatic ring",
        [](QM &q) { addRing(q, carbons(6), {order(4), order(4), order(4), order(4), order(4), order(4)}); }, true,
        {4, 4, 4, 4, 4, 4}, six_marked},
       {"ring of bonds of any order",
        [](QM &q) { addRing(q, carbons(6), {new QB(), new QB(), new QB(), new QB(), new QB(), new QB()}); }, true,
        {-1, -1, -1, -1, -1, -1}, six_marked},
       {"one single-or-double bond, ends without a fixed double bond",
        [](QM &q) { addRing(q, carbons(6), {either(1, 2), order(1), order(2), order(1), order(2), order(1)}); }, true,
        {-1, 1, 2, 1, 2, 1}, six_marked},
       {"one single-or-double bond, ends with a fixed double bond",
        [](QM &q) { addRing(q, carbons(6), {either(1, 2), order(2), order(1), order(2), order(1), order(2)}); }, true,
        {-1, 2, 1, 2, 1, 2}, six_marked},
       {"any atom in the ring",
        [](QM &q) {
           // The any atom counts {0, 2} and the five carbons 1 each, so the exact sums are 5 and
           // 7. They differ, and the orders stay, but 6 lies between them and the ring is marked.
           std::vector<QA *> atoms = carbons(6);
           delete atoms[0];
           atoms[0] = new QA();
           addRing(q, atoms, kekule(6));
        },
        true, {2, 1, 2, 1, 2, 1}, six_marked},
       {"charge range in the ring",
        [](QM &q) {
           // No delete here, unlike the row above: the old carbon becomes part of the new
           // conjunction.
           std::vector<QA *> atoms = carbons(6);
           atoms[0] = both(atoms[0], new QA(QM::ATOM_CHARGE, 0, 1));
           addRing(q, atoms, kekule(6));
        },
        true, {2, 1, 2, 1, 2, 1}, six_marked},
       {"cyclopentadiene with a fixed sp3 carbon",
        [](QM &q) { addRing(q, carbons(5), {order(2), order(1), order(2), order(1), order(1)}); }, false,
        {2, 1, 2, 1, 1}, std::vector<bool>(5, false)},
       {"exocyclic N=O: fuzzy accepts it, exact does not",
        [](QM &q) {
           // The nitrogen has a double bond in the ring and another to oxygen. The bond to oxygen
           // is edge 6, outside the ring, so its mark stays false.
           std::vector<QA *> atoms = carbons(6);
           delete atoms[0];
           atoms[0] = el(7);
           int n = addRing(q, atoms, kekule(6));
           q.addBond(n, q.addAtom(el(8)), order(2));
        },
        true, {2, 1, 2, 1, 2, 1, 2}, {true, true, true, true, true, true, false}},
       {"exocyclic C=O blocks both",
        [](QM &q) {
           // Atoms 0 and 3 have only single ring bonds, which leaves room for the double bonds to
           // oxygen. c + 3 relies on the ring atoms having consecutive indices.
           int c = addRing(q, carbons(6), {order(1), order(2), order(1), order(1), order(2), order(1)});
           q.addBond(c, q.addAtom(el(8)), order(2));
           q.addBond(c + 3, q.addAtom(el(8)), order(2));
        },
        false, {1, 2, 1, 1, 2, 1, 2, 2}, std::vector<bool>(8, false)},
       // the fuzzy pass runs on the Kekulé trees: with the benzene bonds
       // already rewritten, the fusion atoms would widen to {0, 2} and the
       // diborine ring (sum 4) would reach 2 and 6
       {"benzene fused with a diborine ring",
        [](QM &q) {
           // The second ring is 0, x, y, b1, b2, 5 and closes through benzene bond 5. The two
           // fusion atoms and x and y count 1 each, the borons 0, which makes 4. The outer
           // ten-membered ring adds the other four benzene carbons and comes to 8, so it fails
           // too.
           addRing(q, carbons(6), kekule(6));
           int x = q.addAtom(el(6)), y = q.addAtom(el(6)), b1 = q.addAtom(el(5)), b2 = q.addAtom(el(5));
           q.addBond(0, x, order(1));
           q.addBond(x, y, order(2));
           q.addBond(y, b1, order(1));
           q.addBond(b1, b2, order(1));
           q.addBond(b2, 5, order(1));
        },
        true, {4, 4, 4, 4, 4, 4, 1, 2, 1, 1, 1}, {true, true, true, true, true, true, false, false, false, false, false}},
   };

   for (Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      QM q;
      c.build(q);
      EXPECT_EQ(c.found, QueryMoleculeAromatizer::aromatizeBonds(q));
      EXPECT_EQ(c.orders_after, orders(q));
      EXPECT_EQ(c.marks_after, marks(q));
   }
}

// The rewrite replaces the order constraint and keeps the others; a second
// perception finds the ring aromatic already and rewrites nothing.
TEST(QueryAromatizerTest, ExactRewriteKeepsOtherConstraints)
{
   QM q;
   std::vector<QB *> bonds;
   for (int i = 0; i < 6; i++)
      bonds.push_back(inRing(order(i % 2 == 0 ? 2 : 1)));
   addRing(q, carbons(6), bonds);
   // a stale mark on a bond outside the ring goes with the fuzzy pass
   int tail = q.addAtom(el(6));
   int chain = q.addBond(0, tail, order(1));
   q.aromaticity.setCanBeAromatic(chain, true);

   EXPECT_TRUE(q.aromatize());
   for (int e = 0; e < 6; e++)
   {
      SCOPED_TRACE(e);
      EXPECT_EQ(AROMATIC_BOND_ORDER, q.getBondOrder(e));
      EXPECT_TRUE(hasTopology(q, e));
      // If the old order survived as an alternative beside the aromatic one, one of these two
      // would still be possible.
      EXPECT_FALSE(q.possibleBondOrder(e, 1));
      EXPECT_FALSE(q.possibleBondOrder(e, 2));
   }
   EXPECT_EQ(1, q.getBondOrder(chain));
   EXPECT_FALSE(q.aromaticity.canBeAromatic(chain));

   // The first description is taken after the first perception, so equal text means the second one
   // did not wrap or replace the tree again. The call still returns true, since an aromatic ring
   // counts as found.
   Array<char> before, after;
   q.getBondDescription(0, before);
   EXPECT_TRUE(QueryMoleculeAromatizer::aromatizeBonds(q));
   q.getBondDescription(0, after);
   EXPECT_STREQ(before.data(), after.data());
   EXPECT_EQ(std::vector<bool>({true, true, true, true, true, true, false}), marks(q));
}

namespace
{
   // C=C-C=C-C=C, attachment points 1 (and 2) at its ends; a ring through the
   // rest of the molecule is possible only with two of them.
   QM *hexatrieneFragment(int attachment_points)
   {
      // Odd steps add the double bonds, giving 2, 1, 2, 1, 2 along the chain. The caller receives
      // a bare pointer and passes it on to an R-group's fragments.
      QM *frag = new QM();
      int prev = -1, first = -1;
      for (int i = 0; i < 6; i++)
      {
         int a = frag->addAtom(el(6));
         if (prev >= 0)
            frag->addBond(prev, a, order(i % 2 == 1 ? 2 : 1));
         else
            first = a;
         prev = a;
      }
      frag->addAttachmentPoint(1, first);
      // Only the value 2 puts a point at the far end. A caller passing 3 gets point 1 alone and
      // adds the second itself.
      if (attachment_points == 2)
         frag->addAttachmentPoint(2, prev);
      return frag;
   }

   // Kekulé benzene with attachment point 1 at atom 0.
   QM *benzeneFragment()
   {
      QM *frag = new QM();
      addRing(*frag, carbons(6), kekule(6));
      frag->addAttachmentPoint(1, 0);
      return frag;
   }

   // C - R-site (R-group 1) by the given bond.
   void core(QM &q, QB *bond, int bits = 1)
   {
      // Meant for an empty query. bits decides which R-groups the site admits, and so whose
      // fragments its bond affects.
      int c = q.addAtom(el(6));
      int r = q.addAtom(rsite(bits));
      q.addBond(c, r, bond);
   }
} // namespace

TEST(QueryAromatizerTest, RGroupFragmentsThroughTheRestOfTheMolecule)
{
   // 3: both attachment points on the first atom, which gets one bond
   for (int points = 1; points <= 3; points++)
   {
      SCOPED_TRACE(points == 1 ? "one attachment point" : points == 2 ? "two attachment points" : "one atom twice");
      QM q;
      core(q, order(1));
      QM *frag = hexatrieneFragment(points);
      if (points == 3)
         frag->addAttachmentPoint(2, 0);
      q.rgroups.getRGroup(1).fragments.add(frag);

      int atoms = frag->vertexCount(), bonds = frag->edgeCount();

      EXPECT_EQ(points == 2, QueryMoleculeAromatizer::aromatizeBonds(q));

      EXPECT_EQ(atoms, frag->vertexCount());
      EXPECT_EQ(bonds, frag->edgeCount());
      for (int v = frag->vertexBegin(); v != frag->vertexEnd(); v = frag->vertexNext(v))
         EXPECT_FALSE(frag->isRSite(v));
      // the ring through the stand-in is never exact: its range is {0, 4}
      EXPECT_EQ(std::vector<int>({2, 1, 2, 1, 2}), orders(*frag));
      EXPECT_EQ(std::vector<bool>(5, points == 2), marks(*frag));
      EXPECT_EQ(0, frag->getAttachmentPoint(1, 0));
   }
}

// The stand-in's bonds are single unless an R-site of the group has a bond
// that may be double or triple; an unconstrained one rules the attachment
// atom out of the exact pass.
TEST(QueryAromatizerTest, RGroupAttachmentBonds)
{
   struct Case
   {
      const char *what;
      QB *core_bond;
      int bits;
      bool rewritten;
   };
   // The fragment is always in group 1, so a row matters to it only if its mask contains bit 1.
   // Mask 2 leaves the double bond without effect, whereas mask 3 brings it into play. Where the
   // bond is single, atom 0 keeps its count of 1, the ring sums to 6 and is rewritten.
   std::vector<Case> cases = {
       {"single R-site bond", order(1), 1, true},
       {"R-site bond that may be double", either(1, 2), 1, false},
       {"R-site bond that may be triple", either(1, 3), 1, false},
       {"R-site of another group with a double bond", order(2), 2, true},
       {"R-site that admits groups 1 and 2, double bond", order(2), 3, false},
   };

   for (Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      QM q;
      core(q, c.core_bond, c.bits);
      QM *frag = benzeneFragment();
      q.rgroups.getRGroup(1).fragments.add(frag);

      // True in each row, because the fuzzy pass marks the ring even where the attachment bond
      // keeps the exact pass from rewriting it.
      EXPECT_TRUE(QueryMoleculeAromatizer::aromatizeBonds(q));
      std::vector<int> expected = c.rewritten ? std::vector<int>(6, 4) : std::vector<int>({2, 1, 2, 1, 2, 1});
      EXPECT_EQ(expected, orders(*frag));
      EXPECT_EQ(std::vector<bool>(6, true), marks(*frag));
   }
}

// A fragment's own R-groups are perceived with it; the stand-in itself, an
// R-site of group 1, is no R-site of the fragment in that scan.
TEST(QueryAromatizerTest, NestedRGroupFragments)
{
   QM q;
   core(q, either(1, 2), 2);
   QM *outer = benzeneFragment();
   q.rgroups.getRGroup(2).fragments.add(outer);
   QM *inner = benzeneFragment();
   outer->rgroups.getRGroup(1).fragments.add(inner);

   EXPECT_TRUE(QueryMoleculeAromatizer::aromatizeBonds(q));
   // attached by a bond that may be double: not exact
   EXPECT_EQ(std::vector<int>({2, 1, 2, 1, 2, 1}), orders(*outer));
   // no R-site of the outer fragment has such a bond
   EXPECT_EQ(std::vector<int>(6, 4), orders(*inner));
   EXPECT_EQ(6, inner->vertexCount());
}

// The stand-in was never part of a pyramid: removing it keeps the
// stereocentres of the attachment atoms as they were.
TEST(QueryAromatizerTest, RGroupFragmentStereoIsKept)
{
   for (int full = 0; full <= 1; full++)
   {
      SCOPED_TRACE(full ? "four substituents" : "implicit hydrogen");
      QM q;
      core(q, order(1));
      QM *frag = new QM();
      int center = frag->addAtom(el(6));
      // With three substituents the last slot keeps -1, the mark for the implicit hydrogen, and
      // must still be -1 when the pyramid is read back.
      int subst[4] = {-1, -1, -1, -1};
      const int halogens[4] = {9, 17, 35, 53};
      for (int k = 0; k < 3 + full; k++)
      {
         subst[k] = frag->addAtom(el(halogens[k]));
         frag->addBond(center, subst[k], order(1));
      }
      frag->addAttachmentPoint(1, center);
      frag->stereocenters.add(center, MoleculeStereocenters::STEREO_TYPE_ABS, 0, subst);
      q.rgroups.getRGroup(1).fragments.add(frag);

      EXPECT_FALSE(QueryMoleculeAromatizer::aromatizeBonds(q));

      ASSERT_TRUE(frag->stereocenters.exists(center));
      int type, group, pyramid[4];
      frag->stereocenters.get(center, type, group, pyramid);
      EXPECT_EQ(MoleculeStereocenters::STEREO_TYPE_ABS, type);
      // Compares the slots in order, since a reordered pyramid could mean the opposite
      // configuration.
      EXPECT_EQ(std::vector<int>(subst, subst + 4), std::vector<int>(pyramid, pyramid + 4));
      EXPECT_EQ(3 + full, frag->getVertex(center).degree());
   }
}
