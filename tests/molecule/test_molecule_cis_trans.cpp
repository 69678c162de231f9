#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/vec3f.h"
#include "molecule/molecule.h"
#include "molecule/molecule_cis_trans.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;

namespace
{

typedef MoleculeCisTrans MCT;

const int CIS = MCT::CIS_PARITY;
const int TRANS = MCT::TRANS_PARITY;

struct Drawing
{
   Molecule mol;

   int atom(int element, float x = 0, float y = 0)
   {
      int a = mol.addAtom(element);
      mol.setAtomXyz(a, x, y, 0);
      return a;
   }

   int bond(int a, int b, int order = 1)
   {
      return mol.addBond(a, b, order);
   }
};

std::vector<int> four(const int *s)
{
   return std::vector<int>(s, s + 4);
}

// X(a)(b)C=C(c)(d) drawn flat: the begin carbon at the origin, the end one
// at (1, 0); substituent positions are given.
struct Ethene : Drawing
{
   int c0, c1, bond_idx;

   Ethene()
   {
      c0 = atom(6, 0, 0);
      c1 = atom(6, 1, 0);
      bond_idx = bond(c0, c1, 2);
   }

   int at(int end_atom, int element, float x, float y)
   {
      int a = atom(element, x, y);
      bond(end_atom, a);
      return a;
   }
};

} // namespace

// --- which bonds ----------------------------------------------------------------

TEST(CisTransGeometry, SamesideAndSameline)
{
   Vec3f beg(0, 0, 0), end(1, 0, 0);
   EXPECT_EQ(MCT::sameside(beg, end, Vec3f(-0.5f, 1, 0), Vec3f(1.5f, 1, 0)), 1);
   EXPECT_EQ(MCT::sameside(beg, end, Vec3f(-0.5f, 1, 0), Vec3f(1.5f, -1, 0)), -1);
   EXPECT_EQ(MCT::sameside(beg, end, Vec3f(-1, 0, 0), Vec3f(1.5f, 1, 0)), 0);      // on the line
   EXPECT_EQ(MCT::sameside(beg, end, Vec3f(-0.5f, 1, 0), Vec3f(2, 0.05f, 0)), 0);  // too close to it
   EXPECT_EQ(MCT::sameside(beg, beg, Vec3f(-0.5f, 1, 0), Vec3f(1.5f, 1, 0)), 0);   // no bond line
   // in 3D only the side across the bond line counts
   EXPECT_EQ(MCT::sameside(beg, end, Vec3f(-0.5f, 0, 1), Vec3f(1.5f, 0.2f, 1)), 1);

   EXPECT_TRUE(MCT::sameline(beg, end, Vec3f(-1, 0.01f, 0)));
   EXPECT_TRUE(MCT::sameline(beg, end, Vec3f(0.5f, 0, 0)));
   EXPECT_FALSE(MCT::sameline(beg, end, Vec3f(-0.5f, 0.9f, 0)));
   EXPECT_TRUE(MCT::sameline(beg, end, beg));
}

TEST(CisTransGeometry, WhichBondsQualify)
{
   struct Row
   {
      const char *what;
      int end_element;
      int extra_end_neighbours; // heavy neighbours on the end carbon beyond one
      bool three_ring;
      int order;
      bool expected;
   };
   const Row rows[] = {
      {"plain C=C", 6, 0, false, 2, true},
      {"imine C=N", 7, 0, false, 2, true},
      {"silene C=Si", 14, 0, false, 2, true},
      {"C=O", 8, 0, false, 2, false},
      {"end with four neighbours", 6, 2, false, 2, false},
      {"three-membered ring", 6, 0, true, 2, false},
      {"single bond", 6, 0, false, 1, false},
      {"triple bond", 6, 0, false, 3, false},
   };
   for (const Row &row : rows)
   {
      Drawing d;
      int a = d.atom(6), b = d.atom(row.end_element);
      int e = d.bond(a, b, row.order);
      int x = d.atom(6);
      d.bond(a, x);
      if (row.three_ring)
         d.bond(b, x);
      else if (row.end_element != 8)
         d.bond(b, d.atom(6));
      for (int k = 0; k < row.extra_end_neighbours; k++)
         d.bond(b, d.atom(6));
      int subst[4];
      EXPECT_EQ(MCT::isGeomStereoBond(d.mol, e, subst, false), row.expected) << row.what;
   }

   // a cumulated double bond next to it
   Drawing c;
   int a0 = c.atom(6), a1 = c.atom(6), a2 = c.atom(6);
   int e = c.bond(a0, a1, 2);
   c.bond(a1, a2, 2);
   c.bond(a0, c.atom(6));
   EXPECT_FALSE(MCT::isGeomStereoBond(c.mol, e, nullptr, false));

   // substituents in adjacency order
   Ethene t;
   int s1 = t.at(t.c1, 6, 1.5f, 0.9f), s0 = t.at(t.c0, 6, -0.5f, 0.9f), s2 = t.at(t.c0, 9, -0.5f, -0.9f);
   int subst[4];
   ASSERT_TRUE(MCT::isGeomStereoBond(t.mol, t.bond_idx, subst, true));
   EXPECT_EQ(four(subst), (std::vector<int>{s0, s2, s1, -1}));

   // drawings that cannot tell the configuration
   Ethene line;
   line.at(line.c0, 6, -1, 0); // on the bond's extension
   line.at(line.c1, 6, 1.5f, 0.9f);
   EXPECT_FALSE(MCT::isGeomStereoBond(line.mol, line.bond_idx, nullptr, true));
   EXPECT_TRUE(MCT::isGeomStereoBond(line.mol, line.bond_idx, nullptr, false));
   Ethene same;
   same.at(same.c0, 6, -0.5f, 0.9f);
   same.at(same.c0, 6, -0.2f, 0.9f); // both substituents of one end on one side
   same.at(same.c1, 6, 1.5f, 0.9f);
   EXPECT_FALSE(MCT::isGeomStereoBond(same.mol, same.bond_idx, nullptr, true));

   // a five-membered ring double bond qualifies
   Drawing r;
   int ring[5];
   for (int i = 0; i < 5; i++)
   {
      float rad = (90 + 72 * i) * 3.14159265f / 180;
      ring[i] = r.atom(6, std::cos(rad), std::sin(rad));
   }
   int ring_bond = r.bond(ring[0], ring[1], 2);
   for (int i = 1; i < 5; i++)
      r.bond(ring[i], ring[(i + 1) % 5]);
   EXPECT_TRUE(MCT::isGeomStereoBond(r.mol, ring_bond, nullptr, true));
}

TEST(CisTransOrder, SortSubstituents)
{
   Drawing d;
   for (int i = 0; i < 10; i++)
      d.atom(6);
   struct Row
   {
      int in[4];
      bool ok;
      int out[4];
      bool changed;
   };
   const Row rows[] = {
      {{5, -1, 7, 3}, true, {5, -1, 3, 7}, true},
      {{-1, 4, 2, 9}, true, {4, -1, 2, 9}, true},
      {{8, 2, 9, 1}, true, {2, 8, 1, 9}, false},
      {{-1, -1, 2, 3}, false, {}, false},
      {{2, 3, -1, -1}, false, {}, false},
   };
   for (const Row &row : rows)
   {
      int s[4] = {row.in[0], row.in[1], row.in[2], row.in[3]};
      bool changed = !row.changed;
      ASSERT_EQ(MCT::sortSubstituents(d.mol, s, &changed), row.ok);
      if (!row.ok)
         continue;
      EXPECT_EQ(four(s), four(row.out));
      EXPECT_EQ(changed, row.changed);
   }

   // hydrogens: an explicit one beside an implicit one tells nothing ...
   Ethene h;
   int hyd = h.at(h.c0, 1, -0.5f, 0.9f);
   int f = h.at(h.c1, 9, 1.5f, 0.9f);
   int s[4] = {hyd, -1, f, -1};
   EXPECT_FALSE(MCT::sortSubstituents(h.mol, s, nullptr));

   // ... unless the end is a neutral nitrogen whose lone pair takes the place
   Drawing imine;
   int c = imine.atom(6), n = imine.atom(7);
   imine.bond(c, n, 2);
   int ca = imine.atom(6), cb = imine.atom(8);
   imine.bond(c, ca);
   imine.bond(c, cb);
   int nh = imine.atom(1);
   imine.bond(nh, n);
   int si[4] = {ca, cb, nh, -1};
   EXPECT_TRUE(MCT::sortSubstituents(imine.mol, si, nullptr));
   imine.mol.setAtomCharge(n, 1);
   int sj[4] = {ca, cb, nh, -1};
   EXPECT_FALSE(MCT::sortSubstituents(imine.mol, sj, nullptr));
}

// --- builders -------------------------------------------------------------------

TEST(CisTransBuild, FromCoordinates)
{
   {
      Ethene t;
      int a = t.at(t.c0, 9, -0.5f, 0.9f);
      int b = t.at(t.c1, 17, 1.5f, 0.9f);
      t.mol.cis_trans.build(nullptr);
      EXPECT_EQ(t.mol.cis_trans.getParity(t.bond_idx), CIS);
      EXPECT_EQ(four(t.mol.cis_trans.getSubstituents(t.bond_idx)), (std::vector<int>{a, -1, b, -1}));
      EXPECT_EQ(t.mol.cis_trans.count(), 1);
   }
   {
      // trisubstituted: [0] is the smaller index of its end, parity refers to it
      Ethene t;
      int b = t.at(t.c1, 17, 1.5f, 0.9f);
      int a1 = t.at(t.c0, 9, -0.5f, -0.9f);
      int a0 = t.at(t.c0, 8, -0.5f, 0.9f);
      t.mol.cis_trans.build(nullptr);
      EXPECT_EQ(four(t.mol.cis_trans.getSubstituents(t.bond_idx)), (std::vector<int>{a1, a0, b, -1}));
      EXPECT_EQ(t.mol.cis_trans.getParity(t.bond_idx), TRANS);
   }
   {
      Ethene t;
      t.at(t.c0, 9, -0.5f, 0.9f);
      t.at(t.c1, 17, 2, 0);
      t.mol.cis_trans.build(nullptr);
      EXPECT_EQ(t.mol.cis_trans.getParity(t.bond_idx), 0);
      EXPECT_TRUE(t.mol.cis_trans.exists());
   }
   {
      // a bond drawn as either: ignored, no parity
      Ethene t;
      t.at(t.c0, 9, -0.5f, 0.9f);
      t.at(t.c1, 17, 1.5f, -0.9f);
      std::vector<int> exclude(t.mol.edgeEnd(), 0);
      exclude[t.bond_idx] = 1;
      t.mol.cis_trans.build(exclude.data());
      EXPECT_EQ(t.mol.cis_trans.getParity(t.bond_idx), 0);
      EXPECT_TRUE(t.mol.cis_trans.isIgnored(t.bond_idx));
   }
}

TEST(CisTransBuild, FromSmilesMarks)
{
   struct Row
   {
      const char *smiles;
      // atoms: elements in written order; bonds (begin, end, order, mark)
      std::vector<int> elements;
      std::vector<std::vector<int>> bonds;
      int double_bond; // position of the double bond in the list
      int expected;
   };
   const Row rows[] = {
      {"F/C=C/F", {9, 6, 6, 9}, {{0, 1, 1, 1}, {1, 2, 2, 0}, {2, 3, 1, 1}}, 1, TRANS},
      {"F/C=C\\F", {9, 6, 6, 9}, {{0, 1, 1, 1}, {1, 2, 2, 0}, {2, 3, 1, 2}}, 1, CIS},
      {"F/C(\\Cl)=C/F", {9, 6, 17, 6, 9}, {{0, 1, 1, 1}, {1, 2, 1, 2}, {1, 3, 2, 0}, {3, 4, 1, 1}}, 2, 0},
      {"F/C(/Cl)=C/F", {9, 6, 17, 6, 9}, {{0, 1, 1, 1}, {1, 2, 1, 1}, {1, 3, 2, 0}, {3, 4, 1, 1}}, 2, TRANS},
      {"FC=C/F", {9, 6, 6, 9}, {{0, 1, 1, 0}, {1, 2, 2, 0}, {2, 3, 1, 1}}, 1, 0},
      {"C(/F)=C/F", {6, 9, 6, 9}, {{0, 1, 1, 1}, {0, 2, 2, 0}, {2, 3, 1, 1}}, 1, CIS},
   };
   for (const Row &row : rows)
   {
      Drawing d;
      for (int e : row.elements)
         d.atom(e);
      std::vector<int> bonds, marks;
      for (const std::vector<int> &b : row.bonds)
      {
         bonds.push_back(d.bond(b[0], b[1], b[2]));
         marks.push_back(b[3]);
      }
      std::vector<int> dirs(d.mol.edgeEnd(), 0);
      for (size_t k = 0; k < bonds.size(); k++)
         dirs[bonds[k]] = marks[k];
      d.mol.cis_trans.buildFromSmiles(dirs.data());
      EXPECT_EQ(d.mol.cis_trans.getParity(bonds[row.double_bond]), row.expected) << row.smiles;
   }
}

// --- records --------------------------------------------------------------------

TEST(CisTransRecords, AccessAndErrors)
{
   // F-CH=CH2 with one of the two hydrogens explicit
   Ethene t;
   t.at(t.c0, 9, -0.5f, 0.9f);
   t.at(t.c1, 1, 1.5f, 0.9f);
   MCT &ct = t.mol.cis_trans;
   EXPECT_TRUE(ct.exists()); // every added bond is registered
   EXPECT_EQ(ct.count(), 0);
   EXPECT_EQ(ct.getParity(100), 0);
   EXPECT_FALSE(ct.isIgnored(100));
   EXPECT_EQ(errorOf([&] { ct.getParity(-1); }), "array: invalid index -1 (size=3)");
   EXPECT_EQ(errorOf([&] { ct.getSubstituents(100); }), "array: invalid index 100 (size=3)");
   EXPECT_EQ(errorOf([&] { ct.restoreSubstituents(t.bond_idx); }),
             "cis-trans: can't sort restored substituents");
   EXPECT_EQ(errorOf([&] { ct.restoreSubstituents(1); }), "cis-trans: restoreSubstituents(): not a cis-trans bond");

   ct.setParity(7, CIS);
   EXPECT_EQ(ct.getParity(7), CIS);
   EXPECT_EQ(ct.getParity(5), 0);
   ct.ignore(5);
   EXPECT_TRUE(ct.isIgnored(5));
   ct.clear();
   EXPECT_FALSE(ct.exists());
   EXPECT_EQ(ct.getParity(7), 0);
}

TEST(CisTransRecords, ExplicitHydrogensAndUnfolding)
{
   // F-CH=CH-F with one hydrogen explicit
   Ethene t;
   int f0 = t.at(t.c0, 9, -0.5f, 0.9f);
   int f1 = t.at(t.c1, 9, 1.5f, 0.9f);
   t.mol.cis_trans.build(nullptr);
   ASSERT_EQ(t.mol.cis_trans.getParity(t.bond_idx), CIS);
   int h = t.at(t.c1, 1, 1.5f, -0.9f);

   int all[4];
   t.mol.cis_trans.getSubstituents_All(t.bond_idx, all);
   EXPECT_EQ(four(all), (std::vector<int>{f0, -1, f1, h}));
   EXPECT_EQ(four(t.mol.cis_trans.getSubstituents(t.bond_idx)), (std::vector<int>{f0, -1, f1, -1}));

   // the unfolded hydrogen fills the empty slot of its own end only
   int h0 = t.at(t.c0, 1, -0.5f, -0.9f);
   t.mol.cis_trans.registerUnfoldedHydrogen(t.c0, h0);
   EXPECT_EQ(four(t.mol.cis_trans.getSubstituents(t.bond_idx)), (std::vector<int>{f0, h0, f1, -1}));
   t.mol.cis_trans.registerUnfoldedHydrogen(t.c0, 99);
   EXPECT_EQ(four(t.mol.cis_trans.getSubstituents(t.bond_idx)), (std::vector<int>{f0, h0, f1, -1}));
   t.mol.cis_trans.registerUnfoldedHydrogen(t.c1, h);
   EXPECT_EQ(four(t.mol.cis_trans.getSubstituents(t.bond_idx)), (std::vector<int>{f0, h0, f1, h}));

   // a record naming one hydrogen twice
   Ethene bad;
   int hb = bad.at(bad.c0, 1, -0.5f, 0.9f);
   int x = bad.at(bad.c1, 6, 1.5f, 0.9f);
   const int twice[4] = {hb, hb, x, -1};
   bad.mol.cis_trans.add(bad.bond_idx, twice, CIS);
   EXPECT_EQ(errorOf([&] { bad.mol.cis_trans.getSubstituents_All(bad.bond_idx, all); }),
             "cis-trans: internal error in _fillAtomExplicitHydrogens");

   // bonds without a configuration are never touched
   Ethene none;
   int y = none.at(none.c0, 6, -0.5f, 0.9f);
   none.at(none.c1, 6, 1.5f, 0.9f);
   none.mol.cis_trans.registerBondAndSubstituents(none.bond_idx);
   int hn = none.at(none.c0, 1, -0.5f, -0.9f);
   none.mol.cis_trans.registerUnfoldedHydrogen(none.c0, hn);
   EXPECT_EQ(none.mol.cis_trans.getSubstituents(none.bond_idx)[0], y);
   EXPECT_EQ(none.mol.cis_trans.getSubstituents(none.bond_idx)[1], -1);
}

TEST(CisTransRecords, ConvertableToImplicitHydrogen)
{
   // F-CH=CH-F, one hydrogen explicit on a =CH- atom with no other substituent
   Ethene t;
   t.at(t.c0, 9, -0.5f, 0.9f);
   int f = t.at(t.c1, 9, 1.5f, 0.9f);
   (void)f;
   Ethene u;
   u.at(u.c0, 9, -0.5f, 0.9f);
   u.at(u.c1, 9, 1.5f, 0.9f);
   int h_t = t.at(t.c0, 1, -0.5f, -0.9f);
   int h_u = u.at(u.c0, 1, -0.5f, -0.9f);
   t.mol.cis_trans.build(nullptr);
   ASSERT_EQ(t.mol.cis_trans.getParity(t.bond_idx), CIS);
   // c0 has F, H and the double bond: another substituent keeps the side
   EXPECT_TRUE(t.mol.cis_trans.convertableToImplicitHydrogen(h_t));
   EXPECT_TRUE(u.mol.cis_trans.convertableToImplicitHydrogen(h_u)); // no configuration

   // a hydrogen that is the only substituent of its configured end
   Drawing d;
   int c0 = d.atom(6, 0, 0), c1 = d.atom(6, 1, 0);
   int e = d.bond(c0, c1, 2);
   int h = d.atom(1, -0.5f, 0.9f);
   d.bond(h, c0);
   int g = d.atom(9, 1.5f, 0.9f), k = d.atom(17, 1.5f, -0.9f);
   d.bond(c1, g);
   d.bond(c1, k);
   const int subst[4] = {h, -1, g, k};
   d.mol.cis_trans.add(e, subst, CIS);
   EXPECT_FALSE(d.mol.cis_trans.convertableToImplicitHydrogen(h));
}

// --- mappings ---------------------------------------------------------------------

TEST(CisTransMapping, ApplyMapping)
{
   const int s[4] = {0, 1, 2, 3};
   const int s_half[4] = {0, -1, 2, -1};
   const int s_three[4] = {0, 1, 2, -1};
   struct Row
   {
      const char *what;
      const int *subst;
      std::vector<int> mapping;
      bool sort;
      int expected;
   };
   const Row rows[] = {
      {"identity", s, {0, 1, 2, 3}, false, CIS},
      {"first pair exchanged", s, {1, 0, 2, 3}, false, TRANS},
      {"both pairs exchanged", s, {1, 0, 3, 2}, false, CIS},
      {"an end unmapped", s, {0, 1, -1, -1}, false, 0},
      {"lone substituent unmapped", s_half, {-1, -1, 2, -1}, true, 0},
      {"second substituent moves first, sorted", s_three, {-1, 1, 2, -1}, true, TRANS},
      {"second substituent moves first, unsorted", s_three, {-1, 1, 2, -1}, false, CIS},
      {"images in order", s, {10, 20, 30, 40}, false, CIS},
   };
   for (const Row &row : rows)
      EXPECT_EQ(MCT::applyMapping(CIS, row.subst, row.mapping.data(), row.sort), row.expected) << row.what;
   EXPECT_EQ(MCT::applyMapping(0, s, rows[0].mapping.data(), false), 0);
}

namespace
{

// ab C=C cd with every substituent present; [0] a and [2] c cis.
struct Tetrasubstituted : Ethene
{
   int a, b, c, d;

   explicit Tetrasubstituted(bool configured = true)
   {
      a = at(c0, 9, -0.5f, 0.9f);
      b = at(c0, 17, -0.5f, -0.9f);
      c = at(c1, 35, 1.5f, 0.9f);
      d = at(c1, 53, 1.5f, -0.9f);
      if (configured)
         mol.cis_trans.build(nullptr);
   }
};

} // namespace

TEST(CisTransMapping, CheckSubAndParitySign)
{
   Tetrasubstituted q, t;
   ASSERT_EQ(q.mol.cis_trans.getParity(q.bond_idx), CIS);

   std::vector<int> crosswise(q.mol.vertexEnd());
   crosswise[q.c0] = t.c0;
   crosswise[q.c1] = t.c1;
   crosswise[q.a] = t.b;
   crosswise[q.b] = t.a;
   crosswise[q.c] = t.d;
   crosswise[q.d] = t.c;
   EXPECT_EQ(MCT::getMappingParitySign(q.mol, t.mol, q.bond_idx, crosswise.data()), 1);
   EXPECT_TRUE(MCT::checkSub(q.mol, t.mol, crosswise.data()));

   std::vector<int> one_pair(crosswise);
   one_pair[q.c] = t.c;
   one_pair[q.d] = t.d;
   EXPECT_EQ(MCT::getMappingParitySign(q.mol, t.mol, q.bond_idx, one_pair.data()), -1);
   EXPECT_FALSE(MCT::checkSub(q.mol, t.mol, one_pair.data()));

   // the bond turned around: the query's begin maps onto the target's end
   std::vector<int> reversed(q.mol.vertexEnd());
   reversed[q.c0] = t.c1;
   reversed[q.c1] = t.c0;
   reversed[q.a] = t.c;
   reversed[q.b] = t.d;
   reversed[q.c] = t.a;
   reversed[q.d] = t.b;
   EXPECT_EQ(MCT::getMappingParitySign(q.mol, t.mol, q.bond_idx, reversed.data()), 1);

   // a target without configuration
   Tetrasubstituted flat(false);
   std::vector<int> identity(q.mol.vertexEnd());
   for (int i = 0; i < (int)identity.size(); i++)
      identity[i] = i;
   EXPECT_EQ(MCT::getMappingParitySign(q.mol, flat.mol, q.bond_idx, identity.data()), -2);
   EXPECT_EQ(MCT::getMappingParitySign(flat.mol, flat.mol, flat.bond_idx, identity.data()), 0);
   EXPECT_FALSE(MCT::checkSub(q.mol, flat.mol, identity.data()));
   EXPECT_TRUE(MCT::checkSub(flat.mol, q.mol, identity.data())); // nothing asked

   // an image that is no substituent of the target bond
   std::vector<int> wrong(identity);
   wrong[q.a] = t.c0;
   EXPECT_EQ(errorOf([&] { MCT::getMappingParitySign(q.mol, t.mol, q.bond_idx, wrong.data()); }),
             "cis-trans: Internal error in MoleculeCisTrans::getMappingParitySign: mapping is invalid");
}

// --- edits ------------------------------------------------------------------------

TEST(CisTransEdits, SubmoleculeOntoItself)
{
   struct Row
   {
      const char *what;
      int second_element; // the other substituent on the end that loses one
      bool keeps;
   };
   const Row rows[] = {
      {"heavy neighbour remains", 17, true},
      {"only a hydrogen remains", 1, false},
   };
   for (const Row &row : rows)
   {
      // a0(a1)C=C-b, then a0 removed; a hole among the atoms
      Ethene t;
      int a0 = t.at(t.c0, 9, -0.5f, 0.9f);
      int hole = t.atom(6, 5, 5);
      int a1 = t.at(t.c0, row.second_element, -0.5f, -0.9f);
      int b = t.at(t.c1, 35, 1.5f, 0.9f);
      t.mol.removeAtom(hole);
      t.mol.cis_trans.build(nullptr);
      ASSERT_EQ(t.mol.cis_trans.getParity(t.bond_idx), CIS);

      std::vector<int> mapping(t.mol.vertexEnd());
      for (int i = 0; i < (int)mapping.size(); i++)
         mapping[i] = i;
      mapping[a0] = -1;
      t.mol.cis_trans.buildOnSubmolecule(t.mol, mapping.data());

      if (!row.keeps)
      {
         EXPECT_EQ(t.mol.cis_trans.getParity(t.bond_idx), 0) << row.what;
         continue;
      }
      EXPECT_EQ(four(t.mol.cis_trans.getSubstituents(t.bond_idx)), (std::vector<int>{a1, -1, b, -1})) << row.what;

      // what the drawing without a0 says
      Ethene u;
      int u_a1 = u.at(u.c0, row.second_element, -0.5f, -0.9f);
      u.at(u.c1, 35, 1.5f, 0.9f);
      (void)u_a1;
      u.mol.cis_trans.build(nullptr);
      EXPECT_EQ(t.mol.cis_trans.getParity(t.bond_idx), u.mol.cis_trans.getParity(u.bond_idx)) << row.what;
      EXPECT_EQ(t.mol.cis_trans.getParity(t.bond_idx), TRANS) << row.what;
   }
}

TEST(CisTransEdits, ThroughTheMolecule)
{
   // the molecule rebuilds the store from itself when it loses an atom
   Tetrasubstituted t;
   t.mol.removeAtom(t.a);
   EXPECT_EQ(four(t.mol.cis_trans.getSubstituents(t.bond_idx)), (std::vector<int>{t.b, -1, t.c, t.d}));
   EXPECT_EQ(t.mol.cis_trans.getParity(t.bond_idx), TRANS);
   EXPECT_EQ(t.mol.cis_trans.count(), 1);

   // a removed double bond leaves its record behind, but counts no more
   t.mol.removeBond(t.bond_idx);
   EXPECT_EQ(t.mol.cis_trans.count(), 0);
}

TEST(CisTransEdits, SubmoleculeIntoAnotherMolecule)
{
   Tetrasubstituted src;
   // the target takes c0, c1, b, c, d in a different order, without a
   Drawing dst;
   std::vector<int> mapping(src.mol.vertexEnd(), -1);
   mapping[src.d] = dst.atom(53);
   mapping[src.c1] = dst.atom(6);
   mapping[src.c] = dst.atom(35);
   mapping[src.c0] = dst.atom(6);
   mapping[src.b] = dst.atom(17);
   int e = dst.bond(mapping[src.c0], mapping[src.c1], 2);
   dst.bond(mapping[src.c0], mapping[src.b]);
   dst.bond(mapping[src.c1], mapping[src.c]);
   dst.bond(mapping[src.c1], mapping[src.d]);
   dst.mol.cis_trans.buildOnSubmolecule(src.mol, mapping.data());

   // b is trans to c; c, d swap places as their images sort the other way
   EXPECT_EQ(four(dst.mol.cis_trans.getSubstituents(e)),
             (std::vector<int>{mapping[src.b], -1, mapping[src.d], mapping[src.c]}));
   EXPECT_EQ(dst.mol.cis_trans.getParity(e), CIS); // b and d are cis

   // nothing happens without a source store
   Drawing empty_src, dst2;
   empty_src.atom(6);
   std::vector<int> m2(1, dst2.atom(6));
   dst2.mol.cis_trans.clear();
   dst2.mol.cis_trans.buildOnSubmolecule(empty_src.mol, m2.data());
   EXPECT_FALSE(dst2.mol.cis_trans.exists());
}

TEST(CisTransEdits, FlipBond)
{
   Tetrasubstituted t;
   int x = t.atom(6, -1.5f, 1.5f);
   int y = t.atom(6, 3, 3);
   t.bond(t.a, x);
   EXPECT_EQ(errorOf([&] { t.mol.cis_trans.flipBond(t.c0, t.c1, y); }),
             "cis-trans: bond flipping with may cause stereobond destruction. Such functionality isn't implemented "
             "yet.");
   EXPECT_EQ(errorOf([&] { t.mol.cis_trans.flipBond(t.c0, y, x); }),
             "cis-trans: bond flipping with may cause stereobond destruction. Such functionality isn't implemented "
             "yet.");

   // a's bond to c0 moves to x: x takes a's place, nothing re-sorted
   t.mol.cis_trans.flipBond(t.c0, t.a, x);
   EXPECT_EQ(four(t.mol.cis_trans.getSubstituents(t.bond_idx)), (std::vector<int>{x, t.b, t.c, t.d}));
   EXPECT_EQ(t.mol.cis_trans.getParity(t.bond_idx), CIS);

   // moving a bond onto a configured end that is already full
   Tetrasubstituted u;
   int z = u.atom(6, 5, 5);
   int w = u.atom(6, 6, 6);
   u.bond(z, w);
   EXPECT_EQ(errorOf([&] { u.mol.cis_trans.flipBond(z, w, u.c0); }),
             "cis-trans: Cannot flip bond if all substituents are present");

   // onto an end with a free slot: the parent fills it
   Ethene v;
   int p = v.at(v.c0, 9, -0.5f, 0.9f);
   int q = v.at(v.c1, 17, 1.5f, 0.9f);
   v.mol.cis_trans.build(nullptr);
   int z2 = v.atom(6, 5, 5), w2 = v.atom(6, 6, 6);
   v.bond(z2, w2);
   v.mol.cis_trans.flipBond(z2, w2, v.c1);
   EXPECT_EQ(four(v.mol.cis_trans.getSubstituents(v.bond_idx)), (std::vector<int>{p, -1, q, z2}));
}

TEST(CisTransRing, RingTransBond)
{
   // cyclohexene drawn as a hexagon with two exocyclic substituents created
   // first, so that they come first in the record
   Drawing d;
   int x = d.atom(9), y = d.atom(17);
   int ring[6];
   for (int i = 0; i < 6; i++)
   {
      float rad = (60 * i - 120) * 3.14159265f / 180;
      ring[i] = d.atom(6, std::cos(rad), std::sin(rad));
   }
   int e = d.bond(ring[0], ring[1], 2);
   for (int i = 1; i < 6; i++)
      d.bond(ring[i], ring[(i + 1) % 6]);
   // outside the ring, beyond each double-bond atom
   d.mol.setAtomXyz(x, 2 * d.mol.getAtomXyz(ring[0]).x, 2 * d.mol.getAtomXyz(ring[0]).y, 0);
   d.mol.setAtomXyz(y, 2 * d.mol.getAtomXyz(ring[1]).x, 2 * d.mol.getAtomXyz(ring[1]).y, 0);
   d.bond(ring[0], x);
   d.bond(ring[1], y);
   d.mol.cis_trans.build(nullptr);
   ASSERT_EQ(d.mol.cis_trans.getSubstituents(e)[0], x);
   ASSERT_EQ(d.mol.cis_trans.getParity(e), CIS);
   EXPECT_FALSE(d.mol.cis_trans.isRingTransBond(e));

   d.mol.cis_trans.setParity(e, TRANS);
   EXPECT_TRUE(d.mol.cis_trans.isRingTransBond(e));

   EXPECT_EQ(errorOf([&] { d.mol.cis_trans.isRingTransBond(d.mol.findEdgeIndex(ring[0], x)); }),
             "cis-trans: is RingTransBond(): not a ring bond given");
   const int exo_only[4] = {x, -1, y, -1};
   d.mol.cis_trans.add(e, exo_only, CIS);
   EXPECT_EQ(errorOf([&] { d.mol.cis_trans.isRingTransBond(e); }),
             "cis-trans: unexpected: have not found ring substutient");
}
