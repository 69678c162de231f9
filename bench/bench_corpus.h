#ifndef TAVREL_BENCH_BENCH_CORPUS_H
#define TAVREL_BENCH_BENCH_CORPUS_H

// The public SMILES corpus as the storage benchmarks read it: every line's
// first word loaded and aromatized, as index records hold their molecules;
// lines the reader refuses are left out.

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/exception.h"
#include "foundation/scanner.h"
#include "molecule/molecule.h"
#include "molecule/smiles/smiles_loader.h"

namespace tavrel_bench
{
   inline std::string dataPath(const char *file)
   {
      std::string here = __FILE__;
      return here.substr(0, here.rfind("/bench/")) + "/../shared/data/" + file;
   }

   // The sample at fraction p of the sorted samples, 0 when there are none.
   inline double percentile(std::vector<double> v, double p)
   {
      if (v.empty())
         return 0;
      std::sort(v.begin(), v.end());
      return v[(size_t)(p * (double)(v.size() - 1))];
   }

   inline std::vector<tavrel::Molecule *> loadAromatizedCorpus(const char *file)
   {
      std::vector<tavrel::Molecule *> mols;
      std::ifstream in(dataPath(file));
      std::string line;
      while (std::getline(in, line))
      {
         std::string text = line.substr(0, line.find_first_of(" \t\r"));
         if (text.empty())
            continue;
         tavrel::Molecule *mol = new tavrel::Molecule();
         try
         {
            tavrel::BufferScanner scanner(text.data(), (int)text.size());
            tavrel::SmilesLoader loader(scanner);
            loader.loadMolecule(*mol);
            mol->aromatize();
         }
         catch (tavrel::Exception &)
         {
            delete mol;
            continue;
         }
         mols.push_back(mol);
      }
      return mols;
   }
} // namespace tavrel_bench

#endif
