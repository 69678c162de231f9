// Exact text of the CML writer and molecules read back by the CML reader.

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/formats/molecule_cml_loader.h"
#include "molecule/formats/molecule_cml_saver.h"
#include "molecule/molecule.h"
#include "tests/molecule/formats/format_roundtrip_helpers.h"
#include "tests/molecule/formats/test_molfile_saver_helpers.h"
#include "tests/molecule/molecule_builders.h"
#include "tests/molecule/molecule_compare.h"
#include "tests/molecule/smiles/smiles_test_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   // With skip_cml_tag the text starts at the molecule element, without the XML declaration and
   // the cml element around it. The tests use this to keep the expected texts short.
   std::string cmlOf(Molecule &mol, bool skip_cml_tag = false)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      MoleculeCmlSaver saver(out);
      saver.skip_cml_tag = skip_cml_tag;
      saver.saveMolecule(mol);
      return std::string(buf.data(), buf.size());
   }

   void loadCml(const std::string &text, Molecule &mol)
   {
      // The length is passed, so the scanner does not depend on a terminating zero.
      BufferScanner scanner(text.data(), (int)text.size());
      MoleculeCmlLoader loader(scanner);
      loader.loadMolecule(mol);
   }

   // Maps atom i to atom i for the comparison. This holds while the indexes of the molecule have
   // no gaps, because the reader numbers the atoms in the order of the text.
   std::vector<int> identity(BaseMolecule &mol)
   {
      std::vector<int> m(mol.vertexEnd());
      std::iota(m.begin(), m.end(), 0);
      return m;
   }

   // An empty result means that the molecule came back the same. Otherwise it is the reader's
   // error or the first difference reported, with the CML text added so that a failed assertion
   // shows what was written.
   std::string roundTrip(Molecule &mol)
   {
      std::string text = cmlOf(mol);
      Molecule back;
      std::string failure = errorOf([&] { loadCml(text, back); });
      if (failure != "<no exception>")
         return failure + "\n" + text;
      std::string diff = compareMolecules(mol, back, identity(mol));
      return diff.empty() ? "" : diff + text;
   }
} // namespace

TEST(MoleculeCmlSaverTest, EmptyDocument)
{
   Molecule mol;
   EXPECT_EQ("<?xml version=\"1.0\" ?>\n<cml>\n<molecule>\n</molecule>\n</cml>\n", cmlOf(mol));
   EXPECT_EQ("<molecule>\n</molecule>\n", cmlOf(mol, true));
   // A name set to the empty string is not the same as no name: it gives an empty title attribute,
   // where the molecule above has none.
   mol.name.readString("", true);
   EXPECT_EQ("<molecule title=\"\">\n</molecule>\n", cmlOf(mol, true));
}

TEST(MoleculeCmlSaverTest, AtomsAndBonds)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6, 0, 13).atom(8, -1).atom(7, 0, 0, 2).bond(0, 1).bond(0, 2, 2).done();
   mol.name.readString("t", true);
   // Values at their default are left out, so the oxygen has a charge and nothing more. The
   // isotope is written under both attribute names. The nitrogen has a double bond and one
   // unpaired electron, which leaves 3 - 2 - 1 = 0 hydrogens, and this zero is stated.
   EXPECT_EQ("<molecule title=\"t\">\n"
             "  <atomArray>\n"
             "    <atom id=\"a0\" elementType=\"C\" isotope=\"13\" isotopeNumber=\"13\"/>\n"
             "    <atom id=\"a1\" elementType=\"O\" formalCharge=\"-1\"/>\n"
             "    <atom id=\"a2\" elementType=\"N\" spinMultiplicity=\"2\" hydrogenCount=\"0\"/>\n"
             "  </atomArray>\n"
             "  <bondArray>\n"
             "    <bond atomRefs2=\"a0 a1\" order=\"1\"/>\n"
             "    <bond atomRefs2=\"a0 a2\" order=\"2\"/>\n"
             "  </bondArray>\n"
             "</molecule>\n",
             cmlOf(mol, true));
}

TEST(MoleculeCmlSaverTest, AromaticBondAndCoordinates)
{
   Molecule mol;
   addRing(mol, 6, 6, 4);
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      mol.setAtomXyz(i, 0.5f * i, -1.25f, 0);
   mol.have_xyz = true;
   std::string text = cmlOf(mol, true);
   EXPECT_NE(std::string::npos, text.find("    <bond atomRefs2=\"a0 a1\" order=\"A\"/>\n"));
   // Atom 1 lies at x = 0.5 * 1, written with six decimals. No atom has a z other than zero yet,
   // so the 2D attributes are used.
   EXPECT_NE(std::string::npos, text.find("    <atom id=\"a1\" elementType=\"C\"\n         x2=\"0.500000\" y2=\"-1.250000\"/>\n"));
   // A single z of 0.25 on atom 0 turns the whole molecule to 3D. Atom 1 is checked below and gets
   // x3, y3 and z3 although its own z is still zero.
   mol.setAtomXyz(0, 0, 0, 0.25f);
   EXPECT_NE(std::string::npos,
             cmlOf(mol, true).find("\n         x3=\"0.500000\" y3=\"-1.250000\" z3=\"0.000000\"/>\n"));

   // Written before the locale object exists, so this text has decimal points to compare with.
   std::string plain = cmlOf(mol);
   CommaLocale comma;
   if (!comma.ok())
      GTEST_SKIP() << "no comma locale installed";
   EXPECT_EQ(plain, cmlOf(mol));
}

TEST(MoleculeCmlSaverTest, ParityWithImplicitHydrogen)
{
   Molecule mol;
   int c = mol.addAtom(6);
   int f = mol.addAtom(9), cl = mol.addAtom(17), br = mol.addAtom(35);
   for (int n : {f, cl, br})
      mol.addBond(c, n, 1);
   addStereocenter(mol, c, {br, f, cl, -1});
   std::string text = cmlOf(mol, true);
   // The pyramid entries 3, 1, 2 become a3 a1 a2, and the -1 of the implicit hydrogen is written
   // as the centre's own identifier a0. The reader undoes this by turning a0 back into -1.
   EXPECT_NE(std::string::npos, text.find("    <atom id=\"a0\" elementType=\"C\">\n"
                                          "      <atomParity atomRefs4=\"a3 a1 a2 a0\">1</atomParity>\n"
                                          "    </atom>\n"))
       << text;
   EXPECT_EQ("", roundTrip(mol));
}

TEST(MoleculeCmlSaverTest, CisBondWithAndWithoutCoordinates)
{
   Molecule mol;
   loadSmiles("F/C=C\\Cl", mol);
   int dbl = mol.findEdgeIndex(1, 2);
   ASSERT_EQ(MoleculeCisTrans::CIS_PARITY, mol.cis_trans.getParity(dbl));
   // Without coordinates the configuration has to be stated. The references name F, the two
   // carbons and Cl.
   EXPECT_NE(std::string::npos, cmlOf(mol, true).find("    <bond atomRefs2=\"a1 a2\" order=\"2\">\n"
                                                      "      <bondStereo atomRefs4=\"a0 a1 a2 a3\">C</bondStereo>\n"
                                                      "    </bond>\n"));
   EXPECT_EQ("", roundTrip(mol));

   // Both substituents are placed at y = 1, on the same side of the double bond, so the drawing
   // agrees with the cis parity.
   mol.setAtomXyz(0, -1, 1, 0);
   mol.setAtomXyz(1, 0, 0, 0);
   mol.setAtomXyz(2, 1, 0, 0);
   mol.setAtomXyz(3, 2, 1, 0);
   mol.have_xyz = true;
   // The mark is left out now that the coordinates show the configuration, and the round trip
   // below passes only if the reader finds it there again.
   EXPECT_NE(std::string::npos, cmlOf(mol, true).find("    <bond atomRefs2=\"a1 a2\" order=\"2\"/>\n"));
   EXPECT_EQ("", roundTrip(mol));
}

TEST(MoleculeCmlSaverTest, WedgesWithCoordinates)
{
   // wedges from a drawn centre
   Molecule mol;
   MoleculeBuilder(mol)
       .atom(6)
       .xyz(0, 0)
       .atom(8)
       .xyz(1, 0)
       .atom(7)
       .xyz(0, 1)
       .atom(9)
       .xyz(-1, -1)
       .bond(0, 1)
       .bond(0, 2)
       .bond(0, 3)
       .done();
   // The wedge below is written because atom 0 is registered as a centre here; the molecule at the
   // end of the test has no centre and gets no mark.
   addStereocenter(mol, 0, {1, 2, 3, -1}, 0, MoleculeStereocenters::STEREO_TYPE_ABS);
   mol.setBondDirection(0, BaseMolecule::BOND_DIR_UP);
   EXPECT_NE(std::string::npos, cmlOf(mol, true).find("    <bond atomRefs2=\"a0 a1\" order=\"1\">\n"
                                                      "      <bondStereo>W</bondStereo>\n"
                                                      "    </bond>\n"
                                                      "    <bond atomRefs2=\"a0 a2\" order=\"1\"/>\n"));
   // Direction 0 clears the first wedge, so that the second bond alone carries a mark.
   mol.setBondDirection(0, 0);
   mol.setBondDirection(1, BaseMolecule::BOND_DIR_DOWN);
   EXPECT_NE(std::string::npos, cmlOf(mol, true).find("    <bond atomRefs2=\"a0 a2\" order=\"1\">\n"
                                                      "      <bondStereo>H</bondStereo>\n"
                                                      "    </bond>\n"));

   // from an atom that is no centre the reader would refuse them
   Molecule plain;
   // Atom 0 has two neighbours and is not registered as a centre. The direction set on its bond is
   // dropped from the text without an error.
   MoleculeBuilder(plain).atom(6).xyz(0, 0).atom(8).xyz(1, 0).atom(7).xyz(0, 1).bond(0, 1).bond(0, 2).done();
   plain.setBondDirection(0, BaseMolecule::BOND_DIR_UP);
   EXPECT_EQ(std::string::npos, cmlOf(plain, true).find("bondStereo"));
}

TEST(MoleculeCmlSaverTest, Refusals)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).done();
   mol.name.readString("say \"hi\"", true);
   // A quote in the title is refused outright, whereas one in a pseudo-atom label is escaped, as
   // the next test shows.
   EXPECT_EQ("molecule CML saver: can not save molecule with '\"' in title", errorOf([&] { cmlOf(mol); }));

   Molecule r;
   r.addAtom(RSITE_ATOM_NUMBER);
   EXPECT_EQ("molecule CML saver: R-sites are not supported", errorOf([&] { cmlOf(r); }));
}

TEST(MoleculeCmlSaverTest, MarkupInTextsReadsBack)
{
   Molecule mol;
   // pseudo() relabels the atom added just before it, so the two carbons become atoms 0 and 1 with
   // these labels.
   MoleculeBuilder(mol).atom(6).pseudo("<a&b\">").atom(6).pseudo("x<y").bond(0, 1).done();
   mol.name.readString("a < b & c > d", true);
   std::string text = cmlOf(mol);
   EXPECT_NE(std::string::npos, text.find("title=\"a &lt; b &amp; c &gt; d\""));
   // The label is written inside double quotes, so its own quote has to be escaped along with the
   // angle brackets and the ampersand.
   EXPECT_NE(std::string::npos, text.find("elementType=\"&lt;a&amp;b&quot;&gt;\""));
   Molecule back;
   loadCml(text, back);
   EXPECT_STREQ("a < b & c > d", back.name.data());
   ASSERT_TRUE(back.isPseudoAtom(0));
   EXPECT_STREQ("<a&b\">", back.getPseudoAtom(0));
   EXPECT_STREQ("x<y", back.getPseudoAtom(1));
}

TEST(MoleculeCmlSaverTest, FixturesReadBack)
{
   Molecule mol;
   // Puts charges of both signs, an isotope with a radical, an explicit deuterium atom and a
   // pseudo-atom into one molecule, so that these properties are checked side by side.
   MoleculeBuilder(mol).atom(7, 1).atom(6, 0, 13, 2).atom(8, -1).atom(1, 0, 2).atom(6).pseudo("Pol").bond(0, 1)
       .bond(1, 2).bond(0, 3).bond(2, 4).done();
   // the reader takes an atom without a multiplicity as one without a
   // radical, also where the valence rules reject the atom (the oxide of two
   // bonds), as the writer states every radical
   mol.setAtomRadical(2, 0);
   EXPECT_EQ("", roundTrip(mol));
}

// A structure whose valence the rules reject, written without a radical,
// reads back without one: the canonical form of the text read is the
// written structure's, where a radical left to the rules failed it.
TEST(MoleculeCmlSaverTest, NoMultiplicityIsNoRadical)
{
   const char *smiles[] = {"CO(C)=C", "C[O-](C)", "CC(C)(C)(C)C", "CN(C)(C)C"};
   for (const char *s : smiles)
   {
      SCOPED_TRACE(s);
      Molecule mol;
      loadAny(s, mol);
      // Radicals are set to zero by hand, so that no multiplicity is written and the reader has to
      // cope with its absence.
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         mol.setAtomRadical(i, 0);
      Molecule back;
      loadCml(cmlOf(mol), back);
      for (int i = back.vertexBegin(); i != back.vertexEnd(); i = back.vertexNext(i))
         EXPECT_EQ(0, back.getAtomRadical_NoThrow(i, -1)) << i;
      // The comparison is by canonical form, which covers the structure as a whole and not just
      // the radicals checked above.
      EXPECT_EQ(canonicalOf(mol), canonicalOf(back));
   }
}

TEST(MoleculeCmlSaverTest, SmilesCorpus)
{
   std::string here = __FILE__;
   // The data folder is found from the path of this source file: what precedes the last "/tests/"
   // is the project root, and shared lies beside it.
   std::ifstream in(here.substr(0, here.rfind("/tests/")) + "/../shared/data/drug_like.smi");
   std::string line;
   int count = 0;
   while (std::getline(in, line))
   {
      if (line.empty())
         continue;
      size_t tab = line.find('\t');
      // The SMILES ends at the first tab. Without a tab, find gives npos and substr takes the
      // whole line.
      std::string smiles = line.substr(0, tab);
      SCOPED_TRACE(smiles);
      Molecule mol;
      loadSmiles(smiles, mol);
      std::string diff = roundTrip(mol);
      // An ASSERT, so the run stops at the first structure that fails and does not print thousands
      // of texts.
      ASSERT_EQ("", diff);
      count++;
   }
   // If the file cannot be opened, the loop does not run and count stays 0. This check then fails,
   // so a lost corpus cannot pass unnoticed.
   EXPECT_GT(count, 1000);
}

// An aromatic carbon with four neighbours, which a SMILES reader gives no hydrogen: the CML states its count,
// as the reader could not work it out from the bonds.
TEST(MoleculeCmlSaverTest, AromaticHydrogensTheBondsDoNotTellReadBack)
{
   for (const char *smiles : {"CCc1(C)ccccc1", "C1CCc2ccccc21C"})
   {
      SCOPED_TRACE(smiles);
      Molecule mol;
      loadSmiles(smiles, mol);
      Molecule back;
      ASSERT_EQ("<no exception>", errorOf([&] { loadCml(cmlOf(mol), back); }));
      // The loop below uses the same index in both molecules, so their index ranges must agree
      // first.
      ASSERT_EQ(mol.vertexEnd(), back.vertexEnd());
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         EXPECT_EQ(mol.getImplicitH(v), back.getImplicitH(v)) << "atom " << v;
      EXPECT_EQ("", roundTrip(mol));
   }
}
