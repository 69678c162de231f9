// Molecular weight, most abundant mass and monoisotopic mass.

#include <gtest/gtest.h>

#include "foundation/red_black.h"
#include "molecule/elements.h"
#include "molecule/molecule.h"
#include "molecule/molecule_builders.h"
#include "molecule/molecule_mass.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;
using tavrel_test::MoleculeBuilder;

namespace
{
   double weight(int element)
   {
      return Element::getStandardAtomicWeight(element);
   }

   double iso(int element, int mass_number)
   {
      return Element::getRelativeIsotopicMass(element, mass_number);
   }
} // namespace

TEST(MoleculeMassTest, MethaneAndItsCarbon13Form)
{
   Molecule methane, labelled;
   MoleculeBuilder(methane).atom(6).done();
   MoleculeBuilder(labelled).atom(6, 0, 13).done();
   MoleculeMass mm;

   EXPECT_FLOAT_EQ((float)(weight(6) + 4 * weight(1)), mm.molecularWeight(methane));
   EXPECT_FLOAT_EQ((float)(iso(6, 12) + 4 * iso(1, 1)), mm.monoisotopicMass(methane));
   // one carbon is all carbon-12; four hydrogens all hydrogen-1
   EXPECT_FLOAT_EQ((float)(iso(6, 12) + 4 * iso(1, 1)), mm.mostAbundantMass(methane));

   // the label's own mass in all three
   EXPECT_FLOAT_EQ((float)(iso(6, 13) + 4 * weight(1)), mm.molecularWeight(labelled));
   EXPECT_FLOAT_EQ((float)(iso(6, 13) + 4 * iso(1, 1)), mm.monoisotopicMass(labelled));
   EXPECT_FLOAT_EQ((float)(iso(6, 13) + 4 * iso(1, 1)), mm.mostAbundantMass(labelled));
}

TEST(MoleculeMassTest, AbundanceSharesAndTheirRemainder)
{
   // Magnesium 24, 25, 26 at 78.99, 10.00 and 11.01 percent: five atoms
   // round to 4 + 1 + 1 = 6 shares, and the atom too many is taken back at
   // the default isotope, magnesium-24.
   Molecule mg5;
   MoleculeBuilder b(mg5);
   for (int i = 0; i < 5; i++)
      b.atom(12, 2);
   b.done();
   for (int v = mg5.vertexBegin(); v != mg5.vertexEnd(); v = mg5.vertexNext(v))
      ASSERT_EQ(0, mg5.getImplicitH(v));
   ASSERT_EQ(24, Element::getDefaultIsotope(12));

   MoleculeMass mm;
   EXPECT_FLOAT_EQ((float)(3 * iso(12, 24) + iso(12, 25) + iso(12, 26)), mm.mostAbundantMass(mg5));
   EXPECT_FLOAT_EQ((float)(5 * iso(12, 24)), mm.monoisotopicMass(mg5));
   EXPECT_FLOAT_EQ((float)(5 * weight(12)), mm.molecularWeight(mg5));

   // chlorine 35 and 37 at 75.76 and 24.24 percent: two atoms are both 35
   Molecule cl2;
   MoleculeBuilder(cl2).atom(17).atom(17).bond(0, 1).done();
   EXPECT_FLOAT_EQ((float)(2 * iso(17, 35)), mm.mostAbundantMass(cl2));
   Molecule cl4;
   MoleculeBuilder(cl4).atom(17, -1).atom(17, -1).atom(17, -1).atom(17, -1).done();
   EXPECT_FLOAT_EQ((float)(3 * iso(17, 35) + iso(17, 37)), mm.mostAbundantMass(cl4));
}

TEST(MoleculeMassTest, PseudoAtomsAndRSites)
{
   Molecule with_rsite;
   MoleculeBuilder(with_rsite)
       .atom(PSEUDO_ATOM_NUMBER)
       .pseudo("Ph")
       .atom(6)
       .atom(RSITE_ATOM_NUMBER)
       .rsiteBits(1)
       .bond(0, 1)
       .bond(1, 2)
       .done();
   MoleculeMass mm;
   // the carbon keeps its two hydrogens; the labels weigh nothing
   EXPECT_FLOAT_EQ((float)(weight(6) + 2 * weight(1)), mm.molecularWeight(with_rsite));
   EXPECT_EQ("molecule: getImplicitH() does not work on R-sites", errorOf([&] { mm.mostAbundantMass(with_rsite); }));
   EXPECT_EQ("molecule: getImplicitH() does not work on R-sites", errorOf([&] { mm.monoisotopicMass(with_rsite); }));

   Molecule with_pseudo;
   MoleculeBuilder(with_pseudo).atom(PSEUDO_ATOM_NUMBER).pseudo("Ph").atom(8).bond(0, 1).done();
   EXPECT_FLOAT_EQ((float)(iso(8, 16) + iso(1, 1)), mm.monoisotopicMass(with_pseudo));
   EXPECT_FLOAT_EQ((float)(iso(8, 16) + iso(1, 1)), mm.mostAbundantMass(with_pseudo));
}

TEST(MoleculeMassTest, MassMapAndErrors)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(6, 0, 13).atom(8).bond(0, 1).bond(1, 2).done();
   MoleculeMass mm;
   EXPECT_EQ(nullptr, mm.relative_atomic_mass_map);

   RedBlackMap<int, float> masses;
   masses.insert(6, 12.5f);
   mm.relative_atomic_mass_map = &masses;
   // the map stands in for the standard weight, but not for an isotope label
   EXPECT_FLOAT_EQ((float)(12.5f + iso(6, 13) + weight(8) + 6 * weight(1)), mm.molecularWeight(mol));
   // the other masses do not use it
   EXPECT_FLOAT_EQ((float)(iso(6, 12) + iso(6, 13) + iso(8, 16) + 6 * iso(1, 1)), mm.monoisotopicMass(mol));

   Molecule unknown_isotope;
   MoleculeBuilder(unknown_isotope).atom(6, 0, 200).done();
   MoleculeMass plain;
   EXPECT_EQ("element: getRelativeIsotopicMass: isotope (C, 200) not found",
             errorOf([&] { plain.molecularWeight(unknown_isotope); }));
   EXPECT_EQ("element: getRelativeIsotopicMass: isotope (C, 200) not found",
             errorOf([&] { plain.monoisotopicMass(unknown_isotope); }));
}
