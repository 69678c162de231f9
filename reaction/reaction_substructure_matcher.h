#ifndef TAVREL_REACTION_REACTION_SUBSTRUCTURE_MATCHER_H
#define TAVREL_REACTION_REACTION_SUBSTRUCTURE_MATCHER_H

#include "molecule/matching/molecule_substructure_matcher.h"
#include "reaction/base_reaction_substructure_matcher.h"

namespace tavrel
{

class QueryReaction;

// Reaction substructure search: query atoms and bonds are evaluated by their
// constraint trees, bonds also by their reacting-centre marks, atoms marked
// for exact change by the changes around them. With smarts_aam_check the
// query's map numbers only group atoms into classes (reaction SMARTS).
//
// The query given to setQuery must be a QueryReaction.
class ReactionSubstructureMatcher : public BaseReactionSubstructureMatcher
{
public:
   DECL_ERROR;

   explicit ReactionSubstructureMatcher(Reaction &target);
   ~ReactionSubstructureMatcher();

   bool smarts_aam_check;

protected:
   bool _checkAAM() override;

   static bool _match_atoms(BaseReaction &query, Reaction &target, int query_mol, int query_atom, int target_mol,
                            int target_atom, void *context);
   static bool _match_bonds(BaseReaction &query, Reaction &target, int query_mol, int query_bond, int target_mol,
                            int target_bond, AromaticityMatcher *am, void *context);
   static void _remove_atom(BaseMolecule &query_mol, int query_atom, AromaticityMatcher *am);
   static void _add_bond(BaseMolecule &query_mol, Molecule &target_mol, int query_bond, int target_bond,
                         AromaticityMatcher *am);
   static bool _prepare_ee(EmbeddingEnumerator &ee, BaseMolecule &query_mol, Molecule &target_mol, void *context);

   // Whether the bond marks w of a target bond satisfy the query mark v.
   static bool _matchReactingCenters(int v, int w);
   // The changes around a target atom against those of an exact-change
   // query atom.
   static bool _matchExactChange(QueryReaction &query, Reaction &target, int query_mol, int query_atom, int target_mol,
                                 int target_atom);

   // The recursive-fragment cache of one pair of query and target molecule:
   // answers on one target molecule are never given for another one.
   MoleculeSubstructureMatcher::FragmentMatchCache &_fragmentCache(int query_mol, int target_mol);

   using FragmentCaches = ObjArray<MoleculeSubstructureMatcher::FragmentMatchCache>;
   // indexed by query slot * target end + target slot
   TAVREL_POOL_MEMBER(FragmentCaches, _fmcaches);
};

} // namespace tavrel

#endif
