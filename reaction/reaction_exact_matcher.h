#ifndef TAVREL_REACTION_REACTION_EXACT_MATCHER_H
#define TAVREL_REACTION_REACTION_EXACT_MATCHER_H

#include "reaction/base_reaction_substructure_matcher.h"

namespace tavrel
{

// Whether two reactions are the same under the condition bits: the same
// number of reactants, products and catalysts, and every reactant and
// product equal, atom for atom and bond for bond (terminal hydrogens aside),
// to a different target molecule of its role; catalysts equal one to one as
// whole molecules. Map numbers must be consistent across the reaction.
class ReactionExactMatcher : public BaseReactionSubstructureMatcher
{
public:
   DECL_ERROR;

   // The molecule bits (MATCH_ELE, MATCH_MAS, MATCH_STE, ...) are those of
   // MoleculeExactMatcher.
   enum
   {
      MATCH_AAM = 0x100, // mapped atoms only onto mapped atoms, unmapped onto unmapped
      MATCH_RCT = 0x200  // equal reacting-centre marks of bonds
   };

   ReactionExactMatcher(Reaction &query, Reaction &target);

   int match_flags;

   Reaction &query_reaction;
   Reaction &target_reaction;

protected:
   static bool _prepare(BaseReaction &query, Reaction &target, void *context);
   static bool _prepare_ee(EmbeddingEnumerator &ee, BaseMolecule &query_mol, Molecule &target_mol, void *context);
   static bool _match_atoms(BaseReaction &query, Reaction &target, int query_mol, int query_atom, int target_mol,
                            int target_atom, void *context);
   static bool _match_bonds(BaseReaction &query, Reaction &target, int query_mol, int query_bond, int target_mol,
                            int target_bond, AromaticityMatcher *am, void *context);

   static bool _catalystsPair(Reaction &query, Reaction &target, int flags);
};

} // namespace tavrel

#endif
