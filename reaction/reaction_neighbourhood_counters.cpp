#include "reaction/reaction_neighbourhood_counters.h"

#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "reaction/query_reaction.h"
#include "reaction/reaction.h"

namespace tavrel
{

// Records are resized, not cleared, so that their arrays keep their buffers
// from one reaction to the next.

void ReactionAtomNeighbourhoodCounters::calculate(QueryReaction &reaction)
{
   _counters.resize(reaction.end());
   for (int i = reaction.begin(); i != reaction.end(); i = reaction.next(i))
      _counters[i].calculate(reaction.getQueryMolecule(i));
}

void ReactionAtomNeighbourhoodCounters::calculate(Reaction &reaction)
{
   _counters.resize(reaction.end());
   for (int i = reaction.begin(); i != reaction.end(); i = reaction.next(i))
      _counters[i].calculate(reaction.getMolecule(i));
}

const MoleculeAtomNeighbourhoodCounters &ReactionAtomNeighbourhoodCounters::getCounters(int idx) const
{
   return _counters[idx];
}

} // namespace tavrel
