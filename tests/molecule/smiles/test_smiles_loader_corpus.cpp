// The public drug-like corpus read as molecules, queries and SMARTS, checked
// against the reference properties of an independent toolkit.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "graph/cycle_basis.h"
#include "smiles_test_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   // Reads two corpus files and holds the loader to them: lines of the .smi file must load in
   // three ways with matching counts, and rows of the .tsv file must give the numbers the
   // reference lists. The rows become Record values in loadProps, propsOf computes the same
   // quantities from the loaded Molecule, and the test compares them field by field. Only the ring
   // count may differ, by exactly one, and only for the ids in CAGE_RECORDS.
   struct Record
   {
      std::string id, smiles;
      int heavy_atoms, total_h, charge, components, rings;
   };

   // Cuts the source path at its last "/tests/", so "/a/tests/molecule/x.cpp" leads to
   // "/a/../shared/data/". This depends on the compiler putting a path with that directory into
   // __FILE__.
   std::string dataPath(const char *file)
   {
      std::string here = __FILE__;
      return here.substr(0, here.rfind("/tests/")) + "/../shared/data/" + file;
   }

   // Rows with fewer than ten fields are dropped silently, as are all rows if the file cannot be
   // opened; the caller's check on the record count is what notices. A field that is not a number
   // makes std::stoi throw.
   std::vector<Record> loadProps()
   {
      std::ifstream in(dataPath("drug_like.props.tsv"));
      std::vector<Record> res;
      std::string line;
      std::getline(in, line); // header
      while (std::getline(in, line))
      {
         std::vector<std::string> f;
         std::stringstream ss(line);
         std::string field;
         while (std::getline(ss, field, '\t'))
            f.push_back(field);
         if (f.size() < 10)
            continue;
         res.push_back({f[0], f[1], std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[8]), std::stoi(f[9])});
      }
      return res;
   }

   struct Props
   {
      int heavy_atoms = 0, total_h = 0, charge = 0, components = 0, rings = 0;
   };

   // Our rings are those of the minimum cycle basis.
   Props propsOf(Molecule &mol)
   {
      Props p;
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      {
         // Hydrogens written as atoms of their own count towards total_h, not heavy_atoms, and
         // join the implicit ones added below.
         if (mol.getAtomNumber(i) == 1)
            p.total_h++;
         else
            p.heavy_atoms++;
         p.total_h += mol.getImplicitH(i);
         p.charge += mol.getAtomCharge(i);
         p.components = std::max(p.components, mol.vertexComponent(i) + 1);
      }
      CycleBasis basis;
      basis.create(mol);
      p.rings = basis.cycleCount();
      return p;
   }

   TEST(SmilesLoaderCorpusTest, EveryLineReadsAsMoleculeQueryAndSmarts)
   {
      std::ifstream in(dataPath("drug_like.smi"));
      ASSERT_TRUE(in.good());
      std::string line;
      int lines = 0;
      while (std::getline(in, line))
      {
         lines++;
         SCOPED_TRACE(line);
         Molecule mol;
         ASSERT_EQ("<no exception>", errorOf([&] { loadSmiles(line, mol); }));
         // the identifier after the tab is the name
         EXPECT_EQ(line.substr(line.find('\t') + 1), std::string(mol.name.data()));
         // No reference is needed here: the plain molecule read from the same line supplies the
         // expected counts for both query modes.
         for (int flags : {SMI_QUERY, SMI_SMARTS})
         {
            QueryMolecule qmol;
            ASSERT_EQ("<no exception>", errorOf([&] { loadSmiles(line, qmol, flags); }));
            EXPECT_EQ(mol.vertexCount(), qmol.vertexCount());
            EXPECT_EQ(mol.edgeCount(), qmol.edgeCount());
            EXPECT_EQ(mol.stereocenters.size(), qmol.stereocenters.size());
            EXPECT_EQ(mol.cis_trans.count(), qmol.cis_trans.count());
         }
      }
      EXPECT_EQ(1374, lines);
   }

   // The reference counts rings as a symmetrised smallest set, which for a
   // bicyclo[2.2.2]octane cage (quinuclidine) holds all three bridges' rings;
   // a minimum cycle basis holds two. These records have such a cage.
   const std::set<std::string> CAGE_RECORDS = {"CHEMBL2332818", "CHEMBL1162503", "ZINC00492792", "ZINC01298963"};

   TEST(SmilesLoaderCorpusTest, PropertiesAgreeWithReference)
   {
      std::vector<Record> records = loadProps();
      ASSERT_EQ(1374u, records.size());
      std::set<std::string> ring_differences;
      for (const Record &r : records)
      {
         SCOPED_TRACE(r.id + " " + r.smiles);
         Molecule mol;
         loadSmiles(r.smiles, mol);
         Props p = propsOf(mol);
         EXPECT_EQ(r.heavy_atoms, p.heavy_atoms);
         EXPECT_EQ(r.total_h, p.total_h);
         EXPECT_EQ(r.charge, p.charge);
         EXPECT_EQ(r.components, p.components);
         // The ids are collected and compared as a whole set after the loop, so a new difference
         // fails the test and so does a listed record that stops differing.
         if (r.rings != p.rings)
         {
            ring_differences.insert(r.id);
            EXPECT_EQ(r.rings - 1, p.rings);
         }
      }
      EXPECT_EQ(CAGE_RECORDS, ring_differences);
   }

   TEST(SmilesLoaderCorpusTest, CageHasTwoBasisRings)
   {
      Molecule mol;
      // Eight atoms in one component with nine bonds, seven along the chain and two ring closures,
      // give 9 - 8 + 1 = 2 basis rings.
      loadSmiles("C1CN2CCC1CC2", mol);
      EXPECT_EQ(2, propsOf(mol).rings);
   }
} // namespace
