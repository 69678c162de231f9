// Query molecules: the molecule slots answered from the trees, hydrogen
// bounds and their cache, R-site bits, stereo care, the can-be-aromatic marks,
// the 3D feature store and the editing hooks.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "molecule/molecule_3d_constraints.h"
#include "molecule/molecule_arom.h"
#include "molecule/molecule_savers.h"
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

   // Neutral, non-radical element: what the hydrogen bounds need fixed.
   QA *plain(int z)
   {
      return op(QM::OP_AND, {el(z), leaf(QM::ATOM_CHARGE, 0), leaf(QM::ATOM_RADICAL, 0)});
   }

   // Reaches the protected editing hooks and side arrays.
   class TestQuery : public QueryMolecule
   {
   public:
      using QueryMolecule::_flipBond;
      using QueryMolecule::_mergeWithSubmolecule;
      using QueryMolecule::_postMergeWithSubmolecule;
      using QueryMolecule::_removeAtoms;
      using QueryMolecule::_removeBonds;

      // Counts the slots held, not the flags that are set: flagging bond 1 grows the array to 2,
      // and clearing that flag leaves it at 2.
      int stereoCareSize() const
      {
         return _bond_stereo_care.size();
      }
      // Zero means the whole cache was dropped, since asking for a bound is what fills it.
      int minHCacheSize() const
      {
         return _min_h.size();
      }
      // Looks at the raw slot because getAtom() throws on an empty one.
      bool hasAtomTree(int idx) const
      {
         return _atoms[idx] != nullptr;
      }
      bool hasBondTree(int idx) const
      {
         return _bonds[idx] != nullptr;
      }
      // Puts a tree into an empty slot without any of resetAtom's effects.
      void putTree(int idx, Atom *tree)
      {
         // The releaseAtom step below depends on this: going through resetAtom would drop the
         // cached bounds by itself, and the step would no longer show that the release does.
         _atoms.set(idx, tree);
      }
   };

   // Smallest feature the 3D store accepts. It carries type 1 and counts its own deletions, so a
   // test can tell that the store deletes each feature it holds exactly once.
   struct PointFeature : Molecule3dConstraints::Base
   {
      explicit PointFeature(int *destroyed_) : Base(1), destroyed(destroyed_)
      {
      }
      ~PointFeature() override
      {
         (*destroyed)++;
      }
      // Points at a counter owned by the test, which must still be alive when the feature is
      // deleted.
      int *destroyed;
   };
} // namespace

TEST(QueryMoleculeTest, SlotsOfAnOrAtom)
{
   QueryMolecule q;
   int a = q.addAtom(op(QM::OP_OR, {el(6), el(7)}));

   EXPECT_EQ(-1, q.getAtomNumber(a));
   // An open charge has its own marker because -1 is a real charge; the other slots below use -1
   // for "not fixed".
   EXPECT_EQ(BaseMolecule::CHARGE_UNKNOWN, q.getAtomCharge(a));
   EXPECT_EQ(-1, q.getAtomIsotope(a));
   EXPECT_EQ(-1, q.getAtomRadical(a));
   EXPECT_EQ(-1, q.getAtomAromaticity(a));
   EXPECT_EQ(-1, q.getExplicitValence(a));
   EXPECT_EQ(-1, q.getAtomSubstCount(a));
   EXPECT_EQ(-1, q.getAtomRingBondsCount(a));
   EXPECT_TRUE(q.possibleAtomNumber(a, 6));
   EXPECT_TRUE(q.possibleAtomNumber(a, 7));
   EXPECT_FALSE(q.possibleAtomNumber(a, 8));
   // Nothing in the tree limits the charge, so any value remains possible.
   EXPECT_TRUE(q.possibleAtomCharge(a, 3));
   EXPECT_TRUE(q.possibleAtomNumberAndCharge(a, 7, 1));
   // The element already rules this out: 8 is in neither branch, whatever the isotope.
   EXPECT_FALSE(q.possibleAtomNumberAndIsotope(a, 8, 16));
   EXPECT_TRUE(q.possibleNitrogenV5(a));
   int cn[] = {6, 7}, c[] = {6};
   // Every element the tree allows has to be in the list. {6, 7} covers both branches, while {6}
   // leaves out the nitrogen one.
   EXPECT_TRUE(q.atomNumberBelongs(a, cn, 2));
   EXPECT_FALSE(q.atomNumberBelongs(a, c, 1));
   EXPECT_FALSE(q.isPseudoAtom(a));
   EXPECT_FALSE(q.isRSite(a));

   EXPECT_EQ("molecule: getRSiteBits(): atom #0 is not an r-site", errorOf([&] { q.getRSiteBits(a); }));
   EXPECT_EQ("molecule: not implemented", errorOf([&] { q.getAtomValence(a); }));
   EXPECT_EQ("molecule: not implemented", errorOf([&] { q.isSaturatedAtom(a); }));
   EXPECT_EQ("molecule: getPseudoAtom() applied to something that is not a pseudo-atom",
             errorOf([&] { q.getPseudoAtom(a); }));
   EXPECT_EQ("molecule: Dearomatization not implemented", errorOf([&] { q.dearomatize(); }));
   EXPECT_EQ("molecule: casting to molecule is invalid", errorOf([&] { q.asMolecule(); }));
   EXPECT_TRUE(q.isQueryMolecule());
   EXPECT_EQ(&q, &q.asQueryMolecule());

   // neu() hands ownership to the caller and gives an empty molecule of the same kind, not a copy
   // of this one.
   std::unique_ptr<BaseMolecule> fresh(q.neu());
   EXPECT_TRUE(fresh->isQueryMolecule());
   EXPECT_EQ(0, fresh->vertexCount());
}

TEST(QueryMoleculeTest, SlotsOfFixedAtoms)
{
   QueryMolecule q;
   // Each leaf under the AND has a single value, so every slot has exactly one answer, in contrast
   // to the OR atom above.
   int a = q.addAtom(op(QM::OP_AND, {el(6), leaf(QM::ATOM_CHARGE, 0), leaf(QM::ATOM_ISOTOPE, 13),
                                     leaf(QM::ATOM_RADICAL, 2), leaf(QM::ATOM_AROMATIC, 1),
                                     leaf(QM::ATOM_VALENCE, 4), leaf(QM::ATOM_SUBSTITUENT_COUNT, 3),
                                     leaf(QM::ATOM_RING_BOND_COUNT, 2)}));
   EXPECT_EQ(6, q.getAtomNumber(a));
   EXPECT_EQ(0, q.getAtomCharge(a));
   EXPECT_EQ(13, q.getAtomIsotope(a));
   EXPECT_EQ(2, q.getAtomRadical(a));
   EXPECT_EQ(1, q.getAtomAromaticity(a));
   EXPECT_EQ(4, q.getExplicitValence(a));
   EXPECT_EQ(3, q.getAtomSubstCount(a));
   EXPECT_EQ(2, q.getAtomRingBondsCount(a));
   EXPECT_FALSE(q.possibleNitrogenV5(a));

   // the drawn ring-bond count answers when nothing else does
   int b = q.addAtom(op(QM::OP_AND, {el(6), leaf(QM::ATOM_RING_BONDS_DRAWN, 2)}));
   EXPECT_EQ(2, q.getAtomRingBondsCount(b));

   int p = q.addAtom(new QA(QM::ATOM_PSEUDO_LABEL, "Ph"));
   int p2 = q.addAtom(op(QM::OP_AND, {leaf(QM::ATOM_CHARGE, 0), new QA(QM::ATOM_PSEUDO_LABEL, "Xy")}));
   // A label counts only when it must hold: as the root or directly under an AND. Under an OR it
   // does not make a pseudo-atom, even as the only child.
   int p3 = q.addAtom(op(QM::OP_OR, {new QA(QM::ATOM_PSEUDO_LABEL, "Zz")}));
   EXPECT_TRUE(q.isPseudoAtom(p));
   EXPECT_STREQ("Ph", q.getPseudoAtom(p));
   EXPECT_TRUE(q.isPseudoAtom(p2));
   EXPECT_STREQ("Xy", q.getPseudoAtom(p2));
   EXPECT_FALSE(q.isPseudoAtom(p3));
}

TEST(QueryMoleculeTest, BondSlots)
{
   QueryMolecule q;
   for (int i = 0; i < 5; i++)
      q.addAtom(el(6));
   // a triangle 0-1-2 and a chain 2-3-4
   int r1 = q.addBond(0, 1, bop(QM::OP_AND, {order(1), new QB(QM::BOND_TOPOLOGY, EDGE_TOPOLOGY_CHAIN)}));
   q.addBond(1, 2, order(2));
   q.addBond(2, 0, order(1));
   int c1 = q.addBond(2, 3, bop(QM::OP_OR, {order(1), order(2)}));
   int c2 = q.addBond(3, 4, new QB(QM::BOND_TOPOLOGY, EDGE_TOPOLOGY_CHAIN));

   EXPECT_EQ(1, q.getBondOrder(r1));
   EXPECT_EQ(-1, q.getBondOrder(c1));
   // A bond tree with only a topology leaf fixes no order, so the order is open here and every
   // order stays possible below.
   EXPECT_EQ(-1, q.getBondOrder(c2));
   EXPECT_TRUE(q.possibleBondOrder(c1, 2));
   EXPECT_FALSE(q.possibleBondOrder(c1, 4));
   EXPECT_TRUE(q.possibleBondOrder(c2, 4));

   // the query's own ring wins over what the tree says
   EXPECT_EQ(EDGE_TOPOLOGY_RING, q.getBondTopology(r1));
   // Lying outside the query's rings does not make a bond a chain bond. Without a topology leaf
   // the answer stays open.
   EXPECT_EQ(-1, q.getBondTopology(c1));
   EXPECT_EQ(EDGE_TOPOLOGY_CHAIN, q.getBondTopology(c2));

   EXPECT_EQ("array: invalid index 9 (size=5)", errorOf([&] { q.getBond(9); }));
   EXPECT_EQ("array: invalid index -1 (size=5)", errorOf([&] { q.getBondOrder(-1); }));
}

TEST(QueryMoleculeTest, MinimumHydrogens)
{
   TestQuery q;
   int c = q.addAtom(el(6));
   int h = q.addAtom(el(1));
   int x = q.addAtom(op(QM::OP_OR, {el(1), el(6)}));
   q.addBond(c, h, order(1));
   q.addBond(c, x, order(1));

   // only surely-hydrogen neighbours count
   EXPECT_EQ(1, q.getAtomMinH(c));

   // an H-count constraint wins whatever the neighbours, also inside nested ANDs
   int fixed = q.addAtom(op(QM::OP_AND, {el(6), op(QM::OP_AND, {leaf(QM::ATOM_CHARGE, 0), leaf(QM::ATOM_H_COUNT, 2)})}));
   q.addBond(fixed, q.addAtom(el(1)), order(1));
   // The constraint gives 2 and the one hydrogen neighbour would give 1. The constraint replaces
   // the neighbour count and is not added to it.
   EXPECT_EQ(2, q.getAtomMinH(fixed));

   // the value is cached: a silent edit of the neighbour's tree is not seen...
   q.getAtom(h).value_min = q.getAtom(h).value_max = 6;
   EXPECT_EQ(1, q.getAtomMinH(c));
   // ...until the atom is invalidated
   q.invalidateAtom(c, 0);
   EXPECT_EQ(0, q.getAtomMinH(c));

   // every tree change that a bound can depend on drops the whole cache
   struct Step
   {
      const char *name;
      // A plain function pointer, so the lambdas cannot capture anything. The neighbour's index is
      // passed in, while the centre and its bond to the neighbour are written as index 0. Each
      // edit must leave the centre with a bound of 1.
      void (*edit)(TestQuery &, int h);
   } steps[] = {
       {"resetAtom", [](TestQuery &m, int a) { m.resetAtom(a, el(1)); }},
       {"releaseAtom",
        [](TestQuery &m, int a) {
           // The tree is changed while detached and put back silently, so the new bound shows only
           // if the release itself dropped the cached one.
           QA *t = m.releaseAtom(a);
           t->value_min = t->value_max = 1;
           m.putTree(a, t);
        }},
       {"resetBond",
        [](TestQuery &m, int a) {
           // This edit in place goes unnoticed, as shown above. It is the reset of the bond that
           // has to make it visible.
           m.getAtom(a).value_min = m.getAtom(a).value_max = 1;
           m.resetBond(0, order(1));
        }},
       {"removeBonds",
        [](TestQuery &m, int a) {
           m.getAtom(a).value_min = m.getAtom(a).value_max = 1;
           // Even an empty list of bonds must drop the cache.
           Array<int> none;
           m._removeBonds(none);
        }},
       // the atom's own one-atom fragment becomes a plain H-count leaf
       {"optimize",
        [](TestQuery &m, int) {
           QueryMolecule *f = new QueryMolecule();
           f->addAtom(leaf(QM::ATOM_H_COUNT, 1));
           m.resetAtom(0, new QA(QM::ATOM_FRAGMENT, f));
           // The H count inside the fragment is not looked at yet, so the bound is 0. This call
           // also caches that 0, which optimize() then has to discard when it inlines the leaf.
           EXPECT_EQ(0, m.getAtomMinH(0));
           m.optimize();
        }},
   };
   for (auto &s : steps)
   {
      // Back to a bound of 0 before each step: the centre loses whatever tree the last step gave
      // it and the neighbour turns to carbon. The check that follows also caches the 0, so a step
      // that fails to drop it is caught.
      q.resetAtom(c, el(6));
      q.resetAtom(h, el(6));
      EXPECT_EQ(0, q.getAtomMinH(c)) << s.name;
      s.edit(q, h);
      EXPECT_EQ(1, q.getAtomMinH(c)) << s.name;
   }

   q.clear();
   EXPECT_EQ(0, q.minHCacheSize());
}

// A stereocentre drawn with three neighbours needs a fourth one. For carbon, silicon and N+ this
// is a sure hydrogen and the bound is 1. Neutral or open-charge nitrogen and phosphorus may be
// centres with three neighbours, so nothing is added for them.
TEST(QueryMoleculeTest, MinimumHydrogensOfStereocentres)
{
   struct Case
   {
      const char *name;
      QA *center;
      int neighbours;
      int min_h;
   } cases[] = {
       {"carbon", el(6), 3, 1},
       {"silicon", el(14), 3, 1},
       {"ammonium", op(QM::OP_AND, {el(7), leaf(QM::ATOM_CHARGE, 1)}), 3, 1},
       {"neutral nitrogen", op(QM::OP_AND, {el(7), leaf(QM::ATOM_CHARGE, 0)}), 3, 0},
       {"nitrogen, charge open", el(7), 3, 0},
       {"phosphorus", el(15), 3, 0},
       {"four-connected carbon", el(6), 4, 0},
   };
   for (auto &cs : cases)
   {
      QueryMolecule q;
      int center = q.addAtom(cs.center);
      // Places without a neighbour stay -1: three neighbours give {1, 2, 3, -1}, four give {1, 2,
      // 3, 4}.
      int pyramid[4] = {-1, -1, -1, -1};
      for (int i = 0; i < cs.neighbours; i++)
      {
         // Oxygen neighbours can never be counted as hydrogens, so a bound above 0 comes from the
         // stereocentre alone.
         int n = q.addAtom(el(8));
         q.addBond(center, n, order(1));
         pyramid[i] = n;
      }
      // Added before the first getAtomMinH() call, so no bound cached without the centre can be
      // returned.
      q.stereocenters.add(center, MoleculeStereocenters::STEREO_TYPE_ABS, 0, pyramid);
      EXPECT_EQ(cs.min_h, q.getAtomMinH(center)) << cs.name;
   }
}

TEST(QueryMoleculeTest, MaximumAndTotalHydrogens)
{
   struct Case
   {
      const char *name;
      QA *center;
      std::vector<QB *> bonds;     // one neighbour carbon per bond
      std::vector<QA *> neighbours; // trees of the neighbours, carbon when missing
      // Valence left after the lowest order each bond allows, plus the neighbours that may be
      // hydrogen. Methyl gives 4 - 1 = 3; a single-or-double bond also takes 1 and leaves 3; with
      // a hydrogen-or-carbon neighbour it is 3 + 1 = 4. An open charge takes the most generous
      // case, so O or O+ gives 3. It is -1 when the element is not fixed.
      int max_h;
      // Known only when the count cannot vary: a stated H count, or a maximum of 0 as for the
      // quaternary carbon, 4 - 4 = 0. Methyl may have 0 to 3 hydrogens, so its total is -1.
      int total_h;
   } cases[] = {
       {"methyl", plain(6), {order(1)}, {}, 3, -1},
       {"methylene =", plain(6), {order(2)}, {}, 2, -1},
       {"single or double counts one", plain(6), {bop(QM::OP_OR, {order(1), order(2)})}, {}, 3, -1},
       {"aromatic counts one", plain(6), {order(4)}, {}, 3, -1},
       {"stated valence", op(QM::OP_AND, {plain(6), leaf(QM::ATOM_VALENCE, 4)}), {order(2)}, {}, 2, -1},
       {"neighbour may be hydrogen", plain(6), {order(1)}, {op(QM::OP_OR, {el(1), el(6)})}, 4, -1},
       {"oxygen or oxonium", op(QM::OP_AND, {el(8), new QA(QM::ATOM_CHARGE, 0, 1), leaf(QM::ATOM_RADICAL, 0)}), {}, {}, 3, -1},
       {"sure H count", op(QM::OP_AND, {el(6), leaf(QM::ATOM_H_COUNT, 2)}), {order(1)}, {el(1)}, 2, 2},
       {"no fixed element", op(QM::OP_OR, {el(6), el(7)}), {order(1)}, {}, -1, -1},
       {"quaternary carbon", plain(6), {order(1), order(1), order(1), order(1)}, {}, 0, 0},
   };
   for (auto &cs : cases)
   {
      QueryMolecule q;
      int center = q.addAtom(cs.center);
      for (size_t i = 0; i < cs.bonds.size(); i++)
      {
         // A case lists neighbour trees only where they matter; bonds beyond the list get a
         // carbon.
         int n = q.addAtom(i < cs.neighbours.size() ? cs.neighbours[i] : el(6));
         q.addBond(center, n, cs.bonds[i]);
      }
      EXPECT_EQ(cs.max_h, q.getAtomMaxH(center)) << cs.name;
      EXPECT_EQ(cs.total_h, q.getAtomTotalH(center)) << cs.name;
   }
}

TEST(QueryMoleculeTest, RSites)
{
   QueryMolecule q;
   // Zero bits still make an R-site, one that has no R-group allowed on it yet.
   int r = q.addAtom(leaf(QM::ATOM_RSITE, 0));
   EXPECT_TRUE(q.isRSite(r));
   q.allowRGroupOnRSite(r, 1);
   q.allowRGroupOnRSite(r, 32);
   // Group n is bit n - 1, so groups 1 and 32 set the lowest and the highest bit. The highest is
   // the sign bit of an int, which makes the returned value negative.
   EXPECT_EQ((int)0x80000001u, q.getRSiteBits(r));
   Array<int> groups;
   q.getAllowedRGroups(r, groups);
   EXPECT_EQ((std::vector<int>{1, 32}), tavrel_test::toVector(groups));

   // Only 1 to 32 have a bit in the 32-bit mask, so both neighbours of that range are refused.
   for (int bad : {0, 33, -1})
      EXPECT_EQ("molecule: allowRGroupOnRSite(): rgroup number " + std::to_string(bad) + " is invalid",
                errorOf([&] { q.allowRGroupOnRSite(r, bad); }));

   int r2 = q.addAtom(op(QM::OP_AND, {leaf(QM::ATOM_RSITE, 4), leaf(QM::ATOM_CHARGE, 0), leaf(QM::ATOM_RSITE, 4)}));
   // Group 2 is bit value 2, so 4 becomes 4 | 2 = 6. Every R-site leaf under the AND has to get
   // it, at both ends of its range, and the charge leaf between them must stay at 0.
   q.allowRGroupOnRSite(r2, 2);
   EXPECT_EQ(6, q.getAtom(r2).child(0)->value_min);
   EXPECT_EQ(6, q.getAtom(r2).child(2)->value_max);
   EXPECT_EQ(0, q.getAtom(r2).child(1)->value_min);
   EXPECT_EQ(6, q.getRSiteBits(r2));

   int c = q.addAtom(el(6));
   EXPECT_EQ("molecule: allowRGroupOnRSite(): atom #2 does not seem to be an r-site",
             errorOf([&] { q.allowRGroupOnRSite(c, 1); }));
   // A refused call leaves the tree as it was. Adding the bit of group 1 to the carbon leaf would
   // have turned its 6 into 7.
   EXPECT_EQ(6, q.getAtom(c).value_min);
   EXPECT_EQ(6, q.getAtom(c).value_max);

   // an R-site whose bits the tree does not fix is no R-site
   int open = q.addAtom(op(QM::OP_OR, {leaf(QM::ATOM_RSITE, 1), leaf(QM::ATOM_RSITE, 2)}));
   EXPECT_FALSE(q.isRSite(open));
}

TEST(QueryMoleculeTest, StereoCare)
{
   TestQuery q;
   for (int i = 0; i < 4; i++)
      q.addAtom(el(6));
   int b0 = q.addBond(0, 1, order(1));
   int b1 = q.addBond(1, 2, order(2));
   q.addBond(2, 3, order(1));

   EXPECT_FALSE(q.bondStereoCare(b1));
   q.setBondStereoCare(b1, false);
   // Clearing a flag that was never set does not grow the array.
   EXPECT_EQ(0, q.stereoCareSize());

   // Setting the flag checks nothing; the cis-trans requirement applies when a set flag is read.
   // The flag may therefore be given before the parity.
   q.setBondStereoCare(b1, true);
   EXPECT_EQ("molecule: bond #1 has stereo-care flag, but is not cis-trans bond",
             errorOf([&] { q.bondStereoCare(b1); }));
   q.cis_trans.setParity(b1, MoleculeCisTrans::CIS_PARITY);
   EXPECT_TRUE(q.bondStereoCare(b1));
   // Bond 0 has a slot with no flag in it and 57 lies past the end of the array. Both read as
   // unflagged.
   EXPECT_FALSE(q.bondStereoCare(b0));
   EXPECT_FALSE(q.bondStereoCare(57));

   q.setBondStereoCare(b1, false);
   EXPECT_FALSE(q.bondStereoCare(b1));
   EXPECT_EQ(2, q.stereoCareSize());
}

TEST(QueryMoleculeTest, NewBondsStartUnmarked)
{
   QueryMolecule q;
   q.addAtom(el(6));
   q.addAtom(el(6));
   // marks left at indices that new bonds are about to take
   q.aromaticity.setCanBeAromatic(1, true);
   q.setBondStereoCare(1, true);
   q.addBond(0, 1, order(1));
   q.addAtom(el(6));
   int b = q.addBond(1, 2, order(1));
   ASSERT_EQ(1, b);
   EXPECT_FALSE(q.aromaticity.canBeAromatic(b));
   // A leftover flag would make this call throw, because the new bond has no cis-trans parity.
   EXPECT_FALSE(q.bondStereoCare(b));
}

TEST(QueryMoleculeTest, TreeOwnership)
{
   QueryMolecule q;
   int a = q.addAtom(el(6));
   // The caller now owns the tree. The atom stays in the graph with an empty slot, and reading it
   // throws until resetAtom() gives a tree back.
   QA *tree = q.releaseAtom(a);
   EXPECT_EQ("molecule: atom #0 has no query tree", errorOf([&] { q.getAtom(a); }));
   q.resetAtom(a, tree);
   EXPECT_EQ(6, q.getAtomNumber(a));
   EXPECT_EQ("array: invalid index 3 (size=1)", errorOf([&] { q.resetAtom(3, el(7)); }));

   q.addAtom(el(8));
   int b = q.addBond(0, 1, order(1));
   QB *bt = q.releaseBond(b);
   EXPECT_EQ("molecule: bond #0 has no query tree", errorOf([&] { q.getBondOrder(b); }));
   q.resetBond(b, bt);
   EXPECT_EQ(1, q.getBondOrder(b));
   EXPECT_EQ("array: invalid index 4 (size=1)", errorOf([&] { q.releaseBond(4); }));
}

TEST(QueryMoleculeTest, ClearEmptiesEverything)
{
   TestQuery q;
   q.addAtom(el(6));
   q.addAtom(el(8));
   q.addBond(0, 1, order(2));
   q.aromaticity.setCanBeAromatic(0, true);
   q.fixed_atoms.push(0);
   q.components.push(1);
   q.fragment_smarts.readString("C=O", true);
   q.setBondStereoCare(0, true);
   int destroyed = 0;
   q.spatial_constraints.add(new PointFeature(&destroyed));
   // Fills the cache so that clear() has something to drop.
   q.getAtomMinH(0);

   q.clear();
   EXPECT_EQ(0, q.vertexCount());
   EXPECT_EQ(0, q.edgeCount());
   EXPECT_FALSE(q.aromaticity.canBeAromatic(0));
   EXPECT_EQ(0, q.fixed_atoms.size());
   EXPECT_EQ(0, q.components.size());
   EXPECT_EQ(0, q.fragment_smarts.size());
   EXPECT_EQ(0, q.stereoCareSize());
   EXPECT_EQ(0, q.minHCacheSize());
   EXPECT_EQ(1, destroyed);
   EXPECT_EQ(q.spatial_constraints.begin(), q.spatial_constraints.end());

   // the cleared molecule is reusable
   EXPECT_EQ(0, q.addAtom(el(7)));
   EXPECT_EQ(7, q.getAtomNumber(0));
}

TEST(QueryMoleculeTest, AromaticityMarks)
{
   QueryMoleculeAromaticity marks;
   EXPECT_FALSE(marks.canBeAromatic(0));
   EXPECT_FALSE(marks.canBeAromatic(1000));
   // Writing false past the end stores nothing. The size of 4 reported below comes from marking
   // index 3 alone.
   marks.setCanBeAromatic(1000, false);
   marks.setCanBeAromatic(3, true);
   EXPECT_TRUE(marks.canBeAromatic(3));
   EXPECT_FALSE(marks.canBeAromatic(2));
   marks.setCanBeAromatic(3, false);
   EXPECT_FALSE(marks.canBeAromatic(3));
   // Reads past the end answer false, but a negative index is still an error.
   EXPECT_EQ("array: invalid index -1 (size=4)", errorOf([&] { marks.canBeAromatic(-1); }));
   marks.setCanBeAromatic(5, true);
   marks.clear();
   EXPECT_FALSE(marks.canBeAromatic(5));
}

TEST(QueryMoleculeTest, ThreeDFeatureStore)
{
   QueryMolecule q;
   int destroyed = 0;
   q.spatial_constraints.add(new PointFeature(&destroyed));
   q.spatial_constraints.add(new PointFeature(&destroyed));
   EXPECT_EQ(2, q.spatial_constraints.end());
   EXPECT_EQ(1, q.spatial_constraints.at(1).type);
   EXPECT_EQ("array: invalid index 2 (size=2)", errorOf([&] { q.spatial_constraints.at(2); }));
   // The counter is declared after q and dies first, so the features must be deleted here and not
   // by q's destructor.
   q.spatial_constraints.clear();
   EXPECT_EQ(2, destroyed);
   EXPECT_EQ(0, q.spatial_constraints.end());

   // the molecule deletes what it still holds
   {
      QueryMolecule q2;
      q2.spatial_constraints.add(new PointFeature(&destroyed));
   }
   EXPECT_EQ(3, destroyed);
}

TEST(QueryMoleculeTest, OptimizeInlinesFragmentsOfEveryAtom)
{
   QueryMolecule q;
   QueryMolecule *f = new QueryMolecule();
   f->addAtom(op(QM::OP_AND, {el(7), leaf(QM::ATOM_CHARGE, 1)}));
   int a = q.addAtom(op(QM::OP_AND, {new QA(QM::ATOM_FRAGMENT, f), leaf(QM::ATOM_H_COUNT, 1)}));
   // The element is found through the fragment even before it is inlined.
   EXPECT_EQ(7, q.getAtomNumber(a));
   q.optimize();
   Array<char> text;
   q.getAtomDescription(a, text);
   // The fragment's tree replaces its leaf as a nested AND, hence the inner brackets; it is not
   // flattened into the outer one.
   EXPECT_STREQ("[(N;+1);H1]", text.data());
}

// ---------------------------------------------------------------------------
// Editing hooks, called the way the base's edits call them

TEST(QueryMoleculeHooksTest, RemovingBondsAndAtoms)
{
   TestQuery q;
   for (int i = 0; i < 4; i++)
      q.addAtom(el(6 + i));
   q.addBond(0, 1, order(1));
   q.addBond(1, 2, order(2));
   q.addBond(2, 3, order(1));
   // Orders 1 and 2 both point at atom 3 alone, so removing that atom leaves no order with an
   // atom.
   q.addAttachmentPoint(1, 3);
   q.addAttachmentPoint(2, 3);
   q.setRSiteAttachmentOrder(3, 2, 0);
   // Fills the cache, so the size of 0 after the bond removal means something.
   q.getAtomMinH(0);

   Array<int> bonds;
   bonds.push(0);
   q._removeBonds(bonds);
   EXPECT_FALSE(q.hasBondTree(0));
   EXPECT_EQ(0, q.minHCacheSize());

   // atom 3 is the only attachment point of every order
   Array<int> atoms;
   atoms.push(3);
   // Old index to new index, with -1 for the removed atom.
   int mapping[4] = {0, 1, 2, -1};
   q._removeAtoms(atoms, mapping);
   EXPECT_FALSE(q.hasAtomTree(3));
   EXPECT_TRUE(q.hasAtomTree(2));
   // Bond 2 joins atoms 2 and 3 and loses its tree along with atom 3, though it was not listed.
   // Bond 1 touches only kept atoms.
   EXPECT_FALSE(q.hasBondTree(2));
   EXPECT_TRUE(q.hasBondTree(1));
   EXPECT_EQ(0, q.attachmentPointCount());
   EXPECT_EQ(-1, q.getRSiteAttachmentPointByOrder(3, 0));

   EXPECT_EQ("array: invalid index 7 (size=3)", errorOf([&] {
                Array<int> bad;
                bad.push(7);
                q._removeBonds(bad);
             }));
}

TEST(QueryMoleculeHooksTest, AttachmentPointsSurviveWhileAnOrderHasAnAtom)
{
   TestQuery q;
   for (int i = 0; i < 3; i++)
      q.addAtom(el(6));
   q.addAttachmentPoint(1, 0);
   q.addAttachmentPoint(2, 1);
   Array<int> atoms;
   atoms.push(0);
   int mapping[3] = {-1, 1, 2};
   q._removeAtoms(atoms, mapping);
   // Order 2 still has atom 1, so the count stays 2. Order 1 is left empty and order 2 is not
   // renumbered.
   EXPECT_EQ(2, q.attachmentPointCount());
   EXPECT_EQ(-1, q.getAttachmentPoint(1, 0));
   EXPECT_EQ(1, q.getAttachmentPoint(2, 0));
}

TEST(QueryMoleculeHooksTest, FlipMovesTheTreeAndMarks)
{
   TestQuery q;
   for (int i = 0; i < 3; i++)
      q.addAtom(el(6));
   int old_bond = q.addBond(0, 1, bop(QM::OP_OR, {order(1), order(4)}));
   q.aromaticity.setCanBeAromatic(old_bond, true);

   // Moves the end of bond 0-1 from atom 1 to atom 2. The hook adds the new edge itself, and its
   // index has to be looked up.
   q._flipBond(0, 1, 2);
   int new_bond = q.findEdgeIndex(0, 2);
   ASSERT_GE(new_bond, 0);
   // The tree is moved, not copied: the old slot is empty and the new bond answers with the same
   // single-or-aromatic choice.
   EXPECT_FALSE(q.hasBondTree(old_bond));
   EXPECT_TRUE(q.possibleBondOrder(new_bond, 4));
   EXPECT_FALSE(q.possibleBondOrder(new_bond, 2));
   EXPECT_TRUE(q.aromaticity.canBeAromatic(new_bond));
   EXPECT_FALSE(q.bondStereoCare(new_bond));
}

TEST(QueryMoleculeHooksTest, MergeCopiesWhatTheFlagsAllow)
{
   // source: N(+1)=C-O in component 2, with marks on every kind of data
   TestQuery src;
   src.addAtom(op(QM::OP_AND, {el(7), leaf(QM::ATOM_CHARGE, 1)}));
   src.addAtom(el(6));
   src.addAtom(el(8));
   src.addAtom(el(9));
   int db = src.addBond(0, 1, order(2));
   src.addBond(1, 2, order(1));
   src.aromaticity.setCanBeAromatic(db, true);
   src.cis_trans.setParity(db, MoleculeCisTrans::TRANS_PARITY);
   src.setBondStereoCare(db, true);
   src.fixed_atoms.push(2);
   // Atom 3 is fixed too but is not merged below, so it must not appear among the fixed atoms of
   // the result.
   src.fixed_atoms.push(3);
   src.components.expandFill(3, 2);

   struct Case
   {
      int flags;
      bool marks;
   } cases[] = {{0, true}, {BaseMolecule::SKIP_ALL, false}};
   for (auto &c : cases)
   {
      TestQuery dst;
      dst.addAtom(el(6));
      Array<int> vertices, mapping;
      vertices.push(0);
      vertices.push(1);
      vertices.push(2);
      // The graph part has to run first: it creates the vertices and edges and fills the mapping
      // the hooks read. The target already has one atom, so source atoms 0, 1, 2 become 1, 2, 3.
      dst.Graph::_mergeWithSubgraph(src, vertices, nullptr, &mapping, nullptr);
      dst._mergeWithSubmolecule(src, vertices, nullptr, mapping, c.flags);
      // The hooks are called directly, so the parity is set by hand between them. A copied
      // stereo-care flag could not be read on a bond without one.
      dst.cis_trans.setParity(dst.findEdgeIndex(1, 2), c.marks ? MoleculeCisTrans::TRANS_PARITY : 0);
      dst._postMergeWithSubmolecule(src, vertices, nullptr, mapping, c.flags);

      int nb = dst.findEdgeIndex(1, 2);
      ASSERT_GE(nb, 0);
      EXPECT_EQ(7, dst.getAtomNumber(1)) << c.flags;
      EXPECT_EQ(1, dst.getAtomCharge(1)) << c.flags;
      EXPECT_EQ(8, dst.getAtomNumber(3)) << c.flags;
      EXPECT_EQ(2, dst.getBondOrder(nb)) << c.flags;
      // Each molecule owns its trees, so sharing one would delete it twice.
      EXPECT_NE(&src.getAtom(0), &dst.getAtom(1)) << "trees are copies";

      EXPECT_EQ(c.marks, dst.aromaticity.canBeAromatic(nb)) << c.flags;
      EXPECT_EQ(c.marks, dst.bondStereoCare(nb)) << c.flags;
      // Source atom 2 is 3 in the target; source atom 3 was not taken and drops out.
      std::vector<int> fixed = c.marks ? std::vector<int>{3} : std::vector<int>{};
      EXPECT_EQ(fixed, tavrel_test::toVector(dst.fixed_atoms)) << c.flags;
      // The target's own atom had no component and is filled with 0 ahead of the three copied 2s.
      // With the skip flags the array is not touched at all.
      std::vector<int> comps = c.marks ? std::vector<int>{0, 2, 2, 2} : std::vector<int>{};
      EXPECT_EQ(comps, tavrel_test::toVector(dst.components)) << c.flags;
   }
}

TEST(QueryMoleculeHooksTest, MergeWithABondList)
{
   TestQuery src;
   for (int i = 0; i < 3; i++)
      src.addAtom(el(6));
   src.addBond(0, 1, order(1));
   int b = src.addBond(1, 2, order(3));

   TestQuery dst;
   Array<int> vertices, edges, mapping;
   vertices.push(1);
   vertices.push(2);
   edges.push(b);
   dst.Graph::_mergeWithSubgraph(src, vertices, &edges, &mapping, nullptr);
   dst._mergeWithSubmolecule(src, vertices, &edges, mapping, 0);
   // Only the listed bond comes over. Source atoms 1 and 2 become 0 and 1, so the triple bond is
   // found between those.
   EXPECT_EQ(1, dst.edgeCount());
   EXPECT_EQ(3, dst.getBondOrder(dst.findEdgeIndex(0, 1)));

   // a listed bond whose end was not taken
   TestQuery dst2;
   Array<int> e0, map2;
   e0.push(0);
   map2.expandFill(3, -1);
   // Bond 0 joins source atoms 0 and 1, and only atom 1 gets a place in the target. Its other end
   // maps to -1, which the hook reports as an error.
   map2[1] = dst2.addAtom(el(6));
   EXPECT_EQ("molecule: _mergeWithSubmolecule: internal",
             errorOf([&] { dst2._mergeWithSubmolecule(src, Array<int>(), &e0, map2, 0); }));
}

TEST(QueryMoleculeTest, WriterHydrogenCount)
{
   struct Case
   {
      const char *name;
      QA *tree;
      // The count is -1 unless exactly one H leaf, not negated, is found. Its lower end is used,
      // so 1 to 3 gives 1. Pseudo-atoms and R-sites give -1 even with such a leaf.
      int hcount;
   } cases[] = {
       {"fixed", op(QM::OP_AND, {el(6), leaf(QM::ATOM_H_COUNT, 2)}), 2},
       {"range: its lower end", op(QM::OP_AND, {el(6), new QA(QM::ATOM_H_COUNT, 1, 3)}), 1},
       {"one H leaf in an OR", op(QM::OP_OR, {op(QM::OP_AND, {el(6), leaf(QM::ATOM_H_COUNT, 1)}), el(7)}), 1},
       {"two H leaves", op(QM::OP_OR, {leaf(QM::ATOM_H_COUNT, 1), leaf(QM::ATOM_H_COUNT, 3)}), -1},
       {"negated", op(QM::OP_AND, {el(6), op(QM::OP_NOT, {leaf(QM::ATOM_H_COUNT, 1)})}), -1},
       {"none", el(6), -1},
       {"pseudo-atom", op(QM::OP_AND, {new QA(QM::ATOM_PSEUDO_LABEL, "Ph"), leaf(QM::ATOM_H_COUNT, 1)}), -1},
       {"R-site", op(QM::OP_AND, {leaf(QM::ATOM_RSITE, 1), leaf(QM::ATOM_H_COUNT, 1)}), -1},
   };
   for (auto &c : cases)
   {
      QueryMolecule q;
      int a = q.addAtom(c.tree);
      EXPECT_EQ(c.hcount, MoleculeSavers::getHCount(q, a, 6, 0)) << c.name;
   }
}
