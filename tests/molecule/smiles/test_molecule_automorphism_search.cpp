// Molecule automorphism search: hydrogen values, orbits of identical
// fragments, undeterminable hydrogen counts, the detection results and
// cancellation that leaves the molecule as it was.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cancellation_handler.h"
#include "foundation/profiling.h"
#include "molecule/molecule.h"
#include "molecule/molecule_builders.h"
#include "molecule/smiles/molecule_automorphism_search.h"
#include "smiles_test_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
// Exposes the hydrogen values for the tests.
struct Probe : MoleculeAutomorphismSearch
{
   int hcount(int atom) const
   {
      return _hcount[atom];
   }
};

std::vector<int> numbering(Molecule &mol, const int *ignored = nullptr)
{
   MoleculeAutomorphismSearch search;
   search.find_canonical_ordering = true;
   search.ignored_vertices = ignored;
   search.process(mol);
   Array<int> order;
   search.getCanonicalNumbering(order);
   return toVector(order);
}

// Stereo of a molecule as text, to see that a search left it alone.
std::string stereoOf(Molecule &mol)
{
   std::string s;
   for (int i = mol.stereocenters.begin(); i != mol.stereocenters.end(); i = mol.stereocenters.next(i))
   {
      int atom, type, group, pyramid[4];
      mol.stereocenters.get(i, atom, type, group, pyramid);
      s += std::to_string(atom) + ":" + std::to_string(type) + "/" + std::to_string(group) + " ";
   }
   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
      s += "b" + std::to_string(mol.cis_trans.getParity(e));
   return s;
}

// Fires on the n-th poll.
class CountingHandler : public CancellationHandler
{
public:
   explicit CountingHandler(int n) : _left(n)
   {
   }
   bool isCancelled() override
   {
      return --_left <= 0;
   }
   const char *cancelledRequestMessage() override
   {
      return "stopped by the test";
   }

private:
   int _left;
};
} // namespace

TEST(MoleculeAutomorphismSearch, ExplicitAndImplicitHydrogensNumberAlike)
{
   const char *inputs[] = {"OCC(N)c1ccccc1", "CC(C)(C)C(=O)NC", "C1CC2CCC1C2", "N[C@@H](C)C(=O)O"};
   for (const char *smiles : inputs)
   {
      SCOPED_TRACE(smiles);
      Molecule implicit_h, explicit_h;
      loadSmiles(smiles, implicit_h);
      loadSmiles(smiles, explicit_h);
      int heavy_end = explicit_h.vertexEnd();
      explicit_h.unfoldHydrogens(nullptr, -1);
      ASSERT_GT(explicit_h.vertexEnd(), heavy_end);

      Array<int> ignored;
      ignored.clear_resize(explicit_h.vertexEnd());
      ignored.zerofill();
      for (int i = explicit_h.vertexBegin(); i != explicit_h.vertexEnd(); i = explicit_h.vertexNext(i))
         if (explicit_h.convertableToImplicitHydrogen(i))
            ignored[i] = 1;
      // the unfolded hydrogens come after the heavy atoms, which keep their indices
      EXPECT_EQ(numbering(implicit_h), numbering(explicit_h, ignored.data()));
   }
}

TEST(MoleculeAutomorphismSearch, HydrogenValues)
{
   // CH3-CH2D: the deuterium is a neighbour of its own, no hydrogen
   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(6).atom(1, 0, 2).bond(0, 1).bond(1, 2).done();
   Probe probe;
   probe.process(mol);
   EXPECT_EQ(3, probe.hcount(0));
   EXPECT_EQ(2, probe.hcount(1));

   // an aromatic nitrogen whose count cannot be told: fails, or with
   // allow_undefined a value of its own
   Molecule ring;
   MoleculeBuilder b(ring);
   for (int i = 0; i < 5; i++)
      b.atom(i == 2 ? 7 : 6);
   for (int i = 0; i < 5; i++)
      b.bond(i, (i + 1) % 5, AROMATIC_BOND_ORDER);
   b.done();
   ASSERT_EQ(-1, ring.getImplicitH_NoThrow(2, -1));
   MoleculeAutomorphismSearch strict;
   EXPECT_NE("<no exception>", errorOf([&] { strict.process(ring); }));
   Probe lenient;
   lenient.allow_undefined = true;
   lenient.process(ring);
   EXPECT_EQ(2 + 101, lenient.hcount(2));
   if (ring.getImplicitH_NoThrow(0, -1) < 0)
   {
      EXPECT_EQ(1, lenient.hcount(0)); // neutral aromatic carbon with two neighbours
   }

   // a non-aromatic atom whose count cannot be told compares as 100
   Molecule odd;
   MoleculeBuilder(odd).atom(6).atom(6).bond(0, 1).done();
   odd.setAtomCharge(0, 9);
   Probe p100;
   p100.process(odd);
   ASSERT_EQ(-1, odd.getImplicitH_NoThrow(0, -1));
   EXPECT_EQ(100, p100.hcount(0));
}

TEST(MoleculeAutomorphismSearch, IdenticalFragmentsShareOrbitsOnlyForCanonicalOrdering)
{
   Molecule mol;
   loadSmiles("CCO.OCC", mol);
   MoleculeAutomorphismSearch canon;
   canon.find_canonical_ordering = true;
   canon.process(mol);
   Array<int> orbits;
   canon.getCanonicallyOrderedOrbits(orbits);
   EXPECT_EQ(orbits[0], orbits[5]);
   EXPECT_EQ(orbits[2], orbits[3]);

   MoleculeAutomorphismSearch apart;
   apart.process(mol);
   apart.getCanonicallyOrderedOrbits(orbits);
   EXPECT_NE(orbits[0], orbits[5]);
}

TEST(MoleculeAutomorphismSearch, DetectionResults)
{
   struct Case
   {
      const char *smiles;
      std::vector<int> invalid_atoms;
      std::vector<int> valid_atoms;
      bool searched; // some centre needed a test search of its own
   };
   const Case cases[] = {
       {"C[C@H](C)O", {1}, {}, false},                        // two methyls, by orbit
       {"CC[C@H](CC)O", {2}, {}, true},                       // two ethyls, by search
       {"C[C@H](N)O", {}, {1}, false},                        // four different
       {"C[C@H]1CC[C@@H](C)CC1", {}, {1, 4}, false},          // rigid fragment
       {"C[C@H](N)O.CC[C@H](CC)O", {6}, {1}, true},           // two components
       {"C[C@H](N)O.CC[C@H](CC)O |&1:1,6|", {6}, {1}, true},  // AND partner fixed
       {"C[C@H](O)[C@@H](C)O", {}, {1, 3}, false},            // meso pair stays
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.smiles);
      Molecule mol;
      loadSmiles(c.smiles, mol);
      std::string before = stereoOf(mol);
      ProfilingSystem::getInstance().reset(true);
      MoleculeAutomorphismSearch search;
      search.detect_invalid_stereocenters = true;
      search.process(mol);
      EXPECT_EQ(c.searched, ProfilingSystem::getInstance().getLabelCallCount("mol_auto.stereocenter_test", true) > 0);
      for (int a : c.invalid_atoms)
         EXPECT_TRUE(search.invalidStereocenter(a)) << a;
      for (int a : c.valid_atoms)
         EXPECT_FALSE(search.invalidStereocenter(a)) << a;
      EXPECT_FALSE(search.invalidStereocenter(0)); // no centre there
      EXPECT_EQ(before, stereoOf(mol));
   }

   struct BondCase
   {
      const char *smiles;
      bool invalid;
   };
   const BondCase bonds[] = {{"C/C=C(/C)C", true}, {"C/C=C(/CC)CC", true}, {"C/C=C/CC", false}};
   for (const BondCase &c : bonds)
   {
      SCOPED_TRACE(c.smiles);
      Molecule mol;
      loadSmiles(c.smiles, mol);
      int bond = mol.findEdgeIndex(1, 2);
      ASSERT_NE(0, mol.cis_trans.getParity(bond));
      MoleculeAutomorphismSearch search;
      search.detect_invalid_cistrans_bonds = true;
      search.process(mol);
      EXPECT_EQ(c.invalid, search.invalidCisTransBond(bond));
   }

   // with both flags off everything is valid
   Molecule mol;
   loadSmiles("C[C@H](C)/C=C(/C)C", mol);
   MoleculeAutomorphismSearch off;
   off.process(mol);
   EXPECT_FALSE(off.invalidStereocenter(1));
   EXPECT_FALSE(off.invalidCisTransBond(mol.findEdgeIndex(3, 4)));
}

TEST(MoleculeAutomorphismSearch, CisTransCandidates)
{
   // 2-butene without parity: a configuration would mean something;
   // 2-methyl-2-butene: it would not
   Molecule mol;
   loadSmiles("CC=CC.CC=C(C)C", mol);
   int meaningful = mol.findEdgeIndex(1, 2);
   int meaningless = mol.findEdgeIndex(5, 6);
   std::string before = stereoOf(mol);
   MoleculeAutomorphismSearch search;
   search.cistrans_candidates.push(meaningful);
   search.cistrans_candidates.push(meaningless);
   search.cistrans_candidates.push(mol.findEdgeIndex(0, 1)); // no double bond
   search.process(mol);
   EXPECT_EQ(std::vector<int>{meaningful}, toVector(search.cistrans_candidates));
   EXPECT_EQ(before, stereoOf(mol));
}

TEST(MoleculeAutomorphismSearch, CancellationLeavesTheMoleculeAlone)
{
   // C60: a big symmetric cage
   Molecule cage;
   loadSmiles("C12=C3C4=C5C6=C1C7=C8C9=C1C%10=C%11C(=C29)C3=C2C3=C4C4=C5C5=C9C6=C7C6=C7C8=C1C1=C8C%10=C%10C%11=C2C2=C3"
              "C3=C4C4=C5C5=C%11C%12=C(C6=C95)C7=C1C1=C%12C5=C%11C4=C3C3=C5C(=C81)C%10=C23",
              cage);
   ASSERT_EQ(60, cage.vertexCount());
   cage.aromatize();
   TimeoutCancellationHandler timeout(1);
   std::this_thread::sleep_for(std::chrono::milliseconds(5));
   {
      AutoCancellationHandler installed(timeout);
      MoleculeAutomorphismSearch search;
      search.find_canonical_ordering = true;
      search.detect_invalid_stereocenters = true;
      std::string msg = errorOf([&] { search.process(cage); });
      EXPECT_EQ(0u, msg.find("Molecule automorphism search timeout")) << msg;
   }

   // stopped at every possible poll: AND partners and candidate parities
   // come back, and the molecule reads as before
   Molecule mol;
   loadSmiles("C[C@H](N)O.CC[C@H](CC)O.CC[C@H](CC)N.CC=CC |&1:1,6,12|", mol);
   int candidate = mol.findEdgeIndex(17, 18);
   ASSERT_NE(-1, candidate);
   std::string before = stereoOf(mol);
   int stops = 0;
   for (int n = 1; n < 10000; n++)
   {
      CountingHandler handler(n);
      AutoCancellationHandler installed(handler);
      MoleculeAutomorphismSearch search;
      search.detect_invalid_stereocenters = true;
      search.find_canonical_ordering = true;
      search.cistrans_candidates.push(candidate);
      std::string msg = errorOf([&] { search.process(mol); });
      ASSERT_EQ(before, stereoOf(mol)) << "stopped at poll " << n;
      if (msg == "<no exception>")
         break;
      EXPECT_EQ("Molecule automorphism search timeout: stopped by the test", msg);
      stops++;
   }
   EXPECT_GT(stops, 3);
}
