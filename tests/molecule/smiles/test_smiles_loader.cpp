// SMILES read into molecules: ring closures, branches, components, aromatic
// bonds, hydrogen counts, bracket atoms, stereo, names and options, and the
// exact failures of bad texts.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "smiles_test_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   struct MolCase
   {
      const char *text;
      int flags;
      const char *atoms;
      const char *bonds;
      const char *extras;
   };

   const char *const BENZENE_BONDS = "0-1:4 1-2:4 2-3:4 3-4:4 4-5:4 5-0:4";

   const MolCase MOL_CASES[] = {
       // texts, names, white space
       {"", 0, "", "", ""},
       {"   some name", 0, "", "", "name=some name"},
       {"CCO ethanol", 0, "Ch3 Ch2 Oh1", "0-1:1 1-2:1", "name=ethanol"},
       {"CCO ethanol", SMI_RSMILES, "Ch3 Ch2 Oh1", "0-1:1 1-2:1", ""},
       {"CCO\tChEMBL_1\nnext line", 0, "Ch3 Ch2 Oh1", "0-1:1 1-2:1", "name=ChEMBL_1"},
       {"[Na+].[Cl-]", 0, "Nah0+1 Clh0-1", "", "comp=2"},
       // ring numbers; a ring bond symbol at one end, or at both
       {"C%01CC1", 0, "Ch2 Ch2 Ch2", "0-1:1 1-2:1 2-0:1", ""},
       {"C%12CC%12", 0, "Ch2 Ch2 Ch2", "0-1:1 1-2:1 2-0:1", ""},
       {"C1CC=1", 0, "Ch1 Ch2 Ch1", "0-1:1 1-2:1 2-0:2", ""},
       // a ring opened with a symbol is bond record 0, so bond 0
       {"C=1CC1", 0, "Ch1 Ch2 Ch1", "0-2:2 0-1:1 1-2:1", ""},
       {"C=1CC=1", 0, "Ch1 Ch2 Ch1", "0-2:2 0-1:1 1-2:1", ""},
       {"C=1CC-1", SMI_IGNORE_DIR, "Ch1 Ch2 Ch1", "0-2:2 0-1:1 1-2:1", ""},
       {"C/1CC\\1", 0, "Ch2 Ch2 Ch2", "0-2:1 0-1:1 1-2:1", ""},
       // branches keep their root on the stack; an open "(" at the end is accepted
       {"C(C)(C)C", 0, "Ch1 Ch3 Ch3 Ch3", "0-1:1 0-2:1 0-3:1", ""},
       {"C(C", 0, "Ch3 Ch3", "0-1:1", ""},
       {"C(C.C)C", 0, "Ch2 Ch3 Ch4 Ch3", "0-1:1 0-3:1", "comp=2"},
       // aromatic bonds only inside rings of aromatic atoms with an unwritten bond
       {"c1ccccc1", 0, "Ch1 Ch1 Ch1 Ch1 Ch1 Ch1", BENZENE_BONDS, ""},
       {"c1ccccc1c1ccccc1", 0, "Ch1 Ch1 Ch1 Ch1 Ch1 Ch0 Ch0 Ch1 Ch1 Ch1 Ch1 Ch1",
        "0-1:4 1-2:4 2-3:4 3-4:4 4-5:4 5-0:4 5-6:1 6-7:4 7-8:4 8-9:4 9-10:4 10-11:4 11-6:4", ""},
       {"c1ccccc1C", 0, "Ch1 Ch1 Ch1 Ch1 Ch1 Ch0 Ch3", "0-1:4 1-2:4 2-3:4 3-4:4 4-5:4 5-0:4 5-6:1", ""},
       // a written "-" stays single and leaves its ring aromatic, also as a fusion bond
       {"c1cc-ccc1", 0, "Ch1 Ch1 Ch1 Ch1 Ch1 Ch1", "0-1:4 1-2:4 2-3:1 3-4:4 4-5:4 5-0:4", ""},
       {"c1ccc2ccccc-2c1", 0, "Ch1 Ch1 Ch1 Ch0 Ch1 Ch1 Ch1 Ch1 Ch0 Ch1",
        "0-1:4 1-2:4 2-3:4 3-4:4 4-5:4 5-6:4 6-7:4 7-8:4 8-3:1 8-9:4 9-0:4", ""},
       {"c1ccc2ccccc2c1", 0, "Ch1 Ch1 Ch1 Ch0 Ch1 Ch1 Ch1 Ch1 Ch0 Ch1",
        "0-1:4 1-2:4 2-3:4 3-4:4 4-5:4 5-6:4 6-7:4 7-8:4 8-3:4 8-9:4 9-0:4", ""},
       {"C1=CC=CC=C1", 0, "Ch1 Ch1 Ch1 Ch1 Ch1 Ch1", "0-1:2 1-2:1 2-3:2 3-4:1 4-5:2 5-0:1", ""},
       // ring systems with rings of other atoms or written bonds in them: only
       // the rings all of whose atoms are aromatic and none of whose bonds is
       // written "=" or "#" become aromatic
       {"c1ccc2CCCc2c1", 0, "Ch1 Ch1 Ch1 Ch0 Ch2 Ch2 Ch2 Ch0 Ch1",
        "0-1:4 1-2:4 2-3:4 3-4:1 4-5:1 5-6:1 6-7:1 7-3:4 7-8:4 8-0:4", ""},
       {"c1ccc2C=CCc2c1", 0, "Ch1 Ch1 Ch1 Ch0 Ch1 Ch1 Ch2 Ch0 Ch1",
        "0-1:4 1-2:4 2-3:4 3-4:1 4-5:2 5-6:1 6-7:1 7-3:4 7-8:4 8-0:4", ""},
       {"c1cc2cc(c1)CCCC2", 0, "Ch1 Ch1 Ch0 Ch1 Ch0 Ch1 Ch2 Ch2 Ch2 Ch2",
        "0-1:4 1-2:4 2-3:4 3-4:4 4-5:4 5-0:4 4-6:1 6-7:1 7-8:1 8-9:1 9-2:1", ""},
       {"c1ccc2c(c1)-c1ccccc1-2", 0, "Ch1 Ch1 Ch1 Ch0 Ch0 Ch1 Ch0 Ch1 Ch1 Ch1 Ch1 Ch0",
        "0-1:4 1-2:4 2-3:4 3-4:4 4-5:4 5-0:4 4-6:1 6-7:4 7-8:4 8-9:4 9-10:4 10-11:4 11-6:4 11-3:1", ""},
       {"c1cc=ccc1", 0, "Ch1 Ch1 Ch1 Ch1 Ch1 Ch1", "0-1:1 1-2:1 2-3:2 3-4:1 4-5:1 5-0:1", ""},
       {"c1ccc2cc=cc2c1", 0, "Ch1 Ch1 Ch1 Ch0 Ch1 Ch1 Ch1 Ch0 Ch1",
        "0-1:4 1-2:4 2-3:4 3-4:1 4-5:1 5-6:2 6-7:1 7-3:4 7-8:4 8-0:4", ""},
       {"c1ccc2ccccc2c1Cc1ccc2CCc2c1", 0,
        "Ch1 Ch1 Ch1 Ch0 Ch1 Ch1 Ch1 Ch1 Ch0 Ch0 Ch2 Ch0 Ch1 Ch1 Ch0 Ch2 Ch2 Ch0 Ch1",
        "0-1:4 1-2:4 2-3:4 3-4:4 4-5:4 5-6:4 6-7:4 7-8:4 8-3:4 8-9:4 9-0:4 9-10:1 10-11:1 11-12:4 12-13:4 "
         "13-14:4 14-15:1 15-16:1 16-17:1 17-14:4 17-18:4 18-11:4", ""},
       {"c1cc2ccc1CCc1ccc(cc1)CC2", 0, "Ch1 Ch1 Ch0 Ch1 Ch1 Ch0 Ch2 Ch2 Ch0 Ch1 Ch1 Ch0 Ch1 Ch1 Ch2 Ch2",
        "0-1:4 1-2:4 2-3:4 3-4:4 4-5:4 5-0:4 5-6:1 6-7:1 7-8:1 8-9:4 9-10:4 10-11:4 11-12:4 12-13:4 13-8:4 "
         "11-14:1 14-15:1 15-2:1", ""},
       {"C1CCc2ccccc2C1.c1ccc2ccccc2c1", 0,
        "Ch2 Ch2 Ch2 Ch0 Ch1 Ch1 Ch1 Ch1 Ch0 Ch2 Ch1 Ch1 Ch1 Ch0 Ch1 Ch1 Ch1 Ch1 Ch0 Ch1",
        "0-1:1 1-2:1 2-3:1 3-4:4 4-5:4 5-6:4 6-7:4 7-8:4 8-3:4 8-9:1 9-0:1 10-11:4 11-12:4 12-13:4 13-14:4 "
         "14-15:4 15-16:4 16-17:4 17-18:4 18-13:4 18-19:4 19-10:4", "comp=2"},
       // hydrogens: unbracketed aromatic nitrogen has none, "[nH]" says one
       {"c1cc[nH]c1", 0, "Ch1 Ch1 Ch1 Nh1 Ch1", "0-1:4 1-2:4 2-3:4 3-4:4 4-0:4", ""},
       {"n1ccccc1", 0, "Nh0 Ch1 Ch1 Ch1 Ch1 Ch1", BENZENE_BONDS, ""},
       {"[C]", 0, "Ch0", "", ""},
       // every symbol written without brackets, aliphatic and aromatic
       {"B.C.N.O.P.S.F.Cl.Br.I", 0, "Bh3 Ch4 Nh3 Oh2 Ph3 Sh2 Fh1 Clh1 Brh1 Ih1", "", "comp=10"},
       {"c1cccs1.c1ccoc1.c1ccnc1.c1ccpc1.c1ccbc1", 0,
        "Ch1 Ch1 Ch1 Ch1 Sh0 Ch1 Ch1 Ch1 Oh0 Ch1 Ch1 Ch1 Ch1 Nh0 Ch1 Ch1 Ch1 Ch1 Ph0 Ch1 Ch1 Ch1 Ch1 Bh0 Ch1",
        "0-1:4 1-2:4 2-3:4 3-4:4 4-0:4 5-6:4 6-7:4 7-8:4 8-9:4 9-5:4 10-11:4 11-12:4 12-13:4 13-14:4 14-10:4 "
        "15-16:4 16-17:4 17-18:4 18-19:4 19-15:4 20-21:4 21-22:4 22-23:4 23-24:4 24-20:4", "comp=5"},
       // bracket atoms: H first is hydrogen, then a count
       {"[H+]", 0, "Hh0+1", "", ""},
       {"[2H]", 0, "2Hh0", "", ""},
       {"[CH4]", 0, "Ch4", "", ""},
       {"[13CH3:7]", 0, "13Ch3", "", ""},
       {"[Co]", 0, "Coh0", "", ""},
       {"Co", 0, "Ch3 Oh0", "0-1:1", ""},
       {"ClCBr", 0, "Clh0 Ch2 Brh0", "0-1:1 1-2:1", ""},
       {"[se]1cccc1", 0, "Seh0 Ch1 Ch1 Ch1 Ch1", "0-1:4 1-2:4 2-3:4 3-4:4 4-0:4", ""},
       {"[si].[as].[te]", 0, "Sih0 Ash0 Teh0", "", "comp=3"},
       {"[N+++]", 0, "Nh0+3", "", ""},
       {"[O-2]", 0, "Oh0-2", "", ""},
       {"[N+-]", 0, "Nh0-1", "", ""},
       {"*C", 0, "R Ch3", "0-1:1", ""},
       // the bond to an attachment-point atom becomes the attachment point:
       // its neighbour keeps the hydrogens it was read with
       {"C[CH2]* |$;;_AP1$|", 0, "Ch3 Ch2", "0-1:1", ""},
       {"CC* |$;;_AP1$|", 0, "Ch3 Ch2", "0-1:1", ""},
       {"c1ccccc1* |$;;;;;;_AP1$|", 0, "Ch1 Ch1 Ch1 Ch1 Ch1 Ch0", BENZENE_BONDS, ""},
       {"c1cccc[c]1* |$;;;;;;_AP1$|", 0, "Ch1 Ch1 Ch1 Ch1 Ch1 Ch0", BENZENE_BONDS, ""},
       // stereocentres: parent, implicit hydrogen, ring partners, branches, next atom
       {"F[C@H](Cl)Br", 0, "Fh0 Ch1 Clh0 Brh0", "0-1:1 1-2:1 1-3:1", "sc1=3,2,0,-1"},
       {"F[C@@H](Cl)Br", 0, "Fh0 Ch1 Clh0 Brh0", "0-1:1 1-2:1 1-3:1", "sc1=2,3,0,-1"},
       {"[C@H](F)(Cl)Br", 0, "Ch1 Fh0 Clh0 Brh0", "0-1:1 0-2:1 0-3:1", "sc0=1,2,3,-1"},
       {"C[C@](F)(Cl)Br", 0, "Ch3 Ch0 Fh0 Clh0 Brh0", "0-1:1 1-2:1 1-3:1 1-4:1", "sc1=2,3,4,0"},
       {"F[C@]1(Cl)CCC1", 0, "Fh0 Ch0 Clh0 Ch2 Ch2 Ch2", "0-1:1 1-2:1 1-3:1 3-4:1 4-5:1 5-1:1", "sc1=5,2,3,0"},
       {"C[N@](F)Cl", 0, "Ch3 Nh0 Fh0 Clh0", "0-1:1 1-2:1 1-3:1", "sc1=3,2,0,-1"},
       {"[C@H](F)C", SMI_IGNORE_STEREO, "Ch1 Fh0 Ch3", "0-1:1 0-2:1", ""},
       {"FC=[C@]=CF", 0, "Fh0 Ch1 Ch0 Ch1 Fh0", "0-1:1 1-2:2 2-3:2 3-4:1", "allene2=1"},
       {"FC=[C@@]=CF", 0, "Fh0 Ch1 Ch0 Ch1 Fh0", "0-1:1 1-2:2 2-3:2 3-4:1", "allene2=2"},
       // cis-trans from the marks on both sides of a double bond
       {"F/C=C/F", 0, "Fh0 Ch1 Ch1 Fh0", "0-1:1 1-2:2 2-3:1", "ct1=trans"},
       {"F/C=C\\F", 0, "Fh0 Ch1 Ch1 Fh0", "0-1:1 1-2:2 2-3:1", "ct1=cis"},
       {"F\\C=C/F", 0, "Fh0 Ch1 Ch1 Fh0", "0-1:1 1-2:2 2-3:1", "ct1=cis"},
       {"F/C=CF", 0, "Fh0 Ch1 Ch1 Fh0", "0-1:1 1-2:2 2-3:1", ""},
       // a ring bond written "/" at both ends keeps the opening mark when allowed
       {"F/C=C/1.C/1", SMI_IGNORE_DIR, "Fh0 Ch1 Ch1 Ch3", "0-1:1 1-2:2 2-3:1", "ct1=trans"},
   };

   TEST(SmilesLoaderTest, MoleculeTable)
   {
      for (const MolCase &c : MOL_CASES)
      {
         SCOPED_TRACE(c.text);
         Molecule mol;
         std::string err = errorOf([&] { loadSmiles(c.text, mol, c.flags); });
         ASSERT_EQ("<no exception>", err);
         EXPECT_EQ(c.atoms, atomsText(mol));
         EXPECT_EQ(c.bonds, bondsText(mol));
         EXPECT_EQ(c.extras, extrasText(mol));
      }
   }

   // Ring systems far deeper than a call per atom could follow: one ring of
   // aromatic atoms, and a chain of rings whose links are single.
   TEST(SmilesLoaderTest, HugeAromaticStructures)
   {
      const int ring = 100000, rings = 20000;
      std::string links;
      for (int i = 0; i < rings; i++)
         links += "c1ccc(cc1)";
      const struct
      {
         std::string text;
         int aromatic, single;
      } cases[] = {{"c1" + std::string(ring - 2, 'c') + "c1", ring, 0},
                   {links, 6 * rings, rings - 1},
                   {"C" + links, 6 * rings, rings}};
      for (const auto &c : cases)
      {
         Molecule mol;
         loadSmiles(c.text, mol);
         int aromatic = 0, single = 0;
         for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
         {
            aromatic += mol.getBondOrder(e) == 4;
            single += mol.getBondOrder(e) == 1;
         }
         EXPECT_EQ(c.aromatic, aromatic) << c.text.substr(0, 20);
         EXPECT_EQ(c.single, single) << c.text.substr(0, 20);
      }
   }

   struct ErrorCase
   {
      const char *text;
      int flags;
      const char *message;
   };

   const ErrorCase ERROR_CASES[] = {
       // the block is recognised only after white space
       {"CCO|", 0, "SMILES loader: invalid character within atom description: '|'"},
       {"CCO |a:1|", 0, "SMILES loader: atom 1 is not a stereocenter"},
       // ring numbers
       {"C0CC0", 0, "SMILES loader: cycle number 0 is not allowed"},
       {"C%-1CC", 0, "SMILES loader: cycle number -1 is not allowed"},
       {"C%1x", 0, "scanner: readIntFix(2): invalid number representation: \"1x\""},
       {"C=1CC-1", 0, "SMILES loader: cycle 1: closing bond description - does not match pending bond description ="},
       {"C/1CC/1", 0, "SMILES loader: cycle 1: closing bond direction does not match pending bond direction"},
       {"C1CC", 0, "SMILES loader: cycle 1 not closed"},
       {"C1CC", SMI_QUERY, "SMILES loader: cycle 1 not closed"},
       {"C=1CC", 0, "SMILES loader: probably pending bond 0 not closed"},
       {"CC=2C", 0, "SMILES loader: probably pending bond 1 not closed"},
       {"C=1CC", SMI_QUERY, "SMILES loader: cycle 1 not closed"},
       {"C=1CC", SMI_SMARTS, "SMILES loader: cycle 1 not closed"},
       // a ring number may not open after a bond symbol either
       {"C=0CC=0", 0, "SMILES loader: cycle number 0 is not allowed"},
       {"C=%00CC=%00", SMI_SMARTS, "SMILES loader: cycle number 0 is not allowed"},
       // a closure that would double a bond or bond an atom to itself is the
       // reader's own error, for molecules and queries alike, whichever end
       // carries the bond symbol
       {"C1C1", 0, "SMILES loader: cycle 1 joins atoms 0 and 1, which are bonded already"},
       {"C1C1", SMI_SMARTS, "SMILES loader: cycle 1 joins atoms 0 and 1, which are bonded already"},
       {"C=1C1", 0, "SMILES loader: cycle 1 joins atoms 0 and 1, which are bonded already"},
       {"C1C=1", SMI_QUERY, "SMILES loader: cycle 1 joins atoms 0 and 1, which are bonded already"},
       {"C=1C=1", 0, "SMILES loader: cycle 1 joins atoms 0 and 1, which are bonded already"},
       {"C12CC12", 0, "SMILES loader: cycle 2 joins atoms 0 and 2, which are bonded already"},
       {"C11", 0, "SMILES loader: cycle 1 is closed at the atom that opened it"},
       {"C11", SMI_SMARTS, "SMILES loader: cycle 1 is closed at the atom that opened it"},
       {"C=1=1", 0, "SMILES loader: cycle 1 is closed at the atom that opened it"},
       {"C1=1", SMI_QUERY, "SMILES loader: cycle 1 is closed at the atom that opened it"},
       // "w:" makes a centre; one written with "@" is one already
       {"C[C@H](O)N |w:1|", 0, "SMILES loader: atom 1 is a stereocenter already"},
       {"CC(O)N |w:1,1|", 0, "SMILES loader: atom 1 is a stereocenter already"},
       // structure of the text
       {"C=", 0, "SMILES loader: unexpected end of input"},
       {"C)", 0, "SMILES loader: unexpected ')'"},
       {"(C)", 0, "SMILES loader: probably misplaced '('"},
       {"(C.(C))", SMI_SMARTS, "SMILES loader: hierarchical component-level grouping is not allowed"},
       {"(C)C", SMI_SMARTS, "SMILES loader: no atom to bond from before this bond or ring number"},
       {"(C)1", SMI_SMARTS, "SMILES loader: no atom to bond from before this bond or ring number"},
       {"C(..C)C", 0, "SMILES loader: no atom to bond from before this bond or ring number"},
       {"[C", 0, "SMILES loader: '[' without a ']'"},
       {"[+]", 0, "SMILES loader: atom without a label"},
       // atom texts
       {"[HC]", 0, "SMILES loader: two element labels for one atom"},
       {"[CO]", 0, "SMILES loader: two element labels for one atom"},
       {"[C*]", 0, "SMILES loader: two element labels for one atom"},
       {"[t]", 0, "SMILES loader: invalid character within atom description: 't'"},
       {"[h]", 0, "SMILES loader: 'h' specifier is not supported"},
       {"[q]", 0, "SMILES loader: unrecognized lowercase symbol: q"},
       {"[Q]", 0, "element: fromString(): element Q not supported"},
       {"[]", 0, "SMILES loader: empty atom?"},
       {"[C;N]", 0, "SMILES loader: ';' is allowed only for query molecules"},
       {"[C,N]", 0, "SMILES loader: ',' is allowed only for query molecules"},
       {"[C&N]", 0, "SMILES loader: '&' is allowed only for query molecules"},
       {"[C;]", SMI_QUERY, "SMILES loader: empty atom?"},
       {"[!C]", 0, "SMILES loader: '!' is allowed only within queries"},
       {"[#6]", 0, "SMILES loader: '#' is allowed only within SMARTS queries"},
       {"[#6]", SMI_QUERY, "SMILES loader: '#' is allowed only within SMARTS queries"},
       {"[#500]", SMI_SMARTS, "SMILES loader: element number 500 is not supported"},
       {"[$(C)]", 0, "SMILES loader: '$' fragments are allowed only in SMARTS queries"},
       {"[$(C)]", SMI_QUERY, "SMILES loader: '$' fragments are allowed only in SMARTS queries"},
       {"[$C]", SMI_SMARTS, "SMILES loader: '$' must be followed by '('"},
       {"[A]", 0, "SMILES loader: 'A' specifier is allowed only for query molecules"},
       {"[CD2]", 0, "SMILES loader: 'D' specifier is allowed only for query molecules"},
       {"[CR]", 0, "SMILES loader: 'R' specifier is allowed only for query molecules"},
       {"[CX]", 0, "SMILES loader: 'X' specifier is allowed only for query molecules"},
       {"[a]", 0, "SMILES loader: 'a' specifier is allowed only for query molecules"},
       {"[r5]", 0, "SMILES loader: 'r' specifier is allowed only for query molecules"},
       {"[Cv4]", 0, "SMILES loader: 'v' specifier is allowed only for query molecules"},
       {"[Cx2]", 0, "SMILES loader: 'x' specifier is allowed only for query molecules"},
       {"[C:?1]", 0, "SMILES loader: ignorable AAM numbers are allowed only for queries"},
       {"[C:]", 0, "scanner: readUnsigned(): no digits"},
       // numbers that do not fit an int are refused, never wrapped
       {"[CH4294967295]", 0, "SMILES loader: number too large in atom description"},
       {"[4294967296C]", 0, "SMILES loader: number too large in atom description"},
       {"[C+2147483648]", 0, "SMILES loader: number too large in atom description"},
       {"[C:99999999999]", 0, "SMILES loader: number too large in atom description"},
       {"[CD2147483648]", SMI_SMARTS, "SMILES loader: number too large in atom description"},
       {"[#99999999999]", SMI_SMARTS, "SMILES loader: number too large in atom description"},
       // bond texts
       {"C;C", 0, "SMILES loader: ';' is allowed only within queries"},
       {"C,C", 0, "SMILES loader: ',' is allowed only within queries"},
       {"C&C", 0, "SMILES loader: '&' is allowed only within queries"},
       {"C@C", 0, "SMILES loader: '@' ring bond is allowed only for queries"},
       {"C~C", 0, "SMILES loader: '~' any bond is allowed only for queries"},
       {"C!C", 0, "SMILES loader: '!' is allowed only within queries"},
       {"C/\\C", 0, "SMILES loader: Specificiation of both cis- and trans- bond restriction is not supported yet."},
       {"C?C", SMI_QUERY, "SMILES loader: Character #63 is unexpected during bond parsing"},
       // stereo marks
       {"[C@H](F)C", 0, "SMILES loader: chirality on atom 0 makes no sense"},
       {"[C@]C", 0, "SMILES loader: only 1 bonds for chiral atom 0"},
       {"C[C@](F)(Cl)(Br)I", 0, "SMILES loader: too many bonds for chiral atom 1"},
       {"[Na@](F)(Cl)Br", 0, "SMILES loader: chirality not possible on atom #0"},
   };

   TEST(SmilesLoaderTest, ErrorTable)
   {
      for (const ErrorCase &c : ERROR_CASES)
      {
         SCOPED_TRACE(c.text);
         EXPECT_EQ(c.message, smilesError(c.text, c.flags));
      }
   }

   TEST(SmilesLoaderTest, StereoErrorsCanBeIgnored)
   {
      const char *const texts[] = {"[C@H](F)C", "[C@]C", "C[C@](F)(Cl)(Br)I", "[Na@](F)(Cl)Br"};
      for (const char *text : texts)
      {
         SCOPED_TRACE(text);
         Molecule mol;
         loadSmiles(text, mol, SMI_IGNORE_STEREO);
         EXPECT_EQ(0, mol.stereocenters.size());
         EXPECT_EQ(0, mol.allene_stereo.size());
      }
   }

   TEST(SmilesLoaderTest, IgnoredStereoErrorsKeepTheWrittenCentreUnderW)
   {
      Molecule mol;
      loadSmiles("C[C@H](O)N |w:1|", mol, SMI_IGNORE_STEREO);
      ASSERT_TRUE(mol.stereocenters.exists(1));
      EXPECT_EQ(MoleculeStereocenters::STEREO_TYPE_ABS, mol.stereocenters.getType(1));
   }

   TEST(SmilesLoaderTest, SmartsModeIsRefusedForMolecules)
   {
      BufferScanner scanner("CC");
      SmilesLoader loader(scanner);
      loader.smarts_mode = true;
      Molecule mol;
      EXPECT_EQ("SMILES loader: SMARTS mode is for query molecules only",
                errorOf([&] { loader.loadMolecule(mol); }));
   }

   // Map numbers, ignorable map numbers and R-sites from star atoms.
   TEST(SmilesLoaderTest, MappingOutputsAndRSites)
   {
      Array<int> mapping, ignorable;
      {
         BufferScanner scanner("[CH3:1][*:2].[OH2] tail");
         SmilesLoader loader(scanner);
         loader.reaction_atom_mapping = &mapping;
         loader.ignorable_aam_indices = &ignorable;
         Molecule mol;
         loader.loadMolecule(mol);
         EXPECT_EQ((std::vector<int>{1, 2, 0}), toVector(mapping));
         EXPECT_EQ((std::vector<int>{0, 0, 0}), toVector(ignorable));
         ASSERT_TRUE(mol.isRSite(1));
         EXPECT_EQ(1 << 1, mol.getRSiteBits(1));
         EXPECT_EQ(0, mol.getRSiteAttachmentPointByOrder(1, 0));
         EXPECT_STREQ("tail", mol.name.data());
      }
      {
         // one side of a reaction: the star keeps its map number, no name
         BufferScanner scanner("[CH3:1][*:2] tail");
         SmilesLoader loader(scanner);
         loader.inside_rsmiles = true;
         loader.reaction_atom_mapping = &mapping;
         Molecule mol;
         loader.loadMolecule(mol);
         EXPECT_EQ((std::vector<int>{1, 2}), toVector(mapping));
         EXPECT_EQ(0, mol.getRSiteBits(1));
         EXPECT_EQ(0, mol.name.size());
      }
      {
         BufferScanner scanner("[C:?3][*:4]");
         SmilesLoader loader(scanner);
         loader.reaction_atom_mapping = &mapping;
         loader.ignorable_aam_indices = &ignorable;
         QueryMolecule qmol;
         loader.loadQueryMolecule(qmol);
         EXPECT_EQ((std::vector<int>{3, 4}), toVector(mapping));
         EXPECT_EQ((std::vector<int>{1, 0}), toVector(ignorable));
         EXPECT_TRUE(qmol.isRSite(1));
         EXPECT_EQ(1 << 3, qmol.getRSiteBits(1));
         EXPECT_EQ(0, qmol.getRSiteAttachmentPointByOrder(1, 0));
      }
   }

   // A ring bond opened with a symbol gets its query bond only when the ring
   // closes, after the bonds written later; the cis-trans and aromatic steps
   // must still find each record's own bond, so a query agrees with the
   // molecule read from the same text.
   TEST(SmilesLoaderTest, RingBondOpenedWithSymbolPairsByBondIndex)
   {
      {
         const char *text = "F/C=C/1CCCCC1";
         Molecule mol;
         loadSmiles(text, mol);
         int mol_bond = mol.findEdgeIndex(1, 2);
         ASSERT_NE(0, mol.cis_trans.getParity(mol_bond));
         const int *mol_subst = mol.cis_trans.getSubstituents(mol_bond);

         for (int flags : {SMI_QUERY, SMI_SMARTS})
         {
            SCOPED_TRACE(flags);
            QueryMolecule qmol;
            loadSmiles(text, qmol, flags);
            // the ring bond is the second bond record but the last query bond
            EXPECT_EQ(qmol.edgeEnd() - 1, qmol.findEdgeIndex(2, 7));
            int q_bond = qmol.findEdgeIndex(1, 2);
            EXPECT_EQ(mol.cis_trans.getParity(mol_bond), qmol.cis_trans.getParity(q_bond));
            const int *q_subst = qmol.cis_trans.getSubstituents(q_bond);
            for (int k = 0; k < 4; k++)
               EXPECT_EQ(mol_subst[k], q_subst[k]);
            EXPECT_TRUE(qmol.bondStereoCare(q_bond));
         }
      }
      {
         // the seven-ring (opened with ":") aromatises, the six-ring with its
         // aliphatic C does not; paired by position, the seven-ring's orders
         // would shift onto a bond of the six-ring
         const char *text = "c:1ccc2cCccc2cc1";
         Molecule mol;
         loadSmiles(text, mol);
         QueryMolecule qmol;
         loadSmiles(text, qmol, SMI_QUERY);
         int aromatic = 0;
         for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
         {
            const Edge &e = mol.getEdge(b);
            SCOPED_TRACE(std::to_string(e.begin) + "-" + std::to_string(e.end));
            EXPECT_EQ(mol.getBondOrder(b), qmol.getBondOrder(qmol.findEdgeIndex(e.begin, e.end)));
            aromatic += mol.getBondOrder(b) == AROMATIC_BOND_ORDER;
         }
         EXPECT_EQ(7, aromatic);
      }
   }

   // Rings of aromatic atoms with a "-" bond, each beside a Kekule form in
   // the same atom order: the aromatic text must hold that structure, with
   // the form's single and double ring bonds read as aromatic and every other
   // bond and hydrogen count as the form has it. When the "-" is the fusion
   // bond it lies in both small rings of the basis.
   TEST(SmilesLoaderTest, RingWithSingleBondHoldsItsKekuleStructure)
   {
      const std::pair<const char *, const char *> rows[] = {
          {"c1cc-ccc1", "C1C=CC=CC=1"},
          {"c1ccc2ccccc-2c1", "C1=CC=C2C=CC=CC2=C1"},
          // ZINC05966679
          {"C[NH+]1CCC(c2c(O)cc(=O)c3c(O)cc(-c4ccccc4Cl)oc2-3)C(O)C1",
           "C[NH+]1CCC(C2C(O)=CC(=O)C3=C(O)C=C(C4=CC=CC=C4Cl)OC=23)C(O)C1"},
          // ZINC03650334
          {"Cc1cc2nc3c(=O)[nH]c(=O)nc-3n(CC(O)C(O)C(O)CO)c2cc1C",
           "CC1=CC2N=C3C(=O)NC(=O)N=C3N(CC(O)C(O)C(O)CO)C=2C=C1C"},
      };
      for (const auto &row : rows)
      {
         SCOPED_TRACE(row.first);
         Molecule mol, kekule;
         loadSmiles(row.first, mol);
         loadSmiles(row.second, kekule);
         ASSERT_EQ(kekule.vertexCount(), mol.vertexCount());
         ASSERT_EQ(kekule.edgeCount(), mol.edgeCount());
         for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         {
            EXPECT_EQ(kekule.getAtomNumber(v), mol.getAtomNumber(v)) << "atom " << v;
            EXPECT_EQ(kekule.getImplicitH(v), mol.getImplicitH(v)) << "atom " << v;
         }

         QueryMolecule qmol;
         loadSmiles(row.first, qmol, SMI_QUERY);
         for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
         {
            const Edge &e = mol.getEdge(b);
            SCOPED_TRACE(std::to_string(e.begin) + "-" + std::to_string(e.end));
            int form = kekule.getBondOrder(kekule.findEdgeIndex(e.begin, e.end));
            int order = mol.getBondOrder(b);
            if (order == AROMATIC_BOND_ORDER)
               EXPECT_TRUE(form == 1 || form == 2) << form;
            else
               EXPECT_EQ(form, order);
            // a query from the same text gets the same orders
            EXPECT_EQ(order, qmol.getBondOrder(qmol.findEdgeIndex(e.begin, e.end)));
         }
      }
   }

   // Every element symbol in brackets reads as its element, and outside
   // brackets a two-letter symbol is read whole only where it names one.
   TEST(SmilesLoaderTest, ElementSymbolsReadAsTheirElements)
   {
      auto elements = [](const char *smiles) {
         tavrel::Molecule mol;
         loadSmiles(smiles, mol);
         std::string res;
         for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
            res += (res.empty() ? "" : " ") + std::string(Element::toString(mol.getAtomNumber(v)));
         return res;
      };
      for (int z = 2; z < ELEMENT_SLOT_COUNT; z++)
      {
         const char *symbol = Element::toString(z);
         SCOPED_TRACE(symbol);
         EXPECT_EQ(symbol, elements((std::string("[") + symbol + "]").c_str()));
      }
      EXPECT_EQ("Cl C Br Sc C C C S C C Se C C C C", elements("ClCBr.[Sc]Cc1cscc1[se]1cccc1"));
      EXPECT_EQ("S C C C C C C", elements("Sc1ccccc1"));
      EXPECT_EQ("N C C C C C C", elements("Nc1ccccc1"));
   }
} // namespace
