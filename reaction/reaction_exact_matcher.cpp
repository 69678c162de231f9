/*
 * Decides whether two reactions are equal by setting up the base substructure matcher so that an
 * embedding can only be a full correspondence. The constructor installs four static callbacks with
 * the matcher itself as their context, and match_flags steers all of them. One callback rejects on
 * the counts per role and pairs the catalysts, one demands equal sizes of each pair of molecules,
 * and two judge single atoms and bonds. The flags are read inside the callbacks, so they may be
 * set after construction but must be in place before the search.
 */
#include "reaction/reaction_exact_matcher.h"

#include <algorithm>

#include "foundation/reusable_obj.h"
#include "graph/subgraph_hash.h"
#include "molecule/matching/molecule_exact_matcher.h"
#include "molecule/molecule.h"
#include "reaction/reaction.h"

namespace tavrel
{

IMPL_ERROR(ReactionExactMatcher, "reaction exact matcher")

ReactionExactMatcher::ReactionExactMatcher(Reaction &query_, Reaction &target_)
    : BaseReactionSubstructureMatcher(target_), match_flags(-1), query_reaction(query_), target_reaction(target_)
{
   // The initial match_flags of -1 has every bit set, so an untouched matcher compares under all
   // conditions, MATCH_AAM and MATCH_RCT included.
   setQuery(query_);
   // The callbacks are static and reach match_flags only by casting this pointer back, so it must
   // point to the matcher that runs the search.
   context = this;
   match_atoms = _match_atoms;
   match_bonds = _match_bonds;
   prepare = _prepare;
   prepare_ee = _prepare_ee;
}

bool ReactionExactMatcher::_prepare(BaseReaction &query_, Reaction &target_, void *context_)
{
   ReactionExactMatcher &self = *(ReactionExactMatcher *)context_;

   // Per role: a total alone would let a catalyst stand in for a reactant.
   if (query_.reactantCount() != target_.reactantCount() || query_.productCount() != target_.productCount() ||
       query_.catalystCount() != target_.catalystCount())
      return false;

   // Derived here and not in the constructor, because the caller may change match_flags in
   // between.
   self.stereo_check = (self.match_flags & MoleculeExactMatcher::MATCH_STE) != 0;
   return _catalystsPair(query_.asReaction(), target_, self.match_flags);
}

namespace
{
   int _elementCode(Graph &graph, int vertex, void *)
   {
      return ((BaseMolecule &)graph).getAtomNumber(vertex);
   }

   // Molecules that are equal under any condition bits have equal keys: the
   // hydrogen-free skeleton with its elements, which every condition compares.
   int _skeletonKey(Molecule &mol, Array<int> &vertices, Array<int> &edges)
   {
      // The caller lends both arrays, so their buffers serve one molecule after another; earlier
      // contents are dropped here.
      vertices.clear();
      edges.clear();
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         if (mol.getAtomNumber(v) != 1)
            vertices.push(v);
      // A molecule of hydrogens alone has no skeleton and gets key 0. Should a real hash also be
      // 0, the two only go on to the full comparison, which costs time but not correctness.
      if (vertices.size() == 0)
         return 0;
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
      {
         // A bond is kept only if both its ends are, since the hash must not get an edge whose
         // atom is absent from the vertex list.
         const Edge &edge = mol.getEdge(e);
         if (mol.getAtomNumber(edge.begin) != 1 && mol.getAtomNumber(edge.end) != 1)
            edges.push(e);
      }
      SubgraphHash hash(mol);
      hash.cb_vertex_code = _elementCode;
      return hash.getHash(vertices, edges);
   }
} // namespace

// Catalysts are compared as whole molecules under the molecule bits; they
// carry no map numbers to keep consistent, and the index's reaction hash
// sees their skeletons, so a catalyst-only difference must refuse here too.
// Exact equality is an equivalence, so taking the first equal unused target
// catalyst never blocks a pairing another choice would have allowed; the
// keys keep the full comparisons to the likely pairs.
bool ReactionExactMatcher::_catalystsPair(Reaction &query, Reaction &target, int flags)
{
   // The counts per role have been found equal in _prepare, so the target has no catalysts either.
   if (query.catalystCount() == 0)
      return true;

   // Only the element, mass and stereo bits are taken from the caller, and MATCH_FRA is added
   // whatever the caller asked. The mask also strips MATCH_AAM and MATCH_RCT, which are bits of
   // this class and not of the molecule matcher.
   const int molecule_flags = (flags & (MoleculeExactMatcher::MATCH_ELE | MoleculeExactMatcher::MATCH_MAS |
                                        MoleculeExactMatcher::MATCH_STE)) |
                              MoleculeExactMatcher::MATCH_FRA;

   TAVREL_POOL_LOCAL(Array<int>, keys);
   TAVREL_POOL_LOCAL(Array<int>, order);
   TAVREL_POOL_LOCAL(Array<int>, used);
   TAVREL_POOL_LOCAL(Array<int>, vertices);
   TAVREL_POOL_LOCAL(Array<int>, edges);

   // Both arrays are indexed by target slot, hence the size. Slots of other roles get no key,
   // which does no harm because order lists catalyst slots only.
   keys.clear_resize(target.end());
   used.clear_resize(target.end());
   used.zerofill();
   order.clear();
   for (int t = target._nextElement(BaseReaction::ROLE_CATALYST, -1); t != target.end();
        t = target._nextElement(BaseReaction::ROLE_CATALYST, t))
   {
      keys[t] = _skeletonKey(target.getMolecule(t), vertices, edges);
      order.push(t);
   }
   int *begin = order.data(), *end = order.data() + order.size();
   std::sort(begin, end, [&](int a, int b) { return keys[a] < keys[b]; });

   for (int q = query._nextElement(BaseReaction::ROLE_CATALYST, -1); q != query.end();
        q = query._nextElement(BaseReaction::ROLE_CATALYST, q))
   {
      Molecule &qmol = query.getMolecule(q);
      int key = _skeletonKey(qmol, vertices, edges);
      // Finds the first slot with this key, and the loop below stays within the run of equal keys.
      // With sorted keys 5, 7, 7, 9 and key 7 it starts at the second entry and stops at the 9.
      int *it = std::lower_bound(begin, end, key, [&](int t, int k) { return keys[t] < k; });
      bool paired = false;
      for (; it != end && keys[*it] == key && !paired; ++it)
      {
         if (used[*it])
            continue;
         // Equal keys are only a hint: the hash knows nothing of masses, stereo or hydrogens, so
         // the full matcher has the last word.
         MoleculeExactMatcher matcher(qmol, target.getMolecule(*it));
         matcher.match_flags = molecule_flags;
         if (matcher.find())
         {
            used[*it] = 1;
            paired = true;
         }
      }
      if (!paired)
         return false;
   }
   // Each query catalyst has used up a target catalyst of its own, and the counts are equal, so
   // none is left over on the target side.
   return true;
}

bool ReactionExactMatcher::_prepare_ee(EmbeddingEnumerator &ee, BaseMolecule &query_mol, Molecule &target_mol,
                                       void *context_)
{
   ReactionExactMatcher &self = *(ReactionExactMatcher *)context_;

   // Hydrogens must be dropped on both sides before the counts are taken, or one drawn as an atom
   // on a single side would make the sizes differ.
   for (int i = query_mol.vertexBegin(); i != query_mol.vertexEnd(); i = query_mol.vertexNext(i))
      if (MoleculeExactMatcher::isIgnoredHydrogen(query_mol, i, self.match_flags))
         ee.ignoreSubgraphVertex(i);

   for (int i = target_mol.vertexBegin(); i != target_mol.vertexEnd(); i = target_mol.vertexNext(i))
      if (MoleculeExactMatcher::isIgnoredHydrogen(target_mol, i, self.match_flags))
         ee.ignoreSupergraphVertex(i);

   // equal sizes make every embedding a one-to-one correspondence
   return ee.countUnmappedSubgraphVertices() == ee.countUnmappedSupergraphVertices() &&
          ee.countUnmappedSubgraphEdges() == ee.countUnmappedSupergraphEdges();
}

bool ReactionExactMatcher::_match_atoms(BaseReaction &query_, Reaction &target_, int query_mol, int query_atom,
                                        int target_mol, int target_atom, void *context_)
{
   ReactionExactMatcher &self = *(ReactionExactMatcher *)context_;
   Reaction &qrxn = query_.asReaction();

   if (!MoleculeExactMatcher::matchAtoms(qrxn.getMolecule(query_mol), target_.getMolecule(target_mol), query_atom,
                                         target_atom, self.match_flags))
      return false;

   if (!(self.match_flags & MATCH_AAM))
      return true;

   // the numbers themselves are the frame's business
   bool query_mapped = qrxn.getAAM(query_mol, query_atom) != 0;
   bool target_mapped = target_.getAAM(target_mol, target_atom) != 0;
   // Map number 3 against 7 passes here, 3 against 0 does not.
   return query_mapped == target_mapped;
}

bool ReactionExactMatcher::_match_bonds(BaseReaction &query_, Reaction &target_, int query_mol, int query_bond,
                                        int target_mol, int target_bond, AromaticityMatcher *, void *context_)
{
   ReactionExactMatcher &self = *(ReactionExactMatcher *)context_;
   Reaction &qrxn = query_.asReaction();

   if (!MoleculeExactMatcher::matchBonds(qrxn.getMolecule(query_mol), target_.getMolecule(target_mol), query_bond,
                                         target_bond, self.match_flags))
      return false;

   if (!(self.match_flags & MATCH_RCT))
      return true;
   return qrxn.getReactingCenter(query_mol, query_bond) == target_.getReactingCenter(target_mol, target_bond);
}

} // namespace tavrel
