#include "molecule/matching/molecule_tautomer_superstructure.h"

#include "foundation/exception.h"
#include "foundation/queue.h"
#include "graph/graph.h"

namespace tavrel
{
   namespace
   {
      const int ACCEPTING_HETEROATOMS[] = {7, 8, 15, 16, 33, 34, 51, 52};
      const int EMITTING_HETEROATOMS[] = {8, 7};

      const int UNREACHED = 100000;
      // reached, but the chain along the shortest path can't close a ring
      const int REJECTED_PATH = 200000;
   } // namespace

   TautomerSuperStructure::TautomerSuperStructure()
       : Molecule(), _constructing(false), TAVREL_POOL_MEMBER_INIT(_atomsEmitBond),
         TAVREL_POOL_MEMBER_INIT(_atomsAcceptBond), TAVREL_POOL_MEMBER_INIT(_isBondAttachedArray),
         TAVREL_POOL_MEMBER_INIT(_mapping), TAVREL_POOL_MEMBER_INIT(_inv_mapping),
         TAVREL_POOL_MEMBER_INIT(_edge_mapping), TAVREL_POOL_MEMBER_INIT(_total_h)
   {
      _atomsEmitBond.clear();
      _atomsAcceptBond.clear();
      _isBondAttachedArray.clear();
      _mapping.clear();
      _inv_mapping.clear();
      _edge_mapping.clear();
      _total_h.clear();
   }

   TautomerSuperStructure::TautomerSuperStructure(Molecule &mol) : TautomerSuperStructure()
   {
      build(mol);
   }

   void TautomerSuperStructure::build(Molecule &mol)
   {
      // also when a previous build failed half-way
      _constructing = true;
      _atomsEmitBond.clear();
      _atomsAcceptBond.clear();
      _isBondAttachedArray.clear();
      _mapping.clear();
      _inv_mapping.clear();
      _edge_mapping.clear();
      _total_h.clear();

      clone(mol, &_inv_mapping, &_mapping, 0);

      _edge_mapping.clear_resize(edgeEnd());
      _edge_mapping.fffill();
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
      {
         const Edge &edge = mol.getEdge(e);
         int copy = findEdgeIndex(_mapping[edge.begin], _mapping[edge.end]);
         if (copy >= 0)
            _edge_mapping[copy] = e;
      }

      _collectAtomProperties();

      const int n_emit = _atomsEmitBond.size();
      const int n_acc = _atomsAcceptBond.size();

      TAVREL_POOL_LOCAL(Array<int>, distancesMatrix);
      TAVREL_POOL_LOCAL(Array<int>, attachedBonds);
      distancesMatrix.clear_resize(n_emit * n_acc);
      attachedBonds.clear();

      for (int i = 0; i < n_emit; i++)
         _findMinDistance(_atomsEmitBond[i], 6, _atomsAcceptBond, distancesMatrix.data() + i * n_acc);

      for (int i = 0; i < n_emit; i++)
      {
         for (int j = 0; j < n_acc; j++)
         {
            int emitter = _atomsEmitBond[i];
            int acceptor = _atomsAcceptBond[j];
            int dist = distancesMatrix[i * n_acc + j];
            if (findEdgeIndex(emitter, acceptor) == -1 && (dist == 4 || dist == 5))
               attachedBonds.push(addEdge(emitter, acceptor));
         }
      }

      _isBondAttachedArray.clear_resize(edgeEnd());
      for (int e = 0; e < _isBondAttachedArray.size(); e++)
         _isBondAttachedArray[e] = false;
      for (int i = 0; i < attachedBonds.size(); i++)
         _isBondAttachedArray[attachedBonds[i]] = true;

      _constructing = false;
   }

   TautomerSuperStructure::~TautomerSuperStructure()
   {
   }

   void TautomerSuperStructure::clear()
   {
      if (_constructing)
      {
         Molecule::clear();
         return;
      }
      throw Exception("clear(): not supported");
   }

   int TautomerSuperStructure::getAtomTotalH(int atom)
   {
      return _total_h[atom];
   }

   int TautomerSuperStructure::getBondOrder(int bond)
   {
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
      if (!_constructing && _isBondAttachedArray[bond])
         return (unsigned)order <= 1;
      return Molecule::possibleBondOrder(bond, order);
   }

   const int *TautomerSuperStructure::getMapping()
   {
      return _mapping.data();
   }

   const Array<int> &TautomerSuperStructure::getInvMapping()
   {
      return _inv_mapping;
   }

   bool TautomerSuperStructure::isZeroedBond(int bond)
   {
      return _isBondAttachedArray[bond];
   }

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

   void TautomerSuperStructure::_collectAtomProperties()
   {
      _atomsAcceptBond.clear();
      _atomsEmitBond.clear();
      _total_h.clear_resize(vertexEnd());

      for (int v = vertexBegin(); v != vertexEnd(); v = vertexNext(v))
      {
         _total_h[v] = 0;
         if (!isPseudoAtom(v) && !isRSite(v))
            _total_h[v] = Molecule::getAtomTotalH(v);

         int double_count, aromatic_count;
         _getDoubleBondsCount(v, double_count, aromatic_count);

         if (_isAcceptingHeteroatom(v) && double_count == 0 && (aromatic_count > 0 || getAtomTotalH(v) > 0))
            _atomsAcceptBond.push(v);

         if ((double_count == 1 || aromatic_count > 0) && getAtomNumber(v) == 6 && _hetroatomsCount(v) == 1)
         {
            const Vertex &vertex = getVertex(v);
            for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
            {
               int nei = vertex.neiVertex(i);
               if (!_isEmittingHeteroatom(nei))
                  continue;
               int nei_double, nei_aromatic;
               _getDoubleBondsCount(nei, nei_double, nei_aromatic);
               if (nei_double <= 1)
               {
                  _atomsEmitBond.push(v);
                  break;
               }
            }
         }
      }
   }

   void TautomerSuperStructure::_findMinDistance(int source, int maxDist, Array<int> &dest, int *result)
   {
      TAVREL_POOL_LOCAL(Array<int>, distances);
      TAVREL_POOL_LOCAL(Array<int>, parents);
      TAVREL_POOL_LOCAL(Queue<int>, front);

      const int n = vertexEnd();
      distances.clear_resize(n);
      parents.clear_resize(n);
      for (int i = 0; i < n; i++)
         distances[i] = UNREACHED;
      front.setLength(n);
      front.clear();

      distances[source] = 0;
      parents[source] = -1;
      front.push(source);

      while (!front.isEmpty())
      {
         int atom = front.pop();
         if (distances[atom] == maxDist)
            break;
         const Vertex &vertex = getVertex(atom);
         for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
         {
            int nei = vertex.neiVertex(i);
            if (distances[nei] != UNREACHED)
               continue;
            distances[nei] = distances[atom] + 1;
            parents[nei] = atom;
            front.push(nei);
         }
      }

      for (int i = 0; i < dest.size(); i++)
      {
         int a = dest[i];
         if (distances[a] != UNREACHED && parents[a] != -1)
         {
            int ring_bonds = 0, double_bonds = 0, triple_bonds = 0;
            for (int cur = a; parents[cur] != -1; cur = parents[cur])
            {
               int bond = findEdgeIndex(cur, parents[cur]);
               if (Molecule::getBondTopology(bond) == EDGE_TOPOLOGY_RING)
                  ring_bonds++;
               int order = Molecule::getBondOrder(bond);
               if (order == 2)
                  double_bonds++;
               else if (order == 3)
                  triple_bonds++;
            }
            if (ring_bonds > 1 || (ring_bonds == 0 && (triple_bonds > 0 || double_bonds > 1)))
               distances[a] = REJECTED_PATH;
         }
         result[i] = distances[a];
      }
   }

   void TautomerSuperStructure::_getDoubleBondsCount(int atom, int &double_count, int &aromatic_count)
   {
      double_count = 0;
      aromatic_count = 0;
      const Vertex &vertex = getVertex(atom);
      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
      {
         int bond = vertex.neiEdge(i);
         if (bond >= _edge_mapping.size())
            continue;
         int order = Molecule::getBondOrder(bond);
         if (order == 2 || order == 3)
            double_count++;
         else if (order == AROMATIC_BOND_ORDER)
            aromatic_count++;
      }
   }

   int TautomerSuperStructure::_hetroatomsCount(int atom)
   {
      int count = 0;
      const Vertex &vertex = getVertex(atom);
      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
         if (_isAcceptingHeteroatom(vertex.neiVertex(i)))
            count++;
      return count;
   }

   bool TautomerSuperStructure::_isAcceptingHeteroatom(int atom)
   {
      return atomNumberBelongs(atom, ACCEPTING_HETEROATOMS, (int)(sizeof(ACCEPTING_HETEROATOMS) / sizeof(int)));
   }

   bool TautomerSuperStructure::_isEmittingHeteroatom(int atom)
   {
      return atomNumberBelongs(atom, EMITTING_HETEROATOMS, (int)(sizeof(EMITTING_HETEROATOMS) / sizeof(int)));
   }
} // namespace tavrel
