/*
 * Decides whether the bond differences in a loose embedding of query g1 in target g2 can be
 * explained by shifted hydrogens. check() lays chains over the target atom by atom, and at the end
 * of a chain the query is rewritten to the bond orders of the target. When no plain difference is
 * left, an ordinary match of the aromatized query has to confirm the embedding. Labels, maps,
 * fixed bonds and the edited query are shared through the context, so a failed branch must undo
 * its own changes. After a success, reported as false, nothing is undone.
 */
#include <cstdlib>

#include "graph/embedding_enumerator.h"
#include "graph/graph_decomposer.h"
#include "molecule/base_molecule.h"
#include "molecule/matching/molecule_arom_match.h"
#include "molecule/matching/molecule_substructure_matcher.h"
#include "molecule/matching/molecule_tautomer.h"
#include "molecule/molecule.h"
#include "molecule/molecule_arom.h"
#include "molecule/molecule_cis_trans.h"
#include "molecule/molecule_stereocenters.h"
#include "molecule/query_molecule.h"

namespace tavrel
{
   IMPL_ERROR(TautomerChainChecker, "tautomer chain checker");

   namespace
   {
      bool _isAttachedBond(BaseMolecule &mol, int bond)
      {
         return mol.getBondOrder(bond) == -1 && mol.possibleBondOrder(bond, 1);
      }

      // Reads an index outside the array as unmapped. releaseChain can add query atoms whose
      // indices lie beyond the embedding that was handed in.
      int _entry(const Array<int> &arr, int idx)
      {
         return (idx >= 0 && idx < arr.size()) ? arr[idx] : -1;
      }

      void _growTo(Array<int> &arr, int size, int fill)
      {
         while (arr.size() < size)
            arr.push(fill);
      }

      // Gives a query bond one definite order, dropping whatever else it asked.
      void _setQueryBondOrder(TautomerSearchContext &context, int bond, int order)
      {
         if (context.substructure)
            ((QueryMolecule &)context.g1).resetBond(bond, new QueryMolecule::Bond(QueryMolecule::BOND_ORDER, order));
         else
            context.g1.asMolecule().setBondOrder(bond, order, false);
      }
   } // namespace

   // Counts the mapped query bonds whose definite order differs from that of the target. Aromatic
   // bonds are left out, since they can still take either order. Chain steps have to bring the
   // count down to 0 before a match is tried, so an embedding with two such bonds needs chains
   // that cross both.
   TautomerChainChecker::TautomerChainChecker(TautomerSearchContext &context, const Array<int> &core1,
                                              const Array<int> &core2, int label)
       : _context(context), _path_length(0), _bond_type(0), _chain_length(0), _release_delta(0),
         _zero_bond_used(!context.ring_chain), _query_bond_seen(false), _plain_bond_seen(false), _label(label + 2),
         _core1(core1), _core2(core2), _unmatched_bonds(0), _prev_n1(-1), _prev_n2(-1), _prev_edge1(-1),
         _prev_edge2(-1), _prev_edge_order(0), _first_n1(-1), _first_n2(-1)
   {
      BaseMolecule &g1 = _context.g1;
      BaseMolecule &g2 = _context.g2;
      const Array<int> &chains = _context.chains_2;

      for (int i = g1.edgeBegin(); i != g1.edgeEnd(); i = g1.edgeNext(i))
      {
         int order1 = g1.getBondOrder(i);

         if (order1 == -1)
            continue;

         const Edge &edge = g1.getEdge(i);
         int a = _entry(_core1, edge.begin), b = _entry(_core1, edge.end);

         if (a < 0 || b < 0)
            continue;
         if (chains[a] >= 1 && chains[b] >= 1)
            continue;

         int e2 = g2.findEdgeIndex(a, b);

         if (e2 == -1)
            continue;

         int order2 = g2.getBondOrder(e2);

         if (order1 != order2 && order1 != AROMATIC_BOND_ORDER && order2 != AROMATIC_BOND_ORDER)
            _unmatched_bonds++;
      }

      _context.core_1.copy(_core1);
      _context.core_2.copy(_core2);
      // The distances belong to one mapping, so those of the previous embedding must not be
      // reused.
      _context.image_distances_ready = false;
   }

   // Starts from the progress of the parent, with the direction reversed for the next bond. The
   // previous atoms are filled in by addPair, and the values that depend on the step by
   // isFeasiblePair or, at the start of a chain, by check().
   TautomerChainChecker::TautomerChainChecker(TautomerChainChecker &parent)
       : _context(parent._context), _path_length(parent._path_length), _bond_type(-parent._bond_type),
         _chain_length(0), _release_delta(0), _zero_bond_used(parent._zero_bond_used),
         _query_bond_seen(parent._query_bond_seen), _plain_bond_seen(parent._plain_bond_seen), _label(parent._label),
         _core1(parent._core1), _core2(parent._core2), _unmatched_bonds(parent._unmatched_bonds), _prev_n1(-1),
         _prev_n2(-1), _prev_edge1(-1), _prev_edge2(-1), _prev_edge_order(0), _first_n1(parent._first_n1),
         _first_n2(parent._first_n2)
   {
   }

   TautomerChainChecker::~TautomerChainChecker()
   {
   }

   // _path_length is the number of atoms in the open chain, and 0 means that no chain is open. In
   // that state the final match is tried and then a new chain from each possible target atom;
   // otherwise the open chain is extended. Returns false when a match was found and true when this
   // branch is exhausted.
   bool TautomerChainChecker::check()
   {
      BaseMolecule &g1 = _context.g1;
      BaseMolecule &g2 = _context.g2;

      _context.pollCancellation();

      if (!_checkInterPathBonds())
         return true;

      // A chain may end only after a step over a query bond and one over a
      // plain bond of g2, within its bound on atoms: a chain that can reach
      // neither in time is given up here, before it branches further.
      if (_path_length > 0)
      {
         int room = TautomerSearchContext::MAX_CHAIN_ATOMS - _path_length;

         if (room <= 0)
            return true;
         // One step more than the distance is needed, to cross the bond itself. With room for 2
         // atoms a distance of 1 still passes, and a distance of 2 is given up.
         if (!_query_bond_seen && _context.image_distances[_prev_n2] + 1 > room)
            return true;
         if (!_plain_bond_seen && _context.plainBondDistances()[_prev_n2] + 1 > room)
            return true;
      }

      // The match is tried only between chains, because an open chain has not been written into
      // the query yet and its bonds would still differ.
      if (_unmatched_bonds == 0 && _path_length == 0 && _matchAromatizedQuery())
      {
         // atoms a released chain added to the query are not reported
         _context.core_1.clear_resize(g1.vertexEnd());
         _context.core_1.fffill();
         for (int i = 0; i < _core1.size() && i < _context.core_1.size(); i++)
            _context.core_1[i] = _core1[i];

         _context.core_2.clear_resize(g2.vertexEnd());
         _context.core_2.fffill();
         for (int i = 0; i < _core2.size() && i < _context.core_2.size(); i++)
            _context.core_2[i] = _core2[i];
         return false;
      }

      if (_path_length == 0)
      {
         int n1 = -1, n2 = -1, h_difference = 0;

         // Done once per embedding, when the first chain is about to start. The deeper levels read
         // the result.
         if (!_context.image_distances_ready)
            _context.computeImageDistances(_core2);

         while (nextStartingPair(n1, n2))
         {
            if (!isFeasibleStartingPair(n1, n2, h_difference))
               continue;

            TautomerChainChecker child(*this);

            // one unused label separates two chains
            child._label++;
            // addPair must run while _path_length is still 0, as it records the first pair of a
            // chain only then. The sign is turned afterwards: a query atom with one hydrogen more
            // gives h_difference -1 and so a first bond that gains an order, _bond_type 1.
            child.addPair(n1, n2);
            child._path_length++;
            child._bond_type = -h_difference;

            if (!child.check())
               return false;

            child.restore();
         }
         return true;
      }

      int n1 = -1, n2 = -1, pos = -1;

      while (nextPair(n1, n2, pos))
      {
         // Both states are made from this level before the step is judged, because the same atom
         // may continue the chain and also be a possible end of it.
         TautomerChainChecker continuing(*this);
         TautomerChainChecker ending(*this);

         int res = isFeasiblePair(n1, n2, continuing, ending);

         if (res & 1)
         {
            continuing.addPair(n1, n2);
            if (!continuing.check())
               return false;
            continuing.restore();
         }

         if (res & 2)
         {
            ending.addPair(n1, n2);
            // releaseChain carries out all its edits even when it returns false, so restoreChain
            // has to follow in either case.
            if (ending.releaseChain() && !ending.check())
               return false;
            ending.restoreChain();
            ending.restore();
         }
      }

      return true;
   }

   // n2 serves as the cursor: -1 starts the walk, and later calls go on behind it. n1 comes back
   // as -1 for a target atom without a query partner, since a chain may also run through atoms
   // outside the embedding.
   bool TautomerChainChecker::nextStartingPair(int &n1, int &n2)
   {
      BaseMolecule &g2 = _context.g2;
      int i = (n2 == -1) ? g2.vertexBegin() : g2.vertexNext(n2);

      for (; i != g2.vertexEnd(); i = g2.vertexNext(i))
      {
         // Reads the embedding as it was handed in. Atoms added by a released chain appear only in
         // the map of the context.
         int val = _core2[i];

         if (val == -3 || _context.chains_2[i] >= 1)
            continue;

         if (val >= 0)
            n1 = val;
         else if (val == -1 || val == -2)
            n1 = -1;
         else
            throw Error("some strange situation");

         n2 = i;
         return true;
      }

      return false;
   }

   // h_difference is target minus query: 1 if only one hydrogen fewer suits the query atom, -1 if
   // only one more does. It is 0 while the direction is open, because both would suit or there is
   // no query atom; the first query bond on the way then decides.
   bool TautomerChainChecker::isFeasibleStartingPair(int n1, int n2, int &h_difference)
   {
      BaseMolecule &g1 = _context.g1;
      BaseMolecule &g2 = _context.g2;

      if (n1 == -1)
      {
         h_difference = 0;
         return true;
      }

      if (!TautomerMatcher::matchAtomsTau(g1, g2, n1, n2))
         return false;

      int h2 = g2.getAtomTotalH(n2);
      int c = 0;

      if (!_context.force_hydrogens)
      {
         c = _context.h_rep_count_1[n1];
         h2 += _context.h_rep_count_2[n2];
      }
      else if (!g1.possibleAtomCharge(n1, g2.getAtomCharge(n2)))
         return false;

      // The query is asked about its own hydrogens, so its replacement count is taken off the
      // target sum and not added on the other side.
      bool more = g1.possibleAtomTotalH(n1, h2 - c + 1);
      bool fewer = g1.possibleAtomTotalH(n1, h2 - c - 1);

      if (fewer)
         h_difference = more ? 0 : 1;
      else if (more)
         h_difference = -1;
      else
         return false;

      return true;
   }

   // Walks the neighbours in the target only, since the query atom follows from the embedding.
   // Atoms that already carry a label are passed over, which keeps chains from crossing themselves
   // or each other.
   bool TautomerChainChecker::nextPair(int &n1, int &n2, int &pos)
   {
      const Vertex &vertex = _context.g2.getVertex(_prev_n2);
      int i = (pos == -1) ? vertex.neiBegin() : vertex.neiNext(pos);

      for (; i != vertex.neiEnd(); i = vertex.neiNext(i))
      {
         int y = vertex.neiVertex(i);

         if (_context.chains_2[y] != 0 || _core2[y] == -3)
            continue;

         n1 = _core2[y] >= 0 ? _core2[y] : -1;
         n2 = y;
         pos = i;
         return true;
      }

      return false;
   }

   // Judges the step from the previous atom to n2 and fills in the states that may follow. This
   // object stays as it is, so that the next neighbour can be tried from the same point. The
   // result is a bit mask: 1 to continue the chain, 2 to end it, 3 for both, 0 for neither.
   int TautomerChainChecker::isFeasiblePair(int n1, int n2, TautomerChainChecker &continuing,
                                            TautomerChainChecker &ending)
   {
      BaseMolecule &g1 = _context.g1;
      BaseMolecule &g2 = _context.g2;
      const Array<int> &chains = _context.chains_2;

      int b = _bond_type;
      bool z = _zero_bond_used;
      bool q = _query_bond_seen;
      bool p = _plain_bond_seen;

      if (n1 != -1 && _prev_n1 != -1 &&
          _context.decomposer1.getComponent(n1) != _context.decomposer1.getComponent(_prev_n1))
         return 0;
      if (n2 != -1 && _prev_n2 != -1 &&
          _context.decomposer2.getComponent(n2) != _context.decomposer2.getComponent(_prev_n2))
         return 0;

      if (g2.isPseudoAtom(n2))
         return 0;

      int e2 = g2.findEdgeIndex(_prev_n2, n2);
      int o2;

      if (e2 == -1)
      {
         z = true;
         o2 = 0;
      }
      else if (_isAttachedBond(g2, e2) || g2.getBondOrder(e2) == 0)
      {
         // An attached or zero-order bond counts as missing, and a missing bond can be used just
         // once.
         if (_zero_bond_used)
            return 0;
         z = true;
         o2 = 0;
      }
      else
         o2 = g2.getBondOrder(e2);

      int e1 = -1, o1 = 0;

      if (n1 != -1 && _prev_n1 != -1)
      {
         e1 = g1.findEdgeIndex(_prev_n1, n1);
         if (e1 != -1)
         {
            o1 = g1.getBondOrder(e1);
            if (o1 == -1 || o1 == 3 || o1 == AROMATIC_BOND_ORDER)
               return 0;
         }
      }

      if (o2 == 3)
         return 0;

      // The last query atom may not have more bonds than its image can take.
      if (_prev_n1 != -1 && _path_length != 1)
      {
         // The bonds to chain neighbours, whose labels differ by 1 from this one, are left out of
         // both counts, as their number may change along the chain.
         int m = chains[_context.core_1[_prev_n1]];
         const Vertex &v1 = g1.getVertex(_prev_n1);
         const Vertex &v2 = g2.getVertex(_prev_n2);
         int l = 0, v = 0;

         for (int i = v1.neiBegin(); i != v1.neiEnd(); i = v1.neiNext(i))
         {
            int image = _entry(_context.core_1, v1.neiVertex(i));

            if (image >= 0 && chains[image] > 0 && std::abs(chains[image] - m) == 1)
               continue;
            l++;
         }
         if (o1 == 0)
            l++;

         for (int i = v2.neiBegin(); i != v2.neiEnd(); i = v2.neiNext(i))
         {
            int u = v2.neiVertex(i);

            if (chains[u] > 0 && std::abs(chains[u] - m) == 1)
               continue;
            if (_isAttachedBond(g2, v2.neiEdge(i)))
               continue;
            v++;
         }
         if (o2 == 0)
            v++;

         // Both counts include the step itself, even where its bond is missing. A query atom with
         // one substituent and the next chain atom has l = 2, so its image may show 2 or 3 bonds
         // but not 4.
         if (v != l && v != l + 1)
            return 0;
      }

      // The query has no bond where the target has a single one, which is a gain from 0 to 1. It
      // uses up the one missing bond and is refused if that is already spent.
      if (e1 == -1 && o2 == 1 && _bond_type == 1)
      {
         if (z)
            return 0;
         z = true;
      }

      if (z && !_zero_bond_used)
      {
         if (o2 > 1)
            return 0;
         if (o2 == 1)
         {
            if (_bond_type == 0)
               b = 1;
            else if (_bond_type != 1)
               return 0;
         }
      }

      if (e1 != -1)
         q = true;
      if (o2 != AROMATIC_BOND_ORDER)
         p = true;

      // Such a step crosses a bond that the first constructor counted as different, so the
      // following states have one difference less to explain.
      bool explains = (e1 != -1 && o2 != AROMATIC_BOND_ORDER);
      // The order at which an aromatic target bond has to be fixed, or 0 if there is none to fix.
      // Without a query bond there is no order to derive it from.
      int g = 0;

      if (o1 == 0)
         g = 0;
      else if (o2 != AROMATIC_BOND_ORDER)
      {
         if (_bond_type == 0)
         {
            // The first query bond settles an open direction. Order 1 against 2 gives b = 1, and
            // the bond after it must then lose an order.
            b = o2 - o1;
            if (b != 1 && b != -1)
               return 0;
         }
         else if (o2 != o1 + _bond_type)
            return 0;
      }
      else
      {
         if (_bond_type == 0)
         {
            // With the direction still open the aromatic bond is given the order that the query
            // bond does not have: 2 for a single bond, 1 for any other.
            if (o1 == 1)
               g = 2, b = 1;
            else
               g = 1, b = -1;
         }
         else
         {
            g = o1 + _bond_type;
            if (g != 1 && g != 2)
               return 0;
         }
         if (!_context.dearomatization_matcher.ref().isAbleToFixBond(e2, g))
            return 0;
      }

      int res = 0;
      // The new atom is number _path_length + 1. After 2 placed atoms it is the third, and the
      // chain then has two bonds, one that gained an order and one that lost it.
      bool may_end = (_path_length % 2 == 0) && q && p;

      if (n1 != -1)
      {
         if (!TautomerMatcher::matchAtomsTau(g1, g2, n1, n2))
            return 0;

         int h2 = g2.getAtomTotalH(n2);
         int c = 0;

         if (!_context.force_hydrogens)
         {
            c = _context.h_rep_count_1[n1];
            h2 += _context.h_rep_count_2[n2];
         }

         if (may_end)
         {
            bool h_fits;

            // b is the change on the last bond. If the target bond lost an order, b is -1, and the
            // atom got a hydrogen in exchange: a target atom with 1 hydrogen then needs a query
            // atom that can have 0.
            if (b == 0)
               h_fits = g1.possibleAtomTotalH(n1, h2 + 1 - c) || g1.possibleAtomTotalH(n1, h2 - 1 - c);
            else
               h_fits = g1.possibleAtomTotalH(n1, h2 + b - c);

            if (h_fits &&
                (_context.cb_check_rules == 0 || _context.cb_check_rules(_context, _first_n1, _first_n2, n1, n2)))
               res |= 2;
         }

         // An atom inside the chain keeps its hydrogens, so here the counts have to agree without
         // any shift.
         if (g1.possibleAtomTotalH(n1, h2 - c) && g1.possibleAtomCharge(n1, g2.getAtomCharge(n2)))
            res |= 1;
      }
      else
      {
         res |= 1;
         if (may_end &&
             (_context.cb_check_rules == 0 || _context.cb_check_rules(_context, _first_n1, _first_n2, -1, n2)))
            res |= 2;
      }

      if (res == 0)
         return 0;

      // An aromatic target bond without a query bond keeps its aromatic order here. addPair does
      // not fix it, and releaseChain looks for its order later.
      int edge_order = (g != 0) ? g : o2;
      int step_explained = explains ? 1 : 0;

      if (res & 1)
      {
         continuing._path_length = _path_length + 1;
         continuing._bond_type = -b;
         continuing._zero_bond_used = z;
         continuing._query_bond_seen = q;
         continuing._plain_bond_seen = p;
         continuing._unmatched_bonds = _unmatched_bonds - step_explained;
         continuing._prev_edge1 = e1;
         continuing._prev_edge2 = e2;
         continuing._prev_edge_order = edge_order;
      }

      if (res & 2)
      {
         // The length includes the atom that is about to be added. Setting _path_length to 0
         // closes the chain, so the next check() may try the final match or start another one.
         // _release_delta is the query order minus the target order on the last bond, and a
         // missing bond is no longer allowed in later chains.
         ending._chain_length = ending._path_length + 1;
         ending._path_length = 0;
         ending._bond_type = 0;
         ending._release_delta = -b;
         ending._zero_bond_used = true;
         ending._query_bond_seen = false;
         ending._plain_bond_seen = false;
         ending._unmatched_bonds = _unmatched_bonds - step_explained;
         ending._prev_edge1 = e1;
         ending._prev_edge2 = e2;
         ending._prev_edge_order = edge_order;
      }

      return res;
   }

   // Files the step under its label, so that releaseChain and restoreChain can walk the chain
   // backwards. Entry L holds the atom with label L and the bond that leads to it from the atom
   // before. The first atom of a chain has no such bond, and its entries are -1, -1 and 0.
   void TautomerChainChecker::addPair(int n1, int n2)
   {
      int label = _label;

      _context.chains_2[n2] = label;

      _growTo(_context.n1, label + 1, -1);
      _growTo(_context.n2, label + 1, -1);
      _growTo(_context.edges_1, label + 1, -1);
      _growTo(_context.edges_2, label + 1, -1);
      _growTo(_context.edge_types_2, label + 1, 0);

      _context.n1[label] = n1;
      _context.n2[label] = n2;
      _context.edges_1[label] = _prev_edge1;
      _context.edges_2[label] = _prev_edge2;
      _context.edge_types_2[label] = _prev_edge_order;

      _label = label + 1;
      _prev_n1 = n1;
      _prev_n2 = n2;

      if (_path_length == 0)
      {
         _first_n1 = n1;
         _first_n2 = n2;
      }

      // Order 0, a missing bond, and the aromatic order are not fixed. restore() uses the same
      // range, which keeps each fixBond paired with one unfixBond.
      if (_prev_edge_order >= 1 && _prev_edge_order <= 3)
         _context.dearomatization_matcher.ref().fixBond(_prev_edge2, _prev_edge_order);
   }

   void TautomerChainChecker::restore()
   {
      _context.chains_2[_prev_n2] = 0;

      if (_prev_edge_order >= 1 && _prev_edge_order <= 3)
         _context.dearomatization_matcher.ref().unfixBond(_prev_edge2);
   }

   // Rewrites the query along the finished chain so that its bonds get the orders of the target,
   // adding bonds and atoms that the query lacks. It walks from the last atom to the first. A
   // false result refuses the chain, but the edits remain until restoreChain.
   bool TautomerChainChecker::releaseChain()
   {
      // The walk below alternates between +1 and -1, which has no meaning while the direction is
      // undecided.
      if (_release_delta == 0)
         throw Error("unknown hydrogen difference");

      if (_chain_length < 2)
         return true;

      BaseMolecule &g1 = _context.g1;
      BaseMolecule &g2 = _context.g2;
      DearomatizationMatcher &dm = _context.dearomatization_matcher.ref();
      bool result = true;
      int delta = _release_delta;

      for (int i = 1; i < _chain_length; i++)
      {
         // For a chain labelled 3, 4, 5 _label is 6, and the loop visits 5 and 4. Label 3 is the
         // first atom, to which no bond leads.
         int label = _label - i;
         int type = _context.edge_types_2[label];
         int query_bond = _context.edges_1[label];
         int bond = _context.edges_2[label];
         bool add = false;

         if (type == AROMATIC_BOND_ORDER)
         {
            if (query_bond < 0)
            {
               bool single = dm.isAbleToFixBond(bond, 1);
               bool dbl = dm.isAbleToFixBond(bond, 2);

               // If just one of the two orders is possible, the new query bond gets it. Otherwise
               // it is added as aromatic.
               if (single && !dbl)
                  type = 1;
               else if (dbl && !single)
                  type = 2;
               add = true;
            }
            else
            {
               type = (delta == 1) ? 1 : 2;
               _setQueryBondOrder(_context, query_bond, type);
            }
         }
         else if (query_bond < 0)
            add = (type >= 1);
         else
            _setQueryBondOrder(_context, query_bond, type);

         if (add)
         {
            const Edge &edge = g2.getEdge(bond);
            int ends[2] = {edge.begin, edge.end};

            for (int end : ends)
            {
               // Two successive chain bonds share an atom. The first of them to be added sets
               // core_2, which keeps the second from adding the atom again.
               if (_context.core_2[end] >= 0)
                  continue;

               int number = g2.getAtomNumber(end);
               int charge = g2.getAtomCharge(end);
               int atom;

               if (_context.substructure)
               {
                  QueryMolecule::Atom *qatom = new QueryMolecule::Atom(QueryMolecule::ATOM_ELEMENT, number);

                  if (charge != 0)
                     qatom = QueryMolecule::Atom::und(qatom, new QueryMolecule::Atom(QueryMolecule::ATOM_CHARGE, charge));
                  atom = ((QueryMolecule &)g1).addAtom(qatom);
               }
               else
               {
                  Molecule &mol = g1.asMolecule();

                  atom = mol.addAtom(number);
                  mol.setAtomCharge(atom, charge);
               }

               _context.core_2[end] = atom;
               _growTo(_context.core_1, atom + 1, -1);
               _context.core_1[atom] = end;
            }

            int beg1 = _context.core_2[edge.begin], end1 = _context.core_2[edge.end];
            int new_bond;

            if (_context.substructure)
               new_bond = ((QueryMolecule &)g1)
                              .addBond(beg1, end1, new QueryMolecule::Bond(QueryMolecule::BOND_ORDER, type));
            else
               new_bond = g1.asMolecule().addBond(beg1, end1, type);

            // Stores the index of an added bond as a number below -1, so that it differs from -1,
            // no bond, and from the bonds the query had. Bond 0 becomes -2 and bond 5 becomes -7,
            // and restoreChain gets back 7 - 2 = 5.
            _context.edges_1[label] = -new_bond - 2;

            // a single bond the query lacked closes a ring
            if (!_context.ring_chain && type == 1 && delta == -1)
               result = false;
         }

         delta = -delta;
      }

      return result;
   }

   // Takes back the edits of releaseChain in the same order of labels. The recorded target order
   // plus the alternating delta gives the former query order: target orders 1 and 2 with deltas 1
   // and -1 return 2 and 1.
   void TautomerChainChecker::restoreChain()
   {
      BaseMolecule &g1 = _context.g1;
      int delta = _release_delta;

      auto restoreAtom = [&](int label) {
         // Atoms that had a query partner from the start must stay in the query; only those added
         // for the chain are removed.
         if (_context.n1[label] >= 0)
            return;

         int g2_atom = _context.n2[label];
         int atom = _context.core_2[g2_atom];

         if (atom >= 0)
         {
            g1.removeAtom(atom);
            _context.core_1[atom] = -1;
            _context.core_2[g2_atom] = -1;
         }
      };

      for (int i = 1; i < _chain_length; i++)
      {
         int label = _label - i;
         int query_bond = _context.edges_1[label];

         if (query_bond < -1)
         {
            g1.removeBond(-query_bond - 2);
            _context.edges_1[label] = -1;
         }
         else if (query_bond >= 0)
            _setQueryBondOrder(_context, query_bond, delta + _context.edge_types_2[label]);

         // The bonds that releaseChain added on both sides of this atom are gone by now, the one
         // to the later atom in the round before and the one to the earlier atom just above.
         restoreAtom(label);
         delta = -delta;
      }

      // The loop ends before the first atom of the chain, which has no bond of its own to undo but
      // may have been added as well.
      restoreAtom(_chain_length > 1 ? _label - _chain_length : _label - 1);
   }

   // Tests the query bonds of the newest atom only. Each level does so right after its atom was
   // placed, so the bonds among earlier chain atoms have been tested before. An atom without a
   // query partner has nothing to compare.
   bool TautomerChainChecker::_checkInterPathBonds()
   {
      if (_prev_n1 == -1)
         return true;

      BaseMolecule &g1 = _context.g1;
      BaseMolecule &g2 = _context.g2;
      const Array<int> &chains = _context.chains_2;
      int image = _context.core_1[_prev_n1];
      int m = chains[image];
      const Vertex &vertex = g1.getVertex(_prev_n1);

      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      {
         int w = vertex.neiVertex(i);
         int w_image = _entry(_context.core_1, w);

         if (w_image < 0 || chains[w_image] == 0 || std::abs(chains[w_image] - m) == 1)
            continue;

         int query_bond = vertex.neiEdge(i);
         int bond = g2.findEdgeIndex(image, w_image);

         if (bond == -1)
            return false;

         bool agree;

         if (_context.substructure)
            agree = MoleculeSubstructureMatcher::matchQueryBond(&((QueryMolecule &)g1).getBond(query_bond), g2,
                                                                 query_bond, bond, 0, 0xFFFFFFFF);
         else
            agree = g1.getBondOrder(query_bond) == g2.getBondOrder(bond);

         if (agree)
            continue;

         int f = g1.getBondOrder(query_bond);
         int o = g2.getBondOrder(bond);

         // A disagreement is still accepted if the target bond is aromatic and can take the order
         // of the query bond.
         if (o != AROMATIC_BOND_ORDER || f == AROMATIC_BOND_ORDER ||
             !_context.dearomatization_matcher.ref().isAbleToFixBond(bond, f))
            return false;
      }

      return true;
   }

   // Returns true if the query, as rewritten by the released chains, matches the target. The
   // aromatization is done on a clone, because further chains and restoreChain need the definite
   // orders in g1.
   bool TautomerChainChecker::_matchAromatizedQuery()
   {
      BaseMolecule &g1 = _context.g1;
      BaseMolecule &g2 = _context.g2;

      TAVREL_POOL_LOCAL(QueryMolecule, aromatized_query);
      TAVREL_POOL_LOCAL(Array<int>, mapping);

      aromatized_query.clone(g1, 0, &mapping, 0);
      QueryMoleculeAromatizer::aromatizeBonds(aromatized_query);

      EmbeddingEnumerator ee(g2);
      AromaticityMatcher am(aromatized_query, g2);

      ee.setSubgraph(aromatized_query);
      ee.cb_match_edge = _matchAromBonds;
      ee.cb_edge_add = _addBond;
      ee.cb_vertex_remove = _removeAtom;
      ee.cb_embedding = _embedding;
      ee.userdata = &am;

      for (int i = g1.vertexBegin(); i != g1.vertexEnd(); i = g1.vertexNext(i))
      {
         // The pairs known so far are imposed on the enumerator, including atoms that releaseChain
         // added. mapping translates their g1 indices to those of the clone.
         int val = _entry(_context.core_1, i);

         if (val == -3)
            ee.ignoreSubgraphVertex(mapping[i]);
         else if (val >= 0 && !ee.fix(mapping[i], val))
            return false;
      }

      // process() gives false when _embedding accepted the mapping and stopped the search.
      return !ee.process();
   }

   bool TautomerChainChecker::_matchAromBonds(Graph &subgraph, Graph &supergraph, int sub_idx, int super_idx,
                                              void *userdata)
   {
      QueryMolecule &query = (QueryMolecule &)subgraph;

      return MoleculeSubstructureMatcher::matchQueryBond(&query.getBond(sub_idx), (BaseMolecule &)supergraph, sub_idx,
                                                         super_idx, (AromaticityMatcher *)userdata, 0xFFFFFFFF);
   }

   // Passes each added bond on to the aromaticity matcher, as _removeAtom does with removed atoms,
   // so that its state follows the partial embedding.
   void TautomerChainChecker::_addBond(Graph &subgraph, Graph &supergraph, int sub_idx, int super_idx,
                                       void *userdata)
   {
      MoleculeSubstructureMatcher::addBond(subgraph, supergraph, sub_idx, super_idx, (AromaticityMatcher *)userdata);
   }

   void TautomerChainChecker::_removeAtom(Graph &subgraph, int sub_idx, void *userdata)
   {
      MoleculeSubstructureMatcher::removeAtom(subgraph, sub_idx, (AromaticityMatcher *)userdata);
   }

   // The last word on a match: stereocentres, cis-trans bonds and aromatic bonds must all agree.
   // Returning 1 lets the enumerator look for another embedding and 0 ends the search.
   int TautomerChainChecker::_embedding(Graph &subgraph, Graph &supergraph, int *core_sub, int *core_super,
                                        void *userdata)
   {
      QueryMolecule &query = (QueryMolecule &)subgraph;
      BaseMolecule &target = (BaseMolecule &)supergraph;

      if (!MoleculeStereocenters::checkSub(query.stereocenters, target.stereocenters, core_sub, false))
         return 1;
      if (!MoleculeCisTrans::checkSub(query, target, core_sub))
         return 1;

      return ((AromaticityMatcher *)userdata)->match(core_sub, core_super) ? 0 : 1;
   }
} // namespace tavrel
