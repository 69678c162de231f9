/*
 * Checks Molecule through its public calls and, by a subclass that can read the caches without
 * filling them, through its editing hooks. A typical case builds a small structure, fills the
 * derived values, makes one edit and then compares caches, flags and getters with what the edit
 * should keep, drop or set. A cache entry of -1 means that nothing is stored. The order of reading
 * matters: the ordinary getters store what they compute, so cached values have to be looked at
 * before a getter is called. The later tests compare the bulk building calls with the step-by-step
 * edits they replace.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "molecule/molecule.h"
#include "molecule/molecule_builders.h"
#include "molecule/molecule_state.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;
using tavrel_test::MoleculeBuilder;

namespace
{

// Reads the caches without filling them, and reaches the editing hooks.
class ProbeMolecule : public Molecule
{
public:
   // These values index both the array list in cached() and the letters of CacheRow::codes, so a
   // new or moved entry has to be changed in all three places.
   enum Cache
   {
      CONN,
      AROM,
      IMPL,
      TOTAL,
      VAL,
      RAD,
      CACHE_COUNT
   };

   // Goes through _getCacheValue and computes nothing. It gives -1 for an entry without a value,
   // and also for a slot that no atom has taken yet, as ClearEmptiesRecordsAndCaches uses it.
   int cached(int cache, int idx) const
   {
      const Array<int> *arrays[CACHE_COUNT] = {&_connectivity, &_aromaticity, &_implicit_h,
                                               &_total_h,      &_valence,     &_radicals};
      return _getCacheValue(*arrays[cache], idx);
   }

   using Molecule::_flipBond;
   using Molecule::_mergeWithSubmolecule;
   using Molecule::_removeAtoms;
   using Molecule::_removeBonds;

   // Reads every derived value of every atom, filling all caches.
   void fillCaches()
   {
      // The implicit hydrogens have no call of their own here; they are stored on the way to the
      // other values, which CacheResetTable asserts before relying on it. A pseudo-atom or R-site
      // makes getAtomTotalH throw, so this works on molecules of plain atoms.
      for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
      {
         getAtomConnectivity_noImplH(i);
         getAtomAromaticity(i);
         getAtomTotalH(i);
         getAtomValence(i);
         getAtomRadical(i);
      }
   }

   // The base removal is not used here: these drive the hook, then the graph.
   void dropAtoms(std::vector<int> atoms)
   {
      Array<int> list, mapping;
      // Sized by vertexEnd() and not by the number of atoms, because indexes may have holes. A
      // kept atom maps to itself and a removed one to -1.
      mapping.clear_resize(vertexEnd());
      for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
         mapping[i] = i;
      for (int a : atoms)
      {
         list.push(a);
         mapping[a] = -1;
      }
      // The hook has to run while the lost bonds are still in the graph, since the new hydrogen
      // counts of the kept neighbours depend on the orders of those bonds.
      _removeAtoms(list, mapping.data());
      for (int a : atoms)
         removeVertex(a);
   }

   void dropBonds(std::vector<int> bonds)
   {
      Array<int> list;
      for (int b : bonds)
         list.push(b);
      // As in dropAtoms, the hook comes first, while the ends and orders of the bonds can still be
      // looked up.
      _removeBonds(list);
      for (int b : bonds)
         removeEdge(b);
   }
};

// Checks the closing zero that getAtomDescription puts at the end of the array, then hands the
// text over as a string.
std::string describeAtom(Molecule &mol, int idx)
{
   Array<char> text;
   mol.getAtomDescription(idx, text);
   EXPECT_EQ(0, text.top());
   return std::string(text.data());
}

// --- which operation resets which cache -----------------------------------

// Per cache: K kept, D dropped, S set to the row's value, E (aromaticity)
// the whole array emptied. Flags: '0', '1' or '=' (unchanged).
struct CacheRow
{
   const char *name;
   // The two values before the operation are given to both A and B, so a change of flags or values
   // can be seen at either end.
   bool implicit_flag_before;
   bool explicit_flag_before;
   std::function<void(ProbeMolecule &)> op;
   const char *codes; // conn arom impl total val rad, for both ends where the op has two
   int set_value;
   const char *flags; // implicit_h_set, explicit_valence_set afterwards
   bool other_end;    // atom B is the op's second end
};

// A: atom 2, B: atom 3 (bonded to A by bond 1), C: atom 5 (not bonded),
// bystander: atom 0. Atoms 1 and 4 and bond 0 are holes.
void buildCacheFixture(ProbeMolecule &mol)
{
   // The hole takes bond index 0, so 0-2 is bond 1 and 2-3 is bond 2, the BOND_AB of the table.
   // With holes among atoms and bonds, code that mixes up an index with a running count hits the
   // wrong slot.
   MoleculeBuilder(mol)
       .atom(6)
       .holeAtom()
       .atom(6)
       .atom(6)
       .holeAtom()
       .atom(6)
       .holeBond(0, 5)
       .bond(0, 2)
       .bond(2, 3)
       .done();
}

TEST(MoleculeTest, CacheResetTable)
{
   const int A = 2, B = 3, C = 5, BOND_AB = 2, BYSTANDER = 0;
   // Declared outside the rows because the loadBondOrders row captures it by reference and fills
   // it when the row is run.
   Array<int> orders;

   // The letters follow the Cache order. For example, KKSDDK for setImplicitH keeps connectivity,
   // aromaticity and radical, stores 1 as the hydrogen count, and drops the total and the valence.
   // With the valence given before, the fifth letter becomes K, because a given value does not
   // depend on the hydrogens.
   const CacheRow rows[] = {
       {"resetAtom", true, true, [&](ProbeMolecule &m) { m.resetAtom(A, 6); }, "DKDDDD", 0, "00", false},
       {"addBond", true, true, [&](ProbeMolecule &m) { m.addBond(A, C, 1); }, "DEDDDD", 0, "00", false},
       {"addBond_Silent", true, true, [&](ProbeMolecule &m) { m.addBond_Silent(A, C, 1); }, "KEKKKK", 0, "==",
        false},
       {"setBondOrder", true, true, [&](ProbeMolecule &m) { m.setBondOrder(BOND_AB, 2); }, "DKDDDD", 0, "00",
        true},
       {"setBondOrder to aromatic", false, false, [&](ProbeMolecule &m) { m.setBondOrder(BOND_AB, 4); },
        "DEDDDD", 0, "00", true},
       {"setBondOrder_Silent", true, true, [&](ProbeMolecule &m) { m.setBondOrder_Silent(BOND_AB, 2); },
        "KKKKKK", 0, "==", true},
       {"loadBondOrders", false, false,
        [&](ProbeMolecule &m) {
           // The bond really gets order 3 here, yet the caches stay as they were: loading writes
           // the orders alone, and the caller has to know whether the derived values still fit.
           Molecule::saveBondOrders(m, orders);
           orders[BOND_AB] = 3;
           Molecule::loadBondOrders(m, orders);
        },
        "KKKKKK", 0, "==", true},
       {"setAtomIsotope", false, false, [&](ProbeMolecule &m) { m.setAtomIsotope(A, 13); }, "KKKKKK", 0, "==",
        false},
       {"setAtomCharge_Silent", false, false, [&](ProbeMolecule &m) { m.setAtomCharge_Silent(A, 1); }, "KKKKKK",
        0, "==", false},
       {"setPseudoAtom", false, false, [&](ProbeMolecule &m) { m.setPseudoAtom(A, "X"); }, "KKKKKK", 0, "==",
        false},
       // the valence follows the charge unless it was given
       {"setAtomCharge", false, false, [&](ProbeMolecule &m) { m.setAtomCharge(A, 1); }, "KKDDDD", 0, "==",
        false},
       {"setAtomCharge, flags on", true, true, [&](ProbeMolecule &m) { m.setAtomCharge(A, 1); }, "KKDDKD", 0,
        "==", false},
       {"setImplicitH", false, false, [&](ProbeMolecule &m) { m.setImplicitH(A, 1); }, "KKSDDK", 1, "1=", false},
       {"setImplicitH, valence given", false, true, [&](ProbeMolecule &m) { m.setImplicitH(A, 1); }, "KKSDKK", 1,
        "1=", false},
       {"setExplicitValence", false, false, [&](ProbeMolecule &m) { m.setExplicitValence(A, 5); }, "KKDDSK", 5,
        "=1", false},
       {"setExplicitValence, count given", true, false, [&](ProbeMolecule &m) { m.setExplicitValence(A, 5); },
        "KKKDSK", 5, "=1", false},
       {"setValence", false, false, [&](ProbeMolecule &m) { m.setValence(A, 5); }, "KKKKSK", 5, "==", false},
       {"setValence, valence given", false, true, [&](ProbeMolecule &m) { m.setValence(A, 5); }, "KKKKSK", 5,
        "==", false},
       {"setAtomRadical", false, false, [&](ProbeMolecule &m) { m.setAtomRadical(A, 2); }, "KKDDDS", 2, "==",
        false},
       {"setAtomRadical, flags on", true, true, [&](ProbeMolecule &m) { m.setAtomRadical(A, 2); }, "KKKDKS", 2,
        "==", false},
   };

   for (const CacheRow &row : rows)
   {
      SCOPED_TRACE(row.name);
      ProbeMolecule mol;
      buildCacheFixture(mol);
      // A has two single bonds and B has one, so 4 - 2 = 2 and 4 - 1 = 3 hydrogens and valence 4
      // are what would be derived. Giving them changes the flags but no value.
      for (int atom : {A, B})
      {
         // the values the rules give anyway, so that every cache fills
         if (row.implicit_flag_before)
            mol.setImplicitH(atom, atom == A ? 2 : 3);
         if (row.explicit_flag_before)
            mol.setExplicitValence(atom, 4);
      }
      mol.fillCaches();
      // An entry that was empty from the start would read -1 before and after, and a dropped value
      // could not be told from one that was never there.
      for (int c = 0; c < ProbeMolecule::CACHE_COUNT; c++)
         for (int atom : {A, B, BYSTANDER})
            ASSERT_NE(-1, mol.cached(c, atom)) << "cache " << c << " atom " << atom;

      int before[3][ProbeMolecule::CACHE_COUNT];
      const int checked[3] = {A, B, BYSTANDER};
      for (int k = 0; k < 3; k++)
         for (int c = 0; c < ProbeMolecule::CACHE_COUNT; c++)
            before[k][c] = mol.cached(c, checked[k]);
      bool flags_before[2] = {mol.isImplicitHSet(A), mol.isExplicitValenceSet(A)};

      row.op(mol);

      for (int k = 0; k < 3; k++)
      {
         int atom = checked[k];
         // B is judged by the row's codes only if the operation has it as its second end;
         // otherwise it is a bystander like atom 0. The addBond rows join A to C, and C itself is
         // not checked.
         bool affected = atom == A || (atom == B && row.other_end);
         for (int c = 0; c < ProbeMolecule::CACHE_COUNT; c++)
         {
            char code = row.codes[c];
            int now = mol.cached(c, atom);
            if (!affected)
            {
               // others lose only the aromaticity, with the whole array
               int expected = (code == 'E' && c == ProbeMolecule::AROM) ? -1 : before[k][c];
               EXPECT_EQ(expected, now) << "bystander atom " << atom << " cache " << c;
               continue;
            }
            if (atom == B && code == 'S')
               code = 'K';
            // D and E both end as -1 for an affected atom; they differ in what they demand of the
            // bystanders above.
            int expected = code == 'K' ? before[k][c] : (code == 'S' ? row.set_value : -1);
            EXPECT_EQ(expected, now) << "atom " << atom << " cache " << c;
         }
      }

      bool flags_now[2] = {mol.isImplicitHSet(A), mol.isExplicitValenceSet(A)};
      for (int f = 0; f < 2; f++)
      {
         bool expected = row.flags[f] == '=' ? flags_before[f] : row.flags[f] == '1';
         EXPECT_EQ(expected, flags_now[f]) << "flag " << f;
      }
      // The main flag check looks at A alone. B was given its count together with A, so an
      // operation on both ends that clears A's flag has to clear B's too.
      if (row.other_end && row.flags[0] == '0')
      {
         EXPECT_FALSE(mol.isImplicitHSet(B));
      }
   }
}

TEST(MoleculeTest, ReusedAtomSlotInheritsNothing)
{
   ProbeMolecule mol;
   MoleculeBuilder(mol).atom(6).atom(7).atom(6).bond(0, 1, 4).bond(1, 2, 4).done();
   mol.setImplicitH(1, 1);
   mol.setExplicitValence(1, 3);
   mol.getAtomAromaticity(1);
   mol.getAtomTotalH(1);
   mol.getAtomConnectivity_noImplH(1);
   mol.setAtomRadical(1, 2);

   mol.removeVertex(1); // the graph alone: the records stay in the slot
   // The new atom gets the freed slot 1, where the nitrogen's given count, given valence, radical
   // and cached values were stored. addAtom has to reset them, as removeVertex does not.
   int idx = mol.addAtom(8);
   ASSERT_EQ(1, idx);
   for (int c = 0; c < ProbeMolecule::CACHE_COUNT; c++)
      EXPECT_EQ(-1, mol.cached(c, idx)) << "cache " << c;
   EXPECT_FALSE(mol.isImplicitHSet(idx));
   EXPECT_FALSE(mol.isExplicitValenceSet(idx));
   // These come from the new atom alone: an oxygen without bonds is not aromatic, which is
   // answered as 2, and has two hydrogens. The old nitrogen had two aromatic bonds and a given
   // count of 1.
   EXPECT_EQ(2, mol.getAtomAromaticity(idx));
   EXPECT_EQ(2, mol.getImplicitH(idx));
}

TEST(MoleculeTest, AddBondForgetsWhatWasSet)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(6).done();
   mol.setImplicitH(0, 2);
   // The given count of 2 is dropped together with its flag, so the getter derives 4 - 1 = 3 from
   // the new bond.
   mol.addBond(0, 1, 1);
   EXPECT_FALSE(mol.isImplicitHSet(0));
   EXPECT_EQ(3, mol.getImplicitH(0));

   mol.setImplicitH(1, 1);
   // The silent form leaves the given count in place. This carbon now has two single bonds, for
   // which 2 would be derived, but it still answers 1, so the caller is responsible for the match.
   mol.addBond_Silent(1, mol.addAtom(6), 1);
   EXPECT_TRUE(mol.isImplicitHSet(1));
   EXPECT_EQ(1, mol.getImplicitH(1));
}

// --- bond orders --------------------------------------------------------------

TEST(MoleculeTest, SetBondOrderKeepConnectivityIsRefusedBeforeAnyChange)
{
   ProbeMolecule mol;
   MoleculeBuilder(mol).atom(6).atom(6).bond(0, 1, 2).done();
   mol.fillCaches();

   // Neither the old order 2 nor the new order 1 is aromatic, so the flag is refused. The order
   // and the cached values, connectivity 2 and 4 - 2 = 2 hydrogens, show that the check comes
   // before the first write.
   EXPECT_EQ("molecule: setBondOrder(): keep_connectivity must be used only with aromatic bonds",
             errorOf([&] { mol.setBondOrder(0, 1, true); }));
   EXPECT_EQ(2, mol.getBondOrder(0));
   EXPECT_EQ(2, mol.cached(ProbeMolecule::IMPL, 0));
   EXPECT_EQ(2, mol.cached(ProbeMolecule::CONN, 1));
}

TEST(MoleculeTest, SetBondOrderKeepConnectivityFixesValuesUnderTheOldOrders)
{
   // nothing read before: the counts are computed on the aromatic ring
   Molecule mol;
   int first = tavrel_test::addRing(mol, 6, 6, 4);
   ASSERT_EQ(0, first);
   // Even bonds become double and odd ones single. Between two calls a carbon can have one changed
   // and one aromatic bond, so its values have to be settled under the aromatic orders before the
   // first of its bonds changes.
   for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
      mol.setBondOrder(b, b % 2 == 0 ? 2 : 1, true);

   for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
   {
      // The kept values agree with the Kekule form: connectivity 2 + 1 = 3 and one hydrogen make
      // valence 4. The aromaticity is not kept; it follows the new orders and becomes 2.
      EXPECT_EQ(1, mol.getImplicitH(a)) << a;
      EXPECT_EQ(4, mol.getAtomValence(a)) << a;
      EXPECT_EQ(2, mol.getAtomAromaticity(a)) << a;
      EXPECT_EQ(3, mol.getAtomConnectivity_noImplH(a)) << a;
   }

   // back to aromatic: the counts of the Kekule form are kept
   for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
      mol.setBondOrder(b, 4, true);
   for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
   {
      EXPECT_EQ(1, mol.getImplicitH(a)) << a;
      EXPECT_EQ(1, mol.getAtomAromaticity(a)) << a;
   }
}

TEST(MoleculeTest, SetBondOrderKeepConnectivityKeepsAReaderCount)
{
   // a pyrrole-like nitrogen whose count only the reader knows
   Molecule mol;
   int n = tavrel_test::addRing(mol, 5, 6, 4);
   // resetAtom clears a given hydrogen count, so setImplicitH has to come after it.
   mol.resetAtom(n, 7);
   mol.setImplicitH(n, 1);
   const Vertex &v = mol.getVertex(n);
   int bond = v.neiEdge(v.neiBegin());
   // Without the last argument setBondOrder drops a given count at both ends; with it the 1 has to
   // survive. Either ring bond of the nitrogen would do.
   mol.setBondOrder(bond, 1, true);
   EXPECT_EQ(1, mol.getImplicitH(n));
}

TEST(MoleculeTest, SetBondOrderKeepConnectivityFailsOnPseudoEndsUnchanged)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(PSEUDO_ATOM_NUMBER).pseudo("Q").bond(0, 1, 4).done();
   // Keeping the connectivity means asking both ends for their hydrogens, which a pseudo-atom
   // refuses. The order is written after that, so the bond stays aromatic when the call throws.
   EXPECT_EQ("molecule: getImplicitH() does not work on pseudo-atoms",
             errorOf([&] { mol.setBondOrder(0, 1, true); }));
   EXPECT_EQ(4, mol.getBondOrder(0));
}

TEST(MoleculeTest, SetBondOrderResetsParityUnlessDouble)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(6).atom(6).atom(6).bond(0, 1).bond(1, 2, 2).bond(2, 3).done();
   // Two places for each end of the double bond: atom 0 at the first end and atom 3 at the second.
   // -1 marks a place without a neighbour, since each end has just one besides the other end.
   int substituents[4] = {0, -1, 3, -1};
   mol.cis_trans.add(1, substituents, MoleculeCisTrans::TRANS_PARITY);

   // Setting order 2 on a bond that is already double keeps the parity, while the change to
   // aromatic below resets it to 0.
   mol.setBondOrder(1, 2);
   EXPECT_EQ(MoleculeCisTrans::TRANS_PARITY, mol.cis_trans.getParity(1));
   EXPECT_TRUE(mol.bondStereoCare(1));
   mol.setBondOrder(1, 4, true);
   EXPECT_EQ(0, mol.cis_trans.getParity(1));
   EXPECT_FALSE(mol.bondStereoCare(1));

   mol.setBondOrder(1, 2, true);
   // The aromatic step has taken the parity away, so a new one is set by hand; otherwise the
   // change to a single bond would have nothing to reset.
   mol.cis_trans.setParity(1, MoleculeCisTrans::CIS_PARITY);
   mol.setBondOrder(1, 1);
   EXPECT_EQ(0, mol.cis_trans.getParity(1));
}

TEST(MoleculeTest, SaveAndLoadBondOrders)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(6).atom(6).bond(0, 1, 4).bond(1, 2, 2).done();
   Array<int> saved;
   Molecule::saveBondOrders(mol, saved);
   mol.setBondOrder(0, 1, true);
   mol.setBondOrder(1, 3);
   // Both orders were changed, from 4 to 1 and from 2 to 3, so both have to be restored from the
   // saved array.
   Molecule::loadBondOrders(mol, saved);
   EXPECT_EQ(4, mol.getBondOrder(0));
   EXPECT_EQ(2, mol.getBondOrder(1));
}

// --- slots -----------------------------------------------------------------

TEST(MoleculeTest, AtomSlots)
{
   Molecule mol;
   MoleculeBuilder b(mol);
   // The arguments of atom() are number, charge and isotope. Atom 0 is bonded to the hydrogen, the
   // pseudo-atom, the R-site and the charged oxygen; atoms 5 and 6 form a separate piece whose
   // double bond has index 4.
   b.atom(6, 0, 13)
       .atom(1)
       .atom(PSEUDO_ATOM_NUMBER)
       .pseudo("Ph")
       .atom(RSITE_ATOM_NUMBER)
       .rsiteBits(2)
       .atom(8, -1)
       .atom(6)
       .atom(6)
       .bond(0, 1)
       .bond(0, 2)
       .bond(0, 3)
       .bond(0, 4)
       .bond(5, 6, 2)
       .done();

   EXPECT_EQ(13, mol.getAtomIsotope(0));
   EXPECT_EQ(-1, mol.getAtomCharge(4));
   EXPECT_EQ(PSEUDO_ATOM_NUMBER, mol.getAtomNumber(2));
   EXPECT_EQ(RSITE_ATOM_NUMBER, mol.getAtomNumber(3));
   EXPECT_EQ(3, mol.getAtomSubstCount(0)); // the hydrogen does not count, pseudo and R-site do
   EXPECT_TRUE(mol.isSaturatedAtom(0));
   EXPECT_FALSE(mol.isSaturatedAtom(5));
   EXPECT_TRUE(mol.isSaturatedAtom(mol.addAtom(6))); // no bonds at all
   EXPECT_STREQ("Ph", mol.getPseudoAtom(2));
   EXPECT_TRUE(mol.isPseudoAtom(2));
   EXPECT_TRUE(mol.isRSite(3));
   EXPECT_EQ("molecule: getPseudoAtom(): atom #0 is not a pseudoatom", errorOf([&] { mol.getPseudoAtom(0); }));

   // The last argument limits how much of the list is searched: the oxygen's 8 is in second place,
   // so it is found among three entries but not among one.
   int list[] = {7, 8, 9};
   EXPECT_TRUE(mol.atomNumberBelongs(4, list, 3));
   EXPECT_FALSE(mol.atomNumberBelongs(4, list, 1));
   // An atom of a Molecule has one fixed number, charge and isotope, so these questions come down
   // to equality: charge -1 is possible for atom 4 and charge 0 is not.
   EXPECT_TRUE(mol.possibleAtomNumber(4, 8));
   EXPECT_TRUE(mol.possibleAtomNumberAndCharge(4, 8, -1));
   EXPECT_FALSE(mol.possibleAtomNumberAndCharge(4, 8, 0));
   EXPECT_TRUE(mol.possibleAtomNumberAndIsotope(0, 6, 13));
   EXPECT_FALSE(mol.possibleAtomNumberAndIsotope(0, 6, 0));
   EXPECT_TRUE(mol.possibleAtomIsotope(0, 13));
   EXPECT_TRUE(mol.possibleAtomCharge(4, -1));
   EXPECT_TRUE(mol.possibleBondOrder(4, 2));
   EXPECT_FALSE(mol.possibleBondOrder(4, 1));
   EXPECT_FALSE(mol.bondStereoCare(4)); // no cis-trans store yet

   // The total, the minimum and the maximum go through getImplicitH() for such atoms, so the
   // message names that method and not the one called.
   EXPECT_EQ("molecule: getImplicitH() does not work on pseudo-atoms", errorOf([&] { mol.getAtomTotalH(2); }));
   EXPECT_EQ("molecule: getImplicitH() does not work on R-sites", errorOf([&] { mol.getAtomMinH(3); }));
   EXPECT_EQ("molecule: getImplicitH() does not work on R-sites", errorOf([&] { mol.getAtomMaxH(3); }));
}

TEST(MoleculeTest, AromaticityAndRingBonds)
{
   Molecule mol;
   int ring = tavrel_test::addRing(mol, 6, 6, 4);
   int tail = mol.addAtom(6);
   mol.addBond(ring, tail, 1);
   int lone = mol.addAtom(8);

   // An atom is aromatic through its own bonds: the ring carbon answers 1, while the tail, which
   // is joined to it by a single bond, and the oxygen without bonds answer 2. Likewise the ring
   // carbon has three bonds, but just two of them are ring bonds.
   EXPECT_EQ(1, mol.getAtomAromaticity(ring));
   EXPECT_EQ(2, mol.getAtomAromaticity(tail));
   EXPECT_EQ(2, mol.getAtomAromaticity(lone));
   EXPECT_EQ(2, mol.getAtomRingBondsCount(ring));
   EXPECT_EQ(0, mol.getAtomRingBondsCount(tail));
   EXPECT_EQ(EDGE_TOPOLOGY_CHAIN, mol.getBondTopology(mol.findEdgeIndex(ring, tail)));
   EXPECT_EQ(EDGE_TOPOLOGY_RING, mol.getBondTopology(0));
}

TEST(MoleculeTest, RSiteBits)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(RSITE_ATOM_NUMBER).atom(6).done();
   // Group n uses bit n - 1, and allowing a group adds to those already there: groups 1 and 32
   // give 0x1 and 0x80000000, together 0x80000001. setRSiteBits replaces the whole set, so 6
   // stands for groups 2 and 3.
   mol.allowRGroupOnRSite(0, 1);
   mol.allowRGroupOnRSite(0, 32);
   EXPECT_EQ((int)0x80000001u, mol.getRSiteBits(0));
   mol.setRSiteBits(0, 6);
   EXPECT_EQ(6, mol.getRSiteBits(0));

   EXPECT_EQ("molecule: allowRGroupOnRSite(): rgroup number 33 is invalid",
             errorOf([&] { mol.allowRGroupOnRSite(0, 33); }));
   EXPECT_EQ("molecule: allowRGroupOnRSite(): rgroup number 0 is invalid",
             errorOf([&] { mol.allowRGroupOnRSite(0, 0); }));
   // Group 33 is out of range as well, but the message names the atom, so the atom is checked
   // before the group number.
   EXPECT_EQ("molecule: allowRGroupOnRSite(): atom #1 is not an r-site",
             errorOf([&] { mol.allowRGroupOnRSite(1, 33); }));
   EXPECT_EQ("molecule: getRSiteBits(): atom #1 is not an r-site", errorOf([&] { mol.getRSiteBits(1); }));
   EXPECT_EQ("molecule: setRSiteBits(): atom #1 is not an r-site", errorOf([&] { mol.setRSiteBits(1, 1); }));
   // The refused calls have left the bits of the real R-site as they were.
   EXPECT_EQ(6, mol.getRSiteBits(0));
}

TEST(MoleculeTest, Descriptions)
{
   // The text is isotope, symbol or label, then charge. A charge of 1 or -1 is written as the bare
   // sign and a larger one as sign and number, as in "56Fe+3"; an isotope or charge of 0 is left
   // out.
   struct Row
   {
      int number, charge, isotope;
      const char *label;
      const char *text;
   } rows[] = {
       {6, -1, 13, nullptr, "13C-"},  {PSEUDO_ATOM_NUMBER, 2, 0, "Ph", "Ph+2"}, {7, 1, 0, nullptr, "N+"},
       {8, -2, 0, nullptr, "O-2"},    {1, 0, 2, nullptr, "2H"},                 {17, 0, 0, nullptr, "Cl"},
       {26, 3, 56, nullptr, "56Fe+3"}, {PSEUDO_ATOM_NUMBER, 0, 14, "Abc", "14Abc"},
   };
   for (const Row &row : rows)
   {
      Molecule mol;
      MoleculeBuilder b(mol);
      b.atom(row.number, row.charge, row.isotope);
      if (row.label != nullptr)
         b.pseudo(row.label);
      b.done();
      EXPECT_EQ(row.text, describeAtom(mol, 0));
   }

   Molecule mol;
   MoleculeBuilder(mol).atom(RSITE_ATOM_NUMBER).rsiteBits(1).done();
   // An R-site gets no text of its own: its atom number 107 goes on to the element lookup, which
   // refuses it.
   EXPECT_EQ("element: bad element number: 107", errorOf([&] { describeAtom(mol, 0); }));

   Molecule bonds;
   MoleculeBuilder(bonds).atom(6).atom(6).done();
   const char *names[] = {"single", "double", "triple", "aromatic", ""};
   // Order 5 has no name and gives an empty text, still with the closing zero, and not an error.
   for (int order = 1; order <= 5; order++)
   {
      int b = bonds.addBond_Silent(0, 1, 1);
      bonds.setBondOrder_Silent(b, order);
      Array<char> text;
      bonds.getBondDescription(b, text);
      EXPECT_EQ(0, text.top());
      EXPECT_STREQ(names[order - 1], text.data());
      // The bond has to go before the next round, as the graph does not take a second bond between
      // the same two atoms.
      bonds.removeEdge(b);
   }
}

// --- the atom comparator ------------------------------------------------------

struct CmpAtom
{
   int number;
   int charge;
   int isotope;
   int radical;
   const char *label;      // pseudo-atom
   int rsite_bits;         // R-site when not 0
   bool highlighted;
   // Adds one attachment point on atom 0 for each entry, with the entry as its order, so the
   // length of the list is the number of points.
   std::vector<int> attachment_orders;
};

void buildCmpAtom(Molecule &mol, const CmpAtom &a)
{
   MoleculeBuilder b(mol);
   // The R-site bits win over the number, so an R-site made from the plain carbon below does not
   // need its number changed.
   b.atom(a.rsite_bits != 0 ? RSITE_ATOM_NUMBER : a.number, a.charge, a.isotope, a.radical);
   if (a.label != nullptr)
      b.pseudo(a.label);
   if (a.rsite_bits != 0)
      b.rsiteBits(a.rsite_bits);
   b.done();
   if (a.highlighted)
      mol.highlightAtom(0);
   for (int order : a.attachment_orders)
      mol.addAttachmentPoint(order, 0);
}

TEST(MoleculeTest, MatchAtomsCmpKeyOrder)
{
   const CmpAtom C = {6, 0, 0, 0, nullptr, 0, false, {}};
   const CmpAtom N = {7, 0, 0, 0, nullptr, 0, false, {}};
   // Takes the atom by value, so the shared base atoms stay unchanged and each row names only what
   // is different in it.
   auto with = [](CmpAtom a, std::function<void(CmpAtom &)> f) {
      f(a);
      return a;
   };
   const CmpAtom R1 = with(C, [](CmpAtom &a) { a.rsite_bits = 1; });
   const CmpAtom R2 = with(C, [](CmpAtom &a) { a.rsite_bits = 2; });
   const CmpAtom R4 = with(C, [](CmpAtom &a) { a.rsite_bits = 4; });
   const CmpAtom Pa = with(C, [](CmpAtom &a) { a.number = PSEUDO_ATOM_NUMBER, a.label = "Ab"; });
   const CmpAtom Pb = with(C, [](CmpAtom &a) { a.number = PSEUDO_ATOM_NUMBER, a.label = "Ac"; });

   // Pairs in which two keys disagree show which one decides: a highlighted carbon comes after a
   // plain nitrogen although 6 is less than 7. Some results are differences, such as 2 - 5 = -3
   // for attachment orders. For R-site bits the second is taken first, so bits 4 against 1 give 1
   // - 4 = -3. Isotopes and radicals give just 1 or -1.
   struct Row
   {
      const char *name;
      CmpAtom a1, a2;
      int expected;
      // Set where the size of the result means nothing, as when two labels are compared.
      bool sign_only;
   } rows[] = {
       {"element", C, N, -1, false},
       {"element, reversed", N, C, 1, false},
       {"plain before R-site", N, R1, -1, false},
       {"R-site before pseudo-atom", R1, Pa, -1, false},
       {"pseudo-atom before numbers", Pa, N, 1, false},
       {"highlighting before numbers", with(C, [](CmpAtom &a) { a.highlighted = true; }), N, 1, false},
       {"attachment count", with(N, [](CmpAtom &a) { a.attachment_orders = {1, 2}; }), with(C, [](CmpAtom &a) {
           a.attachment_orders = {3};
        }),
        1, false},
       {"attachment order", with(N, [](CmpAtom &a) { a.attachment_orders = {1, 2}; }), with(C, [](CmpAtom &a) {
           a.attachment_orders = {1, 5};
        }),
        -3, false},
       {"R-site bits: more sorts first", R1, R2, 1, false},
       {"R-site bits difference", R4, R1, -3, false},
       {"equal R-sites, isotope decides", with(R1, [](CmpAtom &a) { a.isotope = 3; }), R1, 1, false},
       {"equal R-sites", R1, R1, 0, false},
       {"labels", Pa, Pb, -1, true},
       {"equal pseudo-atoms ignore radicals", with(Pa, [](CmpAtom &a) { a.radical = 2; }), Pa, 0, false},
       {"number before isotope", with(C, [](CmpAtom &a) { a.isotope = 14; }), N, -1, false},
       {"isotope", with(C, [](CmpAtom &a) { a.isotope = 13; }), C, 1, false},
       {"isotope before charge", with(C, [](CmpAtom &a) { a.isotope = 13, a.charge = -1; }),
        with(C, [](CmpAtom &a) { a.charge = 1; }), 1, false},
       {"charge", with(C, [](CmpAtom &a) { a.charge = -1; }), C, -1, false},
       {"radical", with(C, [](CmpAtom &a) { a.radical = 2; }), C, 1, false},
       {"same", C, C, 0, false},
   };

   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.name);
      Molecule m1, m2;
      buildCmpAtom(m1, row.a1);
      buildCmpAtom(m2, row.a2);
      int got = Molecule::matchAtomsCmp(m1, m2, 0, 0, nullptr);
      if (row.sign_only)
         EXPECT_EQ(row.expected, (got > 0) - (got < 0));
      else
         EXPECT_EQ(row.expected, got);
   }
}

TEST(MoleculeTest, MatchAtomsCmpHasNoOverflowOnHighBits)
{
   Molecule m1, m2;
   // As an int the top bit alone is -2147483648, and 1 minus that is 2147483649, which is more
   // than an int can hold. The bits are ordered as signed numbers, so this set sorts after 0x1,
   // and swapping the molecules has to turn the sign round.
   buildCmpAtom(m1, {6, 0, 0, 0, nullptr, (int)0x80000000u, false, {}});
   buildCmpAtom(m2, {6, 0, 0, 0, nullptr, 0x1, false, {}});
   // bits 0x1 - bits 0x80000000 does not fit: only the sign is answered
   EXPECT_GT(Molecule::matchAtomsCmp(m1, m2, 0, 0, nullptr), 0);
   EXPECT_LT(Molecule::matchAtomsCmp(m2, m1, 0, 0, nullptr), 0);
}

// --- editing hooks --------------------------------------------------------------

TEST(MoleculeTest, RemovingAtomsTurnsLostBondsIntoHydrogens)
{
   // H1 - C0 - C2 = C3, caches filled: C0 has two implicit hydrogens
   ProbeMolecule mol;
   MoleculeBuilder(mol).atom(6).atom(1).atom(6).atom(6).bond(0, 1).bond(0, 2).bond(2, 3, 2).done();
   mol.fillCaches();
   ASSERT_EQ(2, mol.getImplicitH(0));
   ASSERT_EQ(3, mol.getAtomTotalH(0));

   mol.dropAtoms({1});
   // The order of the lost bond moves from the connectivity to the hydrogens: 2 - 1 = 1 and 2 + 1
   // = 3. Both are read from the cache, to show that the hook adjusts the stored values. The total
   // counted the removed hydrogen atom before and the new implicit one now, so it stays 3.
   EXPECT_EQ(3, mol.cached(ProbeMolecule::IMPL, 0));
   EXPECT_EQ(1, mol.cached(ProbeMolecule::CONN, 0));
   EXPECT_EQ(3, mol.getAtomTotalH(0));
   EXPECT_EQ(4, mol.getAtomValence(0));

   // a lost double bond: two more hydrogens on the kept end
   mol.dropAtoms({3});
   // This carbon had one hydrogen and connectivity 1 + 2 = 3, so the removal gives 1 + 2 = 3
   // hydrogens and 3 - 2 = 1.
   EXPECT_EQ(3, mol.getImplicitH(2));
   EXPECT_EQ(1, mol.getAtomConnectivity_noImplH(2));
   EXPECT_EQ(3, mol.getAtomTotalH(2));
}

TEST(MoleculeTest, RemovingAtomsComputesUnknownCountsFirst)
{
   // nothing read before the removal
   ProbeMolecule mol;
   MoleculeBuilder(mol).atom(6).atom(1).atom(8).atom(PSEUDO_ATOM_NUMBER).pseudo("X").bond(0, 1).bond(0, 2).bond(0,
                                                                                                            3)
       .done();
   // No count is stored yet, so the hook has to derive each neighbour's count with the old bond
   // still in place and then add the order of that bond.
   mol.dropAtoms({0});
   // the oxygen had one bond and one hydrogen; now it has two hydrogens
   EXPECT_EQ(2, mol.getImplicitH(2));
   EXPECT_EQ(0, mol.getAtomConnectivity_noImplH(2));
   // the hydrogen atom alone
   EXPECT_EQ(1, mol.getImplicitH(1));
   EXPECT_EQ(-1, mol.cached(ProbeMolecule::IMPL, 3)); // a pseudo-atom is asked nothing
}

TEST(MoleculeTest, RemovingBondsAdjustsBothEnds)
{
   ProbeMolecule mol;
   MoleculeBuilder(mol).atom(6).atom(6).atom(6).atom(6).bond(0, 1).bond(1, 2, 2).bond(2, 3).done();
   mol.fillCaches();
   ASSERT_EQ(1, mol.getImplicitH(1));
   ASSERT_EQ(3, mol.getAtomTotalH(0));

   mol.dropBonds({1});
   for (int a : {1, 2})
   {
      // Each end had one hydrogen and connectivity 3; losing the double bond makes that 3 and 1.
      // The total is dropped and not adjusted, and the check for -1 has to come before
      // getAtomTotalH stores a new one.
      EXPECT_EQ(3, mol.cached(ProbeMolecule::IMPL, a)) << a;
      EXPECT_EQ(1, mol.cached(ProbeMolecule::CONN, a)) << a;
      EXPECT_EQ(-1, mol.cached(ProbeMolecule::TOTAL, a)) << a;
      EXPECT_EQ(3, mol.getAtomTotalH(a)) << a;
   }
   // Atom 0 is not an end of the removed bond, so its three hydrogens stay.
   EXPECT_EQ(3, mol.getAtomTotalH(0));
}

TEST(MoleculeTest, RemovingAnAromaticBondForgetsAromaticity)
{
   ProbeMolecule mol;
   tavrel_test::addRing(mol, 6, 6, 4);
   int tail = mol.addAtom(6);
   mol.addBond(0, tail, 1);
   mol.fillCaches();
   // Makes sure that there is a stored value for the removal to forget; without it the checks for
   // -1 would prove nothing.
   ASSERT_EQ(1, mol.cached(ProbeMolecule::AROM, 1));

   mol.dropBonds({0}); // ring bond 0-1
   // For an aromatic bond the hydrogen counts of both ends are dropped, to be derived again, and
   // not raised by a bond order as for single and double bonds. The aromaticity goes too.
   EXPECT_EQ(-1, mol.cached(ProbeMolecule::AROM, 1));
   EXPECT_EQ(-1, mol.cached(ProbeMolecule::IMPL, 0));
   EXPECT_EQ(-1, mol.cached(ProbeMolecule::IMPL, 1));
   EXPECT_EQ(2, mol.getAtomAromaticity(tail));
}

TEST(MoleculeTest, FlipBondHookCopiesTheOrder)
{
   ProbeMolecule mol;
   MoleculeBuilder(mol).atom(6).atom(6).atom(8).bond(0, 1, 2).done();
   // The double bond 0-1 is to become a bond between atoms 0 and 2, and the order has to come
   // along with it.
   mol._flipBond(0, 1, 2);
   int bond = mol.findEdgeIndex(0, 2);
   ASSERT_NE(-1, bond);
   EXPECT_EQ(2, mol.getBondOrder(bond));
}

TEST(MoleculeTest, MergeHookCopiesRecordsAndWholeNeighbourhoods)
{
   ProbeMolecule src;
   MoleculeBuilder(src)
       .atom(7, 1, 15)
       .atom(6)
       .atom(PSEUDO_ATOM_NUMBER)
       .pseudo("Ph")
       .atom(6)
       .bond(0, 1, 2)
       .bond(1, 2)
       .bond(1, 3)
       .done();
   src.setImplicitH(0, 2);
   // Fills chosen caches of the nitrogen and the carbon, so that it can be seen which ones are
   // carried over. ProbeMolecule::fillCaches cannot be used here, because the pseudo-atom would
   // make it throw.
   src.getAtomValence(0);
   src.getAtomConnectivity_noImplH(1);
   src.getImplicitH(1);

   // atoms 1, 0 and 2 land in a molecule whose slot 1 a removed atom left
   // with filled caches; atom 3 stays behind
   ProbeMolecule dst;
   MoleculeBuilder(dst).atom(8).atom(7).done();
   dst.fillCaches();
   dst.removeVertex(1);
   Array<int> vertices, mapping;
   // The carbon is listed first so that it gets the freed slot 1, the one with the old nitrogen's
   // cached values.
   for (int a : {1, 0, 2})
      vertices.push(a);
   // The graph has to be merged first: it adds the atoms and bonds and fills the mapping, which
   // the second call reads to find the slot each record goes to.
   dst._mergeWithSubgraph(src, vertices, nullptr, &mapping, nullptr);
   dst._mergeWithSubmolecule(src, vertices, nullptr, mapping, 0);

   int n = mapping[0], c = mapping[1], p = mapping[2];
   ASSERT_EQ(1, c);
   EXPECT_EQ(7, dst.getAtomNumber(n));
   EXPECT_EQ(1, dst.getAtomCharge(n));
   EXPECT_EQ(15, dst.getAtomIsotope(n));
   EXPECT_TRUE(dst.isImplicitHSet(n));
   EXPECT_EQ(2, dst.cached(ProbeMolecule::IMPL, n)); // whole neighbourhood came along
   // The double bond and the two given hydrogens make 2 + 2 = 4. The nitrogen's one neighbour was
   // taken too, so its stored values are still right and may be copied.
   EXPECT_EQ(4, dst.cached(ProbeMolecule::VAL, n));
   EXPECT_STREQ("Ph", dst.getPseudoAtom(p));
   EXPECT_EQ(2, dst.getBondOrder(dst.findEdgeIndex(n, c)));
   EXPECT_EQ(1, dst.getBondOrder(dst.findEdgeIndex(c, p)));

   // the carbon lost its neighbour 3, and its slot held the removed
   // nitrogen: nothing derived may come with either
   for (int cache = 0; cache < ProbeMolecule::CACHE_COUNT; cache++)
      EXPECT_EQ(-1, dst.cached(cache, c)) << cache;
   // In the source the carbon had bond orders 2 + 1 + 1 = 4 and no hydrogen. Without atom 3 they
   // add up to 3, so one hydrogen is derived here; a copied 0 would be wrong.
   EXPECT_EQ(1, dst.getImplicitH(c));

   EXPECT_EQ(2, dst.getAtomTotalH(0)); // the old atom keeps its values
}

TEST(MoleculeTest, MergeHookRefusesUnmappedBonds)
{
   Molecule src;
   MoleculeBuilder(src).atom(6).atom(6).atom(6).bond(0, 1).bond(1, 2).done();
   ProbeMolecule dst;
   Array<int> vertices, bonds, mapping;
   // Takes atoms 0 and 1, so bond 0 has both ends in the mapping, while bond 1 leads to an atom
   // without a place in the target.
   vertices.push(0);
   vertices.push(1);
   dst._mergeWithSubgraph(src, vertices, nullptr, &mapping, nullptr);
   bonds.push(1); // its end 2 was not taken
   EXPECT_EQ("molecule: _mergeWithSubmolecule: internal",
             errorOf([&] { dst._mergeWithSubmolecule(src, vertices, &bonds, mapping, 0); }));
}

// --- building a whole structure --------------------------------------------

// buildAtom and buildBond give what the editing calls they stand for give,
// cache entries included: at the end of a cleared or so built molecule
// (the reader's case), and where a hole or a filled cache makes them edit.
TEST(MoleculeTest, BuildCallsEqualTheEditingCalls)
{
   struct Start
   {
      const char *name;
      // Run on three separate molecules per start, which have to come out alike, since any
      // difference at the end is blamed on the building calls.
      std::function<void(ProbeMolecule &)> make;
   };
   const std::vector<Start> starts = {
       {"empty", [](ProbeMolecule &) {}},
       {"cleared", [](ProbeMolecule &m) {
           // Leaves a given count, a bond direction and filled caches behind before clear(), so
           // that anything clear() or the building calls fail to reset shows up in the new atoms
           // and bonds.
           MoleculeBuilder(m).atom(8).atom(6).atom(7).bond(0, 1).bond(1, 2, 2).done();
           m.setImplicitH(2, 1);
           m.setBondDirection(1, BaseMolecule::BOND_DIR_UP);
           m.fillCaches();
           m.clear();
        }},
       {"built, caches filled", [](ProbeMolecule &m) {
           m.buildAtom(6, 0, 0, -1, 0);
           m.buildAtom(8, -1, 18, 0, 0);
           m.buildBond(0, 1, 1, EDGE_TOPOLOGY_CHAIN);
           m.fillCaches();
        }},
       {"atom and bond holes", [](ProbeMolecule &m) {
           MoleculeBuilder(m).atom(6).holeAtom().atom(6).atom(8).holeBond(0, 2).bond(2, 3).done();
        }},
       {"values set on a removed last atom", [](ProbeMolecule &m) {
           // The removed atom was the last one and had a given count, a given valence and a bond
           // with a direction, so the new atoms and bonds may meet these old records when they are
           // added.
           MoleculeBuilder(m).atom(6).atom(6).atom(7).bond(0, 1).bond(1, 2).done();
           m.setImplicitH(2, 2);
           m.setExplicitValence(2, 4);
           m.setBondDirection(1, BaseMolecule::BOND_DIR_DOWN);
           m.removeAtom(2);
        }},
   };
   struct NewAtom
   {
      // A negative implicit_h means that no count is given and the hydrogens are left to be
      // derived; 0 is a given count of none.
      int number, charge, isotope, implicit_h, radical;
   };
   const NewAtom atoms[] = {{6, 0, 0, -1, 0}, {7, 1, 15, 2, 0}, {8, -2, 0, 0, 0}, {6, 0, 13, -1, 2}, {16, 0, 0, 1, 0}};
   struct NewBond
   {
      int beg, end, order, topology;
   };
   // by position among the new atoms
   const NewBond bonds[] = {{0, 1, 1, EDGE_TOPOLOGY_RING}, {1, 2, AROMATIC_BOND_ORDER, EDGE_TOPOLOGY_RING},
                            {2, 0, 2, EDGE_TOPOLOGY_RING}, {3, 0, 1, EDGE_TOPOLOGY_CHAIN},
                            {4, 3, 3, EDGE_TOPOLOGY_CHAIN}};

   for (const Start &start : starts)
   {
      SCOPED_TRACE(start.name);
      ProbeMolecule built, edited;
      start.make(built);
      start.make(edited);
      std::vector<int> by_build, by_edit;
      for (const NewAtom &a : atoms)
      {
         by_build.push_back(built.buildAtom(a.number, a.charge, a.isotope, a.implicit_h, a.radical));
         // The charge has to be set before the radical, because setAtomCharge drops a cached
         // radical. The radical is set even when it is 0, as the call stores the value in the
         // cache and buildAtom is expected to do the same.
         int idx = edited.addAtom(a.number);
         if (a.charge != 0)
            edited.setAtomCharge(idx, a.charge);
         if (a.isotope != 0)
            edited.setAtomIsotope(idx, a.isotope);
         if (a.implicit_h >= 0)
            edited.setImplicitH(idx, a.implicit_h);
         edited.setAtomRadical(idx, a.radical);
         by_edit.push_back(idx);
      }
      // The checks below use one index for all the molecules, so there is no point in going on if
      // the atoms landed in different slots.
      ASSERT_EQ(by_edit, by_build);
      for (const NewBond &b : bonds)
      {
         int x = built.buildBond(by_build[b.beg], by_build[b.end], b.order, b.topology);
         // The silent form is the right counterpart: addBond would drop the hydrogen counts and
         // radicals just set on the two atoms.
         int y = edited.addBond_Silent(by_edit[b.beg], by_edit[b.end], b.order);
         edited.setEdgeTopology(y, b.topology);
         EXPECT_EQ(y, x);
      }
      built.validateEdgeTopologies();
      edited.validateEdgeTopologies();

      // the same atoms and bonds given all at once
      ProbeMolecule whole;
      start.make(whole);
      std::vector<int> numbers, charges, isotopes, hydrogens, radicals, ends, orders, topologies;
      for (const NewAtom &a : atoms)
      {
         numbers.push_back(a.number);
         charges.push_back(a.charge);
         isotopes.push_back(a.isotope);
         hydrogens.push_back(a.implicit_h);
         radicals.push_back(a.radical);
      }
      whole.buildAtoms((int)numbers.size(), numbers.data(), charges.data(), isotopes.data(), hydrogens.data(),
                       radicals.data());
      for (const NewBond &b : bonds)
      {
         // The ends go in as one flat list with two entries per bond, so it is twice as long as
         // orders. The indexes are those of the built molecule; they fit here because both began
         // from the same start and the atoms take the same slots.
         ends.push_back(by_build[b.beg]);
         ends.push_back(by_build[b.end]);
         orders.push_back(b.order);
         topologies.push_back(b.topology);
      }
      whole.buildBonds(ends.data(), orders.data(), topologies.data(), (int)orders.size());
      whole.validateEdgeTopologies();

      // the stored values first: the readers below fill the caches
      for (int a = built.vertexBegin(); a != built.vertexEnd(); a = built.vertexNext(a))
         for (int c = 0; c < ProbeMolecule::CACHE_COUNT; c++)
         {
            EXPECT_EQ(edited.cached(c, a), built.cached(c, a)) << "atom " << a << " cache " << c;
            EXPECT_EQ(edited.cached(c, a), whole.cached(c, a)) << "all at once: atom " << a << " cache " << c;
         }
      // The checks above name the atom and the cache that differ; these compare the raw state of
      // the molecules as a whole.
      EXPECT_EQ(tavrel_test::rawState(edited), tavrel_test::rawState(whole));
      EXPECT_EQ(tavrel_test::rawState(edited), tavrel_test::rawState(built));
   }

   // the graph's refusals, before anything changes
   Molecule mol;
   mol.buildAtom(6, 0, 0, -1, 0);
   mol.buildAtom(6, 0, 0, -1, 0);
   mol.buildBond(0, 1, 1, EDGE_TOPOLOGY_CHAIN);
   // The first call repeats bond 0-1 with its ends swapped, the second is a loop, and the third
   // names an atom that does not exist. The one bond with its order 1 has to be left as it was.
   EXPECT_THROW(mol.buildBond(1, 0, 1, EDGE_TOPOLOGY_CHAIN), Graph::Error);
   EXPECT_THROW(mol.buildBond(1, 1, 1, EDGE_TOPOLOGY_CHAIN), Graph::Error);
   EXPECT_ANY_THROW(mol.buildBond(0, 2, 1, EDGE_TOPOLOGY_CHAIN));
   EXPECT_EQ(1, mol.edgeCount());
   EXPECT_EQ(1, mol.getBondOrder(0));
}

TEST(MoleculeTest, ClearEmptiesRecordsAndCaches)
{
   ProbeMolecule mol;
   MoleculeBuilder(mol).atom(PSEUDO_ATOM_NUMBER).pseudo("Q").atom(6).atom(6).bond(1, 2, 4).done();
   mol.getAtomAromaticity(1);
   mol.clear();
   EXPECT_EQ(0, mol.vertexCount());
   int a = mol.addAtom(6);
   EXPECT_EQ(0, a);
   // Slot 1 is read although just one atom exists: the old carbon there had a stored aromaticity,
   // and clear() must not leave it for the next atom in that slot.
   for (int c = 0; c < ProbeMolecule::CACHE_COUNT; c++)
      EXPECT_EQ(-1, mol.cached(c, 1));
   // Slot 0 held a pseudo-atom, which would refuse this call; the new carbon has no bonds and gets
   // four hydrogens.
   EXPECT_EQ(4, mol.getImplicitH(a));
}

} // namespace
