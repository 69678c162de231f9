/*
 * Checks the electron localizer on four small molecules whose answers can be counted by hand. A
 * localizer is built from a molecule, given a triple of double bonds, primary lone pairs and
 * secondary lone pairs, and asked to localize; charges, octets and the share of each atom and bond
 * are then read back. Fixes on bonds and atoms narrow what it may choose and stay in force until
 * they are undone, so many steps within a test depend on the fixes made before them. Undoing is
 * checked by comparing a long list of answers with those of an untouched localizer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "molecule/molecule.h"
#include "molecule/molecule_builders.h"
#include "molecule/molecule_electrons_localizer.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;
using tavrel_test::MoleculeBuilder;

namespace
{
   // Makes the localizer's internal per-atom and per-bond readers callable from the tests; it
   // inherits the constructors and adds no state.
   class LocalizerProbe : public MoleculeElectronsLocalizer
   {
   public:
      using MoleculeElectronsLocalizer::MoleculeElectronsLocalizer;

      int pi(int atom)
      {
         return _getAtomPiBonds(atom);
      }
      int lonepairs(int atom)
      {
         return _getAtomLonepairs(atom);
      }
      int bondPi(int bond)
      {
         return _getBondPiBonds(bond);
      }
   };

   // Six carbons drawn in a Kekulé form: two drawn bonds and one hydrogen each.
   void benzene(Molecule &mol)
   {
      MoleculeBuilder b(mol);
      for (int i = 0; i < 6; i++)
         b.atom(6);
      // Bond i joins atoms i and i + 1, and bond 5 closes the ring. The bond fixes in the tests
      // below rely on this numbering.
      for (int i = 0; i < 6; i++)
         b.bond(i, (i + 1) % 6, i % 2 == 0 ? 2 : 1);
      b.done();
   }

   // N1 C2=C3 C4=C5, the nitrogen with one hydrogen.
   void pyrrole(Molecule &mol)
   {
      MoleculeBuilder b(mol);
      b.atom(7).atom(6).atom(6).atom(6).atom(6);
      b.bond(0, 1, 1).bond(1, 2, 2).bond(2, 3, 1).bond(3, 4, 2).bond(4, 0, 1);
      b.done();
   }

   // N1=C2 C3=C4 C5=C6: the nitrogen has two free orbitals.
   void pyridine(Molecule &mol)
   {
      MoleculeBuilder b(mol);
      b.atom(7);
      for (int i = 0; i < 5; i++)
         b.atom(6);
      for (int i = 0; i < 6; i++)
         b.bond(i, (i + 1) % 6, i % 2 == 0 ? 2 : 1);
      b.done();
   }

   // CH3-N(+)(=O)-O(-): atoms C 0, N 1, O 2 (double), O 3 (negative).
   void nitromethane(Molecule &mol)
   {
      MoleculeBuilder b(mol);
      b.atom(6).atom(7, 1).atom(8).atom(8, -1);
      // Bond 1 leads to oxygen 2 and bond 2 to oxygen 3; the tests use these numbers to tell which
      // oxygen took the double bond.
      b.bond(0, 1, 1).bond(1, 2, 2).bond(1, 3, 1);
      b.done();
   }

   // The answers of a fixed list of requests, for comparing states.
   std::vector<int> answers(MoleculeElectronsLocalizer &loc)
   {
      // Asks 5 * 6 * 3 = 90 triples. Each adds two entries, or four when the full localization
      // succeeds, so two localizers give equal vectors only if they agree on every triple. The
      // localizer is left with the last triple, (4, 5, 2), and callers that go on with it set
      // their own.
      std::vector<int> res;
      for (int db = 0; db <= 4; db++)
         for (int plp = 0; plp <= 5; plp += 1)
            for (int slp = 0; slp <= 2; slp++)
            {
               loc.setParameters(db, plp, slp);
               res.push_back(loc.localize(true) ? 1 : 0);
               bool full = loc.localize(false);
               res.push_back(full ? 1 : 0);
               if (full)
               {
                  // Octets and charges are read only after a full localization has succeeded,
                  // since they describe its result.
                  res.push_back(loc.isAllAtomsHaveOctet() ? 1 : 0);
                  res.push_back(loc.getLocalizationChargesCount());
               }
            }
      return res;
   }
} // namespace

TEST(MoleculeElectronsLocalizerTest, ParameterTriples)
{
   // `check` is the expected answer of localize(true) and `result` that of localize(false). In
   // rows where `result` is false, `octet` and `charges` are only fillers and are not compared.
   struct Case
   {
      const char *name;
      std::function<void(Molecule &)> build;
      int db, plp, slp;
      bool check, result, octet;
      int charges;
   };
   // The numbers follow from counting orbitals. Three double bonds take up all six carbons of
   // benzene; two leave two carbons without an octet, hence two charges; four would need eight
   // atoms. The nitromethane row (1, 5, 0) shows that passing the check does not promise a full
   // localization.
   const std::vector<Case> cases = {
       {"benzene (3, 0, 0)", benzene, 3, 0, 0, true, true, true, 0},
       {"benzene (2, 0, 0)", benzene, 2, 0, 0, true, true, false, 2},
       {"benzene (4, 0, 0)", benzene, 4, 0, 0, false, false, false, 0},
       {"pyrrole (2, 1, 0)", pyrrole, 2, 1, 0, true, true, true, 0},
       {"pyrrole (3, 0, 0)", pyrrole, 3, 0, 0, false, false, false, 0},
       {"pyridine (3, 1, 0)", pyridine, 3, 1, 0, true, true, true, 0},
       {"pyridine (2, 1, 0): the lone pair needs the saturated nitrogen", pyridine, 2, 1, 0, true, true, false, 2},
       {"nitromethane (1, 5, 0)", nitromethane, 1, 5, 0, true, false, false, 0},
       {"nitromethane (1, 4, 1)", nitromethane, 1, 4, 1, true, true, true, 2},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      Molecule mol;
      c.build(mol);
      MoleculeElectronsLocalizer loc(mol);
      loc.setParameters(c.db, c.plp, c.slp);
      EXPECT_EQ(c.check, loc.localize(true));
      // Fatal, so a wrong outcome does not lead to reading octets and charges of a localization
      // that failed.
      ASSERT_EQ(c.result, loc.localize(false));
      if (!c.result)
         continue;
      EXPECT_EQ(c.octet, loc.isAllAtomsHaveOctet());
      EXPECT_EQ(c.charges, loc.getLocalizationChargesCount());
   }
}

TEST(MoleculeElectronsLocalizerTest, LocalizationsReadPerAtomAndBond)
{
   Molecule mol;
   benzene(mol);
   LocalizerProbe loc(mol);
   EXPECT_EQ(6, loc.max_primary_connectivity);
   EXPECT_EQ(0, loc.max_primary_lonepairs);
   loc.setParameters(3, 0, 0);
   ASSERT_TRUE(loc.localize());
   int doubles = 0;
   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
      doubles += loc.bondPi(e);
   // The double bonds found add up to the first parameter, wherever they were placed.
   EXPECT_EQ(3, doubles);
   for (int v = 0; v < 6; v++)
   {
      EXPECT_EQ(1, loc.pi(v));
      EXPECT_EQ(0, loc.lonepairs(v));
   }

   Molecule nm;
   nitromethane(nm);
   LocalizerProbe nloc(nm);
   EXPECT_EQ(2, nloc.max_primary_connectivity);
   EXPECT_EQ(5, nloc.max_primary_lonepairs);
   nloc.setParameters(1, 4, 1);
   ASSERT_TRUE(nloc.localize());
   // Either oxygen may take the double bond, whatever the drawing says, so the test first finds
   // out which one did. 3 - no_double is then the other of bonds 1 and 2.
   int no_double = nloc.bondPi(1) == 1 ? 1 : 2; // bond 1: N=O, bond 2: N-O
   EXPECT_EQ(1, nloc.bondPi(no_double));
   EXPECT_EQ(0, nloc.bondPi(3 - no_double));
   // The oxygen at the single bond holds three lone pairs and its partner, 5 - other_o, holds two.
   // Together that is 5, the 4 primary and 1 secondary pairs asked for.
   int other_o = no_double == 1 ? 3 : 2;
   EXPECT_EQ(3, nloc.lonepairs(other_o));
   EXPECT_EQ(2, nloc.lonepairs(5 - other_o));
   EXPECT_EQ(0, nloc.lonepairs(1));
   EXPECT_EQ(0, nloc.pi(0));

   // the pyridine nitrogen with a lone pair uses both its orbitals
   Molecule py;
   pyridine(py);
   LocalizerProbe ploc(py);
   ploc.setParameters(2, 1, 0);
   ASSERT_TRUE(ploc.localize());
   EXPECT_EQ(1, ploc.lonepairs(0));
   EXPECT_EQ(1, ploc.pi(0));

   // the oxygens are saturated from the start: with no lone pairs at all
   // they cannot be filled
   nloc.setParameters(1, 0, 0);
   EXPECT_FALSE(nloc.localize());
}

TEST(MoleculeElectronsLocalizerTest, BondFixes)
{
   Molecule mol;
   benzene(mol);
   LocalizerProbe loc(mol);
   loc.setParameters(3, 0, 0);

   // Carbons 1 and 2 have one free orbital each and spend it on this bond, so the neighbouring
   // bonds 0 and 2 have to stay single.
   ASSERT_TRUE(loc.fixBond(1, 2));
   ASSERT_TRUE(loc.localize());
   EXPECT_EQ(1, loc.bondPi(1));
   EXPECT_EQ(0, loc.bondPi(0));
   EXPECT_EQ(0, loc.bondPi(2));
   EXPECT_TRUE(loc.isAllAtomsHaveOctet());

   // a carbon that already has its double bond
   EXPECT_FALSE(loc.fixBond(2, 2));
   // A refused fix leaves the bond unfixed; otherwise this call would throw instead of succeeding.
   EXPECT_TRUE(loc.fixBond(2, 1));
   EXPECT_TRUE(loc.localize());

   // Even repeating the order the bond already has is an error, not a refusal: bond 1 is still
   // fixed as double from above.
   EXPECT_EQ("Electron localizer: Bond has already been fixed", errorOf([&] { loc.fixBond(1, 2); }));
   EXPECT_EQ("Electron localizer: Bond has already been fixed", errorOf([&] { loc.fixBondSingleDouble(1); }));
   EXPECT_EQ("Electron localizer: Only single, double and triple bonds are supported",
             errorOf([&] { loc.fixBond(3, 4); }));
   EXPECT_EQ("Electron localizer: Bond wasn't fixed", errorOf([&] { loc.unfixBond(3); }));
   EXPECT_EQ("Electron localizer: Can't unfix atom that wasn't fixed", errorOf([&] { loc.unfixAtom(3); }));

   // the fixed double bond and the other alternation contradict each other
   loc.unfixBond(2);
   // Bonds 0 and 1 share carbon 1, which cannot serve two double bonds. Once bond 1 is released
   // the same fix succeeds.
   EXPECT_FALSE(loc.fixBond(0, 2));
   loc.unfixBond(1);
   ASSERT_TRUE(loc.fixBond(0, 2));
   ASSERT_TRUE(loc.localize());
   // With bond 0 double and three double bonds asked for, the alternation 0, 2, 4 is the only one
   // left.
   EXPECT_EQ(1, loc.bondPi(0));
   EXPECT_EQ(1, loc.bondPi(2));
   EXPECT_EQ(1, loc.bondPi(4));

   // single-or-double only limits the bond
   loc.unfixAll();
   ASSERT_TRUE(loc.fixBondSingleDouble(0));
   EXPECT_TRUE(loc.localize());
   // a triple bond needs two free orbitals at each end
   EXPECT_FALSE(loc.fixBond(1, 3));
}

TEST(MoleculeElectronsLocalizerTest, AtomFixes)
{
   Molecule mol;
   benzene(mol);
   LocalizerProbe loc(mol);

   // a connectivity fix alone is repaired by the branch on connectivity
   ASSERT_TRUE(loc.fixAtomConnectivity(0, 3));
   EXPECT_FALSE(loc.fixAtomConnectivity(0, 4));
   loc.setParameters(2, 0, 0);
   ASSERT_TRUE(loc.localize());
   EXPECT_EQ(0, loc.pi(0));
   // With atom 0 excluded, five carbons remain and can form two double bonds at most. The quick
   // check still passes; only the full localization finds the conflict.
   loc.setParameters(3, 0, 0);
   EXPECT_TRUE(loc.localize(true));
   EXPECT_FALSE(loc.localize());
   loc.unfixAtom(0);
   EXPECT_TRUE(loc.localize());

   // a carbanion: one secondary lone pair and no pi bond on atom 0
   ASSERT_TRUE(loc.fixAtomCharge(0, -1));
   // The secondary pair sits on atom 0, and four of the other five carbons form the two double
   // bonds.
   loc.setParameters(2, 0, 1);
   ASSERT_TRUE(loc.localize());
   EXPECT_EQ(0, loc.pi(0));
   EXPECT_EQ(1, loc.lonepairs(0));
   // fixed atoms refuse a second fix of either kind that disagrees
   EXPECT_FALSE(loc.fixAtomCharge(0, 1));
   EXPECT_FALSE(loc.fixAtomConnectivity(0, 4));
   // Agrees with the carbanion, whose connectivity is also 3, so this is accepted on an atom that
   // is already fixed.
   EXPECT_TRUE(loc.fixAtomConnectivity(0, 3));
   // a fixed atom without pi bonds gives no bond a double order
   EXPECT_FALSE(loc.fixBond(0, 2));
   loc.unfixAtom(0);

   // impossible charges
   EXPECT_FALSE(loc.fixAtomCharge(0, 5));
   EXPECT_FALSE(loc.fixAtomCharge(0, -6));
   // The refused charges above left no fix behind, so there is nothing to undo.
   EXPECT_EQ("Electron localizer: Can't unfix atom that wasn't fixed", errorOf([&] { loc.unfixAtom(0); }));

   // a fixed atom keeps its fix across a bond fix at it
   ASSERT_TRUE(loc.fixAtomCharge(1, 0));
   ASSERT_TRUE(loc.fixBond(0, 2));
   loc.setParameters(3, 0, 0);
   ASSERT_TRUE(loc.localize());
   // pi() leaves out the double bond that was fixed from outside: atom 1 answers 0 while bond 0
   // holds its pi bond. When the bond is released, the atom's own charge fix still holds and the
   // answer goes back to 1 without a new localization.
   EXPECT_EQ(0, loc.pi(1));
   EXPECT_EQ(1, loc.bondPi(0));
   loc.unfixBond(0);
   EXPECT_EQ(1, loc.pi(1));
   loc.unfixAtom(1);
}

TEST(MoleculeElectronsLocalizerTest, FixesOnSaturatedAtoms)
{
   Molecule mol;
   nitromethane(mol);
   // A second localizer on the same molecule, without any fixes, supplies the answers that the
   // other one has to give after unfixAll().
   MoleculeElectronsLocalizer fresh(mol);
   std::vector<int> expected = answers(fresh);

   LocalizerProbe loc(mol);
   ASSERT_TRUE(loc.fixAtomCharge(2, 0));
   ASSERT_TRUE(loc.fixAtomCharge(3, -1));
   EXPECT_FALSE(loc.fixAtomCharge(2, 1));
   // These fixes match the drawing, so unlike in the free case it is known that oxygen 2 gets the
   // double bond and oxygen 3 the three lone pairs.
   ASSERT_TRUE(loc.fixBond(1, 2));
   ASSERT_TRUE(loc.fixBond(2, 1));
   loc.setParameters(1, 4, 1);
   ASSERT_TRUE(loc.localize());
   EXPECT_EQ(2, loc.getLocalizationChargesCount());
   EXPECT_TRUE(loc.isAllAtomsHaveOctet());
   EXPECT_EQ(1, loc.bondPi(1));
   EXPECT_EQ(2, loc.lonepairs(2));
   EXPECT_EQ(3, loc.lonepairs(3));

   loc.unfixBond(1);
   loc.setParameters(1, 4, 1);
   EXPECT_TRUE(loc.localize());
   // Bond 2 and both oxygens are still fixed here, so this has to undo atom and bond fixes
   // together.
   loc.unfixAll();
   EXPECT_EQ(expected, answers(loc));
}

TEST(MoleculeElectronsLocalizerTest, UnfixAllReturnsToTheConstructedState)
{
   for (auto build : {benzene, pyrrole, pyridine, nitromethane})
   {
      Molecule mol;
      build(mol);
      MoleculeElectronsLocalizer fresh(mol);
      std::vector<int> expected = answers(fresh);

      MoleculeElectronsLocalizer loc(mol);
      // The same localizer goes through all rounds, so anything unfixAll() left behind would carry
      // over into the next one.
      for (int round = 0; round < 3; round++)
      {
         int bonds = 0;
         for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e), bonds++)
         {
            // Results are ignored, since some fixes are refused depending on the molecule and on
            // earlier fixes. Bonds 0 and 3 are tried as double in rounds 0 and 2 and as single in
            // round 1; bonds 2 and 5 stay free.
            if (bonds % 3 == 0)
               loc.fixBond(e, round % 2 == 0 ? 2 : 1);
            else if (bonds % 3 == 1)
               loc.fixBondSingleDouble(e);
         }
         int atoms = 0;
         for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v), atoms++)
         {
            if (atoms % 3 == 0)
               loc.fixAtomCharge(v, 0);
            else if (atoms % 3 == 1)
               loc.fixAtomConnectivity(v, 3);
         }
         loc.setParameters(2, 1, 0);
         loc.localize();
         loc.unfixAll();
         EXPECT_EQ(expected, answers(loc));
      }
      // every fix is possible again
      EXPECT_TRUE(loc.fixAtomConnectivity(0, 3));
      EXPECT_TRUE(loc.fixBondSingleDouble(0));
   }
}

TEST(MoleculeElectronsLocalizerTest, ConstructionRefusesAtoms)
{
   // a carbon with five drawn bonds
   Molecule over;
   MoleculeBuilder b(over);
   for (int i = 0; i < 6; i++)
      b.atom(6);
   for (int i = 1; i < 6; i++)
      b.bond(0, i, 1);
   b.done();
   // The hydrogens are set by hand because five bonds fit no ordinary carbon valence. The refusal
   // then comes from the localizer: four valence orbitals cannot hold five bonds.
   over.setImplicitH(0, 0);
   EXPECT_EQ("Electron localizer: Atoms with d-obitals used are not supported",
             errorOf([&] { MoleculeElectronsLocalizer loc(over); }));

   // a neon radical: seven electrons for three orbitals
   Molecule rich;
   MoleculeBuilder(rich).atom(10, 0, 0, 2).done();
   rich.setImplicitH(0, 0);
   // Three orbitals hold six electrons at most, so the seventh has no place and the constructor
   // throws.
   EXPECT_EQ("Electron localizer: Invalid atom", errorOf([&] { MoleculeElectronsLocalizer loc(rich); }));
}
