#include "reaction/reaction_substructure_matcher.h"

#include "molecule/molecule.h"
#include "molecule/molecule_stereocenters.h"
#include "molecule/query_molecule.h"
#include "reaction/query_reaction.h"
#include "reaction/reaction.h"

namespace tavrel
{

IMPL_ERROR(ReactionSubstructureMatcher, "reaction substructure matcher")

ReactionSubstructureMatcher::ReactionSubstructureMatcher(Reaction &target_)
    : BaseReactionSubstructureMatcher(target_), smarts_aam_check(false), TAVREL_POOL_MEMBER_INIT(_fmcaches)
{
   // The caches come back filled for other targets: emptied map by map, so
   // that the maps keep their storage.
   for (int i = 0; i < _fmcaches.size(); i++)
   {
      MoleculeSubstructureMatcher::FragmentMatchCache &cache = _fmcaches[i];
      for (int j = 0; j < cache.size(); j++)
         cache[j].clear();
   }

   match_atoms = _match_atoms;
   match_bonds = _match_bonds;
   add_bond = _add_bond;
   remove_atom = _remove_atom;
   prepare_ee = _prepare_ee;
   context = this;
}

ReactionSubstructureMatcher::~ReactionSubstructureMatcher()
{
}

MoleculeSubstructureMatcher::FragmentMatchCache &ReactionSubstructureMatcher::_fragmentCache(int query_mol,
                                                                                           int target_mol)
{
   int idx = query_mol * target.end() + target_mol;
   _fmcaches.expand(idx + 1);
   return _fmcaches[idx];
}

bool ReactionSubstructureMatcher::_match_atoms(BaseReaction &query, Reaction &target_, int query_mol, int query_atom,
                                               int target_mol, int target_atom, void *context_)
{
   ReactionSubstructureMatcher &self = *(ReactionSubstructureMatcher *)context_;
   QueryReaction &qrxn = query.asQueryReaction();
   QueryMolecule &qmol = qrxn.getQueryMolecule(query_mol);
   Molecule &tmol = target_.getMolecule(target_mol);

   // The written hydrogens that the search leaves out still count on their
   // heavy neighbour, as in molecule substructure search: [H]O does not lie
   // on an ether oxygen.
   if (!tmol.isPseudoAtom(target_atom) && !tmol.isRSite(target_atom))
   {
      int min_h = qmol.getAtomMinH(query_atom);
      if (min_h > 0)
      {
         int max_h = tmol.getAtomMaxH(target_atom);
         if (max_h >= 0 && min_h > max_h)
            return false;
      }
   }

   if (!MoleculeSubstructureMatcher::matchQueryAtom(&qmol.getAtom(query_atom), tmol, target_atom,
                                                    &self._fragmentCache(query_mol, target_mol),
                                                    MoleculeSubstructureMatcher::ALL_FLAGS))
      return false;

   if (qmol.stereocenters.getType(query_atom) > tmol.stereocenters.getType(target_atom))
      return false;

   if (qrxn.getExactChange(query_mol, query_atom) != 1)
      return true;

   return _matchExactChange(qrxn, target_, query_mol, query_atom, target_mol, target_atom);
}

bool ReactionSubstructureMatcher::_matchExactChange(QueryReaction &query, Reaction &target_, int query_mol,
                                                    int query_atom, int target_mol, int target_atom)
{
   // Per kind of change: the query atom's bonds of that kind minus the
   // target atom's. Only marks 1 to 15 are kinds; a query "not a centre"
   // asks for an unchanged bond. Other values, such as a stray number read
   // from a file, count for nothing.
   int counters[16] = {0};

   BaseMolecule &qmol = query.getBaseMolecule(query_mol);
   const Vertex &qv = qmol.getVertex(query_atom);
   for (int k = qv.neiBegin(); k != qv.neiEnd(); k = qv.neiNext(k))
   {
      int v = query.getReactingCenter(query_mol, qv.neiEdge(k));
      if (v == BaseReaction::RC_NOT_CENTER)
         counters[BaseReaction::RC_UNCHANGED]++;
      else if (v >= 1 && v <= 15)
         counters[v]++;
   }

   Molecule &tmol = target_.getMolecule(target_mol);
   const Vertex &tv = tmol.getVertex(target_atom);
   for (int k = tv.neiBegin(); k != tv.neiEnd(); k = tv.neiNext(k))
   {
      int w = target_.getReactingCenter(target_mol, tv.neiEdge(k));
      if (w >= 1 && w <= 15)
         counters[w]--;
   }

   // a target surplus of specific kinds is taken up by plain "centre"
   // query bonds only
   if (counters[BaseReaction::RC_CENTER] < 0)
      return false;
   int sum = counters[BaseReaction::RC_CENTER];
   for (int k = 2; k < 16; k++)
   {
      if (counters[k] > 0)
         return false;
      sum += counters[k];
   }
   return sum == 0;
}

bool ReactionSubstructureMatcher::_matchReactingCenters(int v, int w)
{
   if (w == BaseReaction::RC_UNMARKED)
      return true;
   if (v == BaseReaction::RC_UNCHANGED || v == BaseReaction::RC_NOT_CENTER)
      return w == BaseReaction::RC_UNCHANGED || w == (BaseReaction::RC_UNCHANGED | BaseReaction::RC_ORDER_CHANGED);
   if (v == BaseReaction::RC_CENTER)
      return w != BaseReaction::RC_UNCHANGED && w != BaseReaction::RC_NOT_CENTER;
   // a target "not a centre" (-1) has every bit set
   return (w & v) == v;
}

bool ReactionSubstructureMatcher::_match_bonds(BaseReaction &query, Reaction &target_, int query_mol, int query_bond,
                                               int target_mol, int target_bond, AromaticityMatcher *am, void *)
{
   QueryReaction &qrxn = query.asQueryReaction();
   QueryMolecule &qmol = qrxn.getQueryMolecule(query_mol);
   Molecule &tmol = target_.getMolecule(target_mol);

   if (!MoleculeSubstructureMatcher::matchQueryBond(&qmol.getBond(query_bond), tmol, query_bond, target_bond, am,
                                                    MoleculeSubstructureMatcher::ALL_FLAGS))
      return false;

   return _matchReactingCenters(qrxn.getReactingCenter(query_mol, query_bond),
                                target_.getReactingCenter(target_mol, target_bond));
}

void ReactionSubstructureMatcher::_remove_atom(BaseMolecule &query_mol, int query_atom, AromaticityMatcher *am)
{
   MoleculeSubstructureMatcher::removeAtom(query_mol, query_atom, am);
}

void ReactionSubstructureMatcher::_add_bond(BaseMolecule &query_mol, Molecule &target_mol, int query_bond,
                                            int target_bond, AromaticityMatcher *am)
{
   MoleculeSubstructureMatcher::addBond(query_mol, target_mol, query_bond, target_bond, am);
}

bool ReactionSubstructureMatcher::_prepare_ee(EmbeddingEnumerator &ee, BaseMolecule &query_mol, Molecule &, void *)
{
   TAVREL_POOL_LOCAL(Array<int>, ignored);
   ignored.clear_resize(query_mol.vertexEnd());
   if (ignored.size() == 0)
      return true;
   MoleculeSubstructureMatcher::markIgnoredQueryHydrogens(query_mol.asQueryMolecule(), ignored.data(), 0, 1);

   for (int i = query_mol.vertexBegin(); i != query_mol.vertexEnd(); i = query_mol.vertexNext(i))
      if (ignored[i] != 0)
         ee.ignoreSubgraphVertex(i);
   return true;
}

bool ReactionSubstructureMatcher::_checkAAM()
{
   if (!smarts_aam_check)
      return BaseReactionSubstructureMatcher::_checkAAM();

   // Per side, the (class, target map number) pairs: class = query map
   // number. Every product pair must occur among the reactant pairs, for
   // the classes below both sides' class ranges. Kept as sorted pairs
   // rather than per-class sets, so a huge map number costs no storage.
   TAVREL_POOL_LOCAL(Array<long long>, classes_mapping_left);
   TAVREL_POOL_LOCAL(Array<long long>, classes_mapping_right);
   classes_mapping_left.clear();
   classes_mapping_right.clear();
   long long left_size = 0, right_size = 0;

   QueryReaction &qrxn = query->asQueryReaction();

   for (int i = 0; i < _matchers.size() - 1; i++)
   {
      _Matcher &m = *_matchers[i];
      int qm = m.current_molecule_1, tm = m.current_molecule_2;
      // the first reactant slot from qm on is qm itself exactly when qm is one
      bool left = qrxn._nextElement(BaseReaction::ROLE_REACTANT, qm - 1) == qm;
      Array<long long> &pairs = left ? classes_mapping_left : classes_mapping_right;
      long long &size = left ? left_size : right_size;

      BaseMolecule &mol = qrxn.getBaseMolecule(qm);
      for (int j = mol.vertexBegin(); j != mol.vertexEnd(); j = mol.vertexNext(j))
      {
         int a = qrxn.getAAM(qm, j);
         if (a <= 0 || qrxn.getIgnorableAAM(qm, j))
            continue;
         int t = m._current_core_1[j];
         // a hydrogen the search left out has no partner to compare
         if (t == -3)
            continue;
         if (t < 0)
            throw Error("internal error: can not call atom with negative number %d", t);
         int b = target.getAAM(tm, t);
         if (b == 0)
            return false;
         pairs.push(((long long)a << 32) | (unsigned int)b);
         if (a + 1LL > size)
            size = a + 1LL;
      }
   }

   long long limit = left_size < right_size ? left_size : right_size;

   struct Cmp
   {
      int operator()(const long long &x, const long long &y) const
      {
         return x < y ? -1 : (x > y ? 1 : 0);
      }
   } cmp;
   if (classes_mapping_left.size() > 1)
      classes_mapping_left.qsort(cmp);

   for (int i = 0; i < classes_mapping_right.size(); i++)
   {
      long long pair = classes_mapping_right[i];
      if ((pair >> 32) >= limit)
         continue;
      int lo = 0, hi = classes_mapping_left.size();
      while (lo < hi)
      {
         int mid = (lo + hi) / 2;
         if (classes_mapping_left[mid] < pair)
            lo = mid + 1;
         else
            hi = mid;
      }
      if (lo == classes_mapping_left.size() || classes_mapping_left[lo] != pair)
         return false;
   }
   return true;
}

} // namespace tavrel
