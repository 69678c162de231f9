/*
 * Finds atom correspondences between two molecules of a reaction and indexes the pairs that atom
 * numbers already define. A search runs on two graphs, one of them usually a reordered copy, so an
 * incoming map is translated to the copy's numbering, the embedding or common substructure search
 * runs with callbacks that compare atoms, bond orders and reacting centre marks, and the result is
 * translated back. The callbacks are static and reach the matcher through the userdata pointer,
 * and they recognise the copy by its address, so the graph pointers, the copy and the translation
 * arrays must be rebuilt together. The index class is separate: it gives atoms and bonds of all
 * slots global ids, links those sharing a number across reactants and products, and answers
 * lookups from these links once they have been built.
 */
#include "reaction/rsubstructure_mcs.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <vector>

#include "foundation/cancellation_handler.h"
#include "graph/automorphism_search.h"
#include "graph/embedding_enumerator.h"
#include "molecule/base_molecule.h"
#include "molecule/matching/max_common_submolecule.h"
#include "molecule/matching/molecule_atom_neighbourhood_counters.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "reaction/base_reaction.h"
#include "reaction/reaction_automapper.h"

namespace tavrel
{

namespace
{
   const char *const NOT_INITIALIZED = "internal AAM error: not initialized sub-mcs molecules";

   // -1 (not a centre) means "unchanged" wherever marks are read as bits
   bool hasMadeOrBroken(int mark)
   {
      // In two's complement -1 has every bit set, so without the sign test the mask alone would
      // report a bond that is not a centre as made or broken.
      return mark > 0 && (mark & BaseReaction::RC_MADE_OR_BROKEN) != 0;
   }
} // namespace

// --- construction --------------------------------------------------------

RSubstructureMcs::RSubstructureMcs(BaseReaction &reaction, const ReactionAutomapper &context)
    : atom_conditions(CONDITION_ALL), _automapper(&context), _hostReaction(&reaction), _firstMolecule(-1),
      _secondMolecule(-1)
{
   setUpFlags(context);
}

RSubstructureMcs::RSubstructureMcs(BaseReaction &reaction, BaseMolecule &first, BaseMolecule &second,
                                   const ReactionAutomapper &context)
    : RSubstructureMcs(reaction, context)
{
   // setGraphs must come first because the transposition reads _sub and the translations depend on
   // _invert. Both slots stay -1 here, so no reacting centre mark can be looked up; the simple
   // bond condition fits because it compares orders and ignores marks and context.
   setGraphs(first, second);
   _createQueryTransposition();
   cb_match_vertex = atomConditionReact;
   cb_match_edge = bondConditionReactSimple;
}

RSubstructureMcs::RSubstructureMcs(BaseReaction &reaction, int first_slot, int second_slot,
                                   const ReactionAutomapper &context)
    : RSubstructureMcs(reaction, context)
{
   // The slots are stored because the bond conditions read marks from the reaction by slot, not
   // from the molecule objects.
   _firstMolecule = first_slot;
   _secondMolecule = second_slot;
   setGraphs(reaction.getBaseMolecule(first_slot), reaction.getBaseMolecule(second_slot));
   _createQueryTransposition();
}

RSubstructureMcs::~RSubstructureMcs()
{
   while (_automorphisms.size() > 0)
      _automorphisms.pop();
}

void RSubstructureMcs::setUpFlags(const ReactionAutomapper &context)
{
   // A bit is set for each property that must agree, so a permission in the context removes a
   // check. If only charge mismatch is allowed, the result is 0x02 | 0x04 | 0x08 = 0x0E.
   atom_conditions = CONDITION_NONE;
   if (!context.allow_charge_mismatch)
      atom_conditions |= CONDITION_CHARGES;
   if (!context.allow_valence_mismatch)
      atom_conditions |= CONDITION_VALENCE;
   if (!context.allow_radical_mismatch)
      atom_conditions |= CONDITION_RADICALS;
   if (!context.allow_isotope_mismatch)
      atom_conditions |= CONDITION_ISOTOPES;
}

bool RSubstructureMcs::_hasCancellation() const
{
   return _automapper != nullptr && _automapper->cancellation_handler != nullptr;
}

// --- search copy and map translation --------------------------------------

void RSubstructureMcs::_createQueryTransposition()
{
   // Copies _sub with its atoms in search order, then records how atoms and bonds of the copy
   // relate to the source. When this is repeated, setGraphs has to run before it: otherwise _sub
   // would still be the previous copy, which the reset below replaces while it is being read.
   BaseMolecule &sub = (BaseMolecule &)*_sub;

   TAVREL_POOL_LOCAL(Array<int>, order);
   MoleculeAtomNeighbourhoodCounters counters;

   if (_hostReaction->isQueryReaction())
   {
      counters.calculate(sub.asQueryMolecule());
      _transposedSub.reset(new QueryMolecule());
   }
   else
   {
      counters.calculate(sub.asMolecule());
      _transposedSub.reset(new Molecule());
   }

   counters.makeTranspositionForSubstructure(sub, order);
   _transposedSub->makeSubmolecule(sub, order, &_toTransposed, 0);

   // Inverse of _toTransposed, with -1 where a copy index has no source atom. For _toTransposed =
   // [2, 0, 1] the inverse is [1, 2, 0]: source atom 0 sits at place 2 of the copy, so entry 2
   // holds 0.
   _fromTransposed.clear_resize(_toTransposed.size());
   _fromTransposed.fffill();
   for (int i = sub.vertexBegin(); i != sub.vertexEnd(); i = sub.vertexNext(i))
      if (_toTransposed[i] >= 0)
         _fromTransposed[_toTransposed[i]] = i;

   BaseMolecule &copy = _transposedSub.ref();
   // Reacting centre marks are stored by the bond indices of the source molecule. The copy's bond
   // numbering is not assumed to be the same, so each source bond is found again through its
   // translated end atoms.
   _transposedBondSource.clear_resize(copy.edgeEnd());
   _transposedBondSource.fffill();
   for (int e = sub.edgeBegin(); e != sub.edgeEnd(); e = sub.edgeNext(e))
   {
      const Edge &edge = sub.getEdge(e);
      int t = copy.findEdgeIndex(_toTransposed[edge.begin], _toTransposed[edge.end]);
      if (t >= 0)
         _transposedBondSource[t] = e;
   }

   // From here on the searches see the copy. _sourceBond compares graph addresses with _sub, so
   // this pointer also tells it which bond indices need translating.
   _sub = &copy;
}

void RSubstructureMcs::_transposeInputMap(const Array<int> *input, Array<int> &output) const
{
   // A null input gives an empty output, which means that no pairs are prescribed. Without a
   // search copy the numbering already fits and the map is taken as it is.
   output.clear();
   if (input == nullptr)
      return;
   if (_transposedSub.get() == nullptr)
   {
      output.copy(*input);
      return;
   }

   output.clear_resize(input->size());
   output.fffill();

   if (_invert)
   {
      // the second molecule is the searched copy: translate the values
      for (int i = 0; i < input->size(); i++)
      {
         int v = (*input)[i];
         if (v >= 0 && v < _toTransposed.size())
            output[i] = _toTransposed[v];
      }
   }
   else
   {
      // The first molecule is the copy here, so the keys move and the values stay. With
      // _toTransposed = [2, 0, 1], the input [5, -1, 7] becomes [-1, 7, 5].
      int n = input->size() < _toTransposed.size() ? input->size() : _toTransposed.size();
      for (int i = 0; i < n; i++)
      {
         int t = _toTransposed[i];
         if (t >= 0 && t < output.size())
            output[t] = (*input)[i];
      }
   }
}

void RSubstructureMcs::_detransposeOutputMap(Array<int> *map) const
{
   // Undoes _transposeInputMap for a result: the values are translated when the second molecule is
   // the copy, the keys when the first one is. Calling it twice on one map would scramble the map,
   // so each search does it once, as its last step on the map.
   if (map == nullptr || _transposedSub.get() == nullptr)
      return;

   if (_invert)
   {
      for (int i = 0; i < map->size(); i++)
      {
         int v = (*map)[i];
         (*map)[i] = (v >= 0 && v < _fromTransposed.size()) ? _fromTransposed[v] : -1;
      }
      return;
   }

   // The keys are rearranged through a second array, since writing in place would overwrite
   // entries not yet read. With _fromTransposed = [1, 2, 0], the map [-1, 7, 5] returns to [5, -1,
   // 7].
   TAVREL_POOL_LOCAL(Array<int>, result);
   result.clear_resize(_toTransposed.size());
   result.fffill();
   for (int i = 0; i < map->size() && i < _fromTransposed.size(); i++)
   {
      int src = _fromTransposed[i];
      if (src >= 0)
         result[src] = (*map)[i];
   }
   map->copy(result);
}

int RSubstructureMcs::_sourceBond(Graph &graph, int bond) const
{
   // The address of the graph decides, not its role in the call. A caller therefore has to pass
   // the very object _sub points to; the source molecule or the super graph gets its index back
   // unchanged.
   if (&graph == _sub && _transposedSub.get() != nullptr)
      return _transposedBondSource[bond];
   return bond;
}

int RSubstructureMcs::_markOf(int slot, int bond) const
{
   return _hostReaction->getReactingCenter(slot, bond);
}

// --- conditions -----------------------------------------------------------

RSubstructureMcs &RSubstructureMcs::_context(void *context, const char *what)
{
   if (context == nullptr)
      throw ReactionAutomapper::Error("internal AAM error: userdata should be not null for %s", what);
   return *(RSubstructureMcs *)context;
}

bool RSubstructureMcs::_matchAtoms(BaseMolecule &mol1, BaseMolecule &mol2, int atom1, int atom2, int conditions)
{
   // R-sites are settled here alone: both atoms must be R-sites with the same bits, and none of
   // the optional conditions is consulted for them.
   bool rsite1 = mol1.isRSite(atom1), rsite2 = mol2.isRSite(atom2);
   if (rsite1 || rsite2)
      return rsite1 && rsite2 && mol1.getRSiteBits(atom1) == mol2.getRSiteBits(atom2);

   // Pseudo atoms are compared by label because they have no element to compare. Past this block
   // pseudo1 and pseudo2 are equal, which is why the valence and radical checks below test just
   // pseudo1.
   bool pseudo1 = mol1.isPseudoAtom(atom1), pseudo2 = mol2.isPseudoAtom(atom2);
   if (pseudo1 || pseudo2)
   {
      if (!(pseudo1 && pseudo2) || strcmp(mol1.getPseudoAtom(atom1), mol2.getPseudoAtom(atom2)) != 0)
         return false;
   }
   else if (mol1.getAtomNumber(atom1) != mol2.getAtomNumber(atom2))
      return false;

   // a query atom that leaves its isotope open (-1) stands for the natural
   // one, as an open charge stands for none
   if (conditions & CONDITION_ISOTOPES)
   {
      int i1 = mol1.getAtomIsotope(atom1), i2 = mol2.getAtomIsotope(atom2);
      if ((i1 < 0 ? 0 : i1) != (i2 < 0 ? 0 : i2))
         return false;
   }

   if (conditions & CONDITION_CHARGES)
   {
      int c1 = mol1.getAtomCharge(atom1), c2 = mol2.getAtomCharge(atom2);
      if (c1 == BaseMolecule::CHARGE_UNKNOWN)
         c1 = 0;
      if (c2 == BaseMolecule::CHARGE_UNKNOWN)
         c2 = 0;
      if (c1 != c2)
         return false;
   }

   // Parts of molecules are compared here (a product with the atoms that
   // earlier reactants took removed), where an aromatic atom may have lost
   // the ring that gives it its hydrogens: such a valence cannot be told,
   // and it neither matches nor refuses the pair.
   if ((conditions & CONDITION_VALENCE) && !pseudo1 && !mol1.isQueryMolecule() && !mol2.isQueryMolecule())
   {
      int v1 = mol1.getAtomValence_NoThrow(atom1, -1), v2 = mol2.getAtomValence_NoThrow(atom2, -1);
      if (v1 != -1 && v2 != -1 && v1 != v2)
         return false;
   }

   if ((conditions & CONDITION_RADICALS) && !pseudo1)
   {
      // An undetermined radical counts as none, unlike an undetermined valence, which leaves the
      // pair undecided. An atom giving -1 thus matches one giving 0 but not one giving 1.
      int r1 = mol1.getAtomRadical_NoThrow(atom1, -1), r2 = mol2.getAtomRadical_NoThrow(atom2, -1);
      if (r1 == -1)
         r1 = 0;
      if (r2 == -1)
         r2 = 0;
      if (r1 != r2)
         return false;
   }

   return true;
}

bool RSubstructureMcs::atomConditionReact(Graph &g1, Graph &g2, const int *, int atom1, int atom2, void *context)
{
   RSubstructureMcs &self = _context(context, "atom match");
   return _matchAtoms((BaseMolecule &)g1, (BaseMolecule &)g2, atom1, atom2, self.atom_conditions);
}

void RSubstructureMcs::getReactingCenters(Graph &mol1, Graph &mol2, int bond1, int bond2, int &rc_first,
                                          int &rc_second) const
{
   if (_sub == nullptr || _super == nullptr)
      throw ReactionAutomapper::Error("%s", NOT_INITIALIZED);

   // the sub graph's bond is read as the bond of the molecule it was copied from
   int b1 = _sourceBond(mol1, bond1);
   // The bond of the super graph passes through unchanged; just the bond of the search copy is
   // looked up in _transposedBondSource.
   int b2 = _sourceBond(mol2, bond2);

   // the sub graph belongs to the first molecule unless the graphs were swapped
   bool mol1_is_first = (&mol1 == _sub) ? !_invert : _invert;
   if (mol1_is_first)
   {
      rc_first = _markOf(_firstMolecule, b1);
      rc_second = _markOf(_secondMolecule, b2);
   }
   else
   {
      rc_first = _markOf(_firstMolecule, b2);
      rc_second = _markOf(_secondMolecule, b1);
   }
}

bool RSubstructureMcs::bondConditionReactSimple(Graph &g1, Graph &g2, int bond1, int bond2, void *)
{
   return ((BaseMolecule &)g1).getBondOrder(bond1) == ((BaseMolecule &)g2).getBondOrder(bond2);
}

bool RSubstructureMcs::bondConditionReact(Graph &g1, Graph &g2, int bond1, int bond2, void *context)
{
   RSubstructureMcs &self = _context(context, "bond match");

   int m1, m2;
   self.getReactingCenters(g1, g2, bond1, bond2, m1, m2);

   // The relaxed condition refuses only the pure made-or-broken mark. A mark that combines this
   // bit with unchanged or order changed goes on and is judged by its other part, whereas
   // bondConditionReactStrict refuses it.
   if (m1 == BaseReaction::RC_MADE_OR_BROKEN || m2 == BaseReaction::RC_MADE_OR_BROKEN)
      return false;

   int order1 = ((BaseMolecule &)g1).getBondOrder(bond1);
   int order2 = ((BaseMolecule &)g2).getBondOrder(bond2);
   // An aromatic bond has no definite single or double order to compare, so it is accepted against
   // any order before the remaining marks are looked at.
   if (order1 == AROMATIC_BOND_ORDER || order2 == AROMATIC_BOND_ORDER)
      return true;

   // The first mark that prescribes something decides, and m1 is asked before m2. With m1 order
   // changed, m2 unchanged and orders 1 and 2, the answer is true from m1 and m2 is not consulted.
   for (int mark : {m1, m2})
   {
      if (mark == BaseReaction::RC_UNCHANGED || mark == (BaseReaction::RC_UNCHANGED | BaseReaction::RC_MADE_OR_BROKEN) ||
          mark == BaseReaction::RC_NOT_CENTER)
         return order1 == order2;
      if (mark == BaseReaction::RC_ORDER_CHANGED ||
          mark == (BaseReaction::RC_ORDER_CHANGED | BaseReaction::RC_MADE_OR_BROKEN))
         return order1 != order2;
   }

   // Two unmarked bonds must agree in order. What gets past this test has at least one mark that
   // neither the loop nor this line handles, and such a pair is accepted whatever its orders.
   if (m1 == BaseReaction::RC_UNMARKED && m2 == BaseReaction::RC_UNMARKED)
      return order1 == order2;
   return true;
}

bool RSubstructureMcs::bondConditionReactStrict(Graph &g1, Graph &g2, int bond1, int bond2, void *context)
{
   RSubstructureMcs &self = _context(context, "bond strict match");

   int m1, m2;
   self.getReactingCenters(g1, g2, bond1, bond2, m1, m2);

   // Any mark containing the made-or-broken bit refuses the pair, so the combined values that
   // bondConditionReact lists in its loop cannot reach the loop here.
   if (hasMadeOrBroken(m1) || hasMadeOrBroken(m2))
      return false;

   int order1 = ((BaseMolecule &)g1).getBondOrder(bond1);
   int order2 = ((BaseMolecule &)g2).getBondOrder(bond2);
   if (order1 == AROMATIC_BOND_ORDER || order2 == AROMATIC_BOND_ORDER)
      return true;

   for (int mark : {m1, m2})
   {
      if (mark == BaseReaction::RC_UNCHANGED || mark == BaseReaction::RC_NOT_CENTER)
         return order1 == order2;
      if (mark == BaseReaction::RC_ORDER_CHANGED)
         return order1 != order2;
   }

   if (m1 == BaseReaction::RC_UNMARKED && m2 == BaseReaction::RC_UNMARKED)
      return order1 == order2;
   return true;
}

// --- embeddings -------------------------------------------------------------

bool RSubstructureMcs::searchSubstructure(Array<int> *map)
{
   bool found;
   // With a cancellation handler present, an exception from the search is reported as nothing
   // found, so that an interrupted search ends quietly. Without one the exception reaches the
   // caller.
   if (_hasCancellation())
   {
      try
      {
         found = SubstructureMcs::searchSubstructure(map);
      }
      catch (Exception &)
      {
         found = false;
      }
   }
   else
      found = SubstructureMcs::searchSubstructure(map);

   if (found)
      _detransposeOutputMap(map);
   return found;
}

int RSubstructureMcs::_searchSubstructure(EmbeddingEnumerator &emb_enum, const Array<int> *in_map,
                                          Array<int> *out_map)
{
   if (_sub == nullptr || _super == nullptr)
      throw ReactionAutomapper::Error("%s", NOT_INITIALIZED);

   // Prescribed pairs are fixed before the enumeration starts. The enumerator wants the sub graph
   // atom first; when the graphs are swapped the map's keys belong to the super graph, so the
   // arguments change places. A refused pair ends the attempt with -1.
   if (in_map != nullptr)
   {
      TAVREL_POOL_LOCAL(Array<int>, input);
      _transposeInputMap(in_map, input);
      for (int i = 0; i < input.size(); i++)
      {
         int v = input[i];
         if (v < 0)
            continue;
         bool fixed = _invert ? emb_enum.fix(v, i) : emb_enum.fix(i, v);
         if (!fixed)
            return -1;
      }
   }

   bool exhausted;
   if (_hasCancellation())
   {
      try
      {
         exhausted = emb_enum.process();
      }
      catch (Exception &)
      {
         return -1;
      }
   }
   else
      exhausted = emb_enum.process();

   // A completed enumeration means that the callback did not stop it, so there is no embedding to
   // read. The result is -1, distinct from the 0 returned further down when an embedding exists
   // but no output map was asked for.
   if (exhausted)
      return -1;

   // only the largest component of the sub graph is reported
   int components = _sub->countComponents();
   const Array<int> &decomposition = _sub->getDecomposition();
   int largest = 0;
   // The strict comparison keeps the lowest numbered component when several have the same size.
   for (int c = 1; c < components; c++)
      if (_sub->countComponentVertices(c) > _sub->countComponentVertices(largest))
         largest = c;

   if (out_map == nullptr)
      return 0;

   // Counts the pairs written to the map. If the sub graph has components of 5 and 2 atoms, the
   // whole of it is embedded but only the 5 pairs of the larger one are kept, and 5 is returned.
   int result = 0;
   if (!_invert)
   {
      const int *core = emb_enum.getSubgraphMapping();
      out_map->clear_resize(_sub->vertexEnd());
      out_map->fffill();
      for (int v = _sub->vertexBegin(); v != _sub->vertexEnd(); v = _sub->vertexNext(v))
         if (core[v] >= 0 && decomposition[v] == largest)
         {
            (*out_map)[v] = core[v];
            result++;
         }
   }
   else
   {
      // The map is keyed by the first molecule, which is the super graph here. Its mapping holds
      // sub graph atoms, so the component is looked up through core[v] and not through v.
      const int *core = emb_enum.getSupergraphMapping();
      out_map->clear_resize(_super->vertexEnd());
      out_map->fffill();
      for (int v = _super->vertexBegin(); v != _super->vertexEnd(); v = _super->vertexNext(v))
         if (core[v] >= 0 && decomposition[core[v]] == largest)
         {
            (*out_map)[v] = core[v];
            result++;
         }
   }

   _detransposeOutputMap(out_map);
   return result;
}

namespace
{
   int stopAtFirst(Graph &, Graph &, int *, int *, void *)
   {
      // Zero tells the enumerator to stop, and _searchSubstructure then reads the mapping of this
      // one embedding.
      return 0;
   }
} // namespace

void RSubstructureMcs::_replaceFirstMolecule(BaseMolecule &intact)
{
   // Overwrites the molecule held by the reaction itself. A search copy made from it earlier keeps
   // the old atoms, so setGraphs and _createQueryTransposition have to follow before the grown
   // molecule can be searched.
   BaseMolecule &first = _hostReaction->getBaseMolecule(_firstMolecule);
   first.clone(intact, nullptr, nullptr, 0);
   first.aromatize();
   // a grown molecule still needs its per-atom and per-bond reaction data
   // (new entries unmarked) before the bond conditions read them
   _hostReaction->getAAMArray(_firstMolecule).expandFill(first.vertexEnd(), 0);
   _hostReaction->getInversionArray(_firstMolecule).expandFill(first.vertexEnd(), 0);
   _hostReaction->getReactingCenterArray(_firstMolecule).expandFill(first.edgeEnd(), 0);
}

bool RSubstructureMcs::searchSubstructureReact(BaseMolecule &init_rmol, const Array<int> *in_map,
                                               Array<int> *out_map)
{
   if (_sub == nullptr || _super == nullptr)
      throw ReactionAutomapper::Error("%s", NOT_INITIALIZED);

   BaseMolecule &first = _hostReaction->getBaseMolecule(_firstMolecule);
   int n = first.vertexCount();
   if (n <= 1 && &init_rmol != &first)
   {
      _replaceFirstMolecule(init_rmol);
      n = first.vertexCount();
   }

   // Without two atoms on both sides there is no bond to match, and a result of one atom would be
   // turned down at the end anyway.
   if (_super->vertexCount() <= 1 || _sub->vertexCount() <= 1)
      return false;

   TAVREL_POOL_LOCAL(ReusableObjArray<Array<int>>, maps);
   maps.clear();
   maps.resize(4);
   // Even indices use strict bonds and odd ones relaxed bonds; 0 and 1 search the first molecule
   // as it stands, 2 and 3 after it has grown. An attempt that fails or is not made keeps -1 and
   // cannot win.
   int results[4] = {-1, -1, -1, -1};

   TAVREL_POOL_LOCAL(Array<int>, restricted);
   restricted.clear();
   bool use_restricted = n > 0 && in_map != nullptr && in_map->size() > 0;
   // The given map may hold pairs for atoms that the present first molecule lacks. Copying entries
   // just for its existing atoms leaves the others at -1, so they are not fixed in the first two
   // attempts.
   if (use_restricted)
   {
      restricted.clear_resize(first.vertexEnd());
      restricted.fffill();
      for (int a = first.vertexBegin(); a != first.vertexEnd(); a = first.vertexNext(a))
         if (a < in_map->size())
            restricted[a] = (*in_map)[a];
   }

   // Each attempt builds its own enumerator, so pairs fixed in one do not carry over to the next.
   auto run = [&](int index, const Array<int> *input) {
      EmbeddingEnumerator emb_enum(*_super);
      emb_enum.setSubgraph(*_sub);
      emb_enum.cb_match_vertex = atomConditionReact;
      emb_enum.cb_match_edge = (index % 2 == 0) ? bondConditionReactStrict : bondConditionReact;
      emb_enum.cb_embedding = stopAtFirst;
      emb_enum.userdata = this;
      results[index] = _searchSubstructure(emb_enum, input, &maps[index]);
   };

   run(0, use_restricted ? &restricted : nullptr);
   run(1, use_restricted ? &restricted : nullptr);

   if (&init_rmol != &first)
      _replaceFirstMolecule(init_rmol);
   if (first.vertexCount() > n)
   {
      // the molecule grew: search it, not the copy made of it before
      setGraphs(first, _hostReaction->getBaseMolecule(_secondMolecule));
      // setGraphs has chosen the graphs anew and may have changed _invert, while the translation
      // arrays still describe the earlier copy. They must be rebuilt before the next two runs
      // translate any map.
      _createQueryTransposition();
      run(2, in_map);
      run(3, in_map);
   }

   // A later attempt wins only if it maps more atoms, so ties go to strict bonds over relaxed
   // ones. Results of {4, 6, 6, -1} select attempt 1.
   int best = 0;
   for (int i = 1; i < 4; i++)
      if (results[i] > results[best])
         best = i;

   if (results[best] <= 1)
      return false;
   if (out_map != nullptr)
      out_map->copy(maps[best]);
   return true;
}

// --- maximum common substructure ----------------------------------------------

int RSubstructureMcs::_countMadeOrBroken(RSubstructureMcs &self, Array<int> &solution)
{
   // The solution array holds the number of atoms, the number of bonds, then the atom entries and
   // the bond entries. With 3 atoms and 2 bonds, the partner of bond 1 is at 2 + 3 + 1 = 6.
   int nv = solution[0], ne = solution[1];
   // MCS order: the first molecule is graph 1
   Graph &g1 = self._invert ? *self._super : *self._sub;
   Graph &g2 = self._invert ? *self._sub : *self._super;

   // The two sides are counted separately, so a mapped bond pair adds 0, 1 or 2.
   int count = 0;
   for (int i = 0; i < ne; i++)
   {
      int j = solution[2 + nv + i];
      if (j < 0)
         continue;
      if (hasMadeOrBroken(self._markOf(self._firstMolecule, self._sourceBond(g1, i))))
         count++;
      if (hasMadeOrBroken(self._markOf(self._secondMolecule, self._sourceBond(g2, j))))
         count++;
   }
   return count;
}

int RSubstructureMcs::cbMcsSolutionTerm(Array<int> &a, Array<int> &b, void *context)
{
   // The ring criterion of the base search goes first. The marks only separate solutions it finds
   // equal, and the sign is positive when a covers more made or broken bonds than b.
   int term = MaxCommonSubgraph::ringsSolutionTerm(a, b, context);
   if (term != 0)
      return term;
   RSubstructureMcs &self = _context(context, "bond match");
   return _countMadeOrBroken(self, a) - _countMadeOrBroken(self, b);
}

bool RSubstructureMcs::searchMaxCommonSubReact(const Array<int> *in_map, Array<int> *out_map)
{
   if (_sub == nullptr || _super == nullptr)
      throw ReactionAutomapper::Error("%s", NOT_INITIALIZED);
   // Emptied before the search so that a failed or interrupted search leaves no old pairs behind.
   if (out_map != nullptr)
      out_map->clear();

   // The common substructure search gets the molecules in reaction order, whichever is smaller, so
   // its map already runs from first to second. One of the two may still be the reordered copy,
   // hence the translations on both sides of the search.
   BaseMolecule &first = (BaseMolecule &)(_invert ? *_super : *_sub);
   BaseMolecule &second = (BaseMolecule &)(_invert ? *_sub : *_super);

   MaxCommonSubmolecule mcs(first, second);
   mcs.exact_max_iterations = MAX_EXACT_ITERATIONS;
   mcs.cb_vertex_condition = atomConditionReact;
   mcs.cb_edge_condition = bondConditionReact;
   mcs.cb_solution_compare = cbMcsSolutionTerm;
   mcs.userdata = this;
   if (in_map != nullptr)
      _transposeInputMap(in_map, mcs.exact_input_map);

   try
   {
      mcs.findExactMCS();
      // The exact search gives up after MAX_EXACT_ITERATIONS steps, and the approximate one then
      // supplies the solution under the same conditions and input map.
      if (mcs.exact_stopped)
         mcs.findApproximateMCS();
   }
   catch (Exception &)
   {
      return false;
   }

   mcs.getMaxSolutionMap(out_map, nullptr);
   // Must run before the map is translated back: the variants are permutations of the atoms of the
   // searched graphs, and these indices would not fit a map in source numbering.
   _selectBestAutomorphism(out_map);
   _detransposeOutputMap(out_map);
   return true;
}

bool RSubstructureMcs::_cbAutomorphism(Graph &, const Array<int> &mapping, const void *context)
{
   RSubstructureMcs &self = *(RSubstructureMcs *)context;
   // every variant is wanted, so none is accepted as a generator; past the
   // limit they are accepted, which lets the search prune the rest instead
   // of walking (and storing) a group that grows factorially with repeated parts
   if (self._automorphisms.size() >= MAX_AUTOMORPHISMS)
      return true;
   self._automorphisms.push().copy(mapping);
   return false;
}

void RSubstructureMcs::_selectBestAutomorphism(Array<int> *map)
{
   if (map == nullptr)
      return;

   BaseMolecule &first = (BaseMolecule &)(_invert ? *_super : *_sub);
   BaseMolecule &second = (BaseMolecule &)(_invert ? *_sub : *_super);

   // Atoms of the second molecule outside the map are excluded, so the symmetry searched is that
   // of the matched part. Unmatched substituents therefore do not prevent two matched atoms from
   // changing places.
   TAVREL_POOL_LOCAL(Array<int>, ignored);
   ignored.clear_resize(second.vertexEnd());
   for (int i = 0; i < ignored.size(); i++)
      ignored[i] = 1;
   for (int i = 0; i < map->size(); i++)
      if ((*map)[i] >= 0 && (*map)[i] < ignored.size())
         ignored[(*map)[i]] = 0;

   while (_automorphisms.size() > 0)
      _automorphisms.pop();

   AutomorphismSearch search;
   search.compute_canonical_ordering = false;
   search.ignored_vertices = ignored.data();
   search.context = this;
   search.cb_check_automorphism = _cbAutomorphism;
   search.process(second);

   // The map as found sets the score to beat. A variant needs a strictly higher score, so equal
   // variants leave the map untouched and winner stays -1.
   int best = _scoreSolution(first, second, *map);
   int winner = -1;

   TAVREL_POOL_LOCAL(Array<int>, candidate);
   for (int k = 0; k < _automorphisms.size(); k++)
   {
      Array<int> &aut = _automorphisms[k];
      // Each variant starts from the found map, not from the previous candidate. If the map is [3,
      // 4] and the automorphism exchanges 3 and 4, the candidate is [4, 3].
      candidate.copy(*map);
      for (int i = 0; i < candidate.size(); i++)
      {
         int v = candidate[i];
         if (v >= 0 && v < aut.size())
            candidate[i] = aut[v];
      }
      int score = _scoreSolution(first, second, candidate);
      if (score > best)
      {
         best = score;
         winner = k;
      }
   }

   if (winner < 0)
      return;

   Array<int> &aut = _automorphisms[winner];
   for (int i = 0; i < map->size(); i++)
   {
      int v = (*map)[i];
      if (v >= 0 && v < aut.size())
         (*map)[i] = aut[v];
   }
}

int RSubstructureMcs::_scoreSolution(BaseMolecule &first, BaseMolecule &second, const Array<int> &map)
{
   // An atom pair of equal degree earns 1 point, a well matched bond or atom 1000, so degrees
   // merely break ties while fewer than 1000 atoms are paired. Two bonded pairs that agree in
   // everything score 2 + 1000 + 2000 = 3002.
   int score = 0;

   TAVREL_POOL_LOCAL(Array<int>, bond_map);
   bond_map.clear_resize(first.edgeEnd());
   bond_map.fffill();

   for (int i = 0; i < map.size(); i++)
   {
      int j = map[i];
      if (j < 0 || !first.hasVertex(i))
         continue;
      const Vertex &vi = first.getVertex(i);
      const Vertex &vj = second.getVertex(j);
      if (vi.degree() == vj.degree())
         score++;

      // Finds the second molecule's bond for each bond whose two ends are mapped. Such a bond is
      // met from both ends and receives the same value twice; a bond without a counterpart stays
      // at -1 and earns nothing.
      for (int n = vi.neiBegin(); n != vi.neiEnd(); n = vi.neiNext(n))
      {
         int k = vi.neiVertex(n);
         if (k >= map.size() || map[k] < 0)
            continue;
         int e2 = second.findEdgeIndex(j, map[k]);
         if (e2 >= 0)
            bond_map[vi.neiEdge(n)] = e2;
      }
   }

   for (int e = first.edgeBegin(); e != first.edgeEnd(); e = first.edgeNext(e))
   {
      int e2 = bond_map[e];
      if (e2 < 0)
         continue;
      // The condition alone also accepts aromatic bonds against any order and bonds marked as
      // changing order. The extra comparison gives points just to pairs whose order really stays
      // the same.
      if (bondConditionReact(first, second, e, e2, this) && first.getBondOrder(e) == second.getBondOrder(e2))
         score += 1000;
   }

   // Atoms are tested again because the automorphism search is given no atom comparison of its
   // own. A variant that puts an atom on an unsuitable partner loses the 1000 points of that pair.
   for (int i = 0; i < map.size(); i++)
   {
      int j = map[i];
      if (j >= 0 && first.hasVertex(i) && _matchAtoms(first, second, i, j, atom_conditions))
         score += 1000;
   }

   return score;
}

// --- correspondence index -----------------------------------------------------

ReactionMapMatchingData::ReactionMapMatchingData(BaseReaction &reaction)
    : _reaction(reaction), TAVREL_POOL_MEMBER_INIT(_atomLinks), TAVREL_POOL_MEMBER_INIT(_bondLinks),
      TAVREL_POOL_MEMBER_INIT(_vertexOffsets), TAVREL_POOL_MEMBER_INIT(_edgeOffsets), TAVREL_POOL_MEMBER_INIT(_listU),
      TAVREL_POOL_MEMBER_INIT(_listW), TAVREL_POOL_MEMBER_INIT(_roles)
{
   _roles.clear();
   _atomLinks.clear();
   _bondLinks.clear();
   _vertexOffsets.clear();
   _edgeOffsets.clear();
}

void ReactionMapMatchingData::_computeOffsets()
{
   // Arrays have one entry more than there are slots, so that offsets[t + 1] closes the range of
   // the last slot and offsets[end] is the total. With vertex ends 5 and 3 the offsets are [0, 5,
   // 8], and atom 2 of slot 1 has id 7.
   int end = _reaction.end();
   _vertexOffsets.clear_resize(end + 1);
   _edgeOffsets.clear_resize(end + 1);

   _roles.clear_resize(end + 1);
   _roles.zerofill();
   static const int ROLES[3] = {BaseReaction::ROLE_REACTANT, BaseReaction::ROLE_PRODUCT, BaseReaction::ROLE_CATALYST};
   for (int role : ROLES)
      for (int s = _reaction._nextElement(role, -1); s != end; s = _reaction._nextElement(role, s))
         _roles[s] = role;

   int vertices = 0, edges = 0;
   int next_used = _reaction.begin();
   for (int s = 0; s <= end; s++)
   {
      _vertexOffsets[s] = vertices;
      _edgeOffsets[s] = edges;
      // Only slots in use add to the totals. A slot that is skipped gets an empty range, as the
      // next slot starts at the same offset.
      if (s == next_used && s != end)
      {
         BaseMolecule &mol = _reaction.getBaseMolecule(s);
         vertices += mol.vertexEnd();
         edges += mol.edgeEnd();
         next_used = _reaction.next(s);
      }
   }
}

void ReactionMapMatchingData::createAtomMatchingData()
{
   // The offsets come first because they give the size of the link array and the ids stored in it.
   _computeOffsets();
   int end = _reaction.end();
   _atomLinks.clear();
   _atomLinks.resize(_vertexOffsets[end]);

   // the numbered atoms of every product as (number, slot of the product, atom), sorted: the partners of
   // a reactant atom are one run of it, in the order of the products and their atoms
   std::vector<std::array<int, 3>> numbered;
   for (int p = _reaction._nextElement(BaseReaction::ROLE_PRODUCT, -1); p != end;
        p = _reaction._nextElement(BaseReaction::ROLE_PRODUCT, p))
   {
      BaseMolecule &pmol = _reaction.getBaseMolecule(p);
      const Array<int> &aam = _reaction.getAAMArray(p);
      for (int b = pmol.vertexBegin(); b != pmol.vertexEnd(); b = pmol.vertexNext(b))
         if (aam[b] > 0)
            numbered.push_back({aam[b], p, b});
   }
   // products are visited in slot order, so (number, slot, atom) order is the order of the visits
   std::sort(numbered.begin(), numbered.end());

   for (int r = _reaction._nextElement(BaseReaction::ROLE_REACTANT, -1); r != end;
        r = _reaction._nextElement(BaseReaction::ROLE_REACTANT, r))
   {
      BaseMolecule &rmol = _reaction.getBaseMolecule(r);
      for (int a = rmol.vertexBegin(); a != rmol.vertexEnd(); a = rmol.vertexNext(a))
      {
         int v = _reaction.getAAM(r, a);
         if (v <= 0)
            continue;
         int id_a = _vertexOffsets[r] + a;
         // INT_MIN in the last two places sorts before any real slot and atom, so the search lands
         // on the first entry numbered v. In (1,2,0), (2,2,3), (2,3,1), (5,2,4), the number 2
         // starts at the second entry and the run ends at the fourth.
         auto it = std::lower_bound(numbered.begin(), numbered.end(), std::array<int, 3>{v, INT_MIN, INT_MIN});
         for (; it != numbered.end() && (*it)[0] == v; ++it)
         {
            int id_b = _vertexOffsets[(*it)[1]] + (*it)[2];
            // Links are stored in both directions so that lookups work from a reactant and from a
            // product. A number carried by several atoms links each reactant atom with each
            // product atom having it.
            _atomLinks[id_a].push(id_b);
            _atomLinks[id_b].push(id_a);
         }
      }
   }
}

void ReactionMapMatchingData::createBondMatchingData()
{
   // Bonds are paired through their end atoms, so the atom links and offsets have to be fresh
   // before getAtomMap is called below.
   createAtomMatchingData();
   int end = _reaction.end();
   _bondLinks.clear();
   _bondLinks.resize(_edgeOffsets[end]);

   for (int r = _reaction._nextElement(BaseReaction::ROLE_REACTANT, -1); r != end;
        r = _reaction._nextElement(BaseReaction::ROLE_REACTANT, r))
   {
      BaseMolecule &rmol = _reaction.getBaseMolecule(r);
      for (int i = rmol.edgeBegin(); i != rmol.edgeEnd(); i = rmol.edgeNext(i))
      {
         const Edge &edge = rmol.getEdge(i);
         for (int p = _reaction._nextElement(BaseReaction::ROLE_PRODUCT, -1); p != end;
              p = _reaction._nextElement(BaseReaction::ROLE_PRODUCT, p))
         {
            // Both ends need a partner in this same product. The two lists are members reused for
            // every bond, and getAtomMap empties them on each call.
            if (!getAtomMap(r, p, edge.begin, &_listU) || !getAtomMap(r, p, edge.end, &_listW))
               continue;
            BaseMolecule &pmol = _reaction.getBaseMolecule(p);
            for (int x = 0; x < _listU.size(); x++)
               for (int y = 0; y < _listW.size(); y++)
               {
                  // An end may have several partners, so all combinations are tried. A pair of
                  // atoms not bonded in the product gives no link, which is how a bond broken in
                  // the reaction ends up without a counterpart.
                  int e = pmol.findEdgeIndex(_listU[x], _listW[y]);
                  if (e < 0)
                     continue;
                  int id_i = _edgeOffsets[r] + i;
                  int id_e = _edgeOffsets[p] + e;
                  _bondLinks[id_i].push(id_e);
                  _bondLinks[id_e].push(id_i);
               }
         }
      }
   }
}

bool ReactionMapMatchingData::_getMap(ReusableObjArray<Array<int>> &links, const Array<int> &offsets, int s, int t,
                                      int index, Array<int> *list)
{
   if (list != nullptr)
      list->clear();

   // If bond links were never built, their array is empty and this test answers false for every
   // bond, provided the offsets exist.
   int id = offsets[s] + index;
   if (id >= links.size())
      return false;

   // The ids of slot t form the range from lo up to, but not including, hi. With offsets [0, 5, 8]
   // and t = 1, the linked id 7 lies in the range 5 to 8 and is returned as atom 2.
   int lo = offsets[t], hi = offsets[t + 1];
   const Array<int> &linked = links[id];
   bool found = false;
   for (int k = 0; k < linked.size(); k++)
   {
      int g = linked[k];
      if (g < lo || g >= hi)
         continue;
      found = true;
      // Without a list the call is a plain existence test, so one hit is enough; nextAtomMap and
      // nextBondMap use it this way.
      if (list == nullptr)
         break;
      list->push(g - lo);
   }
   return found;
}

bool ReactionMapMatchingData::getAtomMap(int s, int t, int atom, Array<int> *list)
{
   return _getMap(_atomLinks, _vertexOffsets, s, t, atom, list);
}

bool ReactionMapMatchingData::getBondMap(int s, int t, int bond, Array<int> *list)
{
   return _getMap(_bondLinks, _edgeOffsets, s, t, bond, list);
}

int ReactionMapMatchingData::nextMap(int slot, int prev)
{
   // The roles are filled while the offsets are computed, so one of the create methods has to run
   // before any of the next functions.
   int other = (_roles[slot] == BaseReaction::ROLE_REACTANT) ? BaseReaction::ROLE_PRODUCT : BaseReaction::ROLE_REACTANT;
   return _reaction._nextElement(other, prev);
}

int ReactionMapMatchingData::nextAtomMap(int slot, int prev, int atom)
{
   // Skips slots in which the atom has no partner. Starting with -1 and passing each result back
   // as prev visits the partner slots one by one until endAtomMap is returned.
   int t = nextMap(slot, prev);
   while (t != endAtomMap() && !getAtomMap(slot, t, atom, nullptr))
      t = nextMap(slot, t);
   return t;
}

int ReactionMapMatchingData::nextBondMap(int slot, int prev, int bond)
{
   int t = nextMap(slot, prev);
   while (t != endBondMap() && !getBondMap(slot, t, bond, nullptr))
      t = nextMap(slot, t);
   return t;
}

int ReactionMapMatchingData::endMap()
{
   return _reaction.end();
}

int ReactionMapMatchingData::endAtomMap()
{
   return _reaction.end();
}

int ReactionMapMatchingData::endBondMap()
{
   return _reaction.end();
}

} // namespace tavrel
