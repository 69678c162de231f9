#ifndef TAVREL_REACTION_RSUBSTRUCTURE_MCS_H
#define TAVREL_REACTION_RSUBSTRUCTURE_MCS_H

#include "foundation/array.h"
#include "foundation/auto_ptr.h"
#include "foundation/obj_array.h"
#include "foundation/reusable_obj.h"
#include "foundation/reusable_obj_array.h"
#include "graph/max_common_subgraph.h"

namespace tavrel
{

class BaseMolecule;
class BaseReaction;
class EmbeddingEnumerator;
class ReactionAutomapper;

// Matches two molecules of one reaction (as a rule a reactant and a
// product) for the automapper: a full embedding of the smaller into the
// larger under reacting-centre aware conditions, or a maximum common
// substructure whose symmetric variants are scored. Maps are always indexed
// by the atoms of the first molecule and hold atoms of the second.
//
// The smaller molecule is searched through a copy whose atoms are ordered
// for the embedding search; maps are translated on the way in and out.
class RSubstructureMcs : public SubstructureMcs
{
public:
   enum
   {
      CONDITION_NONE = 0x00,
      CONDITION_CHARGES = 0x01,
      CONDITION_VALENCE = 0x02,
      CONDITION_RADICALS = 0x04,
      CONDITION_ISOTOPES = 0x08,
      CONDITION_ALL = 0x0F
   };

   enum
   {
      MAX_EXACT_ITERATIONS = 50000,
      // symmetric variants of one common substructure that are scored
      MAX_AUTOMORPHISMS = 10000
   };

   // Only a context for the condition callbacks: no graphs.
   RSubstructureMcs(BaseReaction &reaction, const ReactionAutomapper &context);
   // Two molecules given directly; atom and simple bond conditions set, the
   // caller sets userdata.
   RSubstructureMcs(BaseReaction &reaction, BaseMolecule &first, BaseMolecule &second,
                    const ReactionAutomapper &context);
   // Two molecule slots of the reaction; the conditions are left to the caller.
   RSubstructureMcs(BaseReaction &reaction, int first_slot, int second_slot, const ReactionAutomapper &context);
   ~RSubstructureMcs() override;

   RSubstructureMcs(const RSubstructureMcs &) = delete;
   RSubstructureMcs &operator=(const RSubstructureMcs &) = delete;

   void setUpFlags(const ReactionAutomapper &context);

   bool searchSubstructure(Array<int> *map) override;

   // Four embedding attempts (strict and relaxed bonds, restricted and full
   // input); the best one of more than one atom wins.
   bool searchSubstructureReact(BaseMolecule &init_rmol, const Array<int> *in_map, Array<int> *out_map);
   bool searchMaxCommonSubReact(const Array<int> *in_map, Array<int> *out_map);

   // Marks of a bond pair of the two graphs, given in either order:
   // rc_first belongs to the first molecule's bond, rc_second to the second's.
   void getReactingCenters(Graph &mol1, Graph &mol2, int bond1, int bond2, int &rc_first, int &rc_second) const;

   static bool atomConditionReact(Graph &g1, Graph &g2, const int *core_sub, int atom1, int atom2, void *context);
   static bool bondConditionReact(Graph &g1, Graph &g2, int bond1, int bond2, void *context);
   static bool bondConditionReactStrict(Graph &g1, Graph &g2, int bond1, int bond2, void *context);
   static bool bondConditionReactSimple(Graph &g1, Graph &g2, int bond1, int bond2, void *context);
   static int cbMcsSolutionTerm(Array<int> &a, Array<int> &b, void *context);

   static bool _matchAtoms(BaseMolecule &mol1, BaseMolecule &mol2, int atom1, int atom2, int conditions);

   int atom_conditions;

   // The variants found by the last _selectBestAutomorphism.
   ObjArray<Array<int>> _automorphisms;

protected:
   const ReactionAutomapper *_automapper;
   BaseReaction *_hostReaction;
   int _firstMolecule;
   int _secondMolecule;

   AutoPtr<BaseMolecule> _transposedSub;
   Array<int> _toTransposed;
   Array<int> _fromTransposed;
   Array<int> _transposedBondSource;

   void _createQueryTransposition();
   void _transposeInputMap(const Array<int> *input, Array<int> &output) const;
   void _detransposeOutputMap(Array<int> *map) const;
   // Bond of the given sub molecule for a bond of the search copy.
   int _sourceBond(Graph &graph, int bond) const;
   int _markOf(int slot, int bond) const;

   // The first molecule becomes an aromatized copy of the intact one.
   void _replaceFirstMolecule(BaseMolecule &intact);
   int _searchSubstructure(EmbeddingEnumerator &emb_enum, const Array<int> *in_map, Array<int> *out_map);
   bool _hasCancellation() const;

   void _selectBestAutomorphism(Array<int> *map);
   int _scoreSolution(BaseMolecule &first, BaseMolecule &second, const Array<int> &map);
   static bool _cbAutomorphism(Graph &graph, const Array<int> &mapping, const void *context);

   static int _countMadeOrBroken(RSubstructureMcs &self, Array<int> &solution);
   static RSubstructureMcs &_context(void *context, const char *what);
};

// The atoms and bonds of a reaction that the present map numbers pair
// between reactants and products. Atoms and bonds get global ids: the
// index within the molecule plus the vertex (edge) ends of all slots
// before it. Built from the numbers of the moment, never updated.
class ReactionMapMatchingData
{
public:
   explicit ReactionMapMatchingData(BaseReaction &reaction);

   ReactionMapMatchingData(const ReactionMapMatchingData &) = delete;
   ReactionMapMatchingData &operator=(const ReactionMapMatchingData &) = delete;

   void createAtomMatchingData();
   void createBondMatchingData();

   // The atoms (bonds) of slot t linked with atom a (bond i) of slot s,
   // appended to the emptied list; true when there is at least one.
   bool getAtomMap(int s, int t, int atom, Array<int> *list);
   bool getBondMap(int s, int t, int bond, Array<int> *list);

   // Slots of the other role: products for a reactant, reactants for
   // anything else; -1 as previous starts from the beginning.
   int nextMap(int slot, int prev);
   int nextAtomMap(int slot, int prev, int atom);
   int nextBondMap(int slot, int prev, int bond);
   int endMap();
   int endAtomMap();
   int endBondMap();

private:
   BaseReaction &_reaction;

   TAVREL_POOL_MEMBER(ReusableObjArray<Array<int>>, _atomLinks);
   TAVREL_POOL_MEMBER(ReusableObjArray<Array<int>>, _bondLinks);
   // per slot (and one past the end) the first global atom and bond id
   TAVREL_POOL_MEMBER(Array<int>, _vertexOffsets);
   TAVREL_POOL_MEMBER(Array<int>, _edgeOffsets);
   TAVREL_POOL_MEMBER(Array<int>, _listU);
   TAVREL_POOL_MEMBER(Array<int>, _listW);
   TAVREL_POOL_MEMBER(Array<int>, _roles);

   void _computeOffsets();
   bool _getMap(ReusableObjArray<Array<int>> &links, const Array<int> &offsets, int s, int t, int index,
                Array<int> *list);
};

} // namespace tavrel

#endif
