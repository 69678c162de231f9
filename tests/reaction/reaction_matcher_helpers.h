#ifndef TAVREL_TESTS_REACTION_REACTION_MATCHER_HELPERS_H
#define TAVREL_TESTS_REACTION_REACTION_MATCHER_HELPERS_H

// Reactions for the matcher tests, read and prepared as the reaction search
// engines prepare them: queries reordered for substructure search and, unless
// given as SMARTS, aromatized; targets aromatized.

#include <string>

#include "foundation/scanner.h"
#include "reaction/query_reaction.h"
#include "reaction/reaction.h"
#include "reaction/reaction_smiles_loader.h"

namespace tavrel_test
{
   inline void readQueryReaction(const std::string &text, tavrel::QueryReaction &rxn, bool smarts)
   {
      tavrel::BufferScanner scanner(text.data(), (int)text.size());
      tavrel::RSmilesLoader loader(scanner);
      loader.smarts_mode = smarts;
      loader.loadQueryReaction(rxn);
   }

   inline void prepareQueryReaction(const std::string &text, tavrel::QueryReaction &rxn, bool smarts = false)
   {
      tavrel::QueryReaction raw;
      readQueryReaction(text, raw, smarts);
      rxn.makeTransposedForSubstructure(raw);
      if (!smarts)
         rxn.aromatize();
   }

   // Read as written, not aromatized.
   inline void readReaction(const std::string &text, tavrel::Reaction &rxn)
   {
      tavrel::BufferScanner scanner(text.data(), (int)text.size());
      tavrel::RSmilesLoader loader(scanner);
      loader.loadReaction(rxn);
   }

   inline void prepareReaction(const std::string &text, tavrel::Reaction &rxn)
   {
      readReaction(text, rxn);
      rxn.aromatize();
   }
} // namespace tavrel_test

#endif
