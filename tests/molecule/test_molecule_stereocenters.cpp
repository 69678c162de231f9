/*
 * Checks how a molecule stores, edits, compares and derives stereocentre records. A record is a
 * pyramid of four neighbour indices with -1 for a missing one, and its order carries the
 * handedness: an even permutation keeps the configuration and an odd one mirrors it. Tests
 * therefore compare pyramids by parity through sameConfiguration(), and use exact order where the
 * order itself is under test. Molecules are drawn by Drawing and the fixtures derived from it,
 * QueryCentre being the counterpart for queries. Wedge and 3D results are also held against
 * tripleProduct(), which works from coordinates alone. Round trips must run in the order
 * markBonds(), clear(), buildFromBonds(), since perceiving a centre that already has a record
 * throws.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "foundation/vec3f.h"
#include "graph/filter.h"
#include "molecule/molecule.h"
#include "molecule/molecule_stereocenters.h"
#include "molecule/query_molecule.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;

namespace
{

typedef MoleculeStereocenters MS;

const int UP = BaseMolecule::BOND_DIR_UP;
const int DOWN = BaseMolecule::BOND_DIR_DOWN;
const int EITHER = BaseMolecule::BOND_DIR_EITHER;

// Counts the pairs that stand in descending order; the count modulo 2 is the parity of the
// permutation that sorts the values. For {7, 5, 9, 2} the pairs are 7-5, 7-2, 5-2 and 9-2, so 4
// and even, the same parity as {2, 5, 7, 9} with 0. The values must be distinct, because equal
// ones count as in order.
int inversions(const int *v, int n)
{
   int count = 0;
   for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++)
         if (v[i] > v[j])
            count++;
   return count;
}

// Two pyramids describe the same configuration: the same four entries, an
// even permutation apart.
bool sameConfiguration(const int *a, const int *b)
{
   // The copies are sorted so that the contents can be compared without disturbing a and b, whose
   // order is still needed for the parity. A -1 takes part as an ordinary value, so a missing
   // substituent must be missing on both sides.
   std::vector<int> sa(a, a + 4), sb(b, b + 4);
   std::sort(sa.begin(), sa.end());
   std::sort(sb.begin(), sb.end());
   // Parities of different sets of atoms say nothing about each other, so such pyramids are
   // unequal before any inversion is counted.
   if (sa != sb)
      return false;
   return inversions(a, 4) % 2 == inversions(b, 4) % 2;
}

// Turns a raw four-entry pyramid into a vector, so that EXPECT_EQ compares and prints the entries
// and not the addresses. The pointer must not be null; where a record may be absent, the tests
// check that first.
std::vector<int> pyr(const int *p)
{
   return std::vector<int>(p, p + 4);
}

// A molecule drawn atom by atom.
struct Drawing
{
   Molecule mol;

   // Coordinates default to the origin, so atoms added by element alone all lie on one spot. That
   // does no harm in tests of records and mappings, and one wedge test uses it on purpose to get
   // zero-length bonds.
   int atom(int element, float x = 0, float y = 0, float z = 0)
   {
      int a = mol.addAtom(element);
      mol.setAtomXyz(a, x, y, z);
      return a;
   }

   // A neighbour one unit from the centre at the given angle (degrees).
   int ray(int center, int element, float degrees, int dir = 0, int order = 1)
   {
      // The reference is read while the arguments of atom() are evaluated, before the molecule
      // gains the new atom. Keep it that way: do not read c after the addition.
      const Vec3f &c = mol.getAtomXyz(center);
      // Angles run counter-clockwise from the positive x axis: 0 is east, 90 north, 180 west and
      // 270 south.
      float rad = degrees * 3.14159265f / 180.f;
      int a = atom(element, c.x + std::cos(rad), c.y + std::sin(rad), 0);
      // The centre goes first, so the bond begins there and a wedge set through dir has its narrow
      // end at the centre. buildFromBonds() depends on this: a wedge that begins at the neighbour
      // gives the centre no record.
      bond(center, a, order, dir);
      return a;
   }

   // The order of a and b matters, since a becomes the beginning of the bond and a direction is
   // read from that end.
   int bond(int a, int b, int order = 1, int dir = 0)
   {
      int e = mol.addBond(a, b, order);
      if (dir != 0)
         mol.setBondDirection(e, dir);
      return e;
   }
};

// The triple-product side of a pyramid in 3D: negative for the stored
// convention; a missing fourth substituent stands opposite the other three.
float tripleProduct(Molecule &mol, int center, const int *p)
{
   // The first three entries must be real atoms; just the fourth may be -1. That is the form in
   // which the store keeps its pyramids.
   Vec3f pos[4];
   for (int k = 0; k < 3; k++)
      pos[k] = mol.getAtomXyz(p[k]);
   if (p[3] >= 0)
      pos[3] = mol.getAtomXyz(p[3]);
   else
   {
      const Vec3f &c = mol.getAtomXyz(center);
      Vec3f mean;
      for (int k = 0; k < 3; k++)
      {
         // Each neighbour adds a unit vector, so a long bond does not pull the sum towards itself.
         // The sum is not divided by three, as its direction is what places the missing
         // substituent.
         Vec3f u;
         u.diff(pos[k], c);
         u.normalize();
         mean.add(u);
      }
      // The missing substituent is put at the centre minus that sum. For three neighbours lifted
      // towards the viewer, the sum has a positive z and the fourth point falls below the centre.
      pos[3].diff(c, mean);
   }
   // With vectors taken from the fourth point to the other three, the result is a . (b x c).
   // Swapping two of the first three entries flips its sign, which is why the sign tells the two
   // configurations apart. A result of zero means that the four points lie in one plane.
   Vec3f a, b, c, cr;
   a.diff(pos[0], pos[3]);
   b.diff(pos[1], pos[3]);
   c.diff(pos[2], pos[3]);
   cr.cross(b, c);
   return Vec3f::dot(a, cr);
}

} // namespace

// --- pyramid reorderings ----------------------------------------------------

TEST(StereocenterPyramid, ReorderingVectors)
{
   // A pyramid before and after moveMinimalToEnd(), compared entry by entry.
   struct Row
   {
      int in[4];
      int out[4];
   };
   // The least entry ends up last and the permutation stays even. {5, 2, 7, 9} has 1 inversion and
   // {7, 9, 5, 2} has 5, both odd. In the third row -1 counts as the least value, and the last row
   // is already in place and must come back unchanged. Another even reordering would keep the
   // configuration but fail here, because the exact order is expected.
   const Row rows[] = {
      {{2, 5, 7, 9}, {7, 5, 9, 2}},
      {{5, 2, 7, 9}, {7, 9, 5, 2}},
      {{4, -1, 6, 9}, {6, 9, 4, -1}},
      {{9, 7, 5, 2}, {9, 7, 5, 2}},
   };
   for (const Row &row : rows)
   {
      // The reordering works in place, so it gets a copy and the table stays constant.
      int p[4] = {row.in[0], row.in[1], row.in[2], row.in[3]};
      MS::moveMinimalToEnd(p);
      EXPECT_EQ(pyr(p), pyr(row.out));
   }

   int full[4] = {3, 4, 5, 6};
   EXPECT_EQ(errorOf([&] { MS::moveImplicitHydrogenToEnd(full); }),
             "stereocenters: moveImplicitHydrogenToEnd(): no implicit hydrogen");
   // with -1 last only the first three turn, so another element never arrives
   int with_h[4] = {3, 4, 5, -1};
   EXPECT_EQ(errorOf([&] { MS::moveElementToEnd(with_h, 4); }), "stereocenters: moveElementToEnd(): internal error");
}

// Checks the reorderings against the independent parity count, on 2000 pyramids of which every
// second one has a missing substituent.
TEST(StereocenterPyramid, RandomReorderingsKeepParity)
{
   // A fixed seed makes each run see the same pyramids, so a failure can be repeated.
   std::mt19937 rng(20240611);
   for (int iter = 0; iter < 2000; iter++)
   {
      std::vector<int> values;
      while (values.size() < 4)
      {
         // Values stay in 0 to 38. Index 39 is left free to stand for the missing substituent when
         // the pyramid is later used to index the mapping.
         int v = (int)(rng() % 39);
         if (std::find(values.begin(), values.end(), v) == values.end())
            values.push_back(v);
      }
      bool with_gap = iter % 2 == 0;
      // One of the four entries is overwritten, so -1 occurs once at most and is then the least
      // value, which moveMinimalToEnd() must bring to the end.
      if (with_gap)
         values[rng() % 4] = -1;

      int p[4] = {values[0], values[1], values[2], values[3]};
      int orig[4] = {p[0], p[1], p[2], p[3]};

      MS::moveMinimalToEnd(p);
      ASSERT_TRUE(sameConfiguration(p, orig));
      ASSERT_EQ(p[3], *std::min_element(orig, orig + 4));

      int before[4] = {p[0], p[1], p[2], p[3]};
      // The preceding call has put a -1, if there is one, in the last slot. The rotation then
      // turns three entries, an even permutation; with four real entries it turns all of them,
      // which is odd.
      MS::_rotatePyramid(p);
      // a three-cycle keeps the configuration, a four-cycle mirrors it
      ASSERT_EQ(sameConfiguration(p, before), before[3] == -1);

      // Pyramids with a gap are left out because a -1 in the last slot is held there, so another
      // element could not arrive at the end and the call would throw.
      if (!with_gap)
      {
         int e = orig[rng() % 4];
         int q[4] = {orig[0], orig[1], orig[2], orig[3]};
         MS::moveElementToEnd(q, e);
         ASSERT_EQ(q[3], e);
         ASSERT_TRUE(sameConfiguration(q, orig));
      }

      // the rigidity of a mapped pyramid matches the permutation's parity
      int mapping[40];
      // Images are distinct whatever the random numbers are, since k is the remainder modulo 40: k
      // = 7 with a random 3 gives 3 * 40 + 7 = 127. A repeated image would leave the parity
      // undefined.
      for (int k = 0; k < 40; k++)
         mapping[k] = (int)(rng() % 1000) * 40 + k;
      // The missing substituent becomes index 39, because -1 would read before the start of
      // mapping.
      int atoms[4] = {values[0] < 0 ? 39 : values[0], values[1] < 0 ? 39 : values[1],
                      values[2] < 0 ? 39 : values[2], values[3] < 0 ? 39 : values[3]};
      int mapped[4] = {mapping[atoms[0]], mapping[atoms[1]], mapping[atoms[2]], mapping[atoms[3]]};
      // What counts is the order of the images and not that of the atoms before mapping. With size
      // 3 the fourth entry is ignored, so the two results may differ for the same pyramid.
      ASSERT_EQ(MS::isPyramidMappingRigid(atoms, 4, mapping), inversions(mapped, 4) % 2 == 0);
      ASSERT_EQ(MS::isPyramidMappingRigid(atoms, 3, mapping), inversions(mapped, 3) % 2 == 0);
   }
}

TEST(StereocenterPyramid, RigidityVectors)
{
   // Without a mapping the array itself is judged as a permutation. {1, 0, 2, 3} has one inversion
   // and is not rigid; {1, 2, 0, 3} has two, 1-0 and 2-0, and is.
   const int odd[4] = {1, 0, 2, 3};
   const int even[4] = {1, 2, 0, 3};
   EXPECT_FALSE(MS::isPyramidMappingRigid(odd));
   EXPECT_TRUE(MS::isPyramidMappingRigid(even));

   int identity[12];
   for (int i = 0; i < 12; i++)
      identity[i] = i;
   // Under the identity, {7, 11, 2} has the inversions 7-2 and 11-2 and is rigid, while {11, 7, 2}
   // has three and is not. A size of 2 is rejected with an error and gives no answer.
   const int a[3] = {7, 11, 2};
   const int b[3] = {11, 7, 2};
   EXPECT_TRUE(MS::isPyramidMappingRigid(a, 3, identity));
   EXPECT_FALSE(MS::isPyramidMappingRigid(b, 3, identity));
   EXPECT_EQ(errorOf([&] { MS::isPyramidMappingRigid(a, 2, identity); }),
             "stereocenters: IsPyramidMappingRigid: size = 2");
}

// --- possible centres and restored pyramids -----------------------------------

TEST(StereocenterPossible, Table)
{
   // One centre to build and the three answers expected for it. The neighbours are all carbons, so
   // the verdict depends on the centre's element, charge, degree and bond orders and not on the
   // substituents being different.
   struct Row
   {
      const char *what;
      int element;
      int charge;
      int degree;
      std::vector<int> orders; // bond orders of the first neighbours, the rest single
      bool possible;
      bool implicit_h;
      bool lone_pair;
   };
   // Three neighbours pass when the fourth place can be filled: by an implicit hydrogen on carbon,
   // silicon or N+, by a lone pair on neutral nitrogen, phosphorus or a sulfur with one double
   // bond. With four neighbours both flags are false. Charge can decide alone: sulfur with four
   // bonds, one of them double, passes as S+ and fails when neutral.
   const Row rows[] = {
      {"C, 3 single", 6, 0, 3, {}, true, true, false},
      {"C, 4 single", 6, 0, 4, {}, true, false, false},
      {"Si, 3 single", 14, 0, 3, {}, true, true, false},
      {"N, 3 single", 7, 0, 3, {}, true, false, true},
      {"N+, 3 single", 7, 1, 3, {}, true, true, false},
      {"N, 4 with one double", 7, 0, 4, {2}, true, false, false},
      {"S, 4 with two double", 16, 0, 4, {2, 2}, true, false, false},
      {"S, 4 with one double", 16, 0, 4, {2}, false, false, false},
      {"S+, 4 with one double", 16, 1, 4, {2}, true, false, false},
      {"S, 3 with one double", 16, 0, 3, {2}, true, false, true},
      {"P, 3 single", 15, 0, 3, {}, true, false, true},
      {"P, 4 with one double", 15, 0, 4, {2}, true, false, false},
      {"B-, 4 single", 5, -1, 4, {}, true, false, false},
      {"B, 4 single", 5, 0, 4, {}, false, false, false},
      {"O, 3 single", 8, 0, 3, {}, false, false, false},
      {"C, 2 single", 6, 0, 2, {}, false, false, false},
      {"C, 5 single", 6, 0, 5, {}, false, false, false},
      {"C with a triple bond", 6, 0, 3, {3}, false, false, false},
      {"C with an aromatic bond", 6, 0, 3, {AROMATIC_BOND_ORDER}, false, false, false},
      {"C with a double bond", 6, 0, 3, {2}, false, false, false},
   };

   for (const Row &row : rows)
   {
      Drawing d;
      int c = d.atom(row.element);
      d.mol.setAtomCharge(c, row.charge);
      for (int k = 0; k < row.degree; k++)
      {
         int n = d.atom(6);
         // The listed orders go to the first neighbours and the others are single: {2, 2} with
         // degree 4 gives orders 2, 2, 1, 1.
         d.bond(c, n, k < (int)row.orders.size() ? row.orders[k] : 1);
      }
      // Both flags start as true so that the test notices if the call leaves them untouched; a
      // rejected atom must also come back with both false.
      bool h = true, lp = true;
      EXPECT_EQ(d.mol.stereocenters.isPossibleStereocenter(c, &h, &lp), row.possible) << row.what;
      EXPECT_EQ(h, row.implicit_h) << row.what;
      EXPECT_EQ(lp, row.lone_pair) << row.what;
   }
}

TEST(StereocenterPyramid, RestoredFromNeighbours)
{
   // centre 0; neighbours 8, 3, 5 and the plain hydrogen 1, in that order
   Drawing d;
   // Ten atoms with indices 0 to 9, hydrogens at 1 and 2 and carbons elsewhere. The literal
   // indices below rely on this numbering.
   for (int i = 0; i < 10; i++)
      d.atom(i == 1 || i == 2 ? 1 : 6);
   d.bond(0, 8);
   d.bond(0, 3);
   d.bond(0, 5);
   d.bond(0, 1);

   // The bonds were made in the order 8, 3, 5, 1, but the pyramid comes out as 1, 3, 5, 8. Passing
   // true swaps the middle two entries, a single transposition and so the mirror image.
   int p[4];
   d.mol.stereocenters._restorePyramid(0, p, false);
   EXPECT_EQ(pyr(p), (std::vector<int>{1, 3, 5, 8}));
   d.mol.stereocenters._restorePyramid(0, p, true);
   EXPECT_EQ(pyr(p), (std::vector<int>{1, 5, 3, 8}));

   // three neighbours: sorted, the missing one last
   d.bond(9, 7);
   d.bond(9, 4);
   d.bond(9, 6);
   d.mol.stereocenters._restorePyramid(9, p, false);
   EXPECT_EQ(pyr(p), (std::vector<int>{4, 6, 7, -1}));

   // a deuterium is an ordinary neighbour, a second plain hydrogen is not
   Drawing e;
   int c = e.atom(6);
   // The indices are h1 = 1, h2 = 2, x = 3 and y = 4, so the expected pyramid is again in
   // ascending order although the bonds are made in the order x, h1, y, h2.
   int h1 = e.atom(1), h2 = e.atom(1), x = e.atom(6), y = e.atom(6);
   e.bond(c, x);
   e.bond(c, h1);
   e.bond(c, y);
   e.bond(c, h2);
   EXPECT_EQ(errorOf([&] { e.mol.stereocenters._restorePyramid(c, p, false); }),
             "stereocenters: restorePyramid(): extra hydrogen");
   // The isotope label is what changes the outcome: the same atom that was an extra hydrogen a
   // moment ago now counts as a substituent, and the call succeeds.
   e.mol.setAtomIsotope(h2, 2);
   e.mol.stereocenters._restorePyramid(c, p, false);
   EXPECT_EQ(pyr(p), (std::vector<int>{h1, h2, x, y}));

   Drawing f;
   c = f.atom(6);
   for (int i = 0; i < 5; i++)
      f.bond(c, f.atom(6));
   EXPECT_EQ(errorOf([&] { f.mol.stereocenters._restorePyramid(c, p, false); }),
             "stereocenters: restorePyramid(): stereocenter has more than 4 neighbors");
}

// --- records and groups -------------------------------------------------------

TEST(StereocenterStore, RecordsAndErrors)
{
   // The atoms have no bonds. add() with an explicit pyramid accepts the indices as given, so
   // records can be tested without drawing a structure.
   Drawing d;
   for (int i = 0; i < 6; i++)
      d.atom(6);
   MS &s = d.mol.stereocenters;

   const int pyramid[4] = {1, 2, 3, -1};
   // Only the last slot may be empty, so a -1 in the second one is refused even though three atoms
   // are named.
   const int bad[4] = {1, -1, 3, 4};
   EXPECT_EQ(errorOf([&] { s.add(-1, MS::STEREO_TYPE_ABS, 0, pyramid); }),
             "stereocenters: stereocenter index is invalid");
   EXPECT_EQ(errorOf([&] { s.add(0, MS::STEREO_TYPE_ABS, 0, bad); }),
             "stereocenters: stereocenter (0) pyramid must have at least 3 atoms");

   s.add(0, MS::STEREO_TYPE_OR, 3, pyramid);
   // A second record for the same atom is refused by the tree beneath the store, and the first one
   // stays: the type and group read next are still those of the first call.
   EXPECT_EQ(errorOf([&] { s.add(0, MS::STEREO_TYPE_ABS, 0, pyramid); }), "red-black tree: insert(): key already present");
   EXPECT_EQ(s.getType(0), MS::STEREO_TYPE_OR);
   EXPECT_EQ(s.getGroup(0), 3);
   // Readers differ for an atom without a record: getType() gives 0 and getPyramid() gives null,
   // while getGroup() and remove() throw. Callers that are not sure must ask exists() first.
   EXPECT_EQ(s.getType(5), 0);
   EXPECT_EQ(s.getPyramid(5), nullptr);
   EXPECT_EQ(errorOf([&] { s.getGroup(5); }), "red-black tree: at(): key not found");
   EXPECT_EQ(errorOf([&] { s.remove(5); }), "red-black tree: remove(): key not found");

   // an unfolded hydrogen takes the place of the implicit one
   s.registerUnfoldedHydrogen(0, 4);
   EXPECT_EQ(pyr(s.getPyramid(0)), (std::vector<int>{1, 2, 3, 4}));
   // The single empty slot was filled by atom 4, so there is no place for another hydrogen.
   EXPECT_EQ(errorOf([&] { s.registerUnfoldedHydrogen(0, 5); }),
             "stereocenters: cannot unfold hydrogens for stereocenter without implicit hydrogens");
   s.registerUnfoldedHydrogen(5, 4); // no centre: nothing happens
   EXPECT_EQ(s.size(), 1);
}

TEST(StereocenterStore, GroupTests)
{
   struct Row
   {
      std::vector<std::pair<int, int>> centres; // (type, group) for atoms 0, 1, ...
      bool all_and_any;
      bool all_abs_any;
   };
   // An empty store satisfies both questions. haveAllAndAny() wants the and-centres to share one
   // group, so groups 1 and 2 together fail, while "any" centres are ignored. haveAllAbsAny()
   // looks at the types: an absolute centre beside an "any" passes, and an or-centre fails both.
   const Row rows[] = {
      {{}, true, true},
      {{{MS::STEREO_TYPE_ANY, 0}, {MS::STEREO_TYPE_AND, 1}, {MS::STEREO_TYPE_AND, 1}}, true, false},
      {{{MS::STEREO_TYPE_AND, 1}, {MS::STEREO_TYPE_AND, 2}}, false, false},
      {{{MS::STEREO_TYPE_ABS, 0}, {MS::STEREO_TYPE_ANY, 1}}, false, true},
      {{{MS::STEREO_TYPE_OR, 1}}, false, false},
   };
   for (const Row &row : rows)
   {
      Drawing d;
      for (int i = 0; i < 8; i++)
         d.atom(6);
      // Atoms 5, 6 and 7 lie beyond the centres of the table, and every record may use the same
      // pyramid because the group questions depend on type and group.
      const int pyramid[4] = {5, 6, 7, -1};
      for (int i = 0; i < (int)row.centres.size(); i++)
         d.mol.stereocenters.add(i, row.centres[i].first, row.centres[i].second, pyramid);
      EXPECT_EQ(d.mol.stereocenters.haveAllAndAny(), row.all_and_any);
      EXPECT_EQ(d.mol.stereocenters.haveAllAbsAny(), row.all_abs_any);
   }

   Drawing d;
   for (int i = 0; i < 12; i++)
      d.atom(6);
   MS &s = d.mol.stereocenters;
   EXPECT_TRUE(s.sameGroup(0, 1)); // empty store
   const int pyramid[4] = {9, 10, 11, -1};
   // Eight records on atoms 0 to 7, while 8 to 11 stay without one. Group numbers count within a
   // type: absolute centres 2 and 3 belong together in spite of groups 0 and 5, and the and-centre
   // 4 and or-centre 7 do not, although both say group 1.
   s.add(0, MS::STEREO_TYPE_ANY, 0, pyramid);
   s.add(1, MS::STEREO_TYPE_ANY, 0, pyramid);
   s.add(2, MS::STEREO_TYPE_ABS, 0, pyramid);
   s.add(3, MS::STEREO_TYPE_ABS, 5, pyramid);
   s.add(4, MS::STEREO_TYPE_AND, 1, pyramid);
   s.add(5, MS::STEREO_TYPE_AND, 1, pyramid);
   s.add(6, MS::STEREO_TYPE_AND, 2, pyramid);
   s.add(7, MS::STEREO_TYPE_OR, 1, pyramid);
   EXPECT_TRUE(s.sameGroup(8, 11)); // both without a record
   EXPECT_FALSE(s.sameGroup(8, 2));
   EXPECT_FALSE(s.sameGroup(0, 1)); // "any" belongs to no group
   EXPECT_TRUE(s.sameGroup(2, 3));
   EXPECT_TRUE(s.sameGroup(4, 5));
   EXPECT_FALSE(s.sameGroup(4, 6));
   EXPECT_FALSE(s.sameGroup(4, 7));
   EXPECT_FALSE(s.sameGroup(2, 4));
}

// --- edits --------------------------------------------------------------------

namespace
{

// A centre with four explicit neighbours and one with an implicit hydrogen,
// bonded to each other, in a molecule with holes.
struct EditFixture : Drawing
{
   // c4 is bonded to a, b, e and c3; c3 is bonded to c4, f and g and lacks a fourth neighbour.
   int c4, c3, a, b, e, f, g;
   // The pyramid of c4 as first stored. It is kept here so that without() can derive expected
   // results after the record has changed.
   int pyr4[4];

   // The first and third atoms are made to be removed again, so live indices do not start at 0 and
   // are not contiguous; loops over the molecule must step with vertexNext() and edgeNext(). The
   // removals come before the records are added, so both records start intact.
   EditFixture()
   {
      int hole1 = atom(6);
      c4 = atom(6);
      int hole2 = atom(6);
      a = atom(6);
      b = atom(7);
      e = atom(8);
      c3 = atom(6);
      f = atom(9);
      g = atom(17);
      int tmp_bond = bond(hole1, hole2);
      bond(c4, a);
      bond(c4, b);
      bond(c4, e);
      bond(c4, c3);
      bond(c3, f);
      bond(c3, g);
      mol.removeBond(tmp_bond);
      mol.removeAtom(hole1);
      mol.removeAtom(hole2);

      pyr4[0] = a;
      pyr4[1] = b;
      pyr4[2] = e;
      pyr4[3] = c3;
      mol.stereocenters.add(c4, MS::STEREO_TYPE_ABS, 0, pyr4);
      const int p3[4] = {g, c4, f, -1};
      mol.stereocenters.add(c3, MS::STEREO_TYPE_AND, 2, p3);
   }

   // the given pyramid with one atom replaced by the missing substituent
   void without(int atom_idx, int *out) const
   {
      // Putting -1 into the slot of the lost atom keeps the handedness. Losing b from {3, 4, 5, 6}
      // gives {3, -1, 5, 6} with 1 inversion; the store keeps -1 last, for example {3, 5, 6, -1}
      // with 3 inversions, also odd. That is why results are compared with sameConfiguration() and
      // not entry by entry.
      for (int k = 0; k < 4; k++)
         out[k] = pyr4[k] == atom_idx ? -1 : pyr4[k];
   }
};

} // namespace

TEST(StereocenterEdits, RemovedBondsAndAtoms)
{
   {
      EditFixture fx;
      Array<int> bonds;
      // The store is called directly and looks up the ends of the bond in the molecule, so the
      // bond is still present. It edits the records of both ends.
      bonds.push(fx.mol.findEdgeIndex(fx.c4, fx.b));
      fx.mol.stereocenters.removeBonds(bonds);
      // the removed neighbour becomes the missing substituent
      int expected[4];
      fx.without(fx.b, expected);
      const int *p = fx.mol.stereocenters.getPyramid(fx.c4);
      ASSERT_NE(p, nullptr);
      // The gap must have moved to the last slot by an even permutation, which the next check
      // confirms.
      EXPECT_EQ(p[3], -1);
      EXPECT_TRUE(sameConfiguration(p, expected));
      EXPECT_TRUE(fx.mol.stereocenters.exists(fx.c3));

      // a second loss leaves fewer than three substituents
      bonds.clear();
      bonds.push(fx.mol.findEdgeIndex(fx.c4, fx.a));
      fx.mol.stereocenters.removeBonds(bonds);
      EXPECT_FALSE(fx.mol.stereocenters.exists(fx.c4));
   }
   {
      // the bond between the two centres: both hear of it
      EditFixture fx;
      Array<int> bonds;
      bonds.push(fx.mol.findEdgeIndex(fx.c4, fx.c3));
      fx.mol.stereocenters.removeBonds(bonds);
      // c3 had three neighbours and loses c4, so two are left and its record goes. c4 had four and
      // keeps its record with a gap.
      EXPECT_FALSE(fx.mol.stereocenters.exists(fx.c3));
      int expected[4];
      fx.without(fx.c3, expected);
      EXPECT_TRUE(sameConfiguration(fx.mol.stereocenters.getPyramid(fx.c4), expected));
   }
   {
      // removing a neighbour atom, then the atom of the other centre: no
      // pyramid keeps a removed atom
      EditFixture fx;
      // The removed atom plays two parts: it is a centre, whose own record must go, and a
      // neighbour, whose index must disappear from the pyramid of c4.
      Array<int> atoms;
      atoms.push(fx.c3);
      fx.mol.stereocenters.removeAtoms(atoms);
      EXPECT_FALSE(fx.mol.stereocenters.exists(fx.c3));
      const int *p = fx.mol.stereocenters.getPyramid(fx.c4);
      ASSERT_NE(p, nullptr);
      int expected[4];
      fx.without(fx.c3, expected);
      EXPECT_TRUE(sameConfiguration(p, expected));
      EXPECT_EQ(std::count(p, p + 4, fx.c3), 0);
   }
   {
      EditFixture fx;
      Array<int> atoms;
      atoms.push(fx.f);
      fx.mol.stereocenters.removeAtoms(atoms);
      EXPECT_FALSE(fx.mol.stereocenters.exists(fx.c3)); // it already had an implicit hydrogen
      EXPECT_TRUE(fx.mol.stereocenters.exists(fx.c4));
   }
}

// flipBond() takes the atom that keeps the bond, then the old end, then the new end. Records of
// any of the three can be affected, and the four cases here take them in turn.
TEST(StereocenterEdits, FlippedBond)
{
   // f's bond moves from c3 to e: c3 already lacked one substituent
   EditFixture fx;
   fx.mol.stereocenters.flipBond(fx.f, fx.c3, fx.e);
   EXPECT_FALSE(fx.mol.stereocenters.exists(fx.c3));

   EditFixture fy;
   // parent c3 moves its bond from f to a: c3's pyramid follows, a has no record
   fy.mol.stereocenters.flipBond(fy.c3, fy.f, fy.a);
   // As the parent, c3 keeps the number of its neighbours, so f is replaced by a in the same slot
   // and the order, and with it the configuration, stays as it was.
   EXPECT_EQ(pyr(fy.mol.stereocenters.getPyramid(fy.c3)), (std::vector<int>{fy.g, fy.c4, fy.a, -1}));

   // the new end is a full centre
   EditFixture fz;
   // A new end that is a centre must have a gap to take the parent. c4 has four real neighbours,
   // so the call throws.
   EXPECT_EQ(errorOf([&] { fz.mol.stereocenters.flipBond(fz.f, fz.c3, fz.c4); }),
             "stereocenters: Bad bond flipping. Stereocenter pyramid is already full");

   // the old end was a full centre: the parent turns into its missing substituent
   EditFixture fw;
   fw.mol.stereocenters.flipBond(fw.a, fw.c4, fw.f);
   int expected[4];
   fw.without(fw.a, expected);
   const int *p = fw.mol.stereocenters.getPyramid(fw.c4);
   EXPECT_EQ(p[3], -1);
   EXPECT_TRUE(sameConfiguration(p, expected));
}

TEST(StereocenterEdits, BuildOnSubmolecule)
{
   EditFixture fx;
   int dir_bond = fx.mol.findEdgeIndex(fx.c4, fx.a);
   fx.mol.setBondDirection(dir_bond, UP);

   // copy without b: c4 keeps three substituents, c3 keeps its own
   Drawing sub;
   // The mapping is indexed by atoms of the source, so its size is vertexEnd(), which covers the
   // holes, and not the number of atoms. -1 marks atoms that are not copied.
   std::vector<int> mapping(fx.mol.vertexEnd(), -1);
   // The order of the list gives the new indices: c3 becomes 0, g 1, f 2, c4 3, e 4 and a 5. Since
   // this reverses some pairs, comparing by sorted indices without translating the pyramid would
   // give the wrong parity.
   for (int v : {fx.c3, fx.g, fx.f, fx.c4, fx.e, fx.a})
      mapping[v] = sub.atom(6);
   for (int i = fx.mol.edgeBegin(); i != fx.mol.edgeEnd(); i = fx.mol.edgeNext(i))
   {
      const Edge &edge = fx.mol.getEdge(i);
      if (mapping[edge.begin] >= 0 && mapping[edge.end] >= 0)
         sub.bond(mapping[edge.begin], mapping[edge.end]);
   }
   sub.mol.stereocenters.buildOnSubmolecule(fx.mol.stereocenters, mapping.data());

   const int *p = sub.mol.stereocenters.getPyramid(mapping[fx.c4]);
   ASSERT_NE(p, nullptr);
   int expected[4];
   fx.without(fx.b, expected);
   // The gap must be kept apart, because mapping[-1] would read outside the vector.
   for (int &x : expected)
      x = x < 0 ? -1 : mapping[x];
   EXPECT_TRUE(sameConfiguration(p, expected));
   EXPECT_EQ(sub.mol.stereocenters.getType(mapping[fx.c4]), MS::STEREO_TYPE_ABS);
   EXPECT_EQ(sub.mol.stereocenters.getType(mapping[fx.c3]), MS::STEREO_TYPE_AND);
   EXPECT_EQ(sub.mol.stereocenters.getGroup(mapping[fx.c3]), 2);
   // The bonds of sub were drawn without a direction, so the wedge found here was copied by
   // buildOnSubmolecule() along with the records.
   EXPECT_EQ(sub.mol.getBondDirection(sub.mol.findEdgeIndex(mapping[fx.c4], mapping[fx.a])), UP);

   // a second merge of the same centres collides
   EXPECT_EQ(errorOf([&] { sub.mol.stereocenters.buildOnSubmolecule(fx.mol.stereocenters, mapping.data()); }),
             "red-black tree: insert(): key already present");
}

TEST(StereocenterEdits, BuildOnEdgeSubmoleculeWithoutSomeBonds)
{
   // the submolecule has every atom but lacks the wedged bond c4-a: that
   // substituent is lost and its wedge has nowhere to go
   EditFixture fx;
   fx.mol.setBondDirection(fx.mol.findEdgeIndex(fx.c4, fx.a), UP);
   fx.mol.setBondDirection(fx.mol.findEdgeIndex(fx.c4, fx.e), DOWN);

   Drawing sub;
   std::vector<int> mapping(fx.mol.vertexEnd(), -1);
   for (int v = fx.mol.vertexBegin(); v != fx.mol.vertexEnd(); v = fx.mol.vertexNext(v))
      mapping[v] = sub.atom(6);
   for (int i = fx.mol.edgeBegin(); i != fx.mol.edgeEnd(); i = fx.mol.edgeNext(i))
   {
      const Edge &edge = fx.mol.getEdge(i);
      // The comparison tests one direction of the bond, which is enough because the fixture draws
      // it from c4 to a.
      if (!(edge.begin == fx.c4 && edge.end == fx.a))
         sub.bond(mapping[edge.begin], mapping[edge.end]);
   }
   sub.mol.stereocenters.buildOnSubmolecule(fx.mol.stereocenters, mapping.data());

   const int *p = sub.mol.stereocenters.getPyramid(mapping[fx.c4]);
   ASSERT_NE(p, nullptr);
   int expected[4];
   fx.without(fx.a, expected);
   for (int &x : expected)
      x = x < 0 ? -1 : mapping[x];
   EXPECT_TRUE(sameConfiguration(p, expected));
   EXPECT_EQ(sub.mol.getBondDirection(sub.mol.findEdgeIndex(mapping[fx.c4], mapping[fx.e])), DOWN);

   // two substituents lost: no record
   Drawing sub2;
   // The mapping is written again for every live atom, so no index of the first copy is left in
   // it; the holes still hold -1 from the start.
   for (int v = fx.mol.vertexBegin(); v != fx.mol.vertexEnd(); v = fx.mol.vertexNext(v))
      mapping[v] = (v == fx.a || v == fx.b) ? -1 : sub2.atom(6);
   for (int i = fx.mol.edgeBegin(); i != fx.mol.edgeEnd(); i = fx.mol.edgeNext(i))
   {
      const Edge &edge = fx.mol.getEdge(i);
      if (mapping[edge.begin] >= 0 && mapping[edge.end] >= 0)
         sub2.bond(mapping[edge.begin], mapping[edge.end]);
   }
   sub2.mol.stereocenters.buildOnSubmolecule(fx.mol.stereocenters, mapping.data());
   // c4 keeps just e and c3, too few for a pyramid. c3 has lost nothing and its record is copied.
   EXPECT_FALSE(sub2.mol.stereocenters.exists(mapping[fx.c4]));
   EXPECT_TRUE(sub2.mol.stereocenters.exists(mapping[fx.c3]));
}

// Repeats the edits through the molecule's own methods, to show that they pass them on to the
// store: makeEdgeSubmolecule() copies records and wedges, removeAtom() and removeBond() adjust the
// records.
TEST(StereocenterEdits, ThroughTheMolecule)
{
   // the molecule's own removals and edge submolecules reach the store
   EditFixture fx;
   fx.mol.setBondDirection(fx.mol.findEdgeIndex(fx.c4, fx.a), UP);
   fx.mol.setBondDirection(fx.mol.findEdgeIndex(fx.c4, fx.e), DOWN);

   Molecule sub;
   Array<int> vertices, edges, mapping;
   for (int v = fx.mol.vertexBegin(); v != fx.mol.vertexEnd(); v = fx.mol.vertexNext(v))
      vertices.push(v);
   for (int i = fx.mol.edgeBegin(); i != fx.mol.edgeEnd(); i = fx.mol.edgeNext(i))
      if (i != fx.mol.findEdgeIndex(fx.c4, fx.a))
         edges.push(i);
   sub.makeEdgeSubmolecule(fx.mol, vertices, edges, &mapping, 0);
   const int *p = sub.stereocenters.getPyramid(mapping[fx.c4]);
   ASSERT_NE(p, nullptr);
   EXPECT_EQ(p[3], -1);
   EXPECT_EQ(sub.getBondDirection(sub.findEdgeIndex(mapping[fx.c4], mapping[fx.e])), DOWN);

   fx.mol.removeAtom(fx.c3);
   EXPECT_FALSE(fx.mol.stereocenters.exists(fx.c3));
   int expected[4];
   fx.without(fx.c3, expected);
   EXPECT_TRUE(sameConfiguration(fx.mol.stereocenters.getPyramid(fx.c4), expected));
   // c4 already has a gap from the removal of c3, so losing a as well leaves two substituents and
   // the record goes.
   fx.mol.removeBond(fx.mol.findEdgeIndex(fx.c4, fx.a));
   EXPECT_FALSE(fx.mol.stereocenters.exists(fx.c4));
}

// --- comparison under a mapping ----------------------------------------------

namespace
{

// Two centres 0 and 1 over the atoms 2..9, pyramids (2,3,4,5) and (6,7,8,9).
struct PairOfCentres : Drawing
{
   // The ten carbons take indices 0 to 9, so the first extra hydrogen is atom 10. No bonds are
   // drawn, as the comparison works on the records and the elements.
   explicit PairOfCentres(int extra_hydrogens = 0)
   {
      for (int i = 0; i < 10; i++)
         atom(6);
      for (int i = 0; i < extra_hydrogens; i++)
         atom(1);
   }

   void set(int idx, int type, int group, bool inverted)
   {
      // Centre 0 gets atoms 2 to 5 and centre 1 gets 6 to 9. Swapping the first two is one
      // transposition, so an inverted centre is the mirror image over the same atoms.
      int p[4] = {2 + idx * 4, 3 + idx * 4, 4 + idx * 4, 5 + idx * 4};
      if (inverted)
         std::swap(p[0], p[1]);
      mol.stereocenters.add(idx, type, group, p);
   }
};

} // namespace

TEST(StereocenterCheckSub, AndOrMatrix)
{
   const int ANY = MS::STEREO_TYPE_ANY, AND = MS::STEREO_TYPE_AND, OR = MS::STEREO_TYPE_OR,
             ABS = MS::STEREO_TYPE_ABS;
   struct Centre
   {
      int type; // 0: no record
      int group;
      bool inverted;
   };
   struct Row
   {
      const char *what;
      Centre query[2];
      Centre target[2];
      bool expected;
   };
   // An and-group may match as it stands or with all its members mirrored, but not with some of
   // them mirrored. Its members must land in one target group, whose number need not be the same:
   // query group 1 matches target group 4 but not 4 and 5 together. An or-group accepts or-centres
   // and absolute ones and refuses and-centres. Records that only the target has do not matter.
   const Row rows[] = {
      {"and-group onto one and-group, both inverted", {{AND, 1, false}, {AND, 1, false}},
       {{AND, 4, true}, {AND, 4, true}}, true},
      {"and-group onto one and-group, one inverted", {{AND, 1, false}, {AND, 1, false}},
       {{AND, 4, true}, {AND, 4, false}}, false},
      {"and-group onto two and-groups", {{AND, 1, false}, {AND, 1, false}}, {{AND, 4, false}, {AND, 5, false}},
       false},
      {"or-group onto and-centres", {{OR, 1, false}, {OR, 1, false}}, {{AND, 4, false}, {AND, 4, false}}, false},
      {"or-group onto one or-group", {{OR, 1, false}, {OR, 1, false}}, {{OR, 2, true}, {OR, 2, true}}, true},
      {"or-group onto absolute centres", {{OR, 1, false}, {OR, 1, false}}, {{ABS, 0, false}, {ABS, 0, false}},
       true},
      {"and-group onto absolute centres, same", {{AND, 1, false}, {AND, 1, false}},
       {{ABS, 0, false}, {ABS, 0, false}}, true},
      {"and-group onto absolute centres, both mirrored", {{AND, 1, false}, {AND, 1, false}},
       {{ABS, 0, true}, {ABS, 0, true}}, true},
      {"and-group onto absolute centres, one mirrored", {{AND, 1, false}, {AND, 1, false}},
       {{ABS, 0, true}, {ABS, 0, false}}, false},
      {"and-group onto an absolute and an and-centre", {{AND, 1, false}, {AND, 1, false}},
       {{ABS, 0, false}, {AND, 1, false}}, false},
      {"and-group member without a target record", {{AND, 1, false}, {AND, 1, false}},
       {{AND, 1, false}, {0, 0, false}}, false},
      {"two and-groups, each its own inversion", {{AND, 1, false}, {AND, 2, false}},
       {{AND, 4, true}, {AND, 5, false}}, true},
      {"absolute onto absolute", {{ABS, 0, false}, {0, 0, false}}, {{ABS, 0, false}, {0, 0, false}}, true},
      {"absolute onto its mirror", {{ABS, 0, false}, {0, 0, false}}, {{ABS, 0, true}, {0, 0, false}}, false},
      {"absolute: the target type is not examined", {{ABS, 0, false}, {0, 0, false}},
       {{ANY, 0, false}, {0, 0, false}}, true},
      {"absolute onto no record", {{ABS, 0, false}, {0, 0, false}}, {{0, 0, false}, {0, 0, false}}, false},
      {"any never matters", {{ANY, 0, false}, {ANY, 0, false}}, {{0, 0, false}, {ABS, 0, true}}, true},
      {"empty query", {{0, 0, false}, {0, 0, false}}, {{ABS, 0, true}, {AND, 1, false}}, true},
   };

   // Atom i of the query is mapped to atom i of the target, so any difference in outcome comes
   // from the records.
   std::vector<int> identity(10);
   for (int i = 0; i < 10; i++)
      identity[i] = i;

   for (const Row &row : rows)
   {
      PairOfCentres q, t;
      for (int k = 0; k < 2; k++)
      {
         if (row.query[k].type != 0)
            q.set(k, row.query[k].type, row.query[k].group, row.query[k].inverted);
         if (row.target[k].type != 0)
            t.set(k, row.target[k].type, row.target[k].group, row.target[k].inverted);
      }
      EXPECT_EQ(MS::checkSub(q.mol.stereocenters, t.mol.stereocenters, identity.data(), false), row.expected)
         << row.what;
   }
}

// Covers how checkSub() treats centres it cannot or should not compare: a single one is passed
// over, a member of a group makes the group fail, and a filter takes centres out of the
// comparison.
TEST(StereocenterCheckSub, UnmappedCentresAndFilter)
{
   std::vector<int> mapping(10);
   for (int i = 0; i < 10; i++)
      mapping[i] = i;
   mapping[1] = -1;

   // a lone unmapped centre is skipped ...
   PairOfCentres q1, t1;
   q1.set(0, MS::STEREO_TYPE_ABS, 0, false);
   q1.set(1, MS::STEREO_TYPE_ABS, 0, false);
   t1.set(0, MS::STEREO_TYPE_ABS, 0, false);
   EXPECT_TRUE(MS::checkSub(q1.mol.stereocenters, t1.mol.stereocenters, mapping.data(), false));

   // ... while an unmapped member of a group fails the group
   PairOfCentres q2, t2;
   q2.set(0, MS::STEREO_TYPE_AND, 1, false);
   q2.set(1, MS::STEREO_TYPE_AND, 1, false);
   t2.set(0, MS::STEREO_TYPE_AND, 1, false);
   t2.set(1, MS::STEREO_TYPE_AND, 1, false);
   EXPECT_FALSE(MS::checkSub(q2.mol.stereocenters, t2.mol.stereocenters, mapping.data(), false));

   // a filter that rejects the mirrored centre
   PairOfCentres q3, t3;
   q3.set(0, MS::STEREO_TYPE_ABS, 0, false);
   q3.set(1, MS::STEREO_TYPE_ABS, 0, false);
   t3.set(0, MS::STEREO_TYPE_ABS, 0, false);
   t3.set(1, MS::STEREO_TYPE_ABS, 0, true);
   std::vector<int> all(10);
   for (int i = 0; i < 10; i++)
      all[i] = i;
   EXPECT_FALSE(MS::checkSub(q3.mol.stereocenters, t3.mol.stereocenters, all.data(), false));
   // Centre 1 carries the flag 1 and the filter accepts values other than 1, so the mirrored
   // centre that failed the preceding check is no longer compared.
   std::vector<int> flags(10, 0);
   flags[1] = 1;
   Filter filter(flags.data(), Filter::NOT_EQUAL, 1);
   EXPECT_TRUE(MS::checkSub(q3.mol.stereocenters, t3.mol.stereocenters, all.data(), false, &filter));
}

TEST(StereocenterCheckSub, PyramidMappingWithHydrogens)
{
   // query centre 0 with an implicit hydrogen; target centre 0 lists the
   // explicit hydrogen 10 in its pyramid
   PairOfCentres q, t(1);
   const int qp[4] = {2, 3, 4, -1};
   q.mol.stereocenters.add(0, MS::STEREO_TYPE_ABS, 0, qp);
   const int tp_same[4] = {2, 3, 4, 10};
   t.mol.stereocenters.add(0, MS::STEREO_TYPE_ABS, 0, tp_same);

   std::vector<int> identity(10);
   for (int i = 0; i < 10; i++)
      identity[i] = i;
   int pm[4];
   // pm[k] is the slot of the target pyramid that holds the image of query entry k. The query's -1
   // has no atom to map, so it is given the slot of the target's hydrogen, here 3.
   MS::getPyramidMapping(q.mol.stereocenters, t.mol.stereocenters, 0, identity.data(), pm, false);
   EXPECT_EQ(pyr(pm), (std::vector<int>{0, 1, 2, 3}));
   EXPECT_TRUE(MS::checkSub(q.mol.stereocenters, t.mol.stereocenters, identity.data(), false));

   // the hydrogen first: a four-cycle away, the mirror image
   PairOfCentres t2(1);
   const int tp_turned[4] = {10, 2, 3, 4};
   t2.mol.stereocenters.add(0, MS::STEREO_TYPE_ABS, 0, tp_turned);
   MS::getPyramidMapping(q.mol.stereocenters, t2.mol.stereocenters, 0, identity.data(), pm, false);
   // Atoms 2, 3 and 4 are found in slots 1, 2 and 3 and the hydrogen in slot 0. {1, 2, 3, 0} has
   // three inversions, an odd number, so checkSub() sees the mirror image.
   EXPECT_EQ(pyr(pm), (std::vector<int>{1, 2, 3, 0}));
   EXPECT_FALSE(MS::checkSub(q.mol.stereocenters, t2.mol.stereocenters, identity.data(), false));

   // an unmapped explicit query hydrogen lands on the target's hydrogen
   PairOfCentres q3(1);
   const int qp3[4] = {2, 3, 4, 10};
   q3.mol.stereocenters.add(0, MS::STEREO_TYPE_ABS, 0, qp3);
   // Entry 10 stays -1: the query's hydrogen is a real atom with no image, a case that is allowed
   // for hydrogen and refused for carbon.
   std::vector<int> m3(11, -1);
   for (int i = 0; i < 10; i++)
      m3[i] = i;
   MS::getPyramidMapping(q3.mol.stereocenters, t.mol.stereocenters, 0, m3.data(), pm, false);
   EXPECT_EQ(pyr(pm), (std::vector<int>{0, 1, 2, 3}));

   // errors: an unmapped carbon; an image that is no substituent
   std::vector<int> m4(identity);
   m4[3] = -1;
   EXPECT_EQ(errorOf([&] { MS::getPyramidMapping(q.mol.stereocenters, t.mol.stereocenters, 0, m4.data(), pm, false); }),
             "stereocenters: unmapped non-hydrogen atom (atom number 6)");
   std::vector<int> m5(identity);
   // Atom 7 exists in the target but is not among 2, 3, 4 and 10, so there is no slot to report.
   m5[3] = 7;
   EXPECT_EQ(errorOf([&] { MS::getPyramidMapping(q.mol.stereocenters, t.mol.stereocenters, 0, m5.data(), pm, false); }),
             "stereocenters: cannot map pyramid");
}

// --- wedges -------------------------------------------------------------------

namespace
{

// Perceives, returning the error text or "" and the record of the centre.
std::string perceive(Drawing &d, bool ignore_errors, std::vector<int> *sensible = nullptr)
{
   std::vector<int> local;
   std::vector<int> &marks = sensible != nullptr ? *sensible : local;
   // The marks are indexed by bond, so they need edgeEnd() entries. They are reset on each call,
   // so marks of an earlier perception are not mistaken for new ones.
   marks.assign(d.mol.edgeEnd(), 0);
   std::string err = errorOf([&] { d.mol.stereocenters.buildFromBonds(ignore_errors, marks.data()); });
   return err == "<no exception>" ? "" : err;
}

} // namespace

TEST(StereocenterWedges, CrossDrawings)
{
   // four bonds at right angles: east, north, west, south
   struct Row
   {
      // The slots of dirs run east, north, west, south, matching k * 90 degrees in the loop below.
      const char *what;
      int dirs[4];
      bool from_neighbour; // the wedged bond begins at the neighbour
      const char *error;
      bool record;
   };
   const Row rows[] = {
      {"one up wedge", {UP, 0, 0, 0}, false, "", true},
      {"one down wedge", {0, DOWN, 0, 0}, false, "", true},
      {"opposite bonds both up", {UP, 0, UP, 0}, false, "", true},
      {"up next to up", {UP, UP, 0, 0}, false, "stereocenters: stereo types of non-opposite bonds match", false},
      {"opposite up and down", {UP, 0, DOWN, 0}, false, "stereocenters: stereo types of the opposite bonds mismatch",
       false},
      {"no wedge", {0, 0, 0, 0}, false, "", false},
      {"wedge seen from the neighbour", {UP, 0, 0, 0}, true, "", false},
   };

   for (const Row &row : rows)
   {
      Drawing d;
      int c = d.atom(6);
      int n[4];
      int e[4];
      for (int k = 0; k < 4; k++)
      {
         float rad = k * 3.14159265f / 2;
         n[k] = d.atom(k == 3 ? 8 : 6, std::cos(rad), std::sin(rad));
         // Only a wedged bond is turned round. The plain ones always begin at the centre, so the
         // row differs from "one up wedge" in nothing but the end that the wedge starts from.
         e[k] = row.from_neighbour && row.dirs[k] != 0 ? d.bond(n[k], c, 1, row.dirs[k]) : d.bond(c, n[k], 1, row.dirs[k]);
      }
      std::vector<int> sensible;
      EXPECT_EQ(perceive(d, false, &sensible), row.error) << row.what;
      EXPECT_EQ(d.mol.stereocenters.exists(c), row.record) << row.what;
      if (!row.record)
         continue;
      EXPECT_EQ(d.mol.stereocenters.getType(c), MS::STEREO_TYPE_ABS);
      // Centres perceived from wedges go into group 1, while those built from 3D coordinates get
      // group 0.
      EXPECT_EQ(d.mol.stereocenters.getGroup(c), 1);
      for (int k = 0; k < 4; k++)
         EXPECT_EQ(sensible[e[k]], row.dirs[k] != 0 ? 1 : 0) << row.what;

      // lifting the wedged atoms towards (or away from) the viewer must tell
      // the same configuration in 3D
      for (int k = 0; k < 4; k++)
      {
         // The reference changes the stored coordinates in place. The record was made from the
         // flat drawing and is not recomputed, so the 3D check is independent of the wedge rules.
         Vec3f &p = d.mol.getAtomXyz(n[k]);
         p.z = row.dirs[k] == UP ? 1.f : (row.dirs[k] == DOWN ? -1.f : 0.f);
      }
      int wedge_pyramid[4];
      memcpy(wedge_pyramid, d.mol.stereocenters.getPyramid(c), sizeof(wedge_pyramid));
      EXPECT_LT(tripleProduct(d.mol, c, wedge_pyramid), 0) << row.what;
   }

   // hand-traced: east up, then sorted east, north, west, south
   Drawing d;
   int c = d.atom(6);
   int east = d.ray(c, 6, 0, UP), north = d.ray(c, 6, 90), west = d.ray(c, 6, 180), south = d.ray(c, 8, 270);
   EXPECT_EQ(perceive(d, false), "");
   // With east lifted to z = 1, the vectors from south are (1, 1, 1), (-1, 1, 0) and (0, 2, 0).
   // The cross product of the last two is (0, 0, -2), so the triple product is -2, negative as the
   // convention asks.
   EXPECT_EQ(pyr(d.mol.stereocenters.getPyramid(c)), (std::vector<int>{east, west, north, south}));
}

TEST(StereocenterWedges, ThreeBondDrawings)
{
   // Two layouts are used: angles 90, 210, 330 spread evenly round the centre, and 0, 60, 120
   // crowded on one side, where there is a middle bond with two others beside it. The rules
   // differ, and so do the error texts.
   struct Row
   {
      const char *what;
      int element;
      float angles[3];
      int dirs[3];
      const char *error;
      bool record;
   };
   const Row rows[] = {
      {"one up", 6, {90, 210, 330}, {UP, 0, 0}, "", true},
      {"two down", 6, {90, 210, 330}, {DOWN, DOWN, 0}, "", true},
      {"all up on carbon", 6, {90, 210, 330}, {UP, UP, UP}, "stereocenters: all 3 bonds up near stereoatom", false},
      {"all down on carbon", 6, {90, 210, 330}, {DOWN, DOWN, DOWN}, "stereocenters: all 3 bonds down near stereoatom",
       false},
      {"all up on nitrogen", 7, {90, 210, 330}, {UP, UP, UP}, "", true},
      {"one up one down", 6, {90, 210, 330}, {UP, DOWN, 0},
       "stereocenters: one bond up, one bond down -- indefinite case", false},
      {"middle and side up", 6, {0, 60, 120}, {0, UP, UP}, "stereocenters: directions of neighbor stereo bonds match",
       false},
      {"sides up and down", 6, {0, 60, 120}, {UP, 0, DOWN},
       "stereocenters: directions of opposite stereo bonds do not match", false},
      {"middle up", 6, {0, 60, 120}, {0, UP, 0}, "", true},
      {"side down", 6, {0, 60, 120}, {DOWN, 0, 0}, "", true},
   };

   for (const Row &row : rows)
   {
      Drawing d;
      int c = d.atom(row.element);
      int n[3];
      for (int k = 0; k < 3; k++)
         n[k] = d.ray(c, k == 2 ? 17 : 6, row.angles[k], row.dirs[k]);
      EXPECT_EQ(perceive(d, false), row.error) << row.what;
      ASSERT_EQ(d.mol.stereocenters.exists(c), row.record) << row.what;
      if (!row.record)
         continue;
      const int *p = d.mol.stereocenters.getPyramid(c);
      EXPECT_EQ(p[3], -1) << row.what;

      // spread drawings: the wedged atoms lifted give the same configuration
      if (row.angles[1] - row.angles[0] > 90)
      {
         int wedge_pyramid[4];
         memcpy(wedge_pyramid, p, sizeof(wedge_pyramid));
         for (int k = 0; k < 3; k++)
         {
            Vec3f &pos = d.mol.getAtomXyz(n[k]);
            pos.z = row.dirs[k] == UP ? 0.5f : (row.dirs[k] == DOWN ? -0.5f : 0.f);
         }
         EXPECT_LT(tripleProduct(d.mol, c, wedge_pyramid), 0) << row.what;
      }
   }
}

TEST(StereocenterWedges, HydrogensDegenerateDrawingsAndIgnoredErrors)
{
   {
      // an explicit hydrogen beside the implicit one; a good centre elsewhere
      Drawing d;
      int bad = d.atom(6, 0, 0);
      d.ray(bad, 6, 90, UP);
      d.ray(bad, 6, 210);
      d.ray(bad, 1, 330);
      int good = d.atom(6, 10, 0);
      d.ray(good, 6, 90, UP);
      d.ray(good, 6, 210);
      d.ray(good, 8, 330);
      EXPECT_EQ(perceive(d, false), "stereocenters: have hydrogen(s) besides implicit hydrogen near stereocenter");
      // bad was drawn first and comes first in the walk, so its error stops the call before good
      // is reached. No record was stored, which is why the second perception can run without
      // clear().
      EXPECT_FALSE(d.mol.stereocenters.exists(good)); // the first failure ends the call
      EXPECT_EQ(perceive(d, true), "");
      EXPECT_FALSE(d.mol.stereocenters.exists(bad));
      EXPECT_TRUE(d.mol.stereocenters.exists(good));
   }
   {
      Drawing d;
      int c = d.atom(6);
      d.ray(c, 6, 0, UP);
      d.ray(c, 1, 90);
      d.ray(c, 1, 180);
      d.ray(c, 8, 270);
      EXPECT_EQ(perceive(d, false), "stereocenters: 2 hydrogens near stereocenter");
   }
   {
      // every atom on one spot
      Drawing d4, d3;
      // With every atom at the origin no bond has a direction, and the two degrees report it
      // differently: four neighbours fail on the bond length, three on overlapping bonds.
      int c4 = d4.atom(6), c3 = d3.atom(6);
      for (int k = 0; k < 4; k++)
         d4.bond(c4, d4.atom(6 + k % 2), 1, k == 0 ? UP : 0);
      for (int k = 0; k < 3; k++)
         d3.bond(c3, d3.atom(6 + k % 2), 1, k == 0 ? UP : 0);
      EXPECT_EQ(perceive(d4, false), "stereocenters: zero bond length");
      EXPECT_EQ(perceive(d3, false), "stereocenters: degenerate case -- bonds overlap");
   }
   {
      // an either wedge: a record in neighbour order, the bond marked as used
      Drawing d;
      int c = d.atom(6);
      // The declarators are evaluated from left to right, so a, b and x get rising indices and are
      // bonded in that order. The expected pyramid follows that order and not the angles 200, 90,
      // 330.
      int a = d.ray(c, 8, 200), b = d.ray(c, 6, 90), x = d.ray(c, 7, 330, EITHER);
      std::vector<int> sensible;
      EXPECT_EQ(perceive(d, false, &sensible), "");
      EXPECT_EQ(d.mol.stereocenters.getType(c), MS::STEREO_TYPE_ANY);
      EXPECT_EQ(pyr(d.mol.stereocenters.getPyramid(c)), (std::vector<int>{a, b, x, -1}));
      EXPECT_EQ(sensible[d.mol.findEdgeIndex(c, x)], 1);
      EXPECT_EQ(sensible[d.mol.findEdgeIndex(c, a)], 0);
   }
   {
      // a record already present
      Drawing d;
      int c = d.atom(6);
      d.ray(c, 6, 90, UP);
      d.ray(c, 6, 210);
      d.ray(c, 8, 330);
      // This form of add() takes no pyramid and derives one from the neighbours, so the bonds have
      // to exist already.
      d.mol.stereocenters.add(c, MS::STEREO_TYPE_ANY, 0, false);
      // ignore_errors covers centres that cannot be perceived, but not a record that is already
      // there; that exception still reaches the caller.
      EXPECT_EQ(perceive(d, true), "red-black tree: insert(): key already present");
   }
}

namespace
{

// A cyclohexane drawn as a hexagon; ring atom 0 at the origin carries the
// substituents.
struct RingDrawing : Drawing
{
   int ring[6];

   RingDrawing()
   {
      for (int i = 0; i < 6; i++)
      {
         // The hexagon is centred on (1, 0). Atom 0 stands at 180 degrees and so at the origin,
         // atom 1 at 240 and atom 5 at 120. The ring lies to the right of atom 0, which leaves the
         // left side free for substituents.
         float rad = (i * 60.f + 180.f) * 3.14159265f / 180.f;
         ring[i] = atom(6, 1 + std::cos(rad), std::sin(rad));
      }
      for (int i = 0; i < 6; i++)
         bond(ring[i], ring[(i + 1) % 6]);
   }
};

// Saves the configurations, writes them as wedges, reads the wedges back and compares. Equal
// parity is enough, as perception may list the neighbours in another order.
void expectRoundTrip(Drawing &d, const char *what)
{
   MS &s = d.mol.stereocenters;
   std::vector<std::vector<int>> before;
   std::vector<int> atoms;
   // i is a position in the store and not an atom index, which getAtomIndex() supplies. The
   // pyramids are copied because clear() destroys the records.
   for (int i = s.begin(); i != s.end(); i = s.next(i))
   {
      atoms.push_back(s.getAtomIndex(i));
      before.push_back(pyr(s.getPyramid(s.getAtomIndex(i))));
   }
   // The order is fixed: old directions go first so that only new wedges are read, markBonds()
   // needs the records, and clear() must come before perception or the insertion would throw.
   d.mol.clearBondDirections();
   s.markBonds();
   s.clear();
   ASSERT_EQ(perceive(d, false), "") << what;
   ASSERT_EQ(s.size(), (int)atoms.size()) << what;
   for (size_t k = 0; k < atoms.size(); k++)
   {
      const int *p = s.getPyramid(atoms[k]);
      ASSERT_NE(p, nullptr) << what;
      EXPECT_TRUE(sameConfiguration(p, before[k].data())) << what << ", centre " << atoms[k];
   }
}

} // namespace

TEST(StereocenterWedges, MarkedRingCentresComeBack)
{
   // Both hands of each structure are tried, since a rule for choosing up or down that is right
   // for one could be wrong for the other.
   for (bool mirrored : {false, true})
      for (int variant = 0; variant < 3; variant++)
      {
         RingDrawing d;
         int c = d.ring[0];
         int p[4];
         if (variant == 0)
         {
            // a ring atom with a terminal substituent and an implicit hydrogen
            int a = d.ray(c, 8, 180);
            p[0] = d.ring[1];
            p[1] = d.ring[5];
            p[2] = a;
            p[3] = -1;
         }
         else
         {
            // two exocyclic substituents, one of them leading on
            int a = d.ray(c, 8, 150);
            int b = d.ray(c, 6, 210);
            d.ray(b, 6, 270);
            if (variant == 2)
            {
               // a second centre next door
               int p2[4] = {d.ring[0], d.ring[2], d.ray(d.ring[1], 9, 270), -1};
               d.mol.stereocenters.add(d.ring[1], MS::STEREO_TYPE_ABS, 1, p2);
            }
            p[0] = a;
            p[1] = d.ring[1];
            p[2] = b;
            p[3] = d.ring[5];
         }
         // Both entries are real atoms in each variant, so the swap mirrors the centre without
         // moving the -1 out of the last slot.
         if (mirrored)
            std::swap(p[0], p[1]);
         d.mol.stereocenters.add(c, MS::STEREO_TYPE_ABS, 1, p);
         expectRoundTrip(d, variant == 0 ? "implicit hydrogen" : "four substituents");
      }
}

TEST(StereocenterWedges, RandomDrawingsComeBack)
{
   std::mt19937 rng(77);
   for (int iter = 0; iter < 300; iter++)
   {
      int degree = 3 + (int)(rng() % 2);
      // directions at least 25 degrees apart
      std::vector<float> angles;
      // Candidates are drawn until enough are accepted. Each accepted whole-degree angle rules out
      // 49 values, so three rule out at most 147 of 360 and the loop can finish.
      while ((int)angles.size() < degree)
      {
         float a = (float)(rng() % 360);
         bool ok = true;
         for (float b : angles)
         {
            float diff = std::fabs(a - b);
            // Differences are taken the short way round: 350 and 10 differ by 340, which becomes
            // 20 and is rejected.
            diff = std::min(diff, 360 - diff);
            if (diff < 25)
               ok = false;
         }
         if (ok)
            angles.push_back(a);
      }
      Drawing d;
      int c = d.atom(6, 0, 0);
      std::vector<int> n;
      for (int k = 0; k < degree; k++)
         n.push_back(d.ray(c, 6 + k, angles[k]));
      // Shuffling the neighbours gives either handedness. The result of std::shuffle depends on
      // the standard library, so an iteration number names the same case only under the same one.
      std::shuffle(n.begin(), n.end(), rng);
      int p[4] = {n[0], n[1], n[2], degree == 4 ? n[3] : -1};
      d.mol.stereocenters.add(c, MS::STEREO_TYPE_ABS, 1, p);

      d.mol.stereocenters.markBonds();
      d.mol.stereocenters.clear();
      ASSERT_EQ(perceive(d, false), "") << "iteration " << iter;
      ASSERT_TRUE(d.mol.stereocenters.exists(c)) << "iteration " << iter;
      EXPECT_TRUE(sameConfiguration(d.mol.stereocenters.getPyramid(c), p)) << "iteration " << iter;
   }
}

TEST(StereocenterWedges, MarkBondChoosesTheBond)
{
   // the ring neighbours come first in the pyramid, yet the terminal
   // substituent gets the wedge, pointing away from the centre
   RingDrawing d;
   int c = d.ring[0];
   int chain = d.ray(c, 6, 210);
   d.ray(chain, 6, 270);
   int terminal = d.atom(8, -0.8f, 0.6f);
   d.bond(terminal, c); // drawn from the substituent
   // The terminal oxygen is put last, so a rule that simply took the first entry would mark a ring
   // bond and fail.
   int p[4] = {d.ring[1], d.ring[5], chain, terminal};
   d.mol.stereocenters.add(c, MS::STEREO_TYPE_ABS, 1, p);
   d.mol.stereocenters.markBonds();
   int e = d.mol.findEdgeIndex(c, terminal);
   EXPECT_NE(d.mol.getBondDirection(e), 0);
   // The bond was drawn from the oxygen and must have been turned round, because a wedge counts
   // for the atom it begins at.
   EXPECT_EQ(d.mol.getEdge(e).begin, c);
   for (int other : {d.ring[1], d.ring[5], chain})
      EXPECT_EQ(d.mol.getBondDirection(d.mol.findEdgeIndex(c, other)), 0);

   // without a terminal substituent a chain bond wins over the ring bonds
   RingDrawing r;
   c = r.ring[0];
   chain = r.ray(c, 6, 180);
   r.ray(chain, 6, 90);
   int p3[4] = {r.ring[1], chain, r.ring[5], -1};
   r.mol.stereocenters.add(c, MS::STEREO_TYPE_ABS, 1, p3);
   r.mol.stereocenters.markBonds();
   EXPECT_NE(r.mol.getBondDirection(r.mol.findEdgeIndex(c, chain)), 0);

   // an "any" centre gets the either mark
   Drawing a;
   c = a.atom(6);
   a.ray(c, 6, 90);
   a.ray(c, 6, 210);
   a.ray(c, 6, 330);
   a.mol.stereocenters.add(c, MS::STEREO_TYPE_ANY, 1, false);
   a.mol.stereocenters.markBonds();
   int n_either = 0;
   for (int i = a.mol.edgeBegin(); i != a.mol.edgeEnd(); i = a.mol.edgeNext(i))
      n_either += a.mol.getBondDirection(i) == EITHER ? 1 : 0;
   // One marked bond is enough to tell that the configuration is open; the other two stay plain.
   EXPECT_EQ(n_either, 1);
}

// --- 3D -----------------------------------------------------------------------

namespace
{

// A tetrahedral carbon with four different neighbours.
struct Tetrahedron : Drawing
{
   int c;
   int n[4];

   // z_sign -1 reflects the atoms in the xy plane and 0 flattens them. implicit names the corner
   // to leave out, with -1 for none.
   explicit Tetrahedron(float z_sign = 1, int implicit = -1)
   {
      c = atom(6, 0, 0, 0);
      // Alternate corners of a cube. In the order 0, 1, 2, 3 the vectors from corner 3 are (2, 2,
      // 0), (2, 0, -2) and (0, 2, -2) and the triple product is 16, so the stored pyramid must be
      // an odd permutation of that order.
      const float pos[4][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
      const int elements[4] = {9, 17, 35, 8};
      for (int k = 0; k < 4; k++)
      {
         if (k == implicit)
         {
            n[k] = -1;
            continue;
         }
         n[k] = atom(elements[k], pos[k][0], pos[k][1], pos[k][2] * z_sign);
         bond(c, n[k]);
      }
   }
};

} // namespace

TEST(Stereocenter3d, TetrahedraAndTheirMirrors)
{
   // A full centre, then one without its first neighbour and one without its last. Both molecules
   // of a pair leave out the same corner, so their atom indices agree and the pyramids can be
   // compared directly.
   for (int implicit : {-1, 0, 3})
   {
      Tetrahedron t(1, implicit), m(-1, implicit);
      t.mol.stereocenters.buildFrom3dCoordinates();
      m.mol.stereocenters.buildFrom3dCoordinates();
      ASSERT_TRUE(t.mol.stereocenters.exists(t.c));
      ASSERT_TRUE(m.mol.stereocenters.exists(m.c));
      EXPECT_EQ(t.mol.stereocenters.getType(t.c), MS::STEREO_TYPE_ABS);
      EXPECT_EQ(t.mol.stereocenters.getGroup(t.c), 0);

      int pt[4], pm[4];
      memcpy(pt, t.mol.stereocenters.getPyramid(t.c), sizeof(pt));
      memcpy(pm, m.mol.stereocenters.getPyramid(m.c), sizeof(pm));
      EXPECT_LT(tripleProduct(t.mol, t.c, pt), 0);
      EXPECT_LT(tripleProduct(m.mol, m.c, pm), 0);
      // the same atom indices in both, opposite configurations
      EXPECT_FALSE(sameConfiguration(pt, pm));
      // Slots 1 and 2 hold real atoms even when the last one is -1. If one swap makes the pyramids
      // agree, they were mirror images over the same atoms.
      std::swap(pm[1], pm[2]);
      EXPECT_TRUE(sameConfiguration(pt, pm));
   }
}

TEST(Stereocenter3d, FlatCentresHydrogensAndPlainDrawings)
{
   {
      // three neighbours in one plane with the centre, then pushed out of it
      Drawing d;
      int c = d.atom(6, 0, 0, 0);
      d.ray(c, 8, 90);
      d.ray(c, 9, 210);
      d.ray(c, 17, 330);
      // The distant atom gives the molecule a depth, so it is not passed over as a flat drawing
      // and the plane of the centre itself is what gets tested.
      int z = d.atom(6, 5, 5, 1); // somewhere in 3D, not bonded
      (void)z;
      d.mol.stereocenters.buildFrom3dCoordinates();
      EXPECT_FALSE(d.mol.stereocenters.exists(c));

      d.mol.getAtomXyz(c).z = 0.4f;
      d.mol.stereocenters.buildFrom3dCoordinates();
      ASSERT_TRUE(d.mol.stereocenters.exists(c));
      int p[4];
      memcpy(p, d.mol.stereocenters.getPyramid(c), sizeof(p));
      EXPECT_EQ(p[3], -1);
      EXPECT_LT(tripleProduct(d.mol, c, p), 0);
   }
   {
      // two plain hydrogens: skipped, no error
      Tetrahedron t;
      t.mol.resetAtom(t.n[0], 1);
      t.mol.resetAtom(t.n[1], 1);
      t.mol.stereocenters.buildFrom3dCoordinates();
      EXPECT_FALSE(t.mol.stereocenters.exists(t.c));
   }
   {
      // a flat drawing keeps whatever was there
      Tetrahedron t(0);
      // With z_sign 0 every z is 0. Coordinates without depth hold no 3D information, so the
      // record must survive with its type.
      t.mol.stereocenters.add(t.c, MS::STEREO_TYPE_AND, 3, false);
      t.mol.stereocenters.buildFrom3dCoordinates();
      EXPECT_EQ(t.mol.stereocenters.getType(t.c), MS::STEREO_TYPE_AND);
   }
}

TEST(Stereocenter3d, OnPlaneWithCoincidentPoints)
{
   // y is the reference point and the other three are one unit along each axis. Swapping two of
   // them flips the sign, and 0 is returned when a point coincides with y or when all four lie in
   // one plane.
   Vec3f y(0, 0, 0), a(1, 0, 0), b(0, 1, 0), c(0, 0, 1);
   EXPECT_NE(MS::_onPlane(a, b, c, y), 0);
   EXPECT_EQ(MS::_onPlane(a, b, c, y), -MS::_onPlane(b, a, c, y));
   EXPECT_EQ(MS::_onPlane(y, b, c, y), 0);
   EXPECT_EQ(MS::_onPlane(a, b, Vec3f(-1, -1, 0), y), 0); // flat
}

// --- query molecules -------------------------------------------------------------

namespace
{

// A query centre bonded to a carbon, an atom of any kind and two more carbons.
struct QueryCentre
{
   // The element of a query atom is a condition and not a fact: carbon, x and y name one element,
   // while any has no condition and so may match a hydrogen.
   QueryMolecule q;
   int c, carbon, any, x, y;

   QueryCentre()
   {
      c = q.addAtom(new QueryMolecule::Atom(QueryMolecule::ATOM_ELEMENT, 6));
      carbon = q.addAtom(new QueryMolecule::Atom(QueryMolecule::ATOM_ELEMENT, 6));
      any = q.addAtom(new QueryMolecule::Atom());
      x = q.addAtom(new QueryMolecule::Atom(QueryMolecule::ATOM_ELEMENT, 8));
      y = q.addAtom(new QueryMolecule::Atom(QueryMolecule::ATOM_ELEMENT, 9));
      for (int n : {carbon, any, x, y})
         q.addBond(c, n, new QueryMolecule::Bond(QueryMolecule::BOND_ORDER, 1));
      const int p[4] = {carbon, any, x, y};
      q.stereocenters.add(c, MS::STEREO_TYPE_ABS, 0, p);
   }
};

} // namespace

TEST(StereocenterQuery, RemovedNeighbours)
{
   // a neighbour that may be a hydrogen becomes the implicit one
   QueryCentre h;
   Array<int> bonds;
   // Unlike in a plain molecule, where a lost nitrogen simply leaves a gap, a query keeps the
   // record only if the lost atom could have been a hydrogen.
   bonds.push(h.q.findEdgeIndex(h.c, h.any));
   h.q.stereocenters.removeBonds(bonds);
   const int expected[4] = {h.carbon, -1, h.x, h.y};
   ASSERT_TRUE(h.q.stereocenters.exists(h.c));
   EXPECT_TRUE(sameConfiguration(h.q.stereocenters.getPyramid(h.c), expected));

   // a carbon cannot stand for a hydrogen: the configuration is gone, and no
   // pyramid is left naming the removed atom
   QueryCentre k;
   Array<int> atoms;
   atoms.push(k.carbon);
   k.q.stereocenters.removeAtoms(atoms);
   EXPECT_FALSE(k.q.stereocenters.exists(k.c));
}

TEST(StereocenterQuery, CoordinatesLeaveQueriesAlone)
{
   QueryCentre t;
   const float pos[5][3] = {{0, 0, 0}, {1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
   // Indices 0 to 4 follow the order of the addAtom() calls in QueryCentre, centre first, so the
   // centre lands at the origin with its neighbours round it.
   for (int i = 0; i < 5; i++)
      t.q.setAtomXyz(i, pos[i][0], pos[i][1], pos[i][2]);
   // Type and group are changed to values that building from coordinates would not produce, so a
   // rebuilt record would show.
   t.q.stereocenters.setType(t.c, MS::STEREO_TYPE_AND, 4);
   t.q.stereocenters.buildFrom3dCoordinates();
   EXPECT_EQ(t.q.stereocenters.getType(t.c), MS::STEREO_TYPE_AND);
   EXPECT_EQ(t.q.stereocenters.size(), 1);
}
