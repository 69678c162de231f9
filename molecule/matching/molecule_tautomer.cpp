/*
 * Tests the end atoms of a hydrogen-shift chain against tautomer rules and sets up the state that
 * one tautomer search shares. The context's constructor limits the number of chains by target size
 * and prepares the target's dearomatizations. Two distance tables over g2 come from the same
 * breadth-first walk and differ only in their starting atoms: one is kept for the life of the
 * context, the other is rebuilt on each call. Long searches are stopped by an exception when the
 * session's handler reports a cancellation.
 */
#include "molecule/matching/molecule_tautomer.h"

#include "foundation/cancellation_handler.h"
#include "graph/graph_decomposer.h"
#include "molecule/base_molecule.h"
#include "molecule/molecule.h"

#include <climits>

namespace tavrel
{
   namespace
   {
      bool _hasElement(const Array<int> &elements, int elem)
      {
         for (int i = 0; i < elements.size(); i++)
            if (elements[i] == elem)
               return true;
         return false;
      }

      // The aromaticity condition of a rule end; partner_arom is 1 when the
      // paired atom of the other molecule is aromatic.
      bool _fits(BaseMolecule &molecule, int atom, int aromaticity, char partner_arom)
      {
         if (aromaticity == -1)
            return true;
         // An aromatic partner is enough to meet the aromatic condition, while the non-aromatic
         // condition below looks only at the atom itself.
         if (aromaticity == 1)
            return TautomerRule::atomInAromaticRing(molecule, atom) || partner_arom == 1;
         if (aromaticity == 0)
            return !TautomerRule::atomInAromaticRing(molecule, atom);
         // Any other condition value matches nothing.
         return false;
      }
   } // namespace

   bool TautomerRule::atomInAromaticRing(BaseMolecule &molecule, int atom)
   {
      // This test comes first so that a negative index never reaches the atom lookup.
      if (atom < 0)
         return true;
      return molecule.getAtomAromaticity(atom) == 1;
   }

   // Two open ends fit without looking at the rule, two given ends must fit opposite ends of it,
   // and a single given end may fit either one. With begin elements {7} and end elements {8}, a
   // chain from atom 8 to atom 7 fails the forward test and passes the reversed one.
   bool TautomerRule::check(BaseMolecule &molecule, int first, int last, char first_partner_arom,
                            char last_partner_arom) const
   {
      if (first == -1 && last == -1)
         return true;

      if (first != -1 && last != -1)
      {
         int first_elem = molecule.getAtomNumber(first);
         int last_elem = molecule.getAtomNumber(last);

         bool forward = _hasElement(beg_elements, first_elem) &&
                        _fits(molecule, first, beg_aromaticity, first_partner_arom) &&
                        _hasElement(end_elements, last_elem) &&
                        _fits(molecule, last, end_aromaticity, last_partner_arom);
         if (forward)
            return true;

         // In the reversed test the rule's ends change places, but each partner flag stays with
         // its own atom.
         return _hasElement(end_elements, first_elem) && _fits(molecule, first, end_aromaticity, first_partner_arom) &&
                _hasElement(beg_elements, last_elem) && _fits(molecule, last, beg_aromaticity, last_partner_arom);
      }

      // One open end. A chain that starts outside the query's image has its
      // open end first, so either position may hold it.
      int given = (first != -1) ? first : last;
      char given_partner = (first != -1) ? first_partner_arom : last_partner_arom;
      int elem = molecule.getAtomNumber(given);

      // Only the given atom is tested; the rule's condition for the open end is not applied.
      return (_hasElement(beg_elements, elem) && _fits(molecule, given, beg_aromaticity, given_partner)) ||
             (_hasElement(end_elements, elem) && _fits(molecule, given, end_aromaticity, given_partner));
   }

   TautomerSearchContext::TautomerSearchContext(BaseMolecule &g1_, BaseMolecule &g2_, GraphDecomposer &decomposer1_,
                                                GraphDecomposer &decomposer2_,
                                                const PtrArray<TautomerRule> &rules_list_)
       : g1(g1_), g2(g2_), decomposer1(decomposer1_), decomposer2(decomposer2_),
         TAVREL_POOL_MEMBER_INIT(h_rep_count_1), TAVREL_POOL_MEMBER_INIT(h_rep_count_2), rules_list(rules_list_),
         force_hydrogens(false), ring_chain(false), rules(0), substructure(false), cb_check_rules(0), max_chains(0),
         TAVREL_POOL_MEMBER_INIT(dearomatizations), TAVREL_POOL_MEMBER_INIT(core_1), TAVREL_POOL_MEMBER_INIT(core_2),
         core_1_size(0), TAVREL_POOL_MEMBER_INIT(chains_2), TAVREL_POOL_MEMBER_INIT(edges_1),
         TAVREL_POOL_MEMBER_INIT(edges_2), TAVREL_POOL_MEMBER_INIT(edge_types_2), TAVREL_POOL_MEMBER_INIT(n1),
         TAVREL_POOL_MEMBER_INIT(n2), TAVREL_POOL_MEMBER_INIT(image_distances),
         image_distances_ready(false), _cancellation(getCancellationHandler()), _poll_steps(0), _plain_distances_ready(false),
         TAVREL_POOL_MEMBER_INIT(_plain_distances), TAVREL_POOL_MEMBER_INIT(_bfs_queue)
   {
      // Pooled arrays may keep contents from an earlier use, so they start out cleared.
      h_rep_count_1.clear();
      h_rep_count_2.clear();
      core_1.clear();
      core_2.clear();
      chains_2.clear();
      edges_1.clear();
      edges_2.clear();
      edge_types_2.clear();
      n1.clear();
      n2.clear();
      image_distances.clear();

      // Each further chain multiplies the exact search, so big targets get fewer.
      int size = g2.vertexCount() + g2.edgeCount();

      // The size is atoms plus bonds, and 0 sets no limit. A target with 30 atoms and 33 bonds has
      // size 63 and gets at most 2 chains; from 81 on it gets 1.
      if (size <= 40)
         max_chains = 0;
      else if (size <= 80)
         max_chains = 2;
      else
         max_chains = 1;

      Molecule &target = g2.asMolecule();

      dearomatizations.clear();
      // The order matters: the enumeration fills dearomatizations, and the matcher is then created
      // from that filled store.
      dearomatizer.create(target, (const int *)0);
      dearomatizer.ref().enumerateDearomatizations(dearomatizations);
      dearomatization_matcher.create(dearomatizations, target, (const int *)0);
   }

   TautomerSearchContext::~TautomerSearchContext()
   {
      // The helpers are freed in the reverse order of their creation.
      dearomatization_matcher.free();
      dearomatizer.free();
   }

   TAVREL_IMPLEMENT_NESTED_EXCEPTION(TautomerSearchContext, TimeoutException, "tautomer search timeout")

   void TautomerSearchContext::_checkCancelled()
   {
      // The handler pointer is not tested here; pollCancellation has done so and calls this on
      // every 64th step. The message goes through "%s" so that a percent sign in it is not read as
      // a format.
      if (_cancellation->isCancelled())
         throw TimeoutException("%s", _cancellation->cancelledRequestMessage());
   }

   namespace
   {
      // Half of INT_MAX leaves room to add to an unreached distance without overflow.
      const int UNREACHED = INT_MAX / 2;
   }

   // Breadth first over every bond of g2 (attached bonds too) from the atoms
   // whose entry is 0; the others hold UNREACHED on entry.
   void TautomerSearchContext::_distancesFrom(Array<int> &dist)
   {
      Array<int> &queue = _bfs_queue;

      queue.clear();
      for (int v = g2.vertexBegin(); v != g2.vertexEnd(); v = g2.vertexNext(v))
         if (dist[v] == 0)
            queue.push(v);
      // The queue grows while it is being read. As all starting atoms are queued first, atoms are
      // reached in order of distance, so the first value written is the smallest and no atom is
      // queued twice.
      for (int head = 0; head < queue.size(); head++)
      {
         const Vertex &vertex = g2.getVertex(queue[head]);
         int next = dist[queue[head]] + 1;

         for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
         {
            int w = vertex.neiVertex(i);

            // In a chain a-b-c-d with a and d at 0, b and c both get 1. Atoms with no path to a
            // starting atom keep UNREACHED, as do all atoms if there is no start.
            if (dist[w] > next)
            {
               dist[w] = next;
               queue.push(w);
            }
         }
      }
   }

   const Array<int> &TautomerSearchContext::plainBondDistances()
   {
      if (_plain_distances_ready)
         return _plain_distances;

      Array<int> &dist = _plain_distances;

      // Sized by the end index and not by the atom count, because vertex indices can have gaps.
      dist.clear_resize(g2.vertexEnd());
      for (int i = 0; i < dist.size(); i++)
         dist[i] = UNREACHED;
      for (int e = g2.edgeBegin(); e != g2.edgeEnd(); e = g2.edgeNext(e))
      {
         // what the chain checker counts as a step over a plain bond: single
         // and double, attached bonds and order 0 too (triple bonds take no step)
         int order = g2.getBondOrder(e);

         if (order == AROMATIC_BOND_ORDER || order == 3)
            continue;
         const Edge &edge = g2.getEdge(e);
         // Both ends of a counted bond are starting atoms, so an atom on such a bond has distance
         // 0.
         dist[edge.begin] = 0;
         dist[edge.end] = 0;
      }
      _distancesFrom(dist);
      // The table is not computed again, so it holds only as long as the bonds of g2 stay the
      // same.
      _plain_distances_ready = true;
      return _plain_distances;
   }

   // Rebuilds the table on each call, since the image differs from one embedding to the next.
   void TautomerSearchContext::computeImageDistances(const Array<int> &core2)
   {
      Array<int> &dist = image_distances;

      dist.clear_resize(g2.vertexEnd());
      for (int i = 0; i < dist.size(); i++)
         dist[i] = UNREACHED;
      // Atoms with an index beyond core2 count as unmatched, like those with a negative entry. If
      // core2 maps nothing, every distance stays UNREACHED.
      for (int v = g2.vertexBegin(); v != g2.vertexEnd(); v = g2.vertexNext(v))
         if (v < core2.size() && core2[v] >= 0)
            dist[v] = 0;
      _distancesFrom(dist);
      image_distances_ready = true;
   }
} // namespace tavrel
