#ifndef ZELTO_TESTS_SEARCH_CORE_NAVLO_TEST_CORPUS_H
#define ZELTO_TESTS_SEARCH_CORE_NAVLO_TEST_CORPUS_H

// A configured context and the drug-like corpus with its reference
// properties, shared by the exact-engine and index-record tests.

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/gross_formula.h"
#include "molecule/matching/molecule_tautomer.h"
#include "molecule/molecule.h"
#include "molecule/smiles/canonical_smiles_saver.h"
#include "search_core/navlo_index.h"
#include "search_core/zelto_context.h"
#include "../molecule/matching/fingerprint_clauses.h"

namespace navlo_test
{
   inline std::string dataPath(const char *file)
   {
      std::string here = __FILE__;
      return here.substr(0, here.rfind("/tests/")) + "/../shared/data/" + file;
   }

   // The index's usual configuration: sizes 25/15/10/8 with the extra bits.
   inline void configure(tavrel::ZeltoContext &ctx, tavrel::MoleculeFingerprintParameters params = {true, 25, 15, 10, 8})
   {
      ctx.treat_x_as_pseudoatom.set(false);
      ctx.ignore_closing_bond_direction_mismatch.set(false);
      ctx.fingerprint_params = params;
   }

   struct Entry
   {
      std::string smiles, id, formula;
      int total_h = 0, components = 0;
      double mass = 0;
   };

   // The rows of a tab-separated file after its header line, each split into its fields; rows with fewer
   // than min_fields fields are left out.
   inline std::vector<std::vector<std::string>> tsvRows(const std::string &path, size_t min_fields)
   {
      std::ifstream in(path);
      std::vector<std::vector<std::string>> res;
      std::string line;
      std::getline(in, line);
      while (std::getline(in, line))
      {
         std::vector<std::string> f;
         std::stringstream ss(line);
         std::string cell;
         while (std::getline(ss, cell, '\t'))
            f.push_back(cell);
         if (f.size() >= min_fields)
            res.push_back(f);
      }
      return res;
   }

   inline std::vector<Entry> corpus()
   {
      std::vector<Entry> res;
      for (const std::vector<std::string> &f : tsvRows(dataPath("drug_like.props.tsv"), 10))
      {
         Entry e;
         e.id = f[0];
         e.smiles = f[1];
         e.total_h = std::stoi(f[3]);
         e.formula = f[5];
         e.mass = std::stod(f[6]);
         e.components = std::stoi(f[8]);
         res.push_back(e);
      }
      return res;
   }

   inline std::string canonical(tavrel::Molecule &mol)
   {
      tavrel::Array<char> buf;
      tavrel::ArrayOutput out(buf);
      tavrel::CanonicalSmilesSaver saver(out);
      saver.saveMolecule(mol);
      return std::string(buf.data(), buf.size());
   }

   inline void decode(tavrel::ZeltoContext &ctx, const tavrel::Array<char> &cmf, tavrel::Molecule &mol)
   {
      tavrel::BufferScanner scanner(cmf);
      tavrel::CmfLoader loader(ctx.cmf_dict, scanner);
      loader.loadMolecule(mol);
   }
   // Bytes in a molecule fingerprint of the context's layout.
   inline int fingerprintSize(const tavrel::MoleculeFingerprintParameters &p)
   {
      return (p.extra_bits ? 3 : 0) + 8 * (p.ord_size + p.any_size + p.tau_size + p.sim_size);
   }

   // What an index keeps of one structure, as the scan reads it back.
   struct StoredRecord
   {
      bool loaded = false;
      tavrel::Array<char> cmf, xyz;
      std::vector<unsigned char> fingerprint;
      std::string gross;
      int sim_bits = 0;
   };

   // Every text through NavloIndex::prepare on ctx, in order; a text that
   // does not load gives a record with loaded off.
   inline std::vector<StoredRecord> storeAll(tavrel::ZeltoContext &ctx, const std::vector<std::string> &texts)
   {
      std::vector<StoredRecord> res(texts.size());
      tavrel::NavloIndex rec;
      rec.context = &ctx;
      int size = fingerprintSize(ctx.fingerprint_params);
      for (size_t i = 0; i < texts.size(); i++)
      {
         rec.clear();
         tavrel::BufferScanner scanner(texts[i].c_str());
         tavrel::NullOutput out;
         try
         {
            rec.prepare(scanner, out, nullptr);
         }
         catch (const tavrel::Exception &)
         {
            continue;
         }
         StoredRecord &r = res[i];
         r.loaded = true;
         r.cmf.copy(rec.getCmf());
         r.xyz.copy(rec.getXyz());
         r.fingerprint.assign(rec.getFingerprint(), rec.getFingerprint() + size);
         r.gross = rec.getGrossString();
         r.sim_bits = rec.getFpSimilarityBitsCount();
      }
      return res;
   }

   // The index's screen: every bit of the query fingerprint is set in the
   // stored one.
   inline bool screenPasses(const unsigned char *query_fp, const std::vector<unsigned char> &stored)
   {
      for (size_t i = 0; i < stored.size(); i++)
         if ((query_fp[i] & ~stored[i]) != 0)
            return false;
      return true;
   }

   // The screen clauses of a query (navloGetQueryScreenClauses) pass the
   // stored fingerprint.
   inline bool clausesPass(const tavrel::Array<int> &clauses, const std::vector<unsigned char> &stored)
   {
      return tavrel_test::clausesPass(clauses.data(), clauses.size(), stored.data());
   }

   inline void addTautomerRule(tavrel::ZeltoContext &ctx, const std::vector<int> &beg, int beg_arom,
                               const std::vector<int> &end, int end_arom)
   {
      tavrel::TautomerRule *r = new tavrel::TautomerRule();
      for (int e : beg)
         r->beg_elements.push(e);
      for (int e : end)
         r->end_elements.push(e);
      r->beg_aromaticity = beg_arom;
      r->end_aromaticity = end_arom;
      ctx.tautomer_rule_list.add(r);
   }

   // The three rules a configuration usually gives, marked ready: R1
   // hetero..hetero, R2 non-aromatic C..hetero, R3 aromatic C..N,O.
   inline void setUsualTautomerRules(tavrel::ZeltoContext &ctx)
   {
      ctx.tautomer_rule_list.clear();
      addTautomerRule(ctx, {7, 8, 15, 16}, -1, {7, 8, 15, 16}, -1);
      addTautomerRule(ctx, {6}, 0, {7, 8, 15, 16}, -1);
      addTautomerRule(ctx, {6}, 1, {7, 8}, -1);
      ctx.tautomer_rules_ready = true;
   }

   // What the shadow table tells about one stored structure: its gross
   // formula without hydrogen, as tautomer exact search screens by it.
   inline std::string heavyFormula(const std::string &gross)
   {
      tavrel::Array<int> counts;
      tavrel::GrossFormula::fromString(gross.c_str(), counts);
      counts[1] = 0;
      tavrel::Array<char> text;
      tavrel::GrossFormula::toString(counts, text);
      return text.data();
   }

   // Element counts of a formula written as symbols with optional counts,
   // blanks allowed and a trailing charge ignored: our gross formulas and
   // the Hill formulas the reference toolkit writes.
   inline std::map<std::string, int> elementCounts(const std::string &formula)
   {
      std::map<std::string, int> res;
      size_t i = 0;
      while (i < formula.size())
      {
         if (!isupper((unsigned char)formula[i]))
         {
            i++;
            continue;
         }
         std::string sym(1, formula[i++]);
         while (i < formula.size() && islower((unsigned char)formula[i]))
            sym += formula[i++];
         int n = 0;
         bool digits = false;
         while (i < formula.size() && isdigit((unsigned char)formula[i]))
         {
            n = n * 10 + (formula[i++] - '0');
            digits = true;
         }
         res[sym] += digits ? n : 1;
      }
      return res;
   }

   // The records of an SD file, each ending with its "$$$$" line.
   inline std::vector<std::string> sdRecords(const char *file)
   {
      std::ifstream in(dataPath(file));
      std::vector<std::string> res;
      std::string line, cur;
      while (std::getline(in, line))
      {
         cur += line + "\n";
         if (line.compare(0, 4, "$$$$") == 0)
         {
            res.push_back(cur);
            cur.clear();
         }
      }
      return res;
   }
} // namespace navlo_test

#endif
