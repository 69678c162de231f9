#include "molecule/matching/molecule_fingerprint.h"

#include <cstring>
#include <strings.h>

#include "foundation/bitarray.h"
#include "foundation/crc32.h"
#include "foundation/obj.h"
#include "graph/cycle_enumerator.h"
#include "graph/filter.h"
#include "graph/graph_subtree_enumerator.h"
#include "graph/subgraph_hash.h"
#include "molecule/base_molecule.h"
#include "molecule/elements.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "molecule/matching/molecule_tautomer_superstructure.h"

namespace tavrel
{
   IMPL_ERROR(MoleculeFingerprintBuilder, "fingerprint builder");

   void fingerprintSetBits(uint32_t hash, unsigned char *block, int size_words, int k)
   {
      const uint64_t n = 64 * (uint64_t)size_words;
      uint32_t x = hash;
      for (int i = 0; i < k; i++)
      {
         x = x * 0x08088405u + 1u;
         uint64_t bit = n * (uint64_t)x / 0xFFFFFFFFull;
         // x = 0xFFFFFFFF alone gives n: keep it on the block's last bit
         if (bit >= n)
            bit = n - 1;
         block[bit >> 3] |= (unsigned char)(1u << (bit & 7));
      }
   }

   MoleculeFingerprintBuilder::MoleculeFingerprintBuilder(BaseMolecule &mol,
                                                          const MoleculeFingerprintParameters &parameters)
       : for_query(false), no_ordinary(false), no_similarity(false), no_tautomer(false), no_extra_bits(false),
         no_charge_bit(false), no_any_atoms(false), no_any_bonds(false), no_any_atoms_any_bonds(false), _mol(mol),
         _parameters(parameters), _graph(nullptr), _tau_super(nullptr),
         TAVREL_POOL_MEMBER_INIT(_total_fingerprint)
   {
      _total_fingerprint.resize(_totalSize());
   }

   MoleculeFingerprintBuilder::~MoleculeFingerprintBuilder()
   {
   }

   void MoleculeFingerprintBuilder::parseFingerprintType(const char *type, bool query)
   {
      for_query = query;

      if (type == nullptr || *type == 0 || strcasecmp(type, "sim") == 0)
      {
         no_ordinary = true;
         no_tautomer = true;
         no_extra_bits = true;
         no_any_atoms = true;
         no_any_bonds = true;
         no_any_atoms_any_bonds = true;
      }
      else if (strcasecmp(type, "sub") == 0)
      {
         no_similarity = true;
         no_tautomer = true;
      }
      else if (strcasecmp(type, "sub-res") == 0)
      {
         no_ordinary = true;
         no_similarity = true;
         no_tautomer = true;
         no_charge_bit = true;
         no_any_atoms = true;
      }
      else if (strcasecmp(type, "sub-tau") == 0)
      {
         no_ordinary = true;
         no_similarity = true;
         no_any_atoms = true;
         no_any_bonds = true;
         no_any_atoms_any_bonds = true;
      }
      else if (strcasecmp(type, "full") == 0)
      {
         if (query)
            throw Error("there can not be 'full' fingerprint of a query molecule");
      }
      else
         throw Error("unknown molecule fingerprint type: %s", type);
   }

   int MoleculeFingerprintBuilder::_ordOffset() const
   {
      return _parameters.extra_bits ? 3 : 0;
   }

   int MoleculeFingerprintBuilder::_simOffset() const
   {
      return _ordOffset() + 8 * _parameters.ord_size;
   }

   int MoleculeFingerprintBuilder::_tauOffset() const
   {
      return _simOffset() + 8 * _parameters.sim_size;
   }

   int MoleculeFingerprintBuilder::_anyOffset() const
   {
      return _tauOffset() + 8 * _parameters.tau_size;
   }

   int MoleculeFingerprintBuilder::_totalSize() const
   {
      return _anyOffset() + 8 * _parameters.any_size;
   }

   const unsigned char *MoleculeFingerprintBuilder::get()
   {
      return _total_fingerprint.data();
   }

   const unsigned char *MoleculeFingerprintBuilder::getOrd()
   {
      return _total_fingerprint.data() + _ordOffset();
   }

   const unsigned char *MoleculeFingerprintBuilder::getSim()
   {
      return _total_fingerprint.data() + _simOffset();
   }

   const unsigned char *MoleculeFingerprintBuilder::getTau()
   {
      return _total_fingerprint.data() + _tauOffset();
   }

   const unsigned char *MoleculeFingerprintBuilder::getAny()
   {
      return _total_fingerprint.data() + _anyOffset();
   }

   int MoleculeFingerprintBuilder::countBits_Sim()
   {
      return bitGetOnesCount(getSim(), 8 * _parameters.sim_size);
   }

   bool MoleculeFingerprintBuilder::_similarityOnly() const
   {
      return no_ordinary && no_tautomer && no_any_atoms && no_any_bonds && no_any_atoms_any_bonds;
   }

   void MoleculeFingerprintBuilder::process()
   {
      _total_fingerprint.resize(_totalSize());
      if (_total_fingerprint.size() > 0)
         memset(_total_fingerprint.data(), 0, _total_fingerprint.size());

      TAVREL_POOL_LOCAL(Filter, vfilter);
      vfilter.initAll(_mol.vertexEnd());
      for (int v = _mol.vertexBegin(); v != _mol.vertexEnd(); v = _mol.vertexNext(v))
         if (_mol.possibleAtomNumber(v, 1))
            vfilter.hide(v);

      // the builder may run again after a failure: never leave a dangling graph
      struct GraphReset
      {
         MoleculeFingerprintBuilder &self;
         ~GraphReset()
         {
            self._graph = nullptr;
            self._tau_super = nullptr;
         }
      } graph_reset{*this};

      Obj<TautomerSuperStructure> tau_super;
      const Filter *fragment_filter = &vfilter;
      TAVREL_POOL_LOCAL(Filter, tau_vfilter);

      _graph = &_mol;
      if (!for_query && _parameters.tau_size >= 1 && !no_tautomer)
      {
         tau_super.create(_mol.asMolecule());
         _tau_super = &tau_super.ref();
         _graph = _tau_super;

         const int *mapping = _tau_super->getMapping();
         tau_vfilter.initAll(_tau_super->vertexEnd());
         for (int v = _mol.vertexBegin(); v != _mol.vertexEnd(); v = _mol.vertexNext(v))
            if (!vfilter.valid(v))
               tau_vfilter.hide(mapping[v]);
         fragment_filter = &tau_vfilter;
      }

      if (!(no_ordinary && no_similarity && no_tautomer && no_any_atoms && no_any_bonds && no_any_atoms_any_bonds))
      {
         const bool sim_only = _similarityOnly();

         CycleEnumerator cycles(*_graph);
         cycles.vertex_filter = fragment_filter;
         cycles.max_length = sim_only ? 6 : 8;
         cycles.context = this;
         cycles.cb_handle_cycle = _handleCycle;
         cycles.process();

         GraphSubtreeEnumerator subtrees(*_graph);
         subtrees.vertex_filter = fragment_filter;
         subtrees.min_vertices = 1;
         subtrees.max_vertices = sim_only ? 5 : 7;
         subtrees.handle_maximal = false;
         subtrees.context = this;
         subtrees.cb_handle_graph = _handleTree;
         subtrees.process();
      }

      if (!no_extra_bits && _parameters.extra_bits)
         _calcExtraBits(vfilter);
   }

   bool MoleculeFingerprintBuilder::_handleCycle(Graph & /*graph*/, const Array<int> &vertices,
                                                 const Array<int> &edges, void *context)
   {
      ((MoleculeFingerprintBuilder *)context)->_handleFragment(vertices, edges);
      return true;
   }

   void MoleculeFingerprintBuilder::_handleTree(Graph &graph, const int *v_mapping, const int *e_mapping,
                                                void *context)
   {
      TAVREL_POOL_LOCAL(Array<int>, vertices);
      TAVREL_POOL_LOCAL(Array<int>, edges);

      vertices.clear();
      edges.clear();
      for (int v = graph.vertexBegin(); v != graph.vertexEnd(); v = graph.vertexNext(v))
         if (v_mapping[v] >= 0)
            vertices.push(v);
      for (int e = graph.edgeBegin(); e != graph.edgeEnd(); e = graph.edgeNext(e))
         if (e_mapping[e] >= 0)
            edges.push(e);

      ((MoleculeFingerprintBuilder *)context)->_handleFragment(vertices, edges);
   }

   void MoleculeFingerprintBuilder::_handleFragment(const Array<int> &vertices, const Array<int> &edges)
   {
      int subgraph_type = TautomerSuperStructure::SUBGRAPH_PLAIN;
      if (_tau_super != nullptr)
         subgraph_type = _tau_super->getSubgraphType(vertices, edges);
      if (subgraph_type == TautomerSuperStructure::SUBGRAPH_REJECTED)
         return;

      bool atoms_known = true;
      for (int i = 0; i < vertices.size(); i++)
         if (_graph->getAtomNumber(vertices[i]) == -1)
         {
            atoms_known = false;
            break;
         }

      bool bonds_known = true;
      for (int i = 0; i < edges.size(); i++)
      {
         int order = _graph->getBondOrder(edges[i]);
         if (order == -1)
         {
            bonds_known = false;
            break;
         }
         // a query bond that may also match aromatic bonds can't be hashed by its order
         if (for_query && _graph->asQueryMolecule().aromaticity.canBeAromatic(edges[i]) &&
             order != AROMATIC_BOND_ORDER)
         {
            bonds_known = false;
            break;
         }
      }

      int m1 = 0;
      if (atoms_known && bonds_known)
         _hashCall(_MODE_FULL, subgraph_type, vertices, edges, m1);
      int m2 = m1;
      if (!for_query || atoms_known)
         _hashCall(_MODE_ATOMS, subgraph_type, vertices, edges, m2);
      int m3 = m1;
      if (!for_query || bonds_known)
         _hashCall(_MODE_BONDS, subgraph_type, vertices, edges, m3);
      int m4 = m2 | m3;
      _hashCall(_MODE_TOPOLOGY, subgraph_type, vertices, edges, m4);
   }

   namespace
   {
      struct HashContext
      {
         BaseMolecule *mol;
         bool atom_codes;
         bool bond_codes;
      };
   } // namespace

   int MoleculeFingerprintBuilder::_atomCode(Graph & /*graph*/, int vertex, void *context)
   {
      HashContext &ctx = *(HashContext *)context;
      if (!ctx.atom_codes)
         return 0;
      if (ctx.mol->isPseudoAtom(vertex))
         return (int)CRC32::get(ctx.mol->getPseudoAtom(vertex));
      return ctx.mol->getAtomNumber(vertex);
   }

   int MoleculeFingerprintBuilder::_bondCode(Graph & /*graph*/, int edge, void *context)
   {
      HashContext &ctx = *(HashContext *)context;
      if (!ctx.bond_codes)
         return 0;
      return ctx.mol->getBondOrder(edge);
   }

   void MoleculeFingerprintBuilder::_hashCall(_HashMode mode, int subgraph_type, const Array<int> &vertices,
                                              const Array<int> &edges, int &mask)
   {
      const int nv = vertices.size();
      const int ne = edges.size();

      const bool S = !no_similarity && _parameters.sim_size >= 1 && nv <= 6 && !(nv == 6 && ne == 5);
      const bool O = !no_ordinary && _parameters.ord_size >= 1;
      const bool A = _parameters.any_size >= 1;
      const bool T = !no_tautomer && _parameters.tau_size >= 1;

      bool sim = false, ord = false, any = false, tau = false;
      if (subgraph_type == TautomerSuperStructure::SUBGRAPH_PLAIN)
      {
         switch (mode)
         {
         case _MODE_FULL:
            sim = S;
            ord = O;
            break;
         case _MODE_ATOMS:
            any = A && !no_any_bonds;
            tau = T;
            break;
         case _MODE_BONDS:
            any = A && !no_any_atoms;
            break;
         case _MODE_TOPOLOGY:
            any = A && !no_any_atoms_any_bonds;
            tau = T;
            break;
         }
      }
      else if (mode == _MODE_ATOMS || mode == _MODE_TOPOLOGY)
         tau = T;

      if (for_query)
      {
         if (mask & _MASK_SIM)
            sim = false;
         if (mask & _MASK_ORD)
            ord = false;
         if (mask & (_MASK_ORD | _MASK_ANY))
            any = false;
         if (mask & _MASK_TAU)
            tau = false;
      }

      if (!sim && !ord && !any && !tau)
         return;

      HashContext ctx;
      ctx.mol = _graph;
      ctx.atom_codes = (mode == _MODE_FULL || mode == _MODE_ATOMS);
      ctx.bond_codes = (mode == _MODE_FULL || mode == _MODE_BONDS);

      SubgraphHash hh(*_graph);
      hh.context = &ctx;
      hh.cb_vertex_code = _atomCode;
      hh.cb_edge_code = _bondCode;
      hh.max_iterations = (ne + 1) / 2;
      hh.calc_different_codes_count = true;

      const uint32_t hash = (uint32_t)hh.getHash(vertices, edges);
      const int nd = hh.getDifferentCodesCount();

      int k;
      if (2 * nv > 3 * nd)
         k = 5;
      else if (nv <= 4 || nv == ne)
         k = 2;
      else
         k = 1;

      unsigned char *fp = _total_fingerprint.data();
      if (sim)
      {
         _setBits(hash, fp + _simOffset(), _parameters.sim_size, 1);
         mask |= _MASK_SIM;
      }
      if (ord)
      {
         _setBits(hash, fp + _ordOffset(), _parameters.ord_size, k);
         mask |= _MASK_ORD;
      }
      if (any)
      {
         _setBits(hash, fp + _anyOffset(), _parameters.any_size, k);
         mask |= _MASK_ANY;
      }
      if (tau)
      {
         _setBits(hash, fp + _tauOffset(), _parameters.tau_size, 2);
         mask |= _MASK_TAU;
      }
   }

   void MoleculeFingerprintBuilder::_setBits(uint32_t hash, unsigned char *block, int size_words, int k)
   {
      fingerprintSetBits(hash, block, size_words, k);
   }

   void MoleculeFingerprintBuilder::_calcExtraBits(const Filter &filter)
   {
      int ncarbon = 0, nnitrogen = 0, noxygen = 0, nphosphorus = 0, nsulfur = 0, nhalogens = 0, nother = 0;
      int ncharged = 0, nisotopic = 0;

      for (int v = _mol.vertexBegin(); v != _mol.vertexEnd(); v = _mol.vertexNext(v))
      {
         if (!filter.valid(v))
            continue;

         int number = _mol.getAtomNumber(v);
         if (number == 6)
            ncarbon++;
         else if (number == 7)
            nnitrogen++;
         else if (number == 8)
            noxygen++;
         else if (number == 15)
            nphosphorus++;
         else if (number == 16)
            nsulfur++;
         else if (number >= 2 && Element::isHalogen(number))
            nhalogens++;
         else if (number >= 2)
            nother++;

         if (!no_charge_bit)
         {
            int charge = _mol.getAtomCharge(v);
            if (charge != 0 && charge != -100)
               ncharged++;
         }
         if (_mol.getAtomIsotope(v) > 0)
            nisotopic++;
      }

      unsigned char *extra = _total_fingerprint.data();
      if (ncarbon > 13)
         extra[0] |= 1;
      if (ncarbon > 16)
         extra[0] |= 2;
      if (ncarbon > 19)
         extra[0] |= 4;
      if (nnitrogen > 1)
         extra[0] |= 8;
      if (nnitrogen > 2)
         extra[0] |= 16;
      if (noxygen > 3)
         extra[0] |= 32;
      if (noxygen > 4)
         extra[0] |= 64;
      if (nphosphorus >= 1)
         extra[0] |= 128;
      if (nsulfur >= 1)
         extra[1] |= 1;
      if (nsulfur >= 2)
         extra[1] |= 2;
      if (nhalogens > 1)
         extra[1] |= 4;
      if (nhalogens > 2)
         extra[1] |= 8;
      if (nother >= 1)
         extra[1] |= 16;
      if (nother >= 2)
         extra[1] |= 32;
      if (ncharged >= 1)
         extra[1] |= 64;
      if (nisotopic >= 2)
         extra[1] |= 128;
   }
} // namespace tavrel
