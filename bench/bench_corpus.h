#ifndef TAVREL_BENCH_BENCH_CORPUS_H
#define TAVREL_BENCH_BENCH_CORPUS_H

// The public SMILES corpus as the benchmarks read it: every line's first
// word, or those words loaded and aromatized, as index records hold their
// molecules (lines the reader refuses are left out); and an index's context,
// set up and with its dictionary filled before it is measured, or a core
// session set up as the database sets one up.

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core_api/zelto_core_c.h"
#include "foundation/exception.h"
#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/molecule.h"
#include "molecule/smiles/smiles_loader.h"
#include "search_core/zelto_context.h"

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

   // Every line's first word, lines without one left out.
   inline std::vector<std::string> corpusWords(const char *file)
   {
      std::vector<std::string> words;
      std::ifstream in(dataPath(file));
      std::string line;
      while (std::getline(in, line))
      {
         std::string text = line.substr(0, line.find_first_of(" \t\r"));
         if (!text.empty())
            words.push_back(text);
      }
      return words;
   }

   // A context set up as the database sets one up before an index build:
   // both reader options off, the index's fingerprint sizes.
   inline tavrel::ZeltoContext *newIndexContext(int id, const tavrel::MoleculeFingerprintParameters &params)
   {
      tavrel::ZeltoContext *c = new tavrel::ZeltoContext(id);
      c->treat_x_as_pseudoatom.set(false);
      c->ignore_closing_bond_direction_mismatch.set(false);
      c->fingerprint_params = params;
      return c;
   }

   // A new core session configured as the database layer configures one.
   inline void openSession()
   {
      zeltoSetSessionID(zeltoAllocateSessionID());
      zeltoSetContext(0);
      zeltoSetConfigInt("treat_x_as_pseudoatom", 0);
      zeltoSetConfigInt("ignore_closing_bond_direction_mismatch", 0);
      zeltoSetConfigInt("FP_ORD_SIZE", 25);
      zeltoSetConfigInt("FP_ANY_SIZE", 15);
      zeltoSetConfigInt("FP_TAU_SIZE", 10);
      zeltoSetConfigInt("FP_SIM_SIZE", 8);
   }

   // Records prepared over and over until the shared dictionary of the
   // index's context stops growing, so that later records are written with
   // known entries only, as in a long-lived index.
   template <typename Index> void fillDictionary(Index &rec, const std::vector<std::string> &records)
   {
      tavrel::NullOutput out;
      int size = -1;
      while (size != rec.context->cmf_dict.getSize())
      {
         size = rec.context->cmf_dict.getSize();
         for (const std::string &s : records)
         {
            tavrel::BufferScanner scanner(s.c_str());
            rec.prepare(scanner, out, nullptr);
         }
      }
   }

   // Prepares each text as one index record in the current core session, inside an indexing session of
   // its own, and hands take(text, compact record, coordinates) every record that could be prepared.
   template <typename Take> void prepareRecords(const std::vector<std::string> &texts, Take take)
   {
      zeltoIndexBegin();
      for (const std::string &s : texts)
      {
         zeltoSetIndexRecordData(0, s.data(), (int)s.size());
         if (navloIndexProcessSingleRecord() != 1)
            continue;
         const char *cmf, *xyz, *gross, *counted, *fp, *sim;
         int cmf_len, xyz_len, fp_len, sim_bits;
         float mass;
         navloIndexReadPreparedMolecule(nullptr, &cmf, &cmf_len, &xyz, &xyz_len, &gross, &counted, &fp, &fp_len, &sim,
                                        &mass, &sim_bits);
         take(s, std::string(cmf, (size_t)cmf_len), std::string(xyz, (size_t)xyz_len));
      }
      zeltoIndexEnd();
   }

   inline std::vector<tavrel::Molecule *> loadAromatizedCorpus(const char *file)
   {
      std::vector<tavrel::Molecule *> mols;
      for (const std::string &text : corpusWords(file))
      {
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
