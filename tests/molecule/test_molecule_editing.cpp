// Molecule editing: copies (merge, submolecules, clones), coordinates and
// drawing directions on the way, R-site orders and attachment points, skip
// flags of queries, the stereo stores through merges, removals and flips,
// the caches of kept atoms after removals, and the collapse of an expanded
// multiple group.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "graph/filter.h"
#include "molecule/molecule.h"
#include "int_list.h"
#include "molecule/molecule_builders.h"
#include "molecule/query_molecule.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::Ints;
using tavrel_test::errorOf;
using tavrel_test::MoleculeBuilder;
using tavrel_test::QueryBuilder;
using tavrel_test::toVector;

namespace
{
   // A direction of 0 in the tables below means the bond has no drawing direction, so these names
   // stand just for bonds that do have one.
   const int UP = BaseMolecule::BOND_DIR_UP;
   const int DOWN = BaseMolecule::BOND_DIR_DOWN;
   const int EITHER = BaseMolecule::BOND_DIR_EITHER;

   // Walks the iterator, so freed slots are skipped, and returns slot numbers. That is how the
   // tests tell a packed copy (0, 1, 2) from one that kept its holes (0, 2, 3).
   std::vector<int> liveAtoms(const BaseMolecule &mol)
   {
      std::vector<int> out;
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         out.push_back(i);
      return out;
   }

   // The element numbers in slot order. A position in the result is not an atom index when there
   // are holes: for atoms 0, 2 and 3 the second entry belongs to atom 2.
   std::vector<int> elements(BaseMolecule &mol)
   {
      std::vector<int> out;
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         out.push_back(mol.getAtomNumber(i));
      return out;
   }

   // The bond here between the images of the ends of a source bond, -1 when none.
   int imageBond(BaseMolecule &dst, BaseMolecule &src, const Array<int> &mapping, int bond)
   {
      // The source graph goes first. An end that was not copied has -1 in the mapping, and the
      // bond then comes out as -1, which the subset rows of the direction test rely on.
      return Graph::findMappedEdge(src, dst, bond, mapping.data());
   }

   // An array of size 0 holds no terminator to read up to, so a missing name becomes an empty
   // string without touching its data.
   std::string nameOf(const BaseMolecule &mol)
   {
      return mol.name.size() == 0 ? std::string() : std::string(mol.name.data());
   }
} // namespace

// --- copies -------------------------------------------------------------------

TEST(MoleculeCopy, CloneRenumbersDenselyAndKeepIndicesKeepsHoles)
{
   // C0, hole 1, O2, N3; bonds 0-2, hole (0-3), 2=3
   Molecule src;
   MoleculeBuilder(src).atom(6).xyz(1, 2).holeAtom().atom(8).xyz(3, 4).atom(7).xyz(5, 6)
       .bond(0, 2).holeBond(0, 3).bond(2, 3, 2).done();
   src.name.readString("src", true);

   Molecule dense;
   Array<int> atom_list, mapping;
   // The two arrays run in opposite directions: atom_list goes from new index to source index,
   // mapping from source index to new. With the hole at 1, O2 becomes atom 1 and mapping[1] stays
   // -1.
   dense.clone(src, &atom_list, &mapping, 0);
   EXPECT_EQ(toVector(atom_list), (std::vector<int>{0, 2, 3}));
   EXPECT_EQ(toVector(mapping), (std::vector<int>{0, -1, 1, 2}));
   EXPECT_EQ(liveAtoms(dense), (std::vector<int>{0, 1, 2}));
   EXPECT_EQ(elements(dense), (std::vector<int>{6, 8, 7}));
   // Bonds are packed as well: the double bond moves from slot 2 to slot 1, and its ends 2 and 3
   // become 1 and 2.
   ASSERT_EQ(dense.edgeEnd(), 2);
   EXPECT_EQ(dense.getEdge(0).begin, 0);
   EXPECT_EQ(dense.getEdge(0).end, 1);
   EXPECT_EQ(dense.getBondOrder(0), 1);
   EXPECT_EQ(dense.getEdge(1).begin, 1);
   EXPECT_EQ(dense.getEdge(1).end, 2);
   EXPECT_EQ(dense.getBondOrder(1), 2);
   EXPECT_EQ(dense.getAtomXyz(2).y, 6.0f);
   EXPECT_TRUE(dense.have_xyz);
   EXPECT_EQ(nameOf(dense), "src");

   Molecule same;
   // Here the source slots are kept, so indices held from src stay usable in the copy: the double
   // bond is still bond 2 between atoms 2 and 3, and slot 1 is empty in both numberings.
   same.clone_KeepIndices(src, 0);
   EXPECT_EQ(liveAtoms(same), (std::vector<int>{0, 2, 3}));
   EXPECT_EQ(elements(same), (std::vector<int>{6, 8, 7}));
   EXPECT_FALSE(same.hasEdge(1));
   EXPECT_EQ(same.findEdgeIndex(2, 3), 2);
   EXPECT_EQ(same.getBondOrder(2), 2);
   EXPECT_EQ(same.getAtomXyz(3).x, 5.0f);
   EXPECT_EQ(nameOf(same), "src");

   // Keeping indices works only from an empty target, since source slots could already be taken;
   // the second call must throw rather than overwrite or renumber.
   EXPECT_EQ(errorOf([&] { same.clone_KeepIndices(src, 0); }),
             "graph: can not _clone_KeepIndices into a non-empty graph");
}

TEST(MoleculeCopy, RefusedMerges)
{
   Molecule src;
   MoleculeBuilder(src).atom(6).atom(6).atom(8).bond(0, 1).bond(1, 2).done();
   Molecule dst;
   // One source atom can have just one image, so listing atom 0 twice is an error and not a second
   // copy.
   EXPECT_EQ(errorOf([&] { dst.makeSubmolecule(src, Ints({0, 1, 0}), nullptr, 0); }),
             "graph: makeSubgraph(): repeated vertex #0");
   // Bond 1 joins atoms 1 and 2, but atom 2 is not in the list below. Its end has no image, which
   // the message reports as -1 beside the image 1 of atom 1.
   Ints bonds({1});
   EXPECT_EQ(errorOf([&] { dst.makeEdgeSubmolecule(src, Ints({0, 1}), bonds, nullptr, 0); }),
             "graph: _mergeWithSubgraph: edge 1 maps to (1, -1)");

   QueryMolecule query;
   QueryBuilder(query).atom(6).done();
   // A plain molecule cannot take in query atoms, so the merge throws instead of converting them.
   EXPECT_EQ(errorOf([&] { dst.mergeWithMolecule(query, nullptr, 0); }), "molecule: casting to molecule is invalid");
}

TEST(MoleculeCopy, FilterAndEdgeForms)
{
   // 0 C, 1 O, 2 C, 3 N in a chain, ring closed by 3-0
   Molecule src;
   MoleculeBuilder(src).atom(6).atom(8).atom(6).atom(7).bond(0, 1).bond(1, 2).bond(2, 3).bond(3, 0).done();

   std::vector<int> flags = {1, 0, 1, 1};
   // Passes the atoms whose flag equals 1, here 0, 2 and 3. Atom 1 drops out and takes bonds 0-1
   // and 1-2 with it.
   Filter filter(flags.data(), Filter::EQUAL, 1);
   Molecule sub;
   Array<int> atom_list, mapping;
   sub.makeSubmolecule(src, filter, &atom_list, &mapping, 0);
   EXPECT_EQ(toVector(atom_list), (std::vector<int>{0, 2, 3}));
   EXPECT_EQ(toVector(mapping), (std::vector<int>{0, -1, 1, 2}));
   EXPECT_EQ(sub.edgeCount(), 2); // 2-3 and 3-0

   // the ring without its closure: exactly the listed bonds
   Molecule chain;
   Ints bonds({0, 1, 2});
   // All four atoms are copied, yet 3-0 must not appear: with a bond list, having both ends in the
   // copy is not enough for a bond to be made.
   chain.makeEdgeSubmolecule(src, Ints({0, 1, 2, 3}), bonds, &mapping, 0);
   EXPECT_EQ(chain.edgeCount(), 3);
   EXPECT_EQ(chain.findEdgeIndex(mapping[3], mapping[0]), -1);
   // Ring membership belongs to the copy, not to the source: the same bond lies in a four-membered
   // ring in src, but in a chain once the closure is gone.
   EXPECT_EQ(chain.getEdgeTopology(chain.findEdgeIndex(mapping[0], mapping[1])), EDGE_TOPOLOGY_CHAIN);

   // a submolecule starts from nothing, a merge adds
   chain.makeSubmolecule(src, Ints({1}), nullptr, 0);
   EXPECT_EQ(elements(chain), (std::vector<int>{8}));
   // The oxygen left by the call before keeps slot 0, so the four merged atoms start at 1 and the
   // mapping is shifted by one.
   chain.mergeWithMolecule(src, &mapping, 0);
   EXPECT_EQ(elements(chain), (std::vector<int>{8, 6, 8, 6, 7}));
   EXPECT_EQ(toVector(mapping), (std::vector<int>{1, 2, 3, 4}));
}

// Which drawing directions a copy takes: all of them only for a whole copy
// into an empty molecule; otherwise only the wedges at stereocentres the
// store carries over.
TEST(MoleculeCopy, BondDirectionRules)
{
   // 0 centre (1 F, 2 Cl, 3 Br, 4 C), 4-5, 5-6, and apart 7-8
   Molecule src;
   // Three directed bonds in three situations: UP at the stereocentre, DOWN in the same component
   // but at no centre, and EITHER in a separate component that the partial copies leave out.
   MoleculeBuilder(src).atom(6).atom(9).atom(17).atom(35).atom(6).atom(6).atom(6).atom(6).atom(6)
       .bond(0, 1, 1, UP).bond(0, 2).bond(0, 3).bond(0, 4).bond(4, 5, 1, DOWN).bond(5, 6).bond(7, 8, 1, EITHER)
       .done();
   tavrel_test::addStereocenter(src, 0, {1, 2, 3, 4});
   src.name.readString("src", true);
   // Bond indices in the order they were added above: 0-1 is 0, 4-5 is 4 and 7-8 is 6.
   const int b_centre = 0, b_plain = 4, b_apart = 6;

   // Gives the target a directed bond of its own, to show that a merge filters the incoming
   // directions without clearing those already there.
   auto twoAtomTarget = [](Molecule &dst) {
      MoleculeBuilder(dst).atom(6).atom(6).bond(0, 1, 1, EITHER).done();
   };

   // One way of copying, with the direction expected at the image of each of the three bonds. 0
   // means the bond came without its direction; -1, used for the apart bond, means it was not
   // copied at all.
   struct Row
   {
      const char *what;
      std::function<void(Molecule &, Molecule &, Array<int> &)> op;
      bool target_bond;
      int centre, plain, apart;
      const char *name;
   };
   const Row rows[] = {
       {"clone", [](Molecule &d, Molecule &s, Array<int> &m) { d.clone(s, nullptr, &m, 0); }, false, UP, DOWN,
        EITHER, "src"},
       {"strict subset",
        [](Molecule &d, Molecule &s, Array<int> &m) { d.makeSubmolecule(s, Ints({0, 1, 2, 3, 4, 5}), &m, 0); },
        false, UP, 0, -1, ""},
       {"every atom",
        [](Molecule &d, Molecule &s, Array<int> &m) {
           // Listing all nine atoms counts as a whole copy, so even the wedges at no centre come
           // along. The name does not: among these rows just the clone brings it.
           d.makeSubmolecule(s, Ints({0, 1, 2, 3, 4, 5, 6, 7, 8}), &m, 0);
        },
        false, UP, DOWN, EITHER, ""},
       {"whole molecule into a non-empty one",
        [&](Molecule &d, Molecule &s, Array<int> &m) {
           twoAtomTarget(d);
           d.mergeWithMolecule(s, &m, 0);
        },
        true, UP, 0, 0, ""},
       {"part into a non-empty one, totals equal",
        [&](Molecule &d, Molecule &s, Array<int> &m) {
           twoAtomTarget(d);
           // Seven listed atoms and six bonds join the target's two atoms and one bond, giving 9
           // and 7, the same totals as src. Equal totals afterwards must not be taken for a whole
           // copy: the DOWN of bond 4-5 still has to go.
           d.mergeWithSubmolecule(s, Ints({0, 1, 2, 3, 4, 5, 6}), nullptr, &m, 0);
           ASSERT_EQ(d.vertexCount(), s.vertexCount());
           ASSERT_EQ(d.edgeCount(), s.edgeCount());
        },
        true, UP, 0, -1, ""},
   };

   for (const Row &row : rows)
   {
      Molecule dst;
      Array<int> mapping;
      row.op(dst, src, mapping);
      // A failed ASSERT inside a row's lambda returns from that lambda alone, so the test has to
      // stop here by itself before it reads a mapping that may be unusable.
      if (::testing::Test::HasFatalFailure())
         return;

      // The wedge at the centre is expected in all rows because the centre itself is carried over
      // in all of them; the two are checked together.
      EXPECT_TRUE(dst.stereocenters.exists(mapping[0])) << row.what;
      EXPECT_EQ(dst.getBondDirection(imageBond(dst, src, mapping, b_centre)), row.centre) << row.what;
      EXPECT_EQ(dst.getBondDirection(imageBond(dst, src, mapping, b_plain)), row.plain) << row.what;
      int apart = imageBond(dst, src, mapping, b_apart);
      if (row.apart == -1)
      {
         EXPECT_EQ(apart, -1) << row.what;
      }
      else
      {
         EXPECT_EQ(dst.getBondDirection(apart), row.apart) << row.what;
      }
      if (row.target_bond)
      {
         EXPECT_EQ(dst.getBondDirection(dst.findEdgeIndex(0, 1)), EITHER) << row.what;
      }
      EXPECT_EQ(nameOf(dst), row.name) << row.what;
   }
}

TEST(MoleculeCopy, NewBondInAFreedSlotTakesNoStaleDirection)
{
   Molecule dst;
   MoleculeBuilder(dst).atom(6).atom(6).atom(6).bond(0, 1).bond(1, 2, 1, UP).done();
   // Frees slot 1, whose bond was drawn UP. The merge below puts its new bond into that slot.
   dst.removeBond(1);

   Molecule src;
   MoleculeBuilder(src).atom(8).atom(8).atom(8).bond(0, 1).bond(1, 2).done();
   Array<int> mapping;
   dst.mergeWithSubmolecule(src, Ints({0, 1}), nullptr, &mapping, 0);
   int bond = dst.findEdgeIndex(mapping[0], mapping[1]);
   // Must hold for the next check to mean something: in a fresh slot there would be no old
   // direction to inherit.
   ASSERT_EQ(bond, 1);
   EXPECT_EQ(dst.getBondDirection(bond), 0);
}

TEST(MoleculeCopy, Coordinates)
{
   // The flag have_xyz and the stored coordinates are checked separately, since a merge can change
   // one without the other.
   struct Row
   {
      const char *what;
      int target_atoms; // atoms at (7, 7, 7) in the target before the merge
      bool target_xyz, source_xyz;
      std::vector<int> listed;
      int flags;
      bool have_xyz;
      bool zeroed; // every atom at the origin afterwards
   };
   // In these rows the result is marked drawn when either side was. There are two exceptions: an
   // empty list into an empty target takes the source's flag, and with SKIP_XYZ the target keeps
   // its own flag while the coordinates of its atoms are zeroed too.
   const Row rows[] = {
       {"into empty, source drawn", 0, false, true, {0, 1}, 0, true, false},
       {"into empty, source not drawn", 0, false, false, {0, 1}, 0, false, false},
       {"into an empty one marked drawn", 0, true, false, {0, 1}, 0, true, false},
       {"into drawn, source not drawn", 1, true, false, {0, 1}, 0, true, false},
       {"into undrawn, source drawn", 1, false, true, {0, 1}, 0, true, false},
       {"nothing into empty takes the source's flag", 0, true, false, {}, 0, false, false},
       {"skip coordinates, drawn target", 2, true, true, {0, 1}, BaseMolecule::SKIP_XYZ, true, true},
       {"skip coordinates, undrawn target", 2, false, true, {0}, BaseMolecule::SKIP_XYZ, false, true},
   };
   for (const Row &row : rows)
   {
      Molecule src;
      MoleculeBuilder(src).atom(6).xyz(1, 2, 3).atom(8).xyz(4, 5, 6).bond(0, 1).done();
      // Set after building, so the atoms keep their coordinates even in the rows where the source
      // claims not to be drawn.
      src.have_xyz = row.source_xyz;

      Molecule dst;
      for (int i = 0; i < row.target_atoms; i++)
         dst.setAtomXyz(dst.addAtom(7), 7, 7, 7);
      dst.have_xyz = row.target_xyz;

      Array<int> mapping;
      dst.mergeWithSubmolecule(src, Ints(row.listed), nullptr, &mapping, row.flags);
      EXPECT_EQ(dst.have_xyz, row.have_xyz) << row.what;
      for (int i = dst.vertexBegin(); i != dst.vertexEnd(); i = dst.vertexNext(i))
      {
         const Vec3f &p = dst.getAtomXyz(i);
         if (row.zeroed)
         {
            EXPECT_TRUE(p.x == 0 && p.y == 0 && p.z == 0) << row.what << " atom " << i;
         }
      }
      // Keeps mapping[1] from being read in rows that do not list atom 1: the empty list, and the
      // last row, which lists atom 0 alone and is zeroed.
      if (!row.zeroed && !row.listed.empty())
      {
         // Holds even where the source is not marked drawn: the coordinates are copied regardless
         // of its flag.
         EXPECT_EQ(dst.getAtomXyz(mapping[1]).z, 6.0f) << row.what;
         if (row.target_atoms > 0)
         {
            EXPECT_EQ(dst.getAtomXyz(0).x, 7.0f) << row.what;
         }
      }
   }
}

TEST(MoleculeCopy, RSiteOrdersKeepTheirPositions)
{
   // R0 with attached atoms: order 1 -> C1, order 2 -> O2
   Molecule src;
   MoleculeBuilder(src).atom(RSITE_ATOM_NUMBER).rsiteBits(1).atom(6).atom(8).bond(0, 1).bond(0, 2).done();
   src.setRSiteAttachmentOrder(0, 1, 1);
   src.setRSiteAttachmentOrder(0, 2, 2);

   struct Row
   {
      std::vector<int> listed;
      int flags;
      int order1, order2; // source atoms expected at the orders, -1 none
   };
   // With atom 1 left out, O2 stays at order 2 and does not slide down to the free order 1.
   // Listing the atoms backwards changes their new indices but not the orders, and SKIP_RGROUPS
   // leaves both orders unset.
   const Row rows[] = {
       {{0, 2}, 0, -1, 2},
       {{0, 1, 2}, 0, 1, 2},
       {{2, 1, 0}, 0, 1, 2},
       {{0, 1, 2}, BaseMolecule::SKIP_RGROUPS, -1, -1},
   };
   for (const Row &row : rows)
   {
      Molecule dst;
      Array<int> mapping;
      dst.makeSubmolecule(src, Ints(row.listed), &mapping, row.flags);
      int r = mapping[0];
      // Turns a source atom of the table into its index in the copy; -1 passes through, as there
      // is nothing to look up.
      auto expect = [&](int source_atom) { return source_atom < 0 ? -1 : mapping[source_atom]; };
      EXPECT_EQ(dst.getRSiteAttachmentPointByOrder(r, 1), expect(row.order1)) << row.listed.size();
      EXPECT_EQ(dst.getRSiteAttachmentPointByOrder(r, 2), expect(row.order2)) << row.listed.size();
   }
}

TEST(MoleculeCopy, AttachmentPoints)
{
   // order 1: atom 0, order 3: atom 2
   Molecule src;
   MoleculeBuilder(src).atom(6).atom(6).atom(6).bond(0, 1).bond(1, 2).done();
   src.addAttachmentPoint(1, 0);
   // Order 2 is skipped on purpose, to show how a gap in the orders is counted and copied.
   src.addAttachmentPoint(3, 2);

   {
      Molecule dst;
      Array<int> mapping;
      dst.makeSubmolecule(src, Ints({0, 1}), &mapping, 0);
      // The point of order 3 sat on atom 2, which was not copied, so the count falls back to 1.
      EXPECT_EQ(dst.attachmentPointCount(), 1);
      EXPECT_EQ(dst.getAttachmentPoint(1, 0), mapping[0]);
   }
   {
      Molecule dst;
      Array<int> mapping;
      dst.makeSubmolecule(src, Ints({1, 2}), &mapping, 0);
      // The count is the highest order in use, not the number of points: one point is left, and
      // because it keeps order 3 the count is 3, with orders 1 and 2 reading as -1.
      EXPECT_EQ(dst.attachmentPointCount(), 3);
      EXPECT_EQ(dst.getAttachmentPoint(1, 0), -1);
      EXPECT_EQ(dst.getAttachmentPoint(2, 0), -1);
      EXPECT_EQ(dst.getAttachmentPoint(3, 0), mapping[2]);
   }

   struct Row
   {
      int flags;
      bool copied;
   };
   // Attachment points depend on more than their own flag: skipping stereocentres or coordinates
   // drops them too, while the cis-trans, R-group and component flags leave them in.
   const Row rows[] = {
       {0, true},
       {BaseMolecule::SKIP_CIS_TRANS, true},
       {BaseMolecule::SKIP_RGROUPS | BaseMolecule::SKIP_COMPONENTS, true},
       {BaseMolecule::SKIP_STEREOCENTERS, false},
       {BaseMolecule::SKIP_XYZ, false},
       {BaseMolecule::SKIP_ATTACHMENT_POINTS, false},
       {BaseMolecule::SKIP_ALL, false},
   };
   for (const Row &row : rows)
   {
      Molecule dst;
      dst.clone(src, nullptr, nullptr, row.flags);
      EXPECT_EQ(dst.attachmentPointCount(), row.copied ? 3 : 0) << row.flags;
   }
}

// A query copy with 0 carries the marks, stereo care, stereo, fixed atoms and
// component numbers; with SKIP_ALL only the trees and what the base copies.
TEST(MoleculeCopy, QuerySkipFlags)
{
   // F0-C1(=C2-Cl3) with a hole between, and C1 a centre over F0, C2, N5, H
   QueryMolecule src;
   QueryBuilder b(src);
   // The holes at atom 4 and in the bond list make the copy renumber N5 to 4. Stores that hold
   // atom or bond indices are right only if they were translated through the mapping, not copied
   // as they are.
   b.atom(9).xyz(-0.5f, 0.9f).atom(6).xyz(0, 0).atom(6).xyz(1, 0).atom(17).xyz(1.5f, 0.9f).holeAtom().atom(7, 1)
       .xyz(0, -1);
   b.bond(0, 1).bond(1, 2, 2).bond(2, 3).holeBond(3, 4).bond(1, 5).done();
   const int dbl = b.bondIdx(1);
   const int arom_bond = b.bondIdx(0);
   // The first two places belong to one end of the double bond and the last two to the other; -1
   // marks a place with no explicit atom. F0 and Cl3 are thus cis.
   const int subst[4] = {0, -1, 3, -1};
   src.cis_trans.add(dbl, subst, MoleculeCisTrans::CIS_PARITY);
   src.setBondStereoCare(dbl, true);
   src.aromaticity.setCanBeAromatic(arom_bond, true);
   tavrel_test::addStereocenter(src, 1, {0, 2, 5, -1});
   src.fixed_atoms.push(3);
   // Sized to 6 so that index 5, the highest atom, exists. The 2 put there must turn up at the new
   // index of N5.
   src.components.expandFill(6, 0);
   src.components[5] = 2;
   src.highlightAtom(5);

   struct Row
   {
      int flags;
      bool carried;
   };
   for (const Row &row : {Row{0, true}, Row{BaseMolecule::SKIP_ALL, false}})
   {
      QueryMolecule dst;
      Array<int> mapping;
      dst.clone(src, nullptr, &mapping, row.flags);
      SCOPED_TRACE(row.flags);

      for (int i = src.vertexBegin(); i != src.vertexEnd(); i = src.vertexNext(i))
      {
         Array<char> a, c;
         src.getAtomDescription(i, a);
         dst.getAtomDescription(mapping[i], c);
         // Query atoms are trees of conditions, so they are compared through their printed
         // descriptions instead of by element.
         EXPECT_EQ(std::string(a.data()), std::string(c.data())) << i;
      }
      int new_dbl = imageBond(dst, src, mapping, dbl);
      EXPECT_EQ(dst.getBondOrder(new_dbl), 2);
      // Highlighting is expected under both flag values, unlike the marks checked below.
      EXPECT_TRUE(dst.isAtomHighlighted(mapping[5]));

      EXPECT_EQ(dst.aromaticity.canBeAromatic(imageBond(dst, src, mapping, arom_bond)), row.carried);
      EXPECT_EQ(dst.cis_trans.getParity(new_dbl), row.carried ? MoleculeCisTrans::CIS_PARITY : 0);
      EXPECT_EQ(dst.bondStereoCare(new_dbl), row.carried);
      EXPECT_EQ(dst.stereocenters.exists(mapping[1]), row.carried);
      EXPECT_EQ(toVector(dst.fixed_atoms), row.carried ? std::vector<int>{mapping[3]} : std::vector<int>{});
      if (row.carried)
      {
         // Guards the indexing on the next line: a component array that was not carried over is
         // empty.
         ASSERT_GT(dst.components.size(), mapping[5]);
         EXPECT_EQ(dst.components[mapping[5]], 2);
      }
      else
      {
         EXPECT_EQ(dst.components.size(), 0);
      }
   }
}

// The stores are rebuilt after the concrete class has copied its atoms and
// bonds, and a merge into a molecule keeps the stereo it had.
TEST(MoleculeCopy, StereoAndWedgesSurviveAMergeIntoAMolecule)
{
   Molecule src;
   MoleculeBuilder b(src);
   // centre 0 (F1, Cl2, Br3, C4); F5-C6=C7-Cl8 drawn cis; allene C10(C9)=C11=C12(C13)
   b.atom(6).xyz(0, 0).atom(9).xyz(-1, 0).atom(17).xyz(0, 1).atom(35).xyz(1, 0).atom(6).xyz(0, -1);
   // F5 and Cl8 both lie above the line C6=C7, at y = 0.9 against 0, which is why building from
   // the coordinates must give cis.
   b.atom(9).xyz(4.5f, 0.9f).atom(6).xyz(5, 0).atom(6).xyz(6, 0).atom(17).xyz(6.5f, 0.9f);
   b.atom(6).xyz(9.5f, 0.87f).atom(6).xyz(10, 0).atom(6).xyz(11, 0).atom(6).xyz(12, 0).atom(6).xyz(12.5f, 0.87f);
   b.bond(0, 1, 1, UP).bond(0, 2).bond(0, 3).bond(0, 4);
   b.bond(5, 6).bond(6, 7, 2).bond(7, 8);
   b.bond(10, 9, 1, DOWN).bond(10, 11, 2).bond(11, 12, 2).bond(12, 13);
   b.done();
   tavrel_test::addStereocenter(src, 0, {1, 2, 3, 4});
   src.cis_trans.build(nullptr);
   const int dbl = b.bondIdx(5);
   ASSERT_EQ(src.cis_trans.getParity(dbl), MoleculeCisTrans::CIS_PARITY);
   // The allene is entered by hand: centre 11 between 10 and 12, with one explicit substituent at
   // each end and -1 for the other place.
   const int allene_subst[4] = {9, -1, 13, -1};
   src.allene_stereo.add(11, 10, 12, allene_subst, 1);

   // the target has a centre of its own at atom 0
   Molecule dst;
   // Four atoms here shift the source by four, so source atom 0 lands at 4 and an untranslated
   // index would point at the wrong atom.
   MoleculeBuilder(dst).atom(6).atom(9).atom(17).atom(35).bond(0, 1).bond(0, 2).bond(0, 3).done();
   tavrel_test::addStereocenter(dst, 0, {1, 2, 3, -1});

   Array<int> mapping;
   dst.mergeWithMolecule(src, &mapping, 0);

   EXPECT_TRUE(dst.stereocenters.exists(0));
   ASSERT_TRUE(dst.stereocenters.exists(mapping[0]));
   // the same configuration: equal once both have their smallest atom last
   int pyramid[4], expected[4];
   for (int k = 0; k < 4; k++)
   {
      pyramid[k] = dst.stereocenters.getPyramid(mapping[0])[k];
      // The source pyramid is renumbered before both are normalised, so the smallest atom is
      // chosen in the same numbering on both sides.
      expected[k] = mapping[src.stereocenters.getPyramid(0)[k]];
   }
   MoleculeStereocenters::moveMinimalToEnd(pyramid);
   MoleculeStereocenters::moveMinimalToEnd(expected);
   EXPECT_EQ(std::vector<int>(pyramid, pyramid + 4), std::vector<int>(expected, expected + 4));
   EXPECT_EQ(dst.getBondDirection(imageBond(dst, src, mapping, b.bondIdx(0))), UP);

   int new_dbl = imageBond(dst, src, mapping, dbl);
   EXPECT_EQ(dst.cis_trans.getParity(new_dbl), MoleculeCisTrans::CIS_PARITY);
   const int *subst = dst.cis_trans.getSubstituents(new_dbl);
   EXPECT_EQ(subst[0], mapping[5]);
   EXPECT_EQ(subst[2], mapping[8]);

   ASSERT_TRUE(dst.allene_stereo.isCenter(mapping[11]));
   int left, right, s[4], parity;
   dst.allene_stereo.getByAtomIdx(mapping[11], left, right, s, parity);
   EXPECT_EQ(left, mapping[10]);
   EXPECT_EQ(right, mapping[12]);
   EXPECT_EQ(s[0], mapping[9]);
   EXPECT_EQ(s[2], mapping[13]);
   EXPECT_EQ(parity, 1);
   // This wedge is at no stereocentre, but it belongs to an allene that was carried over, so it
   // survives the merge into a non-empty molecule.
   EXPECT_EQ(dst.getBondDirection(imageBond(dst, src, mapping, b.bondIdx(7))), DOWN);

   // without the stereo, the target's own centre goes too
   dst.mergeWithMolecule(src, &mapping, BaseMolecule::SKIP_STEREOCENTERS | BaseMolecule::SKIP_CIS_TRANS);
   // This merge appends a second copy of src and mapping now refers to that one. A size of 0 means
   // the centres from before it are gone as well. Neither flag covers allenes, so the new copy
   // still has its own.
   EXPECT_EQ(dst.stereocenters.size(), 0);
   EXPECT_EQ(dst.cis_trans.getParity(imageBond(dst, src, mapping, dbl)), 0);
   EXPECT_TRUE(dst.allene_stereo.isCenter(mapping[11]));
}

// --- removals -------------------------------------------------------------------

TEST(MoleculeRemoval, TrisubstitutedDoubleBondKeepsItsParityUnlessOnlyHydrogenRemains)
{
   struct Row
   {
      const char *what;
      int other; // the second substituent at the end that loses one
      bool keeps;
   };
   for (const Row &row : {Row{"heavy neighbour remains", 17, true}, Row{"only a hydrogen remains", 1, false}})
   {
      // F0(X1)C2=C3-Br4 with F0 cis to Br4
      Molecule mol;
      MoleculeBuilder b(mol);
      b.atom(9).xyz(-0.5f, 0.9f).atom(row.other).xyz(-0.5f, -0.9f).atom(6).xyz(0, 0).atom(6).xyz(1, 0)
          .atom(35).xyz(1.5f, 0.9f);
      b.bond(2, 0).bond(2, 1).bond(2, 3, 2).bond(3, 4).done();
      mol.cis_trans.build(nullptr);
      // The third bond added, C2=C3. The index stays valid after the removal, because removing an
      // atom does not renumber bonds.
      int dbl = b.bondIdx(2);
      ASSERT_EQ(mol.cis_trans.getParity(dbl), MoleculeCisTrans::CIS_PARITY) << row.what;

      // Atom 1 now stands alone for this end. It lies on the opposite side from F0, so the parity
      // turns from cis to trans; if it is a hydrogen, the bond loses its parity.
      mol.removeAtom(0);
      if (!row.keeps)
      {
         EXPECT_EQ(mol.cis_trans.getParity(dbl), 0) << row.what;
         continue;
      }
      // the same as the drawing without F0 tells
      Molecule fresh;
      // SKIP_CIS_TRANS leaves the updated parity out of the copy, so build has to find it from the
      // coordinates alone. Atoms 1 to 4 become 0 to 3, hence the double bond is 1-2 there.
      fresh.clone(mol, nullptr, nullptr, BaseMolecule::SKIP_CIS_TRANS);
      fresh.cis_trans.build(nullptr);
      EXPECT_EQ(mol.cis_trans.getParity(dbl), MoleculeCisTrans::TRANS_PARITY) << row.what;
      EXPECT_EQ(fresh.cis_trans.getParity(fresh.findEdgeIndex(1, 2)), MoleculeCisTrans::TRANS_PARITY) << row.what;
   }
}

TEST(MoleculeRemoval, KeptAtomsCountTheirHydrogens)
{
   // H0-C1-C2: C1 has two implicit hydrogens while H0 is there
   Molecule mol;
   MoleculeBuilder(mol).atom(1).atom(6).atom(6).bond(0, 1).bond(1, 2).done();
   // These reads come before the removal on purpose: they have the counts worked out while H0 is
   // present, so a value kept too long would show afterwards.
   ASSERT_EQ(mol.getImplicitH(1), 2);
   ASSERT_EQ(mol.getAtomTotalH(1), 3);
   ASSERT_EQ(mol.getImplicitH(2), 3);

   mol.removeAtom(0);
   // C1 loses an explicit hydrogen and gains an implicit one, 2 + 1 becoming 3 + 0, so the total
   // stays at 3.
   EXPECT_EQ(mol.getImplicitH(1), 3);
   EXPECT_EQ(mol.getAtomTotalH(1), 3);

   int cc = mol.findEdgeIndex(1, 2);
   mol.removeBond(cc);
   // Without the C-C bond both carbons stand alone and fill up to four hydrogens.
   EXPECT_EQ(mol.getImplicitH(1), 4);
   EXPECT_EQ(mol.getImplicitH(2), 4);
   EXPECT_EQ(mol.getAtomTotalH(2), 4);
   EXPECT_EQ(mol.getAtomConnectivity_noImplH(2), 0);
}

TEST(MoleculeRemoval, HighlightingGoesWithTheRemoved)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(6).atom(6).atom(6).bond(0, 1).bond(1, 2).bond(2, 3).done();
   tavrel_test::highlight(mol, {0, 1, 2, 3}, {0, 1, 2});

   std::vector<int> flags = {0, 0, 1, 0};
   Filter filter(flags.data(), Filter::EQUAL, 1);
   mol.removeAtoms(filter);
   // Asks about slots that are now free: atom 2 and its bonds 1-2 and 2-3 must not leave their
   // highlight behind for a later occupant.
   EXPECT_FALSE(mol.isAtomHighlighted(2));
   EXPECT_FALSE(mol.isBondHighlighted(1));
   EXPECT_FALSE(mol.isBondHighlighted(2));
   EXPECT_TRUE(mol.isBondHighlighted(0));
   EXPECT_EQ(mol.countHighlightedAtoms(), 3);

   mol.removeBond(0);
   EXPECT_FALSE(mol.isBondHighlighted(0));
   // Removing a bond clears its own highlight and leaves that of its ends.
   EXPECT_TRUE(mol.isAtomHighlighted(0));
}

// A removed atom leaves no trace in attachment points and R-site orders, so
// whatever atom takes its slot later starts clean; plain molecules and
// queries alike.
TEST(MoleculeRemoval, AttachmentsForgetRemovedAtoms)
{
   auto check = [](BaseMolecule &mol, int r, int a, int b, const char *what) {
      // R-site r attached to a (order 1) and b (order 2); a is an attachment
      // point of orders 1 and 2, listed twice in order 2; b of order 2
      mol.setRSiteAttachmentOrder(r, a, 1);
      mol.setRSiteAttachmentOrder(r, b, 2);
      mol.addAttachmentPoint(1, a);
      mol.addAttachmentPoint(2, a);
      mol.addAttachmentPoint(2, b);
      // Order 2 now reads a, b, a, so the removal has to take out both entries around b, not just
      // the first it finds.
      mol.addAttachmentPoint(2, a);

      mol.removeAtom(a);
      EXPECT_EQ(mol.getRSiteAttachmentPointByOrder(r, 1), -1) << what;
      // Removing the atom at order 1 leaves a gap; b is not moved up to fill it.
      EXPECT_EQ(mol.getRSiteAttachmentPointByOrder(r, 2), b) << what;
      Array<int> orders;
      mol.getAttachmentIndicesForAtom(a, orders);
      EXPECT_EQ(orders.size(), 0) << what;
      mol.getAttachmentIndicesForAtom(b, orders);
      EXPECT_EQ(toVector(orders), std::vector<int>{2}) << what;
      // Still 2, since b holds order 2 although order 1 has become empty.
      EXPECT_EQ(mol.attachmentPointCount(), 2) << what;

      // the R-site itself: its own orders go with it
      mol.removeAtom(r);
      EXPECT_EQ(mol.getRSiteAttachmentPointByOrder(r, 2), -1) << what;
   };

   Molecule mol;
   MoleculeBuilder(mol).atom(RSITE_ATOM_NUMBER).rsiteBits(2).atom(6).atom(6).bond(0, 1).bond(0, 2).done();
   check(mol, 0, 1, 2, "molecule");

   QueryMolecule query;
   // Atom 0 is a carbon here, not an R-site: the orders are kept for it all the same, so the same
   // checks apply.
   QueryBuilder(query).atom(6).atom(6).atom(6).bond(0, 1).bond(0, 2).done();
   check(query, 0, 1, 2, "query");
}

// --- rewiring -----------------------------------------------------------------

TEST(MoleculeFlip, NewBondTakesTheChemistryButNoWedge)
{
   // centre C0 over F1, Cl2, Br3 and C4 (wedged, double), and O5 free
   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(9).atom(17).atom(35).atom(6).atom(8)
       .bond(0, 1).bond(0, 2).bond(0, 3).bond(0, 4, 2, UP).done();
   // C4 is put first in the pyramid so that the place where its replacement appears can be
   // checked.
   tavrel_test::addStereocenter(mol, 0, {4, 1, 2, 3});
   int old_bond = mol.findEdgeIndex(0, 4);
   mol.highlightBond(old_bond);

   // Atom 0 keeps its end of the bond while the other end moves from C4 to O5.
   mol.flipBond(0, 4, 5);
   EXPECT_EQ(mol.findEdgeIndex(0, 4), -1);
   int new_bond = mol.findEdgeIndex(0, 5);
   ASSERT_NE(new_bond, -1);
   EXPECT_EQ(mol.getBondOrder(new_bond), 2);
   EXPECT_EQ(mol.getBondDirection(new_bond), 0);
   // O5 takes the very place of C4. The order of a pyramid carries the configuration, so another
   // place could turn the centre over.
   EXPECT_EQ(mol.stereocenters.getPyramid(0)[0], 5);

   // a bond that takes the old slot inherits nothing of the old bond
   int again = mol.addBond(4, 1, 1);
   // Confirms that the flip left the old slot free and that this bond took it; otherwise the two
   // checks below would prove nothing.
   ASSERT_EQ(again, old_bond);
   EXPECT_FALSE(mol.isBondHighlighted(again));
   EXPECT_EQ(mol.getBondDirection(again), 0);
}

// --- collapsing a multiple group ---------------------------------------------

TEST(MultipleGroupCollapse, ToTheFirstCopy)
{
   for (bool query : {false, true})
   {
      SCOPED_TRACE(query ? "query" : "molecule");
      // 0-1-2-3-4-5-6=7 with the group over 1..6 (two atoms, three copies)
      Molecule plain;
      QueryMolecule qmol;
      // Both branches are cast to the base because a conditional expression needs one common type,
      // and collapse takes the base class.
      BaseMolecule &mol = query ? (BaseMolecule &)qmol : (BaseMolecule &)plain;
      if (query)
      {
         QueryBuilder b(qmol);
         for (int i = 0; i < 8; i++)
            b.atom(6);
         // The last bond, 6=7, is double, so that the bond made in its place can be recognised by
         // its order.
         for (int i = 0; i < 7; i++)
            b.bond(i, i + 1, i == 6 ? 2 : 1);
         b.done();
      }
      else
      {
         MoleculeBuilder b(plain);
         for (int i = 0; i < 8; i++)
            b.atom(6);
         for (int i = 0; i < 7; i++)
            b.bond(i, i + 1, i == 6 ? 2 : 1);
         b.done();
      }
      int g = tavrel_test::addSGroup(mol.multiple_groups, {1, 2, 3, 4, 5, 6});
      BaseMolecule::MultipleGroup &mg = mol.multiple_groups.at(g);
      // Atoms 1 and 2 are the copy that stays; 3, 4 and 5, 6 are the repeats to be folded onto
      // them.
      mg.parent_atoms.push(1);
      mg.parent_atoms.push(2);
      mg.multiplier = 3;
      // Taken before the collapse, which removes atom 6 and this bond with it; the number is
      // needed to check the bond map.
      const int tail = mol.findEdgeIndex(6, 7);

      RedBlackMap<int, int> map_atom, map_bond_inv;
      BaseMolecule::MultipleGroup::collapse(mol, g, map_atom, map_bond_inv);

      EXPECT_EQ(liveAtoms(mol), (std::vector<int>{0, 1, 2, 7}));
      // Atom 6 folds onto 2, so its bond to the outside atom 7 is rebuilt as 2=7. The bonds
      // between copies go, leaving 0-1, 1-2 and 2-7.
      int new_bond = mol.findEdgeIndex(2, 7);
      ASSERT_NE(new_bond, -1);
      EXPECT_EQ(mol.getEdge(new_bond).begin, 2);
      EXPECT_EQ(mol.getBondOrder(new_bond), 2);
      EXPECT_EQ(mol.edgeCount(), 3);

      std::vector<std::pair<int, int>> atoms;
      for (int i = map_atom.begin(); i != map_atom.end(); i = map_atom.next(i))
         atoms.push_back({map_atom.key(i), map_atom.value(i)});
      // Group atoms map to the parent at the same place within a copy: 5 is fifth in the group,
      // first in its copy, so it goes to 1. Atoms that stay map to themselves.
      EXPECT_EQ(atoms, (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 1}, {4, 2}, {5, 1}, {6, 2}}));
      ASSERT_EQ(map_bond_inv.size(), 1);
      // This map runs from the new bond to the one it replaces, the reverse of map_atom's
      // direction.
      EXPECT_EQ(map_bond_inv.at(new_bond), tail);

      EXPECT_EQ(toVector(mol.multiple_groups.at(g).atoms), (std::vector<int>{1, 2}));
      EXPECT_EQ(mol.multiple_groups.at(g).multiplier, 3);
      // The group now lists two atoms but keeps its multiplier of 3, so it no longer reads as
      // three full copies and a second collapse is refused.
      EXPECT_EQ(errorOf([&] { BaseMolecule::MultipleGroup::collapse(mol, g, map_atom, map_bond_inv); }),
                "molecule: The group is already collapsed or invalid");
   }
}

TEST(MultipleGroupCollapse, SingleCopyAndConflictingMaps)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(6).atom(6).atom(6).bond(0, 1).bond(1, 2).bond(2, 3).done();

   int one = tavrel_test::addSGroup(mol.multiple_groups, {1, 2});
   mol.multiple_groups.at(one).parent_atoms.push(1);
   mol.multiple_groups.at(one).parent_atoms.push(2);
   RedBlackMap<int, int> map_atom, map_bond_inv;
   // All atoms of the group are its parents, so there is nothing to fold: atoms, bonds and the
   // group's list stay as they were, and no bond enters the map.
   BaseMolecule::MultipleGroup::collapse(mol, one, map_atom, map_bond_inv);
   EXPECT_EQ(mol.vertexCount(), 4);
   EXPECT_EQ(mol.edgeCount(), 3);
   EXPECT_EQ(map_bond_inv.size(), 0);
   EXPECT_EQ(toVector(mol.multiple_groups.at(one).atoms), (std::vector<int>{1, 2}));

   // atoms 1..2 as two copies of one atom, while an earlier collapse said 2 -> 3
   int two = tavrel_test::addSGroup(mol.multiple_groups, {1, 2});
   mol.multiple_groups.at(two).parent_atoms.push(1);
   mol.multiple_groups.at(two).multiplier = 2;
   // Fresh maps, so the clash can come only from the pair put in below: this collapse folds atom 2
   // onto 1, while the map already sends 2 to 3.
   RedBlackMap<int, int> conflicting, bonds;
   conflicting.insert(2, 3);
   EXPECT_EQ(errorOf([&] { BaseMolecule::MultipleGroup::collapse(mol, two, conflicting, bonds); }),
             "molecule: Invalid mapping in MultipleGroup::collapse");
}
