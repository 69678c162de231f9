// Every record of the public SD files loads through the SD reader, plain
// and as a query; the V2000 and V3000 copies of the PubChem records give
// the same molecules.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "molecule/formats/sdf_loader.h"
#include "test_molfile_loader_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   std::string dataFile(const char *name)
   {
      std::string here = __FILE__;
      // The root is whatever precedes the last "/tests/" in the path of this source, and the data
      // folder lies beside it: /a/b/tests/x.cpp gives /a/b/../shared/data/.
      std::string path = here.substr(0, here.rfind("/tests/")) + "/../shared/data/" + name;
      std::string res;
      FILE *f = fopen(path.c_str(), "rb");
      // A fatal assertion needs a function returning void, so a missing file is recorded as a
      // failure here and the caller goes on with an empty text.
      EXPECT_NE(nullptr, f) << path;
      if (f == nullptr)
         return res;
      char buf[65536];
      size_t n;
      while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
         res.append(buf, n);
      fclose(f);
      return res;
   }

   std::vector<std::string> recordsOf(const char *name)
   {
      std::string text = dataFile(name);
      BufferScanner scanner(text.data(), (int)text.size());
      SdfLoader loader(scanner);
      std::vector<std::string> res;
      while (!loader.isEOF())
      {
         loader.readNext();
         // The record is copied into a string of its own before the next readNext() call.
         res.emplace_back(loader.data.data(), loader.data.size());
      }
      return res;
   }

   struct FileCase
   {
      const char *file;
      int records;
      // True when every record of the file must have z coordinates, false when none may.
      bool three_d;
   };

   class MolfileLoaderFilesTest : public ::testing::TestWithParam<FileCase>
   {
   };

   TEST_P(MolfileLoaderFilesTest, EveryRecordLoads)
   {
      const FileCase &c = GetParam();
      std::vector<std::string> records = recordsOf(c.file);
      ASSERT_EQ(c.records, (int)records.size());

      int with_atoms = 0, with_z = 0;
      for (size_t i = 0; i < records.size(); i++)
      {
         SCOPED_TRACE(std::string(c.file) + " record " + std::to_string(i));
         Molecule mol;
         // 3D chirality waits for the automorphism search
         ASSERT_EQ("<no exception>",
                   errorOf([&] { loadText(records[i], mol, [](MolfileLoader &l) { l.skip_3d_chirality = true; }); }));
         if (mol.vertexCount() > 0)
            with_atoms++;
         if (BaseMolecule::hasZCoord(mol))
            with_z++;
         for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
            ASSERT_TRUE(mol.getBondOrder(b) >= 1 && mol.getBondOrder(b) <= 4);

         QueryMolecule q;
         // The query load sets no options, so unlike the plain load above it does not skip the 3D
         // chirality. The two must still agree on the number of atoms and bonds.
         ASSERT_EQ("<no exception>", errorOf([&] { loadText(records[i], q); }));
         EXPECT_EQ(mol.vertexCount(), q.vertexCount());
         EXPECT_EQ(mol.edgeCount(), q.edgeCount());
      }
      EXPECT_EQ(c.records, with_atoms);
      // All or nothing: one flat record in a 3D file fails the test, and so does one record with z
      // coordinates in a flat file.
      EXPECT_EQ(c.three_d ? c.records : 0, with_z);
   }

   INSTANTIATE_TEST_SUITE_P(Files, MolfileLoaderFilesTest,
                            ::testing::Values(FileCase{"pubchem_200.sdf", 200, false},
                                              FileCase{"pubchem_200_v3000.sdf", 200, false},
                                              FileCase{"bzr_3d.sdf", 163, true}, FileCase{"cdk2_3d.sdf", 47, true}));

   TEST(MolfileLoaderFiles, V2000AndV3000CopiesGiveTheSameMolecules)
   {
      std::vector<std::string> v2 = recordsOf("pubchem_200.sdf");
      std::vector<std::string> v3 = recordsOf("pubchem_200_v3000.sdf");
      // This has to be fatal, because the loop below indexes v3 by the size of v2.
      ASSERT_EQ(v2.size(), v3.size());

      int centers = 0;
      for (size_t i = 0; i < v2.size(); i++)
      {
         SCOPED_TRACE("record " + std::to_string(i));
         Molecule m2, m3;
         loadText(v2[i], m2);
         // Without directions summary() prints dir=-1 for every bond, but it still gives the
         // cis-trans parities and the type, group and pyramid of each centre, so these must agree.
         loadText(v3[i], m3);
         // the other toolkit places some wedges on other bonds of the same centres
         EXPECT_EQ(summary(m2, false), summary(m3, false));
         centers += m2.stereocenters.size();
      }
      // the copies carry wedges, so the comparison covers stereo too
      EXPECT_GT(centers, 0);
   }
} // namespace
