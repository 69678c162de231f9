// Whole layouts of real and generated molecules against the rules every
// drawing keeps (layout_test_molecule.h). A molecule that breaks a rule is
// listed below with the reason; the lists are exact, so a change of
// behaviour either way shows.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "layout/layout_test_molecule.h"
#include "molecule/molecule.h"
#include "../molecule/molecule_builders.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{

struct Known
{
   const char *rule; // the start of the message drawingFault gives
   const char *reason;
};

// Drawings of the corpus that break a rule, and why.
const std::map<std::string, Known> &knownCorpusFaults()
{
   static const std::map<std::string, Known> k = {
       {"CHEMBL3628313",
        {"atoms", "the second ring of a bridged macrocycle is drawn across the first (crossing strategy), "
                  "and two of its atoms end up close"}},
       {"CHEMBL3980458",
        {"atoms", "two neighbouring spiro atoms: the five-ring arranged at the second one is laid over "
                  "the six-ring at the first, which the arrangement does not see"}},
   };
   return k;
}

// Two n-rings joined atom by atom.
void prism(Molecule &m, int n)
{
   int a = addRing(m, n, 6, 1), b = addRing(m, n, 6, 1);
   for (int i = 0; i < n; i++)
      m.addBond(a + i, b + i, 1);
}

// k phenyls on one silicon.
void star(Molecule &m, int k)
{
   int c = m.addAtom(14);
   for (int i = 0; i < k; i++)
      m.addBond(c, addRing(m, 6, 6, 4), 1);
}

// k four-rings spiro-joined at one atom.
void spiro(Molecule &m, int k)
{
   int c = m.addAtom(6);
   for (int i = 0; i < k; i++)
   {
      int a = m.addAtom(6), b = m.addAtom(6), d = m.addAtom(6);
      m.addBond(c, a, 1);
      m.addBond(a, b, 1);
      m.addBond(b, d, 1);
      m.addBond(d, c, 1);
   }
}

void cubane(Molecule &m)
{
   prism(m, 4);
}

struct Generated
{
   std::string name;
   std::function<void(Molecule &)> build;
};

std::vector<Generated> generated()
{
   std::vector<Generated> g;
   for (int n : {2, 3, 20, 50, 100, 200})
      g.push_back({"chain" + std::to_string(n), [n](Molecule &m) { chain(m, n); }});
   for (int n : {3, 4, 5, 7, 8, 9, 10, 12, 16, 20, 30, 50, 100, 200})
      g.push_back({"macrocycle" + std::to_string(n), [n](Molecule &m) { addRing(m, n, 6, 1); }});
   for (int k : {2, 3, 5, 8, 12, 24})
      g.push_back({"acene" + std::to_string(k), [k](Molecule &m) { acene(m, k); }});
   for (int n : {3, 5, 6, 7, 8})
      g.push_back({"prism" + std::to_string(n), [n](Molecule &m) { prism(m, n); }});
   g.push_back({"cubane", cubane});
   for (int k : {2, 3, 4, 5, 6, 7, 8, 9})
      g.push_back({"star" + std::to_string(k), [k](Molecule &m) { star(m, k); }});
   for (int k : {2, 3, 4})
      g.push_back({"spiro" + std::to_string(k), [k](Molecule &m) { spiro(m, k); }});
   return g;
}

const std::map<std::string, Known> &knownGeneratedFaults()
{
   static const std::map<std::string, Known> k = {
       {"prism5", {"atoms", "drawn ring by ring as a flat Schlegel picture; two atoms of the last ring end up close"}},
       {"prism6", {"bond", "drawn ring by ring; the last ring's edges close the outer hexagon with long bonds"}},
       {"prism7", {"bond", "drawn ring by ring; the last ring's edges close the outer ring with long bonds"}},
       {"star7", {"atoms", "seven phenyls on one atom: the equal gaps leave neighbouring rings touching"}},
       {"star9", {"atoms", "nine phenyls on one atom: the equal gaps leave neighbouring rings overlapping"}},
       {"spiro4", {"atoms", "four four-rings take the full turn at their spiro atom: no gap is left and "
                            "neighbouring rings share their border atoms' places"}},
   };
   return k;
}

} // namespace

TEST(LayoutCorpusTest, RealMoleculesKeepTheRules)
{
   std::vector<CorpusRecord> records = readSmilesCorpus();
   std::vector<CorpusRecord> sdf = readSdfCorpus();
   ASSERT_GT(records.size(), 1000u);
   ASSERT_EQ(200u, sdf.size());
   records.insert(records.end(), sdf.begin(), sdf.end());

   int laid_out = 0, parities = 0;
   std::map<std::string, std::string> faults;
   // ray directions come from the process-wide generator: the same outcome
   // whatever its state
   for (unsigned seed : {1u, 4242u})
   {
      srand(seed);
      for (const CorpusRecord &r : records)
      {
         Molecule mol;
         buildRecord(r, mol);
         layoutMolecule(mol);
         laid_out++;
         for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
            parities += mol.cis_trans.getParity(b) != 0;
         std::string fault = drawingFault(mol);
         if (!fault.empty())
            faults[r.name] = fault;
      }
   }
   EXPECT_EQ(2 * 1574, laid_out);
   // the parity rule has something to check
   EXPECT_GT(parities, 50);

   for (const auto &f : faults)
   {
      auto known = knownCorpusFaults().find(f.first);
      if (known == knownCorpusFaults().end())
         ADD_FAILURE() << f.first << ": " << f.second;
      else
         EXPECT_EQ(0u, f.second.find(known->second.rule)) << f.first << ": " << f.second;
   }
   for (const auto &k : knownCorpusFaults())
      EXPECT_TRUE(faults.count(k.first)) << k.first << " is listed but keeps the rules now";
}

TEST(LayoutCorpusTest, GeneratedMoleculesKeepTheRules)
{
   for (const Generated &g : generated())
   {
      Molecule mol;
      g.build(mol);
      layoutMolecule(mol);
      std::string fault = drawingFault(mol);
      auto known = knownGeneratedFaults().find(g.name);
      if (known == knownGeneratedFaults().end())
         EXPECT_EQ("", fault) << g.name;
      else
         EXPECT_EQ(0u, fault.find(known->second.rule)) << g.name << ": " << fault;
   }
}

TEST(LayoutCorpusTest, ParityAndOrientationWithAtomHoles)
{
   // A fragment, a hole, then a second fragment whose double bond carries a
   // stored parity, with a ring at one end (placed by the arrangement
   // around the ring's atom) or a chain (placed as chain atoms).
   struct Case
   {
      const char *name;
      bool ring_at_end;
   };
   for (const Case &c : std::vector<Case>{{"ring beside the double bond", true}, {"chain beside it", false}})
   {
      for (int parity : {MoleculeCisTrans::CIS_PARITY, MoleculeCisTrans::TRANS_PARITY})
      {
         for (int holes = 0; holes < 3; holes++)
         {
            Molecule mol;
            MoleculeBuilder b(mol);
            b.atom(8);
            for (int h = 0; h < holes; h++)
               b.holeAtom();
            const int o = 1 + holes;
            // o: CH3, o+1 = o+2 double bond, then the ring or a chain
            b.atom(6).atom(6).atom(6);
            if (c.ring_at_end)
               b.atom(6).atom(6).atom(6).atom(6).atom(6);
            else
               b.atom(6).atom(6);
            b.bond(o, o + 1).bond(o + 1, o + 2, 2);
            if (c.ring_at_end)
               b.bond(o + 2, o + 3).bond(o + 3, o + 4).bond(o + 4, o + 5).bond(o + 5, o + 6).bond(o + 6, o + 7).bond(o + 7, o + 2);
            else
               b.bond(o + 2, o + 3).bond(o + 3, o + 4);
            b.done();
            int bond = mol.findEdgeIndex(b.atomIdx(o + 1), b.atomIdx(o + 2));
            ASSERT_GE(bond, 0);
            int subst[4] = {b.atomIdx(o), -1, b.atomIdx(o + 3), -1};
            if (mol.getEdge(bond).begin != b.atomIdx(o + 1))
            {
               subst[0] = b.atomIdx(o + 3);
               subst[2] = b.atomIdx(o);
            }
            mol.cis_trans.add(bond, subst, parity);
            layoutMolecule(mol);
            EXPECT_EQ("", drawingFault(mol)) << c.name << " parity " << parity << " holes " << holes;
         }
      }
   }
}
