/*
 * Supplies the common-subgraph search of the base class with chemical comparisons, by handing its
 * atom and bond callbacks on to MoleculeExactMatcher.
 */
#include "molecule/matching/max_common_submolecule.h"

#include "molecule/base_molecule.h"
#include "molecule/matching/molecule_exact_matcher.h"

namespace tavrel
{
   MaxCommonSubmolecule::MaxCommonSubmolecule(BaseMolecule &submol, BaseMolecule &supermol)
       : MaxCommonSubgraph(submol, supermol)
   {
      // Both callbacks are static, so the condition bits reach them through userdata and not
      // through the object.
      cb_vertex_condition = matchAtoms;
      cb_edge_condition = matchBonds;
   }

   int MaxCommonSubmolecule::_flags(void *userdata)
   {
      if (userdata == nullptr)
         return MoleculeExactMatcher::MATCH_ELE;
      int flags = *(int *)userdata;
      // The unsigned cast lets one comparison refuse both ends: -1 turns into the largest unsigned
      // value and throws, while 0 passes and means no condition bits.
      if ((unsigned)flags > (unsigned)MoleculeExactMatcher::MATCH_ALL)
         throw MaxCommonSubgraph::Error("Wrong userdata...need correct flag");
      return flags;
   }

   bool MaxCommonSubmolecule::matchAtoms(Graph &g1, Graph &g2, const int * /*core_sub*/, int sub_idx,
                                         int super_idx, void *userdata)
   {
      int flags = _flags(userdata);
      return MoleculeExactMatcher::matchAtoms((BaseMolecule &)g1, (BaseMolecule &)g2, sub_idx, super_idx, flags);
   }

   bool MaxCommonSubmolecule::matchBonds(Graph &g1, Graph &g2, int i, int j, void *userdata)
   {
      int flags = _flags(userdata);
      return MoleculeExactMatcher::matchBonds((BaseMolecule &)g1, (BaseMolecule &)g2, i, j, flags);
   }
} // namespace tavrel
