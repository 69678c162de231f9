/*
 * Searches for a query reaction inside a target reaction by backtracking over pairs of molecules,
 * giving every query reactant and product its own target molecule of the same role. The search is
 * a stack of states: the top one proposes a pair with an atom embedding, and the state pushed
 * above it records that pair in the shared core arrays and looks for the next. One side is paired
 * freely, and map numbers then lead from its pairs to their partners on the other side. setQuery()
 * must come before find(), and the mapping getters read the stack that a successful find() leaves
 * behind.
 */
#include "reaction/base_reaction_substructure_matcher.h"

#include <cstring>

#include "molecule/matching/molecule_atom_neighbourhood_counters.h"
#include "molecule/molecule.h"
#include "molecule/molecule_cis_trans.h"
#include "molecule/molecule_stereocenters.h"
#include "molecule/query_molecule.h"
#include "reaction/reaction.h"
#include "reaction/reaction_neighbourhood_counters.h"

namespace tavrel
{

IMPL_ERROR(BaseReactionSubstructureMatcher, "reaction substructure matcher")

BaseReactionSubstructureMatcher::BaseReactionSubstructureMatcher(Reaction &target_)
    : highlight(false),
      aromaticity_check(true),
      match_atoms(nullptr),
      match_bonds(nullptr),
      remove_atom(nullptr),
      add_bond(nullptr),
      prepare(nullptr),
      prepare_ee(nullptr),
      context(nullptr),
      stereo_check(true),
      target(target_),
      first_side(BaseReaction::ROLE_PRODUCT),
      second_side(BaseReaction::ROLE_REACTANT),
      query(nullptr),
      query_nei_counters(nullptr),
      target_nei_counters(nullptr),
      TAVREL_POOL_MEMBER_INIT(_matchers),
      TAVREL_POOL_MEMBER_INIT(_spare_matchers),
      TAVREL_POOL_MEMBER_INIT(_aam_to_second_side_1),
      TAVREL_POOL_MEMBER_INIT(_aam_to_second_side_2),
      TAVREL_POOL_MEMBER_INIT(_molecule_core_1),
      TAVREL_POOL_MEMBER_INIT(_molecule_core_2),
      TAVREL_POOL_MEMBER_INIT(_aam_core_first_side),
      _independent_pairs(false)
{
   // the last matcher's destructor released its states already
   while (_matchers.size() > 0)
      _dropTopMatcher();
   // The bottom state. It records no pair of its own, so find() ends without a match when this
   // state runs out.
   _pushMatcher(_newMatcher());
}

BaseReactionSubstructureMatcher::~BaseReactionSubstructureMatcher()
{
   // The states end here: their enumerators and aromaticity matchers refer
   // to molecules that need not outlive this matcher. Only the emptied
   // shells go back with the pooled arrays.
   while (_matchers.size() > 0)
      _dropTopMatcher();
}

BaseReactionSubstructureMatcher::_Matcher *BaseReactionSubstructureMatcher::_newMatcher()
{
   _Matcher *m;
   // A spare state has lost its enumerator and aromaticity matcher already, but it may come from
   // another matcher through the pooled array, hence the new owner. The fields below are reset for
   // new and reused states alike.
   if (_spare_matchers.size() > 0)
   {
      m = _spare_matchers.pop();
      m->owner = this;
   }
   else
      m = new _Matcher(*this);
   m->stereo_check = true;
   m->current_molecule_1 = -1;
   m->current_molecule_2 = -1;
   m->mode = STEP_FIRST_SIDE;
   m->paired_molecule_1 = -1;
   m->paired_molecule_2 = -1;
   m->embedded = false;
   m->_current_core_1.clear();
   m->_current_core_2.clear();
   return m;
}

void BaseReactionSubstructureMatcher::_dropTopMatcher()
{
   // Does not touch the shared core arrays: a state whose pair was recorded needs restore() before
   // it is dropped.
   _Matcher *m = _matchers.pop();
   m->release();
   _keepSpare(m);
}

void BaseReactionSubstructureMatcher::_keepSpare(_Matcher *m)
{
   // The destructor reaches this through _dropTopMatcher, so a failure to grow the array must not
   // get out.
   try
   {
      _spare_matchers.add(m);
   }
   catch (...)
   {
      // no room to keep it: a later search builds a new one
      delete m;
   }
}

void BaseReactionSubstructureMatcher::_pushMatcher(_Matcher *m)
{
   // Owns m from the call on: if the stack cannot grow, m is freed here and the caller sees the
   // exception.
   try
   {
      _matchers.add(m);
   }
   catch (...)
   {
      delete m;
      throw;
   }
}

void BaseReactionSubstructureMatcher::setQuery(BaseReaction &query_)
{
   // Only the address is stored, so the query must stay alive for as long as the matcher uses it.
   query = &query_;
}

void BaseReactionSubstructureMatcher::setNeiCounters(const ReactionAtomNeighbourhoodCounters *query_counters,
                                                     const ReactionAtomNeighbourhoodCounters *target_counters)
{
   // The counters are also kept by address. They filter atoms only when both pointers are set;
   // with one missing the test is skipped.
   query_nei_counters = query_counters;
   target_nei_counters = target_counters;
}

bool BaseReactionSubstructureMatcher::find()
{
   if (query == nullptr)
      throw Error("no query");

   if (prepare != nullptr && !prepare(*query, target, context))
      return false;

   int q_r = query->reactantCount(), q_p = query->productCount();
   int t_r = target.reactantCount(), t_p = target.productCount();
   // Two query molecules never share a target molecule, so a side with more query than target
   // molecules cannot match. Catalysts take no part in the search.
   if (q_r > t_r || q_p > t_p)
      return false;

   // the side with fewer candidate pairings is enumerated freely
   if (q_r * t_r < q_p * t_p)
   {
      first_side = BaseReaction::ROLE_REACTANT;
      second_side = BaseReaction::ROLE_PRODUCT;
   }
   else
   {
      first_side = BaseReaction::ROLE_PRODUCT;
      second_side = BaseReaction::ROLE_REACTANT;
   }

   // Only the second side is indexed, because anchors lead from a first-side pair to a second-side
   // one.
   _initMap(*query, second_side, _aam_to_second_side_1);
   _initMap(target, second_side, _aam_to_second_side_2);

   // Both core arrays are indexed by molecule slot and hold the partner's slot, with -1 for a
   // molecule that is still free.
   _molecule_core_1.clear_resize(query->end());
   _molecule_core_1.fffill();
   _molecule_core_2.clear_resize(target.end());
   _molecule_core_2.fffill();
   _aam_core_first_side.clear();
   _independent_pairs = _pairsIndependent();

   _matchers.top()->stereo_check = stereo_check;

   while (true)
   {
      _Matcher &s = *_matchers.top();
      int r = s.nextPair();

      // The state stays on the stack and is simply asked again, which moves it to its next
      // embedding or target molecule.
      if (r == STEP_REJECTED)
         continue;

      if (r == STEP_COMPLETE)
      {
         // Pairs made freely on the second side have not been compared with the first side's map
         // numbers yet. If they disagree, the complete assignment is handled like a dead end and
         // the search backs up.
         if (_checkAAM())
         {
            _highlight();
            return true;
         }
         r = STEP_EXHAUSTED;
      }

      if (r == STEP_EXHAUSTED)
      {
         // With only the bottom state left there is no pair to take back, and all choices have
         // been tried.
         if (_matchers.size() < 2)
            return false;
         // Frees the pair this state recorded, so that the state below can try another one. It has
         // to run before the drop, as the state itself holds the two slots to free.
         _matchers.top()->restore();
         _dropTopMatcher();
         continue;
      }

      // a pair was found: the next state records it and goes on
      bool from_first_side = (s.mode == STEP_FIRST_SIDE);
      _Matcher *next = _newMatcher();
      next->stereo_check = s.stereo_check;
      _pushMatcher(next);
      next->mode = r;
      // A refused pair has left no trace in the shared data, so the state is dropped without
      // restore().
      if (!next->addPair(s.current_molecule_1, s.current_molecule_2, s._current_core_1, s._current_core_2,
                         from_first_side))
         _dropTopMatcher();
   }
}

static bool _hasMapNumbers(BaseReaction &reaction)
{
   int roles = BaseReaction::ROLE_REACTANT | BaseReaction::ROLE_PRODUCT;
   for (int i = reaction._nextElement(roles, -1); i != reaction.end(); i = reaction._nextElement(roles, i))
   {
      BaseMolecule &mol = reaction.getBaseMolecule(i);
      for (int j = mol.vertexBegin(); j != mol.vertexEnd(); j = mol.vertexNext(j))
         if (reaction.getAAM(i, j) != 0)
            return true;
   }
   return false;
}

bool BaseReactionSubstructureMatcher::_pairsIndependent()
{
   // Map numbers are compared only where both atoms have one. If either reaction has none on its
   // reactants and products, no pair can constrain another through its atoms, and _nextPair() may
   // then skip further embeddings of a pair.
   return !_hasMapNumbers(*query) || !_hasMapNumbers(target);
}

void BaseReactionSubstructureMatcher::_initMap(BaseReaction &reaction, int side, IntMap &aam_map)
{
   aam_map.clear();
   for (int i = reaction._nextElement(side, -1); i != reaction.end(); i = reaction._nextElement(side, i))
   {
      BaseMolecule &mol = reaction.getBaseMolecule(i);
      for (int j = mol.vertexBegin(); j != mol.vertexEnd(); j = mol.vertexNext(j))
      {
         int aam = reaction.getAAM(i, j);
         if (aam == 0)
            continue;
         // A number seen once maps to its slot; repeats turn the value into a negative count. A
         // number on three atoms goes from the slot to -1 and then to -2, so n atoms give 1 - n,
         // even within one molecule.
         int *value = aam_map.at2(aam);
         if (value == nullptr)
            aam_map.insert(aam, i);
         else if (*value >= 0)
            *value = -1;
         else
            (*value)--;
      }
   }
}

bool BaseReactionSubstructureMatcher::_checkAAM()
{
   // Second-side pairs must agree with what the first side fixed; numbers
   // the first side never saw are free.
   for (int i = 1; i < _matchers.size() - 1; i++)
   {
      _Matcher &m = *_matchers[i];
      if (m.mode == STEP_FIRST_SIDE)
         continue;

      BaseMolecule &mol = query->getBaseMolecule(m.current_molecule_1);
      const Array<int> &core = m._current_core_1;
      for (int j = mol.vertexBegin(); j != mol.vertexEnd(); j = mol.vertexNext(j))
      {
         if (core[j] < 0)
            continue;
         int a = query->getAAM(m.current_molecule_1, j);
         int b = target.getAAM(m.current_molecule_2, core[j]);
         if (a <= 0 || b <= 0)
            continue;
         const int *value = _aam_core_first_side.at2(a);
         if (value != nullptr && *value != b)
            return false;
      }
   }
   return true;
}

void BaseReactionSubstructureMatcher::_highlight()
{
   if (!highlight)
      return;

   // The top state is left out, as it holds no embedding when the search is complete.
   for (int i = 0; i < _matchers.size() - 1; i++)
   {
      _Matcher &m = *_matchers[i];
      target.getMolecule(m.current_molecule_2)
          .highlightSubmolecule(query->getBaseMolecule(m.current_molecule_1), m._current_core_1.data(), true);
   }
}

int BaseReactionSubstructureMatcher::getTargetMoleculeIndex(int query_molecule_idx)
{
   // Meaningful after find() has returned true. Each state below the top holds one query molecule
   // and its target molecule.
   for (int i = 0; i < _matchers.size() - 1; i++)
      if (_matchers[i]->current_molecule_1 == query_molecule_idx)
         return _matchers[i]->current_molecule_2;
   throw Error("getTargetMoleculeIndex(): can not find mapping for query molecule %d", query_molecule_idx);
}

const int *BaseReactionSubstructureMatcher::getQueryMoleculeMapping(int query_molecule_idx)
{
   // The array is indexed by query atom and gives the target atom, negative where there is none.
   // It belongs to the state on the stack, so the pointer is good only while that state stays
   // there unchanged.
   for (int i = 0; i < _matchers.size() - 1; i++)
      if (_matchers[i]->current_molecule_1 == query_molecule_idx)
         return _matchers[i]->_current_core_1.data();
   throw Error("getQueryMoleculeMapping(): can not find mapping for query molecule %d", query_molecule_idx);
}

// --- pair states -------------------------------------------------------------

BaseReactionSubstructureMatcher::_Matcher::_Matcher(BaseReactionSubstructureMatcher &owner_)
    : stereo_check(true),
      current_molecule_1(-1),
      current_molecule_2(-1),
      owner(&owner_),
      mode(STEP_FIRST_SIDE),
      paired_molecule_1(-1),
      paired_molecule_2(-1),
      embedded(false)
{
}

BaseReactionSubstructureMatcher::_Matcher::~_Matcher()
{
   release();
}

void BaseReactionSubstructureMatcher::_Matcher::release()
{
   // The core arrays stay, so that a spare state can use them again; _newMatcher() clears them.
   enumerator.free();
   arom_matcher.free();
}

int BaseReactionSubstructureMatcher::_Matcher::nextPair()
{
   BaseReactionSubstructureMatcher &o = *owner;

   if (mode != STEP_SECOND_SIDE_ANCHORED)
   {
      // The result is the mode for the next state. An embedding found on the first side comes back
      // as anchored, which is only provisional until _anchorCheck() has looked at its map numbers.
      int r = _nextPair();
      if (r != STEP_SECOND_SIDE_ANCHORED)
         return r;
      return _anchorCheck();
   }

   // The first call sets up the search for the one pair that addPair() chose; later calls go
   // straight on to its next embedding. This state never moves to another target molecule.
   if (enumerator.get() == nullptr)
   {
      // the state below found the first-side pair whose first mapped atom
      // names this state's pair; that atom pair is fixed in advance
      _Matcher &below = *o._matchers[o._matchers.size() - 2];
      BaseMolecule &mol_1 = o.query->getBaseMolecule(paired_molecule_1);
      int a1 = 0, a2 = 0;
      for (int i = mol_1.vertexBegin(); i != mol_1.vertexEnd(); i = mol_1.vertexNext(i))
      {
         int t = below._current_core_1[i];
         if (t >= 0)
         {
            a1 = o.query->getAAM(paired_molecule_1, i);
            a2 = o.target.getAAM(paired_molecule_2, t);
            break;
         }
      }
      int qa = o.query->findAtomByAAM(current_molecule_1, a1);
      int ta = o.target.findAtomByAAM(current_molecule_2, a2);

      // The target molecule may already be the partner of another query molecule, and an anchored
      // state has no alternative to offer.
      if (o._molecule_core_2[current_molecule_2] >= 0)
         return STEP_EXHAUSTED;

      if (!_initEnumerator(o.query->getBaseMolecule(current_molecule_1), o.target.getMolecule(current_molecule_2)))
         return STEP_EXHAUSTED;

      if (qa < 0 || ta < 0 || !enumerator->fix(qa, ta))
         return STEP_EXHAUSTED;
      enumerator->processStart();
   }

   // With the partner placed, the next state returns to the first side.
   if (enumerator->processNext())
      return STEP_FIRST_SIDE;
   return STEP_EXHAUSTED;
}

int BaseReactionSubstructureMatcher::_Matcher::_anchorCheck()
{
   BaseReactionSubstructureMatcher &o = *owner;
   BaseMolecule &mol_1 = o.query->getBaseMolecule(current_molecule_1);

   // Only the first embedded atom in index order serves as the anchor. If it or its target atom
   // has no map number, the pair stands without one and the next state pairs freely.
   int a1 = -1, a2 = -1;
   for (int i = mol_1.vertexBegin(); i != mol_1.vertexEnd(); i = mol_1.vertexNext(i))
   {
      int t = _current_core_1[i];
      if (t >= 0)
      {
         a1 = o.query->getAAM(current_molecule_1, i);
         a2 = o.target.getAAM(current_molecule_2, t);
         break;
      }
   }
   if (a1 <= 0 || a2 <= 0)
      return STEP_FIRST_SIDE;

   const int *q_ptr = o._aam_to_second_side_1.at2(a1);
   const int *t_ptr = o._aam_to_second_side_2.at2(a2);
   if (q_ptr == nullptr && t_ptr == nullptr)
      return STEP_FIRST_SIDE;
   // The number has a partner on the second side in just one of the two reactions, so this
   // embedding cannot be carried over.
   if (q_ptr == nullptr || t_ptr == nullptr)
      return STEP_REJECTED;

   // Negative values compare as counts: q = -2 and t = -1 mean three query atoms against two
   // target atoms, which cannot fit. A single target atom (t >= 0) against a repeated query number
   // is refused by the same test.
   int q = *q_ptr, t = *t_ptr;
   // the query number sits on more second-side atoms than the target number
   if (q < 0 && q < t)
      return STEP_REJECTED;
   // an ambiguous target number gives no anchor; that side is paired freely
   if (t < 0)
      return STEP_FIRST_SIDE;

   // Both values are real slots from here on: t is not negative, and a negative q would have been
   // below it and refused above.
   if (o._molecule_core_1[q] < 0)
      return STEP_SECOND_SIDE_ANCHORED;
   if (o._molecule_core_1[q] != t)
      return STEP_REJECTED;

   // q is paired with t already: its anchor atoms must be partners there
   int qa = o.query->findAtomByAAM(q, a1);
   int ta = o.target.findAtomByAAM(t, a2);
   // Finds the state that embedded q and reads from its core which target atom the anchor atom
   // went to.
   for (int i = 0; i < o._matchers.size(); i++)
   {
      _Matcher &m = *o._matchers[i];
      if (m.current_molecule_1 == q)
         return (m._current_core_1[qa] == ta) ? STEP_FIRST_SIDE : STEP_REJECTED;
   }
   return STEP_REJECTED;
}

int BaseReactionSubstructureMatcher::_Matcher::_nextPair()
{
   BaseReactionSubstructureMatcher &o = *owner;
   int side = (mode == STEP_FIRST_SIDE) ? o.first_side : o.second_side;

   while (true)
   {
      // Back here after a later pair failed: with independent pairs the
      // failure holds for every embedding into this target molecule.
      if (enumerator.get() != nullptr && !(embedded && o._independent_pairs) && enumerator->processNext())
      {
         embedded = true;
         return (mode == STEP_FIRST_SIDE) ? STEP_SECOND_SIDE_ANCHORED : STEP_SECOND_SIDE;
      }

      // The query molecule is chosen once per state and then kept, since every one must be placed
      // in the end; only the target molecules vary.
      if (current_molecule_1 == -1)
      {
         BaseReaction &q = *o.query;
         int i;
         for (i = q._nextElement(side, -1); i != q.end(); i = q._nextElement(side, i))
            if (o._molecule_core_1[i] == -1)
               break;

         if (i == q.end())
         {
            // No free query molecule is left on this side. On the second side that completes the
            // assignment; on the first side the same state carries on with the second.
            if (mode == STEP_SECOND_SIDE)
               return STEP_COMPLETE;
            mode = STEP_SECOND_SIDE;
            side = o.second_side;
            continue;
         }
         current_molecule_1 = i;
      }

      // the next free target molecule of the role; none left means this
      // query molecule cannot be placed
      while (true)
      {
         // Continues after the last target molecule tried, so each is offered once per state. The
         // start value -1 means from the first.
         int j = o.target._nextElement(side, current_molecule_2);
         while (j != o.target.end() && o._molecule_core_2[j] != -1)
            j = o.target._nextElement(side, j);
         if (j == o.target.end())
            return STEP_EXHAUSTED;
         current_molecule_2 = j;

         enumerator.free();
         if (_initEnumerator(o.query->getBaseMolecule(current_molecule_1), o.target.getMolecule(current_molecule_2)))
         {
            enumerator->processStart();
            break;
         }
         enumerator.free();
      }
   }
}

bool BaseReactionSubstructureMatcher::_Matcher::_initEnumerator(BaseMolecule &mol_1, Molecule &mol_2)
{
   BaseReactionSubstructureMatcher &o = *owner;

   enumerator.free();
   // The flag belongs to one pair of molecules, so a new target molecule starts without it.
   embedded = false;
   EmbeddingEnumerator &ee = enumerator.create(mol_2);
   ee.cb_match_edge = _matchBonds;
   ee.cb_match_vertex = _matchAtoms;
   ee.cb_edge_add = _addBond;
   ee.cb_vertex_remove = _removeAtom;
   ee.cb_embedding = _embedding;

   arom_matcher.free();
   // Needed only for query molecules whose aromaticity must be checked on the whole embedding;
   // otherwise the pointer stays null and the callbacks receive null.
   if (mol_1.isQueryMolecule() && o.aromaticity_check && AromaticityMatcher::isNecessary(mol_1.asQueryMolecule()))
      arom_matcher.create(mol_1.asQueryMolecule(), mol_2);

   ee.userdata = this;
   ee.setSubgraph(mol_1);

   // The hook may adjust the enumerator or return false, which skips this pair of molecules.
   if (o.prepare_ee != nullptr)
      return o.prepare_ee(ee, mol_1, mol_2, o.context);
   return true;
}

bool BaseReactionSubstructureMatcher::_Matcher::_matchAtoms(Graph &, Graph &, const int *, int sub_idx, int super_idx,
                                                            void *userdata)
{
   _Matcher &self = *(_Matcher *)userdata;
   BaseReactionSubstructureMatcher &o = *self.owner;
   int m1 = self.current_molecule_1, m2 = self.current_molecule_2;

   if (o.match_atoms != nullptr && !o.match_atoms(*o.query, o.target, m1, sub_idx, m2, super_idx, o.context))
      return false;

   // Turns down atoms that contradict the recorded first-side numbers while the embedding is still
   // growing. If query number 3 went to target number 7, a query atom numbered 3 cannot take a
   // target atom numbered 8. Freely paired molecules get this test later, in _checkAAM().
   if (self.mode == STEP_SECOND_SIDE_ANCHORED)
   {
      int a = o.query->getAAM(m1, sub_idx);
      int b = o.target.getAAM(m2, super_idx);
      if (a != 0 && b != 0)
      {
         const int *value = o._aam_core_first_side.at2(a);
         if (value != nullptr && *value != b)
            return false;
      }
   }

   if (o.query_nei_counters != nullptr && o.target_nei_counters != nullptr &&
       !o.query_nei_counters->getCounters(m1).testSubstructure(o.target_nei_counters->getCounters(m2), sub_idx,
                                                                super_idx, true))
      return false;

   // A query atom without an inversion mark accepts any target atom; a marked one needs the same
   // mark.
   int inversion = o.query->getInversion(m1, sub_idx);
   return inversion == BaseReaction::INV_NONE || inversion == o.target.getInversion(m2, super_idx);
}

bool BaseReactionSubstructureMatcher::_Matcher::_matchBonds(Graph &, Graph &, int sub_idx, int super_idx,
                                                            void *userdata)
{
   _Matcher &self = *(_Matcher *)userdata;
   BaseReactionSubstructureMatcher &o = *self.owner;
   if (o.match_bonds == nullptr)
      return true;
   return o.match_bonds(*o.query, o.target, self.current_molecule_1, sub_idx, self.current_molecule_2, super_idx,
                        self.arom_matcher.get(), o.context);
}

void BaseReactionSubstructureMatcher::_Matcher::_removeAtom(Graph &subgraph, int sub_idx, void *userdata)
{
   _Matcher &self = *(_Matcher *)userdata;
   BaseReactionSubstructureMatcher &o = *self.owner;
   if (o.remove_atom != nullptr)
      o.remove_atom((BaseMolecule &)subgraph, sub_idx, self.arom_matcher.get());
}

void BaseReactionSubstructureMatcher::_Matcher::_addBond(Graph &subgraph, Graph &supergraph, int sub_idx,
                                                         int super_idx, void *userdata)
{
   _Matcher &self = *(_Matcher *)userdata;
   BaseReactionSubstructureMatcher &o = *self.owner;
   if (o.add_bond != nullptr)
      o.add_bond((BaseMolecule &)subgraph, (Molecule &)supergraph, sub_idx, super_idx, self.arom_matcher.get());
}

int BaseReactionSubstructureMatcher::_Matcher::_embedding(Graph &subgraph, Graph &supergraph, int *core_sub,
                                                          int *core_super, void *userdata)
{
   _Matcher &self = *(_Matcher *)userdata;
   BaseMolecule &mol_1 = (BaseMolecule &)subgraph;
   BaseMolecule &mol_2 = (BaseMolecule &)supergraph;

   // Tests that need the whole embedding. Returning 1 turns it down, returning 0 accepts it.
   if (self.stereo_check)
   {
      if (!MoleculeStereocenters::checkSub(mol_1.stereocenters, mol_2.stereocenters, core_sub, false))
         return 1;
      if (!MoleculeCisTrans::checkSub(mol_1, mol_2, core_sub))
         return 1;
   }

   if (self.arom_matcher.get() != nullptr && !self.arom_matcher->match(core_sub, core_super))
      return 1;

   // The cores are copied because the state above, the final map check and the mapping getters
   // read them after this callback has returned.
   int n1 = subgraph.vertexEnd(), n2 = supergraph.vertexEnd();
   self._current_core_1.clear_resize(n1);
   if (n1 > 0)
      memcpy(self._current_core_1.data(), core_sub, n1 * sizeof(int));
   self._current_core_2.clear_resize(n2);
   if (n2 > 0)
      memcpy(self._current_core_2.data(), core_super, n2 * sizeof(int));
   return 0;
}

bool BaseReactionSubstructureMatcher::_Matcher::addPair(int mol1, int mol2, const Array<int> &core1,
                                                        const Array<int> &, bool from_first_side)
{
   BaseReactionSubstructureMatcher &o = *owner;
   paired_molecule_1 = mol1;
   paired_molecule_2 = mol2;
   _mapped_aams.clear();

   BaseMolecule &mol_1 = o.query->getBaseMolecule(mol1);

   if (from_first_side)
   {
      for (int i = mol_1.vertexBegin(); i != mol_1.vertexEnd(); i = mol_1.vertexNext(i))
      {
         if (core1[i] < 0)
            continue;
         int a = o.query->getAAM(mol1, i);
         int b = o.target.getAAM(mol2, core1[i]);
         if (a <= 0 || b <= 0)
            continue;
         // Each query number may stand for one target number only. The numbers inserted by this
         // state go into _mapped_aams, so that restore() removes just these and not ones an
         // earlier pair had already fixed.
         const int *value = o._aam_core_first_side.at2(a);
         if (value == nullptr)
         {
            o._aam_core_first_side.insert(a, b);
            _mapped_aams.push(a);
         }
         else if (*value != b)
         {
            // Takes back this state's own insertions before refusing, for example when 3 was
            // recorded as 7 and now meets 8. The core arrays are written only at the end and need
            // no undoing.
            while (_mapped_aams.size() > 0)
               o._aam_core_first_side.remove(_mapped_aams.pop());
            return false;
         }
      }
   }

   if (mode == STEP_SECOND_SIDE_ANCHORED)
   {
      // Repeats the choice of _anchorCheck(), the first embedded atom, so both lookups find the
      // numbers it has verified, and both give slots rather than negative counts.
      for (int i = mol_1.vertexBegin(); i != mol_1.vertexEnd(); i = mol_1.vertexNext(i))
      {
         if (core1[i] < 0)
            continue;
         int a1 = o.query->getAAM(mol1, i);
         int a2 = o.target.getAAM(mol2, core1[i]);
         current_molecule_1 = o._aam_to_second_side_1.at(a1);
         current_molecule_2 = o._aam_to_second_side_2.at(a2);
         break;
      }
   }

   // From here on both molecules count as taken for the states above, until restore() sets them
   // back to -1.
   o._molecule_core_1[mol1] = mol2;
   o._molecule_core_2[mol2] = mol1;
   return true;
}

void BaseReactionSubstructureMatcher::_Matcher::restore()
{
   BaseReactionSubstructureMatcher &o = *owner;
   // Undoes addPair() for this state only. States are taken off from the top, so the numbers
   // recorded by the pairs below stay in force.
   o._molecule_core_1[paired_molecule_1] = -1;
   o._molecule_core_2[paired_molecule_2] = -1;
   while (_mapped_aams.size() > 0)
      o._aam_core_first_side.remove(_mapped_aams.pop());
}

} // namespace tavrel
