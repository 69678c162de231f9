/*
 * Supplies reactions as text and shows what an index stores for them. drugLike filters corpus
 * molecules, assemble joins random ones into a reaction SMILES, and automapped adds map numbers to
 * such a text. readReaction turns text into a Reaction, while rsmilesOf and rxnfileOf go the other
 * way. store runs a text through a TekroIndex and copies the results into a StoredReaction, whose
 * fingerprint screenPasses can then test; the index object needs its context set before the first
 * store.
 */
#ifndef ZELTO_TESTS_SEARCH_CORE_TEKRO_TEST_REACTIONS_H
#define ZELTO_TESTS_SEARCH_CORE_TEKRO_TEST_REACTIONS_H

// Reactions for the reaction engine and record tests: hand-written mapped
// ones, reactions assembled from the drug-like corpus, the records an index
// keeps of them, and reading and writing helpers.

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/molecule.h"
#include "molecule/smiles/canonical_smiles_saver.h"
#include "molecule/smiles/smiles_loader.h"
#include "navlo_test_corpus.h"
#include "reaction/reaction.h"
#include "reaction/reaction_auto_loader.h"
#include "reaction/reaction_automapper.h"
#include "reaction/reaction_smiles_loader.h"
#include "reaction/reaction_smiles_saver.h"
#include "reaction/rxnfile_saver.h"
#include "search_core/tekro_index.h"
#include "search_core/zelto_context.h"

namespace tekro_test
{
   using navlo_test::configure;
   using navlo_test::dataPath;

   // Role values for calls on a reaction, not indices into Assembled::roles, which has its own
   // order.
   const int R = tavrel::BaseReaction::ROLE_REACTANT;
   const int P = tavrel::BaseReaction::ROLE_PRODUCT;
   const int C = tavrel::BaseReaction::ROLE_CATALYST;

   // Mapped textbook reactions, unmapped spectators included.
   inline const std::vector<std::string> &mappedReactions()
   {
      // Built at the first call and kept until the program ends, so the returned reference stays
      // valid.
      static const std::vector<std::string> list = {
          // Fischer esterification
          "[CH3:1][C:2](=[O:3])[OH:4].[CH3:5][CH2:6][OH:7]>>[CH3:1][C:2](=[O:3])[O:7][CH2:6][CH3:5].[OH2:4]",
          // amide coupling with a coupling agent as catalyst
          "[cH:1]1[cH:2][cH:3][cH:4][cH:5][c:6]1[C:7](=[O:8])[OH:9].[NH2:10][CH2:11][CH3:12]>"
          "C(=NC1CCCCC1)=NC1CCCCC1>[cH:1]1[cH:2][cH:3][cH:4][cH:5][c:6]1[C:7](=[O:8])[NH:10][CH2:11][CH3:12]",
          // SN2
          "[CH3:1][CH2:2][Br:3].[OH-:4]>>[CH3:1][CH2:2][OH:4].[Br-:3]",
          // Diels-Alder
          "[CH2:1]=[CH:2][CH:3]=[CH2:4].[CH2:5]=[CH:6][C:7]#[N:8]>>[CH2:1]1[CH:2]=[CH:3][CH2:4][CH2:5][CH:6]1[C:7]#[N:8]",
          // reduction, partly mapped
          "[CH3:1][C:2](=[O:3])c1ccccc1>>[CH3:1][CH:2]([OH:3])c1ccccc1",
      };
      return list;
   }

   // Takes the length from the array, so binary data such as a CRF record keeps its zero bytes.
   inline std::string textOf(const tavrel::Array<char> &buf)
   {
      return std::string(buf.data(), buf.size());
   }

   // Any reaction format.
   inline void readReaction(const std::string &text, tavrel::Reaction &rxn)
   {
      tavrel::BufferScanner scanner(text.data(), (int)text.size());
      tavrel::ReactionAutoLoader loader(scanner);
      loader.loadReaction(rxn);
   }

   inline std::string rsmilesOf(tavrel::Reaction &rxn)
   {
      tavrel::Array<char> buf;
      tavrel::ArrayOutput out(buf);
      tavrel::RSmilesSaver saver(out);
      saver.saveReaction(rxn);
      return textOf(buf);
   }

   // Leaves out the date, so that saving the same reaction at another time does not change the
   // text.
   inline std::string rxnfileOf(tavrel::Reaction &rxn)
   {
      tavrel::Array<char> buf;
      tavrel::ArrayOutput out(buf);
      tavrel::RxnfileSaver saver(out);
      saver.skip_date = true;
      saver.saveReaction(rxn);
      return textOf(buf);
   }

   // Accepts whatever format readReaction does and throws when the text does not load.
   inline std::string rxnfileOf(const std::string &text)
   {
      tavrel::Reaction rxn;
      readReaction(text, rxn);
      return rxnfileOf(rxn);
   }

   // Single-component molecules of drug_like.smi with at most max_atoms
   // atoms, as SMILES.
   inline std::vector<std::string> drugLike(int max_atoms = 1000)
   {
      std::ifstream in(dataPath("drug_like.smi"));
      std::vector<std::string> res;
      std::string line;
      while (std::getline(in, line))
      {
         // Cuts off whatever follows the first tab or blank; without either, find_first_of gives
         // npos and the whole line is taken.
         std::string smiles = line.substr(0, line.find_first_of("\t "));
         // A dot separates molecules in a reaction text, so a corpus entry with its own dot would
         // upset the count of molecules per role.
         if (smiles.empty() || smiles.find('.') != std::string::npos)
            continue;
         tavrel::Molecule mol;
         tavrel::BufferScanner scanner(smiles.c_str());
         tavrel::SmilesLoader loader(scanner);
         try
         {
            loader.loadMolecule(mol);
         }
         catch (const tavrel::Exception &)
         {
            continue;
         }
         if (mol.vertexCount() <= max_atoms)
            res.push_back(smiles);
      }
      return res;
   }

   // A reaction of random corpus molecules: 1-3 reactants, 1-2 products,
   // now and then a catalyst, given as "r1.r2>c>p1" with the corpus indices
   // of each role.
   struct Assembled
   {
      std::string text;
      // Indices into the list given to assemble, in the order the molecules appear within the
      // role.
      std::vector<int> roles[3]; // reactants, products, catalysts
   };

   // mols must not be empty, because its size is the divisor of the random draw. The same molecule
   // may be drawn twice, also on both sides.
   inline Assembled assemble(const std::vector<std::string> &mols, std::mt19937 &rng)
   {
      Assembled a;
      // Braced initializers are evaluated from left to right, so the draws come in a fixed order
      // and a seed gives the same reactions again. A catalyst is added in about one case of five.
      int n[3] = {1 + (int)(rng() % 3), 1 + (int)(rng() % 2), rng() % 5 == 0 ? 1 : 0};
      std::string part[3];
      for (int r = 0; r < 3; r++)
         for (int k = 0; k < n[r]; k++)
         {
            int m = rng() % mols.size();
            a.roles[r].push_back(m);
            part[r] += (k ? "." : "") + mols[m];
         }
      // The text puts catalysts between reactants and products, hence part[2] in the middle.
      // Counts of 2, 1 and 0 give "a.b>>c".
      a.text = part[0] + ">" + part[2] + ">" + part[1];
      return a;
   }

   // The text of the reaction after automap (mode "discard"), or empty when
   // the mapper gives up.
   inline std::string automapped(const std::string &text)
   {
      tavrel::Reaction rxn;
      // Outside the try block: a text that does not load throws to the caller, and just a failure
      // of the mapper gives the empty string.
      readReaction(text, rxn);
      try
      {
         tavrel::ReactionAutomapper mapper(rxn);
         mapper.automap(tavrel::ReactionAutomapper::MAP_DISCARD);
      }
      catch (const tavrel::Exception &)
      {
         return "";
      }
      return rsmilesOf(rxn);
   }

   // What an index keeps of one reaction.
   struct StoredReaction
   {
      bool loaded = false;
      // Raw bytes held in a string, not readable text.
      std::string crf;
      std::vector<unsigned char> fingerprint;
      int hash = 0;
   };

   // rec.context must be set by the caller. rec is cleared first, so one object can serve many
   // texts. When prepare throws, the record comes back with loaded off and the other fields empty.
   inline StoredReaction store(tavrel::TekroIndex &rec, const std::string &text, tavrel::OsLock *lock = nullptr)
   {
      StoredReaction r;
      rec.clear();
      tavrel::BufferScanner scanner(text.data(), (int)text.size());
      tavrel::NullOutput out;
      try
      {
         rec.prepare(scanner, out, lock);
      }
      catch (const tavrel::Exception &)
      {
         return r;
      }
      r.loaded = true;
      r.crf = textOf(rec.getCrf());
      // Copies the bytes out of rec, which is cleared again for the next reaction.
      r.fingerprint.assign(rec.getFingerprint(), rec.getFingerprint() + rec.getFingerprintLength());
      r.hash = rec.getHash();
      return r;
   }

   // Record i belongs to texts[i], as a text that fails still adds its record.
   inline std::vector<StoredReaction> storeAll(tavrel::ZeltoContext &ctx, const std::vector<std::string> &texts)
   {
      tavrel::TekroIndex rec;
      rec.context = &ctx;
      std::vector<StoredReaction> res;
      for (const std::string &t : texts)
         res.push_back(store(rec, t));
      return res;
   }

   // The index's substructure screen on the stored screening bytes.
   inline bool screenPasses(const unsigned char *query_fp, const std::vector<unsigned char> &stored, int screening)
   {
      // Compares the first screening bytes, so stored must hold at least that many; the empty
      // fingerprint of a record that did not load does not qualify. A query byte 0x05 against a
      // stored 0x04 leaves 0x01 and fails.
      for (int i = 0; i < screening; i++)
         if ((query_fp[i] & ~stored[i]) != 0)
            return false;
      return true;
   }

   // The canonical form does not depend on the order of atoms, so two molecules can be compared as
   // strings.
   inline std::string canonical(tavrel::Molecule &mol)
   {
      tavrel::Array<char> buf;
      tavrel::ArrayOutput out(buf);
      tavrel::CanonicalSmilesSaver saver(out);
      saver.saveMolecule(mol);
      return textOf(buf);
   }
} // namespace tekro_test

#endif
