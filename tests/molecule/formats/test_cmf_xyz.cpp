/*
 * Writes a molecule's CMF record and its separate coordinate block, compares the block with bytes
 * worked out by hand, and reads both back. A point is stored as 16-bit steps inside a bounding
 * box, so the tests check rounding, axes without a range, and superatom directions, which are
 * scaled from minus to plus the range. The block holds no atom count: saveXyz() and loadXyz() lean
 * on the state left by saveMolecule() and loadMolecule() on the same object. The last test calls
 * them out of order or with blocks cut short, and expects errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/molecule.h"
#include "molecule/molecule_builders.h"
#include "molecule/formats/test_cmf_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

// The coordinate block: the box, the 16-bit words, the S-group points in
// the order of the extension section, and the atoms on their written or
// restored indices.

namespace
{
   struct Blocks
   {
      Bytes cmf;
      Bytes xyz;
   };

   // One saver writes both, record first, because the coordinates follow the atom and group order
   // fixed by saveMolecule().
   Blocks saveBoth(Molecule &mol, bool mapping = false)
   {
      Array<char> cmf, xyz;
      ArrayOutput cmf_out(cmf), xyz_out(xyz);
      CmfSaver saver(cmf_out);
      saver.save_mapping = mapping;
      saver.saveMolecule(mol);
      saver.saveXyz(xyz_out);
      return {bytesOf(cmf), bytesOf(xyz)};
   }

   // The end check catches a reader that leaves part of the block unread.
   void loadBoth(const Blocks &b, Molecule &mol)
   {
      BufferScanner cmf((const char *)b.cmf.data(), (int)b.cmf.size());
      BufferScanner xyz((const char *)b.xyz.data(), (int)b.xyz.size());
      CmfLoader loader(cmf);
      loader.loadMolecule(mol);
      loader.loadXyz(xyz);
      EXPECT_TRUE(xyz.isEOF());
   }

   Bytes floatBytes(std::initializer_list<float> values)
   {
      Bytes b;
      for (float f : values)
      {
         unsigned char raw[4];
         memcpy(raw, &f, 4);
         b.insert(b.end(), raw, raw + 4);
      }
      return b;
   }

   // Values must lie in 0 to 65535. The low byte comes first: 49151, which is 0xBFFF, becomes FF
   // BF.
   Bytes words(std::initializer_list<int> values)
   {
      Bytes b;
      for (int w : values)
      {
         b.push_back((unsigned char)(w & 0xFF));
         b.push_back((unsigned char)(w >> 8));
      }
      return b;
   }

   Bytes concat(std::initializer_list<Bytes> parts)
   {
      Bytes b;
      for (const Bytes &p : parts)
         b.insert(b.end(), p.begin(), p.end());
      return b;
   }

   // Unbonded atoms: each its own component, written in index order.
   void points(Molecule &mol, std::initializer_list<Vec3f> coords)
   {
      for (const Vec3f &c : coords)
         mol.setAtomXyz(mol.addAtom(6), c);
      mol.have_xyz = true;
   }

   // An S-group of each kind on a chain of four atoms, every point set.
   void chainWithGroups(Molecule &mol)
   {
      int first = addChain(mol, 4, 6);
      for (int i = 0; i < 4; i++)
         mol.setAtomXyz(first + i, (float)i, (float)(i % 2), 0);
      mol.have_xyz = true;

      auto bracket = [](BaseMolecule::SGroup &sg, float x1, float y1, float x2, float y2) {
         Vec2f(&b)[2] = sg.brackets.push();
         b[0].set(x1, y1);
         b[1].set(x2, y2);
      };
      // The kinds are added in the reverse of the order in which the block lists them, so points
      // written in the order of adding would not match.
      int m = mol.multiple_groups.add();
      mol.multiple_groups[m].atoms.push(3);
      bracket(mol.multiple_groups[m], 3, 0, 3, 1);
      int r = mol.repeating_units.add();
      mol.repeating_units[r].atoms.push(1);
      mol.repeating_units[r].subscript.appendString("n", true);
      bracket(mol.repeating_units[r], 0.5f, 0, 0.5f, 1);
      bracket(mol.repeating_units[r], 1.5f, 0, 1.5f, 1);
      int s = mol.superatoms.add();
      mol.superatoms[s].atoms.push(2);
      mol.superatoms[s].attachment_bond = 1;
      mol.superatoms[s].bond_vector.set(-1, 0.5f);
      int s2 = mol.superatoms.add(); // no attachment bond: no direction
      mol.superatoms[s2].atoms.push(3);
      int d = mol.data_sgroups.add();
      mol.data_sgroups[d].atoms.push(0);
      mol.data_sgroups[d].display_pos.set(2, 1);
      for (int k = 0; k < 2; k++)
      {
         int g = mol.generic_sgroups.add();
         mol.generic_sgroups[g].atoms.push(k);
         bracket(mol.generic_sgroups[g], 0, (float)k, 1, (float)k);
      }
   }
} // namespace

TEST(CmfXyzTest, BlocksGiveExactBytes)
{
   struct Case
   {
      const char *name;
      std::function<void(Molecule &)> build;
      // Laid out as three minimum floats, three range floats, a byte that is 1 when atoms have z
      // words, the words of the atoms, and then for a group its bracket count and points.
      Bytes expected;
   };
   // A word is the offset from the minimum over the range, times 65535, rounded: x = 5 in 0 to 10
   // gives 32767.5, hence 32768. The box grows from a start of 10000 for the minimum and -10000
   // for the maximum, so points at 20000 and 30000 keep the minimum 10000 and get range 20000, and
   // no points at all leave the range -20000. A bracket at z 0 beside atoms at z 5 stretches z to
   // 0..5.
   const Case cases[] = {
       {"words 0, 65535 and 32768",
        [](Molecule &m) { points(m, {{0, 0, 0}, {10, 0, 0}, {5, 0, 0}}); },
        concat({floatBytes({0, 0, 0, 10, 0, 0}), {0}, words({0, 0, 65535, 0, 32768, 0})})},
       {"constant x", [](Molecule &m) { points(m, {{3, 0, 0}, {3, 4, 0}}); },
        concat({floatBytes({3, 0, 0, 0, 4, 0}), {0}, words({0, 0, 0, 65535})})},
       {"with z", [](Molecule &m) { points(m, {{0, 0, -1}, {2, 2, 1}}); },
        concat({floatBytes({0, 0, -1, 2, 2, 2}), {1}, words({0, 0, 0, 65535, 65535, 65535})})},
       {"the box starts at 10000", [](Molecule &m) { points(m, {{20000, 0, 0}, {30000, 0, 0}}); },
        concat({floatBytes({10000, 0, 0, 20000, 0, 0}), {0}, words({32768, 0, 65535, 0})})},
       {"empty", [](Molecule &m) { m.have_xyz = true; },
        concat({floatBytes({10000, 10000, 10000, -20000, -20000, -20000}), {0}})},
       {"bracket points count with z 0",
        [](Molecule &m) {
           points(m, {{0, 0, 5}, {1, 1, 5}});
           int g = m.generic_sgroups.add();
           Vec2f(&b)[2] = m.generic_sgroups[g].brackets.push();
           b[0].set(0, 0);
           b[1].set(1, 1);
        },
        concat({floatBytes({0, 0, 0, 1, 1, 5}), {1}, words({0, 0, 65535, 65535, 65535, 65535}), {1},
                words({0, 0, 65535, 65535})})},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      Molecule mol;
      c.build(mol);
      EXPECT_EQ(hex(c.expected), hex(saveBoth(mol).xyz));
   }
}

TEST(CmfXyzTest, CoordinatesComeBackWithinOneStep)
{
   std::mt19937 rng(7);
   std::uniform_real_distribution<float> coord(-20, 20);
   Molecule mol;
   addRing(mol, 6, 6, 4);
   addChain(mol, 5, 8);
   for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
      mol.setAtomXyz(a, coord(rng), coord(rng), coord(rng));
   mol.have_xyz = true;

   std::vector<int> seq;
   Blocks b = saveBoth(mol);
   // Written a second time for the sequence, which saveBoth() does not hand out; with the same
   // options the walk is the same.
   cmfOf(mol, CmfOptions(), &seq);
   Molecule back;
   loadBoth(b, back);
   EXPECT_TRUE(back.have_xyz);
   // A step is at most 40 / 65535, about 6.1e-4, and half of it 3.1e-4, which leaves the 4e-4
   // below some room for float rounding.
   for (size_t i = 0; i < seq.size(); i++)
   {
      const Vec3f &p = mol.getAtomXyz(seq[i]);
      const Vec3f &q = back.getAtomXyz((int)i);
      // at most half a step of 40 / 65535 per axis, plus float rounding
      EXPECT_NEAR(p.x, q.x, 4e-4);
      EXPECT_NEAR(p.y, q.y, 4e-4);
      EXPECT_NEAR(p.z, q.z, 4e-4);
   }
}

TEST(CmfXyzTest, AFlatBlockKeepsItsPlane)
{
   // all atoms at z = 5: no z words, and every z reads back as 5
   Molecule mol;
   points(mol, {{0, 0, 5}, {1, 2, 5}});
   Blocks b = saveBoth(mol);
   // Byte 24 follows the six 4-byte floats of the box and says whether z words are present;
   // without them an atom takes two words, 4 bytes.
   EXPECT_EQ(0, b.xyz[24]);
   EXPECT_EQ(25u + 2 * 4, b.xyz.size());
   Molecule back;
   loadBoth(b, back);
   EXPECT_FLOAT_EQ(5, back.getAtomXyz(0).z);
   EXPECT_FLOAT_EQ(5, back.getAtomXyz(1).z);
   EXPECT_FLOAT_EQ(2, back.getAtomXyz(1).y);

   // with range x 0 every x is the minimum
   Molecule same_x, same_x_back;
   points(same_x, {{3, 0, 0}, {3, 4, 0}});
   loadBoth(saveBoth(same_x), same_x_back);
   EXPECT_FLOAT_EQ(3, same_x_back.getAtomXyz(1).x);
}

TEST(CmfXyzTest, SGroupPointsFollowTheExtensionOrder)
{
   Molecule mol;
   chainWithGroups(mol);
   Blocks b = saveBoth(mol);
   Molecule back;
   loadBoth(b, back);

   CmfOptions with_points;
   with_points.points = true;
   std::vector<int> seq;
   cmfOf(mol, CmfOptions(), &seq);
   EXPECT_EQ(describe(mol, seq, with_points), describe(back, indexOrder(back), with_points));

   // the order: generic, generic, data (+ position), superatom (+ direction),
   // superatom, repeating unit, multiple group; words after the atoms' 8
   // (the box is 0..3 by 0..1, flat)
   size_t at = 25 + 4 * 4;
   Bytes tail(b.xyz.begin() + at, b.xyz.end());
   // With x from 0 to 3, x = 1 gives 21845, 2 gives 43690 and 0.5 gives 10922.5, rounded to 10923.
   // The superatom direction (-1, 0.5) runs on the doubled scale: (-1 + 3) / 6 gives 21845 and
   // (0.5 + 1) / 2 gives 49151. A leading byte is the bracket count, 0 where just a position, a
   // direction or nothing follows.
   Bytes expected = concat({{1}, words({0, 0, 21845, 0}), {1}, words({0, 65535, 21845, 65535}), //
                            {0}, words({43690, 65535}),                                         // data
                            {0}, words({21845, 49151}),                                         // superatom
                            {0},                                                                //
                            {2}, words({10923, 0, 10923, 65535, 32768, 0, 32768, 65535}),       //
                            {1}, words({65535, 0, 65535, 65535})});
   EXPECT_EQ(hex(expected), hex(tail));
}

TEST(CmfXyzTest, MappingPutsCoordinatesOnRestoredIndices)
{
   Molecule mol;
   // Indices 0, 2 and 3 close up to 0, 1 and 2 on reading. Along the bonds from atom 0 the
   // nitrogen comes before the carbon, so coordinates left in such a walk's order would land on
   // the wrong atoms.
   MoleculeBuilder(mol).atom(8).xyz(1, 1).holeAtom().atom(6).xyz(2, 0).atom(7).xyz(0, 3).bond(0, 3).bond(2, 3).done();
   Blocks b = saveBoth(mol, true);
   Molecule back;
   loadBoth(b, back);
   ASSERT_EQ(3, back.vertexCount());
   EXPECT_EQ(8, back.getAtomNumber(0));
   EXPECT_EQ(6, back.getAtomNumber(1));
   EXPECT_EQ(7, back.getAtomNumber(2));
   EXPECT_NEAR(1, back.getAtomXyz(0).x, 1e-4);
   EXPECT_NEAR(2, back.getAtomXyz(1).x, 1e-4);
   EXPECT_NEAR(3, back.getAtomXyz(2).y, 1e-4);
}

TEST(CmfXyzTest, SuperatomDirections)
{
   auto build = [](Molecule &mol, float atom_x, float dir_x) {
      MoleculeBuilder(mol).atom(6).xyz(0, 0).atom(6).xyz(atom_x, 1).bond(0, 1).done();
      int s = mol.superatoms.add();
      mol.superatoms[s].atoms.push(1);
      mol.superatoms[s].attachment_bond = 0;
      mol.superatoms[s].bond_vector.set(dir_x, 0);
   };

   // larger than the box on an axis with a range
   Molecule wide;
   build(wide, 10, 100);
   EXPECT_EQ("CMF saver: Internal error: Value 100.000000 is outsize of [-10.000000, 10.000000]",
             messageOf<CmfSaver::Error>([&] { saveBoth(wide); }));

   // no range on x: the word is 0
   Molecule flat;
   build(flat, 0, 100);
   Blocks b = saveBoth(flat);
   // The direction is the last thing in the block, so its words are the final 4 bytes. On y, 0
   // lies midway between -1 and 1: 32767.5, rounded to 32768.
   EXPECT_EQ(hex(words({0, 32768})), hex(Bytes(b.xyz.end() - 4, b.xyz.end())));

   // exactly one step beyond the range rounds onto the last word, not
   // around to the first
   Molecule edge;
   // (65536 + 65535) / 131070 * 65535 is 65535.5, which would round to 65536 and wrap to 0 in 16
   // bits; the word stops at 65535.
   build(edge, 65535, 65536);
   b = saveBoth(edge);
   EXPECT_EQ(hex(words({65535, 32768})), hex(Bytes(b.xyz.end() - 4, b.xyz.end())));
   Molecule back;
   loadBoth(b, back);
   EXPECT_FLOAT_EQ(65535, back.superatoms[back.superatoms.begin()].bond_vector.x);
}

TEST(CmfXyzTest, Refusals)
{
   Array<char> buf;
   ArrayOutput out(buf);
   {
      // One saver serves both refusals: first nothing has been saved, then a molecule whose
      // have_xyz was not set.
      CmfSaver saver(out);
      EXPECT_EQ("CMF saver: saveMolecule() must be called prior to saveXyz()",
                messageOf<CmfSaver::Error>([&] { saver.saveXyz(out); }));
      Molecule mol;
      mol.addAtom(6);
      saver.saveMolecule(mol);
      EXPECT_EQ("CMF saver: saveXyz(): molecule has no XYZ", messageOf<CmfSaver::Error>([&] { saver.saveXyz(out); }));
   }

   Bytes empty;
   BufferScanner none((const char *)empty.data(), 0);
   CmfLoader fresh(none);
   EXPECT_EQ("CMF loader: loadMolecule() must be called prior to loadXyz()",
             messageOf<CmfLoader::Error>([&] { fresh.loadXyz(none); }));

   Molecule mol;
   chainWithGroups(mol);
   Blocks b = saveBoth(mol);

   // every cut of the block ends in the loader's error
   for (size_t cut = 0; cut < b.xyz.size(); cut++)
   {
      // A fresh loader for each length, since loadXyz() needs the record read first by the same
      // object; the lengths run from 0 to one byte short of the full block.
      BufferScanner cmf((const char *)b.cmf.data(), (int)b.cmf.size());
      BufferScanner xyz((const char *)b.xyz.data(), (int)cut);
      CmfLoader loader(cmf);
      Molecule back;
      loader.loadMolecule(back);
      EXPECT_NE(std::string::npos, messageOf<CmfLoader::Error>([&] { loader.loadXyz(xyz); }).find("CMF loader: "))
          << cut;
   }

   // a bracket count far beyond the block fails in the block, not in memory
   Molecule one;
   MoleculeBuilder(one).atom(6).xyz(0, 0).done();
   one.generic_sgroups.add();
   Blocks g = saveBoth(one);
   // The group has no brackets, so the last byte is its bracket count 0, which is taken off and
   // replaced by the large one.
   ASSERT_EQ(0, g.xyz.back());
   g.xyz.pop_back();
   Bytes huge = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
   g.xyz.insert(g.xyz.end(), huge.begin(), huge.end());
   // Eight bytes hold the two points of a single bracket, so reading can start and must then run
   // out.
   g.xyz.insert(g.xyz.end(), 8, 0);
   BufferScanner cmf((const char *)g.cmf.data(), (int)g.cmf.size());
   BufferScanner xyz((const char *)g.xyz.data(), (int)g.xyz.size());
   CmfLoader loader(cmf);
   Molecule back;
   loader.loadMolecule(back);
   EXPECT_NE(std::string::npos, messageOf<CmfLoader::Error>([&] { loader.loadXyz(xyz); }).find("CMF loader: "));
}
