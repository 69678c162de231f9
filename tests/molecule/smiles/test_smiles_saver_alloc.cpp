// The SMILES of every structure the index returns or converts is written
// by one saver after another: once the scratch pools are warm (and the
// molecules' own caches filled), writing allocates nothing.

#include <gtest/gtest.h>

#include "alloc_counter.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/molecule.h"
#include "molecule/smiles/smiles_loader.h"
#include "molecule/smiles/smiles_saver.h"

using namespace tavrel;

namespace
{
   // Collects up to 60 texts, the seven fixed ones first and then lines of the data file, and
   // loads each into its own molecule. If the file can't be opened, getline fails at once and the
   // fixed texts are still tested.
   std::vector<std::unique_ptr<Molecule>> loadSome()
   {
      std::vector<std::unique_ptr<Molecule>> mols;
      std::string here = __FILE__;
      std::ifstream in(here.substr(0, here.rfind("/tests/")) + "/../shared/data/drug_like.smi");
      std::string line;
      const char *extra[] = {"C[C@H](O)[C@@H](N)Cl |&5:1,&7:3|", "C1CCCCCCC/C=C/1", "F/C=C/C=C/F",
                             "C([*:1])[*:2]", "CC* |$;;_AP1$|", "CC* |$;;Xy$,ha:0,hb:1|", "[CH2]C"};
      for (const char *t : extra)
         line += std::string(t) + "\n";
      std::vector<std::string> texts;
      // Each fixed text was given its own newline, so this split, which stops when no newline is
      // left, loses none of them.
      for (size_t start = 0, end; (end = line.find('\n', start)) != std::string::npos; start = end + 1)
         texts.push_back(line.substr(start, end - start));
      while (texts.size() < 60 && std::getline(in, line))
         texts.push_back(line.substr(0, line.find('\t')));
      for (const std::string &t : texts)
      {
         mols.emplace_back(new Molecule());
         BufferScanner scanner(t.data(), (int)t.size());
         SmilesLoader loader(scanner);
         loader.loadMolecule(*mols.back());
      }
      return mols;
   }

   // Counts allocations while saving only: the counter is reset before counting is switched on,
   // and loading stays outside. The total keeps growing from one pass to the next.
   long savePass(std::vector<std::unique_ptr<Molecule>> &mols, Array<char> &buf, int &total)
   {
      g_allocs = 0;
      g_count_allocs = true;
      for (auto &mol : mols)
      {
         buf.clear();
         ArrayOutput out(buf);
         SmilesSaver saver(out);
         saver.saveMolecule(*mol);
         total += buf.size();
      }
      g_count_allocs = false;
      return g_allocs;
   }

   TEST(SmilesSaverAllocTest, WarmSavesDoNotAllocate)
   {
      std::vector<std::unique_ptr<Molecule>> mols = loadSome();
      Array<char> buf;
      // 65536 characters are set aside before the first pass, so that growth of the output buffer
      // is not charged to the saver.
      buf.reserve(1 << 16);
      int total = 0;
      savePass(mols, buf, total);
      savePass(mols, buf, total);
      // The first two passes fill pools and caches; only this third one has to be free of
      // allocations.
      EXPECT_EQ(0, savePass(mols, buf, total));
      // A pass that wrote nothing would also allocate nothing, so some output is required.
      EXPECT_GT(total, 0);
   }
} // namespace
