/*
 * Looks for a mapping between g1 and g2 that allows hydrogens to have moved along chains of bonds
 * whose orders rise and fall by one in turn. In exact mode a matcher tries to map what lies
 * outside the chains placed so far; failing that, it starts a chain at a pair of atoms with
 * unequal hydrogens, and the end of that chain opens a nested matcher. In substructure mode loose
 * embeddings go to TautomerChainChecker. The levels share one context, so a failed addPair must be
 * undone by restore. The search functions return false once a match is found.
 */
#include <cstdlib>

#include "graph/embedding_enumerator.h"
#include "graph/graph_decomposer.h"
#include "molecule/base_molecule.h"
#include "molecule/matching/molecule_exact_matcher.h"
#include "molecule/matching/molecule_substructure_matcher.h"
#include "molecule/matching/molecule_tautomer.h"
#include "molecule/molecule.h"
#include "molecule/molecule_stereocenters.h"
#include "molecule/query_molecule.h"

namespace tavrel
{
   namespace
   {
      // Picks out bonds that report no order (-1) and yet admit a single bond. matchBondsTauSub
      // and the chain finder count such a bond as order 0, while matchBondsTau refuses it.
      bool _isAttachedBond(BaseMolecule &mol, int bond)
      {
         return mol.getBondOrder(bond) == -1 && mol.possibleBondOrder(bond, 1);
      }

      // Labels of consecutive atoms of one chain differ by exactly 1; labels
      // of different chains never do.
      bool _joinsChainNeighbours(const Array<int> &chains, int a, int b)
      {
         // Label 0 means outside the chains, so both labels must be positive before their
         // difference says anything.
         return chains[a] > 0 && chains[b] > 0 && std::abs(chains[a] - chains[b]) == 1;
      }

      void _copyMapping(Array<int> &dest, const int *src, int count)
      {
         dest.clear_resize(count);
         for (int i = 0; i < count; i++)
            dest[i] = src[i];
      }
   } // namespace

   // Compares element and isotope but not hydrogens or charge. Those are left to the callers,
   // which have to allow for the hydrogen that moves.
   bool TautomerMatcher::matchAtomsTau(BaseMolecule &g1, BaseMolecule &g2, int n1, int n2)
   {
      if (g1.isPseudoAtom(n1) || g2.isPseudoAtom(n2) || g1.isRSite(n1) || g2.isRSite(n2))
         return false;

      if (g1.getAtomNumber(n1) != g2.getAtomNumber(n2))
         return false;

      return g1.possibleAtomIsotope(n1, g2.getAtomIsotope(n2));
   }

   // The outermost level, which prepares the arrays that the nested levels then share. Labels and
   // the chain counter start at 0, meaning that no chain has been placed.
   TautomerMatcher::TautomerMatcher(TautomerSearchContext &context)
       : _context(context), _label(0), _last_n1(-1), _last_n2(-1), _fixed_bond(-1), _chain_count(0)
   {
      BaseMolecule &g1 = _context.g1;
      BaseMolecule &g2 = _context.g2;

      _context.chains_2.clear_resize(g2.vertexEnd());
      _context.chains_2.zerofill();

      _context.core_1.clear_resize(g1.vertexEnd());
      _context.core_2.clear_resize(g2.vertexEnd());
      _context.core_1_size = g1.vertexEnd();

      // In both maps -1 marks a free atom, -3 a hydrogen left out of the matching, and 0 or more
      // the index of the partner. The pair searches below accept only -1, which keeps the ignored
      // hydrogens out of the chains.
      MoleculeSubstructureMatcher::markIgnoredHydrogens(g1, _context.core_1.data(), -1, -3);
      MoleculeSubstructureMatcher::markIgnoredHydrogens(g2, _context.core_2.data(), -1, -3);

      MoleculeTautomerUtils::countHReplacements(g1, _context.h_rep_count_1);
      MoleculeTautomerUtils::countHReplacements(g2, _context.h_rep_count_2);
   }

   // A nested level, made when a chain ends. It must not reset the shared arrays, because they
   // hold the chains placed so far.
   TautomerMatcher::TautomerMatcher(TautomerSearchContext &context, int label, int chain_count)
       : _context(context), _label(label), _last_n1(-1), _last_n2(-1), _fixed_bond(-1),
         _chain_count(chain_count + 1)
   {
   }

   TautomerMatcher::~TautomerMatcher()
   {
   }

   // Places the last pair of a chain; the pairs before it were placed by the chain finder.
   // Afterwards _label is the next unused number, 5 for a chain labelled 2, 3, 4. An
   // arom_bond_idx2 of -1 means that there is no bond to fix.
   void TautomerMatcher::addPair(int n1, int n2, int arom_bond_idx2, int bond_order)
   {
      _context.core_1[n1] = n2;
      _context.core_2[n2] = n1;
      _context.chains_2[n2] = _label++;

      _last_n1 = n1;
      _last_n2 = n2;
      _fixed_bond = arom_bond_idx2;

      if (_fixed_bond >= 0)
         _context.dearomatization_matcher.ref().fixBond(_fixed_bond, bond_order);
   }

   // Valid only after addPair, whose atoms and fixed bond it takes back. Before that call _last_n1
   // and _last_n2 are -1 and are no array indices.
   void TautomerMatcher::restore()
   {
      _context.core_1[_last_n1] = -1;
      _context.core_2[_last_n2] = -1;
      _context.chains_2[_last_n2] = 0;

      if (_fixed_bond >= 0)
         _context.dearomatization_matcher.ref().unfixBond(_fixed_bond);
   }

   // Returns false as soon as a match is found and true when the search has to go on, which
   // includes a dead end. Each level first tests the chains it was given, then tries to finish
   // without another chain, and only then starts one.
   bool TautomerMatcher::findMatch()
   {
      BaseMolecule &g1 = _context.g1;
      BaseMolecule &g2 = _context.g2;

      // Deeper levels add pairs but do not change those already placed, so a contradiction found
      // here cannot be mended further down.
      if (!_checkInterPathBonds())
         return true;

      EmbeddingEnumerator ee(g2);

      ee.setSubgraph(g1);

      for (int i = g1.vertexBegin(); i != g1.vertexEnd(); i = g1.vertexNext(i))
      {
         // The chain pairs are imposed on the enumerator, which is left to map only the remaining
         // atoms.
         int val = _context.core_1[i];

         if (val == -3)
            ee.ignoreSubgraphVertex(i);
         else if (val >= 0)
            ee.unsafeFix(i, val);
      }

      for (int i = g2.vertexBegin(); i != g2.vertexEnd(); i = g2.vertexNext(i))
         if (_context.core_2[i] == -3)
            ee.ignoreSupergraphVertex(i);

      ee.userdata = this;

      if (_context.substructure)
      {
         // The chains are not known yet in this mode, so the edge test lets through bond
         // differences that a hydrogen shift could cause. The embedding callback then has to
         // explain them.
         ee.cb_match_edge = matchBondsTauSub;
         ee.cb_match_vertex = _matchAtoms;
         ee.cb_embedding = _preliminaryEmbedding;
         return ee.process();
      }

      ee.cb_match_edge = matchBondsTau;
      ee.cb_match_vertex = _matchAtomsEx;
      ee.cb_embedding = _remainderEmbedding;

      // process() gives false when the callback stopped it by returning 0, which
      // _remainderEmbedding does after it has stored the complete mapping.
      if (!ee.process())
         return false;

      // A limit of 0 or less means no limit. The test stands after the embedding, so a match that
      // needs exactly max_chains chains is still found.
      if (_context.max_chains > 0 && _chain_count >= _context.max_chains)
         return true;

      int n1 = -1, n2 = -1, h_difference = 0;
      int prev_n1 = -1, prev_n2 = -1;

      while (nextPair(n1, n2, h_difference, prev_n1, prev_n2))
      {
         // The finder begins at _label + 2. After a chain that ended on label 4, _label is 5 and
         // the next chain starts at 7; the gap keeps the end of one chain from looking like a
         // neighbour of the next.
         TautomerChainFinder finder(_context, h_difference, _label, _chain_count);

         // only the first chain of a match may cross a bond missing on one side
         bool zero_bond_forbidden = !(_label == 0 && _context.ring_chain);

         finder.addPair(n1, n2, zero_bond_forbidden, -1, 0);

         // Nothing is restored on success, because the shared maps then hold the result.
         if (!finder.enumeratePaths())
            return false;

         finder.restore();
         prev_n1 = n1;
         prev_n2 = n2;
      }

      return true;
   }

   // Goes through the pairs by g1 atom and then g2 atom, resuming just after the previous pair; -1
   // starts from the beginning. The previous pair must have been restored first, or its g1 atom
   // would count as taken and its other partners would be skipped.
   bool TautomerMatcher::nextPair(int &n1, int &n2, int &h_difference, int prev_n1, int prev_n2)
   {
      BaseMolecule &g1 = _context.g1;
      BaseMolecule &g2 = _context.g2;

      int i = (prev_n1 == -1) ? g1.vertexBegin() : prev_n1;
      int j = (prev_n2 == -1) ? g2.vertexBegin() : g2.vertexNext(prev_n2);

      for (; i != g1.vertexEnd(); i = g1.vertexNext(i))
      {
         _context.pollCancellation();
         for (; j != g2.vertexEnd(); j = g2.vertexNext(j))
         {
            if (isFeasiblePair(i, j, h_difference))
            {
               n1 = i;
               n2 = j;
               return true;
            }
         }
         j = g2.vertexBegin();
      }

      return false;
   }

   // A chain starts only where the hydrogen counts differ by exactly 1, and the sign gives its
   // direction. With one hydrogen in g1 and none in g2 h_difference is 1, and the first bond of
   // the chain must then gain an order in g2.
   bool TautomerMatcher::isFeasiblePair(int n1, int n2, int &h_difference)
   {
      BaseMolecule &g1 = _context.g1;
      BaseMolecule &g2 = _context.g2;

      if (_context.core_1[n1] != -1 || _context.core_2[n2] != -1)
         return false;

      if (!matchAtomsTau(g1, g2, n1, n2))
         return false;

      int h1 = g1.getAtomTotalH(n1);
      int h2 = g2.getAtomTotalH(n2);

      // With force_hydrogens the plain counts are compared and the charges must be equal.
      // Otherwise the replacement counts enter both sums and the charge is not looked at here.
      if (!_context.force_hydrogens)
      {
         h1 += _context.h_rep_count_1[n1];
         h2 += _context.h_rep_count_2[n2];
      }
      else if (g1.getAtomCharge(n1) != g2.getAtomCharge(n2))
         return false;

      h_difference = h1 - h2;
      return h_difference == 1 || h_difference == -1;
   }

   // Compares the bonds among mapped atoms that are not steps of a chain. Steps are skipped
   // because their orders differ on purpose and were compared when the step was made.
   bool TautomerMatcher::_checkInterPathBonds()
   {
      BaseMolecule &g1 = _context.g1;
      BaseMolecule &g2 = _context.g2;
      const Array<int> &core_1 = _context.core_1;
      const Array<int> &core_2 = _context.core_2;
      const Array<int> &chains = _context.chains_2;

      for (int i = g1.edgeBegin(); i != g1.edgeEnd(); i = g1.edgeNext(i))
      {
         const Edge &edge = g1.getEdge(i);
         // chains_2 is indexed by g2 atoms, so the ends of a g1 edge have to be translated first.
         // The loop over g2 edges can use its ends directly.
         int a = core_1[edge.begin], b = core_1[edge.end];

         if (a < 0 || b < 0 || _joinsChainNeighbours(chains, a, b))
            continue;

         int e2 = g2.findEdgeIndex(a, b);

         if (e2 == -1 || !matchBondsTau(g1, g2, i, e2, this))
            return false;
      }

      // The target of a substructure search may have bonds that the query lacks, so the opposite
      // direction matters only for an exact match.
      if (_context.substructure)
         return true;

      for (int i = g2.edgeBegin(); i != g2.edgeEnd(); i = g2.edgeNext(i))
      {
         const Edge &edge = g2.getEdge(i);
         int a = core_2[edge.begin], b = core_2[edge.end];

         if (a < 0 || b < 0 || _joinsChainNeighbours(chains, edge.begin, edge.end))
            continue;

         int e1 = g1.findEdgeIndex(a, b);

         if (e1 == -1 || !matchBondsTau(g1, g2, e1, i, this))
            return false;
      }

      return true;
   }

   // Needs equal orders, or a definite g1 order that the aromatic g2 bond is able to take. The
   // rule is one-sided: an aromatic g1 bond does not match a plain g2 bond. Nothing is fixed here.
   bool TautomerMatcher::matchBondsTau(Graph &subgraph, Graph &supergraph, int n1, int n2, void *userdata)
   {
      BaseMolecule &g1 = (BaseMolecule &)subgraph;
      BaseMolecule &g2 = (BaseMolecule &)supergraph;
      TautomerMatcher &self = *(TautomerMatcher *)userdata;

      if (_isAttachedBond(g2, n2))
         return false;

      int order1 = g1.getBondOrder(n1);
      int order2 = g2.getBondOrder(n2);

      if (order1 == order2)
         return true;

      if (order1 != AROMATIC_BOND_ORDER && order2 == AROMATIC_BOND_ORDER)
         return self._context.dearomatization_matcher.ref().isAbleToFixBond(n2, order1);

      return false;
   }

   // Accepts more than an ordinary query match. Query order 2 against target 1 passes, and so does
   // 1 against an attached bond counted as 0, but 3 against 1 fails.
   bool TautomerMatcher::matchBondsTauSub(Graph &subgraph, Graph &supergraph, int n1, int n2, void *)
   {
      QueryMolecule &query = (QueryMolecule &)subgraph;
      BaseMolecule &g2 = (BaseMolecule &)supergraph;

      if (MoleculeSubstructureMatcher::matchQueryBond(&query.getBond(n1), g2, n1, n2, 0, 0xFFFFFFFF))
         return true;

      int query_order = query.getBondOrder(n1);
      int target_order = _isAttachedBond(g2, n2) ? 0 : g2.getBondOrder(n2);

      // Without a definite query order there is no difference to take, and with equal orders the
      // query match failed for a reason that a shifted hydrogen does not explain.
      if (query_order < 0 || query_order == target_order)
         return false;
      if (target_order == AROMATIC_BOND_ORDER)
         return true;
      if (query_order == AROMATIC_BOND_ORDER)
         return false;

      // a difference a hydrogen shift can explain
      return std::abs(query_order - target_order) == 1;
   }

   bool TautomerMatcher::_matchAtoms(Graph &subgraph, Graph &supergraph, const int *, int sub_idx, int super_idx,
                                     void *)
   {
      QueryMolecule &query = (QueryMolecule &)subgraph;
      BaseMolecule &g2 = (BaseMolecule &)supergraph;

      if (!MoleculeSubstructureMatcher::matchQueryAtom(&query.getAtom(sub_idx), g2, super_idx, 0, 0xFFFFFFFF))
         return false;

      int query_type = query.stereocenters.getType(sub_idx);

      if (query_type > g2.stereocenters.getType(super_idx))
         return false;

      // The image of a query stereocentre must be able to hold the hydrogens asked for: a minimum
      // of 1 against a maximum of 0 is refused.
      if (query_type > 0 && !g2.isPseudoAtom(super_idx) && !g2.isRSite(super_idx))
         if (query.getAtomMinH(sub_idx) > g2.getAtomMaxH(super_idx))
            return false;

      return true;
   }

   bool TautomerMatcher::_matchAtomsEx(Graph &subgraph, Graph &supergraph, const int *, int sub_idx, int super_idx,
                                       void *)
   {
      BaseMolecule &g1 = (BaseMolecule &)subgraph;
      BaseMolecule &g2 = (BaseMolecule &)supergraph;

      return MoleculeExactMatcher::matchAtoms(g1.asMolecule(), g2, sub_idx, super_idx, (int)0xFFFFFFFF);
   }

   // Runs the chain checker on one loose embedding. Returning 1 sends the enumerator on to the
   // next embedding and 0 stops it.
   int TautomerMatcher::_preliminaryEmbedding(Graph &g1, Graph &g2, int *core1, int *core2, void *userdata)
   {
      TautomerMatcher &self = *(TautomerMatcher *)userdata;
      TautomerSearchContext &context = self._context;

      TAVREL_POOL_LOCAL(Array<int>, core_1);
      TAVREL_POOL_LOCAL(Array<int>, core_2);

      core_1.clear();
      // core_1_size is the extent of the query before the search. The current extent would not do,
      // because a checker can add atoms to the query.
      if (context.core_1_size > 0)
         _copyMapping(core_1, core1, context.core_1_size);
      _copyMapping(core_2, core2, g2.vertexEnd());

      (void)g1;

      TautomerChainChecker checker(context, core_1, core_2, self._label);

      return checker.check() ? 1 : 0;
   }

   int TautomerMatcher::_remainderEmbedding(Graph &, Graph &, int *core1, int *core2, void *userdata)
   {
      TautomerMatcher &self = *(TautomerMatcher *)userdata;
      TautomerSearchContext &context = self._context;
      BaseMolecule &g1 = context.g1;
      BaseMolecule &g2 = context.g2;
      const Array<int> &chains = context.chains_2;

      // the target may have no bond the query lacks, except between chain atoms
      for (int i = g2.edgeBegin(); i != g2.edgeEnd(); i = g2.edgeNext(i))
      {
         const Edge &edge = g2.getEdge(i);

         if (chains[edge.begin] > 0 && chains[edge.end] > 0)
            continue;

         if (core2[edge.begin] >= 0 && core2[edge.end] >= 0 &&
             g1.findEdgeIndex(core2[edge.begin], core2[edge.end]) == -1)
            return 1;
      }

      // This comes after the other test because on success it leaves bonds fixed, and a later
      // rejection would have to release them.
      if (!fixBondsNotInChains(context, core1, core2))
         return 1;

      _copyMapping(context.core_1, core1, g1.vertexEnd());
      _copyMapping(context.core_2, core2, g2.vertexEnd());
      return 0;
   }

   // Fixes the bonds one after another instead of testing each alone, since orders that are
   // possible singly can exclude each other: two neighbouring bonds of benzene cannot both be
   // double. On failure the bonds fixed here are released; on success they stay fixed.
   bool TautomerMatcher::fixBondsNotInChains(TautomerSearchContext &context, const int *, const int *core2)
   {
      BaseMolecule &g1 = context.g1;
      BaseMolecule &g2 = context.g2;
      DearomatizationMatcher &dm = context.dearomatization_matcher.ref();

      TAVREL_POOL_LOCAL(Array<int>, fixed_bonds);

      fixed_bonds.clear();

      for (int i = g2.edgeBegin(); i != g2.edgeEnd(); i = g2.edgeNext(i))
      {
         if (g2.getBondOrder(i) != AROMATIC_BOND_ORDER)
            continue;

         const Edge &edge = g2.getEdge(i);

         // A chain step was given its target order in addPair. The g1 order is off by one there
         // and must not be used.
         if (_joinsChainNeighbours(context.chains_2, edge.begin, edge.end))
            continue;

         if (core2[edge.begin] < 0 || core2[edge.end] < 0)
            continue;

         int e1 = g1.findEdgeIndex(core2[edge.begin], core2[edge.end]);

         if (e1 == -1)
            continue;

         int order = g1.getBondOrder(e1);

         if (order == -1 || order == AROMATIC_BOND_ORDER)
            continue;

         if (dm.isAbleToFixBond(i, order))
         {
            dm.fixBond(i, order);
            fixed_bonds.push(i);
         }
         else
         {
            for (int j = 0; j < fixed_bonds.size(); j++)
               dm.unfixBond(fixed_bonds[j]);
            return false;
         }
      }

      return true;
   }

   // _bond_type is the change of order from g1 to g2 that the next bond has to show. It starts as
   // the hydrogen difference, since an atom that has one hydrogen less in g2 has one bond order
   // more there.
   TautomerChainFinder::TautomerChainFinder(TautomerSearchContext &context, int h_difference, int label,
                                            int chain_count)
       : _context(context), _prev_n1(-1), _prev_n2(-1), _fixed_bond(-1), _path_length(0), _bond_type(h_difference),
         _zero_bond_used(!context.ring_chain), _label(label + 2), _first_n1(-1), _first_n2(-1),
         _chain_count(chain_count)
   {
   }

   // One step further along the same chain. The sign flips because gains and losses alternate:
   // orders 1, 2 in g1 become 2, 1 in g2.
   TautomerChainFinder::TautomerChainFinder(TautomerChainFinder &parent)
       : _context(parent._context), _prev_n1(-1), _prev_n2(-1), _fixed_bond(-1),
         _path_length(parent._path_length + 1), _bond_type(-parent._bond_type),
         _zero_bond_used(parent._zero_bond_used), _label(parent._label), _first_n1(parent._first_n1),
         _first_n2(parent._first_n2), _chain_count(parent._chain_count)
   {
   }

   TautomerChainFinder::~TautomerChainFinder()
   {
   }

   // zero_bond tells whether the one missing bond is already spent or was not allowed from the
   // start. The first pair is kept for the rule check at the end of the chain, and child finders
   // inherit it.
   void TautomerChainFinder::addPair(int n1, int n2, bool zero_bond, int arom_bond_idx2, int arom_bond_order)
   {
      _context.core_1[n1] = n2;
      _context.core_2[n2] = n1;
      _context.chains_2[n2] = _label++;

      _zero_bond_used = zero_bond;
      _prev_n1 = n1;
      _prev_n2 = n2;

      if (_path_length == 0)
      {
         _first_n1 = n1;
         _first_n2 = n2;
      }

      _fixed_bond = arom_bond_idx2;
      if (_fixed_bond >= 0)
         _context.dearomatization_matcher.ref().fixBond(_fixed_bond, arom_bond_order);
   }

   void TautomerChainFinder::restore()
   {
      _context.core_1[_prev_n1] = -1;
      _context.core_2[_prev_n2] = -1;
      _context.chains_2[_prev_n2] = 0;

      if (_fixed_bond >= 0)
         _context.dearomatization_matcher.ref().unfixBond(_fixed_bond);
   }

   namespace
   {
      // One candidate loop of the chain finder: the neighbour list of an atom
      // (positions are list positions) or every atom (positions are indices).
      struct _CandidateLoop
      {
         _CandidateLoop(BaseMolecule &mol, int center, bool neighbours)
             : _mol(mol), _vertex(neighbours ? &mol.getVertex(center) : 0)
         {
         }

         int begin() const
         {
            return _vertex ? _vertex->neiBegin() : _mol.vertexBegin();
         }
         int end() const
         {
            return _vertex ? _vertex->neiEnd() : _mol.vertexEnd();
         }
         int next(int pos) const
         {
            return _vertex ? _vertex->neiNext(pos) : _mol.vertexNext(pos);
         }
         int atom(int pos) const
         {
            return _vertex ? _vertex->neiVertex(pos) : pos;
         }

         BaseMolecule &_mol;
         const Vertex *_vertex;
      };
   } // namespace

   // Resumes from list positions and not from atoms, because the two differ when a neighbour list
   // is walked. With _bond_type 1 and the missing bond still unspent, any g1 atom is a candidate,
   // but the g2 atom must be a neighbour; with -1 it is the other way round.
   bool TautomerChainFinder::nextPair(int &n1, int &n2, int &pos1, int &pos2, int prev_pos1, int prev_pos2)
   {
      BaseMolecule &g1 = _context.g1;
      BaseMolecule &g2 = _context.g2;

      // A zero bond can only be a missing g1 bond where g2 gains an order, or
      // a missing g2 bond where g2 loses one.
      bool all_1 = !_zero_bond_used && _bond_type == 1;
      bool all_2 = !_zero_bond_used && _bond_type == -1;

      _CandidateLoop loop1(g1, _prev_n1, !all_1);
      _CandidateLoop loop2(g2, _prev_n2, !all_2);

      int i, j;

      if (prev_pos1 == -1)
      {
         i = loop1.begin();
         j = loop2.begin();
      }
      else
      {
         i = prev_pos1;
         j = loop2.next(prev_pos2);
      }

      for (; i != loop1.end(); i = loop1.next(i))
      {
         int a1 = loop1.atom(i);

         for (; j != loop2.end(); j = loop2.next(j))
         {
            int a2 = loop2.atom(j);

            if (_context.core_1[a1] != -1 || _context.core_2[a2] != -1)
               continue;
            if (!TautomerMatcher::matchAtomsTau(g1, g2, a1, a2))
               continue;

            n1 = a1;
            n2 = a2;
            pos1 = i;
            pos2 = j;
            return true;
         }
         j = loop2.begin();
      }

      return false;
   }

   // Returns 1 to go on from this pair, -1 if the pair ends the chain and 0 if it does not fit.
   // For N-C=O in g1 and N=C-O in g2 the first step needs 1 + 1 = 2 and the second 2 - 1 = 1.
   int TautomerChainFinder::isFeasiblePair(int n1, int n2, bool &zero_bond, int &arom_bond_idx2, int &arom_bond_order)
   {
      BaseMolecule &g1 = _context.g1;
      BaseMolecule &g2 = _context.g2;

      if (_prev_n1 != -1 && _context.decomposer1.getComponent(n1) != _context.decomposer1.getComponent(_prev_n1))
         return 0;
      if (_prev_n2 != -1 && _context.decomposer2.getComponent(n2) != _context.decomposer2.getComponent(_prev_n2))
         return 0;

      int e1 = g1.findEdgeIndex(_prev_n1, n1);
      int e2 = g2.findEdgeIndex(_prev_n2, n2);

      zero_bond = _zero_bond_used;
      arom_bond_idx2 = -1;
      arom_bond_order = 0;

      int order1 = 0;

      if (e1 == -1)
         zero_bond = true;
      else
      {
         order1 = g1.getBondOrder(e1);
         if (order1 == 3 || order1 == AROMATIC_BOND_ORDER)
            return 0;
      }

      // The order that the g2 bond must have. Order 1 with _bond_type -1 gives 0, so a missing g2
      // bond fits; order 2 gives 1, and it does not.
      int wanted = order1 + _bond_type;

      if (e2 == -1)
      {
         zero_bond = true;
         if (wanted != 0)
            return 0;
      }
      else
      {
         int order2 = g2.getBondOrder(e2);

         if (_isAttachedBond(g2, e2))
         {
            if (_zero_bond_used || order1 == 0)
               return 0;
            zero_bond = true;
            if (wanted != 0)
               return 0;
         }
         else if (order2 == 3)
            return 0;
         else if (order2 == AROMATIC_BOND_ORDER)
         {
            // The bond is only tested here. The caller passes it to addPair, which fixes it and
            // remembers it for restore.
            arom_bond_idx2 = e2;
            arom_bond_order = wanted;
            if (wanted != 1 && wanted != 2)
               return 0;
            if (!_context.dearomatization_matcher.ref().isAbleToFixBond(e2, wanted))
               return 0;
         }
         else if (order2 != wanted)
            return 0;
      }

      int h1 = g1.getAtomTotalH(n1);
      int h2 = g2.getAtomTotalH(n2);

      if (!_context.force_hydrogens)
      {
         h1 += _context.h_rep_count_1[n1];
         h2 += _context.h_rep_count_2[n2];
      }

      // An inner atom of a chain neither gains nor loses a hydrogen, so equal counts mean that the
      // chain goes on.
      if (h1 == h2)
         return g1.possibleAtomCharge(n1, g2.getAtomCharge(n2)) ? 1 : 0;

      // the hydrogen has arrived: a chain ends after an even number of bonds
      if ((_path_length & 1) && h1 - _bond_type == h2)
      {
         // At _path_length 1 the new atom is the third one, two bonds from the start. With
         // _bond_type -1 and no hydrogen in g1, the g2 atom must have 0 + 1 = 1.
         if (_context.cb_check_rules == 0 || _context.cb_check_rules(_context, _first_n1, _first_n2, n1, n2))
            return -1;
      }

      return 0;
   }

   // Extends the chain depth first, with the return values of findMatch. _path_length + 1 atoms
   // are already placed, so the next pair would be number _path_length + 2.
   bool TautomerChainFinder::enumeratePaths()
   {
      int n1 = -1, n2 = -1, pos1 = -1, pos2 = -1;
      int prev_pos1 = -1, prev_pos2 = -1;

      // the next pair would make the chain longer than its bound
      if (_path_length + 2 > TautomerSearchContext::MAX_CHAIN_ATOMS)
         return true;

      while (nextPair(n1, n2, pos1, pos2, prev_pos1, prev_pos2))
      {
         _context.pollCancellation();

         bool zero_bond = false;
         int arom_bond = -1, arom_order = 0;
         int res = isFeasiblePair(n1, n2, zero_bond, arom_bond, arom_order);

         if (res == 1)
         {
            TautomerChainFinder child(*this);

            child.addPair(n1, n2, zero_bond, arom_bond, arom_order);
            if (!child.enumeratePaths())
               return false;
            child.restore();
         }
         else if (res == -1)
         {
            // The chain is complete. The nested matcher places its last pair, tests the whole and
            // may start further chains.
            TautomerMatcher matcher(_context, _label, _chain_count);

            matcher.addPair(n1, n2, arom_bond, arom_order);
            if (!matcher.findMatch())
               return false;
            matcher.restore();
         }

         prev_pos1 = pos1;
         prev_pos2 = pos2;
      }

      return true;
   }
} // namespace tavrel
