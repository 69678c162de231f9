#ifndef TAVREL_MOLECULE_MATCHING_MOLECULE_EXACT_MATCHER_H
#define TAVREL_MOLECULE_MATCHING_MOLECULE_EXACT_MATCHER_H

#include "foundation/exception.h"
#include "foundation/obj.h"
#include "graph/embedding_enumerator.h"
#include "graph/graph_decomposer.h"

namespace tavrel
{
   class BaseMolecule;
   class Graph;

   // Decides whether a query and a target are the same structure under a set
   // of condition bits. One matcher serves one query, one target and one find.
   class MoleculeExactMatcher
   {
   public:
      DECL_ERROR;

      enum
      {
         MATCH_ELE = 1, // charges, valences, radicals, query aromaticity, bond orders
         MATCH_MAS = 2, // isotopes; isotopic terminal hydrogens take part
         MATCH_STE = 4, // stereocentre types and configurations
         MATCH_FRA = 8, // the whole structure, not a subset of its components
         MATCH_ALL = 15,
         MATCH_3D = 16 // coordinates within rms_limit
      };

      MoleculeExactMatcher(BaseMolecule &query, BaseMolecule &target);

      MoleculeExactMatcher(const MoleculeExactMatcher &) = delete;
      MoleculeExactMatcher &operator=(const MoleculeExactMatcher &) = delete;

      int match_flags;
      // bound on the RMS deviation of the mapped atoms under MATCH_3D
      float rms_limit;

      bool find();

      const int *getQueryMapping();

      bool needCoords();

      static bool matchAtoms(BaseMolecule &query, BaseMolecule &target, int sub_idx, int super_idx, int flags);
      static bool matchBonds(BaseMolecule &query, BaseMolecule &target, int sub_idx, int super_idx, int flags);
      // A terminal hydrogen that takes no part in the match under the flags.
      static bool isIgnoredHydrogen(BaseMolecule &mol, int atom, int flags);

      // Words (no matter the case) act left to right: NONE, ELE, MAS, STE,
      // FRA, ALL set their bits, the same word after '-' clears them, a number
      // sets MATCH_3D and the limit. An empty text means MATCH_ALL.
      static void parseConditions(const char *conditions, int &flags, float &rms_ratio);

   protected:
      struct _MatchToken
      {
         const char *t_text;
         int t_flag;

         bool compare(const char *text) const;
      };

      static const _MatchToken token_list[];

      static bool _matchAtoms(Graph &subgraph, Graph &supergraph, const int *core_sub, int sub_idx, int super_idx,
                              void *userdata);
      static bool _matchBonds(Graph &subgraph, Graph &supergraph, int sub_idx, int super_idx, void *userdata);
      static int _embedding(Graph &subgraph, Graph &supergraph, int *core1, int *core2, void *userdata);

      void _collectConnectedComponentsInfo();

      BaseMolecule &_query;
      BaseMolecule &_target;
      EmbeddingEnumerator _ee;
      Obj<GraphDecomposer> _query_decomposer;
      Obj<GraphDecomposer> _target_decomposer;
   };
} // namespace tavrel

#endif
