/*
 * Builds a copy of a molecule with extra bonds wherever a chain could close into a ring of five or
 * six atoms, so that a search can treat the open and closed forms alike. The build clones the
 * source, records hydrogen totals, finds the atom pairs on the source, and only then adds and
 * flags the new bonds. While it runs, the overridden bond queries answer as the base class does;
 * afterwards they report attached bonds specially. Atom indices are translated between source and
 * copy through two mappings, and getSubgraphType uses the flags to judge the bonds a match has
 * picked.
 */
#include "molecule/matching/molecule_tautomer_superstructure.h"

#include "foundation/cancellation_handler.h"
#include "foundation/exception.h"
#include "graph/graph.h"

namespace tavrel
{
   namespace
   {
      // Atomic numbers. The emitting set lies inside the accepting one, which the emitter test in
      // findAttachedBonds relies on.
      const int ACCEPTING_HETEROATOMS[] = {7, 8, 15, 16, 33, 34, 51, 52};
      const int EMITTING_HETEROATOMS[] = {8, 7};

      // Must stay above any real distance; the search stops at 5.
      const int UNREACHED = 100000;
   } // namespace

   TAVREL_IMPLEMENT_NESTED_EXCEPTION(TautomerSuperStructure, TimeoutException, "tautomer superstructure timeout")

   TautomerSuperStructure::TautomerSuperStructure()
       : Molecule(), _constructing(false), TAVREL_POOL_MEMBER_INIT(_isBondAttachedArray),
         TAVREL_POOL_MEMBER_INIT(_mapping), TAVREL_POOL_MEMBER_INIT(_inv_mapping), TAVREL_POOL_MEMBER_INIT(_total_h)
   {
      _isBondAttachedArray.clear();
      _mapping.clear();
      _inv_mapping.clear();
      _total_h.clear();
   }

   TautomerSuperStructure::TautomerSuperStructure(Molecule &mol) : TautomerSuperStructure()
   {
      // The delegated constructor has finished by now, so the destructor still runs if build
      // throws.
      build(mol);
   }

   void TautomerSuperStructure::build(Molecule &mol)
   {
      // also when a previous build failed half-way
      _constructing = true;
      _isBondAttachedArray.clear();
      _mapping.clear();
      _inv_mapping.clear();
      _total_h.clear();

      // _mapping leads from an atom of mol to its copy, _inv_mapping from the copy back to mol.
      // clear() throws unless _constructing is set, so the flag is raised before this.
      clone(mol, &_inv_mapping, &_mapping, 0);

      // Totals are taken before the extra bonds go in, so those bonds cannot affect them. The base
      // version is called by name because the override reads the very array being filled.
      _total_h.clear_resize(vertexEnd());
      for (int v = vertexBegin(); v != vertexEnd(); v = vertexNext(v))
         _total_h[v] = (isPseudoAtom(v) || isRSite(v)) ? 0 : Molecule::getAtomTotalH(v);

      TAVREL_POOL_LOCAL(Array<int>, pairs);
      // The pairs are found on mol and hold its indices, two per bond, hence the translation
      // through _mapping when the edges are added.
      findAttachedBonds(mol, pairs);
      TAVREL_POOL_LOCAL(Array<int>, attachedBonds);
      attachedBonds.clear();
      for (int i = 0; i < pairs.size(); i += 2)
         attachedBonds.push(addEdge(_mapping[pairs[i]], _mapping[pairs[i + 1]]));

      // Sized only after the last edge is added, so that the flags cover the new bonds too.
      _isBondAttachedArray.clear_resize(edgeEnd());
      for (int e = 0; e < _isBondAttachedArray.size(); e++)
         _isBondAttachedArray[e] = false;
      for (int i = 0; i < attachedBonds.size(); i++)
         _isBondAttachedArray[attachedBonds[i]] = true;

      // From here on the overrides consult the flags. If an earlier step throws, the flag stays up
      // and clear() remains usable.
      _constructing = false;
   }

   namespace
   {
      // The molecule's neighbours as flat lists, by increasing bond index (the
      // order of the copy build makes). Where two shortest paths join a pair
      // they close a ring and both cross two ring bonds, so the pairs found
      // do not depend on which path the search takes.
      struct BondOrderedGraph
      {
         // The neighbours of atom v are entries start[v] up to, but not including, start[v + 1].
         // Each entry takes two ints, so positions in entries are doubled.
         Array<int> &start;
         Array<int> &entries; // neighbour, bond

         // Only references are kept, so the caller's arrays must outlive this object.
         BondOrderedGraph(Molecule &mol, Array<int> &start_, Array<int> &entries_) : start(start_), entries(entries_)
         {
            const int n = mol.vertexEnd();
            start.clear_resize(n + 1);
            start.zerofill();
            // Each degree is counted one slot late so that the running sum below yields start
            // offsets. Degrees 1, 2, 1 become 0, 1, 3, 4, and entries gets 8 ints.
            for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
            {
               const Edge &edge = mol.getEdge(e);
               start[edge.begin + 1]++;
               start[edge.end + 1]++;
            }
            for (int v = 0; v < n; v++)
               start[v + 1] += start[v];
            entries.clear_resize(2 * start[n]);
            TAVREL_POOL_LOCAL(Array<int>, fill);
            // A separate write cursor per atom, since start must keep the offsets.
            fill.copy(start);
            for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
            {
               const Edge &edge = mol.getEdge(e);
               int &b = fill[edge.begin];
               entries[2 * b] = edge.end;
               entries[2 * b + 1] = e;
               b++;
               int &f = fill[edge.end];
               entries[2 * f] = edge.begin;
               entries[2 * f + 1] = e;
               f++;
            }
         }
      };

      bool isAccepting(Molecule &mol, int atom)
      {
         return mol.atomNumberBelongs(atom, ACCEPTING_HETEROATOMS,
                                      (int)(sizeof(ACCEPTING_HETEROATOMS) / sizeof(int)));
      }

      bool isEmitting(Molecule &mol, int atom)
      {
         return mol.atomNumberBelongs(atom, EMITTING_HETEROATOMS, (int)(sizeof(EMITTING_HETEROATOMS) / sizeof(int)));
      }

      // A triple bond counts as one in double_count, and aromatic bonds are counted apart.
      void doubleBondsCount(Molecule &mol, const BondOrderedGraph &g, int atom, int &double_count,
                            int &aromatic_count)
      {
         double_count = 0;
         aromatic_count = 0;
         for (int i = g.start[atom]; i < g.start[atom + 1]; i++)
         {
            const int order = mol.Molecule::getBondOrder(g.entries[2 * i + 1]);
            if (order == 2 || order == 3)
               double_count++;
            else if (order == AROMATIC_BOND_ORDER)
               aromatic_count++;
         }
      }
   } // namespace

   // Emitters are carbons with one heteroatom neighbour, a double or aromatic
   // bond, and an emitting neighbour of at most one double bond; acceptors
   // heteroatoms without a double bond that are aromatic or carry hydrogen.
   // A pair 4 or 5 bonds apart, not bonded, whose shortest path crosses at
   // most one ring bond (and, outside rings, no triple and at most one double
   // bond), is attached.
   void TautomerSuperStructure::findAttachedBonds(Molecule &mol, Array<int> &pairs)
   {
      pairs.clear();
      TAVREL_POOL_LOCAL(Array<int>, start);
      TAVREL_POOL_LOCAL(Array<int>, entries);
      BondOrderedGraph g(mol, start, entries);

      TAVREL_POOL_LOCAL(Array<int>, emitters);
      TAVREL_POOL_LOCAL(Array<int>, acceptors);
      emitters.clear();
      acceptors.clear();
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
      {
         const int total_h = (mol.isPseudoAtom(v) || mol.isRSite(v)) ? 0 : mol.Molecule::getAtomTotalH(v);
         int double_count, aromatic_count;
         doubleBondsCount(mol, g, v, double_count, aromatic_count);

         if (isAccepting(mol, v) && double_count == 0 && (aromatic_count > 0 || total_h > 0))
            acceptors.push(v);

         // A carbon with two double bonds fails here unless it also has an aromatic bond.
         if (!((double_count == 1 || aromatic_count > 0) && mol.getAtomNumber(v) == 6))
            continue;
         int heteroatoms = 0;
         for (int i = g.start[v]; i < g.start[v + 1]; i++)
            if (isAccepting(mol, g.entries[2 * i]))
               heteroatoms++;
         // An aldehyde carbon passes with its one oxygen, while a carboxyl carbon has two and is
         // dropped. As emitting atoms are accepting ones too, the neighbour sought below can only
         // be this single heteroatom.
         if (heteroatoms != 1)
            continue;
         for (int i = g.start[v]; i < g.start[v + 1]; i++)
         {
            const int nei = g.entries[2 * i];
            if (!isEmitting(mol, nei))
               continue;
            int nei_double, nei_aromatic;
            doubleBondsCount(mol, g, nei, nei_double, nei_aromatic);
            if (nei_double <= 1)
            {
               emitters.push(v);
               break;
            }
         }
      }
      if (emitters.size() == 0 || acceptors.size() == 0)
         return;

      // breadth-first from every emitter: only pairs 4 or 5 bonds apart are
      // joined, so the search ends at 5 bonds (the distances and first
      // parents up to there are those of any longer search); only the atoms
      // it reached are reset for the next one
      const int max_dist = 5;
      const int n = mol.vertexEnd();
      TAVREL_POOL_LOCAL(Array<int>, distances);
      TAVREL_POOL_LOCAL(Array<int>, parents);
      TAVREL_POOL_LOCAL(Array<int>, parent_bonds);
      TAVREL_POOL_LOCAL(Array<int>, front);
      distances.clear_resize(n);
      parents.clear_resize(n);
      parent_bonds.clear_resize(n);
      // One slot per atom is enough, because an atom gets its distance when queued and is never
      // queued again.
      front.clear_resize(n);
      for (int i = 0; i < n; i++)
         distances[i] = UNREACHED;

      // plain pointers in the searches: they run once per emitter
      int *dist = distances.data(), *parent = parents.data(), *parent_bond = parent_bonds.data();
      int *queue = front.data();
      const int *start_at = g.start.data(), *entry = g.entries.data();
      // every emitter passes over the acceptors
      CancellationHandler *cancellation = getCancellationHandler();
      for (int k = 0; k < emitters.size(); k++)
      {
         // Polled at k = 15, 31, 47 and so on, so a run with fewer than 16 emitters is not
         // interrupted. The exception leaves _constructing set, and the next build starts afresh.
         if (cancellation != nullptr && (k & 15) == 15 && cancellation->isCancelled())
            throw TimeoutException("%s", cancellation->cancelledRequestMessage());
         const int source = emitters[k];
         int head = 0, tail = 0;
         dist[source] = 0;
         // The -1 ends the walk back from an acceptor; parent_bond of the source is therefore
         // never read.
         parent[source] = -1;
         queue[tail++] = source;
         while (head < tail)
         {
            const int atom = queue[head++];
            // Atoms leave the queue in order of distance, so once one at 5 comes up, everything
            // nearer has been expanded.
            if (dist[atom] == max_dist)
               break;
            for (int i = start_at[atom]; i < start_at[atom + 1]; i++)
            {
               const int nei = entry[2 * i];
               if (dist[nei] != UNREACHED)
                  continue;
               dist[nei] = dist[atom] + 1;
               parent[nei] = atom;
               parent_bond[nei] = entry[2 * i + 1];
               queue[tail++] = nei;
            }
         }

         for (int j = 0; j < acceptors.size(); j++)
         {
            const int a = acceptors[j];
            // Atoms not reached still hold UNREACHED and are skipped below, so their stale parents
            // are not followed. In 4-hydroxybutanal the hydroxyl oxygen is 4 bonds from the
            // aldehyde carbon, and the new bond closes a five-membered ring.
            const int d = dist[a];
            // 4 or 5 bonds apart: never bonded already
            if (d != 4 && d != 5)
               continue;
            int ring_bonds = 0, double_bonds = 0, triple_bonds = 0;
            // Walks from the acceptor back to the emitter, crossing exactly d bonds.
            for (int cur = a; parent[cur] != -1; cur = parent[cur])
            {
               const int bond = parent_bond[cur];
               if (mol.Molecule::getBondTopology(bond) == EDGE_TOPOLOGY_RING)
                  ring_bonds++;
               const int order = mol.Molecule::getBondOrder(bond);
               if (order == 2)
                  double_bonds++;
               else if (order == 3)
                  triple_bonds++;
            }
            // The limits on double and triple bonds apply only to a path with no ring bond: two
            // double bonds reject such a path, but not one that crosses a single ring bond.
            if (ring_bonds > 1 || (ring_bonds == 0 && (triple_bonds > 0 || double_bonds > 1)))
               continue;
            pairs.push(source);
            pairs.push(a);
         }

         // The queue still lists every atom this search reached, so resetting those restores the
         // whole array.
         for (int i = 0; i < tail; i++)
            dist[queue[i]] = UNREACHED;
      }
   }

   TautomerSuperStructure::~TautomerSuperStructure()
   {
   }

   // Works only during a build; on a finished structure it would leave the mappings and flags out
   // of step with the atoms and bonds.
   void TautomerSuperStructure::clear()
   {
      if (_constructing)
      {
         Molecule::clear();
         return;
      }
      throw Exception("clear(): not supported");
   }

   // Returns the total recorded by build, not one worked out from the present bonds.
   int TautomerSuperStructure::getAtomTotalH(int atom)
   {
      return _total_h[atom];
   }

   int TautomerSuperStructure::getBondOrder(int bond)
   {
      // _constructing is tested first because the flag array is not filled until the end of build.
      // The -1 marks a bond that the source molecule does not have.
      if (!_constructing && _isBondAttachedArray[bond])
         return -1;
      return Molecule::getBondOrder(bond);
   }

   int TautomerSuperStructure::getBondTopology(int bond)
   {
      if (!_constructing && _isBondAttachedArray[bond])
         return -1;
      return Molecule::getBondTopology(bond);
   }

   bool TautomerSuperStructure::possibleBondOrder(int bond, int order)
   {
      // An attached bond may be absent (0) or single (1). The unsigned cast turns a negative order
      // into a huge number, so it is refused as well.
      if (!_constructing && _isBondAttachedArray[bond])
         return (unsigned)order <= 1;
      return Molecule::possibleBondOrder(bond, order);
   }

   // Indexed by source atom; the pointer should be fetched again after another build.
   const int *TautomerSuperStructure::getMapping()
   {
      return _mapping.data();
   }

   const Array<int> &TautomerSuperStructure::getInvMapping()
   {
      return _inv_mapping;
   }

   // Unlike the overrides above, this reads the flags without testing _constructing, so it needs a
   // finished build.
   bool TautomerSuperStructure::isZeroedBond(int bond)
   {
      return _isBondAttachedArray[bond];
   }

   // Each atom may take part in at most one attached bond. With attached bonds 3-8 and 3-9 the
   // count for atom 3 reaches 2 and the subgraph is rejected; one of them alone makes it
   // tautomeric.
   int TautomerSuperStructure::getSubgraphType(const Array<int> & /*vertices*/, const Array<int> &edges)
   {
      if (edges.size() == 0)
         return SUBGRAPH_PLAIN;

      TAVREL_POOL_LOCAL(Array<int>, per_vertex_attached_bonds);
      per_vertex_attached_bonds.clear_resize(vertexEnd());
      per_vertex_attached_bonds.zerofill();

      int attached = 0;
      for (int i = 0; i < edges.size(); i++)
      {
         int e = edges[i];
         if (!_isBondAttachedArray[e])
            continue;
         const Edge &edge = getEdge(e);
         attached++;
         if (++per_vertex_attached_bonds[edge.begin] > 1 || ++per_vertex_attached_bonds[edge.end] > 1)
            return SUBGRAPH_REJECTED;
      }
      return attached > 0 ? SUBGRAPH_TAUTOMERIC : SUBGRAPH_PLAIN;
   }

} // namespace tavrel
