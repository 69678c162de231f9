// Trans double bonds of large rings: the layout draws rings as regular
// polygons, where every ring double bond comes out cis; such a bond is drawn
// again as a zigzag so that the drawing states its configuration.

#include <gtest/gtest.h>

#include <string>

#include "layout/layout_test_molecule.h"
#include "layout/molecule_layout.h"
#include "layout/ring_cis_trans.h"
#include "molecule/molecule.h"

using namespace tavrel;

namespace
{
   int parityBonds(Molecule &mol)
   {
      int n = 0;
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
         n += mol.cis_trans.getParity(b) != 0;
      return n;
   }
} // namespace

TEST(RingCisTransDrawing, TransBondsOfLargeRingsAreDrawnTrans)
{
   const struct
   {
      const char *smiles;
      bool clean; // the rest of the drawing keeps every rule too
   } cases[] = {
       {"C1CCCCC/C=C/1", true},                             // eight atoms: the smallest ring that holds one
       {"C1CCCCCCC/C=C/1", true},                           // ten
       {"C1CCCCCCC/C=C\\1", true},                          // a cis bond stays as drawn
       {"C/C1=C(\\Cl)CCCCCCCCCCCCCCCCC1", true},            // substituents on both ends move along
       {"C1CC/C=C/CCCCC/C=C/CCC1", true},                   // two in one ring
       {"OC1CCCCCCCC/C=C/C(CCC2=CC=CC=C2)CCCCCCCC1", true}, // a branch beside the bond
       // CHEMBL3628313 of the shared drug-like set: twenty atoms, two rings,
       // whose drawing has close atoms of its own
       {"CC(C)[C@H]1NC(=O)C[C@@H]2OC(=O)Cc3cc(Br)ccc3CNC(=O)[C@@H](CSSCC\\C=C\\2)NC1=O", false},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.smiles);
      Molecule mol;
      tavrel_test::loadSmilesText(c.smiles, mol);
      ASSERT_GT(parityBonds(mol), 0);
      MoleculeLayout layout(mol);
      layout.make();
      if (c.clean)
      {
         EXPECT_EQ(tavrel_test::drawingFault(mol), "");
      }
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
      {
         if (mol.cis_trans.getParity(b) != 0)
         {
            EXPECT_EQ(RingCisTransDrawing::drawnAsStored(mol, b), 1) << "bond " << b;
         }
      }
      EXPECT_EQ(RingCisTransDrawing::fix(mol), 0);
   }
}
