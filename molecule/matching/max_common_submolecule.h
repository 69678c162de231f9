#ifndef TAVREL_MOLECULE_MATCHING_MAX_COMMON_SUBMOLECULE_H
#define TAVREL_MOLECULE_MATCHING_MAX_COMMON_SUBMOLECULE_H

#include "graph/max_common_subgraph.h"

namespace tavrel
{
   class BaseMolecule;

   // Maximum common substructure of two molecules with the exact matcher's
   // atom and bond comparisons. The user data, when set, points to an int of
   // MoleculeExactMatcher condition bits (null: MATCH_ELE).
   class MaxCommonSubmolecule : public MaxCommonSubgraph
   {
   public:
      MaxCommonSubmolecule(BaseMolecule &submol, BaseMolecule &supermol);

      static bool matchAtoms(Graph &g1, Graph &g2, const int *core_sub, int sub_idx, int super_idx,
                             void *userdata);
      static bool matchBonds(Graph &g1, Graph &g2, int i, int j, void *userdata);

   protected:
      static int _flags(void *userdata);
   };
} // namespace tavrel

#endif
