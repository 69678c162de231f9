// Stereocentres of a 3D Molfile drawn without wedges: taken from the
// coordinates, except where the molecule's symmetry makes them meaningless.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "molecule/smiles/canonical_smiles_saver.h"
#include "foundation/output.h"
#include "test_molfile_loader_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   // A tetrahedral centre (atom 1) with three substituents drawn at three
   // corners and its hydrogen implicit; every substituent may carry a chain
   // of carbons pointing away from the centre.
   std::string centre(const std::vector<std::string> &symbols, const std::vector<int> &chains, float z_sign = 1)
   {
      // These are three of the four corners of a regular tetrahedron around the origin. The
      // fourth, (-1, -1, 1), stays empty: that is where the implicit hydrogen points.
      const float corner[3][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}};
      std::vector<std::string> atoms = {atomLine(0, 0, "C")};
      std::vector<std::string> bonds;
      for (int k = 0; k < 3; k++)
      {
         // Changing the sign of z alone reflects the drawing in the xy plane, which reverses the
         // handedness of the centre and keeps all distances.
         float x = corner[k][0], y = corner[k][1], z = corner[k][2] * z_sign;
         atoms.push_back(atomLine(x, y, symbols[k].c_str(), 0, 0, atomRest(), z));
         bonds.push_back(bondLine(1, (int)atoms.size(), 1));
         // Molfile atom numbers start at 1, so the size of the list right after a push is the
         // number of the atom just added.
         int prev = (int)atoms.size();
         for (int c = 0; c < chains[k]; c++)
         {
            // Chain atom c lies on the ray through its corner, at 2 + c times the corner's
            // position: behind (1, -1, -1) come (2, -2, -2), then (3, -3, -3).
            float f = 2.0f + c;
            atoms.push_back(atomLine(x * f, y * f, "C", 0, 0, atomRest(), z * f));
            bonds.push_back(bondLine(prev, (int)atoms.size(), 1));
            prev = (int)atoms.size();
         }
      }
      return molfile2000(atoms, bonds);
   }

   int centresOf(const std::string &text)
   {
      Molecule mol;
      loadText(text, mol);
      return mol.stereocenters.size();
   }
}

TEST(MolfileLoader3dChirality, CentresFromCoordinatesUnlessSymmetric)
{
   struct Case
   {
      const char *what;
      std::vector<std::string> symbols;
      // chains[k] counts the carbons added behind symbols[k]: a C with 0 is a methyl, with 1 an
      // ethyl, with 2 a propyl.
      std::vector<int> chains;
      int centres;
   };
   const Case cases[] = {
       {"CHFClBr", {"F", "Cl", "Br"}, {0, 0, 0}, 1},
       {"2-butanol", {"O", "C", "C"}, {0, 0, 1}, 1},
       {"isopropanol: two methyls", {"O", "C", "C"}, {0, 0, 0}, 0},
       {"3-pentanol: two ethyls", {"O", "C", "C"}, {0, 1, 1}, 0},
       {"3-hexanol: ethyl and propyl", {"O", "C", "C"}, {0, 1, 2}, 1},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      std::string text = centre(c.symbols, c.chains);
      EXPECT_EQ(c.centres, centresOf(text));

      Molecule mol;
      loadText(text, mol);
      // Checked for the symmetric cases too, so that their count of 0 can not come from a drawing
      // read as flat.
      EXPECT_TRUE(BaseMolecule::hasZCoord(mol));
      if (c.centres == 1)
      {
         // centre() writes the central atom first, which makes it vertex 0 of the loaded molecule.
         EXPECT_TRUE(mol.stereocenters.exists(0));
         EXPECT_EQ(MoleculeStereocenters::STEREO_TYPE_ABS, mol.stereocenters.getType(0));
      }
   }
}

TEST(MolfileLoader3dChirality, MirrorImagesReadAsTwoMolecules)
{
   auto canonical = [](const std::string &text) {
      Molecule mol;
      loadText(text, mol);
      Array<char> buf;
      ArrayOutput out(buf);
      CanonicalSmilesSaver saver(out);
      saver.saveMolecule(mol);
      return std::string(buf.data(), buf.data() + buf.size());
   };
   std::string left = canonical(centre({"O", "C", "C"}, {0, 0, 1}, 1));
   std::string right = canonical(centre({"O", "C", "C"}, {0, 0, 1}, -1));
   EXPECT_NE(left, right);
   // The '@' shows that the centre itself was written, so the two strings do not differ for some
   // other reason.
   EXPECT_NE(std::string::npos, left.find('@'));

   // the symmetric one has nothing to mirror
   EXPECT_EQ(canonical(centre({"O", "C", "C"}, {0, 1, 1}, 1)), canonical(centre({"O", "C", "C"}, {0, 1, 1}, -1)));
}
