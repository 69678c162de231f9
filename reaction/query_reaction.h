#ifndef TAVREL_REACTION_QUERY_REACTION_H
#define TAVREL_REACTION_QUERY_REACTION_H

#include "reaction/base_reaction.h"

namespace tavrel
{

class QueryMolecule;

// A reaction query: its molecules are query molecules, and every atom has
// two more marks, the exact-change mark and the flag that its map number
// is to be ignored by the reaction-SMARTS map check.
class QueryReaction : public BaseReaction
{
public:
   QueryReaction();
   ~QueryReaction() override;

   BaseReaction *neu() override;
   void clear() override;
   bool aromatize() override;
   // Queries are never dearomatized: always fails.
   bool dearomatize() override;
   QueryReaction &asQueryReaction() override;
   bool isQueryReaction() override;

   QueryMolecule &getQueryMolecule(int slot);

   Array<int> &getExactChangeArray(int slot);
   Array<int> &getIgnorableAAMArray(int slot);
   int getExactChange(int slot, int atom);
   int getIgnorableAAM(int slot, int atom);

   void optimize();

   // This query becomes a copy of other with the atoms of every molecule in
   // substructure-search order: pseudo-atoms, then atoms with reaction data,
   // then rare elements before common ones, then more neighbours first.
   void makeTransposedForSubstructure(QueryReaction &other);

protected:
   struct _SortingContext
   {
      BaseMolecule &mol;
      const Array<int> &weights;
   };

   int _addBaseMolecule(int role) override;
   void _addedBaseMolecule(int slot, int role, BaseMolecule &mol) override;
   void _clone(BaseReaction &other, int slot, int other_slot, ObjArray<Array<int>> *mappings) override;

   // The atom indices of one molecule in search order.
   void _transposeMoleculeForSubstructure(int slot, Array<int> &transposition);
   static int _compare(int &i1, int &i2, void *context);

   ObjArray<Array<int>> _exactChanges;
   ObjArray<Array<int>> _ignorableAAM;
};

} // namespace tavrel

#endif
