#ifndef TAVREL_REACTION_REACTION_NEIGHBOURHOOD_COUNTERS_H
#define TAVREL_REACTION_REACTION_NEIGHBOURHOOD_COUNTERS_H

#include "foundation/obj_array.h"
#include "molecule/matching/molecule_atom_neighbourhood_counters.h"

namespace tavrel
{

class QueryReaction;
class Reaction;

// The atom neighbourhood counters of every molecule of a reaction, by slot.
class ReactionAtomNeighbourhoodCounters
{
public:
   void calculate(QueryReaction &reaction);
   void calculate(Reaction &reaction);

   const MoleculeAtomNeighbourhoodCounters &getCounters(int idx) const;

protected:
   // one record per slot up to the reaction's end; holes keep stale records
   ObjArray<MoleculeAtomNeighbourhoodCounters> _counters;
};

} // namespace tavrel

#endif
