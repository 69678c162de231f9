/*
 * Compares the number of allocations made by the auto loader with that of a hand-built chain of
 * the readers it is expected to pick, for one text per format. Both sides go through
 * allocationsOf(), which uses global counters, so two measurements must not overlap. The molecule
 * is shared by both sides of a test, so its buffers have already grown when the detected load is
 * measured.
 */
#include <gtest/gtest.h>

#include <string>

#include "alloc_counter.h"
#include "foundation/scanner.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/formats/molecule_cml_loader.h"
#include "molecule/formats/molfile_loader.h"
#include "molecule/formats/sdf_loader.h"
#include "molecule/molecule.h"
#include "molecule/smiles/smiles_loader.h"
#include "test_molecule_auto_loader_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

// Detection runs for every row of an index build: once the scratch pools are
// warm it adds no allocation to what the chosen reader makes by itself.

namespace
{
   // Three uncounted runs fill the pools and grow the buffers. The result is the total of twenty
   // runs, so a single extra allocation per load shows as a difference of 20.
   template <typename F> long allocationsOf(F f)
   {
      for (int i = 0; i < 3; i++)
         f();
      g_allocs = 0;
      g_count_allocs = true;
      for (int i = 0; i < 20; i++)
         f();
      g_count_allocs = false;
      return g_allocs.load();
   }

   long detected(const std::string &text, Molecule &mol)
   {
      // Scanner and loader are built inside the lambda, so their construction counts as well.
      return allocationsOf([&] {
         BufferScanner scanner(text.data(), (int)text.size());
         MoleculeAutoLoader loader(scanner);
         loader.loadMolecule(mol);
      });
   }
} // namespace

TEST(MoleculeAutoLoaderAlloc, SmilesLine)
{
   const std::string text = "CC(=O)Oc1ccccc1C(=O)O aspirin\n";
   Molecule mol;
   long direct = allocationsOf([&] {
      BufferScanner scanner(text.data(), (int)text.size());
      SmilesLoader loader(scanner);
      loader.loadMolecule(mol);
   });
   EXPECT_EQ(direct, detected(text, mol));
}

TEST(MoleculeAutoLoaderAlloc, SdRecord)
{
   // upper-case title: the MDLCT test reads into the record before refusing it
   const std::string text = ethanolMolfile("Ethanol") + "$$$$\n";
   Molecule mol;
   long direct = allocationsOf([&] {
      BufferScanner scanner(text.data(), (int)text.size());
      SdfLoader sdf(scanner);
      sdf.readNext();
      // This scanner has to come after readNext(), which fills sdf.data with the record.
      BufferScanner record(sdf.data);
      MolfileLoader loader(record);
      loader.loadMolecule(mol);
   });
   EXPECT_EQ(direct, detected(text, mol));
}

TEST(MoleculeAutoLoaderAlloc, MDLCTRecord)
{
   const std::string text = mdlct(linesOf(ethanolMolfile("ethanol")));
   // The direct side reads the same lines as plain text, so unpacking MDLCT must not add an
   // allocation of its own.
   const std::string molfile = ethanolMolfile("ethanol");
   Molecule mol;
   long direct = allocationsOf([&] {
      BufferScanner scanner(molfile.data(), (int)molfile.size());
      MolfileLoader loader(scanner);
      loader.loadMolecule(mol);
   });
   EXPECT_EQ(direct, detected(text, mol));
}

TEST(MoleculeAutoLoaderAlloc, CmlDocument)
{
   const std::string text = "\n  " + cmlEthanol();
   // Cut outside the measured lambda, so the copy is not counted. It starts where the detector is
   // expected to place the CML reader.
   const std::string from_molecule = text.substr(text.find("<molecule"));
   Molecule mol;
   long direct = allocationsOf([&] {
      BufferScanner scanner(from_molecule.data(), (int)from_molecule.size());
      MoleculeCmlLoader loader(scanner);
      loader.loadMolecule(mol);
   });
   EXPECT_EQ(direct, detected(text, mol));
}
