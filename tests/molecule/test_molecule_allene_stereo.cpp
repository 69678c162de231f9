/*
 * Exercises stereo records of allenes, chains L=C=R whose two ends lie in perpendicular planes:
 * finding a centre, reading its parity from wedges, drawing it back, matching it between molecules
 * and keeping it through edits. The Allene fixture draws the molecule; a test then either sets
 * wedges and calls build(), or adds a record by hand so that the step under test doesn't depend on
 * the drawing. A record holds the centre, its two ends, four substituent slots (two for each end,
 * -1 if absent) and a parity of 1 or 2. Exchanging the two slots of one end flips the parity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/vec3f.h"
#include "molecule/molecule.h"
#include "molecule/molecule_allene_stereo.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;

namespace
{

typedef MoleculeAlleneStereo MAS;

const int UP = BaseMolecule::BOND_DIR_UP;
const int DOWN = BaseMolecule::BOND_DIR_DOWN;
const int EITHER = BaseMolecule::BOND_DIR_EITHER;

// Copies a four-slot array into a vector, so that gtest can compare it by value and print it when
// a check fails.
std::vector<int> four(const int *s)
{
   return std::vector<int>(s, s + 4);
}

// a(b)L=C=R(c)d drawn along the x axis: L at (-1, 0), C at the origin, R at
// (1, 0); a and c above the axis, b and d below. An element of 0 leaves the
// substituent out.
struct Allene
{
   Molecule mol;
   int left, center, right;
   // Atoms left out stay at -1, the same value a record uses for an absent slot, so {a, b, c, d}
   // can be compared with a record directly.
   int a = -1, b = -1, c = -1, d = -1;
   int ea = -1, eb = -1, ec = -1, ed = -1;

   // The bend turns the right end about the centre, while c and d are only shifted along with it
   // and keep their upright offsets. At 0 degrees the right end lands on (1, 0).
   explicit Allene(int ea_elem = 6, int eb_elem = 0, int ec_elem = 6, int ed_elem = 0, float bend_degrees = 0)
   {
      center = atom(6, 0, 0);
      left = atom(6, -1, 0);
      float rad = bend_degrees * 3.14159265f / 180;
      right = atom(6, std::cos(rad), std::sin(rad));
      mol.addBond(center, left, 2);
      mol.addBond(center, right, 2);
      const Vec3f l = mol.getAtomXyz(left), r = mol.getAtomXyz(right);
      if (ea_elem)
         a = sub(left, ea_elem, l.x - 0.5f, l.y + 0.87f, ea);
      if (eb_elem)
         b = sub(left, eb_elem, l.x - 0.5f, l.y - 0.87f, eb);
      if (ec_elem)
         c = sub(right, ec_elem, r.x + 0.5f, r.y + 0.87f, ec);
      if (ed_elem)
         d = sub(right, ed_elem, r.x + 0.5f, r.y - 0.87f, ed);
   }

   int atom(int element, float x, float y)
   {
      int i = mol.addAtom(element);
      mol.setAtomXyz(i, x, y, 0);
      return i;
   }

   int sub(int end, int element, float x, float y, int &edge)
   {
      int i = atom(element, x, y);
      // The bond begins at the allene end, so a wedge direction set on it later has its narrow
      // point there.
      edge = mol.addBond(end, i, 1);
      return i;
   }

   // builds, answering the error text or ""
   std::string build(bool ignore_errors = false, std::vector<int> *sensible = nullptr)
   {
      std::vector<int> local;
      std::vector<int> &marks = sensible != nullptr ? *sensible : local;
      // The marks are indexed by bond, so the array must reach edgeEnd() and start at zero;
      // buildFromBonds() gets only a bare pointer and writes into it.
      marks.assign(mol.edgeEnd(), 0);
      std::string err = errorOf([&] { mol.allene_stereo.buildFromBonds(ignore_errors, marks.data()); });
      return err == "<no exception>" ? "" : err;
   }

   int parity()
   {
      // Reads the stored record back and doesn't compute anything, so a record for the centre has
      // to exist before this is called.
      int l, r, s[4], p;
      mol.allene_stereo.getByAtomIdx(center, l, r, s, p);
      return p;
   }

   std::vector<int> subst()
   {
      int l, r, s[4], p;
      mol.allene_stereo.getByAtomIdx(center, l, r, s, p);
      return four(s);
   }
};

} // namespace

TEST(AlleneStereo, PossibleCentres)
{
   struct Row
   {
      const char *what;
      // In the first slot, -2 stands for deuterium: the atom is created as element 1 and given
      // isotope 2 afterwards. As in the fixture, 0 leaves the substituent out.
      int elems[4];
      bool expected;
   };
   const Row rows[] = {
      {"methyl and implicit hydrogen on each end", {6, 0, 6, 0}, true},
      {"four substituents", {6, 8, 6, 9}, true},
      {"two explicit hydrogens on an end", {1, 1, 6, 0}, false},
      {"one explicit and one implicit hydrogen", {1, 0, 6, 0}, false},
      {"hydrogen beside a methyl", {1, 6, 6, 0}, true},
      {"deuterium beside an implicit hydrogen", {-2, 0, 6, 0}, true},
   };
   for (const Row &row : rows)
   {
      Allene al(row.elems[0] < 0 ? 1 : row.elems[0], row.elems[1], row.elems[2], row.elems[3]);
      if (row.elems[0] == -2)
         al.mol.setAtomIsotope(al.a, 2);
      int l, r, s[4];
      bool h[4];
      EXPECT_EQ(MAS::possibleCenter(al.mol, al.center, l, r, s, h), row.expected) << row.what;
      if (!row.expected)
         continue;
      EXPECT_EQ(l, al.left);
      EXPECT_EQ(r, al.right);
      // The slots follow the order in which the substituents were bonded. In the "hydrogen beside
      // a methyl" row the hydrogen stays first here; moving it to the second slot happens in
      // buildFromBonds().
      EXPECT_EQ(four(s), (std::vector<int>{al.a, al.b, al.c, al.d})) << row.what;
   }

   // an end with no substituent; a centre that is no carbon; a single bond
   Allene bare(0, 0, 6, 0);
   int l, r, s[4];
   bool h[4];
   EXPECT_FALSE(MAS::possibleCenter(bare.mol, bare.center, l, r, s, h));
   Allene nitrogen;
   nitrogen.mol.resetAtom(nitrogen.center, 7);
   EXPECT_FALSE(MAS::possibleCenter(nitrogen.mol, nitrogen.center, l, r, s, h));
   Allene single;
   single.mol.setBondOrder(single.mol.findEdgeIndex(single.center, single.left), 1);
   EXPECT_FALSE(MAS::possibleCenter(single.mol, single.center, l, r, s, h));
   // The left end now has a second double bond, to its substituent, so the chain no longer stops
   // there and the end can't be one of an allene.
   Allene double_sub;
   double_sub.mol.setBondOrder(double_sub.ea, 2);
   EXPECT_FALSE(MAS::possibleCenter(double_sub.mol, double_sub.center, l, r, s, h));
}

// sameside() compares what is left of the two vectors once their part along the axis is taken
// away, and answers 1, -1 or 0.
TEST(AlleneStereo, SamesideNeedsADirectionAcrossTheAxis)
{
   Vec3f axis(1, 0, 0);
   EXPECT_EQ(MAS::sameside(Vec3f(0.5f, 1, 0), Vec3f(-0.5f, 1, 0), axis), 1);
   EXPECT_EQ(MAS::sameside(Vec3f(0.5f, 1, 0), Vec3f(-0.5f, -1, 0), axis), -1);
   // The second vector lies along the axis, so nothing remains to compare and the answer is 0,
   // although the plain dot product of the two vectors is 0.5.
   EXPECT_EQ(MAS::sameside(Vec3f(0.5f, 1, 0), Vec3f(1, 0, 0), axis), 0);
   // The arguments aren't treated alike: a first vector along the axis is an error, while a second
   // one merely gives 0.
   EXPECT_EQ(errorOf([&] { MAS::sameside(Vec3f(2, 0, 0), Vec3f(0, 1, 0), axis); }),
             "allene stereo: internal: zero vector length");
}

TEST(AlleneStereo, WedgesTellOneConfiguration)
{
   // every single wedge below describes the configuration of "a up"
   struct Row
   {
      const char *what;
      // A direction of 0 means that the bond gets no wedge.
      int wa, wb, wc, wd;
      bool same_as_a_up;
   };
   // To see why "a up" equals "c down", turn the molecule a quarter about the x axis so that a
   // moves from the viewer's side to the top of the page. Then c, which was at the top, points
   // away from the viewer and d points towards them. Wedges on both ends are accepted as long as
   // they agree, as in "a up, d up".
   const Row rows[] = {
      {"a up", UP, 0, 0, 0, true},
      {"b down", 0, DOWN, 0, 0, true},
      {"c down", 0, 0, DOWN, 0, true},
      {"d up", 0, 0, 0, UP, true},
      {"a up, d up", UP, 0, 0, UP, true},
      {"a down", DOWN, 0, 0, 0, false},
      {"c up", 0, 0, UP, 0, false},
      {"a down, b up", DOWN, UP, 0, 0, false},
   };

   // Four different heavy substituents keep hydrogen ordering out of this test, so the slots stay
   // a, b, c, d whichever bond is wedged.
   Allene ref(6, 8, 9, 17);
   ref.mol.setBondDirection(ref.ea, UP);
   ASSERT_EQ(ref.build(), "");
   ASSERT_TRUE(ref.mol.allene_stereo.isCenter(ref.center));
   int p_up = ref.parity();
   // hand-traced: a and c on one side, a's wedge up, the left end to the
   // left of the centre
   EXPECT_EQ(p_up, 1);

   for (const Row &row : rows)
   {
      Allene al(6, 8, 9, 17);
      const int dirs[4] = {row.wa, row.wb, row.wc, row.wd};
      const int edges[4] = {al.ea, al.eb, al.ec, al.ed};
      for (int k = 0; k < 4; k++)
         if (dirs[k])
            al.mol.setBondDirection(edges[k], dirs[k]);
      std::vector<int> sensible;
      ASSERT_EQ(al.build(false, &sensible), "") << row.what;
      ASSERT_TRUE(al.mol.allene_stereo.isCenter(al.center)) << row.what;
      EXPECT_EQ(al.parity() == p_up, row.same_as_a_up) << row.what;
      EXPECT_EQ(al.subst(), (std::vector<int>{al.a, al.b, al.c, al.d})) << row.what;
      // A bond is marked as sensible exactly when it carried a wedge; a plain substituent bond
      // stays 0 even though its position helped to find the parity.
      for (int k = 0; k < 4; k++)
         EXPECT_EQ(sensible[edges[k]], dirs[k] ? 1 : 0) << row.what;
   }
}

// Slot order must not depend on bonding order when one substituent is a hydrogen, or equal
// drawings would give records that look different.
TEST(AlleneStereo, HydrogenGoesSecond)
{
   // the same drawing with the hydrogen and the methyl of the left end
   // bonded in the two orders: one record
   Allene h_last(6, 1, 9, 0);
   // In this molecule a is the hydrogen and b the methyl, so after the coordinates are exchanged
   // the methyl sits above the axis, as in h_last.
   Allene h_first(1, 6, 9, 0);
   // h_first has the hydrogen above the axis: put the atoms in the same places
   h_first.mol.setAtomXyz(h_first.a, h_last.mol.getAtomXyz(h_last.b));
   h_first.mol.setAtomXyz(h_first.b, h_last.mol.getAtomXyz(h_last.a));
   h_last.mol.setBondDirection(h_last.ea, UP);
   // The wedge goes on eb because the methyl is b here; both drawings then show the methyl up.
   h_first.mol.setBondDirection(h_first.eb, UP);
   ASSERT_EQ(h_last.build(), "");
   ASSERT_EQ(h_first.build(), "");
   EXPECT_EQ(h_last.subst(), (std::vector<int>{h_last.a, h_last.b, h_last.c, -1}));
   EXPECT_EQ(h_first.subst(), (std::vector<int>{h_first.b, h_first.a, h_first.c, -1}));
   // Equal parities show that the hydrogen's move to the second slot is accounted for: an exchange
   // of slots alone would leave the two records telling opposite configurations.
   EXPECT_EQ(h_first.parity(), h_last.parity());
}

TEST(AlleneStereo, DrawingsWithoutACentre)
{
   {
      // nothing drawn, even with every atom on one spot
      Allene al(6, 8, 9, 17);
      // Coinciding atoms would give zero bond lengths, but without any wedge the build finishes
      // before geometry matters, so no error is reported.
      for (int i = al.mol.vertexBegin(); i != al.mol.vertexEnd(); i = al.mol.vertexNext(i))
         al.mol.setAtomXyz(i, 0, 0, 0);
      EXPECT_EQ(al.build(), "");
      EXPECT_EQ(al.mol.allene_stereo.size(), 0);
   }
   {
      Allene al(6, 8, 9, 17);
      al.mol.setBondDirection(al.ea, UP);
      // Two substituents of one end can't both point at the viewer, so the wedges contradict each
      // other. This yields no centre rather than an error.
      al.mol.setBondDirection(al.eb, UP);
      EXPECT_EQ(al.build(), "");
      EXPECT_EQ(al.mol.allene_stereo.size(), 0);
   }
   {
      // either wedges pass the first test but leave no centre; still used
      Allene al(6, 8, 9, 17);
      al.mol.setBondDirection(al.ea, EITHER);
      al.mol.setBondDirection(al.eb, EITHER);
      std::vector<int> sensible;
      EXPECT_EQ(al.build(false, &sensible), "");
      EXPECT_EQ(al.mol.allene_stereo.size(), 0);
      EXPECT_EQ(sensible[al.ea], 1);
      EXPECT_EQ(sensible[al.eb], 1);
   }
   {
      Allene al(6, 8, 9, 17);
      // The bond to a now has no length. The wedge is on the other bond of that end, which is
      // enough to make the build look at the geometry of both.
      al.mol.setAtomXyz(al.a, al.mol.getAtomXyz(al.left));
      al.mol.setBondDirection(al.eb, UP);
      EXPECT_EQ(al.build(), "allene stereo: zero bond length");
      // With errors ignored the same drawing is skipped quietly, and no half-built record is left
      // behind.
      EXPECT_EQ(al.build(true), "");
      EXPECT_EQ(al.mol.allene_stereo.size(), 0);
   }
}

TEST(AlleneStereo, ChainLinearityThresholds)
{
   // |a.b + 1| = 1 - cos(bend): 0.04 at about 16.3 degrees, 0.001 at 2.6
   struct Row
   {
      float bend;
      bool built;
      bool marked;
   };
   // Building tolerates more bend than marking. The deviation is about 0.0006 at 2 degrees, 0.0019
   // at 3.5, 0.034 at 15 and 0.044 at 17, so 3.5 and 15 degrees pass the limit of 0.04 for
   // building but not that of 0.001 for marking.
   const Row rows[] = {{0, true, true}, {2, true, true}, {3.5f, true, false}, {15, true, false}, {17, false, false}};
   for (const Row &row : rows)
   {
      Allene al(6, 0, 6, 0, row.bend);
      al.mol.setBondDirection(al.ea, UP);
      EXPECT_EQ(al.build(), "");
      EXPECT_EQ(al.mol.allene_stereo.isCenter(al.center), row.built) << row.bend;

      const int subst[4] = {al.a, -1, al.c, -1};
      // A second molecule is needed because the first already carries a wedge, which the search
      // for marked bonds below would find.
      Allene m(6, 0, 6, 0, row.bend);
      // The record is added by hand, since at 17 degrees the build would refuse the chain and
      // there would be nothing for markBonds() to work on.
      m.mol.allene_stereo.add(m.center, m.left, m.right, subst, 1);
      m.mol.allene_stereo.markBonds();
      bool any = false;
      for (int i = m.mol.edgeBegin(); i != m.mol.edgeEnd(); i = m.mol.edgeNext(i))
         any = any || m.mol.getBondDirection(i) != 0;
      // A chain too bent to mark is passed over without an exception, unlike a centre whose
      // substituent bonds are all taken.
      EXPECT_EQ(any, row.marked) << row.bend;
   }
}

// A round trip: a parity is stored, turned into a wedge, and must be read back unchanged from the
// wedge alone.
TEST(AlleneStereo, MarkedCentresComeBack)
{
   for (int parity : {1, 2})
      for (int variant = 0; variant < 3; variant++)
      {
         // terminal substituents; a ring-free chain on the left; all four
         Allene al = variant == 2 ? Allene(6, 8, 9, 17) : Allene(6, 0, 6, 0);
         if (variant == 1)
         {
            // The extra atom makes a part of a longer chain, which leaves c as the one terminal
            // substituent.
            int x = al.atom(6, -2, 2);
            al.mol.addBond(al.a, x, 1);
         }
         int subst[4] = {al.a, al.b, al.c, al.d};
         al.mol.allene_stereo.add(al.center, al.left, al.right, subst, parity);
         al.mol.allene_stereo.markBonds();

         // the wedge starts at the allene end
         for (int e : {al.ea, al.eb, al.ec, al.ed})
            if (e >= 0 && al.mol.getBondDirection(e) != 0)
            {
               int beg = al.mol.getEdge(e).begin;
               EXPECT_TRUE(beg == al.left || beg == al.right);
            }
         if (variant == 1)
         {
            // the terminal substituent is preferred
            EXPECT_EQ(al.mol.getBondDirection(al.ea), 0);
         }

         // Clearing drops the records but leaves the bond directions, so the parity checked below
         // can come only from the drawing.
         al.mol.allene_stereo.clear();
         ASSERT_EQ(al.build(), "");
         ASSERT_TRUE(al.mol.allene_stereo.isCenter(al.center)) << variant;
         EXPECT_EQ(al.parity(), parity) << "variant " << variant;
      }

   // every substituent bond already carries a direction
   Allene full(6, 0, 6, 0);
   // With one substituent on each end there are just two bonds that could take the wedge, and both
   // are given a direction before markBonds() runs.
   const int subst[4] = {full.a, -1, full.c, -1};
   full.mol.allene_stereo.add(full.center, full.left, full.right, subst, 1);
   full.mol.setBondDirection(full.ea, UP);
   full.mol.setBondDirection(full.ec, UP);
   EXPECT_EQ(errorOf([&] { full.mol.allene_stereo.markBonds(); }), "allene stereo: no bond can be marked");
}

// --- mapping check ----------------------------------------------------------------

TEST(AlleneStereo, CheckSub)
{
   Allene q(6, 8, 9, 17), t(6, 8, 9, 17);
   const int qs[4] = {q.a, q.b, q.c, q.d};
   const int ts[4] = {t.a, t.b, t.c, t.d};
   q.mol.allene_stereo.add(q.center, q.left, q.right, qs, 1);
   t.mol.allene_stereo.add(t.center, t.left, t.right, ts, 1);

   // The mapping is indexed by query atom and holds target atoms. Both molecules are built in the
   // same order, so equal indices mean corresponding atoms.
   std::vector<int> identity(q.mol.vertexEnd());
   for (int i = 0; i < (int)identity.size(); i++)
      identity[i] = i;
   EXPECT_TRUE(MAS::checkSub(q.mol, t.mol, identity.data()));

   // the query's left end onto the target's right end
   std::vector<int> reversed(identity);
   // The ends trade places and each pair keeps its inner order: a, b go to c, d and the reverse.
   // That is a rotation of the allene, not a mirror image, so the parity is unchanged.
   reversed[q.left] = t.right;
   reversed[q.right] = t.left;
   reversed[q.a] = t.c;
   reversed[q.b] = t.d;
   reversed[q.c] = t.a;
   reversed[q.d] = t.b;
   EXPECT_TRUE(MAS::checkSub(q.mol, t.mol, reversed.data()));

   // one end's substituents crosswise: the parity flips once
   std::vector<int> crossed(identity);
   crossed[q.a] = t.b;
   crossed[q.b] = t.a;
   EXPECT_FALSE(MAS::checkSub(q.mol, t.mol, crossed.data()));
   // The left pair is still crossed from above; crossing the right pair as well flips the parity a
   // second time and restores the match.
   crossed[q.c] = t.d;
   crossed[q.d] = t.c;
   EXPECT_TRUE(MAS::checkSub(q.mol, t.mol, crossed.data()));

   // an image that is no substituent of the target centre
   std::vector<int> wrong(identity);
   wrong[q.c] = t.center;
   // An inconsistent mapping is an error and not a mismatch; the number in the message is the slot
   // of the query record, here 2 for c.
   EXPECT_EQ(errorOf([&] { MAS::checkSub(q.mol, t.mol, wrong.data()); }), "allene stereo: checkSub() subst[2] not mapped");
   wrong = identity;
   wrong[q.a] = t.center;
   EXPECT_EQ(errorOf([&] { MAS::checkSub(q.mol, t.mol, wrong.data()); }), "allene stereo: checkSub() subst[0] not mapped");

   // the other parity; no centre in the target; target centres are free
   Allene t2(6, 8, 9, 17);
   t2.mol.allene_stereo.add(t2.center, t2.left, t2.right, ts, 2);
   EXPECT_FALSE(MAS::checkSub(q.mol, t2.mol, identity.data()));
   Allene t3(6, 8, 9, 17);
   EXPECT_FALSE(MAS::checkSub(q.mol, t3.mol, identity.data()));
   // The check runs over the centres of the query, so a query without any places no demand on the
   // target.
   EXPECT_TRUE(MAS::checkSub(t3.mol, t.mol, identity.data()));
}

// --- edits --------------------------------------------------------------------------

TEST(AlleneStereo, BuildOnSubmolecule)
{
   struct Row
   {
      const char *what;
      std::vector<int> dropped; // source substituent slots without an image
      int src_subst_h;          // slot holding a hydrogen in the source record, -1 none
      bool copied;
      std::vector<int> slots;   // source slot of each target slot, -1 absent
      bool inverted;
   };
   // When the first slot of an end loses its atom, the second moves up: {0, 1} becomes {1, -1} and
   // parity 1 becomes 2. Losing a second slot moves nothing and keeps the parity. A hydrogen found
   // in a first slot is moved to the second, again with a flip.
   const Row rows[] = {
      {"everything", {}, -1, true, {0, 1, 2, 3}, false},
      {"first of the left end dropped", {0}, -1, true, {1, -1, 2, 3}, true},
      {"second of the right end dropped", {3}, -1, true, {0, 1, 2, -1}, false},
      {"left end lost", {0, 1}, -1, false, {}, false},
      {"hydrogen first", {}, 0, true, {1, 0, 2, 3}, true},
   };
   for (const Row &row : rows)
   {
      Allene src(row.src_subst_h == 0 ? 1 : 6, 8, 9, 17);
      int s[4] = {src.a, src.b, src.c, src.d};
      src.mol.allene_stereo.add(src.center, src.left, src.right, s, 1);
      // This direction plays no part in the parity, which was given by hand; it is here to check
      // that wedges are carried over with the record.
      src.mol.setBondDirection(src.eb, DOWN);

      // a copy of the whole molecule, minus the dropped substituents
      Molecule dst;
      std::vector<int> mapping(src.mol.vertexEnd(), -1);
      for (int v = src.mol.vertexBegin(); v != src.mol.vertexEnd(); v = src.mol.vertexNext(v))
      {
         bool dropped = false;
         for (int k : row.dropped)
            dropped = dropped || s[k] == v;
         if (!dropped)
            mapping[v] = dst.addAtom(src.mol.getAtomNumber(v));
      }
      for (int e = src.mol.edgeBegin(); e != src.mol.edgeEnd(); e = src.mol.edgeNext(e))
      {
         const Edge &edge = src.mol.getEdge(e);
         if (mapping[edge.begin] >= 0 && mapping[edge.end] >= 0)
            dst.addBond(mapping[edge.begin], mapping[edge.end], src.mol.getBondOrder(e));
      }
      // The bonds must be in place before this call, because directions are copied onto them. The
      // atoms have no coordinates set, so the parity is derived from the source record and the
      // mapping, not from positions.
      dst.allene_stereo.buildOnSubmolecule(src.mol.allene_stereo, mapping.data());

      ASSERT_EQ(dst.allene_stereo.isCenter(mapping[src.center]), row.copied) << row.what;
      if (!row.copied)
         continue;
      int l, r, out[4], p;
      dst.allene_stereo.getByAtomIdx(mapping[src.center], l, r, out, p);
      EXPECT_EQ(l, mapping[src.left]);
      EXPECT_EQ(r, mapping[src.right]);
      std::vector<int> expected;
      for (int k : row.slots)
         expected.push_back(k < 0 ? -1 : mapping[s[k]]);
      EXPECT_EQ(four(out), expected) << row.what;
      EXPECT_EQ(p, row.inverted ? 2 : 1) << row.what;
      if (mapping[src.b] >= 0)
      {
         EXPECT_EQ(dst.getBondDirection(dst.findEdgeIndex(mapping[src.left], mapping[src.b])), DOWN) << row.what;
      }
   }

   // the submolecule lacks the wedged bond: no direction, no failure
   Allene src(6, 8, 9, 17);
   int s[4] = {src.a, src.b, src.c, src.d};
   src.mol.allene_stereo.add(src.center, src.left, src.right, s, 1);
   src.mol.setBondDirection(src.eb, DOWN);
   Molecule dst;
   std::vector<int> mapping(src.mol.vertexEnd(), -1);
   for (int v = src.mol.vertexBegin(); v != src.mol.vertexEnd(); v = src.mol.vertexNext(v))
      mapping[v] = dst.addAtom(src.mol.getAtomNumber(v));
   // Every atom has an image and just the bond to b is left out. The centre is still copied,
   // because the atom mapping decides about that.
   for (int e = src.mol.edgeBegin(); e != src.mol.edgeEnd(); e = src.mol.edgeNext(e))
      if (e != src.eb)
         dst.addBond(mapping[src.mol.getEdge(e).begin], mapping[src.mol.getEdge(e).end], src.mol.getBondOrder(e));
   dst.allene_stereo.buildOnSubmolecule(src.mol.allene_stereo, mapping.data());
   EXPECT_TRUE(dst.allene_stereo.isCenter(mapping[src.center]));
   // Records are keyed by centre atom, so copying the same centre a second time hits an existing
   // key and throws instead of overwriting.
   EXPECT_EQ(errorOf([&] { dst.allene_stereo.buildOnSubmolecule(src.mol.allene_stereo, mapping.data()); }),
             "red-black tree: insert(): key already present");
}

namespace
{

// Two allenes in one molecule.
struct TwoAllenes
{
   Allene one;
   int center2, left2, right2, s2[4];

   // The first allene is full, with a hydrogen as d; the second has one substituent and an
   // implicit hydrogen on each end. Their parities differ, 1 and 2, so a mix-up would show.
   TwoAllenes() : one(6, 8, 9, 1)
   {
      Molecule &m = one.mol;
      // A spare atom, removed once both records exist, so that the atom numbers have a gap below
      // the second allene.
      int hole = one.atom(6, 20, 0);
      center2 = one.atom(6, 10, 0);
      left2 = one.atom(6, 9, 0);
      right2 = one.atom(6, 11, 0);
      m.addBond(center2, left2, 2);
      m.addBond(center2, right2, 2);
      s2[0] = one.atom(6, 8.5f, 0.87f);
      s2[1] = -1;
      s2[2] = one.atom(6, 11.5f, 0.87f);
      s2[3] = -1;
      m.addBond(left2, s2[0], 1);
      m.addBond(right2, s2[2], 1);
      int s[4] = {one.a, one.b, one.c, one.d};
      m.allene_stereo.add(one.center, one.left, one.right, s, 1);
      m.allene_stereo.add(center2, left2, right2, s2, 2);
      m.removeAtom(hole);
   }
};

} // namespace

TEST(AlleneStereo, RemovedAtomsAndBonds)
{
   struct Row
   {
      const char *what;
      int which; // 0 a, 1 b, 2 c, 3 d (a hydrogen), 4 left, 5 centre
      bool keeps;
      std::vector<int> slots;
      int parity;
   };
   // Removing a first substituent moves the second up and turns parity 1 into 2; removing a second
   // one only empties its slot. If the remaining substituent is a hydrogen, as with d after c is
   // gone, the end has two like substituents and the centre is dropped.
   const Row rows[] = {
      {"first of the left end, heavy second", 0, true, {1, -1, 2, 3}, 2},
      {"second of the left end", 1, true, {0, -1, 2, 3}, 1},
      {"first of the right end, hydrogen second", 2, false, {}, 0},
      {"second of the right end", 3, true, {0, 1, 2, -1}, 1},
      {"left end atom", 4, false, {}, 0},
      {"centre", 5, false, {}, 0},
   };
   for (bool by_bond : {false, true})
      for (const Row &row : rows)
      {
         // The centre has no single bond that stands for it, and the bonds array stops at index 4.
         if (by_bond && row.which == 5)
            continue;
         TwoAllenes fx;
         Allene &al = fx.one;
         const int atoms[6] = {al.a, al.b, al.c, al.d, al.left, al.center};
         const int bonds[5] = {al.ea, al.eb, al.ec, al.ed, al.mol.findEdgeIndex(al.center, al.left)};
         Array<int> list;
         // The list goes straight to the stereo records; the atoms and bonds themselves stay in
         // the molecule, so only the record update is tested here.
         list.push(by_bond ? bonds[row.which] : atoms[row.which]);
         if (by_bond)
            al.mol.allene_stereo.removeBonds(list);
         else
            al.mol.allene_stereo.removeAtoms(list);

         EXPECT_TRUE(al.mol.allene_stereo.isCenter(fx.center2)) << row.what;
         ASSERT_EQ(al.mol.allene_stereo.isCenter(al.center), row.keeps) << row.what << (by_bond ? " (bond)" : "");
         if (!row.keeps)
            continue;
         const int s[4] = {al.a, al.b, al.c, al.d};
         std::vector<int> expected;
         for (int k : row.slots)
            expected.push_back(k < 0 ? -1 : s[k]);
         EXPECT_EQ(al.subst(), expected) << row.what;
         EXPECT_EQ(al.parity(), row.parity) << row.what;
      }

   // one call that touches both centres; an atom that touches none
   TwoAllenes fx;
   Array<int> list;
   // The list holds one chain bond from each allene, and losing either double bond ends its
   // centre.
   list.push(fx.one.mol.findEdgeIndex(fx.center2, fx.right2));
   list.push(fx.one.mol.findEdgeIndex(fx.one.center, fx.one.right));
   fx.one.mol.allene_stereo.removeBonds(list);
   EXPECT_EQ(fx.one.mol.allene_stereo.size(), 0);

   TwoAllenes fy;
   int lone = fy.one.atom(8, 20, 20);
   list.clear();
   list.push(lone);
   fy.one.mol.allene_stereo.removeAtoms(list);
   EXPECT_EQ(fy.one.mol.allene_stereo.size(), 2);
}

// The same updates, now triggered by removing atoms and bonds from the molecule itself: dropping a
// gives the slots and parity that the direct call gave.
TEST(AlleneStereo, ThroughTheMolecule)
{
   TwoAllenes fx;
   fx.one.mol.removeAtom(fx.one.a);
   EXPECT_EQ(fx.one.subst(), (std::vector<int>{fx.one.b, -1, fx.one.c, fx.one.d}));
   EXPECT_EQ(fx.one.parity(), 2);
   fx.one.mol.removeBond(fx.one.mol.findEdgeIndex(fx.center2, fx.left2));
   EXPECT_FALSE(fx.one.mol.allene_stereo.isCenter(fx.center2));
   EXPECT_TRUE(fx.one.mol.allene_stereo.isCenter(fx.one.center));
}

TEST(AlleneStereo, UnfoldedHydrogens)
{
   TwoAllenes fx;
   Molecule &m = fx.one.mol;
   // The hydrogens are neither bonded nor placed sensibly; registering uses just the end atom and
   // the new index.
   int h1 = fx.one.atom(1, 0, 0), h2 = fx.one.atom(1, 0, 0);
   m.allene_stereo.registerUnfoldedHydrogen(fx.left2, h1);
   // The end has no free slot left, so the call changes nothing and reports no error.
   m.allene_stereo.registerUnfoldedHydrogen(fx.left2, h2); // slot taken
   m.allene_stereo.registerUnfoldedHydrogen(fx.one.right, h2); // full end
   int l, r, s[4], p;
   m.allene_stereo.getByAtomIdx(fx.center2, l, r, s, p);
   EXPECT_EQ(four(s), (std::vector<int>{fx.s2[0], h1, fx.s2[2], -1}));
   // The hydrogen takes the second slot, where the implicit one was already understood to be, so
   // no substituents change places and the parity stays 2.
   EXPECT_EQ(p, 2);
   EXPECT_EQ(fx.one.subst(), (std::vector<int>{fx.one.a, fx.one.b, fx.one.c, fx.one.d}));
   m.allene_stereo.registerUnfoldedHydrogen(fx.right2, h2);
   m.allene_stereo.getByAtomIdx(fx.center2, l, r, s, p);
   EXPECT_EQ(four(s), (std::vector<int>{fx.s2[0], h1, fx.s2[2], h2}));
}
