/*
 * Stores a corpus of molecules as dictionary-compressed records and checks that several threads
 * decode them to the same content. One LzwDict grows while the records are written in sequence;
 * afterwards the threads share it, each with scanners, loaders and molecules of its own. The
 * expected text is taken from the molecule before it is stored and compared with the loaded copy.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/lzw_decoder.h"
#include "foundation/lzw_dictionary.h"
#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/molecule.h"
#include "molecule/smiles/smiles_loader.h"
#include "molecule/formats/test_cmf_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

// The public SMILES corpus as an index stores it: every molecule aromatized
// and written through one shared dictionary, then decoded by four threads at
// once over that dictionary, which decoding must leave as it was.

namespace
{
   std::string dataPath(const char *file)
   {
      std::string here = __FILE__;
      return here.substr(0, here.rfind("/tests/")) + "/../shared/data/" + file;
   }

   std::vector<std::string> corpus()
   {
      std::ifstream in(dataPath("drug_like.smi"));
      std::vector<std::string> res;
      std::string line;
      while (std::getline(in, line))
      {
         size_t end = line.find_first_of(" \t\r");
         // For an empty line find_first_of returns npos, not 0, so emptiness needs its own check.
         // A result of 0 means that the line starts with a blank.
         if (end != 0 && !line.empty())
            res.push_back(line.substr(0, end));
      }
      return res;
   }

   Bytes dictImage(LzwDict &dict)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      dict.save(out);
      return bytesOf(buf);
   }
} // namespace

TEST(CmfCorpusTest, SharedDictionaryAndConcurrentDecoding)
{
   std::vector<std::string> lines = corpus();
   ASSERT_GT(lines.size(), 1000u);

   LzwDict dict;
   std::vector<Bytes> records;
   std::vector<std::string> expected;
   size_t plain_bytes = 0, lzw_bytes = 0, aromatic = 0;

   for (const std::string &smiles : lines)
   {
      Molecule mol;
      BufferScanner text(smiles.data(), (int)smiles.size());
      SmilesLoader loader(text);
      loader.loadMolecule(mol);
      // as the index stores them
      mol.aromatize();
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
         if (mol.getBondOrder(b) == AROMATIC_BOND_ORDER)
         {
            aromatic++;
            break;
         }

      std::vector<int> seq;
      // cmfOf fills seq with the order in which the atoms were written. A loaded molecule is
      // numbered in that order, so its description by index can be compared with this one.
      plain_bytes += cmfOf(mol, CmfOptions(), &seq).size();
      expected.push_back(describe(mol, seq));

      Array<char> buf;
      ArrayOutput out(buf);
      CmfSaver saver(dict, out);
      saver.saveMolecule(mol);
      records.push_back(bytesOf(buf));
      lzw_bytes += buf.size();
   }
   EXPECT_GT(aromatic, lines.size() / 2);
   // the shared dictionary pays off over the corpus
   EXPECT_LT(lzw_bytes, plain_bytes);

   int size = dict.getSize();
   Bytes image = dictImage(dict);

   const int n_threads = 4;
   // Both vectors get one slot per thread before the threads start. Each thread writes only to its
   // own slot, so no lock is needed.
   std::vector<std::vector<size_t>> mismatches(n_threads);
   std::vector<std::string> errors(n_threads);
   std::vector<std::thread> threads;
   for (int t = 0; t < n_threads; t++)
   {
      // t is captured by value because the loop goes on changing it while the threads run.
      threads.emplace_back([&, t]() {
         try
         {
            // every thread reads every record, from its own starting point
            for (size_t k = 0; k < records.size(); k++)
            {
               size_t i = (k + t * records.size() / n_threads) % records.size();
               BufferScanner scanner((const char *)records[i].data(), (int)records[i].size());
               CmfLoader loader(dict, scanner);
               Molecule back;
               loader.loadMolecule(back);
               if (describe(back, indexOrder(back)) != expected[i])
                  mismatches[t].push_back(i);
            }
         }
         catch (Exception &e)
         {
            // The error is kept as text for the main thread, because an exception leaving a
            // thread's function would terminate the process.
            errors[t] = e.message();
         }
      });
   }
   for (std::thread &th : threads)
      th.join();

   for (int t = 0; t < n_threads; t++)
   {
      EXPECT_EQ("", errors[t]) << "thread " << t;
      // The message is built only when the check fails, and then front() has an element to return.
      EXPECT_TRUE(mismatches[t].empty()) << "thread " << t << ": first " << lines[mismatches[t].front()];
   }
   EXPECT_EQ(size, dict.getSize());
   EXPECT_EQ(hex(image), hex(dictImage(dict)));
}
