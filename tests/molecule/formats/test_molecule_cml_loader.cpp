/*
 * Checks what the CML loader stores in a Molecule and the messages with which it refuses a
 * document. Small builders put XML together from atom and bond fragments, loadCml parses it, and
 * cmlError takes the same path but returns the error text. Vertex and edge indexes follow the
 * order of the elements in the document, and the expectations rely on that. Two tests hand the
 * loader an element already parsed by TinyXML, and one of them compares the result with the
 * records of an SD file.
 */
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <string>
#include <vector>

#include "foundation/array.h"
#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/elements.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/formats/format_test_helpers.h"
#include "molecule/formats/molecule_cml_loader.h"
#include "molecule/formats/sdf_loader.h"
#include "molecule/formats/molfile_loader.h"
#include "molecule/molecule.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;
using tavrel_test::readSharedFile;

namespace
{
   // Tests call this again with a molecule that is already filled, and expect its former atoms,
   // flags and stereocentres to be gone after the load.
   void loadCml(const std::string &text, Molecule &mol, bool ignore_stereo = false)
   {
      BufferScanner scanner(text.c_str());
      MoleculeCmlLoader loader(scanner);
      loader.ignore_stereochemistry_errors = ignore_stereo;
      loader.loadMolecule(mol);
   }

   // Gives "<no exception>" when the document loads, so the same helper can also show that a
   // document is accepted.
   std::string cmlError(const std::string &text, bool ignore_stereo = false)
   {
      Molecule mol;
      return errorOf([&] { loadCml(text, mol, ignore_stereo); });
   }

   // <molecule> with the given atom and bond elements.
   std::string doc(const std::string &atoms, const std::string &bonds = "")
   {
      return "<molecule><atomArray>" + atoms + "</atomArray><bondArray>" + bonds + "</bondArray></molecule>";
   }

   // Chiral centre C1 (a1) with F, Cl, Br and an implicit hydrogen, 2D.
   std::string chiralAtoms(const std::string &parity)
   {
      return "<atom id='a1' elementType='C' x2='0' y2='0'>" + parity +
             "</atom>"
             "<atom id='a2' elementType='F' x2='1' y2='0'/>"
             "<atom id='a3' elementType='Cl' x2='-0.5' y2='0.87'/>"
             "<atom id='a4' elementType='Br' x2='-0.5' y2='-0.87'/>";
   }

   // The first bond becomes edge 0 and starts at the centre a1. The wedge test depends on this
   // when it marks the first bond.
   const char *chiralBonds = "<bond atomRefs2='a1 a2' order='S'/><bond atomRefs2='a1 a3' order='S'/>"
                             "<bond atomRefs2='a1 a4' order='S'/>";

   // F/C=C/Cl drawn trans, atoms a1 F, a2 C, a3 C, a4 Cl, a5 H on a2.
   std::string butene(const std::string &stereo)
   {
      // The double bond is second in the list and so becomes edge 1, which the cis-trans test asks
      // for. With an empty argument the bond has no mark, and the drawing decides: F lies at y = 1
      // and Cl at y = -1, on opposite sides.
      return doc("<atom id='a1' elementType='F' x2='-1' y2='1'/><atom id='a2' elementType='C' x2='0' y2='0'/>"
                 "<atom id='a3' elementType='C' x2='1' y2='0'/><atom id='a4' elementType='Cl' x2='2' y2='-1'/>"
                 "<atom id='a5' elementType='H' x2='-1' y2='-1'/>",
                 "<bond atomRefs2='a1 a2' order='1'/><bond atomRefs2='a2 a3' order='D'>" + stereo +
                     "</bond><bond atomRefs2='a3 a4' order='S'/><bond atomRefs2='a2 a5' order='S'/>");
   }
} // namespace

TEST(MoleculeCmlLoader, AtomsBondsAndTheirProperties)
{
   Molecule mol;
   loadCml("<?xml version='1.0'?>\n<cml><molecule title='probe'>\n<atomArray>"
           "<!-- a comment before the first atom does not hide the atoms -->"
           "<atom id='a1' elementType='C' isotope='13' formalCharge='-1' x3='1.5' y3='-2.25' z3='3'/>"
           "<atom id='a2' elementType='N' isotopeNumber='15' spinMultiplicity='2' hydrogenCount='1'/>"
           "<atom id='a3' elementType='O' formalCharge=' +1xyz'/>"
           "</atomArray><bondArray>"
           "<bond atomRefs2='a1 a2' order='T'/><bond atomRefs2=' a2\ta3 ' order='2'/>"
           "</bondArray></molecule></cml>",
           mol);

   ASSERT_EQ(3, mol.vertexCount());
   ASSERT_EQ(2, mol.edgeCount());
   EXPECT_STREQ("probe", mol.name.data());
   EXPECT_EQ(6, mol.getAtomNumber(0));
   EXPECT_EQ(13, mol.getAtomIsotope(0));
   EXPECT_EQ(-1, mol.getAtomCharge(0));
   // The second atom gives its mass as isotopeNumber where the first uses isotope; both spellings
   // fill the same property.
   EXPECT_EQ(15, mol.getAtomIsotope(1));
   EXPECT_EQ(2, mol.getAtomRadical(1));
   EXPECT_EQ(1, mol.getImplicitH(1));
   // Read from ' +1xyz': the leading blank and the plus sign are accepted, and the text after the
   // digits is ignored. A sign without digits is an error, as the refusals below show.
   EXPECT_EQ(1, mol.getAtomCharge(2));
   EXPECT_EQ(3, mol.getBondOrder(0));
   // This bond names its atoms as ' a2\ta3 ', so blanks around the identifiers and a tab between
   // them must not matter.
   EXPECT_EQ(2, mol.getBondOrder(1));
   EXPECT_FLOAT_EQ(1.5f, mol.getAtomXyz(0).x);
   EXPECT_FLOAT_EQ(-2.25f, mol.getAtomXyz(0).y);
   EXPECT_FLOAT_EQ(3.f, mol.getAtomXyz(0).z);
   EXPECT_TRUE(mol.have_xyz);
}

TEST(MoleculeCmlLoader, CoordinatesAndTheFlag)
{
   Molecule mol;
   loadCml(doc("<atom id='a' elementType='C' x2='1' y2='2'/><atom id='b' elementType='C' x2='5'/>"
               "<atom id='c' elementType='C' x2='1' y2='1' x3='7' y3='8' z3='9'/>"),
           mol);
   EXPECT_FLOAT_EQ(1.f, mol.getAtomXyz(0).x);
   EXPECT_FLOAT_EQ(2.f, mol.getAtomXyz(0).y);
   EXPECT_FLOAT_EQ(0.f, mol.getAtomXyz(0).z);
   EXPECT_FLOAT_EQ(0.f, mol.getAtomXyz(1).x); // x2 alone sets nothing
   EXPECT_FLOAT_EQ(7.f, mol.getAtomXyz(2).x); // 3D wins
   EXPECT_FLOAT_EQ(9.f, mol.getAtomXyz(2).z);
   // One atom with a full set of coordinates is enough for the flag, though atom b has none and
   // stays at the origin.
   EXPECT_TRUE(mol.have_xyz);

   // The flag is still true from the load before, so this also shows that it is reset.
   loadCml(doc("<atom id='a' elementType='C' x2='5'/>"), mol);
   EXPECT_FALSE(mol.have_xyz);
}

TEST(MoleculeCmlLoader, NumbersUseThePointWhateverTheLocale)
{
   const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"};
   locale_t comma = (locale_t)0;
   // newlocale returns zero for a locale that is not installed. The loop stops at the first name
   // that works, and comma stays zero if none does.
   for (const char *n : names)
      if ((comma = newlocale(LC_NUMERIC_MASK, n, (locale_t)0)) != (locale_t)0)
         break;
   if (comma == (locale_t)0)
      GTEST_SKIP() << "no locale with a decimal comma";
   // uselocale changes the calling thread alone, so the rest of the process keeps its locale.
   locale_t prev = uselocale(comma);

   Molecule mol;
   // The error is caught as text so that the locale is restored below before an assertion can
   // leave the test. A parser that followed the locale would stop at the point and read 1.25 as 1.
   std::string err = errorOf([&] { loadCml(doc("<atom id='a' elementType='C' x3='1.25' y3='-0.5' z3='2e1'/>"), mol); });
   // The former locale goes back first, because a locale object must not be freed while the thread
   // still uses it.
   uselocale(prev);
   freelocale(comma);

   ASSERT_EQ("<no exception>", err);
   EXPECT_FLOAT_EQ(1.25f, mol.getAtomXyz(0).x);
   EXPECT_FLOAT_EQ(-0.5f, mol.getAtomXyz(0).y);
   // The exponent form is accepted as well: 2e1 is 20.
   EXPECT_FLOAT_EQ(20.f, mol.getAtomXyz(0).z);
}

TEST(MoleculeCmlLoader, DocumentShapes)
{
   Molecule mol;
   loadCml("<cml><molecule><atomArray><atom id='a' elementType='C'/></atomArray></molecule></cml>", mol);
   EXPECT_EQ(1, mol.vertexCount());

   // a molecule without arrays is empty
   loadCml("<molecule/>", mol);
   // The atom of the document before is gone, so an empty molecule also clears the target.
   EXPECT_EQ(0, mol.vertexCount());

   // The molecule may be the root or a direct child of cml. One level deeper, inside list, it is
   // not found.
   EXPECT_EQ("molecule CML loader: no <molecule>?",
             cmlError("<cml><list><molecule><atomArray/></molecule></list></cml>"));
   EXPECT_EQ("molecule CML loader: no <molecule>?", cmlError("<other/>"));
   EXPECT_EQ("molecule CML loader: XML parsing error: Error document empty.", cmlError(""));
   // The element is left open. Just the start of the message is compared, with find returning 0,
   // since what follows is the XML parser's own wording.
   EXPECT_EQ(0u, cmlError("<molecule><atomArray>").find("molecule CML loader: XML parsing error: "));
}

TEST(MoleculeCmlLoader, HydrogenCountsAreTotals)
{
   Molecule mol;
   loadCml(doc("<atom id='c' elementType='C' hydrogenCount='2'/><atom id='h' elementType='H'/>"
               "<atom id='o' elementType='O'/>",
               "<bond atomRefs2='c h' order='S'/><bond atomRefs2='c o' order='S'/>"),
           mol);
   // The count of 2 includes the hydrogen drawn as atom h, so 2 - 1 = 1 remains implicit.
   EXPECT_EQ(1, mol.getImplicitH(0));
   EXPECT_EQ(2, mol.getAtomTotalH(0));
   // no count given: the valence model decides
   EXPECT_EQ(1, mol.getImplicitH(2));

   // Here the hydrogen is atom 0 and the carbon atom 1. A stated total of 0 with one explicit
   // hydrogen would leave -1 implicit ones, so the document is refused.
   EXPECT_EQ("molecule CML loader: hydrogenCount on atom 1 is less than the number of explicit hydrogens",
             cmlError(doc("<atom id='h' elementType='H'/><atom id='c' elementType='C' hydrogenCount='0'/>",
                          "<bond atomRefs2='c h' order='S'/>")));
}

TEST(MoleculeCmlLoader, BondOrdersAndDirections)
{
   Molecule mol;
   loadCml(doc("<atom id='a' elementType='C'/><atom id='b' elementType='C'/><atom id='c' elementType='C'/>",
               "<bond atomRefs2='a b' order='A'><bondStereo>W</bondStereo></bond>"
               "<bond atomRefs2='b c' order='4'><bondStereo>H</bondStereo></bond>"),
           mol);
   // The letter A and the number 4 are two spellings of the same order.
   EXPECT_EQ(AROMATIC_BOND_ORDER, mol.getBondOrder(0));
   EXPECT_EQ(AROMATIC_BOND_ORDER, mol.getBondOrder(1));
   // no coordinates: directions are stored, no stereocentre is looked for
   EXPECT_EQ(BaseMolecule::BOND_DIR_UP, mol.getBondDirection(0));
   // W was stored as up for the first bond, and H is stored as down here.
   EXPECT_EQ(BaseMolecule::BOND_DIR_DOWN, mol.getBondDirection(1));

   // letters are matched whole
   loadCml(doc("<atom id='a' elementType='C'/><atom id='b' elementType='C'/>",
               "<bond atomRefs2='a b' order='1'><bondStereo>Wedge</bondStereo></bond>"),
           mol);
   // "Wedge" starts with W but is not the mark W. It is passed over without an error, and the
   // direction from the load before does not remain.
   EXPECT_EQ(BaseMolecule::BOND_DIR_NONE, mol.getBondDirection(0));
}

TEST(MoleculeCmlLoader, UnknownElementTypeIsALabelledPseudoAtomThatCmfKeeps)
{
   Molecule mol;
   loadCml(doc("<atom id='a' elementType='R'/><atom id='b' elementType='C'/><atom id='c' elementType='Ph'/>",
               "<bond atomRefs2='a b' order='S'/><bond atomRefs2='b c' order='S'/>"),
           mol);
   // A type that names no element is kept as text. R is treated like Ph here, as a label.
   ASSERT_TRUE(mol.isPseudoAtom(0));
   EXPECT_STREQ("R", mol.getPseudoAtom(0));
   EXPECT_STREQ("Ph", mol.getPseudoAtom(2));

   // The labels must also survive the binary format. The inner block ends the life of the saver
   // and its output before the buffer is read.
   Array<char> cmf;
   {
      ArrayOutput out(cmf);
      CmfSaver saver(out);
      saver.saveMolecule(mol);
   }
   Molecule back;
   BufferScanner in(cmf);
   CmfLoader loader(in);
   loader.loadMolecule(back);
   // An ASSERT, as the lines below index atoms 0 and 2 of the molecule read back.
   ASSERT_EQ(3, back.vertexCount());
   EXPECT_STREQ("R", back.getPseudoAtom(0));
   EXPECT_STREQ("Ph", back.getPseudoAtom(2));
}

TEST(MoleculeCmlLoader, AtomParities)
{
   auto pyramidOf = [](const std::string &parity) {
      Molecule mol;
      loadCml(doc(chiralAtoms(parity), chiralBonds), mol);
      // An EXPECT, because the lambda returns a value and the ASSERT macros can be used only in
      // functions that return void.
      EXPECT_TRUE(mol.stereocenters.exists(0));
      const int *p = mol.stereocenters.getPyramid(0);
      // The pointer leads into mol, which ends with the lambda, so the four entries are copied out
      // first.
      return std::vector<int>(p, p + 4);
   };

   // the atom's own identifier is its implicit hydrogen, moved to the end
   std::vector<int> own = pyramidOf("<atomParity atomRefs4='a2 a3 a1 a4'>1</atomParity>");
   // The references are a2 a3 a1 a4 with a1, the centre, in third place. That place stands for the
   // hydrogen and is stored as -1 in the last entry of the pyramid.
   EXPECT_EQ(-1, own[3]);
   // an odd permutation of the references with the opposite sign is the same centre
   EXPECT_EQ(own, pyramidOf("<atomParity atomRefs4='a3 a2 a1 a4'>-1</atomParity>"));
   // With a2 and a3 exchanged but the sign kept, the result is the mirror image. Together with the
   // check above, this shows that both the order and the sign count.
   EXPECT_NE(own, pyramidOf("<atomParity atomRefs4='a3 a2 a1 a4'>1</atomParity>"));

   Molecule mol;
   loadCml(doc(chiralAtoms("<atomParity atomRefs4='a2 a3 a1 a4'>1</atomParity>"), chiralBonds), mol);
   // A parity in the document states the configuration outright, so the centre is of the absolute
   // type.
   EXPECT_EQ(MoleculeStereocenters::STEREO_TYPE_ABS, mol.stereocenters.getType(0));
   EXPECT_EQ(1, mol.stereocenters.size());

   // a parity without references adds nothing
   loadCml(doc(chiralAtoms("<atomParity>1</atomParity>"), chiralBonds), mol);
   EXPECT_EQ(0, mol.stereocenters.size());
}

TEST(MoleculeCmlLoader, ParityReferencesMustBeTheNeighbours)
{
   // The message gives the index of the atom in the molecule, 0 for a1, and not the identifier
   // from the document.
   const char *message = "molecule CML loader: atomRefs4 in atomParity do not match the neighbours of atom 0";
   // a4 twice, then a centre with a neighbour left out
   EXPECT_EQ(message, cmlError(doc(chiralAtoms("<atomParity atomRefs4='a2 a4 a1 a4'>1</atomParity>"), chiralBonds)));
   // The centre's own identifier may stand for one hydrogen. Given twice, it takes the place of
   // a4, which is then missing.
   EXPECT_EQ(message, cmlError(doc(chiralAtoms("<atomParity atomRefs4='a2 a3 a1 a1'>1</atomParity>"), chiralBonds)));
   // With a5 the centre has four drawn neighbours and no room for a hydrogen, so the reference to
   // a1 itself matches nothing and a5 is left out.
   EXPECT_EQ(message, cmlError(doc(chiralAtoms("<atomParity atomRefs4='a2 a3 a1 a4'>1</atomParity>") +
                                       "<atom id='a5' elementType='C'/>",
                                   std::string(chiralBonds) + "<bond atomRefs2='a1 a5' order='S'/>")));
   Molecule mol;
   // With stereo errors ignored, the bad parity is dropped and the rest of the document still
   // loads.
   loadCml(doc(chiralAtoms("<atomParity atomRefs4='a2 a4 a1 a4'>1</atomParity>"), chiralBonds), mol, true);
   EXPECT_EQ(0, mol.stereocenters.size());
}

TEST(MoleculeCmlLoader, WedgesMakeStereocentresOnlyWithoutParities)
{
   // Opens up the first "/>", which closes the bond from a1 to a2, and puts the mark inside it.
   // The other two bonds stay plain.
   const std::string wedged = std::string(chiralBonds).replace(std::string(chiralBonds).find("/>"), 2,
                                                               "><bondStereo>W</bondStereo></bond>");
   Molecule mol;
   loadCml(doc(chiralAtoms(""), wedged), mol);
   // There is no parity here, so the centre comes from the wedge and the 2D coordinates.
   EXPECT_TRUE(mol.stereocenters.exists(0));
   EXPECT_EQ(BaseMolecule::BOND_DIR_UP, mol.getBondDirection(0));

   // with a parity the wedge stays a drawing mark
   loadCml(doc(chiralAtoms("<atomParity atomRefs4='a2 a3 a1 a4'>-1</atomParity>"), wedged), mol);
   // The same parity without the wedge is the reference: equal pyramids show that the wedge had no
   // say in the configuration.
   Molecule by_parity;
   loadCml(doc(chiralAtoms("<atomParity atomRefs4='a2 a3 a1 a4'>-1</atomParity>"), chiralBonds), by_parity);
   EXPECT_EQ(BaseMolecule::BOND_DIR_UP, mol.getBondDirection(0));
   const int *p = mol.stereocenters.getPyramid(0);
   const int *q = by_parity.stereocenters.getPyramid(0);
   EXPECT_EQ(std::vector<int>(q, q + 4), std::vector<int>(p, p + 4));

   // a wedge at an atom that cannot be a centre
   const std::string bad = doc("<atom id='a' elementType='C' x2='0' y2='0'/><atom id='b' elementType='C' x2='1' y2='0'/>",
                               "<bond atomRefs2='a b' order='S'><bondStereo>W</bondStereo></bond>");
   // Atom a has a single neighbour, so it cannot be a stereocentre and the wedge that starts there
   // is refused. With the flag set the same document loads.
   EXPECT_EQ("molecule CML loader: direction of bond #0 makes no sense", cmlError(bad));
   EXPECT_EQ("<no exception>", cmlError(bad, true));
}

TEST(MoleculeCmlLoader, CisTransMarks)
{
   // Edge 1 is the double bond of butene(). The molecule is new for each call, so no parity can
   // carry over.
   auto parityOf = [](const std::string &stereo) {
      Molecule mol;
      loadCml(butene(stereo), mol);
      return mol.cis_trans.getParity(1);
   };
   // The references run along the chain: substituent, bond end, bond end, substituent. Here that
   // is F, C, C, Cl.
   int trans = parityOf("<bondStereo atomRefs4='a1 a2 a3 a4'>T</bondStereo>");
   EXPECT_EQ(MoleculeCisTrans::TRANS_PARITY, trans);
   // The drawing is trans, so this mark also has to win over the coordinates.
   EXPECT_EQ(MoleculeCisTrans::CIS_PARITY, parityOf("<bondStereo atomRefs4='a1 a2 a3 a4'>C</bondStereo>"));
   // given from the second end, the same bond
   EXPECT_EQ(trans, parityOf("<bondStereo atomRefs4='a4 a3 a2 a1'>T</bondStereo>"));
   // the other substituent of the first end turns the meaning round
   EXPECT_EQ(MoleculeCisTrans::CIS_PARITY, parityOf("<bondStereo atomRefs4='a5 a2 a3 a4'>T</bondStereo>"));
   // no mark: from the drawing, which is trans
   EXPECT_EQ(MoleculeCisTrans::TRANS_PARITY, parityOf(""));
   // a mark overrides the drawing
   EXPECT_EQ(MoleculeCisTrans::CIS_PARITY, parityOf("<bondStereo atomRefs4='a4 a3 a2 a1'>C</bondStereo>"));

   // The two middle references must be the ends of the bond, a2 and a3, in either direction. Here
   // a4 stands where a3 should be.
   EXPECT_EQ("molecule CML loader: atomRefs4 in bondStereo do not match the bond ends",
             cmlError(butene("<bondStereo atomRefs4='a1 a2 a4 a3'>C</bondStereo>")));
   // An outer reference must be a neighbour other than the far end of the bond. Here a3, itself an
   // end, is given as the substituent of a2.
   EXPECT_EQ("molecule CML loader: atomRefs4 in bondStereo do not match the substituents",
             cmlError(butene("<bondStereo atomRefs4='a3 a2 a3 a4'>C</bondStereo>")));
   // Atom a5 is bonded to a2, so it cannot be the substituent at a3.
   EXPECT_EQ("molecule CML loader: atomRefs4 in bondStereo do not match the substituents",
             cmlError(butene("<bondStereo atomRefs4='a1 a2 a3 a5'>C</bondStereo>")));
   // The bond is single, so it has no cis-trans configuration to which the mark could apply.
   EXPECT_EQ("molecule CML loader: cis-trans notation on a non cis-trans bond #0",
             cmlError(doc("<atom id='a' elementType='C'/><atom id='b' elementType='C'/>",
                          "<bond atomRefs2='a b' order='S'><bondStereo atomRefs4='a a b b'>C</bondStereo></bond>")));
}

TEST(MoleculeCmlLoader, Refusals)
{
   struct Case
   {
      std::string text;
      std::string message;
   };
   const std::string c = "<atom id='a' elementType='C'/><atom id='b' elementType='C'/>";
   // The prefix of a message shows which layer stops the load. Missing attributes and bad numbers
   // are found by the loader, while repeated or unknown identifiers come from the tree that maps
   // them to atoms, a missing second atom from the scanner, and loops or doubled bonds from the
   // graph. Numbers are checked for range too: 99999999999 does not fit a 32-bit int, whose
   // largest value is 2147483647, and 1e999 is beyond a double. A change of wording in any of
   // these layers breaks the rows here.
   const std::vector<Case> cases = {
       {doc("<atom elementType='C'/>"), "molecule CML loader: atom without an id"},
       {doc("<atom id='a'/>"), "molecule CML loader: atom without an elementType"},
       {doc("<atom id='a' elementType='C'/><atom id='a' elementType='N'/>"),
        "red-black tree: insert(): key a already present"},
       {doc("<atom id='a' elementType='C' isotope='x'/>"), "molecule CML loader: error parsing isotope"},
       {doc("<atom id='a' elementType='C' isotopeNumber=''/>"), "molecule CML loader: error parsing isotope"},
       {doc("<atom id='a' elementType='C' formalCharge='+'/>"), "molecule CML loader: error parsing charge"},
       {doc("<atom id='a' elementType='C' formalCharge='99999999999'/>"), "molecule CML loader: error parsing charge"},
       {doc("<atom id='a' elementType='C' spinMultiplicity='two'/>"),
        "molecule CML loader: error parsing spin multiplicity"},
       {doc("<atom id='a' elementType='C' hydrogenCount='h'/>"), "molecule CML loader: error parsing hydrogen count"},
       {doc("<atom id='a' elementType='C' hydrogenCount='-1'/>"), "molecule CML loader: negative hydrogen count"},
       {doc("<atom id='a' elementType='C' x2='.' y2='1'/>"), "molecule CML loader: error parsing x2"},
       {doc("<atom id='a' elementType='C' x2='1' y2='y'/>"), "molecule CML loader: error parsing y2"},
       {doc("<atom id='a' elementType='C' x3='nan' y3='1' z3='1'/>"), "molecule CML loader: error parsing x3"},
       {doc("<atom id='a' elementType='C' x3='1' y3='1e999' z3='1'/>"), "molecule CML loader: error parsing y3"},
       {doc("<atom id='a' elementType='C' x3='1' y3='1' z3='1e'/>"), "molecule CML loader: error parsing z3"},
       {doc(c, "<bond order='S'/>"), "molecule CML loader: bond without atomRefs2"},
       {doc(c, "<bond atomRefs2='a b'/>"), "molecule CML loader: bond without an order"},
       {doc(c, "<bond atomRefs2='a b' order='Q'/>"), "molecule CML loader: error parsing order"},
       {doc(c, "<bond atomRefs2='a b' order='5'/>"), "molecule CML loader: unknown bond order 5"},
       {doc(c, "<bond atomRefs2='a b' order='0'/>"), "molecule CML loader: unknown bond order 0"},
       {doc(c, "<bond atomRefs2='a x' order='S'/>"), "red-black tree: at(): key x not found"},
       {doc(c, "<bond atomRefs2='a' order='S'/>"), "scanner: readWord(): end of stream"},
       {doc(c, "<bond atomRefs2='a a' order='S'/>"), "graph: can't have loop-edge on vertex 0"},
       {doc(c, "<bond atomRefs2='a b' order='S'/><bond atomRefs2='b a' order='S'/>"),
        "graph: already have edge between vertices 1 and 0"},
       {doc(chiralAtoms("<atomParity atomRefs4='a2 a3 a1 a4'>odd</atomParity>"), chiralBonds),
        "molecule CML loader: error parsing atomParity"},
       {doc(chiralAtoms("<atomParity atomRefs4='a2 a3 a9 a4'>1</atomParity>"), chiralBonds),
        "red-black tree: at(): key a9 not found"},
   };
   // The document is printed with a failure, as the loop gives the same source line for all the
   // rows.
   for (const Case &k : cases)
      EXPECT_EQ(k.message, cmlError(k.text)) << k.text;
}

TEST(MoleculeCmlLoader, DeepNestingIsRefusedBeforeParsing)
{
   // The elements are left open on purpose. A parser would complain about the missing end tags, so
   // getting the depth message shows that the nesting is counted first. TinyXML parses by
   // recursion, and nesting this deep could exhaust the stack.
   std::string deep;
   for (int i = 0; i < 100000; i++)
      deep += "<a>";
   EXPECT_EQ("molecule CML loader: XML elements nested deeper than 256 levels", cmlError("<molecule>" + deep));

   // at the limit the document parses: the molecule, 254 levels of x and an
   // empty element in each; markup that holds '<' adds no level
   std::string inner, close;
   for (int i = 0; i < MoleculeCmlLoader::MAX_XML_DEPTH - 2; i++)
   {
      // The quoted '>' must not be taken for the end of the tag, nor <y> in the comment or <z> in
      // the CDATA section for elements.
      inner += "<x a='>'><!-- <y> --><![CDATA[<z>]]><e/>";
      close += "</x>";
   }
   Molecule mol;
   // The count is 1 for the molecule, 254 for the x elements and 1 for the innermost e, which
   // makes exactly 256.
   EXPECT_EQ("<no exception>", errorOf([&] { loadCml("<molecule>" + inner + close + "</molecule>", mol); }));
   // One more x moves the innermost e to level 257.
   EXPECT_EQ("molecule CML loader: XML elements nested deeper than 256 levels",
             cmlError("<molecule><x>" + inner + close + "</x></molecule>"));
}

TEST(MoleculeCmlLoader, OverAParsedElement)
{
   TiXmlDocument xml;
   xml.Parse("<reaction><molecule title='m'><atomArray><atom id='a' elementType='O'/></atomArray></molecule>"
             "</reaction>");
   // The handle points into the tree owned by xml, so the document must live until the load is
   // done. The root here is reaction, and the loader begins at the element it is given instead of
   // searching from the root.
   TiXmlHandle handle = TiXmlHandle(&xml).FirstChildElement("reaction").FirstChildElement("molecule");
   Molecule mol;
   // A carbon is put in beforehand. One atom with number 8 at the end shows that the loader clears
   // the molecule first.
   mol.addAtom(6);
   MoleculeCmlLoader loader(handle);
   loader.loadMolecule(mol);
   ASSERT_EQ(1, mol.vertexCount());
   // The index is taken from vertexBegin, so the check does not depend on how atoms are numbered
   // once the earlier one has been removed.
   EXPECT_EQ(8, mol.getAtomNumber(mol.vertexBegin()));
   EXPECT_STREQ("m", mol.name.data());
}

// The public CML document holds the same 47 molecules as the SD file.
TEST(MoleculeCmlLoader, Cdk2DocumentMatchesTheSdFile)
{
   std::string cml = readSharedFile("cdk2_3d.cml");
   std::string sdf = readSharedFile("cdk2_3d.sdf");
   if (cml.empty() || sdf.empty())
      GTEST_SKIP() << "public data not found";

   TiXmlDocument xml;
   xml.Parse(cml.c_str());
   ASSERT_FALSE(xml.Error());

   BufferScanner sd_scanner(sdf.data(), (int)sdf.size());
   SdfLoader sd(sd_scanner);

   int count = 0;
   // If the path is not there, the element is null and the loop does not run; the count of 47 at
   // the end then fails.
   for (TiXmlElement *elem = TiXmlHandle(&xml).FirstChildElement("cml").FirstChildElement("molecule").ToElement();
        elem != nullptr; elem = elem->NextSiblingElement("molecule"))
   {
      SCOPED_TRACE(count);
      TiXmlHandle handle(elem);
      Molecule from_cml;
      MoleculeCmlLoader cml_loader(handle);
      cml_loader.loadMolecule(from_cml);

      // Both files are walked in step, one SD record for each molecule element. An SD file that
      // ends too early stops the test here, before readNext is called.
      ASSERT_FALSE(sd.isEOF());
      sd.readNext();
      BufferScanner record(sd.data);
      MolfileLoader mol_loader(record);
      mol_loader.skip_3d_chirality = true;
      Molecule from_sd;
      mol_loader.loadMolecule(from_sd);

      // ASSERTs, as the loops below use the indexes of one molecule in the other.
      ASSERT_EQ(from_sd.vertexCount(), from_cml.vertexCount());
      ASSERT_EQ(from_sd.edgeCount(), from_cml.edgeCount());
      EXPECT_TRUE(from_cml.have_xyz);
      for (int i = from_sd.vertexBegin(); i != from_sd.vertexEnd(); i = from_sd.vertexNext(i))
      {
         EXPECT_EQ(from_sd.getAtomNumber(i), from_cml.getAtomNumber(i));
         EXPECT_EQ(from_sd.getAtomCharge(i), from_cml.getAtomCharge(i));
         EXPECT_EQ(from_sd.getAtomTotalH(i), from_cml.getAtomTotalH(i)) << "atom " << i;
         // The tolerance allows for coordinates that the two files give with different rounding.
         EXPECT_NEAR(from_sd.getAtomXyz(i).x, from_cml.getAtomXyz(i).x, 1e-3);
         EXPECT_NEAR(from_sd.getAtomXyz(i).y, from_cml.getAtomXyz(i).y, 1e-3);
         EXPECT_NEAR(from_sd.getAtomXyz(i).z, from_cml.getAtomXyz(i).z, 1e-3);
      }
      for (int i = from_sd.edgeBegin(); i != from_sd.edgeEnd(); i = from_sd.edgeNext(i))
      {
         const Edge &a = from_sd.getEdge(i);
         const Edge &b = from_cml.getEdge(i);
         // The ends are compared in order, so a bond from 2 to 1 would not pass for one from 1 to
         // 2.
         EXPECT_EQ(a.begin, b.begin);
         EXPECT_EQ(a.end, b.end);
         EXPECT_EQ(from_sd.getBondOrder(i), from_cml.getBondOrder(i));
         EXPECT_EQ(from_sd.cis_trans.getParity(i), from_cml.cis_trans.getParity(i));
      }
      count++;
   }
   EXPECT_EQ(47, count);
   // With the count above, this shows that neither file has a record left over.
   EXPECT_TRUE(sd.isEOF());
}
