// Aromaticity perception of plain molecules: which rings of Kekulé input
// become aromatic, pi labels, cycle bookkeeping, input that is aromatic
// already, R-group fragments, independence of the atom order, and pooled
// state carried from one molecule to the next.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "molecule/kekule_fixtures.h"
#include "molecule/molecule.h"
#include "molecule/molecule_arom.h"
#include "molecule/molecule_builders.h"

using namespace tavrel;
using tavrel_test::alternating;
using tavrel_test::buildKekule;
using tavrel_test::KekuleStructure;
using tavrel_test::kekuleRing;
using tavrel_test::azulene;
using tavrel_test::benzene;
using tavrel_test::indole;

namespace
{
   // Reaches the per-atom labels and the per-bond bookkeeping.
   class ProbedAromatizer : public MoleculeAromatizer
   {
   public:
      explicit ProbedAromatizer(Molecule &mol) : MoleculeAromatizer(mol)
      {
      }

      int label(int atom)
      {
         return _getPiLabel(atom);
      }

      int cyclesThrough(int bond)
      {
         return _bonds_arom_count[bond];
      }

      int parkedCycles()
      {
         return _unsure_cycles.size();
      }
   };

   KekuleStructure fivering(const std::string &name, int hetero, int charge = 0)
   {
      // hetero - C1 = C2 - C3 = C4 - hetero
      KekuleStructure kek = kekuleRing(name, {hetero, 6, 6, 6, 6}, {1, 2, 1, 2, 1});
      kek.atoms[0].charge = charge;
      return kek;
   }

   KekuleStructure cyclopentadiene(int charge)
   {
      // atom 4 is the sp3 carbon
      KekuleStructure kek = kekuleRing(charge == 0 ? "cyclopentadiene" : "cyclopentadienide", {6, 6, 6, 6, 6},
                                   {2, 1, 2, 1, 1});
      kek.atoms[4].charge = charge;
      return kek;
   }

   KekuleStructure tropylium()
   {
      KekuleStructure kek = kekuleRing("tropylium", {6, 6, 6, 6, 6, 6, 6}, {2, 1, 2, 1, 2, 1, 1});
      kek.atoms[6].charge = 1;
      return kek;
   }

   KekuleStructure benzoquinone()
   {
      KekuleStructure kek = kekuleRing("p-benzoquinone", {6, 6, 6, 6, 6, 6}, {1, 2, 1, 1, 2, 1});
      kek.bond(0, kek.atom(8), 2);
      kek.bond(3, kek.atom(8), 2);
      return kek;
   }

   // Pyridine N-oxide drawn with a pentavalent nitrogen.
   KekuleStructure pyridineNOxide()
   {
      KekuleStructure kek = kekuleRing("pyridine N-oxide", {7, 6, 6, 6, 6, 6}, alternating(6));
      kek.bond(0, kek.atom(8), 2);
      return kek;
   }

   // The Kekulé form whose shared bond (0-5) is double.
   KekuleStructure naphthalene()
   {
      KekuleStructure kek;
      kek.name = "naphthalene";
      for (int i = 0; i < 10; i++)
         kek.atom(6);
      kek.bond(0, 1, 1);
      kek.bond(1, 2, 2);
      kek.bond(2, 3, 1);
      kek.bond(3, 4, 2);
      kek.bond(4, 5, 1);
      kek.bond(5, 0, 2);
      kek.bond(5, 6, 1);
      kek.bond(6, 7, 2);
      kek.bond(7, 8, 1);
      kek.bond(8, 9, 2);
      kek.bond(9, 0, 1);
      return kek;
   }

   // A ring of one boron and n - 1 carbons with alternating double bonds:
   // the labels sum to n - 1.
   KekuleStructure boraRing(int n)
   {
      std::vector<int> elements(n, 6), orders(n, 1);
      elements[0] = 5;
      for (int i = 1; i < n - 1; i++)
         orders[i] = (i % 2 == 1) ? 2 : 1;
      return kekuleRing("bora[" + std::to_string(n) + "]annulene", elements, orders);
   }

   // An atom of the ring made a pseudo-atom or an R-site after building.
   enum Twist
   {
      NONE,
      PSEUDO_AT_0,
      RSITE_AT_0
   };

   struct Case
   {
      KekuleStructure kek;
      Twist twist;
      bool found;
      std::vector<int> aromatic; // bond indices of the structure
   };

   std::vector<int> allBonds(const KekuleStructure &kek)
   {
      std::vector<int> all;
      for (int i = 0; i < (int)kek.bonds.size(); i++)
         all.push_back(i);
      return all;
   }

   Case aromaticAll(const KekuleStructure &kek)
   {
      return {kek, NONE, true, allBonds(kek)};
   }

   Case aromaticNone(const KekuleStructure &kek, Twist twist = NONE)
   {
      return {kek, twist, false, {}};
   }

   void applyTwist(Molecule &mol, Twist twist)
   {
      if (twist == PSEUDO_AT_0)
         mol.setPseudoAtom(0, "X");
      else if (twist == RSITE_AT_0)
      {
         mol.resetAtom(0, RSITE_ATOM_NUMBER);
         mol.setRSiteBits(0, 1);
      }
   }

   std::set<std::pair<int, int>> aromaticPairs(Molecule &mol, const std::vector<int> &atom_of, int n_atoms)
   {
      std::vector<int> spec_of(mol.vertexEnd(), -1);
      for (int i = 0; i < n_atoms; i++)
         spec_of[atom_of[i]] = i;
      std::set<std::pair<int, int>> pairs;
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
      {
         if (mol.getBondOrder(e) != AROMATIC_BOND_ORDER)
            continue;
         int a = spec_of[mol.getEdge(e).begin], b = spec_of[mol.getEdge(e).end];
         pairs.insert({std::min(a, b), std::max(a, b)});
      }
      return pairs;
   }

   std::vector<int> bondOrders(Molecule &mol)
   {
      std::vector<int> orders;
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
         orders.push_back(mol.getBondOrder(e));
      return orders;
   }

   // Fused and hetero systems in which the order of the cycles matters for
   // the parking; every one has aromatic bonds.
   std::vector<KekuleStructure> orderSensitiveSpecs()
   {
      using tavrel_test::benzenoid;
      std::vector<KekuleStructure> specs = {naphthalene(), indole(), azulene(), pyridineNOxide(),
                                       benzenoid("anthracene", {{0, 0}, {1, 0}, {2, 0}}),
                                       benzenoid("phenanthrene", {{0, 0}, {1, 0}, {1, 1}}),
                                       benzenoid("pyrene", {{0, 0}, {1, 0}, {0, 1}, {1, 1}}),
                                       tavrel_test::coronene()};

      // 1,4-naphthoquinone: the carbonyls block every cycle but the benzene ring
      KekuleStructure quinone = naphthalene();
      quinone.name = "1,4-naphthoquinone";
      quinone.bonds[6].order = 1; // C6-C7
      quinone.bonds[7].order = 2; // C7=C8
      quinone.bonds[8].order = 1; // C8-C9
      quinone.bond(6, quinone.atom(8), 2);
      quinone.bond(9, quinone.atom(8), 2);
      specs.push_back(quinone);
      return specs;
   }
} // namespace

TEST(MoleculeAromatizerTest, KekuleInput)
{
   Case withExocyclicNO = aromaticAll(pyridineNOxide());
   withExocyclicNO.aromatic.pop_back(); // the N=O bond itself stays double

   Case az = {azulene(), NONE, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};

   std::vector<Case> cases = {
       aromaticAll(benzene()),
       aromaticAll(fivering("pyrrole", 7)),
       aromaticAll(fivering("furan", 8)),
       aromaticAll(fivering("thiophene", 16)),
       aromaticNone(cyclopentadiene(0)),
       aromaticAll(cyclopentadiene(-1)),
       aromaticAll(tropylium()),
       aromaticNone(kekuleRing("cyclooctatetraene", std::vector<int>(8, 6), alternating(8))),
       aromaticNone(fivering("borole", 5)),
       aromaticNone(benzoquinone()),
       withExocyclicNO,
       aromaticAll(naphthalene()),
       aromaticAll(indole()),
       az,
       aromaticAll(kekuleRing("[22]annulene", std::vector<int>(22, 6), alternating(22))),
       aromaticAll(boraRing(19)), // sum 18
       aromaticNone(boraRing(23)),  // sum 22, but one atom too many
       // two in-ring double bonds at one atom, labels summing to 6
       aromaticNone(kekuleRing("cyclic cumulene", std::vector<int>(6, 6), {2, 2, 1, 2, 1, 2})),
       aromaticNone(KekuleStructure{"empty molecule", {}, {}}),
       aromaticNone(benzene(), PSEUDO_AT_0),
       aromaticNone(benzene(), RSITE_AT_0),
   };

   for (Case &c : cases)
   {
      SCOPED_TRACE(c.kek.name + (c.twist == NONE ? "" : c.twist == PSEUDO_AT_0 ? " (pseudo-atom)" : " (R-site)"));
      Molecule mol;
      buildKekule(mol, c.kek);
      applyTwist(mol, c.twist);

      EXPECT_EQ(c.found, mol.aromatize());

      std::set<int> expected(c.aromatic.begin(), c.aromatic.end());
      for (int e = 0; e < (int)c.kek.bonds.size(); e++)
      {
         int want = expected.count(e) ? (int)AROMATIC_BOND_ORDER : c.kek.bonds[e].order;
         EXPECT_EQ(want, mol.getBondOrder(e)) << "bond " << e;
      }
   }
}

TEST(MoleculeAromatizerTest, PiLabels)
{
   struct LabelCase
   {
      const char *what;
      KekuleStructure kek;
      int atom;
      int label;
   };

   KekuleStructure radical = benzene();
   radical.name = "ring radical";
   radical.bonds[0].order = 1;
   radical.atoms[0].radical = 2;

   KekuleStructure ethyne;
   ethyne.name = "ring with a triple bond";
   for (int i = 0; i < 8; i++)
      ethyne.atom(6);
   for (int i = 0; i < 8; i++)
      ethyne.bond(i, (i + 1) % 8, i == 0 ? 3 : 1);

   KekuleStructure toluene = benzene();
   toluene.bond(0, toluene.atom(6), 1);
   KekuleStructure phenol = benzene();
   phenol.bond(0, phenol.atom(8), 1);

   std::vector<LabelCase> cases = {
       {"pyrrole nitrogen", fivering("pyrrole", 7), 0, 2},
       {"furan oxygen", fivering("furan", 8), 0, 2},
       {"thiophene sulphur", fivering("thiophene", 16), 0, 2},
       {"borole boron", fivering("borole", 5), 0, 0},
       {"carbon with a double bond", benzene(), 3, 1},
       {"sp3 ring carbon", cyclopentadiene(0), 4, -1},
       {"carbanion", cyclopentadiene(-1), 4, 2},
       {"carbocation", tropylium(), 6, 0},
       {"radical carbon", radical, 0, 1},
       {"triple-bonded carbon", ethyne, 0, -1},
       {"chain carbon", toluene, 6, -1},
       {"hydroxy oxygen outside the ring", phenol, 6, -1},
       {"pentavalent nitrogen", pyridineNOxide(), 0, 1},
       {"carbonyl carbon", benzoquinone(), 0, 1},
   };

   for (LabelCase &c : cases)
   {
      SCOPED_TRACE(c.what);
      Molecule mol;
      buildKekule(mol, c.kek);
      ProbedAromatizer aromatizer(mol);
      EXPECT_EQ(c.label, aromatizer.label(c.atom));
   }
}

// Atoms that carry aromatic bonds already: without a kept connectivity they
// never take part; with one, only a single valid reading of their double
// bonds gives a label.
TEST(MoleculeAromatizerTest, PiLabelsOfAromaticAtoms)
{
   {
      SCOPED_TRACE("aromatic input, connectivity unknown");
      Molecule mol;
      tavrel_test::addRing(mol, 6, 6, AROMATIC_BOND_ORDER);
      ProbedAromatizer aromatizer(mol);
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         EXPECT_EQ(-1, aromatizer.label(v));
   }

   struct After
   {
      KekuleStructure kek;
      int atom;
      int label;
      const char *what;
   };
   std::vector<After> cases = {
       {benzene(), 0, -1, "CH: no double bond and one double bond both valid"},
       {fivering("pyrrole", 7), 0, -1, "NH: both readings valid"},
       {kekuleRing("pyridine", {7, 6, 6, 6, 6, 6}, alternating(6)), 0, -1, "pyridine N: both readings valid"},
       {fivering("furan", 8), 0, 2, "furan O: only the reading without a double bond"},
       {naphthalene(), 0, 1, "fusion carbon: only one double bond fits"},
       {tavrel_test::coronene(), -1, 1, "inner coronene carbon"},
   };

   {
      // S(=C)(-C)-C kept as its connectivity 4 when its bonds became
      // aromatic: one double bond (S(IV)) and two (S(VI)) both fit
      SCOPED_TRACE("sulphur with three aromatic bonds");
      Molecule mol;
      tavrel_test::MoleculeBuilder(mol).atom(16).atom(6).atom(6).atom(6).bond(0, 1, 2).bond(0, 2).bond(0, 3)
          .bond(2, 3).done();
      for (int e = 0; e < 3; e++)
         mol.setBondOrder(e, AROMATIC_BOND_ORDER, true);
      ProbedAromatizer aromatizer(mol);
      EXPECT_EQ(-1, aromatizer.label(0));
   }

   for (After &c : cases)
   {
      SCOPED_TRACE(std::string(c.kek.name) + ": " + c.what);
      Molecule mol;
      buildKekule(mol, c.kek);
      ASSERT_TRUE(mol.aromatize());

      int atom = c.atom;
      if (atom < 0)
      {
         // a carbon with three aromatic bonds and three aromatic neighbours
         // of its own kind: coronene's inner ring
         for (int v = mol.vertexBegin(); v != mol.vertexEnd() && atom < 0; v = mol.vertexNext(v))
         {
            const Vertex &vx = mol.getVertex(v);
            bool inner = vx.degree() == 3;
            for (int i = vx.neiBegin(); i != vx.neiEnd() && inner; i = vx.neiNext(i))
               inner = mol.getVertex(vx.neiVertex(i)).degree() == 3;
            if (inner)
               atom = v;
         }
         ASSERT_GE(atom, 0);
      }
      ProbedAromatizer aromatizer(mol);
      EXPECT_EQ(c.label, aromatizer.label(atom));
   }
}

TEST(MoleculeAromatizerTest, CyclesPerBond)
{
   {
      SCOPED_TRACE("naphthalene: two rings and the perimeter");
      Molecule mol;
      buildKekule(mol, naphthalene());
      ProbedAromatizer aromatizer(mol);
      aromatizer.precalculatePiLabels();
      aromatizer.aromatize();
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
         EXPECT_EQ(2, aromatizer.cyclesThrough(e)) << "bond " << e;
   }
   {
      SCOPED_TRACE("azulene: the perimeter alone");
      Molecule mol;
      buildKekule(mol, azulene());
      ProbedAromatizer aromatizer(mol);
      aromatizer.precalculatePiLabels();
      aromatizer.aromatize();
      EXPECT_FALSE(aromatizer.isBondAromatic(0));
      for (int e = 1; e < mol.edgeEnd(); e++)
         EXPECT_EQ(1, aromatizer.cyclesThrough(e)) << "bond " << e;
   }
}

// Anthracene drawn so that ring 1 waits for ring 2 and ring 2 for ring 3:
// fed in that order, ring 1 is accepted only by a second later pass.
TEST(MoleculeAromatizerTest, LaterPassesRepeatUntilNothingChanges)
{
   // a1 a2 a3 a4 f1 f2 | m1 m2 f3 f4 | c1 c2 c3 c4
   enum
   {
      A1, A2, A3, A4, F1, F2, M1, M2, F3, F4, C1, C2, C3, C4, N_ATOMS
   };
   KekuleStructure kek;
   kek.name = "anthracene, rings blocked in a chain";
   for (int i = 0; i < N_ATOMS; i++)
      kek.atom(6);
   int ring1[] = {F1, A1, A2, A3, A4, F2};
   int ring2[] = {F1, M1, F3, F4, M2, F2};
   int ring3[] = {F3, C1, C2, C3, C4, F4};
   kek.bond(F1, A1, 1);
   kek.bond(A1, A2, 2);
   kek.bond(A2, A3, 1);
   kek.bond(A3, A4, 2);
   kek.bond(A4, F2, 1);
   kek.bond(F2, F1, 1);
   kek.bond(F1, M1, 2);
   kek.bond(M1, F3, 1);
   kek.bond(F3, F4, 1);
   kek.bond(F4, M2, 1);
   kek.bond(M2, F2, 2);
   kek.bond(F3, C1, 2);
   kek.bond(C1, C2, 1);
   kek.bond(C2, C3, 2);
   kek.bond(C3, C4, 1);
   kek.bond(C4, F4, 2);

   Molecule mol;
   buildKekule(mol, kek);
   ProbedAromatizer aromatizer(mol);
   aromatizer.precalculatePiLabels();

   aromatizer.addAromaticCycle(ring1, 6);
   aromatizer.addAromaticCycle(ring2, 6);
   EXPECT_EQ(2, aromatizer.parkedCycles());
   aromatizer.addAromaticCycle(ring3, 6);
   EXPECT_EQ(2, aromatizer.parkedCycles());
   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
      EXPECT_EQ(e == 8 || e >= 11, aromatizer.isBondAromatic(e)) << "bond " << e; // ring 3 alone

   aromatizer.handleUnsureCycles();
   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
      EXPECT_TRUE(aromatizer.isBondAromatic(e)) << "bond " << e;
   // the shared bonds lie in two of the three rings
   EXPECT_EQ(2, aromatizer.cyclesThrough(5));
   EXPECT_EQ(2, aromatizer.cyclesThrough(8));
   EXPECT_EQ(1, aromatizer.cyclesThrough(0));
}

TEST(MoleculeAromatizerTest, AromaticInputIsLeftAlone)
{
   {
      SCOPED_TRACE("aromatic bonds without a kept connectivity");
      Molecule mol;
      tavrel_test::addRing(mol, 6, 6, AROMATIC_BOND_ORDER);
      EXPECT_FALSE(mol.aromatize());
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
         EXPECT_EQ(AROMATIC_BOND_ORDER, mol.getBondOrder(e));
   }
   {
      SCOPED_TRACE("benzene aromatized twice");
      Molecule mol;
      buildKekule(mol, benzene());
      EXPECT_TRUE(mol.aromatize());
      EXPECT_FALSE(mol.aromatize());
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
         EXPECT_EQ(AROMATIC_BOND_ORDER, mol.getBondOrder(e));
   }
   {
      // an order-4 bond outside any aromatic ring is never lowered
      SCOPED_TRACE("stray aromatic bond on a chain");
      Molecule mol;
      tavrel_test::MoleculeBuilder(mol).atom(6).atom(6).atom(6).bond(0, 1, AROMATIC_BOND_ORDER).bond(1, 2, 1).done();
      EXPECT_FALSE(mol.aromatize());
      EXPECT_EQ(AROMATIC_BOND_ORDER, mol.getBondOrder(0));
      EXPECT_EQ(1, mol.getBondOrder(1));
   }
}

// The hydrogens of the atoms survive the change of their bonds.
TEST(MoleculeAromatizerTest, HydrogensAreKept)
{
   KekuleStructure kek = indole();
   Molecule mol;
   buildKekule(mol, kek);
   std::vector<int> before;
   for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
      before.push_back(mol.getAtomTotalH(v));
   ASSERT_TRUE(mol.aromatize());
   std::vector<int> after;
   for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
      after.push_back(mol.getAtomTotalH(v));
   EXPECT_EQ(before, after);
}

TEST(MoleculeAromatizerTest, SecondAromatizationChangesNoOrder)
{
   std::vector<KekuleStructure> specs = orderSensitiveSpecs();
   specs.push_back(tavrel_test::hexabenzocoronene());
   specs.push_back(benzene());
   specs.push_back(tropylium());

   for (KekuleStructure &kek : specs)
   {
      SCOPED_TRACE(kek.name);
      Molecule mol;
      buildKekule(mol, kek);
      ASSERT_TRUE(mol.aromatize());
      std::vector<int> first = bondOrders(mol);
      bool again = mol.aromatize();
      EXPECT_EQ(first, bondOrders(mol));
      // the inner carbons of coronene carry one double bond in every
      // reading, so its inner ring is found once more
      if (kek.name == "coronene")
      {
         EXPECT_TRUE(again);
      }
      if (kek.name == "benzene")
      {
         EXPECT_FALSE(again);
      }
   }
}

// Marks only let more cycles pass, so the cycles accepted in the end, and
// with them the aromatic bonds, depend neither on the order of atoms and
// bonds nor on holes between them.
TEST(MoleculeAromatizerTest, ResultIndependentOfAtomOrder)
{
   std::mt19937 rng(20240611u);
   int parked_runs = 0;

   // per bond of the structure (as its atom pair): the aromatic cycles through it
   auto cyclesPerPair = [](Molecule &mol, const std::vector<int> &atom_of, int &parked) {
      std::vector<int> spec_of(mol.vertexEnd(), -1);
      for (int i = 0; i < (int)atom_of.size(); i++)
         spec_of[atom_of[i]] = i;
      ProbedAromatizer probe(mol);
      probe.precalculatePiLabels();
      probe.aromatize();
      parked = probe.parkedCycles();
      std::map<std::pair<int, int>, int> counts;
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
      {
         int a = spec_of[mol.getEdge(e).begin], b = spec_of[mol.getEdge(e).end];
         counts[{std::min(a, b), std::max(a, b)}] = probe.cyclesThrough(e);
      }
      return counts;
   };

   for (const KekuleStructure &kek : orderSensitiveSpecs())
   {
      SCOPED_TRACE(kek.name);
      int n = (int)kek.atoms.size();
      std::vector<int> identity;
      for (int i = 0; i < n; i++)
         identity.push_back(i);

      Molecule ref;
      buildKekule(ref, kek);
      int parked;
      std::map<std::pair<int, int>, int> expected_counts = cyclesPerPair(ref, identity, parked);
      ref.aromatize();
      std::set<std::pair<int, int>> expected = aromaticPairs(ref, identity, n);
      ASSERT_FALSE(expected.empty());

      for (int run = 0; run < 25; run++)
      {
         Molecule mol;
         std::vector<int> atom_of;
         tavrel_test::buildKekuleShuffled(mol, kek, rng, atom_of);
         EXPECT_EQ(expected_counts, cyclesPerPair(mol, atom_of, parked)) << "run " << run;
         if (parked > 0)
            parked_runs++;
         mol.aromatize();
         EXPECT_EQ(expected, aromaticPairs(mol, atom_of, n)) << "run " << run;
      }
   }
   // the later passes were really exercised
   EXPECT_GT(parked_runs, 0);
}

// The scratch arrays come back from the pools with what the last molecule
// left in them.
TEST(MoleculeAromatizerTest, MoleculesBackToBack)
{
   for (int round = 0; round < 3; round++)
   {
      Molecule big;
      buildKekule(big, tavrel_test::hexabenzocoronene());
      EXPECT_TRUE(big.aromatize());
      for (int e = big.edgeBegin(); e != big.edgeEnd(); e = big.edgeNext(e))
         ASSERT_EQ(AROMATIC_BOND_ORDER, big.getBondOrder(e));

      Molecule small;
      buildKekule(small, cyclopentadiene(0));
      EXPECT_FALSE(small.aromatize());

      Molecule az;
      buildKekule(az, azulene());
      EXPECT_TRUE(az.aromatize());
      EXPECT_EQ(1, az.getBondOrder(0));
   }
}

TEST(MoleculeAromatizerTest, RGroupFragments)
{
   struct FragCase
   {
      const char *what;
      KekuleStructure core;
      std::vector<KekuleStructure> fragments; // all in R-group 2
      bool found;
   };
   std::vector<FragCase> cases = {
       {"aromatic fragment, plain core", cyclopentadiene(0), {cyclopentadiene(0), benzene()}, true},
       {"no aromatic fragment", cyclopentadiene(0), {cyclopentadiene(0)}, false},
       {"aromatic core only", benzene(), {cyclopentadiene(0)}, true},
   };

   for (FragCase &c : cases)
   {
      SCOPED_TRACE(c.what);
      Molecule mol;
      buildKekule(mol, c.core);
      RGroup &rgroup = mol.rgroups.getRGroup(2);
      std::vector<Molecule *> fragments;
      for (KekuleStructure &kek : c.fragments)
      {
         std::unique_ptr<Molecule> frag(new Molecule());
         buildKekule(*frag, kek);
         fragments.push_back(frag.get());
         rgroup.fragments.add(frag.release());
      }

      EXPECT_EQ(c.found, mol.aromatize());
      for (size_t i = 0; i < fragments.size(); i++)
      {
         bool aromatic = c.fragments[i].name == "benzene";
         for (int e = fragments[i]->edgeBegin(); e != fragments[i]->edgeEnd(); e = fragments[i]->edgeNext(e))
            EXPECT_EQ(aromatic, fragments[i]->getBondOrder(e) == AROMATIC_BOND_ORDER)
                << c.fragments[i].name << " bond " << e;
      }
   }
}
