/*
 * Counts heap allocations while the same molecules are saved and loaded again and again. onePass
 * runs them through the plain saver and loader, then writes dictionary records, then reads those
 * records back, with a separate count for each stage. The stages must keep this order, since the
 * last one reads what the second has just written. The test judges only the final pass, when the
 * reused storage has reached its size.
 */
#include <gtest/gtest.h>

#include "alloc_counter.h"

#include <fstream>
#include <string>
#include <vector>

#include "foundation/lzw_dictionary.h"
#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/molecule.h"
#include "molecule/molecule_builders.h"
#include "molecule/smiles/smiles_loader.h"

using namespace tavrel;

// Index builds write and scans read one record per molecule: once the
// scratch pools are warm, neither path allocates.

namespace
{
   std::string dataPath(const char *file)
   {
      // The part of this source's path before the last "/tests/" is taken as the root, so the data
      // is found only if the path the compiler saw contains that directory.
      std::string here = __FILE__;
      return here.substr(0, here.rfind("/tests/")) + "/../shared/data/" + file;
   }

   void loadSome(std::vector<Molecule *> &mols)
   {
      std::ifstream in(dataPath("drug_like.smi"));
      std::string line;
      while ((int)mols.size() < 40 && std::getline(in, line))
      {
         std::string text = line.substr(0, line.find_first_of(" \t\r"));
         Molecule *mol = new Molecule();
         BufferScanner scanner(text.data(), (int)text.size());
         SmilesLoader loader(scanner);
         loader.loadMolecule(*mol);
         // SMILES text carries no coordinates, so simple ones are derived from the atom index to
         // give saveXyz a block to write.
         for (int a = mol->vertexBegin(); a != mol->vertexEnd(); a = mol->vertexNext(a))
            mol->setAtomXyz(a, (float)a, (float)(a % 3), 0);
         mol->have_xyz = true;
         // The caller takes over the molecules and has to delete them.
         mols.push_back(mol);
      }
   }

   struct Pass
   {
      long plain = 0;     // plain saver and reader, coordinate blocks
      long dict_save = 0; // index records written through the dictionary
      long dict_load = 0; // and read back through it
   };

   Pass onePass(std::vector<Molecule *> &mols, LzwDict &dict, std::vector<Array<char> *> &records, Array<char> &buf,
                Molecule &target)
   {
      Pass p;
      g_count_allocs = true;

      g_allocs = 0;
      for (size_t i = 0; i < mols.size(); i++)
      {
         buf.clear();
         ArrayOutput out(buf);
         CmfSaver saver(out);
         saver.saveMolecule(*mols[i]);
         // The size is taken before the coordinates are appended to the same buffer, so that the
         // record and the block can be read through separate scanners.
         int cmf_size = buf.size();
         saver.saveXyz(out);

         BufferScanner scanner(buf.data(), cmf_size);
         CmfLoader loader(scanner);
         loader.loadMolecule(target);
         BufferScanner block(buf.data() + cmf_size, buf.size() - cmf_size);
         loader.loadXyz(block);
      }
      p.plain = g_allocs;

      g_allocs = 0;
      for (size_t i = 0; i < mols.size(); i++)
      {
         records[i]->clear();
         ArrayOutput out(*records[i]);
         CmfSaver saver(dict, out);
         saver.saveMolecule(*mols[i]);
      }
      p.dict_save = g_allocs;

      g_allocs = 0;
      for (size_t i = 0; i < mols.size(); i++)
      {
         BufferScanner scanner(*records[i]);
         CmfLoader loader(dict, scanner);
         loader.loadMolecule(target);
      }
      p.dict_load = g_allocs;

      g_count_allocs = false;
      return p;
   }
} // namespace

TEST(CmfAllocTest, WarmSaveAndLoadDoNotAllocate)
{
   std::vector<Molecule *> mols;
   loadSome(mols);
   ASSERT_EQ(40u, mols.size());

   LzwDict dict;
   std::vector<Array<char> *> records;
   for (size_t i = 0; i < mols.size(); i++)
   {
      records.push_back(new Array<char>());
      // Space is reserved up front so that growth of the output arrays does not enter the counts.
      records.back()->reserve(4096);
   }
   Array<char> buf;
   buf.reserve(8192);
   Molecule target;

   // the first passes fill the pools
   onePass(mols, dict, records, buf, target);
   onePass(mols, dict, records, buf, target);
   Pass warm = onePass(mols, dict, records, buf, target);
   EXPECT_EQ(0, warm.plain);
   EXPECT_EQ(0, warm.dict_load);
   // writing still adds dictionary entries, whose storage grows now and
   // then: never once per record
   EXPECT_LT(warm.dict_save, 3);

   for (Array<char> *r : records)
      delete r;
   for (Molecule *m : mols)
      delete m;
}
