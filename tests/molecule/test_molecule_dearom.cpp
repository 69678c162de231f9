/*
 * Checks how aromatic groups are found, how their Kekulé forms are enumerated and stored, and how
 * a chosen form is written back to a molecule. Small fixtures are built in Kekulé form, given
 * hydrogen counts and aromatized; then the group detection, the store and the dearomatizer run on
 * them in that order. A brute-force matcher over one group serves as an independent reference: it
 * shares the store's bond order, so a stored form and a computed matching compare as plain bit
 * masks. The later tests read SMILES, singly or from two corpus files, and check that hydrogens
 * survive and that aromatizeByModel agrees with a full pass through a Kekulé form.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/bitarray.h"
#include "foundation/cancellation_handler.h"
#include "molecule/kekule_fixtures.h"
#include "molecule/molecule.h"
#include "molecule/molecule_arom.h"
#include "molecule/molecule_builders.h"
#include "molecule/molecule_dearom.h"
#include "molecule/elements.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/smiles_test_helpers.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::alternating;
using tavrel_test::assignKekule;
using tavrel_test::buildKekule;
using tavrel_test::errorOf;
using tavrel_test::kekuleRing;
using tavrel_test::KekuleStructure;
using tavrel_test::MoleculeBuilder;
using tavrel_test::azulene;
using tavrel_test::benzene;
using tavrel_test::imidazole;
using tavrel_test::indole;
using tavrel_test::purine;

namespace
{
   // A Kekulé structure with the hydrogen counts stated on some atoms.
   struct Fixture
   {
      // The structure as drawn, with explicit single and double bonds; it becomes aromatic only in
      // buildAromatic.
      KekuleStructure kek;
      // Atom index in kek to implicit hydrogen count. An atom without an entry gets no stated
      // count, which for a ring nitrogen can leave open whether it takes a double bond.
      std::map<int, int> hcounts;
   };

   // Takes both arguments by value and moves them into the result. Leaving out the map gives a
   // fixture with no stated hydrogens, so pyrrole with {{0, 1}} and pyrrole without a map test
   // different things.
   Fixture withH(KekuleStructure kek, std::map<int, int> hcounts = {})
   {
      return {std::move(kek), std::move(hcounts)};
   }

   // The nitrogen is atom 0, which phenylpyridine relies on when it picks the atom to join.
   KekuleStructure pyridine()
   {
      return kekuleRing("pyridine", {7, 6, 6, 6, 6, 6}, alternating(6));
   }

   // N1 C2 C3 C4 C5, C2=C3 and C4=C5.
   KekuleStructure pyrrole()
   {
      return kekuleRing("pyrrole", {7, 6, 6, 6, 6}, {1, 2, 1, 2, 1});
   }

   KekuleStructure naphthalene()
   {
      return tavrel_test::benzenoid("naphthalene", {{0, 0}, {1, 0}});
   }

   KekuleStructure phenanthrene()
   {
      return tavrel_test::benzenoid("phenanthrene", {{0, 0}, {1, 0}, {1, 1}});
   }

   // Benzene and pyridine joined by a single bond: two groups.
   KekuleStructure phenylpyridine()
   {
      KekuleStructure kek = benzene();
      kek.name = "phenylpyridine";
      KekuleStructure py = pyridine();
      // The offset has to be read before the loop appends atoms, because kek.atoms grows with it.
      // With the six atoms of benzene in place, atom k of the pyridine becomes atom 6 + k.
      int base = (int)kek.atoms.size();
      for (auto &a : py.atoms)
         kek.atom(a.number);
      for (auto &b : py.bonds)
         kek.bond(b.a + base, b.b + base, b.order);
      // Joins benzene atom 0 to pyridine atom 3, the one opposite the nitrogen; in the joined
      // numbering this is bond 0-9. Its order of 1 keeps it out of both aromatic groups.
      kek.bond(0, base + 3, 1);
      return kek;
   }

   // The hydrogen counts are set while the bonds are still single and double, so they are already
   // in place when the aromatizer runs. The shuffled branch of the round trip test repeats the
   // same order by hand.
   void buildAromatic(Molecule &mol, const Fixture &f)
   {
      buildKekule(mol, f.kek);
      for (auto &h : f.hcounts)
         mol.setImplicitH(h.first, h.second);
      MoleculeAromatizer::aromatizeBonds(mol);
   }

   // Returns edge indices rather than a count, so that a set taken before dearomatizing can be
   // compared bond by bond with one taken after aromatizing again. The walk goes through edgeNext
   // and so does not depend on consecutive indices.
   std::set<int> aromaticBonds(Molecule &mol)
   {
      std::set<int> res;
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
         if (mol.getBondOrder(e) == AROMATIC_BOND_ORDER)
            res.insert(e);
      return res;
   }

   // Pyrrole and purine appear both with and without a stated N-H. The version with it leaves that
   // nitrogen no choice, while the one without makes it a heteroatom whose state has to be
   // enumerated.
   std::vector<Fixture> propertyFixtures()
   {
      return {withH(benzene()),      withH(naphthalene()), withH(pyridine()),       withH(pyrrole(), {{0, 1}}),
              withH(indole(), {{0, 1}}), withH(azulene()), withH(purine(), {{8, 1}}), withH(phenanthrene()),
              withH(phenylpyridine()), withH(pyrrole()),   withH(imidazole()),      withH(purine())};
   }

   // --- brute force over one group -------------------------------------------------

   struct GroupView
   {
      // Molecule atom indices of the group, in the order the detection returns them.
      std::vector<int> vertices;
      std::vector<int> bonds;       // the store's order
      // Position i here is bit i of a state code: a set bit means that this heteroatom has a
      // double bond in that state.
      std::vector<int> hetero;
      std::vector<bool> accept;     // per vertex index
   };

   // Detects the groups anew to get atoms and flags, but takes the bonds from the store. The two
   // are matched by group number alone, so the store must come from the same molecule, with its
   // bonds still aromatic, and without external connectivity.
   GroupView viewOf(Molecule &mol, DearomatizationsStorage &store, int g)
   {
      GroupView view;
      DearomatizationsGroups groups(mol);
      groups.detectAromaticGroups(nullptr);
      DearomatizationsGroups::GROUP_DATA data;
      groups.getGroupData(g, DearomatizationsGroups::WITH_HETERO_ATOMS, &data);
      view.vertices = tavrel_test::toVector(data.vertices);
      view.hetero = tavrel_test::toVector(data.hetero_atoms);
      // Sized by vertexEnd and not by the group's size, because it is indexed by molecule atom
      // index.
      view.accept.assign(mol.vertexEnd(), false);
      for (int v : view.vertices)
         view.accept[v] = groups.isAcceptDoubleBond(v);
      // The bit positions of the stored forms follow this list, so each mask in the brute-force
      // helpers is built over it too.
      const int *bonds = store.getGroupBonds(g);
      view.bonds.assign(bonds, bonds + store.getGroupBondsCount(g));
      return view;
   }

   // Atoms that the state requires covered.
   std::set<int> requiredAtoms(const GroupView &view, unsigned code)
   {
      std::set<int> req;
      std::set<int> hetero(view.hetero.begin(), view.hetero.end());
      // Atoms that can take a double bond and leave no choice about it are required in each state.
      // Heteroatoms are held back here, since the code decides about them.
      for (int v : view.vertices)
         if (view.accept[v] && hetero.count(v) == 0)
            req.insert(v);
      // With hetero = {0, 2}, code 2 has only bit 1 set and adds atom 2, while code 0 adds
      // neither. The shift needs fewer than 32 heteroatoms; the caller allows at most 8.
      for (size_t i = 0; i < view.hetero.size(); i++)
         if (code & (1u << i))
            req.insert(view.hetero[i]);
      return req;
   }

   // Every perfect matching of exactly these atoms over the group's bonds, as
   // bit masks over the group's bond positions (at most `limit`).
   std::vector<unsigned long long> matchingsOf(Molecule &mol, const GroupView &view, const std::set<int> &atoms,
                                               size_t limit = 1u << 20)
   {
      std::vector<unsigned long long> result;
      std::set<int> left = atoms;
      std::function<void(unsigned long long)> rec = [&](unsigned long long chosen) {
         // Reaching the limit ends the search with the matchings found so far, so a result of that
         // size may be incomplete.
         if (result.size() >= limit)
            return;
         // Nothing left to cover means the chosen bonds form a complete matching. An empty atom
         // set therefore gives one result, the mask 0, and not an empty list.
         if (left.empty())
         {
            result.push_back(chosen);
            return;
         }
         // Branching only on the lowest uncovered atom is enough, because that atom needs a
         // partner in any perfect matching. It also means that the same set of bonds is not
         // reached twice in a different order.
         int v = *left.begin();
         left.erase(left.begin());
         for (size_t i = 0; i < view.bonds.size(); i++)
         {
            const Edge &e = mol.getEdge(view.bonds[i]);
            // u is the other end of the bond, or -1 when the bond does not touch v. The next test
            // also drops partners that are already covered or are not to be covered at all.
            int u = e.begin == v ? e.end : (e.end == v ? e.begin : -1);
            if (u < 0 || left.count(u) == 0)
               continue;
            left.erase(u);
            rec(chosen | (1ull << i));
            // Puts the partner back before the next bond is tried. Together with the insert of v
            // after the loop, this returns the set to the caller's level exactly as it was.
            left.insert(u);
         }
         left.insert(v);
      };
      rec(0);
      return result;
   }

   // Turns a stored form into the mask used by the brute force: bit i is set when bond i of the
   // group is double. Three double bonds at positions 0, 2 and 4 give 0x15. The 64-bit mask bounds
   // count at 64.
   unsigned long long formMask(const byte *form, int count)
   {
      unsigned long long m = 0;
      for (int i = 0; i < count; i++)
         if (bitGetBit(form, i))
            m |= 1ull << i;
      return m;
   }

   // Collects the ends of the chosen bonds in a set, so an atom shared by two of them counts once.
   // Three bonds that form a matching cover 6 atoms; if two of them meet, only 5 or fewer, which
   // is how the caller recognises a form that is no matching.
   std::set<int> coveredBy(Molecule &mol, const GroupView &view, unsigned long long mask)
   {
      std::set<int> covered;
      for (size_t i = 0; i < view.bonds.size(); i++)
         if (mask & (1ull << i))
         {
            covered.insert(mol.getEdge(view.bonds[i]).begin);
            covered.insert(mol.getEdge(view.bonds[i]).end);
         }
      return covered;
   }

   // Writes the form into a copy of the molecule and aromatizes it again:
   // true when every bond of the group comes back aromatic.
   bool reAromatizes(Molecule &mol, const GroupView &view, unsigned long long mask)
   {
      // Works on a copy so that the caller can try many masks against one aromatic molecule. The
      // copy has to keep the indices, because view.bonds holds edge indices of the original.
      Molecule copy;
      copy.clone_KeepIndices(mol, 0);
      // Each bond of the group is written once, straight from aromatic to 1 or 2. The last
      // argument keeps the connectivity and is accepted only while the bond is still aromatic, so
      // the group must not have been written before.
      for (size_t i = 0; i < view.bonds.size(); i++)
         copy.setBondOrder(view.bonds[i], (mask & (1ull << i)) ? 2 : 1, true);
      MoleculeAromatizer::aromatizeBonds(copy);
      for (int b : view.bonds)
         if (copy.getBondOrder(b) != AROMATIC_BOND_ORDER)
            return false;
      return true;
   }

   // Cancels after a fixed number of polls instead of after a time, which makes the point of
   // cancellation exact and repeatable.
   class CancelAfter : public CancellationHandler
   {
   public:
      explicit CancelAfter(int polls) : _left(polls)
      {
      }
      bool isCancelled() override
      {
         // Counts down on each poll and lets the first `polls` of them pass. With 16, poll 16
         // brings the counter to 0 and returns false, and poll 17 brings it to -1 and returns
         // true.
         return --_left < 0;
      }
      const char *cancelledRequestMessage() override
      {
         return "stopped by the test";
      }
      // Public so that a test can read what remains: 0 means that exactly the allowed number of
      // polls was made.
      int _left;
   };
} // namespace

// --- groups ------------------------------------------------------------------------------

TEST(DearomatizationsGroupsTest, AcceptFlagsAndHeteroatoms)
{
   struct Case
   {
      const char *name;
      std::function<void(Molecule &)> build;
      int atom;
      bool external; // atom_external_conn given (all zero)
      bool accept_double;
      // Not compared with the library directly. Together with accept_double it tells whether the
      // atom must take a double bond, which selects the extra check at the end of the loop.
      bool accept_single;
      // Expected membership in hetero_atoms. In the table this is true where both choices are open
      // and the atom is not carbon: the ring carbon has both flags set and is still no heteroatom.
      bool hetero;
   };

   // Makes a builder for an aromatic five-ring with element z as atom 0 and four carbons. A
   // negative hcount leaves the hydrogens unstated, which differs from stating 0; a positive
   // extra_bond attaches carbon 5 by a bond of that order. The inner lambda captures by value
   // because it runs after ring5 has returned.
   auto ring5 = [](int z, int hcount, int extra_bond) {
      return [=](Molecule &mol) {
         MoleculeBuilder b(mol);
         b.atom(z);
         // Has to come before the carbons are added, so that the count goes to atom 0.
         if (hcount >= 0)
            b.hcount(hcount);
         b.atom(6).atom(6).atom(6).atom(6);
         b.bond(0, 1, 4).bond(1, 2, 4).bond(2, 3, 4).bond(3, 4, 4).bond(4, 0, 4);
         if (extra_bond > 0)
            b.atom(6).bond(0, 5, extra_bond);
         b.done();
      };
   };

   std::vector<Case> cases = {
       {"ring N, H set to 1: saturated", ring5(7, 1, 0), 0, false, false, true, false},
       {"ring N without H: open choice", ring5(7, -1, 0), 0, false, true, true, true},
       {"ring N, H set, but external connectivity ignores it", ring5(7, 1, 0), 0, true, true, true, true},
       {"ring S with two aromatic bonds", ring5(16, -1, 0), 0, false, false, true, false},
       {"ring S with a third bond must take a double bond", ring5(16, -1, 1), 0, false, true, false, false},
       {"ring Se with S = 2", ring5(34, -1, 0), 0, false, false, true, false},
       {"ring Se with S = 3", ring5(34, -1, 1), 0, false, true, false, false},
       {"ring O", ring5(8, -1, 0), 0, false, false, true, false},
       {"ring N with an exocyclic double bond, no H: five-valent", ring5(7, 0, 2), 0, false, true, false, false},
       {"ring carbon", ring5(7, 1, 0), 1, false, true, true, false},
   };

   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      Molecule mol;
      c.build(mol);
      // One zero per atom index, meaning no bonds outside the aromatic ones. Passing this array
      // instead of null is what makes the detection disregard the stated hydrogen in the third
      // row.
      std::vector<int> ext(mol.vertexEnd(), 0);
      DearomatizationsGroups groups(mol);
      EXPECT_EQ(1, groups.detectAromaticGroups(c.external ? ext.data() : nullptr));
      EXPECT_EQ(c.accept_double, groups.isAcceptDoubleBond(c.atom));
      EXPECT_EQ(c.accept_double, groups.getAcceptDoubleBonds()[c.atom]);

      DearomatizationsGroups::GROUP_DATA data;
      groups.getGroupData(0, DearomatizationsGroups::WITH_HETERO_ATOMS | DearomatizationsGroups::WITH_VERTICES_FILTER,
                          &data);
      std::vector<int> hetero = tavrel_test::toVector(data.hetero_atoms);
      EXPECT_EQ(c.hetero, std::find(hetero.begin(), hetero.end(), c.atom) != hetero.end());
      // The group keeps its five ring atoms even in the rows with an extra carbon, since that
      // carbon is attached by a bond that is not aromatic.
      EXPECT_EQ(5, data.vertices.size());
      EXPECT_EQ(1, data.vertices_filter[c.atom]);
      if (c.accept_double && !c.accept_single)
      {
         // an atom that must take a double bond is no heteroatom and gets
         // one in every form
         Dearomatizer dearomatizer(mol, c.external ? ext.data() : nullptr);
         // The dearomatizer gets the same external connectivity as the detection above; otherwise
         // the two could classify the atom differently.
         DearomatizationsStorage store;
         dearomatizer.enumerateDearomatizations(store);
         ASSERT_EQ(1, store.getGroupsCount());
         for (int k = 0; k < store.getGroupDearomatizationsCount(0); k++)
         {
            const byte *form = store.getGroupDearomatization(0, k);
            int doubles = 0;
            for (int j = 0; j < store.getGroupBondsCount(0); j++)
            {
               const Edge &e = mol.getEdge(store.getGroupBonds(0)[j]);
               if (bitGetBit(form, j) && (e.begin == c.atom || e.end == c.atom))
                  doubles++;
            }
            EXPECT_EQ(1, doubles);
         }
      }
   }
}

// Calls the lookup directly, without a molecule. An expected value of -1 stands for a combination
// that has no fixed connectivity: sulfur with conn 3 and two aromatic bonds gives 4, but with conn
// 2 it gives -1, and selenium with conn 2 gives 2 for two aromatic bonds but -1 for three.
TEST(DearomatizationsGroupsTest, SpecialConnectivityTable)
{
   struct Row
   {
      int elem, charge, conn, n_arom, expected;
   };
   const Row rows[] = {{34, 0, 2, 2, 2},  {34, 0, 3, 2, 4},  {34, 0, 4, 2, 4},  {34, 1, 2, 2, 3}, {34, 1, 3, 2, 3},
                       {33, 0, 2, 2, 3},  {33, 0, 3, 2, 3},  {16, 0, 3, 2, 4},  {16, 0, 2, 2, -1}, {34, 0, 2, 3, -1},
                       {34, 1, 4, 2, -1}, {33, 1, 2, 2, -1}, {16, 1, 3, 2, -1}, {7, 0, 3, 2, -1}, {34, 0, 5, 2, -1}};
   for (const Row &r : rows)
      EXPECT_EQ(r.expected, DearomatizationsGroups::_getFixedConnectivitySpecific(r.elem, r.charge, r.conn, r.n_arom))
          << r.elem << " " << r.charge << " " << r.conn << " " << r.n_arom;
}

TEST(DearomatizationsGroupsTest, GroupsSplitAtSingleBondsAndFollowHoles)
{
   Molecule mol;
   // A fixed seed keeps the shuffled numbering repeatable. The shuffle matters because group
   // members then no longer have neat consecutive indices.
   std::mt19937 rng(7);
   std::vector<int> atom_of;
   tavrel_test::buildKekuleShuffled(mol, phenylpyridine(), rng, atom_of);
   MoleculeAromatizer::aromatizeBonds(mol);

   DearomatizationsGroups groups(mol);
   ASSERT_EQ(2, groups.detectAromaticGroups(nullptr));

   std::set<int> seen;
   for (int g = 0; g < 2; g++)
   {
      DearomatizationsGroups::GROUP_DATA data;
      groups.getGroupData(g, 0, &data);
      EXPECT_EQ(6, data.vertices.size());
      EXPECT_EQ(6, data.bonds.size());
      for (int i = 0; i < data.bonds.size(); i++)
      {
         int e = data.bonds[i];
         // The set is shared by both groups, so a failed insert means that a bond was listed twice
         // or belongs to two groups.
         EXPECT_TRUE(seen.insert(e).second);
         // bonds_inv_mapping leads from an edge index back to the position in bonds, and the next
         // check requires bonds to be in ascending order of edge index.
         EXPECT_EQ(i, data.bonds_inv_mapping[e]);
         if (i > 0)
         {
            EXPECT_LT(data.bonds[i - 1], e);
         }
         std::vector<int> verts = tavrel_test::toVector(data.vertices);
         EXPECT_NE(verts.end(), std::find(verts.begin(), verts.end(), mol.getEdge(e).end));
      }
   }
   // the bond between the rings is in neither group
   EXPECT_EQ(12u, seen.size());

   // no aromatic bonds: no groups, and constructGroups leaves a store empty
   Molecule plain;
   buildKekule(plain, kekuleRing("cyclohexane", {6, 6, 6, 6, 6, 6}, std::vector<int>(6, 1)));
   DearomatizationsGroups none(plain);
   EXPECT_EQ(0, none.detectAromaticGroups(nullptr));
   DearomatizationsStorage store;
   none.constructGroups(store);
   EXPECT_EQ(0, store.getGroupsCount());
}

TEST(DearomatizationsGroupsTest, QueryAtomsOfUnknownElementKeepBothChoices)
{
   QueryMolecule q;
   using QA = QueryMolecule::Atom;
   using QB = QueryMolecule::Bond;
   int a[6];
   // A six-ring of query carbons in which atom 3 may be carbon or nitrogen. Such an atom has no
   // single element number, which the check for -1 below confirms before the detection is tested.
   for (int i = 0; i < 6; i++)
      a[i] = q.addAtom(i == 0 ? new QA(QueryMolecule::ATOM_ELEMENT, 6)
                              : (i == 3 ? QA::oder(new QA(QueryMolecule::ATOM_ELEMENT, 6),
                                                   new QA(QueryMolecule::ATOM_ELEMENT, 7))
                                        : new QA(QueryMolecule::ATOM_ELEMENT, 6)));
   for (int i = 0; i < 6; i++)
      q.addBond(a[i], a[(i + 1) % 6], new QB(QueryMolecule::BOND_ORDER, AROMATIC_BOND_ORDER));
   ASSERT_EQ(-1, q.getAtomNumber(a[3]));

   DearomatizationsGroups groups(q);
   EXPECT_EQ(1, groups.detectAromaticGroups(nullptr));
   EXPECT_TRUE(groups.isAcceptDoubleBond(a[3]));
   EXPECT_TRUE(groups.isAcceptDoubleBond(a[0]));

   DearomatizationsGroups::GROUP_DATA data;
   groups.getGroupData(0, 0, &data);
   EXPECT_EQ(6, data.vertices.size());
   // The same call with flags 0 has just succeeded on this group, so it is the request for
   // heteroatoms that a query atom without a definite element makes fail.
   EXPECT_EQ("Dearomatization matcher: internal error",
             errorOf([&] { groups.getGroupData(0, DearomatizationsGroups::WITH_HETERO_ATOMS, &data); }));
}

// Checks which query atoms may start a group. A charge or radical left open between two values, or
// an atom marked aliphatic, must give no group, while a plain element and a fixed charge must give
// one.
TEST(DearomatizationsGroupsTest, QueryAtomsWithOpenChargeOrRadicalStartNoGroup)
{
   using QA = QueryMolecule::Atom;
   struct Case
   {
      const char *name;
      // A function instead of a finished tree, so that the atom is created only when its case
      // runs.
      std::function<QA *()> tree;
      int groups;
   };
   const std::vector<Case> cases = {
       {"plain element", [] { return new QA(QueryMolecule::ATOM_ELEMENT, 6); }, 1},
       {"charge fixed",
        [] { return QA::und(new QA(QueryMolecule::ATOM_ELEMENT, 6), new QA(QueryMolecule::ATOM_CHARGE, 0)); }, 1},
       {"charge open",
        [] {
           return QA::und(new QA(QueryMolecule::ATOM_ELEMENT, 6),
                          QA::oder(new QA(QueryMolecule::ATOM_CHARGE, 0), new QA(QueryMolecule::ATOM_CHARGE, 1)));
        },
        0},
       {"radical open",
        [] {
           return QA::und(new QA(QueryMolecule::ATOM_ELEMENT, 6),
                          QA::oder(new QA(QueryMolecule::ATOM_RADICAL, 0), new QA(QueryMolecule::ATOM_RADICAL, 2)));
        },
        0},
       {"aliphatic",
        [] { return QA::und(new QA(QueryMolecule::ATOM_ELEMENT, 6), new QA(QueryMolecule::ATOM_AROMATIC, 2)); }, 0},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      QueryMolecule q;
      // a lone atom without bonds forms a group of its own when it may start one
      q.addAtom(c.tree());
      DearomatizationsGroups groups(q);
      EXPECT_EQ(c.groups, groups.detectAromaticGroups(nullptr));
      // The group of a lone atom has one vertex and no bonds, so an empty bond list has to be
      // handled as a normal group.
      if (c.groups == 1)
      {
         DearomatizationsGroups::GROUP_DATA data;
         groups.getGroupData(0, 0, &data);
         EXPECT_EQ(1, data.vertices.size());
         EXPECT_EQ(0, data.bonds.size());
      }
   }
}

// An atom with more bonds and hydrogens than any valence of its element
// gives no error of the group detection (readers accept such atoms and the
// valence check names them): it takes a double bond only when the valence
// it was drawn with says so, otherwise none.
TEST(DearomatizationsGroupsTest, OverloadedAtoms)
{
   {
      // a carbon with five aromatic bonds
      Molecule mol;
      // A star: atom 0 is joined to atoms 1 to 5 by aromatic bonds. Only the centre is overloaded,
      // so it must refuse a double bond while its neighbours, with one aromatic bond each, still
      // accept one.
      MoleculeBuilder b(mol);
      for (int i = 0; i < 6; i++)
         b.atom(6);
      for (int i = 1; i < 6; i++)
         b.bond(0, i, 4);
      b.done();
      DearomatizationsGroups groups(mol);
      // errorOf gives this text when the call does not throw. The group count is checked inside
      // the lambda, so both are covered by a single detection.
      EXPECT_EQ("<no exception>", errorOf([&] { EXPECT_EQ(1, groups.detectAromaticGroups(nullptr)); }));
      EXPECT_FALSE(groups.isAcceptDoubleBond(0));
      EXPECT_TRUE(groups.isAcceptDoubleBond(1));
   }

   struct Case
   {
      const char *smiles;
      int atom;          // the overloaded atom, after aromatizeByModel
      bool takes_double; // in the dearomatization
   };
   const Case cases[] = {
       // drawn Kekulé with a valence of ten and aromatized: the kept
       // valence places its double bond
       {"c1B=[CH7]ccc1", 2, true},
       // read aromatic with seven hydrogens: no valence tells a double bond
       {"[cH7]1ccccc1", 0, false},
       {"c1cc[nH3]cc1", 3, false},
       {"c1cc(=O)(=O)ccc1", 2, false},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.smiles);
      Molecule mol;
      tavrel_test::loadSmiles(c.smiles, mol);
      // Has to run before the detection: the first case is drawn with explicit double bonds and
      // has aromatic bonds to look at only afterwards.
      MoleculeDearomatizer::aromatizeByModel(mol);
      DearomatizationsGroups groups(mol);
      EXPECT_EQ("<no exception>", errorOf([&] { groups.detectAromaticGroups(nullptr); }));
      EXPECT_EQ(c.takes_double, groups.isAcceptDoubleBond(c.atom));
      // and the whole road of the canonical writer, twice, gives no error
      EXPECT_EQ("<no exception>", errorOf([&] {
                   MoleculeDearomatizer::aromatizeByModel(mol);
                   Molecule copy;
                   // The copy is taken from a molecule already aromatized and goes through the
                   // aromatization again before its forms are enumerated, so the kept valences
                   // have to survive both cloning and repetition.
                   copy.clone(mol, nullptr, nullptr, 0);
                   MoleculeDearomatizer::aromatizeByModel(copy);
                   DearomatizationsStorage forms;
                   Dearomatizer dearomatizer(copy, nullptr);
                   dearomatizer.enumerateDearomatizations(forms);
                }));
   }
}

// --- store ---------------------------------------------------------------------------------

TEST(DearomatizationsStorageTest, BlocksStayContiguous)
{
   DearomatizationsStorage store;
   store.setGroupsCount(2);
   // Nine bonds need two bytes per form and three bonds need one. The different sizes make the
   // byte offsets checked below tell the groups apart.
   const int bonds0[] = {3, 4, 5, 6, 7, 8, 9, 10, 11};
   const int bonds1[] = {0, 1, 2};
   store.setGroup(0, 9, bonds0);
   store.setGroup(1, 3, bonds1);
   EXPECT_EQ(2, store.getGroupsCount());
   EXPECT_EQ(9, store.getGroupBondsCount(0));
   EXPECT_EQ(11, store.getGroupBonds(0)[8]);
   EXPECT_EQ(2, store.getGroupBonds(1)[2]);

   const byte f0[2] = {0x55, 0x01}, f1[1] = {0x05}, f2[2] = {0xAA, 0x00};
   store.addGroupDearomatization(0, f0);
   store.addGroupDearomatization(1, f1);
   // Group 1 has added a form behind the first one of group 0, so another form for group 0 would
   // no longer adjoin its block. The store must refuse it and, as the next check shows, leave the
   // count at 1.
   EXPECT_EQ("Dearomatization storage: Dearomatizations::addGroupDearomatization: unable to add dearomatization",
             errorOf([&] { store.addGroupDearomatization(0, f2); }));
   EXPECT_EQ(1, store.getGroupDearomatizationsCount(0));
   // Group 1 owns the end of the buffer and can still grow.
   store.addGroupDearomatization(1, f1);
   EXPECT_EQ(2, store.getGroupDearomatizationsCount(1));
   EXPECT_EQ(0x05, store.getGroupDearomatization(1, 1)[0]);
   EXPECT_EQ(0x01, store.getGroupDearomatization(0, 0)[1]);
   // The message follows from the layout: one form of 2 bytes for group 0 and two of 1 byte for
   // group 1 make 4 bytes. Group 1 starts at byte 2, so its form 2 would start at byte 2 + 2 = 4,
   // just past the end.
   EXPECT_EQ("array: invalid index 4 (size=4)", errorOf([&] { store.getGroupDearomatization(1, 2); }));
   EXPECT_EQ("array: invalid index 2 (size=2)", errorOf([&] { store.getGroupBondsCount(2); }));

   // a group's first block after another group's starts at the current end
   DearomatizationsStorage other;
   other.setGroupsCount(2);
   other.setGroup(0, 9, bonds0);
   other.setGroup(1, 3, bonds1);
   other.addGroupDearomatization(1, f1);
   // Group 1 has taken byte 0, so group 0 starts at byte 1 and its second form at byte 3. Adding
   // in this order works because group 0 is now the last block.
   other.addGroupDearomatization(0, f0);
   other.addGroupDearomatization(0, f2);
   EXPECT_EQ(0xAA, other.getGroupDearomatization(0, 1)[0]);
   EXPECT_EQ(0x05, other.getGroupDearomatization(1, 0)[0]);

   // clearIndices keeps the forms, setGroupsCount zeroes the groups
   other.clearIndices();
   // The bond list has to be set again after clearIndices; the form added earlier is then readable
   // under the same group number.
   other.setGroup(0, 9, bonds0);
   EXPECT_EQ(0x55, other.getGroupDearomatization(0, 0)[0]);
   other.setGroupsCount(2);
   EXPECT_EQ(0, other.getGroupDearomatizationsCount(0));
   other.clear();
   EXPECT_EQ(0, other.getGroupsCount());
}

// --- dearomatizer --------------------------------------------------------------------------

TEST(DearomatizerTest, SmallCases)
{
   struct Case
   {
      Fixture f;
      // One expected count per group; an empty list stands for a molecule without aromatic bonds.
      std::vector<int> forms_per_group;
      bool result;
   };
   // The counts follow from parity. Imidazole has three carbons to cover, so exactly one of its
   // two nitrogens must join them to make an even number: two states, two forms. Pyrrole has four
   // carbons and works only without its nitrogen, pyridine has five and works only with it.
   // Benzene has two alternating patterns but a single state, so one form is stored.
   std::vector<Case> cases = {
       {withH(kekuleRing("cyclohexene", {6, 6, 6, 6, 6, 6}, {2, 1, 1, 1, 1, 1})), {}, true},
       {withH(benzene()), {1}, true},
       {withH(pyrrole()), {1}, true},
       {withH(pyrrole(), {{0, 1}}), {1}, true},
       {withH(pyridine()), {1}, true},
       {withH(imidazole()), {2}, true},
       {withH(phenylpyridine()), {1, 1}, true},
   };
   for (Case &c : cases)
   {
      SCOPED_TRACE(c.f.kek.name);
      Molecule mol;
      buildAromatic(mol, c.f);
      Dearomatizer dearomatizer(mol, nullptr);
      DearomatizationsStorage store;
      dearomatizer.enumerateDearomatizations(store);
      // Stops the test on a mismatch, because the loop below indexes forms_per_group by the
      // store's group number.
      ASSERT_EQ((int)c.forms_per_group.size(), store.getGroupsCount());
      for (int g = 0; g < store.getGroupsCount(); g++)
         EXPECT_EQ(c.forms_per_group[g], store.getGroupDearomatizationsCount(g));

      // a second call clears the store first
      dearomatizer.enumerateDearomatizations(store);
      ASSERT_EQ((int)c.forms_per_group.size(), store.getGroupsCount());
      for (int g = 0; g < store.getGroupsCount(); g++)
         EXPECT_EQ(c.forms_per_group[g], store.getGroupDearomatizationsCount(g));

      // Cyclohexene has no aromatic bonds at all and still has to return true: having nothing to
      // do counts as success.
      EXPECT_EQ(c.result, mol.dearomatize());
      EXPECT_TRUE(aromaticBonds(mol).empty());
      if (c.forms_per_group.empty())
      {
         // Edge i of the built molecule is bond i of the fixture, so the drawn orders can be
         // compared directly and must be untouched.
         for (size_t i = 0; i < c.f.kek.bonds.size(); i++)
            EXPECT_EQ(c.f.kek.bonds[i].order, mol.getBondOrder((int)i));
      }
   }
}

// A five-ring of carbons has an odd number of atoms to cover: no Kekulé form,
// the group stays aromatic. Cyclobutadiene drawn aromatic has one, although
// it does not aromatize back: it gets it, unchecked.
TEST(DearomatizerTest, GroupsWithoutKekuleFormStayAromatic)
{
   struct Case
   {
      const char *name;
      int ring;
      int forms; // of the small ring: one per heteroatom state, and it has none
   };
   for (Case c : {Case{"four-ring", 4, 1}, Case{"five-ring", 5, 0}})
   {
      SCOPED_TRACE(c.name);
      Molecule mol;
      // The small ring goes in first and so gets atoms 0 to ring - 1; the test of first_ring below
      // depends on it.
      tavrel_test::addRing(mol, c.ring, 6, AROMATIC_BOND_ORDER);
      int b = tavrel_test::addRing(mol, 6, 6, AROMATIC_BOND_ORDER);
      mol.addBond(0, b, 1);

      DearomatizationsStorage store;
      Dearomatizer(mol, nullptr).enumerateDearomatizations(store);
      ASSERT_EQ(2, store.getGroupsCount());
      EXPECT_EQ(c.forms, store.getGroupDearomatizationsCount(0));
      EXPECT_EQ(1, store.getGroupDearomatizationsCount(1));

      // The result is false as soon as one group has no form, yet the other group is still
      // written. The loop below checks that the five-ring keeps its aromatic bonds while the
      // six-ring loses them.
      EXPECT_EQ(c.forms > 0, MoleculeDearomatizer::dearomatizeMolecule(mol));
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
      {
         // Both ends must lie in the small ring. The joining bond has only atom 0 there, so it
         // falls in the other branch, where its order of 1 passes.
         bool first_ring = mol.getEdge(e).begin < c.ring && mol.getEdge(e).end < c.ring;
         if (first_ring && c.forms == 0)
         {
            EXPECT_EQ(AROMATIC_BOND_ORDER, mol.getBondOrder(e));
         }
         else
         {
            EXPECT_NE(AROMATIC_BOND_ORDER, mol.getBondOrder(e));
         }
      }
   }
}

// The first write turns the aromatic bonds into single and double ones. The second then breaks the
// rule that connectivity can be kept only when the bond being changed is aromatic, and fails
// instead of silently overwriting the form.
TEST(DearomatizerTest, WritingAGroupTwiceFails)
{
   Molecule mol;
   buildAromatic(mol, withH(benzene()));
   DearomatizationsStorage store;
   Dearomatizer(mol, nullptr).enumerateDearomatizations(store);
   MoleculeDearomatizer writer(mol, store);
   writer.dearomatizeGroup(0, 0);
   EXPECT_EQ("molecule: setBondOrder(): keep_connectivity must be used only with aromatic bonds",
             errorOf([&] { writer.dearomatizeGroup(0, 0); }));
}

TEST(DearomatizerTest, CancellationIsPolledOncePerState)
{
   // purine without hydrogen information: four ring nitrogens, 16 states;
   // benzene adds one more
   Molecule mol;
   KekuleStructure kek = purine();
   KekuleStructure bz = benzene();
   // Taken before the benzene atoms are appended, as in phenylpyridine. No bond is added between
   // the two parts, so they form separate groups.
   int base = (int)kek.atoms.size();
   for (auto &a : bz.atoms)
      kek.atom(a.number);
   for (auto &b : bz.bonds)
      kek.bond(b.a + base, b.b + base, b.order);
   buildAromatic(mol, withH(kek));

   DearomatizationsStorage reference;
   Dearomatizer(mol, nullptr).enumerateDearomatizations(reference);
   ASSERT_EQ(2, reference.getGroupsCount());

   {
      // The molecule needs 2^4 + 1 = 17 polls. With 16 allowed, the poll for the last state is
      // refused and the enumeration ends in an error.
      CancelAfter handler(16);
      AutoCancellationHandler guard(handler);
      EXPECT_EQ("dearomatizer timeout: stopped by the test",
                errorOf([&] { Dearomatizer(mol, nullptr).enumerateDearomatizations(reference); }));
   }
   {
      // One more poll is just enough. The counter ending at exactly 0 proves that there were 17
      // polls, neither fewer nor more.
      CancelAfter handler(17);
      AutoCancellationHandler guard(handler);
      DearomatizationsStorage store;
      Dearomatizer(mol, nullptr).enumerateDearomatizations(store);
      EXPECT_EQ(0, handler._left);
      DearomatizationsStorage plain;
      // The handler is used up at this point and its next poll would cancel, so it has to be off
      // for the comparison run. It is put back afterwards, before the guard goes out of scope.
      setCancellationHandler(nullptr);
      Dearomatizer(mol, nullptr).enumerateDearomatizations(plain);
      setCancellationHandler(&handler);
      ASSERT_EQ(plain.getGroupsCount(), store.getGroupsCount());
      for (int g = 0; g < plain.getGroupsCount(); g++)
      {
         ASSERT_EQ(plain.getGroupDearomatizationsCount(g), store.getGroupDearomatizationsCount(g));
         // Forms are packed bits, so the comparison covers the number of bytes needed for the
         // group's bonds.
         int size = bitGetSize(plain.getGroupBondsCount(g));
         for (int k = 0; k < plain.getGroupDearomatizationsCount(g); k++)
            EXPECT_EQ(0, memcmp(plain.getGroupDearomatization(g, k), store.getGroupDearomatization(g, k), size));
      }
   }
}

// aromatize -> dearomatize -> every group atom in at most one double bond,
// hydrogens unchanged, and aromatizing again restores the aromatic bonds
TEST(DearomatizerTest, RoundTripProperty)
{
   std::mt19937 rng(11);
   for (const Fixture &f : propertyFixtures())
      for (int shuffled = 0; shuffled < 2; shuffled++)
      {
         SCOPED_TRACE(f.kek.name + (shuffled ? " shuffled" : ""));
         Molecule mol;
         std::vector<int> atom_of;
         if (shuffled)
         {
            tavrel_test::buildKekuleShuffled(mol, f.kek, rng, atom_of);
            // The hydrogen counts are keyed by fixture index and have to be translated through
            // atom_of; used directly, they would land on the wrong atoms after the shuffle.
            for (auto &h : f.hcounts)
               mol.setImplicitH(atom_of[h.first], h.second);
            MoleculeAromatizer::aromatizeBonds(mol);
         }
         else
            buildAromatic(mol, f);

         std::set<int> aromatic = aromaticBonds(mol);
         // Without this check a fixture that fails to aromatize would pass the final comparison as
         // empty against empty.
         ASSERT_FALSE(aromatic.empty());
         std::map<int, int> hydrogens;
         // Read while the molecule is still aromatic, so that the counts after dearomatizing can
         // be held against those implied before it.
         for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
            hydrogens[v] = mol.getImplicitH(v);

         ASSERT_TRUE(MoleculeDearomatizer::dearomatizeMolecule(mol));
         EXPECT_TRUE(aromaticBonds(mol).empty());
         for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         {
            EXPECT_EQ(hydrogens[v], mol.getImplicitH(v)) << "atom " << v;
            int doubles = 0;
            const Vertex &vertex = mol.getVertex(v);
            for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
               if (mol.getBondOrder(vertex.neiEdge(i)) == 2)
                  doubles++;
            EXPECT_LE(doubles, 1) << "atom " << v;
         }

         MoleculeAromatizer::aromatizeBonds(mol);
         // Compares edge indices, so the same bonds must come back aromatic and not merely the
         // same number of them.
         EXPECT_EQ(aromatic, aromaticBonds(mol));
      }
}

// Every stored form is a perfect matching of exactly the atoms its state
// requires and aromatizes back; at most one per state; a state without any
// such matching stores none, and a state all of whose matchings aromatize
// back stores one.
TEST(DearomatizerTest, StoredFormsAgainstBruteForce)
{
   for (const Fixture &f : propertyFixtures())
   {
      SCOPED_TRACE(f.kek.name);
      Molecule mol;
      buildAromatic(mol, f);
      DearomatizationsStorage store;
      Dearomatizer(mol, nullptr).enumerateDearomatizations(store);

      for (int g = 0; g < store.getGroupsCount(); g++)
      {
         GroupView view = viewOf(mol, store, g);
         // These limits keep the method valid: a matching has to fit a 64-bit mask, and 8
         // heteroatoms mean at most 256 states to search.
         ASSERT_LE(view.bonds.size(), 60u);
         ASSERT_LE(view.hetero.size(), 8u);

         std::map<unsigned, unsigned long long> stored; // state -> form
         for (int k = 0; k < store.getGroupDearomatizationsCount(g); k++)
         {
            unsigned long long mask = formMask(store.getGroupDearomatization(g, k), (int)view.bonds.size());
            std::set<int> covered = coveredBy(mol, view, mask);
            // Each chosen bond of a matching covers two atoms of its own, so the number of covered
            // atoms must be twice the number of set bits.
            EXPECT_EQ(2 * (size_t)__builtin_popcountll(mask), covered.size()) << "not a matching";
            // The store does not give the state of a form, so it is recovered from the heteroatoms
            // that the form covers.
            unsigned code = 0;
            for (size_t i = 0; i < view.hetero.size(); i++)
               if (covered.count(view.hetero[i]))
                  code |= 1u << i;
            // Equality works both ways: no required atom is left without a double bond, and no
            // atom that has to stay without one gets it.
            EXPECT_EQ(requiredAtoms(view, code), covered);
            EXPECT_TRUE(reAromatizes(mol, view, mask));
            EXPECT_TRUE(stored.emplace(code, mask).second) << "two forms for state " << code;
         }

         // Goes through all 2^n states, including those for which nothing was stored. For
         // imidazole that is codes 0 to 3, of which only 1 and 2 have a matching.
         for (unsigned code = 0; code < (1u << view.hetero.size()); code++)
         {
            std::vector<unsigned long long> all = matchingsOf(mol, view, requiredAtoms(view, code), 64);
            // Starts as false when there is no matching, so that an empty list does not count as
            // one whose members all aromatize back. A state where only some matchings do is left
            // open here; its stored form, if there is one, was checked above.
            bool every = !all.empty();
            for (unsigned long long m : all)
               every = every && reAromatizes(mol, view, m);
            if (all.empty())
            {
               EXPECT_EQ(0u, stored.count(code)) << "state " << code;
            }
            if (every)
            {
               EXPECT_EQ(1u, stored.count(code)) << "state " << code;
            }
         }
      }
   }
}

// An atom whose valence the bonds outside its aromatic ones use up (c(=O),
// [n+](=O)) brings nothing to a ring; a lone pair ([nH], o) or a ring double
// bond (cH) does.
TEST(DearomatizationsGroupsTest, PiSaturatedAtoms)
{
   struct Case
   {
      const char *smiles;
      std::vector<int> saturated; // atom indices; every other group atom is not
   };
   // Indices count the atoms of the SMILES from 0. In the first string the carbonyl carbons are
   // atoms 1 and 5, and the oxygens, 0 and 6, lie outside the group. In the last one atom 3 is
   // used up by its two hydrogens instead of by a double bond.
   const Case cases[] = {
       {"O=c1cc[nH]c(=O)[nH]1", {1, 5}},
       {"O=c1ccoc2ccccc12", {1}},
       {"C[n+]1ccccc1", {}},
       {"[O-][n+]1ccccc1", {}},
       {"Cc1cccc[n+]1=O", {6}},
       {"c1cc[cH2]c1", {3}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.smiles);
      Molecule mol;
      tavrel_test::loadSmiles(c.smiles, mol);
      DearomatizationsGroups groups(mol);
      ASSERT_EQ(1, groups.detectAromaticGroups(nullptr));
      DearomatizationsGroups::GROUP_DATA data;
      groups.getGroupData(0, 0, &data);
      for (int v : tavrel_test::toVector(data.vertices))
      {
         bool expected = std::find(c.saturated.begin(), c.saturated.end(), v) != c.saturated.end();
         EXPECT_EQ(expected, groups.isPiSaturated(v)) << "atom " << v;
      }
   }

   // a fragment: the carbonyl oxygen lies outside, its double bond comes in
   // through the external connectivity
   Molecule ring;
   tavrel_test::loadSmiles("c1cc[nH]c[nH]1", ring);
   std::vector<int> ext(ring.vertexEnd(), 0);
   // The ring is that of the first case above with both oxygens cut off. The value 2 stands for
   // the order of the lost C=O bond at atoms 0 and 4; atom 1 keeps 0 and must stay unsaturated.
   ext[0] = 2;
   ext[4] = 2;
   DearomatizationsGroups groups(ring);
   ASSERT_EQ(1, groups.detectAromaticGroups(ext.data()));
   EXPECT_TRUE(groups.isPiSaturated(0));
   EXPECT_TRUE(groups.isPiSaturated(4));
   EXPECT_FALSE(groups.isPiSaturated(1));
}

// Rings written aromatic with an exocyclic double bond are not aromatic under
// our model, so no Kekulé form of theirs aromatizes back; they still get the
// Kekulé form their hydrogens allow. Every other bond order keeps the atom's
// hydrogens valid under the element's valence rules.
TEST(DearomatizerTest, RingsWithExocyclicDoubleBonds)
{
   struct Case
   {
      const char *smiles;
      const char *kekule; // the same atoms in the same order; null: not pinned
   };
   const Case cases[] = {
       {"O=c1cc[nH]c(=O)[nH]1", "O=C1C=CNC(=O)N1"},
       {"O=c1cccc[nH]1", "O=C1C=CC=CN1"},
       {"S=c1cccc[nH]1", "S=C1C=CC=CN1"},
       {"O=c1ccc(=O)cc1", "O=C1C=CC(=O)C=C1"},
       {"O=c1ccc2ccccc2o1", nullptr},
       {"O=n1ccccc1", nullptr},
       {"Cn1cnc2c1c(=O)n(C)c(=O)n2C", "CN1C=NC2=C1C(=O)N(C)C(=O)N2C"},
       // from the drug-like corpus
       {"CCC1(O)C(=O)OCc2c1cc1n(c2=O)Cc2cc3ccccc3nc2-1", nullptr},
       {"Cc1c(C(=O)NCCO)[n+](=O)c2ccccc2n1[O-]", nullptr},
       {"CC(=O)OCC1OC(n2ncc(=O)[nH]c2=O)C(OC(C)=O)C1OC(C)=O", nullptr},
       {"O=C([O-])Cc1cc(=O)[nH]c(=O)[nH]1", nullptr},
       {"C[NH+]1CCC(c2c(O)cc(=O)c3c(O)cc(-c4ccccc4Cl)oc2-3)C(O)C1", nullptr},
       {"Cc1cc2nc3c(=O)[nH]c(=O)nc-3n(CC(O)C(O)C(O)CO)c2cc1C", nullptr},
       {"Cc1cc2nc3nc([O-])[nH]c(=O)c3nc2cc1C", nullptr},
       {"C[NH+]1CCC(c2c(O)cc(O)c3c(=O)cc(-c4ccccc4Cl)oc23)C(O)C1", nullptr},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.smiles);
      Molecule mol;
      tavrel_test::loadSmiles(c.smiles, mol);
      ASSERT_FALSE(aromaticBonds(mol).empty());
      std::vector<int> hydrogens;
      // Filled in iteration order but read back by atom index, so it relies on the atoms of a
      // freshly loaded molecule being numbered from 0 without gaps.
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         hydrogens.push_back(mol.getAtomTotalH(v));

      ASSERT_TRUE(mol.dearomatize());
      EXPECT_TRUE(aromaticBonds(mol).empty());
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
      {
         EXPECT_EQ(hydrogens[v], mol.getAtomTotalH(v)) << "atom " << v;
         // Sum of the bond orders at the atom. It is meaningful only after dearomatizing, because
         // the order value of an aromatic bond is a marker and not a number to add.
         int conn = 0;
         const Vertex &vertex = mol.getVertex(v);
         for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
            conn += mol.getBondOrder(vertex.neiEdge(i));
         // A nitrogen drawn five-valent, as in O=n1ccccc1 with 2 for the oxygen and 2 + 1 in the
         // ring, is exempt from the valence rule below.
         if (mol.isNitrogenV5ForConnectivity(v, conn))
            continue;
         int valence = 0, h = 0;
         // The valence rules must accept the atom with these bond orders and also arrive at the
         // same hydrogen count; the && keeps h from being compared when calcValence reports
         // failure.
         EXPECT_TRUE(Element::calcValence(mol.getAtomNumber(v), mol.getAtomCharge(v), 0, conn, valence, h, false) &&
                     h == hydrogens[v])
             << "atom " << v << " with " << conn << " bond orders";
      }

      if (c.kekule != nullptr)
      {
         Molecule expected;
         tavrel_test::loadSmiles(c.kekule, expected);
         ASSERT_EQ(expected.edgeCount(), mol.edgeCount());
         // Bonds are compared by index, so the pinned Kekulé string has to list its atoms and ring
         // closures in the same order as the aromatic one.
         for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
            EXPECT_EQ(expected.getBondOrder(e), mol.getBondOrder(e)) << "bond " << e;
      }
   }
}

// Cyclobutadiene, azulene and a pyrazolopyrimidine tautomer written aromatic
// have Kekulé forms that never aromatize back whole (the fused bond of the
// last two is left out of the aromatic perimeter): every valid form is kept,
// unchecked, with the hydrogens as written.
TEST(DearomatizerTest, FormsThatDoNotAromatizeBackAreKeptWhenNoneDoes)
{
   struct Case
   {
      const char *smiles;
      int forms;
   };
   const Case cases[] = {
       {"c1ccc1", 1},
       {"c1ccc2cccc2cc1", 1},
       {"Nc1[nH]cnc2nncc12", 1},
       {"N(c1ccccc1)c2[nH]cnc3nncc23", 1},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.smiles);
      Molecule mol;
      tavrel_test::loadSmiles(c.smiles, mol);
      DearomatizationsStorage store;
      Dearomatizer dearomatizer(mol, nullptr);
      dearomatizer.enumerateDearomatizations(store);
      // The last group is the one under test. In the final case the phenyl ring comes first in the
      // string and the fused rings are the last group; the other cases have just one.
      int group = store.getGroupsCount() - 1;
      EXPECT_EQ(c.forms, store.getGroupDearomatizationsCount(group));

      std::vector<int> hydrogens;
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         hydrogens.push_back(mol.getAtomTotalH(v));
      ASSERT_TRUE(mol.dearomatize());
      EXPECT_TRUE(aromaticBonds(mol).empty());
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         EXPECT_EQ(hydrogens[v], mol.getAtomTotalH(v)) << "atom " << v;
   }
}

// The drug-like corpus dearomatizes with every hydrogen count kept.
TEST(DearomatizerTest, DrugLikeCorpus)
{
   std::string here = __FILE__;
   // The data directory is located from the path of this source file: everything before the last
   // /tests/ is kept, then shared is looked up one level above. This needs __FILE__ to contain
   // that directory.
   std::ifstream in(here.substr(0, here.rfind("/tests/")) + "/../shared/data/drug_like.smi");
   std::string line;
   int count = 0;
   std::vector<std::string> failed;
   while (std::getline(in, line))
   {
      if (line.empty())
         continue;
      count++;
      // A line holds a SMILES, a tab and a name. Without a tab, find gives npos, npos + 1 wraps to
      // 0, and the whole line serves as both name and SMILES.
      std::string name = line.substr(line.find('\t') + 1);
      SCOPED_TRACE(name);
      Molecule mol;
      tavrel_test::loadSmiles(line.substr(0, line.find('\t')), mol);
      std::vector<int> hydrogens;
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         hydrogens.push_back(mol.getAtomTotalH(v));
      // Failures are collected by name and not asserted at once, so one run reports the complete
      // list.
      if (!mol.dearomatize())
         failed.push_back(name);
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         EXPECT_EQ(hydrogens[v], mol.getAtomTotalH(v)) << "atom " << v;
   }
   // Also catches a data file that could not be opened: the loop would then not run and the other
   // checks would pass on nothing.
   EXPECT_EQ(1374, count);
   EXPECT_EQ(std::vector<std::string>{}, failed);
}

// --- aromatization by our model -------------------------------------------------------------

namespace
{
   // Orders in edge iteration order. Two such vectors are comparable only for molecules built from
   // the same string, which is how the tests below use them.
   std::vector<int> bondOrders(Molecule &mol)
   {
      std::vector<int> orders;
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
         orders.push_back(mol.getBondOrder(e));
      return orders;
   }

   // The perception from scratch: every group in a Kekulé form, then the
   // aromatizer.
   std::vector<int> fromKekule(const std::string &smiles)
   {
      // The result of dearomatize is deliberately not needed: a group without a Kekulé form stays
      // aromatic as read, and aromatizeByModel is expected to leave it the same way. For c1cccc1
      // both roads end with 5 aromatic bonds.
      Molecule mol;
      tavrel_test::loadSmiles(smiles, mol);
      mol.dearomatize();
      MoleculeAromatizer::aromatizeBonds(mol);
      return bondOrders(mol);
   }
} // namespace

// Groups that every Kekulé form aromatizes back whole are left as written,
// the others get their Kekulé form first; either way the bonds are those of
// the perception from a Kekulé form. Rings that mix a group with other atoms
// always take the long road.
TEST(AromatizeByModelTest, RingSystems)
{
   struct Case
   {
      const char *name;
      const char *smiles;
      int aromatic; // bonds after
      // Expected number of groups for which no Kekulé form exists, reported through the second
      // argument of aromatizeByModel.
      int without_form;
   };
   // The bond counts include fused bonds where these are aromatic: naphthalene has 10 on the
   // perimeter and 1 shared, giving 11, while azulene keeps only its perimeter of 10. The
   // dihydropyridine has five carbons to cover beside its N-H, an odd number, so it has no form
   // and keeps its 6 bonds as written.
   const Case cases[] = {
       {"benzene", "c1ccccc1", 6, 0},
       {"Kekulé benzene", "C1=CC=CC=C1", 6, 0},
       {"pyrrole", "c1cc[nH]c1", 5, 0},
       {"naphthalene", "c1ccc2ccccc2c1", 11, 0},
       {"indolizine, a fused nitrogen", "c1ccn2cccc2c1", 10, 0},
       {"quinolizinium", "c1cc[n+]2ccccc2c1", 11, 0},
       {"tetralin: saturated neighbours", "c1ccc2CCCCc2c1", 6, 0},
       {"one ring written aromatic", "C1=Cc2ccccc2C=C1", 11, 0},
       {"fluorene", "c1ccc2c(c1)Cc1ccccc1-2", 12, 0},
       {"azulene: the perimeter only", "c1ccc2cccc2cc1", 10, 0},
       {"fluorene written aromatic: thirteen atoms to cover", "c1ccc2c(c1)c1ccccc1c2", 15, 1},
       {"anthracene", "c1ccc2cc3ccccc3cc2c1", 16, 0},
       {"2-pyridone", "O=c1cccc[nH]1", 0, 0},
       {"cyclobutadiene", "c1ccc1", 0, 0},
       {"cyclooctatetraene", "c1ccccccc1", 0, 0},
       {"no Kekulé form", "c1cccc1", 5, 1},
       {"1,4-dihydropyridine written aromatic", "c1cc[nH]cc1", 6, 1},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      Molecule mol;
      tavrel_test::loadSmiles(c.smiles, mol);
      int without = 0;
      // The return value tells whether the molecule has aromatic bonds afterwards, not whether
      // anything was changed: benzene already written aromatic returns true as well.
      EXPECT_EQ(c.aromatic > 0, MoleculeDearomatizer::aromatizeByModel(mol, &without));
      EXPECT_EQ(c.without_form, without);
      std::vector<int> orders = bondOrders(mol);
      EXPECT_EQ(c.aromatic, (int)std::count(orders.begin(), orders.end(), AROMATIC_BOND_ORDER));
      EXPECT_EQ(fromKekule(c.smiles), orders);

      // a second time changes nothing
      MoleculeDearomatizer::aromatizeByModel(mol);
      EXPECT_EQ(orders, bondOrders(mol));
   }
}

// Over the drug-like notations set: whichever column a molecule is read
// from, the bonds equal those of the perception from a Kekulé form, so the
// groups left as written are exactly those the long road gives back.
TEST(AromatizeByModelTest, NotationsCorpusAgreesWithThePerceptionFromKekule)
{
   std::string here = __FILE__;
   std::ifstream in(here.substr(0, here.rfind("/tests/")) + "/../shared/data/drug_like_notations.tsv");
   std::string line;
   // Drops the heading line, so that it is neither counted as a row nor parsed.
   std::getline(in, line);
   int rows = 0, without = 0;
   while (std::getline(in, line))
   {
      rows++;
      size_t tab = line.find('\t');
      SCOPED_TRACE(line.substr(0, tab));
      // The first column is a name and each tab opens a further column with a notation. For "x",
      // tab, "A", tab, "B" the tabs are at 1 and 3: the first round takes 3 - 1 - 1 = 1 character,
      // "A", and the second finds no further tab and takes the rest, "B".
      while (tab != std::string::npos)
      {
         size_t next = line.find('\t', tab + 1);
         std::string smiles = line.substr(tab + 1, next == std::string::npos ? std::string::npos : next - tab - 1);
         tab = next;
         Molecule mol;
         tavrel_test::loadSmiles(smiles, mol);
         MoleculeDearomatizer::aromatizeByModel(mol, &without);
         EXPECT_EQ(fromKekule(smiles), bondOrders(mol)) << smiles;
      }
   }
   EXPECT_EQ(1374, rows);
   // every ring system of the set has a Kekulé form
   EXPECT_EQ(0, without);
}

// Aromatic bonds read without hydrogen counts (as from a Molfile): a ring
// whose hydrogens only one Kekulé form places gets it; where two could, the
// group stays as read rather than have its hydrogens guessed.
TEST(AromatizeByModelTest, OpenHydrogensAreNotGuessed)
{
   struct Case
   {
      std::vector<int> ring;
      bool aromatized;
   };
   // Three rings with no hydrogens given. Six carbons and a ring with one nitrogen leave a single
   // placement; with two nitrogens in a five-ring either could carry the hydrogen, so that one
   // must not be decided.
   for (const Case &c : {Case{{6, 6, 6, 6, 6, 6}, true}, Case{{7, 6, 6, 6, 6}, true}, Case{{7, 6, 7, 6, 6}, false}})
   {
      Molecule mol;
      MoleculeBuilder b(mol);
      for (int e : c.ring)
         b.atom(e);
      int n = (int)c.ring.size();
      // The modulo closes the ring by joining the last atom to atom 0.
      for (int i = 0; i < n; i++)
         b.bond(i, (i + 1) % n, AROMATIC_BOND_ORDER);
      b.done();
      MoleculeDearomatizer::aromatizeByModel(mol);
      // Holds in each case, whether the ring was aromatized by the model or left as read; only the
      // hydrogen checks below tell the two apart.
      EXPECT_TRUE(aromaticBonds(mol).size() == (size_t)n) << n;
      if (c.aromatized)
      {
         // the hydrogens are told: a neutral five-ring nitrogen carries one
         for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
            EXPECT_EQ(1, mol.getImplicitH(v)) << v;
      }
      else
      {
         // The second argument is the value returned when the count is undefined, so -1 shows that
         // the hydrogen of nitrogen 0 is still open.
         EXPECT_EQ(-1, mol.getImplicitH_NoThrow(0, -1));
      }
   }
}
