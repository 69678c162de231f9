#ifndef TAVREL_MOLECULE_MATCHING_MOLECULE_AROM_MATCH_H
#define TAVREL_MOLECULE_MATCHING_MOLECULE_AROM_MATCH_H

#include "foundation/array.h"
#include "foundation/auto_ptr.h"
#include "foundation/exception.h"
#include "foundation/reusable_obj.h"
#include "molecule/molecule.h"

namespace tavrel
{

class BaseMolecule;
class QueryMolecule;

// Lets a query bond that asks for a single or a double order, and may lie on
// a ring the query leaves open to aromaticity, match an aromatic target bond,
// but only when the matched part of the target has one Kekule structure in
// which every such bond of the embedding has its asked order.
//
// The search keeps the matcher in step with its partial embedding: a query
// bond is fixed aromatic or non-aromatic when it enters the embedding and
// freed when one of its atoms leaves it; match() decides a complete
// embedding. One matcher serves one search run.
class AromaticityMatcher
{
public:
   DECL_ERROR;

   AromaticityMatcher(QueryMolecule &query, BaseMolecule &molecule);
   ~AromaticityMatcher();

   AromaticityMatcher(const AromaticityMatcher &) = delete;
   AromaticityMatcher &operator=(const AromaticityMatcher &) = delete;

   // Some bond of the query (or of one of its R-group fragments) may meet an
   // aromatic bond while asking for single or double order.
   static bool isNecessary(QueryMolecule &query);

   // Follows bonds added to the query; known bonds keep their state.
   void validateQuery();

   bool canFixQueryBond(int query_edge_idx, bool aromatic);
   void fixQueryBond(int query_edge_idx, bool aromatic);
   void unfixQueryBond(int query_edge_idx);
   void unfixNeighbourQueryBond(int query_atom_idx);

   // core_sub: per query atom its target atom (negative: unmapped);
   // core_super: per target atom its query atom. False rejects the
   // embedding.
   bool match(const int *core_sub, const int *core_super);

protected:
   enum
   {
      _FREE = 0,
      _AROMATIC = 1,
      _NON_AROMATIC = 2
   };

   QueryMolecule &_query;
   BaseMolecule &_base;

   TAVREL_POOL_MEMBER(Array<int>, _matching_edges_state);

   // The copy of the matched part: a pooled Molecule for a Molecule target,
   // else an empty molecule of the target's class.
   TAVREL_POOL_MEMBER(Molecule, _molecule_copy);
   AutoPtr<BaseMolecule> _query_copy;
   BaseMolecule *_submolecule;
};

} // namespace tavrel

#endif
